#include "rtl/Windows.h"

#include <chrono>
#include <thread>

namespace vx {

namespace {

int64_t MonotonicNanoseconds()
{
    static_assert(std::chrono::steady_clock::is_steady);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

uint32_t GetTickCount()
{
    return static_cast<uint32_t>(static_cast<uint64_t>(MonotonicNanoseconds() / 1000000));
}

bool QueryPerformanceCounter(int64_t& count)
{
    count = MonotonicNanoseconds();
    return true;
}

bool QueryPerformanceFrequency(int64_t& frequency)
{
    frequency = 1000000000;
    return true;
}

void Sleep(uint32_t milliseconds)
{
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    if (milliseconds == INFINITE) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(24));
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace vx
