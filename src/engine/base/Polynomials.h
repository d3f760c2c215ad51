// Polynomials with Double coefficients (element i multiplies x to the power i): evaluation, derivative, bisection
// and the closed-form real roots of quadratic, cubic and quartic equations.
#pragma once

#include "engine/base/VectorTypes.h"

#include <vector>

namespace vx {

using TDoubleArray = std::vector<double>;

double EvalPolynom(const TDoubleArray& poly, double x);
// One 0 for fewer than two coefficients.
TDoubleArray DerivatedPolynom(const TDoubleArray& poly);
// A root between min and max by bisection; the values at the bounds must have opposite signs (or one be zero).
double FindRoot(const TDoubleArray& poly, double min, double max, double epsilon);
// The smallest coefficient that is not negative; False when there is none.
bool MinPositiveCoef(const TDoubleArray& coefs, double& aMin);
double cbrt(double x);
// The solvers read as many Doubles as the degree plus one: c0 + c1·x + c2·x².
TDoubleArray SolveQuadric(const double* c);
// c0 + c1·x + c2·x² + c3·x³.
TDoubleArray SolveCubic(const double* c);
// c0 + c1·x + c2·x² + c3·x³ + c4·x⁴.
TDoubleArray SolveQuartic(const double* c);

} // namespace vx
