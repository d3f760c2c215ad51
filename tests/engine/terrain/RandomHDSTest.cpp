// The random landscapes: the generator and the fractal against values worked out apart, the shaping steps, the
// light map and textures, the tiles served to a renderer, the tiled landscape around its camera, and the stored
// form.
#include "engine/terrain/SGLRandomHDS.h"

#include "engine/scene/GLStage.h"
#include "engine/scene/GLTexture.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/MainLoop.h"
#include "rtl/System.h"
#include "rtl/graphics/Graphics.h"
#include "rtl/graphics/Jpeg.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Hands back the message of a raised Exception, so a test can compare texts as well as check that
// something was raised. Exceptions not derived from Exception pass through and fail the calling
// test.
std::string RaisedMessage(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

// The generator written out again: seed · 134775813 + 1, the new seed over 2^32.
struct TLcg {
    // Open to the tests, which compare it with RandSeed to prove that the code under test drew
    // exactly as many numbers as expected.
    uint32_t seed;
    // Throws away fifty draws, as InitializeRandomGenerator does, so the first Next() here is the
    // first draw after seeding there. A negative start wraps modulo 2^32: -7 becomes 4294967289.
    explicit TLcg(int32_t start) : seed(static_cast<uint32_t>(start))
    {
        for (int i = 0; i < 50; ++i)
            Next();
    }
    double Next()
    {
        // The multiplication relies on unsigned wrap-around, which is the generator's modulus
        // 2^32. The quotient lies in [0, 1): seed 0 steps to 1 and gives 1 / 2^32.
        seed = seed * 134775813u + 1u;
        return seed / 4294967296.0;
    }
};

// Counts the draws between a seed and the generator's state now.
int DrawsSince(uint32_t seed)
{
    // Steps a copy of the seed forward until it meets RandSeed. It compares before stepping, so no
    // draws give 0. The generator runs through all 2^32 states before repeating, so a count found
    // here is unambiguous; beyond a million steps the answer is -1.
    for (int i = 0; i < 1000000; ++i) {
        if (seed == RandSeed)
            return i;
        seed = seed * 134775813u + 1u;
    }
    return -1;
}

// Folds the bit pattern of each sample into a 64-bit hash in the manner of FNV-1a, a whole 32-bit
// word at a time. Sample order counts, and so does the sign of a zero, so a stored checksum pins a
// map bit for bit.
uint64_t Checksum(const tMapOfSingle& map)
{
    uint64_t h = 1469598103934665603ull;
    for (const auto& column : map)
        for (float v : column) {
            // The bits are copied rather than the value converted: a conversion would drop
            // fractions and could not tell -0 from +0.
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            h = (h ^ bits) * 1099511628211ull;
        }
    return h;
}

// Makes a square map of edge by edge samples. The default -999 marks a sample as unset, which the
// fractal then fills; with another value the whole map counts as primed. A fractal of depth d
// needs an edge of 2^d + 1.
tMapOfSingle Map(int32_t edge, float value = -999)
{
    return tMapOfSingle(static_cast<size_t>(edge), std::vector<float>(static_cast<size_t>(edge), value));
}

TEST(RandomLandscapeGenerator, SeedingDrawsFiftyAndColoursDrawOne)
{
    // Compares the raw state before any draw is taken: a wrong number of warm-up draws would show
    // here, ahead of the check on the drawn value.
    InitializeRandomGenerator(0);
    TLcg lcg(0);
    EXPECT_EQ(RandSeed, lcg.seed);
    EXPECT_EQ(Random(), lcg.Next());

    // A negative seed shows that the conversion to unsigned matches too.
    InitializeRandomGenerator(-7);
    const uint32_t start = RandSeed;
    TLcg noise(-7);
    const TColorVector sand = TextureSand(3, 4);
    // The product is formed in double and narrowed once at the end. The noise therefore lies
    // between 0 and 0.05 and only brightens the colour.
    const auto n = static_cast<float>(noise.Next() * 0.05f);
    // $71D8FF is red FF, green D8, blue 71; the same noise on all four.
    EXPECT_FLOAT_EQ(sand[0], 1 + n);
    EXPECT_FLOAT_EQ(sand[1], 216 / 255.0f + n);
    EXPECT_FLOAT_EQ(sand[2], 113 / 255.0f + n);
    EXPECT_FLOAT_EQ(sand[3], 1 + n);
    // One draw for all channels keeps the hue's noise grey and fixes how far a texture moves the
    // generator per colour.
    EXPECT_EQ(DrawsSince(start), 1);
}

TEST(FractalMiddlePoint, ThreeByThreeMapFollowsTheDrawOrder)
{
    // Depth 1: four corner draws, the centre (diamond), then (1, 0), (0, 1), (1, 2), (2, 1) (square).
    const int32_t amplitude = 10;
    // With amplitude 10 the corners range over ±10 · 128 = ±1280. Roughness 0.5 then halves this
    // to ±640 for the first level, for its diamond and its squares alike.
    const float roughness = 0.5f;
    tMapOfSingle z = Map(3);
    float minZ = 0;
    float maxZ = 0;
    FractalMiddlePointHDS(1, 1234, amplitude, roughness, false, z, minZ, maxZ);

    TLcg r(1234);
    const double amp0 = amplitude * 128.0;
    float e[3][3];
    // Each corner has a statement of its own because the order of the draws matters: (0, 0), (0,
    // 2), (2, 0), (2, 2). Next() calls joined in one expression could be evaluated in another
    // order.
    e[0][0] = static_cast<float>(2 * r.Next() * amp0 - amp0);
    e[0][2] = static_cast<float>(2 * r.Next() * amp0 - amp0);
    e[2][0] = static_cast<float>(2 * r.Next() * amp0 - amp0);
    e[2][2] = static_cast<float>(2 * r.Next() * amp0 - amp0);
    const double amp = amp0 * roughness;
    const float centreMean = (e[0][0] + e[0][2] + e[2][0] + e[2][2]) / 4;
    // The diamond's noise is stretched by 1.4, so the centre may move up to 640 · 1.4 = 896 from
    // the mean of the corners.
    e[1][1] = static_cast<float>(centreMean + (2 * r.Next() * amp - amp) * 1.4);
    // A sample on the border has only three neighbours on the map, hence the division by 3. The
    // terms stand in the order the fractal adds them, since float sums depend on it and the
    // comparison below is exact.
    const float m10 = (e[1][1] + e[0][0] + e[2][0]) / 3;
    e[1][0] = static_cast<float>(m10 + (2 * r.Next() * amp - amp));
    const float m01 = (e[0][0] + e[0][2] + e[1][1]) / 3;
    e[0][1] = static_cast<float>(m01 + (2 * r.Next() * amp - amp));
    const float m12 = (e[1][1] + e[0][2] + e[2][2]) / 3;
    e[1][2] = static_cast<float>(m12 + (2 * r.Next() * amp - amp));
    const float m21 = (e[2][0] + e[2][2] + e[1][1]) / 3;
    e[2][1] = static_cast<float>(m21 + (2 * r.Next() * amp - amp));
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(z[a][b], e[a][b]) << a << "," << b;
    // Four corners, one diamond and four squares make nine; a surplus draw would shift the random
    // numbers of whatever runs next.
    EXPECT_EQ(RandSeed, r.seed) << "nine draws after the seeding";
    // The range is taken over the means before their noise is added, and the corners are left out.
    // The samples themselves may therefore lie outside minZ and maxZ.
    EXPECT_EQ(minZ, std::min({centreMean, m10, m01, m12, m21}));
    EXPECT_EQ(maxZ, std::max({centreMean, m10, m01, m12, m21}));
}

TEST(FractalMiddlePoint, PrimedSamplesStayAndDrawNothing)
{
    // Everything primed but the centre: the corners still draw, the centre draws once; its mean alone is the range.
    tMapOfSingle z = Map(3, 5);
    // One high corner makes the expected mean easy to recognise: (1000 + 5 + 5 + 5) / 4 = 253.75.
    z[0][0] = 1000;
    z[1][1] = -999;
    // The fractal seeds itself with the same 99, so the state noted here is the one it starts
    // drawing from.
    InitializeRandomGenerator(99);
    const uint32_t seeded = RandSeed;
    float minZ = 0;
    float maxZ = 0;
    FractalMiddlePointHDS(1, 99, 20, 0.5f, false, z, minZ, maxZ);
    // Four draws for the corners, although all of them are primed and keep their values, and one
    // for the centre. The primed squares draw nothing.
    EXPECT_EQ(DrawsSince(seeded), 5);
    EXPECT_EQ(minZ, 253.75f);
    EXPECT_EQ(maxZ, 253.75f);
    EXPECT_EQ(z[0][0], 1000);
    EXPECT_EQ(z[2][1], 5);

    // An island on 17 × 17: shore and peak stay, one draw per sample left to fill and four for the corners.
    tMapOfSingle island = Map(17, 0);
    // The primer works in units of 128: shore -1 becomes -128 on the border, and peak 4 becomes
    // 512 at the centre. It marks the rest as -999, although the map came in filled with 0.
    PrimerIsland(-1, 4, island);
    int unset = 0;
    for (const auto& column : island)
        for (float v : column)
            unset += v == -999 ? 1 : 0;
    // The interior is 15 by 15 samples, less the peak: 224 are left to fill, so the fractal below
    // draws 224 + 4 = 228 times.
    EXPECT_EQ(unset, 15 * 15 - 1);
    InitializeRandomGenerator(5);
    const uint32_t islandSeeded = RandSeed;
    FractalMiddlePointHDS(4, 5, 50, 0.4f, false, island, minZ, maxZ);
    EXPECT_EQ(DrawsSince(islandSeeded), unset + 4);
    EXPECT_EQ(island[8][8], 512);
    for (int i = 0; i <= 16; ++i) {
        for (float v : {island[0][i], island[16][i], island[i][0], island[i][16]})
            EXPECT_EQ(v, -128) << i;
    }
}

TEST(FractalMiddlePoint, SeedsReproduceMapsAndCyclicMapsTile)
{
    // The checksums fix the exact bits for seed 4242. A change to the draw order, to the order of
    // a float sum or to a rounding step changes them, even where the landscape would look the
    // same.
    struct {
        bool cyclic;
        uint64_t checksum;
    } const cases[] = {{false, 7235122944524497085ull}, {true, 13064233791797813155ull}};
    for (const auto& c : cases) {
        tMapOfSingle first = Map(65);
        tMapOfSingle second = Map(65);
        float minZ = 0;
        float maxZ = 0;
        FractalMiddlePointHDS(6, 4242, 50, 0.4f, c.cyclic, first, minZ, maxZ);
        FractalMiddlePointHDS(6, 4242, 50, 0.4f, c.cyclic, second, minZ, maxZ);
        EXPECT_EQ(first, second);
        EXPECT_EQ(Checksum(first), c.checksum) << c.cyclic;
        for (const auto& column : first)
            for (float v : column)
                ASSERT_NE(v, -999) << "every sample is filled";
        // A cyclic map must match itself at opposite borders, or a seam would show where copies
        // meet. Its unset corners become 0 without a draw, so this seed also gives other heights
        // than the bounded map.
        if (c.cyclic) {
            EXPECT_EQ(first[0][0], 0);
            EXPECT_EQ(first[0][64], 0);
            EXPECT_EQ(first[64][0], 0);
            EXPECT_EQ(first[64][64], 0);
            for (int i = 0; i <= 64; ++i) {
                EXPECT_EQ(first[i][0], first[i][64]) << i;
                EXPECT_EQ(first[0][i], first[64][i]) << i;
            }
        }
    }
    tMapOfSingle small = Map(9);
    float minZ = 0;
    float maxZ = 0;
    // Depth 4 needs an edge of 2^4 + 1 = 17 samples and this map has 9, so filling it would write
    // past its end.
    EXPECT_NE(RaisedMessage([&] { FractalMiddlePointHDS(4, 1, 50, 0.4f, false, small, minZ, maxZ); }), "")
        << "a map smaller than the depth is refused";
}

// The fractal walked plainly in draw order, sample by sample, with its own generator.
void ReferenceFractal(int32_t depth, int32_t seed, int32_t amplitude, float roughness, bool cyclic, tMapOfSingle& z,
                      float& minZ, float& maxZ, uint32_t& endSeed)
{
    // Cells per side; valid indices run from 0 to n inclusive, as the map has one sample more than
    // cells.
    const int32_t n = 1 << depth;
    TLcg r(seed);
    double amp = amplitude * 128.0;
    // The range starts inside out so that the first mean sets both ends. With depth 0 no level
    // runs, no mean is noted, and these two values are the result.
    minZ = 1e38f;
    maxZ = -1e38f;
    // Both comparisons are strict, so of equal means the first one noted stays. This shows with
    // zeros, as -0 and +0 compare equal but differ in their bits.
    auto note = [&](float m) {
        if (m < minZ)
            minZ = m;
        if (m > maxZ)
            maxZ = m;
    };
    // A cyclic map takes no corner draws: an unset first corner becomes 0 and the other unset
    // corners copy it. Primed corners stay as they are.
    if (cyclic) {
        if (z[0][0] == -999)
            z[0][0] = 0;
        for (float* corner : {&z[0][n], &z[n][0], &z[n][n]})
            if (*corner == -999)
                *corner = z[0][0];
    } else {
        for (float* corner : {&z[0][0], &z[0][n], &z[n][0], &z[n][n]}) {
            // Drawn before the test for a primed corner, so the corners take four draws whatever
            // the primer has set and later samples keep their place in the sequence.
            const double d = r.Next();
            if (*corner == -999)
                *corner = static_cast<float>(2 * d * amp - amp);
        }
    }
    // Fills one square sample from the four samples half a step away. A primed sample returns
    // before note() and before the draw, so it affects neither the range nor the generator.
    auto square = [&](int32_t p, int32_t q, int32_t half) {
        if (z[p][q] != -999)
            return;
        float m;
        // The order of the four terms is part of the result, as float addition rounds at each
        // step. The border branch below adds in the same order.
        if (p >= half && p + half <= n && q >= half && q + half <= n) {
            m = (z[p][q - half] + z[p][q + half] + z[p - half][q] + z[p + half][q]) / 4;
        } else {
            // On the border the neighbours beyond the map are skipped, also on a cyclic map, which
            // does not reach round to its far side here. At (0, half) three samples are averaged.
            float sum = 0;
            int count = 0;
            for (auto [x, y] : {std::pair{p, q - half}, {p, q + half}, {p - half, q}, {p + half, q}})
                if (x >= 0 && x <= n && y >= 0 && y <= n) {
                    sum += z[x][y];
                    ++count;
                }
            m = sum / static_cast<float>(count);
        }
        note(m);
        z[p][q] = static_cast<float>(m + (2 * r.Next() * amp - amp));
    };
    for (int32_t level = 1; level <= depth; ++level) {
        // For n = 8 the steps are 8, 4 and 2 with halves 4, 2 and 1, so the last level reaches the
        // odd indices.
        const int32_t step = n >> (level - 1);
        const int32_t half = step / 2;
        // Lowered before the level's first draw: level k works with amplitude · 128 · roughness^k,
        // and amplitude 50 with roughness 0.4 gives 6400, then 2560, then 1024.
        amp *= roughness;
        // All diamonds of a level come before its squares, because each square averages diamonds
        // of the same level.
        for (int32_t a = half; a <= n - half + 1; a += step)
            for (int32_t b = half; b <= n - half + 1; b += step)
                if (z[a][b] == -999) {
                    const float m = (z[a - half][b - half] + z[a - half][b + half] + z[a + half][b - half] +
                                     z[a + half][b + half]) /
                                    4;
                    note(m);
                    z[a][b] = static_cast<float>(m + (2 * r.Next() * amp - amp) * 1.4);
                }
        for (int32_t a = half; a <= n - half + 1; a += step) {
            for (int32_t b = 0; cyclic ? b < n : b <= n; b += step) {
                // Each pass fills a sample of column a and its mirror in row a by turns. At depth
                // 1 this gives (1, 0), (0, 1), (1, 2), (2, 1). A cyclic map stops before b = n, as
                // its far border is copied and not drawn.
                square(a, b, half);
                square(b, a, half);
            }
            if (cyclic) {
                // The near border is copied to the far one without a draw. This has to be done
                // before the next level, which reads the far border for its own means. A primed
                // far sample stays.
                if (z[n][a] == -999)
                    z[n][a] = z[0][a];
                if (z[a][n] == -999)
                    z[a][n] = z[a][0];
            }
        }
    }
    endSeed = r.seed;
}

// Lets the comparisons below tell -0 from +0, which the == of floats cannot do.
uint32_t Bits(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

TEST(FractalMiddlePoint, EveryLevelMatchesAPlainWalkInDrawOrder)
{
    // The fractal fills a level's rows out of draw order: samples, range and generator must still come out as
    // a plain walk leaves them, also with primed samples scattered over the map.
    enum TPrimer { pNone, pIsland, pScattered, pSignedZeros };
    // The rows cover bounded and cyclic maps, the three primers, depth 0 with nothing but corners,
    // and amplitude 0, where the noise vanishes and the sign of a zero mean decides the range.
    struct {
        int32_t depth;
        int32_t amplitude;
        bool cyclic;
        TPrimer primer;
    } const cases[] = {{7, 50, false, pNone},      {7, 50, true, pNone},      {6, 40, false, pIsland},
                       {6, 30, false, pScattered}, {6, 30, true, pScattered}, {0, 10, false, pNone},
                       {6, 0, false, pSignedZeros}};
    for (const auto& c : cases) {
        const int32_t edge = (1 << c.depth) + 1;
        tMapOfSingle primed = Map(edge);
        // The primer has its own small generator, so preparing a map leaves RandSeed alone.
        uint32_t mix = 17;
        for (auto& column : primed)
            for (float& v : column) {
                mix = mix * 1103515245u + 12345u;
                // About one sample in nine gets a whole number from -2000 to 1999. Should it come
                // out as -999, both fractals treat the sample as unset.
                if (c.primer == pScattered && (mix >> 16) % 9 == 0)
                    v = static_cast<float>((mix >> 8) % 4000) - 2000;
                if (c.primer == pSignedZeros)
                    v = (mix >> 16) % 3 == 0 ? -999 : ((mix >> 20) % 2 == 0 ? -0.0f : 0.0f);
            }
        if (c.primer == pIsland)
            PrimerIsland(-1, 4, primed);
        // Both walks must start from the same primed map, and each overwrites the one it is given,
        // so each has its own copy.
        tMapOfSingle expected = primed;
        float expectedMin = 0;
        float expectedMax = 0;
        uint32_t expectedSeed = 0;
        ReferenceFractal(c.depth, 777, c.amplitude, 0.45f, c.cyclic, expected, expectedMin, expectedMax, expectedSeed);

        tMapOfSingle z = primed;
        float minZ = 0;
        float maxZ = 0;
        FractalMiddlePointHDS(c.depth, 777, c.amplitude, 0.45f, c.cyclic, z, minZ, maxZ);
        const std::string name = std::to_string(c.depth) + (c.cyclic ? " cyclic" : "") + " primer " +
                                 std::to_string(static_cast<int>(c.primer));
        // The reference draws from its own TLcg, so RandSeed holds what the fractal under test
        // left behind.
        EXPECT_EQ(RandSeed, expectedSeed) << name;
        EXPECT_EQ(Bits(minZ), Bits(expectedMin)) << name;
        EXPECT_EQ(Bits(maxZ), Bits(expectedMax)) << name;
        for (int32_t a = 0; a < edge; ++a)
            for (int32_t b = 0; b < edge; ++b)
                ASSERT_EQ(Bits(z[a][b]), Bits(expected[a][b])) << name << " at " << a << "," << b;
    }

    // Of a level's equal means the first in draw order gives the range: here -0 at (2, 1), a sample of row 1,
    // comes before +0 at (3, 4), a sample of column 3.
    tMapOfSingle zeros = Map(9, 0);
    // The corners are primed and the amplitude is 0, so the two unset samples are the only ones to
    // be noted. The four neighbours of (2, 1) are all -0, which keeps their mean at -0.
    zeros[2][1] = -999;
    zeros[2][0] = zeros[2][2] = zeros[1][1] = zeros[3][1] = -0.0f;
    zeros[3][4] = -999;
    float minZ = 1;
    float maxZ = 1;
    FractalMiddlePointHDS(3, 1, 0, 0.4f, false, zeros, minZ, maxZ);
    // Row 1 is walked in the pass a = 1, ahead of column 3 in the pass a = 3. The later +0 is
    // neither below nor above -0 and replaces neither end.
    EXPECT_EQ(Bits(minZ), 0x80000000u);
    EXPECT_EQ(Bits(maxZ), 0x80000000u);

    // The diamonds of a column are filled four at a time: their means 8, 4, +0, 4, 4, -0, 4, 8 keep +0, the
    // first zero in draw order, as the range's low end.
    tMapOfSingle diamonds = Map(17, 0);
    // The odd samples of column 1 are diamonds of the last level, where half is 1. Each averages
    // two samples of column 0 and two of column 2, which are set next.
    for (int32_t b = 1; b < 16; b += 2)
        diamonds[1][b] = -999;
    for (int32_t a : {0, 2}) {
        for (int32_t b : {0, 2, 8, 14, 16})
            diamonds[a][b] = 8;
        diamonds[a][10] = diamonds[a][12] = -0.0f;
    }
    FractalMiddlePointHDS(4, 1, 0, 0.4f, false, diamonds, minZ, maxZ);
    // The +0 at (1, 5) comes before the -0 at (1, 11). Code that takes four means at once must not
    // let the later zero win.
    EXPECT_EQ(Bits(minZ), 0u);
    EXPECT_EQ(maxZ, 8);
}

TEST(RandomLandscapeGenerator, JpegTexturesLoadAsBitmapsAndBadFilesRaise)
{
    TTempFolder folder("RandomHDSJpeg");
    const std::string good = (folder.Path() / "rock.jpg").string();
    {
        TJPEGImage jpeg;
        jpeg.SetPixelFormat(pf24bit);
        jpeg.SetSize(12, 7);
        jpeg.SaveToFile(good);
    }
    // The caller owns the returned bitmap, hence the unique_ptr.
    std::unique_ptr<TBitmap> bitmap(LoadJPGtexture(good));
    EXPECT_EQ(bitmap->Width(), 12);
    EXPECT_EQ(bitmap->Height(), 7);
    const std::string bad = (folder.Path() / "bad.jpg").string();
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // loader opens the file.
    std::ofstream(bad) << "not a picture";
    // The delete keeps the test from leaking a bitmap should the load succeed after all.
    EXPECT_NE(RaisedMessage([&] { delete LoadJPGtexture(bad); }), "");
}

// A fractal source with a renderer and a material library.
class RandomLandscape : public testing::Test {
protected:
    // The source is left without its renderer on purpose: some tests check what happens when there
    // is none, the others connect it themselves. All components belong to owner and go with it.
    RandomLandscape()
    {
        owner = std::make_unique<TComponent>(nullptr);
        library = new TGLMaterialLibrary(owner.get());
        renderer = new TGLTerrainRenderer(owner.get());
        renderer->SetMaterialLibrary(library);
        source = new TGLFractalHDS(owner.get());
    }
    // Writes the samples directly, without a build. The range MinHeight to MaxHeight does not
    // follow: it comes from the amplitude, and the shaping tests rely on this.
    void Flat(float value)
    {
        for (auto& column : source->HeightMap())
            std::fill(column.begin(), column.end(), value);
    }
    // Follows material, texture and picture down to the bitmap. Null stands for a missing
    // material, an image that is no picture, or a picture that is no bitmap. The bitmap stays the
    // picture's own, so callers must not free it.
    TBitmap* Texture(const std::string& name)
    {
        TGLLibMaterial* material = library->LibMaterialByName(name);
        if (material == nullptr)
            return nullptr;
        auto* image = dynamic_cast<TGLPictureImage*>(material->Material()->Texture()->Image());
        return image != nullptr ? dynamic_cast<TBitmap*>(image->Picture()->Graphic()) : nullptr;
    }

    std::unique_ptr<TComponent> owner;
    TGLMaterialLibrary* library = nullptr;
    TGLTerrainRenderer* renderer = nullptr;
    TGLFractalHDS* source = nullptr;
};

TEST_F(RandomLandscape, CreationValuesNamesAndSizes)
{
    EXPECT_EQ(source->Size(), 16);
    EXPECT_EQ(source->MinHeight(), -3200);
    EXPECT_EQ(source->MaxHeight(), 3200);
    EXPECT_EQ(source->RangeHeight(), 6400);
    EXPECT_TRUE(source->Sea());
    EXPECT_TRUE(source->LandCover());
    const TVector& light = source->LightDirection();
    EXPECT_FLOAT_EQ(light[0], -1 / std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(light[2], -1 / std::sqrt(2.0f));

    const std::string name = source->Name();
    ASSERT_EQ(name.rfind("RandomLandscape", 0), 0u);
    // The number is read from the name and not assumed to be 1, as earlier tests in the same run
    // may have created sources. The 15 skipped characters are the word before it.
    const int counter = std::stoi(name.substr(15));
    auto* next = new TGLFractalHDS(owner.get());
    EXPECT_EQ(next->Name(), "RandomLandscape" + std::to_string(counter + 1));

    source->SetTerrainRenderer(renderer);
    EXPECT_EQ(renderer->HeightDataSource(), source);
    EXPECT_TRUE(renderer->OnGetTerrainBounds.Assigned());
    // The renderer's tile is half the map, but at most 32: maps of 16, 32, 64 and 128 samples get
    // 8, 16, 32 and 32. The last one is thus cut into 128 / 32 = 4 textures a side.
    const struct {
        int depth;
        int tile;
    } sizes[] = {{4, 8}, {5, 16}, {6, 32}, {7, 32}};
    for (const auto& s : sizes) {
        source->SetDepth(s.depth);
        const int n = 1 << s.depth;
        EXPECT_EQ(source->Size(), n);
        EXPECT_EQ(source->HeightMap().size(), size_t(n + 1));
        EXPECT_EQ(renderer->TileSize(), s.tile) << s.depth;
        EXPECT_EQ(renderer->TilesPerTexture(), n / s.tile);
        EXPECT_EQ(source->MaxPoolSize(), 2 * n * n);
    }
    // Cyclic maps tile without bounds; bounded ones report 0 … Size.
    source->SetCyclic(true);
    EXPECT_FALSE(renderer->OnGetTerrainBounds.Assigned());
    source->SetCyclic(false);
    float l = -1, t = -1, r = -1, b = -1;
    // The arguments run left, top, right, bottom, and top is the high end. Depth 7 is left over
    // from the loop, so right and top are 128.
    renderer->OnGetTerrainBounds(l, t, r, b);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(r, 128);
    EXPECT_EQ(t, 128);
    // A slave leaves the renderer's events and source to its owner.
    auto* slave = TGLCustomRandomHDS::CreateAsSlave<TGLFractalHDS>(owner.get());
    // Cleared first, so that a handler set by the slave would be noticed.
    renderer->OnGetTerrainBounds = {};
    slave->SetTerrainRenderer(renderer);
    EXPECT_EQ(renderer->HeightDataSource(), source);
    EXPECT_FALSE(renderer->OnGetTerrainBounds.Assigned());
    // Freed, a source of another owner leaves no event on the renderer, and the renderer hears of it going.
    auto otherOwner = std::make_unique<TComponent>(nullptr);
    auto* other = new TGLFractalHDS(otherOwner.get());
    other->SetTerrainRenderer(renderer);
    other->SetCyclic(false);
    // Deleting must clear both the event and the source link on the renderer, which lives on and
    // would otherwise call into freed memory.
    delete other;
    EXPECT_FALSE(renderer->OnGetTerrainBounds.Assigned());
    EXPECT_EQ(renderer->HeightDataSource(), nullptr);
}

TEST_F(RandomLandscape, CoordinatesWrapOrClampAndReadingsNeedTheirMaps)
{
    source->SetDepth(6);
    source->SetCyclic(false);
    float x = -3.5f;
    float y = 70.2f;
    // A bounded map of size 64 clamps: -3.5 goes to 0 and 70.2 to 64, the last valid sample.
    source->ConstrainCoordinates(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 64);
    source->SetCyclic(true);
    x = -3.5f;
    y = 70.25f;
    source->ConstrainCoordinates(x, y);
    EXPECT_EQ(x, 60.5f) << "the whole part wraps, the fraction stays";
    EXPECT_EQ(y, 6.25f);
    // -200 needs four turns of 64 to reach 56, so adding the size once is not enough. The integer
    // form sends 64 to 0, the same place on a map that tiles.
    int32_t ix = -200;
    int32_t iy = 64;
    source->ConstrainCoordinates(ix, iy);
    EXPECT_EQ(ix, 56) << "far negative coordinates wrap into the map too";
    EXPECT_EQ(iy, 0);

    source->NormalMap().clear();
    EXPECT_EQ(RaisedMessage([&] { source->Normal(TVector{0, 0, 0, 1}); }), "No normal array computed.");
    EXPECT_EQ(RaisedMessage([&] { source->Scale(); }), "No TerrainRenderer defined");
    EXPECT_EQ(RaisedMessage([&] { source->BuildHeightField(); }), "No TerrainRenderer defined");
    // The message was checked above; this checks the type. An exception of another type would
    // leave the try block and fail the test.
    try {
        source->Scale();
    } catch (const EAccessViolation&) {
        SUCCEED();
    }

    // The two triangles of a cell: (0, 0) = 0, (1, 0) = 10, (0, 1) = 20, (1, 1) = 40.
    Flat(0);
    source->SetHeight(1, 0, 10);
    source->SetHeight(0, 1, 20);
    source->SetHeight(1, 1, 40);
    // Right of the diagonal the plane hangs on corner (1, 0): 10 - 10 · 0.25 + 30 · 0.25 = 15.
    // Left of it, on the next line, it hangs on (0, 1): 20 + 20 · 0.25 - 20 · 0.25 = 20.
    EXPECT_FLOAT_EQ(source->Interpolate(0.75f, 0.25f), 10 + (0 - 10) * 0.25f + (40 - 10) * 0.25f);
    EXPECT_FLOAT_EQ(source->Interpolate(0.25f, 0.75f), 20 + (40 - 20) * 0.25f + (0 - 20) * 0.25f);
    // A flat range standardises to 0. (The height field above was made before the renderer was missed.)
    source->SetAmplitude(50);
    // Amplitude 50 spans -3200 to 3200, so height 40 stands at 3240 / 6400 of the range, 506.25 on
    // the scale of 1000.
    EXPECT_FLOAT_EQ(source->StandardisedHeight(1, 1), (40 + 3200) / 6400.0f * 1000);
    source->SetAmplitude(0);
    EXPECT_EQ(source->StandardisedHeight(1, 1), 0);
}

TEST_F(RandomLandscape, SeaStepsAndBeachShapeTheMap)
{
    source->SetSeaLevel(0);
    source->SetSeaTransparency(2);
    // Below sea level the depth is divided by transparency · 128 = 256 and held at -1: -128 gives
    // -0.5, while -256 and -300 both give -1. Heights at or above sea level stay.
    const struct {
        float before;
        float afterSea;
    } sea[] = {{-128, -0.5f}, {-300, -1}, {0, 0}, {57, 57}, {-256, -1}, {-1, -1 / 256.0f}};
    for (const auto& c : sea) {
        Flat(c.before);
        source->DoSea();
        EXPECT_EQ(source->Height(3, 3), c.afterSea) << c.before;
    }
    // Four steps from sea level 0 to 3200: multiples of 800, halves to even.
    source->Steps = TSteps{true, 4};
    // The height is divided by 800, rounded and multiplied back. 400 / 800 = 0.5 goes to the even
    // 0, 1200 / 800 = 1.5 to the even 2 and so to 1600, and -401 just passes the half and falls to
    // -800.
    const float steps[][2] = {{399, 0}, {400, 0}, {1200, 1600}, {1199, 800}, {-401, -800}};
    for (const auto& c : steps) {
        Flat(c[0]);
        source->DoSteps();
        EXPECT_EQ(source->Height(5, 5), c[1]) << c[0];
    }
    // No steps, or steps of no height (the top at sea level), leave the map: the step would divide by zero.
    for (const auto& [count, seaLevel] : {std::pair{0, 0.0f}, {4, 25.0f}}) {
        source->Steps = TSteps{true, count};
        source->SetSeaLevel(seaLevel);
        Flat(1199);
        source->DoSteps();
        EXPECT_EQ(source->Height(5, 5), 1199) << count << " steps, sea level " << seaLevel;
    }
    source->SetSeaLevel(0);
    // The beach within 0.01 · 128 of the sea flattens to 0.3 of its offset.
    source->ErosionBySea = TSeaErosion{true, 0.01f};
    // 1 lies within 0.01 · 128 = 1.28 of the sea and is flattened; 2 in the next case lies beyond
    // it and stays.
    Flat(1);
    source->DoErosionBySea();
    EXPECT_FLOAT_EQ(source->Height(0, 0), 0.3f);
    Flat(2);
    source->DoErosionBySea();
    EXPECT_EQ(source->Height(0, 0), 2);

    tMapOfSingle before = source->HeightMap();
    source->DoErosionByFraction();
    EXPECT_EQ(source->HeightMap(), before);
    // Life erosion works in place, rows of z outside x: a spike reaches (4, 4) alone, and (5, 4) with (4, 4)'s
    // new value.
    Flat(0);
    source->SetHeight(5, 5, 100);
    source->ErosionByLife = TLifeErosion{true, 1};
    source->DoErosionByLife();
    const float w = 0.70711356f;
    float weights = 0;
    // The weights are added one by one in float, because a later case passes the negated sum as
    // robustness and needs it to cancel to exactly 0.
    for (float weight : {w, 1.0f, w, 1.0f, w, 1.0f, w, 1.0f})
        weights += weight;
    // The spike touches (4, 4) diagonally: 0.7071 · 100 divided by robustness plus weights, about
    // 7.83, gives about 9.03. The cell (3, 4) has no neighbour that has changed when its turn
    // comes.
    const float v44 = (w * 100) / (1 + weights);
    EXPECT_EQ(source->Height(3, 4), 0);
    EXPECT_FLOAT_EQ(source->Height(4, 4), v44);
    // (5, 4) touches the spike and the cell (4, 4) side on, both with weight 1. That cell already
    // holds its new value, since the map is changed in place.
    EXPECT_FLOAT_EQ(source->Height(5, 4), (100 + v44) / (1 + weights));
    // A robustness cancelling the weights would divide by zero: the map stays.
    source->ErosionByLife = TLifeErosion{true, -weights};
    Flat(7);
    source->DoErosionByLife();
    EXPECT_EQ(source->Height(4, 4), 7);
    EXPECT_EQ(source->Height(0, 0), 7);
    // Rain from a lone peak runs down the first of the steepest directions, wearing the peak once; the flat
    // cells around have nowhere lower to go.
    Flat(10);
    source->SetHeight(5, 5, 100);
    source->ErosionByRain = TRainErosion{true, 0.5f, 0.5f};
    source->DoErosionByRain();
    // The peak loses 0.001 · 0.5 · 6400 = 3.2 and ends at 96.8. The cells around it show that
    // nothing is laid down beside the peak.
    EXPECT_EQ(source->Height(5, 5), 100 - 0.001f * 0.5f * 6400);
    EXPECT_EQ(source->Height(5, 4), 10);
    EXPECT_EQ(source->Height(4, 4), 10);
    // A flat range (a standardised height of 0 everywhere) leaves the map as it was.
    Flat(50);
    source->SetAmplitude(0);
    source->DoErosionByRain();
    EXPECT_EQ(source->Height(4, 4), 50);
}

TEST_F(RandomLandscape, LightMapShadowsBehindAWall)
{
    source->SetTerrainRenderer(renderer);
    source->SetCyclic(false);
    source->SetShadows(true);
    source->SetLightSmoothing(false);
    // The light travels towards +x and downwards at 45°, so level ground gets cos 45°, about
    // 0.7071, and the shadow falls on the side of the larger x.
    source->SetLightDirection(TVector{1, -1, 0, 0});
    Flat(0);
    // The wall takes in the last row, 16, too, so that no light can pass round its end.
    for (int z = 0; z <= 16; ++z)
        source->SetHeight(8, z, 10000);
    source->BuildNormals();
    // A flat cell's normal is straight up, whatever the scale.
    const TVector up = source->NormalMap()[3][3];
    EXPECT_EQ(up[0], 0);
    EXPECT_EQ(up[1], 1);
    EXPECT_EQ(up[2], 0);
    source->BuildLightMap();
    const tMapOfSingle& light = source->LightMap();
    ASSERT_EQ(light.size(), 17u);
    // The samples keep clear of the wall's own slopes, where the normals are not upright.
    for (int x : {1, 3, 6})
        EXPECT_FLOAT_EQ(light[x][5], 0.70710677f) << "lit in front of the wall, x = " << x;
    for (int x : {10, 13, 16})
        EXPECT_EQ(light[x][5], 0) << "in the wall's shadow, x = " << x;

    // Texture scale 2: blocks of 2 × 2, one smoothing pass keeps a uniform map nearly uniform.
    source->SetShadows(false);
    source->SetLightSmoothing(true);
    source->SetTextureScale(2);
    source->SetLightDirection(TVector{0, -1, 0, 0});
    Flat(0);
    source->BuildNormals();
    source->BuildLightMap();
    // Each of the 17 samples becomes a block of two texels, so the side is 17 · 2 = 34.
    ASSERT_EQ(source->LightMap().size(), 34u);
    EXPECT_EQ(source->LightMap()[0][0], 1) << "the border is not smoothed";
    // Straight light on level ground gives 1 everywhere; averaging with rounded weights may miss
    // that by a last digit, hence the tolerance inside and the exact value on the border.
    EXPECT_NEAR(source->LightMap()[10][10], 1, 1e-6);
}

TEST_F(RandomLandscape, TexturesAreNoisyColoursLitAndSharedAtTheirEdges)
{
    source->SetTerrainRenderer(renderer);
    source->SetDepth(4);
    Flat(0);
    // Without a light map the direct light counts as 1, which makes the colours predictable: each
    // channel becomes colour · 1 + colour · ambient.
    source->ClearLightMap();
    source->BuildNormals();
    source->SetAmbientLight(0.5f);
    // Seeded right before the texture is built, and TLcg alongside it with the same number, so the
    // two stay in step from the first texel on.
    InitializeRandomGenerator(3);
    TLcg noise(3);
    source->BuildTexture();
    // 16 div the renderer's 8 gives 2 × 2 bitmaps of 8 × 8; the sea (height 0 at level 0) is blue.
    for (const char* name : {"00", "01", "10", "11"})
        ASSERT_NE(Texture(source->Name() + name), nullptr) << name;
    TBitmap* first = Texture(source->Name() + "00");
    EXPECT_EQ(first->Width(), 8);
    EXPECT_EQ(first->PixelFormat(), pf24bit);
    TGLLibMaterial* material = library->LibMaterialByName(source->Name() + "00");
    EXPECT_EQ(material->Material()->Texture()->TextureWrap(), twNone);
    EXPECT_TRUE(material->Material()->MaterialOptions().Contains(moNoLighting));
    // Pixel (0, 0) of the first bitmap took the first draw: blue capped, red and green 1.5 · noise.
    const float n0 = static_cast<float>(noise.Next() * 0.05f);
    const TBGRA p0 = first->GetPixelBGRA(0, 0);
    EXPECT_EQ(p0.B, 255);
    // The same steps as for the texel: cap at 1, scale to 255, then round. Blue starts at 1 or
    // more, passes the cap with the ambient light added, and ends at 255.
    EXPECT_EQ(p0.R, static_cast<uint8_t>(Round(static_cast<double>(std::min(1.0f, n0 * 1 + n0 * 0.5f) * 255))));
    EXPECT_EQ(p0.G, p0.R);
    // The right column of bitmap (0, 0) and the left one of (1, 0) hold the same averaged texels.
    TBitmap* right = Texture(source->Name() + "10");
    // Neighbouring bitmaps must agree along their common border, or a seam would show between
    // terrain tiles.
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(first->GetPixelBGRA(7, y), right->GetPixelBGRA(0, y)) << y;
    TBitmap* below = Texture(source->Name() + "01");
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(first->GetPixelBGRA(x, 7), below->GetPixelBGRA(x, 0)) << x;
    // A texture scale that would make light maps beyond 8193 texels a side is refused before anything is sized.
    source->SetTextureScale(600);
    EXPECT_NE(RaisedMessage([&] { source->BuildLightMap(); }), "");
    EXPECT_NE(RaisedMessage([&] { source->BuildTexture(); }), "");
    source->SetTextureScale(1);
    // Built again, the same materials take the new images.
    const int count = library->Materials()->Count();
    source->BuildTexture();
    EXPECT_EQ(library->Materials()->Count(), count);
}

TEST_F(RandomLandscape, ABuildReproducesItsMapsAndServesTiles)
{
    source->SetTerrainRenderer(renderer);
    source->SetDepth(5);
    source->SetSeed(777);
    source->SetShadows(true);
    // Keeps the normals after the build, as the light map is built once more below.
    source->SetKeepNormals(true);
    source->BuildLandscape();
    EXPECT_EQ(source->Task(), " Updating terrain renderer");
    EXPECT_EQ(renderer->Scale()->Z(), 32 / 128.0f);
    const uint64_t map = Checksum(source->HeightMap());
    EXPECT_EQ(map, 11850569428295161489ull);
    EXPECT_TRUE(source->LightMap().empty()) << "the light map is freed";
    source->BuildLightMap();
    EXPECT_EQ(Checksum(source->LightMap()), 16570419318784701025ull);
    // 32 div 16: 2 × 2 materials.
    for (const char* name : {"00", "01", "10", "11"})
        EXPECT_NE(library->LibMaterialByName(source->Name() + name), nullptr) << name;
    // Hashes the four bitmaps in a fixed order, byte by byte. Only Width · 3 bytes of each row are
    // read, which leaves out padding at the row's end.
    uint64_t textures = 1469598103934665603ull;
    for (const char* name : {"00", "01", "10", "11"}) {
        TBitmap* bitmap = Texture(source->Name() + name);
        ASSERT_NE(bitmap, nullptr);
        for (int y = 0; y < bitmap->Height(); ++y) {
            const uint8_t* row = bitmap->ScanLine(y);
            for (int x = 0; x < bitmap->Width() * 3; ++x)
                textures = (textures ^ row[x]) * 1099511628211ull;
        }
    }
    EXPECT_EQ(textures, 9159993840310890066ull);

    // The same seed again gives the same bits.
    auto* again = new TGLFractalHDS(owner.get());
    again->SetTerrainRenderer(renderer);
    again->SetDepth(5);
    again->SetSeed(777);
    again->SetShadows(true);
    again->BuildLandscape();
    EXPECT_EQ(Checksum(again->HeightMap()), map);

    // Tiles: rounded samples, the heights of the build, a material per renderer tile; a tile off the map or
    // larger than it reads through the wrap.
    THeightData* tile = again->GetData(16, 0, 17, hdtSmallInt);
    ASSERT_EQ(tile->DataState(), hdsReady);
    // The raster is indexed row first: [3][2] is the sample 2 to the right and 3 down from the
    // corner (16, 0), which is Height(18, 3).
    EXPECT_EQ(tile->SmallIntRaster()[3][2], static_cast<int16_t>(Round(again->Height(18, 3))));
    // Corner 16 on tiles of 16 is the second column and the first row, hence the ending "10".
    EXPECT_EQ(tile->MaterialName(), again->Name() + "10");
    EXPECT_EQ(tile->TextureCoordinatesMode(), tcmLocal);
    EXPECT_EQ(tile->TextureCoordinatesScale().S, 2);
    EXPECT_EQ(tile->HeightMin(), again->MinHeight());
    THeightData* big = again->GetData(-40, 7, 65, hdtSingle);
    ASSERT_EQ(big->DataState(), hdsReady);
    EXPECT_EQ(big->DataType(), hdtSingle);
    // The last sample lies at (24, 71) on a map of size 32, so it is read through the wrap. Single
    // rasters hold rounded heights as well.
    EXPECT_EQ(big->SingleRaster()[64][64], static_cast<float>(Round(again->Height(-40 + 64, 7 + 64))));
    EXPECT_EQ(again->GetData(0, 0, 1, hdtSmallInt)->DataState(), hdsNone) << "a one-sample tile has no cells";
}

TEST_F(RandomLandscape, ABuildStartedFromAMessageDuringABuildIsIgnored)
{
    source->SetTerrainRenderer(renderer);
    source->SetSeed(5);
    std::string taskAfterNested;
    // Posted, not called: it runs when the build below lets the main loop handle messages, which
    // puts the second call in the middle of the first.
    MainLoop().Post([&] {
        source->BuildLandscape();
        taskAfterNested = source->Task();
    });
    source->BuildLandscape();
    EXPECT_NE(taskAfterNested, "");
    EXPECT_NE(taskAfterNested, " Updating terrain renderer") << "the nested build returned at once";
    const uint64_t nested = Checksum(source->HeightMap());
    source->BuildLandscape();
    // The closing build runs undisturbed with the same seed. Equal checksums show that the nested
    // call changed nothing in the first one's map.
    EXPECT_EQ(Checksum(source->HeightMap()), nested) << "the map of one build";
}

TEST_F(RandomLandscape, HeightsBecomeTheLowSixteenBitsOfTheirRounding)
{
    source->SetTerrainRenderer(renderer);
    const struct {
        // Halves go to the even neighbour: 2.5 to 2, 3.5 to 4. 40000 does not fit in 16 bits and
        // wraps to 40000 - 65536 = -25536. Values with no usable whole number come out as 0.
        float height;
        int16_t sample;
    } cases[] = {{2.5f, 2}, {3.5f, 4}, {-2.5f, -2}, {40000, -25536}, {NAN, 0}, {INFINITY, 0}, {1e30f, 0}};
    int32_t corner = 0;
    for (const auto& c : cases) {
        Flat(c.height);
        // Each case asks for another corner, so a tile kept from an earlier case cannot answer
        // with its old heights.
        THeightData* tile = source->GetData(corner, 0, 9, hdtSmallInt);
        corner += 8;
        ASSERT_EQ(tile->DataState(), hdsReady);
        EXPECT_EQ(tile->SmallIntRaster()[1][1], c.sample) << c.height;
    }
}

// ---- Tiled landscape ----

class TiledLandscape : public testing::Test {
protected:
    TiledLandscape()
    {
        owner = std::make_unique<TComponent>(nullptr);
        library = new TGLMaterialLibrary(owner.get());
        renderer = new TGLTerrainRenderer(owner.get());
        renderer->SetMaterialLibrary(library);
        camera = new TGLCamera(owner.get());
        archipelago = new TGLFractalArchipelago(owner.get());
        archipelago->SetTerrainRenderer(renderer);
        archipelago->SetCamera(camera);
        archipelago->SetDepth(3);
        archipelago->SetAmplitudeMin(10);
        archipelago->SetAmplitudeMax(30);
        archipelago->SetRoughnessMin(0.3f);
        archipelago->SetRoughnessMax(0.5f);
        archipelago->SetGenerationRadius(1);
        archipelago->SetLandTileDensity(1);
        // Set before the handler is attached, as Create passes each call on to this landscape.
        events.landscape = archipelago;
        archipelago->OnCreateLandTile = MakeMethod<&TEvents::Create>(&events);
    }

    // Counts the tiles asked for and hands the work to the landscape's own island generator, so
    // the tests see real islands and still know how many were made.
    struct TEvents : TObject {
        TGLFractalArchipelago* landscape = nullptr;
        int created = 0;
        void Create(int32_t x, int32_t z, int32_t seed, TGLCustomRandomHDS*& tile)
        {
            ++created;
            landscape->FractalIslandGenerator(x, z, seed, tile);
        }
    };
    bool Listed(const std::string& name) const
    {
        for (int i = 0; i < archipelago->LandtileCount(); ++i)
            if (archipelago->LandTiles(i)->Name() == name)
                return true;
        return false;
    }

    std::unique_ptr<TComponent> owner;
    TGLMaterialLibrary* library = nullptr;
    TGLTerrainRenderer* renderer = nullptr;
    TGLCamera* camera = nullptr;
    TGLFractalArchipelago* archipelago = nullptr;
    TEvents events;
};

TEST_F(TiledLandscape, OffsetsSeedsDistancesAndDefaultTiles)
{
    EXPECT_EQ(archipelago->GenerationOffsets().size(), 8u);
    archipelago->SetGenerationRadius(2);
    // Radius 2 covers 5 · 5 cells less the centre, 24; radius 1 covers 3 · 3 - 1 = 8. The four
    // direct neighbours come first, so the nearest gaps are filled first.
    ASSERT_EQ(archipelago->GenerationOffsets().size(), 24u);
    const TRelativeCoordinate first[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(archipelago->GenerationOffsets()[i].dx, first[i].dx) << i;
        EXPECT_EQ(archipelago->GenerationOffsets()[i].dz, first[i].dz) << i;
    }
    EXPECT_EQ(archipelago->TileSeed(3, 2), 3 + 2 * 10000);
    // 1 + 3000000000 is beyond the signed range and wraps to -1294967295; the expected value is
    // formed unsigned, where wrapping is well defined.
    EXPECT_EQ(archipelago->TileSeed(1, 300000), static_cast<int32_t>(1 + 300000u * 10000u)) << "wraps in 32 bits";

    auto* fresh = new TGLTiledRndLandscape(owner.get());
    EXPECT_EQ(fresh->TileDistance(0, 0, 8, 9), std::sqrt(145.0f));
    fresh->SetExtentX(10);
    fresh->SetExtentZ(10);
    // With an extent the landscape closes on itself and the shorter way round counts: 8 of 10 is 2
    // away and 9 of 10 is 1 away, so the distance is √(4 + 1).
    EXPECT_EQ(fresh->TileDistance(0, 0, 8, 9), std::sqrt(5.0f));

    fresh->SetLandTileDensity(1);
    fresh->SetLandTileDensity(0);
    int defaults = 0;
    for (int x = -3; x <= 3; ++x) {
        archipelago->SetLandTileDensity(1);
        EXPECT_FALSE(archipelago->IsDefaultTile(x, 2 * x));
        defaults += fresh->IsDefaultTile(x, 2 * x) ? 1 : 0;
    }
    EXPECT_EQ(defaults, 7);
    // With 0.4 the cell is land when the draw after the tile's seeding is below it.
    archipelago->SetLandTileDensity(0.4f);
    for (int x = 0; x < 5; ++x) {
        // Repeats the seeding for the cell's seed, so the answer depends on the cell alone and a
        // cell met again later is land or sea as before.
        TLcg r(archipelago->TileSeed(x, 1));
        EXPECT_EQ(archipelago->IsDefaultTile(x, 1), r.Next() >= 0.4f) << x;
    }
}

TEST_F(TiledLandscape, InitializeBuildsTheNeighbourhoodNamedByCell)
{
    camera->Position()->SetY(5);
    archipelago->Initialize(0, 0);
    EXPECT_EQ(events.created, 9);
    EXPECT_EQ(archipelago->LandtileCount(), 9);
    EXPECT_TRUE(Listed("Land_p0p0_"));
    EXPECT_TRUE(Listed("Land_n1p0_"));
    EXPECT_TRUE(Listed("Land_p1n1_"));
    EXPECT_EQ(archipelago->Task(), "Idle");
    // The island generator's draws: the tile's seed from the cell's seed, its amplitude in the range.
    TGLCustomRandomHDS* centre = archipelago->LandTiles(0);
    TLcg r(archipelago->TileSeed(0, 0));
    // An integer draw below 2147483647 done by hand: the new state times the bound, of which the
    // upper 32 bits are kept. The 64-bit product is needed, as 32 bits would overflow.
    const auto expectedSeed = static_cast<int32_t>((uint64_t(r.seed * 134775813u + 1u) * 2147483647u) >> 32);
    EXPECT_EQ(centre->Seed(), expectedSeed);
    auto* island = dynamic_cast<TGLFractalHDS*>(centre);
    ASSERT_NE(island, nullptr);
    // The lower bound can be reached, the upper one cannot.
    EXPECT_GE(island->Amplitude(), 10);
    EXPECT_LT(island->Amplitude(), 30);
    EXPECT_EQ(island->Size(), 8);
    EXPECT_TRUE(centre->Slave());
    EXPECT_TRUE(centre->NormalMap().empty());
    EXPECT_EQ(renderer->HeightDataSource(), archipelago) << "the tiles leave the renderer to the landscape";
    EXPECT_TRUE(renderer->OnHeightDataPostRender.Assigned()) << "the still sea";

    // Renderer tiles: off the grid none, on a land tile its samples, beyond the neighbourhood none.
    EXPECT_EQ(archipelago->GetData(3, 0, 9, hdtSmallInt)->DataState(), hdsNone);
    THeightData* land = archipelago->GetData(0, 0, 9, hdtSmallInt);
    ASSERT_EQ(land->DataState(), hdsReady);
    EXPECT_EQ(land->SmallIntRaster()[4][4], static_cast<int16_t>(Round(centre->Height(4, 4))));
    EXPECT_EQ(land->MaterialName(), "Land_p0p0_00");
    // With 8 samples a cell, 80 is cell 10, far outside radius 1.
    EXPECT_EQ(archipelago->GetData(80, 0, 9, hdtSmallInt)->DataState(), hdsNone);

    // Initialising again rebuilds the neighbourhood: each cell's new tile takes the place of its old one.
    archipelago->Initialize(0, 0);
    EXPECT_EQ(events.created, 18);
    EXPECT_EQ(archipelago->LandtileCount(), 9);
    for (const char* name : {"Land_p0p0_", "Land_n1p0_", "Land_p1n1_"})
        EXPECT_TRUE(Listed(name)) << name;
    EXPECT_EQ(archipelago->GetData(0, 0, 9, hdtSmallInt)->DataState(), hdsReady);
    // One cell over, the cells shared with the old neighbourhood are rebuilt, the others stay listed.
    archipelago->Initialize(-12, 0);
    // Nine builds more, 18 + 9. Three of these cells are new to the list, which therefore grows
    // from 9 to 12.
    EXPECT_EQ(events.created, 27);
    EXPECT_EQ(archipelago->LandtileCount(), 12);
}

TEST_F(TiledLandscape, UpdateMakesOneTilePerCallAndFreesTheFarthest)
{
    // Update fills the eight cells around the camera, one a call, then stops.
    for (int call = 1; call <= 8; ++call) {
        archipelago->Update();
        EXPECT_EQ(events.created, call);
        EXPECT_FALSE(archipelago->MapUpdating());
    }
    archipelago->Update();
    archipelago->Update();
    EXPECT_EQ(events.created, 8);
    EXPECT_FALSE(Listed("Land_p0p0_")) << "the camera's own cell is Initialize's";

    // Far away with capacity 0: the farthest listed tile, first of equals, goes before each new one.
    camera->Position()->SetX(-84);
    archipelago->Update();
    EXPECT_EQ(events.created, 9);
    // One tile freed and one made leave the count at 8. Cells (-1, 1) and (-1, -1) are equally far
    // from the camera; the one listed first goes, and the other stays for now.
    EXPECT_EQ(archipelago->LandtileCount(), 8);
    EXPECT_FALSE(Listed("Land_n1p1_"));
    EXPECT_TRUE(Listed("Land_n1n1_"));
    EXPECT_TRUE(Listed("Land_p11p0_"));

    // A tile freed elsewhere leaves the list.
    delete archipelago->LandTiles(0);
    EXPECT_EQ(archipelago->LandtileCount(), 7);

    // The camera gone, updates do nothing.
    delete camera;
    camera = nullptr;
    EXPECT_EQ(archipelago->Camera(), nullptr);
    archipelago->Update();
    archipelago->Initialize(0, 0);
    // Still the count from before the camera went: neither call made a tile or used the freed
    // camera.
    EXPECT_EQ(events.created, 9);
}

TEST_F(TiledLandscape, WithoutALandTileSizeNothingIsGeneratedOrServed)
{
    // No depth is set, so the land tile's size is 0. Initialize, Update and GetData have to return
    // before they divide by it to find a cell.
    auto* bare = new TGLFractalArchipelago(owner.get());
    bare->SetCamera(camera);
    bare->Initialize(0, 0);
    bare->Update();
    EXPECT_EQ(bare->LandtileCount(), 0);
    EXPECT_EQ(bare->GetData(0, 0, 9, hdtSmallInt)->DataState(), hdsNone);
}

// ---- Stored form ----

TEST(RandomLandscapeStream, PublishedPropertiesRoundTrip)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* fractal = new TGLFractalHDS(owner.get());
    fractal->SetDepth(6);
    fractal->SetAmplitude(80);
    fractal->SetRoughness(0.25f);
    fractal->SetSeed(31);
    fractal->SetCyclic(false);
    fractal->SetSeaLevel(1.5f);
    fractal->SetSeaTransparency(3);
    fractal->SetTextureScale(2);
    fractal->SetShadows(true);
    fractal->SetAmbientLight(0.25f);
    fractal->SetMaterialName("Rock");
    TMemoryStream stream;
    WriteComponentToStream(stream, fractal);
    // Writing leaves the position at the end, so the stream is rewound before it is read.
    stream.SetPosition(0);
    // Read back under another owner, as the names come with the stream.
    auto readOwner = std::make_unique<TComponent>(nullptr);
    auto* readFractal = new TGLFractalHDS(readOwner.get());
    ReadComponentFromStream(stream, readFractal);
    EXPECT_EQ(readFractal->Depth(), 6);
    // The size follows the depth on reading, 1 << 6 = 64, so the map's dimensions fit the loaded
    // depth.
    EXPECT_EQ(readFractal->Size(), 64);
    EXPECT_EQ(readFractal->Amplitude(), 80);
    EXPECT_EQ(readFractal->Roughness(), 0.25f);
    EXPECT_EQ(readFractal->Seed(), 31);
    EXPECT_FALSE(readFractal->Cyclic());
    EXPECT_EQ(readFractal->SeaLevel(), 1.5f);
    EXPECT_EQ(readFractal->SeaTransparency(), 3);
    EXPECT_EQ(readFractal->TextureScale(), 2);
    EXPECT_TRUE(readFractal->Shadows());
    EXPECT_EQ(readFractal->AmbientLight(), 0.25f);
    EXPECT_EQ(readFractal->MaterialName(), "Rock");

    auto* archipelago = new TGLFractalArchipelago(owner.get());
    EXPECT_EQ(archipelago->IslandDensity(), 0.4f);
    EXPECT_FALSE(archipelago->Sea());
    // The landscape has a Seed of its own that hides the base's, so the base's value is reached by
    // a qualified call and must stay unchanged through setting and reading.
    const int32_t baseSeed = archipelago->tGLBaseRandomHDS::Seed();
    archipelago->SetSeed(9);
    archipelago->SetDepth(5);
    archipelago->SetExtentX(40);
    archipelago->SetGenerationRadius(3);
    archipelago->SetLandTileCapacity(12);
    archipelago->SetIslandDensity(0.7f);
    archipelago->SetAmplitudeMax(60);
    archipelago->SetRoughnessMin(0.2f);
    archipelago->SetSeaDynamic(true);
    archipelago->SetSeaMaterialName("Water");
    archipelago->SetWaveSpeed(7);
    EXPECT_EQ(archipelago->tGLBaseRandomHDS::Seed(), baseSeed) << "the landscape's seed is its own";
    TMemoryStream archive;
    WriteComponentToStream(archive, archipelago);
    archive.SetPosition(0);
    auto* read = new TGLFractalArchipelago(readOwner.get());
    const int32_t readBaseSeed = read->tGLBaseRandomHDS::Seed();
    ReadComponentFromStream(archive, read);
    EXPECT_EQ(read->Seed(), 9);
    EXPECT_EQ(read->tGLBaseRandomHDS::Seed(), readBaseSeed);
    EXPECT_EQ(read->Depth(), 5);
    // Derived from the depth that was read: 1 << 5 = 32.
    EXPECT_EQ(read->LandTileSize(), 32);
    EXPECT_EQ(read->ExtentX(), 40);
    // With extent 40, going 30 one way is 10 the other way. The distance comes out right only if
    // what is derived from the extent was set while reading.
    EXPECT_EQ(read->TileDistance(0, 0, 30, 0), 10) << "the half extent came with the extent";
    // The offsets are worked out again from radius 3, 7 · 7 - 1 = 48 of them; a reader that set
    // the radius alone would keep the old list.
    EXPECT_EQ(read->GenerationOffsets().size(), archipelago->GenerationOffsets().size());
    EXPECT_EQ(read->LandTileCapacity(), 12);
    EXPECT_EQ(read->IslandDensity(), 0.7f);
    EXPECT_EQ(read->AmplitudeMax(), 60);
    EXPECT_EQ(read->RoughnessMin(), 0.2f);
    EXPECT_TRUE(read->SeaDynamic());
    EXPECT_EQ(read->SeaMaterialName(), "Water");
    EXPECT_EQ(read->WaveSpeed(), 7);
}

} // namespace
} // namespace vx
