// Model files written from code: a byte builder for the binary formats, a line builder for the text ones, and
// one writer per format, for the formats' tests, the fuzz seeds and the benchmark's large files.
#pragma once

#include "engine/base/VectorTypes.h"
#include "rtl/ClassesStreams.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx::fixtures {

// Little-endian fields appended to a byte string.
class TBytes {
public:
    TBytes& Int32(int32_t v);
    TBytes& UInt16(uint16_t v);
    TBytes& Single(float v);
    TBytes& Vector(const TAffineVector& v);
    TBytes& Chars(const std::string& s);
    TBytes& Zeros(size_t count);
    TBytes& Byte(uint8_t v);

    const std::string& Data() const { return data_; }
    size_t Size() const { return data_.size(); }
    // The first count bytes.
    std::string Prefix(size_t count) const { return data_.substr(0, count); }

private:
    std::string data_;
};

// Lines joined by line ends.
class TLines {
public:
    explicit TLines(std::string lineEnd = "\n") : lineEnd_(std::move(lineEnd)) {}
    TLines& operator<<(const std::string& line);
    const std::string& Text() const { return text_; }

private:
    std::string lineEnd_;
    std::string text_;
};

// A memory stream holding data, at position 0.
std::unique_ptr<TMemoryStream> StreamOf(const std::string& data);
// The whole content of a memory stream.
std::string BytesOf(TMemoryStream& stream);

struct TTriangle {
    TAffineVector Normal;
    std::array<TAffineVector, 3> Corners;
};

// Binary STL: an 80-byte header (padded with zeros), the count (given, or the number of triangles) and the records.
std::string BinaryStl(const std::vector<TTriangle>& triangles, const std::string& header = "",
                      std::optional<int32_t> count = std::nullopt);
// ASCII STL with the seven lines a facet.
std::string AsciiStl(const std::vector<TTriangle>& triangles);

// OCT: the 20-byte header from the list sizes (or the counts given), the records, the 12-byte trailer.
struct TOctVertex {
    float U, V, LU, LV;
    TAffineVector Pos;
};
struct TOctFace {
    int32_t Start, Num, TextureId, LightmapId;
};
struct TOctFile {
    std::vector<TOctVertex> Vertices;
    std::vector<TOctFace> Faces;
    int Textures = 0;
    // 128 x 128 RGB bytes each.
    std::vector<std::string> Lightmaps;
    int Lights = 0;
    // Counts written in place of the list sizes when not negative.
    std::array<int64_t, 5> Counts{-1, -1, -1, -1, -1};
};
std::string Oct(const TOctFile& file);
// A lightmap whose byte at (row, column, channel) is (row + 3 column + channel + seed) mod 256.
std::string LightmapBytes(int seed);

// NMF: "NMF " and size, the chunks given (name, then 8-byte headers without content), "TRIS", the count (given, or
// the number of triangles) and the records of 96 bytes: corners, normals, texture coordinates.
struct TNmfTriangle {
    std::array<TAffineVector, 3> Corners;
    std::array<TAffineVector, 3> Normals;
    std::array<std::array<float, 2>, 3> TexCoords;
};
std::string Nmf(const std::vector<TNmfTriangle>& triangles, const std::vector<std::string>& chunksBefore = {},
                std::optional<int32_t> count = std::nullopt);

// n triangles over a grid, varied enough to catch crossed fields.
std::vector<TTriangle> SampleTriangles(int n);

// A grid of cells x cells squares, two triangles each, as shared vertices and triangle corners.
struct TIndexedMesh {
    std::vector<TAffineVector> Vertices;
    std::vector<std::array<int32_t, 3>> Faces;
};
TIndexedMesh GridMesh(int cells);

// The text formats of an indexed mesh: PLY (ASCII), TIN (a "t" line a triangle), GTS (three edges a face).
std::string Ply(const TIndexedMesh& mesh);
std::string Tin(const TIndexedMesh& mesh);
std::string Gts(const TIndexedMesh& mesh);
// OBJ: every vertex with a texture coordinate and a normal, the faces in 8 groups of 4 materials taken in turn
// (USEMTL names only: no MTL library), each corner v/t/n with one number for all three.
std::string Obj(const TIndexedMesh& mesh);
// The binary ones: OCT (a fan of three a face, no lightmap), NMF, binary and ASCII STL.
std::string Oct(const TIndexedMesh& mesh);
std::string Nmf(const TIndexedMesh& mesh);
std::vector<TTriangle> Triangles(const TIndexedMesh& mesh);

// Every format's seed files for the fuzz targets: (extension, file name, bytes).
struct TSeed {
    std::string Extension;
    std::string Name;
    std::string Data;
};
std::vector<TSeed> FuzzSeeds();

} // namespace vx::fixtures
