/*
 * Wraps the standard mutexes and condition variables as lock and event objects. The events and the
 * reader-writer lock keep their state under a mutex and wait on a condition, so each change that
 * can release a waiter is followed by a notification. The reader-writer lock counts holds per
 * thread, so the thread that began a read or write must also end it.
 */
#include "rtl/SyncObjs.h"

#include "rtl/SysUtils.h"

#include <chrono>

namespace vx {

void TCriticalSection::Acquire()
{
    mutex_.lock();
}

void TCriticalSection::Release()
{
    mutex_.unlock();
}

void TCriticalSection::Enter()
{
    Acquire();
}

void TCriticalSection::Leave()
{
    Release();
}

bool TCriticalSection::TryEnter()
{
    return mutex_.try_lock();
}

TEvent::TEvent(bool manualReset, bool initialState) : manualReset_(manualReset), signaled_(initialState) {}

void TEvent::SetEvent()
{
    {
        std::lock_guard lock(mutex_);
        signaled_ = true;
    }
    if (manualReset_) {
        signal_.notify_all();
    } else {
        signal_.notify_one();
    }
}

void TEvent::ResetEvent()
{
    std::lock_guard lock(mutex_);
    signaled_ = false;
}

TWaitResult TEvent::WaitFor(uint32_t timeout)
{
    std::unique_lock lock(mutex_);
    const auto isSignaled = [this] { return signaled_; };
    if (timeout == INFINITE) {
        signal_.wait(lock, isSignaled);
    } else if (!signal_.wait_for(lock, std::chrono::milliseconds(timeout), isSignaled)) {
        return wrTimeout;
    }
    // Still under the mutex, so a single waiter consumes the signal; any other one woken finds it
    // gone and waits on.
    if (!manualReset_) {
        signaled_ = false;
    }
    return wrSignaled;
}

void TEvent::Acquire()
{
    WaitFor(INFINITE);
}

// An event has no owner, so there is nothing to give back.
void TEvent::Release() {}

void TMultiReadExclusiveWriteSynchronizer::BeginRead()
{
    std::unique_lock lock(mutex_);
    const auto self = std::this_thread::get_id();
    auto held = readers_.find(self);
    // A nested read must not queue behind waiting writers: they wait for this thread's first read
    // to end, and neither would go on.
    if (held != readers_.end()) {
        ++held->second;
        return;
    }
    if (writer_ != self) {
        // New readers let waiting writers go first, so that a stream of readers cannot starve them.
        changed_.wait(lock, [this] { return writeDepth_ == 0 && waitingWriters_ == 0; });
    }
    readers_[self] = 1;
}

void TMultiReadExclusiveWriteSynchronizer::EndRead()
{
    std::lock_guard lock(mutex_);
    auto held = readers_.find(std::this_thread::get_id());
    Assert(held != readers_.end(), "EndRead without BeginRead");
    if (--held->second == 0) {
        readers_.erase(held);
        changed_.notify_all();
    }
}

bool TMultiReadExclusiveWriteSynchronizer::BeginWrite()
{
    std::unique_lock lock(mutex_);
    const auto self = std::this_thread::get_id();
    if (writeDepth_ > 0 && writer_ == self) {
        ++writeDepth_;
        return true;
    }
    // Compared at the end: if the count was 4 and another writer got in first, this grant makes it
    // 6 instead of 5, and the result is false.
    const uint64_t grantedBefore = writesGranted_;
    // A reader asking to write sets its read locks aside while it waits: two such readers would otherwise wait
    // for each other forever.
    int ownReads = 0;
    if (auto held = readers_.find(self); held != readers_.end()) {
        ownReads = held->second;
        readers_.erase(held);
        changed_.notify_all();
    }
    ++waitingWriters_;
    changed_.wait(lock, [this] { return writeDepth_ == 0 && readers_.empty(); });
    --waitingWriters_;
    writer_ = self;
    writeDepth_ = 1;
    ++writesGranted_;
    // Put back only now, since the wait above needs readers_ empty. These reads outlast EndWrite
    // and need their own EndRead calls.
    if (ownReads > 0) {
        readers_[self] = ownReads;
    }
    return writesGranted_ == grantedBefore + 1;
}

void TMultiReadExclusiveWriteSynchronizer::EndWrite()
{
    std::lock_guard lock(mutex_);
    Assert(writeDepth_ > 0 && writer_ == std::this_thread::get_id(), "EndWrite without BeginWrite");
    if (--writeDepth_ == 0) {
        writer_ = std::thread::id();
        changed_.notify_all();
    }
}

} // namespace vx
