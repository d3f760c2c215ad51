/*
 * Checks a Pascal parser class piece by piece, from token reading and symbol creation to
 * instruction emission, the level stack and name resolution, without compiling a whole program.
 * The fixture owns an engine core and a parser initialised on it; tests feed text to the scanner
 * or call parser methods directly, then inspect the symbol table and instruction stream kept in
 * that core. Call order matters throughout: reading a token depends on flags set beforehand, and
 * emitting an instruction can depend on the instructions and temporaries already made. Each test
 * runs on a new fixture, so parser flags, stacks and emitted code start afresh.
 */
#include "script/compiler/KrellPascalParser.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellOpcodes.h"
#include "script/core/KrellSymbolTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

// A parser initialised for module 0 of a bare engine core.
class ParserBase : public ::testing::Test {
protected:
    ParserBase() { p.Init(&s); }

    // On return the first token is already current, so the next ReadToken yields the second. A
    // flag meant for the first token must be set before this call, or SetText and ReadToken used
    // separately.
    void Read(const std::string& text)
    {
        p.Scanner->SetText(text);
        p.ReadToken();
    }

    // Card is the position of the newest instruction, so At(s.Code.Card) shows what Gen has just
    // appended.
    const TKrellInstruction& At(int32_t pos) { return s.Code.At(pos); }
    TKrellSymbolTable& Table() { return *s.SymbolTable; }

    // Appends an entry directly, bypassing the scanner and its name lookup. Two calls with one
    // name therefore make two entries, which the shadowing and redeclaration tests rely on. The
    // level is the id of the owning namespace, class or routine, or 0.
    int32_t Var(const std::string& name, int32_t level)
    {
        const int32_t id = Table().AppendVar(Unassigned, true);
        Table().SetName(id, name);
        Table().SetLevel(id, level);
        return id;
    }

    // A routine with its result and Self entries and count parameters.
    int32_t Sub(const std::string& name, int32_t level, int32_t count = 0)
    {
        const int32_t id = Var(name, level);
        Table().SetKind(id, KindSUB);
        Table().SetCount(id, count);
        // With count = 2 this runs four times: two unnamed entries, then P1 and P2. They follow
        // the routine's own entry directly and have the routine as their level.
        for (int32_t i = 0; i < count + 2; ++i)
            Var(i >= 2 ? "P" + std::to_string(i - 1) : std::string(), id);
        return id;
    }

    // The type belongs to whatever is on top of the level stack at the time, so a call made while
    // a class is open nests the new type in that class.
    int32_t Type(const std::string& name)
    {
        const int32_t id = Var(name, p.CurrentLevel());
        Table().SetKind(id, KindTYPE);
        return id;
    }

    // Declared before the parser, which is handed its address, so that it is constructed first and
    // destroyed last.
    TKrellEngineCore s;
    TKrellPascalParser p;
    const int32_t global = TKrellSymbolTable::NonameNamespace;
};

// The level stack counts from 1, with level 0 at the bottom and the global namespace above it.
// That namespace stands in as the innermost type until a class is pushed, and outside any routine
// the queries for routine, method and Self give 0 instead of throwing.
TEST_F(ParserBase, InitOpensTheGlobalNamespace)
{
    ASSERT_EQ(p.Levels.Count(), 2);
    EXPECT_EQ(p.Levels.GetItem(1), 0);
    EXPECT_EQ(p.Levels.GetItem(2), global);
    EXPECT_EQ(p.CurrentLevel(), global);
    EXPECT_EQ(p.InnermostType(), global);
    EXPECT_EQ(p.CurrentClassRec(), s.ClassList->GetRecord(0));
    EXPECT_EQ(p.CurrentSub(), 0);
    EXPECT_EQ(p.CurrentMethod(), 0);
    EXPECT_EQ(p.CurrentSelfId(), 0);
}

TEST_F(ParserBase, KeywordsIgnoreCaseButStringLiteralsNeverMatch)
{
    p.Scanner->SetText("BEGIN Begin begin 'begin' Ends");
    for (int i = 0; i < 3; ++i) {
        p.ReadToken();
        EXPECT_TRUE(p.IsToken("begin")) << i;
        EXPECT_EQ(p.Token.TokenClass, tcKeyword);
    }
    p.ReadToken();
    // The token text has lost its quotes and equals the keyword, so IsToken has to look at more
    // than the text to refuse it.
    EXPECT_EQ(p.Token.Text, "begin");
    EXPECT_FALSE(p.IsToken("begin"));
    EXPECT_FALSE(p.IsConstToken() && p.IsToken("begin"));
    p.ReadToken();
    // A word that merely starts with a keyword is classified as a whole, here as an identifier.
    EXPECT_EQ(p.Token.TokenClass, tcIdentifier);
    EXPECT_TRUE(p.IsToken("ENDS"));
}

TEST_F(ParserBase, UnknownNameBecomesAVariableOfTheCurrentLevel)
{
    const int32_t known = Var("known", global);
    Read("fresh known fresh");
    // NewIdCreated describes the latest token alone: 1 for the first "fresh", 0 for "known", and 0
    // again for the second "fresh", which finds the entry made by the first.
    EXPECT_EQ(p.NewIdCreated, 1);
    const int32_t fresh = p.Token.Id;
    EXPECT_EQ(Table().GetName(fresh), "fresh");
    EXPECT_EQ(Table().GetKind(fresh), KindVAR);
    EXPECT_EQ(Table().GetLevel(fresh), global);
    EXPECT_EQ(Table().GetPos(fresh), 0);
    p.ReadToken();
    EXPECT_EQ(p.Token.Id, known);
    EXPECT_EQ(p.NewIdCreated, 0);
    p.ReadToken();
    EXPECT_EQ(p.Token.Id, fresh);
    EXPECT_EQ(p.NewIdCreated, 0);
    // Declaring names make entries without looking up.
    p.Scanner->SetText("known");
    // Set before the name is read, because a declaration needs an entry of its own even when the
    // same name is already visible.
    p.Declaring = 1;
    p.ReadToken();
    EXPECT_NE(p.Token.Id, known);
    EXPECT_EQ(p.NewIdCreated, 1);
}

TEST_F(ParserBase, LiteralsShareTheirConstants)
{
    Read("1.0 1.0 2 2 'ab' 'ab'");
    const int32_t real = p.Token.Id;
    EXPECT_EQ(Table().GetTypeId(real), typeDOUBLE);
    p.ReadToken();
    // Equal literals yield the same id, so changing a constant's entry would affect every place
    // that uses that literal.
    EXPECT_EQ(p.Token.Id, real);
    p.ReadToken();
    const int32_t two = p.Token.Id;
    EXPECT_EQ(Table().GetKind(two), KindCONST);
    p.ReadToken();
    EXPECT_EQ(p.Token.Id, two);
    p.ReadToken();
    const int32_t text = p.Token.Id;
    EXPECT_EQ(p.GetVariant(text).AsString(), "ab");
    p.ReadToken();
    EXPECT_EQ(p.Token.Id, text);
    EXPECT_TRUE(p.IsConstToken());

    // With JavaScript semantics literal constants are Variants.
    p.JavaScriptOperators = 1;
    // These literals have not occurred above. Repeating 2 or 'ab' could find the constants made
    // before the flag was set.
    p.Scanner->SetText("3 'cd'");
    for (int i = 0; i < 2; ++i) {
        p.ReadToken();
        EXPECT_EQ(Table().GetTypeId(p.Token.Id), typeVARIANT) << i;
    }
}

TEST_F(ParserBase, LineEndsBecomeSeparatorsOfTheCurrentLevel)
{
    const int32_t before = s.Code.Card;
    Read("a\n\nb\r\nc");
    EXPECT_EQ(p.Token.Text, "a");
    p.ReadToken();
    EXPECT_EQ(p.Token.Text, "b");
    ASSERT_EQ(s.Code.Card, before + 2);
    // Reading "b" crosses two line ends, so two separators appear with Arg2 1 and 2; the empty
    // line is counted too. Res holds the level that was current when the line end was read.
    for (int32_t line = 1; line <= 2; ++line) {
        const TKrellInstruction& sep = At(before + line);
        EXPECT_EQ(sep.Op, OP_SEPARATOR);
        EXPECT_EQ(sep.Arg1, p.ModuleIndex);
        EXPECT_EQ(sep.Arg2, line);
        EXPECT_EQ(sep.Res, global);
    }
    p.ReadToken();
    // The carriage return and line feed count as one line end, so the number goes from 2 to 3, not
    // 4.
    EXPECT_EQ(At(s.Code.Card).Arg2, 3);
}

TEST_F(ParserBase, MemberAndStringNames)
{
    Var("x", global);
    // The flag holds for one token and is cleared by reading it. Although a variable x exists, the
    // name gets a separate entry with level -1, which ties it to no scope.
    p.MemberName = 1;
    Read("x x");
    EXPECT_EQ(Table().GetLevel(p.Token.Id), -1);
    EXPECT_EQ(Table().GetName(p.Token.Id), "x");
    EXPECT_EQ(p.MemberName, 0);
    // The next name becomes a string constant holding its own spelling, instead of a reference to
    // the variable x.
    p.StringName = 1;
    p.ReadToken();
    EXPECT_EQ(Table().GetKind(p.Token.Id), KindCONST);
    EXPECT_EQ(p.GetVariant(p.Token.Id).AsString(), "x");
}

TEST_F(ParserBase, PascalTypeNamesNilStaticAndAliases)
{
    // Must be registered before the text is read, because the reader replaces the alias by its
    // target: the last token's text becomes "Integer", not the alias.
    AddTypeAlias("TParserTestCount", "Integer");
    Read("TDateTime real OleVariant static nil TParserTestCount");
    EXPECT_EQ(p.Token.Id, typeDOUBLE);
    EXPECT_EQ(p.Token.TokenClass, tcIdentifier);
    p.ReadToken();
    EXPECT_EQ(p.Token.Id, typeDOUBLE);
    p.ReadToken();
    EXPECT_EQ(p.Token.Id, typeVARIANT);
    p.ReadToken();
    EXPECT_EQ(p.Token.Text, "class");
    p.ReadToken();
    EXPECT_EQ(p.Token.Id, p.NilId());
    EXPECT_TRUE(p.IsConstToken());
    EXPECT_EQ(Table().GetKind(p.NilId()), KindCONST);
    p.ReadToken();
    EXPECT_EQ(p.Token.Text, "Integer");
    EXPECT_EQ(p.Token.Id, typeINTEGER);

    EXPECT_TRUE(p.IsBaseTypeName("real"));
    EXPECT_TRUE(p.IsBaseTypeName("TDATETIME"));
    EXPECT_TRUE(p.IsBaseTypeName("string"));
    EXPECT_FALSE(p.IsBaseTypeName("TFoo"));
}

TEST_F(ParserBase, MatchAndIdentifier)
{
    Read("a ; 1");
    // Match compares without regard to case and does not read on, which is why the error below
    // still reports "a" as the token found.
    EXPECT_NO_THROW(p.Match("A"));
    try {
        p.Match(")");
        FAIL();
    } catch (const TKrellScriptFailure& e) {
        EXPECT_EQ(e.Message(), "\")\" expected, but \"a\" found");
    }
    // Peeking leaves the current token in place as well: the semicolon is one ahead of "a" and the
    // 1 is two ahead.
    EXPECT_TRUE(p.PeekIs(";"));
    EXPECT_TRUE(p.PeekSecondIs("1"));
    // Identifier returns the entry and reads on, so the second call stands on the semicolon and
    // throws.
    EXPECT_GT(p.Identifier(), 0);
    EXPECT_THROW(p.Identifier(), TKrellScriptFailure);
}

TEST_F(ParserBase, SymbolMakers)
{
    const int32_t t1 = p.NewTempVar();
    const int32_t t2 = p.NewTempVar();
    EXPECT_EQ(Table().GetName(t1), "$$1");
    EXPECT_EQ(Table().GetName(t2), "$$2");
    EXPECT_EQ(Table().GetLevel(t2), global);
    EXPECT_NE(Table().GetAddress(t1), Table().GetAddress(t2));
    EXPECT_EQ(Table().GetKind(p.NewTempRef()), KindREF);
    const int32_t init = p.NewInitializedVar(Variant(std::string("file.pp")));
    // This variable is named after its symbol id, not after the counter, yet it still raises the
    // counter: two variables, one reference and this one make the 4 checked below.
    EXPECT_EQ(Table().GetName(init), "$$" + std::to_string(init));
    EXPECT_EQ(p.GetVariant(init).AsString(), "file.pp");
    EXPECT_EQ(p.TempCount, 4);
    const int32_t name = p.NewNamePlaceholder("Caption");
    EXPECT_EQ(Table().GetLevel(name), -1);
    EXPECT_EQ(Table().GetKind(p.NewLabel()), KindLABEL);
    const int32_t byteConst = p.ConstId(Variant::FromByte(7));
    // The byte is stored as an integer constant, so a later integer 7 finds the same entry instead
    // of making a second one.
    EXPECT_EQ(p.GetVariant(byteConst).VType, varInteger);
    EXPECT_EQ(p.ConstId(Variant(7)), byteConst);
}

TEST_F(ParserBase, GenRewritesForJavaScript)
{
    // The last three pairs repeat the same opcode because those operations have no separate form
    // for JavaScript. The assignment reads operand 2 while the instruction before it wrote 3, so
    // it cannot be merged into that instruction.
    const std::vector<std::pair<int32_t, int32_t>> forms = {{OP_PLUS, OP_PLUS_EX},
                                                            {OP_MINUS, OP_MINUS_EX},
                                                            {OP_UNARY_MINUS, OP_UNARY_MINUS_EX},
                                                            {OP_MULT, OP_MULT_EX},
                                                            {OP_DIVIDE, OP_DIVIDE_EX},
                                                            {OP_MOD, OP_MOD_EX},
                                                            {OP_LEFT_SHIFT, OP_LEFT_SHIFT_EX},
                                                            {OP_RIGHT_SHIFT, OP_RIGHT_SHIFT_EX},
                                                            {OP_UNSIGNED_RIGHT_SHIFT, OP_UNSIGNED_RIGHT_SHIFT_EX},
                                                            {OP_EQ, OP_EQ_EX},
                                                            {OP_NE, OP_NE_EX},
                                                            {OP_ID, OP_ID_EX},
                                                            {OP_NOT_ID, OP_NOT_ID_EX},
                                                            {OP_LT, OP_LT_EX},
                                                            {OP_LE, OP_LE_EX},
                                                            {OP_GT, OP_GT_EX},
                                                            {OP_GE, OP_GE_EX},
                                                            {OP_GO_FALSE, OP_GO_FALSE_EX},
                                                            {OP_GO_TRUE, OP_GO_TRUE_EX},
                                                            {OP_INT_DIV, OP_INT_DIV},
                                                            {OP_AND, OP_AND},
                                                            {OP_ASSIGN, OP_ASSIGN}};
    for (int js = 0; js < 2; ++js) {
        p.JavaScriptOperators = static_cast<uint8_t>(js);
        // Opcodes are negative, hence the sign change when one indexes the table of names.
        for (auto [op, ex] : forms)
            EXPECT_EQ(At(p.Gen(op, 1, 2, 3)).Op, js != 0 ? ex : op) << KrellOpcodeNames[-op];
    }
}

TEST_F(ParserBase, SetTypeHintsOfBaseTypesAreDropped)
{
    const int32_t before = s.Code.Card;
    // Gen must return a position even when it appends nothing, so it gives that of the last
    // instruction. The names are matched without regard to case and include the Pascal names for
    // double.
    for (const char* name : {"Integer", "STRING", "Real", "TDateTime"})
        EXPECT_EQ(p.Gen(OP_SET_TYPE, 5, NameIndexOf(name, s), 0), p.LastInstruction()) << name;
    p.Gen(OP_SET_TYPE, 5, 0, 0);
    EXPECT_EQ(s.Code.Card, before);
    const int32_t pos = p.Gen(OP_SET_TYPE, 5, NameIndexOf("TFoo", s), 0);
    EXPECT_EQ(pos, before + 1);
    EXPECT_EQ(At(pos).Op, OP_SET_TYPE);
}

TEST_F(ParserBase, TrailingNopsGoBeforeArithmeticAndJumpsOnly)
{
    const int32_t start = s.Code.Card;
    p.Gen(OP_NOP, 0, 0, 0);
    p.Gen(OP_NOP, 0, 0, 0);
    p.Gen(OP_ASSIGN, 1, 2, 1);
    p.Gen(OP_NOP, 0, 0, 0);
    p.Gen(OP_PUSH, 1, 0, 0);
    // All five instructions are still there: neither an assignment nor a push removes the no-ops
    // before it.
    EXPECT_EQ(s.Code.Card, start + 5);
    p.Gen(OP_NOP, 0, 0, 0);
    const int32_t plus = p.Gen(OP_PLUS, 1, 2, 3);
    // The no-op had taken position start + 6 and the addition replaces it there. The jump and the
    // comparison below do the same at start + 7 and start + 8.
    EXPECT_EQ(plus, start + 6);
    p.Gen(OP_NOP, 0, 0, 0);
    EXPECT_EQ(p.Gen(OP_GO, 1, 0, 0), start + 7);
    p.Gen(OP_NOP, 0, 0, 0);
    EXPECT_EQ(p.Gen(OP_LE, 1, 2, 3), start + 8);
}

TEST_F(ParserBase, AssignmentTakesOverOnlyAFreshResult)
{
    const int32_t a = Var("a", global), b = Var("b", global), x = Var("x", global), y = Var("y", global);
    // x := a + b: one instruction.
    int32_t t = p.NewTempVar();
    const int32_t plus = p.Gen(OP_PLUS, a, b, t);
    // Gen returns the addition's own position: its result is redirected from t to x and no
    // assignment is appended.
    EXPECT_EQ(p.Gen(OP_ASSIGN, x, t, x), plus);
    EXPECT_EQ(At(plus).Res, x);
    // y := x right after: x is no temporary made for the addition, so it stays an assignment.
    const int32_t copy = p.Gen(OP_ASSIGN, y, x, y);
    EXPECT_EQ(copy, plus + 1);
    EXPECT_EQ(At(plus).Res, x);
    // A temporary that an earlier instruction wrote is no fresh result either.
    t = p.NewTempVar();
    p.Gen(OP_ASSIGN, t, a, t);
    // The subtraction writes t a second time. Sending its result to x instead would leave t with
    // the older value copied from a.
    const int32_t minus = p.Gen(OP_MINUS, t, b, t);
    EXPECT_EQ(p.Gen(OP_ASSIGN, x, t, x), minus + 1);
    // Comparisons, calls and unary plus are never taken over.
    for (int32_t op : {OP_LT, OP_CALL, OP_UNARY_PLUS}) {
        // Each round needs a new temporary, so that the opcode alone decides whether the
        // assignment is merged.
        t = p.NewTempVar();
        const int32_t pos = p.Gen(op, a, b, t);
        EXPECT_EQ(p.Gen(OP_ASSIGN, x, t, x), pos + 1) << KrellOpcodeNames[-op];
    }
    for (int32_t op : {OP_NOT, OP_UNARY_MINUS, OP_ASSIGN_ADDRESS, OP_INT_DIV, OP_RIGHT_SHIFT}) {
        t = p.NewTempVar();
        const int32_t pos = p.Gen(op, a, b, t);
        EXPECT_EQ(p.Gen(OP_ASSIGN, x, t, x), pos) << KrellOpcodeNames[-op];
    }
}

TEST_F(ParserBase, GenRecordsColumnFlagAndResultTypes)
{
    Read("   abc");
    p.StatementFlag = 1;
    const int32_t pos = p.Gen(OP_NOP, 0, 0, 0);
    EXPECT_EQ(At(pos).Pos, p.Scanner->Column - 1);
    EXPECT_EQ(At(pos).StopPoint, 1);
    p.StatementFlag = 0;
    const int32_t f = Sub("F", global);
    // Set before the call is emitted, because Gen gives the temporary the routine's type at that
    // moment. For an object creation the class itself becomes the type.
    Table().SetTypeId(f, typeSTRING);
    const int32_t t = p.NewTempVar();
    p.Gen(OP_CALL, f, 0, t);
    EXPECT_EQ(Table().GetTypeId(t), typeSTRING);
    const int32_t cls = Type("TFoo");
    const int32_t o = p.NewTempVar();
    p.Gen(OP_CREATE_OBJECT, cls, 0, o);
    EXPECT_EQ(Table().GetTypeId(o), cls);
}

TEST_F(ParserBase, InstructionStreamEditing)
{
    const int32_t first = s.Code.Card;
    p.Gen(OP_PUSH, 1, 0, 0);
    const int32_t call = p.Gen(OP_CALL, 2, 1, 3);
    p.Gen(OP_SEPARATOR, 0, 4, global);
    // LastInstruction, LastIsCall and LastCall look past the separator to the call before it.
    EXPECT_EQ(p.LastInstruction(), call);
    EXPECT_TRUE(p.LastIsCall());
    int32_t a1 = 0, a2 = 0, res = 0;
    EXPECT_TRUE(p.LastCall(a1, a2, res));
    // Packs the three values into one number: 2 * 100 + 1 * 10 + 3 = 213.
    EXPECT_EQ(a1 * 100 + a2 * 10 + res, 213);
    // Unlike LastInstruction, this writes to the newest entry even when it is a separator.
    p.SetLastInt(6);
    EXPECT_EQ(At(s.Code.Card).RefMask, 6);
    p.DropLast();
    // Three instructions were added and one is left: DropLast removed the call together with the
    // separator behind it.
    EXPECT_EQ(s.Code.Card, first + 1);
    EXPECT_FALSE(p.LastIsCall());

    // The else branch's line: the separator moves to the end and leaves a NOP.
    const int32_t sep = p.Gen(OP_SEPARATOR, 0, 7, global);
    p.Gen(OP_GO, 1, 0, 0);
    p.MoveLastSeparator();
    // The no-op keeps the place occupied, so the jump emitted after it does not change position.
    EXPECT_EQ(At(sep).Op, OP_NOP);
    EXPECT_EQ(At(s.Code.Card).Op, OP_SEPARATOR);
    EXPECT_EQ(At(s.Code.Card).Arg2, 7);

    const int32_t label = p.NewLabel();
    p.SetLabelHere(label);
    // A label holds the position of the instruction that comes next, one past the newest.
    EXPECT_EQ(p.GetVariant(label).AsInteger(), s.Code.Card + 1);
    const int32_t page = p.Gen(OP_PRINT_HTML, 1, 0, 42);
    p.SetLabelHere(label);
    // After OP_PRINT_HTML the label takes that instruction's Res, 42, instead of the next
    // position.
    EXPECT_EQ(p.GetVariant(label).AsInteger(), 42);
    EXPECT_EQ(page, s.Code.Card);

    p.Gen(OP_NOP, 0, 0, 0);
    const int32_t member = p.NewNamePlaceholder("Caption");
    p.CreateRef(5, 1, member);
    // The reference takes the place of the trailing no-op, and the name placeholder passed as its
    // result turns into a reference entry.
    EXPECT_EQ(s.Code.Card, page + 1);
    EXPECT_EQ(At(s.Code.Card).Op, OP_CREATE_REF);
    EXPECT_EQ(Table().GetKind(member), KindREF);
}

TEST_F(ParserBase, DestroyingLocalsAndTemporaries)
{
    const int32_t sub = Sub("P", global);
    const int32_t outer = Var("o", global);
    p.Levels.PushSub(sub, 0, 0);
    const int32_t l1 = Var("l1", sub), l2 = Var("l2", sub);
    // The list mixes owners on purpose: the two locals belong to the routine on top of the level
    // stack, while the outer variable does not and must survive the clean-up.
    for (int32_t id : {outer, l1, l2})
        p.LocalObjects.Add(id);
    const int32_t first = s.Code.Card + 1;
    p.GenDestroyLocals();
    ASSERT_EQ(s.Code.Card, first + 2);
    EXPECT_EQ(At(first).Op, OP_DESTROY_LOCAL_VAR);
    // Locals are destroyed in reverse order of their registration, followed by one instruction for
    // temporary objects. Only the handled locals leave the list.
    EXPECT_EQ(At(first).Arg1, l2);
    EXPECT_EQ(At(first + 1).Arg1, l1);
    EXPECT_EQ(At(first + 2).Op, OP_DESTROY_TEMP_OBJECTS);
    ASSERT_EQ(p.LocalObjects.Count(), 1);
    EXPECT_EQ(p.LocalObjects.GetItem(0), outer);

    p.TempObjects.Add(11);
    p.TempObjects.Add(12);
    p.DestroyTempObjects();
    // Temporary objects go in reverse order too, 12 before 11, and the list is emptied so that a
    // second call cannot destroy them again.
    EXPECT_EQ(At(s.Code.Card - 1).Arg1, 12);
    EXPECT_EQ(At(s.Code.Card).Arg1, 11);
    EXPECT_EQ(At(s.Code.Card).Op, OP_DESTROY_OBJECT);
    EXPECT_EQ(p.TempObjects.Count(), 0);

    const int32_t again = Var("L1", sub);
    // GenDestroyLocals took l1 off the list, so it is put back before the check. L1 differs from
    // it in case alone and counts as the same name on the same level.
    p.LocalObjects.Add(l1);
    EXPECT_THROW(p.CheckLocalRedeclared(again), TKrellScriptFailure);
    EXPECT_NO_THROW(p.CheckLocalRedeclared(Var("l3", sub)));
}

TEST_F(ParserBase, ClassesAndMethodsOnTheLevelStack)
{
    const int32_t cls = Type("TFoo");
    p.Levels.PushClass(cls, 0, 1, 1, 0);
    TKrellClassRec* rec = s.ClassList->GetClassById(cls);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->OwnerName, "NonameNamespace");
    EXPECT_EQ(rec->Kind, 1);
    // Pushing a class also enters it as a member of the enclosing namespace's record.
    EXPECT_NE(s.ClassList->GetRecord(0)->FindMemberById(cls), nullptr);
    EXPECT_EQ(p.CurrentClassRec(), rec);

    const int32_t init = Sub("initialize", cls);
    TKrellMemberRec* m = p.Levels.PushSub(init, cls, 2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->ClassInitializer, 1);
    EXPECT_EQ(m->Flags, 2);
    EXPECT_EQ(p.CurrentMethod(), init);
    EXPECT_EQ(p.CurrentSelfId(), Table().GetSelfId(init));
    EXPECT_EQ(p.CurrentResult(), Table().GetResultId(init));
    const int32_t nested = Sub("Inner", init);
    // A routine nested in a method is no member of the class, so there is no member record to
    // return. It becomes the current routine, while the current method remains the enclosing one.
    EXPECT_EQ(p.Levels.PushSub(nested, cls, 0), nullptr);
    EXPECT_EQ(p.CurrentSub(), nested);
    EXPECT_EQ(p.OuterSub(nested), init);
    // -1 means that no routine encloses this one; the class around it does not count.
    EXPECT_EQ(p.OuterSub(init), -1);
    EXPECT_EQ(p.CurrentMethod(), init);
    p.Levels.Pop();
    // The two pops remove Inner and initialize but leave TFoo open, so NS below is created inside
    // TFoo.
    p.Levels.Pop();

    // In a static class every method is static; its Self is 0.
    const int32_t ns = Type("NS");
    p.Levels.PushClass(ns, 0, 1, 1, mfStatic);
    const int32_t proc = Sub("Run", ns);
    EXPECT_EQ(p.Levels.PushSub(proc, ns, 0)->Flags, mfStatic);
    EXPECT_EQ(p.CurrentSelfId(), 0);
    p.Levels.Pop();
    // A method body whose class has no member of its name.
    const int32_t stray = Sub("Stray", ns);
    // Push puts just the id on the stack, whereas PushSub would also have made a member record for
    // the class.
    p.Levels.Push(stray);
    try {
        p.CurrentSelfId();
        FAIL();
    } catch (const TKrellScriptFailure& e) {
        EXPECT_EQ(e.Message(), "Property \"Stray\" not found");
    }
    p.Levels.Pop();
    // NS lies in TFoo, which lies in the global namespace, so three scopes are opened, with NS
    // last as the innermost. EndWith must be given the same number to empty the stack again.
    EXPECT_EQ(p.BeginWithClasses(ns), 3);
    EXPECT_EQ(p.WithStack.Count(), 3);
    EXPECT_EQ(At(s.Code.Card).Arg1, ns);
    p.EndWith(3);
    EXPECT_EQ(p.WithStack.Count(), 0);
    EXPECT_EQ(At(s.Code.Card).Op, OP_END_WITH);
}

TEST_F(ParserBase, FindIdSearchesLevelsThenUsedNamespacesThenLevelZero)
{
    const int32_t zero = Var("n", 0);
    EXPECT_EQ(p.FindId("N"), zero);
    const int32_t ns = Type("Lib");
    p.Levels.PushClass(ns, 0, 1, 1, mfStatic);
    const int32_t member = Var("n", ns);
    s.ClassList->GetClassById(ns)->AddField(member, mfStatic);
    // The class record stays, but Lib is off the level stack, so from here its member can be
    // reached through the use stack alone.
    p.Levels.Pop();
    p.UseStack.Push(ns);
    EXPECT_EQ(p.FindMemberInScope("n"), member);
    EXPECT_EQ(p.FindId("n"), member);
    // The three entries named n are added from the weakest to the strongest: each new one hides
    // the result found before it.
    const int32_t local = Var("n", global);
    EXPECT_EQ(p.FindId("n"), local);
    EXPECT_EQ(p.FindId("missing"), 0);
}

TEST_F(ParserBase, EvalIdentifierResolvesNamesAtRunTime)
{
    // A name of no scope is looked up in the open objects at run time.
    Read("x");
    const int32_t x = p.Token.Id;
    // The same id comes back, and the emitted instruction also names it as its result, to be
    // filled in when the code runs.
    EXPECT_EQ(p.EvalIdentifier(x), x);
    EXPECT_EQ(At(s.Code.Card).Op, OP_EVAL_WITH);
    EXPECT_EQ(At(s.Code.Card).Res, x);

    // A parameterless routine of a used namespace used as a value is called.
    const int32_t ns = Type("Lib");
    p.Levels.PushClass(ns, 0, 1, 1, mfStatic);
    const int32_t tick = Sub("Tick", ns);
    s.ClassList->GetClassById(ns)->AddMethod(tick, mfStatic);
    p.Levels.Pop();
    p.UseStack.Push(ns);
    const int32_t y = Var("Tick", global);
    // The variable entry merely supplies the name. The routine found under that name is called,
    // and the value lies in the returned id t, so callers must go on with t instead of y.
    const int32_t t = p.EvalIdentifier(y);
    EXPECT_EQ(At(s.Code.Card).Op, OP_CALL);
    EXPECT_EQ(At(s.Code.Card).Arg1, tick);
    EXPECT_EQ(At(s.Code.Card).Res, t);

    // Level 0 names and routines need nothing.
    const int32_t before = s.Code.Card;
    EXPECT_EQ(p.EvalIdentifier(Var("g", 0)), Table().Card);
    // With an opening parenthesis as the current token, as before an argument list, the routine is
    // returned as it is and no call is emitted.
    Read("(");
    const int32_t f = Sub("F", global);
    EXPECT_EQ(p.EvalIdentifier(f), f);
    EXPECT_EQ(s.Code.Card, before);
}

TEST_F(ParserBase, ParameterlessMethodAsValueIsCalledThroughSelf)
{
    const int32_t cls = Type("TFoo");
    p.Levels.PushClass(cls, 0, 1, 1, 0);
    const int32_t method = Sub("Run", cls);
    // Run has to be the current method, because its Self entry is the object through which the
    // other method is reached.
    p.Levels.PushSub(method, cls, 0);
    const int32_t getter = Sub("Value", cls);
    Read(";");
    const int32_t t = p.EvalIdentifier(getter);
    // Two instructions are emitted: the first binds a placeholder named "Value" to Self, the
    // second calls through it. The placeholder has level -1, so the call refers to the member by
    // name and not to the getter's own id.
    const TKrellInstruction& ref = At(s.Code.Card - 1);
    EXPECT_EQ(ref.Op, OP_CREATE_REF);
    EXPECT_EQ(ref.Arg1, Table().GetSelfId(method));
    EXPECT_EQ(Table().GetName(ref.Res), "Value");
    EXPECT_EQ(Table().GetLevel(ref.Res), -1);
    EXPECT_EQ(At(s.Code.Card).Op, OP_CALL);
    EXPECT_EQ(At(s.Code.Card).Arg1, ref.Res);
    EXPECT_EQ(At(s.Code.Card).Res, t);
}

TEST_F(ParserBase, OperatorNames)
{
    Read("+ foo");
    const int32_t op = p.ParseOperatorName();
    EXPECT_EQ(Table().GetName(op), "+");
    // The operator's symbol is named by its sign, and the parser has moved on to the next token.
    // That token is no operator, so the second call throws.
    EXPECT_EQ(p.Token.Text, "foo");
    try {
        p.ParseOperatorName();
        FAIL();
    } catch (const TKrellScriptFailure& e) {
        EXPECT_EQ(e.Message(), "Overloadable operator expected");
    }
}

} // namespace
} // namespace vx
