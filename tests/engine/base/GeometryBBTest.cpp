/*
 * Checks the bounding box, sphere, frustum, screen rectangle and ray helpers against values worked
 * out by hand. Boxes come in two forms, a TAABB with a min and a max corner and a THmgBoundingBox
 * with eight homogeneous corners, and the first tests fix the corner order and the conversions the
 * others build on. Results that went through arithmetic are mostly compared through ExpectBox and
 * ExpectNear with a tolerance. Exact contact gets cases of its own, because the functions don't
 * agree on whether touching counts as overlap.
 */
#include "engine/base/GeometryBB.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vx {
namespace {

void ExpectNear(const TAffineVector& actual, const TAffineVector& expected, float tolerance = 1e-5f)
{
    // Compares one component at a time, so a failure names the axis.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

void ExpectBox(const TAABB& actual, const TAABB& expected, float tolerance = 1e-5f)
{
    ExpectNear(actual.min, expected.min, tolerance);
    ExpectNear(actual.max, expected.max, tolerance);
}

TMatrix Identity()
{
    return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

// Six different values, so a swapped axis or a mixed-up min and max shows in the result.
const TAABB kBox{{1, 2, 3}, {4, 5, 6}};

TEST(GeometryBB, TheTwoCornerOrders)
{
    // Corners 0 to 3 have the largest x and 4 to 7 the smallest. Each group of four goes round the
    // face: y and z largest, then y smallest, then both smallest, then only z smallest.
    const THmgBoundingBox bb = AABBToBB(kBox);
    const THmgBoundingBox planeOrder = {{{4, 5, 6, 1},
                                         {4, 2, 6, 1},
                                         {4, 2, 3, 1},
                                         {4, 5, 3, 1},
                                         {1, 5, 6, 1},
                                         {1, 2, 6, 1},
                                         {1, 2, 3, 1},
                                         {1, 5, 3, 1}}};
    EXPECT_EQ(bb, planeOrder);

    TAABBCorners corners;
    // Here the index bits choose the corner: 4 stands for the largest x, 2 for the largest y and 1
    // for the largest z, so corner 3 is {1, 5, 6}. In the other order corner 3 is {4, 5, 3}, so an
    // index from one order must not be used in the other.
    ExtractAABBCorners(kBox, corners);
    const TAABBCorners bitOrder = {
        {{1, 2, 3}, {1, 2, 6}, {1, 5, 3}, {1, 5, 6}, {4, 2, 3}, {4, 2, 6}, {4, 5, 3}, {4, 5, 6}}};
    EXPECT_EQ(corners, bitOrder);

    ExpectBox(BBToAABB(bb), kBox);
    EXPECT_EQ(BBMinX(bb), 1);
    EXPECT_EQ(BBMaxX(bb), 4);
    EXPECT_EQ(BBMinY(bb), 2);
    EXPECT_EQ(BBMaxY(bb), 5);
    EXPECT_EQ(BBMinZ(bb), 3);
    EXPECT_EQ(BBMaxZ(bb), 6);
}

TEST(GeometryBB, HomogeneousBoxes)
{
    THmgBoundingBox c;
    // The vector holds half sizes around the origin. Its w of 0 is ignored and the corners get w =
    // 1.
    SetBB(c, {1, 2, 3, 0});
    ExpectBox(BBToAABB(c), {{-1, -2, -3}, {1, 2, 3}});
    EXPECT_EQ(c[6][3], 1);

    THmgBoundingBox plane;
    // Everything starts at 0, so the loop below can tell the corners that were set from those left
    // alone.
    for (TVector& corner : plane)
        corner = {0, 0, 0, 0};
    SetBBPlane(plane, 3, -7); // min y: corners 1, 5, 6, 2
    for (int i = 0; i < 8; ++i) {
        const bool inPlane = i == 1 || i == 5 || i == 6 || i == 2;
        EXPECT_EQ(plane[i][1], inPlane ? -7 : 0) << i;
        // A corner that is moved into the plane also gets w = 1.
        EXPECT_EQ(plane[i][3], inPlane ? 1 : 0) << i;
    }

    THmgBoundingBox grown = AABBToBB({{0, 0, 0}, {1, 1, 1}});
    // The first box is enlarged in place and also returned. The result is the union, from min {-2,
    // 0, 0} to max {1, 3, 1}.
    const THmgBoundingBox result = AddBB(grown, AABBToBB({{-2, 0.5f, 0.5f}, {0.5f, 3, 0.5f}}));
    EXPECT_TRUE(BoundingBoxesAreEqual(grown, result));
    ExpectBox(BBToAABB(grown), {{-2, 0, 0}, {1, 3, 1}});

    // Byte comparison: -0 and 0 differ.
    THmgBoundingBox a = AABBToBB({{0, 0, 0}, {1, 1, 1}}), b = a;
    EXPECT_TRUE(BoundingBoxesAreEqual(&a, &b));
    // Corner 6 is the min corner, whose x is 0, so the two boxes still compare equal as numbers.
    b[6][0] = -0.0f;
    EXPECT_FALSE(BoundingBoxesAreEqual(a, b));

    THmgBoundingBox moved = AABBToBB(kBox);
    // An unusual w shows how the offsets treat it: OffsetBB adds the plain offset without scaling
    // it and keeps the 0.5, even when the offset has a w of 1, while OffsetBBPoint sets w to 1.
    moved[0][3] = 0.5f;
    OffsetBB(moved, TAffineVector{1, 1, 1});
    EXPECT_EQ(moved[0], (TVector{5, 6, 7, 0.5f}));
    OffsetBB(moved, TVector{1, 0, 0, 1});
    EXPECT_EQ(moved[0], (TVector{6, 6, 7, 0.5f}));
    OffsetBBPoint(moved, {0, 1, 0, 0});
    EXPECT_EQ(moved[0], (TVector{6, 7, 7, 1}));

    const TMatrix shift = CreateTranslationMatrix(TAffineVector{10, 0, 0});
    THmgBoundingBox transformed = AABBToBB(kBox);
    BBTransform(transformed, shift);
    // Passing the matrix to the conversion must give the same corners as converting first and
    // transforming afterwards.
    EXPECT_EQ(AABBToBB(kBox, shift), transformed);
    ExpectBox(BBToAABB(transformed), {{11, 2, 3}, {14, 5, 6}});
}

TEST(GeometryBB, AxisAlignedBoxes)
{
    TAABB box = kBox;
    // The y range 2 to 5 becomes the x range -5 to -2. Negating swaps its ends, so min and max
    // have to be found anew from the turned corners.
    AABBTransform(box, CreateRotationMatrixZ(cPIdiv2)); // x -> y, y -> -x
    ExpectBox(box, {{-5, 1, 3}, {-2, 4, 6}});

    box = {{0, 0, 0}, {1, 1, 1}};
    AddAABB(box, {{-1, 0.5f, 0.5f}, {0.5f, 2, 0.5f}});
    ExpectBox(box, {{-1, 0, 0}, {1, 2, 1}});
    // The signs are dropped and w is ignored: the components are half sizes around the origin.
    SetAABB(box, {-1, 2, -3, 9});
    ExpectBox(box, {{-1, -2, -3}, {1, 2, 3}});
    AABBScale(box, {2, 1, 0.5f});
    ExpectBox(box, {{-2, -2, -1.5f}, {2, 2, 1.5f}});
    AABBInclude(box, {5, 0, -4});
    ExpectBox(box, {{-2, -2, -4}, {5, 2, 1.5f}});
    // Encloses a sphere of radius 0.5 moving between two points that need not be in order: y runs
    // from 5 to 2, which gives 2 - 0.5 = 1.5 to 5 + 0.5 = 5.5.
    AABBFromSweep(box, {1, 5, 0, 1}, {3, 2, 0, 1}, 0.5f);
    ExpectBox(box, {{0.5f, 1.5f, -0.5f}, {3.5f, 5.5f, 0.5f}});
    // Disjoint boxes give an inside-out intersection.
    ExpectBox(AABBIntersection({{0, 0, 0}, {1, 1, 1}}, {{2, 0.5f, 0}, {3, 2, 1}}), {{2, 0.5f, 0}, {1, 1, 1}});
    box = kBox;
    OffsetAABB(box, TAffineVector{1, 1, 1});
    // The w of 7 has no effect; x has moved by 1 + 1 in total.
    OffsetAABB(box, TVector{1, 0, 0, 7});
    ExpectBox(box, {{3, 3, 4}, {6, 6, 7}});

    EXPECT_TRUE(PointInAABB(TAffineVector{4, 2, 4}, kBox)); // on the boundary
    EXPECT_FALSE(PointInAABB(TVector{4.01f, 3, 4, 1}, kBox));
    // Each component is limited on its own: 0 rises to 1, 3 stays and 9 drops to 6.
    ExpectNear(ClipToAABB({0, 3, 9}, kBox), {1, 3, 6});

    TBSphere sphere;
    // The radius is half the diagonal: the half sizes 1, 2 and 2 give the square root of 9.
    AABBToBSphere({{0, 0, 0}, {2, 4, 4}}, sphere);
    ExpectNear(sphere.Center, {1, 2, 2});
    EXPECT_FLOAT_EQ(sphere.Radius, 3);
    TAABB fromSphere;
    // The way back gives the cube around the sphere, with sides of 6, and so not the 2 by 4 by 4
    // box it came from.
    BSphereToAABB(sphere, fromSphere);
    ExpectBox(fromSphere, {{-2, -1, -1}, {4, 5, 5}});
    ExpectBox(BSphereToAABB(TAffineVector{1, 2, 3}, 1), {{0, 1, 2}, {2, 3, 4}});
    ExpectBox(BSphereToAABB(TVector{1, 2, 3, 1}, 2), {{-1, 0, 1}, {3, 4, 5}});
}

TEST(GeometryBB, AbsoluteOverlapAndTouching)
{
    const TAABB unit{{0, 0, 0}, {1, 1, 1}};
    struct Case {
        TAABB other;
        // xy leaves z out and xz leaves y out. Contact counts as overlap for xy and all but not
        // for xz, so boxes touching along x or z fail only xz, while those touching along y pass
        // it because y isn't looked at.
        bool xy, xz, all, fits;
        const char* what;
    };
    const Case cases[] = {
        {{{1, 0, 0}, {2, 1, 1}}, true, false, true, false, "touching along x"},
        {{{0, 0, 1}, {1, 1, 2}}, true, false, true, false, "touching along z"},
        {{{0, 1, 0}, {1, 2, 1}}, true, true, true, false, "touching along y"},
        {{{0.5f, 0.5f, 0.5f}, {2, 2, 2}}, true, true, true, false, "overlapping"},
        {{{0.2f, 0.2f, 0.2f}, {0.8f, 0.8f, 0.8f}}, true, true, true, true, "inside"},
        {{{0, 0, 5}, {1, 1, 6}}, true, false, false, false, "apart in z only"},
        {{{3, 0, 0}, {4, 1, 1}}, false, false, false, false, "apart"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IntersectAABBsAbsoluteXY(unit, c.other), c.xy) << c.what;
        EXPECT_EQ(IntersectAABBsAbsoluteXZ(unit, c.other), c.xz) << c.what;
        EXPECT_EQ(IntersectAABBsAbsolute(unit, c.other), c.all) << c.what;
        EXPECT_EQ(AABBFitsInAABBAbsolute(c.other, unit), c.fits) << c.what;
    }
    // Shared faces don't prevent a fit: a box fits into itself.
    EXPECT_TRUE(AABBFitsInAABBAbsolute(unit, unit));
}

TEST(GeometryBB, OrientedOverlap)
{
    // The two matrices lead from the first box's space to the second's and back, so each must be
    // the inverse of the other. With the identity both boxes share one space.
    const TMatrix id = Identity();
    // A cross: no corner of either box lies in the other, the edges of the first cut the faces of the second.
    const TAABB alongX{{-2, -0.1f, -0.1f}, {2, 0.1f, 0.1f}}, alongY{{-0.1f, -2, -2}, {0.1f, 2, 2}};
    EXPECT_TRUE(IntersectAABBs(alongX, alongY, id, id));
    // A rod through a plate: only the rod's edges pass through faces, whichever box comes first.
    const TAABB plate{{-5, -5, -0.1f}, {5, 5, 0.1f}}, rod{{-0.1f, -0.1f, -3}, {0.1f, 0.1f, 3}};
    EXPECT_TRUE(IntersectAABBs(plate, rod, id, id));
    EXPECT_TRUE(IntersectAABBs(rod, plate, id, id));
    EXPECT_TRUE(IntersectAABBs({{0, 0, 0}, {1, 1, 1}}, {{0.5f, 0.5f, 0.5f}, {3, 3, 3}}, id, id));
    EXPECT_FALSE(IntersectAABBs({{0, 0, 0}, {1, 1, 1}}, {{2, 0, 0}, {3, 1, 1}}, id, id));

    // The first box moved by 2.5 along x into the second's space.
    const TMatrix there = CreateTranslationMatrix(TAffineVector{2.5f, 0, 0});
    const TMatrix back = CreateTranslationMatrix(TAffineVector{-2.5f, 0, 0});
    // The first box covers x from 2.5 to 3.5 in the second's space, which reaches a box starting
    // at 3 but not one starting at 4.
    EXPECT_TRUE(IntersectAABBs({{0, 0, 0}, {1, 1, 1}}, {{3, 0.2f, 0.2f}, {4, 0.8f, 0.8f}}, there, back));
    EXPECT_FALSE(IntersectAABBs({{0, 0, 0}, {1, 1, 1}}, {{4, 0, 0}, {5, 1, 1}}, there, back));
    // Turned by 45 degrees about z: the corner of the diamond reaches x = 0.5 + 0.707.
    const TMatrix turn = MatrixMultiply(
        CreateTranslationMatrix(TAffineVector{-0.5f, -0.5f, 0}),
        MatrixMultiply(CreateRotationMatrixZ(cPIdiv4), CreateTranslationMatrix(TAffineVector{0.5f, 0.5f, 0})));
    const TMatrix unturn = MatrixInvert(turn);
    // The corner reaches about 1.207, which is past 1.1 but short of 1.3. Unturned, the box would
    // end at 1 and miss both.
    EXPECT_TRUE(IntersectAABBs({{0, 0, 0}, {1, 1, 1}}, {{1.1f, -5, -5}, {2, 5, 5}}, turn, unturn));
    EXPECT_FALSE(IntersectAABBs({{0, 0, 0}, {1, 1, 1}}, {{1.3f, -5, -5}, {2, 5, 5}}, turn, unturn));
}

TEST(GeometryBB, PlaneAndTriangleAgainstBox)
{
    const TAABB unit{{-1, -1, -1}, {1, 1, 1}};
    EXPECT_TRUE(PlaneIntersectAABB({0, 1, 0}, 0, unit));
    // The plane is normal * point + distance = 0, so a distance of -1 puts it at y = 1.
    EXPECT_TRUE(PlaneIntersectAABB({0, 1, 0}, -1, unit)); // touching the top face
    EXPECT_FALSE(PlaneIntersectAABB({0, 1, 0}, -1.5f, unit));
    EXPECT_FALSE(PlaneIntersectAABB({0, 1, 0}, 1.5f, unit));
    // The corner {1, 1, 1} gives 3 - 2.9 = 0.1 while the opposite one is negative, so the plane
    // passes between them. At -3.1 even that corner is negative. The normal need not have length
    // 1.
    EXPECT_TRUE(PlaneIntersectAABB({1, 1, 1}, -2.9f, unit));
    EXPECT_FALSE(PlaneIntersectAABB({1, 1, 1}, -3.1f, unit));

    struct Case {
        TAffineVector v1, v2, v3;
        bool hit;
        const char* what;
    };
    // The cases are chosen so that different tests decide. The plane x + y + z = 1.5 cuts the box
    // though no vertex is inside it, whereas 3.5 lies beyond the corner's sum of 3. For the
    // triangle off a corner, both its plane and its bounds meet the box; only its edge x + y = 2.4
    // against the corner's 2 keeps them apart.
    const Case cases[] = {
        {{-0.5f, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, true, "inside"},
        {{-10, -10, 0}, {10, -10, 0}, {0, 10, 0}, true, "large, through the middle"},
        {{0.5f, 0.5f, 0.5f}, {5, 0, 0}, {0, 5, 0}, true, "one corner inside"},
        {{2, -5, 0}, {2, 5, 0}, {2, 0, 5}, false, "beside, parallel to a face"},
        {{1.5f, 0, 0}, {0, 1.5f, 0}, {0, 0, 1.5f}, true, "cutting a corner off"},
        {{3.5f, 0, 0}, {0, 3.5f, 0}, {0, 0, 3.5f}, false, "beyond the corner (plane test)"},
        {{0.9f, 1.5f, 0}, {1.5f, 0.9f, 0}, {1.5f, 1.5f, 0}, false, "off a corner in a cutting plane (edge axes)"},
        {{1, -5, 0}, {1, 5, 0}, {1, 0, 5}, true, "touching a face"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TriangleIntersectAABB(unit, c.v1, c.v2, c.v3), c.hit) << c.what;
}

TEST(GeometryBB, ContainmentOfBoxesAndSpheres)
{
    const TAABB unit{{0, 0, 0}, {1, 1, 1}};
    EXPECT_EQ(AABBContainsAABB(unit, unit), scContainsFully);
    // Contact alone is no overlap here, unlike in IntersectAABBsAbsolute.
    EXPECT_EQ(AABBContainsAABB(unit, {{1, 0, 0}, {2, 1, 1}}), scNoOverlap);
    EXPECT_EQ(AABBContainsAABB(unit, {{0.5f, 0.5f, 0.5f}, {2, 2, 2}}), scContainsPartially);
    EXPECT_EQ(AABBContainsAABB(unit, {{0.2f, 0.2f, 0.2f}, {0.8f, 0.8f, 0.8f}}), scContainsFully);
    // The question has a direction: a box lying wholly inside the tested one contains it only
    // partially.
    EXPECT_EQ(AABBContainsAABB({{0.2f, 0.2f, 0.2f}, {0.8f, 0.8f, 0.8f}}, unit), scContainsPartially);
    EXPECT_EQ(AABBContainsBSphere(unit, {{0.5f, 0.5f, 0.5f}, 0.25f}), scContainsFully);
    // The sphere reaches down to x = 1.5 - 0.5 = 1 and so only touches the box.
    EXPECT_EQ(AABBContainsBSphere(unit, {{1.5f, 0.5f, 0.5f}, 0.5f}), scNoOverlap);

    const TBSphere unitSphere{{0, 0, 0}, 1};
    EXPECT_EQ(BSphereContainsAABB(unitSphere, {{-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}}), scContainsFully);
    // The nearest corner is 0.866 from the centre and so inside the sphere, while the far ones are
    // outside.
    EXPECT_EQ(BSphereContainsAABB(unitSphere, {{0.5f, 0.5f, 0.5f}, {2, 2, 2}}), scContainsPartially);
    EXPECT_EQ(BSphereContainsAABB(unitSphere, {{1, 0, 0}, {2, 1, 1}}), scNoOverlap); // touching

    struct Case {
        TBSphere test;
        TSpaceContains contains;
        bool intersects;
        const char* what;
    };
    // Full containment needs distance plus radius to stay below the outer radius: 0.5 + 0.25 does,
    // 0.5 + 0.5 = 1 doesn't. Contact from outside, with a distance of 2 = 1 + 1, is no
    // intersection.
    const Case cases[] = {
        {{{2, 0, 0}, 1}, scNoOverlap, false, "touching from outside"},
        {{{0.5f, 0, 0}, 0.25f}, scContainsFully, true, "inside"},
        {{{0.5f, 0, 0}, 0.5f}, scContainsPartially, true, "touching from inside"},
        {{{1, 0, 0}, 0.5f}, scContainsPartially, true, "straddling"},
        {{{0, 0, 0}, 5}, scContainsPartially, true, "a larger sphere around it"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BSphereContainsBSphere(unitSphere, c.test), c.contains) << c.what;
        EXPECT_EQ(BSphereIntersectsBSphere(unitSphere, c.test), c.intersects) << c.what;
    }
    EXPECT_EQ(BSphereContainsBSphere({{0, 0, 0}, 5}, unitSphere), scContainsFully);

    // Behind the plane is inside it.
    EXPECT_EQ(PlaneContainsBSphere({0, 0, 0}, {0, 1, 0}, {{0, 2, 0}, 1}), scNoOverlap);
    // The signed distance along the normal is compared with the radius: 2 is beyond 1, -2 is
    // beyond -1 on the inner side, and 0.5 lies between, so the plane cuts the sphere.
    EXPECT_EQ(PlaneContainsBSphere({0, 0, 0}, {0, 1, 0}, {{0, -2, 0}, 1}), scContainsFully);
    EXPECT_EQ(PlaneContainsBSphere({0, 0, 0}, {0, 1, 0}, {{0, 0.5f, 0}, 1}), scContainsPartially);
}

TEST(GeometryBB, FrustumContainment)
{
    // The view volume of the identity: [-1, 1] on every axis, the near plane at z = -1.
    const TFrustum f = ExtractFrustumFromModelViewProjection(Identity());
    EXPECT_EQ(FrustumContainsAABB(f, {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}), scContainsFully);
    EXPECT_EQ(FrustumContainsAABB(f, {{0.5f, -0.5f, -0.5f}, {2, 0.5f, 0.5f}}), scContainsPartially);
    EXPECT_EQ(FrustumContainsAABB(f, {{-0.5f, -0.5f, -3}, {0.5f, 0.5f, -2}}), scNoOverlap); // behind the near plane
    // Every corner is outside the volume, but no single plane has all of them behind it, so the
    // box can't be ruled out.
    EXPECT_EQ(FrustumContainsAABB(f, {{-5, -5, -5}, {5, 5, 5}}), scContainsPartially);

    EXPECT_EQ(FrustumContainsBSphere(f, {{0, 0, 0}, 0.5f}), scContainsFully);
    // The centre is inside, but 0.9 + 0.5 = 1.4 passes the plane at x = 1.
    EXPECT_EQ(FrustumContainsBSphere(f, {{0.9f, 0, 0}, 0.5f}), scContainsPartially);
    EXPECT_EQ(FrustumContainsBSphere(f, {{0, 0, -2}, 0.5f}), scNoOverlap);
}

TEST(GeometryBB, ScreenRectangle)
{
    // The rectangle starts as a single point, and each included point can only widen it. Top holds
    // the smaller y.
    TClipRect r{10, 10, 10, 10};
    IncludeInClipRect(r, 5, 20);
    IncludeInClipRect(r, 15, 0);
    EXPECT_EQ(r.Left, 5);
    EXPECT_EQ(r.Right, 15);
    EXPECT_EQ(r.Top, 0);
    EXPECT_EQ(r.Bottom, 20);

    // The range -1 to 1 is spread over the viewport: x = -0.5 gives 0.5 / 2 * 100 = 25. The y axis
    // isn't flipped, so y = -1 lands on 0, which is Top.
    r = AABBToClipRect({{-0.5f, -1, 0}, {0.5f, 0, 0}}, Identity(), 100, 50);
    EXPECT_FLOAT_EQ(r.Left, 25);
    EXPECT_FLOAT_EQ(r.Right, 75);
    EXPECT_FLOAT_EQ(r.Top, 0);
    EXPECT_FLOAT_EQ(r.Bottom, 25);
    // The perspective divide: w = 2 halves the spread.
    TMatrix halve = Identity();
    // This makes w = 2, so x = -1 and 1 become -0.5 and 0.5 after the divide, which are 25 and 75
    // of 100.
    halve[3][3] = 2;
    r = AABBToClipRect({{-1, -1, 0}, {1, 1, 0}}, halve, 100, 100);
    EXPECT_FLOAT_EQ(r.Left, 25);
    EXPECT_FLOAT_EQ(r.Right, 75);
}

TEST(GeometryBB, RayAgainstBox)
{
    const TAABB unit{{0, 0, 0}, {1, 1, 1}};
    float tNear = 0, tFar = 0;
    EXPECT_TRUE(RayCastAABBIntersect({0.5f, 0.5f, 0.5f, 1}, {1, 0, 0, 0}, unit, tNear, tFar));
    // From inside the box the entry lies behind the start, so tNear is negative and only tFar is
    // ahead.
    EXPECT_LT(tNear, 0);
    EXPECT_GE(tFar, 0);
    EXPECT_TRUE(RayCastAABBIntersect({-2, 0.5f, 0.5f, 1}, {2, 0, 0, 0}, unit, tNear, tFar));
    // Distances count in lengths of the direction, which is 2 here: x = 0 is reached from -2 after
    // 1 step and x = 1 after 1.5.
    EXPECT_FLOAT_EQ(tNear, 1);
    EXPECT_FLOAT_EQ(tFar, 1.5f);
    EXPECT_FALSE(RayCastAABBIntersect({-2, 0.5f, 0.5f, 1}, {-1, 0, 0, 0}, unit, tNear, tFar)); // pointing away
    // The direction has no y part, so no y face is ever crossed; the start's own y of 2 has to
    // decide.
    EXPECT_FALSE(RayCastAABBIntersect({-2, 2, 0.5f, 1}, {1, 0, 0, 0}, unit, tNear, tFar));     // parallel, outside
    // The ray reaches x = 0 at t = 2 but has left the y range at about t = 0.17, so the two
    // intervals don't meet.
    EXPECT_FALSE(RayCastAABBIntersect({-2, 0.5f, 0.5f, 1}, {1, 3, 0, 0}, unit, tNear, tFar));  // passing by

    TVector point{-99, -99, -99, -99};
    // The ray enters at t = 2, where y is 0.5 + 2 * 0.1 = 0.7. The point gets w = 1 although the
    // start has 0.
    EXPECT_TRUE(RayCastAABBIntersect({-2, 0.5f, 0.5f, 0}, {1, 0.1f, 0, 0}, unit, &point));
    EXPECT_FLOAT_EQ(point[0], 0);
    EXPECT_FLOAT_EQ(point[1], 0.7f);
    EXPECT_EQ(point[3], 1);
    EXPECT_TRUE(RayCastAABBIntersect({0.5f, 0.5f, 0.5f, 1}, {1, 0, 0, 0}, unit, &point));
    // A start inside the box is returned as it is, not the point where the line entered behind it.
    EXPECT_EQ(point, (TVector{0.5f, 0.5f, 0.5f, 1}));
    point = {-99, -99, -99, -99};
    EXPECT_FALSE(RayCastAABBIntersect({-2, 0.5f, 0.5f, 1}, {-1, 0, 0, 0}, unit, &point));
    // A miss leaves the caller's point alone.
    EXPECT_EQ(point[0], -99);
    EXPECT_TRUE(RayCastAABBIntersect({-2, 0.5f, 0.5f, 1}, {1, 0, 0, 0}, unit));
}

} // namespace
} // namespace vx
