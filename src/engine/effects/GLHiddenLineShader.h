// GLHiddenLineShader: objects as wireframes with their hidden lines removed, or as solid surfaces with their edges
// drawn, each side with its own line settings.
#pragma once

#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"

#include <cstdint>
#include <memory>

namespace vx {

// Width, colour and stipple of the lines of one side.
class TGLLineSettings : public TGLUpdateAbleObject {
    VX_CLASS(TGLLineSettings, TGLUpdateAbleObject)
public:
    explicit TGLLineSettings(TPersistent* AOwner);
    ~TGLLineSettings() override;
    static void Publish(TPublisher& p);

    // ForceMaterial keeps the object's material from being applied while the lines are drawn.
    void Apply(TRenderContextInfo& rci);
    void UnApply(TRenderContextInfo& rci);

    float Width() const { return width_; }
    void SetWidth(float value);
    TGLColor* Color() const { return color_.get(); }
    void SetColor(TGLColor* value);
    // 65535 draws solid lines.
    std::uint16_t Pattern() const { return pattern_; }
    void SetPattern(std::uint16_t value);
    bool ForceMaterial() const { return forceMaterial_; }
    void SetForceMaterial(bool value);

private:
    std::unique_ptr<TGLColor> color_;
    float width_ = 2.0f;
    std::uint16_t pattern_ = 65535;
    bool forceMaterial_ = false;
};

class TGLHiddenLineShader : public TGLShader {
    VX_CLASS(TGLHiddenLineShader, TGLShader)
public:
    explicit TGLHiddenLineShader(TComponent* AOwner);
    ~TGLHiddenLineShader() override;
    static void Publish(TPublisher& p);

    TGLLineSettings* FrontLine() const { return frontLine_.get(); }
    void SetFrontLine(TGLLineSettings* value);
    TGLLineSettings* BackLine() const { return backLine_.get(); }
    void SetBackLine(TGLLineSettings* value);
    bool LineSmooth() const { return lineSmooth_; }
    void SetLineSmooth(bool value);
    bool Solid() const { return solid_; }
    void SetSolid(bool value);
    TGLColor* BackgroundColor() const { return backgroundColor_.get(); }
    void SetBackgroundColor(TGLColor* value);
    bool SurfaceLit() const { return surfaceLit_; }
    void SetSurfaceLit(bool value);
    TGLShadeModel ShadeModel() const { return shadeModel_; }
    void SetShadeModel(TGLShadeModel value);

    // Public: scripts call the passes themselves.
    void DoApply(TRenderContextInfo& rci, TObject* Sender) override;
    bool DoUnApply(TRenderContextInfo& rci) override;

protected:
    void ApplyLineSmoothing();

private:
    int pass_ = 0;
    bool lineSmooth_ = false;
    bool solid_ = false;
    bool surfaceLit_ = true;
    TGLShadeModel shadeModel_ = smDefault;
    std::unique_ptr<TGLColor> backgroundColor_;
    std::unique_ptr<TGLLineSettings> frontLine_;
    std::unique_ptr<TGLLineSettings> backLine_;
};

// Line smoothing and blending for lines: smoothing with LineSmooth; blending unless smoothing is off and every
// colour in alphas is opaque.
void ApplyLineSmoothing(bool lineSmooth, std::initializer_list<float> alphas);

} // namespace vx
