/*
 * Expands the message list into a static table of name and text pairs.
 */
#include "engine/base/GLStrings.h"

namespace vx {

std::span<const TGLStringEntry> GLStringEntries()
{
#define VX_GL_STRING_ENTRY(Name, Text) {#Name, Name},
    static constexpr TGLStringEntry entries[] = {VX_GL_STRINGS(VX_GL_STRING_ENTRY)};
#undef VX_GL_STRING_ENTRY
    return entries;
}

} // namespace vx
