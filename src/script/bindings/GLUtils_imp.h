// GLUtils_imp: the number, text and file helpers of GLUtils for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLUtils(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLUtils_impInitialization();
void GLUtils_impFinalization();

} // namespace vx
