// One tick of the time-events engine over 10,000 events of which none fires, beside a plain loop that tests the
// same schedules and makes the same per-event progress call; and one tick of 100 continuous events that each turn
// a scene object found by its name, on scenes of 100, 1,000 and 5,000 objects, beside the same turns made through
// pointers found beforehand.
#include "engine/objects/GLObjects.h"
#include "engine/window/GLWin32Viewer.h"
#include "kernel/SBaseTimeEventsEngine.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/STEForGlObject.h"
#include "kernel/STimeEventsEngine.h"

#include <benchmark/benchmark.h>

#include <string>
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

constexpr int TurningEvents = 100;

// A world whose scene holds range(0) objects under its objects root; the last 100 of them, which a search by name
// reaches last, are turned by 100 continuous events of its engine.
struct TTurningWorld {
    explicit TTurningWorld(int objects)
    {
        viewer = new TGLStageViewer(&owner);
        project = new TProject(&owner, XVelmarax);
        world = TWorld::CreateEx(&owner, viewer, project);
        events.SetWorld(world);
        events.SetHMaxTime(1e12);
        TGLStage* scene = world->Scene();
        for (int i = 0; i < objects; ++i) {
            auto* cube = new TGLDummyCube(scene);
            cube->SetName("Obj" + std::to_string(i));
            scene->Objects()->AddChild(cube);
            if (i >= objects - TurningEvents)
                targets.push_back(cube);
        }
        for (TGLBaseSceneObject* target : targets) {
            auto* event = new TTEGLObjectChangeTurnAngle(events.TimeEvents());
            event->Engine = &events;
            event->EventType = etContinuous;
            event->StartTime = 0;
            event->EndTime = 0;
            event->Value = target->Name();
            event->SingleValue = 0.5f;
        }
        events.Start();
    }
    ~TTurningWorld()
    {
        events.ClearEvents();
        delete world;
    }

    TComponent owner{nullptr};
    TGLStageViewer* viewer = nullptr;
    TProject* project = nullptr;
    TWorld* world = nullptr;
    TTimeEventsEngine events{nullptr, false, nullptr};
    std::vector<TGLBaseSceneObject*> targets;
};

void BM_ContinuousEventsTurningNamedObjects(benchmark::State& state)
{
    TTurningWorld turning(static_cast<int>(state.range(0)));
    const float before = turning.targets.front()->TurnAngle();
    for (auto _ : state)
        turning.events.DoTimer();
    if (turning.targets.front()->TurnAngle() == before)
        state.SkipWithError("the events turned nothing");
    state.SetItemsProcessed(state.iterations() * TurningEvents);
    state.SetLabel("engine tick, objects by name");
}
BENCHMARK(BM_ContinuousEventsTurningNamedObjects)->Arg(100)->Arg(1000)->Arg(5000);

// The peer: the same turns through the pointers, found once.
void BM_TurningPreResolvedObjects(benchmark::State& state)
{
    TTurningWorld turning(static_cast<int>(state.range(0)));
    for (auto _ : state)
        for (TGLBaseSceneObject* target : turning.targets)
            target->SetTurnAngle(target->TurnAngle() + 0.5f);
    state.SetItemsProcessed(state.iterations() * TurningEvents);
    state.SetLabel("plain loop over pointers");
}
BENCHMARK(BM_TurningPreResolvedObjects)->Arg(100)->Arg(1000)->Arg(5000);

} // namespace
} // namespace vx
