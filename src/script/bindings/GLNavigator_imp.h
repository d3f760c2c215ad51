// GLNavigator_imp: the navigator and the mouse-look user interface of GLNavigator for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLNavigator(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLNavigator_impInitialization();
void GLNavigator_impFinalization();

} // namespace vx
