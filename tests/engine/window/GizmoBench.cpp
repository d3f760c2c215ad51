// A hover of the gizmo over a scene of 500 cubes in a 320 x 240 window viewer, in both pick modes, beside the
// same rectangle picked by the buffer's own GetPickedObjects and by ray casts of the gizmo's handles from the
// rectangle's centre. Run under xvfb-run.
#include "engine/window/GLGizmo.h"

#include "engine/base/VectorGeometry.h"
#include "engine/objects/GLObjects.h"
#include "engine/scene/GLStage.h"
#include "forms/Forms.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace vx {
namespace {

// Supplies each benchmark below with a live window, a selected cube and a mouse position x, y that
// lies on the gizmo's X arrow. The constructor does all of the setup, so none of it falls inside a
// timed loop. Benchmarks must check Ready() before using the scene, since waiting for the
// rendering context can time out. The gizmo benchmarks send x, y through ViewerMouseMove, while
// the peer benchmarks pick or cast at the same position directly.
class THoverScene {
public:
    THoverScene()
    {
        Application()->Initialize();
        owner = std::make_unique<TComponent>(nullptr);
        scene = new TGLStage(owner.get());
        auto* target = TGLBaseSceneObject::CreateAsChild<TGLDummyCube>(scene->Objects());
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        camera->Position()->SetPoint(0, 0, 40);
        camera->SetTargetObject(target);
        for (int i = 0; i < 500; ++i) {
            auto* cube = TGLBaseSceneObject::CreateAsChild<TGLCube>(scene->Objects());
            // The cubes form a grid of 25 columns and 20 rows, with depths from -3 to 3.
            cube->Position()->SetPoint(float(i % 25 - 12) * 2, float(i / 25 - 10) * 2, float(i % 7) - 3);
            cube->Scale()->SetVector(0.5f, 0.5f, 0.5f);
            // Cube 262 sits at the origin: column 12 and row 10 give x and y of 0, and 262 % 7 = 3
            // gives z of 0. The camera therefore looks straight at it from 40 units away.
            if (i == 262)
                selected = cube;
        }
        form.reset(TCustomForm::CreateNew<TForm>(nullptr));
        form->SetBounds(0, 0, 320, 240);
        viewer = new TGLStageViewer(form.get());
        viewer->SetParent(form.get());
        viewer->SetBounds(0, 0, 320, 240);
        viewer->SetCamera(camera);
        gizmo = std::make_unique<TGLGizmo>(nullptr);
        gizmo->SetViewer(viewer);
        gizmo->SetRootGizmo(scene->Objects());
        form->Show();
        QElapsedTimer timer;
        timer.start();
        // The context appears only while events are processed, so the loop pumps them for up to
        // ten seconds. On a timeout construction still goes on, and Ready() then returns false.
        while (viewer->Buffer()->RenderingContext() == nullptr && timer.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        gizmo->SetSelectedObj(selected);
        gizmo->SetVisible(true);
        gizmo->UpdateGizmo();
        // The aim point is scaled by camera distance over AutoZoomFactor, so that 0.85 * zoom
        // along +X follows the arrow's size on screen.
        const float zoom = camera->DistanceTo(selected) / gizmo->AutoZoomFactor();
        const TVector at = selected->AbsolutePosition();
        const TAffineVector screen = viewer->Buffer()->WorldToScreen(TAffineVector{at[0] + 0.85f * zoom, at[1], at[2]});
        x = int(std::lround(screen[0]));
        // WorldToScreen counts y from the bottom and the mouse from the top: in a viewer 240 high,
        // 100 becomes 140.
        y = int(std::lround(viewer->Height() - screen[1]));
    }
    ~THoverScene()
    {
        // The gizmo goes first because it refers to the viewer and the scene; the form takes its
        // viewer along before the owner frees the stage and camera.
        gizmo.reset();
        form.reset();
        owner.reset();
    }
    bool Ready() const { return viewer->Buffer()->RenderingContext() != nullptr; }

    std::unique_ptr<TComponent> owner;
    std::unique_ptr<TForm> form;
    TGLStage* scene = nullptr;
    TGLCamera* camera = nullptr;
    TGLCube* selected = nullptr;
    TGLStageViewer* viewer = nullptr;
    std::unique_ptr<TGLGizmo> gizmo;
    int x = 0;
    int y = 0;
};

void HoverGizmo(benchmark::State& state, TGLGizmoPickMode mode)
{
    THoverScene s;
    if (!s.Ready()) {
        state.SkipWithError("no rendering context");
        return;
    }
    s.gizmo->SetPickMode(mode);
    for (auto _ : state)
        s.gizmo->ViewerMouseMove(s.x, s.y);
    // Checked once after the loop, as every iteration hovers the same point; a miss would make the
    // timing meaningless.
    if (s.gizmo->SelAxis() != gaX)
        state.SkipWithError("the hover missed the X arrow");
}

void BM_GizmoHoverPickedObjects(benchmark::State& state)
{
    HoverGizmo(state, pmGetPickedObjects);
}
BENCHMARK(BM_GizmoHoverPickedObjects)->Unit(benchmark::kMicrosecond);

void BM_PeerBufferGetPickedObjects(benchmark::State& state)
{
    THoverScene s;
    if (!s.Ready()) {
        state.SkipWithError("no rendering context");
        return;
    }
    for (auto _ : state) {
        // The list is freed in each iteration, so its release is part of the measured time.
        std::unique_ptr<TGLPickList> list(
            s.viewer->Buffer()->GetPickedObjects(TGLRect{s.x - 1, s.y - 1, s.x + 1, s.y + 1}, 8));
        benchmark::DoNotOptimize(list->Count());
    }
}
BENCHMARK(BM_PeerBufferGetPickedObjects)->Unit(benchmark::kMicrosecond);

// Differs from BM_GizmoHoverPickedObjects only in the pick mode.
void BM_GizmoHoverRayCast(benchmark::State& state)
{
    HoverGizmo(state, pmRayCast);
}
BENCHMARK(BM_GizmoHoverRayCast)->Unit(benchmark::kMicrosecond);

// The ray through the rectangle's centre cast at every pick cube and ring of the scene's tree.
void BM_PeerRayCastHandles(benchmark::State& state)
{
    THoverScene s;
    if (!s.Ready()) {
        state.SkipWithError("no rendering context");
        return;
    }
    for (auto _ : state) {
        const TVector start = s.camera->AbsolutePosition();
        // Turns the mouse's y back into the bottom-up y that the buffer expects.
        TVector ray = s.viewer->Buffer()->ScreenToVector(TVector{float(s.x), float(s.viewer->Height() - s.y), 0, 0});
        NormalizeVector(ray);
        int hits = 0;
        // An explicit stack replaces recursion; walking past the 500 cubes is timed too.
        std::vector<TGLBaseSceneObject*> pending{s.scene->Objects()};
        while (!pending.empty()) {
            TGLBaseSceneObject* node = pending.back();
            pending.pop_back();
            for (int i = 0; i < node->Count(); ++i) {
                TGLBaseSceneObject* child = node->Children(i);
                // Pushed before the type test, so handles nested under other objects are still
                // reached.
                pending.push_back(child);
                if (!Is<TGLGizmoPickCube>(child) && !Is<TGLGizmoPickTorus>(child))
                    continue;
                TVector point{};
                TVector normal{};
                // Counts only surfaces facing the camera: a ray of (0, 0, -1) on a normal of (0,
                // 0, 1) gives -1 and counts, while an edge-on 0 does not.
                if (child->RayCastIntersect(start, ray, &point, &normal) && VectorDotProduct(ray, normal) < 0)
                    ++hits;
            }
        }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_PeerRayCastHandles)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vx
