// The texture lens flare: its seed, stored form, fading without textures (through the GL stub), the children left
// out at size 0, and a frame on Mesa from four generated textures with the generator left by the secondaries.
#include "engine/effects/GLTexLensFlare.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "rtl/System.h"
#include "rtl/graphics/Graphics.h"
#include "support/GLStub.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

TEST(TexLensFlare, SeedsItselfWithinItsRangeAndSizeSetsTheCurrentSize)
{
    for (int i = 0; i < 20; ++i) {
        TGLTextureLensFlare flare(nullptr);
        EXPECT_GE(flare.Seed(), 465);
        EXPECT_LE(flare.Seed(), 2464);
    }
    TGLTextureLensFlare flare(nullptr);
    EXPECT_EQ(flare.Size(), 50);
    EXPECT_EQ(flare.CurrentSize(), 50);
    EXPECT_EQ(flare.NumSecs(), 8);
    EXPECT_TRUE(flare.AutoZTest());
    EXPECT_TRUE(flare.ObjectStyle().Contains(osDirectDraw) && flare.ObjectStyle().Contains(osNoVisibilityCulling));
    for (TGLTexture* t : {flare.ImgGlow(), flare.ImgRays(), flare.ImgRing(), flare.ImgSecondaries()}) {
        EXPECT_TRUE(t->Disabled());
        EXPECT_EQ(t->GetOwner(), &flare);
    }
    flare.SetSize(30);
    EXPECT_EQ(flare.CurrentSize(), 30);
}

TEST(TexLensFlare, ChangedValuesRoundTrip)
{
    test::TObjectsScene s;
    auto* flare = s.Add<TGLTextureLensFlare>("Flare");
    const std::string text = s.StoredText();
    EXPECT_NE(text.find("Seed = " + std::to_string(flare->Seed())), std::string::npos) << text;
    for (const char* absent : {"Size", "NumSecs", "AutoZTest"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in\n" << text;
    flare->SetSize(70);
    flare->SetSeed(1000);
    flare->SetNumSecs(3);
    flare->SetAutoZTest(false);
    flare->ImgRing()->SetDisabled(false);
    auto* copy = s.RoundTrip<TGLTextureLensFlare>("Flare");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Size(), 70);
    EXPECT_EQ(copy->Seed(), 1000);
    EXPECT_EQ(copy->NumSecs(), 3);
    EXPECT_FALSE(copy->AutoZTest());
    EXPECT_FALSE(copy->ImgRing()->Disabled());
    EXPECT_TRUE(copy->ImgGlow()->Disabled());
}

TEST(TexLensFlare, WithoutTexturesItDrawsNothingButFadesAndAtZeroSkipsItsChildren)
{
    test::TGLStub stub;
    TGLTextureLensFlare flare(nullptr);
    flare.Position()->SetPoint(40, 20, 0);
    flare.SetAutoZTest(false);
    auto* child = new TGLDummyCube(&flare);
    flare.AddChild(child);
    TRenderContextInfo rci;
    rci.viewPortSize = {64, 64};
    rci.cameraPosition = TVector{0, 0, -10, 1};
    rci.cameraDirection = TVector{0, 0, 1, 0};
    double time = 0;
    auto frame = [&] {
        time += 0.05;
        flare.DoProgress(TProgressTimes{0.05, time});
        stub.Clear();
        flare.BuildList(rci);
    };
    frame();
    EXPECT_EQ(flare.CurrentSize(), 50);
    EXPECT_EQ(stub.Count("glBegin"), 0);
    const size_t visibleCalls = stub.Calls().size();
    EXPECT_GT(visibleCalls, 0u);
    // Hidden behind the camera: 200 pixels a second, unclamped.
    flare.Position()->SetZ(-20);
    for (float expected : {40.0f, 30.0f, 20.0f, 10.0f}) {
        frame();
        EXPECT_FLOAT_EQ(flare.CurrentSize(), expected);
    }
    frame();
    EXPECT_NEAR(flare.CurrentSize(), 0, 1e-5f);
    frame();
    EXPECT_LE(flare.CurrentSize(), 0);
    EXPECT_TRUE(stub.Calls().empty()) << "neither the flare nor its child";
    const float low = flare.CurrentSize();
    frame();
    EXPECT_EQ(flare.CurrentSize(), low) << "no further below 0";
    // Visible again it grows back past 0, by the same rate, up to the first step at or above Size.
    flare.Position()->SetZ(0);
    frame();
    EXPECT_FLOAT_EQ(flare.CurrentSize(), low + 10);
}

// A 16 × 16 texture of one colour, enabled.
void Fill(TGLTexture* texture, TColor colour)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(16, 16);
    bitmap.Canvas()->Brush()->SetColor(colour);
    bitmap.Canvas()->FillRect(TRect{0, 0, 16, 16});
    texture->SetImageClassName("TGLPersistentImage");
    static_cast<TGLPictureImage*>(texture->Image())->Picture()->Assign(&bitmap);
    texture->SetDisabled(false);
}

TEST(TexLensFlareFrame, FourTexturesAddUpAndTheSecondariesLeaveTheGeneratorAtTheSeedsSequence)
{
    test::TObjectsScene s;
    auto* flare = s.Add<TGLTextureLensFlare>("Flare");
    flare->SetAutoZTest(false);
    flare->SetSize(8);
    flare->SetNumSecs(0);
    // A red glow alone: a 16 × 16 pixel square at the centre, black around.
    Fill(flare->ImgGlow(), TColor(0x000040));
    RandSeed = 5;
    test::TRGBAImage glow = s.Frame();
    EXPECT_EQ(test::TObjectsScene::At(glow, 32, 32), (test::TRGB{0x40, 0, 0}));
    EXPECT_EQ(test::TObjectsScene::At(glow, 30, 34), (test::TRGB{0x40, 0, 0}));
    EXPECT_EQ(test::TObjectsScene::At(glow, 20, 32), (test::TRGB{0, 0, 0}));
    EXPECT_EQ(RandSeed, 5u) << "no secondaries texture: untouched";

    // Rays and ring add up over the glow (additive, one/one).
    Fill(flare->ImgRays(), TColor(0x004000));
    Fill(flare->ImgRing(), TColor(0x400000));
    test::TRGBAImage three = s.Frame();
    EXPECT_EQ(test::TObjectsScene::At(three, 32, 32), (test::TRGB{0x40, 0x40, 0x40}));

    // Secondaries: with none to draw the generator is left at the seed, with three after six draws from it.
    Fill(flare->ImgSecondaries(), TColor(0x101010));
    RandSeed = 5;
    s.Frame();
    EXPECT_EQ(RandSeed, static_cast<uint32_t>(flare->Seed()));
    flare->SetNumSecs(3);
    s.Frame();
    const uint32_t after = RandSeed;
    RandSeed = static_cast<uint32_t>(flare->Seed());
    for (int i = 0; i < 6; ++i)
        Random();
    EXPECT_EQ(after, RandSeed);
}

} // namespace
} // namespace vx
