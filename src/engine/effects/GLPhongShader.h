// GLPhongShader: per-pixel Phong lighting by two built-in assembler programs, one drawing per enabled OpenGL light
// (the first replaces, the others add) and an added ambient drawing.
#pragma once

#include "engine/effects/GLAsmShader.h"

#include <memory>

namespace vx {

class TGLPhongShader : public TGLCustomAsmShader {
    VX_CLASS(TGLPhongShader, TGLCustomAsmShader)
public:
    explicit TGLPhongShader(TComponent* AOwner);
    ~TGLPhongShader() override;
    static void Publish(TPublisher& p);

    // Also needs multitexturing with more than two units.
    bool ShaderSupported() const override;

    // Whether the shader works in design state; changing it releases the shader.
    bool DesignTimeEnabled() const { return designTimeEnabled_; }
    void SetDesignTimeEnabled(bool value);

    // The built-in program texts.
    static const char* const VertexProgramText;
    static const char* const FragmentProgramText;

protected:
    void DoApply(TRenderContextInfo& rci, TObject* Sender) override;
    bool DoUnApply(TRenderContextInfo& rci) override;
    void InitializeResources() override;

    // Binds both programs and hands them the light's position, diffuse and specular colours.
    virtual void StartLightPass(GLenum lightID);
    // Lighting off; the colour is the scene ambient times the front material's ambient.
    virtual void StartAmbientPass();
    // The next pending light, added to what is drawn.
    virtual void StartAdditiveLightPass();

private:
    bool Idle() const;
    // The first pending light, which is taken off the list.
    GLenum TakePendingLight();

    std::unique_ptr<TIntegerList> lightIDs_;
    int nextLight_ = 0;
    bool ambientPass_ = false;
    bool designTimeEnabled_ = false;
};

} // namespace vx
