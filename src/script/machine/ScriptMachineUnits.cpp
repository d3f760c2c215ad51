#include "script/machine/ScriptMachineUnits.h"

#include "rtl/UnitStartup.h"
#include "script/core/ScriptCoreUnits.h"

namespace vx {

namespace {

// The machine's handler table is a constant: no unit of the machine has start-up work yet.
TLibraryStartup& ScriptMachineStartup()
{
    static TLibraryStartup startup({{InitializeScriptCoreUnits, FinalizeScriptCoreUnits}}, {});
    return startup;
}

} // namespace

void InitializeScriptMachineUnits()
{
    ScriptMachineStartup().Initialize();
}

void FinalizeScriptMachineUnits()
{
    ScriptMachineStartup().Finalize();
}

} // namespace vx
