/*
 * Writes MD2, MD3, MDC and MS3D models as byte strings from description structs, and builds
 * grid-shaped descriptions to feed the writers. A writer goes through its struct in file order,
 * with sizes and offsets worked out from the list lengths before the header that holds them. Apart
 * from MD2's vertex count and frame size, the optional fields replace just the number written and
 * not the data after it, so a header can be made to disagree with its content. MdcGrid derives its
 * model from Md3Grid; the other grids start from nothing.
 */
#include "engine/formats/support/MorphModelFixtures.h"

#include <algorithm>

namespace vx::fixtures {

namespace {

// The cast keeps the two's complement bits, so -2 becomes FE FF. Since the builder is returned,
// nested calls write from the inside out: the innermost value comes first in the file.
TBytes& Int16(TBytes& bytes, int16_t v)
{
    return bytes.UInt16(static_cast<uint16_t>(v));
}

// A fixed-width character field: the text, cut or padded with zeros.
TBytes& Field(TBytes& bytes, const std::string& text, size_t width)
{
    return bytes.Chars(text.substr(0, width)).Zeros(width - std::min(width, text.size()));
}

} // namespace

// The header is 68 bytes, seventeen 4-byte fields, followed by skins, texture coordinates,
// triangles and frames without gaps.
std::string Md2(const TMd2File& file)
{
    // Taken from the first frame, so the other frames should have as many vertices. A given count
    // also feeds the default frame size below.
    const int32_t vertexCount =
        file.VertexCount.value_or(file.Frames.empty() ? 0 : static_cast<int32_t>(file.Frames[0].Vertices.size()));
    // A frame is 24 bytes of scale and translation, a 16-byte name and 4 bytes a vertex: 9
    // vertices make 76.
    const int32_t frameSize = file.FrameSize.value_or(40 + 4 * vertexCount);
    TBytes bytes;
    bytes.Chars("IDP2").Int32(8).Int32(file.SkinWidth).Int32(file.SkinHeight).Int32(frameSize);
    bytes.Int32(file.SkinCount.value_or(file.Skins));
    bytes.Int32(vertexCount);
    bytes.Int32(file.TexCoordCount.value_or(static_cast<int32_t>(file.TexCoords.size())));
    bytes.Int32(file.TriangleCount.value_or(static_cast<int32_t>(file.Triangles.size())));
    bytes.Int32(0); // GL commands
    bytes.Int32(file.FrameCount.value_or(static_cast<int32_t>(file.Frames.size())));
    bytes.Zeros(6 * 4); // offsets, not read
    for (int i = 0; i < file.Skins; ++i)
        Field(bytes, "skin" + std::to_string(i) + ".pcx", 64);
    for (const auto& st : file.TexCoords)
        Int16(Int16(bytes, st[0]), st[1]);
    for (const auto& triangle : file.Triangles)
        for (int16_t v : triangle)
            Int16(bytes, v);
    for (const TMd2Frame& frame : file.Frames) {
        bytes.Vector(frame.Scale).Vector(frame.Translate);
        Field(bytes, frame.Name, 16);
        for (const auto& v : frame.Vertices)
            bytes.Byte(v[0]).Byte(v[1]).Byte(v[2]).Byte(0);
        // Fills the frame up to the declared size: 100 with 9 vertices adds 24 zeros. A declared
        // size smaller than the data cuts nothing, and the frame is written whole.
        if (frameSize > 40 + 4 * static_cast<int32_t>(frame.Vertices.size()))
            bytes.Zeros(static_cast<size_t>(frameSize - 40 - 4 * static_cast<int32_t>(frame.Vertices.size())));
    }
    return bytes.Data();
}

// Indexes are signed 16-bit, so cells may go up to 180, which makes 181 x 181 = 32761 vertices.
// Within that limit the x and y bytes of the vertices fit as well.
TMd2File Md2Grid(int cells, int frames)
{
    TMd2File file;
    const int side = cells + 1;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            file.TexCoords.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x) {
            const auto a = static_cast<int16_t>(y * side + x);
            const auto b = static_cast<int16_t>(a + 1);
            const auto c = static_cast<int16_t>(a + side);
            const auto d = static_cast<int16_t>(c + 1);
            // The first three numbers index vertices and the last three texture coordinates; they
            // agree because both lists run over the grid in the same order.
            file.Triangles.push_back({a, b, d, a, b, d});
            file.Triangles.push_back({a, d, c, a, d, c});
        }
    for (int f = 0; f < frames; ++f) {
        TMd2Frame frame;
        frame.Scale = {0.5f, 0.5f, 0.25f};
        frame.Translate = {-1, -1, 0};
        // Names repeat after 100 frames, so the name of frame 100 is again "frame0".
        frame.Name = "frame" + std::to_string(f % 100);
        // The height byte grows by one each frame, so successive frames differ at all vertices, by
        // 0.25 after scaling. It wraps at 256.
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                frame.Vertices.push_back(
                    {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>((x * y + f) & 0xFF)});
        file.Frames.push_back(std::move(frame));
    }
    return file;
}

// The file header and each surface header are both 108 bytes. File offsets count from the start of
// the file, surface offsets from the start of their surface.
std::string Md3(const TMd3File& file)
{
    TBytes bytes;
    Field(bytes, file.Ident, 4).Int32(file.Version);
    Field(bytes, "model", 64).Int32(0).Int32(file.Frames).Int32(file.Tags);
    bytes.Int32(file.SurfaceCount.value_or(static_cast<int32_t>(file.Surfaces.size())));
    // Skins, then the offsets of the frames, tags, surfaces and end, which other readers follow.
    const int32_t ofsTags = 108 + 56 * file.Frames;
    // A tag record of 112 bytes exists for each tag in each frame: 2 frames and 1 tag put the tags
    // at 220 and the surfaces at 444.
    const int32_t ofsSurfaces = ofsTags + 112 * file.Frames * file.Tags;
    // Adds up the surfaces in advance, since the end offset is written before them. The factor 1 +
    // frames covers the texture coordinates and one 8-byte vertex set per frame: without shaders,
    // 8 triangles, 9 vertices and 2 frames take 108 + 96 + 216 = 420 bytes. The terms must match
    // what the loop below writes.
    int32_t ofsEnd = ofsSurfaces;
    for (const TMd3Surface& s : file.Surfaces)
        ofsEnd += 108 + 68 * s.Shaders + 12 * static_cast<int32_t>(s.Triangles.size()) +
                  8 * static_cast<int32_t>(s.TexCoords.size()) * (1 + static_cast<int32_t>(s.Frames.size()));
    bytes.Int32(0).Int32(108).Int32(ofsTags).Int32(ofsSurfaces).Int32(ofsEnd);
    // Frame and tag records are all zeros; only their space matters to the offsets above.
    bytes.Zeros(static_cast<size_t>(file.Frames) * 56 + static_cast<size_t>(file.Frames * file.Tags) * 112);
    for (const TMd3Surface& s : file.Surfaces) {
        // The number of texture coordinates stands for the vertex count, so each frame needs
        // exactly as many vertices for the offsets to hold.
        const auto vertexCount = static_cast<int32_t>(s.TexCoords.size());
        const int32_t ofsTriangles = 108 + 68 * s.Shaders;
        const int32_t ofsST = ofsTriangles + 12 * static_cast<int32_t>(s.Triangles.size());
        const int32_t ofsXYZ = ofsST + 8 * vertexCount;
        // Relative to this surface, and hiding the file-wide value of the same name. A replaced
        // end offset does not move the next surface, which still follows directly.
        const int32_t ofsEnd = ofsXYZ + 8 * vertexCount * static_cast<int32_t>(s.Frames.size());
        Field(bytes, "IDP3", 4);
        Field(bytes, s.Name, 64).Int32(0);
        bytes.Int32(s.FrameCount.value_or(static_cast<int32_t>(s.Frames.size()))).Int32(s.Shaders);
        bytes.Int32(s.VertexCount.value_or(vertexCount));
        bytes.Int32(s.TriangleCount.value_or(static_cast<int32_t>(s.Triangles.size())));
        bytes.Int32(s.OfsTriangles.value_or(ofsTriangles)).Int32(108).Int32(s.OfsST.value_or(ofsST));
        bytes.Int32(s.OfsXYZ.value_or(ofsXYZ)).Int32(s.OfsEnd.value_or(ofsEnd));
        for (int i = 0; i < s.Shaders; ++i)
            Field(bytes, "shader", 64).Int32(i);
        for (const auto& t : s.Triangles)
            bytes.Int32(t[0]).Int32(t[1]).Int32(t[2]);
        for (const auto& st : s.TexCoords)
            bytes.Single(st[0]).Single(st[1]);
        for (const auto& frame : s.Frames)
            for (const TMd3Vertex& v : frame) {
                Int16(Int16(Int16(bytes, v.X), v.Y), v.Z);
                bytes.Byte(v.N0).Byte(v.N1);
            }
    }
    return bytes.Data();
}

// A cell is 64 units wide, which is 1 after MD3's scale of 1/64. Coordinates are signed 16-bit, so
// cells may go up to 511, and it must be at least 1 because the texture coordinates divide by it.
TMd3File Md3Grid(int surfaces, int cells, int frames)
{
    TMd3File file;
    file.Frames = frames;
    file.Tags = 1;
    const int side = cells + 1;
    for (int n = 0; n < surfaces; ++n) {
        TMd3Surface s;
        s.Name = "surface" + std::to_string(n);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                s.TexCoords.push_back({static_cast<float>(x) / static_cast<float>(cells),
                                       static_cast<float>(y) / static_cast<float>(cells)});
        for (int y = 0; y < cells; ++y)
            for (int x = 0; x < cells; ++x) {
                const int32_t a = y * side + x;
                s.Triangles.push_back({a, a + 1, a + side + 1});
                s.Triangles.push_back({a, a + side + 1, a + side});
            }
        for (int f = 0; f < frames; ++f) {
            std::vector<TMd3Vertex> frame;
            // The frame number goes into both the height and the first normal byte, and the column
            // into the second, so a mixed-up frame or vertex shows in the values.
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    frame.push_back({static_cast<int16_t>(x * 64), static_cast<int16_t>(y * 64),
                                     static_cast<int16_t>((x + y + f) % 256), static_cast<uint8_t>(f),
                                     static_cast<uint8_t>(x)});
            s.Frames.push_back(std::move(frame));
        }
        file.Surfaces.push_back(std::move(s));
    }
    return file;
}

// The file header is 112 bytes and a frame record 56: 24 zeros, the origin at offset 24, then 20
// zeros. Surfaces follow the frames directly, with no tags or skins.
std::string Mdc(const TMdcFile& file)
{
    const auto frameCount = static_cast<int32_t>(file.FrameOrigins.size());
    TBytes bytes;
    Field(bytes, file.Ident, 4).Int32(file.Version);
    Field(bytes, "model", 64).Int32(0).Int32(file.FrameCount.value_or(frameCount)).Int32(0);
    bytes.Int32(file.SurfaceCount.value_or(static_cast<int32_t>(file.Surfaces.size()))).Int32(0);
    bytes.Int32(file.OfsFrames.value_or(112)).Int32(0).Int32(0).Int32(112 + 56 * frameCount).Int32(0);
    for (const TAffineVector& origin : file.FrameOrigins)
        bytes.Zeros(24).Vector(origin).Zeros(20);
    for (const TMdcSurface& s : file.Surfaces) {
        const auto vertexCount = static_cast<int32_t>(s.TexCoords.size());
        // The surface header is 124 bytes and the blocks follow in the order of these offsets.
        // With 8 triangles, 9 vertices, 3 base frames, 1 compressed frame and 3 entries in each
        // table they are 124, 220, 292, 508, 544, 550 and the end at 556. Changing the write order
        // below means changing this chain too.
        const int32_t ofsTriangles = 124;
        const int32_t ofsST = ofsTriangles + 12 * static_cast<int32_t>(s.Triangles.size());
        const int32_t ofsBase = ofsST + 8 * vertexCount;
        const int32_t ofsComp = ofsBase + 8 * vertexCount * static_cast<int32_t>(s.BaseFrames.size());
        const int32_t ofsBaseTable = ofsComp + 4 * vertexCount * static_cast<int32_t>(s.CompFrames.size());
        const int32_t ofsCompTable = ofsBaseTable + 2 * static_cast<int32_t>(s.BaseFrameOf.size());
        const int32_t ofsEnd = ofsCompTable + 2 * static_cast<int32_t>(s.CompFrameOf.size());
        Field(bytes, "IDPC", 4);
        Field(bytes, s.Name, 64).Int32(0);
        // The compressed count comes before the base count, the reverse of the order in which the
        // two blocks are stored.
        bytes.Int32(static_cast<int32_t>(s.CompFrames.size())).Int32(static_cast<int32_t>(s.BaseFrames.size()));
        bytes.Int32(0).Int32(s.VertexCount.value_or(vertexCount));
        bytes.Int32(s.TriangleCount.value_or(static_cast<int32_t>(s.Triangles.size())));
        bytes.Int32(ofsTriangles).Int32(124).Int32(ofsST).Int32(s.OfsBaseVerts.value_or(ofsBase)).Int32(ofsComp);
        bytes.Int32(ofsBaseTable).Int32(s.OfsCompFrameTable.value_or(ofsCompTable)).Int32(s.OfsEnd.value_or(ofsEnd));
        for (const auto& t : s.Triangles)
            bytes.Int32(t[0]).Int32(t[1]).Int32(t[2]);
        for (const auto& st : s.TexCoords)
            bytes.Single(st[0]).Single(st[1]);
        for (const auto& frame : s.BaseFrames)
            for (const TMd3Vertex& v : frame) {
                Int16(Int16(Int16(bytes, v.X), v.Y), v.Z);
                bytes.Byte(v.N0).Byte(v.N1);
            }
        for (const auto& frame : s.CompFrames)
            for (const auto& c : frame)
                bytes.Byte(c[0]).Byte(c[1]).Byte(c[2]).Byte(0);
        // These tables give, for each frame of the model, the number of its base frame and of its
        // compressed frame.
        for (uint16_t n : s.BaseFrameOf)
            bytes.UInt16(n);
        for (uint16_t n : s.CompFrameOf)
            bytes.UInt16(n);
    }
    return bytes.Data();
}

TMdcFile MdcGrid(int surfaces, int cells, int frames)
{
    const TMd3File md3 = Md3Grid(surfaces, cells, frames);
    TMdcFile file;
    for (int f = 0; f < frames; ++f)
        file.FrameOrigins.push_back({0, 0, static_cast<float>(f)});
    for (const TMd3Surface& m : md3.Surfaces) {
        TMdcSurface s;
        s.Name = m.Name;
        s.Triangles = m.Triangles;
        s.TexCoords = m.TexCoords;
        s.BaseFrames = m.Frames;
        // Each frame has a base frame of its own, and the odd ones a compressed frame on top.
        // 0xFFFF marks the even ones as having none. Since one is added at each odd f, f / 2 is
        // its position: frame 1 uses 0 and frame 3 uses 1. The three bytes differ so that swapped
        // axes show.
        for (int f = 0; f < frames; ++f) {
            s.BaseFrameOf.push_back(static_cast<uint16_t>(f));
            s.CompFrameOf.push_back(f % 2 == 0 ? uint16_t{0xFFFF} : static_cast<uint16_t>(f / 2));
            if (f % 2 == 1)
                s.CompFrames.emplace_back(m.TexCoords.size(), std::array<uint8_t, 3>{129, 128, 127});
        }
        file.Surfaces.push_back(std::move(s));
    }
    return file;
}

// Sections run in fixed order, each led by a 16-bit count taken from its list, so no list may
// exceed 65535 entries. There are no offsets: a reader reaches a section by going through those
// before it, and one wrong field width shifts all the rest.
std::string Ms3d(const TMs3dFile& file)
{
    TBytes bytes;
    bytes.Chars("MS3D000000").Int32(file.Version);
    bytes.UInt16(static_cast<uint16_t>(file.Vertices.size()));
    // A vertex is 15 bytes. A BoneID of -1, meaning no joint, is stored as FF.
    for (const TMs3dVertex& v : file.Vertices)
        bytes.Byte(0).Vector(v.Position).Byte(static_cast<uint8_t>(v.BoneID)).Byte(1);
    bytes.UInt16(static_cast<uint16_t>(file.Triangles.size()));
    for (const TMs3dTriangle& t : file.Triangles) {
        bytes.UInt16(0).UInt16(t.Vertices[0]).UInt16(t.Vertices[1]).UInt16(t.Vertices[2]);
        for (const TAffineVector& n : t.Normals)
            bytes.Vector(n);
        // The three S values come together and then the three T values, not in pairs by corner.
        for (float s : t.S)
            bytes.Single(s);
        for (float v : t.T)
            bytes.Single(v);
        bytes.Byte(1).Byte(0);
    }
    bytes.UInt16(static_cast<uint16_t>(file.Groups.size()));
    for (const TMs3dGroup& g : file.Groups) {
        bytes.Byte(0);
        Field(bytes, g.Name, 32).UInt16(static_cast<uint16_t>(g.Triangles.size()));
        for (uint16_t t : g.Triangles)
            bytes.UInt16(t);
        bytes.Byte(static_cast<uint8_t>(g.Material));
    }
    bytes.UInt16(static_cast<uint16_t>(file.Materials.size()));
    for (const TMs3dMaterial& m : file.Materials) {
        Field(bytes, m.Name, 32);
        // The order of this list is the file's order: ambient, diffuse, specular, emissive.
        for (const auto* c : {&m.Ambient, &m.Diffuse, &m.Specular, &m.Emissive})
            for (float f : *c)
                bytes.Single(f);
        bytes.Single(m.Shininess).Single(m.Transparency).Byte(0);
        Field(bytes, m.Texture, 128);
        Field(bytes, "", 128);
    }
    // Animation settings between materials and joints: 24 frames a second, current time 0 and a
    // total of 0 frames, whatever keys the joints have.
    bytes.Single(24).Single(0).Int32(0);
    bytes.UInt16(static_cast<uint16_t>(file.Joints.size()));
    for (const TMs3dJoint& j : file.Joints) {
        bytes.Byte(0);
        Field(bytes, j.Name, 32);
        Field(bytes, j.Parent, 32).Vector(j.Rotation).Vector(j.Position);
        // Both key counts come before either list, so a reader knows where the rotations end and
        // the translations begin.
        bytes.UInt16(static_cast<uint16_t>(j.RotationKeys.size()))
            .UInt16(static_cast<uint16_t>(j.TranslationKeys.size()));
        for (const TMs3dKey& k : j.RotationKeys)
            bytes.Single(k.Time).Vector(k.Value);
        for (const TMs3dKey& k : j.TranslationKeys)
            bytes.Single(k.Time).Vector(k.Value);
    }
    return bytes.Data();
}

// The 16-bit triangle count is the tightest limit: 181 cells give 65522 triangles, 182 would pass
// 65535.
TMs3dFile Ms3dGrid(int cells, int joints, int keys)
{
    TMs3dFile file;
    const int side = cells + 1;
    // Joints take vertical strips of the grid from left to right: 2 joints over 5 columns give 0,
    // 0, 0, 1, 1. The remainder by 128 keeps the number within a signed byte, and without joints
    // each vertex gets -1.
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            file.Vertices.push_back({{static_cast<float>(x), static_cast<float>(y), 0},
                                     static_cast<int8_t>(joints > 0 ? (x * joints / side) % 128 : -1)});
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x) {
            const auto a = static_cast<uint16_t>(y * side + x);
            const auto b = static_cast<uint16_t>(a + 1);
            const auto c = static_cast<uint16_t>(a + side);
            const auto d = static_cast<uint16_t>(c + 1);
            const TAffineVector up{0, 0, 1};
            // S and T list the corners in the order of the indexes: a (0, 0), b (1, 0), d (1, 1)
            // here, and a, d, c (0, 1) in the next, so the texture fills each cell once.
            file.Triangles.push_back({{a, b, d}, {up, up, up}, {0, 1, 1}, {0, 0, 1}});
            file.Triangles.push_back({{a, d, c}, {up, up, up}, {0, 1, 0}, {0, 1, 1}});
        }
    TMs3dGroup first{"first", {}, 0};
    TMs3dGroup second{"second", {}, 0};
    // Even triangles, the a-b-d halves, go to the first group and odd ones to the second, so both
    // groups reach over the whole grid and share material 0.
    for (size_t t = 0; t < file.Triangles.size(); ++t)
        (t % 2 == 0 ? first : second).Triangles.push_back(static_cast<uint16_t>(t));
    file.Groups = {first, second};
    file.Materials.push_back({});
    file.Materials[0].Name = "grid";
    for (int j = 0; j < joints; ++j) {
        TMs3dJoint joint;
        joint.Name = "joint" + std::to_string(j);
        // The joints form one chain linked by name, and the root has an empty parent. Parents are
        // written before their children.
        joint.Parent = j > 0 ? "joint" + std::to_string(j - 1) : "";
        joint.Rotation = {0, 0, 0.01f * static_cast<float>(j)};
        joint.Position = {1, 0, 0};
        for (int k = 0; k < keys; ++k) {
            // Rotation changes around x and translation along y, so exchanged key lists can be
            // told apart from key 1 on; key 0 is zero in both.
            joint.RotationKeys.push_back({static_cast<float>(k), {0.001f * static_cast<float>(k), 0, 0}});
            joint.TranslationKeys.push_back({static_cast<float>(k), {0, 0.001f * static_cast<float>(k), 0}});
        }
        file.Joints.push_back(std::move(joint));
    }
    return file;
}

} // namespace vx::fixtures
