// Particle pictures at 128 × 128 from a memory viewer: polygon particles added together, line particles, and two
// half-transparent particles of two managers drawn back to front. Besides the golden comparison each case checks
// pixels worked out by hand.
#include "engine/effects/GLLinePFX.h"
#include "engine/effects/GLParticleFX.h"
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
class ParticleGolden : public ::testing::Test {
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
    // A pixel's centre lies up to half a pixel from the point asked for; the colours sampled change by at most
    // about 14 a pixel.
    static void ExpectNear(const TRGB& actual, const TRGB& expected, const char* what)
    {
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(actual[i], expected[i], 8) << what << ", channel " << i;
    }

    std::unique_ptr<TComponent> owner;
    TGLStage* scene = nullptr;
    TGLCamera* camera = nullptr;
    TGLMemoryViewer* viewer = nullptr;
    TGLParticleFXRenderer* renderer = nullptr;
};

TEST_F(ParticleGolden, PolygonParticlesAddUp)
{
    auto* manager = new TGLPolygonPFXManager(owner.get());
    manager->SetRenderer(renderer);
    manager->ColorInner()->SetColor(0.5f, 0, 0, 1);
    manager->ColorOuter()->SetColor(0, 0, 1, 0);
    manager->ParticleSize = 1;
    manager->CreateParticle()->Position = {-0.5f, 0, 0};
    manager->CreateParticle()->Position = {0.5f, 0, 0};
    test::TRGBAImage image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("ParticlesPolygonAdditive")));
    // A centre: half red at full alpha; the other particle's rim adds nothing there.
    ExpectNear(At(image, -0.5f, 0), {128, 0, 0}, "centre");
    // Halfway between: each fan halfway to its first corner, (0.25, 0, 0.5) at alpha 0.5, added twice.
    ExpectNear(At(image, 0, 0.01f), {64, 0, 128}, "between");
    ExpectNear(At(image, 0, 1.5f), {0, 0, 0}, "outside");
    EXPECT_EQ(renderer->LastParticleCount(), 2);
}

TEST_F(ParticleGolden, LineParticlesStreakAlongTheirMotion)
{
    auto* manager = new TGLLinePFXManager(owner.get());
    manager->SetRenderer(renderer);
    manager->ColorInner()->SetColor(1, 1, 1, 1);
    manager->ColorOuter()->SetColor(1, 1, 1, 0);
    manager->ParticleSize = 1;
    manager->SetDefaultLength(3);
    TGLParticle* across = manager->CreateParticle();
    across->Position = {0, 1, 0};
    across->Velocity = {5, 0, 0};
    TGLParticle* down = manager->CreateParticle();
    down->Position = {-1, -1, 0};
    down->Velocity = {0, -2, 0};
    test::TRGBAImage image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("ParticlesLines")));
    ExpectNear(At(image, 1.2f, 1), {255, 255, 255}, "on the horizontal streak's middle line");
    ExpectNear(At(image, 1.8f, 1), {0, 0, 0}, "beyond its end");
    ExpectNear(At(image, 1.2f, 1.5f), {128, 128, 128}, "halfway to its edge");
    ExpectNear(At(image, -1, -2.2f), {255, 255, 255}, "on the vertical streak's middle line");
    ExpectNear(At(image, 1, -1), {0, 0, 0}, "beside the streaks");
}

TEST_F(ParticleGolden, TransparentParticlesAreDrawnBackToFront)
{
    renderer->SetBlendingMode(bmTransparency);
    // The near particle's manager comes first, so list order alone would draw it first.
    auto* nearRed = new TGLPolygonPFXManager(owner.get());
    auto* farGreen = new TGLPolygonPFXManager(owner.get());
    for (auto [manager, r, g] : {std::tuple{nearRed, 1.0f, 0.0f}, std::tuple{farGreen, 0.0f, 1.0f}}) {
        manager->SetRenderer(renderer);
        manager->SetBlendingMode(bmTransparency);
        manager->ColorInner()->SetColor(r, g, 0, 0.5f);
        manager->ColorOuter()->SetColor(r, g, 0, 0.5f);
        manager->ParticleSize = 1.5f;
    }
    nearRed->CreateParticle()->Position = {0.5f, 0, 2};
    farGreen->CreateParticle()->Position = {-0.5f, 0, -2};
    test::TRGBAImage image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("ParticlesTransparency")));
    // Green over black, then red over that: (0.5, 0.25, 0).
    ExpectNear(At(image, 0, 0, 0), {128, 64, 0}, "overlap");
    ExpectNear(At(image, 1.5f, 0, 2), {128, 0, 0}, "red alone");
    ExpectNear(At(image, -1.8f, 0, -2), {0, 128, 0}, "green alone");
}

} // namespace
} // namespace vx
