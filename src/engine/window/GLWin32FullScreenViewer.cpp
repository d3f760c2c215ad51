/*
 * Shows a viewer's scene in a form that covers the screen. Activation builds the form, puts a GL
 * surface in it, waits for Qt to make the surface's context and then creates the buffer's
 * rendering context on it; the order matters, as each step needs the one before. A paint of the
 * surface travels through the form's OnPaint to FormPaint and on to the buffer. Shutdown takes
 * everything down and also cleans up after a start that failed halfway. The form pointer doubles
 * as the sign that there is a form to act on, so handlers test it first.
 */
#include "engine/window/GLWin32FullScreenViewer.h"

#include "engine/window/EngineWindowUnitSections.h"
#include "engine/window/GLScreen.h"
#include "engine/window/GLSurfaceWidget.h"
#include "forms/qt/ControlWidgets.h"
#include "forms/Messages.h"
#include "forms/WinApi.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QWidget>

namespace vx {

namespace {

// Indexed by TGLScreenDepth, so the order must follow that enum: sd24bits is 2 and gives 24.
constexpr int cDepthBits[] = {8, 16, 24, 32};

// Qt makes the surface's context once the shown form reaches the screen.
bool WaitForSurfaceContext(TGLSurfaceWidget* surface)
{
    // The context comes out of event handling, so the loop has to keep processing events instead
    // of sleeping. It gives up after 5000 ms, and the caller turns false into an exception.
    QElapsedTimer timer;
    timer.start();
    while (surface->context() == nullptr && timer.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return surface->context() != nullptr;
}

} // namespace

void GLWin32FullScreenViewerInitialization()
{
    RegisterClass(TGLFullScreenViewer::StaticClass());
}

void GLWin32FullScreenViewerFinalization()
{
    UnRegisterClass(TGLFullScreenViewer::StaticClass());
}

TGLFullScreenViewer::TGLFullScreenViewer(TComponent* AOwner) : TGLNonVisualViewer(AOwner)
{
    SetWidth(800);
    SetHeight(600);
    // PrepareFrame hangs on the buffer's before-render event and passes the vertical-sync mode on.
    Buffer()->ViewerBeforeRender = MakeMethod<&TGLFullScreenViewer::PrepareFrame>(this);
}

TGLFullScreenViewer::~TGLFullScreenViewer()
{
    // An exception leaving a destructor would end the program, so it is swallowed here.
    try {
        SetActive(false);
    } catch (...) {
    }
}

void TGLFullScreenViewer::Publish(TPublisher& p)
{
    using V = TGLFullScreenViewer;
    // Always stored: a viewer starts at 800 × 600, so no size can go without saying.
    p.Property("Width", &V::Width, &V::SetWidth).NoDefault();
    p.Property("Height", &V::Height, &V::SetHeight).NoDefault();
    p.Property("ScreenDepth", &V::ScreenDepth, &V::SetScreenDepth).Default(sd32bits);
    p.Property("StayOnTop", &V::StayOnTop, &V::SetStayOnTop).Default(0);
    p.Property("VSync", &V::VSync, &V::SetVSync).Default(vsmSync);
    p.Property("RefreshRate", &V::RefreshRate, &V::SetRefreshRate);
    p.Property("Cursor", &V::Cursor, &V::SetCursor).Default(0);
    p.Property("PopupMenu", &V::PopupMenu, &V::SetPopupMenu);
    p.Property("OnClose", &V::OnClose);
    p.Property("OnKeyUp", &V::OnKeyUp);
    p.Property("OnKeyDown", &V::OnKeyDown);
    p.Property("OnKeyPress", &V::OnKeyPress);
    p.Property("OnCloseQuery", &V::OnCloseQuery);
    p.Property("OnClick", &V::OnClick);
    p.Property("OnDblClick", &V::OnDblClick);
    p.Property("OnMouseDown", &V::OnMouseDown);
    p.Property("OnMouseUp", &V::OnMouseUp);
    p.Property("OnMouseMove", &V::OnMouseMove);
    p.Property("OnMouseWheel", &V::OnMouseWheel);
}

void TGLFullScreenViewer::ReadState(TReader* reader)
{
    // Set before the inherited read so that sizes in the stream overwrite them: a stream naming
    // only a width of 1024 gives 1024 × 256.
    SetWidth(256);
    SetHeight(256);
    inherited::ReadState(reader);
}

void TGLFullScreenViewer::SetActive(bool value)
{
    // Asking for the present state does nothing, so a second activation never reaches Startup's
    // assertion.
    if (value == active_)
        return;
    if (value)
        Startup();
    else
        Shutdown();
}

void TGLFullScreenViewer::PrepareFrame(TObject*)
{
    SetupVSync(vSync_);
}

void TGLFullScreenViewer::BufferChanged(TObject*)
{
    // Changes made while a frame is being rendered ask for no new one; otherwise a scene that
    // alters itself during rendering would keep requesting frames.
    if (form_ != nullptr && !Buffer()->Rendering() && surface_ != nullptr)
        surface_->RequestFrame();
}

void TGLFullScreenViewer::BufferStructureChanged(TObject*)
{
    // An inactive viewer just keeps its new settings for the next start. An active one is rebuilt,
    // so a pointer taken from Form() before the change is out of date afterwards.
    if (!active_)
        return;
    Shutdown();
    Startup();
}

void TGLFullScreenViewer::Render(TGLBaseSceneObject* baseObject)
{
    InitOpenGL();
    // While the viewer is active, Startup has made the context already; this serves a call that
    // finds none.
    if (!Buffer()->RCInstantiated())
        Buffer()->CreateRC(0, false, 1);
    Buffer()->Render(baseObject);
}

void TGLFullScreenViewer::SetScreenDepth(TGLScreenDepth value)
{
    if (value == screenDepth_)
        return;
    // Stored before the restart, because Startup reads it to look up the video mode.
    screenDepth_ = value;
    BufferStructureChanged(this);
}

void TGLFullScreenViewer::SetStayOnTop(bool value)
{
    if (value == stayOnTop_)
        return;
    stayOnTop_ = value;
    BufferStructureChanged(this);
}

void TGLFullScreenViewer::SetCursor(TCursor value)
{
    if (value == cursor_)
        return;
    cursor_ = value;
    if (form_ != nullptr)
        form_->SetCursor(value);
}

void TGLFullScreenViewer::SetPopupMenu(TComponent* value)
{
    if (value == popupMenu_)
        return;
    // The old menu is let go before the new one is watched, so only the current menu reports its
    // end to this viewer.
    if (popupMenu_ != nullptr)
        popupMenu_->RemoveFreeNotification(this);
    popupMenu_ = value;
    if (popupMenu_ != nullptr)
        popupMenu_->FreeNotification(this);
    if (form_ != nullptr)
        form_->SetPopupMenuComponent(value);
}

void TGLFullScreenViewer::Notification(TComponent* AComponent, TOperation Operation)
{
    // Goes through the setter so that a live form drops the menu as well.
    if (Operation == opRemove && AComponent == popupMenu_)
        SetPopupMenu(nullptr);
    inherited::Notification(AComponent, Operation);
}

void TGLFullScreenViewer::Startup()
{
    Assert(form_ == nullptr, "GLWin32FullScreenViewer: a form exists already");
    const int depth = cDepthBits[screenDepth_];
    // Index 0 means that no mode fits the size and depth. This is checked before the try block,
    // while there is nothing to undo.
    const TResolution index = GetIndexFromResolution(Width(), Height(), depth);
    if (index == 0)
        throw Exception("Unsupported video mode");
    try {
        form_ = TCustomForm::CreateNew<TForm>(nullptr);
        form_->SetFormStyle(stayOnTop_ ? fsStayOnTop : fsNormal);
        form_->SetBorderStyle(bsSizeable);
        form_->SetWindowStyle(form_->WindowStyle() & ~WS_CAPTION);
        form_->SetCursor(cursor_);
        form_->SetPopupMenuComponent(popupMenu_);
        form_->SetClientWidth(Width());
        form_->SetClientHeight(Height());
        form_->SetWindowState(wsMaximized);
        BindFormEvents();
        // Kept before the replacement goes in: FormWndProc passes messages on to it, and Shutdown
        // puts it back.
        savedWndProc_ = form_->WindowProc;
        form_->WindowProc = MakeMethod<&TGLFullScreenViewer::FormWndProc>(this);
        // Entry 0 of the table stands for the mode to compare with. If size and depth both match
        // it, no switch is made and Shutdown has no mode to restore.
        if (vVideoModes[0].Width == Width() && vVideoModes[0].Height == Height() &&
            vVideoModes[0].ColorDepth == depth) {
            switchedResolution_ = false;
        } else {
            SetFullscreenMode(index, refreshRate_);
            switchedResolution_ = true;
        }
        // The form's widget is asked for next, so its handle has to exist by now.
        form_->HandleNeeded();
        QWidget* window = QtWidgetOf(form_);
        if (window == nullptr)
            throw EGLContext("Output device not supported");
        surface_ = new TGLSurfaceWidget(window);
        RouteWidgetEvents(surface_, form_, false);
        // Surface paints are passed to the form only once the buffer has its context.
        surface_->OnPaint = [this] {
            if (form_ != nullptr && Buffer()->RCInstantiated())
                form_->OnPaint(form_);
        };
        form_->Show();
        // No screen mode changes here: the form takes the screen as it is.
        if (QScreen* screen = window->screen())
            window->setGeometry(screen->geometry());
        window->showFullScreen();
        surface_->setGeometry(0, 0, form_->ClientWidth(), form_->ClientHeight());
        surface_->show();
        if (!WaitForSurfaceContext(surface_))
            throw EGLContext("Output device not supported");
        // At least 1 in each direction: a client area of 1280 × 0 gives the buffer 1280 × 1.
        Buffer()->Resize(std::max(1, form_->ClientWidth()), std::max(1, form_->ClientHeight()));
        Buffer()->CreateRC(surface_->GetDC(), false, 1);
    } catch (...) {
        // Nothing of a failed start stays on the screen; the viewer can be activated again.
        Shutdown();
        throw;
    }
    // Set last, so a structure change during the start does not set off a restart. Earlier paints
    // were skipped for want of a context, hence the explicit request for the first frame.
    active_ = true;
    surface_->RequestFrame();
}

void TGLFullScreenViewer::Shutdown()
{
    try {
        // The rendering context goes first, while the surface it draws on is still there.
        Buffer()->DestroyRC();
    } catch (...) {
        // The form and the mode go regardless.
    }
    TForm* form = form_;
    // Cleared before the form is touched: hiding it can set off handlers, and those that test
    // form_ then do nothing.
    form_ = nullptr;
    if (form != nullptr) {
        form->WindowProc = savedWndProc_;
        // The form is freed later: nothing it still delivers may reach this viewer.
        form->OnPaint = {};
        form->OnActivate = {};
        form->OnDeactivate = {};
        form->SetOnCloseQuery({});
        form->Hide();
        if (surface_ != nullptr) {
            surface_->OnPaint = {};
            UnrouteWidgetEvents(surface_);
        }
        surface_ = nullptr;
        // Freed once its pending messages are handled: Shutdown may run inside one of the form's own handlers.
        form->Release();
    }
    // Only a mode this viewer switched is restored, so running Shutdown again leaves the screen
    // alone.
    if (switchedResolution_)
        RestoreDefaultMode();
    switchedResolution_ = false;
    active_ = false;
}

void TGLFullScreenViewer::BindFormEvents()
{
    if (form_ == nullptr)
        return;
    form_->OnMouseDown = OnMouseDown;
    form_->OnMouseUp = OnMouseUp;
    form_->OnMouseMove = OnMouseMove;
    form_->OnMouseWheel = OnMouseWheel;
    form_->OnClick = OnClick;
    form_->OnDblClick = OnDblClick;
    form_->SetOnClose(OnClose);
    form_->OnKeyUp = OnKeyUp;
    form_->OnKeyDown = OnKeyDown;
    form_->OnKeyPress = OnKeyPress;
    // The mouse, key and close events above go straight to the viewer's own handlers. These four
    // pass through the viewer first, as it has work to do in each.
    form_->OnPaint = MakeMethod<&TGLFullScreenViewer::FormPaint>(this);
    form_->SetOnCloseQuery(MakeMethod<&TGLFullScreenViewer::FormCloseQuery>(this));
    form_->OnActivate = MakeMethod<&TGLFullScreenViewer::FormActivate>(this);
    form_->OnDeactivate = MakeMethod<&TGLFullScreenViewer::FormDeactivate>(this);
}

void TGLFullScreenViewer::FormPaint(TObject*)
{
    // A paint before the surface's context exists (while the start waits for it) has nothing to draw with.
    if (form_ != nullptr && Buffer()->RCInstantiated())
        Render(nullptr);
}

void TGLFullScreenViewer::FormCloseQuery(TObject* Sender, bool& CanClose)
{
    // The user's handler decides first and can refuse by clearing CanClose. Otherwise the viewer
    // shuts down here, inside the form's own event.
    OnCloseQuery(Sender, CanClose);
    if (CanClose)
        Shutdown();
}

void TGLFullScreenViewer::FormActivate(TObject*)
{
    // The form is on top only while it is active; FormDeactivate takes that back so other windows
    // can come in front.
    if (form_ != nullptr && stayOnTop_)
        form_->SetFormStyle(fsStayOnTop);
}

void TGLFullScreenViewer::FormDeactivate(TObject*)
{
    if (form_ != nullptr && stayOnTop_)
        form_->SetFormStyle(fsNormal);
}

void TGLFullScreenViewer::FormWndProc(TMessage& message)
{
    if (message.Msg == WM_ERASEBKGND) {
        // A nonzero result tells the system the background is done, so nothing is painted over the
        // scene between frames.
        message.Result = 1;
        return;
    }
    // The call below can run handlers that shut the viewer down or restart it. Comparing with this
    // copy keeps the resize from acting on a different form than the one the message was for.
    TForm* form = form_;
    savedWndProc_(message);
    // The scene fills the client area whatever size the window manager gives the form.
    if (message.Msg == WM_SIZE && form_ != nullptr && form_ == form && surface_ != nullptr) {
        surface_->setGeometry(0, 0, form_->ClientWidth(), form_->ClientHeight());
        Buffer()->Resize(std::max(1, form_->ClientWidth()), std::max(1, form_->ClientHeight()));
    }
}

} // namespace vx
