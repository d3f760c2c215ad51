// GLCelShader: cartoon shading. A vertex program hands the diffuse term N·L to a one-row ramp texture that
// quantises it into a few flat bands; a second drawing outlines the silhouette with thick back-face lines.
#pragma once

#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vx {

enum TGLCelShaderOption : std::uint8_t { csoOutlines, csoTextured, csoNoBuildShadeTexture };
VX_ENUM_TYPE(TGLCelShaderOption, "csoOutlines", "csoTextured", "csoNoBuildShadeTexture")
using TGLCelShaderOptions = TSet<TGLCelShaderOption>;
VX_SET_TYPE(TGLCelShaderOptions, TGLCelShaderOption)

VX_EVENT_TYPE(TGLCelShaderGetIntensity, void(TObject* Sender, std::uint8_t& intensity))

class TGLCelShader : public TGLShader {
    VX_CLASS(TGLCelShader, TGLShader)
public:
    explicit TGLCelShader(TComponent* AOwner);
    ~TGLCelShader() override;
    static void Publish(TPublisher& p);

    void Loaded() override;

    TGLCelShaderOptions CelShaderOptions() const { return celShaderOptions_; }
    // Refills the ramp and drops the program built for the old options.
    void SetCelShaderOptions(TGLCelShaderOptions value);
    TGLColor* OutlineColor() const { return outlineColor_.get(); }
    void SetOutlineColor(TGLColor* value);
    float OutlineWidth() const { return outlineWidth_; }
    void SetOutlineWidth(float value);
    TGLCelShaderGetIntensity OnGetIntensity;

    TGLTexture* ShadeTexture() const { return shadeTexture_.get(); }
    // The GL name of the vertex program, 0 until an application builds it.
    GLuint VertexProgramHandle() const { return vertexProgram_; }
    // The program text for the current options.
    std::string BuildVertexProgram() const;

    // Public: scripts call the passes themselves.
    void DoApply(TRenderContextInfo& rci, TObject* Sender) override;
    bool DoUnApply(TRenderContextInfo& rci) override;

protected:
    void FillShadeTexture();
    void ReleaseVertexProgram();
    // The program lives in the shader's context: finalising the shader deletes it there.
    void FinalizeResources() override;

private:
    void OutlineColorChanged(TObject* Sender);

    float outlineWidth_ = 3.0f;
    TGLCelShaderOptions celShaderOptions_{csoOutlines};
    GLuint vertexProgram_ = 0;
    std::unique_ptr<TGLTexture> shadeTexture_;
    std::unique_ptr<TGLColor> outlineColor_;
    bool outlinePass_ = false;
    bool textureApplied_ = false;
};

} // namespace vx
