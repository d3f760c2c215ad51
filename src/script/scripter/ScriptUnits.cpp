#include "script/scripter/ScriptUnits.h"

#include "rtl/RtlUnits.h"
#include "rtl/UnitStartup.h"

namespace vx {

namespace {

TLibraryStartup& ScriptStartup()
{
    static TLibraryStartup startup({{InitializeRtlUnits, FinalizeRtlUnits}}, {});
    return startup;
}

} // namespace

void InitializeScriptUnits()
{
    ScriptStartup().Initialize();
}

void FinalizeScriptUnits()
{
    ScriptStartup().Finalize();
}

} // namespace vx
