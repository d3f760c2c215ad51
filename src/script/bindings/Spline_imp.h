// Spline_imp: the cubic spline of Spline for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterSpline(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void Spline_impInitialization();
void Spline_impFinalization();

} // namespace vx
