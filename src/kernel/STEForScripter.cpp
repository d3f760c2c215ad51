#include "kernel/STEForScripter.h"

#include "kernel/KernelUnitSections.h"
#include "kernel/SBaseScriptEngine.h"

namespace vx {

namespace {

const char* const cCategory = "Script Engine";

TBaseScriptEngine* HostOf(const TProjectTimeEvent& event)
{
    return event.Engine != nullptr ? event.Engine->ScriptEngine() : nullptr;
}

} // namespace

void TTERunScript::Publish(TPublisher& p)
{
    p.Property("Script", &TTERunScript::Value);
}

int32_t TTERunScript::Execute()
{
    TBaseScriptEngine* host = HostOf(*this);
    if (host == nullptr || Value.empty())
        return -1;
    host->RunningTimeEventName = Name();
    host->ScriptText = Value;
    // The script may free this event: nothing of it is read from here on.
    host->RunTimeEvent();
    return host->ErrorType == -1 ? 0 : -1;
}

int32_t TTEScriptStop::Execute()
{
    TBaseScriptEngine* host = HostOf(*this);
    if (host == nullptr)
        return -1;
    host->Stop();
    return 0;
}

int32_t TTEScripterEventsDeleteAll::Execute()
{
    TBaseScriptEngine* host = HostOf(*this);
    if (host == nullptr)
        return -1;
    host->EventsDeleteAll();
    return 0;
}

// ---- Unit start-up ----

void STEForScripterInitialization()
{
    RegisterTimeEventClass("Run Script", cCategory, "", TTERunScript::StaticItemClass());
    RegisterTimeEventClass("Stop Script", cCategory, "", TTEScriptStop::StaticItemClass());
    RegisterTimeEventClass("Delete All Scripter Events", cCategory, "", TTEScripterEventsDeleteAll::StaticItemClass());
}

// The registry and the classes in it go with STimeEventsCollection's finalisation.
void STEForScripterFinalization() {}

} // namespace vx
