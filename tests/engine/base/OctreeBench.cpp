// Octree queries on a 20,000-triangle mesh at depth 3 against testing every triangle (a plain loop for ray casts, a
// one-leaf tree for sphere sweeps, whose leaf holds every triangle).
#include "engine/base/Octree.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace vx {
namespace {

constexpr int kTriangles = 20000;
constexpr int kQueries = 512;

struct Scene {
    // Declared before the trees, which receive its raw pointer, so that it is destroyed after
    // them.
    std::unique_ptr<TAffineVectorList> mesh = std::make_unique<TAffineVectorList>();
    TOctree tree;
    TOctree flat;
    std::vector<TVector> starts, directions;

    Scene()
    {
        std::mt19937 gen(7);
        // Dividing by 2^32 in double maps the raw 32-bit output to the range from 0 to 1. The
        // sequence of mt19937 is fixed by the standard, while that of a library distribution is
        // not.
        auto uniform = [&gen](float lo, float hi) { return lo + (hi - lo) * static_cast<float>(gen() / 4294967296.0); };
        auto point = [&](float lo, float hi) {
            return TAffineVector{uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)};
        };
        for (int i = 0; i < kTriangles; ++i) {
            const TAffineVector c = point(-50, 50);
            // Corners lie within 1 of a centre along each axis, so the triangles are small against
            // the 100-unit volume.
            mesh->Add(VectorAdd(c, point(-1, 1)), VectorAdd(c, point(-1, 1)), VectorAdd(c, point(-1, 1)));
        }
        TAffineVector mn, mx;
        mesh->GetExtents(mn, mx);
        tree.InitializeTree(mn, mx, mesh.get(), 3);
        flat.InitializeTree(mn, mx, mesh.get(), 0);
        for (int i = 0; i < kQueries; ++i) {
            const TAffineVector s = point(-50, 50);
            starts.push_back(VectorMake(s, 1));
            // The ray aims at a second random point of the same volume, so it heads through the
            // mesh and not away from it.
            directions.push_back(VectorNormalize(VectorMake(VectorSubtract(point(-50, 50), s), 0)));
        }
    }
};

Scene& TheScene()
{
    // Built on the first call, ahead of the timed loop, and shared, so the benchmarks run the same
    // queries on the same mesh.
    static Scene scene;
    return scene;
}

void RayCastOctree(benchmark::State& state)
{
    Scene& s = TheScene();
    int i = 0;
    for (auto _ : state) {
        TVector p;
        benchmark::DoNotOptimize(s.tree.RayCastIntersect(s.starts[i], s.directions[i], &p));
        i = (i + 1) % kQueries;
    }
}
BENCHMARK(RayCastOctree);

void RayCastEveryTriangle(benchmark::State& state)
{
    Scene& s = TheScene();
    const PAffineVectorArray t = s.mesh->List();
    int i = 0;
    for (auto _ : state) {
        float best = INFINITY;
        for (int k = 0; k < s.mesh->Count(); k += 3) {
            TVector p;
            // The nearest hit is kept by squared distance, which orders like the distance and
            // saves a root; without a hit the value stays infinite.
            if (RayCastTriangleIntersect(s.starts[i], s.directions[i], t[k], t[k + 1], t[k + 2], &p))
                best = std::fmin(best, VectorDistance2(s.starts[i], p));
        }
        benchmark::DoNotOptimize(best);
        i = (i + 1) % kQueries;
    }
}
BENCHMARK(RayCastEveryTriangle);

// A sphere of radius 1 moving 5 units.
void SphereSweepOctree(benchmark::State& state)
{
    Scene& s = TheScene();
    int i = 0;
    for (auto _ : state) {
        TVector p, n;
        benchmark::DoNotOptimize(s.tree.SphereSweepIntersect(s.starts[i], s.directions[i], 5, 1, &p, &n));
        i = (i + 1) % kQueries;
    }
}
BENCHMARK(SphereSweepOctree);

void SphereSweepEveryTriangle(benchmark::State& state)
{
    Scene& s = TheScene();
    int i = 0;
    for (auto _ : state) {
        TVector p, n;
        // The same call as on the deep tree. At depth 0 there are no branches to skip, so the
        // difference in time shows what the subdivision gains.
        benchmark::DoNotOptimize(s.flat.SphereSweepIntersect(s.starts[i], s.directions[i], 5, 1, &p, &n));
        i = (i + 1) % kQueries;
    }
}
BENCHMARK(SphereSweepEveryTriangle);

} // namespace
} // namespace vx
