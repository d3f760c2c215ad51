// The renderer's frame pass on an off-screen context: distance regions, sorting by accuracy and blending, the
// drawing order and manager switches, the OpenGL state it leaves, and failures inside a manager. Also the corners
// of polygon particles and a line particle at rest.
#include "engine/base/OpenGL1x.h"
#include "engine/effects/GLLinePFX.h"
#include "engine/effects/GLParticleFX.h"
#include "engine/effects/RecordingManager.h"
#include "support/GLFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::TRecordingManager;
using Log = std::vector<std::string>;

// Camera at the origin looking down -z, near 1 and far 101: a particle at (0, 0, -z) lies at distance z + 1, the
// window is [2, 102] and a region 100 / 126 deep.
class ParticleRenderer : public test::TGLFixture {
protected:
    // The base fixture goes first, as the tests need its context. The render context keeps a
    // pointer to the identity member, which lives as long as the fixture does.
    void SetUp() override
    {
        test::TGLFixture::SetUp();
        rci.cameraPosition = {0, 0, 0, 1};
        rci.cameraDirection = {0, 0, -1, 0};
        rci.rcci.nearClippingDistance = 1;
        rci.rcci.farClippingDistance = 101;
        rci.modelViewMatrix = &identity;
        renderer = new TGLParticleFXRenderer(nullptr);
    }
    // The managers are locals of the test bodies, so they are already destroyed when the renderer
    // is deleted here. The renderer in turn goes before the base fixture takes its context down.
    void TearDown() override
    {
        delete renderer;
        test::TGLFixture::TearDown();
    }
    // The region holding each particle ID of the last collection, -1 for a particle not collected.
    std::vector<int> Regions(int particles)
    {
        // IDs serve as indices, so the caller must pass a number above the highest ID collected
        // and use a single manager, since two managers would both start at ID 0. Call it between
        // CollectAndSort and ResetRegions, because a reset empties the regions.
        std::vector<int> where(static_cast<size_t>(particles), -1);
        for (int r = 0; r < cPFXNbRegions; ++r)
            for (int i = 0; i < renderer->Region(r).count; ++i)
                where[static_cast<size_t>(renderer->Region(r).particleRef[static_cast<size_t>(i)].particle->ID())] = r;
        return where;
    }

    TMatrix identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    TRenderContextInfo rci;
    TGLParticleFXRenderer* renderer = nullptr;
};

TEST_F(ParticleRenderer, PutsTheWindowsEndsInTheFirstAndLastRegionsAndDropsWhatLiesOutside)
{
    TRecordingManager manager(nullptr);
    manager.SetRenderer(renderer);
    // A region index is the distance less the window's start and half a region, divided by the
    // region depth and rounded. The half region is 100 / 252 = 0.39683, which gives the 2.39683
    // below. The window's ends come out at -0.5 and 125.5 and must land in regions 0 and 126.
    manager.Add(0, 0, -1);    // minDist
    manager.Add(0, 0, -101);  // maxDist
    manager.Add(0, 0, -0.5f); // in front of the window
    manager.Add(0, 0, -102);  // beyond it
    manager.Add(0, 0, -50);   // (51 - 2.39683) × 1.26 = 61.24
    manager.Add(0, 0, -6);    // (7 - 2.39683) × 1.26 = 5.80
    renderer->CollectAndSort(rci);
    EXPECT_EQ(Regions(6), (std::vector<int>{0, 126, -1, -1, 61, 6}));
    EXPECT_EQ(renderer->Region(127).count, 0);
    renderer->ResetRegions();

    // Only the near side is opened by switching culling off: the particle at distance 1.5 moves
    // into region 0, while the one at distance 103 lies beyond the window and stays out.
    renderer->SetZCull(false);
    renderer->CollectAndSort(rci);
    EXPECT_EQ(Regions(6), (std::vector<int>{0, 126, 0, -1, 61, 6})) << "a near particle is drawn in region 0";
    renderer->ResetRegions();

    // Five units deep: the window is [2, 7] and a region 5 / 126 deep.
    renderer->SetZCull(true);
    // The particle at z = -6 has distance 7, now exactly the window's far end, so it moves from
    // region 6 to 126. The one at distance 51 drops out.
    renderer->SetZMaxDistance(5);
    renderer->CollectAndSort(rci);
    EXPECT_EQ(Regions(6), (std::vector<int>{0, -1, -1, -1, -1, 126}));
    renderer->ResetRegions();
}

TEST_F(ParticleRenderer, RegionsGrowInBlocksAndKeepTheirCapacity)
{
    TRecordingManager manager(nullptr);
    manager.SetRenderer(renderer);
    // Equal positions send all 130 particles into region 61. The capacity of 256 is more than they
    // need, and a reset clears the count but not the capacity, so later frames can reuse the
    // storage.
    for (int i = 0; i < 130; ++i)
        manager.Add(0, 0, -50);
    renderer->CollectAndSort(rci);
    EXPECT_EQ(renderer->Region(61).count, 130);
    EXPECT_EQ(renderer->Region(61).capacity, 256);
    renderer->ResetRegions();
    EXPECT_EQ(renderer->Region(61).count, 0);
    EXPECT_EQ(renderer->Region(61).capacity, 256);
}

TEST_F(ParticleRenderer, DrawsFarthestFirstSortingOnlyWhatTheAccuracyAndBlendingAllow)
{
    Log log;
    TRecordingManager manager(nullptr, &log);
    manager.SetRenderer(renderer);
    // One region, collected in the order 51, 51.2, 51.1.
    manager.Add(0, 0, -50);
    // The distances stay within one region: 51.2 gives (51.2 - 2.39683) × 1.26 = 61.49, just short
    // of the 61.5 where region 62 would start. Were they split, the order of the regions would
    // hide whether a sort took place.
    manager.Add(0, 0, -50.2f);
    manager.Add(0, 0, -50.1f);
    struct TCase {
        TBlendingMode Blending;
        TPFXSortAccuracy Accuracy;
        Log Drawn;
    };
    // Farthest first is 1, 2, 0, and an unsorted region is walked backwards as 2, 1, 0, so the two
    // outcomes can be told apart. The limits 64 and 42 are a half and a third of the 128 regions:
    // the partial accuracies sort only the regions nearer than that.
    const TCase cases[] = {
        {bmTransparency, saHigh, {"Render 1", "Render 2", "Render 0"}},
        {bmTransparency, saLow, {"Render 2", "Render 1", "Render 0"}},      // reverse of collection
        {bmTransparency, saOneHalf, {"Render 1", "Render 2", "Render 0"}},  // region 61 < 64
        {bmTransparency, saOneThird, {"Render 2", "Render 1", "Render 0"}}, // region 61 >= 42
        {bmAdditive, saHigh, {"Render 2", "Render 1", "Render 0"}},         // order does not matter
    };
    for (const TCase& c : cases) {
        renderer->SetBlendingMode(c.Blending);
        renderer->SetZSortAccuracy(c.Accuracy);
        // The manager appends to the log on every frame, so without clearing it each case would
        // also see the calls of the cases before.
        log.clear();
        renderer->BuildList(rci);
        Log expected{"Initialize", "Begin"};
        expected.insert(expected.end(), c.Drawn.begin(), c.Drawn.end());
        expected.insert(expected.end(), {"End", "Finalize"});
        EXPECT_EQ(log, expected) << "blending " << c.Blending << ", accuracy " << c.Accuracy;
    }
    // Five frames have been built by now. The count is still 3 because it belongs to the last
    // frame and does not add up.
    EXPECT_EQ(renderer->LastParticleCount(), 3);
    EXPECT_GE(renderer->LastSortTime(), 0);
}

TEST_F(ParticleRenderer, InterleavedManagersAlternateEndAndBegin)
{
    Log log;
    TRecordingManager a(nullptr, &log);
    TRecordingManager b(nullptr, &log);
    a.Prefix = "A ";
    b.Prefix = "B ";
    a.SetRenderer(renderer);
    b.SetRenderer(renderer);
    // The distances are 11 and 31 for A, 21 and 41 for B, so drawing from the back gives B 1, A 1,
    // B 0, A 0. The manager changes at every particle, and each change must close the old manager
    // with End before the next one gets Begin.
    a.Add(0, 0, -10);
    a.Add(0, 0, -30);
    b.Add(0, 0, -20);
    b.Add(0, 0, -40);
    // A nil slot left by a removal is skipped.
    b.Particles()->RemoveAndFreeItem(b.CreateParticle());
    renderer->BuildList(rci);
    EXPECT_EQ(log,
              (Log{"A Initialize", "B Initialize", "B Begin", "B Render 1", "B End", "A Begin", "A Render 1", "A End",
                   "B Begin", "B Render 0", "B End", "A Begin", "A Render 0", "A End", "A Finalize", "B Finalize"}));
    EXPECT_EQ(renderer->LastParticleCount(), 5) << "the managers' counts, nil slots included";
}

// The OpenGL state that a frame may touch, read back from the current context. Take one snapshot
// before BuildList and compare it with a second one taken afterwards.
struct TGLStateSnapshot {
    GLboolean Blend, DepthMask, CullFace, DepthTest, Lighting;
    GLint BlendDst, DepthFunc;
    float ModelView[16];
    float Projection[16];

    static TGLStateSnapshot Read()
    {
        TGLStateSnapshot s{};
        s.Blend = glIsEnabled(GL_BLEND);
        s.CullFace = glIsEnabled(GL_CULL_FACE);
        s.DepthTest = glIsEnabled(GL_DEPTH_TEST);
        s.Lighting = glIsEnabled(GL_LIGHTING);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &s.DepthMask);
        glGetIntegerv(GL_BLEND_DST, &s.BlendDst);
        glGetIntegerv(GL_DEPTH_FUNC, &s.DepthFunc);
        glGetFloatv(GL_MODELVIEW_MATRIX, s.ModelView);
        glGetFloatv(GL_PROJECTION_MATRIX, s.Projection);
        return s;
    }
    void ExpectEqual(const TGLStateSnapshot& o) const
    {
        EXPECT_EQ(Blend, o.Blend);
        EXPECT_EQ(DepthMask, o.DepthMask);
        EXPECT_EQ(CullFace, o.CullFace);
        EXPECT_EQ(DepthTest, o.DepthTest);
        EXPECT_EQ(Lighting, o.Lighting);
        EXPECT_EQ(BlendDst, o.BlendDst);
        EXPECT_EQ(DepthFunc, o.DepthFunc);
        // The matrices are compared element by element without a tolerance. That suits a saved and
        // restored matrix, but not one undone by multiplying with an inverse.
        EXPECT_THAT(ModelView, testing::ElementsAreArray(o.ModelView));
        EXPECT_THAT(Projection, testing::ElementsAreArray(o.Projection));
    }
};

// Culling and lighting are off by default in OpenGL and the translation makes the modelview matrix
// differ from the identity, so a pass that reset these to defaults instead of restoring them would
// be noticed. The modelview matrix is left as the current one.
void SetDistinctState()
{
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(1, 2, 3);
}

TEST_F(ParticleRenderer, WithoutManagersTheStateComesBackUnchanged)
{
    SetDistinctState();
    const TGLStateSnapshot before = TGLStateSnapshot::Read();
    renderer->BuildList(rci);
    EXPECT_EQ(renderer->LastParticleCount(), 0);
    TGLStateSnapshot::Read().ExpectEqual(before);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ParticleRenderer, AManagerRaisingWhileDrawingStillLetsEveryManagerFinalise)
{
    Log log;
    TRecordingManager a(nullptr, &log);
    TRecordingManager b(nullptr, &log);
    a.Prefix = "A ";
    b.Prefix = "B ";
    a.SetRenderer(renderer);
    b.SetRenderer(renderer);
    a.Add(0, 0, -10);
    b.Add(0, 0, -20);
    // B's particle is the farther one, 21 against 11, so B draws first and raises before A gets
    // its Begin. The log therefore has no End at all and nothing rendered for A, yet both managers
    // are finalised.
    b.RaiseInRender = true;
    SetDistinctState();
    const TGLStateSnapshot before = TGLStateSnapshot::Read();
    EXPECT_ANY_THROW(renderer->BuildList(rci));
    EXPECT_EQ(log, (Log{"A Initialize", "B Initialize", "B Begin", "B Render 0", "A Finalize", "B Finalize"}));
    TGLStateSnapshot::Read().ExpectEqual(before);
    // The regions must be empty after a failure too. References left in them would be drawn again
    // by the next frame, perhaps after their particles are gone.
    for (int r = 0; r < cPFXNbRegions; ++r)
        ASSERT_EQ(renderer->Region(r).count, 0) << "region " << r;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ParticleRenderer, ALifeColouredManagerDrawsNothingAndSwitchesBlendingBack)
{
    TGLLifeColoredPFXManager manager(nullptr);
    manager.SetRenderer(renderer);
    manager.SetBlendingMode(bmTransparency);
    manager.CreateParticle()->Position = {0, 0, -10};
    // The renderer and the manager have different modes on purpose, so the manager has to switch
    // blending and switch it back. The GL_ONE, GL_ZERO pair set next belongs to neither mode,
    // which shows that the caller's own function returns after the frame.
    renderer->SetBlendingMode(bmAdditive);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    renderer->BuildList(rci);
    EXPECT_EQ(renderer->LastParticleCount(), 1);
    GLint dst = 0;
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(dst, GL_ZERO);
    // The particle lies on the view axis, so anything drawn for it would cover the centre pixel.
    EXPECT_EQ(ReadPixels().Pixel(Width / 2, Height / 2)[0], 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ParticleRenderer, TheBlendingSwitchFollowsTheManagersMode)
{
    TRecordingManager manager(nullptr);
    manager.SetRenderer(renderer);
    struct TCase {
        TBlendingMode Renderer, Manager;
        GLboolean BlendAfterSwitch;
        GLint DstAfterSwitch; // -1: not looked at
    };
    // Only transparency and additive blending turn GL_BLEND on here; opaque and modulate leave it
    // off. The blend function has no effect while blending is off, hence the -1 in those rows.
    const TCase cases[] = {
        {bmAdditive, bmTransparency, GL_TRUE, GL_ONE_MINUS_SRC_ALPHA},
        {bmTransparency, bmAdditive, GL_TRUE, GL_ONE},
        {bmAdditive, bmOpaque, GL_FALSE, -1},
        {bmOpaque, bmAdditive, GL_TRUE, GL_ONE},
        {bmOpaque, bmModulate, GL_FALSE, -1},
    };
    for (const TCase& c : cases) {
        renderer->SetBlendingMode(c.Renderer);
        manager.SetBlendingMode(c.Manager);
        // BuildList is not called, so the test sets up the blending that the renderer's mode
        // stands for. Starting from disabled keeps the previous case from leaking into an opaque
        // one.
        glDisable(GL_BLEND);
        if (c.Renderer == bmTransparency || c.Renderer == bmAdditive) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, c.Renderer == bmAdditive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
        }
        manager.SwitchToOwnBlending();
        EXPECT_EQ(glIsEnabled(GL_BLEND), c.BlendAfterSwitch) << c.Renderer << " to " << c.Manager;
        GLint dst = 0;
        glGetIntegerv(GL_BLEND_DST, &dst);
        if (c.DstAfterSwitch >= 0) {
            EXPECT_EQ(dst, c.DstAfterSwitch);
        }
        // This must lead back to the renderer's mode, not the manager's. For a renderer that does
        // not blend, only the switched-off GL_BLEND is checked.
        manager.RestoreRendererBlending();
        const bool rendererBlends = c.Renderer == bmTransparency || c.Renderer == bmAdditive;
        EXPECT_EQ(glIsEnabled(GL_BLEND), rendererBlends ? GL_TRUE : GL_FALSE) << c.Renderer << " back";
        if (rendererBlends) {
            glGetIntegerv(GL_BLEND_DST, &dst);
            EXPECT_EQ(dst, c.Renderer == bmAdditive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
        }
    }
}

TEST_F(ParticleRenderer, PolygonCornersStartOnTheCamerasRightAtTheParticleSize)
{
    TGLPolygonPFXManager manager(nullptr);
    manager.ParticleSize = 2;
    // The view turned by 90° about z: the camera's right is (0, -1, 0) and its up (1, 0, 0) in the world.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(90, 0, 0, 1);
    // The render context still points at the identity matrix, so the expected corners can only
    // come from the modelview matrix that OpenGL holds at this call. The corners are valid only
    // after it.
    manager.InitializeRendering(rci);
    ASSERT_EQ(manager.Corners().size(), 6u);
    const TAffineVector& first = manager.Corners()[0];
    EXPECT_NEAR(first[0], 0, 1e-6);
    EXPECT_NEAR(first[1], -2, 1e-6);
    EXPECT_NEAR(first[2], 0, 1e-6);
    const TAffineVector& second = manager.Corners()[1];
    // Six corners lie 60° apart, turning from the camera's right towards its up. With size 2 the
    // second is right × 2 cos 60° + up × 2 sin 60°, which in the world is (1.732, -1, 0).
    EXPECT_NEAR(second[0], 2 * std::sin(std::numbers::pi / 3), 1e-6);
    EXPECT_NEAR(second[1], -2 * std::cos(std::numbers::pi / 3), 1e-6);
    manager.FinalizeRendering(rci);
}

TEST_F(ParticleRenderer, ALineParticleAtRestDrawsAZeroLengthRibbon)
{
    TGLLinePFXManager manager(nullptr);
    manager.ParticleSize = 0.2f;
    // Inner and outer colour are both opaque white, so the ribbon does not fade towards its edges
    // and each pixel it covers counts as lit.
    manager.ColorInner()->SetColor(1, 1, 1, 1);
    manager.ColorOuter()->SetColor(1, 1, 1, 1);
    TGLParticle* particle = manager.CreateParticle();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The lambda below clears only the colour buffer. Without the depth test, old depth values
    // cannot hide the ribbon from the count.
    glDisable(GL_DEPTH_TEST);
    // Runs the manager's calls directly, without a renderer, and counts the pixels whose red is
    // above zero. Initialising and finalising belong around each RenderParticle, so both are
    // repeated per measurement.
    auto litPixels = [&] {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        manager.InitializeRendering(rci);
        manager.RenderParticle(rci, particle);
        manager.FinalizeRendering(rci);
        test::TRGBAImage image = ReadPixels();
        int lit = 0;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                lit += image.Pixel(x, y)[0] > 0;
        return lit;
    };
    EXPECT_EQ(litPixels(), 0);
    // The speed of 3 gives the streak its direction but must not stretch it. A ribbon three units
    // long would fill the view's whole height and light a fifth of the pixels, outside the
    // tolerance below.
    particle->Velocity = {0, 3, 0};
    // A streak one unit long and 0.4 wide around the centre: half the view high, a tenth of it wide.
    const int lit = litPixels();
    // With identity matrices the view spans 2 units each way, so the streak covers 1 / 2 of the
    // height and 0.4 / 2 = 1 / 5 of the width, a tenth of all pixels. The tolerance is a
    // twentieth, so between 5 and 15 percent passes.
    EXPECT_NEAR(lit, Width * Height / 2 / 5, Width * Height / 20);
}

} // namespace
} // namespace vx
