// A player copy carrying a project of 20 worlds, about 50 MB (each world holds a stored file of 2.5 MB that does not
// compress), loaded as the player loads it, beside the peer: reading the same bytes and inflating every world.
#include "engine/window/GLWin32Viewer.h"
#include "kernel/SBaseFilesLibrary.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/VelmarProject.h"
#include "kernel/VelmarWorld.h"
#include "support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vx {
namespace {

constexpr int kWorlds = 20;
constexpr int kFileBytes = 2500 * 1000;

// Builds the project in memory, then writes it behind a block of filler to a file. The stream
// closes when the constructor ends, so the benchmarks open a finished file.
struct TBenchPlayer {
    TBenchPlayer()
    {
        viewer = new TGLStageViewer(&owner);
        project = TVelmarProject::CreateEx(&owner, XPlayerNP, viewer);
        // A fixed seed gives the same noise, and so the same file contents to load, on each run.
        std::mt19937 random(38);
        std::vector<uint8_t> noise(kFileBytes);
        for (int w = 0; w < kWorlds; ++w) {
            // A new project already has its first world, so only 19 are added. The file below goes
            // into whichever world is current, which relies on the added world becoming that one.
            if (w > 0)
                project->AddNewWorld();
            for (uint8_t& b : noise)
                b = static_cast<uint8_t>(random());
            TMemoryStream data;
            data.WriteBuffer(noise.data(), kFileBytes);
            TxFile* file = project->World()->World()->FilesLibrary()->Files()->Add();
            file->SetName("noise" + std::to_string(w) + ".bin");
            file->LoadFromStream(data);
        }
        project->SwitchToWorld(0);
        TFileStream copy(path, fmCreate);
        // 1 MiB stands where the player's own program would be, so the project starts at byte
        // 1,048,576 and not at 0.
        const std::vector<uint8_t> player(1 << 20, 0x90);
        copy.WriteBuffer(player.data(), static_cast<int64_t>(player.size()));
        project->SaveToStream(&copy);
        size = copy.Size();
    }
    ~TBenchPlayer() { delete project; }

    // The folder is declared before the path that is made from it, and outlives the project.
    TTempFolder folder{"vx_player_bench"};
    std::string path = (folder.Path() / "player").string();
    TComponent owner{nullptr};
    TGLStageViewer* viewer = nullptr;
    TVelmarProject* project = nullptr;
    int64_t size = 0;
};

void BM_LoadFromExecutable(benchmark::State& state)
{
    TBenchPlayer bench;
    // Building the project and writing its file are done before the loop and stay out of the time.
    for (auto _ : state)
        bench.project->LoadFromExecutable(bench.path);
    if (bench.project->WorldsCount() != kWorlds)
        state.SkipWithError("the project was not loaded");
    state.SetBytesProcessed(state.iterations() * bench.size);
}
BENCHMARK(BM_LoadFromExecutable)->Unit(benchmark::kMillisecond);

// Copies the four bytes because the offset need not be aligned for an int32_t. The caller must
// keep at + 4 within the bytes; nothing is checked here.
int32_t IntAt(const std::vector<uint8_t>& bytes, size_t at)
{
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// The peer: the file read whole, the image found by its trailer, every world entry (compressed, as a new project
// stores them) inflated.
void BM_PeerReadAndInflate(benchmark::State& state)
{
    TBenchPlayer bench;
    int64_t inflatedBytes = 0;
    for (auto _ : state) {
        std::ifstream in(bench.path, std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
        // The last four bytes hold the image's length: with N bytes after the filler the file is
        // 1,048,576 + N long, and the subtraction gives 1,048,576. Positions read below count from
        // this start, not from the file's.
        const size_t start = file.size() - static_cast<size_t>(IntAt(file, file.size() - 4));
        const size_t table = start + static_cast<size_t>(IntAt(file, file.size() - 80 + 12));
        const int32_t count = IntAt(file, table);
        inflatedBytes = 0;
        for (int32_t i = 0; i < count; ++i) {
            // Count, Count × 12, then the entries: world number, position, size.
            const size_t entry = table + 8 + static_cast<size_t>(i) * 12;
            const size_t position = start + static_cast<size_t>(IntAt(file, entry + 4));
            const auto stored = static_cast<uInt>(IntAt(file, entry + 8));
            // A first guess with room to spare for noise: 2,500,000 stored bytes get 5,004,096.
            std::vector<uint8_t> plain(stored * 2 + 4096);
            // Zeroed allocator fields make zlib use its own default allocation.
            z_stream z{};
            inflateInit(&z);
            z.next_in = const_cast<Bytef*>(file.data() + position);
            z.avail_in = stored;
            z.next_out = plain.data();
            z.avail_out = static_cast<uInt>(plain.size());
            // Goes on only while the output is full and the stream unfinished. Resizing may move
            // the buffer, so next_out is set anew behind the bytes already written.
            while (inflate(&z, Z_NO_FLUSH) == Z_OK && z.avail_out == 0) {
                const size_t used = plain.size();
                plain.resize(used * 2);
                z.next_out = plain.data() + used;
                z.avail_out = static_cast<uInt>(plain.size() - used);
            }
            // Read before inflateEnd, while the stream's state is still in use. The sum starts at
            // 0 in each pass, so the counter shows one pass, not all of them.
            inflatedBytes += static_cast<int64_t>(z.total_out);
            inflateEnd(&z);
            benchmark::DoNotOptimize(plain.data());
        }
    }
    state.counters["inflated MB"] = static_cast<double>(inflatedBytes) / 1e6;
    // The same file size as in the player's benchmark, so the two rates compare directly.
    state.SetBytesProcessed(state.iterations() * bench.size);
}
BENCHMARK(BM_PeerReadAndInflate)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
