/*
 * Pins down the output of the procedural noise image. NoiseImage builds an image with a given
 * seed, size and tiling flag, RedChannel makes it generate its bitmap and flattens one channel
 * into bytes, and the tests compare those byte arrays. Most comparisons are relative, between two
 * images or before and after a setter, while Fnv1a condenses whole images into fixed reference
 * numbers. A change to the noise arithmetic therefore shows up in the hashes even when the
 * relative checks still hold.
 */
#include "engine/scene/GLProcTextures.h"

#include "engine/scene/GLGraphics.h"
#include "rtl/ClassesStrings.h"
#include "rtl/System.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace vx {
namespace {

// Row by row, so pixel (x, y) lands at index y * width + x; the tests index the result on that
// basis.
std::vector<uint8_t> RedChannel(TGLProcTextureNoise& image)
{
    TGLBitmap32* bitmap = image.GetBitmap32(GL_TEXTURE_2D);
    std::vector<uint8_t> red;
    for (int32_t y = 0; y < bitmap->Height(); ++y)
        for (int32_t x = 0; x < bitmap->Width(); ++x)
            red.push_back(bitmap->ScanLine(y)[x].r);
    return red;
}

// The 32-bit FNV-1a hash: XOR first, then multiply, wrapping modulo 2^32. It depends on byte
// order, so moved pixels alter it too.
uint32_t Fnv1a(const std::vector<uint8_t>& bytes)
{
    uint32_t hash = 2166136261u;
    for (uint8_t b : bytes)
        hash = (hash ^ b) * 16777619u;
    return hash;
}

std::unique_ptr<TGLProcTextureNoise> NoiseImage(int32_t seed, int32_t size, bool seamless = false)
{
    auto image = std::make_unique<TGLProcTextureNoise>(nullptr);
    image->SetNoiseRandSeed(seed);
    image->SetWidth(size);
    image->SetHeight(size);
    image->SetSeamless(seamless);
    return image;
}

TEST(ProcTextureNoise, SeedDecidesThePixelsAndTheGeneratorIsLeftAlone)
{
    // A known value in the global generator state, so the check after three generations can tell
    // whether any of them drew from it or reseeded it.
    RandSeed = 4242;
    auto a = NoiseImage(12345, 128);
    auto b = NoiseImage(12345, 128);
    auto c = NoiseImage(54321, 128);
    const std::vector<uint8_t> pa = RedChannel(*a);
    EXPECT_EQ(pa, RedChannel(*b));
    EXPECT_NE(pa, RedChannel(*c));
    EXPECT_EQ(RandSeed, 4242u);

    // Pixel (0, 0) is a lattice point as well, and here all four channels, alpha included, must
    // carry the midpoint.
    const TGLPixel32 first = a->GetBitmap32(GL_TEXTURE_2D)->ScanLine(0)[0];
    EXPECT_EQ(first, (TGLPixel32{128, 128, 128, 128}));
    // On the lattice every octave is 0: (0 + 1) * 255 / 2 = 127.5 rounds to even.
    for (int at : {16, 32, 112})
        EXPECT_EQ(pa[static_cast<size_t>(at) * 128 + static_cast<size_t>(at)], 128) << at;
    // Of the 128 * 128 = 16384 pixels at most 383 may sit at the midpoint, which rules out a
    // nearly flat image.
    EXPECT_GT(std::count_if(pa.begin(), pa.end(), [](uint8_t v) { return v != 128; }), 16000);

    // Golden figures of this implementation's arithmetic.
    EXPECT_EQ(Fnv1a(pa), 2632268458u);
    EXPECT_EQ(Fnv1a(RedChannel(*NoiseImage(12345, 64, true))), 3597745766u);
}

TEST(ProcTextureNoise, SeamlessImageTiles)
{
    auto image = NoiseImage(777, 64, true);
    const std::vector<uint8_t> p = RedChannel(*image);
    // Widened to int so that the differences below can go negative before abs.
    auto at = [&](int x, int y) { return int(p[static_cast<size_t>(y) * 64 + static_cast<size_t>(x)]); };
    int interior = 0;
    int seam = 0;
    for (int i = 0; i < 64; ++i) {
        // Stops at 62 because j + 1 must stay inside the image; each pass covers row i
        // horizontally and column i vertically.
        for (int j = 0; j < 63; ++j)
            interior = std::max({interior, std::abs(at(j, i) - at(j + 1, i)), std::abs(at(i, j) - at(i, j + 1))});
        // The step across the border when tiles are laid side by side: last column to first, and
        // last row to first.
        seam = std::max({seam, std::abs(at(63, i) - at(0, i)), std::abs(at(i, 63) - at(i, 0))});
    }
    // Without this a constant image would pass the next check as 0 <= 0.
    EXPECT_GT(interior, 0);
    EXPECT_LE(seam, interior);
    // The plain image of the same seed does not wrap.
    auto plain = NoiseImage(777, 64, false);
    EXPECT_NE(RedChannel(*plain), p);
}

TEST(ProcTextureNoise, SettersClampAndCutApplies)
{
    auto image = NoiseImage(99, 32);
    image->SetNoiseSharpness(1.5f);
    EXPECT_EQ(image->NoiseSharpness(), 1.0f);
    image->SetWidth(0);
    image->SetNoiseRandSeed(-5);
    EXPECT_EQ(image->Width(), 1);
    EXPECT_EQ(image->NoiseRandSeed(), 1);

    // A size beyond the image limit is refused before anything is allocated.
    auto huge = NoiseImage(99, 70000);
    // 70000 * 70000 is 4,900,000,000, which does not fit in 32 bits either, so the product has to
    // be formed in a wider type.
    EXPECT_EQ(ErrorOf([&] { huge->GetBitmap32(GL_TEXTURE_2D); }),
              "Image size 70000 x 70000 exceeds the limit of 268435455 pixels");

    auto raw = NoiseImage(99, 32);
    const std::vector<uint8_t> plain = RedChannel(*raw);
    auto cut = NoiseImage(99, 32);
    // No byte exceeds 255, so a cut there leaves nothing above it.
    cut->SetMinCut(255);
    const std::vector<uint8_t> all = RedChannel(*cut);
    EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](uint8_t v) { return v == 0; }));

    // Sharpness 0.5 and a cut at 120: 120 gives 255 - 255 = 0, 121 gives 255 - Round(127.5) = 127, 122 gives
    // 255 - Round(63.75) = 191, anything below the cut 0.
    cut->SetMinCut(120);
    cut->SetNoiseSharpness(0.5f);
    // The same object has already produced its all-zero bitmap, so this read also shows that the
    // setters lead to new pixels.
    const std::vector<uint8_t> clouds = RedChannel(*cut);
    for (size_t i = 0; i < plain.size(); ++i) {
        // The uncut image supplies the input value of each pixel, which works only because both
        // images share seed and size.
        switch (plain[i]) {
        case 121:
            EXPECT_EQ(clouds[i], 127) << i;
            break;
        case 122:
            EXPECT_EQ(clouds[i], 191) << i;
            break;
        default:
            // The next value, 123, gives 255 - Round(31.875) = 223, and higher inputs only come
            // closer to 255, hence the lower bound.
            if (plain[i] <= 120)
                EXPECT_EQ(clouds[i], 0) << i;
            else
                EXPECT_GE(clouds[i], 223) << i;
        }
    }
}

TEST(ProcTextureNoise, AssignedCopyGeneratesTheSamePixels)
{
    auto source = NoiseImage(31337, 64, true);
    // Cut and sharpness are not read back from the copy; the pixel comparison at the end covers
    // them.
    source->SetMinCut(40);
    source->SetNoiseSharpness(0.9f);
    TGLProcTextureNoise copy(nullptr);
    copy.Assign(source.get());
    EXPECT_TRUE(copy.Seamless());
    EXPECT_EQ(copy.NoiseRandSeed(), 31337);
    EXPECT_EQ(RedChannel(copy), RedChannel(*source));
}

TEST(ProcTextureNoise, AnimationAndPermutationChangeThePixels)
{
    auto image = NoiseImage(5, 32);
    const std::vector<uint8_t> still = RedChannel(*image);
    image->NoiseAnimate(0);
    EXPECT_EQ(RedChannel(*image), still);
    // 0.5 and -0.5 are exact in binary, so the two steps cancel without rounding residue and the
    // original pixels can be expected back exactly.
    image->NoiseAnimate(0.5f);
    const std::vector<uint8_t> moved = RedChannel(*image);
    EXPECT_NE(moved, still);
    image->NoiseAnimate(-0.5f);
    EXPECT_EQ(RedChannel(*image), still);

    // Still a permutation: 255 - i yields each value from 0 to 255 once, only in reverse order.
    std::vector<uint8_t> reversed(256);
    for (int i = 0; i < 256; ++i)
        reversed[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i);
    image->SetPermFromData(reversed);
    EXPECT_NE(RedChannel(*image), still);
    image->SetPermToDefault();
    image->Invalidate();
    EXPECT_EQ(RedChannel(*image), still);
}

TEST(ProcTextureNoise, RegisteredAfterTheBuiltInImagesAndRefusesFiles)
{
    std::unique_ptr<TStrings> names(GetGLTextureImageClassesAsStrings());
    const int noise = names->IndexOf("Procedural Noise");
    // ASSERT rather than EXPECT, since a missing name would make the order check below
    // meaningless; the null check further down likewise guards a dereference.
    ASSERT_GE(noise, 0);
    EXPECT_GT(noise, names->IndexOf("FloatData Image"));
    ASSERT_NE(FindGLTextureImageClass("TGLProcTextureNoise"), nullptr);
    EXPECT_EQ(FindGLTextureImageClass("TGLProcTextureNoise")->FriendlyDescription(), "Procedural Noise (Animated)");

    TGLProcTextureNoise image(nullptr);
    EXPECT_NE(
        ErrorOf([&] { image.LoadFromFile("clouds.bmp"); }).find("TGLProcTextureNoise.LoadFromFile not implemented"),
        std::string::npos);
}

} // namespace
} // namespace vx
