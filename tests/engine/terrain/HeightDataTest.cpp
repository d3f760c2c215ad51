// Height-data tiles and the pooled source: samples and conversions, interpolation, normals, the pool's look-ups,
// dirty tiles, clean-up and clearing, and the worker thread.
#include "engine/terrain/GLHeightData.h"

#include "engine/scene/GLMaterial.h"
#include "rtl/MainLoop.h"
#include "support/ErrorText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace vx {
namespace {

// A source whose tiles are filled by a function of the sample's world position (single samples), that records the
// corners it was asked for and the threads its hooks ran on.
class TTestSource : public TGLCustomHDS {
    VX_CLASS(TTestSource, TGLCustomHDS)
public:
    explicit TTestSource(std::function<float(int32_t, int32_t)> height = nullptr)
        : TGLCustomHDS(nullptr), height_(std::move(height))
    {
        // The source is its own event handler, so each tile it has to prepare goes through Fill,
        // on whichever thread prepares it.
        OnStartPreparingData = MakeMethod<&TTestSource::Fill>(this);
    }
    // Runs while height_ and the recording vectors still exist; they are destroyed before the base
    // destructor starts.
    ~TTestSource() override { BeginDestruction(); }

    // Without a height function the tile gets no samples and keeps the type it was created with.
    // Otherwise the samples are written as singles and then converted to the requested type.
    void Fill(THeightData* tile)
    {
        // Recorded before the failure below, so a request that fails is listed too.
        corners.push_back({tile->XLeft(), tile->YTop()});
        preparedOn.push_back(std::this_thread::get_id());
        if (failOnce) {
            // Reset before the throw, so one tile fails and the next one is filled.
            failOnce = false;
            throw Exception("cannot fill");
        }
        if (height_ == nullptr)
            return;
        // Must be saved first, because Allocate changes the tile's type to single.
        const THeightDataType requested = tile->DataType();
        tile->Allocate(hdtSingle);
        for (int32_t y = 0; y < tile->Size(); ++y)
            for (int32_t x = 0; x < tile->Size(); ++x)
                tile->SingleRaster()[y][x] = height_(tile->XLeft() + x, tile->YTop() + y);
        tile->SetDataState(hdsPreparing);
        // Converts the samples in place. For a request of hdtDefault there is nothing to convert
        // to, and the tile stays single.
        tile->SetDataType(requested);
    }
    void ThreadIsIdle() override { idleOn.push_back(std::this_thread::get_id()); }

    std::vector<std::pair<int32_t, int32_t>> corners;
    // Holds one entry for each call of Fill, in step with corners.
    std::vector<std::thread::id> preparedOn;
    std::vector<std::thread::id> idleOn;
    bool failOnce = false;

private:
    std::function<float(int32_t, int32_t)> height_;
};

// Linear in x and y, so an interpolated height must equal the formula at that very point,
// whichever triangle is used.
float Plane(int32_t x, int32_t y)
{
    return static_cast<float>(x * 10 + y);
}

// A tile of the given type filled from values (row-major) and made ready, owned by no source.
struct TLooseTile {
    // The values must fit the type, since the casts do not clamp: 0 … 255 for bytes and the 16-bit
    // range for small integers.
    TLooseTile(int32_t size, THeightDataType type, const std::vector<float>& values)
        : tile(new THeightData(nullptr, 0, 0, size, type))
    {
        tile->Allocate(type);
        for (int32_t i = 0; i < size * size; ++i) {
            const auto v = values[static_cast<size_t>(i)];
            if (type == hdtByte)
                tile->ByteData()[i] = static_cast<uint8_t>(v);
            else if (type == hdtSmallInt)
                tile->SmallIntData()[i] = static_cast<int16_t>(v);
            else
                tile->SingleData()[i] = v;
        }
        // Comes after the samples are written: the height limits are worked out from a ready tile,
        // and without a source nobody else sets the state.
        tile->SetDataState(hdsReady);
    }
    std::unique_ptr<THeightData> tile;
};

// Pumps the synchronize queue until done holds or two seconds pass.
bool PumpUntil(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The condition is tested before the deadline, so one that already holds returns at once.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        // Runs the calls that the worker has handed to this thread; without it a worker waiting in
        // Synchronize would never go on.
        CheckSynchronize();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Copies the pool's list in its present order under the lock. A caller may already hold the lock
// on the same thread. The tiles stay the property of the pool, so the pointers are good until the
// next clean-up.
std::vector<THeightData*> PoolOf(THeightDataSource& source)
{
    std::vector<THeightData*> tiles;
    TList* list = source.Data()->LockList();
    for (int i = 0; i < list->Count(); ++i)
        tiles.push_back(static_cast<THeightData*>(list->Items(i)));
    source.Data()->UnlockList();
    return tiles;
}

// Keeps the texts rather than the exceptions, so the test can read them after the handler has
// returned.
class TExceptionSink : public TObject {
    VX_CLASS(TExceptionSink, TObject)
public:
    std::vector<std::string> messages;
    void Handle(TObject*, Exception* E) { messages.push_back(E->Message()); }
};

TEST(HeightData, ConvertsEachTypeToEachOtherAsTheTableSays)
{
    struct TCase {
        THeightDataType from, to;
        std::vector<float> in, out;
    };
    // Bytes become (b - 128)·128, so 255 gives 127·128 = 16256. The way back is v div 128 + 128 in
    // 8 bits: 32767 gives 255 + 128 = 383, which wraps to 127. Singles are rounded first: 40000
    // gives 312 + 128 = 440, which wraps to 184 as a byte, and 40000 - 65536 = -25536 as a small
    // integer.
    const std::vector<TCase> cases{
        {hdtByte, hdtSmallInt, {0, 128, 255, 1}, {-16384, 0, 16256, -16256}},
        {hdtByte, hdtSingle, {0, 128, 255, 1}, {-16384, 0, 16256, -16256}},
        // div cuts toward zero; the low 8 bits of the sum wrap.
        {hdtSmallInt, hdtByte, {-129, -127, 16383, 32767}, {127, 128, 255, 127}},
        {hdtSmallInt, hdtByte, {-32768, 16384, 127, 128}, {128, 0, 128, 129}},
        {hdtSmallInt, hdtSingle, {-32768, 32767, 0, 5}, {-32768, 32767, 0, 5}},
        // Round halves to even before the division.
        {hdtSingle, hdtByte, {127.5f, 128.5f, -200.4f, 40000}, {129, 129, 127, 184}},
        {hdtSingle, hdtSmallInt, {2.5f, 3.5f, -2.5f, 40000}, {2, 4, -2, -25536}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        TLooseTile loose(2, c.from, c.in);
        loose.tile->SetDataType(c.to);
        EXPECT_EQ(loose.tile->DataType(), c.to);
        // Four samples at 1, 2 or 4 bytes each: the size must follow the new type.
        EXPECT_EQ(loose.tile->DataSize(), 4 * (c.to == hdtByte ? 1 : c.to == hdtSmallInt ? 2 : 4));
        for (int32_t i = 0; i < 4; ++i) {
            const int32_t x = i % 2;
            const int32_t y = i / 2;
            // Each type has its own accessor; reading through the one of the new type shows that
            // the samples were converted and not just relabelled.
            const float got = c.to == hdtByte       ? loose.tile->ByteHeight(x, y)
                              : c.to == hdtSmallInt ? loose.tile->SmallIntHeight(x, y)
                                                    : loose.tile->SingleHeight(x, y);
            EXPECT_EQ(got, c.out[static_cast<size_t>(i)]) << "sample " << i;
        }
    }
}

TEST(HeightData, AnEmptyTileOnlyRecordsTheTypeAndHeightsFollowTheConventions)
{
    THeightData empty(nullptr, 0, 0, 4, hdtDefault);
    // With no samples allocated there is nothing to convert, so the size stays 0.
    empty.SetDataType(hdtSmallInt);
    EXPECT_EQ(empty.DataType(), hdtSmallInt);
    EXPECT_EQ(empty.DataSize(), 0);
    EXPECT_EQ(empty.InterpolatedHeight(1, 1), 0); // no samples yet
    EXPECT_EQ(empty.HeightMin(), 0);              // computed before the tile was ready: stays 0
    TLooseTile bytes(2, hdtByte, {0, 129, 200, 128});
    // Height gives bytes on the small-integer scale: (129 - 128)·128 = 128.
    EXPECT_EQ(bytes.tile->Height(1, 0), 128);
    EXPECT_EQ(bytes.tile->HeightMin(), -16384);
    // The largest byte is 200, and (200 - 128)·128 = 9216.
    EXPECT_EQ(bytes.tile->HeightMax(), 72 * 128);
    // The tile already has its samples, and a second allocation must raise.
    EXPECT_NE(ErrorOf([&] { bytes.tile->Allocate(hdtByte); }), "(no error)");
    // A tile of size 2 has the columns 0 and 1, so column 2 is out of range.
    EXPECT_NE(ErrorOf([&] { (void)bytes.tile->ByteHeight(2, 0); }), "(no error)");
}

TEST(HeightData, InterpolatesOnTheCellsTwoTriangles)
{
    // Samples h(x, y) = x·10 + y·100 + (x·y)·1000 make the two triangles differ.
    std::vector<float> values;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            values.push_back(static_cast<float>(x * 10 + y * 100 + x * y * 1000));
    TLooseTile loose(4, hdtSingle, values);
    // fx = fy: lower-left, from (2, 3), (3, 3) and (2, 2).
    const float h23 = 2 * 10 + 3 * 100 + 6000;
    const float h33 = 3 * 10 + 3 * 100 + 9000;
    const float h22 = 2 * 10 + 2 * 100 + 4000;
    // Starts at the corner (2, 3) and adds half of each edge: 6320 + 1505 - 1050 = 6775. The
    // weight along y is 1 - 0.5, since it counts from the lower edge.
    EXPECT_FLOAT_EQ(loose.tile->InterpolatedHeight(2.5f, 2.5f), h23 + (h33 - h23) * 0.5f + (h22 - h23) * 0.5f);
    // fx > fy: upper-right, from (3, 2), (2, 2) and (3, 3).
    const float h32 = 3 * 10 + 2 * 100 + 6000;
    // Starts at the corner (3, 2); the weight along x is 1 - 0.75 = 0.25, counted from the right
    // edge: 6230 - 502.5 + 775 = 6502.5.
    EXPECT_FLOAT_EQ(loose.tile->InterpolatedHeight(2.75f, 2.25f), h32 + (h22 - h32) * 0.25f + (h33 - h32) * 0.25f);
    // On the last column the next column is the same one.
    EXPECT_FLOAT_EQ(loose.tile->InterpolatedHeight(3, 1.5f), (6230 + 3130) / 2.0f);
}

TEST(HeightData, NormalsTakeTheEdgeRulesAndScaleProducts)
{
    // h(x, y) = x·x + 3·y as small integers.
    std::vector<float> values;
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x)
            values.push_back(static_cast<float>(x * x + 3 * y));
    TLooseTile loose(3, hdtSmallInt, values);
    // Three different factors, so that a mix-up of axes would change the result.
    const TAffineVector scale{2, 3, 5};
    // The expected normal is (dx·sy·sz, dy·sx·sz, sx·sy) brought to unit length. With the scale
    // (2, 3, 5), dx = 4 and dy = 6 give (60, 60, 6) before normalising.
    auto expect = [&](TAffineVector got, float dx, float dy) {
        const float v[3] = {dx * 3 * 5, dy * 2 * 5, 2 * 3};
        const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        EXPECT_NEAR(got[0], v[0] / len, 1e-6);
        EXPECT_NEAR(got[1], v[1] / len, 1e-6);
        EXPECT_NEAR(got[2], v[2] / len, 1e-6);
    };
    // With both neighbours present the difference spans two cells: dx = h(2, 1) - h(0, 1) = 4 and
    // dy = 6.
    expect(loose.tile->Normal(1, 1, scale), 4 - 0, 3 * 2 - 0); // inside: both neighbours
    expect(loose.tile->Normal(0, 0, scale), 1, 3);             // first column and row: forward
    expect(loose.tile->Normal(2, 2, scale), 4 - 1, 3);         // last: backward
    // At the last row and column the node's cell is the one inside the tile.
    expect(loose.tile->NormalAtNode(2, 2, scale), 4 - 1, 3);
    // First column and last row together: forward in x, 1 - 0, and backward in y, 6 - 3.
    expect(loose.tile->NormalAtNode(0, 2, scale), 1, 3);
}

TEST(HeightData, TheLibraryMaterialCarriesTheTilesUseAndTheName)
{
    TGLMaterialLibrary library(nullptr);
    TGLLibMaterial* stone = library.Materials()->Add();
    stone->SetName("Stone");
    TGLLibMaterial* sand = library.Materials()->Add();
    sand->SetName("Sand");
    {
        // Lives in a block of its own, so that the check after it sees what freeing the tile does
        // to the user count.
        THeightData tile(nullptr, 0, 0, 3, hdtByte);
        tile.SetLibMaterial(stone);
        EXPECT_EQ(tile.MaterialName(), "Stone");
        EXPECT_EQ(stone->UserCount(), 1);
        // The use moves along with the link: the old material loses a user and the new one gains
        // one.
        tile.SetLibMaterial(sand);
        EXPECT_EQ(stone->UserCount(), 0);
        EXPECT_EQ(sand->UserCount(), 1);
        // Naming a material by hand drops the link and its use, even though the library has no
        // material called Grass.
        tile.SetMaterialName("Grass");
        EXPECT_EQ(tile.LibMaterial(), nullptr);
        EXPECT_EQ(tile.MaterialName(), "Grass");
        EXPECT_EQ(sand->UserCount(), 0);
        // Linked again so that the tile has a material to give up when it is freed.
        tile.SetLibMaterial(stone);
    }
    EXPECT_EQ(stone->UserCount(), 0); // a freed tile leaves its material
}

TEST(HeightData, OverlapsAreaTakesTheRightAndBottomEdgesInclusive)
{
    // Five samples from (10, 20) reach to (14, 24). An area that ends on 10 or starts on 14
    // touches the tile; one that ends on 9 or starts on 15 does not.
    THeightData tile(nullptr, 10, 20, 5, hdtByte);
    EXPECT_TRUE(tile.OverlapsArea({0, 0, 10, 20}));
    EXPECT_FALSE(tile.OverlapsArea({0, 0, 9, 30}));
    EXPECT_FALSE(tile.OverlapsArea({15, 20, 30, 30}));
    EXPECT_TRUE(tile.OverlapsArea({14, 24, 30, 30}));
    EXPECT_FALSE(tile.OverlapsArea({10, 25, 30, 30}));
}

TEST(HeightDataPool, TheHashKeyWrapsIn32Bits)
{
    EXPECT_EQ(THeightDataSource::TileHashKey(0, 0), 0u);
    // 256 + 1 + 256 + 1 = 514, and the low 8 bits leave 2.
    EXPECT_EQ(THeightDataSource::TileHashKey(256, 128), (256u + 1u + 256u + 1u) & 255u);
    // -1 is 0xFFFFFFFF: x + (x shr 8) + 2y + (y shr 7) in unsigned 32 bits.
    const uint32_t m = 0xFFFFFFFFu;
    // The low bytes add up to 255 + 255 + 254 + 255 = 1019, and the low 8 bits of that are 251.
    EXPECT_EQ(THeightDataSource::TileHashKey(-1, -1), (m + (m >> 8) + 2 * m + (m >> 7)) & 255u);
    // -16 is 0xFFFFFFF0, with the low byte 0xF0 and 0xFF after the shift by 8; y = 0 adds nothing.
    // 240 + 255 = 495 gives 239.
    EXPECT_EQ(THeightDataSource::TileHashKey(-16, 0), (0xF0u + 0xFFu) & 255u);
}

TEST(HeightDataPool, LookUpsMatchCornerSizeAndTypeExactly)
{
    TTestSource source(Plane);
    THeightData* bytes = source.GetData(0, 0, 5, hdtByte);
    THeightData* singles = source.GetData(0, 0, 5, hdtSingle);
    // The same corner and size with another type is a tile of its own; the pool does not convert
    // one it already has.
    EXPECT_NE(bytes, singles);
    EXPECT_EQ(bytes->DataType(), hdtByte);
    EXPECT_EQ(source.GetData(0, 0, 5, hdtByte), bytes);
    EXPECT_EQ(PoolOf(source).front(), bytes); // found again: moved to the front
    EXPECT_NE(source.GetData(0, 0, 6, hdtByte), bytes);
    // A tile filled as requested keeps that type: hdtDefault matches only tiles still of hdtDefault.
    THeightData* byDefault = source.GetData(4, 0, 5, hdtDefault);
    // Fill left the samples as singles, so the type is no longer hdtDefault and the next request
    // misses this tile.
    EXPECT_EQ(byDefault->DataType(), hdtSingle);
    EXPECT_NE(source.GetData(4, 0, 5, hdtDefault), byDefault);
    EXPECT_EQ(ErrorOf([&] { source.GetData(0, 0, 0, hdtByte); }), "Invalid height-data tile size");
    EXPECT_EQ(ErrorOf([&] { source.GetData(0, 0, 4098, hdtByte); }), "Invalid height-data tile size");
    // Has no height function, so the largest accepted tile can be requested without writing its
    // 4097·4097 samples.
    TTestSource blank;
    EXPECT_EQ(blank.GetData(0, 0, 4097, hdtDefault)->Size(), 4097);
}

TEST(HeightDataPool, MarkDirtyLeavesQueuedAndDirtyTilesAndReleasesAUsedTileAtOnceWithoutThreads)
{
    TTestSource source(Plane);
    THeightData* tile = source.GetData(0, 0, 3, hdtSingle);
    tile->RegisterUse();
    tile->RegisterUse();
    // Without threads there is no replacement to wait for, so both uses are dropped at once and
    // the counter falls from 2 to 0.
    tile->MarkDirty();
    EXPECT_TRUE(tile->Dirty());
    EXPECT_EQ(tile->UseCounter(), 0);
    EXPECT_EQ(tile->ReplacedBy(), nullptr);
    // A new use on the dirty tile shows that a second MarkDirty does not release it again.
    tile->RegisterUse();
    tile->MarkDirty(); // already dirty
    EXPECT_EQ(tile->UseCounter(), 1);

    THeightData* queued = source.GetData(8, 0, 3, hdtSingle);
    // Set by hand, since a source without threads prepares each tile within GetData.
    queued->SetDataState(hdsQueued);
    queued->RegisterUse();
    // Called without an area it goes over the whole pool, and still leaves the queued tile and its
    // use alone.
    source.MarkDirty();
    EXPECT_FALSE(queued->Dirty());
    EXPECT_EQ(queued->UseCounter(), 1);
    // The uses have to be given back before the source goes, because a used tile cannot be
    // cleared.
    tile->Release();
    queued->Release();
}

TEST(HeightDataPool, CleanUpWithNoPoolKeepsTheUsedPreparingAndReplacementTilesInOrder)
{
    TTestSource source(Plane);
    THeightData* used = source.GetData(0, 0, 3, hdtSingle);
    THeightData* unused = source.GetData(2, 0, 3, hdtSingle);
    THeightData* preparing = source.GetData(4, 0, 3, hdtSingle);
    THeightData* retired = source.GetData(6, 0, 3, hdtSingle);
    source.GetData(8, 0, 3, hdtSingle);
    used->RegisterUse();
    retired->RegisterUse();
    // Set by hand, so that the clean-up meets an unused tile that is still being prepared.
    preparing->SetDataState(hdsPreparing);
    // The worker is kept from the pool while a replacement is queued.
    TList* lock = source.Data()->LockList();
    // Marking a used tile dirty makes a replacement only when the source has threads.
    source.SetMaxThreads(1);
    retired->MarkDirty();
    THeightData* replacement = retired->ReplacedBy();
    ASSERT_NE(replacement, nullptr);
    EXPECT_TRUE(replacement->Hidden());
    EXPECT_EQ(replacement->ReplacementOf(), retired);
    // Being found also moves the retired tile to the front of the pool, which is why it leads the
    // list below.
    EXPECT_EQ(source.GetData(6, 0, 3, hdtSingle), retired); // never the hidden replacement
    // A pool size of 0 leaves no room for tiles kept merely for reuse, so each tile that survives
    // has a reason of its own.
    source.SetMaxPoolSize(0);
    source.CleanUp();
    // Of six tiles the two unused ready ones, at x = 2 and x = 8, are gone; the others keep their
    // relative order.
    EXPECT_EQ(PoolOf(source), (std::vector<THeightData*>{retired, used, preparing, replacement}));
    EXPECT_EQ(lock->Count(), 4);
    (void)unused;
    // Turned off before the lock is given back, so that the worker does not start on the queued
    // replacement.
    source.SetMaxThreads(0);
    source.Data()->UnlockList();
    preparing->SetDataState(hdsReady);
    used->Release();
    retired->Release();
}

TEST(HeightDataPool, ClearWithAUsedTileRaisesAndFreesNothing)
{
    TTestSource source(Plane);
    source.GetData(0, 0, 3, hdtSingle);
    THeightData* used = source.GetData(2, 0, 3, hdtSingle);
    used->RegisterUse();
    EXPECT_EQ(ErrorOf([&] { source.Clear(); }), "ERR: HeightData still in use");
    // The tile nobody uses is still there as well: a Clear that raises must not have freed part of
    // the pool.
    EXPECT_EQ(PoolOf(source).size(), 2u);
    used->Release();
    // With the last use given back the same call succeeds and empties the pool.
    source.Clear();
    EXPECT_TRUE(PoolOf(source).empty());
}

TEST(HeightDataPool, MaxThreadsBelowOneStoresZero)
{
    TTestSource source;
    source.SetMaxThreads(-3);
    EXPECT_EQ(source.MaxThreads(), 0);
}

TEST(HeightDataSource, InterpolatedHeightFindsACoveringTileOrRequestsTheRoundedCorner)
{
    TTestSource source(Plane);
    source.SetDefaultHeight(-7);
    // A tile of size 1 has no cell to interpolate in, so the default height is the answer and no
    // tile is requested.
    EXPECT_EQ(source.InterpolatedHeight(5, 5, 1), -7);
    EXPECT_TRUE(source.corners.empty());
    // The corner is rounded down to a multiple of 16, the cells of a 17-sample tile: x = -0.5
    // gives -16, where cutting toward zero would give 0. The height is -0.5·10 + 3 = -2.
    EXPECT_FLOAT_EQ(source.InterpolatedHeight(-0.5f, 3, 17), -5 + 3);
    EXPECT_EQ(source.corners, (std::vector<std::pair<int32_t, int32_t>>{{-16, 0}}));
    // Within the tile now pooled: no new request.
    EXPECT_FLOAT_EQ(source.InterpolatedHeight(-10, 15.5f, 17), -100 + 15.5f);
    EXPECT_EQ(source.corners.size(), 1u);
    // A tile without data answers DefaultHeight.
    source.GetData(0, 0, 17, hdtDefault)->SetDataState(hdsQueued);
    // The point lies in the queued tile at (0, 0), not in the one that ends at x = 0; its plane
    // height would be 11.
    EXPECT_EQ(source.InterpolatedHeight(1, 1, 17), -7);
}

TEST(HeightDataSource, TextureCoordinatesCoverTheSourceInBothForms)
{
    class TSized : public TTestSource {
    public:
        // Width and Height give the extent that the texture coordinates are spread over.
        int32_t Width() override { return 64; }
        int32_t Height() override { return 32; }
    } source;
    THeightData* tile = source.GetData(16, 8, 17, hdtByte);
    source.TextureCoordinates(tile);
    // The first form divides by the tile's 16 cells: 64 / 16 = 4 across and 32 / 16 = 2 down.
    EXPECT_FLOAT_EQ(tile->TextureCoordinatesScale().S, 4);
    EXPECT_FLOAT_EQ(tile->TextureCoordinatesScale().T, 2);
    EXPECT_FLOAT_EQ(tile->TextureCoordinatesOffset().S, -1);                    // -(16/64)·4
    EXPECT_FLOAT_EQ(tile->TextureCoordinatesOffset().T, (8 + 16 - 32) / 16.0f); // -0.5
    // The second form divides by the 17 samples instead and shifts the offsets by 1/8, plus in S
    // and minus in T: S = -0.9412 + 0.125 = -0.8162 and T = -0.4118 - 0.125 = -0.5368.
    source.TextureCoordinates(tile, true);
    EXPECT_FLOAT_EQ(tile->TextureCoordinatesScale().S, 64 / 17.0f);
    EXPECT_FLOAT_EQ(tile->TextureCoordinatesScale().T, 32 / 17.0f);
    EXPECT_FLOAT_EQ(tile->TextureCoordinatesOffset().S, -(16 / 64.0f) * (64 / 17.0f) + 1 / 8.0f);
    EXPECT_FLOAT_EQ(tile->TextureCoordinatesOffset().T, (8 + 17 - 32) / 17.0f - 1 / 8.0f);
}

TEST(HeightDataSource, ATileIsPreparedAtOnceWithoutThreadsAndOnTheWorkerWithThem)
{
    TTestSource source(Plane);
    // Ready on return, with no pumping: the tile was filled inside GetData.
    THeightData* now = source.GetData(0, 0, 3, hdtSingle);
    EXPECT_EQ(now->DataState(), hdsReady);
    EXPECT_EQ(source.preparedOn.back(), std::this_thread::get_id());
    source.SetMaxThreads(1);
    THeightData* later = source.GetData(4, 0, 3, hdtSingle);
    // The worker needs time, so the state is polled; preparedOn is read after the tile is ready.
    ASSERT_TRUE(PumpUntil([&] { return later->DataState() == hdsReady; }));
    EXPECT_NE(source.preparedOn.back(), std::this_thread::get_id());
    // Sample (1, 2) of the tile at (4, 0) is world position (5, 2): 5·10 + 2 = 52.
    EXPECT_EQ(later->SingleHeight(1, 2), 52);
    // With nothing left to start, ThreadIsIdle runs on the main thread.
    ASSERT_TRUE(PumpUntil([&] { return !source.idleOn.empty(); }));
    // The call is handed over from the worker and runs when PumpUntil lets this thread process its
    // queue.
    EXPECT_EQ(source.idleOn.front(), std::this_thread::get_id());
}

TEST(HeightDataSource, ADirtyUsedTileGetsAReplacementPreparedOnTheWorker)
{
    TTestSource source(Plane);
    THeightData* old = source.GetData(0, 0, 3, hdtSingle);
    old->RegisterUse();
    source.SetMaxThreads(1);
    // An area of the single point (0, 0) is enough, since the edges count as inside.
    source.MarkDirty(0, 0, 0, 0);
    THeightData* replacement = old->ReplacedBy();
    ASSERT_NE(replacement, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return replacement->DataState() == hdsReady; }));
    // Although the replacement is ready it is still hidden, so requests go on getting the old tile
    // until the client switches.
    EXPECT_EQ(source.GetData(0, 0, 3, hdtSingle), old);
    // The client switches: the replacement becomes visible, the old tile is released and cleaned up.
    {
        // The lock is held over the whole switch, so that no other thread that takes it finds both
        // tiles visible or both hidden.
        TList* pool = source.Data()->LockList();
        replacement->SetHidden(false);
        // Taken before the clean-up, so that the new tile counts as used.
        replacement->RegisterUse();
        old->SetHidden(true);
        old->Release();
        source.CleanUp();
        // The old tile may already be freed, so its pointer is compared and not followed.
        EXPECT_EQ(pool->IndexOf(old), -1);
        source.Data()->UnlockList();
    }
    EXPECT_EQ(source.GetData(0, 0, 3, hdtSingle), replacement);
    EXPECT_EQ(replacement->ReplacementOf(), nullptr); // the links went with the old tile
    replacement->Release();
}

TEST(HeightDataSource, AFailureOnTheWorkerLeavesTheTileWithoutDataAndReachesTheApplication)
{
    // The loop and its handler are set up before the worker starts, so that the worker's error has
    // somewhere to go.
    TMainLoop loop;
    TExceptionSink sink;
    loop.OnException = MakeMethod<&TExceptionSink::Handle>(&sink);
    TTestSource source(Plane);
    // Set while the source has no worker yet, so nothing else reads the flag at this moment.
    source.failOnce = true;
    source.SetMaxThreads(1);
    THeightData* failed = source.GetData(0, 0, 3, hdtSingle);
    ASSERT_TRUE(PumpUntil([&] { return failed->DataState() == hdsNone; }));
    // A second tile shows that the worker outlives the error and goes on preparing.
    THeightData* next = source.GetData(4, 0, 3, hdtSingle);
    // The message is waited for as well, since it arrives separately from the tile's state.
    ASSERT_TRUE(PumpUntil([&] { return next->DataState() == hdsReady && !sink.messages.empty(); }));
    EXPECT_EQ(sink.messages, std::vector<std::string>{"cannot fill"});
    // On the caller's thread the error goes to the caller.
    source.SetMaxThreads(0);
    source.failOnce = true;
    // A corner not asked for before, so that the tile has to be filled and cannot come from the
    // pool.
    EXPECT_EQ(ErrorOf([&] { source.GetData(8, 0, 3, hdtSingle); }), "cannot fill");
}

TEST(HeightDataSource, FreeingASourceWhoseWorkerWaitsInSynchronizeDoesNotDeadlock)
{
    auto source = std::make_unique<TTestSource>(Plane);
    source->SetMaxThreads(1);
    // Unpumped, the idle worker waits in Synchronize.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = std::chrono::steady_clock::now();
    // Freed on the very thread the worker is waiting for, so the destructor has to let the pending
    // call end before it can wait for the worker.
    source.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(HeightDataDeathTest, FreeingAPooledTileIsAnInternalError)
{
    // The child process runs the test from the start instead of going on from a fork, which
    // matters in a program whose other tests start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The source is created inside the statement, so it exists in the child process alone. The
    // text is a regular expression, hence the escaped asterisks.
    EXPECT_DEATH(
        {
            TTestSource source(Plane);
            delete source.GetData(0, 0, 3, hdtSingle);
        },
        "You should \\*not\\* free a THeightData, use \"Release\" instead");
}

} // namespace
} // namespace vx
