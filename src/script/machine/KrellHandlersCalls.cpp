// Handlers of calls, returns and exits.
#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"
#include "script/core/KrellArrays.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellCodeStacks.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellMethodBody.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellSymbolTable.h"
#include "script/machine/KrellExecution.h"
#include "script/machine/KrellHandlers.h"

#include <cstring>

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
        const TKrellProperty* own = object->FindProperty(st.GetNameIndex(id));
        Variant* slot = own != nullptr ? st.RefSlot(id, false) : nullptr;
        if (slot != nullptr && slot == own->ValuePtr && !own->IsStatic()) {
            // The object's own storage: a var parameter bound to it dies with the object.
            if (code.PushedOwners.size() >= TKrellCode::PushedOwnersLimit)
                code.PushedOwners.clear();
            code.PushedOwners.emplace_back(slot, object->Serial);
        }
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

// The routine of the member of that name on the class of the object a Self slot holds (own class first, then the
// ancestors): late binding of a call made inside a method. 0 when there is none. receiverKey: what the choice
// depends on, 0 when the Self is a namespace's (whose class has no descendants).
int32_t LateBoundRoutine(TKrellCode& code, const Variant* self, int32_t callee, intptr_t& receiverKey)
{
    const TKrellScriptObject* object = FindLiveScriptObject(*DerefVariant(self));
    receiverKey = ReceiverKey(self);
    if (object == nullptr || object->ClassRec == nullptr)
        return 0;
    if (object->ClassRec->IsNamespace())
        receiverKey = 0;
    const TKrellMemberRec* m = object->ClassRec->FindMember(code.SymbolTable->GetNameIndex(callee), 0, code.UpCase);
    return m != nullptr && m->Kind == mkMethod && m->Id != 0 ? m->Id : 0;
}

// Res made a variable with a slot of its own; nil for no result.
Variant* ResultSlot(TKrellSymbolTable& st, int32_t resId)
{
    if (resId <= 0)
        return nullptr;
    st.SetKind(resId, KindVAR);
    if (st.GetAddress(resId) == KrellUndefinedValue())
        st.AllocSlot(resId);
    return st.GetAddress(resId);
}

void StoreResult(TKrellSymbolTable& st, int32_t resId, const Variant& value)
{
    if (Variant* slot = ResultSlot(st, resId))
        *slot = value;
}

TKrellMethodDefinition& HostMethodOf(int32_t id)
{
    // Method definitions are the only definitions of their kind.
    TKrellDefinition* definition = GlobalDefinitionList->GetRecordByIndex(-id);
    if (definition == nullptr || definition->Kind != dkMethod)
        throw TKrellScriptFailure("Function \"" + GlobalDefinitionList->GetRecordByIndex(-id)->Name + "\" not found");
    return static_cast<TKrellMethodDefinition&>(*definition);
}

// A routine by id: a host method (negative id) through the host-call bridge, else the script routine.
void CallRoutineWithSelf(TKrellCode& code, int32_t routine, int32_t argCount, bool mayOptimize, int32_t resId,
                         Variant* self, intptr_t receiverKey = 0)
{
    if (routine < 0)
        return CallHostMethod(code, HostMethodOf(routine), self, argCount, ResultSlot(*code.SymbolTable, resId));
    CallScriptRoutine(code, routine, argCount, mayOptimize, resId, self, receiverKey);
}

// The delegate behind a function value: a delegate object, or a script object whose class derives from
// "Function" holding one; nil for anything else.
const TKrellDelegate* DelegateOf(const Variant& value)
{
    const TKrellScriptObject* object = FindLiveScriptObject(*DerefVariant(&value));
    return object != nullptr ? dynamic_cast<const TKrellDelegate*>(object->GetInstance()) : nullptr;
}

// Calls the routine of a function value. The value may change between executions: nothing is cached.
void CallDelegate(TKrellCode& code, const TKrellDelegate& delegate, Variant* self, int32_t argCount, int32_t resId)
{
    if (delegate.MethodDefinition != nullptr && delegate.Id <= 0)
        return CallHostMethod(code, *delegate.MethodDefinition, self, argCount, ResultSlot(*code.SymbolTable, resId));
    code.Prog[code.PC].CodeAddr = 0;
    CallScriptRoutine(code, delegate.Id, argCount, false, resId, self);
}

// The element of a value that argCount popped indexes address (the value itself without indexes): a character
// of a string, an element of a Variant array or of an array object (a copy).
Variant IndexedValue(TKrellCode& code, const Variant& value, int32_t argCount, const std::string& name)
{
    const Variant& v = *DerefVariant(&value);
    if (argCount <= 0)
        return v;
    if (IsStringValue(v)) {
        if (argCount > 1)
            throw TKrellScriptFailure("Too many actual parameters");
        const int32_t index = IndexOperand(*DerefVariant(code.PopPtr()));
        const std::string text = v.AsString();
        return Variant(std::string(1, text[StringElementOffset(code, text.size(), index)]));
    }
    if (TKrellScriptObject* dynArray = DynArrayObjectOf(code, v)) {
        if (argCount > 1)
            throw TKrellScriptFailure("Too many actual parameters");
        Variant element;
        GetDynArrayElement(*dynArray, IndexOperand(*DerefVariant(code.PopPtr())), element);
        return element;
    }
    // A static array held by a field or a variable reached through a member.
    if (TKrellScriptObject* o = FindLiveScriptObject(v);
        o != nullptr && o->ClassRec != nullptr && o->ClassRec->ScriptArrayRank > 0) {
        Variant element;
        if (ScriptArrayElementValue(code, *o, argCount, element))
            return element;
    }
    std::vector<int32_t> indexes(static_cast<size_t>(argCount));
    for (size_t i = indexes.size(); i > 0; --i)
        indexes[i - 1] = IndexOperand(*DerefVariant(code.PopPtr()));
    if (IsVarArrayValue(v))
        return VarArrayGet(v, indexes);
    if (TKrellArray* array = ScriptValueToArray(v)) {
        Variant element;
        array->Get(std::span<const int32_t>(indexes), element);
        return element;
    }
    throw TKrellScriptFailure("Property \"" + name + "\" not found");
}

} // namespace

// The Self of a call of a routine, and the routine called: for a SUB inside a routine of the same owner the
// caller's Self, inside another routine the callee's own slot, at top level the slot of the owner (of MemberId
// when set); for other callees their own slot.
Variant* CallSelfGeneral(TKrellCode& code, const TKrellInstruction& ins, int32_t current, int32_t& routine)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const int32_t callee = ins.Arg1;
    const int32_t memberId = ins.MemberId;
    routine = callee;
    if (st.GetKind(callee) != KindSUB)
        return st.GetAddress(callee);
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
    return st.GetAddress(st.GetLevel(callee));
}

TKrellScriptObject* DynArrayObjectOf(const TKrellCode& code, const Variant& value)
{
    if (value.VType != varMachineObject || !code.Scripter->ScriptObjects->IsLiveReference(value))
        return nullptr;
    auto* object = static_cast<TKrellScriptObject*>(value.VPointer);
    return object->ClassRec != nullptr && object->ClassRec->Kind == ckDynArray && IsDynArrayObject(*object) ? object
                                                                                                            : nullptr;
}

namespace {

// The class of the object that the Self of the running routine holds; nil at top level.
TKrellClassRec* RunningSelfClass(TKrellCode& code)
{
    const auto current = static_cast<int32_t>(code.CallStack.Top());
    if (current <= 0)
        return nullptr;
    const TKrellScriptObject* self =
        FindLiveScriptObject(*DerefVariant(code.SymbolTable->GetAddress(code.SymbolTable->GetSelfId(current))));
    return self != nullptr ? self->ClassRec : nullptr;
}

// ---- the callee kinds of CALL

void CallSub(TKrellCode& code, const TKrellInstruction& ins)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const int32_t callee = ins.Arg1;
    const int32_t memberId = ins.MemberId;
    const auto current = static_cast<int32_t>(code.CallStack.Top());
    int32_t routine = callee;
    Variant* self = nullptr;
    intptr_t receiverKey = 0;
    if (current != 0) {
        if (st.GetLevel(current) == st.GetLevel(callee)) {
            self = st.GetAddress(st.GetSelfId(current));
            if (memberId != 0)
                routine = memberId;
            else if (const int32_t bound = LateBoundRoutine(code, self, callee, receiverKey); bound != 0)
                routine = bound;
        } else {
            routine = memberId != 0 ? memberId : callee;
            self = st.GetAddress(callee);
        }
    } else if (memberId != 0) {
        routine = memberId;
        self = memberId > 0 ? st.GetAddress(st.GetLevel(memberId)) : KrellUndefinedValue();
    } else if (st.GetLevel(callee) < 0) {
        // A script routine standing for a method of a host class: the host method of the class list's member.
        const TKrellMemberRec* m = code.ClassList->FindMemberByIdInAll(callee);
        auto* definition = m != nullptr ? dynamic_cast<TKrellMethodDefinition*>(m->Definition) : nullptr;
        if (definition == nullptr)
            throw TKrellScriptFailure("Function \"" + st.GetName(callee) + "\" not found");
        return CallHostMethod(code, ChooseHostOverload(code, *definition, ins.Arg2), &code.ThisValue, ins.Arg2,
                              ResultSlot(st, ins.Res));
    } else {
        self = st.GetAddress(st.GetLevel(callee));
    }
    CallRoutineWithSelf(code, routine, ins.Arg2, true, ins.Res, self, receiverKey);
}

void CallVirtualObjectMember(TKrellCode& code, const TKrellInstruction& ins)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    TKrellVarArray params(static_cast<size_t>(std::max(ins.Arg2, 0)));
    for (size_t i = params.size(); i > 0; --i)
        params[i - 1] = *DerefVariant(code.PopPtr());
    TKrellEngineCore& core = *code.Scripter;
    if (!core.OnVirtualObjectMethodCallEvent)
        throw TKrellScriptFailure("Not assigned OnVirtualObjectMethodCall event handler");
    const Variant result = core.OnVirtualObjectMethodCallEvent(core.Owner, st.GetName(st.GetOwner(ins.Arg1)),
                                                               st.GetName(ins.Arg1), params);
    StoreResult(st, ins.Res, result);
    ++code.PC;
}

bool IndexObject(TKrellCode& code, TKrellScriptObject& object, Variant* self, int32_t argCount, int32_t resId,
                 const std::string& name, bool byName = true);

// A member served by a host definition.
// rememberable: the member was found by the class of the object the reference holds, and a later execution on an
// object of that class finds what this one does.
void CallHostMember(TKrellCode& code, const TKrellInstruction& ins, const TKrellMemberRec& m,
                    TKrellScriptObject& object, bool fromAncestor, bool rememberable)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    Variant* self = st.GetAddress(ins.Arg1);
    const std::string name = st.GetName(ins.Arg1);
    TKrellDefinition* d = m.Definition;
    rememberable = rememberable && (m.Flags & mfPrivate) == 0;
    switch (d->Kind) {
    case dkMethod:
        // The root class's constructor on an object of a script class with no host class but the root along its
        // ancestors has nothing of the host's to build: the object itself is the result. On an object of a host
        // class it builds the host instance through the class reference.
        if (object.GetInstance() == nullptr && ins.Arg2 == 0 && TextEquals(d->Name, "Create"))
            if (const auto* owner = dynamic_cast<const TKrellClassDefinition*>(d->Owner);
                owner != nullptr && owner->ClassRef == TObject::StaticClass()) {
                const TKrellClassDefinition* host = object.GetHostDefinition();
                if (host == nullptr || host->ClassRef == nullptr || host->ClassRef == TObject::StaticClass()) {
                    StoreResult(st, ins.Res, *DerefVariant(self));
                    ++code.PC;
                    return;
                }
            }
        if (rememberable && !TextEquals(d->Name, "Create"))
            RememberHostMember(code, ins.Arg1, object, static_cast<TKrellMethodDefinition&>(*d), false, true);
        return CallHostMethod(code, ChooseHostOverload(code, static_cast<TKrellMethodDefinition&>(*d), ins.Arg2), self,
                              ins.Arg2, ResultSlot(st, ins.Res));
    case dkProperty: {
        auto& p = static_cast<TKrellPropertyDefinition&>(*d);
        if (p.ReadMethod == nullptr)
            throw TKrellScriptFailure("Property \"" + name + "\" not found");
        if (p.ReadMethod->ParamCount == -1 || p.ReadMethod->ParamCount >= ins.Arg2) {
            // A getter of an inherited host property that the object's script class overrides.
            if (fromAncestor && object.ClassRec != nullptr) {
                const TKrellMemberRec* o =
                    object.ClassRec->FindMember(NameIndexOf(p.ReadMethod->Name, *code.Scripter), 0, true);
                if (o != nullptr && o->Kind == mkMethod && o->Id > 0)
                    return CallScriptRoutine(code, o->Id, ins.Arg2, false, ins.Res, self);
            }
            if (rememberable)
                RememberHostMember(code, ins.Arg1, object, *p.ReadMethod, false, false);
            return CallHostMethod(code, *p.ReadMethod, self, ins.Arg2, ResultSlot(st, ins.Res));
        }
        // Fewer getter parameters than arguments: the value is read, then indexed.
        const int32_t indexCount = ins.Arg2 - p.ReadMethod->ParamCount;
        std::vector<Variant*> indexes(static_cast<size_t>(indexCount));
        for (size_t i = indexes.size(); i > 0; --i)
            indexes[i - 1] = code.PopPtr();
        Variant value;
        CallHostMethod(code, *p.ReadMethod, self, ins.Arg2 - indexCount, &value);
        --code.PC;
        for (Variant* index : indexes)
            code.Stack.PushPtr(index);
        // An object the property holds is indexed as the object itself would be.
        if (TKrellScriptObject* held = FindLiveScriptObject(*DerefVariant(&value));
            held != nullptr && held->ClassRec != nullptr && held->ClassRec->ScriptArrayRank == 0 &&
            DynArrayObjectOf(code, value) == nullptr &&
            IndexObject(code, *held, &value, indexCount, ins.Res, name, false))
            return;
        StoreResult(st, ins.Res, IndexedValue(code, value, indexCount, name));
        ++code.PC;
        return;
    }
    case dkVariable: {
        Variant value;
        static_cast<TKrellVariableDefinition&>(*d).GetVarValue(code.Scripter, value);
        if (IsStringValue(value) && ins.Arg2 > 1)
            throw TKrellScriptFailure("Too many actual parameters");
        StoreResult(st, ins.Res, IndexedValue(code, value, ins.Arg2, name));
        ++code.PC;
        return;
    }
    case dkObject:
    case dkConstant: {
        Variant value;
        d->GetValue(value);
        StoreResult(st, ins.Res, value);
        ++code.PC;
        return;
    }
    case dkRecordField: {
        auto& field = static_cast<TKrellRecordFieldDefinition&>(*d);
        Variant value;
        if (object.Data == nullptr) {
            // A record of a type registered by its fields alone, without host storage: its own slots hold them.
            object.GetProperty(NameIndexOf(d->Name, *code.Scripter), value);
            StoreResult(st, ins.Res, IndexedValue(code, value, ins.Arg2, name));
            ++code.PC;
            return;
        }
        if (ins.Arg2 > 0 && field.StaticArrayType() != nullptr) {
            // An element of an array field, read in place.
            if (ins.Arg2 == 1) {
                field.GetElement(*code.Scripter, object.Data, IndexOperand(*DerefVariant(code.PopPtr())), value);
                StoreResult(st, ins.Res, value);
            } else {
                field.GetFieldValue(code.Scripter, object.Data, value);
                StoreResult(st, ins.Res, IndexedValue(code, value, ins.Arg2, name));
            }
            ++code.PC;
            return;
        }
        field.GetFieldValue(code.Scripter, object.Data, value);
        if (ins.Arg2 > 0) {
            // A property of the field's value, named by the argument.
            const std::string property = DerefVariant(code.PopPtr())->AsString();
            const TKrellScriptObject* held = FindLiveScriptObject(value);
            const TKrellProperty* p =
                held != nullptr ? held->FindProperty(NameIndexOf(property, *code.Scripter)) : nullptr;
            if (p == nullptr)
                throw TKrellScriptFailure("Property \"" + property + "\" not found");
            value = *p->ValuePtr;
        }
        StoreResult(st, ins.Res, value);
        ++code.PC;
        return;
    }
    default:
        throw TKrellScriptFailure("Property \"" + name + "\" not found");
    }
}

constexpr int32_t RoutineKindDestructor = 3;

void CallDestructorAndFree(TKrellCode& code, const TKrellInstruction& ins, int32_t destructor,
                           TKrellScriptObject& object, Variant* self)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const Variant held = ScriptObjectToVariant(&object);
    st.PushCard();
    try {
        CallSubNested(code, destructor, ins.Arg2, self);
    } catch (...) {
        st.PopCard();
        throw;
    }
    st.PopCard();
    // The destructor may have freed the object itself: only a live one is removed.
    if (TKrellScriptObject* live = FindLiveScriptObject(held))
        code.Scripter->ScriptObjects->RemoveObject(live);
    ++code.PC;
}

void CallMember(TKrellCode& code, TKrellInstruction& ins)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const int32_t callee = ins.Arg1;
    if (st.GetOwner(callee) > 0)
        return CallVirtualObjectMember(code, ins);
    if (st.Rec(callee).Misc != 1 && CallRememberedHostMember(code, callee, false, ins.Res))
        return;
    TKrellScriptObject* object = st.RefObject(callee);
    const std::string name = st.GetName(callee);
    const int32_t nameIndex = st.GetNameIndex(callee);
    TKrellMemberRec* m = nullptr;
    bool fromAncestor = false;
    if (st.Rec(callee).Misc == 1) {
        // inherited: among the ancestors of the class that declares the running method (Self's run-time class
        // may be a descendant of it, whose ancestors hold the running method itself).
        const auto running = static_cast<int32_t>(code.CallStack.Top());
        TKrellClassRec* c = running > 0 ? code.ClassList->GetClassById(st.GetLevel(running)) : nullptr;
        if (c == nullptr)
            c = RunningSelfClass(code);
        if (c != nullptr) {
            m = c->FindMember(nameIndex, 1, code.UpCase);
            if (m != nullptr)
                m->CheckAccess();
        }
        fromAncestor = true;
    } else {
        TKrellScriptObject* found = nullptr;
        m = st.FindMemberEx(callee, 0, found, fromAncestor);
    }
    if (m != nullptr && ins.MemberId != 0 && ins.MemberId != m->Id && object->ClassRec != nullptr)
        if (TKrellMemberRec* chosen = object->ClassRec->FindMemberById(ins.MemberId))
            m = chosen;
    Variant* self = st.GetAddress(callee);

    if (m == nullptr) {
        // No member: a property the object holds, which may hold a routine.
        if (const TKrellProperty* p = object->FindProperty(nameIndex)) {
            if (const TKrellDelegate* d = DelegateOf(*p->ValuePtr))
                return CallDelegate(code, *d, self, ins.Arg2, ins.Res);
            StoreResult(st, ins.Res, IndexedValue(code, *p->ValuePtr, ins.Arg2, name));
            ++code.PC;
            return;
        }
        // Free (Destroy) of a script object whose classes declare no destructor: the object goes at once, and every
        // reference to it is dead from here on.
        if (ins.Arg2 == 0 && object->GetInstance() == nullptr &&
            (code.UpCase ? TextEquals(name, "Destroy") : name == "Destroy")) {
            code.Scripter->ScriptObjects->RemoveObject(object);
            ++code.PC;
            return;
        }
        // A member the wrapped host instance publishes: a property, a child component or a published method.
        if (object->GetInstance() != nullptr && object->HasHostMember(name)) {
            Variant value;
            GetPublishedProp(code, *object, name, ins.Arg2, value);
            StoreResult(st, ins.Res, value);
            ++code.PC;
            return;
        }
        // A class that serves any member name through its read handler.
        if (TKrellMethodDefinition* handler = MemberHandlerOf(*object, false)) {
            CallMemberHandler(code, *handler, name, self, ins.Arg2, ResultSlot(st, ins.Res));
            return;
        }
        // The class name called on an object just made: the object itself. So is Create on an object of a class
        // that declares none and has no host class along its ancestors: the root class's constructor builds
        // nothing more.
        if (object->GetInstance() == nullptr && object->ClassRec != nullptr &&
            (TextEquals(object->ClassRec->Name, name) ||
             (ins.Arg2 == 0 && (code.UpCase ? TextEquals(name, "Create") : name == "Create") &&
              object->ClassRec->GetHostDefinition() == nullptr))) {
            StoreResult(st, ins.Res, *DerefVariant(self));
            ++code.PC;
            return;
        }
        throw TKrellScriptFailure("Property \"" + name + "\" not found");
    }

    if (m->ViaHostProperty != 0) {
        Variant value;
        GetPublishedProp(code, *object, name, 0, value);
        StoreResult(st, ins.Res, value);
        if (ins.Arg2 > 0) {
            // The arguments index the value: the callee becomes a variable holding it and the position runs again.
            st.SetKind(callee, KindVAR);
            st.SetVariant(callee, value);
            return;
        }
        ins.Op = OP_GET_PUBLISHED_PROPERTY;
        RememberPublishedProperty(code, callee, *object, false);
        ++code.PC;
        return;
    }
    if (m->Definition != nullptr)
        return CallHostMember(code, ins, *m, *object, fromAncestor, st.Rec(callee).Misc != 1);

    // The member was found on the referenced object's class: the routine kept for later executions holds for
    // objects of that class only.
    switch (m->Kind) {
    case mkMethod:
        // Free (Destroy) of a script object whose class declares its destructor: the destructor runs, then the
        // object goes at once. An inherited call from a descendant's destructor only runs it.
        if (m->Id > 0 && st.GetRoutineKind(m->Id) == RoutineKindDestructor && st.Rec(callee).Misc != 1 &&
            object->HeldInstance() == nullptr)
            return CallDestructorAndFree(code, ins, m->Id, *object, self);
        return CallRoutineWithSelf(code, m->Id, ins.Arg2, true, ins.Res, self, ReceiverKey(self));
    case mkProperty:
        if (m->ReadId > 0 && st.GetKind(m->ReadId) == KindSUB)
            return CallScriptRoutine(code, m->ReadId, ins.Arg2, true, ins.Res, self, ReceiverKey(self));
        break;
    default:
        break;
    }
    Variant* slot = st.RefSlot(callee, false);
    Variant value;
    if (slot != nullptr)
        value = *DerefVariant(slot);
    else
        st.GetValue(callee, value);
    if (m->Kind == mkField && ins.Res != callee && (IsVarArrayValue(value) || ScriptValueToArray(value) != nullptr)) {
        // The field's elements: GET ITEM takes this execution over.
        ins.Op = OP_GET_ITEM;
        return;
    }
    if (const TKrellDelegate* d = DelegateOf(value); d != nullptr && m->Kind == mkField)
        return CallDelegate(code, *d, self, ins.Arg2, ins.Res);
    int32_t nextPos = code.PC;
    const int32_t nextOp = slot != nullptr && ins.Arg2 == 0 && ins.Res > 0 ? code.NextOp(nextPos) : 0;
    if (nextOp == OP_ASSIGN_ADDRESS ||
        ((nextOp == OP_PUSH || nextOp == OP_PUSH_FOP) && nextPos <= code.Card && code.Prog[nextPos].Arg1 == ins.Res)) {
        // The member's storage itself, for an address taken next or an argument pushed next, which a var
        // parameter then aliases (a value parameter copies what it refers to).
        const TKrellProperty* own = object->FindProperty(nameIndex);
        MakeRefVariant(slot, *ResultSlot(st, ins.Res), own != nullptr && !own->IsStatic() ? object->Serial : 0);
        ++code.PC;
        return;
    }
    StoreResult(st, ins.Res, IndexedValue(code, value, ins.Arg2, name));
    ++code.PC;
}

// The argCount operands index the object that self holds: an element of a script array object, the object's
// default property (a script class's or a host class's), or with byName the property the operand names. False when
// none of these applies (the operands are left on the stack).
bool IndexObject(TKrellCode& code, TKrellScriptObject& object, Variant* self, int32_t argCount, int32_t resId,
                 const std::string& name, bool byName)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    if (ReadScriptArrayElement(code, object, argCount, resId)) {
        ++code.PC;
        return true;
    }
    // A host class's default property is read through its host reader below.
    if (const TKrellProperty* p = object.Properties.FindDefaultProperty();
        p != nullptr && (p->Member == nullptr || p->Member->Definition == nullptr)) {
        if (p->Member != nullptr && p->Member->ReadId > 0 && st.GetKind(p->Member->ReadId) == KindSUB) {
            CallScriptRoutine(code, p->Member->ReadId, argCount, false, resId, self);
            return true;
        }
        StoreResult(st, resId, IndexedValue(code, *p->ValuePtr, argCount, name));
        ++code.PC;
        return true;
    }
    if (argCount >= 1 && object.HasHostDefinition())
        if (const TKrellPropertyDefinition* p = HostDefaultProperty(*object.ClassRec); p != nullptr && p->ReadMethod) {
            CallHostMethod(code, ChooseHostOverload(code, *p->ReadMethod, argCount), self, argCount,
                           ResultSlot(st, resId));
            return true;
        }
    if (argCount >= 1 && byName) {
        // The property named by the argument.
        const std::string property = DerefVariant(code.PopPtr())->AsString();
        const TKrellProperty* p = object.FindProperty(NameIndexOf(property, *code.Scripter));
        if (p == nullptr)
            throw TKrellScriptFailure("Property \"" + property + "\" not found");
        StoreResult(st, resId, *p->ValuePtr);
        ++code.PC;
        return true;
    }
    return false;
}

// A variable used as a routine: its arguments index the value it holds.
void CallValue(TKrellCode& code, TKrellInstruction& ins)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const int32_t callee = ins.Arg1;
    const int32_t kind = st.GetKind(callee);
    Variant scratch;
    if (kind != KindVAR)
        st.GetValue(callee, scratch);
    const Variant& value = kind == KindVAR ? *DerefVariant(st.GetAddress(callee)) : scratch;
    if (TKrellScriptObject* held = DynArrayObjectOf(code, value)) {
        // An element of a dynamic array's host block.
        if (ins.Arg2 != 1)
            throw TKrellScriptFailure(ins.Arg2 > 1 ? "Too many actual parameters" : "Not enough parameters");
        Variant element;
        GetDynArrayElement(*held, IndexOperand(*DerefVariant(code.PopPtr())), element);
        StoreResult(st, ins.Res, element);
        ++code.PC;
        return;
    }
    if (IsEmptyOrNull(value) && callee > 0) {
        // A name used before the entry that holds its value: the uses move to the nearest earlier entry of that
        // name and owner that has one, and the call is tried again.
        const int32_t nameIndex = st.GetNameIndex(callee);
        const int32_t owner = st.GetOwner(callee);
        for (int32_t id = callee - 1; id >= 1; --id) {
            if (st.GetNameIndex(id) != nameIndex || st.GetOwner(id) != owner)
                continue;
            Variant candidate;
            st.GetValue(id, candidate);
            if (IsEmptyOrNull(candidate))
                continue;
            code.RebindId(callee, id);
            return OperCall(code);
        }
        throw TKrellScriptFailure("Property \"" + st.GetName(callee) + "\" not found");
    }
    Variant* self = st.GetAddress(callee);
    if (IsStringValue(value)) {
        if (ins.Arg2 > 1)
            throw TKrellScriptFailure("Too many actual parameters");
        const bool byReference = kind == KindVAR && IsRefVariant(*st.GetAddress(callee));
        StoreResult(st, ins.Res, IndexedValue(code, value, ins.Arg2, st.GetName(callee)));
        // Later executions read the character directly.
        if (!byReference && ins.Arg2 == 1)
            ins.Op = OP_GET_STRING_ELEMENT;
        ++code.PC;
        return;
    }
    if (TKrellArray* array = ScriptValueToArray(value)) {
        // Typed elements are copied; Res refers to a Variant element itself.
        if (!array->HasTypedElements())
            ins.Op = OP_GET_ITEM;
        return OperGetItem(code);
    }
    if (IsVarArrayValue(value)) {
        ins.Op = OP_GET_ITEM;
        return OperGetItem(code);
    }
    if (const TKrellDelegate* d = DelegateOf(value))
        return CallDelegate(code, *d, self, ins.Arg2, ins.Res);
    if (TKrellScriptObject* object = FindLiveScriptObject(value);
        object != nullptr && IndexObject(code, *object, self, ins.Arg2, ins.Res, st.GetName(callee)))
        return;
    throw TKrellScriptFailure("Property \"" + st.GetName(callee) + "\" not found");
}

// A class used as a routine: its member of that name (its constructor for its own name) with the class as Self.
void CallClass(TKrellCode& code, const TKrellInstruction& ins)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const int32_t callee = ins.Arg1;
    const TKrellScriptObject* classObject = FindLiveScriptObject(*DerefVariant(st.GetAddress(callee)));
    TKrellClassRec* c = classObject != nullptr ? classObject->ClassRec : code.ClassList->GetClassById(callee);
    if (c != nullptr && ins.Arg2 == 1 && code.Stack.Count() >= 1) {
        // A class applied to one object is a type cast, checked as "as" is: the object must be of the class or of
        // a descendant.
        const Variant& arg = *DerefVariant(reinterpret_cast<const Variant*>(code.Stack.Top()));
        if (const TKrellScriptObject* o = FindLiveScriptObject(arg); o != nullptr && o->IsClassObject == 0) {
            const Variant value = arg;
            code.PopPtr();
            CheckScriptClassCast(code, *o, *c);
            StoreResult(st, ins.Res, value);
            ++code.PC;
            return;
        }
    }
    const TKrellMemberRec* m = nullptr;
    if (c != nullptr) {
        m = c->FindMember(st.GetNameIndex(callee), 0, code.UpCase);
        if (m == nullptr || m->Kind != mkMethod)
            m = c->FindMember(CreateNameIndex, 0, code.UpCase);
    }
    if (m == nullptr || m->Kind != mkMethod || m->Id == 0)
        throw TKrellScriptFailure("Property \"" + st.GetName(callee) + "\" not found");
    CallRoutineWithSelf(code, m->Id, ins.Arg2, false, ins.Res, st.GetAddress(callee));
}

// A host class used as a routine: the routine it registers under its own name (a constructor such as
// ActiveXObject's), with the class as Self. A host class without one fails as before: its Create would get the class
// object as Self, where "Class.Create" gives it a new object.
void CallHostClass(TKrellCode& code, const TKrellInstruction& ins)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const int32_t callee = ins.Arg1;
    const TKrellClassRec* c = code.ClassList->GetClassById(callee);
    const TKrellMemberRec* m = c != nullptr ? c->FindMember(st.GetNameIndex(callee), 0, code.UpCase) : nullptr;
    if (m == nullptr || m->Kind != mkMethod || m->Id == 0)
        throw TKrellScriptFailure("Function \"" + st.GetName(callee) + "\" not found");
    CallRoutineWithSelf(code, m->Id, ins.Arg2, false, ins.Res, st.GetAddress(callee));
}

} // namespace

// The default property that a host class or its ancestors declare; nil when none.
TKrellPropertyDefinition* HostDefaultProperty(const TKrellClassRec& classRec)
{
    for (const TKrellClassRec* c = &classRec; c != nullptr; c = c->Ancestor)
        for (int32_t i = 0; i < c->Members.Count(); ++i) {
            const TKrellMemberRec* m = c->Members.GetRecord(i);
            if (m->Kind == mkProperty && (m->Flags & mfDefault) != 0 && m->Definition != nullptr &&
                m->Definition->Kind == dkProperty)
                return static_cast<TKrellPropertyDefinition*>(m->Definition);
        }
    return nullptr;
}

TKrellMethodDefinition* MemberHandlerOf(const TKrellScriptObject& object, bool forWrite)
{
    const TKrellClassDefinition* d = object.GetHostDefinition();
    if (d == nullptr)
        return nullptr;
    return forWrite ? d->WriteHandler : d->ReadHandler;
}

// The results of earlier host calls that this call took as bytes (VectorAdd(VectorAdd(a, b), c)): each was held
// by its result slot alone, which the call has read, so it goes, and the slot holds nothing.
void FreeConsumedHostResults(TKrellCode& code, const TKrellMethodDefinition& definition, Variant** args,
                             int32_t argCount, const Variant* resultPtr)
{
    for (int32_t i = 0; i < argCount; ++i) {
        Variant* slot = args[i];
        if (slot == resultPtr || slot->VType != varMachineObject || !HostCallCopiesPosition(definition, size_t(i)))
            continue;
        auto* object = static_cast<TKrellScriptObject*>(slot->VPointer);
        if (!code.Scripter->ScriptObjects->IsLiveObject(object) ||
            !code.IsHandedHostResultObject(*object, object->Serial))
            continue;
        code.ForgetHandedHostResult(*object);
        slot->Clear();
        if (IsHostArrayObject(*object))
            FreeHostArrayObject(code, *object);
        else if (object->ClassRec != nullptr && object->ClassRec->Kind == ckRecord)
            FreeRecordCopy(code, *object);
    }
}

namespace {

// A host definition called under a name: its own, or the member name that a class's member handler serves (given
// to the handler through the call's method body, so that the definition shared by every scripter stays as it is).
void CallHostMethodAs(TKrellCode& code, TKrellMethodDefinition& definition, Variant* selfValue, int32_t argCount,
                      Variant* resultPtr, const std::string& name)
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
    if (definition.Address != nullptr || definition.ExternalAddress != nullptr || definition.IsInterfaceMethod != 0) {
        constexpr int32_t inlineArgs = 16;
        Variant* inlineList[inlineArgs];
        std::vector<Variant*> longList;
        Variant** list = inlineList;
        if (count > inlineArgs) {
            longList.resize(static_cast<size_t>(count));
            list = longList.data();
        }
        for (int32_t i = count - 1; i >= argCount; --i)
            list[i] = &defaults[static_cast<size_t>(i - argCount)];
        for (int32_t i = argCount - 1; i >= 0; --i)
            list[i] = code.PopPtr();
        // The host reads what var parameters wrote into its variables' slots.
        if (!code.HostVariableSlots.empty()) [[unlikely]]
            code.WriteBackHostVariables();
        CallHost(code, definition, selfValue, list, count, resultPtr);
        if (!code.HostVariableSlots.empty()) [[unlikely]]
            code.WriteBackHostVariables();
        if (!code.HandedHostResults.empty())
            FreeConsumedHostResults(code, definition, list, argCount, resultPtr);
        code.ParamCount = count;
        ++code.PC;
        return;
    }
    if (definition.Callback == nullptr) [[unlikely]]
        Assert(false, "host routine " + definition.Name + " has no handler");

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
    body.Name = name;
    body.Result.Value = resultPtr;
    if (!code.HostVariableSlots.empty()) [[unlikely]]
        code.WriteBackHostVariables();
    definition.Callback(body);
    if (selfObject != nullptr && instance != instanceBefore && code.Scripter->ScriptObjects->IsLiveObject(selfObject))
        selfObject->SetInstance(instance);
    body.SelfSlot = nullptr;
    if (!code.HostVariableSlots.empty()) [[unlikely]]
        code.WriteBackHostVariables();
    code.ParamCount = count;
    ++code.PC;
}

} // namespace

void CallMemberHandler(TKrellCode& code, TKrellMethodDefinition& handler, const std::string& name, Variant* selfValue,
                       int32_t argCount, Variant* resultPtr)
{
    CallHostMethodAs(code, handler, selfValue, argCount, resultPtr, name);
}

void CallHostMethod(TKrellCode& code, TKrellMethodDefinition& definition, Variant* selfValue, int32_t argCount,
                    Variant* resultPtr)
{
    CallHostMethodAs(code, definition, selfValue, argCount, resultPtr, definition.Name);
}

bool PutMemberThroughRoutine(TKrellCode& code, TFoundMember& found)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const TKrellInstruction& ins = code.Prog[code.PC];
    const int32_t target = ins.Arg1;
    if (st.GetOwner(target) > 0) {
        // A member of a virtual object: the value, then the indexes in call order, go to the scripter's event.
        const Variant value = *DerefVariant(code.PopPtr());
        TKrellVarArray params(static_cast<size_t>(std::max(ins.Arg2 - 1, 0)));
        for (size_t i = params.size(); i > 0; --i)
            params[i - 1] = *DerefVariant(code.PopPtr());
        TKrellEngineCore& core = *code.Scripter;
        if (!core.OnVirtualObjectPutPropertyEvent)
            throw TKrellScriptFailure("Not assigned OnVirtualObjectPutProperty event handler");
        core.OnVirtualObjectPutPropertyEvent(core.Owner, st.GetName(st.GetOwner(target)), st.GetName(target), params,
                                             value);
        ++code.PC;
        return true;
    }
    found.Member = st.FindMemberEx(target, 0, found.Object, found.FromAncestor);
    const TKrellMemberRec* m = found.Member;
    if (m == nullptr || m->Kind != mkProperty || m->Definition != nullptr)
        return false;
    // A property that is read through an accessor and has no writer.
    if (m->WriteId <= 0 && m->ReadId != 0)
        throw TKrellScriptFailure("Cannot write read-only property " + st.GetName(target));
    if (m->WriteId <= 0)
        return false;
    if (st.GetKind(m->WriteId) != KindSUB)
        return false;
    // The writer gets the indexes and the value, as pushed, with the object as Self.
    CallScriptRoutine(code, m->WriteId, ins.Arg2, false, 0, st.GetAddress(target));
    return true;
}

void OperCall(TKrellCode& code)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    TKrellInstruction& ins = code.Prog[code.PC];
    const int32_t callee = ins.Arg1;
    if (callee == 0) {
        ++code.PC;
        return;
    }
    if (callee < 0) {
        // A site that remembers its overload first: the direct path chooses among overloads at every call.
        if (CallRememberedHostRoutine(code, ins) || CallHostRoutineDirect(code, ins))
            return;
        TKrellDefinition* d = GlobalDefinitionList->GetRecordByIndex(-callee);
        if (d->Kind == dkClass)
            return CallHostClass(code, ins);
        // A host array of records, indexed: a copy of the one element read, made from the host's element now.
        if (auto* v = d->Kind == dkVariable ? static_cast<TKrellVariableDefinition*>(d) : nullptr;
            v != nullptr && v->RecordArray != nullptr) {
            if (ins.Arg2 != 1)
                return CallValue(code, ins);
            Variant element;
            v->GetElementValue(*code.Scripter, IndexOperand(*DerefVariant(code.PopPtr())), element);
            StoreResult(*code.SymbolTable, ins.Res, element);
            ++code.PC;
            return;
        }
        // A host object registered by name, indexed: its default property.
        if (d->Kind == dkObject) {
            Variant* self = d->GetValuePtr();
            if (TKrellScriptObject* object = FindLiveScriptObject(*self);
                object != nullptr && IndexObject(code, *object, self, ins.Arg2, ins.Res, d->Name))
                return;
            throw TKrellScriptFailure("Property \"" + d->Name + "\" not found");
        }
        TKrellMethodDefinition& chosen = ChooseHostOverload(code, HostMethodOf(callee), ins.Arg2);
        if (CallAndRememberHostRoutine(code, ins, chosen))
            return;
        return CallHostMethod(code, chosen, nullptr, ins.Arg2, ResultSlot(st, ins.Res));
    }
    switch (st.GetKind(callee)) {
    case KindSUB:
        return CallSub(code, ins);
    case KindREF:
        return CallMember(code, ins);
    case KindVAR:
        if (ins.Arg2 == 1 && ReadElementFast(code, ins))
            return;
        return CallValue(code, ins);
    case KindHVAR:
    case KindHOBJECT:
        return CallValue(code, ins);
    case KindTYPE:
        return CallClass(code, ins);
    default:
        return CallScriptRoutine(code, callee, ins.Arg2, true, ins.Res, st.GetAddress(callee));
    }
}

void OperCallFop(TKrellCode& code)
{
    // The routine and its code position come from the cache; Self is bound as the call itself binds it. A routine
    // found on the receiver's class holds while the receiver is of that class.
    const TKrellInstruction& ins = code.Prog[code.PC];
    if (ins.CodeAddr == 0) [[unlikely]]
        return RunGeneralHandler(code);
    int32_t routine = 0;
    Variant* self = CallSelf(code, ins, routine);
    if (ins.Cache3 != 0 && ReceiverKey(self) != ins.Cache3) [[unlikely]]
        return RunGeneralHandler(code);
    CallCachedRoutine(code, self);
}

// The record copies that the value parameters of the returning activation, and of any deeper one an exception
// left, received: nothing else refers to them.
void FreeRecordParameterCopies(TKrellCode& code, int32_t depth)
{
    while (!code.ParamRecordCopies.empty() && code.ParamRecordCopies.back().first >= depth) {
        const Variant copy = std::move(code.ParamRecordCopies.back().second);
        code.ParamRecordCopies.pop_back();
        if (TKrellScriptObject* object = FindLiveScriptObject(copy);
            object != nullptr && object->ClassRec != nullptr && object->ClassRec->Kind == ckRecord)
            FreeRecordCopy(code, *object);
        else if (object != nullptr && IsHostArrayObject(*object))
            FreeHostArrayObject(code, *object);
    }
}

namespace {

// The routine's result goes to the caller's target row, which takes a slot of its own first if it has none.
[[gnu::always_inline]] inline void HandOverResult(TKrellSymbolTable& st, int32_t resId, Variant& result)
{
    TKrellSymbolRec& target = st.Rec(resId);
    target.Knd = KindVAR;
    if (target.Addr == KrellUndefinedValue()) [[unlikely]]
        st.AllocSlot(resId);
    Variant& taken = *target.Addr;
    if (OwnsNothing(taken.VType)) [[likely]] {
        std::memcpy(static_cast<void*>(&taken), &result, sizeof(Variant));
        result.VType = varEmpty;
    } else {
        taken = std::move(result);
    }
}

// The return from an activation of the short entry (each alias a parameter pointed at its copy of a plain scalar)
// that is no constructor's: what the general return does for it, in the same order. False, changing nothing, for
// any other.
[[gnu::always_inline]] inline bool ReturnedFromShortEntry(TKrellCode& code)
{
    if (code.Frames.empty()) [[unlikely]]
        return false;
    const TKrellCallFrame& frame = code.Frames.back();
    const int32_t depth = code.CallStack.Count();
    if (!frame.ScalarCopies || depth < 1) [[unlikely]]
        return false;
    TKrellSymbolTable& st = *code.SymbolTable;
    const int32_t routine = frame.RoutineId;
    const int32_t resId = frame.ResId;
    // The short entry found the routine's rows (result, Self, parameters) in the table, which never shrinks.
    TKrellSymbolRec* rows = st.RecordData();
    if (resId > 0 && (rows[routine].Misc & 0xFF) == rkConstructor) [[unlikely]]
        return false;
    const int32_t returnPC = frame.ReturnPC;
    const int32_t aliases = frame.Aliases;
    const int32_t copies = frame.Copies;
    // Try blocks and waiting exits of this activation end with it.
    while (code.TryStack->Count() > 0 && code.TryStack->Innermost().Depth >= depth) [[unlikely]]
        PopTryBlock(code);
    while (!code.PendingExits.empty() && code.PendingExits.back().Depth >= depth) [[unlikely]]
        code.PendingExits.pop_back();
    if (code.DebugEnabled && code.DebugInfo->Count() > 0) [[unlikely]]
        code.DebugInfo->PopFrame();
    --code.CallStack.TopIndex;
    code.Frames.pop_back();
    code.PC = returnPC;
    Variant result;
    if (resId > 0) {
        const Variant& value = *rows[st.GetResultId(routine)].Addr;
        // Mostly a number: its bits.
        if (OwnsNothing(value.VType)) [[likely]]
            std::memcpy(static_cast<void*>(&result), &value, sizeof(Variant));
        else
            result = value;
    }
    st.PopFrameOfScalarCopies(routine, copies);
    if (!code.ParamRecordCopies.empty()) [[unlikely]]
        FreeRecordParameterCopies(code, depth);
    if (!code.HostVariableSlots.empty()) [[unlikely]]
        code.WriteBackHostVariables();
    rows = st.RecordData();
    // Each alias points its parameter at its copy of a plain scalar: it makes nothing permanent.
    for (int32_t left = aliases; left > 0; --left) {
        void* slot = nullptr;
        intptr_t id = 0;
        code.RefParamStack.PopPair(slot, id);
        rows[id].Addr = static_cast<Variant*>(slot);
    }
    if (resId > 0)
        HandOverResult(st, resId, result);
    ++code.PC;
    code.ExplicitReturn = false;
    return true;
}

// Every other return.
[[gnu::noinline]] void ReturnFromActivation(TKrellCode& code)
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
    if (code.Frames.empty()) [[unlikely]]
        throw TKrellScriptFailure("Stack underflow");
    const TKrellCallFrame frame = code.Frames.back();
    code.Frames.pop_back();
    const int32_t resId = frame.ResId;
    const int32_t routine = frame.RoutineId;
    code.PC = frame.ReturnPC;
    Variant result;
    if (resId > 0) {
        // The routine's rows (result, Self) follow its own: one check of the last covers them.
        st.Rec(st.GetSelfId(routine));
        const TKrellSymbolRec* const rows = st.RecordData();
        if ((rows[routine].Misc & 0xFF) == rkConstructor && !code.ExplicitReturn) {
            result = *DerefVariant(rows[st.GetSelfId(routine)].Addr);
        } else {
            const Variant& value = *rows[st.GetResultId(routine)].Addr;
            // Mostly a number: its bits.
            if (OwnsNothing(value.VType)) [[likely]]
                std::memcpy(static_cast<void*>(&result), &value, sizeof(Variant));
            else
                result = value;
        }
    }
    st.PopFrame(routine, frame.Copies, frame.ScalarCopies);
    if (!code.ParamRecordCopies.empty()) [[unlikely]]
        FreeRecordParameterCopies(code, depth);
    if (!code.HostVariableSlots.empty()) [[unlikely]]
        code.WriteBackHostVariables();
    TKrellSymbolRec* const rows = st.RecordData();
    for (int32_t aliases = frame.Aliases; aliases > 0; --aliases) {
        void* slot = nullptr;
        intptr_t id = 0;
        code.RefParamStack.PopPair(slot, id);
        if (frame.ScalarCopies) {
            // A parameter pointed at its copy of a plain scalar, checked at the entry: it makes nothing permanent.
            rows[id].Addr = static_cast<Variant*>(slot);
            continue;
        }
        TKrellSymbolRec& param = st.Rec(static_cast<int32_t>(id));
        // An object that a by-reference parameter held lives on with its caller's variable: it becomes permanent.
        // A parameter bound into an object's storage is reached through its checked reference.
        const Variant* aliased = param.Addr;
        if (aliased->VType == varMachineRef && AliasOwnerSerial(*aliased) != 0)
            aliased = DerefVariantOrNil(const_cast<Variant*>(aliased));
        if (aliased != nullptr && aliased->VType == varMachineObject) {
            auto* object = static_cast<TKrellScriptObject*>(aliased->VPointer);
            if (code.Scripter->ScriptObjects->IsLiveObject(object))
                object->LifeMark = 0;
        }
        param.Addr = static_cast<Variant*>(slot);
    }
    for (int32_t left = frame.Cells; left > 0 && !code.AliasCells.empty(); --left)
        code.AliasCells.pop_back();
    if (resId > 0)
        HandOverResult(st, resId, result);
    ++code.PC;
    code.ExplicitReturn = false;
}

} // namespace

void OperRet(TKrellCode& code)
{
    if (!ReturnedFromShortEntry(code)) [[unlikely]]
        ReturnFromActivation(code);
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
