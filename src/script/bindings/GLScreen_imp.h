// GLScreen_imp: the display modes of GLScreen for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLScreen(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLScreen_impInitialization();
void GLScreen_impFinalization();

} // namespace vx
