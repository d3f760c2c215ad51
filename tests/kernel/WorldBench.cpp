// A world of 2,000 scene objects (and one of 1,000) built into its image and restored from it, beside the peer: reading
// the same bytes and inflating them from one zlib stream.
#include "engine/objects/GLObjects.h"
#include "engine/window/GLWin32Viewer.h"
#include "kernel/SBaseZIP.h"
#include "kernel/VelmarWorld.h"
#include "rtl/Dialogs.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace vx {
namespace {

// The asked-for world has 2,000 scene objects; 1,000 beside it shows that the cost grows with the objects alone.
struct TBenchWorld {
    explicit TBenchWorld(int SceneObjectCount)
    {
        viewer = new TGLStageViewer(&owner);
        project = new TProject(&owner, XPlayerNP);
        world = TVelmarWorld::CreateEx(&owner, project, viewer);
        TWorld* w = world->World();
        // Cubes and spheres, half of them children of the one before.
        TGLBaseSceneObject* parent = w->Scene()->Objects();
        for (int i = 0; i < SceneObjectCount; ++i) {
            TGLBaseSceneObject* obj = i % 2 == 0 ? static_cast<TGLBaseSceneObject*>(new TGLCube(w->Scene()))
                                                 : static_cast<TGLBaseSceneObject*>(new TGLSphere(w->Scene()));
            obj->SetName("Object" + std::to_string(i));
            obj->Position()->SetPoint(static_cast<float>(i), 1, 2);
            (i % 2 == 0 ? w->Scene()->Objects() : parent)->AddChild(obj);
            parent = obj;
        }
        // The benchmark restores what a load gives.
        TMemoryStream first;
        world->SaveToStream(first);
        world->LoadFromStream(first, kRunNothing);
        image.LoadFromStream(*world->GetImageStream());
    }
    ~TBenchWorld() { delete world; }

    TComponent owner{nullptr};
    TGLStageViewer* viewer = nullptr;
    TProject* project = nullptr;
    TVelmarWorld* world = nullptr;
    TMemoryStream image;
};

void BM_WorldBuildImage(benchmark::State& state)
{
    TBenchWorld bench(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.world->GetImageStream());
    state.SetBytesProcessed(state.iterations() * bench.image.Size());
}
BENCHMARK(BM_WorldBuildImage)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_WorldRestoreImage(benchmark::State& state)
{
    TBenchWorld bench(static_cast<int>(state.range(0)));
    for (auto _ : state)
        bench.world->LoadFromStream(bench.image, kRunNothing);
    if (bench.world->World()->Obj_FindByName("Object" + std::to_string(state.range(0) - 1)) == nullptr ||
        !HeadlessUserInterface().Requests().empty())
        state.SkipWithError("the world was not restored");
    state.SetBytesProcessed(state.iterations() * bench.image.Size());
}
BENCHMARK(BM_WorldRestoreImage)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// The peer: the same bytes copied into memory and inflated from one zlib stream.
void BM_PeerReadAndInflate(benchmark::State& state)
{
    TBenchWorld bench(static_cast<int>(state.range(0)));
    TMemoryStream packed;
    bench.image.SetPosition(0);
    CompressStream(&bench.image, &packed);
    for (auto _ : state) {
        TMemoryStream read;
        read.LoadFromStream(packed);
        TMemoryStream inflated;
        DecompressStream(&read, &inflated);
        benchmark::DoNotOptimize(inflated.Memory());
    }
    state.SetBytesProcessed(state.iterations() * bench.image.Size());
}
BENCHMARK(BM_PeerReadAndInflate)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
