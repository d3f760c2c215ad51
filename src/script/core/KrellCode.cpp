/*
 * Holds a script's instructions with the stacks and flags of its run, and answers questions about
 * positions in them. Instructions are numbered from 1 to Card, the last one in use; slots past
 * Card are spare room. AddInstruction appends at Card + 1, and PC is the position that most
 * look-ups start from. Line, module, language and case mode are not stored per instruction: they
 * are found by scanning back to the nearest marker instruction. SaveState and RestoreState bracket
 * a nested run, and restoring Card drops whatever that run appended.
 */
#include "script/core/KrellCode.h"

#include "script/core/KrellCodeStacks.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellSymbolTable.h"

#include <algorithm>

namespace vx {

namespace {

constexpr size_t InitialProgSize = 64;

[[noreturn]] void PositionError(int64_t pos)
{
    throw EListError("List index out of bounds (" + std::to_string(pos) + ")");
}

} // namespace

TKrellCode::TKrellCode(TKrellEngineCore* scripter) : Scripter(scripter), Prog(InitialProgSize)
{
    // The call stack starts with a 0 at its bottom; Clear puts the same entry back.
    CallStack.Push(0);
    TryStack = new TKrellTryStack;
    Breakpoints = new TKrellBreakpointList;
    DebugInfo = new TKrellDebugInfo;
}

TKrellCode::~TKrellCode()
{
    delete DebugInfo;
    delete Breakpoints;
    delete TryStack;
}

// Gives ins a new cache entry and stores its number counted from 1, so that 0 means no entry. With
// Card at 100, the call that finds 1125 entries empties the list first. References to entries
// obtained earlier do not survive that.
TKrellDataCache& TKrellCode::NewDataCache(TKrellInstruction& ins)
{
    // Instructions that runs appended and dropped again leave their entries behind: past one per instruction (and
    // a margin) every entry goes and the instructions make theirs again.
    if (DataCaches.size() > static_cast<size_t>(Card) + 1024) {
        DataCaches.clear();
        for (int32_t i = 1; i <= Card; ++i)
            Prog[static_cast<size_t>(i)].DataCache = 0;
    }
    DataCaches.emplace_back();
    // Set after the possible reset above, which zeroes the numbers of all instructions up to Card,
    // ins included.
    ins.DataCache = static_cast<int32_t>(DataCaches.size());
    return DataCaches.back();
}

void TKrellCode::Clear()
{
    TempObjects.clear();
    Stack.Clear();
    Frames.clear();
    NamespaceStack.Clear();
    WithStack.Clear();
    CallStack.Clear();
    CallStack.Push(0);
    StateStack.Clear();
    RefParamStack.Clear();
    PushedOwners.clear();
    AliasCells.clear();
    ParamRecordCopies.clear();
    TryStack->Clear();
    Breakpoints->Clear();
    DebugInfo->Clear();
    PendingExits.clear();
    DataCaches.clear();
    if (SymbolTable != nullptr)
        SymbolTable->FixedArea = false;
    DebugEnabled = true;
    Card = 0;
    PC = 0;
    RunDepth = 0;
    RunThread = std::thread::id();
    GlobalHalt = false;
    InitializationList.Clear();
    FinalizationList.Clear();
    EvalWithIds.Clear();
    Prog.Clear();
    Sites.clear();
}

// Rounds up to whole blocks and never shrinks. Blocks already made stay where they are, so
// references to instructions remain valid while the program grows.
void TKrellProgram::resize(size_t size)
{
    const size_t blocks = (size + BlockSize - 1) >> BlockShift;
    while (blocks_.size() < blocks)
        blocks_.push_back(std::make_unique<TKrellInstruction[]>(BlockSize));
    size_ = std::max(size_, size);
}

// Puts every slot back to its default but keeps the blocks and the size for the next program.
void TKrellProgram::Clear()
{
    for (size_t pos = 0; pos < size_; ++pos)
        (*this)[pos] = TKrellInstruction{};
}

// Address and serial must both match: the memory of a freed object can be used again for another
// one, so the address alone proves nothing.
bool TKrellCode::IsHandedHostResultObject(const TKrellScriptObject& object, uint64_t serial) const
{
    for (const auto& [handed, handedSerial] : HandedHostResults)
        if (handed == &object && handedSerial == serial)
            return true;
    return false;
}

void TKrellCode::ForgetHandedHostResult(const TKrellScriptObject& object)
{
    std::erase_if(HandedHostResults, [&object](const auto& entry) { return entry.first == &object; });
}

// Synchronises in both directions: a slot that still equals Given is refreshed from the host
// variable, a changed one is written to it.
void TKrellCode::WriteBackHostVariables()
{
    for (size_t i = 0; i < HostVariableSlots.size(); ++i) {
        THostVariableSlot& s = HostVariableSlots[i];
        if (s.Slot->VType == s.Given.VType && *s.Slot == s.Given) {
            // Unchanged here: the slot takes what the host (or a direct write) left there.
            s.Variable->GetVarValue(Scripter, *s.Slot);
            s.Given = *s.Slot;
            continue;
        }
        // Recorded before the host is called, so a nested pass sees this slot as unchanged and
        // does not write it again.
        s.Given = *s.Slot;
        // Taken by value: the write may run host code that reaches the slots again.
        TKrellVariableDefinition* variable = s.Variable;
        const Variant value = s.Given;
        variable->SetVarValue(Scripter, value);
    }
}

// Keeps at least 10 spare slots past Card. With the first 64 slots, Card 53 leaves 10 and nothing
// happens; Card 54 leaves 9 and the size becomes 310.
void TKrellCode::GrowIfNeeded()
{
    auto spare = static_cast<int64_t>(Prog.size()) - 1 - Card;
    if (spare < 10)
        Prog.resize(static_cast<size_t>(Card) + 256);
}

int32_t TKrellCode::AddInstruction(int32_t op, int32_t arg1, int32_t arg2, int32_t res, uint8_t stopPoint)
{
    GrowIfNeeded();
    ++Card;
    TKrellInstruction& r = Prog[Card];
    // The slot may still hold an instruction dropped when RestoreState lowered Card, so every
    // field is reset first.
    r = TKrellInstruction{};
    r.Op = op;
    r.Arg1 = arg1;
    r.Arg2 = arg2;
    r.Res = res;
    r.OrigOp = op;
    r.MemberId = 0;
    r.StopPoint = stopPoint;
    return Card;
}

void TKrellCode::SaveOrigOps()
{
    for (int32_t i = 1; i <= Card; ++i)
        Prog[i].OrigOp = Prog[i].Op;
}

// Finds the next operation after PC, skipping line separators. At the end of the code it returns 0
// and pos is left at Card + 1.
int32_t TKrellCode::NextOp(int32_t& pos) const
{
    pos = PC + 1;
    while (pos <= Card && Prog[pos].Op == OP_SEPARATOR)
        ++pos;
    return pos <= Card ? Prog[pos].Op : 0;
}

// The nearest OP_USE_LANG at or before PC decides; its Arg1 is a name id of the symbol table, 0
// when there is none.
int32_t TKrellCode::CurrentLanguage() const
{
    for (int32_t i = std::min(PC, Card); i >= 1; --i)
        if (Prog[i].Op == OP_USE_LANG)
            return Prog[i].Arg1;
    return 0;
}

bool TKrellCode::IsUpCaseAt(int32_t pos) const
{
    for (int32_t i = std::min(pos, Card); i >= 1; --i) {
        if (Prog[i].Op == OP_UPCASE_ON)
            return true;
        if (Prog[i].Op == OP_UPCASE_OFF)
            return false;
    }
    // Upper-casing is on until an instruction turns it off.
    return true;
}

void TKrellCode::PopValue(Variant& v)
{
    v = *DerefVariant(PopPtr());
}

// Hands out the address of the value inside the variable itself, not of a copy, so writing through
// it changes the variable.
void* TKrellCode::PopDeref()
{
    return &DerefVariant(PopPtr())->VRaw;
}

void TKrellCode::SaveState()
{
    StateStack.Push(PC);
    StateStack.Push(Card);
    StateStack.Push(Optimize);
    StateStack.Push(Terminated);
    StateStack.Push(CheckParamCount);
    StateStack.Push(SubRun);
}

// Pops in exactly the reverse order of SaveState; a value added to one must be added at the
// mirrored place in the other.
void TKrellCode::RestoreState()
{
    SubRun = StateStack.Pop() != 0;
    CheckParamCount = StateStack.Pop() != 0;
    // A stop requested while a nested run was in progress ends the outer run too.
    Terminated = StateStack.Pop() != 0 || StopRequested;
    Optimize = StateStack.Pop() != 0;
    Card = static_cast<int32_t>(StateStack.Pop());
    PC = static_cast<int32_t>(StateStack.Pop());
}

// ---- positions ---------------------------------------------------------------------------------------------------

bool TKrellCode::CheckBreakpoint(int32_t position)
{
    TKrellBreakpoint* b = Breakpoints->Find(position);
    if (b == nullptr)
        return false;
    // Counts a hit, with -1 standing for not yet counted, and is true only on the hit that reaches
    // PassCount. With PassCount 3 the third hit stops, the fourth does not.
    auto countPass = [b] {
        if (b->HitCount == -1)
            b->HitCount = 0;
        ++b->HitCount;
        return b->HitCount == b->PassCount;
    };
    if (b->Condition.empty())
        return b->PassCount == 0 || countPass();
    if (!EvaluateCondition)
        return true;
    std::string language;
    const int32_t ns = CurrentLanguage();
    if (ns != 0 && SymbolTable != nullptr) {
        language = SymbolTable->GetName(ns);
        const size_t cut = language.find("Namespace");
        // A name such as "FooNamespace" gives the language "Foo"; a name without that ending part
        // gives an empty language.
        language = cut == std::string::npos ? std::string() : language.substr(0, cut);
    }
    Variant value;
    // A condition that fails to evaluate or is not boolean stops the run without counting a hit.
    if (!EvaluateCondition(language, b->Condition, value) || value.VType != varBoolean)
        return true;
    // Hits with a false condition do not count towards PassCount.
    if (!value.AsBoolean())
        return false;
    return b->PassCount == 0 || countPass();
}

bool TKrellCode::IsStopPoint(int32_t position) const
{
    if (position < 1 || position >= Card)
        return false;
    // At the end of a line the separator that follows decides alone; otherwise a mark on this
    // instruction or on any later one of the same line is enough.
    if (Prog[position + 1].Op == OP_SEPARATOR)
        return Prog[position + 1].StopPoint != 0;
    if (Prog[position].StopPoint != 0)
        return true;
    for (int32_t i = position + 1; i <= Card; ++i) {
        if (Prog[i].Op == OP_SEPARATOR)
            return false;
        if (Prog[i].StopPoint != 0)
            return true;
    }
    return false;
}

// The search begins at PC itself, so a PC standing on a separator gives its own position. On the
// last line the answer is Card, outside the code -1.
int32_t TKrellCode::FindNextLine() const
{
    if (PC < 1 || PC > Card)
        return -1;
    for (int32_t i = PC; i <= Card; ++i)
        if (Prog[i].Op == OP_SEPARATOR)
            return i;
    return Card;
}

int32_t TKrellCode::GetModuleIndexAt(int32_t position) const
{
    if (position < 1 || position > Card)
        return 0;
    // Position 0 reads as the SEPARATOR of module 0, line 0.
    int32_t i = position;
    // Ends at position 0 at the latest, so code ahead of the first separator belongs to module 0.
    while (Prog[i].Op != OP_SEPARATOR)
        --i;
    return Prog[i].Arg1;
}

int32_t TKrellCode::GetLineNumber() const
{
    if (PC < 1 || PC > Card)
        return -1;
    int32_t i = PC;
    while (Prog[i].Op != OP_SEPARATOR)
        --i;
    // A separator carries the module in Arg1 and the line in Arg2.
    return Prog[i].Arg2;
}

int32_t TKrellCode::GetMethodId() const
{
    if (PC < 1 || PC > Card)
        return 0;
    for (int32_t i = PC; i >= 1; --i)
        if (Prog[i].Op == OP_BEGIN_METHOD)
            return Prog[i].Arg1;
    return 0;
}

TKrellInstruction& TKrellCode::At(int32_t pos)
{
    // Position 0 is accepted, as the backward scans rely on it; the spare slots past Card are
    // refused although they exist.
    if (pos < 0 || pos > Card)
        PositionError(pos);
    return Prog[pos];
}

const TKrellInstruction& TKrellCode::At(int32_t pos) const
{
    if (pos < 0 || pos > Card)
        PositionError(pos);
    return Prog[pos];
}

} // namespace vx
