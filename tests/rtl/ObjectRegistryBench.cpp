// Constructing and destroying objects: the price of the registry of live objects that every TObject joins.
#include "rtl/Classes.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace vx {
namespace {

// 10^6 objects made and freed one after another.
void BM_TObjectCreateFree(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < 1000000; ++i) {
            auto* o = new TObject;
            benchmark::DoNotOptimize(o);
            delete o;
        }
    }
}
BENCHMARK(BM_TObjectCreateFree)->Unit(benchmark::kMillisecond);

// 10^6 objects alive at once, then freed: the registry holds them all.
void BM_TObjectCreateAllThenFree(benchmark::State& state)
{
    std::vector<TObject*> objects(1000000);
    for (auto _ : state) {
        for (auto& o : objects)
            o = new TObject;
        benchmark::DoNotOptimize(objects.data());
        for (TObject* o : objects)
            delete o;
    }
}
BENCHMARK(BM_TObjectCreateAllThenFree)->Unit(benchmark::kMillisecond);

// Several threads making and freeing objects at once.
void BM_TObjectCreateFreeThreads(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < 250000; ++i) {
            auto* o = new TObject;
            benchmark::DoNotOptimize(o);
            delete o;
        }
    }
}
BENCHMARK(BM_TObjectCreateFreeThreads)->Threads(4)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
