// The engine's share of a step: 500 unit cubes with physics behaviours falling from the world benchmark's grid onto
// a floor item, progressed by 1/60 s for 10 simulated seconds, beside the world benchmark's boxes advanced directly
// (BM_VelmaraxBoxes/0, the same scene without scene objects). And the sampling of a 100,000-triangle free form
// beside the triangle extraction it is built on.
#include "engine/objects/GLObjects.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "physics/XPhysicsEngine.h"
#include "physics/XPhysicsGreateMesh.h"
#include "physics/XPhysicsWorldHeightMaps.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace vx {
namespace {

void BM_EngineCubes(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        TXPhysicsEngine engine(nullptr);
        engine.SetActive(true);
        TXCollectionItem::Create<TWorldFloorAtZAxis>(engine.WorldHeightMaps())->SetEngine(&engine);
        std::vector<std::unique_ptr<TGLCube>> cubes;
        for (int i = 0; i < 500; ++i) {
            auto cube = std::make_unique<TGLCube>(nullptr);
            const int x = i % 10, y = (i / 10) % 10, z = i / 100;
            cube->Position()->SetPoint((x - 4.5f) * 1.5f, (y - 4.5f) * 1.5f, 1 + z * 1.5f);
            TXPhysicsBehaviour* b = GetOrCreatePhysicsBehaviour(cube.get());
            b->SetDeActivationTime(1); // the bodies' own default, which the world benchmark keeps
            b->SetEngine(&engine);
            cubes.push_back(std::move(cube));
        }
        state.ResumeTiming();
        for (int frame = 0; frame < 600; ++frame)
            engine.DoProgress(TProgressTimes{1.0 / 60, 1.0 / 60});
        state.PauseTiming();
        cubes.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EngineCubes)->Unit(benchmark::kMillisecond)->Iterations(3);

// A free form of one mesh object holding 100,000 triangles.
std::unique_ptr<TGLFreeForm> BigMesh()
{
    auto mesh = std::make_unique<TGLFreeForm>(nullptr);
    TMeshObject* mo = TMeshObject::CreateOwned(mesh->MeshObjects());
    mo->SetMode(momTriangles);
    for (int i = 0; i < 300000; ++i)
        mo->Vertices()->Add(TAffineVector{float(i % 97), float(i % 89), float(i % 83)});
    return mesh;
}

void BM_SampleMesh(benchmark::State& state)
{
    std::unique_ptr<TGLFreeForm> mesh = BigMesh();
    TAffineVectorList points;
    TAffineVector inertia{};
    for (auto _ : state) {
        BuildPhysicsPoints(&points, mesh.get(), inertia, 1);
        benchmark::DoNotOptimize(points.Count());
    }
}
BENCHMARK(BM_SampleMesh)->Unit(benchmark::kMillisecond);

void BM_ExtractTriangles(benchmark::State& state)
{
    std::unique_ptr<TGLFreeForm> mesh = BigMesh();
    for (auto _ : state) {
        std::unique_ptr<TAffineVectorList> triangles(mesh->MeshObjects()->ExtractTriangles());
        benchmark::DoNotOptimize(triangles->Count());
    }
}
BENCHMARK(BM_ExtractTriangles)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
