// One count of every event after which a remembered host member call may no longer stand: a definition list
// changed, made or cleared, a class's members changed, a script object removed, a watched host object dead. A call
// site that keeps the count it was filled under compares this one number instead of each of theirs.
#pragma once

#include <atomic>
#include <cstdint>

namespace vx {

namespace detail {
inline std::atomic<uint64_t> KrellChangeEpoch{1};
}

// Moved after the event's own count moved, so that a reader that sees the new epoch sees that count's new value.
inline void NoteKrellChangeEpoch()
{
    detail::KrellChangeEpoch.fetch_add(1, std::memory_order_release);
}

[[gnu::always_inline]] inline uint64_t KrellChangeEpoch()
{
    return detail::KrellChangeEpoch.load(std::memory_order_acquire);
}

} // namespace vx
