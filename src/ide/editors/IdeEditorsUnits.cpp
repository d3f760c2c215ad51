/*
 * Holds the start-up table of the object editors library and runs it forwards or backs it out
 * through two plain functions.
 */
#include "ide/editors/IdeEditorsUnits.h"

#include "ide/editors/IdeEditorsUnitSections.h"
#include "ide/shell/IdeShellUnits.h"
#include "ide/shell/UnitIDEForms.h"
#include "rtl/UnitStartup.h"

namespace vx {

namespace {

// The table is a function-local static, built on the first call, so Initialize and Finalize work
// on the same object and its state carries over from one to the other.
TLibraryStartup& IdeEditorsStartup()
{
    static TLibraryStartup startup(
        {{InitializeIdeShellUnits, FinalizeIdeShellUnits}},
        {
            {"GLEditorForMainCamera", GLEditorForMainCameraInitialization, GLEditorForMainCameraFinalization},
            {"GenDlgCameraViewWindow", GenDlgCameraViewWindowInitialization, GenDlgCameraViewWindowFinalization},
            {"FrameGenInspectorWithEvents", FrameGenInspectorWithEventsInitialization,
             FrameGenInspectorWithEventsFinalization},
            // Last: the IDE's window list, once every IDE library has registered its windows' classes.
            {"UnitIDEForms", RegisterIDEForms, nullptr},
        });
    return startup;
}

} // namespace

void InitializeIdeEditorsUnits()
{
    IdeEditorsStartup().Initialize();
}

void FinalizeIdeEditorsUnits()
{
    IdeEditorsStartup().Finalize();
}

} // namespace vx
