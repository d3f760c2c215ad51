#include "rtl/RtlUnits.h"

#include "rtl/UnitStartup.h"

namespace vx {

namespace {

TLibraryStartup& RtlStartup()
{
    static TLibraryStartup startup({}, {});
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
