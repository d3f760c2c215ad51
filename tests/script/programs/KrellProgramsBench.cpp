// Pascal programs run by a scripter component, compiled outside the timed part, each beside the same algorithm in
// Lua 5.4 embedded in this executable (compiled outside the timed part too), both giving the same result. One
// pair per kind of program: recursion, float loop, host call, method call, static and dynamic array sweep,
// string append and sort, and a few more.
#include "script/core/KrellNativeCall.h"
#include "script/core/KrellRegistration.h"
#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"

#include "script/support/LuaPeer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace vx {
namespace {

// Sets up one scripter, compiles the text once and then times nothing but repeated runs of the
// compiled program. The expected text is compared after the loop, so a program must print the same
// result on every run, and must set its own starting values again each time, as x := 0.0 does.
void RunPascal(benchmark::State& state, const std::string& text, const std::string& expected)
{
    TComponent owner(nullptr);
    auto* scripter = new TKrellScripter(&owner);
    new TKrellPascal(&owner);
    std::string printed;
    // Assigns instead of appending, so what is compared is the text of the last print call. With
    // appending, three runs of Fib(27) would leave 196418196418196418 and the check would fail.
    scripter->Scripter->OnPrint = [&](TObject*, const std::string& s) { printed = s; };
    scripter->AddModule("1", "KrellPascal");
    scripter->AddCode("1", text);
    // A text that does not compile is reported with the compiler's description, and the function
    // returns before the timed loop, so no run of a missing program is ever measured.
    if (!scripter->Compile(false)) {
        state.SkipWithError(("compile error: " + scripter->GetErrorDescription()).c_str());
        return;
    }
    // The loop body holds just the run: creating the components, adding the module and compiling
    // have been paid for above.
    for (auto _ : state)
        scripter->Run(0, "", 0);
    // Both conditions are needed. A late run that fails before it prints leaves the right text of
    // an earlier run in printed, and then only IsError shows it; a program that ends normally with
    // a wrong number is caught by the comparison.
    if (scripter->IsError() || printed != expected)
        state.SkipWithError(("wrong result: " + printed + " " + scripter->GetErrorDescription()).c_str());
}

// Takes its arguments in the same order and form as RunPascal, so the two halves of a pair can be
// given the same expected text.
void RunLua(benchmark::State& state, const std::string& chunk, const std::string& expected)
{
    test::RunLuaProgram(state, chunk, expected);
}

// ---- recursion --------------------------------------------------------------------------------------------------

void BM_PascalFib27(benchmark::State& state)
{
    // Fib(27) makes 2 * Fib(28) - 1 = 2 * 317811 - 1 = 635621 calls in all, each with a compare
    // and up to two subtractions and an addition, so the time is mostly that of calling and
    // returning.
    RunPascal(state,
              "function Fib(n: Integer): Integer;\nbegin\n  if n < 2 then Result := n\n"
              "  else Result := Fib(n - 1) + Fib(n - 2);\nend;\nbegin\n  print Fib(27);\nend.",
              "196418");
}
BENCHMARK(BM_PascalFib27)->Unit(benchmark::kMillisecond);

void BM_LuaFib27(benchmark::State& state)
{
    RunLua(state, "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end return fib(27)",
           "196418");
}
BENCHMARK(BM_LuaFib27)->Unit(benchmark::kMillisecond);

// ---- float loop -------------------------------------------------------------------------------------------------

void BM_PascalFloatLoop(benchmark::State& state)
{
    // 0.5 is exact in binary, so ten million additions give exactly 5000000 with no rounding on
    // the way. A step such as 0.1 would gather error, and the result could no longer be compared
    // as text.
    RunPascal(state,
              "var i: Integer; x: Double;\nbegin\n  x := 0.0;\n  for i := 1 to 10000000 do x := x + 0.5;\n"
              "  print x;\nend.",
              "5000000");
}
BENCHMARK(BM_PascalFloatLoop)->Unit(benchmark::kMillisecond);

void BM_LuaFloatLoop(benchmark::State& state)
{
    // The start value 0.0 makes x a float from the first addition. Lua 5.4 would turn the final
    // float into 5000000.0, so it is formatted with no decimals to match the text the Pascal
    // program prints.
    RunLua(state, "local x = 0.0 for i = 1, 10000000 do x = x + 0.5 end return string.format('%.0f', x)", "5000000");
}
BENCHMARK(BM_LuaFloatLoop)->Unit(benchmark::kMillisecond);

// ---- host calls -------------------------------------------------------------------------------------------------

int32_t BenchDouble(int32_t v)
{
    // The loops pass i mod 7 for i from 1 to 1000000. That is 142857 full rounds summing to 21
    // each, or 2999997, plus 1 for the last i, so 2999998; doubled this gives the expected
    // 5999996.
    return v * 2;
}

int LuaDouble(lua_State* L)
{
    // luaL_checkinteger raises a Lua error when the argument is no integer. The 1 returned
    // afterwards tells Lua how many of the pushed values are results.
    lua_pushinteger(L, luaL_checkinteger(L, 1) * 2);
    return 1;
}

void BM_PascalHostCalls(benchmark::State& state)
{
    // The benchmark library may call this function several times while it settles on an iteration
    // count. The static initializer runs once per process, so the routine is registered once, and
    // before RunPascal compiles a text that names it.
    static const bool registered = [] {
        RegisterRoutine("function BenchDouble(V: Integer): Integer;", KrellNative<&BenchDouble>());
        return true;
    }();
    (void)registered;
    RunPascal(state,
              "var i, s: Integer;\nbegin\n  s := 0;\n  for i := 1 to 1000000 do s := s + BenchDouble(i mod 7);\n"
              "  print s;\nend.",
              "5999996");
}
BENCHMARK(BM_PascalHostCalls)->Unit(benchmark::kMillisecond);

void BM_LuaHostCalls(benchmark::State& state)
{
    // The chunk copies the global bench_double into a local when it starts, so the loop pays for
    // the host call and not for a global lookup each time round.
    test::TLuaProgram program("local double = bench_double local s = 0 "
                              "for i = 1, 1000000 do s = s + double(i % 7) end return s");
    // The function has to be registered before the program runs, since the chunk's first statement
    // reads the global.
    program.Register("bench_double", &LuaDouble);
    test::RunLuaProgram(state, program, "5999996");
}
BENCHMARK(BM_LuaHostCalls)->Unit(benchmark::kMillisecond);

// ---- method calls -----------------------------------------------------------------------------------------------

// 10^6 calls of a method on a script object.
void BM_PascalMethodCalls(benchmark::State& state)
{
    // Each run creates a new counter, so N counts from zero again and the text stays 1000000
    // however many iterations are timed. The script never sets N itself and so relies on a new
    // object's field starting at 0.
    RunPascal(state,
              "type\n  TCounter = class\n    N: Integer;\n    procedure Bump;\n  end;\n"
              "procedure TCounter.Bump;\nbegin\n  N := N + 1;\nend;\n"
              "var c: TCounter; i: Integer;\nbegin\n  c := TCounter.Create;\n"
              "  for i := 1 to 1000000 do c.Bump;\n  print c.N;\nend.",
              "1000000");
}
BENCHMARK(BM_PascalMethodCalls)->Unit(benchmark::kMillisecond);

// A method whose body reads no field: the call and the return alone.
void BM_PascalEmptyMethodCalls(benchmark::State& state)
{
    // With no field to show, the program prints the loop variable. The expected 1000001 also fixes
    // that a for loop leaves its variable one past the upper bound.
    RunPascal(state,
              "type\n  TCounter = class\n    N: Integer;\n    procedure Touch;\n  end;\n"
              "procedure TCounter.Touch;\nbegin\nend;\n"
              "var c: TCounter; i: Integer;\nbegin\n  c := TCounter.Create;\n"
              "  for i := 1 to 1000000 do c.Touch;\n  print i;\nend.",
              "1000001");
}
BENCHMARK(BM_PascalEmptyMethodCalls)->Unit(benchmark::kMillisecond);

void BM_LuaMethodCalls(benchmark::State& state)
{
    // The object table holds n alone; bump is not found there and is reached through the
    // metatable's __index, so each call includes that second lookup. The table is built anew on
    // each run, which restarts the count at 0.
    RunLua(state,
           "local C = {} C.__index = C function C:bump() self.n = self.n + 1 end "
           "local c = setmetatable({n = 0}, C) for i = 1, 1000000 do c:bump() end return c.n",
           "1000000");
}
BENCHMARK(BM_LuaMethodCalls)->Unit(benchmark::kMillisecond);

// ---- array sweeps: the sieve of Eratosthenes up to 10^6 -------------------------------------------------------------

const char* const SieveBody = "  n := 1000000;\n  count := 0;\n  for i := 2 to n do\n    if not flags[i] then begin\n"
                              "      count := count + 1;\n      j := i + i;\n      while j <= n do begin\n"
                              "        flags[j] := true;\n        j := j + i;\n      end;\n    end;\n"
                              "  print count;\nend.";

// The table is filled with false from index 0 to n before the sweep, so later writes change
// existing entries and do not grow the table. As in the Pascal body, striking starts at i + i: for
// i = 2 it marks 4, 6, 8 and so on, 3 is then found unmarked and counted, and both languages do
// the same number of steps.
const char* const LuaSieve = "local n = 1000000 local struck = {} for i = 0, n do struck[i] = false end "
                             "local count = 0 for i = 2, n do if not struck[i] then count = count + 1 "
                             "local j = i + i while j <= n do struck[j] = true j = j + i end end end "
                             "return count";

void BM_PascalStaticArraySieve(benchmark::State& state)
{
    // Bounds of 0..1000000 let a number be its own index. Flags kept from an earlier run would not
    // change the count, because the sweep marks multiples from i + i upwards and so never marks a
    // prime.
    RunPascal(state,
              std::string("var flags: array[0..1000000] of Boolean; i, j, n, count: Integer;\nbegin\n") + SieveBody,
              "78498");
}
BENCHMARK(BM_PascalStaticArraySieve)->Unit(benchmark::kMillisecond);

void BM_PascalDynamicArraySieve(benchmark::State& state)
{
    // Dynamic arrays count from 0, so 1000001 elements are needed for index 1000000 to exist. The
    // length must be set before the shared body, which reads flags[2] almost at once.
    RunPascal(state,
              std::string("var flags: array of Boolean; i, j, n, count: Integer;\nbegin\n"
                          "  SetLength(flags, 1000001);\n") +
                  SieveBody,
              "78498");
}
BENCHMARK(BM_PascalDynamicArraySieve)->Unit(benchmark::kMillisecond);

void BM_LuaArraySieve(benchmark::State& state)
{
    // This is the Lua side for the static array, dynamic array and string sieves alike; they all
    // count the 78498 primes up to a million.
    RunLua(state, LuaSieve, "78498");
}
BENCHMARK(BM_LuaArraySieve)->Unit(benchmark::kMillisecond);

// The sieve's flags as the characters of a string: a blank marks a number not yet struck out.
void BM_PascalStringSieve(benchmark::State& state)
{
    // The program never writes a blank itself: it relies on SetLength filling the new characters
    // with blanks. With any other filler no number would pass the test and the count would be 0.
    // Strings are indexed from 1, so number i sits at character i, and length n + 1 covers the
    // highest index used.
    RunPascal(state,
              "var flags: String; i, j, n, count: Integer;\nbegin\n  n := 1000000;\n  SetLength(flags, n + 1);\n"
              "  count := 0;\n  for i := 2 to n do\n    if flags[i] = ' ' then begin\n      count := count + 1;\n"
              "      j := i + i;\n      while j <= n do begin\n        flags[j] := 'x';\n        j := j + i;\n"
              "      end;\n    end;\n  print count;\nend.",
              "78498");
}
BENCHMARK(BM_PascalStringSieve)->Unit(benchmark::kMillisecond);

// ---- string append ----------------------------------------------------------------------------------------------

// 10^6 characters appended one at a time. Lua's strings are immutable, so its linear way of building one is a
// buffer table joined at the end (appending with .. copies the whole string each time: quadratic).
void BM_PascalStringAppend(benchmark::State& state)
{
    // Chr(65 + i mod 26) runs through the capital letters, starting with B for i = 1 and reaching
    // A at i = 26, so the appended character is not a constant. The final length is what is
    // checked, not the text.
    RunPascal(state,
              "var i: Integer; s: String;\nbegin\n  s := '';\n  for i := 1 to 1000000 do s := s + Chr(65 + i mod 26);\n"
              "  print Length(s);\nend.",
              "1000000");
}
BENCHMARK(BM_PascalStringAppend)->Unit(benchmark::kMillisecond);

void BM_LuaStringAppend(benchmark::State& state)
{
    // The buffer receives one single-letter string per step, and the join happens once, inside the
    // timed run, before the length is taken.
    RunLua(state,
           "local t = {} local char = string.char for i = 1, 1000000 do t[#t + 1] = char(65 + i % 26) end "
           "return #table.concat(t)",
           "1000000");
}
BENCHMARK(BM_LuaStringAppend)->Unit(benchmark::kMillisecond);

// The same with a constant, 10^5 times, beside Lua's own append (quadratic there).
void BM_PascalBuildString(benchmark::State& state)
{
    // Emptying s first keeps the length at 100000 on each run; text left from the run before would
    // double it on the second.
    RunPascal(state,
              "var i: Integer; s: String;\nbegin\n  s := '';\n  for i := 1 to 100000 do s := s + 'a';\n"
              "  print Length(s);\nend.",
              "100000");
}
BENCHMARK(BM_PascalBuildString)->Unit(benchmark::kMillisecond);

void BM_LuaBuildString(benchmark::State& state)
{
    RunLua(state, "local s = '' for i = 1, 100000 do s = s .. 'a' end return #s", "100000");
}
BENCHMARK(BM_LuaBuildString)->Unit(benchmark::kMillisecond);

// ---- sort -------------------------------------------------------------------------------------------------------

// Quicksort of 100,000 integers made by a linear congruential generator; the check sums three elements.
void BM_PascalSort100k(benchmark::State& state)
{
    // Since x stays below 65537, x * 75 + 74 is at most 4915274 and fits an Integer; the first
    // values are 149 and 11249. There are more elements than possible values, so duplicates are
    // certain, and the strict < and > make both scans stop at elements equal to the pivot. The
    // array is refilled from x = 1 on each run, otherwise later runs would sort sorted data. An
    // unsorted result prints nothing.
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
    // The table is indexed from 0 to n - 1 so that pivots and swaps fall on the same elements as
    // in Pascal. The // keeps the middle index whole: with / an odd sum such as 0 + 99999 would
    // give 49999.5, which is no key of the table.
    RunLua(state,
           "local n = 100000 local a = {} local x = 1 for i = 0, n - 1 do x = (x * 75 + 74) % 65537 a[i] = x end "
           "local function qs(lo, hi) local i, j = lo, hi local p = a[(lo + hi) // 2] repeat "
           "while a[i] < p do i = i + 1 end while a[j] > p do j = j - 1 end "
           "if i <= j then a[i], a[j] = a[j], a[i] i = i + 1 j = j - 1 end until i > j "
           "if lo < j then qs(lo, j) end if i < hi then qs(i, hi) end end qs(0, n - 1) "
           "local ok = true for i = 1, n - 1 do if a[i - 1] > a[i] then ok = false end end "
           "if ok then return a[0] + a[n // 2] * 3 + a[n - 1] * 7 end return 'unsorted'",
           "557070");
}
BENCHMARK(BM_LuaSort100k)->Unit(benchmark::kMillisecond);

// ---- field reads ------------------------------------------------------------------------------------------------

// 10^6 reads of a field of a script object.
void BM_PascalFieldReads(benchmark::State& state)
{
    // X is set to 2 once, outside the loop, so the million iterations read the field without
    // writing it, and the sum is 2 * 1000000.
    RunPascal(state,
              "type\n  TPoint = class\n    X: Integer;\n  end;\n"
              "var p: TPoint; i, s: Integer;\nbegin\n  p := TPoint.Create;\n  p.X := 2;\n  s := 0;\n"
              "  for i := 1 to 1000000 do s := s + p.X;\n  print s;\nend.",
              "2000000");
}
BENCHMARK(BM_PascalFieldReads)->Unit(benchmark::kMillisecond);

void BM_LuaFieldReads(benchmark::State& state)
{
    RunLua(state, "local p = {x = 2} local s = 0 for i = 1, 1000000 do s = s + p.x end return s", "2000000");
}
BENCHMARK(BM_LuaFieldReads)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
