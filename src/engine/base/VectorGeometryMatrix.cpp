// Matrices: construction, products, transformation of vectors, inversion and decomposition.
#include "engine/base/VectorGeometry.h"
#include "engine/base/VectorGeometryArithmetic.h"

#include "rtl/SysUtils.h"

#include <cmath>

namespace vx {

namespace {

using geometry::D;
using geometry::F;

constexpr TMatrix kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
constexpr TAffineMatrix kAffineIdentity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

double Det3(double a1, double a2, double a3, double b1, double b2, double b3, double c1, double c2, double c3)
{
    return a1 * (b2 * c3 - b3 * c2) - b1 * (a2 * c3 - a3 * c2) + c1 * (a2 * b3 - a3 * b2);
}

// Minor of element (row, col) of a 4 x 4 matrix.
double Minor4(const TMatrix& M, int row, int col)
{
    double m[3][3];
    // r and c advance only past kept rows and columns, closing the gap: with row = 1, source rows
    // 0, 2 and 3 land in m[0], m[1] and m[2]. The cofactor sign is left to the callers.
    for (int i = 0, r = 0; i < 4; ++i) {
        if (i == row)
            continue;
        for (int j = 0, c = 0; j < 4; ++j) {
            if (j == col)
                continue;
            m[r][c++] = M[i][j];
        }
        ++r;
    }
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

double Minor3(const TAffineMatrix& M, int row, int col)
{
    double m[2][2];
    for (int i = 0, r = 0; i < 3; ++i) {
        if (i == row)
            continue;
        for (int j = 0, c = 0; j < 3; ++j) {
            if (j == col)
                continue;
            m[r][c++] = M[i][j];
        }
        ++r;
    }
    return m[0][0] * m[1][1] - m[0][1] * m[1][0];
}

TAffineVector Row3(const TMatrix& M, int i)
{
    return {M[i][0], M[i][1], M[i][2]};
}

// Arcsine through the arctangent; the argument is kept to [-1, 1] against rounding of a normalised component.
float ArcSinClamped(float x)
{
    // A component such as 1.0000001 would make 1 - v * v negative and the root NaN; clamped, it
    // yields atan2(1, 0), a quarter turn.
    double v = x > 1 ? 1.0 : (x < -1 ? -1.0 : D(x));
    return F(std::atan2(v, std::sqrt(1 - v * v)));
}

float ArcTan2Plain(float y, float x)
{
    return F(std::atan2(D(y), D(x)));
}

} // namespace

// ---- Construction -----------------------------------------------------------------------------------------------

TMatrix CreateScaleMatrix(const TAffineVector& v)
{
    TMatrix r = kIdentity;
    r[0][0] = v[0];
    r[1][1] = v[1];
    r[2][2] = v[2];
    return r;
}

TMatrix CreateScaleMatrix(const TVector& v)
{
    return CreateScaleMatrix(AffineVectorMake(v));
}

TMatrix CreateTranslationMatrix(const TAffineVector& V)
{
    TMatrix r = kIdentity;
    // The offset sits in row 3 because VectorTransform multiplies a row vector from the left:
    // point (1, 2, 3) with offset (10, 0, 0) becomes (11, 2, 3).
    r[3] = {V[0], V[1], V[2], 1};
    return r;
}

TMatrix CreateTranslationMatrix(const TVector& V)
{
    return CreateTranslationMatrix(AffineVectorMake(V));
}

TMatrix CreateScaleAndTranslationMatrix(const TVector& scale, const TVector& offset)
{
    TMatrix r = CreateScaleMatrix(scale);
    r[3] = {offset[0], offset[1], offset[2], 1};
    return r;
}

// Sine and cosine are not checked for belonging to one angle. A positive quarter turn carries y to
// z here, z to x in CreateRotationMatrixY and x to y in CreateRotationMatrixZ.
TMatrix CreateRotationMatrixX(float sine, float cosine)
{
    TMatrix r{};
    r[0][0] = 1;
    r[1][1] = cosine;
    r[1][2] = sine;
    r[2][1] = -sine;
    r[2][2] = cosine;
    r[3][3] = 1;
    return r;
}

TMatrix CreateRotationMatrixX(float angle)
{
    return CreateRotationMatrixX(F(std::sin(D(angle))), F(std::cos(D(angle))));
}

TMatrix CreateRotationMatrixY(float sine, float cosine)
{
    TMatrix r{};
    r[0][0] = cosine;
    r[0][2] = -sine;
    r[1][1] = 1;
    r[2][0] = sine;
    r[2][2] = cosine;
    r[3][3] = 1;
    return r;
}

TMatrix CreateRotationMatrixY(float angle)
{
    return CreateRotationMatrixY(F(std::sin(D(angle))), F(std::cos(D(angle))));
}

TMatrix CreateRotationMatrixZ(float sine, float cosine)
{
    TMatrix r{};
    r[0][0] = cosine;
    r[0][1] = sine;
    r[1][0] = -sine;
    r[1][1] = cosine;
    r[2][2] = 1;
    r[3][3] = 1;
    return r;
}

TMatrix CreateRotationMatrixZ(float angle)
{
    return CreateRotationMatrixZ(F(std::sin(D(angle))), F(std::cos(D(angle))));
}

// The axis is normalised first because these terms form a rotation only for a unit axis. Around z,
// element [0][1] holds -s, so a positive angle turns the opposite way from CreateRotationMatrixZ.
TAffineMatrix CreateAffineRotationMatrix(const TAffineVector& anAxis, float angle)
{
    double s = F(std::sin(D(angle))), c = F(std::cos(D(angle)));
    double t = 1 - c;
    TAffineVector axis = VectorNormalize(anAxis);
    double x = axis[0], y = axis[1], z = axis[2];
    return {{{F(t * x * x + c), F(t * x * y - z * s), F(t * z * x + y * s)},
             {F(t * x * y + z * s), F(t * y * y + c), F(t * y * z - x * s)},
             {F(t * z * x - y * s), F(t * y * z + x * s), F(t * z * z + c)}}};
}

TMatrix CreateRotationMatrix(const TAffineVector& anAxis, float angle)
{
    TMatrix r{};
    SetMatrix(r, CreateAffineRotationMatrix(anAxis, angle));
    return r;
}

TMatrix CreateRotationMatrix(const TVector& anAxis, float angle)
{
    return CreateRotationMatrix(AffineVectorMake(anAxis), angle);
}

// ---- Copying and access -----------------------------------------------------------------------------------------

void SetMatrix(THomogeneousDblMatrix& dest, const TMatrix& src)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            dest[i][j] = src[i][j];
}

void SetMatrix(TAffineMatrix& dest, const TMatrix& src)
{
    for (int i = 0; i < 3; ++i)
        dest[i] = Row3(src, i);
}

// Replaces the whole of dest: row 3 and column 3 become those of the identity, so an earlier
// translation does not survive.
void SetMatrix(TMatrix& dest, const TAffineMatrix& src)
{
    TMatrix r = kIdentity;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = src[i][j];
    dest = r;
}

// rowNb selects the second index, so aRow is spread over dest[0][rowNb] to dest[3][rowNb], a
// column in the layout that VectorTransform reads.
void SetMatrixRow(TMatrix& dest, std::int32_t rowNb, const TVector& aRow)
{
    // Checked before the first write, so a bad index leaves dest untouched.
    if (rowNb < 0 || rowNb > 3)
        throw ERangeError("SetMatrixRow: row index " + std::to_string(rowNb) + " out of range 0..3");
    for (int i = 0; i < 4; ++i)
        dest[i][rowNb] = aRow[i];
}

// ---- Products and application -----------------------------------------------------------------------------------

TAffineMatrix MatrixMultiply(const TAffineMatrix& M1, const TAffineMatrix& M2)
{
    // With row vectors, M1 * M2 applies M1 first and M2 second. Sums are kept in double and
    // rounded once per element.
    TAffineMatrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = F(D(M1[i][0]) * M2[0][j] + D(M1[i][1]) * M2[1][j] + D(M1[i][2]) * M2[2][j]);
    return r;
}

TMatrix MatrixMultiply(const TMatrix& M1, const TMatrix& M2)
{
    TMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i][j] =
                F(D(M1[i][0]) * M2[0][j] + D(M1[i][1]) * M2[1][j] + D(M1[i][2]) * M2[2][j] + D(M1[i][3]) * M2[3][j]);
    return r;
}

void MatrixMultiply(const TMatrix& M1, const TMatrix& M2, TMatrix& MResult)
{
    // The product is complete before the assignment, so MResult may be the same object as M1 or
    // M2.
    MResult = MatrixMultiply(M1, M2);
}

TVector VectorTransform(const TVector& V, const TMatrix& M)
{
    TVector r;
    for (int j = 0; j < 4; ++j)
        r[j] = F(D(V[0]) * M[0][j] + D(V[1]) * M[1][j] + D(V[2]) * M[2][j] + D(V[3]) * M[3][j]);
    return r;
}

// Treats V as a point with fourth component 1, hence the plain + M[3][j]. Column 3 is not
// evaluated, so perspective needs the four-component overload and a division afterwards.
TAffineVector VectorTransform(const TAffineVector& V, const TMatrix& M)
{
    TAffineVector r;
    for (int j = 0; j < 3; ++j)
        r[j] = F(D(V[0]) * M[0][j] + D(V[1]) * M[1][j] + D(V[2]) * M[2][j] + M[3][j]);
    return r;
}

TAffineVector VectorTransform(const TAffineVector& V, const TAffineMatrix& M)
{
    TAffineVector r;
    for (int j = 0; j < 3; ++j)
        r[j] = F(D(V[0]) * M[0][j] + D(V[1]) * M[1][j] + D(V[2]) * M[2][j]);
    return r;
}

TVector VectorTransform(const TVector& V, const TAffineMatrix& M)
{
    TVector r;
    for (int j = 0; j < 3; ++j)
        r[j] = F(D(V[0]) * M[0][j] + D(V[1]) * M[1][j] + D(V[2]) * M[2][j]);
    r[3] = V[3];
    return r;
}

// ---- Modification and analysis ----------------------------------------------------------------------------------

float MatrixDeterminant(const TAffineMatrix& M)
{
    return F(Det3(M[0][0], M[0][1], M[0][2], M[1][0], M[1][1], M[1][2], M[2][0], M[2][1], M[2][2]));
}

float MatrixDeterminant(const TMatrix& M)
{
    return F(D(M[0][0]) * Minor4(M, 0, 0) - D(M[0][1]) * Minor4(M, 0, 1) + D(M[0][2]) * Minor4(M, 0, 2) -
             D(M[0][3]) * Minor4(M, 0, 3));
}

// Writes the cofactor of (i, j) to [j][i], so that M times its adjoint is the determinant times
// the identity. The separate r is needed because later minors still read the old M.
void AdjointMatrix(TMatrix& M)
{
    TMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[j][i] = F(((i + j) % 2 == 0 ? 1.0 : -1.0) * Minor4(M, i, j));
    M = r;
}

void AdjointMatrix(TAffineMatrix& M)
{
    TAffineMatrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[j][i] = F(((i + j) % 2 == 0 ? 1.0 : -1.0) * Minor3(M, i, j));
    M = r;
}

void ScaleMatrix(TAffineMatrix& M, float factor)
{
    for (auto& row : M)
        for (float& x : row)
            x *= factor;
}

void ScaleMatrix(TMatrix& M, float factor)
{
    for (auto& row : M)
        for (float& x : row)
            x *= factor;
}

// Equals multiplying by a translation matrix on the right as long as column 3 is (0, 0, 0, 1), so
// v is not turned or scaled by M.
void TranslateMatrix(TMatrix& M, const TAffineVector& v)
{
    for (int j = 0; j < 3; ++j)
        M[3][j] += v[j];
}

void TranslateMatrix(TMatrix& M, const TVector& v)
{
    for (int j = 0; j < 3; ++j)
        M[3][j] += v[j];
}

// Rebuilds the axes around row 1, which keeps its direction. The order matters: row 2 comes from
// rows 0 and 1, then row 0 from row 1 and the new row 2. Mirroring and translation are lost.
void NormalizeMatrix(TMatrix& M)
{
    M[0][3] = 0;
    NormalizeVector(M[0]);
    M[1][3] = 0;
    NormalizeVector(M[1]);
    M[2] = VectorCrossProduct(M[0], M[1]);
    M[0] = VectorCrossProduct(M[1], M[2]);
    M[3] = {0, 0, 0, 1};
}

void TransposeMatrix(TAffineMatrix& M)
{
    TAffineMatrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = M[j][i];
    M = r;
}

void TransposeMatrix(TMatrix& M)
{
    TMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i][j] = M[j][i];
    M = r;
}

// Falls back to the identity when the determinant is below EPSILON in size, with no other sign to
// the caller. The determinant also shrinks with scale: a uniform 0.01 already brings it to 1e-6.
void InvertMatrix(TMatrix& M)
{
    float det = MatrixDeterminant(M);
    if (std::fabs(det) < EPSILON) {
        M = kIdentity;
        return;
    }
    // Adjoint scaled by 1/det, each element rounded once (a Single 1/det would overflow for tiny determinants).
    TMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[j][i] = F(((i + j) % 2 == 0 ? 1.0 : -1.0) * Minor4(M, i, j) / det);
    M = r;
}

void InvertMatrix(TAffineMatrix& M)
{
    float det = MatrixDeterminant(M);
    if (std::fabs(det) < EPSILON) {
        M = kAffineIdentity;
        return;
    }
    TAffineMatrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[j][i] = F(((i + j) % 2 == 0 ? 1.0 : -1.0) * Minor3(M, i, j) / det);
    M = r;
}

TMatrix MatrixInvert(const TMatrix& M)
{
    TMatrix r = M;
    InvertMatrix(r);
    return r;
}

TAffineMatrix MatrixInvert(const TAffineMatrix& M)
{
    TAffineMatrix r = M;
    InvertMatrix(r);
    return r;
}

// Shortcut for rotation, uniform scale and translation, where the 3 x 3 inverse is the transpose
// divided by the squared scale. Only row 0 is measured, so the rows must be perpendicular and
// equally long. With scale 2, k is 4 and an element 2 becomes 0.5.
TMatrix AnglePreservingMatrixInvert(const TMatrix& mat)
{
    float k = VectorNorm(mat[0]);
    if (std::fabs(k) < EPSILON)
        return kIdentity;
    double s = 1.0 / k;
    TMatrix r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r[i][j] = F(s * mat[j][i]);
        r[i][3] = 0;
    }
    // Needs the finished upper block, through which the old offset is taken and negated: scale 2
    // and offset 10 give -5, so x = 1 goes to 12 and back to 1.
    for (int j = 0; j < 3; ++j)
        r[3][j] = F(-(D(r[0][j]) * mat[3][0] + D(r[1][j]) * mat[3][1] + D(r[2][j]) * mat[3][2]));
    r[3][3] = 1;
    return r;
}

// Peels off the homogeneous factor, perspective and translation, then makes the rows perpendicular
// before reading the angles. Both false returns come before the first write to Tran, which then
// keeps its old values.
bool MatrixDecompose(const TMatrix& M, TTransformations& Tran)
{
    TMatrix L = M;
    if (L[3][3] == 0)
        return false;
    double w = L[3][3];
    for (auto& row : L)
        for (float& x : row)
            x = F(x / w);

    // With column 3 reset to (0, 0, 0, 1), the determinant of P is that of the upper 3 x 3 block.
    TMatrix P = L;
    P[0][3] = P[1][3] = P[2][3] = 0;
    P[3][3] = 1;
    if (MatrixDeterminant(P) == 0)
        return false;

    if (L[0][3] != 0 || L[1][3] != 0 || L[2][3] != 0) {
        TVector r{L[0][3], L[1][3], L[2][3], L[3][3]};
        // Solves P * p = r. VectorTransform takes row vectors, so the inverse is transposed to act
        // on r as a column.
        TMatrix inverse = P;
        InvertMatrix(inverse);
        TransposeMatrix(inverse);
        TVector p = VectorTransform(r, inverse);
        for (int i = 0; i < 4; ++i)
            Tran[ttPerspectiveX + i] = p[i];
        L[0][3] = L[1][3] = L[2][3] = 0;
        L[3][3] = 1;
    } else {
        for (int i = 0; i < 4; ++i)
            Tran[ttPerspectiveX + i] = 0;
    }

    for (int i = 0; i < 3; ++i) {
        Tran[ttTranslateX + i] = L[3][i];
        L[3][i] = 0;
    }

    TAffineVector r0 = Row3(L, 0), r1 = Row3(L, 1), r2 = Row3(L, 2);

    Tran[ttScaleX] = VectorNorm(r0);
    r0 = VectorScale(r0, RSqrt(Tran[ttScaleX]));

    Tran[ttShearXY] = VectorDotProduct(r0, r1);
    // Removes from r1 its part along the unit vector r0: with r0 = (1, 0, 0) and r1 = (3, 2, 0),
    // the dot product is 3 and r1 becomes (0, 2, 0).
    r1 = VectorCombine(r1, r0, 1, -Tran[ttShearXY]);

    Tran[ttScaleY] = VectorNorm(r1);
    r1 = VectorScale(r1, RSqrt(Tran[ttScaleY]));
    Tran[ttShearXY] = F(D(Tran[ttShearXY]) / Tran[ttScaleY]);

    Tran[ttShearXZ] = VectorDotProduct(r0, r2);
    // r2 loses its part along r0, then along r1. As r1 is already perpendicular to r0, the second
    // step does not bring the first part back.
    r2 = VectorCombine(r2, r0, 1, -Tran[ttShearXZ]);
    Tran[ttShearYZ] = VectorDotProduct(r1, r2);
    r2 = VectorCombine(r2, r1, 1, -Tran[ttShearYZ]);

    Tran[ttScaleZ] = VectorNorm(r2);
    r2 = VectorScale(r2, RSqrt(Tran[ttScaleZ]));
    Tran[ttShearXZ] = F(D(Tran[ttShearXZ]) / Tran[ttScaleZ]);
    Tran[ttShearYZ] = F(D(Tran[ttShearYZ]) / Tran[ttScaleZ]);

    // A negative triple product means a mirrored frame, which rotation angles cannot describe.
    // Negating all three rows flips the determinant's sign, and the negated scales balance it.
    if (VectorDotProduct(r0, VectorCrossProduct(r1, r2)) < 0) {
        for (int i = ttScaleX; i <= ttScaleZ; ++i)
            Tran[i] = -Tran[i];
        NegateVector(r0);
        NegateVector(r1);
        NegateVector(r2);
    }

    // The angles fit the product of the X, Y and Z rotation matrices, X applied first. There r0[2]
    // is -sin(Y), while r1[2] and r2[2] share the factor cos(Y), which the arctangent cancels.
    Tran[ttRotateY] = ArcSinClamped(-r0[2]);
    if (std::cos(D(Tran[ttRotateY])) != 0) {
        Tran[ttRotateX] = ArcTan2Plain(r1[2], r2[2]);
        Tran[ttRotateZ] = ArcTan2Plain(r0[1], r0[0]);
    } else {
        Tran[ttRotateX] = ArcTan2Plain(r1[0], r1[1]);
        Tran[ttRotateZ] = 0;
    }
    return true;
}

// Blends element by element without restoring unit rows: halfway between the identity and a half
// turn around z, the x and y axes shrink to zero. Delta is not limited to 0..1.
TMatrix MatrixLerp(const TMatrix& m1, const TMatrix& m2, float Delta)
{
    TMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i][j] = F(m1[i][j] + D(Delta) * (D(m2[i][j]) - m1[i][j]));
    return r;
}

// Turns around the matrix's own row 1. The rotation multiplies from the right, so the translation
// in row 3 swings around the origin too. Pitch and Roll do the same with rows 0 and 2.
TMatrix Turn(const TMatrix& Matrix, float angle)
{
    return MatrixMultiply(Matrix, CreateRotationMatrix(Row3(Matrix, 1), angle));
}

TMatrix Turn(const TMatrix& Matrix, const TAffineVector& MasterUp, float Angle)
{
    return MatrixMultiply(Matrix, CreateRotationMatrix(MasterUp, Angle));
}

TMatrix Pitch(const TMatrix& Matrix, float Angle)
{
    return MatrixMultiply(Matrix, CreateRotationMatrix(Row3(Matrix, 0), Angle));
}

TMatrix Pitch(const TMatrix& Matrix, const TAffineVector& MasterRight, float Angle)
{
    return MatrixMultiply(Matrix, CreateRotationMatrix(MasterRight, Angle));
}

TMatrix Roll(const TMatrix& Matrix, float Angle)
{
    return MatrixMultiply(Matrix, CreateRotationMatrix(Row3(Matrix, 2), Angle));
}

TMatrix Roll(const TMatrix& Matrix, const TAffineVector& MasterDirection, float Angle)
{
    return MatrixMultiply(Matrix, CreateRotationMatrix(MasterDirection, Angle));
}

} // namespace vx
