// String lists: TStrings and TStringList.
#pragma once

namespace vx {

} // namespace vx
