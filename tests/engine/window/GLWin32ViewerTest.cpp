#include "engine/window/GLWin32Viewer.h"

#include "engine/base/OpenGL1x.h"
#include "engine/scene/FrameScene.h"
#include "forms/Forms.h"
#include "forms/Messages.h"
#include "rtl/graphics/Graphics.h"
#include "support/GLFixture.h"
#include "support/Goldens.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Event values that run a test's lambdas.
class TRecorder : public TObject {
public:
    std::function<void(TObject*)> Notify;
    std::function<void(TObject*, TMouseButton, TShiftState, int32_t, int32_t)> Mouse;
    void OnNotify(TObject* sender) { Notify(sender); }
    void OnMouse(TObject* sender, TMouseButton button, TShiftState shift, int32_t x, int32_t y)
    {
        Mouse(sender, button, shift, x, y);
    }
};

std::vector<std::unique_ptr<TRecorder>> vRecorders;

TNotifyEvent NotifyOf(std::function<void(TObject*)> f)
{
    vRecorders.push_back(std::make_unique<TRecorder>());
    vRecorders.back()->Notify = std::move(f);
    return MakeMethod<&TRecorder::OnNotify>(vRecorders.back().get());
}

TMouseEvent MouseOf(std::function<void(TObject*, TMouseButton, TShiftState, int32_t, int32_t)> f)
{
    vRecorders.push_back(std::make_unique<TRecorder>());
    vRecorders.back()->Mouse = std::move(f);
    return MakeMethod<&TRecorder::OnMouse>(vRecorders.back().get());
}

// A square that counts the display lists built for it.
class TCountedSquare : public frametest::TFlatSquare {
    VX_CLASS(TCountedSquare, frametest::TFlatSquare)
public:
    explicit TCountedSquare(TComponent* AOwner) : TFlatSquare(AOwner) {}
    void BuildList(TRenderContextInfo& rci) override
    {
        ++Builds;
        TFlatSquare::BuildList(rci);
    }
    int Builds = 0;
};

// A form holding a 64 × 48 viewer on a scene with a camera; frames counts the frames the buffer rendered.
class GLWin32Viewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application()->Initialize();
        owner = std::make_unique<TComponent>(nullptr);
        scene = new TGLStage(owner.get());
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        camera->Position()->SetPoint(0, 0, 10);
        form.reset(TCustomForm::CreateNew<TForm>(nullptr));
        form->SetBounds(40, 40, 160, 120);
        viewer = new TGLStageViewer(form.get());
        viewer->SetParent(form.get());
        viewer->SetBounds(0, 0, 64, 48);
        viewer->SetCamera(camera);
        viewer->Buffer()->SetBackgroundColor(clRed);
        viewer->SetAfterRender(NotifyOf([this](TObject*) { ++frames; }));
    }
    void TearDown() override
    {
        form.reset();
        owner.reset();
        vRecorders.clear();
    }

    // Runs the loop until done or ten seconds passed.
    template <class F> static bool WaitFor(F done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
    static void Pump(int milliseconds)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    bool ShowAndWaitForAFrame()
    {
        form->Show();
        return WaitFor([this] { return frames > 0; });
    }

    std::unique_ptr<TComponent> owner;
    std::unique_ptr<TForm> form;
    TGLStage* scene = nullptr;
    TGLCamera* camera = nullptr;
    TGLStageViewer* viewer = nullptr;
    int frames = 0;
};

TEST_F(GLWin32Viewer, RendersTheSceneIntoItsWindowWithOpaqueAlpha)
{
    // The last thing drawn leaves alpha at 0.25; the window still gets an opaque frame.
    viewer->SetPostRender(NotifyOf([](TObject*) {
        glClearColor(0, 0, 1, 0.25f);
        glClear(GL_COLOR_BUFFER_BIT);
    }));
    ASSERT_TRUE(ShowAndWaitForAFrame());
    EXPECT_NE(viewer->RenderDC(), 0u);
    ASSERT_NE(viewer->Buffer()->RenderingContext(), nullptr);
    EXPECT_TRUE(Is<TGLWin32Context>(viewer->Buffer()->RenderingContext()));
    const QImage image = viewer->Surface()->grabFramebuffer();
    ASSERT_EQ(image.width(), 64);
    const QRgb pixel = image.pixel(20, 20);
    EXPECT_EQ(qAlpha(pixel), 255);
    EXPECT_EQ(qBlue(pixel), 255);
    EXPECT_EQ(qRed(pixel), 0);

    std::unique_ptr<TBitmap> snapshot(viewer->CreateSnapShotBitmap());
    EXPECT_EQ(snapshot->Width(), 64);
    EXPECT_EQ(snapshot->Height(), 48);
    EXPECT_EQ(snapshot->PixelFormat(), pf24bit);
    EXPECT_EQ(snapshot->GetPixelBGRA(5, 40).B, 255);
}

// The lit scene with a blended square that the memory viewer's frame golden shows, drawn in a window of the golden's
// size: the window's frame is the same picture, from a compatibility-profile context.
TEST_F(GLWin32Viewer, ShowsTheLitSceneAsTheMemoryViewerDoes)
{
    using frametest::TFlatSquare;
    camera->Direction()->SetVector(0, 0, -1);
    camera->Up()->SetVector(0, 1, 0);
    camera->SetFocalLength(10);
    viewer->SetBounds(0, 0, 64, 64);
    viewer->Buffer()->SetBackgroundColor(clBlack);
    auto* light = scene->Objects()->AddNewChild<TGLLightSource>();
    light->SetLightStyle(lsParallel);
    light->SpotDirection()->SetVector(0, 0, 1);
    auto square = [this](float x, float z) {
        auto* result = scene->Objects()->AddNewChild<TFlatSquare>();
        result->Position()->SetPoint(x, 0, z);
        result->Scale()->SetVector(3, 3, 1);
        return result;
    };
    square(1, 1)->SetColour(0, 1, 0, 0.5f);
    square(-1, 0)->SetColour(1, 0, 0);
    std::string version;
    viewer->SetPostRender(
        NotifyOf([&version](TObject*) { version = reinterpret_cast<const char*>(glGetString(GL_VERSION)); }));
    ASSERT_TRUE(ShowAndWaitForAFrame());
    EXPECT_NE(version.find("Compatibility Profile"), std::string::npos) << version;

    const QImage frame = viewer->Surface()->grabFramebuffer().convertToFormat(QImage::Format_RGBA8888);
    test::TRGBAImage picture;
    picture.Width = frame.width();
    picture.Height = frame.height();
    for (int y = 0; y < frame.height(); ++y)
        picture.Pixels.insert(picture.Pixels.end(), frame.constScanLine(y), frame.constScanLine(y) + frame.width() * 4);
    const std::string golden =
        (test::SourceFolder(__FILE__) / ".." / "scene" / "fixtures" / "frame_lit_blended.png").string();
    EXPECT_TRUE(test::MatchesGolden(picture, golden, 2, false));
}

TEST_F(GLWin32Viewer, ABackgroundFrameShowsTheBufferColour)
{
    ASSERT_TRUE(ShowAndWaitForAFrame());
    const QRgb pixel = viewer->Surface()->grabFramebuffer().pixel(63, 47);
    EXPECT_EQ(qRed(pixel), 255);
    EXPECT_EQ(qGreen(pixel), 0);
    EXPECT_EQ(viewer->Buffer()->Width(), 64);
    EXPECT_EQ(viewer->Buffer()->Height(), 48);
    viewer->SetBounds(0, 0, 80, 30);
    EXPECT_TRUE(WaitFor([this] { return viewer->Buffer()->Width() == 80; }));
    EXPECT_EQ(viewer->Buffer()->Height(), 30);
}

TEST_F(GLWin32Viewer, AViewerOfWidthZeroPaintsNothing)
{
    viewer->SetBounds(0, 0, 0, 48);
    form->Show();
    Pump(300);
    EXPECT_EQ(frames, 0);
}

TEST_F(GLWin32Viewer, NewWishesGiveANewWindowAndContextAndKeepCameraAndEvents)
{
    ASSERT_TRUE(ShowAndWaitForAFrame());
    const TGLSurfaceWidget* oldSurface = viewer->Surface();
    const std::uint32_t oldDC = viewer->RenderDC();
    viewer->Buffer()->SetAntiAliasing(aa4x);
    frames = 0;
    ASSERT_TRUE(WaitFor([this] { return frames > 0; }));
    EXPECT_NE(viewer->Surface(), oldSurface);
    EXPECT_NE(viewer->RenderDC(), oldDC);
    EXPECT_EQ(viewer->Buffer()->RenderingContext()->AntiAliasing(), aa4x);
    EXPECT_EQ(viewer->GetCamera(), camera);
}

// Counts the repaint requests and the size messages the viewer gets.
class TCountingViewer : public TGLStageViewer {
public:
    using TGLStageViewer::TGLStageViewer;
    int Invalidations = 0;
    int SizeMessages = 0;
    void Invalidate() override
    {
        ++Invalidations;
        TGLStageViewer::Invalidate();
    }

protected:
    void WndProc(TMessage& message) override
    {
        if (message.Msg == WM_SIZE)
            ++SizeMessages;
        TGLStageViewer::WndProc(message);
    }
};

TEST_F(GLWin32Viewer, AMovedWindowGetsOneSizeMessageAtItsNextPaint)
{
    auto* counting = new TCountingViewer(form.get());
    counting->SetParent(form.get());
    counting->SetBounds(70, 0, 40, 40);
    counting->SetCamera(camera);
    ASSERT_TRUE(ShowAndWaitForAFrame());
    Pump(200);
    counting->SizeMessages = 0;
    counting->Invalidate();
    Pump(200);
    EXPECT_EQ(counting->SizeMessages, 0);
    counting->SetBounds(90, 10, 40, 40);
    Pump(100);
    counting->SizeMessages = 0;
    counting->Invalidate();
    Pump(200);
    EXPECT_EQ(counting->SizeMessages, 1);
}

TEST_F(GLWin32Viewer, AFrozenBufferDoesNotAskForRepaints)
{
    auto* counting = new TCountingViewer(form.get());
    counting->SetParent(form.get());
    counting->SetBounds(70, 0, 40, 40);
    counting->SetCamera(camera);
    ASSERT_TRUE(ShowAndWaitForAFrame());
    ASSERT_TRUE(WaitFor([&] { return counting->Buffer()->RCInstantiated(); }));
    counting->Buffer()->Freeze();
    counting->Invalidations = 0;
    counting->Buffer()->NotifyChange(nullptr);
    EXPECT_EQ(counting->Invalidations, 0);
    counting->Buffer()->Melt();
    counting->Buffer()->NotifyChange(nullptr);
    EXPECT_EQ(counting->Invalidations, 1);
}

TEST_F(GLWin32Viewer, RemovingTheCameraClearsIt)
{
    delete camera;
    EXPECT_EQ(viewer->GetCamera(), nullptr);
    EXPECT_EQ(viewer->FieldOfView(), 0);
}

TEST_F(GLWin32Viewer, MouseHooksRunAfterThePublishedEvents)
{
    std::vector<std::string> log;
    vOnViewerMouseDown = MouseOf([&](TObject* sender, TMouseButton, TShiftState, int32_t x, int32_t y) {
        EXPECT_EQ(sender, viewer);
        log.push_back("hook down " + IntToStr(x) + "," + IntToStr(y));
    });
    vOnViewerMouseEnter = NotifyOf([&](TObject*) { log.push_back("hook enter"); });
    const intptr_t at = (9 << 16) | 7;
    viewer->Perform(WM_LBUTTONDOWN, MK_LBUTTON, at);
    viewer->Perform(WM_LBUTTONUP, 0, at);
    viewer->OnMouseDown =
        MouseOf([&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { log.push_back("event down"); });
    viewer->Perform(WM_LBUTTONDOWN, MK_LBUTTON, at);
    viewer->Perform(WM_LBUTTONUP, 0, at);
    viewer->Perform(CM_MOUSEENTER, 0, 0);
    vOnViewerMouseDown = {};
    vOnViewerMouseEnter = {};
    EXPECT_EQ(log, (std::vector<std::string>{"hook down 7,9", "event down", "hook down 7,9", "hook enter"}));
    EXPECT_TRUE(viewer->MouseInControl());
}

TEST_F(GLWin32Viewer, FreeingTheParentFormFirstReleasesTheContext)
{
    // A viewer the form does not own outlives its window.
    auto* orphan = new TGLStageViewer(owner.get());
    orphan->SetParent(form.get());
    orphan->SetBounds(64, 0, 32, 32);
    orphan->SetCamera(camera);
    int orphanFrames = 0;
    orphan->SetAfterRender(NotifyOf([&](TObject*) { ++orphanFrames; }));
    form->Show();
    ASSERT_TRUE(WaitFor([&] { return orphanFrames > 0 && frames > 0; }));
    ASSERT_TRUE(orphan->Buffer()->RCInstantiated());
    form.reset();
    EXPECT_FALSE(orphan->Buffer()->RCInstantiated());
    EXPECT_EQ(orphan->RenderDC(), 0u);
}

// Two windows and a memory viewer on one scene: the square's list, built once in whichever context draws it first,
// is what the others draw.
TEST_F(GLWin32Viewer, ViewersOfOneSceneShareTheDisplayLists)
{
    camera->Direction()->SetVector(0, 0, -1);
    camera->Up()->SetVector(0, 1, 0);
    auto* square = scene->Objects()->AddNewChild<TCountedSquare>();
    square->Scale()->SetVector(3, 3, 1);
    square->SetColour(0, 1, 0);
    auto* second = new TGLStageViewer(form.get());
    second->SetParent(form.get());
    second->SetBounds(80, 0, 64, 48);
    second->SetCamera(camera);
    int secondFrames = 0;
    second->SetAfterRender(NotifyOf([&](TObject*) { ++secondFrames; }));
    auto* memory = new TGLMemoryViewer(owner.get());
    memory->SetWidth(64);
    memory->SetHeight(48);
    memory->SetCamera(camera);
    for (TGLStageBuffer* buffer : {viewer->Buffer(), second->Buffer(), memory->Buffer()}) {
        buffer->SetLighting(false);
        buffer->SetBackgroundColor(clBlack);
    }
    form->Show();
    ASSERT_TRUE(WaitFor([&] { return frames > 0 && secondFrames > 0; }));
    memory->Render();

    EXPECT_EQ(square->Builds, 1);
    for (TGLStageViewer* window : {viewer, second}) {
        const QRgb centre = window->Surface()->grabFramebuffer().pixel(32, 24);
        EXPECT_EQ(qGreen(centre), 255);
        EXPECT_EQ(qRed(centre), 0);
    }
    memory->Buffer()->RenderingContext()->Activate();
    test::TRGBAImage picture = test::ReadFramebuffer(64, 48);
    memory->Buffer()->RenderingContext()->Deactivate();
    EXPECT_EQ(picture.Pixel(32, 24)[1], 255);
    EXPECT_EQ(picture.Pixel(32, 24)[0], 0);
}

// The viewer's form docked into another form and taken out again: the same context goes on drawing frames.
TEST_F(GLWin32Viewer, ADockedAndUndockedFormKeepsItsViewersContext)
{
    std::unique_ptr<TForm> host(TCustomForm::CreateNew<TForm>(nullptr));
    host->SetBounds(300, 40, 240, 200);
    host->Show();
    ASSERT_TRUE(ShowAndWaitForAFrame());
    auto* context = dynamic_cast<TGLWin32Context*>(viewer->Buffer()->RenderingContext());
    ASSERT_NE(context, nullptr);
    QOpenGLContext* native = viewer->Surface()->context();
    const std::uintptr_t rc = context->RC();
    for (TWinControl* parent : {static_cast<TWinControl*>(host.get()), static_cast<TWinControl*>(nullptr)}) {
        form->SetParent(parent);
        form->Show();
        const int before = frames;
        viewer->Invalidate();
        ASSERT_TRUE(WaitFor([&] { return frames > before; })) << (parent != nullptr ? "docked" : "undocked");
        EXPECT_EQ(viewer->Surface()->window(), (parent != nullptr ? host : form)->Widget()->window());
        EXPECT_EQ(viewer->Buffer()->RenderingContext(), context);
        EXPECT_EQ(context->RC(), rc);
        EXPECT_EQ(viewer->Surface()->context(), native);
        EXPECT_EQ(qRed(viewer->Surface()->grabFramebuffer().pixel(10, 10)), 255);
    }
    form->SetParent(nullptr);
}

} // namespace
} // namespace vx
