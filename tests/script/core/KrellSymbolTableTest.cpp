/*
 * Checks the symbol table: look-ups, shared constants, stack frames for locals, saved state, text
 * dumps and the loading of stored module parts. A new core's table already holds 46 entries, so
 * the first id a test adds is 47. AddSub lays a routine out as consecutive ids, and instructions
 * added to core.Code refer to them. BuildLocalChain reads that code to link the locals, and
 * AllocateFrames, PushFrame and PopFrame then work along the chain, so it has to be built first.
 * The loading tests write a part field by field into a memory stream and read it back.
 */
#include "GlobalDefinitions.h"
#include "GoldenFiles.h"

#include "rtl/ClassesStreams.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellSymbolTable.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <fstream>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace vx {
namespace {

// The process id keeps test processes that run side by side from overwriting each other's files.
// Removing the file is up to the caller.
std::filesystem::path TempFile(const std::string& name)
{
    return std::filesystem::temp_directory_path() / ("vx_symbols_" + std::to_string(::getpid()) + "_" + name);
}

// A SUB with count by-value parameters named p1.. and its result and Self entries; returns its id.
int32_t AddSub(TKrellSymbolTable& t, const std::string& name, int32_t count, int32_t firstInstruction)
{
    // The tests reach the parts of a routine by offset: s is the SUB, s + 1 its result, s + 2 Self
    // and s + 3 the first parameter. An append put between these would break them. The SUB's value
    // is its first instruction, where the scan of its code starts.
    const int32_t s = t.AppendVar(Variant(firstInstruction), true);
    t.SetName(s, name);
    t.SetKind(s, KindSUB);
    t.SetLevel(s, TKrellSymbolTable::NonameNamespace);
    t.SetCount(s, count);
    t.SetMisc(s, rkFunction);
    const int32_t result = t.AppendVar(Unassigned, true);
    t.SetName(result, "result");
    t.SetLevel(result, s);
    const int32_t self = t.AppendVar(Unassigned, true);
    t.SetLevel(self, s);
    // Self gets the Misc value that also marks a const parameter. The chains expected below go
    // from the result straight to the parameters.
    t.SetMisc(self, 2);
    for (int32_t i = 1; i <= count; ++i) {
        const int32_t p = t.AppendVar(Unassigned, true);
        std::string name = "p";
        name += std::to_string(i);
        t.SetName(p, name);
        t.SetLevel(p, s);
        // Shows as the L column in the dump. The result entry is not marked this way and yet can
        // be part of the chain.
        t.SetLocal(p);
    }
    return s;
}

// With a routine of no parameters, the first local added right after AddSub has id s + 3.
int32_t AddLocal(TKrellSymbolTable& t, int32_t sub, const std::string& name)
{
    const int32_t id = t.AppendVar(Unassigned, true);
    t.SetName(id, name);
    t.SetLevel(id, sub);
    t.SetLocal(id);
    return id;
}

// The lines of a dump, without their line ends.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The dump's header: the column titles joined by "|".
const std::string DumpHeader =
    "____N|        Name|Knd|L|          Type|Misc| Cnt|Rn| Next|Level|Md|  Pos|   Addr|Owner|Value";

struct TEdgeCase {
    const char* Name;
    std::function<void(TKrellEngineCore&, TKrellSymbolTable&)> Check;
};

TEST(SymbolTable, EdgeCases)
{
    const TEdgeCase cases[] = {
        {"seeded entries",
         [](TKrellEngineCore&, TKrellSymbolTable& t) {
             EXPECT_EQ(t.Card, 46);
             EXPECT_EQ(t.CreateCard, 46);
             EXPECT_EQ(t.LookUp("NonameNamespace", 0, false), 46);
             EXPECT_EQ(t.LookUp("INTEGER", 0, false), 8);
             EXPECT_EQ(t.LookUp("true", 0, false), 43);
             EXPECT_EQ(t.GetName(46), "NonameNamespace");
             EXPECT_EQ(t.GetKind(46), KindTYPE);
             EXPECT_EQ(t.GetKind(0), KindVAR);
             // Entry 0 points at the shared undefined value and has no slot in the value area.
             EXPECT_EQ(t.GetAddress(0), KrellUndefinedValue());
             EXPECT_EQ(t.GetName(41), "_maMyBase_");
             EXPECT_EQ(t.GetKind(41), KindCONST);
             Variant v;
             t.GetVariant(44, v);
             EXPECT_EQ(v.VType, varBoolean);
             EXPECT_FALSE(v.AsBoolean());
             // Slots start with id 1, so the 46 entries take 46 * 16 = 736 bytes.
             EXPECT_EQ(t.MemBoundVar, 46 * 16);
         }},
        {"constant sharing",
         [](TKrellEngineCore&, TKrellSymbolTable& t) {
             // The value is given as a Double, but being whole it is typed INT64 and named "2";
             // 2.5 below stays a DOUBLE.
             const int32_t two = t.AddConst(Variant(2.0));
             EXPECT_EQ(t.AddConst(Variant(2.0)), two);
             EXPECT_EQ(t.GetTypeId(two), typeINT64);
             EXPECT_EQ(t.GetName(two), "2");
             const int32_t half = t.AddConst(Variant(2.5));
             EXPECT_NE(half, two);
             EXPECT_EQ(t.GetTypeId(half), typeDOUBLE);
             // String constants are shared by exact text, case included. They carry no name, hence
             // name index 0.
             const int32_t a = t.AddStringConst("a");
             EXPECT_EQ(t.AddStringConst("a"), a);
             EXPECT_EQ(t.GetNameIndex(a), 0);
             EXPECT_EQ(t.GetTypeId(a), typeSTRING);
             EXPECT_NE(t.AddStringConst("A"), a);
             // The Byte is stored as an Integer, so a later search for the Integer 7 finds this
             // same entry.
             const int32_t b = t.AddConst(Variant::FromByte(7), true);
             Variant v;
             t.GetVariant(b, v);
             EXPECT_EQ(v.VType, varInteger);
             EXPECT_EQ(t.FindOrAddConst(Variant(7)), b);
         }},
        {"newest wins",
         [](TKrellEngineCore&, TKrellSymbolTable& t) {
             const int32_t x1 = t.AppendVar(Unassigned, true);
             t.SetName(x1, "x");
             t.SetLevel(x1, 46);
             const int32_t x2 = t.AppendVar(Unassigned, true);
             t.SetName(x2, "x");
             t.SetLevel(x2, 46);
             // A constant with the same name and level is added last, to show that the look-up
             // passes it over and answers with the newest variable.
             const int32_t c = t.AddConst(Variant(5));
             t.SetName(c, "x");
             t.SetLevel(c, 46);
             EXPECT_EQ(t.LookUp("x", 46, false), x2);
             // With the last argument true the look-up ignores case. The level must match in
             // either mode.
             EXPECT_EQ(t.LookUp("X", 46, true), x2);
             EXPECT_EQ(t.LookUp("X", 46, false), 0);
             EXPECT_EQ(t.LookUp("x", 0, false), 0);
         }},
        {"by-value parameters left alone become read-only",
         [](TKrellEngineCore& core, TKrellSymbolTable& t) {
             const int32_t s = AddSub(t, "F", 2, 1);
             // The first parameter is the target of an assignment, so it needs a slot of its own.
             core.Code.AddInstruction(OP_ASSIGN, s + 3, 45, s + 3);
             // The second parameter is only passed on, as argument 1 of s itself. That parameter
             // is by value, so the call cannot change it and the entry may become read-only.
             core.Code.AddInstruction(OP_PUSH, s + 4, 1, s);
             // With true the routine's result is linked into the chain. The cases that pass false
             // have chains and frames without it.
             t.BuildLocalChain(s, true);
             EXPECT_EQ(t.GetMisc(s + 3), 0);
             EXPECT_EQ(t.GetMisc(s + 4), 2);
             // The result and the assigned parameter are the locals.
             EXPECT_EQ(t.GetNext(s), s + 1);
             EXPECT_EQ(t.GetNext(s + 1), s + 3);
             EXPECT_EQ(t.GetNext(s + 3), -1);
             EXPECT_EQ(t.MaxLocals, 2);
         }},
        {"a by-value parameter given to a method found at run time may be assigned there",
         [](TKrellEngineCore& core, TKrellSymbolTable& t) {
             // A reference known only by its name. The modes of its parameters cannot be looked
             // up, so a value passed to it has to be treated as possibly assigned.
             const int32_t method = t.AppendRef(Null(), t.GetNameList().Add("SetIt"), 0);
             t.SetLevel(method, -1);
             const int32_t s = AddSub(t, "M", 2, 1);
             // Misc 2 declares the second parameter const before the chain is built.
             t.SetMisc(s + 4, 2);
             core.Code.AddInstruction(OP_PUSH, s + 3, 1, method);
             core.Code.AddInstruction(OP_PUSH, s + 4, 2, method);
             t.BuildLocalChain(s, true);
             // The value parameter keeps a slot of its own; the const one is no error, as nothing is known there.
             EXPECT_EQ(t.GetMisc(s + 3), 0);
             EXPECT_EQ(t.GetMisc(s + 4), 2);
             EXPECT_EQ(t.GetNext(s + 1), s + 3);
         }},
        {"assigned const parameter",
         [](TKrellEngineCore& core, TKrellSymbolTable& t) {
             const int32_t s = AddSub(t, "G", 1, 1);
             t.SetMisc(s + 3, 2);
             // The empty instructions on both sides let the check of Card below tell the position
             // of the faulty assignment from the end of the code.
             core.Code.AddInstruction(OP_NOP, 0, 0, 0);
             core.Code.AddInstruction(OP_ASSIGN, s + 3, 45, s + 3);
             core.Code.AddInstruction(OP_NOP, 0, 0, 0);
             EXPECT_EQ(ErrorOf([&] { t.BuildLocalChain(s, false); }), "Left side cannot be assigned to");
             // Card is left at the offending instruction, 2 of 3.
             EXPECT_EQ(core.Code.Card, 2);
         }},
        {"const parameter passed to a var parameter",
         [](TKrellEngineCore& core, TKrellSymbolTable& t) {
             const int32_t callee = AddSub(t, "H", 1, 0);
             // Misc 1 makes this a var parameter, so passing the const parameter of K to it counts
             // as an assignment.
             t.SetMisc(callee + 3, 1);
             const int32_t s = AddSub(t, "K", 1, 1);
             t.SetMisc(s + 3, 2);
             core.Code.AddInstruction(OP_PUSH, s + 3, 1, callee);
             EXPECT_EQ(ErrorOf([&] { t.BuildLocalChain(s, false); }), "Left side cannot be assigned to");
             EXPECT_EQ(core.Code.Card, 1);
         }},
        {"frames of 0 and 3 locals",
         [](TKrellEngineCore&, TKrellSymbolTable& t) {
             // Without locals the frame takes no bytes, not even a header, so push and pop leave
             // MemBoundVar alone.
             const int32_t none = AddSub(t, "N", 0, 0);
             t.BuildLocalChain(none, false);
             EXPECT_EQ(t.GetNext(none), 0);
             const int64_t before = t.MemBoundVar;
             t.PushFrame(none);
             t.PopFrame(none);
             EXPECT_EQ(t.MemBoundVar, before);

             const int32_t s = AddSub(t, "L", 0, 0);
             const int32_t locals[] = {AddLocal(t, s, "a"), AddLocal(t, s, "b"), AddLocal(t, s, "c")};
             t.BuildLocalChain(s, false);
             Variant* outer[3];
             for (int i = 0; i < 3; ++i)
                 outer[i] = t.GetAddress(locals[i]);
             const int64_t mem = t.MemBoundVar;
             t.PushFrame(s);
             // One header slot and three locals of 16 bytes each: 4 * 16 = 64.
             EXPECT_EQ(t.MemBoundVar, mem + 64);
             EXPECT_NE(t.GetAddress(locals[0]), outer[0]);
             t.PopFrame(s);
             EXPECT_EQ(t.MemBoundVar, mem);
             // PopFrame must give each local the address it had before the push, not merely lower
             // MemBoundVar.
             for (int i = 0; i < 3; ++i)
                 EXPECT_EQ(t.GetAddress(locals[i]), outer[i]);
         }},
        {"a frame that does not fit leaves its locals where they were",
         [](TKrellEngineCore&, TKrellSymbolTable& t) {
             const int32_t s = AddSub(t, "F", 0, 0);
             int32_t locals[5];
             for (int i = 0; i < 5; ++i)
                 locals[i] = AddLocal(t, s, std::string(1, static_cast<char>('a' + i)));
             t.BuildLocalChain(s, false);
             Variant* outer[5];
             for (int i = 0; i < 5; ++i)
                 outer[i] = t.GetAddress(locals[i]);
             // Room for the header and two of the five locals.
             t.MemBoundVar = t.ValueAreaSize() - 3 * 16;
             const int64_t mem = t.MemBoundVar;
             // The frame needs 6 * 16 = 96 bytes and 48 are left. No PopFrame follows a push that
             // failed, so it must leave neither the limit nor a single address changed.
             EXPECT_EQ(ErrorOf([&] { t.PushFrame(s); }), "Stack overflow");
             EXPECT_EQ(t.MemBoundVar, mem);
             for (int i = 0; i < 5; ++i)
                 EXPECT_EQ(t.GetAddress(locals[i]), outer[i]);
             // With room for all of them the frame is taken.
             t.MemBoundVar = t.ValueAreaSize() - 6 * 16;
             t.PushFrame(s);
             // A frame that ends exactly at the end of the area is still accepted.
             EXPECT_EQ(t.MemBoundVar, t.ValueAreaSize());
             t.PopFrame(s);
             for (int i = 0; i < 5; ++i)
                 EXPECT_EQ(t.GetAddress(locals[i]), outer[i]);
         }},
        {"link-time frames, growing the area first",
         [](TKrellEngineCore&, TKrellSymbolTable& t) {
             const int32_t first = AddSub(t, "A", 0, 0);
             AddLocal(t, first, "x");
             AddLocal(t, first, "y");
             t.BuildLocalChain(first, false);
             const int32_t second = AddSub(t, "B", 0, 0);
             AddLocal(t, second, "z");
             AddLocal(t, second, "w");
             t.BuildLocalChain(second, false);
             // Fills the area until less than 1024 bytes are free, so that AllocateFrames has to
             // enlarge it before it places the frames.
             while (t.ValueAreaSize() - t.MemBoundVar >= 1024)
                 t.AppendVar(Variant(1), true);
             const int64_t before = t.MemBoundVar;
             t.AllocateFrames();
             EXPECT_EQ(t.ValueAreaSize(), 3200 + 32000);
             // Each routine gets a header and two locals: 3 * 16 = 48 bytes.
             EXPECT_EQ(t.MemBoundVar, before + 2 * 48);
             // The second routine's frame starts 48 bytes in, and its first local, id second + 3,
             // comes after the 16-byte header.
             EXPECT_EQ(t.AreaOffset(t.GetAddress(second + 3)), before + 48 + 16);
         }},
        {"recursive string local",
         [](TKrellEngineCore&, TKrellSymbolTable& t) {
             const int32_t s = AddSub(t, "R", 0, 0);
             const int32_t local = AddLocal(t, s, "text");
             t.BuildLocalChain(s, false);
             // Two activations of the same routine hold different letters, so a mix-up of their
             // slots would show in the value read after the inner pop.
             t.PushFrame(s);
             t.SetVariant(local, Variant(std::string(40, 'o')));
             t.PushFrame(s);
             Variant* inner = t.GetAddress(local);
             t.SetVariant(local, Variant(std::string(40, 'i')));
             t.PopFrame(s);
             Variant v;
             t.GetVariant(local, v);
             EXPECT_EQ(v.AsString(), std::string(40, 'o'));
             // The popped slot keeps its string type but its text has been emptied.
             EXPECT_EQ(inner->VType, varString);
             EXPECT_EQ(inner->AsString(), "");
             t.PopFrame(s);
         }},
        {"a temporary the program never names keeps its linked slot in every activation",
         [](TKrellEngineCore& core, TKrellSymbolTable& t) {
             const int32_t s = AddSub(t, "T", 0, 1);
             const int32_t named = AddLocal(t, s, "$$1");
             const int32_t unnamed = AddLocal(t, s, "$$2");
             const int32_t declared = AddLocal(t, s, "x");
             // Of the three locals only $$1 occurs in an instruction. $$2 looks like a temporary
             // and occurs in none, while x is a declared variable.
             core.Code.AddInstruction(OP_ASSIGN, named, 45, named);
             t.BuildLocalChain(s, false);
             t.AllocateFrames();
             Variant* linked[] = {t.GetAddress(named), t.GetAddress(unnamed), t.GetAddress(declared)};
             // The link lays every local out in chain order after a header.
             EXPECT_EQ(linked[1], linked[0] + 1);
             EXPECT_EQ(linked[2], linked[0] + 2);
             const int64_t mem = t.MemBoundVar;
             t.PushFrame(s);
             // Every local has its place in the frame; the unnamed temporary alone is not moved there.
             EXPECT_EQ(t.MemBoundVar, mem + 4 * 16);
             EXPECT_EQ(t.AreaOffset(t.GetAddress(named)), mem + 16);
             // Its place in the frame stays reserved but is not used, so $$2 reads the same linked
             // slot at each depth of recursion.
             EXPECT_EQ(t.GetAddress(unnamed), linked[1]);
             // The place kept for $$2 still counts, which puts x in the third slot behind the
             // header, at mem + 48.
             EXPECT_EQ(t.AreaOffset(t.GetAddress(declared)), mem + 3 * 16);
             t.SetVariant(declared, Variant(std::string(40, 'd')));
             t.PushFrame(s);
             Variant* inner = t.GetAddress(declared);
             // The outer frame takes 64 bytes, so the inner x is at 64 + 48 = 112 = 7 * 16 bytes
             // past mem.
             EXPECT_EQ(t.AreaOffset(inner), mem + 7 * 16);
             t.PopFrame(s);
             Variant v;
             t.GetVariant(declared, v);
             EXPECT_EQ(v.AsString(), std::string(40, 'd'));
             t.PopFrame(s);
             EXPECT_EQ(t.MemBoundVar, mem);
             EXPECT_EQ(t.GetAddress(named), linked[0]);
             EXPECT_EQ(t.GetAddress(unnamed), linked[1]);
             EXPECT_EQ(t.GetAddress(declared), linked[2]);
             // Dropped and made again, the id may be named by code made after the link: it moves with the frame.
             t.CutBack(unnamed - 1);
             // The cut also dropped x, whose id was higher, so the chain now holds just $$1 and
             // the new $$2.
             const int32_t again = AddLocal(t, s, "$$2");
             ASSERT_EQ(again, unnamed);
             t.BuildLocalChain(s, false);
             const int64_t top = t.MemBoundVar;
             t.PushFrame(s);
             EXPECT_EQ(t.AreaOffset(t.GetAddress(again)), top + 2 * 16);
             t.PopFrame(s);
             EXPECT_EQ(t.MemBoundVar, top);
         }},
        {"a local dropped and made again moves with the frame, its chain not made again",
         [](TKrellEngineCore& core, TKrellSymbolTable& t) {
             const int32_t s = AddSub(t, "D", 0, 1);
             const int32_t named = AddLocal(t, s, "$$1");
             const int32_t unnamed = AddLocal(t, s, "$$2");
             AddLocal(t, s, "x");
             core.Code.AddInstruction(OP_ASSIGN, named, 45, named);
             t.BuildLocalChain(s, false);
             t.AllocateFrames();
             // One activation before the cut, so that anything PushFrame may have worked out for
             // the old entries is already there and must not be used for the new one.
             t.PushFrame(s);
             t.PopFrame(s);
             // The chain now ends at the id made again, which code made after the link may name.
             t.CutBack(unnamed - 1);
             const int32_t again = AddLocal(t, s, "$$2");
             ASSERT_EQ(again, unnamed);
             const int64_t top = t.MemBoundVar;
             t.PushFrame(s);
             // A header, $$1 and the new $$2 make 3 * 16 bytes; x was dropped by the cut and not
             // made again.
             EXPECT_EQ(t.MemBoundVar, top + 3 * 16);
             EXPECT_EQ(t.AreaOffset(t.GetAddress(named)), top + 16);
             EXPECT_EQ(t.AreaOffset(t.GetAddress(again)), top + 2 * 16);
             t.PopFrame(s);
             EXPECT_EQ(t.MemBoundVar, top);
         }},
        {"reference Variants",
         [](TKrellEngineCore&, TKrellSymbolTable& t) {
             const int32_t target = t.AppendVar(Variant(1), true);
             const int32_t ref = t.AppendVar(Unassigned, true);
             // From here on ref passes reads and writes on to the slot of target.
             MakeRefVariant(t.GetAddress(target), *t.GetAddress(ref));
             Variant v;
             t.GetVariant(ref, v);
             EXPECT_EQ(v.AsInteger(), 1);
             t.SetVariant(ref, Variant(9));
             t.GetVariant(target, v);
             EXPECT_EQ(v.AsInteger(), 9);
             // Clearing the reference must not clear what it refers to, so the target still reads
             // 9.
             t.ClearVariant(ref);
             t.GetVariant(target, v);
             EXPECT_EQ(v.AsInteger(), 9);
         }},
        {"host constant is read-only",
         [](TKrellEngineCore& core, TKrellSymbolTable& t) {
             auto* maxInt = core.LocalDefinitions->Add(
                 std::make_unique<TKrellConstantDefinition>(nullptr, nullptr, Variant(2147483647), "MaxInt"));
             // The entry holds the negated Index of the host definition, and GetValue fetches the
             // value from there.
             const int32_t id = t.AppendVar(Variant(-maxInt->Index), true);
             t.SetName(id, "MaxInt");
             t.SetKind(id, KindHCONST);
             Variant v;
             t.GetValue(id, v);
             EXPECT_EQ(v.AsInteger(), 2147483647);
             EXPECT_EQ(ErrorOf([&] { t.SetValue(id, Variant(1)); }), "Cannot write read-only property MaxInt");
         }},
        {"host variable through its definition",
         [](TKrellEngineCore& core, TKrellSymbolTable& t) {
             int32_t hostCounter = 5;
             // The definition keeps the address of hostCounter, so the variable has to outlive the
             // calls below. SetValue writes straight into it, as the check of hostCounter shows.
             auto* def = core.LocalDefinitions->Add(
                 std::make_unique<TKrellVariableDefinition>(nullptr, nullptr, &hostCounter, "Integer", "Counter"));
             const int32_t id = t.AppendVar(Variant(-def->Index), true);
             t.SetKind(id, KindHVAR);
             Variant before;
             t.GetValue(id, before);
             EXPECT_EQ(before.AsInteger(), 5);
             t.SetValue(id, Variant(41));
             EXPECT_EQ(hostCounter, 41);
             Variant v;
             t.GetValue(id, v);
             EXPECT_EQ(v.AsInteger(), 41);
         }},
        {"REF without an object",
         [](TKrellEngineCore&, TKrellSymbolTable& t) {
             const int32_t id = t.AppendRef(Null(), 1, 0x85);
             // Of 0x85 only 5 is kept in Misc; the bit 0x80 is dropped.
             EXPECT_EQ(t.GetMisc(id), 5);
             Variant v;
             EXPECT_EQ(ErrorOf([&] { t.GetValue(id, v); }), "Incompatible types");
         }},
        {"casts",
         [](TKrellEngineCore&, TKrellSymbolTable& t) {
             Variant r;
             t.CastValue(typeSTRING, Variant(3), r);
             EXPECT_EQ(r.AsString(), "3");
             Variant kept(7);
             // There is no conversion for this type, so the output keeps its earlier value and no
             // error is raised.
             t.CastValue(typeCHAR, Variant(3), kept);
             EXPECT_EQ(kept.AsInteger(), 7);
             t.CastValue(typeINTEGER, Variant(std::string("2.5")), r);
             EXPECT_EQ(r.VType, varInteger);
             EXPECT_EQ(r.AsInteger(), 2);
             t.CastValue(typeBOOLEAN, Variant(std::string("false")), r);
             // Non-empty text counts as true, even the text "false".
             EXPECT_TRUE(r.AsBoolean());
             // No type entry with this id exists here, and the value passes through as it is.
             t.CastValue(50, Variant(4), r);
             EXPECT_EQ(r.AsInteger(), 4);
         }},
        {"value area growth keeps values",
         [](TKrellEngineCore& core, TKrellSymbolTable& t) {
             core.Params.SetValue("P", Variant(5));
             const int32_t param = t.AppendVar(Unassigned, false);
             // This entry points into core.Params, outside the value area. Growth moves the
             // addresses of entries inside the area and must leave this one alone.
             t.SetAddress(param, core.Params.Find("P"));
             const int32_t first = t.AppendVar(Variant(std::string("kept")), true);
             // 400 entries of 16 bytes need 6400 bytes, more than the 3200 the area starts with,
             // so it has to grow.
             for (int i = 0; i < 400; ++i)
                 t.AppendVar(Variant(i), true);
             EXPECT_EQ(t.ValueAreaSize(), 3200 + 32000);
             Variant v;
             t.GetVariant(first, v);
             EXPECT_EQ(v.AsString(), "kept");
             t.GetVariant(t.Card, v);
             EXPECT_EQ(v.AsInteger(), 399);
             EXPECT_TRUE(t.IsInUsedArea(t.GetAddress(t.Card)));
             EXPECT_EQ(t.GetAddress(param), core.Params.Find("P"));
             // A value that lies outside the area is shown as asterisks instead of its text.
             EXPECT_EQ(t.ValueToStr(param), "***");
         }},
        {"save and restore state",
         [](TKrellEngineCore&, TKrellSymbolTable& t) {
             const int32_t global = t.AppendVar(Variant(3), true);
             t.SetLevel(global, 46);
             const int32_t kept = t.AppendVar(Variant(4), true);
             t.SetLevel(kept, 46);
             // Of the two globals only this one is marked as initialized, so it alone keeps its
             // value through RestoreState; the other comes back empty.
             t.SetInitialized(kept, 1);
             t.SaveState();
             t.AppendVar(Variant(5), true);
             t.RestoreState();
             EXPECT_EQ(t.Card, kept);
             Variant v;
             t.GetVariant(global, v);
             EXPECT_TRUE(VarIsEmpty(v));
             t.GetVariant(kept, v);
             EXPECT_EQ(v.AsInteger(), 4);
             t.Reset();
             EXPECT_EQ(t.Card, 46);
             EXPECT_EQ(t.MemBoundVar, t.InitialMemBoundVar);
         }},
        {"state 1 cuts back to the namespace",
         [](TKrellEngineCore& core, TKrellSymbolTable& t) {
             t.AppendVar(Variant(1), true);
             core.SetState(1);
             EXPECT_EQ(t.Card, 46);
             // The dropped record itself is wiped, not just left beyond Card.
             EXPECT_EQ(t.Rec(47).Knd, KindNONE);
             EXPECT_EQ(t.MemBoundVar, t.InitialMemBoundVar);
         }},
    };
    for (const TEdgeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new core for each case, so entries and code start from the same ids.
        TKrellEngineCore core;
        c.Check(core, *core.SymbolTable);
    }
}

TEST(SymbolTable, DeepRecursionRaisesStackOverflow)
{
    TKrellEngineCore core;
    TKrellSymbolTable& t = *core.SymbolTable;
    const int32_t s = AddSub(t, "Deep", 0, 0);
    AddLocal(t, s, "a");
    AddLocal(t, s, "b");
    t.BuildLocalChain(s, false);
    const int64_t start = t.MemBoundVar;
    int depth = 0;
    int64_t before = 0;
    try {
        for (;; ++depth) {
            // Taken before each push, so that after the failure it holds the limit which the
            // failed push must have left in place.
            before = t.MemBoundVar;
            t.PushFrame(s);
        }
    } catch (const TKrellScriptFailure& e) {
        EXPECT_EQ(e.Message(), "Stack overflow");
    }
    EXPECT_EQ(t.MemBoundVar, before);
    EXPECT_LE(t.MemBoundVar, t.ValueAreaSize());
    EXPECT_GT(depth, 10);
    // depth counts only the pushes that succeeded, since the throw skips the increment. This pops
    // just the frames that were taken.
    for (int i = 0; i < depth; ++i)
        t.PopFrame(s);
    EXPECT_EQ(t.MemBoundVar, start);
}

TEST(SymbolTable, DumpOfNewTable)
{
    TKrellEngineCore core;
    const auto path = TempFile("new.dmp");
    core.SymbolTable->Dump(path.string());
    const std::string text = ReadWholeFile(path);
    std::filesystem::remove(path);
    const std::vector<std::string> lines = LinesOf(text);
    // Header, 47 entry lines, two empty lines, the header again, two empty lines, the counters, two empty lines
    // and the name list.
    ASSERT_GE(lines.size(), 1u + 47 + 2 + 1 + 2 + 2 + 2 + 5);
    EXPECT_EQ(lines[0], DumpHeader);
    // Entry 0 points at the shared undefined value outside the area, so asterisks stand in its
    // value column.
    EXPECT_EQ(lines[1].substr(lines[1].size() - 3), "***");
    EXPECT_EQ(lines[48], "");
    EXPECT_EQ(lines[50], DumpHeader);
    // Seeded rows as the rules make them: each entry is appended as a VAR holding a value and typed by that
    // value's variant type, so the Unassigned base-type entries, the ShortInt markers and the namespace read
    // VARIANT (the name of entry 1) and the Booleans BOOLEAN; Level 0, Md and Pos -1, one 16-byte slot per entry
    // from id 1 on, the kind name cut to three characters and the name to twelve.
    const std::pair<int32_t, const char*> seeded[] = {
        {8, "    8|     INTEGER|TYP| |  VARIANT:   1|   0|   0| 0|    0|    0|-1|   -1|     112|    0|null"},
        {39, "   39|     TVarRec|TYP| |  VARIANT:   1|   0|   0| 0|    0|    0|-1|   -1|     608|    0|null"},
        {40, "   40|     _maAny_|CON| |  VARIANT:   1|   0|   0| 0|    0|    0|-1|   -1|     624|    0|0"},
        {43, "   43|        true|VAR| |  BOOLEAN:   5|   0|   0| 0|    0|    0|-1|   -1|     672|    0|true"},
        {46, "   46|NonameNamesp|TYP| |  VARIANT:   1|   0|   0| 0|    0|    0|-1|   -1|     720|    0|null"},
    };
    for (const auto& [id, line] : seeded)
        EXPECT_EQ(lines[static_cast<size_t>(1 + id)], line) << id;
    EXPECT_EQ(lines[53], "CreateCard 46");
    EXPECT_EQ(lines[54], "MemBoundVar 736");
    const std::vector<std::string> names(lines.begin() + 57, lines.begin() + 62);
    EXPECT_EQ(names, (std::vector<std::string>{"    0 ", "    1 Create", "    2 New", "    3 prototype",
                                               "    4 constructor"}));

    // The first file was removed after reading, so the comparison with the golden file gets a dump
    // of its own.
    const auto golden = TempFile("new2.dmp");
    core.SymbolTable->Dump(golden.string());
    ExpectMatchesGolden(golden, "SymbolTableNew.dmp");
    std::filesystem::remove(golden);
}

TEST(SymbolTable, DumpWithRoutineReferenceAndHostType)
{
    SeedGlobalDefinitions();
    // The result is dereferenced at once, so the seeding above must have put TGoldenHost into the
    // global list.
    const int32_t hostIndex = GlobalDefinitionList->FindClassDef("TGoldenHost")->Index;

    TKrellEngineCore core;
    TKrellSymbolTable& t = *core.SymbolTable;
    // On a new table the SUB becomes 47, its result 48, Self 49 and the parameters 50 and 51, the
    // ids the rows below expect.
    const int32_t s = AddSub(t, "Sum", 2, 3);
    t.SetTypeId(s + 3, typeINTEGER);
    t.SetRank(s + 3, -1);
    t.SetMisc(s + 4, 1);
    const int32_t host = t.AppendVar(Unassigned, true);
    t.SetName(host, "Widget");
    // A negative type id refers to a host definition by its Index, where a positive one names an
    // entry of this table.
    t.SetTypeId(host, -hostIndex);
    t.SetLevel(host, 46);
    const int32_t ref = t.AppendRef(Null(), t.GetNameList().Add("Caption"), 3);
    t.SetLevel(ref, -1);
    t.SetOwner(ref, host);
    t.AddStringConst("hello");
    // The result is linked in, and p1, which no instruction assigns, is turned read-only at the
    // same time.
    t.BuildLocalChain(s, true);
    const auto path = TempFile("sub.dmp");
    t.Dump(path.string());
    const std::vector<std::string> lines = LinesOf(ReadWholeFile(path));
    // Sum (47) holds its first instruction 3 (typed INTEGER by that value), is a function (Misc 5) of two
    // parameters whose chain of locals holds only its result: p1 is by value and never assigned, so it becomes
    // read-only (Misc 2); p2 is a var parameter (Misc 1). The host-typed entry shows "-" and the definition's name
    // cut to nine characters and no value; the REF keeps its access mode 3 and its owner.
    ASSERT_GE(lines.size(), 56u);
    char hostType[16];
    // Padded to four places like the type column of the dump, so that it can be used in the
    // expected row and for the replacement further down.
    std::snprintf(hostType, sizeof hostType, "%4d", -hostIndex);
    const std::pair<int32_t, std::string> rows[] = {
        {47, "   47|         Sum|SUB| |  INTEGER:   8|   5|   2| 0|   48|   46|-1|   -1|     736|    0|3"},
        {48, "   48|      result|VAR| |  VARIANT:   1|   0|   0| 0|   -1|   47|-1|   -1|     752|    0|null"},
        {50, "   50|          p1|VAR|L|  INTEGER:   8|   2|   0|-1|    0|   47|-1|   -1|     784|    0|null"},
        {51, "   51|          p2|VAR|L|  VARIANT:   1|   1|   0| 0|    0|   47|-1|   -1|     800|    0|null"},
        {52, "   52|      Widget|VAR| |-TGoldenH:" + std::string(hostType) +
                 "|   0|   0| 0|    0|   46|-1|   -1|     816|    0|"},
        {53, "   53|     Caption|REF| |  VARIANT:   1|   3|   0| 0|    0|   -1|-1|   -1|     832|   52|null"},
        {54, "   54|            |CON| |   STRING:  12|   0|   0| 0|    0|    0|-1|   -1|     848|    0|hello"},
    };
    for (const auto& [id, line] : rows)
        EXPECT_EQ(lines[static_cast<size_t>(1 + id)], line) << id;
    // The host type's Index depends on what the global list holds before it; the golden file shows it as "H".
    std::string text = ReadWholeFile(path);
    const std::string hostField = "-TGoldenH:" + std::string(hostType);
    text.replace(text.find(hostField), hostField.size(), "-TGoldenH:  -H");
    {
        // The inner block closes the stream, so the text is fully on disk before the comparison
        // reads the file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    ExpectMatchesGolden(path, "SymbolTableSub.dmp");
    std::filesystem::remove(path);
}

// ---- compiled symbol parts --------------------------------------------------------------------------------------

class TPartWriter {
public:
    void Int(int32_t v) { stream.WriteBuffer(&v, 4); }
    // The length goes into a single byte, so a name may have at most 255 characters.
    void Str(const std::string& s)
    {
        const uint8_t header[2] = {6, static_cast<uint8_t>(s.size())};
        stream.WriteBuffer(header, 2);
        stream.WriteBuffer(s.data(), static_cast<int64_t>(s.size()));
    }
    void Entry(int32_t kind, int32_t level, int32_t type, const std::string& name)
    {
        TKrellStoredSymbol s;
        // The struct is written as raw bytes, padding included, so it is cleared first to keep
        // each byte defined.
        std::memset(&s, 0, sizeof s);
        // A made-up address: the loader has to give the entry a slot of its own, and
        // LoadFromStreamShiftsLoadedIds checks that the result lies in the used area.
        s.Addr = 0x12345678;
        s.Pos = -1;
        s.Knd = kind;
        s.Level = level;
        s.Type = type;
        s.Md = 2;
        stream.WriteBuffer(&s, sizeof s);
        Str(name);
    }
    // A stored value is its type code followed by the 16 raw bytes of the Variant.
    void IntVariant(int32_t v)
    {
        Int(varInteger);
        uint8_t raw[16];
        VarToRaw(Variant(v), raw);
        stream.WriteBuffer(raw, 16);
    }
    TMemoryStream stream;
};

// Stored ids 47..51 of a module: a class type, two methods of it, a global variable and a constant.
void WriteModule(TPartWriter& w, int32_t constLevel = 50)
{
    // The part opens with the first id, the last id and MaxLocals. One record per id follows, and
    // the values come after all the records, in the same order of ids.
    w.Int(47);
    w.Int(51);
    w.Int(3);
    w.Entry(KindTYPE, 46, 0, "TKlass");
    w.Entry(KindSUB, 47, 0, "Run");
    w.Entry(KindSUB, 47, 0, "Ext");
    w.Entry(KindVAR, 46, typeINTEGER, "g");
    // The level is a parameter so that the tests of bad parts can put in ids that lead nowhere.
    // The default 50 is the global variable g of this same part.
    w.Entry(KindCONST, constLevel, typeINTEGER, "x");
    w.Int(0);  // classes
    w.Int(12); // Run's code address
    w.Int(0);  // Ext has no body
    w.Int(0);  // g has no member record
    w.IntVariant(7);
}

TEST(SymbolTable, LoadFromStreamShiftsLoadedIds)
{
    TKrellEngineCore core;
    TKrellSymbolTable& t = *core.SymbolTable;
    // Ten extra entries bring Card to 56, so stored id 47 has to arrive as 57, a shift of 10.
    for (int i = 0; i < 10; ++i)
        t.AppendVar(Variant(i), true);
    // Larger than the 3 stored in the part, so the load must not lower it.
    t.MaxLocals = 7;
    TPartWriter w;
    WriteModule(w);
    w.stream.SetPosition(0);
    // Ids of the part move by 10 and code addresses by 100. The stream was put back to its start
    // above, as writing had left it at the end.
    t.LoadFromStream(w.stream, 10, 100);
    ASSERT_EQ(t.Card, 61);
    // Level 46 is the namespace, which lies before the part's first id and so is not shifted;
    // levels 47 and 50 refer to entries of the part and become 57 and 60.
    EXPECT_EQ(t.GetLevel(57), 46);
    EXPECT_EQ(t.GetLevel(58), 57);
    EXPECT_EQ(t.GetLevel(61), 60);
    EXPECT_EQ(t.GetName(61), "x");
    EXPECT_EQ(t.GetTypeId(61), typeINTEGER);
    Variant v;
    t.GetVariant(58, v);
    // Run's address 12 becomes 112. Ext has no body, and its 0 must stay 0 and not turn into 100.
    EXPECT_EQ(v.AsInteger(), 112);
    t.GetVariant(59, v);
    EXPECT_EQ(v.AsInteger(), 0);
    t.GetVariant(61, v);
    EXPECT_EQ(v.AsInteger(), 7);
    EXPECT_EQ(t.MaxLocals, 7);
    EXPECT_TRUE(t.IsInUsedArea(t.GetAddress(61)));
    EXPECT_EQ(t.LookUp("TKlass", 46, false), 57);
}

TEST(SymbolTable, LoadFromStreamRefusesBadParts)
{
    struct TBadPart {
        const char* Name;
        std::function<void(TPartWriter&)> Write;
    };
    const TBadPart parts[] = {
        {"truncated",
         [](TPartWriter& w) {
             WriteModule(w);
             // Cuts into the 16 raw bytes of the last constant, so the records themselves are
             // still complete.
             w.stream.SetSize(w.stream.Size() - 10);
         }},
        {"huge entry count",
         [](TPartWriter& w) {
             // Ids 0 to 2147483647 would be 2147483648 entries, one more than a 32-bit signed
             // count can hold.
             w.Int(0);
             w.Int(2147483647);
             w.Int(3);
         }},
        {"negative entry count",
         [](TPartWriter& w) {
             // The last id is below the first, which would make the count 2 - 10 + 1 = -7.
             w.Int(10);
             w.Int(2);
             w.Int(3);
         }},
        {"huge MaxLocals",
         [](TPartWriter& w) {
             // The part is well formed apart from MaxLocals, so the refusal has to come from that
             // number.
             w.Int(47);
             w.Int(47);
             w.Int(2000000000);
             w.Entry(KindTYPE, 46, 0, "T");
             w.Int(0);
         }},
        {"huge last id",
         [](TPartWriter& w) {
             // The count is just one entry, so a check of the count alone would let this through;
             // the id itself is out of reach.
             w.Int(2000000000);
             w.Int(2000000000);
             w.Int(3);
             w.Entry(KindTYPE, 46, 0, "T");
             w.Int(0);
         }},
        {"level out of range", [](TPartWriter& w) { WriteModule(w, 9999); }},
        {"unknown host id", [](TPartWriter& w) { WriteModule(w, -5000); }},
    };
    for (const TBadPart& p : parts) {
        SCOPED_TRACE(p.Name);
        TKrellEngineCore core;
        TKrellSymbolTable& t = *core.SymbolTable;
        TPartWriter w;
        p.Write(w);
        w.stream.SetPosition(0);
        EXPECT_THROW(t.LoadFromStream(w.stream, 0, 0), EReadError);
        // A refused part leaves the table with its seeded entries and nothing half loaded.
        EXPECT_EQ(t.Card, 46);
    }
}

// Look-ups stay right when entries are renamed, dropped and made again after earlier look-ups.
TEST(SymbolTable, LookUpsFollowRenamesAndCutBacks)
{
    TKrellEngineCore core;
    TKrellSymbolTable& t = *core.SymbolTable;
    const int32_t a = t.AppendVar(Unassigned, true);
    t.SetName(a, "Alpha");
    EXPECT_EQ(t.LookUp("ALPHA", 0, true), a);
    EXPECT_EQ(t.LookUp("ALPHA", 0, false), 0);
    // After the rename the old name must no longer answer, although an earlier look-up has already
    // found it.
    t.SetName(a, "Beta");
    EXPECT_EQ(t.LookUp("alpha", 0, true), 0);
    EXPECT_EQ(t.LookUp("Beta", 0, false), a);
    // Sets the name by its index and not by text, a second way of renaming that the look-ups have
    // to follow as well.
    t.SetNameIndex(a, core.Names.Add("Gamma"));
    EXPECT_EQ(t.LookUp("gamma", 0, true), a);
    const int32_t later = t.AppendVar(Unassigned, true);
    // Same name in another case at the same level: the newer entry hides the older one when case
    // is ignored.
    t.SetName(later, "gamma");
    EXPECT_EQ(t.LookUp("GAMMA", 0, true), later);
    // Moving the newer entry to another level uncovers the older one again.
    t.SetLevel(later, 5);
    EXPECT_EQ(t.LookUp("GAMMA", 0, true), a);

    const int32_t two = t.FindOrAddConst(Variant(2));
    const int32_t text = t.AddStringConst("two");
    EXPECT_EQ(t.FindOrAddConst(Variant(2)), two);
    EXPECT_EQ(t.AddStringConst("two"), text);
    EXPECT_NE(t.AddStringConst("Two"), text);
    EXPECT_EQ(t.FindConst(Variant(2)), two);

    // Dropped entries are gone; their ids come back with other names and values.
    t.CutBack(a - 1);
    // The cut went to just before a, so both variables and both constants are gone.
    EXPECT_EQ(t.LookUp("gamma", 0, true), 0);
    EXPECT_EQ(t.FindConst(Variant(2)), 0);
    const int32_t again = t.AppendVar(Unassigned, true);
    EXPECT_EQ(again, a);
    // The id is reused under a new name, so an index that still tied it to "gamma" would answer
    // wrongly here.
    t.SetName(again, "Delta");
    EXPECT_EQ(t.LookUp("gamma", 0, true), 0);
    EXPECT_EQ(t.LookUp("delta", 0, true), again);
    const int32_t two2 = t.FindOrAddConst(Variant(2));
    Variant value;
    t.GetVariant(two2, value);
    EXPECT_EQ(value.AsInteger(), 2);
    EXPECT_EQ(t.FindOrAddConst(Variant(2.0)), t.FindOrAddConst(Variant(2.0)));
    // Integer 2 and Double 2.0 stay separate constants although they are equal in value, since the
    // variant type counts too.
    EXPECT_NE(t.FindOrAddConst(Variant(2.0)), two2);
}

// Entries dropped and made again, as a compile does after each routine and the debugger for each watch, leave
// nothing behind in the look-up indexes.
TEST(SymbolTable, CutBacksLeaveTheIndexesTheirSize)
{
    TKrellEngineCore core;
    TKrellSymbolTable& t = *core.SymbolTable;
    const int32_t base = t.Card;
    auto round = [&] {
        for (int32_t level = 1; level <= 3; ++level) {
            const int32_t id = t.AppendVar(Unassigned, true);
            t.SetName(id, "Result");
            t.SetLevel(id, level);
        }
        t.FindOrAddConst(Variant(7));
        // Finds the middle one of the three entries, so the indexes are really used within each
        // round.
        EXPECT_NE(t.LookUp("result", 2, true), 0);
        t.CutBack(base);
    };
    // One round runs before the size is noted, so whatever the first use sets up is not taken for
    // growth. A thousand more rounds must then add nothing.
    round();
    const int64_t after = t.IndexedIdCount();
    for (int i = 0; i < 1000; ++i)
        round();
    EXPECT_EQ(t.IndexedIdCount(), after);
    EXPECT_EQ(t.LookUp("result", 2, true), 0);
}

} // namespace
} // namespace vx
