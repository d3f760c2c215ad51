/*
 * Checks the quaternion side of the geometry library: building, multiplying, normalising,
 * interpolating, and converting to and from matrices, Euler angles, packed form, point pairs and
 * axis-angle vectors. The tests are independent of one another and share only the constants and
 * small helpers at the top. Results that must follow the same arithmetic as the expected value are
 * compared bit for bit, the rest component by component within a tolerance. Random inputs come
 * from generators with fixed seeds, so a failure can be repeated.
 */
#include "engine/base/VectorGeometry.h"
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace vx {
namespace {

constexpr double kPi = 3.141592653589793;
// Both the sine and the cosine of 45 degrees. A quaternion holds half the rotation angle, so Q(0,
// 0, kRootHalf, kRootHalf) is a 90 degree turn about z.
const float kRootHalf = static_cast<float>(std::sqrt(0.5));

// Takes the imaginary parts first and the real part last, so the identity rotation is written Q(0,
// 0, 0, 1).
TQuaternion Q(float x, float y, float z, float w)
{
    return {{x, y, z}, w};
}

// Compares signs as well as sizes. A quaternion and its negation describe the same rotation but do
// not match here, so a caller that cannot predict the sign has to align it first.
void ExpectNear(const TQuaternion& got, const TQuaternion& want, double tol = 1e-6)
{
    EXPECT_NEAR(got.ImagPart[0], want.ImagPart[0], tol);
    EXPECT_NEAR(got.ImagPart[1], want.ImagPart[1], tol);
    EXPECT_NEAR(got.ImagPart[2], want.ImagPart[2], tol);
    EXPECT_NEAR(got.RealPart, want.RealPart, tol);
}

// Stricter than comparing the floats: 0 and -0 have different bits and count as different. An
// expected value must therefore carry the right sign on its zeros too.
bool SameBits(const TQuaternion& a, const TQuaternion& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Serves four-component vectors, three-component vectors and matrix rows alike, because the loop
// takes its length from the value itself. A tolerance of 0 demands equal values, though 0 and -0
// still pass.
template <typename V> void ExpectNearV(const V& got, const V& want, double tol = 1e-6)
{
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

// Flipping all four parts leaves the rotation unchanged, which gives the tests a second spelling
// of the same rotation.
TQuaternion Negated(const TQuaternion& q)
{
    return Q(-q.ImagPart[0], -q.ImagPart[1], -q.ImagPart[2], -q.RealPart);
}

TEST(Quaternion, BasicArithmetic)
{
    // Holds two values more than are used, so that passing the whole array shows the surplus is
    // ignored.
    const float imag[] = {1, 2, 3, 4, 5};
    EXPECT_TRUE(SameBits(QuaternionMake(std::span<const float>(imag, 3), 7), Q(1, 2, 3, 7)));
    // Only three values are read; missing ones count as 0.
    EXPECT_TRUE(SameBits(QuaternionMake(imag, 7), Q(1, 2, 3, 7)));
    EXPECT_TRUE(SameBits(QuaternionMake(std::span<const float>(imag, 2), 7), Q(1, 2, 0, 7)));
    EXPECT_TRUE(SameBits(QuaternionMake({}, 1), Q(0, 0, 0, 1)));

    EXPECT_TRUE(SameBits(QuaternionConjugate(Q(1, -2, 3, 4)), Q(-1, 2, -3, 4)));
    EXPECT_EQ(QuaternionMagnitude(Q(1, 2, 2, 4)), 5);

    // i * j = k, j * i = -k, and the real parts multiply in.
    EXPECT_TRUE(SameBits(QuaternionMultiply(Q(1, 0, 0, 0), Q(0, 1, 0, 0)), Q(0, 0, 1, 0)));
    EXPECT_TRUE(SameBits(QuaternionMultiply(Q(0, 1, 0, 0), Q(1, 0, 0, 0)), Q(0, 0, -1, 0)));
    // Real part: 4 * 8 - (1 * 5 + 2 * 6 + 3 * 7) = -6. Imaginary part: 4 * (5, 6, 7) + 8 * (1, 2,
    // 3) + the cross product (-4, 8, -4) = (24, 48, 48). Small integers keep the result exact.
    EXPECT_TRUE(SameBits(QuaternionMultiply(Q(1, 2, 3, 4), Q(5, 6, 7, 8)), Q(24, 48, 48, -6)));
}

TEST(Quaternion, NormalizeFallsBackToIdentity)
{
    struct Case {
        TQuaternion in, want;
    };
    // A length of zero or nearly zero has no usable direction and must give the identity, so 1e-31
    // does not become a unit x part. In the last case the length is 5, and the negative real part
    // keeps its sign.
    const Case cases[] = {
        {Q(0, 0, 0, 0), Q(0, 0, 0, 1)},
        {Q(1e-31f, 0, 0, 0), Q(0, 0, 0, 1)},
        {Q(0, 0, 0, 2), Q(0, 0, 0, 1)},
        {Q(0, 3, 0, -4), Q(0, 0.6f, 0, -0.8f)},
    };
    for (const Case& c : cases) {
        TQuaternion q = c.in;
        NormalizeQuaternion(q);
        ExpectNear(q, c.want, 1e-7);
    }
}

TEST(Quaternion, AngleAxisTakesDegreesAndNormalisesTheAxis)
{
    const TQuaternion want = Q(0, 0, kRootHalf, kRootHalf);
    ExpectNear(QuaternionFromAngleAxis(90, {0, 0, 2}), want, 1e-7);
    ExpectNear(QuaternionFromAngleAxis(90, {0, 0, 1}), want, 1e-7);
    // Half of -180 is -90 degrees, with sine -1 and cosine 0. The sign stays on the imaginary part
    // and is not folded to +180.
    ExpectNear(QuaternionFromAngleAxis(-180, {1, 0, 0}), Q(-1, 0, 0, 0), 1e-7);

    // Roll about z, pitch about x, yaw about y: yaw * (pitch * roll).
    ExpectNear(QuaternionFromRollPitchYaw(30, 0, 0), QuaternionFromAngleAxis(30, {0, 0, 1}));
    ExpectNear(QuaternionFromRollPitchYaw(0, 0, 40), QuaternionFromAngleAxis(40, {0, 1, 0}));
    // Three different angles make any swapped factor visible. The bitwise check also fixes the
    // grouping, since rounded products depend on which pair is multiplied first.
    const TQuaternion rpy = QuaternionFromRollPitchYaw(10, 20, 30);
    const TQuaternion composed = QuaternionMultiply(
        QuaternionFromAngleAxis(30, {0, 1, 0}),
        QuaternionMultiply(QuaternionFromAngleAxis(20, {1, 0, 0}), QuaternionFromAngleAxis(10, {0, 0, 1})));
    EXPECT_TRUE(SameBits(rpy, composed));
}

TEST(Quaternion, MatrixConversions)
{
    const TMatrix m = QuaternionToMatrix(Q(0, 0, kRootHalf, kRootHalf));
    // Row vector (1, 0, 0) times m is m's first row.
    ExpectNearV(m[0], TVector{0, 1, 0, 0});
    ExpectNearV(m[1], TVector{-1, 0, 0, 0});
    ExpectNearV(m[2], TVector{0, 0, 1, 0});
    ExpectNearV(m[3], TVector{0, 0, 0, 1}, 0);
    // The copy is normalised first.
    const TMatrix scaled = QuaternionToMatrix(Q(0, 0, 3, 3));
    for (int i = 0; i < 4; ++i)
        ExpectNearV(scaled[i], m[i]);
    // The 3x3 form must equal the upper left of the 4x4 form exactly, not just closely.
    const TAffineMatrix a = QuaternionToAffineMatrix(Q(0, 0, kRootHalf, kRootHalf));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(a[i][j], m[i][j]);

    // Half turns leave a trace of -1: the largest diagonal element picks the axis.
    struct Case {
        TMatrix m;
        TQuaternion want;
    };
    // The first three have a 3x3 trace of 1 - 1 - 1 = -1, so the real part, half the root of 1 +
    // trace, is 0 and cannot serve as a divisor. The fourth is the identity with trace 3, for
    // which the real part is 1.
    const Case halfTurns[] = {
        {{{{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}}, Q(1, 0, 0, 0)},
        {{{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}}, Q(0, 1, 0, 0)},
        {{{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, Q(0, 0, 1, 0)},
        {{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, Q(0, 0, 0, 1)},
    };
    for (const Case& c : halfTurns)
        EXPECT_TRUE(SameBits(QuaternionFromMatrix(c.m), c.want));
    // Near-singular degenerate input is clamped, not a NaN.
    const TMatrix zero{};
    // An all-zero matrix is no rotation, so no particular quaternion is required of it.
    const TQuaternion fromZero = QuaternionFromMatrix(zero);
    EXPECT_FALSE(std::isnan(fromZero.RealPart) || std::isnan(fromZero.ImagPart[0]));
}

TEST(Quaternion, MatrixRoundTripKeepsTheRotationUpToSign)
{
    std::mt19937 rng(20261217);
    std::normal_distribution<float> normal;
    for (int i = 0; i < 500; ++i) {
        // Four independent normal values, once normalised, spread evenly over all rotations, so no
        // axis or angle is favoured.
        TQuaternion q = Q(normal(rng), normal(rng), normal(rng), normal(rng));
        NormalizeQuaternion(q);
        const TQuaternion back = QuaternionFromMatrix(QuaternionToMatrix(q));
        // Close to 1 if the round trip kept the sign and close to -1 if it came back negated. The
        // comparison below flips the result in the second case, since both stand for the same
        // rotation.
        const double dot = double(q.ImagPart[0]) * back.ImagPart[0] + double(q.ImagPart[1]) * back.ImagPart[1] +
                           double(q.ImagPart[2]) * back.ImagPart[2] + double(q.RealPart) * back.RealPart;
        // The trace method cancels digits close to a half turn (small real part).
        const double tol = std::fabs(q.RealPart) >= 0.1f ? 2e-5 : 1e-3;
        ExpectNear(dot < 0 ? Negated(back) : back, q, tol);
    }
}

TEST(Quaternion, PointsAndArcs)
{
    ExpectNear(QuaternionFromPoints({1, 0, 0}, {0, 1, 0}), Q(0, 0, 1, kRootHalf), 1e-7);
    ExpectNear(QuaternionFromPoints({0, 0, 1}, {0, 0, 1}), Q(0, 0, 0, 1), 0);

    TAffineVector from, to;
    // The arc between the two points is half the rotation: this 90 degree turn takes (0, 1, 0)
    // only 45 degrees round, to (-0.7071, 0.7071, 0).
    QuaternionToPoints(Q(0, 0, kRootHalf, kRootHalf), from, to);
    ExpectNearV(from, TAffineVector{0, 1, 0}, 0);
    ExpectNearV(to, TAffineVector{-kRootHalf, kRootHalf, 0}, 1e-7);
    // A negative real part mirrors the start point.
    QuaternionToPoints(Q(0.6f, 0, 0, -0.8f), from, to);
    ExpectNearV(from, TAffineVector{0, -1, 0}, 1e-6);
    ExpectNearV(to, TAffineVector{0, -0.8f, 0.6f}, 1e-6);
}

TEST(Quaternion, SlerpTakesTheShortWayAndNormalises)
{
    const TQuaternion q = QuaternionFromAngleAxis(70, {1, 2, 3});
    // The ends are opposite in sign but equal as rotations. Without turning one of them round, the
    // halfway blend would cancel to nothing instead of staying at q.
    ExpectNear(QuaternionSlerp(q, Negated(q), 0.5f), q);
    // With equal ends the angle between them is zero, so this guards against dividing by its sine.
    // The last t lies beyond 1 and must still give q.
    for (float t : {0.0f, 0.3f, 0.5f, 1.0f, 1.7f})
        ExpectNear(QuaternionSlerp(q, q, t), q);

    const TQuaternion identity = Q(0, 0, 0, 1);
    const TQuaternion quarter = QuaternionFromAngleAxis(90, {0, 0, 1});
    ExpectNear(QuaternionSlerp(identity, quarter, 0.5f), QuaternionFromAngleAxis(45, {0, 0, 1}));
    // The negated end must give the same path as the plain one: a quarter of 90 degrees is 22.5,
    // not a quarter of the long way round.
    ExpectNear(QuaternionSlerp(identity, Negated(quarter), 0.25f), QuaternionFromAngleAxis(22.5f, {0, 0, 1}));
    // Unnormalised ends come out normalised.
    EXPECT_NEAR(QuaternionMagnitude(QuaternionSlerp(Q(0, 0, 0, 2), Q(0, 0, 3, 3), 0.5f)), 1, 1e-6);
}

TEST(Quaternion, SpinSlerpDoesNotNormalise)
{
    const TQuaternion qx = QuaternionFromAngleAxis(90, {1, 0, 0}); // imaginary parts at right angles
    const TQuaternion qy = QuaternionFromAngleAxis(90, {0, 1, 0});
    struct Case {
        TQuaternion start, end;
        std::int32_t spin;
        float t;
        TQuaternion want;
    };
    // In the first case both weights are 0.7071, so the real part is 0.5 + 0.5 = 1 and the length
    // exceeds 1. One spin turns the start's weight to -0.7071, so the real parts cancel. In the
    // opposed case the end's weight is -0.5: -0.5 * -0.5 = 0.25 and -0.5 * 0.8660 = -0.4330. The
    // parallel case shows that a spin of 3 then has no effect.
    const Case cases[] = {
        {qx, qy, 0, 0.5f, Q(0.5f, 0.5f, 0, 1)},
        {qx, qy, 1, 0.5f, Q(-0.5f, 0.5f, 0, 0)},
        // Opposed imaginary parts flip the end's weight.
        {qx, QuaternionFromAngleAxis(60, {-1, 0, 0}), 0, 0.5f,
         Q(0.5f * kRootHalf + 0.25f, 0, 0, 0.5f * kRootHalf - 0.4330127f)},
        // Parallel imaginary parts interpolate linearly.
        {QuaternionFromAngleAxis(60, {0, 0, 1}), QuaternionFromAngleAxis(120, {0, 0, 1}), 3, 0.5f,
         Q(0, 0, 0.5f * (0.5f + 0.8660254f), 0.5f * (0.8660254f + 0.5f))},
    };
    for (const Case& c : cases)
        ExpectNear(QuaternionSlerp(c.start, c.end, c.spin, c.t), c.want, 2e-6);
}

TEST(Quaternion, EulerComposesInTheOrderGiven)
{
    // No angle is near 90 degrees, which keeps every order clear of gimbal lock and so on the
    // plain composition.
    const float x = 20, y = 35, z = -50;
    const TQuaternion qX = QuaternionFromAngleAxis(x, {1, 0, 0});
    const TQuaternion qY = QuaternionFromAngleAxis(y, {0, 1, 0});
    const TQuaternion qZ = QuaternionFromAngleAxis(z, {0, 0, 1});
    // Groups from the right, a * (b * c). The bitwise comparisons depend on this grouping.
    auto compose = [](const TQuaternion& a, const TQuaternion& b, const TQuaternion& c) {
        return QuaternionMultiply(a, QuaternionMultiply(b, c));
    };
    struct Case {
        TEulerOrder order;
        TQuaternion want;
    };
    // The letters give the factors from left to right, so eulXYZ is qX * (qY * qZ).
    const Case cases[] = {
        {eulXYZ, compose(qX, qY, qZ)}, {eulXZY, compose(qX, qZ, qY)}, {eulYXZ, compose(qY, qX, qZ)},
        {eulYZX, compose(qY, qZ, qX)}, {eulZXY, compose(qZ, qX, qY)}, {eulZYX, compose(qZ, qY, qX)},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(SameBits(QuaternionFromEuler(x, y, z, c.order), c.want)) << int(c.order);
    // Angles are wrapped into [-180, 180] first.
    EXPECT_TRUE(SameBits(QuaternionFromEuler(x + 360, y - 720, z, eulXYZ), compose(qX, qY, qZ)));
    // The six orders are all in the table above; 6 is none of them and has to raise the assertion.
    EXPECT_THROW(QuaternionFromEuler(x, y, z, static_cast<TEulerOrder>(6)), EAssertionFailed);
}

TEST(Quaternion, EulerGimbalLockBlendsTheNudgedCompositions)
{
    const TQuaternion at90 = QuaternionFromEuler(0, 90, 0, eulXYZ);
    // 450 - 360 and -270 + 360 both wrap to 90, so the lock must be recognised after wrapping, not
    // before.
    EXPECT_TRUE(SameBits(QuaternionFromEuler(0, 450, 0, eulXYZ), at90));
    EXPECT_TRUE(SameBits(QuaternionFromEuler(0, -270, 0, eulXYZ), at90));
    ExpectNear(at90, QuaternionFromAngleAxis(90, {0, 1, 0}), 1e-6);

    // The locked angle is y for XYZ/ZYX, z for XZY/YZX, x for YXZ/ZXY.
    struct Case {
        TEulerOrder order;
        float x, y, z;
        int locked;
    };
    // The locked angle belongs to the middle letter of the order. Each of the three axes is tried
    // at both +90 and -90.
    const Case cases[] = {
        {eulXYZ, 10, 90, 30, 1},  {eulZYX, 10, -90, 30, 1}, {eulXZY, 10, 30, 90, 2},
        {eulYZX, 10, 30, -90, 2}, {eulYXZ, 90, 10, 30, 0},  {eulZXY, -90, 10, 30, 0},
    };
    for (const Case& c : cases) {
        float lo[3] = {c.x, c.y, c.z}, hi[3] = {c.x, c.y, c.z};
        // The sum is formed in double and then rounded to Single. The nudged angles, such as
        // 89.999 and 90.001, must round exactly as in the conversion or the bitwise check below
        // fails.
        lo[c.locked] = static_cast<float>(lo[c.locked] - 0.001);
        hi[c.locked] = static_cast<float>(hi[c.locked] + 0.001);
        // Off the lock, FromEuler is the plain composition.
        const TQuaternion q1 = QuaternionFromEuler(lo[0], lo[1], lo[2], c.order);
        const TQuaternion q2 = QuaternionFromEuler(hi[0], hi[1], hi[2], c.order);
        EXPECT_TRUE(SameBits(QuaternionFromEuler(c.x, c.y, c.z, c.order), QuaternionSlerp(q1, q2, 0.5f)))
            << int(c.order);
    }
}

TEST(Quaternion, PackedRotations)
{
    const TMatrix identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // Only the three imaginary parts are stored, and for the identity they are all 0. Unpacking
    // gets the real part back from the unit length: the root of 1 - 0 is 1.
    EXPECT_EQ(PackRotationMatrix(identity), (TPackedRotationMatrix{0, 0, 0}));
    const TMatrix unpacked = UnPackRotationMatrix({0, 0, 0});
    EXPECT_EQ(std::memcmp(&unpacked, &identity, sizeof identity), 0);

    // 0.70710677 * 32767 = 23170.475 -> 23170.
    EXPECT_EQ(PackRotationMatrix(QuaternionToMatrix(Q(0, 0, kRootHalf, kRootHalf))),
              (TPackedRotationMatrix{0, 0, 23170}));
    // Both quaternions of a rotation pack the same.
    EXPECT_EQ(PackRotationMatrix(QuaternionToMatrix(Q(0, 0, -kRootHalf, -kRootHalf))),
              (TPackedRotationMatrix{0, 0, 23170}));

    std::mt19937 rng(7);
    // Near a half turn the real part rebuilt from the 15-bit imaginary part loses precision.
    std::uniform_real_distribution<float> angle(-160, 160);
    std::normal_distribution<float> normal;
    for (int i = 0; i < 200; ++i) {
        const TMatrix m =
            QuaternionToMatrix(QuaternionFromAngleAxis(angle(rng), {normal(rng), normal(rng), normal(rng)}));
        const TMatrix back = UnPackRotationMatrix(PackRotationMatrix(m));
        for (int r = 0; r < 4; ++r)
            ExpectNearV(back[r], m[r], 1.5e-3);
    }
    // Values beyond the unit sphere give a zero real part rather than a NaN.
    const TMatrix overfull = UnPackRotationMatrix({32767, 32767, 0});
    // Two full-scale parts unpack to 1 each, which would leave 1 - (1 + 1) = -1 under the root for
    // the real part.
    EXPECT_FALSE(std::isnan(overfull[0][0]));
}

TEST(Quaternion, VectorRotations)
{
    // These functions take radians, unlike QuaternionFromAngleAxis, which takes degrees.
    const float halfPi = static_cast<float>(kPi / 2);
    // The sense differs by axis. A positive angle about z takes x to -y, and about x takes z to y,
    // both against the right-hand rule; about y it takes z to x, which follows it.
    ExpectNearV(VectorRotateAroundZ({1, 0, 0}, halfPi), TAffineVector{0, -1, 0});
    ExpectNearV(VectorRotateAroundY({0, 0, 1}, halfPi), TAffineVector{1, 0, 0});
    ExpectNearV(VectorRotateAroundX({5, 0, 1}, halfPi), TAffineVector{5, 1, 0});
    TAffineVector v = {0, 3, 1};
    RotateVectorAroundY(v, halfPi);
    ExpectNearV(v, TAffineVector{1, 3, 0});
    // The new x and z each depend on both old values, so neither may be overwritten before the
    // other is computed.
    VectorRotateAroundY(v, halfPi, v); // aliasing the input
    ExpectNearV(v, TAffineVector{0, 3, -1});

    TVector p = {1, 0, 0, 7};
    RotateVector(p, TAffineVector{0, 0, 1}, halfPi);
    ExpectNearV(p, TVector{0, -1, 0, 7});
    // The axis has length 2 and must be normalised, or the vector would not come back to its
    // start. The fourth component, 7, passes through both turns untouched.
    RotateVector(p, TVector{0, 0, 2, 0}, -halfPi);
    ExpectNearV(p, TVector{1, 0, 0, 7});
}

TEST(Quaternion, VectorAngleLerp)
{
    const TAffineVector a = {0.3f, -0.2f, 0.1f};
    const TAffineVector same = VectorAngleLerp(a, a, 0.37f);
    // Equal ends must return the input itself; a detour through quaternions would leave rounding
    // errors.
    EXPECT_EQ(std::memcmp(&same, &a, sizeof a), 0);
    const TAffineVector b = {0.3f, -0.2f, 0.5f};
    ExpectNearV(VectorAngleLerp(a, b, 0), a, 1e-4);
    ExpectNearV(VectorAngleLerp(a, b, 1), b, 1e-4);
    ExpectNearV(VectorAngleLerp({0, 0, 0}, {0, 0, 0.5f}, 0.5f), TAffineVector{0, 0, 0.25f}, 1e-4);
}

TEST(Quaternion, ConvertRotation)
{
    struct Case {
        TAffineVector in;
        TVector want;
    };
    // The result holds the axis in its first three components and the angle in the fourth. A
    // negative angle keeps its sign and the axis stays positive. No rotation at all gives the z
    // axis with angle 0. The bound for that lies between 1e-41 and 2e-40, both subnormal in
    // Single, so flushing subnormals to zero would fail the last case.
    const Case single[] = {
        {{0.5f, 0, 0}, {1, 0, 0, 0.5f}},   {{0, 0, 0}, {0, 0, 1, 0}},      {{0, 0.3f, 0}, {0, 1, 0, 0.3f}},
        {{0, 0, -0.7f}, {0, 0, 1, -0.7f}}, {{1e-41f, 0, 0}, {0, 0, 1, 0}}, {{2e-40f, 0, 0}, {1, 0, 0, 2e-40f}},
    };
    for (const Case& c : single)
        EXPECT_EQ(ConvertRotation(c.in), c.want) << c.in[0] << ", " << c.in[1] << ", " << c.in[2];

    // General case: the angle of the combined rotation and the axis magnitudes from its diagonal.
    const TAffineVector angles = {0.4f, 0.3f, 0.2f};
    const TMatrix m = MatrixMultiply(MatrixMultiply(CreateRotationMatrix(TAffineVector{1, 0, 0}, angles[0]),
                                                    CreateRotationMatrix(TAffineVector{0, 1, 0}, angles[1])),
                                     CreateRotationMatrix(TAffineVector{0, 0, 1}, angles[2]));
    // The trace of a rotation matrix is 1 + 2 * cos(angle), solved here for the cosine.
    const double c = (double(m[0][0]) + m[1][1] + m[2][2] - 1) / 2;
    const TVector r = ConvertRotation(angles);
    EXPECT_NEAR(r[3], std::acos(c), 1e-6);
    // Each diagonal element is c + (1 - c) * axis[i] squared. Solving for the axis loses its sign,
    // hence the absolute value.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(std::fabs(r[i]), std::sqrt((m[i][i] - c) / (1 - c)), 1e-5);
    EXPECT_NEAR(double(r[0]) * r[0] + double(r[1]) * r[1] + double(r[2]) * r[2], 1, 1e-5);

    // A rotation too small to change the matrix in Single has no axis to speak of.
    EXPECT_EQ(ConvertRotation({1e-6f, 1e-6f, 0}), (TVector{1, 0, 0, 0}));
}

} // namespace
} // namespace vx
