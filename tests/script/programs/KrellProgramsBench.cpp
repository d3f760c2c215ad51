// Pascal programs run by a scripter component, compiled outside the timed part, beside the same algorithms in
// Lua 5.4 (lua5.4 on the path; its own clock times the work, without the start of the process).
#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"

#include "script/support/LuaPeer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace vx {
namespace {

void RunPascal(benchmark::State& state, const std::string& text, const std::string& expected)
{
    TComponent owner(nullptr);
    auto* scripter = new TKrellScripter(&owner);
    new TKrellPascal(&owner);
    std::string printed;
    scripter->Scripter->OnPrint = [&](TObject*, const std::string& s) { printed = s; };
    scripter->AddModule("1", "KrellPascal");
    scripter->AddCode("1", text);
    if (!scripter->Compile(false)) {
        state.SkipWithError(("compile error: " + scripter->GetErrorDescription()).c_str());
        return;
    }
    for (auto _ : state)
        scripter->Run(0, "", 0);
    if (scripter->IsError() || printed != expected)
        state.SkipWithError(("wrong result: " + printed + " " + scripter->GetErrorDescription()).c_str());
}

void RunLua(benchmark::State& state, const std::string& body)
{
    test::TimeLuaChunk(state, "local t = os.clock() " + body + " print(os.clock() - t)");
}

void BM_PascalFib27(benchmark::State& state)
{
    RunPascal(state,
              "function Fib(n: Integer): Integer;\nbegin\n  if n < 2 then Result := n\n"
              "  else Result := Fib(n - 1) + Fib(n - 2);\nend;\nbegin\n  print Fib(27);\nend.",
              "196418");
}
BENCHMARK(BM_PascalFib27)->Unit(benchmark::kMillisecond);

void BM_LuaFib27(benchmark::State& state)
{
    RunLua(state, "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end "
                  "local r = fib(27)");
}
BENCHMARK(BM_LuaFib27)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PascalFloatLoop(benchmark::State& state)
{
    RunPascal(state,
              "var i: Integer; x: Double;\nbegin\n  x := 0.0;\n  for i := 1 to 10000000 do x := x + 0.5;\n"
              "  print x;\nend.",
              "5000000");
}
BENCHMARK(BM_PascalFloatLoop)->Unit(benchmark::kMillisecond);

void BM_LuaFloatLoop(benchmark::State& state)
{
    RunLua(state, "local x = 0.0 for i = 1, 10000000 do x = x + 0.5 end");
}
BENCHMARK(BM_LuaFloatLoop)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PascalBuildString(benchmark::State& state)
{
    RunPascal(state,
              "var i: Integer; s: String;\nbegin\n  s := '';\n  for i := 1 to 100000 do s := s + 'a';\n"
              "  print Length(s);\nend.",
              "100000");
}
BENCHMARK(BM_PascalBuildString)->Unit(benchmark::kMillisecond);

void BM_LuaBuildString(benchmark::State& state)
{
    RunLua(state, "local s = \"\" for i = 1, 100000 do s = s .. \"a\" end");
}
BENCHMARK(BM_LuaBuildString)->UseManualTime()->Unit(benchmark::kMillisecond);

// The sieve's flags are the characters of a string: a blank marks a number not yet struck out.
void BM_PascalSieve(benchmark::State& state)
{
    RunPascal(state,
              "var flags: String; i, j, n, count: Integer;\nbegin\n  n := 1000000;\n  SetLength(flags, n + 1);\n"
              "  count := 0;\n  for i := 2 to n do\n    if flags[i] = ' ' then begin\n      count := count + 1;\n"
              "      j := i + i;\n      while j <= n do begin\n        flags[j] := 'x';\n        j := j + i;\n"
              "      end;\n    end;\n  print count;\nend.",
              "78498");
}
BENCHMARK(BM_PascalSieve)->Unit(benchmark::kMillisecond);

void BM_LuaSieve(benchmark::State& state)
{
    RunLua(state, "local n = 1000000 local struck = {} local count = 0 "
                  "for i = 2, n do if not struck[i] then count = count + 1 local j = i + i "
                  "while j <= n do struck[j] = true j = j + i end end end");
}
BENCHMARK(BM_LuaSieve)->UseManualTime()->Unit(benchmark::kMillisecond);

// Quicksort of 100,000 integers made by a linear congruential generator; the check sums three elements.
void BM_PascalSort100k(benchmark::State& state)
{
    RunPascal(state,
              "var a: array of Integer; n, i, x: Integer; ok: Boolean;\n"
              "procedure QSort(lo, hi: Integer);\nvar i, j, p, t: Integer;\nbegin\n"
              "  i := lo; j := hi; p := a[(lo + hi) div 2];\n  repeat\n    while a[i] < p do i := i + 1;\n"
              "    while a[j] > p do j := j - 1;\n    if i <= j then begin\n"
              "      t := a[i]; a[i] := a[j]; a[j] := t;\n      i := i + 1; j := j - 1;\n    end;\n"
              "  until i > j;\n  if lo < j then QSort(lo, j);\n  if i < hi then QSort(i, hi);\nend;\n"
              "begin\n  n := 100000;\n  SetLength(a, n);\n  x := 1;\n  for i := 0 to n - 1 do begin\n"
              "    x := (x * 75 + 74) mod 65537;\n    a[i] := x;\n  end;\n  QSort(0, n - 1);\n  ok := true;\n"
              "  for i := 1 to n - 1 do if a[i - 1] > a[i] then ok := false;\n  if ok then\n"
              "    print a[0] + a[n div 2] * 3 + a[n - 1] * 7;\nend.",
              "557070");
}
BENCHMARK(BM_PascalSort100k)->Unit(benchmark::kMillisecond);

void BM_LuaSort100k(benchmark::State& state)
{
    RunLua(state,
           "local n = 100000 local a = {} local x = 1 for i = 0, n - 1 do x = (x * 75 + 74) % 65537 a[i] = x end "
           "local function qs(lo, hi) local i, j = lo, hi local p = a[(lo + hi) // 2] repeat "
           "while a[i] < p do i = i + 1 end while a[j] > p do j = j - 1 end "
           "if i <= j then a[i], a[j] = a[j], a[i] i = i + 1 j = j - 1 end until i > j "
           "if lo < j then qs(lo, j) end if i < hi then qs(i, hi) end end qs(0, n - 1) "
           "local ok = true for i = 1, n - 1 do if a[i - 1] > a[i] then ok = false end end "
           "assert(ok and a[0] + a[n // 2] * 3 + a[n - 1] * 7 == 557070)");
}
BENCHMARK(BM_LuaSort100k)->UseManualTime()->Unit(benchmark::kMillisecond);

// The sieve with its flags in a dynamic array of Booleans.
void BM_PascalSieveArray(benchmark::State& state)
{
    RunPascal(state,
              "var flags: array of Boolean; i, j, n, count: Integer;\nbegin\n  n := 1000000;\n"
              "  SetLength(flags, n + 1);\n  count := 0;\n  for i := 2 to n do\n    if not flags[i] then begin\n"
              "      count := count + 1;\n      j := i + i;\n      while j <= n do begin\n"
              "        flags[j] := true;\n        j := j + i;\n      end;\n    end;\n  print count;\nend.",
              "78498");
}
BENCHMARK(BM_PascalSieveArray)->Unit(benchmark::kMillisecond);

// 10^6 calls of a method on a script object.
void BM_PascalMethodCalls(benchmark::State& state)
{
    RunPascal(state,
              "type\n  TCounter = class\n    N: Integer;\n    procedure Bump;\n  end;\n"
              "procedure TCounter.Bump;\nbegin\n  N := N + 1;\nend;\n"
              "var c: TCounter; i: Integer;\nbegin\n  c := TCounter.Create;\n"
              "  for i := 1 to 1000000 do c.Bump;\n  print c.N;\nend.",
              "1000000");
}
BENCHMARK(BM_PascalMethodCalls)->Unit(benchmark::kMillisecond);

void BM_LuaMethodCalls(benchmark::State& state)
{
    RunLua(state, "local C = {} C.__index = C function C:bump() self.n = self.n + 1 end "
                  "local c = setmetatable({n = 0}, C) for i = 1, 1000000 do c:bump() end");
}
BENCHMARK(BM_LuaMethodCalls)->UseManualTime()->Unit(benchmark::kMillisecond);

// 10^6 reads of a field of a script object.
void BM_PascalFieldReads(benchmark::State& state)
{
    RunPascal(state,
              "type\n  TPoint = class\n    X: Integer;\n  end;\n"
              "var p: TPoint; i, s: Integer;\nbegin\n  p := TPoint.Create;\n  p.X := 2;\n  s := 0;\n"
              "  for i := 1 to 1000000 do s := s + p.X;\n  print s;\nend.",
              "2000000");
}
BENCHMARK(BM_PascalFieldReads)->Unit(benchmark::kMillisecond);

void BM_LuaFieldReads(benchmark::State& state)
{
    RunLua(state, "local p = {x = 2} local s = 0 for i = 1, 1000000 do s = s + p.x end");
}
BENCHMARK(BM_LuaFieldReads)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
