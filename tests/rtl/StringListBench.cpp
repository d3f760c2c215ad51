#include "rtl/ClassesStrings.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace vx {
namespace {

// IndexOf on a sorted, case-insensitive list of 100,000 lines, looking up present and absent keys in turn.
void BM_SortedIndexOf(benchmark::State& state)
{
    constexpr int Lines = 100000;
    TStringList list;
    list.SetSorted(true);
    std::vector<std::string> keys;
    char name[32];
    for (int i = 0; i < Lines; ++i) {
        std::snprintf(name, sizeof name, "Item_%07d", (i * 7919) % Lines);
        list.Add(name);
        if (i % 97 == 0) {
            keys.push_back(name);
            keys.push_back(std::string(name) + "x");
        }
    }
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.IndexOf(keys[next]));
        next = next + 1 == keys.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SortedIndexOf);

} // namespace
} // namespace vx
