// Fire and lightning pictures at 128 × 128 from a memory viewer: particles placed by hand and a seeded fire, a
// straight and a seeded bolt. Besides the golden comparisons the cases check pixels worked out by hand.
#include "engine/effects/GLFireFX.h"
#include "engine/effects/GLThorFX.h"
#include "engine/objects/GLObjects.h"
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

// Unlit, black, no face culling; the camera at (0, 0, 10) looking down -z; one dummy cube at the origin carries
// the effects.
class FireThorGolden : public ::testing::Test {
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
        carrier = TGLBaseSceneObject::CreateAsChild<TGLDummyCube>(scene->Objects());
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
    // The pixel a world point shows at.
    TRGB At(test::TRGBAImage& image, float x, float y)
    {
        const TAffineVector s = viewer->Buffer()->WorldToScreen(TAffineVector{x, y, 0});
        const int column = int(std::floor(s[0]));
        const int row = 127 - int(std::floor(s[1]));
        if (column < 0 || column > 127 || row < 0 || row > 127) {
            ADD_FAILURE() << "off the picture";
            return {-1, -1, -1};
        }
        const uint8_t* p = image.Pixel(column, row);
        return {p[0], p[1], p[2]};
    }
    static bool IsBlack(test::TRGBAImage image)
    {
        for (int row = 0; row < 128; ++row)
            for (int column = 0; column < 128; ++column) {
                const uint8_t* p = image.Pixel(column, row);
                if (p[0] != 0 || p[1] != 0 || p[2] != 0)
                    return false;
            }
        return true;
    }
    static std::string Golden(const std::string& name)
    {
        return (test::SourceFolder(__FILE__) / "fixtures" / (name + ".png")).string();
    }
    // A pixel's centre lies up to half a pixel from the point asked for: a fan's fade is steepest at its centre,
    // where that is 6% of a unit radius (tolerance 24); elsewhere the colours change by at most 14 a pixel.
    static void ExpectNear(const TRGB& actual, const TRGB& expected, const char* what, int tolerance = 8)
    {
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(actual[i], expected[i], tolerance) << what << ", channel " << i;
    }

    std::unique_ptr<TComponent> owner;
    TGLStage* scene = nullptr;
    TGLCamera* camera = nullptr;
    TGLMemoryViewer* viewer = nullptr;
    TGLBaseSceneObject* carrier = nullptr;
    uint32_t savedSeed = 0;
};

TEST_F(FireThorGolden, FireParticlesAreFansFadingToTheRimInTheirObjectsFrame)
{
    auto* manager = new TGLFireFXManager(owner.get());
    GetOrCreateFireFX(carrier)->SetManager(manager);
    TGLColor inner(nullptr, TColorVector{1, 0.5f, 0, 1});
    TGLColor outer(nullptr, TColorVector{0, 0, 1, 1});
    manager->SetInnerColor(&inner);
    manager->SetOuterColor(&outer);
    manager->UseInterval = false;
    manager->SetMaxParticles(2);
    manager->UpdateFire(0, 1, 1, 1);
    TFireParticle* p = manager->Particles();
    // Left at full alpha; right half way through its life: alpha 1 × 0.5 / 1².
    p[0] = {{-1, 0, 0, 1}, {0, 0, 0, 0}, 1, 1, 1};
    p[1] = {{1, 0, 0, 1}, {0, 0, 0, 0}, 1, 0.5f, 1};
    carrier->Position()->SetPoint(0, 0.5f, 0);
    test::TRGBAImage image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("FireParticles")));
    ExpectNear(At(image, -1, 0.5f), {255, 128, 0}, "left centre", 24);
    ExpectNear(At(image, 1, 0.5f), {128, 64, 0}, "right centre", 24);
    // Half way to the rim along x: half the inner and half the outer colour at alpha 0.5, added.
    ExpectNear(At(image, -1.5f, 0.5f), {64, 32, 64}, "left, half way to the rim");
    ExpectNear(At(image, 0, 0.5f), {0, 0, 0}, "between");

    // With a reference the particles are in world coordinates: the carrier's place no longer counts.
    auto* reference = TGLBaseSceneObject::CreateAsChild<TGLDummyCube>(scene->Objects());
    manager->SetReference(reference);
    image = Frame();
    ExpectNear(At(image, -1, 0), {255, 128, 0}, "left centre in world coordinates", 24);
    // Up by 0.5 is 0.5 / 0.86 of the way to the upper edge: t = 0.58, (1 - t)² × inner + t (1 - t) × outer.
    ExpectNear(At(image, -1, 0.5f), {45, 22, 62}, "towards the upper rim");

    // A single particle is not drawn.
    manager->SetMaxParticles(1);
    ASSERT_EQ(manager->ParticleCount(), 1);
    EXPECT_TRUE(IsBlack(Frame()));
}

TEST_F(FireThorGolden, ASeededFire)
{
    RandSeed = 5150;
    auto* manager = new TGLFireFXManager(owner.get());
    GetOrCreateFireFX(carrier)->SetManager(manager);
    carrier->Position()->SetPoint(0, -2, 0);
    manager->SetMaxParticles(64);
    manager->ParticleSize = 0.5f;
    manager->FireRadius = 0.5f;
    manager->FireDensity = 0.5f;
    manager->ParticleInterval = 0.02f;
    for (int tick = 0; tick < 60; ++tick)
        manager->UpdateFire(0.04, manager->ParticleInterval, 3, manager->FireDensity);
    ASSERT_GT(manager->ParticleCount(), 1);
    test::TRGBAImage image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("FireSeeded")));
    ExpectNear(At(image, 3, 0), {0, 0, 0}, "beside the flame");
    const TRGB base = At(image, 0, -1.5f);
    EXPECT_GT(base[0], 100) << "the flame's body";
    EXPECT_EQ(base[2], 0) << "red and yellow only";
}

TEST_F(FireThorGolden, AStraightBoltHasAWhiteCoreAndABlueGlow)
{
    auto* manager = new TGLThorFXManager(owner.get());
    GetOrCreateThorFX(carrier)->SetManager(manager);
    manager->SetMaxpoints(16);
    manager->Wildness = 0;
    manager->Target()->SetPoint(0, 2, 0);
    manager->GlowSize = 0.25f;
    manager->BuildBolt();
    test::TRGBAImage image = Frame();
    ExpectNear(At(image, 0, 1), {255, 255, 255}, "on the core");
    ExpectNear(At(image, 0, -0.5f), {0, 0, 0}, "before the origin");
    ExpectNear(At(image, 1, 1), {0, 0, 0}, "beside the bolt");
    const TRGB glow = At(image, 0.2f, 1);
    EXPECT_GT(glow[2], 0) << "the glow reaches beside the core";
    EXPECT_GE(glow[2], glow[0]) << "and fades towards blue";

    manager->Core = false;
    manager->Glow = false;
    EXPECT_TRUE(IsBlack(Frame()));
    manager->Core = true;
    // Fewer points before the next tick: only the valid ones are drawn.
    manager->SetMaxpoints(4);
    image = Frame();
    ExpectNear(At(image, 0, 0.25f), {255, 255, 255}, "the short bolt");
    ExpectNear(At(image, 0, 1.5f), {0, 0, 0}, "past its valid points");
    for (const int points : {1, 0}) {
        manager->SetMaxpoints(points);
        manager->BuildBolt();
        EXPECT_TRUE(IsBlack(Frame())) << points << " points";
    }
}

TEST_F(FireThorGolden, ASeededBolt)
{
    RandSeed = 8128;
    auto* manager = new TGLThorFXManager(owner.get());
    GetOrCreateThorFX(carrier)->SetManager(manager);
    carrier->Position()->SetPoint(-2, -2, 0);
    manager->Target()->SetPoint(4, 4, 0);
    manager->Wildness = 2;
    manager->Vibrate = 0.1f;
    manager->BuildBolt();
    test::TRGBAImage image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("ThorSeeded")));
    ExpectNear(At(image, -2, -2), {255, 255, 255}, "the bolt starts at the carrier");
    ExpectNear(At(image, -3, 3), {0, 0, 0}, "far from the bolt");
}

} // namespace
} // namespace vx
