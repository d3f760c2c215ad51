// SGLImageHeightField_imp: the height fields of SGLImageHeightField for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterSGLImageHeightField(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void SGLImageHeightField_impInitialization();
void SGLImageHeightField_impFinalization();

} // namespace vx
