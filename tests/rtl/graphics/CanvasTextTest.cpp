// Text on a memory-bitmap canvas: metrics against the rasteriser's own, the cell and clip rectangles, the font
// names the system's files use, and the wide forms.
#include "rtl/graphics/Graphics.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace vx {
namespace {

// Differs from the black and white the tests paint with, so a painted pixel can be told from an
// untouched one.
constexpr TColor cBackground = 0x00336699;

// A bitmap filled with the background colour and a canvas set up for white 10-point text. The
// canvas belongs to the bitmap and is valid as long as that is. The brush keeps the background
// colour, so a filled text cell does not count as changed until a test sets another one.
struct TTextBitmap {
    TTextBitmap(int width, int height)
    {
        bitmap.SetPixelFormat(pf32bit);
        bitmap.SetSize(width, height);
        canvas = bitmap.Canvas();
        canvas->Brush()->SetColor(cBackground);
        canvas->FillRect(Rect(0, 0, width, height));
        canvas->Font()->SetName("DejaVu Sans");
        canvas->Font()->SetSize(10);
        canvas->Font()->SetColor(clWhite);
    }
    // Pixels that differ from the background, inside and outside r.
    std::pair<int, int> ChangedInsideOutside(const TRect& r) const
    {
        // The rectangle excludes its right and bottom edge, so an empty one puts every changed
        // pixel into outside.
        int inside = 0, outside = 0;
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x) {
                if (canvas->Pixels(x, y) == cBackground)
                    continue;
                (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom ? inside : outside)++;
            }
        return {inside, outside};
    }
    TBitmap bitmap;
    TCanvas* canvas;
};

TEST(CanvasTextTest, DejaVuSansAtTenPointsMeasuresAsTheRasteriserDoes)
{
    TTextBitmap b(8, 8);
    TCanvas& c = *b.canvas;
    // 10 points at 96 dots per inch are 13 pixels (13.3 rounded); the minus sign marks a character
    // size rather than a cell height.
    ASSERT_EQ(c.Font()->Height(), -13);
    EXPECT_EQ(FontPixelSize(*c.Font()), 13);
    EXPECT_EQ(c.TextWidth("MM"), 2 * c.TextWidth("M"));
    EXPECT_EQ(c.TextWidth(""), 0);

    // Opens the very file and face the canvas font resolves to, so both sides measure the same
    // glyphs.
    const TResolvedFont resolved = ResolveFont(*c.Font());
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, resolved.FileName.c_str(), resolved.FaceIndex, &face), 0);
    FT_Set_Pixel_Sizes(face, 0, 13);
    // FreeType gives these in 64ths of a pixel, and the descender is negative, so subtracting it
    // adds the part below the baseline.
    const auto height = static_cast<int>((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    FT_Load_Char(face, 'M', FT_LOAD_DEFAULT);
    // Adding 32 rounds to the nearest pixel: 740, about 11.6 pixels, becomes 772 >> 6 = 12.
    const auto advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    EXPECT_EQ(c.TextHeight("M"), height);
    EXPECT_EQ(c.TextWidth("M"), advance);

    // A positive height is the cell (ascent plus descent): the largest size whose cell fits it.
    c.Font()->SetHeight(height);
    EXPECT_EQ(c.TextHeight("M"), height);
    // More than 13 is possible: a larger size whose cell rounds to the same height fits too.
    EXPECT_GE(FontPixelSize(*c.Font()), 13);
    // With one pixel less the size has to drop, and the cell may come out lower than asked but not
    // higher.
    c.Font()->SetHeight(height - 1);
    EXPECT_LE(c.TextHeight("M"), height - 1);
}

TEST(CanvasTextTest, SystemFontNamesResolveThroughTheSubstitutionTable)
{
    TFont font;
    // The lower-case name shows that case does not matter in the lookup.
    for (const char* name : {"MS Sans Serif", "Arial", "tahoma"}) {
        font.SetName(name);
        EXPECT_EQ(ResolveFont(font).Family, "DejaVu Sans") << name;
    }
    font.SetName("Courier New");
    EXPECT_EQ(ResolveFont(font).Family, "DejaVu Sans Mono");
    EXPECT_EQ(font.Name(), "Courier New") << "the stored name stays";

    // A name nobody has gets what the font configuration gives a pattern without a family.
    FcPattern* pattern = FcPatternCreate();
    // Weight, slant and scalability are given as for a plain font, but no family. The two
    // substitution calls must come before the match, as Fontconfig requires.
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    ASSERT_NE(match, nullptr);
    FcChar8* family = nullptr;
    FcPatternGetString(match, FC_FAMILY, 0, &family);
    // The string belongs to match, so it is copied before the pattern is destroyed.
    const std::string expected = reinterpret_cast<const char*>(family);
    FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    font.SetName("No Such Font Family 7f3a");
    EXPECT_EQ(ResolveFont(font).Family, expected);
}

// The configuration loading ahead (asked for twice) and matches from several threads at once while it may still
// load: each waits for it and resolves as without it.
TEST(CanvasTextTest, FontsMatchedWhileTheConfigurationLoadsAheadResolveAsWithoutIt)
{
    PrepareSystemFonts();
    PrepareSystemFonts();
    std::vector<std::future<TResolvedFont>> matches;
    // std::launch::async forces a thread for each name; the default policy could run them one
    // after another in get().
    for (const char* name : {"MS Sans Serif", "Arial", "Courier New", "tahoma"})
        matches.push_back(std::async(std::launch::async, [name] {
            TFont font;
            font.SetName(name);
            return ResolveFont(font);
        }));
    std::vector<TResolvedFont> resolved;
    for (auto& match : matches)
        resolved.push_back(match.get());
    EXPECT_EQ(resolved[0].Family, "DejaVu Sans");
    EXPECT_EQ(resolved[1].Family, "DejaVu Sans");
    EXPECT_EQ(resolved[2].Family, "DejaVu Sans Mono");
    EXPECT_EQ(resolved[3].FileName, resolved[0].FileName);
    EXPECT_NE(resolved[2].FileName, resolved[0].FileName);
    // Asked for after the first match: nothing more starts.
    PrepareSystemFonts();
    TFont font;
    font.SetName("Arial");
    EXPECT_EQ(ResolveFont(font).FileName, resolved[0].FileName);
}

TEST(CanvasTextTest, TextOutFillsItsCellWithASolidBrushAndNothingElse)
{
    TTextBitmap b(120, 40);
    TCanvas& c = *b.canvas;
    const TSize extent = c.TextExtent("Hg");
    c.Brush()->SetColor(clBlack);
    c.TextOut(10, 5, "Hg");
    EXPECT_EQ(c.PenPos(), (TPoint{10 + extent.cx, 5}));
    const TRect cell = Rect(10, 5, 10 + extent.cx, 5 + extent.cy);
    const auto [inside, outside] = b.ChangedInsideOutside(cell);
    EXPECT_EQ(inside, extent.cx * extent.cy);
    EXPECT_EQ(outside, 0);
    // Counts what is not pure black in the cell, which is the text itself; without this a bare
    // fill would pass.
    int ink = 0;
    for (int y = cell.Top; y < cell.Bottom; ++y)
        for (int x = cell.Left; x < cell.Right; ++x)
            ink += c.Pixels(x, y) != clBlack;
    EXPECT_GT(ink, 10);

    // A clear brush leaves the background between the strokes.
    TTextBitmap clear(120, 40);
    clear.canvas->Brush()->SetStyle(bsClear);
    clear.canvas->TextOut(10, 5, "Hg");
    const auto [drawn, stray] = clear.ChangedInsideOutside(cell);
    EXPECT_GT(drawn, 10);
    EXPECT_LT(drawn, extent.cx * extent.cy / 2);
    EXPECT_EQ(stray, 0);
}

TEST(CanvasTextTest, AClippedTextRectChangesNoPixelOutsideItsRectangle)
{
    struct TCase {
        TRect Clip;
        int X, Y;
    } cases[] = {
        {Rect(12, 8, 30, 20), 4, 2},  // the text starts left of and above the clip
        {Rect(0, 0, 7, 9), 0, 0},     // a corner of the first glyph
        {Rect(50, 30, 60, 40), 0, 0}, // all of the text outside: only the fill
        {Rect(-5, -5, 200, 200), 10, 10},
    };
    for (const TCase& k : cases) {
        TTextBitmap b(64, 40);
        b.canvas->Brush()->SetColor(clBlack);
        b.canvas->TextRect(k.Clip, k.X, k.Y, "WMWM");
        // The clip may reach past the bitmap, where no pixels can be counted, so it is cut first:
        // (-5, -5, 200, 200) becomes (0, 0, 64, 40), 2560 pixels.
        const TRect inBitmap = Rect(std::max(k.Clip.Left, 0), std::max(k.Clip.Top, 0), std::min(k.Clip.Right, 64),
                                    std::min(k.Clip.Bottom, 40));
        const auto [inside, outside] = b.ChangedInsideOutside(inBitmap);
        EXPECT_EQ(outside, 0) << k.Clip.Left << "," << k.Clip.Top;
        // The whole rectangle is filled even where no text reaches it: the third case changes 10 ×
        // 10 = 100 pixels.
        EXPECT_EQ(inside, (inBitmap.Right - inBitmap.Left) * (inBitmap.Bottom - inBitmap.Top));
    }
}

TEST(CanvasTextTest, WideFormsDrawAndMeasureAsTheirUtf8Forms)
{
    TTextBitmap narrow(80, 30), wide(80, 30);
    // C3 A9 and CE A9 are the UTF-8 bytes of U+00E9 and U+03A9 in the wide text.
    narrow.canvas->TextOut(2, 2, "A\xC3\xA9\xCE\xA9");
    wide.canvas->TextOutW(2, 2, u"A\u00E9\u03A9");
    EXPECT_EQ(wide.canvas->TextExtentW(u"A\u00E9\u03A9"), narrow.canvas->TextExtent("A\xC3\xA9\xCE\xA9"));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ(wide.canvas->Pixels(x, y), narrow.canvas->Pixels(x, y)) << x << "," << y;
    // With an empty rectangle all changed pixels count as outside; this shows that text was drawn
    // at all, since two blank bitmaps would also match.
    EXPECT_GT(wide.ChangedInsideOutside(Rect(0, 0, 0, 0)).second, 0);
}

TEST(CanvasTextTest, BoldAndItalicComeFromTheStyle)
{
    TTextBitmap b(8, 8);
    TFont& font = *b.canvas->Font();
    const int regular = b.canvas->TextWidth("Mandolin");
    font.SetStyle(TFontStyles{fsBold});
    EXPECT_GT(b.canvas->TextWidth("Mandolin"), regular);
    // Replaces the whole set, so bold is gone, which the SyntheticBold check relies on.
    font.SetStyle(TFontStyles{fsItalic});
    const TResolvedFont italic = ResolveFont(font);
    EXPECT_EQ(italic.Family, "DejaVu Sans");
    EXPECT_FALSE(italic.SyntheticBold);

    // The slant, from the family's own oblique face or made up: an upright stroke leans right as it rises.
    auto inkCentre = [](TTextBitmap& t, int row) {
        // Gives the mean x of the row's changed pixels, or -1 for a row without any, which the
        // ASSERT_GE checks below catch.
        int sum = 0, count = 0;
        for (int x = 0; x < t.bitmap.Width(); ++x)
            if (t.canvas->Pixels(x, row) != cBackground) {
                sum += x;
                ++count;
            }
        return count > 0 ? double(sum) / count : -1.0;
    };
    for (bool slanted : {false, true}) {
        TTextBitmap t(40, 40);
        t.canvas->Brush()->SetStyle(bsClear);
        t.canvas->Font()->SetSize(20);
        t.canvas->Font()->SetStyle(slanted ? TFontStyles{fsItalic} : TFontStyles{});
        t.canvas->TextOut(10, 2, "l");
        // Rows 8 and 26 are 18 apart, so a difference above 2 pixels means a lean of more than one
        // in nine.
        const double top = inkCentre(t, 8), bottom = inkCentre(t, 26);
        ASSERT_GE(top, 0);
        ASSERT_GE(bottom, 0);
        if (slanted)
            EXPECT_GT(top, bottom + 2);
        else
            EXPECT_NEAR(top, bottom, 0.5);
    }
}

// Measures text on its canvas whenever the canvas is about to change.
class TMeasuringHandler : public TObject {
public:
    explicit TMeasuringHandler(TCanvas* canvas) : canvas_(canvas) {}
    // Calls back into the canvas's text code from within a drawing call, so drawing must not hold
    // on to anything measuring needs while it notifies.
    void Changing(TObject*) { widths.push_back(canvas_->TextWidth("M")); }
    std::vector<int32_t> widths;

private:
    TCanvas* canvas_;
};

TEST(CanvasTextTest, AChangeHandlerMayMeasureTextWhileTheCanvasDrawsText)
{
    TTextBitmap b(64, 24);
    TMeasuringHandler handler(b.canvas);
    b.canvas->OnChanging = MakeMethod<&TMeasuringHandler::Changing>(&handler);
    const int32_t width = b.canvas->TextWidth("M");

    // On a thread of its own, so that a handler that cannot get at the fonts fails here instead of hanging.
    std::packaged_task<void()> draw([&] {
        b.canvas->TextOut(2, 2, "Hi");
        b.canvas->TextRect(Rect(0, 0, 20, 20), 1, 1, "Hi");
    });
    std::future<void> done = draw.get_future();
    std::thread drawer(std::move(draw));
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Destroying a thread that is neither joined nor detached ends the process, and joining a
        // blocked one would hang.
        drawer.detach();
        FAIL() << "drawing text blocks while its change handler measures text";
    }
    drawer.join();
    // Rethrows an exception raised while drawing, which the task would otherwise keep to itself.
    done.get();
    // The handler is destroyed before the bitmap, so the canvas lets go of it first.
    b.canvas->OnChanging = TNotifyEvent();
    // One notification for each of the two text calls, with the same width as measured outside the
    // handler.
    EXPECT_EQ(handler.widths, (std::vector<int32_t>{width, width}));
}

TEST(CanvasTextTest, AnyStoredNegativeHeightMeasuresAsTheLargestSize)
{
    TFont largest, smallest;
    largest.SetName("DejaVu Sans");
    largest.SetHeight(-2048);
    smallest.Assign(&largest);
    // INT_MIN has no positive counterpart in an int, so plain negation would overflow; the result
    // has to be the cap of 2048 instead.
    smallest.SetHeight(INT_MIN);
    EXPECT_EQ(FontPixelSize(smallest), 2048);
    EXPECT_EQ(FontPixelSize(smallest), FontPixelSize(largest));
}

} // namespace
} // namespace vx
