/*
 * Passes a message to the one listener, if set, before returning.
 */
#include "kernel/KernelMessages.h"

namespace vx {

TKernelMessageEvent vOnKernelMessage;

void SendKernelMessage(TComponent* sender, const std::string& text, int32_t kind)
{
    if (vOnKernelMessage)
        vOnKernelMessage(sender, text, kind);
}

} // namespace vx
