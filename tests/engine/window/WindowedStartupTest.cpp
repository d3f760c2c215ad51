#include "engine/base/GLServices.h"
#include "engine/base/Keyboard.h"
#include "engine/window/GLWin32Context.h"
#include "forms/Forms.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace vx {
namespace {

TEST(WindowedStartup, WindowContextsComeFirstAndSharingIsOn)
{
    Application()->Initialize();
    ASSERT_NE(GLContextManager, nullptr);
    std::unique_ptr<TGLContext> context(GLContextManager->CreateContext());
    EXPECT_TRUE(Is<TGLWin32Context>(context.get()));
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    EXPECT_EQ(QSurfaceFormat::defaultFormat().profile(), QSurfaceFormat::CompatibilityProfile);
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

TEST(WindowedStartup, InputReachesTheKeyboardStateAndFocusLossReleasesIt)
{
    Application()->Initialize();
    QWidget target;
    target.resize(20, 20);
    target.show();
    KeyboardClearKeyStates();
    vLastWheelDelta = 0;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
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

    NotifyInputFocusLost();
    EXPECT_FALSE(IsKeyDown('a'));
    EXPECT_FALSE(IsKeyDown(TVirtualKeyCode{0x02}));
}

} // namespace
} // namespace vx
