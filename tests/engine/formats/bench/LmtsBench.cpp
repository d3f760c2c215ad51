// The LMTS reader and writer on a mesh of 1,002,528 triangles (a grid of 708 x 708 cells, one subset), beside
// Assimp importing the same mesh as OBJ and as PLY without post-processing, and beside reading the LMTS file's
// bytes into a memory stream. Ours loads into one reused free form with a material and a lightmap library and
// writes through SaveToFile (a temporary file renamed over the target).
#include "engine/formats/support/LMTSFixtures.h"
#include "engine/formats/support/ModelFixtures.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLMaterial.h"
#include "support/TempFolder.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vx {
namespace {

class TLmtsBenchFiles {
public:
    TLmtsBenchFiles() : folder_("lmts_bench")
    {
        const fixtures::TIndexedMesh mesh = fixtures::GridMesh(708);
        Write("mesh.lmts", fixtures::Lmts(fixtures::LmtsGrid(mesh)));
        Write("mesh.obj", fixtures::Obj(mesh));
        Write("mesh.ply", fixtures::Ply(mesh));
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

TLmtsBenchFiles& Files()
{
    static TLmtsBenchFiles files;
    return files;
}

struct TLmtsMesh {
    TLmtsMesh() : freeForm(new TGLFreeForm(&owner)), materials(new TGLMaterialLibrary(&owner))
    {
        freeForm->SetMaterialLibrary(materials);
        freeForm->SetLightmapLibrary(new TGLMaterialLibrary(&owner));
    }
    TComponent owner{nullptr};
    TGLFreeForm* freeForm;
    TGLMaterialLibrary* materials;
};

void LmtsRead(benchmark::State& state)
{
    const std::string path = Files().Path("mesh.lmts");
    TLmtsMesh mesh;
    for (auto _ : state) {
        mesh.freeForm->LoadFromFile(path);
        benchmark::DoNotOptimize(mesh.freeForm->MeshObjects()->Count());
    }
    state.counters["triangles"] = static_cast<double>(mesh.freeForm->MeshObjects()->TriangleCount());
}

void LmtsWrite(benchmark::State& state)
{
    TLmtsMesh mesh;
    mesh.freeForm->LoadFromFile(Files().Path("mesh.lmts"));
    const std::string out = Files().Path("written.lmts");
    for (auto _ : state)
        mesh.freeForm->SaveToFile(out);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(out)));
}

void LmtsAssimp(benchmark::State& state, const std::string& name)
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

void LmtsBytes(benchmark::State& state)
{
    const std::string path = Files().Path("mesh.lmts");
    TMemoryStream stream;
    for (auto _ : state) {
        stream.LoadFromFile(path);
        benchmark::DoNotOptimize(stream.Memory());
    }
    state.counters["bytes"] = static_cast<double>(stream.Size());
}

BENCHMARK(LmtsRead)->Unit(benchmark::kMillisecond);
BENCHMARK(LmtsWrite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LmtsAssimp, Obj, "mesh.obj")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LmtsAssimp, Ply, "mesh.ply")->Unit(benchmark::kMillisecond);
BENCHMARK(LmtsBytes)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
