// Drawing one TBitmap32 onto another through its modes, fills and frames, state, change areas, the pixel
// accessors and the whole-bitmap transforms.
#include "raster/GR32.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

namespace vx {
namespace {

// Checks drawing on TBitmap32 by filling small bitmaps with known colours, calling one operation
// and comparing pixels with values worked out by hand. Fill prepares the bitmaps, and this log is
// hooked to OnAreaChanged and OnChange so that a test can read which areas were reported and how
// many changes were counted. The wrapping and transform tests store a pixel's own coordinates as
// its colour, which shows where it came from after the operation. The last test passes extreme
// coordinates, and many of its calls expect nothing beyond returning normally.
struct TAreaLog : TObject {
    std::vector<std::pair<TRect, uint32_t>> Areas;
    int Changes = 0;
    void AreaChanged(TObject*, const TRect& area, uint32_t info) { Areas.emplace_back(area, info); }
    void Changed(TObject*) { ++Changes; }
};

// The size has to be set before the clear, because Clear can only paint pixels that already exist.
void Fill(TBitmap32& bitmap, int32_t w, int32_t h, TColor32 c)
{
    bitmap.SetSize(w, h);
    bitmap.Clear(c);
}

TEST(Bitmap32Draw, DrawModeTable)
{
    const TColor32 f = 0x80C86400; // R 200, G 100, B 0, alpha 128
    const TColor32 b = 0xC80032FA; // R 0, G 50, B 250, alpha 200
    // Blending, hand-computed in ColorBlendingTest's terms with a = Fa × M / 255: the expected pixel per combine
    // mode and master alpha 0, 128, 255. The other modes ignore both: opaque and transparent (the source holds no
    // outer-colour pixel) copy, custom without an event copies too.
    const TColor32 blended[2][3] = {{b, 0xC8323FBB, 0xC8644B7D}, {b, 0xD63C41AF, 0xE4704E6E}};
    // At master alpha 128 the source weight is 128 · 128 / 255 = 64. Blending then gives R = 200 ·
    // 64 / 255 = 50 (0x32) and keeps the target's alpha 0xC8. Merging gives alpha 64 + 200 · 191 /
    // 255 = 214 (0xD6) and divides by it, so R = 200 · 64 / 214 = 60 (0x3C).
    const uint32_t masters[3] = {0, 128, 255};
    for (TDrawMode mode : {dmOpaque, dmBlend, dmCustom, dmTransparent})
        for (TCombineMode combine : {cmBlend, cmMerge})
            for (int k = 0; k < 3; ++k) {
                SCOPED_TRACE(testing::Message() << mode << " " << combine << " " << masters[k]);
                TBitmap32 src, dst;
                Fill(src, 2, 2, f);
                Fill(dst, 2, 2, b);
                src.SetDrawMode(mode);
                src.SetCombineMode(combine);
                src.SetMasterAlpha(masters[k]);
                dst.Draw(0, 0, &src);
                // The combine mode is used directly as the row index, so the rows of the table
                // must stay in the order of the enum values, cmBlend first.
                const TColor32 expected = mode == dmBlend ? blended[combine][k] : f;
                for (int y = 0; y < 2; ++y)
                    for (int x = 0; x < 2; ++x)
                        EXPECT_EQ(dst.Pixel(x, y), expected) << x << "," << y;
            }
}

TEST(Bitmap32Draw, TransparentCustomAndClipping)
{
    TBitmap32 src, dst;
    Fill(src, 2, 2, clRed32);
    // Makes a checkerboard with red on the main diagonal and blue off it; the later parts of this
    // test rely on the same pattern.
    src.SetPixel(1, 0, clBlue32);
    src.SetPixel(0, 1, clBlue32);
    src.SetOuterColor(clBlue32);
    src.SetDrawMode(dmTransparent);
    Fill(dst, 2, 2, clWhite32);
    dst.Draw(0, 0, &src);
    EXPECT_EQ(dst.Pixel(0, 0), clRed32);
    EXPECT_EQ(dst.Pixel(1, 0), clWhite32) << "the outer colour is skipped";
    EXPECT_EQ(dst.Pixel(0, 1), clWhite32);
    EXPECT_EQ(dst.Pixel(1, 1), clRed32);

    // Records its arguments before it overwrites b, so Seen holds the target pixel as it was. The
    // XOR result depends on both inputs, so a plain copy could not pass for it.
    struct TCombiner : TObject {
        std::vector<std::tuple<TColor32, TColor32, TColor32>> Seen;
        void Combine(TColor32 f, TColor32& b, TColor32 m)
        {
            Seen.emplace_back(f, b, m);
            b = f ^ b;
        }
    } combiner;
    src.SetDrawMode(dmCustom);
    // An unusual value, to show that the master alpha reaches the event as it was set and is not
    // applied to the colour first.
    src.SetMasterAlpha(77);
    src.OnPixelCombine = MakeMethod<&TCombiner::Combine>(&combiner);
    Fill(dst, 2, 2, clWhite32);
    dst.SetPixel(1, 1, clGray32);
    dst.Draw(0, 0, &src);
    ASSERT_EQ(combiner.Seen.size(), 4u);
    // Pixels are combined row by row from the top left, so entry 0 is (0, 0) and entry 3 is (1,
    // 1), the one made gray above.
    EXPECT_EQ(combiner.Seen[0], std::make_tuple(clRed32, clWhite32, TColor32(77)));
    EXPECT_EQ(combiner.Seen[3], std::make_tuple(clRed32, clGray32, TColor32(77)));
    EXPECT_EQ(dst.Pixel(1, 1), clRed32 ^ clGray32);
    src.OnPixelCombine = TPixelCombineEvent();
    dst.Draw(0, 0, &src);
    EXPECT_EQ(dst.Pixel(1, 0), clBlue32) << "without an event the pixels are copied";

    // A narrowed clip rectangle, an offset and a source rectangle.
    src.SetDrawMode(dmOpaque);
    Fill(dst, 4, 3, clBlack32);
    // The 2 × 2 source lands on x 1 to 2 and y 1 to 2, while the clip admits x 2 to 3 and y 0 to
    // 1. Only (2, 1) is in both, and it receives source pixel (1, 0), which is blue.
    dst.SetClipRect(Rect(2, 0, 4, 2));
    EXPECT_TRUE(dst.Clipping());
    dst.Draw(1, 1, &src);
    EXPECT_EQ(dst.Pixel(1, 1), clBlack32);
    EXPECT_EQ(dst.Pixel(2, 1), clBlue32);
    EXPECT_EQ(dst.Pixel(2, 2), clBlack32);
    dst.ResetClipRect();
    EXPECT_FALSE(dst.Clipping());
    dst.Draw(-1, 0, Rect(0, 1, 2, 2), &src);
    EXPECT_EQ(dst.Pixel(0, 0), clRed32) << "(1, 1) of the source, its left half cut off";
    // Resizing also resets the clip rectangle to the full new size.
    dst.SetSize(5, 5);
    EXPECT_EQ(dst.ClipRect(), Rect(0, 0, 5, 5));

    // Stretched: each source pixel covers a 2 × 2 block.
    Fill(dst, 4, 4, clBlack32);
    dst.Draw(Rect(0, 0, 4, 4), Rect(0, 0, 2, 2), &src);
    EXPECT_EQ(dst.Pixel(3, 0), clBlue32);
    EXPECT_EQ(dst.Pixel(1, 1), clRed32);
    EXPECT_EQ(dst.Pixel(0, 3), clBlue32);
    EXPECT_EQ(dst.Pixel(3, 3), clRed32);
}

TEST(Bitmap32Draw, FillsFramesAndChangeAreas)
{
    TBitmap32 bitmap;
    Fill(bitmap, 6, 4, clBlue32);
    TAreaLog log;
    // Attached after Fill, so the notifications of the setup are not in the counts checked below.
    bitmap.OnAreaChanged = MakeMethod<&TAreaLog::AreaChanged>(&log);
    bitmap.OnChange = MakeMethod<&TAreaLog::Changed>(&log);
    // Half red over blue: R 255·128/255 = 128, B 255·127/255 = 127, alpha kept.
    bitmap.FillRectTS(4, 2, 10, 10, Color32(255, 0, 0, 0x80));
    EXPECT_EQ(bitmap.Pixel(5, 3), 0xFF80007Fu);
    EXPECT_EQ(bitmap.Pixel(3, 3), clBlue32);
    ASSERT_EQ(log.Areas.size(), 1u);
    EXPECT_EQ(log.Areas[0].first, Rect(4, 2, 6, 4)) << "the area actually drawn";
    EXPECT_EQ(log.Areas[0].second, AREAINFO_RECT);
    EXPECT_EQ(log.Changes, 1);

    // Reporting a change by hand raises both events, and the info value passes through unchanged
    // with its added 3.
    bitmap.Changed(Rect(1, 2, 3, 4), AREAINFO_LINE + 3);
    EXPECT_EQ(log.Areas.back(), std::make_pair(Rect(1, 2, 3, 4), AREAINFO_LINE + 3));
    EXPECT_EQ(log.Changes, 2);

    // Right and bottom are exclusive, so 6 would be the largest valid right side here. FillRect
    // raises for 7, while the S form below clips instead.
    EXPECT_THROW(bitmap.FillRect(0, 0, 7, 1, clRed32), ERangeError);
    bitmap.FillRect(0, 0, 2, 1, clRed32);
    EXPECT_EQ(bitmap.Pixel(1, 0), clRed32);
    // Clipping leaves (0, 0) to (1, 2), which is one column of two pixels, so (1, 1) stays blue.
    bitmap.FillRectS(Rect(-5, -5, 1, 2), clLime32);
    EXPECT_EQ(bitmap.Pixel(0, 1), clLime32);
    EXPECT_EQ(bitmap.Pixel(1, 1), clBlue32);

    // The handlers are still attached, but the log is not read again, so further notifications do
    // no harm.
    Fill(bitmap, 5, 4, clBlack32);
    bitmap.FrameRectS(1, 0, 4, 4, clWhite32);
    // The rectangle's right side 4 is exclusive, so the frame's columns are 1 to 3 and column 4
    // stays black.
    const char* frame[] = {".###.", ".#.#.", ".#.#.", ".###."};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(bitmap.Pixel(x, y), frame[y][x] == '#' ? clWhite32 : clBlack32) << x << "," << y;
    // Each frame pixel is blended once: half white over black is 128 everywhere, corners included.
    Fill(bitmap, 5, 4, clBlack32);
    bitmap.FrameRectTS(Rect(0, 0, 5, 4), Color32(255, 255, 255, 128));
    EXPECT_EQ(bitmap.Pixel(0, 0), 0xFF808080u);
    EXPECT_EQ(bitmap.Pixel(4, 3), 0xFF808080u);
    EXPECT_EQ(bitmap.Pixel(2, 2), clBlack32);

    Fill(bitmap, 4, 4, clGray32);
    // A contrast of 100 turns the top and left edges fully white and the bottom and right edges
    // fully black. The bottom left corner belongs to the left edge, hence white at (0, 3), and the
    // inside is not touched.
    bitmap.RaiseRectTS(0, 0, 4, 4, 100);
    EXPECT_EQ(bitmap.Pixel(0, 0), clWhite32);
    EXPECT_EQ(bitmap.Pixel(0, 3), clWhite32);
    EXPECT_EQ(bitmap.Pixel(3, 3), clBlack32);
    EXPECT_EQ(bitmap.Pixel(3, 1), clBlack32);
    EXPECT_EQ(bitmap.Pixel(1, 1), clGray32);
}

TEST(Bitmap32Draw, MeasuringReportsWithoutDrawing)
{
    TBitmap32 bitmap;
    Fill(bitmap, 8, 8, clBlack32);
    TAreaLog log;
    bitmap.OnChange = MakeMethod<&TAreaLog::Changed>(&log);
    // The handler given here stands in for OnAreaChanged until EndMeasuring. Drawing calls in
    // between report their areas to it, but neither change pixels nor raise OnChange.
    bitmap.BeginMeasuring(MakeMethod<&TAreaLog::AreaChanged>(&log));
    EXPECT_TRUE(bitmap.MeasuringMode());
    bitmap.LineS(1, 2, 6, 5, clWhite32);
    bitmap.FillRectS(0, 0, 3, 3, clWhite32);
    bitmap.EndMeasuring();
    ASSERT_EQ(log.Areas.size(), 2u);
    EXPECT_EQ(log.Areas[0], std::make_pair(Rect(1, 2, 6, 5), AREAINFO_LINE + 1));
    EXPECT_EQ(log.Areas[1], std::make_pair(Rect(0, 0, 3, 3), AREAINFO_RECT));
    EXPECT_EQ(log.Changes, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(bitmap.Pixel(x, y), clBlack32);
    EXPECT_FALSE(bitmap.OnAreaChanged.Assigned()) << "EndMeasuring gives the old handler back";
}

TEST(Bitmap32Pixels, SafeWrappedSampledAndCheckedAccess)
{
    TBitmap32 bitmap;
    bitmap.SetSize(3, 2);
    // Red holds x and green holds y, so a colour read back names the pixel it was taken from.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            bitmap.SetPixel(x, y, Color32(uint8_t(x), uint8_t(y), 9));
    bitmap.SetOuterColor(0x12345678);
    EXPECT_EQ(bitmap.PixelS(-1, 0), 0x12345678u);
    bitmap.SetPixelS(-1, 0, clWhite32);
    bitmap.SetPixelS(3, 1, clWhite32);
    EXPECT_EQ(bitmap.Pixel(0, 0), Color32(0, 0, 9)) << "writes outside are ignored";
    EXPECT_EQ(bitmap.Pixel(2, 1), Color32(2, 1, 9));

    // With width 3, mirroring repeats the edge pixel: columns run 0 1 2 2 1 0 and start again at
    // 6, so 3 gives 2 and 6 gives 0. Repeating takes the remainder, so (7, 5) gives (1, 1) on this
    // 3 × 2 bitmap, and -1 gives the last column. Clamping stops at the nearest edge.
    const struct {
        TWrapMode Mode;
        int32_t X, Y;
        TColor32 Expected;
    } wraps[] = {
        {wmRepeat, 3, 0, Color32(0, 0, 9)},   {wmMirror, 3, 0, Color32(2, 0, 9)},  {wmClamp, 3, 0, Color32(2, 0, 9)},
        {wmRepeat, -1, -1, Color32(2, 1, 9)}, {wmMirror, -1, 2, Color32(0, 1, 9)}, {wmClamp, -7, 9, Color32(0, 1, 9)},
        {wmMirror, 6, 0, Color32(0, 0, 9)},   {wmRepeat, 7, 5, Color32(1, 1, 9)},
    };
    for (const auto& w : wraps) {
        bitmap.SetWrapMode(w.Mode);
        EXPECT_EQ(bitmap.PixelW(w.X, w.Y), w.Expected) << w.Mode << " " << w.X << "," << w.Y;
    }

    // Each call steps outside the 3 × 2 bitmap by a different route. HorzLine includes its end
    // point, so an end at x = 3 is already out of range.
    const struct {
        std::function<void()> Call;
        const char* Name;
    } checked[] = {
        {[&] { bitmap.Pixel(3, 0); }, "Pixel"},
        {[&] { bitmap.SetPixel(0, -1, 0); }, "SetPixel"},
        {[&] { bitmap.PixelPtr(-1, 0); }, "PixelPtr"},
        {[&] { bitmap.ScanLine(2); }, "ScanLine"},
        {[&] { bitmap.SetPixelT(0, 2, clWhite32); }, "SetPixelT"},
        {[&] { bitmap.Line(0, 0, 5, 0, clWhite32, true); }, "Line"},
        {[&] { bitmap.HorzLine(0, 0, 3, clWhite32); }, "HorzLine"},
    };
    for (const auto& c : checked) {
        // Caught by hand instead of with EXPECT_THROW, because the message is compared as well as
        // the type.
        try {
            c.Call();
            ADD_FAILURE() << c.Name << " did not raise";
        } catch (const ERangeError& e) {
            EXPECT_STREQ(e.what(), "Range check error") << c.Name;
        }
    }

    // Half way between black and white in both directions.
    TBitmap32 checker;
    checker.SetSize(2, 2);
    checker.Clear(clBlack32);
    checker.SetPixel(1, 0, clWhite32);
    checker.SetPixel(0, 1, clWhite32);
    // Position (0.5, 0.5) weighs all four pixels by a quarter. Two white ones give 127.5, so the
    // check allows for rounding either way.
    const TColor32 mean = checker.PixelX(FixedOne / 2, FixedOne / 2);
    EXPECT_NEAR(RedComponent(mean), 128, 1);
    EXPECT_NEAR(BlueComponent(mean), 128, 1);
    EXPECT_EQ(AlphaComponent(mean), 255);
    EXPECT_EQ(checker.PixelF(0.5f, 0.5f), mean);
    // A whole position falls exactly on a pixel, so no neighbour is mixed in.
    EXPECT_EQ(checker.PixelX(Fixed(1), 0), clWhite32);
    EXPECT_EQ(checker.PixelX(Fixed(5), Fixed(-3)), clWhite32) << "the position is clamped to (1, 0)";
    checker.SetOuterColor(0);
    // Towards the transparent outside: a quarter of (1, 1) and three quarters outer colour... weights 1/2 each.
    EXPECT_EQ(checker.PixelXS(Fixed(1) + FixedOne / 2, 0), 0x80808080u);
    checker.SetWrapMode(wmRepeat);
    // Column 2 now wraps to column 0, which is black and opaque, so the colour is halved but alpha
    // stays 255.
    EXPECT_EQ(checker.PixelXW(Fixed(1) + FixedOne / 2, 0), 0xFF808080u);
    EXPECT_EQ(checker.PixelFW(2.0f, 1.0f), clWhite32);

    // A write at a fraction shares the value among the four neighbours by weight.
    checker.Clear(clBlack32);
    // The fraction is in x only: columns 0 and 1 get half of the white each, and row 1 has weight
    // 0 and keeps its colour.
    checker.SetPixelXS(FixedOne / 2, 0, clWhite32);
    EXPECT_EQ(checker.Pixel(0, 0), 0xFF808080u);
    EXPECT_EQ(checker.Pixel(1, 0), 0xFF808080u);
    EXPECT_EQ(checker.Pixel(0, 1), clBlack32);

    TColor32* p = checker.PixelPtr(0, 1);
    // This overload moves the pointer on to the next pixel after writing, which the last check of
    // this test relies on.
    checker.SetPixelT(p, Color32(255, 255, 255, 128));
    EXPECT_EQ(checker.Pixel(0, 1), 0xFF808080u);
    EXPECT_EQ(p, checker.PixelPtr(1, 1));
}

TEST(Bitmap32Pixels, StippleColours)
{
    TBitmap32 bitmap;
    EXPECT_EQ(bitmap.GetStippleColor(), 0u) << "no pattern";
    bitmap.SetStipple({clWhite32, clBlack32});
    // Each GetStippleColor call returns the colour at the counter and then adds the step, so three
    // calls read positions 0, 0.5 and 1 and leave the counter at 1.5.
    bitmap.SetStippleStep(0.5f);
    EXPECT_EQ(bitmap.GetStippleColor(), clWhite32);
    // Half way from white to black: 255 · (255 − 128) / 255.
    EXPECT_EQ(bitmap.GetStippleColor(), 0xFF7F7F7Fu);
    EXPECT_EQ(bitmap.GetStippleColor(), clBlack32);
    EXPECT_FLOAT_EQ(bitmap.StippleCounter(), 1.5f);
    // 1.5 + 5 · 0.5 = 4, which is two whole rounds of the two-entry pattern, so the counter wraps
    // to 0.
    bitmap.AdvanceStippleCounter(5);
    EXPECT_FLOAT_EQ(bitmap.StippleCounter(), 0);
    bitmap.SetStippleCounter(-1);
    EXPECT_EQ(bitmap.GetStippleColor(), clBlack32) << "negative counters wrap";
    bitmap.SetStippleCounter(0);
    // The first read still uses counter 0; adding the infinite step then leaves no usable position
    // for the second read.
    bitmap.SetStippleStep(std::numeric_limits<float>::infinity());
    EXPECT_EQ(bitmap.GetStippleColor(), clWhite32);
    EXPECT_EQ(bitmap.GetStippleColor(), clWhite32) << "a counter that is no number starts again";
}

TEST(Bitmap32Transforms, RotateFlipAndRoll)
{
    TBitmap32 bitmap;
    bitmap.SetSize(3, 2);
    auto at = [](int32_t x, int32_t y) { return Color32(uint8_t(x), uint8_t(y), 7); };
    // Sets the size again each time, because Rotate270 without a target swaps the sides of the
    // bitmap itself.
    auto paint = [&] {
        bitmap.SetSize(3, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                bitmap.SetPixel(x, y, at(x, y));
    };
    paint();
    TBitmap32 turned;
    // With a target given the source stays as it was, so Rotate270 below starts from the same
    // picture. A turned pixel (x, y) comes from (2 - y, x).
    bitmap.Rotate90(&turned);
    ASSERT_EQ(turned.Width(), 2);
    ASSERT_EQ(turned.Height(), 3);
    // Counter-clockwise: the top right corner comes to the top left.
    EXPECT_EQ(turned.Pixel(0, 0), at(2, 0));
    EXPECT_EQ(turned.Pixel(1, 0), at(2, 1));
    EXPECT_EQ(turned.Pixel(0, 2), at(0, 0));
    EXPECT_EQ(turned.Pixel(1, 2), at(0, 1));
    EXPECT_EQ(turned.Pixel(1, 1), at(1, 1));
    // Here the result replaces the bitmap, and pixel (x, y) comes from (y, 1 - x) of the old one.
    bitmap.Rotate270();
    ASSERT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.Pixel(0, 0), at(0, 1));
    EXPECT_EQ(bitmap.Pixel(1, 0), at(0, 0));
    EXPECT_EQ(bitmap.Pixel(0, 2), at(2, 1));
    paint();
    bitmap.Rotate180();
    EXPECT_EQ(bitmap.Pixel(0, 0), at(2, 1));
    EXPECT_EQ(bitmap.Pixel(2, 1), at(0, 0));
    paint();
    bitmap.FlipHorz();
    EXPECT_EQ(bitmap.Pixel(0, 1), at(2, 1));
    paint();
    bitmap.FlipVert();
    EXPECT_EQ(bitmap.Pixel(1, 0), at(1, 1));

    paint();
    bitmap.Roll(1, 0, false, 0);
    EXPECT_EQ(bitmap.Pixel(0, 0), at(2, 0)) << "the last column comes to the front";
    EXPECT_EQ(bitmap.Pixel(1, 1), at(0, 1));
    paint();
    // With the flag set, vacated pixels take the fill colour instead of wrapping round. Pixel (x,
    // y) comes from (x + 1, y - 1), so row 0 and column 2 have no source and turn red.
    bitmap.Roll(-1, 1, true, clRed32);
    EXPECT_EQ(bitmap.Pixel(0, 1), at(1, 0));
    EXPECT_EQ(bitmap.Pixel(2, 1), clRed32);
    EXPECT_EQ(bitmap.Pixel(0, 0), clRed32);
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// Scripts can hand any coordinates: none may overflow on the way (the sanitizer build checks) or draw outside.
TEST(Bitmap32Draw, ExtremeCoordinates)
{
    TBitmap32 src, dst;
    Fill(src, 3, 3, clRed32);
    Fill(dst, 6, 6, clBlack32);
    // Its width, 2^32 - 1, does not fit in an int32_t, so any plain right minus left would
    // overflow.
    const TRect huge = Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    dst.Draw(huge, Rect(INT32_MIN, 0, INT32_MAX, 3), &src);
    dst.Draw(Rect(0, 0, 6, 6), huge, &src);
    dst.Draw(INT32_MAX - 1, INT32_MIN, huge, &src);
    dst.Draw(-1, -1, Rect(INT32_MIN, INT32_MIN, 2, 2), &src);
    EXPECT_EQ(dst.Pixel(0, 0), clRed32);
    // Repeats the stretching with interpolation between source pixels.
    src.SetStretchFilter(sfLinear);
    dst.Draw(huge, huge, &src);
    dst.Draw(Rect(-5, -5, INT32_MAX, 3), Rect(0, 0, 3, 3), &src);

    Fill(dst, 6, 6, clBlack32);
    // Both ends lie on the diagonal x = y, so in spite of its length the line must hit exactly the
    // pixels (i, i).
    dst.LineS(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, clWhite32, true);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(dst.Pixel(i, i), clWhite32) << i;
    EXPECT_EQ(dst.Pixel(1, 0), clBlack32);
    Fill(dst, 6, 6, clBlack32);
    dst.LineXS(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, clWhite32, true);
    EXPECT_EQ(dst.Pixel(2, 2), clWhite32);
    dst.LineTS(INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, clWhite32);
    // Each end fits in a float, but their distance, 6e38, is above the float maximum of about
    // 3.4e38.
    dst.LineFS(-3e38f, 1, 3e38f, 2, clWhite32);
    dst.SetStipple({clWhite32, clBlack32});
    dst.HorzLineTSP(INT32_MIN, 1, INT32_MAX);
    dst.VertLineTSP(1, INT32_MAX, INT32_MIN);
    dst.FrameRectTSP(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    dst.FrameRectTS(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, clWhite32);
    dst.RaiseRectTS(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN);
    dst.FillRectTS(huge, 0x80FFFFFF);
    dst.Textout(INT32_MAX - 2, INT32_MIN, "Wide");
    dst.RenderText(INT32_MIN, INT32_MAX - 1, "Wide", 2, clWhite32);
    TAreaLog log;
    dst.BeginMeasuring(MakeMethod<&TAreaLog::AreaChanged>(&log));
    // While measuring, the line is reported even though it lies far below the bitmap. The
    // exclusive right and bottom would be INT32_MAX + 1, so both are held at INT32_MAX.
    dst.HorzLineTSP(0, INT32_MAX, INT32_MAX);
    dst.EndMeasuring();
    ASSERT_EQ(log.Areas.size(), 1u);
    EXPECT_EQ(log.Areas[0].first, Rect(0, INT32_MAX, INT32_MAX, INT32_MAX)) << "the area is cut to the range";

    // Sides longer than 16.16 positions reach: samples stop at the last reachable pixel.
    TBitmap32 wide;
    // A 16.16 position ends just below 32768, so the columns after 32768 cannot be addressed with
    // one.
    wide.SetSize(40000, 1);
    wide.Clear(clBlue32);
    EXPECT_EQ(wide.PixelX(INT32_MAX, 0), clBlue32);
    // The largest position lies 255/256 of the way from pixel 32767 to 32768.
    wide.SetPixelX(INT32_MAX, INT32_MIN, clWhite32);
    EXPECT_EQ(wide.Pixel(32767, 0), 0xFF0101FFu);
    EXPECT_EQ(wide.Pixel(32768, 0), 0xFFFEFEFFu);
    EXPECT_EQ(wide.Pixel(32769, 0), clBlue32);
}

} // namespace
} // namespace vx
