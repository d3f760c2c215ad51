// Frames of a 256 × 256 memory viewer over a grid of 40 × 25 places, Render and glFinish per iteration: 1,000 static
// imposters of one 2,000-triangle free form beside the 1,000 free forms drawn as they are, and 1,000 multi-proxies
// of one master beside 1,000 plain copies of it.
#include "engine/base/GLContext.h"
#include "engine/base/OpenGL1x.h"
#include "engine/objects/GLImposter.h"
#include "engine/objects/GLMultiProxy.h"
#include "engine/objects/GLVectorFileObjects.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace vx {
namespace {

// Four benchmarks time a frame of the same 1,000-place grid, filled in a different way by the two
// shortcut cases and their two peers. A benchmark builds a TGridBed, fills its scene using
// BuildGrid and Place, then runs one untimed Frame so that first-use work stays out of the
// measured loop. Setup and teardown also fall outside the loop, so the reported time is rendering
// plus the wait for the GL to finish.
constexpr int cColumns = 40;
constexpr int cRows = 25;

// A wavy square of 25 × 40 quads: 2,000 triangles in one face group, 0.8 across.
void BuildGrid(TGLBaseMesh& mesh)
{
    // The grid has 26 × 41 = 1,066 shared vertices, one more than the quads in both directions.
    constexpr int quadsX = 25, quadsY = 40;
    TMeshObject* mo = TMeshObject::CreateOwned(mesh.MeshObjects());
    mo->SetMode(momFaceGroups);
    for (int y = 0; y <= quadsY; ++y)
        for (int x = 0; x <= quadsX; ++x) {
            // The float factor comes first, so x / quadsX is never an integer division. Height
            // cycles through five steps from 0 to 0.2: x = 3, y = 4 gives 12 % 5 = 2, so z = 0.1.
            mo->Vertices()->Add(TAffineVector{0.8f * x / quadsX - 0.4f, 0.8f * y / quadsY - 0.4f,
                                              0.05f * static_cast<float>((x * y) % 5)});
            mo->Normals()->Add(TAffineVector{0, 0, 1});
        }
    TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mo->FaceGroups());
    for (int y = 0; y < quadsY; ++y)
        for (int x = 0; x < quadsX; ++x) {
            // Rows are stored one after another, so a step of quadsX + 1 moves up one row. Quad 0
            // becomes triangles 0, 1, 26 and 1, 27, 26, both counter-clockwise seen from +z, where
            // the camera stands.
            const int v = y * (quadsX + 1) + x;
            for (int i : {v, v + 1, v + quadsX + 1, v + 1, v + quadsX + 2, v + quadsX + 1})
                group->VertexIndices()->Add(i);
        }
    // The lists were filled directly, so the mesh is told only now, once they are complete.
    mesh.StructureChanged();
}

class TGridBed {
public:
    TGridBed()
    {
        owner_ = std::make_unique<TComponent>(nullptr);
        scene_ = new TGLStage(owner_.get());
        scene_->SetObjectsSorting(osNone);
        camera_ = scene_->Cameras()->AddNewChild<TGLCamera>();
        camera_->Position()->SetPoint(0, 0, 40);
        camera_->PointTo(TVector{0, 0, 0, 1}, TVector{0, 1, 0, 0});
        camera_->SetDepthOfView(200);
        viewer_ = new TGLMemoryViewer(owner_.get());
        viewer_->SetWidth(256);
        viewer_->SetHeight(256);
        viewer_->SetCamera(camera_);
        viewer_->Buffer()->SetBackgroundColor(clBlack);
        viewer_->Buffer()->SetContextOptions(viewer_->Buffer()->ContextOptions() + TContextOptions{roDestinationAlpha});
    }
    // The viewer goes first because it refers to the camera, which lives in the scene that the
    // owner frees.
    ~TGridBed()
    {
        delete viewer_;
        owner_.reset();
    }

    TGLStage* Scene() const { return scene_; }
    TComponent* Owner() const { return owner_.get(); }
    // Centres the grid on the origin with a spacing of 1, leaving gaps of 0.2 between the 0.8-wide
    // meshes. Place 0 is (-19.5, -12), place 41 is column 1, row 1, at (-18.5, -11), and place 999
    // is (19.5, 12).
    static TVector Place(int i)
    {
        return {static_cast<float>(i % cColumns) - 0.5f * (cColumns - 1),
                static_cast<float>(i / cColumns) - 0.5f * (cRows - 1), 0, 1};
    }
    // glFinish blocks until the drawing is done, so an iteration covers more than queueing
    // commands. It acts on the current context, hence the Activate and Deactivate around it.
    void Frame()
    {
        viewer_->Render();
        TGLContext* context = viewer_->Buffer()->RenderingContext();
        context->Activate();
        glFinish();
        context->Deactivate();
    }

private:
    std::unique_ptr<TComponent> owner_;
    TGLStage* scene_ = nullptr;
    TGLCamera* camera_ = nullptr;
    TGLMemoryViewer* viewer_ = nullptr;
};

void BM_StaticImposters(benchmark::State& state)
{
    TGridBed bed;
    auto* point = bed.Scene()->Objects()->AddNewChild<TGLRenderPoint>();
    auto* builder = new TGLStaticImposterBuilder(bed.Owner());
    builder->SetRenderPoint(point);
    auto* model = bed.Scene()->Objects()->AddNewChild<TGLFreeForm>();
    BuildGrid(*model);
    // The model serves only as the source for the imposters and must not add its own triangles to
    // the frame.
    model->SetVisible(false);
    for (int i = 0; i < cColumns * cRows; ++i) {
        auto* imposter = bed.Scene()->Objects()->AddNewChild<TGLImposter>();
        imposter->Position()->SetAsVector(TGridBed::Place(i));
        imposter->SetBuilder(builder);
        imposter->SetImpostoredObject(model);
    }
    // The first frame samples the texture.
    bed.Frame();
    // Zero is never a generated texture name, so it means no imposter image exists and the timings
    // would be meaningless.
    if (builder->ImposterFor(model)->Texture()->Handle() == 0) {
        state.SkipWithError("the imposter was not sampled");
        return;
    }
    for (auto _ : state)
        bed.Frame();
}
BENCHMARK(BM_StaticImposters)->Unit(benchmark::kMillisecond);

void BM_FreeFormsPeer(benchmark::State& state)
{
    TGridBed bed;
    for (int i = 0; i < cColumns * cRows; ++i) {
        auto* model = bed.Scene()->Objects()->AddNewChild<TGLFreeForm>();
        // Every place gets its own mesh, so a frame holds 1,000 × 2,000 = 2 million triangles.
        BuildGrid(*model);
        model->Position()->SetAsVector(TGridBed::Place(i));
    }
    // The first frame compiles the display lists.
    bed.Frame();
    for (auto _ : state)
        bed.Frame();
}
BENCHMARK(BM_FreeFormsPeer)->Unit(benchmark::kMillisecond);

void BM_MultiProxies(benchmark::State& state)
{
    TGridBed bed;
    auto* master = bed.Scene()->Objects()->AddNewChild<TGLFreeForm>();
    BuildGrid(*master);
    master->SetVisible(false);
    for (int i = 0; i < cColumns * cRows; ++i) {
        auto* proxy = bed.Scene()->Objects()->AddNewChild<TGLMultiProxy>();
        proxy->Position()->SetAsVector(TGridBed::Place(i));
        // The distance range 0 to 1000 takes in the whole grid: the farthest place is about 46
        // from the camera.
        proxy->MasterObjects()->Add(master, 0, 1000);
    }
    bed.Frame();
    for (auto _ : state)
        bed.Frame();
}
BENCHMARK(BM_MultiProxies)->Unit(benchmark::kMillisecond);

// Builds the same scene as BM_FreeFormsPeer, so a gap between those two results indicates
// measurement noise.
void BM_PlainCopiesPeer(benchmark::State& state)
{
    TGridBed bed;
    for (int i = 0; i < cColumns * cRows; ++i) {
        auto* copy = bed.Scene()->Objects()->AddNewChild<TGLFreeForm>();
        BuildGrid(*copy);
        copy->Position()->SetAsVector(TGridBed::Place(i));
    }
    bed.Frame();
    for (auto _ : state)
        bed.Frame();
}
BENCHMARK(BM_PlainCopiesPeer)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
