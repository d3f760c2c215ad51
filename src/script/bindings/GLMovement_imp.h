// GLMovement_imp: the path nodes, movement paths and the movement behaviour of GLMovement for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLMovement(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLMovement_impInitialization();
void GLMovement_impFinalization();

} // namespace vx
