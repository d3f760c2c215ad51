// The time events of the "Script Engine" category: each acts on the script host of the event's engine and answers
// 0 when done, -1 without an engine or a host, or when the script was empty or failed.
#pragma once

#include "kernel/SBaseTimeEventsEngine.h"

namespace vx {

// Runs Script (required) as a time event's script; the host's error box names this event.
class TTERunScript : public TTimeEventWithString {
    VX_CLASS(TTERunScript, TTimeEventWithString)
    VX_TIME_EVENT_CLASS(TTERunScript)
public:
    using TTimeEventWithString::TTimeEventWithString;
    static void Publish(TPublisher& p);
    int32_t Execute() override;
};

class TTEScriptStop : public TProjectTimeEvent {
    VX_CLASS(TTEScriptStop, TProjectTimeEvent)
    VX_TIME_EVENT_CLASS(TTEScriptStop)
public:
    using TProjectTimeEvent::TProjectTimeEvent;
    int32_t Execute() override;
};

class TTEScripterEventsDeleteAll : public TProjectTimeEvent {
    VX_CLASS(TTEScripterEventsDeleteAll, TProjectTimeEvent)
    VX_TIME_EVENT_CLASS(TTEScripterEventsDeleteAll)
public:
    using TProjectTimeEvent::TProjectTimeEvent;
    int32_t Execute() override;
};

} // namespace vx
