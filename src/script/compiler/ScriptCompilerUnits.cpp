/*
 * Builds one shared TLibraryStartup on first use and forwards both calls to it, so that
 * initialising and finalising work on the same state. Its first list holds the script core's pair,
 * its second the two compiler units, parser before library.
 */
#include "script/compiler/ScriptCompilerUnits.h"

#include "rtl/UnitStartup.h"
#include "script/compiler/KrellPascalLibrary.h"
#include "script/compiler/PascalParser.h"
#include "script/core/ScriptCoreUnits.h"

namespace vx {

namespace {

TLibraryStartup& ScriptCompilerStartup()
{
    static TLibraryStartup startup({{InitializeScriptCoreUnits, FinalizeScriptCoreUnits}},
                                   {
                                       {"PascalParser", RegisterDeclarationParser, UnregisterDeclarationParser},
                                       {"KrellPascalLibrary", RegisterKrellPascalLibrary, UnregisterKrellPascalLibrary},
                                   });
    return startup;
}

} // namespace

void InitializeScriptCompilerUnits()
{
    ScriptCompilerStartup().Initialize();
}

void FinalizeScriptCompilerUnits()
{
    ScriptCompilerStartup().Finalize();
}

} // namespace vx
