// Skies on the Mesa fixture, 128 × 128 with a field of view of 90°: the sky box's faces seen along the axes and
// askew, its styles, a box without a library and a face of two passes; the sky dome's bands and stars; the earth sky
// dome with the sun up and down. Pixels derived by hand are checked beside the goldens.
#include "engine/terrain/GLSkyBox.h"
#include "engine/terrain/GLSkydome.h"

#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "rtl/System.h"
#include "support/GLFixture.h"
#include "support/Goldens.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

namespace vx {
namespace {

using TRGB = std::array<int, 3>;

// The second pass adds the face's colour again; the passes are counted.
class TSkyTwoPassShader : public TGLShader {
    VX_CLASS(TSkyTwoPassShader, TGLShader)
public:
    using TGLShader::TGLShader;
    int passes = 0;

protected:
    void DoApply(TRenderContextInfo&, TObject*) override { pass_ = 0; }
    bool DoUnApply(TRenderContextInfo&) override
    {
        ++passes;
        if (++pass_ == 2) {
            glDisable(GL_BLEND);
            return false;
        }
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        return true;
    }

private:
    int pass_ = 0;
};

struct TRenderCounter : TObject {
    int count = 0;
    void Draw(TObject*, TRenderContextInfo&) { ++count; }
};

class SkyFrames : public testing::Test {
protected:
    SkyFrames()
    {
        owner = std::make_unique<TComponent>(nullptr);
        scene = new TGLStage(owner.get());
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        camera->SetDepthOfView(100);
        // The near plane's half-width is 0.5 and its distance focal length · 2 · 96 dpi / (25.4 mm · 128): 0.5 too.
        camera->SetFocalLength(25.4f * 128 / (4 * 96));
        // Away from the origin: the skies follow the camera.
        camera->Position()->SetPoint(5, 3, -2);
        viewer = new TGLMemoryViewer(owner.get());
        viewer->SetWidth(128);
        viewer->SetHeight(128);
        viewer->Buffer()->SetBackgroundColor(clBlack);
        viewer->SetCamera(camera);
        library = new TGLMaterialLibrary(owner.get());
        library->SetName("Lib");
    }

    TGLLibMaterial* AddColour(const std::string& name, const TColorVector& colour)
    {
        TGLLibMaterial* m = library->Materials()->Add();
        m->SetName(name);
        m->Material()->FrontProperties()->Diffuse()->SetColor(colour);
        return m;
    }
    TGLSkyBox* AddBox()
    {
        auto* box = new TGLSkyBox(owner.get());
        scene->Objects()->AddChild(box);
        box->SetName("Box");
        box->SetMaterialLibrary(library);
        const std::array<std::pair<const char*, TColorVector>, 6> faces{{{"Front", clrRed},
                                                                         {"Back", clrLime},
                                                                         {"Top", clrBlue},
                                                                         {"Bottom", clrYellow},
                                                                         {"Left", TColorVector{1, 0, 1, 1}},
                                                                         {"Right", TColorVector{0, 1, 1, 1}}}};
        for (const auto& [name, colour] : faces)
            AddColour(name, colour);
        box->SetMatNameFront("Front");
        box->SetMatNameBack("Back");
        box->SetMatNameTop("Top");
        box->SetMatNameBottom("Bottom");
        box->SetMatNameLeft("Left");
        box->SetMatNameRight("Right");
        return box;
    }
    void Look(const TVector& direction, const TVector& up)
    {
        camera->Direction()->SetVector(direction);
        camera->Up()->SetVector(up);
    }

    test::TRGBAImage Frame()
    {
        viewer->Render();
        TGLContext* context = viewer->Buffer()->RenderingContext();
        context->Activate();
        test::TRGBAImage image = test::ReadFramebuffer(128, 128);
        GLint depth = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        context->Deactivate();
        EXPECT_EQ(depth, 1) << "every push popped";
        return image;
    }
    static TRGB At(test::TRGBAImage& image, int x, int y)
    {
        const uint8_t* p = image.Pixel(x, y);
        return {p[0], p[1], p[2]};
    }
    static ::testing::AssertionResult Near(const TRGB& actual, const TRGB& want, int tolerance)
    {
        for (int k = 0; k < 3; ++k)
            if (std::abs(actual[k] - want[k]) > tolerance)
                return ::testing::AssertionFailure()
                       << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ") instead of (" << want[0]
                       << ", " << want[1] << ", " << want[2] << ")";
        return ::testing::AssertionSuccess();
    }
    static std::string Golden(const std::string& name)
    {
        return (test::SourceFolder(__FILE__) / "fixtures" / (name + ".png")).string();
    }
    // The image row of a ray that climbs by tan(angle) for each unit forward, at a field of view of 90°.
    static int RowAt(double degrees) { return int(std::floor(64 - 64 * std::tan(degrees * M_PI / 180))); }

    std::unique_ptr<TComponent> owner;
    TGLStage* scene = nullptr;
    TGLCamera* camera = nullptr;
    TGLMemoryViewer* viewer = nullptr;
    TGLMaterialLibrary* library = nullptr;
};

const TRGB cRed{255, 0, 0}, cGreen{0, 255, 0}, cBlue{0, 0, 255}, cYellow{255, 255, 0}, cMagenta{255, 0, 255},
    cCyan{0, 255, 255}, cBlack{0, 0, 0}, cWhite{255, 255, 255};

// ---- The sky box ----

TEST_F(SkyFrames, EachAxisLooksAtTheMiddleOfItsFace)
{
    AddBox();
    struct TCase {
        const char* name;
        TVector direction, up;
        TRGB centre;
    };
    for (const TCase& c :
         {TCase{"front", {0, 0, -1, 0}, {0, 1, 0, 0}, cRed}, TCase{"back", {0, 0, 1, 0}, {0, 1, 0, 0}, cGreen},
          TCase{"top", {0, 1, 0, 0}, {0, 0, 1, 0}, cBlue}, TCase{"bottom", {0, -1, 0, 0}, {0, 0, 1, 0}, cYellow},
          TCase{"left", {-1, 0, 0, 0}, {0, 1, 0, 0}, cMagenta}, TCase{"right", {1, 0, 0, 0}, {0, 1, 0, 0}, cCyan}}) {
        Look(c.direction, c.up);
        test::TRGBAImage image = Frame();
        EXPECT_TRUE(test::MatchesGolden(image, Golden(std::string("skybox_") + c.name))) << c.name;
        EXPECT_EQ(At(image, 64, 64), c.centre) << c.name;
        // Half-way to the edges the same face still: it fills ±45° around the axis.
        EXPECT_EQ(At(image, 32, 96), c.centre) << c.name;
        EXPECT_EQ(At(image, 96, 32), c.centre) << c.name;
    }
}

TEST_F(SkyFrames, AnObliqueViewSeesTheEdgeBetweenTwoFacesAndTheCapsAboveAndBelow)
{
    AddBox();
    // 45° between left and front: the left face on the left of the edge, the front on the right; rays steeper than
    // 35.3° reach the top and bottom faces over the edge.
    Look(VectorMake(-1, 0, -1), VectorMake(0, 1, 0));
    test::TRGBAImage image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("skybox_oblique")));
    EXPECT_EQ(At(image, 32, 64), cMagenta);
    EXPECT_EQ(At(image, 96, 64), cRed);
    EXPECT_EQ(At(image, 64, 2), cBlue);
    EXPECT_EQ(At(image, 64, 125), cYellow);
}

TEST_F(SkyFrames, StylesSqueezeTheBoxIntoPartsOfTheView)
{
    TGLSkyBox* box = AddBox();
    Look(VectorMake(0, 0, -1), VectorMake(0, 1, 0));
    struct TCase {
        TGLSkyBoxStyle style;
        const char* golden;
        TRGB above, below;
    };
    // Rows 32 and 96 look 26° up and down the front face. The bottom half puts the top face at the horizon and leaves
    // the sky above empty; the top two thirds bring the bottom face up to y = -1/3, which the ray down meets first.
    for (const TCase& c :
         {TCase{sbsFull, nullptr, cRed, cRed}, TCase{sbsTopHalf, nullptr, cRed, cBlack},
          TCase{sbsBottomHalf, "skybox_bottom_half", cBlack, cRed}, TCase{sbTopTwoThirds, nullptr, cRed, cYellow},
          TCase{sbsTopHalfClamped, "skybox_top_half_clamped", cRed, cRed}}) {
        box->SetStyle(c.style);
        test::TRGBAImage image = Frame();
        EXPECT_EQ(At(image, 64, 32), c.above) << c.style;
        EXPECT_EQ(At(image, 64, 96), c.below) << c.style;
        if (c.golden != nullptr) {
            EXPECT_TRUE(test::MatchesGolden(image, Golden(c.golden))) << c.style;
        }
    }
}

TEST_F(SkyFrames, CloudsAreDrawnLastOverTheSkyAbove)
{
    TGLSkyBox* box = AddBox();
    AddColour("Clouds", clrWhite);
    box->SetMatNameClouds("Clouds");
    Look(VectorMake(0, 0, -1), VectorMake(0, 1, 0));
    test::TRGBAImage image = Frame();
    // The plane at 0.2 reaches out to ±16, drawn over the front face where it is nearer than the far plane (twice
    // the box's half size): from rays about 6° up.
    EXPECT_EQ(At(image, 64, 40), cWhite);
    EXPECT_EQ(At(image, 64, 10), cWhite);
    EXPECT_EQ(At(image, 64, 62), cRed);
    EXPECT_EQ(At(image, 64, 68), cRed);
    // An unknown material skips its face only.
    box->SetMatNameClouds("Nowhere");
    box->SetMatNameBottom("");
    Look(VectorMake(0, -1, 0), VectorMake(0, 0, 1));
    image = Frame();
    EXPECT_EQ(At(image, 64, 64), cBlack);
    Look(VectorMake(0, 0, 1), VectorMake(0, 1, 0));
    image = Frame();
    EXPECT_EQ(At(image, 64, 64), cGreen) << "the back face as before";
}

TEST_F(SkyFrames, WithoutALibraryNeitherTheBoxNorItsChildrenAreDrawn)
{
    TGLSkyBox* box = AddBox();
    TRenderCounter counter;
    auto* child = new TGLDirectOpenGL(owner.get());
    box->AddChild(child);
    child->OnRender = MakeMethod<&TRenderCounter::Draw>(&counter);
    Look(VectorMake(0, 0, -1), VectorMake(0, 1, 0));
    Frame();
    EXPECT_EQ(counter.count, 1);
    box->SetMaterialLibrary(nullptr);
    test::TRGBAImage image = Frame();
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(At(image, 64, 64), cBlack);
    box->SetMaterialLibrary(library);
    delete library;
    library = nullptr;
    EXPECT_EQ(box->MaterialLibrary(), nullptr) << "the library's removal is heard of";
    image = Frame();
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(At(image, 64, 64), cBlack);
}

TEST_F(SkyFrames, AFaceIsDrawnOncePerPassOfItsMaterial)
{
    AddBox();
    TGLLibMaterial* front = library->Materials()->GetLibMaterialByName("Front");
    front->Material()->FrontProperties()->Diffuse()->SetColor(0.4f, 0, 0);
    Look(VectorMake(0, 0, -1), VectorMake(0, 1, 0));
    test::TRGBAImage image = Frame();
    EXPECT_EQ(At(image, 64, 64), (TRGB{102, 0, 0}));
    auto* shader = new TSkyTwoPassShader(owner.get());
    front->SetShader(shader);
    image = Frame();
    EXPECT_EQ(shader->passes, 2);
    EXPECT_EQ(At(image, 64, 64), (TRGB{204, 0, 0})) << "0.4 added twice";
    Look(VectorMake(0, 1, 0), VectorMake(0, 0, 1));
    image = Frame();
    EXPECT_EQ(At(image, 64, 64), cBlue) << "the faces after it as before";
}

// ---- The sky dome ----

TEST_F(SkyFrames, TheSkyDomesCreationBandsAndStars)
{
    auto* dome = new TGLSkyDome(owner.get());
    scene->Objects()->AddChild(dome);
    // Z is up in the dome's frame.
    Look(VectorMake(1, 0, 0), VectorMake(0, 0, 1));
    test::TRGBAImage image = Frame();
    // The ray 7.57° up (row 55) meets the chord from the horizon (white) to 15° (blue) at t = tan e / (sin 15° +
    // tan e (1 - cos 15°)) = 0.5047 of its way.
    const int fromWhite = int(std::lround(255 * (1 - 0.5047)));
    EXPECT_TRUE(Near(At(image, 64, 55), {fromWhite, fromWhite, 255}, 3));
    EXPECT_EQ(At(image, 64, 100), cBlack) << "nothing below the horizon";
    Look(VectorMake(0, 0, 1), VectorMake(1, 0, 0));
    image = Frame();
    EXPECT_TRUE(Near(At(image, 64, 64), {35, 35, 142}, 3)) << "navy at the zenith";

    // One red star 20° below the horizon, of magnitude 2.5 (points of 2 pixels), and the seeded field.
    TSkyDomeStar* star = dome->Stars()->Add();
    star->SetDec(-20);
    star->SetMagnitude(2.5f);
    star->SetColor(clRed);
    Look(VectorMake(1, 0, 0), VectorMake(0, 0, 1));
    image = Frame();
    int red = 0;
    for (int y = RowAt(-20) - 2; y <= RowAt(-20) + 2; ++y)
        for (int x = 61; x <= 66; ++x)
            red = std::max(red, At(image, x, y)[0] * (At(image, x, y)[1] == 0 ? 1 : 0));
    EXPECT_GT(red, 128) << "the red star at row " << RowAt(-20);
    RandSeed = 1997;
    dome->Stars()->AddRandomStars(200, clWhite);
    Look(VectorMake(1, 0.3f, -0.2f), VectorMake(0, 0, 1));
    image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("skydome_stars")));
    int lit = 0;
    for (int y = 100; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            lit += At(image, x, y)[0] > 0 ? 1 : 0;
    EXPECT_GT(lit, 0) << "stars below the horizon";
}

TEST_F(SkyFrames, EarthDomesWithTheSunUpAndDown)
{
    auto* dome = new TGLEarthSkyDome(owner.get());
    scene->Objects()->AddChild(dome);
    struct TCase {
        float elevation;
        TRGB zenith;
    };
    // The zenith colour of the sky model for a turbidity of 15, worked out apart from the code.
    for (const TCase& c : {TCase{20, {108, 143, 215}}, TCase{-10, {62, 82, 123}}}) {
        dome->SetSunElevation(c.elevation);
        Look(VectorMake(1, 0.2f, 0.3f), VectorMake(0, 0, 1));
        test::TRGBAImage image = Frame();
        EXPECT_TRUE(test::MatchesGolden(image, Golden("earthdome_" + std::to_string(int(c.elevation)))));
        Look(VectorMake(0, 0, 1), VectorMake(1, 0, 0));
        image = Frame();
        EXPECT_TRUE(Near(At(image, 64, 64), c.zenith, 3)) << c.elevation;
        Look(VectorMake(0, 0, -1), VectorMake(1, 0, 0));
        image = Frame();
        EXPECT_TRUE(Near(At(image, 64, 64), {0, 51, 102}, 3)) << c.elevation << ": the deep colour at the nadir";
    }
}

} // namespace
} // namespace vx
