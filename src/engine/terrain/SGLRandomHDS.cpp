// The random generator's routines, the fractal and its primers, the shared settings, the shaped, lit and textured
// height map, the fractal source, and the unit's registration.
#include "engine/terrain/SGLRandomHDS.h"

#include "engine/terrain/EngineTerrainUnitSections.h"
#include "rtl/MainLoop.h"
#include "rtl/System.h"
#include "rtl/graphics/Jpeg.h"

#include <algorithm>
#include <emmintrin.h>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace vx {

namespace {

// Names "RandomLandscape1", "RandomLandscape2", … in creation order.
int32_t landscapeCounter = 0;
// A separate flag is kept because a tick count of 0 is a valid reading, so startTick alone could
// not say whether it has been taken.
bool startTickTaken = false;
uint64_t startTick = 0;

// Marks a sample still to be computed. The fractal compares with it exactly and fills only the
// samples that hold it, so a primer must not use this value as a height.
constexpr float cUnset = -999;

// The neighbour table of erosion and light smoothing: (dx, dz, weight); k + 4 (mod 8) is the opposite of k.
constexpr float cDiagonal = 0.70711356f;
struct TNeighbour {
    int32_t dx;
    int32_t dz;
    float weight;
};
// The first eight run round the ring, so that moving by entry 3 (1, 0) means having come from
// entry 7 (-1, 0). The ninth is the centre itself and serves light smoothing alone; the erosion
// loops stop at k < 8.
constexpr TNeighbour cNeighbours[9] = {{-1, -1, cDiagonal}, {0, -1, 1},        {1, -1, cDiagonal},
                                       {1, 0, 1},           {1, 1, cDiagonal}, {0, 1, 1},
                                       {-1, 1, cDiagonal},  {-1, 0, 1},        {0, 0, 2}};
// The sum of all nine weights: 4 × 0.70711356 + 4 × 1 + 2. It has to follow any change to the
// table, or each smoothing pass would brighten or darken the light map.
constexpr double cNeighbourWeights = 8.828454249752510253;

// Round as the processor does with its invalid-operation exception masked: a NaN or a value beyond 64 bits gives
// the integer indefinite.
int64_t MaskedRound(double v)
{
    // The test is negated so that a NaN, which fails every comparison, takes this branch too. The
    // bound is 2^63, the first value that no longer fits.
    if (!(std::fabs(v) < 9.2233720368547758e18))
        return std::numeric_limits<int64_t>::min();
    return Round(v);
}

// A height as a small-integer sample: the low 16 bits of its rounded value.
int16_t HeightSample(float v)
{
    // Values outside 16 bits wrap instead of saturating: 70000 becomes 70000 - 65536 = 4464. A NaN
    // gives 0, since the low 16 bits of the integer indefinite are clear.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(MaskedRound(v)) & 0xFFFF));
}

int32_t WrapIndex(int32_t v, int32_t size)
{
    return TGLCustomRandomHDS::Wrapped(v, size);
}

TAffineVector Cross(const TAffineVector& a, const TAffineVector& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

TAffineVector Normalised(const TAffineVector& v)
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector has no direction and comes back unchanged, which avoids the division by zero
    // below.
    if (length == 0)
        return v;
    const float inverse = 1 / length;
    return {v[0] * inverse, v[1] * inverse, v[2] * inverse};
}

// Builds a square map of edge columns, each a vector of its own, indexed [x][z].
tMapOfSingle NewMap(int32_t edge, float value)
{
    return tMapOfSingle(static_cast<size_t>(edge), std::vector<float>(static_cast<size_t>(edge), value));
}

[[noreturn]] void NoRenderer()
{
    throw EAccessViolation("No TerrainRenderer defined");
}

// Refuses only depths that are too large; a negative one passes and becomes size 0 in DepthSize.
// It has to run before DepthSize, whose shift relies on a bounded depth, and before any map is
// sized.
void CheckDepth(int32_t value)
{
    if (value > MaxLandscapeDepth)
        throw EInvalidOperation("Landscape depth " + std::to_string(value) + " is above " +
                                std::to_string(MaxLandscapeDepth));
}

// The light map and the textures are TextureScale times the map a side: a scale read from a stream or set by a
// script is refused before it sizes them beyond 8193 texels a side.
constexpr int64_t cMaxTexelEdge = 8193;

int64_t TexelEdge(int32_t size, int32_t textureScale)
{
    // Computed in 64 bits so that a huge scale cannot overflow before the comparison. Size 256 at
    // scale 4 gives 257 × 4 = 1028 texels; size 1024 at scale 8 gives 8200 and is refused. A scale
    // below 1 counts as 1.
    const int64_t edge = (int64_t{size} + 1) * std::max(textureScale, 1);
    if (edge > cMaxTexelEdge)
        throw EInvalidOperation("Texture scale " + std::to_string(textureScale) + " makes light maps of " +
                                std::to_string(edge) + " texels a side, more than " + std::to_string(cMaxTexelEdge));
    return edge;
}

// Round(2^depth): 0 for a negative depth.
int32_t DepthSize(int32_t depth)
{
    return depth < 0 ? 0 : int32_t{1} << depth;
}

} // namespace

void SGLRandomHDSInitialization()
{
    // Restarts the names at RandomLandscape1 and makes the next RandomLandscapeStartTick call take
    // a fresh tick.
    landscapeCounter = 0;
    startTickTaken = false;
    RegisterClass(tGLBaseRandomHDS::StaticClass());
    RegisterClass(TGLCustomRandomHDS::StaticClass());
    RegisterClass(TGLFractalHDS::StaticClass());
    RegisterClass(TGLTiledRndLandscape::StaticClass());
    RegisterClass(TGLFractalArchipelago::StaticClass());
}

void SGLRandomHDSFinalization()
{
    // Unregisters in the reverse order of registration, descendants before their ancestors.
    UnRegisterClass(TGLFractalArchipelago::StaticClass());
    UnRegisterClass(TGLTiledRndLandscape::StaticClass());
    UnRegisterClass(TGLFractalHDS::StaticClass());
    UnRegisterClass(TGLCustomRandomHDS::StaticClass());
    UnRegisterClass(tGLBaseRandomHDS::StaticClass());
}

uint64_t RandomLandscapeStartTick()
{
    // The tick is read on the first call and repeated afterwards. The base constructor calls this,
    // so it dates from the first landscape at the latest.
    if (!startTickTaken) {
        startTick = MainLoop().TickCount();
        startTickTaken = true;
    }
    return startTick;
}

// ---- Unit routines ----

void InitializeRandomGenerator(int32_t Seed)
{
    // RandSeed is the generator's global state, so any other code drawing Random between here and
    // the end of a build changes the landscape. The 50 numbers thrown away are part of the
    // sequence: another count would give every seed a different terrain.
    RandSeed = static_cast<uint32_t>(Seed);
    for (int i = 0; i < 50; ++i)
        Random();
}

TColorVector NoisyColor(TColor Color, float Noise)
{
    TColorVector c = WinColorToGLColor(Color);
    // One number is drawn per call and added to all components alike, so the noise changes
    // brightness rather than hue. The result may exceed 1; BuildTexture cuts it off there.
    const auto noise = static_cast<float>(Random() * Noise);
    for (float& component : c)
        component += noise;
    return c;
}

TColorVector TextureGreen(int32_t, int32_t)
{
    // A TColor holds blue in its high byte and red in its low one, so 0x008000 is half-strength
    // green and the 0xFF0000 of TextureBlue is pure blue. The position parameters are unused here
    // and in the routines that follow; they give all of these the same signature.
    return NoisyColor(0x008000);
}
TColorVector TextureBlue(int32_t, int32_t)
{
    return NoisyColor(0xFF0000);
}
TColorVector TextureSand(int32_t, int32_t)
{
    return NoisyColor(0x71D8FF);
}
TColorVector TextureBrownSoil(int32_t, int32_t)
{
    return NoisyColor(0x008BBF);
}
TColorVector TextureDarkGreen(int32_t, int32_t)
{
    return NoisyColor(0x004000);
}
TColorVector TextureDarkGray(int32_t, int32_t)
{
    return NoisyColor(0x808080);
}
TColorVector TextureWhite(int32_t, int32_t)
{
    return NoisyColor(0xFFFFFF);
}

// The caller owns the returned bitmap. Both objects are held by unique_ptr until the end, so a
// failed load or conversion leaks neither.
TBitmap* LoadJPGtexture(const std::string& JpgName)
{
    auto jpeg = std::make_unique<TJPEGImage>();
    jpeg->LoadFromFile(JpgName);
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->Assign(jpeg.get());
    return bitmap.release();
}

void PrimerNull(tMapOfSingle& z)
{
    for (std::vector<float>& column : z)
        std::fill(column.begin(), column.end(), cUnset);
}

void PrimerIsland(float LowZ, float HighZ, tMapOfSingle& z)
{
    // Everything is first marked unset, so that the fractal later fills all samples but the border
    // and the peak set below.
    PrimerNull(z);
    // Must come before size() - 1, which would wrap round to a huge number on an empty map.
    if (z.empty())
        return;
    const size_t n = z.size() - 1;
    // All columns are checked before the border is written, because the loop below indexes both
    // z[n][i] and z[i][n].
    for (size_t i = 0; i <= n; ++i) {
        if (z[i].size() != n + 1)
            throw EInvalidOperation("The height map is not square");
    }
    const float low = LowZ * VerticalScalingFactor;
    for (size_t i = 0; i <= n; ++i) {
        z[0][i] = low;
        z[n][i] = low;
        z[i][0] = low;
        z[i][n] = low;
    }
    // The centre is the first diamond sample of the fractal: with n = 16 it is [8][8]. As it is
    // already set, the first level leaves it and interpolates from it.
    z[n / 2][n / 2] = HighZ * VerticalScalingFactor;
}

namespace {

// One square sample whose four neighbours are not all inside the map: the mean of those that are, summed in the
// order q − half, q + half, p − half, p + half.
float BorderSquareMean(const float* column, const float* left, const float* right, int32_t q, int32_t half, int32_t n)
{
    // In the square step a border sample lacks exactly one neighbour, so count ends at 3 and the
    // division is defined. The order of summing is part of the result, since float addition in
    // another order can round differently.
    float sum = 0;
    int32_t count = 0;
    if (q - half >= 0) {
        sum += column[q - half];
        ++count;
    }
    if (q + half <= n) {
        sum += column[q + half];
        ++count;
    }
    if (left != nullptr) {
        sum += left[q];
        ++count;
    }
    if (right != nullptr) {
        sum += right[q];
        ++count;
    }
    return sum / static_cast<float>(count);
}

// A slot of the drawn numbers that has no sample to fill.
constexpr double cNoDraw = -1;

// The range of the diamond means met so far. Of equal means the first in draw order is kept; only +0 and -0
// compare equal with other bits, and the four lanes below meet their means out of order, so the first zero is
// kept by its place in draw order.
// The two ends are kept apart in memory: stored side by side, the compiler packs them into one register and the
// loop that updates them waits on its shuffles.
struct TMeanRange {
    // The ends start far outside any expected height, each on the wrong side, so the first mean
    // replaces both.
    float low = 1e38f;
    // The draw-order number of the zero kept so far; the maximum means that none was met, so any
    // real number is smaller.
    uint64_t zeroKey = UINT64_MAX;
    float high = -1e38f;
    float zero = 0;
};

// The diamond samples b = half + i·step, i < count, of `column` between its neighbour columns `left` and `right`:
// the mean of left[b ∓ half] and right[b ∓ half] plus 1.4 times the displacement of draws[i] (cNoDraw: the
// sample is set already). The loop calls nothing, so that its values stay in registers, and fills four samples
// at a time, each summed in the same order as alone, so they get the same bits; sample i is number
// `key` + i in draw order.
[[gnu::noinline]] void FillDiamonds(float* column, const float* left, const float* right, int32_t half, int32_t step,
                                    int32_t count, const double* draws, double amp, uint64_t key, TMeanRange& range)
{
    auto mean = [=](int32_t b) {
        return (left[b - half] + left[b + half] + right[b - half] + right[b + half]) * 0.25f;
    };
    // Working copies, written back to range at the end. A reference would force a store at each
    // sample, because column might alias it.
    float low = range.low;
    float high = range.high;
    bool zero = false;
    auto fill = [&](int32_t i) {
        const double r = draws[i];
        // A sample that was already set keeps its value, and its mean does not enter the range
        // either.
        if (r == cNoDraw)
            return;
        const int32_t b = half + i * step;
        const float m = mean(b);
        low = m < low ? m : low;
        high = m > high ? m : high;
        zero |= m == 0;
        // Maps a number in [0, 1) to a displacement in [-amp, amp) and widens it by 1.4: r = 0.75
        // with amp = 10 gives 5 × 1.4 = 7. The sum is made in double and rounded to float once,
        // and the four-lane code below must do the same to get equal bits.
        column[b] = static_cast<float>(m + (2 * r * amp - amp) * 1.4);
    };

    // Every lane starts from the current range, so folding the lanes together later is right even
    // when no block of four was processed.
    __m128 lowV = _mm_set1_ps(low);
    __m128 highV = _mm_set1_ps(high);
    __m128 zeroV = _mm_setzero_ps();
    const __m128d ampV = _mm_set1_pd(amp);
    const __m128d noDraw = _mm_set1_pd(cNoDraw);
    // p[0], p[step], p[2·step], p[3·step]; with a step of 2 (the last level, the most samples) from two loads
    // that read no further than p[6].
    const int32_t s1 = step;
    const int32_t s2 = 2 * step;
    const int32_t s3 = 3 * step;
    auto gather = [=](const float* p) {
        // The loads take p[0..3] and p[3..6]; the shuffle picks elements 0 and 2 of the first and
        // 1 and 3 of the second, which are p[0], p[2], p[4] and p[6]. Loading p[4..7] instead
        // could read past the end of the column.
        if (step == 2)
            return _mm_shuffle_ps(_mm_loadu_ps(p), _mm_loadu_ps(p + 3), _MM_SHUFFLE(3, 1, 2, 0));
        return _mm_setr_ps(p[0], p[s1], p[s2], p[s3]);
    };
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128d r01 = _mm_loadu_pd(draws + i);
        const __m128d r23 = _mm_loadu_pd(draws + i + 2);
        // One preset sample in a block sends all four through the scalar path, which can skip it.
        // The marker cannot be mistaken for a draw, as Random gives no negative numbers.
        if (_mm_movemask_pd(_mm_or_pd(_mm_cmpeq_pd(r01, noDraw), _mm_cmpeq_pd(r23, noDraw))) != 0) {
            for (int32_t k = i; k < i + 4; ++k)
                fill(k);
            continue;
        }
        const int32_t b = half + i * step;
        const __m128 sum = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(gather(left + b - half), gather(left + b + half)), gather(right + b - half)),
            gather(right + b + half));
        const __m128 m = _mm_mul_ps(sum, _mm_set1_ps(0.25f));
        // The operand order matters: when the two are equal or one is NaN, these instructions
        // return the second operand, which matches the scalar "m < low ? m : low". Swapping them
        // would change which zero is kept and let a NaN into the range.
        lowV = _mm_min_ps(m, lowV);
        highV = _mm_max_ps(m, highV);
        zeroV = _mm_or_ps(zeroV, _mm_cmpeq_ps(m, _mm_setzero_ps()));
        const __m128d factor = _mm_set1_pd(1.4);
        // Follows the scalar expression operation by operation; r + r is exactly 2 × r. Combining
        // factors here would round differently and break the equality between the two paths.
        const __m128d d01 = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(_mm_add_pd(r01, r01), ampV), ampV), factor);
        const __m128d d23 = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(_mm_add_pd(r23, r23), ampV), ampV), factor);
        // The means are widened to double two at a time, the upper pair being moved down first,
        // and narrowed again after the addition.
        const __m128 v01 = _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(m), d01));
        const __m128 v23 = _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(m, m)), d23));
        // The four results go through memory because their targets lie step apart in the column.
        alignas(16) float out[4];
        _mm_store_ps(out, _mm_movelh_ps(v01, v23));
        column[b] = out[0];
        column[b + s1] = out[1];
        column[b + s2] = out[2];
        column[b + s3] = out[3];
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, lowV);
    for (float v : lanes)
        low = v < low ? v : low;
    _mm_store_ps(lanes, highV);
    for (float v : lanes)
        high = v > high ? v : high;
    zero |= _mm_movemask_ps(zeroV) != 0;
    // The up to three samples left over after the blocks of four.
    for (; i < count; ++i)
        fill(i);

    range.low = low;
    range.high = high;
    // The means read no diamond sample, so they can be computed again to find the first zero.
    if (zero)
        for (int32_t k = 0; k < count; ++k, ++key) {
            // A skipped slot still advances key, so that the numbers stay those of the draw order.
            if (draws[k] == cNoDraw)
                continue;
            const float m = mean(half + k * step);
            if (m == 0) {
                // The scan rises, so the first zero found is the earliest of this column, and it
                // replaces the kept one only if it also precedes that. Storing m rather than a
                // literal 0 keeps its sign.
                if (key < range.zeroKey) {
                    range.zeroKey = key;
                    range.zero = m;
                }
                break;
            }
        }
}

} // namespace

// Fills the map from coarse to fine. Each level sets the centres of the current squares, then the
// midpoints of their sides, every one the mean of its neighbours plus a random displacement that
// aRoughness scales from level to level. Samples already set are kept and interpolated from. MinZ
// and MaxZ gather the means before displacement, so single samples can lie beyond them.
void FractalMiddlePointHDS(int32_t aDepth, int32_t aSeed, int32_t aAmplitude, float aRoughness, bool aCyclic,
                           tMapOfSingle& z, float& MinZ, float& MaxZ)
{
    CheckDepth(aDepth);
    const int32_t n = DepthSize(aDepth);
    const auto edge = static_cast<size_t>(n) + 1;
    // The whole map is checked before the first write, because the steps below index raw column
    // pointers without bounds checks. A larger map is accepted; only its first n + 1 columns and
    // rows are filled.
    bool fits = z.size() >= edge;
    for (size_t i = 0; fits && i < edge; ++i)
        fits = z[i].size() >= edge;
    if (!fits)
        throw EInvalidOperation("The height map is smaller than " + std::to_string(edge) + " × " +
                                std::to_string(edge) + " samples");

    InitializeRandomGenerator(aSeed);
    double amp = static_cast<double>(aAmplitude) * VerticalScalingFactor;
    // Kept apart from the map while it is filled, so that writing samples does not reload them.
    float minZ = 1e38f;
    float maxZ = -1e38f;

    // On a cyclic map the four corners are the same point, so unset ones take the value of [0][0],
    // or 0 when that is unset as well. Nothing is drawn here, unlike in the open case.
    if (aCyclic) {
        if (z[0][0] == cUnset)
            z[0][0] = 0;
        for (float* corner : {&z[0][n], &z[n][0], &z[n][n]})
            if (*corner == cUnset)
                *corner = z[0][0];
    } else {
        for (float* corner : {&z[0][0], &z[0][n], &z[n][0], &z[n][n]}) {
            // Drawn even when the corner is already set, so presetting a corner does not shift the
            // numbers that follow. The later levels differ: they draw only for unset samples.
            const double r = Random();
            if (*corner == cUnset)
                *corner = static_cast<float>(2 * r * amp - amp);
        }
    }

    // The columns by address, so that the steps index plain arrays.
    std::vector<float*> columns(edge);
    // The pointers stay valid because nothing below resizes a column.
    for (size_t i = 0; i < edge; ++i)
        columns[i] = z[i].data();
    float* const* c = columns.data();

    // The diamond step's numbers are drawn a column at a time, in draw order, before the column is filled.
    std::vector<double> draws(edge);
    for (int32_t level = 1; level <= aDepth; ++level) {
        // With n = 16 the steps are 16, 8, 4 and 2, and half goes from 8 down to 1. Since n is a
        // power of two, half is exact at every level.
        const int32_t step = n >> (level - 1);
        const int32_t half = step / 2;
        // Reduced before its first use, so even the first level displaces by the amplitude times
        // the roughness.
        amp *= aRoughness;
        // Diamond step: a = half + k·step, b likewise.
        const int32_t aCount = (n - half + 1 - half) / step + 1;
        TMeanRange range;
        for (int32_t k = 0; k < aCount; ++k) {
            const int32_t a = half + k * step;
            float* column = c[a];
            double* slot = draws.data();
            for (int32_t b = half; b <= n - half + 1; b += step)
                *slot++ = column[b] == cUnset ? Random() : cNoDraw;
            // The key of a column's first sample is the number of slots in all columns before it.
            // It is multiplied in 64 bits so that deep maps do not overflow it.
            FillDiamonds(column, c[a - half], c[a + half], half, step, aCount, draws.data(), amp,
                         uint64_t{static_cast<uint32_t>(k)} * static_cast<uint32_t>(aCount), range);
        }
        // +0 and -0 compare equal, so the lanes may have kept either. The first zero in draw order
        // is put in, which makes the result independent of how the samples were grouped.
        if (range.low == 0)
            range.low = range.zero;
        if (range.high == 0)
            range.high = range.zero;
        if (range.low < minZ)
            minZ = range.low;
        if (range.high > maxZ)
            maxZ = range.high;

        // Square step, walked in draw order: its samples lie along column a and across it, and drawing while
        // filling touches each of them once, which on a busy machine beats a second pass over the map.
        float low = minZ;
        float high = maxZ;
        auto square = [&](int32_t p, int32_t q) __attribute__((always_inline))
        {
            float& sample = c[p][q];
            // A set sample draws no number and leaves the range alone, as in the diamond step.
            if (sample != cUnset)
                return;
            float mean;
            // Only the four outer sides of the map miss a neighbour; every other sample takes this
            // shorter way.
            if (q >= half && q + half <= n && p >= half && p + half <= n)
                // A quarter is exact: the same bits as dividing by 4.
                mean = (c[p][q - half] + c[p][q + half] + c[p - half][q] + c[p + half][q]) * 0.25f;
            else
                mean = BorderSquareMean(c[p], p >= half ? c[p - half] : nullptr, p + half <= n ? c[p + half] : nullptr,
                                        q, half, n);
            if (mean < low)
                low = mean;
            if (mean > high)
                high = mean;
            const double r = Random();
            // The displacement is not widened by 1.4 here, because these neighbours lie at
            // distance half, while those of a diamond sample lie a diagonal away.
            sample = static_cast<float>(mean + (2 * r * amp - amp));
        };
        for (int32_t a = half; a <= n - half + 1; a += step) {
            // a takes the odd and b the even multiples of half, so (a, b) and (b, a) together
            // cover the midpoints of all sides. The means read only diamond samples and those of
            // earlier levels, so the order of the walk affects just which number each sample
            // draws, and with it the landscape of a seed.
            for (int32_t b = 0; aCyclic ? b < n : b <= n; b += step) {
                square(a, b);
                square(b, a);
            }
            // The loop above left out the far sides. They copy the near ones, which b = 0 has just
            // set, so opposite edges match and copies of the map join without a seam.
            if (aCyclic) {
                if (c[n][a] == cUnset)
                    c[n][a] = c[0][a];
                if (c[a][n] == cUnset)
                    c[a][n] = c[a][0];
            }
        }
        minZ = low;
        maxZ = high;
    }
    MinZ = minZ;
    MaxZ = maxZ;
}

// ---- tGLBaseRandomHDS ----

tGLBaseRandomHDS::tGLBaseRandomHDS(TComponent* AOwner)
    : THeightDataSource(AOwner), seed_(static_cast<int32_t>(RandSeed))
{
    // Makes sure that the start tick exists from the first landscape on.
    RandomLandscapeStartTick();
    SetLightDirection(TVector{-1, 0, -1, 0});
    SetName("RandomLandscape" + std::to_string(++landscapeCounter));
}

// The link to the renderer stays until the component goes: the renderer may still hold this source and needs to
// hear of it.
tGLBaseRandomHDS::~tGLBaseRandomHDS()
{
    // Without this the renderer would keep handlers that point into a destroyed object.
    ForgetRendererEvents();
}

void tGLBaseRandomHDS::Publish(TPublisher& p)
{
    using O = tGLBaseRandomHDS;
    p.Property("AmbientLight", &O::AmbientLight, &O::SetAmbientLight);
    p.Property("Cyclic", &O::Cyclic, &O::SetCyclic);
    p.Property("LandCover", &O::LandCover, &O::SetLandCover);
    p.Property("Lighting", &O::Lighting, &O::SetLighting);
    p.Property("LightSmoothing", &O::LightSmoothing, &O::SetLightSmoothing);
    p.Property("MaterialName", &O::MaterialName, &O::SetMaterialName);
    p.Property("PrimerLandscape", &O::PrimerLandscape, &O::SetPrimerLandscape);
    p.Property("Sea", &O::Sea, &O::SetSea);
    p.Property("SeaLevel", &O::SeaLevel, &O::SetSeaLevel);
    p.Property("SeaTransparency", &O::SeaTransparency, &O::SetSeaTransparency);
    p.Property("Seed", &O::Seed, &O::SetSeed);
    p.Property("Shadows", &O::Shadows, &O::SetShadows);
    p.Property("TerrainRenderer", &O::TerrainRenderer, &O::SetTerrainRenderer);
    p.Property("TextureScale", &O::TextureScale, &O::SetTextureScale);
}

void tGLBaseRandomHDS::SetLightDirection(const TVector& value)
{
    const float length = std::sqrt(value[0] * value[0] + value[1] * value[1] + value[2] * value[2]);
    // A zero vector is kept as given. Otherwise the first three components are scaled to length 1
    // and the fourth is passed on: (-1, 0, -1, 0) becomes about (-0.707, 0, -0.707, 0).
    if (length == 0) {
        lightDirection_ = value;
        return;
    }
    const float inverse = 1 / length;
    lightDirection_ = TVector{value[0] * inverse, value[1] * inverse, value[2] * inverse, value[3]};
}

void tGLBaseRandomHDS::Notification(TComponent* AComponent, TOperation Operation)
{
    // The renderer is being destroyed, so only the pointer is dropped; its events go with it.
    if (Operation == opRemove && AComponent == terrainRenderer_)
        terrainRenderer_ = nullptr;
    THeightDataSource::Notification(AComponent, Operation);
}

void tGLBaseRandomHDS::ReferRenderer(TGLTerrainRenderer* value)
{
    if (value == terrainRenderer_)
        return;
    // Has to come before the assignment, as it works on terrainRenderer_ and must unhook the old
    // renderer, not the new one. FreeNotification then has the new one report its end to
    // Notification.
    ForgetRendererEvents();
    terrainRenderer_ = value;
    if (value != nullptr)
        value->FreeNotification(this);
}

void tGLBaseRandomHDS::ForgetRendererEvents()
{
    if (terrainRenderer_ == nullptr)
        return;
    // Only handlers bound to this object are removed; one that another source has installed in the
    // meantime stays.
    if (terrainRenderer_->OnGetTerrainBounds.Data == this)
        terrainRenderer_->OnGetTerrainBounds = {};
    if (terrainRenderer_->OnHeightDataPostRender.Data == this)
        terrainRenderer_->OnHeightDataPostRender = {};
}

// ---- TGLCustomRandomHDS ----

TGLCustomRandomHDS::TGLCustomRandomHDS(TComponent* AOwner) : tGLBaseRandomHDS(AOwner)
{
    landCover_ = true;
    // A handler is in place from the start, and SetOnDrawTexture never leaves it empty, so
    // BuildTexture calls it without a check.
    onDrawTexture_ = MakeMethod<&TGLCustomRandomHDS::DefaultOnDrawTexture>(this);
}

TGLCustomRandomHDS::~TGLCustomRandomHDS()
{
    BeginDestruction();
    LandTileInfo.State = hdsNone;
    FreeMaps();
    heightMap_.clear();
    if (terrainRenderer_ != nullptr && terrainRenderer_->MaterialLibrary() != nullptr) {
        TGLMaterialLibrary* library = terrainRenderer_->MaterialLibrary();
        // Visits the materials under the names BuildTexture gave them. The first missing name ends
        // both loops, since setting i to the limit stops the outer one too. The materials stay in
        // the library; only their handles are released.
        for (int32_t i = 0; i < texturesAcross_; ++i)
            for (int32_t j = 0; j < texturesAcross_; ++j) {
                TGLLibMaterial* material = library->LibMaterialByName(Name() + std::to_string(i) + std::to_string(j));
                if (material == nullptr) {
                    i = texturesAcross_;
                    break;
                }
                material->DestroyHandles();
            }
    }
    // A slave covers one tile of its owner's larger field, so the owner has to prepare that area
    // again. With size 16 and tile x = 2 the area runs from 32 to 47. The products are unsigned so
    // that large tile numbers wrap instead of overflowing.
    if (slave_) {
        if (auto* owner = dynamic_cast<THeightDataSource*>(Owner())) {
            const auto n = static_cast<uint32_t>(size_);
            const auto x = static_cast<uint32_t>(LandTileInfo.x);
            const auto z = static_cast<uint32_t>(LandTileInfo.z);
            owner->MarkDirty(static_cast<int32_t>(x * n), static_cast<int32_t>(z * n),
                             static_cast<int32_t>((x + 1) * n - 1), static_cast<int32_t>((z + 1) * n - 1));
        }
    }
    Clear();
}

void TGLCustomRandomHDS::Publish(TPublisher&) {}

void TGLCustomRandomHDS::SetTerrainRenderer(TGLTerrainRenderer* value)
{
    ReferRenderer(value);
    // A slave only refers to the renderer; a source that is no slave also becomes its data source
    // and supplies the bounds.
    if (value != nullptr && !slave_) {
        value->OnGetTerrainBounds = MakeMethod<&TGLCustomRandomHDS::GetTerrainBounds>(this);
        value->SetHeightDataSource(this);
    }
}

void TGLCustomRandomHDS::SetCyclic(bool value)
{
    cyclic_ = value;
    if (terrainRenderer_ == nullptr)
        return;
    // A cyclic map repeats without an edge, so the bounds handler comes off; an open one needs it
    // back.
    if (value)
        terrainRenderer_->OnGetTerrainBounds = {};
    else
        terrainRenderer_->OnGetTerrainBounds = MakeMethod<&TGLCustomRandomHDS::GetTerrainBounds>(this);
}

void TGLCustomRandomHDS::SetOnDrawTexture(const tOnDrawTexture& value)
{
    // Assigning an empty handler restores the default instead of leaving none.
    if (value.Assigned())
        onDrawTexture_ = value;
    else
        onDrawTexture_ = MakeMethod<&TGLCustomRandomHDS::DefaultOnDrawTexture>(this);
}

void TGLCustomRandomHDS::GetTerrainBounds(float& l, float& t, float& r, float& b)
{
    l = 0;
    b = 0;
    t = static_cast<float>(size_);
    r = static_cast<float>(size_);
}

TVector4f TGLCustomRandomHDS::DefaultOnDrawTexture(const tGLBaseRandomHDS*, int32_t x, int32_t y, double z, TVector4f)
{
    // SeaLevel() is multiplied by VerticalScalingFactor to compare it with z, which BuildTexture
    // takes from the height map. A height exactly at sea level counts as water.
    if (static_cast<double>(SeaLevel() * VerticalScalingFactor) >= z)
        return TextureBlue(x, y);
    return TextureGreen(x, y);
}

void TGLCustomRandomHDS::SetSize(int32_t aSize)
{
    // A negative size becomes 0. One more sample than cells is kept on each side, so that the far
    // border has heights of its own. All heights go back to 0, so an existing landscape is lost.
    size_ = std::max(aSize, 0);
    const int32_t edge = size_ + 1;
    heightMap_ = NewMap(edge, 0);
    normalMap_.assign(static_cast<size_t>(edge), std::vector<TVector>(static_cast<size_t>(edge), TVector{}));
    lightMap_.clear();
    // Twice the number of cells, multiplied in 64 bits and capped so that large maps do not
    // overflow the argument.
    SetMaxPoolSize(static_cast<int32_t>(std::min<int64_t>(int64_t{2} * size_ * size_, INT32_MAX)));
    if (terrainRenderer_ != nullptr) {
        // Maps larger than 32 use tiles of 32. Smaller ones take the largest power of two below
        // their size, so at least two tiles fit across: size 16 gives trunc(log2(15)) = 3 and
        // tiles of 8, size 32 gives 16.
        int32_t tile = 32;
        if (size_ <= 32)
            tile =
                size_ <= 2 ? 1 : int32_t{1} << static_cast<int32_t>(Trunc(std::log2(static_cast<double>(size_ - 1))));
        terrainRenderer_->SetTileSize(tile);
        // Read back rather than assumed, since the renderer may settle on another value than the
        // one it was given. A size of 64 with tiles of 32 gives 2 tiles per texture.
        const int32_t rendererTile = terrainRenderer_->TileSize();
        terrainRenderer_->SetTilesPerTexture(static_cast<float>(rendererTile > 0 ? size_ / rendererTile : 0));
    }
}

void TGLCustomRandomHDS::FreeMaps()
{
    normalMap_.clear();
    lightMap_.clear();
}

void TGLCustomRandomHDS::RowProgress(int32_t row)
{
    taskProgress_ = size_ > 0 ? static_cast<int32_t>(Round(static_cast<double>(row) / size_ * 100)) : 0;
}

void TGLCustomRandomHDS::ProcessMessages()
{
    // Runs the application's pending events in the middle of long loops. Handlers can therefore
    // see a half-built map or ask for another build, which BuildLandscape turns away.
    MainLoop().ProcessMessages();
}

// ---- Coordinates and reading ----

void TGLCustomRandomHDS::ConstrainCoordinates(float& x, float& y) const
{
    if (cyclic_) {
        auto wrap = [this](float& v) {
            const double whole = std::trunc(static_cast<double>(v));
            // NaN, infinities and values outside the int32_t range are turned to 0 before the cast
            // below, whose result would otherwise be undefined.
            if (!std::isfinite(whole) || std::fabs(whole) > 2e9) {
                v = 0;
                return;
            }
            const double fraction = static_cast<double>(v) - whole;
            v = static_cast<float>(WrapIndex(static_cast<int32_t>(whole), size_) + fraction);
        };
        wrap(x);
        wrap(y);
    } else {
        // An open map holds the point at its border instead of wrapping it. The argument order of
        // std::min makes a NaN end at size_, so it never becomes an index.
        const auto top = static_cast<float>(size_);
        x = std::max(0.0f, std::min(top, x));
        y = std::max(0.0f, std::min(top, y));
    }
}

void TGLCustomRandomHDS::SetHeight(int32_t x, int32_t y, float value)
{
    if (heightMap_.empty())
        return;
    ConstrainCoordinates(x, y);
    heightMap_[static_cast<size_t>(x)][static_cast<size_t>(y)] = value;
}

float TGLCustomRandomHDS::Interpolate(float x, float y) const
{
    // Each cell is split into two triangles along the diagonal from (0, 0) to (1, 1), and the
    // height is taken from the plane through three corners. With fx = 0.75, fy = 0.25 and corner
    // heights 20 at (0, 0), 10 at (1, 0) and 30 at (1, 1) the result is 10 + 10 × 0.25 + 20 × 0.25
    // = 17.5.
    const double wholeX = std::trunc(static_cast<double>(x));
    const double wholeY = std::trunc(static_cast<double>(y));
    // The limits leave room for the ix + 1 and iy + 1 below.
    const auto ix = static_cast<int32_t>(std::clamp<double>(wholeX, INT32_MIN + 1.0, INT32_MAX - 1.0));
    const auto iy = static_cast<int32_t>(std::clamp<double>(wholeY, INT32_MIN + 1.0, INT32_MAX - 1.0));
    // Frac: the value less its whole part.
    const auto fx = static_cast<float>(static_cast<double>(x) - wholeX);
    const auto fy = static_cast<float>(static_cast<double>(y) - wholeY);
    if (fx > fy) {
        const float h1 = Height(ix + 1, iy);
        const float h2 = Height(ix, iy);
        const float h3 = Height(ix + 1, iy + 1);
        return h1 + (h2 - h1) * (1 - fx) + (h3 - h1) * fy;
    }
    const float h1 = Height(ix, iy + 1);
    const float h2 = Height(ix + 1, iy + 1);
    const float h3 = Height(ix, iy);
    return h1 + (h2 - h1) * fx + (h3 - h1) * (1 - fy);
}

float TGLCustomRandomHDS::StandardisedHeight(int32_t x, int32_t y) const
{
    // A flat map has no range to divide by. Otherwise minHeight_ maps to 0 and maxHeight_ to 1000:
    // with a minimum of -50 and a range of 100, height 0 gives 500.
    if (rangeHeight_ == 0)
        return 0;
    return (Height(x, y) - minHeight_) / rangeHeight_ * 1000;
}

bool TGLCustomRandomHDS::PointInMap(int32_t x, int32_t y) const
{
    // Both far edges count as inside, because the map has size_ + 1 samples a side.
    return x >= 0 && x <= size_ && y >= 0 && y <= size_;
}

bool TGLCustomRandomHDS::PointInMap(float x, float y) const
{
    const auto top = static_cast<float>(size_);
    return x >= 0 && x <= top && y >= 0 && y <= top;
}

TVector TGLCustomRandomHDS::Normal(const TVector& Position) const
{
    // BuildLandscape drops the normals at its end unless keepNormals_ is set, so without that this
    // raises after a build.
    if (normalMap_.empty())
        throw EAccessViolation("No normal array computed.");
    if (terrainRenderer_ == nullptr)
        NoRenderer();
    const TVector local = terrainRenderer_->AbsoluteToLocal(Position);
    auto index = [](float v) {
        // Rounds to the nearest sample and limits the result to what fits in 32 bits;
        // ConstrainCoordinates then brings it into the map.
        return static_cast<int32_t>(std::clamp<int64_t>(MaskedRound(v), INT32_MIN + 1, INT32_MAX - 1));
    };
    int32_t x = index(local[0]);
    int32_t y = index(local[1]);
    ConstrainCoordinates(x, y);
    return normalMap_[static_cast<size_t>(x)][static_cast<size_t>(y)];
}

TGLCoordinates* TGLCustomRandomHDS::Scale() const
{
    // Raises a readable error instead of going through a null pointer. The boundary methods,
    // BuildNormals and the shadows all get the scale here, so they need a renderer as well.
    if (terrainRenderer_ == nullptr)
        NoRenderer();
    return terrainRenderer_->Scale();
}

int32_t TGLCustomRandomHDS::BoundaryX() const
{
    return static_cast<int32_t>(Round(static_cast<double>(Scale()->X() * static_cast<float>(size_))));
}

int32_t TGLCustomRandomHDS::BoundaryZ() const
{
    return static_cast<int32_t>(Round(static_cast<double>(Scale()->Z() * static_cast<float>(size_))));
}

float TGLCustomRandomHDS::XMoveBoundary() const
{
    return Scale()->X() * static_cast<float>(size_) * 0.95f;
}

float TGLCustomRandomHDS::ZMoveBoundary() const
{
    return Scale()->Y() * static_cast<float>(size_) * 0.95f;
}

// ---- The build ----

void TGLCustomRandomHDS::BuildLandscape()
{
    // The steps below process messages, so an event handler can lead back here while a build is
    // running. Such a call does nothing.
    if (building_)
        return;
    building_ = true;
    // Clears the flag on every way out, so an exception in one step does not block later builds.
    struct TBuildScope {
        bool& flag;
        ~TBuildScope() { flag = false; }
    } scope{building_};

    task_ = "Landscape generation";
    taskProgress_ = 0;
    // With a primer the samples it set must survive. As a finished fractal build leaves no sample
    // unset, the primer has to run again before the next one, or the fractal would have nothing to
    // fill.
    if (!primerLandscape_)
        ClearHeightField();
    // Comes first because it also sets the height range that rain erosion and the steps work with.
    BuildHeightField();
    if (ErosionByRain.Enabled)
        DoErosionByRain();
    if (ErosionByLife.Enabled)
        DoErosionByLife();
    if (ErosionBySea.Enabled)
        DoErosionBySea();
    if (Steps.Enabled)
        DoSteps();
    if (sea_)
        DoSea();
    // Follows all the shaping, which can make opposite edges differ, and precedes the normals,
    // which read the final heights.
    if (cyclic_)
        DoCyclicBoundaries();
    if (landCover_)
        BuildNormals();
    // Lighting needs the normals just built. Without it a map of ones is made, so the texture
    // shows its colours at full light.
    if (lighting_ && landCover_)
        BuildLightMap();
    else
        ClearLightMap();
    if (landCover_)
        BuildTexture();
    // The normals and the light map serve only to make the texture, so they are released here
    // after BuildTexture has read them.
    if (!keepNormals_)
        normalMap_.clear();
    lightMap_.clear();
    task_ = " Updating terrain renderer";
    taskProgress_ = 0;
    ProcessMessages();
    MarkDirty();
}

void TGLCustomRandomHDS::ClearHeightField()
{
    PrimerNull(heightMap_);
}

void TGLCustomRandomHDS::ClearLightMap()
{
    // A scale of 0 or less gives an empty map, for which BuildTexture falls back to a light of 1.
    const int64_t edge = textureScale_ > 0 ? TexelEdge(size_, textureScale_) : 0;
    lightMap_ = NewMap(static_cast<int32_t>(edge), 1);
}

void TGLCustomRandomHDS::DoErosionByRain()
{
    task_ = "Rain erosion simulation";
    if (size_ <= 0)
        return;
    // The rates are thousandths of the height range: a rate of 1 on a range of 100 takes 0.1 off
    // the ground at each step.
    const float erosion = 0.001f * ErosionByRain.ErosionRate * rangeHeight_;
    const float deposit = 0.001f * ErosionByRain.DepositRate * rangeHeight_;
    const float seaLevel = SeaLevel();
    for (int32_t startZ = 0; startZ <= size_; ++startZ) {
        RowProgress(startZ);
        for (int32_t startX = 0; startX <= size_; ++startX) {
            // One drop starts at every sample and runs to the lowest neighbour until it meets the
            // sea or a hollow. The map is changed on the way, so later drops run over ground that
            // earlier ones have worn.
            int32_t x = startX;
            int32_t z = startZ;
            float h = StandardisedHeight(x, z);
            float charge = 0;
            int32_t came = -1;
            while (heightMap_[static_cast<size_t>(x)][static_cast<size_t>(z)] > seaLevel_) {
                int32_t best = -1;
                float bestDifference = 0;
                int32_t bestX = 0;
                int32_t bestZ = 0;
                for (int32_t k = 0; k < 8; ++k) {
                    // The drop may not go straight back to where it came from; -1 at the start
                    // excludes nothing.
                    if (k == came)
                        continue;
                    // Adding size_ keeps the index from going negative: x = 0 with dx = -1 gives
                    // size_ - 1, the opposite side.
                    const int32_t nx = WrapIndex(size_ + x + cNeighbours[k].dx, size_);
                    const int32_t nz = WrapIndex(size_ + z + cNeighbours[k].dz, size_);
                    const float difference = (StandardisedHeight(nx, nz) - h) * cNeighbours[k].weight;
                    // The first candidate is taken whatever its sign, so a neighbour is chosen
                    // even in a hollow, where every difference is positive. Diagonal differences
                    // are reduced for the longer way: 10 counts as about 7.1.
                    if (best < 0 || difference < bestDifference) {
                        best = k;
                        bestDifference = difference;
                        bestX = nx;
                        bestZ = nz;
                    }
                }
                const float next = StandardisedHeight(bestX, bestZ);
                // The next sample is already under water, so the drop ends without wearing or
                // depositing anything here.
                if (seaLevel >= next)
                    break;
                float& here = heightMap_[static_cast<size_t>(x)][static_cast<size_t>(z)];
                if (next < h) {
                    here -= erosion;
                    x = bestX;
                    z = bestZ;
                    h = next;
                    came = (best + 4) % 8;
                    charge += 1;
                    continue;
                }
                // In a hollow the drop leaves what it carries, which grows with the steps it has
                // made, but at most the difference to the next sample. A drop that starts in a
                // hollow has a charge of 0 and changes nothing.
                here += std::min(next - h, deposit * charge);
                break;
            }
            ProcessMessages();
        }
    }
}

void TGLCustomRandomHDS::DoErosionByLife()
{
    task_ = "Erosion by life";
    // Robustness is the weight of a sample's own height against its eight neighbours, whose
    // weights add up to about 6.83. With 10, a height of 100 among neighbours of 50 becomes (1000
    // + 341.4) / 16.83, about 79.7.
    const float robustness = ErosionByLife.Robustness;
    float weights = 0;
    for (int k = 0; k < 8; ++k)
        weights += cNeighbours[k].weight;
    // A robustness cancelling the weights would divide by zero: nothing to average.
    if (robustness + weights == 0)
        return;
    for (int32_t z = 0; z <= size_; ++z) {
        RowProgress(z);
        for (int32_t x = 0; x <= size_; ++x) {
            float sum = 0;
            for (int k = 0; k < 8; ++k)
                sum += cNeighbours[k].weight * Height(x + cNeighbours[k].dx, z + cNeighbours[k].dz);
            // Written in place, so samples further on average with neighbours that are already
            // smoothed.
            float& v = heightMap_[static_cast<size_t>(x)][static_cast<size_t>(z)];
            v = (v * robustness + sum) / (robustness + weights);
            ProcessMessages();
        }
    }
}

void TGLCustomRandomHDS::DoErosionBySea()
{
    // Heights nearer to the sea level than this, above or below, keep three tenths of their
    // distance: 10 above becomes 3 above. That flattens a strip along the shore.
    const float beach = ErosionBySea.BeachHeight * VerticalScalingFactor;
    for (std::vector<float>& column : heightMap_)
        for (float& v : column)
            if (std::fabs(v - seaLevel_) < beach)
                v = (v - seaLevel_) * 0.3f + seaLevel_;
}

void TGLCustomRandomHDS::DoSea()
{
    const float s = seaLevel_;
    const float t = seaTransparency_;
    for (std::vector<float>& column : heightMap_)
        for (float& v : column) {
            // Deep water becomes a flat floor at s - 1, and shallow water is squeezed into the
            // last unit below s. With s = 0 and t = 2, -1 gives -0.5, and both -2 and -5 give -1,
            // so the two parts meet. With t = 0 the first case takes everything below s, and the
            // division is not reached.
            if (v < s - t)
                v = s - 1;
            else if (v < s)
                v = s - (s - v) / t;
        }
}

void TGLCustomRandomHDS::DoSteps()
{
    // A floating-point division, so a count of 0 yields no trap but a value that the check below
    // discards. With a maximum of 100, sea level 0 and 5 steps each terrace is 20 high, and 47
    // goes to 40. The terraces are multiples counted from height 0, not from the sea level.
    const double step = (static_cast<double>(maxHeight_) - seaLevel_) / Steps.Count;
    // No steps, or steps of no height, would divide by zero: no terraces.
    if (Steps.Count == 0 || step == 0)
        return;
    for (std::vector<float>& column : heightMap_)
        for (float& v : column)
            v = static_cast<float>(step * static_cast<double>(MaskedRound(v / step)));
}

void TGLCustomRandomHDS::DoCyclicBoundaries()
{
    if (heightMap_.empty())
        return;
    const auto n = static_cast<size_t>(size_);
    // Copies row 0 to row n and column 0 to column n. At the corners the two copies lead to the
    // same source, so all four end up equal to [0][0].
    for (size_t i = 0; i <= n; ++i) {
        heightMap_[i][n] = heightMap_[i][0];
        heightMap_[n][i] = heightMap_[0][i];
    }
}

void TGLCustomRandomHDS::BuildNormals()
{
    task_ = "Normal computation";
    const TAffineVector scale = Scale()->AsAffineVector();
    const float sx = scale[0];
    const float sy = scale[1];
    const float sz = scale[2];
    const int32_t edge = size_ + 1;
    normalMap_.assign(static_cast<size_t>(edge), std::vector<TVector>(static_cast<size_t>(edge), TVector{}));
    for (int32_t z = 0; z <= size_; ++z) {
        RowProgress(z);
        for (int32_t x = 0; x <= size_; ++x) {
            const float h = heightMap_[static_cast<size_t>(x)][static_cast<size_t>(z)];
            // Edge vectors from the sample to its four neighbours, with the heights brought to the
            // renderer's scale so that the normals suit the terrain as drawn.
            const TAffineVector px{sx, sy * (Height(x + 1, z) - h) / VerticalScalingFactor, 0};
            const TAffineVector mx{-sx, sy * (Height(x - 1, z) - h) / VerticalScalingFactor, 0};
            const TAffineVector pz{0, sy * (Height(x, z + 1) - h) / VerticalScalingFactor, sz};
            const TAffineVector mz{0, sy * (Height(x, z - 1) - h) / VerticalScalingFactor, -sz};
            // The factors are ordered so that all four normals point up: on flat ground the cross
            // product of pz and px is (0, sz × sx, 0). Swapping a pair would make the four cancel
            // each other.
            const TAffineVector n1 = Normalised(Cross(pz, px));
            const TAffineVector n2 = Normalised(Cross(mx, pz));
            const TAffineVector n3 = Normalised(Cross(mz, mx));
            const TAffineVector n4 = Normalised(Cross(px, mz));
            TVector& normal = normalMap_[static_cast<size_t>(x)][static_cast<size_t>(z)];
            for (int c = 0; c < 3; ++c)
                normal[c] = (n1[c] + n2[c] + n3[c] + n4[c]) * 0.25f;
            normal[3] = 0;
            ProcessMessages();
        }
    }
}

void TGLCustomRandomHDS::BuildLightMap()
{
    BuildLightMap(lightDirection_);
}

void TGLCustomRandomHDS::BuildLightMap(const TVector& aLightDirection)
{
    if (size_ == 0)
        return;
    task_ = "Light-map computation";
    const int32_t t = std::max(textureScale_, 1);
    const auto edge = static_cast<int32_t>(TexelEdge(size_, textureScale_));
    lightMap_ = NewMap(edge, 0);
    // Turned round to point from the ground to the light, which is the way the shadow rays below
    // are followed.
    TAffineVector light = Normalised({aLightDirection[0], aLightDirection[1], aLightDirection[2]});
    for (float& c : light)
        c = -c;
    const bool haveNormals = !normalMap_.empty();
    for (int32_t j = 0; j <= size_; ++j) {
        RowProgress(j);
        for (int32_t i = 0; i <= size_; ++i) {
            float value = 0;
            if (haveNormals) {
                const TVector& n = normalMap_[static_cast<size_t>(i)][static_cast<size_t>(j)];
                // The absolute value lights a slope facing away as strongly as one facing the
                // light; only the angle counts. Without normals every sample stays at 0.
                value = std::fabs(n[0] * light[0] + n[1] * light[1] + n[2] * light[2]);
            }
            // Each sample fills a block of t × t texels, so texel x belongs to sample x / t.
            // BuildTexture relies on the same division.
            for (int32_t bx = 0; bx < t; ++bx)
                for (int32_t bz = 0; bz < t; ++bz)
                    lightMap_[static_cast<size_t>(i * t + bx)][static_cast<size_t>(j * t + bz)] = value;
            ProcessMessages();
        }
    }

    if (shadows_) {
        task_ = "Shadow casting";
        const TAffineVector scale = Scale()->AsAffineVector();
        light[0] *= scale[0];
        light[1] = light[1] * VerticalScalingFactor / scale[1];
        light[2] *= scale[2];
        // About the diagonal of the map, the longest way a ray can cross it: 22 steps for size 16.
        const auto reach = static_cast<int32_t>(Round(static_cast<double>(static_cast<float>(size_) * 1.4f)));
        for (int32_t j = 0; j <= size_; ++j) {
            RowProgress(j);
            for (int32_t i = 0; i <= size_; ++i) {
                // Texels that are dark already need no ray. The first texel stands for its whole
                // block, since all of them hold the same value until smoothing.
                if (lightMap_[static_cast<size_t>(i * t)][static_cast<size_t>(j * t)] != 0) {
                    const TAffineVector p{static_cast<float>(i),
                                          heightMap_[static_cast<size_t>(i)][static_cast<size_t>(j)],
                                          static_cast<float>(j)};
                    // Starts at 2 so that the ground right beside the sample does not shade it.
                    // The first higher point on the ray settles the matter and ends the walk.
                    for (int32_t g = 2; g <= reach; ++g) {
                        const auto gf = static_cast<float>(g);
                        const TAffineVector q{p[0] + gf * light[0], p[1] + gf * light[1], p[2] + gf * light[2]};
                        const auto qx = static_cast<float>(MaskedRound(q[0]));
                        const auto qz = static_cast<float>(MaskedRound(q[2]));
                        if (Interpolate(qx, qz) > q[1]) {
                            for (int32_t bx = 0; bx < t; ++bx)
                                for (int32_t bz = 0; bz < t; ++bz)
                                    lightMap_[static_cast<size_t>(i * t + bx)][static_cast<size_t>(j * t + bz)] = 0;
                            break;
                        }
                    }
                }
                ProcessMessages();
            }
        }
    }

    if (lightSmoothing_) {
        task_ = "Light-map smoothing";
        // The outermost texels are left as they are, since they lack some of the nine neighbours.
        // A scale of t gets t - 1 passes, so at scale 1 nothing is smoothed.
        const int32_t last = edge - 1;
        for (int32_t pass = 1; pass < t; ++pass) {
            for (int32_t z = 1; z < last; ++z) {
                taskProgress_ = static_cast<int32_t>(Round(static_cast<double>(z) / last * 100));
                for (int32_t x = 1; x < last; ++x) {
                    double sum = 0;
                    for (const TNeighbour& n : cNeighbours)
                        sum += static_cast<double>(n.weight) *
                               lightMap_[static_cast<size_t>(x + n.dx)][static_cast<size_t>(z + n.dz)];
                    lightMap_[static_cast<size_t>(x)][static_cast<size_t>(z)] =
                        static_cast<float>(sum / cNeighbourWeights);
                    ProcessMessages();
                }
            }
        }
    }
}

void TGLCustomRandomHDS::BuildTexture()
{
    task_ = "Texture creation";
    if (terrainRenderer_ == nullptr)
        NoRenderer();
    const int32_t tileSize = terrainRenderer_->TileSize();
    // Called for its check alone: an excessive scale is refused before any bitmap is sized.
    TexelEdge(size_, textureScale_);
    const int32_t t = std::max(textureScale_, 1);
    const int32_t across = tileSize > 0 ? size_ / tileSize : 0;
    // Texels on a bitmap's side: tiles of 32 at scale 2 make 64. A size of 64 then needs two
    // bitmaps across.
    const int32_t r = tileSize * t;
    std::vector<std::unique_ptr<TBitmap>> bitmaps(static_cast<size_t>(across) * static_cast<size_t>(across));
    auto bitmapAt = [&](int32_t i, int32_t j) -> TBitmap& { return *bitmaps[static_cast<size_t>(i * across + j)]; };
    const size_t lightEdge = lightMap_.size();
    const size_t normalEdge = normalMap_.size();
    for (int32_t i = 0; i < across; ++i)
        for (int32_t j = 0; j < across; ++j) {
            auto bitmap = std::make_unique<TBitmap>();
            bitmap->SetPixelFormat(pf24bit);
            bitmap->SetSize(r, r);
            for (int32_t py = 0; py < r; ++py) {
                const int32_t z = j * r + py;
                uint8_t* row = bitmap->ScanLine(py);
                for (int32_t px = 0; px < r; ++px) {
                    const int32_t x = i * r + px;
                    const auto ux = static_cast<size_t>(x / t);
                    const auto uz = static_cast<size_t>(z / t);
                    // Either map may be missing or smaller than the area drawn. A zero normal and
                    // full light stand in, so the drawing handler runs in any case.
                    const TVector normal = ux < normalEdge && uz < normalEdge ? normalMap_[ux][uz] : TVector{};
                    const float light = static_cast<size_t>(x) < lightEdge && static_cast<size_t>(z) < lightEdge
                                            ? lightMap_[static_cast<size_t>(x)][static_cast<size_t>(z)]
                                            : 1;
                    const TVector4f c = onDrawTexture_(this, x, z,
                                                       Interpolate(static_cast<float>(x) / static_cast<float>(t),
                                                                   static_cast<float>(z) / static_cast<float>(t)),
                                                       normal);
                    uint8_t* pixel = row + px * 3;
                    for (int channel = 0; channel < 3; ++channel) {
                        // The lit and the ambient share are added and cut off at 1, which keeps
                        // noisy bright colours from exceeding a byte.
                        const float value =
                            std::min(1.0f, c[channel] * (lightColor_[channel] * light) + c[channel] * ambientLight_);
                        // The 24-bit rows store blue first, so channel 0, red, goes to byte 2.
                        pixel[2 - channel] = static_cast<uint8_t>(MaskedRound(value * 255.0f));
                    }
                }
                RowProgress(z / t);
                ProcessMessages();
            }
            bitmaps[static_cast<size_t>(i * across + j)] = std::move(bitmap);
        }
    // Neighbouring bitmaps share their edge texels.
    auto average = [](uint8_t* a, uint8_t* b) {
        for (int channel = 0; channel < 3; ++channel) {
            // The sum is made in int, so it cannot overflow: 255 and 254 give 509 >> 1 = 254.
            const auto mean = static_cast<uint8_t>((a[channel] + b[channel]) >> 1);
            a[channel] = mean;
            b[channel] = mean;
        }
    };
    // First the touching columns of bitmaps side by side in x, then the touching rows in z. The
    // second pass works on the results of the first, so the four texels meeting at a corner all
    // end up with one value and no seam shows.
    for (int32_t i = 0; i + 1 < across; ++i)
        for (int32_t j = 0; j < across; ++j)
            for (int32_t py = 0; py < r; ++py)
                average(bitmapAt(i, j).ScanLine(py) + (r - 1) * 3, bitmapAt(i + 1, j).ScanLine(py));
    for (int32_t i = 0; i < across; ++i)
        for (int32_t j = 0; j + 1 < across; ++j)
            for (int32_t px = 0; px < r; ++px)
                average(bitmapAt(i, j).ScanLine(r - 1) + px * 3, bitmapAt(i, j + 1).ScanLine(0) + px * 3);

    TGLMaterialLibrary* library = terrainRenderer_->MaterialLibrary();
    if (library != nullptr) {
        for (int32_t i = 0; i < across; ++i)
            for (int32_t j = 0; j < across; ++j) {
                // StartPreparingData and the destructor compose the same name to find the
                // material, so all three have to change together.
                const std::string name = Name() + std::to_string(i) + std::to_string(j);
                // A build again replaces the images of the materials the last one made.
                TGLLibMaterial* material = library->LibMaterialByName(name);
                if (material == nullptr)
                    material = library->AddTextureMaterial(name, &bitmapAt(i, j));
                else
                    material->Material()->Texture()->Image()->Assign(&bitmapAt(i, j));
                // Without wrapping, the opposite edge does not show at a bitmap's border. The
                // renderer's own lighting is off because the light is already in the texels.
                material->Material()->Texture()->SetTextureWrap(twNone);
                material->Material()->SetMaterialOptions(TMaterialOptions{moNoLighting});
            }
    }
    // Kept for the destructor, which visits the materials by these numbers.
    texturesAcross_ = across;
}

void TGLCustomRandomHDS::StartPreparingData(THeightData* heightData)
{
    heightData->SetDataState(hdsPreparing);
    const int32_t tileSize = heightData->Size();
    // A tile of fewer than two samples has a span of 0, which would be divided by below. Such a
    // request, or an empty map, ends as hdsNone.
    if (size_ <= 0 || tileSize < 2 || heightMap_.empty()) {
        heightData->SetDataState(hdsNone);
        return;
    }
    // Noted before Allocate sets the small-integer format, so that the finished tile can be
    // converted to the requested type at the end.
    const THeightDataType requested = heightData->DataType();
    heightData->Allocate(hdtSmallInt);
    const int32_t x0 = WrapIndex(heightData->XLeft(), size_);
    const int32_t z0 = WrapIndex(heightData->YTop(), size_);
    // Neighbouring tiles share their border samples, so a tile of 17 samples covers 16 cells. A
    // tile starting at x0 = 32 then uses texture number 2.
    const int32_t span = tileSize - 1;
    if (landCover_) {
        heightData->SetMaterialName(Name() + std::to_string(x0 / span) + std::to_string(z0 / span));
        heightData->SetTextureCoordinatesMode(tcmLocal);
        const float scale = static_cast<float>(size_) / static_cast<float>(span);
        heightData->SetTextureCoordinatesScale(TTexPoint{scale, scale});
    } else {
        heightData->SetMaterialName(materialName_);
        heightData->SetTextureCoordinatesMode(tcmLocal);
        const auto scale = static_cast<float>(textureScale_);
        heightData->SetTextureCoordinatesScale(TTexPoint{scale, scale});
    }
    // The raster is indexed row first, [z][x], while the height map is indexed [x][z].
    int16_t** raster = heightData->SmallIntRaster();
    for (int32_t z = 0; z < tileSize; ++z)
        for (int32_t x = 0; x < tileSize; ++x)
            raster[z][x] = HeightSample(Height(x0 + x, z0 + z));
    // The limits of the whole map, not of this tile.
    heightData->SetHeightMin(minHeight_);
    heightData->SetHeightMax(maxHeight_);
    heightData->SetDataState(hdsReady);
    if (requested != hdtSmallInt && requested != hdtDefault)
        heightData->SetDataType(requested);
}

// ---- TGLFractalHDS ----

TGLFractalHDS::TGLFractalHDS(TComponent* AOwner) : TGLCustomRandomHDS(AOwner)
{
    sea_ = true;
    // Depth 4 makes a map of 16 cells, which exists from construction on, with every height 0.
    SetDepth(4);
    SetAmplitude(50);
}

TGLFractalHDS::~TGLFractalHDS() = default;

void TGLFractalHDS::Publish(TPublisher& p)
{
    using O = TGLFractalHDS;
    p.Property("Amplitude", &O::Amplitude, &O::SetAmplitude);
    p.Property("Depth", &O::Depth, &O::SetDepth);
    p.Property("Roughness", &O::Roughness, &O::SetRoughness);
}

void TGLFractalHDS::SetAmplitude(int32_t value)
{
    amplitude_ = value;
    // A provisional range centred on 0, so an amplitude of 50 gives -25 to 25 times the scaling
    // factor. BuildHeightField replaces it with the measured one.
    minHeight_ = -static_cast<float>(value) / 2 * VerticalScalingFactor;
    maxHeight_ = static_cast<float>(value) / 2 * VerticalScalingFactor;
    rangeHeight_ = static_cast<float>(value) * VerticalScalingFactor;
}

void TGLFractalHDS::SetDepth(int32_t value)
{
    // Checked before anything is stored, so a refused depth leaves the old map and depth in place.
    CheckDepth(value);
    depth_ = value;
    SetSize(DepthSize(value));
}

void TGLFractalHDS::BuildHeightField()
{
    FractalMiddlePointHDS(depth_, seed_, amplitude_, roughness_, cyclic_, heightMap_, minHeight_, maxHeight_);
    // The range has to follow the new limits, because StandardisedHeight and both rates of rain
    // erosion are based on it.
    rangeHeight_ = maxHeight_ - minHeight_;
    // Sets the renderer's own scale, which the normals and the shadows read later in the build.
    // Without a renderer this raises, after the map has been filled.
    TGLCoordinates* scale = Scale();
    scale->SetX(1);
    scale->SetY(1);
    scale->SetZ(static_cast<float>(size_) / VerticalScalingFactor);
}

void TGLFractalHDS::BuildHeightField(int32_t aDepth, int32_t aSeed, int32_t aAmplitude)
{
    // Depth goes first because it resizes and clears the map; the range that SetAmplitude sets
    // lasts only until the build measures its own. Samples then hold 0 rather than the unset mark,
    // so the fractal keeps them unless a primer or ClearHeightField has marked them.
    SetDepth(aDepth);
    SetSeed(aSeed);
    SetAmplitude(aAmplitude);
    BuildHeightField();
}

} // namespace vx
