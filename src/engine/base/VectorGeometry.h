// The engine's geometry routines: vectors, matrices, quaternions, scalar maths, the code-path switch and the
// rounding routines. Declared across several headers that this one gathers.
#pragma once

#include "engine/base/VectorTypes.h"

namespace vx {

} // namespace vx

#include "engine/base/VectorGeometryQuaternion.h"
#include "engine/base/VectorGeometryScalar.h"
