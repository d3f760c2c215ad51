// Blitz3D binary models written from code: chunks, the chunks the reader reads, a grid model of many brushes for
// the benchmark, and the fuzz seeds.
#pragma once

#include "engine/base/VectorTypes.h"
#include "engine/formats/support/ModelFixtures.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vx::fixtures {

// A tag, the content's length and the content.
std::string B3DChunk(const std::string& tag, const std::string& content);
// "BB3D" of version 1 around the chunks.
std::string B3DFile(const std::string& chunks);

struct TB3DTextureRecord {
    TB3DTextureRecord(std::string name, int32_t flags = 1, float xPos = 0, float yPos = 0, float xScale = 1,
                      float yScale = 1)
        : Name(std::move(name)), Flags(flags), XPos(xPos), YPos(yPos), XScale(xScale), YScale(yScale)
    {}
    std::string Name;
    int32_t Flags;
    float XPos, YPos, XScale, YScale;
};
std::string B3DTexs(const std::vector<TB3DTextureRecord>& textures);

struct TB3DBrushRecord {
    TB3DBrushRecord(std::string name, std::array<float, 4> colour = {1, 1, 1, 1}, float shininess = 0,
                    std::vector<int32_t> textures = {})
        : Name(std::move(name)), Colour(colour), Shininess(shininess), Textures(std::move(textures))
    {}
    std::string Name;
    std::array<float, 4> Colour;
    float Shininess;
    std::vector<int32_t> Textures;
};
// The brushes share the texture count of the first one.
std::string B3DBrus(const std::vector<TB3DBrushRecord>& brushes);

// A node of identity rotation and unit scale unless given; rotation is w, x, y, z.
std::string B3DNode(const std::string& name, const std::string& subChunks, const TAffineVector& position = {0, 0, 0},
                    const TAffineVector& scale = {1, 1, 1}, const std::array<float, 4>& rotation = {1, 0, 0, 0});
std::string B3DMesh(const std::string& subChunks, int32_t brush = -1);
// Vertices of the flags and texture sets, each given as its singles in file order.
std::string B3DVrts(int32_t flags, int32_t setCount, int32_t setSize, const std::vector<std::vector<float>>& vertices);
std::string B3DTris(int32_t brush, const std::vector<int32_t>& vertexIDs);

// A grid of columns x rows squares (two triangles each) with normals and one texture set, one triangle set per brush
// taking the rows in turn, brushes brush0 ... with a texture each.
std::string B3DGrid(int columns, int rows, int brushes);

std::vector<TSeed> B3DFuzzSeeds();

} // namespace vx::fixtures
