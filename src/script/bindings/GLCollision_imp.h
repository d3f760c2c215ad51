// GLCollision_imp: the collision manager, the collision behaviour and the narrow-phase checks of GLCollision for
// scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLCollision(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLCollision_impInitialization();
void GLCollision_impFinalization();

} // namespace vx
