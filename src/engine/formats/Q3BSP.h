// The Quake 3 level file layer: the header's directory of 17 lumps and the records of the lumps the level reader
// takes (textures, planes, nodes, leaves, vertices, faces, lightmaps, cluster visibility). Every lump it reads must
// lie inside the file and hold whole records, so that no count or offset of the file sizes an allocation or
// points past the data before it is checked.
#pragma once

#include "engine/base/VectorTypes.h"
#include "rtl/Classes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vx {

inline constexpr int cQ3BSPLumpCount = 17;
inline constexpr int cQ3BSPLightmapSize = 128;
inline constexpr int64_t cQ3BSPLightmapBytes = int64_t{cQ3BSPLightmapSize} * cQ3BSPLightmapSize * 3;

// The lumps by their place in the directory.
enum TQ3BSPLumpIndex {
    kQ3Textures = 1,
    kQ3Planes = 2,
    kQ3Nodes = 3,
    kQ3Leaves = 4,
    kQ3Vertices = 10,
    kQ3Faces = 13,
    kQ3Lightmaps = 14,
    kQ3Visibility = 16
};

struct TQ3BSPLump {
    int32_t Offset = 0;
    int32_t Length = 0;
};

struct TQ3BSPTexture {
    // Up to the first zero of the 64 name bytes.
    std::string Name;
    int32_t Flags = 0;
    int32_t Contents = 0;
};

struct TQ3BSPPlane {
    TAffineVector Normal;
    float Distance = 0;
};

struct TQ3BSPNode {
    int32_t Plane = 0;
    // A negative child c is leaf -c - 1.
    std::array<int32_t, 2> Children{};
};

struct TQ3BSPLeaf {
    int32_t Cluster = 0;
    int32_t Area = 0;
    int32_t FirstFace = 0;
    int32_t FaceCount = 0;
};

struct TQ3BSPVertex {
    TAffineVector Position;
    std::array<float, 2> TexCoord{};
    std::array<float, 2> LightmapCoord{};
    TAffineVector Normal;
    std::array<uint8_t, 4> Color{};
};

// Face types: 1 polygon, 2 patch, 3 mesh, 4 billboard.
struct TQ3BSPFace {
    int32_t Texture = 0;
    int32_t Effect = 0;
    int32_t Type = 0;
    int32_t FirstVertex = 0;
    int32_t VertexCount = 0;
    int32_t LightmapIndex = -1;
};

// The records of one level file, read whole at construction. Raises EInvalidVectorFile for a lump outside the file,
// a lump that does not hold whole records, or visibility rows that do not fit in their lump or cannot describe
// every cluster; EReadError for a file shorter than its header. Magic and version are not checked.
class TQ3BSP : public TObject {
    VX_CLASS(TQ3BSP, TObject)
public:
    explicit TQ3BSP(TStream& stream);

    std::array<TQ3BSPLump, cQ3BSPLumpCount> Lumps{};
    std::vector<TQ3BSPTexture> Textures;
    std::vector<TQ3BSPPlane> Planes;
    std::vector<TQ3BSPNode> Nodes;
    std::vector<TQ3BSPLeaf> Leaves;
    std::vector<TQ3BSPVertex> Vertices;
    std::vector<TQ3BSPFace> Faces;
    // 128 x 128 RGB bytes each, rows from the top.
    std::vector<std::vector<uint8_t>> Lightmaps;
    int32_t ClusterCount = 0;
    int32_t BytesPerCluster = 0;
    // ClusterCount rows of BytesPerCluster bytes.
    std::vector<uint8_t> VisibilityRows;
};

} // namespace vx
