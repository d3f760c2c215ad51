/*
 * Keeps the start-up table of the forms layer in one function-local object and lets the two public
 * routines run it. The table pairs each unit's initialisation with its finalisation and names the
 * raster library's pair as what this layer stands on. Both routines act on the same object, so
 * what it remembers of a start is there for the finalisation.
 */
#include "forms/FormsUnits.h"

#include "forms/FormsUnitSections.h"
#include "raster/RasterUnits.h"
#include "rtl/UnitStartup.h"

namespace vx {

namespace {

// The units in the order they depend on each other.
TLibraryStartup& FormsStartup()
{
    // The raster library starts the graphics layer first.
    static TLibraryStartup startup({{InitializeRasterUnits, FinalizeRasterUnits}},
                                   {
                                       {"Controls", ControlsInitialization, ControlsFinalization},
                                       {"Forms", FormsInitialization, FormsFinalization},
                                       {"HelpIntfs", HelpIntfsInitialization, HelpIntfsFinalization},
                                       {"ImgList", ImgListInitialization, ImgListFinalization},
                                       {"ActnList", ActnListInitialization, ActnListFinalization},
                                       {"Menus", MenusInitialization, MenusFinalization},
                                       {"StdCtrls", StdCtrlsInitialization, StdCtrlsFinalization},
                                       {"ExtCtrls", ExtCtrlsInitialization, ExtCtrlsFinalization},
                                       {"ComCtrls", ComCtrlsInitialization, ComCtrlsFinalization},
                                       {"Buttons", ButtonsInitialization, ButtonsFinalization},
                                       {"Spin", SpinInitialization, SpinFinalization},
                                       {"Knob", KnobInitialization, KnobFinalization},
                                       {"LazyStringTree", LazyStringTreeInitialization, LazyStringTreeFinalization},
                                       {"Dialogs", DialogsInitialization, DialogsFinalization},
                                       {"ExtDlgs", ExtDlgsInitialization, ExtDlgsFinalization},
                                       {"GR32_Image", GR32ImageInitialization, GR32ImageFinalization},
                                   });
    // Built at the first call, from whichever public routine comes first, and the same object ever
    // after. A unit added to the table belongs below the units it depends on.
    return startup;
}

} // namespace

// Holds no order of its own: the sequence is changed in the table above.
void InitializeFormsUnits()
{
    FormsStartup().Initialize();
}

void FinalizeFormsUnits()
{
    FormsStartup().Finalize();
}

} // namespace vx
