/*
 * Times filling a definition list and looking names up in it. One filler adds synthetic classes
 * with members through the list's own parsing and adding calls, always after the start-up
 * definitions. The first benchmark builds such a list afresh in each iteration, while the two
 * look-up benchmarks share one that is built on first use and kept in a static, so its cost stays
 * outside their loops.
 */
#include "rtl/SystemObject.h"
#include "script/compiler/PascalParser.h"
#include "script/core/KrellDefinitions.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// 400 classes of 32 registrations each (the class, 20 methods, 6 properties, 5 constants): 12,800 in all.
constexpr int ClassCount = 400;

void Register(TKrellDefinitionList& list)
{
    char text[128];
    for (int c = 0; c < ClassCount; ++c) {
        TKrellClassDefinition* cls = list.AddClassDef("TBenchClass" + std::to_string(c), nullptr, nullptr);
        // Properties are added by the position of their class, methods and constants by its
        // pointer.
        const int32_t position = list.PositionOf(cls);
        for (int m = 0; m < 20; ++m) {
            std::snprintf(text, sizeof text, "function Method%d(const Name: string; Index: Integer = %d): Boolean;", m,
                          m);
            list.AddMethodDecl(text, nullptr, false, cls);
        }
        for (int p = 0; p < 6; ++p)
            list.AddPropertyByName(position, nullptr, "Integer", "Prop" + std::to_string(p), nullptr);
        for (int k = 0; k < 5; ++k)
            list.AddConstant("Const" + std::to_string(k), Variant(k), nullptr, 0, true, cls);
    }
}

void BM_StartUpAndRegistrations(benchmark::State& state)
{
    for (auto _ : state) {
        auto list = std::make_unique<TKrellDefinitionList>(true);
        RegisterStartupDefinitions(*list);
        Register(*list);
        benchmark::DoNotOptimize(list->Count());
    }
}
BENCHMARK(BM_StartUpAndRegistrations)->Unit(benchmark::kMillisecond);

TKrellDefinitionList& FilledList()
{
    static std::unique_ptr<TKrellDefinitionList> list = [] {
        auto l = std::make_unique<TKrellDefinitionList>(true);
        RegisterStartupDefinitions(*l);
        Register(*l);
        return l;
    }();
    return *list;
}

void BM_FindDef(benchmark::State& state)
{
    TKrellDefinitionList& list = FilledList();
    int i = 0;
    for (auto _ : state) {
        // The name is put together inside the timed loop, so its cost is part of the result.
        benchmark::DoNotOptimize(list.FindDef("TBenchClass" + std::to_string(i++ % ClassCount), dkClass, nullptr));
        benchmark::DoNotOptimize(list.FindDef("MaxInt", dkConstant, nullptr));
    }
}
BENCHMARK(BM_FindDef);

void BM_FindMethodDef(benchmark::State& state)
{
    TKrellDefinitionList& list = FilledList();
    int i = 0;
    for (auto _ : state) {
        // As 20 divides 400, class c is always paired with Method c % 20: the loop cycles through
        // 400 distinct pairs, for instance TBenchClass399 with Method19.
        benchmark::DoNotOptimize(
            list.FindMethodDef("TBenchClass" + std::to_string(i % ClassCount), "Method" + std::to_string(i % 20)));
        ++i;
    }
}
BENCHMARK(BM_FindMethodDef);

} // namespace
} // namespace vx
