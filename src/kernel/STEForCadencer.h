// The time events of the "Cadencer" category: they start and stop the world's cadencer, and answer -1 without an
// engine, a world or a cadencer.
#pragma once

#include "kernel/SBaseTimeEventsEngine.h"

namespace vx {

class TTECadencerStart : public TProjectTimeEvent {
    VX_CLASS(TTECadencerStart, TProjectTimeEvent)
    VX_TIME_EVENT_CLASS(TTECadencerStart)
public:
    using TProjectTimeEvent::TProjectTimeEvent;
    int32_t Execute() override;
};

class TTECadencerStop : public TProjectTimeEvent {
    VX_CLASS(TTECadencerStop, TProjectTimeEvent)
    VX_TIME_EVENT_CLASS(TTECadencerStop)
public:
    using TProjectTimeEvent::TProjectTimeEvent;
    int32_t Execute() override;
};

} // namespace vx
