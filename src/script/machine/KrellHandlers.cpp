/*
 * Steps PC past simple instructions or ends the run by setting Terminated with PC left in place.
 * Switch handlers store flags in the code container, so a setting follows execution order and
 * lasts until next written.
 */
#include "script/machine/KrellHandlers.h"

namespace vx {

void OperNop(TKrellCode& code)
{
    // PC has already moved when this succeeds; stepping again would skip an instruction.
    if (code.Prog[code.PC].Op == OP_CREATE_RESULT && CreateRecordResult(code)) [[unlikely]]
        return;
    // The first step is unconditional, so a CREATE RESULT that needed nothing is passed too.
    // Testing Card first keeps the read in range: NOPs at 5 to 7 with Card 7 leave PC at 8.
    do
        ++code.PC;
    while (code.PC <= code.Card && code.Prog[code.PC].Op == OP_NOP);
}

void OperSkip(TKrellCode& code)
{
    ++code.PC;
}

void OperHalt(TKrellCode& code)
{
    code.Terminated = true;
}

void OperHaltGlobal(TKrellCode& code)
{
    code.Terminated = true;
    code.GlobalHalt = true;
}

void OperHaltOrNop(TKrellCode& code)
{
    if (code.SubRun)
        code.Terminated = true;
    else
        ++code.PC;
}

void OperDeclareOn(TKrellCode& code)
{
    code.CheckParamCount = true;
    ++code.PC;
}

void OperDeclareOff(TKrellCode& code)
{
    code.CheckParamCount = false;
    ++code.PC;
}

void OperUpcaseOn(TKrellCode& code)
{
    code.UpCase = true;
    ++code.PC;
}

void OperUpcaseOff(TKrellCode& code)
{
    code.UpCase = false;
    ++code.PC;
}

void OperOptimOn(TKrellCode& code)
{
    code.Optimize = true;
    ++code.PC;
}

void OperOptimOff(TKrellCode& code)
{
    code.Optimize = false;
    ++code.PC;
}

void OperZeroOn(TKrellCode& code)
{
    code.ZeroBasedStrings = true;
    ++code.PC;
}

void OperZeroOff(TKrellCode& code)
{
    code.ZeroBasedStrings = false;
    ++code.PC;
}

void OperVBArraysOn(TKrellCode& code)
{
    code.VBArrays = true;
    ++code.PC;
}

void OperVBArraysOff(TKrellCode& code)
{
    code.VBArrays = false;
    ++code.PC;
}

} // namespace vx
