// Vector records with named fields for scripts: TV2f, TV3f and TV4f and the routines over them. Scripts use
// these where v.X reads better than v[0]; the engine itself works with the array types of VectorTypes.
#pragma once

#include <type_traits>

namespace vx {

struct TV2f {
    float X, Y;
};

struct TV3f {
    float X, Y, Z;
};

struct TV4f {
    float X, Y, Z, W;
};

static_assert(sizeof(TV2f) == 8 && std::is_trivially_copyable_v<TV2f>);
static_assert(sizeof(TV3f) == 12 && std::is_trivially_copyable_v<TV3f>);
static_assert(sizeof(TV4f) == 16 && std::is_trivially_copyable_v<TV4f>);

TV4f V3ToV4(const TV3f& v1);
TV3f V4ToV3(const TV4f& v1);

TV2f V2Make(float x, float y);
TV2f V2Add(const TV2f& v1, const TV2f& v2);
TV2f V2Sub(const TV2f& v1, const TV2f& v2);
TV2f V2Scale(const TV2f& v1, const TV2f& v2);
TV2f V2Scalef(const TV2f& v1, float f);
// Field-wise quotient; the zero record when any field of v2 is 0.
TV2f V2Div(const TV2f& v1, const TV2f& v2);
// The zero record when f is 0.
TV2f V2Divf(const TV2f& v1, float f);
float V2DotProduct(const TV2f& v1, const TV2f& v2);
// Not a product: the direction from v1 to v2 turned by +90 degrees.
TV2f V2CrossProduct(const TV2f& v1, const TV2f& v2);
float V2Length(const TV2f& v1);
float V2Norm(const TV2f& v1);
// A zero record gives NaN fields.
TV2f V2Normalize(const TV2f& v1);
bool V2Equals(const TV2f& v1, const TV2f& v2);
bool V2IsNull(const TV2f& v1);
float V2Distance(const TV2f& v1, const TV2f& v2);
float V2Distance2(const TV2f& v1, const TV2f& v2);
TV2f V2Abs(const TV2f& v1);
float V2AngleCosine(const TV2f& v1, const TV2f& v2);

TV3f V3Make(float x, float y, float z);
TV3f V3Add(const TV3f& v1, const TV3f& v2);
TV3f V3Sub(const TV3f& v1, const TV3f& v2);
TV3f V3Scale(const TV3f& v1, const TV3f& v2);
TV3f V3Scalef(const TV3f& v1, float f);
TV3f V3Div(const TV3f& v1, const TV3f& v2);
TV3f V3Divf(const TV3f& v1, float f);
float V3DotProduct(const TV3f& v1, const TV3f& v2);
TV3f V3CrossProduct(const TV3f& v1, const TV3f& v2);
float V3Length(const TV3f& v1);
float V3Norm(const TV3f& v1);
TV3f V3Normalize(const TV3f& v1);
bool V3Equals(const TV3f& v1, const TV3f& v2);
bool V3IsNull(const TV3f& v1);
float V3Distance(const TV3f& v1, const TV3f& v2);
float V3Distance2(const TV3f& v1, const TV3f& v2);
TV3f V3Abs(const TV3f& v1);
// Rotations in radians.
TV3f V3RotateAroundX(const TV3f& v1, float alpha);
TV3f V3RotateAroundY(const TV3f& v1, float alpha);
TV3f V3RotateAroundZ(const TV3f& v1, float alpha);
float V3AngleCosine(const TV3f& v1, const TV3f& v2);

// The V4 forms treat X, Y, Z as the vector: Norm, Length, Distance and Distance2 ignore W, CrossProduct and
// Normalize give W = 0, the rotations copy W. DotProduct (and so the numerator of AngleCosine) includes W.
TV4f V4Make(float x, float y, float z, float W);
TV4f V4Add(const TV4f& v1, const TV4f& v2);
TV4f V4Sub(const TV4f& v1, const TV4f& v2);
TV4f V4Scale(const TV4f& v1, const TV4f& v2);
TV4f V4Scalef(const TV4f& v1, float f);
TV4f V4Div(const TV4f& v1, const TV4f& v2);
TV4f V4Divf(const TV4f& v1, float f);
float V4DotProduct(const TV4f& v1, const TV4f& v2);
TV4f V4CrossProduct(const TV4f& v1, const TV4f& v2);
float V4Length(const TV4f& v1);
float V4Norm(const TV4f& v1);
TV4f V4Normalize(const TV4f& v1);
bool V4Equals(const TV4f& v1, const TV4f& v2);
bool V4IsNull(const TV4f& v1);
float V4Distance(const TV4f& v1, const TV4f& v2);
float V4Distance2(const TV4f& v1, const TV4f& v2);
TV4f V4Abs(const TV4f& v1);
TV4f V4RotateAroundX(const TV4f& v1, float alpha);
TV4f V4RotateAroundY(const TV4f& v1, float alpha);
TV4f V4RotateAroundZ(const TV4f& v1, float alpha);
float V4AngleCosine(const TV4f& v1, const TV4f& v2);

} // namespace vx
