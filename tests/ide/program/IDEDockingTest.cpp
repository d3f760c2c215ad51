// The IDE's windows in this process on the virtual display, shown by Qt: the scene window docked into the main
// window and floating again keeps drawing the demo, its viewer keeping its context across both moves.
#include "ProgramWindows.h"
#include "forms/qt/ControlWidgets.h"
#include "ide/shell/FCommonProgramVars.h"
#include "ide/shell/FVelmaraxMainWin.h"
#include "ide/shell/FVelmaraxSceneWindow.h"
#include "ide/shell/FVelmaraxToolsDialog.h"
#include "ide/shell/IdeShellUnitSections.h"
#include "ide/shell/ModuleForProgram.h"
#include "kernel/ProgramSettings.h"
#include "kernel/SceneModule.h"
#include "kernel/VelmarProject.h"
#include "rtl/SysUtilsFiles.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace vx {
namespace {

using namespace vx::test;

class IDEDocking : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application()->Initialize();
        if (Connection() == nullptr)
            GTEST_SKIP() << "needs the X11 display";
        FCommonProgramVarsFinalization();
        FCommonProgramVarsInitialization();
    }
    void TearDown() override
    {
        delete main;
        owner.DestroyComponents();
        SceneModule = nullptr;
        vVelmarProject = nullptr;
        delete tools;
        delete scene;
        TScreen* screen = Screen();
        for (int i = screen->CustomFormCount() - 1; i >= 0; --i)
            if (auto* form = dynamic_cast<TCommonIDEForm*>(screen->CustomForms(i))) {
                form->BeforeDestruction();
                delete form;
            }
        vProjectChanged = false;
        FCommonProgramVarsFinalization();
        FCommonProgramVarsInitialization();
        SetProgramArguments(0, nullptr);
    }

    // What the X server shows of the window the control's widget lies in.
    static QImage Shown(TWinControl* control) { return Capture(QtWidgetOf(control)->window()->winId()); }

    TTempFolder folder{"vx_ide_docking"};
    TScopedEnvironment home{"HOME", folder.Path().string().c_str()};
    TComponent owner{nullptr};
    TVelmaraxMainWin* main = nullptr;
    TSceneWindow* scene = nullptr;
    TToolDlg* tools = nullptr;
};

TEST_F(IDEDocking, TheSceneViewerStillDrawsAfterDockingAndUndocking)
{
    const std::string demo = VX_DEMO_PROJECT;
    const char* argv[] = {"Velmarax", demo.c_str()};
    SetProgramArguments(2, argv);
    main = new TVelmaraxMainWin(nullptr);
    TProgramSettings* settings = GetProgramSettings();
    settings->ProgramFolder = folder.Path().string() + "/";
    settings->SetDefaultFolders();
    new TProgramModule(&owner);
    SceneModule = new TSceneModule(&owner);
    scene = new TSceneWindow(nullptr);
    tools = new TToolDlg(nullptr);
    main->Show();
    ASSERT_NE(vVelmarProject, nullptr);
    ASSERT_EQ(vVelmarProject->FileName(), demo);
    ASSERT_TRUE(scene->Visible());
    ASSERT_TRUE(QtWidgetOf(scene)->isWindow());
    // Without a window manager windows stay where they are put: the floating scene window away from the main one,
    // so that a capture of either shows nothing of the other.
    const TRect apart{700, 400, 1260, 820};
    scene->SetBoundsRect(apart);
    EXPECT_TRUE(WaitFor([&] { return ShowsTheDemo(Shown(scene)); })) << "floating at the start";
    EXPECT_FALSE(ShowsTheDemo(Shown(main)));

    scene->SetIsDockingForm(true);
    ASSERT_EQ(scene->Parent(), main);
    EXPECT_FALSE(QtWidgetOf(scene)->isWindow());
    EXPECT_EQ(QtWidgetOf(scene)->window(), QtWidgetOf(main));
    EXPECT_TRUE(WaitFor([&] { return ShowsTheDemo(Shown(main)); })) << "docked in the main window";

    scene->SetIsDockingForm(false);
    ASSERT_TRUE(QtWidgetOf(scene)->isWindow());
    scene->SetBoundsRect(apart);
    EXPECT_TRUE(WaitFor([&] { return ShowsTheDemo(Shown(scene)); })) << "floating again";
    EXPECT_TRUE(WaitFor([&] { return !ShowsTheDemo(Shown(main)); })) << "the main window without it";
}

} // namespace
} // namespace vx
