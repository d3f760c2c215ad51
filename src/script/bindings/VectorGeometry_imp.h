// VectorGeometry_imp: the constants, vector and matrix type names, enumerations, records, routines and the
// code-path variable of VectorGeometry for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterVectorGeometry(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void VectorGeometry_impInitialization();
void VectorGeometry_impFinalization();

} // namespace vx
