// Lens flares, a planet atmosphere and a trail at 128 × 128 from a memory viewer. Besides the golden comparisons
// the cases check pixels worked out by hand.
#include "engine/effects/GLAtmosphere.h"
#include "engine/effects/GLLensFlare.h"
#include "engine/effects/GLTexLensFlare.h"
#include "engine/effects/GLTrail.h"
#include "engine/objects/GLObjects.h"
#include "rtl/System.h"
#include "rtl/graphics/Graphics.h"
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

// Unlit, black, no face culling; the camera at (0, 0, 10) looking down -z.
class EffectsGolden : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedSeed = RandSeed;
        owner = std::make_unique<TComponent>(nullptr);
        scene = new TGLStage(owner.get());
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        camera->Position()->SetPoint(0, 0, 10);
        camera->Direction()->SetVector(0, 0, -1);
        camera->SetFocalLength(25);
        viewer = new TGLMemoryViewer(owner.get());
        viewer->SetWidth(128);
        viewer->SetHeight(128);
        viewer->Buffer()->SetBackgroundColor(clBlack);
        viewer->Buffer()->SetLighting(false);
        viewer->Buffer()->SetFaceCulling(false);
        viewer->SetCamera(camera);
    }
    void TearDown() override { RandSeed = savedSeed; }

    test::TRGBAImage Frame()
    {
        viewer->Render();
        TGLContext* context = viewer->Buffer()->RenderingContext();
        context->Activate();
        test::TRGBAImage image = test::ReadFramebuffer(128, 128);
        context->Deactivate();
        return image;
    }
    static TRGB At(test::TRGBAImage& image, int column, int row)
    {
        const uint8_t* p = image.Pixel(column, row);
        return {p[0], p[1], p[2]};
    }
    // The pixel a world point shows at.
    TRGB AtWorld(test::TRGBAImage& image, float x, float y, float z)
    {
        const TAffineVector p = viewer->Buffer()->WorldToScreen(TAffineVector{x, y, z});
        return At(image, int(std::floor(p[0])), 127 - int(std::floor(p[1])));
    }
    static bool Black(const TRGB& c) { return c[0] == 0 && c[1] == 0 && c[2] == 0; }
    static std::string Golden(const std::string& name)
    {
        return (test::SourceFolder(__FILE__) / "fixtures" / (name + ".png")).string();
    }
    // A procedural flare right of the view's centre, 20 pixels in radius, drawn at full size at once.
    TGLLensFlare* AddFlare()
    {
        auto* flare = TGLBaseSceneObject::CreateAsChild<TGLLensFlare>(scene->Objects());
        flare->SetSize(20);
        flare->Dynamic = false;
        flare->SetAutoZTest(false);
        flare->Position()->SetPoint(1.5f, 0, 0);
        return flare;
    }
    // The picture's column and row of the flare's point (after a first frame).
    std::pair<int, int> FlarePixel()
    {
        const TAffineVector p = viewer->Buffer()->WorldToScreen(TAffineVector{1.5f, 0, 0});
        return {int(std::floor(p[0])), 127 - int(std::floor(p[1]))};
    }

    std::unique_ptr<TComponent> owner;
    TGLStage* scene = nullptr;
    TGLCamera* camera = nullptr;
    TGLMemoryViewer* viewer = nullptr;
    uint32_t savedSeed = 0;
};

TEST_F(EffectsGolden, AProceduralFlareWithEveryElement)
{
    AddFlare();
    test::TRGBAImage image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("LensFlareProcedural")));
    const auto [fx, fy] = FlarePixel();
    ASSERT_GT(fx, 80);
    ASSERT_LT(fx, 110);
    // The glow's centre alone adds (1, 1, 0.8) × 0.3; the rays and streaks start there too.
    const TRGB centre = At(image, fx, fy);
    EXPECT_GE(centre[0], 76);
    EXPECT_GE(centre[2], 61);
    // Everything but the secondaries lies within 1.5 × 20 pixels; the secondaries on the horizontal line through
    // the viewport centre, at most 5.5 pixels across: the corners stay black.
    for (const auto& [column, row] : {std::pair{0, 0}, {127, 0}, {0, 127}, {127, 127}, {fx, fy - 40}})
        EXPECT_TRUE(Black(At(image, column, row))) << column << ", " << row;
}

TEST_F(EffectsGolden, ASqueezedFlareWithTurnedStreaks)
{
    TGLLensFlare* flare = AddFlare();
    flare->SetSqueeze(0.5f);
    flare->SetStreakAngle(30);
    test::TRGBAImage image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("LensFlareSqueezed")));
    const auto [fx, fy] = FlarePixel();
    // Half height: nothing 17 pixels above or below the point (at most 0.5 × 30), while the rays reach 17 pixels
    // to the side.
    EXPECT_TRUE(Black(At(image, fx, fy - 17)));
    EXPECT_TRUE(Black(At(image, fx, fy + 17)));
    int lit = 0;
    for (int row = fy - 4; row <= fy + 4; ++row)
        lit += Black(At(image, fx + 17, row)) ? 0 : 1;
    EXPECT_GT(lit, 0);
}

TEST_F(EffectsGolden, AFlareWithBakedRays)
{
    auto* point = TGLBaseSceneObject::CreateAsChild<TGLRenderPoint>(scene->Objects());
    TGLLensFlare* flare = AddFlare();
    flare->SetPreRenderPoint(point);
    // The bake draws from the generator as it finds it.
    RandSeed = 4321;
    Frame();
    ASSERT_TRUE(flare->RaysBaked());
    test::TRGBAImage image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("LensFlareBaked")));
    // The baked square covers the flare's 40 × 40 pixels and replaces what lies below it, so the glow shows only
    // through the later ring and secondaries; outside the square the corners stay black.
    EXPECT_TRUE(Black(At(image, 0, 0)));
    EXPECT_TRUE(Black(At(image, 127, 127)));
}

// A 16 × 16 texture of one colour, enabled.
void Fill(TGLTexture* texture, TColor colour)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(16, 16);
    bitmap.Canvas()->Brush()->SetColor(colour);
    bitmap.Canvas()->FillRect(TRect{0, 0, 8, 16});
    bitmap.Canvas()->Brush()->SetColor(clBlack);
    bitmap.Canvas()->FillRect(TRect{8, 0, 16, 16});
    texture->SetImageClassName("TGLPersistentImage");
    static_cast<TGLPictureImage*>(texture->Image())->Picture()->Assign(&bitmap);
    texture->SetDisabled(false);
}

TEST_F(EffectsGolden, ATextureFlareFromFourTextures)
{
    auto* flare = TGLBaseSceneObject::CreateAsChild<TGLTextureLensFlare>(scene->Objects());
    flare->SetSize(16);
    flare->SetSeed(1000);
    flare->SetNumSecs(4);
    flare->SetAutoZTest(false);
    flare->Position()->SetPoint(1, 0, 0);
    Fill(flare->ImgGlow(), TColor(0x0000C0));
    Fill(flare->ImgRays(), TColor(0x00C000));
    Fill(flare->ImgRing(), TColor(0xC00000));
    Fill(flare->ImgSecondaries(), TColor(0x404040));
    test::TRGBAImage image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("TextureLensFlare")));
    EXPECT_TRUE(Black(At(image, 0, 0)));
    EXPECT_TRUE(Black(At(image, 127, 0)));
}

TEST_F(EffectsGolden, AnAtmosphereLitFromTheSideInBothBlendingModes)
{
    viewer->Buffer()->SetBackgroundColor(clGray);
    auto* sun = TGLBaseSceneObject::CreateAsChild<TGLDummyCube>(scene->Objects());
    sun->Position()->SetPoint(50, 0, 0);
    auto* air = TGLBaseSceneObject::CreateAsChild<TGLAtmosphere>(scene->Objects());
    air->SetOptimalAtmosphere(1.5f);
    air->SetSun(sun);
    test::TRGBAImage srcAlpha = Frame();
    EXPECT_TRUE(test::MatchesGolden(srcAlpha, Golden("AtmosphereSrcAlpha")));
    air->TogleBlendingMode();
    test::TRGBAImage dstColor = Frame();
    EXPECT_TRUE(test::MatchesGolden(dstColor, Golden("AtmosphereDstColor")));
    // Outside the atmosphere the background stays; the side towards the sun differs from the side away from it.
    EXPECT_EQ(At(srcAlpha, 2, 2), (TRGB{128, 128, 128}));
    EXPECT_NE(AtWorld(srcAlpha, 1.6f, 0, 0), AtWorld(srcAlpha, -1.6f, 0, 0));
    EXPECT_NE(AtWorld(srcAlpha, 1.6f, 0, 0), AtWorld(dstColor, 1.6f, 0, 0));
    EXPECT_EQ(AtWorld(srcAlpha, 0, 2.2f, 0), (TRGB{128, 128, 128})) << "beyond the rim";
}

TEST_F(EffectsGolden, ATrailBehindAnObjectOnACircle)
{
    // Seen from above the circle's plane.
    camera->Position()->SetPoint(0, 6, 8);
    camera->Direction()->SetVector(0, -0.6f, -0.8f);
    camera->Up()->SetVector(0, 0.8f, -0.6f);
    auto* mover = TGLBaseSceneObject::CreateAsChild<TGLDummyCube>(scene->Objects());
    auto* trail = TGLBaseSceneObject::CreateAsChild<TGLTrail>(scene->Objects());
    trail->MarkStyle = msUp;
    trail->MarkWidth = 0.2f;
    trail->TimeLimit = 0;
    trail->SetTrailObject(mover);
    trail->Material()->FrontProperties()->Diffuse()->SetColor(1, 0.5f, 0, 1);
    // Three quarters of a level circle of radius 2 around the origin, the ribbon upright (the mover's up vector).
    for (int i = 0; i <= 60; ++i) {
        const double a = i * 3.14159265358979 * 1.5 / 60;
        mover->Position()->SetPoint(static_cast<float>(2 * std::cos(a)), 0, static_cast<float>(2 * std::sin(a)));
        trail->CreateMark(mover, trail->MarkWidth, i * 0.01);
    }
    EXPECT_EQ(trail->Vertices()->Count(), 122) << "every mark is accepted, the first measured from the origin";
    test::TRGBAImage image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("TrailCircle")));
    // Faded from the newest end at (0, 0, -2) through (-2, 0, 0) to nothing at the oldest end at (2, 0, 0); the
    // middle of the circle stays black.
    const TRGB newest = AtWorld(image, -0.3f, 0, -1.97f);
    const TRGB middle = AtWorld(image, -2, 0, 0);
    const TRGB oldest = AtWorld(image, 2, 0, 0.1f);
    EXPECT_GT(newest[0], middle[0]);
    EXPECT_GT(middle[0], oldest[0]);
    EXPECT_GT(middle[0], 60);
    EXPECT_LT(oldest[0], 20);
    EXPECT_TRUE(Black(AtWorld(image, 0, 0, 0)));
    EXPECT_TRUE(Black(At(image, 2, 2)));
}

} // namespace
} // namespace vx
