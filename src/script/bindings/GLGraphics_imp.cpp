/*
 * Gives scripts the 32-bit bitmap and the raw pixel conversions while keeping track of the memory
 * they may touch. Reading Data or ScanLine registers the pixel block with its size and its bitmap
 * as owner; the script itself holds only a pointer. The adapters for calls that can move the
 * pixels drop that registration before the engine runs, so a pointer read earlier has to be read
 * again. The pixel routines pass each pointer through a size check before they work on it.
 */
#include "script/bindings/GLGraphics_imp.h"

#include "engine/scene/GLGraphics.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

using B = TGLBitmap32;

// The pixel block as scripts see it: handed out with its extent, so that a routine given it back checks it; the
// blocks handed out before are forgotten, as a resize may have moved the pixels.
void* HandOutPixels(B* self)
{
    // Forgetting first leaves one current block registered for the bitmap, however often Data is
    // read.
    ForgetBoundMemory(self);
    TGLPixel32* data = self->Data();
    // Without pixels there is nothing to register, and the script gets nil.
    if (data != nullptr)
        RegisterBoundMemory(data, static_cast<size_t>(self->DataSize()), self);
    return data;
}

void* DataOf(TKrellSelf<B> self)
{
    return HandOutPixels(self.Self);
}

void* ScanLineOf(TKrellSelf<B> self, int32_t index)
{
    // Rows run from 0 to Height - 1: with a height of 4, rows 0 to 3 pass, while -1 and 4 raise
    // the error. A bitmap without pixels raises it for any index.
    if (index < 0 || index >= self->Height() || self->Data() == nullptr)
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    // The whole block is registered, not the single row, so that a script can go on from one row
    // to the next through the same pointer.
    HandOutPixels(self.Self);
    return self->ScanLine(index);
}

// Buffer changes move the pixels: the blocks handed out before go.
void SetWidthOf(TKrellSelf<B> self, int32_t value)
{
    // This has to come before the resize: afterwards the old address may already belong to
    // something else.
    ForgetBoundMemory(self.Self);
    self->SetWidth(value);
}

void SetHeightOf(TKrellSelf<B> self, int32_t value)
{
    ForgetBoundMemory(self.Self);
    self->SetHeight(value);
}

void SetBlankOf(TKrellSelf<B> self, bool value)
{
    ForgetBoundMemory(self.Self);
    self->Blank = value;
}

// The method is a template argument, so another parameterless method that changes the buffer needs
// a registration line and no new adapter.
template <void (B::*M)()> void Reshaping(TKrellSelf<B> self)
{
    ForgetBoundMemory(self.Self);
    (self.Self->*M)();
}

void AssignOf(TKrellSelf<B> self, TPersistent* source)
{
    ForgetBoundMemory(self.Self);
    self->Assign(source);
}

void AssignFromBitmap24Of(TKrellSelf<B> self, TBitmap* aBitmap)
{
    // The blocks go before the argument is looked at, so a call that fails on aBitmap still leaves
    // them forgotten.
    ForgetBoundMemory(self.Self);
    self->AssignFromBitmap24WithoutRGBSwap(&Referenced(aBitmap));
}

void AssignToBitmapOf(TKrellSelf<B> self, TBitmap* aBitmap)
{
    // Here the bitmap is the source and aBitmap the target, so the blocks handed out stay
    // registered.
    self->AssignToBitmap(&Referenced(aBitmap));
}

void AssignFromTextureHandleOf(TKrellSelf<B> self, TGLTextureHandle* textureHandle)
{
    ForgetBoundMemory(self.Self);
    self->AssignFromTexture2D(&Referenced(textureHandle));
}

void AssignFromTextureOf(TKrellSelf<B> self, uint32_t textureHandle)
{
    ForgetBoundMemory(self.Self);
    self->AssignFromTexture2D(textureHandle);
}

void ReadPixelsOf(TKrellSelf<B> self, const TGLRect& area)
{
    ForgetBoundMemory(self.Self);
    self->ReadPixels(area);
}

// The pixel routines over script pointers: each block is checked for the bytes the count implies.
size_t Bytes(int32_t pixelCount, size_t perPixel)
{
    // The count is widened before the multiplication: 1,000,000,000 pixels of 4 bytes give
    // 4,000,000,000, which an int32_t could not hold. Negative counts give 0, as the cast would
    // turn them into huge sizes.
    return pixelCount > 0 ? static_cast<size_t>(pixelCount) * perPixel : 0;
}

// In and Out are the bytes per pixel on each side: with 3 and 4, ten pixels need 30 bytes at src
// and 40 at dest.
template <void (*F)(const void*, void*, int32_t), size_t In, size_t Out>
void Converted(void* src, void* dest, int32_t pixelCount)
{
    // A count of zero or less ends here, before either pointer is checked, so nil pointers are
    // accepted with it.
    if (pixelCount <= 0)
        return;
    F(CheckedPointer<uint8_t>(src, Bytes(pixelCount, In)), CheckedPointer<uint8_t>(dest, Bytes(pixelCount, Out)),
      pixelCount);
}

template <void (*F)(void*, int32_t, float)> void Adjusted(void* base, int32_t pixelCount, float value)
{
    if (pixelCount <= 0)
        return;
    // The pixels are taken as three packed bytes each, so ten of them need 30 bytes at base.
    F(CheckedPointer<uint8_t>(base, Bytes(pixelCount, 3)), pixelCount, value);
}

} // namespace

void RegisterGLGraphics(TBindingUnit& u)
{
    u.RttiType<TGLMinFilter>();
    u.RttiType<TGLMagFilter>();
    u.ArrayType("TGLPixel32Array", "TGLPixel32", 0, static_cast<int32_t>(cGLPixel32ArrayHigh));
    // The engine's rectangle is the platform's.
    u.Alias("TGLRect", "TRect");
    // Scripts hold the pixel blocks as pointers (numbers), which the pixel routines check.
    u.Alias("PGLPixel32Array", "Pointer");

    u.Record<TGLPixel24>("TGLPixel24")
        .Field("r", "Byte", &TGLPixel24::r)
        .Field("g", "Byte", &TGLPixel24::g)
        .Field("b", "Byte", &TGLPixel24::b);
    u.Record<TGLPixel32>("TGLPixel32")
        .Field("r", "Byte", &TGLPixel32::r)
        .Field("g", "Byte", &TGLPixel32::g)
        .Field("b", "Byte", &TGLPixel32::b)
        .Field("a", "Byte", &TGLPixel32::a);

    auto& c = u.Class<B>();
    c.Constructor<>("constructor Create;");
    c.Destructor("destructor Destroy; override;");
    c.Method<CallerOwns<&B::Create32BitsBitmap>>("function Create32BitsBitmap : TGLBitmap;");
    c.Method<&B::IsEmpty>("function IsEmpty : Boolean;");
    c.Method<&AssignOf>("procedure Assign(Source: TPersistent); override;");
    c.Method<&AssignFromBitmap24Of>("procedure AssignFromBitmap24WithoutRGBSwap(aBitmap : TGLBitmap);");
    c.Method<&AssignFromTextureOf>("procedure AssignFromTexture2D(textureHandle : Cardinal); overload;");
    c.Method<&AssignFromTextureHandleOf>("procedure AssignFromTexture2D(textureHandle : TGLTextureHandle); overload;");
    c.Method<&AssignToBitmapOf>("procedure AssignToBitmap(aBitmap : TGLBitmap);");
    // Methods bound directly, like this one, leave the registered blocks alone; one that can
    // replace the pixel buffer needs an adapter that forgets them first.
    c.Method<&B::BrightnessCorrection>("procedure BrightnessCorrection(const factor : Single);");
    c.Method<&Reshaping<&B::DownSampleByFactor2>>("procedure DownSampleByFactor2;");
    c.Method<&B::DrawPixels>("procedure DrawPixels(const x, y : Single);");
    c.Method<&B::GammaCorrection>("procedure GammaCorrection(const gamma : Single);");
    c.Method<&B::GrayScaleToNormalMap>(
        "procedure GrayScaleToNormalMap(const scale : Single; wrapX : Boolean = True; wrapY : Boolean = True);");
    c.Method<&B::InvertAlpha>("procedure InvertAlpha;");
    c.Method<&B::NormalizeNormalMap>("procedure NormalizeNormalMap;");
    c.Method<&ReadPixelsOf>("procedure ReadPixels(const area : TGLRect);");
    // The cast picks one overload, since the bare member name would be ambiguous as a template
    // argument.
    c.Method<static_cast<void (B::*)(GLuint, TGLMinFilter, int32_t, int32_t&, int32_t&)>(&B::RegisterAsOpenGLTexture)>(
        "procedure RegisterAsOpenGLTexture(target : TGLUInt; minFilter : TGLMinFilter; "
        "texFormat : Integer; var texWidth, texHeight : Integer); overload;");
    c.Method<static_cast<void (B::*)(GLuint, TGLMinFilter, int32_t)>(&B::RegisterAsOpenGLTexture)>(
        "procedure RegisterAsOpenGLTexture(target : TGLUInt; minFilter : TGLMinFilter; texFormat : Integer); "
        "overload;");
    c.Method<&B::SetAlphaFromIntensity>("procedure SetAlphaFromIntensity;");
    c.Method<&B::SetAlphaToFloatValue>("procedure SetAlphaToFloatValue(const aValue : Single);");
    c.Method<&B::SetAlphaToValue>("procedure SetAlphaToValue(const aValue : Byte);");
    c.Method<static_cast<void (B::*)(const TGLPixel32&)>(&B::SetAlphaTransparentForColor)>(
        "procedure SetAlphaTransparentForColor(const aColor : TGLPixel32); overload;");
    c.Method<static_cast<void (B::*)(TColor)>(&B::SetAlphaTransparentForColor)>(
        "procedure SetAlphaTransparentForColor(const aColor : TColor); overload;");
    c.Method<static_cast<void (B::*)(const TGLPixel24&)>(&B::SetAlphaTransparentForColor)>(
        "procedure SetAlphaTransparentForColor(const aColor : TGLPixel24); overload;");
    c.Method<&B::SqrtAlpha>("procedure SqrtAlpha;");
    c.Property<&B::Width, &SetWidthOf>("Width", "Integer");
    c.Property<&B::Height, &SetHeightOf>("Height", "Integer");
    c.Property<&B::VerticalReverseOnAssignFromBitmap, &B::VerticalReverseOnAssignFromBitmap>(
        "VerticalReverseOnAssignFromBitmap", "Boolean");
    c.Property<&B::Blank, &SetBlankOf>("Blank", "boolean");
    c.Property<&B::DataSize, nullptr>("DataSize", "Integer");
    c.Property<&DataOf, nullptr>("Data", "PGLPixel32Array");
    c.IndexedProperty<&ScanLineOf, nullptr>("Property ScanLine[index : Integer]:PGLPixel32Array; Default;");

    u.Routine<&Converted<&BGR24ToRGB24, 3, 3>>("procedure BGR24ToRGB24(src, dest : Pointer; pixelCount : Integer);");
    u.Routine<&Converted<&BGR24ToRGBA32, 3, 4>>("procedure BGR24ToRGBA32(src, dest : Pointer; pixelCount : Integer);");
    u.Routine<&Converted<&RGB24ToRGBA32, 3, 4>>("procedure RGB24ToRGBA32(src, dest : Pointer; pixelCount : Integer);");
    u.Routine<&Converted<&BGRA32ToRGBA32, 4, 4>>(
        "procedure BGRA32ToRGBA32(src, dest : Pointer; pixelCount : Integer);");
    u.Routine<&Adjusted<&GammaCorrectRGBArray>>(
        "procedure GammaCorrectRGBArray(base : Pointer; pixelCount : Integer; gamma : Single);");
    u.Routine<&Adjusted<&BrightenRGBArray>>(
        "procedure BrightenRGBArray(base : Pointer; pixelCount : Integer; factor : Single);");
}

void GLGraphics_impInitialization()
{
    RunBindingUnit("GLGraphics_imp", RegisterGLGraphics);
}

void GLGraphics_impFinalization()
{
    FinishBindingUnit("GLGraphics_imp");
}

} // namespace vx
