// The line routines of TBitmap32: stippled, clipped, end points, anti-aliased and pen-position forms.
#include "raster/GR32.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vx {
namespace {

void ExpectNear(TColor32 actual, TColor32 expected, const std::string& where)
{
    for (int shift = 0; shift < 32; shift += 8)
        EXPECT_NEAR(int((actual >> shift) & 0xFF), int((expected >> shift) & 0xFF), 1)
            << where << std::hex << " got " << actual << " wanted " << expected;
}

TEST(Bitmap32Lines, StippledHorizontalLines)
{
    TBitmap32 bitmap;
    bitmap.SetSize(8, 1);
    bitmap.Clear(clBlack32);
    bitmap.SetStipple({0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000});
    bitmap.SetStippleStep(1);
    bitmap.SetStippleCounter(0);
    bitmap.HorzLineTSP(0, 0, 7);
    const TColor32 w = clWhite32, b = clBlack32;
    const TColor32 run[8] = {w, w, b, b, w, w, b, b};
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(bitmap.Pixel(x, 0), run[x]) << x;

    // Counter −0.3 is 3.7 of the pattern: each pixel is 0.7 of the way to the next entry.
    const TColor32 toWhite = 0xFFB2B2B2; // 255 · 0.7
    const TColor32 toBlack = 0xFF4D4D4D; // 255 · 0.3
    const TColor32 shifted[8] = {toWhite, w, toBlack, b, toWhite, w, toBlack, b};
    bitmap.Clear(clBlack32);
    bitmap.SetStippleCounter(-0.3f);
    bitmap.HorzLineTSP(0, 0, 7);
    for (int x = 0; x < 8; ++x)
        ExpectNear(bitmap.Pixel(x, 0), shifted[x], "x " + std::to_string(x));

    // Clipped away pixels use their share of the pattern, whichever way the line runs.
    bitmap.Clear(clBlack32);
    bitmap.SetClipRect(Rect(3, 0, 8, 1));
    bitmap.SetStippleCounter(0);
    bitmap.HorzLineTSP(-2, 0, 7);
    EXPECT_EQ(bitmap.Pixel(2, 0), b);
    EXPECT_EQ(bitmap.Pixel(3, 0), w) << "x = 3 is the sixth pixel of the run";
    EXPECT_EQ(bitmap.Pixel(4, 0), b);
    EXPECT_EQ(bitmap.Pixel(6, 0), w);
    bitmap.ResetClipRect();
    bitmap.Clear(clBlack32);
    bitmap.SetStippleCounter(0);
    bitmap.HorzLineTSP(7, 0, 0);
    EXPECT_EQ(bitmap.Pixel(7, 0), w);
    EXPECT_EQ(bitmap.Pixel(5, 0), b);

    // A stippled frame runs clockwise; on a 3 × 3 square the pattern meets itself at the start.
    TBitmap32 square;
    square.SetSize(3, 3);
    square.Clear(clBlack32);
    square.SetStipple({0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000});
    square.FrameRectTSP(0, 0, 3, 3);
    const char* frame[] = {"WWB", "B.B", "BWW"};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(square.Pixel(x, y), frame[y][x] == 'W' ? w : b) << x << "," << y;
}

TEST(Bitmap32Lines, ClippedLinesDrawTheInsidePartOnly)
{
    // The same line on a large bitmap, moved by (20, 35), gives the pixels the clipped one must have.
    TBitmap32 small, large;
    small.SetSize(10, 10);
    small.Clear(clBlack32);
    large.SetSize(60, 80);
    large.Clear(clBlack32);
    const struct {
        int32_t X1, Y1, X2, Y2;
    } lines[] = {{-20, -5, 30, 15}, {12, -3, -4, 11}, {5, -30, 6, 30}, {-3, 12, 11, -2}};
    for (const auto& l : lines) {
        small.LineS(l.X1, l.Y1, l.X2, l.Y2, clWhite32, true);
        large.Line(l.X1 + 20, l.Y1 + 35, l.X2 + 20, l.Y2 + 35, clWhite32, true);
    }
    int drawn = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            EXPECT_EQ(small.Pixel(x, y), large.Pixel(x + 20, y + 35)) << x << "," << y;
            drawn += small.Pixel(x, y) == clWhite32;
        }
    EXPECT_GT(drawn, 20);

    // A line two million pixels long crosses the bitmap once per column, near its exact height.
    small.Clear(clBlack32);
    small.LineS(-1000000, 4, 1000000, 7, clWhite32, true);
    for (int x = 0; x < 10; ++x) {
        int inColumn = 0;
        for (int y = 0; y < 10; ++y)
            inColumn += small.Pixel(x, y) == clWhite32;
        EXPECT_EQ(inColumn, 1) << x;
        EXPECT_EQ(small.Pixel(x, 6), clWhite32) << x;
    }

    // Without L the end point stays as it was; with it, it is drawn.
    TBitmap32 bitmap;
    bitmap.SetSize(5, 5);
    bitmap.Clear(clBlack32);
    bitmap.Line(0, 0, 3, 3, clWhite32);
    EXPECT_EQ(bitmap.Pixel(2, 2), clWhite32);
    EXPECT_EQ(bitmap.Pixel(3, 3), clBlack32);
    bitmap.LineS(0, 4, 4, 4, clWhite32, true);
    EXPECT_EQ(bitmap.Pixel(4, 4), clWhite32);
    bitmap.Line(1, 0, 4, 1, clRed32, true);
    // Steps along x: y = round(t / 3) gives 0, 0, 1, 1.
    EXPECT_EQ(bitmap.Pixel(2, 0), clRed32);
    EXPECT_EQ(bitmap.Pixel(3, 1), clRed32);
    EXPECT_EQ(bitmap.Pixel(4, 1), clRed32);
    bitmap.Line(2, 2, 2, 2, clLime32);
    EXPECT_EQ(bitmap.Pixel(2, 2), clWhite32) << "a line of one point without L draws nothing";

    bitmap.Clear(clBlack32);
    bitmap.LineTS(0, 1, 4, 1, Color32(255, 255, 255, 128), true);
    EXPECT_EQ(bitmap.Pixel(4, 1), 0xFF808080u);
    bitmap.VertLineTS(2, -5, 10, Color32(255, 0, 0, 255));
    EXPECT_EQ(bitmap.Pixel(2, 0), clRed32);
    EXPECT_EQ(bitmap.Pixel(2, 4), clRed32);
}

TEST(Bitmap32Lines, AntiAliasedLines)
{
    TBitmap32 bitmap;
    bitmap.SetSize(8, 4);
    bitmap.Clear(clBlack32);
    // On pixel centres the line is solid.
    bitmap.LineAS(0, 1, 7, 1, clWhite32, true);
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(bitmap.Pixel(x, 1), clWhite32) << x;
        EXPECT_EQ(bitmap.Pixel(x, 2), clBlack32) << x;
    }
    // Half way between two rows each gets its share of the colour through the gamma table.
    bitmap.Clear(clBlack32);
    bitmap.LineXS(0, Fixed(1) + FixedOne / 2, Fixed(7), Fixed(1) + FixedOne / 2, clWhite32);
    EXPECT_EQ(bitmap.Pixel(3, 1), Gray32(GammaTable()[127]));
    EXPECT_EQ(bitmap.Pixel(3, 2), Gray32(GammaTable()[128]));
    EXPECT_EQ(GammaTable()[128], 157);
    EXPECT_EQ(bitmap.Pixel(7, 1), clBlack32) << "the end point is left out";
    EXPECT_EQ(bitmap.Pixel(3, 0), clBlack32);

    // Far outside on both ends: only the inside is touched (the sanitizer build checks the writes).
    bitmap.Clear(clBlack32);
    bitmap.LineFS(-5000.25f, -3000.5f, 6000.75f, 4000.5f, clWhite32, true);
    bitmap.LineAS(-100, 2, 100, 2, clRed32);
    EXPECT_EQ(bitmap.Pixel(5, 2), clRed32);
    EXPECT_THROW(bitmap.LineA(-1, 0, 3, 0, clWhite32), ERangeError);

    // Stippled anti-aliased line through the pen position.
    bitmap.Clear(clBlack32);
    bitmap.SetStipple({clWhite32, clBlack32});
    bitmap.MoveToF(0, 0);
    bitmap.LineToFSP(4, 0);
    EXPECT_EQ(bitmap.Pixel(0, 0), clWhite32);
    EXPECT_EQ(bitmap.Pixel(1, 0), clBlack32);
    EXPECT_EQ(bitmap.Pixel(2, 0), clWhite32);
    bitmap.SetPenColor(clBlue32);
    bitmap.LineToXS(Fixed(4), Fixed(3));
    EXPECT_EQ(bitmap.Pixel(4, 1), clBlue32);
    bitmap.MoveTo(0, 3);
    bitmap.LineToS(3, 3);
    bitmap.LineToTS(3, 0);
    EXPECT_EQ(bitmap.Pixel(2, 3), clBlue32);
    EXPECT_EQ(bitmap.Pixel(3, 1), clBlue32);
    bitmap.LineToAS(0, 0);
    EXPECT_EQ(bitmap.Pixel(1, 0), clBlue32);
}

} // namespace
} // namespace vx
