// The cadencer-driven time-events manager.
#include "engine/scene/GLCadencer.h"
#include "kernel/GLTimeEventsMgr.h"
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace vx {
namespace {

using namespace GLTimeEventsMgr;

// Counts handler runs by event name, so a test can tell which events fired and how often. Extra,
// when set, lets a test act on the event from inside its own handler.
struct TCalls : TObject {
    std::map<std::string, int> Runs;
    std::function<void(TTimeEvent*)> Extra;
    void Run(TTimeEvent* event)
    {
        // The count comes before Extra, because Extra may delete the event and the name would go
        // with it.
        ++Runs[event->Name()];
        if (Extra)
            Extra(event);
    }
};

// Drives a manager from a cadencer whose time moves only when Step hands it a value, so results do
// not depend on the wall clock. Add leaves EndTime and Period at 0 unless told otherwise.
class TimeEventsMgr : public ::testing::Test {
protected:
    void SetUp() override
    {
        cadencer.SetMode(cmManual);
        cadencer.SetTimeReference(cmExternal);
        cadencer.Reset();
        manager.SetCadencer(&cadencer);
    }
    void Step(double time)
    {
        cadencer.SetCurrentTime(time);
        cadencer.Progress();
    }
    TTimeEvent* Add(const std::string& name, TTimeEventType type, double start, double end = 0, double period = 0,
                    bool withHandler = true)
    {
        TTimeEvent* event = manager.Events()->Add();
        event->SetName(name);
        event->EventType = type;
        event->StartTime = start;
        event->EndTime = end;
        event->Period = period;
        // Without a handler the event still sits in the list, which lets tests see how the manager
        // treats one that has nothing to call.
        if (withHandler)
            event->OnEvent = MakeMethod<&TCalls::Run>(&calls);
        return event;
    }

    // Members are destroyed in reverse order, so the manager goes while the cadencer it refers to
    // still exists.
    TGLCadencer cadencer{nullptr};
    TGLTimeEventsMGR manager{nullptr};
    TCalls calls;
};

TEST_F(TimeEventsMgr, SchedulesInCadencerTime)
{
    TTimeEvent* once = Add("once", etOneShot, 1);
    TTimeEvent* always = Add("always", etContinuous, 0.5, 2);
    TTimeEvent* periodic = Add("periodic", etPeriodic, 0, 0, 1);
    TTimeEvent* silent = Add("silent", etContinuous, 0, 0, 0, false);
    for (double t : {0.25, 0.75, 1.25, 2.5, 5.0})
        Step(t);
    // Due at 1, it runs at 1.25 and not again at 2.5 or 5.0.
    EXPECT_EQ(calls.Runs["once"], 1);
    EXPECT_EQ(calls.Runs["always"], 2); // 0.75 and 1.25
    EXPECT_EQ(always->TickCount(), 2u);
    // 0.25 (due at 0), 0.75 no, 1.25 (due at 1), 2.5 (due at 2), 5.0 catches one period up (due at 3).
    EXPECT_EQ(periodic->TickCount(), 4u);
    // Its schedule covers all five steps, but without a handler no tick is counted.
    EXPECT_EQ(silent->TickCount(), 0u);
    // The event ran at 1.25 with a start of 1, and the later steps leave the 0.25 alone.
    EXPECT_DOUBLE_EQ(once->ElapsedTime(), 0.25);

    // At 6 the periodic event is overdue, so an unchanged count shows that the disabled manager
    // skipped it.
    manager.SetEnabled(false);
    Step(6);
    EXPECT_EQ(periodic->TickCount(), 4u);
}

TEST_F(TimeEventsMgr, FreesEventsWhoseScheduleIsOver)
{
    manager.SetFreeEventOnEnd(true);
    Add("once", etOneShot, 0);
    // An end time of 0 means no end, so this event is still running at 1000.
    Add("forever", etContinuous, 0, 0);
    Add("until5", etContinuous, 0, 5);
    // An event that never runs is still freed once its end time has passed: 5 is beyond 1.
    Add("unhandled", etContinuous, 0, 1, 0, false);
    Step(0.5);
    // The one-shot went right after it ran, in the same pass.
    EXPECT_EQ(calls.Runs["once"], 1);
    EXPECT_EQ(manager.Events()->EventByName("once"), nullptr);
    EXPECT_EQ(calls.Runs["forever"], 1);
    EXPECT_EQ(calls.Runs["until5"], 1);
    Step(5);
    // The end time itself still belongs to the schedule: at 5 the event stays, and at 5.1 it is
    // gone.
    EXPECT_NE(manager.Events()->EventByName("until5"), nullptr);
    EXPECT_EQ(manager.Events()->EventByName("unhandled"), nullptr);
    Step(5.1);
    EXPECT_EQ(manager.Events()->EventByName("until5"), nullptr);
    Step(1000);
    ASSERT_EQ(manager.Events()->Count(), 1);
    EXPECT_EQ(manager.Events()->Items(0)->Name(), "forever");
    // One run for each step: 0.5, 5, 5.1 and 1000.
    EXPECT_EQ(calls.Runs["forever"], 4);
}

TEST_F(TimeEventsMgr, EnablingMovesTheStartToTheCadencersTime)
{
    TTimeEvent* event = Add("later", etOneShot, 100);
    Step(3);
    EXPECT_EQ(calls.Runs["later"], 0);
    // Disabling moves the start as well: StartTime drops from 100 to the current 3.
    event->SetEnabled(false);
    EXPECT_EQ(event->StartTime, 3);
    Step(4);
    event->SetEnabled(true);
    EXPECT_EQ(event->StartTime, 4);
    // The start is now 4, so the event runs at 4.01 instead of waiting for 100.
    Step(4.01);
    EXPECT_EQ(calls.Runs["later"], 1);

    // With no cadencer there is no time to take, so StartTime keeps its 7.
    TGLTimeEventsMGR alone(nullptr);
    TTimeEvent* free = alone.Events()->Add();
    free->StartTime = 7;
    free->SetEnabled(true);
    EXPECT_EQ(free->StartTime, 7);
}

TEST_F(TimeEventsMgr, NamesAndDisplayNames)
{
    TTimeEvent* first = manager.Events()->Add();
    TTimeEvent* second = manager.Events()->Add();
    EXPECT_EQ(first->Name(), "Event0");
    EXPECT_EQ(second->Name(), "Event1");
    // A name held by another event and an empty name are both ignored without an error, so Event1
    // stays.
    second->SetName("Event0");
    second->SetName("");
    EXPECT_EQ(second->Name(), "Event1");
    EXPECT_EQ(manager.Events()->EventByName("Event1"), second);
    EXPECT_EQ(manager.Events()->FindItemID(second->ID()), second);

    // The text lists what the type uses: a one-shot shows its start, a continuous event adds the
    // end, and a periodic one adds the period too.
    struct TCase {
        TTimeEventType type;
        double start, end, period;
        std::string text;
    };
    const TCase cases[] = {
        {etOneShot, 0, 0, 0, "Event0 (OneShot ST=0)"},
        {etContinuous, 1.5, 20, 0, "Event0 (Continuous ST=1.5 ET=20)"},
        {etPeriodic, 0.25, 0, 1e-7, "Event0 (Periodic ST=0.25 ET=0 P=1E-7)"},
    };
    for (const TCase& c : cases) {
        first->EventType = c.type;
        first->StartTime = c.start;
        first->EndTime = c.end;
        first->Period = c.period;
        EXPECT_EQ(first->DisplayName(), c.text);
    }
}

TEST_F(TimeEventsMgr, HandlerFreeingItsOwnEvent)
{
    manager.SetFreeEventOnEnd(true);
    Add("self", etOneShot, 0);
    Add("next", etOneShot, 0);
    // The handler deletes the event that is being run, while FreeEventOnEnd makes the manager free
    // finished one-shots too. The manager therefore has to notice that self is already gone before
    // it frees anything.
    calls.Extra = [](TTimeEvent* event) {
        if (event->Name() == "self")
            delete event;
    };
    Step(1);
    // The next event took its place and ran in the same pass.
    EXPECT_EQ(calls.Runs["self"], 1);
    EXPECT_EQ(calls.Runs["next"], 1);
    EXPECT_EQ(manager.Events()->Count(), 0);
}

TEST_F(TimeEventsMgr, CadencerGoingAwayClearsTheReference)
{
    auto* other = new TGLCadencer(nullptr);
    manager.SetCadencer(other);
    // Switching to another cadencer also ends the subscription to the first one.
    EXPECT_EQ(cadencer.SubscriberCount(), 0);
    delete other;
    EXPECT_EQ(manager.Cadencer(), nullptr);
}

TEST_F(TimeEventsMgr, BadTypeIsAnAssertion)
{
    TTimeEvent* event = Add("bad", etOneShot, 0);
    event->EventType = static_cast<TTimeEventType>(5);
    // The bad type is reported when the pass reaches the event, not when the value is assigned.
    EXPECT_THROW(Step(1), EAssertionFailed);
}

} // namespace
} // namespace vx
