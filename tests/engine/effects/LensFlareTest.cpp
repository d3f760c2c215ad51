// The procedural lens flare: its stored form, the fading on a fixed clock, the seeded random parts, what each
// element draws (counted through the GL stub), the rays baked through a render point, and the occlusion tests on
// Mesa by depth read-back and by query.
#include "engine/effects/GLLensFlare.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "rtl/System.h"
#include "support/GLStub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace vx {
namespace {

using test::TGLStub;

// Values equal to their defaults are left out of the stored form, except Seed, which is written
// even at 1465. The second half changes the settings and reads them back through the text.
TEST(LensFlareStream, OnlyChangedValuesAreWrittenButSeedAlwaysIs)
{
    test::TObjectsScene s;
    auto* flare = s.Add<TGLLensFlare>("Flare");
    const std::string text = s.StoredText();
    EXPECT_NE(text.find("Seed = 1465"), std::string::npos) << text;
    for (const char* absent : {"Squeeze", "StreakWidth", "Color =", "Size", "NumStreaks", "NumSecs", "Resolution",
                               "Elements", "Dynamic", "AutoZTest", "PreRenderPoint"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in\n" << text;

    auto* point = s.Add<TGLRenderPoint>("Point");
    flare->RingGradient()->ToColor()->SetColor(0.25f, 0.5f, 0.75f, 1);
    flare->SetSize(80);
    // The values set here differ from the creation values. A property that was not written would
    // come back as its default and fail the comparison below.
    flare->SetSeed(7);
    flare->SetSqueeze(0.5f);
    flare->SetNumStreaks(6);
    flare->SetStreakWidth(3);
    flare->SetStreakAngle(30);
    flare->SetNumSecs(3);
    flare->SetResolution(16);
    flare->SetAutoZTest(false);
    flare->FlareIsNotOccluded = false;
    flare->SetElements({feGlow, feSecondaries});
    flare->Dynamic = false;
    flare->SetPreRenderPoint(point);
    const std::string changed = s.StoredText();
    EXPECT_NE(changed.find("RingGradient.ToColor.Color"), std::string::npos) << changed;
    // Only the ring's outer colour was changed, so FromColor is not written. The copy must get it
    // from its own constructor, which is why the creation colour is expected further down.
    EXPECT_EQ(changed.find("RingGradient.FromColor"), std::string::npos) << changed;
    auto* copy = s.RoundTrip<TGLLensFlare>("Flare");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->RingGradient()->ToColor()->Color(), (TColorVector{0.25f, 0.5f, 0.75f, 1}));
    EXPECT_EQ(copy->RingGradient()->FromColor()->Color(), (TColorVector{0.5f, 0.2f, 0, 0.1f}));
    EXPECT_EQ(copy->Size(), 80);
    EXPECT_EQ(copy->Seed(), 7);
    EXPECT_EQ(copy->Squeeze(), 0.5f);
    EXPECT_EQ(copy->NumStreaks(), 6);
    EXPECT_EQ(copy->StreakWidth(), 3);
    EXPECT_EQ(copy->StreakAngle(), 30);
    EXPECT_EQ(copy->NumSecs(), 3);
    EXPECT_EQ(copy->Resolution(), 16);
    EXPECT_FALSE(copy->AutoZTest());
    EXPECT_FALSE(copy->FlareIsNotOccluded);
    EXPECT_EQ(copy->Elements(), (TFlareElements{feGlow, feSecondaries}));
    EXPECT_FALSE(copy->Dynamic);
    // The link to the render point has to survive as well: the copy must end up with a point named
    // "Point" and not with null.
    ASSERT_NE(copy->PreRenderPoint(), nullptr);
    EXPECT_EQ(copy->PreRenderPoint()->Name(), "Point");
}

TEST(LensFlare, HasItsCreationValues)
{
    TGLLensFlare flare(nullptr);
    EXPECT_TRUE(flare.ObjectStyle().Contains(osDirectDraw));
    EXPECT_TRUE(flare.ObjectStyle().Contains(osNoVisibilityCulling));
    EXPECT_EQ(flare.Size(), 50);
    EXPECT_EQ(flare.Seed(), 1465);
    EXPECT_EQ(flare.Squeeze(), 1);
    EXPECT_EQ(flare.NumStreaks(), 4);
    EXPECT_EQ(flare.StreakWidth(), 2);
    EXPECT_EQ(flare.StreakAngle(), 0);
    EXPECT_EQ(flare.NumSecs(), 8);
    EXPECT_EQ(flare.Resolution(), 64);
    EXPECT_TRUE(flare.AutoZTest() && flare.FlareIsNotOccluded && flare.Dynamic);
    EXPECT_EQ(flare.Elements(), (TFlareElements{feGlow, feRing, feStreaks, feRays, feSecondaries}));
    EXPECT_EQ(flare.FlareInstantaneousSize, 0);
    EXPECT_FALSE(flare.RaysBaked());
    // One row per gradient, in the order of the array below: glow, ring, streaks, rays,
    // secondaries. The first colour of a row is FromColor, the second ToColor.
    const TColorVector expected[5][2] = {{{1, 1, 0.8f, 0.3f}, {1, 0.2f, 0, 0}},
                                         {{0.5f, 0.2f, 0, 0.1f}, {0.5f, 0.4f, 0, 0.1f}},
                                         {{1, 1, 1, 0.2f}, {0.2f, 0, 1, 0}},
                                         {{1, 0.8f, 0.5f, 0.05f}, {0.5f, 0.2f, 0, 0}},
                                         {{0, 0.2f, 1, 0}, {0, 0.8f, 0.2f, 0.15f}}};
    const TGLFlareGradient* gradients[5] = {flare.GlowGradient(), flare.RingGradient(), flare.StreaksGradient(),
                                            flare.RaysGradient(), flare.SecondariesGradient()};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(gradients[i]->FromColor()->Color(), expected[i][0]) << i;
        EXPECT_EQ(gradients[i]->ToColor()->Color(), expected[i][1]) << i;
        // The default must equal the creation colour. If the two differed, an untouched gradient
        // would no longer count as unchanged.
        EXPECT_EQ(gradients[i]->FromColor()->DefaultColor(), expected[i][0]) << i;
    }
    TGLFlareGradient other(nullptr, TColorVector{0.1f, 0.2f, 0.3f, 0.4f}, TColorVector{0.5f, 0.6f, 0.7f, 0.8f});
    flare.SetGlowGradient(&other);
    EXPECT_EQ(flare.GlowGradient()->ToColor()->Color(), (TColorVector{0.5f, 0.6f, 0.7f, 0.8f}));
}

// A flare drawn through the stub without a scene buffer, so that its position is its screen position in a
// 64 × 64 viewport, seen by a camera at z = -10 looking along +z.
class FlareCalls : public testing::Test {
protected:
    FlareCalls()
    {
        // With no scene buffer, x and y are pixels. The viewport's middle is (32, 32), so this
        // flare sits at (8, -12) from it, the offset the drawing tests expect. At z = 0 it lies in
        // front of the camera; at z = -20 it would be behind.
        flare.Position()->SetPoint(40, 20, 0);
        // Off by default here, since the read-back test needs a scene buffer that this fixture
        // lacks. The HP test switches it on again.
        flare.SetAutoZTest(false);
        rci.viewPortSize = {64, 64};
        rci.cameraPosition = TVector{0, 0, -10, 1};
        rci.cameraDirection = TVector{0, 0, 1, 0};
        rci.cameraUp = TVector{0, 1, 0, 0};
    }
    // Time advances first, then the flare is drawn. The log is cleared in between, so the counts
    // cover the drawing of this one frame only.
    void Frame(double dt = 0.05)
    {
        time += dt;
        flare.DoProgress(TProgressTimes{dt, time});
        stub.Clear();
        flare.BuildList(rci);
    }
    int Vertices() const { return stub.Count("glVertex2f"); }
    // The whole call is compared as text, so the expected string must come from TGLStub::Call with
    // arguments of the right type: 8.0f and not 8.
    bool Logged(const std::string& call) const
    {
        return std::find(stub.Calls().begin(), stub.Calls().end(), call) != stub.Calls().end();
    }

    TGLStub stub;
    TGLLensFlare flare{nullptr};
    TRenderContextInfo rci;
    double time = 0;
};

TEST_F(FlareCalls, DynamicFlaresFadeByTenSizesASecond)
{
    // Ten sizes a second at size 50 is 500 units a second, or 25 in a frame of 0.05 s. The flare
    // therefore grows 0, 25, 50 and is then held at its full size.
    const float expected[] = {25, 50, 50};
    for (float size : expected) {
        Frame();
        EXPECT_EQ(flare.FlareInstantaneousSize, size);
    }
    // Behind the camera, then off screen: it shrinks likewise and stays at 0.
    flare.Position()->SetZ(-20);
    Frame();
    EXPECT_EQ(flare.FlareInstantaneousSize, 25);
    flare.Position()->SetPoint(70, 20, 0);
    // An x of 70 lies outside the 64 pixels, so the remaining 25 units go in this frame. The next
    // frame shows that the size does not fall below 0.
    Frame();
    EXPECT_EQ(flare.FlareInstantaneousSize, 0);
    Frame();
    EXPECT_EQ(flare.FlareInstantaneousSize, 0);
    // Occluded (the previous test's answer) counts as hidden.
    flare.Position()->SetPoint(40, 20, 0);
    // The flag is set by hand, and with AutoZTest off no test overwrites it, so the on-screen
    // flare does not start growing again.
    flare.FlareIsNotOccluded = false;
    Frame();
    EXPECT_EQ(flare.FlareInstantaneousSize, 0);

    // Without Dynamic there is no fading: the size jumps to 50 when the flare is visible and to 0
    // when it is not.
    flare.Dynamic = false;
    flare.FlareIsNotOccluded = true;
    Frame();
    EXPECT_EQ(flare.FlareInstantaneousSize, 50);
    // The edge case: 64 is the first row past a viewport of 64, whose pixels run from 0 to 63, so
    // it already counts as off screen.
    flare.Position()->SetPoint(40, 64, 0);
    Frame();
    EXPECT_EQ(flare.FlareInstantaneousSize, 0);
}

TEST_F(FlareCalls, EachElementDrawsItsVerticesTranslatedToTheCentre)
{
    // Full size from the first frame on, so the vertex counts do not depend on fading.
    flare.Dynamic = false;
    Frame();
    // Glow 1 + 64, streaks 2 × 4, rays 2 × 20 × 64, ring 8 × 64, secondaries 8 × (1 + 64).
    EXPECT_EQ(Vertices(), 65 + 8 + 2560 + 512 + 520);
    EXPECT_TRUE(Logged(TGLStub::Call("glTranslatef", 8.0f, -12.0f, 0.0f)));
    EXPECT_TRUE(Logged(TGLStub::Call("glLineWidth", 2.0f))) << "the streaks";
    EXPECT_TRUE(Logged(TGLStub::Call("glBlendFunc", GL_SRC_ALPHA, GL_ONE)));
    // Matrix and attribute pushes must balance, or the flare would leak its state into whatever is
    // drawn next.
    EXPECT_EQ(stub.Count("glPushMatrix"), stub.Count("glPopMatrix"));
    EXPECT_EQ(stub.Count("glPushAttrib"), stub.Count("glPopAttrib"));

    flare.SetResolution(0);
    flare.SetNumStreaks(0);
    Frame();
    // Bare fan centres of the glow and the eight secondaries, nothing else.
    EXPECT_EQ(Vertices(), 1 + 8);
    // A negative resolution has to behave like 0: the loops around the circles do not run, and
    // nothing fails.
    flare.SetResolution(-4);
    Frame();
    EXPECT_EQ(Vertices(), 1 + 8);

    flare.SetResolution(8);
    flare.SetNumStreaks(3);
    flare.SetElements({feStreaks});
    Frame();
    // Three streaks are three lines of two vertices.
    EXPECT_EQ(Vertices(), 6);
    flare.SetElements({feSecondaries});
    flare.SetNumSecs(2);
    Frame();
    // Two secondaries, each a fan of one centre and 8 rim vertices. No glTranslatef appears,
    // because the secondaries are not drawn relative to the flare's centre as the other elements
    // are.
    EXPECT_EQ(Vertices(), 2 * 9);
    EXPECT_EQ(stub.Count("glTranslatef"), 0);
}

TEST_F(FlareCalls, TheSeedMakesEveryFrameAlikeAndTheGeneratorIsLeftAsItWas)
{
    // With Dynamic on, the first frame would be drawn at size 25 and the second at 50, and the
    // logs would differ whatever the seed.
    flare.Dynamic = false;
    RandSeed = 99;
    Frame();
    // Drawing uses the global generator with the flare's own seed and then restores it. Otherwise
    // a visible flare would disturb the random numbers of the rest of the program.
    EXPECT_EQ(RandSeed, 99u);
    const std::vector<std::string> first = stub.Calls();
    RandSeed = 12345;
    Frame();
    EXPECT_EQ(RandSeed, 12345u);
    // The generator was started from two different values, yet the calls are identical, so only
    // the flare's Seed decides the random parts. Changing it by one is enough to change them.
    EXPECT_EQ(stub.Calls(), first);
    flare.SetSeed(1466);
    Frame();
    EXPECT_NE(stub.Calls(), first);
}

TEST_F(FlareCalls, WithOnlyTheHPTestTheDiamondIsDrawnUnderIt)
{
    // The stub reports a driver that offers GL_HP_occlusion_test and none of the query extensions,
    // which steers the flare to this path.
    stub.ReadDriver("1.5", "GL_HP_occlusion_test");
    flare.SetAutoZTest(true);
    Frame();
    EXPECT_TRUE(Logged(TGLStub::Call("glEnable", GL_OCCLUSION_TEST_HP)));
    EXPECT_TRUE(Logged(TGLStub::Call("glDisable", GL_OCCLUSION_TEST_HP)));
    EXPECT_TRUE(Logged(TGLStub::Call("glDepthFunc", GL_LEQUAL)));
    // Colour writes are masked, so the diamond takes part in the depth test without showing on
    // screen.
    EXPECT_TRUE(Logged(TGLStub::Call("glColorMask", 0, 0, 0, 0)));
    // The diamond around the centre (8, -12) at depth 1.
    ASSERT_EQ(stub.Count("glVertex3f"), 4);
    // The corners lie 2 pixels from the centre: 8 + 2 = 10 on x and -12 - 2 = -14 on y.
    EXPECT_TRUE(Logged(TGLStub::Call("glVertex3f", 10.0f, -12.0f, 1.0f)));
    EXPECT_TRUE(Logged(TGLStub::Call("glVertex3f", 8.0f, -14.0f, 1.0f)));
    // The HP extension has no query objects. Its answer is a single boolean state, fetched with
    // this one call.
    EXPECT_EQ(stub.Count("glGetBooleanv"), 1);
    EXPECT_EQ(stub.Count("glGenQueries") + stub.Count("glGenOcclusionQueriesNV"), 0);
    // Not animated: the read-back path instead, which needs the scene's buffer.
    flare.Dynamic = false;
    Frame();
    EXPECT_EQ(stub.Count("glVertex3f"), 0);
}

TEST_F(FlareCalls, PickingDrawsOnlyTheChildren)
{
    rci.drawState = dsPicking;
    Frame();
    // The flare has no children, so a picking pass must leave the log completely empty.
    EXPECT_TRUE(stub.Calls().empty());
}

// The scene of the occlusion and baking tests: a flare 15 units in front of the camera, behind a plane at z = 0
// when covered.
class FlareFrame : public testing::Test {
protected:
    FlareFrame()
    {
        // The cover is created before the flare, and without sorting the objects are drawn in that
        // order. Its depth is then in the buffer when the flare tests against it.
        cover = s.Add<TGLPlane>("Cover");
        cover->SetWidth(4);
        cover->SetHeight(4);
        cover->SetVisible(false);
        flare = s.Add<TGLLensFlare>("Flare");
        flare->Position()->SetPoint(0, 0, -5);
        // The cover is drawn first although it is nearer.
        s.scene->Objects()->SetObjectsSorting(osNone);
    }
    test::TObjectsScene s;
    TGLPlane* cover = nullptr;
    TGLLensFlare* flare = nullptr;
};

TEST_F(FlareFrame, ReadBackFindsTheCoverAfterOneFrame)
{
    // Dynamic off selects the read-back. It looks at the depth buffer of the frame being drawn, so
    // the answer changes in the same frame as the cover, in both directions.
    flare->Dynamic = false;
    s.Frame();
    EXPECT_TRUE(flare->FlareIsNotOccluded);
    s.Frame();
    EXPECT_TRUE(flare->FlareIsNotOccluded) << "uncovered";
    cover->SetVisible(true);
    s.Frame();
    EXPECT_FALSE(flare->FlareIsNotOccluded);
    cover->SetVisible(false);
    s.Frame();
    EXPECT_TRUE(flare->FlareIsNotOccluded);
}

TEST_F(FlareFrame, TheQueryFindsTheCoverOneFrameLate)
{
    // Dynamic stays on here, which selects the query. A frame reads the count of the query issued
    // in the frame before, so a change of the cover shows only in the second frame after it. The
    // same two frames are needed on the way back.
    s.Frame();
    s.Frame();
    EXPECT_TRUE(flare->FlareIsNotOccluded) << "uncovered";
    cover->SetVisible(true);
    s.Frame();
    EXPECT_TRUE(flare->FlareIsNotOccluded) << "the previous frame's count";
    s.Frame();
    EXPECT_FALSE(flare->FlareIsNotOccluded);
    cover->SetVisible(false);
    s.Frame();
    s.Frame();
    EXPECT_TRUE(flare->FlareIsNotOccluded);
}

TEST_F(FlareFrame, RaysAreBakedOnceThroughTheRenderPoint)
{
    flare->Dynamic = false;
    // No occlusion test, so nothing but the baking decides what is drawn.
    flare->SetAutoZTest(false);
    auto* point = new TGLRenderPoint(s.owner.get());
    // At index 0 the point is rendered ahead of the flare, so the rays are baked before the flare
    // needs them.
    s.scene->Objects()->Insert(0, point);
    flare->SetPreRenderPoint(point);
    // Setting the point registers the flare's callback with it, exactly once.
    EXPECT_EQ(point->CallBackCount(), 1);
    s.Frame();
    ASSERT_TRUE(flare->RaysBaked());
    const GLuint handle = flare->RaysTextureHandle();
    test::TRGBAImage baked = s.Frame();
    EXPECT_EQ(flare->RaysTextureHandle(), handle);
    TGLContext* context = s.viewer->Buffer()->RenderingContext();
    context->Activate();
    // PreRender is called directly here and issues GL calls, so the context has to be active
    // around it. With the rays already baked it must keep the existing texture.
    flare->PreRender(s.viewer->Buffer());
    context->Deactivate();
    EXPECT_EQ(flare->RaysTextureHandle(), handle) << "never rebuilt";
    // The flare still shows at the centre of the view.
    EXPECT_GT(test::TObjectsScene::At(baked, 32, 32)[0], 100);

    // The point goes while the flare still refers to it. The flare must drop its reference, or it
    // would be left with a dangling pointer.
    delete point;
    EXPECT_EQ(flare->PreRenderPoint(), nullptr);
}

} // namespace
} // namespace vx
