// The height-tile file: the writer's exact bytes, its row encodings read back, the look-ups, and damaged files.
#include "engine/terrain/HeightTileFile.h"

#include "engine/terrain/HtfBytes.h"
#include "support/ErrorText.h"
#include "support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::HtfFile;
using test::THtfRecord;

// Binary mode keeps the bytes untranslated on every platform. A file that cannot be opened yields
// an empty vector, not an error.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The samples run row by row, width × height of them, with no padding between rows.
struct TTileToWrite {
    int32_t left, top, width, height;
    std::vector<int16_t> samples;
};

// The bytes of a file the writer makes.
std::vector<uint8_t> WriteFile(int32_t sizeX, int32_t sizeY, int32_t tileSize, int16_t defaultZ,
                               const std::vector<TTileToWrite>& tiles)
{
    TTempFolder folder("vx-htf");
    const std::string name = (folder.Path() / "field.htf").string();
    {
        // The inner block ends the writer's life before ReadBytes runs, so the bytes compared are
        // those of a closed file.
        THeightTileFile htf(name, sizeX, sizeY, tileSize);
        // Set before the first tile, because rows are encoded by trimming the samples that equal
        // DefaultZ.
        htf.SetDefaultZ(defaultZ);
        for (const TTileToWrite& t : tiles)
            htf.CompressTile(t.left, t.top, t.width, t.height, t.samples);
    }
    return ReadBytes(name);
}

// Writing leaves the position at the end, so it is moved back to 0 for the reader. THeightTileFile
// gets only a raw pointer, so the caller must keep the returned stream alive for as long as the
// file object; the tests declare the stream first for that reason.
std::unique_ptr<TMemoryStream> StreamOf(const std::vector<uint8_t>& bytes)
{
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream->SetPosition(0);
    return stream;
}

// Compares only the first width × height values, so spare room at the end of the decoded buffer
// would not matter.
std::vector<int16_t> Samples(const THeightTile& tile)
{
    return {tile.data.begin(), tile.data.begin() + tile.info.width * tile.info.height};
}

TEST(HeightTileFile, WritesAHandCheckedTwoTileFile)
{
    // A flat tile (record only) and one whose rows trim a leading and a trailing DefaultZ (5).
    const std::vector<uint8_t> bytes =
        WriteFile(4, 2, 2, 5, {{0, 0, 2, 2, {7, 7, 7, 7}}, {2, 0, 2, 2, {5, 10, 300, 5}}});
    // The header takes 6 + 8 + 3 · 4 + 2 = 28 bytes. The flat tile adds nothing and the second
    // adds 8, so the index starts at 36 (0x24) and both records carry offset 28. A record is 30
    // bytes: four 32-bit fields, then min, max and average in 16 bits each, then a 64-bit offset.
    // The second average is (5 + 10 + 300 + 5) / 4 = 80.
    const std::vector<uint8_t> expected{
        'H',  'T', 'F',  '1', '0', '0', 0x24, 0, 0, 0, 0, 0, 0, 0, // index at 36
        4,    0,   0,    0,   2,   0,   0,    0, 2, 0, 0, 0, 5, 0, // SizeX, SizeY, TileSize, DefaultZ
        0x80, 1,   10,   0,                                        // row 0: one leading DefaultZ, raw 10
        0x40, 1,   0x2C, 1,                                        // row 1: one trailing DefaultZ, raw 300
        2,    0,   0,    0,                                        // two records
        0,    0,   0,    0,   0,   0,   0,    0, 2, 0, 0, 0, 2, 0, 0, 0, 7, 0, 7,    0, 7,  0, 28, 0, 0, 0, 0, 0, 0, 0,
        2,    0,   0,    0,   0,   0,   0,    0, 2, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0x2C, 1, 80, 0, 28, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(bytes, expected);

    auto stream = StreamOf(bytes);
    THeightTileFile htf(stream.get());
    EXPECT_EQ(htf.SizeX(), 4);
    EXPECT_EQ(htf.SizeY(), 2);
    EXPECT_EQ(htf.TileSize(), 2);
    EXPECT_EQ(htf.DefaultZ(), 5);
    ASSERT_EQ(htf.TileCount(), 2);
    // Records hold no size; it follows from where the next data, or the index, begins: 28 - 28 = 0
    // for the first tile and 36 - 28 = 8 for the second.
    EXPECT_EQ(htf.TileCompressedSize(0), 0);
    EXPECT_EQ(htf.TileCompressedSize(1), 8);
    PHeightTileInfo info = nullptr;
    PHeightTile tile = htf.GetTile(2, 0, &info);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(info, htf.Tiles(1)); // decoded now: the index record
    EXPECT_EQ(htf.GetTile(2, 0, &info), tile);
    EXPECT_EQ(info, &tile->info); // decoded already: its copy
    EXPECT_EQ(Samples(*tile), (std::vector<int16_t>{5, 10, 300, 5}));
    EXPECT_EQ(Samples(*htf.GetTile(0, 0)), (std::vector<int16_t>{7, 7, 7, 7}));
    // (1, 0) lies inside the first tile but is not its corner, and GetTile matches corners only.
    // The info pointer is cleared too, so the one left by the previous call does not survive a
    // miss.
    EXPECT_EQ(htf.GetTile(1, 0, &info), nullptr);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(htf.IndexOfTile(htf.Tiles(1)), 1);
    // IndexOfTile goes by address, not by content: the decoded tile's copy of the record is not an
    // element of the index.
    EXPECT_EQ(htf.IndexOfTile(&tile->info), -1);
}

TEST(HeightTileFile, OpensAFileByNameAndTheAverageCutsTowardZero)
{
    TTempFolder folder("vx-htf");
    const std::string name = (folder.Path() / "a.htf").string();
    {
        THeightTileFile htf(name, 3, 1, 3);
        // The sum -4 over 3 samples is -1.33, which tells truncation (-1) from rounding down (-2).
        // The block closes the writer before the file is opened by name.
        htf.CompressTile(0, 0, 3, 1, std::vector<int16_t>{-1, -1, -2});
    }
    THeightTileFile htf(name);
    EXPECT_EQ(htf.Tiles(0)->min, -2);
    EXPECT_EQ(htf.Tiles(0)->max, -1);
    EXPECT_EQ(htf.Tiles(0)->average, -1); // -4 div 3
    EXPECT_EQ(htf.XYHeight(2, 0), -2);
    // Only the presence of an error is checked; its text is left open.
    EXPECT_NE(ErrorOf([&] { THeightTileFile missing((folder.Path() / "none.htf").string()); }), "(no error)");
}

// One row of a tile of two rows (the second a different constant row, so the tile is never flat) and the bytes the
// first row must encode to.
struct TRowCase {
    const char* name;
    int16_t defaultZ;
    // The row's length is also the width of the tile, so a case needs no separate width.
    std::vector<int16_t> row;
    std::vector<uint8_t> bytes;
};

std::vector<int16_t> Copies(int32_t count, int16_t value)
{
    return std::vector<int16_t>(static_cast<size_t>(count), value);
}

// Takes a by value, so the append works on a copy and the caller's vector stays as it was.
std::vector<int16_t> Join(std::vector<int16_t> a, const std::vector<int16_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(HeightTileFile, EachRowEncodesToItsHandDerivedBytesAndReadsBack)
{
    // The low bits of a row's first byte pick raw (0), deltas (1) or runs (2); 0x80 and 0x40
    // announce a leading and a trailing count. A run is a value and its further copies, where 255
    // means another count byte follows: 600 is 1 + 255 + 255 + 89 (0x59). Once the row is full no
    // more bytes are written, so Run256AtTheEnd lacks the 0 that Run256 has. The ties are by
    // length: {0, 1, 500} takes 7 bytes raw or as deltas, {3, 3, 3, 4} takes 6 as deltas or runs.
    const std::vector<TRowCase> cases{
        {"DefaultZRow", 0, Copies(8, 0), {0x80, 8}},
        {"DeltasOfMinus127And127AndEscapeFor128", 1000, {0, 127, 0, 128}, {1, 0, 0, 0x7F, 0x81, 0x80, 0x80, 0}},
        {"LeadingAndTrailingCounts", 9, {9, 9, 3, 4, 9}, {0xC1, 2, 1, 3, 0, 1}},
        {"RawWinsATieWithDelta", 1000, {0, 1, 500}, {0, 0, 0, 1, 0, 0xF4, 1}},
        {"DeltaWinsATieWithRuns", 1000, {3, 3, 3, 4}, {1, 3, 0, 0, 0, 1}},
        {"Run255", -1000, Join(Copies(255, 7), {9}), {2, 7, 0, 0xFE, 9, 0}},
        {"Run255AtTheEnd", -1000, Join({9}, Copies(255, 7)), {2, 9, 0, 0, 7, 0, 0xFE}},
        {"Run256", -1000, Join(Copies(256, 7), {9}), {2, 7, 0, 0xFF, 0, 9, 0}},
        {"Run256AtTheEnd", -1000, Join({9}, Copies(256, 7)), {2, 9, 0, 0, 7, 0, 0xFF}},
        {"Run257", -1000, Join(Copies(257, 7), {9}), {2, 7, 0, 0xFF, 1, 9, 0}},
        {"Run257AtTheEnd", -1000, Join({9}, Copies(257, 7)), {2, 9, 0, 0, 7, 0, 0xFF, 1}},
        {"Run600", -1000, Join(Copies(600, 7), {9}), {2, 7, 0, 0xFF, 0xFF, 0x59, 9, 0}},
        {"Run511AtTheEnd", -1000, Join({9}, Copies(511, 7)), {2, 9, 0, 0, 7, 0, 0xFF, 0xFF}},
    };
    for (const TRowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto width = static_cast<int32_t>(c.row.size());
        const std::vector<int16_t> samples = Join(c.row, Copies(width, 2));
        // The tile size only has to be no smaller than the widest row, which is 601 samples.
        const std::vector<uint8_t> bytes = WriteFile(width, 2, 1024, c.defaultZ, {{0, 0, width, 2, samples}});
        // Has to stop the test on failure: the range built next would otherwise run past the end
        // of the bytes.
        ASSERT_GE(bytes.size(), 28 + c.bytes.size());
        // With a single tile, its first row starts right behind the 28-byte header, so the row's
        // encoding can be compared without consulting the index.
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 28, bytes.begin() + 28 + static_cast<long>(c.bytes.size())),
                  c.bytes);
        auto stream = StreamOf(bytes);
        THeightTileFile htf(stream.get());
        PHeightTile tile = htf.GetTile(0, 0);
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(Samples(*tile), samples);
    }
}

TEST(HeightTileFile, LongDeltaRowsReadBackWithAndWithoutEscapes)
{
    // Rows of 37 samples: 36 deltas go sixteen, sixteen and four at a time unless an escape is among them.
    std::vector<int16_t> samples;
    // Row 1 jumps at x = 20, which puts two escapes into the second group of sixteen deltas; row 2
    // jumps at x = 35, which puts them into the last four. Rows 0 and 3 have steps of 1 and 4 and
    // need no escape, so both paths are read back within one tile.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 37; ++x)
            samples.push_back(static_cast<int16_t>(y == 1 && x == 20   ? 9000
                                                   : y == 2 && x == 35 ? -9000
                                                                       : x * (y + 1) - 100));
    const std::vector<uint8_t> bytes = WriteFile(37, 4, 64, 0, {{0, 0, 37, 4, samples}});
    // Row 0 runs from -100 to -64 and never meets DefaultZ 0, so no count bits are set. Deltas
    // take 1 + 2 + 36 = 39 bytes against 75 raw.
    EXPECT_EQ(bytes[28], 1); // a delta row
    auto stream = StreamOf(bytes);
    THeightTileFile htf(stream.get());
    PHeightTile tile = htf.GetTile(0, 0);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(Samples(*tile), samples);
}

TEST(HeightTileFile, AFlatTileIsItsRecordAlone)
{
    const std::vector<uint8_t> bytes = WriteFile(3, 2, 4, 0, {{0, 0, 3, 2, Copies(6, -12)}});
    // Header, record count and one record, with no row data. The value -12 differs from DefaultZ
    // 0, so a tile is flat through being uniform, not through being empty, and decoding must take
    // the value from the record.
    EXPECT_EQ(bytes.size(), 28u + 4u + 30u);
    auto stream = StreamOf(bytes);
    THeightTileFile htf(stream.get());
    EXPECT_EQ(htf.TileCompressedSize(0), 0);
    EXPECT_EQ(Samples(*htf.GetTile(0, 0)), Copies(6, -12));
}

// A 6 × 4 field: tile A (0, 0) 4 × 4, tile B (2, 0) 4 × 2 over A's right half, tile C (0, 3) 2 × 1.
class HeightTileFileLookUps : public testing::Test {
protected:
    void SetUp() override
    {
        std::vector<int16_t> a(16);
        // A's sample at (x, y) is 100 + 4y + x, so an expected height tells which tile it came
        // from; B's samples stay below 10.
        std::iota(a.begin(), a.end(), int16_t{100});
        bytes_ =
            WriteFile(6, 4, 4, -5, {{0, 0, 4, 4, a}, {2, 0, 4, 2, {1, 2, 3, 4, 5, 6, 7, 8}}, {0, 3, 2, 1, {40, 41}}});
        stream_ = StreamOf(bytes_);
        htf_ = std::make_unique<THeightTileFile>(stream_.get());
    }
    // Turns the untyped record pointers in the list into index positions, so that the expectations
    // can name tiles by number and also pin their order.
    std::vector<int32_t> InRect(int32_t l, int32_t t, int32_t r, int32_t b)
    {
        TList list;
        htf_->TilesInRect(l, t, r, b, &list);
        std::vector<int32_t> found;
        for (int i = 0; i < list.Count(); ++i)
            found.push_back(htf_->IndexOfTile(static_cast<PHeightTileInfo>(list.Items(i))));
        return found;
    }

    std::vector<uint8_t> bytes_;
    std::unique_ptr<TMemoryStream> stream_;
    // Declared after the stream it reads through a raw pointer, so it is destroyed first.
    std::unique_ptr<THeightTileFile> htf_;
};

TEST_F(HeightTileFileLookUps, TilesInRectListsEachOverlappingRecordOnce)
{
    // The edges are not treated alike. A tile counts when the rectangle's right or bottom edge
    // just touches its left or top, but not when the rectangle starts where the tile ends: (5,
    // 2)-(6, 3) begins at B's bottom, y = 2, and finds nothing.
    EXPECT_EQ(InRect(0, 0, 6, 4), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(InRect(3, 0, 5, 1), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(InRect(1, 1, 2, 1), (std::vector<int32_t>{0, 1})); // the rectangle's right edge reaches B's left
    EXPECT_EQ(InRect(5, 2, 6, 3), (std::vector<int32_t>{}));
    EXPECT_EQ(InRect(7, 0, 9, 3), (std::vector<int32_t>{}));    // aLeft beyond SizeX
    EXPECT_EQ(InRect(-9, -9, -1, 3), (std::vector<int32_t>{})); // aRight below 0
    // Only the corner point (0, 0) touches the field, and that is enough to list A.
    EXPECT_EQ(InRect(-9, -9, 0, 0), (std::vector<int32_t>{0}));
}

TEST_F(HeightTileFileLookUps, PointLookUpsTakeTheFirstCoveringRecord)
{
    EXPECT_EQ(htf_->IndexOfTile(htf_->XYTileInfo(3, 1)), 0); // covered by A and B: A comes first
    // 100 + 4 · 1 + 3 from A; B would have given 6 at the same point.
    EXPECT_EQ(htf_->XYHeight(3, 1), 107);
    EXPECT_EQ(htf_->XYHeight(5, 1), 8);
    EXPECT_EQ(htf_->XYHeight(5, 3), -5); // no tile: DefaultZ
    // Also covered by C, whose sample there is 41; the earlier record A wins with 100 + 12 + 1.
    EXPECT_EQ(htf_->XYHeight(1, 3), 113);
    EXPECT_EQ(htf_->GetTileIndex(2, 0), 1);
    // Inside B but not its corner: GetTileIndex compares corners, unlike XYTileInfo.
    EXPECT_EQ(htf_->GetTileIndex(2, 1), -1);
}

TEST_F(HeightTileFileLookUps, ExtractRowGoesTileAfterTileAndStopsAtAGap)
{
    // 999 occurs in no tile, so it marks the entries ExtractRow leaves untouched.
    std::vector<int16_t> row(8, 999);
    htf_->ExtractRow(2, 1, 8, row.data());
    // A's columns 2 and 3, then B's columns 2 and 3 (x = 4, 5), then nothing covers x = 6.
    EXPECT_EQ(row, (std::vector<int16_t>{106, 107, 7, 8, 999, 999, 999, 999}));
}

// A damaged file: either it does not open ("Invalid file type") or its tile reads as missing.
struct TDamageCase {
    // The name labels a failure and also singles out the one undamaged case, "Sound", whose tile
    // must be readable.
    const char* name;
    std::vector<uint8_t> bytes;
    bool opens;
};

// Min 0 and max 9 differ, so the record does not describe a flat tile and the reader depends on
// the data bytes, even when there are none.
THtfRecord Tile(int32_t width, int32_t height, std::vector<uint8_t> data)
{
    return {0, 0, width, height, 0, 9, 1, std::move(data)};
}

// Overwrites bytes in place on a copy, never growing it, so at + with.size() must not pass the
// end.
std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, size_t at, std::vector<uint8_t> with)
{
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<long>(at));
    return bytes;
}

TEST(HeightTileFile, ADamagedFileDoesNotOpenOrItsTileIsMissing)
{
    // A sound file of one 3 × 1 tile of raw samples, and its layout: data at 28, index at 35, record at 39.
    const std::vector<uint8_t> good = HtfFile(3, 1, 3, -7, {Tile(3, 1, {0, 1, 0, 2, 0, 3, 0})});
    const size_t index = 35;
    const size_t record = index + 4;
    // The sound file is 35 + 4 + 30 = 69 bytes long. Dropping 10 cuts into the only record;
    // keeping 33 cuts into the data, so that the index offset 35 lies past the end.
    std::vector<uint8_t> cutInIndex(good.begin(), good.end() - 10);
    std::vector<uint8_t> cutInData(good.begin(), good.begin() + 33);
    // In a record the width is at +8, min at +16 and the offset at +22. The patches sit just past
    // a limit where they can: width 4 for tile size 3, min 10 over max 9, offset 27 before the
    // data at 28, or 36 past the index at 35. A left of 2147483646 plus width 3 leaves 32 bits.
    // For equal offsets the second record, at 28 + 10 + 4 + 30 = 72, is pointed at 28, which
    // leaves the first tile 28 - 28 = 0 bytes although it is not flat.
    const std::vector<TDamageCase> cases{
        {"Sound", good, true},
        {"WrongSignature", Patched(good, 0, {'H', 'T', 'F', '2'}), false},
        {"CutInHeader", std::vector<uint8_t>(good.begin(), good.begin() + 20), false},
        {"CutInData", cutInData, false},
        {"CutInIndex", cutInIndex, false},
        {"IndexOffsetInTheHeader", Patched(good, 6, {10}), false},
        {"IndexOffsetPastTheEnd", Patched(good, 6, {200}), false},
        {"CountMinusOne", Patched(good, index, {0xFF, 0xFF, 0xFF, 0xFF}), false},
        {"CountOfABillion", Patched(good, index, {0x00, 0xCA, 0x9A, 0x3B}), false},
        {"WidthZero", Patched(good, record + 8, {0}), false},
        {"WidthAboveTileSize", Patched(good, record + 8, {4}), false},
        {"MinAboveMax", Patched(good, record + 16, {10}), false},
        {"OffsetBeforeTheData", Patched(good, record + 22, {27}), false},
        {"OffsetPastTheIndex", Patched(good, record + 22, {36}), false},
        {"CornerPlusSizePast32Bits", Patched(good, record, {0xFE, 0xFF, 0xFF, 0x7F}), false},
        {"TileSizeZero", Patched(good, 22, {0}), false},
        {"TileSize100000", Patched(good, 22, {0xA0, 0x86, 0x01, 0}), false},
        {"SizeXZero", Patched(good, 14, {0}), false},
        {"EqualOffsetsLeaveTheFirstTileEmpty",
         Patched(HtfFile(3, 1, 3, 0, {Tile(3, 1, {2, 1, 0, 0, 0}), Tile(3, 1, {2, 2, 0, 0, 0})}), 28 + 10 + 4 + 30 + 22,
                 {28}),
         true},
        {"Mode3", Patched(good, 28, {3}), true},
        {"CountsPastTheRow", HtfFile(3, 1, 3, 0, {Tile(3, 1, {0xC0, 2, 2})}), true},
        {"RunPastTheRow", HtfFile(3, 1, 3, 0, {Tile(3, 1, {2, 5, 0, 3})}), true},
        {"ContinuedRunPastTheRow", HtfFile(3, 1, 3, 0, {Tile(3, 1, {2, 5, 0, 255, 1})}), true},
        {"EscapeAtTheEnd", HtfFile(3, 1, 3, 0, {Tile(3, 1, {1, 5, 0, 1, 0x80})}), true},
        {"DeltasCutShort", HtfFile(3, 1, 3, 0, {Tile(3, 1, {1, 5, 0, 1})}), true},
        {"RawCutShort", HtfFile(3, 1, 3, 0, {Tile(3, 1, {0, 5, 0, 1, 0})}), true},
        {"NoModeByte", HtfFile(3, 1, 3, 0, {Tile(3, 1, {})}), true},
    };
    for (const TDamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = StreamOf(c.bytes);
        std::unique_ptr<THeightTileFile> htf;
        // Opening checks the header and the index. Faults within a row's bytes appear only when
        // the tile is decoded, which is why those cases open.
        const std::string error = ErrorOf([&] { htf = std::make_unique<THeightTileFile>(stream.get()); });
        if (!c.opens) {
            EXPECT_EQ(error, "Invalid file type");
            continue;
        }
        ASSERT_EQ(error, "(no error)");
        const bool sound = std::string(c.name) == "Sound";
        // Starts as a valid pointer, so finding it null afterwards shows that the failed GetTile
        // cleared it.
        PHeightTileInfo info = htf->Tiles(0);
        EXPECT_EQ(htf->GetTile(0, 0, &info) != nullptr, sound);
        EXPECT_EQ(info != nullptr, sound);
        // A tile that cannot be decoded counts as absent for point look-ups, which fall back to
        // DefaultZ; the sound tile holds 1, 2, 3, so x = 1 reads 2.
        EXPECT_EQ(htf->XYHeight(1, 0), sound ? 2 : htf->DefaultZ());
        int16_t row[3] = {99, 99, 99};
        htf->ExtractRow(0, 0, 3, row);
        // For a damaged tile the row must keep its 99: extraction stops before writing anything.
        EXPECT_EQ(row[0], sound ? 1 : 99);
    }
}

TEST(HeightTileFile, TheDecreasingOffsetsCaseIsRefused)
{
    // Two records whose second starts before the first, both within the data.
    std::vector<uint8_t> bytes = HtfFile(6, 1, 3, 0, {Tile(3, 1, {2, 1, 0, 0, 0}), Tile(3, 1, {2, 2, 0, 0, 0})});
    // The offsets were 28 and 33 and are swapped here, so the first tile's size would come out as
    // 28 - 33 = -5.
    bytes[28 + 10 + 4 + 22] = 33;
    bytes[28 + 10 + 4 + 30 + 22] = 28;
    auto stream = StreamOf(bytes);
    EXPECT_EQ(ErrorOf([&] { THeightTileFile htf(stream.get()); }), "Invalid file type");
}

TEST(HeightTileFile, FarCornersAndRecordsSharingACornerKeepToTheDecodedTile)
{
    // A flat record far to the left, and two flat records of one corner: 1 × 1 of 7, then 4 × 1 of 9.
    const std::vector<uint8_t> bytes = HtfFile(
        8, 1, 4, -1, {{-2147483600, 0, 4, 1, 5, 5, 5, {}}, {0, 0, 1, 1, 7, 7, 7, {}}, {0, 0, 4, 1, 9, 9, 9, {}}});
    auto stream = StreamOf(bytes);
    THeightTileFile htf(stream.get());
    ASSERT_NE(htf.GetTile(-2147483600, 0), nullptr);
    // The far tile was decoded last, and the distance from its left edge to x = 100 is 2147483700,
    // more than a signed 32-bit integer holds. A wrapped difference could pass for a column inside
    // the tile.
    EXPECT_EQ(htf.XYHeight(100, 0), -1);
    // (2, 0) lies in the wide record, but its corner decodes the narrow one first.
    EXPECT_EQ(htf.XYHeight(2, 0), -1);
    std::vector<int16_t> row(4, 99);
    htf.ExtractRow(0, 0, 4, row.data());
    // Only x = 0 is covered by the decoded 1 × 1 tile. The extraction stops there instead of
    // reading on past that tile's single sample.
    EXPECT_EQ(row, (std::vector<int16_t>{7, 99, 99, 99}));
}

TEST(HeightTileFile, TheWriterRefusesWhatTheReaderRefuses)
{
    TTempFolder folder("vx-htf");
    const std::string name = (folder.Path() / "w.htf").string();
    EXPECT_NE(ErrorOf([&] { THeightTileFile htf(name, 4, 4, 0); }), "(no error)");
    EXPECT_NE(ErrorOf([&] { THeightTileFile htf(name, 4, 4, 5000); }), "(no error)");
    THeightTileFile htf(name, 4, 4, 2);
    // Nine samples are enough for every size tried with them, so those calls fail on the size or
    // the corner and not on a lack of samples.
    const std::vector<int16_t> samples(9, 1);
    EXPECT_NE(ErrorOf([&] { htf.CompressTile(0, 0, 3, 3, samples); }), "(no error)");
    EXPECT_NE(ErrorOf([&] { htf.CompressTile(0, 0, 0, 1, samples); }), "(no error)");
    // The tile's right edge, 2147483647 + 1, does not fit in 32 bits.
    EXPECT_NE(ErrorOf([&] { htf.CompressTile(2147483647, 0, 1, 1, samples); }), "(no error)");
    // Three samples for a 2 × 2 tile, whose size and corner are otherwise acceptable.
    EXPECT_NE(ErrorOf([&] { htf.CompressTile(0, 0, 2, 2, std::vector<int16_t>(3)); }), "(no error)");
}

} // namespace
} // namespace vx
