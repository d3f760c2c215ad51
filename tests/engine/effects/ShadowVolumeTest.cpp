// The shadow volume over a lit 64 × 64 memory viewer with a stencil buffer: a white floor at z = 0 and a red cube
// at (0, 0, 2) under the volume, an omni light at (0, 0, 4). Seen from the light the cube's top face spans
// ±0.5 × 4 / 1.5 on the floor, so x = 1.1 on the floor's row y = 0 lies in the shadow (and beside the cube as
// the camera sees it) and x = 1.8 does not. Pixels are compared with the same scene drawn without shadows.
#include "engine/base/OpenGL1x.h"
#include "engine/effects/GLShadowVolume.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "rtl/TypInfo.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace vx {
namespace {

using test::TObjectsScene;
using test::TRGB;

// A cube that counts the silhouettes it is asked for.
class TCountingCube : public TGLCube {
    VX_CLASS(TCountingCube, TGLCube)
public:
    explicit TCountingCube(TComponent* AOwner) : TGLCube(AOwner) {}
    TGLSilhouette* GenerateSilhouette(const TGLSilhouetteParameters& parameters) override
    {
        ++Generated;
        return TGLCube::GenerateSilhouette(parameters);
    }
    int Generated = 0;
};

class TVolumeScene : public TObjectsScene {
public:
    TVolumeScene()
    {
        TContextOptions options = viewer->Buffer()->ContextOptions();
        options.Include(roStencilBuffer);
        viewer->Buffer()->SetContextOptions(options);
        viewer->Buffer()->SetLighting(true);
        // Capped volumes reach to infinity: their far caps stay in view only without a far plane.
        camera->SetCameraStyle(csInfinitePerspective);
        light = Add<TGLLightSource>("Light");
        light->SetLightStyle(lsOmni);
        light->Position()->SetPoint(0, 0, 4);
        volume = Add<TGLShadowVolume>("Volume");
        floor = Add<TGLPlane>("Floor", volume);
        floor->SetWidth(8);
        floor->SetHeight(8);
        Paint(floor, {1, 1, 1, 1});
        cube = Add<TCountingCube>("Cube", volume);
        cube->Position()->SetPoint(0, 0, 2);
        Paint(cube, {1, 0, 0, 1});
        volume->Lights()->AddCaster(light);
        volume->Occluders()->AddCaster(cube);
    }

    static void Paint(TGLCustomSceneObject* object, const TColorVector& color)
    {
        object->Material()->FrontProperties()->Diffuse()->SetColor(color);
        object->Material()->SetBlendingMode(bmOpaque);
    }

    // The frame without shadows, then the frame as set up.
    void Frames()
    {
        const bool active = volume->Active();
        volume->SetActive(false);
        plain = Frame();
        volume->SetActive(active);
        shadowed = Frame();
    }
    TRGB Plain(float x) { return At(plain, Column(x), Row(0)); }
    TRGB Shadowed(float x) { return At(shadowed, Column(x), Row(0)); }

    TGLLightSource* light = nullptr;
    TGLShadowVolume* volume = nullptr;
    TGLPlane* floor = nullptr;
    TCountingCube* cube = nullptr;
    test::TRGBAImage plain;
    test::TRGBAImage shadowed;
};

::testing::AssertionResult Near(const TRGB& actual, const TRGB& expected, int tolerance = 3)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(actual[i] - expected[i]) > tolerance)
            return ::testing::AssertionFailure()
                   << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ") instead of (" << expected[0]
                   << ", " << expected[1] << ", " << expected[2] << ")";
    return ::testing::AssertionSuccess();
}

std::string Golden(const std::string& name)
{
    return (test::SourceFolder(__FILE__) / "fixtures" / (name + ".png")).string();
}

bool SameImage(const test::TRGBAImage& a, const test::TRGBAImage& b)
{
    return a.Pixels == b.Pixels;
}

// The members scripts reach, with the forms they call.
TEST(ShadowVolume, Declarations)
{
    using C = TGLShadowVolumeCasters;
    static_assert(std::is_same_v<decltype(&C::AddCaster),
                                 TGLShadowVolumeCaster* (C::*)(TGLBaseSceneObject*, float, TGLShadowCastingMode)>);
    static_assert(std::is_same_v<decltype(&C::IndexOfCaster), int (C::*)(TGLBaseSceneObject*) const>);
    static_assert(std::is_same_v<decltype(&C::RemoveCaster), void (C::*)(TGLBaseSceneObject*)>);
    static_assert(std::is_same_v<decltype(&C::Items), TGLShadowVolumeCaster* (C::*)(int) const>);
    static_assert(std::is_same_v<decltype(&TGLShadowVolumeCaster::GLShadowVolume),
                                 TGLShadowVolume* (TGLShadowVolumeCaster::*)() const>);
    static_assert(
        std::is_same_v<decltype(&TGLShadowVolumeLight::FlushSilhouetteCache), void (TGLShadowVolumeLight::*)()>);
    static_assert(std::is_same_v<decltype(&TGLShadowVolume::DoRender),
                                 void (TGLShadowVolume::*)(TRenderContextInfo&, bool, bool)>);
    static_assert(std::is_base_of_v<TGLShadowVolumeCaster, TGLShadowVolumeOccluder> &&
                  std::is_base_of_v<TGLShadowVolumeCaster, TGLShadowVolumeLight> &&
                  std::is_base_of_v<TGLImmaterialSceneObject, TGLShadowVolume>);
    EXPECT_EQ(GetEnumName(TypeInfoFor<TGLShadowVolumeCapping>(), svcNever), "svcNever");
    EXPECT_EQ(GetEnumName(TypeInfoFor<TGLShadowCastingMode>(), scmParentRecursivelyVisible),
              "scmParentRecursivelyVisible");
    EXPECT_EQ(GetEnumName(TypeInfoFor<TGLShadowVolumeOption>(), svoDesignVisible), "svoDesignVisible");
    EXPECT_EQ(GetEnumName(TypeInfoFor<TGLShadowVolumeMode>(), svmOff), "svmOff");
}

TEST(ShadowVolume, CreationValuesAndEntries)
{
    TComponent owner(nullptr);
    auto* volume = new TGLShadowVolume(&owner);
    EXPECT_TRUE(volume->Active());
    EXPECT_EQ(volume->Capping, svcAlways);
    EXPECT_EQ(volume->Mode(), svmAccurate);
    EXPECT_EQ(volume->Options(), (TGLShadowVolumeOptions{svoCacheSilhouettes, svoScissorClips}));
    EXPECT_EQ(volume->DarkeningColor()->Color(), (TColorVector{0, 0, 0, 0.5f}));
    EXPECT_FALSE(volume->ObjectStyle().Contains(osDirectDraw));
    EXPECT_TRUE(volume->ObjectStyle().Contains(osNoVisibilityCulling));

    auto* light = new TGLLightSource(&owner);
    light->SetName("Sun");
    auto* cube = new TGLCube(&owner);
    cube->SetName("Box");
    TGLShadowVolumeCaster* lightEntry = volume->Lights()->AddCaster(light, 2.5f);
    TGLShadowVolumeCaster* occluder = volume->Occluders()->AddCaster(cube, 0, scmAlways);
    EXPECT_EQ(lightEntry->GetDisplayName(), "[Light] Sun (2.5)");
    EXPECT_EQ(occluder->GetDisplayName(), "[Object] Box");
    EXPECT_EQ(occluder->Capping, svcDefault);
    EXPECT_EQ(occluder->CastingMode, scmAlways);
    EXPECT_EQ(occluder->GLShadowVolume(), volume);
    EXPECT_EQ(volume->Occluders()->Add()->GetDisplayName(), "nil");
    EXPECT_EQ(volume->Occluders()->IndexOfCaster(cube), 0);
    EXPECT_EQ(volume->Occluders()->IndexOfCaster(light), -1);
    // A second entry for the cube: freeing it deletes both, walking back from the last.
    volume->Occluders()->AddCaster(cube);
    ASSERT_EQ(volume->Occluders()->Count(), 3);
    delete cube;
    ASSERT_EQ(volume->Occluders()->Count(), 1);
    EXPECT_EQ(volume->Occluders()->Items(0)->Caster(), nullptr);
    volume->Occluders()->RemoveCaster(nullptr);
    EXPECT_EQ(volume->Occluders()->Count(), 0);
    delete light;
    EXPECT_EQ(volume->Lights()->Count(), 0);
}

// The volume's link to a caster is one for all its entries: an entry that lets go of an object another entry
// still holds must leave the link, else freeing the object leaves that entry pointing at it. The object has an
// owner of its own, so that only the link tells the volume of its end.
TEST(ShadowVolume, AnObjectInTwoEntriesStaysWatchedWhenOneLetsGo)
{
    struct TCase {
        const char* name;
        bool lightAndOccluder;
        void (*letGo)(TGLShadowVolume* volume);
        int entriesLeft; // an entry cleared stays, holding nothing
    };
    const TCase cases[] = {
        {"entry deleted", false, [](TGLShadowVolume* v) { v->Occluders()->Delete(1); }, 0},
        {"entry cleared", false, [](TGLShadowVolume* v) { v->Occluders()->Items(1)->SetCaster(nullptr); }, 1},
        {"light entry deleted", true, [](TGLShadowVolume* v) { v->Lights()->Delete(0); }, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TComponent owner(nullptr);
        TComponent lightsOwner(nullptr);
        auto* volume = new TGLShadowVolume(&owner);
        auto* light = new TGLLightSource(&lightsOwner);
        volume->Occluders()->AddCaster(light);
        if (c.lightAndOccluder)
            volume->Lights()->AddCaster(light);
        else
            volume->Occluders()->AddCaster(light);
        c.letGo(volume);
        delete light;
        EXPECT_EQ(volume->Lights()->Count() + volume->Occluders()->Count(), c.entriesLeft);
        for (int i = 0; i < volume->Occluders()->Count(); ++i)
            EXPECT_EQ(volume->Occluders()->Items(i)->Caster(), nullptr);
    }
}

TEST(ShadowVolume, CachedSilhouettesAreIndexedLikeTheOccluders)
{
    TComponent owner(nullptr);
    auto* volume = new TGLShadowVolume(&owner);
    auto* entry = static_cast<TGLShadowVolumeLight*>(volume->Lights()->Add());
    auto* silhouette = new TGLSilhouette;
    entry->StoreCachedSilhouette(2, silhouette);
    EXPECT_EQ(entry->CachedSilhouetteCount(), 3);
    EXPECT_EQ(entry->GetCachedSilhouette(0), nullptr);
    EXPECT_EQ(entry->GetCachedSilhouette(2), silhouette);
    EXPECT_EQ(entry->GetCachedSilhouette(3), nullptr);
    entry->StoreCachedSilhouette(2, silhouette); // the same object stays
    EXPECT_EQ(entry->GetCachedSilhouette(2), silhouette);
    entry->StoreCachedSilhouette(2, new TGLSilhouette); // the old one is freed
    EXPECT_NE(entry->GetCachedSilhouette(2), nullptr);
    volume->SetOptions({svoScissorClips});
    EXPECT_EQ(entry->CachedSilhouetteCount(), 0);
}

TEST(ShadowVolume, WrongEntryClassesAssert)
{
    TComponent owner(nullptr);
    auto* volume = new TGLShadowVolume(&owner);
    EXPECT_THROW(volume->SetLights(volume->Occluders()), Exception);
    EXPECT_THROW(volume->SetOccluders(volume->Lights()), Exception);
}

TEST(ShadowVolume, ModesDarkenTheShadowAndLeaveTheRest)
{
    struct TCase {
        const char* name;
        TGLShadowVolumeMode mode;
        TGLShadowVolumeCapping capping;
    };
    const TCase cases[] = {{"accurate, capped", svmAccurate, svcAlways},
                           {"accurate, depth-pass", svmAccurate, svcNever},
                           {"darkening", svmDarkening, svcAlways}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TVolumeScene s;
        s.volume->SetMode(c.mode);
        s.volume->Capping = c.capping;
        s.Frames();
        const TRGB lit = s.Plain(1.1f);
        ASSERT_GT(lit[0], 60);
        EXPECT_TRUE(Near(s.Shadowed(1.8f), s.Plain(1.8f)));
        EXPECT_TRUE(Near(s.Shadowed(-1.8f), s.Plain(-1.8f)));
        EXPECT_TRUE(Near(s.Shadowed(0), s.Plain(0))); // the cube's lit top
        if (c.mode == svmDarkening) {
            EXPECT_TRUE(Near(s.Shadowed(1.1f), {lit[0] / 2, lit[1] / 2, lit[2] / 2}));
        } else {
            // Only the ambient light is left in the shadow.
            EXPECT_LT(s.Shadowed(1.1f)[0], lit[0] / 2);
        }
        EXPECT_TRUE(test::MatchesGolden(s.shadowed,
                                        Golden(std::string("ShadowVolume_") + (c.mode == svmDarkening  ? "darkening"
                                                                               : c.capping == svcNever ? "depthpass"
                                                                                                       : "capped"))));
    }
}

TEST(ShadowVolume, OffOrWithoutAShiningLightTheSceneIsPlain)
{
    struct TCase {
        const char* name;
        void (*set)(TVolumeScene&);
    };
    const TCase cases[] = {
        {"svmOff", [](TVolumeScene& s) { s.volume->SetMode(svmOff); }},
        {"light entry without source", [](TVolumeScene& s) { s.volume->Lights()->Items(0)->SetCaster(nullptr); }},
        {"light not shining", [](TVolumeScene& s) { s.light->SetShining(false); }},
        {"hidden occluder", [](TVolumeScene& s) { s.cube->SetVisible(false); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TVolumeScene s;
        c.set(s);
        s.Frames();
        EXPECT_TRUE(SameImage(s.shadowed, s.plain));
    }
}

TEST(ShadowVolume, AHiddenOccluderCastsWithScmAlways)
{
    TVolumeScene s;
    s.cube->SetVisible(false);
    s.volume->Occluders()->Items(0)->CastingMode = scmAlways;
    s.Frames();
    EXPECT_LT(s.Shadowed(1.1f)[0], s.Plain(1.1f)[0] / 2);
    EXPECT_LT(s.Shadowed(0)[0], s.Plain(0)[0] / 2); // the floor under the invisible cube
}

TEST(ShadowVolume, AnEffectiveRadiusLimitsWhereTheOccluderCasts)
{
    for (float cameraZ : {11.0f, 13.0f}) {
        SCOPED_TRACE(cameraZ);
        TVolumeScene s;
        s.volume->Occluders()->Items(0)->EffectiveRadius = 10;
        s.camera->Position()->SetPoint(0, 0, cameraZ);
        s.Frame();
        // The camera is 9 or 11 from the cube.
        EXPECT_EQ(s.cube->Generated, cameraZ < 12 ? 1 : 0);
    }
}

TEST(ShadowVolume, SilhouettesAreCachedUntilTheLightMoves)
{
    TVolumeScene s;
    auto* entry = static_cast<TGLShadowVolumeLight*>(s.volume->Lights()->Items(0));
    s.Frame();
    s.Frame();
    EXPECT_EQ(s.cube->Generated, 1);
    EXPECT_NE(entry->GetCachedSilhouette(0), nullptr);
    s.light->Position()->SetPoint(0.5f, 0, 4);
    s.Frame();
    EXPECT_EQ(s.cube->Generated, 2);
    s.volume->SetOptions({svoScissorClips});
    EXPECT_EQ(entry->CachedSilhouetteCount(), 0);
    s.Frame();
    s.Frame();
    EXPECT_EQ(s.cube->Generated, 4);
    EXPECT_EQ(entry->CachedSilhouetteCount(), 0);
}

// The cache is kept by occluder index: an object taking an occluder's place, by a new caster or by the entry
// before it going, is seen from the light just where the old one was, yet has a silhouette of its own.
TEST(ShadowVolume, AnotherObjectInAnOccludersPlaceGetsItsOwnSilhouette)
{
    for (const bool deleteBefore : {false, true}) {
        SCOPED_TRACE(deleteBefore ? "entry before deleted" : "caster replaced");
        TVolumeScene s;
        auto* twin = s.Add<TCountingCube>("Twin", s.volume);
        twin->Position()->SetPoint(0, 0, 2);
        if (deleteBefore)
            s.volume->Occluders()->AddCaster(twin);
        s.Frame();
        s.Frame();
        const int twinBefore = twin->Generated;
        if (deleteBefore)
            s.volume->Occluders()->Delete(0);
        else
            s.volume->Occluders()->Items(0)->SetCaster(twin);
        s.Frame();
        EXPECT_EQ(twin->Generated, twinBefore + 1);
    }
}

TEST(ShadowVolume, FreeingTheOccludersObjectDeletesItsEntry)
{
    TVolumeScene s;
    s.Frame();
    delete s.cube;
    EXPECT_EQ(s.volume->Occluders()->Count(), 0);
    s.Frames();
    EXPECT_TRUE(SameImage(s.shadowed, s.plain));
}

// A probe among the receivers records whether the scissor test is on when it is drawn again for the light.
struct TScissorProbe : TObject {
    int calls = 0;
    GLboolean scissor = GL_FALSE;
    void Read(TObject*, TRenderContextInfo&)
    {
        ++calls;
        scissor = glIsEnabled(GL_SCISSOR_TEST);
    }
};

TEST(ShadowVolume, TheCameraInsideTheLightsReachTurnsTheScissorOff)
{
    // The light's box of half-size 1 lies wholly in view; the one of 20 holds the camera.
    for (float reach : {1.0f, 20.0f}) {
        SCOPED_TRACE(reach);
        TVolumeScene s;
        s.light->SetLinearAttenuation(0.1f);
        s.volume->Lights()->Items(0)->EffectiveRadius = reach;
        auto* probe = s.Add<TGLDirectOpenGL>("Probe", s.volume);
        TScissorProbe reader;
        probe->OnRender = TDirectRenderEvent(MakeMethod<&TScissorProbe::Read>(&reader));
        s.Frame();
        ASSERT_EQ(reader.calls, 2);
        EXPECT_EQ(reader.scissor, reach < 10 ? GL_TRUE : GL_FALSE);
    }
}

struct TRaisingProbe : TObject {
    int calls = 0;
    void Draw(TObject*, TRenderContextInfo&)
    {
        if (++calls == 2)
            throw std::runtime_error("probe");
    }
};

struct TStateProbe : TObject {
    bool ran = false;
    GLboolean stencil = GL_TRUE;
    GLboolean scissor = GL_TRUE;
    GLboolean depthMask = GL_FALSE;
    GLint depthFunc = 0;
    bool cacheAgrees = true;
    void Read(TObject*, TRenderContextInfo& rci)
    {
        ran = true;
        stencil = glIsEnabled(GL_STENCIL_TEST);
        scissor = glIsEnabled(GL_SCISSOR_TEST);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
        for (int i = 0; i <= stTexture3D; ++i)
            if ((glIsEnabled(cGLStateToGLEnum[i]) == GL_TRUE) !=
                rci.GLStates->States().Contains(static_cast<TGLState>(i)))
                cacheAgrees = false;
    }
};

// Counts the GL_MAX_LIGHTS queries on their way to the driver while it lives. Installed once the context is made:
// loading the libraries sets the entry points again.
class TMaxLightsQueries {
public:
    TMaxLightsQueries()
    {
        Count = 0;
        saved = glGetIntegerv;
        glGetIntegerv = &GetIntegerv;
    }
    ~TMaxLightsQueries() { glGetIntegerv = saved; }
    TMaxLightsQueries(const TMaxLightsQueries&) = delete;
    TMaxLightsQueries& operator=(const TMaxLightsQueries&) = delete;

    static inline int Count = 0;

private:
    static void GetIntegerv(GLenum name, GLint* values)
    {
        if (name == GL_MAX_LIGHTS)
            ++Count;
        saved(name, values);
    }
    static inline decltype(glGetIntegerv) saved = nullptr;
};

// The volume asks its context for the number of lights once: later shadowed frames query as often as plain ones.
TEST(ShadowVolume, AsksTheContextsLightCountOnce)
{
    TVolumeScene s;
    s.Frame();
    TMaxLightsQueries queries;
    s.shadowed = s.Frame();
    const int shadowedQueries = TMaxLightsQueries::Count;
    s.volume->SetActive(false);
    TMaxLightsQueries::Count = 0;
    s.plain = s.Frame();
    ASSERT_GT(TMaxLightsQueries::Count, 0); // the stage's own, every frame
    EXPECT_EQ(shadowedQueries, TMaxLightsQueries::Count);
    // The second frame still turns every light off for the shadow.
    EXPECT_LT(s.Shadowed(1.1f)[0], s.Plain(1.1f)[0] / 2);
}

TEST(ShadowVolume, LeavesTheStateAsItFoundItAfterItsFrameAndAfterAChildRaises)
{
    TVolumeScene s;
    auto* after = s.Add<TGLDirectOpenGL>("After");
    TStateProbe reader;
    after->OnRender = TDirectRenderEvent(MakeMethod<&TStateProbe::Read>(&reader));
    s.Frame();
    ASSERT_TRUE(reader.ran);
    EXPECT_EQ(reader.stencil, GL_FALSE);
    EXPECT_EQ(reader.scissor, GL_FALSE);
    EXPECT_EQ(reader.depthMask, GL_TRUE);
    EXPECT_EQ(reader.depthFunc, GL_LESS);
    EXPECT_TRUE(reader.cacheAgrees);

    // A receiver raising in the light pass: the volume draws again in the next frame.
    auto* raising = s.Add<TGLDirectOpenGL>("Raising", s.volume);
    TRaisingProbe thrower;
    raising->OnRender = TDirectRenderEvent(MakeMethod<&TRaisingProbe::Draw>(&thrower));
    EXPECT_ANY_THROW(s.viewer->Render());
    raising->OnRender = TDirectRenderEvent();
    const int before = s.cube->Generated;
    s.volume->SetOptions({svoScissorClips});
    reader.ran = false;
    reader.stencil = GL_TRUE;
    reader.depthMask = GL_FALSE;
    s.Frame();
    EXPECT_EQ(s.cube->Generated, before + 1);
    EXPECT_EQ(reader.stencil, GL_FALSE);
    EXPECT_EQ(reader.depthMask, GL_TRUE);
    EXPECT_EQ(reader.depthFunc, GL_LESS);
    EXPECT_TRUE(reader.cacheAgrees);
}

TEST(ShadowVolume, ShowVolumesTintsEachLightsVolume)
{
    TVolumeScene s;
    auto* second = s.Add<TGLLightSource>("Second");
    second->SetLightStyle(lsOmni);
    second->Position()->SetPoint(0.5f, 0.5f, 4);
    s.volume->Lights()->AddCaster(second);
    s.Frames();
    const TRGB hidden = s.Shadowed(1.1f);
    s.volume->SetOptions({svoShowVolumes});
    s.Frames();
    EXPECT_TRUE(test::MatchesGolden(s.shadowed, Golden("ShadowVolume_showvolumes")));
    // The volumes add green at 0.1 where they are drawn.
    const TRGB shown = s.Shadowed(1.1f);
    EXPECT_GE(shown[1], hidden[1] + 20);
}

// The shown volumes are added over the frame (blending with source alpha onto one) in (0.05 × the light's index, 0.1,
// 0) for each of their faces in front of the floor. On the floor's row y = 0 the first light's volume, from the
// cube's top edges at x ±0.5, z 2.5, reaches the floor at ±1.33; the second light's, at (0.5, 0.5, 4), reaches it
// between −2.17 and 0.5. The eye's rays to x 1.1, −1.8 and −1 cross one side of the first, one side of the
// second and one side of each (at heights 1.04, 0.75, and 1.43 and 2.06); the ray to 1.8 crosses neither. A dim
// floor keeps every sum below 255.
TEST(ShadowVolume, ShowVolumesAddsEachLightsOwnShadePerFace)
{
    TVolumeScene s;
    TVolumeScene::Paint(s.floor, {0.3f, 0.3f, 0.3f, 1});
    auto* second = s.Add<TGLLightSource>("Second");
    second->SetLightStyle(lsOmni);
    second->Position()->SetPoint(0.5f, 0.5f, 4);
    s.volume->Lights()->AddCaster(second);
    s.volume->SetOptions({});
    const test::TRGBAImage hidden = s.Frame();
    s.volume->SetOptions({svoShowVolumes});
    s.shadowed = s.Frame();
    struct TCase {
        float x;
        TRGB added;
    };
    // 0.1 × 255 = 25.5 green a face; 0.05 × 255 = 12.75 red for the second light.
    const TCase cases[] = {{1.1f, {0, 26, 0}}, {-1.8f, {13, 26, 0}}, {-1, {13, 51, 0}}, {1.8f, {0, 0, 0}}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.x);
        test::TRGBAImage before = hidden;
        const TRGB under = TObjectsScene::At(before, TObjectsScene::Column(c.x), TObjectsScene::Row(0));
        ASSERT_LT(under[1], 255 - 60);
        EXPECT_TRUE(Near(s.Shadowed(c.x), {under[0] + c.added[0], under[1] + c.added[1], under[2] + c.added[2]}, 2));
    }
}

} // namespace
} // namespace vx
