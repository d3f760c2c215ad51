// 10^6 calls of a one-argument script routine, with the debugger's call record off and on, beside the same calls
// in Lua 5.4 (lua5.4 on the path; its own clock times the loop, without the start of the process).
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellSymbolTable.h"
#include "script/machine/KrellExecution.h"
#include "script/support/KrellAssembler.h"

#include "script/support/LuaPeer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

namespace vx {
namespace {

// One benchmark iteration makes 1000 * 1000 = 10^6 calls. The Lua chunk below spells out its own
// 1000000, so the two must be changed together for the comparison to hold.
constexpr int CallsPerRun = 1000;
constexpr int Runs = 1000;

void ScriptCalls(benchmark::State& state, bool debugEnabled)
{
    TKrellEngineCore core;
    TKrellAssembler as(core);
    std::ostringstream listing;
    listing << "var i\n";
    // The calls are written out one after another instead of looped in script, so no loop
    // instructions are timed with them.
    for (int k = 0; k < CallsPerRun; ++k)
        listing << "PUSH i\nCALL Same 1 r\n";
    listing << "HALT\nsub Same(x)\nGET PARAM Same 0 result\nRET\nend\n";
    as.Assemble(listing.str());
    as.Finish();
    TKrellCode& code = core.Code;
    core.SymbolTable->SetVariant(as.Id("i"), Variant(7));
    for (auto _ : state) {
        // A finished run leaves the program terminated and its position moved on, so both are
        // reset before each pass.
        for (int run = 0; run < Runs; ++run) {
            code.PC = 0;
            code.Terminated = false;
            code.DebugEnabled = debugEnabled;
            Execute(code, rmRun, 0);
        }
    }
    Variant r;
    core.SymbolTable->GetVariant(as.Id("r"), r);
    // Same answers its argument, so r must be 7; otherwise the timing is reported as an error.
    if (r.AsInteger() != 7 || core.IsError())
        state.SkipWithError("wrong result");
    state.SetItemsProcessed(state.iterations() * CallsPerRun * Runs);
}

void BM_ScriptCallsDebugOff(benchmark::State& state)
{
    ScriptCalls(state, false);
}
BENCHMARK(BM_ScriptCallsDebugOff)->Unit(benchmark::kMillisecond);

void BM_ScriptCallsDebugOn(benchmark::State& state)
{
    ScriptCalls(state, true);
}
BENCHMARK(BM_ScriptCallsDebugOn)->Unit(benchmark::kMillisecond);

void BM_LuaPeerCalls(benchmark::State& state)
{
    // The chunk prints the seconds its loop took, which is why this benchmark is registered with
    // manual time.
    test::TimeLuaChunk(state, "local function same(x) return x end local r local t = os.clock() "
                              "for i = 1, 1000000 do r = same(7) end print(os.clock() - t)");
    state.SetItemsProcessed(state.iterations() * CallsPerRun * Runs);
}
BENCHMARK(BM_LuaPeerCalls)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
