#include "script/machine/KrellEventHandlers.h"

#include "rtl/SysUtils.h"
#include "script/core/KrellArrays.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellCode.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellHeap.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellSymbolTable.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace vx {

namespace {

constinit std::atomic<TKrellEventRoutineCaller> EventRoutineCaller{nullptr};

const TKrellClassDefinition* ClassDefOf(const std::string& typeName)
{
    return GlobalDefinitionList != nullptr ? GlobalDefinitionList->FindClassDef(typeName) : nullptr;
}

[[noreturn]] void IncompatibleTypes()
{
    throw TKrellScriptFailure("Incompatible types");
}

// A static array (a vector, a colour, a matrix) travels as its element block: the definition the type name stands for.
const TKrellClassDefinition* VectorDefOf(const std::string& typeName)
{
    return StaticArrayNamed(GlobalDefinitionList, typeName);
}

// A set's members as the names of its element type's values, in a Variant array from 0 (0..-1 when empty).
Variant SetToVariantArray(const TTypeInfo* setType, uint32_t bits)
{
    std::vector<std::string> names;
    const TTypeInfo* element = setType != nullptr ? setType->CompType : nullptr;
    const TTypeInfo* base = element != nullptr && element->BaseType != nullptr ? element->BaseType : element;
    for (uint32_t i = 0; i < 32; ++i)
        if ((bits & (uint32_t(1) << i)) != 0)
            names.push_back(base != nullptr && i < base->EnumNames.size() ? base->EnumNames[i] : std::to_string(i));
    Variant array = VarArrayCreate({0, static_cast<int32_t>(names.size()) - 1}, varVariant);
    for (size_t i = 0; i < names.size(); ++i)
        VarArrayPut(array, Variant(names[i]), {static_cast<int32_t>(i)});
    return array;
}

// The objects made for one firing, removed from their scripter's list also when a step raises.
struct TEventTemporaries {
    TKrellEngineCore& Core;
    std::vector<std::pair<TKrellScriptObject*, uint64_t>> Objects;
    ~TEventTemporaries()
    {
        for (auto it = Objects.rbegin(); it != Objects.rend(); ++it)
            if (Core.ScriptObjects->IsLiveObject(it->first) && it->first->Serial == it->second)
                Core.ScriptObjects->RemoveObject(it->first);
    }
};

// An interface parameter as a script value: an interface object over the object that implements it.
void InterfaceParamToScript(TKrellEngineCore& core, const TKrellClassDefinition& intf, void* p, Variant& v)
{
    v.Clear();
    TObject* implementer = p != nullptr && intf.ObjectOfInterface != nullptr ? intf.ObjectOfInterface(p) : nullptr;
    if (implementer == nullptr || core.ClassList->FindClass(intf.Name) == nullptr)
        return;
    if (TKrellScriptObject* wrapper = InterfaceToScriptObject(p, implementer, &core, intf.Name))
        ScriptObjectToVariant(wrapper, v);
}

// A script value written back into a var interface parameter: the interface of its type that the object behind the
// value implements.
void WriteBackInterface(const TKrellClassDefinition& intf, const Variant& v, TValue& slot)
{
    void* p = nullptr;
    if (!IsEmptyOrNull(v)) {
        TKrellScriptObject* object = FindLiveScriptObject(v);
        if (object == nullptr || intf.InterfaceOfObject == nullptr)
            IncompatibleTypes();
        TObject* implementer = object->Intf != nullptr ? object->IntfObject : object->GetInstance();
        if (implementer != nullptr && IsLiveInstance(implementer)) {
            p = intf.InterfaceOfObject(implementer);
            if (p == nullptr)
                IncompatibleTypes();
        }
    }
    slot.SetPointer(p);
}

// A script value written back into the slot of an event parameter or result, by its own type; a class that only
// the definitions know (classDef, its type information not made yet) is a class all the same.
void WriteBack(const TTypeInfo* type, const TKrellClassDefinition* classDef, const Variant& v, TValue& slot)
{
    try {
        const bool classOnly = type == nullptr && classDef != nullptr && classDef->ClassKind == ckClass;
        const TTypeKind kind = type != nullptr ? type->Kind : classOnly ? tkClass : tkUnknown;
        switch (kind) {
        case tkEnumeration:
            if (type->BaseType == TypeInfoBoolean() || type == TypeInfoBoolean() || SameText(type->Name, "Boolean"))
                slot.SetBoolean(v.AsBoolean());
            else
                slot.SetInteger(v.AsInteger());
            return;
        case tkInteger:
        case tkInt64:
            slot.SetInteger(v.AsInt64());
            return;
        case tkChar:
        case tkWChar: {
            const std::u16string text = UTF8Decode(v.AsString());
            slot.SetInteger(text.empty() ? 0 : text[0]);
            return;
        }
        case tkFloat:
            slot.SetFloat(v.AsDouble());
            return;
        case tkString:
        case tkLString:
        case tkWString:
            slot.SetString(v.AsString());
            return;
        case tkSet:
            slot.SetInteger(ScriptSetToSet(v));
            return;
        case tkVariant:
            // A Variant goes by the address of the host's variable.
            if (void* target = slot.AsPointer())
                *static_cast<Variant*>(target) = v;
            return;
        case tkClass: {
            TObject* held = nullptr;
            if (!IsEmptyOrNull(v)) {
                TKrellScriptObject* object = FindLiveScriptObject(v);
                if (object == nullptr)
                    IncompatibleTypes();
                held = object->GetInstance();
                const TClass expected = type != nullptr ? type->ClassType : classDef->ClassRef;
                if (held != nullptr && expected != nullptr && !held->ClassType()->InheritsFrom(expected))
                    IncompatibleTypes();
            }
            slot.SetObject(held);
            return;
        }
        default:
            return;
        }
    } catch (const EVariantError&) {
        IncompatibleTypes();
    }
}

// The script routine a value names: a routine's class value, or a delegate of a method.
int32_t RoutineIdOf(const TKrellScriptObject& object)
{
    if (SameText(object.ClassRec->AncestorName, "Function"))
        return object.ClassRec->ClassId;
    auto* delegate = dynamic_cast<TKrellDelegate*>(object.GetInstance());
    if (delegate == nullptr)
        IncompatibleTypes();
    return delegate->Id;
}

// The script object a routine handed over now runs on: the running code's object, else the Self of the routine
// that hands it over.
Variant AssigningSelf(TKrellCode& code)
{
    Variant self = code.ThisValue;
    if (IsEmptyOrNull(self) && code.CallStack.Count() > 0) {
        const int32_t routine = code.CallStack.Items[static_cast<size_t>(code.CallStack.TopIndex)];
        if (routine > 0 && code.SymbolTable->GetKind(routine) == KindSUB)
            self = *DerefVariant(code.SymbolTable->GetAddress(code.SymbolTable->GetSelfId(routine)));
    }
    return self;
}

// The handlers made by the host-call path that live, by their tickets, for the method code they share.
struct THostBoundHandlers {
    std::mutex Lock;
    std::unordered_map<const TObject*, TKrellEventHandler*> Live;
    // Moves whenever a handler leaves Live: a handler found by its ticket while the count stayed the same is live
    // still (tickets are never reused).
    std::atomic<uint64_t> Departures{0};
};

constinit std::atomic<uint64_t> LastHandlerTicket{0};

// Kept to the end of the process: handlers of scripters that outlive static destruction still unregister.
THostBoundHandlers& HostBoundHandlers()
{
    static THostBoundHandlers* handlers = new THostBoundHandlers;
    return *handlers;
}

TKrellEventHandler* LiveHostBound(const TObject* data)
{
    THostBoundHandlers& h = HostBoundHandlers();
    // The handler this thread found last, for the next firing of the same event.
    thread_local struct {
        const TObject* Data = nullptr;
        TKrellEventHandler* Handler = nullptr;
        uint64_t Departures = 0;
    } last;
    const uint64_t departures = h.Departures.load(std::memory_order_acquire);
    if (data != nullptr && data == last.Data && departures == last.Departures)
        return last.Handler;
    std::lock_guard lock(h.Lock);
    const auto it = h.Live.find(data);
    if (it == h.Live.end())
        return nullptr;
    last.Data = data;
    last.Handler = it->second;
    last.Departures = departures;
    return it->second;
}

// The entries of the handlers' method codes: no function object between a firing and its handler.
void DispatchHostBound(const TMethodCode&, TObject* data, TMethodArgs& args)
{
    if (TKrellEventHandler* handler = LiveHostBound(data))
        handler->Dispatch(args);
}

void DispatchOwnHandler(const TMethodCode&, TObject* data, TMethodArgs& args)
{
    static_cast<TKrellEventHandler*>(data)->Dispatch(args);
}

// A plain event property of host read or written through its accessor wrapper.
TMethod ReadHostMethod(const TKrellMethodDefinition& reader, TObject* host)
{
    TMethod out;
    TKrellNativeCall call;
    call.Self = host;
    call.Result = &out;
    call.Context = reader.Signature.Context;
    reader.Address(call);
    return out;
}

void WriteHostMethod(const TKrellMethodDefinition& writer, TObject* host, TMethod value)
{
    TKrellNativeCall call;
    call.Self = host;
    call.Args = {&value};
    call.Context = writer.Signature.Context;
    writer.Address(call);
}

// The reader of the plain property whose writer is d ("_SetP" of property P); nil when there is none.
const TKrellMethodDefinition* PropertyReaderOf(const TKrellMethodDefinition& d)
{
    if (d.IsFake == 0 || d.IsIndexed != 0 || d.ParamCount != 1 || d.List == nullptr || d.Name.size() <= 4)
        return nullptr;
    for (TKrellDefinition* def : d.List->FindDefs(d.Name.substr(4), dkProperty, d.Owner))
        if (auto* p = dynamic_cast<TKrellPropertyDefinition*>(def); p != nullptr && p->WriteMethod == &d)
            return p->ReadMethod != nullptr && p->ReadMethod->Address != nullptr ? p->ReadMethod : nullptr;
    return nullptr;
}

} // namespace

const TMethodCode* TKrellEventHandler::SharedHostBoundCode()
{
    // Kept to the end of the process, as hosts may hold method values of it that long.
    static const TMethodCode* code = new TMethodCode{nullptr, nullptr, &DispatchHostBound, {}};
    return code;
}

bool TKrellEventHandler::ReceiverLives() const
{
    const Variant& self = *DerefVariant(&SelfValue);
    return self.VType != varMachineObject || FindLiveScriptObject(self) != nullptr;
}

void SetKrellEventRoutineCaller(TKrellEventRoutineCaller caller)
{
    EventRoutineCaller.store(caller);
}

TKrellEventHandler::TKrellEventHandler(TKrellEngineCore* scripter, const Variant& selfValue, int32_t subId,
                                       const TTypeInfo* eventType)
    : Scripter(scripter), SubId(subId), SelfValue(selfValue), EventType(eventType),
      ticket_(LastHandlerTicket.fetch_add(1, std::memory_order_relaxed) + 1)
{
    TKrellSymbolTable& st = *scripter->SymbolTable;
    if (subId > 0 && st.GetKind(subId) == KindTYPE) {
        int32_t id = subId + 1;
        while (id <= st.Card && st.GetKind(id) != KindSUB)
            ++id;
        SubId = id;
    }
    if (eventType != nullptr) {
        ParamCount = static_cast<int32_t>(eventType->Params.size());
        for (const TParamInfo& p : eventType->Params)
            ParamTypeNames.push_back(p.TypeName);
    }
    code_ = std::make_unique<TMethodCode>(TMethodCode{nullptr, nullptr, &DispatchOwnHandler, {}});
}

TKrellEventHandler::~TKrellEventHandler()
{
    Detach();
    if (HostBound) {
        THostBoundHandlers& h = HostBoundHandlers();
        std::lock_guard lock(h.Lock);
        if (h.Live.erase(TicketData()) != 0)
            h.Departures.fetch_add(1, std::memory_order_release);
    }
}

void TKrellEventHandler::Detach()
{
    detached_ = true;
    // The host may call back into the handler list: the actions are taken off first.
    for (const auto& [key, leave] : std::exchange(leaving_, {}))
        leave();
    TObject* host = LiveHost();
    if (host == nullptr)
        return;
    if (PropInfo != nullptr) {
        if (GetMethodProp(host, PropInfo) == MethodValue())
            SetMethodProp(host, PropInfo, TMethod{});
    } else if (Reader != nullptr && Writer != nullptr) {
        // Host code: it may refuse, and a handler that goes must not raise.
        try {
            if (ReadHostMethod(*Reader, host) == MethodValue())
                WriteHostMethod(*Writer, host, TMethod{});
        } catch (const std::exception&) {
        }
    }
}

TObject* TKrellEventHandler::LiveHost() const
{
    if (HostObject == nullptr || !IsLiveInstance(HostObject))
        return nullptr;
    return HostObject->ClassType() == HostClass ? HostObject : nullptr;
}

void TKrellEventHandler::ResolveTypes()
{
    const uint64_t listStamp = GlobalDefinitionList != nullptr ? GlobalDefinitionList->ChangeStamp() : 0;
    const uint64_t typesStamp = TypeRegistryStamp();
    // Aliases are added while scripts run, not replaced: the list and its count tell a new one.
    const int32_t aliases = TypeAliasList != nullptr ? TypeAliasList->Count() : 0;
    if (!resolvedOnce_ || resolvedList_ != GlobalDefinitionList || resolvedListStamp_ != listStamp ||
        resolvedTypesStamp_ != typesStamp || resolvedAliasList_ != TypeAliasList || resolvedAliases_ != aliases)
        ResolveTypesAgain(listStamp, typesStamp, aliases);
}

void TKrellEventHandler::ResolveTypesAgain(uint64_t listStamp, uint64_t typesStamp, int32_t aliases)
{
    auto resolve = [](const std::string& typeName) {
        return TResolvedType{FindTypeInfo(typeName), VectorDefOf(typeName), ClassDefOf(typeName)};
    };
    resolved_.clear();
    for (const std::string& typeName : ParamTypeNames)
        resolved_.push_back(resolve(typeName));
    resolvedResult_ =
        EventType != nullptr && EventType->MethodKind == mkFunction ? resolve(EventType->ResultType) : TResolvedType{};
    resolvedList_ = GlobalDefinitionList;
    resolvedListStamp_ = listStamp;
    resolvedTypesStamp_ = typesStamp;
    resolvedAliasList_ = TypeAliasList;
    resolvedAliases_ = aliases;
    resolvedOnce_ = true;
}

namespace {

// The values of a firing's parameters, as many as the event has (at most KrellEventParamLimit), made and dropped
// with the firing.
class TFiringValues {
public:
    explicit TFiringValues(int32_t count) : count_(static_cast<size_t>(std::clamp(count, 0, KrellEventParamLimit)))
    {
        for (size_t k = 0; k < count_; ++k)
            new (&cells_[k * sizeof(Variant)]) Variant();
    }
    ~TFiringValues()
    {
        for (size_t k = 0; k < count_; ++k)
            data()[k].~Variant();
    }
    TFiringValues(const TFiringValues&) = delete;
    TFiringValues& operator=(const TFiringValues&) = delete;
    Variant* data() { return std::launder(reinterpret_cast<Variant*>(cells_)); }
    Variant& operator[](size_t k) { return data()[k]; }

private:
    alignas(Variant) unsigned char cells_[sizeof(Variant) * KrellEventParamLimit];
    size_t count_;
};

} // namespace

void TKrellEventHandler::Dispatch(TMethodArgs& args)
{
    TKrellEngineCore& core = *Scripter;
    if (!core.HandlerGateOpen || detached_)
        return;

    // The steps below may remove this handler (a host or script clearing the scripter's events): its list then keeps
    // it until this firing returns.
    struct TFiring {
        int32_t& Depth;
        explicit TFiring(int32_t& depth) : Depth(depth) { ++Depth; }
        ~TFiring() { --Depth; }
        TFiring(const TFiring&) = delete;
        TFiring& operator=(const TFiring&) = delete;
    } firing(dispatching_);
    // The script object the routine runs on is gone: the handler leaves the host and its list, calling nothing.
    if (HostBound && !ReceiverLives()) {
        KrellEventHandlers(core).Remove(this);
        return;
    }
    if (ParamCount > KrellEventParamLimit)
        throw Exception("Too many parameters in event call - scripter limitation");
    if (args.Params.size() < static_cast<size_t>(ParamCount))
        args.Params.resize(static_cast<size_t>(ParamCount));
    TEventTemporaries temporaries{core, {}};
    TKrellSymbolTable& st = *core.SymbolTable;
    const int32_t routineParams = SubId > 0 && st.GetKind(SubId) == KindSUB ? st.GetCount(SubId) : 0;
    // On the stack: a handler fires at every frame, and a firing may run inside another.
    TFiringValues params(ParamCount);
    std::array<uint8_t, KrellEventParamLimit> byRef{};
    std::array<const TTypeInfo*, KrellEventParamLimit> types{};
    for (int32_t i = 0; i < ParamCount; ++i) {
        const auto k = static_cast<size_t>(i);
        const TParamInfo& info = EventType->Params[k];
        TValue& slot = args.Params[k];
        const bool scriptVar = i < routineParams && st.GetMisc(st.GetParamId(SubId, i + 1)) == 1;
        byRef[k] = scriptVar ? 1 : 0;
        const std::string& typeName = ParamTypeNames[k];
        // Read afresh at each parameter: a conversion may run script code that changes the definitions.
        ResolveTypes();
        const TResolvedType resolved = resolved_[k];
        const TTypeInfo* type = resolved.Type;
        types[k] = type;
        Variant& v = params[k];
        if (const TKrellClassDefinition* c = resolved.Vector) {
            // A vector: the script works on a copy.
            const auto* block = static_cast<const uint8_t*>(slot.AsPointer());
            if (block == nullptr)
                IncompatibleTypes();
            StaticArrayToVariant(core, block, *c, v);
            TKrellScriptObject* object = VariantToScriptObject(v);
            temporaries.Objects.emplace_back(object, object->Serial);
            continue;
        }
        if (const TKrellClassDefinition* c = resolved.Class; c != nullptr && c->ClassKind == ckRecord) {
            // A record: the script works on the host's record for a var parameter, on a copy otherwise.
            TKrellClassRec* classRec = core.ClassList->FindClass(c->Name);
            if (classRec == nullptr)
                throw TKrellScriptFailure("Class \"" + c->Name + "\" not imported");
            TKrellScriptObject* object = CreateInstance(classRec, {});
            object->LifeMark = 1;
            temporaries.Objects.emplace_back(object, object->Serial);
            if (void* record = slot.AsPointer()) {
                if ((info.Flags & pfVar) != 0) {
                    object->FreeInstanceData();
                    object->Data = record;
                    object->ExternalData = 1;
                } else if (object->Data != nullptr && c->RecordSize > 0) {
                    std::memcpy(object->Data, record, static_cast<size_t>(c->RecordSize));
                }
            }
            ScriptObjectToVariant(object, v);
            continue;
        }
        if (const TKrellClassDefinition* c = resolved.Class; c != nullptr && c->ClassKind == ckInterface) {
            InterfaceParamToScript(core, *c, slot.AsPointer(), v);
            continue;
        }
        // A class that only the definitions know (its type information not made yet) is a class all the same.
        const TKrellClassDefinition* classDef = type == nullptr ? resolved.Class : nullptr;
        switch (type != nullptr                                         ? type->Kind
                : classDef != nullptr && classDef->ClassKind == ckClass ? tkClass
                                                                        : tkUnknown) {
        case tkVariant:
            if (const auto* value = static_cast<const Variant*>(slot.AsPointer()))
                v = *value;
            else
                v.Clear();
            break;
        case tkClass: {
            TObject* instance = slot.AsObject();
            TKrellScriptObject* wrapper =
                instance != nullptr ? HostInstanceToScriptObject(instance, &core, false) : nullptr;
            if (wrapper != nullptr)
                ScriptObjectToVariant(wrapper, v);
            else
                v.Clear();
            break;
        }
        case tkChar:
        case tkWChar:
            v = Variant(std::string(1, static_cast<char>(slot.AsInteger() & 0xFF)));
            break;
        case tkEnumeration:
            if (static const TTypeInfo* const boolean = TypeInfoBoolean();
                type->BaseType == boolean || type == boolean || SameText(typeName, "Boolean"))
                v = Variant(slot.AsBoolean());
            else
                v = Variant(static_cast<int32_t>(slot.AsInteger() & 0xFF));
            break;
        case tkSet:
            // A routine that takes the set as a Variant gets the names of its members; one that declares a set
            // type gets the script set, which "in" and the set operators work on.
            if (i < routineParams && st.GetTypeId(st.GetParamId(SubId, i + 1)) == typeVARIANT)
                v = SetToVariantArray(type, static_cast<uint32_t>(slot.AsInteger()));
            else
                SetToScriptSet(static_cast<uint32_t>(slot.AsInteger()), core, v);
            break;
        case tkRecord:
            // A record scripts have no definition of: nothing they could read.
            v.Clear();
            break;
        case tkFloat:
            v = Variant(slot.AsFloat());
            break;
        case tkInt64:
            v = Variant(slot.AsInteger());
            break;
        case tkString:
        case tkLString:
        case tkWString:
            v = Variant(slot.AsString());
            break;
        default:
            // A Cardinal keeps its top bit as a value, as a script's own Cardinals do.
            if (type != nullptr && type->Kind == tkInteger && type->OrdType == otULong)
                v = Variant(static_cast<uint32_t>(slot.AsInteger()));
            else
                v = Variant(static_cast<int32_t>(slot.AsInteger()));
            break;
        }
    }

    auto callPrevious = [&] {
        if (Previous.Assigned() && EventType != nullptr && EventType->CallWithSlots != nullptr)
            EventType->CallWithSlots(Previous, args);
    };
    if (Mode == TKrellOverrideHandlerMode::Before) {
        callPrevious();
        if (detached_)
            return;
    }
    const TKrellEventRoutineCaller caller = EventRoutineCaller.load();
    Assert(caller != nullptr, "the scripter installs the routine caller of events at start-up");
    core.Code.GlobalHalt = false;
    Variant result;
    caller(core, SubId, SelfValue, params.data(), byRef.data(), ParamCount, result);
    // A function event answers the host with the routine's result, whatever a previous handler answers.
    TValue answer;
    if (EventType != nullptr && EventType->MethodKind == mkFunction) {
        ResolveTypes();
        if (const TKrellClassDefinition* c = resolvedResult_.Vector) {
            // The host copies the vector from the block before the handler is called again.
            resultBlock_.assign(StaticArrayBytes(*c), 0);
            // A routine that left its result unassigned answers zeros.
            if (const Variant& r = *DerefVariant(&result); !IsEmptyOrNull(r))
                VariantToStaticArray(core, resultBlock_.data(), r, *c);
            answer.SetPointer(resultBlock_.data());
        } else {
            WriteBack(resolvedResult_.Type, resolvedResult_.Class, *DerefVariant(&result), answer);
        }
    }
    for (int32_t i = 0; i < ParamCount; ++i) {
        const auto k = static_cast<size_t>(i);
        if (byRef[k] == 0 || (EventType->Params[k].Flags & pfVar) == 0)
            continue;
        ResolveTypes();
        const TKrellClassDefinition* c = resolved_[k].Class;
        if (c != nullptr && c->ClassKind == ckRecord)
            continue;
        if (c != nullptr && c->ClassKind == ckInterface) {
            WriteBackInterface(*c, *DerefVariant(&params[k]), args.Params[k]);
            continue;
        }
        WriteBack(types[k], c, *DerefVariant(&params[k]), args.Params[k]);
    }
    // A detached handler's previous method value may be a handler freed with it.
    if (Mode == TKrellOverrideHandlerMode::After && !detached_)
        callPrevious();
    if (EventType != nullptr && EventType->MethodKind == mkFunction)
        args.Result = std::move(answer);
    if (core.Code.GlobalHalt && core.OnHalt)
        core.OnHalt(core.Owner);
}

TKrellEventHandlerList::~TKrellEventHandlerList()
{
    Clear();
    retired_.clear();
}

void TKrellEventHandlerList::Release(std::unique_ptr<TKrellEventHandler> handler)
{
    if (handler->HostBound && handler->Writer == nullptr)
        parameterHandlers_.erase({handler->KeyId, handler->ReceiverKey, handler->EventType});
    if (handler->IsDispatching()) {
        handler->Detach();
        retired_.push_back(std::move(handler));
    }
}

void TKrellEventHandlerList::FreeRetired()
{
    std::erase_if(retired_, [](const std::unique_ptr<TKrellEventHandler>& h) { return !h->IsDispatching(); });
}

void TKrellEventHandlerList::Clear()
{
    FreeRetired();
    while (!items_.empty()) {
        std::unique_ptr<TKrellEventHandler> last = std::move(items_.back());
        items_.pop_back();
        Release(std::move(last));
    }
}

void TKrellEventHandlerList::Remove(TKrellEventHandler* handler)
{
    FreeRetired();
    if (handler == nullptr)
        return;
    for (size_t i = items_.size(); i > 0; --i)
        if (items_[i - 1].get() == handler) {
            std::unique_ptr<TKrellEventHandler> removed = std::move(items_[i - 1]);
            items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i - 1));
            Release(std::move(removed));
            return;
        }
}

TKrellEventHandler* TKrellEventHandlerList::FindByMethod(const TMethod& m) const
{
    if (m.Data == nullptr)
        return nullptr;
    const TObject* handler = m.Code == TKrellEventHandler::SharedHostBoundCode() ? LiveHostBound(m.Data) : m.Data;
    for (size_t i = items_.size(); i > 0; --i)
        if (items_[i - 1].get() == handler)
            return items_[i - 1]->MethodValue() == m ? items_[i - 1].get() : nullptr;
    return nullptr;
}

TKrellEventHandler* TKrellEventHandlerList::FindParameterHandler(int32_t subId, const void* receiver,
                                                                 const TTypeInfo* eventType) const
{
    const auto it = parameterHandlers_.find({subId, receiver, eventType});
    return it != parameterHandlers_.end() ? it->second : nullptr;
}

void TKrellEventHandlerList::AddHostBound(TKrellEventHandler* handler)
{
    {
        THostBoundHandlers& h = HostBoundHandlers();
        std::lock_guard lock(h.Lock);
        h.Live[handler->TicketData()] = handler;
    }
    if (handler->Writer == nullptr) {
        // Parameter handlers are kept per routine and receiver: those whose receiver has gone since are dropped
        // whenever their number has doubled, so that a long run making and freeing receivers does not pile them up.
        if (parameterHandlers_.size() >= sweepParametersAt_) {
            DropHandlersOfGoneReceivers();
            sweepParametersAt_ = std::max<size_t>(16, 2 * parameterHandlers_.size());
        }
        parameterHandlers_[{handler->KeyId, handler->ReceiverKey, handler->EventType}] = handler;
    }
    Add(handler);
}

void TKrellEventHandlerList::DropHandlersOfGoneReceivers()
{
    std::unordered_set<const TKrellEventHandler*> gone;
    for (const auto& entry : parameterHandlers_)
        if (entry.second->ReceiverKey != nullptr && !entry.second->ReceiverLives())
            gone.insert(entry.second);
    if (gone.empty())
        return;
    std::vector<std::unique_ptr<TKrellEventHandler>> kept;
    kept.reserve(items_.size());
    std::vector<std::unique_ptr<TKrellEventHandler>> dropped;
    for (std::unique_ptr<TKrellEventHandler>& h : items_)
        (gone.contains(h.get()) ? dropped : kept).push_back(std::move(h));
    items_ = std::move(kept);
    for (std::unique_ptr<TKrellEventHandler>& h : dropped)
        Release(std::move(h));
}

TKrellEventHandlerList& KrellEventHandlers(TKrellEngineCore& scripter)
{
    if (scripter.EventHandlers == nullptr)
        scripter.EventHandlers = std::make_unique<TKrellEventHandlerList>();
    return static_cast<TKrellEventHandlerList&>(*scripter.EventHandlers);
}

void ForgetEventHandlerHost(TKrellEngineCore& scripter, const TObject* instance)
{
    if (scripter.EventHandlers == nullptr)
        return;
    TKrellEventHandlerList& list = KrellEventHandlers(scripter);
    for (int32_t i = 0; i < list.Count(); ++i)
        if (list.GetHandler(i)->HostObject == instance)
            list.GetHandler(i)->ForgetHost();
}

void HookScriptEvent(TKrellCode& code, TObject* instance, const TPropInfo* prop, const Variant& value)
{
    TKrellEngineCore& core = *code.Scripter;
    TMethod previous = GetMethodProp(instance, prop);
    // A handler of this scripter hooked here before is replaced, not chained: the list keeps one handler per hook.
    TKrellEventHandler* replaced = KrellEventHandlers(core).FindByMethod(previous);
    if (replaced != nullptr)
        previous = replaced->Previous;
    const Variant& v = *DerefVariant(&value);
    if (IsEmptyOrNull(v)) {
        SetMethodProp(instance, prop, TMethod{});
        KrellEventHandlers(core).Remove(replaced);
        return;
    }
    const int32_t subId = RoutineIdOf(*VariantToScriptObject(v));
    auto handler = std::make_unique<TKrellEventHandler>(&core, v, subId, prop->PropType);
    handler->HostObject = instance;
    handler->HostClass = instance->ClassType();
    handler->PropInfo = prop;
    handler->SelfValue = AssigningSelf(code);
    handler->Previous = previous;
    handler->Mode = core.OverrideHandlerMode;
    const TMethod hooked = handler->MethodValue();
    KrellEventHandlers(core).Add(handler.release());
    SetMethodProp(instance, prop, hooked);
    KrellEventHandlers(core).Remove(replaced);
}

TMethod ScriptValueToMethod(TKrellCode& code, const TKrellMethodDefinition& d, size_t k, const Variant& value,
                            TObject* host)
{
    TKrellEngineCore& core = *code.Scripter;
    TKrellEventHandlerList& list = KrellEventHandlers(core);
    const Variant& v = *DerefVariant(&value);
    const TKrellMethodDefinition* reader = host != nullptr ? PropertyReaderOf(d) : nullptr;
    TMethod previous;
    TKrellEventHandler* replaced = nullptr;
    if (reader != nullptr) {
        // The scripter's handler there before goes; the new one takes over what that one kept from before.
        previous = ReadHostMethod(*reader, host);
        if (previous.Code == TKrellEventHandler::SharedHostBoundCode())
            if (TKrellEventHandler* h = LiveHostBound(previous.Data); h != nullptr && h->Scripter == &core) {
                replaced = h;
                previous = h->Previous;
            }
    }
    if (IsEmptyOrNull(v) || (v.VType == varMachineObject && v.VPointer == nullptr)) {
        list.Remove(replaced);
        return {};
    }
    const TKrellScriptObject* object = FindLiveScriptObject(v);
    const TTypeInfo* eventType = FindMethodTypeInfo(d.List, d.ParamTypeNames.at(k));
    if (object == nullptr || eventType == nullptr)
        IncompatibleTypes();
    const int32_t subId = RoutineIdOf(*object);
    const Variant self = AssigningSelf(code);
    const void* receiver = FindLiveScriptObject(self);
    if (reader == nullptr)
        if (TKrellEventHandler* shared = list.FindParameterHandler(subId, receiver, eventType)) {
            // The key holds the receiver's address only: a handler of an object freed since, whose address a new
            // object took, goes instead of serving the new one.
            if (shared->ReceiverLives())
                return shared->MethodValue();
            list.Remove(shared);
        }
    auto handler = std::make_unique<TKrellEventHandler>(&core, self, subId, eventType);
    handler->HostBound = true;
    handler->Routine = v;
    handler->ReceiverKey = receiver;
    handler->KeyId = subId;
    if (reader != nullptr) {
        handler->HostObject = host;
        handler->HostClass = host->ClassType();
        handler->Reader = reader;
        handler->Writer = &d;
        handler->Previous = previous;
        handler->Mode = core.OverrideHandlerMode;
    }
    const TMethod made = handler->MethodValue();
    list.AddHostBound(handler.release());
    list.Remove(replaced);
    return made;
}

void TKrellEventHandler::WhenGone(const void* key, std::function<void()> leave)
{
    for (const auto& kept : leaving_)
        if (kept.first == key)
            return;
    leaving_.emplace_back(key, std::move(leave));
}

void WhenScriptHandlerGoes(const TMethod& m, const void* key, std::function<void()> leave)
{
    if (m.Code != TKrellEventHandler::SharedHostBoundCode())
        return;
    if (TKrellEventHandler* h = LiveHostBound(m.Data); h != nullptr && !h->IsDetached())
        h->WhenGone(key, std::move(leave));
}

bool ReachesLiveScriptHandler(const TMethod& m)
{
    if (m.Code != TKrellEventHandler::SharedHostBoundCode())
        return false;
    const TKrellEventHandler* h = LiveHostBound(m.Data);
    return h != nullptr && !h->IsDetached() && h->ReceiverLives();
}

void MethodToScriptValue(TKrellEngineCore& core, const TMethod& m, Variant& target)
{
    target.Clear();
    if (m.Code != TKrellEventHandler::SharedHostBoundCode())
        return;
    const TKrellEventHandler* h = LiveHostBound(m.Data);
    if (h != nullptr && h->Scripter == &core && !h->IsDetached() && h->ReceiverLives())
        target = h->Routine;
}

} // namespace vx
