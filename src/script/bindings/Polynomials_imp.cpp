#include "script/bindings/Polynomials_imp.h"

#include "engine/base/Polynomials.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterPolynomials(TBindingUnit& u)
{
    u.DynamicArrayType("TDoubleArray", "Double");

    u.Routine<&EvalPolynom>("function EvalPolynom(const poly : TDoubleArray; const x : Double) : Double;");
    u.Routine<&DerivatedPolynom>("function DerivatedPolynom(const poly : TDoubleArray) : TDoubleArray;");
    u.Routine<&FindRoot>("function FindRoot(const poly : TDoubleArray; min, max, epsilon : Double) : Double;");
    u.Routine<&MinPositiveCoef>("function MinPositiveCoef(const coefs : TDoubleArray; var aMin : Double) : Boolean;");
    u.Routine<static_cast<double (*)(double)>(&vx::cbrt)>("function cbrt(x : Double) : Double;");
}

void Polynomials_impInitialization()
{
    RunBindingUnit("Polynomials_imp", RegisterPolynomials);
}

void Polynomials_impFinalization()
{
    FinishBindingUnit("Polynomials_imp");
}

} // namespace vx
