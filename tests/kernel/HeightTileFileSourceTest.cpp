// The library height-tile source over a small field written by the terrain's tile-file writer: two 4 × 4 tiles side
// by side, sample (c, r) of the left one 4r + c and of the right one 100 + 4r + c, kept in a files library or in the
// current folder.
#include "kernel/SGLHeightTileFileHDS.h"

#include "engine/base/ApplicationFileIO.h"
#include "rtl/ClassesStreams.h"
#include "rtl/ClassesThreads.h"
#include "rtl/SysUtilsFiles.h"
#include "support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace vx {
namespace {

using ::testing::HasSubstr;

// The same name serves the file on disk and the library item, so a tile alone does not tell which
// of the two was read; vOpened does.
constexpr const char* cFieldName = "field.htf";

// Writes the field through THeightTileFile in a scratch folder and hands back the file's bytes.
// The inner scope ends the writer before the file is read back.
std::string FieldBytes()
{
    TTempFolder folder("vx_xhtf");
    const std::string name = (folder.Path() / cFieldName).string();
    {
        THeightTileFile htf(name, 8, 4, 4);
        for (int tile = 0; tile < 2; ++tile) {
            std::vector<int16_t> samples;
            // Index i runs row by row, i = 4r + c: in the right tile, column 1 of row 2 is i = 9
            // and gets 109.
            for (int i = 0; i < 16; ++i)
                samples.push_back(int16_t(100 * tile + i));
            htf.CompressTile(4 * tile, 0, 4, 4, samples);
        }
    }
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int vOpened = 0;

// Stands in for the default file opener while a fixture lives. It counts before it opens, so an
// open that throws counts too. The caller owns the returned stream.
TStream* CountingOpen(const std::string& fileName, uint16_t mode)
{
    ++vOpened;
    return new TFileStream(fileName, mode);
}

// The field in the current folder (a fresh one) and in a library; file opens counted for the test's length.
class LibraryHeightTiles : public ::testing::Test {
protected:
    LibraryHeightTiles() : oldFolder(GetCurrentDir())
    {
        bytes = FieldBytes();
        SetCurrentDir(folder.Path().string());
        std::ofstream(cFieldName, std::ios::binary) << bytes;
        // The count is zeroed and the hook set after the field has been written, so making the
        // fixture adds nothing to it.
        vOpened = 0;
        vAFIOCreateFileStream = &CountingOpen;
        library = new TFilesLibrary(&owner);
        AddItem(cFieldName, bytes);
        source = new TGLXHeightTileFileHDS(&owner);
    }
    // The hook is global and must not outlast the test. The current folder is left before the
    // members go: owner, declared after folder, is destroyed first and takes the library and the
    // source with it, then the temporary folder is removed.
    ~LibraryHeightTiles() override
    {
        vAFIOCreateFileStream = nullptr;
        SetCurrentDir(oldFolder);
    }

    void AddItem(const std::string& name, const std::string& data)
    {
        TxFile* item = library->Files()->Add();
        item->SetName(name);
        TMemoryStream stream;
        stream.WriteBuffer(data.data(), int64_t(data.size()));
        item->LoadFromStream(stream);
    }

    // x and y count samples, not tiles: the left tile is at x = 0 and the right one at x = 4.
    THeightData* Tile(int x, int y, THeightDataType type = hdtSmallInt) { return source->GetData(x, y, 4, type); }

    TTempFolder folder{"vx_xhtf_cwd"};
    std::string oldFolder;
    std::string bytes;
    TComponent owner{nullptr};
    TFilesLibrary* library = nullptr;
    TGLXHeightTileFileHDS* source = nullptr;
};

// The constructors scripts call exist in their forms: this source stops compiling when one goes.
TEST(LibraryHeightTileDeclarations, ConstructorsScriptsCall)
{
    static_assert(std::is_constructible_v<TXHeightTileFile, const std::string&>);
    // Comparing the exact pointer type holds CreateForStream to a static function that takes a
    // TStream* and returns a plain pointer; a member function or an overload would not compile
    // here.
    static_assert(std::is_same_v<decltype(&TXHeightTileFile::CreateForStream), TXHeightTileFile* (*)(TStream*)>);
    static_assert(std::is_constructible_v<TXHeightTileFile, const std::string&, int32_t, int32_t, int32_t>);
    static_assert(std::is_base_of_v<THeightTileFile, TXHeightTileFile>);
    static_assert(std::is_constructible_v<TGLXHeightTileFileHDS, TComponent*>);
}

// Both separators count on every platform, also mixed in one path. The wrap check at the end reads
// the start value, as nothing here sets it.
TEST_F(LibraryHeightTiles, TheFileNameKeepsItsLastComponentOnly)
{
    for (const char* path : {"/maps/valley/field.htf", "C:\\maps\\field.htf", "maps/sub\\field.htf", "field.htf"}) {
        source->SetHTFFileName(path);
        EXPECT_EQ(source->HTFFileName(), "field.htf") << path;
    }
    EXPECT_TRUE(source->InfiniteWrap());
}

TEST_F(LibraryHeightTiles, TilesComeFromTheLibraryItemAsTheyAre)
{
    source->SetFileLibrary(library);
    source->SetHTFFileName(cFieldName);
    THeightData* right = Tile(4, 0);
    ASSERT_EQ(right->DataState(), hdsReady);
    // 100 + 4 * 2 + 1 = 109. With the rows upside down, the next check would find 115 in place of
    // 103.
    EXPECT_EQ(right->SmallIntHeight(1, 2), 109);
    EXPECT_EQ(right->SmallIntHeight(3, 0), 103) << "first row first";
    EXPECT_EQ(right->HeightMin(), 100);
    EXPECT_EQ(right->HeightMax(), 115);
    // The same tile again, prepared afresh as Singles: the same heights and extremes.
    THeightData* again = Tile(4, 0, hdtSingle);
    ASSERT_NE(again, right);
    ASSERT_EQ(again->DataState(), hdsReady);
    EXPECT_EQ(again->DataType(), hdtSingle);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(again->SingleHeight(x, y), right->SmallIntHeight(x, y));
    EXPECT_EQ(again->HeightMin(), right->HeightMin());
    EXPECT_EQ(again->HeightMax(), right->HeightMax());
    EXPECT_EQ(vOpened, 0) << "nothing is read from disk";
}

// The tiles come from the source's own copy of the item: the item's stream stays the main thread's, whatever it
// does with it (a save reads it, an edit rewrites it) while tiles are prepared. Three tiles of 128 x 128 hard to
// compress lie past what one read of the file takes in, so the third is read after the item was rewritten.
TEST_F(LibraryHeightTiles, TheItemsStreamStaysItsOwn)
{
    constexpr int cTile = 128;
    std::string big;
    {
        TTempFolder scratch("vx_xhtf_big");
        const std::string name = (scratch.Path() / "big.htf").string();
        {
            THeightTileFile htf(name, 3 * cTile, cTile, cTile);
            for (int tile = 0; tile < 3; ++tile) {
                std::vector<int16_t> samples;
                // The remainder keeps each sample within -15000 to 14999, which fits int16_t, and
                // the largest product, 16383 * 7919, still fits an int.
                for (int i = 0; i < cTile * cTile; ++i)
                    samples.push_back(int16_t((i * 7919 + tile * 31) % 30000 - 15000));
                htf.CompressTile(cTile * tile, 0, cTile, cTile, samples);
            }
        }
        std::ifstream in(name, std::ios::binary);
        big.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Three tiles of 16384 two-byte samples are exactly 96 KiB, so the file has to be larger than
    // its raw samples.
    ASSERT_GT(big.size(), 96u * 1024) << "well past one read of 64 KiB";
    AddItem("big.htf", big);
    source->SetFileLibrary(library);
    source->SetHTFFileName("big.htf");
    // This first request makes the source open the item, so it has to come before the item's
    // stream is overwritten with zeros below.
    ASSERT_EQ(source->GetData(0, 0, cTile, hdtSmallInt)->DataState(), hdsReady);
    TStream* stream = library->GetFileAsStream("big.htf");
    ASSERT_NE(stream, nullptr);
    const std::string zeros(big.size(), '\0');
    stream->WriteBuffer(zeros.data(), int64_t(zeros.size()));
    THeightData* third = source->GetData(2 * cTile, 0, cTile, hdtSmallInt);
    ASSERT_EQ(third->DataState(), hdsReady);
    // Column 5 of row 1 is i = 133: 133 * 7919 + 62 = 1053289, the remainder is 3289 and the
    // height -11711.
    EXPECT_EQ(third->SmallIntHeight(5, 1), int16_t(((cTile + 5) * 7919 + 2 * 31) % 30000 - 15000));
}

TEST_F(LibraryHeightTiles, ANameTheLibraryLacksGivesNoTileAndNoDiskRead)
{
    source->SetFileLibrary(library);
    source->SetHTFFileName("other.htf");
    // A good field of that name lies in the current folder, so a fallback from the library to the
    // disk would show as a ready tile and a counted open.
    std::ofstream("other.htf", std::ios::binary) << bytes;
    EXPECT_EQ(Tile(0, 0)->DataState(), hdsNone);
    EXPECT_EQ(vOpened, 0);
    EXPECT_EQ(source->HTF(), nullptr);
}

TEST_F(LibraryHeightTiles, WithoutALibraryTheFileIsOpenedFromDiskOnce)
{
    source->SetHTFFileName(cFieldName);
    EXPECT_EQ(vOpened, 0) << "opened lazily";
    EXPECT_EQ(Tile(0, 0)->SmallIntHeight(2, 1), 6);
    EXPECT_EQ(Tile(4, 0)->SmallIntHeight(0, 0), 100);
    EXPECT_EQ(vOpened, 1);
    // The new name drops the open file. As CountingOpen counts before it opens, a count still at 1
    // means that no open of the missing file was even tried through the hook.
    source->SetHTFFileName("missing.htf");
    EXPECT_EQ(Tile(0, 0)->DataState(), hdsNone);
    EXPECT_EQ(vOpened, 1);
}

TEST_F(LibraryHeightTiles, TheFieldRepeatsOnlyWithInfiniteWrap)
{
    struct TCase {
        int x, y;
        bool wrap;
        int firstSample; // -1: no tile
    };
    source->SetFileLibrary(library);
    source->SetHTFFileName(cFieldName);
    // The field is 8 samples wide and 4 high. Wrapped, (12, 4) becomes (4, 0), the right tile. Of
    // the negative positions, -8, a whole field width, gives the left tile, while -4 gives none
    // even with wrap on.
    for (const TCase& c : {TCase{8, 0, true, 0}, TCase{8, 0, false, -1}, TCase{12, 4, true, 100}, TCase{-8, 0, true, 0},
                           TCase{-4, 0, true, -1}, TCase{4, 0, false, 100}}) {
        source->SetInfiniteWrap(c.wrap);
        THeightData* tile = Tile(c.x, c.y);
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << (c.wrap ? " wrapped" : ""));
        if (c.firstSample < 0) {
            EXPECT_EQ(tile->DataState(), hdsNone);
        } else {
            ASSERT_EQ(tile->DataState(), hdsReady);
            EXPECT_EQ(tile->SmallIntHeight(0, 0), c.firstSample);
            EXPECT_EQ(tile->SmallIntHeight(3, 3), c.firstSample + 15);
        }
    }
}

TEST_F(LibraryHeightTiles, ALibraryFreedFirstIsForgottenWithTheFileReadFromIt)
{
    source->SetFileLibrary(library);
    source->SetHTFFileName(cFieldName);
    ASSERT_EQ(Tile(0, 0)->DataState(), hdsReady);
    ASSERT_NE(source->HTF(), nullptr);
    // The source must let go of both the library and the file it read from it. The file name stays
    // set, so the next request finds field.htf on disk and opens it once.
    delete library;
    EXPECT_EQ(source->FileLibrary(), nullptr);
    EXPECT_EQ(source->HTF(), nullptr);
    // From disk now, the file being there.
    EXPECT_EQ(Tile(4, 0)->SmallIntHeight(0, 0), 100);
    EXPECT_EQ(vOpened, 1);
}

TEST_F(LibraryHeightTiles, ADamagedItemGivesTheReadersErrorAndNoFile)
{
    const std::string hostileCount = [this] {
        // The index count raised far beyond what the file holds.
        std::string b = bytes;
        int64_t indexOffset = 0;
        std::memcpy(&indexOffset, b.data() + 6, sizeof(indexOffset));
        // This is the top byte of a little-endian 32-bit count: a count of 2 becomes 0x7F000002,
        // over two thousand million and still positive when signed.
        b[size_t(indexOffset) + 3] = 0x7f;
        return b;
    }();
    // Four kinds of damage: no bytes at all, a file cut after 20 bytes, one without its last 10
    // bytes, and one of full length with a false count.
    const std::vector<std::pair<std::string, std::string>> items = {{"empty.htf", ""},
                                                                    {"header.htf", bytes.substr(0, 20)},
                                                                    {"noindex.htf", bytes.substr(0, bytes.size() - 10)},
                                                                    {"count.htf", hostileCount}};
    for (const auto& [name, data] : items)
        AddItem(name, data);
    source->SetFileLibrary(library);
    for (const auto& [name, data] : items) {
        SCOPED_TRACE(name);
        source->SetHTFFileName(name);
        try {
            Tile(0, 0);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_THAT(e.Message(), HasSubstr("Invalid file type"));
        }
        EXPECT_EQ(source->HTF(), nullptr);
        // Each item is asked for the same tile (0, 0), so what the failed request left behind is
        // cleared before the next one.
        source->Clear();
    }
}

TEST_F(LibraryHeightTiles, AThreadedPoolPreparesLibraryTiles)
{
    source->SetFileLibrary(library);
    source->SetHTFFileName(cFieldName);
    source->SetMaxThreads(1);
    std::vector<THeightData*> tiles = {Tile(0, 0), Tile(4, 0), Tile(8, 0), Tile(-4, 0)};
    // With a worker thread the tiles may still be in preparation when GetData returns; registering
    // a use holds them while the test waits. The Release calls at the end pair with these.
    for (THeightData* tile : tiles)
        tile->RegisterUse();
    // hdsNone counts as settled as well, since the tile at -4 ends there and would otherwise keep
    // the loop waiting until the deadline.
    auto settled = [&] {
        for (THeightData* tile : tiles)
            if (tile->DataState() != hdsReady && tile->DataState() != hdsNone)
                return false;
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!settled() && std::chrono::steady_clock::now() < deadline) {
        // Runs calls that the worker has queued for the main thread; a worker waiting on one could
        // not go on without it.
        CheckSynchronize();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(settled());
    EXPECT_EQ(tiles[0]->SmallIntHeight(1, 1), 5);
    EXPECT_EQ(tiles[1]->SmallIntHeight(1, 1), 105);
    EXPECT_EQ(tiles[2]->SmallIntHeight(1, 1), 5);
    EXPECT_EQ(tiles[3]->DataState(), hdsNone);
    EXPECT_EQ(vOpened, 0);
    source->SetMaxThreads(0);
    for (THeightData* tile : tiles)
        tile->Release();
}

} // namespace
} // namespace vx
