#include "engine/window/GLWin32Viewer.h"
#include "engine/window/GLSurfaceWidget.h"
#include "engine/window/NDFullScreenMaker.h"
#include "forms/qt/ControlWidgets.h"

#include "engine/base/GLServices.h"
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLAVIRecorder.h"
#include "engine/scene/FrameScene.h"
#include "forms/Forms.h"
#include "forms/Messages.h"
#include "forms/WinApi.h"
#include "rtl/graphics/Graphics.h"
#include "support/GLFixture.h"
#include "support/AviFile.h"
#include "support/Goldens.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QOpenGLContext>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWindow>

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
    std::function<void(TObject*, TShiftState, int32_t, int32_t)> Move;
    void OnNotify(TObject* sender) { Notify(sender); }
    void OnMove(TObject* sender, TShiftState shift, int32_t x, int32_t y) { Move(sender, shift, x, y); }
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

TMouseMoveEvent MoveOf(std::function<void(TObject*, TShiftState, int32_t, int32_t)> f)
{
    vRecorders.push_back(std::make_unique<TRecorder>());
    vRecorders.back()->Move = std::move(f);
    return MakeMethod<&TRecorder::OnMove>(vRecorders.back().get());
}

// Cancels every choice: the item shown first stays chosen.
class TCancelledChoice : public TGLPlatformServices {
public:
    bool ChooseItem(const std::string&, const std::vector<std::string>&, int&) override { return false; }
};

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

public:
    // Runs the loop until done or ten seconds passed.
    template <class F> static bool WaitFor(F done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

protected:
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

// The frames go to a GL window of the viewer's own inside the form's window, which itself stays a plain window
// (nothing composes the frames into it). A form that the full-screen maker turns into a stay-on-top window at its
// first paint gets a new native window then, and the frames still show in it.
TEST_F(GLWin32Viewer, FramesShowFromANativeWindowOfItsOwnThroughANewFormWindow)
{
    auto* maker = new TNDFullScreenMaker(form.get());
    maker->StayOnTop = true;
    ASSERT_TRUE(ShowAndWaitForAFrame());
    ASSERT_TRUE(WaitFor([&] { return form->WindowState() == wsMaximized && form->BorderStyle() == bsNone; }));
    QWidget* top = viewer->Surface()->window();
    ASSERT_NE(top->windowHandle(), nullptr);
    EXPECT_EQ(top->windowHandle()->surfaceType(), QSurface::RasterSurface);
    const QList<QWindow*> inside = top->windowHandle()->findChildren<QWindow*>();
    ASSERT_EQ(inside.size(), 1);
    EXPECT_EQ(inside[0]->surfaceType(), QSurface::OpenGLSurface);
    EXPECT_EQ(inside[0]->geometry(), QRect(viewer->Surface()->mapTo(top, QPoint()), QSize(64, 48)));
    // What the screen shows at the viewer's place: the red background of its frames.
    const auto shownRed = [&] {
        viewer->Invalidate();
        const QImage shown = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QPoint at = viewer->Surface()->mapToGlobal(QPoint(30, 20));
        return shown.pixel(at) == qRgb(255, 0, 0);
    };
    EXPECT_TRUE(WaitFor(shownRed));
}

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
    // A sibling's frames show that the form has painted.
    auto* sibling = new TGLStageViewer(form.get());
    sibling->SetParent(form.get());
    sibling->SetBounds(70, 0, 40, 40);
    sibling->SetCamera(camera);
    int siblingFrames = 0;
    sibling->SetAfterRender(NotifyOf([&](TObject*) { ++siblingFrames; }));
    form->Show();
    ASSERT_TRUE(WaitFor([&] { return siblingFrames >= 2; }));
    sibling->Invalidate();
    viewer->Invalidate();
    ASSERT_TRUE(WaitFor([&] { return siblingFrames >= 3; }));
    EXPECT_EQ(frames, 0);
}

TEST_F(GLWin32Viewer, NewWishesGiveANewWindowAndContextAndKeepCameraAndEvents)
{
    ASSERT_TRUE(ShowAndWaitForAFrame());
    // Watched, not compared by address: the new window may be made where the old one was.
    const QPointer<QWidget> oldSurface = viewer->Surface();
    const std::uint32_t oldDC = viewer->RenderDC();
    viewer->Buffer()->SetAntiAliasing(aa4x);
    frames = 0;
    ASSERT_TRUE(WaitFor([this] { return frames > 0; }));
    EXPECT_TRUE(oldSurface.isNull());
    EXPECT_NE(viewer->Surface(), nullptr);
    EXPECT_NE(viewer->RenderDC(), oldDC);
    EXPECT_EQ(viewer->Buffer()->RenderingContext()->AntiAliasing(), aa4x);
    EXPECT_EQ(viewer->GetCamera(), camera);
}

// Counts the repaint requests and the size messages the viewer gets.
class TCountingViewer : public TGLStageViewer {
public:
    explicit TCountingViewer(TComponent* AOwner) : TGLStageViewer(AOwner)
    {
        SetAfterRender(NotifyOf([this](TObject*) { ++Frames; }));
    }
    int Invalidations = 0;
    int SizeMessages = 0;
    int Frames = 0;
    int Markers = 0;
    static constexpr uint32_t WM_MARKER = WM_USER + 1;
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
        if (message.Msg == WM_MARKER)
            ++Markers;
        TGLStageViewer::WndProc(message);
    }
};

// Waits until what was posted to the viewer so far has been handled: a marker posted now comes after it.
bool HandlePosted(TCountingViewer* viewer)
{
    const int before = viewer->Markers;
    PostMessage(viewer->Handle(), TCountingViewer::WM_MARKER, 0, 0);
    return GLWin32Viewer::WaitFor([&] { return viewer->Markers > before; });
}

// Paints the viewer once more and waits until what that paint posted has been handled.
bool PaintOnce(TCountingViewer* viewer)
{
    const int before = viewer->Frames;
    viewer->Invalidate();
    return GLWin32Viewer::WaitFor([&] { return viewer->Frames > before; }) && HandlePosted(viewer);
}

TEST_F(GLWin32Viewer, AMovedWindowGetsOneSizeMessageAtItsNextPaint)
{
    auto* counting = new TCountingViewer(form.get());
    counting->SetParent(form.get());
    counting->SetBounds(70, 0, 40, 40);
    counting->SetCamera(camera);
    ASSERT_TRUE(ShowAndWaitForAFrame());
    ASSERT_TRUE(WaitFor([&] { return counting->Frames > 0; }));
    // Until the form has found its place on the screen, a paint may still see a new position.
    bool settled = false;
    for (int i = 0; i < 20 && !settled; ++i) {
        counting->SizeMessages = 0;
        ASSERT_TRUE(PaintOnce(counting));
        settled = counting->SizeMessages == 0;
    }
    ASSERT_TRUE(settled);
    ASSERT_TRUE(PaintOnce(counting));
    EXPECT_EQ(counting->SizeMessages, 0);
    counting->SetBounds(90, 10, 40, 40);
    ASSERT_TRUE(HandlePosted(counting));
    counting->SizeMessages = 0;
    ASSERT_TRUE(PaintOnce(counting));
    EXPECT_EQ(counting->SizeMessages, 1);
    ASSERT_TRUE(PaintOnce(counting));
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

// Mouse input through the window system: each hook runs after the published event of its kind, also when that
// event is not assigned; moving in and out gives one enter and one leave.
TEST_F(GLWin32Viewer, MouseHooksRunAfterThePublishedEvents)
{
    std::vector<std::string> log;
    const auto mouse = [&](const std::string& what) {
        return MouseOf([&log, what, this](TObject* sender, TMouseButton, TShiftState, int32_t x, int32_t y) {
            EXPECT_EQ(sender, viewer);
            log.push_back(what + " " + IntToStr(x) + "," + IntToStr(y));
        });
    };
    const auto notify = [&](const std::string& what) {
        return NotifyOf([&log, what, this](TObject* sender) {
            EXPECT_EQ(sender, viewer);
            log.push_back(what);
        });
    };
    vOnViewerMouseDown = mouse("hook down");
    vOnViewerMouseUp = mouse("hook up");
    vOnViewerMouseMove = MoveOf([&](TObject*, TShiftState, int32_t x, int32_t y) {
        log.push_back("hook move " + IntToStr(x) + "," + IntToStr(y));
    });
    vOnViewerClick = notify("hook click");
    vOnViewerMouseEnter = notify("hook enter");
    vOnViewerMouseLeave = notify("hook leave");
    viewer->OnMouseDown = mouse("event down");
    viewer->OnClick = notify("event click");
    viewer->OnMouseEnter = notify("event enter");
    // OnMouseUp, OnMouseMove and OnMouseLeave stay unassigned.
    ASSERT_TRUE(ShowAndWaitForAFrame());
    QWidget* top = viewer->Surface()->window();
    QWindow* window = top->windowHandle();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QPoint inside = viewer->Surface()->mapTo(top, QPoint(7, 9));
    const QPoint outside = viewer->Surface()->mapTo(top, QPoint(100, 30));
    // The cursor starts on the form beside the viewer, wherever an earlier test left it.
    QTest::mouseMove(window, outside + QPoint(10, 10));
    QTest::mouseMove(window, outside);
    ASSERT_TRUE(WaitFor([&] { return QApplication::widgetAt(top->mapToGlobal(outside)) != nullptr; }));
    log.clear();

    QTest::mouseMove(window, inside);
    QTest::mousePress(window, Qt::LeftButton, {}, inside);
    QTest::mouseRelease(window, Qt::LeftButton, {}, inside);
    QTest::mouseMove(window, outside);
    ASSERT_TRUE(WaitFor([&] { return !log.empty() && log.back() == "hook leave"; }));
    vOnViewerMouseDown = {};
    vOnViewerMouseUp = {};
    vOnViewerMouseMove = {};
    vOnViewerClick = {};
    vOnViewerMouseEnter = {};
    vOnViewerMouseLeave = {};
    // As the control library orders them: the click comes before the button's release.
    EXPECT_EQ(log,
              (std::vector<std::string>{"event enter", "hook enter", "hook move 7,9", "event down 7,9", "hook down 7,9",
                                        "event click", "hook click", "hook up 7,9", "hook leave"}));
    EXPECT_FALSE(viewer->MouseInControl());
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

// A viewer shown first, on a form of its own that goes before the viewer does, and then another: the first one's
// context goes with its window, whether it was Qt's shared context or one of its own; the shared context stays,
// the other viewer goes on drawing and a viewer made afterwards draws too.
TEST_F(GLWin32Viewer, AViewersWindowGoingFirstReleasesItsContextAndLeavesTheOtherDrawing)
{
    std::unique_ptr<TForm> firstForm(TCustomForm::CreateNew<TForm>(nullptr));
    firstForm->SetBounds(240, 40, 100, 80);
    auto* first = new TGLStageViewer(owner.get());
    first->SetParent(firstForm.get());
    first->SetBounds(0, 0, 32, 32);
    first->SetCamera(camera);
    int firstFrames = 0;
    first->SetAfterRender(NotifyOf([&](TObject*) { ++firstFrames; }));
    firstForm->Show();
    ASSERT_TRUE(WaitFor([&] { return firstFrames > 0; }));
    ASSERT_TRUE(ShowAndWaitForAFrame());
    const bool tookShared = first->Surface()->context() == QOpenGLContext::globalShareContext();
    EXPECT_NE(viewer->Surface()->context(), first->Surface()->context());

    firstForm.reset();
    EXPECT_FALSE(first->Buffer()->RCInstantiated()) << (tookShared ? "the shared context" : "a context of its own");
    EXPECT_EQ(first->RenderDC(), 0u);
    ASSERT_NE(QOpenGLContext::globalShareContext(), nullptr);
    EXPECT_TRUE(QOpenGLContext::globalShareContext()->isValid());
    auto* later = new TGLStageViewer(form.get());
    later->SetParent(form.get());
    later->SetBounds(80, 0, 32, 32);
    later->SetCamera(camera);
    later->Buffer()->SetBackgroundColor(clLime);
    int laterFrames = 0;
    later->SetAfterRender(NotifyOf([&](TObject*) { ++laterFrames; }));
    const int before = frames;
    viewer->Invalidate();
    ASSERT_TRUE(WaitFor([&] { return frames > before && laterFrames > 0; }));
    EXPECT_TRUE(QOpenGLContext::areSharing(later->Surface()->context(), viewer->Surface()->context()));
    EXPECT_EQ(qRed(viewer->Surface()->grabFramebuffer().pixel(10, 10)), 255);
    EXPECT_EQ(qGreen(later->Surface()->grabFramebuffer().pixel(10, 10)), 255);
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
        EXPECT_EQ(viewer->Surface()->window(),
                  QtWidgetOf(parent != nullptr ? static_cast<TWinControl*>(host.get()) : form.get())->window());
        EXPECT_EQ(viewer->Buffer()->RenderingContext(), context);
        EXPECT_EQ(context->RC(), rc);
        EXPECT_EQ(viewer->Surface()->context(), native);
        EXPECT_EQ(qRed(viewer->Surface()->grabFramebuffer().pixel(10, 10)), 255);
    }
    form->SetParent(nullptr);
}

// A recorder on the window viewer: in each retrieval mode three full frames, each the window's picture.
TEST_F(GLWin32Viewer, ARecorderRecordsTheWindowsPictureInEveryMode)
{
    camera->Direction()->SetVector(0, 0, -1);
    camera->Up()->SetVector(0, 1, 0);
    camera->SetFocalLength(10);
    auto* square = scene->Objects()->AddNewChild<frametest::TFlatSquare>();
    square->Position()->SetPoint(-1, 1, 0);
    square->Scale()->SetVector(2, 2, 1);
    square->SetColour(0, 1, 0);
    viewer->Buffer()->SetLighting(false);
    ASSERT_TRUE(ShowAndWaitForAFrame());

    TTempFolder folder("window_recorder");
    // Full frames; the forms layer's services come back however the test ends.
    struct TScopedServices {
        TCancelledChoice Choice;
        TGLPlatformServices* Forms = &GLPlatformServices();
        TScopedServices() { SetGLPlatformServices(&Choice); }
        ~TScopedServices() { SetGLPlatformServices(Forms); }
    } services;
    TAVIRecorder recorder(nullptr);
    recorder.SetGLStageViewer(viewer);
    EXPECT_EQ(recorder.SourceBuffer(), viewer->Buffer());
    recorder.SetWidth(64);
    recorder.SetHeight(48);
    recorder.SetCompressor(acShowDialog);
    const QImage picture = viewer->Surface()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    // The square sits in the upper left quarter.
    int greenAbove = 0;
    int greenElsewhere = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if (qGreen(picture.pixel(x, y)) == 255)
                ++(y < 24 && x < 32 ? greenAbove : greenElsewhere);
    EXPECT_GT(greenAbove, 20);
    EXPECT_EQ(greenElsewhere, 0);
    for (TAVIImageRetrievalMode mode : {irmSnapShot, irmRenderToBitmap, irmBitBlt}) {
        SCOPED_TRACE(int(mode));
        const std::string name = (folder.Path() / ("mode" + std::to_string(int(mode)) + ".avi")).string();
        recorder.SetFilename(name);
        recorder.SetImageRetrievalMode(mode);
        ASSERT_TRUE(recorder.BeginRecording(96));
        for (int i = 0; i < 3; ++i) {
            const int before = frames;
            viewer->Invalidate();
            ASSERT_TRUE(WaitFor([&] { return frames > before; }));
            recorder.RecordFrame();
        }
        recorder.EndRecording(false);
        const test::TAviFile avi(test::ReadFile(name));
        EXPECT_EQ(avi.biWidth, 64);
        EXPECT_EQ(avi.biHeight, 48);
        ASSERT_EQ(avi.frames.size(), 3u);
        for (const std::vector<uint8_t>& frame : avi.frames) {
            ASSERT_EQ(frame.size(), 64u * 48 * 3);
            int differing = 0;
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) {
                    const uint8_t* p = &frame[size_t(47 - y) * 192 + size_t(x) * 3];
                    const QRgb want = picture.pixel(x, y);
                    differing += std::abs(p[0] - qBlue(want)) > 2 || std::abs(p[1] - qGreen(want)) > 2 ||
                                 std::abs(p[2] - qRed(want)) > 2;
                }
            EXPECT_EQ(differing, 0);
        }
    }
    delete viewer;
    EXPECT_EQ(recorder.GLStageViewer(), nullptr);
    EXPECT_EQ(recorder.SourceBuffer(), nullptr);
}

} // namespace
} // namespace vx
