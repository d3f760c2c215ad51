#include "forms/Forms.h"

#include "forms/FormsUnitSections.h"

#include "rtl/SysUtilsFiles.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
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
            Loop->ProcessMessages();
        } catch (...) {
            Loop->HandleException(Loop, std::current_exception());
        }
    }

    void ArmTimer()
    {
        const uint64_t deadline = Loop->NextDeadline();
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
};

} // namespace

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
    // The forms and their windows go first, then the loop's Qt half, then the QApplication.
    DestroyComponents();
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
        qt_ = std::move(state);
    }
    auto driver = std::make_unique<TQtLoopDriver>();
    TQtLoopDriver* qtDriver = driver.get();
    loop_ = std::make_unique<TMainLoop>(std::move(driver));
    qtDriver->Attach(loop_.get());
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
        MainLoop().ProcessMessages();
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

std::string TApplication::ExeName() const
{
    return ParamStr(0);
}

void TApplication::LoopIdle(TObject*, bool& done)
{
    OnIdle(this, done);
}

void TApplication::LoopException(TObject* sender, Exception* e)
{
    if (sender == loop_.get())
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

// A form's window: its frame's close button asks the form.
class TFormWidget : public QWidget {
public:
    explicit TFormWidget(TCustomForm* form) : QWidget(nullptr, Qt::Window), form_(form) {}

protected:
    void closeEvent(QCloseEvent* e) override
    {
        // The form hides or frees itself as its close action says.
        e->ignore();
        try {
            form_->Close();
        } catch (...) {
            if (application != nullptr)
                application->HandleException(form_, std::current_exception());
        }
    }

    // The window moved or resized by the user or the window system: the form's bounds follow, and its aligned
    // controls with them.
    void resizeEvent(QResizeEvent*) override { FollowGeometry(); }
    void moveEvent(QMoveEvent*) override { FollowGeometry(); }

private:
    void FollowGeometry()
    {
        try {
            const QRect g = geometry();
            form_->SetBounds(g.x(), g.y(), g.width(), g.height());
        } catch (...) {
            if (application != nullptr)
                application->HandleException(form_, std::current_exception());
        }
    }

    TCustomForm* form_;
};

class TQtFormBackend : public TWidgetBackend {
public:
    QWidget* CreateWidget(TWinControl* control) override
    {
        auto* widget = new TFormWidget(static_cast<TCustomForm*>(control));
        widget->setGeometry(control->Left(), control->Top(), control->Width(), control->Height());
        widget->setEnabled(control->Enabled());
        UpdateText(control, widget);
        widget->setVisible(control->Visible());
        return widget;
    }
    void DestroyWidget(TWinControl*, QWidget* widget) override { delete widget; }
    void UpdateBounds(TWinControl* control, QWidget* widget) override
    {
        widget->setGeometry(control->Left(), control->Top(), control->Width(), control->Height());
    }
    void UpdateVisible(TWinControl* control, QWidget* widget) override { widget->setVisible(control->Visible()); }
    void UpdateEnabled(TWinControl* control, QWidget* widget) override { widget->setEnabled(control->Enabled()); }
    void UpdateText(TWinControl* control, QWidget* widget) override
    {
        widget->setWindowTitle(QString::fromStdString(control->Caption()));
    }
};

TQtFormBackend& FormBackend()
{
    static TQtFormBackend backend;
    return backend;
}

} // namespace

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner)
{
    SetVisible(false);
}

TCustomForm::~TCustomForm()
{
    MainLoop().RemovePosted(this);
    if (application != nullptr && application->Loop() != nullptr)
        application->Loop()->RemovePosted(this);
}

void TCustomForm::Publish(TPublisher& p)
{
    p.Property("OnClose", &TCustomForm::OnClose, &TCustomForm::SetOnClose);
    p.Property("OnCloseQuery", &TCustomForm::OnCloseQuery, &TCustomForm::SetOnCloseQuery);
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

void TCustomForm::Release()
{
    MainLoop().Post([this] { delete this; }, this);
}

// ---- Unit sections ---------------------------------------------------------------------------------------------

void FormsInitialization()
{
    RegisterClass(TForm::StaticClass());
    RegisterWidgetBackend(TCustomForm::StaticClass(), &FormBackend());
    application = new TApplication(nullptr);
}

void FormsFinalization()
{
    delete application;
    application = nullptr;
    for (auto& round : StartHooks().Rounds)
        round.clear();
    UnregisterWidgetBackend(TCustomForm::StaticClass());
    UnRegisterClass(TForm::StaticClass());
}

} // namespace vx
