// GLTrail_imp: the ribbon trails of GLTrail for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLTrail(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLTrail_impInitialization();
void GLTrail_impFinalization();

} // namespace vx
