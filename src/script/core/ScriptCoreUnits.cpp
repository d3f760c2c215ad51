/*
 * Drives start-up and shut-down of the script core through one shared startup object, which holds
 * the initialisers and finalisers that both entry points run.
 */
#include "script/core/ScriptCoreUnits.h"

#include "rtl/RtlUnits.h"
#include "rtl/UnitStartup.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellHostObjects.h"
#include "script/core/KrellRunTime.h"

namespace vx {

namespace {

TLibraryStartup& ScriptCoreStartup()
{
    // Local static: built at the first call, so even a caller running during static initialisation
    // finds it constructed. KrellHostObjects passes null because it registers no finaliser.
    static TLibraryStartup startup({{InitializeRtlUnits, FinalizeRtlUnits}},
                                   {
                                       {"KrellRunTime", InitRunTimeTables, FreeRunTimeTables},
                                       {"KrellDefinitions", InitDefinitionTables, FreeExternGlobals},
                                       {"KrellHostObjects", InitHostObjectTable, nullptr},
                                   });
    return startup;
}

} // namespace

void InitializeScriptCoreUnits()
{
    ScriptCoreStartup().Initialize();
}

void FinalizeScriptCoreUnits()
{
    ScriptCoreStartup().Finalize();
}

} // namespace vx
