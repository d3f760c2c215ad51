// The records of MD2 model files, as the file layer keeps them after reading.
#pragma once

#include "engine/base/VectorTypes.h"

#include <array>
#include <cstdint>

namespace vx {

constexpr int64_t cMD2HeaderSize = 68;
constexpr int64_t cMD2SkinNameSize = 64;
constexpr int64_t cMD2TexCoordSize = 4;
constexpr int64_t cMD2TriangleSize = 12;
// Scale, translate and name before a frame's vertices, 4 bytes each.
constexpr int64_t cMD2FrameHeaderSize = 40;
constexpr int64_t cMD2FrameVertexSize = 4;

// A triangle as the reader stores it: corners in reverse file order, each with its texture coordinate already
// divided by the skin size.
struct TMD2Triangle {
    std::array<int32_t, 3> VertexIndex{};
    std::array<TTexPoint, 3> TexCoord{};
};

} // namespace vx
