// Threads: TThread with Synchronize and Queue, and the main thread's synchronize queue.
//
// Worker threads hand work to the main thread through Synchronize (waits until the main thread ran it) or Queue
// (does not wait). The main thread runs that work in CheckSynchronize, which the main loop calls between its
// posted calls and which WaitFor calls while the main thread waits for a worker.
#pragma once

#include "rtl/SysUtils.h"
#include "rtl/SystemObject.h"
#include "rtl/TypInfo.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace vx {

VX_DECLARE_EXCEPTION(EThread, Exception, "")

using TThreadID = uint32_t;
using TThreadMethod = std::function<void()>;

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };
VX_ENUM_TYPE(TThreadPriority, "tpIdle", "tpLowest", "tpLower", "tpNormal", "tpHigher", "tpHighest", "tpTimeCritical")

// The system id of the process's main thread (set when the run-time layer starts), and of the calling thread.
extern TThreadID MainThreadID;
TThreadID GetCurrentThreadID();
bool IsMainThread();

// Called (from any thread) whenever work is added to the synchronize queue, so that a waiting main loop wakes.
void SetWakeMainThread(std::function<void()> wake);
// Receives the exceptions of queued calls that nobody waits for; the main loop installs its handler here.
// Unset, the message goes to standard error.
void SetApplicationHandleException(std::function<void(std::exception_ptr)> handler);

// Runs the calls waiting in the synchronize queue; main thread only (EThread otherwise). Returns whether any
// ran. The calls present when it starts run; calls they add wait for the next round.
bool CheckSynchronize();

// A thread of the system. Creating one never starts it: Start (or Resume) does. A class whose Execute uses its
// own members calls TerminateAndWait first in its own destructor, since those members are gone by the time this
// destructor runs.
//
// Who destroys a started thread is decided once, under the synchronize lock: the thread itself when it ends with
// FreeOnTerminate set and nobody has begun destroying it, otherwise whoever destroys it from outside. A thread
// that frees itself belongs to itself while it runs: destroying it from outside then is an internal error
// (EAssertionFailed; raised in a destructor, it ends the program).
class TThread : public TObject {
    VX_CLASS(TThread, TObject)
public:
    TThread();
    // A started thread is terminated and waited for (TerminateAndWait); a thread that was never started goes
    // without running.
    ~TThread() override;

    void Start();
    // Starts a thread that was never started; a started thread is left as it is.
    void Resume();
    // A thread that is not running stays suspended; a running one cannot be suspended here (EThread).
    void Suspend();
    // Sets Terminated; Execute is expected to look at it and return.
    void Terminate();
    // Waits until the thread has ended and returns ReturnValue. On the main thread, the synchronize queue is
    // served meanwhile. Raises EThread for a thread that frees itself and when called from the thread itself.
    uint32_t WaitFor();

    bool Terminated() const { return terminated_.load(); }
    bool Started() const { return started_; }
    bool Finished() const { return finished_.load(); }
    bool Suspended() const { return !started_; }
    bool FreeOnTerminate() const { return freeOnTerminate_.load(); }
    void SetFreeOnTerminate(bool value) { freeOnTerminate_.store(value); }
    TThreadPriority Priority() const { return priority_; }
    void SetPriority(TThreadPriority value);
    // 0 until the thread runs.
    TThreadID ThreadID() const { return threadId_.load(); }
    uint32_t ReturnValue() const { return returnValue_; }
    void SetReturnValue(uint32_t value) { returnValue_ = value; }
    // The exception that ended Execute (or escaped OnTerminate), null when none.
    std::exception_ptr FatalException() const { return fatalException_; }
    // The message of FatalException, empty when none.
    std::string FatalExceptionMessage() const;

    // Runs on the main thread after Execute, with the thread as Sender.
    TNotifyEvent OnTerminate;

    // Runs method on the main thread: at once when called there, otherwise queued and waited for; an exception
    // of the method is raised again in the calling thread.
    void Synchronize(const TThreadMethod& method);
    static void Synchronize(TThread* thread, const TThreadMethod& method);
    // Runs method on the main thread without waiting; called on the main thread it runs at once.
    void Queue(const TThreadMethod& method);
    static void Queue(TThread* thread, const TThreadMethod& method);
    // Drops the queued calls of that thread that have not run yet (nil: those queued without a thread).
    static void RemoveQueuedEvents(TThread* thread);

protected:
    virtual void Execute() = 0;
    // Runs OnTerminate through Synchronize.
    virtual void DoTerminate();
    // Begins destruction from outside: claims the thread (from here on it never frees itself), terminates it and
    // waits until Execute and OnTerminate are done, serving the synchronize queue on the main thread meanwhile.
    // Raises EAssertionFailed for a running thread that frees itself. Does nothing for a thread that was never
    // started, on the thread itself and when done already.
    void TerminateAndWait();

private:
    enum class TDisposal { Open, BySelf, ByOutside };

    void Run();
    void ApplyPriority();
    void WaitUntilFinished();
    bool OnOwnThread() const;

    std::thread thread_;
    std::mutex joinLock_;
    // Who destroys the thread; guarded by the synchronize lock, like finished_ changes.
    TDisposal disposal_ = TDisposal::Open;
    bool started_ = false;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> freeOnTerminate_{false};
    std::atomic<TThreadID> threadId_{0};
    std::atomic<TThreadPriority> priority_{tpNormal};
    uint32_t returnValue_ = 0;
    std::exception_ptr fatalException_;
};

} // namespace vx
