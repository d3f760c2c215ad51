// Tile maps: rows and areas, their packing and remapping, their archives byte by byte and against broken input,
// and the tile plane's drawing by material index, sorted and unsorted.
#include "engine/objects/ArchiveBytes.h"
#include "engine/objects/GLTilePlane.h"
#include "engine/objects/ObjectsScene.h"
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <limits>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::ArchiveBytes;
using test::TObjectsScene;
using test::TRGB;

// Copies the stored cells in column order. Entry i belongs to column ColMin + i, so a comparison
// with the result checks the row's width along with its contents.
std::vector<int32_t> Values(const TGLTiledAreaRow& row)
{
    std::vector<int32_t> values;
    for (int i = 0; i < row.Data()->Count(); ++i)
        values.push_back(row.Data()->Items(i));
    return values;
}

TEST(TiledArea, AFirstTileSetsBothRangesAndOutsideReadsZero)
{
    TGLTiledArea area;
    EXPECT_TRUE(area.Empty());
    EXPECT_EQ(area.Tile(0, 0), 0);
    // The arguments are column, row, value: this is column 5 of row −3. Both ranges shrink to that
    // one cell and do not stretch to include 0.
    area.SetTile(5, -3, 9);
    EXPECT_EQ(area.RowMin(), -3);
    EXPECT_EQ(area.RowMax(), -3);
    ASSERT_NE(area.Row(-3), nullptr);
    EXPECT_EQ(area.Row(-3)->ColMin(), 5);
    EXPECT_EQ(area.Row(-3)->ColMax(), 5);
    EXPECT_EQ(area.Tile(5, -3), 9);
    // The neighbours left and right lie outside the row's columns, the other two outside the
    // area's rows. Reading them gives 0 and must not widen the area, which the nil row −2
    // confirms.
    for (const auto& [c, r] : {std::pair{4, -3}, std::pair{6, -3}, std::pair{5, -2}, std::pair{5, -4}})
        EXPECT_EQ(area.Tile(c, r), 0) << c << "," << r;
    EXPECT_EQ(area.Row(-2), nullptr);
    // Widening: the rows between are nil, the columns between zero.
    area.SetTile(2, 1, 4);
    EXPECT_EQ(area.RowMax(), 1);
    EXPECT_EQ(area.Row(0), nullptr);
    // Row 1 began at column 2 with the 4. Writing column 8 widens it to columns 2 to 8, seven
    // cells, with five zeros between the two values.
    area.SetTile(8, 1, 6);
    EXPECT_EQ(Values(*area.Row(1)), (std::vector<int32_t>{4, 0, 0, 0, 0, 0, 6}));
    area.Clear();
    EXPECT_TRUE(area.Empty());
    // An empty area is written as a maximum one below the minimum, so the row count RowMax −
    // RowMin + 1 comes to 0.
    EXPECT_EQ(area.RowMin(), 0);
    EXPECT_EQ(area.RowMax(), -1);
}

TEST(TiledAreaRow, RangeSetters)
{
    TGLTiledAreaRow row;
    row.SetCell(3, 1);
    row.SetCell(5, 2);
    EXPECT_EQ(Values(row), (std::vector<int32_t>{1, 0, 2}));
    // The cells cover columns 3 to 5. Moving the lower end to 1 adds zeros for columns 1 and 2 and
    // leaves the old values in their columns; moving it back to 3 takes the same two cells off.
    row.SetColMin(1);
    EXPECT_EQ(Values(row), (std::vector<int32_t>{0, 0, 1, 0, 2})) << "zeros in front";
    row.SetColMin(3);
    EXPECT_EQ(Values(row), (std::vector<int32_t>{1, 0, 2})) << "values off the front";
    row.SetColMax(6);
    EXPECT_EQ(Values(row), (std::vector<int32_t>{1, 0, 2, 0}));
    row.SetColMax(4);
    EXPECT_EQ(Values(row), (std::vector<int32_t>{1, 0}));
    // The row now ends at column 4, so a lower end of 9 leaves no cells, yet the 9 is remembered
    // as ColMin.
    row.SetColMin(9);
    EXPECT_TRUE(row.Empty()) << "above ColMax";
    EXPECT_EQ(row.ColMin(), 9);
    // In an empty row the first cell sets both ends. Had the remembered 9 counted, the range would
    // have stretched over the columns from 2 up to it.
    row.SetCell(2, 5);
    EXPECT_EQ(row.ColMin(), 2);
    EXPECT_EQ(row.ColMax(), 2);
    row.SetColMax(1);
    EXPECT_TRUE(row.Empty()) << "below ColMin";
    // The row starts near column 2, so this upper end would ask for about a billion cells. The
    // setter has to raise an error instead of trying to allocate them.
    EXPECT_THROW(row.SetColMax(int32_t{1} << 30), EListError) << "a span no map needs";
}

TEST(TiledAreaRow, PackAndRemap)
{
    TGLTiledAreaRow row;
    // Setting the two ends makes four zero cells, columns 10 to 13. Once column 12 holds 7,
    // packing trims two zeros in front and one behind.
    row.SetColMin(10);
    row.SetColMax(13);
    row.SetCell(12, 7);
    row.Pack();
    EXPECT_EQ(row.ColMin(), 12);
    EXPECT_EQ(row.ColMax(), 12);
    EXPECT_EQ(Values(row), (std::vector<int32_t>{7}));
    row.SetCell(12, 0);
    row.Pack();
    EXPECT_TRUE(row.Empty());
    EXPECT_EQ(row.ColMax(), row.ColMin() - 1);

    // Fills columns 0 to 3 with 1, 5, −1, 2. The row is empty after the packing but keeps its old
    // ColMin, so the first value needs an explicit column 0 and the others go on from ColMax + 1.
    for (int32_t v : {1, 5, -1, 2})
        row.SetCell(row.Empty() ? 0 : row.ColMax() + 1, v);
    TIntegerList remap;
    remap.Add(10, 11, 12);
    // A cell's value is used as an index into the list: 1 gives 11 and 2 gives 12, while 5 lies
    // past the three entries and −1 before them.
    row.RemapTiles(&remap);
    EXPECT_EQ(Values(row), (std::vector<int32_t>{11, 0, 0, 12})) << "beyond the list, and negative, become 0";
}

TEST(TiledArea, PackStartsAtTheFirstRemainingRow)
{
    TGLTiledArea area;
    area.SetTile(0, 2, 0);
    area.SetTile(0, 4, 3);
    area.SetTile(1, 6, 5);
    area.SetTile(0, 7, 0);
    // Rows 2 and 7 are given nothing but a zero, so they go and the range shrinks to 4 to 6. Row 5
    // lies between two used rows and stays as a nil entry.
    area.Pack();
    EXPECT_EQ(area.RowMin(), 4);
    EXPECT_EQ(area.RowMax(), 6);
    EXPECT_EQ(area.Row(5), nullptr);
    EXPECT_EQ(area.Tile(0, 4), 3);
    EXPECT_EQ(area.Tile(1, 6), 5);
    EXPECT_EQ(area.Row(6)->ColMin(), 1);
    area.SetTile(0, 4, 0);
    area.SetTile(1, 6, 0);
    area.Pack();
    EXPECT_TRUE(area.Empty());
    area.SetTile(3, 3, 1);
    // The single tile stands in row 3. Raising the upper end to 5 and then the lower to 4 pushes
    // that row out of the range while rows 4 and 5 remain, so the upper end is unchanged.
    area.SetRowMax(5);
    area.SetRowMin(4);
    EXPECT_EQ(area.Row(3), nullptr) << "freed off the front";
    EXPECT_EQ(area.RowMax(), 5);
}

// The area rows 1 … 3: row 1 at ColMin −2 holding [4, 5], row 2 nil, row 3 at ColMin 0 holding [65538].
ArchiveBytes AreaArchive(int32_t areaVersion = 0, int32_t rowVersion = 0,
                         const std::string& rowClass = "TGLTiledAreaRow")
{
    // With the default arguments this is a valid archive. Each parameter replaces one field, so a
    // test can spoil a single place and leave the other bytes as they were.
    ArchiveBytes bytes;
    // The area's version, then RowMin. The upper end is not written: it follows from the three
    // list entries as 3 + 1 − 1 = 3.
    bytes.Int(areaVersion).Int(1);
    bytes.Int(0).ListBegin();
    // Row 1: its class by name, its version, its ColMin and its values. ColMax is not written
    // either and comes out as −2 + 2 − 1 = −1.
    bytes.Str(rowClass).Int(rowVersion).Int(-2).Ints({4, 5});
    bytes.Bool(false).Int(0);
    // The class was spelled out for row 1, so here a 0 stands in the place of the name. The next
    // two zeros are the row's version and its ColMin.
    bytes.Int(0).Int(0).Int(0).Ints({65538});
    bytes.ListEnd();
    return bytes;
}

TEST(TiledAreaArchive, ANilRowRoundTripsInTheStatedLayout)
{
    TGLTiledArea area;
    area.SetTile(-2, 1, 4);
    area.SetTile(-1, 1, 5);
    area.SetTile(0, 3, 65538);
    // Compares the bytes with a layout put together by hand. A round trip alone would also pass if
    // writer and reader changed together, and older archives could then no longer be read.
    EXPECT_EQ(area.SaveToString(), AreaArchive().Bytes());
    TGLTiledArea copy;
    copy.LoadFromString(AreaArchive().Bytes());
    EXPECT_EQ(copy.RowMin(), 1);
    EXPECT_EQ(copy.RowMax(), 3) << "count + RowMin − 1";
    EXPECT_EQ(copy.Row(2), nullptr);
    EXPECT_EQ(copy.Tile(-1, 1), 5);
    EXPECT_EQ(copy.Row(1)->ColMax(), -1);
    EXPECT_EQ(copy.Tile(0, 3), 65538);
    TGLTiledArea assigned;
    assigned.Assign(&area);
    EXPECT_EQ(assigned.SaveToString(), AreaArchive().Bytes());
}

TEST(TiledAreaArchive, BrokenArchivesRaiseAndChangeNothing)
{
    struct TCase {
        std::string bytes;
        std::string message;
    };
    // The first three cases spoil the area's version, the row's version and the row's class in
    // turn; the last one cuts the archive after 20 bytes, before its rows are complete.
    const TCase cases[] = {
        {AreaArchive(1).Bytes(), "unknown archive version 1"},
        {AreaArchive(0, 1).Bytes(), "unknown archive version 1"},
        {AreaArchive(0, 0, "TGLTiledArea").Bytes(), "Broken ObjectList archive"},
        {AreaArchive().Bytes().substr(0, 20), ""},
    };
    for (const TCase& c : cases) {
        TGLTiledArea area;
        // A tile set beforehand makes a half-finished load visible: if the load cleared or filled
        // the area before it met the error, the checks after the catch would fail.
        area.SetTile(7, 7, 1);
        try {
            area.LoadFromString(c.bytes);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.Message()).find(c.message), std::string::npos) << e.Message();
        }
        EXPECT_EQ(area.RowMin(), 7);
        EXPECT_EQ(area.RowMax(), 7);
        EXPECT_EQ(area.Tile(7, 7), 1);
    }
    // A row's version is checked on its own too.
    TGLTiledAreaRow row;
    row.SetCell(1, 2);
    ArchiveBytes rowBytes;
    // Version 3 with an otherwise well-formed row, ColMin 0 and one value, so the version is the
    // one thing that can be refused.
    rowBytes.Int(3).Int(0).Ints({1});
    EXPECT_THROW(row.LoadFromString(rowBytes.Bytes()), EFilerException);
    EXPECT_EQ(row.Cell(1), 2);
}

// ---- Drawing ----

class TilePicture : public ::testing::Test {
protected:
    TilePicture()
    {
        // The library belongs to the scene's owner and gets red, green and blue as materials 0, 1
        // and 2. It is not given to the plane here, so a test can also look at a plane without a
        // library.
        library = new TGLMaterialLibrary(s.owner.get());
        for (const TColorVector& colour :
             {TColorVector{1, 0, 0, 1}, TColorVector{0, 1, 0, 1}, TColorVector{0, 0, 1, 1}}) {
            TGLLibMaterial* m = library->Materials()->Add();
            m->Material()->SetBlendingMode(bmOpaque);
            m->Material()->FrontProperties()->Diffuse()->SetColor(colour);
        }
        plane = s.Add<TGLTilePlane>("Tiles");
        // Tiles are one unit wide, so this shift puts tile (0, 0) at −2 to −1 and lets a 4 × 4 map
        // fill −2 to 2 around the middle of the picture.
        plane->Position()->SetPoint(-2, -2, 0);
    }
    // Reads the pixel at a tile's centre: −2 + c + 0.5 = c − 1.5, and likewise for rows. Tile (0,
    // 0) is therefore read at (−1.5, −1.5).
    TRGB AtTile(test::TRGBAImage& image, int c, int r)
    {
        return TObjectsScene::At(image, TObjectsScene::Column(c - 1.5f), TObjectsScene::Row(r - 1.5f));
    }

    TObjectsScene s;
    TGLMaterialLibrary* library = nullptr;
    TGLTilePlane* plane = nullptr;
};

TEST_F(TilePicture, LowBitsPickTheMaterialAndIndicesBeyondAreSkipped)
{
    // The material index sits in the low 16 bits. 65536 + 2 leaves 2, blue; if the whole value
    // were the index, the tile would lie far beyond the three materials and be skipped.
    plane->Tiles()->SetTile(0, 0, 65536 + 2);
    plane->Tiles()->SetTile(1, 0, 3);
    plane->Tiles()->SetTile(2, 0, 1);
    test::TRGBAImage none = s.Frame();
    EXPECT_EQ(AtTile(none, 0, 0), (TRGB{0, 0, 0})) << "nothing without a library";
    plane->SetMaterialLibrary(library);
    test::TRGBAImage image = s.Frame();
    EXPECT_EQ(AtTile(image, 0, 0), (TRGB{0, 0, 255}));
    EXPECT_EQ(AtTile(image, 1, 0), (TRGB{0, 0, 0})) << "index 3 of three materials";
    EXPECT_EQ(AtTile(image, 2, 0), (TRGB{0, 255, 0}));
    EXPECT_EQ(AtTile(image, 0, 1), (TRGB{0, 0, 0})) << "no row";
    // The library goes away before its owner and while the plane still refers to it. The plane has
    // to drop its pointer, or the next frame would use freed memory.
    delete library;
    EXPECT_EQ(plane->MaterialLibrary(), nullptr) << "the library's removal is noticed";
}

TEST_F(TilePicture, AFourByFourMapSortedAndUnsortedAlike)
{
    plane->SetMaterialLibrary(library);
    // An even c + r gives material 0, red, and an odd one material 1, green, so tiles that share
    // an edge differ and a swapped or shifted tile shows.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            plane->Tiles()->SetTile(c, r, (c + r) % 2);
    // (3 + 3) % 2 had made this corner red. The new value has 2 in its low bits and 7 above them,
    // so the corner turns blue if the high bits are ignored.
    plane->Tiles()->SetTile(3, 3, 2 + 65536 * 7);
    test::TRGBAImage sorted = s.Frame();
    plane->SetSortByMaterials(false);
    test::TRGBAImage unsorted = s.Frame();
    // The tiles do not overlap, so the order in which they are drawn must not change a single
    // pixel.
    EXPECT_EQ(sorted.Pixels, unsorted.Pixels);
    EXPECT_TRUE(test::MatchesGolden(sorted, TObjectsScene::Golden("tile_plane_checker")));
    EXPECT_EQ(AtTile(sorted, 0, 0), (TRGB{255, 0, 0}));
    EXPECT_EQ(AtTile(sorted, 1, 0), (TRGB{0, 255, 0}));
    EXPECT_EQ(AtTile(sorted, 0, 1), (TRGB{0, 255, 0}));
    EXPECT_EQ(AtTile(sorted, 3, 3), (TRGB{0, 0, 255}));
    EXPECT_EQ(TObjectsScene::At(sorted, TObjectsScene::Column(2.5f), TObjectsScene::Row(0)), (TRGB{0, 0, 0}));
}

TEST_F(TilePicture, TilesAtTheLastIntegerIndexEndTheirLoops)
{
    plane->SetMaterialLibrary(library);
    // At this index, adding one to a signed counter overflows, so a loop that runs while the
    // counter is at most the upper end could never leave. The frames below must come back in both
    // drawing modes.
    constexpr int32_t last = std::numeric_limits<int32_t>::max();
    for (bool sorted : {true, false}) {
        plane->SetSortByMaterials(sorted);
        plane->Tiles()->Clear();
        // The first tile lies far outside the view, the second in the next row and in sight.
        // Seeing blue at (0, 1) proves that drawing went on after the row that ends at the last
        // column.
        plane->Tiles()->SetTile(last, 0, 1);
        plane->Tiles()->SetTile(0, 1, 2);
        test::TRGBAImage image = s.Frame();
        EXPECT_EQ(AtTile(image, 0, 1), (TRGB{0, 0, 255})) << sorted;
        EXPECT_EQ(AtTile(image, 0, 0), (TRGB{0, 0, 0})) << sorted;
        plane->Tiles()->Clear();
        // Now the rows reach the last index as well. Neither tile is in view, so what counts is
        // that the frame finishes and leaves the corner black.
        plane->Tiles()->SetTile(last, last, 1);
        plane->Tiles()->SetTile(0, last - 1, 2);
        image = s.Frame();
        EXPECT_EQ(AtTile(image, 0, 0), (TRGB{0, 0, 0})) << sorted;
    }
}

TEST(TilePlaneStreaming, NoZWriteIsStoredAndTheTilesAreNot)
{
    TObjectsScene s;
    auto* plane = s.Add<TGLTilePlane>("Tiles");
    plane->Tiles()->SetTile(1, 1, 1);
    EXPECT_NE(s.StoredText().find("NoZWrite = False"), std::string::npos) << "no RTTI default";
    plane->SetNoZWrite(true);
    auto* copy = s.RoundTrip<TGLTilePlane>("Tiles");
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->NoZWrite());
    // The tile set above is missing from the copy: a plane read from a stream starts with an empty
    // map, and a caller has to fill it again.
    EXPECT_TRUE(copy->Tiles()->Empty());
    EXPECT_TRUE(copy->SortByMaterials());
}

} // namespace
} // namespace vx
