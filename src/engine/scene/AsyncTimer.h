// A timer component whose ticks a worker thread measures on the high-resolution counter, independent of the main
// loop's load, while OnTimer still runs on the main thread.
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesThreads.h"
#include "rtl/SyncObjs.h"
#include "rtl/TypInfo.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace vx {

inline constexpr uint16_t cDEFAULT_TIMER_INTERVAL = 1000;

class TAsyncTimer;

// Where the worker reads the time and how it waits between reads; tests replace the system's.
struct TAsyncTimerClock {
    std::function<int64_t()> Counter;
    // Counts per second, never 0.
    int64_t Frequency = 1;
    std::function<void(uint32_t milliseconds)> Sleep;
};

// The worker: waits until the next due time, hands the tick to the main thread and waits for it to be handled.
class TTimerThread : public TThread {
    VX_CLASS(TTimerThread, TThread)
public:
    explicit TTimerThread(TAsyncTimer* timer);
    ~TTimerThread() override;

    uint16_t Interval() const { return interval_.load(std::memory_order_relaxed); }
    void SetInterval(uint16_t value) { interval_.store(value, std::memory_order_relaxed); }
    // Pausing takes effect between counter reads; Resume lets a paused (or never started) worker run.
    void Pause() { running_.ResetEvent(); }
    void Run();
    void SetClock(const TAsyncTimerClock& clock) { clock_ = clock; }

protected:
    void Execute() override;

private:
    int64_t Period() const;
    // Blocks while paused; false when termination was asked for.
    bool WaitWhilePaused();

    TAsyncTimer* timer_;
    std::atomic<uint16_t> interval_{cDEFAULT_TIMER_INTERVAL};
    TEvent running_{true, false};
    TAsyncTimerClock clock_;
};

class TAsyncTimer : public TComponent {
    VX_CLASS(TAsyncTimer, TComponent)
public:
    explicit TAsyncTimer(TComponent* AOwner);
    // Ends and joins the worker; no tick arrives afterwards.
    ~TAsyncTimer() override;
    static void Publish(TPublisher& p);

    bool Enabled() const { return enabled_; }
    // With Interval 0 the worker stays paused.
    void SetEnabled(bool value);
    uint16_t Interval() const { return timer_->Interval(); }
    // Takes effect from the next due time on. Interval 0 pauses a running worker (it would tick back to back); a
    // later non-zero interval resumes that worker, but no worker paused otherwise.
    void SetInterval(uint16_t value);
    TThreadPriority ThreadPriority() const { return timer_->Priority(); }
    void SetThreadPriority(TThreadPriority value) { timer_->SetPriority(value); }
    // Replaces the worker's clock; only before the timer is first enabled.
    void SetClock(const TAsyncTimerClock& clock);

    TNotifyEvent OnTimer;

private:
    friend class TTimerThread;
    // One tick, on the main thread.
    void DoTimer();

    bool enabled_ = false;
    // The worker was let run and not paused since; paused by SetInterval(0) while it ran.
    bool workerRunning_ = false;
    bool pausedByZeroInterval_ = false;
    TTimerThread* timer_;
};

} // namespace vx
