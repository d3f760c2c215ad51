// Vertex lists filled from a script: 10^5 AddVertex calls through the bound overload beside the same calls made in
// C++.
#include "engine/scene/GLMesh.h"
#include "script/bindings/ScriptBindingsUnits.h"
#include "script/core/KrellDefinitions.h"
#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"

#include <benchmark/benchmark.h>

#include <string>

namespace vx {
namespace {

// Setup and compilation happen once, outside the timed loop, so an iteration measures one whole
// run of the program: making the list, 100000 bound AddVertex calls, one print and the free.
void BM_PascalAddVertex(benchmark::State& state)
{
    InitializeScriptBindingsUnits();
    TComponent owner(nullptr);
    auto* scripter = new TKrellScripter(&owner);
    new TKrellPascal(&owner);
    std::string printed;
    // Assigns instead of appending, so after many iterations the text is still one run's "100000"
    // and the comparison after the loop holds.
    scripter->Scripter->OnPrint = [&](TObject*, const std::string& s) { printed = s; };
    scripter->AddModule("1", "KrellPascal");
    scripter->AddCode("1", "var i: Integer; l: TVertexList; v, n: TAffineVector;\nbegin\n"
                           "  l := TVertexList.Create(nil); n[2] := 1;\n"
                           "  for i := 1 to 100000 do begin v[0] := i; l.AddVertex(v, n); end;\n"
                           "  print l.Count; l.Free;\nend.");
    if (!scripter->Compile(false)) {
        state.SkipWithError(("compile error: " + scripter->GetErrorDescription()).c_str());
    } else {
        for (auto _ : state)
            scripter->Run(0, "", 0);
        // Checked after the loop, where it costs no measured time; the text it sees is the print
        // of the last run.
        if (scripter->IsError() || printed != "100000")
            state.SkipWithError(("wrong result: " + printed + " " + scripter->GetErrorDescription()).c_str());
    }
    FinalizeScriptBindingsUnits();
}
BENCHMARK(BM_PascalAddVertex)->Unit(benchmark::kMillisecond);

// The peer: the same vertices added through the engine's own member.
void BM_CppAddVertex(benchmark::State& state)
{
    // The list is made and freed inside the iteration, as in the script, so both timings start
    // from an empty list.
    for (auto _ : state) {
        TVertexList l(nullptr);
        TAffineVector v{0, 0, 0};
        const TAffineVector n{0, 0, 1};
        for (int i = 1; i <= 100000; ++i) {
            v[0] = static_cast<float>(i);
            l.AddVertex(v, n);
        }
        // Uses the count, so that the compiler cannot drop the loop that fills the list.
        benchmark::DoNotOptimize(l.Count());
    }
}
BENCHMARK(BM_CppAddVertex)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
