// The 3DS chunk tree and database on a generated scene of 64 meshes of 20,000 faces with material and smoothing
// groups, 16 materials with maps and keyframes for every mesh: the tree alone, and the tree with every record read,
// each beside reading the same file into a memory stream.
#include "engine/formats/File3DS.h"
#include "engine/formats/support/Chunks3DS.h"
#include "support/TempFolder.h"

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

BENCHMARK(MemoryStream3DS)->Unit(benchmark::kMillisecond);
BENCHMARK(Tree3DS)->Unit(benchmark::kMillisecond);
BENCHMARK(Records3DS)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
