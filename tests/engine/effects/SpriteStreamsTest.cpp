// Component streams of the sprite, Perlin and mask managers: what is left out at the defaults, and the values read
// back.
#include "engine/effects/GLEParticleMasksManager.h"
#include "engine/effects/GLParticleFX.h"
#include "engine/effects/GLPerlinPFX.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

// Streams each manager to binary and checks it in two ways. ComponentText turns the binary into
// text, so a test can see which properties were written and how. RoundTrip loads the binary into a
// second, newly built manager, whose getters then have to return the values set on the first. Most
// tests look at the text of an untouched manager before changing it, because a property missing at
// its default must still appear once it differs. The checks depend on the exact layout of the
// text, such as its indentation, its CRLF line ends and the ".0" on whole floats.
std::string ComponentText(TComponent* component)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    // Writing leaves the position at the end of the stream, so it goes back to 0 before the
    // converter reads.
    binary.SetPosition(0);
    TStringStream text;
    ObjectBinaryToText(binary, text);
    return text.DataString();
}

// Both components have to be of the same class. The target is filled in place and keeps its own
// value for a property the stream leaves out, so the callers set values that differ from the
// defaults.
void RoundTrip(TComponent* from, TComponent* to)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, from);
    binary.SetPosition(0);
    ReadComponentFromStream(binary, to);
}

// The line end is part of the search, so "Rotation = 0.5" does not match a stored "Rotation =
// 0.55". The two spaces are not tied to the start of a line, so a more deeply indented property
// matches too.
bool Has(const std::string& text, const std::string& line)
{
    return text.find("  " + line + "\r\n") != std::string::npos;
}

TEST(SpriteStreams, PointLightLeavesOutItsDefaultsAndRoundTrips)
{
    TGLPointLightPFXManager light(nullptr);
    light.SetName("Light");
    const std::string defaults = ComponentText(&light);
    // The spaces before the name and the " =" after it keep a name from matching inside a longer
    // one.
    for (const char* name : {"AspectRatio", "Rotation", "ShareSprites", "TexMapSize", "ColorMode", "BlendingMode"})
        EXPECT_EQ(defaults.find(std::string("  ") + name + " ="), std::string::npos) << name << "\n" << defaults;
    // ParticleSize was not touched either, yet it is written, so it does not belong in the list of
    // omitted names above.
    EXPECT_TRUE(Has(defaults, "ParticleSize = 1.0")) << defaults;

    light.SetAspectRatio(4);
    // One half is exact in binary, so the text is "0.5" and the value read back can be compared
    // with EXPECT_EQ without a tolerance.
    light.SetRotation(0.5f);
    light.SetTexMapSize(7);
    light.SetColorMode(scmFade);
    light.ParticleSize = 2;
    light.SetBlendingMode(bmTransparency);
    const std::string changed = ComponentText(&light);
    for (const char* line : {"AspectRatio = 4.0", "Rotation = 0.5", "TexMapSize = 7", "ColorMode = scmFade",
                             "ParticleSize = 2.0", "BlendingMode = bmTransparency"})
        EXPECT_TRUE(Has(changed, line)) << line << "\n" << changed;

    TGLPointLightPFXManager read(nullptr);
    RoundTrip(&light, &read);
    EXPECT_EQ(read.AspectRatio(), 4);
    EXPECT_EQ(read.Rotation(), 0.5f);
    EXPECT_EQ(read.TexMapSize(), 7);
    EXPECT_EQ(read.ColorMode(), scmFade);
    EXPECT_EQ(read.ParticleSize, 2);
    EXPECT_EQ(read.BlendingMode(), bmTransparency);
}

TEST(SpriteStreams, CustomAndBaseManagersStoreTheirModes)
{
    TGLCustomSpritePFXManager custom(nullptr);
    custom.SetName("Custom");
    const std::string defaults = ComponentText(&custom);
    // The bare name is searched for here, so the text may not contain it anywhere, not even inside
    // another property.
    EXPECT_EQ(defaults.find("ColorMode"), std::string::npos) << defaults;
    EXPECT_EQ(defaults.find("SpritesPerTexture"), std::string::npos) << defaults;
    custom.SetSpritesPerTexture(sptFour);
    custom.SetColorMode(scmNone);
    const std::string changed = ComponentText(&custom);
    EXPECT_TRUE(Has(changed, "SpritesPerTexture = sptFour")) << changed;
    EXPECT_TRUE(Has(changed, "ColorMode = scmNone")) << changed;
    TGLCustomSpritePFXManager read(nullptr);
    RoundTrip(&custom, &read);
    EXPECT_EQ(read.SpritesPerTexture(), sptFour);
    EXPECT_EQ(read.ColorMode(), scmNone);

    // The base publishes only the sprite geometry.
    TGLBaseSpritePFXManager base(nullptr);
    base.SetName("Base");
    base.SetAspectRatio(0.5f);
    const std::string text = ComponentText(&base);
    EXPECT_TRUE(Has(text, "AspectRatio = 0.5")) << text;
    EXPECT_EQ(text.find("ColorMode"), std::string::npos) << text;
}

TEST(SpriteStreams, APointerToAnotherManagerIsStoredByName)
{
    // The owner frees both managers when it leaves scope, which is why they are created with new
    // and not deleted here.
    TComponent owner(nullptr);
    auto* shared = new TGLPointLightPFXManager(&owner);
    shared->SetName("Shared");
    auto* user = new TGLPointLightPFXManager(&owner);
    user->SetName("User");
    user->SetShareSprites(shared);
    const std::string text = ComponentText(user);
    // The reference is written as the bare component name, without quotes, unlike a string
    // property such as the mask's Name = 'Cloud'.
    EXPECT_NE(text.find("  ShareSprites = Shared"), std::string::npos) << text;
}

TEST(SpriteStreams, PerlinStoresItsShapingAlwaysAndTheRestOffDefault)
{
    TGLPerlinPFXManager perlin(nullptr);
    perlin.SetName("Smoke");
    const std::string defaults = ComponentText(&perlin);
    // These three are written even at 1.0, whereas the names in the next loop must be missing
    // until they change.
    for (const char* line : {"Smoothness = 1.0", "Brightness = 1.0", "Gamma = 1.0"})
        EXPECT_TRUE(Has(defaults, line)) << line << "\n" << defaults;
    for (const char* name :
         {"TexMapSize", "NoiseSeed", "NoiseScale", "NoiseAmplitude", "ColorMode", "SpritesPerTexture"})
        EXPECT_EQ(defaults.find(std::string("  ") + name + " ="), std::string::npos) << name << "\n" << defaults;

    // Each value differs from the default of its property, so a setting lost on the way would show
    // up as a mismatch below.
    perlin.SetTexMapSize(4);
    perlin.SetNoiseSeed(9);
    perlin.SetNoiseScale(50);
    perlin.SetNoiseAmplitude(75);
    perlin.SetSmoothness(2);
    perlin.SetBrightness(0.5f);
    perlin.SetGamma(2);
    perlin.SetSpritesPerTexture(sptOne);
    perlin.SetColorMode(scmOuter);
    TGLPerlinPFXManager read(nullptr);
    RoundTrip(&perlin, &read);
    EXPECT_EQ(read.TexMapSize(), 4);
    EXPECT_EQ(read.NoiseSeed(), 9);
    EXPECT_EQ(read.NoiseScale(), 50);
    EXPECT_EQ(read.NoiseAmplitude(), 75);
    EXPECT_EQ(read.Smoothness(), 2);
    EXPECT_EQ(read.Brightness(), 0.5f);
    EXPECT_EQ(read.Gamma(), 2);
    EXPECT_EQ(read.SpritesPerTexture(), sptOne);
    EXPECT_EQ(read.ColorMode(), scmOuter);
}

TEST(SpriteStreams, AMaskManagerWithTwoMasksRoundTrips)
{
    TGLEParticleMasksManager manager(nullptr);
    manager.SetName("Masks");
    TGLEParticleMask* first = manager.ParticleMasks()->Add();
    first->SetName("Cloud");
    first->SetXMask("side");
    first->SetYMask("top");
    first->SetZMask("front");
    // Three different numbers per vector, so that swapped axes would be noticed.
    first->Scale()->SetPoint(2, 3, 4);
    first->Position()->SetPoint(1, 0, -1);
    first->SetMaskColor(clRed);
    first->Pitch(15);
    // The second mask gets no name and no mask colour, so it shows what a mask holds by itself:
    // the name "ParticleMask1" and clWhite, both checked below.
    TGLEParticleMask* second = manager.ParticleMasks()->Add();
    second->SetBackgroundColor(clBlue);
    second->Turn(-30);
    const std::string text = ComponentText(&manager);
    // The first mask is clRed, so this line can only come from the second one. Six spaces are the
    // indentation of a property inside a collection item, against two for the component's own.
    EXPECT_NE(text.find("      MaskColor = clWhite\r\n"), std::string::npos) << "colours are always stored\n" << text;
    EXPECT_NE(text.find("      Name = 'Cloud'\r\n"), std::string::npos) << text;

    TGLEParticleMasksManager read(nullptr);
    RoundTrip(&manager, &read);
    // An assertion, because the items at 0 and 1 are dereferenced next.
    ASSERT_EQ(read.ParticleMasks()->Count(), 2);
    const TGLEParticleMask* a = read.ParticleMasks()->Items(0);
    const TGLEParticleMask* b = read.ParticleMasks()->Items(1);
    EXPECT_EQ(a->Name(), "Cloud");
    EXPECT_EQ(a->XMask(), "side");
    EXPECT_EQ(a->YMask(), "top");
    EXPECT_EQ(a->ZMask(), "front");
    EXPECT_EQ(a->Scale()->AsAffineVector(), (TAffineVector{2, 3, 4}));
    EXPECT_EQ(a->Position()->AsAffineVector(), (TAffineVector{1, 0, -1}));
    EXPECT_EQ(a->MaskColor(), clRed);
    EXPECT_EQ(a->PitchAngle(), 15);
    EXPECT_EQ(b->Name(), "ParticleMask1");
    EXPECT_EQ(b->BackgroundColor(), clBlue);
    EXPECT_EQ(b->MaskColor(), clWhite);
    EXPECT_EQ(b->TurnAngle(), -30);
    // The lookup by name has to work on the masks that came from the stream, and to return the
    // very item in the collection.
    EXPECT_EQ(read.ParticleMaskByName("Cloud"), a);
}

} // namespace
} // namespace vx
