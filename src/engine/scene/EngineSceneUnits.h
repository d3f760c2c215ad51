// Start-up of the scene graph: the engine foundations first, then this library's units in unit order, once.
#pragma once

namespace vx {

void InitializeEngineSceneUnits();
void FinalizeEngineSceneUnits();

} // namespace vx
