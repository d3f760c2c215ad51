// The world kernel's one listener for engine state: the cadencer and the physics engine report being switched on
// (1) or off (0), the sound engine these and its own codes. The engine libraries below the kernel report through
// their activation hook, which the kernel's start-up points at a handler passing 1 or 0 on to this one.
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/TypInfo.h"

#include <cstdint>

namespace vx {

VX_EVENT_TYPE(TEngineStateChangeEvent, void(TComponent* Sender, int32_t Code))
// Nil until the host program sets it.
extern TEngineStateChangeEvent vOnEngineStateChange;

// Calls vOnEngineStateChange when it is set.
void NotifyEngineStateChange(TComponent* Sender, int32_t Code);

} // namespace vx
