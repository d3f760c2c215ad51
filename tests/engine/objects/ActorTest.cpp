// The actor: frame stepping in every play mode, animation switches, named animations and their text form, the
// controllers' blends, posing for rendering and the stored form.
#include "engine/objects/GLVectorFileObjects.h"

#include "ObjectsScene.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStrings.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>

namespace vx {
namespace {

// Compares component by component, so that a failure names the axis as well as the vertex.
void ExpectNear(const TAffineVector& actual, const TAffineVector& expected, float tolerance, const std::string& what)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(actual[k], expected[k], tolerance) << what << " component " << k;
}

// A model of one face-grouped triangle with `frames` morph targets; target i is the triangle moved i along X.
std::string MorphModel(int frames)
{
    TGLFreeForm source(nullptr);
    auto* mo = new TMorphableMeshObject();
    source.MeshObjects()->Add(mo);
    mo->SetMode(momFaceGroups);
    const TAffineVector corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (const TAffineVector& c : corners) {
        mo->Vertices()->Add(c);
        mo->Normals()->Add(TAffineVector{0, 0, 1});
    }
    TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mo->FaceGroups());
    for (int i : {0, 1, 2})
        group->Add(i);
    for (int f = 0; f < frames; ++f) {
        TMeshMorphTarget* t = TMeshMorphTarget::CreateOwned(mo->MorphTargets());
        // The offset makes a pose readable from its vertices: corner 0 lies at x = f in frame f,
        // and at x = 1.5 halfway between frames 1 and 2.
        for (const TAffineVector& c : corners)
            t->Vertices()->Add(TAffineVector{c[0] + static_cast<float>(f), c[1], c[2]});
    }
    TStringStream stream("");
    source.SaveToStream("model.glsm", &stream);
    return stream.DataString();
}

// Loading empties the actor's animations and sets its range to all frames with frame 0 current, so
// tests set ranges and animations after this call.
void LoadMorphModel(TGLActor& actor, int frames)
{
    TStringStream stream(MorphModel(frames));
    actor.LoadFromStream("model.glsm", &stream);
}

// The step is in seconds while an actor's interval is in milliseconds: at the interval of 100 that
// a new actor has, Step(0.25) is worth 2.5 frames.
TProgressTimes Step(double seconds)
{
    TProgressTimes times;
    times.deltaTime = seconds;
    return times;
}

// ---- Frame stepping ----

struct TEventCounts : TObject {
    // Counters for the three actor events. A test binds only the handlers it needs; the others
    // leave their count at 0.
    int ends = 0, starts = 0, changes = 0;
    void End(TObject* sender)
    {
        EXPECT_NE(dynamic_cast<TGLActor*>(sender), nullptr);
        ++ends;
    }
    void Start(TObject*) { ++starts; }
    void Change(TObject*) { ++changes; }
};

TEST(Actor, ProgressAdvancesWholeFramesAndKeepsTheFraction)
{
    TGLActor actor(nullptr);
    LoadMorphModel(actor, 10);
    EXPECT_EQ(actor.Interval(), 100);
    EXPECT_EQ(actor.EndFrame(), 9);
    actor.SetAnimationMode(aamLoop);
    // 0.25 s at 100 ms a frame is 2.5 frames: frame 2 and a delta of 0.5. The next 0.04 s adds 0.4
    // to the delta, which stays below 1, so the frame does not change.
    actor.DoProgress(Step(0.25));
    EXPECT_EQ(actor.CurrentFrame(), 2);
    EXPECT_FLOAT_EQ(actor.CurrentFrameDelta(), 0.5f);
    actor.DoProgress(Step(0.04));
    EXPECT_EQ(actor.CurrentFrame(), 2);
    EXPECT_FLOAT_EQ(actor.CurrentFrameDelta(), 0.9f);

    // Idle, a zero interval, a single-frame range: nothing moves.
    for (auto change : {+[](TGLActor& a) { a.SetAnimationMode(aamNone); }, +[](TGLActor& a) { a.SetInterval(0); },
                        +[](TGLActor& a) { a.SetEndFrame(a.StartFrame()); }}) {
        TGLActor idle(nullptr);
        LoadMorphModel(idle, 10);
        idle.SetAnimationMode(aamLoop);
        // Applied after the loop mode is set, since the first of the changes replaces that very
        // mode.
        change(idle);
        idle.DoProgress(Step(1));
        EXPECT_EQ(idle.CurrentFrame(), 0);
        EXPECT_EQ(idle.CurrentFrameDelta(), 0);
    }

    // A step far beyond the Integer range of frames is taken as the largest Integer of steps.
    TGLActor fast(nullptr);
    LoadMorphModel(fast, 2);
    fast.SetAnimationMode(aamPlayOnce);
    fast.SetInterval(1);
    // 1e30 s at 1 ms a frame is far more than an int can count. The play-once range of two frames
    // stops on frame 1 and the mode falls back to aamNone, which shows that the count neither
    // wrapped to a negative number nor was lost.
    fast.DoProgress(Step(1e30));
    EXPECT_EQ(fast.CurrentFrame(), 1);
    EXPECT_EQ(fast.AnimationMode(), aamNone);
}

TEST(Actor, ManyStepsOfALoopOrBounceEndWhereStepByStepWould)
{
    // An actor watched by a handler takes every step; the same steps unwatched must end alike, from inside the
    // range and from a bounce standing on its turning frame.
    struct TCase {
        TActorAnimationMode Mode;
        int Start, End, First;
    };
    // The bounces that start on 6 and on 2 stand on the frame where their direction has to turn;
    // the range 0 .. 1 has nothing but turning frames.
    const TCase cases[] = {{aamLoop, 2, 6, 4},           {aamLoopBackward, 2, 6, 4},  {aamBounceForward, 2, 6, 6},
                           {aamBounceBackward, 2, 6, 2}, {aamBounceForward, 0, 1, 0}, {aamBounceBackward, 3, 9, 5}};
    for (const TCase& c : cases) {
        // A bounce over 2 .. 6 repeats after 2 * (6 - 2) = 8 steps, so 7, 8 and 9 lie around one
        // full cycle, and 17 and 1001 are one step past a multiple of it. The loops over the same
        // range repeat after 5.
        for (int steps : {1, 7, 8, 9, 17, 1000, 1001}) {
            TEventCounts counts;
            TGLActor watched(nullptr), plain(nullptr);
            for (TGLActor* a : {&watched, &plain}) {
                LoadMorphModel(*a, 10);
                a->SetStartFrame(c.Start);
                a->SetEndFrame(c.End);
                // The current frame comes after the range, because the range setters may move it.
                a->SetCurrentFrame(c.First);
                a->SetAnimationMode(c.Mode);
            }
            // What matters is that a handler is bound at all; its count is not read.
            watched.OnFrameChanged = TNotifyEvent(MakeMethod<&TEventCounts::Change>(&counts));
            watched.NextFrame(steps);
            plain.NextFrame(steps);
            const std::string what =
                std::to_string(c.Mode) + " from " + std::to_string(c.First) + ", " + std::to_string(steps) + " steps";
            EXPECT_EQ(plain.CurrentFrame(), watched.CurrentFrame()) << what;
            // The frame alone does not settle a bounce: frame 4 is passed on the way up and on the
            // way down, and the mode tells which.
            EXPECT_EQ(plain.AnimationMode(), watched.AnimationMode()) << what;
        }
    }

    // The largest step a progress can give: a loop over ten frames from 0 lands on 2^31 - 1 mod 10 = 7, and a
    // bounce over them (a cycle of 18 steps) on 2^31 - 1 mod 18 = 1, still going forward; without a pause.
    const auto begin = std::chrono::steady_clock::now();
    TGLActor loop(nullptr), bounce(nullptr);
    LoadMorphModel(loop, 10);
    LoadMorphModel(bounce, 10);
    loop.SetAnimationMode(aamLoop);
    bounce.SetAnimationMode(aamBounceForward);
    for (TGLActor* a : {&loop, &bounce}) {
        a->SetInterval(1);
        a->DoProgress(Step(1e30));
    }
    EXPECT_EQ(loop.CurrentFrame(), 7);
    EXPECT_EQ(bounce.CurrentFrame(), 1);
    EXPECT_EQ(bounce.AnimationMode(), aamBounceForward);
    // The limit is wide, as it also covers loading both models. It is there to catch a walk
    // through some two thousand million single steps.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
}

TEST(Actor, PlayModesWrapBounceAndStopAtTheEnds)
{
    struct Case {
        TActorAnimationMode mode;
        int from;
        int expected;
        TActorAnimationMode modeAfter;
    };
    // Range 3 .. 6.
    const Case cases[] = {
        {aamLoop, 6, 3, aamLoop},
        {aamLoop, 4, 5, aamLoop},
        {aamLoopBackward, 3, 6, aamLoopBackward},
        {aamLoopBackward, 5, 4, aamLoopBackward},
        {aamBounceForward, 5, 6, aamBounceBackward},
        {aamBounceBackward, 4, 3, aamBounceForward},
        {aamPlayOnce, 5, 6, aamNone},
        {aamNone, 6, 6, aamNone},
        {aamExternal, 5, 5, aamExternal},
    };
    // A bounce turns on arriving at an end, not on the step after it: from 5 it reaches 6 and is
    // already backward. Play-once likewise goes idle on arrival. NextFrame leaves the frame alone
    // in the idle and external modes.
    for (const Case& c : cases) {
        TGLActor actor(nullptr);
        LoadMorphModel(actor, 10);
        actor.SetStartFrame(3);
        actor.SetEndFrame(6);
        actor.SetCurrentFrame(c.from);
        actor.SetAnimationMode(c.mode);
        actor.NextFrame();
        EXPECT_EQ(actor.CurrentFrame(), c.expected) << "mode " << c.mode << " from " << c.from;
        EXPECT_EQ(actor.AnimationMode(), c.modeAfter) << "mode " << c.mode << " from " << c.from;
    }

    // PrevFrame below the start adds the length of the range (end - start).
    TGLActor actor(nullptr);
    LoadMorphModel(actor, 10);
    actor.SetStartFrame(3);
    actor.SetEndFrame(6);
    // Setting the start has pulled the current frame from 0 to 3. One back is 2, below the start,
    // and adding 6 - 3 gives 5, so the wrap does not land on the end frame 6.
    actor.PrevFrame();
    EXPECT_EQ(actor.CurrentFrame(), 5);
    actor.PrevFrame(2);
    EXPECT_EQ(actor.CurrentFrame(), 3);
    // Nine back from 3 is -6, too far for one range length to bring back into the range; the
    // result is the start frame.
    actor.PrevFrame(9);
    EXPECT_EQ(actor.CurrentFrame(), 3);
}

TEST(Actor, PlayOnceReachesTheEndOnceAndBounceSwapsAtBothEnds)
{
    TGLActor actor(nullptr);
    LoadMorphModel(actor, 4);
    TEventCounts counts;
    int &ends = counts.ends, &starts = counts.starts, &changes = counts.changes;
    actor.OnEndFrameReached = TNotifyEvent(MakeMethod<&TEventCounts::End>(&counts));
    actor.OnStartFrameReached = TNotifyEvent(MakeMethod<&TEventCounts::Start>(&counts));
    actor.OnFrameChanged = TNotifyEvent(MakeMethod<&TEventCounts::Change>(&counts));
    actor.SetAnimationMode(aamPlayOnce);
    // Each step is a little over the interval, so rounding can't leave the sum just short of a
    // whole frame. Ten steps make 10.01 frames, but the range of four frames allows three changes
    // and one end, after which the idle actor ignores the remaining steps.
    for (int i = 0; i < 10; ++i)
        actor.DoProgress(Step(0.1001));
    EXPECT_EQ(actor.CurrentFrame(), 3);
    EXPECT_EQ(actor.AnimationMode(), aamNone);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(changes, 3);

    actor.SetCurrentFrame(1);
    actor.SetAnimationMode(aamBounceForward);
    std::vector<int> frames;
    std::vector<TActorAnimationMode> modes;
    for (int i = 0; i < 7; ++i) {
        actor.NextFrame();
        frames.push_back(actor.CurrentFrame());
        modes.push_back(actor.AnimationMode());
    }
    // From 1 the bounce turns on 3, the second step, and on 0, the fifth, which are modes[1] and
    // modes[4]. It therefore tells one start and one end; the second end in the count is the one
    // left from the play-once run.
    EXPECT_EQ(frames, (std::vector<int>{2, 3, 2, 1, 0, 1, 2}));
    EXPECT_EQ(modes[1], aamBounceBackward);
    EXPECT_EQ(modes[4], aamBounceForward);
    EXPECT_EQ(actor.AnimationMode(), aamBounceForward);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 2);
}

// One call of many steps that reaches the end of a play-once range tells the end once; the steps after it, with the
// actor stopped there, reach nothing. Each further call is a step of its own and tells it again.
TEST(Actor, ManyStepsPastTheEndOfAPlayOnceTellTheEndOnce)
{
    TGLActor actor(nullptr);
    LoadMorphModel(actor, 4);
    TEventCounts counts;
    actor.OnEndFrameReached = TNotifyEvent(MakeMethod<&TEventCounts::End>(&counts));
    actor.OnStartFrameReached = TNotifyEvent(MakeMethod<&TEventCounts::Start>(&counts));
    actor.SetAnimationMode(aamPlayOnce);
    // Three of the ten steps lead from 0 to 3; the other seven find the actor idle.
    actor.NextFrame(10);
    EXPECT_EQ(actor.CurrentFrame(), 3);
    EXPECT_EQ(actor.AnimationMode(), aamNone);
    EXPECT_EQ(counts.ends, 1);
    EXPECT_EQ(counts.starts, 0);
    actor.NextFrame(5);
    EXPECT_EQ(counts.ends, 2);
    // A looping range tells every end it passes.
    actor.SetCurrentFrame(0);
    actor.SetAnimationMode(aamLoop);
    // Eight steps over 0 .. 3 visit 1 2 3 0 1 2 3 0. That adds two ends to the two counted so far
    // and gives two starts, so setting the frame to 0 by hand told no start.
    actor.NextFrame(8);
    EXPECT_EQ(counts.ends, 4);
    EXPECT_EQ(counts.starts, 2);
}

// The setters treat bad values differently: a current frame outside the model is clamped to the
// nearest one, while a start or end outside it is ignored. A valid start past the end moves the
// end along, so start <= end holds.
TEST(Actor, FrameSettersClampAndKeepTheRangeOrdered)
{
    TGLActor actor(nullptr);
    LoadMorphModel(actor, 5);
    actor.SetCurrentFrame(99);
    EXPECT_EQ(actor.CurrentFrame(), 4);
    actor.SetCurrentFrame(-3);
    EXPECT_EQ(actor.CurrentFrame(), 0);
    EXPECT_EQ(actor.FrameCount(), 5);
    // Out of range: not taken.
    actor.SetStartFrame(5);
    actor.SetEndFrame(-1);
    EXPECT_EQ(actor.StartFrame(), 0);
    EXPECT_EQ(actor.EndFrame(), 4);
    // The current frame follows the range.
    actor.SetEndFrame(1);
    actor.SetCurrentFrame(1);
    // The range was 0 .. 1 with frame 1 current; a start of 3 pushes both the end and the current
    // frame up to 3.
    actor.SetStartFrame(3);
    EXPECT_EQ(actor.EndFrame(), 3);
    EXPECT_EQ(actor.CurrentFrame(), 3);
    actor.SetEndFrame(4);
    actor.SetCurrentFrame(4);
    actor.SetEndFrame(3);
    EXPECT_EQ(actor.CurrentFrame(), 3);
    // The frame count belongs to the reference. The five morph targets no longer count once the
    // actor refers to its skeleton, which has no frames, or to nothing.
    actor.SetReference(aarSkeleton);
    EXPECT_EQ(actor.FrameCount(), 0);
    actor.SetReference(aarNone);
    EXPECT_EQ(actor.FrameCount(), 0);
}

// ---- Switching animations ----

TEST(Actor, SwitchingAnimationsImmediatelyAndAtTheNextFrame)
{
    TGLActor actor(nullptr);
    LoadMorphModel(actor, 10);
    TActorAnimation* walk = actor.Animations()->Add();
    walk->SetAsString("\"Walk\",0,3,morph");
    TActorAnimation* run = actor.Animations()->Add();
    run->SetAsString("\"Run\",5,8");

    // The lookup ignores case, but the actor reports the name as the animation holds it.
    actor.SwitchToAnimation("walk");
    EXPECT_EQ(actor.StartFrame(), 0);
    EXPECT_EQ(actor.EndFrame(), 3);
    EXPECT_EQ(actor.CurrentAnimation(), "Walk");
    // A null animation, an index off either end of the list and an unknown name are all ignored,
    // and the range of Walk stays in force.
    actor.SwitchToAnimation(nullptr);
    actor.SwitchToAnimation(7);
    actor.SwitchToAnimation(-1);
    actor.SwitchToAnimation("nothing");
    EXPECT_EQ(actor.EndFrame(), 3);

    actor.SetAnimationMode(aamLoop);
    // 0.15 s puts the actor on frame 1 with a delta of 0.5, so that the switch below has a delta
    // to clear.
    actor.DoProgress(Step(0.15));
    ASSERT_EQ(actor.CurrentFrame(), 1);
    // With true the switch waits for the next frame change. The delta restarts at 0 and the next
    // frame becomes 5, the start of Run, so the actor blends from frame 1 straight into the new
    // animation. The old range holds until then.
    actor.SwitchToAnimation(1, true);
    EXPECT_TRUE(actor.isSwitchingAnimation());
    EXPECT_EQ(actor.CurrentFrameDelta(), 0);
    EXPECT_EQ(actor.NextFrameIndex(), 5);
    actor.DoProgress(Step(0.09));
    EXPECT_TRUE(actor.isSwitchingAnimation());
    EXPECT_EQ(actor.CurrentFrame(), 1);
    // 0.09 s and 0.02 s make 1.1 frames since the request, so this step crosses the frame
    // boundary: the actor lands on 5 and takes over Run's range and name.
    actor.DoProgress(Step(0.02));
    EXPECT_FALSE(actor.isSwitchingAnimation());
    EXPECT_EQ(actor.CurrentFrame(), 5);
    EXPECT_EQ(actor.EndFrame(), 8);
    EXPECT_EQ(actor.CurrentAnimation(), "Run");

    // Freeing the pending animation cancels the switch.
    actor.SwitchToAnimation("walk", true);
    ASSERT_TRUE(actor.isSwitchingAnimation());
    // The actor refers to the animation while the switch is pending; it has to drop that reference
    // here, or the next step would use a freed object.
    delete walk;
    EXPECT_FALSE(actor.isSwitchingAnimation());

    // Loading a model empties the animations and resets the range.
    LoadMorphModel(actor, 3);
    EXPECT_EQ(actor.Animations()->Count(), 0);
    EXPECT_EQ(actor.StartFrame(), 0);
    EXPECT_EQ(actor.EndFrame(), 2);
    EXPECT_EQ(actor.CurrentFrame(), 0);
}

TEST(Actor, AssignAndSynchronizeCopyTheAnimationState)
{
    TGLActor source(nullptr), copy(nullptr), small(nullptr);
    LoadMorphModel(source, 10);
    LoadMorphModel(small, 4);
    source.Animations()->Add()->SetAsString("\"Walk\",2,6");
    source.SwitchToAnimation("Walk");
    source.SetCurrentFrame(5);
    source.SetAnimationMode(aamBounceForward);
    // Leaves a switch pending, here to the animation that already plays, so that the copy has one
    // to carry over. Its target is Walk's first frame, 2.
    source.SwitchToAnimation("WALK", true);
    copy.Assign(&source);
    EXPECT_EQ(copy.Animations()->Count(), 1);
    EXPECT_EQ(copy.MeshObjects()->MorphTargetCount(), 10);
    EXPECT_EQ(copy.StartFrame(), 2);
    EXPECT_EQ(copy.EndFrame(), 6);
    EXPECT_EQ(copy.CurrentFrame(), 5);
    EXPECT_EQ(copy.AnimationMode(), aamBounceForward);
    ASSERT_TRUE(copy.isSwitchingAnimation());
    EXPECT_EQ(copy.NextFrameIndex(), 2);

    // Frames past its own count are not copied; the rest is.
    small.Synchronize(&source);
    EXPECT_EQ(small.StartFrame(), 2);
    EXPECT_EQ(small.EndFrame(), 3);
    EXPECT_EQ(small.CurrentFrame(), 0);
    EXPECT_EQ(small.AnimationMode(), aamBounceForward);
    // This actor has no animation of its own to switch to, so the pending switch does not come
    // across.
    EXPECT_FALSE(small.isSwitchingAnimation());
    // A null source is accepted and does nothing that this test would notice as a failure.
    small.Synchronize(nullptr);
}

// ---- Named animations ----

TEST(ActorAnimations, SettersClampToTheReferenceFramesAndTheOtherEndFollows)
{
    TGLActor actor(nullptr);
    LoadMorphModel(actor, 5);
    TActorAnimation* a = actor.Animations()->Add();
    // The model has frames 0 .. 4. A start of -2 becomes 0, and 9 becomes 4 and pushes the end
    // from 3 to 4; an end of 2 then pulls the start back from 4 to 2.
    a->SetEndFrame(3);
    a->SetStartFrame(-2);
    EXPECT_EQ(a->StartFrame(), 0);
    a->SetStartFrame(9);
    EXPECT_EQ(a->StartFrame(), 4);
    EXPECT_EQ(a->EndFrame(), 4);
    a->SetEndFrame(2);
    EXPECT_EQ(a->StartFrame(), 2);
    // The text is the index, the name and the range; the name is still empty, which leaves the two
    // spaces.
    EXPECT_EQ(a->DisplayName(), "0 -  [2 - 2]");
    // A skeleton without frames: the reference change clamps both again.
    a->SetReference(aarSkeleton);
    EXPECT_EQ(a->StartFrame(), -1);
    EXPECT_EQ(a->EndFrame(), -1);
    // No reference: taken as given.
    a->SetReference(aarNone);
    a->SetStartFrame(40);
    a->SetEndFrame(50);
    EXPECT_EQ(a->StartFrame(), 40);
    EXPECT_EQ(a->EndFrame(), 50);
    EXPECT_EQ(a->AsString(), "\"\",40,50,none");
    // The frame has to lie inside the range, 40 <= 45 <= 50, and the reference has to match too:
    // the same frame asked for as a morph frame finds nothing.
    EXPECT_EQ(actor.Animations()->FindFrame(45, aarNone), a);
    EXPECT_EQ(actor.Animations()->FindFrame(45, aarMorph), nullptr);
}

TEST(ActorAnimations, TextFormReadsQuotesFrameNumbersAndReferenceWords)
{
    TGLActor actor(nullptr);
    LoadMorphModel(actor, 5);
    TActorAnimation* a = actor.Animations()->Add();
    struct Case {
        const char* text;
        const char* name;
        int start, end;
        TActorAnimationReference reference;
    };
    // In this order, each starting from the reference the one before left.
    const Case cases[] = {
        {"\"Big walk\",1,3,morph", "Big walk", 1, 3, aarMorph},
        // Frames of the text are stored as they are while the reference stays.
        {"jump,7,8", "jump", 7, 8, aarMorph},
        {"jump,1,2,skeleton,extra", "jump", 1, 2, aarMorph},
        // A new reference clamps them to its frames (a skeleton without frames: -1); words in any case.
        {"run,2,40,SKELETON", "run", -1, -1, aarSkeleton},
        {"idle,60,70,None", "idle", 60, 70, aarNone},
    };
    // One animation takes all the texts in turn. The third case shows that a reference word is
    // read only when it is the last of exactly four fields: with a fifth field, "skeleton" is
    // passed over and morph stays.
    for (const Case& c : cases) {
        a->SetAsString(c.text);
        EXPECT_EQ(a->Name(), c.name) << c.text;
        EXPECT_EQ(a->StartFrame(), c.start) << c.text;
        EXPECT_EQ(a->EndFrame(), c.end) << c.text;
        EXPECT_EQ(a->Reference(), c.reference) << c.text;
    }
    // A doubled quote inside a quoted name stands for one quote, and writing the text doubles it
    // again, so the name survives a round trip.
    a->SetAsString("\"say \"\"hi\"\"\",1,2,morph");
    EXPECT_EQ(a->Name(), "say \"hi\"");
    EXPECT_EQ(a->AsString(), "\"say \"\"hi\"\"\",1,2,morph");
    // Too few fields and an unknown reference word fail as assertions; a frame that is not a
    // number fails in the conversion and raises another exception type.
    for (const char* bad : {"a,1", "a,1,2,walk"})
        EXPECT_THROW(a->SetAsString(bad), EAssertionFailed) << bad;
    EXPECT_THROW(a->SetAsString("a,x,2"), EConvertError);
}

// No model is loaded here: names and lookups do not depend on frames.
TEST(ActorAnimations, FindNameIgnoresCaseAndSetToStringsListsTheNames)
{
    TGLActor actor(nullptr);
    TActorAnimations* list = actor.Animations();
    EXPECT_EQ(list->Last(), nullptr);
    list->Add()->SetName("Walk");
    list->Add()->SetName("Run");
    EXPECT_EQ(list->FindName("RUN"), list->Items(1));
    EXPECT_EQ(list->FindName("fly"), nullptr);
    EXPECT_EQ(list->Last(), list->Items(1));
    // Finds by the item's ID, which is asked of the item and not assumed to equal its index.
    EXPECT_EQ(list->FindItemID(list->Items(1)->ID()), list->Items(1));
    TStringList names;
    names.Add("old");
    // Replaces what the list held: "old" is gone and the names follow in collection order.
    list->SetToStrings(&names);
    ASSERT_EQ(names.Count(), 2);
    EXPECT_EQ(names[0], "Walk");
    EXPECT_EQ(names[1], "Run");
}

TEST(ActorAnimations, StreamIsAafCountAndOneLinePerAnimation)
{
    TGLActor actor(nullptr);
    LoadMorphModel(actor, 10);
    actor.Animations()->Add()->SetAsString("\"Walk\",0,3,morph");
    // Frames 12 .. 14 lie beyond the ten of the model; the reference none lets them be stored and
    // read back unchanged.
    actor.Animations()->Add()->SetAsString("\"Idle\",12,14,none");
    TStringStream stream("");
    actor.Animations()->SaveToStream(&stream);
    EXPECT_EQ(stream.DataString(), "AAF\r\n2\r\n\"Walk\",0,3,morph\r\n\"Idle\",12,14,none\r\n");

    TGLActor other(nullptr);
    LoadMorphModel(other, 10);
    other.Animations()->Add()->SetName("Old");
    // Writing left the position at the end of the stream, so it goes back to the start before the
    // read.
    stream.SetPosition(0);
    other.Animations()->LoadFromStream(&stream);
    ASSERT_EQ(other.Animations()->Count(), 2);
    EXPECT_EQ(other.Animations()->Items(1)->AsString(), "\"Idle\",12,14,none");

    // A malformed stream raises and keeps the animations it was to replace.
    const char* bad[] = {"AAX\r\n0\r\n", "AAF\r\n5\r\n\"a\",0,1\r\n\"b\",1,2\r\n", "AAF\r\n1\r\n\"a\",0,1,walk\r\n",
                         "AAF\r\n-1\r\n", ""};
    // The texts have a wrong first line, a count of five with only two lines following, an unknown
    // reference word, a negative count and no content. Both old animations must still be there
    // after each, so a load may not clear the collection before the whole text has been read.
    for (const char* text : bad) {
        TStringStream in(text);
        EXPECT_THROW(other.Animations()->LoadFromStream(&in), EAssertionFailed) << text;
        ASSERT_EQ(other.Animations()->Count(), 2) << text;
        EXPECT_EQ(other.Animations()->Items(0)->Name(), "Walk") << text;
    }
    // The count goes through a number conversion, so a word there raises the conversion error and
    // not the assertion; the collection is kept just the same.
    TStringStream notNumber("AAF\r\ntwo\r\n");
    EXPECT_THROW(other.Animations()->LoadFromStream(&notNumber), EConvertError);
    EXPECT_EQ(other.Animations()->Count(), 2);

    TTempFolder folder("actor_animations");
    const std::string file = (folder.Path() / "walk.aaf").string();
    actor.Animations()->SaveToFile(file);
    // Reads into an actor without a model, which takes both animations all the same.
    TGLActor fromFile(nullptr);
    fromFile.Animations()->LoadFromFile(file);
    EXPECT_EQ(fromFile.Animations()->Count(), 2);
    EXPECT_EQ(fromFile.Animations()->Items(0)->Name(), "Walk");
}

// ---- Controllers ----

TEST(AnimationControler, RatioPicksTheFrameInTheNamedAnimation)
{
    TGLActor actor(nullptr);
    // The reference none lets the range 10 .. 18 stand although the actor has no model.
    actor.Animations()->Add()->SetAsString("\"Wave\",10,18,none");
    TGLAnimationControler controler(nullptr);
    controler.SetAnimationName("wave");
    TBlendedLerpInfo info;
    EXPECT_FALSE(controler.ApplyToLerpInfo(info)) << "no actor";
    controler.SetActor(&actor);
    EXPECT_EQ(actor.ControlerCount(), 1);
    struct Case {
        float ratio;
        int f1, f2;
        float factor;
    };
    // The position is 10 + ratio * 8: 0.25 gives 12 exactly, 0.3 gives 12.4 and so frames 12 and
    // 13 with a factor of 0.4. Ratios outside 0 .. 1 act like the nearest end, and at an end both
    // indices name the same frame, so nothing past the range is asked for.
    for (const Case& c : {Case{0.25f, 12, 13, 0}, Case{0, 10, 10, 0}, Case{1, 18, 18, 0}, Case{0.3f, 12, 13, 0.4f},
                          Case{7, 18, 18, 0}, Case{-1, 10, 10, 0}}) {
        TAffineVectorList positions;
        TBlendedLerpInfo lerp;
        // Filled in beforehand to show what the controller overwrites: the weight becomes 1 and
        // the rotations are cleared, while the positions pointer is left as it was.
        lerp.weight = 0.5f;
        lerp.externalPositions = &positions;
        lerp.externalRotations = &positions;
        controler.SetRatio(c.ratio);
        ASSERT_TRUE(controler.ApplyToLerpInfo(lerp)) << c.ratio;
        EXPECT_EQ(lerp.frameIndex1, c.f1) << c.ratio;
        EXPECT_EQ(lerp.frameIndex2, c.f2) << c.ratio;
        EXPECT_NEAR(lerp.lerpFactor, c.factor, 1e-5f) << c.ratio;
        EXPECT_EQ(lerp.weight, 1);
        EXPECT_EQ(lerp.externalRotations, nullptr);
        EXPECT_EQ(lerp.externalPositions, &positions);
    }
    // The name is found ignoring case, but the setter takes any change of case.
    controler.SetAnimationName("Wave");
    EXPECT_EQ(controler.AnimationName(), "Wave");
    // An unknown name and, further down, a disabled controller both answer false, the same answer
    // as without an actor, and so add nothing to a blend. The base class answers false as well.
    controler.SetAnimationName("other");
    EXPECT_FALSE(controler.ApplyToLerpInfo(info));
    controler.SetAnimationName("Wave");
    controler.SetEnabled(false);
    EXPECT_FALSE(controler.ApplyToLerpInfo(info));
    TGLBaseAnimationControler base(nullptr);
    EXPECT_FALSE(base.ApplyToLerpInfo(info));
}

// Actor and controller refer to each other, so each side has to clear the link when it goes. The
// test moves a controller between actors, frees one while it is attached, and last frees an actor
// that still has one.
TEST(AnimationControler, AttachingDetachingAndFreeingEitherSide)
{
    auto actor = std::make_unique<TGLActor>(nullptr);
    TGLActor second(nullptr);
    EXPECT_THROW(actor->DetachControler(nullptr), EAssertionFailed);
    auto a = std::make_unique<TGLAnimationControler>(nullptr);
    TGLAnimationControler b(nullptr);
    a->SetActor(actor.get());
    b.SetActor(actor.get());
    EXPECT_EQ(actor->ControlerCount(), 2);
    // Attaching to another actor detaches from the first, so a controller counts for one actor at
    // a time.
    a->SetActor(&second);
    EXPECT_EQ(actor->ControlerCount(), 1);
    EXPECT_EQ(second.ControlerCount(), 1);
    a.reset();
    EXPECT_EQ(second.ControlerCount(), 0);
    // The actor freed first: the controller forgets it.
    actor.reset();
    EXPECT_EQ(b.Actor(), nullptr);
}

// ---- Posing ----

TEST(Actor, MorphFramesArePosedMidWayAtHalfADelta)
{
    test::TObjectsScene s;
    auto* actor = s.Add<TGLActor>("Actor");
    LoadMorphModel(*actor, 4);
    actor->SetCurrentFrame(1);
    actor->SetAnimationMode(aamLoop);
    actor->SetCurrentFrameDelta(0.5f);
    // Rendering is what poses the mesh: the object's own vertices are rewritten with the blend.
    // Frames 1 and 2 shift the triangle by 1 and 2, so half a delta gives 1.5.
    s.Frame();
    const TAffineVectorList& v = *actor->MeshObjects()->Items(0)->Vertices();
    ExpectNear(v[0], {1.5f, 0, 0}, 1e-6f, "v0");
    ExpectNear(v[2], {1.5f, 1, 0}, 1e-6f, "v2");
    // Without interpolation the current frame alone.
    actor->SetFrameInterpolation(afpNone);
    // Asks for the model to be built anew; the changed interpolation shows in the vertices only
    // after they are posed again.
    actor->StructureChanged();
    s.Frame();
    // v still refers to the same list, which the second frame has filled again.
    ExpectNear(v[0], {1, 0, 0}, 1e-6f, "v0 without interpolation");
}

// A skinned actor of one bone with three frames moving it along X by 0, 1 and 2, plus the bone turned about Z in
// frame 2.
void SkinnedActor(TGLActor& actor)
{
    TSkeleton* skeleton = actor.Skeleton();
    TSkeletonBone* bone = TSkeletonBone::CreateOwned(skeleton->RootBones());
    for (int f = 0; f < 3; ++f) {
        TSkeletonFrame* frame = TSkeletonFrame::CreateOwned(skeleton->Frames());
        // Each frame holds one position and one rotation a bone, here a single entry each. The
        // rotation is in radians about the axes, a quarter turn about Z in frame 2.
        frame->Position()->Add(TAffineVector{static_cast<float>(f), 0, 0});
        frame->Rotation()->Add(TAffineVector{0, 0, f == 2 ? std::numbers::pi_v<float> / 2 : 0});
    }
    (void)bone;
    auto* skin = new TSkeletonMeshObject();
    // One vertex bound to bone 0, one unit off the bone's origin, so that the turn in frame 2
    // moves it and not only its normal.
    skin->FindOrAdd(0, {0, 1, 0}, {0, 0, 1});
    actor.MeshObjects()->Add(skin);
    // Frame 0 is posed and its global matrices are ready before the mesh goes through the stream
    // below, because the bone-space copy is made against them.
    skeleton->MorphTo(0);
    skeleton->RootBones()->PrepareGlobalMatrices();
    // The list prepares the bone-space copy when it reads its items.
    TStringStream stream("");
    actor.MeshObjects()->SaveToStream(&stream);
    stream.SetPosition(0);
    actor.MeshObjects()->LoadFromStream(&stream);
    // The frames counted from here on are the skeleton's three.
    actor.SetReference(aarSkeleton);
    actor.PrepareMesh();
}

TEST(Actor, EnabledControllersBlendIntoTheSkeletalPose)
{
    test::TObjectsScene s;
    auto* actor = s.Add<TGLActor>("Actor");
    SkinnedActor(*actor);
    ASSERT_EQ(actor->FrameCount(), 3);
    actor->Animations()->Add()->SetAsString("\"Slide\",0,2,skeleton");
    actor->Animations()->Add()->SetAsString("\"Other\",0,2,skeleton");
    actor->SetAnimationMode(aamLoop);
    actor->SetCurrentFrameDelta(0.5f);
    TGLAnimationControler on(nullptr), off(nullptr);
    on.SetAnimationName("Slide");
    // Ratio 1 on the range 0 .. 2 means frame 2 alone. The disabled controller at 0.5 would add
    // frame 1.
    on.SetRatio(1);
    on.SetActor(actor);
    off.SetAnimationName("Other");
    off.SetRatio(0.5f);
    off.SetEnabled(false);
    off.SetActor(actor);
    s.Frame();
    // Taken as a copy, since the list is rewritten whenever the mesh is posed.
    const TAffineVector posed = (*actor->MeshObjects()->Items(0)->Vertices())[0];

    // The same blend asked of the skeleton directly: the actor's own frames and the enabled controller's.
    TGLActor reference(nullptr);
    SkinnedActor(reference);
    // The actor's own share: frames 0 and 1 at a factor of 0.5 and with full weight, as its
    // current frame and delta stand. The next info is what the controller yields at ratio 1.
    TBlendedLerpInfo own{0, 1, 0.5f, 1, nullptr, nullptr, nullptr};
    TBlendedLerpInfo slide{2, 2, 0, 1, nullptr, nullptr, nullptr};
    reference.Skeleton()->BlendedLerps({own, slide});
    reference.Skeleton()->MorphMesh(true);
    ExpectNear(posed, (*reference.MeshObjects()->Items(0)->Vertices())[0], 1e-5f, "two infos");
    // With the disabled one included the pose would differ.
    TBlendedLerpInfo other{1, 1, 0, 1, nullptr, nullptr, nullptr};
    // Shows that the comparison above can tell the cases apart: if the extra info made no
    // difference, a disabled controller that took part would go unnoticed.
    reference.Skeleton()->BlendedLerps({own, slide, other});
    reference.Skeleton()->MorphMesh(true);
    EXPECT_NE(posed, (*reference.MeshObjects()->Items(0)->Vertices())[0]);
}

TEST(Actor, MorphActorMidFrameWithTheSkeletonOverlayMatchesItsGolden)
{
    test::TObjectsScene s;
    auto* actor = s.Add<TGLActor>("Actor");
    LoadMorphModel(*actor, 3);
    TSkeletonBone* root = TSkeletonBone::CreateOwned(actor->Skeleton()->RootBones());
    root->SetColor(0xFF00FF00u);
    TSkeletonFrame* frame = TSkeletonFrame::CreateOwned(actor->Skeleton()->Frames());
    // Puts the bone well away from the triangle, so that the pixel tested for it shows the overlay
    // and nothing of the mesh.
    frame->Position()->Add(TAffineVector{-2, -1, 0});
    frame->Rotation()->Add(TAffineVector{0, 0, 0});
    actor->Skeleton()->MorphTo(0);
    actor->Skeleton()->RootBones()->PrepareGlobalMatrices();
    actor->SetOverlaySkeleton(true);
    actor->Material()->FrontProperties()->Diffuse()->SetColor({1, 0, 0, 1});
    actor->SetAnimationMode(aamLoop);
    // Half a frame on from frame 0 moves the triangle by 0.5 along X.
    actor->SetCurrentFrameDelta(0.5f);
    test::TRGBAImage image = s.Frame();
    using test::TObjectsScene;
    // The triangle from x = 0.5 to 1.5 and y = 0 to 1 in red; the bone point at (-2, -1) in green over it all.
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(0.7f), TObjectsScene::Row(0.2f)), (test::TRGB{255, 0, 0}));
    // This point lies inside the triangle of frame 0 but left of the moved one, so black here
    // proves that the blended pose was drawn.
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(0.3f), TObjectsScene::Row(0.2f)), (test::TRGB{0, 0, 0}));
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(-2), TObjectsScene::Row(-1)), (test::TRGB{0, 255, 0}));
    // The single pixels above say which part is wrong; the golden compares the picture as a whole.
    EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden("actor_morph_overlay")));
}

// ---- Stored form ----

// A root that writes the components it owns, as a world does.
class TTestModule : public TComponent {
    VX_CLASS(TTestModule, TComponent)
public:
    using TComponent::TComponent;
    // Hands each owned component to the writer; this is how the actors and controllers made with
    // the root as owner get into the stream.
    void GetChildren(const TGetChildProc& proc, TComponent*) override
    {
        for (int i = 0; i < ComponentCount(); ++i)
            proc(Components(i));
    }
};

// An actor that stores its model with it, as the stored-mesh actors do: the model is read after the frames.
class TStoredModelActor : public TGLActor {
    VX_CLASS(TStoredModelActor, TGLActor)
public:
    using TGLActor::TGLActor;

protected:
    void DefineProperties(TFiler* filer) override
    {
        // The inherited properties come first, so the stored frames precede the model in the
        // stream. On reading, the frames arrive while there is no model yet to check them against.
        inherited::DefineProperties(filer);
        filer->DefineBinaryProperty(
            "Model",
            [this](TStream& stream) {
                // Copies the rest of the property into a stream of its own, so that the loader
                // starts at position 0 and can't read past the model's bytes.
                TMemoryStream model;
                model.CopyFrom(stream, stream.Size() - stream.Position());
                model.SetPosition(0);
                LoadFromStream("model.glsm", &model);
            },
            [](TStream& stream) {
                // Writes a fresh ten-frame model, not the actor's own meshes; the test loads an
                // equal one into the actor, so its frames fit what is read back.
                const std::string model = MorphModel(10);
                stream.WriteBuffer(model.data(), static_cast<int64_t>(model.size()));
            },
            true);
    }
};

// The frames read with an actor come back once its model is loaded, whether the model is read with it or loaded
// afterwards; without a stored frame the load gives the whole range.
TEST(Actor, StoredFramesComeBackOnceTheModelIsLoaded)
{
    // The reader creates components by class name and has to find this test class; it is removed
    // again after the read so that later tests do not see it.
    RegisterClass(TStoredModelActor::StaticClass());
    TTestModule root(nullptr);
    root.SetName("Root");
    for (const char* name : {"Plain", "WithModel"}) {
        // The first letter of the name picks the class: "Plain" stores only its frames,
        // "WithModel" its model too.
        TGLActor* actor = name[0] == 'P' ? new TGLActor(&root) : new TStoredModelActor(&root);
        actor->SetName(name);
        LoadMorphModel(*actor, 10);
        actor->SetStartFrame(2);
        actor->SetEndFrame(6);
        actor->SetCurrentFrame(4);
    }
    (new TGLActor(&root))->SetName("Untouched");
    TMemoryStream binary;
    WriteComponentToStream(binary, &root);
    binary.SetPosition(0);
    TTestModule copyRoot(nullptr);
    ReadComponentFromStream(binary, &copyRoot);
    UnRegisterClass(TStoredModelActor::StaticClass());

    auto frames = [](const TGLActor* a) { return std::vector<int>{a->StartFrame(), a->EndFrame(), a->CurrentFrame()}; };
    auto* withModel = dynamic_cast<TGLActor*>(copyRoot.FindComponent("WithModel"));
    ASSERT_NE(withModel, nullptr);
    EXPECT_EQ(withModel->FrameCount(), 10);
    // Loading a model resets the range to all frames, so these values show that the stored ones
    // were put back after the model had been read.
    EXPECT_EQ(frames(withModel), (std::vector<int>{2, 6, 4}));

    auto* plain = dynamic_cast<TGLActor*>(copyRoot.FindComponent("Plain"));
    ASSERT_NE(plain, nullptr);
    // This actor came back without a model; its stored frames have waited for this load.
    LoadMorphModel(*plain, 10);
    EXPECT_EQ(frames(plain), (std::vector<int>{2, 6, 4}));
    // Applied once: a later load is a load like any other.
    LoadMorphModel(*plain, 10);
    EXPECT_EQ(frames(plain), (std::vector<int>{0, 9, 0}));

    auto* untouched = dynamic_cast<TGLActor*>(copyRoot.FindComponent("Untouched"));
    ASSERT_NE(untouched, nullptr);
    // Nothing was set on this actor before it was written, so there is nothing to put back and the
    // load gives 0 .. 9.
    LoadMorphModel(*untouched, 10);
    EXPECT_EQ(frames(untouched), (std::vector<int>{0, 9, 0}));
}

TEST(Actor, ActorAnimationsAndControllerRoundTripWithoutDefaults)
{
    TTestModule root(nullptr);
    root.SetName("Root");
    auto* actor = new TGLActor(&root);
    actor->SetName("Actor");
    LoadMorphModel(*actor, 10);
    // No reference word is given here; the text read back further down ends in morph, the
    // reference a new animation starts with.
    actor->Animations()->Add()->SetAsString("\"Walk\",2,5");
    actor->Animations()->Add()->SetAsString("\"Idle\",40,50,none");
    auto* controler = new TGLAnimationControler(&root);
    controler->SetName("Blend");
    controler->SetActor(actor);
    controler->SetAnimationName("Walk");
    controler->SetRatio(0.5f);

    TMemoryStream binary;
    WriteComponentToStream(binary, &root);
    binary.SetPosition(0);
    TMemoryStream textStream;
    // The text form is used only to see which properties were written; the copy is read from the
    // binary form.
    ObjectBinaryToText(binary, textStream);
    const std::string text(reinterpret_cast<const char*>(textStream.Memory()), static_cast<size_t>(textStream.Size()));
    EXPECT_NE(text.find("Interval = 100"), std::string::npos) << text;
    EXPECT_NE(text.find("Reference = aarNone"), std::string::npos) << text;
    EXPECT_NE(text.find("Actor = Actor"), std::string::npos) << text;
    // The start frame is searched for with its value, because the animations write start frames of
    // their own, 2 and 40. The other words are searched for bare, so they may not occur in the
    // text at all.
    for (const char* absent : {"StartFrame = 0", "AnimationMode", "FrameInterpolation", "Options", "OverlaySkeleton",
                               "UseMeshMaterials", "Enabled", "CurrentFrameDelta"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in\n" << text;

    // The conversion to text has read the stream to its end.
    binary.SetPosition(0);
    TTestModule copyRoot(nullptr);
    ReadComponentFromStream(binary, &copyRoot);
    auto* copy = dynamic_cast<TGLActor*>(copyRoot.FindComponent("Actor"));
    auto* copyControler = dynamic_cast<TGLAnimationControler*>(copyRoot.FindComponent("Blend"));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copyControler, nullptr);
    EXPECT_EQ(copy->Interval(), 100);
    ASSERT_EQ(copy->Animations()->Count(), 2);
    EXPECT_EQ(copy->Animations()->Items(0)->AsString(), "\"Walk\",2,5,morph");
    EXPECT_EQ(copy->Animations()->Items(1)->AsString(), "\"Idle\",40,50,none");
    // The link is stored as the actor's name and resolved within the copied root, so it leads to
    // the copied actor and not the original. The count of 1 shows that reading attached the
    // controller on the actor's side too.
    EXPECT_EQ(copyControler->Actor(), copy);
    EXPECT_EQ(copy->ControlerCount(), 1);
    EXPECT_EQ(copyControler->Ratio(), 0.5f);

    // Without an animation the collection is not stored at all.
    TGLActor bare(nullptr);
    TMemoryStream bareBinary;
    WriteComponentToStream(bareBinary, &bare);
    bareBinary.SetPosition(0);
    TMemoryStream bareText;
    ObjectBinaryToText(bareBinary, bareText);
    const std::string bareString(reinterpret_cast<const char*>(bareText.Memory()),
                                 static_cast<size_t>(bareText.Size()));
    EXPECT_EQ(bareString.find("Animations"), std::string::npos) << bareString;
}

} // namespace
} // namespace vx
