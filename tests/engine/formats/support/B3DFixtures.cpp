/*
 * Builds Blitz3D model files in memory as byte strings, from the inside out: the content of a
 * chunk is put together first, then wrapped with its tag and length, and the result becomes
 * content of the chunk around it. Meshes and child nodes reach a node as finished strings, so
 * nesting follows from the calls. Textures go before brushes and brushes before nodes, since the
 * later records refer to the earlier ones by index. The grid and the fuzz seeds combine these
 * builders into whole files.
 */
#include "engine/formats/support/B3DFixtures.h"

namespace vx::fixtures {

namespace {

// Ends a name with a NUL. The one-character string is built by count, because a "\0" literal would
// convert to an empty string and add nothing.
std::string Str(const std::string& s)
{
    return s + std::string(1, '\0');
}

} // namespace

// The length counts the content without the tag and the length field. A longer tag is cut to four
// characters, but a shorter one is not padded.
std::string B3DChunk(const std::string& tag, const std::string& content)
{
    return TBytes().Chars(tag.substr(0, 4)).Int32(static_cast<int32_t>(content.size())).Chars(content).Data();
}

std::string B3DFile(const std::string& chunks)
{
    return B3DChunk("BB3D", TBytes().Int32(1).Chars(chunks).Data());
}

std::string B3DTexs(const std::vector<TB3DTextureRecord>& textures)
{
    TBytes b;
    for (const TB3DTextureRecord& t : textures)
        b.Chars(Str(t.Name))
            .Int32(t.Flags)
            .Int32(2)
            .Single(t.XPos)
            .Single(t.YPos)
            .Single(t.XScale)
            .Single(t.YScale)
            .Single(0);
    return B3DChunk("TEXS", b.Data());
}

std::string B3DBrus(const std::vector<TB3DBrushRecord>& brushes)
{
    TBytes b;
    // The texture count stands once before the brushes, yet the loop writes each brush's own list.
    // A brush with another number of textures would shift the records after it; the seeds fill up
    // with -1 to keep the lists equal.
    b.Int32(brushes.empty() ? 0 : static_cast<int32_t>(brushes[0].Textures.size()));
    for (const TB3DBrushRecord& brush : brushes) {
        b.Chars(Str(brush.Name));
        for (float c : brush.Colour)
            b.Single(c);
        b.Single(brush.Shininess).Int32(1).Int32(0);
        for (int32_t t : brush.Textures)
            b.Int32(t);
    }
    return B3DChunk("BRUS", b.Data());
}

std::string B3DNode(const std::string& name, const std::string& subChunks, const TAffineVector& position,
                    const TAffineVector& scale, const std::array<float, 4>& rotation)
{
    TBytes b;
    b.Chars(Str(name)).Vector(position).Vector(scale);
    for (float r : rotation)
        b.Single(r);
    return B3DChunk("NODE", b.Chars(subChunks).Data());
}

std::string B3DMesh(const std::string& subChunks, int32_t brush)
{
    return B3DChunk("MESH", TBytes().Int32(brush).Chars(subChunks).Data());
}

std::string B3DVrts(int32_t flags, int32_t setCount, int32_t setSize, const std::vector<std::vector<float>>& vertices)
{
    TBytes b;
    b.Int32(flags).Int32(setCount).Int32(setSize);
    for (const std::vector<float>& v : vertices)
        for (float f : v)
            b.Single(f);
    return B3DChunk("VRTS", b.Data());
}

std::string B3DTris(int32_t brush, const std::vector<int32_t>& vertexIDs)
{
    TBytes b;
    b.Int32(brush);
    for (int32_t v : vertexIDs)
        b.Int32(v);
    return B3DChunk("TRIS", b.Data());
}

std::string B3DGrid(int columns, int rows, int brushes)
{
    std::vector<TB3DTextureRecord> textures;
    std::vector<TB3DBrushRecord> brushRecords;
    for (int i = 0; i < brushes; ++i) {
        textures.push_back({"texture" + std::to_string(i) + ".bmp"});
        brushRecords.push_back({"brush", {1, 1, 1, 1}, 0.5f, {i}});
    }
    const int side = columns + 1;
    TBytes vrts;
    vrts.Int32(1).Int32(1).Int32(2);
    for (int y = 0; y <= rows; ++y)
        for (int x = 0; x <= columns; ++x)
            vrts.Single(static_cast<float>(x))
                .Single(static_cast<float>(y))
                .Single(0.01f * static_cast<float>(x % 7))
                .Single(0)
                .Single(0)
                .Single(1)
                .Single(static_cast<float>(x) / static_cast<float>(columns))
                .Single(static_cast<float>(y) / static_cast<float>(rows));
    std::vector<TBytes> sets(static_cast<size_t>(brushes));
    for (int i = 0; i < brushes; ++i)
        sets[static_cast<size_t>(i)].Int32(i);
    for (int y = 0; y < rows; ++y) {
        // Row y goes to set y % brushes, so brushes must be above zero. With fewer rows than
        // brushes the later sets hold a brush number and no triangles.
        TBytes& set = sets[static_cast<size_t>(y % brushes)];
        for (int x = 0; x < columns; ++x) {
            // The square's first corner. With 4 columns side is 5, so x = 1, y = 1 gives a = 6 and
            // the triangles 6, 7, 12 and 6, 12, 11.
            const int a = y * side + x;
            set.Int32(a).Int32(a + 1).Int32(a + side + 1);
            set.Int32(a).Int32(a + side + 1).Int32(a + side);
        }
    }
    std::string tris;
    for (const TBytes& set : sets)
        tris += B3DChunk("TRIS", set.Data());
    return B3DFile(B3DTexs(textures) + B3DBrus(brushRecords) +
                   B3DNode("grid", B3DMesh(B3DChunk("VRTS", vrts.Data()) + tris)));
}

std::vector<TSeed> B3DFuzzSeeds()
{
    // Flags 3 with two sets of two coordinates take 14 singles a vertex: 3 position, 3 normal, 4
    // colour and 2 x 2 texture. The child's flags 0 with one set of three take 3 + 3 = 6.
    const std::string nodes =
        B3DNode("root",
                B3DMesh(B3DVrts(3, 2, 2,
                                {{0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0},
                                 {1, 0, 0, 0, 0, 1, 1, 0, 0, 0.5f, 1, 0, 1, 0},
                                 {0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}}) +
                        B3DTris(0, {0, 1, 2, 2}) + B3DTris(-1, {2, 1, 0})) +
                    B3DNode("ENT_child", B3DMesh(B3DVrts(0, 1, 3, {{0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}}))) +
                    B3DNode("second", ""),
                {1, 2, 3}, {2, 2, 2}, {0.7071f, 0, 0.7071f, 0});
    return {
        {"b3d", "grid", B3DGrid(4, 3, 3)},
        {"b3d", "brushes",
         B3DFile(
             B3DTexs({{"wood.bmp"}, {"light.bmp", 2, 0.5f, 0.5f, 2, 2}}) +
             B3DBrus({{"Wood", {1, 0.5f, 0.25f, 0.5f}, 0.3f, {0, 1, -1}}, {"Plain", {1, 1, 1, 1}, 0, {-1, -1, 1}}}) +
             nodes)},
    };
}

} // namespace vx::fixtures
