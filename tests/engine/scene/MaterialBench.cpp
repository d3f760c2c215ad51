// Applying and unapplying an inline material and a library material on an off-screen Mesa context, beside the
// hand-written fixed-function calls that set the same state.
#include "engine/base/GLContext.h"
#include "engine/base/GLState.h"
#include "engine/scene/GLMaterial.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace vx {
namespace {

// Holds one context and two materials with the same diffuse colour, one carrying it itself and one
// reaching it through the library, so the two timings differ by the cost of the link.
struct TMaterialSetup {
    std::unique_ptr<TGLContext> Context;
    std::unique_ptr<TGLMaterialLibrary> Library;
    std::unique_ptr<TGLMaterial> Inline;
    std::unique_ptr<TGLMaterial> Linked;

    TMaterialSetup()
    {
        Context.reset(GLContextManager->CreateContext());
        Context->CreateMemoryContext(0, 16, 16, 1);
        Library = std::make_unique<TGLMaterialLibrary>(nullptr);
        TGLLibMaterial* libMaterial = Library->Materials()->Add();
        libMaterial->Material()->FrontProperties()->Diffuse()->SetColor(1, 0.5f, 0.25f, 1);
        Inline = std::make_unique<TGLMaterial>(nullptr);
        Inline->FrontProperties()->Diffuse()->SetColor(1, 0.5f, 0.25f, 1);
        Linked = std::make_unique<TGLMaterial>(nullptr);
        Linked->SetMaterialLibrary(Library.get());
        Linked->SetLibMaterialName(libMaterial->Name());
    }
};

// Keeps the context active for one scope, so it is deactivated on every way out of a benchmark.
struct TCurrent {
    explicit TCurrent(TGLContext* context) : Context(context) { Context->Activate(); }
    ~TCurrent() { Context->Deactivate(); }
    TGLContext* Context;
};

TMaterialSetup& Setup()
{
    // Built at the first call, shared by the benchmarks and never freed, so no GL teardown runs at
    // program exit.
    static TMaterialSetup* setup = new TMaterialSetup;
    return *setup;
}

void RunMaterial(benchmark::State& state, TGLMaterial* material)
{
    TMaterialSetup& setup = Setup();
    TCurrent current(setup.Context.get());
    // The cache lasts for one whole run, so the iterations after the first find the states left by
    // the one before.
    TGLStateCache states;
    // With lighting on, the faces go out as material colours and not as a plain colour; the
    // hand-written peer enables it too.
    states.SetGLState(stLighting);
    TRenderContextInfo rci;
    rci.GLStates = &states;
    for (auto _ : state) {
        material->Apply(rci);
        benchmark::DoNotOptimize(material->UnApply(rci));
    }
}

void BM_MaterialInlineApplyUnApply(benchmark::State& state)
{
    RunMaterial(state, Setup().Inline.get());
}
BENCHMARK(BM_MaterialInlineApplyUnApply);

void BM_MaterialLibraryApplyUnApply(benchmark::State& state)
{
    RunMaterial(state, Setup().Linked.get());
}
BENCHMARK(BM_MaterialLibraryApplyUnApply);

// The peer: the same state set by hand every time, without a cache.
void BM_MaterialHandWrittenPeer(benchmark::State& state)
{
    TMaterialSetup& setup = Setup();
    TCurrent current(setup.Context.get());
    // The diffuse colour is that of the setup; the others are the defaults of new face properties.
    const GLfloat emission[4] = {0, 0, 0, 1}, ambient[4] = {0.2f, 0.2f, 0.2f, 1}, diffuse[4] = {1, 0.5f, 0.25f, 1},
                  specular[4] = {0, 0, 0, 1};
    glEnable(GL_LIGHTING);
    for (auto _ : state) {
        glMaterialfv(GL_FRONT, GL_EMISSION, emission);
        glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
        glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
        glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
        glMateriali(GL_FRONT, GL_SHININESS, 0);
        glPolygonMode(GL_FRONT, GL_FILL);
        glMaterialfv(GL_BACK, GL_DIFFUSE, diffuse);
        // Blending, alpha test and this blend function are what bmTransparency asks for, the mode
        // a new material starts with.
        glEnable(GL_BLEND);
        glEnable(GL_ALPHA_TEST);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
}
BENCHMARK(BM_MaterialHandWrittenPeer);

} // namespace
} // namespace vx
