// Handlers of calls, returns and exits.
#include "rtl/SysUtils.h"
#include "script/core/KrellCodeStacks.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellMethodBody.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellSymbolTable.h"
#include "script/machine/KrellExecution.h"
#include "script/machine/KrellHandlers.h"

namespace vx {

void OperPush(TKrellCode& code)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    TKrellInstruction& ins = code.Prog[code.PC];
    const int32_t id = ins.Arg1;
    switch (st.GetKind(id)) {
    case KindREF: {
        // The member's slot in the referenced object; a member the object holds no slot for is read into the
        // entry, which becomes a variable.
        const TKrellScriptObject* object = st.RefObject(id);
        Variant* slot = object->FindProperty(st.GetNameIndex(id)) != nullptr ? st.RefSlot(id, false) : nullptr;
        if (slot == nullptr) {
            Variant value;
            st.GetValue(id, value);
            st.SetVariant(id, value);
            st.SetKind(id, KindVAR);
            slot = st.GetAddress(id);
        }
        code.Stack.PushPtr(slot);
        break;
    }
    case KindHVAR:
    case KindHCONST:
    case KindHOBJECT:
    case KindHINTF:
        code.Stack.PushPtr(st.GetValuePtr(id));
        break;
    default: {
        Variant* slot = st.GetAddress(id);
        code.Stack.PushPtr(slot);
        if (id > 0 && code.Optimize && !IsRefVariant(*slot))
            ins.Op = OP_PUSH_FOP;
        break;
    }
    }
    ++code.PC;
}

void OperPushFop(TKrellCode& code)
{
    // The slot is read through the symbol record at each execution: frames move it. An entry that has become a
    // member reference is pushed by the general handler.
    TKrellSymbolTable& st = *code.SymbolTable;
    do {
        const int32_t id = code.Prog[code.PC].Arg1;
        if (id <= 0 || st.Rec(id).Knd == KindREF) [[unlikely]]
            return RunGeneralHandler(code);
        const TKrellSymbolRec& r = st.Rec(id);
        code.Stack.PushPtr(r.Addr);
        ++code.PC;
    } while (code.PC <= code.Card && code.Prog[code.PC].Op == OP_PUSH_FOP);
}

namespace {

// The Self of a call of a routine, and the routine called: for a SUB inside a routine of the same owner the
// caller's Self, inside another routine the callee's own slot, at top level the slot of the owner (of MemberId
// when set); for other callees their own slot.
Variant* CallSelf(TKrellCode& code, const TKrellInstruction& ins, int32_t& routine)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const int32_t callee = ins.Arg1;
    const int32_t memberId = ins.MemberId;
    routine = callee;
    if (st.GetKind(callee) != KindSUB)
        return st.GetAddress(callee);
    const auto current = static_cast<int32_t>(code.CallStack.Top());
    if (current != 0) {
        routine = memberId != 0 ? memberId : callee;
        // A routine of the same owner runs with the caller's Self.
        if (st.GetLevel(current) == st.GetLevel(callee))
            return st.GetAddress(st.GetSelfId(current));
        return st.GetAddress(callee);
    }
    if (memberId != 0) {
        routine = memberId;
        return memberId > 0 ? st.GetAddress(st.GetLevel(memberId)) : KrellUndefinedValue();
    }
    Assert(st.GetLevel(callee) >= 0, "CALL: methods of host classes are called through CallHostMethod, "
                                     "which the machine does not contain yet");
    return st.GetAddress(st.GetLevel(callee));
}

} // namespace

void CallHostMethod(TKrellCode& code, TKrellMethodDefinition& definition, Variant* selfValue, int32_t argCount,
                    Variant* resultPtr)
{
    if (resultPtr == nullptr || resultPtr == KrellUndefinedValue())
        resultPtr = &code.ScratchResult;
    // Missing trailing arguments come from the definition's defaults, which hold the values of the last
    // parameters; the copies live for the call.
    std::vector<Variant> defaults;
    int32_t count = argCount;
    const int32_t paramCount = definition.ParamCount;
    if (paramCount != -1) {
        if (count < paramCount) {
            const int32_t firstDefault = paramCount - definition.DefaultValues.Count();
            for (int32_t i = count; i < paramCount && i >= firstDefault; ++i) {
                Variant v;
                definition.DefaultValues.GetValue(i - firstDefault + 1, v);
                defaults.push_back(v);
            }
            count += static_cast<int32_t>(defaults.size());
        }
        if (count < paramCount)
            throw TKrellScriptFailure("Not enough parameters");
        if (count > paramCount)
            throw TKrellScriptFailure("Too many parameters");
    }
    Assert(definition.Address == nullptr && definition.ExternalAddress == nullptr && definition.IsInterfaceMethod == 0,
           "native host routines are not called by the machine yet");
    Assert(definition.Callback != nullptr, "host routine " + definition.Name + " has no handler");

    TKrellMethodBody& body = *code.Scripter->MethodBody;
    body.Clear();
    body.ParamCount = count;
    body.EnsureParams(count);
    for (int32_t i = count - 1; i >= argCount; --i)
        body.GetParam(i)->Value = &defaults[static_cast<size_t>(i - argCount)];
    for (int32_t i = argCount - 1; i >= 0; --i)
        body.GetParam(i)->Value = DerefVariant(code.PopPtr());

    // The handler reads and may replace the receiver's host instance through the Self slot.
    TKrellScriptObject* selfObject = selfValue != nullptr ? FindLiveScriptObject(*selfValue) : nullptr;
    TObject* instance = selfObject != nullptr ? selfObject->GetInstance() : nullptr;
    TObject* const instanceBefore = instance;
    body.SelfSlot = selfObject != nullptr ? &instance : nullptr;
    body.Name = definition.Name;
    body.Result.Value = resultPtr;
    definition.Callback(body);
    if (selfObject != nullptr && instance != instanceBefore && code.Scripter->ScriptObjects->IsLiveObject(selfObject))
        selfObject->SetInstance(instance);
    body.SelfSlot = nullptr;
    code.ParamCount = count;
    ++code.PC;
}

void OperCall(TKrellCode& code)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const TKrellInstruction& ins = code.Prog[code.PC];
    const int32_t callee = ins.Arg1;
    const int32_t argCount = ins.Arg2;
    const int32_t resId = ins.Res;
    if (callee == 0) {
        ++code.PC;
        return;
    }
    const int32_t kind = st.GetKind(callee);
    switch (kind) {
    case KindREF:
    case KindVAR:
    case KindHVAR:
    case KindHOBJECT:
    case KindTYPE:
        Assert(false, "CALL of a " + st.GetKindName(callee) +
                          " callee (members, values and classes) is not in the machine yet");
        return;
    default: {
        if (callee < 0) {
            auto* definition = dynamic_cast<TKrellMethodDefinition*>(GlobalDefinitionList->GetRecordByIndex(-callee));
            Assert(definition != nullptr, "CALL of a host id that names no routine");
            Variant* result = nullptr;
            if (resId > 0) {
                st.SetKind(resId, KindVAR);
                if (st.GetAddress(resId) == KrellUndefinedValue())
                    st.AllocSlot(resId);
                result = st.GetAddress(resId);
            }
            CallHostMethod(code, *definition, nullptr, argCount, result);
            return;
        }
        int32_t routine = callee;
        Variant* self = CallSelf(code, ins, routine);
        CallScriptRoutine(code, routine, argCount, true, resId, self);
        return;
    }
    }
}

void OperCallFop(TKrellCode& code)
{
    // The routine and its code position come from the cache; Self is bound as the call itself binds it.
    if (code.Prog[code.PC].CodeAddr == 0) [[unlikely]]
        return RunGeneralHandler(code);
    int32_t routine = 0;
    CallCachedRoutine(code, CallSelf(code, code.Prog[code.PC], routine));
}

void OperRet(TKrellCode& code)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const int32_t depth = code.CallStack.Count();
    // Try blocks and waiting exits of this activation end with it.
    while (code.TryStack->Count() > 0 && code.TryStack->Top().Depth >= depth)
        PopTryBlock(code);
    while (!code.PendingExits.empty() && code.PendingExits.back().Depth >= depth)
        code.PendingExits.pop_back();
    if (code.DebugEnabled && code.DebugInfo->Count() > 0)
        code.DebugInfo->PopFrame();
    code.CallStack.Pop();
    const auto resId = static_cast<int32_t>(code.Stack.Pop());
    const auto routine = static_cast<int32_t>(code.Stack.Pop());
    code.PC = static_cast<int32_t>(code.Stack.Pop());
    Variant result;
    if (resId > 0) {
        if (st.GetRoutineKind(routine) == rkConstructor && !code.ExplicitReturn)
            st.GetVariant(st.GetSelfId(routine), result);
        else
            result = *st.GetAddress(st.GetResultId(routine));
    }
    st.PopFrame(routine);
    for (auto aliases = code.RefParamStack.Pop(); aliases > 0; --aliases) {
        const auto id = static_cast<int32_t>(code.RefParamStack.Pop());
        auto* slot = static_cast<Variant*>(code.RefParamStack.PopPtr());
        // An object that a by-reference parameter held lives on with its caller's variable: it becomes permanent.
        const Variant* aliased = st.Rec(id).Addr;
        if (aliased->VType == varMachineObject) {
            auto* object = static_cast<TKrellScriptObject*>(aliased->VPointer);
            if (code.Scripter->ScriptObjects->IsLiveObject(object))
                object->LifeMark = 0;
        }
        st.SetAddress(id, slot);
    }
    if (resId > 0) {
        st.SetKind(resId, KindVAR);
        if (st.GetAddress(resId) == KrellUndefinedValue())
            st.AllocSlot(resId);
        *st.GetAddress(resId) = std::move(result);
    }
    ++code.PC;
    code.ExplicitReturn = false;
}

void OperExit0(TKrellCode& code)
{
    if (code.CallStack.Count() > 1) {
        ++code.PC;
        return;
    }
    code.Terminated = true;
    while (code.PC < code.Card && code.Prog[code.PC].Op != OP_HALT)
        ++code.PC;
}

void OperExit(TKrellCode& code)
{
    LeaveTo(code, code.Prog[code.PC].Arg1, false);
}

void OperReturn(TKrellCode& code)
{
    LeaveTo(code, code.Prog[code.PC].Arg1, true);
}

void OperSetLabel(TKrellCode& code)
{
    code.Prog[code.PC].Res = code.WithStack.Count();
    ++code.PC;
}

void OperGetParamCount(TKrellCode& code)
{
    code.SymbolTable->SetValue(code.Prog[code.PC].Arg1, Variant(code.ParamCount));
    ++code.PC;
}

void OperGetParam(TKrellCode& code)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant* index = DerefVariant(st.GetAddress(ins.Arg2));
    const int32_t i = index->VType == varInteger ? index->VInteger : index->AsInteger();
    // An index outside the routine's parameters would name some other entry: it reads as empty.
    if (ins.Res != 0) {
        if (ins.Arg1 > 0 && i >= 0 && i < st.GetCount(ins.Arg1))
            st.SetVariant(ins.Res, *DerefVariant(st.GetAddress(st.GetParamId(ins.Arg1, i + 1))));
        else
            st.SetVariant(ins.Res, Unassigned);
    }
    ++code.PC;
}

} // namespace vx
