// Progression and run-time textures: a cadencer step over 100 subscribers beside a loop calling the same
// subscribers directly; generating a 256 × 256 noise image; a full 1024 × 1024 update of a dynamic texture
// through a pixel buffer and through client memory beside a peer handing the same bytes to glTexSubImage2D.
#include "engine/base/GLContext.h"
#include "engine/scene/GLCadencer.h"
#include "engine/scene/GLDynamicTexture.h"
#include "engine/scene/GLGraphics.h"
#include "engine/scene/GLProcTextures.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace vx {
namespace {

// A subscriber with almost no work of its own, so the timings mainly reflect how the call reaches
// it.
class TCounter : public TGLCadenceAbleComponent {
public:
    explicit TCounter(TComponent* AOwner) : TGLCadenceAbleComponent(AOwner) {}
    void DoProgress(const TProgressTimes& t) override { sum += t.deltaTime; }
    double sum = 0;
};

// Each counter is a separate heap object, which keeps its address fixed while the vector grows;
// both progress benchmarks hold raw pointers to them.
struct TSubscribers {
    std::vector<std::unique_ptr<TCounter>> items;
    TSubscribers()
    {
        for (int i = 0; i < 100; ++i)
            items.push_back(std::make_unique<TCounter>(nullptr));
    }
};

void BM_CadencerProgress100Subscribers(benchmark::State& state)
{
    // Declared before the cadencer, so it is destroyed after it and the subscribed pointers stay
    // valid for the cadencer's whole lifetime.
    TSubscribers subscribers;
    TGLCadencer cadencer(nullptr);
    // Manual mode with an external time reference leaves both the clock and the stepping to the
    // loop below, so no real time enters the measurement.
    cadencer.SetMode(cmManual);
    cadencer.SetTimeReference(cmExternal);
    cadencer.Reset();
    for (auto& s : subscribers.items)
        cadencer.Subscribe(s.get());
    double t = 0;
    for (auto _ : state) {
        // Time has to move on before each step, or the delta would be zero; here each step is 0.01
        // further.
        t += 0.01;
        cadencer.SetCurrentTime(t);
        cadencer.Progress();
    }
    // Makes the accumulated sum observable, so the compiler cannot drop the additions.
    benchmark::DoNotOptimize(subscribers.items[0]->sum);
}
BENCHMARK(BM_CadencerProgress100Subscribers);

// The calls still go through base class pointers, so the virtual dispatch is the same and the
// difference from the cadencer benchmark is the cadencer's own overhead.
void BM_PeerProgress100Subscribers(benchmark::State& state)
{
    TSubscribers subscribers;
    std::vector<TGLCadenceAbleComponent*> list;
    for (auto& s : subscribers.items)
        list.push_back(s.get());
    double t = 0;
    for (auto _ : state) {
        t += 0.01;
        const TProgressTimes times{0.01, t};
        for (TGLCadenceAbleComponent* s : list)
            s->DoProgress(times);
    }
    benchmark::DoNotOptimize(subscribers.items[0]->sum);
}
BENCHMARK(BM_PeerProgress100Subscribers);

void BM_NoiseGeneration256(benchmark::State& state)
{
    TGLProcTextureNoise noise(nullptr);
    noise.SetWidth(256);
    noise.SetHeight(256);
    noise.SetNoiseRandSeed(12345);
    for (auto _ : state) {
        // Dropping the bitmap first makes GetBitmap32 generate it again, so each iteration
        // measures a full generation.
        noise.ReleaseBitmap32();
        benchmark::DoNotOptimize(noise.GetBitmap32(GL_TEXTURE_2D)->Data());
    }
    // 65536 items per iteration, so the reported rate is pixels per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * 256 * 256);
}
BENCHMARK(BM_NoiseGeneration256)->Unit(benchmark::kMillisecond);

struct TContextSetup {
    std::unique_ptr<TGLContext> Context;
    TContextSetup()
    {
        Context.reset(GLContextManager->CreateContext());
        Context->CreateMemoryContext(0, 16, 16, 1);
        Context->Activate();
    }
};

// The context is created on the first call and then shared by the texture benchmarks. It is left
// active, and GL calls made before Setup would have no context from here.
TContextSetup& Setup()
{
    static TContextSetup setup;
    return setup;
}

void DynamicUpdate(benchmark::State& state, bool usePBO)
{
    Setup();
    TGLTexture texture(nullptr);
    texture.SetImageClassName("TGLDynamicTextureImage");
    // An unchecked cast, valid only because the class name was set just before; changing that name
    // means changing this type.
    auto* image = static_cast<TGLDynamicTextureImage*>(texture.Image());
    image->SetWidth(1024);
    image->SetHeight(1024);
    texture.SetTextureFormat(tfRGBA);
    texture.SetMinFilter(miLinear);
    image->SetUsePBO(usePBO);
    uint8_t value = 0;
    for (auto _ : state) {
        // The data pointer is fetched anew inside each BeginUpdate and EndUpdate pair and is not
        // kept across iterations.
        image->BeginUpdate();
        // Fills all 4,194,304 bytes with a value that differs from the previous iteration's,
        // wrapping from 255 to 0.
        std::memset(image->Data(), ++value, 1024 * 1024 * 4);
        image->EndUpdate();
        // Waits until the GL has finished, so the transfer is charged to this iteration instead of
        // merely being queued.
        glFinish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024 * 4);
}

void BM_DynamicUpdate1024PBO(benchmark::State& state)
{
    DynamicUpdate(state, true);
}
BENCHMARK(BM_DynamicUpdate1024PBO)->Unit(benchmark::kMillisecond);

void BM_DynamicUpdate1024Client(benchmark::State& state)
{
    DynamicUpdate(state, false);
}
BENCHMARK(BM_DynamicUpdate1024Client)->Unit(benchmark::kMillisecond);

void BM_PeerTexSubImage1024(benchmark::State& state)
{
    Setup();
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // A null pointer reserves storage without uploading, so the loop only replaces contents and
    // never reallocates the texture.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1024, 1024, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    std::vector<uint8_t> pixels(1024 * 1024 * 4);
    uint8_t value = 0;
    for (auto _ : state) {
        // The fill is timed here too, as it is in DynamicUpdate, to keep the two comparable.
        std::memset(pixels.data(), ++value, pixels.size());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1024, 1024, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        glFinish();
    }
    glDeleteTextures(1, &name);
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024 * 4);
}
BENCHMARK(BM_PeerTexSubImage1024)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
