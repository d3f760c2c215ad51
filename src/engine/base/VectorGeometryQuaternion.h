// Quaternions and conversions between rotation forms: matrices, Euler angles, axis-angle pairs and the packed
// 6-byte rotation. QuaternionFromAngleAxis, QuaternionFromRollPitchYaw and QuaternionFromEuler take degrees,
// everything else radians.
#pragma once

#include "engine/base/VectorTypes.h"

#include <cstdint>
#include <span>

namespace vx {

// ImagPart from the first three values of Imag (missing ones count as 0), RealPart := Real.
TQuaternion QuaternionMake(std::span<const float> Imag, float Real);
TQuaternion QuaternionConjugate(const TQuaternion& Q);
float QuaternionMagnitude(const TQuaternion& Q);
// Scales Q to unit length; a (near) zero quaternion becomes the identity.
void NormalizeQuaternion(TQuaternion& Q);
// The rotation taking unit vector V1 to unit vector V2 (nothing is normalised).
TQuaternion QuaternionFromPoints(const TAffineVector& V1, const TAffineVector& V2);
// The arc a unit quaternion describes, as two points on the unit sphere.
void QuaternionToPoints(const TQuaternion& Q, TAffineVector& ArcFrom, TAffineVector& ArcTo);
// The rotation of mat's upper 3 x 3 block, normalised.
TQuaternion QuaternionFromMatrix(const TMatrix& mat);
TMatrix QuaternionToMatrix(TQuaternion quat);
TAffineMatrix QuaternionToAffineMatrix(TQuaternion quat);
TQuaternion QuaternionFromAngleAxis(float angle, const TAffineVector& axis);
// qYaw * (qPitch * qRoll) about (0, 1, 0), (1, 0, 0) and (0, 0, 1).
TQuaternion QuaternionFromRollPitchYaw(float r, float p, float y);
// Composes three axis rotations in eulerOrder; near the gimbal lock of the middle angle the two compositions
// 0.001 degrees either side are blended instead.
TQuaternion QuaternionFromEuler(float x, float y, float z, TEulerOrder eulerOrder);
// The Hamilton product qL * qR.
TQuaternion QuaternionMultiply(const TQuaternion& qL, const TQuaternion& qR);
// Spherical interpolation along the shorter arc, normalised.
TQuaternion QuaternionSlerp(const TQuaternion& source, const TQuaternion& dest, float t);
// Spherical interpolation adding Spin half turns; the result is not normalised.
TQuaternion QuaternionSlerp(const TQuaternion& QStart, const TQuaternion& QEnd, std::int32_t Spin, float t);

// Three SmallInts: the imaginary part of the rotation's unit quaternion with non-negative real part, x 32767.
TPackedRotationMatrix PackRotationMatrix(const TMatrix& mat);
TMatrix UnPackRotationMatrix(const TPackedRotationMatrix& packedMatrix);

// Rotates all four components about axis (w comes out unchanged).
void RotateVector(TVector& vector, const TAffineVector& axis, float angle);
void RotateVector(TVector& vector, const TVector& axis, float angle);
TAffineVector VectorRotateAroundX(const TAffineVector& v, float alpha);
TAffineVector VectorRotateAroundY(const TAffineVector& v, float alpha);
void VectorRotateAroundY(const TAffineVector& v, float alpha, TAffineVector& vr);
void RotateVectorAroundY(TAffineVector& v, float alpha);
TAffineVector VectorRotateAroundZ(const TAffineVector& v, float alpha);

// Interpolates two sets of Euler angles (radians about x, y, z) through quaternions.
TAffineVector VectorAngleLerp(const TAffineVector& v1, const TAffineVector& v2, float t);
// Three axis angles to (axis x, axis y, axis z, angle).
TVector ConvertRotation(const TAffineVector& Angles);

} // namespace vx
