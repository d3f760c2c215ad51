/*
 * Builds, combines and interpolates rotations held as quaternions, and converts them to and from
 * matrices, Euler angles, axis-angle values and a three-integer packed form.
 * QuaternionFromAngleAxis supplies the single-axis turns that the Euler and roll-pitch-yaw
 * builders chain with QuaternionMultiply, where the right-hand factor acts first. Both matrix
 * conversions go through RotationBlock, whose rows hold the images of the x, y and z axes, so
 * vectors multiply from the left. Packing reads a matrix through QuaternionFromMatrix and
 * unpacking returns through QuaternionToMatrix. No routine keeps state between calls, so the only
 * ordering rules are the order of factors and the unit length that many formulas assume.
 */
#include "engine/base/VectorGeometry.h"
#include "rtl/SysUtils.h"

#include <cmath>

namespace vx {

namespace {

constexpr double kPi = 3.141592653589793;

// Quaternion values widened for the arithmetic; every routine rounds to Single once, when it stores.
struct Quat {
    // w is the real part and comes last, in the same order as the {ImagPart, RealPart} lists that
    // Narrow fills.
    double x, y, z, w;
};

Quat Widen(const TQuaternion& q)
{
    return {q.ImagPart[0], q.ImagPart[1], q.ImagPart[2], q.RealPart};
}

TQuaternion Narrow(const Quat& q)
{
    return {{static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z)}, static_cast<float>(q.w)};
}

TQuaternion Identity()
{
    return {{0, 0, 0}, 1};
}

// Angle in 0..pi from its cosine. The sine is rebuilt from c, so c must lie in -1..1 or the square
// root is NaN; the callers below make sure of that through their branches or by clamping.
double ArcCosD(double c)
{
    return std::atan2(std::sqrt(1 - c * c), c);
}

// The upper 3 x 3 block of a unit quaternion's rotation matrix.
void RotationBlock(TQuaternion quat, float (&m)[3][3])
{
    // quat is a by-value copy, so normalising it here leaves the caller's quaternion alone. The
    // rows below hold only for unit length.
    NormalizeQuaternion(quat);
    const double x = quat.ImagPart[0], y = quat.ImagPart[1], z = quat.ImagPart[2], w = quat.RealPart;
    // Example: a quarter turn about z has z = w = 0.7071, so the first row becomes {0, 1, 0}: the
    // x axis is carried to y.
    const double rows[3][3] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (z * x - y * w)},
        {2 * (x * y - z * w), 1 - 2 * (z * z + x * x), 2 * (y * z + x * w)},
        {2 * (z * x + y * w), 2 * (y * z - x * w), 1 - 2 * (y * y + x * x)},
    };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = static_cast<float>(rows[i][j]);
}

// The axis rotations of an Euler triple placed as q1 * (q2 * q3) in the given order.
TQuaternion ComposeEuler(float x, float y, float z, TEulerOrder order)
{
    const TQuaternion qX = QuaternionFromAngleAxis(x, {1, 0, 0});
    const TQuaternion qY = QuaternionFromAngleAxis(y, {0, 1, 0});
    const TQuaternion qZ = QuaternionFromAngleAxis(z, {0, 0, 1});
    // The pointers stay null for a value outside the six orders; QuaternionFromEuler asserts that
    // the order is known before it calls here.
    const TQuaternion* q[3] = {};
    switch (order) {
    case eulXYZ:
        q[0] = &qX, q[1] = &qY, q[2] = &qZ;
        break;
    case eulXZY:
        q[0] = &qX, q[1] = &qZ, q[2] = &qY;
        break;
    case eulYXZ:
        q[0] = &qY, q[1] = &qX, q[2] = &qZ;
        break;
    case eulYZX:
        q[0] = &qY, q[1] = &qZ, q[2] = &qX;
        break;
    case eulZXY:
        q[0] = &qZ, q[1] = &qX, q[2] = &qY;
        break;
    case eulZYX:
        q[0] = &qZ, q[1] = &qY, q[2] = &qX;
        break;
    }
    // The last axis of the order's name acts first on a vector, since it is the rightmost factor.
    return QuaternionMultiply(*q[0], QuaternionMultiply(*q[1], *q[2]));
}

} // namespace

TQuaternion QuaternionMake(std::span<const float> Imag, float Real)
{
    TQuaternion q{{0, 0, 0}, Real};
    for (std::size_t i = 0; i < 3 && i < Imag.size(); ++i)
        q.ImagPart[i] = Imag[i];
    return q;
}

// For a unit quaternion this is the inverse rotation. At other lengths it is not, because nothing
// is divided by the squared magnitude.
TQuaternion QuaternionConjugate(const TQuaternion& Q)
{
    return {{-Q.ImagPart[0], -Q.ImagPart[1], -Q.ImagPart[2]}, Q.RealPart};
}

float QuaternionMagnitude(const TQuaternion& Q)
{
    const Quat q = Widen(Q);
    return static_cast<float>(std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w));
}

void NormalizeQuaternion(TQuaternion& Q)
{
    const float m = QuaternionMagnitude(Q);
    // A NaN magnitude fails this comparison too and therefore also ends as the identity.
    if (m > EPSILON2) {
        const double f = 1.0 / m;
        const Quat q = Widen(Q);
        Q = Narrow({q.x * f, q.y * f, q.z * f, q.w * f});
    } else {
        Q = Identity();
    }
}

TQuaternion QuaternionFromPoints(const TAffineVector& V1, const TAffineVector& V2)
{
    const double ax = V1[0], ay = V1[1], az = V1[2], bx = V2[0], by = V2[1], bz = V2[2];
    const double dot = ax * bx + ay * by + az * bz;
    return Narrow({ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx, std::sqrt((dot + 1) / 2)});
}

// Picks a unit vector perpendicular to Q's axis in the xy plane as the start and multiplies it by
// Q for the end. The arc spans half the rotation angle: a 90 degree turn about z gives (0, 1, 0)
// and (-0.707, 0.707, 0), which are 45 degrees apart.
void QuaternionToPoints(const TQuaternion& Q, TAffineVector& ArcFrom, TAffineVector& ArcTo)
{
    const double x = Q.ImagPart[0], y = Q.ImagPart[1], z = Q.ImagPart[2], w = Q.RealPart;
    const double s = x * x + y * y;
    TAffineVector from;
    // With the axis along z, (-y, x) has no direction to scale, so a fixed perpendicular stands in
    // for it.
    if (s == 0) {
        from = {0, 1, 0};
    } else {
        const double r = RSqrt(static_cast<float>(s));
        from = {static_cast<float>(-y * r), static_cast<float>(x * r), 0};
    }
    const double fx = from[0], fy = from[1];
    const TAffineVector to = {static_cast<float>(w * fx - z * fy), static_cast<float>(w * fy + z * fx),
                              static_cast<float>(x * fy - y * fx)};
    // The dot product of from and to equals w. Negating from after to has been computed makes it
    // positive, which keeps the arc within a quarter circle. Doing it earlier would negate both
    // ends and change nothing.
    if (w < 0)
        from = {-from[0], -from[1], 0};
    ArcFrom = from;
    ArcTo = to;
}

// Recovers one component from the diagonal and divides the sums or differences of mirrored
// elements by four times that component. The branches choose a component that is not near zero,
// since it becomes the divisor. The matrix must be a rotation without scale for these identities
// to hold.
TQuaternion QuaternionFromMatrix(const TMatrix& mat)
{
    auto m = [&mat](int i, int j) { return double(mat[i][j]); };
    // For a rotation this sum equals 4 * w * w, so s below is 4 * w and s / 4 gives w back.
    const double trace = m(0, 0) + m(1, 1) + m(2, 2) + 1;
    Quat q;
    if (trace > EPSILON2) {
        const double s = 2 * std::sqrt(trace);
        // m(1, 2) - m(2, 1) is 4 * x * w, and dividing by 4 * w leaves x. Swapping the two
        // operands would yield the inverse rotation.
        q = {(m(1, 2) - m(2, 1)) / s, (m(2, 0) - m(0, 2)) / s, (m(0, 1) - m(1, 0)) / s, s / 4};
    } else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
        // Here w is near zero and x is the largest imaginary component. Example: a half turn about
        // x has the diagonal 1, -1, -1, so the root is of 4, s = 4 and q = (1, 0, 0, 0). The fmax
        // keeps the root and the divisor above zero when the input is not an exact rotation.
        const double s = 2 * std::sqrt(std::fmax(1 + m(0, 0) - m(1, 1) - m(2, 2), double(EPSILON2)));
        q = {s / 4, (m(0, 1) + m(1, 0)) / s, (m(2, 0) + m(0, 2)) / s, (m(1, 2) - m(2, 1)) / s};
    } else if (m(1, 1) > m(2, 2)) {
        const double s = 2 * std::sqrt(std::fmax(1 + m(1, 1) - m(0, 0) - m(2, 2), double(EPSILON2)));
        q = {(m(0, 1) + m(1, 0)) / s, s / 4, (m(1, 2) + m(2, 1)) / s, (m(2, 0) - m(0, 2)) / s};
    } else {
        const double s = 2 * std::sqrt(std::fmax(1 + m(2, 2) - m(0, 0) - m(1, 1), double(EPSILON2)));
        q = {(m(2, 0) + m(0, 2)) / s, (m(1, 2) + m(2, 1)) / s, s / 4, (m(0, 1) - m(1, 0)) / s};
    }
    TQuaternion result = Narrow(q);
    NormalizeQuaternion(result);
    return result;
}

TMatrix QuaternionToMatrix(TQuaternion quat)
{
    float m[3][3];
    RotationBlock(quat, m);
    return {
        {{m[0][0], m[0][1], m[0][2], 0}, {m[1][0], m[1][1], m[1][2], 0}, {m[2][0], m[2][1], m[2][2], 0}, {0, 0, 0, 1}}};
}

TAffineMatrix QuaternionToAffineMatrix(TQuaternion quat)
{
    float m[3][3];
    RotationBlock(quat, m);
    return {{{m[0][0], m[0][1], m[0][2]}, {m[1][0], m[1][1], m[1][2]}, {m[2][0], m[2][1], m[2][2]}}};
}

// The axis may have any length except zero, because the sine is divided by it. Example: 90 degrees
// about (0, 0, 2) gives h = pi / 4 and f = 0.3536, so z = 0.7071 and w = 0.7071.
TQuaternion QuaternionFromAngleAxis(float angle, const TAffineVector& axis)
{
    const double h = static_cast<double>(DegToRad(static_cast<long double>(angle) / 2));
    const double length = std::sqrt(double(axis[0]) * axis[0] + double(axis[1]) * axis[1] + double(axis[2]) * axis[2]);
    const double f = std::sin(h) / length;
    return Narrow({axis[0] * f, axis[1] * f, axis[2] * f, std::cos(h)});
}

// Roll acts first, then pitch, then yaw. The factor order is that of eulYXZ in ComposeEuler, but
// without the angle reduction and lock handling of QuaternionFromEuler.
TQuaternion QuaternionFromRollPitchYaw(float r, float p, float y)
{
    const TQuaternion qR = QuaternionFromAngleAxis(r, {0, 0, 1});
    const TQuaternion qP = QuaternionFromAngleAxis(p, {1, 0, 0});
    const TQuaternion qY = QuaternionFromAngleAxis(y, {0, 1, 0});
    return QuaternionMultiply(qY, QuaternionMultiply(qP, qR));
}

TQuaternion QuaternionFromEuler(float x, float y, float z, TEulerOrder eulerOrder)
{
    // The lock test below recognises only +90 and -90, so the angles are reduced first.
    x = NormalizeDegAngle(x);
    y = NormalizeDegAngle(y);
    z = NormalizeDegAngle(z);
    // Points at the local copy of the middle angle, so writing through it changes what the later
    // ComposeEuler calls receive.
    float* locked = nullptr;
    switch (eulerOrder) {
    case eulXYZ:
    case eulZYX:
        locked = &y;
        break;
    case eulXZY:
    case eulYZX:
        locked = &z;
        break;
    case eulYXZ:
    case eulZXY:
        locked = &x;
        break;
    }
    Assert(locked != nullptr, "QuaternionFromEuler: unknown Euler order");
    if (std::fabs(std::fabs(double(*locked)) - 90) > EPSILON2)
        return ComposeEuler(x, y, z, eulerOrder);
    // Gimbal lock: blend the compositions just either side of it.
    const float angle = *locked;
    *locked = static_cast<float>(angle - 0.001);
    // angle keeps the original value because *locked has already been moved; the second offset
    // must start from it. For y = 90 in eulXYZ the two compositions use 89.999 and 90.001.
    const TQuaternion q1 = ComposeEuler(x, y, z, eulerOrder);
    *locked = static_cast<float>(angle + 0.001);
    const TQuaternion q2 = ComposeEuler(x, y, z, eulerOrder);
    return QuaternionSlerp(q1, q2, 0.5f);
}

// The order of factors matters: the result applies qR first and qL second. Nothing is normalised
// here, so rounding error can build up over a long chain of products.
TQuaternion QuaternionMultiply(const TQuaternion& qL, const TQuaternion& qR)
{
    const Quat l = Widen(qL), r = Widen(qR);
    return Narrow({l.w * r.x + l.x * r.w + l.y * r.z - l.z * r.y, l.w * r.y + r.w * l.y + r.x * l.z - l.x * r.z,
                   l.w * r.z + r.w * l.z + l.x * r.y - r.x * l.y, l.w * r.w - l.x * r.x - l.y * r.y - l.z * r.z});
}

TQuaternion QuaternionSlerp(const TQuaternion& source, const TQuaternion& dest, float t)
{
    const Quat a = Widen(source);
    Quat b = Widen(dest);
    double c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation. Negating one end when the dot product is negative makes the
    // blend take the shorter way round.
    if (c < 0) {
        c = -c;
        b = {-b.x, -b.y, -b.z, -b.w};
    }
    double k0, k1;
    // As c approaches 1 the sine tends to zero and the division below would break down, so close
    // ends are blended linearly. Example for the other case: c = 0 and t = 0.5 give both weights
    // 0.7071.
    if (1 - c > EPSILON2) {
        const double omega = ArcCosD(c);
        const double sinOmega = std::sin(omega);
        k0 = std::sin((1 - double(t)) * omega) / sinOmega;
        k1 = std::sin(t * omega) / sinOmega;
    } else {
        k0 = 1 - double(t);
        k1 = t;
    }
    TQuaternion result = Narrow({k0 * a.x + k1 * b.x, k0 * a.y + k1 * b.y, k0 * a.z + k1 * b.z, k0 * a.w + k1 * b.w});
    // The linear blend cuts across the arc and comes out slightly short; normalising restores unit
    // length.
    NormalizeQuaternion(result);
    return result;
}

TQuaternion QuaternionSlerp(const TQuaternion& QStart, const TQuaternion& QEnd, std::int32_t Spin, float t)
{
    double c = VectorAngleCosine(QStart.ImagPart, QEnd.ImagPart);
    bool flip = false;
    if (c < 0) {
        flip = true;
        c = -c;
    }
    double k0, k1;
    if (1 - c >= EPSILON) {
        const double theta = ArcCosD(c);
        // Each unit of Spin adds half a turn to the sweep. The weights are 1 and 0 at t = 0, and 0
        // and plus or minus 1 at t = 1, so the ends still match the inputs up to sign, which does
        // not change the rotation.
        const double phi = theta + Spin * kPi;
        const double sinTheta = std::sin(theta);
        k0 = std::sin(theta - t * phi) / sinTheta;
        k1 = std::sin(t * phi) / sinTheta;
    } else {
        k0 = 1 - double(t);
        k1 = t;
    }
    if (flip)
        k1 = -k1;
    const Quat a = Widen(QStart), b = Widen(QEnd);
    return Narrow({k0 * a.x + k1 * b.x, k0 * a.y + k1 * b.y, k0 * a.z + k1 * b.z, k0 * a.w + k1 * b.w});
}

TPackedRotationMatrix PackRotationMatrix(const TMatrix& mat)
{
    TQuaternion q = QuaternionFromMatrix(mat);
    NormalizeQuaternion(q);
    // The real part is not stored, so its sign would be lost. Folding to the equivalent quaternion
    // with w >= 0 lets UnPackRotationMatrix take the positive root.
    const double sign = q.RealPart >= 0 ? 1 : -1;
    TPackedRotationMatrix packed;
    // Unit components stay within -32767..32767 and fit the 16-bit integers. A quarter turn about
    // z stores 0.7071 * 32767, rounded to 23170.
    for (int i = 0; i < 3; ++i)
        packed[i] = static_cast<std::int16_t>(Round(static_cast<float>(sign * q.ImagPart[i] * 32767)));
    return packed;
}

TMatrix UnPackRotationMatrix(const TPackedRotationMatrix& packedMatrix)
{
    const float scale = 1.0f / 32767;
    TQuaternion q;
    for (int i = 0; i < 3; ++i)
        q.ImagPart[i] = static_cast<float>(double(packedMatrix[i]) * scale);
    const double x = q.ImagPart[0], y = q.ImagPart[1], z = q.ImagPart[2];
    // Rebuilds w from unit length. Rounding can push the sum past 1: two stored values of 23170
    // give about 1.00002. Then w becomes 0, a half turn, instead of NaN, and QuaternionToMatrix
    // normalises away the small excess.
    const double r = 1 - (x * x + y * y + z * z);
    q.RealPart = r >= 0 ? static_cast<float>(std::sqrt(r)) : 0.0f;
    return QuaternionToMatrix(q);
}

void RotateVector(TVector& vector, const TAffineVector& axis, float angle)
{
    vector = VectorTransform(vector, CreateRotationMatrix(axis, angle));
}

void RotateVector(TVector& vector, const TVector& axis, float angle)
{
    vector = VectorTransform(vector, CreateRotationMatrix(axis, angle));
}

// A positive quarter turn takes +y to -z and +z to +y.
TAffineVector VectorRotateAroundX(const TAffineVector& v, float alpha)
{
    const double c = std::cos(double(alpha)), s = std::sin(double(alpha));
    return {v[0], static_cast<float>(c * v[1] + s * v[2]), static_cast<float>(c * v[2] - s * v[1])};
}

// A positive quarter turn takes +z to +x and +x to -z.
TAffineVector VectorRotateAroundY(const TAffineVector& v, float alpha)
{
    const double c = std::cos(double(alpha)), s = std::sin(double(alpha));
    return {static_cast<float>(c * v[0] + s * v[2]), v[1], static_cast<float>(c * v[2] - s * v[0])};
}

// The result is complete before it is assigned, so vr may be the same object as v.
void VectorRotateAroundY(const TAffineVector& v, float alpha, TAffineVector& vr)
{
    vr = VectorRotateAroundY(v, alpha);
}

void RotateVectorAroundY(TAffineVector& v, float alpha)
{
    v = VectorRotateAroundY(v, alpha);
}

// A positive quarter turn takes +x to -y and +y to +x.
TAffineVector VectorRotateAroundZ(const TAffineVector& v, float alpha)
{
    const double c = std::cos(double(alpha)), s = std::sin(double(alpha));
    return {static_cast<float>(c * v[0] + s * v[1]), static_cast<float>(c * v[1] - s * v[0]), v[2]};
}

TAffineVector VectorAngleLerp(const TAffineVector& v1, const TAffineVector& v2, float t)
{
    // Equal inputs return unchanged for every t. The trip through a matrix could give back a
    // different triple of angles for the same rotation.
    if (VectorEquals(v1, v2))
        return v1;
    const TQuaternion q1 = QuaternionFromEuler(RadToDeg(v1[0]), RadToDeg(v1[1]), RadToDeg(v1[2]), eulZYX);
    const TQuaternion q2 = QuaternionFromEuler(RadToDeg(v2[0]), RadToDeg(v2[1]), RadToDeg(v2[2]), eulZYX);
    const TMatrix m = QuaternionToMatrix(QuaternionSlerp(q1, q2, t));
    TTransformations tran{};
    MatrixDecompose(m, tran);
    return {tran[ttRotateX], tran[ttRotateY], tran[ttRotateZ]};
}

TVector ConvertRotation(const TAffineVector& Angles)
{
    auto isZero = [](float a) { return std::fabs(a) < EPSILON; };
    // Turns about a single axis are answered directly, with the signed angle as given. Three zero
    // angles leave through the z case, with an angle near zero.
    const bool xZero = isZero(Angles[0]), yZero = isZero(Angles[1]), zZero = isZero(Angles[2]);
    if (yZero && zZero && !xZero)
        return {1, 0, 0, Angles[0]};
    if (xZero) {
        if (yZero)
            return {0, 0, 1, Angles[2]};
        if (zZero)
            return {0, 1, 0, Angles[1]};
    }
    const TMatrix m = MatrixMultiply(MatrixMultiply(CreateRotationMatrix(TAffineVector{1, 0, 0}, Angles[0]),
                                                    CreateRotationMatrix(TAffineVector{0, 1, 0}, Angles[1])),
                                     CreateRotationMatrix(TAffineVector{0, 0, 1}, Angles[2]));
    // The diagonal of a rotation sums to 1 + 2 * cos(angle). A quarter turn about z has the
    // diagonal 0, 0, 1 and so c = 0. The clamp at -1 keeps the roots below real.
    double c = (double(m[0][0]) + m[1][1] + m[2][2] - 1) / 2;
    if (c < -1)
        c = -1;
    else if (c >= 1 - double(EPSILON)) // no rotation left: the axis would divide by 1 - c = 0
        return {1, 0, 0, 0};
    const double t = 1 - c;
    // Rounding can leave a diagonal element a hair below c for an axis component of 0.
    auto axis = [&](int i) { return static_cast<float>(std::sqrt(std::fmax(0.0, (m[i][i] - c) / t))); };
    TVector result = {axis(0), axis(1), axis(2), static_cast<float>(ArcCosD(c))};
    const double s2 = 2 * std::sqrt(1 - c * c);
    // The diagonal gives only the size of each axis component, so the eight sign patterns are
    // tried against the off-diagonal differences, which equal 2 * sin(angle) * component. Bits 0,
    // 1 and 2 of i negate x, y and z; i = 5 tries (-, +, -). The angle itself stays in 0..pi, so
    // the direction of turn rests entirely on these signs.
    for (int i = 0; i < 8; ++i) {
        const double sx = (i & 1) ? -1 : 1, sy = (i & 2) ? -1 : 1, sz = (i & 4) ? -1 : 1;
        if (std::fabs(sx * result[0] * s2 - m[1][2] + m[2][1]) < EPSILON2 &&
            std::fabs(sy * result[1] * s2 - m[2][0] + m[0][2]) < EPSILON2 &&
            std::fabs(sz * result[2] * s2 - m[0][1] + m[1][0]) < EPSILON2) {
            result[0] = static_cast<float>(sx * result[0]);
            result[1] = static_cast<float>(sy * result[1]);
            result[2] = static_cast<float>(sz * result[2]);
            break;
        }
    }
    return result;
}

} // namespace vx
