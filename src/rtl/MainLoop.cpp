/*
 * Runs queued work on the main thread: Run repeats passes over the synchronize queue, due timers
 * and posted calls, idles once a pass finds nothing, and sleeps in the driver when idling is done
 * too. Posting appends under the loop's lock and then wakes the driver, whose flag remembers a
 * wake-up that comes before the sleep. Callbacks run with that lock released, so they may post,
 * stop timers or nest another pass. A separate list of living loops decides which one MainLoop
 * returns and which one the global hooks serve.
 */
#include "rtl/MainLoop.h"

#include "rtl/RtlUnitSections.h"

#include "rtl/ClassesThreads.h"
#include "rtl/Dialogs.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace vx {

// ---- Drivers --------------------------------------------------------------------------------------------------

uint64_t TSystemLoopDriver::TickCount()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void TSystemLoopDriver::Wait(uint64_t deadline)
{
    std::unique_lock lock(lock_);
    if (deadline == NoDeadline) {
        woken_.wait(lock, [this] { return wake_; });
    } else {
        // The deadline counts from the same steady-clock epoch as TickCount, so a wait until 1500
        // ends no earlier than the moment TickCount reads 1500.
        const std::chrono::steady_clock::time_point until{std::chrono::milliseconds(deadline)};
        woken_.wait_until(lock, until, [this] { return wake_; });
    }
    // Cleared under the lock, after a timeout as well; several Wake calls before this point count
    // as one.
    wake_ = false;
}

void TSystemLoopDriver::Wake()
{
    {
        std::lock_guard lock(lock_);
        wake_ = true;
    }
    woken_.notify_all();
}

uint64_t TManualClockDriver::TickCount()
{
    std::lock_guard lock(lock_);
    return now_;
}

void TManualClockDriver::Wait(uint64_t deadline)
{
    std::unique_lock lock(lock_);
    // A pending wake-up takes precedence and leaves the clock where it is; max keeps a deadline
    // already past from turning the clock back.
    if (!wake_ && deadline != NoDeadline) {
        now_ = std::max(now_, deadline);
        return;
    }
    woken_.wait(lock, [this] { return wake_; });
    wake_ = false;
}

void TManualClockDriver::Wake()
{
    {
        std::lock_guard lock(lock_);
        wake_ = true;
    }
    woken_.notify_all();
}

void TManualClockDriver::Advance(uint64_t milliseconds)
{
    // Moves the clock without notifying, so a loop blocked without a deadline stays blocked until
    // Wake.
    std::lock_guard lock(lock_);
    now_ += milliseconds;
}

// ---- The loops alive ------------------------------------------------------------------------------------------

namespace {

std::mutex loopsLock;
std::vector<TMainLoop*> loops;

void InstallHooks(TMainLoop* loop)
{
    if (loop == nullptr) {
        SetWakeMainThread(nullptr);
        SetApplicationHandleException(nullptr);
        return;
    }
    // The hooks hold a bare pointer to the loop, which is why the destructor has to replace them.
    SetWakeMainThread([loop] { loop->Driver().Wake(); });
    SetApplicationHandleException([loop](std::exception_ptr error) { loop->HandleException(loop, error); });
}

} // namespace

TMainLoop& MainLoop()
{
    {
        // The lock is released before the static below is built, because its constructor takes the
        // same non-recursive mutex.
        std::lock_guard lock(loopsLock);
        if (!loops.empty())
            return *loops.back();
    }
    static TMainLoop defaultLoop;
    return defaultLoop;
}

TMainLoop::TMainLoop(std::unique_ptr<TMainLoopDriver> driver)
    : driver_(driver ? std::move(driver) : std::make_unique<TSystemLoopDriver>())
{
    std::lock_guard lock(loopsLock);
    loops.push_back(this);
    InstallHooks(this);
}

TMainLoop::~TMainLoop()
{
    std::lock_guard lock(loopsLock);
    // Loops may die in any order, so the entry is found by value; the newest survivor then gets
    // the hooks.
    std::erase(loops, this);
    InstallHooks(loops.empty() ? nullptr : loops.back());
}

// ---- Posted calls and timers ----------------------------------------------------------------------------------

void TMainLoop::Post(TPostedProc call, const void* target)
{
    {
        std::lock_guard lock(lock_);
        // Numbering and appending under one lock keeps the queue sorted by Sequence, which
        // ProcessMessages relies on when it tests only the front.
        posted_.push_back({nextSequence_++, driver_->TickCount(), target, std::move(call)});
    }
    driver_->Wake();
}

void TMainLoop::RemovePosted(const void* target)
{
    std::lock_guard lock(lock_);
    // A null target matches every pending call posted without one. A call that ProcessMessages has
    // already taken out is not stopped.
    std::erase_if(posted_, [target](const TPosted& p) { return p.Target == target; });
}

TMainLoop::TTimerHandle TMainLoop::StartTimer(uint32_t interval, std::function<void()> tick)
{
    // An interval of 0 would make the timer due again on every pass, and the loop would never
    // sleep.
    interval = std::max<uint32_t>(interval, 1);
    const uint64_t due = driver_->TickCount() + interval;
    std::lock_guard lock(lock_);
    // Handles start at 1 and are not reused, so TTimer can take 0 as no timer, and a stale handle
    // cannot hit a newer one.
    const TTimerHandle handle = nextTimer_++;
    timers_[handle] = TTimerEntry{interval, due, std::move(tick)};
    return handle;
}

void TMainLoop::StopTimer(TTimerHandle handle)
{
    std::lock_guard lock(lock_);
    timers_.erase(handle);
}

bool TMainLoop::RunDueTimers()
{
    const uint64_t now = driver_->TickCount();
    std::vector<std::pair<uint64_t, TTimerHandle>> due;
    {
        std::lock_guard lock(lock_);
        for (const auto& [handle, entry] : timers_)
            if (entry.Due <= now)
                due.emplace_back(entry.Due, handle);
    }
    // Ticks run by due time, and by handle, the older timer first, where the times are equal.
    std::sort(due.begin(), due.end());
    bool ran = false;
    for (const auto& [when, handle] : due) {
        std::function<void()> tick;
        {
            // A tick may have stopped or restarted the timers after it.
            std::lock_guard lock(lock_);
            auto it = timers_.find(handle);
            // The second test skips a timer that a nested pass has already served and moved on.
            if (it == timers_.end() || it->second.Due > now)
                continue;
            // Counts from now rather than from the missed time: with interval 100, due 1000 and
            // now 1350, one tick runs and the next is due at 1450.
            it->second.Due = now + it->second.Interval;
            // The copy keeps the function alive when the tick stops its own timer and so erases
            // the entry.
            tick = it->second.Tick;
        }
        ran = true;
        try {
            tick();
        } catch (...) {
            HandleException(this, std::current_exception());
        }
    }
    return ran;
}

uint64_t TMainLoop::NextDeadline()
{
    std::lock_guard lock(lock_);
    // NoDeadline is the largest value, so any timer lowers it, and with no timers it is returned
    // as it stands.
    uint64_t deadline = NoDeadline;
    for (const auto& [handle, entry] : timers_)
        deadline = std::min(deadline, entry.Due);
    return deadline;
}

// ---- Running --------------------------------------------------------------------------------------------------

bool TMainLoop::ServeTimersAndSynchronize()
{
    bool ran = false;
    try {
        ran = CheckSynchronize();
    } catch (...) {
        HandleException(this, std::current_exception());
    }
    // RunDueTimers stands first so that the short circuit cannot skip the timers after
    // synchronized calls have run.
    return RunDueTimers() || ran;
}

bool TMainLoop::ProcessMessages()
{
    if (!IsMainThread())
        throw EThread("The main loop runs on the main thread only");
    bool ran = ServeTimersAndSynchronize();
    uint64_t limit = 0;
    {
        std::lock_guard lock(lock_);
        // Bounds the pass so that calls which keep posting cannot hold it forever. With calls 5
        // and 6 queued the limit is 7; a call posted by 5 gets number 7 and waits for a later
        // pass.
        limit = nextSequence_;
    }
    for (;;) {
        TPosted call;
        {
            std::lock_guard lock(lock_);
            if (posted_.empty() || posted_.front().Sequence >= limit)
                break;
            // Taken off the queue before it runs, so a nested pass cannot run it twice.
            call = std::move(posted_.front());
            posted_.pop_front();
        }
        ran = true;
        // Saved because the call may run a nested pass, which sets postedTick_ for its own calls.
        const uint64_t outerTick = postedTick_;
        postedTick_ = call.Tick;
        try {
            call.Call();
        } catch (...) {
            HandleException(this, std::current_exception());
        }
        postedTick_ = outerTick;
        ServeTimersAndSynchronize();
    }
    return ran;
}

bool TMainLoop::Idle()
{
    bool done = true;
    try {
        OnIdle(this, done);
    } catch (...) {
        HandleException(this, std::current_exception());
        // Overrides a False left by the handler before it threw, which would otherwise call the
        // failing handler again without a pause.
        done = true;
    }
    return done;
}

void TMainLoop::Run()
{
    // Set once OnIdle said it is done and nothing ran since: a wake-up with nothing to do idles no further.
    bool idleDone = false;
    while (!terminated_) {
        if (ProcessMessages()) {
            idleDone = false;
            continue;
        }
        if (!idleDone) {
            idleDone = Idle();
            // Goes round once more even when idling is done, so that work queued by OnIdle runs
            // before the loop sleeps.
            continue;
        }
        driver_->Wait(NextDeadline());
    }
}

void TMainLoop::Terminate()
{
    // The flag is set before the wake-up so that the woken loop sees it. Nothing resets it: a
    // later Run returns at once.
    terminated_ = true;
    driver_->Wake();
}

// ---- Exceptions -----------------------------------------------------------------------------------------------

void TMainLoop::HandleException(TObject* sender)
{
    HandleException(sender, std::current_exception());
}

void TMainLoop::HandleException(TObject* sender, std::exception_ptr error)
{
    // Null when no exception is being handled, as when the one-argument form is called outside a
    // catch block.
    if (!error)
        return;
    auto report = [&](Exception& e) {
        if (!OnException) {
            ShowException(e);
            return;
        }
        try {
            OnException(sender, &e);
        } catch (const Exception& inner) {
            ShowException(inner);
        } catch (const std::exception& inner) {
            ShowException(Exception(inner.what()));
        }
    };
    try {
        // Rethrowing lets the catch clauses sort the error by type; EAbort must come before its
        // base Exception, or it would be reported.
        std::rethrow_exception(error);
    } catch (const EAbort&) {
    } catch (Exception& e) {
        report(e);
    } catch (const std::exception& e) {
        Exception wrapped(e.what());
        report(wrapped);
    } catch (...) {
        Exception wrapped("Unknown exception");
        report(wrapped);
    }
}

void TMainLoop::ShowException(const Exception& e)
{
    std::string message = e.Message();
    // The cast makes bytes of UTF-8 characters compare above '.'; as signed char they would be
    // negative.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        message += '.';
    MessageBox(message, MessageDlgCaption(mtCustom), MB_OK | MB_ICONSTOP);
}

// ---- TTimer --------------------------------------------------------------------------------------------------

void MainLoopInitialization()
{
    RegisterClass(TTimer::StaticClass());
}

void MainLoopFinalization()
{
    UnRegisterClass(TTimer::StaticClass());
}

TTimer::TTimer(TComponent* owner) : TComponent(owner) {}

TTimer::~TTimer()
{
    if (handle_ != 0)
        loop_->StopTimer(handle_);
}

void TTimer::Publish(TPublisher& p)
{
    // The defaults match the initial values of the fields in the class.
    p.Property("Enabled", &TTimer::Enabled, &TTimer::SetEnabled).Default(1);
    p.Property("Interval", &TTimer::Interval, &TTimer::SetInterval).Default(1000);
    p.Property("OnTimer", &TTimer::OnTimer, &TTimer::SetOnTimer);
}

void TTimer::SetEnabled(bool value)
{
    if (value != enabled_) {
        enabled_ = value;
        UpdateTimer();
    }
}

void TTimer::SetInterval(uint32_t value)
{
    if (value != interval_) {
        interval_ = value;
        UpdateTimer();
    }
}

void TTimer::SetOnTimer(const TNotifyEvent& value)
{
    onTimer_ = value;
    UpdateTimer();
}

void TTimer::Timer()
{
    onTimer_(this);
}

void TTimer::UpdateTimer()
{
    if (handle_ != 0) {
        // Handles belong to one loop, so the timer is stopped on the loop that started it, even if
        // MainLoop has since become another.
        loop_->StopTimer(handle_);
        handle_ = 0;
    }
    if (enabled_ && interval_ > 0 && onTimer_.Assigned()) {
        loop_ = &MainLoop();
        handle_ = loop_->StartTimer(interval_, [this] { Timer(); });
    }
}

} // namespace vx
