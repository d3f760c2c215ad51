#include "rtl/SyncObjs.h"
#include "rtl/SysUtils.h"
#include "rtl/Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace vx {
namespace {

// Long enough for a blocked thread to have run into its wait on any sane machine.
constexpr uint32_t SettleMs = 50;

int64_t ElapsedMs(int64_t startCount)
{
    int64_t now = 0, frequency = 0;
    QueryPerformanceCounter(now);
    QueryPerformanceFrequency(frequency);
    return (now - startCount) * 1000 / frequency;
}

TEST(Ticks, TickCountAndCounterRunOnTheMonotonicClock)
{
    int64_t frequency = 0, start = 0;
    ASSERT_TRUE(QueryPerformanceFrequency(frequency));
    ASSERT_TRUE(QueryPerformanceCounter(start));
    const uint32_t ticksBefore = GetTickCount();
    int64_t afterTicks = 0;
    QueryPerformanceCounter(afterTicks);
    // The tick count is the counter in milliseconds, cut to 32 bits: it lies between the two readings around it,
    // however long the thread was held up between them.
    const int64_t perMs = frequency / 1000;
    EXPECT_LE(static_cast<uint32_t>(ticksBefore - static_cast<uint32_t>(start / perMs)),
              static_cast<uint32_t>(afterTicks / perMs - start / perMs));
    Sleep(SettleMs);
    const uint32_t elapsedTicks = GetTickCount() - ticksBefore;
    EXPECT_GE(elapsedTicks, SettleMs);
    EXPECT_GE(ElapsedMs(start), SettleMs);
    int64_t later = 0;
    QueryPerformanceCounter(later);
    EXPECT_GT(later, start);
}

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads)
{
    TCriticalSection section;
    section.Enter();
    ASSERT_TRUE(section.TryEnter());
    section.Acquire();
    const auto otherGetsIn = [&section] {
        bool got = false;
        std::thread([&] {
            got = section.TryEnter();
            if (got) {
                section.Leave();
            }
        }).join();
        return got;
    };
    EXPECT_FALSE(otherGetsIn());
    section.Release();
    section.Leave();
    EXPECT_FALSE(otherGetsIn());
    section.Leave();
    EXPECT_TRUE(otherGetsIn());
}

TEST(Event, ManualAndAutoReset)
{
    TEvent manual(true, false);
    EXPECT_EQ(manual.WaitFor(0), wrTimeout);
    manual.SetEvent();
    EXPECT_EQ(manual.WaitFor(0), wrSignaled);
    EXPECT_EQ(manual.WaitFor(0), wrSignaled);
    manual.ResetEvent();
    EXPECT_EQ(manual.WaitFor(0), wrTimeout);

    TEvent automatic(false, true);
    EXPECT_EQ(automatic.WaitFor(0), wrSignaled);
    EXPECT_EQ(automatic.WaitFor(0), wrTimeout);

    int64_t start = 0;
    QueryPerformanceCounter(start);
    EXPECT_EQ(TSimpleEvent().WaitFor(SettleMs), wrTimeout);
    EXPECT_GE(ElapsedMs(start), SettleMs);
}

TEST(Event, WakesWaitingThreads)
{
    for (bool manualReset : {true, false}) {
        TEvent event(manualReset, false);
        std::atomic<int> signaled{0}, timedOut{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 2; ++i) {
            waiters.emplace_back([&] { (event.WaitFor(SettleMs * 6) == wrSignaled ? signaled : timedOut)++; });
        }
        Sleep(SettleMs);
        event.SetEvent();
        for (auto& w : waiters) {
            w.join();
        }
        EXPECT_EQ(signaled, manualReset ? 2 : 1) << manualReset;
        EXPECT_EQ(timedOut, manualReset ? 0 : 1) << manualReset;
    }
    TSimpleEvent never;
    std::thread waiter([&] { EXPECT_EQ(never.WaitFor(INFINITE), wrSignaled); });
    Sleep(SettleMs);
    never.SetEvent();
    waiter.join();
}

// Runs body on a second thread and reports whether it finished within the settle time. A body that should be
// blocked but is not may still be counted as blocked on a loaded machine; one that should finish is waited for.
class Attempt {
public:
    explicit Attempt(std::function<void()> body)
        : thread_([this, body] {
              body();
              done_ = true;
          })
    {
        Sleep(SettleMs);
    }
    ~Attempt() { Join(); }
    bool Done() const { return done_; }
    // Waits for body to finish while the caller keeps holding what it holds. A blocked body never finishes; the
    // limit lies far beyond any delay a loaded machine puts on a thread that can go on.
    bool FinishesWhileHeld()
    {
        for (int waited = 0; !done_ && waited < 30000; ++waited) {
            Sleep(1);
        }
        return done_;
    }
    void Join()
    {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST(ReadWriteSynchronizer, WriterReentersAndStillExcludesOthers)
{
    TMultiReadExclusiveWriteSynchronizer sync;
    EXPECT_TRUE(sync.BeginWrite());
    EXPECT_TRUE(sync.BeginWrite());
    sync.BeginRead();
    sync.BeginRead();
    sync.EndRead();
    sync.EndRead();
    sync.EndWrite();

    Attempt reader([&] {
        sync.BeginRead();
        sync.EndRead();
    });
    Attempt writer([&] {
        sync.BeginWrite();
        sync.EndWrite();
    });
    EXPECT_FALSE(reader.Done());
    EXPECT_FALSE(writer.Done());
    sync.EndWrite();
    reader.Join();
    writer.Join();
    EXPECT_TRUE(reader.Done());
    EXPECT_TRUE(writer.Done());
}

TEST(ReadWriteSynchronizer, ReadersShareAndNestWhileAWriterWaits)
{
    TMultiReadExclusiveWriteSynchronizer sync;
    sync.BeginRead();
    {
        Attempt otherReader([&] {
            sync.BeginRead();
            sync.BeginRead();
            sync.EndRead();
            sync.EndRead();
        });
        EXPECT_TRUE(otherReader.FinishesWhileHeld());
    }
    Attempt writer([&] {
        sync.BeginWrite();
        sync.EndWrite();
    });
    EXPECT_FALSE(writer.Done());
    // A nested read must not queue behind the waiting writer, or the two would wait for each other.
    sync.BeginRead();
    Attempt lateReader([&] {
        sync.BeginRead();
        sync.EndRead();
    });
    EXPECT_FALSE(lateReader.Done());
    sync.EndRead();
    EXPECT_FALSE(writer.Done());
    sync.EndRead();
    writer.Join();
    lateReader.Join();
    EXPECT_TRUE(writer.Done());
}

TEST(ReadWriteSynchronizer, ReadersAskingToWriteTakeTurns)
{
    TMultiReadExclusiveWriteSynchronizer sync;
    sync.BeginRead();
    EXPECT_TRUE(sync.BeginWrite());
    sync.EndWrite();

    std::atomic<int> granted{0}, unchanged{0};
    const auto upgrade = [&] {
        unchanged += sync.BeginWrite() ? 1 : 0;
        ++granted;
        sync.EndWrite();
        sync.EndRead();
    };
    TSimpleEvent otherReads;
    std::thread other([&] {
        sync.BeginRead();
        otherReads.SetEvent();
        Sleep(SettleMs);
        upgrade();
    });
    otherReads.WaitFor();
    upgrade();
    other.join();
    EXPECT_EQ(granted, 2);
    // The second one to write learns that the other wrote before it.
    EXPECT_EQ(unchanged, 1);
}

TEST(ReadWriteSynchronizer, KeepsAPairConsistentUnderLoad)
{
    TMultiReadExclusiveWriteSynchronizer sync;
    int first = 0, second = 0;
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if ((i + t) % 3 == 0) {
                    sync.BeginWrite();
                    ++first;
                    sync.BeginWrite();
                    sync.BeginRead();
                    ++second;
                    sync.EndRead();
                    sync.EndWrite();
                    sync.EndWrite();
                } else {
                    sync.BeginRead();
                    sync.BeginRead();
                    torn += first != second ? 1 : 0;
                    sync.EndRead();
                    sync.EndRead();
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(first, second);
    EXPECT_GT(first, 0);
}

TEST(ReadWriteSynchronizer, UnbalancedEndIsAnError)
{
    TMultiReadExclusiveWriteSynchronizer sync;
    EXPECT_THROW(sync.EndRead(), EAssertionFailed);
    EXPECT_THROW(sync.EndWrite(), EAssertionFailed);
    sync.BeginWrite();
    std::thread([&] { EXPECT_THROW(sync.EndWrite(), EAssertionFailed); }).join();
    sync.EndWrite();
}

} // namespace
} // namespace vx
