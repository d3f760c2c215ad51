/*
 * Checks the geometry routines against results worked out by hand, then runs some of them on the
 * plain and the packed path and compares the result bits. The global vSIMD selects the path and is
 * shared by all tests in the process, so code that changes it puts it back; the same goes for the
 * FPU section depth and the floating-point rounding mode. For the path comparison, PathCases wraps
 * each routine and its inputs in a call without parameters that returns a flat list of floats, and
 * WithMode runs that call under a given vSIMD value.
 */
#include "engine/base/VectorGeometry.h"

#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

namespace vx {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Runs a stretch of code with vSIMD forced to a value and restores the previous one.
template <typename Fn> auto WithMode(std::uint8_t mode, Fn fn)
{
    std::uint8_t saved = vSIMD;
    vSIMD = mode;
    // fn has to return a value, since a void result can't be stored here. The result is held in a
    // local so that vSIMD can be put back before returning.
    auto result = fn();
    vSIMD = saved;
    return result;
}

TEST(VectorGeometry, ComparisonsByBitPatternAndByValue)
{
    // 0 and -0 differ only in the sign bit, so a comparison of bits tells them apart while == does
    // not. The NaN case below is the reverse: equal bits, though NaN never equals itself by value.
    EXPECT_FALSE(VectorEquals(TAffineVector{0, 0, 0}, TAffineVector{-0.0f, 0, 0}));
    EXPECT_FALSE(VectorEquals(TVector{0, 0, 0, 0}, TVector{0, 0, 0, -0.0f}));
    EXPECT_TRUE(VectorIsNull(TAffineVector{-0.0f, 0, 0}));
    EXPECT_TRUE(VectorIsNull(TVector{-0.0f, 0, 0, 5}));
    EXPECT_TRUE(VectorEquals(TAffineVector{kNaN, 1, 2}, TAffineVector{kNaN, 1, 2}));
    EXPECT_TRUE(VectorEquals(TVector2f{0, 1}, TVector2f{-0.0f, 1}));      // by value
    EXPECT_TRUE(VectorEquals(TVector3d{0, 1, 2}, TVector3d{-0.0, 1, 2})); // by value
    EXPECT_FALSE(VectorEquals(TVector4s{1, 2, 3, 4}, TVector4s{1, 2, 3, 5}));
    EXPECT_TRUE(AffineVectorEquals(TVector{1, 2, 3, 4}, TVector{1, 2, 3, 9}));
    EXPECT_FALSE(MatrixEquals(TMatrix{}, TMatrix{{{}, {}, {0, 0, -0.0f, 0}, {}}}));
    EXPECT_TRUE(MatrixEquals(TMatrix3d{}, TMatrix3d{{{}, {}, {0, 0, -0.0}}}));
    EXPECT_FALSE(RectEquals(TRectangle{1, 2, 3, 4}, TRectangle{1, 2, 3, 5}));
    EXPECT_TRUE(RectEquals(TRectangle{1, 2, 3, 4}, TRectangle{1, 2, 3, 4}));
    EXPECT_TRUE(TexpointEquals(TTexPoint{0, 1}, TTexPoint{-0.0f, 1}));

    EXPECT_TRUE(VectorMoreThen(TVector3i{2, 3, 4}, TVector3i{1, 2, 3}));
    // An order comparison holds only if it holds for each component; here the third pair, 3 and 3,
    // fails.
    EXPECT_FALSE(VectorMoreThen(TVector3i{2, 3, 3}, TVector3i{1, 2, 3}));
    EXPECT_TRUE(VectorMoreEqualThen(TVector3i{2, 3, 3}, TVector3i{1, 2, 3}));
    // The limit is not cut to the element type: 4 < 4.5 holds, while 4 < 4 would not.
    EXPECT_TRUE(VectorLessThen(TVector4s{1, 2, 3, 4}, 4.5f));
    EXPECT_FALSE(VectorLessThen(TVector4f{1, 2, 3, 4.5f}, 4.5f));
    EXPECT_TRUE(VectorLessEqualThen(TVector4f{1, 2, 3, 4.5f}, 4.5f));
}

TEST(VectorGeometry, ProductsAndMeasures)
{
    // The length covers x, y and z only: sqrt(9 + 16 + 0) = 5, with w = 7 left out. The span form
    // below uses each element it is given: sqrt(1 + 4 + 4 + 16) = 5.
    EXPECT_EQ(VectorLength(TVector{3, 4, 0, 7}), 5);
    EXPECT_EQ(VectorNorm(TVector{3, 4, 0, 7}), 25);
    EXPECT_EQ(VectorLength(std::vector<float>{1, 2, 2, 4}), 5);
    EXPECT_EQ(VectorDotProduct(TVector{1, 2, 3, 4}, TVector{1, 1, 1, 2}), 14);
    EXPECT_EQ(VectorDotProduct(TVector{1, 2, 3, 4}, TAffineVector{1, 1, 1}), 6);
    EXPECT_EQ(VectorCrossProduct(TVector{1, 0, 0, 1}, TVector{0, 1, 0, 1}), (TVector{0, 0, 1, 0}));
    // The sum of absolute differences includes w, 1 + 2 + 3 + 4 = 10, whereas the squared distance
    // below leaves it out, 1 + 4 + 9 = 14.
    EXPECT_EQ(VectorSpacing(TVector{1, 2, 3, 4}, TVector{0, 0, 0, 0}), 10);
    EXPECT_EQ(VectorDistance2(TVector{1, 2, 3, 4}, TVector{0, 0, 0, 0}), 14);
    // The dot product is -1, and taking twice that share of the normal away gives (1, -1, 0) + 2 *
    // (0, 1, 0) = (1, 1, 0). VectorPerpendicular takes it away once and gives (1, 0, 0).
    EXPECT_EQ(VectorReflect(TAffineVector{1, -1, 0}, TAffineVector{0, 1, 0}), (TAffineVector{1, 1, 0}));
    EXPECT_EQ(VectorPerpendicular(TAffineVector{1, -1, 0}, TAffineVector{0, 1, 0}), (TAffineVector{1, 0, 0}));
    EXPECT_EQ(PointProject(TAffineVector{3, 5, 7}, TAffineVector{1, 1, 1}, TAffineVector{0, 0, 1}), 6);
    EXPECT_EQ(MaxAbsXYZComponent(TVector{1, -5, 3, 9}), 5);
    EXPECT_EQ(MinXYZComponent(TAffineVector{1, -5, 3}), -5);
    EXPECT_TRUE(IsInCube(TAffineVector{-1, 1, 0}, TAffineVector{1, 1, 1}));
    EXPECT_FALSE(IsInCube(TVector{-1, 1.5f, 0, 9}, TVector{1, 1, 1, 0}));
    EXPECT_NEAR(VectorAngleCosine(TAffineVector{1, 0, 0}, TAffineVector{1, 1, 0}), std::sqrt(0.5), 1e-7);

    // One rounding per stored component: the sum is formed at higher precision.
    EXPECT_EQ(VectorCombine3(TAffineVector{1e8f, 0, 0}, TAffineVector{1, 0, 0}, TAffineVector{1e8f, 0, 0}, 1, 1, -1)[0],
              1);
}

TEST(VectorGeometry, MixedFormsKeepOrSetW)
{
    // Starts with nines so that a w left unwritten would show. Two affine inputs set w to 0; a
    // TVector first operand passes on its own w, 7.
    TVector r{9, 9, 9, 9};
    VectorSubtract(TAffineVector{5, 5, 5}, TAffineVector{1, 2, 3}, r);
    EXPECT_EQ(r, (TVector{4, 3, 2, 0}));
    VectorSubtract(TVector{5, 5, 5, 7}, TAffineVector{1, 2, 3}, r);
    EXPECT_EQ(r, (TVector{4, 3, 2, 7}));

    TVector v1{1, 2, 3, 5};
    // The result is a point, so w is 1 and not 5 + 8. PointAdd leaves its first argument alone
    // although it takes it by non-const reference; AddPoint writes to it.
    EXPECT_EQ(PointAdd(v1, TVector{1, 1, 1, 8}), (TVector{2, 3, 4, 1}));
    EXPECT_EQ(v1, (TVector{1, 2, 3, 5}));
    AddPoint(v1, TVector{1, 1, 1, 8});
    EXPECT_EQ(v1, (TVector{2, 3, 4, 1}));

    // Only x, y and z are combined, as in 2 * 1 + 3 * 1 = 5. The w of the first vector passes
    // through unscaled.
    EXPECT_EQ(VectorCombine(TVector{1, 2, 3, 6}, TAffineVector{1, 1, 1}, 2, 3), (TVector{5, 7, 9, 6}));
    TVector c{1, 1, 1, 4};
    CombineVector(c, TAffineVector{1, 2, 3}, 2.0f);
    EXPECT_EQ(c, (TVector{3, 5, 7, 4}));
    float f = 0.5f;
    TAffineVector a{1, 1, 1};
    CombineVector(a, TAffineVector{2, 4, 6}, &f);
    EXPECT_EQ(a, (TAffineVector{2, 3, 4}));

    EXPECT_EQ(PointMake(TVector{1, 2, 3, 0}), (TVector{1, 2, 3, 1}));
    EXPECT_EQ(VectorMake(TAffineVector{1, 2, 3}), (TVector{1, 2, 3, 0}));
    TVector mv{0, 0, 0, 5};
    MakeVector(mv, TVector{1, 2, 3, 4});
    EXPECT_EQ(mv, (TVector{1, 2, 3, 0}));
    TAffineVector sv{9, 9, 9};
    SetVector(sv, 1, 2, 3);
    EXPECT_EQ(sv, (TAffineVector{1, 2, 3}));
    EXPECT_EQ(Vector4fMake(TVector2f{1, 2}, 3), (TVector4f{1, 2, 3, 0}));
    EXPECT_EQ(Vector3iMake(7), (TVector3i{7, 0, 0}));
    EXPECT_EQ(Vector2sMake(TVector4s{1, 2, 3, 4}), (TVector2s{1, 2}));
    EXPECT_EQ(VectorNormalize(TVector{0, 3, 4, 9}), (TVector{0, 0.6f, 0.8f, 0}));
}

TEST(VectorGeometry, DoubleArraysNeverReadPastTheirEnd)
{
    const std::vector<double> two{1.5, 2.5};
    EXPECT_EQ(MakeAffineDblVector(two), (TAffineDblVector{1.5, 2.5, 0}));
    EXPECT_EQ(MakeDblVector(two), (THomogeneousDblVector{1.5, 2.5, 0, 0}));
    const std::vector<double> five{1, 2, 3, 4, 5};
    EXPECT_EQ(MakeDblVector(five), (THomogeneousDblVector{1, 2, 3, 4}));
    // An empty list is valid input and leaves each component at 0.
    EXPECT_EQ(MakeAffineDblVector({}), (TAffineDblVector{0, 0, 0}));
}

TEST(VectorGeometry, ResultsMayAliasInputs)
{
    TVector v{1, 2, 3, 0}, w{4, 5, 6, 0};
    // The output is also the first input, so all components must be worked out before any is
    // stored. If x = -3 were written first, y would become 3 * 4 - (-3) * 6 = 30 instead of 6.
    VectorCrossProduct(v, w, v);
    EXPECT_EQ(v, (TVector{-3, 6, -3, 0}));
    TAffineVector a{1, 2, 3};
    VectorCrossProduct(a, TAffineVector{4, 5, 6}, a);
    EXPECT_EQ(a, (TAffineVector{-3, 6, -3}));
    TVector c{1, 2, 3, 4};
    VectorCombine(c, c, 2, 3, c);
    EXPECT_EQ(c, (TVector{5, 10, 15, 20}));
}

TEST(VectorGeometry, DivisionByZeroAndZeroLengthFollowTheArithmetic)
{
    TVector v{1, -1, 0, 2};
    DivideVector(v, TVector{0, 0, 0, 2});
    EXPECT_EQ(v[0], kInf);
    EXPECT_EQ(v[1], -kInf);
    EXPECT_TRUE(std::isnan(v[2]));
    EXPECT_EQ(v[3], 1);

    // A zero vector is not left unchanged: it comes back as NaN in each component, so callers have
    // to test for zero length themselves.
    for (float x : VectorNormalize(TAffineVector{0, 0, 0}))
        EXPECT_TRUE(std::isnan(x));
}

TEST(VectorGeometry, CodePathReportsAndNestedFpuSections)
{
    // Start-up takes VX_SIMD when it holds a number (ctest runs these tests once more with 0 and with 1); the
    // processor probe chooses only between the plain path and the packed one.
    const std::uint8_t started = vSIMD;
    if (const char* forced = std::getenv("VX_SIMD"); forced != nullptr && *forced != 0)
        EXPECT_EQ(started, std::stoi(forced));
    else
        EXPECT_LE(started, 1);
    vSIMD = 2;
    EXPECT_EQ(GeometryOptimizationMode(), "SSE");
    // Sections nest: after the first of the two ends the mode still reads FPU, and the outermost
    // end brings back the earlier value, 2.
    BeginFPUOnlySection();
    BeginFPUOnlySection();
    EXPECT_EQ(GeometryOptimizationMode(), "FPU");
    EndFPUOnlySection();
    EXPECT_EQ(GeometryOptimizationMode(), "FPU");
    EndFPUOnlySection();
    EXPECT_EQ(GeometryOptimizationMode(), "SSE");

    for (auto [mode, text] : {std::pair<std::uint8_t, const char*>{0, "FPU"}, {1, "3DNow!"}, {2, "SSE"}, {7, "*ERR*"}})
        EXPECT_EQ(WithMode(mode, [] { return GeometryOptimizationMode(); }), text);

    try {
        EndFPUOnlySection();
        FAIL() << "unbalanced end accepted";
    } catch (const EAssertionFailed& e) {
        EXPECT_NE(e.Message().find("VectorGeometry.cpp"), std::string::npos) << e.Message();
    }
    BeginFPUOnlySection(); // back to depth 0
    vSIMD = started;
}

TEST(VectorGeometry, RoundingRoutines)
{
    EXPECT_EQ(Trunc(-2.7f), -2);
    EXPECT_EQ(Int(-2.7f), -2.0f);
    EXPECT_NEAR(Frac(-2.7f), -0.7f, 1e-6);
    EXPECT_EQ(Int(-2.7L), -2.0L);
    EXPECT_NEAR(static_cast<double>(Frac(2.25L)), 0.25, 0);
    // Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
    EXPECT_EQ(Round(2.5f), 2);
    EXPECT_EQ(Round(3.5f), 4);
    EXPECT_EQ(Round(-2.5f), -2);
    EXPECT_EQ(Round64(2.5f), 2);
    EXPECT_EQ(Round64(5e9L + 0.5L), 5000000000);
    EXPECT_EQ(RoundInt(2.5f), 2.0f);
    EXPECT_EQ(RoundInt(3.5L), 4.0L);
    EXPECT_EQ(Ceil(-2.5f), -2);
    EXPECT_EQ(Ceil(2.0f), 2);
    EXPECT_EQ(Floor(-2.5f), -3);
    EXPECT_EQ(Floor(-2.0f), -2);
    EXPECT_EQ(Ceil64(5e9L + 0.5L), 5000000001);
    EXPECT_EQ(Floor64(-5e9L - 0.5L), -5000000001);
    EXPECT_EQ(Trunc64(-5e9L - 0.5L), -5000000000);
    float s = 0.5f;
    EXPECT_EQ(ScaleAndRound(5, s), 2);

    // The Round routines follow the current rounding mode, so 2.1 becomes 3 here. The mode
    // outlives the test body, which is why it is set to nearest again at the end.
    std::fesetround(FE_UPWARD);
    EXPECT_EQ(Round(2.1f), 3);
    EXPECT_EQ(RoundInt(2.1f), 3.0f);
    EXPECT_EQ(Trunc(2.9f), 2); // truncation ignores the mode
    std::fesetround(FE_TONEAREST);
}

TEST(VectorGeometry, OutOfRangeConversionsGiveTheIndefiniteInteger)
{
    const std::int32_t min32 = std::numeric_limits<std::int32_t>::min();
    const std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
    // The last value is 2^31, the first one too large for a 32-bit result. Singles just below it
    // are 128 apart, so 2147483520 is the largest that still fits.
    for (float v : {kNaN, kInf, -kInf, 3e9f, -3e9f, 2147483648.0f}) {
        EXPECT_EQ(Trunc(v), min32) << v;
        EXPECT_EQ(Round(v), min32) << v;
        EXPECT_EQ(Ceil(v), min32) << v;
        EXPECT_EQ(Floor(v), min32) << v;
    }
    // The lowest integer is also a valid result, so a caller can't recognise a failed conversion
    // from the return value alone.
    EXPECT_EQ(Trunc(-2147483648.0f), min32); // in range, same value
    EXPECT_EQ(Trunc(2147483520.0f), 2147483520);
    for (long double v : {static_cast<long double>(kNaN), 1e19L, -1e19L, 1e300L, static_cast<long double>(kInf)}) {
        EXPECT_EQ(Trunc64(v), min64);
        EXPECT_EQ(Round64(v), min64);
        EXPECT_EQ(Ceil64(v), min64);
        EXPECT_EQ(Floor64(v), min64);
    }
    EXPECT_EQ(Round64(kNaN), min64);
    EXPECT_EQ(Round64(1e19f), min64);
    // The largest Extended below 2^63 has a fraction; its ceiling does not fit, its floor does.
    const long double belowTwoTo63 = 9223372036854775807.5L;
    ASSERT_EQ(belowTwoTo63, 0x1p63L - 0.5L);
    EXPECT_EQ(Ceil64(belowTwoTo63), min64);
    EXPECT_EQ(Floor64(belowTwoTo63), std::numeric_limits<std::int64_t>::max());
    // The floor of -(2^63 - 0.5) is exactly -2^63, which fits, so this is a true result and not
    // the out-of-range marker.
    EXPECT_EQ(Floor64(-belowTwoTo63), min64);
    EXPECT_EQ(Ceil64(-belowTwoTo63), -std::numeric_limits<std::int64_t>::max());
    EXPECT_THROW(RegisterBasedExp(), ENotSupported);
}

// ---- Packed path against the plain path -------------------------------------------------------------------------

// Each case runs a routine and returns its outputs.
struct PathCase {
    const char* name;
    std::function<std::vector<float>()> run;
};

// Mixes zero, values below the smallest normal Single (1e-40 and -3e-42), and very large and
// ordinary ones. A path that flushed the tiny values to zero would give different bits.
const float kValues[] = {0, 1e-40f, -3e-42f, 1.5f, -2.25f, 1e18f, -7e15f, 3.3e-5f, 123.456f, -0.1f, 65504, 1};

float Val(int i)
{
    return kValues[i % std::size(kValues)];
}
TVector Vec(int i)
{
    // The uneven offsets put values of different size side by side: Vec(0) is {0, 1.5, 1e18,
    // 3.3e-5}. Val wraps at the end of its table, so any non-negative index works.
    return {Val(i), Val(i + 3), Val(i + 5), Val(i + 7)};
}
TAffineVector Aff(int i)
{
    return {Val(i), Val(i + 2), Val(i + 7)};
}

template <typename V> std::vector<float> Flat(const V& v)
{
    return std::vector<float>(v.begin(), v.end());
}

std::vector<PathCase> PathCases()
{
    std::vector<PathCase> cases;
    // Twelve steps, one for each entry of kValues, so every value visits every component. The
    // lambdas capture by copy because they run after a, b and f1 are gone.
    for (int i = 0; i < 12; ++i) {
        const TVector a = Vec(i), b = Vec(i + 5);
        const float f1 = Val(i + 3);
        cases.push_back({"VectorAdd", [=] { return Flat(VectorAdd(a, b)); }});
        cases.push_back({"AddVector",
                         [=] {
                             TVector r = a;
                             AddVector(r, b);
                             return Flat(r);
                         }});
        cases.push_back({"VectorSubtract", [=] { return Flat(VectorSubtract(a, b)); }});
        cases.push_back({"VectorSubtract var",
                         [=] {
                             TVector r;
                             VectorSubtract(a, b, r);
                             return Flat(r);
                         }});
        cases.push_back({"SubtractVector",
                         [=] {
                             TVector r = a;
                             SubtractVector(r, b);
                             return Flat(r);
                         }});
        cases.push_back({"ScaleVector",
                         [=] {
                             TVector r = a;
                             ScaleVector(r, f1);
                             return Flat(r);
                         }});
    }

    // Array routines over lengths that exercise the packed blocks and their tails.
    const int count = 11;
    std::vector<TAffineVector> aff1;
    std::vector<TTexPoint> tex;
    for (int i = 0; i < count; ++i) {
        aff1.push_back(Aff(i));
        tex.push_back({Val(i), Val(i + 6)});
    }
    aff1[1] = {0, 0, 0};           // zero length
    aff1[2] = {3e19f, 1, 2};       // squared length beyond the Single range
    aff1[9] = {1e-40f, 0, 2e-40f}; // squared length below it
    auto flatten = [](const auto& list) {
        std::vector<float> r;
        for (const auto& v : list)
            r.insert(r.end(), v.begin(), v.end());
        return r;
    };
    cases.push_back({"VectorArrayAdd",
                     [=] {
                         // The routine writes over its input, so each run takes a fresh copy;
                         // otherwise the second mode would start from the first one's results.
                         auto d = aff1;
                         VectorArrayAdd(d.data(), TAffineVector{1.5f, -1e18f, 1e-40f}, count, d.data());
                         return flatten(d);
                     }});
    auto texFlat = [](const std::vector<TTexPoint>& l) {
        std::vector<float> r;
        for (auto p : l) {
            r.push_back(p.S);
            r.push_back(p.T);
        }
        return r;
    };
    cases.push_back({"TexPointArrayAdd",
                     [=] {
                         auto d = tex;
                         TexPointArrayAdd(d.data(), TTexPoint{0.25f, -3}, count, d.data());
                         return texFlat(d);
                     }});
    return cases;
}

// Nothing that is stored or drawn may depend on the processor: both paths give the same bits, NaN and -0 included.
TEST(VectorGeometry, PackedPathGivesThePlainPathsBits)
{
    for (const PathCase& c : PathCases()) {
        const std::vector<float> plain = WithMode(0, c.run);
        // Takes two nonzero modes, each compared with the same mode 0 result.
        for (std::uint8_t mode : {1, 3}) {
            const std::vector<float> packed = WithMode(mode, c.run);
            // Stops the test on a mismatch, since the loop below indexes both lists by the plain
            // one's size.
            ASSERT_EQ(plain.size(), packed.size()) << c.name;
            for (std::size_t i = 0; i < plain.size(); ++i)
                EXPECT_EQ(std::bit_cast<std::uint32_t>(packed[i]), std::bit_cast<std::uint32_t>(plain[i]))
                    << c.name << " #" << i << " mode " << int(mode);
        }
    }
}

// Single results rounded once from the exact value, as worked out by hand: what a stored direction holds.
TEST(VectorGeometry, NormalisedDirectionsHoldTheCorrectlyRoundedComponents)
{
    struct Case {
        TAffineVector in;
        std::uint32_t x, y, z;
    };
    const Case cases[] = {
        {{0, 1, 0}, 0, 0x3F800000u, 0},                     // (0, 1, 0) exactly
        {{0, 5, 0}, 0, 0x3F800000u, 0},                     //
        {{1, 1, 0}, 0x3F3504F3u, 0x3F3504F3u, 0},           // 1/sqrt(2) = 0.70710678..., Single 0.70710677
        {{3, 4, 0}, 0x3F19999Au, 0x3F4CCCCDu, 0},           // 0.6 and 0.8 rounded once
        {{1, 2, 2}, 0x3EAAAAABu, 0x3F2AAAABu, 0x3F2AAAABu}, // 1/3, 2/3, 2/3
    };
    for (const Case& c : cases) {
        const TAffineVector n = VectorNormalize(c.in);
        // Compares bits, so even a result one unit off in the last place fails, and a zero
        // component has to be +0.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(n[0]), c.x);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(n[1]), c.y);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(n[2]), c.z);
    }
}

} // namespace
} // namespace vx
