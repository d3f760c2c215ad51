// Drawing with a bitmap font on the off-screen context: where each character lands for every alignment and layout,
// the glyph texture's alpha per mode and its parameters, and what happens without a picture or with a tiny one.
#include "engine/objects/GLBitmapFont.h"

#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Each 8 × 8 cell of the 64 × 64 picture in a colour of its own.
TColor CellColor(int g)
{
    // Red steps by 30 per column and green by 30 per row, so two cells differ by far more than the
    // tolerance of 2 used in Find. Both start at 20, which keeps every cell apart from the black
    // background.
    const int r = 20 + (g % 8) * 30, gr = 20 + (g / 8) * 30, b = 200 - g;
    return static_cast<TColor>(r | (gr << 8) | (b << 16));
}

std::unique_ptr<TBitmap> CellPicture()
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(64, 64);
    for (int g = 0; g < 64; ++g) {
        bitmap->Canvas()->Brush()->SetColor(CellColor(g));
        // Cells are numbered from left to right and from the top row down, so cell 8 starts the
        // second row and cell 56 is at the bottom left.
        const int x = (g % 8) * 8, y = (g / 8) * 8;
        bitmap->Canvas()->FillRect(Rect(x, y, x + 8, y + 8));
    }
    return bitmap;
}

// Screen rectangle in GL pixels, y up, right and top excluded; all zero when nothing was found.
struct TBox {
    int left = 0, bottom = 0, right = 0, top = 0;
    // EXPECT_EQ needs the comparison, and the output operator below makes a failed one print as
    // readable ranges.
    bool operator==(const TBox&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TBox& b)
{
    return os << "[" << b.left << "," << b.right << ") x [" << b.bottom << "," << b.top << ")";
}

// Sets up a view where one unit is one pixel, so text positions and cell sizes can be compared
// directly with the pixels found on screen. Tests draw with a font from CellFont and look for the
// colour of a cell with Find.
class BitmapFontRender : public test::TGLFixture {
protected:
    void SetUp() override
    {
        TGLFixture::SetUp();
        // The render context keeps a pointer to the state cache. Both are members of the fixture,
        // so the cache lives as long as the pointer is used.
        rci.GLStates = &states;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, Width, 0, Height, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        Clear();
    }
    static void Clear()
    {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // A font of the cell picture: 8 × 8 cells, 'A'..'Z' on cells 0.., opaque and nearest, so each drawn pixel
    // shows its cell's colour.
    static std::unique_ptr<TGLBitmapFont> CellFont()
    {
        auto font = std::make_unique<TGLBitmapFont>(nullptr);
        std::unique_ptr<TBitmap> picture = CellPicture();
        font->Glyphs()->Assign(picture.get());
        // Only the cell size is changed from the default of 16. The spacings remain 1, which gives
        // the step of 9 found in the expected boxes, both across and down.
        font->SetCharWidth(8);
        font->SetCharHeight(8);
        font->SetGlyphsAlpha(tiaOpaque);
        font->SetMagFilter(maNearest);
        font->SetMinFilter(miNearest);
        font->Ranges()->Add('A', 'Z');
        return font;
    }
    // Returns the smallest box around all pixels of a colour. If a cell is drawn twice, the box
    // spans both places, so the tests use a character once where its exact position matters.
    TBox Find(TColor color) const
    {
        test::TRGBAImage image = ReadPixels();
        const int r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
        // Starts inside out, so the first match sets all four sides. A right side still at -1
        // means there was no match.
        TBox box{Width, Height, -1, -1};
        for (int row = 0; row < Height; ++row)
            for (int x = 0; x < Width; ++x) {
                const uint8_t* p = image.Pixel(x, row);
                if (std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2) {
                    // Image rows count from the top while GL's y counts from the bottom, so row 0
                    // becomes Height - 1.
                    const int y = Height - 1 - row;
                    box = {std::min(box.left, x), std::min(box.bottom, y), std::max(box.right, x + 1),
                           std::max(box.top, y + 1)};
                }
            }
        return box.right < 0 ? TBox{} : box;
    }

    TGLStateCache states;
    TRenderContextInfo rci;
    const TColorVector white{1, 1, 1, 1};
};

TEST_F(BitmapFontRender, LinesLandAtTheirAlignmentAndLayoutOffsets)
{
    std::unique_ptr<TGLBitmapFont> font = CellFont();
    const TColor a = CellColor(0), b = CellColor(1), c = CellColor(2);
    struct Case {
        std::string text;
        TAlignment alignment;
        TGLTextLayout layout;
        TVector position;
        // An empty box means that the colour must not appear on screen at all.
        TBox boxA, boxB, boxC;
    } cases[] = {
        // "A", CR, LF, "B": the LF draws nothing and does not advance but is measured with the second line (17).
        {"A\r\nB", taLeftJustify, tlTop, {32, 60, 0, 1}, {32, 52, 40, 60}, {32, 43, 40, 51}, {}},
        {"A\r\nB", taRightJustify, tlTop, {32, 60, 0, 1}, {24, 52, 32, 60}, {15, 43, 23, 51}, {}},
        // Round(-4) and Round(-8.5), halves to even.
        {"A\r\nB", taCenter, tlTop, {32, 60, 0, 1}, {28, 52, 36, 60}, {24, 43, 32, 51}, {}},
        // Three lines: h = 3 * (8 + 1) - 1 = 26.
        {"A\rB\rC", taLeftJustify, tlBottom, {8, 0, 0, 1}, {8, 18, 16, 26}, {8, 9, 16, 17}, {8, 0, 16, 8}},
        // Two lines: h = 17, Round(8.5) = 8.
        {"A\rB", taLeftJustify, tlCenter, {8, 20, 0, 1}, {8, 20, 16, 28}, {8, 11, 16, 19}, {}},
        // A tab is skipped without advance; a space advances by its width and HSpace.
        {"A\tB C", taLeftJustify, tlTop, {2, 40, 0, 1}, {2, 32, 10, 40}, {11, 32, 19, 40}, {29, 32, 37, 40}},
    };
    for (const Case& k : cases) {
        // Without clearing, the cells of the previous case would still be there and would widen
        // the boxes found.
        Clear();
        // In the tab case 'A' starts at 2 and 'B' at 2 + 9 = 11. The space adds another 9, so 'C'
        // starts at 11 + 9 + 9 = 29; a tab that advanced would push both to the right.
        font->RenderString(rci, k.text, k.alignment, k.layout, white, &k.position);
        SCOPED_TRACE(k.text + " alignment " + std::to_string(k.alignment) + " layout " + std::to_string(k.layout));
        EXPECT_EQ(Find(a), k.boxA);
        EXPECT_EQ(Find(b), k.boxB);
        EXPECT_EQ(Find(c), k.boxC);
    }
}

TEST_F(BitmapFontRender, ReverseYDrawsDownwardButLinesStillStepDown)
{
    std::unique_ptr<TGLBitmapFont> font = CellFont();
    // Turned off first, so the check after TextOut can tell restored state from state that was
    // merely left on.
    glDisable(GL_TEXTURE_2D);
    font->TextOut(rci, 10, 30, "A\rB", white);
    // The cell extends from the given y towards larger y, 30 to 38, while the second line starts 9
    // lower at 21. With this fixture's y pointing up, the glyphs therefore stand above the
    // starting point.
    EXPECT_EQ(Find(CellColor(0)), (TBox{10, 30, 18, 38}));
    EXPECT_EQ(Find(CellColor(1)), (TBox{10, 21, 18, 29}));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << "TextOut restores the enables";

    font->RenderString(rci, "A", taLeftJustify, tlTop, white);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D)) << "RenderString leaves them set";
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
}

TEST_F(BitmapFontRender, AnUncoveredCharacterDrawsTheCornerTexelAtFullWidth)
{
    std::unique_ptr<TGLBitmapFont> font = CellFont();
    // The position is the top left of the text, so a full cell covers 4 to 12 across and 32 to 40
    // up.
    const TVector at{4, 40, 0, 1};
    font->RenderString(rci, "a", taLeftJustify, tlTop, white, &at);
    // The zero rectangle is texel (0, 0): the picture's bottom-left pixel, in cell 56.
    EXPECT_EQ(Find(CellColor(56)), (TBox{4, 32, 12, 40}));
}

TEST_F(BitmapFontRender, AUtf8CharacterDrawsTheCellOfItsCodePageCode)
{
    std::unique_ptr<TGLBitmapFont> font = CellFont();
    // Puts one character, code 200, on a cell far from the letters, so its colour can come from
    // this range alone.
    font->Ranges()->Add(static_cast<char>(200), static_cast<char>(200))->SetStartGlyphIdx(40);
    const TVector at{4, 40, 0, 1};
    font->RenderString(rci, "A\xC3\x88", taLeftJustify, tlTop, white, &at);
    // 'A' starts at 4, so the next character starts at 4 + 9 = 13. The two UTF-8 bytes must
    // therefore count as one character, with one cell and one advance.
    EXPECT_EQ(Find(CellColor(40)), (TBox{13, 32, 21, 40}));
}

TEST_F(BitmapFontRender, GoldensOfAlignedLinesAndOfTheOverlayForm)
{
    std::unique_ptr<TGLBitmapFont> font = CellFont();
    font->SetHSpace(2);
    const TVector left{0, 62, 0, 1}, centre{32, 40, 0, 1}, right{64, 18, 0, 1};
    font->RenderString(rci, "AB\rCDE", taLeftJustify, tlTop, white, &left);
    // The text colour multiplies the texture, so this block has its green halved. Its cells no
    // longer match CellColor and are checked by the golden image alone.
    font->RenderString(rci, "FG\rHIJ", taCenter, tlTop, TColorVector{1, 0.5f, 1, 1}, &centre);
    font->RenderString(rci, "KL\rMNO", taRightJustify, tlTop, white, &right);
    VX_EXPECT_GOLDEN("bitmap_font_aligned");
    // Hand-derived: "DE" of the left block ends at 8 + 2 + 8 + 2 + 8 = 28, one line (9) below the top at 62.
    EXPECT_EQ(Find(CellColor(4)), (TBox{20, 45, 28, 53}));
    // "O" ends at the right edge.
    EXPECT_EQ(Find(CellColor(14)), (TBox{56, 1, 64, 9}));

    Clear();
    font->TextOut(rci, 3, 5, "PQ\rRS", white);
    VX_EXPECT_GOLDEN("bitmap_font_textout");
    // 'Q' starts at 3 + 8 + 2 = 13. The second line starts at 5 - 9 = -4, so half of it lies below
    // the screen.
    EXPECT_EQ(Find(CellColor(16)), (TBox{13, 5, 21, 13}));
}

TEST_F(BitmapFontRender, NothingToDrawAllocatesNoTexture)
{
    std::unique_ptr<TGLBitmapFont> font = CellFont();
    // An empty text returns before the texture is built, so the handle stays 0 and the font stays
    // marked as modified. A font without a picture behaves the same with a real text.
    font->RenderString(rci, "", taLeftJustify, tlTop, white);
    EXPECT_EQ(font->TextureHandle()->Handle(), 0u);
    EXPECT_TRUE(font->TextureModified());
    TGLBitmapFont empty(nullptr);
    empty.RenderString(rci, "AB", taLeftJustify, tlTop, white);
    EXPECT_EQ(empty.TextureHandle()->Handle(), 0u);

    font->RenderString(rci, "A", taLeftJustify, tlTop, white);
    EXPECT_NE(font->TextureHandle()->Handle(), 0u);
    EXPECT_FALSE(font->TextureModified());
    EXPECT_EQ(font->TextureWidth(), 64);
    // Freeing also marks the texture as modified, so a later draw has to build it again.
    font->FreeTextureHandle();
    EXPECT_EQ(font->TextureHandle()->Handle(), 0u);
    EXPECT_TRUE(font->TextureModified());
}

TEST_F(BitmapFontRender, TextureParametersFollowTheFilters)
{
    std::unique_ptr<TGLBitmapFont> font = CellFont();
    // Listed in the order of the TGLMinFilter values, since the loop turns its index into that
    // type.
    const GLint minFilters[] = {GL_NEAREST,
                                GL_LINEAR,
                                GL_NEAREST_MIPMAP_NEAREST,
                                GL_LINEAR_MIPMAP_NEAREST,
                                GL_NEAREST_MIPMAP_LINEAR,
                                GL_LINEAR_MIPMAP_LINEAR};
    for (int m = 0; m < 6; ++m) {
        font->SetMinFilter(static_cast<TGLMinFilter>(m));
        // Alternates between the two filters, so each round changes both settings on a font whose
        // texture already exists.
        font->SetMagFilter(m % 2 == 0 ? maLinear : maNearest);
        font->RenderString(rci, "A", taLeftJustify, tlTop, white);
        // Parameters are queried from the bound texture, so the font's texture is bound for the
        // checks and released afterwards.
        glBindTexture(GL_TEXTURE_2D, font->TextureHandle()->Handle());
        GLint value = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
        EXPECT_EQ(value, minFilters[m]);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
        EXPECT_EQ(value, m % 2 == 0 ? GL_LINEAR : GL_NEAREST);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
        EXPECT_EQ(value, GL_REPEAT);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
        EXPECT_EQ(value, GL_REPEAT);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // 4 is GL's initial value. Building the texture must leave it in place, or later uploads by
    // other code would read their rows with the wrong padding.
    EXPECT_EQ(alignment, 4);
}

// A 4 × 4 picture whose top row is red, black, white and grey 64; the rest grey.
std::unique_ptr<TBitmap> AlphaPicture()
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(4, 4);
    bitmap->Canvas()->Brush()->SetColor(static_cast<TColor>(0x404040));
    bitmap->Canvas()->FillRect(Rect(0, 0, 4, 4));
    // Colours hold red in the lowest byte, so 0x0000FF is red.
    const TColor top[4] = {static_cast<TColor>(0x0000FF), static_cast<TColor>(0), static_cast<TColor>(0xFFFFFF),
                           static_cast<TColor>(0x404040)};
    for (int x = 0; x < 4; ++x)
        bitmap->Canvas()->SetPixels(x, 0, top[x]);
    return bitmap;
}

TEST_F(BitmapFontRender, TheGlyphAlphaFollowsItsMode)
{
    struct Case {
        TGLTextureImageAlpha mode;
        // Intensity is the mean of the three channels: red gives 255 / 3 = 85. The square-root
        // mode turns this into 255 * sqrt(85 / 255), about 147, and grey 64 into about 128.
        int alpha[4]; // red, black, white, grey
    } cases[] = {
        {tiaDefault, {0, 255, 255, 255}}, // the top-left colour is transparent
        {tiaTopLeftPointColorTransparent, {0, 255, 255, 255}},
        {tiaAlphaFromIntensity, {85, 0, 255, 64}},
        {tiaLuminance, {85, 0, 255, 64}},
        {tiaSuperBlackTransparent, {255, 0, 255, 255}},
        {tiaLuminanceSqrt, {147, 0, 255, 128}}, // 255 * sqrt(i / 255)
        {tiaOpaque, {255, 255, 255, 255}},
    };
    std::unique_ptr<TBitmap> picture = AlphaPicture();
    for (const Case& c : cases) {
        // A new font for each mode makes sure that the texture read back was built with that mode.
        TGLBitmapFont font(nullptr);
        font.Glyphs()->Assign(picture.get());
        font.SetGlyphsAlpha(c.mode);
        font.Ranges()->Add('A', 'A');
        // The text itself does not matter here; drawing it is what builds the texture.
        font.RenderString(rci, "A", taLeftJustify, tlTop, white);
        ASSERT_EQ(font.TextureWidth(), 4);
        ASSERT_EQ(font.TextureHeight(), 4);
        std::vector<uint8_t> texels(4 * 4 * 4);
        glBindTexture(GL_TEXTURE_2D, font.TextureHandle()->Handle());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        // The picture's top row is the texture's last row (t = 1).
        const uint8_t* top = &texels[3 * 4 * 4];
        for (int x = 0; x < 4; ++x)
            EXPECT_NEAR(top[x * 4 + 3], c.alpha[x], 1) << "mode " << c.mode << " pixel " << x;
        // The first pixel is red and has alpha 0 in some modes. Its colour must survive even then.
        EXPECT_EQ(top[0], 255); // colours are kept
        EXPECT_EQ(top[1], 0);
    }
}

TEST_F(BitmapFontRender, UnsupportedAlphaModesRaiseAndLeaveTheTextureToBeBuilt)
{
    std::unique_ptr<TGLBitmapFont> font = CellFont();
    for (TGLTextureImageAlpha mode :
         {tiaInverseLuminance, tiaInverseLuminanceSqrt, tiaBottomRightPointColorTransparent}) {
        font->SetGlyphsAlpha(mode);
        // Marks the texture as outdated explicitly, so the draw has to try to build it with the
        // new mode.
        font->Invalidate();
        EXPECT_THROW(font->RenderString(rci, "A", taLeftJustify, tlTop, white), EAssertionFailed) << mode;
        // The mark may be cleared only after a complete build. If it were cleared before the
        // exception, a later draw would use an unfinished texture.
        EXPECT_TRUE(font->TextureModified());
    }
    Clear();
    // The same font must recover once it has a supported mode, with no other step between the
    // failures and this draw.
    font->SetGlyphsAlpha(tiaOpaque);
    const TVector at{0, 8, 0, 1};
    font->RenderString(rci, "A", taLeftJustify, tlTop, white, &at);
    EXPECT_FALSE(font->TextureModified());
    EXPECT_EQ(Find(CellColor(0)), (TBox{0, 0, 8, 8}));
}

TEST_F(BitmapFontRender, APictureNarrowerThanACellDrawsItsCornerTexel)
{
    TGLBitmapFont font(nullptr);
    std::unique_ptr<TBitmap> picture = AlphaPicture();
    // Pixel (0, 3) is the bottom left of the 4 × 4 picture and so texel (0, 0). Its green appears
    // nowhere else in the picture.
    picture->Canvas()->SetPixels(0, 3, static_cast<TColor>(0x00FF00));
    font.Glyphs()->Assign(picture.get());
    font.SetGlyphsAlpha(tiaOpaque);
    font.SetMagFilter(maNearest);
    font.SetMinFilter(miNearest);
    font.Ranges()->Add('A', 'Z');
    // A 4-pixel picture has no room for a 16-pixel cell, and 4 / 16 is 0. Dividing a glyph index
    // by this count to find its row would fail, so drawing has to handle the case separately.
    EXPECT_EQ(font.GlyphColumns(), 0);
    const TVector at{20, 30, 0, 1};
    font.RenderString(rci, "AB", taLeftJustify, tlTop, white, &at);
    // The two cells cover 20 to 36 and 37 to 53, and the box spans both with the one-pixel gap
    // between them. The height is the default 16, from 30 down to 14.
    EXPECT_EQ(Find(static_cast<TColor>(0x00FF00)), (TBox{20, 14, 53, 30}));
}

} // namespace
} // namespace vx
