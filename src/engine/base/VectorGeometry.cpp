// The code-path switch, the FPU-only sections and the rounding routines of the geometry unit.
#include "engine/base/VectorGeometry.h"

#include "engine/base/EngineBaseUnitSections.h"
#include "rtl/SysUtils.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace vx {

namespace {

// The packed path belongs to processors with the 3DNow! extension (bit 31 of the extended feature flags); a
// number in VX_SIMD chooses the path instead, whatever the processor.
std::uint8_t ProbeProcessor()
{
    if (const char* forced = std::getenv("VX_SIMD"); forced != nullptr && *forced != 0) {
        char* end = nullptr;
        const long value = std::strtol(forced, &end, 10);
        if (*end == 0 && value >= 0 && value <= 255)
            return static_cast<std::uint8_t>(value);
    }
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0x80000000u, &eax, &ebx, &ecx, &edx) != 0 && eax > 0x80000000u &&
        __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0 && (edx & (1u << 31)) != 0)
        return 1;
#endif
    return 0;
}

std::int32_t fpuOnlyDepth = 0;
std::uint8_t savedMode = 0;

constexpr std::int32_t kIndefinite32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kIndefinite64 = std::numeric_limits<std::int64_t>::min();

// Converts an integral value to Integer, or the integer indefinite value when it does not fit (or is NaN).
std::int32_t ToInt32(double v)
{
    if (v >= -2147483648.0 && v < 2147483648.0)
        return static_cast<std::int32_t>(v);
    return kIndefinite32;
}

std::int64_t ToInt64(long double v)
{
    if (v >= -9223372036854775808.0L && v < 9223372036854775808.0L)
        return static_cast<std::int64_t>(v);
    return kIndefinite64;
}

} // namespace

std::uint8_t vSIMD = 0;

void VectorGeometryInitialization()
{
    vSIMD = ProbeProcessor();
}

std::string GeometryOptimizationMode()
{
    switch (vSIMD) {
    case 0:
        return "FPU";
    case 1:
        return "3DNow!";
    case 2:
        return "SSE";
    default:
        return "*ERR*";
    }
}

void BeginFPUOnlySection()
{
    if (fpuOnlyDepth == 0)
        savedMode = vSIMD;
    ++fpuOnlyDepth;
    vSIMD = 0;
}

void EndFPUOnlySection()
{
    --fpuOnlyDepth;
    Assert(fpuOnlyDepth >= 0, "EndFPUOnlySection without BeginFPUOnlySection");
    if (fpuOnlyDepth == 0)
        vSIMD = savedMode;
}

std::int32_t Trunc(float v)
{
    return ToInt32(std::trunc(static_cast<double>(v)));
}

std::int64_t Trunc64(long double v)
{
    return ToInt64(std::trunc(v));
}

float Int(float v)
{
    return std::trunc(v);
}

long double Int(long double v)
{
    return std::trunc(v);
}

float Frac(float v)
{
    return v - std::trunc(v);
}

long double Frac(long double v)
{
    return v - std::trunc(v);
}

std::int32_t Round(float v)
{
    return ToInt32(std::nearbyint(static_cast<double>(v)));
}

std::int64_t Round64(float v)
{
    return ToInt64(std::nearbyint(static_cast<long double>(v)));
}

std::int64_t Round64(long double v)
{
    return ToInt64(std::nearbyint(v));
}

float RoundInt(float v)
{
    return std::nearbyint(v);
}

long double RoundInt(long double v)
{
    return std::nearbyint(v);
}

std::int32_t ScaleAndRound(std::int32_t i, float& s)
{
    return Round(static_cast<float>(static_cast<double>(i) * s));
}

std::int32_t Ceil(float v)
{
    std::int32_t t = Trunc(v);
    if (Frac(v) > 0)
        return t + 1; // a float with a fraction lies far inside the Integer range
    return t;
}

std::int32_t Floor(float v)
{
    std::int32_t t = Trunc(v);
    if (Frac(v) < 0)
        return t - 1;
    return t;
}

std::int64_t Ceil64(long double v)
{
    std::int64_t t = Trunc64(v);
    if (Frac(v) > 0) {
        // 2^63 - 0.5 still has a fraction: its ceiling 2^63 is out of range.
        if (t == std::numeric_limits<std::int64_t>::max())
            return kIndefinite64;
        return t + 1;
    }
    return t;
}

std::int64_t Floor64(long double v)
{
    std::int64_t t = Trunc64(v);
    if (Frac(v) < 0)
        return t - 1;
    return t;
}

void RegisterBasedExp()
{
    RaiseNotSupported("RegisterBasedExp");
}

} // namespace vx
