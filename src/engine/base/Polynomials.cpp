// Polynomial evaluation and the closed-form solvers; a value of at most 1e-40 counts as zero.
#include "engine/base/Polynomials.h"

#include "rtl/SysUtils.h"

#include <cmath>

namespace vx {

namespace {

// Evaluates polynomials and finds their real roots, by bisection or in closed form. Coefficients
// run from the constant term upwards, so index i belongs to x to the power i. The quartic solver
// divides by its leading coefficient, removes the cubic term and works through SolveCubic and
// SolveQuadric; each of the two higher solvers hands over to the next lower one when its leading
// coefficient counts as zero. Solvers return real roots unsorted, and an empty array when they
// find none.
bool IsZero(double x)
{
    return std::fabs(x) <= 1e-40;
}

} // namespace

double EvalPolynom(const TDoubleArray& poly, double x)
{
    if (poly.empty())
        return 0;
    // Horner's scheme from the highest coefficient down: {1, 2, 3} at x = 2 goes 3, 8, 17. An
    // empty array evaluates to 0.
    double result = poly.back();
    for (size_t i = poly.size() - 1; i-- > 0;)
        result = result * x + poly[i];
    return result;
}

// Each coefficient is multiplied by its power and moves down one place: {5, 3, 2} gives {3, 4}. A
// constant or empty polynomial gives {0}.
TDoubleArray DerivatedPolynom(const TDoubleArray& poly)
{
    if (poly.size() < 2)
        return {0};
    TDoubleArray result(poly.size() - 1);
    for (size_t i = 1; i < poly.size(); ++i)
        result[i - 1] = static_cast<double>(i) * poly[i];
    return result;
}

// Halves the interval until it is no wider than epsilon and returns its middle. For {-2, 0, 1}
// between 1 and 2 with epsilon 0.1, four halvings leave 1.375 to 1.4375 and the result is 1.40625.
// Epsilon must exceed the spacing of doubles near the root, or the halving stalls.
double FindRoot(const TDoubleArray& poly, double min, double max, double epsilon)
{
    Assert(min < max, "FindRoot: min must be below max");
    const double atMin = EvalPolynom(poly, min);
    if (IsZero(atMin))
        return min;
    const double atMax = EvalPolynom(poly, max);
    if (IsZero(atMax))
        return max;
    if (atMax > 0) {
        Assert(atMin < 0, "FindRoot: no sign change between min and max");
        while (std::fabs(max - min) > epsilon) {
            const double mid = (max + min) * 0.5;
            if (EvalPolynom(poly, mid) > 0)
                max = mid;
            else
                min = mid;
        }
    } else {
        // The falling case: a positive value now lies left of the root, so it moves min instead of
        // max.
        Assert(atMin > 0, "FindRoot: no sign change between min and max");
        while (std::fabs(max - min) > epsilon) {
            const double mid = (max + min) * 0.5;
            if (EvalPolynom(poly, mid) > 0)
                min = mid;
            else
                max = mid;
        }
    }
    return (max + min) * 0.5;
}

// Zero counts as positive here. When every coefficient is negative or there is none, the result is
// false and aMin keeps its old value.
bool MinPositiveCoef(const TDoubleArray& coefs, double& aMin)
{
    bool found = false;
    for (double c : coefs) {
        if (c >= 0 && (!found || c < aMin)) {
            aMin = c;
            found = true;
        }
    }
    return found;
}

double cbrt(double x)
{
    if (x > 0)
        return std::pow(x, 0.3333333333333333);
    // pow gives NaN for a negative base with a fractional exponent, so the sign is taken out
    // first.
    if (x < 0)
        return -std::pow(-x, 0.3333333333333333);
    return 0;
}

// With p as half the normalized linear term, the roots are -p plus and minus the root of d: {6,
// -5, 1} gives d = 0.25 and {3, 2}. A double root is listed once. c[2] must not be zero.
TDoubleArray SolveQuadric(const double* c)
{
    const double p = c[1] / (2 * c[2]);
    const double q = c[0] / c[2];
    const double d = p * p - q;
    if (IsZero(d))
        return {-p};
    if (d > 0) {
        const double root = std::sqrt(d);
        return {root - p, -root - p};
    }
    return {};
}

TDoubleArray SolveCubic(const double* c)
{
    if (IsZero(c[3]))
        return SolveQuadric(c);
    const double a = c[2] / c[3];
    const double b = c[1] / c[3];
    const double cc = c[0] / c[3];
    const double sqA = a * a;
    // Substituting x = y - a/3 leaves y^3 + 3py + 2q = 0, and the sign of d then tells how many
    // real roots there are.
    const double p = (1.0 / 3) * (b - (1.0 / 3) * sqA);
    const double q = 0.5 * ((2.0 / 27) * a * sqA - (1.0 / 3) * a * b + cc);
    const double cbp = p * p * p;
    const double d = q * q + cbp;
    TDoubleArray result;
    if (IsZero(d)) {
        if (IsZero(q)) {
            result = {0};
        } else {
            // One single and one double root, each listed once.
            const double u = vx::cbrt(-q);
            result = {2 * u, -u};
        }
    } else if (d < 0) {
        // A negative d means p is negative too, so both square roots are real. The three roots
        // come from cosines: {-6, 11, -6, 1} gives y near 1, 0 and -1, which shift to 3, 2 and 1.
        const float r = 1.0f / std::sqrt(static_cast<float>(-cbp));
        const double phi = (1.0 / 3) * std::acos(-q * r);
        const double t = 2 * std::sqrt(-p);
        constexpr double cPiOver3 = 3.14159265358979323846 / 3;
        result = {t * std::cos(phi), -t * std::cos(phi + cPiOver3), -t * std::cos(phi - cPiOver3)};
    } else {
        const double s = std::sqrt(d);
        result = {vx::cbrt(s - q) - vx::cbrt(s + q)};
    }
    for (double& root : result)
        root -= a / 3;
    return result;
}

TDoubleArray SolveQuartic(const double* c)
{
    if (IsZero(c[4]))
        return SolveCubic(c);
    const double a = c[3] / c[4];
    const double b = c[2] / c[4];
    const double cc = c[1] / c[4];
    const double d = c[0] / c[4];
    const double sqA = a * a;
    // Substituting x = y - a/4 leaves y^4 + py^2 + qy + r = 0.
    const double p = -0.375 * sqA + b;
    const double q = 0.125 * sqA * a - 0.5 * a * b + cc;
    const double r = -0.01171875 * sqA * sqA + 0.0625 * sqA * b - 0.25 * a * cc + d;
    TDoubleArray result;
    // Without a constant term y factors out, leaving a cubic plus the root 0. If q is zero as
    // well, 0 may be listed more than once.
    if (IsZero(r)) {
        const double reduced[4] = {q, p, 0, 1};
        result = SolveCubic(reduced);
        result.push_back(0);
    } else {
        // A root z of this cubic lets the quartic split into two quadratics, with u and v as the
        // square roots of z^2 - r and 2z - p.
        const double resolvent[4] = {0.5 * r * p - 0.125 * q * q, -r, -0.5 * p, 1};
        const TDoubleArray z3 = SolveCubic(resolvent);
        Assert(!z3.empty(), "SolveQuartic: the resolvent cubic has no root");
        const double z = z3[0];
        double u = z * z - r;
        double v = 2 * z - p;
        if (IsZero(u))
            u = 0;
        else if (u > 0)
            u = std::sqrt(u);
        else
            return {};
        if (IsZero(v))
            v = 0;
        else if (v > 0)
            v = std::sqrt(v);
        else
            return {};
        // v takes the sign of q so that the product of the two factors has q as its linear term.
        // For {-36, 60, -25, 0, 1}, z = 0, u = 6 and v = 5 give y^2 + 5y - 6 and y^2 - 5y + 6,
        // hence 1, -6, 3 and 2.
        const double vSigned = q >= 0 ? v : -v;
        const double first[3] = {z - u, vSigned, 1};
        const double second[3] = {z + u, -vSigned, 1};
        result = SolveQuadric(first);
        const TDoubleArray more = SolveQuadric(second);
        result.insert(result.end(), more.begin(), more.end());
    }
    for (double& root : result)
        root -= a / 4;
    return result;
}

} // namespace vx
