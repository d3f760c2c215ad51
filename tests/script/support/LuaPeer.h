// The Lua peer of the script benchmarks: Lua 5.4 embedded in the benchmark executable (only there), running the
// same algorithm in the same process and the same run as the script it is compared with.
#pragma once

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <string>

namespace vx::test {

// A Lua state with the standard libraries and a chunk compiled once; Run calls it, outside any timing of its
// own, and answers the text of what the chunk returned (its error text when it failed).
class TLuaProgram {
public:
    explicit TLuaProgram(const std::string& chunk) : L(luaL_newstate())
    {
        luaL_openlibs(L);
        if (luaL_loadbufferx(L, chunk.data(), chunk.size(), "=bench", "t") != LUA_OK) {
            Error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return;
        }
        ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    ~TLuaProgram() { lua_close(L); }
    TLuaProgram(const TLuaProgram&) = delete;
    TLuaProgram& operator=(const TLuaProgram&) = delete;

    // A C routine the chunk calls by that global name.
    void Register(const char* name, lua_CFunction routine) { lua_register(L, name, routine); }

    std::string Run()
    {
        if (ref_ == LUA_NOREF)
            return Error;
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
        std::string result;
        if (lua_pcall(L, 0, 1, 0) == LUA_OK) {
            if (lua_isinteger(L, -1))
                result = std::to_string(lua_tointeger(L, -1));
            else if (const char* text = lua_tostring(L, -1))
                result = text;
        } else {
            result = lua_tostring(L, -1);
        }
        lua_pop(L, 1);
        return result;
    }

    lua_State* L;
    std::string Error;

private:
    int ref_ = LUA_NOREF;
};

// Times each run of the chunk, checking that the last one returned the expected text.
inline void RunLuaProgram(benchmark::State& state, TLuaProgram& program, const std::string& expected)
{
    if (!program.Error.empty()) {
        state.SkipWithError(("Lua compile error: " + program.Error).c_str());
        return;
    }
    std::string result;
    for (auto _ : state)
        result = program.Run();
    if (result != expected)
        state.SkipWithError(("wrong result: " + result).c_str());
}

inline void RunLuaProgram(benchmark::State& state, const std::string& chunk, const std::string& expected)
{
    TLuaProgram program(chunk);
    RunLuaProgram(state, program, expected);
}

namespace detail {

// The number printed last by a chunk that times itself with os.clock.
inline int RecordPrinted(lua_State* L)
{
    lua_pushvalue(L, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, "vx_printed");
    return 0;
}

} // namespace detail

// Runs a chunk that measures itself and prints the seconds taken; the number it printed, or -1 when it failed or
// printed none.
inline double RunLuaChunk(const std::string& chunk)
{
    TLuaProgram program(chunk);
    program.Register("print", &detail::RecordPrinted);
    if (!program.Error.empty())
        return -1;
    program.Run();
    lua_getfield(program.L, LUA_REGISTRYINDEX, "vx_printed");
    int isNumber = 0;
    const double seconds = lua_tonumberx(program.L, -1, &isNumber);
    lua_pop(program.L, 1);
    return isNumber != 0 ? seconds : -1;
}

// Times each iteration by what the chunk measured of itself.
inline void TimeLuaChunk(benchmark::State& state, const std::string& chunk)
{
    for (auto _ : state) {
        const double seconds = RunLuaChunk(chunk);
        if (seconds < 0) {
            state.SkipWithError("the Lua chunk failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

// A Lua chunk that loads (compiles) the file's text and prints the seconds that took; the path is a long
// string, so no character of it is read as Lua.
inline std::string LuaLoadFileChunk(const std::string& path)
{
    return "local f = io.open([==[" + path +
           "]==]) local src = f:read(\"a\") f:close() local t = os.clock() assert(load(src)) print(os.clock() - t)";
}

} // namespace vx::test
