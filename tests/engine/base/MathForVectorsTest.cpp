/*
 * Checks the arithmetic of the two-, three- and four-part vector records against small cases
 * worked by hand. Exact results go through the Equals routines, which are tested here themselves,
 * and inexact ones through a tolerance. The recurring theme is W: field-wise operations and the
 * dot product include it, while lengths, distances, the cross product and normalizing leave it
 * out.
 */
#include "engine/base/MathForVectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vx {
namespace {

// As a float this lies slightly above half pi, so its cosine is about -4e-8 and not 0; the
// rotation results therefore need a tolerance.
constexpr float kHalfPi = 1.5707963705062866f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

void ExpectNear(const TV4f& got, const TV4f& want, float tol = 1e-6f)
{
    EXPECT_NEAR(got.X, want.X, tol);
    EXPECT_NEAR(got.Y, want.Y, tol);
    EXPECT_NEAR(got.Z, want.Z, tol);
    EXPECT_NEAR(got.W, want.W, tol);
}

TEST(MathForVectors, ConversionsAndMake)
{
    const TV4f v4 = V3ToV4(V3Make(1, 2, 3));
    EXPECT_TRUE(V4Equals(v4, V4Make(1, 2, 3, 0)));
    const TV3f v3 = V4ToV3(V4Make(4, 5, 6, 7));
    EXPECT_TRUE(V3Equals(v3, V3Make(4, 5, 6)));
    EXPECT_TRUE(V2Equals(V2Make(1, 2), TV2f{1, 2}));
}

TEST(MathForVectors, FieldWiseArithmetic)
{
    EXPECT_TRUE(V2Equals(V2Add({1, 2}, {3, 5}), {4, 7}));
    EXPECT_TRUE(V3Equals(V3Sub({1, 2, 3}, {3, 5, 1}), {-2, -3, 2}));
    EXPECT_TRUE(V4Equals(V4Scale({1, 2, 3, 4}, {2, 3, 4, 5}), {2, 6, 12, 20}));
    EXPECT_TRUE(V4Equals(V4Scalef({1, 2, 3, 4}, 0.5f), {0.5f, 1, 1.5f, 2}));
    EXPECT_TRUE(V4Equals(V4Add({1, 2, 3, 4}, {1, 1, 1, 1}), {2, 3, 4, 5}));
    EXPECT_TRUE(V3Equals(V3Div({2, 6, 9}, {2, 3, 3}), {1, 2, 3}));
    EXPECT_TRUE(V4Equals(V4Divf({2, 4, 6, 8}, 2), {1, 2, 3, 4}));
}

TEST(MathForVectors, DivisionByZeroGivesTheZeroRecord)
{
    // One zero divisor clears the whole record: the result is {0, 0, 0}, not {1, 0, 3}.
    EXPECT_TRUE(V3Equals(V3Div({1, 2, 3}, {1, 0, 1}), {0, 0, 0}));
    EXPECT_TRUE(V2Equals(V2Divf({4, 2}, 0), {0, 0}));
    EXPECT_TRUE(V2Equals(V2Div({4, 2}, {0, 1}), {0, 0}));
    // Negative zero compares equal to zero, so it counts as a zero divisor too.
    EXPECT_TRUE(V4Equals(V4Div({1, 1, 1, 1}, {1, 1, 1, -0.0f}), {0, 0, 0, 0}));
    EXPECT_TRUE(V4Equals(V4Divf({1, 1, 1, 1}, -0.0f), {0, 0, 0, 0}));
    EXPECT_TRUE(V3Equals(V3Divf({1, 1, 1}, 0), {0, 0, 0}));
}

TEST(MathForVectors, ProductsAndLengths)
{
    EXPECT_TRUE(V2Equals(V2CrossProduct({0, 0}, {1, 0}), {0, 1}));
    // The result is the difference of the two points turned a quarter: X is 2 - 3 = -1 and Y is 4
    // - 1 = 3.
    EXPECT_TRUE(V2Equals(V2CrossProduct({1, 2}, {4, 3}), {-1, 3}));
    EXPECT_TRUE(V3Equals(V3CrossProduct({1, 0, 0}, {0, 1, 0}), {0, 0, 1}));
    EXPECT_TRUE(V4Equals(V4CrossProduct({0, 1, 0, 5}, {0, 0, 1, 7}), {1, 0, 0, 0}));

    EXPECT_EQ(V2DotProduct({1, 2}, {3, 4}), 11);
    EXPECT_EQ(V3DotProduct({1, 2, 3}, {4, 5, 6}), 32);
    EXPECT_EQ(V4DotProduct({0, 0, 0, 2}, {0, 0, 0, 3}), 6);

    EXPECT_EQ(V2Length({3, 4}), 5);
    EXPECT_EQ(V3Length({2, 3, 6}), 7);
    // W is left out: 9 + 16 + 0 gives 25, whose root is 5 whatever the 100 says.
    EXPECT_EQ(V4Length({3, 4, 0, 100}), 5);
    // Norm is the squared length, with no root taken.
    EXPECT_EQ(V2Norm({3, 4}), 25);
    EXPECT_EQ(V3Norm({1, 2, 2}), 9);
    EXPECT_EQ(V4Norm({1, 2, 2, 10}), 9);

    EXPECT_EQ(V2Distance({1, 1}, {4, 5}), 5);
    EXPECT_EQ(V3Distance2({1, 1, 1}, {2, 3, 4}), 14);
    EXPECT_EQ(V4Distance({0, 0, 0, 50}, {3, 4, 0, -50}), 5);
    EXPECT_EQ(V4Distance2({0, 0, 0, 50}, {3, 4, 0, -50}), 25);
    EXPECT_EQ(V2Distance2({1, 1}, {4, 5}), 25);
    EXPECT_EQ(V3Distance({0, 0, 0}, {2, 3, 6}), 7);
}

TEST(MathForVectors, Normalize)
{
    // The length is 5 from Y and Z alone, and W comes out as 0, not as 9 / 5.
    const TV4f n4 = V4Normalize({0, 3, 4, 9});
    EXPECT_TRUE(V4Equals(n4, {0, 0.6f, 0.8f, 0}));
    const TV3f n3 = V3Normalize({0, 0, -2});
    EXPECT_TRUE(V3Equals(n3, {0, 0, -1}));
    const TV2f n2 = V2Normalize({3, -4});
    EXPECT_TRUE(V2Equals(n2, {0.6f, -0.8f}));
    // A zero record is not guarded against: the arithmetic result is NaN.
    const TV3f z = V3Normalize({0, 0, 0});
    EXPECT_TRUE(std::isnan(z.X) && std::isnan(z.Y) && std::isnan(z.Z));
    const TV4f z4 = V4Normalize({0, 0, 0, 5});
    EXPECT_TRUE(std::isnan(z4.X) && z4.W == 0);
}

TEST(MathForVectors, EqualsAndIsNullCompareAsNumbers)
{
    EXPECT_TRUE(V2IsNull({-0.0f, 0}));
    EXPECT_TRUE(V3IsNull({0, -0.0f, 0}));
    EXPECT_TRUE(V4IsNull({0, 0, 0, -0.0f}));
    // The smallest nonzero values still count: there is no tolerance in the null test.
    EXPECT_FALSE(V4IsNull({0, 0, 0, 1e-40f}));
    EXPECT_FALSE(V2IsNull({0, 1}));
    EXPECT_TRUE(V3Equals({-0.0f, 1, 2}, {0, 1, 2}));
    // NaN is unequal even to itself, so a record that holds one never equals its own copy.
    EXPECT_FALSE(V3Equals({kNaN, 1, 2}, {kNaN, 1, 2}));
    EXPECT_FALSE(V4Equals({1, 2, 3, 4}, {1, 2, 3, 5}));
    EXPECT_FALSE(V2Equals({1, 2}, {1, 3}));
}

TEST(MathForVectors, AbsAndAngleCosine)
{
    EXPECT_TRUE(V2Equals(V2Abs({-1, 2}), {1, 2}));
    EXPECT_TRUE(V3Equals(V3Abs({-1, -0.0f, 3}), {1, 0, 3}));
    EXPECT_TRUE(V4Equals(V4Abs({-1, 2, -3, -4}), {1, 2, 3, 4}));
    // The dot product is 1 and the lengths are 1 and the root of 2, which gives the root of 0.5.
    EXPECT_NEAR(V2AngleCosine({1, 0}, {1, 1}), std::sqrt(0.5), 1e-7);
    EXPECT_NEAR(V3AngleCosine({0, 2, 0}, {0, -3, 0}), -1, 1e-7);
    // The W parts count in the dot product, not in the lengths.
    EXPECT_NEAR(V4AngleCosine({1, 0, 0, 1}, {1, 0, 0, 1}), 2, 1e-7);
}

TEST(MathForVectors, RotationsKeepTheAxisAndW)
{
    struct Case {
        TV4f (*rotate)(const TV4f&, float);
        TV3f (*rotate3)(const TV3f&, float);
        TV4f in, want;
    };
    // A positive quarter turn takes +Z to +Y about X, +Z to +X about Y, and +X to -Y about Z. Each
    // row thus fixes its own sign, and the 5 marks the part that must not move.
    const Case cases[] = {
        {V4RotateAroundX, V3RotateAroundX, {5, 0, 1, 7}, {5, 1, 0, 7}},
        {V4RotateAroundY, V3RotateAroundY, {0, 5, 1, -2}, {1, 5, 0, -2}},
        {V4RotateAroundZ, V3RotateAroundZ, {1, 0, 5, 3}, {0, -1, 5, 3}},
    };
    for (const Case& c : cases) {
        ExpectNear(c.rotate(c.in, kHalfPi), c.want);
        const TV3f r3 = c.rotate3(V4ToV3(c.in), kHalfPi);
        // V3ToV4 fills W with 0, so the expected W is 0 here and not the one in the table.
        ExpectNear(V3ToV4(r3), {c.want.X, c.want.Y, c.want.Z, 0});
    }
}

} // namespace
} // namespace vx
