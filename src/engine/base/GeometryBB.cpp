// Bounding boxes and spheres: construction, conversion and the overlap and containment tests.
#include "engine/base/GeometryBB.h"
#include "engine/base/VectorGeometryArithmetic.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace vx {

namespace {

using geometry::D;
using geometry::F;

// The corners of each plane of a THmgBoundingBox and the axis the plane cuts.
constexpr TPlanBB kBBPlanes = {{{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 4, 7, 3}, {1, 5, 6, 2}, {0, 1, 5, 4}, {2, 3, 7, 6}}};
// Plane p cuts axis p / 2, the even planes at the maximum and the odd ones at the minimum. Loops
// in AddBB, SetBB and AABBToBB compute axis * 2 and axis * 2 + 1 from this, so the order of both
// tables must stay.
constexpr TDirPlan kPlaneAxis = {0, 0, 1, 1, 2, 2};

// The current value of a plane of a THmgBoundingBox.
float PlaneValue(const THmgBoundingBox& bb, int plane)
{
    // One corner stands for all four, which holds only while the box is axis-aligned. After a
    // rotation by BBTransform the corners of a plane differ and this value means nothing.
    return bb[kBBPlanes[plane][0]][kPlaneAxis[plane]];
}

double Distance2(const float* a, const float* b)
{
    double s = 0;
    for (int i = 0; i < 3; ++i) {
        double d = D(a[i]) - b[i];
        s += d * d;
    }
    return s;
}

bool Inside(const TAffineVector& p, const TAABB& box)
{
    // Both bounds are inclusive, so a point on a face is inside. An inverted box, with min above
    // max on some axis, contains no point.
    for (int i = 0; i < 3; ++i)
        if (p[i] < box.min[i] || p[i] > box.max[i])
            return false;
    return true;
}

} // namespace

// ---- Homogeneous boxes ------------------------------------------------------------------------------------------

void SetBBPlane(THmgBoundingBox& bb, std::int32_t plane, float value)
{
    // Each corner lies on one plane per axis, so six calls, one per plane, fill a whole box
    // including w. SetBB and AABBToBB rely on this to overwrite whatever the box held.
    for (std::int32_t corner : kBBPlanes[plane]) {
        bb[corner][kPlaneAxis[plane]] = value;
        bb[corner][3] = 1;
    }
}

bool BoundingBoxesAreEqual(const THmgBoundingBox& ABoundingBox1, const THmgBoundingBox& ABoundingBox2)
{
    // Comparing bytes makes 0 and -0 differ, and the w components count as well.
    return std::memcmp(ABoundingBox1.data(), ABoundingBox2.data(), sizeof(THmgBoundingBox)) == 0;
}

bool BoundingBoxesAreEqual(const PHmgBoundingBox ABoundingBox1, const PHmgBoundingBox ABoundingBox2)
{
    // Both pointers are dereferenced unchecked and must not be null.
    return BoundingBoxesAreEqual(*ABoundingBox1, *ABoundingBox2);
}

THmgBoundingBox AddBB(THmgBoundingBox& c1, const THmgBoundingBox& c2)
{
    // c1 has to be axis-aligned because PlaneValue reads one corner per plane; c2 may be a
    // transformed box, since each of its corners is taken by itself. With c1 spanning -1 to 1 in
    // x, a corner at x = 3 moves plane 0 to 3 and leaves plane 1 at -1.
    for (const TVector& corner : c2) {
        for (int axis = 0; axis < 3; ++axis) {
            int maxPlane = axis * 2, minPlane = axis * 2 + 1;
            if (corner[axis] > PlaneValue(c1, maxPlane))
                SetBBPlane(c1, maxPlane, corner[axis]);
            if (corner[axis] < PlaneValue(c1, minPlane))
                SetBBPlane(c1, minPlane, corner[axis]);
        }
    }
    return c1;
}

void SetBB(THmgBoundingBox& c, const TVector& v)
{
    // The components of v are used with their sign, so they must not be negative: -2 would put the
    // maximum plane at -2 and the minimum plane at 2.
    for (int axis = 0; axis < 3; ++axis) {
        SetBBPlane(c, axis * 2, v[axis]);
        SetBBPlane(c, axis * 2 + 1, -v[axis]);
    }
}

void BBTransform(THmgBoundingBox& c, const TMatrix& m)
{
    // Corners move one by one and keep their numbering, but a rotated box no longer has planes
    // along the axes. From then on take its extents with BBToAABB or the BBMin and BBMax
    // functions, not through its planes.
    for (TVector& corner : c)
        corner = VectorTransform(corner, m);
}

namespace {
template <bool Largest> float BBExtreme(const THmgBoundingBox& c, int axis)
{
    // All eight corners are scanned instead of reading one plane, so the result also holds for a
    // box that BBTransform has rotated.
    float r = c[0][axis];
    for (int i = 1; i < 8; ++i)
        if (Largest ? c[i][axis] > r : c[i][axis] < r)
            r = c[i][axis];
    return r;
}
} // namespace

float BBMinX(const THmgBoundingBox& c)
{
    return BBExtreme<false>(c, 0);
}
float BBMaxX(const THmgBoundingBox& c)
{
    return BBExtreme<true>(c, 0);
}
float BBMinY(const THmgBoundingBox& c)
{
    return BBExtreme<false>(c, 1);
}
float BBMaxY(const THmgBoundingBox& c)
{
    return BBExtreme<true>(c, 1);
}
float BBMinZ(const THmgBoundingBox& c)
{
    return BBExtreme<false>(c, 2);
}
float BBMaxZ(const THmgBoundingBox& c)
{
    return BBExtreme<true>(c, 2);
}

TAABB BBToAABB(const THmgBoundingBox& aBB)
{
    // Starting as a point at corner 0 makes the first extents real ones; a zeroed start would pull
    // the origin into every result.
    TAABB r{AffineVectorMake(aBB[0]), AffineVectorMake(aBB[0])};
    for (int i = 1; i < 8; ++i)
        AABBInclude(r, AffineVectorMake(aBB[i]));
    return r;
}

THmgBoundingBox AABBToBB(const TAABB& anAABB)
{
    THmgBoundingBox r;
    for (int axis = 0; axis < 3; ++axis) {
        SetBBPlane(r, axis * 2, anAABB.max[axis]);
        SetBBPlane(r, axis * 2 + 1, anAABB.min[axis]);
    }
    return r;
}

THmgBoundingBox AABBToBB(const TAABB& anAABB, const TMatrix& m)
{
    THmgBoundingBox r = AABBToBB(anAABB);
    BBTransform(r, m);
    return r;
}

void OffsetBB(THmgBoundingBox& bb, const TAffineVector& delta)
{
    for (TVector& corner : bb)
        for (int i = 0; i < 3; ++i)
            corner[i] = F(D(corner[i]) + delta[i]);
}

void OffsetBB(THmgBoundingBox& bb, const TVector& delta)
{
    OffsetBB(bb, AffineVectorMake(delta));
}

void OffsetBBPoint(THmgBoundingBox& bb, const TVector& delta)
{
    OffsetBB(bb, AffineVectorMake(delta));
    for (TVector& corner : bb)
        corner[3] = 1;
}

// ---- Axis-aligned boxes -----------------------------------------------------------------------------------------

void AddAABB(TAABB& aabb, const TAABB& aabb1)
{
    for (int i = 0; i < 3; ++i) {
        if (aabb1.min[i] < aabb.min[i])
            aabb.min[i] = aabb1.min[i];
        if (aabb1.max[i] > aabb.max[i])
            aabb.max[i] = aabb1.max[i];
    }
}

void SetAABB(TAABB& bb, const TVector& v)
{
    for (int i = 0; i < 3; ++i) {
        // Taking the absolute value keeps min <= max for any signs in v: (-2, 3, 1) gives min (-2,
        // -3, -1) and max (2, 3, 1).
        bb.max[i] = std::fabs(v[i]);
        bb.min[i] = -bb.max[i];
    }
}

void AABBTransform(TAABB& bb, const TMatrix& m)
{
    const TAABB src = bb;
    TAABBCorners corners;
    ExtractAABBCorners(src, corners);
    // The corners are already extracted, so bb can restart from the first transformed one.
    // Including the points in the old bb would instead give the union of the old and new boxes. A
    // box of half-size 1 turned 45 degrees about z grows to about 1.414 in x and y, so repeated
    // transforms keep enlarging it.
    TAffineVector first = VectorTransform(corners[0], m);
    bb.min = first;
    bb.max = first;
    for (int i = 1; i < 8; ++i)
        AABBInclude(bb, VectorTransform(corners[i], m));
}

void AABBScale(TAABB& bb, const TAffineVector& v)
{
    // Scaling is about the origin, not the centre of the box: 2 to 4 scaled by 2 becomes 4 to 8.
    // Factors must not be negative, as they would leave min above max.
    for (int i = 0; i < 3; ++i) {
        bb.min[i] = F(D(bb.min[i]) * v[i]);
        bb.max[i] = F(D(bb.max[i]) * v[i]);
    }
}

void AABBInclude(TAABB& bb, const TAffineVector& p)
{
    // The two tests are independent, not an else pair, so a box that starts inverted takes both
    // bounds from its first point.
    for (int i = 0; i < 3; ++i) {
        if (p[i] < bb.min[i])
            bb.min[i] = p[i];
        if (p[i] > bb.max[i])
            bb.max[i] = p[i];
    }
}

void AABBFromSweep(TAABB& SweepAABB, const TVector& Start, const TVector& Dest, float Radius)
{
    for (int i = 0; i < 3; ++i) {
        // Sorting the two ends per axis makes the direction of travel irrelevant. From x = 5 to x
        // = 1 with radius 2 the box spans -1 to 7.
        float lo = Start[i] < Dest[i] ? Start[i] : Dest[i];
        float hi = Start[i] < Dest[i] ? Dest[i] : Start[i];
        SweepAABB.min[i] = F(D(lo) - Radius);
        SweepAABB.max[i] = F(D(hi) + Radius);
    }
}

TAABB AABBIntersection(const TAABB& aabb1, const TAABB& aabb2)
{
    TAABB r;
    for (int i = 0; i < 3; ++i) {
        // The larger minimum and the smaller maximum bound the shared part. For 0 to 2 against 3
        // to 5 this yields min 3 and max 2, so a caller recognises a gap by min exceeding max on
        // some axis.
        r.min[i] = MaxFloat(aabb1.min[i], aabb2.min[i]);
        r.max[i] = MinFloat(aabb1.max[i], aabb2.max[i]);
    }
    return r;
}

void OffsetAABB(TAABB& aabb, const TAffineVector& delta)
{
    for (int i = 0; i < 3; ++i) {
        aabb.min[i] = F(D(aabb.min[i]) + delta[i]);
        aabb.max[i] = F(D(aabb.max[i]) + delta[i]);
    }
}

void OffsetAABB(TAABB& aabb, const TVector& delta)
{
    OffsetAABB(aabb, AffineVectorMake(delta));
}

bool PointInAABB(const TAffineVector& p, const TAABB& aabb)
{
    return Inside(p, aabb);
}

bool PointInAABB(const TVector& p, const TAABB& aabb)
{
    return Inside(AffineVectorMake(p), aabb);
}

TAffineVector ClipToAABB(const TAffineVector& v, const TAABB& AABB)
{
    // Clamping each axis separately gives the point of the box nearest to v, and v itself when it
    // lies inside. BSphereContainsAABB depends on this.
    TAffineVector r = v;
    for (int i = 0; i < 3; ++i) {
        if (r[i] < AABB.min[i])
            r[i] = AABB.min[i];
        if (r[i] > AABB.max[i])
            r[i] = AABB.max[i];
    }
    return r;
}

void ExtractAABBCorners(const TAABB& AABB, TAABBCorners& AABBCorners)
{
    // For example i = 5 has bits 2 and 0 set and gives max x, min y, max z.
    for (int i = 0; i < 8; ++i)
        AABBCorners[i] = {(i & 4) ? AABB.max[0] : AABB.min[0], (i & 2) ? AABB.max[1] : AABB.min[1],
                          (i & 1) ? AABB.max[2] : AABB.min[2]};
}

void AABBToBSphere(const TAABB& AABB, TBSphere& BSphere)
{
    for (int i = 0; i < 3; ++i)
        BSphere.Center[i] = F((D(AABB.min[i]) + AABB.max[i]) * 0.5);
    // Half the diagonal puts the sphere through the corners. A cube of half-size 1 gets radius
    // 1.732, so converting back with BSphereToAABB returns a larger box than the original.
    BSphere.Radius = F(std::sqrt(Distance2(AABB.min.data(), AABB.max.data())) * 0.5);
}

TAABB BSphereToAABB(const TAffineVector& center, float radius)
{
    TAABB r;
    for (int i = 0; i < 3; ++i) {
        r.min[i] = F(D(center[i]) - radius);
        r.max[i] = F(D(center[i]) + radius);
    }
    return r;
}

TAABB BSphereToAABB(const TVector& center, float radius)
{
    return BSphereToAABB(AffineVectorMake(center), radius);
}

void BSphereToAABB(const TBSphere& BSphere, TAABB& AABB)
{
    AABB = BSphereToAABB(BSphere.Center, BSphere.Radius);
}

// ---- Overlap and containment ------------------------------------------------------------------------------------

bool IntersectAABBsAbsoluteXY(const TAABB& aabb1, const TAABB& aabb2)
{
    for (int i : {0, 1})
        if (aabb1.min[i] > aabb2.max[i] || aabb2.min[i] > aabb1.max[i])
            return false;
    return true;
}

bool IntersectAABBsAbsoluteXZ(const TAABB& aabb1, const TAABB& aabb2)
{
    // The strict comparisons reject boxes that merely share an edge, and a box of zero width in x
    // or z does not even overlap itself.
    for (int i : {0, 2})
        if (!(aabb1.min[i] < aabb2.max[i] && aabb2.min[i] < aabb1.max[i]))
            return false;
    return true;
}

bool IntersectAABBsAbsolute(const TAABB& aabb1, const TAABB& aabb2)
{
    for (int i = 0; i < 3; ++i)
        if (aabb1.min[i] > aabb2.max[i] || aabb2.min[i] > aabb1.max[i])
            return false;
    return true;
}

bool AABBFitsInAABBAbsolute(const TAABB& aabb1, const TAABB& aabb2)
{
    // The inner box comes first here, whereas AABBContainsAABB takes the outer one first. Equal
    // boxes fit.
    for (int i = 0; i < 3; ++i)
        if (!(aabb1.min[i] >= aabb2.min[i] && aabb1.max[i] <= aabb2.max[i]))
            return false;
    return true;
}

namespace {
// The corners in the order of the face and edge tables below: the four at min z counter-clockwise from min,
// then the same four at max z.
std::array<TAffineVector, 8> RingCorners(const TAABB& b)
{
    // The TAABBCorners order cannot replace this one: there corners 1 and 2 are opposite ends of a
    // face diagonal, while the edge table needs them joined by an edge.
    const TAffineVector& l = b.min;
    const TAffineVector& h = b.max;
    return {{{l[0], l[1], l[2]},
             {h[0], l[1], l[2]},
             {h[0], h[1], l[2]},
             {l[0], h[1], l[2]},
             {l[0], l[1], h[2]},
             {h[0], l[1], h[2]},
             {h[0], h[1], h[2]},
             {l[0], h[1], h[2]}}};
}
} // namespace

namespace {
// Each row walks around its face, so entries 0 and 2 are diagonal corners. EdgeCrossesFace takes
// the face's extents from those two and its plane from the first three.
constexpr int kRingFaces[6][4] = {{1, 2, 6, 5}, {2, 3, 7, 6}, {0, 1, 2, 3}, {0, 3, 7, 4}, {0, 1, 5, 4}, {5, 6, 7, 4}};
constexpr int kRingEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                   {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// True when one of the edges (between the given corners of the other box, already in this box's space) crosses one
// of the faces of the box with these corners.
bool EdgeCrossesFace(const std::array<TAffineVector, 8>& edgeCorners, const std::array<TAffineVector, 8>& boxCorners)
{
    // The box corners must be in the box's own space, where faces are axis-aligned, because the
    // range checks below work axis by axis. The planes do not depend on the edge and are built
    // once.
    THmgPlane planes[6];
    for (int f = 0; f < 6; ++f)
        planes[f] = PlaneMake(boxCorners[kRingFaces[f][0]], boxCorners[kRingFaces[f][1]], boxCorners[kRingFaces[f][2]]);
    for (const auto& edge : kRingEdges) {
        const TAffineVector& a = edgeCorners[edge[0]];
        const TAffineVector& b = edgeCorners[edge[1]];
        const TVector point = VectorMake(a, 1);
        // The sign of the direction does not matter, since the range check against a and b
        // restricts the hit to the edge itself.
        const TVector dir = VectorMake(VectorSubtract(a, b), 0);
        for (int f = 0; f < 6; ++f) {
            TVector ip;
            if (IntersectLinePlane(point, dir, planes[f], &ip) != 1)
                continue;
            const TAffineVector& f0 = boxCorners[kRingFaces[f][0]];
            const TAffineVector& f2 = boxCorners[kRingFaces[f][2]];
            // The point lies in the face's plane by construction: the face's fixed coordinate is not compared
            // again, where rounding of the computed point would reject an exact crossing.
            bool within = true;
            // The bounds arrive in either order: an edge may run downwards, and in face {5, 6, 7,
            // 4} f0 holds max x while f2 holds min x. The check relies on IsInRange accepting
            // both.
            for (int i = 0; i < 3 && within; ++i)
                within = IsInRange(ip[i], a[i], b[i]) && (f0[i] == f2[i] || IsInRange(ip[i], f0[i], f2[i]));
            if (within)
                return true;
        }
    }
    return false;
}
} // namespace

bool IntersectAABBs(const TAABB& aabb1, const TAABB& aabb2, const TMatrix& m1To2, const TMatrix& m2To1)
{
    // The two matrices must be inverses of each other, as the same pair of boxes is examined in
    // both spaces. The corner tests come first and are not just a shortcut: a box wholly inside
    // the other has no edge crossing a face, so only they can find it. When neither loop returns,
    // t1 and t2 are completely filled for the edge tests.
    const std::array<TAffineVector, 8> c1 = RingCorners(aabb1);
    const std::array<TAffineVector, 8> c2 = RingCorners(aabb2);

    std::array<TAffineVector, 8> t2;
    for (int i = 0; i < 8; ++i) {
        t2[i] = VectorTransform(c2[i], m2To1);
        if (Inside(t2[i], aabb1))
            return true;
    }
    std::array<TAffineVector, 8> t1;
    for (int i = 0; i < 8; ++i) {
        t1[i] = VectorTransform(c1[i], m1To2);
        if (Inside(t1[i], aabb2))
            return true;
    }
    // Crossing boxes without a corner inside the other: an edge of one passes through a face of the other. Either
    // box may be the one whose edges do (a rod through a plate), so both ways are tried.
    return EdgeCrossesFace(t1, c2) || EdgeCrossesFace(t2, c1);
}

bool PlaneIntersectAABB(const TAffineVector& Normal, float d, const TAABB& aabb)
{
    // lo and hi become the smallest and largest value of the plane equation over the box, found by
    // choosing the min or max side per axis from the sign of the normal. Normal (1, 0, 0) with d =
    // -2 and x from 0 to 3 gives -2 and 1, so the plane cuts the box. Only signs matter, so the
    // normal need not have unit length, and touching counts.
    double lo = d, hi = d;
    for (int i = 0; i < 3; ++i) {
        bool positive = Normal[i] > 0;
        lo += D(Normal[i]) * (positive ? aabb.min[i] : aabb.max[i]);
        hi += D(Normal[i]) * (positive ? aabb.max[i] : aabb.min[i]);
    }
    if (lo > 0)
        return false;
    return hi >= 0;
}

bool TriangleIntersectAABB(const TAABB& aabb, const TAffineVector& v1, const TAffineVector& v2, const TAffineVector& v3)
{
    // Thirteen axes are tried: nine cross products of an edge and a box axis, the three box axes
    // and the triangle's normal. A gap on one of them proves separation. Moving the triangle to
    // coordinates centred on the box makes the box's projection symmetric, from -rad to rad.
    double c[3], h[3], p[3][3];
    for (int i = 0; i < 3; ++i) {
        c[i] = D(aabb.max[i]) / 2 + D(aabb.min[i]) / 2;
        h[i] = D(aabb.max[i]) / 2 - D(aabb.min[i]) / 2;
        p[0][i] = v1[i] - c[i];
        p[1][i] = v2[i] - c[i];
        p[2][i] = v3[i] - c[i];
    }
    double e[3][3];
    for (int i = 0; i < 3; ++i) {
        e[0][i] = p[1][i] - p[0][i];
        e[1][i] = p[2][i] - p[1][i];
        e[2][i] = p[0][i] - p[2][i];
    }
    // Axes box axis x edge. Along edge k two vertices project alike; the other two give the interval.
    static constexpr int kPair[3][2] = {{0, 2}, {0, 1}, {0, 1}};
    for (int k = 0; k < 3; ++k) {
        const double* ed = e[k];
        for (int axis = 0; axis < 3; ++axis) {
            // The other two axes follow cyclically: axis 1 gives a1 = 2 and a2 = 0.
            int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
            // The axis edge x unit(axis): ed[a2] on a1, -ed[a1] on a2 (its sign does not change the test).
            auto project = [&](const double* v) { return ed[a2] * v[a1] - ed[a1] * v[a2]; };
            double q0 = project(p[kPair[k][0]]), q1 = project(p[kPair[k][1]]);
            double lo = q0 < q1 ? q0 : q1, hi = q0 < q1 ? q1 : q0;
            // This is the half-width of the box's projection. If the edge is parallel to the box
            // axis, the cross product vanishes and lo, hi and rad are all 0; the strict
            // comparisons below then reject nothing and leave the decision to the other axes.
            double rad = std::fabs(ed[a2]) * h[a1] + std::fabs(ed[a1]) * h[a2];
            if (lo > rad || hi < -rad)
                return false;
        }
    }
    for (int i = 0; i < 3; ++i) {
        double lo = std::fmin(p[0][i], std::fmin(p[1][i], p[2][i]));
        double hi = std::fmax(p[0][i], std::fmax(p[1][i], p[2][i]));
        if (lo > h[i] || hi < -h[i])
            return false;
    }
    // The normal is left unnormalised because only the signs of lo and hi are used. A triangle
    // collapsed to a line gives a zero normal, and this last test then passes.
    double n[3] = {e[0][1] * e[1][2] - e[0][2] * e[1][1], e[0][2] * e[1][0] - e[0][0] * e[1][2],
                   e[0][0] * e[1][1] - e[0][1] * e[1][0]};
    double d = -(n[0] * p[0][0] + n[1] * p[0][1] + n[2] * p[0][2]);
    double lo = d, hi = d;
    for (int i = 0; i < 3; ++i) {
        // Same method as PlaneIntersectAABB, with the box running from -h to h.
        lo += n[i] * (n[i] > 0 ? -h[i] : h[i]);
        hi += n[i] * (n[i] > 0 ? h[i] : -h[i]);
    }
    if (lo > 0)
        return false;
    return hi >= 0;
}

TSpaceContains AABBContainsAABB(const TAABB& mainAABB, const TAABB& testAABB)
{
    // Overlap is settled before containment, so a failure in the second loop can only mean
    // partial. With main from 0 to 4 on every axis, a test box from 4 to 6 has no overlap, 3 to 5
    // is partial and 1 to 2 is full.
    for (int i = 0; i < 3; ++i)
        if (mainAABB.min[i] >= testAABB.max[i] || testAABB.min[i] >= mainAABB.max[i])
            return scNoOverlap;
    for (int i = 0; i < 3; ++i)
        if (!(mainAABB.min[i] <= testAABB.min[i] && testAABB.max[i] <= mainAABB.max[i]))
            return scContainsPartially;
    return scContainsFully;
}

TSpaceContains AABBContainsBSphere(const TAABB& mainAABB, const TBSphere& testBSphere)
{
    // The sphere is judged by its enclosing box. Full containment is exact, but near an edge or
    // corner the answer may be partial although the sphere itself misses the main box.
    TAABB box;
    BSphereToAABB(testBSphere, box);
    return AABBContainsAABB(mainAABB, box);
}

TSpaceContains PlaneContainsBSphere(const TAffineVector& Location, const TAffineVector& Normal,
                                    const TBSphere& testBSphere)
{
    float dist = PointPlaneDistance(testBSphere.Center, Location, Normal);
    if (dist > testBSphere.Radius)
        return scNoOverlap;
    // dist is at most the radius here, so a larger magnitude means it is negative and the sphere
    // is wholly behind. With radius 1, a dist of 2 gives no overlap, -2 full and -0.5 partial.
    if (std::fabs(dist) > testBSphere.Radius)
        return scContainsFully;
    return scContainsPartially;
}

namespace {
std::array<const THmgPlane*, 6> FrustumPlanes(const TFrustum& f)
{
    // The array points into f, so the frustum must outlive it.
    return {&f.pLeft, &f.pTop, &f.pRight, &f.pBottom, &f.pNear, &f.pFar};
}
} // namespace

TSpaceContains FrustumContainsBSphere(const TFrustum& Frustum, const TBSphere& testBSphere)
{
    const std::array<const THmgPlane*, 6> planes = FrustumPlanes(Frustum);
    const float radius = testBSphere.Radius, negRadius = -testBSphere.Radius;
    int fullyInside = 0;
    for (const THmgPlane* plane : planes) {
        // The value is compared with the radius as a signed distance, positive towards the inside.
        // One plane with the sphere wholly behind it settles the answer; full containment needs
        // all six.
        float v = PlaneEvaluatePoint(*plane, testBSphere.Center);
        if (v < negRadius)
            return scNoOverlap;
        if (v >= radius)
            ++fullyInside;
    }
    return fullyInside == 6 ? scContainsFully : scContainsPartially;
}

TSpaceContains FrustumContainsAABB(const TFrustum& Frustum, const TAABB& testAABB)
{
    const std::array<const THmgPlane*, 6> planes = FrustumPlanes(Frustum);
    TAABBCorners corners;
    ExtractAABBCorners(testAABB, corners);
    int fullyInside = 0;
    for (const THmgPlane* plane : planes) {
        int in = 0;
        for (const TAffineVector& c : corners)
            if (PlaneEvaluatePoint(*plane, c) >= 0)
                ++in;
        // Only a box with all corners behind the same plane is rejected. One that lies outside
        // past a frustum corner, but behind no single plane, is reported as partial.
        if (in == 0)
            return scNoOverlap;
        if (in == 8)
            ++fullyInside;
    }
    return fullyInside == 6 ? scContainsFully : scContainsPartially;
}

TSpaceContains BSphereContainsAABB(const TBSphere& mainBSphere, const TAABB& testAABB)
{
    const double r2 = D(mainBSphere.Radius) * mainBSphere.Radius;
    // With the centre inside the box the nearest point is the centre itself, at distance 0. A box
    // that just touches the sphere counts as no overlap.
    TAffineVector nearest = ClipToAABB(mainBSphere.Center, testAABB);
    if (Distance2(nearest.data(), mainBSphere.Center.data()) >= r2)
        return scNoOverlap;
    TAABBCorners corners;
    ExtractAABBCorners(testAABB, corners);
    // The point of a box farthest from the centre is always a corner, so testing the corners is
    // enough. A corner exactly on the surface makes the answer partial.
    for (const TAffineVector& c : corners)
        if (!(Distance2(c.data(), mainBSphere.Center.data()) < r2))
            return scContainsPartially;
    return scContainsFully;
}

TSpaceContains BSphereContainsBSphere(const TBSphere& mainBSphere, const TBSphere& testBSphere)
{
    // Comparing squares avoids a root but loses the sign of gap, hence its separate check. Radii 5
    // and 2 give sum 7 and gap 3: distance 8 is no overlap, 4 is partial and 2 is full. Identical
    // spheres give partial, as 0 < 0 fails.
    const double d2 = Distance2(mainBSphere.Center.data(), testBSphere.Center.data());
    const double sum = D(mainBSphere.Radius) + testBSphere.Radius;
    const double gap = D(mainBSphere.Radius) - testBSphere.Radius;
    if (sum * sum <= d2)
        return scNoOverlap;
    // A smaller sphere never contains a larger one, whatever the distance of the centres.
    if (gap >= 0 && d2 < gap * gap)
        return scContainsFully;
    return scContainsPartially;
}

bool BSphereIntersectsBSphere(const TBSphere& mainBSphere, const TBSphere& testBSphere)
{
    const double sum = D(mainBSphere.Radius) + testBSphere.Radius;
    return sum * sum > Distance2(mainBSphere.Center.data(), testBSphere.Center.data());
}

// ---- Screen and ray ---------------------------------------------------------------------------------------------

void IncludeInClipRect(TClipRect& clipRect, float x, float y)
{
    // The rectangle must already hold a real point; starting from zeros would keep (0, 0) inside
    // it. Top is the smaller y.
    if (x < clipRect.Left)
        clipRect.Left = x;
    if (x > clipRect.Right)
        clipRect.Right = x;
    if (y < clipRect.Top)
        clipRect.Top = y;
    if (y > clipRect.Bottom)
        clipRect.Bottom = y;
}

TClipRect AABBToClipRect(const TAABB& aabb, const TMatrix& modelViewProjection, std::int32_t viewportSizeX,
                         std::int32_t viewportSizeY)
{
    TAABBCorners corners;
    ExtractAABBCorners(aabb, corners);
    TClipRect r{};
    for (int i = 0; i < 8; ++i) {
        TVector v = VectorTransform(VectorMake(corners[i], 1), modelViewProjection);
        // After the division by w, -1 to 1 maps to 0 to the viewport size: x = 0 in a width of 800
        // lands at 400. y is not flipped, so -1 maps to 0.
        double x = D(v[0]) / v[3], y = D(v[1]) / v[3];
        float sx = F(viewportSizeX * (x + 1) / 2), sy = F(viewportSizeY * (y + 1) / 2);
        if (i == 0)
            r = {sx, sy, sx, sy};
        else
            IncludeInClipRect(r, sx, sy);
    }
    return r;
}

bool RayCastAABBIntersect(const TVector& rayOrigin, const TVector& rayDirection, const TAABB& aabb, float& tNear,
                          float& tFar)
{
    // Each axis narrows the interval of t in which the ray is between the two faces, and a hit
    // remains while the interval is not empty. Origin x = -5 with direction 1 and a box from -1 to
    // 1 gives t from 4 to 6. t is measured in lengths of rayDirection, which need not be
    // normalised.
    double nearT = -std::numeric_limits<double>::infinity();
    double farT = std::numeric_limits<double>::infinity();
    bool hit = true;
    for (int i = 0; i < 3 && hit; ++i) {
        if (rayDirection[i] != 0) {
            double t1 = (D(aabb.min[i]) - rayOrigin[i]) / rayDirection[i];
            double t2 = (D(aabb.max[i]) - rayOrigin[i]) / rayDirection[i];
            // A negative direction meets the max face first, so the two are swapped to keep t1 the
            // entry.
            if (t1 > t2)
                std::swap(t1, t2);
            if (t1 > nearT)
                nearT = t1;
            if (t2 < farT)
                farT = t2;
            // A negative farT means the whole box lies behind the origin.
            if (nearT > farT || farT < 0)
                hit = false;
        } else if (rayOrigin[i] < aabb.min[i] || rayOrigin[i] > aabb.max[i]) {
            // A ray parallel to these faces never crosses them, so it can hit only if its origin
            // already lies between them; dividing by the zero component is avoided.
            hit = false;
        }
    }
    // Both outputs are written on a miss too, but then hold only the interval reached when the
    // loop stopped.
    tNear = F(nearT);
    tFar = F(farT);
    return hit;
}

bool RayCastAABBIntersect(const TVector& rayOrigin, const TVector& rayDirection, const TAABB& aabb,
                          PVector intersectPoint)
{
    float tNear, tFar;
    if (!RayCastAABBIntersect(rayOrigin, rayDirection, aabb, tNear, tFar))
        return false;
    if (intersectPoint != nullptr) {
        // This branch also takes the infinite tNear left by an all-zero direction, keeping it out
        // of the multiplication below.
        if (tNear < 0) {
            *intersectPoint = rayOrigin;
        } else {
            for (int i = 0; i < 3; ++i)
                (*intersectPoint)[i] = F(rayOrigin[i] + D(tNear) * rayDirection[i]);
            (*intersectPoint)[3] = 1;
        }
    }
    return true;
}

} // namespace vx
