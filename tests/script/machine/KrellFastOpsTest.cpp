/*
 * Checks how general instructions are replaced by faster forms while a script runs. The looping
 * listings pass an operator line more than once: the first pass runs it with its operand types and
 * changes its Op in place, later passes use the new form. Tests read Op at labels to see which
 * form was chosen and compare results with known numbers or with the same program under OPTIM OFF.
 * Operands that change type, overflow or fail must give what the general instruction gives.
 * Rewritten operators end in FOP1 at top level and in FOP2 inside routines.
 */
#include "KrellMachineFixture.h"

#include "script/core/KrellArrays.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellScriptValues.h"
#include "script/machine/KrellHandlers.h"

#include <functional>

namespace vx {
namespace {

class FastOps : public MachineProgram {
protected:
    // Op is what the machine executes at the label now, so the answer changes in the course of a
    // run; OrigOp keeps the operation it started from.
    int32_t OpAt(const std::string& label) { return code().Prog[as.Label(label)].Op; }
    Variant Value(const std::string& name)
    {
        Variant v;
        symbols().GetValue(as.Id(name), v);
        return v;
    }
};

TEST_F(FastOps, CountersBecomeIncrementsAtTopLevelAndGenericFormsInRecursiveRoutines)
{
    Load(R"(
        var i, c, r
        OPTIM ON
        := i -0 i
        Loop:
        Test: < i 5 c
        Jump: GO_FALSE Done^ c
        Inc: + i 1 i
        GO Loop^
        Done:
        PUSH 4
        Call: CALL Tri 1 r
        PRINT r
        HALT
        ; Tri(k) = 0 + 1 + .. + k, plus Tri(k - 1) for k > 0: 20 for 4
        sub Tri(k)
        local j, acc, t, m, s
        := acc -0 acc
        := j -0 j
        L1:
        <= j k t
        GO_FALSE E1^ t
        Sum: + acc j acc
        Step: + j 1 j
        GO L1^
        E1:
        = k -0 t
        GO_TRUE E2^ t
        - k 1 m
        PUSH m
        CALL Tri 1 s
        + acc s acc
        E2:
        := result acc result
        RET
        end
    )");
    RunFromStart();
    ASSERT_FALSE(core.IsError()) << core.Error->Description;
    // The sums for k = 4 down to 0 are 10 + 6 + 3 + 1 + 0. acc is filled before the inner call and
    // used again after it, so it must not be touched by the acc of the inner Tri.
    EXPECT_EQ(Printed(), "20");
    EXPECT_EQ(Value("i").VInteger, 5);
    // Inc adds 1 to its own operand and becomes an increment. Step has the same shape but stands
    // in a routine, where it becomes the ordinary FOP2 addition.
    EXPECT_EQ(OpAt("Inc"), OP_INC_FOP1);
    EXPECT_EQ(OpAt("Test"), OP_LT_INT_FOP1);
    EXPECT_EQ(OpAt("Jump"), OP_GO_FALSE_FOP1);
    EXPECT_EQ(OpAt("Step"), OP_PLUS_FOP2);
    EXPECT_EQ(OpAt("Sum"), OP_PLUS_FOP2);
    EXPECT_EQ(OpAt("Call"), OP_CALL_FOP);

    // The rewritten program gives the same again, and a reset of the run data turns only the call back.
    printed.clear();
    symbols().SetValue(as.Id("i"), Variant(0));
    RunFromStart();
    EXPECT_EQ(Printed(), "20");
    code().ResetRunData();
    EXPECT_EQ(OpAt("Call"), OP_CALL);
    EXPECT_EQ(OpAt("Inc"), OP_INC_FOP1);
}

TEST_F(FastOps, VirtualRoutinesAreLookedUpAtEveryCall)
{
    Load(R"(
        var r, k, c
        := k -0 k
        Loop:
        < k 3 c
        GO_FALSE Done^ c
        Plain: CALL One 0 r
        Virtual: CALL Two 0 r
        + k 1 k
        GO Loop^
        Done:
        HALT
        sub One()
        := result 1 result
        RET
        end
        sub Two()
        := result 2 result
        RET
        end
    )");
    // The mark is set after loading and before the run, because a call is rewritten while the
    // program runs.
    symbols().SetVirtual(as.Id("Two"), 1);
    RunFromStart();
    ASSERT_FALSE(core.IsError()) << core.Error->Description;
    // Virtual comes after Plain in each pass, so the 2 of routine Two is what stays in r.
    EXPECT_EQ(Value("r").AsInteger(), 2);
    EXPECT_EQ(OpAt("Plain"), OP_CALL_FOP);
    EXPECT_EQ(OpAt("Virtual"), OP_CALL);
    // After three passes the call still holds no start address, which is why the routine has to be
    // looked up again each time.
    EXPECT_EQ(code().Prog[as.Label("Virtual")].CodeAddr, 0);
}

TEST_F(FastOps, WhatIsNeverRewritten)
{
    Load(R"(
        var a, b, r, q, d, m, x, k, c
        OPTIM ON
        := a 7 a
        := b 2 b
        := d 1.5 d
        := k -0 k
        Loop:
        < k 3 c
        GO_FALSE Done^ c
        Div: / a b r
        IntDiv: DIV a b q
        Mixed: + a d m
        MixedJs: +(ex) a d x
        GO After^
        GET ITEM a 0 r
        After: * a b m
        CALL Quot 0 q
        PRINT r
        PRINT q
        + k 1 k
        GO Loop^
        Done:
        HALT
        sub Quot()
        RDiv: / a b result
        RET
        end
    )");
    RunFromStart();
    ASSERT_FALSE(core.IsError()) << core.Error->Description;
    // Two prints in each of three passes. DIV puts a whole number into q, but CALL Quot overwrites
    // it before the print, so both texts are 7 / 2 = 3.5: one from the general form at top level,
    // one from the fast form in Quot.
    EXPECT_EQ(Printed(), "3.5,3.5,3.5,3.5,3.5,3.5");
    EXPECT_EQ(OpAt("Div"), OP_DIVIDE);
    EXPECT_EQ(OpAt("RDiv"), OP_DIVIDE_FOP2);
    EXPECT_EQ(OpAt("IntDiv"), OP_INT_DIV);
    // An Integer plus a Double still gets the FOP1 addition, while the (ex) addition of the same
    // two operands is left as it is.
    EXPECT_EQ(OpAt("Mixed"), OP_PLUS_FOP1);
    EXPECT_EQ(OpAt("MixedJs"), OP_PLUS_EX);
    // Integer products elsewhere do get a fast form. This one stands right behind a GET ITEM and
    // keeps OP_MULT, even though the jump skips that GET ITEM and it is not run.
    EXPECT_EQ(OpAt("After"), OP_MULT);
    EXPECT_EQ(Value("m").AsDouble(), 14);
}

TEST_F(FastOps, FormsPerTypeAndOptimOff)
{
    // With two passes the first one chooses the forms and the second computes with them, so the
    // values checked below come from the fast handlers.
    Load(R"(
        var i, j, d, e, s, t, p, q, r1, r2, r3, r4, r5, r6, r7, r8, k, c, lt
        := i 12 i
        := j 10 j
        := d 1.5 d
        := e 0.5 e
        := s 'a' s
        := t 'b' t
        := p true p
        := q false q
        := k -0 k
        Loop:
        < k 2 c
        GO_FALSE Done^ c
        And: AND i j r1
        Shl: LEFT SHIFT i j r2
        Ushr: UNSIGNED RIGHT SHIFT(ex) i j r3
        DMul: * d e r4
        Str: + s t r5
        Bool: XOR p q r6
        Not: NOT p - r7
        Neg: -(unary ex) d - r8
        Less: < j i lt
        OPTIM OFF
        Off: + i j r1
        OPTIM ON
        + k 1 k
        GO Loop^
        Done:
        HALT
    )");
    RunFromStart();
    ASSERT_FALSE(core.IsError()) << core.Error->Description;
    EXPECT_EQ(OpAt("And"), OP_AND_BITWISE_FOP1);
    EXPECT_EQ(OpAt("Shl"), OP_SHL_FOP1);
    EXPECT_EQ(OpAt("Ushr"), OP_USHR_FOP1);
    EXPECT_EQ(OpAt("DMul"), OP_MULT_DBL_FOP1);
    EXPECT_EQ(OpAt("Str"), OP_PLUS_STR_FOP1);
    EXPECT_EQ(OpAt("Bool"), OP_XOR_LOGICAL_FOP1);
    EXPECT_EQ(OpAt("Not"), OP_NOT_LOGICAL_FOP1);
    EXPECT_EQ(OpAt("Neg"), OP_NEG_DBL_FOP1);
    EXPECT_EQ(OpAt("Less"), OP_LT_INT_FOP1);
    EXPECT_EQ(OpAt("Off"), OP_PLUS);
    // Off writes r1 after And in each pass, so the 22 is 12 + 10 from the general addition. The
    // result of And is overwritten; only its opcode is checked.
    EXPECT_EQ(Value("r1").VInteger, 22);
    EXPECT_EQ(Value("r2").VInteger, 12 << 10);
    // A shift right by 10 leaves no bit of 12.
    EXPECT_EQ(Value("r3").VInteger, 0);
    EXPECT_EQ(Value("r4").AsDouble(), 0.75);
    EXPECT_EQ(Value("r5").AsString(), "ab");
    EXPECT_TRUE(Value("r6").AsBoolean());
    EXPECT_FALSE(Value("r7").AsBoolean());
    EXPECT_EQ(Value("r8").AsDouble(), -1.5);
    // A fast comparison stores a Boolean whose data is -1 for true.
    EXPECT_EQ(Value("lt").VType, varBoolean);
    EXPECT_EQ(Value("lt").VBoolean, -1);
}

// Runs a loop of three passes over one operator line and records r after each pass; mutate runs after the first
// pass. With OPTIM ON the line is a fast form when mutate runs.
struct TGuardRun {
    // One entry for each pass with type name and text, so that an Integer 3 and a Double 3 count
    // as different. If the run fails, the error text is the last entry.
    std::vector<std::string> Results;
    bool FastAfterFirstPass = false;
};

using TMutation = std::function<void(TKrellEngineCore&, TKrellAssembler&)>;

TGuardRun RunGuarded(const std::string& setup, const std::string& line, const TMutation& mutate, bool optimize,
                     bool inRoutine)
{
    TKrellEngineCore engine;
    TKrellAssembler as(engine);
    TGuardRun run;
    // The label Op makes the instruction easy to find again, and r is printed right behind it, so
    // the print hook can read the result and change operands between two passes. In a routine the
    // loop still uses the top level variables, and HALT ends the run before RET.
    const std::string loop =
        ":= k -0 k\nLoop:\n< k 3 c\nGO_FALSE Done^ c\nOp: " + line + "\nPRINT r\n+ k 1 k\nGO Loop^\nDone:\nHALT\n";
    std::string listing = "var a, b, r, k, c\n" + std::string(optimize ? "OPTIM ON\n" : "OPTIM OFF\n") + setup + "\n";
    listing += inRoutine ? "CALL Body 0 -\nHALT\nsub Body()\n" + loop + "RET\nend\n" : loop;
    as.Assemble(listing);
    as.Finish();
    // The hook refers to engine, as and run by reference; all three live until Execute has
    // returned.
    engine.OnPrint = [&](TObject*, const std::string&) {
        Variant r;
        engine.SymbolTable->GetValue(as.Id("r"), r);
        run.Results.push_back(VarTypeAsText(r.VType) + " " + ValueToDebugText(&engine, r));
        if (run.Results.size() == 1) {
            const TKrellInstruction& ins = engine.Code.Prog[as.Label("Op")];
            // Taken before mutate runs, so it tells what pass 1 alone made of the line.
            run.FastAfterFirstPass = ins.Op != ins.OrigOp;
            mutate(engine, as);
        }
    };
    engine.Code.PC = 0;
    Execute(engine.Code, rmRun, 0);
    // An error ends the loop early. Fast and general runs then have to fail in the same pass and
    // with the same text to be equal.
    if (engine.IsError())
        run.Results.push_back("error: " + engine.Error->Description);
    return run;
}

TMutation Set(const char* name, Variant value)
{
    // name is kept as a pointer and has to outlive the function, which holds for the literals
    // passed here. value is copied, since the mutation runs later and in four engines: fast and
    // general, at top level and in a routine.
    return [name, value](TKrellEngineCore& e, TKrellAssembler& a) { e.SymbolTable->SetValue(a.Id(name), value); };
}

TMutation Both(TMutation first, TMutation second)
{
    // Both changes happen between the same two passes. Some cases need this: 65536 * 65536 leaves
    // the 32 bits only when both operands have changed.
    return [first, second](TKrellEngineCore& e, TKrellAssembler& a) {
        first(e, a);
        second(e, a);
    };
}

TMutation Arrays()
{
    // The arrays are made when the mutation runs and not before, because MakeScriptArray needs the
    // engine they are for and each run has its own.
    return [](TKrellEngineCore& e, TKrellAssembler& a) {
        e.SymbolTable->SetValue(a.Id("a"), MakeScriptArray(e, std::vector<Variant>{Variant(1), Variant(2)}));
        e.SymbolTable->SetValue(a.Id("b"), MakeScriptArray(e, std::vector<Variant>{Variant(2), Variant(3)}));
    };
}

TEST(FastOpGuards, OperandsThatChangeTypeGiveTheGeneralHandlersResults)
{
    RegisterArrayClass();
    const Variant minInt(std::numeric_limits<int32_t>::min());
    struct TCase {
        const char* Setup;
        const char* Line;
        TMutation Mutate;
    };
    // The cases keep only the c_str() pointers of these two strings, so both must stay alive and
    // unchanged until the loop below is done.
    const std::string ints = ":= a 1 a\n:= b 2 b";
    const std::string doubles = ":= a 1.5 a\n:= b 2.5 b";
    // The counter from 2147483645 has an empty mutation: it reaches 2147483647 in pass 2 and
    // leaves the Integer range by itself in pass 3. The smallest Integer MOD -1 is here because
    // C++ does not define that remainder, so a fast handler cannot simply use the operator.
    const TCase cases[] = {
        {ints.c_str(), "+ a b r", Set("a", Variant(1.5))},
        {ints.c_str(), "+ a b r", Set("a", Variant(std::string("5")))},
        {ints.c_str(), "+ a b r", Set("a", Variant(std::string("x")))},
        {ints.c_str(), "+ a b r", Arrays()},
        {ints.c_str(), "< a b r", Arrays()},
        {ints.c_str(), "+(ex) a b r", Set("a", Variant(std::string("5")))},
        {":= r 2147483645 r", "+ r 1 r", [](TKrellEngineCore&, TKrellAssembler&) {}},
        {ints.c_str(), "+ a b r", Set("a", Variant(2147483647))},
        {ints.c_str(), "- a b r", Set("a", minInt)},
        {ints.c_str(), "* a b r", Both(Set("a", Variant(65536)), Set("b", Variant(65536)))},
        {ints.c_str(), "-(unary) a - r", Set("a", minInt)},
        {ints.c_str(), "MOD a b r", Both(Set("a", minInt), Set("b", Variant(-1)))},
        {ints.c_str(), "MOD a b r", Set("b", Variant(0))},
        {ints.c_str(), "MOD a b r", Set("a", Variant(7.5))},
        {ints.c_str(), "MOD a b r", Both(Set("a", Variant(-7)), Set("b", Variant(3)))},
        {ints.c_str(), "LEFT SHIFT a b r", Set("b", Variant(35))},
        {ints.c_str(), "UNSIGNED RIGHT SHIFT a b r", Both(Set("a", Variant(-8)), Set("b", Variant(-1)))},
        {ints.c_str(), "=(ex) a b r", Set("a", Variant(std::string("2")))},
        {ints.c_str(), "===(ex) a b r", Set("a", Variant(2.0))},
        {ints.c_str(), "= a b r", Set("a", Unassigned)},
        {doubles.c_str(), "/ a b r", Set("b", Variant(0.0))},
        {doubles.c_str(), "/(ex) a b r", Set("b", Variant(0.0))},
        {doubles.c_str(), "<(ex) b a r", Set("a", Variant(KrellNaN))},
        {doubles.c_str(), ">(ex) a b r", Set("a", Variant(KrellNaN))},
        {doubles.c_str(), "* a b r", Set("a", Variant(1e308))},
        {doubles.c_str(), "-(unary) a - r", Set("a", Variant(std::string("4")))},
        {":= a 's' a\n:= b 't' b", "+ a b r", Set("b", Variant(5))},
        {":= a true a\n:= b false b", "OR a b r", Set("a", Variant(6))},
        {":= a true a", "NOT a - r", Set("a", Variant(6))},
        {":= a 3 a", ":= r a r", Set("r", Variant(std::string("text")))},
        {":= a 3 a", ":= r a r", Set("a", Variant(std::string("text")))},
        {":= a 3 a", ":= r a r", Arrays()},
    };
    for (const TCase& c : cases) {
        // The two places exercise different handlers, since the same line becomes an FOP1 form at
        // top level and an FOP2 form in a routine.
        for (const bool inRoutine : {false, true}) {
            const std::string what = std::string(c.Line) + (inRoutine ? " in a routine" : " at top level");
            const TGuardRun fast = RunGuarded(c.Setup, c.Line, c.Mutate, true, inRoutine);
            const TGuardRun general = RunGuarded(c.Setup, c.Line, c.Mutate, false, inRoutine);
            // Without this check a line that was not rewritten would compare the general handler
            // with itself and pass.
            EXPECT_TRUE(fast.FastAfterFirstPass) << what;
            EXPECT_FALSE(general.FastAfterFirstPass) << what;
            EXPECT_EQ(fast.Results, general.Results) << what;
            // Pass 1 alone gives one entry; a second one, a value or an error, shows that the line
            // ran again after the change.
            EXPECT_GE(general.Results.size(), 2u) << what;
        }
    }
}

// Fast opcodes that the rewriter never makes, written into a program: they compute as their table says and hand
// what they cannot compute to the general form of the same operation.
TEST(FastOpGuards, HandlersThatAreNeverProducedStillWork)
{
    // The INTEGER forms of / cut toward zero: 7 / 2 gives 3 and -7 / 2 gives -3, where the general
    // one gives 3.5. Results that do not fit get a wider type, such as 2147483647 + 1 as Int64 and
    // -2147483648 / -1 as Double. A shift count uses its low five bits, so 35 shifts by 3 and 1
    // becomes 8. SHR fills with zeros: -1 shifted by 28 leaves four one bits, 15.
    const std::pair<const char*, const char*> cases[] = {
        {"/(FOP INTEGER 1) 7 2 r", "Integer 3"},
        {"/(FOP INTEGER 2) -7 2 r", "Integer -3"},
        {"/(FOP INTEGER 1) -2147483648 -1 r", "Double 2147483648"},
        {"/(FOP INTEGER 1) 7 -0 r", "error"},
        {"+(FOP INTEGER 2) 2147483647 1 r", "Int64 2147483648"},
        {"+(FOP 2) 2 3 r", "Integer 5"},
        {"+(FOP 2) 2147483647 1 r", "Int64 2147483648"},
        {"-(FOP 1) -2147483648 1 r", "Int64 -2147483649"},
        {"*(FOP 2) 65536 -65536 r", "Int64 -4294967296"},
        {"*(FOP 1) 2 '3' r", "Double 6"},
        {"<(FOP DOUBLE 2) 1.5 2.5 r", "Boolean true"},
        {"<>(FOP INTEGER 2) 'a' 'a' r", "Boolean false"},
        {"SHL(FOP 1) 1 35 r", "Integer 8"},
        {"SHR(FOP 2) -1 28 r", "Integer 15"},
        {"MOD(FOP 1) -7 3 r", "Integer -1"},
        {"*(FOP DOUBLE 2) 1.5 '2' r", "Double 3"},
    };
    for (const auto& [line, expected] : cases) {
        TKrellEngineCore engine;
        TKrellAssembler as(engine);
        // The line needs no loop: the listing names the fast opcode itself, so nothing has to be
        // learned from an earlier pass.
        as.Assemble(std::string("var r\n") + line);
        as.Finish();
        engine.Code.PC = 0;
        Execute(engine.Code, rmRun, 0);
        Variant r;
        engine.SymbolTable->GetValue(as.Id("r"), r);
        EXPECT_EQ(engine.IsError() ? "error" : VarTypeAsText(r.VType) + " " + ValueToDebugText(&engine, r), expected)
            << line;
    }
}

TEST(FastOpGuards, AnIntegerDeclaredTargetRoundsDoublesOnEveryPass)
{
    // In pass 1 an Integer is copied into i, from pass 2 on the Double 2.5. A form chosen for the
    // first copy must still convert the later ones, so i is 2 and not 2.5, with and without OPTIM.
    for (const bool optimize : {true, false}) {
        TKrellEngineCore engine;
        TKrellAssembler as(engine);
        std::vector<std::string> seen;
        engine.OnPrint = [&](TObject*, const std::string& s) { seen.push_back(s); };
        as.Assemble(std::string(optimize ? "OPTIM ON\n" : "OPTIM OFF\n") + R"(
            var i, x, k, c
            := x 3 x
            := k -0 k
            Loop:
            < k 3 c
            GO_FALSE Done^ c
            := i x i
            PRINT i
            := x 2.5 x
            + k 1 k
            GO Loop^
            Done:
            HALT
        )");
        as.Finish();
        // The type is put on i after Finish but before the run, so that the first assignment
        // already meets it.
        engine.SymbolTable->SetTypeId(as.Id("i"), typeINTEGER);
        engine.Code.PC = 0;
        Execute(engine.Code, rmRun, 0);
        ASSERT_FALSE(engine.IsError()) << engine.Error->Description;
        EXPECT_EQ(seen, (std::vector<std::string>{"3", "2", "2"})) << optimize;
    }
}

// The loop reaches the next instruction and a jump's target inside the program's block while it can: a loop placed
// at every offset around the first block boundary, line markers, no-op runs, pushes, WITH runs and fused jumps
// straddling it, computes the same sum, pushes each value once and leaves the WITH stack as it opened it.
TEST(FastOpGuards, ALoopAcrossABlockBoundaryOfTheProgramRunsAsAnyOther)
{
    const std::string loop = R"(
        Loop:
        line 1
        NOP
        < i 20 c
        GO_FALSE Done^ c
        line 2
        NOP
        NOP
        + s i s
        = i 7 b
        NOT b - n
        GO_FALSE Skip^ n
        + s 100 s
        Skip:
        line 3
        BEGIN WITH o1 - -
        BEGIN WITH o2 - -
        PUSH i
        END WITH
        END WITH
        PUSH s
        + i 1 i
        GO Loop^
        Done:
        BEGIN WITH o1 - -
        BEGIN WITH o2 - -
        PRINT s
        HALT
    )";
    const auto block = static_cast<int32_t>(TKrellProgram::BlockSize);
    // One more NOP in front moves the loop by one position, in 45 programs from wholly before the
    // boundary to wholly behind it. Each of its instructions thus comes to stand on either side of
    // the boundary once.
    for (int32_t pad = block - 40; pad <= block + 4; ++pad) {
        TKrellEngineCore core;
        TKrellAssembler as{core};
        std::string printed;
        core.OnPrint = [&](TObject*, const std::string& t) { printed += t; };
        std::string text = "var i, s, c, b, n, o1, o2\nOPTIM ON\n:= i -0 i\n:= s -0 s\n";
        for (int32_t k = 0; k < pad; ++k)
            text += "NOP\n";
        as.Assemble(text + loop);
        as.Finish();
        core.Code.PC = 0;
        core.Code.Terminated = false;
        Execute(core.Code, rmRun, 0);
        // 0 + 1 + .. + 19, and 100 for each pass but the one with i = 7.
        EXPECT_EQ(printed, "2090") << pad;
        // PUSH i and PUSH s run in each of the 20 passes and nothing takes the values off again.
        EXPECT_EQ(core.Code.Stack.Count(), 40) << pad;
        // The pair opened in each pass is closed in the same pass. The two entries left are those
        // opened behind Done, with o2 on top.
        ASSERT_EQ(core.Code.WithStack.Count(), 2) << pad;
        EXPECT_EQ(core.Code.WithStack.Top(), as.Id("o2")) << pad;
    }
}

TEST_F(FastOps, CachesSurviveAGrownValueArea)
{
    Load(R"(
        var s, i, c
        := s -0 s
        := i -0 i
        Loop:
        < i 10 c
        GO_FALSE Done^ c
        + s i s
        Inc: + i 1 i
        GO Loop^
        Done:
        PUSH 3
        CALL Twice 1 c
        PRINT s
        PRINT c
        HALT
        sub Twice(n)
        local t
        + n n t
        := result t result
        RET
        end
    )");
    RunFromStart();
    ASSERT_EQ(OpAt("Inc"), OP_INC_FOP1);
    // The rewritten operators outlast this reset, so the second run meets fast forms made while
    // the values were at their old place.
    code().ResetRunData();
    const Variant* before = symbols().GetAddress(as.Id("s"));
    symbols().SetValueAreaSize(symbols().ValueAreaSize() + 64 * 1024);
    // The test has a meaning only if the values really moved. The old pointer is just compared, as
    // its memory may be gone.
    ASSERT_NE(symbols().GetAddress(as.Id("s")), before);
    symbols().SetValue(as.Id("s"), Variant(0));
    symbols().SetValue(as.Id("i"), Variant(0));
    printed.clear();
    RunFromStart();
    ASSERT_FALSE(core.IsError()) << core.Error->Description;
    // 45 is 0 + 1 + .. + 9 and 6 is Twice of 3. A handler still using an old address would miss
    // the values that the general instructions write to the new area.
    EXPECT_EQ(Printed(), "45,6");
}

TEST_F(FastOps, VarParametersPassedBackIntoTheirOwnSlotEndNormally)
{
    // Bump passes its own var parameter p on as p of the inner call, so the reference travels down
    // the recursion into the slot it came from, and each level has to restore it on return.
    Load(R"(
        var x, r
        := x -0 x
        PUSH x
        PUSH 4
        CALL Bump 2 r
        PUSH x
        PUSH 2
        CALL Bump 2 r
        PRINT x
        HALT
        sub Bump(var p, n)
        local t, m
        + p 1 p
        > n -0 t
        GO_FALSE Back^ t
        - n 1 m
        PUSH p
        PUSH m
        CALL Bump 2 -
        Back:
        RET
        end
    )");
    RunFromStart();
    ASSERT_FALSE(core.IsError()) << core.Error->Description;
    // Bump adds 1 for each n down to 0: 5 times for n = 4 and 3 times for n = 2, all on the same
    // x.
    EXPECT_EQ(Printed(), "8");
    EXPECT_EQ(code().Stack.Count(), 0);
    // Reference parameters have a stack of their own, which must be as empty as the value stack
    // once the recursion has unwound.
    EXPECT_EQ(code().RefParamStack.Count(), 0);
}

} // namespace
} // namespace vx
