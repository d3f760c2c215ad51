/*
 * Tests how TGLCadencer turns clock time into progress steps for its subscribers and its scene.
 * The fixture wires a hand-driven clock, a main loop, a scene and a recorder together; the
 * recorder keeps the steps it receives, while the handlers collect scene steps, activations and
 * failures. The first group of tests sets the cadencer's time and calls Progress directly; the
 * second lets passes of the main loop decide when a step runs. Cadencers held in a test's own
 * variables are destroyed before the fixture's scene and recorder, which they refer to.
 */
#include "engine/scene/GLCadencer.h"

#include "engine/scene/GLStage.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/MainLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Records the steps it is given; optionally raises or frees a cadencer from inside its step.
class TRecorder : public TGLCadenceAbleComponent {
    VX_CLASS(TRecorder, TGLCadenceAbleComponent)
public:
    explicit TRecorder(TComponent* AOwner) : TGLCadenceAbleComponent(AOwner) {}
    void DoProgress(const TProgressTimes& t) override
    {
        // Recorded before anything can throw, so a step that raises still counts in steps.
        steps.push_back(t);
        if (raise)
            throw Exception("step failed");
        if (toUnsubscribe) {
            toUnsubscribe->UnSubscribe(victimSubscriber);
            // Cleared after use, so the removal happens in one step and later steps just record.
            toUnsubscribe = nullptr;
        }
        if (toFree) {
            TGLCadencer* victim = toFree;
            // The member is cleared before the delete, so no later step can free the same cadencer
            // twice. The delete runs while that cadencer's own Progress is still on the stack.
            toFree = nullptr;
            delete victim;
        }
    }
    std::vector<TProgressTimes> steps;
    bool raise = false;
    TGLCadencer* toFree = nullptr;
    TGLCadencer* toUnsubscribe = nullptr;
    // Read only when toUnsubscribe is set, so a test has to set both.
    TGLCadenceAbleComponent* victimSubscriber = nullptr;
};

class THandlers : public TObject {
public:
    void SceneProgress(TObject*)
    {
        ++sceneSteps;
        // Calls back into a cadencer from inside the scene's progress event, that is, in the
        // middle of a step.
        if (reenter)
            reenter->Progress();
    }
    void Activation(TObject* Sender, bool Active) { activations.emplace_back(Sender, Active); }
    // Keeps the text rather than the exception pointer, so tests can read it after the handling is
    // over.
    void Failure(TObject*, Exception* E) { failures.push_back(E->Message()); }

    int sceneSteps = 0;
    TGLCadencer* reenter = nullptr;
    // The senders are kept for comparing addresses; they are not dereferenced here.
    std::vector<std::pair<TObject*, bool>> activations;
    std::vector<std::string> failures;
};

// A root that streams what it owns, as a form does.
class TCadencerForm : public TComponent {
    VX_CLASS(TCadencerForm, TComponent)
public:
    using TComponent::TComponent;
    void GetChildren(const TGetChildProc& proc, TComponent*) override
    {
        for (int i = 0; i < ComponentCount(); ++i)
            proc(Components(i));
    }
};

class CadencerTest : public ::testing::Test {
protected:
    // The loop takes ownership of the driver, and clock stays behind as a plain pointer for moving
    // time. This needs clock to be declared before loop, since members are initialised in
    // declaration order. The events are bound in the body, when handlers, scene and loop all
    // exist.
    CadencerTest() : clock(new TManualClockDriver(1000)), loop(std::unique_ptr<TMainLoopDriver>(clock))
    {
        scene.OnProgress = MakeMethod<&THandlers::SceneProgress>(&handlers);
        loop.OnException = MakeMethod<&THandlers::Failure>(&handlers);
    }

    // A cadencer on the host's clock at 0, stepped by hand.
    std::unique_ptr<TGLCadencer> ExternalCadencer(TGLCadencerMode mode = cmManual)
    {
        auto c = std::make_unique<TGLCadencer>(nullptr);
        c->SetMode(mode);
        c->SetTimeReference(cmExternal);
        c->Reset();
        // The fixture's recorder is the first subscriber of each cadencer made here, so subscriber
        // counts start at 1, and a test that wants it elsewhere has to unsubscribe it. No scene is
        // set, which keeps an ASAP cadencer off the schedule until the test calls SetScene.
        c->Subscribe(&recorder);
        return c;
    }

    // t is the absolute host time, not an increment: StepAt(c, 0.1) followed by StepAt(c, 0.2)
    // advances by 0.1 s.
    static void StepAt(TGLCadencer& c, double t)
    {
        c.SetCurrentTime(t);
        c.Progress();
    }

    TManualClockDriver* clock;
    TMainLoop loop;
    THandlers handlers;
    TGLStage scene{nullptr};
    TRecorder recorder{nullptr};
};

TEST_F(CadencerTest, MinDeltaTimeSkipsShortSteps)
{
    auto c = ExternalCadencer();
    // Steps of 1/128 s, a minimum of two of them: exact in binary, so no step falls short by rounding.
    c->MinDeltaTime = 1.0 / 64;
    std::vector<size_t> counts;
    for (int i = 1; i <= 6; ++i) {
        StepAt(*c, i / 128.0);
        counts.push_back(recorder.steps.size());
    }
    // At 1/128 the delta is below the minimum and nothing runs; at 2/128 it equals the minimum and
    // a step runs; at 3/128 only 1/128 has gathered since that step. A skipped call therefore
    // loses no time: the next step covers 1/64.
    EXPECT_EQ(counts, (std::vector<size_t>{0, 1, 1, 2, 2, 3}));
    EXPECT_DOUBLE_EQ(recorder.steps[1].deltaTime, 1.0 / 64);
    EXPECT_DOUBLE_EQ(recorder.steps[2].newTime, 6.0 / 128);
}

TEST_F(CadencerTest, FixedDeltaTimeStepsWholeSlicesAndCarriesTheRest)
{
    auto c = ExternalCadencer();
    c->SetScene(&scene);
    c->FixedDeltaTime = 0.01;
    // 0.035 s holds three slices of 0.01, ending at 0.01, 0.02 and 0.03. The scene progresses once
    // per slice as well, and its last new time is the end of the third slice, not 0.035.
    StepAt(*c, 0.035);
    ASSERT_EQ(recorder.steps.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(recorder.steps[i].deltaTime, 0.01);
        EXPECT_NEAR(recorder.steps[i].newTime, 0.01 * static_cast<double>(i + 1), 1e-12);
    }
    EXPECT_EQ(handlers.sceneSteps, 3);
    EXPECT_NEAR(scene.PNewTime(), 0.03, 1e-12);
    // The 0.005 left over counts towards the next call.
    StepAt(*c, 0.04);
    ASSERT_EQ(recorder.steps.size(), 4u);
    // The delta is measured from the end of the last slice, 0.03, so 0.04 completes exactly one
    // more. Had the earlier call moved the last time to 0.035, only 0.005 would be there and no
    // step would run.
    EXPECT_NEAR(recorder.steps[3].newTime, 0.04, 1e-12);
}

TEST_F(CadencerTest, MaxDeltaTimeDropsTheLostTime)
{
    auto c = ExternalCadencer();
    c->SetTimeMultiplier(2);
    c->MaxDeltaTime = 0.1;
    const double origin = c->OriginTime();
    StepAt(*c, 2.5); // 5 s of progression time
    ASSERT_EQ(recorder.steps.size(), 1u);
    EXPECT_DOUBLE_EQ(recorder.steps[0].deltaTime, 0.1);
    // Of 5 s, 0.1 is used and 4.9 is dropped by moving the origin forward. The origin is in host
    // seconds, hence the division by the multiplier: 2.45. The current time then reads (2.5 -
    // 2.45) x 2 = 0.1, so the dropped time does not come back on the next call.
    EXPECT_NEAR(c->OriginTime() - origin, 4.9 / 2, 1e-12);
    EXPECT_NEAR(c->GetCurrentTime(), 0.1, 1e-12);
}

TEST_F(CadencerTest, TimeStaysContinuousAcrossDisablingAndMultiplierChanges)
{
    auto c = ExternalCadencer();
    c->SetCurrentTime(1);
    EXPECT_DOUBLE_EQ(c->GetCurrentTime(), 1);
    // A multiplier of 0 disables the cadencer, and a later non-zero one enables it again.
    // Progression time stands at 1 throughout the stop, even though the host clock moves from 1 to
    // 4.
    c->SetTimeMultiplier(0);
    EXPECT_FALSE(c->Enabled());
    c->SetCurrentTime(4); // three seconds stopped
    c->SetTimeMultiplier(2);
    EXPECT_TRUE(c->Enabled());
    EXPECT_DOUBLE_EQ(c->GetCurrentTime(), 1);
    c->SetCurrentTime(4.5);
    // Half a host second at multiplier 2 adds 1 to the 1 reached before the stop.
    EXPECT_DOUBLE_EQ(c->GetCurrentTime(), 2);

    c->SetEnabled(false);
    c->SetCurrentTime(7.5);
    c->SetEnabled(true);
    // The three host seconds from 4.5 to 7.5 passed while disabled and add nothing.
    EXPECT_DOUBLE_EQ(c->GetCurrentTime(), 2);
}

TEST_F(CadencerTest, ZeroDeltaReachesSubscribersOnceButNotTheScene)
{
    auto c = ExternalCadencer();
    c->SetScene(&scene);
    // Host time is still 0, where Reset left it, so the delta is 0. The subscriber gets a step
    // with that delta, but the scene's progress event does not fire.
    c->Progress();
    ASSERT_EQ(recorder.steps.size(), 1u);
    EXPECT_EQ(recorder.steps[0].deltaTime, 0);
    EXPECT_EQ(handlers.sceneSteps, 0);
}

TEST_F(CadencerTest, ProgressFromItsOwnSceneIsIgnored)
{
    auto c = ExternalCadencer();
    c->SetScene(&scene);
    handlers.reenter = c.get();
    // The scene's event calls Progress on the cadencer that is stepping. The nested call must
    // return without a second round, and the busy counter must be back at zero once the outer call
    // ends.
    StepAt(*c, 0.5);
    EXPECT_EQ(handlers.sceneSteps, 1);
    EXPECT_EQ(recorder.steps.size(), 1u);
    EXPECT_FALSE(c->IsBusy());
}

TEST_F(CadencerTest, ExceptionsFromHostCallsPropagateAndRestoreTheCounter)
{
    auto c = ExternalCadencer();
    recorder.raise = true;
    // With a direct Progress call the exception reaches the caller and the cadencer stays enabled.
    // The main loop's pump behaves differently: there, a failing cadencer is disabled.
    EXPECT_THROW(StepAt(*c, 0.5), Exception);
    EXPECT_FALSE(c->IsBusy());
    EXPECT_TRUE(c->Enabled());
}

TEST_F(CadencerTest, FreedSubscribersAndScenesAreForgotten)
{
    auto c = ExternalCadencer();
    auto extra = std::make_unique<TRecorder>(nullptr);
    auto ownScene = std::make_unique<TGLStage>(nullptr);
    c->Subscribe(extra.get());
    // Subscribing twice leaves a single entry: the recorder and extra make 2. After extra is
    // freed, one entry remains and the next step must not touch the freed object.
    c->Subscribe(extra.get());
    c->SetScene(ownScene.get());
    EXPECT_EQ(c->SubscriberCount(), 2);
    extra.reset();
    ownScene.reset();
    EXPECT_EQ(c->SubscriberCount(), 1);
    EXPECT_EQ(c->Scene(), nullptr);
    StepAt(*c, 0.1);
    EXPECT_EQ(recorder.steps.size(), 1u);
}

TEST_F(CadencerTest, SubscriberRemovedDuringAStepIsNotCalled)
{
    auto c = ExternalCadencer();
    TRecorder later(nullptr);
    c->Subscribe(&later);
    // The recorder was subscribed first, so it runs before later and removes it while the step is
    // still going through the list. The removal has to count for the current step, not just for
    // the next one.
    recorder.toUnsubscribe = c.get();
    recorder.victimSubscriber = &later;
    StepAt(*c, 0.1);
    EXPECT_EQ(recorder.steps.size(), 1u);
    EXPECT_TRUE(later.steps.empty());
    StepAt(*c, 0.2);
    EXPECT_EQ(recorder.steps.size(), 2u);
    EXPECT_TRUE(later.steps.empty());
}

TEST_F(CadencerTest, CadencedComponentFollowsItsCadencer)
{
    auto c = ExternalCadencer();
    TGLCadencedComponent component(nullptr);
    component.SetCadencer(c.get());
    EXPECT_EQ(c->SubscriberCount(), 2);
    component.SetCadencer(nullptr);
    EXPECT_EQ(c->SubscriberCount(), 1);
    component.SetCadencer(c.get());
    // Freeing the cadencer must clear the pointer the component holds, or the component would be
    // left with a dangling one.
    c.reset();
    EXPECT_EQ(component.Cadencer(), nullptr);
}

// ---- Scheduling on the main loop ----

TEST_F(CadencerTest, ASAPStepsOncePerPassAndOnlyWithAScene)
{
    auto c = ExternalCadencer(cmASAP);
    loop.ProcessMessages();
    loop.ProcessMessages();
    EXPECT_TRUE(recorder.steps.empty()); // no scene: never scheduled

    c->SetScene(&scene);
    // Each pass yields one step, so three passes give three.
    for (int i = 0; i < 3; ++i)
        loop.ProcessMessages();
    EXPECT_EQ(recorder.steps.size(), 3u);

    c->SetEnabled(false);
    loop.ProcessMessages();
    EXPECT_EQ(recorder.steps.size(), 3u);
}

// The ASAP list comes to life when the first cadencer registers, here after a cadencer of static lifetime was made:
// that cadencer unregisters at exit, after the statics made later than itself are gone.
TEST(CadencerDeathTest, AStaticCadencerUnregistersCleanlyAtExit)
{
    // The threadsafe style starts the test program anew for the child process, so the child does
    // not inherit statics or a main loop from tests that ran before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::exit runs the destructors of static objects in reverse order of construction, so the
    // cadencer goes before the scene it points to. A crash while unregistering would end the child
    // with a status other than 0.
    EXPECT_EXIT(
        {
            MainLoop();
            static TGLStage scene(nullptr);
            static TGLCadencer cadencer(nullptr);
            cadencer.SetScene(&scene);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(CadencerTest, TerminatingApplicationDisablesInsteadOfStepping)
{
    auto c = ExternalCadencer(cmASAP);
    c->SetScene(&scene);
    // Terminated before the first pass, so that pass finds the application ending and turns the
    // cadencer off without a step.
    loop.Terminate();
    loop.ProcessMessages();
    EXPECT_FALSE(c->Enabled());
    EXPECT_TRUE(recorder.steps.empty());
}

TEST_F(CadencerTest, FloodWithinOneTickWaitsForTheMillisecondTimer)
{
    auto c = ExternalCadencer(cmASAP);
    c->SetScene(&scene);
    // The clock stands still: every pass is posted and run within one tick.
    for (int i = 0; i < 5001; ++i)
        loop.ProcessMessages();
    // Of the 5001 passes, the first 5000 step and the last one does not. The next pass adds
    // nothing either, because the clock still shows the same millisecond.
    EXPECT_EQ(recorder.steps.size(), 5000u);
    loop.ProcessMessages();
    EXPECT_EQ(recorder.steps.size(), 5000u);
    clock->Advance(1);
    loop.ProcessMessages();
    // The pass that resumes may take more than one step, so its count is recorded rather than
    // fixed. The pass after it must be back to one step.
    const size_t resumed = recorder.steps.size();
    EXPECT_GT(resumed, 5000u);
    loop.ProcessMessages();
    EXPECT_EQ(recorder.steps.size(), resumed + 1);
}

TEST_F(CadencerTest, ExceptionInTheASAPPumpDisablesOnlyItsCadencer)
{
    TRecorder failing(nullptr);
    failing.raise = true;
    auto good = ExternalCadencer(cmASAP);
    good->SetScene(&scene);
    auto bad = ExternalCadencer(cmASAP);
    // Leaves the recorder to good alone, so its count tells whether good kept running.
    bad->UnSubscribe(&recorder);
    bad->Subscribe(&failing);
    bad->SetScene(&scene);
    // Both cadencers run in this pass. The exception goes to the loop's OnException instead of out
    // of ProcessMessages, and good must step whatever bad does. In the second pass good reaches 2
    // steps while failing stays at 1.
    loop.ProcessMessages();
    EXPECT_EQ(handlers.failures, std::vector<std::string>{"step failed"});
    EXPECT_FALSE(bad->Enabled());
    EXPECT_TRUE(good->Enabled());
    loop.ProcessMessages();
    EXPECT_EQ(recorder.steps.size(), 2u);
    EXPECT_EQ(failing.steps.size(), 1u);
}

TEST_F(CadencerTest, CadencerFreedInsideItsOwnStepEndsTheStep)
{
    TRecorder killer(nullptr);
    auto survivor = ExternalCadencer(cmASAP);
    survivor->SetScene(&scene);
    // A plain pointer, because killer deletes the cadencer during its step. It is set up by hand
    // so that killer is subscribed ahead of the recorder; the recorder would otherwise be called
    // before the delete.
    auto* doomed = new TGLCadencer(nullptr);
    doomed->SetTimeReference(cmExternal);
    doomed->Reset();
    doomed->Subscribe(&killer);
    doomed->Subscribe(&recorder);
    doomed->SetScene(&scene);
    killer.toFree = doomed;
    loop.ProcessMessages();
    EXPECT_EQ(killer.steps.size(), 1u);
    // The pump reports the cut-short step as an exception, which arrives at the loop's
    // OnException.
    ASSERT_EQ(handlers.failures.size(), 1u);
    EXPECT_NE(handlers.failures[0].find("Cadencer destroyed while progressing"), std::string::npos);
    // The doomed cadencer's later subscriber was not called; the survivor still runs.
    EXPECT_EQ(recorder.steps.size(), 1u);
    loop.ProcessMessages();
    EXPECT_EQ(recorder.steps.size(), 2u);
}

TEST_F(CadencerTest, IdleSlotDrivesTheLastRegisteredCadencer)
{
    TRecorder second(nullptr);
    auto first = ExternalCadencer(cmApplicationIdle);
    first->SetScene(&scene);
    auto last = ExternalCadencer(cmApplicationIdle);
    last->UnSubscribe(&recorder);
    last->Subscribe(&second);
    // The loop has a single OnIdle slot and the last cadencer to register takes it over, so only
    // second receives a step.
    last->SetScene(&scene);
    EXPECT_FALSE(loop.Idle());
    EXPECT_TRUE(recorder.steps.empty());
    EXPECT_EQ(second.steps.size(), 1u);
    // The first no longer holds the slot, so unregistering it leaves the second in place.
    first->SetMode(cmManual);
    loop.Idle();
    EXPECT_EQ(second.steps.size(), 2u);
    last->SetEnabled(false);
    // Disabling the cadencer that holds the slot empties it.
    EXPECT_FALSE(loop.OnIdle.Assigned());
}

TEST_F(CadencerTest, ActivationHookSeesCreationAndDisabling)
{
    vEngineActivationHook = MakeMethod<&THandlers::Activation>(&handlers);
    auto c = std::make_unique<TGLCadencer>(nullptr);
    c->SetEnabled(false);
    // The hook is global and outlives the fixture, so it is cleared before c and handlers are
    // destroyed.
    vEngineActivationHook = TGLEngineActivationEvent();
    using TEntry = std::pair<TObject*, bool>;
    EXPECT_EQ(handlers.activations, (std::vector<TEntry>{{c.get(), true}, {c.get(), false}}));
}

TEST_F(CadencerTest, StreamsOnlyNonDefaultsAndIsScheduledByLoaded)
{
    TMemoryStream binary;
    {
        TCadencerForm root(nullptr);
        root.SetName("Root");
        auto* stage = new TGLStage(&root);
        stage->SetName("Stage1");
        auto* c = new TGLCadencer(&root);
        c->SetName("GLCadencer1");
        c->SetScene(stage);
        c->SetTimeReference(cmExternal);
        c->MaxDeltaTime = 0.5;
        // The first snapshot is taken while multiplier and mode still have their defaults. The
        // second, after both are changed, shows that they are written at all; without it, their
        // absence from the first would prove little.
        WriteComponentToStream(binary, &root);
        c->SetTimeMultiplier(3);
        c->SetMode(cmManual);
        TMemoryStream second;
        WriteComponentToStream(second, &root);
        second.SetPosition(0);
        TMemoryStream text;
        ObjectBinaryToText(second, text);
        const std::string s(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
        EXPECT_NE(s.find("TimeMultiplier = 3"), std::string::npos) << s;
        EXPECT_NE(s.find("Mode = cmManual"), std::string::npos) << s;
    }
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    const std::string s(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
    const size_t start = s.find("object GLCadencer1: TGLCadencer");
    ASSERT_NE(start, std::string::npos) << s;
    // Cuts off everything before the cadencer, so that properties of the root or the stage cannot
    // satisfy or spoil the searches below.
    const std::string body = s.substr(start);
    EXPECT_NE(body.find("Scene = Stage1"), std::string::npos) << s;
    EXPECT_NE(body.find("TimeReference = cmExternal"), std::string::npos) << s;
    EXPECT_NE(body.find("MaxDeltaTime = 0.5"), std::string::npos) << s;
    for (const char* absent : {"Enabled", "TimeMultiplier", "Mode", "SleepLength", "MinDeltaTime"})
        EXPECT_EQ(body.find(absent), std::string::npos) << absent << " in " << s;

    TCadencerForm root(nullptr);
    // Converting to text has read the stream to its end, so it is rewound for loading.
    binary.SetPosition(0);
    ReadComponentFromStream(binary, &root);
    auto* c = dynamic_cast<TGLCadencer*>(root.FindComponent("GLCadencer1"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Scene(), root.FindComponent("Stage1"));
    // The mode is not in the stream, so this is the value a new cadencer starts with.
    EXPECT_EQ(c->Mode(), cmASAP);
    c->Reset();
    c->Subscribe(&recorder);
    // Nothing here sets a scene or mode after reading, so a step in this pass shows that loading
    // alone put the cadencer on the schedule.
    loop.ProcessMessages();
    EXPECT_EQ(recorder.steps.size(), 1u);
}

} // namespace
} // namespace vx
