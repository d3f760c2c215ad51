// Sampling a scene object into the shape of its rigid body: the points a body collides with, in the object's
// local frame, and the inertia diagonal that its kind and size give.
#pragma once

#include "engine/base/VectorLists.h"
#include "engine/base/VectorTypes.h"

namespace vx {

class TGLBaseSceneObject;

// Nothing when points is nil; otherwise points is replaced by the samples of the first kind that obj belongs to
// and inertia becomes that kind's diagonal for mass.
void BuildPhysicsPoints(TAffineVectorList* points, TGLBaseSceneObject* obj, TAffineVector& inertia, float mass);

} // namespace vx
