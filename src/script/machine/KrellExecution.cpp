#include "script/machine/KrellExecution.h"

#include "rtl/SysUtils.h"
#include "script/core/KrellChangeEpoch.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellCodeStacks.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellHeap.h"
#include "script/core/KrellRunTime.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellScriptValues.h"
#include "script/core/KrellSymbolTable.h"
#include "script/machine/KrellElementAccess.h"
#include "script/machine/KrellHandlers.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

namespace vx {

namespace {

[[noreturn]] void ProgramCounterFault(int32_t pc)
{
    throw TKrellScriptFailure("Program counter out of range (" + std::to_string(pc) + ")");
}

// The FINALLY or CATCH of a try block; 0 when the block has none.
int32_t HandlerMarker(const TKrellCode& code, const TKrellTryBlock& block)
{
    int32_t level = 0;
    for (int32_t i = block.First + 1; i < block.Last && i <= code.Card; ++i) {
        const int32_t op = code.Prog[i].Op;
        if (op == OP_TRY_ON)
            ++level;
        else if (op == OP_TRY_OFF)
            --level;
        else if (level == 0 && (op == OP_FINALLY || op == OP_CATCH))
            return i;
    }
    return 0;
}

// Runs the BEGIN WITH and END WITH instructions strictly between two positions.
void PassWiths(TKrellCode& code, int32_t from, int32_t to)
{
    for (int32_t i = from + 1; i < to && i <= code.Card; ++i) {
        const TKrellInstruction& ins = code.Prog[i];
        if (ins.Op == OP_BEGIN_WITH)
            code.WithStack.Push(ins.Arg1);
        else if (ins.Op == OP_END_WITH && code.WithStack.Count() > 0)
            code.WithStack.Pop();
    }
}

// Where leaving the routine goes: its RET (or a HALT), or the SEPARATOR that starts the RET's line, so that
// the last line runs through the loop's line handling.
int32_t RoutineEnd(const TKrellCode& code)
{
    int32_t end = code.PC + 1;
    while (end < code.Card && code.Prog[end].Op != OP_RET && code.Prog[end].Op != OP_HALT)
        ++end;
    for (int32_t i = end - 1; i > code.PC; --i)
        if (code.Prog[i].Op == OP_SEPARATOR)
            return i;
    return end;
}

// The delegate that a routine's value holds; "Function \"%s\" not found" when the value is none or the delegate
// names no routine. A delegate of a host method (a routine declared external) is answered as it is.
const TKrellDelegate& RoutineDelegate(TKrellCode& code, int32_t routineId)
{
    if (routineId <= 0) [[unlikely]]
        Assert(false, "CallScriptRoutine: host methods are called through CallHostMethod");
    TKrellSymbolTable& st = *code.SymbolTable;
    const Variant* value = DerefVariant(st.GetAddress(routineId));
    const TKrellDelegate* delegate = nullptr;
    if (value->VType == varMachineObject) {
        // The value holds a bare pointer: it is followed only while the scripter holds the object.
        auto* object = static_cast<TKrellScriptObject*>(value->VPointer);
        if (code.Scripter->ScriptObjects->IsLiveObject(object))
            delegate = dynamic_cast<const TKrellDelegate*>(object->GetInstance());
    }
    if (delegate == nullptr || (delegate->MethodDefinition == nullptr && delegate->Id == 0))
        throw TKrellScriptFailure("Function \"" + st.GetName(routineId) + "\" not found");
    if (delegate->MethodDefinition != nullptr)
        return *delegate;
    if (delegate->Id <= 0) [[unlikely]]
        Assert(false, "CallScriptRoutine: host methods are called through CallHostMethod");
    if (delegate->Address < 1 || delegate->Address > code.Card)
        throw TKrellScriptFailure("Function \"" + st.GetName(routineId) + "\" not found");
    return *delegate;
}

// A live record object of the scripter.
bool IsRecordValue(const TKrellCode& code, const Variant& value)
{
    if (value.VType != varMachineObject || !code.Scripter->ScriptObjects->IsLiveReference(value))
        return false;
    const TKrellClassRec* c = static_cast<const TKrellScriptObject*>(value.VPointer)->ClassRec;
    return c != nullptr && c->Kind == ckRecord;
}

// A live array object of a registered static-array type.
bool IsHostArrayValue(const TKrellCode& code, const Variant& value)
{
    return value.VType == varMachineObject && code.Scripter->ScriptObjects->IsLiveReference(value) &&
           IsHostArrayObject(*static_cast<const TKrellScriptObject*>(value.VPointer));
}

// Takes back a routine entry that failed while binding the argument at position failed (counted from 1): the var
// parameters bound so far point at their own slots again, the activation and the record copies made for it go,
// and the arguments not yet taken leave the operand stack, so that the call has consumed its arguments as a
// completed one does.
void UndoRoutineEntry(TKrellCode& code, int32_t routineId, int32_t argCount, int32_t failed, int32_t aliases,
                      int32_t cells, int32_t copies)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    for (; aliases > 0; --aliases) {
        const auto id = static_cast<int32_t>(code.RefParamStack.Pop());
        st.SetAddress(id, static_cast<Variant*>(code.RefParamStack.PopPtr()));
    }
    for (; cells > 0 && !code.AliasCells.empty(); --cells)
        code.AliasCells.pop_back();
    if (code.DebugEnabled)
        for (int32_t k = argCount; k >= failed && code.DebugInfo->Count() > 0; --k)
            code.DebugInfo->Pop();
    for (int32_t k = failed - 1; k >= 1 && code.Stack.Count() > 0; --k)
        code.PopPtr();
    st.PopFrame(routineId, copies);
    if (!code.ParamRecordCopies.empty())
        FreeRecordParameterCopies(code, code.CallStack.Count() + 1);
}

// Whether a parameter the routine never assigns takes its argument as a copy in the frame's slots after the locals
// (it has no slot of its own there): a plain scalar, or a value that a DOUBLE parameter takes converted.
[[gnu::always_inline]] inline bool TakesFrameCopy(const TKrellSymbolRec& param, const Variant& value)
{
    if (param.Misc != 2)
        return false;
    if (IsPlainScalar(value.VType))
        return true;
    return param.Type == typeDOUBLE && static_cast<int8_t>(param.Rn) <= 0 && value.VType != varDouble &&
           !IsObjectValue(value);
}

// Whether a var or read-only parameter, which would alias its argument, takes it as a copy in the frame all the
// same: the value of a temporary that the caller's activations share, which a later activation of the caller may
// overwrite while the parameter lives (the caller reads no value of it that the call could leave). A record or
// host array given to a read-only parameter is taken as a copy of its own anyway.
bool CopiesSharedTemp(const TKrellCode& code, const TKrellSymbolRec& param, const Variant& value, int32_t caller)
{
    return (param.Misc == 1 || param.Misc == 2) && caller > 0 && code.SymbolTable->HoldsSharedTemp(caller, &value) &&
           (param.Misc == 1 || (!IsRecordValue(code, value) && !IsHostArrayValue(code, value)));
}

// Whether the activations now entered keep every local their own: a host watching the steps or a debugger may run
// script code between any two instructions.
[[gnu::always_inline]] inline bool KeepsEveryLocal(const TKrellCode& code)
{
    return code.DebugEnabled || static_cast<bool>(code.Scripter->OnRunning);
}

// Steps 7 and 8 of a routine entry, once its arguments are bound: Self, the call's frame record, the jump.
[[gnu::always_inline]] inline void CompleteEntry(TKrellCode& code, int32_t routineId, int32_t codeAddr, int32_t resId,
                                                 Variant* selfSlot, int32_t aliases, int32_t cells, int32_t copies,
                                                 bool scalarCopies)
{
    if (selfSlot != nullptr) {
        TKrellSymbolRec& r = code.SymbolTable->RecordData()[code.SymbolTable->GetSelfId(routineId)];
        if (r.Knd == KindVAR && r.Level == routineId && r.Misc == 0) {
            // Mostly an object reference into a slot that owns nothing: its bits.
            Variant& self = *r.Addr;
            if (OwnsNothing(self.VType) && OwnsNothing(selfSlot->VType)) [[likely]]
                std::memcpy(static_cast<void*>(&self), selfSlot, sizeof(Variant));
            else
                self = *selfSlot;
        } else
            r.Addr = selfSlot;
    }
    code.Frames.push_back(
        TKrellCallFrame{code.PC, routineId, resId, code.TempObjects.size(), aliases, cells, copies, scalarCopies});
    code.PC = codeAddr;
    // The stack's own push, inline.
    TKrellGrowingStack& calls = code.CallStack;
    if (calls.TopIndex + 1 >= static_cast<int32_t>(calls.Items.size())) [[unlikely]]
        calls.Push(routineId);
    else
        calls.Items[static_cast<size_t>(++calls.TopIndex)] = routineId;
}

// Where a routine's opening steps end: its first instruction, a WITH opening, keeps the position after them in
// Cache2 (0 until found, -1 where the entry takes none) beside the length of its run of WITH openings in Cache1, the
// one its handler notes. No instruction there is ever rewritten into another kind.
[[gnu::noinline]] void FindOpeningSteps(TKrellCode& code, int32_t codeAddr, TKrellInstruction& first)
{
    first.Cache2 = -1;
    // Entered inside a run of WITH openings, the run starts over from its start: the handler's.
    if (codeAddr < 2 || code.Prog[static_cast<size_t>(codeAddr - 1)].Op == OP_BEGIN_WITH)
        return;
    int32_t pc = codeAddr;
    while (pc <= code.Card && code.Prog[static_cast<size_t>(pc)].Op == OP_BEGIN_WITH)
        ++pc;
    // Only a noted run is taken: its openings lie in one block of the program, read in a row.
    const int32_t withs = NotedWithRunLength(code, codeAddr, pc);
    if (withs == 0)
        return;
    first.Cache1 = withs;
    while (pc < code.Card &&
           (code.Prog[static_cast<size_t>(pc)].Op == OP_SEPARATOR || code.Prog[static_cast<size_t>(pc)].Op == OP_NOP))
        ++pc;
    first.Cache2 = pc;
}

// A plain run (no line stops, no host watches the steps) takes a routine's opening steps with its entry: the WITH
// openings it starts with, then the no-ops and line markers after them, which the loop would take one dispatch
// each. The run goes on at the first instruction after them.
[[gnu::always_inline]] inline void TakeOpeningSteps(TKrellCode& code, int32_t codeAddr)
{
    if (codeAddr > code.Card) [[unlikely]]
        return;
    TKrellInstruction& first = code.Prog[static_cast<size_t>(codeAddr)];
    if (first.Op != OP_BEGIN_WITH)
        return;
    if (first.Cache2 == 0) [[unlikely]]
        FindOpeningSteps(code, codeAddr, first);
    if (first.Cache2 <= codeAddr || first.Cache2 > code.Card) [[unlikely]]
        return;
    const TKrellInstruction* with = &first;
    for (intptr_t k = first.Cache1; k > 0; --k, ++with)
        code.WithStack.Push(with->Arg1);
    code.PC = static_cast<int32_t>(first.Cache2);
}

// The short entry of a routine called with as many arguments as it declares, each a plain scalar given to a value
// or read-only parameter, while no debugger records calls and no host watches the steps: what the general entry
// does for such a call, without its other cases. Answers false, changing nothing, for any other call. FromLoop: the
// loop goes on at the routine's first position itself (a nested run starts after the position it is given), so
// that the entry may take the routine's opening steps.
template <bool FromLoop>
bool EnterPlainRoutine(TKrellCode& code, int32_t routineId, int32_t codeAddr, int32_t argCount, int32_t resId,
                       Variant* selfSlot)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    if (KeepsEveryLocal(code) || !code.PushedOwners.empty() || code.Stack.Count() < argCount ||
        st.Rec(routineId).Cnt != argCount)
        return false;
    // The routine's rows (result, Self, parameters) follow its own: one check of the last covers them all.
    st.Rec(st.GetParamId(routineId, argCount));
    TKrellSymbolRec* const params = st.RecordData() + st.GetParamId(routineId, 0);
    // The arguments in call order: argument i in cell i - 1.
    const intptr_t* const args = &code.Stack.Items[static_cast<size_t>(code.Stack.TopIndex - argCount + 1)];
    int32_t copies = 0;
    for (int32_t i = 1; i <= argCount; ++i) {
        const TKrellSymbolRec& p = params[i];
        const TVarType type = reinterpret_cast<const Variant*>(args[i - 1])->VType;
        // A DOUBLE parameter without array rank takes other numbers converted, an INTEGER parameter reals rounded:
        // the general entry converts them.
        if ((p.Misc != 0 && p.Misc != 2) || !IsPlainScalar(type) ||
            (type == varInteger
                 ? p.Type == typeDOUBLE && static_cast<int8_t>(p.Rn) <= 0
                 : (p.Type == typeDOUBLE && static_cast<int8_t>(p.Rn) <= 0 && type != varDouble) ||
                       (p.Type == typeINTEGER && static_cast<uint32_t>(type - varSingle) <= varCurrency - varSingle)))
            return false;
        copies += p.Misc == 2 ? 1 : 0;
    }
    // Room for the aliases is made sure of first, so that nothing fails once the frame is pushed.
    TKrellGrowingStack& refs = code.RefParamStack;
    if (refs.TopIndex + 2 * copies >= static_cast<int32_t>(refs.Items.size())) [[unlikely]]
        return false;
    Variant* copy = st.PushFrameOfScalarCopies(routineId, copies);
    intptr_t* ref = refs.Items.data() + refs.TopIndex;
    for (int32_t i = argCount; i >= 1; --i) {
        const auto* arg = reinterpret_cast<const Variant*>(args[i - 1]);
        TKrellSymbolRec& p = params[i];
        if (p.Misc == 0) {
            // Mostly the parameter's slot in the frame, just emptied: the scalar's bits.
            Variant& slot = *p.Addr;
            if (OwnsNothing(slot.VType)) [[likely]]
                std::memcpy(static_cast<void*>(&slot), arg, sizeof(Variant));
            else
                slot = *arg;
        } else {
            // A parameter the routine never assigns holds a copy of its own in the frame, so that what the routine
            // does to the argument's variable meanwhile does not reach it. Its own slot and id go on the alias
            // stack, as a var parameter's do.
            *++ref = reinterpret_cast<intptr_t>(p.Addr);
            *++ref = st.GetParamId(routineId, i);
            // A plain scalar: its type and bits, over whatever a popped frame left in the slot.
            if (!OwnsNothing(copy->VType)) [[unlikely]]
                copy->Clear();
            copy->VType = arg->VType;
            copy->VRaw = arg->VRaw;
            p.Addr = copy++;
        }
    }
    refs.TopIndex += 2 * copies;
    code.Stack.TopIndex -= argCount;
    CompleteEntry(code, routineId, codeAddr, resId, selfSlot, copies, 0, copies, true);
    if (FromLoop && code.RunMode == rmRun && code.Breakpoints->Count() == 0)
        TakeOpeningSteps(code, codeAddr);
    return true;
}

// Steps 3 to 8 of a routine entry, shared by CALL and its fast form. selfSlot nil leaves Self as bound.
void EnterRoutine(TKrellCode& code, int32_t routineId, int32_t codeAddr, int32_t argCount, int32_t resId,
                  Variant* selfSlot, int32_t refMask)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    TKrellEngineCore& core = *code.Scripter;
    if (code.CallStack.Count() > TKrellCode::MaxCallDepth) [[unlikely]]
        throw TKrellScriptFailure("Stack overflow");
    if (EnterPlainRoutine<false>(code, routineId, codeAddr, argCount, resId, selfSlot))
        return;
    const int32_t declared = st.GetCount(routineId);
    if (argCount < declared) {
        const int32_t given = argCount;
        const TDefaultParameterList& defaults = core.DefaultParameters;
        for (int32_t i = defaults.IndexOfRoutine(routineId); i >= 0; i = defaults.NextOfRoutine(i, routineId)) {
            TDefaultParameterRec* rec = defaults.GetRec(i);
            if (rec->ParamIndex - st.GetParamId(routineId, 0) > given) {
                code.Stack.PushPtr(&rec->Value);
                ++argCount;
            }
        }
        if (argCount < declared && code.CheckParamCount)
            throw TKrellScriptFailure("Not enough parameters");
    } else if (argCount > declared && code.CheckParamCount) {
        throw TKrellScriptFailure("Too many parameters");
    }
    if (code.Stack.Count() < argCount)
        throw TKrellScriptFailure("Stack underflow");
    // The routine's rows (result, Self, parameters) follow its own: one check of the last covers them all.
    st.Rec(st.GetParamId(routineId, declared));
    const TKrellSymbolRec* const rows = st.RecordData();
    // Var parameters need addressable arguments; checked before anything changes.
    const int32_t bound = std::min(argCount, declared);
    for (int32_t i = 1; i <= bound; ++i) {
        const int32_t p = st.GetParamId(routineId, i);
        if (rows[p].Misc == 1 && (i > 30 || (refMask & (1 << i)) == 0))
            throw TKrellScriptFailure("Incorrect usage of reference parameter " + st.GetName(p) + " of method " +
                                      st.GetName(routineId));
    }
    // A parameter the routine never assigns, given a plain scalar or a value it converts, holds a copy of its own in
    // the frame.
    const intptr_t* const args =
        bound > 0 ? &code.Stack.Items[static_cast<size_t>(code.Stack.TopIndex - argCount + 1)] : nullptr;
    int32_t copies = 0;
    // Bit i: argument i is the value of a temporary that the caller's activations share; found before the frame
    // is pushed, which may point the caller's temporaries elsewhere when the caller is this routine.
    uint32_t sharedArgs = 0;
    const int32_t caller = code.CallStack.Count() > 0 ? static_cast<int32_t>(code.CallStack.Top()) : 0;
    for (int32_t i = 1; i <= bound; ++i) {
        const TKrellSymbolRec& param = rows[st.GetParamId(routineId, i)];
        const Variant& value = *DerefVariant(reinterpret_cast<Variant*>(args[i - 1]));
        if (TakesFrameCopy(param, value)) {
            ++copies;
        } else if (i <= 30 && CopiesSharedTemp(code, param, value, caller)) [[unlikely]] {
            ++copies;
            sharedArgs |= uint32_t{1} << i;
        }
    }

    Variant* copy =
        KeepsEveryLocal(code) ? st.PushFrameKeepingEveryLocal(routineId, copies) : st.PushFrame(routineId, copies);
    Variant* const copiesEnd = copy + copies;
    int32_t aliases = 0;
    int32_t cells = 0;
    int32_t i = argCount;
    try {
        for (; i >= 1; --i) {
            Variant* arg = code.PopPtr();
            if (code.DebugEnabled)
                code.DebugInfo->PushPtr(arg);
            if (i > declared)
                continue;
            const int32_t p = st.GetParamId(routineId, i);
            TKrellSymbolRec& param = st.RecordData()[p];
            // A DOUBLE parameter without array rank receives numbers as Doubles: the rank marker of a declared base
            // type is -1, that of an undeclared one 0.
            const bool toDouble = param.Type == typeDOUBLE && static_cast<int8_t>(param.Rn) <= 0;
            Variant* value = DerefVariant(arg);
            // An INTEGER parameter (value or read-only) given a real takes it rounded, as an assignment to an
            // Integer variable does, into a value of its own.
            const bool toInteger =
                param.Type == typeINTEGER && static_cast<int8_t>(param.Rn) <= 0 && param.Misc != 1 &&
                (value->VType == varSingle || value->VType == varDouble || value->VType == varCurrency);
            if (copy != copiesEnd && (TakesFrameCopy(param, *value) || (i <= 30 && ((sharedArgs >> i) & 1) != 0))) {
                // A parameter the routine never assigns has no slot in the frame: its copy is in the slots after
                // the locals, given back on return as a var parameter's slot is; what the routine does to the
                // argument's variable meanwhile does not reach the copy.
                if (toDouble && value->VType != varDouble && !IsObjectValue(*value))
                    *copy = Variant(value->AsDouble());
                else
                    *copy = *value;
                if (toInteger)
                    FitToDeclaredType(typeINTEGER, *copy);
                // A host routine's result is the parameter's to use, as an aliased one would be.
                if (!code.HandedHostResults.empty() && value->VType == varMachineObject) [[unlikely]]
                    code.ForgetHandedHostResult(*static_cast<const TKrellScriptObject*>(value->VPointer));
                code.RefParamStack.PushPair(param.Addr, p);
                ++aliases;
                param.Addr = copy++;
            } else if (toInteger) {
                Variant rounded = *value;
                FitToDeclaredType(typeINTEGER, rounded);
                *param.Addr = std::move(rounded);
            } else if (param.Misc != 1 && IsRecordValue(code, *value)) {
                // A record given to a value parameter, also one that the routine never assigns as a whole: the
                // routine works on a copy of its own, which goes when it returns.
                *param.Addr = CopyRecordObject(code, *static_cast<TKrellScriptObject*>(value->VPointer));
                code.ParamRecordCopies.emplace_back(code.CallStack.Count() + 1, *param.Addr);
            } else if (param.Misc != 1 && IsHostArrayValue(code, *value)) {
                // A host vector or matrix likewise.
                *param.Addr = CopyHostArrayObject(code, *static_cast<TKrellScriptObject*>(value->VPointer));
                code.ParamRecordCopies.emplace_back(code.CallStack.Count() + 1, *param.Addr);
            } else if (param.Misc == 0 || (toDouble && param.Misc == 2 && value->VType != varDouble &&
                                           !IsObjectValue(*value))) {
                // A read-only parameter aliases its argument unless it needs a converted value of its own.
                if (toDouble && !IsObjectValue(*value))
                    *param.Addr = Variant(value->AsDouble());
                else
                    *param.Addr = *value;
            } else {
                // A host routine's result given to a var parameter is the routine's to use: no later host call that
                // reads it may free it.
                if (!code.HandedHostResults.empty() && value->VType == varMachineObject) [[unlikely]]
                    code.ForgetHandedHostResult(*static_cast<const TKrellScriptObject*>(value->VPointer));
                code.RefParamStack.PushPair(param.Addr, p);
                ++aliases;
                // Storage of an object is reached through a reference that checks the object first: the routine may
                // free the object while the parameter lives.
                uint64_t owner = arg->VType == varMachineRef ? AliasOwnerSerial(*arg) : 0;
                for (auto it = code.PushedOwners.rbegin(); owner == 0 && it != code.PushedOwners.rend(); ++it)
                    if (it->first == arg) {
                        owner = it->second;
                        code.PushedOwners.erase(std::next(it).base());
                        break;
                    }
                if (owner != 0) {
                    // Counted before the reference is made, which may raise: the undo drops the cell either way.
                    Variant& cell = code.AliasCells.emplace_back();
                    ++cells;
                    MakeRefVariant(value, cell, owner);
                    param.Addr = &cell;
                } else {
                    param.Addr = value;
                }
                if (toDouble && param.Misc == 1 && !IsObjectValue(*value))
                    *value = Variant(value->AsDouble());
            }
        }
    } catch (...) {
        UndoRoutineEntry(code, routineId, argCount, i, aliases, cells, copies);
        throw;
    }
    if (code.DebugEnabled) {
        code.DebugInfo->Push(argCount);
        code.DebugInfo->Push(code.PC);
        code.DebugInfo->Push(routineId);
    }
    CompleteEntry(code, routineId, codeAddr, resId, selfSlot, aliases, cells, copies, false);
}

// ---- the fast forms run inside the loop --------------------------------------------------------------------
//
// The common case of the hottest fast forms, run without leaving the loop: the same operand checks and the same
// result as their handlers, which run every other case. Each answers false, changing nothing, when the handler
// must run the instruction.

// The symbol rows as the loop reads them: only a handler (or a host called back) can add rows and so move them, so
// the loop takes their place again after each. An id beyond the rows taken is checked by the table itself.
class TLoopRecords {
public:
    explicit TLoopRecords(TKrellSymbolTable& st) : st_(st), undefined_(KrellUndefinedValue()) { Refresh(); }
    void Refresh()
    {
        base_ = st_.RecordData();
        // More rows than ids are checked by the table itself.
        count_ = static_cast<uint32_t>(std::min<size_t>(st_.RecordBytes() / sizeof(TKrellSymbolRec),
                                                        std::numeric_limits<int32_t>::max()));
    }
    [[gnu::always_inline]] TKrellSymbolRec& Rec(int32_t id) const
    {
        // A negative id wraps to a number beyond any table.
        if (static_cast<uint32_t>(id) >= count_) [[unlikely]]
            return st_.Rec(id);
        return base_[static_cast<uint32_t>(id)];
    }
    // The shared value of entries without a slot of their own, which nothing writes.
    const Variant* Undefined() const { return undefined_; }
    // The row of an operand of a fast form: the machine made the form after finding each operand's row (compiled
    // modules never hold one), and rows are never taken away.
    [[gnu::always_inline]] TKrellSymbolRec& OfFastForm(int32_t id) const { return base_[static_cast<uint32_t>(id)]; }

private:
    TKrellSymbolTable& st_;
    const Variant* undefined_;
    TKrellSymbolRec* base_ = nullptr;
    uint32_t count_ = 0;
};

[[gnu::always_inline]] inline Variant* FastSlot(const TLoopRecords& st, int32_t id)
{
    // The slot is read at once: the null check of DerefVariant would only move the fault.
    Variant* v = st.OfFastForm(id).Addr;
    return v->VType == varMachineRef ? DerefVariant(v) : v;
}

// Whether a stop was asked for (Terminate, maybe from another thread): read at once, at every step. The flag's
// own load is a call that the compiler leaves out of line in the loop; this is the same atomic load, inline.
static_assert(sizeof(std::atomic<bool>) == sizeof(bool) && std::atomic<bool>::is_always_lock_free &&
              std::is_standard_layout_v<std::atomic<bool>>);
[[gnu::always_inline]] inline bool StopAsked(const TKrellCode& code)
{
    return __atomic_load_n(reinterpret_cast<const bool*>(&code.Terminated), __ATOMIC_RELAXED);
}

[[gnu::always_inline]] inline void StoreScalar(Variant* r, TVarType type, uint64_t raw)
{
    // A slot that holds a value of the result's type (a scalar) owns nothing to release.
    if (r->VType != type)
        r->Clear();
    r->VType = type;
    r->VRaw = raw;
}

[[gnu::always_inline]] inline uint64_t BooleanRaw(bool b)
{
    return b ? 0xFFFFu : 0u; // the 16-bit -1 of true
}

[[gnu::always_inline]] inline bool IsNaNOperand(double d)
{
    return d == KrellNaN || std::isnan(d);
}

// The instruction at pos, which follows ins: in the same block of the program unless pos starts a block.
[[gnu::always_inline]] inline const TKrellInstruction& Following(const TKrellCode& code, const TKrellInstruction& ins,
                                                                 int32_t pos)
{
    if ((static_cast<uint32_t>(pos) & (TKrellProgram::BlockSize - 1)) != 0) [[likely]]
        return (&ins)[1];
    return code.Prog[static_cast<size_t>(pos)];
}

// A jump that leaves no open try block: one inside the innermost open block, or made by an activation above the
// one that opened it (as JumpToPosition decides); others go through JumpToPosition.
[[gnu::always_inline]] inline bool FastJump(const TKrellCode& code, int32_t target)
{
    const TKrellTryStack& tries = *code.TryStack;
    if (tries.Count() == 0)
        return true;
    const TKrellTryBlock& top = tries.Innermost();
    return (top.First <= target && target <= top.Last) || top.Depth != code.CallStack.Count();
}

// The first position from pos (p the instruction there) on that is neither a line marker nor a no-op; Card + 1
// past the end. For a run in which no line stops (no debugger stepping, no breakpoint) and no host watches the
// steps. at is set to the instruction there; past the end it is left as the caller set it (nil).
[[gnu::always_inline]] inline int32_t PassLineMarkersFrom(const TKrellCode& code, const TKrellInstruction* p,
                                                          int32_t pos, const TKrellInstruction*& at)
{
    while (p->Op == OP_SEPARATOR || p->Op == OP_NOP) {
        if (++pos > code.Card)
            return pos;
        p = &Following(code, *p, pos);
    }
    at = p;
    return pos;
}

// The same from the position after ins, which is at pos.
[[gnu::always_inline]] inline int32_t PassLineMarkersAfter(const TKrellCode& code, const TKrellInstruction& ins,
                                                           int32_t pos, const TKrellInstruction*& at)
{
    at = nullptr;
    if (++pos > code.Card)
        return pos;
    return PassLineMarkersFrom(code, &Following(code, ins, pos), pos, at);
}

// The instruction at pos (in the program), reached from ins at from while both are in one block.
[[gnu::always_inline]] inline const TKrellInstruction& Near(const TKrellCode& code, const TKrellInstruction& ins,
                                                            int32_t from, int32_t pos)
{
    if (((static_cast<uint32_t>(pos) ^ static_cast<uint32_t>(from)) >> TKrellProgram::BlockShift) == 0) [[likely]]
        return (&ins)[pos - from];
    return code.Prog[static_cast<size_t>(pos)];
}

// Where the jump ins at from to target (its Arg1) goes on. passMarkers (a plain run without breakpoints): the line
// markers it lands on are passed with it, as the loop passes them, one dispatch fewer; at is then the instruction
// there. That instruction is found once and noted in the jump (Cache1 its address, CodeAddr its position): line
// markers and no-ops stay so while the program runs (an instruction that becomes a no-op later is run as one), jumps
// keep their targets, and blocks of the program never move. Runs that stop at lines pass no markers and read no note.
[[gnu::always_inline]] inline int32_t Landing(const TKrellCode& code, const TKrellInstruction& ins, int32_t from,
                                              int32_t target, bool passMarkers, const TKrellInstruction*& at)
{
    if (!passMarkers)
        return target;
    if (ins.Cache1 != 0) {
        at = reinterpret_cast<const TKrellInstruction*>(ins.Cache1);
        return ins.CodeAddr;
    }
    if (target < 1 || target > code.Card)
        return target;
    at = nullptr;
    const int32_t pos = PassLineMarkersFrom(code, &Near(code, ins, from, target), target, at);
    if (at != nullptr) {
        auto& jump = const_cast<TKrellInstruction&>(ins);
        jump.Cache1 = reinterpret_cast<intptr_t>(at);
        jump.CodeAddr = pos;
    }
    return pos;
}

// Where the run goes on from at, the instruction at pos, without a dispatch of its own: in a plain run the line
// markers and no-ops there are passed, and a jump there is made (one that leaves no open try block). pos and the
// result are the instruction reached; nil past the end or where the jump lands outside the program.
[[gnu::always_inline]] inline const TKrellInstruction* GoOnFrom(const TKrellCode& code, const TKrellInstruction* at,
                                                                int32_t& pos, bool passMarkers)
{
    // Line markers, no-ops and jumps are the first opcodes: one test sends the others on at once.
    static_assert(OP_SEPARATOR == 0 && OP_NOP == -1 && OP_GO < OP_NOP);
    if (static_cast<uint32_t>(-at->Op) > static_cast<uint32_t>(-OP_GO)) [[likely]]
        return at;
    if (passMarkers && (at->Op == OP_SEPARATOR || at->Op == OP_NOP)) {
        const TKrellInstruction* from = at;
        at = nullptr;
        pos = PassLineMarkersFrom(code, from, pos, at);
        if (at == nullptr)
            return nullptr;
    }
    if (at->Op == OP_GO && FastJump(code, at->Arg1)) {
        const TKrellInstruction* jump = at;
        at = nullptr;
        pos = Landing(code, *jump, pos, jump->Arg1, passMarkers, at);
    }
    return at;
}

// A comparison whose result the next instruction (a conditional jump) tests at once: the jump is decided with
// the comparison, one dispatch fewer. next is the position after the comparison; it stays where the jump cannot
// be decided so (a jump that leaves a try block, a stop requested meanwhile).
[[gnu::always_inline]] inline void FuseConditional(const TKrellCode& code, const TKrellInstruction& ins, bool value,
                                                   int32_t& next, bool passMarkers, const TKrellInstruction*& at)
{
    if (next > code.Card)
        return;
    const TKrellInstruction& jump = Following(code, ins, next);
    const bool onFalse = jump.Op == OP_GO_FALSE_FOP1 || jump.Op == OP_GO_FALSE_FOP2;
    if ((!onFalse && jump.Op != OP_GO_TRUE_FOP1 && jump.Op != OP_GO_TRUE_FOP2) || jump.Arg2 != ins.Res ||
        StopAsked(code))
        return;
    // GO_FALSE jumps on false, GO_TRUE on true.
    if (value == onFalse) {
        if (++next <= code.Card)
            at = &Following(code, jump, next);
    } else if (FastJump(code, jump.Arg1)) {
        next = Landing(code, jump, next, jump.Arg1, passMarkers, at);
    }
}

template <class F>
[[gnu::always_inline]] inline bool FastIntegerResult(const TLoopRecords& st, const TKrellInstruction& ins, F overflows)
{
    Variant* a = FastSlot(st, ins.Arg1);
    const Variant* b = FastSlot(st, ins.Arg2);
    int32_t r = 0;
    if (a->VType != varInteger || b->VType != varInteger || overflows(a->VInteger, b->VInteger, &r))
        return false;
    // s := s + x: the target is the first operand's slot, which holds an Integer.
    if (ins.Res == ins.Arg1) {
        a->VInteger = r;
        return true;
    }
    StoreScalar(FastSlot(st, ins.Res), varInteger, static_cast<uint32_t>(r));
    return true;
}

template <class F>
[[gnu::always_inline]] inline bool FastDoubleResult(const TLoopRecords& st, const TKrellInstruction& ins, F compute)
{
    Variant* a = FastSlot(st, ins.Arg1);
    const Variant* b = FastSlot(st, ins.Arg2);
    if (a->VType != varDouble || b->VType != varDouble)
        return false;
    const double r = compute(a->VDouble, b->VDouble);
    if (!std::isfinite(r))
        return false;
    // x := x + y: the target is the first operand's slot, which holds a Double.
    if (ins.Res == ins.Arg1) {
        a->VDouble = r;
        return true;
    }
    StoreScalar(FastSlot(st, ins.Res), varDouble, std::bit_cast<uint64_t>(r));
    return true;
}

// Integer comparisons, for the typed and the generic forms alike (the generic form compares two Integers so).
template <class F>
[[gnu::always_inline]] inline bool FastIntegerComparison(const TKrellCode& code, const TLoopRecords& st,
                                                         const TKrellInstruction& ins, F compare, int32_t& next,
                                                         bool passMarkers, const TKrellInstruction*& at)
{
    const Variant* a = FastSlot(st, ins.Arg1);
    const Variant* b = FastSlot(st, ins.Arg2);
    if (a->VType != varInteger || b->VType != varInteger)
        return false;
    const bool value = compare(a->VInteger, b->VInteger);
    StoreScalar(FastSlot(st, ins.Res), varBoolean, BooleanRaw(value));
    FuseConditional(code, ins, value, next, passMarkers, at);
    return true;
}

template <class F>
[[gnu::always_inline]] inline bool FastDoubleComparison(const TKrellCode& code, const TLoopRecords& st,
                                                        const TKrellInstruction& ins, F compare, int32_t& next,
                                                         bool passMarkers, const TKrellInstruction*& at)
{
    const Variant* a = FastSlot(st, ins.Arg1);
    const Variant* b = FastSlot(st, ins.Arg2);
    if (a->VType != varDouble || b->VType != varDouble || IsNaNOperand(a->VDouble) || IsNaNOperand(b->VDouble))
        return false;
    const bool value = compare(a->VDouble, b->VDouble);
    StoreScalar(FastSlot(st, ins.Res), varBoolean, BooleanRaw(value));
    FuseConditional(code, ins, value, next, passMarkers, at);
    return true;
}

[[gnu::always_inline]] inline bool AddOverflows(int32_t x, int32_t y, int32_t* r)
{
    return __builtin_add_overflow(x, y, r);
}
[[gnu::always_inline]] inline bool SubOverflows(int32_t x, int32_t y, int32_t* r)
{
    return __builtin_sub_overflow(x, y, r);
}
[[gnu::always_inline]] inline bool MulOverflows(int32_t x, int32_t y, int32_t* r)
{
    return __builtin_mul_overflow(x, y, r);
}

// A zero divisor is the handler's to report; x mod -1 is 0 (the quotient of the lowest Integer by -1 overflows).
[[gnu::always_inline]] inline bool ModUndefined(int32_t x, int32_t y, int32_t* r)
{
    if (y == 0)
        return true;
    *r = y == -1 ? 0 : x % y;
    return false;
}

// The loop tests that a counter's step decides with the jump back: an Integer comparison of the counter with a
// slot or a constant, per handler slot (0 for every other opcode).
enum TCounterTest : uint8_t { ctNone, ctLE, ctLT, ctGE, ctGT };

constexpr std::array<uint8_t, KrellHandlerSlots> CounterTests = [] {
    std::array<uint8_t, KrellHandlerSlots> t{};
    for (const int32_t op : {OP_LE_INT_FOP1, OP_LE_INT_FOP2, OP_LE_FOP1, OP_LE_FOP2})
        t[static_cast<size_t>(KrellHandlerSlot(op))] = ctLE;
    for (const int32_t op : {OP_LT_INT_FOP1, OP_LT_INT_FOP2, OP_LT_FOP1, OP_LT_FOP2})
        t[static_cast<size_t>(KrellHandlerSlot(op))] = ctLT;
    for (const int32_t op : {OP_GE_INT_FOP1, OP_GE_INT_FOP2, OP_GE_FOP1, OP_GE_FOP2})
        t[static_cast<size_t>(KrellHandlerSlot(op))] = ctGE;
    for (const int32_t op : {OP_GT_INT_FOP1, OP_GT_INT_FOP2, OP_GT_FOP1, OP_GT_FOP2})
        t[static_cast<size_t>(KrellHandlerSlot(op))] = ctGT;
    return t;
}();

// JumpedBackToTest once the jump is known to be made so.
[[gnu::always_inline]] inline bool LandedOnTest(const TKrellCode& code, const TLoopRecords& st, int32_t counterId,
                                                int32_t counter, const TKrellInstruction& jump, int32_t& pos,
                                                const TKrellInstruction*& at)
{
    at = nullptr;
    pos = Landing(code, jump, pos, jump.Arg1, true, at);
    if (at == nullptr || at->Arg1 != counterId)
        return true;
    const TKrellInstruction& test = *at;
    const auto slot = static_cast<uint32_t>(KrellHandlerSlot(test.Op));
    const uint8_t kind = slot < CounterTests.size() ? CounterTests[slot] : uint8_t{ctNone};
    if (kind == ctNone)
        return true;
    const Variant* limit = FastSlot(st, test.Arg2);
    if (limit->VType != varInteger)
        return true;
    const int32_t l = limit->VInteger;
    const bool value = kind == ctLE ? counter <= l : kind == ctLT ? counter < l : kind == ctGE ? counter >= l
                                                                                              : counter > l;
    StoreScalar(FastSlot(st, test.Res), varBoolean, BooleanRaw(value));
    const int32_t from = pos;
    ++pos;
    FuseConditional(code, test, value, pos, true, at);
    if (pos == from + 1)
        at = pos <= code.Card ? &Following(code, test, pos) : nullptr;
    return true;
}

// The jump back of a loop in a plain run (jump, at pos, after the step that left counter in the variable
// counterId), made with the step when it leaves no try block, and the loop's test where it lands: the counter
// compared and the conditional jump after the comparison decided as their own steps decide them. False, changing
// nothing, where the jump is not made so; else pos and at are where the run goes on (at nil where the loop
// reads the instruction itself).
[[gnu::always_inline]] inline bool JumpedBackToTest(const TKrellCode& code, const TLoopRecords& st, int32_t counterId,
                                        int32_t counter, const TKrellInstruction& jump, int32_t& pos,
                                        const TKrellInstruction*& at)
{
    if (jump.Op != OP_GO || StopAsked(code) || !FastJump(code, jump.Arg1))
        return false;
    return LandedOnTest(code, st, counterId, counter, jump, pos, at);
}

// The shape of a loop around its counter's step (step: an INC, or an Integer sum or difference into the counter),
// found once from the program and noted in the step's cache fields: Cache1 the address of the loop's test (the
// counter compared with its limit), where the jump back after the step (at jumpAt) lands past its line markers;
// Cache2 the address of the body's first instruction, past the line markers after the conditional jump that
// follows the test; Cache3 the body's position (high half) and the test's comparison (low half); RoutineId the
// test's opcode then and CodeAddr the conditional jump's position. Cache1 -1 where the step has no such shape (or,
// with upOnly, where its test is no <=). Positions, jumps, operands and line markers stay as compiled while the
// program runs (only opcodes change, fast forms made and undone), and blocks of the program never move.
void NoteCountedLoop(const TKrellCode& code, TKrellInstruction& step, int32_t jumpAt, bool upOnly)
{
    step.Cache1 = -1;
    if (jumpAt < 1 || jumpAt > code.Card)
        return;
    const TKrellInstruction& jump = code.Prog[static_cast<size_t>(jumpAt)];
    if (jump.Op != OP_GO || jump.Arg1 < 1 || jump.Arg1 > code.Card)
        return;
    const auto marker = [&code](int32_t at) {
        const int32_t op = code.Prog[static_cast<size_t>(at)].Op;
        return op == OP_SEPARATOR || op == OP_NOP;
    };
    int32_t testAt = jump.Arg1;
    while (testAt <= code.Card && marker(testAt))
        ++testAt;
    // The conditional jump is reached from the test in place: both in one block.
    if (testAt + 2 > code.Card ||
        (static_cast<uint32_t>(testAt) >> TKrellProgram::BlockShift) !=
            (static_cast<uint32_t>(testAt + 1) >> TKrellProgram::BlockShift))
        return;
    const TKrellInstruction& test = code.Prog[static_cast<size_t>(testAt)];
    const TKrellInstruction& exit = code.Prog[static_cast<size_t>(testAt) + 1];
    const auto slot = static_cast<uint32_t>(KrellHandlerSlot(test.Op));
    const uint8_t kind = slot < CounterTests.size() ? CounterTests[slot] : uint8_t{ctNone};
    if (kind == ctNone || (upOnly && kind != ctLE) || test.Arg1 != step.Res ||
        (exit.Op != OP_GO_FALSE_FOP1 && exit.Op != OP_GO_FALSE_FOP2) || exit.Arg2 != test.Res)
        return;
    int32_t bodyAt = testAt + 2;
    while (bodyAt <= code.Card && marker(bodyAt))
        ++bodyAt;
    if (bodyAt > code.Card)
        return;
    step.Cache1 = reinterpret_cast<intptr_t>(&test);
    step.Cache2 = reinterpret_cast<intptr_t>(&code.Prog[static_cast<size_t>(bodyAt)]);
    step.Cache3 = static_cast<intptr_t>((static_cast<uint64_t>(bodyAt) << 32) | kind);
    step.RoutineId = test.Op;
    step.CodeAddr = testAt + 1;
}

// A pass of a loop in a plain run, made with the counter's step (step, which left counter in the variable) once
// the jump back after it is known to be made with it: the counter's test where the jump lands and the conditional
// jump after the test, decided as their own steps decide them, and the line markers at the start of the body
// passed, through the shape noted for the step. UpOnly: the step's test is <=, as the shape of an INC is noted.
// False, changing nothing, where one of them would not run so (a test or a conditional jump no longer of the fast
// form it had, a limit that is no Integer). Else pos and at are where the run goes on: the body, or the
// conditional jump that leaves the loop.
template <bool UpOnly>
[[gnu::always_inline]] inline bool RanCountedPass(const TLoopRecords& st, const TKrellInstruction& step,
                                                  int32_t counter, int32_t& pos, const TKrellInstruction*& at)
{
    const auto& test = *reinterpret_cast<const TKrellInstruction*>(step.Cache1);
    const TKrellInstruction& exit = (&test)[1];
    if (test.Op != step.RoutineId || (exit.Op != OP_GO_FALSE_FOP1 && exit.Op != OP_GO_FALSE_FOP2))
        return false;
    const Variant* limit = FastSlot(st, test.Arg2);
    if (limit->VType != varInteger)
        return false;
    const int32_t l = limit->VInteger;
    bool value = counter <= l;
    if constexpr (!UpOnly) {
        const auto kind = static_cast<uint8_t>(step.Cache3);
        value = kind == ctLE ? value : kind == ctLT ? counter < l : kind == ctGE ? counter >= l : counter > l;
    }
    StoreScalar(FastSlot(st, test.Res), varBoolean, BooleanRaw(value));
    if (!value) {
        // The loop ends: its conditional jump is the next step.
        pos = step.CodeAddr;
        at = &exit;
        return true;
    }
    pos = static_cast<int32_t>(static_cast<uint64_t>(step.Cache3) >> 32);
    at = reinterpret_cast<const TKrellInstruction*>(step.Cache2);
    // Noted from an instruction of the program.
    if (at == nullptr)
        __builtin_unreachable();
    return true;
}

// After a counter's step in a plain run (step, the jump after it at pos): the jump back made with it when it
// leaves no try block and no stop is asked for, then the pass through the loop's noted shape, else the test as
// JumpedBackToTest takes it.
template <bool UpOnly>
[[gnu::always_inline]] inline bool SteppedBack(const TKrellCode& code, const TLoopRecords& st,
                                               const TKrellInstruction& step, int32_t counter,
                                               const TKrellInstruction& jump, int32_t& pos,
                                               const TKrellInstruction*& at)
{
    if constexpr (UpOnly) {
        if (step.Cache1 > 0 && jump.Op == OP_GO && !StopAsked(code) && FastJump(code, jump.Arg1) &&
            RanCountedPass<UpOnly>(st, step, counter, pos, at))
            return true;
        return JumpedBackToTest(code, st, step.Res, counter, jump, pos, at);
    }
    if (jump.Op != OP_GO || StopAsked(code) || !FastJump(code, jump.Arg1))
        return false;
    return (step.Cache1 > 0 && RanCountedPass<UpOnly>(st, step, counter, pos, at)) ||
           LandedOnTest(code, st, step.Res, counter, jump, pos, at);
}

// After an Integer step of a variable (i := i + 1 in a routine, i := i - 1), the line markers after it passed (at
// at next): a jump back to the loop's test is made with it. Always true.
[[gnu::always_inline]] inline bool SteppedCounter(const TKrellCode& code, const TLoopRecords& st,
                                                  const TKrellInstruction& ins, int32_t& next, bool passMarkers,
                                                  const TKrellInstruction*& at)
{
    if (passMarkers && at != nullptr && at->Op == OP_GO && ins.Res == ins.Arg1)
        SteppedBack<false>(code, st, ins, FastSlot(st, ins.Res)->VInteger, *at, next, at);
    return true;
}

// After an operation (ins, at next - 1) of a plain run, the step of a for loop's counter that follows it (INC),
// made with it, and the jump back and the loop's test after the step. Always true; next and at are where the run
// goes on (at nil for the instruction at next).
[[gnu::always_inline]] inline bool WentOnToStep(const TKrellCode& code, const TLoopRecords& st,
                                                const TKrellInstruction& ins, int32_t& next, bool passMarkers,
                                                const TKrellInstruction*& at)
{
    if (!passMarkers || next > code.Card)
        return true;
    const TKrellInstruction& step = Following(code, ins, next);
    if (step.Op != OP_INC_FOP1 && step.Op != OP_INC_FOP2)
        return true;
    Variant* r = FastSlot(st, step.Res);
    if (r->VType != varInteger || r->VInteger == std::numeric_limits<int32_t>::max()) {
        at = &step;
        return true;
    }
    ++r->VInteger;
    if (++next > code.Card)
        return true;
    const TKrellInstruction& jump = Following(code, step, next);
    if (!SteppedBack<true>(code, st, step, r->VInteger, jump, next, at))
        at = &jump;
    return true;
}

// ReceiverKey, answering at once for the object that the scripter found live last.
[[gnu::always_inline]] inline intptr_t LiveReceiverKey(const TKrellCode& code, const Variant* selfSlot)
{
    if (selfSlot != nullptr) {
        const Variant& value = *DerefVariant(selfSlot);
        if (code.Scripter->ScriptObjects->IsLastFoundLive(value)) {
            const TKrellClassRec* c = static_cast<const TKrellScriptObject*>(value.VPointer)->ClassRec;
            return c != nullptr ? (intptr_t{c->ClassId} * 2) | 1 : 2;
        }
    }
    return ReceiverKey(selfSlot);
}

// The no-op that follows an operation whose assignment the peephole pass folded into it (s := s + x), passed with
// the operation in a plain run, with the line markers after it; at is the instruction after them. Always true.
[[gnu::always_inline]] inline bool PassedFoldedAssignment(const TKrellCode& code, const TKrellInstruction& ins,
                                                          int32_t& next, bool passMarkers, const TKrellInstruction*& at)
{
    if (passMarkers && next <= code.Card) {
        const TKrellInstruction& after = Following(code, ins, next);
        if (after.Op == OP_NOP)
            next = PassLineMarkersFrom(code, &after, next, at);
        else
            at = &after;
    }
    return true;
}

// After a product into a temporary in a plain run (ins, at at next): the sum of two Integers that takes the
// temporary as an operand next, into a temporary of its own, made with it, and the push of that sum right after it,
// as their own steps make them. Each is left to its own step where it would not run so (an operand no Integer, an
// overflow, a sum into one of its operands, a push that its step takes together with what follows it). Always true.
[[gnu::always_inline]] inline bool WentOnWithProduct(TKrellCode& code, const TLoopRecords& st,
                                                     const TKrellInstruction& ins, int32_t& next, bool passMarkers,
                                                     const TKrellInstruction*& at)
{
    if (!passMarkers || at == nullptr || next > code.Card)
        return true;
    const TKrellInstruction& sum = *at;
    const bool plus = sum.Op == OP_PLUS_INT_FOP1 || sum.Op == OP_PLUS_INT_FOP2 || sum.Op == OP_PLUS_FOP1 ||
                      sum.Op == OP_PLUS_FOP2;
    if (!plus || sum.Res == sum.Arg1 || (sum.Arg1 != ins.Res && sum.Arg2 != ins.Res) ||
        !FastIntegerResult(st, sum, AddOverflows))
        return true;
    if (++next > code.Card) {
        at = nullptr;
        return true;
    }
    const TKrellInstruction& push = Following(code, sum, next);
    at = &push;
    if (push.Op != OP_PUSH_FOP || push.Arg1 != sum.Res || st.Rec(sum.Res).Knd == KindREF || next + 1 > code.Card)
        return true;
    const TKrellInstruction& after = Following(code, push, next + 1);
    if (after.Op == OP_PUSH_FOP || (after.Op == OP_CALL && after.Arg2 == 1) ||
        (after.Op == OP_PUT_PROPERTY && after.Arg2 == 2))
        return true;
    code.Stack.PushPtr(st.Rec(sum.Res).Addr);
    ++next;
    at = &after;
    return true;
}

// ---- fields of script objects named by member references --------------------------------------------------------
//
// An operation on a field of a script object that a member reference names, whose slot the entry's last look-up
// found (TKrellSymbolTable::CachedRefSlot), run in the loop while the object is the one the scripter found live
// last: the handlers' known-slot paths without their calls. Every other case (another object, a freed one, a
// property added since, a host told of each store) goes to the handler, which answers it as before.

// The field slot that the REF entry r (id) found before, with the type the field is declared with; nil says
// nothing.
[[gnu::always_inline]] inline Variant* LiveFieldSlot(const TKrellCode& code, const TKrellSymbolRec& r, int32_t id,
                                                     int32_t& declared)
{
    const Variant* value = r.Addr;
    if (value == nullptr)
        return nullptr;
    if (value->VType == varMachineRef)
        value = DerefVariant(value);
    if (!code.Scripter->ScriptObjects->IsLastFoundLive(*value))
        return nullptr;
    const auto* object = static_cast<const TKrellScriptObject*>(value->VPointer);
    const auto* cache = code.SymbolTable->RefSlotCacheOf(id);
    if (cache == nullptr || cache->Slot == nullptr || cache->Object != object ||
        cache->Serial != (VariantHead(*value) >> 16) || cache->ClassRec != object->ClassRec ||
        cache->NameIndex != r.Name || cache->PropertyCount != object->Properties.Count())
        return nullptr;
    declared = cache->DeclaredType;
    return cache->Slot->VType == varMachineRef ? DerefVariant(cache->Slot) : cache->Slot;
}

// An operand read in place, as the handlers' known-slot paths read it: a variable's slot, or a field found before
// (IsField, with the type the field is declared with).
struct TKnownOperand {
    Variant* Slot = nullptr;
    int32_t Declared = 0;
    bool IsField = false;
};

// False where the handler reads the operand. A member reference is noted in anyRef.
[[gnu::always_inline]] inline bool KnownOperand(const TKrellCode& code, const TLoopRecords& st, int32_t id,
                                                TKnownOperand& known, bool& anyRef)
{
    if (id <= 0)
        return false;
    const TKrellSymbolRec& r = st.Rec(id);
    switch (r.Knd) {
    case KindREF:
        anyRef = true;
        known.Slot = LiveFieldSlot(code, r, id, known.Declared);
        known.IsField = true;
        break;
    case KindHVAR:
    case KindHCONST:
    case KindHOBJECT:
    case KindHINTF:
        return false;
    default:
        known.Slot = r.Addr != nullptr && r.Addr->VType == varMachineRef ? DerefVariant(r.Addr) : r.Addr;
        known.Declared = r.Type;
        break;
    }
    return known.Slot != nullptr;
}

// Stores value into a known slot, as the handlers' known-slot paths store it; false, changing nothing, where the
// handler must (a number the declared type would convert). A scalar goes by its type code and bits over a slot
// that holds one.
[[gnu::always_inline]] inline bool StoredInSlot(const TLoopRecords& st, const TKnownOperand& target,
                                                const Variant& value)
{
    // The shared undefined value of an entry without a slot is never written.
    if (target.Slot == st.Undefined())
        return false;
    if ((target.Declared == typeDOUBLE && value.VType == varInteger) ||
        (target.Declared == typeINTEGER && value.VType != varInteger && value.VType != varBoolean))
        return false;
    if (IsPlainScalar(target.Slot->VType) && IsPlainScalar(value.VType)) {
        target.Slot->VType = value.VType;
        target.Slot->VRaw = value.VRaw;
    } else {
        *target.Slot = value;
    }
    return true;
}

[[gnu::always_inline]] inline bool StoredInKnownSlot(const TKrellCode& code, const TLoopRecords& st, int32_t res,
                                                     const Variant& value)
{
    TKnownOperand target;
    bool isRef = false;
    return KnownOperand(code, st, res, target, isRef) && StoredInSlot(st, target, value);
}

// "N + 1" with N a field of Self: an Integer (or finite Double) operation in which a member reference takes part,
// as its handler runs it on the known slots first. r is the result stored, left the first operand.
template <class IntOp, class DoubleOp>
[[gnu::always_inline]] inline bool RanOnKnownFields(const TKrellCode& code, const TLoopRecords& st,
                                                    const TKrellInstruction& ins, IntOp intOp, DoubleOp doubleOp,
                                                    Variant& r, TKnownOperand& left)
{
    if (ins.MemberId > 0 || code.Scripter->OnChangedVariable)
        return false;
    bool anyRef = false;
    TKnownOperand right;
    if (!KnownOperand(code, st, ins.Arg1, left, anyRef) || !KnownOperand(code, st, ins.Arg2, right, anyRef))
        return false;
    const Variant& a = *left.Slot;
    const Variant& b = *right.Slot;
    if (a.VType != b.VType)
        return false;
    if (!anyRef && (ins.Res <= 0 || st.Rec(ins.Res).Knd != KindREF))
        return false;
    if (a.VType == varInteger) {
        int32_t v = 0;
        if (intOp(a.VInteger, b.VInteger, &v))
            return false;
        r.VType = varInteger;
        r.VRaw = static_cast<uint32_t>(v);
    } else if (a.VType == varDouble) {
        const double v = doubleOp(a.VDouble, b.VDouble);
        if (!std::isfinite(v))
            return false;
        r.VType = varDouble;
        r.VRaw = std::bit_cast<uint64_t>(v);
    } else {
        return false;
    }
    return StoredInKnownSlot(code, st, ins.Res, r);
}

// Whether the assignment's handler stores source into a field as it is: an Integer, a Boolean, or a Double into
// a target not declared Integer (the Arg1 of ins).
[[gnu::always_inline]] inline bool StoresAsItIs(const TLoopRecords& st, const TKrellInstruction& ins,
                                                const Variant& source)
{
    return source.VType == varInteger || source.VType == varBoolean ||
           (source.VType == varDouble && (ins.Arg1 < 1 ? typeVARIANT : st.Rec(ins.Arg1).Type) != typeINTEGER);
}

// "N := v" with N a field found before and v a scalar that needs no conversion, as the assignment's handler
// stores it first.
[[gnu::always_inline]] inline bool AssignedToKnownField(const TKrellCode& code, const TLoopRecords& st,
                                                        const TKrellInstruction& ins, int32_t pc)
{
    if (code.Scripter->OnChangedVariable || ins.Res <= 0 || st.Rec(ins.Res).Knd != KindREF)
        return false;
    bool isRef = false;
    TKnownOperand source;
    if (!KnownOperand(code, st, ins.Arg2, source, isRef) || !StoresAsItIs(st, ins, *source.Slot))
        return false;
    // A host call's result that went into the target's record already is the handler's to see.
    if (ResultInTargetNotedAt(code, pc))
        return false;
    return StoredInKnownSlot(code, st, ins.Res, *source.Slot);
}

// The line markers after the instruction at pos (ins) in a plain run, passed with it as the loop passes them.
[[gnu::always_inline]] inline void PassMarkersAfter(const TKrellCode& code, const TKrellInstruction& ins, int32_t pos,
                                                    int32_t& next, bool passMarkers, const TKrellInstruction*& at)
{
    if (passMarkers)
        next = PassLineMarkersAfter(code, ins, pos, at);
    else
        next = pos + 1;
}

// After an operation whose result a field takes at once (N := N + 1): the assignment in the same step, when its
// handler's known-field store takes it; then the line markers after it. Otherwise the assignment is the next step.
// r is what ins stored, left its first operand: the field the assignment writes, when it reads it too.
[[gnu::always_inline]] inline bool WentOnToAssignment(TKrellCode& code, const TLoopRecords& st,
                                                      const TKrellInstruction& ins, const Variant& r,
                                                      const TKnownOperand& left, int32_t& next, bool passMarkers,
                                                      const TKrellInstruction*& at)
{
    if (next > code.Card)
        return true;
    const TKrellInstruction& store = Following(code, ins, next);
    if ((store.Op != OP_ASSIGN && store.Op != OP_ASSIGN_SIMPLE) || store.Arg2 != ins.Res)
        return true;
    code.PC = next;
    bool stored = false;
    if (left.IsField && store.Res == ins.Arg1 && ins.Res != ins.Arg1) {
        // The source holds r, which ins stored there; the target is the field found for the operand, which the
        // store into another entry left as it was.
        stored = StoresAsItIs(st, store, r) && !ResultInTargetNotedAt(code, next) && StoredInSlot(st, left, r);
    } else {
        stored = AssignedToKnownField(code, st, store, next);
    }
    if (stored)
        PassMarkersAfter(code, store, next, next, passMarkers, at);
    return true;
}

// A field read (CREATE REF and its CALL, at pc and after it) whose data cache entry holds for the object and the
// result's slot as ReadFieldPair checks them: the field's value copied as ReadFieldPair copies it, next the position
// after the pair and at the instruction there. False where ReadFieldPair must look.
[[gnu::always_inline]] inline bool ReadCachedField(const TKrellCode& code, const TLoopRecords& st,
                                                   const TKrellInstruction& ins, int32_t pc, int32_t& next,
                                                   const TKrellInstruction*& at)
{
    if (ins.DataCache <= 0 || static_cast<size_t>(ins.DataCache) > code.DataCaches.size())
        return false;
    const TKrellDataCache& c = code.DataCaches[static_cast<size_t>(ins.DataCache) - 1];
    if (c.Kind != KrellFieldCacheKind)
        return false;
    // The entry was made for this pair once the rows of both ids were found (ReadFieldPair), and rows are never
    // taken away; its result slot is never nil.
    const TKrellSymbolRec& source = st.OfFastForm(ins.Arg1);
    TKrellSymbolRec& target = st.OfFastForm(ins.Res);
    if (source.Knd != KindVAR || source.Addr == nullptr || target.Addr != c.Storage ||
        (target.Knd != KindVAR && target.Knd != KindREF) || target.Owner > 0 || target.Addr->VType == varMachineRef)
        return false;
    const Variant& held = source.Addr->VType == varMachineRef ? *DerefVariant(source.Addr) : *source.Addr;
    // One comparison for the kind and the serial of the object value.
    if (VariantHead(held) != ObjectValueHead(c.Serial) || c.Object != held.VPointer || c.Type != target.Name ||
        c.UpCase != code.UpCase || c.Removals != ScriptObjectRemovals())
        return false;
    const auto* slot = static_cast<const Variant*>(c.Target);
    const Variant& value = slot->VType == varMachineRef ? *DerefVariant(slot) : *slot;
    // An Integer or a Double over a value of its own type (the field read the time before) is the common case.
    const TVarType t = value.VType;
    const TVarType was = target.Addr->VType;
    const bool scalar = t == varInteger || t == varDouble || IsPlainScalar(t);
    if (!scalar && t != varString)
        return false;
    // What the reference and the read leave: the entry a variable holding the field's value.
    target.Knd = KindVAR;
    target.Misc = 0;
    if (scalar && (was == t || IsPlainScalar(was)))
        std::memcpy(static_cast<void*>(target.Addr), &value, sizeof(Variant));
    else
        *target.Addr = value;
    next = pc + 2;
    if (next <= code.Card)
        at = &Near(code, ins, pc, next);
    return true;
}

// A member reference made to the object that a variable holds (a method called on it), as CREATE REF makes it:
// the entry's own slot takes the object. False, changing nothing, for every other case.
[[gnu::always_inline]] inline bool MadeRefToLiveObject(const TKrellCode& code, const TLoopRecords& st,
                                                       const TKrellInstruction& ins)
{
    if (ins.Arg1 <= 0 || ins.Res <= 0)
        return false;
    const TKrellSymbolRec& from = st.Rec(ins.Arg1);
    if (from.Knd != KindVAR)
        return false;
    const Variant* value =
        from.Addr != nullptr && from.Addr->VType == varMachineRef ? DerefVariant(from.Addr) : from.Addr;
    // An object of this scripter that was not the one found live last becomes it, so that the next call on it
    // (a method that reads no field, called in a loop) is answered here again, and its receiver key with it.
    if (value == nullptr || !code.Scripter->ScriptObjects->IsLiveReference(*value))
        return false;
    // An enumeration object gives the entry its class as type: the handler's.
    const TKrellClassRec* c = static_cast<const TKrellScriptObject*>(value->VPointer)->ClassRec;
    if (c != nullptr && c->Kind == ckEnumeration)
        return false;
    TKrellSymbolRec& to = st.Rec(ins.Res);
    Variant* slot = to.Addr;
    // A reference to a member's storage that the entry held is dropped by the handler, not written through.
    if (slot == nullptr || slot == st.Undefined() || slot->VType == varMachineRef)
        return false;
    if (IsPlainScalar(slot->VType))
        std::memcpy(static_cast<void*>(slot), value, sizeof(Variant));
    else
        *slot = *value;
    to.Knd = KindREF;
    to.Misc = static_cast<uint8_t>(ins.Arg2 & 0xFF);
    return true;
}

// EVAL WITH of a name that its last execution bound to a member of the innermost WITH object, while that object
// is still the one bound (a method's field, every call with the same Self): nothing to do, and the same look-up
// right after it is passed with it, as the handler passes them. False for every other case.
[[gnu::always_inline]] inline bool PassedBoundWith(const TKrellCode& code, const TLoopRecords& st,
                                                   const TKrellInstruction& ins, int32_t pc, int32_t& next)
{
    const int32_t withId = static_cast<int32_t>(ins.Cache2);
    // Noted with a WITH object on the stack: a stack of the same height is not empty.
    const TKrellStack& withs = code.WithStack;
    if (ins.Cache1 == 0 || withId <= 0 || withs.TopIndex != ins.Cache3 ||
        withs.Items[static_cast<size_t>(withs.TopIndex)] != ins.Cache2)
        return false;
    const TKrellSymbolRec& with = st.Rec(withId);
    if (with.Knd == KindTYPE)
        return false;
    const Variant* withValue =
        with.Addr != nullptr && with.Addr->VType == varMachineRef ? DerefVariant(with.Addr) : with.Addr;
    if (withValue == nullptr || !code.Scripter->ScriptObjects->IsLastFoundLive(*withValue) ||
        reinterpret_cast<intptr_t>(static_cast<const TKrellScriptObject*>(withValue->VPointer)->ClassRec) != ins.Cache1)
        return false;
    // The handler noted the look-up after binding the name's row, and rows are never taken away.
    const TKrellSymbolRec& r = st.OfFastForm(ins.Res);
    if (r.Knd != KindREF || r.Misc != 0 || r.Addr == nullptr)
        return false;
    const Variant* bound = r.Addr->VType == varMachineRef ? DerefVariant(r.Addr) : r.Addr;
    // The WITH object's value is an object's (found live): the same head is the same kind and serial.
    if (bound == nullptr || VariantHead(*bound) != VariantHead(*withValue) || bound->VPointer != withValue->VPointer)
        return false;
    // The same look-up right after it, which the handler noted with the binding, is passed with it.
    next = pc + 1 + (ins.CodeAddr != 0 && !code.Scripter->OnRunning ? 1 : 0);
    return true;
}

// ---- host properties written through their write site ----------------------------------------------------------

// A PUT PROPERTY of an indexed host property whose write site (ins.Cache1) stands: the reference still holds the
// object the site was armed for, of its class and with its live instance, nothing has changed since (the change
// epoch), and every operand is an Integer. The operands go to the writer's thunk as the direct member site passes
// them. False, with nothing done, for every other case.
[[gnu::always_inline]] inline bool WroteThroughHostSite(TKrellCode& code, const TLoopRecords& st,
                                                        const TKrellInstruction& ins)
{
    auto* const site = reinterpret_cast<THostWriteSite*>(ins.Cache1);
    if (site == nullptr)
        return false;
    THostWriteSite& w = *site;
    // The site is the instruction's own, made for it at its position: its operand count is the site's.
    if (w.Target != ins.Arg1 || w.WriteUnderWay(code.RunDepth) || w.Epoch != KrellChangeEpoch() ||
        w.List != GlobalDefinitionList || w.UpCase != code.UpCase)
        return false;
    const TKrellSymbolRec& r = st.Rec(ins.Arg1);
    const Variant* held = r.Addr;
    if (r.Knd != KindREF || r.Name != w.NameIndex || held == nullptr || VariantHead(*held) != w.Head ||
        held->VPointer != w.Object)
        return false;
    // No object has gone since, so it is the one the site was armed for; its instance is still of the C++ type the
    // entry was chosen for (not one whose destruction has reached a base class).
    const auto* object = static_cast<const TKrellScriptObject*>(w.Object);
    if (object->ClassRec != w.ClassRec || object->HeldInstance() != w.Instance || &typeid(*w.Instance) != w.CheckedType)
        return false;
    TKrellFastStack& stack = code.Stack;
    const int32_t count = w.Count;
    if (stack.Count() < count || !code.HostVariableSlots.empty()) [[unlikely]]
        return false;
    const intptr_t* first = stack.Items.data() + (stack.TopIndex - count + 1);
    // Values are read by no call but the site's own, which is not under way: they take the operands as they are read.
    // A negative Integer at a Cardinal position wraps, as the direct conversion makes it.
    const auto integers = [&]<int32_t N>() {
        bool all = true;
#pragma GCC unroll 4
        for (int32_t k = 0; k < N; ++k) {
            const auto* v = reinterpret_cast<const Variant*>(first[k]);
            all = all && v->VType == varInteger;
            w.Values[static_cast<size_t>(k)] = static_cast<uint32_t>(v->VInteger);
        }
        return all;
    };
    bool taken = false;
    switch (count) {
    case 2:
        taken = integers.template operator()<2>();
        break;
    case 3:
        taken = integers.template operator()<3>();
        break;
    default:
        taken = false;
        for (int32_t k = 0; k < count; ++k) {
            const auto* v = reinterpret_cast<const Variant*>(first[k]);
            if (v->VType != varInteger)
                break;
            w.Values[static_cast<size_t>(k)] = static_cast<uint32_t>(v->VInteger);
            taken = k + 1 == count;
        }
        break;
    }
    if (!taken)
        return false;
    stack.TopIndex -= count;
    *ChosenArgumentsCodeSlot() = nullptr;
    if (w.Indexed)
        SetCurrentScripter(code.Scripter);
    w.BusyDepth = code.RunDepth;
    w.Entry(w.Call);
    w.BusyDepth = 0;
    if (!code.HostVariableSlots.empty()) [[unlikely]]
        code.WriteBackHostVariables();
    code.ParamCount = count;
    ++code.PC;
    return true;
}

// Whether DESTROY TEMP OBJECTS has nothing to release: no temporary made since the running activation began.
[[gnu::always_inline]] inline bool NoTempObjectsToRelease(const TKrellCode& code)
{
    return code.TempObjects.size() <= (code.Frames.empty() ? 0 : code.Frames.back().TempObjectsMark);
}

// Runs the instruction at pc when it is one of the forms above in its common case; next is then the position
// that follows. readHost is set where a CREATE REF read a host member with its CALL (host code ran).
// op is the instruction's opcode or another of its group (a constant where the loop knows the group).
[[gnu::always_inline]] inline bool RunInLoop(TKrellCode& code, const TLoopRecords& st, const TKrellInstruction& ins,
                                             int32_t op, int32_t pc, int32_t& next, bool passMarkers,
                                             const TKrellInstruction*& at, bool& readHost)
{
    next = pc + 1;
    switch (op) {
    case OP_INC_FOP1:
    case OP_INC_FOP2: {
        Variant* r = FastSlot(st, ins.Res);
        if (r->VType != varInteger || r->VInteger == std::numeric_limits<int32_t>::max())
            return false;
        ++r->VInteger;
        // The step of a for loop: the jump back that follows is made with it, and the loop's test there.
        if (next <= code.Card) {
            const TKrellInstruction& jump = Following(code, ins, next);
            if (passMarkers) {
                SteppedBack<true>(code, st, ins, r->VInteger, jump, next, at);
            } else if (jump.Op == OP_GO && !StopAsked(code) && FastJump(code, jump.Arg1)) {
                next = Landing(code, jump, next, jump.Arg1, passMarkers, at);
            }
        }
        return true;
    }
    case OP_PLUS_INT_FOP1:
    case OP_PLUS_INT_FOP2:
    case OP_PLUS_FOP1:
    case OP_PLUS_FOP2:
        return FastIntegerResult(st, ins, AddOverflows) && PassedFoldedAssignment(code, ins, next, passMarkers, at) &&
               SteppedCounter(code, st, ins, next, passMarkers, at);
    case OP_MINUS_INT_FOP1:
    case OP_MINUS_INT_FOP2:
    case OP_MINUS_FOP1:
    case OP_MINUS_FOP2:
        return FastIntegerResult(st, ins, SubOverflows) && PassedFoldedAssignment(code, ins, next, passMarkers, at) &&
               SteppedCounter(code, st, ins, next, passMarkers, at);
    case OP_MULT_INT_FOP1:
    case OP_MULT_INT_FOP2:
    case OP_MULT_FOP1:
    case OP_MULT_FOP2:
        return FastIntegerResult(st, ins, MulOverflows) && PassedFoldedAssignment(code, ins, next, passMarkers, at) &&
               WentOnWithProduct(code, st, ins, next, passMarkers, at);
    case OP_MOD_FOP1:
    case OP_MOD_FOP2:
        return FastIntegerResult(st, ins, ModUndefined) && PassedFoldedAssignment(code, ins, next, passMarkers, at);
    case OP_PLUS_DBL_FOP1:
    case OP_PLUS_DBL_FOP2:
        return FastDoubleResult(st, ins, [](double x, double y) { return x + y; }) &&
               WentOnToStep(code, st, ins, next, passMarkers, at);
    case OP_MINUS_DBL_FOP1:
    case OP_MINUS_DBL_FOP2:
        return FastDoubleResult(st, ins, [](double x, double y) { return x - y; }) &&
               WentOnToStep(code, st, ins, next, passMarkers, at);
    case OP_MULT_DBL_FOP1:
    case OP_MULT_DBL_FOP2:
        return FastDoubleResult(st, ins, [](double x, double y) { return x * y; }) &&
               WentOnToStep(code, st, ins, next, passMarkers, at);
    case OP_DIV_DBL_FOP1:
    case OP_DIV_DBL_FOP2:
        // A zero divisor gives no finite quotient: the handler's to answer.
        return FastDoubleResult(st, ins, [](double x, double y) { return x / y; }) &&
               WentOnToStep(code, st, ins, next, passMarkers, at);
    case OP_LT_INT_FOP1:
    case OP_LT_INT_FOP2:
    case OP_LT_FOP1:
    case OP_LT_FOP2:
        return FastIntegerComparison(
            code, st, ins, [](int32_t x, int32_t y) { return x < y; }, next, passMarkers, at);
    case OP_LE_INT_FOP1:
    case OP_LE_INT_FOP2:
    case OP_LE_FOP1:
    case OP_LE_FOP2:
        return FastIntegerComparison(
            code, st, ins, [](int32_t x, int32_t y) { return x <= y; }, next, passMarkers, at);
    case OP_GT_INT_FOP1:
    case OP_GT_INT_FOP2:
    case OP_GT_FOP1:
    case OP_GT_FOP2:
        return FastIntegerComparison(
            code, st, ins, [](int32_t x, int32_t y) { return x > y; }, next, passMarkers, at);
    case OP_GE_INT_FOP1:
    case OP_GE_INT_FOP2:
    case OP_GE_FOP1:
    case OP_GE_FOP2:
        return FastIntegerComparison(
            code, st, ins, [](int32_t x, int32_t y) { return x >= y; }, next, passMarkers, at);
    case OP_EQ_INT_FOP1:
    case OP_EQ_INT_FOP2:
    case OP_EQ_FOP1:
    case OP_EQ_FOP2:
        return FastIntegerComparison(
            code, st, ins, [](int32_t x, int32_t y) { return x == y; }, next, passMarkers, at);
    case OP_NE_INT_FOP1:
    case OP_NE_INT_FOP2:
    case OP_NE_FOP1:
    case OP_NE_FOP2:
        return FastIntegerComparison(
            code, st, ins, [](int32_t x, int32_t y) { return x != y; }, next, passMarkers, at);
    case OP_LT_DBL_FOP1:
    case OP_LT_DBL_FOP2:
        return FastDoubleComparison(
            code, st, ins, [](double x, double y) { return x < y; }, next, passMarkers, at);
    case OP_LE_DBL_FOP1:
    case OP_LE_DBL_FOP2:
        return FastDoubleComparison(
            code, st, ins, [](double x, double y) { return x <= y; }, next, passMarkers, at);
    case OP_GT_DBL_FOP1:
    case OP_GT_DBL_FOP2:
        return FastDoubleComparison(
            code, st, ins, [](double x, double y) { return x > y; }, next, passMarkers, at);
    case OP_GE_DBL_FOP1:
    case OP_GE_DBL_FOP2:
        return FastDoubleComparison(
            code, st, ins, [](double x, double y) { return x >= y; }, next, passMarkers, at);
    case OP_GO_FALSE_FOP1:
    case OP_GO_FALSE_FOP2:
    case OP_GO_TRUE_FOP1:
    case OP_GO_TRUE_FOP2: {
        const Variant* c = FastSlot(st, ins.Arg2);
        if (c->VType != varBoolean)
            return false;
        const bool jumpOn = op == OP_GO_TRUE_FOP1 || op == OP_GO_TRUE_FOP2;
        if ((c->VBoolean != 0) != jumpOn)
            return true;
        if (!FastJump(code, ins.Arg1))
            return false;
        next = Landing(code, ins, pc, ins.Arg1, passMarkers, at);
        return true;
    }
    case OP_NOT_LOGICAL_FOP1:
    case OP_NOT_LOGICAL_FOP2: {
        const Variant* a = FastSlot(st, ins.Arg1);
        if (a->VType != varBoolean)
            return false;
        const bool value = a->VBoolean == 0;
        StoreScalar(FastSlot(st, ins.Res), varBoolean, BooleanRaw(value));
        FuseConditional(code, ins, value, next, passMarkers, at);
        return true;
    }
    case OP_GO:
        if (!FastJump(code, ins.Arg1))
            return false;
        next = Landing(code, ins, pc, ins.Arg1, passMarkers, at);
        return true;
    case OP_ASSIGN_FOP: {
        const Variant* source = st.OfFastForm(ins.Arg2).Addr;
        Variant* target = st.OfFastForm(ins.Res).Addr;
        const TVarType t = source->VType;
        if (!(t == varInteger || t == varBoolean) || !IsPlainScalar(target->VType))
            return false;
        *target = *source;
        return true;
    }
    case OP_NOP:
        // In a plain run the line markers after the no-ops go with them, as the loop passes them.
        if (passMarkers) {
            next = PassLineMarkersAfter(code, ins, pc, at);
            return true;
        }
        for (const TKrellInstruction* p = &ins; next <= code.Card; ++next) {
            p = &Following(code, *p, next);
            if (p->Op != OP_NOP)
                break;
        }
        return true;
    case OP_PUSH_FOP: {
        // A run of pushes is one step, as in its handler; an entry that has become a member reference is pushed by
        // the handler.
        const TKrellInstruction* p = &ins;
        for (;;) {
            const int32_t id = p->Arg1;
            if (id <= 0 || st.Rec(id).Knd == KindREF) {
                if (next == pc + 1)
                    return false;
                --next;
                return true;
            }
            Variant* const operand = st.Rec(id).Addr;
            if (next > code.Card) {
                code.Stack.PushPtr(operand);
                return true;
            }
            const TKrellInstruction& q = Following(code, *p, next);
            // An element read or write of an array that a variable holds, right after the pushes of its operands,
            // is the same step: the last operand pushed goes to it directly.
            if (q.Op == OP_CALL && q.Arg2 == 1) {
                code.PC = next;
                if (ReadElementWith(code, st, const_cast<TKrellInstruction&>(q), operand)) {
                    if (++next <= code.Card)
                        at = &Following(code, q, next);
                    return true;
                }
            } else if (q.Op == OP_PUT_PROPERTY && q.Arg2 == 2 && code.Stack.Count() >= 1) {
                code.PC = next;
                if (WriteElementWith(code, st, const_cast<TKrellInstruction&>(q),
                                     reinterpret_cast<const Variant*>(code.Stack.Top()), operand)) {
                    --code.Stack.TopIndex; // the index
                    if (++next <= code.Card)
                        at = &Following(code, q, next);
                    return true;
                }
            }
            code.Stack.PushPtr(operand);
            if (q.Op != OP_PUSH_FOP) {
                at = &q;
                return true;
            }
            p = &q;
            ++next;
        }
    }
    case OP_BEGIN_WITH: {
        // A run of WITH openings is one step, as in its handler: one whose length the handler noted, pushed at
        // once where the stack has room for it.
        const auto n = static_cast<int32_t>(ins.Cache1);
        TKrellStack& with = code.WithStack;
        if (n <= 0 || with.TopIndex > with.Limit - n)
            return false;
        intptr_t* const top = with.Items.data() + with.TopIndex;
        for (int32_t k = 0; k < n; ++k)
            top[k + 1] = (&ins)[k].Arg1;
        with.TopIndex += n;
        next = pc + n;
        at = &ins + n;
        return true;
    }
    case OP_END_WITH: {
        // The same for a run of closings, each of which pops a stack that is not empty.
        const auto n = static_cast<int32_t>(ins.Cache1);
        if (n <= 0)
            return false;
        TKrellStack& with = code.WithStack;
        with.TopIndex = with.TopIndex > n ? with.TopIndex - n : 0;
        next = pc + n;
        at = &ins + n;
        // The end of a routine's block: the temporaries' release after it, with none to release, goes with it.
        if (at->Op == OP_DESTROY_TEMP_OBJECTS && NoTempObjectsToRelease(code)) {
            const TKrellInstruction* release = at;
            at = ++next <= code.Card ? &Following(code, *release, next) : nullptr;
        }
        return true;
    }
    case OP_DESTROY_TEMP_OBJECTS:
        return NoTempObjectsToRelease(code);
    case OP_CREATE_REF:
        // A property read of a host object registered by name: the reference and its CALL as one step; else a
        // reference to a host object by name that its entry holds already is passed.
        if (ins.Arg1 < 0) {
            if (ReadHostMemberFast(code, const_cast<TKrellInstruction&>(ins))) {
                readHost = true;
                next = code.PC;
                return true;
            }
            // The reference that stands runs no host code: the loop goes on with the rows and hooks it holds.
            return ins.Cache1 != 0 && HostObjectRefStands(code, const_cast<TKrellInstruction&>(ins));
        }
        // A field read: the reference and its CALL as one step.
        if (pc < code.Card && Following(code, ins, pc + 1).Op == OP_CALL) {
            if (ReadCachedField(code, st, ins, pc, next, at))
                return true;
            if (ReadFieldPair(code, const_cast<TKrellInstruction&>(ins))) {
                next = code.PC;
                return true;
            }
        }
        return MadeRefToLiveObject(code, st, ins);
    case OP_PLUS: {
        // "+", "-" and "*" share the step.
        Variant r;
        TKnownOperand left;
        bool ran = false;
        if (ins.Op == OP_PLUS)
            ran = RanOnKnownFields(
                code, st, ins, AddOverflows, [](double x, double y) { return x + y; }, r, left);
        else if (ins.Op == OP_MINUS)
            ran = RanOnKnownFields(
                code, st, ins, SubOverflows, [](double x, double y) { return x - y; }, r, left);
        else
            ran = RanOnKnownFields(
                code, st, ins, MulOverflows, [](double x, double y) { return x * y; }, r, left);
        return ran && WentOnToAssignment(code, st, ins, r, left, next, passMarkers, at);
    }
    case OP_ASSIGN:
        if (!AssignedToKnownField(code, st, ins, pc))
            return false;
        PassMarkersAfter(code, ins, pc, next, passMarkers, at);
        return true;
    case OP_EVAL_WITH:
        return PassedBoundWith(code, st, ins, pc, next);
    case OP_CALL:
        // A plain host routine, called straight through its thunk as the handler calls it, or a host routine of
        // records or static arrays through its remembered site; the loop then takes up again as after any handler,
        // for the host code may have changed what it reads.
        if (ins.Arg1 < 0) {
            // Only where an earlier call found one (the handler asks at every other call).
            if (ins.DataCache <= 0 || static_cast<size_t>(ins.DataCache) > code.DataCaches.size() ||
                code.DataCaches[static_cast<size_t>(ins.DataCache) - 1].Target == nullptr) {
                if (!CallRememberedHostRoutine(code, ins))
                    return false;
            } else if (!CallHostRoutineDirect(code, const_cast<TKrellInstruction&>(ins))) {
                return false;
            }
            next = code.PC;
            return true;
        }
        // A host member called straight where its site holds, its result taken nowhere; the loop takes up again as
        // after a host routine.
        if (ins.Arg1 > 0 && ins.Res == 0 && st.Rec(ins.Arg1).Knd == KindREF) {
            if (!CallDirectHostMember(code, ins))
                return false;
            next = code.PC;
            return true;
        }
        // An element of an array that a variable holds, read as the handler's own first case reads it.
        if (code.Stack.Count() < 1 ||
            !ReadElementWith(code, st, const_cast<TKrellInstruction&>(ins),
                             reinterpret_cast<const Variant*>(code.Stack.Top())))
            return false;
        --code.Stack.TopIndex; // the index
        return true;
    case OP_CALL_FOP: {
        // A call of a cached routine (one found on the receiver's class while the receiver is of that class),
        // entered by the short entry; every other call goes through the handler.
        if (ins.CodeAddr == 0 || code.CallStack.Count() > TKrellCode::MaxCallDepth)
            return false;
        int32_t routine = 0;
        Variant* self = CallSelf(code, ins, routine);
        if (ins.Cache3 != 0 && LiveReceiverKey(code, self) != ins.Cache3)
            return false;
        code.ParamCount = ins.Arg2;
        if (!EnterPlainRoutine<true>(code, ins.RoutineId, ins.CodeAddr, ins.Arg2, ins.Res, self))
            return false;
        next = code.PC;
        return true;
    }
    case OP_RET:
        // A return that frees no record copies and writes back no host variables runs no code of the host or
        // of the script, so the rows stay where the loop took them.
        if (!code.ParamRecordCopies.empty() || !code.HostVariableSlots.empty())
            return false;
        OperRet(code);
        next = code.PC;
        return true;
    case OP_PUT_PROPERTY:
        // The same for an element written, and for a host property written through its indexes.
        if (WroteThroughHostSite(code, st, ins)) {
            next = code.PC;
            return true;
        }
        if (code.Stack.Count() >= 2 &&
            WriteElementWith(
                code, st, const_cast<TKrellInstruction&>(ins),
                reinterpret_cast<const Variant*>(code.Stack.Items[static_cast<size_t>(code.Stack.TopIndex) - 1]),
                reinterpret_cast<const Variant*>(code.Stack.Top()))) {
            code.Stack.TopIndex -= 2; // the value and the index
            return true;
        }
        if (ins.Arg2 < 2 || !CallDirectHostMember(code, ins))
            return false;
        next = code.PC;
        return true;
    default:
        return false;
    }
}

// The groups of RunInLoop, each named by one of its opcodes: the execution loop has a dispatch point of its own
// for each.
#define VX_KRELL_IN_LOOP_GROUPS(X) \
    X(INC_FOP1)                    \
    X(PLUS_INT_FOP1)               \
    X(MINUS_INT_FOP1)              \
    X(MULT_INT_FOP1)               \
    X(PLUS_DBL_FOP1)               \
    X(MINUS_DBL_FOP1)              \
    X(MULT_DBL_FOP1)               \
    X(DIV_DBL_FOP1)                \
    X(LT_INT_FOP1)                 \
    X(LE_INT_FOP1)                 \
    X(GT_INT_FOP1)                 \
    X(GE_INT_FOP1)                 \
    X(EQ_INT_FOP1)                 \
    X(NE_INT_FOP1)                 \
    X(LT_DBL_FOP1)                 \
    X(LE_DBL_FOP1)                 \
    X(GT_DBL_FOP1)                 \
    X(GE_DBL_FOP1)                 \
    X(GO_FALSE_FOP1)               \
    X(GO_TRUE_FOP1)                \
    X(GO)                          \
    X(ASSIGN_FOP)                  \
    X(NOP)                         \
    X(PUSH_FOP)                    \
    X(BEGIN_WITH)                  \
    X(END_WITH)                    \
    X(DESTROY_TEMP_OBJECTS)        \
    X(CREATE_REF)                  \
    X(CALL)                        \
    X(PUT_PROPERTY)                \
    X(MOD_FOP1)                    \
    X(NOT_LOGICAL_FOP1)            \
    X(CALL_FOP)                    \
    X(RET)                         \
    X(PLUS)                        \
    X(ASSIGN)                      \
    X(EVAL_WITH)

// The groups after which the loop goes on through the line markers and a jump that follow at once: the statements
// that store a result (an assignment folded into its operation leaves a no-op behind it) and element accesses.
constexpr bool PassesOn(int32_t op)
{
    return op == OP_PLUS_INT_FOP1 || op == OP_MINUS_INT_FOP1 || op == OP_ASSIGN_FOP || op == OP_PUSH_FOP;
}

// Dispatch targets: 0 runs the instruction's handler, 1 is the line marker, 2 the line marker of a plain run
// that no host watches, then the groups in list order.
enum TInLoopTarget : uint8_t {
    GeneralTarget,
    SeparatorTarget,
    PassedSeparatorTarget,
#define VX_KRELL_GROUP_TARGET(Ident) Target_##Ident,
    VX_KRELL_IN_LOOP_GROUPS(VX_KRELL_GROUP_TARGET)
#undef VX_KRELL_GROUP_TARGET
        TargetCount
};

constexpr TInLoopTarget GroupOf(int32_t op)
{
    switch (op) {
    case OP_SEPARATOR:
        return SeparatorTarget;
    case OP_INC_FOP1:
    case OP_INC_FOP2:
        return Target_INC_FOP1;
    case OP_PLUS_INT_FOP1:
    case OP_PLUS_INT_FOP2:
    case OP_PLUS_FOP1:
    case OP_PLUS_FOP2:
        return Target_PLUS_INT_FOP1;
    case OP_MINUS_INT_FOP1:
    case OP_MINUS_INT_FOP2:
    case OP_MINUS_FOP1:
    case OP_MINUS_FOP2:
        return Target_MINUS_INT_FOP1;
    case OP_MULT_INT_FOP1:
    case OP_MULT_INT_FOP2:
    case OP_MULT_FOP1:
    case OP_MULT_FOP2:
        return Target_MULT_INT_FOP1;
    case OP_MOD_FOP1:
    case OP_MOD_FOP2:
        return Target_MOD_FOP1;
    case OP_PLUS_DBL_FOP1:
    case OP_PLUS_DBL_FOP2:
        return Target_PLUS_DBL_FOP1;
    case OP_MINUS_DBL_FOP1:
    case OP_MINUS_DBL_FOP2:
        return Target_MINUS_DBL_FOP1;
    case OP_MULT_DBL_FOP1:
    case OP_MULT_DBL_FOP2:
        return Target_MULT_DBL_FOP1;
    case OP_DIV_DBL_FOP1:
    case OP_DIV_DBL_FOP2:
        return Target_DIV_DBL_FOP1;
    case OP_LT_INT_FOP1:
    case OP_LT_INT_FOP2:
    case OP_LT_FOP1:
    case OP_LT_FOP2:
        return Target_LT_INT_FOP1;
    case OP_LE_INT_FOP1:
    case OP_LE_INT_FOP2:
    case OP_LE_FOP1:
    case OP_LE_FOP2:
        return Target_LE_INT_FOP1;
    case OP_GT_INT_FOP1:
    case OP_GT_INT_FOP2:
    case OP_GT_FOP1:
    case OP_GT_FOP2:
        return Target_GT_INT_FOP1;
    case OP_GE_INT_FOP1:
    case OP_GE_INT_FOP2:
    case OP_GE_FOP1:
    case OP_GE_FOP2:
        return Target_GE_INT_FOP1;
    case OP_EQ_INT_FOP1:
    case OP_EQ_INT_FOP2:
    case OP_EQ_FOP1:
    case OP_EQ_FOP2:
        return Target_EQ_INT_FOP1;
    case OP_NE_INT_FOP1:
    case OP_NE_INT_FOP2:
    case OP_NE_FOP1:
    case OP_NE_FOP2:
        return Target_NE_INT_FOP1;
    case OP_LT_DBL_FOP1:
    case OP_LT_DBL_FOP2:
        return Target_LT_DBL_FOP1;
    case OP_LE_DBL_FOP1:
    case OP_LE_DBL_FOP2:
        return Target_LE_DBL_FOP1;
    case OP_GT_DBL_FOP1:
    case OP_GT_DBL_FOP2:
        return Target_GT_DBL_FOP1;
    case OP_GE_DBL_FOP1:
    case OP_GE_DBL_FOP2:
        return Target_GE_DBL_FOP1;
    case OP_GO_FALSE_FOP1:
    case OP_GO_FALSE_FOP2:
        return Target_GO_FALSE_FOP1;
    case OP_GO_TRUE_FOP1:
    case OP_GO_TRUE_FOP2:
        return Target_GO_TRUE_FOP1;
    case OP_GO:
        return Target_GO;
    case OP_NOT_LOGICAL_FOP1:
    case OP_NOT_LOGICAL_FOP2:
        return Target_NOT_LOGICAL_FOP1;
    case OP_ASSIGN_FOP:
        return Target_ASSIGN_FOP;
    case OP_NOP:
        return Target_NOP;
    case OP_PUSH_FOP:
        return Target_PUSH_FOP;
    case OP_BEGIN_WITH:
        return Target_BEGIN_WITH;
    case OP_END_WITH:
        return Target_END_WITH;
    case OP_DESTROY_TEMP_OBJECTS:
        return Target_DESTROY_TEMP_OBJECTS;
    case OP_CREATE_REF:
        return Target_CREATE_REF;
    case OP_CALL:
        return Target_CALL;
    case OP_PUT_PROPERTY:
        return Target_PUT_PROPERTY;
    case OP_CALL_FOP:
        return Target_CALL_FOP;
    case OP_RET:
        return Target_RET;
    case OP_PLUS:
    case OP_MINUS:
    case OP_MULT:
        return Target_PLUS;
    case OP_ASSIGN:
    case OP_ASSIGN_SIMPLE:
        return Target_ASSIGN;
    case OP_EVAL_WITH:
        return Target_EVAL_WITH;
    default:
        return GeneralTarget;
    }
}

// Per handler slot its target; while a host watches every instruction (OnRunning), all but the line marker go
// to their handlers. A plain run (rmRun) that no host watches stops at no line but a breakpoint's.
constexpr std::array<uint8_t, KrellHandlerSlots> MakeTargets(bool watched, bool passMarkers)
{
    std::array<uint8_t, KrellHandlerSlots> t{};
    for (int32_t slot = 0; slot < KrellHandlerSlots; ++slot) {
        const TInLoopTarget target = GroupOf(-slot);
        t[static_cast<size_t>(slot)] = target == SeparatorTarget ? (passMarkers ? PassedSeparatorTarget : target)
                                       : watched                 ? GeneralTarget
                                                                 : target;
    }
    return t;
}
constexpr std::array<uint8_t, KrellHandlerSlots> InLoopTargets = MakeTargets(false, false);
constexpr std::array<uint8_t, KrellHandlerSlots> RunTargets = MakeTargets(false, true);
constexpr std::array<uint8_t, KrellHandlerSlots> WatchedTargets = MakeTargets(true, false);

// The same per handler slot as the places in the loop (labels) they name, one load per dispatch.
struct TDispatchTables {
    std::array<const void*, KrellHandlerSlots> InLoop{};
    std::array<const void*, KrellHandlerSlots> Run{};
    std::array<const void*, KrellHandlerSlots> Watched{};
};

TDispatchTables MakeDispatchTables(const void* const* labels)
{
    TDispatchTables t;
    for (size_t slot = 0; slot < static_cast<size_t>(KrellHandlerSlots); ++slot) {
        t.InLoop[slot] = labels[InLoopTargets[slot]];
        t.Run[slot] = labels[RunTargets[slot]];
        t.Watched[slot] = labels[WatchedTargets[slot]];
    }
    return t;
}

} // namespace

void NoteLoopStep(TKrellCode& code)
{
    TKrellInstruction& step = code.Prog[static_cast<size_t>(code.PC)];
    const bool inc = step.Op == OP_INC_FOP1 || step.Op == OP_INC_FOP2;
    // The loop finds the jump back right after an INC, and after the no-op and the line markers that follow a sum
    // into its first operand.
    int32_t jumpAt = code.PC + 1;
    if (!inc && jumpAt <= code.Card && code.Prog[static_cast<size_t>(jumpAt)].Op == OP_NOP)
        while (jumpAt <= code.Card && (code.Prog[static_cast<size_t>(jumpAt)].Op == OP_NOP ||
                                       code.Prog[static_cast<size_t>(jumpAt)].Op == OP_SEPARATOR))
            ++jumpAt;
    NoteCountedLoop(code, step, jumpAt, inc);
}

// ---- try blocks -------------------------------------------------------------------------------------------------

void PopTryBlock(TKrellCode& code)
{
    if (code.TryStack->Count() == 0)
        return;
    const TKrellTryBlock block = code.TryStack->Top();
    code.TryStack->Pop();
    // An exit waiting for the block's finally code is void once the block is left.
    auto& exits = code.PendingExits;
    while (!exits.empty() && exits.back().BlockFirst == block.First && exits.back().Depth == block.Depth)
        exits.pop_back();
}

void PopBlocksLeftBy(TKrellCode& code, int32_t target)
{
    const int32_t depth = code.CallStack.Count();
    while (code.TryStack->Count() > 0) {
        const TKrellTryBlock& top = code.TryStack->Top();
        if (top.Depth != depth || (top.First <= target && target <= top.Last))
            return;
        PopTryBlock(code);
    }
}

void JumpToPosition(TKrellCode& code, int32_t target)
{
    // Most jumps stay inside the innermost open block (a routine's or the program's own try block).
    if (const TKrellTryStack& tries = *code.TryStack; tries.Count() != 0) {
        const TKrellTryBlock& top = tries.Top();
        if (!(top.First <= target && target <= top.Last) || top.Depth != code.CallStack.Count())
            PopBlocksLeftBy(code, target);
    }
    code.PC = target;
}

void LeaveTo(TKrellCode& code, int32_t target, bool explicitReturn)
{
    const int32_t depth = code.CallStack.Count();
    const int32_t destination = target >= 1 ? target : RoutineEnd(code);
    TKrellTryStack& tries = *code.TryStack;
    while (tries.Count() > 0 && tries.Top().Depth == depth) {
        const TKrellTryBlock block = tries.Top();
        if (target >= 1 && block.First <= destination && destination <= block.Last)
            break;
        const int32_t marker = HandlerMarker(code, block);
        if (marker != 0 && code.Prog[marker].Op == OP_FINALLY && code.PC < marker) {
            // Leaving the protected part of a try..finally: its finally code runs first, and the EXIT ON ERROR
            // closing it resumes this exit.
            PassWiths(code, code.PC, marker);
            code.PendingExits.push_back(TKrellPendingExit{target, depth, block.First, explicitReturn});
            code.PC = marker;
            return;
        }
        PopTryBlock(code);
    }
    if (destination > code.PC) {
        PassWiths(code, code.PC, destination);
    } else if (code.Prog[destination].Op == OP_SET_LABEL) {
        const int32_t height = code.Prog[destination].Res;
        while (code.WithStack.Count() > height)
            code.WithStack.Pop();
    }
    code.PC = destination;
    if (explicitReturn)
        code.ExplicitReturn = true;
}

bool ResumePendingExit(TKrellCode& code)
{
    if (code.PendingExits.empty() || code.TryStack->Count() == 0)
        return false;
    const TKrellPendingExit exit = code.PendingExits.back();
    const TKrellTryBlock& top = code.TryStack->Top();
    if (exit.Depth != code.CallStack.Count() || top.First != exit.BlockFirst || top.Depth != exit.Depth)
        return false;
    PopTryBlock(code);
    LeaveTo(code, exit.Target, exit.ExplicitReturn);
    return true;
}

// ---- unwinding --------------------------------------------------------------------------------------------------

namespace {

// Whether the pending error is of the class that the name id names or of a descendant; every error is an
// Exception.
bool ErrorIsOfClass(TKrellCode& code, int32_t classNameId)
{
    const std::string name = code.SymbolTable->GetName(classNameId);
    if (TextEquals(name, "Exception"))
        return true;
    const std::string& errorClass = code.Scripter->ErrorClassName;
    if (TextEquals(name, errorClass))
        return true;
    TKrellClassRec* c = code.ClassList != nullptr ? code.ClassList->FindClass(errorClass) : nullptr;
    // A chain of ancestors is short; the bound guards against a cycle of names.
    for (int32_t depth = 0; c != nullptr && depth < 256; ++depth) {
        if (TextEquals(c->Name, name))
            return true;
        c = c->Ancestor != nullptr    ? c->Ancestor
            : c->AncestorName.empty() ? nullptr
                                      : code.ClassList->FindClass(c->AncestorName);
    }
    return false;
}

} // namespace

void UnwindToHandler(TKrellCode& code)
{
    TKrellEngineCore& core = *code.Scripter;
    if (code.TryStack->Count() == 0) {
        code.PendingExits.clear();
        code.PC = code.Card;
        return;
    }
    int32_t start = code.PC;
    for (;;) {
        if (code.PC < 1 || code.PC > code.Card) {
            code.PC = code.Card;
            return;
        }
        const TKrellInstruction& ins = code.Prog[code.PC];
        const int32_t op = ins.Op;
        if (op == OP_RET) {
            OperRet(code);
            start = code.PC;
        } else if (op == OP_CATCH) {
            if (code.TryStack->InTopBlock(start) && (ins.Arg2 == 0 || ErrorIsOfClass(code, ins.Arg2))) {
                if (ins.Arg1 > 0)
                    code.SymbolTable->SetValue(ins.Arg1, core.ErrorValue);
                core.ClearError();
                ++code.PC;
                return;
            }
            start = ++code.PC;
        } else if (op == OP_FINALLY) {
            if (code.TryStack->InTopBlock(start))
                return;
            start = ++code.PC;
        } else if (op == OP_HALT) {
            return;
        } else if (op == OP_TRY_ON) {
            OperTryOn(code);
        } else if (op == OP_TRY_OFF) {
            OperTryOff(code);
        } else {
            ++code.PC;
        }
    }
}

// ---- routine calls ----------------------------------------------------------------------------------------------

intptr_t ReceiverKey(const Variant* selfSlot)
{
    const TKrellScriptObject* object = selfSlot != nullptr ? FindLiveScriptObject(*DerefVariant(selfSlot)) : nullptr;
    // Odd for a class, 2 without one.
    return object != nullptr && object->ClassRec != nullptr ? (intptr_t{object->ClassRec->ClassId} * 2) | 1 : 2;
}

void CallScriptRoutine(TKrellCode& code, int32_t routineId, int32_t argCount, bool mayOptimize, int32_t resId,
                       Variant* selfSlot, intptr_t receiverKey)
{
    code.ParamCount = argCount;
    TKrellInstruction& ins = code.Prog[code.PC];
    const bool isVirtual = routineId > 0 && code.SymbolTable->IsVirtual(routineId);
    if (isVirtual || ins.Cache3 != receiverKey)
        ins.CodeAddr = 0;
    ins.Cache3 = receiverKey;
    int32_t codeAddr = 0;
    if (ins.CodeAddr != 0 && code.Optimize) {
        // Kept from an earlier run, whose end turned the fast form back into CALL.
        routineId = ins.RoutineId;
        codeAddr = ins.CodeAddr;
        if (mayOptimize)
            ins.Op = OP_CALL_FOP;
    } else {
        const TKrellDelegate& delegate = RoutineDelegate(code, routineId);
        if (delegate.MethodDefinition != nullptr) {
            // A routine declared external runs its library routine.
            Variant* result = nullptr;
            if (resId > 0) {
                TKrellSymbolTable& st = *code.SymbolTable;
                st.SetKind(resId, KindVAR);
                if (st.GetAddress(resId) == KrellUndefinedValue())
                    st.AllocSlot(resId);
                result = st.GetAddress(resId);
            }
            ins.CodeAddr = 0;
            return CallHostMethod(code, *delegate.MethodDefinition, selfSlot, argCount, result);
        }
        routineId = delegate.Id;
        codeAddr = delegate.Address;
        // A virtual routine is looked up at every call: an override may answer the next one.
        if (!isVirtual) {
            ins.CodeAddr = codeAddr;
            ins.RoutineId = routineId;
            if (mayOptimize && code.Optimize)
                ins.Op = OP_CALL_FOP;
        }
    }
    EnterRoutine(code, routineId, codeAddr, argCount, resId, selfSlot, ins.RefMask);
}

void CallCachedRoutine(TKrellCode& code, Variant* selfSlot)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    code.ParamCount = ins.Arg2;
    EnterRoutine(code, ins.RoutineId, ins.CodeAddr, ins.Arg2, ins.Res, selfSlot, ins.RefMask);
}

// ---- the loop -----------------------------------------------------------------------------------------------------

// gcc merges the dispatch points of the loop into one unless told not to. The loop's table of places holds
// addresses of its labels, which a copy of the function made by inlining or cloning would not share.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-crossjumping"), noinline, noclone))
#else
__attribute__((noinline))
#endif
void Execute(TKrellCode& code, int32_t runMode, int32_t stopAt)
{
    if (runMode < rmRun || runMode > rmRunToNextLine) [[unlikely]]
        Assert(false, "Execute: run mode " + std::to_string(runMode));
    if (code.RunDepth >= KrellMaxRunDepth)
        throw TKrellScriptFailure("Stack overflow");
    TKrellEngineCore& core = *code.Scripter;
    code.Aborted = false;
    const int32_t savedMode = code.RunMode;
    code.RunMode = runMode;
    ++code.PC;
    const int32_t nextLine = code.FindNextLine();
    const int32_t depth0 = code.StepDepth();
    if (code.RunDepth == 0)
        code.RunThread = std::this_thread::get_id();
    ++code.RunDepth;
    code.SymbolTable->FixedArea = true;

    auto finish = [&] {
        if (--code.RunDepth == 0)
            code.RunThread = std::thread::id();
        code.RunMode = savedMode;
        if (code.Terminated && code.RunDepth == 0)
            code.SymbolTable->FixedArea = false;
        if (code.Terminated && code.Scripter != nullptr)
            code.Scripter->HandlerGateOpen = true;
    };

    TKrellSymbolTable& st = *code.SymbolTable;
    for (;;) {
        try {
            // The position in a register; code.PC is written before each instruction, for the handlers, the
            // hooks and the error report. Each target ends in a dispatch of its own (computed goto), which the
            // processor predicts per target.
#define VX_KRELL_GROUP_LABEL(Ident) &&group_##Ident,
            static const void* const targets[TargetCount] = {&&general, &&separator, &&passed_separator,
                                                             VX_KRELL_IN_LOOP_GROUPS(VX_KRELL_GROUP_LABEL)};
#undef VX_KRELL_GROUP_LABEL
            static const TDispatchTables tables = MakeDispatchTables(targets);
            int32_t pc = code.PC;
            TLoopRecords recs(st);
            const TKrellInstruction* ins = nullptr;
            bool watched = static_cast<bool>(core.OnRunning);
            // While no host watches the steps, a plain run passes the line markers in the loop.
            const bool plainRun = runMode == rmRun;
            const void* const* const unwatched = plainRun ? tables.Run.data() : tables.InLoop.data();
            // Whether the fast forms pass the line markers after them; breakpoints come and go with the handlers.
            bool passMarkers = plainRun && code.Breakpoints->Count() == 0;
            const void* const* kinds = watched ? tables.Watched.data() : unwatched;

#define VX_KRELL_GO_TO_INSTRUCTION()                                                                             \
    do {                                                                                                         \
        const auto slot_ = static_cast<uint32_t>(KrellHandlerSlot(ins->Op));                                     \
        if (slot_ >= static_cast<uint32_t>(KrellHandlerSlots)) [[unlikely]]                                   \
            goto general;                                                                                        \
        goto* kinds[slot_];                                                                                      \
    } while (false)
// The instruction at pc, known to be there.
#define VX_KRELL_DISPATCH_TO(at_)      \
    do {                               \
        code.PC = pc;                  \
        ins = (at_);                   \
        VX_KRELL_GO_TO_INSTRUCTION();  \
    } while (false)
#define VX_KRELL_DISPATCH()                                        \
    do {                                                           \
        code.PC = pc;                                              \
        if (pc < 1 || pc > code.Card) [[unlikely]]                 \
            ProgramCounterFault(pc);                               \
        ins = &code.Prog[static_cast<size_t>(pc)];                 \
        VX_KRELL_GO_TO_INSTRUCTION();                              \
    } while (false)

            VX_KRELL_DISPATCH();

        passed_separator : {
            // A plain run: without a breakpoint the marker, and the markers and no-ops after it, are one step.
            if (code.Breakpoints->Count() != 0) [[unlikely]]
                goto separator;
            const TKrellInstruction* at = nullptr;
            pc = PassLineMarkersAfter(code, *ins, pc, at);
            if (at != nullptr && !StopAsked(code))
                at = GoOnFrom(code, at, pc, true);
            if (at != nullptr)
                VX_KRELL_DISPATCH_TO(at);
            VX_KRELL_DISPATCH();
        }

        separator : {
            if (code.Breakpoints->Count() != 0 && code.CheckBreakpoint(code.PC)) {
                // Paused on the line: the run mode of this call stays for the next one.
                if (--code.RunDepth == 0)
                    code.RunThread = std::thread::id();
                return;
            }
            bool stop = false;
            switch (runMode) {
            case rmStepOver:
                stop = code.StepDepth() <= depth0 && code.IsStopPoint(code.PC);
                break;
            case rmTraceInto:
                stop = code.IsStopPoint(code.PC);
                break;
            case rmRunToLine:
                stop = code.PC == stopAt;
                break;
            case rmRunToNextLine:
                stop = code.PC == nextLine;
                break;
            default:
                break;
            }
            if (stop) {
                finish();
                return;
            }
            ++pc;
            recs.Refresh();
            watched = static_cast<bool>(core.OnRunning);
            kinds = watched ? tables.Watched.data() : unwatched;
            passMarkers = plainRun && code.Breakpoints->Count() == 0;
            VX_KRELL_DISPATCH();
        }

        general : {
            const int32_t op = ins->Op;
            if (watched) [[unlikely]] {
                bool handled = false;
                core.OnRunning(core.Owner, code.PC, handled);
                if (handled) {
                    if (code.Terminated)
                        goto stopped;
                    pc = code.PC;
                    recs.Refresh();
                    watched = static_cast<bool>(core.OnRunning);
                    kinds = watched ? tables.Watched.data() : unwatched;
                    passMarkers = plainRun && code.Breakpoints->Count() == 0;
                    VX_KRELL_DISPATCH();
                }
            }
            const auto slot = static_cast<uint32_t>(KrellHandlerSlot(op));
            const TKrellHandler handler = slot < KrellHandlers.size() ? KrellHandlers[slot] : nullptr;
            if (handler == nullptr) [[unlikely]]
                throw TKrellScriptFailure("Instruction " + GetOperatorName(op) + " cannot be executed");
            handler(code);
            if (code.Terminated)
                goto stopped;
            pc = code.PC;
            recs.Refresh();
            watched = static_cast<bool>(core.OnRunning);
            kinds = watched ? tables.Watched.data() : unwatched;
            passMarkers = plainRun && code.Breakpoints->Count() == 0;
            VX_KRELL_DISPATCH();
        }

#define VX_KRELL_GROUP_CODE(Ident)                              \
    group_##Ident:                                              \
    {                                                           \
        int32_t next = 0;                                                     \
        const TKrellInstruction* at = nullptr;                                \
        bool readHost = false;                                                \
        if (!RunInLoop(code, recs, *ins, OP_##Ident, pc, next, passMarkers, at, readHost)) \
            goto general;                                                     \
        if (at == nullptr && next == pc + 1 && next <= code.Card)             \
            at = &Following(code, *ins, next);                                \
        pc = next;                                                            \
        if constexpr (OP_##Ident == OP_CALL || OP_##Ident == OP_CREATE_REF || \
                      OP_##Ident == OP_PUT_PROPERTY) {                        \
            if ((OP_##Ident == OP_CREATE_REF && readHost) ||                  \
                (OP_##Ident == OP_CALL && (ins->Arg1 < 0 || ins->Res == 0)) || \
                OP_##Ident == OP_PUT_PROPERTY) {                              \
                recs.Refresh();                                               \
                watched = static_cast<bool>(core.OnRunning);                  \
                kinds = watched ? tables.Watched.data() : unwatched;          \
                passMarkers = plainRun && code.Breakpoints->Count() == 0;     \
            }                                                                 \
        }                                                                     \
        if (StopAsked(code)) [[unlikely]] {                                   \
            code.PC = pc;                                                     \
            goto stopped;                                                     \
        }                                                                     \
        if (at != nullptr) {                                                  \
            if constexpr (PassesOn(OP_##Ident))                               \
                at = GoOnFrom(code, at, pc, passMarkers);                     \
            if (at != nullptr)                                                \
                VX_KRELL_DISPATCH_TO(at);                                     \
        }                                                                     \
        VX_KRELL_DISPATCH();                                                  \
    }
            VX_KRELL_IN_LOOP_GROUPS(VX_KRELL_GROUP_CODE)
#undef VX_KRELL_GROUP_CODE
#undef VX_KRELL_DISPATCH
#undef VX_KRELL_DISPATCH_TO
#undef VX_KRELL_GO_TO_INSTRUCTION

        stopped:
            break;
        } catch (const EAbort&) {
            code.Terminated = true;
            code.Aborted = true;
            finish();
            throw EAbort("");
        } catch (const TKrellScriptFailure& e) {
            core.RecordError(e.Message(), 0);
            code.ErrorPos = code.PC;
            code.Terminated = true;
            break;
        } catch (const std::bad_alloc&) {
            // Memory ran out while the script ran: the run ends, the host goes on.
            core.RecordError("Out of memory", 0);
            code.ErrorPos = code.PC;
            code.Terminated = true;
            break;
        } catch (const Exception& e) {
            core.RecordError(e.Message(), 0);
            core.ErrorClassName = e.ClassName();
            core.RecordHostErrorObject(e);
            code.ErrorPos = code.PC;
            try {
                UnwindToHandler(code);
            } catch (const Exception& inner) {
                core.RecordError(inner.Message(), 0);
                code.Terminated = true;
                break;
            }
            if (code.Terminated)
                break;
        } catch (...) {
            // Not an exception of the script engine's family: it passes through, the loop's count kept right.
            finish();
            throw;
        }
    }
    finish();
}

// ---- nested runs --------------------------------------------------------------------------------------------------

namespace {

// Runs the CALL and HALT just appended at the program's end, restoring the machine afterwards. A run that ended
// anywhere but on that HALT (an engine failure, an abort, a HALT of the script) ends the outer run too; the
// activations it left above frameMark (the call frames before the call) end with it.
void RunAppendedCall(TKrellCode& code, size_t frameMark)
{
    const int32_t halt = code.AddInstruction(OP_HALT, 0, 0, 0);
    code.Optimize = false;
    try {
        Execute(code, rmRun, 0);
    } catch (...) {
        LeaveActivations(code, frameMark);
        code.RestoreState();
        throw;
    }
    const bool endedEarly = code.Terminated && code.PC != halt;
    if (code.Terminated)
        LeaveActivations(code, frameMark);
    code.RestoreState();
    if (endedEarly)
        code.Terminated = true;
}

} // namespace

void LeaveActivations(TKrellCode& code, size_t mark)
{
    const int32_t pc = code.PC;
    const bool explicitReturn = code.ExplicitReturn;
    while (code.Frames.size() > mark) {
        const size_t before = code.Frames.size();
        try {
            OperRet(code);
        } catch (const Exception&) {
            // The run's error is already recorded; a return that cannot complete leaves the rest to the next reset.
            if (code.Frames.size() >= before)
                break;
        }
    }
    code.PC = pc;
    code.ExplicitReturn = explicitReturn;
}

int32_t CallSubNested(TKrellCode& code, int32_t subId, int32_t argCount, Variant* self)
{
    const size_t frameMark = code.Frames.size();
    code.SaveState();
    int32_t resultId = 0;
    try {
        const int32_t scratch = code.SymbolTable->AppendVar(Unassigned, false);
        // A member reference names a method of the object it holds: its result goes to the scratch entry.
        resultId = subId < 0 ? 31 : code.SymbolTable->GetKind(subId) == KindREF ? scratch : subId + 1;
        code.PC = code.Card;
        const int32_t call = code.AddInstruction(OP_CALL, subId, argCount, resultId);
        code.Prog[call].RefMask = 0x0FFFFFFF;
        if (self != nullptr && subId > 0 && code.SymbolTable->GetKind(subId) == KindSUB) {
            // The routine is entered here with the given object as Self; its return lands on the HALT behind.
            code.PC = call;
            CallScriptRoutine(code, subId, argCount, false, resultId, self);
        }
    } catch (...) {
        code.RestoreState();
        throw;
    }
    RunAppendedCall(code, frameMark);
    return resultId;
}

void CallSubNestedWithValue(TKrellCode& code, int32_t subId, int32_t argCount, const Variant& value)
{
    const size_t frameMark = code.Frames.size();
    code.SaveState();
    try {
        const int32_t arg = code.SymbolTable->AppendVar(value, true);
        code.PC = code.Card;
        code.AddInstruction(OP_PUSH, arg, 0, 0);
        const int32_t call = code.AddInstruction(OP_CALL, subId, argCount, 0);
        code.Prog[call].RefMask = 0x0FFFFFFF;
    } catch (...) {
        code.RestoreState();
        throw;
    }
    RunAppendedCall(code, frameMark);
}

} // namespace vx
