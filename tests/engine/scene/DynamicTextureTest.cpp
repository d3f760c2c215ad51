/*
 * Checks dynamic texture images by running real update cycles and reading the result back from
 * OpenGL. BeginUpdate makes a buffer available through Data, the test writes pixels into it, and
 * the outermost EndUpdate moves them to the texture, where ReadBack fetches them for comparison.
 * TDynamicTexture prepares the texture and its image for the tests that transfer data, and the
 * fill pattern is a formula, so expected texels can be recomputed instead of stored. The clipping
 * test works without the OpenGL fixture because it never begins an update.
 */
#include "engine/scene/GLDynamicTexture.h"

#include "engine/base/OpenGL1x.h"
#include "support/ErrorText.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A texture holding a dynamic image of the given size and format.
struct TDynamicTexture {
    TDynamicTexture(int32_t width, int32_t height, TGLTextureFormat format, bool usePBO) : texture(nullptr)
    {
        // The class name has to be set before Image is called, or the cast below would not find a
        // dynamic image. The resulting pointer is borrowed from the texture.
        texture.SetImageClassName("TGLDynamicTextureImage");
        image = dynamic_cast<TGLDynamicTextureImage*>(texture.Image());
        image->SetWidth(width);
        image->SetHeight(height);
        texture.SetTextureFormat(format);
        texture.SetMinFilter(miLinear);
        image->SetUsePBO(usePBO);
    }

    // The texels of level 0 as RGBA bytes, row 0 first.
    std::vector<uint8_t> ReadBack()
    {
        // Four bytes a texel whatever the stored format, because the read asks for RGBA; a 37 by
        // 30 image needs 4440 bytes. The size comes from the image, so a changed width must have
        // been uploaded before reading back.
        std::vector<uint8_t> texels(static_cast<size_t>(image->Width()) * image->Height() * 4);
        glBindTexture(GL_TEXTURE_2D, texture.Handle());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return texels;
    }

    TGLTexture texture;
    TGLDynamicTextureImage* image = nullptr;
};

// bytesPerPixel must agree with the format, since the test writes through the raw buffer and
// cannot ask the image for its pixel size.
struct TLayoutCase {
    TGLTextureFormat format;
    int bytesPerPixel;
    bool usePBO;
};

class DynamicTextureLayouts : public test::TGLFixture, public ::testing::WithParamInterface<TLayoutCase> {};

// Pixel (x, y) of fill pattern n, in BGR(A) byte order.
uint8_t Channel(int x, int y, int channel, int n)
{
    // The sum wraps to a byte. For pixel (10, 10), channel 2, pattern 0 gives 300, stored as 44,
    // and pattern 1 gives 390, stored as 134. The patterns differ by 90 modulo 256 in each
    // channel, so a texel from the wrong fill cannot match by chance.
    return static_cast<uint8_t>((x * 7 + y * 13 + channel * 50 + n * 90) & 0xFF);
}

void Fill(TGLDynamicTextureImage& image, int bytesPerPixel, int n)
{
    // Rows are packed without padding: in a 37-pixel-wide image of three bytes a pixel, pixel (1,
    // 1) starts at byte 114.
    auto* data = static_cast<uint8_t*>(image.Data());
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            for (int c = 0; c < bytesPerPixel; ++c)
                data[(static_cast<size_t>(y) * image.Width() + x) * bytesPerPixel + c] = Channel(x, y, c, n);
}

TEST_P(DynamicTextureLayouts, DirtyRectangleChangesExactlyItsTexels)
{
    const TLayoutCase p = GetParam();
    if (p.usePBO) {
        // Without the extension the pixel buffer cases stop here as failures rather than going on
        // to test something else.
        ASSERT_TRUE(GL_ARB_pixel_buffer_object || GL_EXT_pixel_buffer_object);
    }
    // An odd width: rows of three-byte pixels are not four-byte aligned.
    TDynamicTexture t(37, 30, p.format, p.usePBO);
    t.image->BeginUpdate();
    EXPECT_EQ(p.usePBO, t.image->HasPixelBuffer());
    EXPECT_EQ(!p.usePBO, t.image->HasClientBuffer());
    Fill(*t.image, p.bytesPerPixel, 0);
    t.image->EndUpdate();
    EXPECT_EQ(t.image->Data(), nullptr);

    t.image->BeginUpdate();
    // The whole buffer receives pattern 1, although just the rectangle is declared dirty. Texels
    // outside it must still show pattern 0, which exposes an upload that is too large.
    Fill(*t.image, p.bytesPerPixel, 1);
    t.image->SetDirtyRectangle(GLRectMake(10, 10, 20, 20));
    t.image->EndUpdate();

    const std::vector<uint8_t> texels = t.ReadBack();
    int wrong = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 37; ++x) {
            // Right and bottom are exclusive, so columns and rows 10 to 19 change: 100 texels in
            // all.
            const int n = x >= 10 && x < 20 && y >= 10 && y < 20 ? 1 : 0;
            const uint8_t* texel = &texels[(static_cast<size_t>(y) * 37 + x) * 4];
            // Stored as B, G, R(, A): read back as R, G, B, A.
            const bool same = texel[0] == Channel(x, y, 2, n) && texel[1] == Channel(x, y, 1, n) &&
                              texel[2] == Channel(x, y, 0, n) &&
                              (p.bytesPerPixel == 3 || texel[3] == Channel(x, y, 3, n));
            // At most three texels are reported by position, while the counter goes on to cover
            // them all.
            if (!same && ++wrong <= 3)
                ADD_FAILURE() << "texel (" << x << ", " << y << ")";
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // Four is OpenGL's default; an upload that altered the alignment for tight three-byte rows
    // must put it back.
    EXPECT_EQ(alignment, 4);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DynamicTextureLayouts,
                         ::testing::Values(TLayoutCase{tfRGBA, 4, true}, TLayoutCase{tfRGBA, 4, false},
                                           TLayoutCase{tfRGB, 3, true}, TLayoutCase{tfRGB, 3, false}));

class DynamicTexture : public test::TGLFixture {};

TEST_F(DynamicTexture, NestedUpdatesShareDataAndOnlyTheOutermostTransfers)
{
    TDynamicTexture t(8, 8, tfRGBA, false);
    t.image->BeginUpdate();
    std::memset(t.image->Data(), 0, 8 * 8 * 4);
    t.image->EndUpdate();

    t.image->BeginUpdate();
    void* outer = t.image->Data();
    t.image->BeginUpdate();
    EXPECT_EQ(t.image->Data(), outer);
    std::memset(outer, 0xFF, 8 * 8 * 4);
    t.image->EndUpdate();
    EXPECT_EQ(t.image->Data(), outer);
    // The buffer already holds 0xFF, but the texture still shows the zeros of the first update, as
    // the inner EndUpdate transfers nothing.
    EXPECT_EQ(t.ReadBack()[0], 0);
    t.image->EndUpdate();
    EXPECT_EQ(t.ReadBack()[0], 0xFF);
}

TEST_F(DynamicTexture, SizeChangeDropsTheBuffers)
{
    for (bool usePBO : {true, false}) {
        TDynamicTexture t(16, 16, tfRGBA, usePBO);
        t.image->BeginUpdate();
        t.image->EndUpdate();
        EXPECT_TRUE(t.image->HasPixelBuffer() || t.image->HasClientBuffer());
        t.image->SetWidth(20);
        // Outside an update the resize releases the buffer at once, without waiting for the next
        // BeginUpdate.
        EXPECT_FALSE(t.image->HasPixelBuffer() || t.image->HasClientBuffer());
        t.image->BeginUpdate();
        std::memset(t.image->Data(), 0x40, 20 * 16 * 4);
        t.image->EndUpdate();
        EXPECT_EQ(t.ReadBack().back(), 0x40);
    }
}

TEST_F(DynamicTexture, ASizeChangeWhileUpdatingKeepsTheDataUntilTheUpdateEnds)
{
    for (bool usePBO : {true, false}) {
        TDynamicTexture t(16, 16, tfRGBA, usePBO);
        t.image->BeginUpdate();
        // The open update keeps its 16 by 16 buffer of 1024 bytes; the next one needs 32 * 16 * 4
        // = 2048.
        t.image->SetWidth(32);
        // Still the buffer handed out; ASan catches it freed.
        std::memset(t.image->Data(), 0x40, 16 * 16 * 4);
        t.image->EndUpdate();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_FALSE(t.image->HasPixelBuffer() || t.image->HasClientBuffer()) << usePBO;
        // The next update is sized for the new width.
        t.image->BeginUpdate();
        std::memset(t.image->Data(), 0x50, 32 * 16 * 4);
        t.image->EndUpdate();
        EXPECT_EQ(t.ReadBack().back(), 0x50) << usePBO;
    }
}

TEST_F(DynamicTexture, FormatChangeResizesTheBufferBeforeItIsWritten)
{
    TDynamicTexture t(16, 16, tfLuminance, false);
    t.image->BeginUpdate();
    t.image->EndUpdate();
    // The buffer left from the first update holds 256 bytes, while the new format needs 4096, so
    // the following BeginUpdate has to notice the change.
    t.texture.SetTextureFormat(tfRGBAFloat32);
    t.image->BeginUpdate();
    // Sixteen bytes a pixel now; ASan catches a buffer left at one.
    std::memset(t.image->Data(), 0, 16 * 16 * 16);
    t.image->EndUpdate();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(DynamicTexture, SwitchingPBOFreesTheOtherBuffer)
{
    TDynamicTexture t(16, 16, tfRGBA, false);
    t.image->BeginUpdate();
    t.image->EndUpdate();
    EXPECT_TRUE(t.image->HasClientBuffer());
    t.image->SetUsePBO(true);
    // The old buffer goes as soon as the setting changes; the new kind is created by the next
    // BeginUpdate.
    EXPECT_FALSE(t.image->HasClientBuffer());
    t.image->BeginUpdate();
    EXPECT_TRUE(t.image->HasPixelBuffer());
    t.image->EndUpdate();
    t.image->SetUsePBO(false);
    EXPECT_FALSE(t.image->HasPixelBuffer());
}

TEST(DynamicTextureImage, DirtyRectangleIsClippedToTheImage)
{
    TGLTexture texture(nullptr);
    texture.SetImageClassName("TGLDynamicTextureImage");
    auto* image = dynamic_cast<TGLDynamicTextureImage*>(texture.Image());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), 256);
    EXPECT_TRUE(image->UseBGR);
    EXPECT_TRUE(image->UsePBO());
    // Each edge is clamped to the default 256 by 256 image, while the second rectangle lies inside
    // and passes unchanged.
    image->SetDirtyRectangle(GLRectMake(-10, -10, 5000, 5000));
    EXPECT_EQ(image->DirtyRectangle(), GLRectMake(0, 0, 256, 256));
    image->SetDirtyRectangle(GLRectMake(3, 4, 5, 6));
    EXPECT_EQ(image->DirtyRectangle(), GLRectMake(3, 4, 5, 6));
}

TEST_F(DynamicTexture, MisuseRaisesTheAssertionErrors)
{
    TDynamicTexture t(8, 8, tfRGBA, false);
    EXPECT_TRUE(Contains(ErrorOf([&] { t.image->EndUpdate(); }), "Unbalanced begin/end update"));
    t.image->BeginUpdate();
    EXPECT_TRUE(Contains(ErrorOf([&] { t.image->SetUsePBO(true); }), "Cannot change PBO settings while updating"));
    t.image->EndUpdate();

    const TGLTextureFormat savedDefault = vDefaultTextureFormat;
    // With the global default itself set to tfDefault, there is no concrete format to resolve to.
    // The error is captured as text so that the global can be restored before anything is checked.
    vDefaultTextureFormat = tfDefault;
    TDynamicTexture d(8, 8, tfDefault, false);
    const std::string invalid = ErrorOf([&] { d.image->BeginUpdate(); });
    vDefaultTextureFormat = savedDefault;
    EXPECT_TRUE(Contains(invalid, "Invalid texture format")) << invalid;
    // The failed update left nothing open.
    EXPECT_TRUE(Contains(ErrorOf([&] { d.image->EndUpdate(); }), "Unbalanced begin/end update"));

    TGLDynamicTextureImage loose(nullptr);
    EXPECT_TRUE(Contains(ErrorOf([&] { loose.BeginUpdate(); }), "without texture"));
}

} // namespace
} // namespace vx
