/*
 * Runs two kinds of worker thread whose handlers are called on the main thread through
 * Synchronize. The timer's worker loops through waiting to be active, sleeping and handing over a
 * tick; the plain thread's worker hands over one call and ends. The handlers are read inside the
 * synchronized call, so the value current at that moment counts. The components delete their
 * workers before their own fields go, since a worker points back at its component.
 */
#include "kernel/SThreadsObjectsTimers.h"

#include "kernel/KernelUnitSections.h"
#include "rtl/MainLoop.h"

#include <algorithm>

namespace vx {

// ---- TVDEThreadTimerclass ----

TVDEThreadTimerclass::TVDEThreadTimerclass(TVDEThreadTimer* timer) : timer_(timer) {}

TVDEThreadTimerclass::~TVDEThreadTimerclass()
{
    // The flag comes before the events: the worker tests it after both waits, and if woken first
    // it could go on to another round. Either wait may be the current one, so both events are set.
    Terminate();
    ending_.SetEvent();
    active_.SetEvent();
    TerminateAndWait();
}

void TVDEThreadTimerclass::SetActive(bool value)
{
    if (value) {
        active_.SetEvent();
        if (!Started())
            Start();
    } else {
        // A sleep under way is not cut short. With a delay of 1000, switching off at 300 and on
        // again at 600 still gives a tick at about 1000.
        active_.ResetEvent();
    }
}

void TVDEThreadTimerclass::Execute()
{
    while (!Terminated()) {
        active_.WaitFor(INFINITE);
        if (Terminated())
            return;
        // A negative delay counts as 0; cast unclamped, -1 would become INFINITE. The handler's
        // time adds to the period: delay 100 and a 30 ms handler give a tick about every 130 ms.
        ending_.WaitFor(static_cast<uint32_t>(std::max<int32_t>(delay_.load(), 0)));
        if (Terminated())
            return;
        Synchronize([this] {
            // Served by the destructor's wait as well: then nothing is called.
            if (Terminated())
                return;
            try {
                timer_->Tick();
            } catch (...) {
                // The worker goes on ticking; the error is the main loop's to report.
                MainLoop().HandleException(timer_, std::current_exception());
            }
        });
    }
}

// ---- TVDEThreadTimer ----

TVDEThreadTimer::TVDEThreadTimer(TComponent* AOwner) : TComponent(AOwner), worker_(new TVDEThreadTimerclass(this))
{
    worker_->SetDelay(delay_);
}

TVDEThreadTimer::~TVDEThreadTimer()
{
    onTimer_ = TNotifyEvent();
    delete worker_;
}

void TVDEThreadTimer::Publish(TPublisher& p)
{
    p.Property("Active", &TVDEThreadTimer::Active, &TVDEThreadTimer::SetActive).Default(0);
    p.Property("Delay", &TVDEThreadTimer::Delay, &TVDEThreadTimer::SetDelay).Default(100);
    p.Property("OnTimer", &TVDEThreadTimer::OnTimer, &TVDEThreadTimer::SetOnTimer);
}

void TVDEThreadTimer::SetActive(bool value)
{
    active_ = value;
    worker_->SetActive(value);
}

void TVDEThreadTimer::SetDelay(int32_t value)
{
    delay_ = value;
    worker_->SetDelay(value);
}

void TVDEThreadTimer::Tick()
{
    // Read when the tick runs: a handler cleared or a timer paused meanwhile gets nothing.
    if (active_ && onTimer_)
        onTimer_(this);
}

// ---- TVDEThreadclass ----

TVDEThreadclass::~TVDEThreadclass()
{
    TerminateAndWait();
}

void TVDEThreadclass::Execute()
{
    Synchronize([this] {
        if (!Terminated() && !thread_->destroying_ && thread_->OnExecute)
            thread_->OnExecute(thread_);
    });
}

// ---- TVDEThread ----

TVDEThread::TVDEThread(TComponent* AOwner) : TComponent(AOwner), worker_(new TVDEThreadclass(this)) {}

TVDEThread::~TVDEThread()
{
    // Set before the delete, because the worker's destructor waits, and a call served during that
    // wait must find the flag.
    destroying_ = true;
    delete worker_;
}

void TVDEThread::Publish(TPublisher& p)
{
    p.Property("Active", &TVDEThread::Active, &TVDEThread::SetActive).Default(0);
    p.Property("OnExecute", &TVDEThread::OnExecute);
}

void TVDEThread::SetActive(bool value)
{
    active_ = value;
    // Going back to false does not withdraw a call already on its way, since the worker does not
    // test active_.
    if (value && !worker_->Started())
        worker_->Start();
}

void TVDEThread::Execute()
{
    if (OnExecute)
        OnExecute(this);
}

// ---- Unit start-up ----

void SThreadsObjectsTimersInitialization()
{
    RegisterClasses({TVDEThread::StaticClass(), TVDEThreadTimer::StaticClass()});
}

void SThreadsObjectsTimersFinalization()
{
    UnRegisterClass(TVDEThreadTimer::StaticClass());
    UnRegisterClass(TVDEThread::StaticClass());
}

} // namespace vx
