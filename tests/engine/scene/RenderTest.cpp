// Drawing scene objects in a live context: culling and sorting modes, display lists, the matrix stack, selection
// names under GL_SELECT, the extents of objects and their cached boxes, pick lists and the scene's ray cast.
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLStage.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using Log = std::vector<std::string>;

// Records each drawing of itself in a shared log; its BuildList counts compilations and may raise.
class TRecordingNode : public TGLBaseSceneObject {
    VX_CLASS(TRecordingNode, TGLBaseSceneObject)
public:
    explicit TRecordingNode(TComponent* AOwner) : TGLBaseSceneObject(AOwner) {}
    // Logs before the children are drawn, so a parent precedes its subtree in the log. An object
    // that is culled but still descended into arrives with renderSelf false and leaves no entry.
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override
    {
        if (renderSelf && log != nullptr)
            log->push_back(Name());
        inherited::DoRender(rci, renderSelf, renderChildren);
    }
    // The count rises before the exception, so failed compilations are counted as well.
    void BuildList(TRenderContextInfo&) override
    {
        ++builds;
        if (raise)
            throw Exception("geometry failed");
        // A quad over the middle of the view at the object's origin.
        glColor3f(1, 0, 0);
        // Red and one unit wide: at the origin it covers the middle of the fixture's view, where
        // the tests look for a red channel of 255.
        glBegin(GL_QUADS);
        glVertex3f(-0.5f, -0.5f, 0);
        glVertex3f(0.5f, -0.5f, 0);
        glVertex3f(0.5f, 0.5f, 0);
        glVertex3f(-0.5f, 0.5f, 0);
        glEnd();
    }
    bool Blended() override { return blended; }
    // Half-extents, not full sizes: the default 0.5 describes a unit cube, whose bounding sphere
    // has the radius sqrt(0.75).
    TVector AxisAlignedDimensionsUnscaled() override { return dimensions; }

    Log* log = nullptr;
    int builds = 0;
    bool raise = false;
    bool blended = false;
    TVector dimensions{0.5f, 0.5f, 0.5f, 0};
};

void ExpectBox(const TAABB& box, TAffineVector min, TAffineVector max)
{
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(box.min[i], min[i], 1e-5f) << "min " << i;
        EXPECT_NEAR(box.max[i], max[i], 1e-5f) << "max " << i;
    }
}

// GL returns the matrix column by column, so the translation lands in m[3] and its x part in
// m[3][0].
float ModelViewX()
{
    TMatrix m{};
    glGetFloatv(GL_MODELVIEW_MATRIX, m[0].data());
    return m[3][0];
}

// Effects that log their calls with the model-view translation along x they found, and then move it.
struct TEffectLog {
    Log* log = nullptr;
    std::string tag;
};
// One Render for the three kinds of effect, which differ in their base class. TEffectLog is a
// separate, non-template base so that a test can set log and tag without knowing the kind.
template <class Base> class TLoggingEffect : public Base, public TEffectLog {
public:
    void Render(TGLStageBuffer* sceneBuffer, TRenderContextInfo&) override
    {
        log->push_back(tag + " " + std::to_string(int(ModelViewX())) + (sceneBuffer != nullptr ? " buffer" : ""));
        // Left in place on purpose: if the renderer did not restore the matrix, the next log entry
        // would show a value 100 too large.
        glTranslatef(100, 0, 0);
    }
};
class TPreEffectProbe : public TLoggingEffect<TGLObjectPreEffect> {
    VX_XCOLLECTION_ITEM(TPreEffectProbe, TGLObjectPreEffect)
public:
    static std::string FriendlyName() { return "TPreEffectProbe"; }
};
class TPostEffectProbe : public TLoggingEffect<TGLObjectPostEffect> {
    VX_XCOLLECTION_ITEM(TPostEffectProbe, TGLObjectPostEffect)
public:
    static std::string FriendlyName() { return "TPostEffectProbe"; }
};
class TAfterEffectProbe : public TLoggingEffect<TGLObjectAfterEffect> {
    VX_XCOLLECTION_ITEM(TAfterEffectProbe, TGLObjectAfterEffect)
public:
    static std::string FriendlyName() { return "TAfterEffectProbe"; }
};

// Logs the model-view translation and the state cache's depth test when it draws itself, and may turn the front
// face.
class TStateProbeNode : public TRecordingNode {
    VX_CLASS(TStateProbeNode, TRecordingNode)
public:
    explicit TStateProbeNode(TComponent* AOwner) : TRecordingNode(AOwner) {}
    // Calls the base class directly, past TRecordingNode, which would log a second time. Passing
    // false for renderSelf keeps the quad from being built; the children are still drawn. The log
    // must be set before the first frame, as it is not tested for null here.
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override
    {
        if (renderSelf) {
            log->push_back(Name() + " " + std::to_string(int(ModelViewX())) +
                           (rci.GLStates->States().Contains(stDepthTest) ? " depth" : " no depth"));
            if (turnFace)
                rci.GLStates->InvertGLFrontFace();
        }
        TGLBaseSceneObject::DoRender(rci, false, renderChildren);
    }
    bool turnFace = false;
};

// A frame as the scene sets it up: a 90° frustum from (0, 0, 10) looking down -z, the clipping volume of that
// view and a state cache.
class RenderTest : public test::TGLFixture {
protected:
    // The fixture comes first because the GL calls below need its context. The culling frustum is
    // taken from the very matrices GL draws with, so culling and clipping agree.
    void SetUp() override
    {
        TGLFixture::SetUp();
        scene = std::make_unique<TGLStage>(nullptr);
        glViewport(0, 0, Width, Height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-1, 1, -1, 1, 1, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0, 0, -10);
        TMatrix projection{};
        TMatrix modelView{};
        glGetFloatv(GL_PROJECTION_MATRIX, projection[0].data());
        glGetFloatv(GL_MODELVIEW_MATRIX, modelView[0].data());
        rci.scene = scene.get();
        // The inverse of the translation by -10 along z. In the plane z = 0 the view reaches 10
        // units to either side, so objects at x = 50 are well outside.
        rci.cameraPosition = TVector{0, 0, 10, 1};
        rci.cameraDirection = TVector{0, 0, -1, 0};
        rci.viewPortSize = TGLSize{Width, Height};
        rci.drawState = dsRendering;
        rci.visibilityCulling = vcNone;
        rci.objectsSorting = osNone;
        rci.GLStates = &states;
        // Model-view comes first in the product because these matrices hold the translation in
        // their last row and so apply from left to right.
        rci.rcci.frustum = ExtractFrustumFromModelViewProjection(MatrixMultiply(modelView, projection));
    }
    void TearDown() override
    {
        // The scene is released before the fixture is torn down, while its objects can still free
        // their display lists in the context.
        scene.reset();
        TGLFixture::TearDown();
    }

    // Creates a node under the given parent and connects it to the fixture's log. The position is
    // relative to the parent, and its last component is 1 because it is a point.
    TRecordingNode* Add(TGLBaseSceneObject* parent, const std::string& name, TVector position = {0, 0, 0, 1})
    {
        auto* node = TGLBaseSceneObject::CreateAsChild<TRecordingNode>(parent);
        node->SetName(name);
        node->Position()->SetAsVector(position);
        node->log = &log;
        return node;
    }
    // Draws from the scene's root downwards with whatever modes the test has put into rci.
    void Frame() { scene->Objects()->Render(rci); }

    std::unique_ptr<TGLStage> scene;
    TGLStateCache states;
    TRenderContextInfo rci;
    Log log;
};

TEST_F(RenderTest, CullingModesDecideWhatIsDrawn)
{
    // The child's absolute x is 50 + childX: -50 brings it to the middle of the view, 1 leaves it
    // outside at 51. With -50, the hierarchical box of P spans x from -0.5 to 50.5, which reaches
    // into the view and lets both be drawn.
    const TGLObjectStyles none;
    const TGLObjectStyles noCulling{osNoVisibilityCulling};
    struct Case {
        TGLVisibilityCulling culling;
        TGLObjectStyles parentStyle;
        TGLObjectStyles childStyle;
        float childX; // relative to the parent, which stands outside the view at x = 50
        Log drawn;
    } cases[] = {
        {vcNone, none, none, 1, {"P", "C"}},
        {vcInherited, none, none, 1, {"P", "C"}},
        // Object-based: each object on its own; the parent's children are visited even when it is hidden.
        {vcObjectBased, none, none, -50, {"C"}},
        {vcObjectBased, none, none, 1, {}},
        {vcObjectBased, none, noCulling, 1, {"C"}},
        {vcObjectBased, noCulling, none, 1, {"P"}},
        // Hierarchical: the box including the children decides, and a hidden parent hides its subtree.
        {vcHierarchical, none, none, -50, {"P", "C"}},
        {vcHierarchical, none, noCulling, 1, {}},
        {vcHierarchical, noCulling, none, 1, {"P"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.culling) << " child x " << c.childX);
        // A fresh pair for each case, since styles and positions would otherwise carry over from
        // the one before.
        scene->Objects()->DeleteChildren();
        TRecordingNode* parent = Add(scene->Objects(), "P", {50, 0, 0, 1});
        parent->SetObjectStyle(c.parentStyle);
        Add(parent, "C", {c.childX, 0, 0, 1})->SetObjectStyle(c.childStyle);
        log.clear();
        rci.visibilityCulling = c.culling;
        Frame();
        EXPECT_EQ(log, c.drawn);
    }
}

TEST_F(RenderTest, UnknownCullingModeIsAnAssertion)
{
    Add(scene->Objects(), "A");
    // A value outside the enumeration. The empty log at the end shows that the assertion comes
    // before the object is drawn.
    rci.visibilityCulling = static_cast<TGLVisibilityCulling>(9);
    try {
        Frame();
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_NE(std::string(e.Message()).find("Unknown visibility culling option"), std::string::npos);
    }
    EXPECT_TRUE(log.empty());
}

TEST_F(RenderTest, SortingModesOrderTheChildren)
{
    // Distances from the camera at z = 10: O1 10, B1 5, O2 6, B2 15, O3 2, B3 8.
    struct Child {
        const char* name;
        float z;
        bool blended;
    } children[] = {{"O1", 0, false}, {"B1", 5, true},  {"O2", 4, false},
                    {"B2", -5, true}, {"O3", 8, false}, {"B3", 2, true}};
    // A child's distance is 10 - z, and the list order matches neither of the two distance orders,
    // so an unsorted drawing cannot pass for a sorted one.
    for (const Child& c : children)
        Add(scene->Objects(), c.name, {0, 0, c.z, 1})->blended = c.blended;
    // It would stand at distance 9, between O1 and B3. That it is missing from each expected log
    // shows that invisible children are skipped in all four modes.
    Add(scene->Objects(), "hidden", {0, 0, 1, 1})->SetVisible(false);
    const struct {
        TGLObjectsSorting sorting;
        Log drawn;
    } cases[] = {
        {osNone, {"O1", "B1", "O2", "B2", "O3", "B3"}},
        {osRenderFarthestFirst, {"B2", "O1", "B3", "O2", "B1", "O3"}},
        {osRenderNearestFirst, {"O3", "B1", "O2", "B3", "O1", "B2"}},
        // The opaque ones at once in list order, then the blended ones farthest first.
        {osRenderBlendedLast, {"O1", "O2", "O3", "B2", "B3", "B1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.sorting));
        log.clear();
        rci.objectsSorting = c.sorting;
        Frame();
        EXPECT_EQ(log, c.drawn);
    }
    // At the top of the frame there is no outer sorting mode to take over, so this is an
    // assertion, unlike vcInherited, which draws everything there.
    rci.objectsSorting = osInherited;
    EXPECT_THROW(Frame(), EAssertionFailed);
}

TEST_F(RenderTest, ObjectModesApplyBelowItAndAreRestored)
{
    // With the group at z = -90 the children stand at z = -10, 9 and 30. The camera is at z = 10,
    // so the distances of \"far\" and \"near\" are 20 and 1, and the third is behind it.
    TRecordingNode* group = Add(scene->Objects(), "G", {0, 0, -90, 1});
    group->SetObjectsSorting(osRenderNearestFirst);
    group->SetVisibilityCulling(vcObjectBased);
    Add(group, "far", {0, 0, 80, 1});
    Add(group, "near", {0, 0, 99, 1});
    // Outside the frustum once culled: behind the camera.
    Add(group, "behind", {0, 0, 120, 1});
    // At x = 100 this object is outside the view. It is drawn because the group's culling mode no
    // longer applies once the group is done; were the mode left in rci, it would be missing.
    Add(scene->Objects(), "after", {100, 0, 0, 1});
    rci.objectsSorting = osNone;
    rci.visibilityCulling = vcNone;
    Frame();
    EXPECT_EQ(log, (Log{"G", "near", "far", "after"}));
    EXPECT_EQ(rci.objectsSorting, osNone);
    EXPECT_EQ(rci.visibilityCulling, vcNone);
}

TEST_F(RenderTest, DisplayListsCompileOnceAndDirectDrawNever)
{
    TRecordingNode* listed = Add(scene->Objects(), "L");
    // Placed at x = 3, so its quad stays clear of the middle pixel, which then shows the listed
    // node alone.
    TRecordingNode* direct = Add(scene->Objects(), "D", {3, 0, 0, 1});
    direct->SetObjectStyle(TGLObjectStyles{osDirectDraw});
    for (int frame = 0; frame < 3; ++frame) {
        // Without the clear, red left from the first frame would hide a list that draws nothing
        // when it is replayed.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Frame();
        // The list drew the quad in the middle.
        EXPECT_EQ(ReadPixels().Pixel(Width / 2, Height / 2)[0], 255);
    }
    EXPECT_EQ(listed->builds, 1);
    EXPECT_TRUE(listed->ListHandleAllocated());
    EXPECT_EQ(direct->builds, 3);
    EXPECT_FALSE(direct->ListHandleAllocated());

    // Frees the list at once, but the new one is compiled by the next frame that draws the object.
    // Two frames therefore add a single build, from 1 to 2.
    listed->StructureChanged();
    EXPECT_FALSE(listed->ListHandleAllocated());
    Frame();
    Frame();
    EXPECT_EQ(listed->builds, 2);
    EXPECT_TRUE(listed->ListHandleAllocated());
    // Recompiling marks the own box stale for its ancestors.
    EXPECT_TRUE(scene->Objects()->BBChanges().Contains(oBBcChild));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RenderTest, RaisingBuildListClosesTheListAndPropagates)
{
    TRecordingNode* node = Add(scene->Objects(), "R");
    node->raise = true;
    EXPECT_THROW(node->GetHandle(rci), Exception);
    // GL reports 0 when no list is being compiled. Were the list left open, later GL commands
    // would be recorded into it. The start value -1 makes the check fail should the query write
    // nothing.
    GLint openList = -1;
    glGetIntegerv(GL_LIST_INDEX, &openList);
    EXPECT_EQ(openList, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The failed list is compiled again at the next frame, not replayed empty.
    EXPECT_FALSE(node->ListHandleAllocated());
    // A failing frame leaves the matrix stack, the matrix and the depth test as they were, whichever way the
    // matrix is kept and whether or not the object ignores the depth buffer.
    node->Position()->SetPoint(0.25f, 0, 0);
    // Switched on so that there is something to restore: an object that ignores the depth buffer
    // turns the test off while it is drawn.
    states.SetGLState(stDepthTest);
    // The node's own offset of 0.25 is what makes a matrix left behind by the failed frame differ
    // from this copy.
    TMatrix before{};
    glGetFloatv(GL_MODELVIEW_MATRIX, before[0].data());
    for (const bool readBack : {false, true})
        for (const bool ignoreDepth : {false, true}) {
            OptSaveGLStack = readBack;
            node->SetObjectStyle(ignoreDepth ? TGLObjectStyles{osIgnoreDepthBuffer} : TGLObjectStyles{});
            EXPECT_THROW(Frame(), Exception);
            GLint depth = 0;
            glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
            // The model-view stack has one entry at rest, so 1 means that no push was left without
            // its pop.
            EXPECT_EQ(depth, 1);
            TMatrix after{};
            glGetFloatv(GL_MODELVIEW_MATRIX, after[0].data());
            EXPECT_EQ(after, before);
            EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        }
    // The option is global and would otherwise affect the tests that follow.
    OptSaveGLStack = false;
    node->SetObjectStyle({});
    node->Position()->SetPoint(0, 0, 0);
    // One from the direct GetHandle call and one from each of the four failing frames; each frame
    // tries again because the failed list was discarded.
    EXPECT_EQ(node->builds, 5);
    glGetIntegerv(GL_LIST_INDEX, &openList);
    EXPECT_EQ(openList, 0);
    node->raise = false;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Frame();
    EXPECT_EQ(node->builds, 6);
    EXPECT_EQ(ReadPixels().Pixel(Width / 2, Height / 2)[0], 255);
}

TEST_F(RenderTest, EffectsAroundTheObjectWithTheMatrixSavedAgain)
{
    for (bool saveGLStack : {false, true}) {
        SCOPED_TRACE(saveGLStack);
        OptSaveGLStack = saveGLStack;
        scene->Objects()->DeleteChildren();
        log.clear();
        auto* node = TGLBaseSceneObject::CreateAsChild<TStateProbeNode>(scene->Objects());
        node->SetName("N");
        node->log = &log;
        node->Position()->SetPoint(1, 0, 0);
        // Added in an order that differs from the expected log, so the log shows that the kind of
        // effect decides when it runs. Within one kind, as with the two pre-effects, the order of
        // adding holds.
        const std::pair<TXCollectionItemClass, const char*> effects[] = {
            {XCollectionItemClassOf<TPostEffectProbe>(), "post"},
            {XCollectionItemClassOf<TAfterEffectProbe>(), "after"},
            {XCollectionItemClassOf<TPreEffectProbe>(), "pre"},
            {XCollectionItemClassOf<TPreEffectProbe>(), "pre2"},
        };
        for (const auto& [effectClass, tag] : effects) {
            // A cast across the hierarchy, from the effect's base class to the separate TEffectLog
            // base that the probes share.
            auto* effect = dynamic_cast<TEffectLog*>(node->AddNewEffect(effectClass));
            effect->log = &log;
            effect->tag = tag;
        }
        const float x = ModelViewX();
        // The node stands at x = 1. The first pre-effect finds 1 and moves the matrix by 100, so
        // the second finds 101. The object and the post-effect find 1 again because the matrix is
        // restored before each of them.
        Frame();
        // Each pre-effect sees the object's matrix, the object sees it untouched by them; after-effects wait
        // for a buffer to queue on.
        EXPECT_EQ(log, (Log{"pre 1", "pre2 101", "N 1 no depth", "post 1"}));
        // The post-effect also moved the matrix by 100; nothing of that may remain after the
        // frame.
        EXPECT_EQ(ModelViewX(), x);
        GLint depth = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        EXPECT_EQ(depth, 1);
    }
    OptSaveGLStack = false;
}

TEST_F(RenderTest, TheCurrentBufferQueuesAfterEffectsAndDecidesDepthTestWhenDescending)
{
    TGLStageBuffer buffer(nullptr);
    // While a buffer is current, effects receive it, which adds the \" buffer\" ending to their
    // log entries, and after-effects are queued on it instead of being dropped.
    scene->SetCurrentBuffer(&buffer);
    states.SetGLState(stDepthTest);
    auto* node = TGLBaseSceneObject::CreateAsChild<TStateProbeNode>(scene->Objects());
    node->SetName("N");
    node->log = &log;
    auto* post = static_cast<TPostEffectProbe*>(node->AddNewEffect(XCollectionItemClassOf<TPostEffectProbe>()));
    post->log = &log;
    post->tag = "post";
    auto* after = static_cast<TAfterEffectProbe*>(node->AddNewEffect(XCollectionItemClassOf<TAfterEffectProbe>()));
    // No tag is needed: the frame merely queues this effect, so it adds nothing to the log.
    after->log = &log;
    Frame();
    EXPECT_EQ(log, (Log{"N 0 depth", "post 0 buffer"}));
    // Fatal when it fails, because the next line reads entry 0.
    ASSERT_EQ(buffer.AfterRenderEffects()->Count(), 1);
    EXPECT_EQ(buffer.AfterRenderEffects()->Items(0), after);

    // An object culled away but descended into switches the depth test off only when the buffer tests depth.
    scene->Objects()->DeleteChildren();
    // The parent at x = 50 is outside the view and its child, at -50 relative to it, is back at 0.
    // Object-based culling thus skips the parent's own drawing but still visits the child.
    auto* hidden = TGLBaseSceneObject::CreateAsChild<TStateProbeNode>(scene->Objects());
    hidden->SetName("hidden");
    hidden->log = &log;
    hidden->Position()->SetPoint(50, 0, 0);
    hidden->SetObjectStyle(TGLObjectStyles{osIgnoreDepthBuffer});
    auto* child = TGLBaseSceneObject::CreateAsChild<TStateProbeNode>(hidden);
    child->SetName("C");
    child->log = &log;
    child->Position()->SetPoint(-50, 0, 0);
    rci.visibilityCulling = vcObjectBased;
    // The state cache has the depth test on in both rounds. With the buffer testing depth, the
    // parent's style turns it off for the child; without, the cache is left alone and the child
    // still logs it as on.
    for (bool depthTest : {true, false}) {
        buffer.SetDepthTest(depthTest);
        log.clear();
        Frame();
        EXPECT_EQ(log, (Log{depthTest ? "C 0 no depth" : "C 0 depth"}));
        EXPECT_TRUE(states.States().Contains(stDepthTest));
    }
    // The buffer is a local and ends with this function, whereas the scene lives until TearDown,
    // so the scene must let go of it first.
    scene->SetCurrentBuffer(nullptr);
}

TEST_F(RenderTest, StylesSwitchDepthTestAndResetTheStateCache)
{
    states.SetGLState(stDepthTest);
    auto* plain = TGLBaseSceneObject::CreateAsChild<TStateProbeNode>(scene->Objects());
    plain->SetName("plain");
    plain->log = &log;
    auto* overlay = TGLBaseSceneObject::CreateAsChild<TStateProbeNode>(scene->Objects());
    overlay->SetName("overlay");
    overlay->log = &log;
    overlay->SetObjectStyle(TGLObjectStyles{osIgnoreDepthBuffer});
    // The overlay turns the front face through the state cache while it is drawn, which makes
    // visible whether the frame undoes such a change.
    overlay->turnFace = true;
    Frame();
    EXPECT_EQ(log, (Log{"plain 0 depth", "overlay 0 no depth"}));
    EXPECT_TRUE(states.States().Contains(stDepthTest));
    GLint frontFace = 0;
    glGetIntegerv(GL_FRONT_FACE, &frontFace);
    // GL starts with counter-clockwise front faces. One inversion gives clockwise, and with this
    // style nothing turns it back, whereas the depth test is restored.
    EXPECT_EQ(frontFace, GL_CW);

    overlay->SetObjectStyle(TGLObjectStyles{osDoesTemperWithColorsOrFaceWinding});
    Frame();
    glGetIntegerv(GL_FRONT_FACE, &frontFace);
    EXPECT_EQ(frontFace, GL_CCW);
}

TEST_F(RenderTest, AxesAreStippledLinesDimmedOnTheNegativeSide)
{
    // With both matrices at identity the view spans -1 to 1, so the x axis runs along the middle
    // row and its two halves meet in the middle column.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    AxesBuildList(rci, 0xCCCC, 0.9f);
    test::TRGBAImage image = ReadPixels();
    // GL counts rows from the bottom and the image from the top, hence Height - 1 - row in the
    // reads below. With a height of 64, GL row 31 would be image row 32.
    const int row = Height / 2 - 1; // y = 0 falls between the two middle rows; GL rounds it to the lower one
    int litRight = 0;
    int litLeft = 0;
    // Leaves out the pixels next to the middle, where the two halves meet, and those at the edge.
    // Of the Width / 2 columns, 6 are skipped, which is the count used in the expected number of
    // lit pixels.
    for (int x = Width / 2 + 2; x < Width - 4; ++x)
        if (std::uint8_t* p = image.Pixel(x, Height - 1 - row); p[0] != 0) {
            EXPECT_EQ(p[0], 255);
            EXPECT_EQ(p[1], 0);
            ++litRight;
        }
    for (int x = 4; x < Width / 2 - 2; ++x)
        if (std::uint8_t* p = image.Pixel(x, Height - 1 - row); p[0] != 0) {
            // The negative half appears at about half of the full 255.
            EXPECT_NEAR(p[0], 128, 1);
            ++litLeft;
        }
    // Two pixels on, two off.
    EXPECT_NEAR(litRight, (Width / 2 - 6) / 2, 2);
    EXPECT_NEAR(litLeft, (Width / 2 - 6) / 2, 2);
    // Stippling and blending must be off afterwards, or whatever is drawn next would come out
    // dashed or mixed with the background.
    EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    // Without a buffer showing the scene through a camera, ShowAxes draws nothing.
    glClear(GL_COLOR_BUFFER_BIT);
    TGLBaseSceneObject* node = TGLBaseSceneObject::CreateAsChild<TGLBaseSceneObject>(scene->Objects());
    node->SetShowAxes(true);
    node->SetObjectStyle(TGLObjectStyles{osDirectDraw});
    Frame();
    image = ReadPixels();
    EXPECT_EQ(image.Pixel(Width - 10, Height - 1 - row)[0], 0);

    // Through the current buffer's camera the axes reach its depth of view: 5 units, half the way to the edge.
    auto* camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
    camera->SetDepthOfView(5);
    TGLStageBuffer buffer(nullptr);
    buffer.SetCamera(camera);
    ASSERT_EQ(buffer.Camera(), camera);
    scene->SetCurrentBuffer(&buffer);
    // Back to the perspective of SetUp, because the identity matrices are still loaded. At
    // distance 10 the half-width of 10 units covers Width / 2 pixels, so 5 units cover Width / 4.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-1, 1, -1, 1, 1, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -10);
    glClear(GL_COLOR_BUFFER_BIT);
    Frame();
    // Detached before the local buffer goes out of scope.
    scene->SetCurrentBuffer(nullptr);
    image = ReadPixels();
    int lit = 0;
    for (int x = Width / 2 + 2; x < Width; ++x)
        if (image.Pixel(x, Height - 1 - row)[0] == 255) {
            ++lit;
            EXPECT_LE(x, Width / 2 + Width / 4 + 1);
        }
    // The axis covers Width / 4 pixels to the right of the middle, and the two-on, two-off pattern
    // lights half of them, which leaves Width / 8.
    EXPECT_NEAR(lit, Width / 8, 2);
}

TEST_F(RenderTest, SaveGLStackRendersTreesDeeperThanTheMatrixStack)
{
    // Resets the global option from a destructor, so that it also happens when the fatal assertion
    // below leaves the test early.
    struct TRestoreOption {
        ~TRestoreOption() { OptSaveGLStack = false; }
    } restore;
    GLint maxDepth = 0;
    glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &maxDepth);
    // The premise of the test: 64 nested nodes must exceed the stack, otherwise the overflow
    // expected at the end would not occur.
    ASSERT_LT(maxDepth, 64);
    TGLBaseSceneObject* parent = scene->Objects();
    // Each node becomes the parent of the next. The offsets add up to 0.64, and a matrix that is
    // not restored after the frame would differ from the saved one.
    for (int level = 0; level < 64; ++level)
        parent = Add(parent, "N" + std::to_string(level), {0.01f, 0, 0, 1});
    TMatrix before{};
    TMatrix after{};
    glGetFloatv(GL_MODELVIEW_MATRIX, before[0].data());

    // Here the matrix is kept outside GL's stack, so the depth of the tree is not limited by it,
    // and the frame ends without an error and with 64 drawn nodes.
    OptSaveGLStack = true;
    Frame();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(log.size(), 64u);
    glGetFloatv(GL_MODELVIEW_MATRIX, after[0].data());
    EXPECT_EQ(after, before);
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);

    OptSaveGLStack = false;
    Frame();
    // GL keeps the first error until it is read, so the overflow is reported even if later calls
    // of the same frame fail as well.
    EXPECT_EQ(glGetError(), GLenum(GL_STACK_OVERFLOW));
}

TEST_F(RenderTest, SelectionHitsCarryNamesThatMapBackToTheirNodes)
{
    TRecordingNode* seen = Add(scene->Objects(), "seen");
    // Drawn too, since nothing is culled in this test, but GL clips it away, so it produces no
    // hit.
    TRecordingNode* offView = Add(scene->Objects(), "off", {60, 0, 0, 1});
    // The name 0 is reserved for \"no object\": the picking code pushes it as the bottom entry,
    // and looking it up gives null.
    ASSERT_NE(seen->SelectionName(), 0u);
    EXPECT_NE(seen->SelectionName(), offView->SelectionName());
    for (bool proxy : {false, true}) {
        SCOPED_TRACE(proxy);
        std::vector<GLuint> hits(64);
        // The buffer has to be given to GL before it enters selection mode, and the names can be
        // initialised only once that mode is on.
        glSelectBuffer(static_cast<GLsizei>(hits.size()), hits.data());
        glRenderMode(GL_SELECT);
        glInitNames();
        // Gives the stack an entry to replace; loading a name into an empty stack is a GL error.
        glPushName(0);
        rci.drawState = dsPicking;
        rci.proxySubObject = proxy;
        Frame();
        // Leaving selection mode returns the number of hit records. One means that the visible
        // node was hit and the other was not.
        ASSERT_EQ(glRenderMode(GL_RENDER), 1);
        // Name count, depth range, then the stack: the top name replaced by each object, or the 0 of the
        // picking code, the object root's name and the node's name pushed on it.
        ASSERT_EQ(hits[0], proxy ? 3u : 1u);
        // The names start at index 3, so the top one is at 2 + count: index 3 for a single name,
        // index 5 for three.
        const GLuint name = hits[2 + hits[0]];
        EXPECT_EQ(name, seen->SelectionName());
        EXPECT_EQ(SceneObjectOfSelectionName(name), seen);
        if (proxy) {
            EXPECT_EQ(hits[3], 0u);
            EXPECT_EQ(hits[4], scene->Objects()->SelectionName());
        }
    }
    // Read before the node is deleted, because the lookup afterwards needs a name whose object is
    // gone.
    const std::uint32_t name = seen->SelectionName();
    delete seen;
    EXPECT_EQ(SceneObjectOfSelectionName(name), nullptr);
    EXPECT_EQ(SceneObjectOfSelectionName(0), nullptr);
    EXPECT_EQ(SceneObjectOfSelectionName(offView->SelectionName()), offView);
}

// ---- Extents (no context needed) ----

TEST(SceneExtents, BoxesOfScaledAndRotatedChildren)
{
    TGLStage scene(nullptr);
    auto* parent = TGLBaseSceneObject::CreateAsChild<TRecordingNode>(scene.Objects());
    parent->Position()->SetPoint(1, 2, 3);
    parent->Scale()->SetVector(2, 1, 1);
    // Scaled 2 along x, then turned 90° about z: half-extents (0.5, 1, 0.5), centred on (3, 0, 0).
    auto* child = TGLBaseSceneObject::CreateAsChild<TRecordingNode>(parent);
    child->Scale()->SetVector(2, 1, 1);
    child->SetRollAngle(90);
    child->Position()->SetPoint(3, 0, 0);

    ExpectBox(parent->AxisAlignedBoundingBoxUnscaled(false), {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
    // The union of the parent's own box and the child's, which spans 2.5 to 3.5 in x and -1 to 1
    // in y. The parent's scale is not applied yet.
    ExpectBox(parent->AxisAlignedBoundingBoxUnscaled(), {-0.5f, -1, -0.5f}, {3.5f, 1, 0.5f});
    // The parent's scale of 2 stretches x from -0.5..3.5 to -1..7 and leaves y and z as they were.
    ExpectBox(parent->AxisAlignedBoundingBox(), {-1, -1, -0.5f}, {7, 1, 0.5f});
    ExpectBox(parent->AxisAlignedBoundingBoxAbsolute(false), {0, 1.5f, 2.5f}, {2, 2.5f, 3.5f});
    // The scaled box moved to the parent's position (1, 2, 3): x from 1 - 1 = 0 to 1 + 7 = 8.
    ExpectBox(parent->AxisAlignedBoundingBoxAbsolute(), {0, 1, 2.5f}, {8, 3, 3.5f});
    // The child's offset and extent are both scaled by its parent: the centre is at 1 + 2 * 3 = 7
    // and the half-width is 0.5 * 2 = 1, hence 6 to 8.
    ExpectBox(child->AxisAlignedBoundingBoxAbsolute(), {6, 1, 2.5f}, {8, 3, 3.5f});
    ExpectBox(parent->AxisAlignedBoundingBoxEx(), {-1, -1, -0.5f}, {7, 1, 0.5f});
    ExpectBox(parent->AxisAlignedBoundingBoxAbsoluteEx(), {0, 1, 2.5f}, {8, 3, 3.5f});
    const THmgBoundingBox corners = parent->BoundingBox(false);
    EXPECT_FLOAT_EQ(BBMaxX(corners), 1);
    EXPECT_FLOAT_EQ(BBMinY(corners), -0.5f);
    EXPECT_FLOAT_EQ(corners[0][3], 1);

    // The radius is the length of the half-extents: scaled they are (1, 0.5, 0.5), whose squares
    // add up to 1.5; unscaled the sum is 0.75.
    EXPECT_NEAR(parent->BoundingSphereRadius(), std::sqrt(1.5f), 1e-6f);
    EXPECT_NEAR(parent->BoundingSphereRadiusUnscaled(), std::sqrt(0.75f), 1e-6f);

    // Inside when each local coordinate, scaled, stays within the scaled half-extents.
    const struct {
        // Given in absolute coordinates. The parent's centre is (1, 2, 3) and its scaled
        // half-extents are (1, 0.5, 0.5), so x = 1.9 is 0.9 from the centre and inside, while 2.1
        // is 1.1 away and outside.
        TVector point;
        bool inside;
    } points[] = {{{1.9f, 2, 3, 1}, true},
                  {{2.1f, 2, 3, 1}, false},
                  {{1, 2.45f, 3, 1}, true},
                  {{1, 2.55f, 3, 1}, false},
                  {{0.1f, 1.6f, 2.6f, 1}, true}};
    for (const auto& p : points)
        EXPECT_EQ(parent->PointInObject(p.point), p.inside) << p.point[0] << " " << p.point[1];
}

TEST(SceneExtents, NullBoxesAndTheStaleChildrenBox)
{
    TGLStage scene(nullptr);
    auto* empty = TGLBaseSceneObject::CreateAsChild<TRecordingNode>(scene.Objects());
    // Zero half-extents stand for an object without a box of its own.
    empty->dimensions = TVector{0, 0, 0, 0};
    auto* emptyChild = TGLBaseSceneObject::CreateAsChild<TRecordingNode>(empty);
    emptyChild->dimensions = TVector{0, 0, 0, 0};
    emptyChild->Position()->SetPoint(4, 0, 0);
    // The child's offset of 4 does not show up in the result: an empty object adds nothing here,
    // not even its position.
    EXPECT_TRUE(BoundingBoxesAreEqual(empty->BoundingBoxIncludingChildrenEx(), cNullHmgBoundingBox));

    // An object without extent takes its children's box alone.
    auto* sized = TGLBaseSceneObject::CreateAsChild<TRecordingNode>(empty);
    sized->Position()->SetPoint(2, 0, 0);
    ExpectBox(empty->AxisAlignedBoundingBoxEx(), {1.5f, -0.5f, -0.5f}, {2.5f, 0.5f, 0.5f});

    // Moving a child leaves the cached box alone until a child is added or deleted.
    sized->Position()->SetPoint(5, 0, 0);
    ExpectBox(empty->AxisAlignedBoundingBoxEx(), {1.5f, -0.5f, -0.5f}, {2.5f, 0.5f, 0.5f});
    // This variant is computed anew, so it follows the child to 4.5..5.5. It also includes the
    // empty object's own origin, which is why x begins at 0 and not at 4.5.
    ExpectBox(empty->AxisAlignedBoundingBox(), {0, -0.5f, -0.5f}, {5.5f, 0.5f, 0.5f});
    // Added beside \"empty\", not below it, so its cached box is not marked and keeps the old
    // values.
    TGLBaseSceneObject::CreateAsChild<TRecordingNode>(scene.Objects());
    ExpectBox(empty->AxisAlignedBoundingBoxEx(), {1.5f, -0.5f, -0.5f}, {2.5f, 0.5f, 0.5f});
    // Added two levels down: the mark travels up through \"sized\" to \"empty\", whose box is then
    // recomputed with the move to x = 5 made earlier.
    auto* added = TGLBaseSceneObject::CreateAsChild<TRecordingNode>(sized);
    ExpectBox(empty->AxisAlignedBoundingBoxEx(), {4.5f, -0.5f, -0.5f}, {5.5f, 0.5f, 0.5f});
    // Reading the cached box brought it up to date and cleared the marks.
    EXPECT_TRUE(empty->BBChanges().Empty());
    // A recompiled list marks the own box stale along the path.
    added->dimensions = TVector{2, 2, 2, 0};
    // Writing the dimensions directly tells nobody; this call sets the marks. The new half-extent
    // of 2 around x = 5 gives 3 to 7.
    added->ClearStructureChanged();
    ExpectBox(empty->AxisAlignedBoundingBoxEx(), {3, -2, -2}, {7, 2, 2});
}

TEST(SceneExtents, DefaultRayCastHitsTheBoundingSphere)
{
    TGLStage scene(nullptr);
    auto* node = TGLBaseSceneObject::CreateAsChild<TRecordingNode>(scene.Objects());
    node->Position()->SetPoint(0, 0, -2);
    const float radius = std::sqrt(0.75f);
    TVector point{};
    TVector normal{};
    // Fatal on a miss, because point and normal mean something only after a hit.
    ASSERT_TRUE(node->RayCastIntersect({0, 0, 10, 1}, {0, 0, -1, 0}, &point, &normal));
    // The ray comes from above, so it meets the top of the sphere: the centre at z = -2 plus the
    // radius of about 0.866.
    EXPECT_NEAR(point[2], radius - 2, 1e-5f);
    EXPECT_NEAR(normal[2], 1, 1e-5f);
    EXPECT_FLOAT_EQ(normal[3], 0);
    // Both results are optional; a caller may ask just whether there is a hit.
    EXPECT_TRUE(node->RayCastIntersect({0, 0, 10, 1}, {0, 0, -1, 0}));
    // The ray passes 2 units from the axis, more than the radius. The last case points away from
    // the sphere, which then lies behind the start.
    EXPECT_FALSE(node->RayCastIntersect({0, 2, 10, 1}, {0, 0, -1, 0}, &point));
    EXPECT_FALSE(node->RayCastIntersect({0, 0, 10, 1}, {0, 0, 1, 0}));
}

TEST(SceneExtents, SilhouetteIsACircleFacingTheViewpoint)
{
    TGLStage scene(nullptr);
    auto* node = TGLBaseSceneObject::CreateAsChild<TRecordingNode>(scene.Objects());
    const float radius = std::sqrt(0.75f);
    const struct {
        TGLSilhouetteStyle style;
        bool capped;
        int vertices;
        int capIndices;
        float circleRadius;
    } cases[] = {
        {ssParallel, false, 21, 0, radius * 0.98f},
        {ssParallel, true, 22, 63, radius * 0.98f},
        {ssOmni, false, 21, 0, SphereVisibleRadius(10, radius) * 0.98f},
        {ssOmni, true, 22, 63, SphereVisibleRadius(10, radius) * 0.98f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.style) << " " << c.capped);
        TGLSilhouetteParameters parameters{};
        parameters.SeenFrom = {0, 0, 10};
        parameters.Style = c.style;
        parameters.CappingRequired = c.capped;
        // The caller owns the returned silhouette and must delete it.
        std::unique_ptr<TGLSilhouette> silhouette(node->GenerateSilhouette(parameters));
        ASSERT_EQ(silhouette->Vertices()->Count(), c.vertices);
        EXPECT_EQ(silhouette->Indices()->Count(), 42);
        EXPECT_EQ(silhouette->CapIndices()->Count(), c.capIndices);
        // The last edge closes the circle; the cap fans from the centre vertex 21.
        EXPECT_EQ(silhouette->Indices()->Items(40), 20);
        EXPECT_EQ(silhouette->Indices()->Items(41), 0);
        if (c.capped) {
            EXPECT_EQ(silhouette->CapIndices()->Items(0), 21);
            EXPECT_EQ(silhouette->Vertices()->Items(21), (TVector{0, 0, 0, 1}));
        }
        for (int i = 0; i < 21; ++i) {
            const TVector v = silhouette->Vertices()->Items(i);
            EXPECT_NEAR(VectorLength(v[0], v[1], v[2]), c.circleRadius, 1e-5f);
            EXPECT_NEAR(v[2], 0, 1e-6f); // facing the viewpoint on the z axis
            EXPECT_FLOAT_EQ(v[3], 1);
        }
    }
    TGLSilhouetteParameters bad{};
    bad.SeenFrom = {0, 0, 10};
    // A style outside the enumeration must raise. The delete in the next line would free the
    // result in case one came back after all.
    bad.Style = static_cast<TGLSilhouetteStyle>(5);
    EXPECT_THROW(delete node->GenerateSilhouette(bad), EAssertionFailed);
}

// ---- Pick lists ----

TEST(PickList, KeepsHitsInItsOwnSortOrder)
{
    TGLStage scene(nullptr);
    TGLBaseSceneObject* objects[3];
    const char* names[] = {"beta", "Alpha", "gamma"};
    for (int i = 0; i < 3; ++i) {
        objects[i] = TGLBaseSceneObject::CreateAsChild<TRecordingNode>(scene.Objects());
        objects[i]->SetName(names[i]);
    }
    // Chosen so that the two depth orders differ: by nearest depth 0.2, 0.5, 0.8 gives objects 1,
    // 0, 2, and by farthest depth 0.6, 0.85, 0.9 gives 0, 2, 1.
    const float zMin[] = {0.5f, 0.2f, 0.8f};
    const float zMax[] = {0.6f, 0.9f, 0.85f};
    const struct {
        TPickSortType sortType;
        std::vector<int> order;
    } cases[] = {{psDefault, {0, 1, 2}}, {psName, {1, 0, 2}}, {psMinDepth, {1, 0, 2}}, {psMaxDepth, {0, 2, 1}}};
    // All lists live together, each created after the previous: every one keeps its own type.
    std::vector<std::unique_ptr<TGLPickList>> lists;
    for (const auto& c : cases)
        lists.push_back(std::make_unique<TGLPickList>(c.sortType));
    // The sub-objects carry the index of their object, so the checks below notice if sorting moved
    // a hit without the data that belongs to it.
    for (auto& list : lists)
        for (int i = 0; i < 3; ++i)
            list->AddHit(objects[i], {i, 10 + i}, zMin[i], zMax[i]);
    for (size_t k = 0; k < lists.size(); ++k) {
        SCOPED_TRACE(int(cases[k].sortType));
        const TGLPickList& list = *lists[k];
        ASSERT_EQ(list.Count(), 3);
        for (int i = 0; i < 3; ++i) {
            const int source = cases[k].order[static_cast<size_t>(i)];
            EXPECT_EQ(list.Hit(i), objects[source]);
            EXPECT_EQ(list.NearDistance(i), zMin[source]);
            EXPECT_EQ(list.FarDistance(i), zMax[source]);
            EXPECT_EQ(list.SubObjects(i), (TPickSubObjects{source, 10 + source}));
            // The result is the position in the sorted list, not the order of adding.
            EXPECT_EQ(list.FindObject(objects[source]), i);
        }
    }
    TGLPickList& list = *lists[2];
    // Null and an object that was not hit both give -1, without an exception, whereas an index
    // past the end raises one.
    EXPECT_EQ(list.FindObject(nullptr), -1);
    EXPECT_EQ(list.FindObject(scene.Objects()), -1);
    EXPECT_THROW(list.Hit(3), Exception);
    // An emptied list can be filled again, and an empty set of sub-objects is accepted.
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    list.AddHit(objects[0], {}, 0.1f, 0.2f);
    EXPECT_EQ(list.Hit(0), objects[0]);
}

// ---- The scene's ray cast ----

TEST(SceneRayCast, NearestObjectWins)
{
    TGLStage scene(nullptr);
    auto* nearer = TGLBaseSceneObject::CreateAsChild<TRecordingNode>(scene.Objects());
    nearer->Position()->SetPoint(0, 0, 0);
    auto* farther = TGLBaseSceneObject::CreateAsChild<TRecordingNode>(scene.Objects());
    farther->Position()->SetPoint(0, 0, -5);
    // Listed first but farther: the order of the children does not decide.
    scene.Objects()->MoveChildFirst(1);
    const TVector start{0, 0, 10, 1};
    const TVector down{0, 0, -1, 0};
    // The cast works without the optional results and gives the same answer as with them.
    EXPECT_EQ(scene.RayCastIntersect(start, down), nearer);
    TVector point{};
    TVector normal{};
    EXPECT_EQ(scene.RayCastIntersect(start, down, &point, &normal), nearer);
    EXPECT_NEAR(point[2], std::sqrt(0.75f), 1e-5f);
    EXPECT_NEAR(normal[2], 1, 1e-5f);
    // Invisible objects are not candidates, so the one behind it is found, its surface at about
    // 0.866 - 5 on the z axis.
    nearer->SetVisible(false);
    EXPECT_EQ(scene.RayCastIntersect(start, down, &point), farther);
    EXPECT_NEAR(point[2], std::sqrt(0.75f) - 5, 1e-5f);
    EXPECT_EQ(scene.RayCastIntersect(start, TVector{0, 0, 1, 0}), nullptr);
    // A scaled-down object's box filter is scaled once: the ray through its box finds it.
    nearer->SetVisible(true);
    nearer->Scale()->SetVector(0.5f, 0.5f, 0.5f);
    // The half-extent of 0.25 around x = 0.2 gives -0.05 to 0.45, which holds the ray at x = 0.
    // With the scale applied twice the box would begin at 0.075 and the ray would miss it.
    nearer->Position()->SetPoint(0.2f, 0, 0);
    ExpectBox(nearer->AxisAlignedBoundingBoxAbsoluteEx(), {-0.05f, -0.25f, -0.25f}, {0.45f, 0.25f, 0.25f});
    EXPECT_EQ(scene.RayCastIntersect(start, down), nearer);
}

TEST(SceneRayCast, ChildrenOfABoxHoldingTheStartAreSearched)
{
    TGLStage scene(nullptr);
    const TVector start{0, 0, 10, 1};
    const TVector down{0, 0, -1, 0};
    auto* first = TGLBaseSceneObject::CreateAsChild<TRecordingNode>(scene.Objects());
    // Its surface is met at z = 5.866, about 4.13 from the start. This is the nearest hit so far
    // when the container is examined.
    first->Position()->SetPoint(0, 0, 5);
    // A container around the start: its own hit (leaving its sphere far below) is farther and ignored, and its
    // box, entered behind the start, would be pruned were the start not inside it.
    auto* container = TGLBaseSceneObject::CreateAsChild<TRecordingNode>(scene.Objects());
    // The box reaches from -20 to 20 and so holds the start at z = 10. Its sphere has a radius of
    // about 34.6, and the ray leaves it some 44.6 units away, farther than the first object.
    container->dimensions = TVector{20, 20, 20, 0};
    auto* inner = TGLBaseSceneObject::CreateAsChild<TRecordingNode>(container);
    // Met at about z = 8.866, only 1.13 from the start, so it has to win over the first object
    // although its parent does not.
    inner->Position()->SetPoint(0, 0, 8);
    TVector point{};
    EXPECT_EQ(scene.RayCastIntersect(start, down, &point), inner);
    EXPECT_NEAR(point[2], 8 + std::sqrt(0.75f), 1e-5f);
    // Without the inner object the container offers nothing nearer, and the earlier hit stands.
    inner->SetVisible(false);
    EXPECT_EQ(scene.RayCastIntersect(start, down, &point), first);
}

} // namespace
} // namespace vx
