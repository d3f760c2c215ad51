// Frames of the scene buffer and the scene's part in them: events, timing, the frozen image, the model-view
// stack, change notification to the buffers, objects initialised in a frame, after-effects, cameras rebound
// after loading and the render context info the scene fills.
#include "engine/base/GLServices.h"
#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesStreams.h"

#include "FrameScene.h"
#include "support/ErrorText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vx::frametest {
namespace {

using Log = std::vector<std::string>;

// Records the buffer events by name, and the two process-wide hooks while it lives.
struct TEventLog : TObject {
    // Takes over the buffer's own events. With into given, several recorders write to one shared
    // list, which shows the order of events across buffers; otherwise target points at this
    // object's log.
    explicit TEventLog(TGLStageBuffer& buffer, std::string prefix = "", Log* into = nullptr)
        : prefix(std::move(prefix)), target(into != nullptr ? into : &log)
    {
        buffer.BeforeRender = Notify<&TEventLog::Before>();
        buffer.ViewerBeforeRender = Notify<&TEventLog::ViewerBefore>();
        buffer.PostRender = Notify<&TEventLog::Post>();
        buffer.AfterRender = Notify<&TEventLog::After>();
        buffer.OnChange = Notify<&TEventLog::Changed>();
        buffer.OnPrepareGLContext = Notify<&TEventLog::Prepare>();
        buffer.InitiateRendering = TDirectRenderEvent(MakeMethod<&TEventLog::Initiate>(this));
        buffer.WrapUpRendering = TDirectRenderEvent(MakeMethod<&TEventLog::WrapUp>(this));
    }
    // Separate from the constructor because each hook holds one handler for the whole process: a
    // later call on another recorder replaces this one.
    void HookGlobals()
    {
        vOnBufferPostRender = Notify<&TEventLog::PostHook>();
        vOnBufferAfterRender = Notify<&TEventLog::AfterHook>();
    }
    // Clears both hooks even if HookGlobals was never called, so they cannot outlive the recorder
    // they point to.
    ~TEventLog() override
    {
        vOnBufferPostRender = TNotifyEvent();
        vOnBufferAfterRender = TNotifyEvent();
    }
    template <auto M> TNotifyEvent Notify() { return TNotifyEvent(MakeMethod<M>(this)); }
    void Add(const std::string& what) { target->push_back(prefix + what); }
    void Before(TObject*) { Add("BeforeRender"); }
    void ViewerBefore(TObject*) { Add("ViewerBeforeRender"); }
    void Post(TObject*) { Add("PostRender"); }
    void After(TObject*) { Add("AfterRender"); }
    void PostHook(TObject*) { Add("vOnBufferPostRender"); }
    void AfterHook(TObject*) { Add("vOnBufferAfterRender"); }
    void Changed(TObject*) { Add("OnChange"); }
    void Prepare(TObject*) { Add("OnPrepareGLContext"); }
    // Logs first, then hands the context info to onInitiate, which lets a test inspect the info
    // and the GL state in the middle of a frame.
    void Initiate(TObject*, TRenderContextInfo& rci)
    {
        Add("InitiateRendering");
        if (onInitiate)
            onInitiate(rci);
    }
    void WrapUp(TObject*, TRenderContextInfo&) { Add("WrapUpRendering"); }

    std::string prefix;
    Log log;
    Log* target;
    std::function<void(TRenderContextInfo&)> onInitiate;
};

// A scene object that logs its drawing and may run something while it draws.
class TLoggingNode : public TGLBaseSceneObject {
    VX_CLASS(TLoggingNode, TGLBaseSceneObject)
public:
    explicit TLoggingNode(TComponent* AOwner) : TGLBaseSceneObject(AOwner) {}
    // Logs and runs whileDrawing in place of drawing itself, then passes false for renderSelf so
    // that the base class handles just the children.
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override
    {
        if (renderSelf && log != nullptr)
            log->push_back("draw " + Name());
        if (renderSelf && whileDrawing)
            whileDrawing();
        TGLBaseSceneObject::DoRender(rci, false, renderChildren);
    }
    Log* log = nullptr;
    // Runs inside the frame, after the draw entry is logged; tests use it to call back into the
    // buffer while it is rendering.
    std::function<void()> whileDrawing;
};

// A scene object waiting for its first frame.
class TInitializableNode : public TLoggingNode, public IGLInitializable {
    VX_CLASS(TInitializableNode, TLoggingNode)
public:
    explicit TInitializableNode(TComponent* AOwner) : TLoggingNode(AOwner) {}
    // A wrong sender or scene is appended to the entry, so a plain comparison of the log catches
    // it. The log pointer is used unchecked and must be set before the node's first frame.
    void InitializeInContext(TObject* Sender, TRenderContextInfo& rci) override
    {
        log->push_back("init " + Name() + (Sender == Scene() && rci.scene == Scene() ? "" : " wrong sender"));
    }
};

// An after-effect that logs its drawing.
class TLoggingAfterEffect : public TGLObjectAfterEffect {
    VX_XCOLLECTION_ITEM(TLoggingAfterEffect, TGLObjectAfterEffect)
public:
    static std::string FriendlyName() { return "Logging after-effect"; }
    // Adds a suffix if the buffer passed is null or differs from the one in rci, so the expected
    // log text also checks the arguments. The log must be set before the frame.
    void Render(TGLStageBuffer* sceneBuffer, TRenderContextInfo& rci) override
    {
        log->push_back("after " + GetOwnerObject()->Name() +
                       (sceneBuffer == rci.buffer && sceneBuffer != nullptr ? "" : " without its buffer"));
    }
    Log* log = nullptr;
};

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class Frames : public FrameScene {};

TEST_F(Frames, EventsOfAFrameInOrderAndNoneWithoutContextOrWhileRendering)
{
    TEventLog events(*buffer);
    events.HookGlobals();
    buffer->Render();
    // OnPrepareGLContext is absent because the fixture made the context before the recorder was
    // attached.
    EXPECT_EQ(events.log, (Log{"ViewerBeforeRender", "BeforeRender", "InitiateRendering", "WrapUpRendering",
                               "PostRender", "vOnBufferPostRender", "AfterRender", "vOnBufferAfterRender"}));

    // A frame requested from inside a frame, and a change made during it, are dropped.
    events.log.clear();
    auto* node = scene->Objects()->AddNewChild<TLoggingNode>();
    // If the inner Render were not dropped, it would draw this node again and recurse without end.
    // The single BeforeRender counted below shows that it returns early.
    node->whileDrawing = [&] {
        EXPECT_TRUE(buffer->Rendering());
        buffer->Render();
        node->NotifyChange(node);
    };
    // Adding the node notifies the buffer, which joined the scene with its first frame; clearing
    // here keeps that OnChange out of the count.
    events.log.clear();
    buffer->Render();
    EXPECT_EQ(std::count(events.log.begin(), events.log.end(), "BeforeRender"), 1);
    EXPECT_EQ(std::count(events.log.begin(), events.log.end(), "OnChange"), 0);
    EXPECT_FALSE(buffer->Rendering());
    node->whileDrawing = nullptr;

    events.log.clear();
    buffer->DestroyRC();
    buffer->Render();
    EXPECT_EQ(events.log, Log{});
}

TEST_F(Frames, ADesignedOwnerSilencesTheEventsForALiveOwnerOnly)
{
    TEventLog events(*buffer);
    events.HookGlobals();
    // Marks the viewer, the buffer's owner, as being designed.
    viewers.front()->SetDesigning(true, false);
    buffer->CreateRC(0, true);
    buffer->Render();
    // Compared with a normal frame, BeforeRender, PostRender, AfterRender and both global hooks
    // are missing; the viewer's own event and the two direct rendering events still fire.
    EXPECT_EQ(events.log, (Log{"OnPrepareGLContext", "ViewerBeforeRender", "InitiateRendering", "WrapUpRendering"}));

    // No owner component at all is no live owner either.
    TGLStageBuffer orphan(nullptr);
    TEventLog orphanEvents(orphan);
    // Takes the hooks over from the first recorder, so an unwanted hook call would show up in the
    // log compared below.
    orphanEvents.HookGlobals();
    orphan.Resize(8, 8);
    orphan.CreateRC(0, true);
    orphan.SetCamera(camera);
    // Entry 0 is OnPrepareGLContext from CreateRC and entry 1 the OnChange from SetCamera;
    // removing the latter leaves the sequence expected from the frame.
    orphanEvents.log.erase(orphanEvents.log.begin() + 1); // the change of camera
    orphan.Render();
    EXPECT_EQ(orphanEvents.log,
              (Log{"OnPrepareGLContext", "ViewerBeforeRender", "InitiateRendering", "WrapUpRendering"}));
    // Lets go of the fixture's camera while the recorder is still alive; at the end of the scope
    // orphanEvents is destroyed before orphan.
    orphan.SetCamera(nullptr);
}

TEST_F(Frames, FrameTimesAndFramesPerSecond)
{
    buffer->Render();
    buffer->Render();
    EXPECT_GT(buffer->FramesPerSecond(), 0);
    buffer->ResetPerformanceMonitor();
    EXPECT_EQ(buffer->FramesPerSecond(), 0);
    buffer->Render();
    // One frame since the reset: its rate counts from a reading taken inside the frame, so it is at least the
    // reciprocal of the whole frame's time.
    ASSERT_GT(buffer->LastFrameTime(), 0);
    EXPECT_LT(buffer->LastFrameTime(), 10);
    // Example: a frame of 0.02 s must give at least 1 / 0.02 = 50 frames per second; the factor
    // lowers that to 49.95 to allow for rounding.
    EXPECT_GE(buffer->FramesPerSecond(), 1 / buffer->LastFrameTime() * 0.999f);
}

TEST_F(Frames, AFrozenBufferKeepsItsPictureUntilMelted)
{
    TFlatSquare* square = AddSquare(0, 0, 0, 4);
    // Unlit, the square shows its exact colour, so single bytes can be compared with 255 and 0.
    buffer->SetLighting(false);
    square->SetColour(1, 0, 0);
    TEventLog events(*buffer);
    buffer->Freeze();
    ASSERT_TRUE(buffer->Freezed());
    const test::TRGBAImage frozen = Picture();
    // The middle pixel starts at byte (32 x 64 + 32) x 4 = 8320, its red channel; blue is two
    // bytes further on. Being in the centre, it is covered by the square of size 4.
    EXPECT_EQ(frozen.Pixels[(32 * 64 + 32) * 4], 255);
    // Freeze draws a frame of its own, which is why six events are logged without any call to
    // Render.
    EXPECT_EQ(events.log.size(), 8u - 2u); // one frame's events, without the global hooks

    const float fps = buffer->FramesPerSecond();
    square->SetColour(0, 0, 1);
    events.log.clear();
    buffer->Render();
    EXPECT_EQ(Picture().Pixels, frozen.Pixels);
    EXPECT_EQ(events.log, Log{});
    // Exact equality is right here: a Render on a frozen buffer must not be counted, so the stored
    // rate stays untouched.
    EXPECT_EQ(buffer->FramesPerSecond(), fps);

    buffer->Melt();
    EXPECT_FALSE(buffer->Freezed());
    buffer->Render();
    const test::TRGBAImage melted = Picture();
    EXPECT_EQ(melted.Pixels[(32 * 64 + 32) * 4 + 2], 255);
    EXPECT_EQ(melted.Pixels[(32 * 64 + 32) * 4], 0);

    // Destroying the context melts the buffer.
    buffer->Freeze();
    buffer->DestroyRC();
    EXPECT_FALSE(buffer->Freezed());
}

TEST_F(Frames, ModelViewStackAndItsAssertions)
{
    // A copy, not a reference, since the push below changes what ModelViewMatrix returns.
    const TMatrix saved = buffer->ModelViewMatrix();
    TMatrix moved = saved;
    moved[3][0] = 5;
    buffer->PushModelViewMatrix(moved);
    EXPECT_EQ(buffer->ModelViewMatrix(), moved);
    buffer->PopModelViewMatrix();
    EXPECT_EQ(buffer->ModelViewMatrix(), saved);
    // The message goes on with text after the bracket, so only its beginning is compared.
    EXPECT_THAT(ErrorOf([&] { buffer->PopModelViewMatrix(); }), testing::StartsWith("Unbalanced PopModelViewMatrix ("));

    // A frame that ends with a pushed matrix fails; the buffer is left ready for the next one.
    TEventLog events(*buffer);
    auto* node = scene->Objects()->AddNewChild<TLoggingNode>();
    // Pushes without a matching pop, so the frame ends with one matrix too many on the stack.
    node->whileDrawing = [&] { buffer->PushModelViewMatrix(moved); };
    EXPECT_THAT(ErrorOf([&] { buffer->Render(); }), testing::StartsWith("Unbalance Push/PopModelViewMatrix. ("));
    EXPECT_FALSE(buffer->Rendering());
    EXPECT_FALSE(buffer->RenderingContext()->Active());
    EXPECT_EQ(std::count(events.log.begin(), events.log.end(), "AfterRender"), 0);
    // The failed frame leaves the pushed matrix in place. The test takes it off itself, otherwise
    // the next frame would start with an unbalanced stack.
    buffer->PopModelViewMatrix();
    node->whileDrawing = nullptr;
    buffer->Render();
}

TEST_F(Frames, MatricesOfAFrameAndOfAPickRectangle)
{
    buffer->Render();
    // Rendering leaves the context inactive, so it is activated by hand for reading GL's matrix
    // and for calling PrepareMatrices outside a frame.
    buffer->RenderingContext()->Activate();
    const TMatrix identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    EXPECT_EQ(buffer->BaseProjectionMatrix(), identity);
    TMatrix modelView{};
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView[0].data());
    EXPECT_EQ(buffer->ModelViewMatrix(), modelView);
    EXPECT_FLOAT_EQ(buffer->ModelViewMatrix()[3][2], -10); // the camera 10 in front of the origin

    // The rectangle (10, 10)-(21, 20): centre x (10 + 21) div 2 = 15, y 64 - 15 = 49, 11 x 10 pixels; the pick
    // matrix scales by 64 / 11 and 64 / 10 and moves the centre to the origin.
    const TGLRect rect{10, 10, 21, 20};
    const TMatrix projection = buffer->ProjectionMatrix();
    // Passing a rectangle puts the pick matrix in the base projection, which was the identity
    // after a normal frame.
    buffer->PrepareMatrices(buffer->ViewPort(), 96, &rect);
    const TMatrix& pick = buffer->BaseProjectionMatrix();
    EXPECT_FLOAT_EQ(pick[0][0], 64.0f / 11);
    EXPECT_FLOAT_EQ(pick[1][1], 64.0f / 10);
    // With the numbers: (64 - 30) / 11 = 3.09 in x and (64 - 98) / 10 = -3.4 in y. The y centre is
    // counted from the bottom, hence 49 and not 15.
    EXPECT_FLOAT_EQ(pick[3][0], (64.0f - 2 * 15) / 11);
    EXPECT_FLOAT_EQ(pick[3][1], (64.0f - 2 * 49) / 10);
    // The full projection is built on the base matrix, so narrowing the base to the rectangle must
    // change it too.
    EXPECT_NE(buffer->ProjectionMatrix(), projection);
    buffer->RenderingContext()->Deactivate();
}

TEST_F(Frames, ClearingFollowsTheContextOptions)
{
    struct TCase {
        TContextOptions options;
        bool colourCleared;
        bool depthCleared;
    };
    const TCase cases[] = {
        {{}, true, true},
        {{roNoColorBufferClear}, false, true},
        {{roNoDepthBufferClear}, true, false},
        {{roNoColorBufferClear, roNoDepthBufferClear}, false, false},
        {{roNoColorBuffer}, false, true},
    };
    buffer->SetBackgroundColor(clWhite);
    for (const TCase& c : cases) {
        // A new pixel format: the viewer makes a new context.
        buffer->SetContextOptions(c.options);
        // Each case needs a fresh context, because the options apply when one is made.
        viewers.front()->InstantiateRenderingContext();
        buffer->RenderingContext()->Activate();
        // Fills the buffers with black and depth 0.25, then switches the clear values to white and
        // 1. A buffer that ClearBuffers skips keeps 0 and 0.25, a cleared one reads 255 and 1.
        glClearColor(0, 0, 0, 1);
        glClearDepth(0.25);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glClearColor(1, 1, 1, 1);
        glClearDepth(1);
        buffer->ClearBuffers();
        GLubyte colour[4] = {};
        GLfloat depth = 0;
        glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, colour);
        glReadPixels(3, 3, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        buffer->RenderingContext()->Deactivate();
        // Red alone decides, since the two possible colours are black and white; the option bits
        // in the message tell which case failed.
        EXPECT_EQ(colour[0], c.colourCleared ? 255 : 0) << c.options.Bits();
        EXPECT_FLOAT_EQ(depth, c.depthCleared ? 1.0f : 0.25f) << c.options.Bits();
    }
}

TEST_F(Frames, ShowInfoCallsTheRegisteredWindowInsideTheContext)
{
    struct TServices : TGLPlatformServices {
        void ShowInfoMessage(const std::string& text) override { messages.push_back(text); }
        Log messages;
    } services;
    // The services object is a local of this test, so the global pointer to it is reset before the
    // function returns.
    SetGLPlatformServices(&services);
    buffer->ShowInfo();
    EXPECT_EQ(services.messages, Log{"InfoForm not available."});

    // Static, because the registered lambda captures nothing and can still reach it. The clear
    // gives a repeated run in the same process an empty list.
    static Log calls;
    calls.clear();
    RegisterInfoForm([](TGLStageBuffer* b, bool modal) {
        calls.push_back(std::string(b->RenderingContext()->Active() ? "active" : "inactive") + (modal ? " modal" : ""));
    });
    buffer->ShowInfo(true);
    TGLStageBuffer noContext(nullptr);
    // This buffer has no context, so the registered function must not run; the single entry
    // expected in calls proves it.
    noContext.ShowInfo();
    RegisterInfoForm(nullptr);
    SetGLPlatformServices(nullptr);
    EXPECT_EQ(calls, Log{"active modal"});
    EXPECT_FALSE(buffer->RenderingContext()->Active());
}

// ---- The scene's part ----

TEST_F(Frames, ChangesReachEveryAttachedBufferInAttachmentOrder)
{
    TGLStageBuffer* second = MakeBuffer();
    Log order;
    // Both recorders write into order with different prefixes, so the list shows which buffer was
    // told first.
    TEventLog first(*buffer, "first ", &order);
    TEventLog other(*second, "second ", &order);
    // Buffers attach with their first frame: the second one renders first.
    second->Render();
    buffer->Render();
    order.clear();
    scene->NotifyChange(scene);
    EXPECT_EQ(order, (Log{"second OnChange", "first OnChange"}));
    order.clear();
    // Adding, placing and scaling the square is expected to give one notification per buffer, not
    // one per step.
    AddSquare(0, 0, 0);
    EXPECT_EQ(order, (Log{"second OnChange", "first OnChange"}));

    // A buffer that lets go of its camera leaves the scene; one without frames never joined.
    second->SetCamera(nullptr);
    // Has a camera and a context but has not drawn yet, so the scene does not know it and no
    // "third" entry may appear.
    TGLStageBuffer* third = MakeBuffer();
    TEventLog thirdEvents(*third, "third ", &order);
    order.clear();
    scene->NotifyChange(scene);
    EXPECT_EQ(order, Log{"first OnChange"});
    scene->BeginUpdate();
    scene->NotifyChange(scene);
    EXPECT_EQ(order, Log{"first OnChange"});
    scene->EndUpdate();
    // The list was not cleared: the first entry is from before BeginUpdate, the second is the one
    // that EndUpdate sends for the change held back.
    EXPECT_EQ(order, (Log{"first OnChange", "first OnChange"}));

    // Dropping the context, or the whole buffer, leaves the scene too.
    third->Render();
    buffer->DestroyRC();
    order.clear();
    scene->NotifyChange(scene);
    EXPECT_EQ(order, Log{"third OnChange"});
    // The last viewer is the third buffer's. It is also removed from viewers, or TearDown would
    // delete it a second time.
    delete viewers.back();
    viewers.pop_back();
    order.clear();
    scene->NotifyChange(scene);
    EXPECT_EQ(order, Log{});
}

TEST_F(Frames, ABufferFollowsItsCameraIntoAnotherSceneAndLeavesTheFirst)
{
    Log order;
    TEventLog events(*buffer, "", &order);
    buffer->Render();
    auto* other = new TGLStage(owner.get());
    camera->MoveTo(other->Cameras());
    // Moving the camera does not need any call on the buffer; this frame is where it leaves the
    // old scene and joins the new one.
    buffer->Render();
    order.clear();
    scene->NotifyChange(scene);
    EXPECT_EQ(order, Log{});
    other->NotifyChange(other);
    EXPECT_EQ(order, Log{"OnChange"});
    // Freeing the camera's new scene frees the camera; the viewer lets go of both.
    delete other;
    EXPECT_EQ(buffer->Camera(), nullptr);
    // The camera was freed along with its scene, so the fixture's pointer is cleared to keep it
    // from dangling.
    camera = nullptr;
}

TEST_F(Frames, ObjectsAreInitialisedOnceInTheNextFrameLastAddedFirst)
{
    Log log;
    // Creates a named node and registers it for initialisation. The log is set before any frame
    // can run, because InitializeInContext uses it without a check.
    auto add = [&](const char* name) {
        auto* node = scene->Objects()->AddNewChild<TInitializableNode>();
        node->SetName(name);
        node->log = &log;
        scene->InitializableObjects()->Add(node);
        return node;
    };
    add("A");
    add("B");
    buffer->Render();
    // Initialisation runs through the list from the end and is finished before any drawing, while
    // drawing follows the order of the children.
    EXPECT_EQ(log, (Log{"init B", "init A", "draw A", "draw B"}));
    log.clear();
    buffer->Render();
    EXPECT_EQ(log, (Log{"draw A", "draw B"}));
    EXPECT_EQ(scene->InitializableObjects()->Count(), 0);

    // Freed, or moved to another scene, before its frame: never called.
    log.clear();
    TInitializableNode* freed = add("C");
    TInitializableNode* moved = add("D");
    add("E");
    delete freed;
    TGLStage other(owner.get());
    moved->MoveTo(other.Objects());
    // C left the list when it was deleted and D when it moved, so E alone remains.
    EXPECT_EQ(scene->InitializableObjects()->Count(), 1);
    buffer->Render();
    // D is not drawn either, since it now belongs to the other scene; A and B were initialised
    // earlier and are just drawn.
    EXPECT_EQ(log, (Log{"init E", "draw A", "draw B", "draw E"}));
}

TEST(InitializableObjectList, HoldsReferencesInOrderWithTheIndexErrorsOfAList)
{
    struct TPlain : IGLInitializable {
        void InitializeInContext(TObject*, TRenderContextInfo&) override {}
    } a, b;
    TGLInitializableObjectList list;
    EXPECT_EQ(list.Add(&a), 0);
    EXPECT_EQ(list.Add(&b), 1);
    // The list now holds b twice; duplicates are allowed. Deleting index 0 moves the second one
    // down to take its place.
    list.SetItems(0, &b);
    EXPECT_EQ(list.Items(0), &b);
    list.Delete(0);
    EXPECT_EQ(list.Items(0), &b);
    // Objects that are no scene nodes are never dropped as freed nodes.
    list.RemoveObject(nullptr);
    EXPECT_EQ(list.Count(), 1);
    // With one item left, index 0 is the sole valid one: -1 lies just below the range, and 1
    // equals the count.
    for (int index : {-1, 1}) {
        EXPECT_EQ(ErrorOf([&] { list.Items(index); }), "List index out of bounds (" + std::to_string(index) + ")");
        EXPECT_EQ(ErrorOf([&] { list.SetItems(index, &a); }),
                  "List index out of bounds (" + std::to_string(index) + ")");
        EXPECT_EQ(ErrorOf([&] { list.Delete(index); }), "List index out of bounds (" + std::to_string(index) + ")");
    }
}

TEST_F(Frames, AfterEffectsDrawAfterTheTreeInTheOrderQueued)
{
    Log log;
    for (const char* name : {"A", "B", "C"}) {
        auto* node = scene->Objects()->AddNewChild<TLoggingNode>();
        node->SetName(name);
        node->log = &log;
        // B gets no effect, so the expected log shows that effects are tied to their own objects.
        // The cast is needed to reach the log member of the new effect.
        if (std::string(name) != "B")
            static_cast<TLoggingAfterEffect*>(node->AddNewEffect(XCollectionItemClassOf<TLoggingAfterEffect>()))->log =
                &log;
    }
    TEventLog events(*buffer);
    buffer->Render();
    EXPECT_EQ(log, (Log{"draw A", "draw B", "draw C", "after A", "after C"}));
    // The queue is the frame's own.
    log.clear();
    buffer->Render();
    // A queue carried over from the first frame would show "after A" and "after C" twice here.
    EXPECT_EQ(log, (Log{"draw A", "draw B", "draw C", "after A", "after C"}));
}

TEST_F(Frames, TheSceneFillsTheRenderContextInfoAndLeavesAKnownState)
{
    camera->SetDepthOfView(40);
    camera->Up()->SetVector(1, 1, 0);
    camera->Position()->SetPoint(0, 0, 7);
    TEventLog events(*buffer);
    TRenderContextInfo seen;
    GLboolean colourWrites[4] = {};
    // Copies the info out because it is needed after the frame, and reads the colour mask while
    // the frame's context is active. The handler stays attached, so later frames overwrite both.
    events.onInitiate = [&](TRenderContextInfo& rci) {
        seen = rci;
        glGetBooleanv(GL_COLOR_WRITEMASK, colourWrites);
    };
    buffer->Render();
    EXPECT_EQ(seen.scene, scene);
    EXPECT_EQ(seen.buffer, buffer);
    EXPECT_EQ(seen.cameraPosition, (TVector{0, 0, 7, 1}));
    EXPECT_NEAR(VectorDistance(seen.cameraDirection, TVector{0, 0, -1, 0}), 0, 1e-6);
    EXPECT_EQ(seen.cameraDirection[3], 0);
    // Up made square to the direction: (1, 1, 0) becomes (0, 1, 0) scaled to length 1 after the two crosses.
    const TVector up = seen.cameraUp;
    // (1, 1, 0) is already square to the view direction (0, 0, -1), so its direction stays and its
    // length of 1.414 becomes 1: 0.7071 in x and in y.
    EXPECT_NEAR(up[0], std::sqrt(0.5f), 1e-5);
    EXPECT_NEAR(up[1], std::sqrt(0.5f), 1e-5);
    EXPECT_NEAR(up[2], 0, 1e-6);
    EXPECT_EQ(seen.rcci.nearClippingDistance, camera->NearPlane());
    // The far distance is the near plane plus the depth of view of 40 set above, not 40 counted
    // from the camera.
    EXPECT_FLOAT_EQ(seen.rcci.farClippingDistance, camera->NearPlane() + 40);
    // Compares addresses: the info points at the buffer's own matrix and does not hold a copy.
    EXPECT_EQ(seen.modelViewMatrix, &buffer->ModelViewMatrix());
    EXPECT_EQ(seen.viewPortSize.cx, 64);
    EXPECT_EQ(seen.renderDPI, 96);
    EXPECT_EQ(seen.GLStates, buffer->GLStates());
    EXPECT_EQ(seen.drawState, dsRendering);
    EXPECT_EQ(seen.objectsSorting, osRenderBlendedLast);
    EXPECT_EQ(seen.visibilityCulling, vcNone);
    EXPECT_FALSE(seen.ignoreMaterials);
    EXPECT_TRUE(colourWrites[0]);
    // The frustum planes bound what the camera sees: the point in front is inside, one behind it is clipped.
    EXPECT_FALSE(IsVolumeClipped(TVector{0, 0, 0, 1}, 0.1f, seen.rcci));
    // The camera is at z 7 looking down -z, so z 20 is 13 behind it, and z -40 in the next check
    // is 47 ahead, which must fall beyond the far plane.
    EXPECT_TRUE(IsVolumeClipped(TVector{0, 0, 20, 1}, 0.1f, seen.rcci));
    EXPECT_TRUE(IsVolumeClipped(TVector{0, 0, -40, 1}, 0.1f, seen.rcci));

    buffer->RenderingContext()->Activate();
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    GLint alphaFunc = 0;
    GLfloat alphaRef = -1;
    glGetIntegerv(GL_ALPHA_TEST_FUNC, &alphaFunc);
    glGetFloatv(GL_ALPHA_TEST_REF, &alphaRef);
    buffer->RenderingContext()->Deactivate();
    // With GL_GREATER and reference 0, fragments with alpha 0 are dropped. The checks on GLStates
    // below make sure the cache agrees with what GL itself reports.
    EXPECT_EQ(alphaFunc, static_cast<GLint>(GL_GREATER));
    EXPECT_EQ(alphaRef, 0);
    EXPECT_TRUE(buffer->GLStates()->States().Contains(stAlphaTest));
    EXPECT_FALSE(buffer->GLStates()->States().Contains(stBlend));
    EXPECT_FALSE(buffer->GLStates()->States().Contains(stTexture2D));

    // Without a colour buffer the materials are ignored and nothing is written.
    buffer->SetContextOptions(TContextOptions{roNoColorBuffer});
    // The new option takes effect with a new context; the next frame then refills seen and
    // colourWrites through the same handler.
    viewers.front()->InstantiateRenderingContext();
    buffer->Render();
    EXPECT_TRUE(seen.ignoreMaterials);
    EXPECT_FALSE(colourWrites[0]);
}

TEST_F(Frames, AfterLoadingABufferShowsTheNewCameraOfTheSameName)
{
    buffer->Render();
    TMemoryStream stream;
    scene->SaveToStream(stream);
    // The second stream is saved under another camera name, then the name is put back, so that it
    // alone lacks a camera called "Camera".
    camera->SetName("Elsewhere");
    TMemoryStream without;
    scene->SaveToStream(without);
    camera->SetName("Camera");

    // Saving left the position at the end of the stream, so it is rewound before loading.
    stream.SetPosition(0);
    scene->LoadFromStream(stream);
    ASSERT_NE(buffer->Camera(), nullptr);
    EXPECT_EQ(buffer->Camera(), scene->FindSceneObject("Camera"));
    // Loading put a new camera object in the scene, so the fixture's pointer is taken afresh from
    // the buffer.
    camera = buffer->Camera();
    TEventLog events(*buffer);
    // Draws one frame so the buffer is attached to the scene; the clear after it leaves just the
    // effect of AddSquare in the log.
    buffer->Render();
    events.log.clear();
    AddSquare(1, 0, 0);
    EXPECT_EQ(events.log, Log{"OnChange"});

    without.SetPosition(0);
    scene->LoadFromStream(without);
    // No camera in this stream has the old name, so the buffer ends up with none and does not keep
    // a pointer to the one replaced by loading.
    EXPECT_EQ(buffer->Camera(), nullptr);
    camera = nullptr;
}

} // namespace
} // namespace vx::frametest
