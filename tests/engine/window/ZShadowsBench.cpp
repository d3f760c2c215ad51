// The shadow map of a 512 × 512 view from synthetic depth (one straight shadow edge), by each Optimise walk; the
// main view and the light's are memory viewers with the same camera.
#include "engine/scene/GLStage.h"
#include "engine/window/GLzBuffer.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace vx {
namespace {

// Times repeated CalcShadowTexture calls on one scene whose hand-written depths stay the same, so
// the runs differ only in the walk chosen by the benchmark argument.
constexpr int kSize = 512;

struct TShadowMapScene {
    TShadowMapScene()
    {
        owner = std::make_unique<TComponent>(nullptr);
        scene = new TGLStage(owner.get());
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        camera->Position()->SetPoint(0, 0, 10);
        camera->Direction()->SetVector(0, 0, -1);
        viewer = new TGLMemoryViewer(owner.get());
        viewer->SetWidth(kSize);
        viewer->SetHeight(kSize);
        // The camera must be set before the depth buffers are linked: LinkToViewer raises
        // EZBufferException on a viewer without one.
        viewer->SetCamera(camera);
        viewer->Render();
        shadows = new TGLZShadows(owner.get());
        shadows->SetWidth(kSize);
        shadows->SetHeight(kSize);
        shadows->Color()->SetColor(TColorVector{0, 0, 0, 0.5f});
        auto viewerZ = std::make_unique<TGLzBuffer>();
        viewerZ->LinkToViewer(viewer);
        auto casterZ = std::make_unique<TGLzBuffer>();
        // Both copies link to the same viewer, so a point falls on the same pixel in each and
        // their depths compare directly.
        casterZ->LinkToViewer(viewer);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                viewerZ->DataIdx()[static_cast<size_t>(y)][x] = 0.99f;
                // 512 / 3 is 170 in integers: columns 0 to 169 hold an occluder at 0.9 before the
                // 0.99 surface, while from 170 on the depths are equal and the surface is lit.
                casterZ->DataIdx()[static_cast<size_t>(y)][x] = x < kSize / 3 ? 0.9f : 0.99f;
            }
        shadows->SetViewerZBuffer(std::move(viewerZ));
        shadows->SetCasterZBuffer(std::move(casterZ));
    }
    // Destroying this frees the components below, which are plain pointers into its tree.
    std::unique_ptr<TComponent> owner;
    TGLStage* scene = nullptr;
    TGLCamera* camera = nullptr;
    TGLMemoryViewer* viewer = nullptr;
    TGLZShadows* shadows = nullptr;
};

void BM_CalcShadowTexture(benchmark::State& state)
{
    // Built before the timed loop, so setup and rendering stay out of the measurement.
    TShadowMapScene s;
    s.shadows->Optimise = static_cast<TOptimise>(state.range(0));
    for (auto _ : state) {
        s.shadows->CalcShadowTexture();
        benchmark::DoNotOptimize(s.shadows->GetShadowAlpha(1, 1));
    }
}
BENCHMARK(BM_CalcShadowTexture)->Arg(opNone)->Arg(op4in1)->Arg(op9in1)->Arg(op16in1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
