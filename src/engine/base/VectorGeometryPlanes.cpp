// Planes, point/line/segment distances, polygon areas, the view frustum and the flattening matrices.
#include "engine/base/VectorGeometry.h"
#include "engine/base/VectorGeometryArithmetic.h"

#include <cmath>

namespace vx {

namespace {

using geometry::D;
using geometry::Dot3;
using geometry::F;

// (a - b) . n over x, y, z.
double DiffDot(const float* a, const float* b, const float* n)
{
    return (D(a[0]) - b[0]) * n[0] + (D(a[1]) - b[1]) * n[1] + (D(a[2]) - b[2]) * n[2];
}

THmgPlane PlaneFrom(const TAffineVector& normal, const float* point)
{
    // The offset makes the plane evaluate to 0 at the point: normal (0, 1, 0) through (5, 3, 0)
    // stores -3, and (0, 4, 0) then evaluates to 1.
    return {normal[0], normal[1], normal[2], F(-Dot3(point, normal.data()))};
}

double Distance3(const TAffineVector& a, const TAffineVector& b)
{
    double dx = D(a[0]) - b[0], dy = D(a[1]) - b[1], dz = D(a[2]) - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

// ---- Planes -----------------------------------------------------------------------------------------------------

TAffineVector CalcPlaneNormal(const TAffineVector& p1, const TAffineVector& p2, const TAffineVector& p3)
{
    // The winding decides the side: (0, 0, 0), (1, 0, 0), (0, 1, 0) gives +z, and swapping two
    // points flips it.
    TAffineVector r = VectorCrossProduct(VectorSubtract(p2, p1), VectorSubtract(p3, p1));
    NormalizeVector(r);
    return r;
}

void CalcPlaneNormal(const TAffineVector& p1, const TAffineVector& p2, const TAffineVector& p3, TAffineVector& vr)
{
    vr = CalcPlaneNormal(p1, p2, p3);
}

void CalcPlaneNormal(const TVector& p1, const TVector& p2, const TVector& p3, TAffineVector& vr)
{
    vr = CalcPlaneNormal(AffineVectorMake(p1), AffineVectorMake(p2), AffineVectorMake(p3));
}

THmgPlane PlaneMake(const TAffineVector& p1, const TAffineVector& p2, const TAffineVector& p3)
{
    return PlaneFrom(CalcPlaneNormal(p1, p2, p3), p1.data());
}

THmgPlane PlaneMake(const TVector& p1, const TVector& p2, const TVector& p3)
{
    TAffineVector n;
    CalcPlaneNormal(p1, p2, p3, n);
    return PlaneFrom(n, p1.data());
}

// The normal keeps the length given; PlaneEvaluatePoint yields a true distance only when that
// length is 1.
THmgPlane PlaneMake(const TAffineVector& point, const TAffineVector& normal)
{
    return PlaneFrom(normal, point.data());
}

THmgPlane PlaneMake(const TVector& point, const TVector& normal)
{
    return PlaneFrom(AffineVectorMake(normal), point.data());
}

void SetPlane(TDoubleHmgPlane& dest, const THmgPlane& src)
{
    for (int i = 0; i < 4; ++i)
        dest[i] = src[i];
}

void NormalizePlane(THmgPlane& plane)
{
    // Measures x, y, z but scales all four components, so the plane stays in place: (0, 2, 0, -6)
    // becomes (0, 1, 0, -3). A zero normal has no reciprocal length and is left alone.
    float n2 = F(Dot3(plane.data(), plane.data()));
    if (n2 == 0)
        return;
    float k = RSqrt(n2);
    for (float& c : plane)
        c = F(D(c) * k);
}

float PlaneEvaluatePoint(const THmgPlane& plane, const TAffineVector& point)
{
    return F(Dot3(plane.data(), point.data()) + plane[3]);
}

float PlaneEvaluatePoint(const THmgPlane& plane, const TVector& point)
{
    return F(Dot3(plane.data(), point.data()) + plane[3]);
}

// True strictly on the side the normal points to; a point on the plane gives false.
bool PointIsInHalfSpace(const TVector& point, const TVector& planePoint, const TVector& planeNormal)
{
    return DiffDot(point.data(), planePoint.data(), planeNormal.data()) > 0;
}

bool PointIsInHalfSpace(const TAffineVector& point, const TAffineVector& planePoint, const TAffineVector& planeNormal)
{
    return DiffDot(point.data(), planePoint.data(), planeNormal.data()) > 0;
}

// Signed, positive on the normal's side, and multiplied by the normal's length.
float PointPlaneDistance(const TVector& point, const TVector& planePoint, const TVector& planeNormal)
{
    return F(DiffDot(point.data(), planePoint.data(), planeNormal.data()));
}

float PointPlaneDistance(const TAffineVector& point, const TAffineVector& planePoint, const TAffineVector& planeNormal)
{
    return F(DiffDot(point.data(), planePoint.data(), planeNormal.data()));
}

// ---- Lines, segments and areas ----------------------------------------------------------------------------------

TAffineVector PointLineClosestPoint(const TAffineVector& point, const TAffineVector& linePoint,
                                    const TAffineVector& lineDirection)
{
    // Dividing by the squared length allows a direction of any nonzero length: for point (3, 4, 0)
    // and direction (2, 0, 0) from the origin, t = 6 / 4 and the result is (3, 0, 0).
    double dd = Dot3(lineDirection.data(), lineDirection.data());
    if (dd == 0)
        return linePoint;
    double t = DiffDot(point.data(), linePoint.data(), lineDirection.data()) / dd;
    return {F(linePoint[0] + t * lineDirection[0]), F(linePoint[1] + t * lineDirection[1]),
            F(linePoint[2] + t * lineDirection[2])};
}

float PointLineDistance(const TAffineVector& point, const TAffineVector& linePoint, const TAffineVector& lineDirection)
{
    return F(Distance3(point, PointLineClosestPoint(point, linePoint, lineDirection)));
}

TAffineVector PointSegmentClosestPoint(const TAffineVector& point, const TAffineVector& segmentStart,
                                       const TAffineVector& segmentStop)
{
    double d[3] = {D(segmentStop[0]) - segmentStart[0], D(segmentStop[1]) - segmentStart[1],
                   D(segmentStop[2]) - segmentStart[2]};
    double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (dd == 0)
        return segmentStart;
    double t = ((D(point[0]) - segmentStart[0]) * d[0] + (D(point[1]) - segmentStart[1]) * d[1] +
                (D(point[2]) - segmentStart[2]) * d[2]) /
               dd;
    // The negated test also catches a NaN t, which then yields the start.
    if (!(t > 0))
        return segmentStart;
    if (t >= 1)
        return segmentStop;
    return {F(segmentStart[0] + t * d[0]), F(segmentStart[1] + t * d[1]), F(segmentStart[2] + t * d[2])};
}

float PointSegmentDistance(const TAffineVector& point, const TAffineVector& segmentStart,
                           const TAffineVector& segmentStop)
{
    return F(Distance3(point, PointSegmentClosestPoint(point, segmentStart, segmentStop)));
}

// Finds two fractions s and t along the segments, held as sN / sD and tN / tD so that limits are
// applied before dividing. Limiting one fraction to 0..1 moves the best value of the other, which
// is then worked out again.
void SegmentSegmentClosestPoint(const TAffineVector& S0Start, const TAffineVector& S0Stop, const TAffineVector& S1Start,
                                const TAffineVector& S1Stop, TAffineVector& Segment0Closest,
                                TAffineVector& Segment1Closest)
{
    constexpr double kSmall = 1e-9;
    double u[3], v[3], w[3];
    for (int i = 0; i < 3; ++i) {
        u[i] = D(S0Stop[i]) - S0Start[i];
        v[i] = D(S1Stop[i]) - S1Start[i];
        w[i] = D(S0Start[i]) - S1Start[i];
    }
    auto dot = [](const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    double a = dot(u, u), b = dot(u, v), c = dot(v, v), d = dot(u, w), e = dot(v, w);
    double det = a * c - b * b;
    double sN, sD, tN, tD;
    // A determinant near 0 means parallel directions without a single answer, so s is pinned to 0
    // and t follows as e / c.
    if (det < kSmall) {
        sN = 0;
        sD = 1;
        tN = e;
        tD = c;
    } else {
        sN = b * e - c * d;
        sD = det;
        tN = a * e - b * d;
        tD = det;
        // For a fixed s the best t is (e + s * b) / c. For (0, 0, 0)-(1, 0, 0) against (2, -1,
        // 1)-(2, 1, 1), sN = 8 exceeds sD = 4, so s = 1, t = 2 / 4 and the points are (1, 0, 0)
        // and (2, 0, 1).
        if (sN < 0) {
            sN = 0;
            tN = e;
            tD = c;
        } else if (sN > sD) {
            sN = sD;
            tN = e + b;
            tD = c;
        }
    }
    // With t fixed, s is recomputed as -d / a for t = 0 and, below, as (b - d) / a for t = 1,
    // again limited to 0..1.
    if (tN < 0) {
        tN = 0;
        if (-d < 0) {
            sN = 0;
        } else if (-d > a) {
            sN = sD;
        } else {
            sN = -d;
            sD = a;
        }
    } else if (tN > tD) {
        tN = tD;
        double g = b - d;
        if (g < 0) {
            sN = 0;
        } else if (g > a) {
            sN = sD;
        } else {
            sN = g;
            sD = a;
        }
    }
    // Tiny numerators count as 0, which also avoids 0 / 0 when a segment has zero length.
    double sc = std::fabs(sN) < kSmall ? 0 : sN / sD;
    double tc = std::fabs(tN) < kSmall ? 0 : tN / tD;
    TAffineVector r0, r1;
    for (int i = 0; i < 3; ++i) {
        r0[i] = F(S0Start[i] + sc * u[i]);
        r1[i] = F(S1Start[i] + tc * v[i]);
    }
    // Written last, so the outputs may be the same objects as the inputs.
    Segment0Closest = r0;
    Segment1Closest = r1;
}

float SegmentSegmentDistance(const TAffineVector& S0Start, const TAffineVector& S0Stop, const TAffineVector& S1Start,
                             const TAffineVector& S1Stop)
{
    TAffineVector p0, p1;
    SegmentSegmentClosestPoint(S0Start, S0Stop, S1Start, S1Stop, p0, p1);
    return F(Distance3(p0, p1));
}

float TriangleArea(const TAffineVector& p1, const TAffineVector& p2, const TAffineVector& p3)
{
    double a[3] = {D(p2[0]) - p1[0], D(p2[1]) - p1[1], D(p2[2]) - p1[2]};
    double b[3] = {D(p3[0]) - p1[0], D(p3[1]) - p1[1], D(p3[2]) - p1[2]};
    double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    return F(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) * 0.5);
}

float PolygonArea(PAffineVectorArray p, std::int32_t nSides)
{
    if (nSides < 3)
        return 0;
    // Adds the cross products of a fan around p[0] as vectors and takes the length once, so in a
    // flat concave polygon the triangles wound the other way subtract. A unit square sums to 2,
    // halved to 1.
    double s[3] = {0, 0, 0};
    const TAffineVector& p0 = p[0];
    for (std::int32_t i = 2; i < nSides; ++i) {
        double a[3] = {D(p[i - 1][0]) - p0[0], D(p[i - 1][1]) - p0[1], D(p[i - 1][2]) - p0[2]};
        double b[3] = {D(p[i][0]) - p0[0], D(p[i][1]) - p0[1], D(p[i][2]) - p0[2]};
        s[0] += a[1] * b[2] - a[2] * b[1];
        s[1] += a[2] * b[0] - a[0] * b[2];
        s[2] += a[0] * b[1] - a[1] * b[0];
    }
    return F(std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) * 0.5);
}

// Uses x and y alone; counter-clockwise corners give a positive area, clockwise ones a negative
// area.
float TriangleSignedArea(const TAffineVector& p1, const TAffineVector& p2, const TAffineVector& p3)
{
    return F(((D(p2[0]) - p1[0]) * (D(p3[1]) - p1[1]) - (D(p3[0]) - p1[0]) * (D(p2[1]) - p1[1])) * 0.5);
}

float PolygonSignedArea(PAffineVectorArray p, std::int32_t nSides)
{
    if (nSides < 3)
        return 0;
    double s = 0;
    const TAffineVector& p0 = p[0];
    for (std::int32_t i = 2; i < nSides; ++i)
        s += (D(p[i - 1][0]) - p0[0]) * (D(p[i][1]) - p0[1]) - (D(p[i][0]) - p0[0]) * (D(p[i - 1][1]) - p0[1]);
    return F(s * 0.5);
}

// ---- Frustum, visibility and projection matrices ----------------------------------------------------------------

TFrustum ExtractFrustumFromModelViewProjection(const TMatrix& modelViewProj)
{
    const TMatrix& m = modelViewProj;
    // Column 3 plus or minus column j.
    auto combine = [&m](int j, double sign) {
        // With row vectors, clip x is the point times column 0 and clip w the point times column
        // 3, so -w <= x becomes (column 3 + column 0) . point >= 0. The planes therefore face
        // inwards.
        THmgPlane p;
        for (int i = 0; i < 4; ++i)
            p[i] = F(m[i][3] + sign * m[i][j]);
        // Unit normals turn plane values into distances, which IsVolumeClipped compares with a
        // radius.
        NormalizePlane(p);
        return p;
    };
    TFrustum f;
    f.pLeft = combine(0, 1);
    f.pTop = combine(1, -1);
    f.pRight = combine(0, -1);
    f.pBottom = combine(1, 1);
    f.pNear = combine(2, 1);
    f.pFar = combine(2, -1);
    return f;
}

// True once the sphere lies wholly behind one plane: radius 2 at -3 is clipped, at -2 it is not.
// False does not prove visibility, since a sphere near a corner can be outside without being
// behind a single plane.
bool IsVolumeClipped(const TAffineVector& objPos, float objRadius, const TFrustum& Frustum)
{
    const float negRadius = -objRadius;
    for (const THmgPlane* p :
         {&Frustum.pLeft, &Frustum.pTop, &Frustum.pRight, &Frustum.pBottom, &Frustum.pNear, &Frustum.pFar})
        if (PlaneEvaluatePoint(*p, objPos) < negRadius)
            return true;
    return false;
}

float SphereVisibleRadius(float distance, float radius)
{
    double d2 = D(distance) * distance, r2 = D(radius) * radius;
    // On or inside the sphere, q would be 0 or NaN.
    if (d2 <= r2)
        return radius;
    double q = std::sqrt(d2 - r2);
    // h reduces to r2 / q, so the result is the tangent cone's radius at the sphere's centre:
    // distance 5 and radius 3 give q = 4, h = 2.25 and 3.75.
    double h = (d2 + r2 - q * q) / (2 * q);
    return F(std::sqrt(r2 + h * h));
}

// Moves a point along dir by -(plane value) / k: for plane (0, 1, 0, 0) and dir (1, -1, 0), k = -1
// and (0, 2, 0) lands on (2, 0, 0). A dir nearly parallel to the plane gives the identity.
TMatrix MakeParallelProjectionMatrix(const THmgPlane& plane, const TVector& dir)
{
    double k = D(plane[0]) * dir[0] + D(plane[1]) * dir[1] + D(plane[2]) * dir[2];
    TMatrix m{};
    if (std::fabs(k) < 1e-5) {
        for (int i = 0; i < 4; ++i)
            m[i][i] = 1;
        return m;
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j)
            m[i][j] = F((i == j ? 1.0 : 0.0) - plane[i] * D(dir[j]) / k);
        m[i][3] = i == 3 ? 1 : 0;
    }
    return m;
}

// Maps v to k * v - (v . p) * lightPos, to be divided by its fourth component. With plane y = 0
// and light (0, 4, 0, 1), (1, 2, 0, 1) becomes (4, 0, 0, 2), that is (2, 0, 0). A light with
// fourth component 0 acts as a direction.
TMatrix MakeShadowMatrix(const TVector& planePoint, const TVector& planeNormal, const TVector& lightPos)
{
    double p[4] = {planeNormal[0], planeNormal[1], planeNormal[2], D(F(-Dot3(planeNormal.data(), planePoint.data())))};
    double k = p[0] * lightPos[0] + p[1] * lightPos[1] + p[2] * lightPos[2] + p[3] * lightPos[3];
    TMatrix m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] = F((i == j ? k : 0.0) - p[i] * lightPos[j]);
    return m;
}

// Needs a unit normal, as its length enters squared. Row 3 shifts the mirror to planePoint: for
// the plane y = 1, e is 2 and y = 3 goes to -3 + 2 = -1. Handedness is reversed, so triangle
// winding flips.
TMatrix MakeReflectionMatrix(const TAffineVector& planePoint, const TAffineVector& planeNormal)
{
    const TAffineVector& n = planeNormal;
    double e = 2 * Dot3(planePoint.data(), n.data());
    TMatrix m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m[i][j] = F((i == j ? 1.0 : 0.0) - 2 * D(n[i]) * n[j]);
        m[i][3] = 0;
    }
    m[3] = {F(e * n[0]), F(e * n[1]), F(e * n[2]), 1};
    return m;
}

} // namespace vx
