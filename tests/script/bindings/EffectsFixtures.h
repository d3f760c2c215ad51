// Engine effects made for the binding tests, in a unit of their own: the effect headers and the script compiler's
// do not go together in one translation unit.
#pragma once

#include <cstdint>
#include <memory>

namespace vx {

class TComponent;

// A fire manager of no owner, and its particle count.
std::unique_ptr<TComponent> MakeFireManager();
int32_t FireParticleCount(const TComponent& manager);

} // namespace vx
