// The silhouette of a closed mesh of 10^3 to 10^5 triangles (a sphere of stacks and slices): the connectivity made
// from the triangles' corner points, then one silhouette seen from outside. Beside them, the same mesh's
// corners gathered into a std::unordered_map and a pass over the triangles that only classifies them, the least
// any silhouette costs: the time per triangle stays the same whatever the mesh's size.
#include "engine/base/GLSilhouette.h"
#include "engine/base/VectorGeometry.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace vx {
namespace {

// The triangles of a sphere of about the given count, three corners each.
std::vector<TAffineVector> Sphere(int triangles)
{
    const int slices = static_cast<int>(std::sqrt(triangles / 2.0));
    const int stacks = slices;
    auto point = [&](int i, int j) {
        const double theta = M_PI * i / stacks, phi = 2 * M_PI * (j % slices) / slices;
        if (i == 0)
            return TAffineVector{0, 0, 1};
        if (i == stacks)
            return TAffineVector{0, 0, -1};
        return TAffineVector{static_cast<float>(std::sin(theta) * std::cos(phi)),
                             static_cast<float>(std::sin(theta) * std::sin(phi)), static_cast<float>(std::cos(theta))};
    };
    std::vector<TAffineVector> corners;
    for (int i = 0; i < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            const TAffineVector a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1), d = point(i, j + 1);
            corners.insert(corners.end(), {a, b, c, c, d, a});
        }
    return corners;
}

TGLSilhouetteParameters Outside()
{
    TGLSilhouetteParameters p{};
    p.SeenFrom = {3, 2, 1};
    p.Style = ssOmni;
    p.CappingRequired = true;
    return p;
}

void ConnectivityAndSilhouette(benchmark::State& state)
{
    const std::vector<TAffineVector> corners = Sphere(static_cast<int>(state.range(0)));
    const TGLSilhouetteParameters p = Outside();
    for (auto _ : state) {
        TConnectivity connectivity(true);
        for (size_t k = 0; k + 2 < corners.size(); k += 3)
            connectivity.AddFaceVertices(corners[k], corners[k + 1], corners[k + 2]);
        TGLSilhouette* silhouette = nullptr;
        connectivity.BuildSilhouette(p, silhouette, false);
        benchmark::DoNotOptimize(silhouette->Indices()->Count());
        delete silhouette;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corners.size() / 3));
}
BENCHMARK(ConnectivityAndSilhouette)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond);

// A silhouette again of a connectivity made once: what a shadow volume pays each frame its light moves.
void SilhouetteOnly(benchmark::State& state)
{
    const std::vector<TAffineVector> corners = Sphere(static_cast<int>(state.range(0)));
    TConnectivity connectivity(true);
    for (size_t k = 0; k + 2 < corners.size(); k += 3)
        connectivity.AddFaceVertices(corners[k], corners[k + 1], corners[k + 2]);
    TGLSilhouetteParameters p = Outside();
    TGLSilhouette* silhouette = nullptr;
    for (auto _ : state) {
        p.SeenFrom[0] = -p.SeenFrom[0];
        connectivity.BuildSilhouette(p, silhouette, false);
        benchmark::DoNotOptimize(silhouette->Indices()->Count());
    }
    delete silhouette;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corners.size() / 3));
}
BENCHMARK(SilhouetteOnly)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The peer: the corners shared through a std::unordered_map of their bits, the faces' normals and a pass that
// classifies each face as turned towards the point or away.
void HashedCornersAndClassification(benchmark::State& state)
{
    const std::vector<TAffineVector> corners = Sphere(static_cast<int>(state.range(0)));
    const TGLSilhouetteParameters p = Outside();
    struct THash {
        size_t operator()(const std::array<uint32_t, 3>& k) const
        {
            return std::hash<uint64_t>()(k[0] | uint64_t(k[1]) << 32) ^ std::hash<uint32_t>()(k[2]);
        }
    };
    for (auto _ : state) {
        std::unordered_map<std::array<uint32_t, 3>, int32_t, THash> index;
        std::vector<TAffineVector> vertices;
        std::vector<int32_t> faces;
        for (const TAffineVector& v : corners) {
            std::array<uint32_t, 3> key;
            std::memcpy(key.data(), &v, sizeof(key));
            const auto [it, added] = index.try_emplace(key, static_cast<int32_t>(vertices.size()));
            if (added)
                vertices.push_back(v);
            faces.push_back(it->second);
        }
        std::vector<TAffineVector> normals;
        for (size_t k = 0; k + 2 < faces.size(); k += 3)
            normals.push_back(CalcPlaneNormal(vertices[faces[k]], vertices[faces[k + 1]], vertices[faces[k + 2]]));
        int lit = 0;
        for (size_t f = 0; f < normals.size(); ++f)
            lit += PointProject(p.SeenFrom, vertices[faces[3 * f]], normals[f]) >= 0;
        benchmark::DoNotOptimize(lit);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corners.size() / 3));
}
BENCHMARK(HashedCornersAndClassification)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(300000)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
