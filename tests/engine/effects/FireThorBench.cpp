// One fire step over 10,000 living particles and one bolt of 4,096 points, each beside a plain loop doing the same
// arithmetic on the same records: the fire's peer ages and moves an array without births or deaths, the bolt's
// peer draws the same random numbers for every point and turns each point with a fixed matrix.
#include "engine/base/VectorGeometry.h"
#include "engine/effects/GLFireFX.h"
#include "engine/effects/GLThorFX.h"
#include "rtl/System.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace vx {
namespace {

constexpr int kParticles = 10000;
constexpr int kPoints = 4096;
constexpr double kStep = 1.0 / 1000;

// Particles living far longer than the measured steps, so that every step ages and moves all of them.
void FillFire(TGLFireFXManager& manager)
{
    RandSeed = 12345;
    manager.SetMaxParticles(kParticles);
    manager.UseInterval = false;
    manager.UpdateFire(0, 1, 1e6f, 1);
}

void BM_UpdateFire(benchmark::State& state)
{
    TGLFireFXManager manager(nullptr);
    FillFire(manager);
    for (auto _ : state) {
        manager.UpdateFire(kStep, 1, 1e6f, 1);
        benchmark::DoNotOptimize(manager.Particles());
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_UpdateFire)->Unit(benchmark::kMicrosecond);

void BM_PlainFireLoop(benchmark::State& state)
{
    TGLFireFXManager manager(nullptr);
    FillFire(manager);
    std::vector<TFireParticle> particles(manager.Particles(), manager.Particles() + kParticles);
    const TVector fireDir{0, 0.5f, 0, 1};
    for (auto _ : state) {
        for (TFireParticle& p : particles) {
            p.TimeToLive = static_cast<float>(p.TimeToLive - kStep);
            for (size_t c = 0; c < 4; ++c) {
                p.Speed[c] = static_cast<float>(p.Speed[c] + fireDir[c] * kStep);
                p.Position[c] = static_cast<float>(p.Position[c] + p.Speed[c] * kStep);
            }
        }
        benchmark::DoNotOptimize(particles.data());
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_PlainFireLoop)->Unit(benchmark::kMicrosecond);

void BM_BuildBolt(benchmark::State& state)
{
    RandSeed = 777;
    TGLThorFXManager manager(nullptr);
    manager.SetMaxpoints(kPoints);
    manager.Target()->SetPoint(1, 2, 3);
    manager.Vibrate = 0.1f;
    for (auto _ : state) {
        manager.BuildBolt();
        benchmark::DoNotOptimize(manager.Points());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_BuildBolt)->Unit(benchmark::kMicrosecond);

void BM_PlainBoltLoop(benchmark::State& state)
{
    RandSeed = 777;
    std::vector<TThorpoint> points(kPoints);
    TVector t{1, 2, 3, 0};
    const float len = VectorLength(t);
    NormalizeVector(t);
    const TMatrix turn = MatrixMultiply(CreateRotationMatrix(TAffineVector{1, 0, 0}, std::acos(t[2])),
                                        CreateRotationMatrix(TAffineVector{0, 0, 1}, std::atan2(t[0], t[1])));
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            TVector p{0, 0, 0, 0};
            for (size_t c = 0; c < 2; ++c) {
                const float h = static_cast<float>(Random() * 0.001 - 0.0005);
                p[c] = static_cast<float>(Random() * 0.1 - 0.05 + h);
            }
            p[2] = static_cast<float>(i) / kPoints * len;
            points[static_cast<size_t>(i)].Position = VectorTransform(p, turn);
        }
        benchmark::DoNotOptimize(points.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_PlainBoltLoop)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vx
