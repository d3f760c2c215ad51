// Particles animated from a script: 1,000 particles moved by their velocities for 100 frames through the bound
// properties, beside the same frames run in C++ on the engine's particles.
#include "engine/effects/GLParticleFX.h"
#include "script/bindings/ScriptBindingsUnits.h"
#include "script/core/KrellDefinitions.h"
#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"

#include <benchmark/benchmark.h>

#include <string>

namespace vx {
namespace {

// Compiling sits outside the timed loop, so an iteration measures one whole run of the script:
// making the manager and its 1,000 particles, the 100 frames, the print and the Free.
void BM_PascalAnimateParticles(benchmark::State& state)
{
    InitializeScriptBindingsUnits();
    TComponent owner(nullptr);
    auto* scripter = new TKrellScripter(&owner);
    new TKrellPascal(&owner);
    std::string printed;
    // Assignment instead of appending keeps just the latest print, so the repeated runs do not
    // pile up text and the check after the loop sees one number.
    scripter->Scripter->OnPrint = [&](TObject*, const std::string& s) { printed = s; };
    scripter->AddModule("1", "KrellPascal");
    scripter->AddCode("1", "var i, f: Integer; m: TGLPolygonPFXManager; l: TGLParticleList; p: TGLParticle;\n"
                           "begin\n"
                           "  m := TGLPolygonPFXManager.Create(nil); m.CreateParticles(1000); l := m.Particles;\n"
                           "  for i := 0 to 999 do l.Items[i].VelX := 1;\n"
                           "  for f := 1 to 100 do\n"
                           "    for i := 0 to 999 do begin\n"
                           "      p := l.Items[i]; p.PosX := p.PosX + p.VelX * 0.5; p.PosY := p.PosY - 0.25;\n"
                           "    end;\n"
                           "  print l.Items[999].PosX; m.Free;\nend.");
    if (!scripter->Compile(false)) {
        state.SkipWithError(("compile error: " + scripter->GetErrorDescription()).c_str());
    } else {
        for (auto _ : state)
            scripter->Run(0, "", 0);
        // With velocity 1 a frame adds 1 * 0.5 to PosX, and 100 frames give 50. Halves add up
        // exactly in binary floating point, so comparing the printed text is reliable.
        if (scripter->IsError() || printed != "50")
            state.SkipWithError(("wrong result: " + printed + " " + scripter->GetErrorDescription()).c_str());
    }
    FinalizeScriptBindingsUnits();
}
BENCHMARK(BM_PascalAnimateParticles)->Unit(benchmark::kMillisecond);

// The peer: the same frames on the engine's particles through their own members.
void BM_CppAnimateParticles(benchmark::State& state)
{
    for (auto _ : state) {
        // Built inside the loop because the script too creates and frees its manager in each run;
        // moving it out would make the two timings measure different work.
        TGLPolygonPFXManager m(nullptr);
        m.CreateParticles(1000);
        TGLParticleList& l = *m.Particles();
        for (int i = 0; i < 1000; ++i)
            l.Items(i)->SetVelX(1);
        for (int f = 1; f <= 100; ++f)
            for (int i = 0; i < 1000; ++i) {
                TGLParticle* p = l.Items(i);
                p->SetPosX(p->PosX() + p->VelX() * 0.5f);
                p->SetPosY(p->PosY() - 0.25f);
            }
        // Nothing else reads the positions, so without this the compiler could drop the loops as
        // dead work.
        benchmark::DoNotOptimize(l.Items(999)->PosX());
    }
}
BENCHMARK(BM_CppAnimateParticles)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
