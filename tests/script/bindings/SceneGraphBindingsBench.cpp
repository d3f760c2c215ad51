// Bound scene-graph members from a script: 10^6 reads and writes of a scene object's Position.X beside the same
// reads and writes made in C++.
#include "engine/scene/GLStage.h"
#include "script/bindings/ScriptBindingsUnits.h"
#include "script/core/KrellDefinitions.h"
#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"

#include <benchmark/benchmark.h>

#include <string>

namespace vx {
namespace {

void BM_PascalPositionXReadsAndWrites(benchmark::State& state)
{
    InitializeScriptBindingsUnits();
    TGLStage stage(nullptr);
    TComponent owner(nullptr);
    auto* scripter = new TKrellScripter(&owner);
    new TKrellPascal(&owner);
    GlobalDefinitionList->AddObject("BenchStage", &stage, nullptr, nullptr);
    std::string printed;
    scripter->Scripter->OnPrint = [&](TObject*, const std::string& s) { printed = s; };
    scripter->AddModule("1", "KrellPascal");
    scripter->AddCode("1", "var i: Integer; c: TGLBaseSceneObject;\nbegin\n"
                           "  c := BenchStage.Objects.AddNewChild(TGLStageObject);\n"
                           "  for i := 1 to 1000000 do c.Position.X := c.Position.X + 1;\n"
                           "  print c.Position.X;\nend.");
    if (!scripter->Compile(false)) {
        state.SkipWithError(("compile error: " + scripter->GetErrorDescription()).c_str());
    } else {
        for (auto _ : state)
            scripter->Run(0, "", 0);
        if (scripter->IsError() || printed != "1000000")
            state.SkipWithError(("wrong result: " + printed + " " + scripter->GetErrorDescription()).c_str());
    }
    GlobalDefinitionList->RemoveDef("BenchStage", dkObject, nullptr, nullptr);
    FinalizeScriptBindingsUnits();
}
BENCHMARK(BM_PascalPositionXReadsAndWrites)->Unit(benchmark::kMillisecond);

// The peer: the same reads and writes through the engine's own members.
void BM_CppPositionXReadsAndWrites(benchmark::State& state)
{
    TGLStage stage(nullptr);
    for (auto _ : state) {
        TGLBaseSceneObject* c = stage.Objects()->AddNewChild<TGLStageObject>();
        for (int i = 0; i < 1000000; ++i)
            c->Position()->SetX(c->Position()->X() + 1);
        benchmark::DoNotOptimize(c->Position()->X());
        delete c;
    }
}
BENCHMARK(BM_CppPositionXReadsAndWrites)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
