// A procedural camera lens flare around the screen position of its point (typically a sun): a glow, a ring,
// streaks, rays and secondary discs coloured by two-colour gradients, drawn in pixel units around the viewport
// centre, fading in and out as the point shows or hides and tested against the depth of the scene.
#pragma once

#include "engine/base/GLColor.h"
#include "engine/base/GLContext.h"
#include "engine/scene/GLStage.h"

#include <memory>
#include <vector>

namespace vx {

enum TFlareElement { feGlow, feRing, feStreaks, feRays, feSecondaries };
VX_ENUM_TYPE(TFlareElement, "feGlow", "feRing", "feStreaks", "feRays", "feSecondaries")
using TFlareElements = TSet<TFlareElement>;
VX_SET_TYPE(TFlareElements, TFlareElement)

class TGLFlareGradient : public TGLUpdateAbleObject {
    VX_CLASS(TGLFlareGradient, TGLUpdateAbleObject)
public:
    explicit TGLFlareGradient(TPersistent* AOwner);
    // Each colour's value becomes its stored default, so an unchanged gradient writes nothing.
    TGLFlareGradient(TPersistent* AOwner, const TColorVector& fromColor, const TColorVector& toColor);
    ~TGLFlareGradient() override;
    static void Publish(TPublisher& p);

    void Assign(TPersistent* Source) override;

    TGLColor* FromColor() const { return fromColor_.get(); }
    void SetFromColor(TGLColor* value) { fromColor_->Assign(value); }
    TGLColor* ToColor() const { return toColor_.get(); }
    void SetToColor(TGLColor* value) { toColor_->Assign(value); }

private:
    std::unique_ptr<TGLColor> fromColor_;
    std::unique_ptr<TGLColor> toColor_;
};

class TGLLensFlare : public TGLBaseSceneObject {
    VX_CLASS(TGLLensFlare, TGLBaseSceneObject)
public:
    explicit TGLLensFlare(TComponent* AOwner);
    ~TGLLensFlare() override;
    static void Publish(TPublisher& p);

    void DoProgress(const TProgressTimes& progressTime) override;
    void BuildList(TRenderContextInfo& rci) override;
    // Bakes the rays into a texture once, drawn into activeBuffer's frame and read back.
    void PreRender(TGLStageBuffer* activeBuffer);

    TGLFlareGradient* GlowGradient() const { return glowGradient_.get(); }
    void SetGlowGradient(TGLFlareGradient* value);
    TGLFlareGradient* RingGradient() const { return ringGradient_.get(); }
    TGLFlareGradient* StreaksGradient() const { return streaksGradient_.get(); }
    TGLFlareGradient* RaysGradient() const { return raysGradient_.get(); }
    TGLFlareGradient* SecondariesGradient() const { return secondariesGradient_.get(); }
    // Flare radius in pixels.
    int32_t Size() const { return size_; }
    void SetSize(int32_t value);
    int32_t Seed() const { return seed_; }
    void SetSeed(int32_t value);
    float Squeeze() const { return squeeze_; }
    void SetSqueeze(float value);
    int32_t NumStreaks() const { return numStreaks_; }
    void SetNumStreaks(int32_t value);
    float StreakWidth() const { return streakWidth_; }
    void SetStreakWidth(float value);
    // Degrees.
    float StreakAngle() const { return streakAngle_; }
    void SetStreakAngle(float value);
    int32_t NumSecs() const { return numSecs_; }
    void SetNumSecs(int32_t value);
    int32_t Resolution() const { return resolution_; }
    // Rebuilds the angle tables; a negative value builds them empty, as 0 does.
    void SetResolution(int32_t value);
    bool AutoZTest() const { return autoZTest_; }
    void SetAutoZTest(bool value);
    TFlareElements Elements() const { return elements_; }
    void SetElements(TFlareElements value);
    TGLRenderPoint* PreRenderPoint() const { return preRenderPoint_; }
    void SetPreRenderPoint(TGLRenderPoint* value);
    // Read by the next frame's fading.
    bool FlareIsNotOccluded = true;
    bool Dynamic = true;
    // The current flare size in pixels.
    float FlareInstantaneousSize = 0;

    bool RaysBaked() const { return texRays_->Handle() != 0; }
    GLuint RaysTextureHandle() const { return texRays_->Handle(); }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    bool StoreSqueeze() const;
    bool StoreStreakWidth() const;

private:
    void PreRenderEvent(TObject* Sender, TRenderContextInfo& rci);
    void PreRenderPointFreed(TObject* Sender);
    void OcclusionTest(TRenderContextInfo& rci, TGLStageBuffer* buffer, const TVector& position,
                       const TAffineVector& screen, const TAffineVector& centre, bool animated);
    void RenderRays(float size);
    void RenderStreaks(float size);
    void RenderRing(float size);
    void RenderSecondaries(const TAffineVector& centre, float size);
    void RenderFan(float x, float y, float radius, float squeeze, const TGLFlareGradient& gradient);

    std::unique_ptr<TGLFlareGradient> glowGradient_;
    std::unique_ptr<TGLFlareGradient> ringGradient_;
    std::unique_ptr<TGLFlareGradient> streaksGradient_;
    std::unique_ptr<TGLFlareGradient> raysGradient_;
    std::unique_ptr<TGLFlareGradient> secondariesGradient_;
    int32_t size_ = 50;
    int32_t seed_ = 1465;
    float squeeze_ = 1;
    int32_t numStreaks_ = 4;
    float streakWidth_ = 2;
    float streakAngle_ = 0;
    int32_t numSecs_ = 8;
    int32_t resolution_ = 0;
    bool autoZTest_ = true;
    TFlareElements elements_{feGlow, feRing, feStreaks, feRays, feSecondaries};
    TGLRenderPoint* preRenderPoint_ = nullptr;
    float deltaTime_ = 0;
    std::vector<float> sinRes_;
    std::vector<float> cosRes_;
    std::vector<float> sin20Res_;
    std::vector<float> cos20Res_;
    std::unique_ptr<TGLTextureHandle> texRays_;
    std::unique_ptr<TGLOcclusionQueryHandle> occlusionQuery_;
};

// The flare's pixel-unit drawing state: lighting, depth test, fog, colour material and culling off, depth writes
// off, additive blending by source alpha.
void BeginFlareDrawing();
void EndFlareDrawing();

} // namespace vx
