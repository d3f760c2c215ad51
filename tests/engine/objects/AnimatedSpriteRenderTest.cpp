// The animated sprite's pictures at 128 × 128: frames 0 and 5 of a generated sheet of numbered frames (frame k has a
// colour of its own and k + 1 white squares along its top edge, from the left), mirrored along u and turned by 45
// degrees. Besides the golden comparisons the cases check pixels worked out by hand.
#include "engine/objects/GLAnimatedSprite.h"
#include "engine/objects/ObjectsScene.h"
#include "rtl/graphics/Graphics.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace vx {
namespace {

using test::TObjectsScene;
using test::TRGB;

const std::array<TRGB, 8> kFrameColors{{{200, 40, 40},
                                        {40, 200, 40},
                                        {40, 40, 200},
                                        {200, 200, 40},
                                        {200, 40, 200},
                                        {40, 200, 200},
                                        {230, 130, 30},
                                        {130, 30, 230}}};
const TRGB kWhite{255, 255, 255};
const TRGB kBlack{0, 0, 0};

class AnimatedSpriteRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        s.viewer->SetWidth(128);
        s.viewer->SetHeight(128);
        // The 3.15-unit quad some 60 pixels wide.
        s.camera->SetFocalLength(30);
        library = new TGLMaterialLibrary(s.owner.get());
        library->SetName("Sheets");
        // Four columns and two rows of 64 × 64 frames.
        TBitmap sheet;
        sheet.SetPixelFormat(pf24bit);
        sheet.SetSize(256, 128);
        for (int k = 0; k < 8; ++k) {
            const int x = (k % 4) * 64, y = (k / 4) * 64;
            const TRGB& c = kFrameColors[static_cast<size_t>(k)];
            sheet.Canvas()->Brush()->SetColor(static_cast<TColor>(c[0] | (c[1] << 8) | (c[2] << 16)));
            sheet.Canvas()->FillRect(Rect(x, y, x + 64, y + 64));
            sheet.Canvas()->Brush()->SetColor(clWhite);
            for (int i = 0; i <= k; ++i)
                sheet.Canvas()->FillRect(Rect(x + 8 * i + 1, y + 1, x + 8 * i + 7, y + 7));
        }
        TGLLibMaterial* material = library->AddTextureMaterial("numbers", &sheet);
        TGLTexture* texture = material->Material()->Texture();
        texture->SetMinFilter(miNearest);
        texture->SetMagFilter(maNearest);
        texture->SetTextureMode(tmReplace);
        sprite = s.Add<TGLAnimatedSprite>("Sprite");
        sprite->SetMaterialLibrary(library);
        // 63 texels a frame at 20 a unit: half a side of 1.575.
        sprite->SetPixelRatio(20);
        animation = TXCollectionItem::Create<TSpriteAnimation>(sprite->Animations());
        animation->SetLibMaterialName("numbers");
        animation->SetFrameWidth(64);
        animation->SetFrameHeight(64);
        animation->SetEndFrame(7);
        sprite->SetAnimationIndex(0);
    }

    test::TRGBAImage Frame()
    {
        s.viewer->Render();
        TGLContext* context = s.viewer->Buffer()->RenderingContext();
        context->Activate();
        test::TRGBAImage image = test::ReadFramebuffer(128, 128);
        context->Deactivate();
        return image;
    }
    // The pixel a point of the z = 0 plane shows at.
    TRGB At(test::TRGBAImage& image, float x, float y)
    {
        const TAffineVector p = s.viewer->Buffer()->WorldToScreen(TAffineVector{x, y, 0});
        const int column = int(std::floor(p[0]));
        const int row = 127 - int(std::floor(p[1]));
        if (column < 0 || column > 127 || row < 0 || row > 127) {
            ADD_FAILURE() << "off the picture";
            return {-1, -1, -1};
        }
        return TObjectsScene::At(image, column, row);
    }
    // Where the middle of a frame's pixel (column, row from the top, 0 to 63) lands on the unturned quad.
    static float QuadX(float column) { return -1.575f + (column + 0.5f) / 63 * 3.15f; }
    static float QuadY(float row) { return 1.575f - (row + 0.5f) / 63 * 3.15f; }

    TObjectsScene s;
    TGLMaterialLibrary* library = nullptr;
    TGLAnimatedSprite* sprite = nullptr;
    TSpriteAnimation* animation = nullptr;
};

TEST_F(AnimatedSpriteRender, FramesZeroAndFiveOfTheNumberedSheet)
{
    test::TRGBAImage first = Frame();
    EXPECT_TRUE(test::MatchesGolden(first, TObjectsScene::Golden("animated_sprite_frame0")));
    EXPECT_EQ(At(first, 0, 0), kFrameColors[0]);
    EXPECT_EQ(At(first, QuadX(3), QuadY(3)), kWhite) << "square 1";
    EXPECT_EQ(At(first, QuadX(11), QuadY(3)), kFrameColors[0]) << "no square 2";
    EXPECT_EQ(At(first, 1.8f, 0), kBlack) << "beside the quad";

    animation->SetCurrentFrame(5);
    test::TRGBAImage fifth = Frame();
    EXPECT_TRUE(test::MatchesGolden(fifth, TObjectsScene::Golden("animated_sprite_frame5")));
    EXPECT_EQ(At(fifth, 0, 0), kFrameColors[5]);
    EXPECT_EQ(At(fifth, QuadX(43), QuadY(3)), kWhite) << "square 6";
    EXPECT_EQ(At(fifth, QuadX(51), QuadY(3)), kFrameColors[5]) << "no square 7";
}

TEST_F(AnimatedSpriteRender, FrameFiveMirroredAlongUAndTurned)
{
    animation->SetCurrentFrame(5);
    sprite->SetMirrorU(true);
    test::TRGBAImage mirrored = Frame();
    EXPECT_TRUE(test::MatchesGolden(mirrored, TObjectsScene::Golden("animated_sprite_frame5_mirror_u")));
    // The squares run from the right now.
    EXPECT_EQ(At(mirrored, QuadX(60), QuadY(3)), kWhite) << "square 1, mirrored";
    EXPECT_EQ(At(mirrored, QuadX(3), QuadY(3)), kFrameColors[5]);

    sprite->SetMirrorU(false);
    sprite->SetRotation(45);
    test::TRGBAImage turned = Frame();
    EXPECT_TRUE(test::MatchesGolden(turned, TObjectsScene::Golden("animated_sprite_frame5_rotation45")));
    // A diamond now: its corners reach 1.575 × √2 along the axes, its sides pass inside the square's corners.
    EXPECT_EQ(At(turned, 2.0f, 0), kFrameColors[5]);
    EXPECT_EQ(At(turned, 0, -2.0f), kFrameColors[5]);
    EXPECT_EQ(At(turned, 1.45f, 1.45f), kBlack);
    // Turned anticlockwise: the frame's top edge runs from the left corner up to the top one, squares first.
    const float c = std::cos(0.25f * 3.14159265f), sn = std::sin(0.25f * 3.14159265f);
    auto turnedAt = [&](float column, float row) {
        const float x = QuadX(column), y = QuadY(row);
        return At(turned, x * c - y * sn, x * sn + y * c);
    };
    EXPECT_EQ(turnedAt(3, 3), kWhite) << "square 1";
    EXPECT_EQ(turnedAt(43, 3), kWhite) << "square 6";
    EXPECT_EQ(turnedAt(51, 3), kFrameColors[5]) << "no square 7";
    EXPECT_EQ(turnedAt(3, 20), kFrameColors[5]);
}

} // namespace
} // namespace vx
