/*
 * Lets scripts create and drive late-bound automation servers. A member call or assignment reaches
 * one class-wide handler, which prepares the script's arguments and passes them to
 * AutomationInvoke; a server object in the result comes back wrapped in a new ActiveXObject.
 * Dispatch Variants carry a bare pointer, so a process-wide holder count, kept by Attach and asked
 * by LiveDispatch, decides whether such a value may still be used. An object made for a scripter
 * and its entry in the scripter's AutomationObjects list point at each other, and whichever goes
 * first clears the other's pointer.
 */
#include "script/scripter/KrellActiveX.h"

#include "rtl/SysUtils.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellHostObjects.h"
#include "script/core/KrellMethodBody.h"
#include "script/core/KrellRegistration.h"
#include "script/core/KrellRunTime.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellScriptValues.h"
#include "script/scripter/KrellBaseScripter.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace vx {

namespace {

// The servers that live ActiveXObjects hold, with the number of holders each: dispatch Variants do not own what
// they name, so one is used only while a holder is alive.
struct THeldServers {
    // Guards Holders; a count and the question whether a server is still held must not interleave
    // between threads.
    std::mutex Lock;
    // Keyed by server address. An entry is erased when its count reaches zero, so its mere
    // presence means the server is held: with two ActiveXObjects on one server, freeing the first
    // leaves 1 and the dispatch values go on working.
    std::unordered_map<const IDispatch*, int32_t> Holders;
};

THeldServers& HeldServers()
{
    // Made on first use and left allocated for good, so an ActiveXObject destroyed during program
    // exit still finds the table and its lock.
    static THeldServers* const held = new THeldServers;
    return *held;
}

[[noreturn]] void NoAutomationObject()
{
    throw EOleError("Variant does not reference an automation object");
}

// Null for a core that is no TKrellBaseScripter; an ActiveXObject made with null gets no list
// entry that would free it.
TKrellBaseScripter* BaseScripterOf(TKrellEngineCore* core)
{
    return dynamic_cast<TKrellBaseScripter*>(core);
}

// A new ActiveXObject of the scripter holding server, as a script object value.
Variant NewAutomationObjectValue(TKrellEngineCore& core, IDispatchPtr server)
{
    auto* object = new ActiveXObject(BaseScripterOf(&core));
    object->Attach(std::move(server));
    AdoptHostObject(object);
    TKrellScriptObject* wrapper = HostInstanceToScriptObject(object, &core, true);
    wrapper->LifeMark = 1;
    return ScriptObjectToVariant(wrapper);
}

// Installed by RegisterKrellActiveX as the core's hook for turning dispatch values into script
// objects. A nil dispatch value leaves objectValue as it was; a value whose holders are gone
// raises in LiveDispatch.
void WrapDispatch(const Variant& value, TKrellEngineCore& core, Variant& objectValue)
{
    IDispatchPtr server = LiveDispatch(value);
    if (server == nullptr)
        return;
    objectValue = NewAutomationObjectValue(core, std::move(server));
}

// A copy of an array value with its strings as wide strings.
Variant WideArray(const Variant& array)
{
    // Only a one-dimensional array of Variants is walked. Other arrays go out as plain copies, and
    // strings inside nested arrays keep their form.
    Variant copy = array;
    if (VarArrayDimCount(copy) != 1 || (copy.VType & varTypeMask) != varVariant)
        return copy;
    for (int32_t i = VarArrayLowBound(copy, 1); i <= VarArrayHighBound(copy, 1); ++i) {
        const Variant element = VarArrayGet(copy, {i});
        if (element.VType == varString)
            VarArrayPut(copy, Variant(UTF8Decode(*element.VString)), {i});
    }
    return copy;
}

// The automation form of one prepared argument; each argument is converted on its own.
TVariantArg AutomationArgument(const Variant& v)
{
    TVariantArg a;
    switch (v.VType) {
    case varSmallint:
    case varInteger:
    case varByte:
        // Small integers and bytes widen to one integer type, so a byte of 200 arrives as the
        // integer 200.
        a.Value = Variant(v.AsInteger());
        return a;
    case varError:
        // Whatever code the error value held, it goes out as DISP_E_PARAMNOTFOUND, which is how
        // automation marks an optional argument that was left out.
        a.Value = Variant::FromError(DISP_E_PARAMNOTFOUND);
        return a;
    case varDispatch:
        // The argument keeps its own reference to the server beside the bare pointer in Value, so
        // the pointer stays valid for the whole call even if the last holder goes away meanwhile.
        a.Dispatch = LiveDispatch(v);
        a.Value = Variant::FromDispatch(a.Dispatch.get());
        return a;
    default:
        // varArray is a flag combined with the element type, so arrays cannot be a case label and
        // are tested here.
        if ((v.VType & varArray) != 0) {
            a.Value = WideArray(v);
            return a;
        }
        // Wide strings, doubles, empty and null as they are; Dates as Dates and Singles as Singles.
        a.Value = v;
        return a;
    }
}

// The arguments of a handler in script order: Booleans as 1 or 0, automation objects as their dispatch values,
// strings as wide strings.
std::vector<Variant> PreparedArguments(TKrellMethodBody& body, int32_t count)
{
    std::vector<Variant> args;
    args.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const Variant& v = *DerefVariant(body.GetParam(i)->Value);
        if (v.VType == varBoolean) {
            args.emplace_back(v.VBoolean != 0 ? 1 : 0);
        } else if (v.VType == varMachineObject) {
            // A script object that has been freed gives null here and ends in the same error as an
            // object of another class.
            TKrellScriptObject* object = FindLiveScriptObject(v);
            auto* automation = object != nullptr ? dynamic_cast<ActiveXObject*>(object->GetInstance()) : nullptr;
            if (automation == nullptr)
                throw EOleError("Only automation objects can be passed to an automation object");
            args.push_back(automation->Dispatch);
        } else if (v.VType == varString) {
            args.emplace_back(UTF8Decode(*v.VString));
        } else {
            args.push_back(v);
        }
    }
    return args;
}

ActiveXObject& SelfOf(TKrellMethodBody& body)
{
    // The cast also gives null for a null Self, so both a missing object and one of another class
    // raise.
    auto* self = dynamic_cast<ActiveXObject*>(body.GetSelf());
    if (self == nullptr)
        NoAutomationObject();
    return *self;
}

// ---- the standard routines -----------------------------------------------------------------------------------------

void ActiveXObjectCall(TKrellMethodBody& body)
{
    ActiveXObject& self = SelfOf(body);
    const std::vector<Variant> args = PreparedArguments(body, body.ParamCount);
    TVariantArg result;
    // Script syntax does not tell a call without arguments from reading a property, so both flags
    // go out and the server picks what the member supports.
    AutomationInvoke(DISPATCH_METHOD | DISPATCH_PROPERTYGET, self.Dispatch, body.Name, result, args);
    // A server object is wrapped so that the script can call its members and a holder keeps it
    // alive; a nil one becomes Unassigned. Wide strings return as UTF-8, and other values pass
    // unchanged.
    if (result.Value.VType == varDispatch) {
        if (result.Dispatch == nullptr)
            body.Result.SetAsVariant(Unassigned);
        else
            body.Result.SetAsVariant(NewAutomationObjectValue(*body.EngineCore, std::move(result.Dispatch)));
    } else if (result.Value.VType == varOleStr) {
        body.Result.SetAsVariant(Variant(UTF8Encode(*result.Value.VOleStr)));
    } else {
        body.Result.SetAsVariant(result.Value);
    }
}

// The assigned value is the last parameter, after any index arguments. What the server returns is
// dropped, since an assignment has no result.
void ActiveXObjectPut(TKrellMethodBody& body)
{
    ActiveXObject& self = SelfOf(body);
    const std::vector<Variant> args = PreparedArguments(body, body.ParamCount);
    TVariantArg result;
    AutomationInvoke(DISPATCH_PROPERTYPUT, self.Dispatch, body.Name, result, args);
}

// The ProgID: the first argument's text.
std::string ProgIdOf(TKrellMethodBody& body)
{
    if (body.ParamCount < 1)
        throw TKrellScriptFailure("Not enough parameters");
    return body.GetParam(0)->GetAsString();
}

void ActiveXObjectCreate(TKrellMethodBody& body)
{
    // The object is the routine's result: the call's Self slot may be the class object itself.
    auto* object = new ActiveXObject(BaseScripterOf(body.EngineCore));
    object->Attach(CreateOleObject(ProgIdOf(body)));
    AdoptHostObject(object);
    TKrellScriptObject* wrapper = HostInstanceToScriptObject(object, body.EngineCore, true);
    wrapper->LifeMark = 1;
    body.Result.SetAsVariant(ScriptObjectToVariant(wrapper));
}

// Unlike the class's constructors, this gives the script the bare dispatch Variant instead of a
// wrapper object. The value works only while the ActiveXObject made here, or another one on the
// same server, holds that server.
void ScriptCreateOleObject(TKrellMethodBody& body)
{
    auto* object = new ActiveXObject(BaseScripterOf(body.EngineCore));
    object->Attach(CreateOleObject(ProgIdOf(body)));
    AdoptHostObject(object);
    body.Result.SetAsVariant(object->Dispatch);
}

void ScriptGetActiveOleObject(TKrellMethodBody& body)
{
    auto* object = new ActiveXObject(BaseScripterOf(body.EngineCore));
    object->Attach(GetActiveOleObject(ProgIdOf(body)));
    body.Result.SetAsVariant(object->Dispatch);
}

// The dispatch id of a member name.
DISPID AutomationGetDispIDs(IDispatch& server, const std::string& name)
{
    // Only the member's name is looked up, no parameter names: script arguments go by position.
    const std::u16string names[1] = {UTF8Decode(name)};
    DISPID ids[1] = {DISPID_UNKNOWN};
    constexpr LCID userDefaultLocale = 0x400;
    const HRESULT status = server.GetIDsOfNames(names, userDefaultLocale, ids);
    // An unknown name gets a message with the member as the script wrote it; other failures are
    // left to OleCheck.
    if (status == DISP_E_UNKNOWNNAME)
        throw EOleError("Method '" + name + "' not supported by automation object");
    OleCheck(status);
    return ids[0];
}

} // namespace

// The entry of a scripter's automation-object list: it frees its object unless a script freed it first.
class TKrellAutomationOwner : public TObject {
    VX_CLASS(TKrellAutomationOwner, TObject)
public:
    ~TKrellAutomationOwner() override
    {
        if (Object != nullptr) {
            // Cut the link back first, or the object's destructor would write into this entry
            // while it is being destroyed.
            Object->owner_ = nullptr;
            delete Object;
        }
    }
    ActiveXObject* Object = nullptr;
};

ActiveXObject::ActiveXObject(TKrellBaseScripter* scripter) : Scripter(scripter)
{
    if (scripter != nullptr) {
        owner_ = new TKrellAutomationOwner;
        owner_->Object = this;
        scripter->AutomationObjects.Add(owner_);
    }
}

ActiveXObject::~ActiveXObject()
{
    // Tells the list entry that the object is gone, so clearing the list does not delete it a
    // second time.
    if (owner_ != nullptr)
        owner_->Object = nullptr;
    // Gives up the holder count; dispatch Variants naming this server stop working unless another
    // ActiveXObject holds it.
    Attach(nullptr);
}

void ActiveXObject::Attach(IDispatchPtr server)
{
    THeldServers& held = HeldServers();
    {
        std::lock_guard<std::mutex> guard(held.Lock);
        // The new server is counted before the old one is released, so attaching the same server
        // again goes from 1 to 2 and back to 1 without its entry being erased.
        if (server != nullptr)
            ++held.Holders[server.get()];
        if (server_ != nullptr) {
            auto it = held.Holders.find(server_.get());
            if (it != held.Holders.end() && --it->second <= 0)
                held.Holders.erase(it);
        }
    }
    // Outside the lock on purpose: this may destroy the old server, and a destructor that frees
    // another ActiveXObject would need the same non-recursive mutex.
    server_ = std::move(server);
    Dispatch = server_ != nullptr ? Variant::FromDispatch(server_.get()) : Variant();
}

IDispatchPtr LiveDispatch(const Variant& value)
{
    const Variant& v = *DerefVariant(&value);
    if (v.VType != varDispatch)
        NoAutomationObject();
    if (v.VDispatch == nullptr)
        return nullptr;
    auto* server = static_cast<IDispatch*>(v.VDispatch);
    THeldServers& held = HeldServers();
    std::lock_guard<std::mutex> guard(held.Lock);
    // The pointer serves only as a key until this test passes; it must not be dereferenced
    // earlier, because the server may already be destroyed.
    if (!held.Holders.contains(server))
        NoAutomationObject();
    // Taken while the lock is held: a holder must pass through the lock before it lets go, so the
    // server cannot vanish between the test and the new reference.
    return server->shared_from_this();
}

void AutomationInvoke(uint16_t flags, const Variant& self, const std::string& name, TVariantArg& result,
                      std::span<const Variant> args)
{
    std::vector<TVariantArg> converted;
    converted.reserve(args.size());
    for (const Variant& a : args)
        converted.push_back(AutomationArgument(a));
    // This reference keeps the server alive until the call returns, even when the call itself
    // frees the last ActiveXObject holding it.
    const IDispatchPtr server = LiveDispatch(self);
    if (server == nullptr)
        NoAutomationObject();
    const DISPID id = AutomationGetDispIDs(*server, name);
    TDispParams params;
    params.Args.reserve(converted.size());
    // Automation expects the arguments last to first: a, b, c go out as c, b, a. For a property
    // put this brings the assigned value to the front, where the next step looks for it.
    for (auto it = converted.rbegin(); it != converted.rend(); ++it)
        params.Args.push_back(std::move(*it));
    if ((flags & DISPATCH_PROPERTYPUT) != 0) {
        // A put must name its value argument with DISPID_PROPERTYPUT. When the value is an
        // automation object, the flags are replaced, so the server sees an assignment by
        // reference.
        params.NamedArgs.push_back(DISPID_PROPERTYPUT);
        if (!params.Args.empty() && params.Args.front().Value.VType == varDispatch)
            flags = DISPATCH_PROPERTYPUTREF;
    }
    TExcepInfo excepInfo;
    const HRESULT status = server->Invoke(id, 0, flags, params, &result, &excepInfo);
    // The server has described its own failure in excepInfo, so its text, code and help data are
    // raised in place of a general message.
    if (status == DISP_E_EXCEPTION)
        throw EOleException(excepInfo.Description, excepInfo.SCode, excepInfo.Source, excepInfo.HelpFile,
                            excepInfo.HelpContext);
    OleCheck(status);
}

void RegisterKrellActiveX()
{
    // Set before the early return below, because UnregisterKrellActiveX clears the hook while the
    // definitions stay: a second start must put it back.
    SetKrellDispatchToObject(&WrapDispatch);
    // The definitions live as long as the definition list: a second start over the same list adds nothing.
    if (GlobalDefinitionList->FindClassDefByRef(ActiveXObject::StaticClass()) != nullptr)
        return;
    const TClass c = ActiveXObject::StaticClass();
    // No members are listed: the two handlers receive every member name, and the server decides at
    // run time whether it exists.
    GlobalDefinitionList->AddClassEx(c, nullptr, ckClass, &ActiveXObjectCall, &ActiveXObjectPut);
    // Three names for one constructor, each taking the ProgID as its argument.
    for (const char* name : {"New", "Create", "ActiveXObject"})
        GlobalDefinitionList->AddStdMethodOfClass(c, name, true, 1, &ActiveXObjectCreate);
    RegisterStdRoutine("CreateOleObject", &ScriptCreateOleObject, 1, -1, 0);
    RegisterStdRoutine("GetActiveOleObject", &ScriptGetActiveOleObject, 1, -1, 0);
}

void UnregisterKrellActiveX()
{
    SetKrellDispatchToObject(nullptr);
}

} // namespace vx
