// The time events of the "Time Event Engine" category: they act on the engine that owns the event (its clock, or
// another event of its list) and answer -1 without an engine, or when the named event does not exist.
#pragma once

#include "kernel/SBaseTimeEventsEngine.h"

namespace vx {

#define VX_ENGINE_ACTION(Name, Base) \
    class Name : public Base {       \
        VX_CLASS(Name, Base)         \
        VX_TIME_EVENT_CLASS(Name)    \
    public:                          \
        using Base::Base;            \
        int32_t Execute() override;  \
    };

VX_ENGINE_ACTION(TTETimeEngineStart, TProjectTimeEvent)
VX_ENGINE_ACTION(TTETimeEnginePause, TProjectTimeEvent)
// A jump to 0 at the next tick: nothing happens while the engine is paused, and OnGotoBegin is not fired.
VX_ENGINE_ACTION(TTETimeEngineGotoBegin, TProjectTimeEvent)
// Runs the named event's action at once and jumps to its end time.
VX_ENGINE_ACTION(TTETimeEventGoToTimeEvent, TTETimeEventWithTimeEvent)
// Frees the named event, which may be this one.
VX_ENGINE_ACTION(TTETimeEventDelete, TTETimeEventWithTimeEvent)
VX_ENGINE_ACTION(TTETimeEventDisableable, TTETimeEventWithTimeEvent)
VX_ENGINE_ACTION(TTETimeEventEnable, TTETimeEventWithTimeEvent)
VX_ENGINE_ACTION(TTETimeEventEnableorDisableable, TTETimeEventWithTimeEvent)

#undef VX_ENGINE_ACTION

// A jump to GotoTime at the next tick, whatever the time line's length.
class TTETimeEngineGotoTime : public TTimeEventWithSingle {
    VX_CLASS(TTETimeEngineGotoTime, TTimeEventWithSingle)
    VX_TIME_EVENT_CLASS(TTETimeEngineGotoTime)
public:
    using TTimeEventWithSingle::TTimeEventWithSingle;
    static void Publish(TPublisher& p);
    int32_t Execute() override;
};

} // namespace vx
