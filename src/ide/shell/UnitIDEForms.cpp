#include "ide/shell/UnitIDEForms.h"

#include "ide/shell/FCommonProgramVars.h"
#include "ide/shell/GenDlgAviRecorder.h"
#include "ide/shell/GenDlgCapture.h"
#include "ide/shell/ProjectExplorer.h"
#include "ide/shell/IdeShellUnitSections.h"

#include <vector>

namespace vx {

namespace {

struct TIDEFormRow {
    const char* Name;
    TClass (*FormClass)();
    int32_t PerObject;
    int32_t IsTool;
};

// The windows in the IDE's order (the script managers and editors, the explorers, the dialogs, the object
// editors, the per-object collection editors, then the scene tools); a window's row stands here from the day the
// window is built, at its place in that order.
const std::vector<TIDEFormRow>& IDEFormRows()
{
    static const std::vector<TIDEFormRow> rows{
        {"ProjectExplorer", &TProjectExplorer::StaticClass, 0, 0},
        {"DlgAviRecorder", &TDlgAviRecorder::StaticClass, 0, 0},
        {"DlgCapture", &TDlgCapture::StaticClass, 0, 0},
    };
    return rows;
}

} // namespace

void RegisterIDEForms()
{
    for (const TIDEFormRow& row : IDEFormRows())
        RegisterIDEForm(row.Name, row.FormClass(), row.PerObject, row.IsTool, 0);
}

void UnitIDEFormsInitialization()
{
    RegisterIDEForms();
}

} // namespace vx
