/*
 * Puts a rendered scene into a window control and carries the window's life, size, paints and
 * mouse input to the scene buffer. The backend creates the widget and hangs two callbacks on a GL
 * surface: its initialisation leads to SurfaceCreated, which makes the buffer's context, and its
 * paints lead to SurfacePaint, which renders. The destructor, DestroyWnd and the end of the
 * surface's own context meet in ReleaseContext. GLWin32ViewerInitialization has to register the
 * backend before a viewer can get such a window.
 */
#include "engine/window/GLWin32Viewer.h"

#include "engine/window/EngineWindowUnitSections.h"
#include "engine/window/GLSurfaceWidget.h"
#include "forms/qt/ControlWidgets.h"
#include "forms/Forms.h"
#include "forms/Messages.h"
#include "forms/WinApi.h"
#include "rtl/graphics/Graphics.h"

#include <QImage>
#include <QOpenGLContext>

#include <algorithm>

namespace vx {

TMouseEvent vOnViewerMouseDown;
TMouseMoveEvent vOnViewerMouseMove;
TMouseEvent vOnViewerMouseUp;
TNotifyEvent vOnViewerClick;
TNotifyEvent vOnViewerDblClick;
TNotifyEvent vOnViewerMouseLeave;
TNotifyEvent vOnViewerMouseEnter;

// Kept behind a pointer so that the header needs no Qt type. It is defined ahead of the
// constructor and destructor because unique_ptr needs the complete type to delete it.
struct TGLStageViewer::TSurfaceWatch {
    QMetaObject::Connection Going;
};

// The viewer's window: a GL surface of the buffer's wishes whose input reaches the control; its paints render
// the buffer.
class TGLViewerBackend : public TNativeWidgetBackend {
public:
    TNativeWidget* CreateWidget(TWinControl* control) override
    {
        // The cast holds because the backend is registered for the viewer class.
        auto* viewer = static_cast<TGLStageViewer*>(control);
        QWidget* parentWidget = ParentWidgetOf(control);
        QWidget* widget = nullptr;
        if (viewer->IsOpenGLAvailable()) {
            auto* surface = new TGLSurfaceWidget(parentWidget);
            TGLWin32Context wishes;
            // The format has to be set before the surface makes its context, so later changes of
            // the wishes take effect through a new window, not through this one.
            viewer->buffer_->SetupRCOptions(&wishes);
            surface->setFormat(SurfaceFormatOfWishes(wishes));
            // Both callbacks hold the raw viewer pointer, so the viewer has to outlive the
            // surface's events.
            surface->OnInitialize = [viewer, surface] { viewer->SurfaceCreated(surface); };
            surface->OnPaint = [viewer] { viewer->SurfacePaint(); };
            widget = surface;
        } else {
            widget = new QWidget(parentWidget);
            widget->setAutoFillBackground(true);
        }
        widget->setFocusPolicy(Qt::ClickFocus);
        RouteWidgetEvents(widget, control, false);
        return ShowNew(control, widget);
    }
    // A GL surface draws its next frame in a window of its own, which a repaint of the widget does not reach.
    void Invalidate(TWinControl* control, TNativeWidget* widget, const TRect* rect) override
    {
        if (auto* surface = dynamic_cast<TGLSurfaceWidget*>(QtWidget(widget)))
            surface->RequestFrame();
        else
            TNativeWidgetBackend::Invalidate(control, widget, rect);
    }
};

namespace {

TGLViewerBackend& ViewerBackend()
{
    // Made at the first call and alive until the program ends, so the address given to the
    // registry stays valid.
    static TGLViewerBackend backend;
    return backend;
}

} // namespace

void GLWin32ViewerInitialization()
{
    RegisterClass(TGLStageViewer::StaticClass());
    RegisterWidgetBackend(TGLStageViewer::StaticClass(), &ViewerBackend());
}

void GLWin32ViewerFinalization()
{
    UnregisterWidgetBackend(TGLStageViewer::StaticClass());
    UnRegisterClass(TGLStageViewer::StaticClass());
    // Emptied so that the globals keep no handler of a host program past this point.
    vOnViewerMouseDown = {};
    vOnViewerMouseMove = {};
    vOnViewerMouseUp = {};
    vOnViewerClick = {};
    vOnViewerDblClick = {};
    vOnViewerMouseLeave = {};
    vOnViewerMouseEnter = {};
}

TGLStageViewer::TGLStageViewer(TComponent* AOwner)
    : TWinControl(AOwner), isOpenGLAvailable_(InitOpenGL()), surfaceGoing_(std::make_unique<TSurfaceWatch>())
{
    SetControlStyle(TControlStyle{csCaptureMouse, csClickEvents, csOpaque, csDoubleClicks});
    // The buffer does not exist yet here, so a WM_SIZE that arrives this early is dropped by the
    // null test in WndProc.
    SetBounds(Left(), Top(), 100, 100);
    buffer_ = std::make_unique<TGLStageBuffer>(this);
    buffer_->ViewerBeforeRender = MakeMethod<&TGLStageViewer::PrepareFrame>(this);
    buffer_->OnChange = MakeMethod<&TGLStageViewer::BufferChanged>(this);
    buffer_->OnStructuralChange = MakeMethod<&TGLStageViewer::BufferStructureChanged>(this);
    SetTabStop(true);
}

TGLStageViewer::~TGLStageViewer()
{
    // The context goes before the window and the buffer.
    ReleaseContext();
    // Reset by hand so that buffer_ is already null for calls that arrive while the buffer is
    // being destroyed; Notification, WndProc and SurfaceDestroyed test for that.
    buffer_.reset();
}

void TGLStageViewer::Publish(TPublisher& p)
{
    using V = TGLStageViewer;
    p.Property("Camera", &V::GetCamera, &V::SetCamera);
    p.Property("VSync", &V::VSync, &V::SetVSync).Default(vsmNoSync);
    p.Property("BeforeRender", &V::BeforeRender, &V::SetBeforeRender);
    p.Property("PostRender", &V::PostRender, &V::SetPostRender);
    p.Property("AfterRender", &V::AfterRender, &V::SetAfterRender);
    p.Property("Buffer", &V::Buffer, &V::SetBuffer);
    // Not stored, since the value is worked out from the camera and the control's size.
    p.Property("FieldOfView", &V::FieldOfView, &V::SetFieldOfView).Stored(false);
}

TGLSurfaceWidget* TGLStageViewer::Surface() const
{
    return dynamic_cast<TGLSurfaceWidget*>(QtWidget(Widget()));
}

void TGLStageViewer::SetCamera(TGLCamera* value)
{
    TGLCamera* old = buffer_->Camera();
    if (old != nullptr && old != value)
        old->RemoveFreeNotification(this);
    buffer_->SetCamera(value);
    // Read back from the buffer rather than taken from value, so the notification sits on the
    // camera the buffer really holds.
    if (TGLCamera* camera = buffer_->Camera())
        camera->FreeNotification(this);
}

void TGLStageViewer::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove && buffer_ != nullptr && AComponent == buffer_->Camera())
        buffer_->SetCamera(nullptr);
    inherited::Notification(AComponent, Operation);
}

float TGLStageViewer::FieldOfView() const
{
    if (buffer_->Camera() == nullptr)
        return 0;
    // The smaller side is the reference: a control of 800 by 600 passes 600. Without a camera the
    // getter gives 0 and the setter drops its value.
    return buffer_->Camera()->GetFieldOfView(static_cast<float>(std::min(Width(), Height())));
}

void TGLStageViewer::SetFieldOfView(float value)
{
    if (buffer_->Camera() != nullptr)
        buffer_->Camera()->SetFieldOfView(value, static_cast<float>(std::min(Width(), Height())));
}

std::string TGLStageViewer::FramesPerSecondText(int decimals) const
{
    // The precision comes from the argument: with 1 decimal, 59.94 becomes "59.9 FPS".
    return Format("%.*f FPS", {decimals, buffer_->FramesPerSecond()});
}

void TGLStageViewer::BufferChanged(TObject*)
{
    // A change raised by the rendering itself must not ask for another frame, or painting would
    // keep itself going.
    if (!buffer_->Rendering() && !buffer_->Freezed())
        Invalidate();
}

void TGLStageViewer::BufferStructureChanged(TObject*)
{
    RecreateWnd();
}

void TGLStageViewer::PrepareFrame(TObject*)
{
    // SetVSync only stores the mode; it reaches the driver here, at the next frame.
    SetupVSync(vSync_);
}

void TGLStageViewer::RecreateWnd()
{
    // Without a window there is nothing to remake: a later one reads the current wishes when it is
    // created.
    if (!HandleAllocated())
        return;
    DestroyWnd();
    HandleNeeded();
}

void TGLStageViewer::Loaded()
{
    inherited::Loaded();
    // A viewer read from a stream gets its window, and with Qt its context at the window's first show.
    HandleNeeded();
}

void TGLStageViewer::CreateWnd()
{
    inherited::CreateWnd();
    // An impossible origin makes the new window's first paint count as a move.
    lastScreenPos_ = {INT32_MIN, INT32_MIN};
}

void TGLStageViewer::DestroyWnd()
{
    // The context has to go while its window still exists.
    ReleaseContext();
    inherited::DestroyWnd();
}

void TGLStageViewer::ReleaseContext()
{
    // Disconnected first, so that the context's end does not come back in through
    // SurfaceDestroyed. The method can run twice, from DestroyWnd and then the destructor;
    // disconnecting an empty connection does nothing.
    QObject::disconnect(surfaceGoing_->Going);
    surfaceGoing_->Going = {};
    if (buffer_ != nullptr)
        buffer_->DestroyRC();
    renderDC_ = 0;
}

void TGLStageViewer::SurfaceCreated(TGLSurfaceWidget* surface)
{
    if (!isOpenGLAvailable_)
        return;
    // Kept at 1 or more, so a client area of 0 by 50 gives a viewport of 1 by 50.
    buffer_->Resize(std::max(1, ClientWidth()), std::max(1, ClientHeight()));
    renderDC_ = surface->GetDC();
    try {
        buffer_->CreateRC(renderDC_, false, 1);
    } catch (const Exception&) {
        renderDC_ = 0;
        // Qt made the window's context inside its event delivery: the failure goes to the application's handler.
        Application()->HandleException(this);
        return;
    }
    // The surface's context going is the window's destruction for the buffer (after the context's own tracking).
    QObject::disconnect(surfaceGoing_->Going);
    // With the surface as the receiver, Qt drops the connection when the surface dies;
    // ReleaseContext drops it when the viewer goes first.
    surfaceGoing_->Going =
        QObject::connect(surface->ContextWatch(), &QObject::destroyed, surface, [this] { SurfaceDestroyed(); });
}

void TGLStageViewer::SurfaceDestroyed()
{
    if (buffer_ == nullptr)
        return;
    // This has to come before ReleaseContext, which ends the buffer's context through DestroyRC.
    if (auto* context = dynamic_cast<TGLWin32Context*>(buffer_->RenderingContext()))
        context->ReleaseWithWindow();
    ReleaseContext();
}

void TGLStageViewer::SurfacePaint()
{
    const TPoint origin = ClientOrigin();
    // True at the first paint and after each move of the window. The size message is posted, not
    // sent, so WndProc resizes the buffer after this paint. The low word is the width: 800 by 600
    // packs to 600 * 65536 + 800 = 39322400.
    if (origin.X != lastScreenPos_.X || origin.Y != lastScreenPos_.Y) {
        if (buffer_->RCInstantiated())
            PostMessage(Handle(), WM_SIZE, SIZE_RESTORED,
                        static_cast<intptr_t>((Width() & 0xFFFF) | ((Height() & 0xFFFF) << 16)));
        lastScreenPos_ = origin;
    }
    if (!isOpenGLAvailable_ || Width() <= 0 || Height() <= 0 || !buffer_->RCInstantiated())
        return;
    try {
        buffer_->Render();
        // Destination alpha stays 1, so the composed window and read-backs never see a translucent frame.
        TGLContext* context = buffer_->RenderingContext();
        context->Activate();
        // The clear colour is saved and put back because the buffer's own value must survive; the
        // mask confines the clear to alpha and leaves the picture alone.
        GLfloat clear[4] = {};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        context->Deactivate();
    } catch (const Exception&) {
        // A paint runs inside Qt's event delivery: the failure goes to the application's handler.
        Application()->HandleException(this);
    }
}

void TGLStageViewer::WndProc(TMessage& message)
{
    inherited::WndProc(message);
    if (message.Msg == WM_SIZE && buffer_ != nullptr)
        buffer_->Resize(std::max(1, ClientWidth()), std::max(1, ClientHeight()));
}

TBitmap* TGLStageViewer::CreateSnapShotBitmap()
{
    auto* bitmap = new TBitmap();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(Width(), Height());
    TGLSurfaceWidget* surface = Surface();
    // The caller gets a bitmap even here, with no pixels copied into it.
    if (surface == nullptr || Width() <= 0 || Height() <= 0)
        return bitmap;
    const QImage image = surface->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    // The grabbed image can differ in size from the control, for instance on a scaled display.
    // Only the part common to both is copied, from the top left and without scaling.
    const int width = std::min(Width(), image.width());
    const int height = std::min(Height(), image.height());
    for (int y = 0; y < height; ++y) {
        const auto* source = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        std::uint8_t* row = bitmap->ScanLine(y);
        for (int x = 0; x < width; ++x) {
            // A 24-bit row holds blue, green, red: the pixel at x = 2 fills bytes 6 to 8.
            row[x * 3] = static_cast<std::uint8_t>(qBlue(source[x]));
            row[x * 3 + 1] = static_cast<std::uint8_t>(qGreen(source[x]));
            row[x * 3 + 2] = static_cast<std::uint8_t>(qRed(source[x]));
        }
    }
    return bitmap;
}

void TGLStageViewer::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    // Focus is taken before the press is reported, so handlers already see the viewer focused if
    // it can be.
    if (CanFocus() && !Focused())
        SetFocus();
    inherited::MouseDown(button, shift, x, y);
    vOnViewerMouseDown(this, button, shift, x, y);
}

void TGLStageViewer::MouseMove(TShiftState shift, int32_t x, int32_t y)
{
    inherited::MouseMove(shift, x, y);
    vOnViewerMouseMove(this, shift, x, y);
}

void TGLStageViewer::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    inherited::MouseUp(button, shift, x, y);
    vOnViewerMouseUp(this, button, shift, x, y);
}

void TGLStageViewer::Click()
{
    inherited::Click();
    vOnViewerClick(this);
}

void TGLStageViewer::DblClick()
{
    inherited::DblClick();
    vOnViewerDblClick(this);
}

void TGLStageViewer::MouseEnter()
{
    // Set before the handlers run, so that they read the new state from MouseInControl; MouseLeave
    // keeps the same order.
    mouseInControl_ = true;
    inherited::MouseEnter();
    vOnViewerMouseEnter(this);
}

void TGLStageViewer::MouseLeave()
{
    mouseInControl_ = false;
    inherited::MouseLeave();
    vOnViewerMouseLeave(this);
}

} // namespace vx
