// The code container of the p-code machine: the instruction record, the program that the compiler appends to,
// and the machine's state (stacks, switches, program counter) on which the machine's handlers work.
#pragma once

#include "rtl/Variants.h"
#include "script/core/KrellRunTime.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vx {

class TKrellEngineCore;
class TKrellSymbolTable;
class TKrellClassList;
class TKrellTryStack;
class TKrellBreakpointList;
class TKrellDebugInfo;

// One program position.
struct TKrellInstruction {
    int32_t Op = 0;
    int32_t Arg1 = 0;
    int32_t Arg2 = 0;
    int32_t Res = 0;
    // Bit k set: the k-th argument (from 1) may be bound to a var parameter.
    int32_t RefMask = 0;
    // 1 + the index of the instruction's entry in TKrellCode::DataCaches; 0 before the data path made one.
    int32_t DataCache = 0;
    // Cache fields of the instruction record. The fast operations read their operands' current slots from the
    // rows of Arg1, Arg2 and Res, which activations and a growing value area keep right, and keep no slot here.
    // What the fields hold depends on the instruction: a counter's fast step keeps its loop's shape (Cache1-3,
    // RoutineId, CodeAddr); the first of a run of WITH openings or closings its length (Cache1) and, as a
    // routine's first instruction, where its opening steps end (Cache2); a jump (GO and the fast GO_FALSE and
    // GO_TRUE) the instruction past the line markers where it lands (Cache1, CodeAddr its position); a PUT PROPERTY
    // that writes a host property straight, and a CREATE REF of a named host object, a site of TKrellCode::Sites
    // (Cache1, its address, 0 before one is made); the handlers of the other opcodes that cache a look-up their own.
    // A feature that uses a field reads the instruction's opcode first.
    intptr_t Cache1 = 0;
    intptr_t Cache2 = 0;
    intptr_t Cache3 = 0;
    int32_t CodeAddr = 0;
    int32_t RoutineId = 0;
    int32_t OrigOp = 0;
    int32_t MemberId = 0;
    // Column in the source line at which the instruction was emitted.
    int32_t Pos = 0;
    uint8_t StopPoint = 0;
};

// The program's instructions in blocks of a fixed size that never move once made: a handler may hold its
// instruction while host code or a nested run appends to the program.
class TKrellProgram {
public:
    static constexpr int BlockShift = 10;
    static constexpr size_t BlockSize = size_t{1} << BlockShift;

    explicit TKrellProgram(size_t size) { resize(size); }

    TKrellInstruction& operator[](size_t pos) { return blocks_[pos >> BlockShift][pos & (BlockSize - 1)]; }
    const TKrellInstruction& operator[](size_t pos) const { return blocks_[pos >> BlockShift][pos & (BlockSize - 1)]; }
    size_t size() const { return size_; }
    // Grows to size positions, the new ones empty; the program never shrinks.
    void resize(size_t size);
    // Empties every position.
    void Clear();

private:
    std::vector<std::unique_ptr<TKrellInstruction[]>> blocks_;
    size_t size_ = 0;
};

// Evaluates a breakpoint condition in the named language and stores its value; false when no parser of that
// language is registered. The scripter installs it (its expression evaluation); without it a condition holds.
using TKrellConditionEvaluator =
    std::function<bool(const std::string& languageName, const std::string& condition, Variant& value)>;

// What an element access or a field read found on its last execution: the object its operand held (address,
// serial and the count of removed objects then), and where the element or the field sits. The handler takes it
// again only while the operand holds the same object and no object has gone meanwhile; the rest is checked on
// each use.
struct TKrellDataCache {
    const void* Object = nullptr;
    uint64_t Serial = 0;
    uint64_t Removals = 0;
    // 0 unfilled; else the handler's own kind of entry.
    int32_t Kind = 0;
    int32_t Type = 0;
    // The element array, the property or the class record, as the kind says.
    void* Target = nullptr;
    // A value read on each use: the reference to an array's storage, a lower bound.
    const Variant* Storage = nullptr;
    const Variant* Low = nullptr;
    const void* StorageObject = nullptr;
    uint64_t StorageSerial = 0;
    const void* Instance = nullptr;
    // A result slot found usable (a slot of the value area) on an earlier execution.
    const Variant* Result = nullptr;
    // The case rule of member names that the look-up followed.
    bool UpCase = false;
    // An element read whose result only an operator reads next: a Variant element is answered as its value.
    bool ReadOnlyUse = false;
};

// What a handler keeps for an instruction beyond the instruction's own fields, of the handler's own kind.
struct TKrellSite {
    virtual ~TKrellSite() = default;
};

// An exit (leaving the routine, break, continue, return) that waits for the finally code of a try block it
// leaves: the EXIT ON ERROR at the end of that finally part resumes it.
struct TKrellPendingExit {
    // Where the exit goes: a position, or 0 for the end of the routine.
    int32_t Target = 0;
    // The call depth of the activation that exits and the TRY_ON of the block whose finally code runs.
    int32_t Depth = 0;
    int32_t BlockFirst = 0;
    // RETURN: ExplicitReturn is set when the exit completes.
    bool ExplicitReturn = false;
};

// What a call of a script routine keeps until its RET: where to return, the routine and the id that takes its
// result.
struct TKrellCallFrame {
    int32_t ReturnPC = 0;
    int32_t RoutineId = 0;
    int32_t ResId = 0;
    // The wrappers of host objects made before the routine was entered: its end frees only those made after.
    size_t TempObjectsMark = 0;
    // The var parameters re-pointed at the caller's slots (an id and its own slot each, on RefParamStack) and
    // the alias cells made for them, which the return undoes.
    int32_t Aliases = 0;
    int32_t Cells = 0;
    // The slots after the locals that hold copies of arguments given to parameters the routine never assigns.
    int32_t Copies = 0;
    // Entered by the short entry: each alias is a parameter the routine never assigns, re-pointed at its copy of a
    // plain scalar, and the copies own nothing when it returns.
    bool ScalarCopies = false;
};

// The frames of the active calls, the innermost last. Every call pushes one and its return pops it: the block only
// grows, so that a push is a store.
class TKrellCallFrames {
public:
    // Inline: every routine entry pushes one.
    [[gnu::always_inline]] void push_back(const TKrellCallFrame& frame)
    {
        // The capacity is kept apart: the count of the vector would take a division by the frame's size.
        if (count_ == capacity_) [[unlikely]] {
            items_.resize(items_.empty() ? 64 : items_.size() * 2);
            capacity_ = items_.size();
        }
        items_[count_++] = frame;
    }
    void pop_back() { --count_; }
    TKrellCallFrame& back() { return items_[count_ - 1]; }
    const TKrellCallFrame& back() const { return items_[count_ - 1]; }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    void clear() { count_ = 0; }

private:
    std::vector<TKrellCallFrame> items_;
    size_t count_ = 0;
    size_t capacity_ = 0;
};

class TKrellCode {
public:
    // Script routines nest at most this deep; a deeper call ends the run with "Stack overflow".
    static constexpr int32_t MaxCallDepth = 200000;

    explicit TKrellCode(TKrellEngineCore* scripter);
    ~TKrellCode();
    TKrellCode(const TKrellCode&) = delete;
    TKrellCode& operator=(const TKrellCode&) = delete;

    // Empties the stacks and the program; the scripter calls it before compiling and when it drops its code.
    void Clear();
    // Appends an instruction and returns its position.
    int32_t AddInstruction(int32_t op, int32_t arg1, int32_t arg2, int32_t res, uint8_t stopPoint = 0);
    // Keeps the opcodes as emitted, before runs rewrite them.
    void SaveOrigOps();
    // The opcode and position of the first instruction after PC that is not a SEPARATOR; 0 and Card + 1 past
    // the end.
    int32_t NextOp(int32_t& pos) const;
    // Arg1 of the nearest USE LANG at or before PC; 0 when none precedes it.
    int32_t CurrentLanguage() const;
    // True at the first UPCASE ON before pos, false at the first UPCASE OFF, true when neither is found.
    bool IsUpCaseAt(int32_t pos) const;

    void PopValue(Variant& v);
    Variant* PopPtr() { return static_cast<Variant*>(Stack.PopPtr()); }
    // The address of the data field of the final Variant behind the popped operand.
    void* PopDeref();

    void SaveState();
    void RestoreState();

    // ---- positions for the debugger and the error report
    // Whether the breakpoint at a position (if any) stops the run now; counts its passes.
    bool CheckBreakpoint(int32_t position);
    // Whether the line starting at a SEPARATOR position holds an instruction at which stepping stops.
    bool IsStopPoint(int32_t position) const;
    // The first SEPARATOR at or after PC; Card when none; -1 when PC is outside 1..Card.
    int32_t FindNextLine() const;
    // Arg1 (module) and Arg2 (0-based line) of the nearest SEPARATOR at or before PC, and Arg1 of the nearest
    // BEGIN METHOD; 0, -1 and 0 when PC is outside 1..Card.
    int32_t GetModuleIndex() const { return GetModuleIndexAt(PC); }
    int32_t GetModuleIndexAt(int32_t position) const;
    int32_t GetLineNumber() const;
    int32_t GetMethodId() const;

    // ---- code maintenance (KrellCodeMaintenance.cpp)
    // Turns the label operands of the jumps in first..last into program positions: a jump lands on the SEPARATOR
    // of its line, past NOPs, and a jump to a GO takes that GO's target (one step). A jump without a placed label
    // leaves Card at the jump and raises "Label not found".
    void FixupLabels(int32_t first, int32_t last);
    // The peephole pass over first..last: drops the resolution of names local to routines, the unused results of
    // calls, and folds "operator into temporary; target := temporary" into the operator.
    void OptimizeCode(int32_t first, int32_t last);
    // Replaces the uses of a name resolved late by the id found for it, in the whole program.
    void RebindId(int32_t oldId, int32_t newId);
    // The first CREATE OBJECT of class id; Card when there is none.
    int32_t FindCreateObject(int32_t id) const;
    void RemoveTrailingNops();
    // Saves the machine state that ResetRunData returns to.
    void MarkBaseline();
    // Back to the baseline after a run: instructions appended by the run are dropped, CALL(FOP) becomes CALL, the
    // run's stacks are emptied.
    void ResetRunData();
    // The program listing ("Code.dmp"); written, with its closing lines, also when a line fails, whose error is
    // raised afterwards.
    void Dump(const std::string& fileName) const;

    // The instruction at a position; positions outside 0..Card raise the list-index error.
    TKrellInstruction& At(int32_t pos);
    const TKrellInstruction& At(int32_t pos) const;

    Variant AssignTarget;
    TKrellEngineCore* Scripter;
    TKrellSymbolTable* SymbolTable = nullptr;
    TKrellClassList* ClassList = nullptr;
    TKrellFastStack Stack;
    // Positions 1..Card hold the program; position 0 is never executed.
    TKrellProgram Prog;
    int32_t Card = 0;
    int32_t PC = 0;
    int32_t ErrorPos = 0;
    int32_t RunDepth = 0;
    TKrellStack NamespaceStack;
    TKrellStack WithStack;
    TKrellGrowingStack CallStack{MaxCallDepth + 1};
    TKrellTryStack* TryStack = nullptr;
    TKrellBreakpointList* Breakpoints = nullptr;
    bool DebugEnabled = true;
    TKrellDebugInfo* DebugInfo = nullptr;
    TKrellStack StateStack;
    TKrellGrowingStack RefParamStack{8 * MaxCallDepth};
    // The active calls of script routines, innermost last; the operand stack keeps only operands.
    TKrellCallFrames Frames;
    // The depth of the operand stack as the debugger's step-over counts it: operands and three cells per call.
    int32_t StepDepth() const { return Stack.Count() + 3 * static_cast<int32_t>(Frames.size()); }
    // Operand slots pushed from an object's storage with that object's serial, so that a var parameter bound to
    // one checks the object before each use; the newest last; emptied when PushedOwnersLimit is reached.
    std::vector<std::pair<const Variant*, uint64_t>> PushedOwners;
    static constexpr size_t PushedOwnersLimit = 256;
    // The references through which var parameters bound into objects' storage are reached while their routine
    // runs; the newest last.
    std::deque<Variant> AliasCells;
    // The copies of records that value parameters received, each with the call depth of its routine; a return
    // frees those of its depth and deeper (activations that an exception left without returning).
    std::vector<std::pair<int32_t, Variant>> ParamRecordCopies;
    bool Optimize = true;
    // Set by HALT, by engine failures and by the host's Terminate, which may call from another thread (a watchdog
    // timer): the loop stops after the instruction in progress.
    std::atomic<bool> Terminated = false;
    // The host's Terminate during a run (from any thread): the run ends as stopped, not as completed; the scripter
    // reports it and clears it.
    std::atomic<bool> StopRequested = false;
    // The thread of the outermost run in progress; no thread between runs.
    std::atomic<std::thread::id> RunThread;
    bool CheckParamCount = true;
    bool ExplicitReturn = false;
    bool SubRun = false;
    Variant SavedResult;
    int32_t ParamCount = 0;
    int32_t RunMode = 0;
    Variant ThisValue;
    // Positions of the GO instructions run at start and at end, filled by the compiled-module loader.
    TKrellIds InitializationList;
    TKrellIds FinalizationList;
    bool UpCase = false;
    bool VBArrays = false;
    bool ZeroBasedStrings = false;
    Variant ScratchResult;
    bool GlobalHalt = false;
    TKrellIds EvalWithIds;
    bool Aborted = false;
    Variant PropertyValue;
    // Script objects wrapping host objects returned by host calls; DESTROY TEMP OBJECTS frees them.
    std::vector<TObject*> TempObjects;
    // The record and static-array objects that the last host calls made for their results, with their serials,
    // the newest last: nothing but a call's result slot refers to one until an assignment copies it or takes it as
    // its own, or a host call takes its bytes, and then it goes.
    std::vector<std::pair<const class TKrellScriptObject*, uint64_t>> HandedHostResults;
    static constexpr size_t HandedHostResultsLimit = 8;
    // Whether object is one of them; ForgetHandedHostResult drops it from the list.
    bool IsHandedHostResultObject(const class TKrellScriptObject& object, uint64_t serial) const;
    void ForgetHandedHostResult(const class TKrellScriptObject& object);
    // The slots that hold host variables' values for the operands that reach them by address (a var argument),
    // one per variable, each with the value it last had from or gave to the host: what a call changed there goes
    // back to the host when the call returns.
    struct THostVariableSlot {
        Variant* Slot;
        class TKrellVariableDefinition* Variable;
        Variant Given;
    };
    std::vector<THostVariableSlot> HostVariableSlots;
    // Writes each changed slot back to its host variable and reads the others afresh.
    void WriteBackHostVariables();

    // ---- execution-loop state
    TKrellConditionEvaluator EvaluateCondition;
    // Exits waiting for finally code, innermost last.
    std::vector<TKrellPendingExit> PendingExits;
    // The entries that instructions of the data path keep (TKrellInstruction::DataCache).
    std::vector<TKrellDataCache> DataCaches;
    // The instruction's entry, made empty when it has none.
    [[gnu::always_inline]] TKrellDataCache& DataCacheOf(TKrellInstruction& ins)
    {
        if (ins.DataCache <= 0 || static_cast<size_t>(ins.DataCache) > DataCaches.size()) [[unlikely]]
            return NewDataCache(ins);
        return DataCaches[static_cast<size_t>(ins.DataCache) - 1];
    }
    TKrellDataCache& NewDataCache(TKrellInstruction& ins);
    // The sites that instructions keep, at most one per program position (the site of position p at p), each kept
    // in place until the program is emptied: an instruction that a run appends again at a position takes its
    // site up again.
    std::vector<std::unique_ptr<TKrellSite>> Sites;

private:
    void GrowIfNeeded();
};

} // namespace vx
