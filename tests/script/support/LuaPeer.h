// The Lua peer of the script benchmarks: a chunk run by a lua5.4 process that measures itself and prints the
// seconds taken.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vx::test {

// Runs `lua5.4 -e chunk`, with no shell between, and gives the number the chunk printed; -1 when Lua cannot
// run or printed none.
inline double RunLuaChunk(const std::string& chunk)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = "lua5.4", option = "-e", text = chunk;
    char* argv[] = {program.data(), option.data(), text.data(), nullptr};
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, "lua5.4", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (error != 0) {
        ::close(fds[0]);
        return -1;
    }
    double seconds = -1;
    if (FILE* in = ::fdopen(fds[0], "r")) {
        if (std::fscanf(in, "%lf", &seconds) != 1)
            seconds = -1;
        std::fclose(in);
    } else {
        ::close(fds[0]);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return seconds;
}

// Times each iteration by what the chunk measured of itself.
inline void TimeLuaChunk(benchmark::State& state, const std::string& chunk)
{
    for (auto _ : state) {
        const double seconds = RunLuaChunk(chunk);
        if (seconds < 0) {
            state.SkipWithError("lua5.4 not found");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

// A Lua chunk that loads (compiles) the file's text and prints the seconds that took; the path is a long
// string, so no character of it is read as Lua.
inline std::string LuaLoadFileChunk(const std::string& path)
{
    return "local f = io.open([==[" + path +
           "]==]) local src = f:read(\"a\") f:close() local t = os.clock() assert(load(src)) print(os.clock() - t)";
}

} // namespace vx::test
