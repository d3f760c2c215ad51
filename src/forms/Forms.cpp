#include "forms/Forms.h"

#include "forms/FormsUnitSections.h"

#include "rtl/SysUtilsFiles.h"

#include "forms/ControlWidgets.h"
#include "forms/Menus.h"
#include "forms/WinApi.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

namespace vx {

// ---- The Qt driver ---------------------------------------------------------------------------------------------

namespace {

QEvent::Type WakeEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace

struct TQtLoopDriver::TImpl : QObject {
    TQtLoopDriver* Owner = nullptr;
    TMainLoop* Loop = nullptr;
    TMainLoop* Earlier = nullptr;
    std::atomic<bool> WakePending{false};
    QTimer Timer;
    uint64_t ArmedDeadline = NoDeadline;
    bool Idling = false;
    // Set while Wait runs Qt's dispatcher for a loop that idles by itself.
    bool InWait = false;

    bool event(QEvent* e) override
    {
        if (e->type() != WakeEventType())
            return QObject::event(e);
        WakePending = false;
        Pass();
        return true;
    }

    void Pass()
    {
        if (Loop == nullptr)
            return;
        try {
            if (Earlier != nullptr)
                Earlier->ProcessMessages();
            Loop->ProcessMessages();
        } catch (...) {
            Loop->HandleException(Loop, std::current_exception());
        }
    }

    void ArmTimer()
    {
        uint64_t deadline = Loop->NextDeadline();
        if (Earlier != nullptr)
            deadline = std::min(deadline, Earlier->NextDeadline());
        if (deadline == NoDeadline) {
            Timer.stop();
            ArmedDeadline = NoDeadline;
            return;
        }
        if (deadline == ArmedDeadline && Timer.isActive())
            return;
        const uint64_t now = Owner->TickCount();
        const uint64_t wait = deadline > now ? deadline - now : 0;
        Timer.start(static_cast<int>(std::min<uint64_t>(wait, INT_MAX)));
        ArmedDeadline = deadline;
    }

    void AboutToBlock()
    {
        if (Loop == nullptr || Idling)
            return;
        Idling = true;
        bool done = true;
        if (!InWait) {
            try {
                done = Loop->Idle();
            } catch (...) {
                Loop->HandleException(Loop, std::current_exception());
            }
        }
        try {
            ArmTimer();
        } catch (...) {
            Loop->HandleException(Loop, std::current_exception());
        }
        Idling = false;
        if (!done)
            Owner->Wake();
    }
};

TQtLoopDriver::TQtLoopDriver() : impl_(std::make_unique<TImpl>())
{
    impl_->Owner = this;
    impl_->Timer.setSingleShot(true);
    impl_->Timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&impl_->Timer, &QTimer::timeout, impl_.get(), [impl = impl_.get()] {
        impl->ArmedDeadline = NoDeadline;
        impl->Pass();
    });
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, impl_.get(),
                         [impl = impl_.get()] { impl->AboutToBlock(); });
}

TQtLoopDriver::~TQtLoopDriver() = default;

void TQtLoopDriver::Attach(TMainLoop* loop)
{
    impl_->Loop = loop;
}

void TQtLoopDriver::AlsoServe(TMainLoop* earlier)
{
    impl_->Earlier = earlier;
    // What it holds already runs on the first pass.
    Wake();
}

uint64_t TQtLoopDriver::TickCount()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void TQtLoopDriver::Wait(uint64_t)
{
    // The deadline is the loop's next timer, which AboutToBlock arms.
    const bool outer = impl_->InWait;
    impl_->InWait = true;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    impl_->InWait = outer;
}

void TQtLoopDriver::Wake()
{
    if (!impl_->WakePending.exchange(true))
        QCoreApplication::postEvent(impl_.get(), new QEvent(WakeEventType()));
}

// ---- Start hooks -----------------------------------------------------------------------------------------------

namespace {

struct TStartHooks {
    std::vector<std::function<void()>> Rounds[2];
};

TStartHooks& StartHooks()
{
    static TStartHooks hooks;
    return hooks;
}

TApplication* application = nullptr;

// Catches what an entry of ours let through before it unwinds into Qt.
class TVxQApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* e) override
    {
        try {
            // Qt hands an input event to its window, then through this call once to the widget (propagation to
            // the parents happens inside): the listeners hear it at the widget.
            if (receiver->isWidgetType() || receiver == this)
                NotifyListeners(e);
            TInputReceiverScope scope(receiver, e);
            return QApplication::notify(receiver, e);
        } catch (...) {
            try {
                if (application != nullptr)
                    application->HandleException(application, std::current_exception());
            } catch (...) {
            }
            return false;
        }
    }

private:
    void NotifyListeners(QEvent* e)
    {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->isAutoRepeat() && e->type() == QEvent::KeyRelease)
                return;
            if (const uint16_t vk = VirtualKeyFromQtKey(k->key(), k->modifiers()))
                NotifyInputKey(vk, e->type() == QEvent::KeyPress);
            return;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(e);
            const uint16_t vk = m->button() == Qt::LeftButton     ? VK_LBUTTON
                                : m->button() == Qt::RightButton  ? VK_RBUTTON
                                : m->button() == Qt::MiddleButton ? VK_MBUTTON
                                                                  : 0;
            if (vk != 0)
                NotifyInputKey(vk, e->type() != QEvent::MouseButtonRelease);
            return;
        }
        case QEvent::Wheel: {
            auto* w = static_cast<QWheelEvent*>(e);
            if (w->angleDelta().y() == 0)
                return;
            NotifyInputWheel(w->angleDelta().y());
            return;
        }
        // Qt says it twice (the old event and the state change): the listeners hear the change once.
        case QEvent::ApplicationActivate:
            active_ = true;
            return;
        case QEvent::ApplicationDeactivate:
            Deactivated();
            return;
        case QEvent::ApplicationStateChange:
            if (static_cast<QApplicationStateChangeEvent*>(e)->applicationState() == Qt::ApplicationActive)
                active_ = true;
            else
                Deactivated();
            return;
        default:
            return;
        }
    }

    void Deactivated()
    {
        if (!active_)
            return;
        active_ = false;
        NotifyInputFocusLost();
    }

    // Whether the program's windows had the focus when last heard; at first, as far as anyone knows, they do.
    bool active_ = true;
};

// Qt's palette from the system colours, so that Qt's widgets and the controls' colours agree.
QPalette SystemColourPalette()
{
    QPalette p;
    const std::pair<QPalette::ColorRole, TColor> roles[] = {
        {QPalette::Window, clBtnFace},
        {QPalette::WindowText, clWindowText},
        {QPalette::Base, clWindow},
        {QPalette::AlternateBase, clBtnFace},
        {QPalette::Text, clWindowText},
        {QPalette::Button, clBtnFace},
        {QPalette::ButtonText, clBtnText},
        {QPalette::Highlight, clHighlight},
        {QPalette::HighlightedText, clHighlightText},
        {QPalette::ToolTipBase, clInfoBk},
        {QPalette::ToolTipText, clInfoText},
        {QPalette::Light, clBtnHighlight},
        {QPalette::Midlight, cl3DLight},
        {QPalette::Dark, clBtnShadow},
        {QPalette::Mid, clBtnShadow},
        {QPalette::Shadow, cl3DDkShadow},
        {QPalette::Link, clHotLight},
        {QPalette::PlaceholderText, clGrayText},
    };
    for (const auto& [role, color] : roles)
        p.setColor(role, ColorToQColor(color));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, ColorToQColor(clGrayText));
    return p;
}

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
    ActionIdleHandler() = std::move(handler);
}

void RegisterApplicationStartHook(TApplicationStartRound round, std::function<void()> hook)
{
    StartHooks().Rounds[static_cast<int>(round)].push_back(std::move(hook));
}

// ---- TApplication ----------------------------------------------------------------------------------------------

struct TApplication::TQtState {
    std::string ProgramName;
    std::vector<char*> Argv;
    int Argc = 1;
    std::unique_ptr<TVxQApplication> App;
};

TApplication* Application()
{
    return application;
}

TApplication::TApplication(TComponent* owner) : TComponent(owner) {}

TApplication::~TApplication()
{
    // The forms and data modules hear of it while all of them still stand; then they and their windows go, then
    // the loop's Qt half, then the QApplication.
    for (int i = 0; i < ComponentCount(); ++i) {
        if (auto* form = dynamic_cast<TCustomForm*>(Components(i)))
            form->BeforeDestruction();
        else if (auto* module = dynamic_cast<TDataModule*>(Components(i)))
            module->BeforeDestruction();
    }
    DestroyComponents();
    if (earlier_ != nullptr && earlier_->OnException == TExceptionEvent(MakeMethod<&TApplication::LoopException>(this)))
        earlier_->OnException = {};
    loop_.reset();
    qt_.reset();
}

void TApplication::Initialize()
{
    if (loop_)
        return;
    for (const auto& hook : StartHooks().Rounds[static_cast<int>(TApplicationStartRound::BeforeWidgets)])
        hook();
    if (QCoreApplication::instance() == nullptr) {
        // A control pixel is a device pixel: no scaling, whatever the desktop asks for.
        setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
        unsetenv("QT_SCALE_FACTOR");
        unsetenv("QT_SCREEN_SCALE_FACTORS");
        auto state = std::make_unique<TQtState>();
        state->ProgramName = ParamStr(0);
        if (state->ProgramName.empty())
            state->ProgramName = "velmarax";
        state->Argv = {state->ProgramName.data(), nullptr};
        state->App = std::make_unique<TVxQApplication>(state->Argc, state->Argv.data());
        QApplication::setStyle("Fusion");
        QApplication::setPalette(SystemColourPalette());
        qt_ = std::move(state);
    }
    // Calls and timers queued before now stay on the loop that was current; Qt's loop serves them as well.
    TMainLoop* earlier = &MainLoop();
    auto driver = std::make_unique<TQtLoopDriver>();
    TQtLoopDriver* qtDriver = driver.get();
    loop_ = std::make_unique<TMainLoop>(std::move(driver));
    qtDriver->Attach(loop_.get());
    qtDriver->AlsoServe(earlier);
    earlier_ = earlier;
    if (!earlier->OnException.Assigned())
        earlier->OnException = MakeMethod<&TApplication::LoopException>(this);
    loop_->OnIdle = MakeMethod<&TApplication::LoopIdle>(this);
    loop_->OnException = MakeMethod<&TApplication::LoopException>(this);
    if (terminated_)
        loop_->Terminate();
    for (const auto& hook : StartHooks().Rounds[static_cast<int>(TApplicationStartRound::AfterWidgets)])
        hook();
}

void TApplication::Run()
{
    Initialize();
    if (mainForm_ != nullptr && showMainForm_)
        mainForm_->Show();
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
    return loop_ ? loop_->Terminated() : terminated_;
}

void TApplication::ProcessMessages()
{
    if (!loop_) {
        MainLoop().ProcessMessages();
        return;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    loop_->ProcessMessages();
}

void TApplication::HandleMessage()
{
    if (!loop_) {
        // Without Qt: what is pending, else one idle step, else a wait for the next timer or a wake-up.
        TMainLoop& loop = MainLoop();
        if (!loop.ProcessMessages() && loop.Idle())
            loop.Driver().Wait(loop.NextDeadline());
        return;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TApplication::HandleException(TObject* sender)
{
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
    if (value == hint_)
        return;
    hint_ = value;
    OnHint(this);
}

std::string TApplication::ExeName() const
{
    return ParamStr(0);
}

void TApplication::LoopIdle(TObject*, bool& done)
{
    OnIdle(this, done);
    if (done && ActionIdleHandler())
        ActionIdleHandler()();
}

void TApplication::LoopException(TObject* sender, Exception* e)
{
    if (sender == loop_.get() || sender == earlier_)
        sender = this;
    if (OnException)
        OnException(sender, e);
    else
        ShowException(*e);
}

void TApplication::Notification(TComponent* component, TOperation operation)
{
    inherited::Notification(component, operation);
    if (operation == opRemove && component == mainForm_)
        mainForm_ = nullptr;
}

// ---- TCustomForm -----------------------------------------------------------------------------------------------

namespace {

TScreen* screen = nullptr;
int createNewDepth = 0;

} // namespace

class TQtFormBackend : public TWidgetBackend {
public:
    QWidget* CreateWidget(TWinControl* control) override
    {
        auto* form = static_cast<TCustomForm*>(control);
        QWidget* parentWidget = control->Parent() != nullptr ? control->Parent()->Widget() : nullptr;
        auto* widget = new QWidget(parentWidget, parentWidget != nullptr ? Qt::Widget : FlagsOf(form));
        RouteWidgetEvents(widget, control, true);
        SetWidgetBounds(widget, control);
        widget->setEnabled(control->Enabled());
        UpdateText(control, widget);
        UpdateAppearance(control, widget);
        ShowAsState(form, widget);
        return widget;
    }
    void DestroyWidget(TWinControl*, QWidget* widget) override { delete widget; }
    void UpdateBounds(TWinControl* control, QWidget* widget) override
    {
        SetWidgetBounds(widget, control);
        static_cast<TCustomForm*>(control)->LayoutMenuBar();
    }
    void UpdateVisible(TWinControl* control, QWidget* widget) override
    {
        ShowAsState(static_cast<TCustomForm*>(control), widget);
    }
    void UpdateEnabled(TWinControl* control, QWidget* widget) override { widget->setEnabled(control->Enabled()); }
    void UpdateText(TWinControl* control, QWidget* widget) override
    {
        widget->setWindowTitle(QString::fromStdString(control->Caption()));
    }
    void UpdateParent(TWinControl* control, QWidget* widget) override
    {
        QWidget* parentWidget = control->Parent() != nullptr ? control->Parent()->Widget() : nullptr;
        widget->setParent(parentWidget,
                          parentWidget != nullptr ? Qt::Widget : FlagsOf(static_cast<TCustomForm*>(control)));
        SetWidgetBounds(widget, control);
        ShowAsState(static_cast<TCustomForm*>(control), widget);
    }
    // The window flags again (they hide a window, which is shown again as it was).
    void UpdateFlags(TCustomForm* form, QWidget* widget)
    {
        // A form living inside another program's window has no frame of its own to change; new flags would
        // re-create its native window out of that parent.
        if (!widget->isWindow() || form->ParentWindow() != 0)
            return;
        const Qt::WindowFlags flags = FlagsOf(form);
        if (widget->windowFlags() == flags)
            return;
        widget->setWindowFlags(flags);
        ShowAsState(form, widget);
    }

    static Qt::WindowFlags FlagsOf(const TCustomForm* form)
    {
        Qt::WindowFlags flags = form->BorderStyle() == bsToolWindow || form->BorderStyle() == bsSizeToolWin ? Qt::Tool
                                : form->BorderStyle() == bsDialog                                           ? Qt::Dialog
                                                                  : Qt::Window;
        if (!form->CaptionShown()) {
            flags |= Qt::FramelessWindowHint;
        } else {
            // The frame's buttons are the border icons.
            flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
            const TBorderIcons icons = form->BorderIcons();
            if (icons.Contains(biSystemMenu))
                flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (icons.Contains(biMinimize))
                flags |= Qt::WindowMinimizeButtonHint;
            if (icons.Contains(biMaximize))
                flags |= Qt::WindowMaximizeButtonHint;
            if (icons.Contains(biHelp))
                flags |= Qt::WindowContextHelpButtonHint;
        }
        if (form->FormStyle() == fsStayOnTop)
            flags |= Qt::WindowStaysOnTopHint;
        return flags;
    }

    static void ShowAsState(TCustomForm* form, QWidget* widget)
    {
        if (!form->Visible()) {
            widget->setVisible(false);
            return;
        }
        if (!widget->isWindow()) {
            widget->setVisible(true);
            return;
        }
        switch (form->WindowState()) {
        case wsMaximized:
            // A maximised borderless window that stays on top fills the screen: the window system's full-screen
            // state, above its panels.
            if (form->FormStyle() == fsStayOnTop && !form->CaptionShown())
                widget->showFullScreen();
            else
                widget->showMaximized();
            break;
        case wsMinimized:
            widget->showMinimized();
            break;
        default:
            widget->showNormal();
            break;
        }
    }
};

namespace {

TQtFormBackend& FormBackend()
{
    static TQtFormBackend backend;
    return backend;
}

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
    SetVisible(false);
    SetColor(clBtnFace);
    SetTabStop(false);
    if (screen != nullptr)
        screen->forms_.push_back(this);
}

TCustomForm::~TCustomForm()
{
    if (screen != nullptr) {
        auto& forms = screen->forms_;
        forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
    }
    MainLoop().RemovePosted(this);
    if (application != nullptr && application->Loop() != nullptr)
        application->Loop()->RemovePosted(this);
    // The window goes while the form is still a form (its WM_DESTROY is the form's).
    if (HandleAllocated())
        DestroyWnd();
    delete canvas_;
}

void TCustomForm::Publish(TPublisher& p)
{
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

void TCustomForm::BuildDesignedState(const std::function<void()>& build)
{
    if (createNewDepth == 0) {
        TLoadingBracket bracket(this);
        building_ = &bracket;
        try {
            build();
        } catch (...) {
            building_ = nullptr;
            throw;
        }
        building_ = nullptr;
        bracket.Finish();
    }
    OnCreate(this);
}

void TCustomForm::Notification(TComponent* component, TOperation operation)
{
    inherited::Notification(component, operation);
    if (building_ != nullptr && component->Owner() == this) {
        if (operation == opInsert)
            building_->Add(component);
        else
            building_->Remove(component);
    }
    if (operation == opRemove && component == activeControl_)
        activeControl_ = nullptr;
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
    UpdateMenuBar();
}

void TCustomForm::DestroyWnd()
{
    DropMenuBar();
    // The client area keeps its place for a window made again; nothing moves while the window goes.
    menuBarHeight_ = 0;
    inherited::DestroyWnd();
}

void TCustomForm::UpdateMenuBar()
{
    TMainMenu* wanted = Widget() != nullptr ? Menu<TMainMenu>() : nullptr;
    if (wanted == barMenu_ && (wanted == nullptr) == (menuBar_ == nullptr))
        return;
    DropMenuBar();
    if (wanted != nullptr) {
        menuBar_ = new QMenuBar(Widget());
        barMenu_ = wanted;
        menuBar_->show();
        wanted->AttachBar(
            menuBar_, [this] { LayoutMenuBar(); },
            [this] {
                // The menu goes first: the bar with it.
                barMenu_ = nullptr;
                DropMenuBar();
                LayoutMenuBar();
            });
    }
    LayoutMenuBar();
}

void TCustomForm::DropMenuBar()
{
    if (barMenu_ != nullptr && menuBar_ != nullptr)
        barMenu_->DetachBar(menuBar_);
    barMenu_ = nullptr;
    delete menuBar_;
    menuBar_ = nullptr;
}

void TCustomForm::LayoutMenuBar()
{
    int32_t height = 0;
    if (menuBar_ != nullptr) {
        height = menuBar_->heightForWidth(Width());
        if (height < 0)
            height = menuBar_->sizeHint().height();
        menuBar_->setGeometry(0, 0, Width(), height);
        menuBar_->raise();
    }
    if (height == menuBarHeight_)
        return;
    menuBarHeight_ = height;
    ClientOffsetChanged();
}

void TCustomForm::GetChildren(const TGetChildProc& proc, TComponent* root)
{
    TWinControl::GetChildren(proc, root);
    if (root != this)
        return;
    for (int i = 0; i < ComponentCount(); ++i)
        if (!Components(i)->HasParent())
            proc(Components(i));
}

bool TCustomForm::CloseQuery()
{
    bool canClose = true;
    onCloseQuery_(this, canClose);
    return canClose;
}

void TCustomForm::DoClose(TCloseAction& action)
{
    onClose_(this, action);
}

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
    TCloseAction action = caNone;
    if (CloseQuery()) {
        action = caHide;
        DoClose(action);
    }
    if (action == caNone)
        modalResult_ = mrNone;
    else if (action == caFree)
        Release();
}

void TCustomForm::Release()
{
    MainLoop().Post(
        [this] {
            BeforeDestruction();
            delete this;
        },
        this);
}

void TCustomForm::BeforeDestruction()
{
    if (destroyAnnounced_)
        return;
    destroyAnnounced_ = true;
    OnDestroy(this);
}

TModalResult TCustomForm::ShowModal()
{
    if (Visible() || formState_.Contains(fsModal) || !Enabled())
        throw EInvalidOperation("Cannot make a visible window modal");
    TApplication* app = application;
    modalResult_ = mrNone;
    formState_.Include(fsModal);
    if (app != nullptr)
        ++app->modalLevel_;
    HandleNeeded();
    if (Widget() != nullptr)
        Widget()->setWindowModality(Qt::ApplicationModal);
    Show();
    try {
        while (true) {
            if (app != nullptr && app->Terminated()) {
                modalResult_ = mrCancel;
                break;
            }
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
        formState_.Exclude(fsModal);
        if (app != nullptr)
            --app->modalLevel_;
        if (Widget() != nullptr)
            Widget()->setWindowModality(Qt::NonModal);
        Hide();
        throw;
    }
    formState_.Exclude(fsModal);
    if (app != nullptr)
        --app->modalLevel_;
    Hide();
    if (Widget() != nullptr)
        Widget()->setWindowModality(Qt::NonModal);
    return modalResult_;
}

void TCustomForm::WndProc(TMessage& message)
{
    switch (message.Msg) {
    case WM_CLOSE:
        Close();
        return;
    case WM_SIZE:
        // The window system's maximise and minimise buttons: the state follows.
        if (Widget() != nullptr && Widget()->isWindow())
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
    TRect area{0, 0, screen != nullptr ? screen->Width() : 1024, screen != nullptr ? screen->Height() : 768};
    TCustomForm* around = nullptr;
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
    SetBounds(area.Left + (area.Right - area.Left - Width()) / 2, area.Top + (area.Bottom - area.Top - Height()) / 2,
              Width(), Height());
}

void TCustomForm::VisibleChanged()
{
    if (Visible())
        ApplyPosition();
    TWinControl::VisibleChanged();
    if (Visible()) {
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
    QPainter* painter = PainterOfDeviceContext(dc);
    if (painter == nullptr)
        return;
    canvas_->BeginPaint(painter, TPoint{});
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

void TCustomForm::SetCaptionShown(bool value)
{
    if (captionHidden_ == !value)
        return;
    captionHidden_ = !value;
    UpdateWindowFlags();
}

void TCustomForm::UpdateWindowFlags()
{
    // New flags re-create the native window: never inside the paint or event that asked for them, but right after.
    if (Widget() != nullptr && &WidgetBackendOf(ClassType()) == &FormBackend())
        QTimer::singleShot(0, Widget(), [this] {
            if (Widget() != nullptr)
                FormBackend().UpdateFlags(this, Widget());
        });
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
    if (Widget() != nullptr && Widget()->isWindow() && Visible())
        TQtFormBackend::ShowAsState(this, Widget());
}

void TCustomForm::SetActiveControl(TWinControl* value)
{
    if (value == activeControl_)
        return;
    if (value != nullptr && (!ContainsControl(value) || value == this))
        throw EInvalidOperation("Invalid ActiveControl: not a control of this form");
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
    TLoadingBracket bracket(this);
    building_ = &bracket;
    try {
        build();
    } catch (...) {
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
    TWinControl* focused = TWinControl::FocusedControl();
    return focused != nullptr ? GetParentForm(focused) : nullptr;
}

TForm* TScreen::ActiveForm() const
{
    return dynamic_cast<TForm*>(ActiveCustomForm());
}

int32_t TScreen::Width() const
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* s = app->primaryScreen())
            return s->geometry().width();
    return 1024;
}

int32_t TScreen::Height() const
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* s = app->primaryScreen())
            return s->geometry().height();
    return 768;
}

TScreen* Screen()
{
    return screen;
}

TCustomForm* GetParentForm(TControl* control)
{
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
    RegisterWidgetBackend(TCustomForm::StaticClass(), &FormBackend());
    screen = new TScreen(nullptr);
    application = new TApplication(nullptr);
    SetHintHandler([](TControl* control) {
        if (application != nullptr)
            application->SetHint(control != nullptr ? GetLongHint(control->Hint()) : std::string());
    });
}

void FormsFinalization()
{
    SetHintHandler(nullptr);
    delete application;
    application = nullptr;
    delete screen;
    screen = nullptr;
    for (auto& round : StartHooks().Rounds)
        round.clear();
    UnregisterWidgetBackend(TCustomForm::StaticClass());
    UnRegisterClass(TDataModule::StaticClass());
    UnRegisterClass(TFrame::StaticClass());
    UnRegisterClass(TForm::StaticClass());
}

} // namespace vx
