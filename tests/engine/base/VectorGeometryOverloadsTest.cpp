// Every overload that scripts bind natively must exist as a routine of its own with its exact parameter list.
#include "engine/base/VectorGeometry.h"

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <vector>

namespace vx {
namespace {

using Fn = void (*)();
// The caller names Sig explicitly through OV, so Sig* is a fixed target type and the compiler
// picks from the overload set the function whose return type and parameter list match it. No
// argument conversions are tried: a signature returning TVector doesn't match a routine that
// returns void, and const float& doesn't match float. A signature that no overload has is
// therefore a compile error, not a failing test. Sig can't be left to deduction, because the
// address of an overloaded name has no single type.
template <typename Sig> Fn Address(Sig* f)
{
    // Routines of unrelated types are brought to one pointer type so that they can share a vector
    // and a set. The language lets a function pointer be converted this way and back without
    // losing its value, but calling through Fn is undefined unless the routine really has the type
    // void(). The result is therefore just stored and compared. Taking the address also needs a
    // definition, so a routine that is declared but defined nowhere fails at link time.
    return reinterpret_cast<Fn>(f);
}

// Takes the address of the overload of `name` with the given signature.
#define OV(name, ...) Address<__VA_ARGS__>(&name)

using A = const TAffineVector&;
using V = const TVector&;
using M = const TMatrix&;
using AM = const TAffineMatrix&;
using I32 = std::int32_t;
using I16 = std::int16_t;
using U8 = std::uint8_t;

// One routine name with the overloads expected under it. The table fills this with plain brace
// initialisers, so the order of the fields matters: name, count, list. Swapping or inserting a
// field means changing both macros and the entries written out by hand.
struct Family {
    // Serves as the key of the duplicate check and as the label in failure messages. It points at
    // a string literal, written out or made by the macros with the # operator, and literals live
    // as long as the program, so copies of a Family can share the pointer.
    const char* name;
    // Typed by hand and kept apart from the list, so that a line added to or dropped from the list
    // alone is noticed. SetVector, for example, says 8 and lists five forms that write an affine
    // vector and three that write a TVector, 5 + 3 = 8.
    std::size_t registered;
    // The order carries no meaning, since the test looks at the size and at the set of addresses.
    // If one overload is pasted twice in place of another, the size is still right, and it takes
    // the distinct-address check to show the mistake.
    std::vector<Fn> overloads;
};

// clang-format off
#define ORDER_COMPARISON(name) \
    Family{#name, 12, { \
        OV(name, bool(const TVector3f&, const TVector3f&)), \
        OV(name, bool(const TVector4f&, const TVector4f&)), \
        OV(name, bool(const TVector3i&, const TVector3i&)), \
        OV(name, bool(const TVector4i&, const TVector4i&)), \
        OV(name, bool(const TVector3s&, const TVector3s&)), \
        OV(name, bool(const TVector4s&, const TVector4s&)), \
        OV(name, bool(const TVector3f&, float)), \
        OV(name, bool(const TVector4f&, float)), \
        OV(name, bool(const TVector3i&, float)), \
        OV(name, bool(const TVector4i&, float)), \
        OV(name, bool(const TVector3s&, float)), \
        OV(name, bool(const TVector4s&, float)), \
    }}

// S is the type suffix, glued into the routine and vector names, and E is the matching element
// type. MAKERS(s, I16) gives the families Vector2sMake, Vector3sMake and Vector4sMake over
// TVector2s, TVector3s and TVector4s: three families of three overloads, so nine routines for each
// use. Each width has a form taking single components and forms taking vectors of the other
// widths. The last family ends without a comma, which the table supplies. Don't put a line comment
// on a continued line: it would swallow the lines joined after it.
#define MAKERS(S, E) \
    Family{"Vector2" #S "Make", 3, { \
        OV(Vector2##S##Make, TVector2##S(E, E)), \
        OV(Vector2##S##Make, TVector2##S(const TVector3##S&)), \
        OV(Vector2##S##Make, TVector2##S(const TVector4##S&)), \
    }}, \
    Family{"Vector3" #S "Make", 3, { \
        OV(Vector3##S##Make, TVector3##S(E, E, E)), \
        OV(Vector3##S##Make, TVector3##S(const TVector2##S&, E)), \
        OV(Vector3##S##Make, TVector3##S(const TVector4##S&)), \
    }}, \
    Family{"Vector4" #S "Make", 3, { \
        OV(Vector4##S##Make, TVector4##S(E, E, E, E)), \
        OV(Vector4##S##Make, TVector4##S(const TVector3##S&, E)), \
        OV(Vector4##S##Make, TVector4##S(const TVector2##S&, E, E)), \
    }}
// clang-format on

std::vector<Family> Families()
{
    // Each entry spells out the full parameter list, because default arguments are not part of a
    // function's type: the TVector(A, float) form of VectorMake needs its float here even if
    // callers may omit it. To add an overload, add its OV line, raise the count beside the name
    // and raise the grand total in the test; a third VectorMake form would mean 2 to 3 and 346 to
    // 347. A new name also raises the number of families. References, pointers and const
    // references are different types here, as the CombineVector forms with const float& and PFloat
    // show.
    return {
        {"TexPointMake", 1, {OV(TexPointMake, TTexPoint(float, float))}},
        {"AffineVectorMake",
         2,
         {OV(AffineVectorMake, TAffineVector(float, float, float)), OV(AffineVectorMake, TAffineVector(V))}},
        {"SetAffineVector", 1, {OV(SetAffineVector, void(TAffineVector&, float, float, float))}},
        {"SetVector",
         8,
         {OV(SetVector, void(TAffineVector&, float, float, float)), OV(SetVector, void(TAffineVector&, V)),
          OV(SetVector, void(TAffineVector&, A)), OV(SetVector, void(TAffineDblVector&, A)),
          OV(SetVector, void(TAffineDblVector&, V)), OV(SetVector, void(TVector&, float, float, float, float)),
          OV(SetVector, void(TVector&, A, float)), OV(SetVector, void(TVector&, V))}},
        {"VectorMake", 2, {OV(VectorMake, TVector(A, float)), OV(VectorMake, TVector(float, float, float, float))}},
        {"PointMake",
         3,
         {OV(PointMake, TVector(float, float, float)), OV(PointMake, TVector(A)), OV(PointMake, TVector(V))}},
        {"MakePoint",
         3,
         {OV(MakePoint, void(TVector&, float, float, float)), OV(MakePoint, void(TVector&, A)),
          OV(MakePoint, void(TVector&, V))}},
        {"MakeVector",
         4,
         {OV(MakeVector, void(TAffineVector&, float, float, float)),
          OV(MakeVector, void(TVector&, float, float, float)), OV(MakeVector, void(TVector&, A)),
          OV(MakeVector, void(TVector&, V))}},
        {"RstVector", 2, {OV(RstVector, void(TAffineVector&)), OV(RstVector, void(TVector&))}},
        {"VectorEquals",
         15,
         {OV(VectorEquals, bool(V, V)), OV(VectorEquals, bool(A, A)),
          OV(VectorEquals, bool(const TVector2f&, const TVector2f&)),
          OV(VectorEquals, bool(const TVector2i&, const TVector2i&)),
          OV(VectorEquals, bool(const TVector2d&, const TVector2d&)),
          OV(VectorEquals, bool(const TVector2s&, const TVector2s&)),
          OV(VectorEquals, bool(const TVector2b&, const TVector2b&)),
          OV(VectorEquals, bool(const TVector3i&, const TVector3i&)),
          OV(VectorEquals, bool(const TVector3d&, const TVector3d&)),
          OV(VectorEquals, bool(const TVector3s&, const TVector3s&)),
          OV(VectorEquals, bool(const TVector3b&, const TVector3b&)),
          OV(VectorEquals, bool(const TVector4i&, const TVector4i&)),
          OV(VectorEquals, bool(const TVector4d&, const TVector4d&)),
          OV(VectorEquals, bool(const TVector4s&, const TVector4s&)),
          OV(VectorEquals, bool(const TVector4b&, const TVector4b&))}},
        {"MatrixEquals",
         10,
         {OV(MatrixEquals, bool(const TMatrix3f&, const TMatrix3f&)),
          OV(MatrixEquals, bool(const TMatrix3i&, const TMatrix3i&)),
          OV(MatrixEquals, bool(const TMatrix3d&, const TMatrix3d&)),
          OV(MatrixEquals, bool(const TMatrix3s&, const TMatrix3s&)),
          OV(MatrixEquals, bool(const TMatrix3b&, const TMatrix3b&)),
          OV(MatrixEquals, bool(const TMatrix4f&, const TMatrix4f&)),
          OV(MatrixEquals, bool(const TMatrix4i&, const TMatrix4i&)),
          OV(MatrixEquals, bool(const TMatrix4d&, const TMatrix4d&)),
          OV(MatrixEquals, bool(const TMatrix4s&, const TMatrix4s&)),
          OV(MatrixEquals, bool(const TMatrix4b&, const TMatrix4b&))}},
        MAKERS(f, float),
        MAKERS(i, I32),
        MAKERS(s, I16),
        MAKERS(d, double),
        MAKERS(b, U8),
        ORDER_COMPARISON(VectorMoreThen),
        ORDER_COMPARISON(VectorMoreEqualThen),
        ORDER_COMPARISON(VectorLessThen),
        ORDER_COMPARISON(VectorLessEqualThen),
        {"VectorAdd",
         7,
         {OV(VectorAdd, TAffineVector(A, A)), OV(VectorAdd, void(A, A, TAffineVector&)),
          OV(VectorAdd, void(A, A, PAffineVector)), OV(VectorAdd, TVector(V, V)), OV(VectorAdd, void(V, V, TVector&)),
          OV(VectorAdd, TAffineVector(A, float)), OV(VectorAdd, TVector(V, float))}},
        {"AddVector",
         5,
         {OV(AddVector, void(TAffineVector&, A)), OV(AddVector, void(TAffineVector&, V)),
          OV(AddVector, void(TVector&, V)), OV(AddVector, void(TAffineVector&, float)),
          OV(AddVector, void(TVector&, float))}},
        {"AddPoint", 1, {OV(AddPoint, void(TVector&, V))}},
        {"PointAdd", 1, {OV(PointAdd, TVector(TVector&, V))}},
        {"TexPointArrayAdd", 1, {OV(TexPointArrayAdd, void(PTexPointArray, const TTexPoint&, I32, PTexPointArray))}},
        {"TexPointArrayScaleAndAdd",
         1,
         {OV(TexPointArrayScaleAndAdd, void(PTexPointArray, const TTexPoint&, I32, const TTexPoint&, PTexPointArray))}},
        {"VectorArrayAdd", 1, {OV(VectorArrayAdd, void(PAffineVectorArray, A, I32, PAffineVectorArray))}},
        {"VectorSubtract",
         9,
         {OV(VectorSubtract, TAffineVector(A, A)), OV(VectorSubtract, void(A, A, TAffineVector&)),
          OV(VectorSubtract, void(A, A, TVector&)), OV(VectorSubtract, void(V, A, TVector&)),
          OV(VectorSubtract, TVector(V, V)), OV(VectorSubtract, void(V, V, TVector&)),
          OV(VectorSubtract, void(V, V, TAffineVector&)), OV(VectorSubtract, TAffineVector(A, float)),
          OV(VectorSubtract, TVector(V, float))}},
        {"SubtractVector", 2, {OV(SubtractVector, void(TAffineVector&, A)), OV(SubtractVector, void(TVector&, V))}},
        {"CombineVector",
         4,
         {OV(CombineVector, void(TAffineVector&, A, const float&)), OV(CombineVector, void(TAffineVector&, A, PFloat)),
          OV(CombineVector, void(TVector&, V, const float&)), OV(CombineVector, void(TVector&, A, const float&))}},
        {"TexPointCombine", 1, {OV(TexPointCombine, TTexPoint(const TTexPoint&, const TTexPoint&, float, float))}},
        {"VectorCombine",
         6,
         {OV(VectorCombine, TAffineVector(A, A, float, float)), OV(VectorCombine, TVector(V, V, float, float)),
          OV(VectorCombine, TVector(V, A, float, float)), OV(VectorCombine, void(V, A, float, float, TVector&)),
          OV(VectorCombine, void(V, V, float, float, TVector&)), OV(VectorCombine, void(V, V, float, TVector&))}},
        {"VectorCombine3",
         4,
         {OV(VectorCombine3, TAffineVector(A, A, A, float, float, float)),
          OV(VectorCombine3, void(A, A, A, float, float, float, TAffineVector&)),
          OV(VectorCombine3, TVector(V, V, V, float, float, float)),
          OV(VectorCombine3, void(V, V, V, float, float, float, TVector&))}},
        {"VectorDotProduct",
         3,
         {OV(VectorDotProduct, float(A, A)), OV(VectorDotProduct, float(V, V)), OV(VectorDotProduct, float(V, A))}},
        {"PointProject", 2, {OV(PointProject, float(A, A, A)), OV(PointProject, float(V, V, V))}},
        {"VectorCrossProduct",
         6,
         {OV(VectorCrossProduct, TAffineVector(A, A)), OV(VectorCrossProduct, TVector(V, V)),
          OV(VectorCrossProduct, void(V, V, TVector&)), OV(VectorCrossProduct, void(A, A, TVector&)),
          OV(VectorCrossProduct, void(V, V, TAffineVector&)), OV(VectorCrossProduct, void(A, A, TAffineVector&))}},
        {"MatrixLerp", 1, {OV(MatrixLerp, TMatrix(M, M, float))}},
        {"TexPointLerp", 1, {OV(TexPointLerp, TTexPoint(const TTexPoint&, const TTexPoint&, float))}},
        {"VectorLerp",
         4,
         {OV(VectorLerp, TAffineVector(A, A, float)), OV(VectorLerp, void(A, A, float, TAffineVector&)),
          OV(VectorLerp, TVector(V, V, float)), OV(VectorLerp, void(V, V, float, TVector&))}},
        {"VectorAngleCombine", 1, {OV(VectorAngleCombine, TAffineVector(A, A, float))}},
        {"VectorArrayLerp",
         2,
         {OV(VectorArrayLerp, void(PVectorArray, PVectorArray, float, I32, PVectorArray)),
          OV(VectorArrayLerp, void(PAffineVectorArray, PAffineVectorArray, float, I32, PAffineVectorArray))}},
        {"VectorLength",
         5,
         {OV(VectorLength, float(float, float)), OV(VectorLength, float(float, float, float)),
          OV(VectorLength, float(A)), OV(VectorLength, float(V)), OV(VectorLength, float(std::span<const float>))}},
        {"VectorNorm",
         4,
         {OV(VectorNorm, float(float, float)), OV(VectorNorm, float(A)), OV(VectorNorm, float(V)),
          OV(VectorNorm, float(std::span<const float>))}},
        {"NormalizeVector", 2, {OV(NormalizeVector, void(TAffineVector&)), OV(NormalizeVector, void(TVector&))}},
        {"VectorNormalize", 2, {OV(VectorNormalize, TAffineVector(A)), OV(VectorNormalize, TVector(V))}},
        {"NormalizeVectorArray", 1, {OV(NormalizeVectorArray, void(PAffineVectorArray, I32))}},
        {"VectorAngleCosine", 1, {OV(VectorAngleCosine, float(A, A))}},
        {"VectorNegate", 2, {OV(VectorNegate, TAffineVector(A)), OV(VectorNegate, TVector(V))}},
        {"NegateVector",
         3,
         {OV(NegateVector, void(TAffineVector&)), OV(NegateVector, void(TVector&)),
          OV(NegateVector, void(std::span<float>))}},
        {"ScaleVector",
         4,
         {OV(ScaleVector, void(TAffineVector&, float)), OV(ScaleVector, void(TVector&, float)),
          OV(ScaleVector, void(TAffineVector&, A)), OV(ScaleVector, void(TVector&, V))}},
        {"VectorScale",
         7,
         {OV(VectorScale, TAffineVector(A, float)), OV(VectorScale, void(A, float, TAffineVector&)),
          OV(VectorScale, TVector(V, float)), OV(VectorScale, void(V, float, TVector&)),
          OV(VectorScale, void(V, float, TAffineVector&)), OV(VectorScale, TAffineVector(A, A)),
          OV(VectorScale, TVector(V, V))}},
        {"DivideVector", 2, {OV(DivideVector, void(TVector&, V)), OV(DivideVector, void(TAffineVector&, A))}},
        {"VectorDivide", 2, {OV(VectorDivide, TVector(V, V)), OV(VectorDivide, TAffineVector(A, A))}},
        {"TexpointEquals", 1, {OV(TexpointEquals, bool(const TTexPoint&, const TTexPoint&))}},
        {"RectEquals", 1, {OV(RectEquals, bool(const TRectangle&, const TRectangle&))}},
        {"AffineVectorEquals", 1, {OV(AffineVectorEquals, bool(V, V))}},
        {"VectorIsNull", 2, {OV(VectorIsNull, bool(V)), OV(VectorIsNull, bool(A))}},
        {"VectorSpacing",
         3,
         {OV(VectorSpacing, float(const TTexPoint&, const TTexPoint&)), OV(VectorSpacing, float(A, A)),
          OV(VectorSpacing, float(V, V))}},
        {"VectorDistance", 2, {OV(VectorDistance, float(A, A)), OV(VectorDistance, float(V, V))}},
        {"VectorDistance2", 2, {OV(VectorDistance2, float(A, A)), OV(VectorDistance2, float(V, V))}},
        {"VectorPerpendicular", 1, {OV(VectorPerpendicular, TAffineVector(A, A))}},
        {"VectorReflect", 1, {OV(VectorReflect, TAffineVector(A, A))}},
        {"AbsVector", 2, {OV(AbsVector, void(TVector&)), OV(AbsVector, void(TAffineVector&))}},
        {"VectorAbs", 2, {OV(VectorAbs, TVector(V)), OV(VectorAbs, TAffineVector(A))}},
        {"SetMatrix",
         3,
         {OV(SetMatrix, void(THomogeneousDblMatrix&, M)), OV(SetMatrix, void(TAffineMatrix&, M)),
          OV(SetMatrix, void(TMatrix&, AM))}},
        {"SetMatrixRow", 1, {OV(SetMatrixRow, void(TMatrix&, I32, V))}},
        {"CreateScaleMatrix", 2, {OV(CreateScaleMatrix, TMatrix(A)), OV(CreateScaleMatrix, TMatrix(V))}},
        {"CreateTranslationMatrix",
         2,
         {OV(CreateTranslationMatrix, TMatrix(A)), OV(CreateTranslationMatrix, TMatrix(V))}},
        {"CreateScaleAndTranslationMatrix", 1, {OV(CreateScaleAndTranslationMatrix, TMatrix(V, V))}},
        {"CreateRotationMatrixX",
         2,
         {OV(CreateRotationMatrixX, TMatrix(float, float)), OV(CreateRotationMatrixX, TMatrix(float))}},
        {"CreateRotationMatrixY",
         2,
         {OV(CreateRotationMatrixY, TMatrix(float, float)), OV(CreateRotationMatrixY, TMatrix(float))}},
        {"CreateRotationMatrixZ",
         2,
         {OV(CreateRotationMatrixZ, TMatrix(float, float)), OV(CreateRotationMatrixZ, TMatrix(float))}},
        {"CreateRotationMatrix",
         2,
         {OV(CreateRotationMatrix, TMatrix(A, float)), OV(CreateRotationMatrix, TMatrix(V, float))}},
        {"CreateAffineRotationMatrix", 1, {OV(CreateAffineRotationMatrix, TAffineMatrix(A, float))}},
        {"MatrixMultiply",
         3,
         {OV(MatrixMultiply, TAffineMatrix(AM, AM)), OV(MatrixMultiply, TMatrix(M, M)),
          OV(MatrixMultiply, void(M, M, TMatrix&))}},
        {"VectorTransform",
         4,
         {OV(VectorTransform, TVector(V, M)), OV(VectorTransform, TAffineVector(A, M)),
          OV(VectorTransform, TAffineVector(A, AM)), OV(VectorTransform, TVector(V, AM))}},
        {"MatrixDeterminant", 2, {OV(MatrixDeterminant, float(AM)), OV(MatrixDeterminant, float(M))}},
        {"AdjointMatrix", 2, {OV(AdjointMatrix, void(TMatrix&)), OV(AdjointMatrix, void(TAffineMatrix&))}},
        {"ScaleMatrix", 2, {OV(ScaleMatrix, void(TAffineMatrix&, float)), OV(ScaleMatrix, void(TMatrix&, float))}},
        {"TranslateMatrix", 2, {OV(TranslateMatrix, void(TMatrix&, A)), OV(TranslateMatrix, void(TMatrix&, V))}},
        {"NormalizeMatrix", 1, {OV(NormalizeMatrix, void(TMatrix&))}},
        {"TransposeMatrix", 2, {OV(TransposeMatrix, void(TAffineMatrix&)), OV(TransposeMatrix, void(TMatrix&))}},
        {"InvertMatrix", 2, {OV(InvertMatrix, void(TMatrix&)), OV(InvertMatrix, void(TAffineMatrix&))}},
        {"MatrixInvert", 2, {OV(MatrixInvert, TMatrix(M)), OV(MatrixInvert, TAffineMatrix(AM))}},
        {"AnglePreservingMatrixInvert", 1, {OV(AnglePreservingMatrixInvert, TMatrix(M))}},
        {"MatrixDecompose", 1, {OV(MatrixDecompose, bool(M, TTransformations&))}},
        {"RoundInt", 2, {OV(RoundInt, float(float)), OV(RoundInt, long double(long double))}},
        {"Trunc", 1, {OV(Trunc, I32(float))}},
        {"Trunc64", 1, {OV(Trunc64, std::int64_t(long double))}},
        {"Int", 2, {OV(Int, float(float)), OV(Int, long double(long double))}},
        {"Frac", 2, {OV(Frac, float(float)), OV(Frac, long double(long double))}},
        {"Round", 1, {OV(Round, I32(float))}},
        {"Round64", 2, {OV(Round64, std::int64_t(float)), OV(Round64, std::int64_t(long double))}},
        {"Ceil", 1, {OV(Ceil, I32(float))}},
        {"Ceil64", 1, {OV(Ceil64, std::int64_t(long double))}},
        {"Floor", 1, {OV(Floor, I32(float))}},
        {"Floor64", 1, {OV(Floor64, std::int64_t(long double))}},
        {"ScaleAndRound", 1, {OV(ScaleAndRound, I32(I32, float&))}},
        {"RegisterBasedExp", 1, {OV(RegisterBasedExp, void())}},
        {"MaxXYZComponent", 2, {OV(MaxXYZComponent, float(V)), OV(MaxXYZComponent, float(A))}},
        {"MinXYZComponent", 2, {OV(MinXYZComponent, float(V)), OV(MinXYZComponent, float(A))}},
        {"MaxAbsXYZComponent", 1, {OV(MaxAbsXYZComponent, float(V))}},
        {"MinAbsXYZComponent", 1, {OV(MinAbsXYZComponent, float(V))}},
        {"MaxVector", 2, {OV(MaxVector, void(TVector&, V)), OV(MaxVector, void(TAffineVector&, A))}},
        {"MinVector", 2, {OV(MinVector, void(TVector&, V)), OV(MinVector, void(TAffineVector&, A))}},
        {"IsInCube", 2, {OV(IsInCube, bool(A, A)), OV(IsInCube, bool(V, V))}},
        {"GeometryOptimizationMode", 1, {OV(GeometryOptimizationMode, std::string())}},
        {"BeginFPUOnlySection", 1, {OV(BeginFPUOnlySection, void())}},
        {"EndFPUOnlySection", 1, {OV(EndFPUOnlySection, void())}},
        {"MakeAffineDblVector", 1, {OV(MakeAffineDblVector, TAffineDblVector(std::span<const double>))}},
        {"MakeDblVector", 1, {OV(MakeDblVector, THomogeneousDblVector(std::span<const double>))}},
        {"VectorAffineDblToFlt", 1, {OV(VectorAffineDblToFlt, TAffineVector(const TAffineDblVector&))}},
        {"VectorDblToFlt", 1, {OV(VectorDblToFlt, TVector(const THomogeneousDblVector&))}},
        {"VectorAffineFltToDbl", 1, {OV(VectorAffineFltToDbl, TAffineDblVector(A))}},
        {"VectorFltToDbl", 1, {OV(VectorFltToDbl, THomogeneousDblVector(V))}},
        {"Turn", 2, {OV(Turn, TMatrix(M, float)), OV(Turn, TMatrix(M, A, float))}},
        {"Pitch", 2, {OV(Pitch, TMatrix(M, float)), OV(Pitch, TMatrix(M, A, float))}},
        {"Roll", 2, {OV(Roll, TMatrix(M, float)), OV(Roll, TMatrix(M, A, float))}},
    };
}

// Walks the table once and gathers three results: the distinct addresses, the number of overloads
// listed, and the names. The compiler has already matched every signature by the time this runs,
// so what remains is the bookkeeping: no name twice, each count right, no routine shared, and the
// grand totals. EXPECT is used instead of ASSERT so that one run reports each family that is off
// and still reaches the totals.
TEST(VectorGeometryOverloads, EveryRegisteredOverloadIsARoutineOfItsOwn)
{
    // std::set orders pointers through std::less, which gives a total order even for addresses of
    // unrelated functions; the built-in less-than promises none. Inserting an address that is
    // already there changes nothing, and the size comparison after the loop relies on that.
    std::set<Fn> all;
    std::size_t total = 0;
    // Holds strings and not const char*, so that names compare by their text. Equal literals may
    // or may not share one address, so a set of pointers could miss a duplicate.
    std::set<std::string> names;
    // Families() returns a temporary vector. The range-for binds it for the length of the loop, so
    // f and the list inside it stay valid throughout the body.
    for (const Family& f : Families()) {
        // The second member of the returned pair is false when the name was already in the set. A
        // family split over two entries could have a correct count in both halves, so this is the
        // check that shows it. The insertion is needed as well as the check, because the size of
        // the set is compared below.
        EXPECT_TRUE(names.insert(f.name).second) << f.name << " listed twice";
        // Names the family that is off, where the grand total would tell only by how much. If one
        // line were lost from VectorScale, this would report 6 against 7 with the name, and the
        // total would fall to 345.
        EXPECT_EQ(f.overloads.size(), f.registered) << f.name;
        for (Fn fn : f.overloads) {
            EXPECT_NE(fn, nullptr) << f.name;
            // One set serves all families, so a routine reached through two different names
            // collides just like one listed twice under the same name.
            all.insert(fn);
        }
        // Adds the number of overloads listed, not the hand-typed count, so that the total and the
        // set are fed from the same lists. The eleven entries ahead of the makers bring it to 51,
        // the makers to 96, and the order comparisons to 144.
        total += f.overloads.size();
    }
    // Two things can make the set smaller. Signatures may be spelled differently but name the same
    // types, as with two aliases of one vector type, and then both select the same routine. A
    // linker told to fold functions with identical machine code can also give two routines one
    // address. A single such pair leaves 345 addresses against a total of 346.
    EXPECT_EQ(all.size(), total); // no two registrations share a routine
    // MAKERS is used five times and gives 15 families, ORDER_COMPARISON gives 4, and 109 are
    // written out: 15 + 4 + 109 = 128. This catches an entry removed as a whole, which leaves
    // nothing behind for the checks in the loop to look at.
    EXPECT_EQ(names.size(), 128u);
    // The makers give 5 * 9 = 45, the order comparisons 4 * 12 = 48 and the written-out families
    // 253, together 346. This catches an overload removed along with a lowered count beside its
    // name: the family would then agree with itself, and the number of names would not change.
    EXPECT_EQ(total, 346u);
}

} // namespace
} // namespace vx
