// Start-up of the script core: the run-time layer first, then the run-time tables and the host-definition tables
// in unit order, once.
#pragma once

namespace vx {

void InitializeScriptCoreUnits();
void FinalizeScriptCoreUnits();

} // namespace vx
