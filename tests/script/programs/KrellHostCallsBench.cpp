// Host calls from Pascal through typed thunks: a host routine and an accessor wrapper, each 10^6 times, beside
// Lua 5.4 calling a C routine of its library as often.
#include "script/core/KrellNativeCall.h"
#include "script/core/KrellRegistration.h"
#include "script/core/KrellScriptObjects.h"
#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"

#include "script/support/LuaPeer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace vx {
namespace {

// Times a Pascal program that calls into C++ a million times per run, with a Lua loop of the same
// length as a yardstick. The two Pascal benchmarks share one runner, which registers the host
// class and its routines, compiles a summing loop around the given expression and times the runs
// alone. The printed sum is then compared with the expected one, so a call that returns a wrong
// value fails the benchmark.
class TBenchHost : public TComponent {
    VX_CLASS(TBenchHost, TComponent)
public:
    using TComponent::TComponent;
    int32_t Level = 3;
};

int32_t BenchTwice(int32_t v)
{
    return v * 2;
}

// Takes no argument: the object the script named before the dot comes from CurrentSelf(). The cast
// is unchecked and relies on this accessor being registered for TBenchHost.
int32_t BenchGetLevel()
{
    return static_cast<TBenchHost*>(CurrentSelf())->Level;
}

void RegisterBenchHost()
{
    // Both Pascal benchmarks come through here, and the library may call each of them several
    // times, so a class already in the list ends the registration early.
    if (GlobalDefinitionList->FindClassDefByRef(TBenchHost::StaticClass()) != nullptr)
        return;
    const int32_t c = RegisterClassType(TBenchHost::StaticClass());
    RegisterRoutine("function BenchTwice(V: Integer): Integer;", KrellNative<&BenchTwice>());
    RegisterFakeMethod(c, "function _GetLevel: Integer;", KrellNative<&BenchGetLevel>());
}

void RunHostProgram(benchmark::State& state, const std::string& body, const std::string& expected)
{
    RegisterBenchHost();
    TBenchHost host(nullptr);
    // The name is the one the accessor benchmark's script uses. The inner block destroys the
    // scripter before this definition is removed and the host goes out of scope.
    GlobalDefinitionList->AddObject("BenchHost", &host, nullptr, nullptr);
    {
        // Compiled outside the timed part.
        TComponent owner(nullptr);
        auto* scripter = new TKrellScripter(&owner);
        new TKrellPascal(&owner);
        std::string printed;
        // Assignment, not appending: each run prints its sum once, so the text of the last run is
        // what remains for the check.
        scripter->Scripter->OnPrint = [&](TObject*, const std::string& s) { printed = s; };
        scripter->AddModule("1", "KrellPascal");
        scripter->AddCode("1", "var i, s: Integer;\nbegin\n  s := 0;\n  for i := 1 to 1000000 do " + body +
                                   ";\n  print s;\nend.");
        if (!scripter->Compile(false)) {
            state.SkipWithError(("compile error: " + scripter->GetErrorDescription()).c_str());
        } else {
            for (auto _ : state)
                scripter->Run(0, "", 0);
            if (scripter->IsError() || printed != expected)
                state.SkipWithError(("wrong result: " + printed + " " + scripter->GetErrorDescription()).c_str());
        }
    }
    GlobalDefinitionList->RemoveDef("BenchHost", dkObject, nullptr, nullptr);
}

void BM_PascalHostRoutineCalls(benchmark::State& state)
{
    RunHostProgram(state, "s := s + BenchTwice(1)", "2000000");
}
BENCHMARK(BM_PascalHostRoutineCalls)->Unit(benchmark::kMillisecond);

void BM_PascalAccessorReads(benchmark::State& state)
{
    // Level is 3, so a million reads add up to 3000000.
    RunHostProgram(state, "s := s + BenchHost._GetLevel", "3000000");
}
BENCHMARK(BM_PascalAccessorReads)->Unit(benchmark::kMillisecond);

void BM_LuaLibraryCalls(benchmark::State& state)
{
    // The function is kept in a local, so the loop does not look up math and abs on each pass.
    // abs(-2) is 2, hence the same sum as the Pascal routine benchmark.
    test::RunLuaProgram(state, "local abs = math.abs local s = 0 for i = 1, 1000000 do s = s + abs(-2) end return s",
                        "2000000");
}
BENCHMARK(BM_LuaLibraryCalls)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
