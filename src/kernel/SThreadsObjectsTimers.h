// Thread components: a timer whose worker thread sleeps and then hands each tick to the main thread, and a thread
// that runs its handler once on the main thread.
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesThreads.h"
#include "rtl/SyncObjs.h"
#include "rtl/TypInfo.h"

#include <atomic>
#include <cstdint>

namespace vx {

class TVDEThreadTimer;
class TVDEThread;

// The timer's worker: while active, sleeps Delay milliseconds, then runs the tick on the main thread and waits
// for it. Inactive, it waits without ticking.
class TVDEThreadTimerclass : public TThread {
    VX_CLASS(TVDEThreadTimerclass, TThread)
public:
    explicit TVDEThreadTimerclass(TVDEThreadTimer* timer);
    // Ends the worker and waits for it; a tick waiting for the main thread runs without calling anyone.
    ~TVDEThreadTimerclass() override;

    void SetActive(bool value);
    void SetDelay(int32_t value) { delay_.store(value); }

protected:
    void Execute() override;

private:
    TVDEThreadTimer* timer_;
    std::atomic<int32_t> delay_{100};
    TEvent active_{true, false};
    // Set on the way out, so that the sleep ends at once.
    TEvent ending_{true, false};
};

class TVDEThreadTimer : public TComponent {
    VX_CLASS(TVDEThreadTimer, TComponent)
public:
    explicit TVDEThreadTimer(TComponent* AOwner);
    // Ends the worker: no tick is delivered afterwards.
    ~TVDEThreadTimer() override;
    static void Publish(TPublisher& p);

    bool Active() const { return active_; }
    void SetActive(bool value);
    int32_t Delay() const { return delay_; }
    // Takes effect at the next sleep.
    void SetDelay(int32_t value);
    TNotifyEvent OnTimer() const { return onTimer_; }
    void SetOnTimer(const TNotifyEvent& value) { onTimer_ = value; }

private:
    friend class TVDEThreadTimerclass;
    // One tick, on the main thread.
    void Tick();

    bool active_ = false;
    int32_t delay_ = 100;
    TNotifyEvent onTimer_;
    TVDEThreadTimerclass* worker_;
};

// The thread's worker: once resumed, runs OnExecute on the main thread and ends.
class TVDEThreadclass : public TThread {
    VX_CLASS(TVDEThreadclass, TThread)
public:
    explicit TVDEThreadclass(TVDEThread* thread) : thread_(thread) {}
    ~TVDEThreadclass() override;

protected:
    void Execute() override;

private:
    TVDEThread* thread_;
};

class TVDEThread : public TComponent {
    VX_CLASS(TVDEThread, TComponent)
public:
    explicit TVDEThread(TComponent* AOwner);
    // Waits for a worker still running; its handler is not called afterwards.
    ~TVDEThread() override;
    static void Publish(TPublisher& p);

    bool Active() const { return active_; }
    // True starts the worker the first time; later changes only store the value.
    void SetActive(bool value);
    // Runs OnExecute at once in the calling thread when it is set.
    void Execute();

    TNotifyEvent OnExecute;

private:
    friend class TVDEThreadclass;
    bool active_ = false;
    bool destroying_ = false;
    TVDEThreadclass* worker_;
};

} // namespace vx
