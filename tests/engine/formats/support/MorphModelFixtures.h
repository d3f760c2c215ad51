// Morph-model files (MD2) written from code, for the readers' tests, fuzz seeds and benchmark.
#pragma once

#include "engine/formats/support/ModelFixtures.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::fixtures {

struct TMd2Frame {
    TAffineVector Scale{1, 1, 1};
    TAffineVector Translate{0, 0, 0};
    std::string Name;
    // x, y, z bytes per vertex.
    std::vector<std::array<uint8_t, 3>> Vertices;
};
struct TMd2File {
    int32_t SkinWidth = 64;
    int32_t SkinHeight = 32;
    int Skins = 1;
    std::vector<std::array<int16_t, 2>> TexCoords;
    // i0, i1, i2, k0, k1, k2 as in the file.
    std::vector<std::array<int16_t, 6>> Triangles;
    std::vector<TMd2Frame> Frames;
    // Written in place of the header fields when set: vertex count, frame size, and the counts of skins, texture
    // coordinates, triangles and frames.
    std::optional<int32_t> VertexCount, FrameSize, SkinCount, TexCoordCount, TriangleCount, FrameCount;
};
std::string Md2(const TMd2File& file);
// frames frames of a grid of cells x cells squares whose height moves with the frame.
TMd2File Md2Grid(int cells, int frames);

// MD3: the header, frames x 56 and frames x tags x 112 bytes (zeros), then the surfaces, each laid out as header,
// shaders, triangles, texture coordinates and vertices, with offsets computed unless given.
struct TMd3Vertex {
    int16_t X, Y, Z;
    uint8_t N0 = 0, N1 = 0;
};
struct TMd3Surface {
    std::string Name;
    int Shaders = 1;
    std::vector<std::array<int32_t, 3>> Triangles;
    std::vector<std::array<float, 2>> TexCoords;
    // Per frame, one record per vertex.
    std::vector<std::vector<TMd3Vertex>> Frames;
    std::optional<int32_t> FrameCount, VertexCount, TriangleCount, OfsTriangles, OfsST, OfsXYZ, OfsEnd;
};
struct TMd3File {
    std::string Ident = "IDP3";
    int32_t Version = 15;
    int32_t Frames = 1;
    int32_t Tags = 0;
    std::vector<TMd3Surface> Surfaces;
    std::optional<int32_t> SurfaceCount;
};
std::string Md3(const TMd3File& file);
// surfaces surfaces of a grid of cells x cells squares, frames frames.
TMd3File Md3Grid(int surfaces, int cells, int frames);

// MDC: the header, the frames (only their origins set), then the surfaces laid out as header, triangles, texture
// coordinates, base vertices, compressed vertices, base-frame and compressed-frame tables.
struct TMdcSurface {
    std::string Name;
    std::vector<std::array<int32_t, 3>> Triangles;
    std::vector<std::array<float, 2>> TexCoords;
    std::vector<std::vector<TMd3Vertex>> BaseFrames;
    std::vector<std::vector<std::array<uint8_t, 3>>> CompFrames;
    // Per model frame.
    std::vector<uint16_t> BaseFrameOf, CompFrameOf;
    std::optional<int32_t> VertexCount, TriangleCount, OfsBaseVerts, OfsCompFrameTable, OfsEnd;
};
struct TMdcFile {
    std::string Ident = "IDPC";
    int32_t Version = 2;
    std::vector<TAffineVector> FrameOrigins;
    std::vector<TMdcSurface> Surfaces;
    std::optional<int32_t> FrameCount, SurfaceCount, OfsFrames;
};
std::string Mdc(const TMdcFile& file);
// surfaces surfaces of a grid of cells x cells squares, frames frames, every other one compressed.
TMdcFile MdcGrid(int surfaces, int cells, int frames);

// MS3D version 4 (or the version given): the records in file order, counts from the list sizes.
struct TMs3dVertex {
    TAffineVector Position;
    int8_t BoneID = -1;
};
struct TMs3dTriangle {
    std::array<uint16_t, 3> Vertices;
    std::array<TAffineVector, 3> Normals;
    std::array<float, 3> S, T;
};
struct TMs3dGroup {
    std::string Name;
    std::vector<uint16_t> Triangles;
    int8_t Material = -1;
};
struct TMs3dMaterial {
    std::string Name;
    std::array<float, 4> Ambient{0.2f, 0.2f, 0.2f, 1}, Diffuse{0.8f, 0.8f, 0.8f, 1}, Specular{0, 0, 0, 1},
        Emissive{0, 0, 0, 1};
    float Shininess = 0;
    float Transparency = 1;
    std::string Texture;
};
struct TMs3dKey {
    float Time;
    TAffineVector Value;
};
struct TMs3dJoint {
    std::string Name, Parent;
    TAffineVector Rotation, Position;
    std::vector<TMs3dKey> RotationKeys, TranslationKeys;
};
struct TMs3dFile {
    int32_t Version = 4;
    std::vector<TMs3dVertex> Vertices;
    std::vector<TMs3dTriangle> Triangles;
    std::vector<TMs3dGroup> Groups;
    std::vector<TMs3dMaterial> Materials;
    std::vector<TMs3dJoint> Joints;
};
std::string Ms3d(const TMs3dFile& file);
// A grid of cells x cells squares in two groups of one material, with joints chained joints of keys keys each.
TMs3dFile Ms3dGrid(int cells, int joints, int keys);

} // namespace vx::fixtures
