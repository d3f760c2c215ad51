// Compiling a generated 50,000-line Pascal program of classes and routines as a whole module, beside Lua 5.4
// compiling (load, no run) the same classes and functions written in Lua (lua5.4 on the path; its own clock times
// the load, without the start of the process).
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

// Each block is ten lines: a class with a field and a method, and a routine with a local.
constexpr int Blocks = 5000;
// The rates are right only while both builders write exactly ten lines per block: 5000 * 10 =
// 50,000. A line added to a block of one builder needs a change here and a matching line in the
// other.
constexpr int Lines = Blocks * 10;

std::string PascalProgram()
{
    std::string text;
    for (int i = 0; i < Blocks; ++i) {
        const std::string k = std::to_string(i);
        // The block number is part of each global name, so nothing is declared twice: block 7
        // gives TC7, F7 and R7.
        text += "type TC" + k + " = class\n";
        text += "  F" + k + ": Integer;\n";
        text += "  function Get(a: Integer): Integer;\n";
        text += "  begin result := F" + k + " + a; end;\n";
        text += "end;\n";
        text += "function R" + k + "(x, y: Integer): Integer;\n";
        text += "var t: Integer;\n";
        text += "begin\n";
        text += "  t := x * y; if t > " + k + " then result := t - " + k + " else result := t + y;\n";
        text += "end;\n";
    }
    return text;
}

// A class becomes a global table that is its own __index, with a constructor that sets the field
// to 0. The functions are global too, so the main chunk declares no locals and stays clear of
// Lua's limit on them.
std::string LuaProgram()
{
    std::string text;
    for (int i = 0; i < Blocks; ++i) {
        const std::string k = std::to_string(i);
        text += "TC" + k + " = {}\n";
        text += "TC" + k + ".__index = TC" + k + "\n";
        text += "function TC" + k + ".new() return setmetatable({F" + k + " = 0}, TC" + k + ") end\n";
        // The colon adds the hidden parameter self, which stands for the object a Pascal method
        // gets.
        text += "function TC" + k + ":Get(a)\n";
        text += "  return self.F" + k + " + a end\n";
        text += "function R" + k + "(x, y)\n";
        text += "  local t\n";
        text += "  t = x * y\n";
        // Lua has no result variable, so each branch returns its value; this "end" closes the if,
        // the next line closes the function.
        text += "  if t > " + k + " then return t - " + k + " else return t + y end\n";
        text += "end\n";
    }
    return text;
}

void BM_CompilePascalClassesAndRoutines(benchmark::State& state)
{
    const std::string text = PascalProgram();
    for (auto _ : state) {
        // Only the span from Init to the end of ParseProgram is timed; construction, import and
        // destruction are paused out. The engine is new each time, since the same class names
        // would otherwise be declared again.
        state.PauseTiming();
        auto scripter = std::make_unique<TKrellEngineCore>();
        auto parser = std::make_unique<TKrellPascalParser>();
        scripter->ClassList->ImportDefinitions(*GlobalDefinitionList, GlobalDefinitionList->Count());
        state.ResumeTiming();
        parser->Init(scripter.get());
        parser->Scanner->SetText(text);
        parser->Gen(OP_BEGIN_WITH, scripter->SymbolTable->NonameNamespaceId, 0, 0);
        parser->Gen(OP_SEPARATOR, 0, 0, parser->CurrentLevel());
        parser->ReadToken();
        parser->ParseProgram();
        benchmark::DoNotOptimize(scripter->Code.Card);
        state.counters["instructions"] = scripter->Code.Card;
        // This is the size of the whole class list, so it also counts records that are not among
        // the 5000 classes of the text.
        state.counters["classes"] = scripter->ClassList->Count();
        state.PauseTiming();
        // The parser holds a plain pointer to the engine and is therefore destroyed before it.
        parser.reset();
        scripter.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Lines);
}
BENCHMARK(BM_CompilePascalClassesAndRoutines)->Unit(benchmark::kMillisecond);

void BM_LuaPeerLoadClassesAndFunctions(benchmark::State& state)
{
    TTempFolder folder("vx_declarations_bench");
    const auto file = folder.Path() / "program.lua";
    // The stream is a temporary, closed at the semicolon, so the file is complete when the load
    // starts; the folder object must live until the timing is done.
    std::ofstream(file) << LuaProgram();
    test::TimeLuaChunk(state, test::LuaLoadFileChunk(file.string()));
    state.SetItemsProcessed(state.iterations() * Lines);
}
BENCHMARK(BM_LuaPeerLoadClassesAndFunctions)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
