// The "Script Engine", "Time Event Engine" and "Cadencer" time events: their place and names in the registry, their
// stream, what each does to the engine, its list, the script host and the world's cadencer, and the answer -1
// when a link is missing.
#include "kernel/STEForCadencer.h"
#include "kernel/STEForScripter.h"
#include "kernel/STEForTimeEventEngine.h"

#include "engine/scene/GLCadencer.h"
#include "kernel/KernelMessages.h"
#include "kernel/SBaseScriptEngine.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/STimeEventsEngine.h"
#include "kernel/TimeEventActionsFixture.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/Dialogs.h"
#include "rtl/TypInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vx {
namespace {

using TRows = std::vector<std::pair<std::string, std::string>>;

// Checks the registry by position as well as by content: each category's rows are compared in
// order, and then the neighbours of the block.
TEST(EngineActions, RegisteredInTheirCategoriesAndPlaces)
{
    const TTimeEventsClassesList& list = GetTimeEventsClassesList();
    const size_t script = test::FirstRowOfCategory(list, "Script Engine");
    test::ExpectCategoryRows(list, script, "Script Engine",
                             TRows{{"TTERunScript", "Run Script"},
                                   {"TTEScriptStop", "Stop Script"},
                                   {"TTEScripterEventsDeleteAll", "Delete All Scripter Events"}});
    // Rows without a class do occur in the list, which is why CategoryClasses tests for null
    // before using one.
    for (size_t i = 0; i < script; ++i)
        EXPECT_EQ(list[i].aClass, nullptr) << "no event class comes before the script events";

    const size_t engine = test::FirstRowOfCategory(list, "Time Event Engine");
    // The three script rows are followed directly by this category. If the script rows began at 4,
    // these would begin at 7.
    EXPECT_EQ(engine, script + 3);
    test::ExpectCategoryRows(list, engine, "Time Event Engine",
                             TRows{{"TTETimeEngineStart", "Time Engine Start"},
                                   {"TTETimeEnginePause", "Time Engine Pause"},
                                   {"TTETimeEngineGotoBegin", "Time Engine Goto Begin"},
                                   {"TTETimeEngineGotoTime", "Time Engine Goto Time"},
                                   {"TTETimeEventGoToTimeEvent", "Time Engine Goto \"TimeEvent\""},
                                   {"TTETimeEventDelete", "Delete a TimeEvent"},
                                   {"TTETimeEventDisableable", "Set a TimeEvent Disableable"},
                                   {"TTETimeEventEnable", "Set a TimeEvent Enable"},
                                   {"TTETimeEventEnableorDisableable", "Set a TimeEventEnable or Disableable"}});
    // Nine rows belong to the category, so engine + 9 is the first row behind it. The assertion
    // stops the test before an index past the end is read.
    ASSERT_LT(engine + 9, list.size());
    EXPECT_EQ(list[engine + 9].Category, "3DSound Engine");

    const size_t cadencer = test::FirstRowOfCategory(list, "Cadencer");
    test::ExpectCategoryRows(list, cadencer, "Cadencer",
                             TRows{{"TTECadencerStart", "Cadencer Start"}, {"TTECadencerStop", "Cadencer Stop"}});
    // The index is unsigned, so cadencer - 1 would wrap around to a huge value if the category
    // stood at row 0.
    ASSERT_GT(cadencer, 0u);
    EXPECT_EQ(list[cadencer - 1].Category, "Midi Make Engine");
    ASSERT_LT(cadencer + 2, list.size());
    EXPECT_EQ(list[cadencer + 2].Category, "Text to Speech Engine");
}

// The event classes of the three categories.
std::vector<TTimeEventsCollectionItemClass> CategoryClasses()
{
    // Collected in registry order: three script classes, nine for the time engine and two for the
    // cadencer, 14 in all.
    std::vector<TTimeEventsCollectionItemClass> classes;
    for (const TProjectTimeEventRec& rec : GetTimeEventsClassesList())
        if (rec.aClass != nullptr &&
            (rec.Category == "Script Engine" || rec.Category == "Time Event Engine" || rec.Category == "Cadencer"))
            classes.push_back(rec.aClass);
    return classes;
}

// Writes one event of each class to a stream, reads the stream into a second list and compares
// class, start time and parameter item by item.
TEST(EngineActions, EachClassRoundTripsItsParameterUnderItsName)
{
    struct TParameter {
        const char* Class;
        const char* Name;
    };
    // The classes with a text parameter, and the property name each one publishes it under.
    // Setting and reading go by this name, so a renamed property fails here. The numeric GotoTime
    // is handled separately below.
    const std::vector<TParameter> parameters = {
        {"TTERunScript", "Script"},
        {"TTETimeEventGoToTimeEvent", "TimeEventName"},
        {"TTETimeEventDelete", "TimeEventName"},
        {"TTETimeEventDisableable", "TimeEventName"},
        {"TTETimeEventEnable", "TimeEventName"},
        {"TTETimeEventEnableorDisableable", "TimeEventName"},
    };
    const std::vector<TTimeEventsCollectionItemClass> classes = CategoryClasses();
    ASSERT_EQ(classes.size(), 14u);
    TProjectTimeEvents source(nullptr);
    for (size_t i = 0; i < classes.size(); ++i) {
        // Creating the event with the list as its collection also adds it there, so item i of the
        // source has class i.
        auto* event = static_cast<TProjectTimeEvent*>(classes[i]->Create(&source));
        // Each event gets its own time, from 1.5 up to 14.5 for the last, so swapped items would
        // show. Halves are exact in binary, which allows the plain equality after reading.
        event->StartTime = 1.5 + static_cast<double>(i);
        // The text holds a two-byte UTF-8 character to show that non-ASCII survives the stream,
        // and the index makes each value different.
        for (const TParameter& p : parameters)
            if (classes[i]->ClassName() == p.Class)
                SetStrProp(event, p.Name, std::string("text \xC3\xA9 ") + std::to_string(i));
    }
    // The position is searched for instead of written down, so it does not depend on the registry
    // order. Without a match the loop ends at Count(), which the assertion below catches.
    int32_t gotoIndex = 0;
    while (gotoIndex < source.Count() && dynamic_cast<TTETimeEngineGotoTime*>(source.GetItem(gotoIndex)) == nullptr)
        ++gotoIndex;
    ASSERT_LT(gotoIndex, source.Count());
    TProjectTimeEvent* gotoTime = source.GetItem(gotoIndex);
    ASSERT_NE(GetPropInfo(gotoTime, "GotoTime"), nullptr);
    SetFloatProp(gotoTime, "GotoTime", 7.25);

    TMemoryStream stream;
    {
        TWriter writer(stream, 16384);
        source.WriteItems(writer);
        // The writer collects its output in a buffer, so it has to be flushed before the stream is
        // read.
        writer.FlushBuffer();
    }
    // Writing leaves the position at the end; reading must begin at the start.
    stream.SetPosition(0);
    TProjectTimeEvents copy(nullptr);
    {
        TReader reader(stream, 16384);
        copy.ReadItems(reader);
    }
    ASSERT_EQ(copy.Count(), static_cast<int32_t>(classes.size()));
    for (size_t i = 0; i < classes.size(); ++i) {
        TProjectTimeEvent* event = copy.GetItem(static_cast<int32_t>(i));
        // The reader has to rebuild each item from the class stored in the stream, in the same
        // order.
        EXPECT_EQ(event->ItemClassType(), classes[i]);
        EXPECT_EQ(event->StartTime, 1.5 + static_cast<double>(i));
        for (const TParameter& p : parameters) {
            if (classes[i]->ClassName() == p.Class) {
                EXPECT_EQ(GetStrProp(event, p.Name), std::string("text \xC3\xA9 ") + std::to_string(i)) << p.Class;
            }
        }
    }
    EXPECT_EQ(GetFloatProp(copy.GetItem(gotoIndex), "GotoTime"), 7.25);
}

// The kernel log and the host's stops.
struct TActionLog : TObject {
    // Receives the kernel messages in order, so a test can compare the whole list and notice an
    // extra one.
    std::vector<std::string> Messages;
    int Stops = 0;
    void Message(TComponent*, const std::string& text, int32_t) { Messages.push_back(text); }
    void Stopped(TObject*) { ++Stops; }
};

// A world with its time-events engine and script host.
class EngineActionsTest : public test::TimeEventActionsTest {
protected:
    // The kernel message handler is global and points at this fixture's log. The headless
    // interface is cleared here and again at the end, so nothing recorded there passes from one
    // test to another.
    EngineActionsTest()
    {
        scripted.SetWorld(&world);
        vOnKernelMessage = MakeMethod<&TActionLog::Message>(&log);
        HeadlessUserInterface().Clear();
    }
    ~EngineActionsTest() override
    {
        // Must happen before the log is destroyed, or the global handler would point at a dead
        // object.
        vOnKernelMessage = {};
        HeadlessUserInterface().Clear();
    }
    // Adds an event to the list of a chosen engine, which gives the event its engine.
    template <typename T> T* AddTo(TBaseTimeEventsEngine& engine, const std::string& value = {})
    {
        auto* event = new T(engine.TimeEvents());
        // Decided at compile time, because not every event class has a text Value; for the others
        // the argument is ignored.
        if constexpr (std::is_base_of_v<TTimeEventWithString, T>)
            event->Value = value;
        return event;
    }

    // Declared before the engine that receives its address, so the host is constructed first and
    // destroyed after it.
    TBaseScriptEngine host{nullptr};
    TTimeEventsEngine scripted{nullptr, false, &host};
    TActionLog log;
};

// Removes the links one at a time: first the engine, then the world, the script host, the named
// event and finally the script text.
TEST_F(EngineActionsTest, EveryActionAnswersMinusOneWhenALinkIsMissingAndChangesNothing)
{
    TTimeEventsEngine worldless(nullptr, false, nullptr);
    // This list belongs to no engine, so events created in it have a null Engine.
    TProjectTimeEvents loose(nullptr);
    const bool cadencerWas = world.Cadencer()->Enabled();
    for (TTimeEventsCollectionItemClass cls : CategoryClasses()) {
        SCOPED_TRACE(cls->ClassName());
        auto* event = static_cast<TProjectTimeEvent*>(cls->Create(&loose));
        // A complete script is supplied, so the answer -1 cannot be put down to an empty text.
        if (auto* withString = dynamic_cast<TTimeEventWithString*>(event))
            withString->Value = "begin\nend.";
        ASSERT_EQ(event->Engine, nullptr);
        EXPECT_EQ(event->Execute(), -1) << "without engine";
    }
    // With an engine but without a world, a host or a named event.
    auto* cadencerStart = AddTo<TTECadencerStart>(worldless);
    EXPECT_EQ(cadencerStart->Execute(), -1);
    auto* cadencerStop = AddTo<TTECadencerStop>(worldless);
    EXPECT_EQ(cadencerStop->Execute(), -1);
    EXPECT_EQ(world.Cadencer()->Enabled(), cadencerWas);
    EXPECT_EQ(AddTo<TTERunScript>(worldless, "begin\nend.")->Execute(), -1) << "no script host";
    EXPECT_EQ(AddTo<TTEScriptStop>(worldless)->Execute(), -1);
    EXPECT_EQ(AddTo<TTEScripterEventsDeleteAll>(worldless)->Execute(), -1);
    EXPECT_TRUE(log.Messages.empty());

    // A disabled bystander in the same list: if a failed look-up fell back to some other event,
    // enabling or toggling it would show here.
    TProjectTimeEvent* other = AddTo<TTETimeEngineStart>(worldless);
    other->Enabled = false;
    // The vector is complete before the loop starts, so all four events are already in the list
    // when the first count is taken.
    for (TProjectTimeEvent* event : std::vector<TProjectTimeEvent*>{
             AddTo<TTETimeEventDelete>(worldless, "missing"), AddTo<TTETimeEventEnable>(worldless, "missing"),
             AddTo<TTETimeEventDisableable>(worldless, "missing"),
             AddTo<TTETimeEventEnableorDisableable>(worldless, "missing")}) {
        const int32_t count = worldless.TimeEvents()->Count();
        EXPECT_EQ(event->Execute(), -1) << event->ClassName();
        EXPECT_EQ(worldless.TimeEvents()->Count(), count);
        EXPECT_FALSE(other->Enabled);
    }

    // A required script that is empty.
    host.ScriptText = "kept";
    // Here the engine, world and host are all present. The empty text must be refused before the
    // host is touched, so its script and its run order keep their values.
    EXPECT_EQ(AddTo<TTERunScript>(scripted, "")->Execute(), -1);
    EXPECT_EQ(host.ScriptText, "kept");
    EXPECT_EQ(host.LastRunOrder(), soRun);
}

TEST_F(EngineActionsTest, ClockActionsStartPauseAndJump)
{
    int gotoBegins = 0;
    // A local class cannot use the local variables of the function around it, so the counter is
    // reached through a pointer.
    struct TCounter : TObject {
        int* Count;
        void Bump(TObject*) { ++*Count; }
    } counter;
    counter.Count = &gotoBegins;
    events.OnGotoBegin = MakeMethod<&TCounter::Bump>(&counter);

    EXPECT_EQ(Add<TTETimeEngineStart>()->Execute(), 0);
    EXPECT_TRUE(events.Enabled());
    EXPECT_EQ(Add<TTETimeEnginePause>()->Execute(), 0);
    EXPECT_FALSE(events.Enabled());

    // The jump to the beginning waits for the next tick and is no GotoBegin.
    events.CurrentTime = 5;
    EXPECT_EQ(Add<TTETimeEngineGotoBegin>()->Execute(), 0);
    // Executing the action merely leaves a request; the clock still shows 5 until a tick of a
    // running engine carries it out.
    EXPECT_EQ(events.CurrentTime, 5);
    events.DoTimer();
    EXPECT_EQ(events.CurrentTime, 5) << "paused";
    events.Start();
    events.DoTimer();
    // The tick after Start carries out the waiting jump, so the clock stands just past the
    // beginning at 0.01 and not beyond 5.
    EXPECT_NEAR(events.CurrentTime, 0.01, 1e-9);
    EXPECT_EQ(gotoBegins, 0);

    auto* gotoTime = Add<TTETimeEngineGotoTime>();
    gotoTime->Value = 1000;
    EXPECT_EQ(gotoTime->Execute(), 0);
    // The target is stored as given and waits in PendingGoto, just like the jump to the beginning.
    EXPECT_EQ(events.PendingGoto, 1000) << "beyond the time line: no range check";
    events.Pause();
    // The engine rewinds when it goes, after the counter.
    events.OnGotoBegin = {};
}

TEST_F(EngineActionsTest, ListActionsFindEventsByName)
{
    TProjectTimeEvents& list = *events.TimeEvents();
    auto* first = Add<TTETimeEnginePause>();
    first->SetName("First");
    // Disabled and at index 0, so enabling it also proves that position 0 counts as found.
    first->Enabled = false;
    auto* second = Add<TTETimeEngineStart>();
    second->SetName("Second");

    auto* enable = Add<TTETimeEventEnable>();
    enable->Value = "First";
    EXPECT_EQ(enable->Execute(), 0);
    EXPECT_TRUE(first->Enabled) << "the first event of the list too";
    auto* disable = Add<TTETimeEventDisableable>();
    disable->Value = "Second";
    EXPECT_EQ(disable->Execute(), 0);
    EXPECT_FALSE(second->Enabled);
    auto* toggle = Add<TTETimeEventEnableorDisableable>();
    toggle->Value = "Second";
    // Second was just disabled, so the first toggle enables it and the next one disables it again.
    EXPECT_EQ(toggle->Execute(), 0);
    EXPECT_TRUE(second->Enabled);
    EXPECT_EQ(toggle->Execute(), 0);
    EXPECT_FALSE(second->Enabled);
    enable->Value = "first";
    EXPECT_EQ(enable->Execute(), -1) << "names are matched exactly";

    // The named event's action runs at once, then the engine jumps to its end.
    second->EndTime = 3.5;
    auto* jump = Add<TTETimeEventGoToTimeEvent>();
    jump->Value = "Second";
    EXPECT_EQ(jump->Execute(), 0);
    EXPECT_TRUE(events.Enabled()) << "Second started the engine";
    EXPECT_EQ(events.PendingGoto, 3.5);
    jump->Value = "missing";
    // Set by hand, so a write by the failed jump would be seen. Unlike delete, enable, disable and
    // toggle, the jump answers 0 for an unknown name.
    events.PendingGoto = -9999;
    EXPECT_EQ(jump->Execute(), 0);
    EXPECT_EQ(events.PendingGoto, -9999);
    events.Pause();

    auto* remove = Add<TTETimeEventDelete>();
    remove->Value = "First";
    const int32_t count = list.Count();
    // The event is taken out of the list, so the pointer first must not be used from here on.
    EXPECT_EQ(remove->Execute(), 0);
    EXPECT_EQ(list.Count(), count - 1);
    EXPECT_EQ(list.IndexOfName("First"), -1);
    EXPECT_EQ(remove->Execute(), -1) << "gone";
}

// Covers a list that shrinks during the engine's own pass. Self is at index 0 and After at index
// 1; the deletion moves After to 0 while the pass goes on to 1, where nothing is left.
TEST_F(EngineActionsTest, AnEventDeletingItselfWhileTheEngineRuns)
{
    auto* self = Add<TTETimeEventDelete>();
    self->SetName("Self");
    self->Value = "Self";
    // This event disables itself, so its own flag records whether it has fired.
    auto* after = Add<TTETimeEventDisableable>();
    after->SetName("After");
    after->Value = "After";
    events.Start();
    events.DoTimer();
    ASSERT_EQ(events.TimeEvents()->Count(), 1);
    EXPECT_EQ(events.TimeEvents()->GetItem(0), after);
    EXPECT_TRUE(after->Enabled) << "moved into the deleted event's place: not looked at in that pass";
    events.DoTimer();
    events.Pause();
    EXPECT_FALSE(after->Enabled) << "fired on the next tick";
}

TEST_F(EngineActionsTest, ScriptAndCadencerActionsReachTheirTargets)
{
    host.OnStopScript = MakeMethod<&TActionLog::Stopped>(&log);
    EXPECT_EQ(AddTo<TTEScriptStop>(scripted)->Execute(), 0);
    EXPECT_EQ(log.Stops, 1);
    EXPECT_EQ(AddTo<TTEScripterEventsDeleteAll>(scripted)->Execute(), 0);
    // Comparing the whole list shows that the stop before it sent no kernel message.
    EXPECT_EQ(log.Messages, (std::vector<std::string>{"Delete All Objects Events"}));

    auto* run = AddTo<TTERunScript>(scripted, "var x: Integer;\nbegin\n  x := 1;\nend.");
    EXPECT_EQ(run->Execute(), 0);
    // A script run by an event is marked soTimeEvent, which tells it apart from the soRun seen
    // when nothing was run.
    EXPECT_EQ(host.LastRunOrder(), soTimeEvent);
    EXPECT_EQ(host.ScriptText, run->Value);
    // The assignment has no expression, so the host cannot compile it and the action passes the
    // failure on as -1.
    run->Value = "begin\n  x := ;\nend.";
    EXPECT_EQ(run->Execute(), -1) << "answers by the host's error";

    // The cadencer must be off beforehand, or the start would have nothing visible to change.
    ASSERT_FALSE(world.Cadencer()->Enabled());
    EXPECT_EQ(Add<TTECadencerStart>()->Execute(), 0);
    EXPECT_TRUE(world.Cadencer()->Enabled());
    EXPECT_EQ(Add<TTECadencerStop>()->Execute(), 0);
    EXPECT_FALSE(world.Cadencer()->Enabled());
}

} // namespace
} // namespace vx
