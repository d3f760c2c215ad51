/*
 * Produces small and large model files as strings, so that readers can be run without files on
 * disk. Binary writers chain fields onto TBytes and text writers append lines or plain text, in
 * both cases strictly in file order. The writers that take a TIndexedMesh either print its shared
 * vertices and indexes directly or first unfold it into separate triangles and pass those to the
 * format's own writer. GridMesh supplies such a mesh, and FuzzSeeds gathers one or more samples
 * per format, including those of the morph model writers.
 */
#include "engine/formats/support/ModelFixtures.h"

#include "engine/formats/support/MorphModelFixtures.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace vx::fixtures {

// Shifts an unsigned copy, so the byte order is the same on any host and negative values come out
// in two's complement: -1 gives FF FF FF FF and 258 gives 02 01 00 00.
TBytes& TBytes::Int32(int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        data_.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
    return *this;
}

TBytes& TBytes::UInt16(uint16_t v)
{
    data_.push_back(static_cast<char>(v & 0xFF));
    data_.push_back(static_cast<char>(v >> 8));
    return *this;
}

// Writes the float's bit pattern, so infinities, NaNs and negative zero pass through unchanged.
TBytes& TBytes::Single(float v)
{
    return Int32(std::bit_cast<int32_t>(v));
}

TBytes& TBytes::Vector(const TAffineVector& v)
{
    return Single(v[0]).Single(v[1]).Single(v[2]);
}

TBytes& TBytes::Chars(const std::string& s)
{
    data_ += s;
    return *this;
}

TBytes& TBytes::Zeros(size_t count)
{
    data_.append(count, '\0');
    return *this;
}

TBytes& TBytes::Byte(uint8_t v)
{
    data_.push_back(static_cast<char>(v));
    return *this;
}

TLines& TLines::operator<<(const std::string& line)
{
    text_ += line;
    text_ += lineEnd_;
    return *this;
}

// Writing leaves the position at the end, so it is set back to 0 for the reader. Empty data skips
// the write and gives an empty stream.
std::unique_ptr<TMemoryStream> StreamOf(const std::string& data)
{
    auto stream = std::make_unique<TMemoryStream>();
    if (!data.empty())
        stream->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    stream->SetPosition(0);
    return stream;
}

// Takes the bytes straight from the stream's memory, so the current position neither matters nor
// changes.
std::string BytesOf(TMemoryStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

// A header longer than 80 characters is cut, a shorter one padded, which keeps the count at offset
// 80. Each record is 50 bytes: twelve floats and a zero 16-bit field. A given count changes only
// the number written, so it can promise more or fewer records than follow.
std::string BinaryStl(const std::vector<TTriangle>& triangles, const std::string& header, std::optional<int32_t> count)
{
    TBytes b;
    b.Chars(header.substr(0, 80)).Zeros(80 - std::min<size_t>(header.size(), 80));
    b.Int32(count.value_or(static_cast<int32_t>(triangles.size())));
    for (const TTriangle& t : triangles)
        b.Vector(t.Normal).Vector(t.Corners[0]).Vector(t.Corners[1]).Vector(t.Corners[2]).UInt16(0);
    return b.Data();
}

namespace {

// Nine significant digits are enough for any float to survive the trip to text and back, so a test
// can compare the values read exactly.
std::string Numbers(const TAffineVector& v)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.9g %.9g %.9g", static_cast<double>(v[0]), static_cast<double>(v[1]),
                  static_cast<double>(v[2]));
    return text;
}

} // namespace

std::string AsciiStl(const std::vector<TTriangle>& triangles)
{
    TLines lines;
    lines << "solid fixture";
    for (const TTriangle& t : triangles) {
        lines << "  facet normal " + Numbers(t.Normal) << "    outer loop";
        for (const TAffineVector& c : t.Corners)
            lines << "      vertex " + Numbers(c);
        lines << "    endloop"
              << "  endfacet";
    }
    lines << "endsolid fixture";
    return lines.Text();
}

// Sections follow the order of the header's counts: vertices, faces, textures, lightmaps, lights.
// The records come from the lists and the two integers even when Counts replaces a header number,
// so the two can be made to disagree.
std::string Oct(const TOctFile& file)
{
    TBytes b;
    const int64_t sizes[5] = {static_cast<int64_t>(file.Vertices.size()), static_cast<int64_t>(file.Faces.size()),
                              file.Textures, static_cast<int64_t>(file.Lightmaps.size()), file.Lights};
    // Counts are 64-bit while the field has 32, and a negative entry means "use the list size". To
    // get the field bytes FF FF FF FF, give 4294967295, which is not negative and narrows to -1.
    for (int i = 0; i < 5; ++i)
        b.Int32(static_cast<int32_t>(file.Counts[static_cast<size_t>(i)] >= 0 ? file.Counts[static_cast<size_t>(i)]
                                                                              : sizes[i]));
    for (const TOctVertex& v : file.Vertices)
        b.Single(v.U).Single(v.V).Single(v.LU).Single(v.LV).Vector(v.Pos);
    // The last four floats are the same for each face and are not worked out from its vertices.
    for (const TOctFace& f : file.Faces)
        b.Int32(f.Start).Int32(f.Num).Int32(f.TextureId).Int32(f.LightmapId).Single(0).Single(0).Single(1).Single(0);
    // A texture record is its number and a 64-byte name field: "texture0" is 8 characters,
    // followed by 56 zeros.
    for (int i = 0; i < file.Textures; ++i) {
        const std::string name = "texture" + std::to_string(i);
        b.Int32(i).Chars(name).Zeros(64 - name.size());
    }
    for (size_t i = 0; i < file.Lightmaps.size(); ++i)
        b.Int32(static_cast<int32_t>(i)).Chars(file.Lightmaps[i]);
    for (int i = 0; i < file.Lights; ++i)
        b.Vector({1, 2, 3}).Vector({1, 1, 1}).Int32(100);
    b.Zeros(12);
    return b.Data();
}

// The factor 3 on the column makes swapped axes show: with seed 0 and channel 0, row 1 column 2
// holds 7, but row 2 column 1 holds 5. Values wrap at 256.
std::string LightmapBytes(int seed)
{
    std::string map(128 * 128 * 3, '\0');
    for (int row = 0; row < 128; ++row)
        for (int column = 0; column < 128; ++column)
            for (int channel = 0; channel < 3; ++channel)
                map[static_cast<size_t>((row * 128 + column) * 3 + channel)] =
                    static_cast<char>((row + 3 * column + channel + seed) & 0xFF);
    return map;
}

// Both size fields are computed from the real number of triangles, so a given count alters the
// count field alone. For one triangle they are 112 and 104. A record's 96 bytes are 36 for the
// corners, 36 for the normals and 24 for the texture coordinates.
std::string Nmf(const std::vector<TNmfTriangle>& triangles, const std::vector<std::string>& chunksBefore,
                std::optional<int32_t> count)
{
    TBytes b;
    const auto n = static_cast<int32_t>(triangles.size());
    b.Chars("NMF ").Int32(96 * n + 16);
    for (const std::string& chunk : chunksBefore)
        b.Chars(chunk.substr(0, 4)).Int32(0);
    b.Chars("TRIS").Int32(96 * n + 8).Int32(count.value_or(n));
    for (const TNmfTriangle& t : triangles) {
        for (const TAffineVector& c : t.Corners)
            b.Vector(c);
        for (const TAffineVector& c : t.Normals)
            b.Vector(c);
        for (const auto& c : t.TexCoords)
            b.Single(c[0]).Single(c[1]);
    }
    return b.Data();
}

// Triangle i stands at x = i mod 1000, y = i / 1000, so 2005 starts at (5, 2). The corner heights
// 0.5, 0.25 and 0.125 differ, which exposes swapped corners, and are exact in binary. A negative n
// gives an empty list.
std::vector<TTriangle> SampleTriangles(int n)
{
    std::vector<TTriangle> result;
    result.reserve(static_cast<size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        const auto x = static_cast<float>(i % 1000);
        const auto y = static_cast<float>(i / 1000);
        // Counter-clockwise seen from +z, normal +z; every third one given with its normal reversed.
        TTriangle t{{0, 0, i % 3 == 2 ? -1.0f : 1.0f}, {{{x, y, 0.5f}, {x + 1, y, 0.25f}, {x, y + 1, 0.125f}}}};
        result.push_back(t);
    }
    return result;
}

// Vertices go row by row, so vertex (x, y) has index y * side + x, which the faces below rely on.
// Heights repeat through eleven steps from 0 to 1.25: x 2, y 1 gives 17 mod 11 = 6, so 0.75.
TIndexedMesh GridMesh(int cells)
{
    TIndexedMesh mesh;
    const int side = cells + 1;
    mesh.Vertices.reserve(static_cast<size_t>(side) * static_cast<size_t>(side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            mesh.Vertices.push_back({0.5f * static_cast<float>(x), 0.25f * static_cast<float>(y),
                                     static_cast<float>((x * 7 + y * 3) % 11) * 0.125f});
    mesh.Faces.reserve(2 * static_cast<size_t>(cells) * static_cast<size_t>(cells));
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x) {
            // Here d is the corner opposite a. In a grid of 2 cells the last cell has a 4, b 5, c
            // 7, d 8 and gives (4, 5, 8) and (4, 8, 7), both counter-clockwise seen from +z.
            const int32_t a = y * side + x, b = a + 1, c = a + side, d = c + 1;
            mesh.Faces.push_back({a, b, d});
            mesh.Faces.push_back({a, d, c});
        }
    return mesh;
}

namespace {

// Prints six significant digits, fewer than Numbers does, so coordinates that need more are
// rounded. The returned length is used as it stands, which requires the buffer to hold the longest
// three numbers; they need under 50 characters.
void AppendVector(std::string& text, const TAffineVector& v)
{
    char number[112];
    const int n = std::snprintf(number, sizeof number, "%g %g %g", static_cast<double>(v[0]), static_cast<double>(v[1]),
                                static_cast<double>(v[2]));
    text.append(number, static_cast<size_t>(n));
}

} // namespace

std::string Ply(const TIndexedMesh& mesh)
{
    std::string text = "ply\nformat ascii 1.0\nelement vertex " + std::to_string(mesh.Vertices.size()) +
                       "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
                       std::to_string(mesh.Faces.size()) + "\nproperty list uchar int vertex_indices\nend_header\n";
    for (const TAffineVector& v : mesh.Vertices) {
        AppendVector(text, v);
        text += '\n';
    }
    for (const auto& f : mesh.Faces)
        text += "3 " + std::to_string(f[0]) + " " + std::to_string(f[1]) + " " + std::to_string(f[2]) + "\n";
    return text;
}

std::string Obj(const TIndexedMesh& mesh)
{
    std::string text = "# grid\n";
    for (const TAffineVector& v : mesh.Vertices) {
        text += "v ";
        AppendVector(text, v);
        text += "\nvt ";
        AppendVector(text, {v[0] * 0.01f, v[1] * 0.01f, 0});
        text += "\nvn 0 0 1\n";
    }
    constexpr size_t cGroups = 8;
    // Rounded up, so the group number stays below 8; 18 faces make 3 a group and therefore 6
    // groups. An empty mesh gives 0 here, but then the loop that divides by it does not run.
    const size_t perGroup = (mesh.Faces.size() + cGroups - 1) / cGroups;
    for (size_t i = 0; i < mesh.Faces.size(); ++i) {
        if (i % perGroup == 0) {
            const size_t group = i / perGroup;
            text += "g part" + std::to_string(group) + "\nusemtl material" + std::to_string(group % 4) + "\n";
        }
        text += "f";
        for (int32_t corner : mesh.Faces[i]) {
            // OBJ numbers from 1. One number serves position, texture coordinate and normal
            // because the three were written together for each vertex.
            const std::string n = std::to_string(corner + 1);
            text += ' ' + n + '/' + n + '/' + n;
        }
        text += '\n';
    }
    return text;
}

// The format has no indexes, so a vertex shared by several faces is printed again for each.
std::string Tin(const TIndexedMesh& mesh)
{
    std::string text;
    for (const auto& f : mesh.Faces) {
        text += "t";
        for (int32_t corner : f) {
            text += ' ';
            AppendVector(text, mesh.Vertices[static_cast<size_t>(corner)]);
        }
        text += '\n';
    }
    return text;
}

std::string Gts(const TIndexedMesh& mesh)
{
    // Three edges of its own a face: (a b), (b c), (c a), numbered from 1.
    const size_t faces = mesh.Faces.size();
    std::string text =
        std::to_string(mesh.Vertices.size()) + " " + std::to_string(3 * faces) + " " + std::to_string(faces) + "\n";
    for (const TAffineVector& v : mesh.Vertices) {
        AppendVector(text, v);
        text += '\n';
    }
    // For k = 2 the second end wraps round to the first corner. An edge shared by two faces is
    // written twice, once for each, which lets face i simply name edges 3i + 1 to 3i + 3.
    for (const auto& f : mesh.Faces)
        for (int k = 0; k < 3; ++k)
            text += std::to_string(f[static_cast<size_t>(k)] + 1) + " " +
                    std::to_string(f[static_cast<size_t>((k + 1) % 3)] + 1) + "\n";
    for (size_t i = 0; i < faces; ++i)
        text += std::to_string(3 * i + 1) + " " + std::to_string(3 * i + 2) + " " + std::to_string(3 * i + 3) + "\n";
    return text;
}

std::string Oct(const TIndexedMesh& mesh)
{
    TOctFile file;
    for (const auto& f : mesh.Faces) {
        // The start is taken before the face's corners are added, so the faces begin at 0, 3, 6
        // and so on, and no vertex is shared.
        file.Faces.push_back({static_cast<int32_t>(file.Vertices.size()), 3, 0, -1});
        for (int32_t corner : f) {
            const TAffineVector& p = mesh.Vertices[static_cast<size_t>(corner)];
            // The lightmap pair is the texture pair swapped, so a reader that mixes the two up
            // gives visibly different values.
            file.Vertices.push_back({p[0], p[1], p[1], p[0], p});
        }
    }
    return Oct(file);
}

// The normal is a fixed +z, not derived from the corners, although the grid's heights tilt its
// triangles.
std::vector<TTriangle> Triangles(const TIndexedMesh& mesh)
{
    std::vector<TTriangle> result;
    result.reserve(mesh.Faces.size());
    for (const auto& f : mesh.Faces)
        result.push_back({{0, 0, 1},
                          {{mesh.Vertices[static_cast<size_t>(f[0])], mesh.Vertices[static_cast<size_t>(f[1])],
                            mesh.Vertices[static_cast<size_t>(f[2])]}}});
    return result;
}

std::string Nmf(const TIndexedMesh& mesh)
{
    std::vector<TNmfTriangle> triangles;
    triangles.reserve(mesh.Faces.size());
    // Unfolds the mesh through Triangles and repeats the face normal at all three corners.
    for (const TTriangle& t : Triangles(mesh))
        triangles.push_back({t.Corners, {t.Normal, t.Normal, t.Normal}, {{{0, 0}, {1, 0}, {0, 1}}}});
    return Nmf(triangles);
}

std::vector<TSeed> FuzzSeeds()
{
    const TIndexedMesh small = GridMesh(2);
    TOctFile lit;
    lit.Vertices = {{0, 0, 0, 0, {0, 0, 0}}, {1, 0, 1, 0, {1, 0, 0}}, {1, 1, 1, 1, {1, 1, 0}}, {0, 1, 0, 1, {0, 1, 0}}};
    // One face of four vertices uses lightmap 0; the other, of three, has no lightmap and shares
    // the same vertices.
    lit.Faces = {{0, 4, 0, 0}, {0, 3, 0, -1}};
    lit.Textures = 1;
    lit.Lightmaps = {LightmapBytes(1)};
    lit.Lights = 1;
    // Some samples are deliberately awkward: the binary STL's header begins with "solid" as an
    // ASCII file would, the OBJ mixes full, partial and negative corner references, and the ASE
    // has a decimal comma. The OBJ's zero byte is added as a std::string because a plain literal
    // would end there when converted.
    return {
        {"stl", "binary", BinaryStl(Triangles(small), "solid binary")},
        {"stl", "ascii", AsciiStl(SampleTriangles(3))},
        {"ply", "grid", Ply(small)},
        {"ply", "quads",
         "ply\nformat ascii 1.0\nelement vertex 4\nelement face 1\nend_header\n0 0 0\n1 0 0\n1 1 0\n"
         "0 1 0\n4 0 1 2 3\n"},
        {"tin", "grid", Tin(small)},
        {"gts", "grid", Gts(small)},
        {"oct", "grid", Oct(small)},
        {"oct", "lightmapped", Oct(lit)},
        {"nmf", "grid", Nmf(small)},
        {"obj", "groups",
         "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 1\nvt 0 0\nvt 1 1\ng a\nusemtl red\n"
         "f 1/1/1 2/2/1 3//1 4\nt 1 2 3 4\nq 1\nf -1 -2 -3\n" +
             std::string(1, '\0') + "newmtl red\nKa 0.1 0.2 0.3\nKd 1 0 0\nd 0.5\nillum 2\nKs 1 1 1\nNs 20\n"},
        {"md2", "grid", Md2(Md2Grid(2, 3))},
        {"md3", "grid", Md3(Md3Grid(2, 2, 2))},
        {"mdc", "grid", Mdc(MdcGrid(2, 2, 3))},
        {"ms3d", "grid", Ms3d(Ms3dGrid(2, 3, 2))},
        {"ase", "box",
         "*3DSMAX_ASCIIEXPORT 200\n*MATERIAL_LIST {\n\t*MATERIAL 0 {\n\t\t*MATERIAL_NAME \"Stone\"\n"
         "\t\t*MATERIAL_DIFFUSE 0.5 0.5 0.5\n\t\t*SUBMATERIAL 0 {\n\t\t\t*MATERIAL_NAME \"s\"\n\t\t}\n"
         "\t\t*MAP_DIFFUSE {\n\t\t\t*BITMAP \"d.bmp\"\n\t\t}\n\t\t*MAP_AMBIENT {\n\t\t\t*BITMAP \"l.bmp\"\n"
         "\t\t}\n\t}\n}\n*GEOMOBJECT {\n\t*NODE_NAME \"Box01\"\n\t*MESH {\n\t\t*MESH_VERTEX_LIST {\n"
         "\t\t\t*MESH_VERTEX 0 0 0 0\n\t\t\t*MESH_VERTEX 1 1 0 0\n\t\t\t*MESH_VERTEX 2 1 1 0\n\t\t}\n"
         "\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0: A: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 1 *MESH_SMOOTHING 1 "
         "*MESH_MTLID 0\n\t\t}\n\t\t*MESH_TVERTLIST {\n\t\t\t*MESH_TVERT 0 0 0 0\n\t\t\t*MESH_TVERT 1 1 0 0\n"
         "\t\t}\n\t\t*MESH_TFACELIST {\n\t\t\t*MESH_TFACE 0 0 1 1\n\t\t}\n\t\t*MESH_MAPPINGCHANNEL 2 {\n"
         "\t\t\t*MESH_TVERTLIST {\n\t\t\t\t*MESH_TVERT 0 0,5 0 0\n\t\t\t}\n\t\t\t*MESH_TFACELIST {\n"
         "\t\t\t\t*MESH_TFACE 0 0 0 0\n\t\t\t}\n\t\t}\n\t\t*MESH_NORMALS {\n\t\t\t*MESH_FACENORMAL 0 0 0 1\n"
         "\t\t\t\t*MESH_VERTEXNORMAL 0 0 0 1\n\t\t\t\t*MESH_VERTEXNORMAL 1 0 0 1\n"
         "\t\t\t\t*MESH_VERTEXNORMAL 2 0 0 1\n\t\t}\n\t}\n\t*MATERIAL_REF 0\n}\n"},
    };
}

} // namespace vx::fixtures
