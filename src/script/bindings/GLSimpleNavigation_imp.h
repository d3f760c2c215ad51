// GLSimpleNavigation_imp: the key combinations and the simple mouse navigation of GLSimpleNavigation for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLSimpleNavigation(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLSimpleNavigation_impInitialization();
void GLSimpleNavigation_impFinalization();

} // namespace vx
