// The records of MDC model files (compressed MD3): the model header, the frame, the surface header, and the
// sizes of the records the reader reads whole.
#pragma once

#include "engine/base/VectorTypes.h"

#include <cstdint>
#include <string>

namespace vx {

constexpr int64_t cMDCHeaderSize = 112;
constexpr int64_t cMDCFrameSize = 56;
constexpr int64_t cMDCSurfaceHeaderSize = 124;
constexpr int64_t cMDCTriangleSize = 12;
constexpr int64_t cMDCTexCoordSize = 8;
constexpr int64_t cMDCBaseVertexSize = 8;
constexpr int64_t cMDCCompVertexSize = 4;
// A compressed-frame number that says the frame has its base vertices alone.
constexpr uint16_t cMDCNoCompFrame = 0xFFFF;

struct TMDCHeader {
    std::string Ident;
    int32_t Version = 0;
    int32_t NumFrames = 0;
    int32_t NumTags = 0;
    int32_t NumSurfaces = 0;
    int32_t OfsFrames = 0;
    int32_t OfsSurfaces = 0;
};

struct TMDCFrame {
    TAffineVector LocalOrigin;
};

struct TMDCSurfaceHeader {
    std::string Name;
    int32_t NumCompFrames = 0;
    int32_t NumBaseFrames = 0;
    int32_t NumVerts = 0;
    int32_t NumTriangles = 0;
    int32_t OfsTriangles = 0;
    int32_t OfsTexCoords = 0;
    int32_t OfsBaseVerts = 0;
    int32_t OfsCompVerts = 0;
    int32_t OfsFrameBaseFrames = 0;
    int32_t OfsFrameCompFrames = 0;
    int32_t OfsEnd = 0;
};

} // namespace vx
