// Golden pictures of textured materials at 64 × 64: a quad filling the view drawn by an object with material,
// its texture coordinates sent through the xgl wrappers. Besides the golden comparison each case checks pixels
// worked out by hand from the texels, the material's colour and the background.
#include "engine/base/OpenGL1x.h"
#include "engine/base/XOpenGL.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesStreams.h"
#include "rtl/graphics/TGA.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace vx {
namespace {

using TRGB = std::array<int, 3>;
using TTexel = std::function<TBGRA(int x, int y)>; // picture coordinates, row 0 on top

// The quad covers the whole view; texture coordinate (0, 0) at the bottom left, (1, 1) at the top right.
class TTexturedQuad : public TGLStageObject {
    VX_CLASS(TTexturedQuad, TGLStageObject)
public:
    explicit TTexturedQuad(TComponent* AOwner) : TGLStageObject(AOwner)
    {
        SetObjectStyle(TGLObjectStyles{osDirectDraw});
    }
    void BuildList(TRenderContextInfo&) override
    {
        glBegin(GL_QUADS);
        xglTexCoord2f(0, 0);
        glVertex2f(-1, -1);
        xglTexCoord2f(1, 0);
        glVertex2f(1, -1);
        xglTexCoord2f(1, 1);
        glVertex2f(1, 1);
        xglTexCoord2f(0, 1);
        glVertex2f(-1, 1);
        glEnd();
    }
};

void Put16(std::vector<uint8_t>& b, int v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, int v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, (v >> 16) & 0xFFFF);
}

// A 24-bit BMP file: headers of 14 and 40 bytes, rows bottom-up, each padded to 4 bytes.
std::vector<uint8_t> BmpFile(int width, int height, const TTexel& texel)
{
    const int rowBytes = (width * 3 + 3) & ~3;
    std::vector<uint8_t> b{'B', 'M'};
    Put32(b, 54 + rowBytes * height);
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, width);
    Put32(b, height);
    Put16(b, 1);
    Put16(b, 24);
    Put32(b, 0);
    Put32(b, rowBytes * height);
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, 0);
    Put32(b, 0);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const TBGRA p = texel(x, y);
            b.insert(b.end(), {p.B, p.G, p.R});
        }
        b.resize(b.size() + (rowBytes - width * 3), 0);
    }
    return b;
}

// An uncompressed 32-bit Targa file, rows top-down (descriptor: 8 alpha bits, top-left origin).
std::vector<uint8_t> TgaFile(int width, int height, const TTexel& texel)
{
    std::vector<uint8_t> b{0, 0, 2, 0, 0, 0, 0, 0};
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, width);
    Put16(b, height);
    b.push_back(32);
    b.push_back(0x28);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const TBGRA p = texel(x, y);
            b.insert(b.end(), {p.B, p.G, p.R, p.A});
        }
    return b;
}

void LoadGraphic(TBitmap& graphic, const std::vector<uint8_t>& file)
{
    TMemoryStream stream;
    stream.WriteBuffer(file.data(), int64_t(file.size()));
    stream.SetPosition(0);
    graphic.LoadFromStream(stream);
}

// Nearest filtering, the picture as its texture, enabled.
void SetTexture(TGLTexture* texture, TBitmap& graphic, TGLTextureMode mode)
{
    static_cast<TGLPersistentImage*>(texture->Image())->Picture()->SetGraphic(&graphic);
    texture->SetMinFilter(miNearest);
    texture->SetMagFilter(maNearest);
    texture->SetTextureMode(mode);
    texture->SetEnabled(true);
}

const TBGRA kWhite{255, 255, 255, 255};
const TBGRA kBlue{255, 0, 0, 255}; // B, G, R, A

// 4 × 4 squares, white where x + y is even, blue elsewhere.
TBGRA Checker(int x, int y)
{
    return (x + y) % 2 == 0 ? kWhite : kBlue;
}

class MaterialGolden : public test::TGLFixture {
protected:
    void SetUp() override
    {
        TGLFixture::SetUp();
        glViewport(0, 0, Width, Height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f); // 51, 102, 153
        glClear(GL_COLOR_BUFFER_BIT);
        xglMapTexCoordToMain();
        rci.GLStates = &states;
        rci.drawState = dsRendering;
        rci.viewPortSize = TGLSize{Width, Height};
    }

    void Draw(TTexturedQuad& quad)
    {
        quad.DoRender(rci, true, false);
        picture = ReadPixels();
    }

    // Compares pixels read back (x from the left, y from the top) with colours worked out by hand.
    void ExpectPixels(const std::function<TRGB(int x, int y)>& expected, int tolerance = 2)
    {
        int wrong = 0;
        for (int y = 0; y < Height; y += 3)
            for (int x = 0; x < Width; x += 3) {
                const uint8_t* p = picture.Pixel(x, y);
                const TRGB want = expected(x, y);
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int(p[c]) - want[c]) > tolerance && ++wrong <= 5)
                        ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << c << ": " << int(p[c])
                                      << " expected " << want[c];
            }
        EXPECT_EQ(wrong, 0);
    }

    TGLStateCache states;
    TRenderContextInfo rci;
    test::TRGBAImage picture;
};

// Pictures go up the right way round: their bottom row is the texture's first, along t = 0 at the bottom of the
// view, so a pixel read y rows from the top samples picture row y * rows / 64.
TEST_F(MaterialGolden, CheckerModulatedByTheDiffuseColour)
{
    TBitmap bmp;
    LoadGraphic(bmp, BmpFile(4, 4, Checker));
    TTexturedQuad quad(nullptr);
    TGLMaterial* material = quad.Material();
    material->FrontProperties()->Diffuse()->SetColor(TColorVector{0.5f, 1.0f, 0.5f, 1.0f});
    material->SetBlendingMode(bmOpaque);
    SetTexture(material->Texture(), bmp, tmModulate);
    Draw(quad);

    VX_EXPECT_GOLDEN("MaterialCheckerModulate");
    ExpectPixels([](int x, int y) -> TRGB {
        // White × diffuse, or blue × diffuse.
        return Checker(x / 16, y / 16).R == 255 ? TRGB{128, 255, 128} : TRGB{0, 0, 128};
    });
}

TEST_F(MaterialGolden, TargaAlphaBlendsOverTheBackground)
{
    // Column 0 opaque red, column 1 blue at alpha 128, columns 2 and 3 green at alpha 0.
    const TTexel texel = [](int x, int) {
        if (x == 0)
            return TBGRA{0, 0, 255, 255};
        return x == 1 ? TBGRA{255, 0, 0, 128} : TBGRA{0, 255, 0, 0};
    };
    TTGAImage tga;
    LoadGraphic(tga, TgaFile(4, 4, texel));
    ASSERT_EQ(tga.GetPixelBGRA(1, 2).A, 128);
    TTexturedQuad quad(nullptr);
    TGLMaterial* material = quad.Material();
    material->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 1, 1, 1});
    material->SetBlendingMode(bmTransparency);
    SetTexture(material->Texture(), tga, tmModulate);
    Draw(quad);

    VX_EXPECT_GOLDEN("MaterialTargaTransparency");
    // source × alpha + background × (1 - alpha), background 51, 102, 153.
    const float a = 128 / 255.0f;
    const TRGB half{int(51 * (1 - a) + 0.5f), int(102 * (1 - a) + 0.5f), int(255 * a + 153 * (1 - a) + 0.5f)};
    ExpectPixels([&](int x, int) -> TRGB {
        if (x < 16)
            return {255, 0, 0};
        return x < 32 ? half : TRGB{51, 102, 153};
    });
}

TEST_F(MaterialGolden, LibraryMaterialWithSecondTextureOffsetAndScale)
{
    TBitmap checker;
    LoadGraphic(checker, BmpFile(4, 4, Checker));
    // Left texel white, right texel mid grey: the second texture halves the right half of the view.
    TBitmap shade;
    LoadGraphic(shade, BmpFile(2, 1, [](int x, int) { return x == 0 ? kWhite : TBGRA{128, 128, 128, 255}; }));

    TGLMaterialLibrary library(nullptr);
    TGLLibMaterial* shadeMaterial = library.Materials()->Add();
    shadeMaterial->SetName("Shade");
    SetTexture(shadeMaterial->Material()->Texture(), shade, tmModulate);
    TGLLibMaterial* base = library.Materials()->Add();
    base->SetName("Checker");
    base->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 1, 1, 1});
    base->Material()->SetBlendingMode(bmOpaque);
    SetTexture(base->Material()->Texture(), checker, tmModulate);
    base->TextureScale()->SetAsVector(TVector{2, 2, 1, 0});
    base->TextureOffset()->SetAsVector(TVector{0.25f, 0, 0, 0});
    base->SetTexture2Name("Shade");

    TTexturedQuad quad(nullptr);
    quad.Material()->SetMaterialLibrary(&library);
    quad.Material()->SetLibMaterialName("Checker");
    Draw(quad);
    xglMapTexCoordToMain();

    VX_EXPECT_GOLDEN("MaterialLibrarySecondTexture");
    ExpectPixels([](int x, int y) -> TRGB {
        // Unit 0: s' = 2s + 0.25, t' = 2t, repeated: eight columns of 8 pixels starting one texel in; eight rows.
        const int column = (x / 8 + 1) % 4;
        const int row = (y / 8) % 4;
        TRGB colour = Checker(column, row).R == 255 ? TRGB{255, 255, 255} : TRGB{0, 0, 255};
        // Unit 1, untransformed: the right half by 128 / 255.
        if (x >= 32)
            for (int& c : colour)
                c = int(c * 128 / 255.0f + 0.5f);
        return colour;
    });
}

} // namespace
} // namespace vx
