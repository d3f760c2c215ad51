// The IDE program itself on the virtual display: the demo project in its main and scene windows, drawn, and closed by
// the main window's close request.
#include "support/TempFolder.h"
#include "ProgramWindows.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

using namespace vx::test;

class IDEProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application()->Initialize();
        if (Connection() == nullptr)
            GTEST_SKIP() << "needs the X11 display";
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.setProcessEnvironment(EnvironmentWithHome(folder.Path().string()));
    }
    void TearDown() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    TTempFolder folder{"vx_ide_program"};
    QProcess process;
};

TEST_F(IDEProgram, OpensTheDemoInItsMainAndSceneWindowsAndEndsWhenClosed)
{
    const std::string demo = VX_DEMO_PROJECT;
    process.start(VX_IDE_EXECUTABLE, {QString::fromStdString(demo)});
    ASSERT_TRUE(process.waitForStarted(10000));
    const std::string caption = "Velmarax Version 3.200   Project: " + demo;
    xcb_window_t main = 0, scene = 0;
    ASSERT_TRUE(WaitFor([&] { return (main = FindWindowNamed(caption)) != 0; })) << "no window named " << caption;
    ASSERT_TRUE(WaitFor([&] { return (scene = FindWindowNamed("Scene Window: Editing world 1 of 3")) != 0; }));
    // The demo drawn in the scene window: its textures and their shades, far more than a frame's few colours.
    QImage image;
    ASSERT_TRUE(WaitFor([&] {
        image = Capture(scene);
        return ShowsTheDemo(image);
    })) << DistinctColours(image)
        << " colours";
    EXPECT_GT(DistinctColours(image), 16u);

    // Nothing changed: no question, the program ends.
    AskToClose(main);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

} // namespace
} // namespace vx
