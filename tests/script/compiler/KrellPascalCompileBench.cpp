// Compiling a generated 50,000-line script of statements, beside Lua 5.4 compiling (load, no run) the same
// statements written in Lua (lua5.4 on the path; its own clock times the load, without the start of the process).
#include "script/compiler/KrellPascalParser.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellOpcodes.h"
#include "script/core/KrellSymbolTable.h"
#include "support/TempFolder.h"

#include "script/support/LuaPeer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace vx {
namespace {

// Both script builders append one line of text per loop pass and both benchmarks report items as
// iterations times this number, so items per second means lines per second on either side.
constexpr int Lines = 50000;

// Assignments with arithmetic and comparisons, conditions, loops, calls, indexes and strings over a few dozen names.
std::string PascalScript()
{
    std::string text;
    for (int i = 0; i < Lines; ++i) {
        const std::string v = "v" + std::to_string(i % 40);
        const std::string w = "w" + std::to_string(i % 23);
        switch (i % 6) {
        case 0:
            text += v + " := " + w + " + " + std::to_string(i) + " * (" + v + " - 3);\n";
            break;
        case 1:
            text += "if " + v + " < " + w + " then " + v + " := " + w + " else " + w + " := 'text';\n";
            break;
        case 2:
            text += "for i := 1 to " + std::to_string(i % 100) + " do " + v + " := " + v + " + i;\n";
            break;
        case 3:
            text += "while " + v + " > 0 do " + v + " := " + v + " div 2;\n";
            break;
        case 4:
            text += "Show(" + v + ", " + w + ", 'line', 1.5);\n";
            break;
        default:
            // The Pascal index List[v, 2] has two dimensions in one pair of brackets; the Lua
            // builder has to write it as List[v][2].
            text += w + " := " + v + "[1] + List[" + v + ", 2];\n";
            break;
        }
    }
    return text;
}

// Lua counts every loop's control variables against one function's limit of locals: the statements go into
// functions of 1,000 lines each.
std::string LuaScript()
{
    std::string text;
    for (int i = 0; i < Lines; ++i) {
        // At i = 0 this opens Part0; at i = 1000 it first closes Part0 with "end" and then opens
        // Part1. The last one, Part49, is closed by the return statement.
        if (i % 1000 == 0)
            text += (i == 0 ? "" : "end\n") + std::string("function Part") + std::to_string(i / 1000) + "()\n";
        const std::string v = "v" + std::to_string(i % 40);
        const std::string w = "w" + std::to_string(i % 23);
        switch (i % 6) {
        case 0:
            text += v + " = " + w + " + " + std::to_string(i) + " * (" + v + " - 3)\n";
            break;
        case 1:
            text += "if " + v + " < " + w + " then " + v + " = " + w + " else " + w + " = 'text' end\n";
            break;
        case 2:
            text += "for i = 1, " + std::to_string(i % 100) + " do " + v + " = " + v + " + i end\n";
            break;
        case 3:
            // Lua's // is its integer division, the counterpart of div.
            text += "while " + v + " > 0 do " + v + " = " + v + " // 2 end\n";
            break;
        case 4:
            text += "Show(" + v + ", " + w + ", 'line', 1.5)\n";
            break;
        default:
            text += w + " = " + v + "[1] + List[" + v + "][2]\n";
            break;
        }
    }
    return text + "end\n";
}

void BM_CompilePascalStatements(benchmark::State& state)
{
    const std::string text = PascalScript();
    for (auto _ : state) {
        // Building the engine and importing the definitions stay outside the measured time. Every
        // iteration gets a new pair, so code and symbols of the previous one do not pile up.
        state.PauseTiming();
        auto scripter = std::make_unique<TKrellEngineCore>();
        auto parser = std::make_unique<TKrellPascalParser>();
        scripter->ClassList->ImportDefinitions(*GlobalDefinitionList, GlobalDefinitionList->Count());
        state.ResumeTiming();
        parser->Init(scripter.get());
        parser->Scanner->SetText(text);
        // ParseStatementList is called directly here, so the scope of the nameless namespace and
        // the first line marker are emitted by hand, before the first token is read.
        parser->Gen(OP_BEGIN_WITH, scripter->SymbolTable->NonameNamespaceId, 0, 0);
        parser->Gen(OP_SEPARATOR, 0, 0, parser->CurrentLevel());
        parser->ReadToken();
        parser->ParseStatementList();
        benchmark::DoNotOptimize(scripter->Code.Card);
        state.counters["instructions"] = scripter->Code.Card;
        state.PauseTiming();
        // The parser was given a plain pointer to the engine in Init, so it goes first.
        parser.reset();
        scripter.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Lines);
}
BENCHMARK(BM_CompilePascalStatements)->Unit(benchmark::kMillisecond);

void BM_LuaPeerLoad(benchmark::State& state)
{
    TTempFolder folder("vx_compile_bench");
    const auto file = folder.Path() / "script.lua";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Lua loads it.
    std::ofstream(file) << LuaScript();
    test::TimeLuaChunk(state, test::LuaLoadFileChunk(file.string()));
    state.SetItemsProcessed(state.iterations() * Lines);
}
// With manual time the report uses the seconds handed over for each iteration, not the wall time
// of the benchmark loop.
BENCHMARK(BM_LuaPeerLoad)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
