// The text objects and the HUD sprite in rendered frames: where each lands for its position rule and resolution,
// flat text blending, tiled sprite texture, children drawn without a text; what they store; and the font link.
#include "engine/objects/GLBitmapFont.h"
#include "engine/objects/GLHUDObjects.h"
#include "engine/objects/GLWideBitmapFont.h"
#include "engine/objects/GLWindowsFont.h"
#include "engine/objects/ObjectsScene.h"
#include "engine/objects/SGLHUDStrings.h"
#include "rtl/ClassesStrings.h"
#include "rtl/graphics/Graphics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace vx {
namespace {

using test::TObjectsScene;
using test::TRGB;

// Each 8 × 8 cell of the 64 × 64 picture in a colour of its own: 'A' is cell 0, 'B' cell 1, ...
TColor CellColor(int g)
{
    // Red follows the column and green the row in steps of 30, far beyond the tolerance of 2 that
    // Find uses, so no two cells are confused. Cell 0 is (20, 20, 200), cell 1 (50, 20, 199) and
    // cell 9 (50, 50, 191). Red and green start at 20, which also keeps the cells apart from a
    // black background.
    const int r = 20 + (g % 8) * 30, gr = 20 + (g / 8) * 30, b = 200 - g;
    return static_cast<TColor>(r | (gr << 8) | (b << 16));
}

// Rows counted from the top; right and bottom excluded; all zero when nothing was found.
struct TBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const TBox&) const = default;
};

// Lets a failed EXPECT_EQ print the box as half-open ranges, such as [10,18) x [20,28), instead of
// raw bytes.
std::ostream& operator<<(std::ostream& os, const TBox& b)
{
    return os << "[" << b.left << "," << b.right << ") x [" << b.top << "," << b.bottom << ")";
}

// Returns the smallest box around the pixels whose red, green and blue each lie within the
// tolerance. It does not check that the box is filled: one stray pixel of the colour widens it,
// which makes an exact comparison of boxes strict.
TBox Find(test::TRGBAImage& image, TColor color, int tolerance = 2)
{
    const int r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    // Starts inside out, so the first match sets all four sides. For a match at (10, 20) that
    // gives {10, 20, 11, 21}, the right and bottom being one past the pixel.
    TBox box{image.Width, image.Height, -1, -1};
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) {
            const uint8_t* p = image.Pixel(x, y);
            if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance)
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                       std::max(box.bottom, y + 1)};
        }
    // A right side still at -1 means no pixel matched.
    return box.right < 0 ? TBox{} : box;
}

// The scene of the objects' tests at another viewport size, with a font of coloured 8 × 8 cells 'A' to 'Z' that
// shows exactly where each character lands.
class THUDScene : public TObjectsScene {
public:
    // The size given to the viewer is kept for Frame as well, since the picture read back must
    // cover the same area. The base class has already made the viewer and the owner when this body
    // runs.
    explicit THUDScene(int width = 128, int height = 128) : width_(width), height_(height)
    {
        viewer->SetWidth(width);
        viewer->SetHeight(height);
        font = new TGLBitmapFont(owner.get());
        font->SetName("CellFont");
        TBitmap picture;
        picture.SetPixelFormat(pf24bit);
        picture.SetSize(64, 64);
        for (int g = 0; g < 64; ++g) {
            picture.Canvas()->Brush()->SetColor(CellColor(g));
            // Cells run row by row, eight to a row: g = 9 is painted at x = 8, y = 8.
            const int x = (g % 8) * 8, y = (g / 8) * 8;
            picture.Canvas()->FillRect(Rect(x, y, x + 8, y + 8));
        }
        font->Glyphs()->Assign(&picture);
        // Must equal the size of the painted squares, or a character would show parts of
        // neighbouring cells.
        font->SetCharWidth(8);
        font->SetCharHeight(8);
        // Whole cells are drawn solid, so each character appears as a full 8 × 8 block whose edges
        // can be measured.
        font->SetGlyphsAlpha(tiaOpaque);
        // Nearest sampling keeps the colours unmixed at the cell edges; blended border pixels
        // would fall outside the tolerance and shrink the boxes.
        font->SetMagFilter(maNearest);
        font->SetMinFilter(miNearest);
        // Ties the first letter to the first cell, so a letter's cell number is its distance from
        // 'A': 'C' is cell 2 and 'F' cell 5.
        font->Ranges()->Add('A', 'Z');
    }
    // Renders first and then reads the pixels back. The read needs the context to be current,
    // hence the Activate and Deactivate pair around it.
    test::TRGBAImage Frame()
    {
        viewer->Render();
        TGLContext* context = viewer->Buffer()->RenderingContext();
        context->Activate();
        test::TRGBAImage image = test::ReadFramebuffer(width_, height_);
        context->Deactivate();
        return image;
    }
    // Adds an object of the given text class with the cell font already linked. Tests that need an
    // object without a font, or with another one, call Add directly.
    template <class T>
    T* AddText(const std::string& name, const std::string& text, TGLBaseSceneObject* parent = nullptr)
    {
        T* object = Add<T>(name, parent);
        object->SetBitmapFont(font);
        object->SetText(text);
        return object;
    }

    // Belongs to the scene's owner. A test that deletes it early must set this pointer to null
    // itself.
    TGLBitmapFont* font = nullptr;

private:
    int width_, height_;
};

TEST(HUDText, LandsAtItsPixelPositionAndDoublesAtTwiceTheResolution)
{
    THUDScene s;
    auto* text = s.AddText<TGLHUDText>("Text", "AB");
    text->Position()->SetPoint(10, 20, 0);
    test::TRGBAImage frame = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(frame, TObjectsScene::Golden("hud_text")));
    // The pen is the text's top-left corner, y counted down from the viewport's top.
    EXPECT_EQ(Find(frame, CellColor(0)), (TBox{10, 20, 18, 28}));
    // The pen moves by the cell width of 8 and a gap of 1, so 'B' starts at 10 + 8 + 1 = 19.
    EXPECT_EQ(Find(frame, CellColor(1)), (TBox{19, 20, 27, 28}));

    // Rendered at 192 DPI: position and scale double.
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(128, 128);
    // 192 DPI is twice the 96 that the viewer's frames use as their base. The bitmap keeps its 128
    // pixels, so the text grows within the same area instead of the whole picture being scaled.
    s.viewer->Buffer()->RenderToBitmap(&bitmap, 192);
    // The same inside-out start as in Find, which takes another image type. With no match these
    // values stay as they are and the comparison below fails.
    int left = 128, top = 128, right = -1, bottom = -1;
    const TColor a = CellColor(0);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const TColor c = bitmap.Canvas()->Pixels(x, y);
            if (std::abs((c & 0xFF) - (a & 0xFF)) <= 2 && std::abs(((c >> 8) & 0xFF) - ((a >> 8) & 0xFF)) <= 2 &&
                std::abs(((c >> 16) & 0xFF) - ((a >> 16) & 0xFF)) <= 2) {
                left = std::min(left, x), top = std::min(top, y);
                right = std::max(right, x + 1), bottom = std::max(bottom, y + 1);
            }
        }
    // (10, 20) doubles to (20, 40), and the 8 pixel cell to 16, which ends at 36 and 56.
    EXPECT_EQ((TBox{left, top, right, bottom}), (TBox{20, 40, 36, 56}));
}

TEST(HUDText, ResolutionIndependentTextIsCentredOnAnyViewport)
{
    // The second size is smaller and not square, so an offset that was right for one viewport by
    // chance would show in the other.
    for (auto [w, h] : {std::pair{128, 128}, std::pair{96, 64}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        THUDScene s(w, h);
        auto* text = s.AddText<TGLResolutionIndependantHUDText>("Text", "AB");
        // The position is a fraction of the viewport here, not a pixel: 0.5 of 96 is x = 48, and
        // 0.5 of 64 is y = 32.
        EXPECT_FLOAT_EQ(text->Position()->X(), 0.5f);
        EXPECT_FLOAT_EQ(text->Position()->Y(), 0.5f);
        text->SetAlignment(taCenter);
        text->SetLayout(tlCenter);
        test::TRGBAImage frame = s.Frame();
        // "AB" is 17 wide: it starts Round(-8.5) = -8 from the centre; 8 high, its top 4 above the centre.
        EXPECT_EQ(Find(frame, CellColor(0)), (TBox{w / 2 - 8, h / 2 - 4, w / 2, h / 2 + 4}));
        // One pixel of gap after 'A' puts 'B' at w / 2 + 1. For 96 x 64 the boxes are {40, 28, 48,
        // 36} and {49, 28, 57, 36}.
        EXPECT_EQ(Find(frame, CellColor(1)), (TBox{w / 2 + 1, h / 2 - 4, w / 2 + 9, h / 2 + 4}));
        // The stored picture has the larger size, so the smaller viewport is checked by its boxes
        // alone.
        if (w == 128) {
            EXPECT_TRUE(test::MatchesGolden(frame, TObjectsScene::Golden("hud_text_centred")));
        }
    }
}

TEST(HUDText, AbsoluteTextFollowsItsPlaceOnTheScreen)
{
    THUDScene s(64, 64);
    auto* text = s.AddText<TGLAbsoluteHUDText>("Text", "A");
    // The world point at the viewport's top edge above the centre.
    text->Position()->SetPoint(0, 5 / TObjectsScene::kNear, 0);
    test::TRGBAImage frame = s.Frame();
    EXPECT_EQ(Find(frame, CellColor(0)), (TBox{32, 0, 40, 8}));

    text->Position()->SetPoint(-2 / TObjectsScene::kNear, 0, 0);
    frame = s.Frame();
    // x = 32 - 32 × 2 / 5 = 19.2: the pixels from 19 on.
    EXPECT_EQ(Find(frame, CellColor(0)), (TBox{19, 32, 27, 40}));
}

TEST(HUDText, WithoutATextOrAFontOnlyTheChildrenDraw)
{
    THUDScene s;
    auto* parent = s.Add<TGLHUDText>("Parent");
    // Has a text but no font, while the flat text below has a font but an empty text. Both cases
    // must skip their own drawing and still reach their children.
    parent->SetText("C");
    auto* child = s.AddText<TGLHUDText>("Child", "A", parent);
    child->Position()->SetPoint(10, 20, 0);
    auto* flat = s.AddText<TGLFlatText>("Flat", "");
    auto* flatChild = s.AddText<TGLHUDText>("FlatChild", "B", flat);
    flatChild->Position()->SetPoint(40, 60, 0);
    test::TRGBAImage frame = s.Frame();
    // 'C' is cell 2, the parent's letter; an empty box means it left no pixel.
    EXPECT_EQ(Find(frame, CellColor(2)), TBox{});
    // The child's position is read as viewport pixels, as for a text without a parent.
    EXPECT_EQ(Find(frame, CellColor(0)), (TBox{10, 20, 18, 28}));
    EXPECT_EQ(Find(frame, CellColor(1)), (TBox{40, 60, 48, 68}));
}

TEST(HUDStrings, DrawsItsLinesAsOneText)
{
    THUDScene s;
    auto* strings = s.Add<TGLHUDStrings>("Strings");
    strings->SetBitmapFont(s.font);
    strings->Position()->SetPoint(4, 4, 0);
    TStringList lines;
    lines.Add("AB");
    lines.Add("C");
    lines.Add("DEF");
    strings->SetStrings(&lines);
    strings->SetStrings(nullptr);
    ASSERT_EQ(strings->Strings()->Count(), 3) << "nil changes nothing";
    // Line breaks stand between the lines only, with none after the last.
    EXPECT_EQ(strings->JoinedText(), "AB\r\nC\r\nDEF");
    test::TRGBAImage frame = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(frame, TObjectsScene::Golden("hud_strings")));
    // Lines step down by the cell height and VSpace: 9 pixels.
    EXPECT_EQ(Find(frame, CellColor(0)), (TBox{4, 4, 12, 12}));
    EXPECT_EQ(Find(frame, CellColor(2)), (TBox{4, 13, 12, 21}));
    // 'F' is the third letter of the third line: x = 4 + 2 × 9 = 22 and y = 4 + 2 × 9 = 22.
    EXPECT_EQ(Find(frame, CellColor(5)), (TBox{22, 22, 30, 30}));
}

TEST(HUDStrings, InASystemFont)
{
    THUDScene s;
    auto* font = new TGLWindowsBitmapFont(s.owner.get());
    font->Font()->SetName("DejaVu Sans");
    font->Font()->SetSize(10);
    auto* strings = s.Add<TGLHUDStrings>("Strings");
    strings->SetBitmapFont(font);
    strings->Position()->SetPoint(6, 10, 0);
    // Red stays at full strength, so the ink count below can go by the red channel alone.
    strings->ModulateColor()->SetColor(1, 1, 0.5f, 1);
    strings->Strings()->Add("Velmarax");
    strings->Strings()->Add("{HUD} text_");
    strings->Strings()->Add("0123456789");
    test::TRGBAImage frame = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(frame, TObjectsScene::Golden("hud_strings_system_font")));
    // Ink only within the three lines' cells.
    int ink = 0, stray = 0;
    // Three cell heights with the two gaps between them; the gap after the last line is not
    // counted.
    const int bottom = 10 + 3 * font->CharHeight() + 2 * font->VSpace();
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            if (frame.Pixel(x, y)[0] > 60)
                (y >= 10 && y < bottom && x >= 6 ? ink : stray)++;
    // An empty frame would have no stray pixels either, so a minimum of ink is asked for as well.
    // The count also takes in antialiased pixels whose red exceeds 60.
    EXPECT_GT(ink, 100);
    EXPECT_EQ(stray, 0);
}

TEST(HUDText, AWideFontDrawsAnEncodedString)
{
    THUDScene s(128, 64);
    auto* font = new TGLWideBitmapFont(s.owner.get());
    font->Font()->SetName("DejaVu Sans");
    font->Font()->SetSize(14);
    // The first character takes code 32, which text output treats as a space: a space leads the characters.
    font->SetWideCharacters(u" \u03B1\u03B2\u03B3\u0436\u05D0");
    auto* text = s.Add<TGLHUDText>("Text");
    text->SetBitmapFont(font);
    // The text property holds the font's own character codes, so the wide string is translated by
    // the same font that draws it, after its character set has been given.
    text->SetText(font->Encode(u"\u03B3\u03B1\u0436 \u05D0\u03B2"));
    text->Position()->SetPoint(8, 8, 0);
    test::TRGBAImage frame = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(frame, TObjectsScene::Golden("hud_text_wide_font")));
    // Five glyphs and a space along one line of the font's cell height.
    int ink = 0, stray = 0, rightmost = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x)
            if (frame.Pixel(x, y)[0] > 60) {
                (y >= 8 && y < 8 + font->CharHeight() ? ink : stray)++;
                // Taken over all inked pixels, whichever counter they went to.
                rightmost = std::max(rightmost, x);
            }
    EXPECT_GT(ink, 60);
    EXPECT_EQ(stray, 0);
    // A loose lower bound, two full cell widths right of the pen. It fails if the characters pile
    // up at the start instead of advancing.
    EXPECT_GT(rightmost, 8 + 4 * font->CharWidth() / 2);
}

TEST(HUDSprite, TilesItsTextureAndStoresItsSizeOnlyOffSixteen)
{
    THUDScene s(64, 64);
    auto* sprite = s.Add<TGLHUDSprite>("Sprite");
    EXPECT_EQ(sprite->Width(), 16);
    EXPECT_EQ(sprite->Height(), 16);
    EXPECT_EQ(sprite->XTiles(), 1);
    // The position is the sprite's centre: with a width of 48 it spans x = 8 to 56, and with the
    // default height of 16, y = 24 to 40.
    sprite->Position()->SetPoint(32, 32, 0);
    sprite->SetWidth(48);
    sprite->SetXTiles(3);
    TBitmap texture;
    texture.SetPixelFormat(pf24bit);
    // Two texels side by side, repeated three times across, make the six bands.
    texture.SetSize(2, 1);
    texture.Canvas()->SetPixels(0, 0, clRed);
    texture.Canvas()->SetPixels(1, 0, clLime);
    TGLTexture* t = sprite->Material()->Texture();
    static_cast<TGLPersistentImage*>(t->Image())->Picture()->SetGraphic(&texture);
    // Hard borders between the texels; smoothing would mix red and green and the exact colour
    // checks would fail.
    t->SetMinFilter(miNearest);
    t->SetMagFilter(maNearest);
    // The texture's colour replaces the material's, so the expected values are pure red and green.
    t->SetTextureMode(tmReplace);
    t->SetEnabled(true);
    test::TRGBAImage frame = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(frame, TObjectsScene::Golden("hud_sprite_tiles")));
    // 48 pixels from x = 8: six bands of 8, red and green by turns; 16 high about y = 32.
    for (int band = 0; band < 6; ++band) {
        SCOPED_TRACE(band);
        const TRGB expected = band % 2 == 0 ? TRGB{255, 0, 0} : TRGB{0, 255, 0};
        // Samples the middle of a band, from x = 12 for the first to x = 52 for the last.
        EXPECT_EQ(TObjectsScene::At(frame, 8 + band * 8 + 4, 32), expected);
        // Row 25 is just inside the top edge at 24; the probe at row 22 further down lies just
        // outside it.
        EXPECT_EQ(TObjectsScene::At(frame, 8 + band * 8 + 4, 25), expected);
    }
    EXPECT_EQ(TObjectsScene::At(frame, 6, 32), (TRGB{0, 0, 0}));
    EXPECT_EQ(TObjectsScene::At(frame, 32, 22), (TRGB{0, 0, 0}));

    sprite->SetWidth(32);
    const std::string stored = s.StoredText();
    EXPECT_NE(stored.find("Width = 32"), std::string::npos) << stored;
    // The height still has its default of 16 and is left out of the stored form, while the changed
    // width is written.
    EXPECT_EQ(stored.find("Height ="), std::string::npos) << stored;
    EXPECT_NE(stored.find("XTiles = 3"), std::string::npos) << stored;
    sprite->SetXTiles(1);
    // Back at its default of 1, the value disappears from the stored form again.
    EXPECT_EQ(s.StoredText().find("XTiles"), std::string::npos);
    auto* copy = s.RoundTrip<TGLHUDSprite>("Sprite");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Width(), 32);
    // This height was not in the stream, so it comes from the constructor's default.
    EXPECT_EQ(copy->Height(), 16);
}

TEST(HUDSprite, NothingUnderIgnoredMaterials)
{
    THUDScene s(64, 64);
    auto* sprite = s.Add<TGLHUDSprite>("Sprite");
    auto* child = s.AddText<TGLHUDText>("Child", "A", sprite);
    child->Position()->SetPoint(2, 2, 0);
    TGLStateCache states;
    TRenderContextInfo rci;
    rci.GLStates = &states;
    // The flag under test: with it set, the sprite returns before its own drawing and its
    // children's.
    rci.ignoreMaterials = true;
    rci.viewPortSize = {64, 64};
    rci.renderDPI = 96;
    s.font->SetName("");
    // No context is needed: nothing at all is drawn, the child neither.
    sprite->DoRender(rci, true, true);
    // Still 0 because no texture was created for the font, which drawing the child's text would
    // have required. No frame may be rendered earlier in this test, or the handle would already be
    // set.
    EXPECT_EQ(s.font->TextureHandle()->Handle(), 0u);
}

TEST(FlatText, BlendsOnlyWhenItsColourIsTranslucentAndShowsItsBackWhenTwoSided)
{
    THUDScene s(64, 64);
    // Needed for the last check: with culling off, the back would show even for one-sided text.
    s.viewer->Buffer()->SetFaceCulling(true);
    auto* flat = s.AddText<TGLFlatText>("Flat", "AB");
    EXPECT_EQ(flat->ModulateColor()->Color(), (TColorVector{1, 1, 1, 1}));
    flat->Scale()->SetVector(0.25f, 0.25f, 0.25f);
    flat->SetAlignment(taCenter);
    flat->SetLayout(tlCenter);
    flat->SetOptions(TGLFlatTextOptions{ftoTwoSided});
    flat->SetTurnAngle(180); // its back to the camera
    test::TRGBAImage opaque = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(opaque, TObjectsScene::Golden("flat_text_opaque")));
    // Seen from behind, 'A' is on the right.
    const TBox a = Find(opaque, CellColor(0));
    const TBox b = Find(opaque, CellColor(1));
    // Two empty boxes would make the comparison of sides meaningless, so the test stops here if a
    // letter is missing.
    ASSERT_NE(a, TBox{});
    ASSERT_NE(b, TBox{});
    EXPECT_GT(a.left, b.left);

    flat->ModulateColor()->SetColor(1, 1, 1, 0.5f);
    test::TRGBAImage half = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(half, TObjectsScene::Golden("flat_text_half")));
    // Half of (20, 20, 200) over black is about (10, 10, 100), outside the tolerance of the full
    // colour.
    EXPECT_EQ(Find(half, CellColor(0)), TBox{});
    // The text has not moved since the opaque frame, so the middle of its 'A' is a valid place to
    // sample the blended one.
    const int cx = (a.left + a.right) / 2, cy = (a.top + a.bottom) / 2;
    const uint8_t* p = half.Pixel(cx, cy);
    EXPECT_NEAR(p[0], (CellColor(0) & 0xFF) / 2, 2);
    EXPECT_NEAR(p[2], ((CellColor(0) >> 16) & 0xFF) / 2, 2);

    // One-sided, the back is culled.
    flat->SetOptions(TGLFlatTextOptions{});
    test::TRGBAImage culled = s.Frame();
    // The wide tolerance would catch the letter at half strength too, as 100 is within 120 of 200,
    // while black is 200 away in blue and does not match. An empty box therefore means that
    // nothing of the letter was drawn.
    EXPECT_EQ(Find(culled, CellColor(0), 120), TBox{});
}

TEST(FlatText, EnablesAreRestoredAfterTheText)
{
    THUDScene s(64, 64);
    auto* flat = s.AddText<TGLFlatText>("Flat", "A");
    // Rendering once brings the context into being, which is then made current by hand for the
    // direct calls below.
    s.Frame();
    TGLContext* context = s.viewer->Buffer()->RenderingContext();
    ASSERT_NE(context, nullptr);
    context->Activate();
    TGLStateCache states;
    TRenderContextInfo rci;
    rci.GLStates = &states;
    // Opaque text needs no blending and translucent text does, so both paths through the drawing
    // are run.
    for (float alpha : {1.0f, 0.5f}) {
        flat->ModulateColor()->SetColor(1, 1, 1, alpha);
        // Two-sided translucent text needs the opposite of these two settings, so a missing
        // restore shows in glIsEnabled afterwards. They are set again for each alpha, so one pass
        // does not depend on the other.
        glDisable(GL_BLEND);
        glEnable(GL_CULL_FACE);
        flat->SetOptions(TGLFlatTextOptions{ftoTwoSided});
        flat->DoRender(rci, false, false);
        EXPECT_FALSE(glIsEnabled(GL_BLEND)) << alpha;
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE)) << alpha;
    }
    context->Deactivate();
}

TEST(TextObjects, StoredFormsAndAssign)
{
    THUDScene s;
    auto* hud = s.AddText<TGLHUDText>("Hud", "A");
    auto* flat = s.AddText<TGLFlatText>("Flat", "B");
    auto* strings = s.Add<TGLHUDStrings>("Strings");
    strings->Strings()->Add("C");
    std::string stored = s.StoredText();
    size_t hudAt = stored.find("object Hud");
    const size_t flatAt = stored.find("object Flat");
    const size_t stringsAt = stored.find("object Strings");
    // An offset of npos would make substr throw inside the helper below, so the test stops here
    // first.
    ASSERT_NE(hudAt, std::string::npos);
    ASSERT_NE(flatAt, std::string::npos);
    ASSERT_NE(stringsAt, std::string::npos);
    // Cuts one object's text from its header to its closing line, which is indented by two spaces.
    // It refers to the string itself, so after the text is stored anew it reads the new content
    // and needs offsets found again.
    auto section = [&](size_t at) { return stored.substr(at, stored.find("\n  end", at) - at); };
    EXPECT_EQ(section(hudAt).find("Alignment"), std::string::npos) << section(hudAt);
    EXPECT_EQ(section(hudAt).find("Layout"), std::string::npos);
    // Flat texts and string lists write their alignment even at the default value, whereas the HUD
    // text above leaves it out.
    EXPECT_NE(section(flatAt).find("Alignment = taLeftJustify"), std::string::npos) << section(flatAt);
    EXPECT_NE(section(flatAt).find("Layout = tlTop"), std::string::npos);
    EXPECT_NE(section(stringsAt).find("Alignment = taLeftJustify"), std::string::npos) << section(stringsAt);
    EXPECT_NE(section(hudAt).find("BitmapFont = CellFont"), std::string::npos) << section(hudAt);
    hud->SetAlignment(taRightJustify);
    stored = s.StoredText();
    // The stored text has been replaced, so the old offset may no longer fit.
    hudAt = stored.find("object Hud");
    EXPECT_NE(section(hudAt).find("Alignment = taRightJustify"), std::string::npos) << section(hudAt);

    TGLFlatText copy(nullptr);
    flat->SetLayout(tlBottom);
    flat->SetOptions(TGLFlatTextOptions{ftoTwoSided});
    flat->ModulateColor()->SetColor(0.5f, 0.25f, 1, 1);
    copy.Assign(flat);
    EXPECT_EQ(copy.BitmapFont(), s.font);
    EXPECT_EQ(copy.Text(), "B");
    EXPECT_EQ(copy.Layout(), tlBottom);
    EXPECT_EQ(copy.Options(), TGLFlatTextOptions{ftoTwoSided});
    EXPECT_EQ(copy.ModulateColor()->Color(), (TColorVector{0.5f, 0.25f, 1, 1}));
    // The HUD text, the flat text and the copy; the string list was never given the font.
    EXPECT_EQ(s.font->UserCount(), 3) << "the copy is a user of the font too";
    copy.SetBitmapFont(nullptr);
    EXPECT_EQ(s.font->UserCount(), 2);
}

TEST(TextObjects, FreeingTheFontClearsItAndTheObjectDiesCleanlyAfter)
{
    THUDScene s;
    auto* strings = s.Add<TGLHUDStrings>("Strings");
    auto* hud = s.AddText<TGLHUDText>("Hud", "A");
    strings->SetBitmapFont(s.font);
    EXPECT_EQ(s.font->UserCount(), 2);
    delete s.font;
    // Keeps the scene from holding a pointer to the freed font.
    s.font = nullptr;
    EXPECT_EQ(strings->BitmapFont(), nullptr);
    EXPECT_EQ(hud->BitmapFont(), nullptr);
    delete strings;
    delete hud;
    // Rendering still has to work once the font and both of its former users are gone.
    s.Frame();
}

} // namespace
} // namespace vx
