// GLFileObj_imp: the OBJ vector file and the MTL material file of GLFileObj for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLFileObj(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLFileObj_impInitialization();
void GLFileObj_impFinalization();

} // namespace vx
