// Height sampling from a script: 10^6 InterpolatedHeight calls on a source's tiles beside the same calls made in
// C++.
#include "engine/terrain/GLHeightData.h"
#include "rtl/graphics/Graphics.h"
#include "script/bindings/ScriptBindingsUnits.h"
#include "script/core/KrellDefinitions.h"
#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace vx {
namespace {

// A 256 × 256 grey picture in a bitmap source, its tiles 33 samples a side.
void LoadPicture(TGLBitmapHDS& source)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(256, 256);
    for (int32_t y = 0; y < 256; ++y)
        for (int32_t x = 0; x < 256; ++x) {
            const auto g = static_cast<uint8_t>((x * 3 + y * 5) & 255);
            bitmap.SetPixelBGRA(x, y, TBGRA{g, g, g, 255});
        }
    source.Picture()->SetBitmap(&bitmap);
}

// The sample points: a walk over the source's 256 × 256 grid in steps that are not a divisor of the tile size.
const char* const Walk = "  for i := 0 to 999999 do begin\n"
                         "    x := (i mod 1000) * 0.2531; y := (i div 1000) * 0.2531;\n"
                         "    s := s + Bench.InterpolatedHeight(x, y, 32);\n"
                         "  end;\n";

void BM_PascalInterpolatedHeight(benchmark::State& state)
{
    InitializeScriptBindingsUnits();
    TGLBitmapHDS source(nullptr);
    LoadPicture(source);
    TComponent owner(nullptr);
    auto* scripter = new TKrellScripter(&owner);
    new TKrellPascal(&owner);
    GlobalDefinitionList->AddObject("Bench", &source, nullptr, nullptr);
    std::string printed;
    scripter->Scripter->OnPrint = [&](TObject*, const std::string& s) { printed = s; };
    scripter->AddModule("1", "KrellPascal");
    scripter->AddCode("1", std::string("var i: Integer; x, y, s: Double;\nbegin\n  s := 0;\n") + Walk +
                               "  print Round(s);\nend.");
    if (!scripter->Compile(false)) {
        state.SkipWithError(("compile error: " + scripter->GetErrorDescription()).c_str());
    } else {
        for (auto _ : state)
            scripter->Run(0, "", 0);
        if (scripter->IsError() || printed.empty())
            state.SkipWithError(("wrong result: " + printed + " " + scripter->GetErrorDescription()).c_str());
        state.SetLabel("sum " + printed);
    }
    GlobalDefinitionList->RemoveDef("Bench", dkObject, nullptr, nullptr);
    FinalizeScriptBindingsUnits();
}
BENCHMARK(BM_PascalInterpolatedHeight)->Unit(benchmark::kMillisecond);

// The peer: the same samples through the engine's own member.
void BM_CppInterpolatedHeight(benchmark::State& state)
{
    TGLBitmapHDS source(nullptr);
    LoadPicture(source);
    double s = 0;
    for (auto _ : state) {
        s = 0;
        for (int i = 0; i <= 999999; ++i) {
            const double x = (i % 1000) * 0.2531;
            const double y = (i / 1000) * 0.2531;
            s += source.InterpolatedHeight(static_cast<float>(x), static_cast<float>(y), 32);
        }
        benchmark::DoNotOptimize(s);
    }
    char sum[32];
    std::snprintf(sum, sizeof sum, "sum %.0f", s);
    state.SetLabel(sum);
}
BENCHMARK(BM_CppInterpolatedHeight)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
