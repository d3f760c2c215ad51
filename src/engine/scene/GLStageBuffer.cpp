// The scene buffer: its settings and events, and the rendering context it makes and prepares.
#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLStage.h"
#include "engine/base/GLUtils.h"

#include <algorithm>
#include <cmath>

namespace vx {

// Holds the render settings of a view and turns them into a rendering context. Settings stored
// through AssignIfChanged raise one of two events when they differ: those that shape the context
// at its creation raise the structural one, states that can be switched on a live context the
// plain one. CreateRC drives the rest: it drops the former context, passes the options on through
// SetupRCOptions, creates the new one and activates it for SetupRenderingContext. Meanwhile
// rendering_ mutes the plain event. Scene and camera are borrowed and get unlinked on destruction;
// the context, fog, colour and state cache are owned.
TGLStageBuffer::TGLStageBuffer(TPersistent* AOwner) : TGLUpdateAbleObject(AOwner)
{
    fogEnvironment_ = std::make_unique<TGLFogEnvironment>(this);
    ambientColor_ = std::make_unique<TGLColor>(this, TColorVector{0.2f, 0.2f, 0.2f, 1});
    afterRenderEffects_ = std::make_unique<TPersistentObjectList>();
    glStates_ = std::make_unique<TGLStateCache>();
}

// Unlinks the buffer from its scene and camera while both pointers are still set, then clears them
// before the context and the owned settings go.
TGLStageBuffer::~TGLStageBuffer()
{
    Melt();
    glStates_.reset();
    if (cameraScene_ != nullptr)
        cameraScene_->RemoveBuffer(this);
    // The camera calls SetCamera on its listed buffers when it is destroyed, so a buffer left in
    // the list would be called after its own end.
    if (camera_ != nullptr)
        std::erase(camera_->buffers_, this);
    camera_ = nullptr;
    cameraScene_ = nullptr;
    DestroyRC();
    ambientColor_.reset();
    afterRenderEffects_.reset();
    fogEnvironment_.reset();
}

void TGLStageBuffer::Publish(TPublisher& p)
{
    using B = TGLStageBuffer;
    p.Property("FogEnvironment", &B::FogEnvironment, &B::SetFogEnvironment).Stored(&B::StoreFog);
    p.Property("BackgroundColor", &B::BackgroundColor, &B::SetBackgroundColor).Type("TColor").Default(clBtnFace);
    p.Property("AmbientColor", &B::AmbientColor, &B::SetAmbientColor);
    // The default is given as the bits of the set: double buffering and rendering to the window.
    p.Property("ContextOptions", &B::ContextOptions, &B::SetContextOptions)
        .Default(TContextOptions{roDoubleBuffer, roRenderToWindow}.Bits());
    p.Property("AccumBufferBits", &B::AccumBufferBits, &B::SetAccumBufferBits).Default(0);
    p.Property("DepthTest", &B::DepthTest, &B::SetDepthTest).Default(1);
    p.Property("FaceCulling", &B::FaceCulling, &B::SetFaceCulling).Default(1);
    p.Property("FogEnable", &B::FogEnable, &B::SetFogEnable).Default(0);
    p.Property("Lighting", &B::Lighting, &B::SetLighting).Default(1);
    p.Property("AntiAliasing", &B::AntiAliasing, &B::SetAntiAliasing).Default(aaDefault);
    p.Property("DepthPrecision", &B::DepthPrecision, &B::SetDepthPrecision).Default(dpDefault);
    p.Property("ColorDepth", &B::ColorDepth, &B::SetColorDepth).Default(cdDefault);
    p.Property("ShadeModel", &B::ShadeModel, &B::SetShadeModel).Default(smDefault);
    p.Property("OnChange", &B::OnChange);
    p.Property("OnStructuralChange", &B::OnStructuralChange);
    p.Property("BeforeRender", &B::BeforeRender);
    p.Property("PostRender", &B::PostRender);
    p.Property("AfterRender", &B::AfterRender);
    p.Property("InitiateRendering", &B::InitiateRendering);
    p.Property("WrapUpRendering", &B::WrapUpRendering);
}

// Publish uses this as the stored condition of the fog settings, so it is true once they differ
// from their defaults.
bool TGLStageBuffer::StoreFog() const
{
    return !fogEnvironment_->IsAtDefaultValues();
}

// Copies the settings through the setters, so the usual comparisons and events apply to each one.
// Event handlers, viewport, camera and context stay those of this buffer.
void TGLStageBuffer::Assign(TPersistent* Source)
{
    auto* other = dynamic_cast<TGLStageBuffer*>(Source);
    // The cast also yields null for a null Source or another class; both are left to the base
    // class.
    if (other == nullptr) {
        inherited::Assign(Source);
        return;
    }
    SetFogEnvironment(other->FogEnvironment());
    SetBackgroundColor(other->BackgroundColor());
    SetAmbientColor(other->AmbientColor());
    SetContextOptions(other->ContextOptions());
    SetAccumBufferBits(other->AccumBufferBits());
    SetDepthTest(other->DepthTest());
    SetFaceCulling(other->FaceCulling());
    SetFogEnable(other->FogEnable());
    SetLighting(other->Lighting());
    SetAntiAliasing(other->AntiAliasing());
    SetDepthPrecision(other->DepthPrecision());
    SetColorDepth(other->ColorDepth());
    SetShadeModel(other->ShadeModel());
}

// ---- Change events ----

void TGLStageBuffer::NotifyChange(TObject*)
{
    FireChange();
}

// Stays silent while rendering_ is set, so a setting touched during CreateRC does not ask for a
// redraw of a context that is still being built. The structural event has no such gate.
void TGLStageBuffer::FireChange()
{
    if (!rendering_ && OnChange)
        OnChange(this);
}

void TGLStageBuffer::FireStructuralChange()
{
    if (OnStructuralChange)
        OnStructuralChange(this);
}

// ---- Setters ----

void TGLStageBuffer::SetFogEnvironment(TGLFogEnvironment* aValue)
{
    // Copies the contents into the owned object, so the caller keeps aValue. The change is
    // announced without a comparison, even when the values are equal.
    fogEnvironment_->Assign(aValue);
    NotifyChange(this);
}

void TGLStageBuffer::SetBackgroundColor(TColor AColor)
{
    if (AssignIfChanged(backgroundColor_, AColor))
        NotifyChange(this);
}

void TGLStageBuffer::SetAmbientColor(TGLColor* AColor)
{
    // The caller's colour is copied, not adopted; ambientColor_ stays the same object until
    // destruction.
    ambientColor_->Assign(AColor);
}

// These options go mainly into the context's creation through SetupRCOptions, hence the structural
// event. The accumulation bits, antialiasing, depth precision and colour depth are read there too
// and follow the same rule.
void TGLStageBuffer::SetContextOptions(TContextOptions Options)
{
    if (AssignIfChanged(contextOptions_, Options))
        FireStructuralChange();
}

void TGLStageBuffer::SetAccumBufferBits(int val)
{
    if (AssignIfChanged(accumBufferBits_, val))
        FireStructuralChange();
}

// Depth testing, culling, fog, lighting and shade model are plain OpenGL states, which need no new
// context; their setters raise the ordinary change event.
void TGLStageBuffer::SetDepthTest(bool AValue)
{
    if (AssignIfChanged(depthTest_, AValue))
        NotifyChange(this);
}

void TGLStageBuffer::SetFaceCulling(bool AValue)
{
    if (AssignIfChanged(faceCulling_, AValue))
        NotifyChange(this);
}

void TGLStageBuffer::SetFogEnable(bool AValue)
{
    if (AssignIfChanged(fogEnable_, AValue))
        NotifyChange(this);
}

void TGLStageBuffer::SetLighting(bool AValue)
{
    if (AssignIfChanged(lighting_, AValue))
        NotifyChange(this);
}

void TGLStageBuffer::SetAntiAliasing(TGLAntiAliasing val)
{
    if (AssignIfChanged(antiAliasing_, val))
        FireStructuralChange();
}

void TGLStageBuffer::SetDepthPrecision(TGLDepthPrecision val)
{
    if (AssignIfChanged(depthPrecision_, val))
        FireStructuralChange();
}

void TGLStageBuffer::SetColorDepth(TGLColorDepth val)
{
    if (AssignIfChanged(colorDepth_, val))
        FireStructuralChange();
}

void TGLStageBuffer::SetShadeModel(TGLShadeModel val)
{
    if (AssignIfChanged(shadeModel_, val))
        NotifyChange(this);
}

// ---- The rendering context ----

void TGLStageBuffer::CreateRC(std::uintptr_t deviceHandle, bool memoryContext, int BufferCount)
{
    // The former context goes first, so a failure further down does not leave the old one in use.
    DestroyRC();
    // Clears the flag in its destructor, so rendering_ also falls back to false when one of the
    // steps below throws.
    struct TRenderingGuard {
        bool& flag;
        explicit TRenderingGuard(bool& f) : flag(f) { flag = true; }
        ~TRenderingGuard() { flag = false; }
    } guard(rendering_);
    // A missing context manager ends in the same exception as a manager that returns no context.
    TGLContext* context = GLContextManager != nullptr ? GLContextManager->CreateContext() : nullptr;
    if (context == nullptr)
        throw Exception("Failed to create RenderingContext.");
    // Until creation has succeeded the context belongs to this local pointer, so an exception from
    // the options or from the creation deletes it and renderingContext_ is not set to it.
    std::unique_ptr<TGLContext> owned(context);
    // The options describe the context that is about to be made, so they must be set before either
    // creation call.
    SetupRCOptions(context);
    if (memoryContext)
        context->CreateMemoryContext(deviceHandle, viewPort_.Width, viewPort_.Height, BufferCount);
    else
        context->CreateContext(deviceHandle);
    // From here on the buffer owns the context. If a later step throws, the context is deactivated
    // but stays stored.
    renderingContext_ = std::move(owned);
    context->Activate();
    // Pairs the Activate above with a Deactivate on the failing path as well, so the context is
    // not left current when the exception leaves.
    try {
        if (!GL_VERSION_1_1)
            throw EOpenGLError("Need at least OpenGL version 1.1");
        glViewport(0, 0, viewPort_.Width, viewPort_.Height);
        SetupRenderingContext();
        const TColorVector c = ConvertWinColor(backgroundColor_, 1);
        glClearColor(c[0], c[1], c[2], c[3]);
    } catch (...) {
        context->Deactivate();
        throw;
    }
    context->Deactivate();
}

// Translates the settings into requests on a context that does not exist in OpenGL yet. The
// handler called at the end can therefore still adjust things before creation.
void TGLStageBuffer::SetupRCOptions(TGLContext* aContext)
{
    TGLRCOptions options;
    if (contextOptions_.Contains(roDoubleBuffer))
        options.Include(rcoDoubleBuffered);
    if (contextOptions_.Contains(roStereo))
        options.Include(rcoStereo);
    aContext->SetOptions(options);
    // Indexed directly by colorDepth_, so the order must follow the enumeration and a new value
    // needs an entry here. Value 0 asks for 24 bits and value 2 for 16; roNoColorBuffer overrides
    // the table with 0.
    static constexpr int colorBits[] = {24, 8, 16, 24, 64, 128};
    aContext->SetColorBits(contextOptions_.Contains(roNoColorBuffer) ? 0 : colorBits[colorDepth_]);
    // The same scheme for depthPrecision_: value 0 gives 24 bits, value 3 gives 32.
    static constexpr int depthBits[] = {24, 16, 24, 32};
    aContext->SetDepthBits(depthBits[depthPrecision_]);
    aContext->SetStencilBits(contextOptions_.Contains(roStencilBuffer) ? 8 : 0);
    aContext->SetAlphaBits(contextOptions_.Contains(roDestinationAlpha) ? 8 : 0);
    aContext->SetAccumBits(accumBufferBits_);
    aContext->SetAuxBuffers(0);
    aContext->SetAntiAliasing(antiAliasing_);
    PrepareGLContext();
}

void TGLStageBuffer::PrepareGLContext()
{
    if (OnPrepareGLContext)
        OnPrepareGLContext(this);
}

// Puts the starting states into the context, which must be current. CreateRC calls it between
// Activate and Deactivate.
void TGLStageBuffer::SetupRenderingContext()
{
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambientColor_->AsAddress());
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, contextOptions_.Contains(roTwoSideLighting) ? 1 : 0);
    // Tells both the state cache and OpenGL. The direct glEnable or glDisable makes sure a fresh
    // context gets the wanted state whatever the cache held before.
    auto set = [this](TGLState state, GLenum cap, bool on) {
        if (on) {
            glStates_->SetGLState(state);
            glEnable(cap);
        } else {
            glStates_->UnSetGLState(state);
            glDisable(cap);
        }
    };
    // Decides on dithering: a 5-bit blue channel, as in 16-bit colour, turns it on, while 8 bits
    // or more turn it off.
    GLint blueBits = 0;
    glGetIntegerv(GL_BLUE_BITS, &blueBits);
    set(stNormalize, GL_NORMALIZE, true);
    set(stDepthTest, GL_DEPTH_TEST, depthTest_);
    set(stCullFace, GL_CULL_FACE, faceCulling_);
    set(stLighting, GL_LIGHTING, lighting_);
    set(stFog, GL_FOG, fogEnable_);
    set(stDither, GL_DITHER, blueBits < 8);
    glDepthFunc(GL_LESS);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    switch (shadeModel_) {
    case smDefault:
    case smSmooth:
        glShadeModel(GL_SMOOTH);
        break;
    case smFlat:
        glShadeModel(GL_FLAT);
        break;
    default:
        Assert(false, "Unknown shade model");
    }
}

// Keeps both sides at least 1, so Resize(0, -5) stores 1 by 1 and later divisions by the size stay
// defined. The viewport's left and top are left alone.
void TGLStageBuffer::Resize(int newWidth, int newHeight)
{
    viewPort_.Width = std::max(newWidth, 1);
    viewPort_.Height = std::max(newHeight, 1);
    // Without a context only the size is kept; CreateRC applies it when it makes one.
    if (renderingContext_ != nullptr) {
        renderingContext_->Activate();
        glViewport(0, 0, viewPort_.Width, viewPort_.Height);
        renderingContext_->Deactivate();
    }
}

// Only stores the rectangle and announces the change; no OpenGL call is made here.
void TGLStageBuffer::SetViewPort(int X, int Y, int W, int H)
{
    viewPort_ = TRectangle{X, Y, W, H};
    NotifyChange(this);
}

TGLContextAcceleration TGLStageBuffer::Acceleration() const
{
    return renderingContext_ != nullptr ? renderingContext_->Acceleration() : chaUnknown;
}

int TGLStageBuffer::LimitOf(TLimitType Which) const
{
    // Indexed by Which, so the entries must stay in the order of TLimitType. The viewport entry is
    // not read, as that case returns earlier, but it holds its place for those behind it.
    static constexpr GLenum names[] = {GL_MAX_CLIP_PLANES,
                                       GL_MAX_EVAL_ORDER,
                                       GL_MAX_LIGHTS,
                                       GL_MAX_LIST_NESTING,
                                       GL_MAX_MODELVIEW_STACK_DEPTH,
                                       GL_MAX_NAME_STACK_DEPTH,
                                       GL_MAX_PIXEL_MAP_TABLE,
                                       GL_MAX_PROJECTION_STACK_DEPTH,
                                       GL_MAX_TEXTURE_SIZE,
                                       GL_MAX_TEXTURE_STACK_DEPTH,
                                       GL_MAX_VIEWPORT_DIMS,
                                       GL_ACCUM_ALPHA_BITS,
                                       GL_ACCUM_BLUE_BITS,
                                       GL_ACCUM_GREEN_BITS,
                                       GL_ACCUM_RED_BITS,
                                       GL_ALPHA_BITS,
                                       GL_AUX_BUFFERS,
                                       GL_BLUE_BITS,
                                       GL_GREEN_BITS,
                                       GL_RED_BITS,
                                       GL_INDEX_BITS,
                                       GL_STEREO,
                                       GL_DOUBLEBUFFER,
                                       GL_SUBPIXEL_BITS,
                                       GL_DEPTH_BITS,
                                       GL_STENCIL_BITS,
                                       GL_MAX_TEXTURE_UNITS};
    // This query writes two values, which would overrun the single integer used below. The larger
    // one is returned: 16384 by 8192 gives 16384.
    if (Which == limViewportDims) {
        GLdouble dims[2] = {0, 0};
        glGetDoublev(GL_MAX_VIEWPORT_DIMS, dims);
        return static_cast<int>(std::nearbyint(std::max(dims[0], dims[1])));
    }
    // Without the extension the query is not valid, and plain OpenGL has one texture unit.
    if (Which == limNbTextureUnits && !GL_ARB_multitexture)
        return 1;
    // Starts at 0 because a query that OpenGL rejects writes nothing.
    GLint value = 0;
    glGetIntegerv(names[Which], &value);
    return value;
}

} // namespace vx
