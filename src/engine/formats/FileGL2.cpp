/*
 * Loads model files and animation files into the public fields of TFileGLM and TFileGLA. Both
 * loaders check the identification, take a fixed header and demand version 6 before they trust any
 * other field. The model loader then goes forward through the hierarchy and the levels, and inside
 * a surface it seeks to each block by an offset from that surface's start. The animation loader
 * reads the bones in sequence and reaches the frame index and the pool by offsets from the start
 * of the stream. Counts and offsets pass CheckRecordCount, CheckRange or CheckSpan before a list
 * is sized by them, an order that new fields have to keep.
 */
#include "engine/formats/FileGL2.h"

#include "engine/formats/FileMD3.h"
#include "engine/formats/VectorFileReading.h"
#include "rtl/SysUtils.h"

#include <cstring>

namespace vx {

namespace {

constexpr int64_t cGLMHeaderSize = 164;
// Name 64, flags 4, shader 64, then shader index, parent and child count at 4 each. The child
// numbers follow the entry and are not part of this size.
constexpr int64_t cGLMEntrySize = 144;
constexpr int64_t cGLMSurfaceHeaderSize = 40;
constexpr int64_t cGLMVertexSize = 32;
constexpr int64_t cGLMTexCoordSize = 8;
constexpr int64_t cGLAHeaderSize = 100;
// Name 64, flags and parent 4 each, two poses of 12 singles at 48 each, child count 4. The child
// numbers come after it.
constexpr int64_t cGLABoneSize = 172;
constexpr int64_t cGLAPoolEntrySize = 14;

int32_t Int32At(const uint8_t* p)
{
    return static_cast<int32_t>(UInt32At(p));
}

// Reads the identification at the stream's start and leaves the reader there.
void CheckIdent(TLittleEndianReader& reader, const char* ident)
{
    reader.Seek(0);
    const std::string tag = reader.Chars(4);
    // The loaders take the header from its first byte, so the identification is read again as part
    // of it and the version lies at offset 4.
    reader.Seek(0);
    if (tag != ident)
        throw Exception("Unknown or incorrect identity tag: [" + tag + "]");
}

// Raises unless count records of recordSize bytes at start + offset lie between low and high.
void CheckSpan(const char* format, const char* items, int64_t start, int64_t offset, int64_t count, int64_t recordSize,
               int64_t high, const char* within, const char* place, int64_t number)
{
    const int64_t first = start + offset;
    // Dividing the room instead of multiplying the count avoids an overflow. With start 1000,
    // offset 40, high 1200 and records of 12 bytes, 160 / 12 leaves room for 13 records, and 14
    // raise. The test of first against high comes earlier, so the room is never negative. An empty
    // block still needs an offset within bounds.
    if (offset < 0 || first > high || count < 0 || (count > 0 && count > (high - first) / recordSize))
        RaiseInvalidFile(format, std::to_string(count) + " " + items + " at offset " + std::to_string(offset) +
                                     " out of " + within + " (" + place + " " + std::to_string(number) + ")");
}

} // namespace

// Fills Hierarchy and Levels from the start of the stream, whatever its position was. The lists
// are assigned anew, so a second load keeps nothing of the first; a load that raises can leave
// them partly filled.
void TFileGLM::LoadFromStream(TStream* aStream)
{
    const char* const format = "GLM";
    TLittleEndianReader reader(*aStream);
    CheckIdent(reader, "2LGM");
    const uint8_t* header = reader.Take(cGLMHeaderSize);
    Version = Int32At(header + 4);
    if (Version != 6)
        throw Exception("Only GLM (MDXM) version 6 is supported. File is version " + IntToStr(Version) + ".");
    const int32_t levelCount = Int32At(header + 144);
    const int32_t surfaceCount = Int32At(header + 152);
    // The total length of the stream, the upper bound for all the end offsets below.
    const int64_t size = reader.Position() + reader.BytesLeft();

    CheckRecordCount(format, "surfaces", surfaceCount, 4 + cGLMEntrySize, reader.BytesLeft());
    // Passes over 4 bytes per surface; the entries are read back to back, each as long as its
    // child count makes it.
    reader.Skip(int64_t{4} * surfaceCount);
    Hierarchy.assign(static_cast<size_t>(surfaceCount), {});
    // A surface belongs to one entry, once: the mesh objects never hold more vertices than the file.
    std::vector<bool> isChild(static_cast<size_t>(surfaceCount), false);
    for (size_t e = 0; e < Hierarchy.size(); ++e) {
        TGLMHierarchyEntry& entry = Hierarchy[e];
        const uint8_t* p = reader.Take(cGLMEntrySize);
        entry.Name = FixedChars(p, 64);
        entry.Flags = Int32At(p + 64);
        entry.Shader = FixedChars(p + 68, 64);
        entry.ShaderIndex = Int32At(p + 132);
        entry.Parent = Int32At(p + 136);
        const int32_t childCount = Int32At(p + 140);
        CheckRecordCount(format, "hierarchy children", childCount, 4, reader.BytesLeft());
        entry.Children.resize(static_cast<size_t>(childCount));
        for (int32_t& child : entry.Children) {
            child = reader.Int32();
            // Child numbers start at 1, so child - 1 is the index into isChild. The range check
            // has to come first, as it keeps that index inside the vector.
            CheckRange(format, "hierarchy child", child, 1, surfaceCount, "entry", static_cast<int64_t>(e));
            if (isChild[static_cast<size_t>(child - 1)])
                RaiseInvalidFile(format, "surface " + std::to_string(child) + " is a child a second time (entry " +
                                             std::to_string(e) + ")");
            isChild[static_cast<size_t>(child - 1)] = true;
        }
    }

    // Each level and each surface lies after the one before, inside the file: what is read never exceeds it.
    CheckRecordCount(format, "levels of detail", levelCount, 4 + int64_t{4} * surfaceCount, reader.BytesLeft());
    Levels.assign(static_cast<size_t>(levelCount), {});
    for (size_t l = 0; l < Levels.size(); ++l) {
        TGLMLevel& level = Levels[l];
        // The level's end offset counts from here, not from the start of the stream.
        const int64_t levelStart = reader.Position();
        const int32_t levelEnd = reader.Int32();
        CheckRecordCount(format, "surface offsets", surfaceCount, 4, reader.BytesLeft());
        reader.Skip(int64_t{4} * surfaceCount);
        level.Surfaces.resize(static_cast<size_t>(surfaceCount));
        for (size_t s = 0; s < level.Surfaces.size(); ++s) {
            TGLMSurface& surface = level.Surfaces[s];
            // Start of the surface header; the block offsets and the end offset in it are relative
            // to this position.
            const int64_t start = reader.Position();
            const uint8_t* h = reader.Take(cGLMSurfaceHeaderSize);
            surface.Ident = Int32At(h);
            surface.Index = Int32At(h + 4);
            const int32_t vertexCount = Int32At(h + 12);
            const int32_t verticesOffset = Int32At(h + 16);
            const int32_t triangleCount = Int32At(h + 20);
            const int32_t trianglesOffset = Int32At(h + 24);
            const int32_t boneRefCount = Int32At(h + 28);
            const int32_t boneRefsOffset = Int32At(h + 32);
            const int32_t end = Int32At(h + 36);
            const auto number = static_cast<int64_t>(s);
            // An end of at least 40 bytes puts the next surface behind this header, so the reader
            // always moves forward.
            if (end < cGLMSurfaceHeaderSize || end > size - start)
                CheckRange(format, "surface end offset", end, cGLMSurfaceHeaderSize, size - start, "surface", number);
            const int64_t surfaceEnd = start + end;
            CheckSpan(format, "triangles", start, trianglesOffset, triangleCount, 12, surfaceEnd, "its surface",
                      "surface", number);
            // Vertices and texture coordinates form one block, all the 32-byte vertices and then
            // all the 8-byte pairs, so it is checked at 40 bytes per vertex. For 100 vertices the
            // pairs begin 3200 bytes into the block.
            CheckSpan(format, "vertices", start, verticesOffset, vertexCount, cGLMVertexSize + cGLMTexCoordSize,
                      surfaceEnd, "its surface", "surface", number);
            CheckSpan(format, "bone references", start, boneRefsOffset, boneRefCount, 4, surfaceEnd, "its surface",
                      "surface", number);

            // The blocks may stand in any order within the surface, so each one is reached by its
            // own seek.
            reader.Seek(start + trianglesOffset);
            surface.Triangles.resize(static_cast<size_t>(triangleCount));
            for (size_t t = 0; t < surface.Triangles.size(); ++t) {
                const uint8_t* p = reader.Take(12);
                for (size_t k = 0; k < 3; ++k) {
                    const int32_t v = Int32At(p + 4 * k);
                    // Works before the vertices are read, because vertexCount comes from the
                    // surface header.
                    CheckIndex(format, "triangle vertex", v, vertexCount, "surface", number);
                    surface.Triangles[t][k] = v;
                }
            }
            reader.Seek(start + verticesOffset);
            surface.Vertices.resize(static_cast<size_t>(vertexCount));
            for (TGLMVertex& vertex : surface.Vertices) {
                const uint8_t* p = reader.Take(cGLMVertexSize);
                vertex.Normal = AffineVectorAt(p);
                vertex.Position = AffineVectorAt(p + 12);
                vertex.Packed = UInt32At(p + 24);
                // These are the low 8 bits of the weights; WeightBits joins them with two bits of
                // Packed. High bits of 1 and a byte of 128 give 256 + 128 = 384.
                std::memcpy(vertex.Weights.data(), p + 28, 4);
            }
            // No seek is needed, as the pairs follow directly on the last vertex.
            surface.TexCoords.resize(static_cast<size_t>(vertexCount));
            for (std::array<float, 2>& st : surface.TexCoords) {
                const uint8_t* p = reader.Take(cGLMTexCoordSize);
                st = {SingleAt(p), SingleAt(p + 4)};
            }
            reader.Seek(start + boneRefsOffset);
            surface.BoneReferences.resize(static_cast<size_t>(boneRefCount));
            for (int32_t& ref : surface.BoneReferences)
                ref = reader.Int32();
            // Only the references in use are tested: top bits of 01 in Packed mean two weights, so
            // slots 0 and 1 are looked at and the others may hold anything. A 5-bit number is
            // never negative, which leaves just the upper bound to check.
            for (size_t v = 0; v < surface.Vertices.size(); ++v) {
                const TGLMVertex& vertex = surface.Vertices[v];
                for (int i = 0; i < vertex.WeightCount(); ++i)
                    if (vertex.BoneReference(i) >= boneRefCount)
                        RaiseInvalidFile(format, "bone reference " + std::to_string(vertex.BoneReference(i)) +
                                                     " out of range (surface " + std::to_string(s) + " vertex " +
                                                     std::to_string(v) + ")");
            }
            // The blocks were read in the loader's own order, so the reader can stand anywhere in
            // the surface; the next one starts at the declared end.
            reader.Seek(surfaceEnd);
        }
        // The level may not end before its last surface does, so the seek below never goes back
        // over data already read.
        if (levelEnd < reader.Position() - levelStart || levelEnd > size - levelStart)
            CheckRange(format, "level end offset", levelEnd, reader.Position() - levelStart, size - levelStart, "level",
                       static_cast<int64_t>(l));
        reader.Seek(levelStart + levelEnd);
    }
}

// Fills the skeleton first, then the frame index, then the pool. Unlike the offsets of a model
// surface, those in this header count from the start of the stream.
void TFileGLA::LoadFromStream(TStream* aStream)
{
    const char* const format = "GLA";
    TLittleEndianReader reader(*aStream);
    CheckIdent(reader, "2LGA");
    const uint8_t* header = reader.Take(cGLAHeaderSize);
    Version = Int32At(header + 4);
    if (Version != 6)
        throw Exception("Only GLA (MDXA) version 6 is supported. File is version " + IntToStr(Version) + ".");
    Name = FixedChars(header + 8, 64);
    Scale = SingleAt(header + 72);
    FrameCount = Int32At(header + 76);
    const int32_t framesOffset = Int32At(header + 80);
    const int32_t boneCount = Int32At(header + 84);
    const int32_t poolOffset = Int32At(header + 88);
    const int32_t endOffset = Int32At(header + 96);
    const int64_t size = reader.Position() + reader.BytesLeft();

    CheckRecordCount(format, "bones", boneCount, 4 + cGLABoneSize, reader.BytesLeft());
    reader.Skip(int64_t{4} * boneCount);
    Bones.assign(static_cast<size_t>(boneCount), {});
    for (size_t b = 0; b < Bones.size(); ++b) {
        TGLABone& bone = Bones[b];
        const uint8_t* p = reader.Take(cGLABoneSize);
        bone.Name = FixedChars(p, 64);
        bone.Flags = Int32At(p + 64);
        bone.Parent = Int32At(p + 68);
        // The poses lie one after the other, at 72 to 119 and 120 to 167, right before the child
        // count at 168.
        for (size_t k = 0; k < 12; ++k) {
            bone.BasePose[k] = SingleAt(p + 72 + 4 * k);
            bone.InverseBasePose[k] = SingleAt(p + 120 + 4 * k);
        }
        const auto number = static_cast<int64_t>(b);
        // Tested against the number of bones, not those read so far, so a parent may come later in
        // the list. The value -1 passes too.
        CheckRange(format, "bone parent", bone.Parent, -1, boneCount - 1, "bone", number);
        const int32_t childCount = Int32At(p + 168);
        CheckRecordCount(format, "bone children", childCount, 4, reader.BytesLeft());
        bone.Children.resize(static_cast<size_t>(childCount));
        for (int32_t& child : bone.Children) {
            child = reader.Int32();
            CheckIndex(format, "bone child", child, boneCount, "bone", number);
        }
    }

    if (poolOffset < 0 || poolOffset > size)
        CheckRange(format, "pool offset", poolOffset, 0, size, "header", 0);
    if (endOffset < poolOffset || endOffset > size)
        CheckRange(format, "end offset", endOffset, poolOffset, size, "header", 0);
    // Rounds down: a pool from 1000 to 1143 has 143 bytes, which make 10 entries, and the last 3
    // bytes are ignored. The checks above ensure that the difference is not negative.
    const int64_t poolCount = (int64_t{endOffset} - poolOffset) / cGLAPoolEntrySize;
    if (FrameCount < 0)
        CheckRange(format, "frame count", FrameCount, 0, INT32_MAX, "header", 0);
    // Every frame takes index bytes, even one of a skeleton without bones, so that a count alone never makes frames.
    if (boneCount == 0 && FrameCount > 0)
        CheckSpan(format, "frames", 0, framesOffset, FrameCount, 3, size, "the file", "header", 0);
    // The product of two 32-bit counts is formed in 64 bits, since it could overflow in 32.
    CheckSpan(format, "frame index entries", 0, framesOffset, int64_t{FrameCount} * boneCount, 3, size, "the file",
              "header", 0);
    reader.Seek(framesOffset);
    // The entry for bone b of frame f is at f * boneCount + b; with 53 bones, bone 5 of frame 2 is
    // at 111.
    FrameIndex.resize(static_cast<size_t>(int64_t{FrameCount} * boneCount));
    for (size_t i = 0; i < FrameIndex.size(); ++i) {
        const uint8_t* p = reader.Take(3);
        // A 24-bit number, low byte first: 0x34, 0x12, 0x01 give 0x011234, or 70196. It cannot be
        // negative, so comparing it with the pool size is enough.
        const int32_t entry = p[0] | p[1] << 8 | p[2] << 16;
        if (entry >= poolCount)
            CheckIndex(format, "frame index entry", entry, poolCount, "index", static_cast<int64_t>(i));
        FrameIndex[i] = entry;
    }
    reader.Seek(poolOffset);
    Pool.resize(static_cast<size_t>(poolCount));
    for (TGLACompressedBone& entry : Pool) {
        const uint8_t* p = reader.Take(cGLAPoolEntrySize);
        // The words stay compressed here; only their byte order is resolved, low byte first.
        for (size_t w = 0; w < entry.size(); ++w)
            entry[w] = static_cast<uint16_t>(p[2 * w] | p[2 * w + 1] << 8);
    }
}

} // namespace vx
