// Pixels and fills from scripts: a 256 x 256 bitmap filled through Pixel[X, Y] beside Lua 5.4 filling one through a
// C routine, and 10^5 bound FillRectS calls beside the same calls made directly.
#include "raster/GR32.h"
#include "script/bindings/GR32_imp.h"
#include "script/core/KrellDefinitions.h"
#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"
#include "script/support/LuaPeer.h"

#include <benchmark/benchmark.h>

namespace vx {
namespace {

// Runs body over the host bitmap "BenchBitmap" (256 x 256), checking the value the program prints.
void RunBitmapProgram(benchmark::State& state, const std::string& text, const std::string& expected)
{
    // The unit's definitions have to be registered before the program compiles, since its text
    // names the bitmap's properties and methods; the matching finalization comes last.
    GR32_impInitialization();
    TBitmap32 bitmap;
    bitmap.SetSize(256, 256);
    // The global list is given the address of a local bitmap, so the definition is removed again
    // below, before the bitmap goes out of scope.
    GlobalDefinitionList->AddObject("BenchBitmap", &bitmap, nullptr, nullptr);
    {
        // The scripter and its language component belong to this owner, so both are freed at the
        // end of the inner block, while the bitmap and its definition still exist.
        TComponent owner(nullptr);
        auto* scripter = new TKrellScripter(&owner);
        new TKrellPascal(&owner);
        std::string printed;
        // Each print replaces the one before, so the check after the loop sees the last value
        // printed by the last run.
        scripter->Scripter->OnPrint = [&](TObject*, const std::string& s) { printed = s; };
        scripter->AddModule("1", "KrellPascal");
        scripter->AddCode("1", text);
        // Compiling stays outside the timed loop, so the figure covers running alone.
        if (!scripter->Compile(false)) {
            state.SkipWithError(("compile error: " + scripter->GetErrorDescription()).c_str());
        } else {
            for (auto _ : state)
                scripter->Run(0, "", 0);
            if (scripter->IsError() || printed != expected)
                state.SkipWithError(("wrong result: " + printed + " " + scripter->GetErrorDescription()).c_str());
        }
    }
    GlobalDefinitionList->RemoveDef("BenchBitmap", dkObject, nullptr, nullptr);
    GR32_impFinalization();
}

// The last pixel gets 255 + 255 * 256 = 65535, which the program prints back once per run.
void BM_PascalPixelFill(benchmark::State& state)
{
    RunBitmapProgram(state,
                     "var x, y: Integer;\nbegin\n  for y := 0 to 255 do\n    for x := 0 to 255 do\n"
                     "      BenchBitmap.Pixel[x, y] := x + y * 256;\n  print BenchBitmap.Pixel[255, 255];\nend.",
                     "65535");
}
BENCHMARK(BM_PascalPixelFill)->Unit(benchmark::kMillisecond);

// The library's own checked write, as the bound property makes it.
int LuaSetPixel(lua_State* L)
{
    auto* bitmap = static_cast<TBitmap32*>(lua_touserdata(L, 1));
    bitmap->SetPixel(static_cast<int32_t>(luaL_checkinteger(L, 2)), static_cast<int32_t>(luaL_checkinteger(L, 3)),
                     static_cast<TColor32>(luaL_checkinteger(L, 4)));
    return 0;
}

// Called once per run, to read back the last pixel for the result check.
int LuaGetPixel(lua_State* L)
{
    const auto* bitmap = static_cast<const TBitmap32*>(lua_touserdata(L, 1));
    lua_pushinteger(
        L, bitmap->Pixel(static_cast<int32_t>(luaL_checkinteger(L, 2)), static_cast<int32_t>(luaL_checkinteger(L, 3))));
    return 1;
}

void BM_LuaPixelFill(benchmark::State& state)
{
    TBitmap32 bitmap;
    bitmap.SetSize(256, 256);
    // The chunk copies the globals into locals first, so the inner loop does no global lookups;
    // the globals must therefore be set before it runs.
    test::TLuaProgram program("local set, get, b = SetPixel, GetPixel, Bitmap "
                              "for y = 0, 255 do for x = 0, 255 do set(b, x, y, x + y * 256) end end "
                              "return get(b, 255, 255)");
    program.Register("SetPixel", &LuaSetPixel);
    program.Register("GetPixel", &LuaGetPixel);
    lua_pushlightuserdata(program.L, &bitmap);
    lua_setglobal(program.L, "Bitmap");
    test::RunLuaProgram(state, program, "65535");
}
BENCHMARK(BM_LuaPixelFill)->Unit(benchmark::kMillisecond);

// Column 0 is covered only when i mod 200 is 0, last at i = 100000, so pixel (0, 3) ends as
// 100000. The right edge reaches at most 199 + 4 = 203, so no 4 x 4 fill is clipped.
void BM_PascalFillRectSCalls(benchmark::State& state)
{
    RunBitmapProgram(state,
                     "var i: Integer;\nbegin\n  for i := 1 to 100000 do\n"
                     "    BenchBitmap.FillRectS(i mod 200, 3, i mod 200 + 4, 7, i);\n"
                     "  print BenchBitmap.Pixel[0, 3];\nend.",
                     "100000");
}
BENCHMARK(BM_PascalFillRectSCalls)->Unit(benchmark::kMillisecond);

void BM_DirectFillRectSCalls(benchmark::State& state)
{
    TBitmap32 bitmap;
    bitmap.SetSize(256, 256);
    for (auto _ : state) {
        for (int32_t i = 1; i <= 100000; ++i)
            bitmap.FillRectS(i % 200, 3, i % 200 + 4, 7, static_cast<TColor32>(i));
        // Reading a pixel into the sink keeps the fills from being optimized away.
        benchmark::DoNotOptimize(bitmap.Pixel(0, 3));
    }
    if (bitmap.Pixel(0, 3) != 100000)
        state.SkipWithError("wrong result");
}
BENCHMARK(BM_DirectFillRectSCalls)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
