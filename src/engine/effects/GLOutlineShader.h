// GLOutlineShader: the object as its material draws it, then its outline as thick back-face lines.
#pragma once

#include "engine/scene/GLMaterial.h"

#include <memory>

namespace vx {

class TGLOutlineShader : public TGLShader {
    VX_CLASS(TGLOutlineShader, TGLShader)
public:
    explicit TGLOutlineShader(TComponent* AOwner);
    ~TGLOutlineShader() override;
    static void Publish(TPublisher& p);

    TGLColor* LineColor() const { return lineColor_.get(); }
    void SetLineColor(TGLColor* value);
    bool LineSmooth() const { return lineSmooth_; }
    void SetLineSmooth(bool value);
    float LineWidth() const { return lineWidth_; }
    void SetLineWidth(float value);

    // Public: scripts call the passes themselves.
    void DoApply(TRenderContextInfo& rci, TObject* Sender) override;
    bool DoUnApply(TRenderContextInfo& rci) override;

private:
    int pass_ = 0;
    std::unique_ptr<TGLColor> lineColor_;
    bool lineSmooth_ = false;
    float lineWidth_ = 2.0f;
};

} // namespace vx
