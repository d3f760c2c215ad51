// The few services of the Windows API the system calls directly: the millisecond tick count, the
// high-resolution counter and Sleep, all on the monotonic clock.
#pragma once

#include <cstdint>

namespace vx {

// A wait that never times out.
inline constexpr uint32_t INFINITE = 0xFFFFFFFF;

// Milliseconds on the monotonic clock, truncated to 32 bits: wraps about every 49.7 days, so callers compare
// differences, never absolute values.
uint32_t GetTickCount();
// Nanoseconds on the monotonic clock; the frequency is therefore 1,000,000,000. Both always succeed.
bool QueryPerformanceCounter(int64_t& count);
bool QueryPerformanceFrequency(int64_t& frequency);
// Blocks the calling thread; 0 only yields, INFINITE never returns.
void Sleep(uint32_t milliseconds);

} // namespace vx
