// The sprite on the screen: facing the viewer with a 2 × 2 texture, mirrored both ways it shows the texture turned
// by 180 degrees; and what it stores.
#include "engine/objects/GLObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "rtl/ClassesStreams.h"
#include "rtl/graphics/Graphics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vx {
namespace {

using test::TObjectsScene;
using test::TRGB;

// Appends v as four bytes, lowest first, by shifting instead of copying memory, so the result is
// the same on a host of either byte order. 54 + 16 = 70 becomes 70, 0, 0, 0.
void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// A 24-bit BMP of 2 × 2 texels, rows bottom-up: red, green at the bottom (t = 0), blue, white at the top.
std::vector<uint8_t> QuarterBmp()
{
    // A 14-byte file header and a 40-byte info header put the pixels at offset 54. A row of two
    // texels takes 6 bytes, padded to a multiple of four, so the two rows add 2 × 8 = 16 bytes.
    std::vector<uint8_t> b{'B', 'M'};
    Put32(b, 54 + 16);
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, 2);
    Put32(b, 2);
    // Two 16-bit fields, low byte first: one plane, then 24 bits per pixel. Put32 would write them
    // too wide and shift the fields after them.
    b.insert(b.end(), {1, 0, 24, 0});
    Put32(b, 0);
    Put32(b, 16);
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, 0);
    Put32(b, 0);
    b.insert(b.end(), {0, 0, 255, 0, 255, 0, 0, 0});     // bottom row: red, green (B, G, R), padding
    b.insert(b.end(), {255, 0, 0, 255, 255, 255, 0, 0}); // top row: blue, white, padding
    return b;
}

TEST(SpritePicture, MirroredBothWaysTurnsTheTextureHalfARound)
{
    TBitmap bitmap;
    const std::vector<uint8_t> file = QuarterBmp();
    TMemoryStream stream;
    stream.WriteBuffer(file.data(), int64_t(file.size()));
    // Writing leaves the position behind the last byte, so without this step the load would start
    // at the end of the data.
    stream.SetPosition(0);
    bitmap.LoadFromStream(stream);

    TObjectsScene s;
    auto* sprite = s.Add<TGLSprite>("Sprite");
    sprite->SetSize(4, 4);
    TGLTexture* texture = sprite->Material()->Texture();
    static_cast<TGLPersistentImage*>(texture->Image())->Picture()->SetGraphic(&bitmap);
    // Nearest filtering and the replace mode keep the four texel colours unblended and unshaded,
    // which is what lets the checks below compare exact values.
    texture->SetMinFilter(miNearest);
    texture->SetMagFilter(maNearest);
    texture->SetTextureMode(tmReplace);
    texture->SetEnabled(true);

    // The 4 × 4 sprite spans −2 to 2 on both axes and a texel covers 2 units, so ±1 falls in the
    // middle of a texel, well away from the edges between colours.
    const int left = TObjectsScene::Column(-1);
    const int right = TObjectsScene::Column(1);
    const int top = TObjectsScene::Row(1);
    const int bottom = TObjectsScene::Row(-1);
    test::TRGBAImage plain = s.Frame();
    EXPECT_EQ(TObjectsScene::At(plain, left, bottom), (TRGB{255, 0, 0}));
    EXPECT_EQ(TObjectsScene::At(plain, right, bottom), (TRGB{0, 255, 0}));
    EXPECT_EQ(TObjectsScene::At(plain, left, top), (TRGB{0, 0, 255}));
    EXPECT_EQ(TObjectsScene::At(plain, right, top), (TRGB{255, 255, 255}));

    sprite->SetMirrorU(true);
    sprite->SetMirrorV(true);
    test::TRGBAImage mirrored = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(mirrored, TObjectsScene::Golden("sprite_mirrored")));
    // Mirroring both ways takes (s, t) to (1 − s, 1 − t), so the opposite corners trade places:
    // white comes from the top right to the bottom left.
    EXPECT_EQ(TObjectsScene::At(mirrored, left, bottom), (TRGB{255, 255, 255}));
    EXPECT_EQ(TObjectsScene::At(mirrored, right, bottom), (TRGB{0, 0, 255}));
    EXPECT_EQ(TObjectsScene::At(mirrored, left, top), (TRGB{0, 255, 0}));
    EXPECT_EQ(TObjectsScene::At(mirrored, right, top), (TRGB{255, 0, 0}));
    // Outside the 4 × 4 square nothing is drawn.
    EXPECT_EQ(TObjectsScene::At(mirrored, TObjectsScene::Column(2.4f), 32), (TRGB{0, 0, 0}));
}

TEST(SpritePicture, StoredForm)
{
    TObjectsScene s;
    auto* sprite = s.Add<TGLSprite>("Sprite");
    // Taken before a setter is called, so it shows that these four properties are left out of the
    // stored text while they hold their defaults.
    const std::string text = s.StoredText();
    for (const char* absent : {"AlphaChannel", "NoZWrite", "MirrorU", "MirrorV"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in\n" << text;
    sprite->SetSize(3, 2);
    sprite->SetRotation(45);
    // 0.5 has an exact binary form, as have the other numbers set here, so the values read back
    // can be compared without a tolerance.
    sprite->SetAlphaChannel(0.5f);
    sprite->SetNoZWrite(true);
    sprite->SetMirrorU(true);
    sprite->SetMirrorV(true);
    auto* read = s.RoundTrip<TGLSprite>("Sprite");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Width(), 3.0f);
    EXPECT_EQ(read->Height(), 2.0f);
    EXPECT_EQ(read->Rotation(), 45.0f);
    EXPECT_EQ(read->AlphaChannel(), 0.5f);
    EXPECT_TRUE(read->NoZWrite());
    EXPECT_TRUE(read->MirrorU());
    EXPECT_TRUE(read->MirrorV());
}

} // namespace
} // namespace vx
