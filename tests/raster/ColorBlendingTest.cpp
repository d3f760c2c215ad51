// The per-pixel blend routines: hand-computed mixes, both alphas, grey, alpha from intensity, channel invert.
#include "raster/ColorBlending.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace vx {
namespace {

TEST(ColorBlending, DivisionBy255RoundsToNearest)
{
    for (uint32_t x = 0; x <= 255 * 255; ++x)
        ASSERT_EQ(Div255(x), static_cast<uint32_t>(std::floor(x / 255.0 + 0.5))) << x;
}

TEST(ColorBlending, BlendCombineAndMerge)
{
    const TColor32 f = 0x80C86400; // R 200, G 100, B 0, alpha 128
    const TColor32 b = 0xC80032FA; // R 0, G 50, B 250, alpha 200
    // a = 128: R 200·128/255 = 100.4, G (100·128 + 50·127)/255 = 75.1, B 250·127/255 = 124.5; alpha kept.
    EXPECT_EQ(BlendReg(f, b), 0xC8644B7Du);
    TColor32 mem = b;
    BlendMem(f, mem);
    EXPECT_EQ(mem, 0xC8644B7Du);
    // Master alpha 128 makes a = 64: R 50.2, G 62.5, B 187.3.
    EXPECT_EQ(BlendRegEx(f, b, 128), 0xC8323FBBu);
    EXPECT_EQ(BlendRegEx(f, b, 0), b);
    EXPECT_EQ(BlendReg(0xFF112233, b), 0xC8112233u) << "an opaque colour replaces the colour only";

    // Both alphas: Ba (255 - a) / 255 = 99.6 -> 100, result alpha 228; R (200·128 + 114) / 228 = 112,
    // G (100·128 + 50·100 + 114) / 228 = 78, B (250·100 + 114) / 228 = 110.
    EXPECT_EQ(MergeReg(f, b), 0xE4704E6Eu);
    mem = b;
    MergeMemEx(f, mem, 128);
    // a = 64: Ba share 150, alpha 214; R (12800 + 107) / 214 = 60, G (6400 + 7500 + 107) / 214 = 65,
    // B (37500 + 107) / 214 = 175.
    EXPECT_EQ(mem, 0xD63C41AFu);
    EXPECT_EQ(MergeReg(f, 0x00FFFFFF), f) << "over a transparent pixel the colour stays as it is";
    EXPECT_EQ(MergeReg(0x00FFFFFF, b), b);

    // All four channels by the weight: alpha (128·100 + 200·155) / 255 = 171.8.
    const TColor32 c = CombineReg(f, b, 100);
    EXPECT_EQ(c >> 24, 172u);
    EXPECT_EQ((c >> 16) & 0xFF, 78u); // 200·100/255 = 78.4
    EXPECT_EQ((c >> 8) & 0xFF, 70u);  // (100·100 + 50·155)/255 = 69.6
    EXPECT_EQ(c & 0xFF, 152u);        // 250·155/255 = 151.96
    EXPECT_EQ(CombineReg(f, b, 255), f);
    EXPECT_EQ(CombineReg(f, b, 0), b);

    TColor32 line[3] = {b, b, b};
    const TColor32 src[3] = {f, 0, 0xFF000000};
    BlendLineEx(src, line, 3, 255);
    EXPECT_EQ(line[0], 0xC8644B7Du);
    EXPECT_EQ(line[1], b);
    EXPECT_EQ(line[2], 0xC8000000u);
    TColor32 fill[2] = {b, 0x00000000};
    BlendColorLine(f, fill, 2);
    EXPECT_EQ(fill[0], 0xC8644B7Du);
    MergeColorLine(f, fill + 1, 1);
    EXPECT_EQ(fill[1], f);
}

TEST(ColorBlending, RowsGiveThePerPixelResults)
{
    // Long enough for the packed path and a tail; alphas include 0 and 255.
    std::mt19937 random(3);
    std::vector<TColor32> src(1003), dst(1003);
    src.reserve(1003 + 65536);
    dst.reserve(1003 + 65536);
    for (size_t i = 0; i < src.size(); ++i) {
        src[i] = random();
        dst[i] = random();
    }
    src[0] &= 0x00FFFFFF;
    src[1] |= 0xFF000000;
    // And every alpha with every channel value.
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t c = 0; c < 256; ++c) {
            src.push_back((a << 24) | (c << 16) | ((255 - c) << 8) | (c ^ 0x5A));
            dst.push_back(random());
        }
    for (uint32_t m : {0u, 1u, 128u, 254u, 255u, 999u}) {
        std::vector<TColor32> row = dst, merged = dst;
        BlendLineEx(src.data(), row.data(), static_cast<int32_t>(row.size()), m);
        MergeLineEx(src.data(), merged.data(), static_cast<int32_t>(merged.size()), m);
        for (size_t i = 0; i < row.size(); ++i) {
            ASSERT_EQ(row[i], BlendRegEx(src[i], dst[i], m)) << m << " at " << i;
            ASSERT_EQ(merged[i], MergeRegEx(src[i], dst[i], m)) << m << " at " << i;
        }
        // Short rows and rows of eight and more with four left over take the four-pixel path.
        for (int32_t count : {4, 7, 12, 15}) {
            std::vector<TColor32> part(dst.begin() + 300, dst.begin() + 300 + count);
            BlendLineEx(src.data() + 300, part.data(), count, m);
            for (int32_t i = 0; i < count; ++i)
                ASSERT_EQ(part[i], BlendRegEx(src[300 + i], dst[300 + i], m)) << m << " " << count << " at " << i;
        }
    }
    for (TColor32 colour : {0x00123456u, 0x01FFFFFFu, 0x80C86432u, 0xFE00FF00u, 0xFF808080u}) {
        std::vector<TColor32> row = dst, merged = dst;
        BlendColorLine(colour, row.data(), static_cast<int32_t>(row.size()));
        MergeColorLine(colour, merged.data(), static_cast<int32_t>(merged.size()));
        for (size_t i = 0; i < row.size(); ++i) {
            ASSERT_EQ(row[i], BlendReg(colour, dst[i])) << std::hex << colour << " at " << i;
            ASSERT_EQ(merged[i], MergeReg(colour, dst[i])) << std::hex << colour << " at " << i;
        }
    }
}

TEST(ColorBlending, GreyAlphaAndInvert)
{
    // Intensity of (200, 100, 0): (61·200 + 174·100) shr 8 = 115.
    EXPECT_EQ(ColorToGrayscale(0x80C86400), 0x80737373u);
    EXPECT_EQ(IntensityToAlpha(0x80C86400), 0x73C86400u);
    const struct {
        uint32_t Mask;
        TColor32 Expected;
    } cases[] = {
        {0, 0x10204080},           {INVERT_RED, 0x10DF4080},   {INVERT_GREEN, 0x1020BF80},
        {INVERT_BLUE, 0x1020407F}, {INVERT_ALPHA, 0xEF204080}, {INVERT_RED | INVERT_GREEN | INVERT_BLUE, 0x10DFBF7F},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InvertColor(0x10204080, c.Mask), c.Expected) << c.Mask;
        TColor32 line[2] = {0x10204080, 0x10204080};
        InvertLine(line, 2, c.Mask);
        EXPECT_EQ(line[1], c.Expected);
    }
}

} // namespace
} // namespace vx
