/*
 * Keeps one ordered list of unit sections for the terrain and runs it forwards or back through two
 * calls. The effects library's pair sits in a separate first list, ahead of the terrain's own
 * named units. Both calls reach the same startup object, so what initialisation records there is
 * available to finalisation.
 */
#include "engine/terrain/EngineTerrainUnits.h"

#include "engine/effects/EngineEffectsUnits.h"
#include "engine/terrain/EngineTerrainUnitSections.h"
#include "rtl/UnitStartup.h"

namespace vx {

namespace {

// The units in the order they depend on each other; units without sections are left out.
TLibraryStartup& EngineTerrainStartup()
{
    // Being local, the object is built on the first call, whichever of the two functions makes it,
    // and so does not depend on the construction order of globals elsewhere.
    static TLibraryStartup startup(
        {{InitializeEngineEffectsUnits, FinalizeEngineEffectsUnits}},
        {
            {"GLHeightData", GLHeightDataInitialization, GLHeightDataFinalization},
            {"GLHeightTileFileHDS", GLHeightTileFileHDSInitialization, GLHeightTileFileHDSFinalization},
            {"GLROAMPatch", GLROAMPatchInitialization, GLROAMPatchFinalization},
            {"GLTerrainRenderer", GLTerrainRendererInitialization, GLTerrainRendererFinalization},
            {"GLPerlin", GLPerlinInitialization, GLPerlinFinalization},
            {"GLBumpmapHDS", GLBumpmapHDSInitialization, GLBumpmapHDSFinalization},
            {"GLTexturedHDS", GLTexturedHDSInitialization, GLTexturedHDSFinalization},
            {"GLShadowHDS", GLShadowHDSInitialization, GLShadowHDSFinalization},
            {"GLAsyncHDS", GLAsyncHDSInitialization, GLAsyncHDSFinalization},
            {"SGLRandomHDS", SGLRandomHDSInitialization, SGLRandomHDSFinalization},
            {"GLSkyBox", GLSkyBoxInitialization, GLSkyBoxFinalization},
            {"GLSkydome", GLSkydomeInitialization, GLSkydomeFinalization},
        });
    return startup;
}

} // namespace

void InitializeEngineTerrainUnits()
{
    EngineTerrainStartup().Initialize();
}

void FinalizeEngineTerrainUnits()
{
    EngineTerrainStartup().Finalize();
}

} // namespace vx
