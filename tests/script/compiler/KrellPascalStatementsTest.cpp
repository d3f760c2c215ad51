// Pascal statements and the parser's shared constructs, compiled the way a scripter compiles a module: the code
// shape of each construct (opcode order worked out by hand, and a golden listing of every snippet), the failures
// with their line and column, and the limits on array literals, argument masks and nesting.
#include "script/compiler/KrellCompileFixture.h"
#include "script/core/HClassesList.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellOpcodes.h"
#include "script/core/KrellSymbolTable.h"
#include "support/ErrorText.h"
#include "support/Goldens.h"
#include "support/TempFolder.h"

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

// The opcode names of the snippet's code, line separators left out, joined by blanks.
std::string Ops(const KrellCompiler& c)
{
    // Some opcode names contain blanks, such as CREATE ARRAY, so the joined string is good for
    // comparing but cannot be split back into instructions.
    std::string out;
    const TKrellCode& code = c.Scripter->Code;
    for (int32_t pos = c.FirstPosition; pos <= code.Card; ++pos) {
        // Skipping separators keeps the expected shape independent of how many lines a snippet is
        // written on.
        if (code.At(pos).Op == OP_SEPARATOR)
            continue;
        if (!out.empty())
            out += ' ';
        out += GetOperatorName(code.At(pos).Op);
    }
    return out;
}

// The positions of the instructions with that opcode in the snippet's code.
std::vector<int32_t> PositionsOf(const KrellCompiler& c, int32_t op)
{
    // The positions come out in ascending order, so front() is the first instruction emitted and
    // tests can pair entry n with the nth construct in the source.
    std::vector<int32_t> found;
    const TKrellCode& code = c.Scripter->Code;
    for (int32_t pos = c.FirstPosition; pos <= code.Card; ++pos)
        if (code.At(pos).Op == op)
            found.push_back(pos);
    return found;
}

// Finds the one instruction with an opcode and reports a test failure if there are none or
// several. The result refers into the scripter's code, so it must not be used after the compiler
// is destroyed.
const TKrellInstruction& Only(const KrellCompiler& c, int32_t op)
{
    const std::vector<int32_t> found = PositionsOf(c, op);
    // EXPECT is used because the ASSERT macros return without a value, which a function returning
    // a reference cannot do.
    EXPECT_EQ(found.size(), 1u) << GetOperatorName(op);
    // With nothing found, position 0 stands in, since front() on an empty vector is undefined. The
    // failure has already been recorded by then.
    return c.Scripter->Code.At(found.empty() ? 0 : found.front());
}

// Reads the value held in the symbol table after compiling. The tests use it for constants pushed
// by the code and for labels, whose value is a code position.
Variant ValueOf(const KrellCompiler& c, int32_t id)
{
    Variant v;
    c.Scripter->SymbolTable->GetVariant(id, v);
    return v;
}

// A class TFoo with a method of that name and one parameter A, open as the current routine: the scope that
// inherited needs.
std::function<void(TKrellPascalParser&)> InsideMethod(const std::string& method)
{
    // The method name is captured by value because the returned function outlives the reference
    // parameter.
    return [method](TKrellPascalParser& p) {
        const int32_t cls = p.NewTempVar();
        p.SetName(cls, "TFoo");
        p.SetKind(cls, KindTYPE);
        // The class scope is opened before the routine's, which then names cls as the class it
        // belongs to. This is what tells a method from a plain routine when inherited is compiled.
        p.Levels.PushClass(cls, 0, 1, 1, 0);
        const int32_t sub = p.NewTempVar();
        p.SetName(sub, method);
        p.SetKind(sub, KindSUB);
        // The count covers the parameter A, but not the result or Self. A bare `inherited;` passes
        // the parameter on, which shows as one PUSH before its CALL.
        p.SetCount(sub, 1);
        // The order of these calls lays out the routine's entries: result, Self, then the
        // parameter.
        p.NewTempVar(); // result
        p.NewTempVar(); // Self
        p.SetName(p.NewTempVar(), "A");
        p.Levels.PushSub(sub, cls, 0);
    };
}

// One row of the shape table. Rows without Prepare compile at module level, and those that need a
// method scope or a unit source set it up there.
struct TSnippet {
    const char* Name;
    const char* Text;
    // The opcodes of its code without separators, from the statement rules.
    const char* Ops;
    std::function<void(TKrellPascalParser&)> Prepare = nullptr;
};

// The table is built once and the returned reference stays valid. Its order is also the order of
// the sections in the golden file, so moving or renaming a row changes the golden text.
const std::vector<TSnippet>& Snippets()
{
    // Undeclared names cost an EVAL WITH where they are used, while names the parser knows do not:
    // in `on E do y := E` only y gets one. A case range such as `2..5` becomes >= <= AND, and the
    // list `1, 3` becomes = = OR. Array ranges are expanded while compiling, so `[1..3, 7]` stores
    // four elements, each as PUSH PUSH PUT PROPERTY. A downto loop tests with >= but still steps
    // with +.
    static const std::vector<TSnippet> snippets = {
        {"compound closed by end and a full stop", "begin x := 1; begin end; end. y := 2", "NOP EVAL WITH :="},
        {"print", "print 1, 'a';", "PRINT PRINT"},
        {"println", "println x;", "EVAL WITH PRINT PRINT"},
        {"page text", "<p>\\%s=n</p><?qen print 1; ?>tail",
         "PUSH CREATE ARRAY PUSH EVAL WITH PUSH PUT PROPERTY PUSH PUSH CALL DESTROY OBJECT PRINT HTML PRINT PRINT "
         "HTML"},
        {"if else", "if a then\n  x := 1\nelse\n  x := 2;",
         "EVAL WITH GO_FALSE NOP EVAL WITH NOP := GO NOP EVAL WITH :="},
        {"case with range", "case x of\n  1: a := 1;\n  2..5: a := 2;\nelse a := 3 end;",
         "EVAL WITH = GO_FALSE NOP EVAL WITH := GO >= <= AND GO_FALSE NOP EVAL WITH := GO NOP EVAL WITH :="},
        {"case label list", "case x of 1, 3: a := 1; end;", "EVAL WITH = = OR GO_FALSE NOP EVAL WITH := GO"},
        {"for to", "for i := 1 to n do s := s + i;",
         "EVAL WITH := EVAL WITH <= GO_FALSE NOP EVAL WITH EVAL WITH EVAL WITH + + GO"},
        {"for downto", "for i := 3 downto 1 do p(i);",
         "EVAL WITH := >= GO_FALSE NOP EVAL WITH EVAL WITH PUSH CALL + GO"},
        {"while", "while a < 3 do a := a + 1;", "EVAL WITH < GO_FALSE NOP EVAL WITH EVAL WITH + GO"},
        {"repeat", "repeat a := a + 1 until a > 3;", "NOP EVAL WITH EVAL WITH + EVAL WITH > GO_FALSE"},
        {"labelled break", "label L;\nL: while a do\n  while b do break L;",
         "SET LABEL EVAL WITH GO_FALSE EVAL WITH GO_FALSE EXIT GO GO"},
        {"continue", "while a do continue;", "EVAL WITH GO_FALSE EXIT GO"},
        {"exit", "exit;", "EXIT0 EXIT"},
        {"halt", "halt;", "HALT GLOBAL"},
        {"with", "with o, p do x := 1;",
         "EVAL WITH BEGIN WITH EVAL WITH BEGIN WITH NOP EVAL WITH := END WITH END WITH"},
        {"with a call", "with f(1) do x := 1;", "EVAL WITH := PUSH CALL := BEGIN WITH NOP EVAL WITH := END WITH"},
        {"try except on", "try x := 1; except on E do y := E; end;",
         "TRY_ON NOP EVAL WITH := GO CATCH NOP EVAL WITH := TRY_OFF"},
        {"try except", "try x := 1; except y := 2; end;", "TRY_ON NOP EVAL WITH := GO CATCH NOP EVAL WITH := TRY_OFF"},
        {"try finally", "try x := 1; finally y := 2; end;",
         "TRY_ON NOP EVAL WITH := GO FINALLY NOP EVAL WITH := EXIT ON ERROR TRY_OFF"},
        {"raise", "raise x;", "EVAL WITH THROW"},
        {"raise again", "raise;", "THROW"},
        {"inherited", "inherited;", "CREATE REF PUSH CALL", InsideMethod("Create")},
        // x is declared nowhere: inside a method it may be a member that only the run finds.
        {"inherited name", "inherited Foo(1, x);", "CREATE REF := PUSH EVAL WITH PUSH CALL", InsideMethod("Bar")},
        {"inherited name without arguments", "inherited Foo;", "CREATE REF CALL", InsideMethod("Bar")},
        {"call chain", "f(1).g(2);", "NOP EVAL WITH := PUSH CALL CREATE REF := PUSH CALL"},
        {"function result", "Bar := 5;", "NOP :=", InsideMethod("Bar")},
        {"nil assignment", "x := nil;", "NOP EVAL WITH DESTROY INTF :="},
        {"delete", "delete x;", "EVAL WITH RELEASE"},
        {"abort", "abort;", "CALL"},
        {"element address", "a[i] := @v;", "NOP EVAL WITH EVAL WITH PUSH GET ITEM EVAL WITH ASSIGN ADDRESS"},
        {"element assignment", "a[i] := v;", "NOP EVAL WITH EVAL WITH PUSH EVAL WITH PUSH PUT PROPERTY"},
        {"reduced", "reduced x := x[i];",
         "NOP EVAL WITH EVAL WITH EVAL WITH PUSH CALL := EVAL WITH EVAL WITH PUSH PUSH PUT PROPERTY DESTROY "
         "OBJECT :="},
        {"reduced plain", "reduced x := y;", "NOP EVAL WITH EVAL WITH DESTROY OBJECT :="},
        {"uses", "uses A, B;", "SKIP EVAL WITH USE NAMESPACE SKIP EVAL WITH USE NAMESPACE HALT OR NOP"},
        {"uses in", "uses A in 'a.pp';", "SKIP EVAL WITH USE NAMESPACE ON USES HALT OR NOP",
         [](TKrellPascalParser& p) {
             // The hook supplies the unit's text through its last parameter, so the snippet can
             // name a.pp without such a file being created.
             p.Scripter->OnUsedModule = [](TObject*, const std::string&, const std::string&, std::string& source) {
                 source = "x := 1;";
             };
         }},
        {"goto", "label L;\ngoto L;\nL: x := 1;", "EXIT SET LABEL NOP EVAL WITH :="},
        {"array literal", "x := [1, 2, 3];",
         "NOP EVAL WITH PUSH CREATE ARRAY PUSH PUSH PUT PROPERTY PUSH PUSH PUT PROPERTY PUSH PUSH PUT PROPERTY :="},
        {"empty array literal", "x := [];", "NOP EVAL WITH PUSH CREATE ARRAY :="},
        {"array literal with range", "x := [1..3, 7];",
         "NOP EVAL WITH PUSH CREATE ARRAY PUSH PUSH PUT PROPERTY PUSH PUSH PUT PROPERTY PUSH PUSH PUT PROPERTY PUSH "
         "PUSH PUT PROPERTY :="},
        {"character range", "x := ['a'..'c'];",
         "NOP EVAL WITH PUSH CREATE ARRAY PUSH PUSH PUT PROPERTY PUSH PUSH PUT PROPERTY PUSH PUSH PUT PROPERTY :="},
        {"format with", "s := 'x=%d' with [x];",
         "NOP EVAL WITH PUSH PUSH CREATE ARRAY PUSH EVAL WITH PUSH PUT PROPERTY PUSH CALL :="},
        {"two placeholders", "s := 'a=\\%d=x, b=\\%s=y';",
         "NOP EVAL WITH PUSH CREATE ARRAY PUSH EVAL WITH PUSH PUT PROPERTY PUSH EVAL WITH PUSH PUT PROPERTY PUSH PUSH "
         "CALL DESTROY OBJECT :="},
        {"regular expression", "r := /ab+c/gi;",
         "NOP EVAL WITH EVAL WITH CREATE OBJECT CREATE REF CALL CREATE REF PUSH PUT PROPERTY CREATE REF PUSH PUT "
         "PROPERTY CREATE REF PUSH PUT PROPERTY :="},
        {"regular expression without flags", "r := /a\\/b/;",
         "NOP EVAL WITH EVAL WITH CREATE OBJECT CREATE REF CALL CREATE REF PUSH PUT PROPERTY :="},
        {"call with mask", "f(1, x);", "NOP EVAL WITH := PUSH EVAL WITH PUSH CALL"},
        {"call without arguments", "f();", "NOP EVAL WITH CALL"},
        {"cast prefix", "(x as TFoo).Bar := 1;", "EVAL WITH PUSH CALL CREATE REF PUSH PUT PROPERTY"},
    };
    return snippets;
}

TEST(PascalStatements, SnippetsCompileToTheirCodeShape)
{
    // Collects the listing of every snippet that compiles into one text, which is compared with
    // the golden file after the loop.
    std::ostringstream all;
    for (const TSnippet& s : Snippets()) {
        KrellCompiler c;
        c.Prepare = s.Prepare;
        const std::string error = c.Compile(s.Text);
        // A snippet that fails is reported and skipped, so the rest are still checked. Its section
        // is then absent from the collected text.
        EXPECT_EQ(error, "") << s.Name;
        if (!error.empty())
            continue;
        // The full listing is attached to the message because the opcode names alone do not show
        // operands or jump targets.
        EXPECT_EQ(Ops(c), s.Ops) << s.Name << "\n" << c.Listing();
        all << "== " << s.Name << "\n" << s.Text << "\n--\n" << c.Listing() << "\n";
    }
    // The golden is located relative to this source file, so the working directory of the test run
    // does not matter.
    const auto golden = test::SourceFolder(__FILE__) / "fixtures" / "PascalStatements.lst";
    if (test::RewritesGoldens()) {
        std::ostringstream old;
        old << std::ifstream(golden, std::ios::binary).rdbuf();
        // The existence check is separate because a missing file reads as an empty string, just
        // like an empty one.
        if (!std::filesystem::exists(golden) || old.str() != all.str()) {
            std::ofstream(golden, std::ios::binary) << all.str();
            // A run that changed the golden fails on purpose, so a rewrite cannot pass unnoticed.
            // The next run finds equal text, writes nothing and goes on to the comparison.
            FAIL() << "golden rewritten: " << golden;
        }
    }
    // If the golden is missing this stays empty, and the comparison fails against the collected
    // sections. Binary mode keeps line ends from being translated on either side.
    std::ostringstream expected;
    expected << std::ifstream(golden, std::ios::binary).rdbuf();
    EXPECT_EQ(all.str(), expected.str());
}

// ---- failures ----------------------------------------------------------------------------------------------------

TEST(PascalStatements, FailuresCarryMessageLineAndColumn)
{
    // Declares x and enters it in ConstIds, which is what makes an assignment to it fail. It is
    // passed to a single row, so x stays undeclared in the others.
    const auto constX = [](TKrellPascalParser& p) {
        const int32_t x = p.NewTempVar();
        p.SetName(x, "x");
        p.ConstIds.Add(x);
    };
    // Columns count from 0 and name the last character of the token just read. `break;` on the
    // second line is refused at 4, its final letter, while the repeated label is refused at 1,
    // once the colon after L has been read.
    struct TCase {
        const char* Text;
        const char* Error;
        std::function<void(TKrellPascalParser&)> Prepare = nullptr;
    } cases[] = {
        {"label L;\nL: x := 1;\nL: y := 2;", "Label already defined @3:1"},
        {"x := 1;\nbreak;", "Statement is not allowed here @2:4"},
        {"continue;", "Statement is not allowed here @1:7"},
        {"inherited;", "Statement is not allowed here @1:8"},
        {"inherited Foo;", "Statement is not allowed here @1:8",
         [](TKrellPascalParser& p) {
             // A routine nested in a method.
             InsideMethod("Bar")(p);
             // The nested routine is pushed on top of the method and has 0 where the method has
             // its class. The innermost routine decides, so inherited is refused even though a
             // method encloses it.
             const int32_t nested = p.NewTempVar();
             p.SetName(nested, "Nested");
             p.SetKind(nested, KindSUB);
             p.NewTempVar();
             p.NewTempVar();
             p.Levels.PushSub(nested, 0, 0);
         }},
        {"label L;\nwhile a do break L;", "Label not found @2:17"},
        {"while a do\n  break M;", "Label not found @2:8"},
        {"uses A, B, A;", "Redeclared identifier A.pp @1:11"},
        {"case x of\n  1: a := 1\nend;", "\";\" expected, but \"end\" found @3:2"},
        {"try x := 1; end;", "\"except\" expected, but \"end\" found @1:14"},
        {"for i := 1 step 3 do;", "\"to\" expected, but \"step\" found @1:14"},
        {"if a x := 1;", "\"then\" expected, but \"x\" found @1:5"},
        {"repeat x := 1;", "\"until\" expected, but \"EOF\" found @1:14"},
        {"begin x := 1;", "\"end\" expected, but \"EOF\" found @1:13"},
        {"label 1;", "Identifier expected @1:6"},
        {"x := 1;", "Cannot assign constant x @1:6", constX},
        {"x := [1, 2..'c'];", "Constant expected @1:14"},
        {"x := [y..3];", "Constant expected @1:6"},
        {"x := [''..'c'];", "Constant expected @1:7"},
        {"x := [1..2000000000];", "Range check error @1:18"},
    };
    for (const TCase& c : cases) {
        // A new compiler for each row keeps labels and names declared by one snippet from reaching
        // the next.
        KrellCompiler compiler;
        compiler.Prepare = c.Prepare;
        EXPECT_EQ(compiler.Compile(c.Text), c.Error) << c.Text;
    }
}

TEST(PascalStatements, RedeclaredUnitIsAPlainException)
{
    // Compile returns failures as text, which would hide the type of the exception, so this test
    // calls the parser directly after a first successful compilation.
    KrellCompiler c;
    ASSERT_EQ(c.Compile("x := 1;"), "");
    TKrellPascalParser& p = *c.Parser;
    // The unit names differ only in case and still collide. ReadToken has to follow SetText,
    // because ParseStatement starts from the current token.
    p.Scanner->SetText("uses A, a;");
    p.ReadToken();
    bool scriptFailure = false;
    std::string message;
    // TKrellScriptFailure is caught ahead of Exception. With the order reversed, a script failure
    // that is also an Exception would be taken for a plain one.
    try {
        p.ParseStatement();
    } catch (const TKrellScriptFailure&) {
        scriptFailure = true;
    } catch (const Exception& e) {
        message = e.Message();
    }
    EXPECT_FALSE(scriptFailure);
    // The message carries the second spelling and no line or column, unlike the same failure
    // returned by Compile.
    EXPECT_EQ(message, "Redeclared identifier a.pp");
}

// Statements nest through the C++ stack: a runaway depth is a compile error, not a crash.
TEST(PascalStatements, DeepNestingIsRefused)
{
    // The depth of 100,000 is far beyond the limit, and the blocks are never closed, so the
    // refusal has to come while they are still being opened.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "begin ";
    KrellCompiler c;
    // The first 15 characters are the message and the blank after it, which leaves the reported
    // position out of the comparison.
    EXPECT_EQ(c.Compile(deep).substr(0, 15), "Stack overflow ");

    // Four hundred nested statements are ordinary input by comparison and must still compile.
    std::string fine;
    for (int i = 0; i < 400; ++i)
        fine += "if a then ";
    fine += "x := 1;";
    KrellCompiler d;
    EXPECT_EQ(d.Compile(fine), "");
}

// The line marker read after the expression stays the last instruction, behind the re-emitted index pushes.
TEST(PascalStatements, ReducedAssignmentKeepsTheLineMarkerLast)
{
    KrellCompiler c;
    // The line break sits between the expression and the semicolon, so the parser meets the marker
    // while looking for the end of the statement, before the final assignment is emitted.
    ASSERT_EQ(c.Compile("reduced x := x[i]\n;"), "");
    const TKrellCode& code = c.Scripter->Code;
    const TKrellInstruction& last = code.At(code.Card);
    EXPECT_EQ(last.Op, OP_SEPARATOR);
    // Lines are numbered from 0 in the marker, so 1 is the second line of the snippet.
    EXPECT_EQ(last.Arg2, 1);
    EXPECT_EQ(code.At(code.Card - 1).Op, OP_ASSIGN);
    // A single separator shows that the marker was moved behind the new code and not copied.
    EXPECT_EQ(PositionsOf(c, OP_SEPARATOR).size(), 1u);
    // One push passes i when x[i] is read. The other two pass i again and the new value when the
    // element is written back.
    EXPECT_EQ(PositionsOf(c, OP_PUSH).size(), 3u);
}

// ---- array literals ----------------------------------------------------------------------------------------------

TEST(PascalStatements, ArrayLiteralsSizeTheirArrayAndStoreEachElement)
{
    // High is the upper bound, one less than the number of elements, so the empty literal has -1.
    // A range that runs backwards adds nothing: `[5..3, 1]` holds just the 1. A character range
    // starts at the first character of its bound, so 'ab'..'b' gives a and b.
    struct TCase {
        const char* Text;
        int32_t High;
        std::vector<Variant> Elements;
    } cases[] = {
        {"x := [1, 2, 3];", 2, {Variant(1), Variant(2), Variant(3)}},
        {"x := [];", -1, {}},
        {"x := [1..3, 7];", 3, {Variant(1), Variant(2), Variant(3), Variant(7)}},
        {"x := ['a'..'c'];", 2, {Variant("a"), Variant("b"), Variant("c")}},
        {"x := [5..3, 1];", 0, {Variant(1)}},
        {"x := ['ab'..'b'];", 1, {Variant("a"), Variant("b")}},
    };
    for (const TCase& t : cases) {
        KrellCompiler c;
        ASSERT_EQ(c.Compile(t.Text), "") << t.Text;
        // Each of these literals creates one array, whatever mix of ranges and single values it
        // contains.
        const TKrellInstruction& create = Only(c, OP_CREATE_ARRAY);
        EXPECT_EQ(create.Arg2, 1) << t.Text;
        // The PUSH in front of CREATE ARRAY carries the upper bound.
        const TKrellCode& code = c.Scripter->Code;
        const std::vector<int32_t> creates = PositionsOf(c, OP_CREATE_ARRAY);
        EXPECT_EQ(ValueOf(c, code.At(creates.front() - 1).Arg1).AsInteger(), t.High) << t.Text;
        const std::vector<int32_t> puts = PositionsOf(c, OP_PUT_PROPERTY);
        // The sizes must agree before the loop, which indexes both vectors with the same i.
        ASSERT_EQ(puts.size(), t.Elements.size()) << t.Text;
        // Each element is three instructions: PUSH index, PUSH value, PUT PROPERTY. Counting back
        // from the PUT PROPERTY, the value is one position earlier and the index two. In `[1..3,
        // 7]` the 7 is stored at index 3.
        for (size_t i = 0; i < puts.size(); ++i) {
            EXPECT_EQ(code.At(puts[i]).Arg1, create.Arg1);
            EXPECT_EQ(code.At(puts[i]).Arg2, 2);
            EXPECT_EQ(ValueOf(c, code.At(puts[i] - 2).Arg1).AsInteger(), static_cast<int32_t>(i)) << t.Text;
            // Comparing as text lets one check serve numbers and strings, but it does not tell the
            // number 1 from the string '1'.
            EXPECT_EQ(VarToStr(ValueOf(c, code.At(puts[i] - 1).Arg1)), VarToStr(t.Elements[i])) << t.Text;
        }
    }
}

TEST(PascalStatements, ArrayLiteralSizeLimit)
{
    // The limit is 65,536 elements. `1..65535` and the 0 reach it exactly, giving the upper bound
    // 65535. In the second literal the range alone uses up all 65,536, so the error comes at the
    // extra 0, in column 16.
    KrellCompiler fits;
    ASSERT_EQ(fits.Compile("x := [1..65535, 0];"), "");
    EXPECT_EQ(ValueOf(fits, fits.Scripter->Code.At(PositionsOf(fits, OP_CREATE_ARRAY).front() - 1).Arg1).AsInteger(),
              65535);
    KrellCompiler over;
    EXPECT_EQ(over.Compile("x := [1..65536, 0];"), "Range check error @1:16");
}

// ---- calls -------------------------------------------------------------------------------------------------------

TEST(PascalStatements, ArgumentsPushCopiesOfConstantsAndMarkTheRest)
{
    // Follows one call from its source text to the pushes, the mask on the CALL and the record
    // kept for it.
    KrellCompiler c;
    ASSERT_EQ(c.Compile("f(1, x);"), "");
    const TKrellCode& code = c.Scripter->Code;
    const TKrellInstruction& call = Only(c, OP_CALL);
    EXPECT_EQ(call.Arg2, 2);
    // Bit 2 stands for the second argument, x, which gives 4. The constant in first place gets no
    // bit.
    EXPECT_EQ(call.RefMask, 4);
    const std::vector<int32_t> pushes = PositionsOf(c, OP_PUSH);
    ASSERT_EQ(pushes.size(), 2u);
    // The constant goes through a temporary of its type.
    const TKrellInstruction& first = code.At(pushes[0]);
    // The pushed operand is a variable and not the constant itself, so the routine receives a
    // copy. The assignment that loads it comes directly before the push.
    EXPECT_EQ(c.Scripter->SymbolTable->GetKind(first.Arg1), KindVAR);
    EXPECT_EQ(code.At(pushes[0] - 1).Op, OP_ASSIGN);
    EXPECT_EQ(ValueOf(c, code.At(pushes[0] - 1).Arg2).AsInteger(), 1);
    // Arguments are numbered from 1, and Res repeats the called routine, which ties the push to
    // its CALL.
    EXPECT_EQ(first.Arg2, 1);
    EXPECT_EQ(first.Res, call.Arg1);
    EXPECT_EQ(c.Operand(code.At(pushes[1]).Arg1), "x");
    EXPECT_EQ(code.At(pushes[1]).Arg2, 2);

    // The record links the call to the code position of each push and to source columns counted
    // from 0.
    const TKrellCallRecList& records = c.Scripter->CallRecList;
    ASSERT_EQ(records.Count(), 1);
    const TKrellCallRec* rec = records.GetRec(0);
    EXPECT_EQ(rec->CallPos, PositionsOf(c, OP_CALL).front());
    ASSERT_EQ(rec->ArgPositions.Count(), 2);
    EXPECT_EQ(rec->ArgPositions.GetItem(0), pushes[0]);
    EXPECT_EQ(rec->ArgPositions.GetItem(1), pushes[1]);
    // Columns where the call's arguments begin: "f(1, x)".
    EXPECT_EQ(rec->ArgColumns.GetItem(0), 2);
    EXPECT_EQ(rec->ArgColumns.GetItem(1), 5);
}

TEST(PascalStatements, FortyArgumentsGetMaskBitsUpToThe31st)
{
    // Builds `f(a1, a2, ..., a40);` from distinct names with no constant among them, so every
    // argument that can have a mask bit gets one.
    std::string text = "f(";
    for (int i = 1; i <= 40; ++i)
        text += (i > 1 ? ", a" : "a") + std::to_string(i);
    text += ");";
    KrellCompiler c;
    ASSERT_EQ(c.Compile(text), "");
    const TKrellInstruction& call = Only(c, OP_CALL);
    EXPECT_EQ(call.Arg2, 40);
    // Bits 1 to 31 are set. Arguments 32 to 40 have no bit, yet they are pushed, counted and
    // recorded like the others.
    EXPECT_EQ(static_cast<uint32_t>(call.RefMask), 0xFFFFFFFEu);
    const std::vector<int32_t> pushes = PositionsOf(c, OP_PUSH);
    ASSERT_EQ(pushes.size(), 40u);
    EXPECT_EQ(c.Scripter->Code.At(pushes.back()).Arg2, 40);
    EXPECT_EQ(c.Scripter->CallRecList.GetRec(0)->ArgPositions.Count(), 40);
}

// Array literals passed to host routines with open-array parameters are destroyed after the statement; those
// passed to other routines stay alive.
TEST(PascalStatements, TemporaryArraysOfOpenArrayCallsAreDestroyed)
{
    // The list is shared by the whole process, so the routine is added only if it is absent;
    // repeating the test then does not register it twice.
    if (OpenArrayRoutineList->IndexOf("OpenArrayTestRoutine") < 0)
        OpenArrayRoutineList->Add("OpenArrayTestRoutine", "OpenArrayTestRoutine");
    KrellCompiler open;
    ASSERT_EQ(open.Compile("OpenArrayTestRoutine([1]);"), "");
    // The destroyed operand must be the very array the literal created, and the instruction must
    // come after the CALL that still uses it.
    const TKrellInstruction& destroy = Only(open, OP_DESTROY_OBJECT);
    EXPECT_EQ(destroy.Arg1, Only(open, OP_CREATE_ARRAY).Arg1);
    EXPECT_GT(PositionsOf(open, OP_DESTROY_OBJECT).front(), PositionsOf(open, OP_CALL).front());

    // The same literal goes to a routine that is not in the list, and no DESTROY OBJECT is emitted
    // for it.
    KrellCompiler script;
    ASSERT_EQ(script.Compile("PlainScriptRoutine([1]);"), "");
    EXPECT_TRUE(PositionsOf(script, OP_DESTROY_OBJECT).empty());
}

// ---- statement flags and labels ------------------------------------------------------------------------------------

TEST(PascalStatements, StatementFlagMarksTheStatementsOwnCode)
{
    KrellCompiler c;
    ASSERT_EQ(c.Compile("for i := 1 to 3 do x := i;"), "");
    const TKrellCode& code = c.Scripter->Code;
    // The loop head and the body are the statements' code; the step and the jump back come after the body.
    EXPECT_EQ(code.At(PositionsOf(c, OP_LE).front()).StopPoint, 1);
    // The body contains no addition, so the first + is the loop's own step.
    EXPECT_EQ(code.At(PositionsOf(c, OP_PLUS).front()).StopPoint, 0);
    EXPECT_EQ(code.At(PositionsOf(c, OP_GO).front()).StopPoint, 0);
}

TEST(PascalStatements, LabelsAreDeclaredAndPlaced)
{
    KrellCompiler c;
    // The goto comes before either label is placed, so its target must be resolved later, when B:
    // is reached.
    ASSERT_EQ(c.Compile("label A, B;\ngoto B;\nA: x := 1;\nB: x := 2;"), "");
    const TKrellSymbolTable& t = *c.Scripter->SymbolTable;
    const std::vector<int32_t> sets = PositionsOf(c, OP_SET_LABEL);
    ASSERT_EQ(sets.size(), 2u);
    // A goto compiles to EXIT with the label as its operand, and not to GO.
    const TKrellInstruction& jump = Only(c, OP_EXIT);
    EXPECT_EQ(t.GetKind(jump.Arg1), KindLABEL);
    EXPECT_EQ(t.GetName(jump.Arg1), "B");
    // The label's value is the position of its own SET LABEL. A is placed first, so B is the
    // second entry.
    EXPECT_EQ(ValueOf(c, jump.Arg1).AsInteger(), sets[1]);
}

TEST(PascalStatements, ErrorHandlerNameIsAStaticFieldOfTheScope)
{
    KrellCompiler c;
    // Err is declared nowhere but in the handler, so both CATCH and the assignment to y depend on
    // the entry made there.
    ASSERT_EQ(c.Compile("try x := 1; except on Err do y := Err; end;"), "");
    const TKrellInstruction& handler = Only(c, OP_CATCH);
    EXPECT_EQ(c.Operand(handler.Arg1), "Err");
    // Record 0 is the scope in effect at module level. The member is searched by name index and
    // must carry the same id as the operand of CATCH, or the handler and later uses of the name
    // would mean different variables.
    const TKrellMemberRec* member =
        c.Scripter->ClassList->GetRecord(0)->FindOwnMember(c.Scripter->SymbolTable->GetNameIndex(handler.Arg1), false);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->Id, handler.Arg1);
    EXPECT_TRUE(member->IsStatic());
    EXPECT_EQ(member->Kind, mkField);
}

// ---- used units ----------------------------------------------------------------------------------------------------

TEST(PascalStatements, UsedUnitsAreQueued)
{
    KrellCompiler c;
    // Collects what the hook is asked for, written as the unit name, a bar and the full name.
    std::vector<std::string> events;
    c.Prepare = [&events](TKrellPascalParser& p) {
        p.Scripter->OnUsedModule = [&events](TObject*, const std::string& unit, const std::string& full,
                                             std::string& source) {
            events.push_back(unit + "|" + full);
            source = "y := 2;";
        };
    };
    ASSERT_EQ(c.Compile("uses A.B in 'a.unit.pp', C;"), "");
    // The hook is called for the unit with an `in` clause and not for C. The unit name it receives
    // here is a, for the file a.unit.pp.
    EXPECT_EQ(events, std::vector<std::string>({"a|a.unit.pp"}));
    // Source supplied by the hook is queued together with the name, joined by an equals sign.
    EXPECT_EQ(c.Scripter->UsedUnits, std::vector<std::string>({"a.unit.pp=y := 2;"}));
    // A dotted name refers to the member of the namespace in front of it.
    const TKrellInstruction& ref = Only(c, OP_CREATE_REF);
    EXPECT_EQ(c.Operand(ref.Arg1), "A");
    EXPECT_EQ(c.Operand(ref.Res), "B");
    const std::vector<int32_t> uses = PositionsOf(c, OP_USE_NAMESPACE);
    ASSERT_EQ(uses.size(), 2u);
    // The first USE NAMESPACE takes the result of the reference, so it opens B inside A and not A
    // itself.
    EXPECT_EQ(c.Scripter->Code.At(uses[0]).Arg1, ref.Res);
    const TKrellInstruction& on = Only(c, OP_ON_USES);
    // Both operands are the name as written, since no file was found on a search path.
    EXPECT_EQ(VarToStr(ValueOf(c, on.Arg1)), "a.unit.pp");
    EXPECT_EQ(VarToStr(ValueOf(c, on.Arg2)), "a.unit.pp");

    // Units used as modules are looked for as files; a missing one fails unless only the syntax is checked.
    const auto asModules = [](uint8_t syntaxOnly) {
        // The inner function keeps its own copy of the flag, because it runs after asModules has
        // returned.
        return [syntaxOnly](TKrellPascalParser& p) {
            p.NamespaceAsModule = 1;
            p.SyntaxCheckOnly = syntaxOnly;
        };
    };
    KrellCompiler missing;
    missing.Prepare = asModules(0);
    // The extension .pp is added to the unit name. Column 15 is the semicolon, so the search
    // starts after the name has been read completely.
    EXPECT_EQ(missing.Compile("uses NoSuchUnit;"), "File NoSuchUnit.pp not found @1:15");
    KrellCompiler silent;
    silent.Prepare = asModules(1);
    EXPECT_EQ(silent.Compile("uses NoSuchUnit;"), "");
    // With the syntax check alone, the missing unit is passed over and is not queued either.
    EXPECT_TRUE(silent.Scripter->UsedUnits.empty());
}

TEST(PascalStatements, UsedUnitFoundOnTheSearchPathIsQueuedByName)
{
    TTempFolder folder("PascalUses");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the compiler looks for it.
    std::ofstream(folder.Path() / "Found.pp") << "x := 1;";
    KrellCompiler c;
    c.Scripter->SearchPaths.push_back(folder.Path().string() + "/");
    ASSERT_EQ(c.Compile("uses Found in 'Found.pp';"), "");
    // A unit found on disk is queued by name alone, without an equals sign and source.
    EXPECT_EQ(c.Scripter->UsedUnits, std::vector<std::string>({"Found.pp"}));
    const TKrellInstruction& on = Only(c, OP_ON_USES);
    // The first operand keeps the name from the script and the second holds the path where the
    // file was found. That one is compared as a filesystem path, so a difference in separators
    // alone does not matter where the platform accepts both.
    EXPECT_EQ(VarToStr(ValueOf(c, on.Arg1)), "Found.pp");
    EXPECT_EQ(std::filesystem::path(VarToStr(ValueOf(c, on.Arg2))), folder.Path() / "Found.pp");
}

TEST(PascalStatements, CaseSensitiveParsersSwitchUpperCaseAroundUses)
{
    KrellCompiler c;
    // Clearing IgnoreCase adds UPCASE ON before the namespace and UPCASE OFF after it. The rest
    // matches the code that a parser ignoring case emits for one unit.
    c.Prepare = [](TKrellPascalParser& p) { p.IgnoreCase = 0; };
    ASSERT_EQ(c.Compile("uses A;"), "");
    EXPECT_EQ(Ops(c), "SKIP UPCASE ON EVAL WITH USE NAMESPACE UPCASE OFF HALT OR NOP");
}

// ---- constructs the declarations use -------------------------------------------------------------------------------

// A parser that has compiled a first statement, reading text.
void Restart(KrellCompiler& c, const std::string& text)
{
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(c.Compile("x := 1;"), "");
    // Moving FirstPosition past the first statement makes Ops and PositionsOf look at the new code
    // alone.
    c.FirstPosition = c.Scripter->Code.Card + 1;
    c.Parser->Scanner->SetText(text);
    // Loads the first token, so the caller can invoke a parser method directly.
    c.Parser->ReadToken();
}

TEST(PascalStatements, CallingConventionWordLeavesNoEntry)
{
    KrellCompiler c;
    Restart(c, "; stdcall; y");
    // The number of symbol table entries is taken before the word is parsed. Finding it unchanged
    // afterwards proves that stdcall was not left behind as a name.
    const int32_t card = c.Scripter->SymbolTable->Card;
    // The result is a number for the convention, 3 for stdcall and 2 for cdecl in whatever case it
    // is written, or -1 when the word is not a convention.
    EXPECT_EQ(c.Parser->ParseCallConvWord(), 3);
    EXPECT_EQ(c.Parser->Token.Text, ";");
    EXPECT_EQ(c.Scripter->SymbolTable->Card, card);

    KrellCompiler other;
    Restart(other, "; CDecl;");
    EXPECT_EQ(other.Parser->ParseCallConvWord(), 2);
    KrellCompiler none;
    Restart(none, "; overload;");
    EXPECT_EQ(none.Parser->ParseCallConvWord(), -1);
    EXPECT_EQ(none.Parser->Token.Text, ";");
}

TEST(PascalStatements, BoundsCountsAndByReferenceNames)
{
    // The count is the number of commas plus one, so empty brackets mean one bound and `[,,]`
    // means three.
    for (const auto& [text, count] : {std::pair{"[]", 1}, {"[,,]", 3}}) {
        KrellCompiler c;
        Restart(c, text);
        EXPECT_EQ(c.Parser->ParseBoundsCount(), count) << text;
    }
    KrellCompiler bad;
    Restart(bad, "[1]");
    // The brackets may hold commas but no values. The message has no position because the parser
    // is called directly and not through Compile.
    EXPECT_EQ(ErrorOf([&] { bad.Parser->ParseBoundsCount(); }), "\"]\" expected, but \"1\" found");

    KrellCompiler v;
    Restart(v, "var P;");
    // Parsing starts with var as the current token and returns the entry of the name after it,
    // with Misc set to 1 to mark it as passed by reference.
    const int32_t p = v.Parser->VarParamName();
    EXPECT_EQ(v.Scripter->SymbolTable->GetName(p), "P");
    EXPECT_EQ(v.Scripter->SymbolTable->GetMisc(p), 1);
}

TEST(PascalStatements, RecordConstantsFillFieldsInOrder)
{
    KrellCompiler c;
    // Covers the three forms a field can take: a constant, a nested list and a name that has to be
    // looked up.
    Restart(c, "(1, (2, 3), y)");
    const int32_t r = c.Parser->NewTempVar();
    c.Parser->ParseRecordConst(r);
    // The field is fetched before its value is evaluated, which puts EVAL WITH between the last
    // GET FIELD and its assignment. The second GET FIELD has no assignment of its own, because the
    // nested list fills that field.
    EXPECT_EQ(Ops(c), "GET FIELD := GET FIELD GET FIELD := GET FIELD := GET FIELD EVAL WITH :=");
    const TKrellCode& code = c.Scripter->Code;
    const std::vector<int32_t> fields = PositionsOf(c, OP_GET_FIELD);
    // Outer fields 0, 1, 2 of r; the nested list fills fields 0 and 1 of field 1.
    EXPECT_EQ(code.At(fields[0]).Arg1, r);
    EXPECT_EQ(code.At(fields[0]).Arg2, 0);
    EXPECT_EQ(code.At(fields[1]).Arg2, 1);
    // The nested list works on the result of fetching field 1, so its numbering starts again at 0.
    EXPECT_EQ(code.At(fields[2]).Arg1, code.At(fields[1]).Res);
    EXPECT_EQ(code.At(fields[3]).Arg2, 1);
    EXPECT_EQ(code.At(fields[4]).Arg1, r);
    EXPECT_EQ(code.At(fields[4]).Arg2, 2);

    // An empty list emits no code but is still consumed up to and including its closing
    // parenthesis.
    KrellCompiler empty;
    Restart(empty, "();");
    empty.Parser->ParseRecordConst(empty.Parser->NewTempVar());
    EXPECT_EQ(Ops(empty), "");
    EXPECT_EQ(empty.Parser->Token.Text, ";");
}

} // namespace
} // namespace vx
