// The physics engine's own small arithmetic: three-component vectors, 3x3 matrices applied to column vectors
// (v' = M·v, m[r][c]; a body orientation's columns are the body's axes), and the two-dimensional value grid of the
// height maps. The engine's general vector library multiplies row vectors from the left: the two conventions are
// never mixed. Every result is formed in double and stored as Single, so it has the same bits on every processor.
#pragma once

#include "engine/base/VectorLists.h"
#include "engine/base/VectorTypes.h"

#include <cmath>
#include <cstdint>

namespace vx {

// A 3x3 matrix of the physics engine: rows of three Singles, m[r][c].
using TMatrix3x3 = TAffineMatrix;

// True when the processor reports 3DNow! support; set once by the unit's initialisation. Normalize keeps one code
// path whatever it says, so results never depend on it.
extern bool vProcessorHas3DNow;

namespace XBMath {

inline double D(float x)
{
    return static_cast<double>(x);
}
inline float F(double x)
{
    return static_cast<float>(x);
}

inline float Max(float a, float b)
{
    return b > a ? b : a;
}
inline float Min(float a, float b)
{
    return b < a ? b : a;
}
inline float DegToRad(float x)
{
    return F(D(x) * 0.017453292);
}
inline float SinDeg(float x)
{
    return F(std::sin(D(x) * 0.017453292));
}
inline float CosDeg(float x)
{
    return F(std::cos(D(x) * 0.017453292));
}

// Copies components 0 … min(lastIndex, 2) and zeroes the others of the three.
inline void CopyVector(const TAffineVector& src, int lastIndex, TAffineVector& dst)
{
    TAffineVector r{0, 0, 0};
    for (int i = 0; i <= lastIndex && i < 3; ++i)
        r[i] = src[i];
    dst = r;
}

inline void Add(const TAffineVector& a, const TAffineVector& b, TAffineVector& out)
{
    out = {F(D(a[0]) + D(b[0])), F(D(a[1]) + D(b[1])), F(D(a[2]) + D(b[2]))};
}
inline void Sub(const TAffineVector& a, const TAffineVector& b, TAffineVector& out)
{
    out = {F(D(a[0]) - D(b[0])), F(D(a[1]) - D(b[1])), F(D(a[2]) - D(b[2]))};
}
inline void Scale(const TAffineVector& v, TAffineVector& out, double s)
{
    out = {F(D(v[0]) * s), F(D(v[1]) * s), F(D(v[2]) * s)};
}
inline void Scale(const TAffineVector& v, double s, TAffineVector& out)
{
    Scale(v, out, s);
}
inline void Divide(const TAffineVector& v, TAffineVector& out, double s)
{
    out = {F(D(v[0]) / s), F(D(v[1]) / s), F(D(v[2]) / s)};
}
inline double Dot(const TAffineVector& a, const TAffineVector& b)
{
    return D(a[0]) * D(b[0]) + D(a[1]) * D(b[1]) + D(a[2]) * D(b[2]);
}
inline double SqrNorm(const TAffineVector& v)
{
    return Dot(v, v);
}
inline float SqrNormS(const TAffineVector& v)
{
    return F(SqrNorm(v));
}
inline double Norm(const TAffineVector& v)
{
    return std::sqrt(SqrNorm(v));
}
inline float NormS(const TAffineVector& v)
{
    return F(Norm(v));
}
// v / |v|; a zero vector gives not-a-number components, as the division does.
inline void Normalize(const TAffineVector& v, TAffineVector& out)
{
    Divide(v, out, Norm(v));
}
inline void Cross(const TAffineVector& a, const TAffineVector& b, TAffineVector& out)
{
    out = {F(D(a[1]) * D(b[2]) - D(a[2]) * D(b[1])), F(D(a[2]) * D(b[0]) - D(a[0]) * D(b[2])),
           F(D(a[0]) * D(b[1]) - D(a[1]) * D(b[0]))};
}
inline double Distance(const TAffineVector& a, const TAffineVector& b)
{
    const double x = D(a[0]) - D(b[0]), y = D(a[1]) - D(b[1]), z = D(a[2]) - D(b[2]);
    return std::sqrt(x * x + y * y + z * z);
}

// Filled column by column: column 0 = (s1, s2, s3), column 1 = (s4, s5, s6), column 2 = (s7, s8, s9).
inline TMatrix3x3 MakeMatrix(float s1, float s2, float s3, float s4, float s5, float s6, float s7, float s8, float s9)
{
    TMatrix3x3 m;
    m[0] = {s1, s4, s7};
    m[1] = {s2, s5, s8};
    m[2] = {s3, s6, s9};
    return m;
}
// The matrix of the cross product w × v.
inline TMatrix3x3 CrossMatrix(const TAffineVector& w)
{
    return MakeMatrix(0, w[2], -w[1], -w[2], 0, w[0], w[1], -w[0], 0);
}
// Row 0 and row 1 normalised, row 2 = unit(row 0 × row 1), then row 0 = row 1 × row 2.
void Orthonormalize(TMatrix3x3& m);
inline void Transpose(const TMatrix3x3& m, TMatrix3x3& out)
{
    const TMatrix3x3 t{{{m[0][0], m[1][0], m[2][0]}, {m[0][1], m[1][1], m[2][1]}, {m[0][2], m[1][2], m[2][2]}}};
    out = t;
}
void MatAdd(const TMatrix3x3& a, const TMatrix3x3& b, TMatrix3x3& out);
void MatSub(const TMatrix3x3& a, const TMatrix3x3& b, TMatrix3x3& out);
void MatAddScalar(const TMatrix3x3& a, TMatrix3x3& out, float s);
void MatScale(const TMatrix3x3& a, TMatrix3x3& out, float s);
void MatScale(const TMatrix3x3& a, float s, TMatrix3x3& out);
inline void MatVec(const TMatrix3x3& m, const TAffineVector& v, TAffineVector& out)
{
    const double x = D(v[0]), y = D(v[1]), z = D(v[2]);
    out = {F(D(m[0][0]) * x + D(m[0][1]) * y + D(m[0][2]) * z), F(D(m[1][0]) * x + D(m[1][1]) * y + D(m[1][2]) * z),
           F(D(m[2][0]) * x + D(m[2][1]) * y + D(m[2][2]) * z)};
}
// A·B; out may be a or b.
void MatMul(const TMatrix3x3& a, const TMatrix3x3& b, TMatrix3x3& out);
// A·(B·C), as in R·I·Rᵀ.
void MatMul3(const TMatrix3x3& a, const TMatrix3x3& b, const TMatrix3x3& c, TMatrix3x3& out);
// The rotation by angle degrees about the unit axis a: a·aᵀ + cos·(I − a·aᵀ) + sin·[a]×.
void RotationMatrix(const TAffineVector& axis, float angle, TMatrix3x3& out);

inline TMatrix3x3 IdentityMatrix3x3()
{
    return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

// Value-returning forms of the routines above, for expressions.
inline TAffineVector VAdd(const TAffineVector& a, const TAffineVector& b)
{
    TAffineVector r;
    Add(a, b, r);
    return r;
}
inline TAffineVector VSub(const TAffineVector& a, const TAffineVector& b)
{
    TAffineVector r;
    Sub(a, b, r);
    return r;
}
inline TAffineVector VScale(const TAffineVector& v, double s)
{
    TAffineVector r;
    Scale(v, r, s);
    return r;
}
inline TAffineVector VCross(const TAffineVector& a, const TAffineVector& b)
{
    TAffineVector r;
    Cross(a, b, r);
    return r;
}
inline TAffineVector VNeg(const TAffineVector& v)
{
    return {-v[0], -v[1], -v[2]};
}
inline TAffineVector MVec(const TMatrix3x3& m, const TAffineVector& v)
{
    TAffineVector r;
    MatVec(m, v, r);
    return r;
}

} // namespace XBMath

// The grid of Singles behind a height map: item i + j·Width.
class TArray_2D : public TSingleList {
    VX_CLASS(TArray_2D, TSingleList)
public:
    TArray_2D() = default;

    // Clears the list and holds w·h zero values.
    void SetSize(int32_t w, int32_t h);
    float Get(int32_t i, int32_t j) const { return List()[i + j * Width]; }

    int32_t Width = 0;
    int32_t Height = 0;
};

} // namespace vx
