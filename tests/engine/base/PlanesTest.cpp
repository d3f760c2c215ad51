/*
 * Checks plane, distance, area, frustum and projection functions against results that can be
 * worked out by hand. A plane is held as four numbers, a normal and an offset, and the value at a
 * point is their sum of products, positive on the side the normal points to. Most functions are
 * called with small whole numbers and compared within a tolerance, while exact comparison is kept
 * for results that must come back unrounded. The tests share no state and can run in any order.
 */
#include "engine/base/VectorGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vx {
namespace {

void ExpectNear(const TAffineVector& actual, const TAffineVector& expected, float tolerance = 1e-6f)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// Compares the fourth component too, which is the offset when a plane is passed.
void ExpectNear(const TVector& actual, const TVector& expected, float tolerance = 1e-6f)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

TEST(Planes, MakeEvaluateAndNormalise)
{
    // The edges run along x and y, and their cross product gives the normal +z. The plane passes
    // through the origin, so the offset is 0.
    const THmgPlane xy = PlaneMake(TAffineVector{0, 0, 0}, TAffineVector{1, 0, 0}, TAffineVector{0, 1, 0});
    EXPECT_EQ(xy, (THmgPlane{0, 0, 1, 0}));
    EXPECT_EQ(PlaneEvaluatePoint(xy, TAffineVector{0, 0, 5}), 5);
    EXPECT_EQ(PlaneEvaluatePoint(xy, TVector{3, 4, -2, 9}), -2); // w ignored

    // Three points: unit normal, counter-clockwise towards the viewer.
    ExpectNear(PlaneMake(TVector{0, 0, 2, 1}, TVector{0, 3, 2, 1}, TVector{3, 0, 2, 1}), {0, 0, -1, 2});
    TAffineVector n;
    // The edges (0, 2, 0) and (0, 0, 2) have the cross product (4, 0, 0), which is scaled to
    // length 1.
    CalcPlaneNormal(TVector{0, 0, 0, 1}, TVector{0, 2, 0, 1}, TVector{0, 0, 2, 1}, n);
    ExpectNear(n, {1, 0, 0});

    // Point and normal: the normal is kept as given.
    EXPECT_EQ(PlaneMake(TAffineVector{1, 2, 3}, TAffineVector{0, 0, 2}), (THmgPlane{0, 0, 2, -6}));
    EXPECT_EQ(PlaneMake(TVector{1, 2, 3, 1}, TVector{0, 4, 0, 7}), (THmgPlane{0, 4, 0, -8}));

    THmgPlane p{0, 0, 2, 4};
    // The offset is divided by the normal's length along with the normal. Scaling the normal alone
    // would move the plane.
    NormalizePlane(p);
    ExpectNear(p, {0, 0, 1, 2});
    // A normal of length zero can't be scaled, so the plane must come back unchanged instead of
    // filled with infinities or NaN.
    THmgPlane zero{0, 0, 0, 3};
    NormalizePlane(zero);
    EXPECT_EQ(zero, (THmgPlane{0, 0, 0, 3}));

    TDoubleHmgPlane wide;
    SetPlane(wide, THmgPlane{0.1f, 2, 3, 4});
    // Widening keeps the rounding of the float, so the result equals 0.1f as a double and not the
    // double 0.1.
    EXPECT_EQ(wide[0], static_cast<double>(0.1f));
}

TEST(Planes, HalfSpaceIsStrictAndDistanceUnscaled)
{
    struct Case {
        TAffineVector point;
        bool inside;
        float distance;
    };
    // The normal has length 2 and the distance isn't divided by it: at y = 1.5 it is 0.5 times 2,
    // or 1, and at y = -1 it is -2 times 2, or -4. A point on the plane counts as outside.
    const TAffineVector planePoint{0, 1, 0}, normal{0, 2, 0};
    for (const Case& c : {Case{{5, 1, 7}, false, 0}, Case{{0, 1.5f, 0}, true, 1}, Case{{0, -1, 0}, false, -4}}) {
        EXPECT_EQ(PointIsInHalfSpace(c.point, planePoint, normal), c.inside) << c.point[1];
        EXPECT_EQ(PointIsInHalfSpace(VectorMake(c.point, 1), VectorMake(planePoint, 1), VectorMake(normal)), c.inside);
        EXPECT_EQ(PointPlaneDistance(c.point, planePoint, normal), c.distance);
        EXPECT_EQ(PointPlaneDistance(VectorMake(c.point, 1), VectorMake(planePoint, 1), VectorMake(normal)),
                  c.distance);
    }
}

TEST(Planes, PointsAgainstLinesAndSegments)
{
    // With coordinates like these, computing start plus the whole difference could miss stop by a
    // rounding step. The exact comparison below therefore needs the end point itself to be
    // returned.
    const TAffineVector start{1.1f, 2.3f, -0.7f}, stop{4.9f, -1.3f, 2.2f};
    struct Case {
        TAffineVector point;
        TAffineVector closest;
    };
    // Beyond either end the end itself comes back exactly.
    for (const Case& c : {Case{{10, -9, 8}, stop}, Case{{-8, 9, -7}, start}}) {
        EXPECT_EQ(PointSegmentClosestPoint(c.point, start, stop), c.closest);
        EXPECT_FLOAT_EQ(PointSegmentDistance(c.point, start, stop), VectorDistance(c.point, c.closest));
    }
    ExpectNear(PointSegmentClosestPoint({1, 5, 0}, {0, 0, 0}, {4, 0, 0}), {1, 0, 0});
    EXPECT_FLOAT_EQ(PointSegmentDistance({1, 5, 0}, {0, 0, 0}, {4, 0, 0}), 5);
    // Both ends coincide, so there is no direction to project on and the shared point is the
    // answer.
    EXPECT_EQ(PointSegmentClosestPoint({1, 5, 0}, {2, 2, 2}, {2, 2, 2}), (TAffineVector{2, 2, 2}));

    // The third argument is a direction here, not a second point, and needn't have length 1: the
    // dot product -6 over the squared length 4 gives -1.5, and -1.5 times 2 is -3.
    ExpectNear(PointLineClosestPoint({-3, 4, 0}, {0, 0, 0}, {2, 0, 0}), {-3, 0, 0}); // lines are unbounded
    EXPECT_FLOAT_EQ(PointLineDistance({-3, 4, 0}, {0, 0, 0}, {2, 0, 0}), 4);
    // A zero direction leaves just the line's own point.
    EXPECT_EQ(PointLineClosestPoint({-3, 4, 0}, {1, 1, 1}, {0, 0, 0}), (TAffineVector{1, 1, 1}));
}

TEST(Planes, SegmentToSegment)
{
    struct Case {
        TAffineVector s0a, s0b, s1a, s1b;
        TAffineVector c0, c1;
        float distance;
    };
    // For parallel segments many pairs of points are equally close, so the expected pair also
    // fixes which one is chosen. Segments shrunk to a point must not lead to a division by zero.
    const Case cases[] = {
        // Crossing at right angles, one unit apart.
        {{-1, 0, 0}, {1, 0, 0}, {0, -1, 1}, {0, 1, 1}, {0, 0, 0}, {0, 0, 1}, 1},
        // Both clamped to their ends.
        {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}, {1, 0, 0}, {2, 1, 0}, std::sqrt(2.0f)},
        // Parallel and overlapping: the second segment's start against the first.
        {{0, 0, 0}, {2, 0, 0}, {1, 3, 0}, {5, 3, 0}, {1, 0, 0}, {1, 3, 0}, 3},
        // A point against a segment.
        {{1, 1, 0}, {1, 1, 0}, {0, 0, 0}, {4, 0, 0}, {1, 1, 0}, {1, 0, 0}, 1},
        // Two points.
        {{1, 1, 1}, {1, 1, 1}, {1, 3, 1}, {1, 3, 1}, {1, 1, 1}, {1, 3, 1}, 2},
    };
    for (const Case& c : cases) {
        TAffineVector c0, c1;
        SegmentSegmentClosestPoint(c.s0a, c.s0b, c.s1a, c.s1b, c0, c1);
        ExpectNear(c0, c.c0);
        ExpectNear(c1, c.c1);
        EXPECT_FLOAT_EQ(SegmentSegmentDistance(c.s0a, c.s0b, c.s1a, c.s1b), c.distance);
    }
}

TEST(Planes, Areas)
{
    std::vector<TAffineVector> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    EXPECT_FLOAT_EQ(PolygonArea(square.data(), 4), 1);
    EXPECT_FLOAT_EQ(PolygonSignedArea(square.data(), 4), 1);
    // Fewer than three points enclose nothing, and the result is exactly 0.
    EXPECT_EQ(PolygonArea(square.data(), 2), 0);
    EXPECT_EQ(PolygonSignedArea(square.data(), 2), 0);
    std::vector<TAffineVector> clockwise(square.rbegin(), square.rend());
    // The sign follows the winding: counter-clockwise in the xy plane is positive, and reversing
    // the points flips it.
    EXPECT_FLOAT_EQ(PolygonSignedArea(clockwise.data(), 4), -1);
    EXPECT_FLOAT_EQ(PolygonArea(clockwise.data(), 4), 1);
    // Standing in the xz plane: a real area, no signed area in xy.
    std::vector<TAffineVector> upright = {{0, 0, 0}, {2, 0, 0}, {2, 0, 3}, {0, 0, 3}};
    EXPECT_FLOAT_EQ(PolygonArea(upright.data(), 4), 6);
    EXPECT_EQ(PolygonSignedArea(upright.data(), 4), 0);

    EXPECT_FLOAT_EQ(TriangleArea({0, 0, 0}, {0, 4, 0}, {0, 0, 3}), 6);
    EXPECT_FLOAT_EQ(TriangleSignedArea({0, 0, 0}, {4, 0, 0}, {0, 3, 0}), 6);
    EXPECT_FLOAT_EQ(TriangleSignedArea({0, 0, 0}, {0, 3, 0}, {4, 0, 0}), -6);
}

// A scaling matrix that leaves w alone. With three ones it is the identity.
TMatrix Diagonal(float x, float y, float z)
{
    TMatrix m{};
    m[0][0] = x;
    m[1][1] = y;
    m[2][2] = z;
    m[3][3] = 1;
    return m;
}

TEST(Planes, FrustumPlanesAreUnitAndInward)
{
    // Clip space [-1, 1] scaled by 2: the view volume is [-0.5, 0.5] on every axis.
    const TFrustum f = ExtractFrustumFromModelViewProjection(Diagonal(2, 2, 2));
    // The left limit is 2x + 1 >= 0. Dividing (2, 0, 0, 1) by the normal's length 2 gives (1, 0,
    // 0, 0.5).
    ExpectNear(f.pLeft, {1, 0, 0, 0.5f});
    ExpectNear(f.pTop, {0, -1, 0, 0.5f});
    ExpectNear(f.pRight, {-1, 0, 0, 0.5f});
    ExpectNear(f.pBottom, {0, 1, 0, 0.5f});
    ExpectNear(f.pNear, {0, 0, 1, 0.5f});
    ExpectNear(f.pFar, {0, 0, -1, 0.5f});

    struct Case {
        TAffineVector centre;
        float radius;
        bool clipped;
    };
    // A sphere is clipped once its centre lies further outside a plane than its radius. At x = 0.6
    // it is 0.1 beyond the right plane and stays, at x = 0.9 it is 0.4 beyond and goes.
    const Case cases[] = {
        {{0, 0, 0}, 0.1f, false},    {{0.6f, 0, 0}, 0.25f, false},  // straddles the right plane
        {{0.9f, 0, 0}, 0.25f, true}, {{0, 0, -0.7f}, 0.25f, false}, // outside the near plane by less than the radius
        {{0, 0, -2}, 0.25f, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsVolumeClipped(c.centre, c.radius, f), c.clipped) << c.centre[0] << " " << c.centre[2];
}

TEST(Planes, VisibleRadius)
{
    // The expected value is distance times radius over the root of their squared difference: 2
    // over the root of 3 here, 30 over the root of 91 next. At or inside the surface that root
    // would be zero or undefined, so the radius itself is returned.
    EXPECT_NEAR(SphereVisibleRadius(2, 1), 2 / std::sqrt(3.0f), 1e-6);
    EXPECT_NEAR(SphereVisibleRadius(10, 3), 30 / std::sqrt(91.0f), 1e-6);
    EXPECT_EQ(SphereVisibleRadius(0.5f, 1), 1); // seen from inside
    EXPECT_EQ(SphereVisibleRadius(1, 1), 1);    // seen from the surface
}

// Divides by w, so it must not be given a point that the matrix sends to w = 0.
TVector Project(const TVector& v, const TMatrix& m)
{
    TVector r = VectorTransform(v, m);
    return {r[0] / r[3], r[1] / r[3], r[2] / r[3], 1};
}

TEST(Planes, FlatteningMatrices)
{
    // Along (1, -1, 0) onto y = 0.
    const TMatrix parallel = MakeParallelProjectionMatrix({0, 1, 0, 0}, {1, -1, 0, 0});
    // From height 2 it takes two steps along (1, -1, 0) to reach y = 0, which moves x by 2 and
    // leaves z alone.
    ExpectNear(VectorTransform(TVector{0, 2, 5, 1}, parallel), {2, 0, 5, 1});
    // A direction lying in the plane never meets it, and the identity comes back.
    const TMatrix parallelToPlane = MakeParallelProjectionMatrix({0, 1, 0, 0}, {1, 0, 0, 0});
    EXPECT_EQ(parallelToPlane, Diagonal(1, 1, 1));

    // A point light at (0, 2, 0) throws (1, 1, 0) onto y = 0 at (2, 0, 0).
    const TVector light{0, 2, 0, 1};
    const TMatrix shadow = MakeShadowMatrix({0, 0, 0, 1}, {0, 1, 0, 0}, light);
    // The light has no shadow of its own and maps to all zeros, which is why it is checked without
    // Project.
    EXPECT_EQ(VectorTransform(light, shadow), (TVector{0, 0, 0, 0}));
    ExpectNear(Project({1, 1, 0, 1}, shadow), {2, 0, 0, 1});
    // A directional light straight down drops points vertically.
    const TMatrix sun = MakeShadowMatrix({0, -1, 0, 1}, {0, 1, 0, 0}, {0, 1, 0, 0});
    // The plane is y = -1, so only the height changes.
    ExpectNear(Project({3, 4, 5, 1}, sun), {3, -1, 5, 1});

    const TMatrix mirror = MakeReflectionMatrix({0, 1, 0}, {0, 1, 0});
    // Mirrored at y = 1, height 5 becomes 2 - 5 = -3. With w = 0 the vector is a direction, the
    // plane's position drops out, and 5 becomes -5.
    ExpectNear(VectorTransform(TVector{3, 5, 2, 1}, mirror), {3, -3, 2, 1});
    ExpectNear(VectorTransform(TVector{3, 5, 2, 0}, mirror), {3, -5, 2, 0});
}

} // namespace
} // namespace vx
