// Start-up of the object editors: the IDE shell first, then this library's units in unit order, once.
#pragma once

namespace vx {

void InitializeIdeEditorsUnits();
void FinalizeIdeEditorsUnits();

} // namespace vx
