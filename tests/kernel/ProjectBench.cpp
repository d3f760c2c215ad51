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
#include "support/TempFolder.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vx {
namespace {

constexpr int WorldCount = 20;
constexpr int ObjectsPerWorld = 200;

// The project, built afresh by each benchmark so that it is gone before the libraries shut down.
struct TProjectSet {
    // Members are initialised in this order, and the two below already need the owner. It is also
    // destroyed last, after the destructor's body has deleted the project.
    TComponent owner{nullptr};
    TGLStageViewer* viewer = new TGLStageViewer(&owner);
    TVelmarProject* project = TVelmarProject::CreateEx(&owner, XPlayerNP, viewer);

    // Small: one patterned file of 16 KB per world. Large: a file of 1.5 MB of noise and one of 1 MB of text.
    explicit TProjectSet(int worlds = WorldCount, int objects = ObjectsPerWorld, bool large = false)
    {
        // The fixed seed gives the same noise and text on each run, so timings of different runs
        // are taken over the same input.
        std::mt19937 random(5);
        for (int w = 0; w < worlds; ++w) {
            // The project is taken to come with one world already, so 20 worlds need 19 additions.
            // The line below then fills whichever world is current, which relies on AddNewWorld
            // making the new one current.
            if (w > 0)
                project->AddNewWorld();
            TWorld* world = project->World()->World();
            for (int i = 0; i < objects; ++i) {
                auto* cube = new TGLCube(world->Scene());
                world->Obj_GetNewName(cube);
                world->Scene()->Objects()->AddChild(cube);
            }
            const auto store = [&](const char* name, const std::vector<uint8_t>& bytes) {
                TMemoryStream content;
                content.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
                TxFile* file = world->FilesLibrary()->Files()->Add();
                file->SetName(name);
                file->LoadFromStream(content);
            };
            if (!large) {
                std::vector<uint8_t> bytes(16384);
                // 31 and 251 share no factor, so the pattern repeats after 251 bytes and
                // compresses well. In world 0, byte 9 is 279 % 251 = 28; the world number shifts
                // the pattern, so that the worlds' files differ.
                for (size_t i = 0; i < bytes.size(); ++i)
                    bytes[i] = static_cast<uint8_t>((i * 31 + static_cast<size_t>(w)) % 251);
                store("data.bin", bytes);
                continue;
            }
            // Random bytes give deflate nothing to shorten, so this file stays at about its full
            // size in the image, while the text below shrinks.
            std::vector<uint8_t> noise(1536 * 1024);
            for (uint8_t& b : noise)
                b = static_cast<uint8_t>(random());
            store("noise.bin", noise);
            std::vector<uint8_t> text(1024 * 1024);
            // About one character in eight is 'a' + 26, which is '{' and plays the part of a word
            // break; the others are drawn evenly from a to z.
            for (size_t i = 0; i < text.size(); ++i)
                text[i] = static_cast<uint8_t>('a' + (random() % 8 == 0 ? 26 : random() % 26));
            store("text.txt", text);
        }
        // The loop ends on the last world, so the first one is made current again before the image
        // is built.
        project->SwitchToWorld(0);
        project->BuildProjectImage();
        TMemoryStream* image = project->ImageStream();
        // A copy, because the benchmarks rebuild or clear the project's own image stream while
        // they still need these bytes and their size.
        Image.assign(image->Memory(), image->Memory() + image->Size());
    }
    ~TProjectSet() { delete project; }

    std::vector<uint8_t> Image;
};

// The offsets in an image need not be multiples of four, hence the copy instead of a cast pointer.
// The number is taken in the machine's byte order, and the caller must keep at + 4 within the
// bytes.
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
    // The rate counts the bytes of the finished image, not of the plain worlds. The peers on the
    // same set count the same size, so the four rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(set.Image.size()));
}
BENCHMARK(BM_ProjectBuild)->Unit(benchmark::kMillisecond);

void BM_ProjectParse(benchmark::State& state)
{
    TProjectSet set;
    for (auto _ : state) {
        // The stream is filled anew in each round, so that the parser starts from the same bytes
        // whatever the last round left there. This copy is timed as well; the inflating peer makes
        // one of its own to match.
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
    // The last 80 bytes are the trailer, and the number 12 bytes into it is the position of the
    // world table. In an image of 1005 bytes the trailer starts at 925 and the position is read at
    // 937.
    const size_t tablePos = static_cast<size_t>(IntAt(image, image.size() - 80 + 12));
    const int32_t count = IntAt(image, tablePos);
    std::vector<std::vector<uint8_t>> worlds;
    for (int32_t i = 0; i < count; ++i) {
        // The table starts with 8 bytes, the count first, followed by 12 bytes for each world: the
        // data's position is 4 bytes into an entry and its packed length 8 bytes in. Entry 2 thus
        // starts at tablePos + 32, and a table of one world is 20 bytes long.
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
    // Inflated once, outside the timed loop, so that the rounds measure deflating and gathering
    // the packed pieces alone.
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

// ---- A project file of 50 worlds, 400 objects and two stored files each, about 100 MB: loading and saving
// it beside the peers that only read and inflate its world entries, or deflate and write them.

constexpr int LargeWorldCount = 50;
constexpr int LargeObjectsPerWorld = 400;

// Input shared by the four file benchmarks. The folder stands before the path because the path's
// initialiser uses it; what is kept after construction is the file and plain data, no project.
struct TLargeProjectFile {
    TTempFolder folder{"vx_project_bench"};
    std::string path = (folder.Path() / "large.vxp").string();
    // Where each world entry lies in the file, and the largest plain world.
    std::vector<std::pair<int32_t, int32_t>> entries;
    size_t largestWorld = 0;
    std::vector<std::vector<uint8_t>> plainWorlds;

    TLargeProjectFile()
    {
        TProjectSet set(LargeWorldCount, LargeObjectsPerWorld, true);
        set.project->SaveToFile(path);
        // The entries are found in the image in memory but used later as offsets into the saved
        // file, so they hold only as long as SaveToFile writes the same bytes as the image.
        const std::vector<uint8_t>& image = set.Image;
        const size_t tablePos = static_cast<size_t>(IntAt(image, image.size() - 80 + 12));
        const int32_t count = IntAt(image, tablePos);
        for (int32_t i = 0; i < count; ++i) {
            const size_t entry = tablePos + 8 + 12 * static_cast<size_t>(i);
            entries.emplace_back(IntAt(image, entry + 4), IntAt(image, entry + 8));
            plainWorlds.push_back(DecompressBuf(image.data() + entries.back().first, entries.back().second));
            // The reading peer makes its one buffer this large, so that any of the worlds fits
            // into it.
            largestWorld = std::max(largestWorld, plainWorlds.back().size());
        }
    }
    int64_t FileSize() const { return static_cast<int64_t>(std::filesystem::file_size(path)); }
};

TLargeProjectFile& LargeProject()
{
    // Built on the first call, by whichever file benchmark runs first and before its timed loop. A
    // run filtered to the small benchmarks never pays for it.
    static TLargeProjectFile file;
    return file;
}

void BM_ProjectLoadFromFile(benchmark::State& state)
{
    TLargeProjectFile& file = LargeProject();
    TComponent owner(nullptr);
    auto* viewer = new TGLStageViewer(&owner);
    // Declared after the owner, so the project is deleted while its owner still exists.
    std::unique_ptr<TVelmarProject> project(TVelmarProject::CreateEx(&owner, XPlayerNP, viewer));
    for (auto _ : state) {
        // The same project is loaded again and again, so from the second round on it loads over
        // the worlds of the round before.
        project->LoadFromFile(file.path, 3);
        benchmark::DoNotOptimize(project->WorldsCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file.FileSize());
}
// Real time, because waiting for the disk and work on other threads would not show in the main
// thread's processor time.
BENCHMARK(BM_ProjectLoadFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the file read at once, each world entry inflated by zlib into a buffer already large enough.
void BM_PeerReadAndInflateFile(benchmark::State& state)
{
    TLargeProjectFile& file = LargeProject();
    std::vector<uint8_t> plain(file.largestWorld);
    for (auto _ : state) {
        const int fd = ::open(file.path.c_str(), O_RDONLY);
        std::vector<uint8_t> bytes(static_cast<size_t>(file.FileSize()));
        size_t got = 0;
        // A read may deliver less than was asked for, so it goes on from the bytes already there
        // until the file is complete.
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        ::close(fd);
        for (const auto& [at, size] : file.entries) {
            // uncompress takes the buffer's capacity in length and leaves the plain size there, so
            // it is set again for each entry. Carried over from a small world, it would make a
            // larger one after it fail for lack of room.
            uLongf length = static_cast<uLongf>(plain.size());
            uncompress(plain.data(), &length, bytes.data() + at, static_cast<uLong>(size));
            benchmark::DoNotOptimize(length);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file.FileSize());
}
BENCHMARK(BM_PeerReadAndInflateFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProjectSaveToFile(benchmark::State& state)
{
    TLargeProjectFile& file = LargeProject();
    TComponent owner(nullptr);
    auto* viewer = new TGLStageViewer(&owner);
    std::unique_ptr<TVelmarProject> project(TVelmarProject::CreateEx(&owner, XPlayerNP, viewer));
    // Loaded once before the timing starts, so the rounds measure saving alone.
    project->LoadFromFile(file.path, 3);
    // Saved under another name, so that large.vxp stays as the other benchmarks and the stored
    // entries expect it.
    const std::string copy = (file.folder.Path() / "copy.vxp").string();
    for (auto _ : state)
        project->SaveToFile(copy);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file.FileSize());
}
BENCHMARK(BM_ProjectSaveToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: each plain world deflated at level 9 and the pieces written to a file that is flushed to disk.
void BM_PeerDeflateAndWriteFile(benchmark::State& state)
{
    TLargeProjectFile& file = LargeProject();
    const std::string copy = (file.folder.Path() / "peer.bin").string();
    for (auto _ : state) {
        // Truncated on opening, so each round writes a whole file from its start instead of adding
        // to the last one.
        const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (const auto& world : file.plainWorlds) {
            const std::vector<uint8_t> packed =
                CompressBuf(world.data(), static_cast<int64_t>(world.size()), TCompressionLevel::clMax);
            benchmark::DoNotOptimize(::write(fd, packed.data(), packed.size()));
        }
        ::fsync(fd);
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file.FileSize());
}
BENCHMARK(BM_PeerDeflateAndWriteFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace vx
