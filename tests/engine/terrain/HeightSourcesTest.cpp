// The built-in height sources and the height-tile-file source: what each fills its tiles with, their edge rules, and
// their stored form.
#include "engine/terrain/GLHeightData.h"
#include "engine/terrain/GLHeightTileFileHDS.h"
#include "engine/terrain/HeightTileFile.h"

#include "rtl/ClassesFiler.h"
#include "rtl/MainLoop.h"
#include "support/ErrorText.h"
#include "support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vx {
namespace {

// Checks the tiles that the bitmap, world raster, custom, filter and height-tile-file sources
// deliver, against small formulas that give every expected sample from its coordinates. A tile is
// requested with GetData; with no worker thread it is finished on return, and with
// SetMaxThreads(1) the tests pump the main thread until its state settles. Two fixtures write the
// files that the sources read, and two small classes stand in for a filter and its upstream
// source. Tests that use a worker stop it, or let a source's destructor run, before anything the
// worker reads goes away. Stored form is checked by writing a component as text and reading its
// binary form into a new object.
class TSourceErrorSink : public TObject {
    VX_CLASS(TSourceErrorSink, TObject)
public:
    std::vector<std::string> messages;
    void Handle(TObject*, Exception* E) { messages.push_back(E->Message()); }
};

// Polls done about once a millisecond and runs the calls that workers have handed to the main
// thread, which would otherwise wait for ever here. The condition is tested before the deadline,
// so one that already holds returns true without pumping. After two seconds it gives up with
// false, so a stuck worker fails the test instead of hanging it.
bool PumpUntil(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        CheckSynchronize();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string ComponentText(TComponent* component)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    // Writing leaves the position at the end; without the rewind the converter would find nothing
    // to read.
    binary.SetPosition(0);
    TStringStream text;
    ObjectBinaryToText(binary, text);
    return text.DataString();
}

// The grey value of picture pixel (x, y), R = G = B.
uint8_t PictureGrey(int32_t x, int32_t y)
{
    // The factor 3 makes a step down differ from a step right, so swapped axes show up: (1, 0)
    // gives 1 and (0, 1) gives 3. The mask wraps large sums: (299, 99) gives 596, stored as 84.
    return static_cast<uint8_t>((x + 3 * y) & 255);
}

// A 300 × 100 grey picture in the source.
void LoadPicture(TGLBitmapHDS& source)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    // Neither edge is a power of two and the two differ, so the source has to stretch each axis by
    // its own factor.
    bitmap.SetSize(300, 100);
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 300; ++x) {
            const uint8_t g = PictureGrey(x, y);
            bitmap.SetPixelBGRA(x, y, TBGRA{g, g, g, 255});
        }
    source.Picture()->SetBitmap(&bitmap);
}

// The grey copy's pixel: the picture's pixel nearest the centre of the copy's pixel, stretched to 512 × 512.
uint8_t CopyGrey(int32_t x, int32_t y)
{
    // The 0.5 picks the pixel's centre and also makes the arithmetic floating point. Copy pixel
    // (5, 8) maps to floor(3.22) = 3 and floor(1.66) = 1, so its grey is 3 + 3·1 = 6.
    return PictureGrey(static_cast<int32_t>(std::floor((x + 0.5) * 300 / 512)),
                       static_cast<int32_t>(std::floor((y + 0.5) * 100 / 512)));
}

TEST(BitmapHDS, TheGreyCopysEdgeIsThePictureWidthsPowerOfTwo)
{
    TGLBitmapHDS source(nullptr);
    EXPECT_EQ(source.Width(), 0);
    LoadPicture(source);
    // 300 rounds up to 512, and the height follows the width: the picture's own 100 rows would
    // have given 128.
    EXPECT_EQ(source.Width(), 512);
    EXPECT_EQ(source.Height(), 512);
    ASSERT_NE(source.Bitmap(), nullptr);
    EXPECT_EQ(source.Bitmap()->PixelFormat(), pf8bit);
    EXPECT_EQ(source.Bitmap()->Palette()[200], (TBGRA{200, 200, 200, 0}));

    THeightData* tile = source.GetData(0, 0, 5, hdtByte);
    ASSERT_EQ(tile->DataState(), hdsReady);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(tile->ByteHeight(x, y), CopyGrey(x, y)) << x << ", " << y;
    // Samples requested as singles hold (b - 128)·128.
    THeightData* singles = source.GetData(3, 7, 5, hdtSingle);
    EXPECT_EQ(singles->DataType(), hdtSingle);
    // Tile corner (3, 7) plus (2, 1) is copy pixel (5, 8), whose grey 6 becomes (6 - 128)·128 =
    // -15616.
    EXPECT_EQ(singles->SingleHeight(2, 1), (CopyGrey(5, 8) - 128) * 128.0f);
}

TEST(BitmapHDS, WithoutWrapOnlyTheCornerIsTestedAndRowsReadDownwardsWhenNotInverted)
{
    TGLBitmapHDS source(nullptr);
    LoadPicture(source);
    source.SetInfiniteWrap(false);
    // One column left of the copy, then one row past its last row 511: a corner outside on either
    // axis gives no data.
    EXPECT_EQ(source.GetData(-1, 0, 17, hdtByte)->DataState(), hdsNone);
    EXPECT_EQ(source.GetData(0, 512, 17, hdtByte)->DataState(), hdsNone);
    // The corner lies inside the copy, but 17 samples from 500 run to 516, past the edge at 511.
    THeightData* far = source.GetData(500, 500, 17, hdtByte);
    ASSERT_EQ(far->DataState(), hdsReady);
    EXPECT_EQ(far->ByteHeight(0, 0), CopyGrey(500, 500));
    EXPECT_EQ(far->ByteHeight(15, 16), CopyGrey(3, 4)); // (515, 516) wraps at the far edge

    source.SetInverted(false);
    THeightData* flipped = source.GetData(0, 10, 5, hdtByte);
    // Tile rows 10 to 14 read copy rows 502 down to 498. The remainder keeps the formula valid for
    // row 0, where 512 - 0 would lie one past the copy.
    for (int32_t t = 0; t < 5; ++t)
        EXPECT_EQ(flipped->ByteHeight(2, t), CopyGrey(2, (512 - (10 + t)) % 512)) << "row " << t;
}

TEST(BitmapHDS, APictureChangeDropsTheUnusedTilesAndNoPictureGivesNoData)
{
    TGLBitmapHDS source(nullptr);
    EXPECT_EQ(source.GetData(0, 0, 5, hdtByte)->DataState(), hdsNone);
    // The same corner and size are requested again below, so the tile without data is dropped
    // first.
    source.Clear();
    LoadPicture(source);
    THeightData* used = source.GetData(0, 0, 5, hdtByte);
    // The registered use is what protects this tile from the picture change; the next one is
    // requested without a use and may go.
    used->RegisterUse();
    source.GetData(4, 0, 5, hdtByte);
    // The limit is far above what two 5 × 5 byte tiles need, so lack of room cannot be the reason
    // a tile disappears.
    source.SetMaxPoolSize(1000000);
    LoadPicture(source);
    // The pool stays locked until UnlockList. The checks in between are EXPECT, which carry on
    // after a failure, so a failed check does not leave it locked.
    TList* pool = source.Data()->LockList();
    EXPECT_EQ(pool->Count(), 1);
    EXPECT_EQ(pool->Items(0), used);
    source.Data()->UnlockList();
    // Dropping the tiles must leave the configured limit as it was.
    EXPECT_EQ(source.MaxPoolSize(), 1000000);
    used->Release();

    // No picture, on the worker too.
    TGLBitmapHDS empty(nullptr);
    empty.SetMaxThreads(1);
    THeightData* queued = empty.GetData(0, 0, 5, hdtByte);
    EXPECT_TRUE(PumpUntil([&] { return queued->DataState() == hdsNone; }));
}

// The world raster "tbase.bin" in a folder made current while the object lives.
class TerrainBaseHDS : public testing::Test {
protected:
    static int16_t Elevation(int32_t row, int32_t column)
    {
        // Values run from -1000 to 999, so the raster holds both sea and land. Row 0 starts at
        // -1000 and reaches 0 at column 1000.
        return static_cast<int16_t>((row * 7 + column) % 2000 - 1000);
    }
    void SetUp() override
    {
        // The source looks for the raster by its bare name, so the working directory has to be the
        // temporary folder. It is process-wide state, therefore it is saved here and put back in
        // TearDown, before the folder member is destroyed.
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.Path());
    }
    void TearDown() override { std::filesystem::current_path(previous_); }
    // Writes the first bytes of the raster, row after row of 4320 samples, two bytes each with the
    // low byte first: -1000 is 0xFC18, stored as 0x18, 0xFC. A smaller count gives a truncated
    // file.
    void WriteRaster(int64_t bytes)
    {
        std::vector<uint8_t> raster(static_cast<size_t>(bytes));
        for (size_t i = 0; i + 1 < raster.size(); i += 2) {
            const auto sample = static_cast<uint16_t>(
                Elevation(static_cast<int32_t>(i / 2 / 4320), static_cast<int32_t>(i / 2 % 4320)));
            raster[i] = static_cast<uint8_t>(sample);
            raster[i + 1] = static_cast<uint8_t>(sample >> 8);
        }
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before a source opens it.
        std::ofstream("tbase.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(raster.data()), static_cast<std::streamsize>(raster.size()));
    }
    static int16_t Expected(int32_t row, int32_t column)
    {
        const int16_t v = Elevation(row, column);
        return v < 0 ? int16_t{0} : v;
    }

    TTempFolder folder_{"vx-tbase"};
    std::filesystem::path previous_;
};

TEST_F(TerrainBaseHDS, ReadsTheRasterWrappedWithTheSeaFloorAtZero)
{
    WriteRaster(2160 * 4320 * 2);
    TGLTerrainBaseHDS source(nullptr);
    // The tile crosses both far edges: its columns are 4318, 4319, 0, 1 and its rows 2158, 2159,
    // 0, 1.
    THeightData* corner = source.GetData(4318, 2158, 4, hdtSmallInt);
    ASSERT_EQ(corner->DataState(), hdsReady);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(corner->SmallIntHeight(x, y), Expected((2158 + y) % 2160, (4318 + x) % 4320)) << x << "," << y;
    THeightData* before = source.GetData(-1, -1, 2, hdtSmallInt);
    // Row 2159, column 4319 holds 19432 % 2000 - 1000 = 432, a value that the clamping to zero
    // leaves alone.
    EXPECT_EQ(before->SmallIntHeight(0, 0), Expected(2159, 4319));
    EXPECT_EQ(before->SmallIntHeight(1, 1), Expected(0, 0));
    // Makes sure the row compared below really contains sea: its columns 0 to 999 are negative.
    // Without any, the comparison would say nothing about the floor at zero.
    int negatives = 0;
    for (int32_t c = 0; c < 2000; ++c)
        negatives += Elevation(0, c) < 0;
    ASSERT_GT(negatives, 0);
    THeightData* row = source.GetData(0, 0, 2000, hdtSmallInt);
    // ASSERT stops at the first wrong sample instead of reporting up to 2000 of them.
    for (int32_t c = 0; c < 2000; ++c)
        ASSERT_EQ(row->SmallIntHeight(c, 0), Expected(0, c)) << c;
}

TEST_F(TerrainBaseHDS, AShortFileCountsAsMissing)
{
    TGLTerrainBaseHDS source(nullptr);
    EXPECT_EQ(source.GetData(0, 0, 4, hdtSmallInt)->DataState(), hdsNone);
    WriteRaster(1000);
    // 1000 bytes are 500 samples, less than one row. A new corner is used so that the tile left
    // from the missing file cannot answer the request.
    EXPECT_EQ(source.GetData(4, 0, 4, hdtSmallInt)->DataState(), hdsNone);
}

// A filter adding 1000 to each sample of its upstream source.
class TAddingFilter : public THeightDataSourceFilter {
    VX_CLASS(TAddingFilter, THeightDataSourceFilter)
public:
    explicit TAddingFilter(TComponent* AOwner) : THeightDataSourceFilter(AOwner) {}
    // A worker may still be preparing a tile, and once this destructor has finished, virtual calls
    // no longer reach this class's PreparingData. BeginDestruction therefore has to be called here
    // and not left to a base class.
    ~TAddingFilter() override { BeginDestruction(); }
    void PreparingData(THeightData* tile) override
    {
        // Goes over all Size × Size samples as one flat array; the tile must already hold small
        // integers from upstream.
        for (int32_t i = 0; i < tile->Size() * tile->Size(); ++i)
            tile->SmallIntData()[i] = static_cast<int16_t>(tile->SmallIntData()[i] + 1000);
    }
    void Fetched(THeightDataSourceFilter*, THeightData* tile) { fetched.push_back(tile); }
    std::vector<THeightData*> fetched;
};

// An upstream source of small integers x + 10·y that counts the releases it is told of.
class TCountingSource : public TGLCustomHDS {
    VX_CLASS(TCountingSource, TGLCustomHDS)
public:
    explicit TCountingSource(TComponent* AOwner) : TGLCustomHDS(AOwner)
    {
        OnStartPreparingData = MakeMethod<&TCountingSource::Fill>(this);
    }
    ~TCountingSource() override { BeginDestruction(); }
    // Allocates the raster before writing to it, and computes samples from the tile's position in
    // the field, so that neighbouring tiles continue each other: corner (3, 0), sample (2, 1)
    // gives 5 + 10 = 15.
    void Fill(THeightData* tile)
    {
        tile->Allocate(hdtSmallInt);
        for (int32_t y = 0; y < tile->Size(); ++y)
            for (int32_t x = 0; x < tile->Size(); ++x)
                tile->SmallIntRaster()[y][x] = static_cast<int16_t>(tile->XLeft() + x + 10 * (tile->YTop() + y));
    }
    // Only records the pointer; the tile may belong to a filter downstream and not to this source.
    void Release(THeightData* tile) override { released.push_back(tile); }
    std::vector<THeightData*> released;
};

TEST(HeightDataSourceFilter, FillsItsOwnTilesFromUpstreamAndAltersThemOnlyWhenActive)
{
    TComponent owner(nullptr);
    auto* filter = new TAddingFilter(&owner);
    filter->OnSourceDataFetched = MakeMethod<&TAddingFilter::Fetched>(filter);
    // Without an upstream there is nothing to fill from. The same corner is requested again after
    // one is set, and must then be ready.
    EXPECT_EQ(filter->GetData(0, 0, 3, hdtSmallInt)->DataState(), hdsNone);
    EXPECT_EQ(filter->Width(), 0);

    auto* upstream = new TCountingSource(&owner);
    filter->SetHeightDataSource(upstream);
    THeightData* tile = filter->GetData(0, 0, 3, hdtSmallInt);
    EXPECT_EQ(tile->Owner(), filter);
    ASSERT_EQ(tile->DataState(), hdsReady);
    // Upstream gives 2 + 10·1 = 12, and the active filter adds its 1000 once.
    EXPECT_EQ(tile->SmallIntHeight(2, 1), 1012);
    // A single entry: the earlier request, made without an upstream, did not raise the event.
    EXPECT_EQ(filter->fetched, std::vector<THeightData*>{tile});
    TList* upstreamPool = upstream->Data()->LockList();
    EXPECT_EQ(upstreamPool->Count(), 0); // the upstream only fills
    upstream->Data()->UnlockList();

    filter->SetActive(false);
    // An inactive filter passes the upstream sample through: (3 + 2) + 10·1 = 15.
    EXPECT_EQ(filter->GetData(3, 0, 3, hdtSmallInt)->SmallIntHeight(2, 1), 15);
    tile->RegisterUse();
    tile->Release();
    // The end of a use is passed on to the upstream, although the tile is the filter's own.
    EXPECT_EQ(upstream->released, std::vector<THeightData*>{tile});

    filter->SetHeightDataSource(filter); // itself counts as none
    EXPECT_EQ(filter->HeightDataSource(), nullptr);
    filter->SetHeightDataSource(upstream);
    // The filter outlives its upstream here and must drop the reference instead of keeping a
    // dangling pointer.
    delete upstream;
    EXPECT_EQ(filter->HeightDataSource(), nullptr);
}

TEST(HeightDataSourceFilter, TheUpstreamSourceChangesWhileTheWorkerPreparesTiles)
{
    TCountingSource first(nullptr);
    TCountingSource second(nullptr);
    // Declared after both sources, so it is destroyed before them.
    TAddingFilter filter(nullptr);
    filter.SetMaxThreads(1);
    std::vector<THeightData*> tiles;
    for (int k = 0; k < 8; ++k) {
        filter.SetHeightDataSource(k % 2 == 0 ? &first : &second);
        // The pointers of the previous round are forgotten once the upstream has changed, since
        // their tiles may be gone.
        tiles.clear();
        for (int32_t i = 0; i < 64; ++i)
            tiles.push_back(filter.GetData(3 * i, 3 * k, 3, hdtSmallInt));
        // The worker may wait to tell it was idle; then it has time for some of the tiles.
        CheckSynchronize();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    // The last upstream fills every tile left.
    ASSERT_TRUE(PumpUntil([&] {
        return std::all_of(tiles.begin(), tiles.end(), [](THeightData* t) { return t->DataState() == hdsReady; });
    }));
    // Tile 5 of the last round has its corner at (15, 21), so the sample is 1000 + 17 + 220 =
    // 1237; a filter applied twice or not at all would miss it.
    EXPECT_EQ(tiles[5]->SmallIntHeight(2, 1), 1000 + 15 + 2 + 10 * (21 + 1));
    // The worker is stopped before the upstream is taken away from it.
    filter.SetMaxThreads(0);
    filter.SetHeightDataSource(nullptr);
}

// Returns a new object of the source's own class, read from its binary form, and hands back the
// text form through text. The new object has no owner, so the caller must delete it.
THeightDataSource* RoundTrip(THeightDataSource* source, std::string& text)
{
    text = ComponentText(source);
    TMemoryStream binary;
    WriteComponentToStream(binary, source);
    binary.SetPosition(0);
    auto* read = static_cast<THeightDataSource*>(source->ClassType()->CreateComponent(nullptr));
    ReadComponentFromStream(binary, read);
    return read;
}

TEST(HeightSourceStreams, WriteOnlyWhatDiffersFromTheDefaultsAndReadBack)
{
    std::string text;
    TGLBitmapHDS bitmap(nullptr);
    bitmap.SetName("Bitmap");
    std::unique_ptr<THeightDataSource> read(RoundTrip(&bitmap, text));
    // MaxPoolSize is written even at 0, while the two flags appear only once they are False.
    EXPECT_EQ(text, "object Bitmap: TGLBitmapHDS\r\n  MaxPoolSize = 0\r\nend\r\n");
    bitmap.SetInfiniteWrap(false);
    bitmap.SetInverted(false);
    bitmap.SetMaxPoolSize(4096);
    read.reset(RoundTrip(&bitmap, text));
    EXPECT_EQ(text, "object Bitmap: TGLBitmapHDS\r\n  MaxPoolSize = 4096\r\n  InfiniteWrap = False\r\n"
                    "  Inverted = False\r\nend\r\n");
    EXPECT_FALSE(static_cast<TGLBitmapHDS*>(read.get())->InfiniteWrap());
    EXPECT_FALSE(static_cast<TGLBitmapHDS*>(read.get())->Inverted());
    EXPECT_EQ(read->MaxPoolSize(), 4096);

    TGLCustomHDS custom(nullptr);
    custom.SetName("Custom");
    read.reset(RoundTrip(&custom, text));
    EXPECT_EQ(text, "object Custom: TGLCustomHDS\r\n  MaxPoolSize = 0\r\nend\r\n");

    TAddingFilter filter(nullptr);
    filter.SetName("Filter");
    read.reset(RoundTrip(&filter, text));
    EXPECT_EQ(text, "object Filter: TAddingFilter\r\n  MaxPoolSize = 0\r\n  Active = True\r\nend\r\n");
    filter.SetActive(false);
    read.reset(RoundTrip(&filter, text));
    EXPECT_FALSE(static_cast<THeightDataSourceFilter*>(read.get())->Active());

    TGLHeightTileFileHDS htf(nullptr);
    htf.SetName("Tiles");
    read.reset(RoundTrip(&htf, text));
    EXPECT_EQ(text, "object Tiles: TGLHeightTileFileHDS\r\n  MaxPoolSize = 0\r\nend\r\n");
    htf.SetHTFFileName("field.htf");
    htf.SetInfiniteWrap(false);
    htf.SetInverted(false);
    htf.SetMinElevation(-5);
    // 2.5 is exact in binary, so both the text and the value read back can be compared for
    // equality.
    htf.SetDefaultHeight(2.5f);
    read.reset(RoundTrip(&htf, text));
    EXPECT_EQ(text,
              "object Tiles: TGLHeightTileFileHDS\r\n  HTFFileName = 'field.htf'\r\n  InfiniteWrap = False\r\n"
              "  Inverted = False\r\n  MinElevation = -5\r\n  MaxPoolSize = 0\r\n  DefaultHeight = 2.5\r\nend\r\n");
    auto* readHtf = static_cast<TGLHeightTileFileHDS*>(read.get());
    EXPECT_EQ(readHtf->HTFFileName(), "field.htf");
    EXPECT_EQ(readHtf->MinElevation(), -5);
    EXPECT_EQ(readHtf->DefaultHeight(), 2.5f);
}

// A 32 × 16 field of 4 × 4 tiles whose sample (x, y) is 100·y + x, except the tile at (8, 0), all at -50.
class HeightTileFileHDS : public testing::Test {
protected:
    void SetUp() override
    {
        name_ = (folder_.Path() / "field.htf").string();
        // The file object is local to SetUp and so destroyed before a test opens the file by name.
        THeightTileFile htf(name_, 32, 16, 4);
        for (int32_t top = 0; top < 16; top += 4)
            for (int32_t left = 0; left < 32; left += 4) {
                // Samples are listed row by row, the order CompressTile is given them in.
                std::vector<int16_t> samples;
                for (int32_t y = 0; y < 4; ++y)
                    for (int32_t x = 0; x < 4; ++x)
                        samples.push_back(
                            static_cast<int16_t>(left == 8 && top == 0 ? -50 : Sample(left + x, top + y)));
                htf.CompressTile(left, top, 4, 4, samples);
            }
    }
    // Columns stay below 32, so the factor 100 gives every position its own value, up to 1531 at
    // (31, 15).
    static int16_t Sample(int32_t x, int32_t y) { return static_cast<int16_t>(100 * y + x); }

    TTempFolder folder_{"vx-htfhds"};
    std::string name_;
};

TEST_F(HeightTileFileHDS, ServesTheFilesTilesWrappedAndFlipped)
{
    TGLHeightTileFileHDS source(nullptr);
    EXPECT_EQ(source.GetData(0, 0, 4, hdtSmallInt)->DataState(), hdsNone); // no file
    EXPECT_EQ(source.Width(), 0);
    source.SetHTFFileName(name_);
    EXPECT_EQ(source.Width(), 32);
    EXPECT_EQ(source.Height(), 16);
    // Corner -32 is one whole field width to the left and lands on the tile at 0.
    THeightData* wrapped = source.GetData(-32, 0, 4, hdtSmallInt);
    ASSERT_EQ(wrapped->DataState(), hdsReady);
    EXPECT_EQ(wrapped->SmallIntHeight(3, 2), Sample(3, 2));
    EXPECT_EQ(wrapped->HeightMin(), 0);
    // The range comes from the tile's own samples: 0 at its corner and 303 at (3, 3).
    EXPECT_EQ(wrapped->HeightMax(), Sample(3, 3));
    THeightData* singles = source.GetData(4, -12, 4, hdtSingle);
    // Row -12 wraps to 4, so the sample is (5, 5) = 505. Singles here carry the plain height,
    // without the scaling of the bitmap source.
    EXPECT_EQ(singles->SingleHeight(1, 1), Sample(5, 5));

    // A change of the settings retires the tiles; the clean-up frees them.
    source.SetInfiniteWrap(false);
    source.CleanUp();
    EXPECT_EQ(source.GetData(-32, 0, 4, hdtSmallInt)->DataState(), hdsNone);
    // Not inverted: corner y reads the file's tile at SizeY - y - Size + 1, its rows upside down.
    source.SetInverted(false);
    source.CleanUp();
    // Corner y = 1 is chosen to land on a tile boundary of the file: 16 - 1 - 4 + 1 = 12. Row 0
    // then reads file row 15, which is 1504, and row 3 reads file row 12, which is 1204.
    THeightData* flipped = source.GetData(4, 1, 4, hdtSmallInt);
    ASSERT_EQ(flipped->DataState(), hdsReady);
    for (int32_t r = 0; r < 4; ++r)
        EXPECT_EQ(flipped->SmallIntHeight(0, r), Sample(4, 12 + 3 - r)) << "row " << r;
}

TEST_F(HeightTileFileHDS, DropsLowTilesAndRefusesAnotherTileSize)
{
    TGLHeightTileFileHDS source(nullptr);
    source.SetHTFFileName(name_);
    // The limit itself counts as too low: a tile with all samples at -50 is dropped at -50 and
    // kept at -51.
    source.SetMinElevation(-50);
    EXPECT_EQ(source.GetData(8, 0, 4, hdtSmallInt)->DataState(), hdsNone);
    source.SetMinElevation(-51);
    source.CleanUp();
    EXPECT_EQ(source.GetData(8, 0, 4, hdtSmallInt)->DataState(), hdsReady);
    EXPECT_EQ(ErrorOf([&] { source.GetData(0, 0, 5, hdtSmallInt); }),
              "HTF TileSize and HeightData size don't match.(4 and 5)");
    // On the worker the error goes to the application and the tile has no data.
    TMainLoop loop;
    TSourceErrorSink sink;
    loop.OnException = MakeMethod<&TSourceErrorSink::Handle>(&sink);
    source.SetMaxThreads(1);
    // Size 6 differs from the 5 used before, so the two messages can be told apart and their order
    // checked.
    THeightData* tile = source.GetData(4, 0, 6, hdtSmallInt);
    EXPECT_TRUE(PumpUntil([&] { return tile->DataState() == hdsNone; }));
    // The tile that failed on the caller's thread was left queued: the worker tries it again first.
    EXPECT_TRUE(PumpUntil([&] { return sink.messages.size() == 2; }));
    EXPECT_EQ(sink.messages, (std::vector<std::string>{"HTF TileSize and HeightData size don't match.(4 and 5)",
                                                       "HTF TileSize and HeightData size don't match.(4 and 6)"}));
}

TEST_F(HeightTileFileHDS, FiltersPreparingOnTheirOwnWorkersShareTheFileSafely)
{
    // Each filter's worker fills its tiles from the one upstream source, and with it from the one open file.
    TGLHeightTileFileHDS upstream(nullptr);
    upstream.SetHTFFileName(name_);
    TAddingFilter first(nullptr);
    TAddingFilter second(nullptr);
    TAddingFilter* filters[2] = {&first, &second};
    std::vector<THeightData*> tiles[2];
    for (int round = 0; round < 4; ++round) {
        for (THeightDataSourceFilter* filter : filters) {
            filter->SetHeightDataSource(&upstream);
            filter->SetMaxThreads(1);
        }
        for (int32_t top = 0; top < 16; top += 4)
            for (int32_t left = 0; left < 32; left += 4)
                for (int f = 0; f < 2; ++f)
                    tiles[f].push_back(filters[f]->GetData(left, top, 4, hdtSmallInt));
        ASSERT_TRUE(PumpUntil([&] {
            for (const std::vector<THeightData*>& list : tiles)
                for (const THeightData* tile : list)
                    if (tile->DataState() != hdsReady)
                        return false;
            return true;
        }));
        for (const std::vector<THeightData*>& list : tiles)
            for (THeightData* tile : list)
                for (int32_t y = 0; y < 4; ++y)
                    for (int32_t x = 0; x < 4; ++x) {
                        // Zero marks an ordinary tile. The special tile expects 1000 - 50 = 950,
                        // the others 1000 plus the field's sample.
                        const int32_t low = tile->XLeft() == 8 && tile->YTop() == 0 ? -50 : 0;
                        const int32_t expected = 1000 + (low != 0 ? low : Sample(tile->XLeft() + x, tile->YTop() + y));
                        ASSERT_EQ(tile->SmallIntHeight(x, y), expected)
                            << "tile " << tile->XLeft() << "," << tile->YTop() << " sample " << x << "," << y;
                    }
        // The next round prepares every tile afresh.
        for (THeightDataSourceFilter* filter : filters) {
            // Each worker is stopped before its upstream is removed. Setting the upstream again in
            // the next round starts from tiles not yet prepared.
            filter->SetMaxThreads(0);
            filter->SetHeightDataSource(nullptr);
        }
        // The old tiles may be freed after the change of upstream, so their pointers must not be
        // looked at again.
        tiles[0].clear();
        tiles[1].clear();
    }
}

TEST_F(HeightTileFileHDS, SettingsChangeWhileTheWorkerPreparesTiles)
{
    TGLHeightTileFileHDS source(nullptr);
    source.SetHTFFileName(name_);
    source.SetMaxThreads(1);
    // The worker prepares the queued tiles one by one while the settings it reads change.
    for (int k = 0; k < 8; ++k) {
        // Each round queues 32 × 8 = 256 tiles at columns no earlier round used. Rows past 16 lie
        // outside the field, so whether they have data depends on the wrap setting at that moment.
        for (int32_t top = 0; top < 16 * 8; top += 4)
            for (int32_t left = 0; left < 32; left += 4)
                source.GetData(left + 32 * (k + 1), top, 4, hdtSmallInt);
        // The worker may wait to tell it was idle; then it has time for some of the tiles.
        CheckSynchronize();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        // Even rounds set a floor that drops the -50 tile, without wrap and upright; odd rounds
        // undo all three. The last round is k = 7, so the loop ends with no floor, wrapped and
        // inverted.
        source.SetMinElevation(k % 2 == 0 ? -40 : -32768);
        source.SetInfiniteWrap(k % 2 != 0);
        source.SetInverted(k % 2 != 0);
    }
    source.SetMaxThreads(0);
    // A tile prepared afresh has the last settings: wrapped, inverted, and no floor.
    ASSERT_TRUE(PumpUntil([&] {
        // The pool is locked just for one scan and released before returning, so that it is free
        // while PumpUntil pumps and sleeps between tries.
        TList* pool = source.Data()->LockList();
        bool busy = false;
        for (int i = 0; i < pool->Count(); ++i)
            if (auto* tile = static_cast<THeightData*>(pool->Items(i));
                tile != nullptr && tile->DataState() == hdsPreparing)
                busy = true;
        source.Data()->UnlockList();
        return !busy;
    }));
    // Corner (40, 0) was already requested in the first round, under other settings; clearing the
    // pool forces it to be prepared again.
    source.Clear();
    THeightData* tile = source.GetData(32 + 8, 0, 4, hdtSmallInt);
    ASSERT_EQ(tile->DataState(), hdsReady);
    EXPECT_EQ(tile->SmallIntHeight(1, 1), -50);
}

TEST_F(HeightTileFileHDS, TilesPreparedAtOnceShareTheFileSafelyWithAFiltersWorker)
{
    TGLHeightTileFileHDS upstream(nullptr);
    upstream.SetHTFFileName(name_);
    TAddingFilter filter(nullptr);
    filter.SetHeightDataSource(&upstream);
    filter.SetMaxThreads(1);
    const auto expected = [](const THeightData* tile, int32_t x, int32_t y) {
        // The field is 32 wide, a power of two, so the mask gives the wrapped column: 40 becomes
        // 8. Rows need no wrapping because the test stays below 16.
        const int32_t left = tile->XLeft() & 31;
        return left == 8 && tile->YTop() == 0 ? -50 : Sample(left + x, tile->YTop() + y);
    };
    std::vector<THeightData*> filtered;
    for (int32_t top = 0; top < 16; top += 4)
        for (int32_t left = 0; left < 32 * 8; left += 4)
            filtered.push_back(filter.GetData(left, top, 4, hdtSmallInt));
    // Meanwhile the upstream source prepares tiles of its own on this thread.
    for (int32_t round = 0; round < 8; ++round) {
        // Lets the filter's worker get its pending main-thread calls through, so that it keeps
        // reading the file while this thread does.
        CheckSynchronize();
        for (int32_t top = 0; top < 16; top += 4)
            for (int32_t left = 0; left < 32; left += 4) {
                // The offset of 32 per round asks for a new corner each time, so the tile has to
                // be read from the file again and not taken from the pool.
                THeightData* tile = upstream.GetData(left + 32 * round, top, 4, hdtSmallInt);
                ASSERT_EQ(tile->DataState(), hdsReady);
                for (int32_t y = 0; y < 4; ++y)
                    for (int32_t x = 0; x < 4; ++x)
                        ASSERT_EQ(tile->SmallIntHeight(x, y), expected(tile, x, y));
            }
    }
    ASSERT_TRUE(PumpUntil([&] {
        return std::all_of(filtered.begin(), filtered.end(), [](THeightData* t) { return t->DataState() == hdsReady; });
    }));
    for (THeightData* tile : filtered)
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x)
                ASSERT_EQ(tile->SmallIntHeight(x, y), 1000 + expected(tile, x, y));
    filter.SetMaxThreads(0);
}

} // namespace
} // namespace vx
