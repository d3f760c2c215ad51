// GLBehaviours_imp: the damping, inertia and acceleration behaviours of GLBehaviours for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLBehaviours(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLBehaviours_impInitialization();
void GLBehaviours_impFinalization();

} // namespace vx
