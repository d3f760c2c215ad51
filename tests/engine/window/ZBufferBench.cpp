// The world points under all pixels of a 640 × 480 depth copy: the depth copy's PixelToWorld beside libGLU's
// gluUnProject of the same pixels and depths with the buffer's matrices.
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLStage.h"
#include "engine/window/GLzBuffer.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace vx {
namespace {

// The viewer and depth copy that both benchmarks read, so they convert the same pixels and depths.
struct TDepthScene {
    TDepthScene()
    {
        owner = std::make_unique<TComponent>(nullptr);
        scene = new TGLStage(owner.get());
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        camera->Position()->SetPoint(1, 2, 10);
        camera->Direction()->SetVector(0, -0.2f, -1);
        viewer = new TGLMemoryViewer(owner.get());
        viewer->SetWidth(640);
        viewer->SetHeight(480);
        viewer->SetCamera(camera);
        viewer->Render();
        zbuffer.LinkToViewer(viewer);
        // A slanted synthetic depth.
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                zbuffer.DataIdx()[static_cast<size_t>(y)][x] = 0.9f + 0.0001f * static_cast<float>(x + y);
    }
    std::unique_ptr<TComponent> owner;
    TGLStage* scene = nullptr;
    TGLCamera* camera = nullptr;
    TGLMemoryViewer* viewer = nullptr;
    // Declared after the owner and therefore destroyed before it, while the linked viewer still
    // exists.
    TGLzBuffer zbuffer;
};

void BM_PixelToWorld(benchmark::State& state)
{
    TDepthScene s;
    for (auto _ : state) {
        float sum = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                sum += s.zbuffer.PixelToWorld(x, y)[2];
        benchmark::DoNotOptimize(sum);
    }
    // One item is one pixel, 307200 per iteration, so both benchmarks report comparable rates.
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_PixelToWorld)->Unit(benchmark::kMillisecond);

void BM_GluUnProject(benchmark::State& state)
{
    TDepthScene s;
    GLdouble modelView[16];
    GLdouble projection[16];
    const TMatrix& mv = s.viewer->Buffer()->ModelViewMatrix();
    const TMatrix& pr = s.viewer->Buffer()->ProjectionMatrix();
    for (int i = 0; i < 16; ++i) {
        // Row by row into the flat array, with no transposing: element 13 is mv[3][1], and OpenGL
        // keeps the translation in elements 12 to 14.
        modelView[i] = mv[i / 4][i % 4];
        projection[i] = pr[i / 4][i % 4];
    }
    const GLint viewport[4] = {0, 0, 640, 480};
    for (auto _ : state) {
        double sum = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                GLdouble wx = 0, wy = 0, wz = 0;
                // Rows count from the top here, so y = 0 reads the last row in memory.
                const float depth = s.zbuffer.DataInvIdx()[static_cast<size_t>(y)][x];
                // gluUnProject counts y from the bottom, hence the flip: the top row, y = 0,
                // becomes 480.
                gluUnProject(x, 480 - y, depth, modelView, projection, viewport, &wx, &wy, &wz);
                // Sums the z coordinate, as the other benchmark does, so that the results are used
                // and the calls stay in.
                sum += wz;
            }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_GluUnProject)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
