// 3DS chunk files written from code: a chunk is its id, its own data and its children, its length computed from
// them unless a test breaks it on purpose.
#pragma once

#include "engine/formats/support/ModelFixtures.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::fixtures {

struct TChunkSpec3DS {
    uint16_t Tag = 0;
    std::string Data;
    std::vector<TChunkSpec3DS> Children;
    // The length written in place of the computed one.
    std::optional<uint32_t> Size;
};

// A chunk with its own data and children.
TChunkSpec3DS Chunk3DS(uint16_t tag, const std::string& data = {}, std::vector<TChunkSpec3DS> children = {});
// The same with a length given by the test.
TChunkSpec3DS BrokenChunk3DS(uint16_t tag, uint32_t size, const std::string& data = {},
                             std::vector<TChunkSpec3DS> children = {});
std::string Bytes3DS(const TChunkSpec3DS& chunk);
// A zero-terminated string.
std::string String3DS(const std::string& s);
// A track header of count keys, each key a frame and no spline parameters followed by its values.
std::string Track3DS(const std::vector<std::pair<uint32_t, std::vector<float>>>& keys);
// A NODE_HDR with its name, flags and parent index.
TChunkSpec3DS NodeHeader3DS(const std::string& name, int16_t parent, uint16_t flags1 = 0, uint16_t flags2 = 0);

// A scene of meshes with materials, smoothing groups and keyframes, for the benchmark and the fuzz seeds.
std::string Scene3DS(int meshes, int facesPerMesh, int materials);
// Seeds of the 3DS database's fuzz target (extension folder "3dsdb") and of the 3DS reader's ("3ds").
std::vector<TSeed> Fuzz3DSSeeds();

} // namespace vx::fixtures
