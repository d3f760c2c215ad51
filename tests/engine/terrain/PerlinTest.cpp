// The Perlin hash and kernels, the generators' octaves and sums, and the Perlin height source on one thread and on a
// thread per tile.
#include "engine/terrain/GLPerlin.h"

#include "rtl/ClassesFiler.h"
#include "rtl/graphics/Graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Returns an empty string when nothing is raised, so comparing with a message also fails if the
// call succeeds. Exceptions of other types pass through.
std::string RaisedMessage(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

TEST(PerlinBase, TheHashMatchesValuesWorkedOutWithExactIntegers)
{
    // a = (X shl 13) + (X shr 9), n the clamped power, then the polynomial hash; computed apart with big integers.
    EXPECT_EQ(Perlin_Random1(0), 1 - double(1376312589 & 0x7FFFFFFF) / 1073741824);
    const struct {
        // The argument, the power expected from PerlinIntPower and the hash expected from
        // Perlin_Random1. Where n is 0 only the polynomial's constant remains, so those rows share
        // the value for x = 0.
        int32_t x;
        int32_t n;
        double value;
    } cases[] = {
        {-1, 0, -0.2817909838631749},          // a^-1 rounds to 0
        {1, 8192, -0.30306936521083117},       // a = 8192
        {2, 268435456, 0.4682090161368251},    // 16384²
        {3, 2147483647, -0.28104131389409304}, // clamped
        {4, 2147483647, -0.28104131389409304},
        {1000, -397933592, 0.6851707501336932}, // past 1e30: the wrapped product 8192001·1000
        {-123456, 0, -0.2817909838631749},      // a ≤ 0
    };
    for (const auto& c : cases) {
        // The shifts are done unsigned, so a negative x wraps and its right shift brings in zeros.
        // For x = 2 the base is 2 · 8192 + 0 = 16384, whose square is 268435456; for x = 3 the
        // cube of 24576 passes the 32-bit limit and is clamped.
        const auto ux = static_cast<uint32_t>(c.x);
        EXPECT_EQ(PerlinIntPower(static_cast<int32_t>((ux << 13) + (ux >> 9)), c.x), c.n) << c.x;
        EXPECT_EQ(Perlin_Random1(c.x), c.value) << c.x;
    }
    // Two coordinates fold into one as x + 57y, so (3, 2) hashes 117 and (-5, 7) hashes 394.
    EXPECT_EQ(Perlin_Random2(3, 2), Perlin_Random1(3 + 57 * 2));
    EXPECT_EQ(Perlin_Random2(-5, 7), Perlin_Random1(-5 + 57 * 7));
}

TEST(PerlinBase, BlendsAndStripKernels)
{
    EXPECT_DOUBLE_EQ(LinearBlend(2, 6, 0.25), 3);
    EXPECT_DOUBLE_EQ(CosineBlend(2, 6, 0.5), 4);
    EXPECT_DOUBLE_EQ(CosineBlend(2, 6, 1), 6);
    // P = 4 - (-1) = 5, Q = -1 - 5 = -6, R = 3 - 0 = 3: 5·0.125 - 6·0.25 + 3·0.5 + 1.
    EXPECT_DOUBLE_EQ(CubicBlend(0, 1, 3, 7, 0.5), 1.625);
    const double b1[] = {1, 2, 3, 4};
    const double b2[] = {5, 6, 7, 8};
    const double b3[] = {9, 10, 11, 12};
    const double b4[] = {13, 14, 15, 16};
    double res[2];
    // Result i weighs the 3 × 3 block that starts at column i, so two results need four inputs per
    // row. The weights add up to 1 and the inputs rise evenly, so res[0] is 1.5 + 3 + 1.5 = 6, the
    // block's centre.
    Smooth_Interpolate_Strip(b1, b2, b3, res, 2);
    EXPECT_DOUBLE_EQ(res[0], (1 + 3 + 9 + 11) / 16.0 + (2 + 10 + 5 + 7) / 8.0 + 6 / 4.0);
    EXPECT_DOUBLE_EQ(res[1], (2 + 4 + 10 + 12) / 16.0 + (3 + 11 + 6 + 8) / 8.0 + 7 / 4.0);
    // Averages a blend down column 1 of the four strips and one along the second strip, both at
    // 0.5: (8 + 6.5) / 2 = 7.25. One result takes four columns of input.
    Cubic_Interpolate_Strip(b1, b2, b3, b4, res, 1);
    EXPECT_DOUBLE_EQ(res[0], 0.5 * CubicBlend(2, 6, 10, 14, 0.5) + 0.5 * CubicBlend(5, 6, 7, 8, 0.5));
    double strip[3];
    // Three values starting at 10 in steps of 4, scaled by 2: the last one hashes 10 + 2 · 4 = 18.
    Perlin_Random1DStrip(10, 3, 4, 2, strip);
    EXPECT_EQ(strip[2], 2 * Perlin_Random1(18));
}

TEST(PerlinNoise, ModesCutTowardZeroAndSmoothedRaises)
{
    TGL1DPerlin perlin(nullptr);
    // Hashes at the lattice points 0 and 1, kept because several modes below blend between them.
    const double r0 = Perlin_Random1(0);
    const double r1 = Perlin_Random1(1);
    perlin.SetInterpolation(pi_linear);
    // t is negative below zero: the blend extrapolates from 0 away from 1.
    EXPECT_DOUBLE_EQ(perlin.PerlinNoise_1D(-0.5), r0 * 1.5 - r1 * 0.5);
    EXPECT_DOUBLE_EQ(perlin.PerlinNoise_1D(1.25), LinearBlend(r1, Perlin_Random1(2), 0.25));
    perlin.SetInterpolation(pi_cubic);
    // The cell is 1 and the fraction 0.5, so the cubic needs one more neighbour on each side: the
    // points 0 to 3.
    EXPECT_DOUBLE_EQ(perlin.PerlinNoise_1D(1.5), CubicBlend(r0, r1, Perlin_Random1(2), Perlin_Random1(3), 0.5));
    // Two-dimensional noise ignores y except in the simple mode.
    EXPECT_EQ(perlin.PerlinNoise2D(1.5, 9), perlin.PerlinNoise_1D(1.5));
    perlin.SetInterpolation(pi_simple);
    // Both coordinates are cut to whole numbers, (3, 2), and hashed without blending.
    EXPECT_EQ(perlin.PerlinNoise2D(3.7, 2.2), Perlin_Random2(3, 2));
    perlin.SetInterpolation(pi_none);
    EXPECT_EQ(perlin.PerlinNoise_1D(3.5), 0);
    perlin.SetInterpolation(pi_Smoothed);
    const std::string message = "TGLBasePerlin.PerlinNoise_1D, Interpolation not implemented!";
    EXPECT_EQ(RaisedMessage([&] { perlin.PerlinNoise_1D(1); }), message);
    // The two-dimensional call reports the one-dimensional method's message, since outside the
    // simple mode it gives that method's result.
    EXPECT_EQ(RaisedMessage([&] { perlin.PerlinNoise2D(1, 2); }), message);

    // Octave i weighs i·P at frequency 2·i: octave 0 adds nothing.
    perlin.SetInterpolation(pi_Cosine);
    perlin.SetPersistence(0.5);
    perlin.SetNumber_Of_Octaves(3);
    // Setting the number creates no octave objects in this class; the sum is worked out from the
    // number and the persistence alone. Octave 1 adds 0.5 at 0.3 · 2 and octave 2 adds 1.0 at 0.3
    // · 4.
    EXPECT_EQ(perlin.OctaveCount(), 0);
    EXPECT_DOUBLE_EQ(perlin.GetPerlinValue_1D(0.3),
                     0.5 * perlin.PerlinNoise_1D(0.6) + 1.0 * perlin.PerlinNoise_1D(1.2));
}

TEST(PerlinGenerator, OctavesTakeScalesFromTheLastBackAndPowersOfThePersistence)
{
    TGL2DPerlin perlin(nullptr);
    perlin.SetPersistence(0.4);
    perlin.SetNumber_Of_Octaves(6);
    ASSERT_EQ(perlin.OctaveCount(), 6);
    double amplitude = 1;
    for (int32_t i = 0; i < 6; ++i) {
        // Multiplied before the comparison, so octave 0 already has 0.4 and octave 1 has 0.16.
        // Repeated products round differently from a power, hence the tolerance below.
        amplitude *= 0.4;
        EXPECT_EQ(perlin.Octaves(i)->Scale, 32 >> i);
        EXPECT_NEAR(perlin.Octaves(i)->Amplitude, amplitude, 1e-15);
        EXPECT_EQ(perlin.Octaves(i)->Interpolation, pi_Cosine);
        EXPECT_EQ(perlin.Octaves(i)->Smoothing, pi_cubic);
    }
    // Fewer octaves drop the last ones and scale again; the persistence does not reach existing octaves.
    perlin.SetPersistence(0);
    perlin.SetNumber_Of_Octaves(2);
    ASSERT_EQ(perlin.OctaveCount(), 2);
    EXPECT_EQ(perlin.Octaves(0)->Scale, 2);
    EXPECT_EQ(perlin.Octaves(1)->Scale, 1);
    // Still 0.4 squared although the persistence is now 0, whereas the octave added next takes the
    // new persistence and gets amplitude 0.
    EXPECT_NEAR(perlin.Octaves(1)->Amplitude, 0.16, 1e-15);
    perlin.SetNumber_Of_Octaves(3);
    EXPECT_EQ(perlin.Octaves(2)->Amplitude, 0);
}

// The lattice value N(c, r) of an octave, straight from the hash.
double Lattice(const TGL2DPerlinOctav& o, int32_t c, int32_t r)
{
    // The lattice begins one step before the octave's start, so with steps of 1, c = 1 and r = 1
    // name the start itself. Working from the hash keeps the expectation independent of the stored
    // Values.
    return o.Amplitude * Perlin_Random1(o.XStart - 1 + c * o.XStep + (o.YStart - 1 + r) * o.YStep * o.RowStride);
}

TEST(PerlinGenerator, GenerateSizesEachOctaveAndFillsItsLatticeByItsSmoothing)
{
    TGL2DPerlin perlin(nullptr);
    perlin.Width = 17;
    perlin.Height = 9;
    perlin.XStart = 20;
    perlin.YStart = 6;
    perlin.SetPersistence(0.5);
    perlin.SetNumber_Of_Octaves(3);
    perlin.Generate();
    const auto& o = *static_cast<TGL2DPerlinOctav*>(perlin.Octaves(0));
    // Scale 4: Ceil(17 / 4), Ceil(9 / 4), Round(5) and Round(1.5), half to even.
    EXPECT_EQ(o.Width, 5);
    EXPECT_EQ(o.Height, 3);
    EXPECT_EQ(o.XStart, 5);
    EXPECT_EQ(o.YStart, 2);
    EXPECT_EQ(o.RowStride, 789507);
    // Height + 3 rows and Width + 3 columns, 3 + 3 and 5 + 3.
    ASSERT_EQ(o.Values.size(), 6u);
    ASSERT_EQ(o.Values[0].size(), 8u);
    // The first entry, one inside and the last, so an error in the strip lengths would show at the
    // far corner.
    for (const auto& [i, j] : {std::pair{0, 0}, {1, 1}, {5, 7}}) {
        // Mean of a blend down column j + 1 and one along row i + 1. For the last entry, (5, 7),
        // this reaches column 10 and row 8 of the lattice, so the hash is needed beyond the stored
        // grid.
        const double cubic = 0.5 * CubicBlend(Lattice(o, j + 1, i), Lattice(o, j + 1, i + 1), Lattice(o, j + 1, i + 2),
                                              Lattice(o, j + 1, i + 3), 0.5) +
                             0.5 * CubicBlend(Lattice(o, j, i + 1), Lattice(o, j + 1, i + 1), Lattice(o, j + 2, i + 1),
                                              Lattice(o, j + 3, i + 1), 0.5);
        EXPECT_DOUBLE_EQ(o.Values[size_t(i)][size_t(j)], cubic) << i << "," << j;
    }

    // Copies the placement and amplitude but not Values or Smoothing, so the new octave must build
    // its lattice itself through Generate.
    const auto copyOf = [](const TGL2DPerlinOctav& from) {
        auto copy = std::make_unique<TGL2DPerlinOctav>();
        copy->Amplitude = from.Amplitude;
        copy->Width = from.Width;
        copy->Height = from.Height;
        copy->XStart = from.XStart;
        copy->YStart = from.YStart;
        copy->XStep = from.XStep;
        copy->YStep = from.YStep;
        copy->RowStride = from.RowStride;
        return copy;
    };
    auto smoothedOctave = copyOf(o);
    TGL2DPerlinOctav& smoothed = *smoothedOctave;
    smoothed.Smoothing = pi_Smoothed;
    smoothed.Generate();
    // Values[3][2] is row 3, column 2, so its centre is lattice point (3, 4). The four corners
    // weigh 1/16 each, the sides 1/8 and the centre 1/4, which adds up to 1.
    const double expected = (Lattice(o, 2, 3) + Lattice(o, 4, 3) + Lattice(o, 2, 5) + Lattice(o, 4, 5)) / 16 +
                            (Lattice(o, 3, 3) + Lattice(o, 3, 5) + Lattice(o, 2, 4) + Lattice(o, 4, 4)) / 8 +
                            Lattice(o, 3, 4) / 4;
    EXPECT_DOUBLE_EQ(smoothed.Values[3][2], expected);
    auto simpleOctave = copyOf(o);
    TGL2DPerlinOctav& simple = *simpleOctave;
    simple.Smoothing = pi_simple;
    simple.Generate();
    // Without smoothing the entry is the hash at XStart + 3 = 8 in row YStart + 2 = 4.
    EXPECT_EQ(simple.Values[2][3], o.Amplitude * Perlin_Random1(5 + 3 + (2 + 2) * 789507));
    // GetData takes x before y, while Values is indexed by row and then column.
    EXPECT_EQ(simple.GetData(3, 2), simple.Values[2][3]);
    simple.Smoothing = pi_linear;
    simple.Generate();
    // The same octave held simple values a moment ago, so 0 shows that Generate replaced them.
    EXPECT_EQ(simple.Values[2][3], 0);
}

TEST(PerlinGenerator, HeightDataAndBitmapSumTheOctavesAtTheirOwnScales)
{
    TGL2DPerlin perlin(nullptr);
    perlin.Width = 64;
    perlin.Height = 64;
    perlin.XStart = 128;
    perlin.YStart = -64;
    perlin.SetPersistence(0.4);
    perlin.SetNumber_Of_Octaves(6);
    perlin.Generate();
    THeightData tile(nullptr, 0, 0, 64, hdtSmallInt);
    perlin.SetHeightData(&tile);
    // A sample at (x, y) sums each octave's cosine read at (x / s, y / s).
    for (const auto& [x, y] : {std::pair{0, 0}, {37, 11}, {63, 63}}) {
        double sum = 0;
        for (int32_t i = 0; i < 6; ++i) {
            const auto* o = static_cast<TGL2DPerlinOctav*>(perlin.Octaves(i));
            sum += o->GetCosine(x / o->Scale, y / o->Scale);
        }
        // Heights are the sum times 25600, rounded to the nearest integer with halves going to
        // even, the default mode of nearbyint.
        EXPECT_EQ(tile.SmallIntHeight(x, y), static_cast<int16_t>(std::nearbyint(sum * 25600))) << x << "," << y;
    }
    // Corner (0, 0) reads every octave's V[0][0].
    double corner = 0;
    for (int32_t i = 0; i < 6; ++i)
        corner += static_cast<TGL2DPerlinOctav*>(perlin.Octaves(i))->Values[0][0];
    EXPECT_EQ(tile.SmallIntHeight(0, 0), static_cast<int16_t>(std::nearbyint(corner * 25600)));

    // Folds all 4,096 heights into one number in wrapping 64-bit arithmetic. The result depends on
    // their order, so swapped samples would change it as well.
    uint64_t heights = 1469598103934665603ull;
    for (int32_t i = 0; i < 64 * 64; ++i)
        heights = (heights ^ static_cast<uint16_t>(tile.SmallIntData()[i])) * 1099511628211ull;
    TBitmap bitmap;
    perlin.MakeBitmap(&bitmap);
    ASSERT_EQ(bitmap.PixelFormat(), pf8bit);
    ASSERT_EQ(bitmap.Width(), 64);
    ASSERT_EQ(bitmap.Height(), 64);
    // The byte keeps the low 8 bits and is not clamped: a sum of 0.7 gives 1.2 · 255 = 306, stored
    // as 50. The step through int64_t matters for negative sums, whose direct conversion to an
    // unsigned byte would be undefined.
    EXPECT_EQ(bitmap.ScanLine(0)[0], static_cast<uint8_t>(static_cast<int64_t>(std::nearbyint((corner + 0.5) * 255))));
    uint64_t bytes = 1469598103934665603ull;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            bytes = (bytes ^ bitmap.ScanLine(y)[x]) * 1099511628211ull;
    // Taken from this build; the hand-derived samples above pin what they sum.
    EXPECT_EQ(heights, 3389163926741289268ull);
    EXPECT_EQ(bytes, 16072131859061310672ull);

    // An octave read linearly contributes nothing.
    perlin.Octaves(5)->Interpolation = pi_linear;
    THeightData withLinear(nullptr, 0, 0, 64, hdtSmallInt);
    perlin.SetHeightData(&withLinear);
    double fiveOctaves = 0;
    for (int32_t i = 0; i < 5; ++i) {
        const auto* o = static_cast<TGL2DPerlinOctav*>(perlin.Octaves(i));
        fiveOctaves += o->GetCosine(37 / o->Scale, 11 / o->Scale);
    }
    EXPECT_EQ(withLinear.SmallIntHeight(37, 11), static_cast<int16_t>(std::nearbyint(fiveOctaves * 25600)));
    for (int32_t i = 0; i < 6; ++i)
        perlin.Octaves(i)->Interpolation = pi_linear;
    THeightData allLinear(nullptr, 0, 0, 64, hdtSmallInt);
    perlin.SetHeightData(&allLinear);
    EXPECT_TRUE(
        std::all_of(allLinear.SmallIntData(), allLinear.SmallIntData() + 64 * 64, [](int16_t v) { return v == 0; }));

    // Octaves counted anew but not generated again are refused, not read past their lattice.
    perlin.SetNumber_Of_Octaves(7);
    THeightData stale(nullptr, 0, 0, 64, hdtSmallInt);
    EXPECT_EQ(RaisedMessage([&] { perlin.SetHeightData(&stale); }), "TGL2DPerlin: the octaves are not generated");
}

// The tile is square, so Size() squared samples are copied out, which allows a comparison after
// the tile's source is gone.
std::vector<int16_t> Samples(THeightData* tile)
{
    return {tile->SmallIntData(), tile->SmallIntData() + tile->Size() * tile->Size()};
}

TEST(PerlinHDS, ATileIsGeneratedFromItsCornerAndLogged)
{
    TGLPerlinHDS source(nullptr);
    EXPECT_EQ(source.MaxThreads(), 1);
    EXPECT_EQ(source.Interpolation(), pi_Cosine);
    EXPECT_EQ(source.Smoothing(), pi_cubic);
    EXPECT_EQ(source.Persistence(), 0.4);
    EXPECT_EQ(source.Number_Of_Octaves(), 6);
    THeightData* tile = source.GetData(16, 32, 17, hdtSmallInt);
    // GetData may return before the tile is prepared, so neither its state nor the log is read
    // until WaitFor is done.
    source.WaitFor();
    ASSERT_EQ(tile->DataState(), hdsReady);
    ASSERT_EQ(source.Lines(), std::vector<std::string>{"Prepared Perlin (16,32) size 17"});
    EXPECT_TRUE(source.LinesChanged());

    TGL2DPerlin perlin(nullptr);
    // Rebuilds the tile by hand with the source's default settings: the corner (16, 32) becomes
    // the generator's start, while the receiving tile can sit at (0, 0) because the samples come
    // from the generator.
    perlin.Width = perlin.Height = 17;
    perlin.XStart = 16;
    perlin.YStart = 32;
    perlin.SetPersistence(0.4);
    perlin.SetNumber_Of_Octaves(6);
    perlin.Generate();
    THeightData expected(nullptr, 0, 0, 17, hdtSmallInt);
    perlin.SetHeightData(&expected);
    EXPECT_EQ(Samples(tile), Samples(&expected));

    // The source's own start shifts every tile.
    source.SetXStart(-16);
    source.SetYStart(100);
    source.GetData(32, 0, 17, hdtSmallInt);
    source.WaitFor();
    // The log names the shifted start and not the requested corner: -16 + 32 = 16 and 100 + 0 =
    // 100.
    EXPECT_EQ(source.Lines().back(), "Prepared Perlin (16,100) size 17");
}

TEST(PerlinHDS, ThreadsPerTileGiveTheOneThreadResult)
{
    std::vector<std::vector<int16_t>> results[2];
    for (const int32_t threads : {1, 4}) {
        TGLPerlinHDS source(nullptr);
        source.SetMaxThreads(threads);
        std::vector<THeightData*> tiles;
        // A 4 × 4 grid with corners 32 apart and 33 samples a side, so neighbours share an edge
        // row or column.
        for (int32_t i = 0; i < 16; ++i)
            tiles.push_back(source.GetData((i % 4) * 32, (i / 4) * 32, 33, hdtSmallInt));
        source.WaitFor();
        for (THeightData* tile : tiles) {
            ASSERT_EQ(tile->DataState(), hdsReady);
            // Slot 0 holds the one-thread run and slot 1 the four-thread run. The tiles are read
            // in the order they were requested, so the order in which threads finish cannot upset
            // the comparison.
            results[threads == 4].push_back(Samples(tile));
        }
        // One line per tile. Only the number is checked, since with several threads the order of
        // the lines is not fixed.
        EXPECT_EQ(source.Lines().size(), 16u);
    }
    EXPECT_EQ(results[0], results[1]);
}

TEST(PerlinHDS, ATileWithoutDataDoesNotHoldWaitForAndFreeingWhileThreadsRunIsClean)
{
    {
        TGLPerlinHDS source(nullptr);
        source.SetMaxThreads(0);
        THeightData* tile = source.GetData(0, 0, 9, hdtSmallInt);
        source.GetData(8, 0, 9, hdtSmallInt);
        // Puts the first tile into a state that is not ready; WaitFor must still return, or the
        // test would hang here.
        tile->SetDataState(hdsNone);
        source.WaitFor();
    }
    // Left without WaitFor, so the destructor meets tiles that may still be in work on up to four
    // threads.
    TGLPerlinHDS source(nullptr);
    source.SetMaxThreads(4);
    for (int32_t i = 0; i < 16; ++i)
        source.GetData(i * 128, 0, 129, hdtSmallInt);
}

TEST(PerlinHDS, TheSettingsRoundTripThroughAComponentStream)
{
    TGLPerlinHDS source(nullptr);
    source.SetName("Perlin");
    // The interpolation, smoothing, persistence and octave count all differ from the defaults
    // checked in ATileIsGeneratedFromItsCornerAndLogged, so a setting left out of the stream would
    // show up as its default in the second source.
    source.SetInterpolation(pi_cubic);
    source.SetSmoothing(pi_Smoothed);
    source.SetPersistence(0.25);
    source.SetNumber_Of_Octaves(3);
    source.SetXStart(-7);
    source.SetYStart(9);
    source.SetMaxPoolSize(1000);
    TMemoryStream binary;
    WriteComponentToStream(binary, &source);
    // Writing leaves the position at the end, so the stream is rewound before it is read.
    binary.SetPosition(0);
    TGLPerlinHDS read(nullptr);
    ReadComponentFromStream(binary, &read);
    EXPECT_EQ(read.Interpolation(), pi_cubic);
    EXPECT_EQ(read.Smoothing(), pi_Smoothed);
    // 0.25 is exact in binary, so the comparison needs no tolerance.
    EXPECT_EQ(read.Persistence(), 0.25);
    EXPECT_EQ(read.Number_Of_Octaves(), 3);
    EXPECT_EQ(read.XStart(), -7);
    EXPECT_EQ(read.YStart(), 9);
    EXPECT_EQ(read.MaxPoolSize(), 1000);
}

} // namespace
} // namespace vx
