#include "script/machine/ScriptMachineUnits.h"

#include "rtl/UnitStartup.h"
#include "script/core/KrellArrays.h"
#include "script/core/ScriptCoreUnits.h"
#include "script/machine/KrellExecution.h"

namespace vx {

namespace {

// The machine's handler table is a constant; the class initialisers make the field values of the record elements
// that the core's SetLength makes.
void StartClassInitializers()
{
    SetRecordElementMaker(MakeRecordElementFields);
}

void StopClassInitializers()
{
    SetRecordElementMaker(nullptr);
}

TLibraryStartup& ScriptMachineStartup()
{
    static TLibraryStartup startup({{InitializeScriptCoreUnits, FinalizeScriptCoreUnits}},
                                   {{"KrellClassInitializers", StartClassInitializers, StopClassInitializers}});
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
