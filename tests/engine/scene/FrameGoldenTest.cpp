// Pictures of whole frames through the scene buffer: a lit scene with a blended object drawn after the opaque one,
// linear fog over a row of objects, the same lit scene rendered into bitmaps, and copies of the picture into
// textures. Each golden is also checked against colours worked out from the lighting, blending and fog equations.
#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLStage.h"
#include "engine/scene/GLTexture.h"
#include "rtl/graphics/Graphics.h"

#include "FrameScene.h"
#include "support/ErrorText.h"
#include "support/Goldens.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace vx::frametest {
namespace {

std::string Golden(const std::string& name)
{
    return (test::SourceFolder(__FILE__) / "fixtures" / (name + ".png")).string();
}

class FrameGolden : public FrameScene {
protected:
    // Window coordinates (x from the left, y from the top) of a world point in the last frame.
    std::array<int, 2> ToPixel(TGLStageBuffer* b, float x, float y, float z)
    {
        const TVector eye = VectorTransform(TVector{x, y, z, 1}, b->ModelViewMatrix());
        const TVector clip = VectorTransform(eye, b->ProjectionMatrix());
        const float nx = clip[0] / clip[3];
        const float ny = clip[1] / clip[3];
        return {static_cast<int>(std::floor((nx + 1) / 2 * b->Width())),
                static_cast<int>(std::floor((1 - (ny + 1) / 2) * b->Height()))};
    }

    static void ExpectColour(const test::TRGBAImage& image, std::array<int, 2> at, std::array<int, 3> rgb,
                             const char* what, int tolerance = 2)
    {
        ASSERT_GE(at[0], 0);
        ASSERT_LT(at[0], image.Width);
        ASSERT_GE(at[1], 0);
        ASSERT_LT(at[1], image.Height);
        const std::uint8_t* p = &image.Pixels[(static_cast<size_t>(at[1]) * image.Width + at[0]) * 4];
        for (int c = 0; c < 3; ++c)
            EXPECT_LE(std::abs(p[c] - rgb[c]), tolerance) << what << " at " << at[0] << ", " << at[1] << " channel "
                                                          << c << ": " << int(p[c]) << " expected " << rgb[c];
    }

    // A red square behind a half-transparent green one that overlaps its right half, lit head-on by a parallel
    // white light. The green square comes first among the children, so only drawing blended objects last shows
    // the red one through it.
    void BuildLitScene()
    {
        auto* light = scene->Objects()->AddNewChild<TGLLightSource>();
        light->SetLightStyle(lsParallel);
        light->SpotDirection()->SetVector(0, 0, 1);
        TFlatSquare* green = AddSquare(1, 0, 1, 3);
        green->SetColour(0, 1, 0, 0.5f);
        TFlatSquare* red = AddSquare(-1, 0, 0, 3);
        red->SetColour(1, 0, 0);
    }

    static test::TRGBAImage FromBitmap(TBitmap& bitmap)
    {
        test::TRGBAImage image;
        image.Width = bitmap.Width();
        image.Height = bitmap.Height();
        image.Pixels.resize(static_cast<size_t>(image.Width) * image.Height * 4);
        for (int y = 0; y < image.Height; ++y)
            for (int x = 0; x < image.Width; ++x) {
                const TBGRA p = bitmap.GetPixelBGRA(x, y);
                std::uint8_t* q = image.Pixel(x, y);
                q[0] = p.R;
                q[1] = p.G;
                q[2] = p.B;
                q[3] = 255;
            }
        return image;
    }

    // Pixels along the middle row that are mostly red.
    static int RedExtent(const test::TRGBAImage& image)
    {
        int count = 0;
        for (int x = 0; x < image.Width; ++x) {
            const std::uint8_t* p = &image.Pixels[(static_cast<size_t>(image.Height / 2) * image.Width + x) * 4];
            if (p[0] > 200 && p[1] < 50)
                ++count;
        }
        return count;
    }
};

// Lighting: scene ambient 0.2 x material ambient 0.2 + light diffuse 1 x material diffuse x N.L 1.
constexpr int kLitRed = 255;
constexpr int kLitFloor = 10; // 0.04 x 255
// The green square at alpha 0.5 over black, and over the lit red square.
constexpr std::array<int, 3> kGreenOverBlack{5, 128, 5};
constexpr std::array<int, 3> kGreenOverRed{133, 133, 10};

TEST_F(FrameGolden, LitSceneWithTheBlendedObjectDrawnLast)
{
    BuildLitScene();
    buffer->Render();
    const test::TRGBAImage picture = Picture();
    EXPECT_TRUE(test::MatchesGolden(picture, Golden("frame_lit_blended")));
    ExpectColour(picture, ToPixel(buffer, -2, 0, 0), {kLitRed, kLitFloor, kLitFloor}, "red alone");
    ExpectColour(picture, ToPixel(buffer, 2, 0, 1), kGreenOverBlack, "green over the background");
    ExpectColour(picture, ToPixel(buffer, 0, 0, 1), kGreenOverRed, "green over red");
    ExpectColour(picture, {1, 1}, {0, 0, 0}, "background");
}

TEST_F(FrameGolden, LinearFogOverARow)
{
    buffer->SetLighting(false);
    buffer->SetFogEnable(true);
    buffer->FogEnvironment()->FogColor()->SetColor(0, 0, 0, 1);
    buffer->FogEnvironment()->SetFogStart(5);
    buffer->FogEnvironment()->SetFogEnd(25);
    buffer->FogEnvironment()->SetFogMode(fmLinear);
    // Eye distances 6, 10, 14, 18 and 22 along a row that recedes to the right.
    const float depths[] = {6, 10, 14, 18, 22};
    const float xs[] = {-2, -1, 0.5f, 2.5f, 5};
    for (int i = 0; i < 5; ++i)
        AddSquare(xs[i], 0, 10 - depths[i])->SetColour(1, 1, 1);
    buffer->Render();
    const test::TRGBAImage picture = Picture();
    EXPECT_TRUE(test::MatchesGolden(picture, Golden("frame_linear_fog")));
    for (int i = 0; i < 5; ++i) {
        // Linear fog: (end - distance) / (end - start) of the object's colour, the rest the (black) fog colour.
        const int grey = static_cast<int>(std::lround((25 - depths[i]) / 20 * 255));
        ExpectColour(picture, ToPixel(buffer, xs[i], 0, 10 - depths[i]), {grey, grey, grey}, "fogged square", 3);
    }
}

// Rendered into a bitmap, the fog is set in the bitmap's context: the same greys as the window's frame, and the
// bitmap's context stays current to the end of its frame.
TEST_F(FrameGolden, RenderToBitmapDrawsTheFogInTheBitmapsOwnContext)
{
    buffer->SetLighting(false);
    buffer->SetFogEnable(true);
    buffer->FogEnvironment()->FogColor()->SetColor(0, 0, 0, 1);
    buffer->FogEnvironment()->SetFogStart(5);
    buffer->FogEnvironment()->SetFogEnd(25);
    const float depths[] = {6, 14, 22};
    const float xs[] = {-2, 0.5f, 5};
    for (int i = 0; i < 3; ++i)
        AddSquare(xs[i], 0, 10 - depths[i])->SetColour(1, 1, 1);
    buffer->Render();
    const test::TRGBAImage window = Picture();
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(window.Width, window.Height);
    ASSERT_NO_THROW(buffer->RenderToBitmap(&bitmap, 96));
    const test::TRGBAImage picture = FromBitmap(bitmap);
    for (int i = 0; i < 3; ++i) {
        const int grey = static_cast<int>(std::lround((25 - depths[i]) / 20 * 255));
        ExpectColour(picture, ToPixel(buffer, xs[i], 0, 10 - depths[i]), {grey, grey, grey}, "fogged square", 3);
    }
    EXPECT_EQ(CurrentGLContext(), nullptr);
}

TEST_F(FrameGolden, RenderToBitmapKeepsTheFramingAtTheBitmapsResolution)
{
    BuildLitScene();
    int afterRender = 0;
    struct TCounter : TObject {
        int* count;
        void Count(TObject*) { ++*count; }
    } counter;
    counter.count = &afterRender;
    buffer->AfterRender = TNotifyEvent(MakeMethod<&TCounter::Count>(&counter));
    vOnBufferAfterRender = TNotifyEvent(MakeMethod<&TCounter::Count>(&counter));

    TBitmap small;
    small.SetPixelFormat(pf24bit);
    small.SetSize(64, 64);
    buffer->RenderToBitmap(&small, 96);
    EXPECT_EQ(afterRender, 2);
    const test::TRGBAImage smallPicture = FromBitmap(small);
    EXPECT_TRUE(test::MatchesGolden(smallPicture, Golden("frame_lit_blended"), 2, false));
    EXPECT_FALSE(buffer->Rendering());
    EXPECT_EQ(buffer->ViewPort().Width, 64);

    TBitmap large;
    large.SetPixelFormat(pf24bit);
    large.SetSize(128, 128);
    buffer->RenderToBitmap(&large, 192);
    const test::TRGBAImage largePicture = FromBitmap(large);
    const int smallExtent = RedExtent(smallPicture);
    ASSERT_GT(smallExtent, 4);
    EXPECT_NEAR(RedExtent(largePicture), 2 * smallExtent, 1);

    // Without a resolution, the screen's: 96 here.
    TBitmap screen;
    screen.SetPixelFormat(pf24bit);
    screen.SetSize(64, 64);
    buffer->RenderToBitmap(&screen);
    EXPECT_EQ(FromBitmap(screen).Pixels, smallPicture.Pixels);
    vOnBufferAfterRender = TNotifyEvent();
}

TEST_F(FrameGolden, RenderToBitmapUndoesEverythingWhenItFails)
{
    TGLStateCache* states = buffer->GLStates();
    TBitmap empty;
    empty.SetPixelFormat(pf24bit);
    EXPECT_EQ(ErrorOf([&] { buffer->RenderToBitmap(&empty); }), "Output device not supported");
    EXPECT_FALSE(buffer->Rendering());
    EXPECT_EQ(buffer->GLStates(), states);

    // A failure in the middle of the frame: the viewport, the state cache, the flag and the bitmap's context are
    // all given back.
    struct TFailing : TObject {
        void Fail(TObject*) { throw Exception("handler failed"); }
    } failing;
    buffer->BeforeRender = TNotifyEvent(MakeMethod<&TFailing::Fail>(&failing));
    const int contexts = GLContextManager->ContextCount();
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(32, 16);
    EXPECT_EQ(ErrorOf([&] { buffer->RenderToBitmap(&bitmap); }), "handler failed");
    EXPECT_FALSE(buffer->Rendering());
    EXPECT_EQ(buffer->GLStates(), states);
    EXPECT_EQ(buffer->ViewPort().Width, 64);
    EXPECT_EQ(buffer->ViewPort().Height, 64);
    EXPECT_EQ(GLContextManager->ContextCount(), contexts);
    buffer->BeforeRender = TNotifyEvent();

    // And the buffer still renders.
    buffer->Render();
    EXPECT_FALSE(buffer->Rendering());
}

// Left half red, right half green, unlit.
class CopyToTexture : public FrameGolden {
protected:
    void SetUp() override
    {
        FrameGolden::SetUp();
        buffer->SetLighting(false);
        AddSquare(-5, 0, 0, 10)->SetColour(1, 0, 0);
        AddSquare(5, 0, 0, 10)->SetColour(0, 1, 0);
        buffer->Render();
        texture = std::make_unique<TGLTexture>(nullptr);
        texture->SetImageClassName("TGLBlankImage");
        auto* blank = static_cast<TGLBlankImage*>(texture->Image());
        blank->SetWidth(64);
        blank->SetHeight(64);
        texture->SetMinFilter(miNearest);
        texture->SetMagFilter(maNearest);
    }
    void TearDown() override
    {
        // The texture's name goes inside the context that made it, or went with it.
        if (buffer->RCInstantiated()) {
            buffer->RenderingContext()->Activate();
            texture.reset();
            buffer->RenderingContext()->Deactivate();
        }
        texture.reset();
        FrameGolden::TearDown();
    }

    // The texture's level 0 as RGBA rows, bottom first, and its size.
    std::vector<std::uint8_t> TexturePixels(int& width, int& height)
    {
        buffer->RenderingContext()->Activate();
        glBindTexture(GL_TEXTURE_2D, texture->TextureHandle()->Handle());
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        buffer->RenderingContext()->Deactivate();
        return pixels;
    }

    std::unique_ptr<TGLTexture> texture;
};

TEST_F(CopyToTexture, ATextureWithoutANameTakesTheWholePictureAndKeepsIt)
{
    buffer->CopyToTexture(texture.get());
    ASSERT_TRUE(texture->IsHandleAllocated());
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels = TexturePixels(width, height);
    ASSERT_EQ(width, 64);
    ASSERT_EQ(height, 64);
    EXPECT_EQ(pixels[(10 * 64 + 5) * 4], 255);
    EXPECT_EQ(pixels[(10 * 64 + 60) * 4 + 1], 255);
    EXPECT_EQ(pixels[(10 * 64 + 60) * 4], 0);

    // Applied afterwards it shows the copy, not its own blank image.
    buffer->RenderingContext()->Activate();
    TRenderContextInfo rci;
    rci.GLStates = buffer->GLStates();
    texture->SetEnabled(true);
    texture->Apply(rci);
    texture->UnApply(rci);
    buffer->RenderingContext()->Deactivate();
    pixels = TexturePixels(width, height);
    EXPECT_EQ(pixels[(10 * 64 + 5) * 4], 255);
    EXPECT_EQ(pixels[(10 * 64 + 60) * 4 + 1], 255);
}

TEST_F(CopyToTexture, ANamedTextureCopiesFromTheSourceCornerAndForcedCreationFromTheOrigin)
{
    buffer->RenderingContext()->Activate();
    texture->Handle();
    buffer->RenderingContext()->Deactivate();
    // 16 x 16 from (40, 8), in the green half, into (4, 4).
    buffer->CopyToTexture(texture.get(), 40, 8, 16, 16, 4, 4);
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels = TexturePixels(width, height);
    ASSERT_EQ(width, 64);
    EXPECT_EQ(pixels[(5 * 64 + 5) * 4 + 1], 255) << "copied texel";
    EXPECT_EQ(pixels[(5 * 64 + 5) * 4], 0) << "copied texel";
    EXPECT_EQ(pixels[(30 * 64 + 30) * 4 + 1], 0) << "untouched texel";

    // Forced creation reads from (0, 0), in the red half, whatever the source corner.
    buffer->CopyToTexture(texture.get(), 40, 8, 16, 16, 4, 4, 0, true);
    pixels = TexturePixels(width, height);
    ASSERT_EQ(width, 16);
    ASSERT_EQ(height, 16);
    EXPECT_EQ(pixels[(8 * 16 + 8) * 4], 255);
    EXPECT_EQ(pixels[(8 * 16 + 8) * 4 + 1], 0);

    // Without a context nothing happens.
    buffer->DestroyRC();
    buffer->CopyToTexture(texture.get());
}

TEST_F(CopyToTexture, AFloatTextureIsNeverNewItsImageIsUploadedAndCopiedInto)
{
    texture->SetTextureFormat(tfRGBAFloat32);
    buffer->CopyToTexture(texture.get(), 40, 8, 16, 16, 4, 4);
    ASSERT_TRUE(texture->IsHandleAllocated());
    buffer->RenderingContext()->Activate();
    glBindTexture(GL_TEXTURE_2D, texture->TextureHandle()->Handle());
    GLint width = 0;
    GLint internalFormat = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
    std::vector<float> texels(64 * 64 * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
    buffer->RenderingContext()->Deactivate();
    // The blank image went up at its own size and format; the copy landed at (4, 4) from the green half.
    EXPECT_EQ(width, 64);
    EXPECT_EQ(internalFormat, texture->OpenGLTextureFormat());
    EXPECT_EQ(texels[(5 * 64 + 5) * 4 + 1], 1.0f);
    EXPECT_EQ(texels[(5 * 64 + 5) * 4], 0.0f);
    EXPECT_EQ(texels[(30 * 64 + 30) * 4 + 1], 0.0f);
}

} // namespace
} // namespace vx::frametest
