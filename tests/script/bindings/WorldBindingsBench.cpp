// The whole start-up of the binding units, and the world's bound look-up from a script: every unit of the start-up
// table registered into a fresh definition list beside the list's own start-up, and 10^5 World.Obj_FindByName
// calls from a script run by the world's script host beside the same calls made in C++.
#include "engine/objects/GLObjects.h"
#include "script/bindings/ScriptBindingsUnits.h"
#include "script/core/HClassesList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellRegistration.h"
#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"

#include "StartUpTiming.h"
#include "WorldScriptRig.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <string>

namespace vx {
namespace {

// Each unit of the start-up, the library units first, released (the program's start-up ran them) and registered
// again into a fresh list, in start-up order: the whole registration the program's start-up does.
void BM_BindingStartUpOfAllUnits(benchmark::State& state)
{
    const std::vector<TUnitSections>& units = StartOrderUnits();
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

// The forty units of the shaders, proxies, imposters, geometric objects, screen effects, shadows, flares, trails
// and the in-scene GUI (GLTeapot_imp waits for its class): the whole start-up registered into a fresh list, only
// these units timed.
void BM_BindingStartUpOfTheEffectAndGuiUnits(benchmark::State& state)
{
    static const std::set<std::string> timed = {"GLTrail_imp",
                                                "GLGui_imp",
                                                "GLPostEffects_imp",
                                                "GLSLProjectedTextures_imp",
                                                "GLMaterialMultiProxy_imp",
                                                "GLAtmosphere_imp",
                                                "GLGameMenu_imp",
                                                "GLBlur_imp",
                                                "GLProjectedTextures_imp",
                                                "GLFeedback_imp",
                                                "GLAnimatedSprite_imp",
                                                "GLWaterPlane_imp",
                                                "GLImposter_imp",
                                                "GLTilePlane_imp",
                                                "GLGeomObjects_imp",
                                                "GLProxyObjects_imp",
                                                "GLShadowVolume_imp",
                                                "GLShadowPlane_imp",
                                                "GLWindows_imp",
                                                "GLLensFlare_imp",
                                                "GLTexLensFlare_imp",
                                                "GLTree_imp",
                                                "GLSkyBox_imp",
                                                "GLMultiProxy_imp",
                                                "GLSLPostBlurShader_imp",
                                                "GLSLBumpShader_imp",
                                                "GLSLShader_imp",
                                                "GLSLDiffuseSpecularShader_imp",
                                                "GLTextureSharingShader_imp",
                                                "GLAsmShader_imp",
                                                "GLShaderCombiner_imp",
                                                "GLCustomShader_imp",
                                                "GLPhongShader_imp",
                                                "GLBumpShader_imp",
                                                "GLCelShader_imp",
                                                "GLTexCombineShader_imp",
                                                "GLHiddenLineShader_imp",
                                                "GLOutlineShader_imp",
                                                "GLMultiMaterialShader_imp",
                                                "GLUserShader_imp"};
    TimeUnitsOfTheStartUp(state, timed);
}
BENCHMARK(BM_BindingStartUpOfTheEffectAndGuiUnits)->Unit(benchmark::kMillisecond);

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

// A fresh scripter's first compile of a one-line program with every unit of the start-up registered: what a
// player's first script pays before its own code, most of it taking in the global definitions.
void BM_FirstCompileWithAllUnits(benchmark::State& state)
{
    for (auto _ : state) {
        auto owner = std::make_unique<TComponent>(nullptr);
        auto* scripter = new TKrellScripter(owner.get());
        new TKrellPascal(owner.get());
        scripter->AddModule("1", "KrellPascal");
        scripter->AddCode("1", "var i: Integer;\nbegin\n  i := 1;\nend.");
        if (!scripter->Compile(false))
            state.SkipWithError(("compile error: " + scripter->GetErrorDescription()).c_str());
        // The scripter is freed when the program ends, not before its first frame.
        state.PauseTiming();
        owner.reset();
        state.ResumeTiming();
    }
    state.counters["definitions"] = GlobalDefinitionList->Count();
}
BENCHMARK(BM_FirstCompileWithAllUnits)->Unit(benchmark::kMillisecond);

// The peer: the same scripter's second compile of the same program, the definitions already taken in.
void BM_SecondCompileWithAllUnits(benchmark::State& state)
{
    TComponent owner(nullptr);
    auto* scripter = new TKrellScripter(&owner);
    new TKrellPascal(&owner);
    scripter->AddModule("1", "KrellPascal");
    scripter->AddCode("1", "var i: Integer;\nbegin\n  i := 1;\nend.");
    scripter->Compile(false);
    for (auto _ : state)
        if (!scripter->Compile(false))
            state.SkipWithError(("compile error: " + scripter->GetErrorDescription()).c_str());
}
BENCHMARK(BM_SecondCompileWithAllUnits)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
