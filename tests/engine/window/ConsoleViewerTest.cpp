// The console on a shown viewer: the commands that talk to the viewer, the HUD sized after it, and the picture of
// the shown console over a scene.
#include "engine/window/GLConsole.h"

#include "engine/objects/GLObjects.h"
#include "engine/objects/GLWindowsFont.h"
#include "engine/scene/GLStage.h"
#include "engine/window/GLSurfaceWidget.h"
#include "forms/Forms.h"
#include "support/GLFixture.h"
#include "support/Goldens.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vx {
namespace {

class TFrameCounter : public TObject {
public:
    void Frame(TObject*) { ++Frames; }
    int Frames = 0;
};

// A 128 x 96 viewer on a scene with a green cube in front of the camera and the console in it.
class ConsoleViewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application()->Initialize();
        owner = std::make_unique<TComponent>(nullptr);
        scene = new TGLStage(owner.get());
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        camera->Position()->SetPoint(0, 0, 5);
        camera->Direction()->SetVector(0, 0, -1);
        auto* cube = TGLBaseSceneObject::CreateAsChild<TGLCube>(scene->Objects());
        cube->Material()->FrontProperties()->Emission()->SetColor(0, 1, 0, 1);
        console = TGLBaseSceneObject::CreateAsChild<TGLConsole>(scene->Objects());
        form.reset(TCustomForm::CreateNew<TForm>(nullptr));
        form->SetBounds(40, 40, 200, 160);
        viewer = new TGLStageViewer(form.get());
        viewer->SetParent(form.get());
        viewer->SetBounds(0, 0, 128, 96);
        viewer->SetCamera(camera);
        viewer->Buffer()->SetBackgroundColor(clBlack);
        viewer->SetAfterRender(MakeMethod<&TFrameCounter::Frame>(&counter));
        console->SetSceneViewer(viewer);
        console->SetVisible(true);
    }
    void TearDown() override
    {
        form.reset();
        owner.reset();
    }

    bool WaitForFrames(int frames)
    {
        QElapsedTimer timer;
        timer.start();
        while (counter.Frames < frames && timer.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return counter.Frames >= frames;
    }
    std::string LastLine() const { return console->ColsoleLog()->Strings(console->ColsoleLog()->Count() - 1); }

    std::unique_ptr<TComponent> owner;
    std::unique_ptr<TForm> form;
    TGLStage* scene = nullptr;
    TGLCamera* camera = nullptr;
    TGLConsole* console = nullptr;
    TGLStageViewer* viewer = nullptr;
    TFrameCounter counter;
};

TEST_F(ConsoleViewer, ViewerCommands)
{
    form->Show();
    ASSERT_TRUE(WaitForFrames(1));
    // The sprite spans the viewer's width and Size of its height.
    EXPECT_FLOAT_EQ(console->HudSprite()->Width(), 128);
    EXPECT_FLOAT_EQ(console->HudSprite()->Height(), 96 * 0.35f);

    console->ExecuteCommand("Viewer.ResetPerformanceMonitor");
    EXPECT_EQ(LastLine(), " - ResetPerformanceMonitor for Current SceneViewer completed");
    console->ExecuteCommand("Viewer.FPS");
    EXPECT_EQ(LastLine(), " - Current SceneViewer has 0.0 FPS");
    console->ExecuteCommand("Viewer.FPS now");
    EXPECT_EQ(LastLine(), "   - displays GLStageViewer FPS");

    console->ExecuteCommand("Viewer.VSync");
    EXPECT_EQ(LastLine(), " - Current SceneViewer VSync is Off");
    console->ExecuteCommand("Viewer.VSync On");
    EXPECT_EQ(LastLine(), " - Current SceneViewer VSync was changed to On");
    EXPECT_EQ(viewer->VSync(), vsmSync);
    console->ExecuteCommand("Viewer.VSync foo");
    EXPECT_EQ(LastLine(), " - Unrecognized parameter: foo");
    EXPECT_EQ(viewer->VSync(), vsmSync);
    console->ExecuteCommand("Viewer.VSync Off");
    EXPECT_EQ(viewer->VSync(), vsmNoSync);
    // The value is taken as written.
    console->ExecuteCommand("Viewer.VSync on");
    EXPECT_EQ(LastLine(), " - Unrecognized parameter: on");

    console->ExecuteCommand("Viewer.AntiAliasing");
    EXPECT_EQ(LastLine(), " - Current SceneViewer AntiAliasing = aaDefault");
    console->ExecuteCommand("Viewer.AntiAliasing aa2x");
    EXPECT_EQ(LastLine(), " - Current SceneViewer AntiAliasing was changed to  aa2x");
    EXPECT_EQ(viewer->Buffer()->AntiAliasing(), aa2x);
    console->ExecuteCommand("Viewer.AntiAliasing aa3x");
    EXPECT_EQ(LastLine(), " - Unrecognized parameter: aa3x");
    EXPECT_EQ(viewer->Buffer()->AntiAliasing(), aa2x);

    // The viewer going takes the console's reference along.
    form.reset();
    EXPECT_EQ(console->SceneViewer(), nullptr);
    console->ExecuteCommand("Viewer.FPS");
    EXPECT_EQ(LastLine(), " - Error: SceneViewer not defined!");
}

TEST_F(ConsoleViewer, ShownOverTheScene)
{
    auto* font = new TGLWindowsBitmapFont(owner.get());
    font->Font()->SetName("DejaVu Sans");
    font->Font()->SetSize(8);
    console->SetFont(font);
    console->SetSize(0.75f);
    console->AddLine("hello");
    console->AddLine("world");
    for (char c : std::string("Hel"))
        console->ProcessKeyPress(c);
    // 72 pixels of sprite hold two lines of this font: the log's lines each end in a carriage return.
    EXPECT_EQ(console->HudLineCount(), 2);
    EXPECT_EQ(console->HudText()->Text(), "hello\rworld\r> Hel");
    form->Show();
    ASSERT_TRUE(WaitForFrames(1));
    viewer->Invalidate();
    ASSERT_TRUE(WaitForFrames(counter.Frames + 1));

    const QImage frame = viewer->Surface()->grabFramebuffer().convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(frame.width(), 128);
    ASSERT_EQ(frame.height(), 96);
    // Below the sprite's 72 rows the black background shows as it is; on it, the unlit sprite (its white ambient
    // under the scene's 0.2 ambient light, half transparent) gives 0.1 grey; the text is blue.
    const QRgb below = frame.pixel(10, 72);
    EXPECT_EQ(qRed(below), 0);
    EXPECT_EQ(qBlue(below), 0);
    const QRgb background = frame.pixel(120, 71);
    EXPECT_NEAR(qRed(background), 26, 2);
    EXPECT_NEAR(qBlue(background), 26, 2);
    bool blueText = false;
    for (int y = 0; y < 40 && !blueText; ++y)
        for (int x = 0; x < 40 && !blueText; ++x) {
            const QRgb p = frame.pixel(x, y);
            blueText = qBlue(p) > 200 && qRed(p) < 100 && qGreen(p) < 100;
        }
    EXPECT_TRUE(blueText);

    test::TRGBAImage picture;
    picture.Width = frame.width();
    picture.Height = frame.height();
    for (int y = 0; y < frame.height(); ++y)
        picture.Pixels.insert(picture.Pixels.end(), frame.constScanLine(y), frame.constScanLine(y) + frame.width() * 4);
    const std::string golden = (test::SourceFolder(__FILE__) / "fixtures" / "console_shown.png").string();
    EXPECT_TRUE(test::MatchesGolden(picture, golden, 2));
}

} // namespace
} // namespace vx
