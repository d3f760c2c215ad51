/*
 * Reads a Quake 3 level from a stream into plain record arrays, all within the constructor. It
 * first loads the lump directory, then handles one lump after another: a local helper checks the
 * lump, moves the reader to its start and returns the record count, and the loop that follows
 * decodes that many records. Cluster visibility comes last because it has a small header of its
 * own and may be absent. References between records, such as a face's texture number, are stored
 * as read and are not compared with the arrays they point into.
 */
#include "engine/formats/Q3BSP.h"

#include "engine/formats/FileMD3.h"
#include "engine/formats/VectorFileReading.h"

#include <string>

namespace vx {

namespace {

const char* const cFormat = "Q3BSP";
// Sizes as laid out in the file, not the sizes of the structs, which leave some fields out: a leaf
// record takes 72 - 24 = 48 bytes, while TQ3BSPLeaf keeps four integers of it.
constexpr int64_t cHeaderSize = 8;
constexpr int64_t cTextureSize = 72;
constexpr int64_t cPlaneSize = 16;
constexpr int64_t cNodeSize = 36;
constexpr int64_t cLeafSize = 48;
constexpr int64_t cVertexSize = 44;
constexpr int64_t cFaceSize = 104;

// Reads the four bytes as unsigned and reinterprets them, so FF FF FF FF becomes -1. Node children
// depend on this sign: -1 stands for leaf 0.
int32_t Int32At(const uint8_t* p)
{
    return static_cast<int32_t>(UInt32At(p));
}

} // namespace

TQ3BSP::TQ3BSP(TStream& stream)
{
    TLittleEndianReader reader(stream);
    // The whole size, whatever the reader's position, since lump offsets are checked against it.
    const int64_t fileSize = reader.BytesLeft() + reader.Position();
    reader.Skip(cHeaderSize);
    // Every directory entry is loaded before any lump is read, because the reader then jumps about
    // the file. Entries of lumps that are not decoded are kept unchecked.
    for (TQ3BSPLump& lump : Lumps) {
        lump.Offset = reader.Int32();
        lump.Length = reader.Int32();
    }

    // The records of one lump, after the lump is checked against the file and its record size.
    auto records = [&](int index, const char* items, int64_t recordSize) -> int64_t {
        const TQ3BSPLump& lump = Lumps[static_cast<size_t>(index)];
        // The sum is made in 64 bits: offset 2147483647 with length 1 would overflow 32. An empty
        // lump at the very end of the file passes.
        if (lump.Offset < 0 || lump.Length < 0 || int64_t{lump.Offset} + lump.Length > fileSize)
            RaiseInvalidFile(cFormat, std::string(items) + " lump of " + std::to_string(lump.Length) +
                                          " bytes at offset " + std::to_string(lump.Offset) + " out of the file (" +
                                          std::to_string(fileSize) + " bytes)");
        // A plane lump of 100 bytes is refused, as 100 % 16 leaves 4.
        if (lump.Length % recordSize != 0)
            RaiseInvalidFile(cFormat, std::string(items) + " lump of " + std::to_string(lump.Length) +
                                          " bytes is no whole number of " + std::to_string(recordSize) +
                                          "-byte records");
        // Leaves the reader at the first record, so the caller must read the records before it
        // asks for another lump.
        reader.Seek(lump.Offset);
        return lump.Length / recordSize;
    };

    // The count is checked inside the call, before resize allocates: it cannot exceed the file
    // size divided by the record size.
    Textures.resize(static_cast<size_t>(records(kQ3Textures, "textures", cTextureSize)));
    for (TQ3BSPTexture& texture : Textures) {
        const uint8_t* p = reader.Take(cTextureSize);
        texture.Name = FixedChars(p, 64);
        texture.Flags = Int32At(p + 64);
        texture.Contents = Int32At(p + 68);
    }
    Planes.resize(static_cast<size_t>(records(kQ3Planes, "planes", cPlaneSize)));
    for (TQ3BSPPlane& plane : Planes) {
        const uint8_t* p = reader.Take(cPlaneSize);
        plane.Normal = AffineVectorAt(p);
        plane.Distance = SingleAt(p + 12);
    }
    Nodes.resize(static_cast<size_t>(records(kQ3Nodes, "nodes", cNodeSize)));
    for (TQ3BSPNode& node : Nodes) {
        const uint8_t* p = reader.Take(cNodeSize);
        node.Plane = Int32At(p);
        node.Children = {Int32At(p + 4), Int32At(p + 8)};
    }
    Leaves.resize(static_cast<size_t>(records(kQ3Leaves, "leaves", cLeafSize)));
    for (TQ3BSPLeaf& leaf : Leaves) {
        // Bytes 8 to 31 and 40 to 47 of the record are passed over. Take still consumes all 48,
        // which keeps the next leaf aligned.
        const uint8_t* p = reader.Take(cLeafSize);
        leaf.Cluster = Int32At(p);
        leaf.Area = Int32At(p + 4);
        leaf.FirstFace = Int32At(p + 32);
        leaf.FaceCount = Int32At(p + 36);
    }
    Vertices.resize(static_cast<size_t>(records(kQ3Vertices, "vertices", cVertexSize)));
    for (TQ3BSPVertex& vertex : Vertices) {
        const uint8_t* p = reader.Take(cVertexSize);
        vertex.Position = AffineVectorAt(p);
        vertex.TexCoord = {SingleAt(p + 12), SingleAt(p + 16)};
        vertex.LightmapCoord = {SingleAt(p + 20), SingleAt(p + 24)};
        vertex.Normal = AffineVectorAt(p + 28);
        vertex.Color = {p[40], p[41], p[42], p[43]};
    }
    Faces.resize(static_cast<size_t>(records(kQ3Faces, "faces", cFaceSize)));
    for (TQ3BSPFace& face : Faces) {
        // Only bytes 0 to 19 and 28 to 31 are decoded; the rest of the 104 is consumed unread.
        const uint8_t* p = reader.Take(cFaceSize);
        face.Texture = Int32At(p);
        face.Effect = Int32At(p + 4);
        face.Type = Int32At(p + 8);
        face.FirstVertex = Int32At(p + 12);
        face.VertexCount = Int32At(p + 16);
        face.LightmapIndex = Int32At(p + 28);
    }
    // One record is one whole image of 128 * 128 * 3 = 49152 bytes, copied straight into its own
    // buffer.
    Lightmaps.resize(static_cast<size_t>(records(kQ3Lightmaps, "lightmaps", cQ3BSPLightmapBytes)));
    for (std::vector<uint8_t>& lightmap : Lightmaps) {
        lightmap.resize(static_cast<size_t>(cQ3BSPLightmapBytes));
        reader.Read(lightmap.data(), cQ3BSPLightmapBytes);
    }

    // Cluster visibility: the count and the bytes per cluster, then the rows; an empty lump has none.
    const int64_t visibilityLength = Lumps[kQ3Visibility].Length;
    // Called for its bounds check and its seek. With a record size of 1 any length is whole, so
    // the result is not needed.
    records(kQ3Visibility, "visibility", 1);
    if (visibilityLength == 0)
        return;
    // The two counts take 8 bytes, so a lump of 1 to 7 bytes cannot hold them.
    if (visibilityLength < 8)
        RaiseInvalidFile(cFormat, "visibility lump of " + std::to_string(visibilityLength) + " bytes is too short");
    ClusterCount = reader.Int32();
    BytesPerCluster = reader.Int32();
    // Multiplied in 64 bits: 65536 * 65536 would not fit in 32.
    const int64_t rowBytes = int64_t{BytesPerCluster} * ClusterCount;
    const std::string counts =
        std::to_string(ClusterCount) + " clusters of " + std::to_string(BytesPerCluster) + " bytes";
    // Each sign is tested by itself because two negative counts give a positive product. Rows may
    // fill less than the lump; the bytes after them are ignored.
    if (ClusterCount < 0 || BytesPerCluster < 0 || rowBytes > visibilityLength - 8)
        RaiseInvalidFile(cFormat, "visibility of " + counts + " out of its lump of " +
                                      std::to_string(visibilityLength) + " bytes");
    // A row must have room for a bit of every cluster but the last few: the table built from the rows then stays
    // within a small multiple of the lump's size.
    if (BytesPerCluster < ClusterCount / 8)
        RaiseInvalidFile(cFormat, "visibility of " + counts + " cannot hold a bit per cluster");
    // Zero row bytes can go with a nonzero cluster count: 7 clusters of 0 bytes pass the check
    // above, as 7 / 8 is 0. VisibilityRows is then empty, so code using it must not rely on
    // ClusterCount alone.
    if (rowBytes > 0) {
        VisibilityRows.resize(static_cast<size_t>(rowBytes));
        reader.Read(VisibilityRows.data(), rowBytes);
    }
}

} // namespace vx
