// GLFPSMovement_imp: the collision maps, the movement manager and the first-person movement behaviour of
// GLFPSMovement for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLFPSMovement(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLFPSMovement_impInitialization();
void GLFPSMovement_impFinalization();

} // namespace vx
