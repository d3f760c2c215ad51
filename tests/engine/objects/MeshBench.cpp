// Triangle extraction and normals of a large face-grouped mesh, and the vertex-cache reordering beside the
// reference optimiser of the same job.
#include "engine/base/MeshUtils.h"
#include "engine/objects/GLVectorFileObjects.h"

#include <benchmark/benchmark.h>

#ifdef VX_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace vx {
namespace {

// A grid of columns x rows quads, two triangles each, row by row.
void GridIndices(int columns, int rows, std::vector<uint32_t>& indices)
{
    indices.clear();
    // Six indices a quad. The cast comes first so that the product is computed in size_t and not
    // in int.
    indices.reserve(static_cast<size_t>(columns) * rows * 6);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            // A row of quads has one more vertex than it has columns. With 1000 columns, the quad
            // at x = 2, y = 1 starts at 1 * 1001 + 2 = 1003.
            const uint32_t v = static_cast<uint32_t>(y * (columns + 1) + x);
            const uint32_t c = static_cast<uint32_t>(columns);
            // Both triangles wind the same way. For v = 0 and 1000 columns they are (0, 1, 1001)
            // and (1, 1002, 1001), sharing the edge between 1 and 1001.
            indices.insert(indices.end(), {v, v + 1, v + c + 1, v + 1, v + c + 2, v + c + 1});
        }
}

// 1,000,000 triangles in 100 face groups over a shared grid of vertices.
std::unique_ptr<TMeshObject> GridMesh()
{
    // 1000 * 500 quads of two triangles each give the million.
    const int columns = 1000, rows = 500;
    auto mo = std::make_unique<TMeshObject>();
    mo->SetMode(momFaceGroups);
    // Both bounds are inclusive, which gives the 1001 * 501 vertices the indices refer to. The
    // three lists grow together, so one index serves them all.
    for (int y = 0; y <= rows; ++y)
        for (int x = 0; x <= columns; ++x) {
            mo->Vertices()->Add(static_cast<float>(x), static_cast<float>(y), 0.0f);
            mo->TexCoords()->Add(static_cast<float>(x) / columns, static_cast<float>(y) / rows);
            mo->Normals()->Add(0.0f, 0.0f, 1.0f);
        }
    std::vector<uint32_t> indices;
    GridIndices(columns, rows, indices);
    // 3,000,000 indices over 100 groups is 30,000 each: 10,000 whole triangles, or five rows of
    // quads. The division is exact, so no index is dropped.
    const size_t perGroup = indices.size() / 100;
    for (size_t g = 0; g < 100; ++g) {
        auto* group = TFGVertexIndexList::CreateOwned(mo->FaceGroups());
        // The highest index is 501,500, so viewing the unsigned values as signed changes none of
        // them.
        group->VertexIndices()->AddIntegers(reinterpret_cast<const int32_t*>(indices.data() + g * perGroup),
                                            static_cast<int>(perGroup));
    }
    return mo;
}

void BM_ExtractTriangles(benchmark::State& state)
{
    auto mo = GridMesh();
    for (auto _ : state) {
        // New lists on every pass, so the time includes growing them and freeing the results.
        TAffineVectorList texCoords, normals;
        std::unique_ptr<TAffineVectorList> triangles(mo->ExtractTriangles(&texCoords, &normals));
        benchmark::DoNotOptimize(triangles->List());
    }
    // Counts triangles, so the reported rate is triangles a second.
    state.SetItemsProcessed(state.iterations() * mo->TriangleCount());
}
BENCHMARK(BM_ExtractTriangles)->Unit(benchmark::kMillisecond);

// The peer: copying the bytes the extraction produces (three lists of 3,000,000 vectors).
void BM_CopySameBytes(benchmark::State& state)
{
    // One million triangles with three corners each make 3,000,000 vectors a list.
    const size_t bytes = 3000000 * sizeof(TAffineVector);
    std::vector<char> source(bytes, 1);
    for (auto _ : state) {
        for (int list = 0; list < 3; ++list) {
            // A plain new[] leaves the memory unset. make_unique would zero it first and add a
            // second pass over the bytes.
            std::unique_ptr<char[]> dest(new char[bytes]);
            std::memcpy(dest.get(), source.data(), bytes);
            benchmark::DoNotOptimize(dest.get());
        }
    }
}
BENCHMARK(BM_CopySameBytes)->Unit(benchmark::kMillisecond);

void BM_BuildNormals(benchmark::State& state)
{
    auto mo = GridMesh();
    TIntegerList indices;
    // Joins the groups into one triangle list. The unchecked cast holds because GridMesh creates
    // no other class of group.
    for (int g = 0; g < mo->FaceGroups()->Count(); ++g)
        indices.Add(static_cast<TFGVertexIndexList*>(mo->FaceGroups()->Items(g))->VertexIndices());
    for (auto _ : state) {
        mo->BuildNormals(&indices, momTriangles);
        benchmark::DoNotOptimize(mo->Normals()->List());
    }
    state.SetItemsProcessed(state.iterations() * (indices.Count() / 3));
}
BENCHMARK(BM_BuildNormals)->Unit(benchmark::kMillisecond);

// Vertex misses per triangle of a first-in first-out cache of 12 entries.
double CacheMissRatio(const uint32_t* indices, size_t count)
{
    std::deque<uint32_t> cache;
    size_t misses = 0;
    for (size_t i = 0; i < count; ++i) {
        bool hit = false;
        for (uint32_t c : cache)
            hit = hit || c == indices[i];
        // A hit leaves the order of the entries alone, which makes the cache first-in first-out
        // and not least recently used.
        if (hit)
            continue;
        ++misses;
        cache.push_back(indices[i]);
        if (cache.size() > 12)
            cache.pop_front();
    }
    return static_cast<double>(misses) / static_cast<double>(count / 3);
}

void BM_ReorderTrianglesForVertexCache(benchmark::State& state)
{
    std::vector<uint32_t> grid;
    GridIndices(1000, 500, grid);
    TIntegerList indices;
    for (auto _ : state) {
        // The reordering works in place, so each pass needs the grid order back. Without the
        // reset, later passes would time input that is already reordered. The refill is kept out
        // of the measurement.
        state.PauseTiming();
        indices.Clear();
        indices.AddIntegers(reinterpret_cast<const int32_t*>(grid.data()), static_cast<int>(grid.size()));
        state.ResumeTiming();
        // 12 matches the cache that CacheMissRatio models, and the product is the number of
        // vertices in the grid.
        ReorderTrianglesForVertexCache(&indices, 12, 1001 * 501);
    }
    // Measured after the loop, when indices still holds the output of the last pass.
    state.counters["input_acmr"] = CacheMissRatio(grid.data(), grid.size());
    state.counters["acmr"] = CacheMissRatio(reinterpret_cast<const uint32_t*>(indices.List()), grid.size());
}
BENCHMARK(BM_ReorderTrianglesForVertexCache)->Unit(benchmark::kMillisecond);

#ifdef VX_HAVE_MESHOPTIMIZER
void BM_PeerOptimizeVertexCache(benchmark::State& state)
{
    std::vector<uint32_t> grid;
    GridIndices(1000, 500, grid);
    const size_t vertexCount = 1001 * 501;
    std::vector<uint32_t> result(grid.size());
    // The result goes to a separate buffer and the grid stays as it was, so no pass needs a reset
    // or a pause.
    for (auto _ : state)
        meshopt_optimizeVertexCache(result.data(), grid.data(), grid.size(), vertexCount);
    state.counters["input_acmr"] = CacheMissRatio(grid.data(), grid.size());
    // Judged by the same 12-entry model as the other benchmark, so the two ratios can be compared.
    state.counters["acmr"] = CacheMissRatio(result.data(), result.size());
}
BENCHMARK(BM_PeerOptimizeVertexCache)->Unit(benchmark::kMillisecond);
#endif

} // namespace
} // namespace vx
