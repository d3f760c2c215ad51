/*
 * Builds LightWave objects in memory as byte strings. TBigEndian appends fields in call order and
 * returns itself, so a record is one chained expression. The chunk functions fill such a builder
 * with a payload and pass it to LWOChunk or LWOSubChunk, which put the ID and the measured size in
 * front. Finished chunks are plain strings, joined with + and wrapped by LWOForm; LWOGrid and
 * LWOFuzzSeeds assemble whole objects this way, keeping tag, point and polygon numbers in step
 * across chunks.
 */
#include "engine/formats/support/LWOFixtures.h"

#include <bit>
#include <cmath>
#include <tuple>

namespace vx::fixtures {

TBigEndian& TBigEndian::U2(uint16_t v)
{
    data_ += static_cast<char>(v >> 8);
    data_ += static_cast<char>(v & 0xFF);
    return *this;
}

TBigEndian& TBigEndian::U4(uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        data_ += static_cast<char>((v >> shift) & 0xFF);
    return *this;
}

TBigEndian& TBigEndian::F4(float v)
{
    return U4(std::bit_cast<uint32_t>(v));
}

TBigEndian& TBigEndian::Vec(const TAffineVector& v)
{
    return F4(v[0]).F4(v[1]).F4(v[2]);
}

TBigEndian& TBigEndian::ID(const std::string& id)
{
    data_ += id.substr(0, 4);
    return *this;
}

// The terminator alone makes an odd-length text even; an even-length one needs a second zero. So
// "sky" and "uv" both take 4 bytes, and an empty string takes 2.
TBigEndian& TBigEndian::S0(const std::string& s)
{
    data_ += s;
    data_ += '\0';
    if (s.size() % 2 == 0)
        data_ += '\0';
    return *this;
}

// 0xFF00 is the first value in the long form, written FF 00 FF 00, since a leading FF byte marks
// that form. The marker takes the top byte, so an index has to fit in 24 bits.
TBigEndian& TBigEndian::VX(uint32_t v)
{
    if (v < 0xFF00)
        return U2(static_cast<uint16_t>(v));
    return U4(0xFF000000u | v);
}

TBigEndian& TBigEndian::Raw(const std::string& bytes)
{
    data_ += bytes;
    return *this;
}

// The size field holds the unpadded length: 5 bytes of data give a size of 5 but occupy 6, so that
// the next chunk starts at an even offset.
std::string LWOChunk(const std::string& id, const std::string& data)
{
    TBigEndian b;
    b.ID(id).U4(static_cast<uint32_t>(data.size())).Raw(data);
    if (data.size() % 2 != 0)
        b.Raw(std::string(1, '\0'));
    return b.Data();
}

std::string LWOSubChunk(const std::string& id, const std::string& data)
{
    TBigEndian b;
    // The size has 16 bits here, so data must stay below 65536 bytes for the field to match it.
    b.ID(id).U2(static_cast<uint16_t>(data.size())).Raw(data);
    if (data.size() % 2 != 0)
        b.Raw(std::string(1, '\0'));
    return b.Data();
}

std::string LWOForm(const std::string& chunks, const std::string& form, const std::string& type)
{
    TBigEndian b;
    // The 4 added bytes are the type ID, which the form's size counts along with the chunks.
    b.ID(form).U4(static_cast<uint32_t>(chunks.size() + 4)).ID(type).Raw(chunks);
    return b.Data();
}

std::string LWOTags(const std::vector<std::string>& tags)
{
    TBigEndian b;
    for (const std::string& tag : tags)
        b.S0(tag);
    return LWOChunk("TAGS", b.Data());
}

std::string LWOLayr(uint16_t number, const std::string& name)
{
    TBigEndian b;
    b.U2(number).U2(0).Vec({0, 0, 0}).S0(name);
    return LWOChunk("LAYR", b.Data());
}

std::string LWOPnts(const std::vector<TAffineVector>& points)
{
    TBigEndian b;
    for (const TAffineVector& p : points)
        b.Vec(p);
    return LWOChunk("PNTS", b.Data());
}

std::string LWOPols(const std::vector<std::vector<uint32_t>>& polygons, const std::string& type)
{
    TBigEndian b;
    b.ID(type);
    for (const std::vector<uint32_t>& polygon : polygons) {
        b.U2(static_cast<uint16_t>(polygon.size()));
        for (const uint32_t v : polygon)
            b.VX(v);
    }
    return LWOChunk("POLS", b.Data());
}

std::string LWOPTag(const std::vector<std::pair<uint32_t, uint16_t>>& pairs, const std::string& type)
{
    TBigEndian b;
    b.ID(type);
    for (const auto& [polygon, tag] : pairs)
        b.VX(polygon).U2(tag);
    return LWOChunk("PTAG", b.Data());
}

std::string LWOTxuv(const std::string& name, const std::vector<std::tuple<uint32_t, float, float>>& entries)
{
    TBigEndian b;
    b.ID("TXUV").U2(2).S0(name);
    for (const auto& [v, u, t] : entries)
        b.VX(v).F4(u).F4(t);
    return LWOChunk("VMAP", b.Data());
}

std::string LWOSurf(const std::string& name, const std::string& subChunks, const std::string& source)
{
    TBigEndian b;
    b.S0(name).S0(source).Raw(subChunks);
    return LWOChunk("SURF", b.Data());
}

std::string LWOFloat(const std::string& id, float v)
{
    TBigEndian b;
    b.F4(v).VX(0);
    return LWOSubChunk(id, b.Data());
}

std::string LWOColour(const TAffineVector& c)
{
    TBigEndian b;
    b.Vec(c).VX(0);
    return LWOSubChunk("COLR", b.Data());
}

std::string LWOWord(const std::string& id, uint16_t v)
{
    TBigEndian b;
    b.U2(v);
    return LWOSubChunk(id, b.Data());
}

std::string LWOClip(uint32_t index, const std::string& stillName)
{
    TBigEndian still;
    still.S0(stillName);
    TBigEndian b;
    b.U4(index).Raw(LWOSubChunk("STIL", still.Data()));
    return LWOChunk("CLIP", b.Data());
}

// Both cells and surfaces must be at least 1, as each serves as a divisor. Tag s means surface s
// because the names enter TAGS in the order of s.
std::string LWOGrid(int cells, int surfaces, bool quads)
{
    std::vector<std::string> names;
    std::string surfs;
    for (int s = 0; s < surfaces; ++s) {
        names.push_back("surface" + std::to_string(s));
        surfs += LWOSurf(names.back(), LWOColour({0.2f * static_cast<float>(s), 0.5f, 0.8f}) + LWOFloat("DIFF", 0.9f) +
                                           LWOFloat("SPEC", 0.2f) + LWOFloat("GLOS", 0.4f) +
                                           LWOFloat("SMAN", 0.2f + 0.3f * static_cast<float>(s)));
    }
    const int side = cells + 1;
    TBigEndian points;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const float fx = static_cast<float>(x) / static_cast<float>(cells);
            points.Vec({fx, static_cast<float>(y) / static_cast<float>(cells), 0.25f * std::sin(6.0f * fx)});
        }
    TBigEndian uv;
    uv.ID("TXUV").U2(2).S0("uv");
    // Follows the order in which the points were written, row by row: with 2 cells a side has 3
    // points, so v = 5 is x 2, y 1 and gets (1, 0.5).
    for (int v = 0; v < side * side; ++v)
        uv.VX(static_cast<uint32_t>(v))
            .F4(static_cast<float>(v % side) / static_cast<float>(cells))
            .F4(static_cast<float>(v / side) / static_cast<float>(cells));
    TBigEndian pols, ptag;
    pols.ID("FACE");
    ptag.ID("SURF");
    // Runs on across all cells, because PTAG names a polygon by its position in POLS; triangles
    // advance it twice a cell.
    uint32_t polygon = 0;
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x) {
            // The corners go round the cell, c being opposite a: with 2 cells the first cell is 0,
            // 1, 4, 3. Triangles split it along a-c.
            const auto a = static_cast<uint32_t>(y * side + x), b = a + 1, c = a + static_cast<uint32_t>(side) + 1,
                       d = a + static_cast<uint32_t>(side);
            const auto tag = static_cast<uint16_t>(y % surfaces);
            if (quads) {
                pols.U2(4).VX(a).VX(b).VX(c).VX(d);
                ptag.VX(polygon++).U2(tag);
            } else {
                pols.U2(3).VX(a).VX(b).VX(c);
                ptag.VX(polygon++).U2(tag);
                pols.U2(3).VX(a).VX(c).VX(d);
                ptag.VX(polygon++).U2(tag);
            }
        }
    return LWOForm(LWOTags(names) + LWOLayr(0, "grid") + LWOChunk("PNTS", points.Data()) + LWOChunk("VMAP", uv.Data()) +
                   LWOChunk("POLS", pols.Data()) + LWOChunk("PTAG", ptag.Data()) + surfs);
}

std::vector<TSeed> LWOFuzzSeeds()
{
    // The mirror's RIMG value 7 is the index of the clip in front of it, and child names mirror as
    // its source while bringing only a GLOS of its own.
    const std::string surfaces =
        LWOClip(7, "C:\\maps\\sky.bmp") +
        LWOSurf("mirror", LWOColour({1, 0.5f, 0.25f}) + LWOFloat("DIFF", 0.8f) + LWOFloat("TRAN", 0.5f) +
                              LWOWord("SIDE", 3) + LWOFloat("REFL", 120) + LWOWord("RFOP", 2) + LWOWord("RIMG", 7) +
                              LWOFloat("SMAN", 1)) +
        LWOSurf("child", LWOFloat("GLOS", 0.5f), "mirror");
    // Covers what the grid lacks: a map with entries for vertices 0 and 2 alone, and polygons of
    // four, two and three points in one list.
    const std::string layer = LWOLayr(0, "one") + LWOPnts({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}}) +
                              LWOTxuv("uv", {{0, 0, 0}, {2, 1, 1}}) + LWOPols({{0, 1, 2, 3}, {0, 1}, {1, 2, 3}}) +
                              LWOPTag({{0, 0}, {1, 1}, {2, 0}});
    return {
        {"lwo", "triangles", LWOGrid(2, 2, false)},
        {"lwo", "quads", LWOGrid(2, 3, true)},
        {"lwo", "surfaces", LWOForm(LWOTags({"mirror", "child"}) + layer + LWOLayr(1, "two") + surfaces)},
    };
}

} // namespace vx::fixtures
