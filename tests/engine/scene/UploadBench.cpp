// Uploading a decoded 1024 × 1024 picture as a texture: through TGLBitmap32 (conversion to RGBA, upload) beside a
// peer handing the same 24-bit B, G, R rows to glTexImage2D directly, on an off-screen Mesa context.
#include "engine/base/GLContext.h"
#include "engine/scene/GLGraphics.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace vx {
namespace {

// The picture, and a current context for the whole run.
struct TUploadSetup {
    TBitmap Bitmap;
    std::unique_ptr<TGLContext> Context;
    GLuint Texture = 0;

    TUploadSetup()
    {
        Bitmap.SetPixelFormat(pf24bit);
        Bitmap.SetSize(1024, 1024);
        for (int32_t y = 0; y < 1024; ++y)
            for (int32_t x = 0; x < 1024; ++x)
                Bitmap.SetPixelBGRA(x, y, TBGRA{uint8_t(x), uint8_t(y), uint8_t(x ^ y), 255});
        Context.reset(GLContextManager->CreateContext());
        Context->CreateMemoryContext(0, 16, 16, 1);
        Context->Activate();
        glGenTextures(1, &Texture);
        glBindTexture(GL_TEXTURE_2D, Texture);
    }
};

TUploadSetup& Setup()
{
    static TUploadSetup setup;
    return setup;
}

void BM_UploadThroughGLBitmap32(benchmark::State& state)
{
    TUploadSetup& setup = Setup();
    for (auto _ : state) {
        TGLBitmap32 bitmap;
        bitmap.Assign(&setup.Bitmap);
        bitmap.RegisterAsOpenGLTexture(GL_TEXTURE_2D, miLinear, GL_RGBA8);
        glFinish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024 * 3);
}
BENCHMARK(BM_UploadThroughGLBitmap32);

void BM_PeerTexImage2D(benchmark::State& state)
{
    TUploadSetup& setup = Setup();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    for (auto _ : state) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1024, 1024, 0, GL_BGR, GL_UNSIGNED_BYTE, setup.Bitmap.ScanLine(0));
        glFinish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024 * 3);
}
BENCHMARK(BM_PeerTexImage2D);

} // namespace
} // namespace vx
