#include "raster/RasterUnits.h"

#include "raster/GR32.h"

#include "rtl/UnitStartup.h"
#include "rtl/graphics/RtlGraphicsUnits.h"

namespace vx {

namespace {

// The units in the order they depend on each other.
TLibraryStartup& RasterStartup()
{
    static TLibraryStartup startup({{InitializeRtlGraphicsUnits, FinalizeRtlGraphicsUnits}},
                                   {
                                       {"GR32", GR32Initialization, GR32Finalization},
                                   });
    return startup;
}

} // namespace

void InitializeRasterUnits()
{
    RasterStartup().Initialize();
}

void FinalizeRasterUnits()
{
    RasterStartup().Finalize();
}

} // namespace vx
