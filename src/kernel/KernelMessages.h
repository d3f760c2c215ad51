// Kernel messages: the one channel through which the world kernel's engines report information, errors and
// fired time events to whoever listens (the IDE's log window; in the player nobody does).
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <string>

namespace vx {

VX_EVENT_TYPE(TKernelMessageEvent, void(TComponent* Sender, const std::string& Text, int32_t Kind))

// The one listener, unset at start; main thread.
extern TKernelMessageEvent vOnKernelMessage;

// Kinds in use: 0 information, 1 error, 2 time event fired; any other kind is passed on as it is.
// Calls the listener with the three values, synchronously, when one is set; otherwise the text is dropped.
void SendKernelMessage(TComponent* sender, const std::string& text, int32_t kind);

} // namespace vx
