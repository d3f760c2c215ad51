// GLBlur_imp: the blur sprite and the motion blur of GLBlur, for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLBlur(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLBlur_impInitialization();
void GLBlur_impFinalization();

} // namespace vx
