// Start-up of the run-time layer: every unit's initialisation in unit order, once.
#pragma once

namespace vx {

void InitializeRtlUnits();
void FinalizeRtlUnits();

} // namespace vx
