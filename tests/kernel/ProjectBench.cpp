// A project of 20 worlds, each with a scene of a few hundred objects and a stored file: building its image and
// parsing it back, beside the peer that only reads and inflates the same world entries (and deflates them, for the
// build).
#include "engine/objects/GLObjects.h"
#include "engine/scene/GLStage.h"
#include "engine/window/GLWin32Viewer.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/VelmarProject.h"
#include "kernel/VelmarWorld.h"
#include "rtl/ZLib.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace vx {
namespace {

constexpr int WorldCount = 20;
constexpr int ObjectsPerWorld = 200;

// The project, built afresh by each benchmark so that it is gone before the libraries shut down.
struct TProjectSet {
    TComponent owner{nullptr};
    TGLStageViewer* viewer = new TGLStageViewer(&owner);
    TVelmarProject* project = TVelmarProject::CreateEx(&owner, XPlayerNP, viewer);

    TProjectSet()
    {
        for (int w = 0; w < WorldCount; ++w) {
            if (w > 0)
                project->AddNewWorld();
            TWorld* world = project->World()->World();
            for (int i = 0; i < ObjectsPerWorld; ++i) {
                auto* cube = new TGLCube(world->Scene());
                world->Obj_GetNewName(cube);
                world->Scene()->Objects()->AddChild(cube);
            }
            TMemoryStream content;
            std::vector<uint8_t> bytes(16384);
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<uint8_t>((i * 31 + static_cast<size_t>(w)) % 251);
            content.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
            TxFile* file = world->FilesLibrary()->Files()->Add();
            file->SetName("data.bin");
            file->LoadFromStream(content);
        }
        project->SwitchToWorld(0);
        project->BuildProjectImage();
        TMemoryStream* image = project->ImageStream();
        Image.assign(image->Memory(), image->Memory() + image->Size());
    }
    ~TProjectSet() { delete project; }

    std::vector<uint8_t> Image;
};

int32_t IntAt(const std::vector<uint8_t>& bytes, size_t at)
{
    int32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

void BM_ProjectBuild(benchmark::State& state)
{
    TProjectSet set;
    for (auto _ : state) {
        set.project->BuildProjectImage();
        benchmark::DoNotOptimize(set.project->ImageStream()->Size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(set.Image.size()));
}
BENCHMARK(BM_ProjectBuild)->Unit(benchmark::kMillisecond);

void BM_ProjectParse(benchmark::State& state)
{
    TProjectSet set;
    for (auto _ : state) {
        TMemoryStream* image = set.project->ImageStream();
        image->Clear();
        image->WriteBuffer(set.Image.data(), static_cast<int64_t>(set.Image.size()));
        set.project->ParseProjectImage(3);
        benchmark::DoNotOptimize(set.project->WorldsCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(set.Image.size()));
}
BENCHMARK(BM_ProjectParse)->Unit(benchmark::kMillisecond);

// The peers: the world entries of the same image inflated, and the inflated worlds deflated again.
std::vector<std::vector<uint8_t>> InflateWorlds(const std::vector<uint8_t>& image)
{
    const size_t tablePos = static_cast<size_t>(IntAt(image, image.size() - 80 + 12));
    const int32_t count = IntAt(image, tablePos);
    std::vector<std::vector<uint8_t>> worlds;
    for (int32_t i = 0; i < count; ++i) {
        const size_t entry = tablePos + 8 + 12 * static_cast<size_t>(i);
        worlds.push_back(DecompressBuf(image.data() + IntAt(image, entry + 4), IntAt(image, entry + 8)));
    }
    return worlds;
}

void BM_PeerInflateSameBytes(benchmark::State& state)
{
    TProjectSet set;
    for (auto _ : state) {
        std::vector<uint8_t> copy = set.Image;
        benchmark::DoNotOptimize(InflateWorlds(copy));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(set.Image.size()));
}
BENCHMARK(BM_PeerInflateSameBytes)->Unit(benchmark::kMillisecond);

void BM_PeerDeflateSameWorlds(benchmark::State& state)
{
    TProjectSet set;
    const std::vector<std::vector<uint8_t>> worlds = InflateWorlds(set.Image);
    for (auto _ : state) {
        std::vector<uint8_t> out;
        for (const auto& world : worlds) {
            const std::vector<uint8_t> packed =
                CompressBuf(world.data(), static_cast<int64_t>(world.size()), TCompressionLevel::clMax);
            out.insert(out.end(), packed.begin(), packed.end());
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(set.Image.size()));
}
BENCHMARK(BM_PeerDeflateSameWorlds)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
