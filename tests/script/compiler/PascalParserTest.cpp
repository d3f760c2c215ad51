/*
 * Checks the Pascal declaration parser on routine headers, properties and uses clauses. A header
 * goes through Parse, which attaches a new definition to the fixture's parser, runs one of three
 * header modes and returns the definition for its fields to be compared. Type and constant names
 * resolve against the fixture's own list, filled in its constructor, and against global lists that
 * outlive a test. Property and uses tests feed text straight to the parser and read its out
 * parameters and state. Faulty texts are checked by their exact message.
 */
#include "script/compiler/PascalParser.h"
#include "rtl/ClassesStrings.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellSymbolTable.h"

#include <gtest/gtest.h>

#include <functional>

namespace vx {
namespace {

// Selects the parser entry point. The cases below show the differences: Method accepts
// constructors and records virtual, Routine refuses a constructor and leaves Flags at 0 despite
// virtual, and Fake leaves CallConv at 0 despite stdcall.
enum class TMode { Method, Routine, Fake };

// A definition list with the types that the declarations below name.
class DeclarationParser : public ::testing::Test {
protected:
    DeclarationParser()
    {
        auto guid = std::make_unique<TKrellClassDefinition>(nullptr, nullptr, "TGUID");
        guid->ClassKind = ckRecord;
        // The GetInterface case expects this size back in RecordSizes for its TGUID parameter.
        guid->RecordSize = 16;
        list.Add(std::move(guid));
        auto ints = std::make_unique<TKrellClassDefinition>(nullptr, nullptr, "TIntArray");
        ints->ClassKind = ckDynArray;
        // The element type is what a routine returning TIntArray reports as its result type,
        // beside the array shape.
        ints->ElemTypeId = typeINTEGER;
        list.Add(std::move(ints));
        auto align = std::make_unique<TKrellClassDefinition>(nullptr, nullptr, "TAlign");
        align->ClassKind = ckEnumeration;
        list.Add(std::move(align));
        auto stream = std::make_unique<TKrellClassDefinition>(nullptr, nullptr, "IStream");
        stream->ClassKind = ckInterface;
        list.Add(std::move(stream));
        list.Add(std::make_unique<TKrellConstantDefinition>(nullptr, nullptr, Variant(41), "MyConst"));
        // The name is entered twice on purpose: the Names case expects 42, so the later entry has
        // to win over the earlier one.
        list.Add(std::make_unique<TKrellConstantDefinition>(nullptr, nullptr, Variant(42), "MyConst"));
        AddTypeAlias("TTestColor", "Integer");
    }

    std::unique_ptr<TKrellMethodDefinition> Parse(const std::string& declaration, TMode mode = TMode::Method,
                                                  bool indexed = false)
    {
        // The definition is tied to the fixture's list, which is where the names registered in the
        // constructor can be found.
        auto d = std::make_unique<TKrellMethodDefinition>(&list, false, nullptr, 0, nullptr, "");
        d->Declaration = declaration;
        d->IsIndexed = indexed ? 1 : 0;
        // The parser is given a plain pointer while the caller receives ownership, so the
        // definition has to outlive the parsing call.
        parser.Definition = d.get();
        if (mode == TMode::Method)
            parser.ParseMethodHeader();
        else if (mode == TMode::Routine)
            parser.ParseRoutineHeader();
        else
            parser.ParseFakeHeader();
        return d;
    }

    // Turns a failure into its message so that it can be compared as text. Other exception types
    // pass through and fail the test; a run without failure gives "(no error)", which matches no
    // expected message.
    std::string ErrorOf(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const TKrellScriptFailure& e) {
            return e.Message();
        }
        return "(no error)";
    }

    TKrellDefinitionList list{false};
    TPascalParser parser;
};

// Defaults are keyed by the parameter's position counted from 1, unlike ParamTypes and ParamNames,
// which count from 0. The third parameter is ParamTypes[2] but DefaultAt(d, 3).
Variant DefaultAt(TKrellMethodDefinition& d, int32_t i)
{
    Variant v;
    d.DefaultValues.GetValue(i, v);
    return v;
}

// Runs a table of declarations, each with its mode and its own check. In the per-parameter vectors
// the result takes one more entry after the parameters, at index ParamCount.
TEST_F(DeclarationParser, Headers)
{
    struct TCase {
        const char* Declaration;
        TMode Mode;
        std::function<void(TKrellMethodDefinition&)> Check;
    };
    const TCase cases[] = {
        {"function _GetCount:Integer;", TMode::Method,
         [](TKrellMethodDefinition& d) {
             EXPECT_EQ(d.Name, "_GetCount");
             EXPECT_EQ(d.ParamCount, 0);
             EXPECT_EQ(d.RoutineKind, rkFunction);
             // With no parameters the single entry is the result's, and it is marked as by
             // reference.
             ASSERT_EQ(d.ParamTypes.size(), 1u);
             EXPECT_EQ(d.ParamTypes[0], typeINTEGER);
             EXPECT_EQ(d.ByRef[0], 1);
             EXPECT_EQ(d.TypeName, "Integer");
         }},
        {"procedure Put(const Indexes: array of Integer; const Value: Variant);", TMode::Method,
         [](TKrellMethodDefinition& d) {
             ASSERT_EQ(d.ParamCount, 2);
             // An open array keeps its element type in ParamTypes; that it is an array shows only
             // in ParamShapes.
             EXPECT_EQ(d.ParamTypes[0], typeINTEGER);
             EXPECT_EQ(d.ParamTypes[1], typeVARIANT);
             EXPECT_EQ(d.ParamShapes[0], 22);
             EXPECT_EQ(d.ParamShapes[1], 0);
             EXPECT_EQ(d.IsConst[0], 1);
             EXPECT_EQ(d.IsConst[1], 1);
             EXPECT_EQ(d.ParamNames[1], "Value");
             // The list is global, not part of the definition: parsing a header with an open array
             // also enters the routine's name there.
             EXPECT_GE(OpenArrayRoutineList->IndexOf("Put"), 0);
         }},
        {"function Format(const Format:string; const Args:array of const):string;", TMode::Routine,
         [](TKrellMethodDefinition& d) {
             // An "array of const" is treated as an open array whose elements are TVarRec.
             EXPECT_EQ(d.ParamTypeNames[1], "TVarRec");
             EXPECT_EQ(d.ParamTypes[1], typeTVarRec);
             EXPECT_EQ(d.ParamShapes[1], 22);
             EXPECT_EQ(d.ParamTypes[2], typeSTRING);
         }},
        {"class function ClassName: ShortString;", TMode::Method,
         [](TKrellMethodDefinition& d) {
             EXPECT_EQ(d.Flags & dfStatic, dfStatic);
             EXPECT_EQ(d.ParamTypes[0], typeSHORTSTRING);
         }},
        {"function GetInterface(const IID: TGUID; out Obj): Boolean;", TMode::Method,
         [](TKrellMethodDefinition& d) {
             EXPECT_EQ(d.ParamTypes[0], typeCLASS);
             EXPECT_EQ(d.RecordSizes[0], 16);
             // An untyped out parameter is taken as an interface by reference. The -1 below stands
             // where a parameter has no record size, whereas TGUID gave 16.
             EXPECT_EQ(d.ParamTypes[1], typeINTERFACE);
             EXPECT_EQ(d.ByRef[1], 1);
             EXPECT_EQ(d.RecordSizes[1], -1);
         }},
        // Aliases of aliases end at their base type; the platform's flag and colour are known by name.
        {"function WinExec(A: DWord; B: UInt; C: Bool; D: TColor): dword;", TMode::Routine,
         [](TKrellMethodDefinition& d) {
             EXPECT_EQ(d.ParamTypes[0], typeCARDINAL);
             EXPECT_EQ(d.ParamTypes[1], typeCARDINAL);
             EXPECT_EQ(d.ParamTypes[2], typeLONGBOOL);
             EXPECT_EQ(d.ParamTypes[3], typeINTEGER);
             EXPECT_EQ(d.ParamTypes[4], typeCARDINAL);
         }},
        {"procedure Dispatch(var Message); virtual;", TMode::Method,
         [](TKrellMethodDefinition& d) {
             // An untyped var parameter becomes VOID, unlike the untyped out parameter of
             // GetInterface, which becomes INTERFACE.
             EXPECT_EQ(d.ParamTypes[0], typeVOID);
             EXPECT_EQ(d.ByRef[0], 1);
             EXPECT_EQ(d.Flags & dfVirtual, dfVirtual);
         }},
        {"function QueryInterface(const IID: TGUID; out Obj): HResult; stdcall;", TMode::Method,
         [](TKrellMethodDefinition& d) { EXPECT_EQ(d.CallConv, 3); }},
        {"function Fn(A: TFooBar; B: tfoobar; C: TFooClass): IInterface; cdecl; overload;", TMode::Routine,
         [](TKrellMethodDefinition& d) {
             // Names found nowhere are still given a type: TFooBar is taken as a class and
             // TFooClass as a class reference.
             EXPECT_EQ(d.ParamTypes[0], typeCLASS);
             EXPECT_EQ(d.ParamTypes[2], typeCLASSREF);
             EXPECT_EQ(d.ParamTypes[3], typeINTERFACE);
             EXPECT_EQ(d.CallConv, 2);
             // TFooBar and tfoobar differ only in case, so the global list must hold them once, in
             // upper case. Counting the entries shows a duplicate, which IndexOf would not.
             int n = 0;
             for (int32_t i = 0; i < UnresolvedTypeNameList->Count(); ++i)
                 n += UnresolvedTypeNameList->GetName(i) == "TFOOBAR" ? 1 : 0;
             EXPECT_EQ(n, 1);
             EXPECT_GE(UnresolvedTypeNameList->IndexOf("TFOOCLASS"), 0);
         }},
        {"procedure Limits(A: Integer = Low(Integer); B: Word = High(Word); C: Integer = -1; "
         "S: TFontStyles = [fsBold, fsItalic]; D: Cardinal = High(Cardinal); E: Char = Low(Char));",
         TMode::Method,
         [](TKrellMethodDefinition& d) {
             ASSERT_EQ(d.DefaultValues.Count(), 6);
             EXPECT_EQ(DefaultAt(d, 1).AsInteger(), INT32_MIN);
             EXPECT_EQ(DefaultAt(d, 2).AsInteger(), 65535);
             EXPECT_EQ(DefaultAt(d, 3).AsInteger(), -1);
             // A set default is kept as text, without the space that followed the comma in the
             // declaration.
             EXPECT_EQ(DefaultAt(d, 4).AsString(), "[fsBold,fsItalic]");
             // 4294967295 does not fit a signed 32-bit integer, hence the 64-bit read.
             EXPECT_EQ(DefaultAt(d, 5).AsInt64(), 4294967295);
             // Low(Char) is a string of one zero character, not an empty string, so the expected
             // text is built with an explicit length.
             EXPECT_EQ(DefaultAt(d, 6).AsString(), std::string(1, '\0'));
             EXPECT_EQ(d.ParamCount, 6);
         }},
        {"procedure Typed(A: Byte = High(Byte); B: SmallInt = Low(SmallInt); C: ShortInt = Low(ShortInt); "
         "D: Word = High(Word); E: Cardinal = High(Cardinal); F: Integer = Low(Integer); G: Byte = Low(Byte); "
         "H: ShortInt = High(ShortInt); K: SmallInt = High(SmallInt));",
         TMode::Method,
         [](TKrellMethodDefinition& d) {
             // Each limit keeps the type it was declared with.
             const std::pair<TVarType, int64_t> expected[] = {
                 {varByte, 255},   {varSmallint, -32768},     {varShortInt, -128},
                 {varWord, 65535}, {varLongWord, 4294967295}, {varInteger, INT32_MIN},
                 {varByte, 0},     {varShortInt, 127},        {varSmallint, 32767},
             };
             // The count is asserted first because the loop indexes the expected table by it; a
             // larger count would read past the table's end.
             ASSERT_EQ(d.DefaultValues.Count(), static_cast<int32_t>(std::size(expected)));
             for (int32_t i = 1; i <= d.DefaultValues.Count(); ++i) {
                 const Variant v = DefaultAt(d, i);
                 EXPECT_EQ(v.VType, expected[i - 1].first) << i;
                 EXPECT_EQ(v.AsInt64(), expected[i - 1].second) << i;
             }
         }},
        {"procedure Names(A: Boolean = True; B: Boolean = False; P: Pointer = nil; C: Char = #65; "
         "N: Integer = MyConst; U: Integer = NotAConstant; V: Integer = 3);",
         TMode::Method,
         [](TKrellMethodDefinition& d) {
             ASSERT_EQ(d.DefaultValues.Count(), 7);
             EXPECT_EQ(DefaultAt(d, 1).VType, varBoolean);
             EXPECT_TRUE(DefaultAt(d, 1).AsBoolean());
             EXPECT_FALSE(DefaultAt(d, 2).AsBoolean());
             // A nil default is stored as an empty Variant, yet it still counts as one of the
             // seven defaults.
             EXPECT_TRUE(VarIsEmpty(DefaultAt(d, 3)));
             EXPECT_EQ(DefaultAt(d, 4).AsString(), "A");
             EXPECT_EQ(DefaultAt(d, 5).AsInteger(), 42);
             // An unknown constant name raises no error. It leaves an empty value in its place, so
             // the default after it is still found at position 7.
             EXPECT_TRUE(VarIsEmpty(DefaultAt(d, 6)));
             EXPECT_EQ(DefaultAt(d, 7).AsInteger(), 3);
         }},
        {"constructor Create(AOwner: TComponent);", TMode::Method,
         [](TKrellMethodDefinition& d) {
             EXPECT_EQ(d.RoutineKind, rkConstructor);
             // A constructor's result is a class reference slot after its one parameter: index 1,
             // by reference.
             EXPECT_EQ(d.ParamTypes[1], typeCLASS);
             EXPECT_EQ(d.ByRef[1], 1);
         }},
        {"destructor Destroy; override; register;", TMode::Method,
         [](TKrellMethodDefinition& d) {
             EXPECT_EQ(d.RoutineKind, rkDestructor);
             // The override directive sets the same flag as virtual does.
             EXPECT_EQ(d.Flags & dfVirtual, dfVirtual);
             // Even a destructor without parameters has the one result entry.
             EXPECT_EQ(d.ParamTypes.size(), 1u);
         }},
        {"procedure NotVirtual; virtual;", TMode::Routine, [](TKrellMethodDefinition& d) { EXPECT_EQ(d.Flags, 0); }},
        {"function GetA(X: Integer): Integer; stdcall;", TMode::Fake,
         [](TKrellMethodDefinition& d) {
             EXPECT_EQ(d.CallConv, 0);
             EXPECT_EQ(d.ParamCount, 1);
         }},
        {"function Items(Align: TAlign; S: IStream; C: TTestColor; Q: qenarray): TIntArray;", TMode::Method,
         [](TKrellMethodDefinition& d) {
             // The enumeration registered as TAlign is passed as a plain INTEGER.
             EXPECT_EQ(d.ParamTypes[0], typeINTEGER);
             EXPECT_EQ(d.ParamTypes[1], typeINTERFACE);
             EXPECT_EQ(d.ParamTypes[2], typeINTEGER);
             // The alias is replaced in the type name as well, so TTestColor is no longer visible
             // in the definition.
             EXPECT_EQ(d.ParamTypeNames[2], "Integer");
             EXPECT_EQ(d.ParamTypes[3], typeARRAY);
             EXPECT_EQ(d.ParamShapes[3], typeARRAY);
             // A dynamic array result is described like an open array, by element type and shape
             // 22; ResultIsDynArray tells the two apart.
             EXPECT_EQ(d.ParamTypes[4], typeINTEGER);
             EXPECT_EQ(d.ParamShapes[4], 22);
             EXPECT_EQ(d.ResultIsDynArray, 1);
         }},
        {"function F(var A: Integer; const B: string; C: array of Integer): Boolean; { note }", TMode::Method,
         [](TKrellMethodDefinition& d) {
             ASSERT_EQ(d.ParamCount, 3);
             // Three parameters and the result make four entries in each vector. The open array C
             // is INTEGER with shape 22, and the comment in braces after the header is ignored.
             EXPECT_EQ(d.ByRef, (std::vector<uint8_t>{1, 0, 0, 1}));
             EXPECT_EQ(d.IsConst, (std::vector<uint8_t>{0, 1, 0, 0}));
             EXPECT_EQ(d.ParamShapes, (std::vector<int32_t>{0, 0, 22, 0}));
             EXPECT_EQ(d.ParamTypes, (std::vector<int32_t>{8, 12, 8, 5}));
         }},
    };
    for (const TCase& c : cases) {
        // The checks run inside lambdas shared by one loop, so a failure would not show which
        // declaration it belongs to without this trace.
        SCOPED_TRACE(c.Declaration);
        auto d = Parse(c.Declaration, c.Mode);
        // An ASSERT inside a check leaves that lambda only; the loop goes on to the next
        // declaration.
        c.Check(*d);
    }
}

TEST_F(DeclarationParser, IndexedAccessorDropsSelf)
{
    auto d = Parse("function __GetItem(Self: TFoo; I: Integer): Variant;", TMode::Fake, true);
    EXPECT_EQ(d->ParamCount, 1);
    EXPECT_EQ(d->ParamNames[0], "I");
    EXPECT_EQ(d->ParamTypes[1], typeVARIANT);
    auto plain = Parse("function __GetItem(Self: TFoo; I: Integer): Variant;", TMode::Fake, false);
    EXPECT_EQ(plain->ParamCount, 2);
}

TEST_F(DeclarationParser, LongParameterLists)
{
    std::string text = "procedure Big(";
    // Odd positions are Integer and even ones string, so P150, at index 149, must be a string.
    for (int i = 1; i <= 150; ++i)
        text += (i > 1 ? "; P" : "P") + std::to_string(i) + ": " + (i % 2 != 0 ? "Integer" : "string");
    text += ");";
    auto d = Parse(text);
    ASSERT_EQ(d->ParamCount, 150);
    // 150 parameters plus the result entry, which a procedure has too.
    EXPECT_EQ(d->ParamTypes.size(), 151u);
    EXPECT_EQ(d->ParamNames[149], "P150");
    EXPECT_EQ(d->ParamTypes[149], typeSTRING);
    EXPECT_EQ(d->RecordSizes[149], -1);
    // Every parameter here is declared on its own between semicolons, so the groups are as many as
    // the parameters.
    EXPECT_EQ(parser.GroupCount, 150);
}

TEST_F(DeclarationParser, Errors)
{
    const std::pair<const char*, const char*> cases[] = {
        {"function F(A.B: Integer);", "Illegal character"},
        {"procedure P(A * B);", "Illegal character"},
        {"function (A: Integer): Integer;", "Identifier expected"},
        {"function F(A: Integer]: Integer;", "\")\" expected, but \"]\" found"},
        {"function F(A: Integer) Integer;", "\":\" expected, but \"Integer\" found"},
        {"var X: Integer;", "\"function\" expected, but \"var\" found"},
        {"procedure P(A: array Integer);", "\"of\" expected, but \"Integer\" found"},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(ErrorOf([&] { Parse(text); }), message) << text;
    // The same text parses in Method mode, as the Headers table shows for a constructor; Routine
    // mode stops at its first word.
    EXPECT_EQ(ErrorOf([&] { Parse("constructor Create;", TMode::Routine); }),
              "\"function\" expected, but \"constructor\" found");
}

TEST_F(DeclarationParser, Properties)
{
    bool isDefault = false;
    std::string name, readName, writeName;
    // The capitals in "Property" and "Default" check that keywords are matched without regard to
    // case.
    parser.SetText("Property Force[index : Integer]:TWorldForce; Default;");
    parser.ParseSimpleProperty(isDefault, &list, name);
    EXPECT_EQ(name, "Force");
    // The property's type is left in the parser, not handed back as an argument.
    EXPECT_EQ(parser.LastTypeText, "TWorldForce");
    EXPECT_EQ(parser.GroupCount, 1);
    EXPECT_TRUE(isDefault);

    parser.SetText("property Cells[Col: Integer; Row: Integer]: string read GetCell write SetCell; default;");
    parser.ParseProperty(readName, writeName, name, &list, isDefault);
    EXPECT_EQ(name, "Cells");
    EXPECT_EQ(readName, "GetCell");
    EXPECT_EQ(writeName, "SetCell");
    // Col and Row are two index groups. A property without brackets gives 0, as the next text
    // shows.
    EXPECT_EQ(parser.GroupCount, 2);
    EXPECT_TRUE(isDefault);

    parser.SetText("property Count: Integer index Idx read GetCount stored IsStored nodefault");
    parser.ParseProperty(readName, writeName, name, &list, isDefault);
    EXPECT_EQ(readName, "GetCount");
    // The variable still holds "SetCell" from the text before, so the parser has to clear the out
    // parameter when there is no write part.
    EXPECT_EQ(writeName, "");
    EXPECT_EQ(parser.GroupCount, 0);
    // The flag was true after the text before; nodefault must not be mistaken for default.
    EXPECT_FALSE(isDefault);

    parser.SetText("property X: Integer reed GetX;");
    // An unknown word after the type is reported against "implements", whatever specifier was
    // meant.
    EXPECT_EQ(ErrorOf([&] { parser.ParseProperty(readName, writeName, name, &list, isDefault); }),
              "\"implements\" expected, but \"reed\" found");
    // The simple form takes a default directive but no accessors, so text that ParseProperty would
    // accept fails here.
    parser.SetText("property X: Integer read GetX;");
    EXPECT_EQ(ErrorOf([&] { parser.ParseSimpleProperty(isDefault, &list, name); }),
              "\"default\" expected, but \"read\" found");
    // The index parameters' definition is freed when they fail to parse.
    parser.SetText("property X[I: Integer.]: Integer;");
    EXPECT_EQ(ErrorOf([&] { parser.ParseSimpleProperty(isDefault, &list, name); }), "Illegal character");
    EXPECT_EQ(parser.Definition, nullptr);
}

TEST_F(DeclarationParser, Uses)
{
    TStringList names;
    parser.SetText("uses SysUtils, Classes;");
    parser.ParseUses(names);
    ASSERT_EQ(names.Count(), 2);
    EXPECT_EQ(names[1], "Classes");
    // Parsing stops on the semicolon and leaves it as the current token for the caller.
    EXPECT_TRUE(parser.IsToken(";"));
    parser.SetText("uses A B;");
    EXPECT_EQ(ErrorOf([&] { parser.ParseUses(names); }), "\";\" expected, but \"B\" found");
}

} // namespace
} // namespace vx
