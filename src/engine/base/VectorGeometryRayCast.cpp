// Ray casts and intersection tests between rays, lines, planes, spheres, triangles and boxes.
#include "engine/base/VectorGeometry.h"
#include "engine/base/VectorGeometryArithmetic.h"

#include <cmath>

namespace vx {

namespace {

using geometry::D;
using geometry::Dot3;
using geometry::F;

// A direction with w = 0 drops the fourth term, so a plane's offset does not enter the slope that
// IntersectLinePlane computes.
double Dot4(const TVector& a, const TVector& b)
{
    return Dot3(a.data(), b.data()) + D(a[3]) * b[3];
}

// start + t * dir over four components.
TVector Along(const TVector& start, const TVector& dir, double t)
{
    return {F(start[0] + t * dir[0]), F(start[1] + t * dir[1]), F(start[2] + t * dir[2]), F(start[3] + t * dir[3])};
}

// Double-precision working vector, so that the cross and dot products of the triangle tests are
// not rounded to Single between steps.
struct Vec3d {
    double x, y, z;
};

Vec3d Cross(const Vec3d& a, const Vec3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double Dot(const Vec3d& a, const Vec3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// a - b, widened before subtracting so the difference of two close coordinates is not rounded
// again.
Vec3d Diff(const float* a, const float* b)
{
    return {D(a[0]) - b[0], D(a[1]) - b[1], D(a[2]) - b[2]};
}

TAffineVector Corner(const TAffineVector& mn, const TAffineVector& mx, bool x, bool y, bool z)
{
    return {x ? mx[0] : mn[0], y ? mx[1] : mn[1], z ? mx[2] : mn[2]};
}

} // namespace

bool RayCastPlaneIntersect(const TVector& rayStart, const TVector& rayVector, const TVector& planePoint,
                           const TVector& planeNormal, PVector intersectPoint)
{
    // The change in plane distance per unit of t; near zero the ray runs parallel to the plane and
    // the division below has no usable result.
    float d = F(Dot4(rayVector, planeNormal));
    if (std::fabs(d) <= EPSILON2)
        return false;
    if (intersectPoint == nullptr)
        return true;
    double num = 0;
    for (int i = 0; i < 4; ++i)
        num += (D(planePoint[i]) - rayStart[i]) * planeNormal[i];
    // t counts multiples of rayVector, which need not be unit length. Example: a start 5 above the
    // plane with a ray of -1 along the normal gives num = -5, d = -1 and t = 5. A plane behind the
    // start or exactly through it counts as a miss.
    double t = num / d;
    if (t <= 0)
        return false;
    *intersectPoint = Along(rayStart, rayVector, t);
    return true;
}

bool RayCastPlaneXZIntersect(const TVector& rayStart, const TVector& rayVector, float planeY, PVector intersectPoint)
{
    if (rayVector[1] == 0)
        return false;
    // Only the y components decide. From y = 10 with a y step of -2, the plane at 4 is reached at
    // t = 3.
    double t = (D(planeY) - rayStart[1]) / rayVector[1];
    if (t <= 0)
        return false;
    if (intersectPoint != nullptr)
        *intersectPoint = Along(rayStart, rayVector, t);
    return true;
}

// Möller-Trumbore test: solves for the hit as p1 + u * e1 + v * e2 and gives up as soon as a
// weight leaves its range, so t is computed only for points inside the triangle. Both faces can be
// hit, because det may have either sign.
bool RayCastTriangleIntersect(const TVector& rayStart, const TVector& rayVector, const TAffineVector& p1,
                              const TAffineVector& p2, const TAffineVector& p3, PVector intersectPoint,
                              PVector intersectNormal)
{
    Vec3d e1 = Diff(p2.data(), p1.data()), e2 = Diff(p3.data(), p1.data());
    Vec3d dir{rayVector[0], rayVector[1], rayVector[2]};
    Vec3d pv = Cross(dir, e2);
    double det = Dot(e1, pv);
    // det vanishes when the ray lies parallel to the triangle's plane or the triangle has no area;
    // dividing by it would be meaningless in both cases.
    if (det > -EPSILON2 && det < EPSILON2)
        return false;
    double inv = 1 / det;
    Vec3d tv = Diff(rayStart.data(), p1.data());
    double u = Dot(tv, pv) * inv;
    if (u < 0 || u > 1)
        return false;
    Vec3d qv = Cross(tv, e1);
    double v = Dot(dir, qv) * inv;
    if (v < 0 || u + v > 1)
        return false;
    // Example: triangle (0,0,0), (1,0,0), (0,1,0) and a ray from (0.25, 0.25, 1) along (0, 0, -1)
    // give det = 1, u = 0.25, v = 0.25 and t = 1.
    double t = Dot(e2, qv) * inv;
    if (t <= 0)
        return false;
    if (intersectPoint != nullptr)
        *intersectPoint = Along(rayStart, rayVector, t);
    if (intersectNormal != nullptr) {
        // The normal is not unit length, and its side follows the winding p1, p2, p3, not the side
        // the ray comes from.
        Vec3d n = Cross(e1, e2);
        *intersectNormal = {F(n.x), F(n.y), F(n.z), 0};
    }
    return true;
}

namespace {
// The point of the ray rayStart + max(0, s) * rayVector nearest to point.
TVector NearestOnRay(const TVector& rayStart, const TVector& rayVector, const TVector& point)
{
    float s = PointProject(point, rayStart, rayVector);
    // Points behind the start are nearest to the start itself; without this the test would treat
    // the ray as an endless line.
    if (s <= 0)
        return rayStart;
    return Along(rayStart, rayVector, s);
}
} // namespace

float RayCastMinDistToPoint(const TVector& rayStart, const TVector& rayVector, const TVector& point)
{
    return VectorDistance(point, NearestOnRay(rayStart, rayVector, point));
}

// Compares squared lengths to avoid a root. Touching counts as a hit, and a sphere behind the
// start is hit only if it reaches the start.
bool RayCastIntersectsSphere(const TVector& rayStart, const TVector& rayVector, const TVector& sphereCenter,
                             float sphereRadius)
{
    return D(sphereRadius) * sphereRadius >=
           VectorDistance2(sphereCenter, NearestOnRay(rayStart, rayVector, sphereCenter));
}

// Returns how many surface points lie ahead, with the nearest in i1. i2 is written only when the
// result is 2, and neither is touched when it is 0.
std::int32_t RayCastSphereIntersect(const TVector& rayStart, const TVector& rayVector, const TVector& sphereCenter,
                                    float sphereRadius, TVector& i1, TVector& i2)
{
    float s = PointProject(sphereCenter, rayStart, rayVector);
    TVector m = Along(rayStart, rayVector, s);
    // The decision follows the sign of k as a Single: a tiny negative difference rounding to -0 is a miss.
    float k = F(D(sphereRadius) * sphereRadius - VectorDistance2(sphereCenter, m));
    if (std::signbit(k))
        return 0;
    // The line only touches the sphere, so there is a single point, and it counts only when ahead
    // of the start.
    if (k == 0) {
        if (s > 0) {
            i1 = m;
            return 1;
        }
        return 0;
    }
    // r is half the chord as a length, yet it is added to the ray parameter s, so the points are
    // right only for a unit rayVector. Example: radius 2 with the centre straight ahead at 5 gives
    // points at 3 and 7.
    float r = F(std::sqrt(D(k)));
    if (s >= r) {
        i1 = Along(rayStart, rayVector, D(s) - r);
        i2 = Along(rayStart, rayVector, D(s) + r);
        return 2;
    }
    // The start is inside the sphere and only the exit lies ahead. With s = 1 and r = 2 that is
    // the point at 3; with s = -3 both ends are behind and the result is 0.
    if (D(s) + r >= 0) {
        i1 = Along(rayStart, rayVector, D(s) + r);
        return 1;
    }
    return 0;
}

// For each axis on which the start is outside the box, the face on that side is the only one the
// ray can enter through. The entry is the last of those faces to be reached, and it is a hit if
// the other coordinates lie within the box there.
bool RayCastBoxIntersect(const TAffineVector& rayStart, const TAffineVector& rayVector, const TAffineVector& aMinExtent,
                         const TAffineVector& aMaxExtent, PAffineVector intersectPoint)
{
    bool between[3];
    float candidate[3] = {0, 0, 0};
    bool inside = true;
    for (int i = 0; i < 3; ++i) {
        between[i] = false;
        if (rayStart[i] < aMinExtent[i]) {
            candidate[i] = aMinExtent[i];
            inside = false;
        } else if (rayStart[i] > aMaxExtent[i]) {
            candidate[i] = aMaxExtent[i];
            inside = false;
        } else {
            between[i] = true;
        }
    }
    // A start inside or on the box is its own hit point, whatever the direction.
    if (inside) {
        if (intersectPoint != nullptr)
            *intersectPoint = rayStart;
        return true;
    }
    // -1 marks an axis with no face to reach, either because the start is already between its
    // faces or because the ray never moves along it. In the second case an outside coordinate
    // stays outside and fails the range check below.
    double T[3];
    for (int i = 0; i < 3; ++i)
        T[i] = between[i] || rayVector[i] == 0 ? -1.0 : (D(candidate[i]) - rayStart[i]) / rayVector[i];
    int k = 0;
    // Example: box 0..1, start (-1, 0.5, -1.5), direction (1, 0, 1). T is 1, -1, 1.5, so z decides
    // and the hit is (0.5, 0.5, 0).
    for (int i = 0; i < 3; ++i)
        if (T[i] > 0 && T[i] > T[k])
            k = i;
    if (!(T[k] > 0))
        return false;
    TAffineVector hit;
    for (int i = 0; i < 3; ++i) {
        // The chosen axis takes the face value exactly; computing it could round to just outside
        // the box and reject a real hit.
        hit[i] = i == k ? candidate[i] : F(rayStart[i] + T[k] * rayVector[i]);
        if (hit[i] < aMinExtent[i] || hit[i] > aMaxExtent[i])
            return false;
    }
    if (intersectPoint != nullptr)
        *intersectPoint = hit;
    return true;
}

// Treats the input as an endless line, so the crossing may lie behind point. Returns 1 for a
// crossing, 0 for a parallel line and -1 for a line within the plane; intersectPoint is written
// only for 1.
std::int32_t IntersectLinePlane(const TVector& point, const TVector& direction, const THmgPlane& plane,
                                PVector intersectPoint)
{
    float d = F(Dot4(plane, direction));
    float e = PlaneEvaluatePoint(plane, point);
    if (d == 0)
        return e == 0 ? -1 : 0;
    // Example: plane (0, 1, 0, -3), a point at y = 5 and direction (0, -1, 0) give d = -1, e = 2
    // and t = 2, which lands at y = 3.
    if (intersectPoint != nullptr)
        *intersectPoint = Along(point, direction, -D(e) / d);
    return 1;
}

bool IntersectTriangleBox(const TAffineVector& p1, const TAffineVector& p2, const TAffineVector& p3,
                          const TAffineVector& aMinExtent, const TAffineVector& aMaxExtent)
{
    // An edge meets the box when the box entry lies strictly before the edge's end.
    const TAffineVector* edges[3][2] = {{&p1, &p2}, {&p1, &p3}, {&p3, &p2}};
    // RayCastBoxIntersect follows the edge beyond its end, so the distance check has to cut it off
    // there. The check compares squared lengths on both sides. An edge that starts inside the box
    // has distance 0 and passes.
    for (const auto& edge : edges) {
        const TAffineVector& start = *edge[0];
        TAffineVector dir = VectorSubtract(*edge[1], start);
        TAffineVector hit;
        if (RayCastBoxIntersect(start, dir, aMinExtent, aMaxExtent, &hit) &&
            VectorDistance2(start, hit) < VectorNorm(dir))
            return true;
    }
    // A triangle larger than the box may cut it without an edge touching it: try the four box diagonals.
    const TAffineVector& mn = aMinExtent;
    const TAffineVector& mx = aMaxExtent;
    // Four diagonals are enough because all pass through the box centre: a plane that cuts none of
    // them has all eight corners on the centre's side and misses the box.
    const TAffineVector diagonals[4][2] = {
        {Corner(mn, mx, false, false, false), Corner(mn, mx, true, true, true)},
        {Corner(mn, mx, false, false, true), Corner(mn, mx, true, true, false)},
        {Corner(mn, mx, false, true, false), Corner(mn, mx, true, false, true)},
        {Corner(mn, mx, true, false, false), Corner(mn, mx, false, true, true)},
    };
    for (const auto& diagonal : diagonals) {
        // w = 1 for the start and 0 for the direction keep the computed hit a point with w = 1, so
        // the distance below is not disturbed by the fourth component.
        TVector start = VectorMake(diagonal[0], 1);
        TVector dir = VectorMake(VectorSubtract(diagonal[1], diagonal[0]), 0);
        TVector hit;
        if (RayCastTriangleIntersect(start, dir, p1, p2, p3, &hit) && VectorDistance(start, hit) < VectorLength(dir))
            return true;
    }
    return false;
}

// Moves the sphere centre into the box's own axes, clamps it to the half sizes to find the nearest
// box point, and compares that distance with the radius. Rows 0 to 2 of BoxMatrix must be unit,
// mutually perpendicular axes and row 3 the box centre; BoxScale holds full edge lengths. The
// output pointers may be null and are written only when the result is true.
bool IntersectSphereBox(const TVector& SpherePos, float SphereRadius, const TMatrix& BoxMatrix,
                        const TAffineVector& BoxScale, PAffineVector intersectPoint, PAffineVector normal, float* depth)
{
    double r[3] = {D(SpherePos[0]) - BoxMatrix[3][0], D(SpherePos[1]) - BoxMatrix[3][1],
                   D(SpherePos[2]) - BoxMatrix[3][2]};
    double h[3], q[3];
    bool outside = false;
    for (int i = 0; i < 3; ++i) {
        h[i] = D(BoxScale[i]) * 0.5;
        q[i] = r[0] * BoxMatrix[i][0] + r[1] * BoxMatrix[i][1] + r[2] * BoxMatrix[i][2];
        if (q[i] < -h[i]) {
            q[i] = -h[i];
            outside = true;
        } else if (q[i] > h[i]) {
            q[i] = h[i];
            outside = true;
        }
    }
    // The sphere's centre is within the box, so there is no gap to take a direction from. The
    // contact point is the centre itself.
    if (!outside) {
        // The nearest face: its axis (a row of the box matrix), pointing to the centre's side.
        int a = 0;
        // The strict comparison lets the lowest axis win a tie.
        for (int i = 1; i < 3; ++i)
            if (h[i] - std::fabs(q[i]) < h[a] - std::fabs(q[a]))
                a = i;
        if (intersectPoint != nullptr)
            *intersectPoint = AffineVectorMake(SpherePos);
        if (normal != nullptr) {
            double s = q[a] > 0 ? 1 : -1;
            *normal = {F(s * BoxMatrix[a][0]), F(s * BoxMatrix[a][1]), F(s * BoxMatrix[a][2])};
        }
        // The sphere must travel to the face and then a full radius further. Half size 1, centre
        // at 0.8 and radius 0.5 give 0.2 + 0.5 = 0.7.
        if (depth != nullptr)
            *depth = F(D(SphereRadius) + (h[a] - std::fabs(q[a])));
        return true;
    }
    // c is the clamped point turned back to world axes but still relative to the box centre; g
    // runs from it to the sphere centre and gives the outward normal.
    double c[3], g[3];
    for (int j = 0; j < 3; ++j) {
        c[j] = q[0] * BoxMatrix[0][j] + q[1] * BoxMatrix[1][j] + q[2] * BoxMatrix[2][j];
        g[j] = r[j] - c[j];
    }
    double gl = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    // Half size 1, centre at 1.3 and radius 0.5 give a gap of 0.3 and a depth of 0.2. A sphere
    // that just touches has depth 0 and still counts.
    double dist = D(SphereRadius) - gl;
    if (dist < 0)
        return false;
    if (intersectPoint != nullptr)
        *intersectPoint = {F(c[0] + BoxMatrix[3][0]), F(c[1] + BoxMatrix[3][1]), F(c[2] + BoxMatrix[3][2])};
    if (normal != nullptr)
        *normal = VectorNormalize(TAffineVector{F(g[0]), F(g[1]), F(g[2])});
    if (depth != nullptr)
        *depth = F(dist);
    return true;
}

// Finds u and v with p - v3 = u * (v1 - v3) + v * (v2 - v3), so v3 has the weight 1 - u - v. Both
// are written even when the result is false. One coordinate is dropped, so p is not checked for
// lying in the triangle's plane.
bool BarycentricCoordinates(const TAffineVector& v1, const TAffineVector& v2, const TAffineVector& v3,
                            const TAffineVector& p, float& u, float& v)
{
    Vec3d a1 = Diff(v1.data(), v3.data()), a2 = Diff(v2.data(), v3.data()), a3 = Diff(p.data(), v3.data());
    Vec3d n = Cross(a1, a2);
    double an[3] = {std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)};
    // Dropping the axis with the largest normal component leaves the projection with the greatest
    // area, which keeps the divisors as far from zero as possible.
    int k = 0;
    if (an[1] > an[0])
        k = 1;
    if (an[2] > an[k])
        k = 2;
    // Project on the plane of the two axes other than the dominant one.
    int i = k == 0 ? 1 : 0;
    int j = k == 2 ? 1 : 2;
    double A1[3] = {a1.x, a1.y, a1.z}, A2[3] = {a2.x, a2.y, a2.z}, A3[3] = {a3.x, a3.y, a3.z};
    // Example: v1 = (1,0,0), v2 = (0,1,0), v3 at the origin and p = (0.25, 0.5, 0) drop z and give
    // u = 0.25 and v = 0.5.
    double uu = (A3[j] * A2[i] - A3[i] * A2[j]) / (A1[j] * A2[i] - A1[i] * A2[j]);
    double vv = (A1[i] * A3[j] - A1[j] * A3[i]) / (A1[i] * A2[j] - A1[j] * A2[i]);
    u = F(uu);
    v = F(vv);
    return u >= 0 && v >= 0 && D(u) + v <= 1;
}

// Counts the edges crossed by a horizontal line running from the point towards +x; an odd count
// means inside. Empty or unequal lists return false, which also keeps the last index below from
// wrapping round.
bool PointInPolygon(std::span<const float> xp, std::span<const float> yp, float x, float y)
{
    if (xp.size() != yp.size() || xp.empty())
        return false;
    bool result = false;
    // j trails i by one vertex and starts at the last, which closes the polygon without repeating
    // the first point.
    std::size_t j = xp.size() - 1;
    for (std::size_t i = 0; i < xp.size(); ++i) {
        // Each edge includes its lower end and excludes its upper one, so a vertex level with y is
        // not counted twice on a passing outline. Horizontal edges never qualify, so the division
        // cannot be by zero. In the square 0..4 the point (1, 2) crosses only the side x = 4 and
        // is inside.
        if (((yp[i] <= y && y < yp[j]) || (yp[j] <= y && y < yp[i])) &&
            x < D(xp[i]) + (D(xp[j]) - xp[i]) * (D(y) - yp[i]) / (D(yp[j]) - yp[i]))
            result = !result;
        j = i;
    }
    return result;
}

} // namespace vx
