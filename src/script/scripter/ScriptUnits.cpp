/*
 * Ties the set-up and tear-down functions of the script engine's parts to one shared start-up
 * object, and gives hosts a pair of functions that work on it. Both functions reach the object
 * through the same accessor, so a finalize acts on the very object that the initialize used.
 */
#include "script/scripter/ScriptUnits.h"

#include "rtl/UnitStartup.h"
#include "script/compiler/ScriptCompilerUnits.h"
#include "script/machine/ScriptMachineUnits.h"
#include "script/scripter/KrellActiveX.h"
#include "script/scripter/KrellBaseScripter.h"
#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"

namespace vx {

namespace {

TLibraryStartup& ScriptStartup()
{
    // Built on the first call rather than at program load, so it doesn't depend on the order in
    // which other files' globals are constructed.
    static TLibraryStartup startup({{InitializeScriptCompilerUnits, FinalizeScriptCompilerUnits},
                                    {InitializeScriptMachineUnits, FinalizeScriptMachineUnits}},
                                   {
                                       {"KrellBaseScripter", InitScriptEngine, DoneScriptEngine},
                                       {"KrellActiveX", RegisterKrellActiveX, UnregisterKrellActiveX},
                                       {"KrellScripter", RegisterKrellScripter, UnregisterKrellScripter},
                                       {"KrellPascal", RegisterKrellPascal, UnregisterKrellPascal},
                                   });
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
