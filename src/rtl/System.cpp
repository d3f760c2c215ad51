#include "rtl/System.h"

#include <chrono>

namespace vx {

uint32_t RandSeed = 0;

namespace {
uint32_t NextSeed()
{
    RandSeed = RandSeed * 134775813u + 1u;
    return RandSeed;
}
} // namespace

double Random()
{
    return static_cast<double>(NextSeed()) * (1.0 / 4294967296.0);
}

int32_t Random(int32_t range)
{
    const uint32_t seed = NextSeed();
    if (range <= 0)
        return 0;
    return static_cast<int32_t>((static_cast<uint64_t>(seed) * static_cast<uint32_t>(range)) >> 32);
}

void Randomize()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    RandSeed = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

} // namespace vx
