// VectorTypes_imp: the fixed-size vector and matrix array types of VectorTypes and its two Direct3D-style records
// for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterVectorTypes(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void VectorTypes_impInitialization();
void VectorTypes_impFinalization();

} // namespace vx
