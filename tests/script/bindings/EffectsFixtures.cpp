#include "EffectsFixtures.h"

#include "engine/effects/GLTrail.h"

namespace vx {

std::unique_ptr<TObject> NewTrail()
{
    return std::make_unique<TGLTrail>(nullptr);
}

int32_t TrailLiveCount(const TObject* trail)
{
    return dynamic_cast<const TGLTrail&>(*trail).LiveCount();
}

} // namespace vx
