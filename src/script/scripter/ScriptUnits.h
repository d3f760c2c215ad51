// Start-up of the script engine: the run-time layer first, then the script units in unit order, once.
#pragma once

namespace vx {

void InitializeScriptUnits();
void FinalizeScriptUnits();

} // namespace vx
