/*
 * Runs system threads and carries calls from them to the main thread through one shared queue.
 * Synchronize and Queue put an entry in it; CheckSynchronize, on the main thread, takes entries
 * out in order and runs them, and Synchronize sleeps until its own entry is marked done. A thread
 * passes through Start, Run, Execute and DoTerminate, after which finished_ is set under the
 * queue's lock. That same lock decides whether the thread deletes itself or is destroyed from
 * outside. A main thread waiting for a worker keeps serving the queue, since the worker may itself
 * be waiting for a call to run.
 */
#include "rtl/ClassesThreads.h"

#include "rtl/RtlUnitSections.h"

#include <deque>
#include <iostream>
#include <memory>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

namespace vx {

TThreadID GetCurrentThreadID()
{
    // The system call is made once per thread; later calls read the thread's own stored copy.
    thread_local const TThreadID id = static_cast<TThreadID>(::syscall(SYS_gettid));
    return id;
}

TThreadID MainThreadID = 0;

// The process's first thread carries the process id as its thread id, whichever thread starts the libraries.
void ClassesInitialization()
{
    MainThreadID = static_cast<TThreadID>(::getpid());
}

bool IsMainThread()
{
    // Asked on every pass of the message loop: each thread finds its answer once, as it finds its id.
    thread_local const bool isMain = GetCurrentThreadID() == static_cast<TThreadID>(::getpid());
    return isMain;
}

namespace {

// Shared by the queue and, for Synchronize, the waiting thread, so it outlives its removal from
// the queue. Done and Error change only under the queue's lock.
struct TSyncEntry {
    uint64_t Sequence = 0;
    TThread* Thread = nullptr;
    TThreadMethod Method;
    // True for Synchronize: an exception then goes back to the caller instead of to
    // HandleException, and RemoveQueuedEvents leaves the entry alone.
    bool Waited = false;
    bool Done = false;
    std::exception_ptr Error;
};

// One lock and one condition for the queue, for waiters in Synchronize and for WaitFor: every change of either
// notifies all, and the few waiters each check their own condition.
struct TSyncState {
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<std::shared_ptr<TSyncEntry>> Entries;
    uint64_t NextSequence = 1;
    std::function<void()> Wake;
    std::function<void(std::exception_ptr)> HandleException;
};

TSyncState& Sync()
{
    static TSyncState state;
    return state;
}

// Numbering and appending happen under one lock, so Sequence rises from front to back of the
// queue, which CheckSynchronize relies on to find where its round ends.
void Enqueue(const std::shared_ptr<TSyncEntry>& entry)
{
    TSyncState& s = Sync();
    std::function<void()> wake;
    {
        std::lock_guard lock(s.Lock);
        entry->Sequence = s.NextSequence++;
        s.Entries.push_back(entry);
        // Copied so that it can be called after the lock is released; a wake function that reaches
        // back into this queue would otherwise block on a mutex its thread already holds.
        wake = s.Wake;
    }
    // Reaches a main thread asleep in WaitUntilFinished, which must wake to run the new entry.
    s.Changed.notify_all();
    if (wake)
        wake();
}

// An exception_ptr gives no access to what it holds, so the exception is thrown again and caught
// by type.
std::string MessageOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

int NiceOf(TThreadPriority priority)
{
    // Indexed by the enum's order, so the two must stay in step: tpNormal is 3 and gives 0,
    // tpHighest is 5 and gives -10.
    static const int nice[] = {19, 10, 5, 0, -5, -10, -15};
    return nice[priority];
}

} // namespace

void SetWakeMainThread(std::function<void()> wake)
{
    std::lock_guard lock(Sync().Lock);
    Sync().Wake = std::move(wake);
}

void SetApplicationHandleException(std::function<void(std::exception_ptr)> handler)
{
    std::lock_guard lock(Sync().Lock);
    Sync().HandleException = std::move(handler);
}

bool CheckSynchronize()
{
    if (!IsMainThread())
        throw EThread("CheckSynchronize called from thread $" + std::to_string(GetCurrentThreadID()) +
                      ", which is NOT the main thread");
    TSyncState& s = Sync();
    uint64_t limit = 0;
    {
        std::lock_guard lock(s.Lock);
        if (s.Entries.empty())
            return false;
        // Marks the end of this round. With entries 5 and 6 waiting the limit is 7; a call they
        // add gets number 7 or more and stays for the next round, so calls that keep queueing
        // others cannot hold the main thread here.
        limit = s.NextSequence;
    }
    bool ran = false;
    for (;;) {
        std::shared_ptr<TSyncEntry> entry;
        std::function<void(std::exception_ptr)> handler;
        {
            std::lock_guard lock(s.Lock);
            if (s.Entries.empty() || s.Entries.front()->Sequence >= limit)
                break;
            // Taken out before it runs, and run without the lock, so the method may queue more
            // calls or wait for a thread, even entering CheckSynchronize again.
            entry = std::move(s.Entries.front());
            s.Entries.pop_front();
            handler = s.HandleException;
        }
        ran = true;
        std::exception_ptr error;
        try {
            entry->Method();
        } catch (...) {
            error = std::current_exception();
        }
        if (entry->Waited) {
            {
                std::lock_guard lock(s.Lock);
                // Handed over whole: only the waiting thread holds the exception from here on.
                entry->Error = std::move(error);
                entry->Done = true;
            }
            s.Changed.notify_all();
        } else if (error) {
            if (handler)
                handler(error);
            else
                std::cerr << "Exception in a queued call: " << MessageOf(error) << '\n';
        }
    }
    return ran;
}

// ---- TThread --------------------------------------------------------------------------------------------------

TThread::TThread() = default;

TThread::~TThread()
{
    // By now only this class's part of the object is left. For a thread never started, or one
    // deleting itself, this returns at once.
    TerminateAndWait();
    {
        std::lock_guard lock(joinLock_);
        if (thread_.joinable()) {
            // Freeing itself, the thread cannot join itself; it is ending anyway.
            if (OnOwnThread())
                thread_.detach();
            else
                thread_.join();
        }
    }
    // Queued calls that name this thread may use it, so those still waiting are dropped before it
    // is gone.
    RemoveQueuedEvents(this);
}

bool TThread::OnOwnThread() const
{
    return threadId_.load() == GetCurrentThreadID();
}

// The choice of who destroys the thread is made under the same lock in Run, so exactly one side
// wins. Once ByOutside is set, Run finds disposal_ no longer Open and leaves the object alone,
// even if FreeOnTerminate is set later.
void TThread::TerminateAndWait()
{
    if (!started_ || OnOwnThread())
        return;
    bool freesItself = false;
    {
        std::lock_guard lock(Sync().Lock);
        if (disposal_ == TDisposal::BySelf)
            freesItself = true;
        else if (disposal_ == TDisposal::Open && freeOnTerminate_.load() && !finished_.load())
            freesItself = true;
        else
            disposal_ = TDisposal::ByOutside;
    }
    Assert(!freesItself, "A running thread that frees itself cannot be destroyed from outside");
    Terminate();
    WaitUntilFinished();
    std::lock_guard lock(joinLock_);
    if (thread_.joinable())
        thread_.join();
}

void TThread::Start()
{
    if (started_)
        throw EThread("Cannot call Start on a running or terminated thread");
    // Set before the thread exists, because the new thread may read it at once when it deletes
    // itself; a failed creation sets it back so that Start can be tried again.
    started_ = true;
    try {
        // Held until thread_ is set, so that a thread that ends and frees itself at once finds it complete.
        std::lock_guard lock(joinLock_);
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        started_ = false;
        throw EThread(std::string("Thread creation error: ") + e.what());
    }
}

void TThread::Resume()
{
    if (!started_)
        Start();
}

void TThread::Suspend()
{
    if (started_ && !finished_.load())
        throw EThread("A running thread cannot be suspended on this platform");
}

void TThread::Terminate()
{
    terminated_.store(true);
}

void TThread::SetPriority(TThreadPriority value)
{
    // Stored before threadId_ is read, while Run stores threadId_ before it reads priority_.
    // Whichever comes second sees the other's value, so a change made during start-up is not lost.
    priority_.store(value);
    if (threadId_.load() != 0 && !finished_.load())
        ApplyPriority();
}

// Lowering always works; raising above the process's own level needs privileges and is skipped without them.
void TThread::ApplyPriority()
{
    const TThreadID id = threadId_.load();
    if (id != 0)
        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(id), NiceOf(priority_.load()));
}

std::string TThread::FatalExceptionMessage() const
{
    return fatalException_ ? MessageOf(fatalException_) : std::string();
}

void TThread::Run()
{
    threadId_.store(GetCurrentThreadID());
    if (priority_.load() != tpNormal)
        ApplyPriority();
    try {
        Execute();
    } catch (...) {
        fatalException_ = std::current_exception();
    }
    try {
        DoTerminate();
    } catch (...) {
        // The exception of Execute is the first cause and is kept; one from OnTerminate is
        // recorded only when Execute ended normally.
        if (!fatalException_)
            fatalException_ = std::current_exception();
    }
    TSyncState& s = Sync();
    bool freeSelf = false;
    {
        std::lock_guard lock(s.Lock);
        // Changed under the lock, so a waiter cannot test it, miss the notification and then sleep
        // for good.
        finished_.store(true);
        if (freeOnTerminate_.load() && disposal_ == TDisposal::Open) {
            disposal_ = TDisposal::BySelf;
            freeSelf = true;
        }
    }
    // Unless it frees itself, the thread may be destroyed from here on: it touches nothing of itself any more.
    s.Changed.notify_all();
    if (freeSelf)
        delete this;
}

void TThread::DoTerminate()
{
    if (OnTerminate)
        Synchronize([this] { OnTerminate(this); });
}

void TThread::WaitUntilFinished()
{
    TSyncState& s = Sync();
    std::unique_lock lock(s.Lock);
    if (IsMainThread()) {
        while (!finished_.load()) {
            if (!s.Entries.empty()) {
                // CheckSynchronize takes this same lock, so it must be free during the call; the
                // loop then tests finished_ again before it sleeps.
                lock.unlock();
                CheckSynchronize();
                lock.lock();
                continue;
            }
            s.Changed.wait(lock);
        }
    } else {
        s.Changed.wait(lock, [this] { return finished_.load(); });
    }
}

uint32_t TThread::WaitFor()
{
    // Such a thread may delete itself during the wait, leaving nothing to join or to read the
    // result from.
    if (freeOnTerminate_.load())
        throw EThread("Cannot wait for a thread that frees itself");
    if (!started_)
        return returnValue_;
    if (threadId_.load() == GetCurrentThreadID())
        throw EThread("A thread cannot wait for itself");
    WaitUntilFinished();
    // Lets several callers wait for one thread: the first joins it, the others find it no longer
    // joinable and just return the value.
    std::lock_guard lock(joinLock_);
    if (thread_.joinable())
        thread_.join();
    return returnValue_;
}

void TThread::Synchronize(const TThreadMethod& method)
{
    Synchronize(this, method);
}

void TThread::Synchronize(TThread* thread, const TThreadMethod& method)
{
    // Queueing here would block for good, as the main thread would be waiting for a call only it
    // can run.
    if (IsMainThread()) {
        method();
        return;
    }
    auto entry = std::make_shared<TSyncEntry>();
    entry->Thread = thread;
    entry->Method = method;
    entry->Waited = true;
    Enqueue(entry);
    TSyncState& s = Sync();
    std::exception_ptr error;
    {
        std::unique_lock lock(s.Lock);
        s.Changed.wait(lock, [&] { return entry->Done; });
        error = std::move(entry->Error);
    }
    if (error)
        std::rethrow_exception(error);
}

void TThread::Queue(const TThreadMethod& method)
{
    Queue(this, method);
}

void TThread::Queue(TThread* thread, const TThreadMethod& method)
{
    if (IsMainThread()) {
        method();
        return;
    }
    auto entry = std::make_shared<TSyncEntry>();
    entry->Thread = thread;
    entry->Method = method;
    Enqueue(entry);
}

void TThread::RemoveQueuedEvents(TThread* thread)
{
    std::lock_guard lock(Sync().Lock);
    auto& entries = Sync().Entries;
    // Entries of Synchronize stay, because their callers sleep until Done is set and would never
    // wake if the entry vanished.
    std::erase_if(entries,
                  [thread](const std::shared_ptr<TSyncEntry>& e) { return !e->Waited && e->Thread == thread; });
}

} // namespace vx
