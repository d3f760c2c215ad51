// A procedural flare frame with rays drawn line by line beside the same flare with its rays baked; an atmosphere
// frame at 60 and 240 slices; a 2000-vertex trail rebuilt per tick beside copying the same vertex records into a
// plain array. The drawing cases run on a 128 × 128 memory viewer's context, each frame ended by glFinish.
#include "engine/effects/GLAtmosphere.h"
#include "engine/effects/GLLensFlare.h"
#include "engine/effects/GLTrail.h"
#include "engine/objects/GLObjects.h"
#include "engine/scene/GLMaterial.h"
#include "rtl/System.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace vx {
namespace {

// A viewer rendered once, so that its context and the buffer's matrices exist, then kept active.
class TBenchScene {
public:
    TBenchScene()
    {
        owner = std::make_unique<TComponent>(nullptr);
        scene = new TGLStage(owner.get());
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        camera->Position()->SetPoint(0, 0, 10);
        camera->Direction()->SetVector(0, 0, -1);
        camera->SetFocalLength(25);
        viewer = new TGLMemoryViewer(owner.get());
        viewer->SetWidth(128);
        viewer->SetHeight(128);
        viewer->Buffer()->SetLighting(false);
        viewer->SetCamera(camera);
    }
    void Start()
    {
        viewer->Render();
        viewer->Buffer()->RenderingContext()->Activate();
        rci.scene = scene;
        rci.buffer = viewer->Buffer();
        rci.viewPortSize = {128, 128};
        rci.cameraPosition = TVector{0, 0, 10, 1};
        rci.cameraDirection = TVector{0, 0, -1, 0};
        rci.cameraUp = TVector{0, 1, 0, 0};
    }
    ~TBenchScene() { viewer->Buffer()->RenderingContext()->Deactivate(); }

    std::unique_ptr<TComponent> owner;
    TGLStage* scene = nullptr;
    TGLCamera* camera = nullptr;
    TGLMemoryViewer* viewer = nullptr;
    TRenderContextInfo rci;
};

void FlareFrame(benchmark::State& state, bool baked,
                TFlareElements elements = {feGlow, feRing, feStreaks, feRays, feSecondaries})
{
    TBenchScene s;
    auto* point = TGLBaseSceneObject::CreateAsChild<TGLRenderPoint>(s.scene->Objects());
    auto* flare = TGLBaseSceneObject::CreateAsChild<TGLLensFlare>(s.scene->Objects());
    flare->Dynamic = false;
    flare->SetAutoZTest(false);
    flare->Position()->SetPoint(1, 0.5f, 0);
    flare->SetElements(elements);
    if (baked)
        flare->SetPreRenderPoint(point);
    s.Start();
    if (baked != flare->RaysBaked())
        state.SkipWithError("the rays are not as asked");
    for (auto _ : state) {
        flare->BuildList(s.rci);
        glFinish();
    }
}

void BM_FlareProceduralRays(benchmark::State& state)
{
    FlareFrame(state, false);
}
BENCHMARK(BM_FlareProceduralRays)->Unit(benchmark::kMicrosecond);

void BM_FlareBakedRays(benchmark::State& state)
{
    FlareFrame(state, true);
}
BENCHMARK(BM_FlareBakedRays)->Unit(benchmark::kMicrosecond);

// Where the time of a baked frame goes: the rays alone, either way.
void BM_FlareOnlyProceduralRays(benchmark::State& state)
{
    FlareFrame(state, false, {feRays});
}
BENCHMARK(BM_FlareOnlyProceduralRays)->Unit(benchmark::kMicrosecond);

void BM_FlareOnlyBakedRays(benchmark::State& state)
{
    FlareFrame(state, true, {feRays});
}
BENCHMARK(BM_FlareOnlyBakedRays)->Unit(benchmark::kMicrosecond);

// The floor of any frame here: an empty one ended by glFinish.
void BM_EmptyFrame(benchmark::State& state)
{
    TBenchScene s;
    s.Start();
    for (auto _ : state)
        glFinish();
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

void BM_AtmosphereFrame(benchmark::State& state)
{
    TBenchScene s;
    auto* sun = TGLBaseSceneObject::CreateAsChild<TGLDummyCube>(s.scene->Objects());
    sun->Position()->SetPoint(50, 0, 0);
    auto* air = TGLBaseSceneObject::CreateAsChild<TGLAtmosphere>(s.scene->Objects());
    air->SetOptimalAtmosphere(1.5f);
    air->SetSlices(static_cast<int32_t>(state.range(0)));
    air->SetSun(sun);
    s.Start();
    for (auto _ : state) {
        air->DoRender(s.rci, false, false);
        glFinish();
    }
}
BENCHMARK(BM_AtmosphereFrame)->Arg(60)->Arg(240)->Unit(benchmark::kMicrosecond);

constexpr int kTrailVertices = 2000;

// A trail holding its full ring, each tick's mark accepted and the oldest pair dropped.
void FillTrail(TGLTrail& trail)
{
    trail.VertLimit = kTrailVertices;
    trail.TimeLimit = 0;
    for (int i = 0; i < kTrailVertices / 2; ++i)
        trail.CreateMark(TAffineVector{0.1f * i, 1, 0}, TAffineVector{0.1f * i, -1, 0}, i);
}

void BM_TrailRebuild(benchmark::State& state)
{
    TGLTrail trail(nullptr);
    FillTrail(trail);
    float x = 0.1f * kTrailVertices / 2;
    double t = kTrailVertices / 2;
    for (auto _ : state) {
        trail.CreateMark(TAffineVector{x, 1, 0}, TAffineVector{x, -1, 0}, t);
        x += 0.1f;
        t += 1;
        benchmark::DoNotOptimize(trail.Vertices()->FirstEntry());
    }
    if (trail.Vertices()->Count() != kTrailVertices)
        state.SkipWithError("the ring is not full");
    state.SetItemsProcessed(state.iterations() * kTrailVertices);
}
BENCHMARK(BM_TrailRebuild)->Unit(benchmark::kMicrosecond);

// The same records (position with offset, colour with alpha, texture point) written into a plain array.
void BM_PlainVertexCopy(benchmark::State& state)
{
    std::vector<TAffineVector> positions(kTrailVertices);
    std::vector<TTexPoint> texPoints(kTrailVertices);
    for (int i = 0; i < kTrailVertices; ++i) {
        positions[static_cast<size_t>(i)] = TAffineVector{0.05f * i, i % 2 ? -1.0f : 1.0f, 0};
        texPoints[static_cast<size_t>(i)] = TTexPoint{0.1f * (i / 2), static_cast<float>(i % 2)};
    }
    std::vector<TVertexData> out;
    int start = 0;
    for (auto _ : state) {
        out.clear();
        out.reserve(kTrailVertices);
        const float fade = 1.0f / kTrailVertices;
        for (int i = 0; i < kTrailVertices; ++i) {
            const auto slot = static_cast<size_t>((start + i) % kTrailVertices);
            const float offset = static_cast<float>(i) * 2.66e-5f;
            const TAffineVector& p = positions[slot];
            out.push_back(TVertexData{texPoints[slot], TVector{1, 1, 1, static_cast<float>(i) * fade},
                                      TAffineVector{0, 0, 0},
                                      TAffineVector{p[0] + offset, p[1] + offset, p[2] + offset}});
        }
        start = (start + 2) % kTrailVertices;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kTrailVertices);
}
BENCHMARK(BM_PlainVertexCopy)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vx
