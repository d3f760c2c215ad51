// A fresh definition list, with fresh alias and name tables, for benchmarks that register binding units again.
#pragma once

#include "script/bindings/ScriptBindingsUnits.h"
#include "script/core/HClassesList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellRegistration.h"
#include "script/scripter/KrellPascal.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <string>

namespace vx {

// A fresh definition list, with fresh alias and name tables, in place of the global ones while it is filled: the
// state the program's start-up registers into.
class TFreshDefinitions {
public:
    TFreshDefinitions()
        : aliases_(std::make_unique<Th2StringsList>()), openArrays_(std::make_unique<Th2StringsList>()),
          unresolved_(std::make_unique<Th2StringsList>()),
          list_(std::make_unique<TKrellDefinitionList>(true)), saved_{GlobalDefinitionList, TypeAliasList,
                                                                      OpenArrayRoutineList, UnresolvedTypeNameList}
    {
        TypeAliasList = aliases_.get();
        OpenArrayRoutineList = openArrays_.get();
        UnresolvedTypeNameList = unresolved_.get();
        list_->Parser = MakeDeclarationParser();
        RegisterStartupDefinitions(*list_);
        GlobalDefinitionList = list_.get();
    }
    ~TFreshDefinitions()
    {
        GlobalDefinitionList = saved_.List;
        TypeAliasList = saved_.Aliases;
        OpenArrayRoutineList = saved_.OpenArrays;
        UnresolvedTypeNameList = saved_.Unresolved;
    }
    TFreshDefinitions(const TFreshDefinitions&) = delete;
    TFreshDefinitions& operator=(const TFreshDefinitions&) = delete;
    int32_t Count() const { return list_->Count(); }

private:
    struct TSaved {
        TKrellDefinitionList* List;
        Th2StringsList* Aliases;
        Th2StringsList* OpenArrays;
        Th2StringsList* Unresolved;
    };
    std::unique_ptr<Th2StringsList> aliases_;
    std::unique_ptr<Th2StringsList> openArrays_;
    std::unique_ptr<Th2StringsList> unresolved_;
    std::unique_ptr<TKrellDefinitionList> list_;
    TSaved saved_;
};

// The whole start-up table registered into a fresh list per iteration, each unit released first (the program's
// start-up ran them), only the units named in timed measured: they find what the units before them register.
inline void TimeUnitsOfTheStartUp(benchmark::State& state, const std::set<std::string>& timed)
{
    const std::vector<TUnitSections>& units = ScriptBindingsUnitTable();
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
