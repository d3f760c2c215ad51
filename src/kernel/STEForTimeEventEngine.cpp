/*
 * Carries out the ready-made time events that steer an engine from within its own time line, and
 * registers their classes under one category. An Execute either acts through the event's Engine
 * pointer or looks another event up by the name in Value, and reports 0 once the action is done.
 * The registration must have run before a stored event list is read, because the reader turns
 * stored class names back into classes through that registry.
 */
#include "kernel/STEForTimeEventEngine.h"

#include "kernel/KernelUnitSections.h"

namespace vx {

namespace {

const char* const cCategory = "Time Event Engine";

// The engine's event named name, or nil.
TProjectTimeEvent* NamedEvent(const TProjectTimeEvent& event, const std::string& name)
{
    // Tests the engine and its list together, so that the callers have one nil result to handle
    // for no engine, no list and no such name.
    if (event.Engine == nullptr || event.Engine->TimeEvents() == nullptr)
        return nullptr;
    TProjectTimeEvents& list = *event.Engine->TimeEvents();
    const int32_t index = list.IndexOfName(name);
    return index >= 0 ? list.GetItem(index) : nullptr;
}

} // namespace

int32_t TTETimeEngineStart::Execute()
{
    if (Engine == nullptr)
        return -1;
    Engine->SetEnabled(true);
    return 0;
}

int32_t TTETimeEnginePause::Execute()
{
    if (Engine == nullptr)
        return -1;
    Engine->SetEnabled(false);
    return 0;
}

int32_t TTETimeEngineGotoBegin::Execute()
{
    if (Engine == nullptr)
        return -1;
    Engine->SetGotoTime(0);
    return 0;
}

void TTETimeEngineGotoTime::Publish(TPublisher& p)
{
    // The inherited Value appears under the property name GotoTime; Execute still reads it as
    // Value.
    p.Property("GotoTime", &TTETimeEngineGotoTime::Value);
}

int32_t TTETimeEngineGotoTime::Execute()
{
    if (Engine == nullptr)
        return -1;
    Engine->SetGotoTime(Value);
    return 0;
}

int32_t TTETimeEventGoToTimeEvent::Execute()
{
    if (Engine == nullptr)
        return -1;
    Engine->GotoTimeEvent(Value);
    return 0;
}

int32_t TTETimeEventDelete::Execute()
{
    if (Engine == nullptr || Engine->TimeEvents() == nullptr)
        return -1;
    TProjectTimeEvent* target = Engine->TimeEvents()->FindByName(Value);
    if (target == nullptr)
        return -1;
    // When an event names itself, this object is gone after the delete, so nothing below may touch
    // a member; the constant result needs none.
    delete target;
    return 0;
}

int32_t TTETimeEventDisableable::Execute()
{
    TProjectTimeEvent* target = NamedEvent(*this, Value);
    if (target == nullptr)
        return -1;
    target->Enabled = false;
    return 0;
}

int32_t TTETimeEventEnable::Execute()
{
    TProjectTimeEvent* target = NamedEvent(*this, Value);
    if (target == nullptr)
        return -1;
    target->Enabled = true;
    return 0;
}

int32_t TTETimeEventEnableorDisableable::Execute()
{
    TProjectTimeEvent* target = NamedEvent(*this, Value);
    if (target == nullptr)
        return -1;
    // The result depends on the state found: true becomes false, and a second run brings true
    // back.
    target->Enabled = !target->Enabled;
    return 0;
}

// ---- Unit start-up ----

void STEForTimeEventEngineInitialization()
{
    // A repeated call adds nothing, because RegisterTimeEventClass ignores a class name it already
    // holds.
    RegisterTimeEventClass("Time Engine Start", cCategory, "", TTETimeEngineStart::StaticItemClass());
    RegisterTimeEventClass("Time Engine Pause", cCategory, "", TTETimeEnginePause::StaticItemClass());
    RegisterTimeEventClass("Time Engine Goto Begin", cCategory, "", TTETimeEngineGotoBegin::StaticItemClass());
    RegisterTimeEventClass("Time Engine Goto Time", cCategory, "", TTETimeEngineGotoTime::StaticItemClass());
    RegisterTimeEventClass("Time Engine Goto \"TimeEvent\"", cCategory, "",
                           TTETimeEventGoToTimeEvent::StaticItemClass());
    RegisterTimeEventClass("Delete a TimeEvent", cCategory, "", TTETimeEventDelete::StaticItemClass());
    RegisterTimeEventClass("Set a TimeEvent Disableable", cCategory, "", TTETimeEventDisableable::StaticItemClass());
    RegisterTimeEventClass("Set a TimeEvent Enable", cCategory, "", TTETimeEventEnable::StaticItemClass());
    RegisterTimeEventClass("Set a TimeEventEnable or Disableable", cCategory, "",
                           TTETimeEventEnableorDisableable::StaticItemClass());
}

// The registry and the classes in it go with STimeEventsCollection's finalisation.
void STEForTimeEventEngineFinalization() {}

} // namespace vx
