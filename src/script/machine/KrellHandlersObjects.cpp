// Handlers that make script objects and read host properties: CREATE OBJECT, GET PUBLISHED PROPERTY.
#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"
#include "script/core/KrellArrays.h"
#include "script/core/KrellChangeEpoch.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellHostObjects.h"
#include "script/core/KrellNativeCall.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellScriptValues.h"
#include "script/core/KrellSymbolTable.h"
#include "script/machine/KrellExecution.h"
#include "script/machine/KrellEventHandlers.h"
#include "script/machine/KrellHandlers.h"

#include <algorithm>
#include <array>
#include <cstring>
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

    // The initialisers below may run code that adds instructions and so moves the program: ins is not used
    // after them.
    const int32_t res = ins.Res;
    code.WithStack.Push(classRec->ClassId);
    TKrellScriptObject* object = nullptr;
    try {
        const bool function = classRec->Ancestor != nullptr && classRec->Ancestor->Name == "Function";
        object = function ? new TKrellScriptObject(classRec) : CreateInstance(classRec, st.GetName(res));
        if (!function && classRec->HostDefinition == nullptr)
            RunFieldInitializers(code, *object);
    } catch (...) {
        code.WithStack.Pop();
        throw;
    }
    code.WithStack.Pop();
    object->LifeMark = 1;
    RunFirstMethodWithBody(code, *object);
    if (res != 0) {
        const int32_t kind = st.GetKind(res);
        if (kind != KindVAR && kind != KindREF && kind != KindHVAR) {
            st.SetKind(res, KindVAR);
            if (st.GetAddress(res) == KrellUndefinedValue())
                st.AllocSlot(res);
        }
        st.SetValue(res, ScriptObjectToVariant(object));
    }
    ++code.PC;
}

bool CreateRecordResult(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    if (ins.Arg1 <= KrellBaseTypeCount || ins.Res <= 0 || code.SymbolTable->GetKind(ins.Arg1) != KindTYPE)
        return false;
    const TKrellClassRec* c = ClassOfValue(code, ins.Arg1);
    if (c == nullptr || c->Kind != ckRecord)
        return false;
    OperCreateObject(code);
    return true;
}

// ---- published properties of wrapped host instances ----------------------------------------------------------

namespace {

void DropOperands(TKrellCode& code, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        code.PopPtr();
}

TValue ToSlotValue(const Variant& value)
{
    const Variant& v = *DerefVariant(&value);
    TValue r;
    switch (v.VType) {
    case varEmpty:
    case varNull:
        break;
    case varBoolean:
        r.SetBoolean(v.AsBoolean());
        break;
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
        r.SetFloat(v.AsDouble());
        break;
    case varMachineObject:
        if (const TKrellScriptObject* object = FindLiveScriptObject(v))
            r.SetObject(object->GetInstance());
        else if (v.VPointer != nullptr)
            throw TKrellScriptFailure("Incompatible types");
        break;
    default:
        if (IsNumberValue(v))
            r.SetInteger(v.AsInt64());
        else
            r.SetString(ToScriptString(v));
        break;
    }
    return r;
}

Variant FromSlotValue(TKrellEngineCore& core, const TValue& value)
{
    const TValue::TStorage& s = value.Storage();
    if (const auto* i = std::get_if<int64_t>(&s))
        return *i >= INT32_MIN && *i <= INT32_MAX ? Variant(static_cast<int32_t>(*i)) : Variant(*i);
    if (const auto* d = std::get_if<double>(&s))
        return Variant(*d);
    if (const auto* b = std::get_if<bool>(&s))
        return Variant(*b);
    if (const auto* t = std::get_if<std::string>(&s))
        return Variant(*t);
    if (const auto* o = std::get_if<TObject*>(&s)) {
        TKrellScriptObject* wrapper = *o != nullptr ? HostInstanceToScriptObject(*o, &core, true) : nullptr;
        return ScriptObjectToVariant(wrapper);
    }
    return Variant();
}

} // namespace

namespace {

// What GetPropInfo answers for instance and name; at a published-property instruction (atSite) what its site
// remembered for the instance's exact class.
const TPropInfo* FoundPropInfo(TKrellCode& code, const TObject* instance, const std::string& name, bool atSite);

void ReadPublishedProp(TKrellCode& code, TKrellScriptObject& object, const std::string& name, int32_t indexCount,
                       Variant& value, bool atSite)
{
    TKrellEngineCore& core = *code.Scripter;
    TObject* instance = object.PublishedInstance(name, false);
    const TPropInfo* prop = FoundPropInfo(code, instance, name, atSite);
    if (prop != nullptr && prop->PropType != nullptr && prop->PropType->Kind == tkVariant && indexCount > 0) {
        Variant v = GetVariantProp(instance, prop);
        if (IsVarArrayValue(v)) {
            std::vector<int32_t> indexes(static_cast<size_t>(indexCount));
            for (size_t i = indexes.size(); i > 0; --i)
                indexes[i - 1] = IndexOperand(*DerefVariant(code.PopPtr()));
            value = VarArrayGet(v, indexes);
            return;
        }
    }
    if (object.GetPublishedProp(name, value, prop)) {
        DropOperands(code, indexCount);
        return;
    }
    if (const TMethodCode* method = instance->MethodAddress(name)) {
        TMethodArgs args;
        args.Params.resize(static_cast<size_t>(std::max(indexCount, 0)));
        for (size_t i = args.Params.size(); i > 0; --i)
            args.Params[i - 1] = ToSlotValue(*code.PopPtr());
        if (method->Generic)
            method->Generic(instance, args);
        else
            method->CallSlots(*method, instance, args);
        value = FromSlotValue(core, args.Result);
        return;
    }
    throw TKrellScriptFailure("Property \"" + name + "\" not found in class " + instance->ClassName());
}

void WritePublishedProp(TKrellCode& code, TKrellScriptObject& object, const std::string& name, const Variant& value,
                        bool atSite)
{
    TObject* instance = object.GetInstance();
    if (instance == nullptr)
        return object.SetPublishedProp(name, value);
    const TPropInfo* prop = FoundPropInfo(code, instance, name, atSite);
    // An event takes a script routine.
    if (prop != nullptr && prop->PropType != nullptr && prop->PropType->Kind == tkMethod) {
        HookScriptEvent(code, object.PublishedInstance(name, true), prop, value);
        return;
    }
    object.SetPublishedProp(name, value, prop);
}

} // namespace

void GetPublishedProp(TKrellCode& code, TKrellScriptObject& object, const std::string& name, int32_t indexCount,
                      Variant& value)
{
    ReadPublishedProp(code, object, name, indexCount, value, false);
}

void SetPublishedProp(TKrellCode& code, TKrellScriptObject& object, const std::string& name, const Variant& value)
{
    WritePublishedProp(code, object, name, value, false);
}

namespace {

// A write of an indexed published property, the value on top of its argCount - 1 indexes: the default property of
// the object the property holds takes the indexes and the value, an array of a Variant property its element.
void PutIndexedPublishedProp(TKrellCode& code, TKrellScriptObject& object, const std::string& name, int32_t argCount)
{
    Variant held;
    if (!object.GetPublishedProp(name, held))
        throw TKrellScriptFailure("Property \"" + name + "\" not found");
    if (TKrellScriptObject* heldObject = FindLiveScriptObject(held);
        heldObject != nullptr && heldObject->HasHostDefinition() && heldObject->ClassRec != nullptr)
        if (const TKrellPropertyDefinition* defaultProperty = HostDefaultProperty(*heldObject->ClassRec);
            defaultProperty != nullptr && defaultProperty->WriteMethod != nullptr) {
            CallHostMethod(code, *defaultProperty->WriteMethod, &held, argCount, nullptr);
            --code.PC;
            return;
        }
    if (IsVarArrayValue(held)) {
        Variant value;
        CopyValue(code, *DerefVariant(code.PopPtr()), value);
        std::vector<int32_t> indexes(static_cast<size_t>(argCount - 1));
        for (size_t i = indexes.size(); i > 0; --i)
            indexes[i - 1] = IndexOperand(*DerefVariant(code.PopPtr()));
        VarArrayPut(held, value, indexes);
        SetPublishedProp(code, object, name, held);
        return;
    }
    throw TKrellScriptFailure("Too many actual parameters");
}

} // namespace

namespace {

struct THostMemberSite {
    const TKrellCode* Code = nullptr;
    int32_t PC = -1;
    int32_t Target = 0;
    int32_t NameIndex = 0;
    int32_t ArgCount = 0;
    bool ForWrite = false;
    bool UpCase = false;
    bool IsMethod = false;
    // A published property of the receiver's instance, which the rewritten instruction reads or writes at once.
    bool Published = false;
    const TKrellClassRec* ClassRec = nullptr;
    uint64_t MemberChanges = 0;
    uint64_t ListStamp = 0;
    TKrellMethodDefinition* Routine = nullptr;
    // The published property record found for the name in the exact class of the instance last served here (nil
    // when that class publishes none); a class's table of published properties never changes once built.
    TClass PropClass = nullptr;
    const TPropInfo* Prop = nullptr;
    // The object last found live here, with its serial and the count of removed objects then: while no object has
    // gone since, the same reference names the same live object without a look-up.
    const void* Object = nullptr;
    uint64_t Serial = 0;
    uint64_t Removals = 0;
    // That object's host instance when last found live here (watched since), with the count of watched host
    // objects' deaths then: while no watched object has died since, it is the same live instance.
    TObject* Instance = nullptr;
    uint64_t Deaths = 0;
    THostDirectCall Direct;
    // The form of an overloaded method last chosen here.
    THostOverloadMemo Overload;
};

constexpr size_t HostMemberSites = 256;

// The site of the instruction in progress among this thread's sites of kind TSite, found by the code and position.
template <typename TSite> TSite& SiteOf(const TKrellCode& code)
{
    thread_local std::array<TSite, HostMemberSites> sites;
    const size_t site =
        (reinterpret_cast<uintptr_t>(&code) ^ (static_cast<size_t>(code.PC) * 0x9E3779B97F4A7C15ull)) >> 4;
    return sites[site % HostMemberSites];
}

THostMemberSite& HostMemberSiteOf(const TKrellCode& code)
{
    return SiteOf<THostMemberSite>(code);
}

} // namespace

namespace {

// Whether the site remembered for the instruction in progress is for target, read or written.
[[gnu::always_inline]] inline bool IsSiteOf(const THostMemberSite& site, const TKrellCode& code, int32_t target,
                                            bool forWrite)
{
    return site.Code == &code && site.PC == code.PC && site.ForWrite == forWrite && target == site.Target;
}

// The rest of the match, for the object value that target refers to or is about to refer to.
[[gnu::always_inline]] inline THostMemberSite* MatchingSiteOn(THostMemberSite& site, TKrellCode& code,
                                                              int32_t target, const Variant& value)
{
    const TKrellSymbolTable& st = *code.SymbolTable;
    if (value.VType != varMachineObject)
        return nullptr;
    const uint64_t removals = ScriptObjectRemovals();
    if (value.VPointer != site.Object || VariantObjectSerial(value) != site.Serial || removals != site.Removals) {
        if (!code.Scripter->ScriptObjects->IsLiveReference(value))
            return nullptr;
        site.Object = value.VPointer;
        site.Serial = VariantObjectSerial(value);
        site.Removals = removals;
        site.Instance = nullptr;
    }
    const auto* object = static_cast<const TKrellScriptObject*>(value.VPointer);
    if (object->ClassRec != site.ClassRec || st.GetNameIndex(target) != site.NameIndex ||
        code.Prog[code.PC].Arg2 != site.ArgCount || code.UpCase != site.UpCase ||
        KrellMemberChanges() != site.MemberChanges || GlobalDefinitionList == nullptr ||
        GlobalDefinitionList->ChangeStamp() != site.ListStamp)
        return nullptr;
    return &site;
}

// The site of the instruction in progress when it was remembered for target's member on an object of the class of
// the live object target refers to, with nothing changed since; nil otherwise.
THostMemberSite* MatchingSite(TKrellCode& code, int32_t target, bool forWrite)
{
    THostMemberSite& site = HostMemberSiteOf(code);
    if (!IsSiteOf(site, code, target, forWrite))
        return nullptr;
    return MatchingSiteOn(site, code, target, *DerefVariant(code.SymbolTable->GetAddress(target)));
}

void RememberSite(TKrellCode& code, int32_t target, const TKrellScriptObject& object, TKrellMethodDefinition* routine,
                  bool forWrite, bool isMethod)
{
    if (GlobalDefinitionList == nullptr || object.ClassRec == nullptr || target <= 0)
        return;
    THostMemberSite& site = HostMemberSiteOf(code);
    site.Code = &code;
    site.PC = code.PC;
    site.Target = target;
    site.NameIndex = code.SymbolTable->GetNameIndex(target);
    site.ArgCount = code.Prog[code.PC].Arg2;
    site.ForWrite = forWrite;
    site.UpCase = code.UpCase;
    site.IsMethod = isMethod;
    site.Published = routine == nullptr;
    site.ClassRec = object.ClassRec;
    site.MemberChanges = KrellMemberChanges();
    site.ListStamp = GlobalDefinitionList->ChangeStamp();
    site.Routine = routine;
    site.PropClass = nullptr;
    site.Prop = nullptr;
    site.Object = nullptr;
    site.Instance = nullptr;
    site.Direct = THostDirectCall{};
    site.Overload = THostOverloadMemo{};
}

const TPropInfo* FoundPropInfo(TKrellCode& code, const TObject* instance, const std::string& name, bool atSite)
{
    THostMemberSite& site = HostMemberSiteOf(code);
    if (!atSite || instance == nullptr || site.Code != &code || site.PC != code.PC || !site.Published)
        return GetPropInfo(instance, name);
    if (const TClass exact = instance->ClassType(); exact != site.PropClass) {
        site.Prop = GetPropInfo(exact, name);
        site.PropClass = exact;
    }
    return site.Prop;
}

// The live host instance of the site's object (nil when it has none or it has gone), remembered at the site when it
// is the instance the object holds: watched, so that its death moves the count of deaths before another object can
// take its address.
TObject* LiveInstanceAtSite(THostMemberSite& site, const TKrellScriptObject& object)
{
    const uint64_t deaths = HostObjectDeaths();
    TObject* instance = object.GetInstance();
    site.Instance = nullptr;
    if (instance != nullptr && instance == object.HeldInstance() && object.ClassRec->Kind != ckStaticArray) {
        WatchHostObject(instance);
        site.Instance = instance;
        site.Deaths = deaths;
    }
    return instance;
}

} // namespace

namespace {

// A host member that its instruction calls the same way at every execution: an indexed property's writer, or a
// method of one form or one whose arguments' number decides its form. Taken from the member site's direct call
// with what that call found: the receiver object and its watched instance, the routine and its call's plan, and the
// change counts they were found under, folded into one epoch. No result goes anywhere. What a call compares comes
// first, in one cache line.
struct alignas(64) TDirectMemberSite {
    const TKrellCode* Code = nullptr;
    int32_t PC = -1;
    int32_t Target = 0;
    int32_t NameIndex = 0;
    int32_t ArgCount = 0;
    bool ForWrite = false;
    bool UpCase = false;
    // Every position an Integer or a Cardinal: the call goes through Call, whose positions point at Values.
    bool Integers = false;
    // A call through Call is in progress (host code calling back may reach the site again meanwhile).
    bool Busy = false;
    // The form is one of several: it is the one chosen only while every argument is a number or a Boolean.
    bool OneOfForms = false;
    const TKrellDefinitionList* List = nullptr;
    // The change epoch under which the member site found all of this: while it stands, no definition, class or
    // member has changed, no script object has gone and no watched host instance has died.
    uint64_t Epoch = 0;
    const void* Object = nullptr;
    // The head of the reference's object value (VariantHead: the object kind and the object's serial).
    uint64_t Head = 0;
    const TKrellClassRec* ClassRec = nullptr;
    TObject* Instance = nullptr;
    TKrellMethodDefinition* Routine = nullptr;
    uint64_t ListStamp = 0;
    THostDirectCall Plan;
    TKrellNativeCall Call;
    std::array<uint32_t, THostDirectCall::MaxArgs> Values{};
    // The calling thread's record of the code the choice among overloads found arrays for (the sites are the
    // thread's too).
    const TKrellCode** ChosenCode = nullptr;
    // What the direct call of Integers calls: the plan's entry, or the routine's own.
    TKrellNativeThunk Entry = nullptr;
    // The last named routine asked whether its form is fixed, and the answer (the form, or nil), under ListStamp.
    const TKrellMethodDefinition* Named = nullptr;
    TKrellMethodDefinition* Fixed = nullptr;
};

TDirectMemberSite& DirectMemberSiteOf(const TKrellCode& code)
{
    return SiteOf<TDirectMemberSite>(code);
}

// The form of named that argCount arguments call whatever they are, as the choice among overloads finds it: named
// itself when it is no overload (or of another list than the global one, where no choice is made); else the one
// form that takes argCount arguments, nil when more or none do.
TKrellMethodDefinition* FormForArgCount(TKrellMethodDefinition& named, int32_t argCount)
{
    if (named.IsOverload == 0 || named.List != GlobalDefinitionList)
        return &named;
    TKrellMethodDefinition* form = nullptr;
    for (TKrellDefinition* d : GlobalDefinitionList->FindDefs(named.Name, dkMethod, named.Owner)) {
        auto* m = dynamic_cast<TKrellMethodDefinition*>(d);
        if (m == nullptr || m->IsOverload == 0 || m->Address == nullptr || argCount > m->ParamCount ||
            argCount < m->ParamCount - m->DefaultValues.Count())
            continue;
        if (form != nullptr)
            return nullptr;
        form = m;
    }
    return form;
}

// The write site of the PUT PROPERTY in progress, made at its position when it has none, armed with what the direct
// member site d has just found for it; one whose write is under way keeps what that write is made through.
void ArmHostWriteSite(TKrellCode& code, const TDirectMemberSite& d)
{
    const auto pc = static_cast<size_t>(code.PC);
    TKrellInstruction& ins = code.Prog[pc];
    if (ins.Op != OP_PUT_PROPERTY)
        return;
    THostWriteSite* w = SiteAt<THostWriteSite>(code, pc);
    if (w == nullptr || w->WriteUnderWay(code.RunDepth))
        return;
    w->Target = d.Target;
    w->NameIndex = d.NameIndex;
    w->Count = d.Plan.Count;
    w->UpCase = d.UpCase;
    w->Indexed = d.Plan.Receiver == THostDirectCall::AsIndexedAccessor;
    w->Epoch = d.Epoch;
    w->List = d.List;
    w->Object = d.Object;
    w->Head = d.Head;
    w->ClassRec = d.ClassRec;
    w->Instance = d.Instance;
    w->CheckedType = d.Plan.CheckedType;
    w->Entry = d.Entry;
    w->Call = d.Call;
    for (size_t k = 0; k < d.Plan.Count; ++k)
        w->Call.Args[k] = &w->Values[k];
    ins.Cache1 = reinterpret_cast<intptr_t>(w);
}

// Remembers the direct call of callee (what named chose), its result taken nowhere, that the member site is about
// to make on instance, where the call is one a direct member site makes.
void RememberDirectMember(TKrellCode& code, const THostMemberSite& site, TKrellMethodDefinition& named,
                          TKrellMethodDefinition& callee, const THostDirectCall& plan, TObject* instance)
{
    const bool indexedWrite = site.ForWrite && !site.IsMethod && site.ArgCount >= 2;
    const bool method = !site.ForWrite && site.IsMethod;
    if ((!indexedWrite && !method) || instance == nullptr || instance != site.Instance || plan.HasResult ||
        plan.Receiver == THostDirectCall::AsAccessor)
        return;
    TDirectMemberSite& d = DirectMemberSiteOf(code);
    if (d.Busy)
        return;
    if (d.Named != &named || d.ListStamp != site.ListStamp || d.ArgCount != site.ArgCount) {
        d.Named = &named;
        d.ListStamp = site.ListStamp;
        d.ArgCount = site.ArgCount;
        d.Fixed = FormForArgCount(named, site.ArgCount);
    }
    d.Code = nullptr;
    if (d.Fixed != &callee)
        return;
    // The epoch is read before the counts the member site was found under are compared with their values now: an
    // event after that read moves the epoch past the one kept, one before it shows in its count.
    const uint64_t epoch = KrellChangeEpoch();
    if (GlobalDefinitionList == nullptr || GlobalDefinitionList->ChangeStamp() != site.ListStamp ||
        KrellMemberChanges() != site.MemberChanges || ScriptObjectRemovals() != site.Removals ||
        HostObjectDeaths() != site.Deaths)
        return;
    d.Target = site.Target;
    d.NameIndex = site.NameIndex;
    d.ForWrite = site.ForWrite;
    d.UpCase = site.UpCase;
    d.Integers = TakesIntegersOnly(plan);
    d.ChosenCode = ChosenArgumentsCodeSlot();
    d.OneOfForms = &callee != &named || named.IsOverload != 0;
    d.ClassRec = site.ClassRec;
    d.List = GlobalDefinitionList;
    d.Epoch = epoch;
    d.Object = site.Object;
    d.Head = ObjectValueHead(site.Serial);
    d.Instance = instance;
    d.Routine = &callee;
    d.Plan = plan;
    d.Entry = plan.Entry != nullptr ? plan.Entry : callee.Address;
    d.Call.Args.resize(plan.Count);
    for (size_t k = 0; k < plan.Count; ++k)
        d.Call.Args[k] = &d.Values[k];
    d.Call.Self = instance;
    d.Call.ClassRef = nullptr;
    d.Call.Allocate = false;
    d.Call.Result = nullptr;
    d.Call.Context = callee.Signature.Context;
    d.PC = code.PC;
    d.Code = &code;
    if (indexedWrite && d.Integers)
        ArmHostWriteSite(code, d);
}

// The operand at item as an Integer, read where it is, into value; false when it holds another kind of value. A
// reference into a freed object is the general path's to refuse.
[[gnu::always_inline]] inline bool IntegerOperand(intptr_t item, uint32_t& value)
{
    const auto* v = reinterpret_cast<const Variant*>(item);
    if (v->VType != varInteger) [[unlikely]] {
        if (v->VType == varMachineRef)
            v = DerefVariantOrNil(const_cast<Variant*>(v));
        if (v == nullptr || v->VType != varInteger)
            return false;
    }
    // A negative Integer at a Cardinal position wraps, as the direct conversion makes it.
    value = static_cast<uint32_t>(v->VInteger);
    return true;
}

// The count operands from first on as Integers into values; false when one is no Integer.
[[gnu::always_inline]] inline bool IntegerOperands(const intptr_t* first, size_t count, uint32_t* values)
{
    for (size_t k = 0; k < count; ++k)
        if (!IntegerOperand(first[k], values[k]))
            return false;
    return true;
}

// The same for a count fixed where the call is made, read one after another without a loop.
template <size_t Count> [[gnu::always_inline]] inline bool IntegerOperands(const intptr_t* first, uint32_t* values)
{
#pragma GCC unroll 4
    for (size_t k = 0; k < Count; ++k)
        if (!IntegerOperand(first[k], values[k]))
            return false;
    return true;
}

// The direct call through entry of a plan that TakesIntegersOnly answers, when each of its operands holds an Integer,
// written as it is into values, at which the positions of call (its receiver and context those of the call already)
// point; false, with nothing done, when one holds another kind of value.
[[gnu::always_inline]] inline bool CallHostDirectIntegers(TKrellCode& code, TKrellNativeThunk entry,
                                                         const THostDirectCall& plan, TKrellNativeCall& call,
                                                         uint32_t* values, const TKrellCode** chosenCode)
{
    TKrellFastStack& stack = code.Stack;
    const size_t count = plan.Count;
    if (stack.Count() < static_cast<int32_t>(count) || !code.HostVariableSlots.empty()) [[unlikely]]
        return false;
    const intptr_t* first = stack.Items.data() + (stack.TopIndex - static_cast<int32_t>(count) + 1);
    bool integers = false;
    switch (count) {
    case 1:
        integers = IntegerOperands<1>(first, values);
        break;
    case 2:
        integers = IntegerOperands<2>(first, values);
        break;
    case 3:
        integers = IntegerOperands<3>(first, values);
        break;
    default:
        integers = IntegerOperands(first, count, values);
        break;
    }
    if (!integers)
        return false;
    stack.TopIndex -= static_cast<int32_t>(count);
    *chosenCode = nullptr;
    if (plan.Receiver == THostDirectCall::AsIndexedAccessor)
        SetCurrentScripter(code.Scripter);
    entry(call);
    if (!code.HostVariableSlots.empty()) [[unlikely]]
        code.WriteBackHostVariables();
    code.ParamCount = static_cast<int32_t>(count);
    ++code.PC;
    return true;
}

// Whether the top count operands are all numbers or Booleans, which every numeric or Boolean position takes.
bool OperandsAreNumbers(const TKrellCode& code, size_t count)
{
    const intptr_t* first = code.Stack.Items.data() + (code.Stack.TopIndex - static_cast<int32_t>(count) + 1);
    for (size_t k = 0; k < count; ++k) {
        const Variant* v = DerefVariantOrNil(reinterpret_cast<Variant*>(first[k]));
        if (v == nullptr)
            return false;
        switch (v->VType) {
        case varInteger:
        case varDouble:
        case varBoolean:
        case varInt64:
        case varSingle:
        case varByte:
        case varShortInt:
        case varWord:
        case varSmallint:
        case varLongWord:
            break;
        default:
            return false;
        }
    }
    return true;
}

// The call through the direct member site of the instruction in progress, when the reference target (whose symbol
// row is rec) still holds the receiver it was remembered for, with its instance alive, and nothing it depends on has
// changed.
[[gnu::always_inline]] inline bool CallDirectMember(TKrellCode& code, int32_t target, const TKrellSymbolRec& rec,
                                                   bool forWrite, int32_t argCount)
{
    TDirectMemberSite& site = DirectMemberSiteOf(code);
    if (site.Code != &code || site.PC != code.PC || site.Target != target || site.ForWrite != forWrite || site.Busy ||
        site.ArgCount != argCount || code.UpCase != site.UpCase || site.Epoch != KrellChangeEpoch() ||
        GlobalDefinitionList != site.List)
        return false;
    const Variant* held = rec.Addr;
    if (held != nullptr && held->VType == varMachineRef)
        held = DerefVariantOrNil(rec.Addr);
    if (held == nullptr || held->VPointer != site.Object || VariantHead(*held) != site.Head ||
        rec.Name != site.NameIndex)
        return false;
    // No object has gone since, so it is the one the site found; its instance is still of the C++ type the site's
    // entry was chosen for (not one whose destruction has reached a base class, which runs code of its own).
    const auto* object = static_cast<const TKrellScriptObject*>(site.Object);
    if (object->ClassRec != site.ClassRec || object->HeldInstance() != site.Instance ||
        &typeid(*site.Instance) != site.Plan.CheckedType)
        return false;
    if (site.Integers) {
        site.Busy = true;
        bool called = false;
        try {
            called = CallHostDirectIntegers(code, site.Entry, site.Plan, site.Call, site.Values.data(),
                                            site.ChosenCode);
        } catch (...) {
            site.Busy = false;
            throw;
        }
        site.Busy = false;
        if (called)
            return true;
    }
    if (site.OneOfForms && !OperandsAreNumbers(code, site.Plan.Count))
        return false;
    CallHostDirect(code, *site.Routine, site.Plan, site.Instance, nullptr);
    return true;
}

// The same out of line, for the general path, whose other calls need none of its registers.
[[gnu::noinline]] bool CallDirectMemberOutOfLine(TKrellCode& code, int32_t target, bool forWrite)
{
    const TKrellSymbolRec* row = HostStepRow(*code.SymbolTable, target);
    return row != nullptr &&
           CallDirectMember(code, target, *row, forWrite, code.Prog[static_cast<size_t>(code.PC)].Arg2);
}

} // namespace

bool CallDirectHostMember(TKrellCode& code, const TKrellInstruction& ins)
{
    const int32_t target = ins.Arg1;
    if (target <= 0)
        return false;
    const TKrellSymbolRec* row = HostStepRow(*code.SymbolTable, target);
    if (row == nullptr)
        return false;
    const TKrellSymbolRec& r = *row;
    const bool forWrite = ins.Op == OP_PUT_PROPERTY;
    // As PUT PROPERTY and CALL reach the member site: a member reference, for a call not an inherited one.
    if (r.Knd != KindREF || (!forWrite && (r.Misc == 1 || r.Owner > 0 || ins.Res != 0)))
        return false;
    return CallDirectMember(code, target, r, forWrite, ins.Arg2);
}

bool CallRememberedHostMember(TKrellCode& code, int32_t target, bool forWrite, int32_t resId)
{
    if (resId == 0 && CallDirectMemberOutOfLine(code, target, forWrite))
        return true;
    THostMemberSite* site = MatchingSite(code, target, forWrite);
    if (site == nullptr || site->Published)
        return false;
    TKrellSymbolTable& st = *code.SymbolTable;
    TKrellMethodDefinition& routine = *site->Routine;
    const int32_t argCount = site->ArgCount;
    Variant* self = st.GetAddress(target);
    Variant* resultPtr = nullptr;
    if (resId > 0) {
        st.SetKind(resId, KindVAR);
        if (st.GetAddress(resId) == KrellUndefinedValue())
            st.AllocSlot(resId);
        resultPtr = st.GetAddress(resId);
    }
    // The site found the object live.
    auto* object = static_cast<TKrellScriptObject*>(DerefVariant(self)->VPointer);
    TKrellMethodDefinition& callee =
        site->IsMethod ? ChooseSiteHostOverload(code, routine, argCount, site->Overload) : routine;
    THostDirectCall& direct = site->Direct;
    if (direct.State == THostDirectCall::Unknown || direct.Routine != &callee) {
        PrepareHostDirectCall(callee, argCount, direct);
        // A method of a host class on an object of a script class that has none is the general path's.
        if (callee.IsFake == 0 && !object->HasHostDefinition())
            direct.State = THostDirectCall::General;
    }
    if (direct.State == THostDirectCall::Usable) {
        // An instance that has gone, or one of another class, is for the general path to refuse.
        TObject* instance = site->Instance;
        if (instance == nullptr || instance != object->HeldInstance() || HostObjectDeaths() != site->Deaths)
            instance = LiveInstanceAtSite(*site, *object);
        if (instance != nullptr) {
            if (HostReceiverFits(direct, callee, instance)) {
                if (resId == 0)
                    RememberDirectMember(code, *site, routine, callee, direct, instance);
                CallHostDirect(code, callee, direct, instance, resultPtr);
                return true;
            }
        }
    }
    CallHostMethod(code, callee, self, argCount, resultPtr);
    return true;
}

namespace {

// A read of a named host object's property by CREATE REF and CALL that its member site served straight through the
// thunk, kept per CREATE REF with what the member site found: the object's definition, the object and its live
// instance, the reader's plan. All of it stands while the change epoch it was found under does (no definition list,
// class or member changed, no script object gone, no watched host instance dead); the rest is compared at each read.
struct alignas(64) TNamedReaderSite {
    const TKrellCode* Code = nullptr;
    int32_t PC = -1;
    int32_t Source = 0;
    int32_t Res = 0;
    int32_t Arg2 = 0;
    int32_t NameIndex = 0;
    bool UpCase = false;
    uint64_t Epoch = 0;
    const TKrellDefinitionList* List = nullptr;
    const TKrellDefinition* Definition = nullptr;
    // The result entry's own slot.
    Variant* Slot = nullptr;
    const void* Object = nullptr;
    // The head of the definition's value (VariantHead: the object kind and the object's serial).
    uint64_t Head = 0;
    const TKrellClassRec* ClassRec = nullptr;
    TObject* Instance = nullptr;
    TKrellMethodDefinition* Routine = nullptr;
    THostDirectCall Plan;
    // The plan is an accessor wrapper's read, made through Call (its receiver the instance, its result Result) to
    // Entry; Busy while such a read is under way, for the reader may reach the site again meanwhile.
    bool Reader = false;
    bool Busy = false;
    TKrellNativeThunk Entry = nullptr;
    // The calling thread's ChosenArgumentsCodeSlot, which the read clears.
    const TKrellCode** ChosenCode = nullptr;
    TKrellNativeCall Call;
    uint64_t Result[2] = {0, 0};
};

TNamedReaderSite& NamedReaderSiteOf(const TKrellCode& code)
{
    return SiteOf<TNamedReaderSite>(code);
}

// Remembers the read that the member site at the CALL (the instruction in progress) is about to make on instance, the
// object's live instance, for the CREATE REF before it.
void RememberNamedReader(TKrellCode& code, const TKrellInstruction& ins, const THostMemberSite& site,
                         const TKrellDefinition& d, Variant* slot, TObject* instance)
{
    // The epoch is read before the counts the member site was found under are compared with their values now: an
    // event after that read moves the epoch past the one kept, one before it shows in its count.
    const uint64_t epoch = KrellChangeEpoch();
    // A definition whose value refers to the object elsewhere is the general path's.
    if (instance != site.Instance || d.Value.VType != varMachineObject || GlobalDefinitionList == nullptr ||
        GlobalDefinitionList->ChangeStamp() != site.ListStamp || KrellMemberChanges() != site.MemberChanges ||
        ScriptObjectRemovals() != site.Removals || HostObjectDeaths() != site.Deaths)
        return;
    --code.PC;
    TNamedReaderSite& r = NamedReaderSiteOf(code);
    ++code.PC;
    // A site whose read is under way keeps what that read is made through.
    if (r.Busy)
        return;
    r.PC = code.PC - 1;
    r.Code = &code;
    r.Source = ins.Arg1;
    r.Res = ins.Res;
    r.Arg2 = ins.Arg2;
    r.NameIndex = site.NameIndex;
    r.UpCase = site.UpCase;
    r.Epoch = epoch;
    r.List = GlobalDefinitionList;
    r.Definition = &d;
    r.Slot = slot;
    r.Object = site.Object;
    r.Head = VariantHead(d.Value);
    r.ClassRec = site.ClassRec;
    r.Instance = instance;
    r.Routine = site.Routine;
    r.Plan = site.Direct;
    r.Reader = r.Plan.Count == 0 && r.Plan.HasResult && r.Plan.Receiver == THostDirectCall::AsAccessor;
    r.Entry = r.Plan.Entry != nullptr ? r.Plan.Entry : r.Routine->Address;
    r.ChosenCode = ChosenArgumentsCodeSlot();
    r.Call.Self = instance;
    // Each read writes the same bytes of the slot, the reader's result: the others stay zero from here on.
    r.Result[0] = 0;
    r.Result[1] = 0;
    r.Call.Result = r.Result;
    r.Call.Context = r.Routine->Signature.Context;
}

// The read through the site of ins, the CREATE REF in progress, when it stands; false, with nothing done, else.
[[gnu::always_inline]] inline bool ReadThroughNamedReaderSite(TKrellCode& code, const TKrellInstruction& ins)
{
    TNamedReaderSite& site = NamedReaderSiteOf(code);
    if (site.Code != &code || site.PC != code.PC || site.Busy || site.Epoch != KrellChangeEpoch() ||
        site.List != GlobalDefinitionList || site.Source != ins.Arg1 || site.Res != ins.Res || site.Arg2 != ins.Arg2 ||
        code.UpCase != site.UpCase || code.PC >= code.Card)
        return false;
    const int32_t res = ins.Res;
    const TKrellInstruction& call = code.Prog[static_cast<size_t>(code.PC) + 1];
    if (call.Op != OP_CALL || call.Arg1 != res || call.Res != res)
        return false;
    TKrellSymbolRec* row = HostStepRow(*code.SymbolTable, res);
    if (row == nullptr)
        return false;
    TKrellSymbolRec& r = *row;
    if (r.Addr != site.Slot || r.Owner > 0 || r.Name != site.NameIndex || r.Addr->VType == varMachineRef)
        return false;
    // No object has gone since, so the one the definition holds is the site's while its address and serial are; its
    // instance is still of the C++ type the plan's entry was chosen for.
    const Variant& value = site.Definition->Value;
    if (VariantHead(value) != site.Head || value.VPointer != site.Object)
        return false;
    const auto* object = static_cast<const TKrellScriptObject*>(site.Object);
    TObject* instance = site.Instance;
    if (object->ClassRec != site.ClassRec || object->HeldInstance() != instance ||
        &typeid(*instance) != site.Plan.CheckedType)
        return false;
    ++code.PC;
    r.Knd = KindVAR;
    r.Misc = static_cast<uint8_t>(ins.Arg2 & 0xFF);
    if (!site.Reader) {
        CallHostDirect(code, *site.Routine, site.Plan, instance, r.Addr);
        return true;
    }
    site.Busy = true;
    try {
        CallHostReaderThrough(code, site.Entry, site.Call, site.Plan.ResultType, site.ChosenCode, *r.Addr);
    } catch (...) {
        site.Busy = false;
        throw;
    }
    site.Busy = false;
    return true;
}

// The read as the member site of the CALL makes it, remembered for the CREATE REF where it stands.
[[gnu::noinline]] bool ReadHostMemberPairAtSite(TKrellCode& code, TKrellInstruction& ins);

} // namespace

bool ReadHostMemberPair(TKrellCode& code, TKrellInstruction& ins)
{
    return ReadThroughNamedReaderSite(code, ins) || ReadHostMemberPairAtSite(code, ins);
}

namespace {

bool ReadHostMemberPairAtSite(TKrellCode& code, TKrellInstruction& ins)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const int32_t res = ins.Res;
    const auto misc = static_cast<uint8_t>(ins.Arg2 & 0xFF);
    // An inherited member (misc 1) and a member of a virtual object go their own ways.
    if (ins.Arg1 >= 0 || res <= 0 || misc == 1 || code.PC >= code.Card || GlobalDefinitionList == nullptr)
        return false;
    const TKrellInstruction& call = code.Prog[static_cast<size_t>(code.PC) + 1];
    if (call.Op != OP_CALL || call.Arg1 != res || call.Res != res)
        return false;
    TKrellSymbolRec& r = st.Rec(res);
    // The entry's own slot takes the result, as it would take the reference: one that refers elsewhere (bound for a
    // var parameter) is the reference's to drop.
    if (r.Owner > 0 || r.Addr == nullptr || r.Addr == KrellUndefinedValue() || r.Addr->VType == varMachineRef)
        return false;
    const TKrellDefinition* d = GlobalDefinitionList->GetRecordByIndex(-ins.Arg1);
    if (d == nullptr || d->Kind != dkObject)
        return false;
    const Variant& value = *DerefVariant(&d->Value);
    // The site is the CALL's.
    ++code.PC;
    THostMemberSite& at = HostMemberSiteOf(code);
    THostMemberSite* site = IsSiteOf(at, code, res, false) ? MatchingSiteOn(at, code, res, value) : nullptr;
    if (site == nullptr || site->Published || site->IsMethod || site->Direct.State != THostDirectCall::Usable ||
        site->Direct.Routine != site->Routine) {
        --code.PC;
        return false;
    }
    // The site found the object live; a reference to an enumeration object would also take its type.
    auto* object = static_cast<TKrellScriptObject*>(value.VPointer);
    THostDirectCall& direct = site->Direct;
    TObject* instance = nullptr;
    if (object->ClassRec->Kind != ckEnumeration) {
        instance = site->Instance;
        if (instance == nullptr || instance != object->HeldInstance() || HostObjectDeaths() != site->Deaths)
            instance = LiveInstanceAtSite(*site, *object);
    }
    // An instance that has gone, or one of another class, is for the general path to refuse.
    if (instance == nullptr || !HostReceiverFits(direct, *site->Routine, instance)) {
        --code.PC;
        return false;
    }
    // What the reference and the read leave: the entry a variable holding the value read.
    RememberNamedReader(code, ins, *site, *d, r.Addr, instance);
    r.Knd = KindVAR;
    r.Misc = misc;
    if (direct.Count == 0 && direct.HasResult && direct.Receiver == THostDirectCall::AsAccessor)
        CallHostReader(code, *site->Routine, direct, instance, *r.Addr);
    else
        CallHostDirect(code, *site->Routine, direct, instance, r.Addr);
    return true;
}

} // namespace

void RememberHostMember(TKrellCode& code, int32_t target, const TKrellScriptObject& object,
                        TKrellMethodDefinition& routine, bool forWrite, bool isMethod)
{
    RememberSite(code, target, object, &routine, forWrite, isMethod);
}

bool IsRememberedPublishedProperty(TKrellCode& code, int32_t target, bool forWrite)
{
    const THostMemberSite* site = MatchingSite(code, target, forWrite);
    return site != nullptr && site->Published;
}

void RememberPublishedProperty(TKrellCode& code, int32_t target, const TKrellScriptObject& object, bool forWrite)
{
    RememberSite(code, target, object, nullptr, forWrite, false);
}

bool PutHostMember(TKrellCode& code, const TFoundMember& found)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    TKrellInstruction& ins = code.Prog[code.PC];
    const int32_t target = ins.Arg1;
    TKrellScriptObject* object = found.Object;
    const bool fromAncestor = found.FromAncestor;
    TKrellMemberRec* m = found.Member;
    if (object == nullptr)
        object = st.RefObject(target);
    // The member's name is made only where a host member is asked for it or an error names it.
    auto name = [&st, target] { return st.GetName(target); };
    const bool published = m != nullptr ? m->ViaHostProperty != 0
                                        : object->GetInstance() != nullptr &&
                                              object->FindProperty(st.GetNameIndex(target)) == nullptr &&
                                              object->HasHostMember(name());
    if (published) {
        if (ins.Arg2 > 1) {
            // Indexes after the property: they index the value the property holds, which keeps it.
            PutIndexedPublishedProp(code, *object, name(), ins.Arg2);
            ++code.PC;
            return true;
        }
        Variant value;
        CopyValue(code, *DerefVariant(code.PopPtr()), value);
        SetPublishedProp(code, *object, name(), value);
        // Later executions write the property at once.
        if (m != nullptr && ins.Arg2 <= 1 && found.Object == object) {
            ins.Op = OP_PUT_PUBLISHED_PROPERTY;
            RememberPublishedProperty(code, target, *object, true);
        }
        ++code.PC;
        return true;
    }
    if (m == nullptr || m->Definition == nullptr) {
        // A field laid over a host variable of its own.
        const TKrellProperty* own = object->FindProperty(st.GetNameIndex(target));
        if (own == nullptr && m == nullptr)
            // A class that takes any member name through its write handler: the indexes and the value.
            if (TKrellMethodDefinition* handler = MemberHandlerOf(*object, true)) {
                CallMemberHandler(code, *handler, name(), st.GetAddress(target), ins.Arg2, nullptr);
                return true;
            }
        if (own == nullptr || own->Definition == nullptr)
            return false;
        Variant value;
        CopyValue(code, *DerefVariant(code.PopPtr()), value);
        DropOperands(code, ins.Arg2 - 1);
        object->PutProperty(st.GetNameIndex(target), value);
        ++code.PC;
        return true;
    }
    Variant* self = st.GetAddress(target);
    TKrellDefinition* d = m->Definition;
    switch (d->Kind) {
    case dkProperty: {
        auto& p = static_cast<TKrellPropertyDefinition&>(*d);
        if (p.WriteMethod != nullptr) {
            // A setter of an inherited host property that the object's script class overrides.
            if (fromAncestor && object->ClassRec != nullptr) {
                const TKrellMemberRec* o =
                    object->ClassRec->FindMember(NameIndexOf(p.WriteMethod->Name, *code.Scripter), 0, true);
                if (o != nullptr && o->Kind == mkMethod && o->Id > 0) {
                    CallScriptRoutine(code, o->Id, ins.Arg2, false, 0, self);
                    return true;
                }
            }
            if ((m->Flags & mfPrivate) == 0 && found.Object == object)
                RememberHostMember(code, target, *object, *p.WriteMethod, true, false);
            CallHostMethod(code, *p.WriteMethod, self, ins.Arg2, nullptr);
            return true;
        }
        if (p.ReadMethod != nullptr) {
            // The value read may be an object whose default property takes the write.
            Variant held;
            CallHostMethod(code, *p.ReadMethod, self, 0, &held);
            --code.PC;
            if (TKrellScriptObject* heldObject = FindLiveScriptObject(held);
                heldObject != nullptr && heldObject->HasHostDefinition() && heldObject->ClassRec != nullptr)
                if (const TKrellPropertyDefinition* defaultProperty = HostDefaultProperty(*heldObject->ClassRec);
                    defaultProperty != nullptr && defaultProperty->WriteMethod != nullptr) {
                    CallHostMethod(code, *defaultProperty->WriteMethod, &held, ins.Arg2, nullptr);
                    return true;
                }
        }
        throw TKrellScriptFailure("Cannot write read-only property " + name());
    }
    case dkVariable: {
        auto& variable = static_cast<TKrellVariableDefinition&>(*d);
        Variant value;
        CopyValue(code, *DerefVariant(code.PopPtr()), value);
        Variant current;
        variable.GetVarValue(code.Scripter, current);
        if (ins.Arg2 > 1 && IsVarArrayValue(current)) {
            std::vector<int32_t> indexes(static_cast<size_t>(ins.Arg2 - 1));
            for (size_t i = indexes.size(); i > 0; --i)
                indexes[i - 1] = IndexOperand(*DerefVariant(code.PopPtr()));
            VarArrayPut(current, value, indexes);
            variable.SetVarValue(code.Scripter, current);
        } else {
            DropOperands(code, ins.Arg2 - 1);
            variable.SetVarValue(code.Scripter, value);
        }
        ++code.PC;
        return true;
    }
    case dkRecordField: {
        if (object->Data == nullptr)
            return false;
        auto& field = static_cast<TKrellRecordFieldDefinition&>(*d);
        Variant value;
        CopyValue(code, *DerefVariant(code.PopPtr()), value);
        if (ins.Arg2 > 1 && field.StaticArrayType() != nullptr) {
            // An element of an array field, written in place.
            if (ins.Arg2 > 2)
                throw TKrellScriptFailure("Too many actual parameters");
            field.PutElement(*code.Scripter, object->Data, IndexOperand(*DerefVariant(code.PopPtr())), value);
            ++code.PC;
            return true;
        }
        DropOperands(code, ins.Arg2 - 1);
        field.SetFieldValue(code.Scripter, object->Data, value);
        ++code.PC;
        return true;
    }
    case dkConstant:
        throw TKrellScriptFailure("Cannot write read-only property " + name());
    case dkObject:
        return false;
    default:
        throw TKrellScriptFailure("Property \"" + name() + "\" not found");
    }
}

void OperGetPublishedProperty(TKrellCode& code)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const TKrellInstruction& ins = code.Prog[code.PC];
    // An object of another class may serve the name otherwise.
    if (!IsRememberedPublishedProperty(code, ins.Arg1, false))
        return RunGeneralHandler(code);
    if (ins.Res > 0) {
        TKrellScriptObject* object = st.RefObject(ins.Arg1);
        Variant value;
        ReadPublishedProp(code, *object, st.GetName(ins.Arg1), ins.Arg2, value, true);
        st.SetKind(ins.Res, KindVAR);
        if (st.GetAddress(ins.Res) == KrellUndefinedValue())
            st.AllocSlot(ins.Res);
        st.SetVariant(ins.Res, value);
    } else {
        for (int32_t i = 0; i < ins.Arg2; ++i)
            code.PopPtr();
    }
    ++code.PC;
}

void OperPutPublishedProperty(TKrellCode& code)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const TKrellInstruction& ins = code.Prog[code.PC];
    if (!IsRememberedPublishedProperty(code, ins.Arg1, true))
        return RunGeneralHandler(code);
    Variant value;
    CopyValue(code, *DerefVariant(code.PopPtr()), value);
    TKrellScriptObject* object = st.RefObject(ins.Arg1);
    WritePublishedProp(code, *object, st.GetName(ins.Arg1), value, true);
    ++code.PC;
}

// ---- destroying objects -----------------------------------------------------------------------------------------

namespace {

// The slot whose value an instruction's operand holds: the member's slot in its object for a REF (nil for a
// member the host serves), else the entry's own value.
Variant* WritableSlot(TKrellCode& code, int32_t id)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    if (id == 0)
        return nullptr;
    Variant* slot = st.GetKind(id) == KindREF ? st.RefSlot(id, true) : st.GetAddress(id);
    if (slot == nullptr || slot == KrellUndefinedValue())
        return nullptr;
    return DerefVariant(slot);
}

// Clears the slot of Arg1 and frees the live object it held.
void ClearAndFree(TKrellCode& code)
{
    Variant* slot = WritableSlot(code, code.Prog[code.PC].Arg1);
    if (slot != nullptr) {
        TKrellScriptObject* object = FindLiveScriptObject(*slot);
        slot->Clear();
        if (object != nullptr)
            code.Scripter->ScriptObjects->RemoveObject(object);
    }
    ++code.PC;
}

} // namespace

void OperDestroyObject(TKrellCode& code)
{
    ClearAndFree(code);
}

void OperRelease(TKrellCode& code)
{
    ClearAndFree(code);
}

void OperDestroyHost(TKrellCode& code)
{
    Variant value;
    code.SymbolTable->GetVariant(code.Prog[code.PC].Arg1, value);
    if (TKrellScriptObject* object = FindLiveScriptObject(value)) {
        TObject* instance = object->GetInstance();
        // Every wrapper of the instance lets go of it before it is freed, so that none refers to freed memory.
        if (instance != nullptr && instance != object && IsLiveInstance(instance)) {
            CheckScriptMayFree(instance);
            TKrellScriptObjectList& list = *code.Scripter->ScriptObjects;
            while (TKrellScriptObject* wrapper = list.FindAnyByInstance(instance))
                wrapper->SetInstance(nullptr);
            object->SetInstance(nullptr);
            delete instance;
        }
    }
    ++code.PC;
}

void OperDoNotDestroy(TKrellCode& code)
{
    code.Scripter->DoNotDestroyIds.Add(code.Prog[code.PC].Arg1);
    ++code.PC;
}

void OperGetField(TKrellCode& code)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const TKrellInstruction& ins = code.Prog[code.PC];
    Variant value;
    st.GetValue(ins.Arg1, value);
    TKrellScriptObject* object = FindLiveScriptObject(value);
    if (object != nullptr && ins.Arg2 >= 0 && ins.Arg2 < object->Properties.Count() && ins.Res > 0) {
        st.SetNameIndex(ins.Res, object->Properties.GetKey(ins.Arg2));
        st.MakeRef(ins.Res, value, 0);
    }
    ++code.PC;
}

void CheckScriptClassCast(const TKrellCode& code, const TKrellScriptObject& object, const TKrellClassRec& to)
{
    int32_t steps = code.ClassList->Count();
    for (const TKrellClassRec* k = object.ClassRec; k != nullptr && steps-- >= 0; k = k->Ancestor)
        if (k == &to)
            return;
    throw EInvalidCast("Invalid class typecast");
}

void OperTypeCast(TKrellCode& code)
{
    TKrellSymbolTable& st = *code.SymbolTable;
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant value = *DerefVariant(code.PopPtr());
    // An object cast to a class of the scripts is checked and stays as it is.
    if (const TKrellClassRec* c = ins.Arg1 >= KrellBaseTypeCount ? code.ClassList->GetClassById(ins.Arg1) : nullptr;
        c != nullptr && c->Kind == ckClass && !c->HasHostDefinition()) {
        const TKrellScriptObject* o = FindLiveScriptObject(value);
        // nil casts to nil, as with "as".
        if ((o != nullptr && o->IsClassObject == 0) || IsEmptyOrNull(value) ||
            (value.VType == varMachineObject && value.VPointer == nullptr)) {
            if (o != nullptr)
                CheckScriptClassCast(code, *o, *c);
            st.SetVariant(ins.Res, value);
            ++code.PC;
            return;
        }
    }
    // An object cast to a host class: its instance must be of that class or a descendant; nil casts to nil.
    if (const TKrellClassRec* c = ins.Arg1 < 0 ? code.ClassList->GetClassById(ins.Arg1) : nullptr;
        c != nullptr && c->Kind == ckClass && c->GetHostClass() != nullptr) {
        if (!IsEmptyOrNull(value) && !(value.VType == varMachineObject && value.VPointer == nullptr)) {
            const TKrellScriptObject* o = FindLiveScriptObject(value);
            const TObject* instance = o != nullptr && o->IsClassObject == 0 ? o->GetInstance() : nullptr;
            if (instance == nullptr || !instance->ClassType()->InheritsFrom(c->GetHostClass()))
                throw EInvalidCast("Invalid class typecast");
        }
        st.SetVariant(ins.Res, value);
        ++code.PC;
        return;
    }
    // A cast that converts nothing leaves the target as it was.
    Variant result;
    if (ins.Res > 0)
        st.GetVariant(ins.Res, result);
    st.CastValue(ins.Arg1, value, result);
    st.SetVariant(ins.Res, result);
    ++code.PC;
}

// ---- a field read as CREATE REF followed by its CALL ---------------------------------------------------------------

namespace {

constexpr int32_t FieldCacheKind = KrellFieldCacheKind;
constexpr int32_t FieldRefusedKind = 4;

[[gnu::always_inline]] inline bool IsPlainFieldValue(TVarType t)
{
    return t == varString || IsPlainScalar(t);
}

// The storage of the field that the member reference res names on the object held, as CALL would find it: an
// instance field of a script class or record with no accessor, host part or hidden access. Nil otherwise.
Variant* FieldSlotOf(TKrellCode& code, const Variant& held, int32_t nameIndex)
{
    TKrellScriptObject* object = FindLiveScriptObject(held);
    if (object == nullptr || !code.Scripter->ScriptObjects->IsLiveObject(object) || object->ClassRec == nullptr ||
        object->ClassRec->Kind == ckEnumeration || object->HasHostDefinition() || object->GetInstance() != nullptr)
        return nullptr;
    bool fromAncestor = false;
    const TKrellMemberRec* m = object->ClassRec->FindMemberEx(nameIndex, 0, code.UpCase, fromAncestor);
    if (m == nullptr || m->Kind != mkField || m->Definition != nullptr || m->ViaHostProperty != 0 || m->IsStatic() ||
        (m->Flags & mfPrivate) != 0)
        return nullptr;
    TKrellProperty* p = object->FindProperty(nameIndex);
    if (p == nullptr || p->Member != m || p->GetDefinition() != nullptr || p->ReadId() != 0 || p->WriteId() != 0 ||
        p->ValuePtr == nullptr)
        return nullptr;
    return p->ValuePtr;
}

} // namespace

namespace {

// Fills the entry for the pair at PC; false when the pair is not a plain field read.
[[gnu::noinline]] bool FillFieldCache(TKrellCode& code, const TKrellInstruction& ins, const Variant& held,
                                      TKrellDataCache& c)
{
    c = TKrellDataCache{};
    TKrellSymbolTable& st = *code.SymbolTable;
    const int32_t res = ins.Res;
    if (ins.Arg1 <= 0 || res <= 0 || (ins.Arg2 & 0xFF) != 0 || code.PC >= code.Card)
        return false;
    const TKrellInstruction& call = code.Prog[static_cast<size_t>(code.PC) + 1];
    if (call.Op != OP_CALL || call.Arg1 != res || call.Arg2 != 0 || call.Res != res || call.MemberId != 0)
        return false;
    const TKrellSymbolRec& target = st.Rec(res);
    if (target.Addr == nullptr || target.Addr == KrellUndefinedValue())
        return false;
    Variant* slot = FieldSlotOf(code, held, st.GetNameIndex(res));
    if (slot == nullptr)
        return false;
    // A field passed on by reference next (an address taken, an argument pushed) is the member's storage.
    int32_t nextPos = code.PC + 1;
    const int32_t saved = code.PC;
    code.PC = nextPos;
    const int32_t nextOp = code.NextOp(nextPos);
    code.PC = saved;
    if (nextOp == OP_ASSIGN_ADDRESS || ((nextOp == OP_PUSH || nextOp == OP_PUSH_FOP) && nextPos <= code.Card &&
                                        code.Prog[static_cast<size_t>(nextPos)].Arg1 == res))
        return false;
    c.Kind = FieldCacheKind;
    c.Object = held.VPointer;
    c.Serial = VariantObjectSerial(held);
    c.Removals = ScriptObjectRemovals();
    c.Type = target.Name;
    c.Target = slot;
    c.UpCase = code.UpCase;
    c.Storage = target.Addr;
    return true;
}

} // namespace

bool ReadFieldPair(TKrellCode& code, TKrellInstruction& ins)
{
    // The operands of the pair are checked when the entry is made; the entry holds while the object is the same
    // and alive and the result's slot the same.
    TKrellSymbolTable& st = *code.SymbolTable;
    if (ins.Arg1 <= 0 || ins.Res <= 0)
        return false;
    const TKrellSymbolRec& source = st.Rec(ins.Arg1);
    TKrellSymbolRec& target = st.Rec(ins.Res);
    if (source.Knd != KindVAR || source.Addr == nullptr || (target.Knd != KindVAR && target.Knd != KindREF) ||
        target.Owner > 0 || target.Addr == nullptr || target.Addr->VType == varMachineRef)
        return false;
    const Variant& held = source.Addr->VType == varMachineRef ? *DerefVariant(source.Addr) : *source.Addr;
    if (held.VType != varMachineObject)
        return false;
    TKrellDataCache& c = code.DataCacheOf(ins);
    if (c.Object != held.VPointer || c.Serial != VariantObjectSerial(held) || c.Removals != ScriptObjectRemovals() ||
        c.Type != target.Name || c.UpCase != code.UpCase || c.Storage != target.Addr) [[unlikely]] {
        if (!FillFieldCache(code, ins, held, c)) {
            // The same object in the same place is refused again without a look-up (a method called through the
            // reference, every call).
            c.Kind = FieldRefusedKind;
            c.Object = held.VPointer;
            c.Serial = VariantObjectSerial(held);
            c.Removals = ScriptObjectRemovals();
            c.Type = target.Name;
            c.UpCase = code.UpCase;
            c.Storage = target.Addr;
            return false;
        }
    }
    if (c.Kind != FieldCacheKind)
        return false;
    const auto* slot = static_cast<const Variant*>(c.Target);
    const Variant& value = slot->VType == varMachineRef ? *DerefVariant(slot) : *slot;
    const TVarType t = value.VType;
    if (!IsPlainFieldValue(t))
        return false;
    // What the reference and the read leave: the entry a variable holding the field's value.
    target.Knd = KindVAR;
    target.Misc = 0;
    if (t != varString && target.Addr->VType != varString && IsPlainFieldValue(target.Addr->VType))
        std::memcpy(static_cast<void*>(target.Addr), &value, sizeof(Variant));
    else
        *target.Addr = value;
    code.PC += 2;
    return true;
}
} // namespace vx
