/*
 * Loads assembler program text into a newly generated and bound GL program object, turning a
 * missing extension or a driver rejection into an exception.
 */
#include "engine/effects/ARBProgram.h"

#include "rtl/SysUtils.h"

namespace vx {

void LoadARBProgram(GLenum target, const std::string& programText, GLuint& handle)
{
    if (target == GL_VERTEX_PROGRAM_ARB && !GL_ARB_vertex_program)
        throw Exception("GL_ARB_vertex_program required!");
    if (target == GL_FRAGMENT_PROGRAM_ARB && !GL_ARB_fragment_program)
        throw Exception("GL_ARB_fragment_program required!");
    glGenProgramsARB(1, &handle);
    glBindProgramARB(target, handle);
    // The length is passed explicitly, so the text needs no terminating zero.
    glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(programText.size()),
                       programText.data());
    GLint errorPos = -1;
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorPos);
    // GL reports -1 when the text was accepted; any offset from 0 up is where it failed, so 0
    // counts as an error too.
    if (errorPos >= 0) {
        const GLubyte* errorText = glGetString(GL_PROGRAM_ERROR_STRING_ARB);
        const std::string error = errorText != nullptr ? reinterpret_cast<const char*>(errorText) : "";
        // The rejection is reported here; the GL error it queued must not be blamed on the next call.
        ClearGLError();
        throw Exception(Format("ARB Program Error - [Handle: %d][Pos: %d][Error %s]",
                               {static_cast<int64_t>(handle), static_cast<int64_t>(errorPos), error}));
    }
    CheckOpenGLError();
}

} // namespace vx
