// One frame of a 256 × 256 memory viewer: a floor and 20 cubes under a shadow volume with two omni lights, the
// cubes as occluders; with cached silhouettes, with silhouettes made again each frame, and the same scene with the
// volume inactive (no shadows).
#include "engine/base/OpenGL1x.h"
#include "engine/effects/GLShadowVolume.h"
#include "engine/objects/GLObjects.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace vx {
namespace {

// Builds the whole scene in its constructor and draws it through Frame. The owner component is the
// only smart pointer; the raw pointers are handles into what hangs below it.
struct TShadowBenchScene {
    TShadowBenchScene()
    {
        owner = std::make_unique<TComponent>(nullptr);
        scene = new TGLStage(owner.get());
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        camera->Position()->SetPoint(0, -6, 12);
        camera->Direction()->SetVector(0, 0.5f, -1);
        camera->SetCameraStyle(csInfinitePerspective);
        viewer = new TGLMemoryViewer(owner.get());
        viewer->SetWidth(256);
        viewer->SetHeight(256);
        // The options are read, extended and written back before the first render, as the volume
        // needs a stencil buffer to mark its shadows.
        TContextOptions options = viewer->Buffer()->ContextOptions();
        options.Include(roStencilBuffer);
        viewer->Buffer()->SetContextOptions(options);
        viewer->SetCamera(camera);
        volume = TGLBaseSceneObject::CreateAsChild<TGLShadowVolume>(scene->Objects());
        for (int i = 0; i < 2; ++i) {
            auto* light = TGLBaseSceneObject::CreateAsChild<TGLLightSource>(scene->Objects());
            light->SetLightStyle(lsOmni);
            light->Position()->SetPoint(i == 0 ? -3.0f : 3.0f, 1, 8);
            volume->Lights()->AddCaster(light);
        }
        // Floor and cubes are children of the volume, which makes them receivers; only the cubes
        // are also entered as occluders.
        auto* floor = TGLBaseSceneObject::CreateAsChild<TGLPlane>(volume);
        floor->SetWidth(20);
        floor->SetHeight(20);
        for (int i = 0; i < 20; ++i) {
            auto* cube = TGLBaseSceneObject::CreateAsChild<TGLCube>(volume);
            // Four rows of five, two units apart: cube 7 has column 2 and row 1 and stands at (0,
            // -1, 1).
            cube->Position()->SetPoint(static_cast<float>(i % 5) * 2 - 4, static_cast<float>(i / 5) * 2 - 3, 1);
            volume->Occluders()->AddCaster(cube);
        }
    }
    void Frame()
    {
        viewer->Render();
        TGLContext* context = viewer->Buffer()->RenderingContext();
        context->Activate();
        // Waits until the drawing is done, so that its cost falls into the measured time. It needs
        // the context current, hence the activation around it.
        glFinish();
        context->Deactivate();
    }
    std::unique_ptr<TComponent> owner;
    TGLStage* scene = nullptr;
    TGLCamera* camera = nullptr;
    TGLMemoryViewer* viewer = nullptr;
    TGLShadowVolume* volume = nullptr;
};

void Run(benchmark::State& state, bool active, bool cached)
{
    TShadowBenchScene s;
    s.volume->SetActive(active);
    // Scissor clipping is on in both sets, so the two shadowed runs differ only in the cache.
    s.volume->SetOptions(cached ? TGLShadowVolumeOptions{svoCacheSilhouettes, svoScissorClips}
                                : TGLShadowVolumeOptions{svoScissorClips});
    // One frame outside the timed loop takes the first-time work, such as filling the silhouette
    // cache.
    s.Frame();
    for (auto _ : state)
        s.Frame();
}

void BM_ShadowFrameCachedSilhouettes(benchmark::State& state)
{
    Run(state, true, true);
}
BENCHMARK(BM_ShadowFrameCachedSilhouettes)->Unit(benchmark::kMillisecond);

void BM_ShadowFrameRegeneratedSilhouettes(benchmark::State& state)
{
    Run(state, true, false);
}
BENCHMARK(BM_ShadowFrameRegeneratedSilhouettes)->Unit(benchmark::kMillisecond);

void BM_FrameWithoutShadows(benchmark::State& state)
{
    Run(state, false, true);
}
BENCHMARK(BM_FrameWithoutShadows)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
