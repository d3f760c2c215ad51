// The time-events engine's tick and schedule, the world's engine, and actions that change the list as they run.
#include "kernel/KernelMessages.h"
#include "kernel/SBaseTimeEventsEngine.h"
#include "kernel/STimeEventsEngine.h"
#include "kernel/SThreadsObjectsTimers.h"
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

// Everything an engine reports: change codes, kernel messages, and the firings by tick.
struct TEngineLog : TObject {
    std::vector<int32_t> Codes;
    std::vector<std::string> Texts;
    std::vector<int32_t> Kinds;
    std::vector<std::string> Events;
    // Holds the value of Tick at each firing; Ticks raises it before the engine's tick, so the
    // first tick is 1.
    std::vector<int> FiredAt;
    int Tick = 0;
    void Change(TComponent*, int32_t code) { Codes.push_back(code); }
    void Message(TComponent*, const std::string& text, int32_t kind)
    {
        Texts.push_back(text);
        Kinds.push_back(kind);
    }
    void Fired(TProjectTimeEvent*) { FiredAt.push_back(Tick); }
    void Progress(TObject*) { Events.push_back("progress"); }
    void GotoBegin(TObject*) { Events.push_back("gotobegin"); }
    void Pause(TObject*) { Events.push_back("pause"); }
    void Start(TObject*) { Events.push_back("start"); }
    int Count(int32_t code) const { return static_cast<int>(std::count(Codes.begin(), Codes.end(), code)); }
};

// An action that counts its runs and does what a test asks.
class TTestAction : public TProjectTimeEvent {
    VX_CLASS(TTestAction, TProjectTimeEvent)
    VX_TIME_EVENT_CLASS(TTestAction)
public:
    using TProjectTimeEvent::TProjectTimeEvent;
    int32_t Execute() override
    {
        // Counted first, because the action may throw or delete this object; no member is touched
        // afterwards.
        ++Runs;
        if (Action)
            Action(this);
        return 0;
    }
    int Runs = 0;
    std::function<void(TTestAction*)> Action;
};

class TimeEventsEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        vOnTimeEventsEngineChange = MakeMethod<&TEngineLog::Change>(&log);
        vOnKernelMessage = MakeMethod<&TEngineLog::Message>(&log);
        engine.OnProgress = MakeMethod<&TEngineLog::Progress>(&log);
        engine.OnGotoBegin = MakeMethod<&TEngineLog::GotoBegin>(&log);
        engine.OnPause = MakeMethod<&TEngineLog::Pause>(&log);
        engine.OnStart = MakeMethod<&TEngineLog::Start>(&log);
    }
    void TearDown() override
    {
        // The global hooks outlive the fixture and must not keep pointing at its log.
        vOnTimeEventsEngineChange = {};
        vOnKernelMessage = {};
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            ++log.Tick;
            engine.DoTimer();
        }
    }
    TProjectTimeEvent* Add(TProjectTimeEventType type, double start, double end = 0, double period = 0)
    {
        auto* event = new TProjectTimeEvent(engine.TimeEvents());
        event->EventType = type;
        event->StartTime = start;
        event->EndTime = end;
        event->Period = period;
        event->OnEvent = MakeMethod<&TEngineLog::Fired>(&log);
        return event;
    }
    // Leaves FiredAt and Tick alone, so a test can drop the reports and still count firings from
    // before.
    void Clear()
    {
        log.Codes.clear();
        log.Events.clear();
        log.Texts.clear();
        log.Kinds.clear();
    }

    // Must stay ahead of the engine: the engine is destroyed first, and its destructor still calls
    // the pause and rewind handlers in this log.
    TEngineLog log;
    TBaseTimeEventsEngine engine{nullptr, false, nullptr};
};

TEST_F(TimeEventsEngine, ScheduleByTick)
{
    struct TCase {
        const char* what;
        TProjectTimeEventType type;
        // An end of 0 means no end. With a period of 0 a periodic event fires on each tick from
        // its start on.
        double start, end, period;
        // Tick numbers, at 0.01 a tick. Continuous from 0.015 to 0.035 covers 0.02 and 0.03, so
        // ticks 2 and 3; periodic from 0 with period 0.025 is due at 0 and 0.025, first met at
        // 0.01 and 0.03, so ticks 1 and 3.
        std::vector<int> firedAt;
    };
    // Five ticks: times 0.01 .. 0.05; schedule times stay off the tick times.
    const TCase cases[] = {
        {"one-shot at 0", etOneShot, 0, 0, 0, {1}},
        {"one-shot later", etOneShot, 0.025, 0, 0, {3}},
        {"continuous without end", etContinuous, 0.025, 0, 0, {3, 4, 5}},
        {"continuous with end", etContinuous, 0.015, 0.035, 0, {2, 3}},
        {"continuous ending before its start", etContinuous, 0.025, 0.015, 0, {}},
        {"periodic with period 0", etPeriodic, 0.015, 0, 0, {2, 3, 4, 5}},
        {"periodic", etPeriodic, 0, 0, 0.025, {1, 3, 5}},
        {"periodic with end", etPeriodic, 0, 0.035, 0.025, {1, 3}},
    };
    for (const TCase& c : cases) {
        // Together with Start this puts the clock back to 0, so the tick numbers of a case do not
        // depend on the one before.
        engine.ClearEvents();
        TProjectTimeEvent* event = Add(c.type, c.start, c.end, c.period);
        log.FiredAt.clear();
        log.Tick = 0;
        engine.Start();
        Ticks(5);
        EXPECT_EQ(log.FiredAt, c.firedAt) << c.what;
        // Firings of a continuous event are not counted, so its FireCount stays 0 however often it
        // fires.
        EXPECT_EQ(event->FireCount, c.type == etContinuous ? 0u : c.firedAt.size()) << c.what;
    }
}

TEST_F(TimeEventsEngine, ProgressAndMessagesPerTick)
{
    // A class no test registers.
    auto* fired = new TTimeEventWithBoolean(engine.TimeEvents());
    fired->SetName("Go");
    TProjectTimeEvent* silent = Add(etOneShot, 0);
    // Without a handler the event does not fire: no count and no message, though it still gets its
    // progress call.
    silent->OnEvent = {};
    TProjectTimeEvent* disabled = Add(etOneShot, 0);
    disabled->Enabled = false;
    engine.Start();
    Clear();
    Ticks(1);
    // One progress per event, considered or not.
    EXPECT_EQ(log.Codes, (std::vector<int32_t>{-1, -1, -1}));
    EXPECT_EQ(log.Events.size(), 3u);
    EXPECT_EQ(log.Texts, (std::vector<std::string>{"Execute Time Event with name :Go \" No Name? \""}));
    EXPECT_EQ(log.Kinds, (std::vector<int32_t>{2}));
    EXPECT_EQ(silent->FireCount, 0u);
    EXPECT_EQ(disabled->FireCount, 0u);
    EXPECT_NEAR(fired->ElapsedTime, 0.01, 1e-12);

    // A registered class reports its display name.
    RegisterTimeEventClass("Test action", "Tests", "", TTestAction::StaticItemClass());
    auto* action = new TTestAction(engine.TimeEvents());
    Clear();
    Ticks(1);
    EXPECT_EQ(action->Runs, 1);
    // Just one text: the one-shot Go fired on the first tick and is spent. The new action is the
    // fourth event and, with no name set, is reported as Event 3.
    EXPECT_EQ(log.Texts, (std::vector<std::string>{"Execute Time Event with name :Event 3 \" Test action \""}));

    // An empty list: the clock moves, nothing is reported.
    engine.ClearEvents();
    engine.Start();
    Clear();
    Ticks(3);
    EXPECT_TRUE(log.Codes.empty());
    EXPECT_NEAR(engine.CurrentTime, 0.03, 1e-12);
}

TEST_F(TimeEventsEngine, EndOfTheTimeLine)
{
    for (TBaseTimeEventsEngineRunMode mode : {TRMOneTime, TRMLoop}) {
        engine.ClearEvents();
        // Ticks at 0.01 to 0.04 fit in; the fifth would reach 0.05, past the end, so it rewinds to
        // 0 and fires nothing.
        engine.SetHMaxTime(0.045);
        engine.SetRunMode(mode);
        Add(etContinuous, 0);
        // The one-time pass left the engine paused, and the loop pass needs it running again.
        engine.Start();
        log.FiredAt.clear();
        log.Tick = 0;
        Ticks(4);
        Clear();
        Ticks(1);
        EXPECT_EQ(log.FiredAt.size(), 4u);
        EXPECT_EQ(engine.CurrentTime, 0);
        if (mode == TRMOneTime) {
            EXPECT_EQ(log.Codes, (std::vector<int32_t>{-1, 0}));
            EXPECT_EQ(log.Events, (std::vector<std::string>{"progress", "gotobegin", "pause"}));
            EXPECT_FALSE(engine.Enabled());
        } else {
            // Looping rewinds without a pause, so the very next tick fires again, the fifth
            // firing.
            EXPECT_EQ(log.Codes, (std::vector<int32_t>{-1}));
            EXPECT_TRUE(engine.Enabled());
            Ticks(1);
            EXPECT_EQ(log.FiredAt.size(), 5u);
        }
    }
}

TEST_F(TimeEventsEngine, JumpsAndRewinds)
{
    TProjectTimeEvent* early = Add(etOneShot, 0.025);
    TProjectTimeEvent* late1 = Add(etOneShot, 0.3);
    TProjectTimeEvent* late2 = Add(etOneShot, 0.5);
    engine.Start();
    Ticks(5);
    EXPECT_EQ(early->FireCount, 1u);

    // Forward: counts stay, skipped one-shots fire on the next tick.
    engine.GotoTime(0.6);
    // The jump is carried out by the tick, which then adds its step: 0.6 becomes 0.61, past both
    // 0.3 and 0.5.
    Ticks(1);
    EXPECT_EQ(late1->FireCount, 1u);
    EXPECT_EQ(late2->FireCount, 1u);
    EXPECT_EQ(early->FireCount, 1u);
    // Back: every count is reset.
    engine.GotoTime(0.01);
    // Lands on 0.02, still short of 0.025, so early shows its reset count; the next tick reaches
    // 0.03 and fires it.
    Ticks(1);
    EXPECT_EQ(late1->FireCount, 0u);
    EXPECT_EQ(early->FireCount, 0u);
    Ticks(1);
    EXPECT_EQ(early->FireCount, 1u);
    // Rewound, a one-shot fires again.
    engine.GotoBegin();
    // Unlike a jump, the rewind resets the counts at once, without waiting for a tick.
    EXPECT_EQ(early->FireCount, 0u);
    Ticks(3);
    EXPECT_EQ(early->FireCount, 1u);

    // Out of range: nothing; the end itself ends the time line at the next tick.
    Clear();
    engine.GotoTime(-1);
    engine.GotoTime(engine.HMaxTime() + 1);
    EXPECT_TRUE(log.Codes.empty());
    // The value that stands for no jump waiting; both refused calls left it in place.
    EXPECT_EQ(engine.PendingGoto, -9999.0);
    engine.GotoTime(engine.HMaxTime());
    EXPECT_EQ(log.Codes, (std::vector<int32_t>{-1}));
    Ticks(1);
    EXPECT_FALSE(engine.Enabled());

    // Set while paused: kept until the engine runs.
    engine.SetGotoTime(0.4);
    // The engine is paused, so this tick neither moves the clock nor uses up the jump.
    Ticks(1);
    EXPECT_EQ(engine.CurrentTime, 0);
    engine.Start();
    Ticks(1);
    EXPECT_NEAR(engine.CurrentTime, 0.41, 1e-12);
}

TEST_F(TimeEventsEngine, GotoTimeEventRunsTheActionDirectly)
{
    auto* action = new TTestAction(engine.TimeEvents());
    action->SetName("Jump");
    // The jump takes the event's end time as its target, as the pending 3.5 shows.
    action->EndTime = 3.5;
    Clear();
    // Names match by exact case, and an empty name finds nothing.
    engine.GotoTimeEvent("");
    engine.GotoTimeEvent("jump");
    EXPECT_EQ(action->Runs, 0);
    engine.GotoTimeEvent("Jump");
    EXPECT_EQ(action->Runs, 1);
    // The action is run without the engine's firing step, hence no count and no message.
    EXPECT_EQ(action->FireCount, 0u);
    EXPECT_TRUE(log.Texts.empty());
    EXPECT_EQ(engine.PendingGoto, 3.5);
}

TEST_F(TimeEventsEngine, StartPauseAndWriters)
{
    engine.Start();
    engine.Start();
    engine.Pause();
    engine.SetRunMode(TRMLoop);
    engine.SetVMaxTime(4);
    engine.SetHMaxTime(5);
    // One code per call, in call order; a second Start on a running engine reports again.
    EXPECT_EQ(log.Codes, (std::vector<int32_t>{1, 1, 0, 5, 15, 16}));
    EXPECT_EQ(log.Events, (std::vector<std::string>{"start", "start", "pause"}));
    EXPECT_FALSE(engine.WindowTimer()->Enabled());
    engine.SetEnabled(true);
    EXPECT_TRUE(engine.WindowTimer()->Enabled());
    EXPECT_EQ(engine.ThreadTimer(), nullptr);

    // The second argument asks for a thread timer, which exists from construction on but is idle
    // at first.
    TBaseTimeEventsEngine threaded(nullptr, true, nullptr);
    ASSERT_NE(threaded.ThreadTimer(), nullptr);
    EXPECT_EQ(threaded.ThreadTimer()->Delay(), 10);
    EXPECT_FALSE(threaded.ThreadTimer()->Active());
}

TEST_F(TimeEventsEngine, AssignedListIsBoundAndEnabled)
{
    TProjectTimeEvents source(nullptr);
    auto* event = new TProjectTimeEvent(&source);
    event->Enabled = false;
    event->StartTime = 2;
    // Copies the list: the engine's events are new objects, switched on and tied to this engine
    // even though the source event is disabled.
    engine.SetTimeEvents(&source);
    ASSERT_EQ(engine.TimeEvents()->Count(), 1);
    TProjectTimeEvent* copy = engine.TimeEvents()->GetItem(0);
    EXPECT_TRUE(copy->Enabled);
    EXPECT_EQ(copy->Engine, &engine);
    EXPECT_EQ(copy->StartTime, 2);
    EXPECT_TRUE(copy->HasDefaultHandler());

    // Schedule, name and handler are copied; the diagram, the counters and the value are not.
    auto* typed = new TTimeEventWithInteger(&source);
    typed->SetName("Typed");
    typed->Value = 9;
    typed->DiagramTop = 4;
    typed->FireCount = 3;
    typed->Period = 0.5;
    typed->EventType = etPeriodic;
    typed->OnEvent = MakeMethod<&TEngineLog::Fired>(&log);
    engine.SetTimeEvents(&source);
    // Two, not three: assigning again replaces the copies from the first call.
    ASSERT_EQ(engine.TimeEvents()->Count(), 2);
    auto* typedCopy = static_cast<TTimeEventWithInteger*>(engine.TimeEvents()->GetItem(1));
    EXPECT_EQ(typedCopy->ClassName(), "TTimeEventWithInteger");
    EXPECT_EQ(typedCopy->Name(), "Typed");
    EXPECT_EQ(typedCopy->Period, 0.5);
    EXPECT_EQ(typedCopy->EventType, etPeriodic);
    EXPECT_EQ(typedCopy->OnEvent, typed->OnEvent);
    EXPECT_EQ(typedCopy->Value, 0);
    EXPECT_EQ(typedCopy->DiagramTop, 0);
    EXPECT_EQ(typedCopy->FireCount, 0u);
}

TEST_F(TimeEventsEngine, ActionsThatChangeTheList)
{
    struct TCase {
        const char* what;
        // Applied by the second of three actions. An event that moves into the current position is left for the
        // next pass.
        std::function<void(TTestAction*)> action;
        // Runs expected of each action after one pass; -1 marks one that the action freed, whose
        // pointer must not be read.
        std::vector<int> runs;
        int left;
    };
    const TCase cases[] = {
        {"frees itself", [](TTestAction* self) { delete self; }, {1, -1, 0}, 2},
        {"frees the one before", [](TTestAction* self) { delete self->Owner()->GetItem(0); }, {-1, 1, 0}, 2},
        {"clears the list", [this](TTestAction*) { engine.ClearEvents(); }, {-1, -1, -1}, 0},
        {"raises", [](TTestAction*) { throw EConvertError("bad value"); }, {1, 1, 1}, 3},
        {"aborts", [](TTestAction*) { Abort(); }, {1, 1, 1}, 3},
    };
    for (const TCase& c : cases) {
        engine.ClearEvents();
        std::vector<TTestAction*> actions;
        for (int i = 0; i < 3; ++i)
            actions.push_back(new TTestAction(engine.TimeEvents()));
        actions[1]->Action = c.action;
        engine.Start();
        Clear();
        // The pass goes by position. When the second action, at position 1, frees itself, the
        // third moves from 2 to 1 while the pass goes on to 2, so it gets no run in this tick.
        Ticks(1);
        EXPECT_EQ(engine.TimeEvents()->Count(), c.left) << c.what;
        for (int i = 0; i < 3; ++i) {
            if (c.runs[i] < 0)
                continue;
            EXPECT_EQ(actions[i]->Runs, c.runs[i]) << c.what << " " << i;
        }
    }
    // The error of the raising action, reported with the pass going on.
    engine.ClearEvents();
    auto* raising = new TTestAction(engine.TimeEvents());
    raising->SetName("Bad");
    raising->Action = [](TTestAction*) { throw EConvertError("bad value"); };
    auto* next = new TTestAction(engine.TimeEvents());
    engine.Start();
    Clear();
    Ticks(1);
    EXPECT_EQ(next->Runs, 1);
    // Kind 2 announces an execution and 1 an error: Bad is announced, fails, then next is
    // announced. The assertion guards the index below.
    ASSERT_EQ(log.Kinds, (std::vector<int32_t>{2, 1, 2}));
    EXPECT_EQ(log.Texts[1], "Error in Time Event with name :Bad : bad value");
}

TEST_F(TimeEventsEngine, BadTypeInTheListIsAnAssertion)
{
    TProjectTimeEvent* event = Add(etOneShot, 0);
    event->EventType = static_cast<TProjectTimeEventType>(7);
    engine.Start();
    // An error thrown by an action is caught and reported by the pass; this one comes out of the
    // tick to the caller.
    EXPECT_THROW(Ticks(1), EAssertionFailed);
}

TEST_F(TimeEventsEngine, DestructionPausesAndRewinds)
{
    auto* owned = new TBaseTimeEventsEngine(nullptr, true, nullptr);
    owned->OnPause = MakeMethod<&TEngineLog::Pause>(&log);
    owned->OnGotoBegin = MakeMethod<&TEngineLog::GotoBegin>(&log);
    new TProjectTimeEvent(owned->TimeEvents());
    owned->Start();
    Clear();
    // The destructor itself calls the handlers, so the object behind them must outlive the engine.
    // It reports two pauses before the rewind.
    delete owned;
    EXPECT_EQ(log.Events, (std::vector<std::string>{"pause", "pause", "gotobegin"}));
}

TEST_F(TimeEventsEngine, WorldEngineTicksOnlyWithAWorld)
{
    TWorld world(nullptr);
    TWorld other(nullptr);
    TTimeEventsEngine worldEngine(nullptr, false, nullptr);
    worldEngine.Start();
    // Start alone is not enough: with no world set, the tick leaves the clock at 0.
    worldEngine.DoTimer();
    EXPECT_EQ(worldEngine.CurrentTime, 0);
    Clear();
    worldEngine.SetWorld(&world);
    // A null world is ignored and the earlier one stays, yet code 3 is still reported.
    worldEngine.SetWorld(nullptr);
    EXPECT_EQ(worldEngine.World(), &world);
    EXPECT_EQ(log.Codes, (std::vector<int32_t>{3, 3}));
    worldEngine.DoTimer();
    EXPECT_NEAR(worldEngine.CurrentTime, 0.01, 1e-12);
    worldEngine.SetWorld(&other);
    EXPECT_EQ(worldEngine.World(), &other);
}

} // namespace
} // namespace vx
