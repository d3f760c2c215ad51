/*
 * Checks the vector, matrix and grid helpers against values worked out by hand. Matrices are
 * filled column by column but read as [row][column], and vectors are multiplied as columns on the
 * right; the rotation and cross-product checks rest on the same convention. Results made of small
 * integers or halves are exact in float and compared for equality, while those that pass through
 * sines, roots or fifths go through a tolerance.
 */
#include "physics/XBMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vx {
namespace {

using namespace XBMath;

// The tolerance is absolute and applies per component, so it suits the values around 1 used here.
void ExpectNear(const TAffineVector& a, const TAffineVector& b, float tol = 1e-6f)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}

TEST(XBMathTest, ScalarsAndVectors)
{
    EXPECT_EQ(Max(2, 2), 2);
    EXPECT_EQ(Min(2, 2), 2);
    EXPECT_EQ(Max(1, 3), 3);
    EXPECT_EQ(Min(1, 3), 1);
    // Ties answer the first operand: +0 and -0 compare equal but keep their sign.
    EXPECT_FALSE(std::signbit(Max(0.0f, -0.0f)));
    EXPECT_TRUE(std::signbit(Min(-0.0f, 0.0f)));
    // The factor is the fixed 0.017453292, not pi/180.
    EXPECT_EQ(XBMath::DegToRad(180), static_cast<float>(180 * 0.017453292));
    // The product 3.14159256 rounds to the float just below the one nearest pi, so the two differ
    // in the last bit.
    EXPECT_NE(XBMath::DegToRad(180), static_cast<float>(M_PI));
    EXPECT_NEAR(SinDeg(30), 0.5f, 1e-6f);
    EXPECT_NEAR(CosDeg(60), 0.5f, 1e-6f);

    const TAffineVector src{1, 2, 3};
    TAffineVector dst{9, 9, 9};
    // The second argument is the last index to copy, not a count: 1 copies components 0 and 1 and
    // zeroes the rest. Larger values stop at index 2, and -1 copies nothing, leaving all zeros.
    CopyVector(src, 1, dst);
    EXPECT_EQ(dst, (TAffineVector{1, 2, 0}));
    CopyVector(src, 5, dst);
    EXPECT_EQ(dst, src);
    CopyVector(src, -1, dst);
    EXPECT_EQ(dst, (TAffineVector{0, 0, 0}));

    TAffineVector out;
    Cross({1, 0, 0}, {0, 1, 0}, out);
    EXPECT_EQ(out, (TAffineVector{0, 0, 1}));
    Cross({0, 1, 0}, {0, 0, 1}, out);
    EXPECT_EQ(out, (TAffineVector{1, 0, 0}));
    EXPECT_EQ(Dot({1, 2, 3}, {4, -5, 6}), 12);
    EXPECT_EQ(Distance({1, 1, 1}, {4, 5, 1}), 5);
    Normalize({3, 0, 4}, out);
    ExpectNear(out, {0.6f, 0, 0.8f});
    Scale({1, 2, 3}, out, 2);
    EXPECT_EQ(out, (TAffineVector{2, 4, 6}));
    Divide({1, 2, 3}, out, 2);
    EXPECT_EQ(out, (TAffineVector{0.5f, 1, 1.5f}));
}

TEST(XBMathTest, Matrices)
{
    const TMatrix3x3 a = MakeMatrix(1, 2, 3, 4, 5, 6, 7, 8, 9);
    // Column 0 is (1, 2, 3).
    EXPECT_EQ(a[0][0], 1);
    EXPECT_EQ(a[1][0], 2);
    EXPECT_EQ(a[2][0], 3);
    EXPECT_EQ(a[0][1], 4);
    EXPECT_EQ(a[0][2], 7);

    // A column vector multiplied from the left: M·(1, 0, 0) is column 0.
    TAffineVector v;
    MatVec(a, {1, 0, 0}, v);
    EXPECT_EQ(v, (TAffineVector{1, 2, 3}));

    const TMatrix3x3 b = MakeMatrix(2, 0, 1, -1, 3, 0, 0, 1, 4);
    TMatrix3x3 product;
    MatMul(a, b, product);
    // Hand-worked: row 0 of A is (1, 4, 7), column 0 of B is (2, 0, 1): 2 + 0 + 7 = 9.
    EXPECT_EQ(product[0][0], 9);
    // Row 2 (3, 6, 9) · column 2 (0, 1, 4) = 42.
    EXPECT_EQ(product[2][2], 42);
    // Here the output is also an input. Writing entries straight into it would destroy values that
    // later entries still need.
    TMatrix3x3 aliased = a;
    MatMul(aliased, b, aliased);
    EXPECT_EQ(aliased, product);
    TMatrix3x3 aliasedB = b;
    MatMul(a, aliasedB, aliasedB);
    EXPECT_EQ(aliasedB, product);

    TMatrix3x3 t;
    Transpose(a, t);
    EXPECT_EQ(t[0], (TAffineVector{1, 2, 3}));
    // A·(B·Aᵀ), the form of R·I·Rᵀ.
    TMatrix3x3 triple, bt;
    MatMul(b, t, bt);
    TMatrix3x3 expect;
    MatMul(a, bt, expect);
    MatMul3(a, b, t, triple);
    EXPECT_EQ(triple, expect);

    TMatrix3x3 sum;
    MatAdd(a, b, sum);
    EXPECT_EQ(sum[1][1], 8);
    MatSub(a, b, sum);
    EXPECT_EQ(sum[1][1], 2);
    MatAddScalar(a, sum, 1);
    EXPECT_EQ(sum[2][2], 10);
    MatScale(a, sum, 2);
    EXPECT_EQ(sum[2][1], 12);

    // The cross-product matrix: [w]×·v = w × v.
    TAffineVector w{1, 2, 3}, x{-2, 0.5f, 4}, viaMatrix, direct;
    // For these values both ways give (6.5, -10, 4.5), exact in float.
    MatVec(CrossMatrix(w), x, viaMatrix);
    Cross(w, x, direct);
    EXPECT_EQ(viaMatrix, direct);
}

TEST(XBMathTest, RotationAndOrthonormalize)
{
    TMatrix3x3 r;
    // The angle is in degrees and turns right-handed about the axis: X goes to Y about Z, and Y to
    // Z about X.
    RotationMatrix({0, 0, 1}, 90, r);
    TAffineVector v;
    MatVec(r, {1, 0, 0}, v);
    ExpectNear(v, {0, 1, 0});
    RotationMatrix({1, 0, 0}, 90, r);
    MatVec(r, {0, 1, 0}, v);
    ExpectNear(v, {0, 0, 1});

    TMatrix3x3 skewed = MakeMatrix(1, 0.2f, 0.1f, 0.3f, 2, -0.2f, 0.5f, 0.4f, 3);
    Orthonormalize(skewed);
    // The rows must have length 1 and be mutually perpendicular.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(Dot(skewed[i], skewed[j]), i == j ? 1 : 0, 1e-6) << i << ", " << j;
    // A right-handed frame: row 0 × row 1 = row 2.
    Cross(skewed[0], skewed[1], v);
    ExpectNear(v, skewed[2]);
}

TEST(XBMathTest, Array2D)
{
    TArray_2D grid;
    grid.SetSize(3, 2);
    EXPECT_EQ(grid.Width, 3);
    EXPECT_EQ(grid.Height, 2);
    ASSERT_EQ(grid.Count(), 6);
    EXPECT_EQ(grid.Get(2, 1), 0);
    // Cells are stored row after row, at x + y * Width, so (1, 1) is element 4.
    grid[1 + 1 * 3] = 7;
    EXPECT_EQ(grid.Get(1, 1), 7);
    grid.SetSize(0, 4);
    EXPECT_EQ(grid.Count(), 0);
}

} // namespace
} // namespace vx
