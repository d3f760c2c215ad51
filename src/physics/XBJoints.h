// Joints: controllers of the physics world that own constraint elements and hold bodies together. A joint adds
// its elements to the world's joint elements and itself to its controllers when it is created, and takes them out
// again when it is destroyed.
#pragma once

#include "physics/XBJointElements.h"

#include <memory>

namespace vx {

// Called by the world once per sub-step, before the collision pass.
class TPhysicsController : public TPersistent {
    VX_CLASS(TPhysicsController, TPersistent)
public:
    explicit TPhysicsController(TPhysics* world) : World(world) {}

    virtual void Apply(float dt);

    TPhysics* World;
};

class TJoint : public TPhysicsController {
    VX_CLASS(TJoint, TPhysicsController)
public:
    using TPhysicsController::TPhysicsController;

    void Apply(float dt) override;
};

// A body point held at a world anchor.
class TFixed_Point_Joint : public TJoint {
    VX_CLASS(TFixed_Point_Joint, TJoint)
public:
    explicit TFixed_Point_Joint(TPhysics* world);
    ~TFixed_Point_Joint() override;

    void SetupFixedPoint(TRigidBody* body, const TAffineVector& pointOnBody, const TAffineVector& anchor);
    TJointElement_fixed_point* Element() const { return element_.get(); }

private:
    std::unique_ptr<TJointElement_fixed_point> element_;
};

// Two bodies turning about a common axis: a pin, two guides along the axis and a limit of the angle between them;
// the damping torque brakes their relative turn about the axis.
class THinge_joint : public TJoint {
    VX_CLASS(THinge_joint, TJoint)
public:
    explicit THinge_joint(TPhysics* world);
    ~THinge_joint() override;

    // The damping torque.
    void Apply(float dt) override;
    void SetupHinge(TRigidBody* bodyA, TRigidBody* bodyB, const TAffineVector& axis, const TAffineVector& position,
                    float guideLength, float guideTolerance, float upperLimit, float lowerLimit, float damping);

    TJointElement_body_body_point* Pin() const { return pin_.get(); }
    TJointElement_body_body_max_distance* Guide1() const { return guide1_.get(); }
    TJointElement_body_body_max_distance* Guide2() const { return guide2_.get(); }
    TJointElement_body_body_max_distance* Limit() const { return limit_.get(); }

    bool Initialised = false;
    TRigidBody* BodyA = nullptr;
    TRigidBody* BodyB = nullptr;
    TAffineVector Axis{0, 0, 0};
    // The hinge point as an offset from BodyA's position.
    TAffineVector Position{0, 0, 0};
    float Damping = 0;

private:
    std::unique_ptr<TJointElement_body_body_point> pin_;
    std::unique_ptr<TJointElement_body_body_max_distance> guide1_;
    std::unique_ptr<TJointElement_body_body_max_distance> guide2_;
    std::unique_ptr<TJointElement_body_body_max_distance> limit_;
};

} // namespace vx
