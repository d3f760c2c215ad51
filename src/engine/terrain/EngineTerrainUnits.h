// Start-up of the terrain: the effects first, then this library's units in unit order, once.
#pragma once

namespace vx {

void InitializeEngineTerrainUnits();
void FinalizeEngineTerrainUnits();

} // namespace vx
