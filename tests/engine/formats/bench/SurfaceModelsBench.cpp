// The VRML reader on a height-field grid of 200,000 triangles in 20 material bands with a crease angle, beside
// Assimp importing the same mesh as OBJ without post-processing (Assimp reads no VRML 1.0) and beside reading the
// VRML file's bytes into a memory stream; and the engine mesh of a 16 × 16 cubic B-spline surface at 200 samples a
// direction, beside reading the NURBS file's bytes into a memory stream and beside a plain de Boor loop evaluating
// the same 40,000 points.
#include "engine/formats/GLParametricSurfaces.h"
#include "engine/formats/support/SurfaceModelFixtures.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLMaterial.h"
#include "support/TempFolder.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace vx {
namespace {

// Times loading a banded grid mesh and evaluating a B-spline surface, each beside simpler work on
// the same data. These constants size both the generated files and the code that indexes into
// them, so a change here reaches the two sides together. The mesh benchmarks load a file from the
// shared static folder in each iteration. The surface benchmarks build a TSurface from the NURBS
// file before timing, then evaluate it through the mesh object, through the grid function alone,
// or point by point with DeBoorPoint. The last of these first compares its points with the
// engine's and reports an error instead of a time if they differ.
constexpr int cColumns = 500, cRows = 200, cBands = 20;
constexpr int cControlPoints = 16, cSamples = 200;

class TSurfaceBenchFiles {
public:
    TSurfaceBenchFiles() : folder_("surface_models_bench")
    {
        Write("grid.wrl", fixtures::VRMLGrid(cColumns, cRows, cBands));
        Write("grid.obj", fixtures::OBJGrid(cColumns, cRows, cBands));
        Write("grid.nurbs", fixtures::NurbsGrid(cControlPoints, 4));
    }
    std::string Path(const std::string& name) const { return (folder_.Path() / name).string(); }

private:
    void Write(const std::string& name, const std::string& data) const
    {
        std::ofstream file(Path(name), std::ios::binary);
        file.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    TTempFolder folder_;
};

TSurfaceBenchFiles& Files()
{
    static TSurfaceBenchFiles files;
    return files;
}

void OursVrml(benchmark::State& state)
{
    const std::string path = Files().Path("grid.wrl");
    // Both components below are created under this owner, which is why nothing here deletes them.
    TComponent owner(nullptr);
    auto* freeForm = new TGLFreeForm(&owner);
    auto* materials = new TGLMaterialLibrary(&owner);
    freeForm->SetMaterialLibrary(materials);
    for (auto _ : state) {
        // Each load starts with an empty library, as the first one does, so the materials counter
        // shows what a single load adds. The clearing is inside the measured time.
        materials->Materials()->Clear();
        freeForm->LoadFromFile(path);
        benchmark::DoNotOptimize(freeForm->MeshObjects()->Count());
    }
    state.counters["triangles"] = static_cast<double>(freeForm->MeshObjects()->TriangleCount());
    // Covers the first mesh object only, while the triangle counter above covers the whole list.
    state.counters["vertices"] = static_cast<double>(freeForm->MeshObjects()->Items(0)->Vertices()->Count());
    state.counters["materials"] = static_cast<double>(materials->Materials()->Count());
}

void AssimpObj(benchmark::State& state)
{
    const std::string path = Files().Path("grid.obj");
    Assimp::Importer importer;
    unsigned faces = 0;
    for (auto _ : state) {
        const aiScene* scene = importer.ReadFile(path, 0);
        if (scene == nullptr) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        // Reset in each iteration so that the counter holds the faces of one import. The sum runs
        // over all meshes because an importer may split the grid by material.
        faces = 0;
        for (unsigned m = 0; m < scene->mNumMeshes; ++m)
            faces += scene->mMeshes[m]->mNumFaces;
        benchmark::DoNotOptimize(faces);
    }
    // Without post-processing the faces are not triangulated, so 500 x 200 cells count as 100,000
    // quads against the 200,000 triangles of OursVrml.
    state.counters["quads"] = faces;
}

void BytesVrml(benchmark::State& state)
{
    const std::string path = Files().Path("grid.wrl");
    TMemoryStream stream;
    for (auto _ : state) {
        stream.LoadFromFile(path);
        benchmark::DoNotOptimize(stream.Memory());
    }
    state.counters["bytes"] = static_cast<double>(stream.Size());
}

void BytesNurbs(benchmark::State& state)
{
    const std::string path = Files().Path("grid.nurbs");
    TMemoryStream stream;
    for (auto _ : state) {
        stream.LoadFromFile(path);
        benchmark::DoNotOptimize(stream.Memory());
    }
    state.counters["bytes"] = static_cast<double>(stream.Size());
}

// The grid file as an engine-evaluated cubic surface: its orders become degrees, which its clamped knots fit.
struct TSurface {
    TSurface() : freeForm(new TGLFreeForm(&owner))
    {
        freeForm->LoadFromFile(Files().Path("grid.nurbs"));
        surface = dynamic_cast<TMOParametricSurface*>(freeForm->MeshObjects()->Items(0));
        // Degree 3 must agree with p in DeBoorPoint and with the degrees passed to
        // BuildBSplineGrid, or the benchmarks would evaluate different surfaces.
        surface->SetUOrder(3);
        surface->SetVOrder(3);
        surface->SetSampleCount(cSamples);
        surface->SetEvaluator(evEngine);
    }
    // Must stay declared before freeForm: members are constructed in this order, and the free
    // form's constructor is given the owner's address.
    TComponent owner{nullptr};
    TGLFreeForm* freeForm;
    TMOParametricSurface* surface = nullptr;
};

// The point at (u, v) by de Boor's algorithm on the surface's knots, degree 3 both ways.
TAffineVector DeBoorPoint(const TMOParametricSurface* s, float u, float v)
{
    constexpr int p = 3;
    const int n = cControlPoints;
    // Finds the knot interval holding t, from k = 3 up to n - 1 = 15. The upper bound matters at t
    // = 1, where t is not below any knot: the search stops at 15 instead of running on into the
    // repeated end knots.
    auto span = [&](const TSingleList* knots, float t) {
        int k = p;
        while (k < n - 1 && t >= knots->Items(k + 1))
            ++k;
        return k;
    };
    const int su = span(s->UKnots(), u), sv = span(s->VKnots(), v);
    // Works in place on the caller's four points. j runs downwards so that d[j - 1] still holds
    // the value of the previous round when d[j] is computed; upwards it would already be
    // overwritten.
    auto deBoor = [&](const TSingleList* knots, int k, float t, TAffineVector(&d)[p + 1]) {
        for (int r = 1; r <= p; ++r)
            for (int j = p; j >= r; --j) {
                // Turns the local index into a knot index: with k = 15 and r = 1, j = 3 gives i =
                // 15, and the blend runs between knots 15 and 18.
                const int i = j + k - p;
                const float left = knots->Items(i), right = knots->Items(i + 1 + p - r);
                // Repeated knots can make the interval empty; the weight is then 0, which avoids a
                // division by zero and takes d[j - 1] unchanged.
                const float a = right != left ? (t - left) / (right - left) : 0;
                for (int c = 0; c < 3; ++c)
                    d[j][c] = (1 - a) * d[j - 1][c] + a * d[j][c];
            }
        return d[p];
    };
    // The surface is reduced one direction at a time: four control points along u give one point
    // for each of four rows, and those four points are then reduced along v.
    TAffineVector rows[p + 1];
    const TAffineVector* points = s->ControlPoints()->List();
    for (int r = 0; r <= p; ++r) {
        TAffineVector d[p + 1];
        // Control points are stored with u running fastest, n to a row. For su = 15 and sv = 3 the
        // first row reads indexes 12 to 15 and the second 28 to 31.
        for (int j = 0; j <= p; ++j)
            d[j] = points[su - p + j + n * (sv - p + r)];
        rows[r] = deBoor(s->UKnots(), su, u, d);
    }
    return deBoor(s->VKnots(), sv, v, rows);
}

void OursSurfaceMesh(benchmark::State& state)
{
    TSurface s;
    for (auto _ : state) {
        s.surface->Prepare();
        benchmark::DoNotOptimize(s.surface->Vertices()->List());
    }
    state.counters["vertices"] = static_cast<double>(s.surface->Vertices()->Count());
}

void OursSurfaceGrid(benchmark::State& state)
{
    TSurface s;
    TAffineVectorList grid;
    for (auto _ : state) {
        // Calls the grid evaluation directly with the surface's knots and control points, so the
        // mesh object's Prepare is left out of this time.
        BuildBSplineGrid(cSamples, 3, 3, cControlPoints, cControlPoints, s.surface->UKnots(), s.surface->VKnots(),
                         s.surface->ControlPoints(), &grid);
        benchmark::DoNotOptimize(grid.List());
    }
}

void DeBoorGrid(benchmark::State& state)
{
    TSurface s;
    // Allocated once before the loop, so the timed part only fills it.
    std::vector<TAffineVector> grid(static_cast<size_t>(cSamples * cSamples));
    // The peer must give the same surface: both evaluate u, v over 0 .. 1 of the same knots.
    s.surface->Prepare();
    // The largest difference in any single coordinate over all 40,000 points, found before timing
    // starts.
    float worst = 0;
    for (int r = 0; r < cSamples; ++r)
        for (int c = 0; c < cSamples; ++c) {
            // Dividing by 199 makes column 0 give 0 and column 199 give exactly 1, so both edges
            // are sampled. The cast comes first because an integer division would give 0 for every
            // column but the last.
            const TAffineVector a =
                DeBoorPoint(s.surface, static_cast<float>(c) / (cSamples - 1), static_cast<float>(r) / (cSamples - 1));
            // Vertices are taken row by row with u along the row: column 5 of row 2 is index 405.
            const TAffineVector b = s.surface->Vertices()->Items(c + cSamples * r);
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::fabs(a[k] - b[k]));
        }
    // The two evaluations may round differently in float, so a small difference is accepted.
    if (worst > 1e-4f) {
        state.SkipWithError("the de Boor points differ from the engine's");
        return;
    }
    for (auto _ : state) {
        for (int r = 0; r < cSamples; ++r)
            for (int c = 0; c < cSamples; ++c)
                grid[static_cast<size_t>(c + cSamples * r)] = DeBoorPoint(
                    s.surface, static_cast<float>(c) / (cSamples - 1), static_cast<float>(r) / (cSamples - 1));
        benchmark::DoNotOptimize(grid.data());
    }
    state.counters["worst"] = worst;
}

BENCHMARK(OursVrml)->Unit(benchmark::kMillisecond);
BENCHMARK(AssimpObj)->Unit(benchmark::kMillisecond);
BENCHMARK(BytesVrml)->Unit(benchmark::kMillisecond);
BENCHMARK(OursSurfaceMesh)->Unit(benchmark::kMillisecond);
BENCHMARK(BytesNurbs)->Unit(benchmark::kMillisecond);
BENCHMARK(OursSurfaceGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(DeBoorGrid)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
