#include "ide/editors/IdeEditorsUnits.h"

#include "ide/editors/IdeEditorsUnitSections.h"
#include "ide/shell/IdeShellUnits.h"
#include "rtl/UnitStartup.h"

namespace vx {

namespace {

TLibraryStartup& IdeEditorsStartup()
{
    static TLibraryStartup startup(
        {{InitializeIdeShellUnits, FinalizeIdeShellUnits}},
        {
            {"GLEditorForMainCamera", GLEditorForMainCameraInitialization, nullptr},
            {"GenDlgCameraViewWindow", GenDlgCameraViewWindowInitialization, GenDlgCameraViewWindowFinalization},
            {"FrameGenInspectorWithEvents", FrameGenInspectorWithEventsInitialization,
             FrameGenInspectorWithEventsFinalization},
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
