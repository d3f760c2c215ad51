// Start-up of the physics engine: the scene objects first, then this library's units in unit order, once.
#pragma once

namespace vx {

void InitializePhysicsUnits();
void FinalizePhysicsUnits();

} // namespace vx
