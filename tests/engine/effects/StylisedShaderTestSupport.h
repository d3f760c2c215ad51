// Helpers of the stylising and combining shader tests: drawing with a shader through a render context that has a
// state cache, and the stored text of a component.
#pragma once

#include "engine/base/GLState.h"
#include "engine/scene/GLMaterial.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"

#include <functional>
#include <string>

namespace vx::test {

// A render context whose state cache starts from GL's defaults.
struct TShaderDrawing {
    TGLStateCache states;
    TRenderContextInfo rci;
    TShaderDrawing() { rci.GLStates = &states; }

    // Applies the shader, calls draw once per pass and answers the number of drawings.
    int Draw(TGLShader& shader, const std::function<void()>& draw)
    {
        shader.Apply(rci, nullptr);
        int drawings = 0;
        do {
            draw();
            ++drawings;
        } while (shader.UnApply(rci));
        return drawings;
    }
};

inline std::string StoredText(TComponent* component)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    return std::string(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
}

} // namespace vx::test
