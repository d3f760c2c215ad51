// The handlers of the p-code machine and its handler table. A handler runs the instruction at the program
// counter of a code container and advances or sets the counter; the table, generated from the instruction list
// of KrellOpcodes.h, holds the handler of every opcode at minus the opcode.
#pragma once

#include "script/core/KrellCode.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellNativeCall.h"
#include "script/core/KrellOpcodes.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellSymbolTable.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <typeinfo>

namespace vx {

// Values that own nothing and refer to nothing: a raw copy over them loses nothing.
[[gnu::always_inline]] inline bool IsPlainScalar(TVarType t)
{
    switch (t) {
    case varEmpty:
    case varNull:
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
    case varError:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        return true;
    default:
        return false;
    }
}

// Values whose code says they own no payload (no text, no array): their bits can be copied over a slot that owns
// nothing, and dropped, as they stand. Wider than IsPlainScalar, quicker to test.
[[gnu::always_inline]] inline bool OwnsNothing(TVarType t)
{
    return t < varString && t != varOleStr;
}

class TKrellScriptObject;

using TKrellHandler = void (*)(TKrellCode& code);

// Handlers that read no operand value. OperNop crosses a run of NOPs in one dispatch; OperHaltOrNop stops only
// the short runs of class initialisation code.
void OperNop(TKrellCode& code);
void OperSkip(TKrellCode& code);
void OperHalt(TKrellCode& code);
void OperHaltGlobal(TKrellCode& code);
void OperHaltOrNop(TKrellCode& code);
void OperDeclareOn(TKrellCode& code);
void OperDeclareOff(TKrellCode& code);
void OperUpcaseOn(TKrellCode& code);
void OperUpcaseOff(TKrellCode& code);
void OperOptimOn(TKrellCode& code);
void OperOptimOff(TKrellCode& code);
void OperZeroOn(TKrellCode& code);
void OperZeroOff(TKrellCode& code);
void OperVBArraysOn(TKrellCode& code);
void OperVBArraysOff(TKrellCode& code);

// Namespaces and WITH blocks (KrellHandlersScopes.cpp). A run of consecutive BEGIN WITH or END WITH instructions
// executes as one step. DESTROY TEMP OBJECTS frees the wrappers of TempObjects, the last first.
void OperUseNamespace(TKrellCode& code);
void OperEndOfNamespace(TKrellCode& code);
void OperBeginWith(TKrellCode& code);
void OperEndWith(TKrellCode& code);
// The length noted in Cache1 of the first instruction of the run of WITH openings or closings from from to the
// position to after it, or 0 where the run is not noted: only a run that the instruction after it shares a block of
// the program with is (the loop reaches them all from the first). The handlers and the routine entry that finds a
// routine's opening run note the same length, whichever comes first.
[[gnu::always_inline]] inline int32_t NotedWithRunLength(const TKrellCode& code, int32_t from, int32_t to)
{
    return to <= code.Card && ((static_cast<uint32_t>(from) ^ static_cast<uint32_t>(to)) >> TKrellProgram::BlockShift) == 0
               ? to - from
               : 0;
}
void OperDestroyTempObjects(TKrellCode& code);
// DESTROY LOCAL VAR frees a live record or interface object that a local holds; DESTROY INTF drops the interface
// of a live interface object and frees the wrapper unless Res is set. Other values are left alone.
void OperDestroyLocalVar(TKrellCode& code);
void OperDestroyIntf(TKrellCode& code);

// Names resolved while running and the tests of objects (KrellHandlersNames.cpp). MakeRefValue turns id into a
// reference to a member of the object that value holds, boxing a value that is no object (an enumeration object
// gives id its class as type). EVAL WITH looks the name of Res up in the open WITH blocks, the namespaces in use
// and the host definitions, binding Res or rewriting the program so that the look-up is not repeated.
void MakeRefValue(TKrellCode& code, int32_t id, const Variant& value, uint8_t misc);
void OperCreateRef(TKrellCode& code);
void OperEvalWith(TKrellCode& code);
void OperIn(TKrellCode& code);
void OperInSet(TKrellCode& code);
void OperInstanceOf(TKrellCode& code);
void OperTypeOf(TKrellCode& code);
void OperGetNextProp(TKrellCode& code);
void OperSaveResult(TKrellCode& code);
void OperGetAncestorName(TKrellCode& code);

// Arrays and string elements (KrellHandlersArrays.cpp). Index operands are converted as Variant integers (a real
// rounds half to even, numeric text parses); a GET ITEM of an array of Variants makes Res an alias of the element.
void OperCreateArray(TKrellCode& code);
void OperCreateShortString(TKrellCode& code);
void OperGetItem(TKrellCode& code);
void OperGetItemEx(TKrellCode& code);
void OperPutItem(TKrellCode& code);
void OperPutItemEx(TKrellCode& code);
void OperGetStringElement(TKrellCode& code);
void OperPutStringElement(TKrellCode& code);
// PUT PROPERTY for member references to script fields and for variables holding a string or an array: the
// variable forms rewrite themselves into PUT STRING ELEMENT and PUT ITEM.
void OperPutProperty(TKrellCode& code);
// An index operand as an integer.
int32_t IndexOperand(const Variant& value);
// The elements of a static array declared by a script, reached directly in its storage with the declared bounds
// checked (ERangeError), in place of its generated record's item property. The indexes are on the operand stack
// (for a write, the value above them). False, with nothing popped, when the object is no such array.
bool ReadScriptArrayElement(TKrellCode& code, TKrellScriptObject& object, int32_t indexCount, int32_t resId);
// The same element as a value in place of a result entry.
bool ScriptArrayElementValue(TKrellCode& code, TKrellScriptObject& object, int32_t indexCount, Variant& value);
bool WriteScriptArrayElement(TKrellCode& code, TKrellScriptObject& object, int32_t indexCount);
// CALL a(i) and PUT PROPERTY a(i) := v through the instruction's data cache, for a variable holding a dynamic
// array of Booleans, Integers or Doubles or a one-dimensional static array of the script: the element in its
// storage, as the general handlers reach it. False, with nothing changed, for every other case.
bool ReadElementFast(TKrellCode& code, TKrellInstruction& ins);
bool WriteElementFast(TKrellCode& code, TKrellInstruction& ins);
// CREATE REF of an object's member followed by the CALL that reads it, run as one step through the instruction's
// data cache when the member is a plain field of a script object: the result entry holds the field's value as the
// two would leave it. False, with nothing changed, for every other case. The execution loop asks, only while no
// host watches each instruction (OnRunning): the pair is then two steps of the handlers, each reported.
bool ReadFieldPair(TKrellCode& code, TKrellInstruction& ins);
// The kind of the pair's data cache entry that holds a plain field's slot (TKrellDataCache::Target).
constexpr int32_t KrellFieldCacheKind = 3;
// The 0-based offset of a character index into a text of that length (1-based, 0-based under ZeroBasedStrings);
// an index outside the text raises ERangeError.
size_t StringElementOffset(const TKrellCode& code, size_t length, int32_t index);
// A copy with value semantics: a record object is cloned (nested records too), anything else copied.
Variant CopyRecordObject(const TKrellCode& code, class TKrellScriptObject& record);
// Frees a record copy that nothing refers to any more, with the record copies and static-array storage its fields
// own (the deep copy made them for it alone).
void FreeRecordCopy(const TKrellCode& code, class TKrellScriptObject& record);
void CopyValue(const TKrellCode& code, const Variant& source, Variant& copy);
// The value that an element or field holding held takes from value, as an assignment gives it: a record goes into
// the record held when that is of its class (true: nothing more to store, and a WITH block over the element goes on
// writing into it); an array of values (a literal) becomes a new dynamic array of held's type, or of arrayType's
// when held is none. Otherwise stored is a copy of value (CopyValue).
bool ValueForSlot(const TKrellCode& code, const Variant& held, const Variant& value, Variant& stored,
                  int32_t arrayType = 0);
// An array object of a registered static-array type (a host vector or matrix), which owns its elements as a
// record owns its fields.
bool IsHostArrayObject(const class TKrellScriptObject& object);
// A copy of such an array of its own, rows included.
Variant CopyHostArrayObject(const TKrellCode& code, const class TKrellScriptObject& array);
// Frees such an array that nothing refers to any more, with the rows its elements hold.
void FreeHostArrayObject(const TKrellCode& code, class TKrellScriptObject& array);
// A host call that has written its record or static-array result straight into the object of the variable that
// the assignment right after it copies into notes that object, by the result value that refers to it: that
// assignment then has nothing left to do. The note is good for that one assignment while no script object has gone
// since.
void NoteResultInTarget(const TKrellCode& code, const Variant& result);
// The note: the object a host call wrote its result into, for the assignment at PC right after the call.
struct TResultInTarget {
    const TKrellCode* Code = nullptr;
    int32_t PC = 0;
    const void* Object = nullptr;
    uint64_t Serial = 0;
    uint64_t Removals = 0;
};
inline thread_local TResultInTarget KrellResultInTarget;
// Whether the host call before the assignment at pc noted its result so (the assignment's handler sees to it).
[[gnu::always_inline]] inline bool ResultInTargetNotedAt(const TKrellCode& code, int32_t pc)
{
    return KrellResultInTarget.Code == &code && KrellResultInTarget.PC == pc;
}
// Frees the record and host-array copies that value parameters of activations at depth and deeper received.
void FreeRecordParameterCopies(TKrellCode& code, int32_t depth);

// Output, switches with values and jumps (KrellHandlersFlow.cpp). PRINT also serves PRINT HTML.
void OperPrint(TKrellCode& code);
void OperDefine(TKrellCode& code);
void OperGo(TKrellCode& code);
void OperGoFalse(TKrellCode& code);
void OperGoFalseEx(TKrellCode& code);
void OperGoTrue(TKrellCode& code);
void OperGoTrueEx(TKrellCode& code);
// The step of a for loop's Integer counter at PC (i := i + 1 or i - 1, the jump back to the loop's test after it)
// when the counter is already at the end of the Integer range the step goes to: the loop ends there, the counter
// keeping its value (the last one the loop ran with), and the run goes on after the loop. False, changing
// nothing, for any other instruction or counter.
bool EndedCountedLoopAtRangeEnd(TKrellCode& code);
// Notes, in the cache fields of the counter's step at PC just made a fast form (INC, or an Integer sum or difference
// into its first operand), the shape of the loop around it, when it is one: the jump back after the step, the
// counter's test where the jump lands and the conditional jump after the test. The execution loop then runs a pass
// of the loop as one step.
void NoteLoopStep(TKrellCode& code);

// Exceptions (KrellHandlersFlow.cpp): the try-block markers, THROW and the error tests.
void OperTryOn(TKrellCode& code);
void OperTryOff(TKrellCode& code);
void OperFinally(TKrellCode& code);
void OperCatch(TKrellCode& code);
void OperThrow(TKrellCode& code);
void OperDiscardError(TKrellCode& code);
void OperExitOnError(TKrellCode& code);

// Objects (KrellHandlersObjects.cpp). CREATE OBJECT makes an instance (LifeMark 1) of the class that Arg1's value
// names (of its owner for a constructor) into Res; a class known only by name is looked up in the global definition
// list once, a base type id makes the instruction a NOP, anything else fails with "Class \"%s\" not found".
void OperCreateObject(TKrellCode& code);
// CREATE RESULT, served by the NOP handler: a function whose result is a record starts with a record of its own,
// as a local record variable does (true, PC advanced); other results need nothing (false).
bool CreateRecordResult(TKrellCode& code);
// GET PUBLISHED PROPERTY reads the published property named like Arg1 of the host instance that Arg1's object
// wraps (with Arg2 indexes) into Res, which becomes a variable; PUT PUBLISHED PROPERTY writes the popped value to it.
void OperGetPublishedProperty(TKrellCode& code);
void OperPutPublishedProperty(TKrellCode& code);
// PUT PROPERTY on a member reference that the host serves: a published property (later executions become PUT
// PUBLISHED PROPERTY), a host property's setter (a script override of an inherited setter first; without setter
// the default property of the value read), a host variable (an element of a Variant array it holds) or a record
// field. "Cannot write read-only property %s" for constants and properties without a way to write. False, with
// nothing done, for members of the script. found: the target's member, as PutMemberThroughRoutine looked it up.
bool PutHostMember(TKrellCode& code, const struct TFoundMember& found);
// DESTROY OBJECT and RELEASE clear the slot of Arg1 (a member's slot for a REF) and free the object it held;
// DESTROY HOST frees the host instance that Arg1's object wraps, whose wrappers stay without it; DO NOT DESTROY
// remembers Arg1; GET FIELD makes Res a reference to the Arg2-th property of Arg1's object; TYPE CAST converts the
// popped value to the type Arg1 into Res (a class declared by the scripts takes an object of it or of a
// descendant as it is; any other class re-tags the object; a value that is no object fails with "Incompatible
// types").
void OperDestroyObject(TKrellCode& code);
void OperRelease(TKrellCode& code);
void OperDestroyHost(TKrellCode& code);
void OperDoNotDestroy(TKrellCode& code);
void OperGetField(TKrellCode& code);
void OperTypeCast(TKrellCode& code);
// A cast of an object to a class declared by the scripts, checked as "as" checks it: the object's class must be
// that class or a descendant, else "Invalid class typecast".
void CheckScriptClassCast(const TKrellCode& code, const class TKrellScriptObject& object,
                          const class TKrellClassRec& to);

// Reads a published property by its kind of type (a Variant array indexed by the indexCount popped operands), else
// the child component or the result of the published method called with the indexCount popped arguments. Fails
// with "Property \"%s\" not found in class %s".
void GetPublishedProp(TKrellCode& code, class TKrellScriptObject& object, const std::string& name, int32_t indexCount,
                      Variant& value);
// Writes a published property, converting the value to the property's kind (integers by the Variant integer
// conversion, a character from the first of a text, an enumeration from its ordinal, a Boolean or its name).
void SetPublishedProp(TKrellCode& code, class TKrellScriptObject& object, const std::string& name,
                      const Variant& value);

// Calls of script routines, returns and exits (KrellHandlersCalls.cpp). CALL also serves CALL CONSTRUCTOR;
// PUSH and CALL rewrite themselves into PUSH(FOP) and CALL(FOP).
// Runs a host routine for the instruction at PC with argCount argument pointers on the operand stack (the last
// on top): missing trailing arguments take the definition's defaults, a wrong count raises "Not enough
// parameters" or "Too many parameters"; a routine with a native routine (a thunk, a library routine declared
// external, an interface method) goes to CallHost, otherwise the standard-routine handler gets the arguments, the
// receiver's host instance and the result slot (the scratch result when resultPtr is nil or undefined). Sets
// ParamCount and advances PC.
void CallHostMethod(TKrellCode& code, class TKrellMethodDefinition& definition, Variant* selfValue, int32_t argCount,
                    Variant* resultPtr);
// The read (or write) handler of the host class of an object: a routine that serves every member name that the
// class does not declare; nil when the class has none.
class TKrellMethodDefinition* MemberHandlerOf(const class TKrellScriptObject& object, bool forWrite);
// The default property that a host class or its ancestors declare; nil when none.
class TKrellPropertyDefinition* HostDefaultProperty(const class TKrellClassRec& classRec);
// Calls a class's member handler for the member name, which the handler reads as its body's Name.
void CallMemberHandler(TKrellCode& code, class TKrellMethodDefinition& handler, const std::string& name,
                       Variant* selfValue, int32_t argCount, Variant* resultPtr);
// The native path of CallHostMethod (KrellHostCalls.cpp): the args (argument pointers in call order) converted to
// the host forms of the routine's passing types, the receiver chosen (accessor wrappers under the engine's write
// lock with CurrentSelf set), the thunk or the external routine called, var positions and the result converted
// back. A non-static method on an empty or freed receiver raises "Nil object reference in call of %s", one on an
// instance of another class "Invalid class typecast"; a by-value argument of a type external routines cannot take
// raises "Type mismatch!" before anything is called.
void CallHost(TKrellCode& code, class TKrellMethodDefinition& definition, Variant* selfValue, Variant** args,
              int32_t argCount, Variant* resultPtr);
// Whether CallHost gives position k of the native routine definition the bytes of a record or static array
// rather than the script object (a block position passed by value or const).
bool HostCallCopiesPosition(const class TKrellMethodDefinition& definition, size_t k);
// The native overload of a host routine declared with "overload" that the call's argCount arguments on the operand
// stack fit: among the global host routines of definition's name and owner declared so, the last registered whose
// parameter count, static-array lengths and element types, record and class types and number, text or object kinds
// take them; definition itself when none does (its conversions then report the mismatch).
class TKrellMethodDefinition& ChooseHostOverload(TKrellCode& code, class TKrellMethodDefinition& definition,
                                                 int32_t argCount);
// What one call site remembers of its last choice among overloads: the definition its call names, the definition
// list and its stamp then, the arguments' variant kinds and the form chosen for them. Only a choice that the kinds of
// its arguments decide alone is remembered: numbers and Booleans whose declared types the code fixes.
struct THostOverloadMemo {
    static constexpr size_t MaxArgs = 6;
    const class TKrellMethodDefinition* Definition = nullptr;
    class TKrellMethodDefinition* Chosen = nullptr;
    const void* List = nullptr;
    uint64_t ListStamp = 0;
    int32_t ArgCount = -1;
    std::array<TVarType, MaxArgs> VTypes{};
};
// ChooseHostOverload for the site that memo belongs to: its remembered form while the arguments are of the kinds it
// was chosen for and no definition has been added or removed since; else the full choice, remembered in memo where
// the arguments' kinds decide it alone.
class TKrellMethodDefinition& ChooseSiteHostOverload(TKrellCode& code, class TKrellMethodDefinition& definition,
                                                     int32_t argCount, THostOverloadMemo& memo);
// After a host call: the results of earlier host calls that it took as bytes (an argument slot at a position the
// call copies, holding an object that such a call handed and nothing else holds) are freed, their slots emptied.
void FreeConsumedHostResults(TKrellCode& code, const class TKrellMethodDefinition& definition, Variant** args,
                             int32_t argCount, const Variant* resultPtr);
// The call of the host routine (negative callee id) that the instruction at the program counter makes, through what
// the call site remembers of its last call: the overload chosen for arguments of the same kinds, the objects they
// came in and the record or array its result went to. False, with nothing done, where the site remembers nothing
// that fits; the general path then calls it and may leave the site something for the next call.
bool CallRememberedHostRoutine(TKrellCode& code, const struct TKrellInstruction& ins);
// The chosen routine's call at the program counter, remembered for the site when its positions are all ones the
// site can call again without the general path (static arrays of one dimension and records taken by value, const
// or var, static-array and record results) and the arguments fit them, then made; false when not remembered.
bool CallAndRememberHostRoutine(TKrellCode& code, const struct TKrellInstruction& ins,
                                class TKrellMethodDefinition& chosen);
// The call of the host routine (negative callee id) at ins straight through its thunk, for a plain routine given all
// its arguments whose positions and result are numbers or Booleans by value (the overload chosen as the general path
// chooses it), with the general path's conversions; decided once per instruction and routine while the definition
// list is unchanged. False, with nothing done, for every other call.
bool CallHostRoutineDirect(TKrellCode& code, struct TKrellInstruction& ins);
// An integer value, or a double rounded to the nearest integer; "Incompatible types" for anything else.
int64_t CardinalFromValue(const Variant& v);
void OperPush(TKrellCode& code);
void OperPushFop(TKrellCode& code);
void OperCall(TKrellCode& code);
void OperCallFop(TKrellCode& code);
// The Self with which CALL (or its fast form) at ins enters its routine, and in routine the routine it enters.
// current: the routine running (the top of CallStack).
Variant* CallSelfGeneral(TKrellCode& code, const TKrellInstruction& ins, int32_t current, int32_t& routine);
// The same, with the common cases inline: a callee that is no routine (a method named on an object, through the
// reference to it) is its own Self wherever it is called; a script routine called from inside another runs with
// the caller's Self when both have the same owner, else with its own slot.
[[gnu::always_inline]] inline Variant* CallSelf(TKrellCode& code, const TKrellInstruction& ins, int32_t& routine)
{
    const int32_t callee = ins.Arg1;
    if (callee > 0) {
        TKrellSymbolTable& st = *code.SymbolTable;
        const TKrellSymbolRec& c = st.Rec(callee);
        if (c.Knd != KindSUB) {
            routine = callee;
            return c.Addr;
        }
        const auto current = static_cast<int32_t>(code.CallStack.Top());
        if (current > 0) {
            routine = ins.MemberId != 0 ? ins.MemberId : callee;
            return st.Rec(current).Level == c.Level ? st.Rec(st.GetSelfId(current)).Addr : c.Addr;
        }
    }
    return CallSelfGeneral(code, ins, static_cast<int32_t>(code.CallStack.Top()), routine);
}
void OperRet(TKrellCode& code);
void OperExit0(TKrellCode& code);
void OperExit(TKrellCode& code);
void OperReturn(TKrellCode& code);
void OperSetLabel(TKrellCode& code);
void OperGetParamCount(TKrellCode& code);
void OperGetParam(TKrellCode& code);
// PUT PROPERTY on a member reference that a routine serves: a member of a virtual object goes to the scripter's
// OnVirtualObjectPutProperty ("Not assigned OnVirtualObjectPutProperty event handler" without one), a script
// property with a writer routine is entered with the indexes and the value as its arguments. False, with nothing
// done, for other members.
// The member a reference names in its object's class, looked up once for the handlers of one PUT PROPERTY.
struct TFoundMember {
    class TKrellMemberRec* Member = nullptr;
    class TKrellScriptObject* Object = nullptr;
    bool FromAncestor = false;
};
// found receives the member looked up (left empty for a member of a virtual object, which is served here).
bool PutMemberThroughRoutine(TKrellCode& code, TFoundMember& found);
// The call of a remembered host member reduced to what its types need: a plain method, reader or writer (the overload
// chosen for the call), given all its arguments, whose positions and result are numbers or Booleans taken by value.
// Worked out once per site and routine (PrepareHostDirectCall); CallHostDirect then converts the operands straight
// into the thunk's call record, with the conversions of the general path.
struct THostDirectCall {
    static constexpr size_t MaxArgs = 5;
    enum : uint8_t { Unknown, Usable, General };
    enum : uint8_t { AsSelf, AsIndexedAccessor, AsAccessor };
    // The routine worked out for.
    const class TKrellMethodDefinition* Routine = nullptr;
    uint8_t State = Unknown;
    uint8_t Receiver = AsSelf;
    uint8_t Count = 0;
    bool HasResult = false;
    std::array<int32_t, MaxArgs> Types{};
    int32_t ResultType = 0;
    // The class the receiver's instance must belong to, and the exact class of an instance found to belong to it.
    TClass ReceiverClass = nullptr;
    TClass CheckedClass = nullptr;
    // That instance's C++ type, and the entry of the routine's thunk that a call on an instance of that type takes:
    // the site entry where the thunk took the instance for its own receiver, else the thunk itself.
    const std::type_info* CheckedType = nullptr;
    TKrellNativeThunk Entry = nullptr;
};
void PrepareHostDirectCall(class TKrellMethodDefinition& d, int32_t argCount, THostDirectCall& plan);
// The row of id for a host step that refuses an id outside the table itself (nil for one), read in place: the steps
// that call the host at every execution read it before and after the call.
[[gnu::always_inline]] inline TKrellSymbolRec* HostStepRow(TKrellSymbolTable& st, int32_t id)
{
    return static_cast<size_t>(id) * sizeof(TKrellSymbolRec) < st.RecordBytes() ? st.RecordData() + id : nullptr;
}
// The site of kind TSite at program position pos, made there when the position has none; nil where the position
// holds a site of another kind.
template <class TSite> TSite* SiteAt(TKrellCode& code, size_t pos)
{
    if (code.Sites.size() <= pos)
        code.Sites.resize(pos + 1);
    std::unique_ptr<TKrellSite>& held = code.Sites[pos];
    if (held == nullptr)
        held = std::make_unique<TSite>();
    return dynamic_cast<TSite*>(held.get());
}
// What the CREATE REF of a host object registered by name made on its last execution (its Cache1, while it is worth
// asking): the definition it read, the definition list and its change stamp then, the object value (its head: the
// object kind and serial) and the slot and type of the entry it made a reference.
struct THostRefSite final : TKrellSite {
    int32_t Type = 0;
    const TKrellDefinitionList* List = nullptr;
    uint64_t ListStamp = 0;
    const TKrellDefinition* Definition = nullptr;
    const void* Object = nullptr;
    uint64_t Head = 0;
    const Variant* Slot = nullptr;
};
// Whether the CREATE REF ins of a host object registered by name would leave its entry as it finds it: the
// reference its last execution made, to the object the definition still holds, with the definitions unchanged since.
// Asked where ins.Cache1 is set; an entry found changed (something else writes it) clears it for good.
[[gnu::always_inline]] inline bool HostObjectRefStands(TKrellCode& code, TKrellInstruction& ins)
{
    const auto* site = reinterpret_cast<const THostRefSite*>(ins.Cache1);
    const TKrellDefinitionList* list = GlobalDefinitionList;
    if (site == nullptr || site->List != list || site->ListStamp != list->ChangeStamp())
        return false;
    const TKrellSymbolRec* row = HostStepRow(*code.SymbolTable, ins.Res);
    if (row == nullptr)
        return false;
    const TKrellSymbolRec& r = *row;
    if (r.Knd != KindREF || r.Misc != (ins.Arg2 & 0xFF) || r.Addr != site->Slot || r.Type != site->Type) {
        // The reference is made anew each time, and not asked for again.
        ins.Cache1 = 0;
        ins.Cache2 = 1;
        return false;
    }
    const Variant& value = site->Definition->Value;
    return VariantHead(value) == site->Head && value.VPointer == site->Object && VariantHead(*r.Addr) == site->Head &&
           r.Addr->VPointer == site->Object;
}
// Whether instance belongs to the plan's receiver class, noting its class, its type and the thunk's entry for it.
bool NoteHostReceiver(THostDirectCall& plan, const class TKrellMethodDefinition& d, TObject* instance);
// The same, answered at once for an instance of the type last noted.
[[gnu::always_inline]] inline bool HostReceiverFits(THostDirectCall& plan, const class TKrellMethodDefinition& d,
                                                    TObject* instance)
{
    return &typeid(*instance) == plan.CheckedType || NoteHostReceiver(plan, d, instance);
}
// The argCount operands popped and the routine called on instance, a live instance of the plan's receiver class;
// sets ParamCount and advances PC. resultPtr: as CallHostMethod's.
void CallHostDirect(TKrellCode& code, class TKrellMethodDefinition& d, const THostDirectCall& plan, TObject* instance,
                    Variant* resultPtr);
// CallHostDirect for a usable plan of a property reader through an accessor wrapper (no arguments, a result), the
// result going into target, a variable's own slot.
void CallHostReader(TKrellCode& code, class TKrellMethodDefinition& d, const THostDirectCall& plan, TObject* instance,
                    Variant& target);

// The result from its host representation.
template <class T> T DirectValue(const uint64_t& room)
{
    T v;
    std::memcpy(&v, &room, sizeof v);
    return v;
}

// A number or Boolean as its Variant's type and bits, for the types whose result is one; false for the others.
[[gnu::always_inline]] inline bool DirectScalar(int32_t type, const uint64_t& room, TVarType& t, uint64_t& raw)
{
    switch (type) {
    case typeINTEGER:
        t = varInteger;
        raw = DirectValue<uint32_t>(room);
        return true;
    case typeDOUBLE:
    case typeREAL48:
        t = varDouble;
        raw = room;
        return true;
    case typeBOOLEAN:
        t = varBoolean;
        raw = DirectValue<uint8_t>(room) != 0 ? 0xFFFFu : 0u; // the 16-bit -1 of true
        return true;
    default:
        return false;
    }
}

// A target that owns nothing takes a result that is a number or a Boolean as its bits; false, nothing done, else.
[[gnu::always_inline]] inline bool StoredAsBits(int32_t type, const uint64_t& room, Variant& target)
{
    TVarType t = varEmpty;
    uint64_t raw = 0;
    if (!IsPlainScalar(target.VType) || !DirectScalar(type, room, t, raw))
        return false;
    target.VType = t;
    target.Reserved1 = 0;
    target.Reserved2 = 0;
    target.Reserved3 = 0;
    target.VRaw = raw;
    return true;
}

// The result of a direct host call, held as its host representation in room, stored into target as a value of type.
void StoreHostResult(int32_t type, const uint64_t& room, Variant& target);

// CallHostReader through a call record that the caller keeps filled in for the reader (receiver, context and a result
// slot of two words, zero wherever this reader does not write) and the entry its plan chose, the reader's result being
// of resultType; chosenCode is the calling thread's ChosenArgumentsCodeSlot. Inline, so that the loop's read of a
// named object's property makes no call of its own around the reader's.
[[gnu::always_inline]] inline void CallHostReaderThrough(TKrellCode& code, TKrellNativeThunk entry,
                                                         TKrellNativeCall& call, int32_t resultType,
                                                         const TKrellCode** chosenCode, Variant& target)
{
    const auto* result = static_cast<const uint64_t*>(call.Result);
    if (!code.HostVariableSlots.empty()) [[unlikely]]
        code.WriteBackHostVariables();
    *chosenCode = nullptr;
    {
        TKrellAccessorScope scope(call.Self, code.Scripter);
        entry(call);
    }
    if (!code.HostVariableSlots.empty()) [[unlikely]]
        code.WriteBackHostVariables();
    if (!StoredAsBits(resultType, result[0], target))
        StoreHostResult(resultType, result[0], target);
    code.ParamCount = 0;
    ++code.PC;
}

// Whether every position of a usable plan takes an Integer or a Cardinal, with no result and no accessor scope: the
// calls a direct member site makes with Integer operands.
bool TakesIntegersOnly(const THostDirectCall& plan);
// Where the calling thread keeps the code whose call the choice among overloads last found arrays for (the call
// takes them): a call made straight, which takes none, clears it.
const TKrellCode** ChosenArgumentsCodeSlot();
// Calls the host routine that served the member reference target at the instruction in progress the last time: a
// property's reader or writer, or a method (whose overload the call still chooses), with argCount operands, the
// result going to resId (none for 0). Held per instruction with what the look-up read: the class of the object the
// reference holds, the member's name, the change counts of the classes' members and of the definition list. False,
// with nothing done, when any of them differs, when the reference holds no live object, and for sites nothing was
// remembered for. A live receiver whose instance is gone or of another class goes to the general host call, which
// refuses it.
bool CallRememberedHostMember(TKrellCode& code, int32_t target, bool forWrite, int32_t resId);
// What a PUT PROPERTY that writes an indexed host property with Integer operands keeps (its Cache1): the direct member
// site's findings for it, copied when that site was filled, so that the loop's write reads no site of its own and
// calls the writer's thunk through Call, whose positions point at Values. Armed while Epoch is the change epoch the
// member site found them under; the rest is compared at each write.
struct THostWriteSite final : TKrellSite {
    int32_t Target = 0;
    int32_t NameIndex = 0;
    uint8_t Count = 0;
    bool UpCase = false;
    // The writer is an accessor wrapper of an indexed property, which reads the scripter it runs for.
    bool Indexed = false;
    // The run depth of the write through Call in progress, 0 when none is: host code calling back may reach the site
    // again meanwhile, from a nested run. A write that an exception left keeps its depth, which a write at that
    // depth or above it takes over.
    int32_t BusyDepth = 0;
    bool WriteUnderWay(int32_t runDepth) const { return BusyDepth != 0 && BusyDepth < runDepth; }
    uint64_t Epoch = 0;
    const class TKrellDefinitionList* List = nullptr;
    // The reference's object value (its head: the object kind and serial), the object's class and live instance,
    // and that instance's C++ type, the one the entry was chosen for.
    const void* Object = nullptr;
    uint64_t Head = 0;
    const class TKrellClassRec* ClassRec = nullptr;
    TObject* Instance = nullptr;
    const std::type_info* CheckedType = nullptr;
    TKrellNativeThunk Entry = nullptr;
    TKrellNativeCall Call;
    std::array<uint32_t, THostDirectCall::MaxArgs> Values{};
};
// The same for the PUT PROPERTY or CALL ins at the program counter when what it calls is fixed there: an indexed
// property's writer, or a method of one form or one that the number of arguments decides, with no result taken,
// called straight on the instance its last call found live. False, with nothing done, for any other.
bool CallDirectHostMember(TKrellCode& code, const struct TKrellInstruction& ins);
// CREATE REF of a host object registered by name followed by the CALL that reads a member of it, run as one step
// when the CALL's site remembers a property reader callable straight through its thunk on the object's live instance:
// the result entry holds the value as the two would leave it. False, with nothing changed, for every other case;
// asked by the execution loop only while no host watches each instruction.
bool ReadHostMemberPair(TKrellCode& code, TKrellInstruction& ins);
// Inline: most references to a named host object are written through or indexed (pushes follow them, not CALL).
inline bool ReadHostMemberFast(TKrellCode& code, TKrellInstruction& ins)
{
    if (code.PC >= code.Card || code.Prog[static_cast<size_t>(code.PC) + 1].Op != OP_CALL)
        return false;
    return ReadHostMemberPair(code, ins);
}
// Remembers routine as what the general path chose for target at the instruction in progress, on object.
void RememberHostMember(TKrellCode& code, int32_t target, const TKrellScriptObject& object,
                        class TKrellMethodDefinition& routine, bool forWrite, bool isMethod);
// The same for a member that the receiver's instance publishes, which GET and PUT PUBLISHED PROPERTY serve: true
// while the site's object is of the class it was remembered for.
bool IsRememberedPublishedProperty(TKrellCode& code, int32_t target, bool forWrite);
void RememberPublishedProperty(TKrellCode& code, int32_t target, const TKrellScriptObject& object, bool forWrite);
// The live dynamic-array object (a host block of elements) that a value refers to; nil for any other value.
class TKrellScriptObject* DynArrayObjectOf(const TKrellCode& code, const Variant& value);

// Operators (KrellHandlersOperators.cpp). An operator instruction whose MemberId names a routine of a script
// class calls that routine: CallOperatorRoutine appends PUSH, PUSH, CALL and RET OPERATOR at the end of the
// program (PUSH, CALL and RET OPERATOR for one operand), and RET OPERATOR removes them and continues after the
// operator instruction. AS is SKIP.
// The routine named like the operator of the left operand's object (a property holding an object gives that
// object's class id) goes into MemberId; nothing changes when there is none.
void FindOperatorRoutine(TKrellCode& code, const char* name, const Variant& left, const Variant& right);
void FindUnaryOperatorRoutine(TKrellCode& code, const char* name, const Variant& operand);
void CallOperatorRoutine(TKrellCode& code);
void CallUnaryOperatorRoutine(TKrellCode& code);
void OperRetOperator(TKrellCode& code);
void OperPlus(TKrellCode& code);
void OperMinus(TKrellCode& code);
void OperMult(TKrellCode& code);
void OperMod(TKrellCode& code);
void OperIntDiv(TKrellCode& code);
void OperPower(TKrellCode& code);
void OperAnd(TKrellCode& code);
void OperOr(TKrellCode& code);
void OperXor(TKrellCode& code);
void OperNot(TKrellCode& code);
void OperUnaryPlus(TKrellCode& code);
void OperUnaryMinus(TKrellCode& code);
void OperLess(TKrellCode& code);
void OperGreater(TKrellCode& code);
void OperLessOrEqual(TKrellCode& code);
void OperGreaterOrEqual(TKrellCode& code);
void OperEqual(TKrellCode& code);
void OperNotEqual(TKrellCode& code);
void OperIdentical(TKrellCode& code);
void OperNotIdentical(TKrellCode& code);
void OperDivide(TKrellCode& code);
void OperPlusEx(TKrellCode& code);
void OperMinusEx(TKrellCode& code);
void OperMultEx(TKrellCode& code);
void OperModEx(TKrellCode& code);
void OperDivideEx(TKrellCode& code);
void OperUnaryMinusEx(TKrellCode& code);
void OperLeftShift(TKrellCode& code);
void OperLeftShiftEx(TKrellCode& code);
void OperRightShift(TKrellCode& code);
void OperRightShiftEx(TKrellCode& code);
void OperUnsignedRightShift(TKrellCode& code);
void OperUnsignedRightShiftEx(TKrellCode& code);
void OperEqualEx(TKrellCode& code);
void OperNotEqualEx(TKrellCode& code);
void OperLessEx(TKrellCode& code);
void OperGreaterEx(TKrellCode& code);
void OperLessOrEqualEx(TKrellCode& code);
void OperGreaterOrEqualEx(TKrellCode& code);
void OperIdenticalEx(TKrellCode& code);
void OperNotIdenticalEx(TKrellCode& code);
// ":=" and ASSIGN_SIMPLE: records are copied, short strings cut to their declared length, reals rounded into
// INTEGER targets; interface objects copy their reference and stored live objects have their LifeMark raised.
void OperAssign(TKrellCode& code);
// ASSIGN ADDRESS makes Res a reference to a variable's slot (never a reference to itself); GET TERMINAL gives Res
// the slot at the end of Arg1's chain of references; ":=(RES)" is ASSIGN ADDRESS for a source holding a
// reference, else ":=". IS stores whether the object's class is the class Arg2 or derives from it.
void OperAssignAddress(TKrellCode& code);
void OperGetTerminal(TKrellCode& code);
void OperAssignRes(TKrellCode& code);
void OperIs(TKrellCode& code);
void OperToInteger(TKrellCode& code);
void OperToString(TKrellCode& code);
void OperToBoolean(TKrellCode& code);

// Fast operations (KrellHandlersFast.cpp). After a general handler has run, TryFastOp may rewrite its instruction
// into a typed fast form for the later executions; op is the plain opcode of the operation (":=(FOP)" for the
// assignment) and javaScript is set by the JavaScript forms. The "1" forms serve the program body and the "2"
// forms routines; both read the operands' current slots from the rows of Arg1, Arg2 and Res at every execution,
// so that activations, rebound slots and a grown value area never leave a stale address behind. Every fast
// handler first checks the type codes it relies on; on a mismatch (or an overflow, a zero divisor or a NaN that
// the general handler treats otherwise) the instruction goes back to its original opcode and the general handler
// runs.
void TryFastOp(TKrellCode& code, int32_t op, bool javaScript);
// Puts the instruction at PC back to its original opcode and runs the general handler.
void RunGeneralHandler(TKrellCode& code);
void OperIncFop(TKrellCode& code);
void OperPlusIntFop(TKrellCode& code);
void OperMinusIntFop(TKrellCode& code);
void OperMultIntFop(TKrellCode& code);
void OperDivIntFop(TKrellCode& code);
void OperModFop(TKrellCode& code);
void OperPlusDblFop(TKrellCode& code);
void OperMinusDblFop(TKrellCode& code);
void OperMultDblFop(TKrellCode& code);
void OperDivDblFop(TKrellCode& code);
void OperPlusStrFop(TKrellCode& code);
void OperLtIntFop(TKrellCode& code);
void OperLeIntFop(TKrellCode& code);
void OperGtIntFop(TKrellCode& code);
void OperGeIntFop(TKrellCode& code);
void OperEqIntFop(TKrellCode& code);
void OperNeIntFop(TKrellCode& code);
void OperLtDblFop(TKrellCode& code);
void OperLeDblFop(TKrellCode& code);
void OperGtDblFop(TKrellCode& code);
void OperGeDblFop(TKrellCode& code);
void OperEqDblFop(TKrellCode& code);
void OperNeDblFop(TKrellCode& code);
void OperAndBitwiseFop(TKrellCode& code);
void OperOrBitwiseFop(TKrellCode& code);
void OperXorBitwiseFop(TKrellCode& code);
void OperAndLogicalFop(TKrellCode& code);
void OperOrLogicalFop(TKrellCode& code);
void OperXorLogicalFop(TKrellCode& code);
void OperNotBitwiseFop(TKrellCode& code);
void OperNotLogicalFop(TKrellCode& code);
void OperNegIntFop(TKrellCode& code);
void OperNegDblFop(TKrellCode& code);
void OperShlFop(TKrellCode& code);
void OperShrFop(TKrellCode& code);
void OperUshrFop(TKrellCode& code);
void OperAssignFop(TKrellCode& code);
void OperGoFalseFop(TKrellCode& code);
void OperGoTrueFop(TKrellCode& code);
// The generic forms: the plain Variant operation of two operands of mixed types.
void OperPlusFop(TKrellCode& code);
void OperMinusFop(TKrellCode& code);
void OperMultFop(TKrellCode& code);
void OperDivideFop(TKrellCode& code);
void OperLtFop(TKrellCode& code);
void OperLeFop(TKrellCode& code);
void OperGtFop(TKrellCode& code);
void OperGeFop(TKrellCode& code);
void OperEqFop(TKrellCode& code);
void OperNeFop(TKrellCode& code);

// The table has a slot for the opcodes 0 down to -350; the instruction set uses 0 to -235.
inline constexpr int32_t KrellHandlerSlots = 351;
static_assert(KrellOpcodeCount <= KrellHandlerSlots);

constexpr int32_t KrellHandlerSlot(int32_t op)
{
    return -op;
}

namespace detail {

// The handler column's words for an empty slot.
inline constexpr TKrellHandler NONE = nullptr;

} // namespace detail

// The handler of every opcode at KrellHandlerSlot(op); empty for SEPARATOR and for the unused slots.
inline constexpr std::array<TKrellHandler, KrellHandlerSlots> KrellHandlers = [] {
    using detail::NONE;
    std::array<TKrellHandler, KrellHandlerSlots> table{};
#define VX_KRELL_HANDLER(Ident, Name, Handler) table[KrellHandlerSlot(OP_##Ident)] = Handler;
    VX_KRELL_OPCODES(VX_KRELL_HANDLER)
#undef VX_KRELL_HANDLER
    return table;
}();

static_assert(KrellHandlers[KrellHandlerSlot(OP_SEPARATOR)] == nullptr);

} // namespace vx
