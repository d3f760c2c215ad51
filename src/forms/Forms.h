// The application object and the Qt-driven main loop. Application()->Initialize() runs the start hooks that
// other libraries register, makes the QApplication between their two rounds, and puts the main loop's posted
// calls, timers, synchronize queue and idle event under Qt's dispatcher; Run serves it until Terminate.
// Nothing here includes Qt: the QApplication and the loop's Qt half live in the source file.
#pragma once

#include "forms/Controls.h"

#include "rtl/ClassesPersistent.h"
#include "rtl/MainLoop.h"

#include <functional>
#include <memory>
#include <string>

namespace vx {

// The main loop's driver under Qt. Wake posts one event to the main thread from any thread (one at a time: a
// wake-up already on its way is not doubled); that event runs one pass of the loop, which serves only the calls
// posted before it, so a call that posts itself again runs once per pass and Qt's input, paints and timers come
// in between. A Qt timer fires at the loop's next timer deadline. When Qt's dispatcher is about to wait, the
// loop idles; while OnIdle leaves Done False the driver wakes the dispatcher instead of letting it sleep. Every
// exception of those entries goes to the loop's HandleException. Main thread, after the QApplication exists.
class TQtLoopDriver : public TMainLoopDriver {
public:
    TQtLoopDriver();
    ~TQtLoopDriver() override;

    // The loop this driver serves; set once the loop owns the driver.
    void Attach(TMainLoop* loop);

    uint64_t TickCount() override;
    // Runs Qt's dispatcher once, waiting for an event or the deadline.
    void Wait(uint64_t deadline) override;
    void Wake() override;

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};

// When a start hook runs: before or after the QApplication is made.
enum class TApplicationStartRound { BeforeWidgets, AfterWidgets };

// Registers a routine that Application()->Initialize() calls in the given round, in registration order. A
// library registers its hooks from its start-up routine; the hooks are forgotten when the forms layer stops.
void RegisterApplicationStartHook(TApplicationStartRound round, std::function<void()> hook);

enum TCloseAction { caNone, caHide, caFree, caMinimize };
VX_ENUM_TYPE(TCloseAction, "caNone", "caHide", "caFree", "caMinimize")

VX_EVENT_TYPE(TCloseEvent, void(TObject* Sender, TCloseAction& Action))
VX_EVENT_TYPE(TCloseQueryEvent, void(TObject* Sender, bool& CanClose))

// A top-level window. It starts hidden. Close asks CloseQuery, then OnClose with caHide; the action decides:
// caNone keeps the form, caHide hides it, caMinimize hides it too (no task bar here), caFree releases it. The main
// form's close ends Application's Run instead. Closing the window from Qt (its frame's close button) is Close.
class TCustomForm : public TWinControl {
    VX_CLASS(TCustomForm, TWinControl)
public:
    explicit TCustomForm(TComponent* owner);
    ~TCustomForm() override;
    static void Publish(TPublisher& p);

    void Close();
    // True when the form may close: OnCloseQuery's answer, True without a handler.
    virtual bool CloseQuery();
    // Frees the form from the main loop once the calls queued before have run; the form may still be in use
    // by the caller until then.
    void Release();

    TCloseEvent OnClose() const { return onClose_; }
    void SetOnClose(const TCloseEvent& value) { onClose_ = value; }
    TCloseQueryEvent OnCloseQuery() const { return onCloseQuery_; }
    void SetOnCloseQuery(const TCloseQueryEvent& value) { onCloseQuery_ = value; }

protected:
    virtual void DoClose(TCloseAction& action);

private:
    TCloseEvent onClose_;
    TCloseQueryEvent onCloseQuery_;
};

class TForm : public TCustomForm {
    VX_CLASS(TForm, TCustomForm)
public:
    explicit TForm(TComponent* owner) : TCustomForm(owner) {}
};

class TApplication : public TComponent {
    VX_CLASS(TApplication, TComponent)
public:
    explicit TApplication(TComponent* owner);
    ~TApplication() override;

    // The first call runs the BeforeWidgets hooks, makes the QApplication (Fusion style, no high-DPI scaling,
    // only the program name as its arguments), makes the Qt main loop the current one and runs the AfterWidgets
    // hooks. Later calls do nothing.
    void Initialize();
    bool Initialized() const { return loop_ != nullptr; }

    // Serves Qt's events and the main loop until Terminate. Returns at once when already terminated.
    void Run();
    void Terminate();
    bool Terminated() const;
    // Handles what is pending (Qt's events and the loop's pass) without waiting.
    void ProcessMessages();
    // Waits for an event or the next timer, then handles what came.
    void HandleMessage();

    // Reports the exception being handled (call it in a catch block): EAbort is ignored, OnException gets the
    // rest when set, otherwise ShowException.
    void HandleException(TObject* sender);
    void HandleException(TObject* sender, std::exception_ptr error);
    void ShowException(const Exception& e);

    // The title of the application's captions; never Qt's display name, which Qt would append to every caption.
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& value) { title_ = value; }
    // The running executable's full path.
    std::string ExeName() const;

    // Makes a form owned by the application; the first one made this way is the main form.
    template <class T> T* CreateForm()
    {
        auto* form = new T(this);
        if (mainForm_ == nullptr)
            mainForm_ = form;
        return form;
    }
    TCustomForm* MainForm() const { return mainForm_; }
    // Whether Run shows the main form first; True by default.
    bool ShowMainForm() const { return showMainForm_; }
    void SetShowMainForm(bool value) { showMainForm_ = value; }

    // The loop that Initialize made; nullptr before.
    TMainLoop* Loop() const { return loop_.get(); }

    TIdleEvent OnIdle;
    TExceptionEvent OnException;

private:
    void LoopIdle(TObject* sender, bool& done);
    void LoopException(TObject* sender, Exception* e);
    void Notification(TComponent* component, TOperation operation) override;

    struct TQtState;
    std::unique_ptr<TQtState> qt_;
    std::unique_ptr<TMainLoop> loop_;
    std::string title_;
    bool terminated_ = false;
    TCustomForm* mainForm_ = nullptr;
    bool showMainForm_ = true;
};

// The application object; made by the forms layer's start-up, nullptr outside it.
TApplication* Application();

} // namespace vx
