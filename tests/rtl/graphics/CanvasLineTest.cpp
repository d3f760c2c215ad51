/*
 * Checks which pixels a line covers, how a pen mode combines pen and destination colour, and what
 * lines and rectangles leave on a bitmap canvas. The first two are plain functions tested without
 * a canvas, so a failure there points to the geometry or the colour arithmetic rather than to
 * drawing.
 */
#include "rtl/graphics/Graphics.h"

#include <gtest/gtest.h>

#include <vector>

namespace vx {
namespace {

TEST(CanvasLineTest, LinePointsLeaveOutTheEndAndStepOnePixelAtATime)
{
    using P = std::vector<TPoint>;
    EXPECT_EQ(LinePoints({0, 0}, {3, 0}), (P{{0, 0}, {1, 0}, {2, 0}}));
    EXPECT_EQ(LinePoints({2, 2}, {2, 2}), P{});
    EXPECT_EQ(LinePoints({0, 0}, {-2, -2}), (P{{0, 0}, {-1, -1}}));
    EXPECT_EQ(LinePoints({0, 0}, {3, 1}), (P{{0, 0}, {1, 0}, {2, 1}})); // nearest to y = x / 3
}

TEST(CanvasLineTest, PenModesCombineAsRasterOperations)
{
    // dest has bits in its top byte and no expected value does, so the result is cut to 24 bits:
    // pmNot gives 0xF0F0F0F0 and then 0xF0F0F0.
    const TColor pen = 0x00FF00F0, dest = 0x0F0F0F0F;
    struct TCase {
        TPenMode Mode;
        TColor Expected;
    };
    const TCase cases[] = {
        {pmBlack, 0x000000},       {pmWhite, 0xFFFFFF},      {pmNop, 0x0F0F0F},         {pmNot, 0xF0F0F0},
        {pmCopy, 0xFF00F0},        {pmNotCopy, 0x00FF0F},    {pmMergePenNot, 0xFFF0F0}, {pmMaskPenNot, 0xF000F0},
        {pmMergeNotPen, 0x0FFF0F}, {pmMaskNotPen, 0x000F0F}, {pmMerge, 0xFF0FFF},       {pmNotMerge, 0x00F000},
        {pmMask, 0x0F0000},        {pmNotMask, 0xF0FFFF},    {pmXor, 0xF00FFF},         {pmNotXor, 0x0FF000},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(CombinePenMode(tc.Mode, pen, dest), tc.Expected) << tc.Mode;
}

TEST(CanvasLineTest, ABitmapCanvasDrawsLinesAndRectanglesWithThePenMode)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(10, 6);
    TCanvas& c = *bitmap.Canvas();
    c.Brush()->SetColor(clWhite);
    c.FillRect(Rect(0, 0, 10, 6));
    c.Pen()->SetColor(clRed);
    c.Pen()->SetMode(pmNotXor);
    c.MoveTo(1, 2);
    c.LineTo(8, 2);
    // The pen moves to the end point although that pixel is not drawn, so a line continued from
    // there does not draw it twice.
    EXPECT_EQ(c.PenPos(), (TPoint{8, 2}));
    // ~($0000FF xor $FFFFFF) = $0000FF.
    EXPECT_EQ(c.Pixels(1, 2), clRed);
    EXPECT_EQ(c.Pixels(7, 2), clRed);
    EXPECT_EQ(c.Pixels(8, 2), clWhite);
    // Drawing the same line again in this mode undoes it: ~(0x0000FF xor 0x0000FF) is white.
    c.MoveTo(1, 2);
    c.LineTo(8, 2);
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(c.Pixels(x, 2), clWhite) << x;

    c.Pen()->SetMode(pmCopy);
    c.Pen()->SetColor(clBlack);
    c.Brush()->SetColor(clBlue);
    // Right and bottom are excluded: the border runs through x 2 and 5 and y 1 and 4.
    c.Rectangle(2, 1, 6, 5);
    EXPECT_EQ(c.Pixels(2, 1), clBlack);
    EXPECT_EQ(c.Pixels(5, 4), clBlack);
    EXPECT_EQ(c.Pixels(3, 2), clBlue);
    EXPECT_EQ(c.Pixels(6, 4), clWhite);
    EXPECT_EQ(c.Pixels(2, 5), clWhite);

    // Ellipses need a device (a window's painter): a bare bitmap canvas says so.
    EXPECT_THROW(c.Ellipse(0, 0, 4, 4), EInvalidGraphicOperation);
}

} // namespace
} // namespace vx
