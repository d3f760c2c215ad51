/*
 * Checks the intersection routines of the geometry library: rays against planes, triangles,
 * spheres and boxes, a line against a plane, triangles and spheres against boxes, and point
 * containment in triangles and polygons. Most tests walk a table of cases, and the text in a case
 * names it when a check fails. Outputs are filled with a marker value before a call, so a miss can
 * be shown to leave the hit point alone. Points carry 1 in the fourth component and directions
 * carry 0.
 */
#include "engine/base/VectorGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vx {
namespace {

// No case has -99 as a real coordinate, so finding it after a call means the output was not
// written.
const TVector kUnset{-99, -99, -99, -99};
const TAffineVector kUnsetAffine{-99, -99, -99};

void ExpectNear(const TAffineVector& actual, const TAffineVector& expected, float tolerance = 1e-5f)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// Includes the fourth component, so a computed point must also come back with its 1.
void ExpectNear(const TVector& actual, const TVector& expected, float tolerance = 1e-5f)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

TEST(RayCast, Planes)
{
    const TVector origin{0, 0, 0, 1}, up{0, 1, 0, 0};
    TVector hit = kUnset;
    EXPECT_TRUE(RayCastPlaneIntersect({0, 5, 0, 1}, {0, -1, 0, 0}, origin, up, &hit));
    EXPECT_EQ(hit, (TVector{0, 0, 0, 1}));

    // Pointing away: only parallelism is examined without a point to compute.
    EXPECT_TRUE(RayCastPlaneIntersect({0, 5, 0, 1}, {0, 1, 0, 0}, origin, up));
    hit = kUnset;
    // The same ray as above now misses, because asking for the point also requires it to lie ahead
    // of the start.
    EXPECT_FALSE(RayCastPlaneIntersect({0, 5, 0, 1}, {0, 1, 0, 0}, origin, up, &hit));
    EXPECT_EQ(hit, kUnset);
    EXPECT_FALSE(RayCastPlaneIntersect({0, 5, 0, 1}, {1, 0, 0, 0}, origin, up));
    // The distance to the plane is 0 here, and only a crossing strictly ahead counts.
    EXPECT_FALSE(RayCastPlaneIntersect({3, 0, 0, 1}, {0, -1, 0, 0}, origin, up, &hit)); // starts on it

    EXPECT_TRUE(RayCastPlaneXZIntersect({0, 10, 0, 1}, {0, -1, 0, 0}, 0, &hit));
    EXPECT_EQ(hit, (TVector{0, 0, 0, 1}));
    // From height 10 to 4 at -2 per step takes t = 3, which moves x from 1 to 4.
    EXPECT_TRUE(RayCastPlaneXZIntersect({1, 10, 0, 1}, {1, -2, 0, 0}, 4, &hit));
    EXPECT_EQ(hit, (TVector{4, 4, 0, 1}));
    // Unlike the general plane test, this one rejects a ray pointing away even when no point is
    // asked for.
    EXPECT_FALSE(RayCastPlaneXZIntersect({0, 10, 0, 1}, {0, 1, 0, 0}, 0));
    EXPECT_FALSE(RayCastPlaneXZIntersect({0, 10, 0, 1}, {1, 0, 0, 0}, 0));
}

TEST(RayCast, Triangle)
{
    const TAffineVector p1{0, 0, 0}, p2{2, 0, 0}, p3{0, 2, 0};
    struct Case {
        TVector start, vector;
        bool hit;
        const char* what;
    };
    // The border belongs to the triangle: corners and edges are hits. The slanted edge is x + y =
    // 2, so (1, 1) lies on it while (1.5, 1.5) is beyond. A ray from behind hits as well, but a
    // start at distance 0 does not.
    const Case cases[] = {
        {{0.5f, 0.5f, 5, 1}, {0, 0, -1, 0}, true, "interior"},
        {{0.5f, 0.5f, 5, 1}, {0, 0, -10, 0}, true, "long direction"},
        {{0.5f, 0.5f, -5, 1}, {0, 0, 1, 0}, true, "back face"},
        {{0, 0, 5, 1}, {0, 0, -1, 0}, true, "vertex p1"},
        {{2, 0, 5, 1}, {0, 0, -1, 0}, true, "vertex p2"},
        {{0, 2, 5, 1}, {0, 0, -1, 0}, true, "vertex p3"},
        {{1, 1, 5, 1}, {0, 0, -1, 0}, true, "edge p2-p3"},
        {{1, 0, 5, 1}, {0, 0, -1, 0}, true, "edge p1-p2"},
        {{0.5f, 0.5f, 0, 1}, {0, 0, -1, 0}, false, "starting on the triangle"},
        {{0.5f, 0.5f, 5, 1}, {0, 0, 1, 0}, false, "pointing away"},
        {{1.5f, 1.5f, 5, 1}, {0, 0, -1, 0}, false, "beside"},
        {{0.5f, 0.5f, 0, 1}, {1, 0, 0, 0}, false, "in its plane"},
    };
    for (const Case& c : cases) {
        TVector point = kUnset, normal = kUnset;
        EXPECT_EQ(RayCastTriangleIntersect(c.start, c.vector, p1, p2, p3, &point, &normal), c.hit) << c.what;
        if (c.hit) {
            // Every hitting ray runs along z, so the hit point keeps the start's x and y and lands
            // on z = 0.
            ExpectNear(point, {c.start[0], c.start[1], 0, 1});
            EXPECT_EQ(normal, (TVector{0, 0, 4, 0})) << c.what; // (p2 - p1) x (p3 - p1), not normalised
        } else {
            // Only the point is held to the marker on a miss; the normal is not examined.
            EXPECT_EQ(point, kUnset) << c.what;
        }
    }
    EXPECT_TRUE(RayCastTriangleIntersect({0.5f, 0.5f, 5, 1}, {0, 0, -1, 0}, p1, p2, p3));
}

TEST(RayCast, Spheres)
{
    const TVector centre{0, 0, 0, 1}, xAxis{1, 0, 0, 0};
    struct Case {
        TVector start;
        std::int32_t count;
        TVector i1, i2;
        const char* what;
    };
    // The count says how many of the outputs are filled, with the nearer crossing first, and the
    // unused ones keep the marker. Crossings behind the start are dropped, so a start inside the
    // sphere yields just the exit. A tangent gives a single point.
    const Case cases[] = {
        {{0, 0, 0, 1}, 1, {1, 0, 0, 1}, kUnset, "from the centre: the exit"},
        {{0.5f, 0, 0, 1}, 1, {1, 0, 0, 1}, kUnset, "from inside"},
        {{-5, 0, 0, 1}, 2, {-1, 0, 0, 1}, {1, 0, 0, 1}, "from in front: nearer first"},
        {{5, 0, 0, 1}, 0, kUnset, kUnset, "from beyond, pointing away"},
        {{-5, 1, 0, 1}, 1, {0, 1, 0, 1}, kUnset, "tangent ahead"},
        {{5, 1, 0, 1}, 0, kUnset, kUnset, "tangent behind"},
        {{-5, 2, 0, 1}, 0, kUnset, kUnset, "passing by"},
    };
    for (const Case& c : cases) {
        TVector i1 = kUnset, i2 = kUnset;
        EXPECT_EQ(RayCastSphereIntersect(c.start, xAxis, centre, 1, i1, i2), c.count) << c.what;
        ExpectNear(i1, c.i1);
        ExpectNear(i2, c.i2);
    }
    TVector i1 = kUnset, i2 = kUnset;
    // The only contact is the start itself, at distance 0, and that is not counted.
    EXPECT_EQ(RayCastSphereIntersect({-1, 0, 0, 1}, {0, 1, 0, 0}, centre, 1, i1, i2), 0); // on the surface, tangent

    // The nearest point of the ray is (5, 0, 0), straight below the target, which leaves a
    // distance of 3.
    EXPECT_FLOAT_EQ(RayCastMinDistToPoint({0, 0, 0, 1}, xAxis, {5, 3, 0, 1}), 3);
    // The foot of the perpendicular would lie behind the start, so the distance is taken from the
    // start: the root of 16 + 9 is 5.
    EXPECT_FLOAT_EQ(RayCastMinDistToPoint({0, 0, 0, 1}, xAxis, {-4, 3, 0, 1}), 5); // behind: from the start
    // A radius equal to the distance counts as a hit; 2.9 against 3 does not.
    EXPECT_TRUE(RayCastIntersectsSphere({0, 0, 0, 1}, xAxis, {5, 3, 0, 1}, 3));
    EXPECT_FALSE(RayCastIntersectsSphere({0, 0, 0, 1}, xAxis, {5, 3, 0, 1}, 2.9f));
    EXPECT_FALSE(RayCastIntersectsSphere({0, 0, 0, 1}, xAxis, {-4, 3, 0, 1}, 4.9f));
    EXPECT_TRUE(RayCastIntersectsSphere({0, 0, 0, 1}, xAxis, {-4, 3, 0, 1}, 5));
}

TEST(RayCast, Box)
{
    const TAffineVector mn{0, 0, 0}, mx{1, 1, 1};
    struct Case {
        TAffineVector start, vector;
        bool hit;
        TAffineVector point;
        const char* what;
    };
    // A start inside the box or on its surface is itself the hit point, whatever the direction,
    // even a zero one. The slanted ray reaches x = 0 at t = 0.5, where y is 0.5 + 0.5 * 0.2 = 0.6.
    const Case cases[] = {
        {{0, 0.5f, 0.5f}, {-1, 0, 0}, true, {0, 0.5f, 0.5f}, "on a face: inside"},
        {{0.5f, 0.5f, 0.5f}, {0, 0, 0}, true, {0.5f, 0.5f, 0.5f}, "inside"},
        {{-1, 0.5f, 0.5f}, {1, 0, 0}, true, {0, 0.5f, 0.5f}, "straight in"},
        {{-1, 0.5f, 0.5f}, {2, 0.2f, 0}, true, {0, 0.6f, 0.5f}, "slanted"},
        {{2, 2, 0.5f}, {-1, -1, 0}, true, {1, 1, 0.5f}, "through an edge"},
        {{-1, 2, 0.5f}, {1, 0, 0}, false, kUnsetAffine, "passing by"},
        {{-1, 0.5f, 0.5f}, {-1, 0, 0}, false, kUnsetAffine, "pointing away"},
        {{-1, 0.5f, 0.5f}, {0, 1, 0}, false, kUnsetAffine, "parallel to the face"},
    };
    for (const Case& c : cases) {
        TAffineVector point = kUnsetAffine;
        EXPECT_EQ(RayCastBoxIntersect(c.start, c.vector, mn, mx, &point), c.hit) << c.what;
        ExpectNear(point, c.point);
    }
}

TEST(RayCast, LineAgainstPlane)
{
    // Coefficients of a * x + b * y + c * z + d = 0, here the plane y = 0.
    const THmgPlane ground{0, 1, 0, 0};
    TVector point = kUnset;
    // The result has three values: -1 when the line lies in the plane, 0 when it runs parallel
    // beside it, and 1 when they cross. The point is written only for 1.
    EXPECT_EQ(IntersectLinePlane({1, 0, 0, 1}, {1, 0, 0, 0}, ground, &point), -1);
    EXPECT_EQ(point, kUnset);
    EXPECT_EQ(IntersectLinePlane({1, 2, 0, 1}, {1, 0, 0, 0}, ground, &point), 0);
    EXPECT_EQ(point, kUnset);
    // A line is unbounded: the crossing behind the point counts.
    EXPECT_EQ(IntersectLinePlane({1, 2, 0, 1}, {1, 1, 0, 0}, ground, &point), 1);
    // From height 2 at +1 per step the plane is met at t = -2, so x is 1 - 2 = -1.
    EXPECT_EQ(point, (TVector{-1, 0, 0, 1}));
    EXPECT_EQ(IntersectLinePlane({1, 2, 0, 1}, {1, 1, 0, 0}, ground), 1);
}

TEST(RayCast, TriangleAgainstBox)
{
    const TAffineVector mn{-0.1f, -0.1f, -0.1f}, mx{0.1f, 0.1f, 0.1f};
    struct Case {
        TAffineVector p1, p2, p3;
        bool hit;
        const char* what;
    };
    // No single kind of check is enough for these cases. In the first, no corner is in the box and
    // no triangle edge comes near it, so only the box's edges piercing the triangle reveal the
    // hit. In the third it is the reverse: the triangle is too small to reach any edge of the box.
    // The last one shares a plane with the box but starts at x = 1, well past 0.1.
    const Case cases[] = {
        {{-10, -10, 0}, {10, -10, 0}, {0, 10, 0}, true, "large triangle through the box"},
        {{-10, -10, 0.05f}, {10, 0, -0.05f}, {0, 10, 0.02f}, true, "large slanted triangle"},
        {{-0.05f, 0, 0}, {0.05f, 0, 0}, {0, 0.05f, 0}, true, "wholly inside"},
        {{-1, 0, 0}, {1, 0, 0}, {0, 0, 5}, true, "an edge crosses"},
        {{0.05f, 0.05f, 0.05f}, {3, 0, 0}, {0, 3, 0}, true, "one corner inside"},
        {{5, 5, 5}, {6, 5, 5}, {5, 6, 5}, false, "far away"},
        {{-10, -10, 0.5f}, {10, -10, 0.5f}, {0, 10, 0.5f}, false, "large, above the box"},
        {{1, 1, 0}, {3, 1, 0}, {1, 3, 0}, false, "beside the box in its plane"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IntersectTriangleBox(c.p1, c.p2, c.p3, mn, mx), c.hit) << c.what;
}

// The rows are the box's axes in world space followed by its centre. The fourth components mark
// the axes as directions and the centre as a point.
TMatrix BoxMatrix(const TAffineVector& x, const TAffineVector& y, const TAffineVector& z, const TAffineVector& c)
{
    return {VectorMake(x, 0), VectorMake(y, 0), VectorMake(z, 0), VectorMake(c, 1)};
}

TEST(RayCast, SphereAgainstBox)
{
    const TMatrix axisAligned = BoxMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0});
    // The box's x axis along world y, its y axis along world -x, centred at (10, 0, 0).
    const TMatrix turned = BoxMatrix({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {10, 0, 0});
    // The scale holds full edge lengths, so a scale of 2 puts the faces 1 away from the centre.
    // Point and normal are in world space.
    struct Case {
        const TMatrix* box;
        TAffineVector scale;
        TVector centre;
        float radius;
        bool hit;
        TAffineVector point, normal;
        float depth;
        const char* what;
    };
    const float s = std::sqrt(0.5f);
    // With the sphere's centre inside the box, the point is that centre and the depth is the
    // radius plus the distance to the nearest face: 0.5 + (1 - 0.8) = 0.7. With the centre
    // outside, the point is the nearest one on the box and the depth is the radius minus the
    // distance: 0.6 - 0.5 = 0.1. In the turned box, world y runs along the box's x axis, so the
    // half size that counts is 2 / 2 = 1 and the depth inside is 1 + 0.1 = 1.1.
    const Case cases[] = {
        {&axisAligned, {2, 2, 2}, {1, 0.2f, 0.3f, 1}, 0.5f, true, {1, 0.2f, 0.3f}, {1, 0, 0}, 0.5f, "centre on a face"},
        {&axisAligned, {2, 2, 2}, {0.1f, 0.8f, 0, 1}, 0.5f, true, {0.1f, 0.8f, 0}, {0, 1, 0}, 0.7f, "inside"},
        {&axisAligned, {2, 2, 2}, {0, 0, -0.9f, 1}, 0.5f, true, {0, 0, -0.9f}, {0, 0, -1}, 0.6f, "inside, low"},
        {&axisAligned, {2, 2, 2}, {1.5f, 0, 0, 1}, 0.6f, true, {1, 0, 0}, {1, 0, 0}, 0.1f, "outside, touching"},
        {&axisAligned, {2, 2, 2}, {2, 2, 0, 1}, 1.5f, true, {1, 1, 0}, {s, s, 0}, 1.5f - std::sqrt(2.0f), "corner"},
        {&turned, {2, 4, 6}, {10, 0.9f, 0, 1}, 1, true, {10, 0.9f, 0}, {0, 1, 0}, 1.1f, "turned, inside"},
        {&turned, {2, 4, 6}, {10, 1.5f, 0, 1}, 1, true, {10, 1, 0}, {0, 1, 0}, 0.5f, "turned, outside"},
        {&axisAligned, {2, 2, 2}, {3, 0, 0, 1}, 0.5f, false, kUnsetAffine, kUnsetAffine, -99, "apart"},
    };
    for (const Case& c : cases) {
        TAffineVector point = kUnsetAffine, normal = kUnsetAffine;
        float depth = -99;
        EXPECT_EQ(IntersectSphereBox(c.centre, c.radius, *c.box, c.scale, &point, &normal, &depth), c.hit) << c.what;
        ExpectNear(point, c.point);
        ExpectNear(normal, c.normal);
        EXPECT_NEAR(depth, c.depth, 1e-5) << c.what;
    }
    EXPECT_TRUE(IntersectSphereBox({0, 0, 0, 1}, 1, axisAligned, {2, 2, 2}));
}

TEST(RayCast, BarycentricCoordinates)
{
    struct Case {
        TAffineVector v1, v2, v3, p;
        bool inside;
        float u, v;
    };
    const TAffineVector a{1, 0, 0}, b{0, 1, 0}, o{0, 0, 0};
    // u and v are the weights of v1 and v2, and v3 takes the remaining 1 - u - v. A point is
    // outside when a weight is negative, as with u = -0.5, or when u + v exceeds 1. The last two
    // triangles collapse to a line when seen along z, so the routine cannot always work in x and
    // y.
    const Case cases[] = {
        {a, b, o, {0.25f, 0.5f, 0}, true, 0.25f, 0.5f},
        {a, b, o, {0.5f, 0.5f, 0}, true, 0.5f, 0.5f}, // on the edge v1-v2
        {a, b, o, o, true, 0, 0},
        {a, b, o, {1, 1, 0}, false, 1, 1},
        {a, b, o, {-0.5f, 0.2f, 0}, false, -0.5f, 0.2f},
        {{0, 2, 0}, {0, 0, 2}, o, {0, 1, 0.5f}, true, 0.5f, 0.25f}, // in the yz plane
        {{0, 0, 4}, {4, 0, 0}, o, {1, 0, 1}, true, 0.25f, 0.25f},   // in the xz plane
    };
    for (const Case& c : cases) {
        float u = -99, v = -99;
        EXPECT_EQ(BarycentricCoordinates(c.v1, c.v2, c.v3, c.p, u, v), c.inside) << c.p[0] << " " << c.p[1];
        // Both weights are checked for outside points too, so they must be written whatever the
        // result.
        EXPECT_FLOAT_EQ(u, c.u);
        EXPECT_FLOAT_EQ(v, c.v);
    }
}

TEST(RayCast, PointInPolygon)
{
    // An L shape: the notch at the top right is outside.
    const std::vector<float> xs = {0, 4, 4, 1, 1, 0}, ys = {0, 0, 1, 1, 4, 4};
    struct Case {
        float x, y;
        bool inside;
    };
    // (2, 2) is within the shape's bounding square but in the notch, so a test of the extents
    // alone would wrongly accept it.
    for (const Case& c : {Case{0.5f, 3, true}, Case{3, 0.5f, true}, Case{2, 2, false}, Case{5, 0.5f, false},
                          Case{-1, 0.5f, false}, Case{0.5f, 5, false}})
        EXPECT_EQ(PointInPolygon(xs, ys, c.x, c.y), c.inside) << c.x << ", " << c.y;
    // Three x values against four y values must be refused. The point (2, 1) lies inside the
    // triangle formed by the first three pairs, so cutting the longer list short would give true.
    EXPECT_FALSE(PointInPolygon(std::vector<float>{0, 4, 4}, std::vector<float>{0, 0, 4, 4}, 2, 1));
    EXPECT_FALSE(PointInPolygon(std::vector<float>{}, std::vector<float>{}, 0, 0));
}

} // namespace
} // namespace vx
