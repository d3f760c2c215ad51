// Handlers of output, DEFINE, jumps and exceptions.
#include "rtl/SysUtils.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellCodeStacks.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellScriptValues.h"
#include "script/core/KrellSymbolTable.h"
#include "script/machine/KrellExecution.h"
#include "script/machine/KrellHandlers.h"

#include <limits>

namespace vx {

namespace {

// An error a script raises, of the class of the value raised: an object's own class, else Exception.
class EKrellRaised : public Exception {
public:
    EKrellRaised(std::string message, std::string className)
        : Exception(std::move(message)), className_(std::move(className))
    {}
    const char* ClassName() const noexcept override { return className_.c_str(); }

private:
    std::string className_;
};

Variant ValueOf(const TKrellCode& code, int32_t id)
{
    Variant v;
    code.SymbolTable->GetValue(id, v);
    return v;
}

// JavaScript truth: empty and null false, a Double false when NaN or 0, a string false when empty, anything
// else its Int32 value against 0.
bool ScriptTruth(const Variant& v)
{
    if (IsEmptyOrNull(v))
        return false;
    if (v.VType == varDouble)
        return v.VDouble != KrellNaN && v.VDouble != 0;
    if (IsStringValue(v))
        return !v.AsString().empty();
    return v.AsInteger() != 0;
}

} // namespace

void OperPrint(TKrellCode& code)
{
    TKrellEngineCore& core = *code.Scripter;
    const std::string text = ValueToDebugText(&core, ValueOf(code, code.Prog[code.PC].Arg1));
    if (core.OnPrint)
        core.OnPrint(core.Owner, text);
    else
        ShowScriptMessage(text);
    ++code.PC;
}

void OperDefine(TKrellCode& code)
{
    TKrellEngineCore& core = *code.Scripter;
    if (core.OnDefine)
        core.OnDefine(core.Owner, ToScriptString(ValueOf(code, code.Prog[code.PC].Arg1)));
    ++code.PC;
}

void OperGo(TKrellCode& code)
{
    JumpToPosition(code, code.Prog[code.PC].Arg1);
}

bool EndedCountedLoopAtRangeEnd(TKrellCode& code)
{
    const TKrellInstruction& step = code.Prog[code.PC];
    TKrellSymbolTable& st = *code.SymbolTable;
    const int32_t counterId = step.Res;
    if (step.OrigOp != OP_PLUS || counterId <= 0 || step.Arg1 != counterId || step.Arg2 <= 0 ||
        code.PC + 1 > code.Card || counterId >= st.RecordCapacity() || step.Arg2 >= st.RecordCapacity())
        return false;
    // Every other sum into itself comes here too (a var parameter, a Variant): the counter's value, at an end of
    // the range or not, is asked first.
    const TKrellSymbolRec& counter = st.Rec(counterId);
    if (counter.Addr == nullptr)
        return false;
    const Variant* value = DerefVariant(counter.Addr);
    if (value == nullptr || value->VType != varInteger ||
        (value->VInteger != std::numeric_limits<int32_t>::max() &&
         value->VInteger != std::numeric_limits<int32_t>::min()))
        return false;
    const TKrellSymbolRec& by = st.Rec(step.Arg2);
    // Other counters (Byte, Word, Variant) take the sum as it is, which the loop's test then ends on.
    if (by.Knd != KindCONST || by.Addr == nullptr || by.Addr->VType != varInteger || counter.Type != typeINTEGER)
        return false;
    const int32_t delta = by.Addr->VInteger;
    if (!((delta == 1 && value->VInteger == std::numeric_limits<int32_t>::max()) ||
          (delta == -1 && value->VInteger == std::numeric_limits<int32_t>::min())))
        return false;
    // A for loop's shape: the step, then the jump back to the counter's test (past its line markers), whose
    // conditional jump leaves the loop to the position after the jump back. A while loop's own i := i + 1 is
    // followed by the no-op of its folded assignment and is never taken for it.
    const int32_t jumpAt = code.PC + 1;
    const TKrellInstruction& jump = code.Prog[jumpAt];
    if (jump.OrigOp != OP_GO || jump.Arg1 < 1 || jump.Arg1 > code.Card)
        return false;
    int32_t testAt = jump.Arg1;
    while (testAt < code.Card && (code.Prog[testAt].Op == OP_SEPARATOR || code.Prog[testAt].Op == OP_NOP))
        ++testAt;
    const TKrellInstruction& test = code.Prog[testAt];
    if (testAt >= code.Card || test.OrigOp != (delta > 0 ? OP_LE : OP_GE) || test.Arg1 != counterId)
        return false;
    const TKrellInstruction& exit = code.Prog[testAt + 1];
    if (exit.OrigOp != OP_GO_FALSE || exit.Arg2 != test.Res || exit.Arg1 != jumpAt + 1)
        return false;
    code.PC = jumpAt + 1;
    return true;
}

void OperGoFalse(TKrellCode& code)
{
    TryFastOp(code, OP_GO_FALSE, false);
    const TKrellInstruction& ins = code.Prog[code.PC];
    if (VarCompare(ValueOf(code, ins.Arg2), Variant(0)) == 0)
        JumpToPosition(code, ins.Arg1);
    else
        ++code.PC;
}

void OperGoTrue(TKrellCode& code)
{
    TryFastOp(code, OP_GO_TRUE, false);
    const TKrellInstruction& ins = code.Prog[code.PC];
    if (VarCompare(ValueOf(code, ins.Arg2), Variant(0)) != 0)
        JumpToPosition(code, ins.Arg1);
    else
        ++code.PC;
}

void OperGoFalseEx(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    if (!ScriptTruth(ValueOf(code, ins.Arg2)))
        JumpToPosition(code, ins.Arg1);
    else
        ++code.PC;
}

void OperGoTrueEx(TKrellCode& code)
{
    TryFastOp(code, OP_GO_TRUE, false);
    const TKrellInstruction& ins = code.Prog[code.PC];
    if (ScriptTruth(ValueOf(code, ins.Arg2)))
        JumpToPosition(code, ins.Arg1);
    else
        ++code.PC;
}

// ---- exceptions -------------------------------------------------------------------------------------------------

void OperTryOn(TKrellCode& code)
{
    code.TryStack->Push(code.PC, code.Prog[code.PC].Arg1, code.CallStack.Count());
    ++code.PC;
}

void OperTryOff(TKrellCode& code)
{
    PopTryBlock(code);
    ++code.PC;
}

void OperFinally(TKrellCode& code)
{
    ++code.PC;
}

void OperCatch(TKrellCode& code)
{
    ++code.PC;
}

void OperThrow(TKrellCode& code)
{
    TKrellEngineCore& core = *code.Scripter;
    const int32_t arg = code.Prog[code.PC].Arg1;
    // "raise" alone raises the error being handled again, of its class.
    std::string className = arg > 0 || core.ErrorClassName.empty() ? "Exception" : core.ErrorClassName;
    if (arg > 0) {
        core.ErrorValue = ValueOf(code, arg);
        if (const TKrellScriptObject* object = FindLiveScriptObject(*DerefVariant(&core.ErrorValue));
            object != nullptr && object->ClassRec != nullptr && object->IsClassObject == 0) {
            // An object raised: its Message field is the error's message, else its class's name.
            className = object->ClassRec->Name;
            const TKrellProperty* message = object->FindProperty(NameIndexOf("Message", core));
            throw EKrellRaised(message != nullptr && message->ValuePtr != nullptr
                                   ? ToScriptString(*DerefVariant(message->ValuePtr))
                                   : className,
                               std::move(className));
        }
    }
    throw EKrellRaised(ToScriptString(core.ErrorValue), std::move(className));
}

void OperDiscardError(TKrellCode& code)
{
    code.Scripter->ClearError();
    ++code.PC;
}

void OperExitOnError(TKrellCode& code)
{
    if (code.Scripter->IsError())
        UnwindToHandler(code);
    else if (!ResumePendingExit(code))
        ++code.PC;
}

} // namespace vx
