// The full-screen viewer: a viewer without a window of its own that, while active, shows its scene in a form
// covering the screen. The form's client is a GL surface whose paints render the buffer and whose input reaches
// the form's events, which are the viewer's own (with the form as Sender).
#pragma once

#include "engine/scene/GLStage.h"
#include "engine/window/GLWin32Context.h"
#include "forms/Forms.h"

namespace vx {

enum TGLScreenDepth : std::uint8_t { sd8bits, sd16bits, sd24bits, sd32bits };
VX_ENUM_TYPE(TGLScreenDepth, "sd8bits", "sd16bits", "sd24bits", "sd32bits")

class TGLFullScreenViewer : public TGLNonVisualViewer {
    VX_CLASS(TGLFullScreenViewer, TGLNonVisualViewer)
public:
    explicit TGLFullScreenViewer(TComponent* AOwner);
    ~TGLFullScreenViewer() override;
    static void Publish(TPublisher& p);

    void BufferChanged(TObject* Sender) override;
    void BufferStructureChanged(TObject* Sender) override;
    void Render(TGLBaseSceneObject* baseObject = nullptr) override;
    void PrepareFrame(TObject* Sender);

    bool Active() const { return active_; }
    void SetActive(bool value);
    TForm* Form() const { return form_; }
    bool SwitchedResolution() const { return switchedResolution_; }

    TGLScreenDepth ScreenDepth() const { return screenDepth_; }
    void SetScreenDepth(TGLScreenDepth value);
    bool StayOnTop() const { return stayOnTop_; }
    void SetStayOnTop(bool value);
    TVSyncMode VSync() const { return vSync_; }
    void SetVSync(TVSyncMode value) { vSync_ = value; }
    int RefreshRate() const { return refreshRate_; }
    void SetRefreshRate(int value) { refreshRate_ = value; }
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor value);
    // The form's popup menu (not owned); a menu being freed leaves none.
    TComponent* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(TComponent* value);
    void Notification(TComponent* AComponent, TOperation Operation) override;

    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TMouseWheelEvent OnMouseWheel;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;
    // After changing an event above while active: the form takes the new value.
    void BindFormEvents();

protected:
    // A stream that names no size means the base's 256 × 256.
    void ReadState(TReader* reader) override;

private:
    void Startup();
    void Shutdown();
    void FormPaint(TObject* Sender);
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    void FormActivate(TObject* Sender);
    void FormDeactivate(TObject* Sender);
    void FormWndProc(TMessage& message);

    TForm* form_ = nullptr;
    TGLSurfaceWidget* surface_ = nullptr;
    TWndMethod savedWndProc_;
    TGLScreenDepth screenDepth_ = sd32bits;
    bool active_ = false;
    bool switchedResolution_ = false;
    bool stayOnTop_ = false;
    TVSyncMode vSync_ = vsmSync;
    int refreshRate_ = 0;
    TCursor cursor_ = 0;
    TComponent* popupMenu_ = nullptr;
};

} // namespace vx
