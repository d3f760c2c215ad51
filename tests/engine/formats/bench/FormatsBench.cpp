// The model readers on generated files of about a million triangles. STL (binary and ASCII) and PLY run beside
// Assimp importing the same file without post-processing (one reused importer); TIN, GTS, OCT and NMF, which Assimp
// does not read, beside reading the same bytes into a memory stream. Ours loads through LoadFromFile of one reused
// free form, without scaling or centring. VX_FORMATS_BENCH_CELLS sets the grid (two triangles a cell; default 708).
#include "engine/formats/support/ModelFixtures.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "support/TempFolder.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace vx {
namespace {

using namespace fixtures;

// The generated files, written once on first use and removed at exit.
class TBenchFiles {
public:
    TBenchFiles() : folder_("formats_bench")
    {
        const char* cells = std::getenv("VX_FORMATS_BENCH_CELLS");
        const TIndexedMesh mesh = GridMesh(cells != nullptr ? std::atoi(cells) : 708);
        Write("binary.stl", BinaryStl(Triangles(mesh)));
        Write("ascii.stl", AsciiStl(Triangles(mesh)));
        Write("mesh.ply", Ply(mesh));
        Write("mesh.tin", Tin(mesh));
        Write("mesh.gts", Gts(mesh));
        Write("mesh.oct", Oct(mesh));
        Write("mesh.nmf", Nmf(mesh));
    }

    std::string Path(const std::string& name) const { return (folder_.Path() / name).string(); }

private:
    void Write(const std::string& name, const std::string& data)
    {
        std::ofstream file(folder_.Path() / name, std::ios::binary);
        file.write(data.data(), static_cast<std::streamsize>(data.size()));
    }

    TTempFolder folder_;
};

TBenchFiles& Files()
{
    static TBenchFiles files;
    return files;
}

void Ours(benchmark::State& state, const std::string& name)
{
    const std::string path = Files().Path(name);
    TGLFreeForm freeForm(nullptr);
    for (auto _ : state) {
        freeForm.LoadFromFile(path);
        benchmark::DoNotOptimize(freeForm.MeshObjects()->Count());
    }
    state.counters["triangles"] = static_cast<double>(freeForm.MeshObjects()->TriangleCount());
}

void Assimp(benchmark::State& state, const std::string& name)
{
    const std::string path = Files().Path(name);
    Assimp::Importer importer;
    unsigned faces = 0;
    for (auto _ : state) {
        const aiScene* scene = importer.ReadFile(path, 0);
        if (scene == nullptr) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        faces = scene->mNumMeshes > 0 ? scene->mMeshes[0]->mNumFaces : 0;
        benchmark::DoNotOptimize(scene);
    }
    state.counters["triangles"] = faces;
}

void MemoryStream(benchmark::State& state, const std::string& name)
{
    const std::string path = Files().Path(name);
    TMemoryStream stream;
    for (auto _ : state) {
        stream.LoadFromFile(path);
        benchmark::DoNotOptimize(stream.Memory());
    }
}

BENCHMARK_CAPTURE(Ours, BinaryStl, "binary.stl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Assimp, BinaryStl, "binary.stl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, AsciiStl, "ascii.stl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Assimp, AsciiStl, "ascii.stl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, Ply, "mesh.ply")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Assimp, Ply, "mesh.ply")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, Tin, "mesh.tin")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MemoryStream, Tin, "mesh.tin")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, Gts, "mesh.gts")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MemoryStream, Gts, "mesh.gts")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, Oct, "mesh.oct")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MemoryStream, Oct, "mesh.oct")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, Nmf, "mesh.nmf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MemoryStream, Nmf, "mesh.nmf")->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
