#include "script/core/KrellEngineCore.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellScriptObjects.h"
#include "script/machine/KrellHandlers.h"
#include "script/core/KrellSymbolTable.h"

namespace vx {

void OperUseNamespace(TKrellCode& code)
{
    code.NamespaceStack.PushUnique(code.Prog[code.PC].Arg1);
    ++code.PC;
}

void OperEndOfNamespace(TKrellCode& code)
{
    code.NamespaceStack.Remove(code.Prog[code.PC].Arg1);
    ++code.PC;
}

namespace {

// The length of the run of WITH openings or closings that started at from and ends before the program counter,
// noted in the run's first instruction for the execution loop, which passes a noted run as one step. Nothing
// rewrites these instructions or puts others between them: the count holds for the program's life.
void NoteWithRun(TKrellCode& code, int32_t from)
{
    if (const int32_t length = NotedWithRunLength(code, from, code.PC); length > 0)
        code.Prog[static_cast<size_t>(from)].Cache1 = length;
}

} // namespace

void OperBeginWith(TKrellCode& code)
{
    // A run of nested WITH openings is one step; entered inside the run, it starts over from the run's start.
    const bool inside = code.PC > 1 && code.Prog[code.PC - 1].Op == OP_BEGIN_WITH;
    if (inside)
        --code.PC;
    const int32_t from = code.PC;
    while (code.PC <= code.Card && code.Prog[code.PC].Op == OP_BEGIN_WITH) {
        code.WithStack.Push(code.Prog[code.PC].Arg1);
        ++code.PC;
    }
    // A run entered inside has its start one step back, which may be inside too: not noted.
    if (!inside)
        NoteWithRun(code, from);
}

void OperEndWith(TKrellCode& code)
{
    const int32_t from = code.PC;
    while (code.PC <= code.Card && code.Prog[code.PC].Op == OP_END_WITH) {
        if (code.WithStack.Count() > 0)
            code.WithStack.Pop();
        ++code.PC;
    }
    NoteWithRun(code, from);
}

void OperDestroyTempObjects(TKrellCode& code)
{
    TKrellScriptObjectList& objects = *code.Scripter->ScriptObjects;
    // A routine's end frees the wrappers made while it ran, not those its callers still hold.
    const size_t mark = code.Frames.empty() ? 0 : code.Frames.back().TempObjectsMark;
    while (code.TempObjects.size() > mark) {
        TObject* held = code.TempObjects.back();
        code.TempObjects.pop_back();
        // The statement may have freed it (a script's Free of an object it was just handed): asked first, before
        // anything reads the object.
        if (held == nullptr || !IsLiveInstance(held))
            continue;
        auto* object = dynamic_cast<TKrellScriptObject*>(held);
        if (object != nullptr && objects.IsLiveObject(object))
            objects.RemoveObject(object);
    }
    ++code.PC;
}

namespace {

// The live script object that the value of id holds; nil for anything else.
TKrellScriptObject* LiveObjectOf(TKrellCode& code, int32_t id)
{
    Variant v;
    code.SymbolTable->GetVariant(id, v);
    TKrellScriptObject* object = FindLiveScriptObject(v);
    return object != nullptr && code.Scripter->ScriptObjects->IsLiveObject(object) ? object : nullptr;
}

// Class kind of script records.
constexpr uint8_t RecordClassKind = 2;

} // namespace

void OperDestroyLocalVar(TKrellCode& code)
{
    // The locals that a routine's end destroys come one after another: while no host watches the steps, the run of
    // them is one step. Most hold no object (nor a reference, which may lead to one) and are passed at a glance.
    const TKrellSymbolTable& st = *code.SymbolTable;
    const bool watched = static_cast<bool>(code.Scripter->OnRunning);
    for (;;) {
        const TKrellInstruction& ins = code.Prog[code.PC];
        const Variant* held = ins.Arg1 > 0 ? st.Rec(ins.Arg1).Addr : nullptr;
        if (held == nullptr || held->VType == varMachineObject || held->VType == varMachineRef)
            if (TKrellScriptObject* object = LiveObjectOf(code, ins.Arg1)) {
                const bool record = object->ClassRec != nullptr && object->ClassRec->Kind == RecordClassKind;
                if (record || object->Intf != nullptr) {
                    object->Intf = nullptr;
                    code.Scripter->ScriptObjects->RemoveObject(object);
                }
            }
        ++code.PC;
        if (watched || code.PC > code.Card || code.Prog[code.PC].Op != OP_DESTROY_LOCAL_VAR)
            return;
    }
}

void OperDestroyIntf(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    TKrellScriptObject* object = LiveObjectOf(code, ins.Arg1);
    if (object != nullptr && object->Intf != nullptr) {
        if (object->InterfaceAddress != nullptr)
            *static_cast<void**>(object->InterfaceAddress) = nullptr;
        object->Intf = nullptr;
        object->IntfObject = nullptr;
        if (ins.Res == 0)
            code.Scripter->ScriptObjects->RemoveObject(object);
    }
    ++code.PC;
}

} // namespace vx
