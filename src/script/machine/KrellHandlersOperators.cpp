// Handlers of the plain operators: arithmetic, logic, set operations on script arrays, comparisons, the
// conversions, and the calls of operator routines of script classes.
#include "script/core/KrellArrays.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellRunTime.h"
#include "script/core/KrellScriptValues.h"
#include "script/core/KrellSymbolTable.h"
#include "script/machine/KrellHandlers.h"

#include <cmath>
#include <limits>

namespace vx {

namespace {

Variant ValueOf(const TKrellCode& code, int32_t id)
{
    Variant v;
    code.SymbolTable->GetValue(id, v);
    return v;
}

// Reports a store into a named variable; temporaries carry "$" in their names.
void NotifyChangedVariable(TKrellCode& code)
{
    TKrellEngineCore& core = *code.Scripter;
    if (!core.OnChangedVariable)
        return;
    const int32_t res = code.Prog[code.PC].Res;
    if (code.SymbolTable->GetName(res).find('$') == std::string::npos)
        core.OnChangedVariable(core.Owner, res);
}

// Stores the result, reports it and goes on with the next instruction.
void StoreResult(TKrellCode& code, const Variant& v)
{
    code.SymbolTable->SetValue(code.Prog[code.PC].Res, v);
    NotifyChangedVariable(code);
    ++code.PC;
}

void StoreBoolean(TKrellCode& code, bool b)
{
    StoreResult(code, Variant(b));
}

bool BothScriptArrays(const Variant& a, const Variant& b)
{
    return ScriptValueToArray(a) != nullptr && ScriptValueToArray(b) != nullptr;
}

// The operator routine of the instruction, when it has one, is called instead of the operation.
bool CalledOperatorRoutine(TKrellCode& code, bool unary = false)
{
    if (code.Prog[code.PC].MemberId <= 0)
        return false;
    if (unary)
        CallUnaryOperatorRoutine(code);
    else
        CallOperatorRoutine(code);
    return true;
}

template <class F> void Binary(TKrellCode& code, F op)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    StoreResult(code, op(ValueOf(code, ins.Arg1), ValueOf(code, ins.Arg2)));
}

int32_t ToInt32(const Variant& v)
{
    return v.AsInteger();
}

} // namespace

void CallOperatorRoutine(TKrellCode& code)
{
    const TKrellInstruction ins = code.Prog[code.PC];
    code.Stack.Push(code.PC + 1);
    code.Stack.Push(code.Optimize ? 1 : 0);
    code.Optimize = false;
    code.AddInstruction(OP_PUSH, ins.Arg1, 0, 0);
    code.AddInstruction(OP_PUSH, ins.Arg2, 0, 0);
    code.AddInstruction(OP_CALL, ins.MemberId, 2, ins.Res);
    code.AddInstruction(OP_RET_OPERATOR, 0, 0, 0);
    code.PC = code.Card - 3;
}

void CallUnaryOperatorRoutine(TKrellCode& code)
{
    const TKrellInstruction ins = code.Prog[code.PC];
    code.Stack.Push(code.PC + 1);
    code.Stack.Push(code.Optimize ? 1 : 0);
    code.Optimize = false;
    code.AddInstruction(OP_PUSH, ins.Arg1, 0, 0);
    code.AddInstruction(OP_CALL, ins.MemberId, 1, ins.Res);
    code.AddInstruction(OP_RET_OPERATOR, 0, 0, 0);
    code.PC = code.Card - 2;
}

void OperRetOperator(TKrellCode& code)
{
    const int32_t records = code.Prog[code.PC - 1].Arg2 == 2 ? 4 : 3;
    code.Optimize = code.Stack.Pop() != 0;
    code.PC = static_cast<int32_t>(code.Stack.Pop());
    for (int32_t i = 0; i < records; ++i)
        code.Prog[static_cast<size_t>(code.Card - i)] = TKrellInstruction{};
    code.Card -= records;
}

void OperPlus(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    Binary(code, [](const Variant& a, const Variant& b) {
        Variant r;
        if (BothScriptArrays(a, b))
            SetUnion(a, b, r);
        else
            r = a + b;
        return r;
    });
}

void OperMinus(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    Binary(code, [](const Variant& a, const Variant& b) {
        Variant r;
        if (BothScriptArrays(a, b))
            SetDifference(a, b, r);
        else
            r = a - b;
        return r;
    });
}

void OperMult(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    Binary(code, [](const Variant& a, const Variant& b) {
        Variant r;
        if (BothScriptArrays(a, b))
            SetIntersection(a, b, r);
        else
            r = a * b;
        return r;
    });
}

void OperMod(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    Binary(code, [](const Variant& a, const Variant& b) { return a % b; });
}

void OperIntDiv(TKrellCode& code)
{
    Binary(code, [](const Variant& a, const Variant& b) {
        const int32_t x = ToInt32(a), y = ToInt32(b);
        if (y == -1) // the lowest Integer divided by -1 wraps to itself
            return Variant(static_cast<int32_t>(0u - static_cast<uint32_t>(x)));
        return VarIntDiv(Variant(x), Variant(y));
    });
}

void OperPower(TKrellCode& code)
{
    Binary(code, [](const Variant& a, const Variant& b) { return Variant(std::pow(a.AsDouble(), b.AsDouble())); });
}

void OperAnd(TKrellCode& code)
{
    Binary(code, [](const Variant& a, const Variant& b) { return a & b; });
}

void OperOr(TKrellCode& code)
{
    Binary(code, [](const Variant& a, const Variant& b) { return a | b; });
}

void OperXor(TKrellCode& code)
{
    Binary(code, [](const Variant& a, const Variant& b) { return a ^ b; });
}

void OperNot(TKrellCode& code)
{
    StoreResult(code, VarNot(ValueOf(code, code.Prog[code.PC].Arg1)));
}

void OperUnaryPlus(TKrellCode& code)
{
    if (CalledOperatorRoutine(code, true))
        return;
    Variant r;
    CopyScriptValue(ValueOf(code, code.Prog[code.PC].Arg1), r);
    StoreResult(code, r);
}

void OperUnaryMinus(TKrellCode& code)
{
    if (CalledOperatorRoutine(code, true))
        return;
    StoreResult(code, -ValueOf(code, code.Prog[code.PC].Arg1));
}

void OperLess(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    Binary(code, [](const Variant& a, const Variant& b) {
        return Variant(BothScriptArrays(a, b) ? SetIsProperSubset(a, b) : a < b);
    });
}

void OperGreater(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    Binary(code, [](const Variant& a, const Variant& b) {
        return Variant(BothScriptArrays(a, b) ? SetIsProperSubset(b, a) : a > b);
    });
}

void OperLessOrEqual(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    Binary(code, [](const Variant& a, const Variant& b) {
        return Variant(BothScriptArrays(a, b) ? SetIsSubset(a, b) : a <= b);
    });
}

void OperGreaterOrEqual(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    Binary(code, [](const Variant& a, const Variant& b) {
        return Variant(BothScriptArrays(a, b) ? SetIsSubset(b, a) : a >= b);
    });
}

void OperEqual(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    const TKrellInstruction& ins = code.Prog[code.PC];
    const TKrellSymbolTable& st = *code.SymbolTable;
    StoreBoolean(code, ScriptValuesEqual(code.Scripter, ValueOf(code, ins.Arg1), ValueOf(code, ins.Arg2),
                                         st.GetTypeId(ins.Arg1), st.GetTypeId(ins.Arg2)));
}

void OperNotEqual(TKrellCode& code)
{
    if (CalledOperatorRoutine(code))
        return;
    const TKrellInstruction& ins = code.Prog[code.PC];
    const TKrellSymbolTable& st = *code.SymbolTable;
    StoreBoolean(code, !ScriptValuesEqual(code.Scripter, ValueOf(code, ins.Arg1), ValueOf(code, ins.Arg2),
                                          st.GetTypeId(ins.Arg1), st.GetTypeId(ins.Arg2)));
}

void OperIdentical(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    StoreBoolean(code, ScriptValuesEqual(code.Scripter, ValueOf(code, ins.Arg1), ValueOf(code, ins.Arg2), -1, -1));
}

void OperNotIdentical(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    StoreBoolean(code, !ScriptValuesEqual(code.Scripter, ValueOf(code, ins.Arg1), ValueOf(code, ins.Arg2), -1, -1));
}

void OperToInteger(TKrellCode& code)
{
    Variant r;
    ToScriptInt64(ValueOf(code, code.Prog[code.PC].Arg1), r);
    StoreResult(code, r);
}

void OperToString(TKrellCode& code)
{
    StoreResult(code, Variant(ToScriptString(ValueOf(code, code.Prog[code.PC].Arg1))));
}

void OperToBoolean(TKrellCode& code)
{
    StoreBoolean(code, ToScriptBoolean(ValueOf(code, code.Prog[code.PC].Arg1)));
}

} // namespace vx
