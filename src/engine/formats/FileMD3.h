// The MD3 file layer: the header, the frames and tags after it, and the surfaces with their shaders, triangles,
// texture coordinates and the vertices of every frame. Offsets and counts are checked against the file before
// anything is read or allocated, and triangle indices against their surface's vertices.
#pragma once

#include "engine/base/VectorTypes.h"
#include "rtl/Classes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vx {

struct TMD3Header {
    std::string Ident;
    int32_t Version = 0;
    std::string Name;
    int32_t Flags = 0;
    int32_t NumFrames = 0;
    int32_t NumTags = 0;
    int32_t NumSurfaces = 0;
};

struct TMD3Frame {
    TAffineVector MinBounds, MaxBounds, LocalOrigin;
    float Radius = 0;
    std::string Name;
};

struct TMD3Tag {
    std::string Name;
    TAffineVector Origin;
    std::array<TAffineVector, 3> Axis;
};

struct TMD3SurfaceHeader {
    std::string Ident;
    std::string Name;
    int32_t Flags = 0;
    int32_t NumFrames = 0;
    int32_t NumShaders = 0;
    int32_t NumVerts = 0;
    int32_t NumTriangles = 0;
    int32_t OfsTriangles = 0;
    int32_t OfsShaders = 0;
    int32_t OfsST = 0;
    int32_t OfsXYZNormal = 0;
    int32_t OfsEnd = 0;
};

struct TMD3Shader {
    std::string Name;
    int32_t Index = 0;
};

// Three signed 16-bit coordinates (1/64 units) and the normal's two code bytes.
struct TMD3Vertex {
    std::array<int16_t, 3> Position{};
    std::array<uint8_t, 2> Normal{};
};

struct TMD3Surface {
    TMD3SurfaceHeader Header;
    std::vector<TMD3Shader> Shaders;
    std::vector<std::array<int32_t, 3>> Triangles;
    std::vector<TTexPoint> TexCoords;
    // NumFrames x NumVerts records, frame by frame.
    std::vector<TMD3Vertex> Vertices;
};

class TFileMD3 {
public:
    // Reads the model from the stream's position on; a wrong identification or version fails the assertion.
    void LoadFromStream(TStream* aStream);

    TMD3Header ModelHeader;
    std::vector<TMD3Frame> Frames;
    std::vector<TMD3Tag> Tags;
    std::vector<TMD3Surface> Surfaces;
};

// A fixed-width character field up to its first NUL.
std::string FixedChars(const uint8_t* p, size_t width);
// The unit normal of an MD3 normal code: a from the first byte, b from the second, each x 2 pi / 255.
TAffineVector MD3Normal(uint8_t first, uint8_t second);

} // namespace vx
