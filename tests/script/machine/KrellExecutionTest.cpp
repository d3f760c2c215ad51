/*
 * Checks the script machine position by position: listings in assembler notation are loaded and
 * run, and the program counter, the printed text and the state left behind are compared with fixed
 * values. MachineProgram supplies engine, assembler and collected output; its aliases only group
 * the tests. Instructions are numbered from 1 and Execute goes on behind PC, so a run from the
 * start needs PC at 0 and Terminated false. Line markers and NOPs take a position each, while var,
 * local and labels take none, so a changed listing moves the expected numbers.
 */
#include "KrellMachineFixture.h"

#include "rtl/Dialogs.h"
#include "script/core/KrellScriptValues.h"
#include "script/machine/KrellHandlers.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// ---- the assembler ------------------------------------------------------------------------------------------------

using Assembler = MachineProgram;

TEST_F(Assembler, RoutinesLabelsAndStopPoints)
{
    // The listing lays out as 1 SEPARATOR, 2 and 3 the pushes, 4 CALL, 5 GO, 6 HALT at Done, 7 the
    // SEPARATOR in F and 8 RET, with a HALT at Card. The indexes into Prog below follow from this.
    Load(R"(
        var x
        line 0
        PUSH x !
        PUSH 5 !
        CALL F 2 r alt=F !
        GO Done^
    Done:
        HALT
        sub F(a, var b, c = 'dflt') procedure
        local t
        line 3
        RET !
        end
    )");
    TKrellSymbolTable& st = symbols();
    const int32_t f = as.Id("F");
    EXPECT_EQ(st.GetKind(f), KindSUB);
    EXPECT_EQ(st.GetCount(f), 3);
    EXPECT_EQ(st.GetRoutineKind(f), rkProcedure);
    EXPECT_EQ(st.GetMisc(as.LocalId("F", "b")), 1);
    EXPECT_EQ(as.LocalId("F", "a"), st.GetParamId(f, 1));
    EXPECT_EQ(st.GetLevel(as.LocalId("F", "t")), f);
    // The routine's value is a delegate of the routine starting at the SEPARATOR of its line.
    Variant value;
    st.GetVariant(f, value);
    // The cast to a reference throws if the object is no delegate, which fails the test here
    // instead of in the checks below.
    const auto& delegate = dynamic_cast<const TKrellDelegate&>(*VariantToScriptObject(value)->GetInstance());
    EXPECT_EQ(delegate.Id, f);
    EXPECT_EQ(delegate.Name, "F");
    EXPECT_EQ(RoutineStart(core, f), 7);
    EXPECT_EQ(code().Prog[7].Op, OP_SEPARATOR);
    EXPECT_EQ(code().Prog[7].Arg2, 3);
    ASSERT_EQ(core.DefaultParameters.Count(), 1);
    // ParamIndex holds the symbol id of c, not its place in the parameter list.
    EXPECT_EQ(core.DefaultParameters.GetRec(0)->ParamIndex, as.LocalId("F", "c"));
    EXPECT_EQ(core.DefaultParameters.GetRec(0)->Value.AsString(), "dflt");

    const TKrellInstruction& call = code().Prog[4];
    EXPECT_EQ(call.Op, OP_CALL);
    EXPECT_EQ(call.Arg1, f);
    // The count is that of the call, 2, although F has three parameters; c is left to its default.
    EXPECT_EQ(call.Arg2, 2);
    EXPECT_EQ(call.MemberId, f);
    // The ! at the end of a line sets StopPoint. The marker at position 1 is written without it
    // and keeps 0.
    EXPECT_EQ(call.StopPoint, 1);
    // x is a variable, 5 a constant: only the first argument is addressable.
    EXPECT_EQ(call.RefMask, 1 << 1);
    EXPECT_EQ(st.GetKind(code().Prog[3].Arg1), KindCONST);
    EXPECT_EQ(code().Prog[5].Arg1, as.Label("Done"));
    EXPECT_EQ(code().Prog[as.Label("Done")].Op, OP_HALT);
    EXPECT_EQ(code().Prog[code().Card].Op, OP_HALT);
    EXPECT_EQ(code().Prog[1].StopPoint, 0);

    TKrellEngineCore other;
    TKrellAssembler bad(other);
    // An unknown operation fails while its line is read. A missing label fails only in Finish,
    // because a jump may name a label that comes further down, as GO Done^ does above.
    EXPECT_THROW(bad.Assemble("FROBNICATE x"), Exception);
    bad.Assemble("GO Nowhere^");
    EXPECT_THROW(bad.Finish(), Exception);
}

// ---- run modes ----------------------------------------------------------------------------------------------------

// Line 3 holds a declaration only; F is called on line 1.
const char* const SteppingProgram = R"(
        line 0
        PRINT 'a' !
        line 1
        PUSH 1 !
        CALL F 1 r !
        line 2
        PRINT 'b' !
        line 3
        NOP
        line 4
        PRINT 'c' !
        HALT
        sub F(p)
        line 5
        PRINT 'f' !
        line 6
        RET !
        end
)";

using RunModes = MachineProgram;

TEST_F(RunModes, Table)
{
    // Markers stand at 1, 3, 6, 8 and 10 in the main part and at 13 and 15 in F; the NOP is 9 and
    // HALT 12.
    Load(SteppingProgram);
    constexpr int32_t End = -1;
    // A step resumes where the one before it paused, so the steps of a case depend on their order.
    // End stands for a run that reaches HALT.
    struct Step {
        int32_t Mode, StopAt, ExpectedPC;
    };
    struct Case {
        const char* Name;
        std::vector<Step> Steps;
        const char* Printed;
    };
    // From 3, StepOver runs the whole of F and pauses at 6; from 6 it goes to 10, because the line
    // at 8 holds no instruction with a stop point. RunToNextLine does pause at 8. Position 9 is
    // the NOP, so RunToLine finds no marker there and runs on to HALT.
    const Case cases[] = {
        {"StepOver over the call, past the declaration line",
         {{rmStepOver, 0, 1}, {rmStepOver, 0, 3}, {rmStepOver, 0, 6}, {rmStepOver, 0, 10}, {rmStepOver, 0, End}},
         "a,f,b,c"},
        {"TraceInto enters the callee",
         {{rmTraceInto, 0, 1}, {rmTraceInto, 0, 3}, {rmTraceInto, 0, 13}, {rmTraceInto, 0, 15}, {rmRun, 0, End}},
         "a,f,b,c"},
        {"StepOver inside the callee, then into the shallower caller",
         {{rmTraceInto, 0, 1},
          {rmTraceInto, 0, 3},
          {rmTraceInto, 0, 13},
          {rmStepOver, 0, 15},
          {rmStepOver, 0, 6},
          {rmRun, 0, End}},
         "a,f,b,c"},
        {"RunToNextLine stops on a line without stop point",
         {{rmStepOver, 0, 1},
          {rmRunToNextLine, 0, 3},
          {rmRunToNextLine, 0, 6},
          {rmRunToNextLine, 0, 8},
          {rmRun, 0, End}},
         "a,f,b,c"},
        {"RunToLine", {{rmRunToLine, 10, 10}, {rmRun, 0, End}}, "a,f,b,c"},
        {"RunToLine at a position that is no SEPARATOR runs to the end", {{rmRunToLine, 9, End}}, "a,f,b,c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The cases share one loaded program, so what the previous case left in the output, PC and
        // Terminated has to be cleared.
        printed.clear();
        code().PC = 0;
        code().Terminated = false;
        int32_t n = 0;
        for (const Step& s : c.Steps) {
            SCOPED_TRACE(++n);
            Execute(code(), s.Mode, s.StopAt);
            if (s.ExpectedPC == End) {
                EXPECT_TRUE(code().Terminated);
                // PC stays on the HALT that ended the run.
                EXPECT_EQ(code().PC, 12);
            } else {
                EXPECT_FALSE(code().Terminated);
                EXPECT_EQ(code().PC, s.ExpectedPC);
                EXPECT_EQ(code().Prog[code().PC].Op, OP_SEPARATOR);
            }
            EXPECT_EQ(code().RunDepth, 0);
        }
        EXPECT_EQ(Printed(), c.Printed);
        EXPECT_EQ(code().Stack.Count(), 0);
        // The call of F may leave no entry of its own: with F returned and the program ended, one
        // entry remains.
        EXPECT_EQ(code().CallStack.Count(), 1);
    }
    // A declaration line is no stop point; a line whose instructions carry one is.
    EXPECT_FALSE(code().IsStopPoint(8));
    EXPECT_TRUE(code().IsStopPoint(1));
    EXPECT_FALSE(code().IsStopPoint(0));
    EXPECT_FALSE(code().IsStopPoint(code().Card));
    // The run mode in force before a run comes back after it.
    code().RunMode = rmTraceInto;
    RunFromStart(rmRun);
    EXPECT_EQ(code().RunMode, rmTraceInto);
}

TEST_F(RunModes, OutsideTheFiveIsAHostMistake)
{
    Load("PRINT 'x'");
    code().PC = 0;
    EXPECT_THROW(Execute(code(), 5, 0), EAssertionFailed);
    EXPECT_THROW(Execute(code(), -1, 0), EAssertionFailed);
    // The exception comes before an instruction is run, hence no output, and RunDepth is 0 as
    // after a finished run.
    EXPECT_EQ(code().RunDepth, 0);
    EXPECT_TRUE(printed.empty());
}

TEST_F(RunModes, HandledHoldsTheInstructionUntilTerminate)
{
    Load(R"(
        line 0
        PRINT 'first' !
        line 1
        PRINT 'held' !
        PRINT 'never' !
    )");
    std::vector<int32_t> offered;
    // The hook is asked before an instruction is carried out. While it sets handled, the machine
    // neither runs the instruction nor moves on, so position 4 is offered again and again until
    // Terminated is set, here at its fifth offer.
    core.OnRunning = [&](TObject* sender, int32_t n, bool& handled) {
        EXPECT_EQ(sender, nullptr);
        offered.push_back(n);
        if (n == 4) {
            handled = true;
            if (std::count(offered.begin(), offered.end(), 4) == 5)
                code().Terminated = true;
        }
    };
    RunFromStart();
    EXPECT_EQ(Printed(), "first");
    // SEPARATORs are never offered; the held instruction five times.
    EXPECT_EQ(offered, (std::vector<int32_t>{2, 4, 4, 4, 4, 4}));
    EXPECT_EQ(code().PC, 4);
    EXPECT_TRUE(code().Terminated);
}

// ---- breakpoints --------------------------------------------------------------------------------------------------

class Breakpoints : public MachineProgram {
protected:
    // Line 2, at position Line right behind line 1 and a no-op, is passed ten times.
    Breakpoints()
    {
        Load(R"(
            var again
            USE LANG KrellPascalNamespace
        Top:
            line 1
            NOP
        Inner:
            line 2
            PRINT 'pass' !
            GO_TRUE Top^ again !
        )");
        symbols().SetVariant(as.Id("again"), Variant(true));
        // The text is already in printed when this runs, and GO_TRUE reads again right after the
        // PRINT. The tenth print therefore stores false, and the run falls out of the loop after
        // ten passes.
        onPrint = [this](const std::string&) { symbols().SetVariant(as.Id("again"), Variant(printed.size() < 10)); };
        Line = as.Label("Inner");
    }
    // The passes at which the run paused on the line.
    std::vector<int32_t> Passes()
    {
        std::vector<int32_t> paused;
        code().PC = 0;
        code().Terminated = false;
        // Ten passes give at most ten pauses and a last run to the end. The bound of 20 stops the
        // test if a run keeps pausing without getting on.
        for (int32_t guard = 0; guard < 20 && !code().Terminated; ++guard) {
            Execute(code(), rmRun, 0);
            if (!code().Terminated) {
                EXPECT_EQ(code().PC, Line);
                // The line's PRINT comes after the pause, so with two texts printed the run stands
                // in pass 3.
                paused.push_back(static_cast<int32_t>(printed.size()) + 1);
            }
        }
        EXPECT_EQ(printed.size(), 10u);
        return paused;
    }
    int32_t Line = 0;
};

TEST_F(Breakpoints, PassCountStopsOnceOnItsPass)
{
    code().Breakpoints->AddBreakpoint(Line, "", 3);
    EXPECT_EQ(Passes(), (std::vector<int32_t>{3}));
    // The count goes on to 10 after the pause. The run stops when the count equals 3; a test for 3
    // or more would also have paused in passes 4 to 10.
    EXPECT_EQ(code().Breakpoints->GetBreakpoint(0)->HitCount, 10);
}

TEST_F(Breakpoints, ConditionCountsOnlyItsTruePasses)
{
    code().Breakpoints->AddBreakpoint(Line, "i in [2,5,9]", 2);
    int32_t calls = 0;
    std::string language;
    code().EvaluateCondition = [&](const std::string& lang, const std::string& condition, Variant& value) {
        language = lang;
        EXPECT_EQ(condition, "i in [2,5,9]");
        ++calls;
        // The evaluator is asked once in each pass and answers true in 2, 5 and 9. With a pass
        // count of 2 the second true answer pauses, which is pass 5; pass 9 is the third and runs
        // through.
        value = Variant(calls == 2 || calls == 5 || calls == 9);
        return true;
    };
    EXPECT_EQ(Passes(), (std::vector<int32_t>{5}));
    // USE LANG names KrellPascalNamespace; the evaluator gets the name without the ending
    // Namespace.
    EXPECT_EQ(language, "KrellPascal");
}

// A number, a language without parser and no evaluator at all: the condition counts as true.
TEST_F(Breakpoints, NumericConditionStopsEveryTime)
{
    code().Breakpoints->AddBreakpoint(Line, "x", 0);
    // The comma expression stores 1 in v and then returns true, which reports that the condition
    // could be evaluated. The next test returns false instead.
    code().EvaluateCondition = [](const std::string&, const std::string&, Variant& v) { return v = Variant(1), true; };
    EXPECT_EQ(Passes(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(Breakpoints, ConditionWithoutParserOrEvaluatorStopsEveryTime)
{
    // The pass count of 2 has no effect here: when the evaluator returns false, all ten passes
    // pause and not just the second.
    code().Breakpoints->AddBreakpoint(Line, "x", 2);
    code().EvaluateCondition = [](const std::string&, const std::string&, Variant&) { return false; };
    EXPECT_EQ(Passes().size(), 10u);
}

TEST_F(Breakpoints, ConditionWithoutEvaluatorStopsEveryTime)
{
    code().Breakpoints->AddBreakpoint(Line, "x", 0);
    EXPECT_EQ(Passes().size(), 10u);
}

// A plain run passes line markers and no-ops in one step while no breakpoint is set; one that the host sets
// during the run (here from a print) stops the run at its line the next time the line is reached.
TEST_F(Breakpoints, OneSetDuringAPlainRunStopsAtItsLine)
{
    // This replaces the onPrint of the constructor, so it has to keep again up to date itself. The
    // breakpoint is added by the third print, when the marker of pass 3 is already behind, so pass
    // 4 is the first to pause.
    onPrint = [this](const std::string&) {
        symbols().SetVariant(as.Id("again"), Variant(printed.size() < 10));
        if (printed.size() == 3)
            code().Breakpoints->AddBreakpoint(Line, "", 0);
    };
    EXPECT_EQ(Passes(), (std::vector<int32_t>{4, 5, 6, 7, 8, 9, 10}));
}

TEST(BreakpointList, LookUpTakesTheLastAddedRemovalTheFirst)
{
    // The first removal of 7 takes "first" and leaves "other", "second"; the next one takes
    // "second". A third finds nothing and returns false.
    TKrellBreakpointList list;
    list.AddBreakpoint(7, "first", 0);
    list.AddBreakpoint(9, "other", 0);
    list.AddBreakpoint(7, "second", 0);
    EXPECT_EQ(list.Find(7)->Condition, "second");
    EXPECT_TRUE(list.RemoveBreakpoint(7));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetBreakpoint(0)->Condition, "other");
    EXPECT_EQ(list.Find(7)->Condition, "second");
    EXPECT_TRUE(list.RemoveBreakpoint(7));
    EXPECT_FALSE(list.RemoveBreakpoint(7));
    EXPECT_EQ(list.Find(7), nullptr);
    list.GetBreakpoint(0)->HitCount = 4;
    list.ResetHitCounts();
    // A reset sets the count to -1, not to 0.
    EXPECT_EQ(list.GetBreakpoint(0)->HitCount, -1);
}

// ---- positions ----------------------------------------------------------------------------------------------------

using Positions = MachineProgram;

TEST_F(Positions, LineModuleAndMethod)
{
    Load(R"(
        PRINT 'before any line'
        line 2:4
        BEGIN METHOD #77
        PRINT 'x'
    )");
    struct Case {
        int32_t PC, Line, Module, Method, NextLine;
    };
    // Before the first marker the line is 0, outside the program -1. FindNextLine begins with PC
    // itself, so 2 gives 2; from 4 no marker follows and it gives 5, the position behind the last
    // listed instruction.
    const Case cases[] = {
        {0, -1, 0, 0, -1}, {1, 0, 0, 0, 2}, {2, 4, 2, 0, 2}, {4, 4, 2, 77, 5}, {code().Card + 1, -1, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.PC);
        code().PC = c.PC;
        EXPECT_EQ(code().GetLineNumber(), c.Line);
        EXPECT_EQ(code().GetModuleIndex(), c.Module);
        EXPECT_EQ(code().GetMethodId(), c.Method);
        EXPECT_EQ(code().FindNextLine(), c.NextLine);
    }
    // The last case left PC outside the program, so the 2 can only come from the position passed
    // in.
    EXPECT_EQ(code().GetModuleIndexAt(3), 2);
}

// ---- PRINT, DEFINE and jumps -------------------------------------------------------------------------------------

using Output = MachineProgram;

TEST_F(Output, PrintGoesToOnPrintElseToTheBox)
{
    Load(R"(
        PRINT 2.5
        PRINT HTML 'text'
        DEFINE 'DEBUG'
    )");
    std::vector<std::string> defined;
    core.OnDefine = [&](TObject*, const std::string& s) { defined.push_back(s); };
    RunFromStart();
    EXPECT_EQ(Printed(), "2.5,text");
    EXPECT_EQ(defined, (std::vector<std::string>{"DEBUG"}));

    core.OnPrint = nullptr;
    // Without OnPrint the same texts become dialogs, which the headless user interface records.
    // Clear drops earlier requests, so that the two counted below belong to this run.
    HeadlessUserInterface().Clear();
    RunFromStart();
    const auto requests = HeadlessUserInterface().Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Caption, "QENScript");
    EXPECT_EQ(requests[0].Text, "2.5");
    EXPECT_EQ(requests[1].Text, "text");
}

TEST_F(Output, ConditionalJumps)
{
    // Each pair of jumps prints one of its two texts: GO_FALSE skips "no" for a false v, GO_TRUE
    // skips "yes" for a true one.
    Load(R"(
        var v
        GO_FALSE F1^ v
        PRINT 'no'
    F1: GO_TRUE T1^ v
        PRINT 'yes'
    T1: GO_FALSE(EX) F2^ v
        PRINT 'no-ex'
    F2: GO_TRUE(EX) T2^ v
        PRINT 'yes-ex'
    T2: HALT
    )");
    // The two kinds of jump differ for NaN: it is not equal to 0, so the plain ones take it as
    // true, while the (EX) ones take it as false, which gives "no,yes-ex".
    struct Case {
        Variant Value;
        const char* Printed;
        bool Error;
    };
    // The plain jumps compare with 0 as Variants: a text that is no number cannot be compared.
    const Case cases[] = {
        {Variant(0), "yes,yes-ex", false},       {Variant(3), "no,no-ex", false},
        {Variant(false), "yes,yes-ex", false},   {Variant(0.0), "yes,yes-ex", false},
        {Variant(KrellNaN), "no,yes-ex", false}, {Variant(std::string("x")), "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Printed);
        symbols().SetVariant(as.Id("v"), c.Value);
        printed.clear();
        core.ClearError();
        RunFromStart();
        EXPECT_EQ(Printed(), c.Printed);
        EXPECT_EQ(core.IsError(), c.Error);
    }
    // The JavaScript truth of texts: empty is false.
    Load(R"(
        var w
        GO_FALSE(EX) F3^ w
        PRINT 'full'
    F3: HALT
    )");
    for (const char* text : {"", "x"}) {
        symbols().SetVariant(as.Id("w"), Variant(std::string(text)));
        printed.clear();
        // GO_FALSE(EX) is at F3 - 2. PC has to be one lower, because a run begins with the
        // instruction behind PC.
        code().PC = as.Label("F3") - 3;
        code().Terminated = false;
        Execute(code(), rmRun, 0);
        EXPECT_EQ(Printed(), *text ? "full" : "");
    }
}

// ---- nested calls -------------------------------------------------------------------------------------------------

using Nested = MachineProgram;

TEST_F(Nested, CallSubNestedRestoresTheMachine)
{
    Load(R"(
        line 0
        PRINT 'main' !
        HALT
        sub Twice(p)
        PRINT p
        GET PARAM Twice #0 result
        RET
        end
    )");
    const int32_t twice = as.Id("Twice");
    code().PC = 1;
    const int32_t card = code().Card;
    // Optimize and SubRun are set here so that the checks below can see them survive the nested
    // call, together with PC, Card and Terminated.
    code().Optimize = true;
    code().CheckParamCount = true;
    code().SubRun = true;
    symbols().PushCard();
    const int32_t arg = symbols().AppendVar(Variant(21), true);
    // The routine takes its arguments from the machine's stack as addresses, so 21 first needs a
    // variable of its own. PushCard and PopCard enclose the life of that variable.
    code().Stack.PushPtr(symbols().GetAddress(arg));
    const int32_t result = CallSubNested(code(), twice, 1);
    // The id returned is that of the routine's result, which sits directly behind the routine's
    // own id.
    EXPECT_EQ(result, twice + 1);
    Variant value;
    symbols().GetVariant(result, value);
    EXPECT_EQ(value.AsInteger(), 21);
    symbols().PopCard();
    // The text "main" is missing: the nested call runs Twice alone and returns without going on in
    // the main program.
    EXPECT_EQ(Printed(), "21");
    EXPECT_EQ(code().PC, 1);
    EXPECT_EQ(code().Card, card);
    EXPECT_TRUE(code().Optimize);
    EXPECT_FALSE(code().Terminated);
    EXPECT_TRUE(code().SubRun);
    EXPECT_EQ(code().RunDepth, 0);
    EXPECT_EQ(code().Stack.Count(), 0);
    EXPECT_EQ(code().StateStack.Count(), 0);

    symbols().PushCard();
    // This form takes the value itself and the caller pushes nothing. printed has not been
    // cleared, so "w" follows the earlier 21.
    CallSubNestedWithValue(code(), twice, 1, Variant(std::string("w")));
    symbols().PopCard();
    EXPECT_EQ(Printed(), "21,w");
    EXPECT_EQ(code().PC, 1);
    EXPECT_EQ(code().Card, card);
    EXPECT_FALSE(code().Terminated);
}

} // namespace
} // namespace vx
