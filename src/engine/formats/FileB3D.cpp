/*
 * Turns a stream of nested, length-prefixed chunks into lists of textures, brushes and nodes with
 * their meshes. LoadFromStream walks the outer chunks and passes the known ones to a method per
 * kind; ReadNode calls itself for nested nodes and ReadMesh for geometry. They share reader_,
 * which is set only while a load runs, so none of them can be called outside LoadFromStream.
 * ReadChunk fixes the end that ReadString and Need measure against, and apart from the outer BB3D
 * chunk the caller then seeks to that end, so a method may leave content unread.
 */
#include "engine/formats/FileB3D.h"

#include "engine/formats/VectorFileReading.h"

#include <algorithm>
#include <cstring>

namespace vx {

namespace {

const char* const cFormat = "B3D";
constexpr int64_t cChunkHeaderSize = 8;
// Name, then flags, blend and five singles.
constexpr int64_t cTextureValuesSize = 28;
// The colour, alpha and shininess singles, blend and effects.
constexpr int64_t cBrushValuesSize = 28;
// Position, scale and rotation.
constexpr int64_t cNodeValuesSize = 40;
constexpr size_t cMaxStringBytes = 255;

// The tag upper-cased, its first character in the high byte.
constexpr uint32_t Tag(const char (&s)[5])
{
    return static_cast<uint32_t>(s[0]) << 24 | static_cast<uint32_t>(s[1]) << 16 | static_cast<uint32_t>(s[2]) << 8 |
           static_cast<uint32_t>(s[3]);
}

// Folds a to z to capitals while packing, so "node" and "NODE" both give 0x4E4F4445 and compare
// equal to Tag("NODE").
uint32_t UpperTag(const uint8_t* p)
{
    uint32_t tag = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t c = p[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<uint8_t>(c - 'a' + 'A');
        tag = tag << 8 | c;
    }
    return tag;
}

// Undoes the packing for error messages. Bytes outside printable ASCII become '?', so 0x4E4F0045
// reads "NO?E" and a damaged tag cannot garble the message.
std::string TagText(uint32_t tag)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<char>((tag >> shift) & 0xFF);
        s += c >= ' ' && c < 127 ? c : '?';
    }
    return s;
}

} // namespace

TFileB3D::TFileB3D() = default;

TFileB3D::~TFileB3D() = default;

// Takes the 8-byte header and leaves the reader at the content. A header at offset 100 with length
// 50 gives Start 108 and End 158.
TFileB3D::TChunk TFileB3D::ReadChunk(int64_t parentEnd)
{
    const int64_t offset = reader_->Position();
    const uint8_t* header = reader_->Take(cChunkHeaderSize);
    const uint32_t tag = UpperTag(header);
    const auto length = static_cast<int32_t>(UInt32At(header + 4));
    const int64_t start = reader_->Position();
    // The room is what both the parent and the stream still allow. If fewer than 8 bytes of the
    // parent were left, the header was read across its end and the room is negative, so even a
    // length of 0 raises.
    const int64_t room = std::min(parentEnd, start + reader_->BytesLeft()) - start;
    if (length < 0 || length > room)
        RaiseInvalidFile(cFormat, TagText(tag) + " chunk length " + std::to_string(length) +
                                      " runs past its parent or the file (offset " + std::to_string(offset) + ")");
    return {tag, offset, start, start + length};
}

// Drops whatever the chunk's handler did not read, and the whole content of a chunk without a
// handler.
void TFileB3D::SkipTo(int64_t end)
{
    reader_->Seek(end);
}

// Moves nothing; it must come before a Take of fixed size, which would otherwise read on into the
// next chunk.
void TFileB3D::Need(const TChunk& chunk, int64_t bytes)
{
    if (chunk.End - reader_->Position() < bytes)
        RaiseInvalidFile(cFormat, TagText(chunk.Tag) + " record runs past its chunk (offset " +
                                      std::to_string(reader_->Position()) + ")");
}

std::string TFileB3D::ReadString(const TChunk& chunk)
{
    // Up to and including the NUL, at most 255 bytes, never past the chunk.
    const int64_t left = chunk.End - reader_->Position();
    const auto width = static_cast<size_t>(std::min<int64_t>(left, cMaxStringBytes));
    std::string s;
    for (size_t i = 0; i < width; ++i) {
        const uint8_t c = reader_->Byte();
        if (c == 0)
            return s;
        s += static_cast<char>(c);
    }
    // The loop ended without a NUL. If the chunk was the limit, nothing is left in it and Need
    // raises; if the 255 bytes were the limit, the string is returned and the reader stands right
    // after them.
    if (width < cMaxStringBytes)
        Need(chunk, 1);
    return s;
}

// Replaces the result of an earlier load, so node pointers taken from RootNode before are no
// longer valid. If a load raises, the lists keep what was read until then.
void TFileB3D::LoadFromStream(TStream* aStream)
{
    textures_.clear();
    materials_.clear();
    nodes_.clear();
    root_ = nullptr;
    TLittleEndianReader reader(*aStream);
    reader_ = &reader;
    // The reader is a local object, so reader_ has to be reset on every way out, an exception
    // included. Being declared after the reader, this guard is destroyed before it.
    struct TReset {
        TFileB3D* file;
        ~TReset() { file->reader_ = nullptr; }
    } reset{this};

    int64_t limit = reader.Position() + reader.BytesLeft();
    int64_t end = limit;
    while (reader.Position() < limit) {
        const TChunk chunk = ReadChunk(end);
        switch (chunk.Tag) {
        case Tag("BB3D"):
            // What follows lies inside it; the version is not checked.
            limit = chunk.End - chunk.Start - 12;
            // Later chunks of this loop are measured against the end of the enclosing chunk
            // instead of the stream's.
            end = chunk.End;
            Need(chunk, 4);
            reader.Skip(4);
            // Bypasses the SkipTo below, which would jump over everything this chunk holds.
            continue;
        case Tag("TEXS"):
            ReadTextures(chunk);
            break;
        case Tag("BRUS"):
            ReadBrushes(chunk);
            break;
        case Tag("NODE"):
            // Further top-level nodes are skipped unread. root_ is set only once the whole tree
            // has been read, so it stays null if ReadNode raises.
            if (root_ == nullptr)
                root_ = ReadNode(chunk, 0);
            break;
        default:
            break;
        }
        SkipTo(chunk.End);
    }
}

void TFileB3D::ReadTextures(const TChunk& chunk)
{
    // Content of up to 4 bytes counts as an empty list. The shortest record takes 29 bytes, a NUL
    // and 28 bytes of values, so 5 to 28 bytes raise in ReadString or Need.
    if (chunk.End - chunk.Start < 5)
        return;
    while (reader_->Position() < chunk.End) {
        TB3DTexture& texture = textures_.emplace_back();
        texture.Name = ReadString(chunk);
        Need(chunk, cTextureValuesSize);
        const uint8_t* p = reader_->Take(cTextureValuesSize);
        texture.Flags = static_cast<int32_t>(UInt32At(p));
        texture.Blend = static_cast<int32_t>(UInt32At(p + 4));
        texture.XPos = SingleAt(p + 8);
        texture.YPos = SingleAt(p + 12);
        texture.XScale = SingleAt(p + 16);
        texture.YScale = SingleAt(p + 20);
        texture.Rotation = SingleAt(p + 24);
    }
}

void TFileB3D::ReadBrushes(const TChunk& chunk)
{
    if (chunk.End - chunk.Start < 5)
        return;
    // One count at the head of the chunk holds for all its brushes. It is checked before any
    // record is read, because it sizes the id list of each brush.
    const int32_t textureCount = reader_->Int32();
    CheckRecordCount(cFormat, "brush textures", textureCount, 4, chunk.End - reader_->Position());
    while (reader_->Position() < chunk.End) {
        TB3DMaterial& brush = materials_.emplace_back();
        brush.Name = ReadString(chunk);
        // Covers the fixed values and the ids together: with 2 textures per brush, 28 + 8 = 36
        // bytes must follow the name. The 64-bit product cannot overflow.
        Need(chunk, cBrushValuesSize + int64_t{4} * textureCount);
        const uint8_t* p = reader_->Take(cBrushValuesSize);
        brush.Red = SingleAt(p);
        brush.Green = SingleAt(p + 4);
        brush.Blue = SingleAt(p + 8);
        brush.Alpha = SingleAt(p + 12);
        brush.Shininess = SingleAt(p + 16);
        brush.Blend = static_cast<int32_t>(UInt32At(p + 20));
        brush.Effects = static_cast<int32_t>(UInt32At(p + 24));
        brush.TextureIDs.resize(static_cast<size_t>(textureCount));
        for (int32_t& id : brush.TextureIDs)
            id = reader_->Int32();
    }
}

// Reads one node and, by recursion, the nodes inside it. The root has depth 0, so depth 256 is
// still accepted and 257 raises, which bounds the use of the stack.
TB3DNode* TFileB3D::ReadNode(const TChunk& chunk, int depth)
{
    if (depth > cB3DMaxNodeDepth)
        RaiseInvalidFile(cFormat, "NODE chunks nested deeper than " + std::to_string(cB3DMaxNodeDepth) + " (offset " +
                                      std::to_string(chunk.Offset) + ")");
    // nodes_ owns the node through a unique_ptr, so the raw pointer stays valid when the recursion
    // below makes the vector grow. A parent enters the list before its children.
    TB3DNode* node = nodes_.emplace_back(std::make_unique<TB3DNode>()).get();
    node->Depth = depth;
    node->Name = ReadString(chunk);
    Need(chunk, cNodeValuesSize);
    const uint8_t* p = reader_->Take(cNodeValuesSize);
    node->Position = AffineVectorAt(p);
    node->Scale = AffineVectorAt(p + 12);
    for (size_t i = 0; i < 4; ++i)
        node->Rotation[i] = SingleAt(p + 24 + 4 * i);
    TB3DNode* lastChild = nullptr;
    while (reader_->Position() < chunk.End) {
        const TChunk sub = ReadChunk(chunk.End);
        if (sub.Tag == Tag("NODE")) {
            TB3DNode* child = ReadNode(sub, depth + 1);
            // Each further child replaces what the previous child's own reading linked from it.
            (lastChild == nullptr ? node : lastChild)->Next = child;
            lastChild = child;
        } else if (sub.Tag == Tag("MESH")) {
            // A node keeps one mesh; a further MESH chunk replaces the one before.
            node->Mesh = ReadMesh(sub);
        }
        SkipTo(sub.End);
    }
    return node;
}

std::unique_ptr<TB3DMesh> TFileB3D::ReadMesh(const TChunk& chunk)
{
    auto mesh = std::make_unique<TB3DMesh>();
    Need(chunk, 4);
    mesh->BrushID = reader_->Int32();
    while (reader_->Position() < chunk.End) {
        const TChunk sub = ReadChunk(chunk.End);
        if (sub.Tag == Tag("VRTS")) {
            // Only the first VRTS chunk counts, while each TRIS chunk adds a triangle set of its
            // own.
            if (!mesh->HasVertices) {
                ReadVertices(sub, mesh->Vertices);
                mesh->HasVertices = true;
            }
        } else if (sub.Tag == Tag("TRIS")) {
            ReadTriangles(sub, *mesh);
        }
        SkipTo(sub.End);
    }
    return mesh;
}

void TFileB3D::ReadVertices(const TChunk& chunk, TB3DVertexData& data)
{
    Need(chunk, 12);
    data.Flags = reader_->Int32();
    data.SetCount = reader_->Int32();
    data.SetSize = reader_->Int32();
    const int64_t left = chunk.End - reader_->Position();
    // The texture values of a vertex must fit in what is left of the chunk.
    CheckRange(cFormat, "VRTS texture set count", data.SetCount, 0, left / 4, "offset", chunk.Offset);
    // Dividing by the set count keeps count times size within the singles left: 400 bytes are 100
    // singles, so 2 sets may have up to 50 values each. With no sets there is nothing to divide
    // by, and any size from 0 up passes.
    CheckRange(cFormat, "VRTS texture set size", data.SetSize, 0,
               data.SetCount == 0 ? INT32_MAX : left / 4 / data.SetCount, "offset", chunk.Offset);
    const int64_t recordBytes = int64_t{4} * data.RecordSize();
    if (left % recordBytes != 0)
        RaiseInvalidFile(cFormat, "VRTS holds " + std::to_string(left) + " bytes, no whole number of " +
                                      std::to_string(recordBytes) + "-byte vertices (offset " +
                                      std::to_string(chunk.Offset) + ")");
    const int64_t count = left / recordBytes;
    data.VertexCount = static_cast<int>(count);
    // The size is a multiple of the record size and so of 4, which makes this division exact.
    data.Values.resize(static_cast<size_t>(left / 4));
    // Little-endian singles as they stand.
    reader_->Read(data.Values.data(), left);
}

void TFileB3D::ReadTriangles(const TChunk& chunk, TB3DMesh& mesh)
{
    Need(chunk, 4);
    TB3DTriangleSet& set = mesh.TriangleSets.emplace_back();
    set.BrushID = reader_->Int32();
    // Counts vertex ids, not triangles: a content of 28 bytes gives (28 - 4) / 4 = 6 ids, enough
    // for two triangles. One to three bytes left over are passed by the SkipTo in ReadMesh.
    const int64_t count = (chunk.End - chunk.Start - 4) / 4;
    set.VertexIDs.resize(static_cast<size_t>(count));
    reader_->Read(set.VertexIDs.data(), count * 4);
}

} // namespace vx
