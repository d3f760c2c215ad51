// The main loop under Qt's dispatcher against the headless loop: dispatch of posted calls and timer ticks.
#include "forms/Forms.h"
#include "forms/qt/QtLoopDriver.h"

#include "rtl/MainLoop.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdlib>
#include <memory>

namespace vx {
namespace {

constexpr int kCalls = 1000;
constexpr int kTicks = 20;

// Builds a fresh loop for one benchmark. The raw driver pointer is kept because ownership moves
// into the loop first, and Attach needs the loop, which exists only after that.
std::unique_ptr<TMainLoop> MakeLoop(bool qt)
{
    if (!qt)
        return std::make_unique<TMainLoop>(std::make_unique<TSystemLoopDriver>());
    // Set before Initialize because Qt reads the variable when its application object is created.
    // The final 0 keeps a value already present in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Application()->Initialize();
    auto driver = std::make_unique<TQtLoopDriver>();
    TQtLoopDriver* qtDriver = driver.get();
    auto loop = std::make_unique<TMainLoop>(std::move(driver));
    qtDriver->Attach(loop.get());
    return loop;
}

// Serves the loop until done: Qt's dispatcher for the Qt driver, the loop's own passes headless.
template <class F> void ServeUntil(TMainLoop& loop, bool qt, F done)
{
    while (!done()) {
        // Both branches sleep when idle instead of spinning: Qt blocks until an event arrives, and
        // the headless loop waits for its next deadline only after a pass that returned false.
        if (qt)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        else if (!loop.ProcessMessages())
            loop.Driver().Wait(loop.NextDeadline());
    }
}

void BM_PostedCalls(benchmark::State& state)
{
    const bool qt = state.range(0) != 0;
    auto loop = MakeLoop(qt);
    for (auto _ : state) {
        int ran = 0;
        // The calls hold a reference to ran, so all 1000 must have run before the iteration ends.
        for (int i = 0; i < kCalls; ++i)
            loop->Post([&ran] { ++ran; });
        ServeUntil(*loop, qt, [&] { return ran == kCalls; });
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
    state.SetLabel(qt ? "Qt driver" : "headless");
}
BENCHMARK(BM_PostedCalls)->Arg(0)->Arg(1);

void BM_TimerTicks(benchmark::State& state)
{
    const bool qt = state.range(0) != 0;
    auto loop = MakeLoop(qt);
    for (auto _ : state) {
        int ticks = 0;
        const auto timer = loop->StartTimer(1, [&ticks] { ++ticks; });
        ServeUntil(*loop, qt, [&] { return ticks == kTicks; });
        // Stopped while ticks is still in scope, since the timer's handler refers to it.
        loop->StopTimer(timer);
    }
    state.SetItemsProcessed(state.iterations() * kTicks);
    state.SetLabel(qt ? "Qt driver" : "headless");
}
// Timed by the wall clock, because the loop mostly waits for ticks and uses little CPU time.
BENCHMARK(BM_TimerTicks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace vx
