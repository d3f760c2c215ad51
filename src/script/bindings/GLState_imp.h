// GLState_imp: the OpenGL state cache of GLState for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLState(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLState_impInitialization();
void GLState_impFinalization();

} // namespace vx
