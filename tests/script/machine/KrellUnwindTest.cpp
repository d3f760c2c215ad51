/*
 * Runs small listings of engine instructions and checks what remains once an error, an exit or a
 * host exception has unwound them. Two table tests build an engine for each case; the others load
 * a listing into the fixture's engine, run it, and then read the printed texts, the recorded error
 * and the stacks of the code object. Instructions count from 1, which is how the expected ErrorPos
 * values follow from the listings. The tests draw a line between errors a CATCH may receive,
 * failures that end the run at once, and exceptions of the host that leave Execute altogether.
 */
#include "KrellMachineFixture.h"

#include "script/core/KrellDefinitions.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace vx {
namespace {

using Unwinding = MachineProgram;

// Each program prints what ran; none leaves a try block open or an error pending.
TEST_F(Unwinding, Table)
{
    struct Case {
        const char* Name;
        const char* Listing;
        // The printed texts joined by commas, in the order they were printed.
        const char* Printed;
        // The description of the error object that the catch variable e receives; empty without e.
        const char* Caught;
    };
    const Case cases[] = {
        {"a throw in a callee is caught by the caller's CATCH", R"(
            TRY_ON T1^
            CALL Fail 0 -
            PRINT 'not reached'
            GO T1^
            CATCH e
            PRINT 'caught'
        T1: TRY_OFF
            PRINT 'after'
            HALT
            sub Fail()
            THROW 'boom'
            RET
            end
        )",
         "caught,after", "boom"},
        {"finally code runs, then the outer CATCH", R"(
            TRY_ON T2^
            TRY_ON T1^
            THROW 'e1'
            GO F1^
            FINALLY
        F1: PRINT 'finally'
            EXIT ON ERROR
        T1: TRY_OFF
            PRINT 'not reached'
            GO T2^
            CATCH e
            PRINT 'caught'
        T2: TRY_OFF
            PRINT 'end'
        )",
         "finally,caught,end", "e1"},
        {"an error inside a handler goes to the enclosing block", R"(
            TRY_ON T2^
            TRY_ON T1^
            THROW 'e1'
            GO T1^
            CATCH
            THROW 'e2'
        T1: TRY_OFF
            GO T2^
            CATCH e
            PRINT 'outer'
        T2: TRY_OFF
        )",
         "outer", "e2"},
        {"a CATCH without variable discards the error", R"(
            TRY_ON T1^
            THROW 'quiet'
            GO T1^
            CATCH
            PRINT 'caught'
        T1: TRY_OFF
            PRINT 'on'
        )",
         "caught,on", ""},
        {"finally code of a normal completion", R"(
            TRY_ON T1^
            PRINT 'body'
            GO F1^
            FINALLY
        F1: PRINT 'finally'
            EXIT ON ERROR
        T1: TRY_OFF
        )",
         "body,finally", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets its own engine and assembler, so that labels and symbols such as T1 and
        // e, or anything an earlier listing left behind, cannot influence the next case.
        TKrellEngineCore engine;
        TKrellAssembler a(engine);
        std::vector<std::string> out;
        engine.OnPrint = [&](TObject*, const std::string& s) { out.push_back(s); };
        a.Assemble(c.Listing);
        a.Finish();
        Execute(engine.Code, rmRun, 0);
        std::string joined;
        for (const auto& s : out)
            joined += (joined.empty() ? "" : ",") + s;
        EXPECT_EQ(joined, c.Printed);
        // Cases with an empty Caught have no e to look up. Where there is one, it is read after
        // the run: the error object must still have its description although the error is no
        // longer pending.
        if (*c.Caught != 0) {
            EXPECT_EQ(CaughtDescription(engine, a.Id("e")), c.Caught);
        }
        // A handled error has to leave the engine as a normal completion does. The resting count
        // of the call stack is 1, not 0, even with no routine active.
        EXPECT_FALSE(engine.IsError());
        EXPECT_EQ(engine.Code.TryStack->Count(), 0);
        EXPECT_EQ(engine.Code.Stack.Count(), 0);
        EXPECT_EQ(engine.Code.CallStack.Count(), 1);
        // Only the first listing ends on a HALT of its own. The others run past their last line
        // and must come to rest on a HALT as well.
        EXPECT_EQ(engine.Code.Prog[engine.Code.PC].Op, OP_HALT);
    }
}

// Needs takes one parameter and is called with none. The engine itself detects this while it
// executes CALL, and such a failure is not offered to the open try block: the CATCH must stay
// silent and the run must end.
TEST_F(Unwinding, EngineFailureInsideTryEndsTheRun)
{
    Load(R"(
        line 0
        TRY_ON T1^
        CALL Needs 0 -
        GO T1^
        CATCH
        PRINT 'caught'
    T1: TRY_OFF
        PRINT 'after'
        HALT
        sub Needs(p)
        RET
        end
    )");
    RunFromStart();
    EXPECT_TRUE(code().Terminated);
    EXPECT_TRUE(printed.empty());
    EXPECT_EQ(core.Error->Description, "Not enough parameters");
    EXPECT_EQ(code().ErrorPos, 3);
    EXPECT_EQ(code().PC, 3);
    EXPECT_TRUE(core.IsError());
}

// The position is built from what the listing executed before the throw: BEGIN METHOD #9 gives the
// method, and the line marker gives the line, which is then looked up in the module's text.
TEST_F(Unwinding, UncaughtErrorEndsAtCardWithItsModuleAndLine)
{
    core.Modules.AddModule(&core, "Main", "KrellPascal");
    core.Modules.GetModule(0)->Text = "program p;\r\n  raise 'bad';\nend.";
    core.SetState(6);
    Load(R"(
        line 0
        BEGIN METHOD #9
        line 1
        PRINT 'before' !
        THROW 'bad' !
        PRINT 'after' !
    )");
    RunFromStart();
    EXPECT_EQ(Printed(), "before");
    EXPECT_EQ(code().PC, code().Card);
    EXPECT_TRUE(code().Terminated);
    EXPECT_EQ(code().ErrorPos, 5);
    EXPECT_TRUE(core.IsError());
    EXPECT_EQ(core.Error->ScriptTime, "Run-time");
    EXPECT_EQ(core.Error->Description, "bad");
    EXPECT_EQ(core.Error->ModuleName, "Main");
    EXPECT_EQ(core.Error->LineNumber, 2);
    EXPECT_EQ(core.Error->Line, "  raise 'bad';");
    // The line starts at offset 13 (1-based), after "program p;" and its CR LF.
    EXPECT_EQ(core.Error->TextPosition, 13);
    EXPECT_EQ(core.Error->MethodId, 9);
    // While an evaluation runs, no module or line is recorded.
    core.Error->ModuleName.clear();
    // The error above left Main and 2 in these fields. They are emptied first, so that finding
    // them empty afterwards shows that RecordError did not fill them.
    core.Error->LineNumber = 0;
    // The counter is raised by hand to make the engine believe an evaluation is running, and must
    // be lowered again to leave the engine as it was.
    ++core.EvalCount;
    core.RecordError("in eval", 0);
    --core.EvalCount;
    EXPECT_EQ(core.Error->Description, "in eval");
    EXPECT_EQ(core.Error->ModuleName, "");
    EXPECT_EQ(core.Error->LineNumber, 0);
}

TEST_F(Unwinding, TheErrorValueIsThePublishedErrorObject)
{
    // The scripter's first own definition publishes the error object; recording an error makes the pending
    // error its one permanent wrapper, the value catch variables receive.
    auto* published = dynamic_cast<TKrellObjectDefinition*>(core.LocalDefinitions->GetRecord(0));
    // The checks below dereference the pointer, so the test has to stop here if record 0 is of
    // another type.
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published->Name, "ErrorObject");
    EXPECT_EQ(published->Instance, core.Error.get());
    Load(R"(
        TRY_ON T1^
        THROW 'first'
        GO T1^
        CATCH e
    T1: TRY_OFF
        THROW 'second'
    )");
    RunFromStart();
    // The variable e caught 'first' but reads 'second', because it holds the shared error object
    // and not a copy. The later THROW overwrote the description in that same object.
    EXPECT_EQ(CaughtDescription(core, as.Id("e")), "second");
    ASSERT_TRUE(core.IsError());
    TKrellScriptObject* wrapper = VariantToScriptObject(core.ErrorValue);
    EXPECT_EQ(wrapper->GetInstance(), core.Error.get());
    EXPECT_EQ(wrapper->LifeMark, 0);
    EXPECT_EQ(published->Value.VPointer, wrapper);
    Variant caught;
    symbols().GetVariant(as.Id("e"), caught);
    EXPECT_EQ(caught.VPointer, wrapper);
    // Sweeping the run's objects keeps it; a later error reuses it.
    core.ScriptObjects->RemoveRunObjects();
    // Clearing the error ends its pending state only. The wrapper stays, so the next RecordError
    // hands out the same pointer, and e, assigned long before, now shows 'third'.
    core.ClearError();
    core.RecordError("third", 0);
    EXPECT_EQ(core.ErrorValue.VPointer, wrapper);
    EXPECT_EQ(core.Error->Description, "third");
    EXPECT_EQ(CaughtDescription(core, as.Id("e")), "third");
}

TEST_F(Unwinding, IdsOutsideTheSymbolTableAreScriptErrors)
{
    // A damaged operand raises an error of the engine's own family, which a try block catches like any other.
    Load(R"(
        TRY_ON T1^
        PUSH #1000000
        GO T1^
        CATCH
        PRINT 'caught'
    T1: TRY_OFF
    )");
    std::string seen;
    // The description is read while the handler prints, not after the run, so the expected text
    // proves both that the CATCH ran and which error it was entered with.
    core.OnPrint = [&](TObject*, const std::string& s) { seen = s + ":" + core.Error->Description; };
    RunFromStart();
    EXPECT_EQ(seen, "caught:List index out of bounds (1000000)");
    EXPECT_FALSE(core.IsError());
    EXPECT_EQ(code().TryStack->Count(), 0);
}

TEST_F(Unwinding, ResettingARunPausedInsideARoutineAndATryBlock)
{
    // A run paused at a breakpoint inside a try block of a called routine leaves its blocks, its call record, its
    // by-reference aliases and the fixed value area behind; resetting the run data clears them all.
    Load(R"(
        var x
        PUSH x
        CALL F 1 -
        HALT
        sub F(var a) procedure
        TRY_ON T1^
        line 4 !
        PRINT 'in'
        GO T1^
        CATCH
    T1: TRY_OFF
        RET
        end
    )");
    // Counting back from T1 gives CATCH, GO, PRINT and then the line marker, so the breakpoint
    // stops the run after TRY_ON and before the print. The assertion below guards this count
    // against a change of the listing.
    code().Breakpoints->AddBreakpoint(as.Label("T1") - 4, "", 0);
    ASSERT_EQ(code().Prog[as.Label("T1") - 4].Op, OP_SEPARATOR);
    RunFromStart();
    // Everything checked next exists only while the run is paused; a finished run would have
    // removed it already.
    ASSERT_FALSE(code().Terminated);
    EXPECT_EQ(code().TryStack->Count(), 1);
    EXPECT_GT(code().DebugInfo->Count(), 0);
    EXPECT_GT(code().RefParamStack.Count(), 0);
    EXPECT_TRUE(symbols().FixedArea);
    code().ResetRunData();
    EXPECT_EQ(code().TryStack->Count(), 0);
    EXPECT_EQ(code().DebugInfo->Count(), 0);
    EXPECT_EQ(code().RefParamStack.Count(), 0);
    EXPECT_TRUE(code().PendingExits.empty());
    EXPECT_FALSE(symbols().FixedArea);
    // Without this the second run would pause at the same marker and never print 'in'.
    code().Breakpoints->Clear();
    printed.clear();
    RunFromStart();
    EXPECT_EQ(Printed(), "in");
    EXPECT_FALSE(core.IsError());
    EXPECT_EQ(code().TryStack->Count(), 0);
}

// EAbort thrown by a host handler is neither a script error nor swallowed. It leaves Execute,
// which marks the run as terminated and aborted and records no error.
TEST_F(Unwinding, AbortLeavesSilently)
{
    Load(R"(
        PRINT 'stop'
        PRINT 'never'
    )");
    onPrint = [](const std::string&) { throw EAbort(); };
    code().PC = 0;
    EXPECT_THROW(Execute(code(), rmRun, 0), EAbort);
    EXPECT_TRUE(code().Terminated);
    EXPECT_TRUE(code().Aborted);
    EXPECT_FALSE(core.IsError());
    // The depth has to be taken back on the exception path as well, or each aborted run would use
    // up one level of the limit on nested runs.
    EXPECT_EQ(code().RunDepth, 0);
    EXPECT_EQ(Printed(), "stop");
}

// A program that cannot go on must stop with a message and not run outside its code. One listing
// jumps to an instruction it does not have, the other executes an operation the engine does not
// know.
TEST_F(Unwinding, BrokenProgramsEndTheRun)
{
    struct Case {
        const char* Listing;
        const char* Error;
    };
    const Case cases[] = {
        {"PRINT 'x'\nGO 1000^", "Program counter out of range (1000)"},
        {"PRINT 'x'\nNOP", "Instruction UNKNOWN cannot be executed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Error);
        TKrellEngineCore engine;
        TKrellAssembler a(engine);
        a.Assemble(c.Listing);
        // The code is patched after it is finished. Prog[2] is the second instruction, which is a
        // GO in the first listing and the NOP in the second, so only the second is changed.
        a.Finish();
        // An opcode past the instruction set, as a damaged program could hold.
        if (engine.Code.Prog[2].Op == OP_NOP)
            engine.Code.Prog[2].Op = -300;
        Execute(engine.Code, rmRun, 0);
        EXPECT_TRUE(engine.Code.Terminated);
        EXPECT_EQ(engine.Error->Description, c.Error);
    }
}

// An exception type the engine does not own passes through Execute unchanged and is not turned
// into a script error. The run depth is still restored on the way out.
TEST_F(Unwinding, ForeignExceptionsPassThrough)
{
    Load("PRINT 'x'");
    onPrint = [](const std::string&) { throw std::runtime_error("not ours"); };
    code().PC = 0;
    EXPECT_THROW(Execute(code(), rmRun, 0), std::runtime_error);
    EXPECT_FALSE(core.IsError());
    EXPECT_EQ(code().RunDepth, 0);
}

// ---- exits through finally code, stale try blocks and limits -------------------------------------------------------

using Faults = MachineProgram;

// RETURN is executed with two try blocks open, so the exit has to wait: the inner finally code
// runs, calls Note and comes back, EXIT ON ERROR passes on to the outer finally code, and only
// then does Make return. The call of Note must disturb neither the waiting exit nor the 7 already
// stored as the result.
TEST_F(Faults, ReturnThroughNestedFinallyKeepsTheValue)
{
    // A constructor returns its Self unless it ends with RETURN: the flag survives the call in the finally code.
    Load(R"(
        PUSH 7
        CALL Make 1 r
        PRINT r
        HALT
        sub Make(p) constructor
        line 1
        TRY_ON T1^
        TRY_ON T2^
        GET PARAM Make #0 result
        RETURN -
        PRINT 'not reached'
        GO F2^
        FINALLY
    F2: PRINT 'inner'
        CALL Note 0 -
        EXIT ON ERROR
    T2: TRY_OFF
        PRINT 'not reached'
        GO F1^
        FINALLY
    F1: PRINT 'outer'
        EXIT ON ERROR
    T1: TRY_OFF
        PRINT 'not reached'
        line 2
        RET
        end
        sub Note() procedure
        PRINT 'note'
        RET
        end
    )");
    RunFromStart();
    EXPECT_EQ(Printed(), "inner,note,outer,7");
    EXPECT_FALSE(core.IsError());
    EXPECT_EQ(code().TryStack->Count(), 0);
    EXPECT_TRUE(code().PendingExits.empty());
    EXPECT_EQ(code().Stack.Count(), 0);
}

// EXIT Top^ acts as a continue and EXIT Out^ as a break, each leaving two try blocks. The THROW
// after the loop checks that no block of the loop is still open: it must reach the CATCH of T3.
TEST_F(Faults, BreakAndContinueRunEachFinallyOnce)
{
    Load(R"(
        var again
    Top: SET LABEL
        TRY_ON T1^
        TRY_ON T2^
        PRINT 'body'
        GO_FALSE Brk^ again
        EXIT Top^
    Brk: EXIT Out^
        GO F2^
        FINALLY
    F2: PRINT 'in'
        EXIT ON ERROR
    T2: TRY_OFF
        GO F1^
        FINALLY
    F1: PRINT 'out'
        EXIT ON ERROR
    T1: TRY_OFF
        GO Top^
    Out: PRINT 'done'
        TRY_ON T3^
        THROW 'late'
        GO T3^
        CATCH e
        PRINT 'caught'
    T3: TRY_OFF
    )");
    // The text is already in printed when this runs. At the first 'body' its size is 1, so again
    // is true and the loop continues; at the second, after body, in, out and body, it is 4 and the
    // loop breaks.
    onPrint = [this](const std::string& s) {
        if (s == "body")
            symbols().SetVariant(as.Id("again"), Variant(printed.size() == 1));
    };
    RunFromStart();
    EXPECT_EQ(Printed(), "body,in,out,body,in,out,done,caught");
    EXPECT_EQ(CaughtDescription(core, as.Id("e")), "late");
    EXPECT_EQ(code().TryStack->Count(), 0);
    EXPECT_TRUE(code().PendingExits.empty());
}

// Leave exits while its own try block is open. If that block stayed on the stack, the THROW made
// later by the caller would land in 'wrong handler', inside a routine that is no longer active.
TEST_F(Faults, ExitFromTryExceptLeavesNoStaleBlock)
{
    Load(R"(
        TRY_ON T0^
        CALL Leave 0 -
        THROW 'later'
        GO T0^
        CATCH e
        PRINT 'caught'
    T0: TRY_OFF
        HALT
        sub Leave() procedure
        TRY_ON T1^
        EXIT -
        GO T1^
        CATCH
        PRINT 'wrong handler'
    T1: TRY_OFF
        line 3
        RET
        end
    )");
    RunFromStart();
    EXPECT_EQ(Printed(), "caught");
    EXPECT_EQ(CaughtDescription(core, as.Id("e")), "later");
    EXPECT_FALSE(core.IsError());
    EXPECT_EQ(code().TryStack->Count(), 0);
}

// The exit of Leave is waiting when its finally code throws. The error takes its place: it unwinds
// Leave and reaches the CATCH of the caller, and the dropped exit must not resume afterwards.
TEST_F(Faults, ErrorInFinallyCodeReplacesThePendingExit)
{
    Load(R"(
        TRY_ON T0^
        CALL Leave 0 -
        PRINT 'not reached'
        GO T0^
        CATCH e
        PRINT 'caught'
    T0: TRY_OFF
        HALT
        sub Leave() procedure
        TRY_ON T1^
        EXIT -
        GO F1^
        FINALLY
    F1: THROW 'from finally'
        EXIT ON ERROR
    T1: TRY_OFF
        PRINT 'not reached'
        RET
        end
    )");
    RunFromStart();
    EXPECT_EQ(Printed(), "caught");
    EXPECT_EQ(CaughtDescription(core, as.Id("e")), "from finally");
    EXPECT_EQ(code().TryStack->Count(), 0);
    EXPECT_TRUE(code().PendingExits.empty());
    EXPECT_EQ(code().CallStack.Count(), 1);
}

// One hundred open blocks fit. The TRY_ON at instruction 101 fails before it adds its block, so
// the count stays at 100, and none of the open blocks catches the overflow.
TEST_F(Faults, HundredAndFirstTryBlockOverflows)
{
    std::ostringstream listing;
    for (int i = 0; i < 101; ++i)
        listing << "TRY_ON T^\n";
    listing << "T: TRY_OFF\n";
    Load(listing.str());
    RunFromStart();
    EXPECT_TRUE(code().Terminated);
    EXPECT_EQ(core.Error->Description, "Stack overflow");
    EXPECT_EQ(code().ErrorPos, 101);
    EXPECT_EQ(code().TryStack->Count(), 100);
}

TEST_F(Faults, RunawayRecursionOverflows)
{
    Load(R"(
        CALL Deeper 0 -
        HALT
        sub Deeper()
        local t
        CALL Deeper 0 t
        RET
        end
    )");
    RunFromStart();
    EXPECT_TRUE(code().Terminated);
    EXPECT_EQ(core.Error->Description, "Stack overflow");
    // The failing instruction is the recursive CALL, which is also the first one Deeper executes,
    // so its position equals the start of the routine.
    EXPECT_EQ(code().ErrorPos, RoutineStart(core, as.Id("Deeper")));
    EXPECT_EQ(code().Prog[code().ErrorPos].OrigOp, OP_CALL);
}

TEST_F(Faults, NestedRunsBeyondTheLimitOverflow)
{
    Load(R"(
        CALL Nest 0 -
        PRINT 'after'
        HALT
        sub Nest() procedure
        NOP
    Mark: PRINT 'nest'
        RET
        end
    )");
    const int32_t mark = as.Label("Mark");
    int32_t deepest = 0;
    // Called with the position about to be executed. Each arrival at Mark starts Nest again as a
    // nested run, which reaches Mark in turn, until the depth limit refuses another one.
    core.OnRunning = [&](TObject*, int32_t n, bool&) {
        if (n != mark)
            return;
        deepest = std::max(deepest, code().RunDepth);
        symbols().PushCard();
        CallSubNested(code(), as.Id("Nest"), 0);
        symbols().PopCard();
    };
    RunFromStart();
    EXPECT_EQ(deepest, KrellMaxRunDepth);
    EXPECT_TRUE(code().Terminated);
    EXPECT_EQ(core.Error->Description, "Stack overflow");
    EXPECT_EQ(code().ErrorPos, mark);
    EXPECT_EQ(code().RunDepth, 0);
    EXPECT_EQ(code().StateStack.Count(), 0);
    // Only 'after' is counted, as the outer program must not go on; how many inner runs got to
    // print 'nest' is left open.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), "after"), 0);
}

TEST_F(Faults, ValueAreaDoesNotGrowDuringARun)
{
    Load(R"(
        PRINT 'grow'
        PRINT 'not reached'
    )");
    const int64_t size = symbols().ValueAreaSize();
    // The loop has no exit of its own. It ends only because AppendVar raises an error once the
    // area is full, since the area may not be enlarged, and so perhaps moved, while a run holds it
    // fixed.
    onPrint = [this](const std::string&) {
        for (;;)
            symbols().AppendVar(Variant(1), true);
    };
    RunFromStart();
    EXPECT_TRUE(code().Terminated);
    EXPECT_EQ(core.Error->Description, "Stack overflow");
    EXPECT_EQ(code().ErrorPos, 1);
    EXPECT_EQ(symbols().ValueAreaSize(), size);
    EXPECT_EQ(Printed(), "grow");
    // Once the run has ended the area may grow again.
    EXPECT_FALSE(symbols().FixedArea);
    symbols().AppendVar(Variant(1), true);
    EXPECT_GT(symbols().ValueAreaSize(), size);
}

} // namespace
} // namespace vx
