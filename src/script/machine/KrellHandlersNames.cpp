// Names resolved while running (EVAL WITH), references to members of objects (CREATE REF) and the tests of objects
// and values: IN, IN SET, INSTANCEOF, TYPEOF, property enumeration, saved results of nested runs and ancestor names.
#include "rtl/ClassesPersistent.h"
#include "rtl/TypInfo.h"
#include "script/core/KrellArrays.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellScriptValues.h"
#include "script/core/KrellSymbolTable.h"
#include "script/machine/KrellExecution.h"
#include "script/machine/KrellHandlers.h"

#include <cstring>

namespace vx {

namespace {

Variant RawValue(const TKrellSymbolTable& st, int32_t id)
{
    Variant v;
    st.GetVariant(id, v);
    return v;
}

Variant ValueOfId(const TKrellSymbolTable& st, int32_t id)
{
    Variant v;
    st.GetValue(id, v);
    return v;
}

// The entry becomes a variable whose own slot holds the value (a slot that aliased another is replaced).
void StoreAsVar(TKrellSymbolTable& st, int32_t id, const Variant& value)
{
    st.SetKind(id, KindVAR);
    Variant* slot = st.GetAddress(id);
    if (slot == nullptr || slot == KrellUndefinedValue()) {
        st.AllocSlot(id);
        slot = st.GetAddress(id);
    }
    *slot = value;
}

// A value taken as a script object, primitives boxed; empty values and values that are no object raise the
// object conversion's errors.
TKrellScriptObject* AsScriptObject(TKrellCode& code, const Variant& value)
{
    Variant objectValue;
    ToObject(*DerefVariant(&value), *code.Scripter, objectValue);
    return VariantToScriptObject(objectValue);
}

// The value of a TYPE entry: its class object; the class record's object while the entry holds none.
Variant ClassValueOf(TKrellCode& code, int32_t typeId)
{
    Variant v = RawValue(*code.SymbolTable, typeId);
    if (IsEmptyOrNull(*DerefVariant(&v)))
        if (TKrellClassRec* c = code.ClassList->GetClassById(typeId); c != nullptr && c->ClassObject != nullptr)
            ScriptObjectToVariant(c->ClassObject, v);
    return v;
}

bool NextIsCallOrAddress(const TKrellCode& code)
{
    int32_t pos = 0;
    const int32_t op = code.NextOp(pos);
    return op == OP_CALL || op == OP_CALL_FOP || op == OP_CALL_CONSTRUCTOR || op == OP_ASSIGN_ADDRESS;
}

// A routine without parameters named alone, not followed by its call.
bool IsBareRoutine(const TKrellCode& code, int32_t id)
{
    return id != 0 && code.SymbolTable->GetKind(id) == KindSUB && code.SymbolTable->GetCount(id) == 0 &&
           !NextIsCallOrAddress(code);
}

// Calls the routine in a nested run and makes res a variable holding its result. A method found on an object
// (self not nil) runs with that object as Self, called through a temporary reference to it.
void CallBareRoutine(TKrellCode& code, int32_t routine, int32_t res, const Variant* self = nullptr)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    Variant result;
    st.PushCard();
    try {
        int32_t callee = routine;
        const TKrellScriptObject* object = self != nullptr ? FindLiveScriptObject(*DerefVariant(self)) : nullptr;
        const TKrellMemberRec* method = object != nullptr && object->ClassRec != nullptr
                                            ? object->ClassRec->FindMember(st.GetNameIndex(routine), 0, code.UpCase)
                                            : nullptr;
        if (method != nullptr && method->Id == routine)
            callee = st.AppendRef(*DerefVariant(self), st.GetNameIndex(routine), 0);
        const int32_t resultId = CallSubNested(code, callee, 0);
        result = *DerefVariant(st.GetAddress(resultId));
    } catch (...) {
        st.PopCard();
        throw;
    }
    st.PopCard();
    StoreAsVar(st, res, result);
}

// Binds res to a member of a class or namespace: a reference to the member on the class object when the class has
// one; else directly: host routines and classes, script routines and classes by rebinding their uses, host
// values as entries naming their definition, script variables and constants by aliasing their slot.
void BindToClassMember(TKrellCode& code, int32_t res, int32_t classId, const TKrellMemberRec& m)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const Variant classValue = ClassValueOf(code, classId);
    if (FindLiveScriptObject(classValue) != nullptr) {
        MakeRefValue(code, res, classValue, 0);
        return;
    }
    if (m.Id < 0) {
        const TKrellDefinition* d = GlobalDefinitionList->GetRecordByIndex(-m.Id);
        const int32_t kind = d->Kind == dkConstant   ? KindHCONST
                             : d->Kind == dkVariable ? KindHVAR
                             : d->Kind == dkObject   ? KindHOBJECT
                                                     : 0;
        if (kind != 0) {
            StoreAsVar(st, res, Variant(d->Index));
            st.SetKind(res, kind);
        } else {
            code.RebindId(res, m.Id);
        }
        return;
    }
    const int32_t kind = st.GetKind(m.Id);
    if (kind == KindTYPE) {
        // A unit or class named in a uses clause or a WITH: the scope instructions take the class's id too.
        for (int32_t pos = 1; pos <= code.Card; ++pos) {
            TKrellInstruction& ins = code.Prog[pos];
            if ((ins.Op == OP_USE_NAMESPACE || ins.Op == OP_END_OF_NAMESPACE) && ins.Arg1 == res)
                ins.Arg1 = m.Id;
        }
    }
    if (kind == KindTYPE || kind == KindSUB) {
        code.RebindId(res, m.Id);
        return;
    }
    Variant alias;
    MakeRefVariant(st.GetAddress(m.Id), alias);
    StoreAsVar(st, res, alias);
}

// Whether the instruction after PC, or the one after it, assigns to id.
bool AssignedSoon(const TKrellCode& code, int32_t id)
{
    int32_t seen = 0;
    for (int32_t pos = code.PC + 1; pos <= code.Card && seen < 2; ++pos) {
        const TKrellInstruction& ins = code.Prog[pos];
        if (ins.Op == OP_SEPARATOR)
            continue;
        if ((ins.Op == OP_ASSIGN || ins.Op == OP_ASSIGN_FOP) && ins.Arg1 == id)
            return true;
        ++seen;
    }
    return false;
}

// The routine that reads a property member, when it is a routine without parameters; 0 otherwise.
int32_t ParameterlessReader(const TKrellSymbolTable& st, const TKrellMemberRec& m)
{
    if (m.ReadId == 0 || st.GetKind(m.ReadId) != KindSUB || st.GetCount(m.ReadId) != 0)
        return 0;
    return m.ReadId;
}

// Whether the host instance behind a wrapper publishes a method, a property or an owned component of that name.
bool HostInstanceAnswers(const TKrellScriptObject& object, const std::string& name)
{
    const TObject* instance = object.GetInstance();
    if (instance == nullptr || dynamic_cast<const TKrellScriptObject*>(instance) != nullptr)
        return false;
    if (GetPropInfo(instance, name) != nullptr || instance->MethodAddress(name) != nullptr)
        return true;
    const auto* component = dynamic_cast<const TComponent*>(instance);
    return component != nullptr && component->FindComponent(name) != nullptr;
}

// The id of the class whose members a namespace entry stands for: a TYPE itself, the class of the object a
// member reference yields; 0 for anything else.
int32_t NamespaceClassId(TKrellCode& code, int32_t id)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    if (id > 0 && st.GetKind(id) == KindREF) {
        TKrellScriptObject* object = nullptr;
        try {
            object = FindLiveScriptObject(ValueOfId(st, id));
        } catch (const TKrellScriptFailure&) {
            object = nullptr;
        }
        if (object != nullptr && object->ClassRec != nullptr)
            return object->ClassRec->ClassId;
        // A unit named in a uses clause refers to the namespace of that name.
        TKrellClassRec* named = code.ClassList->FindClass(st.GetName(id));
        return named != nullptr ? named->ClassId : 0;
    }
    return st.GetKind(id) == KindTYPE ? id : 0;
}

// Whether next is an EVAL WITH of the same name as ins (the read and the write of one statement look it up in turn):
// it binds the entry to what ins bound it to.
bool IsSameLookUp(const TKrellInstruction& next, const TKrellInstruction& ins)
{
    return next.Op == OP_EVAL_WITH && next.Res == ins.Res && next.Arg1 == ins.Arg1 && next.Arg2 == ins.Arg2;
}

// Step 1 of the look-up: the objects and classes of the open WITH blocks, innermost first.
bool ResolveInWithBlocks(TKrellCode& code, int32_t res, int32_t nameIndex)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const bool ignoreCase = code.UpCase;
    for (int32_t i = code.WithStack.Count(); i >= 1; --i) {
        auto w = static_cast<int32_t>(code.WithStack.GetItem(i));
        const bool innermostValue = i == code.WithStack.Count() && w > 0 && st.GetKind(w) != KindREF;
        if (w > 0 && st.GetKind(w) == KindREF) {
            // The member's value decides: a class object stands for its class's members, anything else (a
            // published host object of a namespace, say) for its own.
            const Variant value = ValueOfId(st, w);
            const TKrellScriptObject* held = FindLiveScriptObject(value);
            if (held != nullptr && held->IsClassObject != 0 && held->ClassRec != nullptr) {
                w = held->ClassRec->ClassId;
            } else {
                StoreAsVar(st, w, value);
            }
        }
        if (st.GetKind(w) != KindTYPE) {
            const Variant withValue = ValueOfId(st, w);
            TKrellScriptObject* object = AsScriptObject(code, withValue);
            TKrellMemberRec* m =
                object->ClassRec != nullptr ? object->ClassRec->FindMember(nameIndex, 0, ignoreCase) : nullptr;
            if (m == nullptr) {
                if (HostInstanceAnswers(*object, code.Scripter->Names[nameIndex])) {
                    MakeRefValue(code, res, withValue, 0);
                    return true;
                }
                continue;
            }
            m->CheckAccess();
            if (m->IsStatic()) {
                if (res != m->Id)
                    BindToClassMember(code, res, object->ClassRec->ClassId, *m);
            } else if (IsBareRoutine(code, m->Id)) {
                code.ThisValue = withValue;
                CallBareRoutine(code, m->Id, res, &withValue);
            } else if (const int32_t reader = ParameterlessReader(st, *m); reader != 0 && !NextIsCallOrAddress(code)) {
                if (AssignedSoon(code, res) && m->WriteId != 0) {
                    MakeRefValue(code, res, withValue, 0);
                } else {
                    code.ThisValue = withValue;
                    CallBareRoutine(code, reader, res, &withValue);
                }
            } else {
                MakeRefValue(code, res, withValue, 0);
                // A field or method of the innermost WITH object: found so again, without a look-up, while that
                // entry holds an object of the same class (see OperEvalWith).
                if (innermostValue && object->ClassRec != nullptr && withValue.VType == varMachineObject) {
                    TKrellInstruction& ins = code.Prog[code.PC];
                    ins.Cache1 = reinterpret_cast<intptr_t>(object->ClassRec);
                    ins.Cache2 = w;
                    ins.Cache3 = code.WithStack.Count();
                    // Whether the same look-up follows at once (the read and the write of one statement), for the
                    // execution loop, which passes it with this one.
                    ins.CodeAddr = code.PC < code.Card && IsSameLookUp(code.Prog[code.PC + 1], ins) ? 1 : 0;
                }
            }
            return true;
        }
        TKrellClassRec* classRec = code.ClassList->GetClassById(w);
        TKrellMemberRec* m = classRec != nullptr ? classRec->FindMember(nameIndex, 0, ignoreCase) : nullptr;
        if (m == nullptr)
            continue;
        m->CheckAccess();
        if (res == m->Id) {
            if (m->IsStatic()) {
                code.Prog[code.PC].Op = OP_NOP;
            } else if (st.GetKind(res) == KindVAR) {
                MakeRefValue(code, res, ClassValueOf(code, w), 0);
            }
        } else if (IsBareRoutine(code, m->Id)) {
            CallBareRoutine(code, m->Id, res);
        } else {
            BindToClassMember(code, res, w, *m);
        }
        return true;
    }
    return false;
}

// Step 2: the namespaces in use, the latest first. Answers 1 when found, 2 when the instruction became CREATE REF
// and must run next.
int32_t ResolveInNamespaces(TKrellCode& code, int32_t res, int32_t nameIndex)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    for (int32_t i = code.NamespaceStack.Count(); i >= 1; --i) {
        const auto entry = static_cast<int32_t>(code.NamespaceStack.GetItem(i));
        if (entry < 0)
            continue;
        const int32_t q = NamespaceClassId(code, entry);
        if (q == 0)
            continue;
        TKrellClassRec* classRec = code.ClassList->GetClassById(q);
        if (classRec == nullptr)
            continue;
        TKrellMemberRec* m = classRec->FindMember(nameIndex, 0, code.UpCase);
        if (m == nullptr)
            continue;
        m->CheckAccess();
        if (res == m->Id)
            return 1;
        if (IsBareRoutine(code, m->Id)) {
            CallBareRoutine(code, m->Id, res);
        } else if (m->Id < 0) {
            BindToClassMember(code, res, q, *m);
        } else if (m->IsStatic()) {
            const int32_t kind = st.GetKind(m->Id);
            if (m->Kind == mkMethod) {
                code.RebindId(res, m->Id);
            } else if (kind == KindHOBJECT) {
                code.RebindId(res, m->Id);
                code.Prog[code.PC].Op = OP_NOP;
            } else if (FindLiveScriptObject(ClassValueOf(code, q)) == nullptr) {
                BindToClassMember(code, res, q, *m);
            } else {
                TKrellInstruction& ins = code.Prog[code.PC];
                ins.Op = OP_CREATE_REF;
                ins.Arg1 = q;
                ins.Arg2 = 0;
                return 2;
            }
        } else {
            BindToClassMember(code, res, q, *m);
        }
        return 1;
    }
    return 0;
}

// Step 3: host definitions, those owned by a host namespace in use first, then any of that name. The definition
// becomes a member of the class record of its namespace (of the global namespace for the second search), and its
// uses take the member's id.
bool ResolveHostDefinition(TKrellCode& code, int32_t res, const std::string& name)
{
    if (GlobalDefinitionList == nullptr)
        return false;
    TKrellDefinition* found = nullptr;
    for (int32_t i = code.NamespaceStack.Count(); i >= 1 && found == nullptr; --i) {
        const auto entry = static_cast<int32_t>(code.NamespaceStack.GetItem(i));
        if (entry >= 0)
            continue;
        TKrellDefinition* owner = GlobalDefinitionList->GetRecordByIndex(-entry);
        found = GlobalDefinitionList->FindDef(name, dkAny, owner);
    }
    if (found == nullptr)
        found = GlobalDefinitionList->FindDef(name, dkAny, nullptr);
    if (found == nullptr)
        return false;
    TKrellMemberRec* m = nullptr;
    switch (found->Kind) {
    case dkConstant:
    case dkVariable:
    case dkObject:
    case dkMethod: {
        found->Import(*code.Scripter);
        TKrellClassRec* owner = code.ClassList->GetRecord(0);
        if (auto* ownerClass = dynamic_cast<TKrellClassDefinition*>(found->Owner))
            if (TKrellClassRec* r = ownerClass->FindClassRec(*code.Scripter))
                owner = r;
        m = owner->FindMember(NameIndexOf(found->Name, *code.Scripter), 2, true);
        break;
    }
    default: {
        TKrellClassRec* imported = code.ClassList->FindClass(found->Name);
        if (imported != nullptr && imported->Owner != nullptr && imported->Owner->Members.Count() > 0)
            m = imported->Owner->Members.GetRecord(imported->Owner->Members.Count() - 1);
        if (imported != nullptr && (m == nullptr || m->Id != imported->ClassId)) {
            code.RebindId(res, imported->ClassId);
            return true;
        }
        break;
    }
    }
    if (m == nullptr)
        return false;
    if (IsBareRoutine(code, m->Id))
        CallBareRoutine(code, m->Id, res);
    else
        BindToClassMember(code, res, m->Owner->ClassId, *m);
    return true;
}

bool IsJavaScriptCode(const TKrellCode& code)
{
    const int32_t language = code.CurrentLanguage();
    return language != 0 && TextEquals(code.SymbolTable->GetName(language), "qenJavaScriptNamespace");
}

// Whether a GET PARAM COUNT instruction lies at or before PC (the routine reads its arguments).
bool ReadsParamCount(const TKrellCode& code)
{
    for (int32_t pos = code.PC; pos >= 1; --pos)
        if (code.Prog[pos].Op == OP_GET_PARAM_COUNT)
            return true;
    return false;
}

// res made a reference to the object that objectValue, a code-14 value, names; an enumeration object gives it its
// class as type.
void RefToObject(TKrellSymbolTable& st, int32_t res, const Variant& objectValue, uint8_t misc)
{
    st.MakeRef(res, objectValue, misc);
    if (const TKrellScriptObject* object = FindLiveScriptObject(*st.EngineCore->ScriptObjects, objectValue);
        object != nullptr && object->ClassRec != nullptr && object->ClassRec->Kind == ckEnumeration)
        st.SetTypeId(res, object->ClassRec->ClassId);
}

} // namespace

void MakeRefValue(TKrellCode& code, int32_t id, const Variant& value, uint8_t misc)
{
    const Variant& v = *DerefVariant(&value);
    Variant objectValue;
    if (v.VType == varMachineObject)
        objectValue = v;
    else
        ToObject(v, *code.Scripter, objectValue);
    RefToObject(*code.SymbolTable, id, objectValue, misc);
}

namespace {

// A reference made to the object that the variable source holds, as MakeRefValue makes it, without copies: the
// common case of a member called on an object held by a variable. False, changing nothing, for every other case.
bool MadeRefToHeldObject(TKrellSymbolTable& st, int32_t source, int32_t res, uint8_t misc)
{
    if (source <= 0 || res <= 0)
        return false;
    const TKrellSymbolRec& from = st.Rec(source);
    if (from.Knd != KindVAR)
        return false;
    const Variant* value = DerefVariant(from.Addr);
    if (value == nullptr || value->VType != varMachineObject)
        return false;
    const Variant objectValue = *value;
    RefToObject(st, res, objectValue, misc);
    return true;
}

// The same for a host object registered by name (source names its definition), whose value is its wrapper, taken in
// place: were res's slot that value itself, the reference would write the value over itself. The instruction's site
// keeps the definition and what the reference left in res, so that an execution that finds both as they were has
// nothing to make (HostObjectRefStands; Cache1 the site while it is worth asking, Cache2 set once the entry was found
// changed between executions, as where the member read lands in it).
bool MadeRefToHostObject(TKrellCode& code, TKrellInstruction& ins, int32_t source, int32_t res, uint8_t misc)
{
    TKrellDefinitionList* list = GlobalDefinitionList;
    if (source >= 0 || res <= 0 || list == nullptr)
        return false;
    if (ins.Cache1 != 0 && HostObjectRefStands(code, ins))
        return true;
    TKrellDefinition* d = list->GetRecordByIndex(-source);
    if (d->Kind != dkObject)
        return false;
    const Variant* value = DerefVariant(&d->Value);
    if (value->VType != varMachineObject)
        return false;
    TKrellSymbolTable& st = *code.SymbolTable;
    RefToObject(st, res, *value, misc);
    // Only a definition whose value is the wrapper itself is read in place again.
    if (ins.Cache2 != 0 || value != &d->Value)
        return true;
    auto* site = SiteAt<THostRefSite>(code, static_cast<size_t>(code.PC));
    if (site == nullptr)
        return true;
    site->Type = st.Rec(res).Type;
    site->List = list;
    site->ListStamp = list->ChangeStamp();
    site->Definition = d;
    site->Object = value->VPointer;
    site->Head = VariantHead(*value);
    site->Slot = st.Rec(res).Addr;
    ins.Cache1 = reinterpret_cast<intptr_t>(site);
    return true;
}

} // namespace

void OperCreateRef(TKrellCode& code)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    TKrellInstruction& ins = code.Prog[code.PC];
    const auto misc = static_cast<uint8_t>(ins.Arg2 & 0xFF);
    const int32_t source = ins.Arg1;
    const int32_t res = ins.Res;
    if (MadeRefToHeldObject(st, source, res, misc) || MadeRefToHostObject(code, ins, source, res, misc)) {
        ++code.PC;
        return;
    }
    const int32_t kind = st.GetKind(source);
    if (kind == KindHCONST && source > 0) {
        // The entry names its definition: minus an index in the scripter's own list, plus one in the global list.
        const int32_t index = RawValue(st, source).AsInteger();
        TKrellDefinitionList* list = index > 0 ? GlobalDefinitionList : code.Scripter->LocalDefinitions.get();
        TKrellDefinition* definition = list->GetRecordByIndex(index > 0 ? index : -index);
        Variant value;
        definition->GetValue(value);
        auto* constant = dynamic_cast<TKrellConstantDefinition*>(definition);
        if (constant != nullptr && constant->TypeId == typeCLASS && value.VType != varMachineObject &&
            !IsEmptyOrNull(value)) {
            auto* instance = static_cast<TObject*>(value.VPointer);
            value = ScriptObjectToVariant(HostInstanceToScriptObject(instance, code.Scripter, true));
        }
        MakeRefValue(code, res, value, misc);
    } else if (kind == KindVOBJECT) {
        st.MakeRef(res, RawValue(st, source), misc);
    } else {
        Variant value = ValueOfId(st, source);
        if (IsEmptyOrNull(value) && source > 0) {
            // A name used before the entry that holds its value: the uses move to the nearest earlier entry of that
            // name and owner that has a value.
            const int32_t nameIndex = st.GetNameIndex(source);
            const int32_t owner = st.GetOwner(source);
            for (int32_t id = source - 1; id >= 1; --id) {
                if (st.GetNameIndex(id) != nameIndex || st.GetOwner(id) != owner)
                    continue;
                Variant candidate = ValueOfId(st, id);
                if (IsEmptyOrNull(candidate))
                    continue;
                code.RebindId(source, id);
                value = std::move(candidate);
                break;
            }
        }
        MakeRefValue(code, res, value, misc);
    }
    ++code.PC;
}

void OperEvalWith(TKrellCode& code)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const int32_t res = code.Prog[code.PC].Res;
    if (const TKrellInstruction& ins = code.Prog[code.PC];
        ins.Cache1 != 0 && code.WithStack.Count() == ins.Cache3 && code.WithStack.Top() == ins.Cache2) {
        // Resolved here before to a member of the innermost WITH object's class: the same class answers the same.
        const Variant& withValue = *DerefVariant(st.GetAddress(static_cast<int32_t>(ins.Cache2)));
        const TKrellScriptObject* object =
            st.GetKind(static_cast<int32_t>(ins.Cache2)) != KindTYPE
                ? FindLiveScriptObject(*code.Scripter->ScriptObjects, withValue)
                : nullptr;
        if (object != nullptr && reinterpret_cast<intptr_t>(object->ClassRec) == ins.Cache1) {
            // Bound to that very object already (the routine's last activation had the same Self): nothing to do.
            const TKrellSymbolRec& r = st.Rec(res);
            const Variant* bound = r.Knd == KindREF && r.Misc == 0 ? DerefVariant(r.Addr) : nullptr;
            if (bound == nullptr || bound->VType != varMachineObject || bound->VPointer != withValue.VPointer ||
                VariantObjectSerial(*bound) != VariantObjectSerial(withValue)) {
                const Variant value = withValue;
                MakeRefValue(code, res, value, 0);
            }
            ++code.PC;
            // The same look-up again right after (the read and the write of one statement): it would bind the
            // entry to the same member of the same object, so it is passed, unless a host watches each step.
            if (code.PC <= code.Card && !code.Scripter->OnRunning && IsSameLookUp(code.Prog[code.PC], ins))
                ++code.PC;
            return;
        }
    }
    const int32_t nameIndex = st.GetNameIndex(res);
    const std::string name = st.GetName(res);

    bool found = ResolveInWithBlocks(code, res, nameIndex);
    if (!found) {
        const int32_t r = ResolveInNamespaces(code, res, nameIndex);
        if (r == 2)
            return;
        found = r == 1;
    }
    if (!found)
        found = ResolveHostDefinition(code, res, name);
    if (found) {
        ++code.PC;
        return;
    }

    if (code.WithStack.Count() > 0 && IsJavaScriptCode(code)) {
        const auto w = static_cast<int32_t>(code.WithStack.Top());
        const int32_t kind = st.GetKind(w);
        if (kind == KindVAR || kind == KindREF || kind == KindHVAR) {
            MakeRefValue(code, res, ValueOfId(st, w), 0);
            ++code.PC;
            return;
        }
    }
    TKrellEngineCore& core = *code.Scripter;
    if (core.OnUndeclaredIdentifier) {
        const int32_t owner = st.GetOwner(res);
        const bool arguments =
            name == "arguments" && owner > 0 && st.GetKind(owner) == KindSUB && ReadsParamCount(code);
        if (!arguments && code.EvalWithIds.IndexOf(res) < 0) {
            code.EvalWithIds.Add(res);
            core.OnUndeclaredIdentifier(core.Owner, res);
        }
        ++code.PC;
        return;
    }
    if (code.CheckParamCount)
        throw TKrellScriptFailure("Undeclared identifier " + name);
    ++code.PC;
}

void OperIn(TKrellCode& code)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant container = ValueOfId(st, ins.Arg2);
    if (IsArrayObject(container))
        return OperInSet(code);
    TKrellScriptObject* object = AsScriptObject(code, container);
    const std::string name = ToScriptString(ValueOfId(st, ins.Arg1));
    const int32_t nameIndex = NameIndexOf(name, *code.Scripter);
    bool result = object->FindProperty(nameIndex) != nullptr ||
                  (object->ClassRec != nullptr && object->ClassRec->FindMember(nameIndex, 0, code.UpCase) != nullptr) ||
                  HostInstanceAnswers(*object, name);
    st.SetValue(ins.Res, Variant(result));
    ++code.PC;
}

void OperInSet(TKrellCode& code)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const TKrellInstruction& ins = code.Prog[code.PC];
    st.SetValue(ins.Res, Variant(InSet(ValueOfId(st, ins.Arg1), ValueOfId(st, ins.Arg2))));
    ++code.PC;
}

void OperInstanceOf(TKrellCode& code)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const TKrellInstruction& ins = code.Prog[code.PC];
    const TKrellScriptObject* a = AsScriptObject(code, ValueOfId(st, ins.Arg1));
    const TKrellScriptObject* b = AsScriptObject(code, ValueOfId(st, ins.Arg2));
    st.SetValue(ins.Res, Variant(a->ClassRec == b->ClassRec));
    ++code.PC;
}

void OperTypeOf(TKrellCode& code)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant value = ValueOfId(st, ins.Arg1);
    const Variant& v = *DerefVariant(&value);
    const char* type = "undefined";
    if (IsStringValue(v) || IsStringObject(v)) {
        type = "string";
    } else if (IsBooleanValue(v) || IsBooleanObject(v)) {
        type = "boolean";
    } else if (v.VType == varInteger || v.VType == varDouble || IsNumberObject(v)) {
        type = "number";
    } else if (const TKrellScriptObject* object = FindLiveScriptObject(v)) {
        type = "object";
        const TKrellClassRec* c = object->ClassRec;
        if (c != nullptr && (TextEquals(c->AncestorName, "Function") || c->Name == "TKrellDelegate"))
            type = "function";
        else if (IsArrayObject(v))
            type = "array";
    }
    st.SetValue(ins.Res, Variant(type));
    ++code.PC;
}

void OperGetNextProp(TKrellCode& code)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const TKrellInstruction& ins = code.Prog[code.PC];
    const TKrellScriptObject* object = AsScriptObject(code, ValueOfId(st, ins.Arg2));
    const int32_t index = ValueOfId(st, ins.Res).AsInteger();
    const std::string name = index >= 0 ? object->GetPropertyName(index) : std::string();
    if (!name.empty()) {
        st.SetValue(ins.Arg1, Variant(name));
        st.SetValue(ins.Res, Variant(index + 1));
    } else {
        st.SetValue(ins.Res, Variant(0));
    }
    ++code.PC;
}

void OperSaveResult(TKrellCode& code)
{
    if (code.RunDepth > 1)
        code.SavedResult = *DerefVariant(code.SymbolTable->GetAddress(code.Prog[code.PC].Arg1));
    ++code.PC;
}

void OperGetAncestorName(TKrellCode& code)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const TKrellInstruction& ins = code.Prog[code.PC];
    const TKrellClassRec* c = code.ClassList->GetClassById(ins.Arg1);
    if (c == nullptr) {
        std::string name = ins.Arg1 != 0 ? st.GetName(ins.Arg1) : std::string();
        if (name.empty())
            name = std::to_string(ins.Arg1);
        throw TKrellScriptFailure("Class \"" + name + "\" not found");
    }
    st.SetName(ins.Res, c->AncestorName);
    ++code.PC;
}

} // namespace vx
