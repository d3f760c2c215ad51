// Helpers of the shader tests: drawing with a shader for as many passes as it asks, and a full-viewport quad.
#pragma once

#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLMaterial.h"

#include <functional>
#include <string>

namespace vx::test {

inline bool StartsWith(const std::string& s, const std::string& prefix)
{
    return s.rfind(prefix, 0) == 0;
}

// A quad over the whole viewport when the matrices are identities, in the current colour.
inline void DrawViewportQuad()
{
    glBegin(GL_QUADS);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
}

// Applies the shader, draws once per pass and answers the number of drawings.
inline int DrawWith(TGLShader& shader, const std::function<void()>& draw = DrawViewportQuad)
{
    TRenderContextInfo rci;
    shader.Apply(rci, nullptr);
    int drawings = 0;
    do {
        draw();
        ++drawings;
    } while (shader.UnApply(rci));
    return drawings;
}

inline GLint GetInteger(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

} // namespace vx::test
