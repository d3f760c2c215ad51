// Pascal modules and declarations compiled the way a scripter compiles a module: golden listings of programs,
// units, namespaces, types, variables, routines, classes and properties, the symbols and member records they
// leave, the record text of static arrays, and the failures with their line and column.
#include "rtl/SysUtils.h"
#include "script/compiler/KrellCompileFixture.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellOpcodes.h"
#include "script/core/KrellSymbolTable.h"
#include "support/ErrorText.h"
#include "support/Goldens.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::KrellCompiler;

// Positions holding op, in code order. Code positions count from 1 and Card is the last one in
// use, hence the inclusive end; starting at FirstPosition leaves out whatever was emitted earlier.
// The result is empty when op does not occur, so front() and back() need a text that is known to
// produce it.
std::vector<int32_t> PositionsOf(const KrellCompiler& c, int32_t op)
{
    std::vector<int32_t> found;
    const TKrellCode& code = c.Scripter->Code;
    for (int32_t pos = c.FirstPosition; pos <= code.Card; ++pos)
        if (code.At(pos).Op == op)
            found.push_back(pos);
    return found;
}

// The opcode names from first on, line markers left out, joined by blanks.
std::string OpsFrom(const KrellCompiler& c, int32_t first)
{
    // Some operator names contain blanks themselves, such as DESTROY TEMP OBJECTS, so the result
    // is meant for comparing as text and cannot be split back into instructions.
    std::string out;
    const TKrellCode& code = c.Scripter->Code;
    for (int32_t pos = first; pos <= code.Card; ++pos) {
        if (code.At(pos).Op == OP_SEPARATOR)
            continue;
        out += (out.empty() ? "" : " ") + GetOperatorName(code.At(pos).Op);
    }
    return out;
}

// The newest entry of that name at any level.
int32_t IdOf(const KrellCompiler& c, const std::string& name)
{
    // The search runs down from the last entry, so a later entry hides an earlier one of the same
    // name. Entries with name index 0 have no name and are skipped. 0 means that no entry has the
    // name, which several tests use to show that a directive or an unknown type left nothing
    // behind.
    const TKrellSymbolTable& t = *c.Scripter->SymbolTable;
    for (int32_t id = t.Card; id > 0; --id)
        if (t.GetNameIndex(id) != 0 && t.GetName(id) == name)
            return id;
    return 0;
}

// The newest routine of that name.
int32_t SubOf(const KrellCompiler& c, const std::string& name)
{
    // The kind is checked as well as the name, because other entries may carry a routine's name;
    // for an external routine, the name of the library export is kept in an entry too. 0 means not
    // found.
    const TKrellSymbolTable& t = *c.Scripter->SymbolTable;
    for (int32_t id = t.Card; id > 0; --id)
        if (t.GetKind(id) == KindSUB && t.GetName(id) == name)
            return id;
    return 0;
}

// Jump targets are symbol entries whose value is a code position, so applying this to the Arg1 of
// a GO or TRY ON gives the position it leads to. For a routine the value is its entry point.
Variant ValueOf(const KrellCompiler& c, int32_t id)
{
    Variant v;
    c.Scripter->SymbolTable->GetVariant(id, v);
    return v;
}

// Compiles text as a whole module; "" or the failure with its line and column.
std::string CompileModule(KrellCompiler& c, const std::string& text)
{
    // The flag has to be set before Compile, as do a Prepare hook and any class the module is
    // expected to find.
    c.WholeModule = true;
    return c.Compile(text);
}

// Gives the scripter the language's namespace class, so that the module prologue opens it with USE LANG.
void AddLanguageNamespace(KrellCompiler& c)
{
    // The class record is tied to the symbol entry by its id, so the entry is appended, named and
    // marked as a type first. Call this before CompileModule, as the prologue is written at the
    // start of the compilation.
    TKrellSymbolTable& t = *c.Scripter->SymbolTable;
    const int32_t id = t.AppendVar(Unassigned, true);
    t.SetName(id, "KrellPascalNamespace");
    t.SetKind(id, KindTYPE);
    c.Scripter->ClassList->AddClass(id, "KrellPascalNamespace", "", "", cfNamespace, 1, true);
}

// One module for the golden listing. Name and Text are both copied into the golden file, so
// changing either of them, or the order of the modules, changes the expected text.
struct TModule {
    const char* Name;
    const char* Text;
    bool LanguageNamespace = false;
};

// Other tests pick modules from this list by number: 3 the unit, 4 the namespace, 6 and 7 the
// enumerations, 12 the function with defaults, 14 the method body and 15 the class function. Add
// new modules at the end, or those tests will compile another text.
const std::vector<TModule>& Modules()
{
    static const std::vector<TModule> modules = {
        {"empty module", ""},
        {"plain statements", "x := 1;\ny := x;"},
        {"program with parameters", "program P(A, B);\nA := B;"},
        {"unit with all sections",
         "unit U;\ninterface\nprocedure P;\nimplementation\nprocedure P;\nbegin\nend;\ninitialization\nx := 1;\n"
         "finalization\nx := 2;\nend.",
         true},
        {"namespace", "namespace N\n  var a: Integer;\nend;"},
        {"alias", "type TMyInt = Integer;"},
        {"enumeration", "type TColors = (Red, Green = 5, Blue);\nx := Blue;"},
        {"enumeration with an expression", "type TE = (A = X + 1, B);"},
        {"short string", "var s: String[20];"},
        {"two-dimensional array", "var a[5, 5] of Double;"},
        {"initialised variable", "var x: Integer = 5;"},
        {"object variable", "type TFoo = class\nend;\nvar f: TFoo;"},
        {"function with defaults",
         "function F(a, b: Integer; var c: String = 'x'): Boolean;\nbegin\n  result := a < b;\nend;"},
        {"forward routine", "procedure P; forward;\nprocedure P;\nbegin\nend;"},
        {"method body", "type TFoo = class\n  procedure Bar;\nend;\nprocedure TFoo.Bar;\nbegin\nend;"},
        {"class function",
         "type TFoo = class\n  class function Make: TFoo;\nend;\nclass function TFoo.Make: TFoo;\nbegin\nend;"},
        {"indexed default property",
         "type TList = class\n  function GetItem(I: Integer): Variant;\n  begin result := I; end;\n"
         "  procedure SetItem(I: Integer; V: Variant);\n  begin end;\n"
         "  property Items[I: Integer]: Variant read GetItem write SetItem; default;\nend;"},
        {"external routine", "procedure Beep; external 'user32.dll';"},
        {"operators", "type TVec = class\n  class operator + (a, b: TVec): TVec;\n  begin end;\n"
                      "  class operator mod (a, b: TVec): TVec;\n  begin end;\nend;"},
        {"static array type", "type TV = array[1..3] of Integer;"},
        {"dynamic array type", "type TIntArray = array of Integer;"},
    };
    return modules;
}

// Compiles each module with a compiler of its own and joins name, source and listing into one
// text, which must equal the golden file. A fresh compiler keeps symbol ids and code positions of
// one module independent of the modules before it.
TEST(PascalDeclarations, ModulesCompileToTheirGoldenListings)
{
    std::ostringstream all;
    for (const TModule& m : Modules()) {
        KrellCompiler c;
        if (m.LanguageNamespace)
            AddLanguageNamespace(c);
        const std::string error = CompileModule(c, m.Text);
        // EXPECT lets the loop go on after a failure, so the listing still covers the remaining
        // modules.
        EXPECT_EQ(error, "") << m.Name;
        all << "== " << m.Name << "\n" << m.Text << "\n--\n" << c.Listing() << "\n";
    }
    const auto golden = test::SourceFolder(__FILE__) / "fixtures" / "PascalDeclarations.lst";
    // In rewriting mode the file is written only when it is absent or differs. FAIL then ends the
    // test, so a run that changed the golden does not count as passed; a run that finds it up to
    // date falls through to the normal comparison.
    if (test::RewritesGoldens()) {
        std::ostringstream old;
        old << std::ifstream(golden, std::ios::binary).rdbuf();
        if (!std::filesystem::exists(golden) || old.str() != all.str()) {
            std::ofstream(golden, std::ios::binary) << all.str();
            FAIL() << "golden rewritten: " << golden;
        }
    }
    std::ostringstream expected;
    // Binary mode on reading and writing keeps line ends as they are, so the comparison is byte
    // for byte. A golden file that cannot be opened gives an empty text and fails below.
    expected << std::ifstream(golden, std::ios::binary).rdbuf();
    EXPECT_EQ(all.str(), expected.str());
}

// ---- the module ----------------------------------------------------------------------------------------------------

TEST(PascalDeclarations, ModuleBodyRunsInsideOneTryFinally)
{
    KrellCompiler empty;
    // An empty text makes no prologue and no try block: the listing stays empty.
    ASSERT_EQ(CompileModule(empty, ""), "");
    EXPECT_EQ(empty.Listing(), "");

    // Options holds one bit for each parser setting: bit 0 VBArrays, bit 1 JavaScriptOperators,
    // bit 2 ZeroBasedStrings. So 0 turns all three off and 7 turns all three on, while UPCASE is
    // ON in both rows because none of the bits controls it.
    struct TCase {
        uint8_t Options;
        const char* Switches;
    } cases[] = {
        {0, "UPCASE ON VBARRAYS OFF JS OPERS OFF ZERO OFF"},
        {7, "UPCASE ON VBARRAYS ON JS OPERS ON ZERO ON"},
    };
    for (const TCase& t : cases) {
        KrellCompiler c;
        // The hook sets the options on the parser itself, so that the prologue, which turns them
        // into switch instructions, already sees them. It captures t by reference, which holds as
        // long as Compile runs inside this loop pass.
        c.Prepare = [&t](TKrellPascalParser& p) {
            p.VBArrays = t.Options & 1;
            p.JavaScriptOperators = (t.Options >> 1) & 1;
            p.ZeroBasedStrings = (t.Options >> 2) & 1;
        };
        ASSERT_EQ(CompileModule(c, "x := 1;"), "");
        const std::string ops = OpsFrom(c, c.FirstPosition);
        // Only the beginning and the end of the code are compared, so the statement in between may
        // change without touching this test. OpsFrom drops the line markers, which would otherwise
        // stand between the names.
        EXPECT_EQ(ops.substr(0, std::string(t.Switches).size()), t.Switches);
        const std::string closing = "FINALLY DESTROY TEMP OBJECTS EXIT ON ERROR TRY_OFF";
        EXPECT_EQ(ops.substr(ops.size() - closing.size()), closing);
        // The try block ends at its TRY_OFF.
        const int32_t tryOn = PositionsOf(c, OP_TRY_ON).front();
        EXPECT_EQ(ValueOf(c, c.Scripter->Code.At(tryOn).Arg1).AsInteger(), PositionsOf(c, OP_TRY_OFF).front());
    }

    // Static namespace variables are released at the end, in declaration order; locals and fields are not.
    KrellCompiler vars;
    // l is the local that must not appear among the released variables; a and b belong to the
    // nameless namespace.
    ASSERT_EQ(CompileModule(vars, "var a, b: Integer;\nprocedure P;\nvar l: Integer;\nbegin\nend;"), "");
    std::vector<std::string> released;
    for (int32_t pos : PositionsOf(vars, OP_DESTROY_INTF)) {
        released.push_back(vars.Operand(vars.Scripter->Code.At(pos).Arg1));
        EXPECT_EQ(vars.Scripter->Code.At(pos).Res, 1);
    }
    EXPECT_EQ(released, std::vector<std::string>({"a", "b"}));
}

// A program parameter whose name the host has already set uses the host's storage instead of its
// own. A is set to 7 beforehand and must have the address of that parameter; B was not set and
// must not end up at A's address.
TEST(PascalDeclarations, ProgramParametersShareTheHostsNamedParameters)
{
    KrellCompiler c;
    // The value is set before compiling, because the name is looked up while the program header is
    // compiled.
    c.Scripter->Params.SetValue("A", Variant(7));
    ASSERT_EQ(CompileModule(c, "program P(A, B);\nA := B;"), "");
    const TKrellSymbolTable& t = *c.Scripter->SymbolTable;
    const int32_t a = IdOf(c, "A");
    const int32_t b = IdOf(c, "B");
    EXPECT_EQ(t.GetAddress(a), c.Scripter->Params.Find("A"));
    EXPECT_EQ(ValueOf(c, a).AsInteger(), 7);
    EXPECT_NE(t.GetAddress(b), c.Scripter->Params.Find("A"));
    // The program is itself a class record, static, and its parameters are static members of it.
    const TKrellClassRec* program = c.Scripter->ClassList->GetClassById(IdOf(c, "P"));
    ASSERT_NE(program, nullptr);
    EXPECT_NE(program->Flags & mfStatic, 0);
    for (int32_t id : {a, b}) {
        const TKrellMemberRec* m = program->FindMemberById(id);
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->IsStatic());
    }
}

// The lists hold the positions where the host can enter a section. Each entry is a GO that normal
// flow takes past the section, so the section's own code starts right after it, with a copy of the
// prologue.
TEST(PascalDeclarations, UnitSectionsAreReachedThroughTheEntryLists)
{
    KrellCompiler c;
    // Without this class the prologue has no USE LANG, and the comparison of the three prologue
    // instructions below would not fit.
    AddLanguageNamespace(c);
    ASSERT_EQ(CompileModule(c, Modules()[3].Text), "");
    const TKrellCode& code = c.Scripter->Code;
    ASSERT_EQ(code.InitializationList.Count(), 1);
    ASSERT_EQ(code.FinalizationList.Count(), 1);
    const int32_t init = code.InitializationList.GetItem(0);
    const int32_t fin = code.FinalizationList.GetItem(0);
    EXPECT_EQ(code.At(init).Op, OP_GO);
    EXPECT_EQ(code.At(fin).Op, OP_GO);
    // Normal flow jumps to the HALT that ends each section.
    EXPECT_EQ(code.At(ValueOf(c, code.At(init).Arg1).AsInteger()).Op, OP_HALT);
    EXPECT_EQ(code.At(ValueOf(c, code.At(fin).Arg1).AsInteger()).Op, OP_HALT);
    // The initialization repeats the module prologue up to USE LANG, without statement flags.
    for (int32_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(code.At(init + i).Op, code.At(i).Op);
        EXPECT_EQ(code.At(init + i).Arg1, code.At(i).Arg1);
        EXPECT_EQ(code.At(init + i).StopPoint, 0);
    }
    EXPECT_EQ(code.At(init + 3).Op, OP_USE_LANG);
    // P was announced in the interface and completed in the implementation, so no forward
    // declaration is left open.
    EXPECT_EQ(c.Parser->ForwardIds.Count(), 0);

    // Members declared in the implementation part are the unit's own; those of the interface are not.
    KrellCompiler own;
    ASSERT_EQ(CompileModule(own, "unit U;\ninterface\nvar a: Integer;\nimplementation\nvar b: Integer;\n"
                                 "procedure Q;\nbegin\nend;\nend."),
              "");
    const TKrellClassRec* u = own.Scripter->ClassList->GetClassById(IdOf(own, "U"));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->FindMemberById(IdOf(own, "a"))->UnitImplementation, 0);
    EXPECT_EQ(u->FindMemberById(IdOf(own, "b"))->UnitImplementation, 1);
    EXPECT_EQ(u->FindMemberById(SubOf(own, "Q"))->UnitImplementation, 1);
    // A unit that ends without these sections registers no entry.
    EXPECT_EQ(own.Scripter->Code.InitializationList.Count(), 0);

    KrellCompiler missing;
    EXPECT_EQ(CompileModule(missing, "unit U;\ninterface\nprocedure P;\nimplementation\nend."),
              "Unsatisfied forward declaration P @3:4");
}

// A namespace is a class record whose variables are static members. Each member's Address leads to
// a short piece of code that gives it its start value and stops at a HALT, so it can be run apart
// from the module.
TEST(PascalDeclarations, NamespaceMembersAreStaticFieldsWithSnippets)
{
    KrellCompiler c;
    ASSERT_EQ(CompileModule(c, Modules()[4].Text), "");
    const int32_t n = IdOf(c, "N");
    const TKrellClassRec* ns = c.Scripter->ClassList->GetClassById(n);
    ASSERT_NE(ns, nullptr);
    EXPECT_TRUE(ns->IsNamespace());
    const TKrellMemberRec* a = ns->FindMemberById(IdOf(c, "a"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->IsStatic());
    // The snippet of a: NOP, SKIP, a := 0, HALT.
    const TKrellCode& code = c.Scripter->Code;
    EXPECT_EQ(code.At(a->Address).Op, OP_NOP);
    EXPECT_EQ(code.At(a->Address + 2).Op, OP_ASSIGN);
    // No value is given in the text; an Integer starts at 0.
    EXPECT_EQ(ValueOf(c, code.At(a->Address + 2).Arg2).AsInteger(), 0);
    EXPECT_EQ(code.At(a->Address + 3).Op, OP_HALT);
    EXPECT_EQ(c.Operand(c.Scripter->Code.At(PositionsOf(c, OP_END_OF_NAMESPACE).front()).Arg1), "N");
    // The namespace is closed at its end and no longer on the stack of scopes in use.
    EXPECT_EQ(c.Parser->UseStack.IndexOf(n), -1);
}

// ---- types ---------------------------------------------------------------------------------------------------------

TEST(PascalDeclarations, EnumerationMembersShareOneCounter)
{
    // Values come from a counter at run time: it is set to 0 and assigned to Red, then raised to
    // 1; Green = 5 sets it to 5, and it is raised to 6, which Blue takes. Blue therefore needs no
    // number of its own.
    KrellCompiler c;
    ASSERT_EQ(CompileModule(c, Modules()[6].Text), "");
    const TKrellSymbolTable& t = *c.Scripter->SymbolTable;
    const TKrellCode& code = c.Scripter->Code;
    const int32_t colors = IdOf(c, "TColors");
    const TKrellClassRec* rec = c.Scripter->ClassList->GetClassById(colors);
    ASSERT_NE(rec, nullptr);
    // Kind tells the sorts of class record apart: an enumeration has 3, while records and static
    // array types have 2 in the tests below.
    EXPECT_EQ(rec->Kind, 3);
    // Each member: a snippet from its NOP that assigns the counter to it and counts on: Red 0, Green 5, Blue 6.
    int32_t counter = 0;
    for (const char* name : {"Red", "Green", "Blue"}) {
        const int32_t m = IdOf(c, name);
        // The members stand at level 0 and not at the level of the enumeration; what ties them to
        // it is their type id and their member record.
        EXPECT_EQ(t.GetLevel(m), 0) << name;
        EXPECT_EQ(t.GetTypeId(m), colors) << name;
        const TKrellMemberRec* member = rec->FindMemberById(m);
        ASSERT_NE(member, nullptr) << name;
        EXPECT_TRUE(member->IsStatic());
        int32_t pos = member->Address;
        EXPECT_EQ(code.At(pos).Op, OP_NOP);
        // The walk looks for the assignment whose target is the member and passes over the one
        // that sets the counter. It also stops at HALT, so a snippet without that assignment fails
        // at the ASSERT instead of running on into other code.
        while (code.At(pos).Op != OP_HALT && !(code.At(pos).Op == OP_ASSIGN && code.At(pos).Res == m))
            ++pos;
        ASSERT_EQ(code.At(pos).Op, OP_ASSIGN) << name;
        counter = code.At(pos).Arg2;
        // The instruction after the assignment adds to the counter and writes back to the same
        // entry, which leaves the next value ready for the next member.
        EXPECT_EQ(code.At(pos + 1).Op, OP_PLUS);
        EXPECT_EQ(code.At(pos + 1).Res, counter);
        EXPECT_EQ(code.At(pos + 2).Op, OP_HALT);
    }
    // The instruction right after the NOP carries the value the counter is set to: 5 from the text
    // for Green, 0 for Red as the first member.
    EXPECT_EQ(ValueOf(c, code.At(rec->FindMemberById(IdOf(c, "Green"))->Address + 1).Arg2).AsInteger(), 5);
    EXPECT_EQ(ValueOf(c, code.At(rec->FindMemberById(IdOf(c, "Red"))->Address + 1).Arg2).AsInteger(), 0);
    // Blue is used without a prefix; the module closes the enumeration's scope at its end.
    const std::vector<int32_t> assigns = PositionsOf(c, OP_ASSIGN);
    // The last assignment of the module is x := Blue, and its source must be the member itself.
    EXPECT_EQ(c.Operand(code.At(assigns.back()).Arg2), "Blue");
    EXPECT_EQ(code.At(code.Card).Op, OP_END_WITH);
    EXPECT_EQ(code.At(code.Card).Arg1, colors);

    // A value expression goes into the counter, and the member's assignment from it stays.
    KrellCompiler e;
    ASSERT_EQ(CompileModule(e, Modules()[7].Text), "");
    const TKrellCode& ecode = e.Scripter->Code;
    // The first PLUS is that of X + 1, which comes before the one that counts on. Its result is
    // the counter, so the expression needs no temporary, and A := counter must follow it directly.
    const int32_t plus = PositionsOf(e, OP_PLUS).front();
    EXPECT_EQ(e.Operand(ecode.At(plus).Arg1), "X");
    const int32_t eCounter = ecode.At(plus).Res;
    EXPECT_EQ(ecode.At(plus + 1).Op, OP_ASSIGN);
    EXPECT_EQ(e.Operand(ecode.At(plus + 1).Res), "A");
    EXPECT_EQ(ecode.At(plus + 1).Arg2, eCounter);
}

// An alias is recorded as a mapping from the new name's id to the id of the type it stands for.
// The built-in names in the loop only have to be accepted; two of them are then checked for the
// type id the variable gets.
TEST(PascalDeclarations, TypeNamesAndAliases)
{
    KrellCompiler alias;
    ASSERT_EQ(CompileModule(alias, "type TMyInt = Integer;"), "");
    EXPECT_EQ(alias.Scripter->TypeAliases.Lookup(IdOf(alias, "TMyInt")), typeINTEGER);

    for (const char* accepted : {"var f: TextFile;", "var f: File;", "var d: TDateTime;", "var s: set of Byte;",
                                 "var c: Cardinal;", "var v: OleVariant;"}) {
        KrellCompiler c;
        EXPECT_EQ(CompileModule(c, accepted), "") << accepted;
    }
    KrellCompiler d;
    ASSERT_EQ(CompileModule(d, "var d: TDateTime; var s: set of Byte;"), "");
    // TDateTime has no type id of its own in the symbol table: the variable is a double.
    EXPECT_EQ(d.Scripter->SymbolTable->GetTypeId(IdOf(d, "d")), typeDOUBLE);
    // The variable is typed as a set; the element type Byte does not show in its type id.
    EXPECT_EQ(d.Scripter->SymbolTable->GetTypeId(IdOf(d, "s")), typeSET);
}

// One type section with a class announced first, a record, a descendant of the announced class and
// then the completed class. TB names TA as its ancestor while TA is still only announced.
TEST(PascalDeclarations, TypeSectionsDeclareRecordsClassesAndForwardClasses)
{
    KrellCompiler c;
    ASSERT_EQ(CompileModule(c, "type TA = class;\n  TR = record\n    x, y: Integer;\n  end;\n"
                               "  TB = class(TA)\n    z: String;\n  end;\n  TA = class\n  end;\n"
                               "var r: TR = (1, 2);"),
              "");
    const TKrellClassList& classes = *c.Scripter->ClassList;
    const TKrellClassRec* r = classes.GetClassById(IdOf(c, "TR"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Kind, 2);
    for (const char* field : {"x", "y"}) {
        const TKrellMemberRec* m = r->FindMemberById(IdOf(c, field));
        ASSERT_NE(m, nullptr) << field;
        EXPECT_EQ(m->Kind, mkField);
        EXPECT_FALSE(m->IsStatic());
        // Fields stand at the level of their record, so the level of x is the id of TR.
        EXPECT_EQ(c.Scripter->SymbolTable->GetLevel(IdOf(c, field)), IdOf(c, "TR")) << field;
    }
    // The ancestor is kept by name and checked after compiling.
    const TKrellClassRec* b = classes.GetClassById(IdOf(c, "TB"));
    ASSERT_NE(b, nullptr);
    // Entries in IdRecList wait for the check after compiling; the first one here is the ancestor
    // TA.
    EXPECT_EQ(b->AncestorName, "TA");
    ASSERT_GE(c.Scripter->IdRecList.Count(), 1);
    EXPECT_EQ(c.Scripter->SymbolTable->GetName(c.Scripter->IdRecList.GetKey(0)), "TA");
    // The forward class is the class completed later.
    const TKrellClassRec* a = c.Scripter->ClassList->FindClass("TA");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(c.Scripter->SymbolTable->GetKind(a->ClassId), KindTYPE);
    EXPECT_EQ(c.Parser->ForwardIds.Count(), 0);
    // The record constant fills the fields of the object made for r.
    EXPECT_EQ(PositionsOf(c, OP_GET_FIELD).size(), 2u);
    EXPECT_EQ(c.Scripter->Code.At(PositionsOf(c, OP_CREATE_OBJECT).front()).Res, IdOf(c, "r"));
}

// A static array type is compiled from the text of a record, and this test fixes that text for
// each form. The arguments are the type's name, the element type's name and id, one pair of bound
// texts per dimension, and whether the elements get a start value. Line ends are \r\n and every
// blank counts.
TEST(PascalDeclarations, StaticArrayRecordTexts)
{
    const std::string one = TKrellPascalParser::StaticArrayText("TV", "INTEGER", typeINTEGER, {{"1", "3"}}, true);
    // For 1..3 the position I1-L1 runs from 0 for the first element to 2 for the last, and H1-L1 =
    // 2 is what temp is made with.
    EXPECT_EQ(one, "record TV\r\n"
                   "  var\r\n"
                   "L1,H1,fItems;\r\n"
                   "procedure Initialize;\r\n"
                   "var V: INTEGER;var I1;\r\n"
                   "begin\r\n"
                   "V := 0;\r\n"
                   "L1:=1;\r\n"
                   "H1:=3;\r\n"
                   "var temp[H1-L1];\r\n"
                   "fItems := temp;\r\n"
                   "KrellFillArray(fItems, V);\r\n"
                   "end;\r\n"
                   "function GetItem(I1);begin\r\n"
                   "result := @ fItems[I1-L1];end;\r\n"
                   "procedure SetItem(I1,Value);begin\r\n"
                   "fItems[I1-L1] := Value;end;\r\n"
                   "property Items[I1] read GetItem write SetItem; default;end;\r\n");
    // Bounds are passed on as text and not evaluated, so n is read when Initialize runs. A second
    // dimension adds L2 and H2, a second index variable and a second subtraction to each access.
    const std::string two =
        TKrellPascalParser::StaticArrayText("TM", "DOUBLE", typeDOUBLE, {{"0", "n"}, {"1", "2"}}, true);
    EXPECT_EQ(two, "record TM\r\n"
                   "  var\r\n"
                   "L1,H1,L2,H2,fItems;\r\n"
                   "procedure Initialize;\r\n"
                   "var V: DOUBLE;var I1,I2;\r\n"
                   "begin\r\n"
                   "V := 0.0;\r\n"
                   "L1:=0;\r\n"
                   "H1:=n;\r\n"
                   "L2:=1;\r\n"
                   "H2:=2;\r\n"
                   "var temp[H1-L1,H2-L2];\r\n"
                   "fItems := temp;\r\n"
                   "KrellFillArray(fItems, V);\r\n"
                   "end;\r\n"
                   "function GetItem(I1,I2);begin\r\n"
                   "result := @ fItems[I1-L1,I2-L2];end;\r\n"
                   "procedure SetItem(I1,I2,Value);begin\r\n"
                   "fItems[I1-L1,I2-L2] := Value;end;\r\n"
                   "property Items[I1,I2] read GetItem write SetItem; default;end;\r\n");
    // Without initialisation the elements are left as made; element types without a start value get no line,
    // and each element takes its own copy of V in a loop.
    const std::string plain = TKrellPascalParser::StaticArrayText("TB", "TFoo", 60, {{"1", "2"}}, false);
    // With false as the last argument, neither the start value of V nor any filling appears:
    // Initialize ends right after temp is stored in fItems.
    EXPECT_NE(plain.find("begin\r\nL1:=1;\r\nH1:=2;\r\nvar temp[H1-L1];\r\nfItems := temp;\r\nend;\r\n"),
              std::string::npos);
    // The same element type with initialisation: there is no V := line, and the loop over I1 takes
    // the place of KrellFillArray.
    EXPECT_NE(TKrellPascalParser::StaticArrayText("TB", "TFoo", 60, {{"1", "2"}}, true)
                  .find("begin\r\nL1:=1;\r\nH1:=2;\r\nvar temp[H1-L1];\r\nfItems := temp;\r\n"
                        "for I1:=L1 to H1 do \r\nfItems[I1-L1] := V;end;\r\n"),
              std::string::npos);
    // The blank after "false;" is part of the generated text and must stay in the expected one.
    EXPECT_NE(TKrellPascalParser::StaticArrayText("T", "BOOLEAN", typeBOOLEAN, {{"1", "2"}}, true)
                  .find("begin\r\nV := false; \r\nL1:=1;"),
              std::string::npos);
    EXPECT_NE(TKrellPascalParser::StaticArrayText("T", "STRING", typeSTRING, {{"1", "2"}}, true)
                  .find("begin\r\nV := \"\";\r\nL1:=1;"),
              std::string::npos);
}

// Compiles an array type as part of a module and checks what remains of the generated record: its
// members, the links of the default property, and line numbers that count only the module's own
// text.
TEST(PascalDeclarations, StaticArrayTypeIsARecordWithADefaultProperty)
{
    KrellCompiler c;
    const int32_t linesBefore = c.Scripter->ScannedLines;
    ASSERT_EQ(CompileModule(c, "var n: Integer;\ntype TM = array[0 .. n + 1, 1..2] of String;\nx := 1;"), "");
    const TKrellClassRec* rec = c.Scripter->ClassList->GetClassById(IdOf(c, "TM"));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->Kind, 2);
    const TKrellSymbolTable& t = *c.Scripter->SymbolTable;
    // Members are found by name index, and Add returns the index of a name. The result is null
    // when the record has no member of that name itself.
    auto member = [&](const char* name) { return rec->FindOwnMember(t.GetNameList().Add(name), false); };
    for (const char* name : {"L1", "H1", "L2", "H2", "fItems", "Initialize", "GetItem", "SetItem", "Items"})
        EXPECT_NE(member(name), nullptr) << name;
    // The flag marks Initialize as the routine that sets up a new record, which is where the
    // bounds and the elements get their values.
    EXPECT_EQ(member("Initialize")->ClassInitializer, 1);
    const TKrellMemberRec* items = member("Items");
    EXPECT_EQ(items->Kind, mkProperty);
    EXPECT_NE(items->Flags & mfDefault, 0);
    // Extra holds the number of indexes of a property, here one for each of the two dimensions.
    EXPECT_EQ(items->Extra, 2);
    EXPECT_EQ(items->ReadId, member("GetItem")->Id);
    EXPECT_EQ(items->WriteId, member("SetItem")->Id);
    // The bound texts reach the initialiser; the code of reading them does not stay in the module.
    bool highFromText = false;
    for (int32_t pos : PositionsOf(c, OP_PLUS))
        highFromText = highFromText || c.Operand(c.Scripter->Code.At(pos).Arg1) == "n";
    EXPECT_TRUE(highFromText);
    // The record text's lines are no lines of the module: the separators left are the module's two line ends.
    std::vector<int32_t> lines;
    // The Arg2 of a line marker is its line number. The module text has three lines and so two
    // line ends, 1 and 2; markers from the record's many lines would appear here as extra numbers.
    for (int32_t pos : PositionsOf(c, OP_SEPARATOR))
        lines.push_back(c.Scripter->Code.At(pos).Arg2);
    EXPECT_EQ(lines, std::vector<int32_t>({1, 2}));
    // The count of scanned lines must grow by the same two, or the size reported for a script
    // would include generated text.
    EXPECT_EQ(c.Scripter->ScannedLines - linesBefore, 2);
}

// A dynamic array type gets an instruction that creates it, carrying the element type in Arg2. It
// must be found both in the global definition list, which does not belong to this compiler, and in
// the scripter's own class list.
TEST(PascalDeclarations, DynamicArrayTypesAreRegisteredGlobally)
{
    KrellCompiler c;
    ASSERT_EQ(CompileModule(c, "type TIntArray = array of Integer;"), "");
    const std::vector<int32_t> creates = PositionsOf(c, OP_CREATE_DYNAMIC_ARRAY_TYPE);
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(c.Scripter->Code.At(creates[0]).Arg2, typeINTEGER);
    const TKrellClassDefinition* d = GlobalDefinitionList->FindClassDef("TIntArray");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ClassKind, ckDynArray);
    EXPECT_NE(c.Scripter->ClassList->FindClass("TIntArray"), nullptr);
}

// ---- variables -----------------------------------------------------------------------------------------------------

TEST(PascalDeclarations, VariablesCompileTheirObjectsAndValuesInPlace)
{
    // Each row names the variable to look at and the code that follows its DECLARE. The variable
    // has to be the last declaration of the text, because everything up to the module's FINALLY is
    // taken as its snippet.
    struct TCase {
        const char* Text;
        const char* Name;
        // The opcodes of the variable's snippet after its DECLARE.
        const char* Ops;
    } cases[] = {
        {"var s: String[20];", "s", ":= PUSH CREATE SHORT STRING HALT NOP SKIP := HALT"},
        {"var a[5, 5] of Double;", "a", ":= PUSH := PUSH CREATE ARRAY HALT"},
        {"var x: Integer = 5;", "x", "NOP SKIP := HALT"},
        {"var b: Boolean;", "b", "NOP SKIP := HALT"},
        {"type TFoo = class\nend;\nvar f: TFoo;", "f", "EVAL WITH CHECK_CLASS CREATE OBJECT HALT"},
    };
    for (const TCase& tc : cases) {
        KrellCompiler c;
        ASSERT_EQ(CompileModule(c, tc.Text), "") << tc.Text;
        const int32_t v = IdOf(c, tc.Name);
        int32_t declare = 0;
        // A text may declare more than one thing, so the DECLARE is picked by the variable's id.
        // The search leaves 0 if there is none, which the ASSERT below catches, as code positions
        // start at 1.
        for (int32_t pos : PositionsOf(c, OP_DECLARE))
            if (c.Scripter->Code.At(pos).Arg1 == v)
                declare = pos;
        ASSERT_NE(declare, 0) << tc.Text;
        const int32_t end = PositionsOf(c, OP_FINALLY).front();
        std::string ops;
        for (int32_t pos = declare + 1; pos < end; ++pos)
            if (c.Scripter->Code.At(pos).Op != OP_SEPARATOR)
                ops += (ops.empty() ? "" : " ") + GetOperatorName(c.Scripter->Code.At(pos).Op);
        EXPECT_EQ(ops, tc.Ops) << tc.Text;
        // Variables declared outside a unit, program or namespace are members of the nameless
        // namespace, the first record of the class list.
        const TKrellMemberRec* m = c.Scripter->ClassList->GetRecord(0)->FindMemberById(v);
        ASSERT_NE(m, nullptr) << tc.Text;
        EXPECT_TRUE(m->IsStatic());
        EXPECT_GT(m->Address, 0);
    }

    const TKrellSymbolTable* t = nullptr;
    KrellCompiler s;
    ASSERT_EQ(CompileModule(s, "var s: String[20];"), "");
    t = s.Scripter->SymbolTable.get();
    EXPECT_EQ(s.Scripter->Code.At(PositionsOf(s, OP_CREATE_SHORT_STRING).front()).Arg2, 20);
    // The declared length is kept with the variable as well as in the instruction that creates the
    // string.
    EXPECT_EQ(t->GetCount(IdOf(s, "s")), 20);

    KrellCompiler a;
    ASSERT_EQ(CompileModule(a, "var a[5, 5] of Double;"), "");
    const TKrellInstruction& create = a.Scripter->Code.At(PositionsOf(a, OP_CREATE_ARRAY).front());
    // For an array, Arg2 is the number of dimensions and Res the element type. The two sizes
    // themselves are pushed before it, which is why the expected code above has two PUSH.
    EXPECT_EQ(create.Arg2, 2);
    EXPECT_EQ(create.Res, typeDOUBLE);
    EXPECT_EQ(a.Scripter->SymbolTable->GetRank(IdOf(a, "a")), 2);

    KrellCompiler x;
    ASSERT_EQ(CompileModule(x, "var x: Integer = 5;"), "");
    const int32_t xid = IdOf(x, "x");
    // A constant start value is stored in the symbol entry while compiling, and the assignment is
    // emitted as well, so running the snippet sets the variable to 5 again.
    EXPECT_EQ(x.Scripter->SymbolTable->GetInitialized(xid), 1);
    EXPECT_EQ(ValueOf(x, xid).AsInteger(), 5);
    const TKrellInstruction& assign = x.Scripter->Code.At(PositionsOf(x, OP_ASSIGN).front());
    EXPECT_EQ(assign.Arg1, xid);
    EXPECT_EQ(ValueOf(x, assign.Arg2).AsInteger(), 5);
    EXPECT_EQ(x.Scripter->Code.At(x.Scripter->ClassList->GetRecord(0)->FindMemberById(xid)->Address).Op, OP_NOP);

    // An object type is checked after compiling; a local inside a routine is neither a member nor released.
    KrellCompiler f;
    ASSERT_EQ(CompileModule(f, "type TFoo = class\nend;\nprocedure P;\nvar o: TFoo;\nbegin\nend;"), "");
    // Only the type of o is waiting to be checked.
    ASSERT_EQ(f.Scripter->IdRecList.Count(), 1);
    EXPECT_EQ(f.Scripter->IdRecList.GetKey(0), IdOf(f, "TFoo"));
    const int32_t o = IdOf(f, "o");
    EXPECT_TRUE(f.Scripter->SymbolTable->IsLocal(o));
    // A local is released by its own instruction when the routine ends, so the module's closing
    // part holds no DESTROY INTF for it.
    EXPECT_EQ(f.Scripter->Code.At(PositionsOf(f, OP_DESTROY_LOCAL_VAR).front()).Arg1, o);
    EXPECT_TRUE(PositionsOf(f, OP_DESTROY_INTF).empty());
}

// ---- routines ------------------------------------------------------------------------------------------------------

TEST(PascalDeclarations, RoutineHeaderLaysOutResultSelfAndParameters)
{
    // Checks the order of symbol entries that callers and the body rely on: the routine at f, its
    // result at f + 1, and the parameters reached through GetParamId, which counts from 1. A group
    // such as a, b: Integer gives each name the type of the group.
    KrellCompiler c;
    ASSERT_EQ(CompileModule(c, Modules()[12].Text), "");
    const TKrellSymbolTable& t = *c.Scripter->SymbolTable;
    const int32_t f = IdOf(c, "F");
    EXPECT_EQ(t.GetKind(f), KindSUB);
    EXPECT_EQ(t.GetCount(f), 3);
    EXPECT_EQ(t.GetMiscByte(f), 4);
    EXPECT_EQ(t.GetTypeId(f), typeBOOLEAN);
    EXPECT_EQ(t.GetName(f + 1), "result");
    EXPECT_EQ(t.GetTypeId(f + 1), typeBOOLEAN);
    const char* names[] = {"a", "b", "c"};
    const int32_t types[] = {typeINTEGER, typeINTEGER, typeSTRING};
    for (int32_t i = 1; i <= 3; ++i) {
        const int32_t p = t.GetParamId(f, i);
        EXPECT_EQ(t.GetName(p), names[i - 1]);
        EXPECT_EQ(t.GetTypeId(p), types[i - 1]);
        EXPECT_EQ(t.GetRank(p), -1);
    }
    // Misc is 1 for a parameter passed by reference; a var parameter has it here, and an out
    // parameter in the next test.
    EXPECT_EQ(t.GetMisc(t.GetParamId(f, 3)), 1);
    const TDefaultParameterList& defaults = c.Scripter->DefaultParameters;
    ASSERT_EQ(defaults.Count(), 1);
    EXPECT_EQ(defaults.GetRec(0)->RoutineId, f);
    // Despite its name, ParamIndex holds the symbol id of the parameter and not its position 3.
    EXPECT_EQ(defaults.GetRec(0)->ParamIndex, t.GetParamId(f, 3));
    EXPECT_EQ(defaults.GetRec(0)->Value.AsString(), "x");
    // The entry point follows the GO that jumps over the body; the body ends in RET with the statement flag.
    const int32_t go = PositionsOf(c, OP_GO).front();
    // The routine's value is the position just after the GO. Normal flow takes the GO to the
    // instruction after RET, so the body runs only when it is called.
    EXPECT_EQ(ValueOf(c, f).AsInteger(), go + 1);
    const std::vector<int32_t> rets = PositionsOf(c, OP_RET);
    ASSERT_EQ(rets.size(), 1u);
    EXPECT_EQ(c.Scripter->Code.At(rets[0]).StopPoint, 1);
    EXPECT_EQ(ValueOf(c, c.Scripter->Code.At(go).Arg1).AsInteger(), rets[0] + 1);
}

// Three headers that need special care: an out parameter, a parameter whose type is not declared
// anywhere, and a const parameter without a type.
TEST(PascalDeclarations, OutParametersAndTypesResolvedLater)
{
    KrellCompiler c;
    ASSERT_EQ(CompileModule(c, "procedure Q(out r: Integer; p: TLater; const k);\nbegin\nend;"), "");
    const TKrellSymbolTable& t = *c.Scripter->SymbolTable;
    const int32_t q = SubOf(c, "Q");
    EXPECT_EQ(t.GetCount(q), 3);
    EXPECT_EQ(t.GetName(t.GetParamId(q, 1)), "r");
    EXPECT_EQ(t.GetMisc(t.GetParamId(q, 1)), 1);
    // A type not known yet: the parameter keeps its name for later, typed VARIANT, and the name got no entry.
    const int32_t p = t.GetParamId(q, 2);
    EXPECT_EQ(t.GetName(p), "p");
    EXPECT_EQ(t.GetTypeId(p), typeVARIANT);
    EXPECT_EQ(t.GetNameList()[t.GetTypeNameIndex(p)], "TLater");
    EXPECT_EQ(IdOf(c, "TLater"), 0);
    // The SET TYPE instruction names the parameter whose type is still to be settled.
    const TKrellInstruction& setType = c.Scripter->Code.At(PositionsOf(c, OP_SET_TYPE).front());
    EXPECT_EQ(setType.Arg1, p);
    EXPECT_EQ(t.GetName(t.GetParamId(q, 3)), "k");
    // Const parameters are kept in the parser's list of constants, the third one without a type
    // included.
    EXPECT_GE(c.Parser->ConstIds.IndexOf(t.GetParamId(q, 3)), 0);
    // The word out is read as a modifier and must not become a symbol.
    EXPECT_EQ(IdOf(c, "out"), 0);
}

// A header written a second time, after forward or after its class, must be matched with the first
// one. Its own entries are taken back, so the routine and its parameters keep the ids that earlier
// code may already refer to.
TEST(PascalDeclarations, CompletedHeadersLeaveNoSecondEntries)
{
    KrellCompiler c;
    ASSERT_EQ(CompileModule(c, "procedure P(a: Integer); forward;\nprocedure P(a: Integer);\nbegin\n  a := 1;\nend;"),
              "");
    const TKrellSymbolTable& t = *c.Scripter->SymbolTable;
    int32_t subs = 0;
    int32_t as = 0;
    for (int32_t id = 47; id <= t.Card; ++id) {
        if (t.GetNameIndex(id) == 0)
            continue;
        // Two entries named P, or two named a, would mean that the second header had left its
        // symbols in the table.
        subs += t.GetName(id) == "P" ? 1 : 0;
        as += t.GetName(id) == "a" ? 1 : 0;
    }
    EXPECT_EQ(subs, 1);
    EXPECT_EQ(as, 1);
    EXPECT_EQ(PositionsOf(c, OP_RET).size(), 1u);
    // The body assigns the parameter of the first header.
    const int32_t p = IdOf(c, "P");
    // The first assignment of the module is a := 1 in the body, and its target must be the
    // parameter entry made by the first header.
    EXPECT_EQ(c.Scripter->Code.At(PositionsOf(c, OP_ASSIGN).front()).Arg1, t.GetParamId(p, 1));

    // A method body written after its class: one body, Self typed with the class, opened after the namespaces.
    KrellCompiler m;
    ASSERT_EQ(CompileModule(m, Modules()[14].Text), "");
    const int32_t bar = IdOf(m, "Bar");
    const int32_t foo = IdOf(m, "TFoo");
    // In a method the entry two places after the routine, behind the result, is Self.
    EXPECT_EQ(m.Scripter->SymbolTable->GetName(bar + 2), "Self");
    EXPECT_EQ(m.Scripter->SymbolTable->GetTypeId(bar + 2), foo);
    EXPECT_EQ(PositionsOf(m, OP_RET).size(), 1u);
    std::vector<int32_t> opened;
    for (int32_t pos : PositionsOf(m, OP_BEGIN_WITH))
        opened.push_back(m.Scripter->Code.At(pos).Arg1);
    // The order decides which scope a plain name is looked up in first: the nameless namespace is
    // opened first, then the class, then Self as the innermost.
    EXPECT_EQ(opened, std::vector<int32_t>({m.Scripter->SymbolTable->NonameNamespaceId, foo, bar + 2}));

    // A class function has no Self: the class itself is opened.
    KrellCompiler s;
    ASSERT_EQ(CompileModule(s, Modules()[15].Text), "");
    const int32_t make = IdOf(s, "Make");
    const int32_t sfoo = IdOf(s, "TFoo");
    EXPECT_NE(s.Scripter->SymbolTable->GetName(make + 2), "Self");
    EXPECT_EQ(s.Scripter->SymbolTable->GetTypeId(make), sfoo);
    EXPECT_TRUE(s.Scripter->ClassList->GetClassById(sfoo)->FindMemberById(make)->IsStatic());
    std::vector<int32_t> sopened;
    for (int32_t pos : PositionsOf(s, OP_BEGIN_WITH))
        sopened.push_back(s.Scripter->Code.At(pos).Arg1);
    // Two scopes instead of three, as there is no object whose members could be used without a
    // prefix.
    EXPECT_EQ(sopened, std::vector<int32_t>({s.Scripter->SymbolTable->NonameNamespaceId, sfoo}));
}

// Members under each visibility word, with and without class, and properties with and without
// indexes. Flags are compared as whole numbers, so an extra bit also fails the test.
TEST(PascalDeclarations, ClassMembersTakeVisibilityStaticFlagsAndIndexGroups)
{
    KrellCompiler c;
    ASSERT_EQ(CompileModule(c, "type TFoo = class\n  private\n    a: Integer;\n  protected\n    b: Integer;\n"
                               "  public\n    class var s: Integer;\n"
                               "    function G(x, y: Integer; z: String): Integer;\n    begin end;\n"
                               "    property P[x, y: Integer; z: String]: Integer read G;\n"
                               "    class property Q: Integer read s write s;\n"
                               "    class TInner\n    end;\n  end;"),
              "");
    const TKrellClassRec* foo = c.Scripter->ClassList->GetClassById(IdOf(c, "TFoo"));
    ASSERT_NE(foo, nullptr);
    TKrellNameList& names = c.Scripter->SymbolTable->GetNameList();
    // Looks at the members of TFoo itself; the name list is taken without const because Add may
    // insert a name.
    auto member = [&](const char* name) { return foo->FindOwnMember(names.Add(name), false); };
    EXPECT_EQ(member("a")->Flags, mfPrivate);
    EXPECT_EQ(member("b")->Flags, 16);
    // 2 is the bit for public members, as the plain public function G shows with just 2; class var
    // adds the static bit.
    EXPECT_EQ(member("s")->Flags, 2 | mfStatic);
    EXPECT_EQ(member("G")->Flags, 2);
    const TKrellMemberRec* p = member("P");
    EXPECT_EQ(p->Kind, mkProperty);
    // The indexes are counted one by one and not by group: x and y from the first group and z from
    // the second make 3, the same number of parameters as in G.
    EXPECT_EQ(p->Extra, 3);
    EXPECT_EQ(p->ReadId, SubOf(c, "G"));
    EXPECT_EQ(p->Flags & mfDefault, 0);
    const TKrellMemberRec* q = member("Q");
    EXPECT_EQ(q->Flags, 2 | mfStatic);
    // A property may read and write a field directly; both ids then name that field.
    EXPECT_EQ(q->ReadId, IdOf(c, "s"));
    EXPECT_EQ(q->WriteId, IdOf(c, "s"));
    // The visibility words are consumed by the parser and get no entry.
    EXPECT_EQ(IdOf(c, "protected"), 0);
    // A nested class is a member of its class.
    EXPECT_NE(foo->FindNestedClassId(names.Add("TInner")), 0);
}

// Directives stand only in the class, while the bodies come later with plain headers, so this also
// shows that completing a method keeps what its first header set.
TEST(PascalDeclarations, VirtualMethodsAndCallingConventions)
{
    KrellCompiler c;
    ASSERT_EQ(CompileModule(c,
                            "type TFoo = class\n  procedure A; virtual;\n  procedure B; override; stdcall;\n"
                            "  procedure C; reintroduce; overload;\nend;\n"
                            "procedure TFoo.A; begin end;\nprocedure TFoo.B; begin end;\nprocedure TFoo.C; begin end;"),
              "");
    const TKrellSymbolTable& t = *c.Scripter->SymbolTable;
    const TKrellClassRec* foo = c.Scripter->ClassList->GetClassById(IdOf(c, "TFoo"));
    for (const char* name : {"A", "B", "C"}) {
        const int32_t id = IdOf(c, name);
        // virtual and override both make a method virtual; reintroduce does not, so C stays an
        // ordinary method.
        const bool isVirtual = std::string(name) != "C";
        EXPECT_EQ(t.IsVirtual(id), isVirtual) << name;
        EXPECT_EQ((foo->FindMemberById(id)->Flags & mfVirtual) != 0, isVirtual) << name;
        // The words read as directives leave no entries behind.
        EXPECT_EQ(t.GetCount(id), 0);
    }
    EXPECT_EQ(t.GetCallConv(IdOf(c, "B")), ccStdCall);
    // A has no convention in its directives and gets the default, register.
    EXPECT_EQ(t.GetCallConv(IdOf(c, "A")), ccRegister);
    EXPECT_EQ(IdOf(c, "reintroduce"), 0);
    EXPECT_EQ(IdOf(c, "override"), 0);
}

// An external routine has no body: its entry links to one entry for the library's name and another
// for the export's name. The export takes the routine's own name unless a name clause gives
// another, as MB does with MessageBeep.
TEST(PascalDeclarations, ExternalRoutinesNameTheirLibraryAndRoutine)
{
    struct TCase {
        const char* Text;
        const char* Routine;
        int32_t Params;
        const char* Library;
        const char* LibraryRoutine;
        int32_t Convention;
    } cases[] = {
        {"procedure Beep; external 'user32.dll';", "Beep", 0, "user32.dll", "Beep", ccRegister},
        {"function MB(a: Integer): Integer; stdcall; external 'user32.dll' name 'MessageBeep';", "MB", 1, "user32.dll",
         "MessageBeep", ccStdCall},
    };
    for (const TCase& tc : cases) {
        KrellCompiler c;
        ASSERT_EQ(CompileModule(c, tc.Text), "") << tc.Text;
        const TKrellSymbolTable& t = *c.Scripter->SymbolTable;
        const int32_t s = SubOf(c, tc.Routine);
        EXPECT_EQ(t.GetCount(s), tc.Params);
        EXPECT_EQ(t.GetName(t.GetDllNameId(s)), tc.Library) << tc.Text;
        EXPECT_EQ(t.GetName(t.GetRoutineNameId(s)), tc.LibraryRoutine) << tc.Text;
        EXPECT_EQ(t.GetNext(s), 0);
        EXPECT_EQ(t.GetCallConv(s), tc.Convention);
        // There is no code to enter, so the value that would hold the entry point stays empty, and
        // the module contains no RET.
        EXPECT_EQ(ValueOf(c, s).VType, varEmpty);
        EXPECT_TRUE(PositionsOf(c, OP_RET).empty());
    }
}

// The link step binds an external routine to the library export its entries name, the library name as written.
TEST(PascalDeclarations, ExternalRoutinesBindAtLink)
{
    KrellCompiler missing;
    ASSERT_EQ(CompileModule(missing, "procedure Beep; external 'user32.dll';"), "");
    // Compiling only records the names; a library that cannot be loaded is reported at this later
    // step. The blank at the end belongs to the message.
    EXPECT_EQ(ErrorOf([&] { missing.Scripter->SymbolTable->CreateDelegates(1); }), "Cannot load dll user32.dll ");

    KrellCompiler found;
    // This half of the test loads a real shared library, so it needs a system where libm.so.6 can
    // be found.
    ASSERT_EQ(CompileModule(found, "function Cos(x: Double): Double; cdecl; external 'libm.so.6' name 'cos';"), "");
    found.Scripter->SymbolTable->CreateDelegates(1);
    const int32_t s = SubOf(found, "Cos");
    // The routine is a member of the nameless namespace. After linking, its member record has a
    // method definition that carries the address of the export.
    const TKrellMemberRec* m = found.Scripter->ClassList->GetRecord(0)->FindMemberById(s);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->Definition, nullptr);
    EXPECT_NE(static_cast<const TKrellMethodDefinition*>(m->Definition)->ExternalAddress, nullptr);
}

// The symbol is named with the operator as the machine spells it, not as Pascal does: mod is
// entered as % and <> as !=. For + the two are the same.
TEST(PascalDeclarations, OperatorRoutinesUseTheMachinesSpelling)
{
    struct TCase {
        const char* Operator;
        const char* Name;
    } cases[] = {{"+", "+"}, {"mod", "%"}, {"=", "=="}, {"<>", "!="}, {"shl", "<<"}, {"shr", ">>"}};
    for (const TCase& tc : cases) {
        KrellCompiler c;
        const std::string text = std::string("type TVec = class\n  class operator ") + tc.Operator +
                                 " (a, b: TVec): TVec;\n  begin end;\nend;";
        ASSERT_EQ(CompileModule(c, text), "") << tc.Operator;
        // The lookup uses the machine's spelling and gives 0 if the parser kept the Pascal one.
        const int32_t op = IdOf(c, tc.Name);
        ASSERT_NE(op, 0) << tc.Operator;
        EXPECT_EQ(c.Scripter->SymbolTable->GetKind(op), KindSUB);
        // Only the two operands count as parameters.
        EXPECT_EQ(c.Scripter->SymbolTable->GetCount(op), 2);
        EXPECT_NE(c.Scripter->ClassList->GetClassById(IdOf(c, "TVec"))->FindMemberById(op), nullptr);
    }
}

// An assignment into an Integer or a string variable converts (rounds a real, cuts a short string), so the
// instruction computing the value never writes into such a variable itself; an untyped one still takes it.
TEST(PascalDeclarations, TypedTargetsKeepTheirAssignment)
{
    struct TCase {
        const char* Text;
        // True when the instruction writes its result straight into the variable, so that no
        // assignment follows it.
        bool Folded;
    } cases[] = {
        {"var i: Integer;\ni := 7 / 2;", false},
        {"var s: String[2];\ns := 'abc' + 'd';", false},
        {"var d: Double;\nd := 7 / 2;", true},
        {"v := 7 / 2;", true},
    };
    for (const TCase& tc : cases) {
        SCOPED_TRACE(tc.Text);
        KrellCompiler c;
        ASSERT_EQ(CompileModule(c, tc.Text), "");
        const TKrellCode& code = c.Scripter->Code;
        // Each text has exactly one computing instruction, either a division or an addition.
        // Collecting both kinds and asserting a single hit lets one loop serve all rows.
        std::vector<int32_t> ops = PositionsOf(c, OP_DIVIDE);
        for (int32_t pos : PositionsOf(c, OP_PLUS))
            ops.push_back(pos);
        ASSERT_EQ(ops.size(), 1u);
        const TKrellInstruction& op = code.At(ops[0]);
        const TKrellSymbolTable& t = *c.Scripter->SymbolTable;
        // Names of temporaries start with "$$", and rfind from position 0 tests just that prefix.
        // A result outside the temporaries therefore means that the computation was folded into
        // the variable.
        EXPECT_EQ(t.GetName(op.Res).rfind("$$", 0) != 0, tc.Folded) << t.GetName(op.Res);
        // The two checks belong together: a result in a temporary must be followed by the
        // assignment that converts it, and a folded one must not be.
        EXPECT_EQ(code.At(ops[0] + 1).Op == OP_ASSIGN, !tc.Folded);
    }
}

// The default a + 1 is not a constant, so the code compiled for it is removed again together with
// its symbols. The parameter still gets a default record, with an empty value.
TEST(PascalDeclarations, NonConstantDefaultLeavesNoCode)
{
    KrellCompiler c;
    ASSERT_EQ(CompileModule(c, "var a: Integer;\nprocedure P(x: Integer = a + 1);\nbegin\nend;\nvar b: Integer;"), "");
    EXPECT_TRUE(PositionsOf(c, OP_PLUS).empty());
    // Looking a name up emits EVAL WITH, so reading the identifier a would show here if its code
    // had been left in place.
    for (int32_t pos = c.FirstPosition; pos <= c.Scripter->Code.Card; ++pos)
        EXPECT_NE(c.Scripter->Code.At(pos).Op, OP_EVAL_WITH) << c.Line(pos);
    const TDefaultParameterList& defaults = c.Scripter->DefaultParameters;
    ASSERT_EQ(defaults.Count(), 1);
    EXPECT_EQ(defaults.GetRec(0)->ParamIndex, c.Scripter->SymbolTable->GetParamId(IdOf(c, "P"), 1));
    EXPECT_EQ(defaults.GetRec(0)->Value.VType, varEmpty);
    // b takes the entries the default's expression used; no instruction refers to them.
    const int32_t b = IdOf(c, "b");
    int32_t uses = 0;
    for (int32_t pos = c.FirstPosition; pos <= c.Scripter->Code.Card; ++pos) {
        const TKrellInstruction& ins = c.Scripter->Code.At(pos);
        // Line markers are left out because their operands hold line numbers and levels, not
        // symbol ids, and could equal b by chance.
        uses += ins.Op != OP_SEPARATOR && (ins.Arg1 == b || ins.Res == b) ? 1 : 0;
    }
    EXPECT_EQ(uses, 3); // DECLARE, the := of its start value and DESTROY INTF
}

// ---- failures ------------------------------------------------------------------------------------------------------

TEST(PascalDeclarations, FailuresCarryMessageLineAndColumn)
{
    struct TCase {
        const char* Text;
        const char* Error;
    } cases[] = {
        {"type TA = class;\nx := 1;", "Unsatisfied forward declaration TA @1:7"},
        {"type TFoo = class\n  procedure Bar;\nend;", "Unsatisfied forward declaration Bar @2:4"},
        {"var c: Char;", "type CHAR not found @1:11"},
        {"procedure TFoo.Bar;\nbegin\nend;", "Undeclared identifier TFoo @1:8"},
        {"var x: Integer;\nvar x: Integer;", "Redeclared identifier x @2:5"},
        {"procedure P;\nvar y: Integer;\n  y: String;\nbegin\nend;", "Redeclared identifier y @3:3"},
        {"type T = class\n  function G(a, b: Integer): Integer;\n  begin end;\n"
         "  property P[I: Integer]: Integer read G;\nend;",
         "Not enough parameters @4:40"},
        {"type T = class\n  function G: Integer;\n  begin end;\n  property P[I: Integer]: Integer read G;\nend;",
         "Too many parameters @4:40"},
        {"type T = class\n  property P: Integer write W write W;\nend;", "\";\" expected, but \"write\" found @2:34"},
        {"type T = class\n  property P: Integer;\nend;", "\"read\" expected, but \";\" found @2:21"},
        {"type T = class\n  class operator and (a, b: T): T;\n  begin end;\nend;",
         "Overloadable operator expected @2:19"},
        {"type TFoo = class\nend;\nprocedure TFoo.Bar;\nbegin\nend;", "Property \"Bar\" not found @3:18"},
        {"const x = 1;\nx := 2;", "Cannot assign constant x @2:6"},
        {"var a[10];\na[1, 2] := 3;", "Rank mismatch @2:6"},
        {"procedure P;\nx := 1;", "\"begin\" expected, but \"x\" found @2:0"},
    };
    for (const TCase& tc : cases) {
        // A new compiler for each row, so that nothing a failed compilation left behind can affect
        // the next text.
        KrellCompiler c;
        EXPECT_EQ(CompileModule(c, tc.Text), tc.Error) << tc.Text;
    }
}

} // namespace
} // namespace vx
