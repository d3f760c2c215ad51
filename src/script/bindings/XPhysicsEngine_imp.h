// XPhysicsEngine_imp: the physics engine, its behaviour and the world forces, height maps and joints (XPhysicsEngine) for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterXPhysicsEngine(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void XPhysicsEngine_impInitialization();
void XPhysicsEngine_impFinalization();

} // namespace vx
