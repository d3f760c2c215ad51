// The constraint elements of joints: the world calls each like a contact, Prepare once per pass and Apply once
// per iteration. Offsets are in body coordinates, anchors in world coordinates.
#pragma once

#include "physics/XBPhysics.h"

namespace vx {

class TJointElement : public TPersistent {
    VX_CLASS(TJointElement, TPersistent)
public:
    TJointElement() = default;

    virtual void Prepare(float dt);
    // True when the element took part; an element without its bodies takes part in no pass.
    virtual bool Apply(float dt);
};

// A body point held at a world anchor, with a slack of 0.01 and a quarter of the error corrected per sub-step.
class TJointElement_fixed_point : public TJointElement {
    VX_CLASS(TJointElement_fixed_point, TJointElement)
public:
    TJointElement_fixed_point() = default;

    bool Apply(float dt) override;

    TRigidBody* Body = nullptr;
    TAffineVector PointOnBody{0, 0, 0};
    TAffineVector Anchor{0, 0, 0};
};

// Two body points held within MaxDistance of each other, the excess removed over TimeConstant (the sub-step when
// it is below 0.00001).
class TJointElement_body_body_point : public TJointElement {
    VX_CLASS(TJointElement_body_body_point, TJointElement)
public:
    TJointElement_body_body_point() = default;

    void Prepare(float dt) override;
    bool Apply(float dt) override;

    TRigidBody* BodyA = nullptr;
    TRigidBody* BodyB = nullptr;
    TAffineVector OffsetA{0, 0, 0};
    TAffineVector OffsetB{0, 0, 0};
    float MaxDistance = 0;
    float TimeConstant = 0;
    TAffineVector MidPoint{0, 0, 0};
    TAffineVector ArmA{0, 0, 0};
    TAffineVector ArmB{0, 0, 0};
    TAffineVector CorrectionVelocity{0, 0, 0};
};

// Two body points kept within MaxDistance of each other by limiting their predicted separation.
class TJointElement_body_body_max_distance : public TJointElement {
    VX_CLASS(TJointElement_body_body_max_distance, TJointElement)
public:
    TJointElement_body_body_max_distance() = default;

    void Prepare(float dt) override;
    bool Apply(float dt) override;

    TRigidBody* BodyA = nullptr;
    TRigidBody* BodyB = nullptr;
    TAffineVector OffsetA{0, 0, 0};
    TAffineVector OffsetB{0, 0, 0};
    float MaxDistance = 0;
    TAffineVector MidPoint{0, 0, 0};
    TAffineVector ArmA{0, 0, 0};
    TAffineVector ArmB{0, 0, 0};
    TAffineVector Separation{0, 0, 0};
};

} // namespace vx
