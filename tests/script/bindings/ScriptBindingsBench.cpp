// The binding start-up and bound accessor reads: the seven kernel units registered into a fresh definition list
// beside the list's own start-up, and 10^6 reads of a bound property from a script beside 10^6 host-routine calls,
// Lua 5.4 calling a C getter as often, and GetOrdProp by name; host events handled by script routines beside Lua.
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/OpenGL1x_imp.h"
#include "script/bindings/CommonWinFunctions_imp.h"
#include "script/bindings/MathForVectors_imp.h"
#include "script/bindings/SBaseFilesLibrary_imp.h"
#include "script/bindings/SBaseMidiMakeEngine_imp.h"
#include "script/bindings/SBaseScriptEngine_imp.h"
#include "script/bindings/SBaseZIP_imp.h"
#include "script/bindings/STVclsLibraryStore_imp.h"
#include "script/bindings/SThreadsObjectsTimers_imp.h"
#include "script/bindings/VectorGeometry_imp.h"
#include "script/bindings/VectorTypes_imp.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellRegistration.h"
#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"

#include "engine/base/GLContext.h"
#include "engine/base/MathForVectors.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/VectorLists.h"
#include "script/support/LuaPeer.h"

#include "StartUpTiming.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace vx {
namespace {

// Weighs work crossing the script binding against the same work done by Lua or by plain C++. A
// script workload is compiled once, ahead of the timed loop, and rerun whole on each iteration;
// afterwards its last printed text, or the state it left in the host, is compared with a total
// worked out by hand, so a wrong run is reported as an error. Host objects that a script names are
// put in GlobalDefinitionList by address before compiling and taken out again while they still
// live. The start-up benchmarks build a fresh definition list inside the loop, so its own cost is
// part of their time.
VX_EVENT_TYPE(TBenchKnockEvent, void(TObject* Sender, int32_t& Count))

class TBenchThing : public TComponent {
    VX_CLASS(TBenchThing, TComponent)
public:
    using TComponent::TComponent;
    // Depth goes through Publish so that GetOrdProp can find it by name, while Level is bound
    // separately in RegisterBindingBench; the two routes to a property are timed apart.
    static void Publish(TPublisher& p) { p.Property("Depth", &TBenchThing::Depth); }
    int32_t Level() const { return level_; }
    void SetLevel(int32_t v) { level_ = v; }
    int32_t Depth = 3;
    TBenchKnockEvent OnKnock;

private:
    // The start value fixes two expected texts: 1000000 reads of 3 add up to 3000000, in the
    // script and in Lua alike. A new value here means changing both strings.
    int32_t level_ = 3;
};

int32_t BenchTwice(int32_t v)
{
    // The script passes 1, so each call gives 2 and a million calls give the expected 2000000.
    return v * 2;
}

// A small object that scripts make and free.
class TBenchPart : public TPersistent {
    VX_CLASS(TBenchPart, TPersistent)
public:
    // A script adds this up over a million objects, so the expected 1000000 follows from the value
    // 1.
    int32_t Size = 1;
};

// WithBenchScript hands this to RunBindingUnit on every call, so it can run several times in one
// process; it keeps no state between runs.
void RegisterBindingBench(TBindingUnit& u)
{
    // Getter and setter are template arguments, fixed at compile time, so a script's read of Level
    // runs the Level() method and does not touch the field directly.
    u.Class<TBenchThing>().Property<&TBenchThing::Level, &TBenchThing::SetLevel>("Level", "Integer");
    u.Class<TBenchThing>().Event<&TBenchThing::OnKnock>("OnKnock", "TBenchKnockEvent");
    u.Routine<&BenchTwice>("function BenchTwice(V: Integer): Integer;");
    auto& part = u.Class<TBenchPart>();
    part.Constructor<>("constructor Create;");
    part.Destructor("destructor Destroy; override;");
    // Bound straight to the field with a null setter; the benchmark script reads Size and does not
    // write it.
    part.Property<&TBenchPart::Size, nullptr>("Size", "Integer");
}

void BM_BindingStartUpOfTheKernelUnits(benchmark::State& state)
{
    // The array order is the order of registration.
    void (*const units[])(TBindingUnit&) = {RegisterSBaseFilesLibrary,  RegisterSTVclsLibraryStore,
                                            RegisterSBaseScriptEngine,  RegisterCommonWinFunctions,
                                            RegisterSBaseZIP,           RegisterSThreadsObjectsTimers,
                                            RegisterSBaseMidiMakeEngine};
    for (auto _ : state) {
        // Built and destroyed within the timed loop, so each iteration registers into an equally
        // new list. BM_DefinitionListStartUp measures that share alone, and the difference is the
        // cost of the units.
        TFreshDefinitions fresh;
        for (auto* registerLines : units) {
            TBindingUnit unit("bench");
            registerLines(unit);
            unit.Register();
        }
        // Hands the count to the benchmark library as a used value, so the compiler cannot drop
        // its computation.
        benchmark::DoNotOptimize(fresh.Count());
    }
}
BENCHMARK(BM_BindingStartUpOfTheKernelUnits)->Unit(benchmark::kMicrosecond);

// The peer: the same fresh list with the script engine's own start-up definitions only.
void BM_DefinitionListStartUp(benchmark::State& state)
{
    for (auto _ : state) {
        TFreshDefinitions fresh;
        benchmark::DoNotOptimize(fresh.Count());
    }
}
BENCHMARK(BM_DefinitionListStartUp)->Unit(benchmark::kMicrosecond);

// A script over the host object BenchHost, compiled: run(scripter, host, printed) times it; a compile error skips.
template <class F> void WithBenchScript(benchmark::State& state, const std::string& code, F&& run)
{
    // The unit's types and routines, and then BenchHost, are put in place before the code that
    // names them is compiled.
    RunBindingUnit("BindingBench_imp", RegisterBindingBench);
    // Declared outside the inner block, so the host outlives the scripter whose code refers to it.
    TBenchThing host(nullptr);
    // The list is given the address of a local object, so the definition must be gone before this
    // function returns.
    GlobalDefinitionList->AddObject("BenchHost", &host, nullptr, nullptr);
    {
        // The scripter and the language object are created with this component as owner and are
        // not deleted by hand; the block ends their use before BenchHost is removed.
        TComponent owner(nullptr);
        auto* scripter = new TKrellScripter(&owner);
        new TKrellPascal(&owner);
        std::string printed;
        // Each print replaces the text, so what remains for the check is the last thing the script
        // printed.
        scripter->Scripter->OnPrint = [&](TObject*, const std::string& s) { printed = s; };
        scripter->AddModule("1", "KrellPascal");
        scripter->AddCode("1", code);
        // On a compile error run is not called and the timed loop is not entered, but control
        // still reaches the removal below.
        if (!scripter->Compile(false))
            state.SkipWithError(("compile error: " + scripter->GetErrorDescription()).c_str());
        else
            run(*scripter, host, printed);
    }
    // Reached after a compile error too. Otherwise the name would keep pointing at a dead host
    // when the next benchmark adds its own BenchHost.
    GlobalDefinitionList->RemoveDef("BenchHost", dkObject, nullptr, nullptr);
}

void RunHostProgram(benchmark::State& state, const std::string& body, const std::string& expected,
                    const std::string& declarations = "")
{
    // The pieces are joined as text: declarations continue the var section, so they need their own
    // closing semicolon, while body must be a single statement without one, since it is added
    // here. Several statements need begin and end around them. The script sets s to 0 first, so
    // each run prints the same total however often it is repeated.
    WithBenchScript(state,
                    "var i, s: Integer;" + declarations + "\nbegin\n  s := 0;\n  for i := 1 to 1000000 do " + body +
                        ";\n  print s;\nend.",
                    [&](TKrellScripter& scripter, TBenchThing&, const std::string& printed) {
                        for (auto _ : state)
                            scripter.Run(0, "", 0);
                        // Checked once, after the loop and outside the timing, so it judges the
                        // text of the last run.
                        if (scripter.IsError() || printed != expected)
                            state.SkipWithError(
                                ("wrong result: " + printed + " " + scripter.GetErrorDescription()).c_str());
                    });
}

void BM_PascalBoundAccessorReads(benchmark::State& state)
{
    // Level gives 3 on each of the 1000000 turns, hence 3000000.
    RunHostProgram(state, "s := s + BenchHost.Level", "3000000");
}
BENCHMARK(BM_PascalBoundAccessorReads)->Unit(benchmark::kMillisecond);

// The host-routine call of the script machine that the bound read is held against.
void BM_PascalHostRoutineCalls(benchmark::State& state)
{
    RunHostProgram(state, "s := s + BenchTwice(1)", "2000000");
}
BENCHMARK(BM_PascalHostRoutineCalls)->Unit(benchmark::kMillisecond);

// 10^6 objects made, read and freed by a script, beside the same in C++ (after scripts have wrapped objects, so that
// every destruction asks whether a script held the object).
void BM_PascalHostObjectsMadeAndFreed(benchmark::State& state)
{
    // The last argument makes the declaration read "var i, s: Integer; p: TBenchPart;". The begin
    // and end pair keeps making, reading and freeing together as the loop's one statement.
    RunHostProgram(state, "begin p := TBenchPart.Create; s := s + p.Size; p.Free; end", "1000000", " p: TBenchPart;");
}
BENCHMARK(BM_PascalHostObjectsMadeAndFreed)->Unit(benchmark::kMillisecond);

void BM_HostObjectsMadeAndFreed(benchmark::State& state)
{
    for (auto _ : state) {
        int64_t s = 0;
        for (int i = 0; i < 1000000; ++i) {
            auto* part = new TBenchPart;
            // Lets the pointer escape, so the compiler cannot cancel the new against the delete
            // and leave an empty loop.
            benchmark::DoNotOptimize(part);
            s += part->Size;
            delete part;
        }
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_HostObjectsMadeAndFreed)->Unit(benchmark::kMillisecond);

// 10^5 firings by the host of an event whose handler is a script's routine (its var parameter written back), beside
// Lua 5.4's C code calling a Lua function as often with the count going in and coming back.
void BM_PascalEventFirings(benchmark::State& state)
{
    // The script's main body merely hooks Knock to the host's event. The firing loop sits in the
    // callback because the scripter that owns the routine exists only while WithBenchScript is
    // inside its block.
    WithBenchScript(state,
                    "procedure Knock(Sender: TObject; var Count: Integer);\nbegin\n  Count := Count + 1;\nend;\n"
                    "begin\n  BenchHost.OnKnock := Knock;\nend.",
                    [&](TKrellScripter& scripter, TBenchThing& host, const std::string&) {
                        // One untimed run performs the hooking; the timed loop then fires from C++
                        // without running the main body again.
                        scripter.Run(0, "", 0);
                        // Tested before the first firing, so a script that failed to hook its
                        // handler is reported as such and not as a wrong count.
                        if (!host.OnKnock.Assigned()) {
                            state.SkipWithError("the script's handler was not hooked");
                            return;
                        }
                        int32_t count = 0;
                        for (auto _ : state) {
                            // Starting again from 0 makes the final value independent of the
                            // number of iterations: 100000 firings, each adding 1 through the
                            // reference, leave 100000.
                            count = 0;
                            for (int i = 0; i < 100000; ++i)
                                host.OnKnock(&host, count);
                        }
                        if (scripter.IsError() || count != 100000)
                            state.SkipWithError(("wrong count: " + std::to_string(count) + " " +
                                                 scripter.GetErrorDescription())
                                                    .c_str());
                    });
}
BENCHMARK(BM_PascalEventFirings)->Unit(benchmark::kMillisecond);

void BM_LuaEventFirings(benchmark::State& state)
{
    // Running the chunk defines the global Knock and returns 0, so any text other than "0" from
    // Run means the definition failed.
    test::TLuaProgram program("function Knock(sender, count) return count + 1 end return 0");
    lua_pushlightuserdata(program.L, &program);
    lua_setglobal(program.L, "Sender");
    if (const std::string defined = program.Run(); defined != "0") {
        state.SkipWithError(defined.c_str());
        return;
    }
    lua_Integer count = 0;
    for (auto _ : state) {
        count = 0;
        for (int i = 0; i < 100000; ++i) {
            // The function goes on the stack first, then its arguments in order. lua_call removes
            // all three and leaves one result, which is read and popped, so the stack is as high
            // after a firing as before it. Without the pop it would grow by one slot per firing.
            lua_getglobal(program.L, "Knock");
            lua_getglobal(program.L, "Sender");
            lua_pushinteger(program.L, count);
            lua_call(program.L, 2, 1);
            count = lua_tointeger(program.L, -1);
            lua_pop(program.L, 1);
        }
    }
    // The count is reset at the start of each iteration, so this sees the last one alone.
    if (count != 100000)
        state.SkipWithError("wrong count");
}
BENCHMARK(BM_LuaEventFirings)->Unit(benchmark::kMillisecond);

int LuaGetLevel(lua_State* L)
{
    // Argument 1 is the host's address, which BM_LuaGetterCalls pushed as light userdata, so it
    // comes back as the same pointer.
    const auto* thing = static_cast<const TBenchThing*>(lua_touserdata(L, 1));
    lua_pushinteger(L, thing->Level());
    return 1;
}

void BM_LuaGetterCalls(benchmark::State& state)
{
    TBenchThing host(nullptr);
    // The globals are copied into locals before the loop, so the million turns time the call into
    // C and not a global lookup each. They are looked up when the chunk runs, which is why
    // registering them after this line is early enough.
    test::TLuaProgram program("local get, thing = GetLevel, Thing local s = 0 "
                              "for i = 1, 1000000 do s = s + get(thing) end return s");
    program.Register("GetLevel", &LuaGetLevel);
    lua_pushlightuserdata(program.L, &host);
    lua_setglobal(program.L, "Thing");
    test::RunLuaProgram(state, program, "3000000");
}
BENCHMARK(BM_LuaGetterCalls)->Unit(benchmark::kMillisecond);

void BM_GetOrdPropReads(benchmark::State& state)
{
    TBenchThing host(nullptr);
    // The property name is passed on each read, so finding Depth by its name is part of the
    // measured cost.
    for (auto _ : state) {
        int64_t s = 0;
        for (int i = 0; i < 1000000; ++i)
            s += GetOrdProp(&host, "Depth");
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_GetOrdPropReads)->Unit(benchmark::kMillisecond);

// The vector units' registration, beside BM_DefinitionListStartUp.
void BM_BindingStartUpOfTheVectorUnits(benchmark::State& state)
{
    for (auto _ : state) {
        TFreshDefinitions fresh;
        // The same three units in the same order open the next benchmark, so the difference
        // between the two results is the share of the OpenGL unit.
        for (auto* registerLines : {RegisterVectorTypes, RegisterMathForVectors, RegisterVectorGeometry}) {
            TBindingUnit unit("bench");
            registerLines(unit);
            unit.Register();
        }
        benchmark::DoNotOptimize(fresh.Count());
    }
}
BENCHMARK(BM_BindingStartUpOfTheVectorUnits)->Unit(benchmark::kMicrosecond);

// The same with the OpenGL unit after them (its declarations name the vector arrays).
void BM_BindingStartUpOfTheVectorAndOpenGLUnits(benchmark::State& state)
{
    for (auto _ : state) {
        TFreshDefinitions fresh;
        for (auto* registerLines :
             {RegisterVectorTypes, RegisterMathForVectors, RegisterVectorGeometry, RegisterOpenGL1x}) {
            TBindingUnit unit("bench");
            registerLines(unit);
            unit.Register();
        }
        benchmark::DoNotOptimize(fresh.Count());
    }
}
BENCHMARK(BM_BindingStartUpOfTheVectorAndOpenGLUnits)->Unit(benchmark::kMicrosecond);

// 10^6 calls of a bound vector routine taking and giving records by value.
void BM_PascalVectorAddCalls(benchmark::State& state)
{
    // No host object is needed, so nothing is added to the global list. TV3f, V3Make and V3Add are
    // not registered here either; the script relies on their being defined already.
    TComponent owner(nullptr);
    auto* scripter = new TKrellScripter(&owner);
    new TKrellPascal(&owner);
    std::string printed;
    scripter->Scripter->OnPrint = [&](TObject*, const std::string& s) { printed = s; };
    scripter->AddModule("1", "KrellPascal");
    // Setting a to zero at the top makes each run repeatable. X grows by 1 per turn to 1000000,
    // which a Single holds exactly, being below 2^24 = 16777216, so the printed text carries no
    // rounding error.
    scripter->AddCode("1", "var i: Integer; a, b: TV3f;\nbegin\n  a := V3Make(0, 0, 0); b := V3Make(1, 0, 2);\n"
                           "  for i := 1 to 1000000 do a := V3Add(a, b);\n  print a.X;\nend.");
    // Returning early is fine here because no definition has been added that would need removing.
    if (!scripter->Compile(false)) {
        state.SkipWithError(("compile error: " + scripter->GetErrorDescription()).c_str());
        return;
    }
    for (auto _ : state)
        scripter->Run(0, "", 0);
    if (scripter->IsError() || printed != "1000000")
        state.SkipWithError(("wrong result: " + printed + " " + scripter->GetErrorDescription()).c_str());
}
BENCHMARK(BM_PascalVectorAddCalls)->Unit(benchmark::kMillisecond);

// The peer: Lua calling a C function that adds two 3-vectors held as userdata and gives a new one.
int LuaV3Add(lua_State* L)
{
    const auto* a = static_cast<const TV3f*>(lua_touserdata(L, 1));
    const auto* b = static_cast<const TV3f*>(lua_touserdata(L, 2));
    // The new block is left on top of the stack, so returning 1 hands it to Lua as the result. A
    // million calls make a million blocks, and collecting them is part of the peer's time.
    auto* r = static_cast<TV3f*>(lua_newuserdatauv(L, sizeof(TV3f), 0));
    *r = V3Add(*a, *b);
    return 1;
}

int LuaV3Make(lua_State* L)
{
    auto* r = static_cast<TV3f*>(lua_newuserdatauv(L, sizeof(TV3f), 0));
    *r = V3Make(static_cast<float>(luaL_checknumber(L, 1)), static_cast<float>(luaL_checknumber(L, 2)),
                static_cast<float>(luaL_checknumber(L, 3)));
    return 1;
}

int LuaV3X(lua_State* L)
{
    // Converted to an integer because Lua 5.4 prints the float 1000000 as "1000000.0", which would
    // not match the expected text.
    lua_pushinteger(L, static_cast<lua_Integer>(static_cast<const TV3f*>(lua_touserdata(L, 1))->X));
    return 1;
}

void BM_LuaVectorAddCalls(benchmark::State& state)
{
    test::TLuaProgram program("local add = V3Add local a, b = V3Make(0, 0, 0), V3Make(1, 0, 2) "
                              "for i = 1, 1000000 do a = add(a, b) end return V3X(a)");
    program.Register("V3Add", &LuaV3Add);
    program.Register("V3Make", &LuaV3Make);
    program.Register("V3X", &LuaV3X);
    test::RunLuaProgram(state, program, "1000000");
}
BENCHMARK(BM_LuaVectorAddCalls)->Unit(benchmark::kMillisecond);

// 10^6 calls of VectorAdd on two TVectors, static arrays that travel as their element blocks.
void BM_PascalGeometryVectorAddCalls(benchmark::State& state)
{
    TComponent owner(nullptr);
    auto* scripter = new TKrellScripter(&owner);
    new TKrellPascal(&owner);
    std::string printed;
    scripter->Scripter->OnPrint = [&](TObject*, const std::string& s) { printed = s; };
    scripter->AddModule("1", "KrellPascal");
    // The script does not set a before the loop, so the expected 1000000 depends on each run
    // starting it at zero. Element 0 then gains 1 per turn.
    scripter->AddCode("1", "var i: Integer; a, b: TVector;\nbegin\n  b[0] := 1; b[2] := 2;\n"
                           "  for i := 1 to 1000000 do a := VectorAdd(a, b);\n  print a[0];\nend.");
    if (!scripter->Compile(false)) {
        state.SkipWithError(("compile error: " + scripter->GetErrorDescription()).c_str());
        return;
    }
    for (auto _ : state)
        scripter->Run(0, "", 0);
    if (scripter->IsError() || printed != "1000000")
        state.SkipWithError(("wrong result: " + printed + " " + scripter->GetErrorDescription()).c_str());
}
BENCHMARK(BM_PascalGeometryVectorAddCalls)->Unit(benchmark::kMillisecond);

// The peer: Lua calling a C function that adds two TVectors held as userdata and gives a new one.
int LuaVectorAdd(lua_State* L)
{
    const auto* a = static_cast<const TVector*>(lua_touserdata(L, 1));
    const auto* b = static_cast<const TVector*>(lua_touserdata(L, 2));
    // As in LuaV3Add, the sum goes into a new block, so the operands keep their values and each
    // call costs an allocation.
    auto* r = static_cast<TVector*>(lua_newuserdatauv(L, sizeof(TVector), 0));
    *r = VectorAdd(*a, *b);
    return 1;
}

int LuaVectorMake(lua_State* L)
{
    auto* r = static_cast<TVector*>(lua_newuserdatauv(L, sizeof(TVector), 0));
    *r = VectorMake(static_cast<float>(luaL_checknumber(L, 1)), static_cast<float>(luaL_checknumber(L, 2)),
                    static_cast<float>(luaL_checknumber(L, 3)), static_cast<float>(luaL_checknumber(L, 4)));
    return 1;
}

int LuaVectorX(lua_State* L)
{
    // Element 0 as an integer, for the same reason as in LuaV3X: a float would print with a
    // trailing ".0".
    lua_pushinteger(L, static_cast<lua_Integer>((*static_cast<const TVector*>(lua_touserdata(L, 1)))[0]));
    return 1;
}

void BM_LuaGeometryVectorAddCalls(benchmark::State& state)
{
    test::TLuaProgram program("local add = VectorAdd local a, b = VectorMake(0, 0, 0, 0), VectorMake(1, 0, 2, 0) "
                              "for i = 1, 1000000 do a = add(a, b) end return VectorX(a)");
    program.Register("VectorAdd", &LuaVectorAdd);
    program.Register("VectorMake", &LuaVectorMake);
    program.Register("VectorX", &LuaVectorX);
    test::RunLuaProgram(state, program, "1000000");
}
BENCHMARK(BM_LuaGeometryVectorAddCalls)->Unit(benchmark::kMillisecond);

// The 24 engine-infrastructure units' registration (contexts to geometry), beside BM_DefinitionListStartUp: the whole
// start-up registered into a fresh list, so that they find the vector types and the other units before them, only
// these units timed.
void BM_BindingStartUpOfTheEngineInfrastructureUnits(benchmark::State& state)
{
    // The units are picked by name, so these strings must follow any renaming of a unit.
    TimeUnitsOfTheStartUp(
        state,
        {"GeometryBB_imp",    "AsyncTimer_imp",  "Joystick_imp",       "Keyboard_imp",          "Octree_imp",
         "Spline_imp",        "Polynomials_imp", "XOpenGL_imp",        "PersistentClasses_imp", "ApplicationFileIO_imp",
         "XCollection_imp",   "VectorLists_imp", "BaseClasses_imp",    "GLColor_imp",           "GLCoordinates_imp",
         "GLContext_imp",     "GLStrings_imp",   "GLWin32Context_imp", "GLUtils_imp",           "GLState_imp",
         "GLWin32Viewer_imp", "GLCadencer_imp",  "GLScreen_imp",       "ARBProgram_imp"});
}
BENCHMARK(BM_BindingStartUpOfTheEngineInfrastructureUnits)->Unit(benchmark::kMicrosecond);

// A program that reads the typed list `list` as BenchList, run once per iteration; its printed result must be
// expected.
void RunListProgram(benchmark::State& state, TObject& list, const std::string& program, const std::string& expected)
{
    // The caller's list is entered by address and must stay alive until RemoveDef below.
    GlobalDefinitionList->AddObject("BenchList", &list, nullptr, nullptr);
    {
        TComponent owner(nullptr);
        auto* scripter = new TKrellScripter(&owner);
        new TKrellPascal(&owner);
        std::string printed;
        scripter->Scripter->OnPrint = [&](TObject*, const std::string& s) { printed = s; };
        scripter->AddModule("1", "KrellPascal");
        scripter->AddCode("1", program);
        // An else branch and not an early return, so that BenchList is removed after a compile
        // error too.
        if (!scripter->Compile(false)) {
            state.SkipWithError(("compile error: " + scripter->GetErrorDescription()).c_str());
        } else {
            for (auto _ : state)
                scripter->Run(0, "", 0);
            if (scripter->IsError() || printed != expected)
                state.SkipWithError(("wrong result: " + printed + " " + scripter->GetErrorDescription()).c_str());
        }
    }
    GlobalDefinitionList->RemoveDef("BenchList", dkObject, nullptr, nullptr);
}

// 10^6 reads of a typed list's items from a script, each index checked against the count.
void BM_PascalIntegerListItemsReads(benchmark::State& state)
{
    TIntegerList list;
    // For this list the call appends three items, so index 2 holds 3 and a million reads give
    // 3000000.
    list.Add(1, 2, 3);
    RunListProgram(state, list,
                   "var i, s: Integer;\nbegin\n  s := 0;\n"
                   "  for i := 1 to 1000000 do s := s + BenchList.Items[2];\n  print s;\nend.",
                   "3000000");
}
BENCHMARK(BM_PascalIntegerListItemsReads)->Unit(benchmark::kMillisecond);

// The peers: Lua calling a C function that checks the index and reads the item, and the unchecked C++ read.
int LuaListItem(lua_State* L)
{
    const auto* list = static_cast<const TIntegerList*>(lua_touserdata(L, 1));
    const lua_Integer index = luaL_checkinteger(L, 2);
    // Valid indexes run from 0 to Count - 1: with three items 2 passes, while 3 and -1 are
    // refused. luaL_error does not come back; the return only follows Lua's usual form.
    if (index < 0 || index >= list->Count())
        return luaL_error(L, "List index out of bounds (%d)", static_cast<int>(index));
    lua_pushinteger(L, list->Items(static_cast<int>(index)));
    return 1;
}

void BM_LuaIntegerListItemsReads(benchmark::State& state)
{
    TIntegerList list;
    list.Add(1, 2, 3);
    test::TLuaProgram program("local item, list = Item, List local s = 0 "
                              "for i = 1, 1000000 do s = s + item(list, 2) end return s");
    program.Register("Item", &LuaListItem);
    lua_pushlightuserdata(program.L, &list);
    lua_setglobal(program.L, "List");
    test::RunLuaProgram(state, program, "3000000");
}
BENCHMARK(BM_LuaIntegerListItemsReads)->Unit(benchmark::kMillisecond);

void BM_IntegerListItemsUncheckedReads(benchmark::State& state)
{
    TIntegerList list;
    list.Add(1, 2, 3);
    for (auto _ : state) {
        int64_t s = 0;
        for (int i = 0; i < 1000000; ++i) {
            // Makes the compiler assume the list may have changed, so item 2 is read again on each
            // turn and not fetched once and multiplied.
            benchmark::DoNotOptimize(list);
            s += list.Items(2);
        }
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_IntegerListItemsUncheckedReads)->Unit(benchmark::kMillisecond);

// 10^6 reads of an affine-vector list's items from a script, each index checked and the vector copied out, against
// the unchecked C++ read of the same item.
void BM_PascalAffineVectorListItemsReads(benchmark::State& state)
{
    TAffineVectorList list;
    // Here one call appends one vector, unlike the integer list, so three calls are needed for
    // index 2 to exist. It holds (7, 8, 9), whose element 1 is 8, and a million reads give
    // 8000000.
    list.Add(1, 2, 3);
    list.Add(4, 5, 6);
    list.Add(7, 8, 9);
    RunListProgram(state, list,
                   "var i: Integer; s: Double; v: TAffineVector;\nbegin\n  s := 0;\n"
                   "  for i := 1 to 1000000 do begin v := BenchList.Items[2]; s := s + v[1]; end;\n"
                   "  print s;\nend.",
                   "8000000");
}
BENCHMARK(BM_PascalAffineVectorListItemsReads)->Unit(benchmark::kMillisecond);

void BM_AffineVectorListItemsUncheckedReads(benchmark::State& state)
{
    TAffineVectorList list;
    list.Add(1, 2, 3);
    list.Add(4, 5, 6);
    list.Add(7, 8, 9);
    for (auto _ : state) {
        double s = 0;
        for (int i = 0; i < 1000000; ++i) {
            // As in the integer version, this forces a new read of the item on each turn.
            benchmark::DoNotOptimize(list);
            const TAffineVector v = list.Items(2);
            s += v[1];
        }
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_AffineVectorListItemsUncheckedReads)->Unit(benchmark::kMillisecond);

// 10^5 glColor4fv calls with a TVector from a script, each array copied into a block of four Singles around the
// call, beside the same calls from C++ through the entry point.
constexpr int kGLCalls = 100000;

// Keeps a GL context current for as long as the object lives, as the GL calls need one. Both users
// declare it first, so it is destroyed last, after the scripter.
class TBenchContext {
public:
    TBenchContext() : context_(GLContextManager->CreateContext())
    {
        context_->CreateMemoryContext(0, 16, 16, 1);
        context_->Activate();
    }
    // The body runs before the members are destroyed, so the context is deactivated before the
    // pointer releases it.
    ~TBenchContext() { context_->Deactivate(); }

private:
    std::unique_ptr<TGLContext> context_;
};

void BM_PascalGLColorCalls(benchmark::State& state)
{
    TBenchContext context;
    TComponent owner(nullptr);
    auto* scripter = new TKrellScripter(&owner);
    new TKrellPascal(&owner);
    scripter->AddModule("1", "KrellPascal");
    // Nothing is printed; the result is read back from GL after the loop.
    scripter->AddCode("1", "var i: Integer; v: TVector;\nbegin\n  v[0] := 1; v[1] := 0.5; v[2] := 0; v[3] := 1;\n"
                           "  for i := 1 to " +
                               std::to_string(kGLCalls) + " do glColor4fv(v);\nend.");
    if (!scripter->Compile(false)) {
        state.SkipWithError(("compile error: " + scripter->GetErrorDescription()).c_str());
        return;
    }
    for (auto _ : state)
        scripter->Run(0, "", 0);
    GLfloat colour[4] = {};
    // GL's initial current colour is white, with 1 in each component, so a second component of 0.5
    // shows that the script's calls arrived. The value 0.5 is exact in a float, which makes the
    // plain comparison sound.
    glGetFloatv(GL_CURRENT_COLOR, colour);
    if (scripter->IsError() || colour[1] != 0.5f)
        state.SkipWithError(("wrong result: " + scripter->GetErrorDescription()).c_str());
}
BENCHMARK(BM_PascalGLColorCalls)->Unit(benchmark::kMillisecond);

void BM_GLColorCalls(benchmark::State& state)
{
    TBenchContext context;
    const GLfloat v[4] = {1, 0.5f, 0, 1};
    for (auto _ : state)
        for (int i = 0; i < kGLCalls; ++i) {
            glColor4fv(v);
            // Makes the compiler treat memory as changed after each call, so the loop cannot lean
            // on values kept from the turn before.
            benchmark::ClobberMemory();
        }
}
BENCHMARK(BM_GLColorCalls)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
