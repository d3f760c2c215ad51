// The IDE's window list as the IDE's start-up leaves it: every window built so far under its registry name, in
// the IDE's order, with its flags, and made through the registry as its own class and kind.
#include "forms/WidgetSet.h"
#include "ide/editors/GLEditorForMainCamera.h"
#include "ide/shell/FCommonProgramVars.h"
#include "ide/shell/FIDESettings.h"
#include "ide/shell/FVelmaraxExecutablesEditor.h"
#include "ide/shell/FVelmaraxKernelDebugger.h"
#include "ide/shell/GenDlgAviRecorder.h"
#include "ide/shell/GenDlgCapture.h"
#include "ide/shell/ProjectExplorer.h"
#include "ide/shell/IdeShellUnitSections.h"
#include "ide/shell/UnitIDEForms.h"
#include "support/HeadlessLikeWidgetSet.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

class IDEWindowList : public ::testing::Test {
protected:
    test::THeadlessLikeWidgetSet widgets;
    TWidgetSet* previousWidgets = nullptr;

    void SetUp() override
    {
        previousWidgets = RegisterWidgetSet(&widgets);
        StartWidgetSet();
    }
    void TearDown() override
    {
        // The registry as the start-up left it, without the windows made here.
        FCommonProgramVarsFinalization();
        FCommonProgramVarsInitialization();
        RegisterIDEForms();
        StopWidgetSet();
        RegisterWidgetSet(previousWidgets);
    }
};

struct TExpectedRow {
    const char* Name;
    TClass (*FormClass)();
    TCommonIDEFormType Kind;
    const char* Caption;
};

TEST_F(IDEWindowList, TheStartUpRegistersEveryBuiltWindowAtItsPlace)
{
    // Rows 5, 6, 8, 9, 15, 17 and 31 of the IDE's 43 (project explorer, kernel log, recorder, capture, executable
    // wizard, settings dialog, main camera editor); none is per object or a tool.
    const TExpectedRow expected[] = {
        {"ProjectExplorer", &TProjectExplorer::StaticClass, CFTTool, "Project Explorer"},
        {"VelmaraxKernelDebugger", &TVelmaraxKernelDebugger::StaticClass, CFTTool, "Kernel Debugger"},
        {"DlgAviRecorder", &TDlgAviRecorder::StaticClass, CFTNone, "Recorder"},
        {"DlgCapture", &TDlgCapture::StaticClass, CFTEditor, "Scene Capture"},
        {"VelmaraxExecutablesEditor", &TVelmaraxExecutablesEditor::StaticClass, CFTNone, "Executable Wizard"},
        {"IDESettings", &TIDESettings::StaticClass, CFTNone, "IDE Settings"},
        {"GLMainCameraEditor", &TGLMainCameraEditor::StaticClass, CFTTool, "Main Camera Editor"},
    };
    // Start from an empty registry: a second call adds nothing.
    FCommonProgramVarsFinalization();
    FCommonProgramVarsInitialization();
    RegisterIDEForms();
    RegisterIDEForms();
    TIDEFormsClassesList* list = GetIDEFormsList();
    ASSERT_EQ(list->Count(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < list->Count(); ++i) {
        const TExpectedRow& row = expected[i];
        const TIDEFormClassRec* rec = list->Items(i);
        EXPECT_EQ(rec->Name, row.Name) << i;
        EXPECT_EQ(rec->FormClass, row.FormClass()) << row.Name;
        EXPECT_FALSE(rec->PerObject) << row.Name;
        EXPECT_FALSE(rec->IsTool) << row.Name;
        EXPECT_FALSE(rec->IsAppForm) << row.Name;
        EXPECT_EQ(FindIDEFormClassRec(row.FormClass()), rec) << row.Name;
        EXPECT_EQ(FindIDEForm(row.Name, nullptr), nullptr) << "made only when asked: " << row.Name;

        TCommonIDEForm* form = GetIDEForm(row.Name, nullptr);
        ASSERT_NE(form, nullptr) << row.Name;
        EXPECT_EQ(form->ClassType(), row.FormClass()) << row.Name;
        EXPECT_EQ(form->IDEFormType(), row.Kind) << row.Name;
        EXPECT_EQ(form->Caption(), row.Caption) << row.Name;
        EXPECT_EQ(rec->Form, form) << row.Name;
        // Names compare ignoring case; the window is the one entry's.
        std::string lower = row.Name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(GetIDEForm(lower, nullptr), form) << row.Name;
    }
    for (int i = 0; i < list->Count(); ++i)
        delete list->Items(i)->Form;
}

} // namespace
} // namespace vx
