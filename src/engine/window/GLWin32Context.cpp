#include "engine/window/GLWin32Context.h"

#include "engine/base/GLContext.h"
#include "engine/window/EngineWindowUnitSections.h"
#include "engine/window/GLSurfaceWidget.h"
#include "rtl/graphics/Graphics.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>

namespace vx {

bool vUseWindowTrackingHook = true;

namespace {

const char* const glsContextActivationFailed = "Context activation failed: %X, %s";
const char* const glsIncompatibleContexts = "Incompatible contexts";
const char* const glsOutputDeviceNotSupported = "Output device not supported";
const char* const glsPbufferFormatNotSupported = "Format not supported for pbuffer operation.";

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

void SetupVSync(TVSyncMode mode)
{
    Assert(mode == vsmSync || mode == vsmNoSync, "SetupVSync: unknown mode");
}

void ApplyWindowedGLDefaults()
{
    // Every context of a windowed program shares lists with every other, and windows get the engine's profile. The
    // default format is the one a viewer of default settings asks for: the shared context Qt makes in it can then
    // be the first such viewer's own, with no context of its own to make.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TGLWin32Context defaults;
    TGLRCOptions options;
    options.Include(rcoDoubleBuffered);
    defaults.SetOptions(options);
    defaults.SetDepthBits(24);
    QSurfaceFormat::setDefaultFormat(SurfaceFormatOfWishes(defaults));
}

void PreferWindowContexts()
{
    RegisterPreferredGLContextClass(TGLWin32Context::StaticClass());
}

struct TGLWin32Context::TQtObjects {
    // The window's context while this one wraps it, and its going tracked.
    QOpenGLContext* WindowContext = nullptr;
    QMetaObject::Connection Tracking;
    // While the window's context goes, the surface it is made current on for the last clean-up.
    std::unique_ptr<QOffscreenSurface> DyingSurface;
    std::unique_ptr<QOpenGLContext> OffScreenContext;
    std::unique_ptr<QOffscreenSurface> OffScreenSurface;

    // The Qt context behind this one while created.
    QOpenGLContext* Native() const { return OffScreenContext ? OffScreenContext.get() : WindowContext; }
};

TGLWin32Context::TGLWin32Context() : qt_(std::make_unique<TQtObjects>()) {}

TGLWin32Context::~TGLWin32Context()
{
    if (IsValid()) {
        try {
            DestroyContext();
        } catch (...) {
        }
    }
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
        qt_->Tracking =
            QObject::connect(surface->ContextWatch(), &QObject::destroyed, [this]() { ReleaseWithWindow(); });
    surface_ = surface;
    qt_->WindowContext = context;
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
    qt_->OffScreenContext = std::move(context);
    qt_->OffScreenSurface = std::move(surface);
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
    if (qt_->OffScreenContext) {
        current = qt_->OffScreenContext->makeCurrent(qt_->OffScreenSurface.get());
    } else if (qt_->WindowContext && qt_->DyingSurface) {
        current = qt_->WindowContext->makeCurrent(qt_->DyingSurface.get());
    } else if (surface_) {
        surface_->makeCurrent();
        current = QOpenGLContext::currentContext() == qt_->WindowContext;
    }
    if (!current) {
        if (!vIgnoreContextActivationFailures)
            throw EGLContext(Format(glsContextActivationFailed, {0, std::string("makeCurrent failed")}));
        return;
    }
    RefreshGLEntryPoints();
    if (qt_->OffScreenContext) {
        SetDefaultFramebuffer(&target_.Mapping());
    } else if (qt_->DyingSurface) {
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
    if (QOpenGLContext* context = qt_->Native(); context && QOpenGLContext::currentContext() == context)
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
    if (!IsValid() || qt_->WindowContext == nullptr)
        return;
    // The widget's surface may be gone already: the last clean-up runs on a surface of the context's format.
    qt_->DyingSurface = std::make_unique<QOffscreenSurface>();
    qt_->DyingSurface->setFormat(qt_->WindowContext->format());
    qt_->DyingSurface->create();
    try {
        DestroyContext();
    } catch (...) {
        // The window goes regardless; what could not be cleaned up goes with its context.
    }
    qt_->DyingSurface.reset();
}

void TGLWin32Context::DoDestroyContext()
{
    if (qt_->Tracking)
        QObject::disconnect(qt_->Tracking);
    qt_->Tracking = {};
    if (qt_->OffScreenContext) {
        const TQtCurrent previous;
        const bool wasCurrent = previous.context == qt_->OffScreenContext.get();
        if (qt_->OffScreenContext->makeCurrent(qt_->OffScreenSurface.get())) {
            // The bitmap gets the last picture here at the latest.
            if (bitmapDevice_ != 0)
                target_.CopyToBitmap(bitmapDevice_, AlphaBits() > 0);
            target_.Delete();
        }
        if (wasCurrent) {
            qt_->OffScreenContext->doneCurrent();
            SetDefaultFramebuffer(nullptr);
        } else {
            previous.Restore();
        }
        qt_->OffScreenContext.reset();
        qt_->OffScreenSurface.reset();
    } else if (qt_->WindowContext && QOpenGLContext::currentContext() == qt_->WindowContext) {
        SetDefaultFramebuffer(nullptr);
        qt_->WindowContext->doneCurrent();
    }
    target_ = {};
    windowMapping_ = {};
    surface_ = nullptr;
    qt_->WindowContext = nullptr;
    bitmapDevice_ = 0;
    RC_ = 0;
    DC_ = 0;
}

} // namespace vx
