#include "rtl/SysUtils.h"

#include <benchmark/benchmark.h>

namespace vx {
namespace {

void BM_FloatToStr(benchmark::State& state)
{
    const double values[] = {0.1, 1.0 / 3.0, 123456789012345.0, 1.5e-7, 1e100, 2.5, -1234.5678};
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FloatToStr(values[i]));
        i = (i + 1) % std::size(values);
    }
}
BENCHMARK(BM_FloatToStr);

void BM_FormatMixed(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Format("f %d/%0:d %s %.3f %g %x", {12345, "vertex", 3.14159, 0.1f, 255}));
}
BENCHMARK(BM_FormatMixed);

void BM_FormatInteger(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Format("%d", {123456}));
}
BENCHMARK(BM_FormatInteger);

} // namespace
} // namespace vx
