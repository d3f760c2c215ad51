/*
 * Serialises a level description into one binary string and supplies ready-made levels to feed it.
 * The entries of a level refer to each other by index, so the builders must append vertices, faces
 * and leaves in the order those indices assume. Q3Bsp copies the indices without checking them, so
 * an inconsistent level is written out as given.
 */
#include "engine/formats/support/Q3BSPFixtures.h"

#include <algorithm>
#include <utility>

namespace vx::fixtures {

std::string Q3Bsp(const TQ3Level& level)
{
    // A lump left empty still gets a directory entry, with length 0 and the offset at which the
    // next lump starts.
    std::array<TBytes, 17> lumps;
    // Names are cut to 63 bytes and padded to 64, so a terminating zero always follows: "red"
    // takes 3 bytes and 61 zeros.
    for (const std::string& name : level.Textures)
        lumps[1].Chars(name.substr(0, 63)).Zeros(64 - std::min<size_t>(name.size(), 63)).Int32(0).Int32(1);
    for (const auto& plane : level.Planes)
        lumps[2].Single(plane[0]).Single(plane[1]).Single(plane[2]).Single(plane[3]);
    for (const TQ3Node& node : level.Nodes)
        lumps[3].Int32(node.Plane).Int32(node.Front).Int32(node.Back).Zeros(24);
    for (const TQ3Leaf& leaf : level.Leaves)
        lumps[4].Int32(leaf.Cluster).Int32(0).Zeros(24).Int32(leaf.FirstFace).Int32(leaf.FaceCount).Zeros(8);
    for (const TQ3Vertex& v : level.Vertices)
        lumps[10]
            .Vector(v.Position)
            .Single(v.U)
            .Single(v.V)
            .Single(v.LightU)
            .Single(v.LightV)
            .Vector(v.Normal)
            .Byte(255)
            .Byte(255)
            .Byte(255)
            .Byte(255);
    // The eight integers take 32 bytes; the zeros fill the record up to its 104.
    for (const TQ3Face& f : level.Faces)
        lumps[13]
            .Int32(f.Texture)
            .Int32(-1)
            .Int32(f.Type)
            .Int32(f.FirstVertex)
            .Int32(f.VertexCount)
            .Int32(0)
            .Int32(0)
            .Int32(f.Lightmap)
            .Zeros(104 - 32);
    for (const std::string& map : level.Lightmaps)
        lumps[14].Chars(map);
    if (level.Clusters != 0 || level.BytesPerCluster != 0 || !level.VisibilityRows.empty())
        lumps[16].Int32(level.Clusters).Int32(level.BytesPerCluster).Chars(level.VisibilityRows);

    TBytes file;
    file.Chars("IBSP").Int32(46);
    // Lump data starts after 8 header bytes and 17 entries of 8 bytes, at 144. The offsets hold
    // only while the data is appended in the same order as the entries.
    int32_t offset = 8 + 17 * 8;
    for (const TBytes& lump : lumps) {
        file.Int32(offset).Int32(static_cast<int32_t>(lump.Size()));
        offset += static_cast<int32_t>(lump.Size());
    }
    for (const TBytes& lump : lumps)
        file.Chars(lump.Data());
    return file.Data();
}

TQ3Level TwoRoomLevel()
{
    TQ3Level level;
    level.Textures = {"red", "blue"};
    level.Planes = {{1, 0, 0, 0}, {0, 0, 1, 5}};
    // A negative child is a leaf, stored as -(leaf + 1): -1 is leaf 0 and -3 is leaf 2.
    level.Nodes = {{0, 1, -1}, {1, -3, -2}};
    level.Leaves = {{0, 0, 1}, {1, 1, 1}, {-1, 2, 0}};
    auto quad = [&](float x0, float x1) {
        for (const auto& [x, y] : {std::pair{x0, -1.0f}, {x1, -1.0f}, {x1, 1.0f}, {x0, 1.0f}})
            level.Vertices.push_back({{x, y, 0}, (x - x0) / (x1 - x0), (y + 1) / 2, 0, 0, {0, 0, 1}});
    };
    quad(-2, 0);
    quad(0, 2);
    level.Faces = {{0, 1, 0, 4, -1}, {1, 1, 4, 4, -1}};
    level.Clusters = 2;
    level.BytesPerCluster = 1;
    level.VisibilityRows = std::string("\x03\x03", 2);
    return level;
}

TQ3Level LargeQ3Level(int faceCount, int lightmapCount)
{
    TQ3Level level;
    level.Textures = {"textures/base/wall", "textures/base/floor"};
    // All nodes share this plane, so the chain comes from their links and not from a real division
    // of space.
    level.Planes = {{1, 0, 0, 0}};
    // A chain of nodes: node i's back is leaf i, its front node i + 1; the last node's front is the last leaf.
    for (int i = 0; i + 1 < faceCount; ++i)
        level.Nodes.push_back({0, i + 2 < faceCount ? i + 1 : -(i + 2), -(i + 1)});
    for (int i = 0; i < faceCount; ++i) {
        level.Leaves.push_back({i % 64, i, 1});
        // Quads tile the plane in rows of 512: face 513 lands at x = 1, y = 1.
        const float x = static_cast<float>(i % 512), y = static_cast<float>(i / 512);
        const auto first = static_cast<int32_t>(level.Vertices.size());
        for (const auto& [dx, dy] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}})
            level.Vertices.push_back({{x + dx, y + dy, 0}, dx, dy, dx, dy, {0, 0, 1}});
        // Lightmaps are dealt out in turn; the test for zero keeps the modulo from dividing by
        // zero.
        level.Faces.push_back({i % 2, 1, first, 4, lightmapCount > 0 ? i % lightmapCount : -1});
    }
    for (int i = 0; i < lightmapCount; ++i)
        level.Lightmaps.push_back(LightmapBytes(i));
    level.Clusters = 64;
    level.BytesPerCluster = 8;
    level.VisibilityRows = std::string(64 * 8, '\xff');
    return level;
}

std::vector<TSeed> Q3BSPFuzzSeeds()
{
    TQ3Level lit = TwoRoomLevel();
    lit.Lightmaps = {LightmapBytes(7)};
    lit.Faces[1].Lightmap = 0;
    lit.Faces.push_back({0, 3, 0, 3, -1});
    // Leaf 2 already starts at face 2, the one just appended, so raising its count is enough to
    // attach it.
    lit.Leaves[2].FaceCount = 1;
    return {{"q3bsp", "two_rooms.q3bsp", Q3Bsp(TwoRoomLevel())},
            {"q3bsp", "lightmapped.q3bsp", Q3Bsp(lit)},
            {"q3bsp", "chain.q3bsp", Q3Bsp(LargeQ3Level(12, 0))}};
}

} // namespace vx::fixtures
