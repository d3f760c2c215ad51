// The class table's look-ups by operator types, names and ids, its compiled form and its dump.
#include "rtl/Classes.h"
#include "rtl/ClassesStreams.h"
#include "script/core/GoldenFiles.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellSymbolTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace vx {
namespace {

class ClassList : public ::testing::Test {
protected:
    TKrellClassList& classes() { return *core.ClassList; }
    TKrellSymbolTable& table() { return *core.SymbolTable; }

    int32_t Entry(const std::string& name, int32_t kind, int32_t level = TKrellSymbolTable::NonameNamespace)
    {
        const int32_t id = table().AppendVar(Unassigned, true);
        table().SetName(id, name);
        table().SetKind(id, kind);
        table().SetLevel(id, level);
        return id;
    }
    TKrellClassRec* ScriptClass(const std::string& name, const std::string& ancestor = {})
    {
        return classes().AddClass(Entry(name, KindTYPE), name, "NonameNamespace", ancestor, 0, 1, true);
    }
    // A method of a class with parameters of the given types: the SUB entry, its result and Self, the parameters.
    int32_t Method(TKrellClassRec* c, const std::string& name, std::initializer_list<int32_t> types)
    {
        const int32_t id = Entry(name, KindSUB, c->ClassId);
        Entry("result", KindVAR, id);
        Entry("self", KindVAR, id);
        for (int32_t t : types)
            table().SetTypeId(Entry("p", KindVAR, id), t);
        table().SetCount(id, static_cast<int32_t>(types.size()));
        c->AddMethod(id, 0);
        return id;
    }

    TKrellEngineCore core;
};

TEST_F(ClassList, OperatorMethodsByParameterTypes)
{
    TKrellClassRec* c = ScriptClass("TVec");
    const int32_t c1 = Method(c, "op_Addition", {typeDOUBLE, typeDOUBLE});
    const int32_t c2 = Method(c, "op_Addition", {typeINT64, typeINT64});
    const int32_t exact = Method(c, "op_Addition", {typeSTRING, typeINTEGER});
    Method(c, "op_Addition", {typeINTEGER});
    const int32_t negInt = Method(c, "op_UnaryNegation", {typeINTEGER});
    const int32_t negDouble = Method(c, "op_UnaryNegation", {typeDOUBLE});
    const struct {
        int32_t Left, Right, Expected;
    } cases[] = {
        {typeDOUBLE, typeDOUBLE, c1},   // exact
        {typeINTEGER, typeINTEGER, c1}, // both compatible ones take it: the first declared wins
        {typeINT64, typeINT64, c2},     // exact beats the earlier compatible one
        {typeSTRING, typeINTEGER, exact}, {typeSTRING, typeSTRING, 0},
        {typeSMALLINT, typeDOUBLE, 0}, // the table refuses SMALLINT for DOUBLE
    };
    for (const auto& k : cases)
        EXPECT_EQ(c->FindBinaryOperator("op_Addition", k.Left, k.Right), k.Expected) << k.Left << "," << k.Right;
    EXPECT_EQ(c->FindBinaryOperator("op_Subtraction", typeDOUBLE, typeDOUBLE), 0);
    // Unary operators match the type exactly.
    EXPECT_EQ(c->FindUnaryOperator("op_UnaryNegation", typeINTEGER), negInt);
    EXPECT_EQ(c->FindUnaryOperator("op_UnaryNegation", typeDOUBLE), negDouble);
    EXPECT_EQ(c->FindUnaryOperator("op_UnaryNegation", typeINT64), 0);
}

TEST_F(ClassList, MembersByNameAlongTheAncestorsAndById)
{
    TKrellClassRec* base = ScriptClass("TBase");
    TKrellClassRec* derived = ScriptClass("TDerived", "TBase");
    const int32_t size = Entry("Size", KindVAR, base->ClassId);
    base->AddField(size, 0);
    const int32_t run = Method(derived, "Run", {});
    // By name: own class, then ancestors found by their names; case only when asked.
    EXPECT_EQ(derived->Members.FindId("Size", false), size);
    EXPECT_EQ(derived->Members.FindId("SIZE", false), 0);
    EXPECT_EQ(derived->Members.FindId("SIZE", true), size);
    EXPECT_EQ(classes().FindMemberOfClass(derived->ClassId, NameIndexOf("size", core), 0), nullptr);
    derived->Ancestor = base;
    EXPECT_EQ(classes().FindMemberOfClass(derived->ClassId, NameIndexOf("SIZE", core), 0)->Id, size);
    EXPECT_EQ(classes().FindMemberOfClass(derived->ClassId, NameIndexOf("Size", core), 2), nullptr);
    EXPECT_EQ(classes().FindMemberOfClass(-999, NameIndexOf("Size", core), 0), nullptr);
    EXPECT_EQ(classes().FindMemberByIdInAll(run)->Owner, derived);
    EXPECT_EQ(classes().FindMemberByIdInAll(size)->Owner, base);
    // Removing through the derived class removes the ancestor's member.
    derived->Members.RemoveMember("size", true);
    EXPECT_EQ(base->Members.Count(), 0);
    EXPECT_EQ(classes().FindMemberByIdInAll(size), nullptr);
    derived->Members.RemoveMember("Nothing", true);
    EXPECT_EQ(derived->Members.Count(), 1);
}

TEST_F(ClassList, RestoringTheBaselineDropsTheClassesAddedSinceAndEverythingThatPointsAtThem)
{
    TKrellClassRec* before = ScriptClass("TBefore");
    classes().SetBaseline();
    const int32_t baseline = classes().Count();
    // Every object left has a class of the list.
    const auto objectsHaveTheirClasses = [this] {
        std::set<const TKrellClassRec*> records;
        for (int32_t i = 0; i < classes().Count(); ++i)
            records.insert(classes().GetRecord(i));
        for (int32_t i = 0; i < core.ScriptObjects->Count(); ++i)
            if (records.count(core.ScriptObjects->Items(i)->ClassRec) == 0)
                return false;
        return true;
    };
    // While running: the array class is imported with its parents, linked (class objects), given a permanent
    // instance and taken as the ancestor of an older class; a script class gets a host-owned object.
    TKrellClassRec* array = classes().FindClass("TKrellArray");
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(core.ArrayClass, array);
    TKrellClassRec* hostOwned = ScriptClass("THostOwned", "TKrellArray");
    hostOwned->Ancestor = array;
    classes().LinkClasses(baseline);
    TKrellScriptObject* permanent = CreateInstance(array, {});
    TKrellClassRec* delegateClass = classes().FindClass("TKrellDelegate");
    ASSERT_NE(delegateClass, nullptr);
    TKrellScriptObject* delegateObject = CreateInstance(delegateClass, {});
    TKrellScriptObject* kept = CreateInstance(hostOwned, {});
    kept->LifeMark = -1;
    before->Ancestor = array;
    TKrellClassRec* global = classes().GetRecord(0);
    const int32_t arrayName = NameIndexOf("TKrellArray", core);
    ASSERT_NE(global->Members.Find(arrayName), nullptr);

    int32_t arrayChain = 0;
    for (const TKrellClassRec* c = array; c != nullptr; c = c->Ancestor)
        ++arrayChain;

    classes().RestoreBaseline();
    // The host-owned object keeps its class and that class's ancestors.
    EXPECT_EQ(classes().Count(), baseline + 1 + arrayChain);
    EXPECT_EQ(classes().GetClassById(hostOwned->ClassId), hostOwned);
    EXPECT_EQ(hostOwned->Ancestor, array);
    EXPECT_TRUE(core.ScriptObjects->IsLiveObject(kept));
    EXPECT_TRUE(core.ScriptObjects->IsLiveObject(permanent));
    EXPECT_FALSE(core.ScriptObjects->IsLiveObject(delegateObject));
    EXPECT_FALSE(classes().HasClass("TKrellDelegate"));
    EXPECT_TRUE(objectsHaveTheirClasses());

    // Without it, every record since the baseline goes, with the objects and references to them; a new import
    // makes the class again, entered once in the global namespace.
    core.ScriptObjects->RemoveObject(kept);
    classes().RestoreBaseline();
    EXPECT_EQ(classes().Count(), baseline);
    EXPECT_FALSE(core.ScriptObjects->IsLiveObject(permanent));
    EXPECT_TRUE(objectsHaveTheirClasses());
    EXPECT_EQ(core.ArrayClass, nullptr);
    EXPECT_EQ(before->Ancestor, nullptr);
    EXPECT_FALSE(classes().HasClass("TKrellArray"));
    EXPECT_EQ(global->Members.Find(arrayName), nullptr);
    TKrellClassRec* again = classes().FindClass("TKrellArray");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(core.ArrayClass, again);
    EXPECT_EQ(global->Members.PositionsOf(arrayName).size(), 1u);
    EXPECT_EQ(classes().GetRecord(0), global);
}

TEST_F(ClassList, RemovingScriptClassesKeepsTheHostsOwn)
{
    // A script class nested in a script class, a script routine of the global namespace and an imported host
    // class.
    TKrellClassRec* global = classes().GetRecord(0);
    TKrellClassRec* outer = ScriptClass("TOuter");
    const int32_t outerId = outer->ClassId;
    global->AddNestedClass(outerId, 0);
    const int32_t innerId = Entry("TInner", KindTYPE, outer->ClassId);
    TKrellClassRec* inner = classes().AddClass(innerId, "TInner", "TOuter", "", 0, 1, true);
    outer->AddNestedClass(innerId, 0);
    Method(global, "Run", {});
    global->InitPositions.Add(5);
    ASSERT_NE(classes().FindClass("TKrellArray"), nullptr);
    const int32_t hostMembers = global->Members.Count() - 2;
    ASSERT_NE(inner, nullptr);

    classes().RemoveScriptClasses();
    EXPECT_EQ(classes().GetClassById(outerId), nullptr);
    EXPECT_EQ(classes().GetClassById(innerId), nullptr);
    EXPECT_FALSE(classes().HasClass("TOuter"));
    EXPECT_TRUE(classes().HasClass("TKrellArray"));
    EXPECT_EQ(global->Members.Count(), hostMembers);
    EXPECT_EQ(global->Members.Find(NameIndexOf("Run", core)), nullptr);
    EXPECT_EQ(global->InitPositions.Count(), 0);
}

// A failed module load drops every member it added in one step; the survivors are found as before.
TEST_F(ClassList, RemovingARunOfMembersKeepsTheOthersFoundByNameAndId)
{
    TKrellClassRec* c = ScriptClass("TMany");
    std::vector<int32_t> ids;
    for (int i = 0; i < 6; ++i) {
        ids.push_back(Entry("Field" + std::to_string(i), KindVAR, c->ClassId));
        c->AddField(ids.back(), 0);
    }
    const int32_t countBefore = c->Members.Count();
    c->Members.RemoveIf([&](const TKrellMemberRec& m) { return m.Id == ids[1] || m.Id >= ids[3]; });
    EXPECT_EQ(c->Members.Count(), countBefore - 4);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const bool kept = i == 0 || i == 2;
        EXPECT_EQ(c->Members.FindId("field" + std::to_string(i), true), kept ? ids[size_t(i)] : 0);
        const TKrellMemberRec* byId = c->FindMemberById(ids[size_t(i)]);
        EXPECT_EQ(byId != nullptr && byId->Id == ids[size_t(i)], kept);
    }
    // Nothing picked changes nothing.
    c->Members.RemoveIf([](const TKrellMemberRec&) { return false; });
    EXPECT_EQ(c->Members.FindId("Field2", false), ids[2]);
}

// Members live in the class list's pool: one removed is destroyed there, and its room serves the next member.
TEST_F(ClassList, AMemberRemovedFromItsPoolIsGoneAndItsRoomTakenAgain)
{
    TKrellClassRec* global = classes().GetRecord(0);
    ASSERT_NE(classes().FindClass("TKrellError"), nullptr);
    const int32_t position = global->Members.IndexOfUpperName(UpperNameIndexOf(NameIndexOf("TKrellError", core), core));
    ASSERT_GE(position, 0);
    TKrellMemberRec* member = global->Members.GetRecord(position);
    ASSERT_NE(member->Pool, nullptr);
    const int32_t id = member->Id;
    const void* room = member;
    const int32_t count = global->Members.Count();

    global->Members.Delete(position);
    EXPECT_FALSE(IsLiveInstance(room));
    EXPECT_EQ(global->Members.Count(), count - 1);
    EXPECT_EQ(global->Members.FindId("TKrellError", true), 0);

    TKrellMemberRec* again = global->AddNestedClass(id, 0);
    EXPECT_EQ(static_cast<const void*>(again), room);
    EXPECT_TRUE(IsLiveInstance(again));
    EXPECT_EQ(global->FindNestedClassId(NameIndexOf("TKrellError", core)), id);
}

TEST(KrellIntIndex, KeepsTheFirstValueOfEachKeyAcrossGrowthAndClearing)
{
    TKrellIntIndex index;
    EXPECT_EQ(index.Find(0), nullptr);
    // Edge keys, and enough keys spaced by a power of two to grow the table several times and crowd its slots.
    std::vector<int32_t> keys{0, -1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    for (int32_t i = 1; i <= 5000; ++i)
        keys.push_back(i * 1024);
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_TRUE(index.TryEmplace(keys[i], static_cast<int32_t>(i)));
    EXPECT_FALSE(index.TryEmplace(keys[2], 99));
    index.Assign(keys[3], 77);
    index.Assign(12345, 5);
    EXPECT_EQ(index.Size(), keys.size() + 1);
    for (size_t i = 0; i < keys.size(); ++i) {
        const int32_t* value = index.Find(keys[i]);
        ASSERT_NE(value, nullptr) << keys[i];
        EXPECT_EQ(*value, i == 3 ? 77 : static_cast<int32_t>(i)) << keys[i];
    }
    ASSERT_NE(index.Find(12345), nullptr);
    EXPECT_EQ(*index.Find(12345), 5);
    // Exchanging gives the value before, or the stand-in for none at a new key, which it then holds.
    EXPECT_EQ(index.Exchange(12345, 6, -1), 5);
    EXPECT_EQ(index.Exchange(12346, 7, -1), -1);
    EXPECT_EQ(index.Exchange(12346, 8, -1), 7);
    EXPECT_EQ(*index.Find(12345), 6);
    EXPECT_EQ(*index.Find(12346), 8);
    EXPECT_EQ(index.Size(), keys.size() + 2);
    index.Assign(12346, 7);
    EXPECT_TRUE(index.TryEmplace(12347, 0));
    EXPECT_EQ(index.Size(), keys.size() + 3);
    EXPECT_EQ(index.Find(1023), nullptr);
    EXPECT_EQ(index.Find(-1024), nullptr);
    index.Clear();
    EXPECT_EQ(index.Size(), 0u);
    EXPECT_EQ(index.Find(0), nullptr);
    EXPECT_EQ(index.Find(keys[100]), nullptr);
    EXPECT_TRUE(index.TryEmplace(keys[100], 1));
    EXPECT_EQ(*index.Find(keys[100]), 1);
}

TEST_F(ClassList, MembersUnderOneKeyStayInListOrderAsOthersComeAndGo)
{
    TKrellClassRec* c = ScriptClass("TOverloads");
    TKrellMemberList& list = c->Members;
    // Three members under key 7 between thousands under other keys; ids from 1000 on, position i has id 1000 + i.
    std::vector<int32_t> underSeven;
    for (int32_t i = 0; i < 3000; ++i) {
        const int32_t key = i % 1000 == 500 ? 7 : 10 + i;
        list.Add(key, new TKrellMemberRec(1000 + i, c));
        if (key == 7)
            underSeven.push_back(i);
    }
    EXPECT_EQ(list.PositionsOf(7), underSeven);
    EXPECT_EQ(list.Find(7)->Id, 1000 + underSeven.back());
    EXPECT_TRUE(list.PositionsOf(8).empty());
    EXPECT_EQ(list.Find(8), nullptr);
    EXPECT_EQ(list.FindMemberById(1000 + 2999)->Id, 1000 + 2999);
    // The middle one goes: the positions behind it move down by one.
    list.Delete(underSeven[1]);
    EXPECT_EQ(list.PositionsOf(7), (std::vector<int32_t>{500, 2499}));
    EXPECT_EQ(list.Find(7)->Id, 1000 + 2500);
    EXPECT_EQ(list.FindMemberById(1000 + 1500), nullptr);
    EXPECT_EQ(list.GetRecord(1500)->Id, 1000 + 1501);
    EXPECT_EQ(list.FindMemberById(1000 + 1501), list.GetRecord(1500));
    // The last one goes: the first is found again.
    list.RemoveIf([](const TKrellMemberRec& m) { return m.Id == 1000 + 2500; });
    EXPECT_EQ(list.PositionsOf(7), std::vector<int32_t>{500});
    EXPECT_EQ(list.Find(7)->Id, 1000 + 500);
    list.Add(7, new TKrellMemberRec(-5, c));
    EXPECT_EQ(list.PositionsOf(7), (std::vector<int32_t>{500, list.Count() - 1}));
    EXPECT_EQ(list.Find(7)->Id, -5);
    EXPECT_EQ(list.FindMemberById(-5), list.Find(7));
}

TEST_F(ClassList, AnInterfaceVariableOfTheScriptersOwnListGetsTheObjectOfItsAddress)
{
    const TKrellGUID guid = TextToGUID("{6f1c2a30-0000-4000-8000-00000000c0de}");
    if (GlobalDefinitionList->FindInterfaceDef(guid) == nullptr)
        GlobalDefinitionList->AddInterfaceType("IKrellTestProbe", guid, nullptr, TKrellGUID{}, "");
    TKrellClassRec* probe = classes().FindClass("IKrellTestProbe");
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(classes().FindInterfaceClass(guid), probe);
    EXPECT_EQ(classes().FindInterfaceClass(TKrellGUID{}), nullptr);

    void* first = nullptr;
    void* second = nullptr;
    TKrellDefinitionList& own = *core.LocalDefinitions;
    auto* a = static_cast<TKrellInterfaceVarDefinition*>(
        own.Add(std::make_unique<TKrellInterfaceVarDefinition>(&own, nullptr, "ProbeA", &first, guid)));
    auto* b = static_cast<TKrellInterfaceVarDefinition*>(
        own.Add(std::make_unique<TKrellInterfaceVarDefinition>(&own, nullptr, "ProbeB", &first, guid)));
    auto* c = static_cast<TKrellInterfaceVarDefinition*>(
        own.Add(std::make_unique<TKrellInterfaceVarDefinition>(&own, nullptr, "ProbeC", &second, guid)));
    TKrellClassRec* global = classes().GetRecord(0);
    for (TKrellDefinition* d :
         {static_cast<TKrellDefinition*>(a), static_cast<TKrellDefinition*>(b), static_cast<TKrellDefinition*>(c)})
        global->AddHostInterfaceVar(d);
    // A permanent object of the interface class per address; a second variable of one address shares it.
    const TKrellScriptObject* objectA = FindLiveScriptObject(a->Value);
    ASSERT_NE(objectA, nullptr);
    EXPECT_EQ(objectA->ClassRec, probe);
    EXPECT_EQ(objectA->InterfaceAddress, &first);
    EXPECT_EQ(objectA->LifeMark, 0);
    EXPECT_EQ(FindLiveScriptObject(b->Value), objectA);
    const TKrellScriptObject* objectC = FindLiveScriptObject(c->Value);
    ASSERT_NE(objectC, nullptr);
    EXPECT_NE(objectC, objectA);
    EXPECT_EQ(objectC->InterfaceAddress, &second);
    // Each has a symbol entry of its own, an interface variable typed CLASS.
    const TKrellMemberRec* m = global->FindOwnMember(NameIndexOf("ProbeA", core), false);
    ASSERT_NE(m, nullptr);
    EXPECT_GT(m->Id, 0);
    EXPECT_EQ(table().GetKind(m->Id), KindHINTF);
}

// ---- compiled form

class TPartWriter {
public:
    void Int(int32_t v) { stream.WriteBuffer(&v, 4); }
    void Byte(uint8_t v) { stream.WriteBuffer(&v, 1); }
    void Str(const std::string& s)
    {
        const uint8_t header[2] = {6, static_cast<uint8_t>(s.size())};
        stream.WriteBuffer(header, 2);
        stream.WriteBuffer(s.data(), static_cast<int64_t>(s.size()));
    }
    void Entry(int32_t kind, int32_t level, const std::string& name)
    {
        TKrellStoredSymbol s{};
        s.Knd = kind;
        s.Level = level;
        stream.WriteBuffer(&s, sizeof s);
        Str(name);
    }
    void Member(int32_t id, int32_t readId, int32_t writeId, int32_t address, uint8_t flags, int32_t kind)
    {
        Int(id);
        Int(readId);
        Int(writeId);
        Int(address);
        Byte(flags);
        Int(kind);
        Int(0);
    }
    TMemoryStream stream;
};

// Stored ids 47..50: a class with a method, a global variable with a member record and a global routine.
void WriteModule(TPartWriter& w)
{
    w.Int(47);
    w.Int(50);
    w.Int(2);
    w.Entry(KindTYPE, 46, "TKlass");
    w.Entry(KindSUB, 47, "Run");
    w.Entry(KindVAR, 46, "g");
    w.Entry(KindSUB, 46, "Glob");
    w.Int(1); // classes
    w.Str("TKlass");
    w.Str(""); // ancestor
    w.Str("NonameNamespace");
    w.Int(47); // class id
    w.Int(0);  // module
    w.Int(0);  // carried
    w.Byte(1); // kind
    w.Int(1);  // members
    w.Member(48, 0, 0, 12, 0, mkMethod);
    w.Int(2); // initialisation positions
    w.Int(5);
    w.Int(0);
    w.Member(47, 0, 0, 0, 0, mkNestedClass); // the class as a member of its level
    w.Int(12);                               // Run
    w.Int(1);                                // g has a member record
    w.Member(49, 0, 0, 20, mfStatic, mkField);
    w.Int(30); // Glob, with its member record
    w.Member(50, 0, 0, 30, mfStatic, mkMethod);
}

TEST_F(ClassList, CompiledClassesLoadWithTheSymbolPartAtTheirOffsets)
{
    for (int i = 0; i < 10; ++i)
        table().AppendVar(Variant(i), true);
    TPartWriter w;
    WriteModule(w);
    w.stream.SetPosition(0);
    table().LoadFromStream(w.stream, 10, 100);
    ASSERT_EQ(table().Card, 60);
    TKrellClassRec* c = classes().FindClass("tklass");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ClassId, 57);
    EXPECT_EQ(classes().GetClassById(57), c);
    EXPECT_EQ(c->NameIndex, NameIndexOf("TKlass", core));
    EXPECT_EQ(c->UpperNameIndex, NameIndexOf("TKLASS", core));
    ASSERT_EQ(c->InitPositions.Count(), 2);
    EXPECT_EQ(c->InitPositions.GetItem(0), 105);
    EXPECT_EQ(c->InitPositions.GetItem(1), 0);
    const TKrellMemberRec* run = c->FindOwnMember(NameIndexOf("Run", core), false);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->Id, 58);
    EXPECT_EQ(run->Address, 112);
    EXPECT_EQ(run->DeclaredByScript, 0);
    EXPECT_EQ(run->UpperNameIndex, NameIndexOf("RUN", core));
    // The global namespace receives the class, the variable and the routine, keyed by their names.
    TKrellClassRec* global = classes().GetRecord(0);
    EXPECT_EQ(global->FindNestedClassId(NameIndexOf("TKlass", core)), 57);
    const TKrellMemberRec* g = global->FindOwnMember(NameIndexOf("g", core), false);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Id, 59);
    EXPECT_EQ(g->Address, 120);
    EXPECT_TRUE(g->IsStatic());
    const TKrellMemberRec* glob = global->FindOwnMember(NameIndexOf("Glob", core), false);
    ASSERT_NE(glob, nullptr);
    EXPECT_EQ(glob->Kind, mkMethod);
    EXPECT_EQ(glob->Address, 130);
}

TEST_F(ClassList, ACompiledClassPartThatIsCutShortLeavesNothingBehind)
{
    TPartWriter full;
    WriteModule(full);
    // Cut inside the class record, inside a member record, and before the last routine's member.
    for (const int64_t cut : {int64_t(10), int64_t(40), int64_t(4)}) {
        SCOPED_TRACE(cut);
        TKrellEngineCore fresh;
        TMemoryStream part;
        part.WriteBuffer(full.stream.Memory(), full.stream.Size() - cut);
        part.SetPosition(0);
        const int32_t membersBefore = fresh.ClassList->GetRecord(0)->Members.Count();
        EXPECT_THROW(fresh.SymbolTable->LoadFromStream(part, 0, 0), EReadError);
        EXPECT_EQ(fresh.ClassList->Count(), 1);
        EXPECT_EQ(fresh.ClassList->GetRecord(0)->Members.Count(), membersBefore);
        EXPECT_EQ(fresh.SymbolTable->Card, 46);
    }
    // A member count larger than the part is refused before anything is sized by it.
    TPartWriter huge;
    huge.Int(47);
    huge.Int(47);
    huge.Int(0);
    huge.Entry(KindTYPE, 46, "T");
    huge.Int(1);
    huge.Str("T");
    huge.Str("");
    huge.Str("");
    huge.Int(47);
    huge.Int(0);
    huge.Int(0);
    huge.Byte(1);
    huge.Int(2000000000);
    huge.stream.SetPosition(0);
    EXPECT_THROW(table().LoadFromStream(huge.stream, 0, 0), EReadError);
    EXPECT_EQ(classes().Count(), 1);
}

// ---- the class dump

TEST_F(ClassList, DumpListsEachClassWithItsMembersByKind)
{
    TKrellClassRec* shape = classes().AddClass(Entry("TShape", KindTYPE), "TShape", "", "", 0, 1, true);
    const int32_t x = Entry("X", KindVAR, shape->ClassId);
    shape->AddField(x, 0)->Address = 7;
    const int32_t k = Entry("K", KindCONST, shape->ClassId);
    shape->AddField(k, mfStatic)->Kind = mkConstant;
    const int32_t area = Method(shape, "Area", {});
    const int32_t getSize = Method(shape, "GetSizeOfTheShape", {});
    const int32_t size = Entry("Size", KindPROP, shape->ClassId);
    TKrellMemberRec* p = shape->AddProperty(size, 0);
    p->ReadId = getSize;
    p->WriteId = x;
    TKrellClassRec* inner =
        classes().AddClass(Entry("TInner", KindTYPE, shape->ClassId), "TInner", "TShape", "TShape", 0, 1, true);
    shape->AddNestedClass(inner->ClassId, mfStatic);
    inner->Ancestor = shape;
    inner->Owner = shape;

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vx_classlist_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / "ClassList.dmp";
    classes().Dump(path.string());
    const std::string text = ReadWholeFile(path);
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    const std::string stars(35, '*');
    const std::string id = [&] {
        std::string t = std::to_string(shape->ClassId);
        return std::string(4 - t.size(), ' ') + t;
    }();
    const auto r4 = [](int32_t v) {
        std::string t = std::to_string(v);
        return std::string(4 - t.size(), ' ') + t;
    };
    // The global namespace: every section empty.
    const std::vector<std::string> head = {
        "", "NonameNamespace[  46]", stars, "Fields:", "Methods:", "Properties:", "Nested classes:"};
    ASSERT_GE(lines.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7), head);
    // A class without ancestor or owner: no such lines.
    EXPECT_EQ(lines[8], "TShape[" + id + "]");
    EXPECT_EQ(lines[9], stars);
    EXPECT_EQ(lines[10], "Fields:");
    EXPECT_EQ(lines[11], "[" + r4(x) + "]X Init: 7 [SOURCE]");
    EXPECT_EQ(lines[12], "[" + r4(k) + "]K Init: 0 static [SOURCE]");
    EXPECT_EQ(lines[13], "Methods:");
    EXPECT_EQ(lines[14], "[" + r4(area) + "]Area [SOURCE]");
    // Names on property lines are cut to 10 and right-aligned.
    EXPECT_EQ(lines[17], "[" + r4(size) + "]      Size ReadID = [" + r4(getSize) + "]GetSizeOfT WriteID = [" + r4(x) +
                             "]         X [SOURCE]");
    EXPECT_EQ(lines[18], "Nested classes:");
    EXPECT_EQ(lines[19], "[" + r4(inner->ClassId) + "]TInner static");
    EXPECT_EQ(lines[23], "Ancestor: TShape[" + id + "]");
    EXPECT_EQ(lines[24], "Owner: TShape[" + id + "]");
    ExpectMatchesGolden(path, "ClassList.dmp");
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace vx
