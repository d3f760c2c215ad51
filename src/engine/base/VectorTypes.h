// The engine's vector, matrix and array value types.
#pragma once

namespace vx {

} // namespace vx
