// Handlers that make script objects and read host properties: CREATE OBJECT, GET PUBLISHED PROPERTY.
#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellSymbolTable.h"
#include "script/machine/KrellExecution.h"
#include "script/machine/KrellHandlers.h"

#include <algorithm>
#include <vector>

namespace vx {

namespace {

// The class record that a class id's value names: its class object, or a host class by definition.
TKrellClassRec* ClassOfValue(TKrellCode& code, int32_t id)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    if (id < 0) {
        const TKrellDefinition* d = GlobalDefinitionList->GetRecordByIndex(-id);
        return code.ClassList->FindClass(d->Name);
    }
    if (st.GetKind(id) == KindREF) {
        // A class named through the namespace that holds it (a type of the script's own declaration found while
        // running): the reference's object is the namespace; the class is the member's value, else found by name.
        const TKrellScriptObject* holder = FindLiveScriptObject(*DerefVariant(st.GetAddress(id)));
        const TKrellProperty* p = holder != nullptr ? holder->FindProperty(st.GetNameIndex(id)) : nullptr;
        TKrellScriptObject* object =
            p != nullptr && p->ValuePtr != nullptr ? FindLiveScriptObject(*p->ValuePtr) : nullptr;
        return object != nullptr ? object->ClassRec : nullptr;
    }
    const Variant& value = *DerefVariant(st.GetAddress(id));
    if (TKrellScriptObject* object = FindLiveScriptObject(value))
        return object->ClassRec;
    return nullptr;
}

// The first method along the class and its ancestors whose member records where its body starts runs once on a
// new object (the initialisation of a static array's elements).
void RunFirstMethodWithBody(TKrellCode& code, TKrellScriptObject& object)
{
    const TKrellMemberRec* first = nullptr;
    std::vector<const TKrellClassRec*> seen;
    for (const TKrellClassRec* c = object.ClassRec;
         c != nullptr && first == nullptr && std::find(seen.begin(), seen.end(), c) == seen.end(); c = c->Ancestor) {
        seen.push_back(c);
        for (int32_t i = 0; i < c->Members.Count() && first == nullptr; ++i)
            if (const TKrellMemberRec* m = c->Members.GetRecord(i);
                m->Kind == mkMethod && !m->IsStatic() && m->Address > 0)
                first = m;
    }
    if (first == nullptr)
        return;
    TKrellSymbolTable& st = *code.SymbolTable;
    st.PushCard();
    try {
        const int32_t ref = st.AppendVar(Unassigned, false);
        st.SetName(ref, st.GetName(first->Id));
        st.MakeRef(ref, ScriptObjectToVariant(&object), 0);
        CallSubNested(code, ref, 0);
    } catch (...) {
        st.PopCard();
        throw;
    }
    st.PopCard();
}

} // namespace

void OperCreateObject(TKrellCode& code)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    TKrellInstruction& ins = code.Prog[code.PC];
    int32_t classId = ins.Arg1;
    if (classId > 0 && st.GetKind(classId) == KindSUB)
        classId = st.GetLevel(classId);
    TKrellClassRec* classRec = ClassOfValue(code, classId);
    if (classRec == nullptr) {
        const std::string name = st.GetName(classId);
        const TKrellClassDefinition* d = GlobalDefinitionList->FindClassDef(name);
        if (d != nullptr) {
            // Later executions go to the definition at once.
            ins.Arg1 = -d->Index;
            classRec = code.ClassList->FindClass(d->Name);
        } else if (classId > 0 && classId <= KrellBaseTypeCount) {
            ins.Op = OP_NOP;
            ++code.PC;
            return;
        }
        if (classRec == nullptr)
            throw TKrellScriptFailure("Class \"" + name + "\" not found");
    }
    // A nested class is made only where its member may be used.
    if (classRec->Owner != nullptr && classRec->ClassId > 0)
        if (const TKrellMemberRec* m = classRec->Owner->FindMemberById(classRec->ClassId))
            m->CheckAccess();

    code.WithStack.Push(classRec->ClassId);
    TKrellScriptObject* object = nullptr;
    try {
        const bool function = classRec->Ancestor != nullptr && classRec->Ancestor->Name == "Function";
        object = function ? new TKrellScriptObject(classRec) : CreateInstance(classRec, st.GetName(ins.Res));
        if (!function && classRec->HostDefinition == nullptr)
            RunFieldInitializers(code, *object);
    } catch (...) {
        code.WithStack.Pop();
        throw;
    }
    code.WithStack.Pop();
    object->LifeMark = 1;
    RunFirstMethodWithBody(code, *object);
    if (ins.Res != 0) {
        const int32_t kind = st.GetKind(ins.Res);
        if (kind != KindVAR && kind != KindREF && kind != KindHVAR) {
            st.SetKind(ins.Res, KindVAR);
            if (st.GetAddress(ins.Res) == KrellUndefinedValue())
                st.AllocSlot(ins.Res);
        }
        st.SetValue(ins.Res, ScriptObjectToVariant(object));
    }
    ++code.PC;
}

Variant ReadPublishedProperty(TKrellEngineCore& core, TObject* instance, const std::string& name)
{
    const TPropInfo* prop = instance != nullptr ? GetPropInfo(instance, name) : nullptr;
    if (prop == nullptr || prop->PropType == nullptr)
        throw TKrellScriptFailure("Property \"" + name + "\" not found");
    switch (prop->PropType->Kind) {
    case tkEnumeration:
        if (TextEquals(prop->PropType->Name, "Boolean"))
            return Variant(GetOrdProp(instance, prop) != 0);
        return Variant(static_cast<int32_t>(GetOrdProp(instance, prop)));
    case tkInteger:
    case tkChar:
    case tkWChar:
    case tkSet:
        return Variant(static_cast<int32_t>(GetOrdProp(instance, prop)));
    case tkInt64:
        return Variant(static_cast<int64_t>(GetOrdProp(instance, prop)));
    case tkFloat:
        return Variant(static_cast<double>(GetFloatProp(instance, prop)));
    case tkString:
    case tkLString:
    case tkWString:
        return Variant(GetStrProp(instance, prop));
    case tkClass: {
        TObject* value = GetObjectProp(instance, prop);
        TKrellScriptObject* wrapper = value != nullptr ? HostInstanceToScriptObject(value, &core, false) : nullptr;
        return wrapper != nullptr ? ScriptObjectToVariant(wrapper) : Variant();
    }
    default:
        return GetVariantProp(instance, prop);
    }
}

void OperGetPublishedProperty(TKrellCode& code)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const TKrellInstruction& ins = code.Prog[code.PC];
    // Published properties take no indexes: the operands pushed for them are dropped.
    for (int32_t i = 0; i < ins.Arg2; ++i)
        code.PopPtr();
    if (ins.Res > 0) {
        TKrellScriptObject* object = st.RefObject(ins.Arg1);
        TObject* instance = object->GetInstance();
        if (instance == nullptr)
            throw TKrellScriptFailure("Property \"" + st.GetName(ins.Arg1) + "\" not found");
        const Variant value = ReadPublishedProperty(*code.Scripter, instance, st.GetName(ins.Arg1));
        st.SetKind(ins.Res, KindVAR);
        if (st.GetAddress(ins.Res) == KrellUndefinedValue())
            st.AllocSlot(ins.Res);
        st.SetVariant(ins.Res, value);
    }
    ++code.PC;
}

} // namespace vx
