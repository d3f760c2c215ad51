// The glowing atmosphere of a planet centred on the object: every frame 14 concentric rings of points in the
// plane facing the camera are pushed onto the atmosphere sphere along the eye rays, coloured by marching through
// the atmosphere towards the sun, and drawn blended as a fan and quad strips.
#pragma once

#include "engine/base/GLColor.h"
#include "engine/scene/GLStage.h"
#include "rtl/SysUtils.h"

#include <memory>
#include <vector>

namespace vx {

enum TGLAtmosphereBlendingMode { abmOneMinusDstColor, abmOneMinusSrcAlpha };
VX_ENUM_TYPE(TGLAtmosphereBlendingMode, "abmOneMinusDstColor", "abmOneMinusSrcAlpha")

class EGLAtmosphereException : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EGLAtmosphereException"; }
};

// The most slices an atmosphere's ring may have.
constexpr int32_t cMaxAtmosphereSlices = 1000000;

class TGLCustomAtmosphere : public TGLBaseSceneObject {
    VX_CLASS(TGLCustomAtmosphere, TGLBaseSceneObject)
public:
    explicit TGLCustomAtmosphere(TComponent* AOwner);
    ~TGLCustomAtmosphere() override;

    void Assign(TPersistent* Source) override;
    // (R, R, R, 0) with R the atmosphere radius.
    TVector AxisAlignedDimensionsUnscaled() override;
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    // Radii fitting a planet of that radius, set without the setters' coupling.
    void SetOptimalAtmosphere(float ARadius);
    void SetOptimalAtmosphere2(float ARadius);
    void TogleBlendingMode();

    TGLBaseSceneObject* Sun() const { return sun_; }
    void SetSun(TGLBaseSceneObject* value);
    int32_t Slices() const { return slices_; }
    // Raises EGLAtmosphereException for a value of 0 or less.
    void SetSlices(int32_t value);
    float Opacity = 2.1f;
    float AtmosphereRadius() const { return atmosphereRadius_; }
    // A value not above the planet radius brings the planet radius to value / 1.01.
    void SetAtmosphereRadius(float value);
    float PlanetRadius() const { return planetRadius_; }
    // A value from the atmosphere radius up brings the atmosphere radius to value × 1.01.
    void SetPlanetRadius(float value);
    TGLColor* LowAtmColor() const { return lowAtmColor_.get(); }
    void SetLowAtmColor(TGLColor* value) { lowAtmColor_->Assign(value); }
    TGLColor* HighAtmColor() const { return highAtmColor_.get(); }
    void SetHighAtmColor(TGLColor* value) { highAtmColor_->Assign(value); }
    TGLAtmosphereBlendingMode BlendingMode = abmOneMinusSrcAlpha;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    bool StoreOpacity() const;
    bool StoreAtmosphereRadius() const;
    bool StorePlanetRadius() const;

private:
    void SetBlendingFunction() const;
    // Pushes v onto the atmosphere along the eye ray and gives it the colour seen along that ray.
    void ComputeVertexColor(TVector& v, TVector& color, bool testPlanet) const;
    TVector AtmosphereColor(const TVector& s, const TVector& e) const;

    TGLBaseSceneObject* sun_ = nullptr;
    int32_t slices_ = 0;
    float atmosphereRadius_ = 3.55f;
    float planetRadius_ = 3.395f;
    std::unique_ptr<TGLColor> lowAtmColor_;
    std::unique_ptr<TGLColor> highAtmColor_;
    std::vector<float> sinCache_;
    std::vector<float> cosCache_;
    // Two rings of Slices + 1 entries each, used alternately.
    std::vector<TVector> vertices_;
    std::vector<TVector> colors_;
    // Frame values the colour march reads.
    TVector eye_{};
    TVector sunDirection_{};
    float invThickness_ = 0;
};

class TGLAtmosphere : public TGLCustomAtmosphere {
    VX_CLASS(TGLAtmosphere, TGLCustomAtmosphere)
public:
    using TGLCustomAtmosphere::TGLCustomAtmosphere;
    static void Publish(TPublisher& p);
};

} // namespace vx
