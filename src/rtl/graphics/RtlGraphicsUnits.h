// Start-up of the graphics layer: the run-time layer first, then the units of pictures and their codecs in unit
// order, once.
#pragma once

namespace vx {

void InitializeRtlGraphicsUnits();
void FinalizeRtlGraphicsUnits();

} // namespace vx
