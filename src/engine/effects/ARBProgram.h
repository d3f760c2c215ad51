// ARBProgram: loading the text of an assembler vertex or fragment program into a GL program object.
#pragma once

#include "engine/base/OpenGL1x.h"

#include <string>

namespace vx {

// Generates one program name into handle, binds it to target (GL_VERTEX_PROGRAM_ARB or GL_FRAGMENT_PROGRAM_ARB)
// and loads programText into it; the program stays bound. Raises before creating anything when the context lacks
// the target's extension, and with the driver's position and text when it rejects the program: the name then
// stays in handle for the caller to delete.
void LoadARBProgram(GLenum target, const std::string& programText, GLuint& handle);

} // namespace vx
