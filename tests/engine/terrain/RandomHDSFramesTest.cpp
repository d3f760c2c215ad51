// The fractal archipelago drawn off-screen: its textured islands under a still sea, and the waves of the animated
// sea at a fixed time, against goldens.
#include "engine/terrain/SGLRandomHDS.h"

#include "engine/scene/GLStage.h"
#include "rtl/MainLoop.h"
#include "support/GLFixture.h"
#include "support/Goldens.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vx {
namespace {

class ArchipelagoFrames : public testing::Test {
protected:
    ArchipelagoFrames()
    {
        // The clock stands 25 s after the sea's start: the animated sea's time T is 2.5.
        loop = std::make_unique<TMainLoop>(std::make_unique<TManualClockDriver>(RandomLandscapeStartTick() + 25000));
        owner = std::make_unique<TComponent>(nullptr);
        scene = new TGLStage(owner.get());
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        camera->SetDepthOfView(400);
        camera->SetFocalLength(30);
        viewer = new TGLMemoryViewer(owner.get());
        viewer->SetWidth(128);
        viewer->SetHeight(128);
        viewer->Buffer()->SetBackgroundColor(clBlack);
        viewer->Buffer()->SetLighting(false);
        viewer->Buffer()->SetFaceCulling(false);
        viewer->SetCamera(camera);
        library = new TGLMaterialLibrary(owner.get());
        terrain = new TGLTerrainRenderer(owner.get());
        scene->Objects()->AddChild(terrain);
        terrain->SetMaterialLibrary(library);
        archipelago = new TGLFractalArchipelago(owner.get());
        archipelago->SetTerrainRenderer(terrain);
        archipelago->SetCamera(camera);
        archipelago->SetDepth(5);
        archipelago->SetAmplitudeMin(30);
        archipelago->SetAmplitudeMax(60);
        archipelago->SetRoughnessMin(0.4f);
        archipelago->SetRoughnessMax(0.6f);
        archipelago->SetSeaLevel(0);
        archipelago->SetSeaTransparency(2);
        archipelago->SetGenerationRadius(1);
        archipelago->SetLandTileDensity(1);
        archipelago->Initialize(0, 0);
        // Above the south shore of the centre island, looking north over it.
        camera->Position()->SetPoint(16, -30, 40);
        camera->PointTo(PointMake(16, 24, 0), VectorMake(0, 0, 1));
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
    static std::string Golden(const std::string& name)
    {
        return (test::SourceFolder(__FILE__) / "fixtures" / (name + ".png")).string();
    }
    // Pixels whose blue is well above their red and green: the sea's colour (g, g, 1).
    static int SeaPixels(test::TRGBAImage& image)
    {
        int n = 0;
        for (int y = 0; y < image.Height; ++y)
            for (int x = 0; x < image.Width; ++x) {
                const uint8_t* p = image.Pixel(x, y);
                n += p[2] > 200 && p[0] < 220 && p[2] > p[0] + 30 ? 1 : 0;
            }
        return n;
    }

    std::unique_ptr<TMainLoop> loop;
    std::unique_ptr<TComponent> owner;
    TGLStage* scene = nullptr;
    TGLCamera* camera = nullptr;
    TGLMemoryViewer* viewer = nullptr;
    TGLMaterialLibrary* library = nullptr;
    TGLTerrainRenderer* terrain = nullptr;
    TGLFractalArchipelago* archipelago = nullptr;
};

TEST_F(ArchipelagoFrames, TexturedIslandsUnderAStillSea)
{
    ASSERT_EQ(archipelago->LandtileCount(), 9);
    test::TRGBAImage image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("archipelago_still")));
    EXPECT_GT(SeaPixels(image), 500) << "the sea covers the shallows";
    // Without its sea drawer the same view shows the islands' own textures only.
    terrain->OnHeightDataPostRender = {};
    test::TRGBAImage bare = Frame();
    EXPECT_LT(SeaPixels(bare), SeaPixels(image));
}

TEST_F(ArchipelagoFrames, AnimatedSeaAtAFixedTime)
{
    archipelago->SetSeaDynamic(true);
    archipelago->SetWaveAmplitude(0.5f);
    test::TRGBAImage image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("archipelago_waves")));
    // A second later the waves have moved.
    static_cast<TManualClockDriver&>(loop->Driver()).Advance(1000);
    test::TRGBAImage later = Frame();
    EXPECT_FALSE(test::MatchesGolden(later, Golden("archipelago_waves"), 2, false));
}

} // namespace
} // namespace vx
