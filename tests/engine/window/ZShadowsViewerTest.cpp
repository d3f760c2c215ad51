// The z-buffer shadows drawn in a 64 × 64 window viewer: a white floor at z = 0 and a red unit cube at (0, 0, 2)
// seen from (0, 0, 10); the light's memory viewer looks the same way from (2, 0, 10), so the cube hides from it
// the floor between x = −1.33 and about 0, of which x < −0.67 shows beside the cube.
#include "engine/objects/GLObjects.h"
#include "engine/scene/GLStage.h"
#include "engine/window/GLSurfaceWidget.h"
#include "engine/window/GLWin32Viewer.h"
#include "engine/window/GLzBuffer.h"
#include "forms/Forms.h"
#include "support/GLFixture.h"
#include "support/Goldens.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vx {
namespace {

class TFrameCounter : public TObject {
public:
    int Frames = 0;
    void Count(TObject*) { ++Frames; }
};

class ZShadowsViewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application()->Initialize();
        owner = std::make_unique<TComponent>(nullptr);
        scene = new TGLStage(owner.get());
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        camera->Position()->SetPoint(0, 0, 10);
        camera->Direction()->SetVector(0, 0, -1);
        camera->Up()->SetVector(0, 1, 0);
        camera->SetFocalLength(10);
        lightCamera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        lightCamera->Position()->SetPoint(2, 0, 10);
        lightCamera->Direction()->SetVector(0, 0, -1);
        lightCamera->Up()->SetVector(0, 1, 0);
        lightCamera->SetFocalLength(10);
        auto* floor = TGLBaseSceneObject::CreateAsChild<TGLPlane>(scene->Objects());
        floor->SetWidth(8);
        floor->SetHeight(8);
        floor->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 1, 1, 1});
        floor->Material()->SetBlendingMode(bmOpaque);
        auto* cube = TGLBaseSceneObject::CreateAsChild<TGLCube>(scene->Objects());
        cube->Position()->SetPoint(0, 0, 2);
        cube->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 0, 0, 1});
        cube->Material()->SetBlendingMode(bmOpaque);
        light = new TGLMemoryViewer(owner.get());
        light->SetWidth(64);
        light->SetHeight(64);
        light->SetCamera(lightCamera);
        light->Buffer()->SetLighting(false);
        form.reset(TCustomForm::CreateNew<TForm>(nullptr));
        form->SetBounds(40, 40, 160, 120);
        viewer = new TGLStageViewer(form.get());
        viewer->SetParent(form.get());
        viewer->SetBounds(0, 0, 64, 64);
        viewer->SetCamera(camera);
        viewer->Buffer()->SetLighting(false);
        viewer->Buffer()->SetBackgroundColor(clBlack);
        viewer->SetPostRender(MakeMethod<&TFrameCounter::Count>(&counter));
        shadows = TGLBaseSceneObject::CreateAsChild<TGLZShadows>(scene->Objects());
        shadows->SetViewer(viewer);
        shadows->SetCaster(light);
        shadows->Color()->SetColor(TColorVector{0, 0, 0, 0.5f});
    }
    void TearDown() override
    {
        form.reset();
        owner.reset();
    }

    test::TRGBAImage Frame()
    {
        EXPECT_FALSE(shadows->CastShadow());
        const int before = counter.Frames;
        form->Show();
        viewer->Invalidate();
        QElapsedTimer timer;
        timer.start();
        while (counter.Frames == before && timer.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_GT(counter.Frames, before);
        const QImage frame = viewer->Surface()->grabFramebuffer().convertToFormat(QImage::Format_RGBA8888);
        test::TRGBAImage picture;
        picture.Width = frame.width();
        picture.Height = frame.height();
        for (int y = 0; y < frame.height(); ++y)
            picture.Pixels.insert(picture.Pixels.end(), frame.constScanLine(y),
                                  frame.constScanLine(y) + frame.width() * 4);
        return picture;
    }
    static std::string Golden(const std::string& name)
    {
        return (test::SourceFolder(__FILE__) / "fixtures" / (name + ".png")).string();
    }

    std::unique_ptr<TComponent> owner;
    std::unique_ptr<TForm> form;
    TGLStage* scene = nullptr;
    TGLCamera* camera = nullptr;
    TGLCamera* lightCamera = nullptr;
    TGLMemoryViewer* light = nullptr;
    TGLStageViewer* viewer = nullptr;
    TGLZShadows* shadows = nullptr;
    TFrameCounter counter;
};

// Floor pixel columns 32 + 32 × x × 1.181 / 5 on row 32.
TEST_F(ZShadowsViewer, HardAndSoftShadowsBesideTheCube)
{
    for (bool soft : {false, true}) {
        SCOPED_TRACE(soft ? "soft" : "hard");
        shadows->SetSoft(soft);
        test::TRGBAImage picture = Frame();
        ASSERT_EQ(picture.Width, 64);
        const std::uint8_t* shadowed = picture.Pixel(24, 32); // x = −1.06
        const std::uint8_t* lit = picture.Pixel(45, 32);      // x = 1.7
        const std::uint8_t* red = picture.Pixel(32, 32);
        EXPECT_NEAR(shadowed[0], 128, 3);
        EXPECT_NEAR(lit[0], 255, 3);
        EXPECT_GT(red[0], 100);
        EXPECT_LT(red[1], 10);
        EXPECT_TRUE(test::MatchesGolden(picture, Golden(soft ? "ZShadowsSoft" : "ZShadowsHard")));
    }
}

} // namespace
} // namespace vx
