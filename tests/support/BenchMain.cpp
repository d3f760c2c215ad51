// Shared entry point of every benchmark executable: starts the libraries it links, as the test main does.
#include <benchmark/benchmark.h>

#include VX_STARTUP_HEADER

int main(int argc, char** argv)
{
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    vx::VX_STARTUP_INITIALIZE();
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    vx::VX_STARTUP_FINALIZE();
    return 0;
}
