// Start-up of the effects: the scene objects first, then this library's units in unit order, once.
#pragma once

namespace vx {

void InitializeEngineEffectsUnits();
void FinalizeEngineEffectsUnits();

} // namespace vx
