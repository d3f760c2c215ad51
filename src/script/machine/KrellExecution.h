// The execution loop of the p-code machine and the routines that move the program counter across routines and
// try blocks: running in the five run modes, unwinding to a handler after an error, entering a script routine,
// leaving blocks through their finally code, and calling a script routine in a nested run.
#pragma once

#include "rtl/Variants.h"
#include "script/core/KrellCode.h"

#include <cstdint>

namespace vx {

class TKrellScriptObject;

// Run modes of Execute.
enum : int32_t { rmRun = 0, rmStepOver = 1, rmTraceInto = 2, rmRunToLine = 3, rmRunToNextLine = 4 };

// Nested runs (routines called from handlers and from the host) deeper than this end the run with
// "Stack overflow".
inline constexpr int32_t KrellMaxRunDepth = 256;

// Runs from the instruction after PC until the program terminates or a breakpoint or the run mode pauses it at
// a line's SEPARATOR. StopAt is the position RunToLine stops at; 0 otherwise. A run mode outside 0..4 is a
// host mistake (assertion error).
void Execute(TKrellCode& code, int32_t runMode, int32_t stopAt);

// Moves PC to the FINALLY or CATCH that handles the pending error, or to the end of the program.
void UnwindToHandler(TKrellCode& code);

// Enters a script routine from the CALL at PC with argCount arguments on the operand stack; its Self refers to
// selfSlot and its result goes to resId. The CALL keeps the routine it reached for later executions; receiverKey
// (ReceiverKey, or 0 when the routine does not depend on the receiver) is kept with it, and a routine kept for
// another key is looked up again.
void CallScriptRoutine(TKrellCode& code, int32_t routineId, int32_t argCount, bool mayOptimize, int32_t resId,
                       Variant* selfSlot, intptr_t receiverKey = 0);
// What a routine found by its name on the receiver depends on: the class of the object a Self slot holds (never 0).
intptr_t ReceiverKey(const Variant* selfSlot);

// Leaves the current position for target (0: the end of the routine), running on the way the finally code of
// every try..finally left; RETURN sets ExplicitReturn once the exit completes.
void LeaveTo(TKrellCode& code, int32_t target, bool explicitReturn);

// Closes the innermost try block, dropping an exit that waited for its finally code.
void PopTryBlock(TKrellCode& code);
// Closes the try blocks of the current activation that a jump to target leaves.
void PopBlocksLeftBy(TKrellCode& code, int32_t target);
// A jump: PC := target, leaving the try blocks that the target lies outside of.
void JumpToPosition(TKrellCode& code, int32_t target);
// At the EXIT ON ERROR closing a finally part: continues the exit that waited for it; false when none did.
bool ResumePendingExit(TKrellCode& code);
// The fast form of a call: the routine cached in the CALL at PC, its Self referring to selfSlot.
void CallCachedRoutine(TKrellCode& code, Variant* selfSlot);

// Returns from every activation above the first mark call frames, as their RET would (var parameters given back,
// locals and the value area restored); PC stays. For activations that a run ended by a failure or a halt left.
void LeaveActivations(TKrellCode& code, size_t mark);

// Calls a script routine in a nested run with argCount arguments already pushed; answers the id holding the
// result. A member reference (REF) calls the method of that name on the object it holds. The caller brackets it
// with the symbol table's PushCard and PopCard. A script routine given a self is entered with that value as Self.
int32_t CallSubNested(TKrellCode& code, int32_t subId, int32_t argCount, Variant* self = nullptr);
// The same with one argument holding a copy of value; no result.
void CallSubNestedWithValue(TKrellCode& code, int32_t subId, int32_t argCount, const Variant& value);

// Runs, before a run, the initialisation blocks of the classes from fromIndex on and then the initialisers of
// their static fields, copying each field's value into its class object; stops at the first block that leaves
// an error recorded. The machine's position and switches are restored after each block.
void RunClassInitializers(TKrellCode& code, int32_t fromIndex);

// Runs, for an instance of a script class just made, the initialisers of its instance fields that hold values of
// their own (dynamic arrays and records), its class first and then its ancestors, and stores each value made into
// the object's property of that field. Fields of class types stay empty (a class holding a field of its own type
// would otherwise make instances without end). An initialiser that leaves an error raises it.
void RunFieldInitializers(TKrellCode& code, TKrellScriptObject& object);
// The same for a record element that SetLength made, with the record's members in scope.
void MakeRecordElementFields(TKrellEngineCore& core, TKrellScriptObject& element);

} // namespace vx
