// Start-up of the script engine: the compiler and the machine (and below them the script core and the run-time
// layer) first, then the scripter's units in unit order, once.
#pragma once

namespace vx {

void InitializeScriptUnits();
void FinalizeScriptUnits();

} // namespace vx
