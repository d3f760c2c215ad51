// The main loop: calls posted from any thread, timers, the synchronize queue of worker threads, the idle event
// and the application's exception handler, all run on the main thread.
//
// The loop owns no window system. Waiting and waking go through a driver, so that the forms layer can run the
// same queue from Qt's loop; tests use TManualClockDriver, whose clock moves only when told to or when the loop
// sleeps until its next timer.
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/SysUtils.h"
#include "rtl/SystemObject.h"
#include "rtl/TypInfo.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace vx {

// A wait without a deadline.
inline constexpr uint64_t NoDeadline = UINT64_MAX;

// How the main loop reads the time, sleeps and is woken.
class TMainLoopDriver {
public:
    virtual ~TMainLoopDriver() = default;
    // Milliseconds on a monotonic clock.
    virtual uint64_t TickCount() = 0;
    // Blocks until Wake is called or TickCount reaches deadline. Returns at once when Wake was called since the
    // previous Wait returned.
    virtual void Wait(uint64_t deadline) = 0;
    // Any thread.
    virtual void Wake() = 0;
};

// The monotonic clock of the system.
class TSystemLoopDriver : public TMainLoopDriver {
public:
    uint64_t TickCount() override;
    void Wait(uint64_t deadline) override;
    void Wake() override;

private:
    std::mutex lock_;
    std::condition_variable woken_;
    bool wake_ = false;
};

// A clock that stands still until Advance, or until the loop waits for a deadline: then it jumps there at once.
// A wait without deadline blocks until Wake (worker threads still wake it).
class TManualClockDriver : public TMainLoopDriver {
public:
    explicit TManualClockDriver(uint64_t start = 0) : now_(start) {}
    uint64_t TickCount() override;
    void Wait(uint64_t deadline) override;
    void Wake() override;
    void Advance(uint64_t milliseconds);

private:
    std::mutex lock_;
    std::condition_variable woken_;
    bool wake_ = false;
    uint64_t now_;
};

VX_EVENT_TYPE(TIdleEvent, void(TObject* Sender, bool& Done))
VX_EVENT_TYPE(TExceptionEvent, void(TObject* Sender, Exception* E))

class TMainLoop : public TObject {
    VX_CLASS(TMainLoop, TObject)
public:
    using TPostedProc = std::function<void()>;
    using TTimerHandle = uint64_t;

    // A loop with the given driver (the system driver when null). The newest loop alive is the current one
    // (MainLoop()): it receives the wake-ups and queued-call errors of worker threads.
    explicit TMainLoop(std::unique_ptr<TMainLoopDriver> driver = nullptr);
    ~TMainLoop() override;

    TMainLoopDriver& Driver() { return *driver_; }
    uint64_t TickCount() { return driver_->TickCount(); }

    // Any thread. Calls run in the order posted; a call posted by a running call runs on a later pass. target
    // names the object the call belongs to, for RemovePosted.
    void Post(TPostedProc call, const void* target = nullptr);
    // Drops the pending calls of target (an object being destroyed); any thread.
    void RemovePosted(const void* target);
    // The tick at which the posted call now running was posted.
    uint64_t PostedTick() const { return postedTick_; }

    // Calls tick every interval milliseconds (at least 1) from the loop, counting from now; a late loop gives
    // one tick, not several. Main thread.
    TTimerHandle StartTimer(uint32_t interval, std::function<void()> tick);
    void StopTimer(TTimerHandle handle);

    // Runs what is pending without waiting: the posted calls present when it starts, with due timers and the
    // synchronize queue served before each of them and at the end. May nest. Returns whether anything ran.
    bool ProcessMessages();
    // Processes and idles until Terminated.
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }

    // Reports the exception being handled (call it in a catch block): EAbort is ignored; OnException receives
    // the rest when set, otherwise ShowException.
    void HandleException(TObject* sender);
    void HandleException(TObject* sender, std::exception_ptr error);
    // The error box: the message, with a "." added unless it ends with one, through the user-interface services.
    void ShowException(const Exception& e);

    // For drivers that own the waiting (the forms layer's Qt loop): runs OnIdle once, handing its exceptions to
    // HandleException, and returns Done; and the tick at which the next timer is due (NoDeadline without one).
    bool Idle();
    uint64_t NextDeadline();

    // Called when nothing is pending; again without waiting while it leaves Done False.
    TIdleEvent OnIdle;
    TExceptionEvent OnException;

private:
    struct TPosted {
        uint64_t Sequence;
        uint64_t Tick;
        const void* Target;
        TPostedProc Call;
    };
    struct TTimerEntry {
        uint32_t Interval;
        uint64_t Due;
        std::function<void()> Tick;
    };

    bool ServeTimersAndSynchronize();
    bool RunDueTimers();

    std::unique_ptr<TMainLoopDriver> driver_;
    mutable std::mutex lock_;
    std::deque<TPosted> posted_;
    uint64_t nextSequence_ = 1;
    uint64_t postedTick_ = 0;
    std::map<TTimerHandle, TTimerEntry> timers_;
    TTimerHandle nextTimer_ = 1;
    std::atomic<bool> terminated_{false};
};

// The current main loop; one with the system driver is made on first use when none exists.
TMainLoop& MainLoop();

// Calls OnTimer every Interval milliseconds from the current main loop while Enabled, Interval > 0 and OnTimer is
// set. Changing any of the three restarts the period; destroying the timer cancels its pending tick. The loop
// must outlive the timer. Registered for component streams.
class TTimer : public TComponent {
    VX_CLASS(TTimer, TComponent)
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;
    static void Publish(TPublisher& p);

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    uint32_t Interval() const { return interval_; }
    void SetInterval(uint32_t value);
    TNotifyEvent OnTimer() const { return onTimer_; }
    void SetOnTimer(const TNotifyEvent& value);

protected:
    // One tick: calls OnTimer with the timer as Sender.
    virtual void Timer();

private:
    void UpdateTimer();

    bool enabled_ = true;
    uint32_t interval_ = 1000;
    TNotifyEvent onTimer_;
    TMainLoop* loop_ = nullptr;
    TMainLoop::TTimerHandle handle_ = 0;
};

} // namespace vx
