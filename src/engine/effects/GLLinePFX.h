// Line particles: each particle drawn as a short camera-facing streak along its direction of motion.
#pragma once

#include "engine/effects/GLParticleFX.h"

namespace vx {

// A particle with a direction and a streak length.
class TGLLineParticle : public TGLParticle {
    VX_CLASS(TGLLineParticle, TGLParticle)
public:
    // The particle's archive, then Integer 0, Direction as 12 raw bytes and Float Length.
    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;

    TAffineVector Direction{};
    float Length = 0;
};

class TGLLinePFXManager : public TGLLifeColoredPFXManager {
    VX_CLASS(TGLLinePFXManager, TGLLifeColoredPFXManager)
public:
    explicit TGLLinePFXManager(TComponent* aOwner) : TGLLifeColoredPFXManager(aOwner) {}
    static void Publish(TPublisher& p);

    TClass ParticlesClass() const override { return TGLLineParticle::StaticClass(); }
    // The inherited particle, then Length := DefaultLength.
    TGLParticle* CreateParticle() override;
    GLenum TextureTarget() override { return 0; }
    void InitializeRendering(TRenderContextInfo& rci) override;
    void RenderParticle(TRenderContextInfo& rci, TGLParticle* aParticle) override;
    void FinalizeRendering(TRenderContextInfo& rci) override;

    float DefaultLength() const { return defaultLength_; }
    void SetDefaultLength(float value) { defaultLength_ = value; }

private:
    bool StoreDefaultLength() const { return defaultLength_ != 1; }

    float defaultLength_ = 1.0f;
    bool inFrame_ = false;
    TAffineVector right_{};
    TAffineVector up_{};
    TAffineVector rightNormalized_{};
    TAffineVector upNormalized_{};
};

} // namespace vx
