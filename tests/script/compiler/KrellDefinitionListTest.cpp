/*
 * Exercises the script engine's definition lists: what start-up registers, how definitions are
 * added, found, removed and numbered, and how registered routines behave when called. Two kinds of
 * list are used. Tests of start-up and of the registration functions work on GlobalDefinitionList,
 * which lives on between tests, so they compare counts taken just before and after a step; the
 * others build a private list. Routines are called in two ways, through Address with a
 * TKrellNativeCall made by CallOf, or through Callback with a TKrellMethodBody made by
 * TBuiltInCall. Errors are compared as the text that ErrorOf returns for a failing call.
 */
#include "script/compiler/PascalParser.h"

#include "rtl/ClassesStrings.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsDates.h"
#include "rtl/TypInfo.h"
#include "script/core/KrellArrays.h"
#include "script/core/KrellBuiltIns.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellMethodBody.h"
#include "script/core/KrellNativeCall.h"
#include "script/core/KrellRegistration.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellScriptObjects.h"
#include "rtl/System.h"
#include "script/core/KrellSymbolTable.h"
#include "support/Goldens.h"
#include "support/TempFolder.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace vx {
namespace {

// The head of a small class chain: TRegBar and TRegOnce both descend from it, so registering
// either one must bring TRegFoo in as an ancestor.
class TRegFoo : public TPersistent {
    VX_CLASS(TRegFoo, TPersistent)
};
class TRegBar : public TRegFoo {
    VX_CLASS(TRegBar, TRegFoo)
};
// Used by the tests that remove a class from a list of their own and then look for what is left
// behind.
class TRegOnce : public TRegFoo {
    VX_CLASS(TRegOnce, TRegFoo)
};

// This and the next three functions only supply native signatures for KrellNative to wrap; the
// tests register the wrapped routines and compare definitions, without calling them.
int32_t Twice(int32_t v)
{
    return 2 * v;
}
std::string Named(const std::string& s)
{
    return s;
}
int32_t NoArgs()
{
    return 1;
}
TObject* MakeFoo(TComponent*)
{
    return nullptr;
}

// ---- the global list after start-up -----------------------------------------------------------------------------

TEST(GlobalDefinitionsAtStartUp, TypesConstantsAndInterfaces)
{
    TKrellDefinitionList& g = *GlobalDefinitionList;
    EXPECT_EQ(g.PendingDeclarationCount(), 0);
    EXPECT_GT(BuiltInDefinitionCount, 0);
    // At most, not equal: other tests register into the same global list, so it may hold more than
    // the start-up definitions by the time this runs.
    EXPECT_LE(BuiltInDefinitionCount, g.Count());

    const TKrellDefinition* maxInt = g.FindDef("MaxInt", dkConstant, nullptr);
    ASSERT_NE(maxInt, nullptr);
    EXPECT_EQ(maxInt->Value.VType, varInteger);
    EXPECT_EQ(maxInt->Value.AsInteger(), 2147483647);
    // The code does not fit a signed 32-bit value as written, so the cast gives the negative
    // number that the constant holds, -2147467263.
    EXPECT_EQ(g.FindDef("e_notimpl", dkConstant, nullptr)->Value.AsInteger(), static_cast<int32_t>(0x80004001u));
    // The type checked here is that of the constant itself: the number 20 is kept in a Byte, not
    // in an Integer.
    EXPECT_EQ(g.FindDef("varInt64", dkConstant, nullptr)->Value.VType, varByte);
    EXPECT_EQ(g.FindDef("varInt64", dkConstant, nullptr)->Value.AsInteger(), 20);
    // Despite its name, this constant holds the empty Variant, which is what VarIsEmpty tests for.
    EXPECT_TRUE(VarIsEmpty(g.FindDef("null", dkConstant, nullptr)->Value));

    auto* guid = dynamic_cast<TKrellClassDefinition*>(g.FindDef("TGUID", dkClass, nullptr));
    ASSERT_NE(guid, nullptr);
    EXPECT_EQ(guid->ClassKind, ckRecord);
    EXPECT_EQ(guid->RecordSize, 16);
    // The eight bytes of D4 are separate fields named D40 to D47 at offsets 8 to 15. Together with
    // D1, D2 and D3 that makes the 11 fields counted below and fills the 16 bytes of the record.
    for (int32_t i = 0; i < 8; ++i) {
        const TKrellRecordFieldDefinition* f = g.FindRecordFieldDef(guid, "D4" + std::to_string(i));
        ASSERT_NE(f, nullptr) << i;
        EXPECT_EQ(f->Offset, 8 + i);
        EXPECT_EQ(f->TypeId, typeBYTE);
    }
    EXPECT_EQ(g.FindRecordFieldDef(guid, "d2")->Offset, 4);
    TStringList fields;
    g.GetRecordFields(fields, guid);
    EXPECT_EQ(fields.Count(), 11);
    EXPECT_EQ(fields[0], "D1");

    TKrellClassDefinition* unknown = g.FindInterfaceDef(IUnknownGUID);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->Name, "IUnknown");
    EXPECT_EQ(GUIDToText(IUnknownGUID), "{00000000-0000-0000-c000-000000000046}");
    const char* slots[] = {"QueryInterface", "_AddRef", "_Release"};
    for (int32_t i = 0; i < 3; ++i) {
        const TKrellMethodDefinition* m = g.FindMethodDef("IUnknown", slots[i]);
        ASSERT_NE(m, nullptr) << slots[i];
        // Slots count from 0 in the order of declaration. Interfaces derived from this one
        // continue after slot 2.
        EXPECT_EQ(m->Slot, i);
        EXPECT_EQ(m->IsInterfaceMethod, 1);
        EXPECT_EQ(m->CallConv, 3);
    }
    EXPECT_EQ(g.FindMethodDef("IUnknown", "QueryInterface")->ParamTypes[0], typeCLASS);
    // ParamTypes has one entry more than there are parameters: QueryInterface takes two, at 0 and
    // 1, so entry 2 is the type of the result.
    EXPECT_EQ(g.FindMethodDef("IUnknown", "QueryInterface")->ParamTypes[2], typeINTEGER);

    // Aliases, the dynamic array of Variants and the class chain of the engine's own classes.
    EXPECT_EQ(GetTypeAlias("dword"), "LongWord");
    EXPECT_EQ(GetTypeAlias("HRESULT"), "INTEGER");
    auto* dyn = g.FindClassDef("DynArrayVariant");
    EXPECT_EQ(dyn->ClassKind, ckDynArray);
    EXPECT_EQ(dyn->ElemTypeId, typeVARIANT);
    EXPECT_EQ(dyn->ElemSize, 16);
    EXPECT_EQ(g.FindClassDef("TKrellDelegate")->Ancestor->Name, "TKrellHeapItem");
    EXPECT_EQ(g.FindClassDef("TPersistent")->Ancestor, g.FindClassDef("TObject"));
}

TEST(GlobalDefinitionsAtStartUp, TheStandardRoutinesAndTheirCounts)
{
    // A count of -1 marks a routine that takes any number of arguments; KrellArray is called with
    // none, one and two of them further down.
    const std::pair<const char*, int32_t> expected[] = {
        {"KrellArray", -1},
        {"Dump", 0},
        {"IOResult", 0},
        {"ScriptObjectListCount", 0},
        {"Destroy", 1},
        {"GetTickCount", 0},
        {"GetTotalAllocated", 0},
        {"Sleep", 1},
        {"DoNotDestroy", 1},
        {"Assigned", 1},
        {"Keep", 1},
        {"CreateArray", 1},
        {"Length", 1},
        {"SetLength", 2},
        {"HasProperty", 1},
        {"PropExists", 2},
        {"toInteger", 1},
        {"toString", 1},
        {"toNumber", 1},
        {"toBoolean", 1},
        {"isUndefined", 1},
        {"isString", 1},
        {"isNumber", 1},
        {"isBoolean", 1},
        {"isObject", 1},
        {"isQenArray", 1},
        {"isVBArray", 1},
        {"Prev", 1},
        {"Pred", 1},
        {"Succ", 1},
        {"Low", 1},
        {"High", 1},
    };
    ASSERT_EQ(std::size(expected), 32u);
    for (const auto& [name, count] : expected) {
        const auto found = GlobalDefinitionList->FindDefs(name, dkMethod, nullptr);
        ASSERT_FALSE(found.empty()) << name;
        // FindDefs gives definitions of the same name in the order they were added, so the front
        // one is the earliest registration, whatever was added under that name later.
        const auto* m = static_cast<const TKrellMethodDefinition*>(found.front());
        EXPECT_EQ(m->ParamCount, count) << name;
        // Standard routines are reached through Callback, which takes a method body. Routines with
        // a parsed declaration use Address and a native call instead, as the tests below do.
        EXPECT_NE(m->Callback, nullptr) << name;
        EXPECT_EQ(m->Flags & dfStatic, dfStatic) << name;
    }
    // TObject's methods are parsed and bound to the object model.
    const TKrellMethodDefinition* className = GlobalDefinitionList->FindMethodDef("TObject", "ClassName");
    ASSERT_NE(className, nullptr);
    EXPECT_EQ(className->Flags & dfStatic, dfStatic);
    // ClassName has no parameters, so entry 0 is already the type of its result.
    EXPECT_EQ(className->ParamTypes[0], typeSHORTSTRING);
    EXPECT_EQ(GlobalDefinitionList->FindMethodDef("TObject", "Destroy")->RoutineKind, rkDestructor);
    EXPECT_EQ(GlobalDefinitionList->FindMethodDef("TObject", "Dispatch")->Flags & dfVirtual, dfVirtual);
}

// Packs a native call. Args holds the addresses of the caller's variables, not their values, so
// those variables must outlive the call, and a call object can be used again after changing them.
// The result is written through the result pointer. An instance method needs self; a class
// function or a constructor gets classRef instead.
TKrellNativeCall CallOf(std::vector<void*> args, void* result, TObject* self = nullptr, TClass classRef = nullptr)
{
    TKrellNativeCall call;
    call.Args = std::move(args);
    call.Result = result;
    call.Self = self;
    call.ClassRef = classRef;
    return call;
}

// Finds the first global routine of this name. A missing name is reported with EXPECT because
// ASSERT can only be used in functions that return void; the caller then gets nullptr and must not
// dereference it.
TKrellMethodDefinition* GlobalRoutine(const char* name)
{
    const auto found = GlobalDefinitionList->FindDefs(name, dkMethod, nullptr);
    EXPECT_FALSE(found.empty()) << name;
    return found.empty() ? nullptr : static_cast<TKrellMethodDefinition*>(found.front());
}

TEST(GlobalDefinitionsAtStartUp, RoutinesThroughTheirThunks)
{
    // Format with an array of const: an integer, an extended and a short string.
    TKrellMethodDefinition* format = GlobalRoutine("Format");
    ASSERT_NE(format->Address, nullptr);
    EXPECT_EQ(format->ParamShapes[1], typeDYNAMICARRAY);
    long double half = 2.5L;
    // A short string keeps its length in byte 0 and the characters from byte 1 on, here 2 and then
    // "ok".
    uint8_t shortText[256] = {2, 'o', 'k'};
    std::vector<TKrellVarRec> args(3);
    // An integer travels in the payload itself, while the extended value and the short string
    // travel as addresses. Both half and shortText must therefore stay alive until the call has
    // been made.
    args[0].Payload = 42;
    args[0].VType = vrInteger;
    args[1].Payload = reinterpret_cast<uint64_t>(&half);
    args[1].VType = vrExtended;
    args[2].Payload = reinterpret_cast<uint64_t>(shortText);
    args[2].VType = vrShortString;
    std::string fmt = "%d|%.2f|%s", out;
    // The order of the arguments follows the declaration, format text first and then the open
    // array. The result goes to out, a variable separate from the inputs.
    TKrellNativeCall call = CallOf({&fmt, &args}, &out);
    format->Address(call);
    EXPECT_EQ(out, "42|2.50|ok");

    // A date round trip: StrToDate of DateToStr gives the day back.
    double day = EncodeDate(2024, 2, 29), back = 0;
    std::string text;
    TKrellNativeCall toText = CallOf({&day}, &text);
    GlobalRoutine("DateToStr")->Address(toText);
    TKrellNativeCall toDate = CallOf({&text}, &back);
    GlobalRoutine("StrToDate")->Address(toDate);
    // Comparing doubles exactly is fine here: the value is a whole day number without a time part,
    // so a text that shows only the date loses nothing.
    EXPECT_EQ(back, day);

    std::string file = "/a/b/c.txt", path = "/x/y/";
    TKrellNativeCall change = CallOf({&file, &path}, &out);
    GlobalRoutine("ChangeFilePath")->Address(change);
    EXPECT_EQ(out, "/x/y/c.txt");

    int32_t count = -1;
    // Any address that is not null will do for the first case, and that of count is at hand. The
    // routine is expected to answer 1 for such a pointer and 0 for a null one.
    void* live = &count;
    void* none = nullptr;
    TKrellNativeCall refLive = CallOf({&live}, &count);
    GlobalRoutine("IntfRefCount")->Address(refLive);
    EXPECT_EQ(count, 1);
    TKrellNativeCall refNone = CallOf({&none}, &count);
    GlobalRoutine("IntfRefCount")->Address(refNone);
    EXPECT_EQ(count, 0);

    // TObject's class functions work on the class alone.
    uint8_t name[256] = {};
    // ClassName returns a short string, hence the 256-byte buffer, whose first byte is then used
    // as the length of the text. No instance is passed, only the class reference.
    TKrellNativeCall cn = CallOf({}, name, nullptr, TRegBar::StaticClass());
    GlobalDefinitionList->FindMethodDef("TObject", "ClassName")->Address(cn);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "TRegBar");
    bool inherits = false;
    TClass ancestor = TPersistent::StaticClass();
    // The class to test against is an ordinary argument, so the address of the variable that holds
    // the class reference is passed, while the class being asked goes into ClassRef.
    TKrellNativeCall inh = CallOf({&ancestor}, &inherits, nullptr, TRegBar::StaticClass());
    GlobalDefinitionList->FindMethodDef("TObject", "InheritsFrom")->Address(inh);
    EXPECT_TRUE(inherits);
    TKrellNativeCall size = CallOf({}, &count, nullptr, TRegBar::StaticClass());
    // InstanceSize is registered but refuses to run. Only a part of its message is compared, so
    // the rest of the wording may change.
    EXPECT_NE(ErrorOf([&] {
                  GlobalDefinitionList->FindMethodDef("TObject", "InstanceSize")->Address(size);
              }).find("not supported"),
              std::string::npos);
}

TEST(GlobalDefinitionsAtStartUp, TheArrayClassAndItsMethods)
{
    TKrellDefinitionList& g = *GlobalDefinitionList;
    TKrellClassDefinition* arrays = g.FindClassDef("TKrellArray");
    ASSERT_NE(arrays, nullptr);
    EXPECT_EQ(arrays->ClassKind, ckStaticArray);
    EXPECT_EQ(arrays->ClassRef, TKrellArray::StaticClass());
    EXPECT_EQ(g.FindClassDefByRef(TKrellArray::StaticClass()), arrays);
    EXPECT_EQ(arrays->Ancestor, g.FindClassDef("TPersistent"));
    // An Index below the start-up count shows that the class is registered by start-up itself and
    // not by some later call.
    EXPECT_LT(arrays->Index, BuiltInDefinitionCount);

    // Name, parameter count, first parameter's type and shape ("array of Integer": a dynamic-array shape).
    const struct {
        const char* Name;
        int32_t Count;
        int32_t FirstType;
        int32_t FirstShape;
        uint8_t Kind;
    } methods[] = {
        {"Create", 1, typeINTEGER, typeDYNAMICARRAY, rkConstructor},
        {"Get", 1, typeINTEGER, typeDYNAMICARRAY, rkFunction},
        {"Put", 2, typeINTEGER, typeDYNAMICARRAY, rkProcedure},
        {"ClearIndexes", 0, 0, 0, rkProcedure},
        {"AddIndex", 1, typeINTEGER, 0, rkFunction},
        {"_Get", 0, 0, 0, rkFunction},
        {"_Put", 1, typeVARIANT, 0, rkProcedure},
    };
    for (const auto& m : methods) {
        const TKrellMethodDefinition* d = g.FindMethodDef("TKrellArray", m.Name);
        ASSERT_NE(d, nullptr) << m.Name;
        EXPECT_EQ(d->Owner, arrays) << m.Name;
        EXPECT_EQ(d->ClassRef, TKrellArray::StaticClass()) << m.Name;
        EXPECT_NE(d->Address, nullptr) << m.Name;
        EXPECT_EQ(d->ParamCount, m.Count) << m.Name;
        EXPECT_EQ(d->RoutineKind, m.Kind) << m.Name;
        // Not even the constructor is marked static, although it is called with a class reference
        // and no instance.
        EXPECT_EQ(d->Flags & dfStatic, 0) << m.Name;
        // Without parameters, entry 0 of ParamTypes would be the result type, so the zeros in the
        // table above are placeholders that are not compared.
        if (m.Count > 0) {
            EXPECT_EQ(d->ParamTypes[0], m.FirstType) << m.Name;
            EXPECT_EQ(d->ParamShapes[0], m.FirstShape) << m.Name;
        }
    }
    // Dereferences the look-up without a check, which relies on the loop above having asserted
    // that each of these methods exists.
    auto method = [&](const char* name) { return g.FindMethodDef("TKrellArray", name)->Address; };

    // The constructor makes Variant elements: Create([2, 1]) is 3 x 2.
    std::vector<int32_t> bounds{2, 1};
    TObject* made = nullptr;
    // The numbers given to Create are the highest index of each dimension, so each size is one
    // more. ClassRef names the class to build, and the new object comes back through made.
    TKrellNativeCall create = CallOf({&bounds}, &made, nullptr, TKrellArray::StaticClass());
    method("Create")(create);
    // The test owns the new array from here until it is released to the engine core further down.
    std::unique_ptr<TKrellArray> owned(dynamic_cast<TKrellArray*>(made));
    ASSERT_NE(owned, nullptr);
    TKrellArray& a = *owned;
    EXPECT_EQ(a.Sizes, (std::vector<int32_t>{3, 2}));
    EXPECT_FALSE(a.HasTypedElements());
    EXPECT_EQ(a.Scripter, nullptr);

    // The index list, then _Put and _Get at element (2, 1); Get and Put with their index lists.
    TKrellNativeCall clear = CallOf({}, nullptr, &a);
    method("ClearIndexes")(clear);
    int32_t index = 2, position = -1;
    // The call keeps the address of index, so changing index to 1 and calling again adds the
    // second index. AddIndex answers with the place of the new entry in the index list, counted
    // from 0.
    TKrellNativeCall add = CallOf({&index}, &position, &a);
    method("AddIndex")(add);
    EXPECT_EQ(position, 0);
    index = 1;
    method("AddIndex")(add);
    EXPECT_EQ(position, 1);
    Variant value(std::string("corner")), read;
    TKrellNativeCall put = CallOf({&value}, nullptr, &a);
    method("_Put")(put);
    // Elements are stored with the first index moving fastest: (2, 1) in a 3 x 2 array is 2 + 1 *
    // 3 = 5. The Put below at (1, 0) accordingly lands at element 1, not at 2.
    EXPECT_EQ(VarToStr(a.GetElement(5)), "corner");
    TKrellNativeCall get = CallOf({}, &read, &a);
    method("_Get")(get);
    EXPECT_EQ(VarToStr(read), "corner");
    std::vector<int32_t> at{1, 0};
    value = Variant(7);
    TKrellNativeCall putAt = CallOf({&at, &value}, nullptr, &a);
    method("Put")(putAt);
    EXPECT_EQ(a.GetElement(1).AsInteger(), 7);
    at = {2, 1};
    TKrellNativeCall getAt = CallOf({&at}, &read, &a);
    method("Get")(getAt);
    EXPECT_EQ(VarToStr(read), "corner");
    // Outside the array and with a negative size: refused before anything is touched or made.
    at = {3, 0};
    // The first dimension has size 3 and ends at index 2, so 3 is just outside. The call object
    // needs no rebuilding because it points at the vector that was changed.
    EXPECT_EQ(ErrorOf([&] { method("Get")(getAt); }), "Range check error");
    at = {1};
    // One index for an array of two dimensions is an error of its own, told apart from an index
    // that is out of range.
    EXPECT_EQ(ErrorOf([&] { method("Get")(getAt); }), "Not enough parameters");
    bounds = {-2};
    made = nullptr;
    // A highest index of -2 would mean a size of -1. The variable made was cleared before the
    // call, so the check after it shows that no object was handed out.
    EXPECT_EQ(ErrorOf([&] { method("Create")(create); }), "Range check error");
    EXPECT_EQ(made, nullptr);

    // Wrapped by an engine core, the array belongs to it: copies of the value duplicate it there.
    TKrellEngineCore core;
    // Releasing the unique_ptr matters: the core owns the array from here on, and both would
    // otherwise delete it. The reference a stays usable as long as the core keeps the object.
    TKrellScriptObject* object = HostInstanceToScriptObject(owned.release(), &core, true);
    ASSERT_NE(core.ArrayClass, nullptr);
    EXPECT_EQ(object->ClassRec, core.ArrayClass);
    EXPECT_EQ(a.Scripter, &core);
    Variant copy;
    CopyScriptValue(ScriptObjectToVariant(object), copy);
    TKrellArray* duplicate = ScriptValueToArray(copy);
    ASSERT_NE(duplicate, nullptr);
    // The copy is a separate array object, yet the last check finds the two values equal, so
    // equality does not depend on both naming the same object.
    EXPECT_NE(duplicate, &a);
    EXPECT_EQ(VarToStr(duplicate->GetElement(5)), "corner");
    EXPECT_TRUE(ScriptValuesEqual(&core, ScriptObjectToVariant(object), copy));
}

// The start-up list, written by a list of its own so that what other tests register stays out of it.
TEST(GlobalDefinitionsAtStartUp, DefinitionListDump)
{
    std::unique_ptr<TKrellDefinitionList> list = std::make_unique<TKrellDefinitionList>(true);
    // Taken before the second registration, to show that registering the start-up definitions into
    // another list leaves the global figure as it was.
    const int32_t count = BuiltInDefinitionCount;
    RegisterStartupDefinitions(*list);
    EXPECT_EQ(BuiltInDefinitionCount, count);
    TTempFolder folder("krell-deflist");
    const auto path = folder.Path() / "DefinitionList.dmp";
    list->Dump(path.string());
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Position 0: the dynamic array of Variants with its unnamed element read and write routines; the HRESULT type
    // follows; TGUID's first field at offset 0.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "0");
    EXPECT_EQ(lines[1], "Class =DynArrayVariant Ancestor =nil Index =0");
    EXPECT_EQ(lines[3], "Method =DynArrayVariant. Index =1");
    EXPECT_EQ(lines[5], "Method =DynArrayVariant. Index =2");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "RTTIType =HRESULT Index =3"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "RecordField =D1 Type =Cardinal Offset =0 Index =5"), lines.end());
    const std::string maxInt =
        "Constant =MaxInt Index =" + std::to_string(list->FindDef("MaxInt", dkConstant, nullptr)->Index) +
        " Value =2147483647 Owner =";
    EXPECT_NE(std::find(lines.begin(), lines.end(), maxInt), lines.end());
    // The array class follows the engine's other classes (its ancestor TPersistent is there already), then its
    // seven methods in registration order; the constants come next.
    const int32_t error = list->FindClassDef("TKrellError")->Index;
    // The expected lines for ten consecutive definitions, starting with TKrellError, each cut off
    // before the number that the loop appends. A change in the order of start-up registration
    // shows up here.
    const std::string step8[] = {
        "Class =TKrellError Ancestor =TPersistent Index =",
        "Class =TKrellArray Ancestor =TPersistent Index =",
        "Method =TKrellArray.Create Index =",
        "Method =TKrellArray.Get Index =",
        "Method =TKrellArray.Put Index =",
        "Method =TKrellArray.ClearIndexes Index =",
        "Method =TKrellArray.AddIndex Index =",
        "Method =TKrellArray._Get Index =",
        "Method =TKrellArray._Put Index =",
        "Constant =null Index =",
    };
    ASSERT_GE(lines.size(), 2u * static_cast<size_t>(error + 10));
    for (int32_t k = 0; k < 10; ++k) {
        const auto at = 2 * static_cast<size_t>(error + k);
        EXPECT_EQ(lines[at], std::to_string(error + k));
        // Only the start of the line is compared, up to and including the Index, because some
        // definitions carry more text behind it, such as the value of a constant.
        EXPECT_EQ(lines[at + 1].substr(0, step8[k].size() + std::to_string(error + k).size()),
                  step8[k] + std::to_string(error + k));
    }
    EXPECT_EQ(lines.size(), 2u * static_cast<size_t>(list->Count()));
    // Both files are read in binary mode so that they are compared byte for byte, line endings
    // included.
    std::stringstream written;
    written << std::ifstream(path, std::ios::binary).rdbuf();
    const auto golden = test::SourceFolder(__FILE__) / "fixtures" / "DefinitionList.dmp";
    // In rewriting mode the stored file is replaced only if it is missing or differs, and the test
    // then fails on purpose so that the change is noticed. With an up-to-date file it goes on to
    // the normal comparison.
    if (test::RewritesGoldens()) {
        std::stringstream old;
        old << std::ifstream(golden, std::ios::binary).rdbuf();
        if (!std::filesystem::exists(golden) || old.str() != written.str()) {
            std::ofstream(golden, std::ios::binary) << written.str();
            FAIL() << "golden rewritten: " << golden;
        }
    }
    std::stringstream expected;
    expected << std::ifstream(golden, std::ios::binary).rdbuf();
    EXPECT_EQ(written.str(), expected.str());
}

// ---- registration and look-ups ----------------------------------------------------------------------------------

TEST(DefinitionList, RegistrationAndLookUpCases)
{
    TKrellDefinitionList list(false);
    TKrellClassDefinition* foo = list.AddClassEx(TRegBar::StaticClass(), nullptr, ckClass);
    // Ancestors first, keyed by class reference.
    EXPECT_EQ(foo->Ancestor, list.FindClassDefByRef(TRegFoo::StaticClass()));
    // Asking for TRegBar alone registers its whole chain: TRegFoo, TPersistent and TObject, the
    // last of which has no ancestor.
    EXPECT_EQ(foo->Ancestor->Ancestor->Name, "TPersistent");
    EXPECT_EQ(list.FindClassDef("TObject")->Ancestor, nullptr);

    // A fake constructor is added three times: Create, the class's name and New, with the same parameters.
    const int32_t before = list.Count();
    TKrellMethodDefinition* create = list.AddFakeMethodOfClass(
        TRegBar::StaticClass(), "constructor Create(AOwner: TComponent);", KrellNative<&MakeFoo>());
    ASSERT_EQ(list.Count(), before + 3);
    const std::string names[] = {"Create", "TRegBar", "New"};
    for (int32_t i = 0; i < 3; ++i) {
        auto* m = static_cast<TKrellMethodDefinition*>(list.GetRecord(before + i));
        EXPECT_EQ(m->Name, names[i]);
        EXPECT_EQ(m->ParamCount, 1);
        EXPECT_EQ(m->ParamTypeNames[0], "TComponent");
        EXPECT_EQ(m->IsFake, 1);
        // The definition returned by the call is the first of the three, Create, and the other two
        // take the next Index values.
        EXPECT_EQ(m->Index, create->Index + i);
    }
    // AddMethod and AddFakeMethod stay out of the method name index; AddMethodDecl enters the first under a key.
    EXPECT_EQ(list.FindMethodDef("TRegBar", "Create"), create);
    // Unlike AddFakeMethodOfClass above, this call takes the position of the class and leaves the
    // look-up by class and method name without an entry, so the check below finds nothing.
    list.AddFakeMethod(list.PositionOf(foo), "function _GetTop: Integer;", KrellNative<&NoArgs>());
    EXPECT_EQ(list.FindMethodDef("TRegBar", "_GetTop"), nullptr);
    auto* first = list.AddMethodDecl("function Get(I: Integer): Integer;", nullptr, false, foo);
    list.AddMethodDecl("function Get(const S: string): string;", nullptr, false, foo);
    // With two overloads called Get, the look-up returns the first one declared, and neither the
    // class name nor the method name needs the right case.
    EXPECT_EQ(list.FindMethodDef("tregbar", "GET"), first);

    // Overloads of a global routine stay apart, in order.
    auto* f1 = list.AddRoutine("function F(I: Integer): Integer; overload;", KrellNative<&Twice>());
    auto* f2 = list.AddRoutine("function F(const S: string): string; overload;", KrellNative<&Named>());
    EXPECT_EQ(list.FindDefs("F", dkMethod, nullptr), (std::vector<TKrellDefinition*>{f1, f2}));
    EXPECT_EQ(f1->Flags & dfStatic, dfStatic);
    // With dkAny and another case the look-up still gives the first overload; FindDefs is needed
    // to see both.
    EXPECT_EQ(list.FindDef("f", dkAny, nullptr), f1);

    // Properties: a "TWndMethod" reader drops the property; index groups and the default mark are counted.
    auto* wnd = list.AddMethodDecl("function _GetHandler: TWndMethod;", nullptr, false, foo);
    // Makes sure that the declaration was parsed to the type name on which the refusal below
    // depends.
    ASSERT_EQ(wnd->TypeName, "TWndMethod");
    const int32_t count = list.Count();
    EXPECT_EQ(list.AddPropertyByName(list.PositionOf(foo), wnd, "TWndMethod", "Handler", nullptr), nullptr);
    EXPECT_EQ(list.Count(), count);
    // Without accessors the property still gets a declaration text, put together from its name and
    // type.
    auto* plain = list.AddPropertyByName(list.PositionOf(foo), nullptr, "Integer", "Width", nullptr);
    EXPECT_EQ(plain->IndexGroupCount, 0);
    EXPECT_EQ(plain->Declaration, "Property Width:Integer;");
    auto* grid = list.AddProperty(list.PositionOf(foo), nullptr,
                                  "property Cells[X: Integer; Y: Integer]: string read GetCell; default;", nullptr);
    // Groups are the parts separated by semicolons: "X: Integer" and "Y: Integer" make two.
    EXPECT_EQ(grid->IndexGroupCount, 2);
    EXPECT_EQ(grid->Flags & dfDefault, dfDefault);
    EXPECT_EQ(grid->TypeName, "string");
    EXPECT_EQ(list.FindPropertyDef("TREGBAR", "cells"), grid);
    // By accessor names through the method name index.
    list.AddMethodOfClass(TRegBar::StaticClass(), "function GetSize: Integer;", KrellNative<&NoArgs>());
    // GetSize has to be registered first, because the property finds its reader by name when it is
    // added. Without a write clause WriteMethod stays null.
    auto* sized = list.AddPropertyOfClass(TRegBar::StaticClass(), "property Size: Integer read GetSize;");
    EXPECT_EQ(sized->ReadMethod, list.FindMethodDef("TRegBar", "GetSize"));
    EXPECT_EQ(sized->WriteMethod, nullptr);

    // Interfaces: slots summed up the ancestor chain; an unknown GUID is refused.
    TKrellGUID base{}, derived{}, unknown{};
    // The three GUIDs differ only in byte 0. The first group of a GUID is printed from a
    // little-endian number, so byte 0 set to 3 appears as 00000003 in the message expected below.
    base[0] = 1;
    derived[0] = 2;
    unknown[0] = 3;
    list.AddInterfaceType("IBase", base, nullptr, {}, {});
    for (const char* d : {"procedure A;", "procedure B;", "procedure C;"})
        list.AddInterfaceMethod(base, d);
    // IBase has the slots 0 to 2 for A, B and C, so D, the first method of the derived interface,
    // gets slot 3 and E gets 4.
    TKrellClassDefinition* intf = list.AddInterfaceType("IDerived", derived, nullptr, base, "IBase");
    EXPECT_EQ(intf->Ancestor, list.FindInterfaceDef(base));
    EXPECT_EQ(list.AddInterfaceMethod(derived, "procedure D;")->Slot, 3);
    EXPECT_EQ(list.AddInterfaceMethod(derived, "procedure E;")->Slot, 4);
    EXPECT_EQ(ErrorOf([&] { list.AddInterfaceMethod(unknown, "procedure X;"); }),
              "Interface \"{00000003-0000-0000-0000-000000000000}\" not imported");

    // An enumeration by type information: a class of kind 3, its values global and owned.
    const TTypeInfo* greek = MakeEnumTypeInfo("TRegGreek", {"alpha", "beta"});
    list.AddRTTIType(greek);
    auto* enumClass = list.FindClassDef("TRegGreek");
    ASSERT_NE(enumClass, nullptr);
    EXPECT_EQ(enumClass->ClassKind, ckEnumeration);
    // An enumeration value can be found without naming an owner, and also with its enumeration
    // class as the owner, as the next check does.
    EXPECT_EQ(list.FindDef("beta", dkConstant, nullptr)->Value.AsInteger(), 1);
    EXPECT_EQ(list.FindDef("alpha", dkConstant, enumClass)->Value.AsInteger(), 0);
    EXPECT_EQ(static_cast<TKrellConstantDefinition*>(list.FindDef("alpha", dkConstant, nullptr))->TypeTag, 3);
    // The type name stands for two definitions: FindClassDef gives the enumeration class, while
    // FindDef with dkClass gives the type information entry.
    EXPECT_EQ(list.FindDef("TRegGreek", dkClass, nullptr)->Kind, dkRTTIType);

    // A dynamic-array type reuses only a dynamic-array type of the same element type.
    TKrellClassDefinition* strings = list.AddClassDef("TRegStrings", nullptr, nullptr);
    // A plain class of the same name exists already. It must be left as it is, and a definition of
    // its own made for the array.
    TKrellClassDefinition* arr = list.AddDynArrayType("TRegStrings", "string", nullptr);
    EXPECT_NE(arr, strings);
    EXPECT_EQ(strings->ClassKind, ckClass);
    EXPECT_EQ(arr->ElemTypeId, typeSTRING);
    // The element type is compared without regard to case, so "String" finds the array made for
    // "string", while Integer elements below lead to a new definition.
    EXPECT_EQ(list.AddDynArrayType("TRegStrings", "String", nullptr), arr);
    EXPECT_NE(list.AddDynArrayType("TRegStrings", "Integer", nullptr), arr);
    list.AddRecordType("TRegPoint", 8, nullptr);
    // The element size is taken from the record type, 8 bytes, which is why the record is
    // registered before the array.
    EXPECT_EQ(list.AddArrayType("TRegPoints", "TRegPoint", 0, 3)->ElemSize, 8);
    EXPECT_EQ(list.FindClassDef("TRegPoints")->ElemTypeId, typeRECORD);
    EXPECT_EQ(list.FindByFullName("TRegBar.Width"), plain);
}

// A definition knows its place: one of another list has none here, and the dynamic arrays that wait for a record
// of their element's name, or stand for an element type, forget one that is removed.
TEST(DefinitionList, PositionsOfAnotherListsDefinitionsAndOfRemovedOnes)
{
    TKrellDefinitionList list(false);
    TKrellDefinitionList other(false);
    TKrellConstantDefinition* mine = list.AddConstant("A", Variant(1), nullptr, 0, true, nullptr);
    TKrellConstantDefinition* theirs = other.AddConstant("A", Variant(1), nullptr, 0, true, nullptr);
    EXPECT_EQ(list.PositionOf(mine), 0);
    EXPECT_EQ(other.PositionOf(theirs), 0);
    // Both constants have the same name, value and position in their lists, so a look-up by any of
    // these would wrongly answer 0. Only the identity of the definition tells them apart.
    EXPECT_EQ(list.PositionOf(theirs), -1);
    EXPECT_EQ(other.PositionOf(mine), -1);
    EXPECT_EQ(list.PositionOf(nullptr), -1);

    TKrellClassDefinition* waiting = list.AddNewDynArrayType("TLaterArray", "TLaterRec");
    // TLaterRec is not known yet, so the element type is provisionally typeCLASS and the array
    // waits for the record.
    ASSERT_EQ(waiting->ElemTypeId, typeCLASS);
    list.RemoveDef("TLaterArray", dkClass, nullptr, nullptr);
    // Registering the record is the step that would reach for the removed array if the list still
    // noted it as waiting.
    TKrellClassDefinition* record = list.AddRecordType("TLaterRec", 8, nullptr);
    EXPECT_GE(list.PositionOf(record), 0);

    ASSERT_NE(list.AddUnnamedDynArrayType("TUnnamed", "Double"), nullptr);
    list.RemoveDef("TUnnamed", dkClass, nullptr, nullptr);
    // The same request must build a new definition. Handing back the one remembered for Double
    // elements would return the definition that was just removed.
    TKrellClassDefinition* again = list.AddUnnamedDynArrayType("TUnnamed", "Double");
    EXPECT_GE(list.PositionOf(again), 0);
    EXPECT_EQ(list.FindClassDef("TUnnamed"), again);
    EXPECT_EQ(again->ElemTypeId, typeDOUBLE);
}

TEST(DefinitionList, RemoveDefAndReusedSlots)
{
    TKrellDefinitionList list(false);
    list.AddConstant("A", Variant(1), nullptr, 0, true, nullptr);
    TKrellConstantDefinition* x = list.AddConstant("X", Variant(2), nullptr, 0, true, nullptr);
    list.AddConstant("B", Variant(3), nullptr, 0, true, nullptr);
    // This is 1, the middle of three, so removing X leaves a gap that is surrounded by definitions
    // still in use.
    const int32_t xPosition = list.PositionOf(x);
    // Exact names: another spelling removes nothing.
    list.RemoveDef("x", dkConstant, nullptr, nullptr);
    EXPECT_EQ(list.GetRecord(xPosition), x);
    list.RemoveDef("X", dkConstant, nullptr, nullptr);
    EXPECT_EQ(list.GetRecord(xPosition), nullptr);
    EXPECT_EQ(list.FindDef("X", dkConstant, nullptr), nullptr);
    EXPECT_EQ(list.ConstantIndex.Count(), 2);
    // The next object takes the free slot with the next Index, and is found by that Index.
    TObject instance;
    TKrellDefinition* o = list.AddObject("Obj", &instance, nullptr, nullptr);
    EXPECT_EQ(list.PositionOf(o), xPosition);
    // Position and Index part company here: the object sits at position 1, where X was, but its
    // Index is 3, as 0 to 2 have been given out and are not used again.
    EXPECT_EQ(o->Index, 3);
    EXPECT_EQ(list.GetRecordByIndex(3), o);
    // Index 1 belonged to X. The look-up must raise an error and not return the object that now
    // occupies position 1.
    EXPECT_EQ(ErrorOf([&] { list.GetRecordByIndex(1); }), "Error in TDefinitionList.GetRecordByIndex");
    // A known object gets the new instance.
    TObject other;
    // The name is matched without regard to case, so "obj" finds "Obj" and the same definition is
    // returned with another instance.
    EXPECT_EQ(list.AddObject("obj", &other, nullptr, nullptr), o);
    EXPECT_EQ(static_cast<TKrellObjectDefinition*>(o)->Instance, &other);
    // AddConstant updates in place, AddSimpleConstant always adds.
    EXPECT_EQ(list.AddConstant("a", Variant(9), nullptr, 0, true, nullptr)->Value.AsInteger(), 9);
    list.AddSimpleConstant("A", Variant(10));
    // There are now two constants called A. The look-up still returns the earlier one, with the
    // value 9, and not the one holding 10.
    EXPECT_EQ(list.FindDef("A", dkConstant, nullptr)->Value.AsInteger(), 9);
    // A removed object's Index is gone with it, also once its slot holds another definition.
    list.RemoveDef("Obj", dkObject, nullptr, nullptr);
    EXPECT_EQ(ErrorOf([&] { list.GetRecordByIndex(3); }), "Error in TDefinitionList.GetRecordByIndex");
    TKrellDefinition* next = list.AddObject("Next", &instance, nullptr, nullptr);
    EXPECT_EQ(list.PositionOf(next), xPosition);
    EXPECT_EQ(ErrorOf([&] { list.GetRecordByIndex(3); }), "Error in TDefinitionList.GetRecordByIndex");
    EXPECT_EQ(list.GetRecordByIndex(next->Index), next);

    // A removed class takes its class-reference record along.
    TKrellClassDefinition* once = list.AddClass(TRegOnce::StaticClass());
    ASSERT_EQ(list.ClassRefIndex.IndexOfClass(TRegOnce::StaticClass()), once->Index);
    // Counted after AddClass, which also registered the ancestors. Removing TRegOnce must lower
    // the count by exactly one, so TRegFoo stays and can be used below.
    const int32_t classes = list.ClassIndex.Count();
    list.RemoveDef("TRegOnce", dkClass, nullptr, nullptr);
    EXPECT_EQ(list.ClassRefIndex.IndexOfClass(TRegOnce::StaticClass()), -1);
    EXPECT_EQ(list.FindClassDefByRef(TRegOnce::StaticClass()), nullptr);
    EXPECT_EQ(list.ClassIndex.Count(), classes - 1);
    // A method leaves the method name index.
    TKrellClassDefinition* foo = list.FindClassDef("TRegFoo");
    // AddStdRoutine does enter the method name index, which makes it suitable for checking that
    // removal takes the entry out again.
    list.AddStdRoutine("Run", nullptr, 0, foo, false);
    ASSERT_NE(list.FindMethodDef("TRegFoo", "Run"), nullptr);
    list.RemoveDef("Run", dkMethod, nullptr, foo);
    EXPECT_EQ(list.FindMethodDef("TRegFoo", "Run"), nullptr);
}

// The bindings unregister a class and may register it again: its members go with it, none is left naming the freed
// class, and the class registered anew takes members of its own.
TEST(DefinitionList, RemovingAClassForgetsTheDefinitionsItOwns)
{
    TKrellDefinitionList list(false);
    TKrellClassDefinition* once = list.AddClass(TRegOnce::StaticClass());
    TKrellMethodDefinition* run = list.AddStdRoutine("Run", nullptr, 0, once, false);
    TKrellPropertyDefinition* width =
        list.AddPropertyByName(list.PositionOf(once), nullptr, "Integer", "Width", nullptr);
    TKrellConstantDefinition* limit = list.AddConstant("Limit", Variant(4), nullptr, 0, true, once);
    ASSERT_NE(width, nullptr);
    // Positions are noted before the removal, because the definitions themselves may not be
    // touched afterwards.
    const std::vector<int32_t> members = {list.PositionOf(run), list.PositionOf(width), list.PositionOf(limit)};
    // Kept only as an address to compare with; it must not be dereferenced once the class is
    // removed.
    const TKrellDefinition* freed = once;
    list.RemoveDef("TRegOnce", dkClass, nullptr, nullptr);
    for (int32_t position : members) {
        EXPECT_EQ(list.GetRecord(position), nullptr) << "position " << position;
    }
    // Removed definitions leave null slots behind, so a walk over the list has to skip them. This
    // scan comes before the class is registered again, since a new definition might be given the
    // old address.
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TKrellDefinition* d = list.GetRecord(i);
        if (d != nullptr) {
            EXPECT_NE(d->Owner, freed) << d->Name;
        }
    }
    EXPECT_TRUE(list.OwnedBy(freed).empty());

    TKrellClassDefinition* again = list.AddClass(TRegOnce::StaticClass());
    list.AddStdRoutine("Run", nullptr, 0, again, false);
    ASSERT_NE(list.FindMethodDef("TRegOnce", "Run"), nullptr);
    EXPECT_EQ(list.FindMethodDef("TRegOnce", "Run")->Owner, again);
    // The constant was not added again, so finding it here would mean that a member of the removed
    // class had passed to the new one.
    EXPECT_EQ(list.FindDef("Limit", dkConstant, again), nullptr);
}

// ---- the registration interface ---------------------------------------------------------------------------------

class TRegWidget : public TPersistent {
    VX_CLASS(TRegWidget, TPersistent)
};
// The word "Class" inside this name is what the last case of the registration test depends on.
class TRegWidgetClassHolder : public TPersistent {
    VX_CLASS(TRegWidgetClassHolder, TPersistent)
};

// Fills the callback parameter of RegisterStdRoutineEx; the tests look only at the definitions and
// do not run it.
void AnyRoutine(TKrellMethodBody& /*body*/) {}

TEST(RegistrationInterface, Cases)
{
    TKrellDefinitionList& g = *GlobalDefinitionList;
    // A known class keeps its Index and adds nothing; a TPersistent descendant enters the class registry.
    const int32_t widget = RegisterClassType(TRegWidget::StaticClass());
    const int32_t count = g.Count();
    EXPECT_EQ(RegisterClassType(TRegWidget::StaticClass()), widget);
    EXPECT_EQ(g.Count(), count);
    EXPECT_EQ(GetClass("TRegWidget"), TRegWidget::StaticClass());

    // A namespace of a known name under the same owner is reused; its Tag is overwritten.
    const int32_t ns = RegisterNamespace("RegSpace", -1, 1);
    EXPECT_EQ(RegisterNamespace("regspace", -1, 2), ns);
    EXPECT_EQ(g.GetRecordByIndex(ns)->Tag, 2);
    EXPECT_EQ(g.GetRecordByIndex(ns)->Flags & dfStatic, dfStatic);
    // The same name under another owner is a namespace of its own. An owner of -1 means none, and
    // an owner Index that no definition has raises the error expected below.
    const int32_t inner = RegisterNamespace("RegSpace", ns, 0);
    EXPECT_NE(inner, ns);
    EXPECT_EQ(ErrorOf([] { RegisterNamespace("X", 0x7FFFFFF0, 0); }), "Error in TDefinitionList.GetRecordByIndex");

    // The same reader twice: two overloads. A constructor: three definitions.
    const size_t readers = g.FindDefs("_GetSize", dkMethod, g.GetRecordByIndex(widget)).size();
    TKrellMethodDefinition* r1 = RegisterFakeMethod(widget, "function _GetSize:Integer;", KrellNative<&NoArgs>());
    TKrellMethodDefinition* r2 = RegisterFakeMethod(widget, "function _GetSize:Integer;", KrellNative<&NoArgs>());
    EXPECT_NE(r1, r2);
    EXPECT_EQ(g.FindDefs("_GetSize", dkMethod, g.GetRecordByIndex(widget)).size(), readers + 2);
    const int32_t beforeCreate = g.Count();
    RegisterFakeMethod(widget, "constructor Create(AOwner: TComponent);", KrellNative<&MakeFoo>());
    EXPECT_EQ(g.Count(), beforeCreate + 3);
    // The new definitions are appended at the end, so Create is at beforeCreate and its two
    // companions follow it.
    EXPECT_EQ(g.GetRecord(beforeCreate + 1)->Name, "TRegWidget");
    EXPECT_EQ(g.GetRecord(beforeCreate + 2)->Name, "New");
    // The reader is given as a definition and not by name, which settles which of the two
    // identical _GetSize methods the property uses.
    TKrellPropertyDefinition* size = RegisterPropertyByName(widget, r1, nullptr, "Size", "Integer");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->ReadMethod, r1);
    EXPECT_EQ(g.FindPropertyDef("TRegWidget", "size"), size);

    // Extended constants leave no trace; RegisterConstant always adds; RegisterConstantEx updates in place.
    const int32_t beforeConstants = g.Count();
    RegisterExtendedConstant("RegExtended", 1.5L);
    EXPECT_EQ(g.Count(), beforeConstants);
    EXPECT_EQ(g.FindDef("RegExtended", dkAny, nullptr), nullptr);
    const size_t twice = g.FindDefs("RegTwice", dkAny, nullptr).size();
    RegisterIntConstant("RegTwice", 1);
    RegisterIntConstant("RegTwice", 2);
    EXPECT_EQ(g.FindDefs("RegTwice", dkAny, nullptr).size(), twice + 2);
    RegisterIntConstantEx("RegLimit", 5, widget, 7);
    // Found without regard to case under the same owner, so the value 5 becomes 6 and no second
    // constant appears.
    RegisterIntConstantEx("reglimit", 6, widget, 7);
    const TKrellDefinition* limit = g.FindDef("RegLimit", dkConstant, g.GetRecordByIndex(widget));
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(limit->Value.AsInteger(), 6);
    EXPECT_EQ(limit->Tag, 7);

    // RegisterStdRoutineEx: ParamCount must be the high index of ParamTypes.
    RegisterStdRoutineEx("RegStd", AnyRoutine, 2, {typeINTEGER, typeSTRING, typeVARIANT}, {false, true}, -1, 3);
    const auto* std3 = static_cast<const TKrellMethodDefinition*>(g.FindDef("RegStd", dkMethod, nullptr));
    ASSERT_NE(std3, nullptr);
    EXPECT_EQ(std3->ParamCount, 2);
    // Two parameters need three types, the last being that of the result. ByRef was given just two
    // flags, and the entry for the result is filled with 0.
    EXPECT_EQ(std3->ParamTypes.size(), 3u);
    EXPECT_EQ(std3->ByRef[1], 1);
    EXPECT_EQ(std3->ByRef[2], 0);
    EXPECT_EQ(std3->Tag, 3);
    const int32_t beforeBad = g.Count();
    // Four types have the high index 3, which does not match a count of 2. The call is refused as
    // a whole, so the list does not grow.
    EXPECT_EQ(ErrorOf([] {
                  RegisterStdRoutineEx("RegBad", AnyRoutine, 2, {typeINTEGER, typeSTRING, typeVARIANT, typeVARIANT}, {},
                                       -1, 0);
              }),
              "Incorrect parameters in RegisterStdRoutineEx");
    EXPECT_EQ(g.Count(), beforeBad);
    // A count of -1 is exempt from the rule, as the high index of a single type is 0.
    RegisterStdRoutineEx("RegAny", AnyRoutine, -1, {typeINTEGER}, {}, -1, 0);
    EXPECT_EQ(static_cast<const TKrellMethodDefinition*>(g.FindDef("RegAny", dkMethod, nullptr))->ParamCount, -1);

    // Variables of a registered set type are SETs; record types and their fields by Index.
    const int32_t rec = RegisterRecordType("TRegPair", 8);
    // RegisterRecordType returns an Index and not a position, and the field is attached through
    // it.
    RegisterRecordTypeField(rec, "Second", "Integer", 4);
    EXPECT_EQ(g.FindRecordFieldDef(static_cast<TKrellClassDefinition*>(g.GetRecordByIndex(rec)), "second")->Offset, 4);
    int32_t storage = 0;
    EXPECT_EQ(RegisterVariable("RegCount", "Integer", &storage)->TypeId, typeINTEGER);
    const TTypeInfo* colour = MakeEnumTypeInfo("TRegColour", {"rcRed", "rcGreen"});
    RegisterRTTIType(MakeSetTypeInfo("TRegColours", colour));
    // Only the set type was registered. The enumeration of its elements comes in with it, as the
    // next check shows.
    EXPECT_EQ(g.FindClassDef("TRegColours")->IsSet, 1);
    EXPECT_EQ(g.FindClassDef("TRegColour")->ClassKind, ckEnumeration);
    EXPECT_EQ(RegisterVariable("RegColours", "TRegColours", &storage)->TypeId, typeSET);
    TKrellClassDefinition* ints = RegisterDynamicArrayType("TRegInts", "Integer");
    EXPECT_EQ(ints->ClassKind, ckDynArray);
    EXPECT_EQ(ints->ElemSize, 4);
    // Unlike AddDynArrayType, this function makes a new definition on each call, even for the same
    // name and element type.
    EXPECT_NE(RegisterDynamicArrayType("TRegInts", "Integer"), ints);

    // An alias of a registered host class adds a class of the new name with that class as ancestor.
    RegisterTypeAlias("TRegWidget", "TRegGadget");
    EXPECT_EQ(g.FindClassDef("TRegGadget")->Ancestor, g.GetRecordByIndex(widget));
    // The mapping goes from the existing name to the new one: asking for TRegWidget gives
    // TRegGadget.
    EXPECT_EQ(GetTypeAlias("TRegWidget"), "TRegGadget");

    // A class whose name holds "CLASS" turns parameters declared with its name into class references.
    TKrellMethodDefinition* takes =
        g.AddMethodDecl("procedure RegTake(C: TRegWidgetClassHolder);", nullptr, true, nullptr);
    // Set by hand to a type other than typeCLASS, so that the check below can only succeed if
    // registering the class changes the parameter.
    takes->ParamTypes[0] = typeINTEGER;
    RegisterClassTypeEx(TRegWidgetClassHolder::StaticClass(), -1, 0);
    EXPECT_EQ(takes->ParamTypes[0], typeCLASS);
}

// ---- the standard routines through a method body ----------------------------------------------------------------

struct TBuiltInCall {
    // Held by reference, so the core must outlive this object.
    TKrellEngineCore& Core;

    // Runs a standard routine as a script call would reach it: a method body is made, its result
    // and parameters are pointed at Variants, and the callback is invoked. The arguments are
    // pointers because routines such as SetLength and Destroy write back into the caller's
    // variables.
    Variant operator()(const char* name, std::vector<Variant*> args) const
    {
        const TKrellMethodDefinition* m = GlobalRoutine(name);
        TKrellMethodBody body(&Core);
        Variant result;
        body.Result.Value = &result;
        for (size_t i = 0; i < args.size(); ++i)
            body.GetParam(static_cast<int32_t>(i))->Value = args[i];
        // Routines that take any number of arguments, such as KrellArray, have no fixed count in
        // their definition, so the body must carry the number actually passed.
        body.ParamCount = static_cast<int32_t>(args.size());
        m->Callback(body);
        return result;
    }
    // For a single argument that is only read: arg is a copy, so anything the routine writes into
    // it is lost. Use the form with pointers to see such changes.
    Variant operator()(const char* name, Variant arg) const { return (*this)(name, std::vector<Variant*>{&arg}); }
};

TEST(BuiltIns, ValuesTextsAndConversions)
{
    TKrellEngineCore core;
    const TBuiltInCall call{core};
    EXPECT_EQ(call("Length", Variant(std::string("abc"))).AsInteger(), 3);
    EXPECT_EQ(call("Length", Unassigned).AsInteger(), 0);
    EXPECT_EQ(call("Length", Null()).AsInteger(), 0);
    // A number is measured by its text, "1234", which has four characters.
    EXPECT_EQ(call("Length", Variant(1234)).AsInteger(), 4);
    Variant s(std::string("abcd")), n(2);
    call("SetLength", {&s, &n});
    EXPECT_EQ(s.AsString(), "ab");
    n = Variant(6);
    call("SetLength", {&s, &n});
    // Growing is checked by the size alone; nothing is expected of the characters that are added.
    EXPECT_EQ(s.AsString().size(), 6u);
    n = Variant(-3);
    call("SetLength", {&s, &n});
    // A negative length acts like 0 for a string and raises no error, unlike the negative size
    // given to CreateArray below.
    EXPECT_EQ(s.AsString(), "");
    EXPECT_EQ(call("Pred", Variant(5)).AsInteger(), 4);
    EXPECT_EQ(call("Prev", Variant(5)).AsInteger(), 4);
    EXPECT_EQ(call("Succ", Variant(5)).AsInteger(), 6);
    const std::pair<const char*, Variant> trueCases[] = {
        {"isUndefined", Null()},    {"isUndefined", Unassigned}, {"isString", Variant(std::string("12"))},
        {"isNumber", Variant(1.5)}, {"isNumber", Variant(3)},    {"isBoolean", Variant(false)},
        {"toBoolean", Variant(1)},
    };
    for (const auto& [name, value] : trueCases)
        EXPECT_TRUE(call(name, value).AsBoolean()) << name;
    // The is... routines ask for the type a value has, not whether it could be converted: the text
    // "12" is no number and the number 1 is no Boolean, although toBoolean accepts 1.
    const std::pair<const char*, Variant> falseCases[] = {
        {"isNumber", Variant(std::string("12"))},
        {"isString", Variant(12)},
        {"isUndefined", Variant(0)},
        {"isObject", Variant(1)},
        {"isVBArray", Variant(1)},
        {"isQenArray", Variant(1)},
        {"Assigned", Variant(1)},
        {"toBoolean", Variant(0)},
        {"isBoolean", Variant(1)},
    };
    for (const auto& [name, value] : falseCases)
        EXPECT_FALSE(call(name, value).AsBoolean()) << name;
    EXPECT_EQ(call("toInteger", Variant(std::string("12"))).AsInteger(), 12);
    EXPECT_EQ(call("toString", Variant(12)).AsString(), "12");
    EXPECT_EQ(call("toNumber", Variant(std::string("2.5"))).AsDouble(), 2.5);
    // Low and High of a value that is no object leave the result unset.
    EXPECT_TRUE(VarIsEmpty(call("Low", Variant(5))));
    EXPECT_TRUE(VarIsEmpty(call("High", Variant(5))));
    // CreateArray: a Variant array 0 .. N; a negative or huge size is refused before anything is allocated.
    const Variant arr = call("CreateArray", Variant(2));
    EXPECT_TRUE(call("isVBArray", arr).AsBoolean());
    // The argument of CreateArray is the highest index and not the size, so 2 gives the three
    // elements 0 to 2.
    EXPECT_EQ(VarArrayHighBound(arr, 1), 2);
    EXPECT_EQ(ErrorOf([&] { call("CreateArray", Variant(-5)); }), "Range check error");
    EXPECT_EQ(ErrorOf([&] { call("CreateArray", Variant(2000000000)); }), "Range check error");
    // Objects are required where the routine says so.
    EXPECT_EQ(ErrorOf([&] { call("DoNotDestroy", Variant(5)); }), "Incompatible types");
    Variant x(5), name(std::string("p"));
    EXPECT_EQ(ErrorOf([&] { call("PropExists", {&x, &name}); }), "Incompatible types");
    // Reading the result also clears it: the first call returns 103 and the second 0.
    SetInOutRes(103);
    EXPECT_EQ(call("IOResult", std::vector<Variant*>{}).AsInteger(), 103);
    EXPECT_EQ(call("IOResult", std::vector<Variant*>{}).AsInteger(), 0);
    EXPECT_EQ(call("ScriptObjectListCount", std::vector<Variant*>{}).AsInteger(), core.ScriptObjects->Count());
    // A Double (the sanitizers' allocator reports no figures, so its size is not checked here).
    EXPECT_EQ(call("GetTotalAllocated", std::vector<Variant*>{}).VType, varDouble);
}

TEST(BuiltIns, ObjectsAndDynamicArrays)
{
    TKrellEngineCore core;
    const TBuiltInCall call{core};
    TKrellClassRec* errorClass = core.ClassList->FindClass("TKrellError");
    ASSERT_NE(errorClass, nullptr);
    Variant obj;
    ScriptObjectToVariant(CreateInstance(errorClass, ""), obj);
    TKrellScriptObject* o = VariantToScriptObject(obj);
    o->LifeMark = 1;
    const int32_t live = core.ScriptObjects->Count();
    EXPECT_TRUE(call("isObject", obj).AsBoolean());
    EXPECT_TRUE(call("Assigned", obj).AsBoolean());
    call("Keep", obj);
    EXPECT_EQ(o->LifeMark, 0);
    // Keep has just taken the mark from 1 to 0. DoNotDestroy must leave a mark of -1 alone.
    o->LifeMark = -1;
    call("DoNotDestroy", obj);
    EXPECT_EQ(o->LifeMark, -1);
    EXPECT_EQ(ErrorOf([&] { call("Length", obj); }), "Incompatible types");
    // A plain assignment makes a second value for the same object. Destroy clears only the
    // variable it was given, so kept still names the object that is gone, and Assigned has to
    // notice that.
    Variant kept = obj;
    call("Destroy", std::vector<Variant*>{&obj});
    EXPECT_TRUE(VarIsEmpty(obj));
    EXPECT_EQ(core.ScriptObjects->Count(), live - 1);
    EXPECT_FALSE(call("Assigned", kept).AsBoolean());

    // A dynamic array of Variants: grow, shrink keeping the first elements, High and Low.
    TKrellClassDefinition* dynDefinition = GlobalDefinitionList->FindClassDef("DynArrayVariant");
    dynDefinition->Import(core);
    // An imported class is found in the core under the negated Index of its definition, so Import
    // has to come first.
    TKrellClassRec* dynClass = core.ClassList->GetClassById(-dynDefinition->Index);
    ASSERT_NE(dynClass, nullptr);
    Variant dyn;
    ScriptObjectToVariant(CreateInstance(dynClass, ""), dyn);
    TKrellScriptObject* d = VariantToScriptObject(dyn);
    EXPECT_EQ(call("Length", dyn).AsInteger(), 0);
    // An array that has not been given a length yet has the Length 0, but asking for its High is
    // an error.
    EXPECT_EQ(ErrorOf([&] { call("High", dyn); }), "Dynamic array not initialized");
    Variant n(5);
    call("SetLength", {&dyn, &n});
    ASSERT_NE(d->Data, nullptr);
    // The elements become "a" to "e", so the checks after each change of length show which of them
    // were kept.
    for (int32_t i = 0; i < 5; ++i)
        static_cast<Variant*>(d->Data)[i] = Variant(std::string(1, static_cast<char>('a' + i)));
    EXPECT_EQ(call("High", dyn).AsInteger(), 4);
    EXPECT_EQ(call("Low", dyn).VType, varByte);
    n = Variant(3);
    call("SetLength", {&dyn, &n});
    EXPECT_EQ(call("Length", dyn).AsInteger(), 3);
    EXPECT_EQ(static_cast<Variant*>(d->Data)[2].AsString(), "c");
    n = Variant(8);
    call("SetLength", {&dyn, &n});
    EXPECT_EQ(call("Length", dyn).AsInteger(), 8);
    EXPECT_EQ(static_cast<Variant*>(d->Data)[0].AsString(), "a");
    EXPECT_TRUE(VarIsEmpty(static_cast<Variant*>(d->Data)[7]));
    // The size in bytes is 8 elements of 16 bytes each plus 8 more, 136 in all.
    EXPECT_EQ(d->DataSize, 8 * 16 + 8);
    n = Variant(2000000000);
    EXPECT_EQ(ErrorOf([&] { call("SetLength", {&dyn, &n}); }), "Range check error");
    // The refused request leaves the array as it was, still with eight elements.
    EXPECT_EQ(call("Length", dyn).AsInteger(), 8);
    n = Variant(0);
    call("SetLength", {&dyn, &n});
    EXPECT_EQ(call("Length", dyn).AsInteger(), 0);
}

TEST(BuiltIns, ArrayObjects)
{
    TKrellEngineCore core;
    const TBuiltInCall call{core};
    // KrellArray(3, 2): a 3 x 2 array object of Unassigned Variant elements, made while running.
    Variant three(3), two(std::string("2"));
    // The arguments are sizes and not highest indexes as for Create, so 3 and 2 give a 3 x 2 array
    // directly. The second one is passed as text to show that it is converted.
    const Variant grid = call("KrellArray", {&three, &two});
    const TKrellArray* a = ScriptValueToArray(grid);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(VariantToScriptObject(grid)->ClassRec, core.ArrayClass);
    EXPECT_EQ(VariantToScriptObject(grid)->LifeMark, 1);
    EXPECT_EQ(a->Scripter, &core);
    EXPECT_EQ(a->Sizes, (std::vector<int32_t>{3, 2}));
    EXPECT_FALSE(a->HasTypedElements());
    for (int32_t p = 0; p < a->ElementCount; ++p)
        EXPECT_TRUE(VarIsEmpty(a->GetElement(p))) << p;
    EXPECT_EQ(call("isQenArray", grid).AsBoolean(), true);
    EXPECT_EQ(call("isObject", grid).AsBoolean(), true);
    EXPECT_EQ(call("isVBArray", grid).AsBoolean(), false);
    // The two kinds of array are kept apart in both directions: the array made by CreateArray is
    // no array object, and grid above is no Variant array.
    EXPECT_EQ(call("isQenArray", call("CreateArray", Variant(2))).AsBoolean(), false);

    // High: the first dimension's last index; Low: the Byte 0; Length: the first dimension's size. SetLength
    // takes only dynamic arrays.
    EXPECT_EQ(call("High", grid).AsInteger(), 2);
    const Variant low = call("Low", grid);
    EXPECT_EQ(low.VType, varByte);
    EXPECT_EQ(low.AsInteger(), 0);
    EXPECT_EQ(call("Length", grid).AsInteger(), 3);
    // A copy is passed because SetLength may write to its argument. The check on a->Sizes then
    // shows that the refusal left the array object untouched.
    Variant target = grid, five(5);
    EXPECT_EQ(ErrorOf([&] { call("SetLength", {&target, &five}); }), "Incompatible types");
    EXPECT_EQ(a->Sizes, (std::vector<int32_t>{3, 2}));

    // No elements: High is -1. No arguments: an array without dimensions.
    EXPECT_EQ(call("High", call("KrellArray", Variant(0))).AsInteger(), -1);
    EXPECT_EQ(ScriptValueToArray(call("KrellArray", std::vector<Variant*>{}))->DimCount, 0);

    // Negative and huge sizes are refused before anything is made.
    const std::vector<std::vector<int32_t>> refused = {{-5}, {3, -1}, {2000000000}, {100000, 100000}};
    for (const auto& sizes : refused) {
        std::vector<Variant> values(sizes.begin(), sizes.end());
        std::vector<Variant*> args;
        // The pointers are taken only once the vector is complete, as adding to it afterwards
        // could move the Variants they point at.
        for (Variant& v : values)
            args.push_back(&v);
        const int32_t live = core.ScriptObjects->Count();
        EXPECT_EQ(ErrorOf([&] { call("KrellArray", args); }), "Range check error") << sizes[0];
        EXPECT_EQ(core.ScriptObjects->Count(), live) << sizes[0];
    }

    // Destroy frees the array object and clears the variable; Assigned then says False.
    Variant held = grid;
    call("Destroy", std::vector<Variant*>{&held});
    EXPECT_TRUE(VarIsEmpty(held));
    // The variable grid still names the destroyed object, since only held was cleared.
    EXPECT_FALSE(call("Assigned", grid).AsBoolean());
}

TEST(DefinitionList, ImportedAtOnceIntoARunningEngineCore)
{
    TKrellDefinitionList list(false);
    TKrellEngineCore core;
    // Record 0 of the class list holds the global members, so its count shows whether a definition
    // without an owner was imported.
    TKrellMemberList& globals = core.ClassList->GetRecord(0)->Members;
    const int32_t before = globals.Count();
    // The core has not been put into one of the states below yet, so the constant enters the list
    // and the core's members stay as they were.
    list.AddConstant("Idle", Variant(1), &core, 0, true, nullptr);
    EXPECT_EQ(globals.Count(), before);
    for (int32_t state : {6, 7, 8}) {
        core.SetState(state);
        TObject instance;
        const int32_t members = globals.Count();
        // Each round uses a name of its own, because a known name would only get a new instance
        // and add no member.
        list.AddObject("Live" + std::to_string(state), &instance, &core, nullptr);
        EXPECT_EQ(globals.Count(), members + 1) << state;
    }
    list.AddConstant("Running", Variant(2), &core, 0, true, nullptr);
    // Three objects and this constant make four. "Idle" is not among them: it is not imported
    // later on when the core changes its state.
    EXPECT_EQ(globals.Count(), before + 4);
    core.SetState(1);
}

TEST(DefinitionList, NegatedNamedDefault)
{
    // "-Name" negates what the name stands for: a constant of the list, else of the global list.
    TKrellDefinitionList list(false);
    list.AddConstant("Limit", Variant(7), nullptr, 0, true, nullptr);
    // The list is made without start-up definitions, so MaxInt can only come from the global list
    // and gives -2147483647. Limit is found in the list itself and gives -7, and -3 is a plain
    // literal.
    auto* m = list.AddMethodDecl("procedure P(A: Integer = -MaxInt; B: Integer = -Limit; C: Integer = -3);", nullptr,
                                 true, nullptr);
    ASSERT_EQ(m->DefaultValues.Count(), 3);
    const int32_t expected[] = {-2147483647, -7, -3};
    for (int32_t i = 0; i < 3; ++i) {
        Variant v;
        // Default values are asked for by the number of the parameter, counted from 1, while the
        // expected values are counted from 0.
        m->DefaultValues.GetValue(i + 1, v);
        EXPECT_EQ(v.AsInteger(), expected[i]) << i;
    }
}

} // namespace
} // namespace vx
