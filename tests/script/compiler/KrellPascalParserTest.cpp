/*
 * Compiles short Pascal snippets with KrellCompiler and compares either the instruction listing or
 * the error text with expected strings. DeclareNames fills the compiler's variable list and its
 * Prepare hook, so it has to run before Compile. The two table tests build a fresh compiler for
 * each row. The remaining two tests probe limits: how deep expressions may nest, and what a call
 * with forty arguments emits and records.
 */
#include "script/compiler/KrellCompileFixture.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellOpcodes.h"
#include "script/core/KrellSymbolTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::KrellCompiler;

// The names the snippets use: untyped variables, one Boolean, a parameterless function F and a function G of two
// parameters.
void DeclareNames(KrellCompiler& c)
{
    // The second member of each pair is the type, and 0 leaves the name untyped.
    for (const char* n : {"a", "b", "c", "x", "y", "z", "i", "j", "obj", "v", "p", "q"})
        c.Variables.push_back({n, 0});
    // The Boolean type selects short-circuit code: `bb or a` compiles to a GO_TRUE jump around the
    // right operand, whereas the untyped `a or b` is a single OR that evaluates both.
    c.Variables.push_back({"bb", typeBOOLEAN});
    // The hook holds c by reference, so it must not be run after the compiler is gone.
    c.Prepare = [&c](TKrellPascalParser&) {
        c.DeclareSub("F", 0);
        c.DeclareSub("G", 2);
    };
}

// One snippet and its exact listing. A listing line holds the position, the operator, its operands
// and result, and a jump target is written as @ and a position. Rows that omit JavaScript compile
// with the plain Pascal operators.
struct ListingCase {
    const char* Name;
    const char* Source;
    const char* Listing;
    bool JavaScript = false;
};

TEST(PascalExpressions, Listings)
{
    // Binary arithmetic writes straight into the target: `1 + 2 * 3` puts 2 * 3 in $$1 and the sum
    // in x with no final :=. A comparison keeps its temporary, so `a < b` goes to $$1 and is then
    // copied. The two KeepsItsSourceAssigned rows guard the limits of this: in `j := a + b; for i
    // := j`, the sum must still land in j before j is copied to i.
    const std::vector<ListingCase> cases = {
        {"Sum", "x := a + b", "5 + a, b, x *\n"},
        {"Comparison", "x := a < b", "5 < a, b, $$1 *\n6 := x, $$1, x *\n"},
        {"Precedence", "x := 1 + 2 * 3", "5 * 2, 3, $$1 *\n6 + 1, $$1, x *\n"},
        {"Parentheses", "x := (1 + 2) * 3", "5 + 1, 2, $$1 *\n6 * $$1, 3, x *\n"},
        {"NotBindsTighter", "x := not a = b", "5 NOT a, 0, $$1 *\n6 = $$1, b, $$2 *\n7 := x, $$2, x *\n"},
        {"UnaryOperators", "x := -a;\ny := +a",
         "5 -(unary) a, 0, x *\n6 SEPARATOR 0, 1, NonameNamespace\n7 NOP *\n8 +(unary) a, 0, $$2 *\n9 := y, $$2, y "
         "*\n"},
        {"OrUntyped", "x := a or b", "5 OR a, b, x *\n"},
        {"OrBoolean", "x := bb or a",
         "5 NOP *\n6 := $$1, bb, $$1 *\n7 GO_TRUE @9, $$1 *\n8 := $$1, a, $$1 *\n9 := x, $$1, x *\n"},
        {"AndBoolean", "x := bb and a xor b",
         "5 NOP *\n6 := $$1, bb, $$1 *\n7 GO_FALSE @9, $$1 *\n8 := $$1, a, $$1 *\n9 XOR $$1, b, x *\n"},
        {"Is", "x := a is b", "5 NOP *\n6 IS a, b, $$1 *\n7 := x, $$1, x *\n"},
        {"As", "x := a as b", "5 NOP *\n6 PUSH a, 0, 0 *\n7 CALL b, 1, $$1 *\n8 := x, $$1, x *\n"},
        {"Free", "obj.Free", "5 CREATE REF obj, 0, Destroy *\n6 CALL Destroy, 0, Destroy *\n"},
        {"Create", "x := obj.Create",
         "5 NOP *\n6 CREATE OBJECT obj, 0, $$1 *\n7 CREATE REF $$1, 0, Create *\n8 CALL Create, 0, Create *\n9 := x, "
         "Create, x *\n"},
        {"KeywordMember", "x := obj.end", "5 CREATE REF obj, 0, end *\n6 CALL end, 0, end *\n7 := x, end, x *\n"},
        {"AddressOfFunction", "x := @F", "5 NOP *\n6 ASSIGN ADDRESS $$1, F, x *\n"},
        {"AddressOfVariable", "x := @v", "5 NOP *\n6 ASSIGN ADDRESS $$1, v, x *\n"},
        {"AddressKeepsEarlierCall", "x := F + @v",
         "5 NOP *\n6 CALL F, 0, $$1 *\n7 ASSIGN ADDRESS $$2, v, $$2 *\n8 + $$1, $$2, x *\n"},
        {"CallWithArguments", "G(1, x)",
         "5 NOP *\n6 := $$2, 1, $$2 *\n7 PUSH $$2, 1, G *\n8 PUSH x, 2, G *\n9 CALL G, 2, $$1 mask=4 *\n"},
        {"CallWithoutArguments", "x := G()", "5 NOP *\n6 CALL G, 0, $$1 *\n7 := x, $$1, x *\n"},
        {"ChainedCalls", "x := f(1).g(2)",
         "5 NOP *\n6 := $$2, 1, $$2 *\n7 PUSH $$2, 1, F *\n8 CALL F, 1, $$1 *\n9 CREATE REF $$1, 0, g *\n10 := $$4, 2, "
         "$$4 *\n11 PUSH $$4, 1, g *\n12 CALL g, 1, $$3 *\n13 := x, $$3, x *\n"},
        {"Index", "x := a[i, 2]",
         "5 NOP *\n6 PUSH i, 1, a *\n7 := $$2, 2, $$2 *\n8 PUSH $$2, 2, a *\n9 CALL a, 2, $$1 mask=2 *\n10 := x, $$1, "
         "x "
         "*\n"},
        {"Terminal", "x := p^", "5 NOP *\n6 GET TERMINAL p, 0, $$1 *\n7 := x, $$1, x *\n"},
        {"ParameterlessFunction", "x := F", "5 NOP *\n6 CALL F, 0, $$1 *\n7 := x, $$1, x *\n"},
        {"SeparatorPerLineEnd", "x := a\n  + b\n",
         "5 NOP *\n6 SEPARATOR 0, 1, NonameNamespace *\n7 SEPARATOR 0, 2, NonameNamespace *\n8 + a, b, x *\n"},
        {"JavaScriptSum", "x := a + b", "5 +(ex) a, b, x *\n", true},
        {"JavaScriptCondition", "if a then x := 1", "5 GO_FALSE(EX) @8, a *\n6 NOP *\n7 := x, 1, x *\n", true},
        {"StringFormat", "x := 'v=%d' with [a]",
         "5 NOP *\n6 PUSH 'v=%d', 0, 0 *\n7 PUSH 0, 0, 0 *\n8 CREATE ARRAY $$1, 1, 0 *\n9 PUSH 0, 0, 0 *\n10 PUSH a, "
         "0, "
         "0 *\n11 PUT PROPERTY $$1, 2, 0 *\n12 PUSH $$1, 0, 0 *\n13 CALL Format, 2, $$2 *\n14 := x, $$2, x *\n"},
        {"Nil", "x := nil", "5 NOP *\n6 DESTROY INTF x, 0 *\n7 := x, nil, x *\n"},
        {"ForKeepsItsSourceAssigned", "j := a + b; for i := j to 9 do x := i",
         "5 + a, b, j *\n6 := i, j, i *\n7 <= i, 9, $$2 *\n8 GO_FALSE @13, $$2 *\n9 NOP *\n10 := x, i, x *\n11 + i, 1, "
         "i\n12 GO @7\n"},
        {"ShortCircuitKeepsItsSourceAssigned", "bb := not p; if bb and q then x := 1",
         "5 NOT p, 0, bb *\n6 := $$2, bb, $$2 *\n7 GO_FALSE @9, $$2 *\n8 := $$2, q, $$2 *\n9 GO_FALSE @12, $$2 *\n10 "
         "NOP *\n11 := x, 1, x *\n"},
    };
    for (const ListingCase& k : cases) {
        SCOPED_TRACE(k.Name);
        // A new compiler for each row makes positions start at 5 and temporaries at $$1, which the
        // expected listings depend on.
        KrellCompiler c;
        DeclareNames(c);
        if (k.JavaScript) {
            // The hook is copied before it is replaced. A lambda that called c.Prepare itself
            // would find its own replacement there and recurse without end.
            auto prepare = c.Prepare;
            c.Prepare = [prepare](TKrellPascalParser& p) {
                prepare(p);
                p.JavaScriptOperators = 1;
            };
        }
        // A compile error ends the whole test here, while a listing mismatch below lets the later
        // rows run.
        ASSERT_EQ(c.Compile(k.Source), "");
        EXPECT_EQ(c.Listing(), k.Listing) << k.Source;
    }
}

std::string Repeated(const std::string& s, int n)
{
    // Repeats a whole string, where std::string's own count constructor takes a single character.
    // A count of zero or less gives an empty string.
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Source is a std::string because the deep rows are assembled at run time.
struct ErrorCase {
    const char* Name;
    std::string Source;
    const char* Error;
};

// Messages with the line (from 1) and the scanner's column where compiling stopped.
TEST(PascalExpressions, Errors)
{
    // Columns count from 0 and point at the last character of the token just read: in `x := a[1;`
    // the semicolon is at 8. In DeepBlocks each `begin ` takes 6 characters, so after 1,000
    // accepted levels the next word spans 6000 to 6004, and 6004 is reported.
    const std::vector<ErrorCase> cases = {
        {"MissingBracket", "x := (a + b", "\")\" expected, but \"EOF\" found @1:11"},
        {"MissingIndexBracket", "x := a[1;", "\"]\" expected, but \";\" found @1:8"},
        {"MemberWithoutName", "y := 1;\nz := a.;", "Identifier expected @2:7"},
        {"CastWithoutType", "x := a as 1", "Identifier expected @1:10"},
        {"RangeOfVariables", "x := [b..3]", "Constant expected @1:6"},
        {"EmptyRangeBound", "x := [''..'c']", "Constant expected @1:7"},
        {"HugeArrayLiteral", "x := [1..2000000000]", "Range check error @1:18"},
        {"RankMismatch", "x := a[1, 2]", "Rank mismatch @1:11"},
        {"InheritedOutsideMethod", "x := inherited Foo", "Statement is not allowed here @1:13"},
        {"AssignConstant", "x := 1", "Cannot assign constant x @1:6"},
        {"SecondRelationalOperator", "y := a < b < c", "\";\" expected, but \"<\" found @1:11"},
        {"DeepParentheses", "x := " + std::string(100000, '(') + "1" + std::string(100000, ')'),
         "Stack overflow @1:1004"},
        {"DeepUnaryMinus", "x := " + std::string(100000, '-') + "1", "Stack overflow @1:1003"},
        {"DeepCalls", "x := " + Repeated("G(", 100000) + "1", "Stack overflow @1:2003"},
        {"DeepBlocks", Repeated("begin ", 100000), "Stack overflow @1:6004"},
    };
    for (const ErrorCase& k : cases) {
        SCOPED_TRACE(k.Name);
        KrellCompiler c;
        DeclareNames(c);
        // This replaces the hook set by DeclareNames, so F is declared again and G stays
        // undeclared. The variables remain, because they are kept in c.Variables.
        c.Prepare = [&c](TKrellPascalParser& p) {
            // a is declared with rank 1 and x as a constant.
            p.SymbolTable->SetRank(p.FindId("a"), 1);
            // The constant is refused after the right side has been read, at column 6 of `x := 1`.
            // Rows with a faulty expression can therefore still assign to x, but
            // SecondRelationalOperator, whose first comparison is complete, assigns to y.
            p.ConstIds.Add(p.FindId("x"));
            c.DeclareSub("F", 0);
        };
        EXPECT_EQ(c.Compile(k.Source), k.Error);
    }
}

TEST(PascalExpressions, NestingUpToTheLimitCompiles)
{
    // One compiler serves both compilations, so the failing one follows a successful one on the
    // same parser.
    KrellCompiler c;
    DeclareNames(c);
    // The statement and 999 expressions are 1,000 levels; one more parenthesis is too many.
    ASSERT_EQ(c.Compile("x := " + std::string(998, '(') + "a" + std::string(998, ')')), "");
    // Parentheses emit no instructions of their own, so 998 of them leave a plain assignment.
    EXPECT_EQ(c.Listing(), "5 NOP *\n6 := x, a, x *\n");
    // The depth is back at 0 after an error, so the next module starts afresh.
    EXPECT_EQ(c.Compile("x := " + std::string(999, '(') + "a" + std::string(999, ')')), "Stack overflow @1:1004");
    // A depth left above 0 would take levels away from whatever this parser compiles next.
    EXPECT_EQ(c.Parser->NestingDepth, 0);
}

// Arguments after the 31st are passed without a mask bit.
TEST(PascalExpressions, FortyArgumentCall)
{
    KrellCompiler c;
    DeclareNames(c);
    std::string args;
    // The fourth argument is the literal 7 and the others are the variable a.
    for (int i = 0; i < 40; ++i)
        args += (i == 0 ? "" : ", ") + std::string(i == 3 ? "7" : "a");
    ASSERT_EQ(c.Compile("G(" + args + ")"), "");
    const TKrellCode& code = c.Scripter->Code;
    // Card is the position of the last instruction, which has to be the call because the arguments
    // are pushed before it.
    const TKrellInstruction& call = code.At(code.Card);
    ASSERT_EQ(call.Op, OP_CALL);
    EXPECT_EQ(call.Arg2, 40);
    // Bits 1 to 31 but bit 4 (the constant).
    EXPECT_EQ(static_cast<uint32_t>(call.RefMask), 0xFFFFFFFEu & ~(1u << 4));
    int pushes = 0;
    // A push counts when its number is one more than the pushes counted so far, so a total of 40
    // proves the order as well as the number.
    for (int32_t pos = c.FirstPosition; pos <= code.Card; ++pos)
        pushes += code.At(pos).Op == OP_PUSH && code.At(pos).Arg2 == pushes + 1 ? 1 : 0;
    EXPECT_EQ(pushes, 40);
    // Call records are looked up by the position of the call instruction.
    TKrellCallRec* rec = static_cast<TKrellCallRec*>(c.Scripter->CallRecList.Find(code.Card));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->ArgPositions.Count(), 40);
}

} // namespace
} // namespace vx
