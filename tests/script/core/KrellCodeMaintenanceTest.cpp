/*
 * Checks the passes that rewrite or list a program after its instructions have been appended:
 * label fix-up, peephole optimisation, id rebinding, trimming, the reset after a run and the text
 * dump. Each test writes a small program by hand through the engine core, runs one of these
 * operations and compares Prog, Card or the listing with values worked out beforehand. Symbols
 * come from the table of the same engine, so an operand id has meaning only beside that table.
 * Positions start at 1 and are counted by hand, so inserting one instruction shifts the operands,
 * ranges and expectations after it.
 */
#include "GoldenFiles.h"

#include "script/core/KrellCode.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellSymbolTable.h"

#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>
#include <vector>

namespace vx {
namespace {

// The process id keeps test processes running at the same time from overwriting each other's dump
// files.
std::filesystem::path TempFile(const std::string& name)
{
    return std::filesystem::temp_directory_path() / ("vx_code_" + std::to_string(::getpid()) + "_" + name);
}

// Splits at line feeds. A final line feed adds no empty last entry, and a carriage return would
// stay in its line and break an exact comparison.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The members are public because test lambdas reach them through a CodeMaintenance reference.
// TEST_F bodies belong to a derived class, and C++ refuses protected access from there through a
// reference to the base.
class CodeMaintenance : public ::testing::Test {
public:
    TKrellCode& code() { return core.Code; }
    TKrellSymbolTable& table() { return *core.SymbolTable; }

    // Creates a named variable outside any namespace. The local flag is what decides whether
    // OP_EVAL_WITH of the name can be dropped.
    int32_t Var(const std::string& name, bool local = false)
    {
        const int32_t id = table().AppendVar(Unassigned, true);
        table().SetName(id, name);
        table().SetLevel(id, TKrellSymbolTable::NonameNamespace);
        if (local)
            table().SetLocal(id);
        return id;
    }

    // A label placed at a position.
    int32_t Label(int32_t pos)
    {
        // A label is a symbol whose variant holds a position. A jump carries the label's id in
        // Arg1 until FixupLabels replaces it with that position.
        const int32_t id = table().AppendLabel();
        table().SetVariant(id, Variant(pos));
        return id;
    }

    int32_t Add(int32_t op, int32_t arg1 = 0, int32_t arg2 = 0, int32_t res = 0)
    {
        return code().AddInstruction(op, arg1, arg2, res);
    }

    // Returns the message of a script failure, or a fixed text when f returns normally, so the
    // caller's comparison reports a missing failure. Exceptions of unrelated types pass through
    // and fail the test.
    std::string FailureOf(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const TKrellScriptFailure& e) {
            return e.Message();
        }
        return "no failure";
    }

    // Googletest builds a new fixture for each test, so neither instructions nor symbols carry
    // over.
    TKrellEngineCore core;
};

// ---- label fix-up

TEST_F(CodeMaintenance, JumpTargetsTable)
{
    // Position 1 jumps to the label; the listed instructions follow from position 2.
    struct Case {
        const char* name;
        std::vector<int32_t> ops;
        // The position stored in the label, before any adjustment by the fix-up.
        int32_t labelPos;
        int32_t expected;
    };
    // The fix-up moves a target so that it meets the right line marker. With SEPARATOR at 2 and
    // ASSIGN at 3, a label at 3 steps back to 2, so the jump also runs the marker of the line it
    // enters. With SEPARATOR at 2, NOP at 3 and ASSIGN at 4, a label at 3 goes forward to 4 and
    // does not step back, since a NOP precedes it. In a run of SEPARATORs the last is taken, as it
    // marks the line that has the code.
    const Case cases[] = {
        {"two SEPARATORs in a row: the last of them", {OP_SEPARATOR, OP_SEPARATOR, OP_ASSIGN}, 2, 3},
        {"three SEPARATORs in a row: the last of them", {OP_SEPARATOR, OP_SEPARATOR, OP_SEPARATOR, OP_ASSIGN}, 2, 4},
        {"one SEPARATOR: itself", {OP_SEPARATOR, OP_ASSIGN}, 2, 2},
        {"first instruction of a line: its SEPARATOR", {OP_SEPARATOR, OP_ASSIGN}, 3, 2},
        {"NOPs inside a line: past them", {OP_SEPARATOR, OP_ASSIGN, OP_NOP, OP_NOP, OP_ASSIGN}, 4, 6},
        {"NOPs opening a line: past them", {OP_SEPARATOR, OP_NOP, OP_ASSIGN}, 3, 4},
        {"instruction inside a line: itself", {OP_SEPARATOR, OP_ASSIGN, OP_ASSIGN}, 4, 4},
    };
    for (const Case& c : cases) {
        // A new engine for each case makes the jump land at position 1 again, which the label
        // positions in the table rely on.
        TKrellEngineCore fresh;
        TKrellCode& code = fresh.Code;
        const int32_t label = fresh.SymbolTable->AppendLabel();
        fresh.SymbolTable->SetVariant(label, Variant(c.labelPos));
        code.AddInstruction(OP_GO_FALSE, label, 0, 0);
        for (int32_t op : c.ops)
            code.AddInstruction(op, 0, 0, 0);
        code.FixupLabels(1, code.Card);
        EXPECT_EQ(code.Prog[1].Arg1, c.expected) << c.name;
    }
}

TEST_F(CodeMaintenance, JumpsOfEveryKindAndOnlyThoseInRange)
{
    // Position 9 is an ASSIGN with an EXIT before it, so neither the SEPARATOR nor the NOP
    // adjustment moves the target.
    const int32_t target = 9;
    const int32_t label = Label(target);
    const int32_t ops[] = {OP_GO, OP_GO_FALSE, OP_GO_FALSE_EX, OP_GO_TRUE, OP_GO_TRUE_EX, OP_TRY_ON, OP_EXIT};
    for (int32_t op : ops)
        Add(op, label);
    Add(OP_EXIT, 0);   // 8: EXIT without a target is no jump
    Add(OP_ASSIGN, 1); // 9
    Add(OP_GO, label); // 10: outside the range fixed
    // The upper bound is inclusive and stops short of the GO at 10, which must keep its raw label
    // id.
    code().FixupLabels(1, 9);
    for (int32_t i = 1; i <= 7; ++i)
        EXPECT_EQ(code().Prog[i].Arg1, target) << GetOperatorName(code().Prog[i].Op);
    EXPECT_EQ(code().Prog[8].Arg1, 0);
    EXPECT_EQ(code().Prog[10].Arg1, label);
}

TEST_F(CodeMaintenance, JumpToGoIsThreadedOneStep)
{
    // 1 GO -> 3, 3 GO -> 5, 5 GO -> 7: a chain of three GOs.
    Add(OP_GO, Label(3));
    Add(OP_ASSIGN, 1);
    Add(OP_GO, Label(5));
    Add(OP_ASSIGN, 1);
    Add(OP_GO, Label(7));
    Add(OP_ASSIGN, 1);
    Add(OP_ASSIGN, 1);
    // Enters the chain at 5 from a conditional jump, showing that the jump being shortened need
    // not be a GO itself.
    Add(OP_GO_TRUE, Label(5));
    code().FixupLabels(1, code().Card);
    // The jump to 3 finds a GO there and takes over its target, 5. It does not go on to 7,
    // although 5 holds a GO as well.
    EXPECT_EQ(code().Prog[1].Arg1, 5);
    EXPECT_EQ(code().Prog[3].Arg1, 7);
    // Position 7 holds an ASSIGN, so there is nothing further to follow.
    EXPECT_EQ(code().Prog[5].Arg1, 7);
    EXPECT_EQ(code().Prog[8].Arg1, 7);
}

TEST_F(CodeMaintenance, UnresolvedJumpsFailAtTheJump)
{
    // Each label is made by a function because it has to be created after Clear, inside the loop,
    // on the running fixture.
    struct Case {
        const char* name;
        std::function<int32_t(CodeMaintenance&)> label;
    };
    const Case cases[] = {
        {"no label", [](CodeMaintenance&) { return 0; }},
        {"label never placed", [](CodeMaintenance& t) { return t.table().AppendLabel(); }},
        {"label holding null",
         [](CodeMaintenance& t) {
             const int32_t l = t.table().AppendLabel();
             t.table().SetVariant(l, Null());
             return l;
         }},
        {"label holding no position", [](CodeMaintenance& t) { return t.Label(0); }},
    };
    for (const Case& c : cases) {
        code().Clear();
        // A resolvable jump comes first, so the failure must belong to the second one and not
        // merely to the start of the range.
        const int32_t good = Label(3);
        Add(OP_GO, good);
        Add(OP_GO_TRUE, c.label(*this));
        Add(OP_ASSIGN, 1);
        Add(OP_HALT);
        EXPECT_EQ(FailureOf([&] { code().FixupLabels(1, code().Card); }), "Label not found") << c.name;
        // Card is cut back from 4 to 2, the position of the failing jump, which lets an error
        // report point at it.
        EXPECT_EQ(code().Card, 2) << c.name;
    }
}

// ---- peephole pass

TEST_F(CodeMaintenance, EvalWithOfLocalNamesIsDropped)
{
    // Both names get the same instruction and differ only in the local flag. A local needs no
    // look-up through the with scopes, while the other name may still turn out to be a member
    // there.
    const int32_t local = Var("x", true);
    const int32_t global = Var("y");
    Add(OP_EVAL_WITH, 0, 0, local);
    Add(OP_EVAL_WITH, 0, 0, global);
    Add(OP_HALT);
    code().OptimizeCode(1, code().Card);
    EXPECT_EQ(code().Prog[1].Op, OP_NOP);
    EXPECT_EQ(code().Prog[2].Op, OP_EVAL_WITH);
}

TEST_F(CodeMaintenance, UnusedCallResultsAreDropped)
{
    const int32_t f = Var("f");
    const int32_t ignored = Var("$$1");
    const int32_t used = Var("$$2");
    // Its reader stands before the optimised range, so a scan limited to that range would wrongly
    // clear the result.
    const int32_t usedBefore = Var("$$3");
    const int32_t x = Var("x");
    Add(OP_PUSH, usedBefore, 1, f); // 1: the result is read outside the range optimised
    // Arg2 of a SEPARATOR is a line number, so a value equal to a symbol id is mere coincidence
    // and must not keep the result alive.
    Add(OP_SEPARATOR, 0, ignored);  // 2: SEPARATORs are no use
    Add(OP_CALL, f, 0, ignored);    // 3
    Add(OP_CALL, f, 0, used);       // 4
    Add(OP_ASSIGN, x, used, x);     // 5
    Add(OP_CALL, f, 0, usedBefore); // 6
    Add(OP_HALT);                   // 7
    // Starting at 2 leaves the PUSH at 1 out of the rewriting but not out of the search for uses.
    code().OptimizeCode(2, code().Card);
    EXPECT_EQ(code().Prog[3].Res, 0);
    // The result is read by the ASSIGN at 5. That pair is not folded either, because a CALL keeps
    // its own result operand.
    EXPECT_EQ(code().Prog[4].Res, used);
    EXPECT_EQ(code().Prog[6].Res, usedBefore);
}

// Folding turns "a + b into $$1, then i := $$1" into "a + b into i" followed by a NOP. This is
// valid only if nobody else reads the intermediate result: a variable such as j must still receive
// its value, and a temporary that is printed later must still be written. The "$$" at the start of
// the name marks a temporary.
TEST_F(CodeMaintenance, OperatorAndAssignmentFoldOnlyThroughTheOperatorsOwnTemporary)
{
    struct Case {
        const char* name;
        int32_t op;
        const char* resultName;
        bool usedElsewhere;
        bool folds;
    };
    const Case cases[] = {
        {"+ into a temporary", OP_PLUS, "$$1", false, true},
        {"comparison into a temporary", OP_LE_EX, "$$1", false, true},
        {"ASSIGN ADDRESS into a temporary", OP_ASSIGN_ADDRESS, "$$1", false, true},
        {"+ into a variable j, then i := j", OP_PLUS, "j", false, false},
        {"temporary read again later", OP_PLUS, "$$1", true, false},
        {"POWER is no folding operator", OP_POWER, "$$1", false, false},
    };
    for (const Case& c : cases) {
        TKrellEngineCore fresh;
        TKrellCode& code = fresh.Code;
        TKrellSymbolTable& t = *fresh.SymbolTable;
        auto var = [&](const char* name) {
            const int32_t id = t.AppendVar(Unassigned, true);
            t.SetName(id, name);
            return id;
        };
        const int32_t a = var("a"), b = var("b"), i = var("i"), result = var(c.resultName);
        code.AddInstruction(c.op, a, b, result);
        // An ASSIGN names its target in Arg1 and again in Res, with the source in Arg2. The fold
        // therefore compares Arg2 with the result of the operator before it.
        code.AddInstruction(OP_ASSIGN, i, result, i);
        if (c.usedElsewhere)
            code.AddInstruction(OP_PRINT, result, 0, 0);
        code.AddInstruction(OP_HALT, 0, 0, 0);
        code.OptimizeCode(1, code.Card);
        if (c.folds) {
            EXPECT_EQ(code.Prog[1].Res, i) << c.name;
            EXPECT_EQ(code.Prog[2].Op, OP_NOP) << c.name;
            // The bitwise OR is zero only if all three operands are zero, so one check shows that
            // no stale id is left in the NOP.
            EXPECT_EQ(code.Prog[2].Arg1 | code.Prog[2].Arg2 | code.Prog[2].Res, 0) << c.name;
        } else {
            EXPECT_EQ(code.Prog[1].Res, result) << c.name;
            EXPECT_EQ(code.Prog[2].Op, OP_ASSIGN) << c.name;
            EXPECT_EQ(code.Prog[2].Arg2, result) << c.name;
        }
    }
}

// ---- rebinding, look-ups, trailing NOPs

TEST_F(CodeMaintenance, RebindIdTouchesTheNamedOperandsOnly)
{
    // Rebinding replaces a provisional name id by the symbol it turned out to mean, but only in
    // operands that read the name.
    const int32_t oldId = Var("$$name"), newId = Var("x"), other = Var("y");
    Add(OP_CALL, oldId, 0, other);       // 1
    Add(OP_CREATE_REF, oldId, 0, other); // 2
    Add(OP_BEGIN_WITH, oldId);           // 3
    Add(OP_EVAL_WITH, 0, 0, oldId);      // 4
    Add(OP_ASSIGN, other, oldId, other); // 5
    Add(OP_ASSIGN, oldId, other, oldId); // 6: the target is not rebound
    Add(OP_PUSH, oldId, 1, other);       // 7
    Add(OP_CALL, other, oldId, oldId);   // 8: only Arg1 of a CALL
    // Runs over the whole program in one call, so the cases below cannot influence each other's
    // setup.
    code().RebindId(oldId, newId);
    EXPECT_EQ(code().Prog[1].Arg1, newId);
    EXPECT_EQ(code().Prog[2].Arg1, newId);
    EXPECT_EQ(code().Prog[3].Arg1, newId);
    // Once the name is bound there is nothing left to look up at run time, so the instruction
    // becomes a NOP instead of getting the new id.
    EXPECT_EQ(code().Prog[4].Op, OP_NOP);
    EXPECT_EQ(code().Prog[4].Res, 0);
    EXPECT_EQ(code().Prog[5].Arg2, newId);
    EXPECT_EQ(code().Prog[6].Arg1, oldId);
    EXPECT_EQ(code().Prog[7].Arg1, oldId);
    EXPECT_EQ(code().Prog[8].Arg2, oldId);
    EXPECT_EQ(code().Prog[8].Res, oldId);
}

TEST_F(CodeMaintenance, FindCreateObjectAndTrailingNops)
{
    Add(OP_CREATE_OBJECT, 50, 0, 60);
    Add(OP_CREATE_OBJECT, 51, 0, 61);
    Add(OP_CREATE_OBJECT, 51, 0, 62);
    Add(OP_NOP);
    Add(OP_NOP);
    // Positions 2 and 3 both create from 51, and the lower one is returned.
    EXPECT_EQ(code().FindCreateObject(51), 2);
    // Without a match the result is Card, here 5, and not zero or a negative number.
    EXPECT_EQ(code().FindCreateObject(52), 5);
    code().RemoveTrailingNops();
    EXPECT_EQ(code().Card, 3);
    // A NOP at position 1 has real instructions after it. Cutting there would lose them, so Card
    // has to stay 3.
    code().Prog[1].Op = OP_NOP;
    code().RemoveTrailingNops();
    EXPECT_EQ(code().Card, 3);
}

// ---- run baseline

TEST_F(CodeMaintenance, ResetRunDataReturnsToTheBaseline)
{
    Add(OP_CALL, 50, 0, 0);   // 1
    Add(OP_PLUS, 50, 50, 50); // 2
    Add(OP_HALT);             // 3
    code().Optimize = true;
    // Records the end of the program and the flags to return to. It must follow the last permanent
    // instruction, because whatever is appended later is discarded by the reset.
    code().MarkBaseline();
    // A run: host-style calls appended at the end, fast forms planted, stacks filled.
    code().Optimize = false;
    code().Terminated = true;
    // The two planted forms are treated differently: the call form goes back to OP_CALL, while the
    // integer addition form survives the reset.
    code().Prog[1].Op = OP_CALL_FOP;
    code().Prog[2].Op = OP_PLUS_INT_FOP1;
    Add(OP_CALL, 50, 0, 0);
    Add(OP_HALT);
    code().Prog[4].Op = OP_CALL_FOP;
    code().PC = 4;
    code().SubRun = true;
    code().RunDepth = 2;
    code().GlobalHalt = true;
    code().NamespaceStack.Push(46);
    code().WithStack.Push(46);
    code().Stack.Push(1);
    code().RefParamStack.Push(1);
    // A nested run that an error ended before it restored its state.
    code().SaveState();
    code().ResetRunData();
    // Positions 4 and 5 were added after the baseline and fall away with Card.
    EXPECT_EQ(code().Card, 3);
    EXPECT_EQ(code().Prog[1].Op, OP_CALL);
    EXPECT_EQ(code().Prog[2].Op, OP_PLUS_INT_FOP1);
    // This comes back as true because it was true at the baseline; the run had switched it off.
    EXPECT_TRUE(code().Optimize);
    EXPECT_FALSE(code().Terminated);
    EXPECT_FALSE(code().SubRun);
    EXPECT_EQ(code().PC, 0);
    EXPECT_EQ(code().RunDepth, 0);
    EXPECT_FALSE(code().GlobalHalt);
    // Counts cannot be negative, so a sum of zero proves each of the five stacks empty.
    EXPECT_EQ(code().NamespaceStack.Count() + code().WithStack.Count() + code().Stack.Count() +
                  code().RefParamStack.Count() + code().StateStack.Count(),
              0);
}

// ---- listing

class CodeDump : public CodeMaintenance {
protected:
    // A two-routine module with a try block:
    //   0 program Demo;
    //   1 procedure Show(x);
    //   2 begin
    //   3   try print x; finally end;
    //   4 end;
    //   5 function Sum: Integer; begin result := 1 + 2; end;
    //   6 begin Show(Sum); end.
    void Build()
    {
        // The dump takes the source text shown beside each SEPARATOR from this module, so the text
        // must be set before dumping.
        core.Modules.AddModule(&core, "Demo", "KrellPascal");
        // The first line ends in CR LF and the others in LF alone, so the listing must cope with
        // both and print neither.
        core.Modules.GetModule(0)->Text = "program Demo;\r\nprocedure Show(x);\nbegin\n  try print x; finally end;\n"
                                          "end;\nfunction Sum: Integer; begin result := 1 + 2; end;\n"
                                          "begin Show(Sum); end.";
        // Listings print symbol ids, so adding or reordering these declarations can change the
        // golden file.
        show = Var("Show");
        table().SetKind(show, KindSUB);
        const int32_t showResult = Var("result");
        Var("Self");
        x = Var("x", true);
        sum = Var("Sum");
        table().SetKind(sum, KindSUB);
        sumResult = Var("result");
        Var("Self");
        const int32_t one = table().AddConst(Variant(1));
        const int32_t two = table().AddConst(Variant(2));
        temp = Var("$$1");
        (void)showResult;

        Add(OP_SEPARATOR, 0, 0);                                            // 1
        // Jump targets are written as plain positions here, because the program is dumped without
        // a label fix-up.
        Add(OP_GO, 19);                                                     // 2
        Add(OP_SEPARATOR, 0, 1);                                            // 3
        Add(OP_SEPARATOR, 0, 2);                                            // 4
        Add(OP_SEPARATOR, 0, 3);                                            // 5
        // The fifth argument is the stop point flag, which the listing shows as "true" at the end
        // of the line.
        code().AddInstruction(OP_TRY_ON, 9, 0, 0, 1);                       // 6
        code().AddInstruction(OP_PRINT, x, 1, 0, 1);                        // 7
        Add(OP_FINALLY);                                                    // 8
        Add(OP_TRY_OFF);                                                    // 9
        Add(OP_SEPARATOR, 0, 4);                                            // 10
        code().AddInstruction(OP_RET, 0, 0, 0, 1);                          // 11
        Add(OP_SEPARATOR, 0, 5);                                            // 12
        code().AddInstruction(OP_PLUS, one, two, temp, 1);                  // 13
        code().AddInstruction(OP_ASSIGN, sumResult, temp, sumResult, 1);    // 14
        code().AddInstruction(OP_RET, 0, 0, 0, 1);                          // 15
        Add(OP_SEPARATOR, 0, 6);                                            // 16
        code().AddInstruction(OP_CALL, sum, 0, temp, 1);                    // 17
        code().AddInstruction(OP_PUSH, temp, 1, show, 1);                   // 18
        const int32_t call = code().AddInstruction(OP_CALL, show, 1, 0, 1); // 19
        // Shown as "alt = 7", whereas the call at 17 keeps the default and shows "alt = 0".
        code().Prog[call].MemberId = 7;
        Add(OP_HALT); // 20
        // Reappears as "N = 17" in the closing lines.
        code().PC = 17;
    }

    // Ids assigned by Build, kept so that the expected lines can be composed without fixed
    // numbers.
    int32_t show = 0, x = 0, sum = 0, sumResult = 0, temp = 0;
};

TEST_F(CodeDump, LayoutAndGolden)
{
    Build();
    const auto path = TempFile("Code.dmp");
    code().Dump(path.string());
    const std::string text = ReadWholeFile(path);
    const std::vector<std::string> lines = LinesOf(text);
    // One module heading, twenty instructions, then N and Card. A wrong count ends the test here,
    // since the indices below would run past the vector, and leaves the dump on disk.
    ASSERT_EQ(lines.size(), 1u + 20u + 2u);
    // Derived by hand from the layout rules: a position in 5 columns, the opcode name in 12, operands in 17
    // (a name in 10 with its id in 5 between brackets), the result in 10 or as a name with its id.
    auto sp = [](size_t n) { return std::string(n, ' '); };
    // Names may have at most 10 characters and ids at most 5 digits, as the subtractions are
    // unsigned and would wrap.
    auto ref = [&](const std::string& name, int32_t id) {
        const std::string n = std::to_string(id);
        return sp(10 - name.size()) + name + "[" + sp(5 - n.size()) + n + "]";
    };
    EXPECT_EQ(lines[0], "     Module " + sp(8) + "Demo **********************");
    // Source text is padded to 40 columns: "program Demo;" has 13 characters and is followed by 27
    // blanks.
    EXPECT_EQ(lines[1], "    1   Line     0  program Demo;" + sp(27) + " :    0 ");
    // The caret marks the operand as a jump target. With it, "19^" fills the last 3 of 17 columns,
    // after 14 blanks.
    EXPECT_EQ(lines[2], "    2   " + sp(10) + "GO" + sp(14) + "19^ " + sp(17) + " " + sp(10) + " ");
    EXPECT_EQ(lines[3], "    3   Line     1  procedure Show(x);" + sp(22) + " :    0 ");
    EXPECT_EQ(lines[6], "    6   " + sp(6) + "TRY_ON" + sp(15) + "9^ " + sp(17) + " " + sp(10) + " true");
    EXPECT_EQ(lines[7], "    7   " + sp(7) + "PRINT" + ref("x", x) + " " + sp(16) + "1 " + sp(10) + " true");
    // Constants appear by value, without a name or id, while the temporary shows both.
    EXPECT_EQ(lines[13], "   13   " + sp(11) + "+" + sp(16) + "1 " + sp(16) + "2 " + ref("$$1", temp) + " true");
    EXPECT_EQ(lines[17],
              "   17   " + sp(8) + "CALL" + ref("Sum", sum) + " " + sp(17) + " " + ref("$$1", temp) + " alt = 0 true");
    EXPECT_EQ(lines[19],
              "   19   " + sp(8) + "CALL" + ref("Show", show) + " " + sp(16) + "1 " + sp(10) + " alt = 7 true");
    EXPECT_EQ(lines[20], "   20   " + sp(8) + "HALT" + sp(17) + " " + sp(17) + " " + sp(10) + " ");
    EXPECT_EQ(lines[21], "N = 17");
    EXPECT_EQ(lines[22], "Card = 20");
    // The golden file covers the lines that are not spelled out above.
    ExpectMatchesGolden(path, "Code.dmp");
    std::filesystem::remove(path);
}

TEST_F(CodeDump, ClosingLinesFollowAFailingLine)
{
    Build();
    // An id that names no definition makes line 3 fail.
    code().Prog[3].Op = OP_PRINT;
    code().Prog[3].Arg1 = -999999;
    const auto path = TempFile("Failing.dmp");
    // The error must reach the caller, yet the file still has to be closed off with N and Card.
    EXPECT_THROW(code().Dump(path.string()), Exception);
    const std::vector<std::string> lines = LinesOf(ReadWholeFile(path));
    std::filesystem::remove(path);
    ASSERT_EQ(lines.size(), 5u);
    // The 29 blanks are the empty second operand (17), a space, the empty result (10) and a space.
    EXPECT_EQ(lines[2],
              "    2   " + std::string(10, ' ') + "GO" + std::string(14, ' ') + "19^ " + std::string(29, ' '));
    EXPECT_EQ(lines[3], "N = 17");
    EXPECT_EQ(lines[4], "Card = 20");
}

} // namespace
} // namespace vx
