#include "engine/window/GLWin32Context.h"

#include "engine/base/GLContext.h"
#include "engine/window/EngineWindowUnitSections.h"
#include "rtl/graphics/Graphics.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <unordered_map>

namespace vx {

bool vUseWindowTrackingHook = true;

namespace {

const char* const glsContextActivationFailed = "Context activation failed: %X, %s";
const char* const glsIncompatibleContexts = "Incompatible contexts";
const char* const glsOutputDeviceNotSupported = "Output device not supported";
const char* const glsPbufferFormatNotSupported = "Format not supported for pbuffer operation.";

std::unordered_map<std::uint32_t, TGLSurfaceWidget*>& LiveSurfaces()
{
    static std::unordered_map<std::uint32_t, TGLSurfaceWidget*> surfaces;
    return surfaces;
}

// Surface device ids: in a range of their own, apart from the forms layer's handle ids.
std::uint32_t vLastSurfaceDC = 0x60000000;

// Rendering-context ids: nonzero and never reused while the program runs.
std::uintptr_t vLastRC = 0;

bool IsSoftwareRendererText(const GLubyte* text)
{
    const std::string renderer = text ? reinterpret_cast<const char*>(text) : "";
    return Pos("llvmpipe", renderer) > 0 || Pos("softpipe", renderer) > 0;
}

// The context current before a creation or destruction step, put back afterwards.
struct TQtCurrent {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    QSurface* surface = context ? context->surface() : nullptr;
    const TGLDefaultFramebuffer* mapping = DefaultFramebuffer();

    void Restore() const
    {
        if (context && surface)
            context->makeCurrent(surface);
        else if (QOpenGLContext* current = QOpenGLContext::currentContext())
            current->doneCurrent();
        SetDefaultFramebuffer(context ? mapping : nullptr);
    }
};

} // namespace

TGLSurfaceWidget::TGLSurfaceWidget(QWidget* parent) : QOpenGLWidget(parent), dc_(++vLastSurfaceDC)
{
    LiveSurfaces().emplace(dc_, this);
}

TGLSurfaceWidget::~TGLSurfaceWidget()
{
    LiveSurfaces().erase(dc_);
}

void TGLSurfaceWidget::initializeGL()
{
    if (OnInitialize)
        OnInitialize();
}

void TGLSurfaceWidget::paintGL()
{
    if (OnPaint)
        OnPaint();
}

void TGLSurfaceWidget::resizeGL(int w, int h)
{
    if (OnResize)
        OnResize(w, h);
}

TGLSurfaceWidget* GLSurfaceOfDevice(std::uintptr_t handle)
{
    if (handle > UINT32_MAX)
        return nullptr;
    auto found = LiveSurfaces().find(static_cast<std::uint32_t>(handle));
    return found != LiveSurfaces().end() ? found->second : nullptr;
}

QSurfaceFormat SurfaceFormatOfWishes(const TGLContext& wishes)
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    // A version of 3.0 or later would give a core context on Mesa; without one the newest compatibility context.
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(wishes.DepthBits());
    format.setStencilBufferSize(wishes.StencilBits());
    format.setAlphaBufferSize(wishes.AlphaBits());
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    switch (wishes.AntiAliasing()) {
    case aa2x:
    case aa2xHQ:
        format.setSamples(2);
        break;
    case aa4x:
    case aa4xHQ:
        format.setSamples(4);
        break;
    default:
        format.setSamples(-1);
    }
    format.setStereo(wishes.Options().Contains(rcoStereo));
    format.setSwapBehavior(wishes.Options().Contains(rcoDoubleBuffered) ? QSurfaceFormat::DoubleBuffer
                                                                        : QSurfaceFormat::SingleBuffer);
    return format;
}

QWidget* CreateTempWnd()
{
    auto* window = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    window->setWindowTitle(QString());
    window->resize(0, 0);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    return window;
}

void SetupVSync(TVSyncMode mode)
{
    Assert(mode == vsmSync || mode == vsmNoSync, "SetupVSync: unknown mode");
}

void ApplyWindowedGLDefaults()
{
    // Every context of a windowed program shares lists with every other, and windows get the engine's profile.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TGLWin32Context defaults;
    defaults.SetDepthBits(24);
    QSurfaceFormat::setDefaultFormat(SurfaceFormatOfWishes(defaults));
}

void PreferWindowContexts()
{
    RegisterPreferredGLContextClass(TGLWin32Context::StaticClass());
}

TGLWin32Context::TGLWin32Context() = default;

TGLWin32Context::~TGLWin32Context()
{
    if (IsValid()) {
        try {
            DestroyContext();
        } catch (...) {
        }
    }
}

QOpenGLContext* TGLWin32Context::NativeContext() const
{
    return offScreenContext_ ? offScreenContext_.get() : windowContext_;
}

void TGLWin32Context::DoCreateContext(std::uintptr_t outputDevice)
{
    if (!InitOpenGL())
        throw EGLContext("InitOpenGL failed");
    if (TBitmap* bitmap = BitmapOfDevice(outputDevice)) {
        if (bitmap->Width() <= 0 || bitmap->Height() <= 0)
            throw EGLContext(glsOutputDeviceNotSupported);
        CreateOffScreen(bitmap->Width(), bitmap->Height(), 1);
        bitmapDevice_ = outputDevice;
        DC_ = outputDevice;
        return;
    }
    TGLSurfaceWidget* surface = GLSurfaceOfDevice(outputDevice);
    // Qt makes a widget's context at its first show; before that there is nothing to wrap.
    if (surface == nullptr || surface->context() == nullptr)
        throw EGLContext(glsOutputDeviceNotSupported);
    QOpenGLContext* context = surface->context();
    const TQtCurrent previous;
    try {
        surface->makeCurrent();
        RefreshGLEntryPoints();
        SetAcceleration(IsSoftwareRendererText(glGetString(GL_RENDERER)) ? chaSoftware : chaHardware);
    } catch (...) {
        previous.Restore();
        throw;
    }
    previous.Restore();
    // Connected last: a creation that failed leaves nothing that could call this context back.
    if (vUseWindowTrackingHook)
        tracking_ = QObject::connect(context, &QOpenGLContext::aboutToBeDestroyed, [this]() { ReleaseWithWindow(); });
    surface_ = surface;
    windowContext_ = context;
    RC_ = ++vLastRC;
    DC_ = outputDevice;
}

void TGLWin32Context::DoCreateMemoryContext(std::uintptr_t, int width, int height, int BufferCount)
{
    if (width <= 0 || height <= 0 || BufferCount < 1 || BufferCount > 4)
        throw EGLContext(glsPbufferFormatNotSupported);
    if (!InitOpenGL())
        throw EGLContext("InitOpenGL failed");
    CreateOffScreen(width, height, BufferCount);
}

void TGLWin32Context::CreateOffScreen(int width, int height, int BufferCount)
{
    auto context = std::make_unique<QOpenGLContext>();
    QSurfaceFormat format = SurfaceFormatOfWishes(*this);
    // The picture lives in the framebuffer object; the surface only carries the context.
    format.setSamples(-1);
    context->setFormat(format);
    context->setShareContext(QOpenGLContext::globalShareContext());
    if (!context->create())
        throw EGLContext(glsPbufferFormatNotSupported);
    auto surface = std::make_unique<QOffscreenSurface>();
    surface->setFormat(context->format());
    surface->create();
    const TQtCurrent previous;
    try {
        if (!context->makeCurrent(surface.get()))
            throw EGLContext(glsPbufferFormatNotSupported);
        RefreshGLEntryPoints();
        target_.Build(*this, width, height, BufferCount);
        SetAcceleration(IsSoftwareRendererText(glGetString(GL_RENDERER)) ? chaSoftware : chaHardware);
    } catch (...) {
        if (QOpenGLContext::currentContext() == context.get())
            target_.Delete();
        target_ = {};
        previous.Restore();
        throw;
    }
    previous.Restore();
    offScreenContext_ = std::move(context);
    offScreenSurface_ = std::move(surface);
    RC_ = ++vLastRC;
}

void TGLWin32Context::ApplyQualityHint()
{
    if ((AntiAliasing() == aa2xHQ || AntiAliasing() == aa4xHQ) && GL_ARB_multisample && GL_NV_multisample_filter_hint)
        glHint(GL_MULTISAMPLE_FILTER_HINT_NV, GL_NICEST);
}

void TGLWin32Context::DoActivate()
{
    bool current = false;
    if (offScreenContext_) {
        current = offScreenContext_->makeCurrent(offScreenSurface_.get());
    } else if (windowContext_ && dyingSurface_) {
        current = windowContext_->makeCurrent(dyingSurface_.get());
    } else if (surface_) {
        surface_->makeCurrent();
        current = QOpenGLContext::currentContext() == windowContext_;
    }
    if (!current) {
        if (!vIgnoreContextActivationFailures)
            throw EGLContext(Format(glsContextActivationFailed, {0, std::string("makeCurrent failed")}));
        return;
    }
    RefreshGLEntryPoints();
    if (offScreenContext_) {
        SetDefaultFramebuffer(&target_.Mapping());
    } else if (dyingSurface_) {
        SetDefaultFramebuffer(nullptr);
    } else {
        // The widget's framebuffer stands for the window: binding 0 binds it, the window buffers name its colour.
        windowMapping_.Framebuffer = surface_->defaultFramebufferObject();
        windowMapping_.AttachmentCount = 1;
        SetDefaultFramebuffer(&windowMapping_);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    ApplyQualityHint();
}

void TGLWin32Context::DoDeactivate()
{
    if (bitmapDevice_ != 0)
        target_.CopyToBitmap(bitmapDevice_, AlphaBits() > 0);
    SetDefaultFramebuffer(nullptr);
    if (QOpenGLContext* context = NativeContext(); context && QOpenGLContext::currentContext() == context)
        context->doneCurrent();
}

void TGLWin32Context::DoShareLists(TGLContext* aContext)
{
    // Every context shares with Qt's global share context, so two of ours share with each other.
    if (!Is<TGLWin32Context>(aContext))
        throw Exception(glsIncompatibleContexts);
}

void TGLWin32Context::ReleaseWithWindow()
{
    if (!IsValid() || windowContext_ == nullptr)
        return;
    // The widget's surface may be gone already: the last clean-up runs on a surface of the context's format.
    dyingSurface_ = std::make_unique<QOffscreenSurface>();
    dyingSurface_->setFormat(windowContext_->format());
    dyingSurface_->create();
    try {
        DestroyContext();
    } catch (...) {
        // The window goes regardless; what could not be cleaned up goes with its context.
    }
    dyingSurface_.reset();
}

void TGLWin32Context::DoDestroyContext()
{
    if (tracking_)
        QObject::disconnect(tracking_);
    tracking_ = {};
    if (offScreenContext_) {
        const TQtCurrent previous;
        const bool wasCurrent = previous.context == offScreenContext_.get();
        if (offScreenContext_->makeCurrent(offScreenSurface_.get())) {
            // The bitmap gets the last picture here at the latest.
            if (bitmapDevice_ != 0)
                target_.CopyToBitmap(bitmapDevice_, AlphaBits() > 0);
            target_.Delete();
        }
        if (wasCurrent) {
            offScreenContext_->doneCurrent();
            SetDefaultFramebuffer(nullptr);
        } else {
            previous.Restore();
        }
        offScreenContext_.reset();
        offScreenSurface_.reset();
    } else if (windowContext_ && QOpenGLContext::currentContext() == windowContext_) {
        SetDefaultFramebuffer(nullptr);
        windowContext_->doneCurrent();
    }
    target_ = {};
    windowMapping_ = {};
    surface_ = nullptr;
    windowContext_ = nullptr;
    bitmapDevice_ = 0;
    RC_ = 0;
    DC_ = 0;
}

} // namespace vx
