// A GLSL shader's application writing three uniforms by name through its parameter object, beside the same GL
// calls made directly; and a frame of a sphere lit by three lights with the Phong shader, beside the same frame
// lit by the fixed pipeline.
#include "engine/base/GLContext.h"
#include "engine/effects/GLPhongShader.h"
#include "engine/effects/GLSLShader.h"
#include "engine/objects/GLObjects.h"
#include "engine/scene/GLStage.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace vx {
namespace {

// Times two pairs of loops. In the first, a library shader is applied and released with three
// uniform writes, against the raw GL calls on a program built from the same texts; TContextBed
// keeps a context current for both. In the second, TSphereBed renders one scene with or without
// the Phong shader. Every benchmark builds its bed and makes a first apply or frame before its
// loop, so that set-up stays out of the timings.
const char* const kVertexShader = "void main() { gl_Position = ftransform(); }\n";
const char* const kFragmentShader = "uniform float a; uniform vec3 b; uniform vec4 c;\n"
                                    "void main() { gl_FragColor = c + vec4(b, a); }\n";

class TContextBed {
public:
    // Depth bits are set before the memory context is created, and GL calls need the activation at
    // the end. Benchmarks declare the bed first, so that it is destroyed last and shaders are
    // destroyed while the context is still current.
    TContextBed()
    {
        context_.reset(GLContextManager->CreateContext());
        context_->SetDepthBits(24);
        context_->CreateMemoryContext(0, 64, 64, 1);
        context_->Activate();
    }
    ~TContextBed() { context_->Deactivate(); }

private:
    std::unique_ptr<TGLContext> context_;
};

struct TUniformWriter : TObject {
    void Applied(TGLCustomGLSLShader* shader)
    {
        // Runs inside Apply through OnApply. The names and value shapes must match the fragment
        // text: a is a float, b a vec3, c a vec4.
        shader->Param("a")->SetAsFloat(0.5f);
        shader->Param("b")->SetAsAffineVector({0.1f, 0.2f, 0.3f});
        shader->Param("c")->SetAsVector({0.4f, 0.3f, 0.2f, 0.1f});
    }
};

void BM_GLSLShaderApplyWritingThreeUniforms(benchmark::State& state)
{
    TContextBed bed;
    TGLSLShader shader(nullptr);
    shader.VertexProgram()->Code()->SetText(kVertexShader);
    shader.FragmentProgram()->Code()->SetText(kFragmentShader);
    TUniformWriter writer;
    shader.OnApply = MakeMethod<&TUniformWriter::Applied>(&writer);
    TRenderContextInfo rci;
    // An untimed round first, so that the program is already built when the loop starts.
    shader.Apply(rci, nullptr);
    shader.UnApply(rci);
    for (auto _ : state) {
        shader.Apply(rci, nullptr);
        benchmark::DoNotOptimize(shader.UnApply(rci));
    }
}
BENCHMARK(BM_GLSLShaderApplyWritingThreeUniforms);

void BM_SameGLCallsDirectly(benchmark::State& state)
{
    TContextBed bed;
    TGLSLShader shader(nullptr);
    shader.VertexProgram()->Code()->SetText(kVertexShader);
    shader.FragmentProgram()->Code()->SetText(kFragmentShader);
    TRenderContextInfo rci;
    shader.Apply(rci, nullptr);
    shader.UnApply(rci);
    // The handle is read after the first Apply has built the program. It stays the shader's, which
    // lives until after the loop.
    const GLhandleARB program = shader.GetProgramHandle()->Handle();
    for (auto _ : state) {
        glUseProgramObjectARB(program);
        // The location is looked up by name in each iteration, so the lookup counts towards the
        // measured time. The values equal those TUniformWriter writes.
        glUniform1fARB(glGetUniformLocationARB(program, "a"), 0.5f);
        glUniform3fARB(glGetUniformLocationARB(program, "b"), 0.1f, 0.2f, 0.3f);
        glUniform4fARB(glGetUniformLocationARB(program, "c"), 0.4f, 0.3f, 0.2f, 0.1f);
        glUseProgramObjectARB(0);
    }
}
BENCHMARK(BM_SameGLCallsDirectly);

// A 128 × 128 frame of a 32 × 32 sphere lit by three lights.
class TSphereBed {
public:
    explicit TSphereBed(bool phong)
    {
        owner_ = std::make_unique<TComponent>(nullptr);
        auto* scene = new TGLStage(owner_.get());
        auto* camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        camera->Position()->SetPoint(0, 0, 10);
        camera->Direction()->SetVector(0, 0, -1);
        viewer_ = new TGLMemoryViewer(owner_.get());
        viewer_->SetWidth(128);
        viewer_->SetHeight(128);
        viewer_->SetCamera(camera);
        for (int i = 0; i < 3; ++i) {
            auto* light = TGLBaseSceneObject::CreateAsChild<TGLLightSource>(scene->Objects());
            // The lights stand in a row: i = 0, 1, 2 gives x = -5, 0, 5.
            light->Position()->SetPoint(static_cast<float>(5 * i - 5), 5, 10);
            light->Specular()->SetColor(TColorVector{1, 1, 1, 1});
        }
        auto* library = new TGLMaterialLibrary(owner_.get());
        TGLLibMaterial* material = library->Materials()->Add();
        material->SetName("Shiny");
        material->Material()->FrontProperties()->Specular()->SetColor(TColorVector{1, 1, 1, 1});
        material->Material()->FrontProperties()->SetShininess(32);
        // Without this the same material is drawn by the fixed pipeline; nothing else differs
        // between the two scenes.
        if (phong)
            material->SetShader(new TGLPhongShader(owner_.get()));
        auto* sphere = TGLBaseSceneObject::CreateAsChild<TGLSphere>(scene->Objects());
        sphere->SetSlices(32);
        sphere->SetStacks(32);
        sphere->SetRadius(3);
        sphere->Material()->SetMaterialLibrary(library);
        sphere->Material()->SetLibMaterialName("Shiny");
        viewer_->Render();
    }
    void Frame()
    {
        viewer_->Render();
        // glFinish acts on the current context, so the viewer's is activated around it. Waiting
        // there makes the frame's time include the drawing, not just the queueing of commands.
        viewer_->Buffer()->RenderingContext()->Activate();
        glFinish();
        viewer_->Buffer()->RenderingContext()->Deactivate();
    }

private:
    std::unique_ptr<TComponent> owner_;
    TGLMemoryViewer* viewer_ = nullptr;
};

void BM_PhongFrameOfAThreeLightSphere(benchmark::State& state)
{
    TSphereBed bed(true);
    for (auto _ : state)
        bed.Frame();
}
BENCHMARK(BM_PhongFrameOfAThreeLightSphere)->Unit(benchmark::kMicrosecond);

void BM_FixedFunctionFrameOfAThreeLightSphere(benchmark::State& state)
{
    TSphereBed bed(false);
    for (auto _ : state)
        bed.Frame();
}
BENCHMARK(BM_FixedFunctionFrameOfAThreeLightSphere)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vx
