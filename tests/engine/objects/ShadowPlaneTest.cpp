// The shadow plane over a 64 × 64 memory viewer with a stencil buffer: where the flattened caster darkens the
// plane (worked out from the light and the caster by hand), what the options change, the view from behind, a plane
// that casts onto itself, freed casters and lights, and the OpenGL state it leaves.
#include "engine/base/OpenGL1x.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/GLShadowPlane.h"
#include "engine/objects/ObjectsScene.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vx {
namespace {

using test::TObjectsScene;
using test::TRGB;

// A white 4 × 4 shadow plane at z = 0 facing the camera on a blue background, an omni light at (0, 0, 4) and a red
// unit cube at (0, 0, 2). Seen from the light the cube's top face (z = 2.5) spans ±0.5 × 4 / 1.5 on the plane, so
// the shadow covers |x| < 1.333: at y = 0 it shows between the cube's edge (column 37) and column 42.
class TShadowScene : public TObjectsScene {
public:
    TShadowScene()
    {
        TContextOptions options = viewer->Buffer()->ContextOptions();
        options.Include(roStencilBuffer);
        viewer->Buffer()->SetContextOptions(options);
        viewer->Buffer()->SetBackgroundColor(clBlue);
        plane = Add<TGLShadowPlane>("Plane");
        plane->SetWidth(4);
        plane->SetHeight(4);
        plane->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 1, 1, 1});
        plane->Material()->SetBlendingMode(bmOpaque);
        light = Add<TGLLightSource>("Light");
        light->SetLightStyle(lsOmni);
        light->Position()->SetPoint(0, 0, 4);
        cube = Add<TGLCube>("Cube");
        cube->Position()->SetPoint(0, 0, 2);
        cube->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 0, 0, 1});
        plane->SetShadowedLight(light);
        plane->SetShadowingObject(cube);
    }

    TRGB Pixel(float x, float y = 0)
    {
        image = Frame();
        return At(image, Column(x), Row(y));
    }

    TGLShadowPlane* plane = nullptr;
    TGLLightSource* light = nullptr;
    TGLCube* cube = nullptr;
    test::TRGBAImage image;
};

::testing::AssertionResult Near(const TRGB& actual, const TRGB& expected)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(actual[i] - expected[i]) > 2)
            return ::testing::AssertionFailure()
                   << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ") instead of (" << expected[0]
                   << ", " << expected[1] << ", " << expected[2] << ")";
    return ::testing::AssertionSuccess();
}

constexpr TRGB kWhite{255, 255, 255};
constexpr TRGB kHalf{128, 128, 128};
constexpr TRGB kBlue{0, 0, 255};
constexpr TRGB kBlack{0, 0, 0};
constexpr TRGB kRed{255, 0, 0};

TEST(ShadowPlane, CreationValuesAndNotifications)
{
    TComponent owner(nullptr);
    auto* plane = new TGLShadowPlane(&owner);
    EXPECT_EQ(plane->ShadowOptions(), (TShadowPlaneOptions{spoUseStencil, spoScissor}));
    EXPECT_EQ(plane->ShadowColor()->Color(), (TColorVector{0, 0, 0, 0.5f}));
    EXPECT_TRUE(plane->ObjectStyle().Contains(osDirectDraw));
    auto* light = new TGLLightSource(&owner);
    auto* caster = new TGLCube(&owner);
    plane->SetShadowedLight(light);
    plane->SetShadowingObject(caster);
    auto* copy = new TGLShadowPlane(&owner);
    copy->SetShadowOptions({spoTransparent});
    plane->ShadowColor()->SetColor(TColorVector{1, 0, 0, 0.25f});
    copy->Assign(plane);
    EXPECT_EQ(copy->ShadowingObject(), caster);
    EXPECT_EQ(copy->ShadowedLight(), light);
    EXPECT_EQ(copy->ShadowOptions(), (TShadowPlaneOptions{spoUseStencil, spoScissor}));
    EXPECT_EQ(copy->ShadowColor()->Color(), (TColorVector{1, 0, 0, 0.25f}));
    delete caster;
    delete light;
    EXPECT_EQ(plane->ShadowingObject(), nullptr);
    EXPECT_EQ(plane->ShadowedLight(), nullptr);
    EXPECT_EQ(copy->ShadowingObject(), nullptr);
    EXPECT_EQ(copy->ShadowedLight(), nullptr);
}

TEST(ShadowPlane, DarkensThePlaneWhereTheCasterHidesTheLight)
{
    TShadowScene s;
    EXPECT_TRUE(Near(s.Pixel(0), kRed));
    EXPECT_TRUE(Near(s.Pixel(1.1f), kHalf));
    EXPECT_TRUE(Near(s.Pixel(-1.1f), kHalf));
    EXPECT_TRUE(Near(s.Pixel(0, 1.1f), kHalf));
    EXPECT_TRUE(Near(s.Pixel(1.6f), kWhite));
    EXPECT_TRUE(Near(s.Pixel(2.3f), kBlue));
    EXPECT_TRUE(test::MatchesGolden(s.image, TObjectsScene::Golden("ShadowPlaneStencil")));
}

TEST(ShadowPlane, OverlappingCastersDarkenOnceWithTheStencil)
{
    TShadowScene s;
    // A second cube in the same place turned by 45° about z: its shadow, |x| + |y| < 0.707 × 4 / 1.5, covers
    // x = 1.1 as the first one's does, and its top face hides only |x| + |y| < 0.943 on the plane.
    auto* second = s.Add<TGLCube>("Second");
    second->Position()->SetPoint(0, 0, 2);
    second->SetRollAngle(45);
    s.plane->SetShadowingObject(nullptr); // the whole scene casts
    EXPECT_TRUE(Near(s.Pixel(1.1f), kHalf));
    EXPECT_TRUE(Near(s.Pixel(-1.1f), kHalf));
}

// A cube close to the light throws a shadow wider than the plane: |x| < 0.5 × 4 / 0.5 = 4.
TEST(ShadowPlane, OptionsDecideWhereTheShadowFalls)
{
    struct TCase {
        const char* name;
        TShadowPlaneOptions options;
        TRGB onPlane;     // x = 1.8, in the shadow on the plane
        TRGB pastTheEdge; // x = 2.6, in the shadow but off the plane
    };
    const TCase cases[] = {
        {"stencil", {spoUseStencil}, kHalf, kBlue},
        {"neither: opaque and spilling", {}, kBlack, kBlack},
        {"scissor only: cut at the plane's rectangle", {spoScissor}, kBlack, kBlue},
        {"transparent: only the shadow over the background", {spoUseStencil, spoTransparent}, {0, 0, 128}, kBlue},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TShadowScene s;
        s.cube->Position()->SetPoint(0, 0, 3);
        s.plane->SetShadowOptions(c.options);
        EXPECT_TRUE(Near(s.Pixel(1.8f), c.onPlane));
        EXPECT_TRUE(
            Near(TObjectsScene::At(s.image, TObjectsScene::Column(2.6f), TObjectsScene::Row(0)), c.pastTheEdge));
    }
}

TEST(ShadowPlane, AParallelLightCastsAlongItsSpotDirection)
{
    TShadowScene s;
    s.light->SetLightStyle(lsParallel);
    // Towards the light, as OpenGL takes a parallel light's position: the rays fall along (0.5, 0, -1), so the
    // cube's faces at z 1.5 and 2.5 shift by half their height along x and the shadow spans 0.25 … 1.75.
    s.light->SpotDirection()->SetVector(-0.5f, 0, 1);
    EXPECT_TRUE(Near(s.Pixel(1.5f), kHalf));
    EXPECT_TRUE(Near(s.Pixel(1.9f), kWhite));
    EXPECT_TRUE(Near(s.Pixel(-0.9f), kWhite));
}

TEST(ShadowPlane, FromBehindOnlyTheChildrenAreDrawn)
{
    TShadowScene s;
    auto* child = s.Add<TGLCube>("Child", s.plane);
    child->Position()->SetPoint(0, 0, -2);
    child->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{0, 1, 0, 1});
    int shadows = 0;
    struct TCounter : TObject {
        int* count = nullptr;
        void Begin(TObject*) { ++*count; }
    } counter;
    counter.count = &shadows;
    s.plane->OnBeginRenderingShadows = TNotifyEvent(MakeMethod<&TCounter::Begin>(&counter));
    s.camera->Position()->SetPoint(0, 0, -10);
    s.camera->Direction()->SetVector(0, 0, 1);
    s.image = s.Frame();
    EXPECT_EQ(shadows, 0);
    EXPECT_TRUE(Near(TObjectsScene::At(s.image, 32, 32), (TRGB{0, 255, 0})));
    // Where the plane would be, the background; the red cube stands behind the green one.
    EXPECT_TRUE(Near(TObjectsScene::At(s.image, TObjectsScene::Column(1.6f), TObjectsScene::Row(1.6f)), kBlue));
}

TEST(ShadowPlane, APlaneThatCastsOntoItselfRendersOnce)
{
    TShadowScene s;
    s.plane->SetShadowingObject(s.plane);
    int begins = 0;
    int ends = 0;
    TObject* sender = nullptr;
    struct TCounter : TObject {
        int* begins = nullptr;
        int* ends = nullptr;
        TObject** sender = nullptr;
        void Begin(TObject* o)
        {
            ++*begins;
            *sender = o;
        }
        void End(TObject*) { ++*ends; }
    } counter;
    counter.begins = &begins;
    counter.ends = &ends;
    counter.sender = &sender;
    s.plane->OnBeginRenderingShadows = TNotifyEvent(MakeMethod<&TCounter::Begin>(&counter));
    s.plane->OnEndRenderingShadows = TNotifyEvent(MakeMethod<&TCounter::End>(&counter));
    EXPECT_TRUE(Near(s.Pixel(1.1f), kWhite));
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(sender, s.plane);
}

TEST(ShadowPlane, AFreedCasterOrLightDropsOut)
{
    for (bool freeLight : {false, true}) {
        SCOPED_TRACE(freeLight ? "light" : "caster");
        TShadowScene s;
        ASSERT_TRUE(Near(s.Pixel(1.1f), kHalf));
        if (freeLight) {
            delete s.light;
            EXPECT_EQ(s.plane->ShadowedLight(), nullptr);
        } else {
            delete s.cube;
            EXPECT_EQ(s.plane->ShadowingObject(), nullptr);
        }
        EXPECT_TRUE(Near(s.Pixel(1.1f), kWhite));
    }
}

// A light that is also the shadowing object (its children cast) is watched once: letting go of it in one role
// must keep the watch for the other. The light has an owner of its own, so that only the watch tells the plane.
TEST(ShadowPlane, ALightInBothRolesStaysWatchedWhenOneLetsGo)
{
    for (const bool dropCaster : {true, false}) {
        SCOPED_TRACE(dropCaster ? "caster dropped" : "light dropped");
        TComponent owner(nullptr);
        TComponent lightsOwner(nullptr);
        auto* plane = new TGLShadowPlane(&owner);
        auto* light = new TGLLightSource(&lightsOwner);
        plane->SetShadowingObject(light);
        plane->SetShadowedLight(light);
        if (dropCaster)
            plane->SetShadowingObject(nullptr);
        else
            plane->SetShadowedLight(nullptr);
        delete light;
        EXPECT_EQ(plane->ShadowingObject(), nullptr);
        EXPECT_EQ(plane->ShadowedLight(), nullptr);
    }
}

TEST(ShadowPlane, LeavesTheOpenGLStateAsItFoundIt)
{
    TShadowScene s;
    // Drawn after the plane, a direct-drawing object reads the state back.
    auto* probe = s.Add<TGLDirectOpenGL>("Probe");
    struct TProbe : TObject {
        bool ran = false;
        GLboolean enables[5] = {};
        bool cacheAgrees = true;
        GLfloat matrix[16] = {};
        GLfloat expected[16] = {};
        void Read(TObject*, TRenderContextInfo& rci)
        {
            ran = true;
            const GLenum caps[5] = {GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_POLYGON_OFFSET_FILL, GL_BLEND, GL_FOG};
            for (int i = 0; i < 5; ++i)
                enables[i] = glIsEnabled(caps[i]);
            for (int i = 0; i <= stTexture3D; ++i)
                if ((glIsEnabled(cGLStateToGLEnum[i]) == GL_TRUE) !=
                    rci.GLStates->States().Contains(static_cast<TGLState>(i)))
                    cacheAgrees = false;
            glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
            const TMatrix& mv = static_cast<TGLStageBuffer*>(rci.buffer)->ModelViewMatrix();
            for (int i = 0; i < 16; ++i)
                expected[i] = mv[i / 4][i % 4];
        }
    } reader;
    probe->OnRender = TDirectRenderEvent(MakeMethod<&TProbe::Read>(&reader));
    s.Frame();
    ASSERT_TRUE(reader.ran);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(reader.enables[i], GL_FALSE) << i;
    EXPECT_TRUE(reader.cacheAgrees);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(reader.matrix[i], reader.expected[i]) << i;
}

} // namespace
} // namespace vx
