// Start-up of the scene objects: the scene graph first, then this library's units in unit order, once.
#pragma once

namespace vx {

void InitializeEngineObjectsUnits();
void FinalizeEngineObjectsUnits();

} // namespace vx
