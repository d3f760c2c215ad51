/*
 * Tests a point against the shape of a body and, on a hit, gives back a unit normal and a depth.
 * Both shapes first pick one surface point for the query, then hand it to SurfaceContact, which
 * compares its distance from the centre with the query's. On a miss the normal and depth are left
 * untouched.
 */
#include "physics/XBPhysicsObjects.h"

#include <cmath>

namespace vx {

namespace {

using XBMath::D;
using XBMath::F;

double Length(const TAffineVector& a, const TAffineVector& b)
{
    return XBMath::Distance(a, b);
}

// The depth (|s − c| − |p − c|)/10 of p below the surface point s, and the direction from the centre to s. A surface
// point at the centre gives no direction and so no contact.
bool SurfaceContact(const TAffineVector& s, const TAffineVector& p, const TAffineVector& c, TAffineVector& normal,
                    float& depth)
{
    const double toSurface = Length(s, c);
    const double d = (toSurface - Length(p, c)) / 10;
    if (d < 0 || !(toSurface > 0))
        return false;
    depth = F(d);
    TAffineVector direction;
    XBMath::Sub(s, c, direction);
    XBMath::Normalize(direction, normal);
    return true;
}

} // namespace

bool TPhiObjectMultyPoints::PointInShape(const TAffineVector& p, TAffineVector& localNormal, float& depth) const
{
    const TAffineVectorList* points = Points();
    const TAffineVector& c = Centre();
    TAffineVector q = c;
    // With fewer than two samples q stays at the centre, which SurfaceContact rejects.
    if (points->Count() >= 2) {
        double best = 0;
        for (int i = 0; i < points->Count(); ++i) {
            const TAffineVector& s = (*points)[i];
            const double x = D(s[0]) - D(p[0]), y = D(s[1]) - D(p[1]), z = D(s[2]) - D(p[2]);
            const double d = x * x + y * y + z * z;
            if (i == 0 || d < best) {
                best = d;
                q = s;
            }
        }
    }
    return SurfaceContact(q, p, c, localNormal, depth);
}

bool TPhiObjectBox::PointInShape(const TAffineVector& p, TAffineVector& localNormal, float& depth) const
{
    const float h[3] = {hx, hy, hz};
    float f[3];
    double d[3];
    for (int i = 0; i < 3; ++i) {
        if (p[i] > h[i] || p[i] < -h[i])
            return false;
        f[i] = p[i] > 0 ? h[i] : -h[i];
        d[i] = std::fabs(D(f[i]) - D(p[i]));
    }
    // Picks the axis with the nearest face; the lower axis wins a tie. With half-extents 2, 2, 2
    // and p = (1, 0, 0) the gaps are 1, 2, 2, so s = (2, 0, 0).
    int g = 0;
    if (d[1] < d[g])
        g = 1;
    if (d[2] < d[g])
        g = 2;
    TAffineVector s = p;
    s[g] = f[g];
    return SurfaceContact(s, p, Centre(), localNormal, depth);
}

} // namespace vx
