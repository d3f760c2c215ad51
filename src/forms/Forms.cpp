/*
 * Runs the program's life around two globals, the screen and the application, both made by
 * FormsInitialization. Forms and data modules enter themselves in the screen's lists while it
 * exists and leave them when destroyed. Initialize starts the toolkit and chooses the message
 * loop, Run pumps that loop until Terminate, and ShowModal pumps the same loop from inside a
 * handler. Closing a form asks CloseQuery, then OnClose, and ends in hiding, a posted deletion or
 * the end of the program. Finalization deletes the application before the screen, because the
 * forms it owns still use the screen's list.
 */
#include "forms/Forms.h"

#include "forms/FormsUnitSections.h"
#include "forms/HelpIntfs.h"
#include "forms/WinApi.h"

#include "rtl/SysUtilsFiles.h"

#include "forms/Keyboard.h"
#include "forms/WidgetSet.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace vx {

// ---- Start hooks -----------------------------------------------------------------------------------------------

namespace {

struct TStartHooks {
    // Indexed by the value of TApplicationStartRound: one list that runs before the toolkit
    // starts, one that runs after.
    std::vector<std::function<void()>> Rounds[2];
};

TStartHooks& StartHooks()
{
    // Made on first use, so a hook can be registered during the static initialisation of another
    // source file, whatever the order.
    static TStartHooks hooks;
    return hooks;
}

TApplication* application = nullptr;

} // namespace

namespace {

std::function<void()>& ActionIdleHandler()
{
    static std::function<void()> handler;
    return handler;
}

} // namespace

void SetActionIdleHandler(std::function<void()> handler)
{
    // There is one handler at a time: a new one replaces the old, and an empty one turns it off,
    // since LoopIdle tests it before the call.
    ActionIdleHandler() = std::move(handler);
}

void RegisterApplicationStartHook(TApplicationStartRound round, std::function<void()> hook)
{
    // Hooks of a round run in the order they were registered. One added after Initialize has
    // finished its round is not called.
    StartHooks().Rounds[static_cast<int>(round)].push_back(std::move(hook));
}

// ---- TApplication ----------------------------------------------------------------------------------------------

TApplication* Application()
{
    return application;
}

TApplication::TApplication(TComponent* owner) : TComponent(owner)
{
    // Help viewers open over the main form.
    SetHelpWindowSource([]() -> HWND {
        // The main form counts once it has a window; until then the viewer gets 0 as its window.
        TCustomForm* form = Application() != nullptr ? Application()->MainForm() : nullptr;
        return form != nullptr && form->HandleAllocated() ? form->Handle() : 0;
    });
}

TApplication::~TApplication()
{
    // The forms and data modules hear of it while all of them still stand; then they and their windows go, then
    // the loop's toolkit half, then the toolkit.
    for (int i = 0; i < ComponentCount(); ++i) {
        if (auto* form = dynamic_cast<TCustomForm*>(Components(i)))
            form->BeforeDestruction();
        else if (auto* module = dynamic_cast<TDataModule*>(Components(i)))
            module->BeforeDestruction();
    }
    // Done here and not left to the base destructor: the forms' destructors ask this object for
    // its loop, and Notification clears mainForm_, so its members must still be alive.
    DestroyComponents();
    // Takes back the handler that Initialize installed. If the program has put its own there
    // since, the comparison fails and that one stays.
    if (earlier_ != nullptr && earlier_->OnException == TExceptionEvent(MakeMethod<&TApplication::LoopException>(this)))
        earlier_->OnException = {};
    // LoopIdle went to the earlier loop only when there was no toolkit loop, so this test has to
    // come before loop_ is reset.
    if (earlier_ != nullptr && !loop_ && earlier_->OnIdle == TIdleEvent(MakeMethod<&TApplication::LoopIdle>(this)))
        earlier_->OnIdle = {};
    loop_.reset();
    // A toolkit that was already running when Initialize came is left running.
    if (startedWidgetSet_)
        StopWidgetSet();
}

void TApplication::Initialize()
{
    // Run calls this too, so a program may call it earlier to have the toolkit ready before it
    // makes its forms.
    if (initialized_)
        return;
    for (const auto& hook : StartHooks().Rounds[static_cast<int>(TApplicationStartRound::BeforeWidgets)])
        hook();
    if (!WidgetSetStarted()) {
        StartWidgetSet();
        // Read back after the start, not assumed: if no toolkit came up, the destructor has none
        // to stop.
        startedWidgetSet_ = WidgetSetStarted();
    }
    initialized_ = true;
    // Calls and timers queued before now stay on the loop that was current; the toolkit's loop serves them as
    // well. Without one the application serves that loop itself.
    TMainLoop* earlier = &MainLoop();
    loop_ = WidgetSet().NewLoop(earlier);
    earlier_ = earlier;
    // A handler the program had already set on the earlier loop is kept.
    if (!earlier->OnException.Assigned())
        earlier->OnException = MakeMethod<&TApplication::LoopException>(this);
    if (loop_) {
        loop_->OnIdle = MakeMethod<&TApplication::LoopIdle>(this);
        loop_->OnException = MakeMethod<&TApplication::LoopException>(this);
        // A Terminate before this point could only set terminated_. From here on Terminated asks
        // the loop, so the request is passed on; otherwise Run would start pumping.
        if (terminated_)
            loop_->Terminate();
    } else if (!earlier->OnIdle.Assigned()) {
        earlier->OnIdle = MakeMethod<&TApplication::LoopIdle>(this);
    }
    // By now the loop and its handlers are in place, so these hooks can use the toolkit and post
    // to the loop.
    for (const auto& hook : StartHooks().Rounds[static_cast<int>(TApplicationStartRound::AfterWidgets)])
        hook();
}

void TApplication::Run()
{
    Initialize();
    if (mainForm_ != nullptr && showMainForm_)
        mainForm_->Show();
    // The test comes before the first message: if a start hook or the main form's OnShow
    // terminates the application, no message is handled.
    while (!Terminated())
        HandleMessage();
}

void TApplication::Terminate()
{
    terminated_ = true;
    if (loop_)
        loop_->Terminate();
}

bool TApplication::Terminated() const
{
    // Once there is a toolkit loop its own state decides, so ending that loop directly ends Run as
    // well.
    return loop_ ? loop_->Terminated() : terminated_;
}

void TApplication::ProcessMessages()
{
    WidgetSet().ProcessMessages(loop_ ? *loop_ : MainLoop());
}

void TApplication::HandleMessage()
{
    WidgetSet().HandleMessage(loop_ ? *loop_ : MainLoop());
}

void TApplication::HandleException(TObject* sender)
{
    // Call it from inside a catch block; elsewhere current_exception is null and there is no error
    // to report.
    HandleException(sender, std::current_exception());
}

void TApplication::HandleException(TObject* sender, std::exception_ptr error)
{
    // Before Initialize the current loop reports it, without this object's OnException.
    if (loop_)
        loop_->HandleException(sender, error);
    else
        MainLoop().HandleException(sender, error);
}

void TApplication::ShowException(const Exception& e)
{
    (loop_ ? *loop_ : MainLoop()).ShowException(e);
}

void TApplication::SetHint(const std::string& value)
{
    // OnHint runs for a change of text, not for each repeated report of the same hint.
    if (value == hint_)
        return;
    hint_ = value;
    OnHint(this);
}

std::string TApplication::ExeName() const
{
    return ParamStr(0);
}

bool TApplication::HelpContext(int32_t context)
{
    IHelpSystem* system = HelpSystem();
    // Without a help system the answer is False, as in the two methods below.
    return system != nullptr && system->ShowContextHelp(context, helpFile_);
}

bool TApplication::HelpKeyword(const std::string& keyword)
{
    IHelpSystem* system = HelpSystem();
    return system != nullptr && system->ShowHelp(keyword, helpFile_);
}

bool TApplication::HelpJump(const std::string& jumpID)
{
    IHelpSystem* system = HelpSystem();
    return system != nullptr && system->ShowTopicHelp(jumpID, helpFile_);
}

IHelpSystem* TApplication::HelpSystem() const
{
    return GetHelpSystem();
}

void TApplication::BringToFront()
{
    // The event runs first, and also when there is no main form.
    OnBringToFront(this);
    if (mainForm_ == nullptr)
        return;
    // A minimised form goes back to normal; a maximised one keeps its state.
    if (mainForm_->WindowState() == wsMinimized)
        mainForm_->SetWindowState(wsNormal);
    mainForm_->Show();
    ShowWindow(mainForm_->Handle(), SW_SHOW);
}

void TApplication::LoopIdle(TObject*, bool& done)
{
    OnIdle(this, done);
    // The action handler has its turn after OnIdle, and only if done is still true: while OnIdle
    // sets done to false to ask for more idle calls, the actions wait.
    if (done && ActionIdleHandler())
        ActionIdleHandler()();
}

void TApplication::LoopException(TObject* sender, Exception* e)
{
    // An error reported by a loop itself has no component behind it, so handlers see the
    // application as the sender. A null sender is changed the same way while there is no toolkit
    // loop.
    if (sender == loop_.get() || sender == earlier_)
        sender = this;
    // An assigned OnException replaces the message box of ShowException, so that handler has to
    // tell the user itself.
    if (OnException)
        OnException(sender, e);
    else
        ShowException(*e);
}

void TApplication::Notification(TComponent* component, TOperation operation)
{
    inherited::Notification(component, operation);
    // Run, BringToFront and the help window source all follow mainForm_, so it must not outlive
    // the form.
    if (operation == opRemove && component == mainForm_)
        mainForm_ = nullptr;
}

// ---- TCustomForm -----------------------------------------------------------------------------------------------

namespace {

TScreen* screen = nullptr;
// Number of open TCreateNewScope objects. A count and not a flag, so that the end of an inner
// scope leaves the outer one in force.
int createNewDepth = 0;

} // namespace

TCustomForm::TCreateNewScope::TCreateNewScope()
{
    ++createNewDepth;
}

TCustomForm::TCreateNewScope::~TCreateNewScope()
{
    --createNewDepth;
}

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner), canvas_(new TControlCanvas(this))
{
    // A form starts hidden, so that ApplyPosition and OnShow wait until it is shown.
    SetVisible(false);
    SetColor(clBtnFace);
    SetTabStop(false);
    // There is a screen only between FormsInitialization and FormsFinalization; a form made
    // outside that time is in no list.
    if (screen != nullptr)
        screen->forms_.push_back(this);
}

TCustomForm::~TCustomForm()
{
    if (screen != nullptr) {
        auto& forms = screen->forms_;
        forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
    }
    // Release posts a call that holds this pointer. When the form is deleted in another way first,
    // that call has to go, or it would delete the form again. Both loops are searched, as the
    // application's loop may not be the current one.
    MainLoop().RemovePosted(this);
    if (application != nullptr && application->Loop() != nullptr)
        application->Loop()->RemovePosted(this);
    // The window goes while the form is still a form (its WM_DESTROY is the form's).
    if (HandleAllocated())
        DestroyWnd();
    // Goes after the window, because PaintWindow draws through it.
    delete canvas_;
}

void TCustomForm::Publish(TPublisher& p)
{
    // Made on a button face: stored only when another colour is chosen.
    p.Property("Color", &TControl::Color, &TControl::SetColor).Type("TColor").Default(clBtnFace);
    // The default of a set is given as its bit mask.
    p.Property("BorderIcons", &TCustomForm::BorderIcons, &TCustomForm::SetBorderIcons)
        .Default(TBorderIcons{biSystemMenu, biMinimize, biMaximize}.Bits());
    p.Property("BorderStyle", &TCustomForm::BorderStyle, &TCustomForm::SetBorderStyle).Default(bsSizeable);
    p.Property("FormStyle", &TCustomForm::FormStyle, &TCustomForm::SetFormStyle).Default(fsNormal);
    p.Property("KeyPreview", &TCustomForm::KeyPreview, &TCustomForm::SetKeyPreview).Default(0);
    p.Property("Menu", &TCustomForm::MenuComponent, &TCustomForm::SetMenu);
    p.Property("Position", &TCustomForm::Position, &TCustomForm::SetPosition).Default(poDesigned);
    p.Property("WindowState", &TCustomForm::WindowState, &TCustomForm::SetWindowState).Default(wsNormal);
    p.Property("OnActivate", &TCustomForm::OnActivate);
    p.Property("OnClose", &TCustomForm::OnClose, &TCustomForm::SetOnClose);
    p.Property("OnCloseQuery", &TCustomForm::OnCloseQuery, &TCustomForm::SetOnCloseQuery);
    p.Property("OnCreate", &TCustomForm::OnCreate);
    p.Property("OnDeactivate", &TCustomForm::OnDeactivate);
    p.Property("OnDestroy", &TCustomForm::OnDestroy);
    p.Property("OnHide", &TCustomForm::OnHide);
    p.Property("OnPaint", &TCustomForm::OnPaint);
    p.Property("OnShow", &TCustomForm::OnShow);
}

// Runs build, which makes the designed components, inside a loading bracket, then finishes the
// bracket and runs OnCreate, so OnCreate sees the components complete. Inside a TCreateNewScope
// build is skipped, but OnCreate still runs. If build throws, OnCreate does not.
void TCustomForm::BuildDesignedState(const std::function<void()>& build)
{
    if (createNewDepth == 0) {
        TLoadingBracket bracket(this);
        building_ = &bracket;
        try {
            build();
        } catch (...) {
            // The bracket is a local object: building_ must be cleared before it goes, or the next
            // Notification would write to a dead bracket.
            building_ = nullptr;
            throw;
        }
        // Cleared before Finish, so components made while the bracket finishes are not added to
        // it.
        building_ = nullptr;
        bracket.Finish();
    }
    OnCreate(this);
}

void TCustomForm::Notification(TComponent* component, TOperation operation)
{
    inherited::Notification(component, operation);
    // While build runs, each component this form owns enters the bracket as it is made. One
    // destroyed again during the build is taken out, so Finish does not touch a deleted object.
    if (building_ != nullptr && component->Owner() == this) {
        if (operation == opInsert)
            building_->Add(component);
        else
            building_->Remove(component);
    }
    if (operation == opRemove && component == activeControl_)
        activeControl_ = nullptr;
    // The menu may belong to another owner; the notice asked for in SetMenu brings its removal
    // here.
    if (operation == opRemove && component == menu_) {
        menu_ = nullptr;
        UpdateMenuBar();
    }
}

void TCustomForm::SetMenu(TComponent* value)
{
    if (value == menu_)
        return;
    if (menu_ != nullptr)
        menu_->RemoveFreeNotification(this);
    menu_ = value;
    if (menu_ != nullptr)
        menu_->FreeNotification(this);
    UpdateMenuBar();
}

void TCustomForm::CreateWnd()
{
    inherited::CreateWnd();
    // DestroyWnd set the bar's height to 0, so a window made again has to get its menu bar anew.
    UpdateMenuBar();
}

void TCustomForm::DestroyWnd()
{
    // The bar goes with the window. The client area keeps its place for a window made again; nothing moves while
    // the window goes.
    menuBarHeight_ = 0;
    inherited::DestroyWnd();
}

void TCustomForm::UpdateMenuBar()
{
    if (Widget() != nullptr)
        Backend()->UpdateProperty(this, Widget(), fpMenu);
}

void TCustomForm::SetMenuBarHeight(int32_t height)
{
    // A negative height counts as 0, and a repeated height moves nothing in the client area.
    height = std::max(height, 0);
    if (height == menuBarHeight_)
        return;
    menuBarHeight_ = height;
    ClientOffsetChanged();
}

void TCustomForm::GetChildren(const TGetChildProc& proc, TComponent* root)
{
    TWinControl::GetChildren(proc, root);
    // Components without a parent, such as a menu, are listed by no parent control, so the form
    // adds them itself. It does so only as the root; inside another root it gives just its
    // controls.
    if (root != this)
        return;
    for (int i = 0; i < ComponentCount(); ++i)
        if (!Components(i)->HasParent())
            proc(Components(i));
}

bool TCustomForm::CloseQuery()
{
    // Without a handler the form may close.
    bool canClose = true;
    onCloseQuery_(this, canClose);
    return canClose;
}

void TCustomForm::DoClose(TCloseAction& action)
{
    onClose_(this, action);
}

// The order is CloseQuery, then OnClose with caHide as the proposed action, then the action
// itself. A refusal in either step leaves the form as it was.
void TCustomForm::Close()
{
    if (formState_.Contains(fsModal)) {
        // A modal form closes by its result: ShowModal's loop does the rest.
        modalResult_ = mrCancel;
        return;
    }
    if (!CloseQuery())
        return;
    TCloseAction action = caHide;
    DoClose(action);
    if (action == caNone)
        return;
    // For the main form every action but caNone, handled above, ends the application; with caFree
    // it is not released here.
    if (application != nullptr && application->MainForm() == this) {
        application->Terminate();
        return;
    }
    if (action == caFree)
        Release();
    else
        Hide();
}

void TCustomForm::CloseModal()
{
    // caNone stands for both refusals: CloseQuery said no, or OnClose chose it.
    TCloseAction action = caNone;
    if (CloseQuery()) {
        action = caHide;
        DoClose(action);
    }
    // Back to mrNone, so ShowModal's loop goes on. With caFree the result stays, and the form
    // still exists when ShowModal returns to its loop, as Release only posts the deletion.
    if (action == caNone)
        modalResult_ = mrNone;
    else if (action == caFree)
        Release();
}

void TCustomForm::Release()
{
    // Posted, not done at once, because the caller is often one of the form's own handlers, which
    // still needs the object when it returns. Passing this as the target lets the destructor
    // withdraw the call.
    MainLoop().Post(
        [this] {
            // OnDestroy has to run while the derived parts of the form are still whole, so before
            // delete.
            BeforeDestruction();
            delete this;
        },
        this);
}

void TCustomForm::BeforeDestruction()
{
    // Release and the application's destructor may both announce the end of one form; OnDestroy
    // runs once.
    if (destroyAnnounced_)
        return;
    destroyAnnounced_ = true;
    OnDestroy(this);
}

TModalResult TCustomForm::ShowModal()
{
    // The form must be hidden, enabled and not yet modal. The exception comes before any state is
    // changed.
    if (Visible() || formState_.Contains(fsModal) || !Enabled())
        throw EInvalidOperation("Cannot make a visible window modal");
    TApplication* app = application;
    modalResult_ = mrNone;
    formState_.Include(fsModal);
    if (app != nullptr)
        ++app->modalLevel_;
    // The window is made before Show, so that it is already modal when it appears.
    HandleNeeded();
    if (Widget() != nullptr)
        Backend()->SetModal(this, Widget(), true);
    Show();
    try {
        while (true) {
            // Tested first: when the application ends, the modal form gives mrCancel without
            // asking CloseQuery.
            if (app != nullptr && app->Terminated()) {
                modalResult_ = mrCancel;
                break;
            }
            // A button or handler ends the form by setting modalResult_. With mrOk, for instance,
            // CloseModal asks the form; if it refuses, the result is mrNone again and the loop
            // goes on, otherwise mrOk is returned.
            if (modalResult_ != mrNone) {
                CloseModal();
                if (modalResult_ != mrNone)
                    break;
            }
            if (app != nullptr)
                app->HandleMessage();
            else
                MainLoop().ProcessMessages();
        }
    } catch (...) {
        // The modal flag, the level and the toolkit's modal state are undone before the exception
        // goes on, so the form can be shown again.
        formState_.Exclude(fsModal);
        if (app != nullptr)
            --app->modalLevel_;
        if (Widget() != nullptr)
            Backend()->SetModal(this, Widget(), false);
        Hide();
        throw;
    }
    formState_.Exclude(fsModal);
    if (app != nullptr)
        --app->modalLevel_;
    Hide();
    if (Widget() != nullptr)
        Backend()->SetModal(this, Widget(), false);
    return modalResult_;
}

void TCustomForm::WndProc(TMessage& message)
{
    switch (message.Msg) {
    case WM_CLOSE:
        // The message stops here: the default handling could destroy the window, while Close lets
        // the form decide.
        Close();
        return;
    // windowState_ is written directly, since SetWindowState would send the state back to the
    // toolkit it came from. A form inside a parent keeps its state.
    case WM_SIZE:
        // The window system's maximise and minimise buttons: the state follows.
        if (Widget() != nullptr && Parent() == nullptr)
            windowState_ = message.WParam == SIZE_MAXIMIZED   ? wsMaximized
                           : message.WParam == SIZE_MINIMIZED ? wsMinimized
                                                              : wsNormal;
        TWinControl::WndProc(message);
        return;
    case CM_ACTIVATE:
        OnActivate(this);
        return;
    case CM_DEACTIVATE:
        OnDeactivate(this);
        return;
    case CM_DIALOGKEY:
        // The controls first (a default or cancel button, Tab); Esc closes a modal form with mrCancel otherwise.
        TWinControl::WndProc(message);
        if (message.Result == 0 && message.WParam == VK_ESCAPE && formState_.Contains(fsModal)) {
            // Only the result is set; ShowModal's loop then asks CloseQuery as for a button.
            modalResult_ = mrCancel;
            message.Result = 1;
        }
        return;
    default:
        TWinControl::WndProc(message);
    }
}

void TCustomForm::ApplyPosition()
{
    if (Parent() != nullptr)
        return;
    // 1024 by 768 stands in when there is no screen object.
    TRect area{0, 0, screen != nullptr ? screen->Width() : 1024, screen != nullptr ? screen->Height() : 768};
    TCustomForm* around = nullptr;
    // Where no other form is found, such as for the main form itself, around stays null and the
    // form is centred on the screen.
    if (position_ == poMainFormCenter && application != nullptr && application->MainForm() != this)
        around = application->MainForm();
    else if (position_ == poOwnerFormCenter)
        around = dynamic_cast<TCustomForm*>(Owner());
    switch (position_) {
    case poScreenCenter:
    case poDesktopCenter:
        break;
    case poMainFormCenter:
    case poOwnerFormCenter:
        if (around != nullptr)
            area = around->BoundsRect();
        break;
    default:
        return;
    }
    // Half the free space goes on each side: 400 by 300 on a screen of 1920 by 1080 lands at 760,
    // 390. In a smaller area the free space is negative and the form overlaps it evenly.
    SetBounds(area.Left + (area.Right - area.Left - Width()) / 2, area.Top + (area.Bottom - area.Top - Height()) / 2,
              Width(), Height());
}

void TCustomForm::VisibleChanged()
{
    // Placed before the base class shows the window, so it does not appear in one place and jump
    // to another.
    if (Visible())
        ApplyPosition();
    TWinControl::VisibleChanged();
    if (Visible()) {
        // The handler may hide the form again, which is why Visible is tested once more before the
        // focus is set.
        OnShow(this);
        // The control the form starts with gets the keys.
        if (activeControl_ != nullptr && Visible() && activeControl_->CanFocus())
            activeControl_->SetFocus();
    } else {
        OnHide(this);
    }
}

void TCustomForm::PaintWindow(HDC dc)
{
    TPaintSurface* surface = PaintSurfaceOfDeviceContext(dc);
    if (surface == nullptr)
        return;
    // The canvas is tied to the surface just for this call, and EndPaint must release it also when
    // OnPaint throws.
    canvas_->BeginPaint(surface, TPoint{});
    try {
        Paint();
    } catch (...) {
        canvas_->EndPaint();
        throw;
    }
    canvas_->EndPaint();
}

void TCustomForm::Paint()
{
    OnPaint(this);
}

bool TCustomForm::CaptionShown() const
{
    return !captionHidden_ && borderStyle_ != bsNone;
}

// The wish is kept apart from the border: with bsNone CaptionShown stays False, and a later border
// brings the caption back.
void TCustomForm::SetCaptionShown(bool value)
{
    if (captionHidden_ == !value)
        return;
    captionHidden_ = !value;
    UpdateWindowFlags();
}

void TCustomForm::UpdateWindowFlags()
{
    if (Widget() != nullptr)
        Backend()->UpdateProperty(this, Widget(), fpFlags);
}

void TCustomForm::SetFormStyle(TFormStyle value)
{
    if (value == formStyle_)
        return;
    formStyle_ = value;
    UpdateWindowFlags();
}

void TCustomForm::SetBorderStyle(TFormBorderStyle value)
{
    if (value == borderStyle_)
        return;
    borderStyle_ = value;
    UpdateWindowFlags();
}

void TCustomForm::SetBorderIcons(TBorderIcons value)
{
    if (value == borderIcons_)
        return;
    borderIcons_ = value;
    UpdateWindowFlags();
}

void TCustomForm::SetWindowState(TWindowState value)
{
    if (value == windowState_)
        return;
    windowState_ = value;
    // The state is stored in any case, but the toolkit hears of it only for a visible window
    // without a parent.
    if (Widget() != nullptr && Parent() == nullptr && Visible())
        Backend()->UpdateProperty(this, Widget(), fpWindowState);
}

void TCustomForm::SetActiveControl(TWinControl* value)
{
    if (value == activeControl_)
        return;
    // nullptr is allowed and clears the active control; a foreign control or the form itself is
    // refused and the old one stays.
    if (value != nullptr && (!ContainsControl(value) || value == this))
        throw EInvalidOperation("Invalid ActiveControl: not a control of this form");
    // Kept even when it cannot take the focus yet: VisibleChanged gives it the focus when the form
    // is shown.
    activeControl_ = value;
    if (value != nullptr && Visible() && value->CanFocus())
        value->SetFocus();
}

// ---- Frames, data modules, the screen ----------------------------------------------------------------------------

TCustomFrame::TCustomFrame(TComponent* owner) : TWinControl(owner)
{
    SetBounds(0, 0, 320, 240);
    SetColor(clBtnFace);
}

void TControlScrollBar::Publish(TPublisher& p)
{
    p.Property("Increment", &TControlScrollBar::Increment, &TControlScrollBar::SetIncrement).Default(8);
    p.Property("Range", &TControlScrollBar::Range, &TControlScrollBar::SetRange).Default(0);
    p.Property("Position", &TControlScrollBar::Position, &TControlScrollBar::SetPosition).Default(0);
    p.Property("Visible", &TControlScrollBar::Visible, &TControlScrollBar::SetVisible).Default(1);
}

void TControlScrollBar::Assign(TPersistent* source)
{
    if (auto* other = dynamic_cast<TControlScrollBar*>(source)) {
        // The fields are copied directly and Changed runs once at the end, so the new position is
        // checked against the new range, not the old one. The box and the direction stay this
        // bar's own.
        range_ = std::max(0, other->range_);
        increment_ = other->increment_;
        visible_ = other->visible_;
        position_ = other->position_;
        Changed();
        return;
    }
    TPersistent::Assign(source);
}

void TControlScrollBar::SetRange(int32_t value)
{
    range_ = std::max(0, value);
    Changed();
}

int32_t TControlScrollBar::ScrolledRange() const
{
    if (!box_->AutoScroll())
        return range_;
    const TSize reach = box_->ScrollRange();
    // The larger of the two counts: with Range 300 and controls reaching to 500 the box scrolls
    // over 500.
    return std::max(range_, kind_ == sbHorizontal ? reach.cx : reach.cy);
}

void TControlScrollBar::SetPosition(int32_t value)
{
    position_ = value;
    Changed();
}

void TControlScrollBar::SetIncrement(int32_t value)
{
    // A step of at least 1, so that a scroll step moves something.
    increment_ = std::max(1, value);
    Changed();
}

void TControlScrollBar::SetVisible(bool value)
{
    visible_ = value;
    Changed();
}

void TControlScrollBar::Changed()
{
    // Read from a stream: the box checks the position once it is read whole.
    if (!box_->ComponentState().Contains(csLoading)) {
        const int32_t client = kind_ == sbHorizontal ? box_->ClientWidth() : box_->ClientHeight();
        // With a range of 500 and a client width of 185 the last position is 315, so 400 becomes
        // 315. When everything fits, the limit is 0.
        position_ = std::clamp(position_, 0, std::max(0, ScrolledRange() - client));
    }
    box_->UpdateWidget();
}

TScrollBox::TScrollBox(TComponent* owner)
    : TWinControl(owner), horz_(std::make_unique<TControlScrollBar>(this, sbHorizontal)),
      vert_(std::make_unique<TControlScrollBar>(this, sbVertical))
{
    TControlStyle style = ControlStyle();
    style.Include(csAcceptsControls);
    SetControlStyle(style);
    SetColor(clBtnFace);
    SetBounds(Left(), Top(), 185, 41);
}

TScrollBox::~TScrollBox() = default;

void TScrollBox::Publish(TPublisher& p)
{
    p.Property("Color", &TControl::Color, &TControl::SetColor).Type("TColor").Default(clBtnFace);
    p.Property("AutoScroll", &TScrollBox::AutoScroll, &TScrollBox::SetAutoScroll).Default(1);
    p.Property("BorderStyle", &TScrollBox::BorderStyle, &TScrollBox::SetBorderStyle).Default(bsSingle);
    p.Property("HorzScrollBar", &TScrollBox::HorzScrollBar, &TScrollBox::SetHorzScrollBar);
    p.Property("VertScrollBar", &TScrollBox::VertScrollBar, &TScrollBox::SetVertScrollBar);
}

void TScrollBox::SetAutoScroll(bool value)
{
    if (value == autoScroll_)
        return;
    autoScroll_ = value;
    // The switch changes the range each bar scrolls over, so both positions have to be checked
    // again.
    horz_->Changed();
    vert_->Changed();
}

void TScrollBox::SetBorderStyle(TBorderStyle value)
{
    // A box has a border or none.
    value = value == bsNone ? bsNone : bsSingle;
    if (value == borderStyle_)
        return;
    borderStyle_ = value;
    UpdateWidget();
}

TSize TScrollBox::ScrollRange() const
{
    // In 64 bits: a control at the far end of the coordinates reaches the largest range.
    int64_t cx = 0, cy = 0;
    for (int i = 0; i < ControlCount(); ++i) {
        const TControl* control = Controls(i);
        // Hidden controls take no part in the range.
        if (!control->Visible())
            continue;
        cx = std::max(cx, int64_t{control->Left()} + control->Width());
        cy = std::max(cy, int64_t{control->Top()} + control->Height());
    }
    // A control at Left 2147483000 with Width 1000 would end beyond 32 bits; the range stops at
    // 2147483647.
    constexpr int64_t most = std::numeric_limits<int32_t>::max();
    return TSize{static_cast<int32_t>(std::min(cx, most)), static_cast<int32_t>(std::min(cy, most))};
}

void TScrollBox::Loaded()
{
    TWinControl::Loaded();
    // Checked only now: against child controls not read yet, a stored position would have been cut
    // to too small a range.
    horz_->Changed();
    vert_->Changed();
}

void TScrollBox::UpdateWidget()
{
    if (Widget() != nullptr)
        Backend()->UpdateProperty(this, Widget(), spState);
}

TDataModule::TDataModule(TComponent* owner) : TComponent(owner)
{
    if (screen != nullptr)
        screen->dataModules_.push_back(this);
}

TDataModule::~TDataModule()
{
    if (screen != nullptr) {
        auto& modules = screen->dataModules_;
        modules.erase(std::remove(modules.begin(), modules.end(), this), modules.end());
    }
}

void TDataModule::GetChildren(const TGetChildProc& proc, TComponent* root)
{
    // A data module gives its components only as the root itself.
    if (root != this)
        return;
    for (int i = 0; i < ComponentCount(); ++i)
        if (!Components(i)->HasParent())
            proc(Components(i));
}

void TDataModule::BeforeDestruction()
{
    if (destroyAnnounced_)
        return;
    destroyAnnounced_ = true;
    OnDestroy(this);
}

void TDataModule::Publish(TPublisher& p)
{
    p.Property("OnCreate", &TDataModule::OnCreate);
    p.Property("OnDestroy", &TDataModule::OnDestroy);
}

void TDataModule::BuildDesignedState(const std::function<void()>& build)
{
    // Works like the form's build, except that a TCreateNewScope does not skip it.
    TLoadingBracket bracket(this);
    building_ = &bracket;
    try {
        build();
    } catch (...) {
        // Cleared on this way out too, as the bracket is about to go.
        building_ = nullptr;
        throw;
    }
    building_ = nullptr;
    bracket.Finish();
    OnCreate(this);
}

void TDataModule::Notification(TComponent* component, TOperation operation)
{
    inherited::Notification(component, operation);
    if (building_ != nullptr && component->Owner() == this) {
        if (operation == opInsert)
            building_->Add(component);
        else
            building_->Remove(component);
    }
}

TForm* TScreen::Forms(int index) const
{
    // A custom form that is not a TForm gives nullptr, while a wrong index throws.
    return dynamic_cast<TForm*>(CustomForms(index));
}

TCustomForm* TScreen::CustomForms(int index) const
{
    if (index < 0 || index >= CustomFormCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return forms_[static_cast<size_t>(index)];
}

TDataModule* TScreen::DataModules(int index) const
{
    if (index < 0 || index >= DataModuleCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return dataModules_[static_cast<size_t>(index)];
}

TCustomForm* TScreen::ActiveCustomForm() const
{
    // The active form is worked out from the focus and not stored, so it is nullptr while no
    // control has the focus.
    TWinControl* focused = TWinControl::FocusedControl();
    return focused != nullptr ? GetParentForm(focused) : nullptr;
}

TForm* TScreen::ActiveForm() const
{
    return dynamic_cast<TForm*>(ActiveCustomForm());
}

int32_t TScreen::Width() const
{
    return WidgetSet().ScreenSize().cx;
}

int32_t TScreen::Height() const
{
    return WidgetSet().ScreenSize().cy;
}

TScreen* Screen()
{
    return screen;
}

TCustomForm* GetParentForm(TControl* control)
{
    // The search starts with the control itself, so a form gives itself, and a control in a nested
    // form gives the inner one.
    for (TControl* c = control; c != nullptr; c = c->Parent())
        if (auto* form = dynamic_cast<TCustomForm*>(c))
            return form;
    return nullptr;
}

// ---- Unit sections ---------------------------------------------------------------------------------------------

void FormsInitialization()
{
    RegisterClass(TForm::StaticClass());
    RegisterClass(TFrame::StaticClass());
    RegisterClass(TDataModule::StaticClass());
    RegisterClass(TScrollBox::StaticClass());
    // The screen comes first, so it is there for any form made from now on.
    screen = new TScreen(nullptr);
    application = new TApplication(nullptr);
    SetHintHandler([](TControl* control) {
        if (application != nullptr)
            application->SetHint(control != nullptr ? GetLongHint(control->Hint()) : std::string());
    });
}

void FormsFinalization()
{
    // Removed first, so that no hint arrives while the application is being taken down.
    SetHintHandler(nullptr);
    // The pointer stays set during the delete, because the destructors of the owned forms read it.
    delete application;
    application = nullptr;
    delete screen;
    screen = nullptr;
    // The hooks and whatever they captured are released here, not as late as static destruction.
    for (auto& round : StartHooks().Rounds)
        round.clear();
    UnRegisterClass(TScrollBox::StaticClass());
    UnRegisterClass(TDataModule::StaticClass());
    UnRegisterClass(TFrame::StaticClass());
    UnRegisterClass(TForm::StaticClass());
}

} // namespace vx
