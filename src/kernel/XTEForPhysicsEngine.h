// The time events of the "Physics Engine" category: each switches the world's physics engine (found through the
// event's engine and its world) and answers 0, or -1 when a link is missing.
#pragma once

#include "kernel/SBaseTimeEventsEngine.h"

namespace vx {

class TTEPhysicsEngineActivate : public TProjectTimeEvent {
    VX_CLASS(TTEPhysicsEngineActivate, TProjectTimeEvent)
    VX_TIME_EVENT_CLASS(TTEPhysicsEngineActivate)
public:
    using TProjectTimeEvent::TProjectTimeEvent;
    int32_t Execute() override;
};

class TTEPhysicsEngineDeActivate : public TProjectTimeEvent {
    VX_CLASS(TTEPhysicsEngineDeActivate, TProjectTimeEvent)
    VX_TIME_EVENT_CLASS(TTEPhysicsEngineDeActivate)
public:
    using TProjectTimeEvent::TProjectTimeEvent;
    int32_t Execute() override;
};

} // namespace vx
