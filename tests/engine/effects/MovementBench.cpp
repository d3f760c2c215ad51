// One progression step of 10,000 objects travelling looped four-node cubic paths, beside a hand-written loop that
// evaluates the same splines and writes the same object coordinates; and one step of 10,000 inertias with damping,
// beside a hand-written loop of the same damping and integration over plain arrays.
#include "engine/base/Spline.h"
#include "engine/effects/GLBehaviours.h"
#include "engine/effects/GLMovement.h"
#include "engine/objects/GLObjects.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace vx {
namespace {

// Shared by both pairs of benchmarks. Each one reports iterations times this count as its items,
// so the per-item rates of an engine step and its peer compare directly.
constexpr int cObjects = 10000;
constexpr float cNodes[4][3] = {{0, 0, 0}, {3, 1, 0}, {5, -1, 2}, {8, 0, 1}};

void BM_MovementStep10000Objects(benchmark::State& state)
{
    TGLStage scene(nullptr);
    for (int i = 0; i < cObjects; ++i) {
        auto* object = scene.Objects()->AddNewChild<TGLDummyCube>();
        TGLMovement* movement = GetOrCreateMovement(object);
        TGLMovementPath* path = movement->AddPath();
        // Looping keeps all the objects travelling however many iterations the benchmark runs; an
        // ended path would leave the later steps with nothing to evaluate.
        path->SetLooped(true);
        for (const auto& p : cNodes) {
            TGLPathNode* node = path->AddNode();
            // Shifting x by the object's number gives each path its own place but leaves the node
            // distances, and so the segment times, the same for all.
            node->SetX(p[0] + static_cast<float>(i));
            node->SetY(p[1]);
            node->SetZ(p[2]);
            node->SetTurnAngle(p[0] * 10);
            node->SetSpeed(2);
        }
        // StartPathTravel starts the active path, so the index has to be chosen first.
        movement->SetActivePathIndex(0);
        movement->StartPathTravel();
    }
    double t = 1;
    for (auto _ : state) {
        t += 0.01;
        scene.Progress(0.01, t);
    }
    state.SetItemsProcessed(state.iterations() * cObjects);
}
BENCHMARK(BM_MovementStep10000Objects)->Unit(benchmark::kMillisecond);

// The peer: per object the segment search over the same node distances and speeds, the five spline evaluations at
// the covered distance, and the position, scale and angles written to plain arrays.
void BM_HandWrittenPathStep10000Objects(benchmark::State& state)
{
    // Fifteen columns make five x, y, z triples, one per spline: 0 to 2 position, 3 to 5 angles
    // with the turn in 4, 6 to 8 scale, 9 to 11 direction along z, 12 to 14 up along y. Columns
    // not written below keep the zeros from resize.
    std::array<std::vector<float>, 15> columns;
    for (auto& c : columns)
        c.resize(4);
    for (int n = 0; n < 4; ++n) {
        for (int c = 0; c < 3; ++c)
            columns[c][n] = cNodes[n][c];
        columns[3][n] = 0;
        columns[4][n] = cNodes[n][0] * 10;
        columns[5][n] = 0;
        for (int c = 6; c < 9; ++c)
            columns[c][n] = 1;
        columns[11][n] = 1;
        columns[13][n] = 1;
    }
    // Each object owns its five splines although their data is equal, so a step walks 50,000
    // separate splines instead of reusing five that stay in the cache.
    std::vector<std::array<std::unique_ptr<TCubicSpline>, 5>> splines(cObjects);
    for (auto& s : splines)
        for (int v = 0; v < 5; ++v)
            s[v] = std::make_unique<TCubicSpline>(columns[v * 3].data(), columns[v * 3 + 1].data(),
                                                  columns[v * 3 + 2].data(), nullptr, 4);
    std::vector<float> lengths(3);
    for (int i = 1; i < 4; ++i)
        lengths[i - 1] = std::hypot(cNodes[i][0] - cNodes[i - 1][0], cNodes[i][1] - cNodes[i - 1][1],
                                    cNodes[i][2] - cNodes[i - 1][2]);
    std::vector<float> out(static_cast<size_t>(cObjects) * 15);
    double t = 1;
    for (auto _ : state) {
        t += 0.01;
        const double elapsed = std::fmod(t - 1, 20.0);
        for (int o = 0; o < cObjects; ++o) {
            double s = 0;
            int k = 0;
            // Three is the last node. It stays when elapsed lies beyond the three segments, which
            // take about 1.58, 1.73 and 1.66 s.
            double u = 3;
            for (; k < 3; ++k) {
                // Length over the sum of the two node speeds, 2 + 2, times 2: the first segment,
                // 3.162 long, takes 1.58 s.
                const double T = lengths[k] / 4.0 * 2;
                if (s + T >= elapsed) {
                    // With constant speed 2 the covered share is 2t / L. One second into the first
                    // segment gives u = 2 / 3.162 = 0.632.
                    u = k + 2 * (elapsed - s) / lengths[k];
                    break;
                }
                s += T;
            }
            float* dst = &out[static_cast<size_t>(o) * 15];
            for (int v = 0; v < 5; ++v)
                splines[o][v]->SplineXYZ(static_cast<float>(u), dst[v * 3], dst[v * 3 + 1], dst[v * 3 + 2]);
        }
        // Makes the results count as used, so the optimizer can't drop the loop that writes them.
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * cObjects);
}
BENCHMARK(BM_HandWrittenPathStep10000Objects)->Unit(benchmark::kMillisecond);

void BM_InertiaStep10000Objects(benchmark::State& state)
{
    TGLStage scene(nullptr);
    for (int i = 0; i < cObjects; ++i) {
        auto* object = scene.Objects()->AddNewChild<TGLDummyCube>();
        TGLBInertia* inertia = GetOrCreateInertia(object);
        // The linear damping below takes 0.001 · 0.01 of the speed per step, a factor of 0.99999.
        // After 10,000 steps about 90 % is left, so the bodies keep moving throughout the run.
        inertia->TranslationSpeed()->SetVector(1e6f, 2e6f, 0);
        inertia->SetTurnSpeed(1e6f);
        inertia->TranslationDamping()->SetDamping(0, 0.001f);
        inertia->RotationDamping()->SetDamping(0, 0.001f);
    }
    double t = 1;
    for (auto _ : state) {
        t += 0.01;
        scene.Progress(0.01, t);
    }
    state.SetItemsProcessed(state.iterations() * cObjects);
}
BENCHMARK(BM_InertiaStep10000Objects)->Unit(benchmark::kMillisecond);

// The peer: the same damping slice and integration of speed, position and angle over plain arrays.
void BM_HandWrittenInertiaStep10000Objects(benchmark::State& state)
{
    struct TBody {
        float speed[3] = {1e6f, 2e6f, 0};
        float position[3] = {0, 0, 0};
        float turnSpeed = 1e6f;
        float turnAngle = 0;
    };
    std::vector<TBody> bodies(cObjects);
    const double linear = 0.001, dt = 0.01;
    for (auto _ : state) {
        for (TBody& b : bodies) {
            // The division by n below needs a speed other than zero. It starts at about 2.236
            // million and shrinks by a tiny share per step.
            const double n = std::sqrt(b.speed[0] * b.speed[0] + b.speed[1] * b.speed[1] + b.speed[2] * b.speed[2]);
            const double damped = n - (linear * n) * dt;
            for (int c = 0; c < 3; ++c) {
                // Scaling the components by damped / n shortens the vector and keeps its
                // direction. The position then advances with the speed already damped, so these
                // two lines can't be swapped.
                b.speed[c] = static_cast<float>(b.speed[c] * damped / n);
                b.position[c] += static_cast<float>(dt * b.speed[c]);
            }
            b.turnSpeed = static_cast<float>(b.turnSpeed - linear * b.turnSpeed * dt);
            // The first step turns by 999,990 · 0.01 = 9999.9 degrees, which fmod brings back to
            // 279.9; without it the float angle would grow and lose precision.
            b.turnAngle = std::fmod(b.turnAngle + static_cast<float>(b.turnSpeed * dt), 360.0f);
        }
        benchmark::DoNotOptimize(bodies.data());
    }
    state.SetItemsProcessed(state.iterations() * cObjects);
}
BENCHMARK(BM_HandWrittenInertiaStep10000Objects)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
