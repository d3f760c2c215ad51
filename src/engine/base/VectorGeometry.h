// The engine's geometry routines: vectors, matrices, quaternions, scalar maths, the code-path switch and the
// rounding routines. Declared across several headers that this one gathers.
//
// Every overload is a routine of its own (scripts bind each one natively). Routines with a reference result
// compute into a temporary first, so the result may alias an input. Plain arithmetic runs in double and rounds
// each stored component once; a few routines also have a packed single-precision path chosen through vSIMD.
#pragma once

#include "engine/base/VectorTypes.h"

#include <cstdint>
#include <span>
#include <string>

namespace vx {

// ---- Code path and rounding -------------------------------------------------------------------------------------

// 0 plain floating-point path; 1 the packed path, chosen at start-up on a processor with the 3DNow! extension;
// 2 "SSE", reported but running the plain path. The environment variable VX_SIMD, a number from 0 to 255, takes
// the probe's place (the tests run both paths on every machine). Both paths give the same bits, except ISqrt,
// which truncates on the packed path.
extern std::uint8_t vSIMD;

// The vector, array and square-root routines test the lowest bit of vSIMD.
inline bool PackedVectorPath()
{
    return (vSIMD & 1) != 0;
}

// "FPU", "3DNow!", "SSE" or "*ERR*" for the current vSIMD.
std::string GeometryOptimizationMode();
// Force the plain path for a stretch of code; sections nest and the outermost end restores the previous mode.
void BeginFPUOnlySection();
void EndFPUOnlySection();

// The conversions below never trap: NaN and values outside the target range give the most negative integer.
std::int32_t Trunc(float v);
std::int64_t Trunc64(long double v);
float Int(float v);
long double Int(long double v);
float Frac(float v);
long double Frac(long double v);
// Round in the current rounding mode (half to even by default).
std::int32_t Round(float v);
std::int64_t Round64(float v);
std::int64_t Round64(long double v);
float RoundInt(float v);
long double RoundInt(long double v);
std::int32_t ScaleAndRound(std::int32_t i, float& s);
std::int32_t Ceil(float v);
std::int32_t Floor(float v);
std::int64_t Ceil64(long double v);
std::int64_t Floor64(long double v);
// Declared for scripts; works on the x87 register stack, which this platform does not expose: raises ENotSupported.
void RegisterBasedExp();

// ---- Construction -----------------------------------------------------------------------------------------------

TTexPoint TexPointMake(float s, float t);
TAffineVector AffineVectorMake(float x, float y, float z);
TAffineVector AffineVectorMake(const TVector& v);
void SetAffineVector(TAffineVector& v, float x, float y, float z);
void SetVector(TAffineVector& v, float x, float y, float z);
void SetVector(TAffineVector& v, const TVector& vSrc);
void SetVector(TAffineVector& v, const TAffineVector& vSrc);
void SetVector(TAffineDblVector& v, const TAffineVector& vSrc);
void SetVector(TAffineDblVector& v, const TVector& vSrc);
void SetVector(TVector& v, float x, float y, float z, float w = 0);
void SetVector(TVector& v, const TAffineVector& av, float w = 0);
void SetVector(TVector& v, const TVector& vSrc);
TVector VectorMake(const TAffineVector& v, float w = 0);
TVector VectorMake(float x, float y, float z, float w = 0);
TVector PointMake(float x, float y, float z);
TVector PointMake(const TAffineVector& v);
TVector PointMake(const TVector& v);
void MakePoint(TVector& v, float x, float y, float z);
void MakePoint(TVector& v, const TAffineVector& av);
void MakePoint(TVector& v, const TVector& av);
void MakeVector(TAffineVector& v, float x, float y, float z);
void MakeVector(TVector& v, float x, float y, float z);
void MakeVector(TVector& v, const TAffineVector& av);
void MakeVector(TVector& v, const TVector& av);
void RstVector(TAffineVector& v);
void RstVector(TVector& v);
// The first three (four) values of v; missing values count as 0.
TAffineDblVector MakeAffineDblVector(std::span<const double> v);
THomogeneousDblVector MakeDblVector(std::span<const double> v);
TAffineVector VectorAffineDblToFlt(const TAffineDblVector& v);
TVector VectorDblToFlt(const THomogeneousDblVector& v);
TAffineDblVector VectorAffineFltToDbl(const TAffineVector& v);
THomogeneousDblVector VectorFltToDbl(const TVector& v);

TVector2f Vector2fMake(float X, float Y);
TVector2i Vector2iMake(std::int32_t X, std::int32_t Y);
TVector2s Vector2sMake(std::int16_t X, std::int16_t Y);
TVector2d Vector2dMake(double X, double Y);
TVector2b Vector2bMake(std::uint8_t X, std::uint8_t Y);
TVector2f Vector2fMake(const TVector3f& Vector);
TVector2i Vector2iMake(const TVector3i& Vector);
TVector2s Vector2sMake(const TVector3s& Vector);
TVector2d Vector2dMake(const TVector3d& Vector);
TVector2b Vector2bMake(const TVector3b& Vector);
TVector2f Vector2fMake(const TVector4f& Vector);
TVector2i Vector2iMake(const TVector4i& Vector);
TVector2s Vector2sMake(const TVector4s& Vector);
TVector2d Vector2dMake(const TVector4d& Vector);
TVector2b Vector2bMake(const TVector4b& Vector);

TVector3f Vector3fMake(float X, float Y = 0, float Z = 0);
TVector3i Vector3iMake(std::int32_t X, std::int32_t Y = 0, std::int32_t Z = 0);
TVector3s Vector3sMake(std::int16_t X, std::int16_t Y = 0, std::int16_t Z = 0);
TVector3d Vector3dMake(double X, double Y = 0, double Z = 0);
TVector3b Vector3bMake(std::uint8_t X, std::uint8_t Y = 0, std::uint8_t Z = 0);
TVector3f Vector3fMake(const TVector2f& Vector, float Z = 0);
TVector3i Vector3iMake(const TVector2i& Vector, std::int32_t Z = 0);
TVector3s Vector3sMake(const TVector2s& Vector, std::int16_t Z = 0);
TVector3d Vector3dMake(const TVector2d& Vector, double Z = 0);
TVector3b Vector3bMake(const TVector2b& Vector, std::uint8_t Z = 0);
TVector3f Vector3fMake(const TVector4f& Vector);
TVector3i Vector3iMake(const TVector4i& Vector);
TVector3s Vector3sMake(const TVector4s& Vector);
TVector3d Vector3dMake(const TVector4d& Vector);
TVector3b Vector3bMake(const TVector4b& Vector);

TVector4f Vector4fMake(float X, float Y = 0, float Z = 0, float W = 0);
TVector4i Vector4iMake(std::int32_t X, std::int32_t Y = 0, std::int32_t Z = 0, std::int32_t W = 0);
TVector4s Vector4sMake(std::int16_t X, std::int16_t Y = 0, std::int16_t Z = 0, std::int16_t W = 0);
TVector4d Vector4dMake(double X, double Y = 0, double Z = 0, double W = 0);
TVector4b Vector4bMake(std::uint8_t X, std::uint8_t Y = 0, std::uint8_t Z = 0, std::uint8_t W = 0);
TVector4f Vector4fMake(const TVector3f& Vector, float W = 0);
TVector4i Vector4iMake(const TVector3i& Vector, std::int32_t W = 0);
TVector4s Vector4sMake(const TVector3s& Vector, std::int16_t W = 0);
TVector4d Vector4dMake(const TVector3d& Vector, double W = 0);
TVector4b Vector4bMake(const TVector3b& Vector, std::uint8_t W = 0);
TVector4f Vector4fMake(const TVector2f& Vector, float Z = 0, float W = 0);
TVector4i Vector4iMake(const TVector2i& Vector, std::int32_t Z = 0, std::int32_t W = 0);
TVector4s Vector4sMake(const TVector2s& Vector, std::int16_t Z = 0, std::int16_t W = 0);
TVector4d Vector4dMake(const TVector2d& Vector, double Z = 0, double W = 0);
TVector4b Vector4bMake(const TVector2b& Vector, std::uint8_t Z = 0, std::uint8_t W = 0);

// ---- Arithmetic -------------------------------------------------------------------------------------------------

TAffineVector VectorAdd(const TAffineVector& v1, const TAffineVector& v2);
void VectorAdd(const TAffineVector& v1, const TAffineVector& v2, TAffineVector& vr);
void VectorAdd(const TAffineVector& v1, const TAffineVector& v2, PAffineVector vr);
TVector VectorAdd(const TVector& v1, const TVector& v2);
void VectorAdd(const TVector& v1, const TVector& v2, TVector& vr);
TAffineVector VectorAdd(const TAffineVector& v, float f);
TVector VectorAdd(const TVector& v, float f);
void AddVector(TAffineVector& v1, const TAffineVector& v2);
void AddVector(TAffineVector& v1, const TVector& v2);
void AddVector(TVector& v1, const TVector& v2);
void AddVector(TAffineVector& v, float f);
void AddVector(TVector& v, float f);
// x, y, z summed with w = 1.
void AddPoint(TVector& v1, const TVector& v2);
TVector PointAdd(TVector& v1, const TVector& v2);

TAffineVector VectorSubtract(const TAffineVector& V1, const TAffineVector& V2);
void VectorSubtract(const TAffineVector& v1, const TAffineVector& v2, TAffineVector& result);
void VectorSubtract(const TAffineVector& v1, const TAffineVector& v2, TVector& result);
void VectorSubtract(const TVector& v1, const TAffineVector& v2, TVector& result);
TVector VectorSubtract(const TVector& V1, const TVector& V2);
void VectorSubtract(const TVector& v1, const TVector& v2, TVector& result);
void VectorSubtract(const TVector& v1, const TVector& v2, TAffineVector& result);
TAffineVector VectorSubtract(const TAffineVector& v1, float delta);
TVector VectorSubtract(const TVector& v1, float delta);
void SubtractVector(TAffineVector& V1, const TAffineVector& V2);
void SubtractVector(TVector& V1, const TVector& V2);

// vr := vr + v * f
void CombineVector(TAffineVector& vr, const TAffineVector& v, const float& f);
void CombineVector(TAffineVector& vr, const TAffineVector& v, PFloat pf);
void CombineVector(TVector& vr, const TVector& v, const float& f);
void CombineVector(TVector& vr, const TAffineVector& v, const float& f);
TTexPoint TexPointCombine(const TTexPoint& t1, const TTexPoint& t2, float f1, float f2);
// F1 * V1 + F2 * V2; the forms mixing a TVector with a TAffineVector keep V1's w.
TAffineVector VectorCombine(const TAffineVector& V1, const TAffineVector& V2, float F1, float F2);
TVector VectorCombine(const TVector& V1, const TVector& V2, float F1, float F2);
TVector VectorCombine(const TVector& V1, const TAffineVector& V2, float F1, float F2);
void VectorCombine(const TVector& V1, const TAffineVector& V2, float F1, float F2, TVector& vr);
void VectorCombine(const TVector& V1, const TVector& V2, float F1, float F2, TVector& vr);
void VectorCombine(const TVector& V1, const TVector& V2, float F2, TVector& vr);
TAffineVector VectorCombine3(const TAffineVector& V1, const TAffineVector& V2, const TAffineVector& V3, float F1,
                             float F2, float F3);
void VectorCombine3(const TAffineVector& V1, const TAffineVector& V2, const TAffineVector& V3, float F1, float F2,
                    float F3, TAffineVector& vr);
TVector VectorCombine3(const TVector& V1, const TVector& V2, const TVector& V3, float F1, float F2, float F3);
void VectorCombine3(const TVector& V1, const TVector& V2, const TVector& V3, float F1, float F2, float F3, TVector& vr);
// v1 + f * v2
TAffineVector VectorAngleCombine(const TAffineVector& v1, const TAffineVector& v2, float f);

void ScaleVector(TAffineVector& v, float factor);
void ScaleVector(TVector& v, float factor);
void ScaleVector(TAffineVector& v, const TAffineVector& factor);
void ScaleVector(TVector& v, const TVector& factor);
TAffineVector VectorScale(const TAffineVector& v, float factor);
void VectorScale(const TAffineVector& v, float factor, TAffineVector& vr);
TVector VectorScale(const TVector& v, float factor);
void VectorScale(const TVector& v, float factor, TVector& vr);
void VectorScale(const TVector& v, float factor, TAffineVector& vr);
TAffineVector VectorScale(const TAffineVector& v, const TAffineVector& Factor);
TVector VectorScale(const TVector& v, const TVector& Factor);
void DivideVector(TVector& v, const TVector& divider);
void DivideVector(TAffineVector& v, const TAffineVector& divider);
TVector VectorDivide(const TVector& v, const TVector& divider);
TAffineVector VectorDivide(const TAffineVector& v, const TAffineVector& divider);

TAffineVector VectorNegate(const TAffineVector& v);
TVector VectorNegate(const TVector& v);
void NegateVector(TAffineVector& V);
void NegateVector(TVector& V);
void NegateVector(std::span<float> V);
void AbsVector(TVector& v);
void AbsVector(TAffineVector& v);
TVector VectorAbs(const TVector& v);
TAffineVector VectorAbs(const TAffineVector& v);
void MaxVector(TVector& v, const TVector& v1);
void MaxVector(TAffineVector& v, const TAffineVector& v1);
void MinVector(TVector& v, const TVector& v1);
void MinVector(TAffineVector& v, const TAffineVector& v1);

TAffineVector VectorLerp(const TAffineVector& v1, const TAffineVector& v2, float t);
void VectorLerp(const TAffineVector& v1, const TAffineVector& v2, float t, TAffineVector& vr);
TVector VectorLerp(const TVector& v1, const TVector& v2, float t);
void VectorLerp(const TVector& v1, const TVector& v2, float t, TVector& vr);
TTexPoint TexPointLerp(const TTexPoint& t1, const TTexPoint& t2, float t);

// ---- Products and measures --------------------------------------------------------------------------------------

float VectorDotProduct(const TAffineVector& V1, const TAffineVector& V2);
float VectorDotProduct(const TVector& V1, const TVector& V2);
float VectorDotProduct(const TVector& V1, const TAffineVector& V2);
float PointProject(const TAffineVector& p, const TAffineVector& origin, const TAffineVector& direction);
float PointProject(const TVector& p, const TVector& origin, const TVector& direction);
TAffineVector VectorCrossProduct(const TAffineVector& V1, const TAffineVector& V2);
TVector VectorCrossProduct(const TVector& V1, const TVector& V2);
void VectorCrossProduct(const TVector& v1, const TVector& v2, TVector& vr);
void VectorCrossProduct(const TAffineVector& v1, const TAffineVector& v2, TVector& vr);
void VectorCrossProduct(const TVector& v1, const TVector& v2, TAffineVector& vr);
void VectorCrossProduct(const TAffineVector& v1, const TAffineVector& v2, TAffineVector& vr);

float VectorLength(float x, float y);
float VectorLength(float x, float y, float z);
float VectorLength(const TAffineVector& v);
float VectorLength(const TVector& v);
float VectorLength(std::span<const float> v);
float VectorNorm(float x, float y);
float VectorNorm(const TAffineVector& v);
float VectorNorm(const TVector& v);
float VectorNorm(std::span<const float> V);
// Zero-length input gives NaN components.
void NormalizeVector(TAffineVector& v);
void NormalizeVector(TVector& v);
TAffineVector VectorNormalize(const TAffineVector& v);
TVector VectorNormalize(const TVector& v);
void NormalizeVectorArray(PAffineVectorArray list, std::int32_t n);
float VectorAngleCosine(const TAffineVector& V1, const TAffineVector& V2);
float VectorDistance(const TAffineVector& v1, const TAffineVector& v2);
float VectorDistance(const TVector& v1, const TVector& v2);
float VectorDistance2(const TAffineVector& v1, const TAffineVector& v2);
float VectorDistance2(const TVector& v1, const TVector& v2);
// Manhattan distance (a TVector over four components).
float VectorSpacing(const TTexPoint& v1, const TTexPoint& v2);
float VectorSpacing(const TAffineVector& v1, const TAffineVector& v2);
float VectorSpacing(const TVector& v1, const TVector& v2);
TAffineVector VectorPerpendicular(const TAffineVector& V, const TAffineVector& N);
TAffineVector VectorReflect(const TAffineVector& V, const TAffineVector& N);
float MaxXYZComponent(const TVector& v);
float MaxXYZComponent(const TAffineVector& v);
float MinXYZComponent(const TVector& v);
float MinXYZComponent(const TAffineVector& v);
float MaxAbsXYZComponent(const TVector& v);
float MinAbsXYZComponent(const TVector& v);
bool IsInCube(const TAffineVector& p, const TAffineVector& d);
bool IsInCube(const TVector& p, const TVector& d);

// ---- Comparisons ------------------------------------------------------------------------------------------------

// Single vectors and matrices compare by bit pattern (0 and -0 differ); the other element types by value.
bool VectorEquals(const TVector& V1, const TVector& V2);
bool VectorEquals(const TAffineVector& V1, const TAffineVector& V2);
bool VectorEquals(const TVector2f& V1, const TVector2f& V2);
bool VectorEquals(const TVector2i& V1, const TVector2i& V2);
bool VectorEquals(const TVector2d& V1, const TVector2d& V2);
bool VectorEquals(const TVector2s& V1, const TVector2s& V2);
bool VectorEquals(const TVector2b& V1, const TVector2b& V2);
bool VectorEquals(const TVector3i& V1, const TVector3i& V2);
bool VectorEquals(const TVector3d& V1, const TVector3d& V2);
bool VectorEquals(const TVector3s& V1, const TVector3s& V2);
bool VectorEquals(const TVector3b& V1, const TVector3b& V2);
bool VectorEquals(const TVector4i& V1, const TVector4i& V2);
bool VectorEquals(const TVector4d& V1, const TVector4d& V2);
bool VectorEquals(const TVector4s& V1, const TVector4s& V2);
bool VectorEquals(const TVector4b& V1, const TVector4b& V2);
bool AffineVectorEquals(const TVector& V1, const TVector& V2);
bool MatrixEquals(const TMatrix3f& Matrix1, const TMatrix3f& Matrix2);
bool MatrixEquals(const TMatrix3i& Matrix1, const TMatrix3i& Matrix2);
bool MatrixEquals(const TMatrix3d& Matrix1, const TMatrix3d& Matrix2);
bool MatrixEquals(const TMatrix3s& Matrix1, const TMatrix3s& Matrix2);
bool MatrixEquals(const TMatrix3b& Matrix1, const TMatrix3b& Matrix2);
bool MatrixEquals(const TMatrix4f& Matrix1, const TMatrix4f& Matrix2);
bool MatrixEquals(const TMatrix4i& Matrix1, const TMatrix4i& Matrix2);
bool MatrixEquals(const TMatrix4d& Matrix1, const TMatrix4d& Matrix2);
bool MatrixEquals(const TMatrix4s& Matrix1, const TMatrix4s& Matrix2);
bool MatrixEquals(const TMatrix4b& Matrix1, const TMatrix4b& Matrix2);
// x, y, z all 0 as numbers (w ignored).
bool VectorIsNull(const TVector& v);
bool VectorIsNull(const TAffineVector& v);
bool TexpointEquals(const TTexPoint& p1, const TTexPoint& p2);
bool RectEquals(const TRectangle& Rect1, const TRectangle& Rect2);

// True when every component compares so with the other vector's component (or with the number).
#define VX_VECTOR_ORDER_COMPARISON(Name)                                                                               \
    bool Name(const TVector3f& SourceVector, const TVector3f& ComparedVector);                                         \
    bool Name(const TVector4f& SourceVector, const TVector4f& ComparedVector);                                         \
    bool Name(const TVector3i& SourceVector, const TVector3i& ComparedVector);                                         \
    bool Name(const TVector4i& SourceVector, const TVector4i& ComparedVector);                                         \
    bool Name(const TVector3s& SourceVector, const TVector3s& ComparedVector);                                         \
    bool Name(const TVector4s& SourceVector, const TVector4s& ComparedVector);                                         \
    bool Name(const TVector3f& SourceVector, float ComparedNumber);                                                    \
    bool Name(const TVector4f& SourceVector, float ComparedNumber);                                                    \
    bool Name(const TVector3i& SourceVector, float ComparedNumber);                                                    \
    bool Name(const TVector4i& SourceVector, float ComparedNumber);                                                    \
    bool Name(const TVector3s& SourceVector, float ComparedNumber);                                                    \
    bool Name(const TVector4s& SourceVector, float ComparedNumber);
VX_VECTOR_ORDER_COMPARISON(VectorMoreThen)
VX_VECTOR_ORDER_COMPARISON(VectorMoreEqualThen)
VX_VECTOR_ORDER_COMPARISON(VectorLessThen)
VX_VECTOR_ORDER_COMPARISON(VectorLessEqualThen)
#undef VX_VECTOR_ORDER_COMPARISON

// ---- Arrays (n elements from index 0; source and destination may be the same array) -----------------------------

void TexPointArrayAdd(PTexPointArray src, const TTexPoint& delta, std::int32_t nb, PTexPointArray dest);
void TexPointArrayScaleAndAdd(PTexPointArray src, const TTexPoint& delta, std::int32_t nb, const TTexPoint& scale,
                              PTexPointArray dest);
void VectorArrayAdd(PAffineVectorArray src, const TAffineVector& delta, std::int32_t nb, PAffineVectorArray dest);
void VectorArrayLerp(PVectorArray src1, PVectorArray src2, float t, std::int32_t n, PVectorArray dest);
void VectorArrayLerp(PAffineVectorArray src1, PAffineVectorArray src2, float t, std::int32_t n,
                     PAffineVectorArray dest);

// ---- Matrices (row vectors on the left; MatrixMultiply(A, B) applies A, then B) ---------------------------------

TMatrix CreateScaleMatrix(const TAffineVector& v);
TMatrix CreateScaleMatrix(const TVector& v);
TMatrix CreateTranslationMatrix(const TAffineVector& V);
TMatrix CreateTranslationMatrix(const TVector& V);
TMatrix CreateScaleAndTranslationMatrix(const TVector& scale, const TVector& offset);
TMatrix CreateRotationMatrixX(float sine, float cosine);
TMatrix CreateRotationMatrixX(float angle);
TMatrix CreateRotationMatrixY(float sine, float cosine);
TMatrix CreateRotationMatrixY(float angle);
TMatrix CreateRotationMatrixZ(float sine, float cosine);
TMatrix CreateRotationMatrixZ(float angle);
TMatrix CreateRotationMatrix(const TAffineVector& anAxis, float angle);
TMatrix CreateRotationMatrix(const TVector& anAxis, float angle);
TAffineMatrix CreateAffineRotationMatrix(const TAffineVector& anAxis, float angle);

void SetMatrix(THomogeneousDblMatrix& dest, const TMatrix& src);
void SetMatrix(TAffineMatrix& dest, const TMatrix& src);
// Fills the fourth row and column from the identity.
void SetMatrix(TMatrix& dest, const TAffineMatrix& src);
// Stores aRow in storage column rowNb: dest[i][rowNb] := aRow[i].
void SetMatrixRow(TMatrix& dest, std::int32_t rowNb, const TVector& aRow);

TAffineMatrix MatrixMultiply(const TAffineMatrix& M1, const TAffineMatrix& M2);
TMatrix MatrixMultiply(const TMatrix& M1, const TMatrix& M2);
void MatrixMultiply(const TMatrix& M1, const TMatrix& M2, TMatrix& MResult);
TVector VectorTransform(const TVector& V, const TMatrix& M);
// V taken as the point (V, 1).
TAffineVector VectorTransform(const TAffineVector& V, const TMatrix& M);
TAffineVector VectorTransform(const TAffineVector& V, const TAffineMatrix& M);
// x, y, z by the 3 x 3 block; w kept.
TVector VectorTransform(const TVector& V, const TAffineMatrix& M);

float MatrixDeterminant(const TAffineMatrix& M);
float MatrixDeterminant(const TMatrix& M);
void AdjointMatrix(TMatrix& M);
void AdjointMatrix(TAffineMatrix& M);
void ScaleMatrix(TAffineMatrix& M, float factor);
void ScaleMatrix(TMatrix& M, float factor);
void TranslateMatrix(TMatrix& M, const TAffineVector& v);
void TranslateMatrix(TMatrix& M, const TVector& v);
// Re-orthonormalises the rotation part and drops the translation.
void NormalizeMatrix(TMatrix& M);
void TransposeMatrix(TAffineMatrix& M);
void TransposeMatrix(TMatrix& M);
// A singular matrix (|det| < EPSILON) inverts to the identity.
void InvertMatrix(TMatrix& M);
void InvertMatrix(TAffineMatrix& M);
TMatrix MatrixInvert(const TMatrix& M);
TAffineMatrix MatrixInvert(const TAffineMatrix& M);
// Inverse of rotation x uniform scale x translation.
TMatrix AnglePreservingMatrixInvert(const TMatrix& mat);
// Scales come back as squared row lengths and the shears are divided by them; rotations in radians.
bool MatrixDecompose(const TMatrix& M, TTransformations& Tran);
TMatrix MatrixLerp(const TMatrix& m1, const TMatrix& m2, float Delta);

// Rotate about the matrix's own up (Turn), right (Pitch) or direction (Roll) axis, or about a master axis.
TMatrix Turn(const TMatrix& Matrix, float angle);
TMatrix Turn(const TMatrix& Matrix, const TAffineVector& MasterUp, float Angle);
TMatrix Pitch(const TMatrix& Matrix, float Angle);
TMatrix Pitch(const TMatrix& Matrix, const TAffineVector& MasterRight, float Angle);
TMatrix Roll(const TMatrix& Matrix, float Angle);
TMatrix Roll(const TMatrix& Matrix, const TAffineVector& MasterDirection, float Angle);

} // namespace vx

namespace vx {

// ---- Planes (a*x + b*y + c*z + d = 0 stored as (a, b, c, d)); TVector inputs use x, y, z ------------------------

// The unit normal of (p2 - p1) x (p3 - p1): counter-clockwise points seen from the front face the viewer.
TAffineVector CalcPlaneNormal(const TAffineVector& p1, const TAffineVector& p2, const TAffineVector& p3);
void CalcPlaneNormal(const TAffineVector& p1, const TAffineVector& p2, const TAffineVector& p3, TAffineVector& vr);
void CalcPlaneNormal(const TVector& p1, const TVector& p2, const TVector& p3, TAffineVector& vr);
THmgPlane PlaneMake(const TAffineVector& p1, const TAffineVector& p2, const TAffineVector& p3);
THmgPlane PlaneMake(const TVector& p1, const TVector& p2, const TVector& p3);
// The normal is taken as given, not normalised.
THmgPlane PlaneMake(const TAffineVector& point, const TAffineVector& normal);
THmgPlane PlaneMake(const TVector& point, const TVector& normal);
void SetPlane(TDoubleHmgPlane& dest, const THmgPlane& src);
// Scales the plane to a unit normal; a zero normal leaves it unchanged.
void NormalizePlane(THmgPlane& plane);
// The signed distance times the normal's length, positive on the side the normal points to.
float PlaneEvaluatePoint(const THmgPlane& plane, const TAffineVector& point);
float PlaneEvaluatePoint(const THmgPlane& plane, const TVector& point);
// Strictly on the normal's side: a point on the plane is outside.
bool PointIsInHalfSpace(const TVector& point, const TVector& planePoint, const TVector& planeNormal);
bool PointIsInHalfSpace(const TAffineVector& point, const TAffineVector& planePoint, const TAffineVector& planeNormal);
// (point - planePoint) . planeNormal, not divided by the normal's length.
float PointPlaneDistance(const TVector& point, const TVector& planePoint, const TVector& planeNormal);
float PointPlaneDistance(const TAffineVector& point, const TAffineVector& planePoint, const TAffineVector& planeNormal);

// ---- Lines, segments and areas ----------------------------------------------------------------------------------

// A zero direction gives linePoint.
TAffineVector PointLineClosestPoint(const TAffineVector& point, const TAffineVector& linePoint,
                                    const TAffineVector& lineDirection);
float PointLineDistance(const TAffineVector& point, const TAffineVector& linePoint, const TAffineVector& lineDirection);
// A zero-length segment gives segmentStart.
TAffineVector PointSegmentClosestPoint(const TAffineVector& point, const TAffineVector& segmentStart,
                                       const TAffineVector& segmentStop);
float PointSegmentDistance(const TAffineVector& point, const TAffineVector& segmentStart,
                           const TAffineVector& segmentStop);
void SegmentSegmentClosestPoint(const TAffineVector& S0Start, const TAffineVector& S0Stop, const TAffineVector& S1Start,
                                const TAffineVector& S1Stop, TAffineVector& Segment0Closest,
                                TAffineVector& Segment1Closest);
float SegmentSegmentDistance(const TAffineVector& S0Start, const TAffineVector& S0Stop, const TAffineVector& S1Start,
                             const TAffineVector& S1Stop);
float TriangleArea(const TAffineVector& p1, const TAffineVector& p2, const TAffineVector& p3);
// Fewer than three sides give 0.
float PolygonArea(PAffineVectorArray p, std::int32_t nSides);
// In the xy plane, positive for counter-clockwise points.
float TriangleSignedArea(const TAffineVector& p1, const TAffineVector& p2, const TAffineVector& p3);
float PolygonSignedArea(PAffineVectorArray p, std::int32_t nSides);

// ---- Frustum, visibility and projection matrices ----------------------------------------------------------------

// Six unit-normal planes pointing inwards: a point inside the view volume evaluates >= 0 against all of them.
TFrustum ExtractFrustumFromModelViewProjection(const TMatrix& modelViewProj);
// True when the sphere lies wholly outside one of the planes (a straddling sphere is not clipped).
bool IsVolumeClipped(const TAffineVector& objPos, float objRadius, const TFrustum& Frustum);
// The apparent radius of a sphere seen from that distance; from inside or on the sphere, the radius itself.
float SphereVisibleRadius(float distance, float radius);
// Projects along dir onto the plane; the identity when dir is parallel to it.
TMatrix MakeParallelProjectionMatrix(const THmgPlane& plane, const TVector& dir);
// Projects from lightPos (w = 0 for a directional light) onto the plane.
TMatrix MakeShadowMatrix(const TVector& planePoint, const TVector& planeNormal, const TVector& lightPos);
// Mirrors in the plane; planeNormal must have unit length.
TMatrix MakeReflectionMatrix(const TAffineVector& planePoint, const TAffineVector& planeNormal);

// ---- Ray casts and intersection tests ---------------------------------------------------------------------------
// A point counts as on a ray when its parameter t is positive. Optional outputs may be nil and are written only
// on a hit.

// Without intersectPoint only parallelism is tested: a ray pointing away still answers True.
bool RayCastPlaneIntersect(const TVector& rayStart, const TVector& rayVector, const TVector& planePoint,
                           const TVector& planeNormal, PVector intersectPoint = nullptr);
bool RayCastPlaneXZIntersect(const TVector& rayStart, const TVector& rayVector, float planeY,
                             PVector intersectPoint = nullptr);
// Both faces hit; edges and vertices count. intersectNormal is (p2 - p1) x (p3 - p1), not normalised.
bool RayCastTriangleIntersect(const TVector& rayStart, const TVector& rayVector, const TAffineVector& p1,
                              const TAffineVector& p2, const TAffineVector& p3, PVector intersectPoint = nullptr,
                              PVector intersectNormal = nullptr);
// For a unit rayVector: the distance from point to the nearest point of the ray.
float RayCastMinDistToPoint(const TVector& rayStart, const TVector& rayVector, const TVector& point);
bool RayCastIntersectsSphere(const TVector& rayStart, const TVector& rayVector, const TVector& sphereCenter,
                             float sphereRadius);
// 0, 1 or 2 intersections ahead of the start; i1 is the nearer one, i2 is written only when 2 is returned.
std::int32_t RayCastSphereIntersect(const TVector& rayStart, const TVector& rayVector, const TVector& sphereCenter,
                                    float sphereRadius, TVector& i1, TVector& i2);
// A start inside the box or on its boundary is its own intersection.
bool RayCastBoxIntersect(const TAffineVector& rayStart, const TAffineVector& rayVector, const TAffineVector& aMinExtent,
                         const TAffineVector& aMaxExtent, PAffineVector intersectPoint = nullptr);
// -1 when the line lies in the plane, 0 when it is parallel to it, 1 (and the point) otherwise.
std::int32_t IntersectLinePlane(const TVector& point, const TVector& direction, const THmgPlane& plane,
                                PVector intersectPoint = nullptr);
bool IntersectTriangleBox(const TAffineVector& p1, const TAffineVector& p2, const TAffineVector& p3,
                          const TAffineVector& aMinExtent, const TAffineVector& aMaxExtent);
// The box: rows 0..2 of BoxMatrix are its unit axes, row 3 its centre, BoxScale its full edge lengths.
bool IntersectSphereBox(const TVector& SpherePos, float SphereRadius, const TMatrix& BoxMatrix,
                        const TAffineVector& BoxScale, PAffineVector intersectPoint = nullptr,
                        PAffineVector normal = nullptr, float* depth = nullptr);
// p - v3 = u * (v1 - v3) + v * (v2 - v3); u and v are always written, True when p lies in the triangle.
bool BarycentricCoordinates(const TAffineVector& v1, const TAffineVector& v2, const TAffineVector& v3,
                            const TAffineVector& p, float& u, float& v);
// Crossing-number test; arrays of different lengths or empty ones give False.
bool PointInPolygon(std::span<const float> xp, std::span<const float> yp, float x, float y);

} // namespace vx

#include "engine/base/VectorGeometryQuaternion.h"
#include "engine/base/VectorGeometryScalar.h"
