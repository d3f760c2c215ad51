#include "engine/base/EngineBaseUnits.h"

#include "rtl/RtlUnits.h"
#include "rtl/UnitStartup.h"

namespace vx {

namespace {

TLibraryStartup& EngineBaseStartup()
{
    static TLibraryStartup startup({{InitializeRtlUnits, FinalizeRtlUnits}}, {});
    return startup;
}

} // namespace

void InitializeEngineBaseUnits()
{
    EngineBaseStartup().Initialize();
}

void FinalizeEngineBaseUnits()
{
    EngineBaseStartup().Finalize();
}

} // namespace vx
