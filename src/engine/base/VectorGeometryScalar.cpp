/*
 * Supplies scalar arithmetic on angles, powers, ranges, interpolation curves and float arrays,
 * mostly as stateless functions that work on their arguments alone. Many float overloads widen to
 * double, compute there and round once on return, while the long double ones stay in their own
 * precision. Small private templates and loops hold the shared work, so pointer-and-count
 * overloads mainly check or forward. Where SSE2 is compiled in, the array loops also ask
 * PackedVectorPath() at run time, then handle four floats at a time and finish the remainder
 * singly. The combined interpolators reduce a position to a progress value, choose a curve by type
 * and apply it to the target range.
 */
#include "engine/base/VectorGeometry.h"
#include "rtl/SysUtils.h"
#include "rtl/System.h"

#include <cmath>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
// This only says that the intrinsics can be compiled; PackedVectorPath() still decides at run time
// whether the packed loops run.
#define VX_PACKED_PATH 1
#else
#define VX_PACKED_PATH 0
#endif

namespace vx {

namespace {

constexpr long double kPiL = 3.141592653589793238462643383279502884L;
constexpr double kPi = 3.141592653589793;

// What the processor's integer store gives for NaN and out-of-range values.
constexpr std::int32_t kIntegerIndefinite = std::numeric_limits<std::int32_t>::min();

// Rounds in the current floating-point rounding mode, by default to nearest with ties to even, so
// 2.5 gives 2 and 3.5 gives 4. The range is tested after rounding, because converting an
// out-of-range double to an integer is undefined in C++.
std::int32_t RoundToInt32(double v)
{
    const double r = std::nearbyint(v);
    // The test is written in the negative so that NaN, which fails both comparisons, also takes
    // the kIntegerIndefinite branch.
    if (!(r >= -2147483648.0 && r <= 2147483647.0))
        return kIntegerIndefinite;
    return static_cast<std::int32_t>(r);
}

// Repeated squaring over |exponent|; the reciprocal for a negative exponent.
template <typename T> T PowerBySquaring(T base, std::int32_t exponent)
{
    // Negating in unsigned arithmetic keeps the most negative exponent valid: -2147483648 becomes
    // 2147483648, which a signed negation could not represent.
    std::uint32_t n = exponent < 0 ? 0u - static_cast<std::uint32_t>(exponent) : static_cast<std::uint32_t>(exponent);
    T result = 1;
    // Each pass consumes one bit of n, while base runs through the powers 1, 2, 4, 8 and so on.
    // For exponent 5, binary 101, result takes base and then base^4. Exponent 0 skips the loop and
    // gives 1 for any base, zero included.
    while (n != 0) {
        if (n & 1u)
            result *= base;
        base *= base;
        n >>= 1;
    }
    return exponent < 0 ? T(1) / result : result;
}

// Uses a strict comparison, so a NaN after the first element is passed over, but a NaN in
// values[0] stays as the result because nothing compares below it. MaxOf behaves the same way.
template <typename T> T MinOf(const T* values, std::int32_t nbItems)
{
    if (nbItems <= 0)
        return 0;
    T result = values[0];
    for (std::int32_t i = 1; i < nbItems; ++i)
        if (values[i] < result)
            result = values[i];
    return result;
}

template <typename T> T MaxOf(const T* values, std::int32_t nbItems)
{
    if (nbItems <= 0)
        return 0;
    T result = values[0];
    for (std::int32_t i = 1; i < nbItems; ++i)
        if (values[i] > result)
            result = values[i];
    return result;
}

// The index i is shared by both loops, so the tail resumes where the packed groups stop: with nb =
// 10, two groups cover 0 to 7 and the tail handles 8 and 9. Loads and stores are the unaligned
// kind, so values needs no 16-byte alignment.
void ScaleValues(float* values, std::size_t nb, float factor)
{
    std::size_t i = 0;
#if VX_PACKED_PATH
    if (PackedVectorPath()) {
        const __m128 f = _mm_set1_ps(factor);
        for (; i + 4 <= nb; i += 4)
            _mm_storeu_ps(values + i, _mm_mul_ps(_mm_loadu_ps(values + i), f));
    }
#endif
    for (; i < nb; ++i)
        values[i] = static_cast<float>(double(values[i]) * factor);
}

void OffsetValues(float* values, std::size_t nb, float delta)
{
    std::size_t i = 0;
#if VX_PACKED_PATH
    if (PackedVectorPath()) {
        const __m128 d = _mm_set1_ps(delta);
        for (; i + 4 <= nb; i += 4)
            _mm_storeu_ps(values + i, _mm_add_ps(_mm_loadu_ps(values + i), d));
    }
#endif
    // Handles the last nb % 4 elements after the packed loop, or the whole array when the packed
    // path is off.
    for (; i < nb; ++i)
        values[i] = static_cast<float>(double(values[i]) + delta);
}

} // namespace

// ---- Angles -----------------------------------------------------------------------------------------------------

long double DegToRad(long double Degrees)
{
    return Degrees * (kPiL / 180);
}

long double RadToDeg(long double Radians)
{
    return Radians * (180 / kPiL);
}

float DegToRad(float Degrees)
{
    return static_cast<float>(double(Degrees) * cPIdiv180);
}

float RadToDeg(float Radians)
{
    return static_cast<float>(double(Radians) * c180divPI);
}

float NormalizeAngle(float angle)
{
    // Dropping whole turns toward zero leaves a remainder of less than one turn with the sign of
    // angle, so a single correction below is enough. For 7.0 one turn is removed, leaving about
    // 0.717; for 4.0 none is, and the correction gives about -2.283.
    const long double turns = Int(static_cast<long double>(double(angle) * cInv2PI));
    double r = angle - double(turns) * c2PI;
    if (r > kPi)
        r -= 2 * kPi;
    else if (r < -kPi)
        r += 2 * kPi;
    return static_cast<float>(r);
}

float NormalizeDegAngle(float angle)
{
    const long double turns = Int(static_cast<long double>(double(angle) * cInv360));
    double r = angle - double(turns) * 360;
    // Both comparisons are strict, so 180 and -180 each stay as they are. For 550 one turn is
    // removed, leaving 190, which becomes -170.
    if (r > 180)
        r -= 360;
    else if (r < -180)
        r += 360;
    return static_cast<float>(r);
}

float DistanceBetweenAngles(float angle1, float angle2)
{
    // Two normalised angles can differ by up to a full turn, so a difference above pi is replaced
    // by the way round the other side: 3.0 and -3.0 differ by 6.0, which folds to about 0.283.
    const double d = std::fabs(double(NormalizeAngle(angle1)) - NormalizeAngle(angle2));
    return static_cast<float>(d > kPi ? 2 * kPi - d : d);
}

float Lerp(float start, float stop, float t)
{
    // t is not clamped, so values outside 0 to 1 extrapolate beyond start or stop.
    return static_cast<float>(start + (double(stop) - start) * t);
}

float AngleLerp(float start, float stop, float t)
{
    const double a = NormalizeAngle(start);
    const double b = NormalizeAngle(stop);
    // The difference of two normalised angles needs at most one turn of correction to become the
    // shorter arc. From 3.0 to -3.0, d goes from -6.0 to about 0.283, so t = 1 returns about
    // 3.283, which is the same direction as -3.0.
    double d = b - a;
    if (d > kPi)
        d -= 2 * kPi;
    else if (d < -kPi)
        d += 2 * kPi;
    return static_cast<float>(a + d * t);
}

// ---- Trigonometry and roots -------------------------------------------------------------------------------------

void SinCos(long double Theta, long double& Sin, long double& Cos)
{
    const long double s = std::sin(Theta), c = std::cos(Theta);
    Sin = s;
    Cos = c;
}

void SinCos(double Theta, double& Sin, double& Cos)
{
    const double s = std::sin(Theta), c = std::cos(Theta);
    Sin = s;
    Cos = c;
}

void SinCos(float Theta, float& Sin, float& Cos)
{
    const double s = std::sin(double(Theta)), c = std::cos(double(Theta));
    Sin = static_cast<float>(s);
    Cos = static_cast<float>(c);
}

void SinCos(double theta, double radius, long double& Sin, long double& Cos)
{
    const long double s = std::sin(static_cast<long double>(theta)) * radius;
    const long double c = std::cos(static_cast<long double>(theta)) * radius;
    Sin = s;
    Cos = c;
}

void SinCos(double theta, double radius, double& Sin, double& Cos)
{
    const double s = std::sin(theta) * radius, c = std::cos(theta) * radius;
    Sin = s;
    Cos = c;
}

void SinCos(double theta, double radius, float& Sin, float& Cos)
{
    const double s = std::sin(theta) * radius, c = std::cos(theta) * radius;
    Sin = static_cast<float>(s);
    Cos = static_cast<float>(c);
}

void PrepareSinCosCache(std::span<float> s, std::span<float> c, float startAngle, float stopAngle)
{
    Assert(s.size() == c.size(), "PrepareSinCosCache: sine and cosine tables differ in length");
    // An empty table has nothing to fill (the recurrence would otherwise seed element 0).
    if (s.empty())
        return;
    // n counts the intervals, not the entries. The empty check must come first, since size() - 1
    // would wrap to a huge unsigned value.
    const std::size_t n = s.size() - 1;
    // A single entry gets step 0, which avoids dividing by zero. The 1e-5 degrees added to
    // stopAngle place the last entry just past it: four entries from 0 to 90 give n = 3 and a step
    // of slightly over 30 degrees.
    const double d = n < 1 ? 0.0 : ((double(stopAngle) + 1e-5) - startAngle) * cPIdiv180 / double(n);
    const double a0 = double(startAngle) * cPIdiv180;
    // The recurrence below feeds each rounded float into the next step, so its error grows with
    // the table's length; here each entry is computed on its own and nothing accumulates.
    if (n > 999) {
        for (std::size_t i = 0; i <= n; ++i) {
            const double a = a0 + double(i) * d;
            c[i] = static_cast<float>(std::cos(a));
            s[i] = static_cast<float>(std::sin(a));
        }
        return;
    }
    // h equals 1 - cos(d), formed from the half angle because subtracting a cosine close to 1
    // would lose digits for small steps.
    const double half = std::sin(d / 2);
    const double h = 2 * half * half;
    const double g = std::sin(d);
    c[0] = static_cast<float>(std::cos(a0));
    s[0] = static_cast<float>(std::sin(a0));
    for (std::size_t i = 0; i < n; ++i) {
        // Applies the angle-sum formulas: cos(a + d) is cos(a) - h*cos(a) - g*sin(a), and the sine
        // likewise. Both new values depend on the old pair, and s and c must not overlap.
        const double ci = c[i], si = s[i];
        c[i + 1] = static_cast<float>(ci - h * ci - g * si);
        s[i + 1] = static_cast<float>(si - h * si + g * ci);
    }
}

long double ArcCos(long double X)
{
    // For X in [-1, 1] the square root is the matching sine, so atan2 gives an angle from 0 to pi:
    // 1 gives 0 and -1 gives pi. Outside that range the root, and so the result, is NaN.
    return std::atan2(std::sqrt(1 - X * X), X);
}

float ArcCos(float X)
{
    const double x = X;
    return static_cast<float>(std::atan2(std::sqrt(1 - x * x), x));
}

long double ArcSin(long double X)
{
    // Here X is the sine and the root the non-negative cosine, so the result lies in [-pi/2,
    // pi/2]; an X beyond 1 in magnitude gives NaN.
    return std::atan2(X, std::sqrt(1 - X * X));
}

float ArcSin(float X)
{
    const double x = X;
    return static_cast<float>(std::atan2(x, std::sqrt(1 - x * x)));
}

long double ArcTan2(long double Y, long double X)
{
    return std::atan2(Y, X);
}

float ArcTan2(float Y, float X)
{
    return static_cast<float>(std::atan2(double(Y), double(X)));
}

float FastArcTan2(float y, float x)
{
    // The small addend keeps a above zero, so neither denominator below can vanish, even at the
    // origin, where the result is about pi/2.
    const double a = std::fabs(double(y)) + 1e-10;
    const double xd = x;
    double r;
    // Within each quadrant the ratio runs between -1 and 1 and is mapped linearly to an angle. For
    // y = 1 and x = 1 it is 0, giving pi/4; for y = 1 and x = 2 it is 1/3, giving about 0.524
    // where the exact angle is about 0.464.
    if (y >= 0)
        r = xd >= 0 ? cPIdiv4 - cPIdiv4 * ((xd - a) / (xd + a)) : c3PIdiv4 - cPIdiv4 * ((xd + a) / (a - xd));
    else
        r = xd >= 0 ? cPIdiv4 * ((xd - a) / (xd + a)) - cPIdiv4 : cPIdiv4 * ((xd + a) / (a - xd)) - c3PIdiv4;
    return static_cast<float>(r);
}

long double Tan(long double X)
{
    return std::tan(X);
}

float Tan(float X)
{
    return static_cast<float>(std::tan(double(X)));
}

long double CoTan(long double X)
{
    return 1 / std::tan(X);
}

float CoTan(float X)
{
    return static_cast<float>(1 / std::tan(double(X)));
}

float Sinh(float x)
{
    // The cast selects the double overload; without it this function would call itself.
    return static_cast<float>(Sinh(double(x)));
}

double Sinh(double x)
{
    return (std::exp(x) - std::exp(-x)) / 2;
}

float Cosh(float x)
{
    return static_cast<float>(Cosh(double(x)));
}

double Cosh(double x)
{
    return (std::exp(x) + std::exp(-x)) / 2;
}

float RSqrt(float v)
{
    // Zero gives an infinity and a negative v gives NaN, with no check here.
    return static_cast<float>(1.0 / std::sqrt(double(v)));
}

float RLength(float x, float y)
{
    return static_cast<float>(1.0 / std::sqrt(double(x) * x + double(y) * y));
}

std::int32_t ISqrt(std::int32_t i)
{
    // The two paths can disagree: for i = 8 the root is about 2.83, so this one truncates to 2 and
    // the one below rounds to 3. Zero passes through an infinite reciprocal and comes back as 0.
    if (PackedVectorPath()) {
        // The packed path's root is the reciprocal of the reciprocal root in Single, truncated, so it can be one
        // below the rounded root. Every step is correctly rounded, so the result is the same on every processor.
        const float reciprocal = 1.0f / std::sqrt(static_cast<float>(i));
        return Trunc(1.0f / reciprocal);
    }
    if (i < 0)
        return kIntegerIndefinite;
    return RoundToInt32(std::sqrt(double(i)));
}

std::int32_t ILength(std::int32_t x, std::int32_t y)
{
    // The squares are formed in double because they would overflow 32 bits from about 46341
    // upward. A length too large for the result type comes back as kIntegerIndefinite.
    return RoundToInt32(std::sqrt(double(x) * x + double(y) * y));
}

std::int32_t ILength(std::int32_t x, std::int32_t y, std::int32_t z)
{
    return RoundToInt32(std::sqrt(double(x) * x + double(y) * y + double(z) * z));
}

void RandomPointOnSphere(TAffineVector& p)
{
    // Slices of equal height on a sphere have equal area, so a uniform z and a uniform angle
    // spread points evenly. The order of the two draws matters to anyone replaying a seeded
    // sequence.
    const double z = 2 * Random() - 1;
    const double phi = 2 * kPi * Random();
    const double r = std::sqrt(1 - z * z);
    p = {static_cast<float>(r * std::cos(phi)), static_cast<float>(r * std::sin(phi)), static_cast<float>(z)};
}

// ---- Powers and logarithms --------------------------------------------------------------------------------------

long double LnXP1(long double X)
{
    // For small X, forming X + 1 would round away most of its digits, so log1p takes that range.
    if (std::fabs(X) < 0.25L)
        return std::log1p(X);
    return std::log(X + 1);
}

long double Log10(long double X)
{
    return std::log10(X);
}

long double Log2(long double X)
{
    return std::log2(X);
}

float Log2(float X)
{
    return static_cast<float>(std::log2(double(X)));
}

long double LogN(long double Base, long double X)
{
    return std::log2(X) / std::log2(Base);
}

long double IntPower(long double Base, std::int32_t Exponent)
{
    return PowerBySquaring<long double>(Base, Exponent);
}

float Power(float Base, std::int32_t Exponent)
{
    // Works in double, so intermediate squares have far more room than float before they overflow.
    return static_cast<float>(PowerBySquaring<double>(Base, Exponent));
}

float Power(float Base, float Exponent)
{
    // Tested before the zero base, so 0 to the power 0 is 1.
    if (Exponent == 0)
        return 1;
    if (Base == 0 && Exponent > 0)
        return 0;
    // The logarithm route needs a positive base; a negative one with a fractional exponent gives
    // NaN.
    if (RoundInt(Exponent) != Exponent)
        return static_cast<float>(std::exp(double(Exponent) * std::log(double(Base))));
    // The rounded exponent selects the integer overload, which needs no logarithm and so accepts
    // negative bases: -2 to the power 3 gives -8.
    return Power(Base, Round(Exponent));
}

// ---- Comparisons, extremes and clamping -------------------------------------------------------------------------

std::int32_t Sign(float x)
{
    if (x > 0)
        return 1;
    if (x < 0)
        return -1;
    // Both zeros end here, and so does NaN, which fails the two comparisons above.
    return 0;
}

bool IsInRange(float x, float a, float b)
{
    return a <= b ? (x >= a && x <= b) : (x >= b && x <= a);
}

bool IsInRange(double x, double a, double b)
{
    return a <= b ? (x >= a && x <= b) : (x >= b && x <= a);
}

float MinFloat(PSingleArray values, std::int32_t nbItems)
{
    return MinOf(values, nbItems);
}

double MinFloat(PDoubleArray values, std::int32_t nbItems)
{
    return MinOf(values, nbItems);
}

long double MinFloat(PExtendedArray values, std::int32_t nbItems)
{
    return MinOf(values, nbItems);
}

float MinFloat(std::span<const float> v)
{
    if (v.empty())
        return 0;
    float result = v[0];
    for (float x : v.subspan(1))
        if (x < result)
            result = x;
    return result;
}

float MinFloat(float v1, float v2)
{
    // When the comparison is false v1 is returned, so a NaN in v2 is ignored but a NaN in v1 is
    // kept; argument order matters for such input.
    return v2 < v1 ? v2 : v1;
}

double MinFloat(double v1, double v2)
{
    return v2 < v1 ? v2 : v1;
}

long double MinFloat(long double v1, long double v2)
{
    return v2 < v1 ? v2 : v1;
}

float MinFloat(float v1, float v2, float v3)
{
    return MinFloat(MinFloat(v1, v2), v3);
}

double MinFloat(double v1, double v2, double v3)
{
    return MinFloat(MinFloat(v1, v2), v3);
}

long double MinFloat(long double v1, long double v2, long double v3)
{
    return MinFloat(MinFloat(v1, v2), v3);
}

float MaxFloat(PSingleArray values, std::int32_t nbItems)
{
    return MaxOf(values, nbItems);
}

double MaxFloat(PDoubleArray values, std::int32_t nbItems)
{
    return MaxOf(values, nbItems);
}

long double MaxFloat(PExtendedArray values, std::int32_t nbItems)
{
    return MaxOf(values, nbItems);
}

float MaxFloat(std::span<const float> v)
{
    if (v.empty())
        return 0;
    float result = v[0];
    for (float x : v.subspan(1))
        if (x > result)
            result = x;
    return result;
}

float MaxFloat(float v1, float v2)
{
    return v2 > v1 ? v2 : v1;
}

double MaxFloat(double v1, double v2)
{
    return v2 > v1 ? v2 : v1;
}

long double MaxFloat(long double v1, long double v2)
{
    return v2 > v1 ? v2 : v1;
}

float MaxFloat(float v1, float v2, float v3)
{
    return MaxFloat(MaxFloat(v1, v2), v3);
}

double MaxFloat(double v1, double v2, double v3)
{
    return MaxFloat(MaxFloat(v1, v2), v3);
}

long double MaxFloat(long double v1, long double v2, long double v3)
{
    return MaxFloat(MaxFloat(v1, v2), v3);
}

std::int32_t MinInteger(std::int32_t v1, std::int32_t v2)
{
    return v1 < v2 ? v1 : v2;
}

std::uint32_t MinInteger(std::uint32_t v1, std::uint32_t v2)
{
    return v1 < v2 ? v1 : v2;
}

std::int32_t MaxInteger(std::int32_t v1, std::int32_t v2)
{
    return v1 > v2 ? v1 : v2;
}

std::uint32_t MaxInteger(std::uint32_t v1, std::uint32_t v2)
{
    return v1 > v2 ? v1 : v2;
}

// An unordered comparison counts as "below", so NaN clamps to aMin.
float ClampValue(float aValue, float aMin, float aMax)
{
    if (!(aValue >= aMin))
        return aMin;
    if (aValue > aMax)
        return aMax;
    return aValue;
}

float ClampValue(float aValue, float aMin)
{
    return !(aValue >= aMin) ? aMin : aValue;
}

void DivMod(std::int32_t Dividend, std::uint16_t Divisor, std::uint16_t& Result, std::uint16_t& Remainder)
{
    if (Divisor == 0)
        throw EDivByZero();
    // A negative Dividend is reinterpreted as a large unsigned number: -1 becomes 4294967295,
    // which overflows the quotient for every 16-bit divisor.
    const std::uint32_t dividend = static_cast<std::uint32_t>(Dividend);
    const std::uint32_t quotient = dividend / Divisor;
    if (quotient > 0xFFFF)
        throw EIntOverflow();
    // The outputs are written only after both checks, so a throw leaves them untouched. For 100000
    // divided by 7 they become 14285 and 5.
    Result = static_cast<std::uint16_t>(quotient);
    Remainder = static_cast<std::uint16_t>(dividend % Divisor);
}

// ---- Interpolation curves ---------------------------------------------------------------------------------------

float InterpolatePower(float Start, float Stop, float Delta, float DistortionDegree)
{
    float factor;
    // A negative Delta with a fractional degree would need the logarithm of a negative number, so
    // the degree is rounded to an integer first. Otherwise, Delta 0.5 with degree 2 gives factor
    // 0.25, and a range of 10 to 20 yields 12.5.
    if (RoundInt(DistortionDegree) != DistortionDegree && Delta < 0)
        factor = Power(Delta, Round(DistortionDegree));
    else
        factor = Power(Delta, DistortionDegree);
    return static_cast<float>(Start + (double(Stop) - Start) * factor);
}

float InterpolateLn(float Start, float Stop, float Delta, float DistortionDegree)
{
    // Dividing by ln(DistortionDegree + 1) makes k reach exactly 1 at Delta = 1. With degree 3 and
    // Delta 1/3, k is ln 2 / ln 4, or 0.5. The degree must be above -1 and not 0, which would give
    // 0/0.
    const double k = std::log(double(Delta) * DistortionDegree + 1) / std::log(double(DistortionDegree) + 1);
    return static_cast<float>(Start + (double(Stop) - Start) * k);
}

float InterpolateSin(float Start, float Stop, float Delta)
{
    // Uses the first quarter of the sine wave, fast at first and flat at the end: Delta 0.5
    // already covers about 0.707 of the range.
    return static_cast<float>(Start + (double(Stop) - Start) * std::sin(Delta * kPi / 2));
}

float InterpolateSinAlt(float Start, float Stop, float Delta)
{
    // The extra factor Delta slows the start: halfway through, only about 0.354 of the range is
    // covered.
    return static_cast<float>(Start + Delta * (double(Stop) - Start) * std::sin(Delta * kPi / 2));
}

float InterpolateTan(float Start, float Stop, float Delta)
{
    // The tangent of pi/4 is 1, so Delta = 1 lands on Stop; Delta 0.5 covers about 0.414 of the
    // range.
    return static_cast<float>(Start + (double(Stop) - Start) * std::tan(Delta * kPi / 4));
}

float InterpolateCombined(float Start, float Stop, float Delta, float DistortionDegree,
                          TGLInterpolationType InterpolationType)
{
    switch (InterpolationType) {
    case itLinear:
        return Lerp(Start, Stop, Delta);
    case itPower:
        return InterpolatePower(Start, Stop, Delta, DistortionDegree);
    case itSin:
        return InterpolateSin(Start, Stop, Delta);
    case itSinAlt:
        return InterpolateSinAlt(Start, Stop, Delta);
    case itTan:
        return InterpolateTan(Start, Stop, Delta);
    case itLn:
        return InterpolateLn(Start, Stop, Delta, DistortionDegree);
    }
    Assert(false, "InterpolateCombined: unknown interpolation type");
    return Start;
}

float InterpolateCombinedFast(float OriginalStart, float OriginalStop, float OriginalCurrent, float TargetStart,
                              float TargetStop, float DistortionDegree, TGLInterpolationType InterpolationType)
{
    // The original range must not be empty, since its width is the divisor. With 2.5 in 0 to 10,
    // delta is 0.25, and a linear curve over 100 to 200 gives 125. A current value outside the
    // range gives a delta outside 0 to 1, which is not clamped.
    const double delta = (double(OriginalCurrent) - OriginalStart) / (double(OriginalStop) - OriginalStart);
    return InterpolateCombined(TargetStart, TargetStop, static_cast<float>(delta), DistortionDegree, InterpolationType);
}

float InterpolateCombinedSafe(float OriginalStart, float OriginalStop, float OriginalCurrent, float TargetStart,
                              float TargetStop, float DistortionDegree, TGLInterpolationType InterpolationType)
{
    // Exact equality is the one case where the divisor is zero, so no tolerance is needed; a very
    // narrow range still goes through the division.
    if (OriginalStop == OriginalStart)
        return TargetStart;
    return InterpolateCombinedFast(OriginalStart, OriginalStop, OriginalCurrent, TargetStart, TargetStop,
                                   DistortionDegree, InterpolationType);
}

float InterpolateCombinedFastPower(float OriginalStart, float OriginalStop, float OriginalCurrent, float TargetStart,
                                   float TargetStop, float DistortionDegree)
{
    // Gives the same result as InterpolateCombinedFast with itPower, without going through the
    // type switch.
    const double delta = (double(OriginalCurrent) - OriginalStart) / (double(OriginalStop) - OriginalStart);
    return InterpolatePower(TargetStart, TargetStop, static_cast<float>(delta), DistortionDegree);
}

// ---- Float arrays -----------------------------------------------------------------------------------------------

void ScaleFloatArray(PSingleArray values, std::int32_t nb, float& factor)
{
    // A negative nb must be stopped before the cast, which would turn it into a huge unsigned
    // count. The factor is passed on by value, so it stays constant even if it refers to an
    // element of values.
    if (nb > 0)
        ScaleValues(values, static_cast<std::size_t>(nb), factor);
}

void ScaleFloatArray(TSingleArray& values, float factor)
{
    ScaleValues(values.data(), values.size(), factor);
}

void OffsetFloatArray(PSingleArray values, std::int32_t nb, float& delta)
{
    if (nb > 0)
        OffsetValues(values, static_cast<std::size_t>(nb), delta);
}

void OffsetFloatArray(std::span<float> values, float delta)
{
    for (float& v : values)
        v = static_cast<float>(double(v) + delta);
}

void OffsetFloatArray(PSingleArray valuesDest, PSingleArray valuesDelta, std::int32_t nb)
{
    // The counter is signed like nb, so a zero or negative count skips both loops.
    std::int32_t i = 0;
#if VX_PACKED_PATH
    if (PackedVectorPath()) {
        for (; i + 4 <= nb; i += 4)
            _mm_storeu_ps(valuesDest + i, _mm_add_ps(_mm_loadu_ps(valuesDest + i), _mm_loadu_ps(valuesDelta + i)));
    }
#endif
    for (; i < nb; ++i)
        valuesDest[i] = static_cast<float>(double(valuesDest[i]) + valuesDelta[i]);
}

void SortArrayAscending(std::span<long double> a)
{
    // Before each pass, the elements ahead of i are the smallest ones in final order. {3, 1, 2}
    // becomes {1, 3, 2} and then {1, 2, 3}. The number of comparisons grows with the square of the
    // length, whatever the initial order.
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::size_t smallest = i;
        for (std::size_t j = i + 1; j < a.size(); ++j)
            if (a[j] < a[smallest])
                smallest = j;
        if (smallest != i)
            std::swap(a[i], a[smallest]);
    }
}

} // namespace vx
