// Scalar maths: angles, trigonometry, powers, interpolation curves and float arrays. Angles are radians unless a
// routine's name says degrees. Single, Double and Extended (long double) overloads are routines of their own.
#pragma once

#include "engine/base/VectorTypes.h"

#include <cstdint>
#include <span>

namespace vx {

// ---- Angles -----------------------------------------------------------------------------------------------------

long double DegToRad(long double Degrees);
long double RadToDeg(long double Radians);
float DegToRad(float Degrees);
float RadToDeg(float Radians);
// Wraps into [-pi, pi] (the whole turns are removed through Int, i.e. toward zero).
float NormalizeAngle(float angle);
// Wraps into [-180, 180].
float NormalizeDegAngle(float angle);
// The shorter way round between two angles, in [0, pi].
float DistanceBetweenAngles(float angle1, float angle2);
float Lerp(float start, float stop, float t);
// Interpolates along the shorter arc; the result is not wrapped again.
float AngleLerp(float start, float stop, float t);

// ---- Trigonometry and roots -------------------------------------------------------------------------------------

void SinCos(long double Theta, long double& Sin, long double& Cos);
void SinCos(double Theta, double& Sin, double& Cos);
void SinCos(float Theta, float& Sin, float& Cos);
// radius * sin(theta) and radius * cos(theta).
void SinCos(double theta, double radius, long double& Sin, long double& Cos);
void SinCos(double theta, double radius, double& Sin, double& Cos);
void SinCos(double theta, double radius, float& Sin, float& Cos);
// Sines and cosines of evenly spaced angles (degrees) from startAngle to stopAngle; s and c must have the same
// length. Up to 1000 entries come from a rotation recurrence, longer tables are evaluated directly.
void PrepareSinCosCache(std::span<float> s, std::span<float> c, float startAngle, float stopAngle);
long double ArcCos(long double X);
float ArcCos(float X);
long double ArcSin(long double X);
float ArcSin(float X);
// The angle of (X, Y) in (-pi, pi].
long double ArcTan2(long double Y, long double X);
float ArcTan2(float Y, float X);
// A cheap four-quadrant approximation of ArcTan2.
float FastArcTan2(float y, float x);
long double Tan(long double X);
float Tan(float X);
long double CoTan(long double X);
float CoTan(float X);
float Sinh(float x);
double Sinh(double x);
float Cosh(float x);
double Cosh(double x);
// 1 / sqrt(v); the packed path refines the processor's estimate once.
float RSqrt(float v);
float RLength(float x, float y);
// sqrt(i) rounded with the current rounding mode; a negative i gives the most negative integer.
std::int32_t ISqrt(std::int32_t i);
std::int32_t ILength(std::int32_t x, std::int32_t y);
std::int32_t ILength(std::int32_t x, std::int32_t y, std::int32_t z);
// A uniformly distributed point on the unit sphere, drawn from the run-time's Random: z first, then the angle.
void RandomPointOnSphere(TAffineVector& p);

// ---- Powers and logarithms --------------------------------------------------------------------------------------

// ln(1 + X), accurate for small X.
long double LnXP1(long double X);
long double Log10(long double X);
long double Log2(long double X);
float Log2(float X);
long double LogN(long double Base, long double X);
long double IntPower(long double Base, std::int32_t Exponent);
float Power(float Base, std::int32_t Exponent);
// Integral exponents go through repeated squaring, others through exp(Exponent * ln(Base)).
float Power(float Base, float Exponent);

// ---- Comparisons, extremes and clamping -------------------------------------------------------------------------

// 1, 0 or -1.
std::int32_t Sign(float x);
// x between a and b inclusive, whichever of the two is larger.
bool IsInRange(float x, float a, float b);
bool IsInRange(double x, double a, double b);
// The smallest / largest of the first nbItems values (0 when there are none); the first of equal extremes wins.
float MinFloat(PSingleArray values, std::int32_t nbItems);
double MinFloat(PDoubleArray values, std::int32_t nbItems);
long double MinFloat(PExtendedArray values, std::int32_t nbItems);
float MinFloat(std::span<const float> v);
float MinFloat(float v1, float v2);
double MinFloat(double v1, double v2);
long double MinFloat(long double v1, long double v2);
float MinFloat(float v1, float v2, float v3);
double MinFloat(double v1, double v2, double v3);
long double MinFloat(long double v1, long double v2, long double v3);
float MaxFloat(PSingleArray values, std::int32_t nbItems);
double MaxFloat(PDoubleArray values, std::int32_t nbItems);
long double MaxFloat(PExtendedArray values, std::int32_t nbItems);
float MaxFloat(std::span<const float> v);
float MaxFloat(float v1, float v2);
double MaxFloat(double v1, double v2);
long double MaxFloat(long double v1, long double v2);
float MaxFloat(float v1, float v2, float v3);
double MaxFloat(double v1, double v2, double v3);
long double MaxFloat(long double v1, long double v2, long double v3);
std::int32_t MinInteger(std::int32_t v1, std::int32_t v2);
std::uint32_t MinInteger(std::uint32_t v1, std::uint32_t v2);
std::int32_t MaxInteger(std::int32_t v1, std::int32_t v2);
std::uint32_t MaxInteger(std::uint32_t v1, std::uint32_t v2);
// aValue limited to [aMin, aMax]; a NaN gives aMin.
float ClampValue(float aValue, float aMin, float aMax);
// aValue limited from below; a NaN gives aMin.
float ClampValue(float aValue, float aMin);
// Unsigned 32-by-16-bit division: EDivByZero for a zero divisor, EIntOverflow when the quotient exceeds 65535.
void DivMod(std::int32_t Dividend, std::uint16_t Divisor, std::uint16_t& Result, std::uint16_t& Remainder);

// ---- Interpolation curves (Delta is the progress from 0 to 1) ----------------------------------------------------

float InterpolatePower(float Start, float Stop, float Delta, float DistortionDegree);
float InterpolateLn(float Start, float Stop, float Delta, float DistortionDegree);
float InterpolateSin(float Start, float Stop, float Delta);
float InterpolateSinAlt(float Start, float Stop, float Delta);
float InterpolateTan(float Start, float Stop, float Delta);
// The curve InterpolationType names; a value outside the enumeration fails the assertion.
float InterpolateCombined(float Start, float Stop, float Delta, float DistortionDegree,
                          TGLInterpolationType InterpolationType);
// Maps OriginalCurrent's position between OriginalStart and OriginalStop onto the target range.
float InterpolateCombinedFast(float OriginalStart, float OriginalStop, float OriginalCurrent, float TargetStart,
                              float TargetStop, float DistortionDegree, TGLInterpolationType InterpolationType);
// As InterpolateCombinedFast, but an empty original range gives TargetStart.
float InterpolateCombinedSafe(float OriginalStart, float OriginalStop, float OriginalCurrent, float TargetStart,
                              float TargetStop, float DistortionDegree, TGLInterpolationType InterpolationType);
float InterpolateCombinedFastPower(float OriginalStart, float OriginalStop, float OriginalCurrent, float TargetStart,
                                   float TargetStop, float DistortionDegree);

// ---- Float arrays -----------------------------------------------------------------------------------------------

void ScaleFloatArray(PSingleArray values, std::int32_t nb, float& factor);
void ScaleFloatArray(TSingleArray& values, float factor);
void OffsetFloatArray(PSingleArray values, std::int32_t nb, float& delta);
void OffsetFloatArray(std::span<float> values, float delta);
// valuesDest[i] += valuesDelta[i]
void OffsetFloatArray(PSingleArray valuesDest, PSingleArray valuesDelta, std::int32_t nb);
// Selection sort in place, ascending.
void SortArrayAscending(std::span<long double> a);

} // namespace vx
