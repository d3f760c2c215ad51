// Engine objects for the proxy and geometry binding tests, made where the engine's headers do not meet the script
// compiler's.
#pragma once

#include "rtl/SystemObject.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace vx {

std::unique_ptr<TObject> NewWaterPlane();
// The cells of the water plane whose velocity is not 0, in index order, and the force a ripple gives.
std::vector<size_t> KickedWaterCells(const TObject* water);
float WaterRainForce(const TObject* water);
std::unique_ptr<TObject> NewSkyBox();

} // namespace vx
