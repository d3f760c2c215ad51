// The height-tile file: opening and checking the header and index, the record hash and quad table, decoding a tile
// from its rows, and the writer's row encodings.
#include "engine/terrain/HeightTileFile.h"

#include "rtl/MainLoop.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <limits>

namespace vx {

namespace {

// Reads and writes a file of rectangular 16-bit height tiles: a header, the tiles' packed rows,
// then an index of fixed-size records. Open checks header and index and builds a hash table by
// corner and a coarse grid by area. Lookups go through these to DecodeTile, which unpacks into the
// one tile buffer that all queries share. When writing, CompressTile collects tiles in a memory
// stream, and the destructor appends the index, rewrites the header and saves the result. The
// constructor chooses the mode, and the lookup tables are not built for writing.
constexpr char cSignature[6] = {'H', 'T', 'F', '1', '0', '0'};
// Signature 6, index offset 8, three sizes of 4 and the default height 2 make 28. Open and
// WriteHeader use these positions as plain numbers, so all three change together.
constexpr int64_t cHeaderSize = 28;
// Four 4-byte fields for corner and size, three 2-byte statistics and an 8-byte offset: 16 + 6 + 8
// = 30.
constexpr int64_t cRecordSize = 30;
// Bounds the buffer a header can ask for: 4096 by 4096 samples of 2 bytes are 32 MiB.
constexpr int32_t cMaxTileSize = 4096;
// A decoded tile's left while nothing is decoded; no record can have it (its width would leave 32 bits).
constexpr int32_t cNoTile = std::numeric_limits<int32_t>::max();
// Mode byte: counts of DefaultZ samples at the row's start and end follow; the rest's encoding.
constexpr uint8_t cLeadingBit = 0x80;
constexpr uint8_t cTrailingBit = 0x40;
// The low six bits hold the encoding, so 0x81 is a delta row with a leading count. Values other
// than the three below make the decoder refuse the tile.
constexpr uint8_t cEncodingMask = 0x3F;
constexpr uint8_t cRaw = 0;
constexpr uint8_t cDelta = 1;
constexpr uint8_t cRunLength = 2;
// Read as a signed byte this would be -128, so plain deltas span -127 to 127. The full 16-bit
// sample follows the escape.
constexpr uint8_t cDeltaEscape = 0x80;

[[noreturn]] void InvalidFileType()
{
    throw Exception("Invalid file type");
}

int16_t ReadInt16(const uint8_t* p)
{
    // Low byte first, whatever the processor's own order: the bytes 0x34 0x12 give 0x1234.
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

int32_t ReadInt32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

int64_t ReadInt64(const uint8_t* p)
{
    uint64_t v = 0;
    // From the last byte down, so that p[0] ends up lowest.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return static_cast<int64_t>(v);
}

void PutInt16(std::vector<uint8_t>& out, int16_t value)
{
    // The bits are taken through the unsigned type, so -2 is written as 0xFE 0xFF.
    const auto v = static_cast<uint16_t>(value);
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutInt32(uint8_t* p, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutInt64(uint8_t* p, int64_t value)
{
    const auto v = static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t HashKey(int32_t left, int32_t top)
{
    // Unsigned arithmetic lets negative corners wrap instead of overflowing. Left 16 and top 16
    // give 16 + 256 = 272 and bucket 272; left 1024 and top 0 give 0 + 1 + 0 = bucket 1. Different
    // corners can share a bucket, so a lookup must still compare them.
    const uint32_t a = static_cast<uint32_t>(left) + 16u * static_cast<uint32_t>(top);
    return ((a & 1023u) + (a >> 10) + (a >> 20)) & 1023u;
}

#if defined(__SSE2__)
// The running sums of eight 16-bit deltas in wrap-around arithmetic, each plus the sample before them (in every lane
// of carry).
__m128i PrefixSums(__m128i deltas, __m128i carry)
{
    // Each step adds the sums shifted by one, two, then four lanes. Eight deltas of 1 become
    // 1,2,2,2,2,2,2,2, then 1,2,3,4,4,4,4,4, then 1 to 8; with a carry of 100 the result is 101 to
    // 108.
    deltas = _mm_add_epi16(deltas, _mm_slli_si128(deltas, 2));
    deltas = _mm_add_epi16(deltas, _mm_slli_si128(deltas, 4));
    deltas = _mm_add_epi16(deltas, _mm_slli_si128(deltas, 8));
    return _mm_add_epi16(deltas, carry);
}

// The last of eight samples in every lane, kept in the register for the next eight.
__m128i LastInEveryLane(__m128i samples)
{
    // The first shuffle spreads lane 7 over the upper four lanes, the second copies the top pair
    // over the whole register.
    return _mm_shuffle_epi32(_mm_shufflehi_epi16(samples, 0xFF), 0xFF);
}
#endif

// count copies of value; eight at a time where the processor has the registers for it.
void FillSamples(int16_t* to, int64_t count, int16_t value)
{
    int64_t i = 0;
#if defined(__SSE2__)
    const __m128i eight = _mm_set1_epi16(value);
    for (; i + 8 <= count; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), eight);
#endif
    // The last samples short of a full eight, or all of them without SSE2; a count of 0 writes
    // nothing.
    for (; i < count; ++i)
        to[i] = value;
}

// Whether the record holds the point; in 64 bits, as a corner far from the point leaves 32.
bool Covers(const THeightTileInfo& info, int32_t x, int32_t y)
{
    return x >= info.left && int64_t{x} - info.left < info.width && y >= info.top &&
           int64_t{y} - info.top < info.height;
}

bool ReadAll(TStream& stream, void* buffer, int64_t count)
{
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        // A stream may deliver less than was asked, so reading goes on until the count is met.
        // Nothing delivered before that counts as failure.
        const int64_t got = stream.Read(p, count);
        if (got <= 0)
            return false;
        p += got;
        count -= got;
    }
    return true;
}

} // namespace

THeightTileFile::THeightTileFile(const std::string& fileName)
    : ownedStream_(std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyNone)), fileName_(fileName)
{
    stream_ = ownedStream_.get();
    Open();
}

// The caller keeps ownership of this stream, which must outlive the object because tiles are read
// from it on demand.
THeightTileFile::THeightTileFile(TStream* stream) : stream_(stream)
{
    Assert(stream != nullptr);
    Open();
}

THeightTileFile::THeightTileFile(const std::string& fileName, int32_t aSizeX, int32_t aSizeY, int32_t aTileSize)
    : ownedStream_(std::make_unique<TMemoryStream>()), fileName_(fileName), writing_(true)
{
    // What the reader refuses is never written.
    Assert(aSizeX >= 1 && aSizeY >= 1 && aTileSize >= 1 && aTileSize <= cMaxTileSize, "Invalid height-tile file size");
    stream_ = ownedStream_.get();
    sizeX_ = aSizeX;
    sizeY_ = aSizeY;
    tileSize_ = aTileSize;
    // Reserves the header's place with index offset 0. Open refuses that value, so the stream
    // becomes readable only after WriteIndex has filled it in.
    WriteHeader(0);
    tile_.info.left = cNoTile;
    tile_.data.resize(static_cast<size_t>(aTileSize) * static_cast<size_t>(aTileSize));
}

THeightTileFile::~THeightTileFile()
{
    // Only a writer has anything to store. The cast below relies on this too, as the writing
    // constructor is the one that makes a memory stream.
    if (!writing_)
        return;
    try {
        WriteIndex();
        auto* memory = static_cast<TMemoryStream*>(stream_);
        SaveFileSafely(fileName_, [memory](TStream& file) { memory->SaveToStream(file); });
    } catch (...) {
        // An exception must not leave a destructor, so a failed save is reported here and the
        // caller sees no error from it.
        MainLoop().HandleException(this, std::current_exception());
    }
}

void THeightTileFile::Open()
{
    const int64_t fileSize = stream_->Size();
    stream_->SetPosition(0);
    uint8_t header[cHeaderSize];
    if (fileSize < cHeaderSize || !ReadAll(*stream_, header, cHeaderSize) ||
        std::memcmp(header, cSignature, sizeof(cSignature)) != 0)
        InvalidFileType();
    indexOffset_ = ReadInt64(header + 6);
    sizeX_ = ReadInt32(header + 14);
    sizeY_ = ReadInt32(header + 18);
    tileSize_ = ReadInt32(header + 22);
    defaultZ_ = ReadInt16(header + 26);
    // The last test leaves room for the 4-byte record count at the index offset.
    if (sizeX_ < 1 || sizeY_ < 1 || tileSize_ < 1 || tileSize_ > cMaxTileSize || indexOffset_ < cHeaderSize ||
        indexOffset_ > fileSize - 4)
        InvalidFileType();

    stream_->SetPosition(indexOffset_);
    uint8_t countBytes[4];
    if (!ReadAll(*stream_, countBytes, 4))
        InvalidFileType();
    const int32_t count = ReadInt32(countBytes);
    // Compared with the bytes really left, in 64 bits, before the count sizes any buffer.
    if (count < 0 || static_cast<int64_t>(count) * cRecordSize > fileSize - indexOffset_ - 4)
        InvalidFileType();
    std::vector<uint8_t> records(static_cast<size_t>(count) * cRecordSize);
    if (!records.empty() && !ReadAll(*stream_, records.data(), static_cast<int64_t>(records.size())))
        InvalidFileType();
    tileIndex_.resize(static_cast<size_t>(count));
    // Offsets may repeat but not go back, because a tile's length is the distance to the next
    // offset. Two equal offsets mean the first tile has no bytes, as is the case for a flat one.
    int64_t previousOffset = cHeaderSize;
    for (int32_t k = 0; k < count; ++k) {
        const uint8_t* r = records.data() + static_cast<size_t>(k) * cRecordSize;
        THeightTileInfo& info = tileIndex_[static_cast<size_t>(k)];
        info.left = ReadInt32(r);
        info.top = ReadInt32(r + 4);
        info.width = ReadInt32(r + 8);
        info.height = ReadInt32(r + 12);
        info.min = ReadInt16(r + 16);
        info.max = ReadInt16(r + 18);
        info.average = ReadInt16(r + 20);
        info.fileOffset = ReadInt64(r + 22);
        constexpr int64_t top32 = std::numeric_limits<int32_t>::max();
        // The limits on width and height keep every decoded tile inside the tile buffer. The sums
        // keep a tile's right and bottom ends within 32 bits.
        if (info.width < 1 || info.width > tileSize_ || info.height < 1 || info.height > tileSize_ ||
            info.min > info.max || info.fileOffset < previousOffset || info.fileOffset > indexOffset_ ||
            static_cast<int64_t>(info.left) + info.width > top32 ||
            static_cast<int64_t>(info.top) + info.height > top32)
            InvalidFileType();
        previousOffset = info.fileOffset;
    }
    BuildTables();
    tile_.info.left = cNoTile;
    const auto edge = static_cast<size_t>(tileSize_);
    tile_.data.resize(edge * edge);
    // No row the writer makes needs more than 2 * edge + 1 bytes: a mode byte and raw samples,
    // where a leading or trailing count costs one byte but saves at least two. An edge of 16 gives
    // 16 * 17 * 2 = 544.
    maxCompressedSize_ = static_cast<int64_t>(edge * (edge + 1) * 2);
    // At least 64 KB, so that one read can bring in many small tiles, and never less than the
    // largest tile accepted.
    inBuf_.resize(static_cast<size_t>(std::max<int64_t>(maxCompressedSize_, 64 * 1024)));
}

void THeightTileFile::BuildTables()
{
    hashTable_.assign(cHTFHashTableSize + 1, {});
    quadTable_.assign((cHTFQuadTableSize + 1) * (cHTFQuadTableSize + 1), {});
    // One mark per record, all 0. TilesInRect raises the counter before its first use, so no
    // record starts out as already seen.
    marks_.assign(tileIndex_.size(), 0);
    markCounter_ = 0;
    for (int32_t k = 0; k < TileCount(); ++k) {
        const THeightTileInfo& info = tileIndex_[static_cast<size_t>(k)];
        // Records enter in index order, so of two with the same corner GetTileIndex finds the
        // lower one.
        hashTable_[HashKey(info.left, info.top)].push_back(k);
        const int32_t x0 = QuadColumn(info.left);
        // The last covered sample, not the one after it: left 16 and width 16 end at 31.
        const int32_t x1 = QuadColumn(static_cast<int64_t>(info.left) + info.width - 1);
        const int32_t y0 = QuadRow(info.top);
        const int32_t y1 = QuadRow(static_cast<int64_t>(info.top) + info.height - 1);
        for (int32_t qy = y0; qy <= y1; ++qy)
            for (int32_t qx = x0; qx <= x1; ++qx)
                quadTable_[static_cast<size_t>(qy * (cHTFQuadTableSize + 1) + qx)].push_back(k);
    }
}

int32_t THeightTileFile::QuadColumn(int64_t x) const
{
    // Divided by the size plus one so that x equal to the size still stays below 32. With a size
    // of 1023 the divisor is 1024 and x = 100 falls in column 3. The product is formed in 64 bits.
    return static_cast<int32_t>(((32 * x) / (static_cast<int64_t>(sizeX_) + 1)) & cHTFQuadTableSize);
}

int32_t THeightTileFile::QuadRow(int64_t y) const
{
    return static_cast<int32_t>(((32 * y) / (static_cast<int64_t>(sizeY_) + 1)) & cHTFQuadTableSize);
}

int32_t THeightTileFile::GetTileIndex(int32_t aLeft, int32_t aTop) const
{
    // The table is empty while writing, so no tile is found then.
    if (hashTable_.empty())
        return -1;
    for (int32_t k : hashTable_[HashKey(aLeft, aTop)]) {
        const THeightTileInfo& info = tileIndex_[static_cast<size_t>(k)];
        if (info.left == aLeft && info.top == aTop)
            return k;
    }
    return -1;
}

PHeightTile THeightTileFile::GetTile(int32_t aLeft, int32_t aTop, PPHeightTileInfo pTileInfo)
{
    // Cleared first, so the caller gets null on every failing path.
    if (pTileInfo != nullptr)
        *pTileInfo = nullptr;
    // Asking again for the tile just decoded costs no search and no read. The returned tile is the
    // shared buffer, and a later call for another corner overwrites it.
    if (tile_.info.left == aLeft && tile_.info.top == aTop) {
        if (pTileInfo != nullptr)
            *pTileInfo = &tile_.info;
        return &tile_;
    }
    const int32_t k = GetTileIndex(aLeft, aTop);
    if (k < 0 || !DecodeTile(k))
        return nullptr;
    if (pTileInfo != nullptr)
        *pTileInfo = &tileIndex_[static_cast<size_t>(k)];
    return &tile_;
}

bool THeightTileFile::DecodeTile(int32_t k)
{
    const THeightTileInfo& info = tileIndex_[static_cast<size_t>(k)];
    // The buffer is about to be overwritten, so it counts as empty until decoding succeeds.
    // Otherwise a failure halfway would leave the old corner on mixed samples.
    tile_.info.left = cNoTile;
    const size_t samples = static_cast<size_t>(info.width) * static_cast<size_t>(info.height);
    // A flat tile has no bytes in the file; its single height comes from the index.
    if (info.min == info.max) {
        FillSamples(tile_.data.data(), static_cast<int64_t>(samples), info.min);
        tile_.info = info;
        return true;
    }
    const int64_t size = TileCompressedSize(k);
    // A tile that is not flat must have bytes, and more than the limit would not fit the input
    // buffer.
    if (size <= 0 || size > maxCompressedSize_)
        return false;
    // Tiles lie one after another: one read serves the following tiles too.
    if (info.fileOffset < inBufStart_ || info.fileOffset + size > inBufStart_ + inBufLength_) {
        // Emptied before the read, so that a failed one leaves no range that looks loaded.
        inBufLength_ = 0;
        // Fills the buffer as far as it goes but stops at the index. With a 65536-byte buffer, a
        // tile at 28 and the index at 100000, it reads 65536 bytes; the tile's own size is the
        // least it asks for.
        const int64_t length =
            std::max(size, std::min<int64_t>(static_cast<int64_t>(inBuf_.size()), indexOffset_ - info.fileOffset));
        stream_->SetPosition(info.fileOffset);
        if (!ReadAll(*stream_, inBuf_.data(), length))
            return false;
        inBufStart_ = info.fileOffset;
        inBufLength_ = length;
    }
    if (!DecodeRows(inBuf_.data() + (info.fileOffset - inBufStart_), size, info))
        return false;
    // Set last: this is what marks the buffer as holding the tile.
    tile_.info = info;
    return true;
}

bool THeightTileFile::DecodeRows(const uint8_t* data, int64_t size, const THeightTileInfo& info)
{
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    const int32_t width = info.width;
    int16_t* row = tile_.data.data();
    // Rows lie packed at the tile's own width, not at the file's tile size; XYHeight and
    // ExtractRow compute positions the same way.
    for (int32_t y = 0; y < info.height; ++y, row += width) {
        if (p >= end)
            return false;
        const uint8_t mode = *p++;
        int32_t leading = 0;
        int32_t trailing = 0;
        if ((mode & cLeadingBit) != 0) {
            if (p >= end)
                return false;
            leading = *p++;
        }
        if ((mode & cTrailingBit) != 0) {
            if (p >= end)
                return false;
            trailing = *p++;
        }
        // Checked before anything is stored, as both counts come from the file and would otherwise
        // run past the row.
        if (leading + trailing > width)
            return false;
        // May be 0 when the row is all default height; each encoding then reads nothing.
        const int32_t n = width - leading - trailing;
        FillSamples(row, leading, defaultZ_);
        int16_t* out = row + leading;
        switch (mode & cEncodingMask) {
        case cRaw:
            if (end - p < 2 * static_cast<int64_t>(n))
                return false;
            // The file's byte order is the processor's here, so the samples can be copied in one
            // go.
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(out, p, 2 * static_cast<size_t>(n));
                p += 2 * static_cast<int64_t>(n);
            } else {
                for (int32_t i = 0; i < n; ++i, p += 2)
                    out[i] = ReadInt16(p);
            }
            break;
        case cDelta:
            if (n > 0) {
                if (end - p < 2)
                    return false;
                int16_t value = ReadInt16(p);
                p += 2;
                out[0] = value;
                // The first sample is stored whole, leaving n - 1 deltas. Each round takes blocks
                // as long as it can, then at most one delta by itself, such as the escape that
                // stopped the blocks, and tries blocks again.
                for (int32_t i = 1; i < n; ++i) {
                    // Eight deltas at once while none of them is the escape: their running sums in 16-bit
                    // wrap-around, the same as one at a time.
#if defined(__SSE2__)
                    __m128i carry = _mm_set1_epi16(value);
                    // Records that carry has moved ahead of value, which must then be brought up
                    // to date before the single-delta step.
                    bool carried = false;
                    // Both limits matter: the load must stay inside the tile's data and the two
                    // stores inside the row.
                    while (n - i >= 16 && end - p >= 16) {
                        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(cDeltaEscape)))) !=
                            0)
                            break;
                        // All ones in each negative byte. Interleaved as the upper half, it widens
                        // the signed bytes to 16 bits: 0xFE becomes 0xFFFE, still -2.
                        const __m128i sign = _mm_cmpgt_epi8(_mm_setzero_si128(), bytes);
                        __m128i sums = PrefixSums(_mm_unpacklo_epi8(bytes, sign), carry);
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), sums);
                        // The second eight continue from the eighth sum, so this has to come
                        // between the two halves.
                        carry = LastInEveryLane(sums);
                        sums = PrefixSums(_mm_unpackhi_epi8(bytes, sign), carry);
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), sums);
                        carry = LastInEveryLane(sums);
                        carried = true;
                        p += 16;
                        i += 16;
                    }
#endif
                    // Takes what is left below 16, and also the first half of a block of 16 whose
                    // escape lies in its second half.
                    while (n - i >= 8 && end - p >= 8) {
#if defined(__SSE2__)
                        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
                        if ((_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(cDeltaEscape)))) &
                             0xFF) != 0)
                            break;
                        const __m128i sums =
                            PrefixSums(_mm_unpacklo_epi8(bytes, _mm_cmpgt_epi8(_mm_setzero_si128(), bytes)), carry);
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), sums);
                        carry = LastInEveryLane(sums);
                        carried = true;
#else
                        uint64_t word;
                        std::memcpy(&word, p, 8);
                        // Turns an escape byte into zero, and the next line is the usual test for
                        // a zero byte in a word. It looks at all eight bytes without a loop.
                        const uint64_t x = word ^ 0x8080808080808080ull;
                        if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0)
                            break;
                        for (int k = 0; k < 8; ++k) {
                            value = static_cast<int16_t>(value + static_cast<int8_t>(word >> (8 * k)));
                            out[i + k] = value;
                        }
#endif
                        p += 8;
                        i += 8;
                    }
#if defined(__SSE2__)
                    // The row's last few deltas from one load too, when the data goes on behind them.
                    if (const int32_t rest = n - i; rest > 0 && rest < 8 && end - p >= 8) {
                        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
                        const int escapes =
                            _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(cDeltaEscape))));
                        // Only the bits of this row's deltas count; the bytes behind them belong
                        // to later data and may well be 0x80. With 3 deltas left the mask is
                        // 0b111.
                        if ((escapes & ((1 << rest) - 1)) == 0) {
                            alignas(16) int16_t last[8];
                            _mm_store_si128(
                                reinterpret_cast<__m128i*>(last),
                                PrefixSums(_mm_unpacklo_epi8(bytes, _mm_cmpgt_epi8(_mm_setzero_si128(), bytes)),
                                           carry));
                            // Eight sums were computed, but only the row's own are copied, so
                            // nothing is written beyond the row.
                            std::copy_n(last, rest, out + i);
                            // Advances by the deltas used, not by the eight bytes loaded, so the
                            // next row starts at its mode byte. The row is complete, hence the
                            // break.
                            p += rest;
                            break;
                        }
                    }
                    if (carried)
                        value = static_cast<int16_t>(_mm_cvtsi128_si32(carry));
#endif
                    // The blocks may have finished the row exactly; reading on would take the next
                    // row's mode byte as a delta.
                    if (i >= n)
                        break;
                    if (p >= end)
                        return false;
                    const uint8_t d = *p++;
                    if (d == cDeltaEscape) {
                        if (end - p < 2)
                            return false;
                        // The absolute sample also becomes the base for the deltas after it.
                        value = ReadInt16(p);
                        p += 2;
                    } else {
                        value = static_cast<int16_t>(value + static_cast<int8_t>(d));
                    }
                    out[i] = value;
                }
            }
            break;
        case cRunLength: {
            int32_t produced = 0;
            while (produced < n) {
                if (end - p < 2)
                    return false;
                const int16_t value = ReadInt16(p);
                p += 2;
                int32_t copies = 1;
                // When one sample is left its count can only be 1, so the file holds no count byte
                // for it.
                if (n - produced > 1) {
                    if (p >= end)
                        return false;
                    uint8_t c = *p++;
                    // The byte counts the repeats after the first sample: 0 is a single sample.
                    // For 300 equal samples the bytes are 255 and 44, which give 256 + 44 = 300.
                    copies = c + 1;
                    // After a count of 255 the next byte adds its own value, unless the row is full.
                    while (c == 255 && produced + copies < n) {
                        if (p >= end)
                            return false;
                        c = *p++;
                        copies += c;
                    }
                }
                // A run must end within its row; this check comes before the fill so that a wrong
                // count writes nothing.
                if (copies > n - produced)
                    return false;
                FillSamples(out + produced, copies, value);
                produced += copies;
            }
            break;
        }
        default:
            return false;
        }
        // Leading, encoded and trailing samples add up to the width, so every sample of the row
        // has been set.
        FillSamples(out + n, trailing, defaultZ_);
    }
    return true;
}

void THeightTileFile::TilesInRect(int32_t aLeft, int32_t aTop, int32_t aRight, int32_t aBottom, TList* destList)
{
    // The list is emptied even when nothing matches. Its entries point into the index, which this
    // object owns.
    destList->Clear();
    if (aLeft > sizeX_ || aRight < 0 || aTop > sizeY_ || aBottom < 0 || quadTable_.empty())
        return;
    // Clipped to the area the grid spans; the size itself is a valid position, matching the
    // division in QuadColumn.
    aLeft = std::max(aLeft, 0);
    aTop = std::max(aTop, 0);
    aRight = std::min(aRight, sizeX_);
    aBottom = std::min(aBottom, sizeY_);
    // A new number per query makes all old marks stale at once, without clearing them each time.
    if (++markCounter_ == 0) {
        // The counter went round: no mark may still equal it.
        std::fill(marks_.begin(), marks_.end(), 0);
        markCounter_ = 1;
    }
    const int32_t x0 = QuadColumn(aLeft);
    const int32_t x1 = QuadColumn(aRight);
    for (int32_t qy = QuadRow(aTop); qy <= QuadRow(aBottom); ++qy) {
        for (int32_t qx = x0; qx <= x1; ++qx) {
            for (int32_t k : quadTable_[static_cast<size_t>(qy * (cHTFQuadTableSize + 1) + qx)]) {
                // A tile is listed in every grid cell it touches, so a query over several cells
                // meets it more than once.
                if (marks_[static_cast<size_t>(k)] == markCounter_)
                    continue;
                marks_[static_cast<size_t>(k)] = markCounter_;
                THeightTileInfo& info = tileIndex_[static_cast<size_t>(k)];
                // A grid cell is coarser than a tile's extent, so the real overlap is tested here.
                // The query's right and bottom edges are inclusive: a tile from 16 to 31 is hit by
                // a right edge of 16, but not by a left edge of 32.
                if (aRight >= info.left && aBottom >= info.top &&
                    static_cast<int64_t>(aLeft) < static_cast<int64_t>(info.left) + info.width &&
                    static_cast<int64_t>(aTop) < static_cast<int64_t>(info.top) + info.height)
                    destList->Add(&info);
            }
        }
    }
}

PHeightTileInfo THeightTileFile::XYTileInfo(int32_t anX, int32_t anY)
{
    TList list;
    // Takes the first record the small rectangle touches, without testing the point itself as
    // CoveringTile does. The comparison keeps the + 1 from overflowing at the largest integer.
    TilesInRect(anX, anY, anX < cNoTile ? anX + 1 : anX, anY < cNoTile ? anY + 1 : anY, &list);
    return list.Count() > 0 ? static_cast<PHeightTileInfo>(list.Items(0)) : nullptr;
}

PHeightTileInfo THeightTileFile::CoveringTile(int32_t anX, int32_t anY)
{
    TList list;
    TilesInRect(anX, anY, anX < cNoTile ? anX + 1 : anX, anY < cNoTile ? anY + 1 : anY, &list);
    // The rectangle's edges are inclusive: its list may also hold the neighbours right and below the point.
    for (int i = 0; i < list.Count(); ++i) {
        auto* info = static_cast<PHeightTileInfo>(list.Items(i));
        if (Covers(*info, anX, anY))
            return info;
    }
    return nullptr;
}

int16_t THeightTileFile::XYHeight(int32_t anX, int32_t anY)
{
    // Neighbouring queries mostly fall in the same tile, so the decoded one is tried before any
    // search.
    const THeightTileInfo* info = &tile_.info;
    if (info->left == cNoTile || !Covers(*info, anX, anY)) {
        // Another record of the same corner may be the one decoded: then the point has no sample either.
        info = CoveringTile(anX, anY);
        if (info == nullptr || GetTile(info->left, info->top) == nullptr || !Covers(tile_.info, anX, anY))
            return defaultZ_;
        info = &tile_.info;
    }
    // Row times width plus column: in a tile at (16, 32) of width 16, the point (18, 33) is sample
    // 1 * 16 + 2 = 18.
    return tile_.data[static_cast<size_t>(int64_t{anY} - info->top) * static_cast<size_t>(info->width) +
                      static_cast<size_t>(int64_t{anX} - info->left)];
}

void THeightTileFile::ExtractRow(int32_t x, int32_t y, int32_t len, int16_t* dest)
{
    // Goes from tile to tile along the row: x = 10 and length 20 over tiles 16 wide copy 6
    // samples, then 14. At the first point without a readable tile it stops and leaves the rest of
    // dest untouched, so the caller fills dest beforehand if it needs a value there.
    while (len > 0) {
        const THeightTileInfo* info = CoveringTile(x, y);
        if (info == nullptr || GetTile(info->left, info->top) == nullptr || !Covers(tile_.info, x, y))
            return;
        const THeightTileInfo& decoded = tile_.info;
        // Up to the tile's right end or the length wanted, whichever is nearer; at least 1, as the
        // tile covers x.
        const int32_t count = std::min<int64_t>(len, static_cast<int64_t>(decoded.left) + decoded.width - x);
        const int16_t* source = tile_.data.data() +
                                static_cast<size_t>(int64_t{y} - decoded.top) * static_cast<size_t>(decoded.width) +
                                static_cast<size_t>(int64_t{x} - decoded.left);
        std::copy_n(source, count, dest);
        dest += count;
        len -= count;
        x += count;
    }
}

PHeightTileInfo THeightTileFile::Tiles(int32_t index)
{
    Assert(index >= 0 && index < TileCount());
    return &tileIndex_[static_cast<size_t>(index)];
}

int32_t THeightTileFile::IndexOfTile(const THeightTileInfo* aTile) const
{
    // Found by address, so only pointers into the index itself have a number; a copy of a record
    // gives -1.
    if (tileIndex_.empty() || aTile < tileIndex_.data() || aTile >= tileIndex_.data() + tileIndex_.size())
        return -1;
    return static_cast<int32_t>(aTile - tileIndex_.data());
}

int64_t THeightTileFile::TileCompressedSize(int32_t tileIndex) const
{
    Assert(tileIndex >= 0 && tileIndex < TileCount());
    // No length is stored. With offsets 28 and 60 and the index at 100, the tiles take 32 and 40
    // bytes.
    const int64_t next =
        tileIndex + 1 < TileCount() ? tileIndex_[static_cast<size_t>(tileIndex) + 1].fileOffset : indexOffset_;
    return next - tileIndex_[static_cast<size_t>(tileIndex)].fileOffset;
}

// ---- Writing ----

void THeightTileFile::WriteHeader(int64_t indexOffset)
{
    uint8_t header[cHeaderSize];
    std::memcpy(header, cSignature, sizeof(cSignature));
    PutInt64(header + 6, indexOffset);
    PutInt32(header + 14, sizeX_);
    PutInt32(header + 18, sizeY_);
    PutInt32(header + 22, tileSize_);
    const auto z = static_cast<uint16_t>(defaultZ_);
    header[26] = static_cast<uint8_t>(z);
    header[27] = static_cast<uint8_t>(z >> 8);
    // Overwrites the start of the stream and leaves the position behind the header, so writers of
    // other data seek to the end first.
    stream_->SetPosition(0);
    stream_->WriteBuffer(header, cHeaderSize);
}

void THeightTileFile::WriteIndex()
{
    stream_->Seek(0, soEnd);
    // The index starts right after the last tile, which also marks where that tile's data ends.
    indexOffset_ = stream_->Position();
    std::vector<uint8_t> index(4 + tileIndex_.size() * cRecordSize);
    PutInt32(index.data(), TileCount());
    uint8_t* r = index.data() + 4;
    for (const THeightTileInfo& info : tileIndex_) {
        PutInt32(r, info.left);
        PutInt32(r + 4, info.top);
        PutInt32(r + 8, info.width);
        PutInt32(r + 12, info.height);
        // The three statistics go out low byte first at their places in the record, the same ones
        // Open reads.
        for (auto [at, value] : {std::pair{16, info.min}, std::pair{18, info.max}, std::pair{20, info.average}}) {
            r[at] = static_cast<uint8_t>(static_cast<uint16_t>(value));
            r[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
        }
        PutInt64(r + 22, info.fileOffset);
        r += cRecordSize;
    }
    stream_->WriteBuffer(index.data(), static_cast<int64_t>(index.size()));
    // Comes last, when the offset is known. It also stores the default height, which therefore
    // must not change once a row has been packed against it.
    WriteHeader(indexOffset_);
}

uint8_t THeightTileFile::EncodeRow(const int16_t* samples, int32_t count, std::vector<uint8_t>& out)
{
    // Raw first; a later encoding is kept only when strictly shorter.
    out.clear();
    // Two bytes per sample, the size the other encodings have to beat.
    for (int32_t i = 0; i < count; ++i)
        PutInt16(out, samples[i]);
    uint8_t best = cRaw;
    // A row with no samples between its default ends stays raw with no bytes.
    if (count == 0)
        return best;

    rowBuf_.clear();
    PutInt16(rowBuf_, samples[0]);
    for (int32_t i = 1; i < count; ++i) {
        // The difference wraps in 16 bits: from 32767 to -32768 it is 1 and fits one byte, and the
        // decoder's wrapping addition restores the sample.
        const auto d = static_cast<int16_t>(static_cast<uint16_t>(samples[i]) - static_cast<uint16_t>(samples[i - 1]));
        if (d >= -127 && d <= 127) {
            rowBuf_.push_back(static_cast<uint8_t>(static_cast<int8_t>(d)));
        } else {
            rowBuf_.push_back(cDeltaEscape);
            PutInt16(rowBuf_, samples[i]);
        }
    }
    // Four samples of 5 take 8 bytes raw and 2 + 3 = 5 as deltas, so deltas win here; as a run
    // they take 3 and win below. For 0 and 1000 deltas need 5 bytes against 4, and raw stays.
    if (rowBuf_.size() < out.size()) {
        // Swapping keeps the winner in out and leaves the loser's memory for the next attempt. The
        // caller must not pass rowBuf_ itself as out.
        out.swap(rowBuf_);
        best = cDelta;
    }

    rowBuf_.clear();
    for (int32_t i = 0; i < count;) {
        const int16_t value = samples[i];
        PutInt16(rowBuf_, value);
        int32_t j = i + 1;
        int32_t run = 0;
        // Each full count of 255 is written and the count starts again at 0; the reader adds the bytes after a 255.
        while (j < count && samples[j] == value) {
            ++j;
            if (++run == 255) {
                rowBuf_.push_back(255);
                run = 0;
            }
        }
        // The closing count is left out only where the reader expects none: after a lone last
        // sample, or when a full 255 ended exactly at the row's end. Elsewhere a 0 must follow a
        // 255 to close the run.
        if (!(j == count && run == 0))
            rowBuf_.push_back(static_cast<uint8_t>(run));
        i = j;
    }
    if (rowBuf_.size() < out.size()) {
        out.swap(rowBuf_);
        best = cRunLength;
    }
    return best;
}

void THeightTileFile::CompressTile(int32_t aLeft, int32_t aTop, int32_t aWidth, int32_t aHeight,
                                   std::span<const int16_t> aData)
{
    Assert(writing_, "The height-tile file is not being written");
    constexpr int64_t top32 = std::numeric_limits<int32_t>::max();
    // The same limits Open applies to each record, checked before anything is added to the stream.
    Assert(aWidth >= 1 && aWidth <= tileSize_ && aHeight >= 1 && aHeight <= tileSize_ &&
               static_cast<int64_t>(aLeft) + aWidth <= top32 && static_cast<int64_t>(aTop) + aHeight <= top32 &&
               aData.size() >= static_cast<size_t>(aWidth) * static_cast<size_t>(aHeight),
           "Invalid height tile");
    // Tiles are appended, so the records' offsets rise in index order as Open requires.
    stream_->Seek(0, soEnd);
    THeightTileInfo info;
    info.left = aLeft;
    info.top = aTop;
    info.width = aWidth;
    info.height = aHeight;
    info.fileOffset = stream_->Position();
    const size_t samples = static_cast<size_t>(aWidth) * static_cast<size_t>(aHeight);
    info.min = aData[0];
    info.max = aData[0];
    int64_t sum = 0;
    for (size_t i = 0; i < samples; ++i) {
        const int16_t s = aData[i];
        if (s < info.min)
            info.min = s;
        else if (s > info.max)
            info.max = s;
        // Summed in 64 bits, as a large tile's samples can exceed 32.
        sum += s;
    }
    // Integer division drops the fraction towards zero: a sum of -7 over 4 samples gives -1.
    info.average = static_cast<int16_t>(sum / static_cast<int64_t>(samples));

    // A flat tile adds no bytes, so the next tile gets the same offset; DecodeTile fills it from
    // min.
    if (info.min != info.max) {
        std::vector<uint8_t> tileBytes;
        for (int32_t y = 0; y < aHeight; ++y) {
            const int16_t* row = aData.data() + static_cast<size_t>(y) * static_cast<size_t>(aWidth);
            int32_t leading = 0;
            // Stops at 255, the most one byte holds. Further default samples go through the row
            // encoding or the trailing count.
            while (leading < aWidth && leading < 255 && row[leading] == defaultZ_)
                ++leading;
            int32_t trailing = 0;
            // Limited to what the leading count left, so no sample is counted twice. A default row
            // of width 300 becomes 255 leading and 45 trailing, with nothing to encode.
            while (trailing < aWidth - leading && trailing < 255 && row[aWidth - 1 - trailing] == defaultZ_)
                ++trailing;
            const uint8_t encoding = EncodeRow(row + leading, aWidth - leading - trailing, bestBuf_);
            uint8_t mode = encoding;
            if (leading != 0)
                mode |= cLeadingBit;
            if (trailing != 0)
                mode |= cTrailingBit;
            // Mode, leading count, trailing count, samples: the order DecodeRows reads. A count of
            // 0 is not written, and its mode bit stays clear.
            tileBytes.push_back(mode);
            if (leading != 0)
                tileBytes.push_back(static_cast<uint8_t>(leading));
            if (trailing != 0)
                tileBytes.push_back(static_cast<uint8_t>(trailing));
            tileBytes.insert(tileBytes.end(), bestBuf_.begin(), bestBuf_.end());
        }
        stream_->WriteBuffer(tileBytes.data(), static_cast<int64_t>(tileBytes.size()));
    }
    // Added after the bytes are written, so a write that throws leaves no record behind.
    tileIndex_.push_back(info);
}

} // namespace vx
