/*
 * Measures two costs of the script compiler: parsing a batch of Pascal routine headers, and
 * looking names up in a symbol table of 20,000 entries. The header texts and the filled table are
 * prepared before the timed loops, so their making is not counted. The two benchmarks share no
 * data.
 */
#include "script/core/KrellDefinitions.h"
#include "script/compiler/PascalParser.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellSymbolTable.h"

#include <benchmark/benchmark.h>

namespace vx {
namespace {

// A start-up's worth of registration texts: 12,800 headers of the usual shapes.
std::vector<std::string> Headers()
{
    const char* shapes[] = {
        "function Get%d(Index: Integer): TObject;",
        "procedure Set%d(const Value: string; var Count: Integer); virtual;",
        "function Find%d(const Name: string; out Obj; Flags: Cardinal = 0): Boolean; stdcall;",
        "procedure Put%d(const Indexes: array of Integer; const Value: Variant);",
        "constructor Create%d(AOwner: TComponent; const Caption: string = 'x');",
        "function Format%d(const Fmt: string; const Args: array of const): string; overload;",
        "class function Make%d(X, Y, Z: Single; W: Double = -1): TVector;",
        "procedure Move%d(Left: Integer = Low(Integer); Top: Word = High(Word); S: TStyles = [a, b]);",
    };
    std::vector<std::string> out;
    for (int i = 0; i < 12800; ++i) {
        char buf[160];
        // The shapes are taken in turn and the running number keeps the names distinct: i = 9
        // picks the second shape and gives "Set9".
        std::snprintf(buf, sizeof buf, shapes[i % 8], i);
        out.emplace_back(buf);
    }
    return out;
}

void BM_ParseDeclarationHeaders(benchmark::State& state)
{
    TKrellDefinitionList list(false);
    const std::vector<std::string> headers = Headers();
    for (auto _ : state) {
        for (const std::string& h : headers) {
            // The parser writes its results into the definition, so every header gets a fresh one.
            // Constructing it is therefore part of the measured time.
            TKrellMethodDefinition d(&list, false, nullptr, 0, nullptr, "");
            d.Declaration = h;
            list.Parser->Definition = &d;
            list.Parser->ParseMethodHeader();
            benchmark::DoNotOptimize(d.ParamCount);
        }
    }
    // Reports the rate in headers, not in passes over the whole batch.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(headers.size()));
}
BENCHMARK(BM_ParseDeclarationHeaders)->Unit(benchmark::kMillisecond);

void BM_LookUpInLargeTable(benchmark::State& state)
{
    TKrellEngineCore core;
    TKrellSymbolTable& t = *core.SymbolTable;
    while (t.Card < 20000) {
        const int32_t id = t.AppendVar(Unassigned, true);
        t.SetName(id, "Name" + std::to_string(id));
        // The lookup below passes the same level, 46, so the names have to be entered at it.
        t.SetLevel(id, 46);
    }
    int32_t i = 0;
    for (auto _ : state) {
        // Names spread over the whole table, the oldest being the slowest to reach.
        benchmark::DoNotOptimize(t.LookUp("Name" + std::to_string(47 + (i * 7919) % 19950), 46, true));
        ++i;
    }
}
BENCHMARK(BM_LookUpInLargeTable)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vx
