// The B3D reader on a generated model of 300,000 triangles (a grid of 500 x 300 cells, two triangles a cell, with
// normals and texture coordinates) in 50 triangle sets of 50 textured brushes, beside Assimp importing the same file
// without post-processing (one reused importer). Ours loads through LoadFromFile of one reused free form with a
// material library.
#include "engine/formats/support/B3DFixtures.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLMaterial.h"
#include "support/TempFolder.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace vx {
namespace {

class TB3dBenchFile {
public:
    TB3dBenchFile() : folder_("b3d_bench")
    {
        const std::string data = fixtures::B3DGrid(500, 300, 50);
        std::ofstream file(Path(), std::ios::binary);
        file.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    std::string Path() const { return (folder_.Path() / "grid.b3d").string(); }

private:
    TTempFolder folder_;
};

TB3dBenchFile& File()
{
    static TB3dBenchFile file;
    return file;
}

void OursB3d(benchmark::State& state)
{
    const std::string path = File().Path();
    TComponent owner(nullptr);
    auto* ff = new TGLFreeForm(&owner);
    auto* materials = new TGLMaterialLibrary(&owner);
    ff->SetMaterialLibrary(materials);
    for (auto _ : state) {
        materials->Materials()->Clear();
        ff->LoadFromFile(path);
        benchmark::DoNotOptimize(ff->MeshObjects()->Count());
    }
    state.counters["triangles"] = static_cast<double>(ff->MeshObjects()->TriangleCount());
}

void AssimpB3d(benchmark::State& state)
{
    const std::string path = File().Path();
    Assimp::Importer importer;
    unsigned faces = 0;
    for (auto _ : state) {
        const aiScene* scene = importer.ReadFile(path, 0);
        if (scene == nullptr) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        faces = 0;
        for (unsigned m = 0; m < scene->mNumMeshes; ++m)
            faces += scene->mMeshes[m]->mNumFaces;
        benchmark::DoNotOptimize(scene);
    }
    state.counters["triangles"] = faces;
}

BENCHMARK(OursB3d)->Unit(benchmark::kMillisecond);
BENCHMARK(AssimpB3d)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
