// Quaternions and conversions between rotation forms.
#pragma once

namespace vx {

} // namespace vx
