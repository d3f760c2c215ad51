// FSRad octree files: a lightmapped mesh of polygon fans. The records are read whole by TOCTFile; the reader turns
// them into one mesh object with a fan face group per face and, with a lightmap library, a texture per lightmap.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vx {

struct TOCTHeader {
    int32_t NumVerts = 0;
    int32_t NumFaces = 0;
    int32_t NumTextures = 0;
    int32_t NumLightmaps = 0;
    int32_t NumLights = 0;
};

struct TOCTVertex {
    TTexPoint TV;
    TTexPoint LV;
    TAffineVector Pos;
};

struct TOCTFace {
    int32_t Start = 0;
    int32_t Num = 0;
    int32_t ID = 0;
    int32_t LID = 0;
    std::array<float, 4> P{};
};

struct TOCTTexture {
    int32_t ID = 0;
    std::array<char, 64> Name{};
};

// 128 x 128 RGB bytes, row by row.
struct TOCTLightmap {
    int32_t ID = 0;
    std::vector<uint8_t> Map;
};

struct TOCTLight {
    TAffineVector Pos;
    TAffineVector Color;
    int32_t Intensity = 0;
};

constexpr int cOCTLightmapSize = 128;

// The records of an OCT file. Counts are checked against the bytes left before anything is allocated; a short
// record raises the stream's read error.
class TOCTFile {
public:
    TOCTFile() = default;
    explicit TOCTFile(TStream& aStream) { LoadFromStream(aStream); }
    void LoadFromStream(TStream& aStream);

    TOCTHeader Header;
    std::vector<TOCTVertex> Vertices;
    std::vector<TOCTFace> Faces;
    std::vector<TOCTTexture> Textures;
    std::vector<TOCTLightmap> Lightmaps;
    std::vector<TOCTLight> Lights;
};

class TGLOCTVectorFile : public TVectorFile {
    VX_CLASS(TGLOCTVectorFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    void LoadFromStream(TStream* aStream) override;
};

} // namespace vx
