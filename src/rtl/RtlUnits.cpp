#include "rtl/RtlUnits.h"

#include "rtl/RtlUnitSections.h"
#include "rtl/UnitStartup.h"

namespace vx {

namespace {

// The units in the order they depend on each other; units without sections are left out.
TLibraryStartup& RtlStartup()
{
    static TLibraryStartup startup({}, {
                                           {"Classes", ClassesInitialization, nullptr},
                                           {"MainLoop", MainLoopInitialization, MainLoopFinalization},
                                       });
    return startup;
}

} // namespace

void InitializeRtlUnits()
{
    RtlStartup().Initialize();
}

void FinalizeRtlUnits()
{
    RtlStartup().Finalize();
}

} // namespace vx
