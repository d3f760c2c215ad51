/*
 * Reads a 3D Studio chunk file in two stages. LoadFromStream3DS empties what the previous load
 * left and walks the headers into a tree of linked chunks, with SkipKind3DS telling how much of a
 * chunk's own data lies before its first child. Payloads are decoded later, when ReadChunkData
 * runs TPayloadReader and DecodePayload over the stream that is still attached. The material,
 * object and keyframe lists sort the tree's entries by kind and build a record on its first
 * request. They keep pointers into the tree, so they are emptied before it is released.
 */
#include "engine/formats/File3DS.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vx {

namespace {

// Chunks nested deeper than this are not read further, so that no walk of the tree recurses without bound.
constexpr int MaxChunkDepth = 64;

// These layouts vary in length. They are negative so that they cannot collide with a fixed byte
// count, which is 0 or more; SkipToChildren relies on that sign.
constexpr int SkipString = -1;
constexpr int SkipStringAnd6 = -2;
constexpr int SkipWordStringLong = -3;
constexpr int SkipFaces = -4;
constexpr int SkipLeaf = -5;

// Inside an XDATA_ENTRY chunk, ReadExtensionChildren accepts these ids alone, and the first other
// id ends its walk.
bool IsExtensionChunk(uint16_t tag)
{
    return tag >= 0x8002 && tag <= 0x800F;
}

// Payloads of these ids are kept as raw bytes. DecodePayload asks this before its own switch, so
// an id listed here is not decoded further.
bool IsProceduralChunk(uint16_t tag)
{
    switch (tag) {
    case 0xA320:
    case 0xA321:
    case 0xA322:
    case 0xA324:
    case 0xA325:
    case 0xA326:
    case 0xA328:
    case 0xA32A:
    case 0xA32C:
    case 0xA32E:
    case 0xA330:
    case 0xA332:
    case 0xA334:
    case 0xA336:
    case 0xA338:
    case PROC_DATA:
        return true;
    default:
        return false;
    }
}

// Reads a chunk's payload in order from the stream. A field beyond the payload raises the invalid-chunk message;
// one inside the payload but beyond the stream raises the stream's read error before anything is sized by it.
class TPayloadReader {
public:
    // The payload starts after the 6 header bytes (16-bit id, 32-bit size). A size below 6 is
    // raised to 6, which makes the payload empty instead of putting the end before the start.
    TPayloadReader(TStream& stream, const TChunk3DS& chunk)
        : stream_(stream), position_(static_cast<int64_t>(chunk.Position) + 6),
          end_(static_cast<int64_t>(chunk.Position) + std::max<int64_t>(chunk.Size, 6)), streamSize_(stream.Size())
    {
        // The stream is positioned once and then read in sequence, so nothing else may move it
        // while a reader is in use.
        stream_.SetPosition(position_);
    }

    int64_t Left() const { return end_ - position_; }

    // The returned pointer refers to the shared buffer and holds good until the next Take. Byte,
    // Word and the other readers built on this therefore overwrite what an earlier call returned.
    const uint8_t* Take(int64_t count)
    {
        if (count < 0 || count > Left())
            Raise3DS(str3DSInvalidChunk);
        if (position_ + count > streamSize_)
            throw EReadError();
        buffer_.resize(static_cast<size_t>(count));
        if (count > 0)
            stream_.ReadBuffer(buffer_.data(), count);
        position_ += count;
        return buffer_.data();
    }
    uint8_t Byte() { return *Take(1); }
    uint16_t Word()
    {
        // Multi-byte values are put together from the low byte up, so the result does not depend
        // on the byte order of the machine: bytes 4D 4D give 0x4D4D, bytes 02 01 give 0x0102.
        const uint8_t* p = Take(2);
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }
    int16_t SmallInt() { return static_cast<int16_t>(Word()); }
    uint32_t Long()
    {
        const uint8_t* p = Take(4);
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
    }
    float Single()
    {
        uint32_t v = Long();
        float f;
        // The four bytes are the bit pattern of a 32-bit float. memcpy moves it across without
        // breaking the aliasing rules, as a pointer cast would.
        std::memcpy(&f, &v, 4);
        return f;
    }
    void Singles(std::vector<float>& out, int64_t count)
    {
        for (int64_t i = 0; i < count; ++i)
            out.push_back(Single());
    }
    // A zero-terminated string; one whose zero is missing ends at the payload's end.
    std::string String()
    {
        std::string s;
        while (Left() > 0) {
            char c = static_cast<char>(Byte());
            if (c == 0)
                break;
            s.push_back(c);
        }
        return s;
    }
    // count records of size bytes each, all checked against the payload before any is stored.
    const uint8_t* Records(int64_t count, int64_t size)
    {
        // The division rounds down: with 30 bytes left, two records of 12 bytes pass and a count
        // of three raises. Callers resize their arrays after this check, so a false count cannot
        // make them allocate.
        if (count < 0 || count > Left() / size)
            Raise3DS(str3DSInvalidChunk);
        return Take(count * size);
    }

private:
    TStream& stream_;
    // Both this and end_ are absolute stream offsets, kept in 64 bits because a 32-bit chunk
    // position plus its size can exceed 32 bits.
    int64_t position_;
    int64_t end_;
    int64_t streamSize_;
    std::vector<uint8_t> buffer_;
};

uint16_t WordAt(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

float FloatAt(const uint8_t* p)
{
    uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
                 static_cast<uint32_t>(p[3]) << 24;
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// The number of floats that make up the chunk's own data, or 0 when the id is not stored as plain
// floats. For ids that also have children it must agree with SkipKind3DS: the 12 floats of
// MESH_MATRIX are the 48 bytes skipped there.
int FloatsOf(uint16_t tag)
{
    switch (tag) {
    case FLOAT_PERCENTAGE:
    case MASTER_SCALE:
    case MAT_WIRESIZE:
    case MAT_MAP_TEXBLUR:
    case MAT_MAP_USCALE:
    case MAT_MAP_VSCALE:
    case MAT_MAP_UOFFSET:
    case MAT_MAP_VOFFSET:
    case MAT_MAP_ANG:
    case DL_INNER_RANGE:
    case DL_OUTER_RANGE:
    case DL_MULTIPLIER:
    case DL_SPOT_ROLL:
    case DL_SPOT_ASPECT:
    case DL_RAY_BIAS:
    case MORPH_SMOOTH:
        return 1;
    case CAM_RANGES:
        return 2;
    case COLOR_F:
    case LIN_COLOR_F:
    case N_DIRECT_LIGHT:
    case PIVOT:
        return 3;
    case DL_SPOTLIGHT:
        return 5;
    case BOUNDBOX:
        return 6;
    case N_CAMERA:
        return 8;
    case MESH_MATRIX:
        return 12;
    default:
        return 0;
    }
}

// Reads the track header, then its keys. Values of successive keys lie end to end, so key k starts
// at k × ValuesPerKey in track.Values; morph tracks store one name per key instead.
void ReadTrack(TPayloadReader& in, uint16_t tag, TTrack3DS& track)
{
    track.Flags = in.Word();
    // Two 32-bit fields are passed over to reach the key count; their values are not kept.
    in.Long();
    in.Long();
    uint32_t keyCount = in.Long();
    switch (tag) {
    case ROT_TRACK_TAG:
        track.ValuesPerKey = 4;
        break;
    case POS_TRACK_TAG:
    case SCL_TRACK_TAG:
    case COL_TRACK_TAG:
        track.ValuesPerKey = 3;
        break;
    case FOV_TRACK_TAG:
    case ROLL_TRACK_TAG:
    case HOT_TRACK_TAG:
    case FALL_TRACK_TAG:
        track.ValuesPerKey = 1;
        break;
    default:
        // Morph and hide tracks end up here: their keys carry no floats beyond the optional ones.
        track.ValuesPerKey = 0;
        break;
    }
    // Each key takes at least its frame, its flag word and its values.
    int64_t minKey = 6 + 4 * track.ValuesPerKey + (tag == MORPH_TRACK_TAG ? 1 : 0);
    // Bounds the count before memory is reserved for it. A rotation key takes at least 6 + 4 × 4 =
    // 22 bytes, so 50 bytes left admit two keys, and a count of three raises. A morph key needs at
    // least 7, the last being the name's zero.
    if (keyCount > static_cast<uint64_t>(in.Left() / minKey))
        Raise3DS(str3DSInvalidChunk);
    track.Keys.reserve(keyCount);
    track.Values.reserve(static_cast<size_t>(keyCount) * static_cast<size_t>(track.ValuesPerKey));
    for (uint32_t k = 0; k < keyCount; ++k) {
        TKeyHeader3DS key;
        key.Time = in.Long();
        key.RFlags = in.Word();
        // Bits 0 to 4 of the flag word tell which of these floats follow, in this order; a clear
        // bit takes no bytes and leaves the field at its default. Flags of 0x0005 mean tension,
        // then bias. Reordering the array would misread the file.
        float* fields[5] = {&key.Tension, &key.Continuity, &key.Bias, &key.EaseTo, &key.EaseFrom};
        for (int bit = 0; bit < 5; ++bit)
            if (key.RFlags & (1u << bit))
                *fields[bit] = in.Single();
        track.Keys.push_back(key);
        if (tag == MORPH_TRACK_TAG)
            track.Names.push_back(in.String());
        else
            in.Singles(track.Values, track.ValuesPerKey);
    }
}

// Decodes the payload of the chunk's id into data. Strings go to Text, floats to Floats, integer fields to Ints,
// byte colours and raw payloads to Bytes, and the mesh arrays to their typed members.
bool DecodePayload(TPayloadReader& in, const TChunk3DS& chunk, TChunkData3DS& data)
{
    uint16_t tag = chunk.Tag;
    // Float-only ids are settled first. What may follow the floats is child chunks, which the tree
    // already holds, so leftover payload is no error.
    if (int floats = FloatsOf(tag)) {
        in.Singles(data.Floats, floats);
        return true;
    }
    // Relies on the track ids forming one unbroken range from POS_TRACK_TAG to HIDE_TRACK_TAG.
    if (tag >= POS_TRACK_TAG && tag <= HIDE_TRACK_TAG) {
        ReadTrack(in, tag, data.Track);
        return true;
    }
    if (IsProceduralChunk(tag)) {
        const uint8_t* p = in.Take(in.Left());
        // Nothing has been read yet, so Left() equals Size - 6. The unsigned subtraction needs a
        // size of at least 6, which ReadChunkData checks before it calls.
        data.Bytes.assign(p, p + (chunk.Size - 6));
        return true;
    }
    switch (tag) {
    case NAMED_OBJECT:
    case MAT_NAME:
    case MAT_MAPNAME:
    case PROC_NAME:
    case INSTANCE_NAME:
    case PARENT_NAME:
    case DL_SPOT_PROJECTOR:
    case 0x1100:
    case 0x3080:
    case 0x4001:
        data.Text = in.String();
        return true;
    case COLOR_24:
    case LIN_COLOR_24:
    case MAT_MAP_COL1:
    case MAT_MAP_COL2:
    case MAT_MAP_RCOL:
    case MAT_MAP_GCOL:
    case MAT_MAP_BCOL: {
        const uint8_t* p = in.Take(3);
        data.Bytes.assign(p, p + 3);
        return true;
    }
    case MESH_COLOR:
        data.Bytes.push_back(in.Byte());
        return true;
    case INT_PERCENTAGE:
    case MAT_SHADING:
    case MAT_BUMP_PERCENT:
    case NODE_ID:
        data.Ints.push_back(in.SmallInt());
        return true;
    case MAT_MAP_TILING:
        data.Ints.push_back(in.Word());
        return true;
    case M3D_VERSION:
    case MESH_VERSION:
    case KFCURTIME:
        data.Ints.push_back(static_cast<int32_t>(in.Long()));
        return true;
    case KFSEG:
        data.Ints.push_back(static_cast<int32_t>(in.Long()));
        data.Ints.push_back(static_cast<int32_t>(in.Long()));
        return true;
    // Five integers from 12 bytes (1 + 1 + 2 + 4 + 4), the same 12 that SkipKind3DS gives for
    // 0xA310. Readers find them by index, so the order of the pushes matters.
    case MAT_ACUBIC:
        data.Ints.push_back(in.Byte());
        data.Ints.push_back(in.Byte());
        data.Ints.push_back(in.SmallInt());
        data.Ints.push_back(static_cast<int32_t>(in.Long()));
        data.Ints.push_back(static_cast<int32_t>(in.Long()));
        return true;
    case DL_LOCAL_SHADOW2:
        in.Singles(data.Floats, 2);
        data.Ints.push_back(in.Word());
        return true;
    // The string lies between the two numbers in the file: Ints[0] comes before Text and Ints[1]
    // after it.
    case KFHDR:
        data.Ints.push_back(in.SmallInt());
        data.Text = in.String();
        data.Ints.push_back(static_cast<int32_t>(in.Long()));
        return true;
    case NODE_HDR:
        data.Text = in.String();
        data.Ints.push_back(in.Word());
        data.Ints.push_back(in.Word());
        // Read as signed, so a stored 0xFFFF becomes -1, where Word would give 65535.
        data.Ints.push_back(in.SmallInt());
        return true;
    case POINT_ARRAY: {
        uint16_t n = in.Word();
        // p points into the reader's buffer, so the loop must not read from in while it copies. A
        // count of 100 needs 1200 bytes here.
        const uint8_t* p = in.Records(n, 12);
        data.Points.resize(n);
        for (size_t i = 0; i < n; ++i, p += 12)
            data.Points[i] = {FloatAt(p), FloatAt(p + 4), FloatAt(p + 8)};
        return true;
    }
    case TEX_VERTS: {
        uint16_t n = in.Word();
        const uint8_t* p = in.Records(n, 8);
        data.TexVerts.resize(n);
        for (size_t i = 0; i < n; ++i, p += 8)
            data.TexVerts[i] = {FloatAt(p), FloatAt(p + 4)};
        return true;
    }
    case FACE_ARRAY: {
        uint16_t n = in.Word();
        const uint8_t* p = in.Records(n, 8);
        data.Faces.resize(n);
        for (size_t i = 0; i < n; ++i, p += 8)
            data.Faces[i] = {WordAt(p), WordAt(p + 2), WordAt(p + 4), WordAt(p + 6)};
        return true;
    }
    case POINT_FLAG_ARRAY:
    case MSH_MAT_GROUP: {
        // Both ids hold a counted array of 16-bit values, but the material group has a name in
        // front of its count, which must be read first.
        if (tag == MSH_MAT_GROUP)
            data.Text = in.String();
        uint16_t n = in.Word();
        const uint8_t* p = in.Records(n, 2);
        data.Words.resize(n);
        for (size_t i = 0; i < n; ++i, p += 2)
            data.Words[i] = WordAt(p);
        return true;
    }
    case SMOOTH_GROUP: {
        // No count of its own: as many masks as the payload holds, the count kept in 16 bits.
        uint16_t n = static_cast<uint16_t>((chunk.Size - 6) / 4);
        const uint8_t* p = in.Records(n, 4);
        data.Masks.resize(n);
        for (size_t i = 0; i < n; ++i, p += 4)
            data.Masks[i] = static_cast<uint32_t>(WordAt(p)) | static_cast<uint32_t>(WordAt(p + 2)) << 16;
        return true;
    }
    case MSH_BOXMAP:
        // The six strings have no count; a payload that ends early gives empty strings for the
        // rest, since String stops at the end without raising.
        for (int i = 0; i < 6; ++i)
            data.Texts.push_back(in.String());
        return true;
    case MESH_TEXTURE_INFO:
        data.Ints.push_back(in.Word());
        in.Singles(data.Floats, 22);
        return true;
    default:
        break;
    }
    if (SkipKind3DS(tag) == 0)
        return true; // a container's payload is its children
    // Unlisted ids with a payload are kept raw. An empty one returns false, so the chunk gets no
    // data object, unlike a container, which gets an empty one.
    if (chunk.Size >= 7) {
        const uint8_t* p = in.Take(in.Left());
        data.Bytes.assign(p, p + (chunk.Size - 6));
        return true;
    }
    return false;
}

} // namespace

// Ids that are not listed count as leaves, so no children are sought inside an unknown chunk. A
// container id has to be entered here before its children appear in the tree; DecodePayload also
// uses the 0 to recognise containers.
int SkipKind3DS(uint16_t tag)
{
    if (tag >= 0xB000 && tag <= 0xB007)
        return 0;
    switch (tag) {
    case 0x1200:
    case 0x2100:
    case 0x2D2D:
    case 0x2D3D:
    case 0x3000:
    case 0x3D3D:
    case 0x3DAA:
    case 0x3DFF:
    case 0x4100:
    case 0x4D4D:
    case 0x8000:
    case 0x8001:
    case 0xA010:
    case 0xA020:
    case 0xA030:
    case 0xA040:
    case 0xA041:
    case 0xA042:
    case 0xA050:
    case 0xA052:
    case 0xA053:
    case 0xA084:
    case 0xA200:
    case 0xA204:
    case 0xA210:
    case 0xA220:
    case 0xA230:
    case 0xA33A:
    case 0xA33C:
    case 0xA33D:
    case 0xA33E:
    case 0xA340:
    case 0xA342:
    case 0xA344:
    case 0xA346:
    case 0xA348:
    case 0xA34A:
    case 0xA34C:
    case 0xAFFF:
    case 0xC23D:
        return 0;
    case 0x1100:
    case 0x3080:
    case 0x4000:
    case 0x4181:
    case 0xA000:
    case 0xA300:
    case 0xB011:
        return SkipString;
    case 0xB010:
        return SkipStringAnd6;
    case 0xB00A:
        return SkipWordStringLong;
    case 0x4120:
        return SkipFaces;
    case 0x0030:
    case 0x1420:
    case 0x1430:
    case 0xB030:
        return 2;
    case 0x0011:
        return 3;
    case 0x0002:
    case 0x0031:
    case 0x0100:
    case 0x1300:
    case 0x1400:
    case 0x1410:
    case 0x3D3E:
    case 0xB009:
    case 0xB015:
    case 0xD000:
        return 4;
    case 0xB008:
        return 8;
    case 0x4641:
        return 10;
    case 0x0010:
    case 0x1500:
    case 0x4600:
    case 0xA310:
    case 0xB013:
        return 12;
    case 0x7001:
        return 14;
    case 0x2200:
    case 0x2300:
    case 0x2302:
    case 0x3010:
    case 0x3020:
    case 0x3030:
    case 0x3040:
    case 0x3050:
    case 0x3060:
        return 16;
    case 0x4610:
        return 20;
    case 0xB014:
        return 24;
    case 0x3070:
        return 28;
    case 0x4700:
        return 32;
    case 0x4160:
        return 48;
    default:
        return SkipLeaf;
    }
}

TFile3DS::TFile3DS() = default;

TFile3DS::~TFile3DS()
{
    Clear();
}

// The lists go first because they hold pointers to chunks that ReleaseChunk frees. The stream
// pointer stays as it is.
void TFile3DS::Clear()
{
    keyFramer_.ClearList();
    objects_.ClearList();
    materials_.ClearList();
    ReleaseChunk(database_.TopChunk);
    database_ = TDatabase3DS();
    nodeList_.clear();
}

// After a failure the part of the tree already linked stays in database_ until the next Clear;
// just the temporary node list is dropped. Running out of memory is reported as a 3DS error, other
// exceptions pass through unchanged.
void TFile3DS::LoadFromStream3DS(TStream* stream)
{
    Clear();
    fileName_.clear();
    stream_ = stream;
    try {
        ReadFile3DS();
    } catch (const std::bad_alloc&) {
        nodeList_.clear();
        Raise3DS(str3DSOutOfMemory);
    } catch (...) {
        nodeList_.clear();
        throw;
    }
}

TChunk3DS* TFile3DS::ReadHeader(int64_t position)
{
    stream_->SetPosition(position);
    uint8_t header[6];
    // The header is read before the chunk is allocated, so a failed read leaves nothing to free.
    // The caller owns the result until it links it into the tree.
    stream_->ReadBuffer(header, 6);
    auto* chunk = new TChunk3DS();
    chunk->Position = static_cast<uint32_t>(position);
    chunk->Tag = WordAt(header);
    chunk->Size = static_cast<uint32_t>(header[2]) | static_cast<uint32_t>(header[3]) << 8 |
                  static_cast<uint32_t>(header[4]) << 16 | static_cast<uint32_t>(header[5]) << 24;
    return chunk;
}

void TFile3DS::ReadFile3DS()
{
    if (!stream_)
        Raise3DS(str3DSInvalidArgument);
    database_.TopChunk = ReadHeader(0);
    uint16_t tag = database_.TopChunk->Tag;
    // With another leading id, loading ends without an error: the database then holds the top
    // chunk and no children.
    if (tag != M3DMAGIC && tag != MLIBMAGIC && tag != CMAGIC)
        return;
    ReadChildren(database_.TopChunk, 0);
    // Needs the finished tree, so it comes after the walk. The node list serves this step alone
    // and is emptied again.
    AttachParentNames(*this);
    nodeList_.clear();
}

bool TFile3DS::SkipToChildren(TChunk3DS* chunk)
{
    int kind = SkipKind3DS(chunk->Tag);
    // A size below 6 would make the payload length negative.
    if (kind == SkipLeaf || chunk->Size < 6)
        return false;
    int64_t payload = static_cast<int64_t>(chunk->Size) - 6;
    int64_t start = static_cast<int64_t>(chunk->Position) + 6;
    int64_t skip = kind;
    if (kind < 0) {
        TPayloadReader in(*stream_, *chunk);
        try {
            if (kind == SkipFaces) {
                // The count itself takes 2 bytes and each face record 8, so 12 faces put the first
                // child 98 bytes into the payload.
                skip = 2 + 8 * static_cast<int64_t>(in.Word());
            } else {
                if (kind == SkipWordStringLong)
                    in.Word();
                // An empty string still has its zero byte and counts as terminated. Without a zero
                // the end of the own data is unknown, so the chunk is taken to have no children.
                bool terminated = false;
                while (in.Left() > 0 && !terminated)
                    terminated = in.Byte() == 0;
                if (!terminated)
                    return false;
                // payload - Left() is what has been read so far, including the leading word if
                // there is one. For a 0xB010 chunk with the name "Box" that is 4 bytes, and the 6
                // after it make the skip 10.
                skip = payload - in.Left() + (kind == SkipStringAnd6 ? 6 : kind == SkipWordStringLong ? 4 : 0);
            }
        } catch (const E3DSError&) {
            // A payload too short for its own count or word leaves the chunk childless and lets
            // the rest of the file load.
            return false;
        }
    }
    // A skip equal to the payload is allowed: the caller then finds no room for a header and adds
    // no child.
    if (skip > payload)
        return false;
    stream_->SetPosition(start + skip);
    return true;
}

void TFile3DS::ReadChildren(TChunk3DS* chunk, int depth)
{
    // The top chunk has depth 0. A chunk at depth 64 is still linked into the tree, but without
    // children.
    if (depth >= MaxChunkDepth || !SkipToChildren(chunk))
        return;
    int64_t end = static_cast<int64_t>(chunk->Position) + chunk->Size;
    int64_t position = stream_->Position();
    TChunk3DS* last = nullptr;
    // Fewer than 6 bytes cannot hold a header, so a short remainder is ignored.
    while (end - position >= 6) {
        TChunk3DS* child = ReadHeader(position);
        // A child that is shorter than its header or runs past its parent ends the parent's reading there.
        if (child->Size < 6 || position + child->Size > end) {
            delete child;
            return;
        }
        // The child is linked before its own children are read, so that an exception deeper down
        // leaves it reachable from the top chunk for a later release.
        if (last)
            last->Sibling = child;
        else
            chunk->Children = child;
        last = child;
        if (child->Tag == XDATA_ENTRY)
            ReadExtensionChildren(child, depth + 1);
        else
            ReadChildren(child, depth + 1);
        // The next position comes from the declared size and not from the stream, which the
        // recursion has moved. Sizes are at least 6 here, so the loop ends.
        position += child->Size;
    }
}

// Differs from ReadChildren in what it does with a bad child: an id outside the extension range
// ends the walk, while a child that runs past its parent is dropped and the walk goes on.
void TFile3DS::ReadExtensionChildren(TChunk3DS* chunk, int depth)
{
    if (depth >= MaxChunkDepth || !SkipToChildren(chunk))
        return;
    int64_t end = static_cast<int64_t>(chunk->Position) + chunk->Size;
    int64_t position = stream_->Position();
    TChunk3DS* last = nullptr;
    while (end - position >= 6) {
        TChunk3DS* child = ReadHeader(position);
        if (!IsExtensionChunk(child->Tag) || child->Size < 6) {
            delete child;
            return;
        }
        if (position + child->Size > end) {
            delete child;
            // Steps over the header alone, since the size cannot be used. With the parent ending
            // at 100, a child at 40 of size 80 is dropped and the next header is tried at 46.
            position += 6;
            continue;
        }
        if (last)
            last->Sibling = child;
        else
            chunk->Children = child;
        last = child;
        ReadExtensionChildren(child, depth + 1);
        position += child->Size;
    }
}

void TFile3DS::ReadChunkData(TChunk3DS* chunk)
{
    if (!chunk)
        Raise3DS(str3DSInvalidArgument);
    // Decoded data is kept, so repeated requests cost nothing and pointers into it remain good.
    if (chunk->Data)
        return;
    if (!stream_ || chunk->Size < 6)
        return;
    try {
        TPayloadReader in(*stream_, *chunk);
        auto data = std::make_unique<TChunkData3DS>();
        // The data is handed over once decoding has succeeded; a payload that raises halfway
        // leaves the chunk undecoded, and a later call tries again.
        if (DecodePayload(in, *chunk, *data))
            chunk->Data = std::move(data);
    } catch (const std::bad_alloc&) {
        Raise3DS(str3DSOutOfMemory);
    }
}

// Lists.

void TMaterialList::ClearList()
{
    // -1 marks the list as not yet counted, as opposed to 0 for a database without materials.
    count_ = -1;
    items_.clear();
}

int TMaterialList::Count()
{
    TDatabase3DS& db = owner_->Database();
    if (count_ < 0 || db.MatListDirty) {
        UpdateMatEntryList(*owner_);
        count_ = static_cast<int>(db.MatList.size());
        items_.resize(static_cast<size_t>(count_));
    }
    return count_;
}

TMaterial3DS* TMaterialList::Material(int index)
{
    // Count() runs first because it refreshes count_ and the slots that the lines below use. With
    // three materials an index of 3 raises; with none, the result is nothing for whatever index.
    if (Count() == 0)
        return nullptr;
    if (index < 0 || index >= count_)
        RaiseInvalidIndex3DS(index);
    auto& slot = items_[static_cast<size_t>(index)];
    if (!slot)
        slot = std::make_unique<TMaterial3DS>(GetMaterialByIndex(*owner_, index));
    return slot.get();
}

TMaterial3DS* TMaterialList::FindMaterial(const std::string& name)
{
    int count = Count();
    // Compares the names in the database's list, so the materials before the match need not be
    // read.
    for (int i = 0; i < count; ++i)
        if (SameText(owner_->Database().MatList[static_cast<size_t>(i)].Name, name))
            return Material(i);
    return nullptr;
}

void TObjectList::ClearList()
{
    classified_ = false;
    meshChunks_.clear();
    omniChunks_.clear();
    spotChunks_.clear();
    cameraChunks_.clear();
    meshes_.clear();
    omnis_.clear();
    spots_.clear();
    cameras_.clear();
}

// Sorts the named objects by the chunks below them, once per load or again when the object list is
// marked dirty. Sorting again destroys the kept records, so pointers handed out earlier end there.
void TObjectList::Classify()
{
    TDatabase3DS& db = owner_->Database();
    if (classified_ && !db.ObjListDirty)
        return;
    ClearList();
    UpdateNamedObjectList(*owner_);
    for (const TChunkListEntry3DS& entry : db.ObjList) {
        TChunk3DS* children = entry.Chunk->Children;
        // The first test that fits decides. A light counts as a spotlight when DL_SPOTLIGHT lies
        // below its light chunk; objects that are neither mesh, light nor camera enter no list.
        if (FindNextChunk(children, N_TRI_OBJECT)) {
            meshChunks_.push_back(entry.Chunk);
        } else if (TChunk3DS* light = FindNextChunk(children, N_DIRECT_LIGHT)) {
            (FindNextChunk(light->Children, DL_SPOTLIGHT) ? spotChunks_ : omniChunks_).push_back(entry.Chunk);
        } else if (FindNextChunk(children, N_CAMERA)) {
            cameraChunks_.push_back(entry.Chunk);
        }
    }
    // One empty slot per chunk, so that an index means the same object in both vectors.
    meshes_.resize(meshChunks_.size());
    omnis_.resize(omniChunks_.size());
    spots_.resize(spotChunks_.size());
    cameras_.resize(cameraChunks_.size());
    // Set last: if an earlier step raises, the next call sorts again from the start.
    classified_ = true;
}

namespace {

// The kept record of slot index, read by read on its first request; nothing when the list is empty.
template <typename T, typename Read> T* Item(std::vector<std::unique_ptr<T>>& slots, int index, Read read)
{
    if (slots.empty())
        return nullptr;
    if (index < 0 || static_cast<size_t>(index) >= slots.size())
        RaiseInvalidIndex3DS(index);
    auto& slot = slots[static_cast<size_t>(index)];
    // read runs after the range check, which lets the callers' lambdas index their chunk lists
    // without one. If it raises, the slot stays empty and the next request reads again.
    if (!slot)
        slot = std::make_unique<T>(read());
    return slot.get();
}

} // namespace

int TObjectList::MeshCount()
{
    Classify();
    return static_cast<int>(meshChunks_.size());
}

TMesh3DS* TObjectList::Mesh(int index)
{
    Classify();
    return Item(meshes_, index, [&] { return ReadMesh3DS(*owner_, meshChunks_[static_cast<size_t>(index)]); });
}

int TObjectList::OmniLightCount()
{
    Classify();
    return static_cast<int>(omniChunks_.size());
}

TLight3DS* TObjectList::OmniLight(int index)
{
    Classify();
    return Item(omnis_, index, [&] { return ReadLight3DS(*owner_, omniChunks_[static_cast<size_t>(index)], false); });
}

int TObjectList::SpotLightCount()
{
    Classify();
    return static_cast<int>(spotChunks_.size());
}

TLight3DS* TObjectList::SpotLight(int index)
{
    Classify();
    return Item(spots_, index, [&] { return ReadLight3DS(*owner_, spotChunks_[static_cast<size_t>(index)], true); });
}

int TObjectList::CameraCount()
{
    Classify();
    return static_cast<int>(cameraChunks_.size());
}

TCamera3DS* TObjectList::Camera(int index)
{
    Classify();
    return Item(cameras_, index, [&] { return ReadCamera3DS(*owner_, cameraChunks_[static_cast<size_t>(index)]); });
}

void TKeyFramer::ClearList()
{
    classified_ = false;
    settings_.reset();
    nodes_.clear();
    firstByName_.clear();
    meshMotions_.clear();
    omniMotions_.clear();
    spotMotions_.clear();
    cameraMotions_.clear();
}

void TKeyFramer::Classify()
{
    TDatabase3DS& db = owner_->Database();
    if (classified_ && !db.NodeListDirty)
        return;
    // ClearList would drop the settings too. They are not built from the node list, so they are
    // carried over and pointers to them outlive a new sorting.
    std::unique_ptr<TKFSets3DS> settings = std::move(settings_);
    ClearList();
    settings_ = std::move(settings);
    UpdateNodeTagList(*owner_);
    for (const TChunkListEntry3DS& entry : db.NodeList) {
        nodes_[entry.Chunk->Tag].push_back(entry);
        // emplace leaves an existing entry alone, so the first node of a name wins. Two light
        // nodes named "Lamp" give two entries in nodes_ and one here.
        firstByName_[entry.Chunk->Tag].emplace(entry.Name, entry.Chunk);
    }
    // A kind without nodes gets an empty vector from the map's operator[], hence a count of 0.
    meshMotions_.resize(nodes_[OBJECT_NODE].size());
    omniMotions_.resize(nodes_[LIGHT_NODE].size());
    spotMotions_.resize(nodes_[SPOTLIGHT_NODE].size());
    cameraMotions_.resize(nodes_[CAMERA_NODE].size());
    classified_ = true;
}

TChunk3DS* TKeyFramer::FirstNode(uint16_t tag, const std::string& name)
{
    // Names are compared exactly, letter case included, unlike in FindMaterial.
    auto& names = firstByName_[tag];
    auto found = names.find(name);
    return found == names.end() ? nullptr : found->second;
}

TKFSets3DS* TKeyFramer::Settings()
{
    // Needs no Classify, as the settings do not depend on the nodes.
    if (!settings_)
        settings_ = std::make_unique<TKFSets3DS>(GetKFSettings(*owner_));
    return settings_.get();
}

int TKeyFramer::MeshMotionCount()
{
    Classify();
    return static_cast<int>(meshMotions_.size());
}

TKFMesh3DS* TKeyFramer::MeshMotion(int index)
{
    Classify();
    return Item(meshMotions_, index,
                [&] { return ReadMeshMotion3DS(*owner_, nodes_[OBJECT_NODE][static_cast<size_t>(index)].Chunk); });
}

int TKeyFramer::OmniLightMotionCount()
{
    Classify();
    return static_cast<int>(omniMotions_.size());
}

TKFOmni3DS* TKeyFramer::OmniLightMotion(int index)
{
    Classify();
    return Item(omniMotions_, index, [&] {
        const std::string& name = nodes_[LIGHT_NODE][static_cast<size_t>(index)].Name;
        // Goes by name, not by position: light nodes that share a name all give the motion of the
        // first, whereas MeshMotion reads the very node at its index.
        return ReadOmniMotion3DS(*owner_, FirstNode(LIGHT_NODE, name));
    });
}

int TKeyFramer::SpotLightMotionCount()
{
    Classify();
    return static_cast<int>(spotMotions_.size());
}

TKFSpot3DS* TKeyFramer::SpotLightMotion(int index)
{
    Classify();
    return Item(spotMotions_, index, [&] {
        const std::string& name = nodes_[SPOTLIGHT_NODE][static_cast<size_t>(index)].Name;
        TChunk3DS* spot = FirstNode(SPOTLIGHT_NODE, name);
        TChunk3DS* target = FirstNode(L_TARGET_NODE, name);
        // A spotlight's motion needs both the light node and the target node of the same name; if
        // one is absent the record keeps its default values, and it is kept like one that was
        // read.
        if (!spot || !target)
            return TKFSpot3DS();
        return ReadSpotMotion3DS(*owner_, spot, target);
    });
}

int TKeyFramer::CameraMotionCount()
{
    Classify();
    return static_cast<int>(cameraMotions_.size());
}

TKFCamera3DS* TKeyFramer::CameraMotion(int index)
{
    Classify();
    return Item(cameraMotions_, index, [&] {
        const std::string& name = nodes_[CAMERA_NODE][static_cast<size_t>(index)].Name;
        // Camera and target are paired by their common name, the first of each kind being used.
        return ReadCameraMotion3DS(*owner_, FirstNode(CAMERA_NODE, name), FirstNode(TARGET_NODE, name));
    });
}

} // namespace vx
