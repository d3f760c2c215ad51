// A world of 2,000 scene objects built into its image and restored from it, beside the peer: reading the same
// bytes and inflating them from one zlib stream.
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

constexpr int SceneObjectCount = 2000;

struct TBenchWorld {
    TBenchWorld()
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
    TBenchWorld bench;
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.world->GetImageStream());
    state.SetBytesProcessed(state.iterations() * bench.image.Size());
}
BENCHMARK(BM_WorldBuildImage)->Unit(benchmark::kMillisecond);

void BM_WorldRestoreImage(benchmark::State& state)
{
    TBenchWorld bench;
    for (auto _ : state)
        bench.world->LoadFromStream(bench.image, kRunNothing);
    if (bench.world->World()->Obj_FindByName("Object1999") == nullptr || !HeadlessUserInterface().Requests().empty())
        state.SkipWithError("the world was not restored");
    state.SetBytesProcessed(state.iterations() * bench.image.Size());
}
BENCHMARK(BM_WorldRestoreImage)->Unit(benchmark::kMillisecond);

// The peer: the same bytes copied into memory and inflated from one zlib stream.
void BM_PeerReadAndInflate(benchmark::State& state)
{
    TBenchWorld bench;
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
BENCHMARK(BM_PeerReadAndInflate)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
