// The two collision shapes of physics objects: a cloud of sample points and a box.
#pragma once

#include "physics/XBPhysics.h"

namespace vx {

// Inside when the point is nearer the centre than the sample point nearest to it.
class TPhiObjectMultyPoints : public TPhysicsObject {
    VX_CLASS(TPhiObjectMultyPoints, TPhysicsObject)
public:
    using TPhysicsObject::TPhysicsObject;

    bool PointInShape(const TAffineVector& localPoint, TAffineVector& localNormal, float& depth) const override;
};

// Inside the box of half-extents hx, hy, hz about the centre.
class TPhiObjectBox : public TPhysicsObject {
    VX_CLASS(TPhiObjectBox, TPhysicsObject)
public:
    using TPhysicsObject::TPhysicsObject;

    bool PointInShape(const TAffineVector& localPoint, TAffineVector& localNormal, float& depth) const override;

    float hx = 0;
    float hy = 0;
    float hz = 0;
};

} // namespace vx
