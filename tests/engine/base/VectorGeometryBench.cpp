// Plain against packed path of the geometry routines over 4,096 items. Argument: the vSIMD value (0 or 1).
#include "engine/base/VectorGeometry.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace vx {
namespace {

constexpr int kItems = 4096;

// Gives a repeatable spread of inputs without a random source. The remainder runs from 0 to 100,
// so results lie between -8.15 and 9.15; i = 0 gives -50 * 0.173 + 0.5 = -8.15. No index gives
// exactly zero, and the values repeat after 101 indices.
float Sample(int i)
{
    return static_cast<float>((i * 37 % 101) - 50) * 0.173f + 0.5f;
}

std::vector<TVector> Vectors(int seed)
{
    std::vector<TVector> r(kItems);
    for (int i = 0; i < kItems; ++i)
        r[i] = {Sample(i + seed), Sample(i + seed + 1), Sample(i + seed + 2), 1};
    return r;
}

std::vector<TAffineVector> AffineVectors(int seed)
{
    std::vector<TAffineVector> r(kItems);
    for (int i = 0; i < kItems; ++i)
        r[i] = {Sample(i + seed), Sample(i + seed + 5), Sample(i + seed + 9)};
    return r;
}

// The second axis component is fixed at 1, so the rotation axis can't have zero length. The
// multiplication here runs in the mode the caller has set, but before its timed loop starts.
std::vector<TMatrix> Matrices(int seed)
{
    std::vector<TMatrix> r(kItems);
    for (int i = 0; i < kItems; ++i)
        r[i] = MatrixMultiply(CreateRotationMatrix(TAffineVector{Sample(i + seed), 1, Sample(i)}, Sample(i + 3)),
                              CreateTranslationMatrix(TAffineVector{Sample(i), Sample(i + 1), Sample(i + 2)}));
    return r;
}

// Sets vSIMD for the run and puts it back afterwards.
class Mode {
public:
    // The initialiser list saves the old value before the body overwrites it. Declare the Mode
    // first in a benchmark, so that setup and loop both run in the chosen mode.
    explicit Mode(const benchmark::State& state) : saved_(vSIMD) { vSIMD = static_cast<std::uint8_t>(state.range(0)); }
    ~Mode() { vSIMD = saved_; }

private:
    std::uint8_t saved_;
};

void BM_VectorAdd(benchmark::State& state)
{
    Mode mode(state);
    const auto a = Vectors(0), b = Vectors(7);
    std::vector<TVector> r(kItems);
    for (auto _ : state) {
        for (int i = 0; i < kItems; ++i)
            r[i] = VectorAdd(a[i], b[i]);
        // Passing the pointer out and clobbering memory makes the compiler treat the stored
        // results as used; otherwise it could drop the loop.
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_VectorTransform(benchmark::State& state)
{
    Mode mode(state);
    const auto v = Vectors(0);
    const auto m = Matrices(3);
    std::vector<TVector> r(kItems);
    for (auto _ : state) {
        for (int i = 0; i < kItems; ++i)
            r[i] = VectorTransform(v[i], m[i]);
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_MatrixMultiply(benchmark::State& state)
{
    Mode mode(state);
    const auto a = Matrices(0), b = Matrices(11);
    std::vector<TMatrix> r(kItems);
    for (auto _ : state) {
        for (int i = 0; i < kItems; ++i)
            r[i] = MatrixMultiply(a[i], b[i]);
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_NormalizeVectorArray(benchmark::State& state)
{
    Mode mode(state);
    const auto source = AffineVectors(0);
    auto list = source;
    for (auto _ : state) {
        state.PauseTiming();
        // The routine works in place, so without a fresh copy each later iteration would normalise
        // vectors that already have unit length. The copy is made while the clock is paused.
        list = source;
        state.ResumeTiming();
        NormalizeVectorArray(list.data(), kItems);
        benchmark::DoNotOptimize(list.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_VectorArrayLerp(benchmark::State& state)
{
    Mode mode(state);
    // Not const, because the routine takes writable pointers for its inputs as well.
    auto a = Vectors(0), b = Vectors(5);
    std::vector<TVector> r(kItems);
    for (auto _ : state) {
        VectorArrayLerp(a.data(), b.data(), 0.3f, kItems, r.data());
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

// Each Arg becomes a run of its own, and state.range(0) hands it to Mode.
BENCHMARK(BM_VectorAdd)->Arg(0)->Arg(1);
BENCHMARK(BM_VectorTransform)->Arg(0)->Arg(1);
BENCHMARK(BM_MatrixMultiply)->Arg(0)->Arg(1);
BENCHMARK(BM_NormalizeVectorArray)->Arg(0)->Arg(1);
BENCHMARK(BM_VectorArrayLerp)->Arg(0)->Arg(1);

} // namespace
} // namespace vx
