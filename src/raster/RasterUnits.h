// Start-up of the raster library: the graphics layer first, then this library's units in unit order, once.
#pragma once

namespace vx {

void InitializeRasterUnits();
void FinalizeRasterUnits();

} // namespace vx
