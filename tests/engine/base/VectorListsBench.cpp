// Filling a vector list one Add at a time, at 10^4, 10^5 and 10^6 items, beside a std::vector of the same vectors
// filled by push_back: the time per item stays the same whatever the list's size.
#include "engine/base/VectorLists.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace vx {
namespace {

void FillAffineVectorList(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        TAffineVectorList list;
        for (int i = 0; i < n; ++i)
            list.Add(TAffineVector{static_cast<float>(i), 1, 2});
        benchmark::DoNotOptimize(list.List());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(FillAffineVectorList)->Arg(10000)->Arg(100000)->Arg(1000000);

void FillStdVector(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<TAffineVector> list;
        for (int i = 0; i < n; ++i)
            list.push_back(TAffineVector{static_cast<float>(i), 1, 2});
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(FillStdVector)->Arg(10000)->Arg(100000)->Arg(1000000);

} // namespace
} // namespace vx
