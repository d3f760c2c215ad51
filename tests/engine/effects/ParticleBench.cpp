// The renderer's collect-and-sort of 100,000 particles at the highest accuracy with transparency, beside std::sort
// of the same distances, and one dynamic progression step of 100,000 particles.
#include "engine/base/VectorGeometry.h"
#include "engine/effects/GLParticleFX.h"
#include "engine/effects/RecordingManager.h"
#include "rtl/System.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace vx {
namespace {

// Each benchmark builds and fills its own manager before the timed loop, so setup stays out of the
// measurement. The two sorting benchmarks draw from the same seed and camera and so work on the
// same depths. All three report iterations times kParticles as items, which makes their
// per-particle rates comparable.
constexpr int kParticles = 100000;

// Camera at the origin looking down -z, near 1, far 101; particles spread through the whole window.
TRenderContextInfo Rci()
{
    TRenderContextInfo rci;
    rci.cameraPosition = {0, 0, 0, 1};
    rci.cameraDirection = {0, 0, -1, 0};
    rci.rcci.nearClippingDistance = 1;
    rci.rcci.farClippingDistance = 101;
    return rci;
}

void Fill(TGLParticleFXManager& manager)
{
    // Restarting the generator on each call gives every benchmark the same positions, whichever
    // ones run before it.
    RandSeed = 12345;
    for (int i = 0; i < kParticles; ++i) {
        TGLParticle* p = manager.CreateParticle();
        // A draw of 0.5 for z gives -51, which is depth 51 for the camera in Rci, between near 1
        // and far 101.
        p->Position = {float(Random() * 20 - 10), float(Random() * 20 - 10), float(-1 - Random() * 100)};
        p->Velocity = {1, 2, 3};
    }
}

void BM_CollectAndSort(benchmark::State& state)
{
    test::TRecordingManager manager(nullptr);
    Fill(manager);
    TGLParticleFXRenderer renderer(nullptr);
    renderer.SetBlendingMode(bmTransparency);
    renderer.SetZSortAccuracy(saHigh);
    manager.SetRenderer(&renderer);
    const TRenderContextInfo rci = Rci();
    for (auto _ : state) {
        renderer.CollectAndSort(rci);
        benchmark::DoNotOptimize(renderer.Region(0).count);
        // Runs inside the loop, so its cost counts towards the measured time.
        renderer.ResetRegions();
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_CollectAndSort)->Unit(benchmark::kMillisecond);

void BM_StdSortOfTheDistances(benchmark::State& state)
{
    test::TRecordingManager manager(nullptr);
    Fill(manager);
    const TRenderContextInfo rci = Rci();
    std::vector<float> distances;
    // The added 1 shifts all distances equally and leaves their order unchanged.
    for (int i = 0; i < kParticles; ++i)
        distances.push_back(PointProject(manager.Particles()->Items(i)->Position, AffineVectorMake(rci.cameraPosition),
                                         AffineVectorMake(rci.cameraDirection)) +
                            1);
    // Sized up front because std::copy writes over existing elements and doesn't grow the vector.
    std::vector<float> work(distances.size());
    for (auto _ : state) {
        // Restores the unsorted order; without it, later iterations would sort already sorted
        // data. The copy is timed too.
        std::copy(distances.begin(), distances.end(), work.begin());
        std::sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_StdSortOfTheDistances)->Unit(benchmark::kMillisecond);

void BM_DynamicProgress(benchmark::State& state)
{
    TGLLifeColoredPFXManager manager(nullptr);
    // Far beyond the simulated time: a million steps of 0.01 reach only 10,000.
    manager.LifeColors()->Items(0)->SetLifeTime(1e9f);
    manager.Friction = 0.9f;
    manager.Acceleration()->SetVector(0, -9.81f, 0);
    Fill(manager);
    TProgressTimes t;
    t.deltaTime = 0.01;
    for (auto _ : state) {
        // Time and particle state carry over between iterations.
        t.newTime += t.deltaTime;
        manager.DoProgress(t);
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_DynamicProgress)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
