// The records of a Blitz3D binary model as its file layer holds them: textures, brushes, and the node tree with its
// meshes, vertex data and triangle sets.
#pragma once

#include "engine/base/VectorTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

// Vertex-data flags.
constexpr int32_t cB3DVertexNormals = 1;
constexpr int32_t cB3DVertexColours = 2;

struct TB3DTexture {
    std::string Name;
    int32_t Flags = 0;
    int32_t Blend = 0;
    float XPos = 0, YPos = 0;
    float XScale = 1, YScale = 1;
    float Rotation = 0;
};

struct TB3DMaterial {
    std::string Name;
    float Red = 1, Green = 1, Blue = 1, Alpha = 1;
    float Shininess = 0;
    int32_t Blend = 0;
    int32_t Effects = 0;
    // Numbers into the texture list; negative for none.
    std::vector<int32_t> TextureIDs;
};

// The vertices of a mesh: per vertex its position, then its normal and colour when flagged, then SetCount x
// SetSize texture values, all singles of one record.
struct TB3DVertexData {
    int32_t Flags = 0;
    int32_t SetCount = 0;
    int32_t SetSize = 0;
    int VertexCount = 0;
    std::vector<float> Values;

    bool HasNormals() const { return (Flags & cB3DVertexNormals) != 0; }
    bool HasColours() const { return (Flags & cB3DVertexColours) != 0; }
    // Singles a vertex.
    int RecordSize() const { return 3 + (HasNormals() ? 3 : 0) + (HasColours() ? 4 : 0) + SetCount * SetSize; }
    const float* Vertex(int index) const { return Values.data() + static_cast<size_t>(index) * RecordSize(); }
};

struct TB3DTriangleSet {
    int32_t BrushID = -1;
    std::vector<int32_t> VertexIDs;
};

struct TB3DMesh {
    int32_t BrushID = -1;
    TB3DVertexData Vertices;
    bool HasVertices = false;
    std::vector<TB3DTriangleSet> TriangleSets;
};

// A node of the tree as the file links it: each node has one link, to its first child or, for a child that has a
// later sibling, to that sibling.
struct TB3DNode {
    std::string Name;
    TAffineVector Position{0, 0, 0};
    TAffineVector Scale{1, 1, 1};
    // w, x, y, z.
    std::array<float, 4> Rotation{1, 0, 0, 0};
    std::unique_ptr<TB3DMesh> Mesh;
    int Depth = 0;
    TB3DNode* Next = nullptr;
};

} // namespace vx
