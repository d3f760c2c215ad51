// Spline evaluation against a plain Horner loop over the same coefficients, and the quartic solver.
#include "engine/base/Polynomials.h"
#include "engine/base/Spline.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace vx {
namespace {

// Both sampling benchmarks walk the same 4096 parameters and sum three components per sample, so
// their item rates compare directly. Their inputs are built before the timed loop, which keeps
// construction out of the figures. The quartic benchmark stands apart and sets no item count.
constexpr int kNodes = 64;
constexpr int kSamples = 4096;

// 37 and 101 share no factor, so the 64 values of one component all differ, within 0 to 10. Seed 1
// at i = 3 gives 112 % 101 = 11, hence 1.1.
std::vector<float> Values(int seed)
{
    std::vector<float> v(kNodes);
    for (int i = 0; i < kNodes; ++i)
        v[i] = static_cast<float>((i * 37 + seed) % 101) * 0.1f;
    return v;
}

void BM_SplineXYZ(benchmark::State& state)
{
    const std::vector<float> x = Values(1), y = Values(2), z = Values(3);
    TCubicSpline spline(x.data(), y.data(), z.data(), nullptr, kNodes);
    // The last sample falls at 4095 * 63 / 4096, about 62.98, just short of node 63.
    const float step = static_cast<float>(kNodes - 1) / kSamples;
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kSamples; ++i) {
            float a, b, c;
            spline.SplineXYZ(static_cast<float>(i) * step, a, b, c);
            sum += a + b + c;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_SplineXYZ);

// The peer: three cubics per sample picked by truncation and evaluated by Horner's scheme.
void BM_HornerXYZ(benchmark::State& state)
{
    std::vector<std::array<float, 4>> coefficients(3 * (kNodes - 1));
    for (size_t i = 0; i < coefficients.size(); ++i)
        coefficients[i] = {0.01f * i, 0.2f, -0.3f, 1.0f};
    const float step = static_cast<float>(kNodes - 1) / kSamples;
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kSamples; ++i) {
            const float t = static_cast<float>(i) * step;
            int segment = static_cast<int>(t);
            // At t = 63 truncation would give 63, one past the last segment, 62.
            if (segment >= kNodes - 1)
                segment = kNodes - 2;
            for (int k = 0; k < 3; ++k) {
                // Stored component by component, 63 segments each: k = 1, segment 5 is entry 68.
                const auto& a = coefficients[k * (kNodes - 1) + segment];
                sum += ((a[0] * t + a[1]) * t + a[2]) * t + a[3];
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_HornerXYZ);

void BM_SolveQuartic(benchmark::State& state)
{
    // Constant term first; the roots are 1, 2, 3 and 4.
    const double c[] = {24, -50, 35, -10, 1};
    for (auto _ : state)
        benchmark::DoNotOptimize(SolveQuartic(c));
}
BENCHMARK(BM_SolveQuartic);

} // namespace
} // namespace vx
