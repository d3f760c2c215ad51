/*
 * Ties the window library into program start-up and shut-down through one table that both public
 * functions share. The table names the libraries this one builds on, then gives each unit of this
 * library its name and its pair of routines. A further unit needs a row here and its two
 * declarations in the sections header.
 */
#include "engine/window/EngineWindowUnits.h"

#include "engine/formats/EngineFormatsUnits.h"
#include "engine/objects/EngineObjectsUnits.h"
#include "engine/window/EngineWindowUnitSections.h"
#include "forms/qt/FormsQtUnits.h"
#include "rtl/UnitStartup.h"

namespace vx {

namespace {

TLibraryStartup& EngineWindowStartup()
{
    // Built on the first call, so it depends on no other file's static objects having been
    // constructed. Row order matters, because units start in it.
    static TLibraryStartup startup(
        {{InitializeFormsQtUnits, FinalizeFormsQtUnits},
         {InitializeEngineObjectsUnits, FinalizeEngineObjectsUnits},
         {InitializeEngineFormatsUnits, FinalizeEngineFormatsUnits}},
        {
            {"GLWin32Context", GLWin32ContextInitialization, GLWin32ContextFinalization},
            {"GLWin32Viewer", GLWin32ViewerInitialization, GLWin32ViewerFinalization},
            {"GLWin32FullScreenViewer", GLWin32FullScreenViewerInitialization, GLWin32FullScreenViewerFinalization},
            {"GLSimpleNavigation", GLSimpleNavigationInitialization, GLSimpleNavigationFinalization},
            {"NDFullScreenMaker", NDFullScreenMakerInitialization, NDFullScreenMakerFinalization},
            {"GLGizmo", GLGizmoInitialization, GLGizmoFinalization},
            {"GLConsole", GLConsoleInitialization, GLConsoleFinalization},
            {"GLzBuffer", GLzBufferInitialization, GLzBufferFinalization},
        });
    return startup;
}

} // namespace

void InitializeEngineWindowUnits()
{
    EngineWindowStartup().Initialize();
}

void FinalizeEngineWindowUnits()
{
    EngineWindowStartup().Finalize();
}

} // namespace vx
