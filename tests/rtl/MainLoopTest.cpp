/*
 * Drives TMainLoop with a clock that moves by hand or when the loop waits for a deadline, so timer
 * and posting times can be checked as exact ticks. Posted calls, timers, idle events, exceptions
 * and worker threads each add to a log or counter that is compared afterwards. Most Run calls end
 * because a handler calls Terminate at a chosen count; a handler that misses its count would leave
 * the test hanging. The last tests cover TTimer, the component built on the loop.
 */
#include "rtl/MainLoop.h"

#include "rtl/ClassesFiler.h"
#include "rtl/ClassesThreads.h"
#include "rtl/Dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vx {
namespace {

class MainLoopTest : public ::testing::Test {
protected:
    MainLoopTest() : clock(new TManualClockDriver(1000)), loop(std::unique_ptr<TMainLoopDriver>(clock))
    {
        // The recorded dialog requests outlive a single test, so they are cleared before and after
        // each one.
        HeadlessUserInterface().Clear();
    }
    ~MainLoopTest() override { HeadlessUserInterface().Clear(); }

    // Owned by the loop through the unique_ptr; this pointer is only for advancing the time. It
    // must stay declared before loop, because members are initialised in declaration order and
    // loop's initialiser reads it.
    TManualClockDriver* clock;
    TMainLoop loop;
    std::vector<std::string> log;
};

// Handlers for the loop's events.
class THandlers : public TObject {
public:
    std::vector<std::string>* Log = nullptr;
    TMainLoop* Loop = nullptr;
    int IdleCalls = 0;
    int IdleUntilDone = 0;
    bool TerminateWhenDone = false;

    void Idle(TObject* sender, bool& done)
    {
        EXPECT_EQ(sender, Loop);
        ++IdleCalls;
        // With IdleUntilDone at 3, calls one and two ask for another round and the third reports
        // done; with 0 the first call is already done.
        done = IdleCalls >= IdleUntilDone;
        if (done && TerminateWhenDone)
            Loop->Terminate();
    }
    void Error(TObject*, Exception* e) { Log->push_back("handled: " + e->Message()); }
};

TEST_F(MainLoopTest, PostedCallsRunInOrderAndCallsPostedByThemOnALaterPass)
{
    loop.Post([&] {
        // PostedTick is the time of posting, not of running: this call runs at 1005 but reports
        // 1000. The call it posts is stamped 1005.
        log.push_back("a@" + std::to_string(loop.PostedTick()));
        loop.Post([&] { log.push_back("c@" + std::to_string(loop.PostedTick())); });
    });
    clock->Advance(5);
    loop.Post([&] { log.push_back("b@" + std::to_string(loop.PostedTick())); });
    const int target = 0;
    // The address serves as a key by which RemovePosted finds the call and drops it before it
    // runs.
    loop.Post([&] { log.push_back("removed"); }, &target);
    loop.RemovePosted(&target);

    EXPECT_TRUE(loop.ProcessMessages());
    EXPECT_EQ(log, (std::vector<std::string>{"a@1000", "b@1005"}));
    EXPECT_TRUE(loop.ProcessMessages());
    EXPECT_EQ(log.back(), "c@1005");
    EXPECT_FALSE(loop.ProcessMessages());
}

TEST_F(MainLoopTest, NestedProcessMessagesRunsTheRestOfTheQueue)
{
    loop.Post([&] {
        log.push_back("outer");
        loop.ProcessMessages();
        log.push_back("outer end");
    });
    loop.Post([&] { log.push_back("second"); });
    loop.ProcessMessages();
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "second", "outer end"}));
}

TEST_F(MainLoopTest, TimersFireBetweenRepostedCalls)
{
    int ticks = 0;
    // First due at 1010 and noticed at 1012, after three steps of 4. The next period counts from
    // the firing, so it is due at 1022 and fires at 1024; counted from 1010, it would have fired
    // at 1020 after two steps.
    loop.StartTimer(10, [&] {
        log.push_back("T@" + std::to_string(loop.TickCount()));
        if (++ticks == 3)
            loop.Terminate();
    });
    std::function<void()> step = [&] {
        clock->Advance(4);
        log.push_back("c");
        // Each run queues the next, so the queue never runs empty. The timer fires only if the
        // loop checks timers between passes.
        loop.Post(step);
    };
    loop.Post(step);
    loop.Run();
    EXPECT_EQ(log,
              (std::vector<std::string>{"c", "c", "c", "T@1012", "c", "c", "c", "T@1024", "c", "c", "c", "T@1036"}));
}

TEST_F(MainLoopTest, IdleRepeatsWhileNotDoneThenTheLoopSleepsUntilTheNextTimer)
{
    THandlers h;
    h.Loop = &loop;
    h.IdleUntilDone = 3;
    h.TerminateWhenDone = true;
    loop.OnIdle = MakeMethod<&THandlers::Idle>(&h);
    loop.Run(); // never waits: a wait without deadline would block here
    EXPECT_EQ(h.IdleCalls, 3);

    TMainLoop second(std::make_unique<TManualClockDriver>(0));
    THandlers h2;
    h2.Loop = &second;
    h2.IdleUntilDone = 0;
    second.OnIdle = MakeMethod<&THandlers::Idle>(&h2);
    int ticks = 0;
    second.StartTimer(100, [&] {
        if (++ticks == 2)
            second.Terminate();
    });
    // Nothing advances this clock by hand: the loop's own waits carry it to 100 and then 200. Idle
    // runs once before each wait, and the second tick ends the loop before a third call.
    second.Run();
    EXPECT_EQ(second.TickCount(), 200u);
    EXPECT_EQ(h2.IdleCalls, 2);
}

TEST_F(MainLoopTest, ExceptionsGoToTheErrorBoxOrOnExceptionAndEAbortIsSilent)
{
    loop.Post([] { throw EConvertError("Bad input"); });
    loop.Post([] { throw EAbort(); });
    loop.Post([] { throw EReadError("Stream read error."); });
    // Due at 1001, it fires in the same pass as the posted calls and ahead of them, so its message
    // is the first request. A failing call does not stop those after it.
    loop.StartTimer(1, [] { throw std::runtime_error("timer failed!"); });
    clock->Advance(1);
    loop.ProcessMessages();
    auto requests = HeadlessUserInterface().Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Text, "timer failed!");
    // The box adds a full stop where the message lacks end punctuation; "timer failed!" and
    // "Stream read error." stay as they are.
    EXPECT_EQ(requests[1].Text, "Bad input.");
    EXPECT_EQ(requests[1].Kind, TDialogKind::MessageBox);
    EXPECT_EQ(requests[1].Flags, MB_OK | MB_ICONSTOP);
    EXPECT_EQ(requests[2].Text, "Stream read error.");

    THandlers h;
    h.Log = &log;
    loop.OnException = MakeMethod<&THandlers::Error>(&h);
    // The handler gets the message without the added full stop. The clock has not moved, so the
    // timer stays quiet here.
    loop.Post([] { throw EConvertError("Bad input"); });
    loop.Post([] { throw EAbort(); });
    loop.ProcessMessages();
    EXPECT_EQ(log, std::vector<std::string>{"handled: Bad input"});
    EXPECT_EQ(HeadlessUserInterface().Requests().size(), 3u);
}

TEST_F(MainLoopTest, WorkerThreadsWakeTheLoop)
{
    class TWorker : public TThread {
    public:
        explicit TWorker(TMainLoop& loop) : loop_(loop) {}
        bool Synchronized = false;

    protected:
        void Execute() override
        {
            loop_.Post([this] { Synchronize([this] { Synchronized = true; }); });
            // Terminate is posted rather than called directly, so that it queues behind the
            // earlier call. Ending the loop at once could leave that call unrun and Synchronized
            // false.
            Synchronize([this] {
                // The posted call, queued earlier, already ran on this pass or runs on the next.
                loop_.Post([this] { loop_.Terminate(); });
            });
        }

    private:
        TMainLoop& loop_;
    };
    TWorker worker(loop);
    worker.Start();
    loop.Run(); // blocks without deadline until the worker's calls wake it
    worker.WaitFor();
    EXPECT_TRUE(worker.Synchronized);
    EXPECT_FALSE(worker.FatalException());
    EXPECT_EQ(&MainLoop(), &loop);
}

// A root component whose published method handles the timer, as a form would.
class TTimerForm : public TComponent {
    VX_CLASS(TTimerForm, TComponent)
public:
    using TComponent::TComponent;
    // Publishing the method under a name lets a stream store the handler as text and bind it to
    // the form being read.
    static void Publish(TPublisher& p) { p.Method<&TTimerForm::TimerTick>("TimerTick"); }
    // Hands out the owned components, so that the timer is written together with the form.
    void GetChildren(const TGetChildProc& proc, TComponent*) override
    {
        for (int i = 0; i < ComponentCount(); ++i)
            proc(Components(i));
    }
    void TimerTick(TObject* sender)
    {
        EXPECT_EQ(sender, FindComponent("Timer1"));
        Ticks.push_back(MainLoop().TickCount());
        if (Ticks.size() == StopAfter)
            MainLoop().Terminate();
    }
    std::vector<uint64_t> Ticks;
    size_t StopAfter = 3;
};

TEST_F(MainLoopTest, TimerReadFromAStreamTicksAtItsInterval)
{
    TMemoryStream stream;
    {
        TTimerForm form(nullptr);
        form.SetName("Form1");
        auto* timer = new TTimer(&form);
        timer->SetName("Timer1");
        timer->SetInterval(250);
        timer->SetOnTimer(MakeMethod<&TTimerForm::TimerTick>(&form));
        WriteComponentToStream(stream, &form);
    }
    const std::string bytes(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
    EXPECT_EQ(bytes.find("Enabled"), std::string::npos); // True is the default

    // No handler is set on this second form. Its ticks below show that reading bound TimerTick to
    // the new form and not to the destroyed one.
    TTimerForm form(nullptr);
    stream.SetPosition(0);
    ReadComponentFromStream(stream, &form);
    auto* timer = dynamic_cast<TTimer*>(form.FindComponent("Timer1"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->Enabled());
    EXPECT_EQ(timer->Interval(), 250u);
    loop.Run();
    EXPECT_EQ(form.Ticks, (std::vector<uint64_t>{1250, 1500, 1750}));
}

TEST_F(MainLoopTest, TimerChangesRestartThePeriodAndDestroyingCancelsTheTick)
{
    TTimerForm form(nullptr);
    auto* timer = new TTimer(&form);
    timer->SetName("Timer1");
    EXPECT_EQ(timer->Interval(), 1000u);
    timer->SetInterval(100);
    timer->SetOnTimer(MakeMethod<&TTimerForm::TimerTick>(&form)); // starts at 1000, due 1100
    clock->Advance(60);
    timer->SetInterval(100); // unchanged: keeps its period
    timer->SetEnabled(false);
    timer->SetEnabled(true); // restarts at 1060, due 1160
    // The clock reaches 1150, past the first due time of 1100 but short of 1160.
    clock->Advance(90);
    EXPECT_FALSE(loop.ProcessMessages());
    clock->Advance(10);
    EXPECT_TRUE(loop.ProcessMessages());
    EXPECT_EQ(form.Ticks, std::vector<uint64_t>{1160});

    // A late loop gets one tick, not three.
    clock->Advance(300);
    // At 1460 the due times 1260, 1360 and 1460 have all passed, yet one call is made.
    loop.ProcessMessages();
    EXPECT_EQ(form.Ticks.size(), 2u);

    // An interval of 0 stops the timer although it is still enabled; setting 50 afterwards starts
    // a new period from the current time.
    timer->SetInterval(0);
    clock->Advance(1000);
    EXPECT_FALSE(loop.ProcessMessages());
    timer->SetInterval(50);
    clock->Advance(50);
    // The tick is already due but not yet delivered; destroying the timer must withdraw it, or the
    // loop would call into a freed object.
    delete timer;
    EXPECT_FALSE(loop.ProcessMessages());
    EXPECT_EQ(form.Ticks.size(), 2u);
}

} // namespace
} // namespace vx
