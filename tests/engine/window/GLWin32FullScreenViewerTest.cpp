/*
 * Checks the life of a full-screen viewer: activation creates a form and renders into it, while
 * deactivation, a permitted close or a failed start leaves no form behind. The fixture builds a
 * stage, a camera and a viewer under one owner and connects a log object that counts frames and
 * records what the events deliver. Window changes arrive through Qt's event loop, so tests wait
 * for a condition with a time limit instead of checking at once. The streaming test at the end
 * works without the fixture and covers how width and height are stored and read.
 */
#include "engine/window/GLWin32FullScreenViewer.h"
#include "engine/window/GLSurfaceWidget.h"
#include "forms/qt/ControlWidgets.h"

#include "engine/window/GLScreen.h"
#include "forms/Menus.h"
#include "forms/Messages.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "support/ErrorText.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace vx {
namespace {

// A context class whose creation fails, put first to break a start.
class TFailingContext : public TGLWin32Context {
    VX_CLASS(TFailingContext, TGLWin32Context)
protected:
    // Fails at the point where the context is made, with a text that the test can tell from the
    // viewer's own errors.
    void DoCreateContext(std::uintptr_t) override { throw EGLContext("injected failure"); }
};

// Receives the viewer's events. AllowClose is the answer CloseQuery gives, so a test can change
// its mind while the viewer is active.
class TSenderLog : public TObject {
public:
    TObject* MouseSender = nullptr;
    int Frames = 0;
    bool AllowClose = true;
    void MouseDown(TObject* sender, TMouseButton, TShiftState, int32_t, int32_t) { MouseSender = sender; }
    void Rendered(TObject*) { ++Frames; }
    void CloseQuery(TObject*, bool& canClose) { canClose = AllowClose; }
};

class GLWin32FullScreenViewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application()->Initialize();
        // The stage and the viewer belong to this owner, so the fixture's plain pointers to them
        // are never deleted by a test.
        owner = std::make_unique<TComponent>(nullptr);
        scene = new TGLStage(owner.get());
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        viewer = new TGLFullScreenViewer(owner.get());
        viewer->SetCamera(camera);
        viewer->SetAfterRender(MakeMethod<&TSenderLog::Rendered>(&log));
    }
    void TearDown() override
    {
        // Deletes the viewer and the stage while the log they report to still exists. The events
        // that closing windows leave behind are then handled here and not in the next test.
        owner.reset();
        Pump(50);
    }
    // Handles events until the condition holds or ten seconds have passed. The condition is
    // evaluated once more at the end, so the result is its state on return; a timeout gives false
    // and does not fail the test by itself.
    template <class F> static bool WaitFor(F done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
    // Handles events for a fixed time, for cases where there is no condition to wait for.
    static void Pump(int milliseconds)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Declared before the owner, so it is also destroyed after it.
    TSenderLog log;
    std::unique_ptr<TComponent> owner;
    TGLStage* scene = nullptr;
    TGLCamera* camera = nullptr;
    TGLFullScreenViewer* viewer = nullptr;
};

TEST_F(GLWin32FullScreenViewer, CoversTheScreenAndRendersAtItsSize)
{
    // The viewer asks for 800 x 600 by default, yet its form and buffer take the size of the whole
    // screen. The test expects that screen to be 1280 x 1024.
    EXPECT_EQ(viewer->Width(), 800);
    EXPECT_EQ(viewer->Height(), 600);
    EXPECT_EQ(viewer->ScreenDepth(), sd32bits);
    viewer->SetActive(true);
    ASSERT_TRUE(viewer->Active());
    ASSERT_NE(viewer->Form(), nullptr);
    // The first frame may be drawn before the buffer has its final size, so both are waited for
    // together.
    ASSERT_TRUE(WaitFor([&] { return log.Frames > 0 && viewer->Buffer()->Width() == 1280; }));
    EXPECT_EQ(viewer->Buffer()->Height(), 1024);
    EXPECT_EQ(QtWidgetOf(viewer->Form())->geometry(), QRect(0, 0, 1280, 1024));
    viewer->SetActive(false);
    EXPECT_EQ(viewer->Form(), nullptr);
    EXPECT_FALSE(viewer->Buffer()->RCInstantiated());
}

TEST_F(GLWin32FullScreenViewer, InputReachesThePublishedEventsWithTheFormAsSender)
{
    viewer->OnMouseDown = MakeMethod<&TSenderLog::MouseDown>(&log);
    viewer->SetActive(true);
    // The mouse event goes to the GL surface inside the form, where real input would arrive. The
    // handler must still be given the form as sender, not the surface.
    QWidget* surface = QtWidgetOf(viewer->Form())->findChild<TGLSurfaceWidget*>();
    ASSERT_NE(surface, nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), surface->mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so the sender can be checked without waiting.
    QApplication::sendEvent(surface, &press);
    EXPECT_EQ(log.MouseSender, viewer->Form());
}

TEST_F(GLWin32FullScreenViewer, ACloseQueryThatRefusesKeepsItActive)
{
    viewer->OnCloseQuery = MakeMethod<&TSenderLog::CloseQuery>(&log);
    viewer->SetActive(true);
    log.AllowClose = false;
    // Close asks the handler first. A refusal keeps the form and the active state; the second
    // Close, now allowed, ends both just as SetActive(false) does.
    viewer->Form()->Close();
    EXPECT_TRUE(viewer->Active());
    log.AllowClose = true;
    viewer->Form()->Close();
    EXPECT_FALSE(viewer->Active());
    EXPECT_EQ(viewer->Form(), nullptr);
}

TEST_F(GLWin32FullScreenViewer, ChangingStayOnTopGivesANewForm)
{
    viewer->SetActive(true);
    // Kept for comparing addresses only, since the form may be gone once SetStayOnTop has replaced
    // it.
    const TForm* first = viewer->Form();
    viewer->SetStayOnTop(true);
    ASSERT_TRUE(viewer->Active());
    EXPECT_NE(viewer->Form(), first);
    EXPECT_EQ(viewer->Form()->FormStyle(), fsStayOnTop);
}

// Makes the form's window the active one through the application, as the window system's focus change does.
bool Activate(TForm* form)
{
    QApplication::setActiveWindow(QtWidgetOf(form));
    QElapsedTimer timer;
    timer.start();
    // The activation may take effect only after events are handled. The result is the real state,
    // so a timeout shows up in the caller's ASSERT.
    while (!QtWidgetOf(form)->isActiveWindow() && timer.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return QtWidgetOf(form)->isActiveWindow();
}

// A stay-on-top form stays on top only while it is the active window.
TEST_F(GLWin32FullScreenViewer, AStayOnTopFormIsOnTopOnlyWhileActive)
{
    viewer->SetStayOnTop(true);
    viewer->SetActive(true);
    ASSERT_TRUE(viewer->Active());
    ASSERT_TRUE(Activate(viewer->Form()));
    EXPECT_EQ(viewer->Form()->FormStyle(), fsStayOnTop);

    // A second form of the program takes the focus away from the viewer's form.
    std::unique_ptr<TForm> other(TCustomForm::CreateNew<TForm>(nullptr));
    other->SetBounds(100, 100, 200, 150);
    other->Show();
    ASSERT_TRUE(Activate(other.get()));
    // The style follows the change of active window, which may need further events, so it is
    // waited for.
    EXPECT_TRUE(WaitFor([&] { return viewer->Form()->FormStyle() == fsNormal; }));

    ASSERT_TRUE(Activate(viewer->Form()));
    EXPECT_TRUE(WaitFor([&] { return viewer->Form()->FormStyle() == fsStayOnTop; }));
    // Checks the Qt window as well, since the form's style alone would not show that the window
    // really stays on top.
    EXPECT_TRUE(QtWidgetOf(viewer->Form())->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(GLWin32FullScreenViewer, FailedStartsLeaveNothingBehind)
{
    // No mode of a 1280 x 1024 screen covers 2000 x 2000, so the start fails while a mode is being
    // chosen.
    viewer->SetWidth(2000);
    viewer->SetHeight(2000);
    EXPECT_EQ(ErrorOf([&] { viewer->SetActive(true); }), "Unsupported video mode");
    EXPECT_FALSE(viewer->Active());
    EXPECT_EQ(viewer->Form(), nullptr);

    viewer->SetWidth(800);
    viewer->SetHeight(600);
    RegisterPreferredGLContextClass(TFailingContext::StaticClass());
    // The message is kept instead of being checked at once, so that the normal context class is
    // registered again before any check. Otherwise later starts would also get the failing class.
    const std::string error = ErrorOf([&] { viewer->SetActive(true); });
    RegisterPreferredGLContextClass(TGLWin32Context::StaticClass());
    EXPECT_EQ(error, "injected failure");
    EXPECT_FALSE(viewer->Active());
    EXPECT_EQ(viewer->Form(), nullptr);
    // After two failed starts the same viewer must still start normally.
    viewer->SetActive(true);
    EXPECT_TRUE(viewer->Active());
}

TEST_F(GLWin32FullScreenViewer, CursorAndPopupMenuReachTheForm)
{
    auto* menu = new TPopupMenu(owner.get());
    viewer->SetPopupMenu(menu);
    viewer->SetCursor(crNone);
    // The menu and cursor were set while there was no form, so activation has to hand them to the
    // new one. The later crDefault goes to the form while it is showing.
    viewer->SetActive(true);
    EXPECT_EQ(viewer->Form()->PopupMenuComponent(), menu);
    EXPECT_EQ(viewer->Form()->Cursor(), crNone);
    viewer->SetCursor(crDefault);
    EXPECT_EQ(viewer->Form()->Cursor(), crDefault);
    // Deleted before its owner. Both the viewer and its form must drop their references, or they
    // would keep pointers to a deleted menu.
    delete menu;
    EXPECT_EQ(viewer->PopupMenu(), nullptr);
    EXPECT_EQ(viewer->Form()->PopupMenuComponent(), nullptr);
}

TEST_F(GLWin32FullScreenViewer, RenderWhileInactiveHasNoDevice)
{
    // There is no form while the viewer is inactive, so there is no device to make a context for.
    EXPECT_EQ(ErrorOf([&] { viewer->Render(); }), "Output device not supported");
}

std::string TextOf(TMemoryStream& binary)
{
    // Converts from the start whatever the position was and leaves the binary stream at its end,
    // so a caller has to rewind before reading a component from it.
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    return std::string(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
}

TEST(GLWin32FullScreenViewerStreaming, ASizeOf256IsStoredAndAStreamWithoutASizeMeans256)
{
    TMemoryStream binary;
    {
        TGLFullScreenViewer viewer(nullptr);
        viewer.SetName("Viewer");
        // 256 is also what a missing size means, so a writer could be tempted to leave it out; it
        // must be stored all the same. Height keeps its initial 600 and is stored too.
        viewer.SetWidth(256);
        WriteComponentToStream(binary, &viewer);
    }
    const std::string text = TextOf(binary);
    EXPECT_NE(text.find("Width = 256"), std::string::npos) << text;
    EXPECT_NE(text.find("Height = 600"), std::string::npos) << text;
    binary.SetPosition(0);
    std::unique_ptr<TComponent> read(ReadComponentFromStream(binary, nullptr));
    auto* viewer = dynamic_cast<TGLFullScreenViewer*>(read.get());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->Width(), 256);
    EXPECT_EQ(viewer->Height(), 600);

    // This text names neither size. A new viewer starts with 800 x 600, so getting 256 x 256 shows
    // that reading replaces the initial size when the stream gives none.
    const std::string bare = "object Viewer: TGLFullScreenViewer\nend\n";
    TMemoryStream source;
    source.Write(bare.data(), static_cast<int64_t>(bare.size()));
    source.SetPosition(0);
    TMemoryStream converted;
    ObjectTextToBinary(source, converted);
    converted.SetPosition(0);
    std::unique_ptr<TComponent> plain(ReadComponentFromStream(converted, nullptr));
    auto* sized = dynamic_cast<TGLFullScreenViewer*>(plain.get());
    ASSERT_NE(sized, nullptr);
    EXPECT_EQ(sized->Width(), 256);
    EXPECT_EQ(sized->Height(), 256);
}

} // namespace
} // namespace vx
