// Bound scene-graph members from a script: 10^6 reads and writes of a scene object's Position.X, and 100 pickings
// over a rectangle of an off-screen view, each beside the same work done in C++.
#include "engine/objects/GLObjects.h"
#include "engine/scene/GLStage.h"
#include "script/bindings/ScriptBindingsUnits.h"
#include "script/core/KrellDefinitions.h"
#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace vx {
namespace {

void BM_PascalPositionXReadsAndWrites(benchmark::State& state)
{
    // Setting up the binding units, building the scripter and compiling stay outside the timed
    // loop, so only the runs are measured.
    InitializeScriptBindingsUnits();
    TGLStage stage(nullptr);
    TComponent owner(nullptr);
    // The scripter and the language object are made with owner as their owner and are not deleted
    // here.
    auto* scripter = new TKrellScripter(&owner);
    new TKrellPascal(&owner);
    GlobalDefinitionList->AddObject("BenchStage", &stage, nullptr, nullptr);
    std::string printed;
    // Each print replaces the last, so after the loop printed holds the output of the final run.
    scripter->Scripter->OnPrint = [&](TObject*, const std::string& s) { printed = s; };
    scripter->AddModule("1", "KrellPascal");
    // Every run creates a new object starting at 0 and adds 1 to X a million times. Whole numbers
    // up to 2^24 are exact even in single precision, so the result can be compared as the text
    // 1000000.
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
    // Done on the failure path too: stage is a local, and the global list would otherwise keep a
    // pointer to it after the return.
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
        // Using the result keeps the compiler from dropping the loop as unused work.
        benchmark::DoNotOptimize(c->Position()->X());
        // Each pass starts from a fresh object at 0, and the stage does not grow with the number
        // of iterations.
        delete c;
    }
}
BENCHMARK(BM_CppPositionXReadsAndWrites)->Unit(benchmark::kMillisecond);

// A unit cube straight ahead of a camera, seen through a 64 x 64 memory viewer that has rendered once.
struct TPickingScene {
    TPickingScene()
    {
        stage.Objects()->AddNewChild<TGLCube>();
        auto* camera = stage.Cameras()->AddNewChild<TGLCamera>();
        camera->Position()->SetPoint(0, 0, 10);
        camera->Direction()->SetVector(0, 0, -1);
        viewer.SetWidth(64);
        viewer.SetHeight(64);
        viewer.SetCamera(camera);
        viewer.Render(nullptr);
    }
    // Members are destroyed in reverse order, so the viewer goes before the stage that holds its
    // camera.
    TGLStage stage{nullptr};
    TGLMemoryViewer viewer{nullptr};
};

void BM_PascalGetPickedObjects(benchmark::State& state)
{
    InitializeScriptBindingsUnits();
    TPickingScene scene;
    TComponent owner(nullptr);
    auto* scripter = new TKrellScripter(&owner);
    new TKrellPascal(&owner);
    GlobalDefinitionList->AddObject("BenchBuffer", scene.viewer.Buffer(), nullptr, nullptr);
    std::string printed;
    scripter->Scripter->OnPrint = [&](TObject*, const std::string& s) { printed = s; };
    scripter->AddModule("1", "KrellPascal");
    // The rectangle spans 30 to 34 about the centre of the 64 x 64 view, where the cube lies, so
    // each of the 100 pickings finds one object and n ends at 100. The script frees each list
    // before it asks for the next.
    scripter->AddCode("1", "var i, n: Integer; r: TGLRect; p: TGLPickList;\nbegin\n"
                           "  r.Left := 30; r.Top := 30; r.Right := 34; r.Bottom := 34; n := 0;\n"
                           "  for i := 1 to 100 do begin\n"
                           "    p := BenchBuffer.GetPickedObjects(r); n := n + p.Count; p.Free;\n  end;\n"
                           "  print n;\nend.");
    if (!scripter->Compile(false)) {
        state.SkipWithError(("compile error: " + scripter->GetErrorDescription()).c_str());
    } else {
        for (auto _ : state)
            scripter->Run(0, "", 0);
        if (scripter->IsError() || printed != "100")
            state.SkipWithError(("wrong result: " + printed + " " + scripter->GetErrorDescription()).c_str());
    }
    GlobalDefinitionList->RemoveDef("BenchBuffer", dkObject, nullptr, nullptr);
    FinalizeScriptBindingsUnits();
}
BENCHMARK(BM_PascalGetPickedObjects)->Unit(benchmark::kMillisecond);

// The peer: the same pickings through the engine's own call.
void BM_CppGetPickedObjects(benchmark::State& state)
{
    TPickingScene scene;
    for (auto _ : state) {
        int n = 0;
        for (int i = 0; i < 100; ++i) {
            // The caller owns the list it gets, so the unique_ptr frees it on each turn, as p.Free
            // does in the script.
            std::unique_ptr<TGLPickList> p(scene.viewer.Buffer()->GetPickedObjects(TGLRect{30, 30, 34, 34}));
            n += p->Count();
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_CppGetPickedObjects)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
