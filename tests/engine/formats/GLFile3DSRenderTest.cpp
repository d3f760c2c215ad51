// What the 3DS scene objects draw: a free form turned by its own rotation, and the wire symbols of the 3DS light
// and camera, which show only while the global switch is on.
#include "engine/formats/GLFile3DSSceneObjects.h"
#include "engine/formats/Types3DS.h"
#include "engine/formats/support/Chunks3DS.h"
#include "engine/formats/support/ModelFixtures.h"
#include "support/GLFixture.h"
#include "support/Goldens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

namespace vx {
namespace {

using fixtures::Bytes3DS;
using fixtures::Chunk3DS;
using fixtures::String3DS;
using fixtures::TBytes;

// A 64 × 64 memory viewer on a black, unlit scene looking down -z from (0, 0, 10) with a focal length of 10: a
// point (x, y) of the z = 0 plane shows at column 32 + 32 × x × near / 5 and row 32 - 32 × y × near / 5.
class TScene3DS {
public:
    TScene3DS()
    {
        owner = std::make_unique<TComponent>(nullptr);
        scene = new TGLStage(owner.get());
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        camera->Position()->SetPoint(0, 0, 10);
        camera->Direction()->SetVector(0, 0, -1);
        camera->SetFocalLength(10);
        viewer = new TGLMemoryViewer(owner.get());
        viewer->SetWidth(64);
        viewer->SetHeight(64);
        viewer->Buffer()->SetBackgroundColor(clBlack);
        viewer->Buffer()->SetLighting(false);
        viewer->Buffer()->SetFaceCulling(false);
        viewer->SetCamera(camera);
    }

    static constexpr float kNear = 10.0f * 2 * 96 / (25.4f * 64);
    static int Column(float x) { return int(32 + 32 * x * kNear / 5); }
    static int Row(float y) { return int(32 - 32 * y * kNear / 5); }

    test::TRGBAImage Frame()
    {
        viewer->Render();
        TGLContext* context = viewer->Buffer()->RenderingContext();
        context->Activate();
        test::TRGBAImage image = test::ReadFramebuffer(64, 64);
        context->Deactivate();
        return image;
    }
    static int Red(test::TRGBAImage& image, int x, int y) { return image.Pixel(x, y)[0]; }
    static int LitPixels(test::TRGBAImage& image)
    {
        int lit = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                lit += Red(image, x, y) > 0 ? 1 : 0;
        return lit;
    }
    static std::string Golden(const std::string& name)
    {
        return (test::SourceFolder(__FILE__) / "fixtures" / (name + ".png")).string();
    }

    std::unique_ptr<TComponent> owner;
    TGLStage* scene = nullptr;
    TGLCamera* camera = nullptr;
    TGLMemoryViewer* viewer = nullptr;
};

// A bar from x = -3 to 3, 0.5 high, in the z = 0 plane.
std::string Bar3DS()
{
    TBytes points;
    points.UInt16(4).Vector({-3, -0.25f, 0}).Vector({3, -0.25f, 0}).Vector({3, 0.25f, 0}).Vector({-3, 0.25f, 0});
    TBytes faces;
    faces.UInt16(2).UInt16(0).UInt16(1).UInt16(2).UInt16(0).UInt16(0).UInt16(2).UInt16(3).UInt16(0);
    return Bytes3DS(Chunk3DS(M3DMAGIC, {},
                             {Chunk3DS(MDATA, {},
                                       {Chunk3DS(NAMED_OBJECT, String3DS("bar"),
                                                 {Chunk3DS(N_TRI_OBJECT, {},
                                                           {Chunk3DS(POINT_ARRAY, points.Data()),
                                                            Chunk3DS(FACE_ARRAY, faces.Data())})})})}));
}

TEST(File3DSRender, TheFreeFormsOwnRotationTurnsTheMesh)
{
    TScene3DS s;
    auto* form = new TGLFile3DSFreeForm(s.owner.get());
    s.scene->Objects()->AddChild(form);
    auto stream = fixtures::StreamOf(Bar3DS());
    form->LoadFromStream("bar.3ds", stream.get());

    test::TRGBAImage flat = s.Frame();
    EXPECT_GT(TScene3DS::Red(flat, TScene3DS::Column(2), 32), 0);
    EXPECT_EQ(TScene3DS::Red(flat, 32, TScene3DS::Row(2)), 0);

    form->S_Rot3DS()->SetVector(0, 0, 1, std::numbers::pi_v<float> / 2);
    form->Rot3DS()->SetVector(0, 0, 1, 0);
    test::TRGBAImage turned = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(turned, TScene3DS::Golden("file3ds_freeform_quarter_turn")));
    EXPECT_EQ(TScene3DS::Red(turned, TScene3DS::Column(2), 32), 0);
    EXPECT_GT(TScene3DS::Red(turned, 32, TScene3DS::Row(2)), 0);
    EXPECT_GT(TScene3DS::Red(turned, 32, TScene3DS::Row(-2)), 0);
    // Rendered once, the dimensions follow the rotation: half the bar's length along y.
    const TVector dimensions = form->AxisAlignedDimensionsUnscaled();
    EXPECT_NEAR(std::fabs(dimensions[0]), 0.25f, 1e-5);
    EXPECT_NEAR(std::fabs(dimensions[1]), 3, 1e-5);
}

TEST(File3DSRender, LightAndCameraSymbolsShowOnlyWithTheSwitchOn)
{
    TScene3DS s;
    auto* light = new TGLFile3DSLight(s.owner.get());
    s.scene->Objects()->AddChild(light);
    light->Position()->SetPoint(-2, 1, 0);
    light->SetShining(false);
    auto* camera = new TGLFile3DSCamera(s.owner.get());
    s.scene->Objects()->AddChild(camera);
    camera->Position()->SetPoint(2, -1, 0);
    camera->CameraTargetPos()->SetPoint(3, -1, -1);

    test::TRGBAImage off = s.Frame();
    EXPECT_EQ(TScene3DS::LitPixels(off), 0);

    vGLFile3DSSceneObjects_RenderCameraAndLights = true;
    test::TRGBAImage on = s.Frame();
    vGLFile3DSSceneObjects_RenderCameraAndLights = false;
    EXPECT_TRUE(test::MatchesGolden(on, TScene3DS::Golden("file3ds_light_and_camera_symbols")));
    // Both symbols sit around their objects: lines left of the centre near the light, right of it near the camera.
    int left = 0;
    int right = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (TScene3DS::Red(on, x, y) > 0)
                (x < 32 ? left : right)++;
    EXPECT_GT(left, 4);
    EXPECT_GT(right, 4);

    test::TRGBAImage again = s.Frame();
    EXPECT_EQ(TScene3DS::LitPixels(again), 0);
}

} // namespace
} // namespace vx
