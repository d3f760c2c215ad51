/*
 * Checks the instruction store and the run state around it: appending and growth, backward and
 * forward scans from a position, saving and restoring state, clearing, and the operand stack. The
 * tests drive the code object of a real engine core directly, without compiling or running a
 * script. Instructions count from 1, and Card is the last position in use, while Prog usually
 * holds spare records beyond it.
 */
#include "script/core/KrellCode.h"
#include "script/core/KrellEngineCore.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

class CodeContainer : public ::testing::Test {
protected:
    TKrellCode& code() { return core.Code; }

    // Owns the code object under test and is rebuilt for each test, so each starts with an empty
    // program.
    TKrellEngineCore core;
};

TEST_F(CodeContainer, AddInstructionFillsTheRecordAndGrows)
{
    EXPECT_EQ(code().Prog.size(), 64u);
    int32_t pos = code().AddInstruction(OP_PUSH, 5, 1, 9, 1);
    EXPECT_EQ(pos, 1);
    const TKrellInstruction& r = code().Prog[1];
    EXPECT_EQ(r.Op, OP_PUSH);
    EXPECT_EQ(r.OrigOp, OP_PUSH);
    EXPECT_EQ(r.Arg1, 5);
    EXPECT_EQ(r.Arg2, 1);
    EXPECT_EQ(r.Res, 9);
    EXPECT_EQ(r.MemberId, 0);
    EXPECT_EQ(r.StopPoint, 1);
    // Fills the program up to position 54. Index 63 is the last of 64 records, so the final append
    // still found 10 spare ones above position 53 and did not grow.
    for (int i = 2; i <= 54; ++i)
        code().AddInstruction(OP_NOP, 0, 0, 0);
    EXPECT_EQ(code().Prog.size(), 64u);
    code().AddInstruction(OP_NOP, 0, 0, 0);
    // Only 9 spare records above position 54: the program grows to Card + 256.
    EXPECT_EQ(code().Prog.size(), 54u + 256u);
    code().Prog[1].Op = OP_PUSH_FOP;
    // Makes the opcodes as they are now the original ones, replacing what AddInstruction stored.
    code().SaveOrigOps();
    EXPECT_EQ(code().Prog[1].OrigOp, OP_PUSH_FOP);
    // The bound is Card, not the allocated size: record 56 exists among the 310 but is not part of
    // the program.
    EXPECT_THROW(code().At(code().Card + 1), EListError);

    // A handler's instruction stays where it is while nested code appends far past the program's size.
    TKrellInstruction& held = code().Prog[1];
    const size_t before = code().Prog.size();
    for (int i = 0; i < 5000; ++i)
        code().AddInstruction(OP_NOP, 0, 0, 0);
    EXPECT_GT(code().Prog.size(), before + 4000);
    // Growth must not move existing records, so Prog cannot be stored in a container that
    // relocates its elements.
    EXPECT_EQ(&held, &code().Prog[1]);
    EXPECT_EQ(held.Arg1, 5);
    held.Res = 11;
    EXPECT_EQ(code().Prog[1].Res, 11);
    EXPECT_EQ(code().Prog[code().Card].Op, OP_NOP);
}

TEST_F(CodeContainer, LanguageAndCaseScans)
{
    code().AddInstruction(OP_SEPARATOR, 0, 1, 0);
    code().PC = 1;
    // No language instruction has been met yet, so the scan falls back to 0, and upper-casing
    // counts as on.
    EXPECT_EQ(code().CurrentLanguage(), 0);
    EXPECT_TRUE(code().IsUpCaseAt(1));
    code().AddInstruction(OP_USE_LANG, 77, 0, 0);
    code().AddInstruction(OP_UPCASE_OFF, 0, 0, 0);
    code().AddInstruction(OP_SEPARATOR, 0, 2, 0);
    code().AddInstruction(OP_SEPARATOR, 0, 3, 0);
    code().AddInstruction(OP_USE_LANG, 88, 0, 0);
    code().AddInstruction(OP_UPCASE_ON, 0, 0, 0);
    code().PC = 5;
    // Scanning back from 5 passes the SEPARATORs and meets the language set at 2, not the later
    // one at 6.
    EXPECT_EQ(code().CurrentLanguage(), 77);
    EXPECT_FALSE(code().IsUpCaseAt(5));
    // The scan includes the current instruction itself, so 88 applies as soon as PC stands on it.
    code().PC = 6;
    EXPECT_EQ(code().CurrentLanguage(), 88);
    EXPECT_TRUE(code().IsUpCaseAt(7));
    code().PC = 3;
    int32_t pos = 0;
    // Starts after PC, skips the SEPARATORs at 4 and 5, and reports where it stopped through pos.
    EXPECT_EQ(code().NextOp(pos), OP_USE_LANG);
    EXPECT_EQ(pos, 6);
    code().PC = 7;
    // Position 7 is the last one, so there is no next opcode and the result is 0.
    EXPECT_EQ(code().NextOp(pos), 0);
}

TEST_F(CodeContainer, StateRoundTripAndClear)
{
    code().AddInstruction(OP_NOP, 0, 0, 0);
    code().PC = 1;
    code().SubRun = true;
    code().CheckParamCount = false;
    code().SaveState();
    // Appended after the save, so restoring Card to 1 drops it again.
    code().AddInstruction(OP_HALT, 0, 0, 0);
    code().PC = 2;
    code().SubRun = false;
    code().CheckParamCount = true;
    code().Optimize = false;
    code().Terminated = true;
    code().RestoreState();
    EXPECT_EQ(code().PC, 1);
    EXPECT_EQ(code().Card, 1);
    EXPECT_TRUE(code().SubRun);
    EXPECT_FALSE(code().CheckParamCount);
    EXPECT_TRUE(code().Optimize);
    EXPECT_FALSE(code().Terminated);
    EXPECT_EQ(code().StateStack.Count(), 0);

    code().CallStack.Push(12);
    code().Stack.Push(1);
    code().GlobalHalt = true;
    code().DebugEnabled = false;
    code().Clear();
    EXPECT_EQ(code().CallStack.Count(), 1);
    // Clear leaves a single 0 at the bottom of the call stack instead of emptying it.
    EXPECT_EQ(code().CallStack.Top(), 0);
    EXPECT_EQ(code().Stack.Count(), 0);
    EXPECT_EQ(code().Card, 0);
    EXPECT_FALSE(code().GlobalHalt);
    EXPECT_TRUE(code().DebugEnabled);
    EXPECT_EQ(code().Prog[1].Op, 0);
}

TEST_F(CodeContainer, OperandStackPopsThroughReferences)
{
    Variant target(std::string("value"));
    Variant ref;
    MakeRefVariant(&target, ref);
    code().Stack.PushPtr(&ref);
    code().Stack.PushPtr(&ref);
    code().Stack.PushPtr(&ref);
    // The three pops differ: PopDeref gives the address inside the target, PopValue yields the
    // target's value, and PopPtr returns the pushed reference itself.
    EXPECT_EQ(code().PopDeref(), &target.VRaw);
    Variant v;
    code().PopValue(v);
    EXPECT_EQ(v.AsString(), "value");
    EXPECT_EQ(code().PopPtr(), &ref);
    // The pops above emptied the stack, so these pushes fill it to exactly 1024 and the next one
    // must fail.
    for (int i = 0; i < 1024; ++i)
        code().Stack.PushPtr(&target);
    try {
        code().Stack.PushPtr(&target);
        FAIL();
    } catch (const TKrellScriptFailure& e) {
        EXPECT_EQ(e.Message(), "Stack overflow");
    }
}

} // namespace
} // namespace vx
