// Cubic splines: each component's first derivatives from the tridiagonal system of natural end conditions,
// solved by a Cholesky factorisation in Singles, and each segment stored as a cubic in the absolute parameter.
#include "engine/base/Spline.h"

#include "rtl/SysUtils.h"

#include <cmath>

namespace vx {

// Each value array becomes its own table of cubics, and evaluation, slopes and intersections then
// read only those tables. A null array gives an empty table, which later evaluates to 0.
TCubicSpline::TCubicSpline(const float* X, const float* Y, const float* Z, const float* W, int nb) : nb_(nb)
{
    matX_ = MatrixOf(X, nb);
    matY_ = MatrixOf(Y, nb);
    matZ_ = MatrixOf(Z, nb);
    matW_ = MatrixOf(W, nb);
}

TCubicSpline::~TCubicSpline() = default;

TCubicSplineMatrix TCubicSpline::MatrixOf(const float* y, int n)
{
    TCubicSplineMatrix m;
    if (y == nullptr || n <= 0)
        return m;
    // Handled apart because the system below reads y[1] and s[n - 2], which need two nodes.
    if (n == 1) {
        // A single node: the constant through it.
        m.push_back({0, 0, 0, y[0]});
        return m;
    }
    std::vector<float> b(n), l(n), s(n), z(n), d(n);
    // Right-hand side of the system: the end rows are 2·d0 + d1 and its mirror, the inner rows
    // d[i-1] + 4·d[i] + d[i+1]. For y = 0, 1, 0 it is 3, 0, -3, giving slopes 1.5, 0, -1.5.
    b[0] = 3 * (y[1] - y[0]);
    b[n - 1] = 3 * (y[n - 1] - y[n - 2]);
    for (int i = 1; i < n - 1; ++i)
        b[i] = 3 * (y[i + 1] - y[i - 1]);
    // Square root of the first diagonal entry 2, then its reciprocal: l holds the factor's
    // diagonal, s the entries beside it.
    l[0] = 1.4142135f;
    s[0] = 0.7071068f;
    for (int i = 1; i < n - 1; ++i) {
        l[i] = std::sqrt(4 - s[i - 1] * s[i - 1]);
        s[i] = 1 / l[i];
    }
    l[n - 1] = std::sqrt(2 - s[n - 2] * s[n - 2]);
    // Forward substitution for z, then backward for d; each step needs its neighbour's finished
    // value, so the loop directions matter.
    z[0] = b[0] / l[0];
    for (int i = 1; i < n; ++i)
        z[i] = (b[i] - z[i - 1] * s[i - 1]) / l[i];
    d[n - 1] = z[n - 1] / l[n - 1];
    for (int i = n - 2; i >= 0; --i)
        d[i] = (z[i] - d[i + 1] * s[i]) / l[i];
    m.resize(n - 1);
    for (int j = 0; j < n - 1; ++j) {
        const float delta = y[j + 1] - y[j];
        const float c2 = 3 * delta - 2 * d[j] - d[j + 1];
        const float c3 = d[j] + d[j + 1] - 2 * delta;
        const double jd = j;
        const double dj = d[j];
        // Expands y + d·u + c2·u² + c3·u³ with u = t - j into powers of t, so evaluation needs no
        // segment offset. For y = 0, 1, 0 and j = 1 this stores 0.5, -3, 4.5, -1, which gives 1 at
        // t = 1 and 0 at t = 2.
        m[j] = {c3, static_cast<float>(c2 - 3.0 * c3 * jd), static_cast<float>(dj - 2.0 * c2 * jd + 3.0 * c3 * jd * jd),
                static_cast<float>(y[j] - dj * jd + c2 * jd * jd - c3 * jd * jd * jd)};
    }
    return m;
}

float TCubicSpline::Value(const TCubicSplineMatrix& m, float t) const
{
    // Must precede the indexing: SegmentOf knows only the node count, not that this component is
    // empty.
    if (m.empty())
        return 0;
    const auto& a = m[SegmentOf(t)];
    // In Doubles because the absolute-parameter terms grow with t and largely cancel each other.
    const double x = t;
    return static_cast<float>(((a[0] * x + a[1]) * x + a[2]) * x + a[3]);
}

float TCubicSpline::Slope(const TCubicSplineMatrix& m, float t) const
{
    if (m.empty())
        return 0;
    const auto& a = m[SegmentOf(t)];
    const double x = t;
    return static_cast<float>((3.0 * a[0] * x + 2.0 * a[1]) * x + a[2]);
}

void TCubicSpline::SplineXY(float t, float& X, float& Y) const
{
    X = SplineX(t);
    Y = SplineY(t);
}

void TCubicSpline::SplineXYZW(float t, float& X, float& Y, float& Z, float& W) const
{
    X = SplineX(t);
    Y = SplineY(t);
    Z = SplineZ(t);
    W = SplineW(t);
}

TAffineVector TCubicSpline::SplineAffineVector(float t) const
{
    TAffineVector v;
    SplineXYZ(t, v[0], v[1], v[2]);
    return v;
}

TVector TCubicSpline::SplineVector(float t) const
{
    return {SplineX(t), SplineY(t), SplineZ(t), SplineW(t)};
}

TAffineVector TCubicSpline::SplineSlopeVector(float t) const
{
    return {SplineSlopeX(t), SplineSlopeY(t), SplineSlopeZ(t)};
}

bool TCubicSpline::Intersect(const TCubicSplineMatrix& m, float value, float& t) const
{
    float tMin = 0;
    float tMax = static_cast<float>(nb_);
    float vMin = Value(m, tMin);
    float vMax = Value(m, tMax);
    // The direction comes from the two end values alone, and a value outside them is refused. A
    // curve crossing the value several times yields just one of the crossings.
    const bool increasing = vMax > vMin;
    if (increasing ? (value > vMax || value < vMin) : (value > vMin || value < vMax))
        return false;
    // Also ends when the interval cannot be halved any more in Singles, which large values can make happen
    // before the values come within 0.0001.
    while (std::fabs(vMax - vMin) > 0.0001f) {
        const float tMid = (tMax + tMin) * 0.5f;
        if (tMid == tMin || tMid == tMax)
            break;
        const float v = Value(m, tMid);
        // Keeps value between vMin and vMax in either direction.
        if ((value >= v) == increasing) {
            vMin = v;
            tMin = tMid;
        } else {
            vMax = v;
            tMax = tMid;
        }
    }
    t = (tMax + tMin) * 0.5f;
    return true;
}

bool TCubicSpline::SplineIntersecYZ(float X, float& Y, float& Z) const
{
    float t = 0;
    if (!Intersect(matX_, X, t))
        return false;
    // All components share one parameter, so the t found on X serves Y and Z.
    Y = SplineY(t);
    Z = SplineZ(t);
    return true;
}

bool TCubicSpline::SplineIntersecXZ(float Y, float& X, float& Z) const
{
    float t = 0;
    if (!Intersect(matY_, Y, t))
        return false;
    X = SplineX(t);
    Z = SplineZ(t);
    return true;
}

bool TCubicSpline::SplineIntersecXY(float Z, float& X, float& Y) const
{
    float t = 0;
    if (!Intersect(matZ_, Z, t))
        return false;
    X = SplineX(t);
    Y = SplineY(t);
    return true;
}

} // namespace vx
