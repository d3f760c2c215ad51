// Timing of some units of the binding start-up, each run where the program's start-up runs it.
#pragma once

#include "FreshDefinitions.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vx {

// The whole start-up table registered into a fresh list per iteration, each unit released first (the program's
// start-up ran them), only the units named in timed measured: they find what the units before them register.
inline void TimeUnitsOfTheStartUp(benchmark::State& state, const std::set<std::string>& timed)
{
    const std::vector<TUnitSections>& units = StartOrderUnits();
    int32_t definitions = 0;
    int32_t count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto fresh = std::make_unique<TFreshDefinitions>();
            for (auto unit = units.rbegin(); unit != units.rend(); ++unit)
                unit->Finalization();
            definitions = 0;
            count = 0;
            for (const TUnitSections& unit : units) {
                if (timed.count(unit.UnitName) == 0) {
                    unit.Initialization();
                    continue;
                }
                const int32_t before = fresh->Count();
                state.ResumeTiming();
                unit.Initialization();
                state.PauseTiming();
                definitions += fresh->Count() - before;
                ++count;
            }
        }
        state.ResumeTiming();
    }
    if (count != static_cast<int32_t>(timed.size()))
        state.SkipWithError("a unit of the set is not in the start-up table");
    state.counters["units"] = count;
    state.counters["definitions"] = definitions;
}

} // namespace vx
