/*
 * Checks the matrix functions on values worked by hand and on random matrices from fixed seeds.
 * Vectors are rows: a product applies its left factor first, and the translation sits in row 3.
 * Inexact results go through the two ExpectNear helpers, one for matrices and one for vectors,
 * where a tolerance of 0 asks for equality. The tests share only the identity and pi, so their
 * order does not matter. Several expectations pin conventions rather than accuracy, such as the
 * opposite turning sense of the axis form.
 */
#include "engine/base/VectorGeometry.h"

#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace vx {
namespace {

const TMatrix kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
constexpr double kPi = 3.14159265358979323846;

void ExpectNear(const TMatrix& actual, const TMatrix& expected, double tol, const std::string& what = {})
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(actual[i][j], expected[i][j], tol) << what << " [" << i << "][" << j << "]";
}

template <typename V> void ExpectNear(const V& actual, const V& expected, double tol, const std::string& what = {})
{
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tol) << what << " [" << i << "]";
}

TEST(Matrix, RotationsTurnCounterClockwiseAndAxisFormNegates)
{
    const float quarter = static_cast<float>(kPi / 2);
    struct Case {
        const char* name;
        TMatrix m;
        TAffineVector in, out;
    };
    // The X, Y and Z matrices turn y to z, z to x and x to y for a positive angle, while the axis
    // form turns the other way: x about z goes to -y. The axis of length 5 must act like the unit
    // axis. In the last case the scale comes before the offset: 1*2+1, 1*3+1 and 1*4+1 give 3, 4,
    // 5.
    const Case cases[] = {
        {"Z", CreateRotationMatrixZ(quarter), {1, 0, 0}, {0, 1, 0}},
        {"X", CreateRotationMatrixX(quarter), {0, 1, 0}, {0, 0, 1}},
        {"Y", CreateRotationMatrixY(quarter), {0, 0, 1}, {1, 0, 0}},
        {"axis z", CreateRotationMatrix(TAffineVector{0, 0, 1}, quarter), {1, 0, 0}, {0, -1, 0}},
        {"axis z unnormalised", CreateRotationMatrix(TVector{0, 0, 5, 9}, quarter), {1, 0, 0}, {0, -1, 0}},
        {"axis x", CreateRotationMatrix(TAffineVector{1, 0, 0}, quarter), {0, 1, 0}, {0, 0, -1}},
        {"translation", CreateTranslationMatrix(TAffineVector{10, 0, 0}), {1, 2, 3}, {11, 2, 3}},
        {"scale and translation", CreateScaleAndTranslationMatrix({2, 3, 4, 0}, {1, 1, 1, 0}), {1, 1, 1}, {3, 4, 5}},
    };
    // The cosine of the float nearest to a quarter turn is about -4.4e-8, not 0, hence the
    // tolerance.
    for (const auto& c : cases)
        ExpectNear(VectorTransform(c.in, c.m), c.out, 1e-7, c.name);

    // The fourth element weights the translation row, so a direction with 0 there does not move.
    EXPECT_EQ(VectorTransform(TVector{1, 2, 3, 0}, CreateTranslationMatrix(TAffineVector{10, 0, 0})),
              (TVector{1, 2, 3, 0}));
    ExpectNear(CreateRotationMatrix(TAffineVector{0, 1, 0}, 0.7f), CreateRotationMatrixY(-0.7f), 1e-7, "Y negated");
    EXPECT_EQ(CreateRotationMatrixZ(0.6f, 0.8f)[1][0], -0.6f);

    const TAffineMatrix affine = CreateAffineRotationMatrix({1, 2, 3}, 0.4f);
    const TMatrix full = CreateRotationMatrix(TAffineVector{1, 2, 3}, 0.4f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(affine[i][j], full[i][j]);
}

TEST(Matrix, ProductAppliesFirstThenSecond)
{
    const TMatrix a = MatrixMultiply(CreateRotationMatrixX(0.3f), CreateTranslationMatrix(TAffineVector{1, -2, 3}));
    const TMatrix b = MatrixMultiply(CreateScaleMatrix(TAffineVector{2, 0.5f, 3}), CreateRotationMatrixZ(1.1f));
    const TVector v{0.25f, -4, 2, 1};
    ExpectNear(VectorTransform(v, MatrixMultiply(a, b)), VectorTransform(VectorTransform(v, a), b), 1e-5);
    TMatrix r = a;
    MatrixMultiply(r, b, r); // result aliasing an input
    // A routine that wrote r while still reading it as the right factor would differ here.
    ExpectNear(r, MatrixMultiply(a, b), 0);
    TAffineMatrix aa, ab;
    SetMatrix(aa, a);
    SetMatrix(ab, b);
    const TAffineVector p{1, 2, 3};
    ExpectNear(VectorTransform(p, MatrixMultiply(aa, ab)), VectorTransform(VectorTransform(p, aa), ab), 1e-5);
}

TEST(Matrix, InversionTreatsTinyDeterminantsAsSingular)
{
    TMatrix zero{};
    InvertMatrix(zero);
    EXPECT_TRUE(MatrixEquals(zero, kIdentity));

    TMatrix tiny = CreateScaleMatrix(TAffineVector{1e-41f, 1, 1}); // det 1e-41, a denormal below EPSILON
    // Proves that the determinant is not plainly zero, so the identity below comes from the
    // threshold.
    ASSERT_NE(MatrixDeterminant(tiny), 0);
    EXPECT_TRUE(MatrixEquals(MatrixInvert(tiny), kIdentity));

    const TMatrix small = CreateScaleMatrix(TAffineVector{1e-20f, 1e-19f, 1}); // det 1e-39, above EPSILON
    EXPECT_NEAR(MatrixInvert(small)[1][1], 1e19f, 1e13f);

    TAffineMatrix affineTiny{{{1e-41f, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    InvertMatrix(affineTiny);
    EXPECT_TRUE(MatrixEquals(affineTiny, TAffineMatrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}));
    EXPECT_TRUE(MatrixEquals(AnglePreservingMatrixInvert(TMatrix{}), kIdentity));

    // Transposed cofactors of a known matrix.
    TAffineMatrix m{{{2, 0, 1}, {1, 3, 0}, {0, 1, 4}}};
    // 2*(3*4 - 0*1) + 1*(1*1 - 3*0) = 25. AdjointMatrix overwrites m, so this has to come first.
    EXPECT_EQ(MatrixDeterminant(m), 25);
    AdjointMatrix(m);
    EXPECT_TRUE(MatrixEquals(m, TAffineMatrix{{{12, 1, -3}, {-4, 8, 1}, {1, -2, 6}}}));
    EXPECT_EQ(MatrixDeterminant(TMatrix{{{2, 0, 1, 0}, {1, 3, 0, 0}, {0, 1, 4, 0}, {5, 6, 7, 2}}}), 50);
}

TEST(Matrix, InverseTimesMatrixIsIdentity)
{
    std::mt19937 rng(20261217);
    std::uniform_real_distribution<float> u(-2, 2);
    int tested = 0;
    while (tested < 200) {
        TMatrix m;
        for (auto& row : m)
            for (float& x : row)
                x = u(rng);
        if (std::fabs(MatrixDeterminant(m)) < 0.5f)
            continue; // keep the conditioning within what Single arithmetic can check
        ++tested;
        ExpectNear(MatrixMultiply(m, MatrixInvert(m)), kIdentity, 2e-4);
        // The angle-preserving inverse is compared on a matrix with one scale for the three axes,
        // since an uneven scale would change angles. The random entries of m serve as axis, angle
        // and offset.
        const TMatrix similar =
            MatrixMultiply(MatrixMultiply(CreateScaleMatrix(TAffineVector{1.5f, 1.5f, 1.5f}),
                                          CreateRotationMatrix(TAffineVector{m[0][0], m[0][1], m[0][2]}, m[1][1])),
                           CreateTranslationMatrix(TAffineVector{m[2][0], m[2][1], m[2][2]}));
        ExpectNear(AnglePreservingMatrixInvert(similar), MatrixInvert(similar), 1e-5);
    }
}

TEST(Matrix, DecomposeReturnsSquaredScalesAnglesAndTranslation)
{
    TTransformations t{};
    ASSERT_TRUE(MatrixDecompose(CreateScaleMatrix(TAffineVector{2, 3, 4}), t));
    EXPECT_EQ(t[ttScaleX], 4);
    EXPECT_EQ(t[ttScaleY], 9);
    EXPECT_EQ(t[ttScaleZ], 16);
    // The perspective W entry is 0 here too, though PerspectiveEntriesOfDecompose sees 1 once the
    // last column holds a perspective part.
    for (int i = ttShearXY; i <= ttPerspectiveW; ++i)
        EXPECT_EQ(t[i], 0) << i;

    TMatrix flat = kIdentity;
    flat[3][3] = 0;
    EXPECT_FALSE(MatrixDecompose(flat, t));
    EXPECT_FALSE(MatrixDecompose(CreateScaleMatrix(TAffineVector{1, 0, 1}), t));

    // Mirroring negates the three scales.
    ASSERT_TRUE(MatrixDecompose(CreateScaleMatrix(TAffineVector{-2, 1, 1}), t));
    // The sign is kept beside the square: -4 for a size of 2, and -1 for Y although its own scale
    // was +1.
    EXPECT_EQ(t[ttScaleX], -4);
    EXPECT_EQ(t[ttScaleY], -1);

    // The whole matrix is first divided by M[3][3].
    TMatrix halfW = CreateTranslationMatrix(TAffineVector{1, 2, 3});
    halfW[3][3] = 0.5f;
    ASSERT_TRUE(MatrixDecompose(halfW, t));
    // Dividing by 0.5 doubles the diagonal to 2, squared 4, and turns the offset 3 into 6.
    EXPECT_EQ(t[ttScaleX], 4);
    EXPECT_EQ(t[ttTranslateZ], 6);

    std::mt19937 rng(4242);
    // The ranges keep the answer unique: positive scales avoid mirroring, the X and Z angles stay
    // inside plus or minus pi, and the tilt about Y stays short of pi/2, where the other two
    // angles could no longer be told apart.
    std::uniform_real_distribution<float> scale(0.5f, 3), angle(-3, 3), tilt(-1.4f, 1.4f), offset(-50, 50);
    for (int n = 0; n < 100; ++n) {
        const TAffineVector s{scale(rng), scale(rng), scale(rng)};
        const float ax = angle(rng), ay = tilt(rng), az = angle(rng);
        const TAffineVector move{offset(rng), offset(rng), offset(rng)};
        const TMatrix rotation = MatrixMultiply(MatrixMultiply(CreateRotationMatrixX(ax), CreateRotationMatrixY(ay)),
                                                CreateRotationMatrixZ(az));
        const TMatrix m = MatrixMultiply(MatrixMultiply(CreateScaleMatrix(s), rotation), CreateTranslationMatrix(move));
        ASSERT_TRUE(MatrixDecompose(m, t));
        for (int i = 0; i < 3; ++i) {
            // The tolerance grows with the squared scale, which runs from 0.25 to 9. Adding i
            // relies on the X, Y and Z entries being consecutive.
            EXPECT_NEAR(t[ttScaleX + i], s[i] * s[i], 1e-4 * s[i] * s[i]) << n;
            EXPECT_NEAR(t[ttTranslateX + i], move[i], 1e-4) << n;
        }
        EXPECT_NEAR(t[ttRotateX], ax, 1e-4) << n;
        EXPECT_NEAR(t[ttRotateY], ay, 1e-4) << n;
        EXPECT_NEAR(t[ttRotateZ], az, 1e-4) << n;
        EXPECT_NEAR(t[ttShearXY], 0, 1e-5) << n;
    }
}

TEST(Matrix, PerspectiveEntriesOfDecompose)
{
    TMatrix m = kIdentity;
    m[0][3] = 0.5f;
    m[2][3] = -0.25f;
    TTransformations t{};
    ASSERT_TRUE(MatrixDecompose(m, t));
    EXPECT_EQ(t[ttPerspectiveX], 0.5f);
    EXPECT_EQ(t[ttPerspectiveY], 0);
    EXPECT_EQ(t[ttPerspectiveZ], -0.25f);
    EXPECT_EQ(t[ttPerspectiveW], 1);
}

TEST(Matrix, CopyingAccessAndInPlaceOperations)
{
    TMatrix m{};
    // The row number is the second index: element i goes to m[i][1], and the neighbouring column
    // stays 0.
    SetMatrixRow(m, 1, TVector{1, 2, 3, 4});
    EXPECT_EQ(m[0][1], 1);
    EXPECT_EQ(m[1][1], 2);
    EXPECT_EQ(m[2][1], 3);
    EXPECT_EQ(m[3][1], 4);
    EXPECT_EQ(m[1][0], 0);
    EXPECT_THROW(SetMatrixRow(m, 4, TVector{}), ERangeError);
    EXPECT_THROW(SetMatrixRow(m, -1, TVector{}), ERangeError);

    TMatrix full;
    full.fill({7, 7, 7, 7});
    SetMatrix(full, TAffineMatrix{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}});
    EXPECT_TRUE(MatrixEquals(full, TMatrix{{{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {0, 0, 0, 1}}}));
    THomogeneousDblMatrix wide;
    SetMatrix(wide, full);
    EXPECT_EQ(wide[2][1], 8.0);
    TransposeMatrix(full);
    EXPECT_EQ(full[0][2], 7);
    EXPECT_EQ(full[2][0], 3);
    EXPECT_EQ(VectorTransform(TVector{1, 0, 0, 5}, TAffineMatrix{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}),
              (TVector{1, 2, 3, 5}));

    TMatrix t = kIdentity;
    // The 9 is ignored: row 3 becomes 1, 2, 3, 1, and scaling doubles its four elements, the last
    // included. Halfway from the identity's 0, 0, 0, 1 that gives 1, 2, 3, 1.5.
    TranslateMatrix(t, TVector{1, 2, 3, 9});
    ScaleMatrix(t, 2);
    EXPECT_EQ(t[3], (TVector{2, 4, 6, 2}));
    EXPECT_EQ(MatrixLerp(kIdentity, t, 0.5f)[3], (TVector{1, 2, 3, 1.5f}));

    TMatrix n = MatrixMultiply(CreateRotationMatrix(TAffineVector{1, 1, 0}, 0.5f),
                               CreateTranslationMatrix(TAffineVector{4, 5, 6}));
    // Stretching one row keeps its direction, so normalising must bring back the pure rotation,
    // with the translation cleared.
    n[0] = VectorScale(n[0], 3.0f);
    NormalizeMatrix(n);
    EXPECT_EQ(n[3], (TVector{0, 0, 0, 1}));
    EXPECT_NEAR(VectorLength(n[0]), 1, 1e-6);
    EXPECT_NEAR(VectorDotProduct(n[0], n[1]), 0, 1e-6);
    ExpectNear(n, CreateRotationMatrix(TAffineVector{1, 1, 0}, 0.5f), 1e-6);
}

TEST(Matrix, TurnPitchAndRollAboutOwnOrMasterAxes)
{
    const TMatrix base = CreateRotationMatrixX(0.4f);
    // The own up axis is row 1 and the own direction row 2. Pitch needs no lookup below, since a
    // rotation about X leaves row 0 at 1, 0, 0.
    const TAffineVector up{base[1][0], base[1][1], base[1][2]};
    ExpectNear(Turn(base, 0.3f), MatrixMultiply(base, CreateRotationMatrix(up, 0.3f)), 0, "Turn");
    ExpectNear(Pitch(base, 0.3f), MatrixMultiply(base, CreateRotationMatrix(TAffineVector{1, 0, 0}, 0.3f)), 0, "Pitch");
    const TAffineVector direction{base[2][0], base[2][1], base[2][2]};
    ExpectNear(Roll(base, 0.3f), MatrixMultiply(base, CreateRotationMatrix(direction, 0.3f)), 0, "Roll");
    const TAffineVector master{0, 1, 0};
    // A master axis follows the axis form, hence the negated angle against the Y matrix. Given the
    // same master axis, Pitch equals Turn, and the Z axis of length 2 acts as a unit axis.
    ExpectNear(Turn(base, master, 0.3f), MatrixMultiply(base, CreateRotationMatrixY(-0.3f)), 1e-7, "Turn master");
    ExpectNear(Pitch(base, master, 0.3f), Turn(base, master, 0.3f), 0, "Pitch master");
    ExpectNear(Roll(base, TAffineVector{0, 0, 2}, 0.3f), MatrixMultiply(base, CreateRotationMatrixZ(-0.3f)), 1e-7,
               "Roll master");
}

} // namespace
} // namespace vx
