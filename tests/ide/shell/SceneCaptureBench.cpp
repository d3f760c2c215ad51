// The capture window's capture of a 640 x 480 viewer at 300 DPI beside its peer, the viewer's buffer rendering the
// same scene into a bare 2000 x 1500 bitmap.
#include "ide/shell/GenDlgCapture.h"

#include "engine/objects/GLObjects.h"
#include "engine/scene/GLStage.h"
#include "engine/window/GLWin32Viewer.h"
#include "rtl/graphics/Graphics.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace vx {
namespace {

// Times two ways to the same 2000 x 1500 picture: through the capture window, and straight from
// the viewer's buffer into a bitmap made anew for each pass. Each benchmark builds its own scene,
// a cube seen by a camera five units away, before its timed loop, so setup is not measured.
struct TCaptureScene {
    TGLStage scene{nullptr};
    TGLStageViewer viewer{nullptr};
    TCaptureScene()
    {
        auto* camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene.Cameras());
        camera->Position()->SetPoint(0, 0, 5);
        auto* cube = TGLBaseSceneObject::CreateAsChild<TGLCube>(scene.Objects());
        camera->SetTargetObject(cube);
        viewer.SetBounds(0, 0, 640, 480);
        viewer.SetCamera(camera);
    }
};

void CaptureAtScaleAt300Dpi(benchmark::State& state)
{
    TCaptureScene s;
    TDlgCapture capture(nullptr);
    capture.SpinEdit1->SetValue(300);
    capture.Execute(&s.viewer, nullptr, "", -1);
    for (auto _ : state) {
        // 640 * 300 / 96 is 2000 and 480 * 300 / 96 is 1500, the size the other benchmark asks
        // for. The .0 matters: integer division would give a scale of 3.
        capture.CaptureAtScale(300 / 96.0);
        benchmark::DoNotOptimize(capture.Image1->Picture()->Width());
    }
}
BENCHMARK(CaptureAtScaleAt300Dpi)->Unit(benchmark::kMillisecond);

void BareRenderToBitmap2000x1500(benchmark::State& state)
{
    TCaptureScene s;
    for (auto _ : state) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf24bit);
        bitmap.SetSize(2000, 1500);
        s.viewer.Buffer()->RenderToBitmap(&bitmap, 300);
        benchmark::DoNotOptimize(bitmap.Width());
    }
}
BENCHMARK(BareRenderToBitmap2000x1500)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
