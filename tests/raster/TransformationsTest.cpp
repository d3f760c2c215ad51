// Transformations and Transform: affine and projective maps, the remap through a vector field, the vector map and
// its mesh file.
#include "raster/Resampling.h"
#include "raster/Transformations.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vx {
namespace {

// Opaque colour that tells untouched target pixels from painted ones. Paint cannot produce it in
// the small images used here: its second channel starts at 250 and falls by 10 a pixel, to 100 at
// i = 15, so neither a pixel nor a blend of pixels reaches 0xFF there.
constexpr TColor32 Marker = 0xFF00FF00;

// Gives the pixels of a small image distinct colours, so that a sample taken one pixel off shows
// up as a wrong colour and not as a chance match.
void Paint(TBitmap32& bitmap, int32_t w, int32_t h)
{
    bitmap.SetSize(w, h);
    for (int32_t i = 0; i < w * h; ++i)
        bitmap.Bits()[i] = Color32(uint8_t(20 * i), uint8_t(250 - 10 * i), uint8_t(7 * i + 1), 0xFF);
}

// Numbers the corners in list order. The order runs round the source rectangle: top left, top
// right, bottom right, bottom left. Swapping the last two gives the crossed shape tested below.
void SetCorners(TProjectiveTransformation& t, std::initializer_list<TFloatPoint> corners)
{
    int i = 0;
    for (const TFloatPoint& p : corners) {
        t.SetX(i, p.X);
        t.SetY(i, p.Y);
        ++i;
    }
}

TEST(Transformations, AffineMapsBothWays)
{
    TAffineTransformation t;
    // Later calls act on the result of earlier ones: (1, 1) is scaled to (2, 3) and then moved to
    // (7, 2). Translating first would give (12, 0).
    t.Scale(2, 3);
    t.Translate(5, -1);
    EXPECT_EQ(t.Transform(FloatPoint(1, 1)), FloatPoint(7, 2));
    EXPECT_EQ(t.ReverseTransform(FloatPoint(7, 2)), FloatPoint(1, 1));
    EXPECT_EQ(t.Transform(FixedPoint(1, 2)), FixedPoint(7, 5));
    // The inverse undoes the steps backwards: (9 - 5) / 2 = 2 and (8 + 1) / 3 = 3, both whole, so
    // the integer overload has nothing to round.
    EXPECT_EQ(t.ReverseTransform(Point(9, 8)), Point(2, 3));
    t.Clear();
    t.Rotate(0, 0, 90);
    // With y pointing down, a positive angle turns counterclockwise on screen: the point right of
    // the origin goes to the one above it.
    const TFloatPoint r = t.Transform(FloatPoint(1, 0));
    EXPECT_NEAR(r.X, 0, 1e-6);
    EXPECT_NEAR(r.Y, -1, 1e-6);
    t.Clear();
    t.Skew(0.5f, 0);
    EXPECT_EQ(t.Transform(FloatPoint(0, 2)), FloatPoint(1, 2));
    // The skew adds half of y to x, so the corners become (0, 0), (4, 0), (5, 2) and (1, 2). Their
    // bounding box is 5 wide although the source is 4.
    t.SetSrcRect(FloatRect(0, 0, 4, 2));
    EXPECT_EQ(t.GetTransformedBounds(), FloatRect(0, 0, 5, 2));
}

TEST(Transformations, ProjectiveIdentityAndDoubleWidth)
{
    TBitmap32 src, dst;
    Paint(src, 4, 3);
    TProjectiveTransformation t;
    // The rectangle ends at the last pixel's index, 3 and 2 for a 4 by 3 bitmap, not at its size.
    // With the same four corners as target the map is the identity.
    t.SetSrcRect(FloatRect(0, 0, 3, 2));
    SetCorners(t, {{0, 0}, {3, 0}, {3, 2}, {0, 2}});
    dst.SetSize(4, 3);
    Transform(&dst, &src, &t);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(dst.Bits()[i], src.Bits()[i]) << i;

    // Twice as wide: target x samples source x / 2, the odd columns the midpoints (linear) or the pixel to the
    // right (nearest, half rounding up).
    const uint8_t v[4] = {0, 100, 40, 240};
    src.SetSize(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            src.SetPixel(x, y, Gray32(v[x]));
    t.SetSrcRect(FloatRect(0, 0, 3, 1));
    SetCorners(t, {{0, 0}, {6, 0}, {6, 1}, {0, 1}});
    // Column 3, for example, samples source 1.5: nearest takes pixel 2 with 40, linear gives (100
    // + 40) / 2 = 70.
    const uint8_t nearest[7] = {0, 100, 100, 40, 40, 240, 240}, linear[7] = {0, 50, 100, 70, 40, 140, 240};
    for (TStretchFilter f : {sfNearest, sfLinear}) {
        src.SetStretchFilter(f);
        dst.SetSize(8, 2);
        dst.Clear(Marker);
        Transform(&dst, &src, &t);
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(dst.Pixel(x, 0), Gray32(f == sfNearest ? nearest[x] : linear[x])) << f << " " << x;
        // The target quadrilateral ends at x = 6, so column 7 lies outside it and keeps the colour
        // set by Clear.
        EXPECT_EQ(dst.Pixel(7, 0), Marker);
    }
}

TEST(Transformations, DegenerateAndCrossedQuadrilaterals)
{
    TBitmap32 src, dst;
    Paint(src, 4, 4);
    src.SetStretchFilter(sfLinear);
    TProjectiveTransformation t;
    t.SetSrcRect(FloatRect(0, 0, 3, 3));
    // Three corners on one line: no map, nothing painted, no error.
    SetCorners(t, {{0, 0}, {2, 0}, {4, 0}, {0, 3}});
    dst.SetSize(8, 8);
    dst.Clear(Marker);
    EXPECT_NO_THROW(Transform(&dst, &src, &t));
    EXPECT_FALSE(t.Invertible());
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(dst.Bits()[i], Marker) << i;
    // Crossed (the bottom corners swapped): still a map, painted inside its bounding box only.
    SetCorners(t, {{1, 1}, {5, 1}, {1, 5}, {5, 5}});
    Transform(&dst, &src, &t);
    EXPECT_TRUE(t.Invertible());
    int painted = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inBox = x >= 1 && x <= 5 && y >= 1 && y <= 5;
            if (!inBox) {
                EXPECT_EQ(dst.Pixel(x, y), Marker) << x << "," << y;
            }
            // No blend of the painted source equals Marker, so a pixel that differs from it was
            // written by Transform.
            painted += dst.Pixel(x, y) != Marker;
        }
    EXPECT_GT(painted, 0);
    // The corners land where they were put.
    EXPECT_EQ(dst.Pixel(1, 1), src.Pixel(0, 0));
    // The second corner was put at (5, 1) and belongs to the top right of SrcRect, which is source
    // pixel (3, 0).
    EXPECT_EQ(dst.Pixel(5, 1), src.Pixel(3, 0));
}

TEST(Transformations, ClampedPointsFarOutsideAreLeftAlone)
{
    TBitmap32 src, dst;
    Paint(src, 3, 3);
    src.SetStretchFilter(sfLinear);
    TRemapTransformation t;
    t.SetSrcRect(FloatRect(src.BoundsRect()));
    t.SetMappingRect(FloatRect(src.BoundsRect()));
    t.VectorMap()->SetSize(3, 3);
    // Fills the field with one horizontal shift and renders. The vectors are written straight into
    // the map, so Changed has to tell the transformation before Transform uses them.
    auto field = [&](TFloat dx) {
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                t.VectorMap()->SetFixedVector(x, y, FixedPoint(dx, 0.0f));
        t.Changed();
        dst.SetSize(3, 3);
        dst.Clear(Marker);
        Transform(&dst, &src, &t);
    };
    // Within the linear support of the right edge the clamped samples are taken.
    field(1.5f);
    // With a shift of 1.5, column 0 samples x = 1.5, between two pixels. Column 1 samples 2.5,
    // half a pixel past the last column, and gets that column's colour.
    EXPECT_EQ(dst.Pixel(0, 1), src.PixelR(1.5f, 1));
    EXPECT_EQ(dst.Pixel(1, 1), src.Pixel(2, 1));
    // Farther out on either side than SrcRect and the support: untouched.
    for (TFloat dx : {5.5f, -4.5f}) {
        field(dx);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(dst.Bits()[i], Marker) << dx << " " << i;
    }
}

TEST(Transformations, RemapThroughTheField)
{
    TBitmap32 src, dst;
    Paint(src, 6, 2);
    TRemapTransformation t;
    t.SetSrcRect(FloatRect(src.BoundsRect()));
    t.SetMappingRect(FloatRect(src.BoundsRect()));
    t.VectorMap()->SetSize(6, 2);
    auto render = [&] {
        dst.SetSize(6, 2);
        dst.Clear(Marker);
        Transform(&dst, &src, &t);
    };
    // A map that was sized but never written holds zero vectors, so the first rendering has to
    // copy the source.
    render();
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(dst.Bits()[i], src.Bits()[i]) << i;
    // (2, 0) everywhere: each pixel shows the one two to its right; the last columns read past the source.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x)
            t.VectorMap()->SetFixedVector(x, y, FixedPoint(2, 0));
    t.Changed();
    // Shift is the vector's 2 pixels times Scale: at 0.5 each pixel shows its right neighbour.
    struct TCase {
        TFloat Scale;
        int Shift;
    };
    // Scale sets the factor and does not multiply it into the last one: after 0 the final case
    // gets the full shift of 2 back.
    for (const TCase& c : {TCase{1, 2}, TCase{0.5f, 1}, TCase{0, 0}, TCase{1, 2}}) {
        t.Scale(c.Scale, c.Scale);
        render();
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x + c.Shift < 6; ++x)
                EXPECT_EQ(dst.Pixel(x, y), src.Pixel(x + c.Shift, y)) << c.Scale << " " << x << "," << y;
        // Scaling acts while sampling and must leave the stored vectors as they are. Otherwise the
        // case of 0 would wipe the field for good.
        EXPECT_EQ(t.VectorMap()->FixedVector(3, 1), FixedPoint(2, 0));
    }
    // The last case shifts by 2, so column 5 would read source column 7 of 6.
    EXPECT_EQ(dst.Pixel(5, 0), Marker);
}

TEST(Transformations, VectorMapSamplesAndBounds)
{
    TVectorMap map;
    map.SetSize(3, 2);
    map.SetFixedVector(0, 0, FixedPoint(4, 0));
    map.SetFixedVector(1, 0, FixedPoint(8, -4));
    map.SetFixedVector(0, 1, FixedPoint(0, 12));
    map.SetFixedVector(1, 1, FixedPoint(-4, 0));
    // Between the four: their mean; a quarter of the way: the bilinear weights; outside: the nearest edge.
    EXPECT_EQ(map.FixedVectorX(0x8000, 0x8000), FixedPoint(2, 2));
    // A quarter of the way from (4, 0) to (8, -4) is (5, -1), here in raw 16.16 units.
    EXPECT_EQ(map.FixedVectorX(0x4000, 0), TFixedPoint(5 * 65536, -65536));
    EXPECT_EQ(map.FixedVectorX(-0x50000, -0x20000), FixedPoint(4, 0));
    // The largest position is held at the last cell, (2, 1), which was never set and is zero. The
    // sum of position and step must not overflow on the way.
    EXPECT_EQ(map.FixedVectorX(0x7FFFFFFF, 0x7FFFFFFF), FixedPoint(0, 0));
    EXPECT_EQ(map.FloatVector(1, 0), FloatPoint(8, -4));
    EXPECT_THROW(map.FixedVector(3, 0), ERangeError);
    // Right and bottom are exclusive. Column 2 holds zero vectors alone and is trimmed away.
    EXPECT_EQ(map.GetTrimmedBounds(), Rect(0, 0, 2, 2));

    // A side of zero (as a mesh file may give) holds no vectors.
    map.SetSize(0, 5);
    EXPECT_TRUE(IsRectEmpty(map.GetTrimmedBounds()));
    map.SetSize(8, 8);
    EXPECT_TRUE(IsRectEmpty(map.GetTrimmedBounds()));
    // One raw unit, 1/65536 of a pixel, already counts as a vector that is not zero.
    map.SetFixedVector(3, 5, TFixedPoint{1, 0});
    EXPECT_EQ(map.GetTrimmedBounds(), Rect(3, 5, 4, 6));
    map.Clear();
    EXPECT_TRUE(IsRectEmpty(map.GetTrimmedBounds()));
}

// Copies the stream's whole content whatever its position, so no rewind is needed after writing.
std::string Bytes(TMemoryStream& s)
{
    return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

TEST(Transformations, MeshFileLayoutAndRoundTrip)
{
    TVectorMap map;
    map.SetSize(2, 1);
    map.SetFixedVector(0, 0, TFixedPoint{65536, -163840});
    map.SetFixedVector(1, 0, TFixedPoint{0x12345678, -1});
    TMemoryStream stream;
    map.SaveToStream(stream);
    // A 20-byte header of signature, version, width, height and vector kind, then x and y of each
    // vector, low byte first: 20 + 2 * 8 = 36. The length is passed because the text holds zero
    // bytes. -163840 is -2.5 in 16.16, or 0xFFFD8000.
    const std::string expected("VXMS"
                               "\x01\x00\x00\x00"
                               "\x02\x00\x00\x00"
                               "\x01\x00\x00\x00"
                               "\x00\x00\x00\x00"
                               "\x00\x00\x01\x00"
                               "\x00\x80\xFD\xFF"
                               "\x78\x56\x34\x12"
                               "\xFF\xFF\xFF\xFF",
                               36);
    EXPECT_EQ(Bytes(stream), expected);

    TTempFolder folder("mesh");
    const std::string name = (folder.Path() / "warp.msh").string();
    map.SaveToFile(name);
    TVectorMap loaded;
    // Starts with another size, so the load has to replace the dimensions and not just fill cells.
    loaded.SetSize(5, 5);
    loaded.LoadFromFile(name);
    EXPECT_EQ(loaded.Width(), 2);
    EXPECT_EQ(loaded.Height(), 1);
    EXPECT_EQ(loaded.FixedVector(0, 0), map.FixedVector(0, 0));
    EXPECT_EQ(loaded.FixedVector(1, 0), map.FixedVector(1, 0));
}

TEST(Transformations, BadMeshFilesLeaveTheMapAlone)
{
    TVectorMap source;
    source.SetSize(2, 1);
    source.SetFixedVector(1, 0, FixedPoint(3, 4));
    TMemoryStream good;
    source.SaveToStream(good);
    const std::string bytes = Bytes(good);

    TVectorMap map;
    map.SetSize(1, 1);
    map.SetFixedVector(0, 0, FixedPoint(7, 7));
    // Accepts either of the two reading errors and then requires the 1 by 1 map with its vector
    // (7, 7). Another kind of exception leaves the lambda and fails the test.
    auto expectUnchanged = [&](const std::string& file, const char* what) {
        TMemoryStream s;
        s.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
        s.SetPosition(0);
        try {
            map.LoadFromStream(s);
            ADD_FAILURE() << what << ": no error";
        } catch (const EMeshFormatError& e) {
            EXPECT_STREQ(e.what(), "Bad format - Photoshop .msh expected!") << what;
        } catch (const EReadError&) {
        }
        EXPECT_EQ(map.Width(), 1) << what;
        EXPECT_EQ(map.Height(), 1) << what;
        EXPECT_EQ(map.FixedVector(0, 0), FixedPoint(7, 7)) << what;
    };
    // Cut at every byte, field boundaries among them.
    for (size_t n = 0; n < bytes.size(); ++n)
        expectUnchanged(bytes.substr(0, n), ("cut at " + std::to_string(n)).c_str());

    std::string wrong = bytes;
    // A wrong signature must raise the format error. This is checked apart from expectUnchanged,
    // which would take a read error as well.
    wrong[0] = 'P';
    TMemoryStream s;
    s.WriteBuffer(wrong.data(), static_cast<int64_t>(wrong.size()));
    s.SetPosition(0);
    EXPECT_THROW(
        {
            try {
                map.LoadFromStream(s);
            } catch (const EMeshFormatError& e) {
                EXPECT_STREQ(e.what(), "Bad format - Photoshop .msh expected!");
                // Passed on so that EXPECT_THROW sees the type after the message was compared.
                throw;
            }
        },
        EMeshFormatError);
    std::string version = bytes;
    version[4] = 2;
    expectUnchanged(version, "version 2");
    std::string kind = bytes;
    kind[16] = 1;
    expectUnchanged(kind, "float vectors");

    // 100,000 × 100,000 claimed in 40 bytes: refused before anything is allocated.
    std::string huge = bytes.substr(0, 20) + std::string(20, '\0');
    const int32_t side = 100000;
    // Width and height are the 32-bit fields at offsets 8 and 12.
    std::memcpy(&huge[8], &side, 4);
    std::memcpy(&huge[12], &side, 4);
    TMemoryStream h;
    h.WriteBuffer(huge.data(), 40);
    h.SetPosition(0);
    EXPECT_THROW(map.LoadFromStream(h), EReadError);
    // Inside the pixel cap but more vectors than bytes, and negative sides.
    const int32_t sides[][2] = {{1000, 1000}, {-1, 1}, {1, -5}};
    for (const auto& wh : sides) {
        std::string claim = huge;
        std::memcpy(&claim[8], &wh[0], 4);
        std::memcpy(&claim[12], &wh[1], 4);
        expectUnchanged(claim, "claimed size");
    }
    EXPECT_EQ(map.FixedVector(0, 0), FixedPoint(7, 7));
}

} // namespace
} // namespace vx
