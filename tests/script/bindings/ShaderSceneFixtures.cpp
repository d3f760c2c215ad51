/*
 * Does the engine-side work of the shader tests behind plain TComponent and TObject pointers, so
 * callers need no scene or shader class.
 */
#include "ShaderSceneFixtures.h"

#include "engine/effects/GLCustomShader.h"
#include "engine/scene/GLStage.h"

namespace vx {

test::TRGBAImage ViewerPixels(TComponent* viewer)
{
    auto* memoryViewer = static_cast<TGLMemoryViewer*>(viewer);
    TGLContext* context = memoryViewer->Buffer()->RenderingContext();
    // OpenGL reads from the current context, so the viewer's own has to be active around the read.
    context->Activate();
    test::TRGBAImage image = test::ReadFramebuffer(memoryViewer->Width(), memoryViewer->Height());
    context->Deactivate();
    return image;
}

TObject* NewShaderProgram(std::initializer_list<const char*> lines)
{
    auto* program = new TGLShaderProgram(nullptr);
    for (const char* line : lines)
        program->Code()->Add(line);
    return program;
}

} // namespace vx
