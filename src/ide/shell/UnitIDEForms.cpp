#include "ide/shell/UnitIDEForms.h"

#include "ide/shell/FCommonProgramVars.h"
#include "ide/shell/FIDESettings.h"
#include "ide/shell/FVelmaraxExecutablesEditor.h"
#include "ide/shell/FVelmaraxKernelDebugger.h"
#include "ide/shell/GenDlgAviRecorder.h"
#include "ide/shell/GenDlgCapture.h"
#include "ide/shell/IdeShellUnitSections.h"

#include <array>

namespace vx {

namespace {

struct TIDEFormRow {
    const char* Name;
    const char* ClassName;
    int32_t PerObject;
    int32_t IsTool;
};

// The windows in the IDE's order (the script managers and editors, the explorers, the dialogs, the object
// editors, the per-object collection editors, then the scene tools); a window's row stands here from the day the
// window is built, at its place in that order.
constexpr std::array<TIDEFormRow, 7> IDEFormRows{{
    {"ProjectExplorer", "TProjectExplorer", 0, 0},
    {"VelmaraxKernelDebugger", "TVelmaraxKernelDebugger", 0, 0},
    {"DlgAviRecorder", "TDlgAviRecorder", 0, 0},
    {"DlgCapture", "TDlgCapture", 0, 0},
    {"VelmaraxExecutablesEditor", "TVelmaraxExecutablesEditor", 0, 0},
    {"IDESettings", "TIDESettings", 0, 0},
    {"GLMainCameraEditor", "TGLMainCameraEditor", 0, 0},
}};

} // namespace

void RegisterIDEForms()
{
    for (const TIDEFormRow& row : IDEFormRows)
        if (TClass formClass = GetClass(row.ClassName))
            RegisterIDEForm(row.Name, formClass, row.PerObject, row.IsTool, 0);
}

void UnitIDEFormsInitialization()
{
    // The shell's own windows; RegisterIDEForms finds them by name once every IDE library has started.
    RegisterClasses({TVelmaraxKernelDebugger::StaticClass(), TDlgAviRecorder::StaticClass(), TDlgCapture::StaticClass(),
                     TVelmaraxExecutablesEditor::StaticClass(), TIDESettings::StaticClass()});
}

void UnitIDEFormsFinalization()
{
    UnRegisterClass(TIDESettings::StaticClass());
    UnRegisterClass(TVelmaraxExecutablesEditor::StaticClass());
    UnRegisterClass(TDlgCapture::StaticClass());
    UnRegisterClass(TDlgAviRecorder::StaticClass());
    UnRegisterClass(TVelmaraxKernelDebugger::StaticClass());
}

} // namespace vx
