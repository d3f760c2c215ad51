/*
 * Checks what starting the application puts in place for an engine that draws in windows: the
 * class of context handed out first, the Qt attributes for OpenGL, the screen and dialog services,
 * and the path from Qt input events to the global keyboard state. The tests work on process-wide
 * state, so each one initializes the application itself and does not count on another having run.
 * The test that needs a process without an application does its work in a child process and
 * reports back through the exit code.
 */
#include "engine/base/GLServices.h"
#include "engine/base/GLEGLContext.h"
#include "engine/base/Keyboard.h"
#include "engine/window/GLWin32Context.h"
#include "forms/Forms.h"

#include <QApplication>
#include <QInputDialog>
#include <QTimer>
#include <QKeyEvent>
#include <QSurfaceFormat>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

TEST(WindowedStartup, WindowContextsComeFirstAndSharingIsOn)
{
    Application()->Initialize();
    ASSERT_NE(GLContextManager, nullptr);
    std::unique_ptr<TGLContext> context(GLContextManager->CreateContext());
    EXPECT_TRUE(Is<TGLWin32Context>(context.get()));
    // Qt honours this attribute only if it is set before the application object is created, so
    // startup itself must have set it.
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    // Immediate-mode calls such as glBegin exist only in a compatibility profile.
    EXPECT_EQ(QSurfaceFormat::defaultFormat().profile(), QSurfaceFormat::CompatibilityProfile);
}

// In a fresh process: an off-screen context made before the application starts registers the headless context
// class first; once the application runs, window contexts still come first.
TEST(WindowedStartupDeathTest, AnOffScreenContextMadeBeforeTheApplicationLeavesWindowContextsFirst)
{
    // This style starts the program anew for the child. A plain fork would inherit the application
    // object that earlier tests created.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code names the step that failed: 2 if an application already exists, 3 if the early
    // context is not the headless one, 4 if the later one is not a window context.
    EXPECT_EXIT(
        {
            if (QCoreApplication::instance() != nullptr)
                std::exit(2);
            std::unique_ptr<TGLContext> early(GLContextManager->CreateContext());
            if (!Is<TGLEGLContext>(early.get()))
                std::exit(3);
            early->CreateMemoryContext(0, 16, 16, 1);
            Application()->Initialize();
            std::unique_ptr<TGLContext> later(GLContextManager->CreateContext());
            std::exit(Is<TGLWin32Context>(later.get()) ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(WindowedStartup, PlatformServicesComeFromTheFormsLayer)
{
    Application()->Initialize();
    TGLPlatformServices& services = GLPlatformServices();
    EXPECT_EQ(services.ApplicationObject(), Application());
    // The virtual screen is 1280 × 1024 at depth 24, which counts as 32 bits per pixel.
    EXPECT_EQ(services.ScreenWidth(), 1280);
    EXPECT_EQ(services.ScreenHeight(), 1024);
    EXPECT_EQ(services.ScreenDeviceCaps().Depth, 32);
    EXPECT_EQ(services.ScreenDeviceCaps().NumColors, -1);
}

// The choice opens on the item given, answers the one picked, and leaves the index alone when cancelled.
TEST(WindowedStartup, TheChoiceDialogPicksAnItem)
{
    Application()->Initialize();
    const std::vector<std::string> items{"Microsoft Video 1", "MPEG-4 (DivX)", "Full Frames (Uncompressed)"};
    for (bool accept : {true, false}) {
        QString shownFirst;
        QTimer poll;
        // ChooseItem blocks until the dialog closes, so the dialog is worked from a timer that
        // fires inside its modal loop.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
                // Stopped first, so that no later tick touches the dialog while it closes.
                poll.stop();
                shownFirst = dialog->textValue();
                // The other item is picked in the cancelled round too, so an index still at 2
                // shows that the choice was dropped.
                dialog->setTextValue("MPEG-4 (DivX)");
                if (accept)
                    dialog->accept();
                else
                    dialog->reject();
            }
        });
        poll.start(10);
        int index = 2;
        EXPECT_EQ(GLPlatformServices().ChooseItem("Video Compression", items, index), accept);
        EXPECT_EQ(shownFirst, "Full Frames (Uncompressed)");
        EXPECT_EQ(index, accept ? 1 : 2);
    }
}

TEST(WindowedStartup, InputReachesTheKeyboardStateAndFocusLossReleasesIt)
{
    Application()->Initialize();
    QWidget target;
    target.resize(20, 20);
    target.show();
    // The key states are global and may hold keys from earlier tests.
    KeyboardClearKeyStates();
    vLastWheelDelta = 0;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    // sendEvent delivers before it returns, so the state can be checked at once, without an event
    // loop.
    QApplication::sendEvent(&target, &press);
    EXPECT_TRUE(IsKeyDown('a'));
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton, Qt::RightButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&target, &down);
    EXPECT_TRUE(IsKeyDown(TVirtualKeyCode{0x02}));
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&target, &wheel);
    EXPECT_EQ(KeyPressed(200), VK_MOUSEWHEELDOWN);

    // No release events were sent, so only the loss of focus can have let go of the key and the
    // button.
    NotifyInputFocusLost();
    EXPECT_FALSE(IsKeyDown('a'));
    EXPECT_FALSE(IsKeyDown(TVirtualKeyCode{0x02}));
}

} // namespace
} // namespace vx
