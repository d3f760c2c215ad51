#include "raster/RasterUnits.h"

#include "rtl/UnitStartup.h"
#include "rtl/graphics/RtlGraphicsUnits.h"

namespace vx {

namespace {

// GR32 has no initialisation of its own yet; the routine still starts the layers below.
TLibraryStartup& RasterStartup()
{
    static TLibraryStartup startup({{InitializeRtlGraphicsUnits, FinalizeRtlGraphicsUnits}}, {});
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
