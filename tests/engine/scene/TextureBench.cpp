// A texture uploading a 1024 × 1024 persistent picture (bind, parameters, conversion, upload, release), and
// applying and unapplying a texture that is already uploaded, on an off-screen Mesa context.
#include "engine/base/GLContext.h"
#include "engine/base/GLState.h"
#include "engine/scene/GLTexture.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace vx {
namespace {

struct TTextureSetup {
    std::unique_ptr<TGLContext> Context;
    std::unique_ptr<TGLTexture> Texture;

    TTextureSetup()
    {
        Context.reset(GLContextManager->CreateContext());
        Context->CreateMemoryContext(0, 16, 16, 1);
        Context->Activate();
        Texture = std::make_unique<TGLTexture>(nullptr);
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf24bit);
        bitmap.SetSize(1024, 1024);
        for (int32_t y = 0; y < 1024; ++y)
            for (int32_t x = 0; x < 1024; ++x)
                bitmap.SetPixelBGRA(x, y, TBGRA{uint8_t(x), uint8_t(y), uint8_t(x ^ y), 255});
        static_cast<TGLPersistentImage*>(Texture->Image())->Picture()->SetGraphic(&bitmap);
        Texture->SetMinFilter(miLinear);
        Texture->SetEnabled(true);
        Context->Deactivate();
    }
};

// Keeps the setup's context current for one benchmark, so that the other benchmarks can use theirs.
struct TCurrent {
    explicit TCurrent(TGLContext* context) : Context(context) { Context->Activate(); }
    ~TCurrent() { Context->Deactivate(); }
    TGLContext* Context;
};

TTextureSetup& Setup()
{
    // Left alive at exit: its GL name belongs to a context that is no longer current then.
    static TTextureSetup* setup = new TTextureSetup;
    return *setup;
}

void BM_TextureUpload1024(benchmark::State& state)
{
    TTextureSetup& setup = Setup();
    TCurrent current(setup.Context.get());
    for (auto _ : state) {
        setup.Texture->Image()->Invalidate();
        benchmark::DoNotOptimize(setup.Texture->Handle());
        glFinish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024 * 3);
}
BENCHMARK(BM_TextureUpload1024);

void BM_TextureApplyUnApply(benchmark::State& state)
{
    TTextureSetup& setup = Setup();
    TCurrent current(setup.Context.get());
    TGLStateCache states;
    TRenderContextInfo rci;
    rci.GLStates = &states;
    (void)setup.Texture->Handle();
    for (auto _ : state) {
        setup.Texture->Apply(rci);
        setup.Texture->UnApply(rci);
    }
}
BENCHMARK(BM_TextureApplyUnApply);

} // namespace
} // namespace vx
