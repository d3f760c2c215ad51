// GLSmoothNavigator_imp: the smooth navigator, its parameter groups and the smooth user interface for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLSmoothNavigator(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLSmoothNavigator_impInitialization();
void GLSmoothNavigator_impFinalization();

} // namespace vx
