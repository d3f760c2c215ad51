// The Ghoul2 readers, which Assimp does not read, beside the bound of reading the same file's bytes into a memory
// stream: a GLM of 8 surfaces of 20,000 vertices each (four weights a vertex) loaded into one reused actor with a
// material library, and a GLA of a chain of 100 bones over 500 frames loaded into one reused actor.
#include "engine/formats/support/GL2Fixtures.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLMaterial.h"
#include "support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace vx {
namespace {

class TGl2BenchFiles {
public:
    TGl2BenchFiles() : folder_("gl2_bench")
    {
        Write("model.glm", fixtures::GLMModel(8, 20000));
        Write("animation.gla", fixtures::GLAAnimation(100, 500));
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

TGl2BenchFiles& Files()
{
    static TGl2BenchFiles files;
    return files;
}

void Ours(benchmark::State& state, const std::string& name)
{
    const std::string path = Files().Path(name);
    TComponent owner(nullptr);
    auto* actor = new TGLActor(&owner);
    auto* materials = new TGLMaterialLibrary(&owner);
    actor->SetMaterialLibrary(materials);
    for (auto _ : state) {
        materials->Materials()->Clear();
        actor->LoadFromFile(path);
        benchmark::DoNotOptimize(actor->MeshObjects()->Count());
    }
    state.counters["vertices"] = actor->MeshObjects()->Count() > 0
                                     ? static_cast<double>(actor->MeshObjects()->Items(0)->Vertices()->Count())
                                     : 0.0;
    state.counters["frames"] = static_cast<double>(actor->Skeleton()->Frames()->Count());
}

void Bytes(benchmark::State& state, const std::string& name)
{
    const std::string path = Files().Path(name);
    TMemoryStream stream;
    for (auto _ : state) {
        stream.LoadFromFile(path);
        benchmark::DoNotOptimize(stream.Memory());
    }
    state.counters["bytes"] = static_cast<double>(stream.Size());
}

BENCHMARK_CAPTURE(Ours, Glm, "model.glm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bytes, Glm, "model.glm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, Gla, "animation.gla")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bytes, Gla, "animation.gla")->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
