// Single vectors and vector arrays: construction, arithmetic, products, measures and comparisons.
#include "engine/base/VectorGeometry.h"
#include "engine/base/VectorGeometryArithmetic.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace vx {

namespace {

using geometry::D;
using geometry::Dot3;
using geometry::F;

// Reciprocal length of the first three floats at v; a fourth component plays no part. A zero
// vector divides by zero and yields infinity, so the callers' rule is a nonzero length.
double InvLength3(const float* v)
{
    return 1.0 / std::sqrt(Dot3(v, v));
}

// Equality by stored bytes: +0 and -0 differ, while two NaNs with the same bit pattern match. It
// compares sizeof(V) bytes, so V must be packed elements with no padding.
template <typename V> bool SameBits(const V& a, const V& b)
{
    return std::memcmp(a.data(), b.data(), sizeof(V)) == 0;
}

// Equality by the == of the element type: +0 equals -0, and a NaN never equals anything, itself
// included. That is the opposite of SameBits in both cases, so swapping the two helpers changes
// results for floating-point vectors.
template <typename V> bool SameValues(const V& a, const V& b)
{
    // Written as !(a == b) and leaving at the first mismatch, so a NaN in either vector counts as
    // a difference.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

// Scales three components to length 1, for example (3, 0, 4) has inv 0.2 and becomes (0.6, 0,
// 0.8). The normalizing functions below pass the same array as v and r. With a zero vector inv is
// infinite and 0 times infinity makes each result NaN.
void NormalizePlain3(const float* v, float* r)
{
    // The length must be taken before r is written, because r may be v itself.
    double inv = InvLength3(v);
    float x = F(D(v[0]) * inv), y = F(D(v[1]) * inv), z = F(D(v[2]) * inv);
    r[0] = x;
    r[1] = y;
    r[2] = z;
}

#if VX_HAVE_SSE
// Unaligned load of four consecutive floats. p needs no 16-byte alignment, but all four floats
// must be readable, which is why a lone three-component vector is not passed here.
inline __m128 Load4(const float* p)
{
    return _mm_loadu_ps(p);
}
// Unaligned counterpart of Load4; it writes four floats, so the destination must have room for all
// of them.
inline void Store4(float* p, __m128 v)
{
    _mm_storeu_ps(p, v);
}

// dest[i] := src[i] + delta12[i mod 12] over count floats: a delta of two or three components repeats every twelve
// floats. One Single addition per component, as the plain path does.
void FlatAdd(const float* src, const float* delta12, std::size_t count, float* dest)
{
    // Twelve is the smallest length that is a multiple of both the register width 4 and the
    // component counts 2 and 3, so these three registers can be reused unchanged in every round.
    __m128 d0 = Load4(delta12), d1 = Load4(delta12 + 4), d2 = Load4(delta12 + 8);
    std::size_t i = 0;
    // The bound keeps the packed rounds inside count. Ten three-component vectors are 30 floats:
    // two rounds handle indices 0 to 23 and the tail loop takes 24 to 29.
    for (; i + 12 <= count; i += 12) {
        // All twelve source floats are loaded before the first store, so dest may be the same
        // array as src.
        __m128 a = Load4(src + i), b = Load4(src + i + 4), c = Load4(src + i + 8);
        Store4(dest + i, _mm_add_ps(a, d0));
        Store4(dest + i + 4, _mm_add_ps(b, d1));
        Store4(dest + i + 8, _mm_add_ps(c, d2));
    }
    // i is a multiple of 12 on entry, so i % 12 starts again at 0 and the delta stays in step with
    // the components: index 24 uses delta12[0], index 29 uses delta12[5].
    for (; i < count; ++i)
        dest[i] = src[i] + delta12[i % 12];
}
#endif

} // namespace

// ---- Construction -----------------------------------------------------------------------------------------------

TTexPoint TexPointMake(float s, float t)
{
    return {s, t};
}
TAffineVector AffineVectorMake(float x, float y, float z)
{
    return {x, y, z};
}
// Keeps x, y and z and drops w without dividing by it, so a homogeneous vector whose w is not 1 is
// not projected.
TAffineVector AffineVectorMake(const TVector& v)
{
    return {v[0], v[1], v[2]};
}
void SetAffineVector(TAffineVector& v, float x, float y, float z)
{
    v = {x, y, z};
}
void SetVector(TAffineVector& v, float x, float y, float z)
{
    v = {x, y, z};
}
// Like the AffineVectorMake conversion, w is discarded and not divided out.
void SetVector(TAffineVector& v, const TVector& vSrc)
{
    v = {vSrc[0], vSrc[1], vSrc[2]};
}
void SetVector(TAffineVector& v, const TAffineVector& vSrc)
{
    v = vSrc;
}
// Widening from float to double loses nothing, but it adds no precision either: the result holds
// the value the float already had.
void SetVector(TAffineDblVector& v, const TAffineVector& vSrc)
{
    v = {vSrc[0], vSrc[1], vSrc[2]};
}
void SetVector(TAffineDblVector& v, const TVector& vSrc)
{
    v = {vSrc[0], vSrc[1], vSrc[2]};
}
void SetVector(TVector& v, float x, float y, float z, float w)
{
    v = {x, y, z, w};
}
// The caller chooses w here, unlike MakePoint and MakeVector, which fix it at 1 and 0.
void SetVector(TVector& v, const TAffineVector& av, float w)
{
    v = {av[0], av[1], av[2], w};
}
void SetVector(TVector& v, const TVector& vSrc)
{
    v = vSrc;
}
TVector VectorMake(const TAffineVector& v, float w)
{
    return {v[0], v[1], v[2], w};
}
TVector VectorMake(float x, float y, float z, float w)
{
    return {x, y, z, w};
}
// PointMake and MakePoint set w to 1, the homogeneous mark of a position, so a matrix translation
// applies to the result.
TVector PointMake(float x, float y, float z)
{
    return {x, y, z, 1};
}
TVector PointMake(const TAffineVector& v)
{
    return {v[0], v[1], v[2], 1};
}
// The w of the source is replaced by 1, not divided out: (2, 4, 6, 2) becomes (2, 4, 6, 1).
TVector PointMake(const TVector& v)
{
    return {v[0], v[1], v[2], 1};
}
void MakePoint(TVector& v, float x, float y, float z)
{
    v = {x, y, z, 1};
}
void MakePoint(TVector& v, const TAffineVector& av)
{
    v = {av[0], av[1], av[2], 1};
}
// v and av may be the same vector, in which case this only resets w to 1.
void MakePoint(TVector& v, const TVector& av)
{
    v = {av[0], av[1], av[2], 1};
}
void MakeVector(TAffineVector& v, float x, float y, float z)
{
    v = {x, y, z};
}
// MakeVector sets w to 0, the homogeneous mark of a direction, which a matrix translation leaves
// unaffected.
void MakeVector(TVector& v, float x, float y, float z)
{
    v = {x, y, z, 0};
}
void MakeVector(TVector& v, const TAffineVector& av)
{
    v = {av[0], av[1], av[2], 0};
}
// Whatever w the source carries is replaced by 0, so a point turns into a direction with the same
// x, y and z.
void MakeVector(TVector& v, const TVector& av)
{
    v = {av[0], av[1], av[2], 0};
}
void RstVector(TAffineVector& v)
{
    v = {0, 0, 0};
}
// Clears w as well, so the result is a null direction and not the origin as a point, which would
// need w = 1.
void RstVector(TVector& v)
{
    v = {0, 0, 0, 0};
}

// Accepts a span of any length: elements beyond the third are ignored and missing ones stay 0. A
// span of {5, 6} gives (5, 6, 0), and an empty one gives the null vector.
TAffineDblVector MakeAffineDblVector(std::span<const double> v)
{
    // The zero initialization is what supplies the values for a span that is too short.
    TAffineDblVector r{};
    for (std::size_t i = 0; i < r.size() && i < v.size(); ++i)
        r[i] = v[i];
    return r;
}

// Same rule as MakeAffineDblVector with four components. A three-element span leaves w at 0, so it
// produces a direction and not a point.
THomogeneousDblVector MakeDblVector(std::span<const double> v)
{
    THomogeneousDblVector r{};
    for (std::size_t i = 0; i < r.size() && i < v.size(); ++i)
        r[i] = v[i];
    return r;
}

// Narrowing to float rounds each component, so a round trip through VectorAffineFltToDbl does not
// restore a double that float cannot hold exactly.
TAffineVector VectorAffineDblToFlt(const TAffineDblVector& v)
{
    return {F(v[0]), F(v[1]), F(v[2])};
}
TVector VectorDblToFlt(const THomogeneousDblVector& v)
{
    return {F(v[0]), F(v[1]), F(v[2]), F(v[3])};
}
TAffineDblVector VectorAffineFltToDbl(const TAffineVector& v)
{
    return {v[0], v[1], v[2]};
}
THomogeneousDblVector VectorFltToDbl(const TVector& v)
{
    return {v[0], v[1], v[2], v[3]};
}

// Generates nine makers for one element type by pasting Suffix into type and function names: from
// single components, from a shorter vector plus the missing components, and from a longer vector
// by dropping the tail. With Suffix f, the first one is Vector2fMake(float X, float Y) returning
// TVector2f.
#define VX_VECTOR_MAKERS(Suffix, Elem)                                                                                 \
    TVector2##Suffix Vector2##Suffix##Make(Elem X, Elem Y)                                                             \
    {                                                                                                                  \
        return {X, Y};                                                                                                 \
    }                                                                                                                  \
    TVector2##Suffix Vector2##Suffix##Make(const TVector3##Suffix& Vector)                                             \
    {                                                                                                                  \
        return {Vector[0], Vector[1]};                                                                                 \
    }                                                                                                                  \
    TVector2##Suffix Vector2##Suffix##Make(const TVector4##Suffix& Vector)                                             \
    {                                                                                                                  \
        return {Vector[0], Vector[1]};                                                                                 \
    }                                                                                                                  \
    TVector3##Suffix Vector3##Suffix##Make(Elem X, Elem Y, Elem Z)                                                     \
    {                                                                                                                  \
        return {X, Y, Z};                                                                                              \
    }                                                                                                                  \
    TVector3##Suffix Vector3##Suffix##Make(const TVector2##Suffix& Vector, Elem Z)                                     \
    {                                                                                                                  \
        return {Vector[0], Vector[1], Z};                                                                              \
    }                                                                                                                  \
    TVector3##Suffix Vector3##Suffix##Make(const TVector4##Suffix& Vector)                                             \
    {                                                                                                                  \
        return {Vector[0], Vector[1], Vector[2]};                                                                      \
    }                                                                                                                  \
    TVector4##Suffix Vector4##Suffix##Make(Elem X, Elem Y, Elem Z, Elem W)                                             \
    {                                                                                                                  \
        return {X, Y, Z, W};                                                                                           \
    }                                                                                                                  \
    TVector4##Suffix Vector4##Suffix##Make(const TVector3##Suffix& Vector, Elem W)                                     \
    {                                                                                                                  \
        return {Vector[0], Vector[1], Vector[2], W};                                                                   \
    }                                                                                                                  \
    TVector4##Suffix Vector4##Suffix##Make(const TVector2##Suffix& Vector, Elem Z, Elem W)                             \
    {                                                                                                                  \
        return {Vector[0], Vector[1], Z, W};                                                                           \
    }
// Each expansion pairs a suffix with its element type. The suffix must match existing TVector2,
// TVector3 and TVector4 types, and the element type must be theirs, since the braced returns do
// not accept narrowing of the arguments.
VX_VECTOR_MAKERS(f, float)
VX_VECTOR_MAKERS(i, std::int32_t)
VX_VECTOR_MAKERS(s, std::int16_t)
VX_VECTOR_MAKERS(d, double)
VX_VECTOR_MAKERS(b, std::uint8_t)
#undef VX_VECTOR_MAKERS

// ---- Arithmetic -------------------------------------------------------------------------------------------------

TAffineVector VectorAdd(const TAffineVector& v1, const TAffineVector& v2)
{
    return {v1[0] + v2[0], v1[1] + v2[1], v1[2] + v2[2]};
}

// The sum is complete before vr is assigned, so vr may be v1 or v2. The other overloads with an
// output parameter that delegate to a returning form share this property.
void VectorAdd(const TAffineVector& v1, const TAffineVector& v2, TAffineVector& vr)
{
    vr = VectorAdd(v1, v2);
}

// Pointer form for callers that write into raw storage; vr is dereferenced unconditionally and
// must point to a vector.
void VectorAdd(const TAffineVector& v1, const TAffineVector& v2, PAffineVector vr)
{
    *vr = VectorAdd(v1, v2);
}

// Adds w along with the rest, so point plus direction gives w = 1 + 0 = 1, while point plus point
// gives 2. AddPoint and PointAdd are the forms that hold w at 1.
TVector VectorAdd(const TVector& v1, const TVector& v2)
{
#if VX_HAVE_SSE
    // The packed path is chosen at run time, on top of the compile-time switch. It does one float
    // addition per component, just like the loop below, so both routes follow the same arithmetic.
    if (PackedVectorPath())
        return std::bit_cast<TVector>(_mm_add_ps(Load4(v1.data()), Load4(v2.data())));
#endif
    TVector r;
    for (int i = 0; i < 4; ++i)
        r[i] = v1[i] + v2[i];
    return r;
}

void VectorAdd(const TVector& v1, const TVector& v2, TVector& vr)
{
    vr = VectorAdd(v1, v2);
}

TAffineVector VectorAdd(const TAffineVector& v, float f)
{
    return {v[0] + f, v[1] + f, v[2] + f};
}

// The offset goes to w as well: adding 2 to a point leaves w = 3.
TVector VectorAdd(const TVector& v, float f)
{
    return {v[0] + f, v[1] + f, v[2] + f, v[3] + f};
}

void AddVector(TAffineVector& v1, const TAffineVector& v2)
{
    v1 = VectorAdd(v1, v2);
}
// Only x, y and z of v2 are used; its w is ignored.
void AddVector(TAffineVector& v1, const TVector& v2)
{
    v1 = {v1[0] + v2[0], v1[1] + v2[1], v1[2] + v2[2]};
}
void AddVector(TVector& v1, const TVector& v2)
{
    v1 = VectorAdd(v1, v2);
}
void AddVector(TAffineVector& v, float f)
{
    v = VectorAdd(v, f);
}
void AddVector(TVector& v, float f)
{
    v = VectorAdd(v, f);
}

// Forces w to 1 whatever the operands hold, so two points can be summed, for example when
// accumulating an average, and the result is still a point.
void AddPoint(TVector& v1, const TVector& v2)
{
    v1 = {v1[0] + v2[0], v1[1] + v2[1], v1[2] + v2[2], 1};
}

// Same sum as AddPoint but returned by value; v1 is left unchanged even though it is taken by
// non-const reference.
TVector PointAdd(TVector& v1, const TVector& v2)
{
    return {v1[0] + v2[0], v1[1] + v2[1], v1[2] + v2[2], 1};
}

TAffineVector VectorSubtract(const TAffineVector& V1, const TAffineVector& V2)
{
    return {V1[0] - V2[0], V1[1] - V2[1], V1[2] - V2[2]};
}

void VectorSubtract(const TAffineVector& v1, const TAffineVector& v2, TAffineVector& result)
{
    result = VectorSubtract(v1, v2);
}

// The difference is delivered as a direction, with w = 0.
void VectorSubtract(const TAffineVector& v1, const TAffineVector& v2, TVector& result)
{
    result = {v1[0] - v2[0], v1[1] - v2[1], v1[2] - v2[2], 0};
}

// Here w comes from v1 untouched, so a point moved back by an affine offset stays a point and a
// direction stays a direction.
void VectorSubtract(const TVector& v1, const TAffineVector& v2, TVector& result)
{
    result = {v1[0] - v2[0], v1[1] - v2[1], v1[2] - v2[2], v1[3]};
}

// Subtracts w too: the difference of two points has w = 1 - 1 = 0 and is therefore a direction,
// whereas a point minus a direction keeps w = 1.
TVector VectorSubtract(const TVector& V1, const TVector& V2)
{
    TVector r;
#if VX_HAVE_SSE
    if (PackedVectorPath()) {
        Store4(r.data(), _mm_sub_ps(Load4(V1.data()), Load4(V2.data())));
        return r;
    }
#endif
    for (int i = 0; i < 4; ++i)
        r[i] = V1[i] - V2[i];
    return r;
}

void VectorSubtract(const TVector& v1, const TVector& v2, TVector& result)
{
    result = VectorSubtract(v1, v2);
}

// The w components do not enter the result, so points and directions can be mixed freely here.
void VectorSubtract(const TVector& v1, const TVector& v2, TAffineVector& result)
{
    result = {v1[0] - v2[0], v1[1] - v2[1], v1[2] - v2[2]};
}

TAffineVector VectorSubtract(const TAffineVector& v1, float delta)
{
    return {v1[0] - delta, v1[1] - delta, v1[2] - delta};
}

// delta is also taken from w, which mirrors VectorAdd with a float.
TVector VectorSubtract(const TVector& v1, float delta)
{
    return {v1[0] - delta, v1[1] - delta, v1[2] - delta, v1[3] - delta};
}

void SubtractVector(TAffineVector& V1, const TAffineVector& V2)
{
    V1 = VectorSubtract(V1, V2);
}
void SubtractVector(TVector& V1, const TVector& V2)
{
    V1 = VectorSubtract(V1, V2);
}

// Accumulates in place: vr := vr + v * f. With vr = (1, 1, 1), v = (2, 0, 4) and f = 0.5 the
// result is (2, 1, 3).
void CombineVector(TAffineVector& vr, const TAffineVector& v, const float& f)
{
    // Holding the factor as double makes each product and sum below double arithmetic, so a
    // component is rounded to float once and not after both steps.
    double k = f;
    vr = {F(vr[0] + v[0] * k), F(vr[1] + v[1] * k), F(vr[2] + v[2] * k)};
}

// The factor is read through pf without a null check, so pf must point to a valid float.
void CombineVector(TAffineVector& vr, const TAffineVector& v, PFloat pf)
{
    CombineVector(vr, v, *pf);
}

// w is accumulated like the other components: a point plus a scaled direction keeps w = 1, but
// adding a scaled point changes it.
void CombineVector(TVector& vr, const TVector& v, const float& f)
{
    double k = f;
    vr = {F(vr[0] + v[0] * k), F(vr[1] + v[1] * k), F(vr[2] + v[2] * k), F(vr[3] + v[3] * k)};
}

// An affine v has no w, so vr keeps its own and remains a point or a direction as before.
void CombineVector(TVector& vr, const TAffineVector& v, const float& f)
{
    double k = f;
    vr = {F(vr[0] + v[0] * k), F(vr[1] + v[1] * k), F(vr[2] + v[2] * k), vr[3]};
}

// Weighted sum of two texture coordinates. The weights are independent and need not add up to 1;
// f1 = 1 - t with f2 = t gives the interpolation of TexPointLerp.
TTexPoint TexPointCombine(const TTexPoint& t1, const TTexPoint& t2, float f1, float f2)
{
    return {F(D(f1) * t1.S + D(f2) * t2.S), F(D(f1) * t1.T + D(f2) * t2.T)};
}

// Both products and their sum are formed before F brings the component back to float, so there is
// a single rounding to float per component.
TAffineVector VectorCombine(const TAffineVector& V1, const TAffineVector& V2, float F1, float F2)
{
    TAffineVector r;
    for (int i = 0; i < 3; ++i)
        r[i] = F(D(F1) * V1[i] + D(F2) * V2[i]);
    return r;
}

// w is weighted as well. Combining two points gives w = F1 + F2, so the result is a point only
// when the weights sum to 1.
TVector VectorCombine(const TVector& V1, const TVector& V2, float F1, float F2)
{
    TVector r;
    for (int i = 0; i < 4; ++i)
        r[i] = F(D(F1) * V1[i] + D(F2) * V2[i]);
    return r;
}

TVector VectorCombine(const TVector& V1, const TAffineVector& V2, float F1, float F2)
{
    TVector r;
    for (int i = 0; i < 3; ++i)
        r[i] = F(D(F1) * V1[i] + D(F2) * V2[i]);
    // w is copied from V1 and not multiplied by F1. A point moved along an affine direction stays
    // a point for any pair of weights.
    r[3] = V1[3];
    return r;
}

void VectorCombine(const TVector& V1, const TAffineVector& V2, float F1, float F2, TVector& vr)
{
    vr = VectorCombine(V1, V2, F1, F2);
}

void VectorCombine(const TVector& V1, const TVector& V2, float F1, float F2, TVector& vr)
{
    vr = VectorCombine(V1, V2, F1, F2);
}

// V1 has an implied weight of 1, which saves a multiplication: vr := V1 + F2 * V2, w included.
void VectorCombine(const TVector& V1, const TVector& V2, float F2, TVector& vr)
{
    // The result is built in a local first, so vr may be V1 or V2.
    TVector r;
    for (int i = 0; i < 4; ++i)
        r[i] = F(V1[i] + D(F2) * V2[i]);
    vr = r;
}

// Three-way weighted sum, as used for barycentric interpolation when the weights sum to 1: weights
// 0.5, 0.25, 0.25 on x values 4, 8, 0 give 2 + 2 + 0 = 4.
TAffineVector VectorCombine3(const TAffineVector& V1, const TAffineVector& V2, const TAffineVector& V3, float F1,
                             float F2, float F3)
{
    TAffineVector r;
    for (int i = 0; i < 3; ++i)
        r[i] = F(D(F1) * V1[i] + D(F2) * V2[i] + D(F3) * V3[i]);
    return r;
}

void VectorCombine3(const TAffineVector& V1, const TAffineVector& V2, const TAffineVector& V3, float F1, float F2,
                    float F3, TAffineVector& vr)
{
    vr = VectorCombine3(V1, V2, V3, F1, F2, F3);
}

// As with the two-vector form, w takes part and becomes F1 + F2 + F3 for three points.
TVector VectorCombine3(const TVector& V1, const TVector& V2, const TVector& V3, float F1, float F2, float F3)
{
    TVector r;
    for (int i = 0; i < 4; ++i)
        r[i] = F(D(F1) * V1[i] + D(F2) * V2[i] + D(F3) * V3[i]);
    return r;
}

void VectorCombine3(const TVector& V1, const TVector& V2, const TVector& V3, float F1, float F2, float F3, TVector& vr)
{
    vr = VectorCombine3(V1, V2, V3, F1, F2, F3);
}

// Computes v1 + f * v2: the weight of v1 is fixed at 1 and no angle is involved in the arithmetic.
TAffineVector VectorAngleCombine(const TAffineVector& v1, const TAffineVector& v2, float f)
{
    return VectorCombine(v1, v2, 1, f);
}

void ScaleVector(TAffineVector& v, float factor)
{
    v = VectorScale(v, factor);
}

// Scales w too, so a point with w = 1 comes out with w = factor. One float multiplication per
// component is done on either path, in step with VectorScale.
void ScaleVector(TVector& v, float factor)
{
#if VX_HAVE_SSE
    if (PackedVectorPath()) {
        Store4(v.data(), _mm_mul_ps(Load4(v.data()), _mm_set1_ps(factor)));
        return;
    }
#endif
    v = VectorScale(v, factor);
}

// Component-wise scaling, each axis by its own factor; this is not a dot or cross product.
void ScaleVector(TAffineVector& v, const TAffineVector& factor)
{
    v = VectorScale(v, factor);
}
void ScaleVector(TVector& v, const TVector& factor)
{
    v = VectorScale(v, factor);
}

TAffineVector VectorScale(const TAffineVector& v, float factor)
{
    return {v[0] * factor, v[1] * factor, v[2] * factor};
}

void VectorScale(const TAffineVector& v, float factor, TAffineVector& vr)
{
    vr = VectorScale(v, factor);
}

TVector VectorScale(const TVector& v, float factor)
{
    return {v[0] * factor, v[1] * factor, v[2] * factor, v[3] * factor};
}

void VectorScale(const TVector& v, float factor, TVector& vr)
{
    vr = VectorScale(v, factor);
}

// Takes a homogeneous vector but writes only x, y and z, so w is neither scaled nor reported.
void VectorScale(const TVector& v, float factor, TAffineVector& vr)
{
    vr = {v[0] * factor, v[1] * factor, v[2] * factor};
}

TAffineVector VectorScale(const TAffineVector& v, const TAffineVector& Factor)
{
    return {v[0] * Factor[0], v[1] * Factor[1], v[2] * Factor[2]};
}

TVector VectorScale(const TVector& v, const TVector& Factor)
{
    return {v[0] * Factor[0], v[1] * Factor[1], v[2] * Factor[2], v[3] * Factor[3]};
}

void DivideVector(TVector& v, const TVector& divider)
{
    v = VectorDivide(v, divider);
}
void DivideVector(TAffineVector& v, const TAffineVector& divider)
{
    v = VectorDivide(v, divider);
}

// Divides component by component with no test for zero: in IEEE arithmetic a zero divider gives an
// infinity, or NaN when the dividend is zero too. The w of the divider counts as well, so a
// direction with w = 0 cannot serve as a divider without affecting w.
TVector VectorDivide(const TVector& v, const TVector& divider)
{
    return {v[0] / divider[0], v[1] / divider[1], v[2] / divider[2], v[3] / divider[3]};
}

TAffineVector VectorDivide(const TAffineVector& v, const TAffineVector& divider)
{
    return {v[0] / divider[0], v[1] / divider[1], v[2] / divider[2]};
}

TAffineVector VectorNegate(const TAffineVector& v)
{
    return {-v[0], -v[1], -v[2]};
}
// Flips w along with the rest, so a point ends up with w = -1. Zeros become -0, which VectorIsNull
// still accepts but the bytewise VectorEquals tells apart from +0.
TVector VectorNegate(const TVector& v)
{
    return {-v[0], -v[1], -v[2], -v[3]};
}
void NegateVector(TAffineVector& V)
{
    V = VectorNegate(V);
}
void NegateVector(TVector& V)
{
    V = VectorNegate(V);
}

// Works directly in the caller's storage over the whole span; an empty span is left as it is.
void NegateVector(std::span<float> V)
{
    for (float& x : V)
        x = -x;
}

void AbsVector(TVector& v)
{
    v = VectorAbs(v);
}
void AbsVector(TAffineVector& v)
{
    v = VectorAbs(v);
}
// Takes the magnitude of w as well. It also turns -0 into +0, which matters to the bytewise
// VectorEquals.
TVector VectorAbs(const TVector& v)
{
    return {std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2]), std::fabs(v[3])};
}
TAffineVector VectorAbs(const TAffineVector& v)
{
    return {std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])};
}

// Raises each component of v to that of v1, w included. Starting from the first point of a set and
// applying this to the others gives the upper corner of its bounding box.
void MaxVector(TVector& v, const TVector& v1)
{
    // The strict test is false for NaN, so a NaN in v1 never replaces a value, while a NaN already
    // in v stays there.
    for (int i = 0; i < 4; ++i)
        if (v1[i] > v[i])
            v[i] = v1[i];
}

void MaxVector(TAffineVector& v, const TAffineVector& v1)
{
    for (int i = 0; i < 3; ++i)
        if (v1[i] > v[i])
            v[i] = v1[i];
}

// Lower-corner counterpart of MaxVector, with the same treatment of w and NaN.
void MinVector(TVector& v, const TVector& v1)
{
    for (int i = 0; i < 4; ++i)
        if (v1[i] < v[i])
            v[i] = v1[i];
}

void MinVector(TAffineVector& v, const TAffineVector& v1)
{
    for (int i = 0; i < 3; ++i)
        if (v1[i] < v[i])
            v[i] = v1[i];
}

// Linear interpolation with t = 0 giving v1: from 2 to 6 at t = 0.25 it is 2 + 4 * 0.25 = 3. t is
// not clamped, so values outside 0 to 1 extrapolate along the same line.
TAffineVector VectorLerp(const TAffineVector& v1, const TAffineVector& v2, float t)
{
    TAffineVector r;
    // The difference is taken after widening v2, so nearby values do not pick up a float rounding
    // before they are scaled by t.
    for (int i = 0; i < 3; ++i)
        r[i] = F(v1[i] + (D(v2[i]) - v1[i]) * t);
    return r;
}

void VectorLerp(const TAffineVector& v1, const TAffineVector& v2, float t, TAffineVector& vr)
{
    vr = VectorLerp(v1, v2, t);
}

// w is interpolated too, so between two points it stays 1, and between a direction and a point it
// runs from 0 to 1.
TVector VectorLerp(const TVector& v1, const TVector& v2, float t)
{
    TVector r;
    for (int i = 0; i < 4; ++i)
        r[i] = F(v1[i] + (D(v2[i]) - v1[i]) * t);
    return r;
}

void VectorLerp(const TVector& v1, const TVector& v2, float t, TVector& vr)
{
    vr = VectorLerp(v1, v2, t);
}

TTexPoint TexPointLerp(const TTexPoint& t1, const TTexPoint& t2, float t)
{
    return {F(t1.S + (D(t2.S) - t1.S) * t), F(t1.T + (D(t2.T) - t1.T) * t)};
}

// ---- Products and measures --------------------------------------------------------------------------------------

float VectorDotProduct(const TAffineVector& V1, const TAffineVector& V2)
{
    return F(Dot3(V1.data(), V2.data()));
}

// The fourth product is added before the narrowing, so a plane (a, b, c, d) dotted with a point of
// w = 1 gives a*x + b*y + c*z + d.
float VectorDotProduct(const TVector& V1, const TVector& V2)
{
    return F(Dot3(V1.data(), V2.data()) + D(V1[3]) * V2[3]);
}

// V2 has no fourth component, so the w of V1 is left out of the sum.
float VectorDotProduct(const TVector& V1, const TAffineVector& V2)
{
    return F(Dot3(V1.data(), V2.data()));
}

// Signed position of p along direction, measured from origin: p = (5, 0, 0), origin = (2, 0, 0),
// direction = (1, 0, 0) gives 3. It is a distance only for a unit direction; with (2, 0, 0) the
// same points give 6.
float PointProject(const TAffineVector& p, const TAffineVector& origin, const TAffineVector& direction)
{
    return F((D(p[0]) - origin[0]) * direction[0] + (D(p[1]) - origin[1]) * direction[1] +
             (D(p[2]) - origin[2]) * direction[2]);
}

// The w components are ignored, so the result is the same whether or not points carry w = 1.
float PointProject(const TVector& p, const TVector& origin, const TVector& direction)
{
    return F((D(p[0]) - origin[0]) * direction[0] + (D(p[1]) - origin[1]) * direction[1] +
             (D(p[2]) - origin[2]) * direction[2]);
}

// Right-handed order, where swapping the operands flips the sign: (1, 0, 0) and (0, 1, 0) give (0,
// 0, 1). Parallel or null operands give a null vector, which must not be passed on to
// NormalizeVector.
TAffineVector VectorCrossProduct(const TAffineVector& V1, const TAffineVector& V2)
{
    return {F(D(V1[1]) * V2[2] - D(V1[2]) * V2[1]), F(D(V1[2]) * V2[0] - D(V1[0]) * V2[2]),
            F(D(V1[0]) * V2[1] - D(V1[1]) * V2[0])};
}

// Crosses x, y and z only and sets w to 0, since the result is a direction whatever the operands
// were.
TVector VectorCrossProduct(const TVector& V1, const TVector& V2)
{
    return {F(D(V1[1]) * V2[2] - D(V1[2]) * V2[1]), F(D(V1[2]) * V2[0] - D(V1[0]) * V2[2]),
            F(D(V1[0]) * V2[1] - D(V1[1]) * V2[0]), 0};
}

void VectorCrossProduct(const TVector& v1, const TVector& v2, TVector& vr)
{
    vr = VectorCrossProduct(v1, v2);
}

void VectorCrossProduct(const TAffineVector& v1, const TAffineVector& v2, TVector& vr)
{
    vr = VectorMake(VectorCrossProduct(v1, v2), 0);
}

// The homogeneous product is formed first and its zero w then dropped.
void VectorCrossProduct(const TVector& v1, const TVector& v2, TAffineVector& vr)
{
    vr = AffineVectorMake(VectorCrossProduct(v1, v2));
}

void VectorCrossProduct(const TAffineVector& v1, const TAffineVector& v2, TAffineVector& vr)
{
    vr = VectorCrossProduct(v1, v2);
}

// The squares are summed in the wider type, so components whose squares exceed the float range
// still work: 3e20 and 4e20 give 5e20.
float VectorLength(float x, float y)
{
    return F(std::sqrt(D(x) * x + D(y) * y));
}
float VectorLength(float x, float y, float z)
{
    return F(std::sqrt(D(x) * x + D(y) * y + D(z) * z));
}
float VectorLength(const TAffineVector& v)
{
    return F(std::sqrt(Dot3(v.data(), v.data())));
}
// w is not part of the length: (3, 4, 0, 1) measures 5, the same as the direction (3, 4, 0, 0).
float VectorLength(const TVector& v)
{
    return F(std::sqrt(Dot3(v.data(), v.data())));
}

// Covers every element of the span, so four floats passed this way do include the fourth, unlike
// the TVector overload. An empty span has length 0.
float VectorLength(std::span<const float> v)
{
    double s = 0;
    for (float x : v)
        s += D(x) * x;
    return F(std::sqrt(s));
}

// Returns the squared length, without the square root: (3, 4) gives 25 where VectorLength gives 5.
// It suits comparisons between lengths, provided the other side is squared as well.
float VectorNorm(float x, float y)
{
    return F(D(x) * x + D(y) * y);
}
float VectorNorm(const TAffineVector& v)
{
    return F(Dot3(v.data(), v.data()));
}
// Squared length of x, y and z; w is left out as in VectorLength.
float VectorNorm(const TVector& v)
{
    return F(Dot3(v.data(), v.data()));
}

// Squared length over all elements, 0 for an empty span. The sum is narrowed at the end, so it can
// exceed the float range in cases where VectorLength of the same data does not.
float VectorNorm(std::span<const float> V)
{
    double s = 0;
    for (float x : V)
        s += D(x) * x;
    return F(s);
}

// In-place form with the same array as source and target. The vector must not be null, as the
// result would then be NaN in every component.
void NormalizeVector(TAffineVector& v)
{
    NormalizePlain3(v.data(), v.data());
}

void NormalizeVector(TVector& v)
{
    NormalizePlain3(v.data(), v.data());
    // A unit direction is wanted, so w is cleared; normalizing a point therefore loses its w = 1.
    v[3] = 0;
}

TAffineVector VectorNormalize(const TAffineVector& v)
{
    TAffineVector r = v;
    NormalizeVector(r);
    return r;
}

// Works on a copy and inherits the rules of NormalizeVector: w becomes 0 and v must have a nonzero
// xyz part.
TVector VectorNormalize(const TVector& v)
{
    TVector r = v;
    NormalizeVector(r);
    return r;
}

// Normalizes n consecutive vectors in place. A count of zero or less does nothing, and a null
// vector in the list turns to NaN without affecting its neighbours.
void NormalizeVectorArray(PAffineVectorArray list, std::int32_t n)
{
    if (n <= 0)
        return;
    for (std::int32_t i = 0; i < n; ++i)
        NormalizePlain3(list[i].data(), list[i].data());
}

// Cosine of the angle between vectors of any nonzero length, so they need not be normalized first.
// (1, 0, 0) and (1, 1, 0) give 1 / sqrt(1 * 2), about 0.7071. If either is null the quotient is 0
// / 0, a NaN.
float VectorAngleCosine(const TAffineVector& V1, const TAffineVector& V2)
{
    // Taking one root of the product of both squared lengths gives the same divisor as multiplying
    // two lengths, with one square root fewer.
    return F(Dot3(V1.data(), V2.data()) / std::sqrt(Dot3(V1.data(), V1.data()) * Dot3(V2.data(), V2.data())));
}

namespace {
// Squared distance over the first three components. It returns double so that VectorDistance can
// take the root before the value is narrowed to float.
double Distance2(const float* a, const float* b)
{
    double s = 0;
    for (int i = 0; i < 3; ++i) {
        double d = D(a[i]) - b[i];
        s += d * d;
    }
    return s;
}
} // namespace

float VectorDistance(const TAffineVector& v1, const TAffineVector& v2)
{
    return F(std::sqrt(Distance2(v1.data(), v2.data())));
}
// w is not compared, so a point and a direction with equal x, y and z are at distance 0.
float VectorDistance(const TVector& v1, const TVector& v2)
{
    return F(std::sqrt(Distance2(v1.data(), v2.data())));
}
// Squared distance, for (0, 0, 0) and (3, 4, 0) it is 25. To test against a radius r, compare with
// r * r.
float VectorDistance2(const TAffineVector& v1, const TAffineVector& v2)
{
    return F(Distance2(v1.data(), v2.data()));
}
float VectorDistance2(const TVector& v1, const TVector& v2)
{
    return F(Distance2(v1.data(), v2.data()));
}

// Sum of the absolute differences per axis, not the straight-line distance: (0, 0) and (3, 4) give
// 7 where a Euclidean distance would be 5.
float VectorSpacing(const TTexPoint& v1, const TTexPoint& v2)
{
    return F(std::fabs(D(v1.S) - v2.S) + std::fabs(D(v1.T) - v2.T));
}

float VectorSpacing(const TAffineVector& v1, const TAffineVector& v2)
{
    double s = 0;
    for (int i = 0; i < 3; ++i)
        s += std::fabs(D(v1[i]) - v2[i]);
    return F(s);
}

// Unlike VectorDistance, this includes w, so a point and a direction with equal x, y and z are 1
// apart.
float VectorSpacing(const TVector& v1, const TVector& v2)
{
    double s = 0;
    for (int i = 0; i < 4; ++i)
        s += std::fabs(D(v1[i]) - v2[i]);
    return F(s);
}

// Removes from V its part along N, which must be a unit vector for the result to be perpendicular
// to it. V = (1, 2, 0) and N = (0, 1, 0) give k = 2 and the result (1, 0, 0).
TAffineVector VectorPerpendicular(const TAffineVector& V, const TAffineVector& N)
{
    double k = Dot3(V.data(), N.data());
    return {F(V[0] - k * N[0]), F(V[1] - k * N[1]), F(V[2] - k * N[2])};
}

// Mirrors V at the plane with unit normal N by removing the part along N twice: V = (1, -2, 0) and
// N = (0, 1, 0) give k = -4 and the result (1, 2, 0). The sign of N does not matter, as it enters
// twice.
TAffineVector VectorReflect(const TAffineVector& V, const TAffineVector& N)
{
    double k = 2 * Dot3(V.data(), N.data());
    return {F(V[0] - k * N[0]), F(V[1] - k * N[1]), F(V[2] - k * N[2])};
}

namespace {
// A NaN in b or c fails the comparison and is passed over, but a NaN in a is kept and returned.
float Max3(float a, float b, float c)
{
    float r = a;
    if (b > r)
        r = b;
    if (c > r)
        r = c;
    return r;
}

// Mirror image of Max3, with the same dependence on which argument is NaN.
float Min3(float a, float b, float c)
{
    float r = a;
    if (b < r)
        r = b;
    if (c < r)
        r = c;
    return r;
}
} // namespace

// w is ignored, so the 1 of a point cannot win over smaller coordinates.
float MaxXYZComponent(const TVector& v)
{
    return Max3(v[0], v[1], v[2]);
}
float MaxXYZComponent(const TAffineVector& v)
{
    return Max3(v[0], v[1], v[2]);
}
float MinXYZComponent(const TVector& v)
{
    return Min3(v[0], v[1], v[2]);
}
float MinXYZComponent(const TAffineVector& v)
{
    return Min3(v[0], v[1], v[2]);
}
// Returns the largest magnitude without its sign: (-7, 2, 3) gives 7, where MaxXYZComponent gives
// 3.
float MaxAbsXYZComponent(const TVector& v)
{
    return Max3(std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2]));
}
float MinAbsXYZComponent(const TVector& v)
{
    return Min3(std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2]));
}

// Tests p against a box centred on the origin with half-sizes d, faces included: with d = (1, 1,
// 1), x = 1 is inside. For a box elsewhere, subtract its centre from p first. A negative half-size
// admits nothing.
bool IsInCube(const TAffineVector& p, const TAffineVector& d)
{
    // The positive condition is negated as a whole so that a NaN coordinate, which fails both
    // comparisons, is reported as outside.
    for (int i = 0; i < 3; ++i)
        if (!(p[i] >= -d[i] && p[i] <= d[i]))
            return false;
    return true;
}

// Homogeneous form of the same test; neither w is looked at.
bool IsInCube(const TVector& p, const TVector& d)
{
    for (int i = 0; i < 3; ++i)
        if (!(p[i] >= -d[i] && p[i] <= d[i]))
            return false;
    return true;
}

// ---- Comparisons ------------------------------------------------------------------------------------------------

bool VectorEquals(const TVector& V1, const TVector& V2)
{
    // Compares all four floats by their bytes, w included. +0 and -0 therefore count as different,
    // which can surprise after a negation.
    return SameBits(V1, V2);
}
bool VectorEquals(const TAffineVector& V1, const TAffineVector& V2)
{
    return SameBits(V1, V2);
}
// Compared by value, so here +0 equals -0 and NaN is unequal to itself, unlike the TVector and
// TAffineVector overloads.
bool VectorEquals(const TVector2f& V1, const TVector2f& V2)
{
    return SameValues(V1, V2);
}
bool VectorEquals(const TVector2i& V1, const TVector2i& V2)
{
    return SameValues(V1, V2);
}
bool VectorEquals(const TVector2d& V1, const TVector2d& V2)
{
    return SameValues(V1, V2);
}
bool VectorEquals(const TVector2s& V1, const TVector2s& V2)
{
    return SameValues(V1, V2);
}
bool VectorEquals(const TVector2b& V1, const TVector2b& V2)
{
    return SameValues(V1, V2);
}
// For the integer types, comparing values and comparing bytes would give the same answer; for the
// double types they would not.
bool VectorEquals(const TVector3i& V1, const TVector3i& V2)
{
    return SameValues(V1, V2);
}
bool VectorEquals(const TVector3d& V1, const TVector3d& V2)
{
    return SameValues(V1, V2);
}
bool VectorEquals(const TVector3s& V1, const TVector3s& V2)
{
    return SameValues(V1, V2);
}
bool VectorEquals(const TVector3b& V1, const TVector3b& V2)
{
    return SameValues(V1, V2);
}
bool VectorEquals(const TVector4i& V1, const TVector4i& V2)
{
    return SameValues(V1, V2);
}
bool VectorEquals(const TVector4d& V1, const TVector4d& V2)
{
    return SameValues(V1, V2);
}
bool VectorEquals(const TVector4s& V1, const TVector4s& V2)
{
    return SameValues(V1, V2);
}
bool VectorEquals(const TVector4b& V1, const TVector4b& V2)
{
    return SameValues(V1, V2);
}

// Bytewise comparison of x, y and z only: 12 bytes are three 4-byte floats, so w is left out and a
// point can equal a direction. The +0 and -0 distinction of SameBits applies here as well.
bool AffineVectorEquals(const TVector& V1, const TVector& V2)
{
    return std::memcmp(V1.data(), V2.data(), 12) == 0;
}

namespace {
// Compares row by row and stops at the first difference. Overload resolution picks the
// VectorEquals for the row type, so each matrix type inherits the bytewise or by-value rule of its
// rows.
template <typename M> bool RowsEqual(const M& a, const M& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!VectorEquals(a[i], b[i]))
            return false;
    return true;
}
} // namespace

// No tolerance is applied, so two matrices reached by different calculations may differ in a last
// bit and compare as unequal.
bool MatrixEquals(const TMatrix3f& Matrix1, const TMatrix3f& Matrix2)
{
    return RowsEqual(Matrix1, Matrix2);
}
bool MatrixEquals(const TMatrix3i& Matrix1, const TMatrix3i& Matrix2)
{
    return RowsEqual(Matrix1, Matrix2);
}
bool MatrixEquals(const TMatrix3d& Matrix1, const TMatrix3d& Matrix2)
{
    return RowsEqual(Matrix1, Matrix2);
}
bool MatrixEquals(const TMatrix3s& Matrix1, const TMatrix3s& Matrix2)
{
    return RowsEqual(Matrix1, Matrix2);
}
bool MatrixEquals(const TMatrix3b& Matrix1, const TMatrix3b& Matrix2)
{
    return RowsEqual(Matrix1, Matrix2);
}
bool MatrixEquals(const TMatrix4f& Matrix1, const TMatrix4f& Matrix2)
{
    return RowsEqual(Matrix1, Matrix2);
}
bool MatrixEquals(const TMatrix4i& Matrix1, const TMatrix4i& Matrix2)
{
    return RowsEqual(Matrix1, Matrix2);
}
bool MatrixEquals(const TMatrix4d& Matrix1, const TMatrix4d& Matrix2)
{
    return RowsEqual(Matrix1, Matrix2);
}
bool MatrixEquals(const TMatrix4s& Matrix1, const TMatrix4s& Matrix2)
{
    return RowsEqual(Matrix1, Matrix2);
}
bool MatrixEquals(const TMatrix4b& Matrix1, const TMatrix4b& Matrix2)
{
    return RowsEqual(Matrix1, Matrix2);
}

// An exact test on x, y and z with no tolerance; w is ignored, so the origin as a point also
// counts as null. -0 passes. It can serve as the check before NormalizeVector, although tiny
// nonzero vectors are not null here.
bool VectorIsNull(const TVector& v)
{
    return v[0] == 0 && v[1] == 0 && v[2] == 0;
}
bool VectorIsNull(const TAffineVector& v)
{
    return v[0] == 0 && v[1] == 0 && v[2] == 0;
}
// Exact comparison by value, so coordinates that differ only by rounding are unequal.
bool TexpointEquals(const TTexPoint& p1, const TTexPoint& p2)
{
    return p1.S == p2.S && p1.T == p2.T;
}

bool RectEquals(const TRectangle& Rect1, const TRectangle& Rect2)
{
    return Rect1.Left == Rect2.Left && Rect1.Top == Rect2.Top && Rect1.Width == Rect2.Width &&
           Rect1.Height == Rect2.Height;
}

namespace {
// True only if op holds for every pair of components, which makes this a partial order: (3, 1, 3)
// against (2, 2, 2) is neither more than nor less than or equal. Negating one comparison does not
// give its opposite.
template <typename V, typename Op> bool AllPairs(const V& a, const V& b, Op op)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!op(D(a[i]), D(b[i])))
            return false;
    return true;
}

// Same rule as AllPairs with one number on the right for all components, so (3, 4, 5) is more than
// 2 but not more than 3. For four-component vectors w must satisfy op too.
template <typename V, typename Op> bool AllAgainst(const V& a, float n, Op op)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!op(D(a[i]), D(n)))
            return false;
    return true;
}
} // namespace

// Generates twelve overloads of one comparison: three and four components in float, 32-bit and
// 16-bit integer, each against another vector and against a single number. The number is a float
// for the integer vectors too, so an integer vector can be tested against 2.5.
#define VX_VECTOR_ORDER_COMPARISON(Name, Op)                                                                           \
    bool Name(const TVector3f& SourceVector, const TVector3f& ComparedVector)                                          \
    {                                                                                                                  \
        return AllPairs(SourceVector, ComparedVector, Op);                                                             \
    }                                                                                                                  \
    bool Name(const TVector4f& SourceVector, const TVector4f& ComparedVector)                                          \
    {                                                                                                                  \
        return AllPairs(SourceVector, ComparedVector, Op);                                                             \
    }                                                                                                                  \
    bool Name(const TVector3i& SourceVector, const TVector3i& ComparedVector)                                          \
    {                                                                                                                  \
        return AllPairs(SourceVector, ComparedVector, Op);                                                             \
    }                                                                                                                  \
    bool Name(const TVector4i& SourceVector, const TVector4i& ComparedVector)                                          \
    {                                                                                                                  \
        return AllPairs(SourceVector, ComparedVector, Op);                                                             \
    }                                                                                                                  \
    bool Name(const TVector3s& SourceVector, const TVector3s& ComparedVector)                                          \
    {                                                                                                                  \
        return AllPairs(SourceVector, ComparedVector, Op);                                                             \
    }                                                                                                                  \
    bool Name(const TVector4s& SourceVector, const TVector4s& ComparedVector)                                          \
    {                                                                                                                  \
        return AllPairs(SourceVector, ComparedVector, Op);                                                             \
    }                                                                                                                  \
    bool Name(const TVector3f& SourceVector, float ComparedNumber)                                                     \
    {                                                                                                                  \
        return AllAgainst(SourceVector, ComparedNumber, Op);                                                           \
    }                                                                                                                  \
    bool Name(const TVector4f& SourceVector, float ComparedNumber)                                                     \
    {                                                                                                                  \
        return AllAgainst(SourceVector, ComparedNumber, Op);                                                           \
    }                                                                                                                  \
    bool Name(const TVector3i& SourceVector, float ComparedNumber)                                                     \
    {                                                                                                                  \
        return AllAgainst(SourceVector, ComparedNumber, Op);                                                           \
    }                                                                                                                  \
    bool Name(const TVector4i& SourceVector, float ComparedNumber)                                                     \
    {                                                                                                                  \
        return AllAgainst(SourceVector, ComparedNumber, Op);                                                           \
    }                                                                                                                  \
    bool Name(const TVector3s& SourceVector, float ComparedNumber)                                                     \
    {                                                                                                                  \
        return AllAgainst(SourceVector, ComparedNumber, Op);                                                           \
    }                                                                                                                  \
    bool Name(const TVector4s& SourceVector, float ComparedNumber)                                                     \
    {                                                                                                                  \
        return AllAgainst(SourceVector, ComparedNumber, Op);                                                           \
    }

// The functors take double, matching the converted operands that AllPairs and AllAgainst hand
// over. A NaN component makes all four comparisons false.
VX_VECTOR_ORDER_COMPARISON(VectorMoreThen, std::greater<double>())
VX_VECTOR_ORDER_COMPARISON(VectorMoreEqualThen, std::greater_equal<double>())
VX_VECTOR_ORDER_COMPARISON(VectorLessThen, std::less<double>())
VX_VECTOR_ORDER_COMPARISON(VectorLessEqualThen, std::less_equal<double>())
#undef VX_VECTOR_ORDER_COMPARISON

// ---- Arrays -----------------------------------------------------------------------------------------------------

void TexPointArrayAdd(PTexPointArray src, const TTexPoint& delta, std::int32_t nb, PTexPointArray dest)
{
    // This guard has to come before the packed path: there nb is cast to an unsigned size, and a
    // negative count would become a huge one.
    if (nb <= 0)
        return;
#if VX_HAVE_SSE
    if (PackedVectorPath()) {
        float deltas[12];
        // Fills six copies of the pair S, T, the repeating pattern of twelve floats that FlatAdd
        // expects.
        for (int i = 0; i < 12; i += 2) {
            deltas[i] = delta.S;
            deltas[i + 1] = delta.T;
        }
        // Treats the points as one flat run of floats, which relies on S and T being adjacent and
        // unpadded. Seven points are 14 floats: one packed round of 12 and two in the tail.
        FlatAdd(&src[0].S, deltas, 2 * static_cast<std::size_t>(nb), &dest[0].S);
        return;
    }
#endif
    for (std::int32_t i = 0; i < nb; ++i)
        dest[i] = {src[i].S + delta.S, src[i].T + delta.T};
}

void TexPointArrayScaleAndAdd(PTexPointArray src, const TTexPoint& delta, std::int32_t nb, const TTexPoint& scale,
                              PTexPointArray dest)
{
    if (nb <= 0)
        return;
    for (std::int32_t i = 0; i < nb; ++i)
        dest[i] = {F(D(src[i].S) * scale.S + delta.S), F(D(src[i].T) * scale.T + delta.T)};
}

void VectorArrayAdd(PAffineVectorArray src, const TAffineVector& delta, std::int32_t nb, PAffineVectorArray dest)
{
    // As in TexPointArrayAdd, a count of zero or less must leave before the cast to an unsigned
    // size.
    if (nb <= 0)
        return;
#if VX_HAVE_SSE
    if (PackedVectorPath()) {
        float deltas[12];
        // Lays out x y z four times over, so the three registers in FlatAdd hold x y z x, y z x y
        // and z x y z, in line with how packed vectors fall across groups of four floats.
        for (int i = 0; i < 12; ++i)
            deltas[i] = delta[i % 3];
        // Requires the vectors to lie back to back with three floats each. The float count is
        // computed in size_t, so 3 * nb does not overflow a 32-bit integer on 64-bit targets.
        FlatAdd(src[0].data(), deltas, 3 * static_cast<std::size_t>(nb), dest[0].data());
        return;
    }
#endif
    for (std::int32_t i = 0; i < nb; ++i)
        dest[i] = VectorAdd(src[i], delta);
}

// Blends two arrays element by element with one shared t, as in morphing between two vertex sets.
// Both sources need at least n elements, and dest may be either of them because each result is
// complete before it is stored.
void VectorArrayLerp(PVectorArray src1, PVectorArray src2, float t, std::int32_t n, PVectorArray dest)
{
    if (n <= 0)
        return;
    for (std::int32_t i = 0; i < n; ++i)
        dest[i] = VectorLerp(src1[i], src2[i], t);
}

// Affine form with the same rules; t is not clamped here either, so values beyond 1 overshoot
// src2.
void VectorArrayLerp(PAffineVectorArray src1, PAffineVectorArray src2, float t, std::int32_t n, PAffineVectorArray dest)
{
    if (n <= 0)
        return;
    for (std::int32_t i = 0; i < n; ++i)
        dest[i] = VectorLerp(src1[i], src2[i], t);
}

} // namespace vx
