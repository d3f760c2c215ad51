#include "engine/scene/AsyncTimer.h"

#include "rtl/ClassesThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace vx {
namespace {

// A millisecond counter that moves only when the worker sleeps or a handler "takes time".
struct TFakeClock {
    std::atomic<int64_t> now{0};
    std::atomic<int64_t> reads{0};

    TAsyncTimerClock Clock()
    {
        TAsyncTimerClock clock;
        clock.Counter = [this] {
            ++reads;
            return now.load();
        };
        clock.Frequency = 1000;
        // Sleeping only moves the counter: the worker reaches its next due time at once, however busy the
        // machine is, and the tests wait for real time only where nothing may happen.
        clock.Sleep = [this](uint32_t ms) { now += ms; };
        return clock;
    }
};

class THandler : public TObject {
public:
    void Tick(TObject*)
    {
        ticks.push_back(clock->now.load());
        readsAtTick = clock->reads.load();
        clock->now += workMs;
        if (disableAfter != 0 && ticks.size() == disableAfter)
            timer->SetEnabled(false);
        if (onTick)
            onTick();
    }
    TFakeClock* clock = nullptr;
    TAsyncTimer* timer = nullptr;
    int64_t workMs = 0;
    size_t disableAfter = 0;
    std::function<void()> onTick;
    std::vector<int64_t> ticks;
    // The worker's counter reads when the last tick came: it waits in the hand-over meanwhile.
    int64_t readsAtTick = 0;
};

class AsyncTimerTest : public ::testing::Test {
protected:
    AsyncTimerTest() : timer(std::make_unique<TAsyncTimer>(nullptr))
    {
        timer->SetClock(fake.Clock());
        handler.clock = &fake;
        handler.timer = timer.get();
        timer->OnTimer = MakeMethod<&THandler::Tick>(&handler);
    }

    // Serves the worker's ticks until count arrived or the real time limit passed.
    void PumpUntil(size_t count, std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (handler.ticks.size() < count && std::chrono::steady_clock::now() < end) {
            if (!CheckSynchronize())
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }

    TFakeClock fake;
    THandler handler;
    std::unique_ptr<TAsyncTimer> timer;
};

TEST_F(AsyncTimerTest, PeriodCountsFromTheDetectedTick)
{
    EXPECT_EQ(timer->Interval(), cDEFAULT_TIMER_INTERVAL);
    EXPECT_FALSE(timer->Enabled());
    handler.workMs = 30;
    timer->SetEnabled(true);
    PumpUntil(3);
    timer->SetEnabled(false);
    EXPECT_EQ(handler.ticks, (std::vector<int64_t>{1000, 2000, 3000}));
}

TEST_F(AsyncTimerTest, AnOverrunningHandlerDropsMissedTicks)
{
    handler.workMs = 2500;
    timer->SetEnabled(true);
    PumpUntil(3);
    timer->SetEnabled(false);
    // Each next tick one interval after the handler returned, never two back to back.
    EXPECT_EQ(handler.ticks, (std::vector<int64_t>{1000, 4500, 8000}));
}

TEST_F(AsyncTimerTest, ZeroIntervalKeepsTheWorkerPausedUntilEnabledAgain)
{
    timer->SetInterval(0);
    timer->SetEnabled(true);
    timer->SetInterval(500);
    PumpUntil(1, std::chrono::milliseconds(100));
    EXPECT_TRUE(handler.ticks.empty());
    EXPECT_EQ(fake.reads.load(), 0);
    timer->SetEnabled(false);
    timer->SetEnabled(true);
    PumpUntil(2);
    EXPECT_EQ(handler.ticks, (std::vector<int64_t>{500, 1000}));
}

TEST_F(AsyncTimerTest, DisablingInsideOnTimerStopsTicksWithoutBlocking)
{
    handler.disableAfter = 2;
    timer->SetEnabled(true);
    PumpUntil(2);
    // The worker reads the counter once after the disabling tick and then waits: the clock moves on only after.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fake.reads.load() <= handler.readsAtTick && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    ASSERT_GT(fake.reads.load(), handler.readsAtTick);
    PumpUntil(3, std::chrono::milliseconds(20));
    EXPECT_EQ(handler.ticks.size(), 2u);
    EXPECT_FALSE(timer->Enabled());
    // Re-enabled, the worker goes on with the due time it had: the pause was longer, so the tick comes at once.
    handler.disableAfter = 0;
    fake.now += 5000;
    const int64_t resumedAt = fake.now.load();
    timer->SetEnabled(true);
    PumpUntil(3);
    ASSERT_EQ(handler.ticks.size(), 3u);
    EXPECT_EQ(handler.ticks[2], resumedAt);
}

TEST_F(AsyncTimerTest, ZeroIntervalPausesARunningTimerAndANewIntervalResumesIt)
{
    handler.onTick = [this] {
        if (handler.ticks.size() == 2)
            timer->SetInterval(0);
    };
    timer->SetEnabled(true);
    PumpUntil(3, std::chrono::milliseconds(100));
    EXPECT_EQ(handler.ticks, (std::vector<int64_t>{1000, 2000})) << "no ticks back to back";
    EXPECT_TRUE(timer->Enabled());
    handler.onTick = nullptr;
    timer->SetInterval(500);
    PumpUntil(4);
    ASSERT_EQ(handler.ticks.size(), 4u);
    EXPECT_EQ(handler.ticks[3] - handler.ticks[2], 500);
}

TEST_F(AsyncTimerTest, FreeingAnEnabledTimerJoinsItsWorker)
{
    timer->SetEnabled(true);
    PumpUntil(1);
    timer.reset();
    const int64_t reads = fake.reads.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(fake.reads.load(), reads);
    EXPECT_EQ(handler.ticks.size(), 1u);
}

TEST_F(AsyncTimerTest, IntervalAndPriorityGoToTheWorker)
{
    timer->SetInterval(65535);
    EXPECT_EQ(timer->Interval(), 65535);
    timer->SetThreadPriority(tpLower);
    EXPECT_EQ(timer->ThreadPriority(), tpLower);
}

} // namespace
} // namespace vx
