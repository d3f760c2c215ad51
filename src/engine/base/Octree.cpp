// The octree: building, the walks that find the leaves a query reaches, and the queries.
#include "engine/base/Octree.h"
#include "engine/base/VectorGeometryArithmetic.h"

#include "engine/base/VectorGeometry.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace vx {

namespace {

using geometry::D;

using Vec3 = std::array<double, 3>;

Vec3 ToD(const TAffineVector& v)
{
    return {v[0], v[1], v[2]};
}
Vec3 Sub(const Vec3& a, const Vec3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Vec3& a, const Vec3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The axis of the largest absolute component, the earliest on ties.
int DominantAxis(const Vec3& v)
{
    int k = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(v[i]) > std::fabs(v[k]))
            k = i;
    return k;
}

// ---- Triangle against triangle (interval overlap on the line where the two planes meet) -------------------------

// Signed distances of the corners of u to the plane of v, snapped to 0 near the plane.
Vec3 PlaneDistances(const std::array<Vec3, 3>& v, const std::array<Vec3, 3>& u, Vec3& normal)
{
    normal = Cross(Sub(v[1], v[0]), Sub(v[2], v[0]));
    const double d = -Dot(normal, v[0]);
    Vec3 r;
    for (int i = 0; i < 3; ++i) {
        r[i] = Dot(normal, u[i]) + d;
        if (std::fabs(r[i]) < 1e-6)
            r[i] = 0;
    }
    return r;
}

// The interval one triangle covers on the intersection line, from its projected corners p and its distances d to
// the other plane. False when all distances are zero (the triangles are coplanar).
bool LineInterval(const Vec3& p, const Vec3& d, double& lo, double& hi)
{
    int alone;
    if (d[0] * d[1] > 0)
        alone = 2;
    else if (d[0] * d[2] > 0)
        alone = 1;
    else if (d[1] * d[2] > 0 || d[0] != 0)
        alone = 0;
    else if (d[1] != 0)
        alone = 1;
    else if (d[2] != 0)
        alone = 2;
    else
        return false;
    const int o1 = alone == 0 ? 1 : 0;
    const int o2 = alone == 2 ? 1 : 2;
    const double a = p[alone] + (p[o1] - p[alone]) * d[alone] / (d[alone] - d[o1]);
    const double b = p[alone] + (p[o2] - p[alone]) * d[alone] / (d[alone] - d[o2]);
    lo = std::min(a, b);
    hi = std::max(a, b);
    return true;
}

struct Vec2 {
    double x, y;
};

double Cross2(const Vec2& o, const Vec2& a, const Vec2& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Segments a0-a1 and b0-b1 cross or touch (collinear overlaps are left to the containment tests).
bool SegmentsCross(const Vec2& a0, const Vec2& a1, const Vec2& b0, const Vec2& b1)
{
    const double ax = a1.x - a0.x, ay = a1.y - a0.y;
    const double bx = b1.x - b0.x, by = b1.y - b0.y;
    const double f = ax * by - ay * bx;
    if (f == 0)
        return false;
    const double cx = b0.x - a0.x, cy = b0.y - a0.y;
    const double s = (cx * by - cy * bx) / f; // along a
    const double t = (cx * ay - cy * ax) / f; // along b
    return s >= 0 && s <= 1 && t >= 0 && t <= 1;
}

bool PointInTriangle2(const Vec2& p, const std::array<Vec2, 3>& t)
{
    const double d0 = Cross2(t[0], t[1], p), d1 = Cross2(t[1], t[2], p), d2 = Cross2(t[2], t[0], p);
    const bool hasNeg = d0 < 0 || d1 < 0 || d2 < 0;
    const bool hasPos = d0 > 0 || d1 > 0 || d2 > 0;
    return !(hasNeg && hasPos);
}

bool CoplanarTrianglesIntersect(const Vec3& n, const std::array<Vec3, 3>& v, const std::array<Vec3, 3>& u)
{
    const int drop = DominantAxis(n);
    const int i0 = drop == 0 ? 1 : 0;
    const int i1 = drop == 2 ? 1 : 2;
    std::array<Vec2, 3> a, b;
    for (int i = 0; i < 3; ++i) {
        a[i] = {v[i][i0], v[i][i1]};
        b[i] = {u[i][i0], u[i][i1]};
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (SegmentsCross(a[i], a[(i + 1) % 3], b[j], b[(j + 1) % 3]))
                return true;
    return PointInTriangle2(a[0], b) || PointInTriangle2(b[0], a);
}

bool TrianglesIntersect(const TAffineVector& v0, const TAffineVector& v1, const TAffineVector& v2,
                        const TAffineVector& u0, const TAffineVector& u1, const TAffineVector& u2)
{
    const std::array<Vec3, 3> v = {ToD(v0), ToD(v1), ToD(v2)};
    const std::array<Vec3, 3> u = {ToD(u0), ToD(u1), ToD(u2)};
    Vec3 n1, n2;
    const Vec3 du = PlaneDistances(v, u, n1);
    if (du[0] * du[1] > 0 && du[0] * du[2] > 0)
        return false;
    const Vec3 dv = PlaneDistances(u, v, n2);
    if (dv[0] * dv[1] > 0 && dv[0] * dv[2] > 0)
        return false;

    const int axis = DominantAxis(Cross(n1, n2));
    const Vec3 vp = {v[0][axis], v[1][axis], v[2][axis]};
    const Vec3 up = {u[0][axis], u[1][axis], u[2][axis]};
    double vlo, vhi, ulo, uhi;
    if (!LineInterval(vp, dv, vlo, vhi))
        return CoplanarTrianglesIntersect(n1, v, u);
    if (!LineInterval(up, du, ulo, uhi))
        return CoplanarTrianglesIntersect(n1, v, u);
    return !(vhi < ulo || uhi < vlo);
}

// ---- Node tests -------------------------------------------------------------------------------------------------

bool PointInBox(const TAffineVector& p, const TAffineVector& mn, const TAffineVector& mx)
{
    for (int i = 0; i < 3; ++i)
        if (p[i] < mn[i] || p[i] > mx[i])
            return false;
    return true;
}

bool SphereMeetsBox(const TAffineVector& mn, const TAffineVector& mx, const TVector& p, float radius)
{
    double s = 0;
    for (int i = 0; i < 3; ++i) {
        double d = 0;
        if (p[i] < mn[i])
            d = D(mn[i]) - p[i];
        else if (p[i] > mx[i])
            d = D(p[i]) - mx[i];
        s += d * d;
    }
    return s <= D(radius) * radius;
}

// The ray enters the box: from inside (boundaries included) always; otherwise through the plane of the axis with
// the largest entry parameter, which must not be negative.
bool RayMeetsBox(const TAffineVector& mn, const TAffineVector& mx, const TVector& p, const TVector& v)
{
    double candidate[3] = {0, 0, 0};
    double t[3];
    bool inside = true;
    for (int i = 0; i < 3; ++i) {
        bool between = false;
        if (p[i] < mn[i]) {
            candidate[i] = mn[i];
            inside = false;
        } else if (p[i] > mx[i]) {
            candidate[i] = mx[i];
            inside = false;
        } else {
            between = true;
        }
        t[i] = between || v[i] == 0 ? -1.0 : (candidate[i] - p[i]) / v[i];
    }
    if (inside)
        return true;
    int k = 0;
    for (int i = 1; i < 3; ++i)
        if (t[i] > t[k])
            k = i;
    if (t[k] < 0)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (i == k)
            continue;
        const double c = p[i] + t[k] * v[i];
        if (c < mn[i] || c > mx[i])
            return false;
    }
    return true;
}

// The triangle meets one of the box's faces or has a corner inside the box.
bool TriangleMeetsBox(const TAffineVector& mn, const TAffineVector& mx, const TAffineVector& v1,
                      const TAffineVector& v2, const TAffineVector& v3)
{
    // Faces z = max, z = min, y = max, y = min, x = min, x = max, each as corners c0..c3 with a bit per axis
    // (4 = x max, 2 = y max, 1 = z max), split into the triangles c0, c1, c2 and c2, c3, c0.
    static constexpr int kFaces[6][4] = {{3, 7, 5, 1}, {2, 6, 4, 0}, {3, 7, 6, 2},
                                         {1, 5, 4, 0}, {3, 1, 0, 2}, {5, 7, 6, 4}};
    for (const auto& face : kFaces) {
        TAffineVector c[4];
        for (int i = 0; i < 4; ++i)
            c[i] = {(face[i] & 4) ? mx[0] : mn[0], (face[i] & 2) ? mx[1] : mn[1], (face[i] & 1) ? mx[2] : mn[2]};
        if (TrianglesIntersect(v1, v2, v3, c[0], c[1], c[2]) || TrianglesIntersect(v1, v2, v3, c[2], c[3], c[0]))
            return true;
    }
    return PointInBox(v1, mn, mx) || PointInBox(v2, mn, mx) || PointInBox(v3, mn, mx);
}

template <typename Test> void CollectLeaves(POctreeNode node, std::vector<POctreeNode>& result, const Test& test)
{
    if (!test(*node))
        return;
    if (node->Children[0] == nullptr) {
        result.push_back(node);
        return;
    }
    for (POctreeNode child : node->Children)
        CollectLeaves(child, result, test);
}

void FreeNode(POctreeNode node)
{
    if (node == nullptr)
        return;
    for (POctreeNode child : node->Children)
        FreeNode(child);
    delete node;
}

// Sphere-sweep helpers.

// P inside the triangle: the angles at P towards the three corners add up to a full turn.
bool AngleSumInside(const TVector& p, const TAffineVector& a, const TAffineVector& b, const TAffineVector& c)
{
    const TAffineVector pp = AffineVectorMake(p);
    const TAffineVector da = VectorNormalize(VectorSubtract(a, pp));
    const TAffineVector db = VectorNormalize(VectorSubtract(b, pp));
    const TAffineVector dc = VectorNormalize(VectorSubtract(c, pp));
    auto angle = [](const TAffineVector& x, const TAffineVector& y) {
        double cosine = D(x[0]) * y[0] + D(x[1]) * y[1] + D(x[2]) * y[2];
        return std::acos(std::clamp(cosine, -1.0, 1.0));
    };
    const double sum = angle(da, db) + angle(db, dc) + angle(dc, da);
    return std::fabs(sum - 2 * 3.141592653589793) <= 0.005;
}

// The point of the triangle's edges nearest to p (w = 1); on ties the earlier edge of ab, bc, ca.
TVector ClosestPointOnEdges(const TVector& p, const TAffineVector& a, const TAffineVector& b, const TAffineVector& c)
{
    const TAffineVector pp = AffineVectorMake(p);
    const TAffineVector candidates[3] = {PointSegmentClosestPoint(pp, a, b), PointSegmentClosestPoint(pp, b, c),
                                         PointSegmentClosestPoint(pp, c, a)};
    int best = 0;
    float bestDistance = VectorDistance2(pp, candidates[0]);
    for (int i = 1; i < 3; ++i) {
        const float d = VectorDistance2(pp, candidates[i]);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return VectorMake(candidates[best], 1);
}

// The nearest single at or below, or at or above, a double.
float FloatBelow(double v)
{
    const float f = static_cast<float>(v);
    return D(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}
float FloatAbove(double v)
{
    const float f = static_cast<float>(v);
    return D(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

// How far off a triangle the angle-sum inside test may place a point: an angle sum 0.005 short of a full turn lets
// a point stand off an edge by at most 0.000625 of the edge's length, and an edge is at most 1.8 times the longest
// side of the triangle's box; 0.002 of that side bounds it with room to spare.
double TriangleSlack(const TAffineVector& a, const TAffineVector& b, const TAffineVector& c)
{
    double extent = 0;
    for (int i = 0; i < 3; ++i)
        extent = std::max(extent, D(std::max({a[i], b[i], c[i]})) - std::min({a[i], b[i], c[i]}));
    return 0.002 * extent;
}

// The contact of a point moving from start along vector over the distance velocity with the triangle: the ray's
// hit (normal e1 x e2) at the squared distance q. The ray is cast from a little behind the start, so that a point
// on the face, or past it by a rounding error (where the previous step left it), is stopped there with q = 0
// instead of passing through.
bool PointSweepContact(const TVector& start, const TVector& vector, float velocity, const TAffineVector& a,
                       const TAffineVector& b, const TAffineVector& c, TVector& contact, TVector& normal, float& q)
{
    const float size = std::max({1.0f, std::fabs(start[0]), std::fabs(start[1]), std::fabs(start[2]), velocity});
    const float behind = 1e-5f * size;
    const TVector unit = VectorNormalize(VectorMake(AffineVectorMake(vector), 0));
    const TVector from = VectorCombine(start, unit, 1, -behind);
    if (!RayCastTriangleIntersect(from, unit, a, b, c, &contact, &normal))
        return false;
    // Along the motion, from the start; a contact behind the start is one the point already touches.
    const double along = (D(contact[0]) - start[0]) * unit[0] + (D(contact[1]) - start[1]) * unit[1] +
                         (D(contact[2]) - start[2]) * unit[2];
    q = along <= 0 ? 0.0f : VectorDistance2(start, contact);
    return true;
}

} // namespace

// ---- Building ---------------------------------------------------------------------------------------------------

TOctree::~TOctree()
{
    DisposeTree();
}

void TOctree::CreateTree(std::int32_t depth)
{
    // Gives every node above MaxDepth its eight children, depth first.
    struct Builder {
        TOctree& tree;
        void Subdivide(POctreeNode node, std::int32_t d)
        {
            if (d >= tree.MaxDepth)
                return;
            const TAffineVector& lo = node->MinExtent;
            const TAffineVector& hi = node->MaxExtent;
            TAffineVector mid;
            for (int i = 0; i < 3; ++i)
                mid[i] = static_cast<float>(D(lo[i]) / 2 + D(hi[i]) / 2);
            for (int i = 0; i < 8; ++i) {
                auto child = std::make_unique<TOctreeNode>();
                const bool upperX = (i & 1) != 0, upperY = (i & 4) == 0, upperZ = (i & 2) == 0;
                child->MinExtent = {upperX ? mid[0] : lo[0], upperY ? mid[1] : lo[1], upperZ ? mid[2] : lo[2]};
                child->MaxExtent = {upperX ? hi[0] : mid[0], upperY ? hi[1] : mid[1], upperZ ? hi[2] : mid[2]};
                node->Children[i] = child.release();
                ++tree.NodeCount;
            }
            for (POctreeNode child : node->Children)
                Subdivide(child, d + 1);
        }
    };
    Builder{*this}.Subdivide(RootNode, depth);
}

void TOctree::InitializeTree(const TAffineVector& AWorldMinExtent, const TAffineVector& AWorldMaxExtent,
                             const TAffineVectorList* ATriangles, std::int32_t ATreeDepth)
{
    // A complete tree has 8^depth leaves: refuse a depth whose tree cannot fit in memory before touching the
    // current one.
    constexpr std::int32_t maxTreeDepth = 7;
    if (ATreeDepth > maxTreeDepth)
        throw ERangeError(Format("Octree depth %d is out of range (at most %d)", {ATreeDepth, maxTreeDepth}));
    // A second build replaces the nodes of the first; the triangle copy is kept and refilled.
    FreeNode(RootNode);
    RootNode = nullptr;
    ResultNodes.clear();

    WorldMinExtent = AWorldMinExtent;
    WorldMaxExtent = AWorldMaxExtent;
    if (Triangles == nullptr)
        Triangles = new TAffineVectorList;
    Triangles->Assign(const_cast<TAffineVectorList*>(ATriangles));

    RootNode = new TOctreeNode;
    RootNode->MinExtent = WorldMinExtent;
    RootNode->MaxExtent = WorldMaxExtent;
    NodeCount = 0;
    PlacedTriangleRefs = 0;
    PlacedTriangleCount = 0;
    maxTriangleSlack_ = 0;
    visitMarks_.clear();
    sweepBoxes_.clear();
    MaxDepth = ATreeDepth;
    CreateTree(0);

    MeshTriangleCount = Triangles->Count() / 3;
    const PAffineVectorArray t = Triangles->List();
    for (std::int32_t k = 0; k + 2 < Triangles->Count(); k += 3) {
        WalkTriToLeaf(RootNode, t[k], t[k + 2], t[k + 1]);
        if (ResultNodes.empty())
            continue;
        for (POctreeNode leaf : ResultNodes) {
            leaf->TriangleIndices.push_back(k);
            ++PlacedTriangleRefs;
        }
        ++PlacedTriangleCount;
    }
    // Each triangle's box widened by how far the sweep's inside test may stray from it, rounded outwards.
    sweepBoxes_.resize(static_cast<size_t>(MeshTriangleCount));
    visitMarks_.assign(static_cast<size_t>(MeshTriangleCount), 0);
    visitStamp_ = 0;
    for (std::int32_t k = 0; k + 2 < Triangles->Count(); k += 3) {
        const double slack = TriangleSlack(t[k], t[k + 1], t[k + 2]);
        maxTriangleSlack_ = std::max(maxTriangleSlack_, slack);
        std::array<float, 6>& box = sweepBoxes_[static_cast<size_t>(k / 3)];
        for (int i = 0; i < 3; ++i) {
            box[i] = FloatBelow(D(std::min({t[k][i], t[k + 1][i], t[k + 2][i]})) - slack);
            box[i + 3] = FloatAbove(D(std::max({t[k][i], t[k + 1][i], t[k + 2][i]})) + slack);
        }
    }
    ResultNodes.clear();
}

void TOctree::DisposeTree()
{
    FreeNode(RootNode);
    RootNode = nullptr;
    ResultNodes.clear();
    delete Triangles;
    Triangles = nullptr;
    sweepBoxes_.clear();
    visitMarks_.clear();
    maxTriangleSlack_ = 0;
}

// ---- Walks ------------------------------------------------------------------------------------------------------

void TOctree::WalkSphereToLeaf(POctreeNode Onode, const TVector& p, float radius)
{
    ResultNodes.clear();
    if (Onode != nullptr)
        CollectLeaves(Onode, ResultNodes,
                      [&](const TOctreeNode& n) { return SphereMeetsBox(n.MinExtent, n.MaxExtent, p, radius); });
}

void TOctree::WalkRayToLeaf(POctreeNode Onode, const TVector& p, const TVector& v)
{
    ResultNodes.clear();
    if (Onode != nullptr)
        CollectLeaves(Onode, ResultNodes,
                      [&](const TOctreeNode& n) { return RayMeetsBox(n.MinExtent, n.MaxExtent, p, v); });
}

void TOctree::WalkTriToLeaf(POctreeNode Onode, const TAffineVector& v1, const TAffineVector& v2,
                            const TAffineVector& v3)
{
    ResultNodes.clear();
    if (Onode != nullptr)
        CollectLeaves(Onode, ResultNodes,
                      [&](const TOctreeNode& n) { return TriangleMeetsBox(n.MinExtent, n.MaxExtent, v1, v2, v3); });
}

// ---- Queries ----------------------------------------------------------------------------------------------------

bool TOctree::RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint,
                               PVector intersectNormal, POctreeTriangleInfo triangleInfo)
{
    WalkRayToLeaf(RootNode, rayStart, rayVector);
    if (ResultNodes.empty())
        return false;
    const PAffineVectorArray t = Triangles->List();
    float best = std::numeric_limits<float>::infinity();
    for (POctreeNode leaf : ResultNodes) {
        for (std::int32_t k : leaf->TriangleIndices) {
            TVector point, normal;
            if (!RayCastTriangleIntersect(rayStart, rayVector, t[k], t[k + 1], t[k + 2], &point, &normal))
                continue;
            const float q = VectorDistance2(rayStart, point);
            if (!(q < best))
                continue;
            best = q;
            if (intersectPoint != nullptr)
                *intersectPoint = point;
            if (intersectNormal != nullptr)
                *intersectNormal = normal;
            if (triangleInfo != nullptr) {
                triangleInfo->Index = k;
                triangleInfo->Vertex = {t[k], t[k + 1], t[k + 2]};
            }
        }
    }
    return best < std::numeric_limits<float>::infinity();
}

bool TOctree::SphereSweepIntersect(const TVector& rayStart, const TVector& rayVector, float velocity, float radius,
                                   PVector intersectPoint, PVector intersectNormal)
{
    if (velocity == 0 || VectorNorm(rayVector) <= 0)
        return false;
    WalkSphereToLeaf(RootNode, rayStart, velocity + radius + 0.05f);
    if (ResultNodes.empty())
        return false;

    const TVector back = VectorScale(rayVector, -velocity / VectorLength(rayVector));
    const TVector backUnit = VectorNormalize(back);
    const double limit = (D(velocity) + 0.05) * (D(velocity) + 0.05);
    const float r2 = radius * radius;
    const PAffineVectorArray t = Triangles->List();

    // Every contact lies within the radius of the segment the centre sweeps (the distance travelled plus the 0.05
    // allowance), up to the tolerance of the inside test (a contact may stand a little off its triangle, in
    // proportion to the triangle's size) and rounding. Leaves and triangles whose boxes stay out of that volume,
    // widened by those tolerances, cannot give one and are passed over.
    const double reach = D(velocity) + 0.05;
    const double length =
        std::sqrt(D(rayVector[0]) * rayVector[0] + D(rayVector[1]) * rayVector[1] + D(rayVector[2]) * rayVector[2]);
    std::array<double, 3> from{}, to{};
    std::array<float, 3> lo{}, hi{};
    double size = std::max({1.0, reach, D(radius)});
    for (int i = 0; i < 3; ++i) {
        from[i] = rayStart[i];
        to[i] = from[i] + rayVector[i] / length * reach;
        size = std::max({size, std::fabs(from[i]), std::fabs(to[i])});
    }
    const double margin = D(radius) + 0.05 + maxTriangleSlack_ + 1e-4 * size;
    for (int i = 0; i < 3; ++i) {
        lo[i] = FloatBelow(std::min(from[i], to[i]) - margin);
        hi[i] = FloatAbove(std::max(from[i], to[i]) + margin);
    }
    // The segment meets the box widened by the margin (a box around the volume, tight for slanting motion).
    std::array<double, 3> step{};
    for (int i = 0; i < 3; ++i)
        step[i] = to[i] - from[i];
    auto segmentMeetsBox = [&](const float* boxMin, const float* boxMax) {
        double enter = 0, leave = 1;
        for (int i = 0; i < 3; ++i) {
            const double mn = D(boxMin[i]) - margin, mx = D(boxMax[i]) + margin;
            if (step[i] == 0) {
                if (from[i] < mn || from[i] > mx)
                    return false;
                continue;
            }
            double a = (mn - from[i]) / step[i], b = (mx - from[i]) / step[i];
            if (a > b)
                std::swap(a, b);
            enter = std::max(enter, a);
            leave = std::min(leave, b);
            if (enter > leave)
                return false;
        }
        return true;
    };

    // A triangle stored in several leaves gives the same answer in each: it is tested once.
    if (++visitStamp_ == 0) {
        std::fill(visitMarks_.begin(), visitMarks_.end(), 0);
        visitStamp_ = 1;
    }

    // Of equal contacts the first in the order of the found leaves and then of the triangles wins: the first leaf
    // holding a triangle is looked up only when two contacts tie.
    auto firstLeaf = [&](std::int32_t k) {
        for (size_t i = 0; i < ResultNodes.size(); ++i) {
            const std::vector<std::int32_t>& list = ResultNodes[i]->TriangleIndices;
            if (std::binary_search(list.begin(), list.end(), k))
                return i;
        }
        return ResultNodes.size();
    };
    float best = std::numeric_limits<float>::infinity();
    std::int32_t bestTriangle = -1;
    size_t bestLeaf = 0;
    bool result = false;
    auto offer = [&](std::int32_t k, float q, const TVector& contact, const TVector& normal) {
        result = true;
        if (q < best) {
            bestLeaf = ResultNodes.size() + 1; // not looked up yet
        } else if (q == best) {
            if (bestLeaf > ResultNodes.size())
                bestLeaf = firstLeaf(bestTriangle);
            const size_t leaf = firstLeaf(k);
            if (leaf > bestLeaf || (leaf == bestLeaf && k > bestTriangle))
                return;
            bestLeaf = leaf;
        } else {
            return;
        }
        best = q;
        bestTriangle = k;
        if (intersectPoint != nullptr)
            *intersectPoint = contact;
        if (intersectNormal != nullptr)
            *intersectNormal = normal;
    };

    for (POctreeNode leaf : ResultNodes) {
        if (!segmentMeetsBox(leaf->MinExtent.data(), leaf->MaxExtent.data()))
            continue;
        for (std::int32_t k : leaf->TriangleIndices) {
            const std::array<float, 6>& box = sweepBoxes_[static_cast<size_t>(k / 3)];
            if (box[0] > hi[0] || box[3] < lo[0] || box[1] > hi[1] || box[4] < lo[1] || box[2] > hi[2] ||
                box[5] < lo[2])
                continue;
            std::uint32_t& mark = visitMarks_[static_cast<size_t>(k / 3)];
            if (mark == visitStamp_)
                continue;
            mark = visitStamp_;
            if (!segmentMeetsBox(box.data(), box.data() + 3))
                continue;
            const TAffineVector& a = t[k];
            const TAffineVector& b = t[k + 1];
            const TAffineVector& c = t[k + 2];
            const TAffineVector n = CalcPlaneNormal(a, b, c);
            // Triangles facing away from the motion cannot be hit.
            if (VectorDotProduct(rayVector, n) > 0)
                continue;
            if (radius == 0) {
                // A point: the segment crosses the triangle or not.
                TVector contact, normal;
                float q = 0;
                if (PointSweepContact(rayStart, rayVector, velocity, a, b, c, contact, normal, q) && !(q > limit))
                    offer(k, q, contact, normal);
                continue;
            }
            TVector nr = VectorMake(VectorScale(n, radius), 0);
            const TVector planePoint = VectorMake(a, 1);
            TVector p;
            if (!RayCastPlaneIntersect(rayStart, VectorNegate(nr), planePoint, nr, &p))
                continue;

            TVector contact;
            float q = 0;
            bool found = false;
            if (VectorDistance2(rayStart, p) > r2) {
                // Not touching the plane yet: follow the sphere's point nearest the plane along the motion.
                const TVector s = VectorSubtract(rayStart, nr);
                TVector onPlane;
                if (RayCastPlaneIntersect(s, rayVector, planePoint, nr, &onPlane))
                    p = onPlane;
                if (RayCastTriangleIntersect(s, rayVector, a, b, c, &contact, &nr)) {
                    q = VectorDistance2(s, contact);
                    found = true;
                }
            }
            if (!found) {
                contact = AngleSumInside(p, a, b, c) ? p : ClosestPointOnEdges(p, a, b, c);
                if (VectorDistance2(contact, rayStart) > r2) {
                    TVector i1, i2;
                    if (RayCastSphereIntersect(contact, backUnit, rayStart, radius, i1, i2) == 0)
                        continue;
                    q = VectorDistance2(contact, i1);
                } else {
                    q = 0;
                }
            }
            if (q > limit)
                continue;
            offer(k, q, contact, nr);
        }
    }
    return result;
}

bool TOctree::TriangleIntersect(const TAffineVector& v1, const TAffineVector& v2, const TAffineVector& v3)
{
    WalkTriToLeaf(RootNode, v1, v3, v2);
    if (ResultNodes.empty())
        return false;
    const PAffineVectorArray t = Triangles->List();
    for (POctreeNode leaf : ResultNodes)
        for (std::int32_t k : leaf->TriangleIndices)
            if (TrianglesIntersect(v1, v2, v3, t[k], t[k + 1], t[k + 2]))
                return true;
    return false;
}

TAffineVectorList* TOctree::TrianglesOfResultNodes()
{
    TIntegerList indices;
    for (POctreeNode leaf : ResultNodes)
        for (std::int32_t k : leaf->TriangleIndices)
            indices.Add(k);
    indices.SortAndRemoveDuplicates();
    auto result = std::make_unique<TAffineVectorList>();
    if (indices.Count() == 0)
        return result.release();
    result->SetCapacity(indices.Count() * 3);
    const PAffineVectorArray t = Triangles->List();
    for (int i = 0; i < indices.Count(); ++i) {
        const std::int32_t k = indices[i];
        result->Add(t[k], t[k + 1], t[k + 2]);
    }
    return result.release();
}

TAffineVectorList* TOctree::GetTrianglesFromNodesIntersectingAABB(const TAABB& objAABB)
{
    ResultNodes.clear();
    if (RootNode != nullptr)
        CollectLeaves(RootNode, ResultNodes, [&](const TOctreeNode& n) {
            return IntersectAABBsAbsolute(TAABB{n.MinExtent, n.MaxExtent}, objAABB);
        });
    return TrianglesOfResultNodes();
}

TAffineVectorList* TOctree::GetTrianglesFromNodesIntersectingCube(const TAABB& objAABB, const TMatrix& objToSelf,
                                                                  const TMatrix& selfToObj)
{
    ResultNodes.clear();
    if (RootNode != nullptr)
        CollectLeaves(RootNode, ResultNodes, [&](const TOctreeNode& n) {
            return IntersectAABBs(objAABB, TAABB{n.MinExtent, n.MaxExtent}, objToSelf, selfToObj);
        });
    return TrianglesOfResultNodes();
}

bool TOctree::AABBIntersect(const TAABB& AABB, const TMatrix& m1to2, const TMatrix& m2to1, TAffineVectorList* triangles)
{
    std::unique_ptr<TAffineVectorList> list(GetTrianglesFromNodesIntersectingCube(AABB, m1to2, m2to1));
    list->TransformAsPoints(m2to1);
    bool result = false;
    const PAffineVectorArray t = list->List();
    for (int i = 0; i < list->Count() - 1; i += 3) {
        if (!TriangleIntersectAABB(AABB, t[i], t[i + 1], t[i + 2]))
            continue;
        result = true;
        if (triangles == nullptr)
            break;
        triangles->Add(t[i], t[i + 1], t[i + 2]);
    }
    return result;
}

} // namespace vx
