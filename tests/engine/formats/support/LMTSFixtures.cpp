/*
 * Writes LMTS model files from a record that holds both the content and the header's claims about
 * it. Counts and the header size follow from the content unless the record sets them, so a test
 * can make the header disagree with the data behind it. Material data is built separately and
 * placed in the record's extra header bytes, and a mesh can be turned into a record ready for
 * writing or for further changes.
 */
#include "engine/formats/support/LMTSFixtures.h"

namespace vx::fixtures {

std::string LmtsMaterials(const std::vector<TLmtsMaterial>& materials)
{
    TBytes bytes;
    bytes.Chars("MATI").Int32(static_cast<int32_t>(materials.size()));
    for (const TLmtsMaterial& m : materials) {
        bytes.Byte(m.FrontShininess).Byte(m.BackShininess).Zeros(2);
        for (const auto& color : m.Colors)
            for (float c : color)
                bytes.Single(c);
        for (uint8_t ordinal : m.Ordinals)
            bytes.Byte(ordinal);
        // The zero byte brings the seed's seven ordinals to eight bytes ahead of the tag.
        bytes.Zeros(1).Int32(m.Tag);
    }
    return bytes.Data();
}

std::string Lmts(const TLmtsFile& file)
{
    TBytes bytes;
    bytes.Chars(file.Id)
        .Int32(file.Version)
        .Int32(file.HeaderSize.value_or(24 + static_cast<int32_t>(file.Extra.size())))
        .UInt16(file.EntryCount.value_or(static_cast<uint16_t>(file.Entries.size())))
        .UInt16(file.SubsetCount.value_or(static_cast<uint16_t>(file.Subsets.size())))
        .Int32(file.TriangleCount.value_or(static_cast<int32_t>(file.Corners.size() / 3)))
        .UInt16(file.SubsetSize)
        .UInt16(file.CornerSize)
        .Chars(file.Extra)
        .Chars(file.TextTag);
    for (const TLmtsEntry& entry : file.Entries) {
        std::string name = entry.Name.substr(0, 256);
        name.resize(256, '\0');
        bytes.Chars(name).UInt16(entry.Kind);
    }
    bytes.Chars(file.SubsetTag);
    // The fields take 12 bytes, and zeros fill up a larger record size: 16 adds 4. A smaller size
    // adds none and does not shorten the record. Corners work the same way from 28 bytes.
    for (const TLmtsSubset& s : file.Subsets)
        bytes.Int32(s.First)
            .Int32(s.Count)
            .UInt16(s.Texture)
            .UInt16(s.Lightmap)
            .Zeros(file.SubsetSize > 12 ? file.SubsetSize - 12u : 0);
    bytes.Chars(file.TriangleTag);
    for (const TLmtsCorner& c : file.Corners)
        bytes.Single(c.X)
            .Single(c.Y)
            .Single(c.Z)
            .Single(c.S)
            .Single(c.T)
            .Single(c.LightmapS)
            .Single(c.LightmapT)
            .Zeros(file.CornerSize > 28 ? file.CornerSize - 28u : 0);
    return bytes.Data();
}

TLmtsFile LmtsGrid(const TIndexedMesh& mesh)
{
    TLmtsFile file;
    file.Corners.reserve(3 * mesh.Faces.size());
    for (const auto& face : mesh.Faces)
        for (int32_t v : face) {
            // Corners are not shared, so a vertex is repeated for each face using it. The lightmap
            // coordinates are the texture coordinates swapped, which lets a mix-up of the two
            // show.
            const TAffineVector& p = mesh.Vertices[static_cast<size_t>(v)];
            file.Corners.push_back({p[0], p[1], p[2], p[0], p[1], p[1], p[0]});
        }
    file.Subsets.push_back({0, static_cast<int32_t>(mesh.Faces.size())});
    return file;
}

std::vector<TSeed> LMTSFuzzSeeds()
{
    TLmtsFile textured = LmtsGrid(GridMesh(2));
    TLmtsMaterial material;
    material.FrontShininess = 20;
    material.Colors[1] = {1, 0.5f, 0.25f, 1};
    material.Ordinals = {1, 0, 1, 1, 2, 1, 2};
    textured.Extra = LmtsMaterials({material, material}) + "pad";
    textured.Entries = {{"wall.bmp", 0}, {"", 0}, {"light", 1}};
    // The ranges join without gaps: triangles 0 to 3, 4 to 6 and 7.
    textured.Subsets = {{0, 4, 0, 2}, {4, 3, 1, 0xFFFF}, {7, 1, 0xFFFF, 3}};
    // Records four bytes wider than their fields, and an extra block whose tag is not that of the
    // materials.
    TLmtsFile wide = LmtsGrid(GridMesh(1));
    wide.SubsetSize = 16;
    wide.CornerSize = 32;
    wide.Extra = "OTHRxxxx";
    return {
        {"lmts", "grid", Lmts(LmtsGrid(GridMesh(2)))},
        {"lmts", "textured", Lmts(textured)},
        {"lmts", "wide_records", Lmts(wide)},
    };
}

} // namespace vx::fixtures
