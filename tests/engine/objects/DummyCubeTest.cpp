// The dummy cube: its settings and what it stores, its extent and barycentre, when it shows its wire cube, the
// visibility event, and the amalgamated display list of its subtree.
#include "engine/base/OpenGL1x.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "support/ErrorText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <stdexcept>
#include <string>

namespace vx {
namespace {

using test::TObjectsScene;
using test::TRGB;

// A square of half size 1 in its own z = 0 plane, drawn directly; counts its drawings and can be told to fail.
class TCountingSquare : public TGLImmaterialSceneObject {
    VX_CLASS(TCountingSquare, TGLImmaterialSceneObject)
public:
    explicit TCountingSquare(TComponent* AOwner) : TGLImmaterialSceneObject(AOwner)
    {
        // With this style the square is drawn anew for each frame unless a parent replays a
        // compiled list, which is what makes the build count meaningful.
        SetObjectStyle(TGLObjectStyles{osDirectDraw});
    }
    void BuildList(TRenderContextInfo& rci) override
    {
        // Counted before the failure below, so an attempt that throws is included in the total.
        ++builds;
        amalgamatingSeen = rci.amalgamating;
        // Throws before glBegin, so that the failure leaves no primitive open and the list is the
        // one thing the cube has to close.
        if (fail)
            throw std::runtime_error("square failed");
        glColor3f(0, 1, 0);
        glBegin(GL_QUADS);
        glVertex2f(-1, -1);
        glVertex2f(1, -1);
        glVertex2f(1, 1);
        glVertex2f(-1, 1);
        glEnd();
    }
    int builds = 0;
    bool amalgamatingSeen = false;
    bool fail = false;
};

TEST(DummyCube, ConstructionSettersAndAssign)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* cube = new TGLDummyCube(owner.get());
    EXPECT_EQ(cube->CubeSize(), 1.0f);
    EXPECT_EQ(cube->EdgeColor()->Color(), (TColorVector{1, 1, 1, 1}));
    EXPECT_FALSE(cube->VisibleAtRunTime());
    EXPECT_FALSE(cube->Amalgamate());
    EXPECT_EQ(cube->CamInvarianceMode(), cimNone);
    EXPECT_EQ(cube->ObjectStyle(), TGLObjectStyles{osDirectDraw});
    EXPECT_EQ(cube->GroupList()->Handle(), 0u);

    cube->SetAmalgamate(true);
    EXPECT_TRUE(cube->ObjectStyle().Contains(osDoesTemperWithColorsOrFaceWinding));
    cube->SetAmalgamate(false);
    EXPECT_EQ(cube->ObjectStyle(), TGLObjectStyles{osDirectDraw});

    // The sign is kept in the property but not in the extent: -3 gives half sizes of 1.5.
    cube->SetCubeSize(-3);
    EXPECT_EQ(cube->AxisAlignedDimensionsUnscaled(), (TVector{1.5f, 1.5f, 1.5f, 0}));
    TVector hit{9, 9, 9, 9};
    // The ray runs from z = 5 straight through the middle of the cube and still reports no hit.
    // The odd starting value of the vector shows that a miss leaves the output alone.
    EXPECT_FALSE(cube->RayCastIntersect({0, 0, 5, 1}, {0, 0, -1, 0}, &hit));
    EXPECT_EQ(hit, (TVector{9, 9, 9, 9}));

    // Assign takes size, colour and run-time visibility but never Amalgamate.
    cube->EdgeColor()->SetColor(TColorVector{1, 0, 0, 0.5f});
    cube->SetVisibleAtRunTime(true);
    cube->SetAmalgamate(true);
    auto* other = new TGLDummyCube(owner.get());
    other->Assign(cube);
    EXPECT_EQ(other->CubeSize(), -3.0f);
    EXPECT_EQ(other->EdgeColor()->Color(), (TColorVector{1, 0, 0, 0.5f}));
    EXPECT_TRUE(other->VisibleAtRunTime());
    EXPECT_FALSE(other->Amalgamate());
}

TEST(DummyCube, BarycentreIsTheMeanOfTheChildrensOrItsOwnPosition)
{
    TObjectsScene s;
    auto* cube = s.Add<TGLDummyCube>("Cube");
    cube->Position()->SetPoint(1, 2, 3);
    EXPECT_EQ(cube->BarycenterAbsolutePosition(), (TVector{1, 2, 3, 1}));
    // Once there are children, the cube's own position no longer enters the mean directly, only
    // through their absolute positions: (3 + 1) / 2 = 2 and (2 + 6) / 2 = 4, with z at 3 for both.
    auto* a = s.Add<TGLDummyCube>("A", cube);
    auto* b = s.Add<TGLDummyCube>("B", cube);
    a->Position()->SetPoint(2, 0, 0);
    b->Position()->SetPoint(0, 4, 0);
    // Children at (3, 2, 3) and (1, 6, 3).
    EXPECT_EQ(cube->BarycenterAbsolutePosition(), (TVector{2, 4, 3, 1}));
}

TEST(DummyCube, StoredFormAtDefaultsAndChangedRoundTrips)
{
    TObjectsScene s;
    auto* cube = s.Add<TGLDummyCube>("Cube");
    std::string text = s.StoredText();
    // Size and edge colour are written even at their initial values, while the three properties in
    // the loop are left out until they change.
    EXPECT_NE(text.find("CubeSize = "), std::string::npos) << text;
    EXPECT_NE(text.find("EdgeColor."), std::string::npos) << text;
    for (const char* absent : {"VisibleAtRunTime", "Amalgamate", "CamInvarianceMode"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in\n" << text;

    // The size and colour values are sums of powers of two, so they are exact as floats and can be
    // compared for equality after reading.
    cube->SetCubeSize(2.5f);
    cube->EdgeColor()->SetColor(TColorVector{0.25f, 0.5f, 0.75f, 1});
    cube->SetVisibleAtRunTime(true);
    cube->SetAmalgamate(true);
    cube->SetCamInvarianceMode(cimOrientation);
    auto* read = s.RoundTrip<TGLDummyCube>("Cube");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->CubeSize(), 2.5f);
    EXPECT_EQ(read->EdgeColor()->Color(), (TColorVector{0.25f, 0.5f, 0.75f, 1}));
    EXPECT_TRUE(read->VisibleAtRunTime());
    EXPECT_TRUE(read->Amalgamate());
    EXPECT_EQ(read->CamInvarianceMode(), cimOrientation);
}

// A cube of side 4 around a child square of half size 1: the square covers the centre, the cube's front edge at
// x = 2 (nearer, at z = 2) lies in column Column(2, 8).
class DummyCubeRendering : public ::testing::Test {
protected:
    // Runs for each test with a new fixture, so the square's build count starts at 0 every time.
    void SetUp() override
    {
        cube = s.Add<TGLDummyCube>("Cube");
        cube->SetCubeSize(4);
        square = s.Add<TCountingSquare>("Square", cube);
    }
    TObjectsScene s;
    TGLDummyCube* cube = nullptr;
    TCountingSquare* square = nullptr;
};

TEST_F(DummyCubeRendering, AtRunTimeOnlyTheChildrenShow)
{
    test::TRGBAImage image = s.Frame();
    EXPECT_EQ(TObjectsScene::At(image, 32, 32), (TRGB{0, 255, 0}));
    // No edge anywhere: every pixel outside the square is black.
    const int edge = TObjectsScene::Column(2, 8);
    for (int y = 0; y < 64; ++y)
        EXPECT_EQ(TObjectsScene::At(image, edge, y), (TRGB{0, 0, 0})) << y;
    // One frame means one drawing as long as nothing is amalgamated.
    EXPECT_EQ(square->builds, 1);
}

TEST_F(DummyCubeRendering, WhileDesigningOrAskedToTheDottedWireCubeShows)
{
    cube->SetDesigning(true, false);
    test::TRGBAImage image = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden("dummycube_designing")));
    EXPECT_EQ(TObjectsScene::At(image, 32, 32), (TRGB{0, 255, 0}));
    // The front right edge runs from row Row(2, 8) to Row(-2, 8) in column Column(2, 8), dotted: lit and unlit
    // pixels alternate along it.
    const int x = TObjectsScene::Column(2, 8);
    int lit = 0;
    int dark = 0;
    // Starts one row inside the upper corner and stops before the lower one, since the horizontal
    // edges meet there and would add lit pixels.
    for (int y = TObjectsScene::Row(2, 8) + 1; y < TObjectsScene::Row(-2, 8); ++y) {
        // The line may fall on either of two neighbouring columns, so the brighter one counts. Red
        // tells the white edge from the green square, which has none.
        const int red = std::max(TObjectsScene::At(image, x, y)[0], TObjectsScene::At(image, x + 1, y)[0]);
        (red > 100 ? lit : dark)++;
    }
    EXPECT_GT(lit, 4);
    EXPECT_GT(dark, 4);

    // With designing off again, VisibleAtRunTime alone has to bring back the same picture.
    cube->SetDesigning(false, false);
    cube->SetVisibleAtRunTime(true);
    test::TRGBAImage again = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(again, TObjectsScene::Golden("dummycube_designing"), 2, false));
}

TEST_F(DummyCubeRendering, AFalseVisibilityAnswerHidesTheCubeAndItsChildren)
{
    struct TAnswer : TObject {
        bool answer = false;
        TRenderContextInfo* seen = nullptr;
        bool Ask(TObject*, TRenderContextInfo& rci)
        {
            // Remembering the address shows that the handler was really called, so the black
            // picture cannot come from a handler that was never reached.
            seen = &rci;
            return answer;
        }
    } answer;
    cube->OnVisibilityDetermination = MakeMethod<&TAnswer::Ask>(&answer);
    cube->SetVisibleAtRunTime(true);
    test::TRGBAImage image = s.Frame();
    EXPECT_NE(answer.seen, nullptr);
    // The answer is asked for before the children are drawn: a false one skips the whole subtree,
    // not just the wire cube.
    EXPECT_EQ(square->builds, 0);
    EXPECT_EQ(TObjectsScene::At(image, 32, 32), (TRGB{0, 0, 0}));
    answer.answer = true;
    image = s.Frame();
    EXPECT_EQ(square->builds, 1);
    EXPECT_EQ(TObjectsScene::At(image, 32, 32), (TRGB{0, 255, 0}));
}

TEST_F(DummyCubeRendering, TheAmalgamatedListIsCompiledOnceAndReplayedUntilTheStructureChanges)
{
    cube->SetAmalgamate(true);
    test::TRGBAImage image = s.Frame();
    // The square is drawn once, while the list is being compiled, and can see that through the
    // amalgamating flag.
    EXPECT_EQ(square->builds, 1);
    EXPECT_TRUE(square->amalgamatingSeen);
    EXPECT_NE(cube->GroupList()->Handle(), 0u);
    // The square stays green while its build count stays at 1, so these pictures come from the
    // stored list.
    for (int i = 0; i < 3; ++i) {
        image = s.Frame();
        EXPECT_EQ(TObjectsScene::At(image, 32, 32), (TRGB{0, 255, 0})) << "replayed frame " << i;
    }
    EXPECT_EQ(square->builds, 1);
    // Drops the list at once, and the next frame compiles a new one, which brings the count to 2.
    cube->StructureChanged();
    EXPECT_EQ(cube->GroupList()->Handle(), 0u);
    s.Frame();
    EXPECT_EQ(square->builds, 2);
    // Turning amalgamation off drops the list; the child is drawn every frame again.
    cube->SetAmalgamate(false);
    EXPECT_EQ(cube->GroupList()->Handle(), 0u);
    s.Frame();
    s.Frame();
    // Two from the compilations and one for each of the two frames drawn without a list.
    EXPECT_EQ(square->builds, 4);
    EXPECT_FALSE(square->amalgamatingSeen);
}

TEST_F(DummyCubeRendering, AFailingChildStillClosesTheListAndTheNextFrameCompilesAgain)
{
    cube->SetAmalgamate(true);
    square->fail = true;
    // DoRender is called directly here, not through a frame of the viewer, so the context has to
    // be created and made current by hand.
    s.viewer->Buffer()->CreateRC(0, true);
    TGLContext* context = s.viewer->Buffer()->RenderingContext();
    context->Activate();
    TRenderContextInfo rci;
    EXPECT_THROW(cube->DoRender(rci, true, true), std::runtime_error);
    // The flag must be reset on the way out of the exception, since the same rci is used again for
    // the second attempt.
    EXPECT_FALSE(rci.amalgamating);
    // GL_LIST_INDEX gives the name of the list being compiled, or 0 if there is none. Starting at
    // -1 keeps a query that writes nothing from passing as 0.
    GLint listIndex = -1;
    glGetIntegerv(GL_LIST_INDEX, &listIndex);
    EXPECT_EQ(listIndex, 0) << "the list was left open";
    // The handle is released as well, so the half finished list cannot be replayed and the next
    // call compiles from the start.
    EXPECT_EQ(cube->GroupList()->Handle(), 0u);
    square->fail = false;
    cube->DoRender(rci, true, true);
    // The failed attempt and the repeated one.
    EXPECT_EQ(square->builds, 2);
    EXPECT_NE(cube->GroupList()->Handle(), 0u);
    context->Deactivate();
}

// No context is current, so no list handle can be allocated. The error has to name the class, and
// the amalgamating flag must not stay set after it.
TEST(DummyCube, AmalgamatingWithoutAContextRaisesTheHandleAssertion)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* cube = new TGLDummyCube(owner.get());
    cube->SetAmalgamate(true);
    TRenderContextInfo rci;
    EXPECT_THAT(ErrorOf([&] { cube->DoRender(rci, true, true); }), testing::StartsWith("Handle=0 for TGLDummyCube"));
    EXPECT_FALSE(rci.amalgamating);
}

} // namespace
} // namespace vx
