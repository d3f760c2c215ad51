#include "engine/window/GLSurfaceWidget.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions>
#include <QResizeEvent>
#include <QString>
#include <QWindow>

#include <unordered_map>

namespace vx {

namespace {

std::unordered_map<std::uint32_t, TGLSurfaceWidget*>& LiveSurfaces()
{
    static std::unordered_map<std::uint32_t, TGLSurfaceWidget*> surfaces;
    return surfaces;
}

// Surface device ids: in a range of their own, apart from the forms layer's handle ids.
std::uint32_t vLastSurfaceDC = 0x60000000;

// Whether a window has had the shared context. It goes to one window in the program's life: the context keeps the
// state its window's renderer left in it, which another renderer would not expect.
bool vSharedContextTaken = false;

// The shared context when a window of this format may take it: it was made in the default format, so a window of
// that format can show it.
QOpenGLContext* SharedContextFor(const QSurfaceFormat& format)
{
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    if (vSharedContextTaken || shared == nullptr || !shared->isValid() || format != QSurfaceFormat::defaultFormat())
        return nullptr;
    return shared;
}

} // namespace

// The native window the widget's frames are drawn in. It takes neither input nor the focus: the mouse and the
// keys reach the widget under it, as they reach any widget.
class TGLSurfaceWindow : public QWindow {
public:
    explicit TGLSurfaceWindow(TGLSurfaceWidget* owner) : owner_(owner)
    {
        setSurfaceType(QSurface::OpenGLSurface);
        setFlags(flags() | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    }

protected:
    bool event(QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::UpdateRequest:
            owner_->Render();
            return true;
        default:
            return QWindow::event(e);
        }
    }
    void exposeEvent(QExposeEvent*) override
    {
        if (isExposed())
            owner_->Render();
    }
    void resizeEvent(QResizeEvent* e) override
    {
        if (owner_->initialized_ && owner_->OnResize && owner_->context_ && owner_->context_->makeCurrent(this))
            owner_->OnResize(e->size().width(), e->size().height());
    }

private:
    TGLSurfaceWidget* owner_;
};

TGLSurfaceWidget::TGLSurfaceWidget(QWidget* parent)
    : QWidget(parent), dc_(++vLastSurfaceDC), format_(QSurfaceFormat::defaultFormat()),
      window_(new TGLSurfaceWindow(this))
{
    window_->setFormat(format_);
    // The container owns the window from here on.
    container_ = QWidget::createWindowContainer(window_, this);
    container_->setFocusPolicy(Qt::NoFocus);
    container_->setAttribute(Qt::WA_TransparentForMouseEvents);
    container_->setGeometry(rect());
    LiveSurfaces().emplace(dc_, this);
}

bool TGLSurfaceWidget::SharedContextTaken()
{
    return vSharedContextTaken;
}

TGLSurfaceWidget::~TGLSurfaceWidget()
{
    LiveSurfaces().erase(dc_);
    // The context goes while its window still exists, so those tracking it can clean up on it.
    LetGoOfContext();
}

void TGLSurfaceWidget::LetGoOfContext()
{
    QObject::disconnect(sharedGoing_);
    sharedGoing_ = {};
    watch_.reset();
    if (context_ != nullptr && QOpenGLContext::currentContext() == context_)
        context_->doneCurrent();
    context_ = nullptr;
    ownContext_.reset();
}

void TGLSurfaceWidget::setFormat(const QSurfaceFormat& format)
{
    format_ = format;
    window_->setFormat(format);
}

void TGLSurfaceWidget::makeCurrent()
{
    if (context_)
        context_->makeCurrent(window_);
}

void TGLSurfaceWidget::doneCurrent()
{
    if (context_ && QOpenGLContext::currentContext() == context_)
        context_->doneCurrent();
}

void TGLSurfaceWidget::RequestFrame()
{
    window_->requestUpdate();
}

bool TGLSurfaceWidget::DrawFrame()
{
    if (!window_->isExposed() || window_->handle() == nullptr || remakeQueued_)
        return false;
    if (!context_) {
        if (QOpenGLContext* shared = SharedContextFor(format_); shared && shared->makeCurrent(window_)) {
            vSharedContextTaken = true;
            context_ = shared;
            // The shared context goes at the end of the program: if this window still has it then, it goes from
            // the window first.
            sharedGoing_ =
                QObject::connect(shared, &QOpenGLContext::aboutToBeDestroyed, window_, [this] { LetGoOfContext(); });
        } else {
            auto context = std::make_unique<QOpenGLContext>();
            context->setFormat(format_);
            context->setShareContext(QOpenGLContext::globalShareContext());
            if (!context->create())
                return false;
            ownContext_ = std::move(context);
            context_ = ownContext_.get();
        }
        watch_ = std::make_unique<QObject>();
    }
    if (!context_->makeCurrent(window_))
        return false;
    if (!initialized_) {
        initialized_ = true;
        if (OnInitialize)
            OnInitialize();
        if (OnResize && context_->makeCurrent(window_))
            OnResize(window_->width(), window_->height());
    }
    if (OnPaint && context_->makeCurrent(window_))
        OnPaint();
    return context_ && context_->makeCurrent(window_);
}

void TGLSurfaceWidget::Render()
{
    // A frame asked for while one is drawn is the frame being drawn.
    if (rendering_)
        return;
    rendering_ = true;
    if (DrawFrame())
        context_->swapBuffers(window_);
    rendering_ = false;
}

QImage TGLSurfaceWidget::grabFramebuffer()
{
    if (rendering_)
        return {};
    rendering_ = true;
    QImage image;
    if (DrawFrame()) {
        QOpenGLFunctions* gl = context_->functions();
        const int w = window_->width(), h = window_->height();
        GLint readFramebuffer = 0, readBuffer = 0, alignment = 4;
        gl->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
        gl->glGetIntegerv(GL_READ_BUFFER, &readBuffer);
        gl->glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        context_->extraFunctions()->glReadBuffer(format_.swapBehavior() == QSurfaceFormat::SingleBuffer ? GL_FRONT
                                                                                                        : GL_BACK);
        gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
        image = QImage(w, h, QImage::Format_RGBA8888);
        gl->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        gl->glPixelStorei(GL_PACK_ALIGNMENT, alignment);
        context_->extraFunctions()->glReadBuffer(static_cast<GLenum>(readBuffer));
        gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
        // The rows come bottom first.
        image.mirror();
        context_->swapBuffers(window_);
    }
    rendering_ = false;
    return image;
}

void TGLSurfaceWidget::LetGoOfWindow()
{
    if (window_->handle() == nullptr)
        return;
    if (context_ && QOpenGLContext::currentContext() == context_)
        context_->doneCurrent();
    window_->destroy();
}

void TGLSurfaceWidget::RemakeWindowLater()
{
    if (remakeQueued_)
        return;
    remakeQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            remakeQueued_ = false;
            if (window_->handle() != nullptr || window_->parent() == nullptr || !isVisible())
                return;
            window_->setGeometry(QRect(container_->mapTo(window(), QPoint()), container_->size()));
            window_->show();
        },
        Qt::QueuedConnection);
}

bool TGLSurfaceWidget::event(QEvent* e)
{
    // The GL window's native window is a child of the top-level window's. A show of the top-level window may give
    // it a new native window (a change of its frame or stay-on-top state), and the old one would take the child
    // with it, drawable and all, behind the context's back. So the GL window lets go of its native window while
    // the widget is hidden and at every show, and makes it again once the show is over.
    switch (e->type()) {
    case QEvent::Hide:
        LetGoOfWindow();
        break;
    case QEvent::Show:
        LetGoOfWindow();
        RemakeWindowLater();
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

void TGLSurfaceWidget::paintEvent(QPaintEvent*)
{
    if (window_->handle() == nullptr)
        RemakeWindowLater();
    else
        RequestFrame();
}

void TGLSurfaceWidget::resizeEvent(QResizeEvent* event)
{
    container_->setGeometry(0, 0, event->size().width(), event->size().height());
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

} // namespace vx
