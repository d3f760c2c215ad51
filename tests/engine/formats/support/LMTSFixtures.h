// LMTS files written from code, field by field, for the reader's and writer's tests, the fuzz seeds and the
// benchmark.
#pragma once

#include "engine/formats/support/ModelFixtures.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::fixtures {

struct TLmtsCorner {
    float X, Y, Z, S, T, LightmapS, LightmapT;
};
struct TLmtsSubset {
    int32_t First;
    int32_t Count;
    uint16_t Texture = 0xFFFF;
    uint16_t Lightmap = 0xFFFF;
};
struct TLmtsEntry {
    std::string Name;
    uint16_t Kind = 0;
};
// A 144-byte material record.
struct TLmtsMaterial {
    uint8_t FrontShininess = 0;
    uint8_t BackShininess = 0;
    // Front ambient, diffuse, emission, specular, then the back's.
    std::array<std::array<float, 4>, 8> Colors{};
    // Image alpha, magnification and minification filters, texture mode, wrap, blending, culling.
    std::array<uint8_t, 7> Ordinals{};
    int32_t Tag = 0;
};
// "MATI", the count and the records.
std::string LmtsMaterials(const std::vector<TLmtsMaterial>& materials);

struct TLmtsFile {
    std::string Id = "LMTS";
    int32_t Version = 4;
    // The bytes between the 24-byte header and "TEXT"; the header size is 24 plus their size unless given.
    std::string Extra;
    std::optional<int32_t> HeaderSize;
    std::vector<TLmtsEntry> Entries;
    std::vector<TLmtsSubset> Subsets;
    // Three a triangle, as stored.
    std::vector<TLmtsCorner> Corners;
    // Written in place of the list sizes when given.
    std::optional<uint16_t> EntryCount;
    std::optional<uint16_t> SubsetCount;
    std::optional<int32_t> TriangleCount;
    // Records larger than the fields are padded with zeros.
    uint16_t SubsetSize = 12;
    uint16_t CornerSize = 28;
    std::string TextTag = "TEXT";
    std::string SubsetTag = "SUBS";
    std::string TriangleTag = "TRIS";
};
std::string Lmts(const TLmtsFile& file);

// The mesh's triangles as one subset without texture or lightmap, each corner's lightmap coordinates its (y, x).
TLmtsFile LmtsGrid(const TIndexedMesh& mesh);

std::vector<TSeed> LMTSFuzzSeeds();

} // namespace vx::fixtures
