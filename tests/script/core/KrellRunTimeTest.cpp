/*
 * Exercises the script engine's run-time support layer: name interning, type and opcode tables,
 * stacks, owning lists, stream readers, Variant helpers, published-property queries and the engine
 * lock. Most tests build their own objects, but the tables, the lock and the headless user
 * interface's request log are shared by the whole process. A test that drops the tables must
 * therefore rebuild them, and one that takes the lock must release it as often as it took it. Many
 * expectations are literal indexes and capacities that depend on the calls before them, so
 * inserting or reordering a call shifts the later numbers.
 */
#include "script/core/KrellRunTime.h"
#include "rtl/ClassesStreams.h"
#include "rtl/Dialogs.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/TypInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace vx {
namespace {

// Interning is case-sensitive while hashing is not: create and Create get separate indexes, but
// names differing only in case fall in the same bucket. Indexes are handed out in order of first
// entry and stay fixed.
TEST(KrellRunTime, NameListInterning)
{
    TKrellNameList names;
    EXPECT_EQ(names.Add(""), 0);
    EXPECT_EQ(names.Add("Create"), 1);
    EXPECT_EQ(names.Add("New"), 2);
    EXPECT_EQ(names.Add("create"), 3);
    EXPECT_EQ(names.Add("Foo"), 4);
    EXPECT_EQ(names.Add("FOO"), 5);
    EXPECT_EQ(names.Add("Foo"), 4);
    EXPECT_EQ(names[5], "FOO");
    EXPECT_EQ(CreateNameIndex, 1);
    EXPECT_EQ(NewNameIndex, 2);
    EXPECT_EQ(HashName("foo"), HashName("FOO"));
    // h = ((('A' << 1) ^ 'B') << 1) ^ 'C' = 451; 451 mod 97 = 63
    EXPECT_EQ(HashName("abc"), 63);
    // The empty name hashes to -1, which is no bucket number, so it is reachable by index 0 but
    // not through the buckets.
    EXPECT_EQ(HashName(""), -1);
    // Foo and FOO share a bucket and are two names there; the empty name is in none.
    EXPECT_EQ(names.Buckets().Bucket(HashName("Foo")), (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(names.Buckets().Bucket(HashName("New")), (std::vector<int32_t>{2}));

    // Thousands more, grown one by one and after a reservation: each keeps its index, each text is found again.
    names.Reserve(3000);
    // Indexes 0 to 5 are taken, so n0 lands at 6 and n5999 at 6005. The first 3000 or so fit the
    // reservation and the rest force growth beyond it.
    for (int i = 0; i < 6000; ++i)
        ASSERT_EQ(names.Add("n" + std::to_string(i)), 6 + i);
    // Adding the same texts backwards must find them rather than enter them, so the count stays 6
    // + 6000 = 6006.
    for (int i = 5999; i >= 0; --i)
        ASSERT_EQ(names.Add("n" + std::to_string(i)), 6 + i);
    EXPECT_EQ(names.Count(), 6006);
    EXPECT_EQ(names[6005], "n5999");
    EXPECT_EQ(names.Add("Foo"), 4);
    // N0 differs from n0 only in case: it becomes a new name at 6006, yet shares the bucket in
    // which n0 is filed as 6.
    EXPECT_EQ(names.Add("N0"), 6006);
    // Names entered after the buckets were read are filed at the next reading, each once.
    const std::vector<int32_t>& n0 = names.Buckets().Bucket(HashName("N0"));
    EXPECT_EQ(std::count(n0.begin(), n0.end(), 6), 1);
    EXPECT_EQ(std::count(n0.begin(), n0.end(), 6006), 1);

    // The upper-cased spelling: a name already in capitals is its own, another's is found or entered once.
    EXPECT_EQ(names.UpperIndex(5), 5);
    EXPECT_EQ(names.UpperIndex(4), 5);
    EXPECT_EQ(names.UpperIndex(0), 0);
    // CREATE is not there yet, so asking for the capitals of Create enters it at 6007. The
    // spelling create, index 3, then leads to the same entry.
    EXPECT_EQ(names.UpperIndex(1), 6007);
    EXPECT_EQ(names[6007], "CREATE");
    EXPECT_EQ(names.UpperIndex(3), 6007);
    EXPECT_EQ(names.UpperIndex(6007), 6007);
    // The two spellings take 6008 and 6009. Because the capitals are already entered, UpperIndex
    // only has to find them and the count stops at 6010.
    const int32_t mixed = names.Add("_x1Y");
    const int32_t capitals = names.Add("_X1Y");
    EXPECT_EQ(names.UpperIndex(mixed), capitals);
    EXPECT_EQ(names.UpperIndex(capitals), capitals);
    EXPECT_EQ(names.Count(), 6010);
    // Given to be upper-cased: a spelling there is found, another entered once, a long one as a short one.
    EXPECT_EQ(names.AddUpperCased("create"), 6007);
    EXPECT_EQ(names.AddUpperCased("FOO"), 5);
    const int32_t longUpper = names.AddUpperCased("aVeryLongMemberName_OfAHostClass");
    EXPECT_EQ(longUpper, 6010);
    EXPECT_EQ(names[longUpper], "AVERYLONGMEMBERNAME_OFAHOSTCLASS");
    EXPECT_EQ(names.AddUpperCased("AVERYLONGmembername_ofahostclass"), longUpper);
    // The capitals came first this time, at 6010. The mixed spelling is new at 6011 and must be
    // tied to the earlier entry, not to a second copy of it.
    const int32_t longMixed = names.Add("aVeryLongMemberName_OfAHostClass");
    EXPECT_EQ(longMixed, 6011);
    EXPECT_EQ(names.UpperIndex(longMixed), longUpper);
    EXPECT_EQ(names.Count(), 6012);
}

// A name entered with a key made beforehand is the name a plain entry gives, found again by its text, and the
// upper-cased spelling noted with it is the one the list works out itself.
TEST(KrellRunTime, NameListEntersNamesByTheirKeys)
{
    struct TCase {
        const char* Name;
        // How far the count rises on the keyed entry: one for the name if it is new, and one more
        // for its capitals if they are new and differ from it.
        int32_t NewNames;
    };
    // The order of the cases matters, since they share one list: Bar adds a single name only
    // because BAR was entered two cases earlier.
    const TCase cases[] = {
        {"Foo", 2},                              // the name and FOO
        {"BAR", 1},                              // its own upper-cased spelling
        {"Create", 1},                           // there from the start; CREATE is new
        {"Bar", 1},                              // BAR is there
        {"x_1", 2},
        {"aVeryLongMemberName_OfAHostClass", 2}, // texts past the short-string buffer
        {"", 0},
    };
    TKrellNameList names;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const int32_t before = names.Count();
        const int32_t i = names.Add(c.Name, TKrellNameKey(c.Name));
        EXPECT_EQ(names.Count() - before, c.NewNames);
        EXPECT_EQ(names.Add(std::string(c.Name)), i);
        EXPECT_EQ(names.UpperIndex(i), names.AddUpperCased(c.Name));
        // The count is checked again after both lookups. Had the keyed entry put off filing the
        // capitals, the lookups would have added them and the difference would now be larger.
        EXPECT_EQ(names.Count() - before, c.NewNames);
    }
}

TEST(KrellRunTime, TablesLiveFromInitToFree)
{
    // The tables exist already, so the next initialization has to keep them: the address stays the
    // same. It does not count nested calls either, as a single free is enough to end them.
    const TKrellTypes* types = &KrellTypes();
    InitRunTimeTables();
    EXPECT_EQ(&KrellTypes(), types);
    FreeRunTimeTables();
    EXPECT_THROW(KrellTypes(), EAssertionFailed);
    EXPECT_THROW(KrellResultType(typeBYTE, typeWORD), EAssertionFailed);
    // Without the tables there is no engine lock to take.
    BeginGlobalWrite();
    EndGlobalWrite();
    // The tables belong to the process, so they are put back before the test ends; later tests in
    // the same run read them.
    InitRunTimeTables();
    EXPECT_EQ(KrellTypes().Count(), 40);
    EXPECT_EQ(KrellResultType(typeBYTE, typeWORD), typeINTEGER);
}

TEST(KrellRunTime, TypeTableAndPairTables)
{
    // Forty types have ids 0 to 39. TVARREC is therefore the last one, and asking the size of id
    // 40 raises a list error, whereas an unknown name merely answers -1.
    EXPECT_EQ(KrellTypes().Count(), 40);
    EXPECT_EQ(KrellTypes().GetTypeID("integer"), 8);
    EXPECT_EQ(KrellTypes().GetTypeID("#ENUMERATION"), 13);
    EXPECT_EQ(KrellTypes().GetTypeID("TVARREC"), 39);
    EXPECT_EQ(KrellTypes().GetTypeID("Unknown"), -1);
    EXPECT_EQ(KrellTypes().GetSize(typeTEXTFILE), 460);
    // Sizes of strings, pointers, methods and extended values are those of the host build, so they
    // are compared with sizeof instead of fixed numbers. A record has no size of its own and
    // answers -1.
    EXPECT_EQ(KrellTypes().GetSize(typeSTRING), static_cast<int32_t>(sizeof(std::string)));
    EXPECT_EQ(KrellTypes().GetSize(typePOINTER), static_cast<int32_t>(sizeof(void*)));
    EXPECT_EQ(KrellTypes().GetSize(typeRECORD), -1);
    EXPECT_EQ(KrellTypes().GetSize(typeMETHOD), static_cast<int32_t>(sizeof(TMethod)));
    EXPECT_EQ(KrellTypes().GetSize(typeEXTENDED), static_cast<int32_t>(sizeof(long double)));
    EXPECT_THROW(KrellTypes().GetSize(40), EListError);
    EXPECT_EQ(KindNames[12], "VOBJECT");

    struct Pair {
        int32_t a, b, result;
    };
    // A result of 0 means the two types have no common result type, as with CARDINAL and EXTENDED.
    // The loop below tries each pair both ways round, since the order of operands must not matter.
    const Pair results[] = {
        {typeBYTE, typeWORD, typeINTEGER},    {typeSMALLINT, typeINT64, typeINT64},
        {typeSINGLE, typeDOUBLE, typeDOUBLE}, {typeCARDINAL, typeEXTENDED, 0},
        {typeBOOLEAN, typeINTEGER, 0},        {typeDOUBLE, typeCURRENCY, typeCURRENCY},
        {typeSTRING, typeCHAR, typeSTRING},   {typeINTEGER, typeEXTENDED, typeEXTENDED},
        {typeTVarRec, typeTVarRec, 0},        {0, typeINTEGER, 0},
    };
    for (const auto& p : results) {
        EXPECT_EQ(KrellResultType(p.a, p.b), p.result) << p.a << "," << p.b;
        EXPECT_EQ(KrellResultType(p.b, p.a), p.result) << p.b << "," << p.a;
    }
    EXPECT_TRUE(KrellTypeAccepts(typeDOUBLE, typeINTEGER));
    EXPECT_TRUE(KrellTypeAccepts(typeCHAR, typeSTRING));
    EXPECT_TRUE(KrellTypeAccepts(typePOINTER, typeVARIANT));
    // The answer comes from particular pairs and does not follow from numeric width: DOUBLE
    // accepts INTEGER but not SMALLINT. INTEGER with itself is false too, so a true answer cannot
    // be expected for identical types.
    EXPECT_FALSE(KrellTypeAccepts(typeDOUBLE, typeSMALLINT));
    EXPECT_FALSE(KrellTypeAccepts(typeINTEGER, typeSTRING));
    EXPECT_FALSE(KrellTypeAccepts(typeINTEGER, typeINTEGER));
    EXPECT_TRUE(TestBit(SimpleTypes, typeSHORTSTRING));
    EXPECT_FALSE(TestBit(SimpleTypes, typeCHAR));
}

TEST(KrellRunTime, OpcodesAndOperatorLists)
{
    struct Op {
        int32_t op;
        const char* name;
    };
    const Op ops[] = {
        {OP_SEPARATOR, "SEPARATOR"}, {OP_ASSIGN, ":="},          {OP_INC_FOP1, "INC(FOP 1)"},
        {OP_ASSIGN_FOP, ":=(FOP)"},  {OP_CALL_FOP, "CALL(FOP)"}, {OP_ASSIGN_SIMPLE, "ASSIGN_SIMPLE"},
        {OP_USE_LANG, "USE LANG"},   {OP_PUSH_FOP, "PUSH(FOP)"}, {OP_NE_DBL_FOP2, "<>(FOP DOUBLE 2)"},
        {OP_NE_FOP2, "<>(FOP 2)"},   {OP_ON_USES, "ON USES"},
    };
    // Runs parallel to the list above, entry by entry. Opcodes count downwards from 0, so -235 is
    // the lowest and 236 names cover the range 0 to -235.
    const int32_t expected[] = {0, -70, -134, -206, -212, -235, -133, -211, -179, -232, -233};
    for (size_t i = 0; i < std::size(ops); ++i) {
        EXPECT_EQ(ops[i].op, expected[i]) << ops[i].name;
        // The separator is skipped because its opcode 0 answers UNKNOWN, as the check after the
        // loop shows.
        if (ops[i].op != 0) {
            EXPECT_EQ(GetOperatorName(ops[i].op), ops[i].name);
        }
    }
    EXPECT_EQ(GetOperatorName(0), "UNKNOWN");
    // One below the lowest opcode: out of range must give the fallback name.
    EXPECT_EQ(GetOperatorName(-236), "UNKNOWN");
    EXPECT_EQ(KrellOpcodeNames.size(), 236u);
    EXPECT_EQ(OverloadableOperators().Count(), 15);
    // The position found for an operator's text is the one that yields its opcode: % is at 6, and
    // entry 6 is OP_MOD. A text not in the list gives -1.
    EXPECT_EQ(OverloadableOperators().IndexOf("%"), 6);
    EXPECT_EQ(OverloadableOperators().Op(6), OP_MOD);
    EXPECT_EQ(OverloadableOperators().Op(3), OP_UNARY_MINUS);
    EXPECT_EQ(OverloadableOperators().IndexOf("==="), -1);
    EXPECT_EQ(ComparisonOperators().IndexOf("!=="), 7);
    EXPECT_EQ(ComparisonOperators().Op(7), OP_NOT_ID);
}

TEST(KrellRunTime, StacksGrowAndGuard)
{
    TKrellStack s;
    // Items are counted from 1 and the highest usable position, Limit, is one less than the
    // capacity, so 127 items fill 128 cells.
    for (int i = 1; i <= 127; ++i)
        s.Push(i);
    EXPECT_EQ(s.Capacity(), 128);
    // Growth adds the larger of 1024 and the number of items held: 127 + 1024 = 1151 cells here,
    // and 1150 + 1150 = 2300 at the next step.
    s.Push(128);
    EXPECT_EQ(s.Capacity(), 1151);
    EXPECT_EQ(s.Limit, 1150);
    for (int i = 129; i <= 1150; ++i)
        s.Push(i);
    EXPECT_EQ(s.Capacity(), 1151);
    s.Push(1151);
    EXPECT_EQ(s.Capacity(), 2300) << "from here on it grows by as many cells as it holds";
    EXPECT_EQ(s.Top(), 1151);
    EXPECT_EQ(s.GetItem(1), 1);

    TKrellStack t;
    t.Push(5);
    t.Push(7);
    t.Push(5);
    // With 5 at positions 1 and 3, the search answers the lowest. Remove likewise takes only that
    // first one, after which 7 moves down to position 1.
    EXPECT_EQ(t.IndexOf(5), 1);
    // PushUnique returns the value itself, not its position, which would be 2; the count shows
    // nothing was pushed.
    EXPECT_EQ(t.PushUnique(7), 7);
    EXPECT_EQ(t.Count(), 3);
    EXPECT_EQ(t.Remove(5), 1);
    EXPECT_EQ(t.GetItem(1), 7);
    EXPECT_EQ(t.Remove(9), -1);
    TKrellStack copy;
    copy.Assign(t);
    EXPECT_EQ(copy.Count(), 2);
    // A copy is sized from the items it receives, 2 + 1024, and does not take over the capacity of
    // its source.
    EXPECT_EQ(copy.Capacity(), 2 + 1024);
    copy.Clear();
    EXPECT_THROW(copy.Pop(), TKrellScriptFailure);

    TKrellFastStack f;
    // This stack has a fixed room of 1024 items and does not grow: one more push is a script
    // failure, as is a pop or a look at the top when it is empty.
    for (int i = 0; i < 1024; ++i)
        f.Push(i);
    try {
        f.Push(1024);
        FAIL();
    } catch (const TKrellScriptFailure& e) {
        EXPECT_EQ(e.Message(), "Stack overflow");
    }
    f.Clear();
    try {
        f.Pop();
        FAIL();
    } catch (const TKrellScriptFailure& e) {
        EXPECT_EQ(e.Message(), "Stack underflow");
    }
    EXPECT_THROW(f.Top(), TKrellScriptFailure);
}

TEST(KrellRunTime, VariantStackKeepsCopies)
{
    TKrellVariantStack vs;
    Variant* first = vs.Push(Variant(1));
    for (int i = 2; i <= 2000; ++i)
        vs.Push(Variant(i));
    // Room is added in steps of 1024 after the first 127: 127 + 1024 = 1151 is too little for 2000
    // values, so a second step brings it to 2175.
    EXPECT_EQ(vs.Limit, 127 + 2 * 1024);
    // Growing never moves a slot in use: callers hold these addresses across nested calls.
    EXPECT_EQ(first->AsInteger(), 1);
    // Popping back to 128 values and pushing again checks that slots used before can be filled
    // anew, here with a string in place of an integer.
    while (vs.Count() > 128)
        vs.Pop();
    Variant* top = vs.Push(Variant(std::string("x")));
    EXPECT_EQ(top->AsString(), "x");
    Variant v;
    // Peek copies the top into the caller's Variant, so v keeps its string after the pop until the
    // next Peek overwrites it.
    vs.Peek(v);
    EXPECT_EQ(v.AsString(), "x");
    vs.Pop();
    vs.Peek(v);
    EXPECT_EQ(v.AsInteger(), 128);
    vs.Clear();
    EXPECT_THROW(vs.Pop(), TKrellScriptFailure);
}

// Counts its destructions, to see what the owning lists free.
struct Counted : TObject {
    explicit Counted(int& deaths) : deaths_(deaths) {}
    ~Counted() override { ++deaths_; }
    // Refers to the test's own counter, which must outlive the lists, since their destructors
    // still add to it at the end of the inner scope.
    int& deaths_;
};

TEST(KrellRunTime, OwningListsFreeTheirObjects)
{
    int deaths = 0;
    {
        TKrellObjectList list;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(list.Add(new Counted(deaths)), i);
        list.Delete(1);
        EXPECT_EQ(deaths, 1);
        EXPECT_EQ(list.Count(), 2);
        TKrellIndexedList indexed;
        indexed.AddObject(1, new Counted(deaths));
        // A key may stand without an object, and Clear has to pass over the null: only one more
        // destruction is counted, making 2.
        indexed.AddObject(2, nullptr);
        indexed.Clear();
        EXPECT_EQ(deaths, 2);
        indexed.AddObject(1, new Counted(deaths));
    }
    // Leaving the scope frees the two objects left in the first list and the one added after
    // Clear: 2 + 2 + 1 = 5.
    EXPECT_EQ(deaths, 5);
}

TEST(KrellRunTime, ListsTable)
{
    TKrellIndexedList indexed;
    indexed.AddObject(3, new TObject());
    TObject* later = new TObject();
    indexed.AddObject(3, later);
    indexed.AddObject(4, nullptr);
    // A key may occur several times and the latest entry hides the earlier ones. Deleting position
    // 1 brings the older entry at 0 back into view.
    EXPECT_EQ(indexed.IndexOf(3), 1);
    EXPECT_EQ(indexed.Find(3), later);
    EXPECT_EQ(indexed.Find(9), nullptr);
    EXPECT_EQ(indexed.IndexOf(9), -1);
    indexed.Delete(1);
    EXPECT_EQ(indexed.IndexOf(3), 0);
    EXPECT_THROW(indexed.GetKey(5), EListError);

    // Growing long and short again: each key answers its highest position all the way.
    TKrellIndexedList grown;
    for (int32_t i = 0; i < 40; ++i) {
        grown.AddObject(i % 7, nullptr);
        // The formula steps back from i to the nearest position holding the key. For i = 10 and
        // key 2, (10 - 2) % 7 = 1 gives position 9, and 9 % 7 is 2. A key above i has not been
        // added yet.
        for (int32_t key = 0; key < 7; ++key)
            ASSERT_EQ(grown.IndexOf(key), key <= i ? i - (i - key) % 7 : -1) << i << " " << key;
    }
    while (grown.Count() > 3) {
        // Deleting at the front moves the remaining entries down by one, so a remembered position
        // would be wrong at once. With three left, positions 0 to 2 hold keys 2, 3 and 4, and the
        // other keys must answer -1.
        grown.Delete(0);
        const int32_t n = grown.Count();
        // Position p holds key (p + 40 - n) % 7.
        for (int32_t key = 0; key < 7; ++key) {
            int32_t expected = -1;
            for (int32_t p = 0; p < n; ++p)
                if ((p + 40 - n) % 7 == key)
                    expected = p;
            ASSERT_EQ(grown.IndexOf(key), expected) << n << " " << key;
        }
    }

    TKrellAssociativeList assoc;
    assoc.Add(5, 8);
    assoc.Add(6, 8);
    EXPECT_EQ(assoc.Lookup(6), 8);
    // A key without an entry is answered with itself, so a lookup maps only what was added. When a
    // key is added again, the later value counts.
    EXPECT_EQ(assoc.Lookup(7), 7);
    assoc.Add(5, 9);
    EXPECT_EQ(assoc.Lookup(5), 9);

    // The constructor flag decides about duplicates: with false, adding a value already there
    // returns its old index; with true it is stored again.
    TKrellIds unique(false);
    EXPECT_EQ(unique.Add(4), 0);
    EXPECT_EQ(unique.Add(4), 0);
    EXPECT_EQ(unique.Count(), 1);
    TKrellIds dup(true);
    dup.Add(4);
    EXPECT_EQ(dup.Add(4), 1);
    dup.Insert(0, 9);
    EXPECT_EQ(dup.GetItem(0), 9);

    TKrellCallRecList calls;
    auto* first = new TKrellCallRec();
    first->ArgPositions.Add(11);
    calls.AddRec(10, first);
    // The key 10 is taken, so this record is not listed and the first one, recognizable by its
    // argument position 11, stays.
    calls.AddRec(10, new TKrellCallRec());
    EXPECT_EQ(calls.Count(), 1);
    EXPECT_EQ(calls.GetRec(0)->ArgPositions.GetItem(0), 11);

    TKrellCodeList code;
    // Fragments are joined in the order added, and the language name is matched with its case: the
    // one under krellpascal is left out.
    code.Add("KrellPascal", "a;");
    code.Add("krellpascal", "b;");
    code.Add("KrellPascal", "c;");
    std::string text;
    code.TextOf("KrellPascal", text);
    EXPECT_EQ(text, "a;c;");

    TKrellParamList params;
    params.SetValue("Speed", Variant(3));
    Variant* block = params.Find("SPEED");
    // Parameter names ignore case. Setting an existing one writes into the same Variant, so a
    // pointer obtained earlier stays good and sees the new value 4.
    params.SetValue("speed", Variant(4));
    EXPECT_EQ(params.Find("Speed"), block);
    EXPECT_EQ(block->AsInteger(), 4);
    EXPECT_TRUE(params.HasValuePtr(block));
    Variant v(1);
    // A missing name empties the caller's Variant instead of leaving the old 1 in it.
    params.GetValue("none", v);
    EXPECT_EQ(v.VType, varEmpty);

    TKrellVarList vars;
    // Positions start at 1, and asking for one beyond the end fills the list with empty Variants
    // up to it, so the count becomes 3.
    Variant* third = vars.GetPtr(3);
    EXPECT_EQ(vars.Count(), 3);
    EXPECT_EQ(third->VType, varEmpty);
    for (int i = 0; i < 100; ++i)
        vars.Add(Variant(i));
    // The address must survive a hundred additions and the deletion of an earlier entry: only the
    // position changes, from 3 to 2, not the place of the value.
    EXPECT_EQ(vars.GetPtr(3), third);
    vars.Delete(1);
    EXPECT_EQ(vars.GetPtr(2), third);

    TDefaultParameterList defaults;
    defaults.AddParameter(50, 1, Variant(1));
    defaults.AddParameter(60, 1, Variant(2));
    defaults.AddParameter(60, 2, Variant(3));
    EXPECT_EQ(defaults.IndexOfRoutine(60), 1);
    // The search goes on after the given position, so 1 leads to 2 for routine 60, and -1 ends the
    // walk. Starting with IndexOfRoutine, this visits the defaults of one routine.
    EXPECT_EQ(defaults.NextOfRoutine(1, 60), 2);
    EXPECT_EQ(defaults.NextOfRoutine(2, 60), -1);
    EXPECT_EQ(defaults.NextOfRoutine(0, 50), -1);
}

TEST(KrellRunTime, EntryStackLabels)
{
    TKrellEntryStack loops;
    std::string pending = "outer";
    // The arguments are the break label, the continue label and the loop's name. Push takes the
    // pending name and empties it, so the inner loop pushed next does not inherit it.
    loops.Push(10, 11, pending);
    EXPECT_EQ(pending, "");
    loops.Push(20, 21, pending);
    // An empty name means the innermost loop; a given one is searched for in the enclosing loops
    // with its case respected, so OUTER is not found.
    EXPECT_EQ(loops.GetBreakLabel(""), 20);
    EXPECT_EQ(loops.GetContinueLabel("outer"), 11);
    EXPECT_EQ(loops.GetBreakLabel("outer"), 10);
    try {
        loops.GetBreakLabel("OUTER");
        FAIL();
    } catch (const TKrellScriptFailure& e) {
        EXPECT_EQ(e.Message(), "Label not found");
    }
    loops.Pop();
    loops.Pop();
    EXPECT_THROW(loops.GetBreakLabel(""), TKrellScriptFailure);
}

TEST(KrellRunTime, SmallServicesTable)
{
    EXPECT_EQ(StringToBinary("1010"), 10);
    // Thirty-two ones fill the whole 32-bit result, which reads as -1 when signed. A 33rd digit is
    // refused, as is a digit other than 0 or 1.
    EXPECT_EQ(StringToBinary(std::string(32, '1')), -1);
    for (const std::string& bad : {std::string(33, '1'), std::string("102")}) {
        try {
            StringToBinary(bad);
            FAIL() << bad;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Incorrect string in StringToBinary");
        }
    }
    // 1970-01-02 12:00
    EXPECT_EQ(DateTimeToMilliseconds(25570.5), 129600000);
    // Day 25569 is 1970-01-01, the zero point. The value above lies 1.5 days later: 1.5 *
    // 86,400,000 = 129,600,000.
    EXPECT_EQ(DateTimeToMilliseconds(25569.0), 0);
    // Rounds towards minus infinity; cutting off the fraction would give -1.
    EXPECT_EQ(FloorToInt64(-1.5), -2);
    EXPECT_EQ(FloorToInt64(2.5), 2);
    EXPECT_TRUE(IsNumericText("-1.5E+3"));
    EXPECT_FALSE(IsNumericText(""));
    EXPECT_FALSE(IsNumericText("1x"));
    // Positions count from 1, which leaves 0 free to mean not found.
    EXPECT_EQ(CharPos('b', "abc"), 2);
    EXPECT_EQ(CharPos('z', "abc"), 0);
    EXPECT_TRUE(TextEquals("Abc", "aBC"));
    EXPECT_FALSE(TextEquals("Abc", "aBd"));
    std::string r;
    AlignRight("ab", 5, r);
    EXPECT_EQ(r, "   ab");
    // A text longer than the width is cut to it and keeps its beginning.
    AlignRight("abcdef", 3, r);
    EXPECT_EQ(r, "abc");
    uint32_t set = 0;
    IncludeBit(set, 31);
    IncludeBit(set, 0);
    EXPECT_EQ(set, 0x80000001u);
    EXPECT_TRUE(TestBit(set, 31));
    // Bit 40 lies outside the 32-bit set and must simply be absent; shifting a 32-bit value that
    // far is undefined in C++.
    EXPECT_FALSE(TestBit(set, 40));
    int32_t cell = 0x12345678;
    KeepLowByte(cell);
    EXPECT_EQ(cell, 0x78);
    // The log may hold requests from earlier tests, so the test looks for one more than before and
    // examines the last.
    size_t shown = HeadlessUserInterface().Requests().size();
    ShowScriptMessage("Printed");
    auto requests = HeadlessUserInterface().Requests();
    ASSERT_EQ(requests.size(), shown + 1);
    EXPECT_EQ(requests.back().Kind, TDialogKind::MessageBox);
    EXPECT_EQ(requests.back().Caption, "QENScript");
    EXPECT_EQ(requests.back().Text, "Printed");
    EXPECT_EQ(requests.back().Flags, MB_ICONWARNING | MB_OK);
    uint8_t a[16] = {1, 2, 3}, b[16] = {1, 2, 3};
    EXPECT_TRUE(SameGUID(a, b));
    // Only the last of the 16 bytes differs, which shows that the comparison runs to the end.
    b[15] = 1;
    EXPECT_FALSE(SameGUID(a, b));
}

TEST(KrellRunTime, ReferenceVariantsAndValueTests)
{
    Variant target(42);
    Variant ref1, ref2;
    MakeRefVariant(&target, ref1);
    // Referring to a reference stores the address of the final target, so ref2 does not depend on
    // ref1 staying as it is.
    MakeRefVariant(&ref1, ref2);
    EXPECT_EQ(ref2.VType, 21);
    EXPECT_TRUE(IsRefVariant(ref2));
    EXPECT_EQ(DerefVariant(&ref2), &target);
    EXPECT_EQ(DerefVariant(&target), &target);
    Variant copy = ref2;
    EXPECT_EQ(copy.VPointer, &target); // a reference names the end of the chain
    // A reference does not own what it names: clearing the copy leaves the target's 42 alone.
    copy.Clear();
    EXPECT_EQ(target.AsInteger(), 42);
    // No reference closes a cycle: to itself, or back through a reference to it, leaves the Variant as it was.
    Variant x(5), y;
    MakeRefVariant(&x, y);
    MakeRefVariant(&y, x);
    EXPECT_EQ(x.VType, varInteger);
    MakeRefVariant(&x, x);
    EXPECT_EQ(x.AsInteger(), 5);
    EXPECT_EQ(DerefVariant(&y), &x);

    Variant arr;
    // 8192 is the array flag alone, without an element type, and does not count as an array. 8204
    // is 8192 + 12, an array of Variants.
    arr.VType = 8192;
    EXPECT_FALSE(IsVarArrayValue(arr));
    arr.VType = 8204;
    EXPECT_TRUE(IsVarArrayValue(arr));
    // The type was set by hand with no array behind it, so it is put back to empty before arr is
    // destroyed.
    arr.VType = varEmpty;
    EXPECT_EQ(VarTypeToTypeId(Variant(1)), typeINTEGER);
    EXPECT_EQ(VarTypeToTypeId(Variant(1.5)), typeDOUBLE);
    EXPECT_EQ(VarTypeToTypeId(Variant(true)), typeBOOLEAN);
    EXPECT_EQ(VarTypeToTypeId(Variant(std::string("s"))), typeSTRING);
    // A 64-bit integer is treated as a general Variant here, not as INT64, and IsNumberValue below
    // refuses it as well.
    EXPECT_EQ(VarTypeToTypeId(Variant(int64_t(1))), typeVARIANT);
    EXPECT_TRUE(IsEmptyOrNull(Null()));
    EXPECT_TRUE(IsNumberValue(Variant(2.0)));
    EXPECT_FALSE(IsNumberValue(Variant(int64_t(2))));
    EXPECT_TRUE(IsStringValue(Variant("x")));
    EXPECT_TRUE(IsBooleanValue(Variant(false)));
    EXPECT_EQ(KrellEmptyValue()->VType, varEmpty);
}

TEST(KrellRunTime, VariantArrayElementsByOffset)
{
    // Bounds 1..2 and 5..7: offsets count from each dimension's start, the first index fastest.
    Variant a = VarArrayCreate({1, 2, 5, 7}, varVariant);
    const int32_t idx[] = {1, 2};
    VarArrayPutElement(a, idx, Variant(std::string("here")));
    // VarArrayGet takes the declared indexes, while VarArrayElementPtr takes offsets: 2 and 7 in
    // bounds 1..2 and 5..7 are the offsets 1 and 2.
    EXPECT_EQ(VarArrayGet(a, {2, 7}).AsString(), "here");
    EXPECT_EQ(VarArrayElementPtr(a, idx)->AsString(), "here");
    auto* base = static_cast<Variant*>(VarArrayLock(a));
    VarArrayUnlock(a);
    // The first dimension has 2 elements and runs fastest, so offsets 1 and 2 lead to 1 + 2 * 2 =
    // 5.
    EXPECT_EQ(VarArrayElementPtr(a, idx), base + 5);
    // Each offset has to be checked against its own dimension. The pair 2, 0 would compute to
    // element 2, which lies within the six elements but belongs to another index pair.
    const int32_t outside[][2] = {{2, 0}, {0, 3}, {-1, 0}};
    for (const auto& o : outside)
        EXPECT_THROW(VarArrayElementPtr(a, o), EVariantBadIndexError);
    // One offset for an array of two dimensions is refused by its number, though the offset 0
    // itself would be valid.
    const int32_t one[] = {0};
    EXPECT_THROW(VarArrayElementPtr(a, one), EVariantBadIndexError);
    // The elements are plain integers, so there is no Variant whose address could be returned. The
    // offset 0 is in range, which leaves the element type as the reason for the error.
    Variant ints = VarArrayCreate({0, 3}, varInteger);
    EXPECT_THROW(VarArrayElementPtr(ints, one), EVariantError);
}

// Little-endian helpers for building module bytes.
void PutInt(TStream& s, int32_t v)
{
    // Copies the integer's bytes as the host holds them, so the result is little-endian only on a
    // little-endian machine.
    s.WriteBuffer(&v, 4);
}

TEST(KrellRunTime, StreamReaders)
{
    TMemoryStream s;
    PutInt(s, 77);
    // A string starts with a tag that sets its form: 6 has a one-byte length, while 12, 18 and 20
    // have a four-byte one. For 18 the length counts two-byte characters, which the reader turns
    // into UTF-8; for 20 it counts UTF-8 bytes.
    uint8_t shortStr[] = {6, 3, 'a', 'b', 'c'};
    s.WriteBuffer(shortStr, sizeof(shortStr));
    uint8_t longStr[] = {12, 2, 0, 0, 0, 'd', 'e'};
    s.WriteBuffer(longStr, sizeof(longStr));
    uint8_t wideStr[] = {18, 2, 0, 0, 0, 'h', 0, 0xE9, 0};
    s.WriteBuffer(wideStr, sizeof(wideStr));
    uint8_t utf8Str[] = {20, 2, 0, 0, 0, 0xC3, 0xA9};
    s.WriteBuffer(utf8Str, sizeof(utf8Str));
    // A Variant starts with a four-byte type code. After 256 comes a tagged string; after 3 or 5
    // comes a 16-byte record that repeats the code and holds the value from byte 8 on, here 0x3039
    // = 12345.
    PutInt(s, 256);
    s.WriteBuffer(shortStr, sizeof(shortStr));
    PutInt(s, 3);
    uint8_t intRaw[16] = {3, 0, 0, 0, 0, 0, 0, 0, 0x39, 0x30, 0, 0};
    s.WriteBuffer(intRaw, 16);
    PutInt(s, 5);
    uint8_t dblRaw[16] = {5};
    double d = 2.5;
    std::memcpy(dblRaw + 8, &d, 8);
    s.WriteBuffer(dblRaw, 16);
    s.SetPosition(0);

    EXPECT_EQ(ReadIntFromStream(s), 77);
    EXPECT_EQ(ReadStrFromStream(s), "abc");
    EXPECT_EQ(ReadStrFromStream(s), "de");
    EXPECT_EQ(ReadStrFromStream(s), "h\xC3\xA9");
    EXPECT_EQ(ReadStrFromStream(s), "\xC3\xA9");
    Variant v = ReadVariantFromStream(s);
    EXPECT_EQ(v.VType, varString);
    EXPECT_EQ(v.AsString(), "abc");
    EXPECT_EQ(ReadVariantFromStream(s).AsInteger(), 12345);
    EXPECT_EQ(ReadVariantFromStream(s).AsDouble(), 2.5);
    // Ending exactly at the end shows that the readers consumed their own bytes and no more; one
    // further read must then fail.
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_THROW(ReadIntFromStream(s), EReadError);
}

TEST(KrellRunTime, StreamReadersRefuseBadInput)
{
    // Turns the outcome into a text, so that a refusal by the engine and a stream that ends too
    // early can be told apart. The flag chooses the Variant reader or the string reader.
    auto failure = [](const std::vector<uint8_t>& bytes, bool variant) -> std::string {
        TMemoryStream s;
        s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        s.SetPosition(0);
        try {
            if (variant)
                ReadVariantFromStream(s);
            else
                ReadStrFromStream(s);
        } catch (const TKrellScriptFailure& e) {
            return "failure: " + e.Message();
        } catch (const EReadError&) {
            return "read error";
        }
        return "accepted";
    };
    const std::string refused = "failure: Invalid Variant in compiled module";
    std::vector<uint8_t> raw(20, 0);
    for (uint8_t code : {8, 14, 21, 9, 0x20}) {
        // Announced and stored code agree, so the refusal is due to the code itself. 21 is the
        // type of a reference, whose payload would be an address taken from the stream.
        raw[0] = code;
        raw[4] = code;
        EXPECT_EQ(failure(raw, true), refused) << int(code);
    }
    // A stored code that disagrees with the announced one.
    std::vector<uint8_t> mismatch(20, 0);
    mismatch[0] = 3;
    mismatch[4] = 8;
    EXPECT_EQ(failure(mismatch, true), refused);
    // The code is acceptable, but only 2 of the 16 record bytes follow, so this is a read error
    // and not a refusal.
    EXPECT_EQ(failure({3, 0, 0, 0, 3, 0}, true), "read error");
    EXPECT_EQ(failure({6, 5, 'a'}, false), "read error");
    // Lengths that the stream cannot satisfy must end as read errors: the largest positive one
    // here, then 0x40000000 two-byte characters, whose byte count 0x80000000 exceeds a signed
    // 32-bit integer, then -1.
    EXPECT_EQ(failure({12, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}, false), "read error");
    EXPECT_EQ(failure({18, 0, 0, 0, 0x40, 'a'}, false), "read error");
    EXPECT_EQ(failure({12, 0xFF, 0xFF, 0xFF, 0xFF}, false), "read error");
    EXPECT_EQ(failure({0, 0, 0, 1, 0}, false), "read error");

    TMemoryStream ids;
    // The count promises a million ids and a single one follows.
    PutInt(ids, 1000000);
    PutInt(ids, 1);
    ids.SetPosition(0);
    TKrellIds list;
    EXPECT_THROW(list.LoadFromStream(ids), EReadError);

    TMemoryStream defaults;
    // The layout is the number of records, then for each the routine id, the parameter index and a
    // Variant, here the integer 7.
    PutInt(defaults, 1);
    PutInt(defaults, 60);
    PutInt(defaults, 2);
    PutInt(defaults, 3);
    uint8_t intRaw[16] = {3, 0, 0, 0, 0, 0, 0, 0, 7};
    defaults.WriteBuffer(intRaw, 16);
    defaults.SetPosition(0);
    TDefaultParameterList list2;
    list2.LoadFromStream(defaults);
    ASSERT_EQ(list2.Count(), 1);
    EXPECT_EQ(list2.GetRec(0)->RoutineId, 60);
    EXPECT_EQ(list2.GetRec(0)->ParamIndex, 2);
    EXPECT_EQ(list2.GetRec(0)->Value.AsInteger(), 7);
}

TEST(KrellRunTime, EngineLockNestsAndRefusesUpgrade)
{
    // The thread holding the write side may take it again, and may read inside it, as long as each
    // begin is matched by an end.
    BeginGlobalWrite();
    BeginGlobalWrite();
    BeginGlobalRead();
    EndGlobalRead();
    EndGlobalWrite();
    EndGlobalWrite();

    BeginGlobalRead();
    BeginGlobalRead();
    // A reader asking to write would wait for its own read to finish, so this is refused at once.
    // The two reads stay held and are ended further down.
    EXPECT_THROW(BeginGlobalWrite(), EAssertionFailed);
    // Another thread may read alongside, but a writer waits until the readers are gone.
    bool otherRead = false;
    std::thread reader([&] {
        BeginGlobalRead();
        otherRead = true;
        EndGlobalRead();
    });
    reader.join();
    EXPECT_TRUE(otherRead);
    int order = 0;
    int writerSaw = -1;
    std::thread writer([&] {
        BeginGlobalWrite();
        writerSaw = order;
        EndGlobalWrite();
    });
    // Gives the writer time to reach the lock while the reads are held. If it got in too early it
    // would see 0; if it starts late it still sees 1, so a slow machine does not fail the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    order = 1;
    EndGlobalRead();
    EndGlobalRead();
    writer.join();
    EXPECT_EQ(writerSaw, 1);
}

// Threads taking both sides at once, the write side mostly uncontended and often not: a writer is always alone,
// readers never meet a writer, every write is counted once and nobody is left asleep (a lost wake-up ends the
// test by its deadline, not by hanging it).
TEST(KrellRunTime, EngineLockKeepsWritersAloneUnderLoad)
{
    constexpr int Threads = 4;
    // A multiple of 5, so that exactly a fifth of the rounds are reads whatever the thread's
    // offset, and the expected number of writes has no remainder.
    constexpr int Rounds = 20000;
    // Shared with the workers, which a failed run leaves behind.
    struct TShared {
        std::atomic<int> WritersInside{0}, ReadersInside{0}, Clashes{0}, Finished{0};
        // Deliberately a plain integer guarded by the write side alone: two writers inside at once
        // could lose an increment, and the total would fall short.
        int64_t Writes = 0;
    };
    auto shared = std::make_shared<TShared>();
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([shared, t] {
            TShared& s = *shared;
            for (int i = 0; i < Rounds; ++i) {
                if ((i + t) % 5 == 0) {
                    BeginGlobalRead();
                    // The marks are set after taking the lock and removed before giving it up; the
                    // other way round, a thread still waiting would be counted as inside.
                    s.ReadersInside.fetch_add(1);
                    if (s.WritersInside.load() != 0)
                        s.Clashes.fetch_add(1);
                    s.ReadersInside.fetch_sub(1);
                    EndGlobalRead();
                } else {
                    BeginGlobalWrite();
                    // fetch_add returns the former value, so anything but 0 means another writer
                    // was already inside.
                    if (s.WritersInside.fetch_add(1) != 0 || s.ReadersInside.load() != 0)
                        s.Clashes.fetch_add(1);
                    // Nested, as an accessor called from inside a host call takes it again.
                    BeginGlobalWrite();
                    ++s.Writes;
                    EndGlobalWrite();
                    // The inner end has released only the nested hold, so the lock must still keep
                    // others out here.
                    s.WritersInside.fetch_sub(1);
                    EndGlobalWrite();
                }
            }
            s.Finished.fetch_add(1);
        });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls the counter instead of joining, because a join on a sleeping thread would have no time
    // limit.
    while (shared->Finished.load() < Threads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (shared->Finished.load() < Threads) {
        // Destroying a thread object that is still joinable ends the program, so the workers are
        // detached before the test returns. Each keeps its own share of the counters alive.
        for (std::thread& w : workers)
            w.detach();
        FAIL() << "a thread was left waiting for the engine lock";
    }
    // Joining also makes the workers' writes visible here, so the plain counter can be read
    // without the lock.
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(shared->Clashes.load(), 0);
    // Each thread writes in 16,000 of its 20,000 rounds, so four of them make 64,000.
    EXPECT_EQ(shared->Writes, int64_t{Threads} * Rounds * 4 / 5);
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// A host class with one plain and one object-typed property, the two cases the queries must tell
// apart. The test works on the class alone and creates no instance.
class TKrtPanel : public TPersistent {
    VX_CLASS(TKrtPanel, TPersistent)
public:
    // The order of these calls shows in the result: the names are listed as WIDTH, then BUDDY.
    static void Publish(TPublisher& p)
    {
        p.Property("Width", &TKrtPanel::Width);
        p.Property("Buddy", &TKrtPanel::Buddy);
    }
    int32_t Width = 0;
    TKrtPanel* Buddy = nullptr;
};

TEST(KrellRunTime, PublishedPropertyQueriesOfAHostClass)
{
    const TClass panel = TKrtPanel::StaticClass();
    EXPECT_TRUE(HasPublishedProperty(panel, "width"));
    EXPECT_FALSE(HasPublishedProperty(panel, "Height"));
    // No class at all is answered like a missing property.
    EXPECT_FALSE(HasPublishedProperty(nullptr, "Width"));
    std::string className;
    EXPECT_TRUE(GetPublishedPropertyClassName(panel, "BUDDY", className));
    EXPECT_EQ(className, "TKrtPanel");
    // Emptied so that the former class name cannot pass for an answer. For Width the query returns
    // true with an empty name: true tells that the property exists, not that it holds an object.
    className.clear();
    EXPECT_TRUE(GetPublishedPropertyClassName(panel, "Width", className));
    EXPECT_EQ(className, "");
    EXPECT_FALSE(GetPublishedPropertyClassName(panel, "Height", className));
    // The names are appended in upper case, and what the caller's list held before stays in front.
    std::vector<std::string> names{"KEPT"};
    GetPublishedPropertyNames(panel, names);
    EXPECT_EQ(names, (std::vector<std::string>{"KEPT", "WIDTH", "BUDDY"}));
}

} // namespace
} // namespace vx
