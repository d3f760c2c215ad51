// Ghoul2 GLM and GLA files written from code, for the tests, the fuzz seeds and the benchmark.
#pragma once

#include "engine/base/VectorTypes.h"
#include "engine/formats/support/ModelFixtures.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vx::fixtures {

struct TGLMVertexRecord {
    TAffineVector Normal{0, 0, 1};
    TAffineVector Position{0, 0, 0};
    uint32_t Packed = 0;
    std::array<uint8_t, 4> Weights{};
    float S = 0, T = 0;
};

struct TGLMSurfaceRecord {
    std::vector<TGLMVertexRecord> Vertices;
    std::vector<std::array<int32_t, 3>> Triangles;
    std::vector<int32_t> BoneReferences;
};

struct TGLMEntryRecord {
    // Written as 64 characters, padded with NULs.
    std::string Name;
    std::string Shader;
    std::vector<int32_t> Children;
};

// Header, hierarchy offsets and entries, then the levels, each of one surface per entry: header, triangles,
// vertices, texture coordinates and bone references in this order.
std::string GLMFile(const std::vector<TGLMEntryRecord>& entries,
                    const std::vector<std::vector<TGLMSurfaceRecord>>& levels);

struct TGLABoneRecord {
    std::string Name;
    int32_t Parent = -1;
    std::vector<int32_t> Children;
};

// Header, skeleton offsets and bones, the frame index (frames x bones pool entry numbers) and the pool.
std::string GLAFile(const std::vector<TGLABoneRecord>& bones, const std::vector<int32_t>& frameIndex,
                    const std::vector<std::array<uint16_t, 7>>& pool, int32_t frameCount);

// One entry per surface (entry i has child i + 1), of vertices vertices each, triangles as a strip over them, four
// weights a vertex over 32 bone references.
std::string GLMModel(int surfaces, int vertices);
// A chain of bones (each the child of the one before) over frames frames, a pool entry per frame and bone.
std::string GLAAnimation(int bones, int frames);

std::vector<TSeed> GL2FuzzSeeds();

} // namespace vx::fixtures
