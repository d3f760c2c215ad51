// Gradient noise tables drawn from the run-time generator and the Perlin sprite's puffs: quarters from four seeds,
// repeatable bytes, the caller's random sequence left alone, the clamps, and the bytes without shaping.
#include "engine/effects/GLPerlinPFX.h"
#include "engine/effects/PerlinNoise.h"
#include "engine/scene/GLGraphics.h"
#include "rtl/System.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace vx {
namespace {

// The run-time generator worked by hand: seed × 134775813 + 1, read as a fraction of 2^32.
struct THandGenerator {
    uint32_t seed;
    double Next()
    {
        // Unsigned arithmetic wraps modulo 2^32, which is the reduction the generator needs. From
        // seed 0 the next seed is 1 and the fraction 1 / 2^32; the result stays below 1.
        seed = seed * 134775813u + 1u;
        return seed / 4294967296.0;
    }
};

TEST(PerlinNoise, GradientsFollowTheGeneratorAndTheCallersSeedStays)
{
    RandSeed = 777;
    TPerlin3DNoise noise(12345);
    EXPECT_EQ(RandSeed, 777u);
    THandGenerator hand{12345};
    // Each gradient takes two draws, so the second one uses the third and fourth. A single draw
    // too many or in another order would shift all that follow.
    for (size_t i = 0; i < 2; ++i) {
        // The height is drawn first, from 1 down towards -1, and the angle second; r then gives
        // the vector unit length.
        const float z = float(1 - 2 * hand.Next());
        const float r = std::sqrt(1 - z * z);
        const float theta = float(2 * std::numbers::pi * hand.Next());
        EXPECT_FLOAT_EQ(noise.Gradients()[i][0], r * std::sin(theta)) << i;
        EXPECT_FLOAT_EQ(noise.Gradients()[i][1], r * std::cos(theta)) << i;
        EXPECT_FLOAT_EQ(noise.Gradients()[i][2], z) << i;
    }
    std::vector<int32_t> sorted(noise.Permutations().begin(), noise.Permutations().end());
    std::sort(sorted.begin(), sorted.end());
    for (int32_t i = 0; i < 256; ++i)
        ASSERT_EQ(sorted[size_t(i)], i) << "a permutation of 0 … 255";

    TPerlin3DNoise again(1);
    // Starting from another seed shows that Reseed rebuilds both tables completely, as if
    // constructed with 12345.
    again.Reseed(12345);
    EXPECT_EQ(again.Permutations(), noise.Permutations());
    EXPECT_EQ(again.Gradients(), noise.Gradients());
    EXPECT_EQ(RandSeed, 777u);
}

TEST(PerlinNoise, VanishesOnTheLatticeAndBlendsTheCornerGradients)
{
    TPerlin3DNoise noise(4);
    for (auto [x, y] : {std::pair{0.0f, 0.0f}, {3.0f, -2.0f}, {-7.0f, 250.0f}})
        EXPECT_EQ(noise.NoiseAt(x, y), 0) << x << ", " << y;
    // Halfway along x on row 0: the mean of the two corners' gradients along x, each times ±0.5.
    const auto& p = noise.Permutations();
    const auto& g = noise.Gradients();
    // The tables are chained: the row's entry is added to the column, and that sum is looked up
    // again to pick the gradient. Columns 0 and 1 therefore use row and 1 + row, masked to 255.
    const int32_t row = p[size_t(p[0] & 255)];
    const float left = g[size_t(p[size_t(row & 255)])][0] * 0.5f;
    const float right = g[size_t(p[size_t((1 + row) & 255)])][0] * -0.5f;
    EXPECT_FLOAT_EQ(noise.NoiseAt(0.5f, 0), (left + right) / 2);
    // Negative coordinates wrap the table index instead of leaving it: the noise repeats every 256 lattice steps,
    // so the point answers as its copies at non-negative coordinates do.
    EXPECT_TRUE(std::isfinite(noise.NoiseAt(-300.25f, -0.75f)));
    // -300.25 plus 256, 512 and 768 gives -44.25, 211.75 and 467.75. Quarters are exact in a
    // float, so the values can be compared without tolerance.
    for (auto [x, y] : {std::pair{-44.25f, -0.75f}, {211.75f, 255.25f}, {467.75f, 511.25f}})
        EXPECT_EQ(noise.NoiseAt(-300.25f, -0.75f), noise.NoiseAt(x, y)) << x << ", " << y;
}

// Copies a square block out of the row-by-row pixels; the block must lie inside the bitmap. With
// width 64 and dx = 32, the first pixel of the second row is at index 64 + 32 = 96.
std::vector<TGLPixel32> Quarter(const TGLBitmap32& bmp, int dx, int dy, int size)
{
    std::vector<TGLPixel32> out;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            out.push_back(bmp.Data()[size_t(y + dy) * size_t(bmp.Width()) + size_t(x + dx)]);
    return out;
}

TEST(PerlinManager, DefaultTextureHoldsFourPuffsOfFourSeeds)
{
    TGLPerlinPFXManager manager(nullptr);
    EXPECT_EQ(manager.TexMapSize(), 6);
    EXPECT_EQ(manager.SpritesPerTexture(), sptFour);
    EXPECT_EQ(manager.ColorMode(), scmInner);
    manager.SetNoiseSeed(40);
    RandSeed = 99;
    TGLBitmap32 four;
    // Starts as another format, so the check below shows that PaintSprite writes its own choice
    // back.
    int32_t format = GL_RGBA;
    manager.PaintSprite(&four, format);
    EXPECT_EQ(RandSeed, 99u);
    EXPECT_EQ(format, GL_LUMINANCE_ALPHA);
    ASSERT_EQ(four.Width(), 64);
    ASSERT_EQ(four.Height(), 64);

    TGLPerlinPFXManager single(nullptr);
    single.SetSpritesPerTexture(sptOne);
    // A map size of 5 gives 2^5 = 32 pixels a side, exactly one quarter of the 64-pixel texture.
    single.SetTexMapSize(5);
    const int offsets[4][2] = {{0, 0}, {32, 0}, {0, 32}, {32, 32}};
    for (int k = 0; k < 4; ++k) {
        // The seed rises by one per quarter, along x first and then y: 40 and 41 in the first two,
        // 42 and 43 in the rows from 32 on.
        single.SetNoiseSeed(40 + k);
        TGLBitmap32 one;
        single.PaintSprite(&one, format);
        EXPECT_EQ(Quarter(four, offsets[k][0], offsets[k][1], 32), Quarter(one, 0, 0, 32)) << "quarter " << k;
    }
    TGLBitmap32 repeat;
    manager.PaintSprite(&repeat, format);
    EXPECT_EQ(Quarter(repeat, 0, 0, 64), Quarter(four, 0, 0, 64)) << "the same seed, the same bytes";
    EXPECT_NE(Quarter(four, 0, 0, 32), Quarter(four, 32, 0, 32));
}

TEST(PerlinManager, TheQuartersSeedsWrapPastTheLargestInteger)
{
    TGLPerlinPFXManager manager(nullptr);
    manager.SetTexMapSize(4);
    manager.SetNoiseSeed(INT32_MAX - 1);
    TGLBitmap32 four;
    int32_t format = GL_RGBA;
    manager.PaintSprite(&four, format);
    TGLPerlinPFXManager single(nullptr);
    single.SetSpritesPerTexture(sptOne);
    single.SetTexMapSize(3);
    const int offsets[4][2] = {{0, 0}, {8, 0}, {0, 8}, {8, 8}};
    // Written out because adding k to the first seed here would overflow a signed integer; the
    // third quarter continues at INT32_MIN.
    const int32_t seeds[4] = {INT32_MAX - 1, INT32_MAX, INT32_MIN, INT32_MIN + 1};
    for (int k = 0; k < 4; ++k) {
        single.SetNoiseSeed(seeds[k]);
        TGLBitmap32 one;
        single.PaintSprite(&one, format);
        EXPECT_EQ(Quarter(four, offsets[k][0], offsets[k][1], 8), Quarter(one, 0, 0, 8)) << "quarter " << k;
    }
}

TEST(PerlinManager, SettersClamp)
{
    TGLPerlinPFXManager manager(nullptr);
    struct TCase {
        void (TGLPerlinPFXManager::*set)(float);
        float (TGLPerlinPFXManager::*get)() const;
        float value, stored;
    };
    for (const TCase& c : {TCase{&TGLPerlinPFXManager::SetGamma, &TGLPerlinPFXManager::Gamma, 0.05f, 0.1f},
                           TCase{&TGLPerlinPFXManager::SetGamma, &TGLPerlinPFXManager::Gamma, 20, 10},
                           TCase{&TGLPerlinPFXManager::SetSmoothness, &TGLPerlinPFXManager::Smoothness, 0, 0.001f},
                           TCase{&TGLPerlinPFXManager::SetBrightness, &TGLPerlinPFXManager::Brightness, 2000, 1000}}) {
        (manager.*c.set)(c.value);
        EXPECT_FLOAT_EQ((manager.*c.get)(), c.stored) << c.value;
    }
    manager.SetNoiseAmplitude(-5);
    EXPECT_EQ(manager.NoiseAmplitude(), 0);
    manager.SetNoiseAmplitude(500);
    EXPECT_EQ(manager.NoiseAmplitude(), 100);
    // Sizes are held to 3 … 9, so the texture's side stays between 8 and 512 pixels.
    manager.SetTexMapSize(1);
    EXPECT_EQ(manager.TexMapSize(), 3);
    manager.SetTexMapSize(10);
    EXPECT_EQ(manager.TexMapSize(), 9);
}

TEST(PerlinManager, WithoutAmplitudeThePuffIsWhiteAndOnlyItsAlphaFalls)
{
    TGLPerlinPFXManager manager(nullptr);
    manager.SetSpritesPerTexture(sptOne);
    manager.SetTexMapSize(4);
    manager.SetNoiseAmplitude(0);
    TGLBitmap32 bmp;
    int32_t format = GL_RGBA;
    manager.PaintSprite(&bmp, format);
    auto at = [&bmp](int x, int y) { return bmp.Data()[y * 16 + x]; };
    // na = 0 makes nb = 1: v = 1 everywhere inside the circle.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Distances are taken from pixel centres in units of the radius 8: x = 7 gives
            // -0.0625. The corner pixel has -0.9375 on both axes, a sum of about 1.76, so it lies
            // outside and must stay zero.
            const float dx = (x + 0.5f - 8) / 8, dy = (y + 0.5f - 8) / 8;
            if (dx * dx + dy * dy < 1)
                ASSERT_EQ(at(x, y).r, 255) << x << ", " << y;
            else
                ASSERT_EQ(at(x, y), TGLPixel32{}) << x << ", " << y;
        }
    // Alpha = Trunc((1 − √f) × 255) with Smoothness 1: at (7, 7) f = 2 × (0.5 / 8)².
    EXPECT_EQ(at(7, 7).a, int((1 - std::sqrt(2 * 0.0625f * 0.0625f)) * 255));
    EXPECT_GT(at(7, 7).a, at(3, 7).a);
    EXPECT_GT(at(3, 7).a, at(1, 7).a);
}

TEST(PerlinManager, WithoutShapingANegativeValueIsBlackNotAWrappedByte)
{
    TGLPerlinPFXManager manager(nullptr);
    manager.SetSpritesPerTexture(sptOne);
    manager.SetTexMapSize(8);
    manager.SetNoiseAmplitude(100);
    manager.SetNoiseScale(400);
    TGLBitmap32 bmp;
    int32_t format = GL_RGBA;
    manager.PaintSprite(&bmp, format);
    // The same noise worked out here: v = noise × 1 + 0.5 below 0 must give 0.
    TPerlin3DNoise noise(0);
    // 20 / 128 = 0.15625 lattice steps per pixel, so the 256 pixels cross about 40 cells and give
    // the noise many chances to fall below -0.5. The comparison relies on the manager's untouched
    // seed being 0, like the generator above.
    const float ns = 400 * 0.05f / 128;
    int negatives = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const float dx = (x + 0.5f - 128) / 128, dy = (y + 0.5f - 128) / 128;
            if (dx * dx + dy * dy >= 1)
                continue;
            const float v = noise.NoiseAt(x * ns, y * ns) + 0.5f;
            const uint8_t c = bmp.Data()[y * 256 + x].r;
            if (v < 0) {
                ++negatives;
                ASSERT_EQ(c, 0) << x << ", " << y;
            } else {
                // The upper end is clamped as well: v = 1.2 would give 306 and is stored as 255.
                ASSERT_EQ(c, std::min(255, int(v * 255))) << x << ", " << y;
            }
        }
    // Without this check the test would pass even if no pixel had reached the negative branch.
    EXPECT_GT(negatives, 0) << "the case needs values below 0";
}

} // namespace
} // namespace vx
