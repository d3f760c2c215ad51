// Start-up of the engine foundations: the run-time layer first, then this library's units in unit order, once.
#pragma once

namespace vx {

void InitializeEngineBaseUnits();
void FinalizeEngineBaseUnits();

} // namespace vx
