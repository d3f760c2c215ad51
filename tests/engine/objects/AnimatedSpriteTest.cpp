// The animated sprite: its value rules and change notification, the frame steps of each mode and the progress that
// drives them, the quad it hands OpenGL for a frame, its stored animations and the library material it caches.
#include "engine/base/GLState.h"
#include "engine/objects/GLAnimatedSprite.h"
#include "engine/objects/GLCallTap.h"
#include "engine/objects/ObjectsScene.h"
#include "rtl/ClassesStreams.h"
#include "rtl/graphics/Graphics.h"
#include "support/GLFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace vx {
namespace {

using test::TGLCallTap;
using test::TObjectsScene;
using test::TTapPrimitive;

// A sprite that counts who told it of a change.
class TCountingSprite : public TGLAnimatedSprite {
public:
    using TGLAnimatedSprite::TGLAnimatedSprite;
    // Logs the sender before handing over to the base class, so the list holds direct calls in the
    // order they came. The sprite still reacts as it would without the override, so the counting
    // does not change the behaviour under test.
    void NotifyChange(TObject* Sender) override
    {
        senders.push_back(Sender);
        TGLAnimatedSprite::NotifyChange(Sender);
    }
    // Holds raw pointers compared by identity and never dereferenced, so it tells who sent a
    // change, not what changed.
    std::vector<TObject*> senders;
};

// Creates the animation inside the sprite's own list and returns a borrowed pointer, which goes
// stale once the list is cleared or the sprite destroyed. The sprite does not select it:
// AnimationIndex stays as it was until a caller sets it.
TSpriteAnimation* AddAnimation(TGLAnimatedSprite& sprite, int32_t startFrame, int32_t endFrame)
{
    auto* animation = TXCollectionItem::Create<TSpriteAnimation>(sprite.Animations());
    animation->SetStartFrame(startFrame);
    animation->SetEndFrame(endFrame);
    return animation;
}

// Pins the creation values first, since the later steps start from them: the ignored pixel ratios
// are compared with the initial 100, and the rate of 10 follows from the interval as 1000 / 100.
TEST(AnimatedSprite, CreationValuesAndTheRulesOfItsSetters)
{
    TGLAnimatedSprite sprite(nullptr);
    EXPECT_EQ(sprite.ObjectStyle(), TGLObjectStyles{osDirectDraw});
    EXPECT_EQ(sprite.AnimationIndex(), -1);
    EXPECT_EQ(sprite.Interval(), 100);
    EXPECT_EQ(sprite.PixelRatio(), 100);
    EXPECT_EQ(sprite.Rotation(), 0);
    EXPECT_EQ(sprite.AnimationMode(), samNone);
    EXPECT_EQ(sprite.FrameRate(), 10.0f);

    // FrameRate writes Round(1000 / value), or 0; it reads 1000 / Interval, or 0.
    struct TCase {
        // The rate written, the whole milliseconds it must become, and the rate read back from
        // those milliseconds. The last differs from the first wherever rounding lost something: 30
        // becomes 33 ms and reads back as 30.30.
        float frameRate;
        int32_t interval;
        float readBack;
    };
    // The last two cases pin ties going to the even number: 1000 / 2000 = 0.5 becomes 0, which
    // then reads back as rate 0, and 1000 / 400 = 2.5 becomes 2, which reads back as 500. Zero and
    // negative rates give interval 0 without a division.
    for (const TCase& c : {TCase{30, 33, 1000.0f / 33}, TCase{0, 0, 0}, TCase{-4, 0, 0}, TCase{8, 125, 8},
                           TCase{2000, 0, 0}, TCase{400, 2, 500}}) {
        SCOPED_TRACE(c.frameRate);
        sprite.SetFrameRate(c.frameRate);
        EXPECT_EQ(sprite.Interval(), c.interval);
        EXPECT_EQ(sprite.FrameRate(), c.readBack);
        // The animation has its own interval and rate beside the sprite's and must follow the same
        // conversion. A fresh one in each pass keeps one case from hiding behind the value of the
        // case before.
        TSpriteAnimation animation;
        animation.SetFrameRate(c.frameRate);
        EXPECT_EQ(animation.Interval(), c.interval);
        EXPECT_EQ(animation.FrameRate(), c.readBack);
    }
    // Unlike a negative rate, which is turned into interval 0, a negative interval is written
    // directly here; the rate read from it must still be 0 and not 1000 / -5 = -200.
    sprite.SetInterval(-5);
    EXPECT_EQ(sprite.FrameRate(), 0.0f);

    // A ratio of zero or less leaves the old value in place instead of being clamped. The ratio
    // divides the quad's size, so zero must not get through.
    for (int32_t ignored : {0, -1, -100}) {
        sprite.SetPixelRatio(ignored);
        EXPECT_EQ(sprite.PixelRatio(), 100);
    }
    sprite.SetPixelRatio(64);
    EXPECT_EQ(sprite.PixelRatio(), 64);

    TSpriteAnimation* animation = AddAnimation(sprite, 2, 6);
    // Any negative frame collapses to -1, as a negative animation index does below. Both use -1 as
    // the single value for nothing shown.
    animation->SetCurrentFrame(-7);
    EXPECT_EQ(animation->CurrentFrame(), -1);
    sprite.SetAnimationIndex(-3);
    EXPECT_EQ(sprite.AnimationIndex(), -1);
}

TEST(AnimatedSprite, ANewAnimationIndexStartsAtTheFirstOrInTheBackwardModesTheLastFrame)
{
    struct TCase {
        TSpriteAnimationMode mode;
        int32_t frame;
    };
    // The second animation covers frames 2 to 6, so a start at its first frame gives 2 and a start
    // at its last gives 6. samBounceForward counts as a forward mode, samBounceBackward as a
    // backward one.
    for (const TCase& c : {TCase{samNone, 2}, TCase{samPlayOnce, 2}, TCase{samLoop, 2}, TCase{samBounceForward, 2},
                           TCase{samBounceBackward, 6}, TCase{samLoopBackward, 6}}) {
        SCOPED_TRACE(int(c.mode));
        TGLAnimatedSprite sprite(nullptr);
        AddAnimation(sprite, 0, 1);
        TSpriteAnimation* second = AddAnimation(sprite, 2, 6);
        // Frame 4 is neither end of the range, so the move to 2 or 6 can only come from selecting
        // the animation.
        second->SetCurrentFrame(4);
        // The mode has to be set before the index, because the index setter looks at the mode in
        // force at that moment to choose the frame. Swapped round, the backward cases would start
        // at frame 2.
        sprite.SetAnimationMode(c.mode);
        sprite.SetAnimationIndex(1);
        EXPECT_EQ(second->CurrentFrame(), c.frame);
        // Switching the mode alone does not move the frame; an index beyond the animations moves nothing.
        sprite.SetAnimationMode(samLoop);
        EXPECT_EQ(second->CurrentFrame(), c.frame);
        // An index past the two animations is kept as given, not clamped; the sprite then simply
        // has no current animation.
        sprite.SetAnimationIndex(5);
        EXPECT_EQ(sprite.AnimationIndex(), 5);
        EXPECT_EQ(second->CurrentFrame(), c.frame);
    }
}

TEST(AnimatedSprite, WhatTellsTheSpriteOfAChange)
{
    TCountingSprite sprite(nullptr);
    TSpriteAnimation* animation = AddAnimation(sprite, 0, 3);
    auto* frame = TXCollectionItem::Create<TSpriteAnimFrame>(animation->Frames());
    // The expected list for a change that reaches the sprite once with the animation as its
    // sender. Margins and frames are compared with it too: their changes are passed up through the
    // animation, so the sprite never sees the margin or frame object itself.
    const std::vector<TObject*> byAnimation{animation};
    // Runs one change and compares the full list of senders it caused. Clearing first drops the
    // notifications left from creating the objects and from the preceding change, so an empty
    // expected list means silence. The calls build on one another: the repeated CurrentFrame is
    // silent because 2 is already stored.
    auto changedBy = [&](const char* what, const auto& change, const std::vector<TObject*>& expected) {
        sprite.senders.clear();
        change();
        EXPECT_EQ(sprite.senders, expected) << what;
    };
    changedBy(
        "CurrentFrame", [&] { animation->SetCurrentFrame(2); }, byAnimation);
    changedBy("the same CurrentFrame", [&] { animation->SetCurrentFrame(2); }, {});
    changedBy(
        "FrameWidth", [&] { animation->SetFrameWidth(8); }, byAnimation);
    changedBy(
        "FrameHeight", [&] { animation->SetFrameHeight(8); }, byAnimation);
    changedBy(
        "Dimensions", [&] { animation->SetDimensions(sfdManual); }, byAnimation);
    changedBy(
        "Interval", [&] { animation->SetInterval(40); }, byAnimation);
    changedBy(
        "a margin", [&] { animation->Margins()->SetBottom(1); }, byAnimation);
    changedBy(
        "a frame", [&] { frame->SetHeight(9); }, byAnimation);
    // The range limits and the material name are stored without telling the sprite, in contrast to
    // the size, layout and interval setters above. Code that relies on a notification after
    // changing these three will not get one.
    changedBy("StartFrame", [&] { animation->SetStartFrame(1); }, {});
    changedBy("EndFrame", [&] { animation->SetEndFrame(9); }, {});
    changedBy("LibMaterialName", [&] { animation->SetLibMaterialName("a"); }, {});
    // The sprite's own setters name the sprite itself as the sender, which tells them apart from
    // changes inside an animation.
    changedBy("the sprite's Rotation", [&] { sprite.SetRotation(30); }, {&sprite});
    changedBy("an ignored PixelRatio", [&] { sprite.SetPixelRatio(0); }, {});

    // A frame list that no animation owns tells nobody.
    TSpriteAnimFrameList loose(&sprite);
    // The list is given the sprite as its owner, yet the change must not reach it: the path runs
    // from frame to list to animation to sprite, and here the middle link is absent.
    auto* looseFrame = TXCollectionItem::Create<TSpriteAnimFrame>(&loose);
    changedBy("a frame outside an animation", [&] { looseFrame->SetWidth(3); }, {});
}

// The frames a sprite shows step after step, with the events each step fires and the frame shown at each event.
struct TSteps {
    // The frame stored after each NextFrame call, whereas events holds the frame that was current
    // while a handler ran. Comparing the two shows that handlers run before the new frame is
    // stored.
    std::vector<int32_t> frames;
    std::vector<std::string> events;
};

// Receives the three sprite events as method handlers and writes them into one list, so that their
// order relative to one another can be checked, not just their number.
struct TStepRecorder : TObject {
    TGLAnimatedSprite* sprite = nullptr;
    TSpriteAnimation* animation = nullptr;
    std::vector<std::string> events;
    void Record(TObject* sender, const char* name)
    {
        EXPECT_EQ(sender, sprite);
        // Reads the frame at the time of the event, so a step from 2 to 3 is logged as
        // "changed@2".
        events.push_back(name + std::to_string(animation->CurrentFrame()));
    }
    void Changed(TObject* sender) { Record(sender, "changed@"); }
    void End(TObject* sender) { Record(sender, "end@"); }
    void Start(TObject* sender) { Record(sender, "start@"); }
};

// Takes the given number of steps and returns what was seen. The sprite must have a valid
// animation selected, since the recorder reads its frame. Nothing is reset beforehand, so a second
// call goes on from the frame and mode the first one left.
TSteps Step(TGLAnimatedSprite& sprite, int count)
{
    TSteps result;
    TStepRecorder recorder;
    recorder.sprite = &sprite;
    recorder.animation = sprite.Animations()->Animation(sprite.AnimationIndex());
    sprite.OnFrameChanged = TNotifyEvent(MakeMethod<&TStepRecorder::Changed>(&recorder));
    sprite.OnEndFrameReached = TNotifyEvent(MakeMethod<&TStepRecorder::End>(&recorder));
    sprite.OnStartFrameReached = TNotifyEvent(MakeMethod<&TStepRecorder::Start>(&recorder));
    for (int i = 0; i < count; ++i) {
        sprite.NextFrame();
        result.frames.push_back(recorder.animation->CurrentFrame());
    }
    result.events = recorder.events;
    // The handlers point into the local recorder, so they have to be detached before it goes out
    // of scope; a later NextFrame would otherwise call into a dead object.
    sprite.OnFrameChanged = TNotifyEvent();
    sprite.OnEndFrameReached = TNotifyEvent();
    sprite.OnStartFrameReached = TNotifyEvent();
    return result;
}

// One sprite goes through the modes in turn, each block starting at the frame where the one before
// stopped: loop ends on 3, bounce on 3, loop backward on 3. Inserting or removing a step shifts
// the expected values of the blocks after it.
TEST(AnimatedSprite, TheStepsOfEachMode)
{
    using testing::ElementsAre;
    TGLAnimatedSprite sprite(nullptr);
    AddAnimation(sprite, 2, 4);
    sprite.SetAnimationIndex(0);

    sprite.SetAnimationMode(samLoop);
    // Selecting the animation put it on frame 2, the first of 2 to 4. Four steps give five events,
    // because the third step, from 4 back to 2, fires the end event as well as the change.
    TSteps loop = Step(sprite, 4);
    EXPECT_THAT(loop.frames, ElementsAre(3, 4, 2, 3));
    // Leaving the last frame: the end first, then the change, both before the new frame is stored.
    EXPECT_THAT(loop.events, ElementsAre("changed@2", "changed@3", "end@4", "changed@4", "changed@2"));

    sprite.SetAnimationMode(samBounceForward);
    // From 3 the sprite goes up to 4, turns, comes down to 2, turns again, and after a second 4 is
    // on its way down. The direction is kept in the mode itself, which is why the mode reads
    // samBounceBackward afterwards.
    TSteps bounce = Step(sprite, 6);
    EXPECT_THAT(bounce.frames, ElementsAre(4, 3, 2, 3, 4, 3));
    EXPECT_EQ(sprite.AnimationMode(), samBounceBackward);
    // Turning is no end nor start: those fire only on leaving the last frame forward or the first backward.
    EXPECT_THAT(bounce.events,
                ElementsAre("changed@3", "changed@4", "changed@3", "changed@2", "changed@3", "changed@4"));

    sprite.SetAnimationMode(samLoopBackward);
    // The mirror image of the loop: from 2 the next frame is 4, and leaving 2 fires the start
    // event ahead of the change. Passing 4 on the way down fires no end event.
    TSteps back = Step(sprite, 3);
    EXPECT_THAT(back.frames, ElementsAre(2, 4, 3));
    EXPECT_THAT(back.events, ElementsAre("changed@3", "start@2", "changed@2", "changed@4"));

    // Played once, the frame ends one past the last, the mode falls back to none and steps change nothing more.
    sprite.SetAnimationMode(samPlayOnce);
    // Starting from 3, the second step leaves the last frame and stores 5, which lies outside 2 to
    // 4, so there is nothing to draw afterwards. The last two steps run in mode samNone and
    // therefore fire no events.
    TSteps once = Step(sprite, 4);
    EXPECT_THAT(once.frames, ElementsAre(4, 5, 5, 5));
    EXPECT_EQ(sprite.AnimationMode(), samNone);
    EXPECT_THAT(once.events, ElementsAre("changed@3", "end@4", "changed@4"));

    // Manual frames range over the listed frames, whatever StartFrame and EndFrame say.
    TSpriteAnimation* animation = sprite.Animations()->Animation(0);
    // With two frames listed the range becomes 0 to 1, so looping from 0 gives 1, 0, 1, although
    // StartFrame is still 2 and EndFrame 4.
    animation->SetDimensions(sfdManual);
    TXCollectionItem::Create<TSpriteAnimFrame>(animation->Frames());
    TXCollectionItem::Create<TSpriteAnimFrame>(animation->Frames());
    animation->SetCurrentFrame(0);
    sprite.SetAnimationMode(samLoop);
    EXPECT_THAT(Step(sprite, 3).frames, ElementsAre(1, 0, 1));

    // A step forward from the largest frame wraps round to a negative one, kept as -1.
    animation->SetDimensions(sfdAuto);
    animation->SetEndFrame(INT32_MAX);
    // The end frame is raised to the same value so that the current frame lies within the range.
    // The increment wraps to INT32_MIN, which is not past the end, so the loop does not go back to
    // start frame 2; the setter then turns the negative value into -1.
    animation->SetCurrentFrame(INT32_MAX);
    EXPECT_THAT(Step(sprite, 1).frames, ElementsAre(-1));

    // Without an animation of that index nothing steps.
    sprite.SetAnimationIndex(1);
    sprite.NextFrame();
    EXPECT_EQ(animation->CurrentFrame(), -1);
}

// A handler that empties the sprite's animation list, which frees the very animation whose step is
// still in progress.
struct TClearing : TObject {
    TGLAnimatedSprite* sprite = nullptr;
    void Clear(TObject*) { sprite->Animations()->Clear(); }
};

TEST(AnimatedSprite, AHandlerThatFreesTheAnimationLeavesTheStepUnstored)
{
    TGLAnimatedSprite sprite(nullptr);
    AddAnimation(sprite, 0, 3);
    sprite.SetAnimationIndex(0);
    sprite.SetAnimationMode(samLoop);
    TClearing clearing;
    clearing.sprite = &sprite;
    // The change event fires before the new frame is stored, so the animation dies between the
    // event and the store. NextFrame has to notice this after the handler returns and not write to
    // the freed object.
    sprite.OnFrameChanged = TNotifyEvent(MakeMethod<&TClearing::Clear>(&clearing));
    sprite.NextFrame();
    EXPECT_EQ(sprite.Animations()->Count(), 0);
}

// The time passed is turned into frames by dividing by the interval; the whole part is stepped and
// the fraction is kept in FrameAccumulator for the next call. The accumulator thus counts frames,
// not seconds.
TEST(AnimatedSprite, ProgressStepsTheFramesThatTheIntervalFitsInTheTime)
{
    TGLAnimatedSprite sprite(nullptr);
    TSpriteAnimation* animation = AddAnimation(sprite, 0, 9);
    sprite.SetAnimationIndex(0);
    sprite.SetAnimationMode(samLoop);
    auto progress = [&](double deltaTime) { sprite.DoProgress(TProgressTimes{deltaTime, 0}); };

    // 0.25 s at 100 ms a frame is 2.5 frames: two steps are taken and 0.5 stays owed. The next
    // 0.05 s adds another 0.5, which makes up one whole frame and leaves 0.
    progress(0.25);
    EXPECT_EQ(animation->CurrentFrame(), 2);
    EXPECT_DOUBLE_EQ(sprite.FrameAccumulator(), 0.5);
    progress(0.05);
    EXPECT_EQ(animation->CurrentFrame(), 3);
    EXPECT_DOUBLE_EQ(sprite.FrameAccumulator(), 0);

    // The animation's own interval when it has one.
    animation->SetInterval(50);
    // 0.1 s at the animation's 50 ms is two frames, from 3 to 5. With the sprite's 100 ms it would
    // have been one, ending at 4.
    progress(0.1);
    EXPECT_EQ(animation->CurrentFrame(), 5);
    // A negative one stops it; so does the mode none, or no animation selected.
    animation->SetInterval(-1);
    progress(1);
    EXPECT_EQ(animation->CurrentFrame(), 5);
    // Zero means the animation has no interval of its own and the sprite's applies again. This
    // makes the next check prove that it is the mode none, and not the interval, that holds the
    // frame still.
    animation->SetInterval(0);
    sprite.SetAnimationMode(samNone);
    progress(1);
    EXPECT_EQ(animation->CurrentFrame(), 5);
    sprite.SetAnimationMode(samLoop);
    sprite.SetAnimationIndex(-1);
    progress(1);
    EXPECT_EQ(animation->CurrentFrame(), 5);
    // A whole second spent stopped must not be saved up, or the sprite would jump ten frames as
    // soon as it ran again.
    EXPECT_DOUBLE_EQ(sprite.FrameAccumulator(), 0);
    // Interval 0 on both: nothing either.
    sprite.SetAnimationIndex(0);
    // Selecting the animation anew took it from 5 back to its first frame, so the check after the
    // next progress expects 0 and not 5.
    EXPECT_EQ(animation->CurrentFrame(), 0);
    sprite.SetInterval(0);
    progress(1);
    EXPECT_EQ(animation->CurrentFrame(), 0);

    // The frames owed are counted on the accumulator rounded to single precision: a hair below 2 steps twice and
    // leaves the hair owed.
    sprite.SetInterval(1000);
    // 1.99999999 is nearer to 2 than to the next smaller single-precision number, so two frames
    // are due. Subtracting 2 from the unrounded value leaves about -0.00000001, hence an
    // accumulator that may be slightly negative. The animation's interval is 0 at this point, so
    // the sprite's 1000 ms counts.
    progress(1.99999999);
    EXPECT_EQ(animation->CurrentFrame(), 2);
    EXPECT_LT(sprite.FrameAccumulator(), 0);
    EXPECT_GT(sprite.FrameAccumulator(), -1e-6);
}

// ---- The quad of a frame ----

// A 256 × 128 sheet in a library, a sprite using it, and BuildList recorded under a given model-view matrix.
class AnimatedSpriteQuad : public test::TGLFixture {
protected:
    // The fixture has to come first because the library, its texture and the sprite are used on
    // its OpenGL context. TearDown runs the other way round, so that the objects are gone before
    // the context is.
    void SetUp() override
    {
        test::TGLFixture::SetUp();
        Build();
    }
    void TearDown() override
    {
        owner.reset();
        test::TGLFixture::TearDown();
    }
    // The library and the sprite afresh, on the same context.
    void Build()
    {
        // Destroying the owner frees the library and the sprite of the earlier build, after which
        // the raw members below dangle until they are assigned again. Pointers a test took from an
        // earlier build are invalid from here on.
        owner.reset();
        owner = std::make_unique<TComponent>(nullptr);
        library = new TGLMaterialLibrary(owner.get());
        TBitmap sheet;
        sheet.SetPixelFormat(pf24bit);
        sheet.SetSize(256, 128);
        library->AddTextureMaterial("sheet", &sheet);
        sprite = new TGLAnimatedSprite(owner.get());
        sprite->SetMaterialLibrary(library);
        animation = AddAnimation(*sprite, 0, 7);
        animation->SetLibMaterialName("sheet");
        animation->SetFrameWidth(64);
        animation->SetFrameHeight(64);
        // In mode none this also puts the animation on its first frame, 0, so a test that sets no
        // frame draws the top left frame of the sheet.
        sprite->SetAnimationIndex(0);
    }
    // Returns the primitives of a single BuildList call. A null matrix means identity, in which
    // case the recorded positions are plain half-sizes. The matrix is loaded afresh each time
    // because the sprite takes its axes from it.
    std::vector<TTapPrimitive> Draw(const float* modelView = nullptr)
    {
        glMatrixMode(GL_MODELVIEW);
        if (modelView != nullptr)
            glLoadMatrixf(modelView);
        else
            glLoadIdentity();
        TGLStateCache states;
        TRenderContextInfo rci;
        rci.GLStates = &states;
        // The tap is created after the matrix has been loaded and lives just for this call, so the
        // list holds the sprite's own output and nothing from an earlier draw.
        TGLCallTap tap;
        sprite->BuildList(rci);
        return tap.primitives;
    }
    // The quad's texture rectangle (uA, vA, uB, vB as the first and third corners carry them) and its half-sizes.
    struct TQuad {
        float uA, vA, uB, vB, halfWidth, halfHeight;
    };
    // Takes the rectangle from two opposite corners: the first is right top and gives uB, vB and
    // both half-sizes, the third is left bottom and gives uA and vA. Reading half-sizes from one
    // corner relies on the quad being centred on the origin and not rotated.
    static TQuad QuadOf(const std::vector<TTapPrimitive>& primitives)
    {
        EXPECT_EQ(primitives.size(), 1u);
        // Without this early return a missing or malformed primitive would be indexed below. The
        // zeros returned instead make the caller's comparisons fail as well.
        if (primitives.size() != 1 || primitives[0].vertices.size() != 4) {
            ADD_FAILURE() << "no quad";
            return {};
        }
        const auto& v = primitives[0].vertices;
        EXPECT_EQ(primitives[0].mode, GLenum(GL_QUADS));
        return {v[2].tex[0], v[2].tex[1], v[0].tex[0], v[0].tex[1], v[0].position[0], v[0].position[1]};
    }

    std::unique_ptr<TComponent> owner;
    TGLMaterialLibrary* library = nullptr;
    TGLAnimatedSprite* sprite = nullptr;
    TSpriteAnimation* animation = nullptr;
};

TEST_F(AnimatedSpriteQuad, FrameFiveOfAGridOfFourColumns)
{
    animation->SetCurrentFrame(5);
    const std::vector<TTapPrimitive> primitives = Draw();
    // Frame 5 is column 1 of row 1: x 64..127, y 64..127 counted from the top.
    const TQuad q = QuadOf(primitives);
    // The texture edges run from the frame's first texel to its last one, not one past it: 64 /
    // 256 to 127 / 256. The quad is therefore 63 texels wide, and 63 / 100 / 2 gives the half-size
    // 0.315.
    EXPECT_FLOAT_EQ(q.uA, 0.25f);
    EXPECT_FLOAT_EQ(q.uB, 127.0f / 256);
    // Rows count from the top and v from the bottom, so the frame's last row, 127, gives the
    // smaller value, 1 / 128, and its first row, 64, gives 1 - 64 / 128 = 0.5.
    EXPECT_FLOAT_EQ(q.vA, 1 - 127.0f / 128);
    EXPECT_FLOAT_EQ(q.vB, 0.5f);
    EXPECT_FLOAT_EQ(q.halfWidth, 0.315f);
    EXPECT_FLOAT_EQ(q.halfHeight, 0.315f);
    // The corners in their order: (uB, vB) at right top, (uA, vB) left top, (uA, vA) left bottom, (uB, vA) right
    // bottom.
    const auto& v = primitives[0].vertices;
    const float h = 0.315f;
    // Each row holds x, y, u and v of one corner, running anticlockwise from the right top.
    const float expected[4][4] = {{h, h, q.uB, q.vB}, {-h, h, q.uA, q.vB}, {-h, -h, q.uA, q.vA}, {h, -h, q.uB, q.vA}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[i].position[0], expected[i][0]);
        EXPECT_FLOAT_EQ(v[i].position[1], expected[i][1]);
        EXPECT_EQ(v[i].position[2], 0.0f);
        EXPECT_EQ(v[i].tex[0], expected[i][2]);
        EXPECT_EQ(v[i].tex[1], expected[i][3]);
    }
}

// Checks the rectangle arithmetic through the drawn quad. Whenever no usable rectangle can be
// found, the quad is still drawn, as a unit square with half-sizes 0.5 and texture coordinates 0.
TEST_F(AnimatedSpriteQuad, FrameRectanglesAndWhenTheDefaultsStay)
{
    struct TCase {
        const char* what;
        std::function<void()> setUp;
        TQuad quad;
    };
    const std::vector<TCase> cases{
        {"margins cut the automatic frame",
         [&] {
             // Frame 5 covers 64 to 127 both ways. The margins move its edges inward to x 66 to
             // 123 and y 67 to 122, which leaves 57 by 55 texels and, at ratio 100, half-sizes of
             // 0.285 and 0.275.
             animation->SetCurrentFrame(5);
             animation->Margins()->SetLeft(2);
             animation->Margins()->SetTop(3);
             animation->Margins()->SetRight(4);
             animation->Margins()->SetBottom(5);
         },
         {66.0f / 256, 1 - 122.0f / 128, 123.0f / 256, 1 - 67.0f / 128, 0.285f, 0.275f}},
        {"a manual frame, margins not applied",
         [&] {
             // The left margin of 2 is there to be ignored. The frame runs from 10 to 10 + 30 - 1
             // = 39 and from 20 to 20 + 40 - 1 = 59, so 29 by 39 texels and half-sizes of 0.145
             // and 0.195.
             animation->SetDimensions(sfdManual);
             animation->Margins()->SetLeft(2);
             auto* frame = TXCollectionItem::Create<TSpriteAnimFrame>(animation->Frames());
             frame->SetOffsetX(10);
             frame->SetOffsetY(20);
             frame->SetWidth(30);
             frame->SetHeight(40);
             animation->SetCurrentFrame(0);
         },
         {10.0f / 256, 1 - 59.0f / 128, 39.0f / 256, 1 - 20.0f / 128, 0.145f, 0.195f}},
        {"a frame wider than the texture is taken at the origin",
         [&] {
             // Not even one column of 300 fits into 256, so there is no grid to find frame 6 in;
             // the frame starts at 0, 0 and its right edge, 299 / 256, passes the end of the
             // texture.
             animation->SetFrameWidth(300);
             animation->SetCurrentFrame(6);
         },
         {0, 1 - 63.0f / 128, 299.0f / 256, 1, 1.495f, 0.315f}},
        {"a zero frame width", [&] { animation->SetFrameWidth(0); }, {0, 0, 0, 0, 0.5f, 0.5f}},
        {"a zero manual frame height",
         [&] {
             // The width is set and the height left at 0: one missing side is enough to fall back
             // to the unit square.
             animation->SetDimensions(sfdManual);
             TXCollectionItem::Create<TSpriteAnimFrame>(animation->Frames())->SetWidth(8);
         },
         {0, 0, 0, 0, 0.5f, 0.5f}},
        {"a one-pixel frame is degenerate", [&] { animation->SetFrameHeight(1); }, {0, 0, 0, 0, 0.5f, 0.5f}},
        {"no such material", [&] { animation->SetLibMaterialName("none"); }, {0, 0, 0, 0, 0.5f, 0.5f}},
        {"no library", [&] { sprite->SetMaterialLibrary(nullptr); }, {0, 0, 0, 0, 0.5f, 0.5f}},
        {"frame values at the integer limit wrap",
         [&] {
             // The end frame has to be raised too, or frame INT32_MAX would be past the end and
             // nothing would be drawn. Rows -64 to -1 then give v from 1 + 1 / 128 up to 1 + 64 /
             // 128 = 1.5.
             animation->SetEndFrame(INT32_MAX);
             animation->SetCurrentFrame(INT32_MAX);
         },
         // Column 3; row 536870911 × 64 wraps to -64.
         {0.75f, 1 + 1.0f / 128, 255.0f / 256, 1.5f, 0.315f, 0.315f}},
        {"the pixel ratio divides the size",
         [&] {
             // The ratio is the number of texels to a unit: 63 / 7 = 9 units, half of which is
             // 4.5. The texture coordinates are the same as they would be at ratio 100.
             sprite->SetPixelRatio(7);
             animation->SetCurrentFrame(1);
         },
         {0.25f, 1 - 63.0f / 128, 127.0f / 256, 1, 4.5f, 4.5f}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Everything is built anew for each case, so settings such as manual frames or a removed
        // library do not carry over. The set-up functions reach the objects through the fixture's
        // members and so act on the new ones.
        Build();
        c.setUp();
        const TQuad q = QuadOf(Draw());
        EXPECT_FLOAT_EQ(q.uA, c.quad.uA);
        EXPECT_FLOAT_EQ(q.vA, c.quad.vA);
        EXPECT_FLOAT_EQ(q.uB, c.quad.uB);
        EXPECT_FLOAT_EQ(q.vB, c.quad.vB);
        EXPECT_FLOAT_EQ(q.halfWidth, c.quad.halfWidth);
        EXPECT_FLOAT_EQ(q.halfHeight, c.quad.halfHeight);
    }
}

// Separates two outcomes that are easily confused: without a valid animation and frame no
// primitive is issued at all, whereas a valid frame lacking a material or a size still gives the
// unit square.
TEST_F(AnimatedSpriteQuad, NothingIsDrawnWithoutAFrameToShow)
{
    struct TCase {
        const char* what;
        std::function<void()> setUp;
    };
    // The animation runs from 0 to 7, which makes 8 the first frame past the end, and -4 is stored
    // as -1. In the manual case one listed frame makes 0 the sole valid number, though 1 lies
    // between StartFrame and EndFrame.
    const std::vector<TCase> cases{
        {"no animation selected", [&] { sprite->SetAnimationIndex(-1); }},
        {"an index beyond the animations", [&] { sprite->SetAnimationIndex(1); }},
        {"a negative frame", [&] { animation->SetCurrentFrame(-4); }},
        {"past the end frame", [&] { animation->SetCurrentFrame(8); }},
        {"before the start frame",
         [&] {
             animation->SetStartFrame(2);
             animation->SetCurrentFrame(1);
         }},
        {"a manual frame not listed",
         [&] {
             animation->SetDimensions(sfdManual);
             TXCollectionItem::Create<TSpriteAnimFrame>(animation->Frames());
             animation->SetCurrentFrame(1);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        Build();
        c.setUp();
        EXPECT_TRUE(Draw().empty());
    }
}

TEST_F(AnimatedSpriteQuad, TheAxesComeFromTheModelViewMatrixEachScaledByItsOwnLengthAndMirrorsSwap)
{
    animation->SetCurrentFrame(5);
    sprite->SetMirrorU(true);
    sprite->SetMirrorV(true);
    // Scaled 2 along x and 3 along y: the right axis (2, 0, 0) becomes 2 × 2 × 0.315 long, the up axis 3 × 3.
    const float scaled[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const TQuad q = QuadOf(Draw(scaled));
    EXPECT_FLOAT_EQ(q.halfWidth, 4 * 0.315f);
    EXPECT_FLOAT_EQ(q.halfHeight, 9 * 0.315f);
    // Mirroring exchanges texture coordinates and leaves the corners where they are: the right
    // edge now carries 0.25, the frame's left side, and the top edge carries 1 / 128, its bottom.
    EXPECT_FLOAT_EQ(q.uB, 0.25f);
    EXPECT_FLOAT_EQ(q.uA, 127.0f / 256);
    EXPECT_FLOAT_EQ(q.vB, 1 - 127.0f / 128);
    EXPECT_FLOAT_EQ(q.vA, 0.5f);
    // The quad leaves the enable bits and the matrix as it found them, rotated or not.
    sprite->SetRotation(45);
    Draw();
    // Lighting is checked once from off and once from on, because a draw that simply left it in
    // one fixed state would pass one of the two.
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    // A depth of 1 is the base level of the stack, so any push made for the rotation has been
    // popped.
    EXPECT_EQ(depth, 1);
    glEnable(GL_LIGHTING);
    Draw();
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    // Puts the shared state back to how the test found it.
    glDisable(GL_LIGHTING);
}

// ---- The cached library material ----

TEST_F(AnimatedSpriteQuad, ACachedMaterialTheLibraryDeletesIsForgottenAndLookedUpAgain)
{
    // The first call looks the name up in the sprite's library and keeps the result. The checks
    // that follow need this filled cache, since a lookup never done would have nothing to forget.
    TGLLibMaterial* sheet = animation->LibMaterialCached();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet, library->Materials()->GetLibMaterialByName("sheet"));
    EXPECT_EQ(animation->GetMaterialLibrary(), library);
    // Deleted while cached: nothing points at it any more, and a frame draws untextured.
    delete sheet;
    // The name is still set and the library still there, but the lookup finds no such material now
    // and must return null, not the freed pointer.
    EXPECT_EQ(animation->LibMaterialCached(), nullptr);
    animation->SetCurrentFrame(5);
    EXPECT_FLOAT_EQ(QuadOf(Draw()).halfWidth, 0.5f);
    // A material of that name found at the next use.
    TBitmap other;
    other.SetPixelFormat(pf24bit);
    other.SetSize(128, 128);
    TGLLibMaterial* again = library->AddTextureMaterial("sheet", &other);
    // The failed lookup just before must not be remembered as final: the new material is found
    // under the same name without setting it again.
    EXPECT_EQ(animation->LibMaterialCached(), again);
    // Emptied, the library leaves nothing cached either.
    library->Materials()->Clear();
    EXPECT_EQ(animation->LibMaterialCached(), nullptr);
    library->AddTextureMaterial("sheet", &other);
    ASSERT_NE(animation->LibMaterialCached(), nullptr);
    // The size comes from the 64-texel frame, not from the sheet, so the half-width is 0.315 on
    // this 128 × 128 texture too; it also shows that the texture is in use again.
    EXPECT_FLOAT_EQ(QuadOf(Draw()).halfWidth, 0.315f);

    // A new name, a new library and a freed library each forget the cache.
    animation->SetLibMaterialName("other");
    EXPECT_EQ(animation->LibMaterialCached(), nullptr);
    animation->SetLibMaterialName("sheet");
    // Fills the cache once more, as a precondition of the next check: without it, null after the
    // library is exchanged would prove nothing. The later assertion of this kind serves the same
    // end.
    ASSERT_NE(animation->LibMaterialCached(), nullptr);
    auto* second = new TGLMaterialLibrary(owner.get());
    sprite->SetMaterialLibrary(second);
    // The second library is empty, so anything but null here would be the material remembered from
    // the first.
    EXPECT_EQ(animation->LibMaterialCached(), nullptr);
    sprite->SetMaterialLibrary(library);
    ASSERT_NE(animation->LibMaterialCached(), nullptr);
    delete library;
    // The sprite drops its pointer to the deleted library by itself, as the next check shows, but
    // the fixture's member does not and must be cleared by hand.
    library = nullptr;
    EXPECT_EQ(sprite->MaterialLibrary(), nullptr);
    EXPECT_EQ(animation->LibMaterialCached(), nullptr);
    EXPECT_FLOAT_EQ(QuadOf(Draw()).halfWidth, 0.5f);
    // An animation outside a sprite has no library.
    TSpriteAnimation loose;
    // A name alone is not enough: the library is reached through the sprite that owns the
    // animation, and this one belongs to none.
    loose.SetLibMaterialName("sheet");
    EXPECT_EQ(loose.GetMaterialLibrary(), nullptr);
    EXPECT_EQ(loose.LibMaterialCached(), nullptr);
}

// ---- Stored animations ----

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Taken as unsigned, so that a byte such as FA is split into 15 and 10; as a negative char its
    // shifted value would index outside the digits.
    for (unsigned char c : bytes) {
        if (!text.empty())
            text += ' ';
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// The reverse of Hex. Pairs must be separated by exactly one character, since the position moves
// on by three; a trailing space does no harm.
std::string Bytes(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 3)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The payload of the binary property "SpriteAnimations" in a component stream; empty when there is none.
std::string SpriteAnimationsPayload(const std::string& stream, size_t* start = nullptr)
{
    // Searches for the property name with its length byte, 16, in front and the byte that marks a
    // binary value behind, so that the same letters elsewhere in the stream do not match.
    const std::string name = std::string("\x10SpriteAnimations") + '\x0A';
    const size_t at = stream.find(name);
    if (at == std::string::npos)
        return {};
    const size_t sizeAt = at + name.size();
    uint32_t size = 0;
    // The four length bytes are stored lowest first, so they are gathered from the last one down.
    for (int i = 3; i >= 0; --i)
        size = size << 8 | static_cast<unsigned char>(stream[sizeAt + i]);
    // Hands back the offset of the first payload byte; the length field lies in the four bytes
    // before it, which the truncation test overwrites.
    if (start != nullptr)
        *start = sizeAt + 4;
    return stream.substr(sizeAt + 4, size);
}

// Copies the bytes into a string because the memory stream is gone on return. The length is given
// explicitly, as the stream contains zero bytes.
std::string StoredScene(TObjectsScene& s)
{
    TMemoryStream binary;
    s.scene->SaveToStream(binary);
    return std::string(reinterpret_cast<const char*>(binary.Memory()), static_cast<size_t>(binary.Size()));
}

// One animation "Walk" over material "sheet", frame 1 of two manual frames, interval 250, margins 1 to 4.
const std::string kOneAnimationTwoFrames =
    "02 01 "                                                    // one item
    "06 10 54 53 70 72 69 74 65 41 6E 69 6D 61 74 69 6F 6E "    // its class, "TSpriteAnimation"
    "02 00 06 04 57 61 6C 6B "                                  // the item record: 0, "Walk"
    "02 02 "                                                    // version 2
    "02 02 "                                                    // two frames
    "06 10 54 53 70 72 69 74 65 41 6E 69 6D 46 72 61 6D 65 "    // "TSpriteAnimFrame"
    "02 00 06 05 46 72 61 6D 65 02 00 02 00 02 00 02 20 02 10 " // "Frame", version 0, 0, 0, 32, 16
    "02 00 "                                                    // the first class again
    "02 00 06 05 46 72 61 6D 65 02 00 02 20 02 00 02 20 02 10 " // "Frame", version 0, 32, 0, 32, 16
    "06 05 73 68 65 65 74 "                                     // "sheet"
    "02 01 02 00 02 01 02 00 02 00 02 01 "                      // frames 1, 0, 1; size 0 × 0; manual
    "03 FA 00 "                                                 // interval 250
    "02 01 02 02 02 03 02 04";                                  // margins

// Fills the sprite with exactly what kOneAnimationTwoFrames spells out; a value altered in one has
// to be altered in the other. It does not select the animation.
void FillOneAnimation(TGLAnimatedSprite& sprite)
{
    TSpriteAnimation* animation = AddAnimation(sprite, 0, 1);
    animation->SetName("Walk");
    for (int32_t x : {0, 32}) {
        auto* frame = TXCollectionItem::Create<TSpriteAnimFrame>(animation->Frames());
        frame->SetOffsetX(x);
        frame->SetWidth(32);
        frame->SetHeight(16);
    }
    animation->SetLibMaterialName("sheet");
    animation->SetCurrentFrame(1);
    animation->SetDimensions(sfdManual);
    animation->SetInterval(250);
    animation->Margins()->SetLeft(1);
    animation->Margins()->SetTop(2);
    animation->Margins()->SetRight(3);
    animation->Margins()->SetBottom(4);
}

TEST(AnimatedSpriteStored, OneAnimationOfTwoManualFramesAsBytesAndBack)
{
    TObjectsScene s;
    auto* sprite = s.Add<TGLAnimatedSprite>("Sprite");
    FillOneAnimation(*sprite);
    sprite->SetAnimationIndex(0);
    sprite->SetAnimationMode(samLoop);
    // Selecting the animation moved it back to its first frame, while the expected bytes hold
    // frame 1, so the frame has to be set again after the index.
    sprite->Animations()->Animation(0)->SetCurrentFrame(1);
    EXPECT_EQ(Hex(SpriteAnimationsPayload(StoredScene(s))), kOneAnimationTwoFrames);

    auto* read = s.RoundTrip<TGLAnimatedSprite>("Sprite");
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->Animations()->Count(), 1);
    EXPECT_EQ(read->AnimationIndex(), 0);
    EXPECT_EQ(read->AnimationMode(), samLoop);
    TSpriteAnimation* a = read->Animations()->Animation(0);
    EXPECT_EQ(a->Name(), "Walk");
    EXPECT_EQ(a->LibMaterialName(), "sheet");
    // The stored frame survives the reading of AnimationIndex, although setting that property by
    // hand on a filled sprite moves the animation to its first frame.
    EXPECT_EQ(a->CurrentFrame(), 1);
    EXPECT_EQ(a->EndFrame(), 1);
    EXPECT_EQ(a->Dimensions(), sfdManual);
    EXPECT_EQ(a->Interval(), 250);
    EXPECT_EQ(a->Margins()->Bottom(), 4);
    ASSERT_EQ(a->Frames()->Count(), 2);
    EXPECT_EQ(a->Frames()->Frame(1)->OffsetX(), 32);
    EXPECT_EQ(a->Frames()->Frame(1)->Height(), 16);
    EXPECT_EQ(a->Frames()->Frame(1)->Name(), "Frame");
}

TEST(AnimatedSpriteStored, TheSpriteAlwaysWritesItsValuesAndTheAnimationsOnlyWhenThereAreAny)
{
    TObjectsScene s;
    auto* sprite = s.Add<TGLAnimatedSprite>("Sprite");
    const std::string text = s.StoredText();
    // The search word ends in s, so AnimationIndex and AnimationMode, which are written every
    // time, do not match it.
    EXPECT_EQ(text.find("Animations"), std::string::npos) << text;
    for (const char* line : {"Interval = 100", "AnimationIndex = -1", "AnimationMode = samNone", "PixelRatio = 100",
                             "Rotation = 0", "MirrorU = False", "MirrorV = False", "FrameRate = 1E1"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    EXPECT_TRUE(SpriteAnimationsPayload(StoredScene(s)).empty());

    // The interval comes back through FrameRate read after it: a positive one unchanged, a negative one as 0.
    for (int32_t interval : {33, 7, -5}) {
        SCOPED_TRACE(interval);
        sprite->SetInterval(interval);
        auto* read = s.RoundTrip<TGLAnimatedSprite>("Sprite");
        ASSERT_NE(read, nullptr);
        // 33 ms is read as a rate of 30.30, and 1000 / 30.30 rounds back to 33; 7 ms survives in
        // the same way. For -5 the rate is 0, and reading that sets the interval to 0.
        EXPECT_EQ(read->Interval(), interval > 0 ? interval : 0);
    }
}

// Reads a payload into a sprite's animations as the binary property does.
void ReadPayload(TGLAnimatedSprite& sprite, const std::string& bytes)
{
    TStringStream stream(bytes);
    TReader reader(stream, 16384);
    sprite.Animations()->ReadFromFiler(reader);
}

// A one-animation list of no frames with the given version, fields up to what that version holds.
std::string AnimationRecord(int version, const std::string& rest)
{
    return "02 01 06 10 54 53 70 72 69 74 65 41 6E 69 6D 61 74 69 6F 6E 02 00 06 01 41 02 0" + std::to_string(version) +
           " 02 00 06 00 02 03 02 01 02 04 02 08 02 08 02 00" + rest;
}

TEST(AnimatedSpriteStored, OlderRecordsKeepTheLaterFieldsAtTheirCreationValues)
{
    struct TCase {
        int version;
        std::string rest;
        int32_t interval, marginLeft;
    };
    // Version 0 ends after the layout, version 1 adds the interval, 28 hex = 40, and version 2
    // adds the four margins, of which the left is 5. Reading a field the version lacks would run
    // past the end of the bytes and raise an error.
    for (const TCase& c :
         {TCase{0, "", 0, 0}, TCase{1, " 02 28", 40, 0}, TCase{2, " 02 28 02 05 02 00 02 00 02 00", 40, 5}}) {
        SCOPED_TRACE(c.version);
        TGLAnimatedSprite sprite(nullptr);
        ReadPayload(sprite, Bytes(AnimationRecord(c.version, c.rest)));
        ASSERT_EQ(sprite.Animations()->Count(), 1);
        TSpriteAnimation* a = sprite.Animations()->Animation(0);
        EXPECT_EQ(a->Name(), "A");
        EXPECT_EQ(a->CurrentFrame(), 3);
        EXPECT_EQ(a->StartFrame(), 1);
        EXPECT_EQ(a->EndFrame(), 4);
        EXPECT_EQ(a->FrameWidth(), 8);
        EXPECT_EQ(a->Interval(), c.interval);
        EXPECT_EQ(a->Margins()->Left(), c.marginLeft);
        EXPECT_EQ(a->Margins()->Top(), 0);
    }
}

TEST(AnimatedSpriteStored, BadRecordsRaiseTheirError)
{
    const std::string good = AnimationRecord(2, " 02 28 02 05 02 00 02 00 02 00");
    // Runs up to and including the name of the first frame, "F", inside an animation called "A",
    // so that a case can go on with a frame version of its choice.
    const std::string frameHead = "02 01 06 10 54 53 70 72 69 74 65 41 6E 69 6D 61 74 69 6F 6E 02 00 06 01 41 02 02 "
                                  "02 01 06 10 54 53 70 72 69 74 65 41 6E 69 6D 46 72 61 6D 65 02 00 06 01 46 ";
    struct TCase {
        const char* what;
        std::string bytes;
        const char* message;
    };
    // The offsets count characters, three to a byte. The last 36 of the good record are its
    // layout, interval and margins; character 81 is where the frame count starts, after 27 bytes.
    // The huge counts are 2147483647 and must end in a read error when the data runs out.
    const std::vector<TCase> cases{
        {"animation version 3", AnimationRecord(3, " 02 28 02 05 02 00 02 00 02 00"), "Unknown archive version : 3"},
        {"animation version -1", "02 01 06 10 54 53 70 72 69 74 65 41 6E 69 6D 61 74 69 6F 6E 02 00 06 01 41 02 FF",
         "Unknown archive version : -1"},
        {"frame version 1", frameHead + "02 01 02 00 02 00 02 00 02 00", "Unknown archive version : 1"},
        {"an unknown frame layout", good.substr(0, good.size() - 36) + " 02 07", "Unknown frame dimensions : 7"},
        {"a frame in the animation list",
         "02 01 06 10 54 53 70 72 69 74 65 41 6E 69 6D 46 72 61 6D 65 02 00 06 01 46 02 00 02 00 02 00 02 00 02 00",
         "TSpriteAnimFrame is not a TSpriteAnimation"},
        {"a huge count of animations", "04 FF FF FF 7F" + good.substr(5), "Stream read error"},
        {"a huge count of frames",
         frameHead.substr(0, 81) + "04 FF FF FF 7F" + frameHead.substr(86) +
             "02 00 02 00 02 00 02 00 02 00 02 00 02 00",
         "Stream read error"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TGLAnimatedSprite sprite(nullptr);
        // A plain try block is used because the message is compared, not just the type. Reaching
        // the line after the read means that nothing was raised, which is a failure in itself.
        try {
            ReadPayload(sprite, Bytes(c.bytes));
            ADD_FAILURE() << "read";
        } catch (const Exception& e) {
            EXPECT_THAT(e.Message(), testing::HasSubstr(c.message));
        }
    }
    // Every truncation of a good record fails to read.
    const std::string bytes = Bytes(kOneAnimationTwoFrames);
    // Runs from no bytes at all to one byte short, so that the cut falls inside every field in
    // turn. The full length is left out because it reads without error.
    for (size_t n = 0; n < bytes.size(); ++n) {
        TGLAnimatedSprite sprite(nullptr);
        EXPECT_THROW(ReadPayload(sprite, bytes.substr(0, n)), EReadError) << n << " bytes";
    }
}

TEST(AnimatedSpriteStored, ATruncatedPropertyInAStoredSceneFailsItsRead)
{
    TObjectsScene s;
    FillOneAnimation(*s.Add<TGLAnimatedSprite>("Sprite"));
    std::string stream = StoredScene(s);
    size_t start = 0;
    const std::string payload = SpriteAnimationsPayload(stream, &start);
    ASSERT_FALSE(payload.empty());
    // The same property, twelve bytes shorter: its length says so, the rest of the stream follows.
    const uint32_t shorter = static_cast<uint32_t>(payload.size() - 12);
    for (int i = 0; i < 4; ++i)
        stream[start - 4 + i] = static_cast<char>(shorter >> (8 * i));
    // Removes the bytes from the end of the payload, so that what follows in the scene still lines
    // up with the shortened length. The reader must therefore fail at the end of the property and
    // not borrow bytes from the data behind it.
    stream.erase(start + shorter, 12);
    TStringStream input(stream);
    TComponent copyOwner(nullptr);
    // Owned by copyOwner, which also frees it when the load throws halfway.
    auto* copy = new TGLStage(&copyOwner);
    EXPECT_THROW(copy->LoadFromStream(input), EReadError);
}

// ---- What scripts reach ----

template <class... M> size_t CountMembers(M...)
{
    return sizeof...(M);
}

TEST(AnimatedSpriteDeclarations, TheMembersScriptsCall)
{
    EXPECT_EQ(GetEnumName(TypeInfoFor<TSpriteFrameDimensions>(), sfdManual), "sfdManual");
    EXPECT_EQ(GetEnumName(TypeInfoFor<TSpriteAnimationMode>(), samLoopBackward), "samLoopBackward");
    // Checked by the compiler, so a lost or changed constructor stops the build instead of failing
    // a run.
    static_assert(std::is_default_constructible_v<TSpriteAnimFrame> &&
                  std::is_default_constructible_v<TSpriteAnimation>);
    static_assert(std::is_constructible_v<TSpriteAnimFrameList, TPersistent*> &&
                  std::is_constructible_v<TSpriteAnimationList, TPersistent*> &&
                  std::is_constructible_v<TSpriteAnimMargins, TSpriteAnimation*> &&
                  std::is_constructible_v<TGLAnimatedSprite, TComponent*>);
    EXPECT_EQ(TSpriteAnimFrame::FriendlyName(), "Frame");
    EXPECT_EQ(TSpriteAnimFrame::FriendlyDescription(), "Sprite Animation Frame");
    EXPECT_EQ(TSpriteAnimation::FriendlyName(), "Animation");
    EXPECT_EQ(TSpriteAnimation::FriendlyDescription(), "Sprite Animation");
    TGLAnimatedSprite sprite(nullptr);
    EXPECT_EQ(sprite.Animations()->ItemsClass(), XCollectionItemClassOf<TSpriteAnimation>());
    TSpriteAnimation animation;
    EXPECT_EQ(animation.Frames()->ItemsClass(), XCollectionItemClassOf<TSpriteAnimFrame>());
    EXPECT_EQ(animation.Margins()->Owner(), &animation);
    EXPECT_EQ(CountMembers(&TSpriteAnimation::LibMaterialCached, &TGLAnimatedSprite::BuildList,
                           &TGLAnimatedSprite::DoProgress, &TGLAnimatedSprite::NextFrame),
              4u);
    // The item classes are found by name after the start-up.
    EXPECT_EQ(FindXCollectionItemClass("TSpriteAnimation"), XCollectionItemClassOf<TSpriteAnimation>());
    EXPECT_EQ(FindXCollectionItemClass("TSpriteAnimFrame"), XCollectionItemClassOf<TSpriteAnimFrame>());
}

TEST(AnimatedSpriteDeclarations, PublishedPropertiesInOrder)
{
    // Collects the published names in declared order. The order matters for stored scenes:
    // FrameRate comes after Interval and its setter writes the interval, so the value read last
    // decides.
    auto names = [](TClass cls) {
        std::vector<std::string> result;
        for (const TPropInfo* prop : GetPropList(cls))
            result.push_back(prop->Name);
        return result;
    };
    using testing::ElementsAre;
    const std::vector<std::string> sprite = names(TGLAnimatedSprite::StaticClass());
    // The node's own first, then the sprite's.
    EXPECT_THAT(sprite,
                ElementsAre("Name", "Tag", "TagFloat", "Animations", "MaterialLibrary", "Interval", "AnimationIndex",
                            "AnimationMode", "PixelRatio", "Rotation", "MirrorU", "MirrorV", "FrameRate", "Position",
                            "Scale", "Visible", "OnFrameChanged", "OnEndFrameReached", "OnStartFrameReached"));
    // The animation publishes Interval and FrameRate in the same order as the sprite.
    EXPECT_THAT(names(TSpriteAnimation::StaticClass()),
                ElementsAre("CurrentFrame", "StartFrame", "EndFrame", "FrameWidth", "FrameHeight", "LibMaterialName",
                            "Frames", "Dimensions", "Interval", "FrameRate", "Margins"));
    EXPECT_THAT(names(TSpriteAnimFrame::StaticClass()), ElementsAre("OffsetX", "OffsetY", "Width", "Height"));
    EXPECT_THAT(names(TSpriteAnimMargins::StaticClass()), ElementsAre("Left", "Top", "Right", "Bottom"));
}

} // namespace
} // namespace vx
