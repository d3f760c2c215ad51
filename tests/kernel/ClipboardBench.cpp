// The typed clipboard's copy and paste of a 100,000-vertex mesh object beside its peer, writing and reading the
// same persistent-object stream directly; and the single-instance hand-over, from the later copy's start to the
// first copy's OnOtherInstance, beside its peer, one start of the same program that ends once its form stands.
#include "engine/objects/GLVectorFileObjects.h"
#include "kernel/VelmaraxClipboard.h"
#include "support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves it to the program to declare this variable. It has to stand outside the namespace,
// where the same line would declare another variable.
extern char** environ;

namespace vx {
namespace {

constexpr int kVertices = 100000;

// Gives each index one vertex, one normal and one texture coordinate, so the three lists stay
// equally long. The last index, 99999, yields the vertex (99999, 49999.5, 1).
void FillMesh(TMeshObject& mesh)
{
    mesh.SetName("Big");
    for (int i = 0; i < kVertices; ++i) {
        mesh.Vertices()->Add(AffineVectorMake(static_cast<float>(i), 0.5f * i, 1));
        mesh.Normals()->Add(AffineVectorMake(0, 1, 0));
        mesh.TexCoords()->Add(AffineVectorMake(0.001f * i, 0, 0));
    }
}

// The target holds a mesh of the same size, as a paste over an edited object does.
void BM_ClipboardCopyAndPasteMesh(benchmark::State& state)
{
    // Both meshes are built before the loop, so filling them is not timed.
    TMeshObject source;
    FillMesh(source);
    TMeshObject target;
    FillMesh(target);
    TVelmaraxClipboard clipboard;
    for (auto _ : state) {
        clipboard.Copy(&source);
        clipboard.Paste(&target);
        benchmark::DoNotOptimize(target.Vertices()->Count());
    }
}
BENCHMARK(BM_ClipboardCopyAndPasteMesh)->Unit(benchmark::kMillisecond);

// Does the same work without the clipboard, so the difference between the two results is what the
// clipboard adds. The stream is made anew in each round, and its growth is part of the time.
void BM_PeerWriteAndReadMeshStream(benchmark::State& state)
{
    TMeshObject source;
    FillMesh(source);
    TMeshObject target;
    FillMesh(target);
    for (auto _ : state) {
        TMemoryStream stream;
        source.SaveToStream(&stream);
        // Writing leaves the position at the end; without this the load would start there and find
        // no data.
        stream.SetPosition(0);
        target.LoadFromStream(&stream);
        benchmark::DoNotOptimize(target.Vertices()->Count());
    }
}
BENCHMARK(BM_PeerWriteAndReadMeshStream)->Unit(benchmark::kMillisecond);

// A started copy of the single-instance test program, its standard output into a file.
pid_t StartProgram(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment,
                   const std::string& output)
{
    // The extra entries go in front of the inherited ones, so a lookup that scans from the start
    // meets them first.
    std::vector<std::string> envStrings(extraEnvironment);
    for (char** at = environ; *at != nullptr; ++at)
        envStrings.emplace_back(*at);
    envStrings.emplace_back("QT_QPA_PLATFORM=offscreen");
    // The pointers are taken only once all strings are in place, since a growing vector moves its
    // strings and would leave earlier pointers dangling.
    std::vector<char*> envp;
    for (std::string& entry : envStrings)
        envp.push_back(entry.data());
    // posix_spawn takes no count; a null pointer ends the environment, and likewise the arguments.
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = {VX_RUNONCE_PROGRAM};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argStrings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Appending lets repeated starts share one file, so the callers can wait for a growing number
    // of lines.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Reads the file from the start on each call. A file that does not exist yet counts as 0 lines, so
// waiting may begin before the program has written anything.
int CountLines(const std::string& file, const std::string& prefix)
{
    std::ifstream in(file);
    int count = 0;
    for (std::string line; std::getline(in, line);)
        count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

// Polls at intervals of at least 200 microseconds, which sets how finely the benchmarks below can
// resolve a time.
void WaitForLines(const std::string& file, const std::string& prefix, int count)
{
    while (CountLines(file, prefix) < count)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void BM_RunOnceHandOver(benchmark::State& state)
{
    TTempFolder folder("RunOnceBench");
    ::chmod(folder.Path().c_str(), 0700);
    const std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + folder.Path().string()};
    const std::string firstOutput = (folder.Path() / "first.txt").string();
    const pid_t first = StartProgram({}, environment, firstOutput);
    WaitForLines(firstOutput, "FIRST", 1);
    // The first copy's output keeps growing, so round n waits for n lines and not for one.
    int handed = 0;
    for (auto _ : state) {
        const pid_t later = StartProgram({"A", "B"}, environment, (folder.Path() / "later.txt").string());
        WaitForLines(firstOutput, "OTHER", ++handed);
        // The later copy's exit is collected outside the measured time; only the span up to the
        // first copy's line counts.
        state.PauseTiming();
        ::waitpid(later, nullptr, 0);
        state.ResumeTiming();
    }
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
}
// Measured by the wall clock, because the work is done in other processes and hardly shows in this
// one's processor time.
BENCHMARK(BM_RunOnceHandOver)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_PeerProgramStart(benchmark::State& state)
{
    TTempFolder folder("RunOnceBenchPeer");
    ::chmod(folder.Path().c_str(), 0700);
    const std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + folder.Path().string(), "RUNONCE_EXIT=1"};
    const std::string output = (folder.Path() / "out.txt").string();
    // Counts the starts in the shared output file. Each program is waited for before the next one
    // starts, so no two of them overlap.
    int started = 0;
    for (auto _ : state) {
        const pid_t pid = StartProgram({}, environment, output);
        WaitForLines(output, "FIRST", ++started);
        state.PauseTiming();
        ::waitpid(pid, nullptr, 0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PeerProgramStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace
} // namespace vx
