// One tick of the time-events engine over 10,000 events of which none fires, beside a plain loop that tests the
// same schedules and makes the same per-event progress call.
#include "kernel/SBaseTimeEventsEngine.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace vx {
namespace {

constexpr int EventCount = 10000;

struct TProgressSink : TObject {
    int64_t Calls = 0;
    void Change(TComponent*, int32_t) { ++Calls; }
};

void BM_EngineTick(benchmark::State& state)
{
    TProgressSink sink;
    vOnTimeEventsEngineChange = MakeMethod<&TProgressSink::Change>(&sink);
    TBaseTimeEventsEngine engine(nullptr, false, nullptr);
    engine.SetHMaxTime(1e12);
    for (int i = 0; i < EventCount; ++i) {
        auto* event = new TProjectTimeEvent(engine.TimeEvents());
        event->EventType = static_cast<TProjectTimeEventType>(i % 3);
        event->StartTime = 1e9;
    }
    engine.Start();
    for (auto _ : state)
        engine.DoTimer();
    vOnTimeEventsEngineChange = TTimeEventsEngineChangeEvent();
    benchmark::DoNotOptimize(sink.Calls);
}
BENCHMARK(BM_EngineTick);

// The peer: the same tests on plain records, the same hook call per event.
struct TPlainEvent {
    int Type;
    double Start, End, Period;
    uint32_t Count;
    bool Enabled;
};

void BM_PlainLoopTick(benchmark::State& state)
{
    TProgressSink sink;
    TTimeEventsEngineChangeEvent hook = MakeMethod<&TProgressSink::Change>(&sink);
    std::vector<TPlainEvent> events(EventCount);
    for (int i = 0; i < EventCount; ++i)
        events[static_cast<size_t>(i)] = {i % 3, 1e9, 20, 0, 0, true};
    double time = 0;
    for (auto _ : state) {
        time += 0.01;
        for (TPlainEvent& e : events) {
            if (e.Enabled) {
                bool due = false;
                if (e.Type == 0)
                    due = time >= e.Start && e.Count == 0;
                else if (e.Type == 1)
                    due = time >= e.Start && (time <= e.End || e.End <= 0);
                else
                    due = e.Start + e.Count * e.Period <= time && (time <= e.End || e.End <= 0);
                if (due)
                    ++e.Count;
            }
            hook(nullptr, -1);
        }
    }
    benchmark::DoNotOptimize(sink.Calls);
}
BENCHMARK(BM_PlainLoopTick);

} // namespace
} // namespace vx
