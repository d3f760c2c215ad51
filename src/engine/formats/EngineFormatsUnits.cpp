#include "engine/formats/EngineFormatsUnits.h"

#include "engine/formats/EngineFormatsUnitSections.h"
#include "engine/objects/EngineObjectsUnits.h"
#include "rtl/UnitStartup.h"

namespace vx {

namespace {

// The units in the order they depend on each other; units without sections are left out.
TLibraryStartup& EngineFormatsStartup()
{
    static TLibraryStartup startup(
        {{InitializeEngineObjectsUnits, FinalizeEngineObjectsUnits}},
        {
            {"ModelFileFormats", ModelFileFormatsInitialization, ModelFileFormatsFinalization},
        });
    return startup;
}

} // namespace

void InitializeEngineFormatsUnits()
{
    EngineFormatsStartup().Initialize();
}

void FinalizeEngineFormatsUnits()
{
    EngineFormatsStartup().Finalize();
}

} // namespace vx
