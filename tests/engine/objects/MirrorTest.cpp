// The mirror over a 64 × 64 memory viewer with a stencil buffer: where the reflection of a cube shows (worked out
// from the mirror's plane by hand), what each option changes, both shapes, the view from behind, freed objects,
// the setters and the OpenGL state it leaves.
#include "engine/base/OpenGL1x.h"
#include "engine/objects/GLMirror.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vx {
namespace {

using test::TObjectsScene;
using test::TRGB;

::testing::AssertionResult Near(const TRGB& actual, const TRGB& expected, int tolerance = 3)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(actual[i] - expected[i]) > tolerance)
            return ::testing::AssertionFailure()
                   << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ") instead of (" << expected[0]
                   << ", " << expected[1] << ", " << expected[2] << ")";
    return ::testing::AssertionSuccess();
}

// The glass, white at alpha 0.1, over a colour.
TRGB Glass(const TRGB& under)
{
    return {int(25.5f + 0.9f * under[0]), int(25.5f + 0.9f * under[1]), int(25.5f + 0.9f * under[2])};
}

constexpr TRGB kBlack{0, 0, 0};
constexpr TRGB kGreen{0, 255, 0};
constexpr TRGB kBlue{0, 0, 255};
constexpr TRGB kYellow{255, 255, 0};

// A 4 × 4 mirror at z = 0 facing the camera, reflecting a green unit cube at (0, 1.5, 3). The cube's reflection at
// z −2.5 … −3.5 shows between rows 20 and 26 (its faces at distances 12.5 and 13.5 from the eye, y 1 … 2), below
// the cube itself, which ends near row 22: row 25 shows the reflection alone.
class TMirrorScene : public TObjectsScene {
public:
    TMirrorScene()
    {
        TContextOptions options = viewer->Buffer()->ContextOptions();
        options.Include(roStencilBuffer);
        viewer->Buffer()->SetContextOptions(options);
        cube = Add<TGLCube>("Cube");
        cube->Position()->SetPoint(0, 1.5f, 3);
        Paint(cube, {0, 1, 0, 1});
        mirror = Add<TGLMirror>("Mirror");
        mirror->SetWidth(4);
        mirror->SetHeight(4);
        mirror->SetMirrorObject(cube);
    }

    static void Paint(TGLCustomSceneObject* object, const TColorVector& color)
    {
        object->Material()->FrontProperties()->Diffuse()->SetColor(color);
        object->Material()->SetBlendingMode(bmOpaque);
    }

    TRGB Pixel(int x, int y)
    {
        image = Frame();
        return At(image, x, y);
    }

    TGLCube* cube = nullptr;
    TGLMirror* mirror = nullptr;
    test::TRGBAImage image;
};

TEST(Mirror, CreationValuesAndSetters)
{
    TComponent owner(nullptr);
    auto* mirror = new TGLMirror(&owner);
    EXPECT_EQ(mirror->MirrorOptions(), TMirrorOptions{moUseStencil});
    EXPECT_EQ(mirror->Width(), 1);
    EXPECT_EQ(mirror->Height(), 1);
    EXPECT_EQ(mirror->Radius(), 1);
    EXPECT_EQ(mirror->Slices(), 16);
    EXPECT_EQ(mirror->Shape(), msRect);
    EXPECT_TRUE(mirror->ObjectStyle().Contains(osDirectDraw));
    EXPECT_EQ(mirror->Material()->FrontProperties()->Diffuse()->Color(), (TColorVector{1, 1, 1, 0.1f}));
    EXPECT_EQ(mirror->Material()->BlendingMode(), bmTransparency);
    mirror->SetWidth(-3);
    mirror->SetHeight(2);
    const TVector dimensions = mirror->AxisAlignedDimensionsUnscaled();
    EXPECT_EQ(dimensions[0], 1.5f);
    EXPECT_EQ(dimensions[1], 1);
    EXPECT_EQ(dimensions[2], 0);

    mirror->ClearStructureChanged();
    mirror->SetSlices(2);
    EXPECT_EQ(mirror->Slices(), 16);
    EXPECT_TRUE(mirror->Changes().Contains(ocStructure));
    mirror->SetSlices(3);
    EXPECT_EQ(mirror->Slices(), 3);

    auto* target = new TGLCube(&owner);
    mirror->SetMirrorObject(target);
    mirror->SetMirrorOptions({moOpaque});
    auto* copy = new TGLMirror(&owner);
    copy->Assign(mirror);
    EXPECT_EQ(copy->Width(), -3);
    EXPECT_EQ(copy->Height(), 2);
    EXPECT_EQ(copy->MirrorOptions(), TMirrorOptions{moOpaque});
    EXPECT_EQ(copy->MirrorObject(), target);
    delete target;
    EXPECT_EQ(mirror->MirrorObject(), nullptr);
    EXPECT_EQ(copy->MirrorObject(), nullptr);
}

TEST(Mirror, ReflectsItsObjectUnderTheGlass)
{
    TMirrorScene s;
    EXPECT_TRUE(Near(s.Pixel(32, 25), Glass(kGreen)));
    EXPECT_TRUE(Near(TObjectsScene::At(s.image, 32, 15), kGreen));        // the cube itself
    EXPECT_TRUE(Near(TObjectsScene::At(s.image, 32, 40), Glass(kBlack))); // the mirror, nothing reflected
    EXPECT_TRUE(Near(TObjectsScene::At(s.image, 50, 40), kBlack));        // beside the mirror
    EXPECT_TRUE(test::MatchesGolden(s.image, TObjectsScene::Golden("MirrorRect")));
}

// With the mirror 1.5 high its top edge shows at row 26: the reflection at row 23 lies outside it.
TEST(Mirror, TheStencilKeepsTheReflectionToTheMirror)
{
    struct TCase {
        const char* name;
        TMirrorOptions options;
        TRGB outside;
    };
    const TCase cases[] = {{"stencil", {moUseStencil}, kBlack}, {"no options: no stencil", {}, kGreen}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TMirrorScene s;
        s.mirror->SetHeight(1.5f);
        s.mirror->SetMirrorOptions(c.options);
        EXPECT_TRUE(Near(s.Pixel(32, 23), c.outside));
        EXPECT_TRUE(Near(TObjectsScene::At(s.image, 32, 29), Glass(kBlack)));
    }
}

TEST(Mirror, ADiskShowsOnlyInsideItsRadius)
{
    TMirrorScene s;
    s.mirror->SetShape(msDisk);
    s.mirror->SetRadius(2);
    s.mirror->SetSlices(32);
    // (1.7, −1.7) lies in the rectangle but 2.4 from the centre.
    const int x = TObjectsScene::Column(1.7f);
    const int y = TObjectsScene::Row(-1.7f);
    EXPECT_TRUE(Near(s.Pixel(x, y), kBlack));
    EXPECT_TRUE(Near(TObjectsScene::At(s.image, 32, 25), Glass(kGreen)));
    EXPECT_TRUE(Near(TObjectsScene::At(s.image, 32, 40), Glass(kBlack)));
    EXPECT_TRUE(test::MatchesGolden(s.image, TObjectsScene::Golden("MirrorDisk")));
}

// Counts the quadrics made and freed through the binding while it lives. Installed once the context is made:
// loading the libraries sets the entry points again.
class TQuadricCount {
public:
    TQuadricCount()
    {
        Made = 0;
        Freed = 0;
        savedNew = gluNewQuadric;
        savedDelete = gluDeleteQuadric;
        gluNewQuadric = &New;
        gluDeleteQuadric = &Delete;
    }
    ~TQuadricCount()
    {
        gluNewQuadric = savedNew;
        gluDeleteQuadric = savedDelete;
    }
    TQuadricCount(const TQuadricCount&) = delete;
    TQuadricCount& operator=(const TQuadricCount&) = delete;

    static inline int Made = 0;
    static inline int Freed = 0;

private:
    static GLUquadric* New()
    {
        ++Made;
        return savedNew();
    }
    static void Delete(GLUquadric* quadric)
    {
        ++Freed;
        savedDelete(quadric);
    }
    static inline decltype(gluNewQuadric) savedNew = nullptr;
    static inline decltype(gluDeleteQuadric) savedDelete = nullptr;
};

// The disk keeps its quadric from frame to frame and frees it with the mirror.
TEST(Mirror, ADiskMakesOneQuadricAndFreesItWithTheMirror)
{
    TMirrorScene s;
    s.Frame();
    TQuadricCount count;
    s.mirror->SetShape(msDisk);
    s.mirror->SetRadius(2);
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_TRUE(Near(s.Pixel(32, 25), Glass(kGreen)));
        EXPECT_TRUE(Near(TObjectsScene::At(s.image, TObjectsScene::Column(1.7f), TObjectsScene::Row(-1.7f)), kBlack));
    }
    EXPECT_EQ(TQuadricCount::Made, 1);
    EXPECT_EQ(TQuadricCount::Freed, 0);
    delete s.mirror;
    EXPECT_EQ(TQuadricCount::Freed, 1);
}

// A yellow wall behind the mirror at z = −1 is drawn first and hides the reflection at z −2.5 … −3.5 unless the
// depth over the mirror is reset.
TEST(Mirror, ClearZBufferLetsTheReflectionPassWhatLiesBehind)
{
    for (bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "moClearZBuffer" : "depth kept");
        TMirrorScene s;
        auto* wall = s.Add<TGLPlane>("Wall");
        s.scene->Objects()->MoveChildFirst(s.scene->Objects()->IndexOfChild(wall));
        wall->Position()->SetPoint(0, 0, -1);
        wall->SetWidth(20);
        wall->SetHeight(20);
        TMirrorScene::Paint(wall, {1, 1, 0, 1});
        s.mirror->SetMirrorOptions(clear ? TMirrorOptions{moUseStencil, moClearZBuffer} : TMirrorOptions{moUseStencil});
        EXPECT_TRUE(Near(s.Pixel(32, 25), Glass(clear ? kGreen : kYellow)));
        EXPECT_TRUE(Near(TObjectsScene::At(s.image, 50, 40), kYellow));
        if (clear) {
            EXPECT_TRUE(test::MatchesGolden(s.image, TObjectsScene::Golden("MirrorClearZBuffer")));
        }
    }
}

// A blue cube behind the 4 × 6 mirror, at (0, −1.5, −3), is reflected to (0, −1.5, 3), where it shows around row 50
// (its faces at distances 6.5 and 7.5, y −1 … −2); the cube itself ends near row 43. The clip plane removes it.
TEST(Mirror, ThePlaneClipCutsWhatLiesBehindTheMirror)
{
    for (bool clip : {false, true}) {
        SCOPED_TRACE(clip ? "moMirrorPlaneClip" : "no clip");
        TMirrorScene s;
        s.mirror->SetHeight(6);
        auto* behind = s.Add<TGLCube>("Behind");
        behind->Position()->SetPoint(0, -1.5f, -3);
        TMirrorScene::Paint(behind, {0, 0, 1, 1});
        s.mirror->SetMirrorObject(nullptr);
        s.mirror->SetMirrorOptions(clip ? TMirrorOptions{moUseStencil, moMirrorPlaneClip}
                                        : TMirrorOptions{moUseStencil});
        // Unclipped, the reflection stands in front of the glass, which it hides.
        EXPECT_TRUE(Near(s.Pixel(32, 50), clip ? Glass(kBlack) : kBlue));
        // The whole scene is reflected: the green cube too, in front of the mirror either way.
        EXPECT_TRUE(Near(TObjectsScene::At(s.image, 32, 25), Glass(kGreen)));
    }
}

// A blue box 1 × 1 × 3 crossing the 4 × 6 mirror's plane, x −0.5 … 0.5, y −2.5 … −1.5, z −2 … 1, reflected alone:
// the box itself is hidden, so only its reflection shows. Reflected, its part in front of the mirror lies at
// z −1 … 0 behind the glass; its part behind the mirror comes to z 0 … 2 in front of it. On column 32 the front face
// of that part (distance 8) fills rows 46 to 55; the kept part, open where the plane cuts it, shows its far face
// (distance 11) from row 42 to 49 and its floor down to row 50.9 (distance 10).
TEST(Mirror, ThePlaneClipCutsThePartOfAnObjectBehindTheMirror)
{
    for (bool clip : {false, true}) {
        SCOPED_TRACE(clip ? "moMirrorPlaneClip" : "no clip");
        TMirrorScene s;
        s.mirror->SetHeight(6);
        auto* box = s.Add<TGLCube>("Box");
        box->SetCubeDepth(3);
        box->Position()->SetPoint(0, -2, -0.5f);
        box->SetVisible(false);
        TMirrorScene::Paint(box, {0, 0, 1, 1});
        s.mirror->SetMirrorObject(box);
        s.mirror->SetMirrorOptions(clip ? TMirrorOptions{moUseStencil, moMirrorPlaneClip}
                                        : TMirrorOptions{moUseStencil});
        // The reflected rear part, in front of the glass, or cut away leaving the bare glass.
        EXPECT_TRUE(Near(s.Pixel(32, 53), clip ? Glass(kBlack) : kBlue));
        // The reflected front part: seen through the glass once the rear part no longer stands before it.
        EXPECT_TRUE(Near(TObjectsScene::At(s.image, 32, 47), clip ? Glass(kBlue) : kBlue));
        EXPECT_TRUE(Near(TObjectsScene::At(s.image, 32, 44), clip ? Glass(kBlue) : kBlue));
        // Above the box's reflection, the bare glass either way.
        EXPECT_TRUE(Near(TObjectsScene::At(s.image, 32, 38), Glass(kBlack)));
        if (clip) {
            EXPECT_TRUE(test::MatchesGolden(s.image, TObjectsScene::Golden("MirrorPlaneClipCrossing")));
        }
    }
}

// Lit, on a red background, a blue wall behind the mirror: the opaque mirror first paints its area with the
// background, so the wall does not show through the glass.
TEST(Mirror, AnOpaqueMirrorShowsTheBackgroundColour)
{
    for (bool opaque : {false, true}) {
        SCOPED_TRACE(opaque ? "moOpaque" : "see-through");
        TMirrorScene s;
        s.viewer->Buffer()->SetBackgroundColor(clRed);
        s.viewer->Buffer()->SetLighting(true);
        auto* light = s.Add<TGLLightSource>("Light");
        light->SetLightStyle(lsOmni);
        light->Position()->SetPoint(0, 0, 10);
        auto* wall = s.Add<TGLPlane>("Wall");
        s.scene->Objects()->MoveChildFirst(s.scene->Objects()->IndexOfChild(wall));
        wall->Position()->SetPoint(0, 0, -1);
        wall->SetWidth(20);
        wall->SetHeight(20);
        TMirrorScene::Paint(wall, {0, 0, 1, 1});
        s.mirror->SetMirrorOptions(opaque ? TMirrorOptions{moUseStencil, moOpaque} : TMirrorOptions{moUseStencil});
        const TRGB inMirror = s.Pixel(32, 40);
        if (opaque) {
            EXPECT_GT(inMirror[0], 200);
            EXPECT_LT(inMirror[2], 60);
        } else {
            EXPECT_LT(inMirror[0], 60);
            EXPECT_GT(inMirror[2], 150);
        }
        // Beside the mirror the lit wall either way.
        const TRGB beside = TObjectsScene::At(s.image, 50, 40);
        EXPECT_LT(beside[0], 30);
        EXPECT_GT(beside[2], 150);
        if (opaque) {
            EXPECT_TRUE(test::MatchesGolden(s.image, TObjectsScene::Golden("MirrorOpaque")));
        }
    }
}

class TCountingPostEffect : public TGLObjectPostEffect {
    VX_XCOLLECTION_ITEM(TCountingPostEffect, TGLObjectPostEffect)
public:
    static std::string FriendlyName() { return "TCountingPostEffect"; }
    void Render(TGLStageBuffer*, TRenderContextInfo&) override { ++Count; }
    static inline int Count = 0;
};

TEST(Mirror, FromBehindNothingIsReflectedButChildrenAndPostEffectsAre)
{
    TMirrorScene s;
    auto* child = s.Add<TGLCube>("Child", s.mirror);
    child->Position()->SetPoint(0, 0, -2);
    TMirrorScene::Paint(child, {0, 0, 1, 1});
    s.cube->AddNewEffect(XCollectionItemClassOf<TCountingPostEffect>());
    int mirrors = 0;
    struct TCounter : TObject {
        int* count = nullptr;
        void Begin(TObject*) { ++*count; }
    } counter;
    counter.count = &mirrors;
    s.mirror->OnBeginRenderingMirrors = TNotifyEvent(MakeMethod<&TCounter::Begin>(&counter));
    s.camera->Position()->SetPoint(0, 0, -10);
    s.camera->Direction()->SetVector(0, 0, 1);
    TCountingPostEffect::Count = 0;
    s.image = s.Frame();
    EXPECT_EQ(mirrors, 0);
    EXPECT_TRUE(Near(TObjectsScene::At(s.image, 32, 32), kBlue));
    // Where the glass would be, the background.
    EXPECT_TRUE(Near(TObjectsScene::At(s.image, TObjectsScene::Column(-1.6f), TObjectsScene::Row(-1.6f)), kBlack));
    // Once as the cube's own, once after the mirror.
    EXPECT_EQ(TCountingPostEffect::Count, 2);
}

TEST(Mirror, AFreedMirrorObjectDropsOut)
{
    TMirrorScene s;
    ASSERT_TRUE(Near(s.Pixel(32, 25), Glass(kGreen)));
    delete s.cube;
    EXPECT_EQ(s.mirror->MirrorObject(), nullptr);
    EXPECT_TRUE(Near(s.Pixel(32, 25), Glass(kBlack)));
}

TEST(Mirror, LeavesTheOpenGLStateAsItFoundIt)
{
    TMirrorScene s;
    s.mirror->SetMirrorOptions({moUseStencil, moMirrorPlaneClip, moClearZBuffer});
    auto* probe = s.Add<TGLDirectOpenGL>("Probe");
    struct TProbe : TObject {
        bool ran = false;
        GLboolean enables[4] = {};
        GLboolean colorMask[4] = {};
        GLboolean depthMask = GL_FALSE;
        GLint depthFunc = 0;
        bool cacheAgrees = true;
        GLfloat matrix[16] = {};
        GLfloat expected[16] = {};
        GLfloat projection[16] = {};
        GLfloat expectedProjection[16] = {};
        void Read(TObject*, TRenderContextInfo& rci)
        {
            ran = true;
            const GLenum caps[4] = {GL_STENCIL_TEST, GL_CLIP_PLANE0, GL_SCISSOR_TEST, GL_POLYGON_OFFSET_FILL};
            for (int i = 0; i < 4; ++i)
                enables[i] = glIsEnabled(caps[i]);
            glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
            glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
            glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
            for (int i = 0; i <= stTexture3D; ++i)
                if ((glIsEnabled(cGLStateToGLEnum[i]) == GL_TRUE) !=
                    rci.GLStates->States().Contains(static_cast<TGLState>(i)))
                    cacheAgrees = false;
            glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
            glGetFloatv(GL_PROJECTION_MATRIX, projection);
            auto* buffer = static_cast<TGLStageBuffer*>(rci.buffer);
            for (int i = 0; i < 16; ++i) {
                expected[i] = buffer->ModelViewMatrix()[i / 4][i % 4];
                expectedProjection[i] = buffer->ProjectionMatrix()[i / 4][i % 4];
            }
        }
    } reader;
    probe->OnRender = TDirectRenderEvent(MakeMethod<&TProbe::Read>(&reader));
    s.Frame();
    ASSERT_TRUE(reader.ran);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(reader.enables[i], GL_FALSE) << i;
        EXPECT_EQ(reader.colorMask[i], GL_TRUE) << i;
    }
    EXPECT_EQ(reader.depthMask, GL_TRUE);
    EXPECT_EQ(reader.depthFunc, GL_LESS);
    EXPECT_TRUE(reader.cacheAgrees);
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(reader.matrix[i], reader.expected[i]) << i;
        EXPECT_FLOAT_EQ(reader.projection[i], reader.expectedProjection[i]) << i;
    }
}

} // namespace
} // namespace vx
