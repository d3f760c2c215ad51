/*
 * Holds the matrix routines that are not inline, the processor check and the resizing of the value
 * grid. The sums, products and rotations are worked out in double and rounded when an element is
 * stored. Orthonormalize brings an orientation back to a pure rotation after a step has stretched
 * or skewed it.
 */
#include "physics/XBMath.h"

#include "engine/base/VectorGeometry.h"
#include "physics/PhysicsUnitSections.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace vx {

bool vProcessorHas3DNow = false;

// Asks for the highest extended leaf first, since the feature bits mean something only when their
// leaf exists. Other processors report false.
void XBMathInitialization()
{
    bool has = false;
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0x80000000u, &eax, &ebx, &ecx, &edx) != 0 && eax >= 0x80000001u &&
        __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0)
        has = (edx & (1u << 31)) != 0;
#endif
    vProcessorHas3DNow = has;
}

namespace XBMath {

// Row 1 keeps its direction and row 0 is turned to fit: (1, 0, 0) and (0.6, 0.8, 0) give row 2 =
// (0, 0, 1) and row 0 = (0.8, −0.6, 0).
void Orthonormalize(TMatrix3x3& m)
{
    NormalizeVector(m[0]);
    NormalizeVector(m[1]);
    // Row 2 is normalised too: rows 0 and 1 of a skewed matrix are not perpendicular, so their cross product is
    // shorter than 1.
    m[2] = VectorNormalize(VectorCrossProduct(m[0], m[1]));
    m[0] = VectorCrossProduct(m[1], m[2]);
}

void MatAdd(const TMatrix3x3& a, const TMatrix3x3& b, TMatrix3x3& out)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = F(D(a[r][c]) + D(b[r][c]));
}

void MatSub(const TMatrix3x3& a, const TMatrix3x3& b, TMatrix3x3& out)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = F(D(a[r][c]) - D(b[r][c]));
}

void MatAddScalar(const TMatrix3x3& a, TMatrix3x3& out, float s)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = F(D(a[r][c]) + D(s));
}

void MatScale(const TMatrix3x3& a, TMatrix3x3& out, float s)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = F(D(a[r][c]) * D(s));
}

void MatScale(const TMatrix3x3& a, float s, TMatrix3x3& out)
{
    MatScale(a, out, s);
}

void MatMul(const TMatrix3x3& a, const TMatrix3x3& b, TMatrix3x3& out)
{
    // Copied to out only at the end, because a direct write would change elements of a or b that
    // are still to be read.
    TMatrix3x3 t;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            t[r][c] = F(D(a[r][0]) * D(b[0][c]) + D(a[r][1]) * D(b[1][c]) + D(a[r][2]) * D(b[2][c]));
    out = t;
}

void MatMul3(const TMatrix3x3& a, const TMatrix3x3& b, const TMatrix3x3& c, TMatrix3x3& out)
{
    TMatrix3x3 bc;
    MatMul(b, c, bc);
    MatMul(a, bc, out);
}

// 90 degrees about (0, 0, 1) takes (1, 0, 0) to (0, 1, 0).
void RotationMatrix(const TAffineVector& axis, float angle, TMatrix3x3& out)
{
    const TAffineVector a = VectorNormalize(axis);
    const double rad = D(angle) * 0.017453292;
    const double cs = std::cos(rad), sn = std::sin(rad);
    const double x = D(a[0]), y = D(a[1]), z = D(a[2]);
    // a·aᵀ(1 − cos) + cos·I + sin·[a]×
    const double k = 1 - cs;
    out[0] = {F(x * x * k + cs), F(x * y * k - z * sn), F(x * z * k + y * sn)};
    out[1] = {F(y * x * k + z * sn), F(y * y * k + cs), F(y * z * k - x * sn)};
    out[2] = {F(z * x * k - y * sn), F(z * y * k + x * sn), F(z * z * k + cs)};
}

} // namespace XBMath

void TArray_2D::SetSize(int32_t w, int32_t h)
{
    Clear();
    Width = w;
    Height = h;
    // A width or height of zero or less leaves the list empty, so Get then has nothing to read.
    if (w > 0 && h > 0) {
        SetCapacity(w * h);
        AddNulls(w * h);
    }
}

} // namespace vx
