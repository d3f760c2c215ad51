/*
 * Measures a timer's ticks on a worker thread and has the main thread handle them. The worker
 * polls the counter until the due time, passes the tick through Synchronize and waits for the
 * handler before it computes the next due time, so ticks of one timer never overlap. TAsyncTimer
 * starts the worker when it is first let run; afterwards enabling, disabling and a zero interval
 * only open or close the event at which the worker waits.
 */
#include "engine/scene/AsyncTimer.h"

#include "engine/scene/EngineSceneUnitSections.h"
#include "rtl/Windows.h"

namespace vx {

namespace {

TAsyncTimerClock SystemClock()
{
    TAsyncTimerClock clock;
    clock.Counter = [] {
        int64_t count = 0;
        QueryPerformanceCounter(count);
        return count;
    };
    int64_t frequency = 0;
    QueryPerformanceFrequency(frequency);
    clock.Frequency = frequency > 0 ? frequency : 1;
    clock.Sleep = [](uint32_t milliseconds) { Sleep(milliseconds); };
    return clock;
}

} // namespace

// ---- TTimerThread ----

TTimerThread::TTimerThread(TAsyncTimer* timer) : timer_(timer), clock_(SystemClock()) {}

// The flag is set before the event, so a paused worker wakes, finds it and leaves Execute; without
// the event it would stay blocked and the join would never return. The join belongs here because
// Execute uses this class's members.
TTimerThread::~TTimerThread()
{
    Terminate();
    running_.SetEvent();
    TerminateAndWait();
}

void TTimerThread::Run()
{
    running_.SetEvent();
    if (!Started())
        Start();
}

// The interval in counter units: 250 ms at 10000000 counts a second are 2500000 counts. The
// product is formed in 64 bits, as it can exceed 32.
int64_t TTimerThread::Period() const
{
    return static_cast<int64_t>(Interval()) * clock_.Frequency / 1000;
}

bool TTimerThread::WaitWhilePaused()
{
    running_.WaitFor(INFINITE);
    return !Terminated();
}

void TTimerThread::Execute()
{
    int64_t last = clock_.Counter();
    int64_t due = last + Period();
    while (!Terminated()) {
        for (;;) {
            if (!WaitWhilePaused())
                return;
            last = clock_.Counter();
            if (last >= due)
                break;
            clock_.Sleep(1);
        }
        if (Terminated())
            return;
        Synchronize([this] { timer_->DoTimer(); });
        const int64_t now = clock_.Counter();
        // Counted from the detected tick; a handler that overran drops the missed ticks.
        due = last + Period();
        // With a period of 100, a tick due at 1000 and detected at 1003 sets the next one to 1103;
        // if the handler returns only at 1250, it becomes 1350.
        if (due <= now)
            due = now + Period();
    }
}

// ---- TAsyncTimer ----

TAsyncTimer::TAsyncTimer(TComponent* AOwner) : TComponent(AOwner), timer_(new TTimerThread(this))
{
    timer_->SetPriority(tpNormal);
    timer_->SetFreeOnTerminate(false);
    timer_->SetInterval(cDEFAULT_TIMER_INTERVAL);
}

TAsyncTimer::~TAsyncTimer()
{
    SetEnabled(false);
    delete timer_; // terminates, wakes and joins the worker, serving its pending tick without calling OnTimer
}

void TAsyncTimer::Publish(TPublisher& p)
{
    p.Property("Enabled", &TAsyncTimer::Enabled, &TAsyncTimer::SetEnabled).Default(0);
    p.Property("Interval", &TAsyncTimer::Interval, &TAsyncTimer::SetInterval).Default(cDEFAULT_TIMER_INTERVAL);
    p.Property("OnTimer", &TAsyncTimer::OnTimer);
    p.Property("ThreadPriority", &TAsyncTimer::ThreadPriority, &TAsyncTimer::SetThreadPriority);
}

void TAsyncTimer::SetEnabled(bool value)
{
    if (value == enabled_)
        return;
    enabled_ = value;
    // Forgotten on every change, so that a later SetInterval cannot wake the worker of a timer
    // that was disabled meanwhile.
    pausedByZeroInterval_ = false;
    workerRunning_ = value && timer_->Interval() != 0;
    if (!value)
        timer_->Pause();
    else if (workerRunning_)
        timer_->Run();
}

void TAsyncTimer::SetInterval(uint16_t value)
{
    if (value == 0 && workerRunning_) {
        // Paused before the worker can read the zero.
        timer_->Pause();
        timer_->SetInterval(value);
        workerRunning_ = false;
        pausedByZeroInterval_ = true;
        return;
    }
    // Stored before Run, so that the woken worker already reads the new interval.
    timer_->SetInterval(value);
    if (value != 0 && pausedByZeroInterval_) {
        timer_->Run();
        workerRunning_ = true;
        pausedByZeroInterval_ = false;
    }
}

void TAsyncTimer::SetClock(const TAsyncTimerClock& clock)
{
    // The worker reads its clock without a lock, so it must be in place before the thread starts.
    Assert(!timer_->Started(), "The clock of a started timer cannot change");
    timer_->SetClock(clock);
}

void TAsyncTimer::DoTimer()
{
    // Pausing does not recall a tick already on its way to the main thread; this test drops it
    // when the timer was disabled in between.
    if (enabled_ && OnTimer)
        OnTimer(this);
}

// ---- Unit start-up ----

void AsyncTimerInitialization()
{
    RegisterClasses({TAsyncTimer::StaticClass()});
}

void AsyncTimerFinalization()
{
    UnRegisterClass(TAsyncTimer::StaticClass());
}

} // namespace vx
