// The skeletal readers beside Assimp importing the same generated files without post-processing: an md5mesh of
// 99,856 vertices on 200 joints, an md5anim of 200 joints x 1,000 frames, an smd reference of 301,088 triangles;
// and the smd writer's throughput. Ours reads into one reused actor without a material library.
#include "engine/formats/support/SkeletalModelFixtures.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "support/TempFolder.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace vx {
namespace {

using namespace fixtures;

// Times reading a skeletal model, adding an animation to one, and writing one back out, with
// Assimp importing the same files for comparison. The generated files belong to one static object,
// built on the first call to Files and kept for the rest of the run, so generating them stays
// outside the timing loops. The model and import benchmarks take the file name as an argument,
// which lets one function serve several formats. The animation benchmark needs two files in order:
// the model that supplies the joints, then the animation added to it.
class TSkeletalBenchFiles {
public:
    TSkeletalBenchFiles() : folder_("skeletal_bench")
    {
        // A grid of 315 x 315 cells has 316 x 316 = 99,856 vertices.
        Write("model.md5mesh", Md5MeshGrid(315, 200));
        // The joints of the animated model, on a small mesh.
        Write("chain.md5mesh", Md5MeshGrid(1, 200));
        // The 200 joints must match those of chain.md5mesh, which is loaded before this animation
        // is added.
        Write("walk.md5anim", Md5AnimChain(200, 1000));
        // 388 x 388 cells of two triangles each make 301,088 triangles.
        Write("model.smd", SmdGrid(388, 50));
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

TSkeletalBenchFiles& Files()
{
    static TSkeletalBenchFiles files;
    return files;
}

void OursModel(benchmark::State& state, const std::string& name)
{
    const std::string path = Files().Path(name);
    TGLActor actor(nullptr);
    for (auto _ : state) {
        actor.LoadFromFile(path);
        benchmark::DoNotOptimize(actor.MeshObjects()->Count());
    }
    state.counters["triangles"] = static_cast<double>(actor.MeshObjects()->TriangleCount());
}

void OursAnimation(benchmark::State& state)
{
    const std::string model = Files().Path("chain.md5mesh");
    const std::string animation = Files().Path("walk.md5anim");
    TGLActor actor(nullptr);
    for (auto _ : state) {
        // Each animation is added to a model that has just been loaded, so no iteration works on
        // the result of the one before. The pause keeps that load out of the measured time.
        state.PauseTiming();
        actor.LoadFromFile(model);
        state.ResumeTiming();
        actor.AddDataFromFile(animation);
        benchmark::DoNotOptimize(actor.Skeleton()->Frames()->Count());
    }
    // Read after the loop, so it describes the last model and animation loaded, not a total over
    // the iterations.
    state.counters["frames"] = static_cast<double>(actor.Skeleton()->Frames()->Count());
}

void AssimpImport(benchmark::State& state, const std::string& name)
{
    const std::string path = Files().Path(name);
    Assimp::Importer importer;
    for (auto _ : state) {
        const aiScene* scene = importer.ReadFile(path, 0);
        if (scene == nullptr) {
            // The error is recorded before leaving the loop early, so the report shows the failed
            // import instead of a time.
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        benchmark::DoNotOptimize(scene);
    }
}

void OursSmdWriter(benchmark::State& state)
{
    TGLActor actor(nullptr);
    // Loaded once before the loop, so only the writing is timed.
    actor.LoadFromFile(Files().Path("model.smd"));
    TMemoryStream stream;
    int64_t bytes = 0;
    for (auto _ : state) {
        // Emptied each time so that Size below is the output of one save and not a growing total.
        stream.Clear();
        actor.SaveToStream("out.smd", &stream);
        bytes += stream.Size();
    }
    // The rate is computed from the total over all iterations, which is why bytes is summed in the
    // loop.
    state.SetBytesProcessed(bytes);
}

BENCHMARK_CAPTURE(OursModel, Md5Mesh, "model.md5mesh")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AssimpImport, Md5Mesh, "model.md5mesh")->Unit(benchmark::kMillisecond);
BENCHMARK(OursAnimation)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AssimpImport, Md5Anim, "walk.md5anim")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursModel, Smd, "model.smd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AssimpImport, Smd, "model.smd")->Unit(benchmark::kMillisecond);
BENCHMARK(OursSmdWriter)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
