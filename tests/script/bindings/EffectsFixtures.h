// Engine effects made for the binding tests, in a unit of their own: the effect headers and the script compiler's
// do not go together in one translation unit.
#pragma once

#include "rtl/SystemObject.h"

#include <cstdint>
#include <memory>

namespace vx {

class TComponent;

// A fire manager of no owner, and its particle count.
std::unique_ptr<TComponent> MakeFireManager();
int32_t FireParticleCount(const TComponent& manager);

std::unique_ptr<TObject> NewTrail();
// The points of the trail's ring that are alive.
int32_t TrailLiveCount(const TObject* trail);

// What a motion blur answers for the rectangle textures it needs, in this process.
bool MotionBlurSupportsItsExtensions();

} // namespace vx
