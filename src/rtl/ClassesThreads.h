// Threads: TThread with Synchronize and Queue, and the main thread's synchronize queue.
#pragma once

namespace vx {

} // namespace vx
