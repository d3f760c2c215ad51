/*
 * Decides whether an object can be skipped because it lies outside the view: the TVector and box
 * overloads both reduce to the sphere test against six planes.
 */
#include "engine/base/GLRenderContextInfo.h"

#include "engine/base/VectorGeometry.h"

namespace vx {

bool IsVolumeClipped(const TVector& objPos, float objRadius, const TRenderContextClippingInfo& rcci)
{
    return IsVolumeClipped(TAffineVector{objPos[0], objPos[1], objPos[2]}, objRadius, rcci);
}

bool IsVolumeClipped(const TAffineVector& objPos, float objRadius, const TRenderContextClippingInfo& rcci)
{
    const float negRadius = -objRadius;
    const TFrustum& f = rcci.frustum;
    // With radius 2, a plane value of -3 clips the sphere, while -2, just touching, keeps it.
    for (const THmgPlane* plane : {&f.pLeft, &f.pTop, &f.pRight, &f.pBottom, &f.pNear, &f.pFar})
        if (PlaneEvaluatePoint(*plane, objPos) < negRadius)
            return true;
    return false;
}

bool IsVolumeClipped(const TAffineVector& min, const TAffineVector& max, const TRenderContextClippingInfo& rcci)
{
    // A box from (0, 0, 0) to (2, 2, 2) gives centre (1, 1, 1) and radius about 1.73.
    const TAffineVector centre{(min[0] + max[0]) * 0.5f, (min[1] + max[1]) * 0.5f, (min[2] + max[2]) * 0.5f};
    return IsVolumeClipped(centre, VectorDistance(min, max) * 0.5f, rcci);
}

} // namespace vx
