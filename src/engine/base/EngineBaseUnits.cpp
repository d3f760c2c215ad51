/*
 * Holds the start-up table of the engine foundations and passes it the requests to initialise and
 * finalise. The table is a function-local static, built by the first call of either routine, so
 * both work on the same object.
 */
#include "engine/base/EngineBaseUnits.h"

#include "engine/base/EngineBaseUnitSections.h"
#include "raster/RasterUnits.h"
#include "rtl/UnitStartup.h"

namespace vx {

namespace {

// The units in the order they depend on each other; units without sections are left out.
TLibraryStartup& EngineBaseStartup()
{
    // A new unit goes after the units it depends on; nullptr marks one without a finalisation
    // section. The raster layer's pair stands apart, ahead of this library's own units.
    static TLibraryStartup startup(
        {{InitializeRasterUnits, FinalizeRasterUnits}},
        {
            {"VectorGeometry", VectorGeometryInitialization, nullptr},
            {"PersistentClasses", PersistentClassesInitialization, PersistentClassesFinalization},
            {"VectorLists", VectorListsInitialization, VectorListsFinalization},
            {"GLCoordinates", GLCoordinatesInitialization, GLCoordinatesFinalization},
            {"GLColor", GLColorInitialization, nullptr},
            {"OpenGL1x", OpenGL1xInitialization, OpenGL1xFinalization},
            {"XOpenGL", XOpenGLInitialization, nullptr},
            {"GLContext", GLContextInitialization, GLContextFinalization},
            {"GLEGLContext", GLEGLContextInitialization, nullptr},
        });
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
