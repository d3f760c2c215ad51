// Explosion and particles-object pictures at 128 × 128 from a memory viewer: a fan of twelve faces after five
// frames of flight, and a particles object with its locator cube and three cube particles. Besides the golden
// comparisons the cases check pixels worked out by hand.
#include "engine/effects/GLExplosionFx.h"
#include "engine/effects/GLParticles.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "rtl/System.h"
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
class ExplosionParticlesGolden : public ::testing::Test {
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
    // The pixel a world point in the z = 0 plane shows at.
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
    static bool IsBlack(const TRGB& c) { return c[0] == 0 && c[1] == 0 && c[2] == 0; }
    static std::string Golden(const std::string& name)
    {
        return (test::SourceFolder(__FILE__) / "fixtures" / (name + ".png")).string();
    }

    std::unique_ptr<TComponent> owner;
    TGLStage* scene = nullptr;
    TGLCamera* camera = nullptr;
    TGLMemoryViewer* viewer = nullptr;
    uint32_t savedSeed = 0;
};

TEST_F(ExplosionParticlesGolden, AFanAfterFiveFramesOfFlightUpwards)
{
    RandSeed = 777;
    auto* mesh = TGLBaseSceneObject::CreateAsChild<TGLFreeForm>(scene->Objects());
    TMeshObject* mo = TMeshObject::CreateOwned(mesh->MeshObjects());
    mo->SetMode(momTriangles);
    // Twelve faces round the origin, radius 1.
    for (int i = 0; i < 12; ++i) {
        const double a = 2 * std::numbers::pi * i / 12, b = 2 * std::numbers::pi * (i + 1) / 12;
        mo->Vertices()->Add(TAffineVector{0, 0, 0});
        mo->Vertices()->Add(TAffineVector{float(std::cos(a)), float(std::sin(a)), 0});
        mo->Vertices()->Add(TAffineVector{float(std::cos(b)), float(std::sin(b)), 0});
    }
    auto* effect = TXCollectionItem::Create<TGLBExplosionFX>(mesh->Effects());
    TGLCoordinates3 up(nullptr, TVector{0, 1, 0, 0}, csVector);
    effect->SetDirection(&up);
    effect->SetSpeed(0.2f);
    effect->Enabled = true;
    test::TRGBAImage image;
    for (int i = 0; i < 5; ++i)
        image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("ExplosionFiveFrames")));
    // Five steps of 0.2 up: the fan's middle is at (0, 1); its lower rim, once at y = -0.9, is empty. Each face has
    // turned by at most 10 degrees about its own centre, so its centre (radius 0.64 from the middle, half way
    // between its two rim corners' angles) stays covered.
    EXPECT_FALSE(IsBlack(At(image, 0.45f, 1.45f))) << "face 1's centre, moved up by one";
    EXPECT_FALSE(IsBlack(At(image, -0.17f, 1.62f))) << "face 3's centre, moved up by one";
    EXPECT_TRUE(IsBlack(At(image, 0, -0.7f))) << "where the lower rim was";
    EXPECT_TRUE(IsBlack(At(image, 1.6f, 1.0f))) << "beside the fan";
}

TEST_F(ExplosionParticlesGolden, ALocatorCubeAndThreeCubeParticles)
{
    auto* particles = TGLBaseSceneObject::CreateAsChild<TGLParticles>(scene->Objects());
    particles->SetCubeSize(3);
    particles->SetVisibleAtRunTime(true);
    TGLColor green(nullptr, TColorVector{0, 1, 0, 1});
    particles->SetEdgeColor(&green);
    auto* templ = new TGLCube(particles);
    particles->AddChild(templ);
    templ->SetCubeWidth(0.5f);
    templ->SetCubeHeight(0.5f);
    templ->SetCubeDepth(0.5f);
    const float xs[3] = {-2.5f, 0, 2.5f};
    for (float x : xs) {
        TGLBaseSceneObject* p = particles->CreateParticle();
        p->Position()->SetPoint(x, -2.5f, 0);
    }
    test::TRGBAImage image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("ParticlesObject")));
    for (float x : xs)
        EXPECT_FALSE(IsBlack(At(image, x, -2.5f))) << "the particle at " << x;
    EXPECT_TRUE(IsBlack(At(image, 0, 0))) << "the template is not drawn";
    EXPECT_TRUE(IsBlack(At(image, 1, 1))) << "inside the cube's outline";
    // Somewhere along the front lower edge (y = -1.5 at z = 1.5, seen from 8.5) the stipple lets green through.
    bool greenSeen = false;
    for (float x = -1.4f; x < 1.4f; x += 0.05f) {
        const float y = -1.5f * 10 / 8.5f;
        const TRGB c = At(image, x, y);
        greenSeen = greenSeen || (c[1] > 64 && c[0] < 32 && c[2] < 32);
    }
    EXPECT_TRUE(greenSeen);
}

} // namespace
} // namespace vx
