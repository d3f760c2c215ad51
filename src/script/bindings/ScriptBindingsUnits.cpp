#include "script/bindings/ScriptBindingsUnits.h"

#include "kernel/KernelUnits.h"
#include "script/bindings/CommonWinFunctions_imp.h"
#include "script/bindings/MathForVectors_imp.h"
#include "script/bindings/SBaseFilesLibrary_imp.h"
#include "script/bindings/SBaseMidiMakeEngine_imp.h"
#include "script/bindings/SBaseScriptEngine_imp.h"
#include "script/bindings/SBaseZIP_imp.h"
#include "script/bindings/STVclsLibraryStore_imp.h"
#include "script/bindings/SThreadsObjectsTimers_imp.h"
#include "script/bindings/VectorGeometry_imp.h"
#include "script/bindings/VectorTypes_imp.h"

namespace vx {

namespace {

TLibraryStartup& ScriptBindingsStartup()
{
    static TLibraryStartup startup({{InitializeKernelUnits, FinalizeKernelUnits}}, ScriptBindingsUnitTable());
    return startup;
}

} // namespace

// The program's initialisation order of the binding units; each bindings issue inserts its units at their places.
const std::vector<TUnitSections>& ScriptBindingsUnitTable()
{
    static const std::vector<TUnitSections> units = {
        {"SBaseFilesLibrary_imp", SBaseFilesLibrary_impInitialization, SBaseFilesLibrary_impFinalization},
        {"STVclsLibraryStore_imp", STVclsLibraryStore_impInitialization, STVclsLibraryStore_impFinalization},
        {"SBaseScriptEngine_imp", SBaseScriptEngine_impInitialization, SBaseScriptEngine_impFinalization},
        {"CommonWinFunctions_imp", CommonWinFunctions_impInitialization, CommonWinFunctions_impFinalization},
        {"SBaseZIP_imp", SBaseZIP_impInitialization, SBaseZIP_impFinalization},
        {"SThreadsObjectsTimers_imp", SThreadsObjectsTimers_impInitialization, SThreadsObjectsTimers_impFinalization},
        {"MathForVectors_imp", MathForVectors_impInitialization, MathForVectors_impFinalization},
        {"SBaseMidiMakeEngine_imp", SBaseMidiMakeEngine_impInitialization, SBaseMidiMakeEngine_impFinalization},
        {"VectorTypes_imp", VectorTypes_impInitialization, VectorTypes_impFinalization},
        {"VectorGeometry_imp", VectorGeometry_impInitialization, VectorGeometry_impFinalization},
    };
    return units;
}

void InitializeScriptBindingsUnits()
{
    ScriptBindingsStartup().Initialize();
}

void FinalizeScriptBindingsUnits()
{
    ScriptBindingsStartup().Finalize();
}

} // namespace vx
