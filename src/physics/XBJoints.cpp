#include "physics/XBJoints.h"

namespace vx {

void TPhysicsController::Apply(float) {}

void TJoint::Apply(float) {}

} // namespace vx
