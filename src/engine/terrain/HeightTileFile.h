// Height-tile files ("HTF100"): a field of 16-bit heights cut into tiles, each tile compressed row by row, with an
// index at the end. THeightTileFile reads such a file from any stream, or writes a new one.
//
// Layout, little-endian and unpadded: a 28-byte header (signature, index offset, field size, tile size, DefaultZ),
// the compressed tiles one after another, then the index (a count and 30-byte records). A row is a mode byte,
// optional counts of DefaultZ samples at its two ends, and the rest raw, as deltas or as runs.
#pragma once

#include "rtl/ClassesLists.h"
#include "rtl/ClassesStreams.h"
#include "rtl/SystemObject.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vx {

// The hash of record numbers has cHTFHashTableSize + 1 buckets, the quad table (cHTFQuadTableSize + 1)² cells;
// each constant is the mask of its table.
constexpr int32_t cHTFHashTableSize = 1023;
constexpr int32_t cHTFQuadTableSize = 31;

// One record of the index.
struct THeightTileInfo {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    int16_t min = 0;
    int16_t max = 0;
    int16_t average = 0;
    int64_t fileOffset = 0;
};
using PHeightTileInfo = THeightTileInfo*;
using PPHeightTileInfo = PHeightTileInfo*;

// A decoded tile: its record and its samples, row-major, width samples a row.
struct THeightTile {
    THeightTileInfo info;
    std::vector<int16_t> data;
};
using PHeightTile = THeightTile*;

class THeightTileFile : public TObject {
    VX_CLASS(THeightTileFile, TObject)
public:
    // Opens the file for reading, shared. A file that is not a sound height-tile file raises "Invalid file type"
    // and nothing stays open.
    explicit THeightTileFile(const std::string& fileName);
    // Reads the file held by a caller's stream, which stays the caller's and must outlive this object.
    explicit THeightTileFile(TStream* stream);
    // Starts a new file of that field and tile size (CreateNew); the file takes its name, whole, when this object
    // is destroyed.
    THeightTileFile(const std::string& fileName, int32_t aSizeX, int32_t aSizeY, int32_t aTileSize);
    // A new file writes its index and header and is saved; a failure to save is reported to the application.
    ~THeightTileFile() override;

    // Appends one tile, aData row-major (aWidth × aHeight samples), to a new file.
    void CompressTile(int32_t aLeft, int32_t aTop, int32_t aWidth, int32_t aHeight, std::span<const int16_t> aData);

    // The record with exactly this corner, -1 when none.
    int32_t GetTileIndex(int32_t aLeft, int32_t aTop) const;
    // The decoded tile with exactly this corner; nil when there is none or its data is damaged. pTileInfo, when
    // given, receives the index record, or the decoded tile's copy of it when the tile was decoded already; nil
    // without a tile.
    PHeightTile GetTile(int32_t aLeft, int32_t aTop, PPHeightTileInfo pTileInfo = nullptr);
    // The first record that TilesInRect finds for (anX, anY, anX + 1, anY + 1), nil when none.
    PHeightTileInfo XYTileInfo(int32_t anX, int32_t anY);
    // The sample at the point: DefaultZ where no tile covers it.
    int16_t XYHeight(int32_t anX, int32_t anY);
    // len samples of row y from column x on, tile after tile, into dest; stops at the first column no tile covers.
    void ExtractRow(int32_t x, int32_t y, int32_t len, int16_t* dest);
    // The records overlapping the rectangle (its right and bottom edges included), as PHeightTileInfo items.
    void TilesInRect(int32_t aLeft, int32_t aTop, int32_t aRight, int32_t aBottom, TList* destList);

    int32_t TileCount() const { return static_cast<int32_t>(tileIndex_.size()); }
    // The record of that number; a number outside the index is an internal error.
    PHeightTileInfo Tiles(int32_t index);
    // The number of a record pointer, -1 when it is not exactly one of the index.
    int32_t IndexOfTile(const THeightTileInfo* aTile) const;
    // The bytes of that record's compressed data.
    int64_t TileCompressedSize(int32_t tileIndex) const;

    int32_t SizeX() const { return sizeX_; }
    int32_t SizeY() const { return sizeY_; }
    int32_t TileSize() const { return tileSize_; }
    int16_t DefaultZ() const { return defaultZ_; }
    void SetDefaultZ(int16_t value) { defaultZ_ = value; }

private:
    void Open();
    void BuildTables();
    // The record covering the point, nil when none: the first of TilesInRect's that holds it.
    PHeightTileInfo CoveringTile(int32_t anX, int32_t anY);
    // Decodes record k into the decoded tile; false when its data is damaged (the tile is then left undecoded).
    bool DecodeTile(int32_t k);
    bool DecodeRows(const uint8_t* data, int64_t size, const THeightTileInfo& info);
    int32_t QuadColumn(int64_t x) const;
    int32_t QuadRow(int64_t y) const;
    void WriteHeader(int64_t indexOffset);
    void WriteIndex();
    // The row's remaining samples encoded in the shortest of the three forms; returns the encoding.
    uint8_t EncodeRow(const int16_t* samples, int32_t count, std::vector<uint8_t>& out);

    std::unique_ptr<TStream> ownedStream_;
    TStream* stream_ = nullptr;
    std::string fileName_;
    bool writing_ = false;
    int64_t indexOffset_ = 0;
    int32_t sizeX_ = 0;
    int32_t sizeY_ = 0;
    int32_t tileSize_ = 0;
    int16_t defaultZ_ = 0;
    std::vector<THeightTileInfo> tileIndex_;
    std::vector<std::vector<int32_t>> hashTable_;
    std::vector<std::vector<int32_t>> quadTable_;
    std::vector<uint32_t> marks_;
    uint32_t markCounter_ = 0;
    THeightTile tile_;
    // The compressed bytes read last: inBufLength_ bytes of the file from inBufStart_. A tile's data never exceeds
    // maxCompressedSize_ (TileSize × (TileSize + 1) × 2).
    std::vector<uint8_t> inBuf_;
    int64_t inBufStart_ = 0;
    int64_t inBufLength_ = 0;
    int64_t maxCompressedSize_ = 0;
    std::vector<uint8_t> rowBuf_;
    std::vector<uint8_t> bestBuf_;
};

} // namespace vx
