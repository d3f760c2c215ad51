/*
 * Times FloatToStr and Format beside peers that call std::to_chars and build a string from the
 * result. Each pair walks the same inputs in a circle, so the figures can be compared.
 * DoNotOptimize keeps the compiler from discarding the unused results.
 */
#include "rtl/SysUtils.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <random>
#include <string>
#include <vector>

namespace vx {
namespace {

const double FloatValues[] = {0.1, 1.0 / 3.0, 123456789012345.0, 1.5e-7, 1e100, 2.5, -1234.5678};

// Integers of every length from one to ten digits, both signs.
const std::vector<int>& MixedIntegers()
{
    static const std::vector<int> values = [] {
        // The fixed seed gives the same numbers on each run.
        std::mt19937 random(7);
        // The size, 65536, must stay a power of two, because the benchmarks wrap their index with
        // a mask.
        std::vector<int> v(1 << 16);
        for (int& x : v) {
            // The digit count runs from 1 to 9, so limit is at most 1,000,000,000 and still fits
            // an int. A count of 3 gives magnitudes from 0 to 999.
            const int digits = 1 + static_cast<int>(random() % 9);
            int limit = 1;
            for (int i = 0; i < digits; ++i)
                limit *= 10;
            x = static_cast<int>(random() % static_cast<unsigned>(limit)) * (random() % 2 ? 1 : -1);
        }
        return v;
    }();
    return values;
}

void BM_FloatToStr(benchmark::State& state)
{
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FloatToStr(FloatValues[i]));
        i = (i + 1) % std::size(FloatValues);
    }
}
BENCHMARK(BM_FloatToStr);

// The peer: the shortest digits by to_chars, into a string.
void BM_PeerFloatToChars(benchmark::State& state)
{
    size_t i = 0;
    for (auto _ : state) {
        char buffer[32];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, FloatValues[i]);
        benchmark::DoNotOptimize(std::string(buffer, r.ptr));
        i = (i + 1) % std::size(FloatValues);
    }
}
BENCHMARK(BM_PeerFloatToChars);

void BM_FormatMixed(benchmark::State& state)
{
    // "%0:d" reuses argument 0, and the "%s" after it continues with argument 1.
    for (auto _ : state)
        benchmark::DoNotOptimize(Format("f %d/%0:d %s %.3f %g %x", {12345, "vertex", 3.14159, 0.1f, 255}));
}
BENCHMARK(BM_FormatMixed);

void BM_FormatInteger(benchmark::State& state)
{
    // Fetched before the loop so that building the table is not timed.
    const std::vector<int>& values = MixedIntegers();
    const std::string format = "%d";
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Format(format, {values[i]}));
        // Masking with 65535 takes the index from the last element back to 0.
        i = (i + 1) & (values.size() - 1);
    }
}
BENCHMARK(BM_FormatInteger);

void BM_PeerIntegerToChars(benchmark::State& state)
{
    const std::vector<int>& values = MixedIntegers();
    size_t i = 0;
    for (auto _ : state) {
        char buffer[16];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, values[i]);
        benchmark::DoNotOptimize(std::string(buffer, r.ptr));
        i = (i + 1) & (values.size() - 1);
    }
}
BENCHMARK(BM_PeerIntegerToChars);

} // namespace
} // namespace vx
