/*
 * Measures how fast Pascal script text is scanned and how fast names are added to a name list,
 * using Google Benchmark. The scan benchmark builds one large text before timing starts, then sets
 * it again and reads it to its end in each iteration. The name benchmark also prepares its input
 * first, so string building stays out of the timed loop.
 */
#include "script/compiler/KrellParser.h"
#include "script/compiler/KrellPascalParser.h"
#include "script/compiler/KrellPascalScanner.h"
#include "script/core/KrellEngineCore.h"

#include <benchmark/benchmark.h>

namespace vx {
namespace {

// Five line shapes take turns by i % 5, so 50000 lines hold 10000 of each.
std::string GeneratedScript(int lines)
{
    std::string text;
    for (int i = 0; i < lines; ++i) {
        switch (i % 5) {
        case 0:
            text += "  Counter" + std::to_string(i) + " := Counter" + std::to_string(i) + " + 1.5 * $FF;\n";
            break;
        case 1:
            text += "  if (x <> " + std::to_string(i) + ") and not Done then Print('line ' + #65#66);\n";
            break;
        case 2:
            text += "  { a comment } // and another\n";
            break;
        case 3:
            text += "  for i := 0 to 10 do Total := Total shl 1 mod 7;\n";
            break;
        default:
            text += "  Name := \"double \\t quoted\"; List[3] := @Handler;\n";
            break;
        }
    }
    return text;
}

void BM_ScanScript(benchmark::State& state)
{
    const std::string text = GeneratedScript(50000);
    TKrellEngineCore scripter;
    TKrellPascalParser parser;
    parser.Scanner = std::make_unique<TKrellPascalScanner>(&parser);
    parser.Scanner->SetScripter(&scripter);
    int64_t tokens = 0;
    for (auto _ : state) {
        parser.Scanner->SetText(text);
        do {
            parser.Scanner->ReadToken();
            // The end-of-text token is counted too, since the count rises before the test.
            ++tokens;
        } while (parser.Scanner->Token.Id != idEndOfText);
    }
    state.SetItemsProcessed(tokens);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScanScript)->Unit(benchmark::kMillisecond);

void BM_InternNames(benchmark::State& state)
{
    std::vector<std::string> names;
    for (int i = 0; i < 100000; ++i)
        names.push_back("Identifier_" + std::to_string(i * 7919 % 100000));
    for (auto _ : state) {
        TKrellNameList list;
        for (const auto& n : names)
            benchmark::DoNotOptimize(list.Add(n));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 100000);
}
BENCHMARK(BM_InternNames)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
