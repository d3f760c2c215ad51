// TObject and class references: the class descriptors, the class registry and virtual construction.
#pragma once

namespace vx {

} // namespace vx
