#include "EffectsFixtures.h"

#include "engine/effects/GLFireFX.h"

namespace vx {

std::unique_ptr<TComponent> MakeFireManager()
{
    return std::make_unique<TGLFireFXManager>(nullptr);
}

int32_t FireParticleCount(const TComponent& manager)
{
    return dynamic_cast<const TGLFireFXManager&>(manager).ParticleCount();
}

} // namespace vx
