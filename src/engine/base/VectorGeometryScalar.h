// Scalar maths: angles, trigonometry, powers, interpolation curves and float arrays.
#pragma once

namespace vx {

} // namespace vx
