/*
 * Runs the main loop on Qt's event dispatcher and checks what reaches it: posted calls, timers,
 * idle events and exceptions. The fixture builds a fresh loop per test and wires its events to a
 * THandlers object, which counts and records what it receives. A test queues its work first and
 * then calls Serve, which pumps Qt until something terminates the loop or a watchdog does.
 * Application start-up is checked in a child process that reports through its exit code, since it
 * needs a process where Qt has not started.
 */
#include "forms/Forms.h"
#include "forms/qt/QtLoopDriver.h"

#include "rtl/Dialogs.h"
#include "rtl/SysUtilsFiles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace vx {
namespace {

// Handlers for the loop's events.
class THandlers : public TObject {
public:
    // Borrowed from the fixture; a test that replaces the loop must point this at the new one
    // before idling again.
    TMainLoop* Loop = nullptr;
    std::vector<std::string> Errors;
    std::vector<TObject*> Senders;
    int IdleCalls = 0;
    // Idle call number that ends the loop. At 0 every call reports done, the first included (1 >=
    // 0), and Idle never terminates the loop.
    int IdleUntilDone = 0;
    bool ThrowInIdle = false;

    void Idle(TObject*, bool& done)
    {
        ++IdleCalls;
        if (ThrowInIdle) {
            // Cleared before the throw, so one idle event fails and later ones take the normal
            // path.
            ThrowInIdle = false;
            throw Exception("idle failed");
        }
        // With IdleUntilDone at 200, calls 1 to 199 leave done false and ask for another round;
        // call 200 sets it true and terminates the loop.
        done = IdleCalls >= IdleUntilDone;
        if (IdleUntilDone > 0 && IdleCalls == IdleUntilDone)
            Loop->Terminate();
    }
    void Error(TObject* sender, Exception* e)
    {
        Errors.push_back(e->Message());
        Senders.push_back(sender);
    }
    void Tick(TObject*) { ++Ticks; }
    // Throws a standard exception rather than the library's Exception, so the loop has to convert
    // it before Error can receive it.
    void ThrowingTick(TObject*) { throw std::bad_alloc(); }
    int Ticks = 0;
};

// A loop under Qt's dispatcher, served as Application()->Run serves its own.
class QtLoopTest : public ::testing::Test {
protected:
    QtLoopTest()
    {
        Application()->Initialize();
        auto driver = std::make_unique<TQtLoopDriver>();
        // Kept because the driver is moved into the loop on the next line, while Attach needs a
        // loop that already exists.
        TQtLoopDriver* qtDriver = driver.get();
        loop = std::make_unique<TMainLoop>(std::move(driver));
        qtDriver->Attach(loop.get());
        h.Loop = loop.get();
        loop->OnIdle = MakeMethod<&THandlers::Idle>(&h);
        loop->OnException = MakeMethod<&THandlers::Error>(&h);
    }

    // Runs Qt's dispatcher until the loop is terminated; false when it took longer than the watchdog allows.
    bool Serve(int watchdogMs = 5000)
    {
        bool timedOut = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // Terminating from the timeout also wakes the blocking processEvents in the loop below, so
        // a test that never terminates fails instead of hanging. A loop already terminated on
        // entry is not pumped at all, and Serve returns true.
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            timedOut = true;
            loop->Terminate();
        });
        watchdog.start(watchdogMs);
        while (!loop->Terminated())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return !timedOut;
    }

    // Declared before the loop, so it is destroyed after it and the loop's handlers never point at
    // a dead object.
    THandlers h;
    std::unique_ptr<TMainLoop> loop;
};

TEST_F(QtLoopTest, CallsPostedFromAnyThreadRunInOrder)
{
    constexpr int threads = 4;
    constexpr int perThread = 200;
    // Needs no lock: the workers only post, and the calls that write here run on the thread inside
    // Serve. Order is checked per worker, since the interleaving between workers is not fixed.
    std::vector<std::vector<int>> seen(threads);
    int total = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                loop->Post([&, t, i] {
                    seen[t].push_back(i);
                    if (++total == threads * perThread)
                        loop->Terminate();
                });
        });
    // Joined before serving, so all 800 calls (4 * 200) are posted before the test starts pumping.
    for (auto& w : workers)
        w.join();
    ASSERT_TRUE(Serve());
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(perThread));
        for (int i = 0; i < perThread; ++i)
            EXPECT_EQ(seen[t][i], i);
    }
}

// Counts its paints.
class TPaintCounter : public QWidget {
public:
    int Paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        ++Paints;
    }
};

TEST_F(QtLoopTest, ASelfRepostingCallLeavesRoomForTimersQtTimersAndPaints)
{
    int reposts = 0;
    // Queues itself again from inside its own call, so the loop always has a posted call pending;
    // a loop that drained its queue until empty would never get to timers or paints.
    std::function<void()> pump = [&] {
        ++reposts;
        if (!loop->Terminated())
            loop->Post(pump);
    };
    TTimer timer(nullptr);
    timer.SetInterval(5);
    timer.SetOnTimer(MakeMethod<&THandlers::Tick>(&h));
    bool qtTimerFired = false;
    QTimer::singleShot(10, [&] { qtTimerFired = true; });
    TPaintCounter widget;
    widget.resize(40, 30);
    widget.show();
    const int paintsBefore = widget.Paints;
    bool repainted = false;
    // Once the pump runs, ask for a paint and stop when everything has had its turn.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        widget.update();
        // update() only schedules a paint, so this sees paints from earlier dispatcher rounds, not
        // the one just requested.
        repainted = widget.Paints > paintsBefore;
        if (h.Ticks >= 3 && qtTimerFired && repainted && reposts > 10)
            loop->Terminate();
    });
    probe.start(2);
    loop->Post(pump);
    EXPECT_TRUE(Serve());
    EXPECT_GE(h.Ticks, 3);
    EXPECT_TRUE(qtTimerFired);
    EXPECT_TRUE(repainted);
    EXPECT_GT(reposts, 10);
}

TEST_F(QtLoopTest, IdleWithDoneFalseRepeatsWithoutBlockingAndWithDoneTrueSleeps)
{
    // Nothing else happens: only the idle event's Done False keeps the dispatcher awake.
    h.IdleUntilDone = 200;
    ASSERT_TRUE(Serve());
    EXPECT_EQ(h.IdleCalls, 200);

    // Done True: the dispatcher sleeps until the timer, idling again only after something happened.
    auto fresh = std::make_unique<TQtLoopDriver>();
    TQtLoopDriver* qtDriver = fresh.get();
    // A new loop is needed because the first is already terminated, and Serve would return at
    // once.
    loop = std::make_unique<TMainLoop>(std::move(fresh));
    qtDriver->Attach(loop.get());
    h.Loop = loop.get();
    h.IdleCalls = 0;
    h.IdleUntilDone = 0;
    loop->OnIdle = MakeMethod<&THandlers::Idle>(&h);
    TMainLoop* served = loop.get();
    served->StartTimer(100, [served] { served->Terminate(); });
    ASSERT_TRUE(Serve());
    EXPECT_GE(h.IdleCalls, 1);
    // A loop that kept spinning through the 100 ms would idle far more often; the slack up to 10
    // allows for stray Qt events.
    EXPECT_LE(h.IdleCalls, 10);
}

TEST_F(QtLoopTest, ExceptionsOfCallsTimersAndIdleReachHandleExceptionAndTheLoopGoesOn)
{
    h.ThrowInIdle = true;
    loop->Post([] { throw Exception("posted failed"); });
    loop->Post([] { throw EAbort("silent"); });
    TTimer timer(nullptr);
    timer.SetInterval(1);
    timer.SetOnTimer(MakeMethod<&THandlers::ThrowingTick>(&h));
    bool after = false;
    loop->StartTimer(30, [&] {
        after = true;
        // Stops the 1 ms timer from throwing again once the result is in.
        timer.SetEnabled(false);
        loop->Terminate();
    });
    ASSERT_TRUE(Serve());
    EXPECT_TRUE(after);
    // A lower bound, because the timer may throw many times in 30 ms. EAbort must leave no entry
    // at all.
    ASSERT_GE(h.Errors.size(), 3u);
    EXPECT_NE(std::find(h.Errors.begin(), h.Errors.end(), "posted failed"), h.Errors.end());
    EXPECT_NE(std::find(h.Errors.begin(), h.Errors.end(), "idle failed"), h.Errors.end());
    EXPECT_NE(std::find(h.Errors.begin(), h.Errors.end(), "std::bad_alloc"), h.Errors.end());
    EXPECT_EQ(std::find(h.Errors.begin(), h.Errors.end(), "silent"), h.Errors.end());
}

TEST_F(QtLoopTest, TheLoopsOwnRunWaitsInQtsDispatcher)
{
    std::vector<std::string> log;
    loop->Post([&] { log.push_back("posted"); });
    loop->StartTimer(20, [&] {
        log.push_back("timer");
        loop->Terminate();
    });
    // Done True from the start: Run idles once, then waits for the timer.
    loop->Run();
    // Run is called directly here, without Serve and its watchdog, so the 20 ms timer is what ends
    // it.
    EXPECT_EQ(log, (std::vector<std::string>{"posted", "timer"}));
    EXPECT_LE(h.IdleCalls, 5);
}

// In a process of its own: the QApplication is made once per process.
void InitializeAndRun()
{
    std::vector<std::string> log;
    // Registered ahead of the BeforeWidgets hooks on purpose: the expected log shows that the
    // round decides first, and registration order only within a round.
    RegisterApplicationStartHook(TApplicationStartRound::AfterWidgets, [&] {
        log.push_back(std::string("after:") + (QCoreApplication::instance() ? "qt" : "none"));
    });
    RegisterApplicationStartHook(TApplicationStartRound::BeforeWidgets, [&] {
        log.push_back(std::string("before:") + (QCoreApplication::instance() ? "qt" : "none"));
    });
    RegisterApplicationStartHook(TApplicationStartRound::BeforeWidgets, [&] { log.push_back("before2"); });
    setenv("QT_SCALE_FACTOR", "2", 1);
    TApplication* app = Application();
    app->SetTitle("Scene Viewer");
    app->Initialize();
    // The second call must change nothing; hooks run twice would make the log longer than three
    // entries.
    app->Initialize();
    bool ok = log == std::vector<std::string>{"before:none", "before2", "after:qt"};
    ok = ok && QApplication::style()->name().compare("fusion", Qt::CaseInsensitive) == 0;
    ok = ok && std::getenv("QT_SCALE_FACTOR") == nullptr;
    ok = ok && QGuiApplication::applicationDisplayName().toStdString() != "Scene Viewer";
    ok = ok && app->ExeName() == ParamStr(0) && !app->ExeName().empty();
    ok = ok && &MainLoop() == app->Loop();

    THandlers handlers;
    app->OnException = MakeMethod<&THandlers::Error>(&handlers);
    // Both calls are queued before Run starts. The first throws, so reaching the second, which
    // terminates, proves the loop survived the exception.
    std::thread worker([] {
        MainLoop().Post([] { throw Exception("from the loop"); });
        MainLoop().Post([] { Application()->Terminate(); });
    });
    worker.join();
    app->Run();
    ok = ok && handlers.Errors == std::vector<std::string>{"from the loop"};
    ok = ok && handlers.Senders.size() == 1 && handlers.Senders[0] == app;
    ok = ok && app->Terminated();
    if (!ok)
        std::cerr << "application start failed\n";
    std::exit(ok ? 0 : 1);
}

TEST(ApplicationTest, InitializeRunsTheHooksAroundTheQApplicationAndRunServesTheLoopUntilTerminate)
{
    // The threadsafe style starts the test binary afresh for the child, so no QApplication made by
    // an earlier test exists there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(InitializeAndRun(), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace vx
