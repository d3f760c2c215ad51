// Synchronisation objects: re-entrant critical sections, events, and the multi-reader, single-writer lock.
#pragma once

#include "rtl/Windows.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace vx {

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

class TSynchroObject {
public:
    virtual ~TSynchroObject() = default;
    virtual void Acquire() = 0;
    virtual void Release() = 0;
};

// The thread that holds the section may enter it again; it is free once each Enter has its Leave.
class TCriticalSection : public TSynchroObject {
public:
    void Acquire() override;
    void Release() override;
    void Enter();
    void Leave();
    bool TryEnter();

private:
    std::recursive_mutex mutex_;
};

// A signal threads wait for. A manual-reset event stays signalled until ResetEvent and releases every waiter;
// an auto-reset event releases a single waiter and resets itself.
class TEvent : public TSynchroObject {
public:
    explicit TEvent(bool manualReset = true, bool initialState = false);

    void SetEvent();
    void ResetEvent();
    // Waits up to timeout milliseconds (INFINITE: without limit): wrSignaled or wrTimeout.
    TWaitResult WaitFor(uint32_t timeout = INFINITE);

    void Acquire() override;
    void Release() override;

private:
    std::mutex mutex_;
    std::condition_variable signal_;
    const bool manualReset_;
    bool signaled_;
};

// A manual-reset event that starts unsignalled.
class TSimpleEvent : public TEvent {
public:
    TSimpleEvent() : TEvent(true, false) {}
};

// Many readers or one writer. Readers may nest, also while writers wait. The writer may take the write lock
// again and take read locks; a reader may ask to write, and then gives up its read locks while it waits.
// BeginWrite is false when another writer got the lock between the call and the grant, so that data read
// before may have changed.
class TMultiReadExclusiveWriteSynchronizer {
public:
    void BeginRead();
    void EndRead();
    bool BeginWrite();
    void EndWrite();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::thread::id, int> readers_;
    std::thread::id writer_;
    int writeDepth_ = 0;
    int waitingWriters_ = 0;
    uint64_t writesGranted_ = 0;
};

} // namespace vx
