// Assembled operator loops: 10^7 passes of an integer sum and of a double product, and 10^5 one-character
// string appends, with OPTIM ON and OFF.
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellSymbolTable.h"
#include "script/machine/KrellExecution.h"
#include "script/support/KrellAssembler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace vx {
namespace {

enum class TLoop { IntegerSum, DoubleProduct, StringAppend };

// Assembles one program and times repeated runs of it. The program sets i and s, tests i < passes
// into c, leaves through GO_FALSE once that is false, and otherwise runs the body and adds 1 to i.
// Because its first instructions set i and s, every run starts afresh and nothing accumulates
// across benchmark iterations.
void OperatorLoop(benchmark::State& state, TLoop loop, bool optimize)
{
    const int64_t passes = loop == TLoop::StringAppend ? 100000 : 10000000;
    std::string body;
    std::string start = "-0"; // "0" alone is no operand
    switch (loop) {
    case TLoop::IntegerSum:
        body = "+ s i s";
        break;
    case TLoop::DoubleProduct:
        body = "* s 1.0000001 s";
        start = "1.0";
        break;
    case TLoop::StringAppend:
        body = "+ s 'x' s";
        start = "''";
        break;
    }
    TKrellEngineCore core;
    TKrellAssembler as(core);
    as.Assemble(std::string("var i, s, c\n") + (optimize ? "OPTIM ON\n" : "OPTIM OFF\n") + ":= i -0 i\n:= s " + start +
                " s\nLoop:\n< i " + std::to_string(passes) + " c\nGO_FALSE Done^ c\n" + body +
                "\n+ i 1 i\nGO Loop^\nDone:\nHALT\n");
    as.Finish();
    TKrellCode& code = core.Code;
    // Assembling and Finish stay outside the timed loop, so only the two resets and Execute are
    // measured.
    for (auto _ : state) {
        code.PC = 0;
        code.Terminated = false;
        Execute(code, rmRun, 0);
    }
    Variant s;
    core.SymbolTable->GetValue(as.Id("s"), s);
    bool right = !core.IsError();
    switch (loop) {
    case TLoop::IntegerSum:
        // The sum of 0 to passes - 1: for 10000000 passes it is 49999995000000, which needs more
        // than 32 bits.
        right = right && s.AsInt64() == passes * (passes - 1) / 2;
        break;
    case TLoop::DoubleProduct:
        // The closed form of (1 + 1e-7)^passes, about 2.71828 for 10^7 passes; the tolerance
        // leaves room for rounding gathered over the multiplications.
        right = right && std::fabs(s.AsDouble() - std::exp(passes * std::log1p(1e-7))) < 1e-3;
        break;
    case TLoop::StringAppend:
        right = right && s.AsString().size() == static_cast<size_t>(passes);
        break;
    }
    if (!right)
        state.SkipWithError("wrong result");
    // Items are loop passes, not whole runs, so rates stay comparable between loops with different
    // pass counts.
    state.SetItemsProcessed(state.iterations() * passes);
}

BENCHMARK_CAPTURE(OperatorLoop, IntegerSumOptimOn, TLoop::IntegerSum, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OperatorLoop, IntegerSumOptimOff, TLoop::IntegerSum, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OperatorLoop, DoubleProductOptimOn, TLoop::DoubleProduct, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OperatorLoop, DoubleProductOptimOff, TLoop::DoubleProduct, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OperatorLoop, StringAppendOptimOn, TLoop::StringAppend, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OperatorLoop, StringAppendOptimOff, TLoop::StringAppend, false)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
