// A module load that fails at its last routine, in a global namespace already holding many members (the host's
// routines): the rollback drops what the load added, and its cost should grow with the members, not their square.
#include "rtl/Classes.h"
#include "rtl/ClassesStreams.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellSymbolTable.h"

#include <benchmark/benchmark.h>

#include <string>

namespace vx {
namespace {

void Int(TMemoryStream& s, int32_t v)
{
    s.WriteBuffer(&v, 4);
}

// Stored ids 47 .. 46 + count: global routines, each with its member record; the last record is cut off.
void WriteGlobalRoutines(TMemoryStream& s, int32_t count)
{
    Int(s, 47);
    Int(s, 46 + count);
    Int(s, 2);
    for (int32_t i = 0; i < count; ++i) {
        TKrellStoredSymbol symbol{};
        symbol.Knd = KindSUB;
        symbol.Level = 46;
        s.WriteBuffer(&symbol, sizeof symbol);
        const std::string name = "Routine" + std::to_string(i);
        const uint8_t header[2] = {6, static_cast<uint8_t>(name.size())};
        s.WriteBuffer(header, 2);
        s.WriteBuffer(name.data(), static_cast<int64_t>(name.size()));
    }
    Int(s, 0); // classes
    for (int32_t i = 0; i < count; ++i) {
        Int(s, 100 + i); // code address
        const int32_t member[] = {47 + i, 0, 0, 100 + i};
        s.WriteBuffer(member, sizeof member);
        const uint8_t flags = mfStatic;
        s.WriteBuffer(&flags, 1);
        Int(s, mkMethod);
        Int(s, 0);
    }
    s.SetSize(s.Size() - 4);
}

void BM_FailedLoadRollsBackGlobalMembers(benchmark::State& state)
{
    const auto count = static_cast<int32_t>(state.range(0));
    TKrellEngineCore core;
    TKrellSymbolTable& table = *core.SymbolTable;
    TKrellClassRec* global = core.ClassList->GetRecord(0);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = table.AppendVar(Unassigned, true);
        table.SetName(id, "Host" + std::to_string(i));
        global->AddMethod(id, 0);
    }
    const int32_t membersBefore = global->Members.Count();
    TMemoryStream module;
    WriteGlobalRoutines(module, count);
    for (auto _ : state) {
        module.SetPosition(0);
        try {
            table.LoadFromStream(module, table.Card - 46, 0);
        } catch (const EReadError&) {
        }
        if (global->Members.Count() != membersBefore)
            state.SkipWithError("the failed load left members behind");
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_FailedLoadRollsBackGlobalMembers)->RangeMultiplier(4)->Range(256, 16384)->Complexity();

} // namespace
} // namespace vx
