// GLSLPostBlurShader: a full-screen filter for the post shader holder that replaces each pixel standing out from
// its 3 × 3 neighbourhood (noise) by the neighbourhood's mean, in GLSL over a rectangle texture.
#pragma once

#include "engine/effects/GLPostEffects.h"
#include "engine/effects/GLSLShader.h"

namespace vx {

class TGLCustomGLSLPostBlurShader : public TGLCustomGLSLShader, public IGLPostShader {
    VX_CLASS(TGLCustomGLSLPostBlurShader, TGLCustomGLSLShader)
public:
    explicit TGLCustomGLSLPostBlurShader(TComponent* AOwner);

    void BindTempTexture(TGLTextureHandle& TempTexture, GLenum TextureTarget) override;
    TGLTextureTarget RequiredTextureTarget() const override { return ttTextureRect; }

    float Threshold() const { return threshold_; }
    void SetThreshold(float value) { threshold_ = value; }

protected:
    void InitializeResources() override;
    // Makes the program current and writes the threshold and the viewport's extents.
    void DoApply(TRenderContextInfo& rci, TObject* Sender) override;
    bool DoUnApply(TRenderContextInfo& rci) override;
    bool StoreThreshold() const;

private:
    float threshold_ = 0.1f;
    GLint thresholdLocation_ = -1, extentsLocation_ = -1, imageLocation_ = -1;
};

class TGLSLPostBlurShader : public TGLCustomGLSLPostBlurShader {
    VX_CLASS(TGLSLPostBlurShader, TGLCustomGLSLPostBlurShader)
public:
    using TGLCustomGLSLPostBlurShader::TGLCustomGLSLPostBlurShader;
    static void Publish(TPublisher& p);
};

} // namespace vx
