// GLManager_imp: the process-wide manager registry routines of GLManager for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLManager(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLManager_impInitialization();
void GLManager_impFinalization();

} // namespace vx
