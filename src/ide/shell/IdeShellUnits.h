// Start-up of the IDE shell's classes: the world kernel first, then this library's units in unit order, once.
#pragma once

namespace vx {

void InitializeIdeShellUnits();
void FinalizeIdeShellUnits();

} // namespace vx
