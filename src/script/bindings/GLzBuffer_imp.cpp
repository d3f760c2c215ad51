#include "script/bindings/GLzBuffer_imp.h"

#include "engine/base/GLContext.h"
#include "engine/scene/GLStage.h"
#include "engine/window/GLWin32Viewer.h"
#include "engine/window/GLzBuffer.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

#include <vector>

namespace vx {

namespace glzbuffer_imp {

// The engine's exception class as scripts name it.
class EZBufferException : public TObject {
    VX_CLASS(EZBufferException, TObject)
};

} // namespace glzbuffer_imp

namespace {

using Z = TGLzBuffer;

// The depth values a buffer holds at most: the extent of the array type scripts see it through.
constexpr int64_t cMaxDepthValues = int64_t{268435455} + 1;

// Width × Height sizes the engine's buffer, so a size a script sets is checked before the engine allocates.
void CheckSize(int64_t width, int64_t height)
{
    if (width < 0 || height < 0 || width * height > cMaxDepthValues)
        throw ERangeError();
}

void SetWidthOf(TKrellSelf<Z> self, int32_t Val)
{
    CheckSize(Val, self->Height());
    self->SetWidth(Val);
}

void SetHeightOf(TKrellSelf<Z> self, int32_t Val)
{
    CheckSize(self->Width(), Val);
    self->SetHeight(Val);
}

// The world conversions read the camera of a linked viewer (and divide by what its refresh works out): without one
// the engine would reach through a nil camera.
void RequireViewer(const Z& z)
{
    if (z.Camera() == nullptr)
        throw EZBufferException("No Camera!");
}

TAffineVector FastScreenToVectorOf(TKrellSelf<Z> self, int32_t x, int32_t y)
{
    return self->FastScreenToVector(x, y);
}

TAffineVector FastVectorToScreenOf(TKrellSelf<Z> self, const TAffineVector& vec)
{
    RequireViewer(*self);
    return self->FastVectorToScreen(vec);
}

TAffineVector PixelToWorldOf(TKrellSelf<Z> self, int32_t x, int32_t y)
{
    RequireViewer(*self);
    return self->PixelToWorld(x, y);
}

float PixelToDistanceOf(TKrellSelf<Z> self, int32_t x, int32_t y)
{
    return self->PixelToDistance(x, y);
}

float PixelToDistanceOldOf(TKrellSelf<Z> self, int32_t x, int32_t y)
{
    return self->PixelToDistance_OLD(x, y);
}

bool WorldToPixelOf(TKrellSelf<Z> self, const TAffineVector& aPoint, int32_t& pixX, int32_t& pixY, float& pixZ)
{
    RequireViewer(*self);
    return self->WorldToPixel(aPoint, pixX, pixY, pixZ);
}

bool WorldToPixelZOf(TKrellSelf<Z> self, const TAffineVector& aPoint, int32_t& pixX, int32_t& pixY, float& pixZ)
{
    RequireViewer(*self);
    return self->WorldToPixelZ(aPoint, pixX, pixY, pixZ);
}

bool WorldToPixelZSingleOf(TKrellSelf<Z> self, const TAffineVector& aPoint, float& pixX, float& pixY, float& pixZ)
{
    RequireViewer(*self);
    return self->WorldToPixelZ(aPoint, pixX, pixY, pixZ);
}

bool OrthWorldToPixelZOf(TKrellSelf<Z> self, const TAffineVector& aPoint, float& pixX, float& pixY, float& pixZ)
{
    RequireViewer(*self);
    return self->OrthWorldToPixelZ(aPoint, pixX, pixY, pixZ);
}

// ---- the depth values, handed out as pointers

// The values are one block of Width × Height Singles, DataSize bytes, and the rows of DataIdx (from the top) and
// DataInvIdx (from the bottom) point into it. A size change reallocates the block, and the buffer's end frees it:
// an address handed out before is refused from then on. A buffer of no pixels hands out nil.
bool HoldsDepths(const TObject* owner, const void* start, size_t& extent)
{
    auto* z = const_cast<Z*>(dynamic_cast<const Z*>(owner));
    if (z == nullptr || z->DataSize() <= 0 || z->Data() != start)
        return false;
    extent = static_cast<size_t>(z->DataSize());
    return true;
}

PZArray HandOutDepths(Z& z)
{
    if (z.DataSize() <= 0)
        return nullptr;
    RegisterBoundMemory(z.Data(), static_cast<size_t>(z.DataSize()), &z, &HoldsDepths);
    return z.Data();
}

void* DataOf(TKrellSelf<Z> self)
{
    return HandOutDepths(*self);
}

template <const TZArrayIdx& (Z::*Rows)() const> std::vector<void*> RowsOf(TKrellSelf<Z> self)
{
    HandOutDepths(*self);
    const TZArrayIdx& rows = (self.Self->*Rows)();
    return std::vector<void*>(rows.begin(), rows.end());
}

// A read of the depth buffer goes to the linked buffer's context, which the engine makes current around it unless
// told that one is current already; without either the engine would call into a driver that is not there. A
// script's word that a context is current is taken only while one is.
void RequireReadableDepths(const Z& z, bool contextIsActive)
{
    RequireViewer(z);
    const bool readable = contextIsActive ? CurrentGLContext() != nullptr
                                          : z.Buffer() != nullptr && z.Buffer()->RenderingContext() != nullptr;
    if (!readable)
        throw EInvalidOperation("Invalid render context");
}

void* GetDepthBufferOf(TKrellSelf<Z> self, bool calcVectors, bool contextIsActive)
{
    RequireReadableDepths(*self, contextIsActive);
    self->GetDepthBuffer(calcVectors, contextIsActive);
    return HandOutDepths(*self);
}

// Unlinked, a refresh does nothing.
void RefreshOf(TKrellSelf<Z> self)
{
    if (self->Buffer() == nullptr)
        return;
    RequireReadableDepths(*self, false);
    self->Refresh();
}

void LinkToStageViewerOf(TKrellSelf<Z> self, TGLStageViewer* viewer)
{
    self->LinkToViewer(&Referenced(viewer));
}

void LinkToMemoryViewerOf(TKrellSelf<Z> self, TGLMemoryViewer* viewer)
{
    self->LinkToViewer(&Referenced(viewer));
}

void DoRenderOf(TKrellSelf<TGLBaseSceneObject> self, TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    TScriptRenderCall call(rci);
    self->DoRender(call.Rci(), renderSelf, renderChildren);
}

} // namespace

void RegisterGLzBuffer(TBindingUnit& u)
{
    u.PointerType("PZArray");
    u.ArrayType("TZArray", "Single", 0, 268435455);
    u.DynamicArrayType("TZArrayIdx", "PZArray");
    u.ArrayType("TAArray", "Byte", 0, 268435455);
    u.DynamicArrayType("TAArrayIdx", "PAArray");
    u.RttiType<TOptimise>();
    u.Class<glzbuffer_imp::EZBufferException>();
    {
        auto& c = u.Class<Z>();
        c.Constructor<>("constructor Create;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&FastScreenToVectorOf>("function FastScreenToVector(x, y : Integer) : TAffineVector;");
        c.Method<&FastVectorToScreenOf>("function FastVectorToScreen(const vec : TAffineVector) : TAffineVector;");
        c.Method<&GetDepthBufferOf>(
            "function GetDepthBuffer(calcVectors : Boolean; ContextIsActive : boolean) : PZArray;");
        c.Method<&Z::GetPixelzDepth>("function GetPixelzDepth(x, y : Integer) : Single;");
        c.Method<&OrthWorldToPixelZOf>(
            "function OrthWorldToPixelZ(const aPoint :TAffineVector;out pixX,pixY:single;out pixZ:single):boolean;");
        c.Method<&PixelToDistanceOf>("function PixelToDistance(x, y : Integer) : Single;");
        c.Method<&PixelToDistanceOldOf>("function PixelToDistance_OLD(x, y : Integer) : Single;");
        c.Method<&PixelToWorldOf>("function PixelToWorld(x, y : Integer) : TAffineVector;");
        c.Method<&WorldToPixelOf>(
            "function WorldToPixel(const aPoint :TAffineVector;out pixX,pixY:integer;out pixZ:single):boolean;");
        c.Method<&WorldToPixelZOf>("function WorldToPixelZ(const aPoint :TAffineVector;out pixX,pixY:integer;out "
                                   "pixZ:single):boolean; overload;");
        c.Method<&WorldToPixelZSingleOf>("function WorldToPixelZ(const aPoint :TAffineVector;out pixX,pixY:single;out "
                                         "pixZ:single):boolean; overload;");
        c.Method<&LinkToStageViewerOf>("Procedure LinkToViewer(viewer:TGLStageViewer); overload;");
        c.Method<&LinkToMemoryViewerOf>("Procedure LinkToViewer(viewer:TGLMemoryViewer); overload;");
        c.Method<&RefreshOf>("Procedure Refresh;");
        c.Property<&Z::Width, &SetWidthOf>("Width", "Integer");
        c.Property<&Z::Height, &SetHeightOf>("Height", "Integer");
        c.Property<&Z::DataSize, nullptr>("DataSize", "Integer");
        c.Property<&DataOf, nullptr>("Data", "PZArray");
        c.Property<&RowsOf<&Z::DataIdx>, nullptr>("DataIdx", "TZArrayIdx");
        c.Property<&RowsOf<&Z::DataInvIdx>, nullptr>("DataInvIdx", "TZArrayIdx");
    }
    {
        auto& c = u.Class<TGLZShadows>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&DoRenderOf>(
            "procedure DoRender(var ARci : TRenderContextInfo; ARenderSelf, ARenderChildren : Boolean); override;");
    }
}

void GLzBuffer_impInitialization()
{
    RunBindingUnit("GLzBuffer_imp", RegisterGLzBuffer);
}

void GLzBuffer_impFinalization()
{
    FinishBindingUnit("GLzBuffer_imp");
}

} // namespace vx
