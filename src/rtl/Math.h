// The platform's Math unit: the rounding helpers that callers take from it.
#pragma once

#include <cstdint>

namespace vx {

// The smallest integer not below x and the largest not above x. NaN and results outside the 32-bit range raise
// EInvalidOp.
int32_t Ceil(double x);
int32_t Floor(double x);

} // namespace vx
