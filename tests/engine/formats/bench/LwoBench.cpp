// The LWO reader on a generated object of 500,000 triangles (a grid of 500 x 500 cells, two triangles a cell, bent so
// that smoothing has work) tagged with four surfaces of their own smoothing angles, with a texture map, beside Assimp
// importing the same file without post-processing (one reused importer). Ours loads through LoadFromFile of one
// reused free form with a material library.
#include "engine/formats/support/LWOFixtures.h"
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

class TLwoBenchFile {
public:
    TLwoBenchFile() : folder_("lwo_bench")
    {
        const std::string data = fixtures::LWOGrid(500, 4, false);
        std::ofstream file(Path(), std::ios::binary);
        file.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    std::string Path() const { return (folder_.Path() / "grid.lwo").string(); }

private:
    TTempFolder folder_;
};

TLwoBenchFile& File()
{
    static TLwoBenchFile file;
    return file;
}

void OursLwo(benchmark::State& state)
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

void AssimpLwo(benchmark::State& state)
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

BENCHMARK(OursLwo)->Unit(benchmark::kMillisecond);
BENCHMARK(AssimpLwo)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
