/*
 * Holds the start-up table of the image editor library and runs or undoes it through two plain
 * functions.
 */
#include "ide/imageeditor/IdeImageEditorUnits.h"

#include "ide/imageeditor/IdeImageEditorUnitSections.h"
#include "ide/shell/IdeShellUnits.h"
#include "rtl/UnitStartup.h"

namespace vx {

namespace {

TLibraryStartup& IdeImageEditorStartup()
{
    // Built on the first call and shared by both functions below. The settings module's unit is
    // listed before the page that reads and writes that module.
    static TLibraryStartup startup(
        {{InitializeIdeShellUnits, FinalizeIdeShellUnits}},
        {
            {"XGR32_Procedures", XGR32_ProceduresInitialization, XGR32_ProceduresFinalization},
            {"xImgModule", xImgModuleInitialization, xImgModuleFinalization},
            {"FrameImageEditorSet", FrameImageEditorSetInitialization, FrameImageEditorSetFinalization},
        });
    return startup;
}

} // namespace

void InitializeIdeImageEditorUnits()
{
    IdeImageEditorStartup().Initialize();
}

void FinalizeIdeImageEditorUnits()
{
    IdeImageEditorStartup().Finalize();
}

} // namespace vx
