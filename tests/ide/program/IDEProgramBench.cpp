// The IDE's start to its first frame of the demo in the scene window beside the player's start to its first frame
// of the demo, both programs started the same way and their windows watched the same way. Run under the virtual X
// server (tools/run_under_xvfb); each iteration is one start, timed by hand.
#include "support/TempFolder.h"
#include "ProgramWindows.h"

#include <benchmark/benchmark.h>

#include <string>

namespace vx {
namespace {

using namespace vx::test;

void StartToFirstFrame(benchmark::State& state, const QString& program, const std::string& window)
{
    Application()->Initialize();
    if (Connection() == nullptr) {
        state.SkipWithError("needs the X11 display");
        return;
    }
    TTempFolder folder{"vx_ide_start_bench"};
    QProcess process;
    process.setProcessEnvironment(EnvironmentWithHome(folder.Path().string()));
    for (auto _ : state) {
        const double milliseconds = StartToDemoFrame(process, program, {VX_DEMO_PROJECT}, window);
        if (milliseconds < 0) {
            state.SkipWithError("the demo was never shown");
            return;
        }
        state.SetIterationTime(milliseconds / 1000.0);
    }
}

void BM_IDEStartToFirstFrame(benchmark::State& state)
{
    StartToFirstFrame(state, VX_IDE_EXECUTABLE, "Scene Window: Editing world 1 of 3");
}
BENCHMARK(BM_IDEStartToFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_PlayerStartToFirstFrame(benchmark::State& state)
{
    StartToFirstFrame(state, VX_PLAYER_EXECUTABLE, std::string("Velmarax Player :") + VX_DEMO_PROJECT);
}
BENCHMARK(BM_PlayerStartToFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
