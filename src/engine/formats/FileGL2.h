// The file layer of the Ghoul2 skeletal formats: GLM model files ("2LGM", version 6) with their surface hierarchy
// and levels of detail, and GLA animation files ("2LGA", version 6) with their skeleton, frame index and compressed
// bone pool. Every count, offset and index is checked against the bytes or the lists it refers to before it sizes
// anything: EInvalidVectorFile names the format, the item and the value; a stream that ends early raises EReadError.
#pragma once

#include "engine/base/VectorTypes.h"
#include "rtl/ClassesStreams.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vx {

struct TGLMHierarchyEntry {
    std::string Name;
    int32_t Flags = 0;
    std::string Shader;
    int32_t ShaderIndex = 0;
    int32_t Parent = 0;
    // Surface numbers from 1 on.
    std::vector<int32_t> Children;
};

// A 32-byte vertex as the file holds it.
struct TGLMVertex {
    TAffineVector Normal;
    TAffineVector Position;
    // Weight count - 1 in bits 30-31, the bone-reference number of weight i in 5 bits at 5i, the high bits of the
    // 10-bit weight i at 12 + 2i.
    uint32_t Packed = 0;
    std::array<uint8_t, 4> Weights{};

    int WeightCount() const { return static_cast<int>(Packed >> 30) + 1; }
    int BoneReference(int i) const { return static_cast<int>((Packed >> (5 * i)) & 31); }
    int WeightBits(int i) const
    {
        return static_cast<int>((Packed >> (12 + 2 * i)) & 3) << 8 | Weights[static_cast<size_t>(i)];
    }
};

struct TGLMSurface {
    int32_t Ident = 0;
    int32_t Index = 0;
    std::vector<std::array<int32_t, 3>> Triangles;
    std::vector<TGLMVertex> Vertices;
    // s, t per vertex.
    std::vector<std::array<float, 2>> TexCoords;
    std::vector<int32_t> BoneReferences;
};

struct TGLMLevel {
    std::vector<TGLMSurface> Surfaces;
};

class TFileGLM {
public:
    void LoadFromStream(TStream* aStream);

    int32_t Version = 0;
    std::vector<TGLMHierarchyEntry> Hierarchy;
    std::vector<TGLMLevel> Levels;
};

struct TGLABone {
    std::string Name;
    int32_t Flags = 0;
    int32_t Parent = -1;
    std::array<float, 12> BasePose{};
    std::array<float, 12> InverseBasePose{};
    std::vector<int32_t> Children;
};

// Seven words of a compressed bone: w0 .. w3 the quaternion, w4 .. w6 the position.
using TGLACompressedBone = std::array<uint16_t, 7>;

class TFileGLA {
public:
    void LoadFromStream(TStream* aStream);

    int32_t Version = 0;
    std::string Name;
    float Scale = 1;
    int32_t FrameCount = 0;
    std::vector<TGLABone> Bones;
    // Per frame, per bone: an entry number into the pool, each below its size.
    std::vector<int32_t> FrameIndex;
    std::vector<TGLACompressedBone> Pool;
};

} // namespace vx
