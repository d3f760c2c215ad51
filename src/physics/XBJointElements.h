// The constraint elements of joints: the world calls each like a contact, Prepare once per pass and Apply once
// per iteration.
#pragma once

#include "physics/XBPhysics.h"

namespace vx {

class TJointElement : public TPersistent {
    VX_CLASS(TJointElement, TPersistent)
public:
    TJointElement() = default;

    virtual void Prepare(float dt);
    // True when the element applied an impulse.
    virtual bool Apply(float dt);
};

} // namespace vx
