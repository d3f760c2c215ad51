// Polynomials_imp: the polynomial solvers of Polynomials for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterPolynomials(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void Polynomials_impInitialization();
void Polynomials_impFinalization();

} // namespace vx
