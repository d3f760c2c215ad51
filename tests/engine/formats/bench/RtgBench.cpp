// The formatted scanner over 1,000,000 RTG vertex lines beside glibc's sscanf with the same format, and the RTG
// reader on an object of 500,000 polygons (a grid of 500 x 500 cells) beside Assimp importing the same mesh as OBJ
// and as PLY without post-processing, and beside reading the RTG file's bytes into a memory stream.
#include "engine/formats/Scanf.h"
#include "engine/formats/support/ModelFixtures.h"
#include "engine/formats/support/RTGFixtures.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "support/TempFolder.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace vx {
namespace {

// Times two things: parsing number lines held in memory, and loading one grid mesh from disk in
// several formats. The lines and the mesh files live in function-local statics, so each set is
// built on first use and then shared by the benchmarks that need it. Each benchmark fetches its
// data before its timing loop, which keeps the building out of the measured time. The line
// benchmarks walk the same strings and differ only in the parser; the mesh benchmarks ask the
// shared folder for a path, load that file once an iteration and report a counter read from the
// last load.
const std::vector<std::string>& VertexLines()
{
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> result;
        result.reserve(1000000);
        char line[96];
        for (int i = 0; i < 1000000; ++i) {
            // For i = 1234 this prints "1234 117 -0.25 0.251": 0.5 * 234, -0.25 * 1, and 1234 % 11
            // = 2, times 0.125, plus 0.001. The values vary in length and sign, and the longest
            // line stays well below the 96 bytes.
            const int n = std::snprintf(line, sizeof line, "%d %g %g %g", i, 0.5 * (i % 1000), -0.25 * (i / 1000),
                                        static_cast<double>(i % 11) * 0.125 + 1e-3);
            // snprintf returns the length without the closing NUL, so n is the exact size of the
            // string, provided the line was not cut short.
            result.emplace_back(line, static_cast<size_t>(n));
        }
        return result;
    }();
    return lines;
}

void ScanFormattedLines(benchmark::State& state)
{
    const std::vector<std::string>& lines = VertexLines();
    int32_t index = 0;
    float x = 0, y = 0, z = 0;
    for (auto _ : state) {
        double sum = 0;
        for (const std::string& line : lines) {
            ScanFormatted(line, "%d %f %f %f", &index, &x, &y, &z);
            sum += x + y + z;
        }
        // The sum depends on the parsed values, and keeping it alive stops the compiler from
        // dropping the additions as unused work.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(lines.size()));
}

void SscanfLines(benchmark::State& state)
{
    const std::vector<std::string>& lines = VertexLines();
    int index = 0;
    float x = 0, y = 0, z = 0;
    for (auto _ : state) {
        double sum = 0;
        for (const std::string& line : lines) {
            std::sscanf(line.c_str(), "%d %f %f %f", &index, &x, &y, &z);
            sum += x + y + z;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(lines.size()));
}

class TRtgBenchFiles {
public:
    TRtgBenchFiles() : folder_("rtg_bench")
    {
        // One mesh feeds all three writers, so the files differ in format and not in geometry.
        const fixtures::TIndexedMesh mesh = fixtures::GridMesh(500);
        Write("mesh.rtg", fixtures::Rtg(mesh));
        Write("mesh.obj", fixtures::Obj(mesh));
        Write("mesh.ply", fixtures::Ply(mesh));
    }
    std::string Path(const std::string& name) const { return (folder_.Path() / name).string(); }

private:
    void Write(const std::string& name, const std::string& data) const
    {
        // Binary mode keeps the bytes as the fixture made them. The stream closes when the
        // function returns, so the data is flushed before a benchmark opens the file.
        std::ofstream file(Path(name), std::ios::binary);
        file.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    TTempFolder folder_;
};

TRtgBenchFiles& Files()
{
    static TRtgBenchFiles files;
    return files;
}

void RtgOurs(benchmark::State& state)
{
    const std::string path = Files().Path("mesh.rtg");
    // One free form takes all the loads, so whatever a load does about the mesh already there is
    // timed too.
    TGLFreeForm freeForm(nullptr);
    for (auto _ : state) {
        freeForm.LoadFromFile(path);
        benchmark::DoNotOptimize(freeForm.MeshObjects()->Count());
    }
    state.counters["triangles"] = static_cast<double>(freeForm.MeshObjects()->TriangleCount());
}

void RtgAssimp(benchmark::State& state, const std::string& name)
{
    const std::string path = Files().Path(name);
    Assimp::Importer importer;
    unsigned faces = 0;
    for (auto _ : state) {
        // The flags value 0 asks for no post-processing. The importer owns the scene and releases
        // it at the next ReadFile, so the pointer holds for one iteration and that release is part
        // of the time.
        const aiScene* scene = importer.ReadFile(path, 0);
        if (scene == nullptr) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        // Counts the first mesh only, and gives 0 for a scene without meshes.
        faces = scene->mNumMeshes > 0 ? scene->mMeshes[0]->mNumFaces : 0;
        benchmark::DoNotOptimize(scene);
    }
    state.counters["triangles"] = faces;
}

void RtgBytes(benchmark::State& state)
{
    const std::string path = Files().Path("mesh.rtg");
    TMemoryStream stream;
    for (auto _ : state) {
        // The same file as in RtgOurs without any parsing, which shows how much of that time is
        // plain file reading.
        stream.LoadFromFile(path);
        benchmark::DoNotOptimize(stream.Memory());
    }
    state.counters["bytes"] = static_cast<double>(stream.Size());
}

BENCHMARK(ScanFormattedLines)->Unit(benchmark::kMillisecond);
BENCHMARK(SscanfLines)->Unit(benchmark::kMillisecond);
BENCHMARK(RtgOurs)->Unit(benchmark::kMillisecond);
// The second argument only labels the case in the report; the third is the file name and must
// match one that TRtgBenchFiles writes.
BENCHMARK_CAPTURE(RtgAssimp, Obj, "mesh.obj")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RtgAssimp, Ply, "mesh.ply")->Unit(benchmark::kMillisecond);
BENCHMARK(RtgBytes)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
