#include "EffectsFixtures.h"

#include "engine/effects/GLFireFX.h"
#include "engine/effects/GLBlur.h"
#include "engine/effects/GLTrail.h"

namespace vx {

std::unique_ptr<TComponent> MakeFireManager()
{
    return std::make_unique<TGLFireFXManager>(nullptr);
}

int32_t FireParticleCount(const TComponent& manager)
{
    return dynamic_cast<const TGLFireFXManager&>(manager).ParticleCount();
}

std::unique_ptr<TObject> NewTrail()
{
    return std::make_unique<TGLTrail>(nullptr);
}

int32_t TrailLiveCount(const TObject* trail)
{
    return dynamic_cast<const TGLTrail&>(*trail).LiveCount();
}

bool MotionBlurSupportsItsExtensions()
{
    TGLMotionBlur blur(nullptr);
    return blur.SupportsRequiredExtensions();
}

} // namespace vx
