// Cubic splines (values, slopes, segments beyond the ends, the intersection searches) and the polynomial routines
// and solvers, against values worked out by hand.
#include "engine/base/Polynomials.h"
#include "engine/base/Spline.h"
#include "support/ErrorText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vx {
namespace {

TEST(CubicSpline, TwoNodesGiveTheStraightSegment)
{
    const float x[] = {1, 5};
    const float y[] = {2, -2};
    TCubicSpline spline(x, y, nullptr, nullptr, 2);
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f, 2.0f, -1.0f}) {
        // The derivatives come out of a Single-precision solve.
        EXPECT_NEAR(spline.SplineX(t), 1 + 4 * t, 1e-5) << t;
        EXPECT_NEAR(spline.SplineY(t), 2 - 4 * t, 1e-5) << t;
        EXPECT_NEAR(spline.SplineSlopeX(t), 4, 1e-5) << t;
    }
    // Components without values are 0 everywhere.
    EXPECT_EQ(spline.SplineZ(0.5f), 0.0f);
    EXPECT_EQ(spline.SplineW(0.5f), 0.0f);
    EXPECT_EQ(spline.SplineSlopeW(0.5f), 0.0f);
    EXPECT_EQ(spline.SplineVector(0.5f)[2], 0.0f);
    EXPECT_EQ(spline.SplineVector(0.5f)[3], 0.0f);
    EXPECT_NEAR(spline.SplineSlopeVector(0.5f)[1], -4, 1e-5);
    EXPECT_EQ(spline.SplineSlopeVector(0.5f)[2], 0.0f);
}

TEST(CubicSpline, ThreeNodesPickTheirSegmentAndExtendTheLast)
{
    // Derivatives (0.5, 2, 3.5) from the natural end conditions; segment 1 is 1 + 2u + 1.5u² - 0.5u³, u = t - 1.
    const float x[] = {0, 1, 4};
    TCubicSpline spline(x, nullptr, nullptr, nullptr, 3);
    auto segment1 = [](float t) {
        const float u = t - 1;
        return 1 + 2 * u + 1.5f * u * u - 0.5f * u * u * u;
    };
    EXPECT_NEAR(spline.SplineX(2.0f), 4, 1e-5);
    EXPECT_NEAR(spline.SplineSlopeX(2.0f), 3.5f, 1e-5);
    EXPECT_NEAR(spline.SplineX(1.5f), segment1(1.5f), 1e-5);
    EXPECT_NEAR(spline.SplineX(5.0f), segment1(5.0f), 1e-4);
    EXPECT_NEAR(spline.SplineX(5.0f), 1, 1e-4);
    EXPECT_NEAR(spline.SplineSlopeX(0.0f), 0.5f, 1e-5);
    // Segment 0 below 0: 0.5t + 0.5t³ (c2 = 3 - 1 - 2 = 0, c3 = 0.5 + 2 - 2).
    EXPECT_NEAR(spline.SplineX(-1.0f), -1, 1e-5);
}

TEST(CubicSpline, OneNodeIsConstant)
{
    const float x[] = {7};
    TCubicSpline spline(x, x, nullptr, nullptr, 1);
    EXPECT_EQ(spline.SplineX(0), 7.0f);
    EXPECT_EQ(spline.SplineX(3), 7.0f);
    EXPECT_EQ(spline.SplineSlopeY(0.5f), 0.0f);
}

TEST(CubicSpline, IntersectionSearches)
{
    const float x[] = {2, 2, 2};
    const float y[] = {0, 1, 4};
    const float z[] = {0, 2, 4};
    TCubicSpline spline(x, y, z, nullptr, 3);
    float a = -99;
    float b = -99;
    EXPECT_FALSE(spline.SplineIntersecYZ(2.1f, a, b));
    EXPECT_EQ(a, -99.0f);
    EXPECT_EQ(b, -99.0f);
    // A constant X: found only at that value, at t = n/2 = 1.5.
    ASSERT_TRUE(spline.SplineIntersecYZ(2, a, b));
    EXPECT_FLOAT_EQ(a, spline.SplineY(1.5f));
    EXPECT_FLOAT_EQ(b, spline.SplineZ(1.5f));
    // Z increases: Z = 3 lies at t = 1.5 on the straight Z; X and Y there.
    ASSERT_TRUE(spline.SplineIntersecXY(3, a, b));
    EXPECT_NEAR(a, 2, 1e-5);
    EXPECT_NEAR(b, spline.SplineY(1.5f), 1e-3);
    // Y decreases when reversed.
    const float down[] = {4, 1, 0};
    TCubicSpline reversed(z, down, nullptr, nullptr, 3);
    ASSERT_TRUE(reversed.SplineIntersecXZ(1, a, b));
    EXPECT_NEAR(a, 2, 1e-3);
    EXPECT_FALSE(reversed.SplineIntersecXZ(5, a, b));
}

TEST(CubicSpline, LargeValuesEndTheBisection)
{
    const float x[] = {1e7f, 1e7f + 1};
    TCubicSpline spline(x, x, nullptr, nullptr, 2);
    float y = 0;
    float z = 0;
    ASSERT_TRUE(spline.SplineIntersecYZ(1e7f + 0.5f, y, z));
    EXPECT_NEAR(y, 1e7f + 0.5f, 1);
}

TEST(Polynomials, EvaluationDerivativeAndCubeRoot)
{
    EXPECT_EQ(EvalPolynom({}, 3), 0);
    EXPECT_EQ(EvalPolynom({1, -2, 3}, 2), 1 - 4 + 12);
    EXPECT_EQ(DerivatedPolynom({5}), TDoubleArray{0});
    EXPECT_EQ(DerivatedPolynom({}), TDoubleArray{0});
    EXPECT_EQ(DerivatedPolynom({1, -2, 3, 4}), (TDoubleArray{-2, 6, 12}));
    EXPECT_NEAR(vx::cbrt(27), 3, 1e-12);
    EXPECT_NEAR(vx::cbrt(-8), -2, 1e-12);
    EXPECT_EQ(vx::cbrt(0), 0);
}

TEST(Polynomials, MinPositiveCoef)
{
    double m = -5;
    EXPECT_TRUE(MinPositiveCoef({-1, 0.5, 0.2}, m));
    EXPECT_EQ(m, 0.2);
    m = -5;
    EXPECT_FALSE(MinPositiveCoef({-1, -2}, m));
    EXPECT_EQ(m, -5);
    EXPECT_FALSE(MinPositiveCoef({}, m));
    EXPECT_TRUE(MinPositiveCoef({3, 0, 1}, m));
    EXPECT_EQ(m, 0);
}

TEST(Polynomials, FindRootBisectsAndChecksItsBounds)
{
    // x² - 2 rises through √2; 2 - x² falls through it.
    EXPECT_NEAR(FindRoot({-2, 0, 1}, 0, 2, 1e-9), std::sqrt(2.0), 1e-8);
    EXPECT_NEAR(FindRoot({2, 0, -1}, 0, 2, 1e-9), std::sqrt(2.0), 1e-8);
    EXPECT_EQ(FindRoot({-1, 1}, 1, 3, 1e-9), 1);
    EXPECT_EQ(FindRoot({-3, 1}, 1, 3, 1e-9), 3);
    EXPECT_THAT(ErrorOf([] { FindRoot({-2, 0, 1}, 2, 0, 1e-9); }), testing::HasSubstr("min must be below max"));
    EXPECT_THAT(ErrorOf([] { FindRoot({-2, 0, 1}, 2, 3, 1e-9); }), testing::HasSubstr("no sign change"));
    EXPECT_THAT(ErrorOf([] { FindRoot({2, 0, -1}, 2, 3, 1e-9); }), testing::HasSubstr("no sign change"));
}

TEST(Polynomials, QuadricAndCubic)
{
    const double doubleRoot[] = {1, -2, 1};
    EXPECT_EQ(SolveQuadric(doubleRoot), TDoubleArray{1});
    const double none[] = {1, 0, 1};
    EXPECT_TRUE(SolveQuadric(none).empty());
    const double two[] = {-6, 1, 1};
    EXPECT_EQ(SolveQuadric(two), (TDoubleArray{2, -3}));

    const double three[] = {-6, 11, -6, 1};
    const TDoubleArray roots = SolveCubic(three);
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_NEAR(roots[0], 3, 1e-6);
    EXPECT_NEAR(roots[1], 2, 1e-6);
    EXPECT_NEAR(roots[2], 1, 1e-6);
    // (x - 1)³: D and q zero, the single root 0 moved by A/3.
    const double triple[] = {-1, 3, -3, 1};
    EXPECT_THAT(SolveCubic(triple), testing::ElementsAre(testing::DoubleNear(1, 1e-12)));
    // (x - 1)²(x + 2): D zero, roots 2u and -u less A/3.
    const double doubled[] = {2, -3, 0, 1};
    EXPECT_THAT(SolveCubic(doubled), testing::ElementsAre(testing::DoubleNear(-2, 1e-9), testing::DoubleNear(1, 1e-9)));
    // x³ + x + 2 = (x + 1)(x² - x + 2): one real root.
    const double one[] = {2, 1, 0, 1};
    EXPECT_THAT(SolveCubic(one), testing::ElementsAre(testing::DoubleNear(-1, 1e-9)));
    const double quadratic[] = {-6, 1, 1, 0};
    EXPECT_EQ(SolveCubic(quadratic), (TDoubleArray{2, -3}));
}

TEST(Polynomials, Quartic)
{
    auto sorted = [](TDoubleArray roots) {
        std::sort(roots.begin(), roots.end());
        return roots;
    };
    // (x - 1)(x - 2)(x - 3)(x - 4); the resolvent cubic's reciprocal square root in Singles limits the accuracy.
    const double four[] = {24, -50, 35, -10, 1};
    EXPECT_THAT(sorted(SolveQuartic(four)),
                testing::ElementsAre(testing::DoubleNear(1, 1e-3), testing::DoubleNear(2, 1e-3),
                                     testing::DoubleNear(3, 1e-3), testing::DoubleNear(4, 1e-3)));
    // (x - 1)⁴ - (x - 1)²: with y = x - 1 the reduced constant is zero; y = 1, 0, -1 and the extra 0, each plus 1.
    const double reduced[] = {0, -2, 5, -4, 1};
    const TDoubleArray roots = SolveQuartic(reduced);
    ASSERT_EQ(roots.size(), 4u);
    EXPECT_NEAR(roots[3], 1, 1e-12) << "the zero root becomes -A/4";
    EXPECT_THAT(sorted(roots), testing::ElementsAre(testing::DoubleNear(0, 1e-6), testing::DoubleNear(1, 1e-6),
                                                    testing::DoubleNear(1, 1e-6), testing::DoubleNear(2, 1e-6)));
    // x⁴ + 1 has no real root.
    const double noReal[] = {1, 0, 0, 0, 1};
    EXPECT_TRUE(SolveQuartic(noReal).empty());
    const double cubic[] = {-6, 11, -6, 1, 0};
    EXPECT_EQ(SolveQuartic(cubic).size(), 3u);
}

} // namespace
} // namespace vx
