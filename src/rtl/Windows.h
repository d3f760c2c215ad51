// The few services of the Windows API the system calls directly: the millisecond tick count, the
// high-resolution counter and Sleep, all on the monotonic clock; movable memory blocks, which the clipboard
// hands over; and starting another program.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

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

// A memory block: a nonzero 32-bit id from a process-wide table, never a pointer; 0 is no block. Any thread.
using HGLOBAL = uint32_t;
inline constexpr uint32_t GMEM_FIXED = 0x0000;
inline constexpr uint32_t GMEM_MOVEABLE = 0x0002;
inline constexpr uint32_t GMEM_ZEROINIT = 0x0040;
inline constexpr uint32_t GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// A new block of size bytes (zero-filled: every block is), or 0 when the memory cannot be had.
HGLOBAL GlobalAlloc(uint32_t flags, uint64_t size);
// The block's first byte (valid until the block is freed), or nullptr for an unknown id or a block of 0 bytes.
// Locks are counted; a block stays where it is either way.
uint8_t* GlobalLock(HGLOBAL block);
// False when this was the last lock or the block is unknown.
bool GlobalUnlock(HGLOBAL block);
// The size in bytes; 0 for an unknown id.
uint64_t GlobalSize(HGLOBAL block);
// 0 when freed, else block (unknown id).
HGLOBAL GlobalFree(HGLOBAL block);

// The message number of a name: the same number for every call with the name (letter case ignored) in the
// process, numbered from 0xC000 up in the order names first come; 0 once the 16 384 numbers are taken or for an
// empty name. Any thread.
uint32_t RegisterWindowMessage(const std::string& name);

// Starts args[0] with args as its argument vector, never through a shell: looked up on PATH when searchPath, else
// taken as a path (relative names from folder), in folder (the current one when empty), in a session of its own
// when newSession. None of the caller's blocked or ignored signals carry over. Answers 0 with the child's id in pid,
// or the system's error number (also when folder cannot be entered).
int StartProcess(const std::vector<std::string>& args, const std::string& folder, bool searchPath, bool newSession,
                 pid_t& pid);
// Collects a started child's exit status when it ends, without blocking the caller, so that it leaves no zombie.
void ReapWhenEnded(pid_t pid);

} // namespace vx
