/*
 * Plain arithmetic on records of two, three and four floats: sums, products, quotients, lengths,
 * angles and rotations. Each routine reads its arguments by reference and returns a new record or
 * number, so a result may be assigned back to one of its own arguments. No state is kept and no
 * order of calls is needed. Calculated fields are worked out in double and pass through F at the
 * end, while the length and distance routines share the squared sums of Norm2, Norm3 and Dist3.
 * The V4 rotations hand their first three fields to the V3 ones.
 */
#include "engine/base/MathForVectors.h"

#include <cmath>

namespace vx {

namespace {

// Every result is computed in double and rounded to Single once, when stored.
float F(double v)
{
    return static_cast<float>(v);
}

// The squared length, left in double so that callers can take the root before rounding. Widening
// one factor makes the whole product double; the product of two 24-bit float significands fits
// double's 53 bits, so each square is exact. A field of 1e30 squares to about 1e60, beyond float
// but well within double.
double Norm2(const TV2f& v)
{
    return double(v.X) * v.X + double(v.Y) * v.Y;
}

double Norm3(float x, float y, float z)
{
    return double(x) * x + double(y) * y + double(z) * z;
}

// The squared distance. The differences are also taken in double, so close coordinates don't lose
// digits to a float rounding before they are squared. The two-field callers pass 0 for both z
// values, which adds nothing to the sum.
double Dist3(float x1, float y1, float z1, float x2, float y2, float z2)
{
    const double dx = double(x1) - x2, dy = double(y1) - y2, dz = double(z1) - z2;
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

// W becomes 0, so the result adds nothing to another record's W and makes V4Div return the zero
// record when used as its divisor.
TV4f V3ToV4(const TV3f& v1)
{
    return {v1.X, v1.Y, v1.Z, 0};
}

TV3f V4ToV3(const TV4f& v1)
{
    return {v1.X, v1.Y, v1.Z};
}

// ---- TV2f ----

TV2f V2Make(float x, float y)
{
    return {x, y};
}

TV2f V2Add(const TV2f& v1, const TV2f& v2)
{
    return {F(double(v1.X) + v2.X), F(double(v1.Y) + v2.Y)};
}

TV2f V2Sub(const TV2f& v1, const TV2f& v2)
{
    return {F(double(v1.X) - v2.X), F(double(v1.Y) - v2.Y)};
}

TV2f V2Scale(const TV2f& v1, const TV2f& v2)
{
    return {F(double(v1.X) * v2.X), F(double(v1.Y) * v2.Y)};
}

TV2f V2Scalef(const TV2f& v1, float f)
{
    return {F(double(v1.X) * f), F(double(v1.Y) * f)};
}

// One zero field in the divisor clears the whole result, not just that field: (6, 4) by (2, 0)
// gives (0, 0), not (3, 0). Negative zero compares equal to 0 and is caught too.
TV2f V2Div(const TV2f& v1, const TV2f& v2)
{
    if (v2.X == 0 || v2.Y == 0)
        return {0, 0};
    return {F(double(v1.X) / v2.X), F(double(v1.Y) / v2.Y)};
}

TV2f V2Divf(const TV2f& v1, float f)
{
    if (f == 0)
        return {0, 0};
    return {F(double(v1.X) / f), F(double(v1.Y) / f)};
}

float V2DotProduct(const TV2f& v1, const TV2f& v2)
{
    return F(double(v1.X) * v2.X + double(v1.Y) * v2.Y);
}

// From (0, 0) to (1, 0) this gives (0, 1). The result is as long as the distance between the two
// points, and equal points give (0, 0).
TV2f V2CrossProduct(const TV2f& v1, const TV2f& v2)
{
    return {F(double(v1.Y) - v2.Y), F(double(v2.X) - v1.X)};
}

float V2Length(const TV2f& v1)
{
    return F(std::sqrt(Norm2(v1)));
}

// The squared length, without the root: (3, 4) gives 25 where V2Length gives 5.
float V2Norm(const TV2f& v1)
{
    return F(Norm2(v1));
}

TV2f V2Normalize(const TV2f& v1)
{
    // The reciprocal stays in double, so each field is rounded only once. For a zero record it is
    // infinite, and 0 times infinity is NaN.
    const double r = 1.0 / std::sqrt(Norm2(v1));
    return {F(v1.X * r), F(v1.Y * r)};
}

// Exact comparison without a tolerance: values that differ only by rounding are unequal, 0 equals
// -0, and a NaN field makes a record unequal even to itself.
bool V2Equals(const TV2f& v1, const TV2f& v2)
{
    return v1.X == v2.X && v1.Y == v2.Y;
}

bool V2IsNull(const TV2f& v1)
{
    return v1.X == 0 && v1.Y == 0;
}

float V2Distance(const TV2f& v1, const TV2f& v2)
{
    return F(std::sqrt(Dist3(v1.X, v1.Y, 0, v2.X, v2.Y, 0)));
}

float V2Distance2(const TV2f& v1, const TV2f& v2)
{
    return F(Dist3(v1.X, v1.Y, 0, v2.X, v2.Y, 0));
}

TV2f V2Abs(const TV2f& v1)
{
    return {std::fabs(v1.X), std::fabs(v1.Y)};
}

// The dot product over both lengths, so neither argument has to be normalized: (1, 0) and (1, 1)
// give 1 / 1.414, about 0.707. A zero record makes it 0 / 0, which is NaN.
float V2AngleCosine(const TV2f& v1, const TV2f& v2)
{
    const double dot = double(v1.X) * v2.X + double(v1.Y) * v2.Y;
    return F(dot / (std::sqrt(Norm2(v2)) * std::sqrt(Norm2(v1))));
}

// ---- TV3f ----

TV3f V3Make(float x, float y, float z)
{
    return {x, y, z};
}

TV3f V3Add(const TV3f& v1, const TV3f& v2)
{
    return {F(double(v1.X) + v2.X), F(double(v1.Y) + v2.Y), F(double(v1.Z) + v2.Z)};
}

TV3f V3Sub(const TV3f& v1, const TV3f& v2)
{
    return {F(double(v1.X) - v2.X), F(double(v1.Y) - v2.Y), F(double(v1.Z) - v2.Z)};
}

TV3f V3Scale(const TV3f& v1, const TV3f& v2)
{
    return {F(double(v1.X) * v2.X), F(double(v1.Y) * v2.Y), F(double(v1.Z) * v2.Z)};
}

TV3f V3Scalef(const TV3f& v1, float f)
{
    return {F(double(v1.X) * f), F(double(v1.Y) * f), F(double(v1.Z) * f)};
}

TV3f V3Div(const TV3f& v1, const TV3f& v2)
{
    if (v2.X == 0 || v2.Y == 0 || v2.Z == 0)
        return {0, 0, 0};
    return {F(double(v1.X) / v2.X), F(double(v1.Y) / v2.Y), F(double(v1.Z) / v2.Z)};
}

TV3f V3Divf(const TV3f& v1, float f)
{
    if (f == 0)
        return {0, 0, 0};
    return {F(double(v1.X) / f), F(double(v1.Y) / f), F(double(v1.Z) / f)};
}

float V3DotProduct(const TV3f& v1, const TV3f& v2)
{
    return F(double(v1.X) * v2.X + double(v1.Y) * v2.Y + double(v1.Z) * v2.Z);
}

// The order of the arguments sets the sign: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapped
// it gives (0, 0, -1). Parallel arguments give a zero vector, which V3Normalize would turn into
// NaN fields.
TV3f V3CrossProduct(const TV3f& v1, const TV3f& v2)
{
    return {F(double(v1.Y) * v2.Z - double(v1.Z) * v2.Y), F(double(v1.Z) * v2.X - double(v1.X) * v2.Z),
            F(double(v1.X) * v2.Y - double(v1.Y) * v2.X)};
}

float V3Length(const TV3f& v1)
{
    return F(std::sqrt(Norm3(v1.X, v1.Y, v1.Z)));
}

float V3Norm(const TV3f& v1)
{
    return F(Norm3(v1.X, v1.Y, v1.Z));
}

TV3f V3Normalize(const TV3f& v1)
{
    const double r = 1.0 / std::sqrt(Norm3(v1.X, v1.Y, v1.Z));
    return {F(v1.X * r), F(v1.Y * r), F(v1.Z * r)};
}

bool V3Equals(const TV3f& v1, const TV3f& v2)
{
    return v1.X == v2.X && v1.Y == v2.Y && v1.Z == v2.Z;
}

bool V3IsNull(const TV3f& v1)
{
    return v1.X == 0 && v1.Y == 0 && v1.Z == 0;
}

float V3Distance(const TV3f& v1, const TV3f& v2)
{
    return F(std::sqrt(Dist3(v1.X, v1.Y, v1.Z, v2.X, v2.Y, v2.Z)));
}

float V3Distance2(const TV3f& v1, const TV3f& v2)
{
    return F(Dist3(v1.X, v1.Y, v1.Z, v2.X, v2.Y, v2.Z));
}

TV3f V3Abs(const TV3f& v1)
{
    return {std::fabs(v1.X), std::fabs(v1.Y), std::fabs(v1.Z)};
}

// A quarter turn takes (0, 1, 0) to about (0, 0, -1); X passes through unrounded.
TV3f V3RotateAroundX(const TV3f& v1, float alpha)
{
    const double c = std::cos(double(alpha)), s = std::sin(double(alpha));
    return {v1.X, F(c * v1.Y + s * v1.Z), F(c * v1.Z - s * v1.Y)};
}

// A quarter turn takes (0, 0, 1) to about (1, 0, 0), and (1, 0, 0) to about (0, 0, -1).
TV3f V3RotateAroundY(const TV3f& v1, float alpha)
{
    const double c = std::cos(double(alpha)), s = std::sin(double(alpha));
    return {F(c * v1.X + s * v1.Z), v1.Y, F(c * v1.Z - s * v1.X)};
}

// A quarter turn takes (1, 0, 0) to about (0, -1, 0).
TV3f V3RotateAroundZ(const TV3f& v1, float alpha)
{
    const double c = std::cos(double(alpha)), s = std::sin(double(alpha));
    return {F(c * v1.X + s * v1.Y), F(c * v1.Y - s * v1.X), v1.Z};
}

float V3AngleCosine(const TV3f& v1, const TV3f& v2)
{
    const double dot = double(v1.X) * v2.X + double(v1.Y) * v2.Y + double(v1.Z) * v2.Z;
    return F(dot / (std::sqrt(Norm3(v2.X, v2.Y, v2.Z)) * std::sqrt(Norm3(v1.X, v1.Y, v1.Z))));
}

// ---- TV4f ----

TV4f V4Make(float x, float y, float z, float W)
{
    return {x, y, z, W};
}

TV4f V4Add(const TV4f& v1, const TV4f& v2)
{
    return {F(double(v1.X) + v2.X), F(double(v1.Y) + v2.Y), F(double(v1.Z) + v2.Z), F(double(v1.W) + v2.W)};
}

TV4f V4Sub(const TV4f& v1, const TV4f& v2)
{
    return {F(double(v1.X) - v2.X), F(double(v1.Y) - v2.Y), F(double(v1.Z) - v2.Z), F(double(v1.W) - v2.W)};
}

TV4f V4Scale(const TV4f& v1, const TV4f& v2)
{
    return {F(double(v1.X) * v2.X), F(double(v1.Y) * v2.Y), F(double(v1.Z) * v2.Z), F(double(v1.W) * v2.W)};
}

TV4f V4Scalef(const TV4f& v1, float f)
{
    return {F(double(v1.X) * f), F(double(v1.Y) * f), F(double(v1.Z) * f), F(double(v1.W) * f)};
}

TV4f V4Div(const TV4f& v1, const TV4f& v2)
{
    // W counts as a divisor like the other fields, so a record with W = 0 always gives the zero
    // record here.
    if (v2.X == 0 || v2.Y == 0 || v2.Z == 0 || v2.W == 0)
        return {0, 0, 0, 0};
    return {F(double(v1.X) / v2.X), F(double(v1.Y) / v2.Y), F(double(v1.Z) / v2.Z), F(double(v1.W) / v2.W)};
}

TV4f V4Divf(const TV4f& v1, float f)
{
    if (f == 0)
        return {0, 0, 0, 0};
    return {F(double(v1.X) / f), F(double(v1.Y) / f), F(double(v1.Z) / f), F(double(v1.W) / f)};
}

float V4DotProduct(const TV4f& v1, const TV4f& v2)
{
    return F(double(v1.X) * v2.X + double(v1.Y) * v2.Y + double(v1.Z) * v2.Z + double(v1.W) * v2.W);
}

TV4f V4CrossProduct(const TV4f& v1, const TV4f& v2)
{
    return {F(double(v1.Y) * v2.Z - double(v1.Z) * v2.Y), F(double(v1.Z) * v2.X - double(v1.X) * v2.Z),
            F(double(v1.X) * v2.Y - double(v1.Y) * v2.X), 0};
}

float V4Length(const TV4f& v1)
{
    return F(std::sqrt(Norm3(v1.X, v1.Y, v1.Z)));
}

float V4Norm(const TV4f& v1)
{
    return F(Norm3(v1.X, v1.Y, v1.Z));
}

TV4f V4Normalize(const TV4f& v1)
{
    const double r = 1.0 / std::sqrt(Norm3(v1.X, v1.Y, v1.Z));
    return {F(v1.X * r), F(v1.Y * r), F(v1.Z * r), 0};
}

bool V4Equals(const TV4f& v1, const TV4f& v2)
{
    return v1.X == v2.X && v1.Y == v2.Y && v1.Z == v2.Z && v1.W == v2.W;
}

// W counts here but not in V4Length: (0, 0, 0, 1) is not null, yet its length is 0.
bool V4IsNull(const TV4f& v1)
{
    return v1.X == 0 && v1.Y == 0 && v1.Z == 0 && v1.W == 0;
}

// A distance of 0 doesn't imply V4Equals, since that also compares W.
float V4Distance(const TV4f& v1, const TV4f& v2)
{
    return F(std::sqrt(Dist3(v1.X, v1.Y, v1.Z, v2.X, v2.Y, v2.Z)));
}

float V4Distance2(const TV4f& v1, const TV4f& v2)
{
    return F(Dist3(v1.X, v1.Y, v1.Z, v2.X, v2.Y, v2.Z));
}

TV4f V4Abs(const TV4f& v1)
{
    return {std::fabs(v1.X), std::fabs(v1.Y), std::fabs(v1.Z), std::fabs(v1.W)};
}

TV4f V4RotateAroundX(const TV4f& v1, float alpha)
{
    const TV3f r = V3RotateAroundX(V4ToV3(v1), alpha);
    return {r.X, r.Y, r.Z, v1.W};
}

TV4f V4RotateAroundY(const TV4f& v1, float alpha)
{
    const TV3f r = V3RotateAroundY(V4ToV3(v1), alpha);
    return {r.X, r.Y, r.Z, v1.W};
}

TV4f V4RotateAroundZ(const TV4f& v1, float alpha)
{
    const TV3f r = V3RotateAroundZ(V4ToV3(v1), alpha);
    return {r.X, r.Y, r.Z, v1.W};
}

float V4AngleCosine(const TV4f& v1, const TV4f& v2)
{
    const double dot = double(v1.X) * v2.X + double(v1.Y) * v2.Y + double(v1.Z) * v2.Z + double(v1.W) * v2.W;
    return F(dot / (std::sqrt(Norm3(v2.X, v2.Y, v2.Z)) * std::sqrt(Norm3(v1.X, v1.Y, v1.Z))));
}

} // namespace vx
