// The thread timer and the thread component, on the headless main loop.
#include "kernel/SThreadsObjectsTimers.h"
#include "rtl/ClassesThreads.h"
#include "rtl/MainLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace vx {
namespace {

// Checks that a thread timer and a thread component run their handlers on the main thread, and
// that both can be destroyed while a worker still has work pending. Ticks from the worker are
// handed over to the main loop, so apart from a direct Execute a handler runs only while a test
// serves messages through PumpUntil or PumpFor. The handler used here counts its calls, notes
// those off the main thread and the last sender, then runs an optional step that may throw.
struct TTickLog : TObject {
    int Ticks = 0;
    int OffMainThread = 0;
    TObject* LastSender = nullptr;
    std::function<void()> OnTick;
    void Tick(TObject* sender)
    {
        ++Ticks;
        if (!IsMainThread())
            ++OffMainThread;
        LastSender = sender;
        if (OnTick)
            OnTick();
    }
};

class ThreadTimer : public ::testing::Test {
protected:
    // Serves the main loop until done answers true or the time is up.
    bool PumpUntil(const std::function<bool()>& done, int milliseconds = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            loop.ProcessMessages();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Asks once more after the deadline, which also gives an answer when the time allowed is
        // zero and the loop never ran.
        return done();
    }
    void PumpFor(int milliseconds)
    {
        // A condition that never holds makes the wait use its whole time.
        PumpUntil([] { return false; }, milliseconds);
    }

    // Declared before the log, so it is destroyed after it; timers local to a test go before both.
    TMainLoop loop;
    TTickLog log;
};

TEST_F(ThreadTimer, TicksOnTheMainThreadWhileActive)
{
    TVDEThreadTimer timer(nullptr);
    EXPECT_EQ(timer.Delay(), 100);
    EXPECT_FALSE(timer.Active());
    timer.SetDelay(1);
    timer.SetOnTimer(MakeMethod<&TTickLog::Tick>(&log));
    PumpFor(30);
    EXPECT_EQ(log.Ticks, 0);

    timer.SetActive(true);
    ASSERT_TRUE(PumpUntil([&] { return log.Ticks >= 3; }));
    EXPECT_EQ(log.OffMainThread, 0);
    EXPECT_EQ(log.LastSender, &timer);

    timer.SetActive(false);
    // A tick handed over before the stop could still be served here, so the count is read only
    // afterwards.
    PumpFor(20);
    const int ticks = log.Ticks;
    PumpFor(30);
    EXPECT_EQ(log.Ticks, ticks);
    timer.SetActive(true);
    EXPECT_TRUE(PumpUntil([&] { return log.Ticks > ticks; }));

    // A cleared handler gets nothing.
    timer.SetOnTimer(TNotifyEvent());
    const int cleared = log.Ticks;
    PumpFor(20);
    EXPECT_EQ(log.Ticks, cleared);
}

TEST_F(ThreadTimer, DestroyedWhileItsWorkerSleeps)
{
    auto* timer = new TVDEThreadTimer(nullptr);
    // A minute, far above the five-second limit below, so a destructor that sat out the delay
    // would fail the test.
    timer->SetDelay(60000);
    timer->SetOnTimer(MakeMethod<&TTickLog::Tick>(&log));
    timer->SetActive(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto start = std::chrono::steady_clock::now();
    delete timer;
    // The sleep ends at once: the worker is gone.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    PumpFor(20);
    EXPECT_EQ(log.Ticks, 0);
}

TEST_F(ThreadTimer, DestroyedWhileItsTickWaitsForTheMainThread)
{
    auto* timer = new TVDEThreadTimer(nullptr);
    timer->SetDelay(1);
    timer->SetOnTimer(MakeMethod<&TTickLog::Tick>(&log));
    timer->SetActive(true);
    // Nothing served: the worker is left waiting in its hand-over.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The delete runs on the very thread the worker waits for, so merely joining the worker here
    // would hang.
    delete timer;
    PumpFor(20);
    EXPECT_EQ(log.Ticks, 0);
}

TEST_F(ThreadTimer, ErrorOfATickGoesToTheMainLoop)
{
    struct TErrors : TObject {
        int Count = 0;
        void Handle(TObject*, Exception*) { ++Count; }
    } errors;
    loop.OnException = MakeMethod<&TErrors::Handle>(&errors);
    TVDEThreadTimer timer(nullptr);
    timer.SetDelay(1);
    log.OnTick = [] { throw EConvertError("tick"); };
    timer.SetOnTimer(MakeMethod<&TTickLog::Tick>(&log));
    timer.SetActive(true);
    // The worker goes on after an error.
    EXPECT_TRUE(PumpUntil([&] { return errors.Count >= 2; }));
    timer.SetActive(false);
    // The handler's object is local to this test while the loop lives on in the fixture, so the
    // link is cut first.
    loop.OnException = {};
}

TEST_F(ThreadTimer, ThreadRunsItsHandlerOnceOnTheMainThread)
{
    TVDEThread thread(nullptr);
    thread.OnExecute = MakeMethod<&TTickLog::Tick>(&log);
    PumpFor(20);
    EXPECT_EQ(log.Ticks, 0);
    thread.SetActive(true);
    ASSERT_TRUE(PumpUntil([&] { return log.Ticks == 1; }));
    EXPECT_EQ(log.OffMainThread, 0);
    EXPECT_EQ(log.LastSender, &thread);
    thread.SetActive(false);
    // Switching off and on again brings no second run: the count stays 1 although the component is
    // active.
    thread.SetActive(true);
    PumpFor(20);
    EXPECT_EQ(log.Ticks, 1);
    EXPECT_TRUE(thread.Active());
    // Execute runs the handler at once.
    thread.Execute();
    EXPECT_EQ(log.Ticks, 2);
}

TEST_F(ThreadTimer, ThreadDestroyedBeforeItsRunCallsNothing)
{
    auto* thread = new TVDEThread(nullptr);
    thread->OnExecute = MakeMethod<&TTickLog::Tick>(&log);
    thread->SetActive(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    delete thread;
    PumpFor(10);
    EXPECT_EQ(log.Ticks, 0);
}

} // namespace
} // namespace vx
