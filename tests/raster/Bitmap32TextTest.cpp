// Text on TBitmap32, its canvas and handles, and its files and resources.
#include "raster/GR32.h"

#include "rtl/graphics/PngImage.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace vx {
namespace {

// The smallest rectangle around the pixels that differ from background; empty when none does.
TRect ChangedArea(const TBitmap32& bitmap, TColor32 background)
{
    // The rectangle starts inside out, so the first differing pixel sets all four sides at once.
    TRect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            if (bitmap.Pixel(x, y) != background) {
                r.Left = std::min(r.Left, x);
                r.Top = std::min(r.Top, y);
                // Right and Bottom are exclusive: a single differing pixel at (3, 4) gives (3, 4,
                // 4, 5).
                r.Right = std::max(r.Right, x + 1);
                r.Bottom = std::max(r.Bottom, y + 1);
            }
    // Left can only keep INT32_MAX when no pixel differed; the inside-out rectangle must not reach
    // the callers, who compare its edges.
    return r.Left == INT32_MAX ? TRect{} : r;
}

// Shared edges count as inside. An empty area at the origin fails against an outer rectangle that
// starts at (10, 5), so such a check also proves that something was drawn.
bool Inside(const TRect& inner, const TRect& outer)
{
    return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
           inner.Bottom <= outer.Bottom;
}

// Each test gets a fresh black bitmap with white text. Black is also the background that
// ChangedArea compares with, so a test clears to it before each new drawing it measures.
class Bitmap32Text : public testing::Test {
protected:
    void SetUp() override
    {
        Bitmap.SetSize(120, 40);
        Bitmap.Clear(clBlack32);
        Bitmap.Font()->SetName("DejaVu Sans");
        // In the Windows font convention a negative height sets the character height without the
        // internal leading; a positive one would set the whole line cell.
        Bitmap.Font()->SetHeight(-14);
        Bitmap.Font()->SetColor(clWhite);
    }
    TBitmap32 Bitmap;
};

TEST_F(Bitmap32Text, TextoutStaysInsideItsExtentAndTheClipRect)
{
    const TSize extent = Bitmap.TextExtent("Hello");
    // The clip checks below rely on this: text from x = 10 with an extent over 20 reaches past x =
    // 30, so the edges at 25 and 20 really cut through it.
    ASSERT_GT(extent.cx, 20);
    EXPECT_EQ(Bitmap.TextWidth("Hello"), extent.cx);
    EXPECT_EQ(Bitmap.TextHeightW(u"Hello"), extent.cy);
    Bitmap.Textout(10, 5, "Hello");
    const TRect drawn = ChangedArea(Bitmap, clBlack32);
    ASSERT_FALSE(IsRectEmpty(drawn));
    EXPECT_TRUE(Inside(drawn, Rect(10, 5, 10 + extent.cx, 5 + extent.cy)));
    EXPECT_EQ(Bitmap.Canvas()->Brush()->Style(), bsSolid) << "the canvas keeps its brush";

    Bitmap.Clear(clBlack32);
    Bitmap.SetClipRect(Rect(0, 0, 25, 40));
    Bitmap.Textout(10, 5, "Hello");
    EXPECT_TRUE(Inside(ChangedArea(Bitmap, clBlack32), Rect(10, 5, 25, 40)));
    // Left in place, the clip at x = 25 would cut away the text centred around x = 60 further
    // down.
    Bitmap.ResetClipRect();

    Bitmap.Clear(clBlack32);
    // The rectangle only clips and does not move the text: the origin stays at x = 10, two pixels
    // left of the rectangle, so the text is cut on both sides.
    Bitmap.TextoutW(10, 5, Rect(12, 0, 20, 40), u"Hello");
    EXPECT_TRUE(Inside(ChangedArea(Bitmap, clBlack32), Rect(12, 0, 20, 40)));

    // Centred in both directions on one line.
    Bitmap.Clear(clBlack32);
    const TRect box = Rect(20, 0, 100, 40);
    Bitmap.Textout(box, DT_CENTER | DT_VCENTER | DT_SINGLELINE, "Hi");
    const TRect centred = ChangedArea(Bitmap, clBlack32);
    ASSERT_FALSE(IsRectEmpty(centred));
    // The box's middle is ((20 + 100) / 2, (0 + 40) / 2) = (60, 20). The tolerances allow for
    // glyphs that do not sit exactly in the middle of their own line box.
    EXPECT_NEAR((centred.Left + centred.Right) / 2.0, 60, 3);
    EXPECT_NEAR((centred.Top + centred.Bottom) / 2.0, 20, 4);

    // Word breaks put the second word under the first.
    Bitmap.Clear(clBlack32);
    // One word plus 4 pixels leaves no room for a space and a second word, which forces the break.
    const int32_t wordWidth = Bitmap.TextWidth("Hello");
    Bitmap.Textout(Rect(0, 0, wordWidth + 4, 40), DT_WORDBREAK, "Hello Hello");
    const TRect wrapped = ChangedArea(Bitmap, clBlack32);
    EXPECT_LE(wrapped.Right, wordWidth + 4);
    // The first line starts at 0 and is extent.cy high, so a changed pixel at or below that row
    // belongs to a second line.
    EXPECT_GT(wrapped.Bottom, extent.cy);
}

TEST_F(Bitmap32Text, RenderTextBlendsCoverageAndLeavesTheRestAlone)
{
    // Where plain text on black covers nothing, RenderText must leave the pixels as they were.
    TBitmap32 coverage;
    coverage.SetSize(120, 40);
    coverage.Clear(clBlack32);
    // Both bitmaps need the same font, or the coverage map would not match the glyphs that
    // RenderText draws.
    coverage.Font()->Assign(Bitmap.Font());
    coverage.Textout(4, 4, "Wave");
    // The colour encodes the position, so a pixel that was changed or moved cannot pass for an
    // untouched one.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x)
            Bitmap.SetPixel(x, y, Color32(uint8_t(x), uint8_t(y), 50));
    Bitmap.RenderText(4, 4, "Wave", 2, Color32(255, 0, 0, 255));
    int covered = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            // White text on black leaves the coverage in each colour channel, and red is read for
            // it. Only the ends are compared: 0 must keep the old pixel, 255 must give the pure
            // text colour.
            const uint32_t c = RedComponent(coverage.Pixel(x, y));
            if (c == 0) {
                ASSERT_EQ(Bitmap.Pixel(x, y), Color32(uint8_t(x), uint8_t(y), 50)) << x << "," << y;
            } else if (c == 255) {
                EXPECT_EQ(Bitmap.Pixel(x, y), clRed32) << x << "," << y;
                ++covered;
            }
        }
    // Without this the loop would also pass if no pixel had been fully covered.
    EXPECT_GT(covered, 10);

    // Without anti-aliasing every pixel is either untouched or fully the colour.
    Bitmap.Clear(clBlack32);
    Bitmap.RenderTextW(4, 4, u"Wave", -1, clLime32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            const TColor32 c = Bitmap.Pixel(x, y);
            ASSERT_TRUE(c == clBlack32 || c == clLime32) << std::hex << c;
        }
}

TEST(Bitmap32Canvas, HandlesNameTheCanvasAndDrawBetweenBitmaps)
{
    TBitmap32 source, target;
    source.SetSize(2, 2);
    source.Clear(clRed32);
    // Four different bytes with an alpha of 4 show up a copy that swaps channels or forces the
    // alpha to opaque.
    source.SetPixel(1, 1, Color32(1, 2, 3, 4));
    // Sizing, clearing and setting pixels do not create the canvas; asking for the handle does.
    EXPECT_FALSE(source.CanvasAllocated());
    const HDC dc = source.Handle();
    EXPECT_TRUE(source.CanvasAllocated());
    EXPECT_NE(dc, 0u);
    EXPECT_EQ(HandleObject(dc, THandleKind::Canvas), source.Canvas());
    // A handle is looked up together with its kind, and the wrong kind gives null instead of an
    // object of another type.
    EXPECT_EQ(HandleObject(dc, THandleKind::DeviceContext), nullptr);

    // The canvas draws on the pixels themselves.
    source.Canvas()->Brush()->SetColor(clBlue);
    source.Canvas()->FillRect(Rect(0, 0, 1, 1));
    // The mask leaves the alpha out of the comparison; blue is the low byte of a TColor32.
    EXPECT_EQ(source.Pixel(0, 0) & 0x00FFFFFF, 0x0000FFu);

    target.SetSize(3, 3);
    target.Clear(clWhite32);
    // The 2 × 2 source lands on (1, 1) to (3, 3), so its pixel (1, 1) goes to (2, 2) and the
    // target's (0, 0) stays outside.
    target.Draw(Rect(1, 1, 3, 3), Rect(0, 0, 2, 2), dc);
    EXPECT_EQ(target.Pixel(2, 2), Color32(1, 2, 3, 4)) << "all four bytes as the canvas holds them";
    EXPECT_EQ(target.Pixel(0, 0), clWhite32);

    source.SetDrawMode(dmBlend);
    // Shifted by one column, the opaque red source pixel (1, 0) falls on (2, 0), while column 0 is
    // not touched.
    source.DrawTo(target.Handle(), 1, 0);
    EXPECT_EQ(target.Pixel(2, 0), clRed32);
    EXPECT_EQ(target.Pixel(0, 2), clWhite32);

    TBitmap32 tiled;
    tiled.SetSize(5, 3);
    // Tiling is compared pixel for pixel, so it has to copy; blending would mix in the pixel whose
    // alpha is 4.
    source.SetDrawMode(dmOpaque);
    source.TileTo(tiled.Handle(), Rect(0, 0, 5, 3), Rect(0, 0, 2, 2));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(tiled.Pixel(x, y), source.Pixel(x % 2, y % 2)) << x << "," << y;
    // Tiles start at the rectangle's corner, off the canvas too; the canvas outside the rectangle stays.
    tiled.Clear(clBlack32);
    // Canvas pixel (0, 0) shows source pixel ((0 + 3) % 2, (0 + 1) % 2) = (1, 1). The height,
    // INT32_MAX + 1, does not fit in 32 signed bits, so the rectangle must be cut to the canvas
    // without computing it that way.
    source.TileTo(tiled.Handle(), Rect(-3, -1, 4, INT32_MAX), Rect(0, 0, 2, 2));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(tiled.Pixel(x, y), x < 4 ? source.Pixel((x + 3) % 2, (y + 1) % 2) : clBlack32) << x << "," << y;
    source.DrawTo(tiled.Handle(), 4, 2);
    EXPECT_EQ(tiled.Pixel(4, 2), source.Pixel(0, 0)) << "a draw partly off the canvas";

    const HBITMAP bm = source.BitmapHandle();
    EXPECT_NE(HandleObject(bm, THandleKind::Bitmap), nullptr);
    const TBitmapInfo info = source.BitmapInfo();
    EXPECT_EQ(info.bmiHeader.biWidth, 2);
    EXPECT_EQ(info.bmiHeader.biHeight, -2) << "top-down";
    EXPECT_EQ(info.bmiHeader.biBitCount, 32);
    // 2 × 2 pixels of 4 bytes each.
    EXPECT_EQ(info.bmiHeader.biSizeImage, 16u);

    source.DeleteCanvas();
    EXPECT_FALSE(source.CanvasAllocated());
    // The old handle value is still in dc, but it must no longer lead to the deleted canvas.
    EXPECT_EQ(HandleObject(dc, THandleKind::Canvas), nullptr);
    auto gone = std::make_unique<TBitmap32>();
    const HDC goneDc = gone->Handle();
    const HBITMAP goneBm = gone->BitmapHandle();
    gone.reset();
    EXPECT_EQ(HandleObject(goneDc, THandleKind::Canvas), nullptr);
    EXPECT_EQ(HandleObject(goneBm, THandleKind::Bitmap), nullptr);
}

TEST(Bitmap32Files, BmpRoundTripPngAndResources)
{
    TBitmap32 bitmap;
    bitmap.SetSize(3, 2);
    // Bits runs row by row, so i = 5 is pixel (2, 1) with colour (50, 5, 200) and alpha 200, the
    // value checked after loading.
    for (int i = 0; i < 6; ++i)
        bitmap.Bits()[i] = Color32(uint8_t(10 * i), uint8_t(i), 200, uint8_t(40 * i));
    TMemoryStream first;
    bitmap.SaveToStream(first);
    first.SetPosition(0);
    TBitmap32 loaded;
    loaded.LoadFromStream(first);
    TMemoryStream second;
    loaded.SaveToStream(second);
    ASSERT_EQ(first.Size(), second.Size());
    // Equal bytes show that loading and saving again loses nothing; the pixel check after it
    // catches an error that both directions share.
    EXPECT_EQ(std::memcmp(first.Memory(), second.Memory(), static_cast<size_t>(first.Size())), 0);
    EXPECT_EQ(loaded.Pixel(2, 1), Color32(50, 5, 200, 200));

    // A PNG through the picture formats, by stream and by file name.
    TBitmap plain;
    plain.SetPixelFormat(pf32bit);
    plain.SetSize(2, 1);
    // TBGRA lists blue first and Color32 takes red first, so {1, 2, 3, 255} comes back as
    // Color32(3, 2, 1, 255).
    plain.SetPixelBGRA(0, 0, TBGRA{1, 2, 3, 255});
    plain.SetPixelBGRA(1, 0, TBGRA{4, 5, 6, 128});
    TPngImage png;
    png.Assign(&plain);
    TTempFolder folder("bitmap32");
    const std::string pngName = (folder.Path() / "two.png").string();
    png.SaveToFile(pngName);
    TBitmap32 fromPng;
    fromPng.LoadFromFile(pngName);
    EXPECT_EQ(fromPng.Pixel(0, 0), Color32(3, 2, 1, 255));
    EXPECT_EQ(fromPng.Pixel(1, 0), Color32(6, 5, 4, 128));
    TFileStream pngStream(pngName, fmOpenRead);
    TBitmap32 fromStream;
    fromStream.LoadFromStream(pngStream);
    EXPECT_EQ(fromStream.Pixel(1, 0), Color32(6, 5, 4, 128));

    TMemoryStream junk;
    junk.WriteBuffer("not a picture", 13);
    junk.SetPosition(0);
    EXPECT_THROW(fromStream.LoadFromStream(junk), EInvalidGraphic);
    EXPECT_EQ(fromStream.Width(), 2) << "a failed load leaves the bitmap as it was";

    const std::string bmpName = (folder.Path() / "b.bmp").string();
    bitmap.SaveToFile(bmpName);
    TBitmap32 fromBmp;
    fromBmp.LoadFromFile(bmpName);
    EXPECT_EQ(fromBmp.Pixel(1, 1), bitmap.Pixel(1, 1));

    // No lookup is installed yet, so the load must throw. The catch block is there to compare the
    // message too.
    try {
        fromBmp.LoadFromResourceName(0, "LOGO");
        ADD_FAILURE() << "no resource store";
    } catch (const EResNotFound& e) {
        EXPECT_STREQ(e.what(), "Resource LOGO not found");
    }
    // The lookup outlives this scope and holds a reference to the local bitmap, so it has to be
    // removed before the test ends.
    SetBitmapResourceLookup([&](uintptr_t, const std::string& name) -> std::unique_ptr<TStream> {
        // A numeric ID arrives as its decimal text: 7 asks for "7". A null result becomes
        // EResNotFound in the loader.
        if (name != "LOGO" && name != "7")
            return nullptr;
        auto stream = std::make_unique<TMemoryStream>();
        bitmap.SaveToStream(*stream);
        // Saving leaves the position at the end, where a reader would find nothing.
        stream->SetPosition(0);
        return stream;
    });
    TBitmap32 fromResource;
    fromResource.LoadFromResourceName(0, "LOGO");
    EXPECT_EQ(fromResource.Pixel(2, 1), bitmap.Pixel(2, 1));
    // Emptied first, so that the width of 3 can only come from the load by ID.
    fromResource.SetSize(0, 0);
    fromResource.LoadFromResourceID(0, 7);
    EXPECT_EQ(fromResource.Width(), 3);
    EXPECT_THROW(fromResource.LoadFromResourceID(0, 8), EResNotFound);
    SetBitmapResourceLookup(nullptr);
}

} // namespace
} // namespace vx
