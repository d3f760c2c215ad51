// Start-up of the script machine: the script core first, then the machine's units in unit order, once.
#pragma once

namespace vx {

void InitializeScriptMachineUnits();
void FinalizeScriptMachineUnits();

} // namespace vx
