/*
 * Pins the results of the scalar math routines: angles, trigonometry, roots, powers, comparisons,
 * interpolation, sine tables and float arrays. Expected values are worked out by hand or computed
 * in double with the standard library; exact comparisons mark results that must not change by a
 * bit, and tolerances mark the others. Two globals steer the code under test: vSIMD picks the
 * plain or the packed path, and RandSeed fixes the random sequence. The last test runs the same
 * inputs down both paths and compares the outcomes.
 */
#include "engine/base/VectorGeometry.h"
#include "rtl/SysUtils.h"
#include "rtl/System.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace vx {
namespace {

constexpr double kPi = 3.141592653589793;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// The lowest 32-bit integer, which x86 conversions from floating point give for NaN and for values
// out of range. Roots of negative numbers and lengths that do not fit are expected to return it.
constexpr std::int32_t kIndefinite = std::numeric_limits<std::int32_t>::min();

// Runs the body once on the plain path and once on the packed path, restoring the mode afterwards.
class CodePath {
public:
    explicit CodePath(std::uint8_t mode) : saved_(vSIMD) { vSIMD = mode; }
    // Restoring in the destructor covers early exits too, such as a failed ASSERT, so a mode
    // cannot leak into the next test.
    ~CodePath() { vSIMD = saved_; }

private:
    std::uint8_t saved_;
};

TEST(ScalarAngles, NormalizeWrapsTowardZeroIntoHalfTurns)
{
    struct Case {
        float in;
        double want;
    };
    // Whole turns are removed until the angle lies within half a turn of zero: 4 becomes 4 - 2 pi,
    // about -2.283. An odd number of half turns keeps its sign, so 3 pi gives pi and -3 pi gives
    // -pi.
    const Case radians[] = {
        {static_cast<float>(3 * kPi), kPi},
        {static_cast<float>(-3 * kPi), -kPi},
        {4.0f, 4 - 2 * kPi},
        {-4.0f, -4 + 2 * kPi},
        {1.0f, 1.0},
        {0.0f, 0.0},
    };
    for (const Case& c : radians)
        EXPECT_NEAR(NormalizeAngle(c.in), c.want, 2e-6) << c.in;
    // Both ends of the range can occur: 540 - 360 is 180, while -540 + 360 is -180. Degrees are
    // compared exactly, as these values and their differences are whole numbers.
    const Case degrees[] = {
        {540, 180}, {-190, 170}, {450, 90}, {-270, 90}, {190, -170}, {180, 180}, {-540, -180}, {720, 0},
    };
    for (const Case& c : degrees)
        EXPECT_EQ(NormalizeDegAngle(c.in), c.want) << c.in;
}

TEST(ScalarAngles, ConversionsAndDistances)
{
    EXPECT_EQ(DegToRad(180.0f), cPI);
    EXPECT_NEAR(RadToDeg(1.0f), 57.29578f, 1e-4);
    EXPECT_NEAR(static_cast<double>(DegToRad(90.0L)), kPi / 2, 1e-15);
    EXPECT_NEAR(static_cast<double>(RadToDeg(static_cast<long double>(kPi))), 180, 1e-12);

    // The distance is the shorter way round. The first pair lies 2 pi - 0.2 apart directly but 0.2
    // across zero; -3 and 3 lie 6 apart directly, which exceeds pi, so 2 pi - 6 is expected.
    EXPECT_NEAR(DistanceBetweenAngles(0.1f, static_cast<float>(2 * kPi - 0.1)), 0.2, 1e-6);
    EXPECT_NEAR(DistanceBetweenAngles(-3.0f, 3.0f), 2 * kPi - 6, 1e-6);
    EXPECT_NEAR(DistanceBetweenAngles(1.0f, 2.5f), 1.5, 1e-6);

    EXPECT_EQ(Lerp(2, 6, 0.25f), 3);
    // The factor is not clamped: 2 + (6 - 2) * 1.5 is 8, beyond the stop value.
    EXPECT_EQ(Lerp(2, 6, 1.5f), 8);
}

TEST(ScalarAngles, AngleLerpTakesTheShortArcAndIsNotWrappedAgain)
{
    // 170 and -170 degrees are 20 degrees apart across the half turn. The midpoint may come out as
    // pi or -pi within rounding, hence the absolute value.
    const float a = static_cast<float>(170 * kPi / 180), b = static_cast<float>(-170 * kPi / 180);
    EXPECT_NEAR(std::fabs(AngleLerp(a, b, 0.5f)), kPi, 1e-5);
    // Past the end of the arc the value leaves [-pi, pi]: 190 degrees, not -170.
    EXPECT_NEAR(AngleLerp(a, b, 1), 190 * kPi / 180, 1e-5);
    // Going the other way the arc runs downwards, so the midpoint is -170 - 10 = -180 degrees.
    EXPECT_NEAR(AngleLerp(b, a, 0.5f), -kPi, 1e-5);
    EXPECT_NEAR(AngleLerp(0.5f, 1.5f, 0.5f), 1.0, 1e-6);
}

TEST(ScalarTrig, InverseFunctionsAndHyperbolics)
{
    EXPECT_NEAR(ArcCos(0.5f), kPi / 3, 1e-6);
    EXPECT_NEAR(ArcCos(-1.0f), kPi, 1e-6);
    EXPECT_NEAR(static_cast<double>(ArcCos(0.0L)), kPi / 2, 1e-15);
    EXPECT_NEAR(ArcSin(-0.5f), -kPi / 6, 1e-6);
    EXPECT_NEAR(static_cast<double>(ArcSin(1.0L)), kPi / 2, 1e-15);
    // An argument outside [-1, 1] gives NaN instead of raising an error.
    EXPECT_TRUE(std::isnan(ArcCos(1.5f)));
    // The first argument is y: the point x = -1, y = 0 lies at pi, and x = -1, y = -1 in the third
    // quadrant at -3 pi / 4.
    EXPECT_NEAR(ArcTan2(0.0f, -1.0f), kPi, 1e-6);
    EXPECT_NEAR(ArcTan2(-1.0f, -1.0f), -3 * kPi / 4, 1e-6);
    EXPECT_NEAR(static_cast<double>(ArcTan2(1.0L, 0.0L)), kPi / 2, 1e-15);
    EXPECT_NEAR(Tan(0.5f), std::tan(0.5), 1e-6);
    EXPECT_NEAR(static_cast<double>(CoTan(0.5L)), 1 / std::tan(0.5), 1e-15);
    EXPECT_NEAR(CoTan(0.5f), 1 / std::tan(0.5), 1e-6);
    EXPECT_NEAR(static_cast<double>(Tan(0.25L)), std::tan(0.25), 1e-15);
    EXPECT_NEAR(Sinh(1.0f), std::sinh(1.0), 1e-6);
    EXPECT_NEAR(Sinh(-2.0), std::sinh(-2.0), 1e-14);
    EXPECT_NEAR(Cosh(1.0f), std::cosh(1.0), 1e-6);
    EXPECT_NEAR(Cosh(2.0), std::cosh(2.0), 1e-14);
}

TEST(ScalarTrig, SinCosFormsAgree)
{
    long double se, ce;
    double sd, cd;
    float sf, cf;
    SinCos(0.5L, se, ce);
    SinCos(0.5, sd, cd);
    SinCos(0.5f, sf, cf);
    EXPECT_NEAR(static_cast<double>(se), std::sin(0.5), 1e-16);
    EXPECT_NEAR(static_cast<double>(ce), std::cos(0.5), 1e-16);
    EXPECT_EQ(sd, std::sin(0.5));
    EXPECT_EQ(cd, std::cos(0.5));
    // The Single results must equal the double results rounded once; 0.5 is exact in all three
    // types, so the inputs are the same.
    EXPECT_EQ(sf, static_cast<float>(std::sin(0.5)));
    EXPECT_EQ(cf, static_cast<float>(std::cos(0.5)));
    // The second argument is a radius that multiplies both results. The angle stays a double here,
    // and the type of the output variables picks the overload.
    SinCos(0.5, 3.0, se, ce);
    SinCos(0.5, 3.0, sd, cd);
    SinCos(0.5, 3.0, sf, cf);
    EXPECT_NEAR(static_cast<double>(se), 3 * std::sin(0.5), 1e-15);
    EXPECT_NEAR(static_cast<double>(ce), 3 * std::cos(0.5), 1e-15);
    EXPECT_NEAR(sd, 3 * std::sin(0.5), 1e-15);
    EXPECT_NEAR(cd, 3 * std::cos(0.5), 1e-15);
    EXPECT_NEAR(sf, 3 * std::sin(0.5), 1e-6);
    EXPECT_NEAR(cf, 3 * std::cos(0.5), 1e-6);
}

TEST(ScalarTrig, FastArcTan2CoversTheFourQuadrants)
{
    struct Case {
        float y, x;
        double want;
    };
    const Case exact[] = {
        {0, 1, 0}, {1, 0, kPi / 2}, {0, -1, kPi}, {-1, 0, -kPi / 2}, {1, 1, kPi / 4}, {-1, -1, -3 * kPi / 4},
    };
    for (const Case& c : exact)
        EXPECT_NEAR(FastArcTan2(c.y, c.x), c.want, 1e-6) << c.y << ", " << c.x;
    // Elsewhere it approximates the true angle to within about 0.07.
    for (int i = 0; i < 36; ++i) {
        // The samples sit in the middle of 10 degree steps, from -175 to 175 degrees, so none
        // falls on an axis or on the jump between pi and -pi.
        const double a = -kPi + (i + 0.5) * kPi / 18;
        const float y = static_cast<float>(std::sin(a)), x = static_cast<float>(std::cos(a));
        EXPECT_NEAR(FastArcTan2(y, x), a, 0.075) << a;
    }
}

TEST(ScalarTrig, RootsAndIntegerLengths)
{
    EXPECT_EQ(RSqrt(4), 0.5f);
    // Zero gives infinity rather than a division error.
    EXPECT_EQ(RSqrt(0), std::numeric_limits<float>::infinity());
    EXPECT_EQ(RLength(3, 4), 0.2f);
    struct Case {
        std::int32_t in, want;
    };
    // Roots are rounded to the nearest integer: the root of 12 is 3.46 and gives 3, that of 13 is
    // 3.61 and gives 4. 46340 squared is 2147395600, and the largest input has a root of about
    // 46340.95, which rounds up to 46341.
    const Case roots[] = {{0, 0},
                          {1, 1},
                          {2, 1},
                          {3, 2},
                          {12, 3},
                          {13, 4},
                          {2147395600, 46340},
                          {2147395601, 46340},
                          {2147483647, 46341},
                          {-1, kIndefinite}};
    CodePath plain(0); // the packed path truncates (ScalarCodePaths)
    for (const Case& c : roots)
        EXPECT_EQ(ISqrt(c.in), c.want) << c.in;
    EXPECT_EQ(ILength(3, 4), 5);
    // The root of 34 is 5.83, so the length rounds to 6; the sign of a component does not matter.
    EXPECT_EQ(ILength(-3, 5), 6);
    EXPECT_EQ(ILength(2, 3, 6), 7);
    // The true length is about 3.04e9, too large for a 32-bit integer.
    EXPECT_EQ(ILength(2147483647, -2147483647 - 1), kIndefinite);
}

TEST(ScalarTrig, RandomPointOnSphereDrawsZThenAngle)
{
    // The same seed is set twice: first to predict the two draws, then to let the routine make
    // them itself. Drawing the angle before z would give another point.
    RandSeed = 12345;
    const double z = 2 * Random() - 1;
    const double phi = 2 * kPi * Random();
    RandSeed = 12345;
    TAffineVector p;
    RandomPointOnSphere(p);
    // At height z the unit sphere is cut in a circle of this radius, on which phi places x and y.
    const double r = std::sqrt(1 - z * z);
    EXPECT_FLOAT_EQ(p[2], static_cast<float>(z));
    EXPECT_NEAR(p[0], r * std::cos(phi), 1e-6);
    EXPECT_NEAR(p[1], r * std::sin(phi), 1e-6);
    for (int i = 0; i < 100; ++i) {
        RandomPointOnSphere(p);
        EXPECT_NEAR(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2], 1, 1e-6);
    }
}

TEST(ScalarPowers, PowerRules)
{
    struct Case {
        float base, exponent, want;
    };
    // A negative base is accepted with a whole exponent, so -2 cubed is -8, and zero to the power
    // of zero is 1.
    const Case cases[] = {
        {0, 2, 0}, {2, 0, 1}, {2, -2, 0.25f}, {4, 0.5f, 2}, {-2, 3, -8}, {0, 0, 1}, {9, 1.5f, 27}, {-3, 2, 9},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Power(c.base, c.exponent), c.want) << c.base << "^" << c.exponent;
    // The float exponent selects the other overload than the integer exponents below; zero to a
    // negative power gives infinity.
    EXPECT_EQ(Power(0, -1.0f), std::numeric_limits<float>::infinity());
    EXPECT_EQ(Power(2.0f, 10), 1024);
    EXPECT_EQ(Power(2.0f, -3), 0.125f);
    EXPECT_EQ(Power(-1.5f, 0), 1);

    EXPECT_EQ(IntPower(2, 31), 2147483648.0L);
    EXPECT_EQ(IntPower(2, -3), 0.125L);
    EXPECT_EQ(IntPower(3, 0), 1);
    // The lowest exponent has no positive counterpart in 32 bits, so simply negating it would
    // overflow.
    EXPECT_EQ(IntPower(1, std::numeric_limits<std::int32_t>::min()), 1);
    EXPECT_EQ(IntPower(-2, 3), -8);
}

TEST(ScalarPowers, Logarithms)
{
    // Near 0 the accurate form keeps digits that ln(1 + x) would lose.
    EXPECT_NEAR(static_cast<double>(LnXP1(1e-15L) / 1e-15L), 1, 1e-14);
    EXPECT_NEAR(static_cast<double>(LnXP1(1.0L)), std::log(2.0), 1e-15);
    EXPECT_NEAR(static_cast<double>(LnXP1(-0.5L)), std::log(0.5), 1e-15);
    EXPECT_NEAR(static_cast<double>(Log10(1000.0L)), 3, 1e-15);
    EXPECT_NEAR(static_cast<double>(Log2(8.0L)), 3, 1e-15);
    EXPECT_EQ(Log2(0.25f), -2);
    // The base comes first: 9 squared is 81.
    EXPECT_NEAR(static_cast<double>(LogN(9.0L, 81.0L)), 2, 1e-15);
}

TEST(ScalarCompare, SignRangeAndClamp)
{
    EXPECT_EQ(Sign(3.5f), 1);
    EXPECT_EQ(Sign(-0.1f), -1);
    // Negative zero counts as zero, although its sign bit is set.
    EXPECT_EQ(Sign(-0.0f), 0);
    // The bounds may come in either order, and both ends belong to the range.
    EXPECT_TRUE(IsInRange(5.0f, 10.0f, 0.0f));
    EXPECT_TRUE(IsInRange(10.0f, 10.0f, 0.0f));
    EXPECT_FALSE(IsInRange(11.0f, 10.0f, 0.0f));
    EXPECT_TRUE(IsInRange(0.0, -1.0, 1.0));
    EXPECT_FALSE(IsInRange(-1.5, 1.0, -1.0));

    EXPECT_EQ(ClampValue(5, 0, 1), 1);
    EXPECT_EQ(ClampValue(-5, 0, 1), 0);
    EXPECT_EQ(ClampValue(0.5f, 0, 1), 0.5f);
    // NaN compares false with everything, and the lower bound is what must come back.
    EXPECT_EQ(ClampValue(kNaN, 0, 1), 0);
    // The form with two arguments has a lower bound and no upper one.
    EXPECT_EQ(ClampValue(-5, 0), 0);
    EXPECT_EQ(ClampValue(7, 0), 7);
    EXPECT_EQ(ClampValue(kNaN, -2), -2);

    EXPECT_EQ(MinInteger(-1, 1), -1);
    EXPECT_EQ(MaxInteger(-1, 1), 1);
    // Read as signed, 0xFFFFFFFF would be -1 and win the minimum, so this shows that the unsigned
    // overload is the one called.
    EXPECT_EQ(MinInteger(0xFFFFFFFFu, 1u), 1u);
    EXPECT_EQ(MaxInteger(0xFFFFFFFFu, 1u), 0xFFFFFFFFu);
}

TEST(ScalarCompare, MinMaxFloatOverArraysAndArguments)
{
    float singles[] = {3, -1, 7, -1, 7};
    double doubles[] = {3, -1, 7};
    long double extendeds[] = {3, -1, 7};
    EXPECT_EQ(MinFloat(singles, 5), -1);
    EXPECT_EQ(MaxFloat(singles, 5), 7);
    EXPECT_EQ(MinFloat(singles, 1), 3);
    // A count of zero or below yields 0 without an error, as an empty span does further down.
    EXPECT_EQ(MaxFloat(singles, 0), 0);
    EXPECT_EQ(MinFloat(singles, -3), 0);
    EXPECT_EQ(MinFloat(doubles, 3), -1);
    EXPECT_EQ(MaxFloat(doubles, 3), 7);
    EXPECT_EQ(MaxFloat(doubles, 0), 0);
    EXPECT_EQ(MinFloat(extendeds, 3), -1);
    // The count limits the search: the 7 in third place must not be seen.
    EXPECT_EQ(MaxFloat(extendeds, 2), 3);
    EXPECT_EQ(MinFloat(extendeds, 0), 0);

    EXPECT_EQ(MinFloat(std::span<const float>()), 0);
    EXPECT_EQ(MaxFloat(std::span<const float>()), 0);
    EXPECT_EQ(MinFloat(std::span<const float>(singles)), -1);
    EXPECT_EQ(MaxFloat(std::span<const float>(singles)), 7);
    // The first of equal extremes wins: the sign of zero shows which.
    float zeros[] = {0.0f, -0.0f};
    EXPECT_FALSE(std::signbit(MinFloat(std::span<const float>(zeros))));
    EXPECT_FALSE(std::signbit(MaxFloat(zeros, 2)));
    EXPECT_FALSE(std::signbit(MinFloat(0.0f, -0.0f)));
    EXPECT_TRUE(std::signbit(MaxFloat(-0.0, 0.0)));

    EXPECT_EQ(MinFloat(2.0f, 1.0f), 1.0f);
    EXPECT_EQ(MaxFloat(2.0f, 1.0f), 2.0f);
    EXPECT_EQ(MinFloat(2.0, -1.0), -1.0);
    EXPECT_EQ(MaxFloat(2.0, -1.0), 2.0);
    EXPECT_EQ(MinFloat(2.0L, 1.0L), 1.0L);
    EXPECT_EQ(MaxFloat(2.0L, 1.0L), 2.0L);
    // The extreme value changes position over these calls, so a form that ignored one of its
    // arguments would show up.
    EXPECT_EQ(MinFloat(2.0f, 3.0f, -1.0f), -1.0f);
    EXPECT_EQ(MaxFloat(2.0f, 3.0f, -1.0f), 3.0f);
    EXPECT_EQ(MinFloat(2.0, -3.0, 1.0), -3.0);
    EXPECT_EQ(MaxFloat(5.0, -3.0, 1.0), 5.0);
    EXPECT_EQ(MinFloat(2.0L, 3.0L, 1.0L), 1.0L);
    EXPECT_EQ(MaxFloat(2.0L, 3.0L, 4.0L), 4.0L);
}

TEST(ScalarCompare, DivModIsUnsigned32By16)
{
    struct Case {
        std::int32_t dividend;
        std::uint16_t divisor, quotient, remainder;
    };
    // The dividend counts as unsigned: 0x80000000 / 65535.
    const Case cases[] = {
        {70000, 7, 10000, 0}, {458751, 7, 65535, 6}, {100, 7, 14, 2}, {-2147483647 - 1, 65535, 32768, 32768}};
    for (const Case& c : cases) {
        // Neither start value matches an expected result, so an output that was never written is
        // noticed.
        std::uint16_t q = 1, r = 1;
        DivMod(c.dividend, c.divisor, q, r);
        EXPECT_EQ(q, c.quotient) << c.dividend;
        EXPECT_EQ(r, c.remainder) << c.dividend;
    }
    std::uint16_t q = 0, r = 0;
    // 700000 / 7 is 100000, and -1 taken as 4294967295 divided by 65535 is 65537; neither fits in
    // a 16-bit quotient.
    EXPECT_THROW(DivMod(700000, 7, q, r), EIntOverflow);
    EXPECT_THROW(DivMod(-1, 65535, q, r), EIntOverflow);
    EXPECT_THROW(DivMod(5, 0, q, r), EDivByZero);
}

TEST(ScalarInterpolation, Curves)
{
    EXPECT_EQ(InterpolatePower(0, 10, 0.5f, 2), 2.5f);
    EXPECT_FLOAT_EQ(InterpolatePower(0, 10, 0.25f, 0.5f), 5);
    // A negative progress with a fractional degree falls back to the degree rounded half to even.
    EXPECT_FLOAT_EQ(InterpolatePower(0, 10, -0.5f, 2.5f), 2.5f);
    // The degree 3.5 rounds to 4, so the result is 10 * 0.0625; the degree 2.5 above rounds to 2
    // and gives 10 * 0.25.
    EXPECT_FLOAT_EQ(InterpolatePower(0, 10, -0.5f, 3.5f), 0.625f);
    EXPECT_FLOAT_EQ(InterpolateLn(0, 10, 1, 5), 10);
    // The curve is ln(1 + progress * degree) / ln(1 + degree), here ln 2 / ln 3, which reaches 1
    // at full progress.
    EXPECT_FLOAT_EQ(InterpolateLn(0, 10, 0.5f, 2), static_cast<float>(10 * std::log(2.0) / std::log(3.0)));
    EXPECT_FLOAT_EQ(InterpolateSin(0, 10, 1), 10);
    EXPECT_FLOAT_EQ(InterpolateSin(0, 10, 0.5f), static_cast<float>(10 * std::sin(kPi / 4)));
    // The factor is half the span from 2 to 12, since this form multiplies the sine by the
    // progress as well.
    EXPECT_FLOAT_EQ(InterpolateSinAlt(2, 12, 0.5f), static_cast<float>(2 + 5 * std::sin(kPi / 4)));
    EXPECT_FLOAT_EQ(InterpolateTan(0, 10, 1), 10);
    EXPECT_FLOAT_EQ(InterpolateTan(0, 10, 0.5f), static_cast<float>(10 * std::tan(kPi / 8)));
}

TEST(ScalarInterpolation, CombinedDispatchesAndAssertsOnUnknownTypes)
{
    struct Case {
        TGLInterpolationType type;
        float want;
    };
    // The wanted values come from the individual routines, so this checks which curve is chosen
    // and not its shape. The power and logarithmic curves are the ones that use the degree, 3.
    const Case cases[] = {
        {itLinear, Lerp(1, 5, 0.3f)},        {itPower, InterpolatePower(1, 5, 0.3f, 3)},
        {itSin, InterpolateSin(1, 5, 0.3f)}, {itSinAlt, InterpolateSinAlt(1, 5, 0.3f)},
        {itTan, InterpolateTan(1, 5, 0.3f)}, {itLn, InterpolateLn(1, 5, 0.3f, 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InterpolateCombined(1, 5, 0.3f, 3, c.type), c.want) << int(c.type);
        // 13 is 30 % of the way from 10 to 20.
        EXPECT_FLOAT_EQ(InterpolateCombinedFast(10, 20, 13, 1, 5, 3, c.type), c.want) << int(c.type);
        EXPECT_FLOAT_EQ(InterpolateCombinedSafe(10, 20, 13, 1, 5, 3, c.type), c.want) << int(c.type);
    }
    EXPECT_THROW(InterpolateCombined(1, 5, 0.3f, 3, static_cast<TGLInterpolationType>(6)), EAssertionFailed);
    // When both ends of the source range are equal, the safe form returns the start value 7, while
    // the fast form computes 0 / 0 and yields NaN.
    EXPECT_EQ(InterpolateCombinedSafe(4, 4, 9, 7, 8, 2, itLinear), 7);
    EXPECT_TRUE(std::isnan(InterpolateCombinedFast(4, 4, 4, 7, 8, 2, itLinear)));
    // 15 is halfway from 10 to 20, and 0.5 cubed times 8 is 1.
    EXPECT_FLOAT_EQ(InterpolateCombinedFastPower(10, 20, 15, 0, 8, 3), 1);
}

TEST(ScalarSinCosCache, RecurrenceUpTo1000EntriesDirectAbove)
{
    const float start = 10, stop = 370;
    // One size on each side of the limit where the method changes.
    for (std::size_t size : {std::size_t(1000), std::size_t(1001)}) {
        std::vector<float> s(size), c(size);
        PrepareSinCosCache(s, c, start, stop);
        const double a0 = double(start) * cPIdiv180;
        // Dividing by size - 1 makes the last entry land on the stop angle, which is first
        // enlarged by 1e-5 degrees. The routine is expected to do the same, or the exact matches
        // above 1000 entries would fail.
        const double d = ((double(stop) + 1e-5) - start) * cPIdiv180 / double(size - 1);
        EXPECT_EQ(s[0], static_cast<float>(std::sin(a0)));
        EXPECT_EQ(c[0], static_cast<float>(std::cos(a0)));
        std::size_t exact = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const float ws = static_cast<float>(std::sin(a0 + double(i) * d));
            const float wc = static_cast<float>(std::cos(a0 + double(i) * d));
            EXPECT_NEAR(s[i], ws, 2e-5);
            EXPECT_NEAR(c[i], wc, 2e-5);
            // An entry counts as exact when its sine and its cosine both match.
            exact += s[i] == ws && c[i] == wc;
        }
        if (size > 1000)
            EXPECT_EQ(exact, size);
        else
            EXPECT_LT(exact, size); // the recurrence drifts by a few units in the last place
    }
}

TEST(ScalarSinCosCache, DegenerateTables)
{
    std::vector<float> s(3), c(4);
    // Tables of different lengths are refused by an assertion, while two empty ones are accepted.
    EXPECT_THROW(PrepareSinCosCache(s, c, 0, 90), EAssertionFailed);
    std::vector<float> none;
    EXPECT_NO_THROW(PrepareSinCosCache(none, none, 0, 90));
    std::vector<float> s1(1), c1(1);
    // A single entry holds the start angle, although size - 1 is zero and gives no step to divide
    // by.
    PrepareSinCosCache(s1, c1, 90, 180);
    EXPECT_EQ(s1[0], 1);
    EXPECT_NEAR(c1[0], 0, 1e-7);
}

TEST(ScalarFloatArrays, ScaleOffsetAndSort)
{
    std::vector<float> v = {1, 2, 3, 4, 5, 6};
    // The pointer forms take the factor and the delta by reference, so they need variables here,
    // not literals.
    float factor = 2;
    // The count is 5, so the sixth element must stay 6.
    ScaleFloatArray(v.data(), 5, factor);
    EXPECT_EQ(v, (std::vector<float>{2, 4, 6, 8, 10, 6}));
    float delta = -1;
    OffsetFloatArray(v.data(), 2, delta);
    EXPECT_EQ(v, (std::vector<float>{1, 3, 6, 8, 10, 6}));
    OffsetFloatArray(std::span<float>(v).subspan(4), 0.5f);
    EXPECT_EQ(v, (std::vector<float>{1, 3, 6, 8, 10.5f, 6.5f}));
    std::vector<float> d = {1, 1, 1, 1, 1, 1};
    OffsetFloatArray(v.data(), d.data(), 6);
    EXPECT_EQ(v, (std::vector<float>{2, 4, 7, 9, 11.5f, 7.5f}));
    ScaleFloatArray(v, 0.5f);
    EXPECT_EQ(v, (std::vector<float>{1, 2, 3.5f, 4.5f, 5.75f, 3.75f}));
    TSingleArray empty;
    ScaleFloatArray(empty, 3);
    EXPECT_TRUE(empty.empty());
    // A count of zero or below leaves the array alone.
    ScaleFloatArray(v.data(), -1, factor);
    OffsetFloatArray(v.data(), 0, delta);
    EXPECT_EQ(v[0], 1);

    // The duplicate -1 must survive the sort.
    std::vector<long double> a = {3, -1, 2, -1, 10, 0};
    SortArrayAscending(a);
    EXPECT_EQ(a, (std::vector<long double>{-1, -1, 0, 2, 3, 10}));
    std::vector<long double> one = {5};
    SortArrayAscending(one);
    EXPECT_EQ(one[0], 5);
}

// Both paths give the same bits everywhere but in ISqrt, whose packed path truncates its Single root.
TEST(ScalarCodePaths, PackedAndPlainPathsAgree)
{
    const float denormMin = std::numeric_limits<float>::denorm_min();
    // The first two values are subnormal, the next two sit on either side of the border to normal
    // numbers, and the last is the largest Single. Shortcuts in a reciprocal root tend to differ
    // at such extremes.
    const std::vector<float> values = {1e-40f,
                                       denormMin,
                                       1.1754942e-38f,
                                       1.17549435e-38f,
                                       1e-30f,
                                       0.001f,
                                       0.5f,
                                       1,
                                       2,
                                       3,
                                       10,
                                       12345.678f,
                                       1e20f,
                                       3e38f,
                                       std::numeric_limits<float>::max()};
    for (float v : values) {
        float plain, packed;
        {
            CodePath path(0);
            plain = RSqrt(v);
        }
        {
            CodePath path(1);
            packed = RSqrt(v);
        }
        // Comparing the bit patterns tolerates no difference at all, not even in the last place.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(packed), std::bit_cast<std::uint32_t>(plain)) << v;
    }
    EXPECT_EQ(RSqrt(4), 0.5f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(RSqrt(2)), 0x3F3504F3u); // 0.70710677, 1/sqrt(2) rounded once
    for (std::uint8_t mode : {std::uint8_t(0), std::uint8_t(1), std::uint8_t(2)}) {
        CodePath path(mode);
        EXPECT_EQ(RSqrt(0), std::numeric_limits<float>::infinity());
        EXPECT_TRUE(std::isnan(RSqrt(-1)));
    }

    // The rounded root, and the truncated reciprocal of the reciprocal Single root of the Single value.
    struct Case {
        std::int32_t i, plain, packed;
    };
    // 8 has the root 2.83, which rounds to 3 and truncates to 2. 2147395599 is one below 46340
    // squared, but its root is closer to 46340 than a Single can tell apart, so truncating gives
    // 46340 too.
    const Case ints[] = {{0, 0, 0},
                         {1, 1, 1},
                         {2, 1, 1},
                         {3, 2, 1},
                         {8, 3, 2},
                         {9, 3, 3},
                         {15, 4, 3},
                         {16, 4, 4},
                         {24, 5, 4},
                         {99, 10, 9},
                         {2147395599, 46340, 46340},
                         {2147483647, 46341, 46340},
                         {-1, kIndefinite, kIndefinite},
                         {-2147483647, kIndefinite, kIndefinite}};
    for (const Case& c : ints) {
        // The lowest bit of the mode decides: 0 and 2 take the plain path, 1 and 3 the packed one.
        for (std::uint8_t mode : {0, 2}) {
            CodePath path(mode);
            EXPECT_EQ(ISqrt(c.i), c.plain) << c.i << " mode " << int(mode);
        }
        for (std::uint8_t mode : {1, 3}) {
            CodePath path(mode);
            EXPECT_EQ(ISqrt(c.i), c.packed) << c.i << " mode " << int(mode);
        }
    }

    std::vector<float> array = values;
    // The list grows to 18 values, which is not a multiple of four, so a loop working on four at a
    // time would have two left over. Negative zero is there for the sign check below.
    array.insert(array.end(), {-0.0f, -7.25f, 0.1f});
    auto runArrays = [&](std::uint8_t mode) {
        CodePath path(mode);
        std::vector<float> scaled = array, offset = array, summed = array;
        float factor = 0.37f, delta = 1e-3f;
        ScaleFloatArray(scaled.data(), static_cast<std::int32_t>(scaled.size()), factor);
        OffsetFloatArray(offset.data(), static_cast<std::int32_t>(offset.size()), delta);
        OffsetFloatArray(summed.data(), array.data(), static_cast<std::int32_t>(summed.size()));
        // The three results are joined into one array, so that a single comparison covers scaling,
        // offsetting and adding. Adding the largest values to themselves overflows to infinity,
        // which still compares equal.
        scaled.insert(scaled.end(), offset.begin(), offset.end());
        scaled.insert(scaled.end(), summed.begin(), summed.end());
        return scaled;
    };
    const std::vector<float> plain = runArrays(0), packed = runArrays(1);
    ASSERT_EQ(plain.size(), packed.size());
    // Equality treats 0.0 and -0.0 as the same, so the signs are compared separately.
    for (std::size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(std::signbit(plain[i]), std::signbit(packed[i])) << i;
    EXPECT_EQ(plain, packed);
}

} // namespace
} // namespace vx
