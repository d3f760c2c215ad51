// The whole start-up of the binding units, and the world's bound look-up from a script: every unit of the start-up
// table registered into a fresh definition list beside the list's own start-up, and 10^5 World.Obj_FindByName
// calls from a script run by the world's script host beside the same calls made in C++.
#include "engine/objects/GLObjects.h"
#include "script/bindings/ScriptBindingsUnits.h"
#include "script/core/HClassesList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellRegistration.h"
#include "script/scripter/KrellPascal.h"

#include "WorldScriptRig.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace vx {
namespace {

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

// Each unit of the table released (the program's start-up ran them) and registered again into a fresh list, in
// table order: the whole registration the program's start-up does.
void BM_BindingStartUpOfAllUnits(benchmark::State& state)
{
    const std::vector<TUnitSections>& units = ScriptBindingsUnitTable();
    int32_t definitions = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto fresh = std::make_unique<TFreshDefinitions>();
            for (auto unit = units.rbegin(); unit != units.rend(); ++unit)
                unit->Finalization();
            const int32_t before = fresh->Count();
            state.ResumeTiming();
            for (const TUnitSections& unit : units)
                unit.Initialization();
            state.PauseTiming();
            definitions = fresh->Count() - before;
        }
        state.ResumeTiming();
    }
    state.counters["units"] = static_cast<double>(units.size());
    state.counters["definitions"] = definitions;
}
BENCHMARK(BM_BindingStartUpOfAllUnits)->Unit(benchmark::kMillisecond);

// The peer: the script engine's own start-up definitions placed into a fresh list.
void BM_DefinitionListOwnStartUp(benchmark::State& state)
{
    int32_t definitions = 0;
    for (auto _ : state) {
        TFreshDefinitions fresh;
        definitions = fresh.Count();
    }
    state.counters["definitions"] = definitions;
}
BENCHMARK(BM_DefinitionListOwnStartUp)->Unit(benchmark::kMillisecond);

// A world with a cube "Box" among 50 other objects.
struct TFindWorld {
    TFindWorld()
    {
        TGLStage& scene = *Rig.World.Scene();
        for (int i = 0; i < 50; ++i) {
            auto* other = new TGLDummyCube(&scene);
            other->SetName("Other" + std::to_string(i));
            scene.Objects()->AddChild(other);
        }
        auto* box = new TGLCube(&scene);
        box->SetName("Box");
        scene.Objects()->AddChild(box);
    }
    TWorldScriptRig Rig;
};

void BM_ScriptWorldFindByName(benchmark::State& state)
{
    TFindWorld world;
    TRigScriptEngine& host = world.Rig.Host;
    host.ScriptText = "var i, s: Integer;\nbegin\n  s := 0;\n"
                      "  for i := 1 to 100000 do if World.Obj_FindByName('Box') <> nil then s := s + 1;\n"
                      "  print s;\nend.";
    host.Compile();
    std::string printed;
    host.Scripter()->Scripter->OnPrint = [&](TObject*, const std::string& s) { printed = s; };
    if (!host.ErrorDescription.empty()) {
        state.SkipWithError(("compile error: " + host.ErrorDescription).c_str());
        return;
    }
    for (auto _ : state)
        host.Scripter()->Run(0, "", 0);
    if (host.Scripter()->IsError() || printed != "100000")
        state.SkipWithError(("wrong result: " + printed + " " + host.Scripter()->GetErrorDescription()).c_str());
}
BENCHMARK(BM_ScriptWorldFindByName)->Unit(benchmark::kMillisecond);

// The peer: the same 10^5 look-ups made by C++ on the same world.
void BM_CppWorldFindByName(benchmark::State& state)
{
    TFindWorld world;
    for (auto _ : state) {
        int found = 0;
        for (int i = 0; i < 100000; ++i)
            if (world.Rig.World.Obj_FindByName("Box") != nullptr)
                ++found;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_CppWorldFindByName)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
