// The mesh optimizer with all options on an unwelded grid of 1,000,000 triangles (3,000,000 corners, each with its
// own copy of position, normal and texture coordinate, 501,501 distinct), beside two peers doing the same work on
// the same data: meshoptimizer's vertex remap and vertex-cache optimisation, and Assimp's joining of identical
// vertices and cache-locality step (timed as the import of the grid as binary PLY with those two steps, beside the
// same import without them).
#include "engine/objects/GLMeshOptimizer.h"

#include <benchmark/benchmark.h>

#ifdef VX_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif
#ifdef VX_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

constexpr int cColumns = 1000;
constexpr int cRows = 500;

// One corner: position, normal, texture coordinate.
struct TCorner {
    std::array<float, 3> position;
    std::array<float, 3> normal;
    std::array<float, 2> tex;
};

const std::vector<TCorner>& Corners()
{
    static const std::vector<TCorner> corners = [] {
        std::vector<TCorner> result;
        result.reserve(size_t(cColumns) * cRows * 6);
        auto corner = [](int x, int y) {
            return TCorner{{x / 500.0f - 1, y / 250.0f - 1, 0.1f * float((x * y) % 7)},
                           {0, 0, 1},
                           {x / float(cColumns), y / float(cRows)}};
        };
        for (int y = 0; y < cRows; ++y)
            for (int x = 0; x < cColumns; ++x)
                for (auto [dx, dy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}})
                    result.push_back(corner(x + dx, y + dy));
        return result;
    }();
    return corners;
}

// The unwelded grid as a list-mode mesh object.
std::unique_ptr<TMeshObject> GridObject()
{
    auto mo = std::make_unique<TMeshObject>();
    const std::vector<TCorner>& corners = Corners();
    const int n = int(corners.size());
    mo->Vertices()->SetCapacity(n);
    mo->Normals()->SetCapacity(n);
    mo->TexCoords()->SetCapacity(n);
    for (const TCorner& c : corners) {
        mo->Vertices()->Add(c.position[0], c.position[1], c.position[2]);
        mo->Normals()->Add(c.normal[0], c.normal[1], c.normal[2]);
        mo->TexCoords()->Add(c.tex[0], c.tex[1], 0.0f);
    }
    return mo;
}

void BM_OptimizeMeshObject(benchmark::State& state)
{
    int vertices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<TMeshObject> mo = GridObject();
        state.ResumeTiming();
        OptimizeMeshObject(mo.get());
        vertices = mo->Vertices()->Count();
        state.PauseTiming();
        mo.reset();
        state.ResumeTiming();
    }
    state.counters["vertices"] = vertices;
}
BENCHMARK(BM_OptimizeMeshObject)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VX_HAVE_MESHOPTIMIZER
// Remap of the corners (position, normal and texture coordinate compared whole), the welded vertex buffer and the
// index buffer, then the vertex-cache reordering of the indices.
void BM_OptimizeMeshoptimizerPeer(benchmark::State& state)
{
    const std::vector<TCorner>& corners = Corners();
    const size_t n = corners.size();
    size_t vertices = 0;
    for (auto _ : state) {
        std::vector<unsigned int> remap(n);
        vertices = meshopt_generateVertexRemap(remap.data(), nullptr, n, corners.data(), n, sizeof(TCorner));
        std::vector<TCorner> welded(vertices);
        meshopt_remapVertexBuffer(welded.data(), corners.data(), n, sizeof(TCorner), remap.data());
        std::vector<unsigned int> indices(n);
        meshopt_remapIndexBuffer(indices.data(), nullptr, n, remap.data());
        meshopt_optimizeVertexCache(indices.data(), indices.data(), n, vertices);
        benchmark::DoNotOptimize(indices.data());
    }
    state.counters["vertices"] = double(vertices);
}
BENCHMARK(BM_OptimizeMeshoptimizerPeer)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#ifdef VX_HAVE_ASSIMP
// The grid as binary PLY: every corner a vertex of its own, with its normal and texture coordinate.
const std::string& GridPly()
{
    static const std::string ply = [] {
        const std::vector<TCorner>& corners = Corners();
        std::string header = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(corners.size()) +
                             "\nproperty float x\nproperty float y\nproperty float z\nproperty float nx\n"
                             "property float ny\nproperty float nz\nproperty float s\nproperty float t\n"
                             "element face " +
                             std::to_string(corners.size() / 3) +
                             "\nproperty list uchar int vertex_indices\nend_header\n";
        std::string result = header;
        result.reserve(header.size() + corners.size() * (sizeof(TCorner) + 5));
        for (const TCorner& c : corners)
            result.append(reinterpret_cast<const char*>(&c), sizeof(TCorner));
        for (int32_t i = 0; i < int32_t(corners.size()); i += 3) {
            result.push_back(char(3));
            const int32_t face[3] = {i, i + 1, i + 2};
            result.append(reinterpret_cast<const char*>(face), sizeof(face));
        }
        return result;
    }();
    return ply;
}

void AssimpImport(benchmark::State& state, unsigned int steps)
{
    const std::string& ply = GridPly();
    unsigned int vertices = 0;
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFileFromMemory(ply.data(), ply.size(), steps, "ply");
        if (scene == nullptr || scene->mNumMeshes != 1) {
            state.SkipWithError("Assimp could not read the grid");
            return;
        }
        vertices = scene->mMeshes[0]->mNumVertices;
        benchmark::DoNotOptimize(vertices);
    }
    state.counters["vertices"] = vertices;
}

void BM_ImportAssimpPeer(benchmark::State& state)
{
    AssimpImport(state, 0);
}
BENCHMARK(BM_ImportAssimpPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportJoinAndCacheAssimpPeer(benchmark::State& state)
{
    AssimpImport(state, aiProcess_JoinIdenticalVertices | aiProcess_ImproveCacheLocality);
}
BENCHMARK(BM_ImportJoinAndCacheAssimpPeer)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace
} // namespace vx
