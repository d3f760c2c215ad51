// The application object and its main loop. Application()->Initialize() runs the start hooks that other
// libraries register and starts the registered widget set (WidgetSet.h) between their two rounds; a toolkit's
// widget set puts the main loop's posted calls, timers, synchronize queue and idle event under its dispatcher.
// Run serves the loop until Terminate. Without a toolkit the application serves the main loop itself.
#pragma once

#include "forms/Controls.h"

#include "rtl/ClassesPersistent.h"
#include "rtl/MainLoop.h"

#include <algorithm>
#include <functional>
#include <vector>
#include <memory>
#include <string>

namespace vx {

// When a start hook runs: before or after the widget set started.
enum class TApplicationStartRound { BeforeWidgets, AfterWidgets };

// Registers a routine that Application()->Initialize() calls in the given round, in registration order. A
// library registers its hooks from its start-up routine; the hooks are forgotten when the forms layer stops.
void RegisterApplicationStartHook(TApplicationStartRound round, std::function<void()> hook);
// Registers the routine that updates the actions when the program goes idle (after OnIdle left Done True); the
// action-list unit sets it.
void SetActionIdleHandler(std::function<void()> handler);

enum TCloseAction { caNone, caHide, caFree, caMinimize };
VX_ENUM_TYPE(TCloseAction, "caNone", "caHide", "caFree", "caMinimize")

enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
VX_ENUM_TYPE(TFormStyle, "fsNormal", "fsMDIChild", "fsMDIForm", "fsStayOnTop")
enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
VX_ENUM_TYPE(TBorderIcon, "biSystemMenu", "biMinimize", "biMaximize", "biHelp")
using TBorderIcons = TSet<TBorderIcon>;
VX_SET_TYPE(TBorderIcons, TBorderIcon)
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
VX_ENUM_TYPE(TWindowState, "wsNormal", "wsMinimized", "wsMaximized")
enum TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};
VX_ENUM_TYPE(TPosition, "poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter",
             "poDesktopCenter", "poMainFormCenter", "poOwnerFormCenter")
enum TFormStateItem { fsCreating, fsVisible, fsShowing, fsModal, fsCreatedMDIChild, fsActivated };
VX_ENUM_TYPE(TFormStateItem, "fsCreating", "fsVisible", "fsShowing", "fsModal", "fsCreatedMDIChild", "fsActivated")
using TFormState = TSet<TFormStateItem>;
VX_SET_TYPE(TFormState, TFormStateItem)

VX_EVENT_TYPE(TCloseEvent, void(TObject* Sender, TCloseAction& Action))
VX_EVENT_TYPE(TCloseQueryEvent, void(TObject* Sender, bool& CanClose))

// A top-level window. It starts hidden. Close asks CloseQuery, then OnClose with caHide; the action decides:
// caNone keeps the form, caHide hides it, caMinimize hides it too (no task bar here), caFree releases it. The main
// form's close ends Application's Run instead. WM_CLOSE (the frame's close button) is Close.
//
// A form builds its designed state in code in its constructor, inside BuildDesignedState: the form and every
// component it creates there carry csLoading, then Loaded runs on each in creation order, then OnCreate.
// Given a Parent, the form becomes a child window of it (docking) and a top-level window again without one; its
// widget moves, nothing is re-created.
class TMainMenu;
class IHelpSystem;

class TCustomForm : public TWinControl {
    VX_CLASS(TCustomForm, TWinControl)
public:
    explicit TCustomForm(TComponent* owner);
    ~TCustomForm() override;
    static void Publish(TPublisher& p);

    // A form of class T without its designed state: its BuildDesignedState builds nothing (OnCreate still runs).
    template <class T, class... A> static T* CreateNew(TComponent* owner, A&&... args)
    {
        TCreateNewScope scope;
        return new T(owner, std::forward<A>(args)...);
    }

    void Close();
    // True when the form may close: OnCloseQuery's answer, True without a handler.
    virtual bool CloseQuery();
    // Frees the form from the main loop once the calls queued before have run; the form may still be in use
    // by the caller until then.
    void Release();
    // OnDestroy, once: Release and the application (for the forms it owns) call it before the form goes, while
    // its derived parts and handlers still stand. Code that deletes a form itself calls it first.
    void BeforeDestruction();
    // Shows the form and serves the program's events (timers, paints, input) until ModalResult is set, closing
    // the form then (as Close asks, caNone keeps it open) and returning the result. Esc gives mrCancel when no
    // control takes it. The other forms take no input meanwhile.
    TModalResult ShowModal();
    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult value) { modalResult_ = value; }
    TFormState FormState() const { return formState_; }

    TFormStyle FormStyle() const { return formStyle_; }
    void SetFormStyle(TFormStyle value);
    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle value);
    TBorderIcons BorderIcons() const { return borderIcons_; }
    void SetBorderIcons(TBorderIcons value);
    TWindowState WindowState() const { return windowState_; }
    void SetWindowState(TWindowState value);
    // Where the form goes each time it is shown: centred on the screen (or the main or owner form) for the centre
    // positions; the designed and default positions keep its bounds.
    TPosition Position() const { return position_; }
    void SetPosition(TPosition value) { position_ = value; }
    bool KeyPreview() const { return keyPreview_; }
    void SetKeyPreview(bool value) { keyPreview_ = value; }
    bool KeyPreviewWanted() const override { return keyPreview_; }
    TWinControl* ActiveControl() const { return activeControl_; }
    void SetActiveControl(TWinControl* value);

    TControlCanvas* Canvas() const { return canvas_; }
    // Its controls, then (for itself as root) the components it owns that have no parent, such as timers.
    void GetChildren(const TGetChildProc& proc, TComponent* root) override;
    // The form's menu bar (a TMainMenu of the menus unit), whose short cuts the form runs.
    template <class M = TMainMenu> M* Menu() const { return dynamic_cast<M*>(menu_); }
    TComponent* MenuComponent() const { return menu_; }
    void SetMenu(TComponent* value);
    // With a window, a TMainMenu is shown as a bar across the top of the form; the client area starts below it.
    // The backend reports the bar's height (0: no bar).
    void SetMenuBarHeight(int32_t height);
    // Whether the window's frame shows its caption bar (a border style with one, not hidden by SetWindowLong).
    bool HasCaptionBar() const { return CaptionShown(); }
    TPoint ClientOffset() const override { return {0, menuBarHeight_}; }
    TRect ClientRect() const override { return {0, 0, Width(), std::max(0, Height() - menuBarHeight_)}; }

    TCloseEvent OnClose() const { return onClose_; }
    void SetOnClose(const TCloseEvent& value) { onClose_ = value; }
    TCloseQueryEvent OnCloseQuery() const { return onCloseQuery_; }
    void SetOnCloseQuery(const TCloseQueryEvent& value) { onCloseQuery_ = value; }
    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnPaint;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    // The form's window became the active window, or stopped being it.
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;

    // The form's own properties for its backend's UpdateProperty.
    enum TFormProperty : uint32_t {
        // Style, border style and icons, the caption bar: the window's frame, changed after the current event.
        fpFlags,
        fpWindowState,
        // Menu, or the window that shows it.
        fpMenu,
    };

protected:
    virtual void DoClose(TCloseAction& action);
    virtual void Paint();
    void PaintWindow(HDC dc) override;
    void WndProc(TMessage& message) override;
    void VisibleChanged() override;
    void CreateWnd() override;
    void DestroyWnd() override;
    bool CanStandAlone() const override { return true; }
    bool CaptionShown() const override;
    void SetCaptionShown(bool value) override;
    // Flags that changed while the form lived in another window apply once it is a window of its own again.
    void ParentWindowChanged() override { UpdateWindowFlags(); }
    void Notification(TComponent* component, TOperation operation) override;
    // Runs build in the loading bracket (nothing under CreateNew), then OnCreate.
    void BuildDesignedState(const std::function<void()>& build);

private:
    struct TCreateNewScope {
        TCreateNewScope();
        ~TCreateNewScope();
    };
    // The window's flags from the form's styles, when they changed.
    void UpdateWindowFlags();
    // Hides the modal form as Close does; the result stays unless the close action is caNone.
    void CloseModal();
    // Moves the form where Position says, before it shows.
    void ApplyPosition();
    // Tells the backend that the menu bar's menu changed.
    void UpdateMenuBar();

    TCloseEvent onClose_;
    TCloseQueryEvent onCloseQuery_;
    TModalResult modalResult_ = mrNone;
    TFormState formState_;
    TFormStyle formStyle_ = fsNormal;
    TFormBorderStyle borderStyle_ = bsSizeable;
    TBorderIcons borderIcons_{biSystemMenu, biMinimize, biMaximize};
    TWindowState windowState_ = wsNormal;
    bool keyPreview_ = false;
    bool captionHidden_ = false;
    TPosition position_ = poDesigned;
    TWinControl* activeControl_ = nullptr;
    TComponent* menu_ = nullptr;
    // The height of the bar the window shows for the menu.
    int32_t menuBarHeight_ = 0;
    TControlCanvas* canvas_;
    TLoadingBracket* building_ = nullptr;
    bool destroyAnnounced_ = false;
};

class TForm : public TCustomForm {
    VX_CLASS(TForm, TCustomForm)
public:
    explicit TForm(TComponent* owner) : TCustomForm(owner) {}
};

// A group of controls built in code like a form's, placed on any windowed control.
class TCustomFrame : public TWinControl {
    VX_CLASS(TCustomFrame, TWinControl)
public:
    explicit TCustomFrame(TComponent* owner);
};

class TFrame : public TCustomFrame {
    VX_CLASS(TFrame, TCustomFrame)
public:
    explicit TFrame(TComponent* owner) : TCustomFrame(owner) {}
};

enum TScrollBarKind { sbHorizontal, sbVertical };
VX_ENUM_TYPE(TScrollBarKind, "sbHorizontal", "sbVertical")

class TScrollBox;

// One scroll bar of a scroll box: the extent it scrolls over (Range, in pixels of the box's content) and where the
// content's visible part starts (Position, from 0 to what leaves the box's client size before the end).
class TControlScrollBar : public TPersistent {
    VX_CLASS(TControlScrollBar, TPersistent)
public:
    TControlScrollBar(TScrollBox* box, TScrollBarKind kind) : box_(box), kind_(kind) {}
    static void Publish(TPublisher& p);
    void Assign(TPersistent* source) override;

    TScrollBarKind Kind() const { return kind_; }
    // With AutoScroll the extent is at least what the box's visible controls reach; negative ranges are 0.
    int32_t Range() const { return range_; }
    void SetRange(int32_t value);
    // The extent scrolled over now.
    int32_t ScrolledRange() const;
    int32_t Position() const { return position_; }
    // Kept within 0 and the scrolled range less the box's client size.
    void SetPosition(int32_t value);
    int32_t Increment() const { return increment_; }
    void SetIncrement(int32_t value);
    bool Visible() const { return visible_; }
    void SetVisible(bool value);

private:
    friend class TScrollBox;
    void Changed();

    TScrollBox* box_;
    TScrollBarKind kind_;
    int32_t range_ = 0;
    int32_t position_ = 0;
    int32_t increment_ = 8;
    bool visible_ = true;
};

// A box whose controls scroll inside it, their places counted in its content: its bars show where the content
// reaches beyond the box (AutoScroll adds what the controls reach to the bars' ranges).
class TScrollBox : public TWinControl {
    VX_CLASS(TScrollBox, TWinControl)
public:
    explicit TScrollBox(TComponent* owner);
    ~TScrollBox() override;
    static void Publish(TPublisher& p);

    bool AutoScroll() const { return autoScroll_; }
    void SetAutoScroll(bool value);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle value);
    TControlScrollBar* HorzScrollBar() const { return horz_.get(); }
    void SetHorzScrollBar(TControlScrollBar* value) { horz_->Assign(value); }
    TControlScrollBar* VertScrollBar() const { return vert_.get(); }
    void SetVertScrollBar(TControlScrollBar* value) { vert_->Assign(value); }
    // What the visible controls cover from the content's origin: their right-most and lowest edges.
    TSize ScrollRange() const;

    enum TScrollBoxProperty : uint32_t { spState };
    void UpdateWidget();

protected:
    void Loaded() override;

private:
    bool autoScroll_ = true;
    TBorderStyle borderStyle_ = bsSingle;
    std::unique_ptr<TControlScrollBar> horz_;
    std::unique_ptr<TControlScrollBar> vert_;
};

// A container of non-visual components, built in code like a form.
class TDataModule : public TComponent {
    VX_CLASS(TDataModule, TComponent)
public:
    explicit TDataModule(TComponent* owner);
    ~TDataModule() override;
    static void Publish(TPublisher& p);

    // OnDestroy, once; as TCustomForm::BeforeDestruction.
    void BeforeDestruction();
    // The components it owns that have no parent.
    void GetChildren(const TGetChildProc& proc, TComponent* root) override;

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;

protected:
    // Runs build in the loading bracket, then OnCreate.
    void BuildDesignedState(const std::function<void()>& build);
    void Notification(TComponent* component, TOperation operation) override;

private:
    TLoadingBracket* building_ = nullptr;
    bool destroyAnnounced_ = false;
};

// The screen: the program's forms and data modules in creation order, the cursors, the display's size.
class TScreen : public TComponent {
    VX_CLASS(TScreen, TComponent)
public:
    explicit TScreen(TComponent* owner) : TComponent(owner) {}

    int FormCount() const { return static_cast<int>(forms_.size()); }
    TForm* Forms(int index) const;
    int CustomFormCount() const { return static_cast<int>(forms_.size()); }
    TCustomForm* CustomForms(int index) const;
    int DataModuleCount() const { return static_cast<int>(dataModules_.size()); }
    TDataModule* DataModules(int index) const;
    // The form holding the focused control, or nullptr.
    TCustomForm* ActiveCustomForm() const;
    TForm* ActiveForm() const;
    TWinControl* ActiveControl() const { return TWinControl::FocusedControl(); }

    // The cursor over every control (crDefault: each control's own); crHourGlass shows the wait cursor.
    TCursor Cursor() const { return ScreenCursor(); }
    void SetCursor(TCursor value) { SetScreenCursor(value); }
    HCURSOR Cursors(TCursor index) const { return CursorHandle(index); }
    void SetCursors(TCursor index, HCURSOR value) { SetCursorHandle(index, value); }

    int32_t Width() const;
    int32_t Height() const;
    int32_t PixelsPerInch() const { return 96; }

private:
    friend class TCustomForm;
    friend class TDataModule;
    std::vector<TCustomForm*> forms_;
    std::vector<TDataModule*> dataModules_;
};

// The screen object; made by the forms layer's start-up, nullptr outside it.
TScreen* Screen();
// The form that holds the control (the nearest one), or nullptr.
TCustomForm* GetParentForm(TControl* control);

class TApplication : public TComponent {
    VX_CLASS(TApplication, TComponent)
public:
    explicit TApplication(TComponent* owner);
    ~TApplication() override;

    // The first call runs the BeforeWidgets hooks, starts the registered widget set (a toolkit's makes its
    // loop the current one) and runs the AfterWidgets hooks. Later calls do nothing.
    void Initialize();
    bool Initialized() const { return initialized_; }

    // Serves the toolkit's events and the main loop until Terminate. Returns at once when already terminated.
    void Run();
    void Terminate();
    bool Terminated() const;
    // Handles what is pending (the toolkit's events and the loop's pass) without waiting.
    void ProcessMessages();
    // Waits for an event or the next timer, then handles what came.
    void HandleMessage();

    // Reports the exception being handled (call it in a catch block): EAbort is ignored, OnException gets the
    // rest when set, otherwise ShowException.
    void HandleException(TObject* sender);
    void HandleException(TObject* sender, std::exception_ptr error);
    void ShowException(const Exception& e);

    // The title of the application's captions; never the toolkit's display name, which it would append to every
    // caption.
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& value) { title_ = value; }
    // The running executable's full path.
    std::string ExeName() const;

    // The help file that the application's help requests name.
    const std::string& HelpFile() const { return helpFile_; }
    void SetHelpFile(const std::string& value) { helpFile_ = value; }
    // Help requests through the help system with HelpFile: a context number, a keyword, a topic. True when a
    // viewer took the request.
    bool HelpContext(int32_t context);
    bool HelpKeyword(const std::string& keyword);
    bool HelpJump(const std::string& jumpID);
    // The help manager's side for programs; nil outside the forms layer's life.
    IHelpSystem* HelpSystem() const;

    // Brings the main form to the front: restored when minimised, shown, raised and activated (the window system
    // decides about the focus). OnBringToFront hears each call first.
    void BringToFront();
    TNotifyEvent OnBringToFront;

    // Makes a form owned by the application; the first one made this way is the main form.
    template <class T> T* CreateForm()
    {
        auto* made = new T(this);
        if constexpr (std::is_base_of_v<TCustomForm, T>)
            if (mainForm_ == nullptr)
                mainForm_ = made;
        return made;
    }
    TCustomForm* MainForm() const { return mainForm_; }
    // Whether Run shows the main form first; True by default.
    bool ShowMainForm() const { return showMainForm_; }
    void SetShowMainForm(bool value) { showMainForm_ = value; }

    // How many ShowModal loops run now.
    int ModalLevel() const { return modalLevel_; }

    // The loop that Initialize made through the widget set; nullptr before, and without a toolkit.
    TMainLoop* Loop() const { return loop_.get(); }

    // The long hint (GetLongHint) of the control under the mouse, for a status bar; OnHint hears each change.
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& value);
    TNotifyEvent OnHint;

    TIdleEvent OnIdle;
    TExceptionEvent OnException;

private:
    void LoopIdle(TObject* sender, bool& done);
    void LoopException(TObject* sender, Exception* e);
    void Notification(TComponent* component, TOperation operation) override;

    std::unique_ptr<TMainLoop> loop_;
    // The loop current before Initialize, which the toolkit's loop serves too (the one this object serves without
    // a toolkit); its errors reach this object while it lives.
    TMainLoop* earlier_ = nullptr;
    bool initialized_ = false;
    // Whether Initialize started the widget set, which this object then stops.
    bool startedWidgetSet_ = false;
    std::string title_;
    std::string helpFile_;
    std::string hint_;
    bool terminated_ = false;
    TCustomForm* mainForm_ = nullptr;
    bool showMainForm_ = true;
    int modalLevel_ = 0;
    friend class TCustomForm;
};

// The application object; made by the forms layer's start-up, nullptr outside it.
TApplication* Application();

} // namespace vx
