// Persistent objects, components with owners and names, collections and method values.
#pragma once

namespace vx {

} // namespace vx
