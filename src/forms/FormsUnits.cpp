#include "forms/FormsUnits.h"

#include "forms/FormsUnitSections.h"
#include "rtl/UnitStartup.h"
#include "rtl/graphics/RtlGraphicsUnits.h"

namespace vx {

namespace {

// The units in the order they depend on each other.
TLibraryStartup& FormsStartup()
{
    static TLibraryStartup startup({{InitializeRtlGraphicsUnits, FinalizeRtlGraphicsUnits}},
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
                                       {"Dialogs", DialogsInitialization, DialogsFinalization},
                                       {"ExtDlgs", ExtDlgsInitialization, ExtDlgsFinalization},
                                   });
    return startup;
}

} // namespace

void InitializeFormsUnits()
{
    FormsStartup().Initialize();
}

void FinalizeFormsUnits()
{
    FormsStartup().Finalize();
}

} // namespace vx
