// Engine objects for the effect binding tests, made where the engine's headers do not meet the script compiler's.
#pragma once

#include "rtl/SystemObject.h"

#include <cstdint>
#include <memory>

namespace vx {

std::unique_ptr<TObject> NewTrail();
// The points of the trail's ring that are alive.
int32_t TrailLiveCount(const TObject* trail);

} // namespace vx
