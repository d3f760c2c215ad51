// Start-up of the model formats: the scene objects and the terrain first, then this library's units in unit order, once.
#pragma once

namespace vx {

void InitializeEngineFormatsUnits();
void FinalizeEngineFormatsUnits();

} // namespace vx
