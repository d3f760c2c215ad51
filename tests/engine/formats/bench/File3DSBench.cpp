// The 3DS chunk tree and database on a generated scene of 64 meshes of 20,000 faces with material and smoothing
// groups, 16 materials with maps and keyframes for every mesh: the tree alone, and the tree with every record read,
// each beside reading the same file into a memory stream; and the whole model reader loading the file into a free
// form with a material library, beside Assimp importing it without post-processing.
#include "engine/formats/File3DS.h"
#include "engine/formats/support/Chunks3DS.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLMaterial.h"
#include "support/TempFolder.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <fstream>

namespace vx {
namespace {

class TScene3DSFile {
public:
    TScene3DSFile() : folder_("formats_bench_3ds")
    {
        std::ofstream file(Path(), std::ios::binary);
        const std::string data = fixtures::Scene3DS(64, 20000, 16);
        file.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    std::string Path() const { return (folder_.Path() / "scene.3ds").string(); }

private:
    TTempFolder folder_;
};

const std::string& ScenePath()
{
    static TScene3DSFile file;
    static const std::string path = file.Path();
    return path;
}

void MemoryStream3DS(benchmark::State& state)
{
    const std::string& path = ScenePath();
    TMemoryStream stream;
    for (auto _ : state) {
        stream.LoadFromFile(path);
        benchmark::DoNotOptimize(stream.Memory());
    }
}

void Tree3DS(benchmark::State& state)
{
    const std::string& path = ScenePath();
    TMemoryStream stream;
    for (auto _ : state) {
        stream.LoadFromFile(path);
        TFile3DS file;
        file.LoadFromStream3DS(&stream);
        benchmark::DoNotOptimize(file.Database().TopChunk);
    }
}

void Records3DS(benchmark::State& state)
{
    const std::string& path = ScenePath();
    TMemoryStream stream;
    size_t faces = 0;
    for (auto _ : state) {
        stream.LoadFromFile(path);
        TFile3DS file;
        file.LoadFromStream3DS(&stream);
        for (int i = 0; i < file.Materials().Count(); ++i)
            benchmark::DoNotOptimize(file.Materials().Material(i));
        faces = 0;
        for (int i = 0; i < file.Objects().MeshCount(); ++i)
            faces += file.Objects().Mesh(i)->FaceArray.size();
        benchmark::DoNotOptimize(file.KeyFramer().Settings());
        for (int i = 0; i < file.KeyFramer().MeshMotionCount(); ++i)
            benchmark::DoNotOptimize(file.KeyFramer().MeshMotion(i));
    }
    state.counters["triangles"] = static_cast<double>(faces);
}

void FreeForm3DS(benchmark::State& state)
{
    const std::string& path = ScenePath();
    TGLFreeForm freeForm(nullptr);
    TGLMaterialLibrary materials(nullptr);
    freeForm.SetMaterialLibrary(&materials);
    for (auto _ : state) {
        // Without the clearing, the second load would find every material made already.
        materials.Materials()->Clear();
        freeForm.LoadFromFile(path);
        benchmark::DoNotOptimize(freeForm.MeshObjects()->Count());
    }
    state.counters["triangles"] = static_cast<double>(freeForm.MeshObjects()->TriangleCount());
}

void Assimp3DS(benchmark::State& state)
{
    const std::string& path = ScenePath();
    Assimp::Importer importer;
    unsigned faces = 0;
    for (auto _ : state) {
        const aiScene* scene = importer.ReadFile(path, 0);
        if (scene == nullptr) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        faces = 0;
        for (unsigned i = 0; i < scene->mNumMeshes; ++i)
            faces += scene->mMeshes[i]->mNumFaces;
        benchmark::DoNotOptimize(scene);
    }
    state.counters["triangles"] = faces;
}

BENCHMARK(MemoryStream3DS)->Unit(benchmark::kMillisecond);
BENCHMARK(Tree3DS)->Unit(benchmark::kMillisecond);
BENCHMARK(Records3DS)->Unit(benchmark::kMillisecond);
BENCHMARK(FreeForm3DS)->Unit(benchmark::kMillisecond);
BENCHMARK(Assimp3DS)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
