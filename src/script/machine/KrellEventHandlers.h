// Script routines on host events: a script assigns one of its routines to a published event of a host object, the
// event's method value becomes a generic handler bound to a TKrellEventHandler, and each firing of the event
// converts the host's arguments into script values, calls the routine and writes its var parameters back.
#pragma once

#include "rtl/SystemObject.h"
#include "rtl/TypInfo.h"
#include "rtl/Variants.h"
#include "script/core/KrellEngineCore.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

namespace vx {

class TKrellClassDefinition;
class TKrellCode;
class TKrellMethodDefinition;
class TKrellScriptObject;

// Calls a script routine for a host event (the scripter's own routine call, installed by the scripter's start-up):
// params are the routine's count arguments in order, a position marked in byRef bound to its Variant so that the
// routine's changes land there; result receives what a function routine returns.
using TKrellEventRoutineCaller = void (*)(TKrellEngineCore& scripter, int32_t subId, const Variant& self,
                                          Variant* params, const uint8_t* byRef, int32_t count, Variant& result);
void SetKrellEventRoutineCaller(TKrellEventRoutineCaller caller);

// Events with more parameters fail with "Too many parameters in event call - scripter limitation".
inline constexpr int32_t KrellEventParamLimit = 12;

class TKrellEventHandler : public TObject {
public:
    // A class value as subId stands for the first routine after it. Mode starts as Replace.
    TKrellEventHandler(TKrellEngineCore* scripter, const Variant& selfValue, int32_t subId, const TTypeInfo* eventType);
    // Empties the hooked event while its host object lives (the previous handler is not restored).
    ~TKrellEventHandler() override;
    TKrellEventHandler(const TKrellEventHandler&) = delete;
    TKrellEventHandler& operator=(const TKrellEventHandler&) = delete;

    // The method value that lands in Dispatch. A handler made by the host-call path (HostBound) goes through one
    // shared method code that finds the handler among the live ones first, so that a host keeping the method value
    // beyond the handler's life calls nothing: its data is the handler's ticket, never the same for two handlers
    // (a handler made later at a freed one's address must not answer for it).
    TMethod MethodValue() const
    {
        return HostBound ? TMethod{SharedHostBoundCode(), TicketData()}
                         : TMethod{code_.get(), const_cast<TKrellEventHandler*>(this)};
    }
    // An odd number, so no object's address: the data of the handler's host-bound method value.
    TObject* TicketData() const { return reinterpret_cast<TObject*>(static_cast<uintptr_t>(ticket_) * 2 + 1); }
    static const TMethodCode* SharedHostBoundCode();
    // One firing of the event with the host's arguments in slots.
    void Dispatch(TMethodArgs& args);
    // The host object when it still lives as the instance it was (same address, same class); nil otherwise.
    TObject* LiveHost() const;
    void ForgetHost() { HostObject = nullptr; }

    TKrellEngineCore* Scripter;
    int32_t SubId;
    Variant SelfValue;
    int32_t ParamCount = 0;
    std::vector<std::string> ParamTypeNames;
    const TTypeInfo* EventType;
    TObject* HostObject = nullptr;
    TClass HostClass = nullptr;
    const TPropInfo* PropInfo = nullptr;
    TMethod Previous;
    TKrellOverrideHandlerMode Mode = TKrellOverrideHandlerMode::Replace;
    // Made by the host-call path for a registered event property or a method-typed parameter: Routine is the value
    // the script handed over (what reading the property gives back); for a property, Reader and Writer are its
    // accessors, through which the handler leaves the host object when it goes.
    bool HostBound = false;
    Variant Routine;
    const TKrellMethodDefinition* Reader = nullptr;
    const TKrellMethodDefinition* Writer = nullptr;
    // A parameter's handler: the routine value's id and the script object the routine runs on (nil for none),
    // which with EventType name it among the list's parameter handlers.
    int32_t KeyId = 0;
    const void* ReceiverKey = nullptr;
    // False once the script object the routine runs on is gone (its handler then calls nothing).
    bool ReceiverLives() const;

    // Firings of this handler in progress; a handler removed meanwhile is detached (its event emptied, nothing more
    // called for the firing) and freed by its list once the last firing has returned.
    bool IsDispatching() const { return dispatching_ > 0; }
    bool IsDetached() const { return detached_; }
    // Empties the hooked event while its host object lives, runs what hosts asked to be told when the handler goes
    // and marks the handler detached.
    void Detach();
    // Runs leave (which must not raise) once when the handler goes; a host asks once per key (the object that keeps
    // the handler): a later request of the same key is dropped, so that registering again does not pile them up.
    void WhenGone(const void* key, std::function<void()> leave);

private:
    // What the parameters' and the result's type names stand for, found once and again only when the definitions,
    // the types or the type aliases change (a handler fires at every frame).
    struct TResolvedType {
        const TTypeInfo* Type = nullptr;
        const TKrellClassDefinition* Vector = nullptr;
        const TKrellClassDefinition* Class = nullptr;
    };
    void ResolveTypes();
    void ResolveTypesAgain(uint64_t listStamp, uint64_t typesStamp, int32_t aliases);
    std::vector<TResolvedType> resolved_;
    TResolvedType resolvedResult_;
    const void* resolvedList_ = nullptr;
    uint64_t resolvedListStamp_ = 0;
    uint64_t resolvedTypesStamp_ = 0;
    const void* resolvedAliasList_ = nullptr;
    int32_t resolvedAliases_ = 0;
    bool resolvedOnce_ = false;

    std::unique_ptr<TMethodCode> code_;
    uint64_t ticket_ = 0;
    // A function event's vector result, which the host reads through the result slot.
    std::vector<uint8_t> resultBlock_;
    int32_t dispatching_ = 0;
    bool detached_ = false;
    std::vector<std::pair<const void*, std::function<void()>>> leaving_;
};

// The handlers of one scripter; owns them.
class TKrellEventHandlerList : public TObject {
public:
    ~TKrellEventHandlerList() override;
    void Add(TKrellEventHandler* handler)
    {
        FreeRetired();
        items_.emplace_back(handler);
    }
    TKrellEventHandler* GetHandler(int32_t index) const { return items_.at(static_cast<size_t>(index)).get(); }
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    // Frees every handler, the last first.
    void Clear();
    // Frees the handler, found from the end; nil and unknown handlers are ignored.
    void Remove(TKrellEventHandler* handler);
    // The handler of this list whose method value m is; nil when m is no handler of this list.
    TKrellEventHandler* FindByMethod(const TMethod& m) const;
    // The host-bound handler of a method-typed parameter for this routine on this receiver and event type: one per
    // combination, however often a script passes it.
    TKrellEventHandler* FindParameterHandler(int32_t subId, const void* receiver, const TTypeInfo* eventType) const;
    // Adds a handler of the host-call path: live for the shared method code, and for a parameter findable as above.
    void AddHostBound(TKrellEventHandler* handler);

private:
    // A removed handler: freed now, or detached and kept until its firing returns.
    void Release(std::unique_ptr<TKrellEventHandler> handler);
    void FreeRetired();
    void DropHandlersOfGoneReceivers();

    std::vector<std::unique_ptr<TKrellEventHandler>> items_;
    std::vector<std::unique_ptr<TKrellEventHandler>> retired_;
    std::map<std::tuple<int32_t, const void*, const TTypeInfo*>, TKrellEventHandler*> parameterHandlers_;
    size_t sweepParametersAt_ = 16;
};

// The scripter's handler list, made on first use.
TKrellEventHandlerList& KrellEventHandlers(TKrellEngineCore& scripter);
// Every handler hooked on the instance forgets it (a script freed it).
void ForgetEventHandlerHost(TKrellEngineCore& scripter, const TObject* instance);
// A script writes value into the event property prop of instance: empty unhooks the event, a routine value hooks
// it to a new handler. A handler of the scripter that the event held goes: the new one takes over the method value
// it kept from before.
void HookScriptEvent(TKrellCode& code, TObject* instance, const TPropInfo* prop, const Variant& value);

// The method value a host routine receives at position k of its declaration d, of a declared event type, for the
// script value value: empty for nil, else the method value of a handler of the scripter that calls the script
// routine with the host's arguments. host is the receiver of a plain property writer (nil for other routines):
// the handler is then the property's, replacing the scripter's handler assigned there before, and leaves the
// object when it goes. Another value raises "Incompatible types".
TMethod ScriptValueToMethod(TKrellCode& code, const TKrellMethodDefinition& d, size_t k, const Variant& value,
                            TObject* host);
// A host that keeps the method value m of a script handler (a list it appends m to) lets go of it in leave, which
// runs once when that handler goes (its script or its receiver ended); nothing when m is no live script handler.
// key names the keeper: one leave per handler and keeper (leave must let go of every copy the keeper holds).
void WhenScriptHandlerGoes(const TMethod& m, const void* key, std::function<void()> leave);
// True when m is the method value of a script handler that still calls its routine (its script and its receiver
// live).
bool ReachesLiveScriptHandler(const TMethod& m);
// A method value a host routine gives back, as a script value: the routine a script handed over when m is the
// method value of a live handler of this scripter; empty otherwise (an unassigned event or the host's own method).
void MethodToScriptValue(TKrellEngineCore& core, const TMethod& m, Variant& target);

} // namespace vx
