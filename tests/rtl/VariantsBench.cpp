/*
 * Times Variant addition and comparison for integer, double and string operands, and the posting
 * and draining of calls on a main loop. The operands are built before the timed loop, so their
 * construction is not measured, while the result of each addition is created and destroyed inside
 * it. DoNotOptimize keeps the compiler from dropping results that nothing reads.
 */
#include "rtl/MainLoop.h"
#include "rtl/Variants.h"

#include <benchmark/benchmark.h>

namespace vx {
namespace {

void BM_VariantAddInteger(benchmark::State& state)
{
    Variant a(12345), b(678);
    for (auto _ : state) {
        Variant r = a + b;
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_VariantAddInteger);

void BM_VariantAddDouble(benchmark::State& state)
{
    Variant a(1.25), b(3.5);
    for (auto _ : state) {
        Variant r = a + b;
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_VariantAddDouble);

void BM_VariantAddString(benchmark::State& state)
{
    Variant a("hello, "), b("world");
    for (auto _ : state) {
        Variant r = a + b;
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_VariantAddString);

void BM_VariantCompareInteger(benchmark::State& state)
{
    Variant a(12345), b(678);
    for (auto _ : state)
        benchmark::DoNotOptimize(VarCompare(a, b));
}
BENCHMARK(BM_VariantCompareInteger);

void BM_VariantCompareDouble(benchmark::State& state)
{
    Variant a(1.25), b(3.5);
    for (auto _ : state)
        benchmark::DoNotOptimize(VarCompare(a, b));
}
BENCHMARK(BM_VariantCompareDouble);

void BM_VariantCompareString(benchmark::State& state)
{
    Variant a("alpha beta"), b("alpha gamma");
    for (auto _ : state)
        benchmark::DoNotOptimize(VarCompare(a, b));
}
BENCHMARK(BM_VariantCompareString);

// Posting a batch of calls and running them through one ProcessMessages pass.
void BM_PostedCallDispatch(benchmark::State& state)
{
    TMainLoop loop(std::make_unique<TManualClockDriver>());
    // Batch size comes from the Arg calls at the registration, so this runs once with 1 call per
    // pass and once with 100.
    const int64_t batch = state.range(0);
    int64_t counter = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < batch; ++i)
            loop.Post([&counter] { ++counter; });
        // Draining inside the timed loop empties the queue before the next batch, and the calls
        // run while the counter they capture by reference is still alive.
        loop.ProcessMessages();
    }
    benchmark::DoNotOptimize(counter);
    // Counts calls, not passes, so the rates for 1 and 100 are comparable.
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PostedCallDispatch)->Arg(1)->Arg(100);

} // namespace
} // namespace vx
