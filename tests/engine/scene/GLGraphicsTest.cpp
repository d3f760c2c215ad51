// The engine's RGBA bitmap: sizes, every assignment path, the pixel processing, the upload and the read-back.
#include "engine/scene/GLGraphics.h"

#include "rtl/graphics/PngImage.h"
#include "support/GLFixture.h"
#include "support/GLStub.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace vx {
namespace {

using test::TGLFixture;
using test::TGLStub;

// Runs the action and hands back the text of the EAssertionFailed it throws, or "no assertion"
// when it returns normally. Exceptions of other types pass through and fail the calling test.
std::string AssertionText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EAssertionFailed& e) {
        return e.Message();
    }
    return "no assertion";
}

// compare() limits the range to the text's own length, so a text shorter than the prefix is simply
// unequal and nothing throws.
bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(GLBitmap32, WidthIsRoundedUpToAMultipleOf4WithoutWrapping)
{
    TGLBitmap32 bitmap;
    // The height stays 0 through this loop, so the large widths need no pixel memory. 65537 needs
    // more than 16 bits: cut to 16 it would be 1 and end up as 4 instead of 65540.
    struct TCase {
        int32_t Set, Stored;
    } cases[] = {{130, 132}, {128, 128}, {65537, 65540}, {1, 4}, {0, 0}};
    for (const TCase& c : cases) {
        bitmap.SetWidth(c.Set);
        EXPECT_EQ(bitmap.Width(), c.Stored) << c.Set;
    }
    EXPECT_TRUE(StartsWith(AssertionText([&] { bitmap.SetWidth(-1); }), "Assertion failure"));
    // No multiple of 4 fits 32 bits above 2147483644: refused, not wrapped.
    bitmap.SetWidth(8);
    for (int32_t tooWide : {2147483645, 2147483647}) {
        EXPECT_TRUE(StartsWith(AssertionText([&] { bitmap.SetWidth(tooWide); }), "Assertion failure")) << tooWide;
        // The width set before is still there, so the refusal comes before anything is stored.
        EXPECT_EQ(bitmap.Width(), 8) << tooWide;
    }
    EXPECT_TRUE(StartsWith(AssertionText([&] { bitmap.SetHeight(-1); }), "Assertion failure"));
    // The largest multiple of 4 an int32_t can hold, 4 × 536870911. It is accepted because the
    // height is still 0.
    bitmap.SetWidth(2147483644);
    EXPECT_EQ(bitmap.Width(), 2147483644) << "no pixels yet: only the size is kept";
    bitmap.SetWidth(0);
    bitmap.SetWidth(8);
    bitmap.SetHeight(3);
    EXPECT_EQ(bitmap.DataSize(), 8 * 3 * 4);
    ASSERT_NE(bitmap.Data(), nullptr);
    // The offset counts pixels, not bytes: two rows of 8 pixels.
    EXPECT_EQ(bitmap.ScanLine(2), bitmap.Data() + 16);
    // 65540 × 5000 pixels exceed the pixel arrays' bound: refused before anything is allocated.
    bitmap.SetWidth(65540);
    // The width alone was accepted, since 65540 × 3 is only 196620 pixels. The new height would
    // make 327700000, and the failed call must leave the old height in place.
    EXPECT_TRUE(StartsWith(AssertionText([&] { bitmap.SetHeight(5000); }), "Assertion failure"));
    EXPECT_EQ(bitmap.Height(), 3);

    TGLBitmap32 blank;
    // Set before the sizes, because giving a bitmap both a width and a height is what allocates
    // its buffer.
    blank.Blank = true;
    blank.SetWidth(10);
    blank.SetHeight(10);
    // The rounding applies to blank bitmaps too: 10 becomes 12, so the size is 480 bytes.
    EXPECT_EQ(blank.DataSize(), 12 * 10 * 4);
    EXPECT_EQ(blank.Data(), nullptr) << "a blank bitmap has a size but no buffer";
    EXPECT_EQ(blank.Create32BitsBitmap(), nullptr);
    blank.Assign(nullptr);
    blank.Blank = false;
    blank.SetWidth(4);
    blank.SetHeight(1);
    EXPECT_NE(blank.Data(), nullptr) << "after Assign(nil) a new size allocates a fresh buffer";
}

// A 4 × 2 platform bitmap: top row red, blue, green, white; bottom row black.
std::unique_ptr<TBitmap> SmallBitmap(TPixelFormat format, int32_t width = 4)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(format);
    bitmap->SetSize(width, 2);
    // The bytes are in blue, green, red, alpha order, so {0, 0, 255, 200} is red. Each top pixel
    // has its own alpha, which shows both whether alpha survived a path and which pixel it came
    // from.
    const TBGRA top[4] = {{0, 0, 255, 200}, {255, 0, 0, 201}, {0, 255, 0, 202}, {255, 255, 255, 203}};
    // The modulo keeps the index inside the four colours for other widths; a width of 3 gives red,
    // blue, green.
    for (int32_t x = 0; x < width; ++x) {
        bitmap->SetPixelBGRA(x, 0, top[x % 4]);
        bitmap->SetPixelBGRA(x, 1, TBGRA{0, 0, 0, 255});
    }
    // Callers pass .get() of the returned temporary straight into a call. The bitmap lives until
    // the end of that statement, so the pointer must not be kept for later.
    return bitmap;
}

// Assign chooses its path by the class and pixel format of the source, so each block feeds one
// kind of source to a fresh bitmap. Buffer row 0 is the bottom of the picture unless the reverse
// flag is set, which is why the top row's colours are mostly looked for in ScanLine(1).
TEST(GLBitmap32, EveryAssignPath)
{
    const TGLPixel32 red{255, 0, 0, 255}, blue{0, 0, 255, 255}, black{0, 0, 0, 255};
    {
        SCOPED_TRACE("24-bit bitmap: its top row becomes the last buffer row");
        TGLBitmap32 b;
        b.Assign(SmallBitmap(pf24bit).get());
        ASSERT_EQ(b.Width(), 4);
        ASSERT_EQ(b.Height(), 2);
        EXPECT_EQ(b.ScanLine(1)[0], red);
        EXPECT_EQ(b.ScanLine(1)[1], blue);
        EXPECT_EQ(b.ScanLine(0)[0], black);
        // The flag is read while assigning, so the source has to be assigned again for it to have
        // an effect.
        b.VerticalReverseOnAssignFromBitmap = true;
        b.Assign(SmallBitmap(pf24bit).get());
        EXPECT_EQ(b.ScanLine(0)[0], red) << "reversed: the top row is buffer row 0";
    }
    {
        SCOPED_TRACE("32-bit bitmap keeps alpha");
        TGLBitmap32 b;
        b.Assign(SmallBitmap(pf32bit).get());
        // The source pixel is {255, 0, 0, 201} in B, G, R, A order; red and blue change places and
        // alpha is carried over.
        EXPECT_EQ(b.ScanLine(1)[1], (TGLPixel32{0, 0, 255, 201}));
    }
    {
        SCOPED_TRACE("a width of 3 is stretched to 4 through a 24-bit bitmap");
        TGLBitmap32 b;
        b.Assign(SmallBitmap(pf32bit, 3).get());
        ASSERT_EQ(b.Width(), 4);
        EXPECT_EQ(b.ScanLine(1)[0], red);
        // The source pixel had alpha 200. A 24-bit bitmap has no room for it, so a width that must
        // be stretched loses its transparency.
        EXPECT_EQ(b.ScanLine(1)[0].a, 255) << "the 24-bit path is opaque";
    }
    {
        SCOPED_TRACE("a paletted bitmap is drawn into a 24-bit one");
        TGLBitmap32 b;
        b.Assign(SmallBitmap(pf8bit).get());
        EXPECT_EQ(b.Width(), 4);
        EXPECT_EQ(b.ScanLine(1)[0], red);
    }
    {
        SCOPED_TRACE("a PNG image is a 32-bit bitmap");
        TPngImage png;
        png.Assign(SmallBitmap(pf32bit).get());
        TGLBitmap32 b;
        b.Assign(&png);
        EXPECT_EQ(b.ScanLine(1)[3], (TGLPixel32{255, 255, 255, 203}));
    }
    {
        SCOPED_TRACE("raster TBitmap32");
        TBitmap32 raster;
        raster.SetSize(4, 2);
        raster.Clear(Color32(1, 2, 3, 4));
        // One pixel differs from the fill, so a missing or doubled vertical flip shows up as the
        // two colours in the wrong rows.
        raster.SetPixel(0, 0, Color32(9, 8, 7, 6));
        TGLBitmap32 b;
        b.Assign(&raster);
        EXPECT_EQ(b.ScanLine(1)[0], (TGLPixel32{9, 8, 7, 6}));
        EXPECT_EQ(b.ScanLine(0)[0], (TGLPixel32{1, 2, 3, 4}));
        raster.SetSize(3, 1);
        // Unlike a platform bitmap, a raster whose width is not a multiple of 4 is refused, not
        // stretched.
        EXPECT_TRUE(StartsWith(AssertionText([&] { b.Assign(&raster); }), "Assertion failure"));
    }
    {
        SCOPED_TRACE("another TGLBitmap32: size, Blank and pixels, not the reverse flag");
        TGLBitmap32 source;
        source.VerticalReverseOnAssignFromBitmap = true;
        source.Assign(SmallBitmap(pf24bit).get());
        TGLBitmap32 b;
        b.Assign(&source);
        // The flag belongs to the target and describes its own later assignments from platform
        // bitmaps.
        EXPECT_FALSE(b.VerticalReverseOnAssignFromBitmap);
        EXPECT_EQ(b.DataSize(), 32);
        // The source was filled reversed, so red is in its row 0. The copy takes the rows as they
        // stand and does not flip them again.
        EXPECT_EQ(b.ScanLine(0)[0], red);
        b.Assign(nullptr);
        EXPECT_TRUE(b.IsEmpty());
        EXPECT_EQ(b.Data(), nullptr);
    }
    {
        SCOPED_TRACE("RGB without swap and back to a platform bitmap");
        TGLBitmap32 b;
        b.AssignFromBitmap24WithoutRGBSwap(SmallBitmap(pf24bit).get());
        EXPECT_EQ(b.ScanLine(1)[0], blue) << "B, G, R bytes taken as R, G, B";
        TGLBitmap32 c;
        c.Assign(SmallBitmap(pf32bit).get());
        // The caller owns the bitmap returned, hence the unique_ptr.
        std::unique_ptr<TBitmap> back(c.Create32BitsBitmap());
        EXPECT_EQ(back->PixelFormat(), pf32bit);
        // Assign put the top row into the last buffer row and the way back undoes that, so (1, 0)
        // is again the blue pixel with its alpha of 201.
        EXPECT_EQ(back->GetPixelBGRA(1, 0), (TBGRA{255, 0, 0, 201}));
        EXPECT_EQ(back->GetPixelBGRA(1, 1), (TBGRA{0, 0, 0, 255}));
    }
    TStringList foreign;
    TGLBitmap32 b;
    // A source class that no path handles ends in a conversion error, not in an assertion.
    EXPECT_THROW(b.Assign(&foreign), EConvertError);
    // This entry point takes 24-bit bitmaps only; it does not convert other formats as Assign
    // does.
    EXPECT_THROW(b.AssignFromBitmap24WithoutRGBSwap(SmallBitmap(pf32bit).get()), EAssertionFailed);
}

// The operations run one after another on the same bitmap, so the expected alphas depend on their
// order.
TEST(GLBitmap32, AlphaOperations)
{
    TGLBitmap32 b;
    b.Assign(SmallBitmap(pf24bit).get());
    b.SetAlphaTransparentForColor(clBlack);
    EXPECT_EQ(b.ScanLine(0)[2].a, 0) << "pure black only";
    EXPECT_EQ(b.ScanLine(1)[0].a, 255);
    // The alpha of 7 in the key plays no part in the match: the red pixel has alpha 255 and is
    // still found.
    b.SetAlphaTransparentForColor(TGLPixel32{255, 0, 0, 7});
    EXPECT_EQ(b.ScanLine(1)[0].a, 0);
    // This black pixel was made transparent by the first call and is opaque again. Pixels that do
    // not match are set to 255, so a second key replaces the first instead of adding to it.
    EXPECT_EQ(b.ScanLine(0)[0].a, 255);
    b.SetAlphaFromIntensity();
    // The intensity is the mean of the three channels: (255 + 0 + 0) / 3 = 85.
    EXPECT_EQ(b.ScanLine(1)[0].a, 85);
    b.SetAlphaToFloatValue(0.5f);
    // 0.5 × 255 = 127.5, and the fraction is cut off.
    EXPECT_EQ(b.ScanLine(1)[3].a, 127);
    b.InvertAlpha();
    EXPECT_EQ(b.ScanLine(1)[3].a, 128);
    b.SqrtAlpha();
    // The root is taken of the colour's intensity, not of the alpha already there. White and black
    // both had alpha 128 after the inversion, yet they end at 255 and 0.
    EXPECT_EQ(b.ScanLine(1)[3].a, 255) << "white: the root of 255";
    EXPECT_EQ(b.ScanLine(0)[3].a, 0);
}

TEST(GLBitmap32, NormalMapsAndDownSampling)
{
    TGLBitmap32 flat;
    flat.SetWidth(4);
    flat.SetHeight(4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            flat.ScanLine(y)[x] = TGLPixel32{10, 77, 20, 0};
    // The height is read from green, which is 77 everywhere, so both slopes are 0 and the normal
    // is (0, 0, 1). Stored as 127 × n + 128 that gives 128, 128, 255, and the alpha of 0 is
    // overwritten with 255.
    flat.GrayScaleToNormalMap(2.0f, false, false);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(flat.ScanLine(y)[x], (TGLPixel32{128, 128, 255, 255}));

    TGLBitmap32 slope;
    slope.SetWidth(4);
    slope.SetHeight(1);
    for (int32_t x = 0; x < 4; ++x)
        slope.ScanLine(0)[x] = TGLPixel32{0, uint8_t(10 * x), 0, 0};
    // Green rises by 10 per pixel. 127 / √2 is about 89.8, so x is stored as 128 - 89.8 = 38.2,
    // rounded to 38, and z as 217.8, rounded to 218.
    slope.GrayScaleToNormalMap(0.05f, false, true);
    // Central difference 0.05 × (10 - 30) = -1: normal (-1, 0, 1) / √2 × 127, shifted by 128.
    EXPECT_EQ(slope.ScanLine(0)[1], (TGLPixel32{38, 128, 218, 255}));

    TGLBitmap32 normals;
    normals.SetWidth(4);
    normals.SetHeight(1);
    // 128 stands for 0 in a stored normal, so this is a vector without a length to divide by.
    normals.ScanLine(0)[0] = TGLPixel32{128, 128, 128, 9};
    // Decoded this is (64, 0, 0). Scaled to length 127 it is stored as 127 + 128 = 255 in x, and
    // alpha keeps its 9.
    normals.ScanLine(0)[1] = TGLPixel32{192, 128, 128, 9};
    normals.NormalizeNormalMap();
    EXPECT_EQ(normals.ScanLine(0)[0], (TGLPixel32{128, 128, 128, 9})) << "a zero vector stays";
    EXPECT_EQ(normals.ScanLine(0)[1], (TGLPixel32{255, 128, 128, 9}));

    TGLBitmap32 thin;
    thin.SetWidth(8);
    thin.SetHeight(1);
    thin.DownSampleByFactor2();
    EXPECT_EQ(thin.Width(), 8) << "one pixel high: nothing";

    TGLBitmap32 wide;
    // The odd height matters: 3 rows halve to 1 and the last row is dropped. Had its green of 200
    // been used, the expected 50 would not come out.
    wide.SetWidth(132);
    wide.SetHeight(3);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 132; ++x)
            wide.ScanLine(y)[x] = TGLPixel32{uint8_t(x), uint8_t(y * 100), 4, uint8_t(x < 2 ? 255 : 0)};
    wide.DownSampleByFactor2();
    EXPECT_EQ(wide.Width(), 66) << "stored as it is, not a multiple of 4";
    EXPECT_EQ(wide.Height(), 1);
    EXPECT_EQ(wide.DataSize(), 66 * 4);
    EXPECT_EQ(wide.ScanLine(0)[0], (TGLPixel32{0, 50, 4, 255}));  // (0 + 1 + 0 + 1) >> 2, (0 + 0 + 100 + 100) >> 2
    EXPECT_EQ(wide.ScanLine(0)[65], (TGLPixel32{130, 50, 4, 0})); // (130 + 131 + 130 + 131) >> 2
}

TEST(GLBitmap32, GammaAndBrightnessTables)
{
    uint8_t rgb[6] = {0, 128, 250, 255, 10, 200};
    // The count is in pixels, so 2 covers all six bytes. A gamma of 0.05 would mean exponent 20,
    // but it is held at 10: 250 becomes 209, where 20 would give 172.
    GammaCorrectRGBArray(rgb, 2, 0.05f);
    for (int i = 0; i < 6; ++i) {
        // The array was corrected in place, so the inputs are repeated here to compute the
        // expected values.
        const int original[6] = {0, 128, 250, 255, 10, 200};
        EXPECT_EQ(rgb[i], int(std::nearbyint(std::pow(original[i] / 255.0, 10.0) * 255))) << "exponent 10 below 0.1";
    }
    uint8_t bright[4] = {100, 200, 1, 77};
    BrightenRGBA32Array(bright, 1, 2.0f);
    EXPECT_EQ(bright[0], 200);
    // 200 × 2 = 400 is held at 255 and does not wrap to 144.
    EXPECT_EQ(bright[1], 255);
    EXPECT_EQ(bright[2], 2);
    EXPECT_EQ(bright[3], 77) << "alpha untouched";
    EXPECT_THROW(GammaCorrectRGBArray(rgb, 1, 0), EAssertionFailed);
    EXPECT_THROW(BrightenRGBArray(rgb, 1, -1), EAssertionFailed);
    GammaCorrectRGBArray(nullptr, 0, 0); // nothing for no pixels, not even the check
    uint8_t bgr[6] = {1, 2, 3, 4, 5, 6}, rgba[8] = {};
    BGR24ToRGBA32(bgr, rgba, 2);
    EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 8), (std::vector<uint8_t>{3, 2, 1, 255, 6, 5, 4, 255}));
}

// Adds nothing to TBitmap but a class reference of its own, so that a lookup can tell the second
// registration from the first.
class TPictureFormatsTest : public TBitmap {
    VX_CLASS(TPictureFormatsTest, TBitmap)
public:
    TPictureFormatsTest() = default;
};

TEST(GLBitmap32, FindGraphicClassForExtensionTakesTheFirstRegistration)
{
    // Case and the leading dot make no difference to the lookup, as this and the next line show.
    EXPECT_EQ(FindGraphicClassForExtension(".PNG"), TPngImage::StaticClass());
    EXPECT_EQ(FindGraphicClassForExtension("bmp"), TBitmap::StaticClass());
    EXPECT_EQ(FindGraphicClassForExtension(""), nullptr);
    EXPECT_EQ(FindGraphicClassForExtension(".xyz"), nullptr);
    TPicture::RegisterFileFormat("fgtest", "First", TBitmap::StaticClass());
    TPicture::RegisterFileFormat("fgtest", "Second", TPictureFormatsTest::StaticClass());
    EXPECT_EQ(FindGraphicClassForExtension("fgtest"), TBitmap::StaticClass());
    // With two entries for one extension the two lookups disagree: this one returns the latest,
    // FindGraphicClassForExtension the earliest.
    EXPECT_EQ(TPicture::GraphicClassForExtension("fgtest"), TPictureFormatsTest::StaticClass());
    TStringList formats;
    GetRegisteredPictureFormats(&formats);
    // Each row is "extension=description" with the class in the object slot; the newest
    // registration is last.
    EXPECT_EQ(formats.Strings(formats.Count() - 1), "fgtest=Second");
    EXPECT_EQ(ListObjectAsClass(formats.Objects(formats.Count() - 1)), TPictureFormatsTest::StaticClass());
    TPicture::UnregisterGraphicClass(TPictureFormatsTest::StaticClass());
    // The first entry was registered with TBitmap: remove just that one, leaving "bmp" and every other row in its
    // place (other classes register "bmp" too).
    const auto all = TPicture::FileFormats();
    // Unregistering works by class and would take the other TBitmap formats along, so the whole
    // list is emptied and built again. The loop runs over a copy because the calls change the
    // registry.
    for (const auto& format : all)
        TPicture::UnregisterGraphicClass(format.GraphicClass);
    // Registering in the saved order matters, since the order decides which class a lookup finds
    // for a shared extension.
    for (const auto& format : all)
        if (format.Extension != "fgtest")
            TPicture::RegisterFileFormat(format.Extension, format.Description, format.GraphicClass);
    EXPECT_EQ(FindGraphicClassForExtension("fgtest"), nullptr);
    EXPECT_EQ(FindGraphicClassForExtension("bmp"), TBitmap::StaticClass());
}

// ---- On a rendering context ----

class GLBitmap32Upload : public TGLFixture {};

// Asks about level 0 of the texture bound at the moment, so the caller must have bound the right
// one. If the query fails, the 0 set here is returned.
GLint BoundTextureSize(GLenum which)
{
    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, which, &value);
    return value;
}

TEST_F(GLBitmap32Upload, SizesFollowTheNonPowerOfTwoSupport)
{
    ASSERT_TRUE(GL_ARB_texture_non_power_of_two);
    TGLBitmap32 b;
    b.SetWidth(300);
    b.SetHeight(200);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    int32_t w = 0, h = 0;
    b.RegisterAsOpenGLTexture(GL_TEXTURE_2D, miLinear, GL_RGBA, w, h);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
    EXPECT_EQ(BoundTextureSize(GL_TEXTURE_WIDTH), 300);

    // The extension flag is a global that other tests read, so it is switched off for this one
    // upload and put back before anything is checked. Without it each side goes up to the next
    // power of two: 300 to 512 and 200 to 256.
    GL_ARB_texture_non_power_of_two = false;
    b.RegisterAsOpenGLTexture(GL_TEXTURE_2D, miLinear, GL_RGBA, w, h);
    GL_ARB_texture_non_power_of_two = true;
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 256);
    EXPECT_EQ(BoundTextureSize(GL_TEXTURE_WIDTH), 512);
    EXPECT_EQ(BoundTextureSize(GL_TEXTURE_HEIGHT), 256);

    // The same texture is uploaded again with the flag back on, and its level 0 returns from 512
    // to 300. This overload does not report the size.
    b.RegisterAsOpenGLTexture(GL_TEXTURE_2D, miLinearMipmapLinear, GL_RGBA);
    EXPECT_EQ(BoundTextureSize(GL_TEXTURE_WIDTH), 300);
    glDeleteTextures(1, &texture);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLBitmap32Upload, AssignFromTexture2DReadsRowsOfAWidthThatIsNotAMultipleOf4)
{
    // textures[1] is the source, while textures[0] is bound during the call so that the restored
    // binding can be told from the source.
    GLuint textures[2] = {0, 0};
    glGenTextures(2, textures);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    std::vector<uint8_t> pixels(30 * 2 * 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 30; ++x) {
            uint8_t* p = &pixels[(y * 30 + x) * 4];
            // Red holds the column and green the row, so a misplaced texel names where it came
            // from.
            p[0] = uint8_t(x);
            p[1] = uint8_t(100 + y);
            p[2] = 7;
            p[3] = 255;
        }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 30, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    TGLBitmap32 b;
    // The 30 texels of a row go into buffer rows of 32. Packed tightly, the second row would begin
    // at pixel 30, and ScanLine(1)[0] would then read column 2 instead of column 0.
    b.AssignFromTexture2D(textures[1]);
    ASSERT_EQ(b.Width(), 32);
    ASSERT_EQ(b.Height(), 2);
    EXPECT_EQ(b.ScanLine(1)[0], (TGLPixel32{0, 101, 7, 255})) << "the second row starts a whole row further";
    EXPECT_EQ(b.ScanLine(1)[29], (TGLPixel32{29, 101, 7, 255}));
    // Starting at -1 keeps a failed query from passing as the expected 0.
    GLint bound = 0, rowLength = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
    EXPECT_EQ(GLuint(bound), textures[0]) << "the previous binding is restored";
    // The pack row length is context state and would shift the rows of later read-backs if left
    // set.
    EXPECT_EQ(rowLength, 0);
    glDeleteTextures(2, textures);
}

TEST_F(GLBitmap32Upload, ReadPixelsAndDrawPixels)
{
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    TGLBitmap32 b;
    // The rectangle is 10 × 4. Here the width is rounded down to 8, not up to 12, so the read
    // stays inside the rectangle.
    b.ReadPixels(GLRectMake(5, 5, 15, 9));
    ASSERT_EQ(b.Width(), 8);
    ASSERT_EQ(b.Height(), 4);
    EXPECT_EQ(b.ScanLine(3)[7], (TGLPixel32{255, 0, 0, 255}));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x)
            b.ScanLine(y)[x] = TGLPixel32{0, 0, 255, 255};
    // With both matrices at identity, (-1, -1) is the lower-left corner of the viewport, which is
    // where the drawing starts.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    b.DrawPixels(-1, -1);
    const test::TRGBAImage image = ReadPixels();
    // The fixture's image has its top row first, so the bottom-left pixel begins the last row;
    // each pixel takes 4 bytes.
    const uint8_t* corner = &image.Pixels[(static_cast<size_t>(Height - 1) * Width) * 4];
    EXPECT_EQ(corner[2], 255) << "the bottom-left corner is blue";
    EXPECT_EQ(corner[0], 0);
}

// A mipmapped power-of-two texture gets every level from the upload itself, each the rounded mean of the 2 x 2 (on
// a side already 1 long, 2 x 1) texels above it, and keeps generating them when level 0 changes later.
TEST_F(GLBitmap32Upload, MipmapLevelsOfAPowerOfTwoImageAreTheRoundedMeansOfTheLevelAbove)
{
    ASSERT_TRUE(GL_SGIS_generate_mipmap);
    TGLBitmap32 b;
    b.SetWidth(4);
    b.SetHeight(2);
    // Red 0, 1, 2, 3 | 4, 5, 6, 7 over the two rows; green 10 everywhere but 11 in one texel; blue 255 / 0 by row.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x)
            b.ScanLine(y)[x] =
                TGLPixel32{uint8_t(y * 4 + x), uint8_t(x == 3 && y == 1 ? 11 : 10), uint8_t(y == 0 ? 255 : 0), 255};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, 1); // left on by an earlier upload
    b.RegisterAsOpenGLTexture(GL_TEXTURE_2D, miLinearMipmapLinear, GL_RGBA);
    // count must be the full number of texels in level n, because glGetTexImage writes the whole
    // level whatever the vector's size.
    const auto level = [](GLint n, int32_t count) {
        std::vector<TGLPixel32> texels(static_cast<size_t>(count));
        glGetTexImage(GL_TEXTURE_2D, n, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        return texels;
    };
    // Level 1, 2 x 1: (0+1+4+5+2)/4 = 3 and (2+3+6+7+2)/4 = 5 in red; green (10*3+11+2)/4 = 10 (10.75 before the
    // shift); blue (2*255+2)/4 = 128, 127.5 rounded up.
    EXPECT_EQ(level(1, 2), (std::vector<TGLPixel32>{{3, 10, 128, 255}, {5, 10, 128, 255}}));
    // Level 2, 1 x 1, from the 2 x 1 level: (3+5+3+5+2)/4 = 4.
    EXPECT_EQ(level(2, 1), (std::vector<TGLPixel32>{{4, 10, 128, 255}}));
    GLint generate = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, &generate);
    EXPECT_EQ(generate, 1);
    // A later change of level 0 still reaches the small levels.
    const std::vector<TGLPixel32> white(8, TGLPixel32{255, 255, 255, 255});
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
    EXPECT_EQ(level(2, 1), (std::vector<TGLPixel32>{{255, 255, 255, 255}}));
    glDeleteTextures(1, &texture);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Takes the place of glGetIntegerv, so its parameters must match that function: the cast to void*
// removes the compiler's check. Queries other than the texture size limit get 0.
void StubMaxTextureSize(GLenum name, GLint* value)
{
    *value = name == GL_MAX_TEXTURE_SIZE ? 2048 : 0;
}

TEST(GLBitmap32Stub, ALargeImageIsClampedToTheMaximumSizeAndFloatFormatsNeedTexture2D)
{
    TGLStub stub;
    // Both extensions are needed below: the first lets a width of 12 go up unscaled, the second
    // enables the mipmap path.
    stub.ReadDriver("2.1", "GL_ARB_texture_non_power_of_two GL_SGIS_generate_mipmap");
    stub.Override("glGetIntegerv", reinterpret_cast<void*>(&StubMaxTextureSize));
    TGLBitmap32 b;
    b.SetWidth(4096);
    b.SetHeight(2);
    int32_t w = 0, h = 0;
    // Drops the calls recorded so far, so the counts and positions checked next belong to a single
    // upload.
    stub.Clear();
    b.RegisterAsOpenGLTexture(GL_TEXTURE_2D, miLinear, GL_RGBA8, w, h);
    EXPECT_EQ(w, 2048);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(stub.Count("gluScaleImage"), 1);
    EXPECT_EQ(stub.Calls().back(),
              TGLStub::Call("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGBA8, 2048, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, "ptr"));

    stub.Clear();
    b.RegisterAsOpenGLTexture(GL_TEXTURE_2D, miLinearMipmapLinear, GL_RGBA8);
    // 2048 x 2 down to 1 x 1 is twelve levels, given with generation off; generation is on at the end.
    EXPECT_EQ(stub.Count("glTexImage2D"), 12);
    // Guards the fixed positions read below, [1] and size() - 2.
    ASSERT_GE(stub.Calls().size(), 2u);
    EXPECT_EQ(stub.Calls()[1], TGLStub::Call("glTexParameteri", GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, 0))
        << "after the scaling to 2048 wide";
    // Generation has to come on after the last level. Were it on during the upload, the driver
    // would build its own levels when level 0 arrives.
    EXPECT_EQ(stub.Calls().back(), TGLStub::Call("glTexParameteri", GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, 1));
    // 2048 halves to 1 at level 11, while the height reaches 1 at level 1 and stays there.
    EXPECT_EQ(stub.Calls()[stub.Calls().size() - 2],
              TGLStub::Call("glTexImage2D", GL_TEXTURE_2D, 11, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, "ptr"));
    // A side that is not a power of two leaves the levels to the driver.
    b.SetWidth(12);
    stub.Clear();
    b.RegisterAsOpenGLTexture(GL_TEXTURE_2D, miLinearMipmapLinear, GL_RGBA8);
    // The whole list is compared, so there is no scaling and no further level. Generation is
    // switched on before level 0, because it is the arrival of level 0 that makes the driver build
    // the rest.
    EXPECT_EQ(stub.Calls(),
              (std::vector<std::string>{TGLStub::Call("glTexParameteri", GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, 1),
                                        TGLStub::Call("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGBA8, 12, 2, 0, GL_RGBA,
                                                      GL_UNSIGNED_BYTE, "ptr")}));
    // Back above the limit of 2048, so the next upload shows that the clamp also holds when no
    // data is sent.
    b.SetWidth(4096);

    stub.Clear();
    b.RegisterAsOpenGLTexture(GL_TEXTURE_2D, miLinear, 0x8814);
    EXPECT_EQ(stub.Count("gluScaleImage"), 0) << "float formats are allocated without data";
    EXPECT_EQ(stub.Calls().back(),
              TGLStub::Call("glTexImage2D", GL_TEXTURE_2D, 0, 0x8814, 2048, 2, 0, GL_RGBA, GL_FLOAT, "nil"));
    // The target is checked for these formats, and the message is compared so that no other
    // assertion can satisfy the test.
    EXPECT_TRUE(StartsWith(AssertionText([&] { b.RegisterAsOpenGLTexture(GL_TEXTURE_CUBE_MAP, miLinear, 0x881A); }),
                           "ATI Float-type texture must use GL_TEXTURE_2D"));

    TGLBitmap32 empty;
    stub.Clear();
    empty.RegisterAsOpenGLTexture(GL_TEXTURE_2D, miLinear, GL_RGBA8);
    EXPECT_TRUE(stub.Calls().empty()) << "nothing for an empty bitmap";
}

} // namespace
} // namespace vx
