#include "script/bindings/Polynomials_imp.h"

#include "engine/base/Polynomials.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

// The solvers read their degree plus one coefficients: a script array of Doubles or memory the engine handed out
// that holds them; nil is refused, as the solver reads it.
template <TDoubleArray (*Solve)(const double*), size_t Coefficients> TDoubleArray SolveOf(void* c)
{
    if (c == nullptr)
        throw EInvalidPointer();
    return Solve(static_cast<const double*>(ScriptBlock(c, Coefficients * sizeof(double), typeDOUBLE)));
}

} // namespace

void RegisterPolynomials(TBindingUnit& u)
{
    u.DynamicArrayType("TDoubleArray", "Double");
    // The coefficients are a Pointer, which a script's arrays are passed as whole.
    u.PointerType("PDoubleVector");

    u.Routine<&EvalPolynom>("function EvalPolynom(const poly : TDoubleArray; const x : Double) : Double;");
    u.Routine<&DerivatedPolynom>("function DerivatedPolynom(const poly : TDoubleArray) : TDoubleArray;");
    u.Routine<&FindRoot>("function FindRoot(const poly : TDoubleArray; min, max, epsilon : Double) : Double;");
    u.Routine<&MinPositiveCoef>("function MinPositiveCoef(const coefs : TDoubleArray; var aMin : Double) : Boolean;");
    u.Routine<static_cast<double (*)(double)>(&vx::cbrt)>("function cbrt(x : Double) : Double;");
    u.Routine<&SolveOf<&SolveQuadric, 3>>("function SolveQuadric(const c : PDoubleArray) : TDoubleArray;");
    u.Routine<&SolveOf<&SolveCubic, 4>>("function SolveCubic(const c : PDoubleArray) : TDoubleArray;");
    u.Routine<&SolveOf<&SolveQuartic, 5>>("function SolveQuartic(const c : PDoubleArray) : TDoubleArray;");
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
