// The reference scene (ReferenceScene.h) in a 640 × 480 window viewer, from the paint to the composed frame on
// the screen (an invalidated viewer painted by the main loop, its frame composed into the window and synced with the
// display), beside the same
// scene through a 640 × 480 memory viewer (Render and glFinish) in the same program. Run under xvfb-run.
#include "engine/base/GLContext.h"
#include "forms/qt/ControlWidgets.h"
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLStage.h"
#include "engine/window/GLWin32Viewer.h"
#include "forms/Forms.h"

#include "engine/scene/ReferenceScene.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace vx {
namespace {

// One cube of the reference scene: its 12 lit triangles.
class TReferenceCube : public TGLStageObject {
    VX_CLASS(TReferenceCube, TGLStageObject)
public:
    explicit TReferenceCube(TComponent* AOwner) : TGLStageObject(AOwner) {}
    void BuildList(TRenderContextInfo&) override
    {
        glBegin(GL_TRIANGLES);
        for (const reference::TCubeVertex& v : reference::kCubeTriangles) {
            // The normal comes first because glVertex takes over whichever normal is current at
            // that moment.
            glNormal3fv(v.normal);
            glVertex3fv(v.position);
        }
        glEnd();
    }
    TVector AxisAlignedDimensionsUnscaled() override { return TVector{0.5f, 0.5f, 0.5f, 0}; }
};

// Counts finished frames through the viewer's after-render event. The waiting loops watch the
// number to learn that a paint really happened.
class TFrameCounter : public TObject {
public:
    void Count(TObject*) { ++Frames; }
    int Frames = 0;
};

// The scene that both benchmarks draw, so that their times differ by the viewer and not by the
// content. The owner holds the stage and the memory viewer, and the form holds the window viewer.
class TReferenceScene {
public:
    TReferenceScene()
    {
        Application()->Initialize();
        owner = std::make_unique<TComponent>(nullptr);
        scene = new TGLStage(owner.get());
        for (int i = 0; i < reference::kLightCount; ++i) {
            auto* light = scene->Objects()->AddNewChild<TGLLightSource>();
            light->SetLightStyle(lsOmni);
            const auto& p = reference::kLightPositions[i];
            light->Position()->SetPoint(p[0], p[1], p[2]);
            const auto& c = reference::kLightColours[i];
            light->Diffuse()->SetColor(c[0], c[1], c[2], c[3]);
            light->SetLinearAttenuation(reference::kLightLinearAttenuation);
        }
        for (int i = 0; i < reference::kCubeCount; ++i) {
            auto* cube = scene->Objects()->AddNewChild<TReferenceCube>();
            const auto centre = reference::CubeCentre(i);
            cube->Position()->SetPoint(centre[0], centre[1], centre[2]);
            const auto colour = reference::CubeColour(i);
            cube->Material()->FrontProperties()->Diffuse()->SetColor(colour[0], colour[1], colour[2], colour[3]);
            cube->Material()->SetBlendingMode(bmOpaque);
        }
        camera = scene->Cameras()->AddNewChild<TGLCamera>();
        const auto& eye = reference::kCameraPosition;
        camera->Position()->SetPoint(eye[0], eye[1], eye[2]);
        // The first vector is a point (w = 1), the origin the camera looks at; the second is a
        // direction (w = 0), its up vector.
        camera->PointTo(TVector{0, 0, 0, 1}, TVector{0, 1, 0, 0});
        // The angle is set for the viewport height that both viewers use, so both see the same
        // picture.
        camera->SetFieldOfView(reference::kFieldOfView, reference::kViewportHeight);
        // Culling off keeps the work constant: all cubes are drawn in each frame, with no time
        // spent on deciding which.
        scene->SetVisibilityCulling(vcNone);
    }
    ~TReferenceScene()
    {
        // The window viewer shows a camera that belongs to the stage, so the form goes before the
        // owner frees the stage.
        form.reset();
        owner.reset();
    }

    // Shows a form whose client is a 640 × 480 viewer and waits for its first frame.
    TGLStageViewer* ShowWindow()
    {
        form.reset(TCustomForm::CreateNew<TForm>(nullptr));
        // Without a border the client area is the whole form, and the viewer gets its full size.
        form->SetBorderStyle(bsNone);
        form->SetBounds(0, 0, reference::kViewportWidth, reference::kViewportHeight);
        auto* viewer = new TGLStageViewer(form.get());
        viewer->SetParent(form.get());
        viewer->SetBounds(0, 0, reference::kViewportWidth, reference::kViewportHeight);
        viewer->SetCamera(camera);
        viewer->Buffer()->SetBackgroundColor(clBlack);
        // Connected before the form is shown, so the first frame is counted too.
        viewer->SetAfterRender(MakeMethod<&TFrameCounter::Count>(&counter));
        form->Show();
        QElapsedTimer timer;
        timer.start();
        // Gives up after ten seconds and returns the viewer all the same; the caller has to look
        // at the counter to see whether a frame came.
        while (counter.Frames == 0 && timer.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return viewer;
    }

    std::unique_ptr<TComponent> owner;
    std::unique_ptr<TForm> form;
    TGLStage* scene = nullptr;
    TGLCamera* camera = nullptr;
    TFrameCounter counter;
};

void BM_ReferenceFrameWindowViewer(benchmark::State& state)
{
    TReferenceScene reference;
    TGLStageViewer* viewer = reference.ShowWindow();
    if (reference.counter.Frames == 0) {
        state.SkipWithError("the viewer never painted");
        return;
    }
    QWidget* top = QtWidgetOf(reference.form.get());
    for (auto _ : state) {
        // Read before the viewer is invalidated, so a frame drawn at any point afterwards ends the
        // wait.
        const int before = reference.counter.Frames;
        viewer->Invalidate();
        QElapsedTimer waited;
        waited.start();
        // Each round handles the events that are pending, for at most 5 ms, and returns early when
        // there are none, so the loop notices the new frame soon after it is drawn. Ten seconds
        // without a frame end the run.
        while (reference.counter.Frames == before && waited.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (reference.counter.Frames == before) {
            // Google Benchmark needs the loop to be left by hand after an error is reported.
            state.SkipWithError("an invalidated viewer drew no frame");
            break;
        }
        // The frame composed into the window and on the screen.
        QApplication::sync();
        benchmark::DoNotOptimize(top);
    }
}
BENCHMARK(BM_ReferenceFrameWindowViewer)->Unit(benchmark::kMillisecond);

void BM_ReferenceFrameMemoryViewer(benchmark::State& state)
{
    TReferenceScene reference;
    // Owned by the scene's owner, so it is freed together with the stage and needs no delete here.
    auto* viewer = new TGLMemoryViewer(reference.owner.get());
    viewer->SetWidth(reference::kViewportWidth);
    viewer->SetHeight(reference::kViewportHeight);
    viewer->SetCamera(reference.camera);
    viewer->Buffer()->SetBackgroundColor(clBlack);
    // One render outside the timed loop takes the one-time set-up out of the measurement, and the
    // context is fetched after it.
    viewer->Render();
    TGLContext* context = viewer->Buffer()->RenderingContext();
    for (auto _ : state) {
        viewer->Render();
        // glFinish acts on the current context, so this one has to be active around it. It waits
        // until the drawing is done; without it an iteration could end with commands still queued.
        context->Activate();
        glFinish();
        context->Deactivate();
    }
}
BENCHMARK(BM_ReferenceFrameMemoryViewer)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
