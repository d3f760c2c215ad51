/*
 * Holds the start-up list of the IDE shell library and runs it forwards or back on request. The
 * script bindings' pair stands apart from the shell's own units as the library they build on.
 */
#include "ide/shell/IdeShellUnits.h"

#include "ide/shell/IdeShellUnitSections.h"
#include "kernel/HtmlHelpViewer.h"
#include "script/bindings/ScriptBindingsUnits.h"
#include "rtl/UnitStartup.h"

namespace vx {

namespace {

TLibraryStartup& IdeShellStartup()
{
    // Built on the first call and then kept, so initialising and finalising work on the same
    // object and whatever state it holds.
    static TLibraryStartup startup(
        {{InitializeScriptBindingsUnits, FinalizeScriptBindingsUnits}},
        {
            {"IDEResources", IDEResourcesInitialization, IDEResourcesFinalization},
            {"RessourceStore", RessourceStoreInitialization, RessourceStoreFinalization},
            {"HtmlHelpViewer", InitializeHtmlHelpViewer, FinalizeHtmlHelpViewer},
            {"FrameGenInspector", FrameGenInspectorInitialization, FrameGenInspectorFinalization},
            {"FCommonProgramVars", FCommonProgramVarsInitialization, FCommonProgramVarsFinalization},
            {"UnitIDEForms", UnitIDEFormsInitialization, UnitIDEFormsFinalization},
            {"ProjectExplorer", ProjectExplorerInitialization, ProjectExplorerFinalization},
            {"Info", InfoInitialization, InfoFinalization},
        });
    return startup;
}

} // namespace

void InitializeIdeShellUnits()
{
    IdeShellStartup().Initialize();
}

void FinalizeIdeShellUnits()
{
    IdeShellStartup().Finalize();
}

} // namespace vx
