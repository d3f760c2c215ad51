// Joints: controllers of the physics world that own constraint elements and hold bodies together.
#pragma once

#include "physics/XBJointElements.h"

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

} // namespace vx
