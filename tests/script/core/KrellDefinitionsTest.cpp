/*
 * Pins down how the script engine keeps definitions, binds external routines, moves values between
 * host memory and Variants, and stores method parameters and name look-ups. A typical test fills a
 * list or engine core of its own on the stack, then compares ids, kinds and raw bytes, so the
 * order of registration fixes the index numbers it expects. The external routine tests write a SUB
 * into the core's symbol table and have a method definition read it back. The host value tests run
 * in both directions: bytes to Variant, then another Variant over the same bytes. Type aliases,
 * the library list and the global definition list are shared beyond a single test, so names put
 * there should be peculiar to the test.
 */
#include "GoldenFiles.h"

#include "rtl/TypInfo.h"
#include "script/core/HClassesList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellDllList.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellHeap.h"
#include "script/core/KrellHostValues.h"
#include "script/core/KrellMethodBody.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellSymbolTable.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <unistd.h>

namespace vx {
namespace {

// Passes the list to the definition's constructor as its first argument, then hands the object
// over to the same list. The returned pointer does not own anything and is good only as long as
// the list keeps the definition. The cast relies on Add returning the very object it was given.
template <class D, class... A> D* AddTo(TKrellDefinitionList& list, A&&... args)
{
    return static_cast<D*>(list.Add(std::make_unique<D>(&list, std::forward<A>(args)...)));
}

// ---- definitions ------------------------------------------------------------------------------------------------

TEST(Definitions, NamesAndTypeIds)
{
    TKrellDefinitionList list(false);
    auto* ns = AddTo<TKrellClassDefinition>(list, nullptr, "NS");
    auto* foo = AddTo<TKrellClassDefinition>(list, ns, "TFoo");
    auto* create = AddTo<TKrellMethodDefinition>(list, false, foo, 0, nullptr, "Create");
    auto* global = AddTo<TKrellMethodDefinition>(list, true, nullptr, 0, nullptr, "Beep");
    // The full name is joined from the outermost owner inwards, while OwnerNames leaves out the
    // definition's own name.
    EXPECT_EQ(create->GetFullName(), "NS.TFoo.Create");
    EXPECT_EQ(global->GetFullName(), "Beep");
    EXPECT_EQ(foo->OwnerNames(), std::vector<std::string>{"NS"});

    // The type id follows from the Variant's tag. Single and Currency share 11 with Double,
    // whereas ShortInt and Int64 have no id of their own here and give 0.
    const std::tuple<Variant, int32_t, const char*> constants[] = {
        {Variant(5), 8, "INTEGER"},
        {Variant::FromSingle(1.5f), 11, "DOUBLE"},
        {Variant(2.5), 11, "DOUBLE"},
        {Variant::FromCurrency(1.25), 11, "DOUBLE"},
        {Variant(true), 5, "BOOLEAN"},
        {Variant::FromByte(1), 3, "BYTE"},
        {Variant(std::string("s")), 12, "STRING"},
        {Variant::FromShortInt(1), 0, ""},
        {Variant(int64_t(1)), 0, ""},
    };
    // These constants are built on the stack and are not passed to Add, so the list neither owns
    // nor numbers them.
    for (const auto& [value, typeId, typeName] : constants) {
        TKrellConstantDefinition c(&list, nullptr, value, "C");
        EXPECT_EQ(c.TypeId, typeId) << typeName;
        EXPECT_EQ(c.TypeName, typeName);
    }

    struct TRtti {
        TTypeKind Kind;
        const char* Name;
        int32_t TypeId;
    };
    // The name can outrank the kind: tkInteger gives 8 for "HRESULT" but 11 for "tdatetime", which
    // also shows that the name is compared without regard to case. A record kind gives 0.
    const TRtti rttis[] = {
        {tkFloat, "TDateTime", 11},    {tkEnumeration, "TAlign", 13},  {tkInteger, "HRESULT", 8},
        {tkChar, "AnsiChar", 4},       {tkString, "ShortString", 16},  {tkSet, "TAnchors", 19},
        {tkClass, "TObject", 20},      {tkMethod, "TNotifyEvent", 34}, {tkWChar, "WideChar", 36},
        {tkLString, "string", 12},     {tkWString, "WideString", 37},  {tkVariant, "Variant", 1},
        {tkInterface, "IUnknown", 33}, {tkInt64, "Int64", 27},         {tkRecord, "TPoint", 0},
        {tkInteger, "tdatetime", 11},
    };
    for (const TRtti& r : rttis) {
        TTypeInfo info;
        info.Kind = r.Kind;
        info.Name = r.Name;
        TKrellRTTITypeDefinition d(&list, &info);
        EXPECT_EQ(d.TypeId, r.TypeId) << r.Name;
        EXPECT_EQ(d.Name, r.Name);
    }

    // The classes and their ClassKind have to be in place before the fields below are built,
    // because a field's type id is settled from the list by its type name.
    auto* record = AddTo<TKrellClassDefinition>(list, nullptr, "TRect");
    record->ClassKind = ckRecord;
    AddTo<TKrellClassDefinition>(list, nullptr, "TAlign")->ClassKind = ckEnumeration;
    AddTo<TKrellClassDefinition>(list, nullptr, "TBytes")->ClassKind = ckDynArray;
    // A name can resolve to a basic type, in any case ("word" gives 24), or to a registered class
    // by its kind: record 14, enumeration 13, dynamic array 15. A name that is neither gives -1.
    const std::pair<const char*, int32_t> fields[] = {
        {"Integer", 8}, {"TRect", 14}, {"TAlign", 13}, {"TBytes", 15}, {"TUnknown", -1}, {"word", 24},
    };
    for (const auto& [typeName, typeId] : fields)
        EXPECT_EQ(TKrellRecordFieldDefinition(&list, 0, typeName, "F", record).TypeId, typeId) << typeName;
}

TEST(Definitions, WithoutTheCompilerAListHasNoDeclarationParser)
{
    TKrellDefinitionList list(false);
    // Code that uses Parser has to allow for null, in a fresh list as well as in the global one.
    EXPECT_EQ(list.Parser, nullptr);
    EXPECT_EQ(GlobalDefinitionList->Parser, nullptr);
}

// A property of a name, ignoring case, counts only when one of the owners asked about holds it.
TEST(Definitions, APropertyIsFoundOwnedByTheOwnersAskedAbout)
{
    TKrellDefinitionList list(false);
    auto* base = AddTo<TKrellClassDefinition>(list, nullptr, "TBase");
    auto* derived = AddTo<TKrellClassDefinition>(list, nullptr, "TDerived");
    auto* other = AddTo<TKrellClassDefinition>(list, nullptr, "TOther");
    // The two definitions differ in both kind and owner, so a look-up that ignored either one
    // would give a wrong answer in the table below.
    AddTo<TKrellPropertyDefinition>(list, base, "OnClick");
    AddTo<TKrellConstantDefinition>(list, derived, Variant(1), "OnChange");
    struct TCase {
        const char* Name;
        std::vector<const TKrellDefinition*> Owners;
        bool Found;
    };
    // The owners are taken literally. TDerived was added without an ancestor, so {derived, other}
    // does not reach the property of TBase, and an empty set of owners finds nothing.
    const TCase cases[] = {
        {"onclick", {derived, base}, true},
        {"OnClick", {base}, true},
        {"OnClick", {derived, other}, false},
        {"OnClick", {}, false},
        {"OnChange", {derived}, false}, // a constant, not a property
        {"OnMissing", {base}, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(list.HasDefOwnedBy(c.Name, dkProperty, c.Owners), c.Found) << c.Name;
}

TEST(Definitions, ListAccessByIndex)
{
    // The list outlives the engine core: the core's delegates refer to its method definitions.
    TKrellDefinitionList list(false);
    TKrellEngineCore core;
    // Index 0 is never a host id: value slots are numbered from 1.
    AddTo<TKrellConstantDefinition>(list, nullptr, Unassigned, "null");
    // Positions follow the order of the Add calls: "null" is 0, TFoo 1, Run 2, Three 3 and tfoo 4.
    // The ids used below depend on this order.
    auto* klass = AddTo<TKrellClassDefinition>(list, nullptr, "TFoo");
    auto* method = AddTo<TKrellMethodDefinition>(list, false, klass, 2, nullptr, "Run");
    auto* constant = AddTo<TKrellConstantDefinition>(list, nullptr, Variant(3), "Three");
    auto* newer = AddTo<TKrellClassDefinition>(list, nullptr, "tfoo");
    EXPECT_EQ(klass->Index, 1);
    EXPECT_EQ(newer->Index, 4);
    // Of two classes whose names differ only in case, the one added later is found.
    EXPECT_EQ(list.FindClassDef("TFOO"), newer);
    EXPECT_EQ(list.FindClassDef("TBar"), nullptr);
    EXPECT_EQ(list.GetRecordByIndex(2), method);
    EXPECT_EQ(list.GetKindForId(1), KindTYPE);
    EXPECT_EQ(list.GetKindForId(2), KindSUB);
    EXPECT_EQ(list.GetKindForId(3), KindCONST);
    // For a method the count is its number of parameters, given as 2 above; a constant has none
    // and answers -1.
    EXPECT_EQ(list.GetCountForId(2), 2);
    EXPECT_EQ(list.GetCountForId(3), -1);
    // Works as a check because adding a name that is already held gives back its existing index.
    EXPECT_EQ(list.GetNameIndexForId(3, core), core.Names.Add("Three"));
    Variant v;
    list.GetValueForId(core, 3, v);
    EXPECT_EQ(v.AsInteger(), 3);
    // A class definition has no value of its own to write: the value lands in the core's variable
    // list at the same index, and klass->Value stays empty.
    list.SetValueForId(core, 1, Variant(std::string("class slot")));
    EXPECT_EQ(list.GetValueSlot(core, 1), core.VarList.GetPtr(1));
    list.GetValueForId(core, 1, v);
    EXPECT_EQ(v.AsString(), "class slot");
    EXPECT_TRUE(VarIsEmpty(klass->Value));
    // A constant differs from a class here: the write goes into the definition itself, so it
    // reaches anyone else who reads that definition.
    list.SetValueForId(core, 3, Variant(4));
    EXPECT_EQ(constant->Value.AsInteger(), 4);
    // A method's value is a delegate object; the delegate class comes from the global list's start-up contents.
    list.GetValueForId(core, 2, v);
    auto* delegate = dynamic_cast<TKrellDelegate*>(VariantToScriptObject(v)->GetInstance());
    ASSERT_NE(delegate, nullptr);
    EXPECT_EQ(delegate->MethodDefinition, method);
    // The list holds five definitions, 0 to 4, so 17 is out of range and raises an error instead
    // of giving null.
    EXPECT_EQ(ErrorOf([&] { list.GetRecordByIndex(17); }), "Error in TDefinitionList.GetRecordByIndex");
    EXPECT_EQ(list.NextIndex(), 5);
}

TEST(Definitions, DumpLines)
{
    TKrellDefinitionList list(true);
    // The expected dump lines contain positions, counted from 0 in the order added: Geometry 0,
    // TShape 1, TCircle 2, on to Area 9, MaxInt 11, DefaultColor 12 and null 13. A definition
    // inserted among these shifts the later numbers and the golden file as well.
    auto* ns = AddTo<TKrellClassDefinition>(list, nullptr, "Geometry");
    auto* base = AddTo<TKrellClassDefinition>(list, nullptr, "TShape");
    auto* circle = AddTo<TKrellClassDefinition>(list, ns, "TCircle", base);
    AddTo<TKrellMethodDefinition>(list, false, circle, 0, nullptr, "Draw");
    AddTo<TKrellPropertyDefinition>(list, circle, "Radius");
    int32_t hostVar = 0;
    AddTo<TKrellVariableDefinition>(list, nullptr, &hostVar, "Integer", "Counter");
    AddTo<TKrellObjectDefinition>(list, nullptr, "Application", nullptr);
    AddTo<TKrellVirtualObjectDefinition>(list, nullptr, "Remote");
    AddTo<TKrellInterfaceVarDefinition>(list, nullptr, "Stream", nullptr, TKrellGUID{});
    AddTo<TKrellRecordFieldDefinition>(list, 8, "Double", "Area", circle);
    TTypeInfo info;
    info.Kind = tkFloat;
    info.Name = "TDateTime";
    AddTo<TKrellRTTITypeDefinition>(list, &info);
    AddTo<TKrellConstantDefinition>(list, nullptr, Variant(2147483647), "MaxInt");
    AddTo<TKrellConstantDefinition>(list, circle, Variant(std::string("red")), "DefaultColor");
    AddTo<TKrellConstantDefinition>(list, nullptr, Unassigned, "null");
    // The process id keeps test processes running at the same time from writing to one another's
    // dump.
    const auto path = std::filesystem::temp_directory_path() / ("vx_defs_" + std::to_string(::getpid()) + ".dmp");
    list.Dump(path.string());
    const std::string text = ReadWholeFile(path);
    // Per definition its position on a line of its own, then its line: full names joined by ".", a record field by
    // its own name, a constant with its value and its owner's name, or "Undefined" for a value that is none.
    const char* const expected[] = {
        "\n2\nClass =Geometry.TCircle Ancestor =TShape Index =2\n",
        "\n9\nRecordField =Area Type =Double Offset =8 Index =9\n",
        "\n11\nConstant =MaxInt Index =11 Value =2147483647 Owner =\n",
        "\n12\nConstant =Geometry.TCircle.DefaultColor Index =12 Value =red Owner =TCircle\n",
        "\n13\nConstant =null Index =13 Value = Undefined\n",
    };
    // The fragments begin with a line break so that a position matches a whole line: "2" must not
    // be found at the end of "12".
    for (const char* lines : expected)
        EXPECT_NE(text.find(lines), std::string::npos) << lines;
    // The golden comparison covers the whole dump, including the lines not spelled out above, and
    // needs the file still on disk.
    ExpectMatchesGolden(path, "DefinitionList.dmp");
    std::filesystem::remove(path);
}

TEST(Definitions, HostVariablesAndRecordFields)
{
    TKrellDefinitionList shared(true);
    double hostDouble = 1.5;
    // The definition keeps the address of hostDouble, not a copy, so the host variable has to
    // outlive its use through the definition. The type name is matched in lower case too.
    auto* v = AddTo<TKrellVariableDefinition>(shared, nullptr, &hostDouble, "double", "Ratio");
    EXPECT_EQ(v->TypeId, typeDOUBLE);
    EXPECT_EQ(v->GetValuePtr()->AsDouble(), 1.5);
    v->SetVarValue(nullptr, Variant(2.25));
    EXPECT_EQ(hostDouble, 2.25);
    // A failed write releases the write lock: another thread can still take the read side.
    EXPECT_THROW(v->SetVarValue(nullptr, Variant(std::string("not a number"))), Exception);
    // The async policy forces a real second thread; a deferred task would never become ready in
    // wait_for. Should the lock stay held, the expectation fails after five seconds, but the
    // future's destructor then still waits for the thread.
    auto reader = std::async(std::launch::async, [] {
        BeginGlobalRead();
        EndGlobalRead();
    });
    EXPECT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);

    char* hostText = nullptr;
    auto* text = AddTo<TKrellVariableDefinition>(shared, nullptr, &hostText, "PChar", "Title");
    // The host variable is itself a pointer and starts as null, so the write has to make it point
    // at text held elsewhere. The test does not free that text.
    text->SetVarValue(nullptr, Variant(std::string("caption")));
    ASSERT_NE(hostText, nullptr);
    EXPECT_STREQ(hostText, "caption");
    EXPECT_EQ(text->GetValuePtr()->AsString(), "caption");

    // The offsets given to the field definitions below must match this layout: two 4-byte integers
    // put Top at 4 and Scale at 8.
    struct THostRecord {
        int32_t Left;
        int32_t Top;
        double Scale;
    } rec{3, 4, 0.5};
    auto* record = AddTo<TKrellClassDefinition>(shared, nullptr, "THostRecord");
    auto* top = AddTo<TKrellRecordFieldDefinition>(shared, 4, "Integer", "Top", record);
    auto* scale = AddTo<TKrellRecordFieldDefinition>(shared, 8, "Double", "Scale", record);
    Variant value;
    // A field definition stores no address, only an offset: the record's address comes with the
    // call, and 4 bytes past its start lies Top.
    top->GetFieldValue(nullptr, &rec, value);
    EXPECT_EQ(value.AsInteger(), 4);
    // The Integer 8 is converted to the field's own type before it is stored, so the record
    // receives the double 8.0.
    scale->SetFieldValue(nullptr, &rec, Variant(8));
    EXPECT_EQ(rec.Scale, 8.0);
    EXPECT_EQ(scale->GetFieldValuePtr(nullptr, &rec)->AsDouble(), 8.0);
}

TEST(Definitions, TypeAliases)
{
    AddTypeAlias("TTestHandle", "Cardinal");
    // The first alias for a name stands: this second one, differing only in case, does not replace
    // Cardinal.
    AddTypeAlias("ttesthandle", "Integer");
    AddTypeAlias("", "Integer");
    EXPECT_EQ(GetTypeAlias("TTESTHANDLE"), "Cardinal");
    EXPECT_EQ(GetTypeAlias("TNoAlias"), "");
}

// A dynamic array may name its element record before the record is registered (types come before records): the
// element stands for a class until a record of that name comes, then is that record. Static arrays and elements
// that no record comes for keep what registration gave them.
TEST(Definitions, DynamicArraysTakeTheirElementRecordWhenItComes)
{
    // The arrays below name records that the list does not know yet. They cover the ways of adding
    // an array type, with element names in differing case.
    TKrellDefinitionList list(false);
    TKrellClassDefinition* early = list.AddNewDynArrayType("TEarlyRects", "TLateRect");
    TKrellClassDefinition* unnamed = list.AddUnnamedDynArrayType("array of TLateRect", "tlaterect");
    TKrellClassDefinition* fixed = list.AddArrayType("TFixedRects", "TLateRect", 0, 3);
    TKrellClassDefinition* objects = list.AddDynArrayType("TObjects", "TObject", nullptr);
    TKrellClassDefinition* pairs = list.AddDynArrayType("TPairs", "TEarlyPair", nullptr);
    for (const TKrellClassDefinition* c : {early, unnamed, fixed, pairs})
        EXPECT_EQ(c->ElemTypeId, typeCLASS) << c->Name;

    // Registering the record is what updates the waiting arrays. This one concerns TPairs alone
    // and gives its elements a size of 8; the next reaches the two arrays of TLateRect, in spite
    // of the different case, with 24.
    list.AddRecordType("TEarlyPair", 8, nullptr);
    list.AddRecordType("TLATERECT", 24, nullptr);
    for (const TKrellClassDefinition* c : {early, unnamed, pairs}) {
        SCOPED_TRACE(c->Name);
        EXPECT_EQ(c->ElemTypeId, typeRECORD);
        EXPECT_EQ(c->ElemSize, c == pairs ? 8 : 24);
    }
    EXPECT_EQ(fixed->ElemTypeId, typeCLASS);
    EXPECT_EQ(objects->ElemTypeId, typeCLASS);
    // With the record already registered, the element type and size are settled as soon as the
    // array is added.
    const TKrellClassDefinition* after = list.AddNewDynArrayType("TLaterRects", "TLateRect");
    EXPECT_EQ(after->ElemTypeId, typeRECORD);
    EXPECT_EQ(after->ElemSize, 24);
    // A list cleared forgets what was waiting.
    list.Clear();
    // There is no expectation because the point is to get through the call: the arrays that waited
    // for this name went with Clear, and an entry still waiting would lead to a definition that is
    // gone. For the same reason the pointers above must not be used any more.
    list.AddRecordType("TLateRect", 4, nullptr);
}

// ---- external routines ------------------------------------------------------------------------------------------

class ExternalRoutines : public ::testing::Test {
protected:
    // A SUB "Sum"(A: Integer; var B: Double): Integer declared external in libName as routineName.
    int32_t DeclareExternal(const std::string& libName, const std::string& routineName)
    {
        // BindExternal receives the id of the SUB alone, so it has to find the rest by position.
        // After the SUB come the result, one untyped entry, A, B, the library name and the routine
        // name. Adding, dropping or moving an AppendVar call changes what is read as what.
        TKrellSymbolTable& t = *core.SymbolTable;
        const int32_t s = t.AppendVar(Variant(0), true);
        t.SetKind(s, KindSUB);
        t.SetName(s, "Sum");
        t.SetCount(s, 2);
        t.SetCallConv(s, 2);
        t.SetTypeId(t.AppendVar(Unassigned, true), typeINTEGER);
        t.AppendVar(Unassigned, true);
        t.SetTypeId(t.AppendVar(Unassigned, true), typeINTEGER);
        const int32_t b = t.AppendVar(Unassigned, true);
        t.SetTypeId(b, typeDOUBLE);
        // Marks B as passed by reference, which later shows up as the 1 in the second place of
        // ByRef.
        t.SetMisc(b, 1);
        // The last two entries carry their information in their names; they are given no type or
        // kind.
        t.SetName(t.AppendVar(Unassigned, false), libName);
        t.SetName(t.AppendVar(Unassigned, false), routineName);
        return s;
    }

    TKrellEngineCore core;
    TKrellDefinitionList list{false};
};

// Serves as an address to bind to; the test compares the pointer and does not call the routine.
int32_t HandlerRoutine(int32_t a, int32_t b)
{
    return a * b;
}

TEST_F(ExternalRoutines, ThroughTheLoadHandler)
{
    const int32_t s = DeclareExternal("nowhere.so", "Mul");
    std::string seenLib, seenRoutine;
    // The handler answers through its last parameter, a reference to the address. Binding then
    // succeeds although no library called "nowhere.so" is provided.
    core.OnLoadDll = [&](TObject*, const std::string& lib, const std::string& routine, void*& address) {
        seenLib = lib;
        seenRoutine = routine;
        address = reinterpret_cast<void*>(&HandlerRoutine);
    };
    // Built with a parameter count of 0: the count, types and calling convention checked below all
    // come from the symbol table during BindExternal.
    TKrellMethodDefinition m(&list, false, nullptr, 0, nullptr, "Sum");
    EXPECT_TRUE(m.BindExternal(core, s));
    EXPECT_EQ(seenLib, "nowhere.so");
    EXPECT_EQ(seenRoutine, "Mul");
    EXPECT_EQ(m.ExternalAddress, reinterpret_cast<void*>(&HandlerRoutine));
    EXPECT_EQ(m.ParamCount, 2);
    // The vectors are one longer than ParamCount. The parameters come first and the result last,
    // so the final typeINTEGER belongs to the return value.
    EXPECT_EQ(m.ParamTypes, (std::vector<int32_t>{typeINTEGER, typeDOUBLE, typeINTEGER}));
    // A is by value, B by reference, and the result's place at the end is marked 1 as well.
    EXPECT_EQ(m.ByRef, (std::vector<uint8_t>{0, 1, 1}));
    EXPECT_EQ(m.RecordSizes, (std::vector<int32_t>{-1, -1, -1}));
    EXPECT_EQ(m.CallConv, 2);
    EXPECT_EQ(m.Flags, dfStatic);
}

TEST_F(ExternalRoutines, ThroughALibraryBuiltHere)
{
    const auto dir = std::filesystem::temp_directory_path() / ("vx_ext_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the compiler reads the file.
        std::ofstream(dir / "ext.c") << "int vx_add(int a, int b) { return a + b; }\n";
    }
    // The quotes keep a temporary folder with spaces in its path as one argument.
    const std::string command =
        "cc -shared -fPIC -o '" + (dir / "libvxext.so").string() + "' '" + (dir / "ext.c").string() + "' 2>/dev/null";
    // A machine without a working C compiler skips the test, since nothing below can run without
    // the library.
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "no C compiler to build the library";

    // The closing slash is needed because a search path and a library name are joined as they
    // stand.
    core.SearchPaths.push_back(dir.string() + "/");
    const int32_t s = DeclareExternal("libvxext.so", "vx_add");
    TKrellMethodDefinition m(&list, false, nullptr, 0, nullptr, "Sum");
    // Has to be an ASSERT: the next lines call through the address, which is not set if binding
    // failed.
    ASSERT_TRUE(m.BindExternal(core, s));
    auto* add = reinterpret_cast<int (*)(int, int)>(m.ExternalAddress);
    EXPECT_EQ(add(20, 22), 42);
    // Loaded through the search path, so recorded under the joined name: the bare name is loaded again.
    const int32_t before = KrellDllList().Count();
    // The bare name does not match the recorded one, so the count rises by one although the same
    // file is already loaded.
    TKrellDllRec* rec = KrellDllList().LoadDll("libvxext.so", &core);
    EXPECT_EQ(rec->Name, dir.string() + "/libvxext.so");
    EXPECT_EQ(KrellDllList().Count(), before + 1);
    // The recorded name is matched ignoring case. No file exists under this spelling, so on a
    // case-sensitive file system the record can only come from the list, and the count stays the
    // same.
    TKrellDllRec* byJoinedName = KrellDllList().LoadDll(dir.string() + "/LIBVXEXT.so", &core);
    ASSERT_NE(byJoinedName, nullptr);
    EXPECT_EQ(byJoinedName->Name, rec->Name);
    EXPECT_EQ(KrellDllList().Count(), before + 1);

    TKrellMethodDefinition missing(&list, false, nullptr, 0, nullptr, "Sum");
    const int32_t s2 = DeclareExternal("libvxext.so", "vx_sub");
    // Two failures are told apart: a library that loads but lacks the routine, and a library that
    // cannot be loaded. The second message ends in a space, which is part of the expected text.
    EXPECT_EQ(ErrorOf([&] { missing.BindExternal(core, s2); }), "Function vx_sub not found in dll libvxext.so");
    const int32_t s3 = DeclareExternal("vx_no_such_library.so", "vx_add");
    EXPECT_EQ(ErrorOf([&] { missing.BindExternal(core, s3); }), "Cannot load dll vx_no_such_library.so ");
    std::filesystem::remove_all(dir);
}

// ---- host values ------------------------------------------------------------------------------------------------

TEST(HostValues, ReadAndWritePerTypeId)
{
    // One row is a full trip for a type id. Fill places a host value in raw memory, CheckRead
    // looks at the Variant made from it, Written is then stored over the same memory, and
    // CheckWritten looks at the resulting bytes.
    struct TCase {
        int32_t TypeId;
        std::function<void(void*)> Fill;
        std::function<void(const Variant&)> CheckRead;
        Variant Written;
        std::function<void(const void*)> CheckWritten;
    };
    // Compares bytes in memory order, so the multi-byte rows below assume a little-endian machine.
    auto bytesEq = [](const void* p, std::initializer_list<uint8_t> bytes) {
        return std::memcmp(p, std::data(bytes), bytes.size()) == 0;
    };
    // Lives outside the table because a PWideChar cell holds only a pointer, and both the read and
    // the write go through it to this character.
    char16_t wideBuffer[2] = {u'q', 0};
    const TCase cases[] = {
        {typeBYTE, [](void* p) { *static_cast<uint8_t*>(p) = 200; },
         [](const Variant& v) {
             // A Byte widens to an Integer Variant. In the other direction just the low 8 bits are
             // kept: 300 - 256 = 44.
             EXPECT_EQ(v.VType, varInteger);
             EXPECT_EQ(v.AsInteger(), 200);
         },
         Variant(300), [&](const void* p) { EXPECT_TRUE(bytesEq(p, {44})); }},
        {typeSHORTINT, [](void* p) { *static_cast<int8_t*>(p) = -5; },
         [](const Variant& v) { EXPECT_EQ(v.AsInteger(), -5); }, Variant(-2),
         [&](const void* p) { EXPECT_TRUE(bytesEq(p, {0xFE})); }},
        {typeWORD, [](void* p) { *static_cast<uint16_t*>(p) = 65535; },
         [](const Variant& v) { EXPECT_EQ(v.AsInteger(), 65535); }, Variant(0x12345),
         [&](const void* p) {
             // The low 16 bits of 0x12345 are 0x2345, stored with the low byte first as 45 23.
             EXPECT_TRUE(bytesEq(p, {0x45, 0x23}));
         }},
        {typeSMALLINT, [](void* p) { *static_cast<int16_t*>(p) = -300; },
         [](const Variant& v) { EXPECT_EQ(v.AsInteger(), -300); }, Variant(-1),
         [&](const void* p) {
             EXPECT_TRUE(bytesEq(p, {0xFF, 0xFF}));
         }},
        {typeCHAR, [](void* p) { *static_cast<char*>(p) = 'A'; },
         [](const Variant& v) { EXPECT_EQ(v.AsString(), "A"); }, Variant(std::string()),
         [&](const void* p) { EXPECT_TRUE(bytesEq(p, {0})); }},
        {typeBOOLEAN, [](void* p) { *static_cast<uint8_t*>(p) = 2; },
         [](const Variant& v) {
             // Any nonzero byte, here 2, reads as true, whereas writing true stores exactly 1.
             EXPECT_EQ(v.VType, varBoolean);
             EXPECT_TRUE(v.AsBoolean());
         },
         Variant(true), [&](const void* p) { EXPECT_TRUE(bytesEq(p, {1})); }},
        {typeWORDBOOL, [](void* p) { *static_cast<uint16_t*>(p) = 0x100; },
         [](const Variant& v) { EXPECT_TRUE(v.AsBoolean()); }, Variant(false),
         [&](const void* p) {
             // The value read before was 0x100, whose low byte is zero, so a read that looked at
             // one byte would have given false. The write has to clear both bytes.
             EXPECT_TRUE(bytesEq(p, {0, 0}));
         }},
        {typeLONGBOOL, [](void* p) { *static_cast<uint32_t*>(p) = 0; },
         [](const Variant& v) { EXPECT_FALSE(v.AsBoolean()); }, Variant(true),
         [](const void* p) { EXPECT_NE(*static_cast<const int32_t*>(p), 0); }},
        {typeINTEGER, [](void* p) { *static_cast<int32_t*>(p) = -7; },
         [](const Variant& v) { EXPECT_EQ(v.AsInteger(), -7); }, Variant(std::string("12")),
         [](const void* p) { EXPECT_EQ(*static_cast<const int32_t*>(p), 12); }},
        {typeCARDINAL, [](void* p) { *static_cast<uint32_t*>(p) = 4294967295u; },
         [](const Variant& v) {
             // A Cardinal is read as a signed Integer with the same 32 bits, so 4294967295 appears
             // as -1. Written from a Double, the full unsigned value is stored.
             EXPECT_EQ(v.VType, varInteger);
             EXPECT_EQ(v.AsInteger(), -1);
         },
         Variant(4294967295.0), [](const void* p) { EXPECT_EQ(*static_cast<const uint32_t*>(p), 4294967295u); }},
        {typePOINTER, [](void* p) { *static_cast<void**>(p) = reinterpret_cast<void*>(0x123456789); },
         [](const Variant& v) {
             // The test address needs more than 32 bits, so a pointer squeezed into an Integer
             // would lose its upper part.
             EXPECT_EQ(v.VType, varInt64);
             EXPECT_EQ(v.AsInt64(), 0x123456789);
         },
         Variant(int64_t(0x987654321)),
         [](const void* p) { EXPECT_EQ(*static_cast<void* const*>(p), reinterpret_cast<void*>(0x987654321)); }},
        {typeDOUBLE, [](void* p) { *static_cast<double*>(p) = 0.1; },
         [](const Variant& v) { EXPECT_EQ(v.AsDouble(), 0.1); }, Variant(3),
         [](const void* p) { EXPECT_EQ(*static_cast<const double*>(p), 3.0); }},
        {typeSINGLE, [](void* p) { *static_cast<float*>(p) = 0.5f; },
         [](const Variant& v) {
             // Singles are read as Doubles; 0.5 is exact in both formats, so plain equality holds.
             EXPECT_EQ(v.VType, varDouble);
             EXPECT_EQ(v.AsDouble(), 0.5);
         },
         Variant(0.1), [](const void* p) { EXPECT_EQ(*static_cast<const float*>(p), 0.1f); }},
        {typeSTRING, [](void* p) { new (p) std::string(50, 'x'); },
         [](const Variant& v) { EXPECT_EQ(v.AsString(), std::string(50, 'x')); }, Variant(7),
         [](const void* p) {
             EXPECT_EQ(*static_cast<const std::string*>(p), "7");
             // Fill built the string in the raw buffer with placement new, so nothing destroys it
             // automatically. It has to be done here, after the last look at it, or its memory
             // leaks.
             static_cast<const std::string*>(p)->~basic_string();
         }},
        {typePCHAR, [](void* p) { *static_cast<char**>(p) = nullptr; },
         [](const Variant& v) { EXPECT_EQ(v.AsString(), ""); }, Variant(std::string("held")),
         [](const void* p) { EXPECT_STREQ(*static_cast<char* const*>(p), "held"); }},
        {typeENUMERATION, [](void* p) { *static_cast<uint8_t*>(p) = 3; },
         [](const Variant& v) {
             // An enumeration keeps the Byte tag, unlike typeBYTE, which reads as an Integer.
             // Writing 258 keeps the low byte, 2.
             EXPECT_EQ(v.VType, varByte);
             EXPECT_EQ(v.AsInteger(), 3);
         },
         Variant(258), [&](const void* p) { EXPECT_TRUE(bytesEq(p, {2})); }},
        {typeSHORTSTRING, [](void* p) { std::memcpy(p, "\003abc", 4); },
         [](const Variant& v) { EXPECT_EQ(v.AsString(), "abc"); }, Variant(std::string(300, 'z')),
         [](const void* p) {
             // The first byte holds the length, so a text of 300 characters is cut to 255. The
             // value takes up 256 bytes in all, and its last character is at index 255.
             EXPECT_EQ(*static_cast<const uint8_t*>(p), 255);
             EXPECT_EQ(static_cast<const char*>(p)[255], 'z');
         }},
        {typeINT64, [](void* p) { *static_cast<int64_t*>(p) = int64_t(1) << 40; },
         [](const Variant& v) { EXPECT_EQ(v.AsInt64(), int64_t(1) << 40); }, Variant(int64_t(1) << 40),
         [&](const void* p) {
             // Bit 40 is the lowest bit of the sixth byte, so a write of only 32 bits would leave
             // the buffer all zero.
             EXPECT_TRUE(bytesEq(p, {0, 0, 0, 0, 0, 1, 0, 0}));
         }},
        {typeCURRENCY, [](void* p) { *static_cast<int64_t*>(p) = 12345; },
         [](const Variant& v) {
             // Currency is an integer count of ten-thousandths: 12345 reads as 1.2345, and 1.5 is
             // stored as 15000.
             EXPECT_EQ(v.VType, varDouble);
             EXPECT_EQ(v.AsDouble(), 1.2345);
         },
         Variant(1.5), [](const void* p) { EXPECT_EQ(*static_cast<const int64_t*>(p), 15000); }},
        {typeCOMP, [](void* p) { *static_cast<int64_t*>(p) = -9; },
         [](const Variant& v) { EXPECT_EQ(v.AsDouble(), -9.0); }, Variant(2.5),
         [](const void* p) { EXPECT_EQ(*static_cast<const int64_t*>(p), 2); }},
        {typeWIDECHAR, [](void* p) { *static_cast<char16_t*>(p) = u'\u00e9'; },
         [](const Variant& v) {
             // Read as a character code under the Word tag, not as text. On writing, the UTF-8
             // text is decoded first, and its first character, two bytes long, becomes the single
             // unit 0xE9.
             EXPECT_EQ(v.VType, varWord);
             EXPECT_EQ(v.AsInteger(), 0xE9);
         },
         Variant(std::string("\xc3\xa9t\xc3\xa9")),
         [](const void* p) { EXPECT_EQ(*static_cast<const char16_t*>(p), u'\u00e9'); }},
        {typeWIDESTRING, [](void* p) { new (p) std::u16string(u"wide"); },
         [](const Variant& v) {
             EXPECT_EQ(v.VType, varOleStr);
             EXPECT_EQ(v.AsString(), "wide");
         },
         Variant(std::string("\xc3\xa9")),
         [](const void* p) {
             // The two UTF-8 bytes become one UTF-16 unit. As with the string row, the object was
             // built in place and is destroyed by hand.
             EXPECT_EQ(*static_cast<const std::u16string*>(p), u"\u00e9");
             static_cast<const std::u16string*>(p)->~basic_string();
         }},
        {typePWIDECHAR, [&](void* p) { *static_cast<char16_t**>(p) = wideBuffer; },
         [](const Variant& v) { EXPECT_EQ(v.AsInteger(), 'q'); }, Variant(std::string("Z")),
         [&](const void*) { EXPECT_EQ(wideBuffer[0], u'Z'); }},
        {typeVARIANT, [](void* p) { new (p) Variant(std::string("v")); },
         [](const Variant& v) { EXPECT_EQ(v.AsString(), "v"); }, Variant(5),
         [](const void* p) {
             EXPECT_EQ(static_cast<const Variant*>(p)->AsInteger(), 5);
             static_cast<const Variant*>(p)->~Variant();
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(KrellTypes().Name(c.TypeId));
        // Aligned and large enough for the values built in it, the longest being the 256-byte
        // short string, and zeroed anew for each row.
        alignas(16) uint8_t buffer[512] = {};
        c.Fill(buffer);
        Variant read;
        HostValueToVariant(nullptr, buffer, c.TypeId, "", read);
        c.CheckRead(read);
        // Storage offered to the conversion for text that the host value merely points to. It is
        // declared ahead of CheckWritten so that a PChar still points at live text when it is
        // compared.
        std::string holder;
        VariantToHostValue(nullptr, buffer, c.Written, c.TypeId, &holder);
        c.CheckWritten(buffer);
    }
}

TEST(HostValues, NilPointersAndObjects)
{
    char16_t* nilWide = nullptr;
    Variant v(7);
    HostValueToVariant(nullptr, &nilWide, typePWIDECHAR, "", v);
    EXPECT_EQ(v.VType, varWord);
    EXPECT_EQ(v.AsInteger(), 0);
    // A write through a null wide character pointer has nowhere to go: it is dropped, and no
    // buffer is allocated.
    VariantToHostValue(nullptr, &nilWide, Variant(std::string("x")), typePWIDECHAR);
    EXPECT_EQ(nilWide, nullptr);
    // Without an engine core the ids of script objects leave the value as it was.
    void* object = nullptr;
    for (int32_t id : {typeCLASS, typeRECORD, typeARRAY, typeSET, typeINTERFACE}) {
        Variant kept(3);
        HostValueToVariant(nullptr, &object, id, "TFoo", kept);
        EXPECT_EQ(kept.AsInteger(), 3) << id;
    }
    TKrellEngineCore core;
    Variant cleared(3);
    // With a core present, a null object reference is a real answer and clears the Variant, in
    // contrast to the untouched value in the loop above.
    HostValueToVariant(&core, &object, typeCLASS, "", cleared);
    EXPECT_TRUE(VarIsEmpty(cleared));
}

TEST(HostValues, ExtendedRoundTrip)
{
    alignas(16) uint8_t buffer[16] = {};
    VariantToHostValue(nullptr, buffer, Variant(1.0 / 3.0), typeEXTENDED);
    long double stored;
    // Copied out rather than read through a cast pointer, since the buffer is declared as bytes.
    std::memcpy(&stored, buffer, sizeof stored);
    // The expected value is the Double nearest to a third, widened, not a third in long double
    // precision. Widening loses nothing, which is why the trip back is exact.
    EXPECT_EQ(stored, static_cast<long double>(1.0 / 3.0));
    Variant back;
    HostValueToVariant(nullptr, buffer, typeEXTENDED, "", back);
    EXPECT_EQ(back.AsDouble(), 1.0 / 3.0);
}

TEST(HostValues, VarRecs)
{
    void* data = AllocHostDynArray(5, typeTVarRec);
    auto* recs = static_cast<TKrellVarRec*>(data);
    VariantToHostValue(nullptr, &recs[0], Variant(std::string("abc")), typeTVarRec);
    EXPECT_EQ(recs[0].VType, vrShortString);
    // For this tag the payload is the address of a separate block: a length byte, 3, followed by
    // the characters.
    const auto* block = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(recs[0].Payload));
    EXPECT_EQ(block[0], 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block + 1), 3), "abc");
    // An Int64 keeps all its 64 bits, under a tag of its own.
    VariantToHostValue(nullptr, &recs[1], Variant(int64_t(-5000000000)), typeTVarRec);
    // -5000000000 does not fit in 32 bits, so the Integer tag could not hold it.
    EXPECT_EQ(recs[1].VType, vrInt64);
    EXPECT_EQ(static_cast<int64_t>(recs[1].Payload), -5000000000);
    VariantToHostValue(nullptr, &recs[2], Variant(-4), typeTVarRec);
    EXPECT_EQ(recs[2].VType, vrInteger);
    // For an Integer the low 32 bits of the payload are the value, hence the narrowing cast before
    // the comparison.
    EXPECT_EQ(static_cast<int32_t>(recs[2].Payload), -4);
    VariantToHostValue(nullptr, &recs[3], Variant(2.5), typeTVarRec);
    EXPECT_EQ(recs[3].VType, vrExtended);
    long double x;
    // An Extended is too wide for the payload, which therefore holds the address of a block with
    // the number in it.
    std::memcpy(&x, reinterpret_cast<const void*>(static_cast<uintptr_t>(recs[3].Payload)), sizeof x);
    EXPECT_EQ(x, 2.5L);
    VariantToHostValue(nullptr, &recs[4], Variant(true), typeTVarRec);
    EXPECT_EQ(recs[4].VType, vrBoolean);
    // Just the low byte is compared; the test makes no demand on the rest of the payload.
    EXPECT_EQ(recs[4].Payload & 0xFF, 1u);
    // Freeing releases the blocks of tags 3 and 4 (the leak checker sees any left behind).
    FreeHostDynArray(nullptr, data, typeTVarRec);
}

TEST(HostValues, DynamicArrays)
{
    // An array without elements is a null pointer, and freeing null is accepted, so callers need
    // no special case for length 0.
    EXPECT_EQ(AllocHostDynArray(0, typeSTRING), nullptr);
    FreeHostDynArray(nullptr, nullptr, typeSTRING);
    void* data = AllocHostDynArray(3, typeSTRING);
    int32_t header[2];
    // The array pointer leads to the first element. Two 32-bit numbers lie in the 8 bytes before
    // it: a 1 for a newly allocated array, then the element count.
    std::memcpy(header, static_cast<uint8_t*>(data) - 8, 8);
    EXPECT_EQ(header[0], 1);
    EXPECT_EQ(header[1], 3);
    EXPECT_EQ(HostDynArrayLength(data), 3);
    // The elements are ready-made empty strings that can be assigned to at once. The texts of 100
    // to 102 characters need heap memory, so freeing the array has to destroy its elements, which
    // is why the type id is passed again.
    auto* strings = static_cast<std::string*>(data);
    for (int i = 0; i < 3; ++i)
        VariantToHostValue(nullptr, &strings[i], Variant(std::string(100 + i, 'a' + i)), typeSTRING);
    Variant v;
    HostValueToVariant(nullptr, &strings[2], typeSTRING, "", v);
    EXPECT_EQ(v.AsString(), std::string(102, 'c'));
    FreeHostDynArray(nullptr, data, typeSTRING);

    void* variants = AllocHostDynArray(2, typeVARIANT);
    // One of the two elements is left as allocated; the free has to cope with both the filled and
    // the unfilled one.
    VariantToHostValue(nullptr, variants, Variant(std::string(64, 'v')), typeVARIANT);
    FreeHostDynArray(nullptr, variants, typeVARIANT);
    void* wides = AllocHostDynArray(2, typeWIDESTRING);
    VariantToHostValue(nullptr, static_cast<std::u16string*>(wides) + 1, Variant(std::string(64, 'w')), typeWIDESTRING);
    FreeHostDynArray(nullptr, wides, typeWIDESTRING);
}

// ---- method bodies and indexes ----------------------------------------------------------------------------------

TEST(MethodBody, ParametersAndGrowth)
{
    TKrellMethodBody body(nullptr);
    EXPECT_EQ(body.Params.Count(), 20);
    EXPECT_EQ(body.ParamCount, 0);
    EXPECT_EQ(body.GetSelf(), nullptr);
    TKrellParameter* p = body.GetParam(25);
    // Asking for a parameter beyond the end grows the list instead of failing, with room to spare:
    // index 25 leads to 35 entries, not 26.
    EXPECT_EQ(body.Params.Count(), 35);
    EXPECT_EQ(p, body.Params.Items(25));

    Variant slot;
    // A parameter does not hold its value itself but points to a Variant elsewhere, so the setters
    // below change slot.
    p->Value = &slot;
    // A text consisting of exactly the escaped characters \r\n becomes a real line break. With
    // anything before it, as in the next call, the text is kept as written.
    p->SetAsString("\\r\\n");
    EXPECT_EQ(slot.AsString(), "\r\n");
    EXPECT_EQ(p->VType, varString);
    p->SetAsString("a\\r\\n");
    EXPECT_EQ(slot.AsString(), "a\\r\\n");
    p->SetAsBoolean(true);
    EXPECT_EQ(p->GetAsString(), "true");
    EXPECT_EQ(p->VType, varBoolean);
    p->SetAsVariant(Variant(std::string("12")));
    EXPECT_EQ(p->GetAsInteger(), 12);
    int marker = 0;
    p->SetAsObject(&marker);
    EXPECT_EQ(p->VType, varMachineObject);
    EXPECT_EQ(p->GetAsPointer(), &marker);

    TObject* instance = nullptr;
    TObject receiver;
    // SelfSlot is the address of the caller's pointer, and SetSelf writes through it, so instance
    // must outlive its use by the body.
    body.SelfSlot = &instance;
    body.SetSelf(&receiver);
    EXPECT_EQ(body.GetSelf(), &receiver);
    // Clear detaches the body from the receiver and from its result, so GetSelf gives null again
    // until a slot is set.
    body.Clear();
    EXPECT_EQ(body.GetSelf(), nullptr);
    EXPECT_EQ(body.Result.Value, nullptr);
    // EnsureParams grows to exactly the number asked for, without the extra room that GetParam
    // adds.
    body.EnsureParams(40);
    EXPECT_EQ(body.Params.Count(), 40);
}

TEST(HostIndexes, ClassesAndStringTables)
{
    TClassInfo foo("TFoo", nullptr);
    TClassInfo bar("TBar", nullptr);
    THClassesList classes;
    // A null class and a negative number are both ignored. Since -1 is the answer for "not found",
    // it could not serve as a stored number.
    classes.Add(nullptr, 5);
    classes.Add(&foo, -1);
    EXPECT_EQ(classes.Count(), 0);
    EXPECT_EQ(classes.IndexOfClass(&bar), -1);
    classes.Add(&foo, 7);
    // A class added again keeps its first number: the look-ups below give 7, not 9.
    classes.Add(&foo, 9);
    EXPECT_EQ(classes.IndexOfClass(&foo), 7);
    EXPECT_EQ(classes.IndexOfClassName("tfoo"), 7);
    EXPECT_EQ(classes.IndexOfClassName(""), -1);

    Th2StringsList strings;
    strings.Add("", "x");
    strings.Add("x", "");
    strings.AddWithNumber("n", "v", 0);
    EXPECT_EQ(strings.Count(), 0);
    // Names may repeat, and both entries are kept, but a look-up in any case finds the first. The
    // second takes up position 1, so HRESULT lands at 2.
    strings.Add("Longint", "Integer");
    strings.Add("LONGINT", "Cardinal");
    strings.AddWithNumber("HRESULT", "INTEGER", 8);
    EXPECT_EQ(strings.Count(), 3);
    EXPECT_EQ(strings.GetValue("longint"), "Integer");
    EXPECT_EQ(strings.GetValue("absent"), "");
    EXPECT_EQ(strings.IndexOf(""), -1);
    EXPECT_EQ(strings.IndexOf("hresult"), 2);
    EXPECT_EQ(strings.GetNumber(2), 8);
    // The look-up by name has to be emptied along with the entries: a stale position would point
    // past the end, and "Byte" must start again at 0.
    strings.Clear();
    EXPECT_EQ(strings.Count(), 0);
    EXPECT_EQ(strings.IndexOf("longint"), -1);
    strings.Add("Byte", "Integer");
    EXPECT_EQ(strings.IndexOf("BYTE"), 0);
}

} // namespace
} // namespace vx
