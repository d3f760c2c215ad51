// MathForVectors_imp: the named-field vector records TV2f, TV3f, TV4f and the routines over them for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterMathForVectors(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void MathForVectors_impInitialization();
void MathForVectors_impFinalization();

} // namespace vx
