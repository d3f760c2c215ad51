// Quake 3 level files written from code: the lumps of a level in directory order after the header, for the reader's
// tests, its fuzz seeds and its benchmark.
#pragma once

#include "engine/base/VectorTypes.h"
#include "engine/formats/support/ModelFixtures.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vx::fixtures {

struct TQ3Vertex {
    TAffineVector Position;
    float U = 0, V = 0;
    float LightU = 0, LightV = 0;
    TAffineVector Normal{0, 0, 1};
};

struct TQ3Face {
    int32_t Texture = 0;
    int32_t Type = 1;
    int32_t FirstVertex = 0;
    int32_t VertexCount = 0;
    int32_t Lightmap = -1;
};

struct TQ3Leaf {
    int32_t Cluster = 0;
    int32_t FirstFace = 0;
    int32_t FaceCount = 0;
};

struct TQ3Node {
    int32_t Plane = 0;
    int32_t Front = 0;
    int32_t Back = 0;
};

struct TQ3Level {
    std::vector<std::string> Textures;
    // Normal x, y, z and distance.
    std::vector<std::array<float, 4>> Planes;
    std::vector<TQ3Node> Nodes;
    std::vector<TQ3Leaf> Leaves;
    std::vector<TQ3Vertex> Vertices;
    std::vector<TQ3Face> Faces;
    // 128 x 128 RGB bytes each.
    std::vector<std::string> Lightmaps;
    // The visibility lump: written when it has clusters or rows.
    int32_t Clusters = 0;
    int32_t BytesPerCluster = 0;
    std::string VisibilityRows;
};

// Header "IBSP" 46, the directory, then the lumps 1, 2, 3, 4, 10, 13, 14 and 16 in that order (the others empty).
std::string Q3Bsp(const TQ3Level& level);
// Offset of the directory entry (offset, then length) of a lump in the file.
constexpr size_t Q3LumpEntry(int lump)
{
    return 8 + 8 * static_cast<size_t>(lump);
}

// Two square rooms of one face each in the z = 0 plane, x from -2 to 0 ("red", leaf 0, cluster 0) and from 0 to 2
// ("blue", leaf 1, cluster 1), y from -1 to 1. Node 0 splits at x = 0 (front: node 1, back: leaf 0); node 1 at
// z = 5 (front: leaf 2, solid, cluster -1 and no face; back: leaf 1). Visibility rows of one byte: each cluster
// sees both.
TQ3Level TwoRoomLevel();
// A level of faceCount quads in a chain of leaves, one face a leaf, and lightmapCount lightmaps.
TQ3Level LargeQ3Level(int faceCount, int lightmapCount);

std::vector<TSeed> Q3BSPFuzzSeeds();

} // namespace vx::fixtures
