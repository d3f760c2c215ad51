// Sprite pictures at 128 × 128 from a memory viewer: light spots added with life colours, Perlin puffs in
// transparency, fading sprites turned by π/4, a picture painted by a handler, and a base manager that draws
// nothing. Besides the golden comparison each case checks pixels worked out by hand.
#include "engine/effects/GLParticleFX.h"
#include "engine/effects/GLPerlinPFX.h"
#include "engine/scene/GLGraphics.h"
#include "support/GLFixture.h"
#include "support/Goldens.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>

namespace vx {
namespace {

using TRGB = std::array<int, 3>;

// Unlit, black, no face culling; the camera at (0, 0, 10) looking down -z.
class SpriteGolden : public ::testing::Test {
protected:
    void SetUp() override
    {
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
        renderer = TGLBaseSceneObject::CreateAsChild<TGLParticleFXRenderer>(scene->Objects());
    }
    void TearDown() override { owner.reset(); }

    test::TRGBAImage Frame()
    {
        viewer->Render();
        TGLContext* context = viewer->Buffer()->RenderingContext();
        context->Activate();
        test::TRGBAImage image = test::ReadFramebuffer(128, 128);
        context->Deactivate();
        return image;
    }
    // The pixel a world point shows at.
    TRGB At(test::TRGBAImage& image, float x, float y, float z = 0)
    {
        const TAffineVector s = viewer->Buffer()->WorldToScreen(TAffineVector{x, y, z});
        const int column = int(std::floor(s[0]));
        const int row = 127 - int(std::floor(s[1]));
        if (column < 0 || column > 127 || row < 0 || row > 127) {
            ADD_FAILURE() << "off the picture";
            return {-1, -1, -1};
        }
        const uint8_t* p = image.Pixel(column, row);
        return {p[0], p[1], p[2]};
    }
    static std::string Golden(const std::string& name)
    {
        return (test::SourceFolder(__FILE__) / "fixtures" / (name + ".png")).string();
    }
    static void ExpectNear(const TRGB& actual, const TRGB& expected, const char* what, int tolerance = 8)
    {
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(actual[i], expected[i], tolerance) << what << ", channel " << i;
    }
    static void ExpectBlack(const test::TRGBAImage& image)
    {
        int lit = 0;
        for (size_t i = 0; i < image.Pixels.size(); i += 4)
            lit += image.Pixels[i] != 0 || image.Pixels[i + 1] != 0 || image.Pixels[i + 2] != 0;
        EXPECT_EQ(lit, 0);
    }

    std::unique_ptr<TComponent> owner;
    TGLStage* scene = nullptr;
    TGLCamera* camera = nullptr;
    TGLMemoryViewer* viewer = nullptr;
    TGLParticleFXRenderer* renderer = nullptr;
};

// Paints the handler's picture: 8 × 8, the left half red and the right half green, or all white.
struct TPainter : TObject {
    bool Halves = true;
    void Paint(TObject*, TGLBitmap32* bmp, int32_t&)
    {
        bmp->SetWidth(8);
        bmp->SetHeight(8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                bmp->Data()[y * 8 + x] = !Halves ? TGLPixel32{255, 255, 255, 255}
                                                 : (x < 4 ? TGLPixel32{255, 0, 0, 255} : TGLPixel32{0, 255, 0, 255});
    }
};

TEST_F(SpriteGolden, PointLightsAddUpInTheirLifeColours)
{
    auto* manager = new TGLPointLightPFXManager(owner.get());
    manager->SetRenderer(renderer);
    manager->SetTexMapSize(3);
    manager->ParticleSize = 2;
    manager->ColorInner()->SetColor(1, 1, 1, 1);
    TPFXLifeColor* stage = manager->LifeColors()->Items(0);
    stage->SetLifeTime(2);
    stage->ColorInner()->SetColor(1, 0, 0, 1);
    manager->CreateParticle()->Position = {-1.5f, 0, 0};
    manager->CreateParticle()->Position = {1.5f, 0, 0};
    manager->CreateParticle()->Position = {1.5f, 0.4f, 0};
    TProgressTimes t;
    t.newTime = 1; // age 1 of 2: halfway from white to red
    manager->DoProgress(t);
    test::TRGBAImage image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("SpritesPointLightAdditive")));
    // The centre texels of the 8 × 8 spot are 210: (1, 0.5, 0.5) × 210/255, added with alpha 210/255.
    const float k = 210.0f / 255 * 210 / 255;
    ExpectNear(At(image, -1.5f, 0), {int(255 * k), int(128 * k), int(128 * k)}, "one spot's centre");
    ExpectNear(At(image, -1.5f, 1.35f), {0, 0, 0}, "outside the spot's circle, inside its square");
    const TRGB overlap = At(image, 1.5f, 0.2f);
    EXPECT_GT(overlap[0], At(image, -1.5f, 0.2f)[0]) << "two spots add up";
    ExpectNear(At(image, 0, 0), {0, 0, 0}, "between");
}

TEST_F(SpriteGolden, PerlinPuffsInTransparencyTakeTheirQuarters)
{
    renderer->SetBlendingMode(bmTransparency);
    auto* manager = new TGLPerlinPFXManager(owner.get());
    manager->SetRenderer(renderer);
    manager->SetBlendingMode(bmTransparency);
    manager->SetTexMapSize(4);
    manager->ParticleSize = 1.5f;
    manager->ColorInner()->SetColor(1, 1, 1, 1);
    const float xs[4] = {-2.4f, -0.8f, 0.8f, 2.4f};
    for (float x : xs)
        manager->CreateParticle()->Position = {x, 0, 0};
    test::TRGBAImage image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("SpritesPerlinTransparency")));

    // Over black a puff shows its luminance times its alpha; its centre is the middle of its 8 × 8 quarter.
    TGLBitmap32 bmp;
    int32_t format = 0;
    manager->PaintSprite(&bmp, format);
    // IDs 0 … 3 take the quarters whose top right corner is (1, 1), (0.5, 1), (1, 0.5) and (0.5, 0.5): columns from
    // 8 or 0, rows from 8 or 0.
    const int columns[4] = {8, 0, 8, 0};
    const int rows[4] = {8, 8, 0, 0};
    for (int id = 0; id < 4; ++id) {
        float sum = 0;
        for (int dy = 3; dy <= 4; ++dy)
            for (int dx = 3; dx <= 4; ++dx) {
                const TGLPixel32& p = bmp.Data()[(rows[id] + dy) * 16 + columns[id] + dx];
                sum += p.r * (p.a / 255.0f);
            }
        const int expected = int(sum / 4);
        const TRGB centre = At(image, xs[id], 0);
        ExpectNear(centre, {expected, expected, expected}, "puff centre", 12);
        EXPECT_EQ(centre[0], centre[2]) << "grey";
    }
    ExpectNear(At(image, 0, 1.2f), {0, 0, 0}, "above the puffs");
}

TEST_F(SpriteGolden, FadingSpritesTurnedAnEighthStandOnTheirCorners)
{
    TPainter painter;
    painter.Halves = false;
    auto* manager = new TGLCustomSpritePFXManager(owner.get());
    manager->OnPrepareTextureImage = MakeMethod<&TPainter::Paint>(&painter);
    manager->SetRenderer(renderer);
    manager->SetColorMode(scmFade);
    manager->SetRotation(float(std::numbers::pi / 4));
    manager->ParticleSize = 3;
    manager->ColorInner()->SetColor(1, 0, 0, 1);
    manager->ColorOuter()->SetColor(0, 0, 1, 1);
    manager->CreateParticle();
    test::TRGBAImage image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("SpritesFadeRotated")));
    // The corners lie on the axes at distance 3: inside is |x| + |y| ≤ 3, coloured from red at the centre to blue
    // at the rim.
    ExpectNear(At(image, 0, 0), {255, 0, 0}, "centre");
    ExpectNear(At(image, 2.7f, 0), {26, 0, 230}, "near the right corner");
    ExpectNear(At(image, 0.9f, 0.9f), {102, 0, 153}, "0.6 of the way to an edge");
    ExpectNear(At(image, 1.8f, 1.8f), {0, 0, 0}, "where the unturned square's corner would be");
}

TEST_F(SpriteGolden, TheHandlersPictureIsDrawnAsItIs)
{
    TPainter painter;
    auto* manager = new TGLCustomSpritePFXManager(owner.get());
    manager->OnPrepareTextureImage = MakeMethod<&TPainter::Paint>(&painter);
    manager->SetRenderer(renderer);
    manager->SetColorMode(scmNone);
    manager->ParticleSize = 3;
    manager->CreateParticle();
    test::TRGBAImage image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("SpritesCustomHalves")));
    // The quad spans ±3 / √2 ≈ ±2.12; s runs left to right, so the bitmap's left columns are on the left.
    ExpectNear(At(image, -1.06f, 0.5f), {255, 0, 0}, "left half");
    ExpectNear(At(image, 1.06f, -0.5f), {0, 255, 0}, "right half");
    ExpectNear(At(image, 2.5f, 0), {0, 0, 0}, "outside");
}

TEST_F(SpriteGolden, ABaseSpriteManagerDrawsNothing)
{
    for (TBlendingMode mode : {bmAdditive, bmOpaque}) {
        auto* manager = new TGLBaseSpritePFXManager(owner.get());
        manager->SetRenderer(renderer);
        manager->SetBlendingMode(mode);
        manager->ParticleSize = 3;
        manager->ColorInner()->SetColor(1, 1, 1, 1);
        manager->CreateParticle();
    }
    viewer->Buffer()->SetBackgroundColor(clBlack);
    test::TRGBAImage image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("SpritesBaseNothing")));
    ExpectBlack(image);
    EXPECT_EQ(renderer->LastParticleCount(), 2);
}

} // namespace
} // namespace vx
