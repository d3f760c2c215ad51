/*
 * Writes Ghoul2 mesh and animation files from plain records. Both formats locate their blocks by
 * byte offsets, so variable parts are built or measured before the fields that point to them are
 * written. A mesh file takes its surfaces level by level, each surface laid out as a block with
 * offsets from its own start. An animation file stores poses in a pool and lets each frame and
 * bone pick one by number. Generators for larger models and the fuzz seeds feed these two writers.
 */
#include "engine/formats/support/GL2Fixtures.h"

namespace vx::fixtures {

namespace {

// Cuts or pads a name to its field. A name that fills the whole width is left without a closing
// NUL.
std::string Fixed(const std::string& s, size_t width)
{
    std::string r = s.substr(0, width);
    r.resize(width, '\0');
    return r;
}

std::string Surface(const TGLMSurfaceRecord& s, int32_t index)
{
    const auto vertices = static_cast<int32_t>(s.Vertices.size());
    const auto triangles = static_cast<int32_t>(s.Triangles.size());
    const auto refs = static_cast<int32_t>(s.BoneReferences.size());
    // The surface header is the tag and nine integers, 40 bytes. A triangle takes 12 bytes and a
    // vertex 40: 32 in the vertex block and 8 in the texture coordinate block behind it. One
    // triangle, 3 vertices and 2 references put the vertices at 52, the references at 172 and the
    // end at 180.
    const int32_t trianglesOffset = 40;
    const int32_t verticesOffset = trianglesOffset + 12 * triangles;
    const int32_t refsOffset = verticesOffset + 40 * vertices;
    const int32_t end = refsOffset + 4 * refs;
    TBytes b;
    b.Chars("SURF").Int32(index).Int32(0).Int32(vertices).Int32(verticesOffset).Int32(triangles);
    b.Int32(trianglesOffset).Int32(refs).Int32(refsOffset).Int32(end);
    for (const auto& t : s.Triangles)
        b.Int32(t[0]).Int32(t[1]).Int32(t[2]);
    for (const TGLMVertexRecord& v : s.Vertices) {
        b.Vector(v.Normal).Vector(v.Position).Int32(static_cast<int32_t>(v.Packed));
        for (uint8_t w : v.Weights)
            b.Byte(w);
    }
    for (const TGLMVertexRecord& v : s.Vertices)
        b.Single(v.S).Single(v.T);
    for (int32_t r : s.BoneReferences)
        b.Int32(r);
    return b.Data();
}

} // namespace

std::string GLMFile(const std::vector<TGLMEntryRecord>& entries,
                    const std::vector<std::vector<TGLMSurfaceRecord>>& levels)
{
    TBytes header;
    header.Chars("2LGM").Int32(6).Zeros(136).Int32(static_cast<int32_t>(levels.size())).Zeros(4);
    header.Int32(static_cast<int32_t>(entries.size())).Zeros(8);
    TBytes b;
    b.Chars(header.Data());
    for (size_t i = 0; i < entries.size(); ++i)
        b.Int32(static_cast<int32_t>(i));
    for (const TGLMEntryRecord& e : entries) {
        b.Chars(Fixed(e.Name, 64)).Int32(0).Chars(Fixed(e.Shader, 64)).Int32(0).Int32(-1);
        b.Int32(static_cast<int32_t>(e.Children.size()));
        for (int32_t c : e.Children)
            b.Int32(c);
    }
    for (const std::vector<TGLMSurfaceRecord>& level : levels) {
        std::string surfaces;
        TBytes offsets;
        // A level starts with its total size and one offset per surface, and the offsets count
        // from the start of the level. Two surfaces make a head of 12 bytes, so if the first is
        // 180 bytes long the offsets are 12 and 192.
        const size_t headSize = 4 + 4 * level.size();
        for (size_t s = 0; s < level.size(); ++s) {
            offsets.Int32(static_cast<int32_t>(headSize + surfaces.size()));
            surfaces += Surface(level[s], static_cast<int32_t>(s));
        }
        b.Int32(static_cast<int32_t>(headSize + surfaces.size())).Chars(offsets.Data()).Chars(surfaces);
    }
    return b.Data();
}

std::string GLAFile(const std::vector<TGLABoneRecord>& bones, const std::vector<int32_t>& frameIndex,
                    const std::vector<std::array<uint16_t, 7>>& pool, int32_t frameCount)
{
    // Everything after the 100-byte header is gathered here first, since the header holds offsets
    // that depend on its size. Each offset is therefore 100 plus the bytes gathered so far.
    TBytes body;
    for (size_t i = 0; i < bones.size(); ++i)
        body.Int32(static_cast<int32_t>(i));
    for (const TGLABoneRecord& bone : bones) {
        body.Chars(Fixed(bone.Name, 64)).Int32(0).Int32(bone.Parent);
        // Two identity matrices of three rows by four columns, with ones at 0, 5 and 10.
        for (int m = 0; m < 2; ++m)
            for (int k = 0; k < 12; ++k)
                body.Single(k % 4 == k / 4 ? 1.0f : 0.0f);
        body.Int32(static_cast<int32_t>(bone.Children.size()));
        for (int32_t c : bone.Children)
            body.Int32(c);
    }
    const auto framesOffset = static_cast<int32_t>(100 + body.Size());
    // Pool numbers take three bytes, lowest first, so 0x010203 is written as 03 02 01 and numbers
    // from 2^24 on do not fit. The pool follows directly, without padding.
    for (int32_t entry : frameIndex)
        body.Byte(static_cast<uint8_t>(entry))
            .Byte(static_cast<uint8_t>(entry >> 8))
            .Byte(static_cast<uint8_t>(entry >> 16));
    const auto poolOffset = static_cast<int32_t>(100 + body.Size());
    for (const auto& entry : pool)
        for (uint16_t w : entry)
            body.UInt16(w);
    const auto end = static_cast<int32_t>(100 + body.Size());
    TBytes b;
    b.Chars("2LGA").Int32(6).Chars(Fixed("animation", 64)).Single(1).Int32(frameCount).Int32(framesOffset);
    b.Int32(static_cast<int32_t>(bones.size())).Int32(poolOffset).Int32(100).Int32(end);
    return b.Chars(body.Data()).Data();
}

std::string GLMModel(int surfaces, int vertices)
{
    std::vector<TGLMEntryRecord> entries;
    std::vector<TGLMSurfaceRecord> level;
    for (int s = 0; s < surfaces; ++s) {
        entries.push_back({"surface" + std::to_string(s), "shader", {s + 1}});
        TGLMSurfaceRecord surface;
        for (int r = 0; r < 32; ++r)
            surface.BoneReferences.push_back(r);
        for (int v = 0; v < vertices; ++v) {
            TGLMVertexRecord vertex;
            vertex.Position = {static_cast<float>(v % 100), static_cast<float>(v / 100), static_cast<float>(s)};
            const auto bone = static_cast<uint32_t>(v % 29);
            // Four reference numbers of 5 bits each lie in the low 20 bits, and the top two bits
            // hold 3 for four weights. The modulo 29 keeps the highest number, bone + 3, at 31 or
            // below: v = 28 gives 28, 29, 30 and 31. A larger one would spill into the next field.
            vertex.Packed = 3u << 30 | bone | (bone + 1) << 5 | (bone + 2) << 10 | (bone + 3) << 15;
            vertex.Weights = {100, 60, 40, 0};
            vertex.S = static_cast<float>(v % 100) / 100;
            vertex.T = static_cast<float>(v / 100) / 100;
            surface.Vertices.push_back(vertex);
        }
        // A strip of vertices - 2 triangles, or none when there are fewer than three vertices.
        for (int v = 0; v + 2 < vertices; ++v)
            surface.Triangles.push_back({v, v + 1, v + 2});
        level.push_back(std::move(surface));
    }
    return GLMFile(entries, {level});
}

std::string GLAAnimation(int bones, int frames)
{
    std::vector<TGLABoneRecord> records;
    for (int b = 0; b < bones; ++b)
        records.push_back(
            {"bone" + std::to_string(b), b - 1, b + 1 < bones ? std::vector<int32_t>{b + 1} : std::vector<int32_t>{}});
    std::vector<int32_t> index;
    std::vector<std::array<uint16_t, 7>> pool;
    for (int f = 0; f < frames; ++f)
        for (int b = 0; b < bones; ++b) {
            // The number is taken before the entry is added, so it equals f * bones + b: with 5
            // bones, frame 2 of bone 3 uses entry 13.
            index.push_back(static_cast<int32_t>(pool.size()));
            // The second and fifth words change with the frame and the fourth with the bone, which
            // makes poses differ along both.
            pool.push_back({static_cast<uint16_t>(32726 + 16384), static_cast<uint16_t>(32726 + f % 100),
                            static_cast<uint16_t>(32726), static_cast<uint16_t>(32726 + b),
                            static_cast<uint16_t>(32768 + f), static_cast<uint16_t>(32768),
                            static_cast<uint16_t>(32768 + 64)});
        }
    return GLAFile(records, index, pool, frames);
}

std::vector<TSeed> GL2FuzzSeeds()
{
    TGLMSurfaceRecord one;
    one.Vertices = {{{0, 0, 1}, {0, 0, 0}, 1u << 30 | 1u << 5 | 3u << 12, {255, 0, 0, 0}, 0, 0},
                    {{0, 0, 1}, {1, 0, 0}, 0, {7, 0, 0, 0}, 1, 0},
                    {{0, 0, 1}, {0, 1, 0}, 0, {0, 0, 0, 0}, 0, 1}};
    one.Triangles = {{0, 1, 2}};
    one.BoneReferences = {3, 4};
    TGLMSurfaceRecord two = one;
    two.Triangles = {{2, 1, 0}, {0, 1, 2}};
    const std::string glm = GLMFile({{"body", "s", {1, 2}}, {"head", "", {}}}, {{one, two}, {two, one}});
    // The child stands before its parent in the bone list. Two frames of two bones share two pool
    // entries, the second frame using them in swapped order.
    const std::string gla = GLAFile(
        {{"child", 1, {}}, {"root", -1, {0}}}, {0, 1, 1, 0},
        {{32726, 32727, 32726, 32726, 32768, 32768, 32768}, {42726, 32726, 32726, 32726, 32768, 32832, 32768}}, 2);
    return {
        {"glm", "two_levels", glm},
        {"glm", "model", GLMModel(2, 20)},
        {"gla", "child_first", gla},
        {"gla", "chain", GLAAnimation(5, 3)},
    };
}

} // namespace vx::fixtures
