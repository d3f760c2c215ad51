/*
 * Calls instruction handlers straight from the handler table, one dispatch at a time, without the
 * execution loop. The fixture tests append instructions to an engine's code, place PC by hand and
 * then compare PC and the halt or option flags after each dispatch. Positions count from 1, and PC
 * carries over from one dispatch to the next unless a test sets it again. A separate test needs no
 * engine and compares table slots with handler addresses.
 */
#include "script/machine/KrellHandlers.h"

#include "script/core/KrellEngineCore.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

class Machine : public ::testing::Test {
protected:
    // Runs the handler of the instruction at PC once.
    void Dispatch()
    {
        // The table is indexed by the slot computed from the opcode, not by the opcode itself.
        TKrellHandler h = KrellHandlers[KrellHandlerSlot(code().Prog[code().PC].Op)];
        ASSERT_NE(h, nullptr) << GetOperatorName(code().Prog[code().PC].Op);
        h(code());
    }
    TKrellCode& code() { return core.Code; }

    TKrellEngineCore core;
};

TEST_F(Machine, NopRunsAndSkip)
{
    code().AddInstruction(OP_NOP, 0, 0, 0);
    code().AddInstruction(OP_NOP, 0, 0, 0);
    code().AddInstruction(OP_NOP, 0, 0, 0);
    code().AddInstruction(OP_SKIP, 0, 0, 0);
    code().AddInstruction(OP_BEGIN_METHOD, 0, 0, 0);
    code().AddInstruction(OP_NOP, 0, 0, 0);
    code().AddInstruction(OP_HALT, 0, 0, 0);
    // A run of no-ops is passed in one dispatch: 1 goes to 4 over three NOPs. SKIP moves by one,
    // to 5, and BEGIN_METHOD with the NOP after it forms another run, to 7.
    code().PC = 1;
    Dispatch();
    EXPECT_EQ(code().PC, 4);
    Dispatch();
    EXPECT_EQ(code().PC, 5);
    Dispatch();
    EXPECT_EQ(code().PC, 7);
    Dispatch();
    EXPECT_TRUE(code().Terminated);
    EXPECT_FALSE(code().GlobalHalt);
    EXPECT_EQ(code().PC, 7);
}

TEST_F(Machine, HaltsAndSwitchesTable)
{
    code().AddInstruction(OP_HALT_OR_NOP, 0, 0, 0);
    code().PC = 1;
    Dispatch();
    EXPECT_EQ(code().PC, 2);
    EXPECT_FALSE(code().Terminated);
    // The same instruction, passed over a moment ago, now halts and leaves PC on itself.
    code().SubRun = true;
    code().PC = 1;
    Dispatch();
    EXPECT_TRUE(code().Terminated);
    EXPECT_EQ(code().PC, 1);

    code().AddInstruction(OP_HALT_GLOBAL, 0, 0, 0);
    code().PC = 2;
    code().Terminated = false;
    Dispatch();
    EXPECT_TRUE(code().Terminated);
    EXPECT_TRUE(code().GlobalHalt);

    struct Switch {
        int32_t on, off;
        bool TKrellCode::*flag;
    };
    const Switch switches[] = {
        {OP_DECLARE_ON, OP_DECLARE_OFF, &TKrellCode::CheckParamCount},
        {OP_UPCASE_ON, OP_UPCASE_OFF, &TKrellCode::UpCase},
        {OP_OPTIM_ON, OP_OPTIM_OFF, &TKrellCode::Optimize},
        {OP_ZERO_ON, OP_ZERO_OFF, &TKrellCode::ZeroBasedStrings},
        {OP_VBARRAYS_ON, OP_VBARRAYS_OFF, &TKrellCode::VBArrays},
    };
    for (const auto& s : switches) {
        SCOPED_TRACE(GetOperatorName(s.on));
        // OFF stands before ON, so a pair of handlers that did nothing would fail one of the two
        // checks whatever the flag held at first.
        int32_t off = code().AddInstruction(s.off, 0, 0, 0);
        code().AddInstruction(s.on, 0, 0, 0);
        code().PC = off;
        Dispatch();
        EXPECT_FALSE(code().*s.flag);
        EXPECT_EQ(code().PC, off + 1);
        Dispatch();
        EXPECT_TRUE(code().*s.flag);
        EXPECT_EQ(code().PC, off + 2);
    }
}

TEST(HandlerTable, SharesAsListed)
{
    for (int32_t op : {OP_NOP, OP_BEGIN_METHOD, OP_CREATE_DYNAMIC_ARRAY_TYPE, OP_CREATE_RESULT, OP_CHECK_CLASS,
                       OP_SET_TYPE, OP_JS_OPERS_ON, OP_JS_OPERS_OFF, OP_USE_LANG, OP_ON_USES, OP_DECLARE})
        EXPECT_TRUE(KrellHandlers[KrellHandlerSlot(op)] == &OperNop) << GetOperatorName(op);
    EXPECT_TRUE(KrellHandlers[KrellHandlerSlot(OP_SKIP)] == &OperSkip);
    EXPECT_TRUE(KrellHandlers[KrellHandlerSlot(OP_VBARRAYS_OFF)] == &OperVBArraysOff);
    EXPECT_TRUE(KrellHandlers[KrellHandlerSlot(OP_PRINT_HTML)] == &OperPrint);
    EXPECT_TRUE(KrellHandlers[KrellHandlerSlot(OP_CALL_CONSTRUCTOR)] == &OperCall);
    // SEPARATOR has no handler, and the slots past the instruction set stay empty.
    EXPECT_EQ(KrellHandlers[KrellHandlerSlot(OP_SEPARATOR)], nullptr);
    EXPECT_EQ(KrellHandlers[KrellHandlerSlot(OP_ASSIGN_SIMPLE) + 1], nullptr);
    // Pins the table size, so a change to the number of slots has to be made here too.
    EXPECT_EQ(KrellHandlers.size(), 351u);
}

} // namespace
} // namespace vx
