#include "script/compiler/PascalParser.h"

#include "rtl/ClassesStrings.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsDates.h"
#include "rtl/TypInfo.h"
#include "script/core/KrellBuiltIns.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellMethodBody.h"
#include "script/core/KrellNativeCall.h"
#include "script/core/KrellRegistration.h"
#include "script/core/KrellSymbolTable.h"
#include "support/Goldens.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace vx {
namespace {

std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no error)";
}

class TRegFoo : public TPersistent {
    VX_CLASS(TRegFoo, TPersistent)
};
class TRegBar : public TRegFoo {
    VX_CLASS(TRegBar, TRegFoo)
};
class TRegOnce : public TRegFoo {
    VX_CLASS(TRegOnce, TRegFoo)
};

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
    EXPECT_LE(BuiltInDefinitionCount, g.Count());

    const TKrellDefinition* maxInt = g.FindDef("MaxInt", dkConstant, nullptr);
    ASSERT_NE(maxInt, nullptr);
    EXPECT_EQ(maxInt->Value.VType, varInteger);
    EXPECT_EQ(maxInt->Value.AsInteger(), 2147483647);
    EXPECT_EQ(g.FindDef("e_notimpl", dkConstant, nullptr)->Value.AsInteger(), static_cast<int32_t>(0x80004001u));
    EXPECT_EQ(g.FindDef("varInt64", dkConstant, nullptr)->Value.VType, varByte);
    EXPECT_EQ(g.FindDef("varInt64", dkConstant, nullptr)->Value.AsInteger(), 20);
    EXPECT_TRUE(VarIsEmpty(g.FindDef("null", dkConstant, nullptr)->Value));

    auto* guid = dynamic_cast<TKrellClassDefinition*>(g.FindDef("TGUID", dkClass, nullptr));
    ASSERT_NE(guid, nullptr);
    EXPECT_EQ(guid->ClassKind, ckRecord);
    EXPECT_EQ(guid->RecordSize, 16);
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
        EXPECT_EQ(m->Slot, i);
        EXPECT_EQ(m->IsInterfaceMethod, 1);
        EXPECT_EQ(m->CallConv, 3);
    }
    EXPECT_EQ(g.FindMethodDef("IUnknown", "QueryInterface")->ParamTypes[0], typeCLASS);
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
        const auto* m = static_cast<const TKrellMethodDefinition*>(found.front());
        EXPECT_EQ(m->ParamCount, count) << name;
        EXPECT_NE(m->Callback, nullptr) << name;
        EXPECT_EQ(m->Flags & dfStatic, dfStatic) << name;
    }
    // TObject's methods are parsed and bound to the object model.
    const TKrellMethodDefinition* className = GlobalDefinitionList->FindMethodDef("TObject", "ClassName");
    ASSERT_NE(className, nullptr);
    EXPECT_EQ(className->Flags & dfStatic, dfStatic);
    EXPECT_EQ(className->ParamTypes[0], typeSHORTSTRING);
    EXPECT_EQ(GlobalDefinitionList->FindMethodDef("TObject", "Destroy")->RoutineKind, rkDestructor);
    EXPECT_EQ(GlobalDefinitionList->FindMethodDef("TObject", "Dispatch")->Flags & dfVirtual, dfVirtual);
}

TKrellNativeCall CallOf(std::vector<void*> args, void* result, TObject* self = nullptr, TClass classRef = nullptr)
{
    TKrellNativeCall call;
    call.Args = std::move(args);
    call.Result = result;
    call.Self = self;
    call.ClassRef = classRef;
    return call;
}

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
    uint8_t shortText[256] = {2, 'o', 'k'};
    std::vector<TKrellVarRec> args(3);
    args[0].Payload = 42;
    args[0].VType = vrInteger;
    args[1].Payload = reinterpret_cast<uint64_t>(&half);
    args[1].VType = vrExtended;
    args[2].Payload = reinterpret_cast<uint64_t>(shortText);
    args[2].VType = vrShortString;
    std::string fmt = "%d|%.2f|%s", out;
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
    EXPECT_EQ(back, day);

    std::string file = "/a/b/c.txt", path = "/x/y/";
    TKrellNativeCall change = CallOf({&file, &path}, &out);
    GlobalRoutine("ChangeFilePath")->Address(change);
    EXPECT_EQ(out, "/x/y/c.txt");

    int32_t count = -1;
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
    TKrellNativeCall cn = CallOf({}, name, nullptr, TRegBar::StaticClass());
    GlobalDefinitionList->FindMethodDef("TObject", "ClassName")->Address(cn);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "TRegBar");
    bool inherits = false;
    TClass ancestor = TPersistent::StaticClass();
    TKrellNativeCall inh = CallOf({&ancestor}, &inherits, nullptr, TRegBar::StaticClass());
    GlobalDefinitionList->FindMethodDef("TObject", "InheritsFrom")->Address(inh);
    EXPECT_TRUE(inherits);
    TKrellNativeCall size = CallOf({}, &count, nullptr, TRegBar::StaticClass());
    EXPECT_NE(ErrorOf([&] {
                  GlobalDefinitionList->FindMethodDef("TObject", "InstanceSize")->Address(size);
              }).find("not supported"),
              std::string::npos);
}

// The start-up list, written by a list of its own so that what other tests register stays out of it.
TEST(GlobalDefinitionsAtStartUp, DefinitionListDump)
{
    std::unique_ptr<TKrellDefinitionList> list = std::make_unique<TKrellDefinitionList>(true);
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
    ASSERT_GE(lines.size(), 4u);
    // Position 0: the dynamic array of Variants; the HRESULT type follows; TGUID's first field at offset 0.
    EXPECT_EQ(lines[0], "0");
    EXPECT_EQ(lines[1], "Class =DynArrayVariant Ancestor =nil Index =0");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "RTTIType =HRESULT Index =1"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "RecordField =D1 Type =Cardinal Offset =0 Index =3"), lines.end());
    const std::string maxInt =
        "Constant =MaxInt Index =" + std::to_string(list->FindDef("MaxInt", dkConstant, nullptr)->Index) +
        " Value =2147483647 Owner =";
    EXPECT_NE(std::find(lines.begin(), lines.end(), maxInt), lines.end());
    EXPECT_EQ(lines.size(), 2u * static_cast<size_t>(list->Count()));
    std::stringstream written;
    written << std::ifstream(path, std::ios::binary).rdbuf();
    const auto golden = test::SourceFolder(__FILE__) / "fixtures" / "DefinitionList.dmp";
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
        EXPECT_EQ(m->Index, create->Index + i);
    }
    // AddMethod and AddFakeMethod stay out of the method name index; AddMethodDecl enters the first under a key.
    EXPECT_EQ(list.FindMethodDef("TRegBar", "Create"), create);
    list.AddFakeMethod(list.PositionOf(foo), "function _GetTop: Integer;", KrellNative<&NoArgs>());
    EXPECT_EQ(list.FindMethodDef("TRegBar", "_GetTop"), nullptr);
    auto* first = list.AddMethodDecl("function Get(I: Integer): Integer;", nullptr, false, foo);
    list.AddMethodDecl("function Get(const S: string): string;", nullptr, false, foo);
    EXPECT_EQ(list.FindMethodDef("tregbar", "GET"), first);

    // Overloads of a global routine stay apart, in order.
    auto* f1 = list.AddRoutine("function F(I: Integer): Integer; overload;", KrellNative<&Twice>());
    auto* f2 = list.AddRoutine("function F(const S: string): string; overload;", KrellNative<&Named>());
    EXPECT_EQ(list.FindDefs("F", dkMethod, nullptr), (std::vector<TKrellDefinition*>{f1, f2}));
    EXPECT_EQ(f1->Flags & dfStatic, dfStatic);
    EXPECT_EQ(list.FindDef("f", dkAny, nullptr), f1);

    // Properties: a "TWndMethod" reader drops the property; index groups and the default mark are counted.
    auto* wnd = list.AddMethodDecl("function _GetHandler: TWndMethod;", nullptr, false, foo);
    ASSERT_EQ(wnd->TypeName, "TWndMethod");
    const int32_t count = list.Count();
    EXPECT_EQ(list.AddPropertyByName(list.PositionOf(foo), wnd, "TWndMethod", "Handler", nullptr), nullptr);
    EXPECT_EQ(list.Count(), count);
    auto* plain = list.AddPropertyByName(list.PositionOf(foo), nullptr, "Integer", "Width", nullptr);
    EXPECT_EQ(plain->IndexGroupCount, 0);
    EXPECT_EQ(plain->Declaration, "Property Width:Integer;");
    auto* grid = list.AddProperty(list.PositionOf(foo), nullptr,
                                  "property Cells[X: Integer; Y: Integer]: string read GetCell; default;", nullptr);
    EXPECT_EQ(grid->IndexGroupCount, 2);
    EXPECT_EQ(grid->Flags & dfDefault, dfDefault);
    EXPECT_EQ(grid->TypeName, "string");
    EXPECT_EQ(list.FindPropertyDef("TREGBAR", "cells"), grid);
    // By accessor names through the method name index.
    list.AddMethodOfClass(TRegBar::StaticClass(), "function GetSize: Integer;", KrellNative<&NoArgs>());
    auto* sized = list.AddPropertyOfClass(TRegBar::StaticClass(), "property Size: Integer read GetSize;");
    EXPECT_EQ(sized->ReadMethod, list.FindMethodDef("TRegBar", "GetSize"));
    EXPECT_EQ(sized->WriteMethod, nullptr);

    // Interfaces: slots summed up the ancestor chain; an unknown GUID is refused.
    TKrellGUID base{}, derived{}, unknown{};
    base[0] = 1;
    derived[0] = 2;
    unknown[0] = 3;
    list.AddInterfaceType("IBase", base, nullptr, {}, {});
    for (const char* d : {"procedure A;", "procedure B;", "procedure C;"})
        list.AddInterfaceMethod(base, d);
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
    EXPECT_EQ(list.FindDef("beta", dkConstant, nullptr)->Value.AsInteger(), 1);
    EXPECT_EQ(list.FindDef("alpha", dkConstant, enumClass)->Value.AsInteger(), 0);
    EXPECT_EQ(static_cast<TKrellConstantDefinition*>(list.FindDef("alpha", dkConstant, nullptr))->TypeTag, 3);
    EXPECT_EQ(list.FindDef("TRegGreek", dkClass, nullptr)->Kind, dkRTTIType);

    // A dynamic-array type reuses only a dynamic-array type of the same element type.
    TKrellClassDefinition* strings = list.AddClassDef("TRegStrings", nullptr, nullptr);
    TKrellClassDefinition* arr = list.AddDynArrayType("TRegStrings", "string", nullptr);
    EXPECT_NE(arr, strings);
    EXPECT_EQ(strings->ClassKind, ckClass);
    EXPECT_EQ(arr->ElemTypeId, typeSTRING);
    EXPECT_EQ(list.AddDynArrayType("TRegStrings", "String", nullptr), arr);
    EXPECT_NE(list.AddDynArrayType("TRegStrings", "Integer", nullptr), arr);
    list.AddRecordType("TRegPoint", 8, nullptr);
    EXPECT_EQ(list.AddArrayType("TRegPoints", "TRegPoint", 0, 3)->ElemSize, 8);
    EXPECT_EQ(list.FindClassDef("TRegPoints")->ElemTypeId, typeRECORD);
    EXPECT_EQ(list.FindByFullName("TRegBar.Width"), plain);
}

TEST(DefinitionList, RemoveDefAndReusedSlots)
{
    TKrellDefinitionList list(false);
    list.AddConstant("A", Variant(1), nullptr, 0, true, nullptr);
    TKrellConstantDefinition* x = list.AddConstant("X", Variant(2), nullptr, 0, true, nullptr);
    list.AddConstant("B", Variant(3), nullptr, 0, true, nullptr);
    const int32_t xPosition = list.PositionOf(x);
    // Exact names: another spelling removes nothing.
    list.RemoveDef("x", dkConstant, nullptr, nullptr);
    EXPECT_EQ(list.GetRecord(xPosition), x);
    list.RemoveDef("X", dkConstant, nullptr, nullptr);
    EXPECT_EQ(list.GetRecord(xPosition), nullptr);
    EXPECT_EQ(list.FindDef("X", dkConstant, nullptr), nullptr);
    EXPECT_EQ(list.ConstantIndex.Count(), 2);
    // The next object takes the free slot with the next Index; GetRecordByIndex finds it by walking.
    TObject instance;
    TKrellDefinition* o = list.AddObject("Obj", &instance, nullptr, nullptr);
    EXPECT_EQ(list.PositionOf(o), xPosition);
    EXPECT_EQ(o->Index, 3);
    EXPECT_EQ(list.GetRecordByIndex(3), o);
    EXPECT_EQ(ErrorOf([&] { list.GetRecordByIndex(1); }), "Error in TDefinitionList.GetRecordByIndex");
    // A known object gets the new instance.
    TObject other;
    EXPECT_EQ(list.AddObject("obj", &other, nullptr, nullptr), o);
    EXPECT_EQ(static_cast<TKrellObjectDefinition*>(o)->Instance, &other);
    // AddConstant updates in place, AddSimpleConstant always adds.
    EXPECT_EQ(list.AddConstant("a", Variant(9), nullptr, 0, true, nullptr)->Value.AsInteger(), 9);
    list.AddSimpleConstant("A", Variant(10));
    EXPECT_EQ(list.FindDef("A", dkConstant, nullptr)->Value.AsInteger(), 9);

    // A removed class takes its class-reference record along.
    TKrellClassDefinition* once = list.AddClass(TRegOnce::StaticClass());
    ASSERT_EQ(list.ClassRefIndex.IndexOfClass(TRegOnce::StaticClass()), once->Index);
    const int32_t classes = list.ClassIndex.Count();
    list.RemoveDef("TRegOnce", dkClass, nullptr, nullptr);
    EXPECT_EQ(list.ClassRefIndex.IndexOfClass(TRegOnce::StaticClass()), -1);
    EXPECT_EQ(list.FindClassDefByRef(TRegOnce::StaticClass()), nullptr);
    EXPECT_EQ(list.ClassIndex.Count(), classes - 1);
    // A method leaves the method name index.
    TKrellClassDefinition* foo = list.FindClassDef("TRegFoo");
    list.AddStdRoutine("Run", nullptr, 0, foo, false);
    ASSERT_NE(list.FindMethodDef("TRegFoo", "Run"), nullptr);
    list.RemoveDef("Run", dkMethod, nullptr, foo);
    EXPECT_EQ(list.FindMethodDef("TRegFoo", "Run"), nullptr);
}

TEST(DefinitionList, NegatedNamedDefault)
{
    // "-Name" negates what the name stands for: a constant of the list, else of the global list.
    TKrellDefinitionList list(false);
    list.AddConstant("Limit", Variant(7), nullptr, 0, true, nullptr);
    auto* m = list.AddMethodDecl("procedure P(A: Integer = -MaxInt; B: Integer = -Limit; C: Integer = -3);", nullptr,
                                 true, nullptr);
    ASSERT_EQ(m->DefaultValues.Count(), 3);
    const int32_t expected[] = {-2147483647, -7, -3};
    for (int32_t i = 0; i < 3; ++i) {
        Variant v;
        m->DefaultValues.GetValue(i + 1, v);
        EXPECT_EQ(v.AsInteger(), expected[i]) << i;
    }
}

} // namespace
} // namespace vx
