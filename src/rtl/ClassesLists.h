// Pointer lists: TList with its notification hook and TThreadList.
#pragma once

namespace vx {

} // namespace vx
