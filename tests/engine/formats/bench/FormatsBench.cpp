// The model readers on generated files of about a million triangles. STL (binary and ASCII), PLY and OBJ run beside
// Assimp importing the same file without post-processing (one reused importer); TIN, GTS, OCT and NMF, which Assimp
// does not read, beside reading the same bytes into a memory stream. Ours loads through LoadFromFile of one reused
// free form (an actor for MD2 and MS3D), without scaling or centring. VX_FORMATS_BENCH_CELLS sets the grid (two
// triangles a cell; default 708).
#include "engine/formats/support/ModelFixtures.h"
#include "engine/formats/support/MorphModelFixtures.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLMaterial.h"
#include "support/TempFolder.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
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
        Write("mesh.obj", Obj(mesh));
        // The animated formats at their own sizes: MD2 of 200 frames of 2,025 vertices, MD3 and MDC of 4 surfaces
        // of 3,969 vertices and 100 frames, MS3D of 28,800 triangles with 100 joints of 200 keys (Assimp refuses
        // group triangle indices above 32,767).
        Write("model.md2", Md2(Md2Grid(44, 200)));
        Write("model.md3", Md3(Md3Grid(4, 62, 100)));
        Write("model.mdc", Mdc(MdcGrid(4, 62, 100)));
        Write("model.ms3d", Ms3d(Ms3dGrid(120, 100, 200)));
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

// Into an actor, which also gets the animations and the skeleton.
void OursActor(benchmark::State& state, const std::string& name)
{
    const std::string path = Files().Path(name);
    TGLActor actor(nullptr);
    TGLMaterialLibrary materials(nullptr);
    actor.SetMaterialLibrary(&materials);
    for (auto _ : state) {
        // The library would otherwise gain a material of a new name at every load.
        materials.Materials()->Clear();
        actor.LoadFromFile(path);
        benchmark::DoNotOptimize(actor.MeshObjects()->Count());
    }
    state.counters["triangles"] = static_cast<double>(actor.MeshObjects()->TriangleCount());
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

// Writing the OBJ file read from name; bytes processed are those written.
void OursWrite(benchmark::State& state, const std::string& name)
{
    TGLFreeForm freeForm(nullptr);
    freeForm.LoadFromFile(Files().Path(name));
    const std::string out = Files().Path("written_" + name);
    for (auto _ : state)
        freeForm.SaveToFile(out);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(out)));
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
BENCHMARK_CAPTURE(Ours, Obj, "mesh.obj")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Assimp, Obj, "mesh.obj")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursWrite, Obj, "mesh.obj")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, Tin, "mesh.tin")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MemoryStream, Tin, "mesh.tin")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, Gts, "mesh.gts")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MemoryStream, Gts, "mesh.gts")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, Oct, "mesh.oct")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MemoryStream, Oct, "mesh.oct")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, Nmf, "mesh.nmf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MemoryStream, Nmf, "mesh.nmf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursActor, Md2, "model.md2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Assimp, Md2, "model.md2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, Md3, "model.md3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Assimp, Md3, "model.md3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, Mdc, "model.mdc")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Assimp, Mdc, "model.mdc")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursActor, Ms3d, "model.ms3d")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Assimp, Ms3d, "model.ms3d")->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
