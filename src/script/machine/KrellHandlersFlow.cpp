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
