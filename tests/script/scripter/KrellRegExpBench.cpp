// RegExp's searches beside the same matches made through PCRE2 directly with reused match data, and one late-bound
// automation call beside the same call made on the server with its dispatch id known.
#include "script/scripter/KrellActiveX.h"
#include "script/scripter/KrellRegExp.h"

#include "rtl/ComObj.h"
#include "script/core/KrellArrays.h"
#include "script/core/KrellScriptObjects.h"
#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"

// pcre2.h declares its functions for the code unit width given here, so the macro has to stand
// before the include. With 8 the plain names such as pcre2_match work on byte strings.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// The 10-byte pattern, and a text of pseudo-random letters that holds a match every 1000 bytes or so.
const char* const Pattern = "ab[0-9]+cd";

// The fixed seed gives the same text on every run, so both sides of a comparison search equal
// input. Letters go in one at a time, so the size reaches 500, 1500, 2500 and so on exactly and a
// match is put at each of them. A size of 4096 gives 4 matches, 1 << 20 gives 1049.
std::string BenchText(size_t size)
{
    std::string text;
    text.reserve(size);
    uint32_t seed = 12345;
    while (text.size() < size) {
        // Unsigned arithmetic wraps at 32 bits by definition, which this generator relies on. The
        // letter is taken from the upper bits because the low bits of such a sequence repeat after
        // a short period.
        seed = seed * 1103515245u + 12345u;
        if (text.size() % 1000 == 500)
            text += "ab" + std::to_string(seed % 1000) + "cd";
        else
            text += static_cast<char>('a' + (seed >> 16) % 26);
    }
    return text;
}

// A scripter whose class list knows the array class, so that RegExp can make its results.
struct TBoundScripter {
    // Declared before Scripter, whose initialiser takes its address; members are initialised in
    // declaration order.
    TComponent Owner{nullptr};
    TKrellScripter* Scripter = new TKrellScripter(&Owner);
    TBoundScripter()
    {
        new TKrellPascal(&Owner);
        Scripter->AddModule("1", "KrellPascal");
        Scripter->AddCode("1", "begin end.");
        Scripter->Compile(false);
    }
    TKrellEngineCore& Core() { return *Scripter->Scripter; }
};

// Owns the compiled pattern and one match data block, which successive searches overwrite. This
// leaves compiling and allocating match data out of the timed loops.
struct TRawPattern {
    pcre2_code* Code;
    pcre2_match_data* Match;
    TRawPattern()
    {
        int error = 0;
        PCRE2_SIZE offset = 0;
        Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Pattern), PCRE2_ZERO_TERMINATED,
                             PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_UNGREEDY, &error, &offset, nullptr);
        // The result can be ignored: where no machine code can be made, pcre2_match falls back to
        // its interpreter.
        pcre2_jit_compile(Code, PCRE2_JIT_COMPLETE);
        Match = pcre2_match_data_create_from_pattern(Code, nullptr);
    }
    ~TRawPattern()
    {
        pcre2_match_data_free(Match);
        pcre2_code_free(Code);
    }
    // Searches from a byte offset. A negative result covers both no match and an error. After
    // true, the offsets are read from Match and hold until the next search.
    bool Find(const std::string& text, size_t start)
    {
        return pcre2_match(Code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, 0, Match, nullptr) >= 0;
    }
};

void BM_RegExpExecuteOneMegabyte(benchmark::State& state)
{
    TBoundScripter bound;
    const Variant text(BenchText(1 << 20));
    RegExp r(Pattern);
    r.Scripter = &bound.Core();
    for (auto _ : state) {
        TKrellScriptObject* positions = r.execute(text);
        benchmark::DoNotOptimize(positions);
        // Each result is an object in the scripter's list, so it is removed in the loop; otherwise
        // the list would grow with the iteration count.
        bound.Core().ScriptObjects->RemoveObject(positions);
    }
}
BENCHMARK(BM_RegExpExecuteOneMegabyte)->Unit(benchmark::kMillisecond);

void BM_Pcre2AllMatchesOneMegabyte(benchmark::State& state)
{
    const std::string text = BenchText(1 << 20);
    TRawPattern raw;
    for (auto _ : state) {
        std::vector<int32_t> positions;
        for (size_t start = 0; start <= text.size() && raw.Find(text, start);) {
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(raw.Match);
            // Adding one gives positions counted from 1, as execute does; the first match, at
            // offset 500, is stored as 501. The next search starts at the match's end, which moves
            // forward since the pattern cannot match an empty text.
            positions.push_back(static_cast<int32_t>(ov[0] + 1));
            start = ov[1];
        }
        benchmark::DoNotOptimize(positions.data());
    }
}
BENCHMARK(BM_Pcre2AllMatchesOneMegabyte)->Unit(benchmark::kMillisecond);

// 100,000 exec calls walking a 4 KB text with its matches, starting again at its end.
void BM_RegExpExecHundredThousand(benchmark::State& state)
{
    TBoundScripter bound;
    const Variant text(BenchText(4096));
    RegExp r(Pattern);
    r.Scripter = &bound.Core();
    for (auto _ : state) {
        // The text holds 4 matches, so a round is 5 calls, the fifth finding none. 100,000 is a
        // multiple of 5, so every pass begins at the start of the text again.
        for (int i = 0; i < 100000; ++i) {
            TKrellScriptObject* match = r.exec(text);
            benchmark::DoNotOptimize(match);
            bound.Core().ScriptObjects->RemoveObject(match);
        }
    }
}
BENCHMARK(BM_RegExpExecHundredThousand)->Unit(benchmark::kMillisecond);

void BM_Pcre2NextMatchHundredThousand(benchmark::State& state)
{
    const std::string text = BenchText(4096);
    TRawPattern raw;
    for (auto _ : state) {
        size_t start = 0;
        for (int i = 0; i < 100000; ++i) {
            std::vector<std::string> groups;
            if (raw.Find(text, start)) {
                const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(raw.Match);
                // Copies the matched bytes into a new string, so the direct version also pays for
                // building a result.
                groups.emplace_back(text, ov[0], ov[1] - ov[0]);
                start = ov[1];
            } else {
                start = 0;
            }
            benchmark::DoNotOptimize(groups.data());
        }
    }
}
BENCHMARK(BM_Pcre2NextMatchHundredThousand)->Unit(benchmark::kMillisecond);

// A server with one method that answers its argument count.
class TBenchServer : public IDispatch {
public:
    HRESULT GetIDsOfNames(std::span<const std::u16string> names, LCID, std::span<DISPID> ids) override
    {
        if (names[0] != u"Ping")
            return DISP_E_UNKNOWNNAME;
        ids[0] = 1;
        return S_OK;
    }
    HRESULT Invoke(DISPID, LCID, uint16_t, TDispParams& params, TVariantArg* result, TExcepInfo*) override
    {
        result->Value = Variant(static_cast<int32_t>(params.Args.size()));
        return S_OK;
    }
};

void BM_AutomationLateBoundCall(benchmark::State& state)
{
    ActiveXObject holder;
    holder.Attach(std::make_shared<TBenchServer>());
    const Variant args[] = {Variant(1), Variant(std::u16string(u"a"))};
    for (auto _ : state) {
        TVariantArg result;
        // The arguments are given in source order and the method by name, so looking up the id is
        // part of the measured time.
        AutomationInvoke(DISPATCH_METHOD | DISPATCH_PROPERTYGET, holder.Dispatch, "Ping", result, args);
        benchmark::DoNotOptimize(result.Value.VInteger);
    }
}
BENCHMARK(BM_AutomationLateBoundCall);

void BM_DispatchInvokeKnownId(benchmark::State& state)
{
    const auto server = std::make_shared<TBenchServer>();
    for (auto _ : state) {
        TDispParams params;
        // Dispatch parameters are stored last argument first, hence "a" before 1.
        params.Args.push_back({Variant(std::u16string(u"a")), nullptr});
        params.Args.push_back({Variant(1), nullptr});
        TVariantArg result;
        TExcepInfo info;
        // 1 is the id that GetIDsOfNames answers for Ping; passing it directly skips the lookup.
        server->Invoke(1, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, params, &result, &info);
        benchmark::DoNotOptimize(result.Value.VInteger);
    }
}
BENCHMARK(BM_DispatchInvokeKnownId);

} // namespace
} // namespace vx
