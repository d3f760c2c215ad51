// A GLSL shader's uniform written 10^5 times inside the shader's pass: from the script's apply event through the
// bound parameter, beside the same writes from a C++ apply event. Each run draws one frame of a cube.
#include "engine/effects/GLSLShader.h"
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

// Times uniform writes made while a shader is being applied, once from a script handler and once
// from a C++ one. Both benchmarks build the same scene, hook a handler to the shader's OnApply and
// let the viewer's Render call it, so one iteration is a full frame plus this many writes. The
// handler has to run for the figures to mean anything, so each benchmark checks afterwards for a
// trace that it left.
constexpr int kWrites = 100000;

// A cube drawn with a GLSL shader of one colour uniform, seen through a 64 x 64 memory viewer.
struct TShaderScene {
    TShaderScene()
    {
        shader.FragmentProgram()->Code()->Add("uniform vec4 uColor;");
        shader.FragmentProgram()->Code()->Add("void main() { gl_FragColor = uColor; }");
        // The chain that brings the shader into the frame: the cube names "Red" in this library,
        // and that material carries the shader.
        TGLLibMaterial* red = library.Materials()->Add();
        red->SetName("Red");
        red->SetShader(&shader);
        auto* cube = stage.Objects()->AddNewChild<TGLCube>();
        cube->Material()->SetMaterialLibrary(&library);
        cube->Material()->SetLibMaterialName("Red");
        auto* camera = stage.Cameras()->AddNewChild<TGLCamera>();
        // Ten units out on z and looking back along -z, so the cube, left at its default position,
        // is in view.
        camera->Position()->SetPoint(0, 0, 10);
        camera->Direction()->SetVector(0, 0, -1);
        viewer.SetWidth(64);
        viewer.SetHeight(64);
        viewer.SetCamera(camera);
    }
    // Members are destroyed in reverse order, so the viewer goes before the stage that holds its
    // camera.
    TGLStage stage{nullptr};
    TGLMaterialLibrary library{nullptr};
    TGLSLShader shader{nullptr};
    TGLMemoryViewer viewer{nullptr};
};

void BM_PascalUniformWritesInAPass(benchmark::State& state)
{
    // Comes before compiling, since the script names bound types such as TGLSLShaderParameter.
    InitializeScriptBindingsUnits();
    TShaderScene scene;
    TComponent owner(nullptr);
    auto* scripter = new TKrellScripter(&owner);
    new TKrellPascal(&owner);
    GlobalDefinitionList->AddObject("BenchShader", &scene.shader, nullptr, nullptr);
    GlobalDefinitionList->AddObject("BenchViewer", &scene.viewer, nullptr, nullptr);
    std::string printed;
    scripter->Scripter->OnPrint = [&](TObject*, const std::string& s) { printed = s; };
    scripter->AddModule("1", "KrellPascal");
    // Each run hooks Applied, renders one frame and unhooks it. The text of n is replaced by that
    // of v[0], which the last write left at 100000, so the check compares with kWrites.
    scripter->AddCode("1", "var v: TVector4f; n: Integer;\n"
                           "procedure Applied(Shader: TGLCustomGLSLShader);\n"
                           "var p: TGLSLShaderParameter; i: Integer;\nbegin\n"
                           "  p := Shader.Param['uColor']; v[3] := 1;\n"
                           "  for i := 1 to " +
                               std::to_string(kWrites) +
                               " do begin\n    v[0] := i; p.AsVector4f := v;\n  end;\n"
                               "  n := n + 1;\nend;\n"
                               "begin\n"
                               "  n := 0; BenchShader.OnApply := @Applied; BenchViewer.Render(nil);\n"
                               "  BenchShader.OnApply := nil; print n; print v[0];\nend.");
    if (!scripter->Compile(false)) {
        state.SkipWithError(("compile error: " + scripter->GetErrorDescription()).c_str());
    } else {
        for (auto _ : state)
            scripter->Run(0, "", 0);
        if (scripter->IsError() || printed != std::to_string(kWrites))
            state.SkipWithError(("wrong result: " + printed + " " + scripter->GetErrorDescription()).c_str());
    }
    // Both names go while the scene still exists, after a compile error too.
    GlobalDefinitionList->RemoveDef("BenchViewer", dkObject, nullptr, nullptr);
    GlobalDefinitionList->RemoveDef("BenchShader", dkObject, nullptr, nullptr);
    FinalizeScriptBindingsUnits();
}
BENCHMARK(BM_PascalUniformWritesInAPass)->Unit(benchmark::kMillisecond);

// The peer: the same writes through the engine's parameter in a C++ apply event.
struct TCppWrites : TObject {
    int Passes = 0;
    void Applied(TGLCustomGLSLShader* shader)
    {
        // Looked up once per pass, outside the write loop, as the script does.
        TGLSLShaderParameter* p = shader->Param("uColor");
        TVector4f v{0, 0, 0, 1};
        for (int i = 1; i <= kWrites; ++i) {
            v[0] = static_cast<float>(i);
            p->SetAsVector4f(v);
        }
        ++Passes;
    }
};

void BM_CppUniformWritesInAPass(benchmark::State& state)
{
    TShaderScene scene;
    TCppWrites writes;
    // Hooked once for all iterations, whereas the script hooks and unhooks on each run.
    scene.shader.OnApply = MakeMethod<&TCppWrites::Applied>(&writes);
    for (auto _ : state)
        scene.viewer.Render(nullptr);
    // Demands exactly one pass per frame: a missing or a second pass fails alike.
    if (writes.Passes != static_cast<int>(state.iterations()))
        state.SkipWithError("the shader's pass did not run each frame");
}
BENCHMARK(BM_CppUniformWritesInAPass)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
