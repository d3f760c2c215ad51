// GLzBuffer_imp: the depth-buffer reader and z-shadows of GLzBuffer for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLzBuffer(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLzBuffer_impInitialization();
void GLzBuffer_impFinalization();

} // namespace vx
