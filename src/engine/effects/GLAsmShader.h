// GLAsmShader: shaders running a pair of assembler programs (a vertex and a fragment program). The programs load
// at the first application; applying them is left to the events or to a descendant.
#pragma once

#include "engine/base/VectorLists.h"
#include "engine/effects/GLCustomShader.h"

namespace vx {

class TGLCustomAsmShader;

VX_EVENT_TYPE(TGLAsmShaderEvent, void(TGLCustomAsmShader* Shader))
VX_EVENT_TYPE(TGLAsmShaderUnUplyEvent, void(TGLCustomAsmShader* Shader, bool& ThereAreMorePasses))

// The parameter accessor of the assembler family; it has no operations and nothing makes one.
class TGLAsmShaderParameter : public TGLCustomShaderParameter {
    VX_CLASS(TGLAsmShaderParameter, TGLCustomShaderParameter)
};

class TGLCustomAsmShader : public TGLCustomShader {
    VX_CLASS(TGLCustomAsmShader, TGLCustomShader)
public:
    explicit TGLCustomAsmShader(TComponent* AOwner);
    // Deletes the loaded programs.
    ~TGLCustomAsmShader() override;

    bool ShaderSupported() const override;

    // The enabled lights (GL_LIGHT0 + i), ascending.
    virtual void CollectEnabledLights(TIntegerList* aList);
    // Deletes the loaded programs in the current context.
    virtual void ReleaseARBPrograms();
    // The GL names of the loaded programs, 0 for none.
    virtual GLuint VertexProgramHandle() const { return vertexProgramHandle_; }
    virtual GLuint FragmentProgramHandle() const { return fragmentProgramHandle_; }

    TGLAsmShaderEvent OnApply;
    TGLAsmShaderUnUplyEvent OnUnApply;
    TGLAsmShaderEvent OnInitialize;

protected:
    void DoApply(TRenderContextInfo& rci, TObject* Sender) override;
    bool DoUnApply(TRenderContextInfo& rci) override;
    // Loads the enabled programs; a rejected one is switched off and the shader disables itself.
    void InitializeResources() override;
    void FinalizeResources() override;

private:
    GLuint vertexProgramHandle_ = 0;
    GLuint fragmentProgramHandle_ = 0;
};

class TGLAsmShader : public TGLCustomAsmShader {
    VX_CLASS(TGLAsmShader, TGLCustomAsmShader)
public:
    using TGLCustomAsmShader::TGLCustomAsmShader;
    static void Publish(TPublisher& p);
};

} // namespace vx
