/*
 * Computes colours at positions between pixels, for single samples, for stretches and for
 * rasterising through a sampler. A position is 16.16 with pixel centres on whole numbers; Taps
 * turns it, per axis, into a first source index and integer weights that sum to 65536, which are
 * applied across and then down. BeginStretch builds a row producer that plans its columns once,
 * after which Row fills one target row: true means the whole row was written and inside was left
 * alone, false means inside tells which pixels were. Point sampling and table-based kernels reuse
 * scratch members of the resampler, so one resampler object must not sample on two threads at
 * once. Samplers that wrap another one pass PrepareSampling and FinalizeSampling on, and the
 * rasterizer brackets its loop with that pair.
 */
#include "raster/Resampling.h"

#include "raster/Transformations.h"

#include "rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vx {

namespace {

// Angles are counted in half turns elsewhere, so this constant enters just in the series of SinPi
// and the divisor of the Lanczos kernel.
constexpr double Pi = 3.14159265358979323846;

// The widest a kernel grows when a stretch shrinks: beyond this the weights of one sample would outgrow any use.
constexpr double MaxShrinkScale = 256;

// Maps an index that may lie outside a row or column back into 0..size - 1; size must be positive,
// since it is a divisor and the upper clamp limit. For size 4, index -1 becomes 3 when repeating,
// 0 when mirroring and 0 when clamping; index 4 becomes 0, 3 and 3.
int32_t WrapIndex(int64_t i, int32_t size, TWrapMode mode)
{
    switch (mode) {
    case wmRepeat: {
        const int64_t m = i % size;
        // The remainder of a negative number is zero or negative in C++, so it is lifted by one
        // size to land in range.
        return static_cast<int32_t>(m < 0 ? m + size : m);
    }
    case wmMirror: {
        // One mirror period is the row forwards and then backwards, with the edge pixel doubled:
        // size 4 reads 0 1 2 3 3 2 1 0.
        const int64_t period = int64_t(size) * 2;
        int64_t m = i % period;
        if (m < 0)
            m += period;
        return static_cast<int32_t>(m < size ? m : period - 1 - m);
    }
    case wmClamp:
    default:
        return static_cast<int32_t>(std::clamp<int64_t>(i, 0, size - 1));
    }
}

// Adding half of 1 << 32 before the shift rounds to nearest. The clamp is needed because kernels
// with negative lobes can drive a sum below 0 or above 255 next to a sharp edge.
inline int32_t ClampByte(int64_t acc)
{
    // acc carries 32 fraction bits: the products of two 16-bit weights.
    return static_cast<int32_t>(std::clamp<int64_t>((acc + (int64_t(1) << 31)) >> 32, 0, 255));
}

// Accumulator 0 belongs to the lowest byte of the colour and accumulator 3 to the highest, the
// same order in which the filter loops split a pixel.
inline TColor32 PackAccumulators(const int64_t acc[4])
{
    return TColor32(ClampByte(acc[0])) | (TColor32(ClampByte(acc[1])) << 8) | (TColor32(ClampByte(acc[2])) << 16) |
           (TColor32(ClampByte(acc[3])) << 24);
}

// Normalises weights of the taps from first on to sum 65536; all-zero weights fall back to the one tap nearest.
void Quantise(int64_t first, const double* w, int32_t n, int64_t nearest, TAxisTaps& taps)
{
    double sum = 0;
    for (int32_t i = 0; i < n; ++i)
        sum += w[i];
    // Zero weights at both ends are dropped so that later loops don't visit pixels that add
    // nothing; zeros between non-zero weights stay, because taps are consecutive indices.
    int32_t lo = 0, hi = n - 1;
    while (lo <= hi && w[lo] == 0)
        ++lo;
    while (hi >= lo && w[hi] == 0)
        --hi;
    // The comparison is negated so that a NaN sum also takes the fallback. Dividing by a sum close
    // to zero would blow the weights up.
    if (!(std::fabs(sum) > 1e-12) || lo > hi) {
        taps.First = nearest;
        taps.Weights.assign(1, 65536);
        return;
    }
    taps.First = first + lo;
    taps.Weights.resize(static_cast<size_t>(hi - lo + 1));
    int64_t total = 0;
    int32_t largest = 0;
    for (int32_t i = lo; i <= hi; ++i) {
        // Each weight is rounded by itself, so the total can miss 65536 by a little: three equal
        // weights become 21845 each, 65535 together.
        const int32_t q = static_cast<int32_t>(std::nearbyint(w[i] / sum * 65536));
        taps.Weights[i - lo] = q;
        total += q;
        if (std::abs(q) > std::abs(taps.Weights[largest]))
            largest = i - lo;
    }
    // The rounding remainder goes to the largest weight, where it matters least; in the case of
    // three equal weights the first becomes 21846. An exact sum of 65536 keeps a flat area at its
    // own colour.
    taps.Weights[largest] += static_cast<int32_t>(65536 - total);
}

// The position of a 16.16 value as a double, exactly.
inline double PositionOf(int64_t position)
{
    // Dividing by a power of two loses nothing while the value fits the 53 bits of a double's
    // mantissa.
    return static_cast<double>(position) / 65536.0;
}

// Bilinear weights are steps of 1/128 of a pixel: a row filtered across (at most 255 × 128 per channel) fits a
// signed 16-bit lane and a sample's sum (at most 255 × 128 × 128) 32 bits, so the packed lanes sum exactly; a
// sample is rounded once, by (sum + 8192) >> 14.
constexpr int32_t LinearOne = 128;
// Both weights have 7 fraction bits, so a product of the two has 14.
constexpr int32_t LinearShift = 14;
constexpr int32_t LinearHalf = 1 << (LinearShift - 1);

// The weight of the second pixel for a 16.16 position: its fraction rounded to 1/128, 0..128.
inline int32_t LinearFraction(int64_t position)
{
    // One half, 0x8000, gives 64. A fraction of 0xFFFF rounds up to 128, which puts the full
    // weight on the second pixel, so the first index needs no carry.
    return static_cast<int32_t>(((position & 0xFFFF) + 256) >> 9);
}

// Both weights of a fraction as two 16-bit lanes, the first pixel's low.
inline int32_t LinearPair(int32_t f)
{
    // The layout suits a 16-bit multiply-add, which multiplies neighbouring lanes and sums them: f
    // = 32 packs 96 in the low lane and 32 in the high one.
    return (LinearOne - f) | (f << 16);
}

// Two pixels of a row mixed by a weight pair, each channel into a 16-bit lane.
inline void LinearAcross(TColor32 a, TColor32 b, int32_t pair, int16_t* h)
{
    // The two weights sum to 128, so a lane holds at most 255 × 128 = 32640, below the signed
    // limit of 32767.
    const int32_t w0 = pair & 0xFFFF, w1 = pair >> 16;
    for (int c = 0; c < 4; ++c)
        h[c] = static_cast<int16_t>(int32_t((a >> (8 * c)) & 0xFF) * w0 + int32_t((b >> (8 * c)) & 0xFF) * w1);
}

// Two rows' lanes mixed down by the second row's weight f and rounded: weights between 0 and 1 keep every
// channel inside 0..255.
inline TColor32 LinearDown(const int16_t* h0, const int16_t* h1, int32_t f)
{
    // For two full lanes the sum is 32640 × 128 + 8192 = 4186112, and the shift by 14 gives 255,
    // so no clamp is needed.
    TColor32 result = 0;
    for (int c = 0; c < 4; ++c)
        result |= TColor32((h0[c] * (LinearOne - f) + h1[c] * f + LinearHalf) >> LinearShift) << (8 * c);
    return result;
}

#if defined(__x86_64__)

// The bilinear stretch's passes in the wider lanes, on processors that have them: the same integer operations on
// twice the pixels, so the same bits.
bool HasWideLanes()
{
    // The processor is asked once; the functions compiled for AVX2 may run only behind this test,
    // as their instructions fault on a processor without them.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Two paired columns from c on: each 128-bit half holds a column's sum in its low 64 bits.
__attribute__((target("avx2"))) inline __m256i PairedColumnsWide(const TColor32* row, const int32_t* starts,
                                                                 const int16_t* weights, int32_t c)
{
    // Eight bytes are loaded from each start, the pixel there and the one after it, so start + 1
    // must lie inside the row. The pairing step in the constructor of TLinearStretch sees to that.
    const __m128i q = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + starts[c])),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + starts[c + 1])));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + size_t(c) * 8));
    // Keeping the low 16 bits of each product is enough: a product is at most 32640, and so is the
    // sum of a column's two products because their weights sum to 128.
    const __m256i m = _mm256_mullo_epi16(_mm256_cvtepu8_epi16(q), w);
    // The byte shift works inside each 128-bit half and brings the second pixel's products under
    // the first's. The upper 64 bits of each half are left over and ignored by the caller.
    return _mm256_add_epi16(m, _mm256_srli_si256(m, 8));
}

// Paired columns across, four at a time; answers how many it filtered.
__attribute__((target("avx2"))) int32_t PairedAcrossWide(const TColor32* row, const int32_t* starts,
                                                         const int16_t* weights, int32_t n, int16_t* h)
{
    int32_t i = 0;
    // Stops at the last full group of four; the caller goes on from the returned index with its
    // narrower loops.
    for (; i + 4 <= n; i += 4) {
        const __m256i a = PairedColumnsWide(row, starts, weights, i);
        const __m256i b = PairedColumnsWide(row, starts, weights, i + 2);
        // Columns i, i + 2 | i + 1, i + 3, put in order.
        const __m256i sums = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(h + 4 * i), sums);
    }
    return i;
}

// Two filtered rows mixed down, eight pixels at a time; answers how many it wrote.
__attribute__((target("avx2"))) int32_t DownWide(const int16_t* h0, const int16_t* h1, int32_t pair, int32_t n,
                                                 TColor32* out)
{
    // Every 32-bit lane holds the weight pair, the upper row's weight in its low half, matching
    // the interleaving of h0 before h1 below.
    const __m256i w = _mm256_set1_epi32(pair), half = _mm256_set1_epi32(LinearHalf);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i p[2];
        for (int k = 0; k < 2; ++k) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h0 + 4 * (i + 4 * k)));
            const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h1 + 4 * (i + 4 * k)));
            // Interleaving the two rows puts a channel of h0 next to the same channel of h1, so
            // one multiply-add yields that channel's weighted sum in 32 bits.
            const __m256i lo = _mm256_srai_epi32(
                _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(x, z), w), half), LinearShift);
            const __m256i hi = _mm256_srai_epi32(
                _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(x, z), w), half), LinearShift);
            // Unpacking and packing both act within 128-bit halves, so this pack undoes the split
            // into lo and hi and leaves four pixels in order; only the next pack, which joins two
            // registers, needs the permutation.
            p[k] = _mm256_packs_epi32(lo, hi);
        }
        // Pixels i, i + 1, i + 4, i + 5 | i + 2, i + 3, i + 6, i + 7, put in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(p[0], p[1]), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
    }
    return i;
}

#endif

} // namespace

double SinPi(double x)
{
    // Reduced to [-1/2, 1/2] half turns by the symmetries of the sine, then a Taylor series to well below an ulp.
    double r = x - 2 * std::nearbyint(x / 2);
    // Folding uses sin(π(1 - r)) = sin(πr): x = 0.75 becomes 0.25. A whole x folds to exactly 0,
    // so the result there is exactly 0 and not a tiny residue.
    if (r > 0.5)
        r = 1 - r;
    else if (r < -0.5)
        r = -1 - r;
    const double t = Pi * r, t2 = t * t;
    double term = t, sum = t;
    for (int k = 1; k <= 12; ++k) {
        // Each term of the sine series follows from the one before by the factor -t² / (2k(2k +
        // 1)), which avoids separate powers and factorials.
        term = -term * t2 / ((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

double CosPi(double x)
{
    // A cosine is the sine a quarter turn on, which is half of a half turn; the reduction in SinPi
    // then applies here too.
    return SinPi(x + 0.5);
}

// Writes f over b by the rules of src, which is the bitmap whose mode, master alpha and outer
// colour are to be obeyed. The rasterizer passes its target as src, so there the target's own
// settings decide. A draw mode outside the four cases leaves b as it was.
void CombinePixel(const TBitmap32& src, TColor32 f, TColor32& b)
{
    switch (src.DrawMode()) {
    case dmOpaque:
        b = f;
        break;
    case dmBlend:
        if (src.CombineMode() == cmMerge)
            MergeMemEx(f, b, src.MasterAlpha());
        else
            BlendMemEx(f, b, src.MasterAlpha());
        break;
    // The outer colour acts as the colour key: a pixel equal to it in all four channels leaves the
    // target alone.
    case dmTransparent:
        if (f != src.OuterColor())
            b = f;
        break;
    case dmCustom:
        // Without a handler the custom mode falls back to plain copying.
        if (src.OnPixelCombine.Assigned())
            src.OnPixelCombine(f, b, src.MasterAlpha());
        else
            b = f;
        break;
    }
}

// ---- Separable resamplers ----

TColor32 TSeparableResampler::GetSampleFixed(TFixed x, TFixed y)
{
    // Shared point sampling for resamplers defined by Taps: a missing bitmap gives 0 and an empty
    // one its outer colour, both tested before a size is used as a wrap divisor.
    const TBitmap32* bitmap = FBitmap;
    if (bitmap == nullptr)
        return 0;
    if (bitmap->Empty())
        return bitmap->OuterColor();
    const int32_t w = bitmap->Width(), h = bitmap->Height();
    const TWrapMode wrap = bitmap->WrapMode();
    if (wrap == wmClamp) {
        // In clamp mode a point farther outside than the resampler's reach gets the outer colour.
        // With a reach of 1 and 10 pixels, x may run from -1 to 10 in pixel units; between the
        // edge pixel and that limit the edge pixel is repeated. The other wrap modes have no
        // outside.
        const int64_t reach = static_cast<int64_t>(std::ceil(double(Width()) * 65536));
        if (x < -reach || y < -reach || x > int64_t(w - 1) * 65536 + reach || y > int64_t(h - 1) * 65536 + reach)
            return bitmap->OuterColor();
    }
    // A point sample isn't a shrink, so the scale is 1. The tap lists are members so that their
    // storage is reused from one sample to the next.
    Taps(x, 1, FTapsX);
    Taps(y, 1, FTapsY);
    const TColor32* bits = bitmap->Bits();
    int64_t acc[4] = {0, 0, 0, 0};
    for (size_t j = 0; j < FTapsY.Weights.size(); ++j) {
        const TColor32* row = bits + static_cast<size_t>(WrapIndex(FTapsY.First + int64_t(j), h, wrap)) * w;
        int32_t sum[4] = {0, 0, 0, 0};
        for (size_t i = 0; i < FTapsX.Weights.size(); ++i) {
            const TColor32 c = row[WrapIndex(FTapsX.First + int64_t(i), w, wrap)];
            const int32_t wx = FTapsX.Weights[i];
            // 255 × 65536 is about 2^24, which leaves ample room in 32 bits for the overshoot of
            // negative weights.
            sum[0] += int32_t(c & 0xFF) * wx;
            sum[1] += int32_t((c >> 8) & 0xFF) * wx;
            sum[2] += int32_t((c >> 16) & 0xFF) * wx;
            sum[3] += int32_t(c >> 24) * wx;
        }
        const int64_t wy = FTapsY.Weights[j];
        // The second multiplication by a 16-bit weight reaches about 2^40 and has to be done in 64
        // bits.
        for (int c = 0; c < 4; ++c)
            acc[c] += int64_t(sum[c]) * wy;
    }
    return PackAccumulators(acc);
}

namespace {

// The taps of every column (or row) of a stretch, flattened: wrapped source indices and their weights.
struct TAxisPlan {
    // Start and Count give the run of Index and Weight that belongs to one target pixel.
    std::vector<int32_t> Start;
    std::vector<int32_t> Count;
    // The index of the first tap before wrapping. It rises steadily even where the wrapped index
    // jumps, which is why ring slots are chosen by it.
    std::vector<int64_t> First;
    std::vector<int32_t> Index;
    std::vector<int32_t> Weight;
    // Non-zero where the nearest source pixel lies in the bitmap; a target pixel without it isn't
    // drawn.
    std::vector<uint8_t> Inside;
    // The longest run of taps, and so the number of filtered rows that one target row can need at
    // once.
    int32_t MaxCount = 0;

    void Build(const TSeparableResampler& resampler, int32_t areaStart, int32_t count, int32_t dstStart, int64_t dstLen,
               int64_t srcStart, int64_t srcLen, int32_t side, TWrapMode wrap)
    {
        // A shrink widens the kernel by its ratio so that source pixels between two target
        // positions still count: 400 pixels onto 100 give 4. An enlargement, such as 100 onto 400,
        // keeps the kernel at its own width of scale 1.
        const double scale = std::clamp(double(srcLen) / double(dstLen), 1.0, MaxShrinkScale);
        TAxisTaps taps;
        Start.resize(count);
        Count.resize(count);
        First.resize(count);
        Inside.resize(count);
        for (int32_t i = 0; i < count; ++i) {
            // The offset is taken from the full target rectangle, not from the clipped area, so a
            // partly visible stretch samples the same positions as a whole one.
            const int64_t at = int64_t(areaStart) + i - dstStart;
            const int64_t nearest = StretchNearest(at, dstLen, srcStart, srcLen);
            // The nearest pixel alone decides about being inside. Taps of an inside pixel may
            // still reach over the edge, and WrapIndex brings those back.
            Inside[i] = nearest >= 0 && nearest < side;
            Start[i] = static_cast<int32_t>(Index.size());
            // An outside pixel gets an empty run and no taps, so it doesn't influence MaxCount.
            if (!Inside[i]) {
                Count[i] = 0;
                continue;
            }
            resampler.Taps(StretchPosition(at, dstLen, srcStart, srcLen), scale, taps);
            Count[i] = static_cast<int32_t>(taps.Weights.size());
            First[i] = taps.First;
            MaxCount = std::max(MaxCount, Count[i]);
            for (size_t k = 0; k < taps.Weights.size(); ++k) {
                Index.push_back(WrapIndex(taps.First + int64_t(k), side, wrap));
                Weight.push_back(taps.Weights[k]);
            }
        }
    }
};

// A separable stretch: each source row is filtered across once into a small ring of rows, and each target row
// is the weighted sum of the ring rows its taps name.
class TSeparableStretch : public TStretchRows {
public:
    // Plans both axes up front, then sizes the ring from the row plan. The resampler is used just
    // during construction, but the bitmap is kept by reference and must outlive the stretch with
    // its size and pixels unchanged.
    TSeparableStretch(const TSeparableResampler& resampler, const TRect& dstRect, const TRect& srcRect,
                      const TRect& area)
        : FBitmap(*resampler.Bitmap()), FAreaTop(area.Top)
    {
        const TWrapMode wrap = FBitmap.WrapMode();
        FCount = area.Right - area.Left;
        FColumns.Build(resampler, area.Left, FCount, dstRect.Left, int64_t(dstRect.Right) - dstRect.Left, srcRect.Left,
                       int64_t(srcRect.Right) - srcRect.Left, FBitmap.Width(), wrap);
        FRows.Build(resampler, area.Top, area.Bottom - area.Top, dstRect.Top, int64_t(dstRect.Bottom) - dstRect.Top,
                    srcRect.Top, int64_t(srcRect.Bottom) - srcRect.Top, FBitmap.Height(), wrap);
        // At least one slot, because the slot number is a remainder by this size even if no row is
        // inside.
        FRing = std::max(FRows.MaxCount, 1);
        // No source row has the number -1, so every slot starts out as not filtered.
        FTags.assign(static_cast<size_t>(FRing), -1);
        FBuffer.resize(static_cast<size_t>(FRing) * FCount * 4);
    }

    // Filters across just those source rows that the ring doesn't hold yet, then mixes them down.
    // It returns false even for a full row, so the caller has to read inside; out keeps its old
    // value wherever inside is 0.
    bool Row(int32_t y, TColor32* out, uint8_t* inside) override
    {
        const int32_t r = y - FAreaTop;
        if (!FRows.Inside[r]) {
            std::fill(inside, inside + FCount, uint8_t(0));
            return false;
        }
        const int32_t start = FRows.Start[r], n = FRows.Count[r];
        FSlots.resize(static_cast<size_t>(n));
        for (int32_t k = 0; k < n; ++k) {
            const int64_t unwrapped = FRows.First[r] + k;
            // The taps of a row are consecutive and at most FRing many, so they fall into
            // different slots. With a ring of 4, taps 5 to 8 use slots 1, 2, 3 and 0; the next
            // row's taps 6 to 9 reuse three of them and filter row 9 into slot 1. The second
            // remainder makes negative indices positive.
            const int32_t slot = static_cast<int32_t>(((unwrapped % FRing) + FRing) % FRing);
            const int32_t source = FRows.Index[start + k];
            // The tag is the wrapped source row, so a slot is reused exactly when it holds the
            // pixels needed, whatever the order in which rows are asked for.
            if (FTags[slot] != source) {
                FilterAcross(source, &FBuffer[static_cast<size_t>(slot) * FCount * 4]);
                FTags[slot] = source;
            }
            FSlots[k] = &FBuffer[static_cast<size_t>(slot) * FCount * 4];
        }
        const int32_t* weights = &FRows.Weight[start];
        for (int32_t i = 0; i < FCount; ++i) {
            inside[i] = FColumns.Inside[i];
            if (!inside[i])
                continue;
            int64_t acc[4] = {0, 0, 0, 0};
            for (int32_t k = 0; k < n; ++k) {
                const int32_t* h = FSlots[k] + static_cast<size_t>(i) * 4;
                const int64_t wy = weights[k];
                // The ring holds sums with 16 fraction bits; widening wy to 64 bits keeps the
                // product with 32 fraction bits from overflowing.
                acc[0] += h[0] * wy;
                acc[1] += h[1] * wy;
                acc[2] += h[2] * wy;
                acc[3] += h[3] * wy;
            }
            out[i] = PackAccumulators(acc);
        }
        return false;
    }

private:
    // Leaves the sums unrounded, so a pixel is rounded once, after both passes. Columns outside
    // the bitmap have no taps and get zeros that Row skips.
    void FilterAcross(int32_t sourceRow, int32_t* into) const
    {
        const TColor32* row = FBitmap.Bits() + static_cast<size_t>(sourceRow) * FBitmap.Width();
        for (int32_t i = 0; i < FCount; ++i, into += 4) {
            int32_t sum[4] = {0, 0, 0, 0};
            const int32_t start = FColumns.Start[i], n = FColumns.Count[i];
            for (int32_t k = 0; k < n; ++k) {
                const TColor32 c = row[FColumns.Index[start + k]];
                const int32_t wx = FColumns.Weight[start + k];
                sum[0] += int32_t(c & 0xFF) * wx;
                sum[1] += int32_t((c >> 8) & 0xFF) * wx;
                sum[2] += int32_t((c >> 16) & 0xFF) * wx;
                sum[3] += int32_t(c >> 24) * wx;
            }
            std::copy(sum, sum + 4, into);
        }
    }

    const TBitmap32& FBitmap;
    int32_t FAreaTop;
    int32_t FCount = 0;
    TAxisPlan FColumns, FRows;
    int32_t FRing = 1;
    // The source row whose filtered sums each ring slot holds, or -1.
    std::vector<int32_t> FTags;
    std::vector<int32_t> FBuffer;
    std::vector<const int32_t*> FSlots;
};

// The nearest pixel of every target pixel, exactly in integers.
class TNearestStretch : public TStretchRows {
public:
    // Works out every column's source index once, and tests whether the indices follow a pattern
    // that Row can copy faster than one by one.
    TNearestStretch(const TBitmap32& bitmap, const TRect& dstRect, const TRect& srcRect, const TRect& area)
        : FBitmap(bitmap), FDstRect(dstRect), FSrcRect(srcRect)
    {
        const int64_t dstW = int64_t(dstRect.Right) - dstRect.Left, srcW = int64_t(srcRect.Right) - srcRect.Left;
        FColumns.resize(static_cast<size_t>(area.Right - area.Left));
        FInside.resize(FColumns.size());
        for (size_t i = 0; i < FColumns.size(); ++i) {
            const int64_t sx = StretchNearest(int64_t(area.Left) + int64_t(i) - dstRect.Left, dstW, srcRect.Left, srcW);
            FInside[i] = sx >= 0 && sx < bitmap.Width();
            FAllInside = FAllInside && FInside[i];
            // An outside column gets index 0 as a harmless filler; Row tests FInside before it
            // reads through it.
            FColumns[i] = FInside[i] ? static_cast<int32_t>(sx) : 0;
        }
        // Columns one or two source pixels apart throughout are read as runs.
        FStep = FAllInside && FColumns.size() > 1 ? FColumns[1] - FColumns[0] : 0;
        // One deviating distance ends the search. A 2:1 shrink gives 2 throughout, while a ratio
        // of 1.5 mixes 1 and 2 and is read index by index.
        for (size_t i = 1; i < FColumns.size() && FStep != 0; ++i)
            if (FColumns[i] - FColumns[i - 1] != FStep)
                FStep = 0;
        if (FStep != 1 && FStep != 2)
            FStep = 0;
    }

    // Finds the single source row by the same rounding as the columns. When the columns are all
    // inside it fills out and returns true without writing inside.
    bool Row(int32_t y, TColor32* out, uint8_t* inside) override
    {
        const int64_t dstH = int64_t(FDstRect.Bottom) - FDstRect.Top, srcH = int64_t(FSrcRect.Bottom) - FSrcRect.Top;
        const int64_t sy = StretchNearest(int64_t(y) - FDstRect.Top, dstH, FSrcRect.Top, srcH);
        const size_t n = FColumns.size();
        if (sy < 0 || sy >= FBitmap.Height()) {
            std::fill(inside, inside + n, uint8_t(0));
            return false;
        }
        const TColor32* row = FBitmap.Bits() + static_cast<size_t>(sy) * FBitmap.Width();
        const int32_t* columns = FColumns.data();
        if (FAllInside) {
            size_t i = 0;
#if defined(__SSE2__)
            if (FStep == 2) {
                // Every other pixel: the even ones of eight, while the eighth lies inside the row.
                const TColor32* from = row + columns[0];
                // Each vector step reads eight pixels, one past the column of its fourth. With
                // columns 0, 2, 4, 6 a row of 8 pixels allows that, but in a row of 7 the read
                // would pass the end, so the last column is then left to the plain loop.
                const size_t whole = columns[n - 1] + 1 < FBitmap.Width() ? n : n - 1;
                for (; i + 4 <= whole; i += 4, from += 8) {
                    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
                    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4));
                    // The shuffle moves pixels 0 and 2 of each four into the low half; joining
                    // both halves gives pixels 0, 2, 4 and 6.
                    const __m128i evens = _mm_unpacklo_epi64(_mm_shuffle_epi32(a, 0x08), _mm_shuffle_epi32(b, 0x08));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), evens);
                }
            }
#endif
            // Step 1 means the row is an unscaled run of source pixels, so it is copied whole.
            if (FStep == 1) {
                std::memcpy(out, row + columns[0], n * sizeof(TColor32));
                return true;
            }
            // Continues after whatever the vector loop has written, from the start if it did not
            // run.
            for (; i + 4 <= n; i += 4) {
                const TColor32 a = row[columns[i]], b = row[columns[i + 1]];
                const TColor32 c = row[columns[i + 2]], d = row[columns[i + 3]];
                out[i] = a;
                out[i + 1] = b;
                out[i + 2] = c;
                out[i + 3] = d;
            }
            for (; i < n; ++i)
                out[i] = row[columns[i]];
            return true;
        }
        for (size_t i = 0; i < n; ++i) {
            inside[i] = FInside[i];
            if (inside[i])
                out[i] = row[columns[i]];
        }
        return false;
    }

private:
    const TBitmap32& FBitmap;
    TRect FDstRect, FSrcRect;
    std::vector<int32_t> FColumns;
    std::vector<uint8_t> FInside;
    bool FAllInside = true;
    // 1 or 2 when neighbouring columns are that far apart throughout and inside the bitmap,
    // otherwise 0.
    int32_t FStep = 0;
};

// The bilinear stretch. Each source row a target row needs is filtered across once into 16-bit lanes and kept
// for the next target rows; each target pixel is then the weighted pair of its two filtered rows, rounded once.
class TLinearStretch : public TStretchRows {
public:
    // Prepares two source indices and a weight pair per column. The bitmap is held by reference,
    // so it must stay alive and keep its size as long as the stretch is used.
    TLinearStretch(const TBitmap32& bitmap, const TRect& dstRect, const TRect& srcRect, const TRect& area)
        : FBitmap(bitmap), FDstRect(dstRect), FSrcRect(srcRect)
    {
        const int64_t dstW = int64_t(dstRect.Right) - dstRect.Left, srcW = int64_t(srcRect.Right) - srcRect.Left;
        FCount = area.Right - area.Left;
        FX0.resize(static_cast<size_t>(FCount));
        FX1.resize(static_cast<size_t>(FCount));
        FWeights.resize(static_cast<size_t>(FCount));
        FInside.resize(static_cast<size_t>(FCount));
        for (int32_t i = 0; i < FCount; ++i) {
            const int64_t at = int64_t(area.Left) + i - dstRect.Left;
            const int64_t nearest = StretchNearest(at, dstW, srcRect.Left, srcW);
            const int64_t p = StretchPosition(at, dstW, srcRect.Left, srcW);
            const int32_t f = LinearFraction(p);
            FInside[i] = nearest >= 0 && nearest < bitmap.Width();
            FAllInside = FAllInside && FInside[i];
            // The shift rounds down for negative positions too. Position 2.75 gives pixels 2 and 3
            // with weights 32 and 96 out of 128; -0.25 gives -1 and 0, which clamping turns into
            // pixel 0 twice.
            FX0[i] = WrapIndex(p >> 16, bitmap.Width(), bitmap.WrapMode());
            FX1[i] = WrapIndex((p >> 16) + 1, bitmap.Width(), bitmap.WrapMode());
            FWeights[i] = LinearPair(f);
        }
        // Where every column's two pixels lie side by side they are read as one pair: a column whose pixels are
        // one edge pixel twice reads it beside its neighbour with all the weight on it, the same sum.
        FPairStart.resize(static_cast<size_t>(FCount));
        FPairWeights.resize(static_cast<size_t>(FCount) * 8);
        for (int32_t i = 0; i < FCount && FPaired; ++i) {
            int32_t start = FX0[i], w0 = FWeights[i] & 0xFFFF, w1 = FWeights[i] >> 16;
            // In a clamped row of 10, a column at 9.3 names pixel 9 twice. Reading 9 and 10 would
            // pass the end, so it reads 8 and 9 with weights 0 and 128. At the left edge pixels 0
            // and 1 are read with 128 and 0.
            if (FX1[i] == FX0[i] && bitmap.Width() > 1) {
                start = FX0[i] + 1 < bitmap.Width() ? FX0[i] : FX0[i] - 1;
                w0 = start == FX0[i] ? LinearOne : 0;
                w1 = LinearOne - w0;
            } else if (FX1[i] != FX0[i] + 1) {
                // One column whose pixels aren't neighbours, such as the seam of a repeated row
                // from last pixel to first, turns paired reading off for the whole stretch. So
                // does a bitmap one pixel wide.
                FPaired = false;
            }
            FPairStart[i] = start;
            // A weight is repeated for the four channels, so a column's eight lanes match its two
            // pixels widened to 16 bits.
            std::fill_n(&FPairWeights[static_cast<size_t>(i) * 8], 4, static_cast<int16_t>(w0));
            std::fill_n(&FPairWeights[static_cast<size_t>(i) * 8 + 4], 4, static_cast<int16_t>(w1));
        }
        for (auto& r : FRows)
            r.resize(static_cast<size_t>(FCount) * 4);
    }

    bool Row(int32_t y, TColor32* out, uint8_t* inside) override
    {
        const int64_t dstH = int64_t(FDstRect.Bottom) - FDstRect.Top, srcH = int64_t(FSrcRect.Bottom) - FSrcRect.Top;
        const int64_t at = int64_t(y) - FDstRect.Top;
        const int64_t nearest = StretchNearest(at, dstH, FSrcRect.Top, srcH);
        // Decided by the nearest row before a filtered row is requested, so outside rows cost
        // nothing.
        if (nearest < 0 || nearest >= FBitmap.Height()) {
            std::fill(inside, inside + FCount, uint8_t(0));
            return false;
        }
        const int64_t p = StretchPosition(at, dstH, FSrcRect.Top, srcH);
        const int32_t fy = LinearFraction(p);
        const int32_t y0 = WrapIndex(p >> 16, FBitmap.Height(), FBitmap.WrapMode());
        const int16_t* h0 = Across(y0);
        // With weight 0 the second row can't contribute, so it isn't filtered; h0 stands in for it
        // and the sum is unchanged.
        const int16_t* h1 = fy != 0 ? Across(WrapIndex((p >> 16) + 1, FBitmap.Height(), FBitmap.WrapMode())) : h0;
        if (FAllInside) {
            Down(h0, h1, fy, out);
            return true;
        }
        for (int32_t i = 0; i < FCount; ++i) {
            inside[i] = FInside[i];
            if (inside[i])
                out[i] = LinearDown(h0 + 4 * i, h1 + 4 * i, fy);
        }
        return false;
    }

private:
    // Source row y filtered across, kept for the next target rows (two rows, the last two asked for).
    const int16_t* Across(int32_t y)
    {
        for (int k = 0; k < 2; ++k)
            if (FTags[k] == y)
                return FRows[k].data();
        // The two slots are replaced in turn. When target rows go downwards, the source pair 4, 5
        // is followed by 5, 6: row 5 is found and row 6 replaces row 4.
        const int k = FNext;
        FNext ^= 1;
        FTags[k] = y;
        const TColor32* row = FBitmap.Bits() + static_cast<size_t>(y) * FBitmap.Width();
        int16_t* h = FRows[k].data();
        int32_t i = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const int32_t n = FCount;
        if (FPaired) {
            // A column's pair widened to lanes (first pixel low), each pixel times its weight, the halves added.
            const int32_t* starts = FPairStart.data();
            const int16_t* weights = FPairWeights.data();
#if defined(__x86_64__)
            // The wide pass handles groups of four and reports how far it came; the loops below
            // finish with the same integer arithmetic.
            if (HasWideLanes())
                i = PairedAcrossWide(row, starts, weights, n, h);
#endif
            auto column = [&](int32_t c) {
                const __m128i v =
                    _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + starts[c])), zero);
                const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + size_t(c) * 8));
                // As in the wide version, the low 16 bits hold the full product because a product
                // doesn't exceed 32640.
                const __m128i m = _mm_mullo_epi16(v, w);
                return _mm_add_epi16(m, _mm_srli_si128(m, 8));
            };
            for (; i + 2 <= n; i += 2)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4 * i), _mm_unpacklo_epi64(column(i), column(i + 1)));
            // An odd last column is stored as 8 bytes; a full 16-byte store would run past the end
            // of the row buffer.
            if (i < n)
                _mm_storel_epi64(reinterpret_cast<__m128i*>(h + 4 * i), column(i));
            return FRows[k].data();
        }
        for (; i + 2 <= FCount; i += 2) {
            // The two pixels of a column interleaved by channel, so that one multiply-add gives each channel's sum.
            const __m128i a = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(row[FX0[i]])),
                                                 _mm_cvtsi32_si128(static_cast<int>(row[FX0[i + 1]])));
            const __m128i b = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(row[FX1[i]])),
                                                 _mm_cvtsi32_si128(static_cast<int>(row[FX1[i + 1]])));
            const __m128i ab = _mm_unpacklo_epi8(a, b);
            // FWeights holds both weights in one 32-bit value, so repeating it lines each weight
            // up with its pixel in the interleaved lanes.
            const __m128i s0 = _mm_madd_epi16(_mm_unpacklo_epi8(ab, zero), _mm_set1_epi32(FWeights[i]));
            const __m128i s1 = _mm_madd_epi16(_mm_unpackhi_epi8(ab, zero), _mm_set1_epi32(FWeights[i + 1]));
            // The pack saturates at 32767, but sums are at most 32640, so no value is altered.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4 * i), _mm_packs_epi32(s0, s1));
        }
#endif
        // Takes the odd last column after the vector loop, or the whole row where SSE2 isn't
        // available.
        for (; i < FCount; ++i)
            LinearAcross(row[FX0[i]], row[FX1[i]], FWeights[i], h + 4 * i);
        return FRows[k].data();
    }

    // Mixes two filtered rows into finished pixels. It writes all FCount pixels, which is why Row
    // uses it only when every column is inside.
    void Down(const int16_t* h0, const int16_t* h1, int32_t fy, TColor32* out) const
    {
        int32_t i = 0;
#if defined(__SSE2__)
        const __m128i w = _mm_set1_epi32(LinearPair(fy));
        const __m128i half = _mm_set1_epi32(LinearHalf);
        // Handles two pixels: lo receives the first and hi the second, each as four rounded 32-bit
        // channels.
        auto two = [&](const int16_t* a, const int16_t* b, __m128i& lo, __m128i& hi) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
            const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
            lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(x, z), w), half), LinearShift);
            hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(x, z), w), half), LinearShift);
        };
        const int32_t n = FCount;
#if defined(__x86_64__)
        if (HasWideLanes())
            i = DownWide(h0, h1, LinearPair(fy), n, out);
#endif
        for (; i + 4 <= n; i += 4) {
            __m128i p0, p1, p2, p3;
            two(h0 + 4 * i, h1 + 4 * i, p0, p1);
            two(h0 + 4 * i + 8, h1 + 4 * i + 8, p2, p3);
            // Two packs narrow 32 bits to 16 and 16 to 8; the values are already within 0..255, so
            // saturation changes nothing.
            const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
        }
#endif
        for (; i < FCount; ++i)
            out[i] = LinearDown(h0 + 4 * i, h1 + 4 * i, fy);
    }

    const TBitmap32& FBitmap;
    TRect FDstRect, FSrcRect;
    int32_t FCount = 0;
    std::vector<int32_t> FX0, FX1, FWeights;
    std::vector<int32_t> FPairStart;
    std::vector<int16_t> FPairWeights;
    // True while each column can be read as two neighbouring pixels; FPairStart and FPairWeights
    // are complete only then.
    bool FPaired = true;
    std::vector<uint8_t> FInside;
    bool FAllInside = true;
    std::vector<int16_t> FRows[2];
    // The source row held in each of FRows, -1 before first use; FNext names the slot to be
    // overwritten next.
    int32_t FTags[2] = {-1, -1};
    int FNext = 0;
};

} // namespace

// The default for resamplers defined by Taps. The bitmap is dereferenced at once, so one must be
// attached before a stretch begins.
std::unique_ptr<TStretchRows> TSeparableResampler::BeginStretch(const TRect& dstRect, const TRect& srcRect,
                                                                const TRect& area)
{
    return std::make_unique<TSeparableStretch>(*this, dstRect, srcRect, area);
}

// ---- Nearest ----

TNearestResampler::TNearestResampler(TBitmap32* bitmap)
{
    if (bitmap != nullptr)
        bitmap->SetResampler(this);
}

TColor32 TNearestResampler::GetSampleInt(int32_t x, int32_t y)
{
    const TBitmap32* bitmap = FBitmap;
    if (bitmap == nullptr)
        return 0;
    if (bitmap->Empty())
        return bitmap->OuterColor();
    // The wrap mode is honoured by choosing the accessor: PixelS serves clamp mode, PixelW the
    // other modes.
    if (bitmap->WrapMode() == wmClamp)
        return bitmap->PixelS(x, y);
    return bitmap->PixelW(x, y);
}

TColor32 TNearestResampler::GetSampleFixed(TFixed x, TFixed y)
{
    // Adding one half and shifting rounds halves upwards: 2.5 gives 3 and -0.5 gives 0. The sum is
    // formed in 64 bits because it could overflow near the top of the 16.16 range.
    const int64_t ix = (int64_t(x) + 0x8000) >> 16, iy = (int64_t(y) + 0x8000) >> 16;
    return GetSampleInt(static_cast<int32_t>(ix), static_cast<int32_t>(iy));
}

std::unique_ptr<TStretchRows> TNearestResampler::BeginStretch(const TRect& dstRect, const TRect& srcRect,
                                                              const TRect& area)
{
    return std::make_unique<TNearestStretch>(*FBitmap, dstRect, srcRect, area);
}

// ---- Linear and draft ----

TLinearResampler::TLinearResampler(TBitmap32* bitmap)
{
    if (bitmap != nullptr)
        bitmap->SetResampler(this);
}

TColor32 TLinearResampler::GetSampleFixed(TFixed x, TFixed y)
{
    // The bilinear stretch's sums for one point.
    const TBitmap32* bitmap = FBitmap;
    if (bitmap == nullptr)
        return 0;
    if (bitmap->Empty())
        return bitmap->OuterColor();
    const int32_t w = bitmap->Width(), h = bitmap->Height();
    const TWrapMode wrap = bitmap->WrapMode();
    // The reach is one pixel beyond the first and last pixel centres, so in a row of 10 the
    // positions from -1 to 10 are still sampled, with the edge pixel repeated.
    if (wrap == wmClamp &&
        (x < -65536 || y < -65536 || int64_t(x) > int64_t(w) * 65536 || int64_t(y) > int64_t(h) * 65536))
        return bitmap->OuterColor();
    const int32_t fx = LinearFraction(x), fy = LinearFraction(y);
    int32_t x0 = x >> 16, x1 = x0 + 1, y0 = y >> 16, y1 = y0 + 1;
    // Points well inside skip the wrapping, which is the usual case.
    if (x0 < 0 || x1 >= w || y0 < 0 || y1 >= h) {
        // x1 is derived from the unwrapped x0, so it has to be computed before x0 is wrapped. With
        // a zero fraction both name the same pixel, since the second has no weight.
        x1 = fx != 0 ? WrapIndex(int64_t(x0) + 1, w, wrap) : WrapIndex(x0, w, wrap);
        x0 = WrapIndex(x0, w, wrap);
        y1 = fy != 0 ? WrapIndex(int64_t(y0) + 1, h, wrap) : WrapIndex(y0, h, wrap);
        y0 = WrapIndex(y0, h, wrap);
    }
    const TColor32* r0 = bitmap->Bits() + static_cast<size_t>(y0) * w;
    const TColor32* r1 = bitmap->Bits() + static_cast<size_t>(y1) * w;
#if defined(__SSE2__)
    // Each row's pair interleaved by channel and mixed across, the two rows' sums interleaved and mixed down.
    const __m128i zero = _mm_setzero_si128();
    auto across = [&](const TColor32* r) {
        const __m128i ab =
            _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(r[x0])), _mm_cvtsi32_si128(static_cast<int>(r[x1])));
        return _mm_madd_epi16(_mm_unpacklo_epi8(ab, zero), _mm_set1_epi32(LinearPair(fx)));
    };
    // Packed to 16 bits, the low half holds the upper row's four channels and the high half the
    // lower row's.
    const __m128i rows = _mm_packs_epi32(across(r0), across(r1));
    // Puts each channel of the upper row beside the same channel of the lower one, ready for the
    // multiply-add with the vertical weight pair.
    const __m128i pairs = _mm_unpacklo_epi16(rows, _mm_unpackhi_epi64(rows, rows));
    const __m128i down = _mm_srai_epi32(
        _mm_add_epi32(_mm_madd_epi16(pairs, _mm_set1_epi32(LinearPair(fy))), _mm_set1_epi32(LinearHalf)), LinearShift);
    const __m128i packed = _mm_packs_epi32(down, down);
    return static_cast<TColor32>(_mm_cvtsi128_si32(_mm_packus_epi16(packed, packed)));
#else
    int16_t h0[4], h1[4];
    LinearAcross(r0[x0], r0[x1], LinearPair(fx), h0);
    LinearAcross(r1[x0], r1[x1], LinearPair(fx), h1);
    return LinearDown(h0, h1, fy);
#endif
}

void TLinearResampler::Taps(int64_t position, double, TAxisTaps& taps) const
{
    // The bilinear weights scaled to sum 65536: the separable sums then give the bilinear stretch's bits.
    taps.First = position >> 16;
    // A step of 1/128 is 512 of 65536. Position 1.25 gives f = 32 × 512 = 16384, so pixel 1 weighs
    // 49152 and pixel 2 weighs 16384.
    const int32_t f = LinearFraction(position) * (65536 / LinearOne);
    // On a whole position one tap is enough, which spares the caller a second pixel or row.
    if (f == 0)
        taps.Weights.assign(1, 65536);
    else
        taps.Weights.assign({65536 - f, f});
}

std::unique_ptr<TStretchRows> TLinearResampler::BeginStretch(const TRect& dstRect, const TRect& srcRect,
                                                             const TRect& area)
{
    // This stretch mixes two pixels per axis at any ratio; it doesn't widen when shrinking, unlike
    // the draft resampler's.
    return std::make_unique<TLinearStretch>(*FBitmap, dstRect, srcRect, area);
}

std::unique_ptr<TStretchRows> TDraftResampler::BeginStretch(const TRect& dstRect, const TRect& srcRect,
                                                            const TRect& area)
{
    // Shrinking averages boxes of any width: the separable stretch.
    return TSeparableResampler::BeginStretch(dstRect, srcRect, area);
}

// The base class is given no bitmap so that the bitmap is handed the resampler once, from here,
// when the object is a complete TDraftResampler.
TDraftResampler::TDraftResampler(TBitmap32* bitmap) : TLinearResampler(nullptr)
{
    if (bitmap != nullptr)
        bitmap->SetResampler(this);
}

void TDraftResampler::Taps(int64_t position, double scale, TAxisTaps& taps) const
{
    // Without a shrink the box would be no wider than a pixel, so the bilinear weights are used
    // instead.
    if (scale <= 1) {
        TLinearResampler::Taps(position, scale, taps);
        return;
    }
    // The source pixels whose centres the target pixel's box covers, all alike.
    const double p = PositionOf(position), r = 0.5 * scale;
    // With scale 4 the box reaches 2 to each side: around 5.5 it covers pixels 4 to 7, around 5 it
    // covers 3 to 7 because both borders count.
    const int64_t first = static_cast<int64_t>(std::ceil(p - r)), last = static_cast<int64_t>(std::floor(p + r));
    const int32_t n = static_cast<int32_t>(std::max<int64_t>(last - first + 1, 1));
    taps.First = first;
    taps.Weights.assign(static_cast<size_t>(n), 65536 / n);
    // Integer division drops a remainder, which the first tap receives: five taps get 13107 each,
    // 65535 together, so the first becomes 13108.
    taps.Weights[0] += 65536 - (65536 / n) * n;
}

// ---- Kernels ----

TFloat TBoxKernel::Filter(TFloat value) const
{
    // Both borders belong to the box, so a point halfway between two pixels weighs them equally;
    // Quantise then halves the weights.
    return std::fabs(value) <= 0.5f ? 1.0f : 0.0f;
}

TFloat TLinearKernel::Filter(TFloat value) const
{
    const TFloat a = std::fabs(value);
    return a < 1 ? 1 - a : 0;
}

TFloat TCosineKernel::Filter(TFloat value) const
{
    const double a = std::fabs(double(value));
    // A raised cosine that falls from 1 at distance 0 through 0.5 at 0.5 to 0 at 1.
    return a <= 1 ? static_cast<TFloat>((1 + CosPi(a)) / 2) : 0;
}

TFloat TSplineKernel::Filter(TFloat value) const
{
    const double a = std::fabs(double(value));
    // The two pieces meet at 1/6 for distance 1. At a whole position the weights are 1/6, 4/6 and
    // 1/6, so this kernel smooths even where no scaling takes place.
    if (a < 1)
        return static_cast<TFloat>((4 - 6 * a * a + 3 * a * a * a) / 6);
    if (a < 2) {
        const double b = 2 - a;
        return static_cast<TFloat>(b * b * b / 6);
    }
    return 0;
}

TFloat TMitchellKernel::Filter(TFloat value) const
{
    // With these parameters the weight is 8/9 at distance 0 and 1/18 at distance 1, which sum to 1
    // over three pixels: slight smoothing, and small negative weights between 1 and 2.
    constexpr double B = 1.0 / 3, C = 1.0 / 3;
    const double a = std::fabs(double(value)), a2 = a * a, a3 = a2 * a;
    if (a < 1)
        return static_cast<TFloat>(((12 - 9 * B - 6 * C) * a3 + (-18 + 12 * B + 6 * C) * a2 + (6 - 2 * B)) / 6);
    if (a < 2)
        return static_cast<TFloat>(
            ((-B - 6 * C) * a3 + (6 * B + 30 * C) * a2 + (-12 * B - 48 * C) * a + (8 * B + 24 * C)) / 6);
    return 0;
}

TFloat TLanczosKernel::Filter(TFloat value) const
{
    const double a = std::fabs(double(value));
    // Distance 0 is answered directly because the formula below would divide zero by zero.
    if (a == 0)
        return 1;
    if (a >= 3)
        return 0;
    // sinc(a) sinc(a / 3) = 3 sin(πa) sin(πa / 3) / (πa)².
    return static_cast<TFloat>(3 * SinPi(a) * SinPi(a / 3) / (Pi * Pi * a * a));
}

TFloat TCubicKernel::Filter(TFloat value) const
{
    // With -0.5 the weight is 1 at distance 0 and 0 at 1 and 2, so whole positions return the
    // source pixel itself. Halfway between pixels the weights are -0.0625, 0.5625, 0.5625 and
    // -0.0625.
    constexpr double A = -0.5;
    const double a = std::fabs(double(value)), a2 = a * a, a3 = a2 * a;
    if (a <= 1)
        return static_cast<TFloat>((A + 2) * a3 - (A + 3) * a2 + 1);
    if (a < 2)
        return static_cast<TFloat>(A * a3 - 5 * A * a2 + 8 * A * a - 4 * A);
    return 0;
}

// ---- Kernel resampler ----

TKernelResampler::TKernelResampler(TBitmap32* bitmap) : FKernel(std::make_unique<TLinearKernel>())
{
    if (bitmap != nullptr)
        bitmap->SetResampler(this);
}

TKernelResampler::~TKernelResampler() = default;

// Takes ownership of value and frees the previous kernel; nullptr brings back the linear one.
// Passing the current kernel must return early, as resetting to the same pointer would delete the
// kernel in use.
void TKernelResampler::SetKernel(TCustomKernel* value)
{
    if (value == FKernel.get())
        return;
    FKernel.reset(value != nullptr ? value : new TLinearKernel());
    // Scales passed to Taps here are at least 1, so 0 matches none and the table is rebuilt at the
    // next use.
    FTableScale = 0;
    Changed();
}

void TKernelResampler::SetKernelMode(TKernelMode value)
{
    // The table stays valid, since both table modes read the same values and differ only in how
    // they pick a row.
    if (FKernelMode != value) {
        FKernelMode = value;
        Changed();
    }
}

void TKernelResampler::SetTableSize(int32_t value)
{
    // At least one phase step is needed, because the table size is a divisor in BuildTable.
    value = std::clamp(value, 1, 65536);
    if (FTableSize != value) {
        FTableSize = value;
        FTableScale = 0;
        Changed();
    }
}

TStretchFilter TKernelResampler::StretchFilterMatch() const
{
    // Finds the filter closest to the kernel by its class; a kernel of no listed class, like the
    // linear one itself, is answered with sfLinear.
    const TCustomKernel* k = FKernel.get();
    if (dynamic_cast<const TBoxKernel*>(k))
        return sfNearest;
    if (dynamic_cast<const TCosineKernel*>(k))
        return sfCosine;
    if (dynamic_cast<const TSplineKernel*>(k))
        return sfSpline;
    if (dynamic_cast<const TLanczosKernel*>(k))
        return sfLanczos;
    // Both cubics of support 2.
    if (dynamic_cast<const TMitchellKernel*>(k) || dynamic_cast<const TCubicKernel*>(k))
        return sfMitchell;
    return sfLinear;
}

// Tabulates the kernel for FTableSize + 1 phases between two pixels, one row of FTableTaps weights
// per phase. With width 1 and scale 1 the taps run from -1 to 2 relative to the pixel below the
// position, four in a row.
void TKernelResampler::BuildTable(double scale) const
{
    const double r = double(FKernel->GetWidth()) * scale;
    // Every tap that a phase between 0 and 1 can reach.
    FTableFirst = static_cast<int32_t>(std::ceil(-r));
    FTableTaps = static_cast<int32_t>(std::floor(1 + r)) - FTableFirst + 1;
    // The extra row is phase 1: rounding to the nearest phase can select it, and interpolation
    // reads it after the last full step.
    FTable.resize(static_cast<size_t>(FTableSize + 1) * FTableTaps);
    for (int32_t k = 0; k <= FTableSize; ++k) {
        const double phase = double(k) / FTableSize;
        for (int32_t t = 0; t < FTableTaps; ++t)
            FTable[static_cast<size_t>(k) * FTableTaps + t] =
                FKernel->Filter(static_cast<TFloat>((FTableFirst + t - phase) / scale));
    }
    FTableScale = scale;
}

void TKernelResampler::Taps(int64_t position, double scale, TAxisTaps& taps) const
{
    const double p = PositionOf(position);
    const int64_t nearest = (position + 0x8000) >> 16;
    // The dynamic mode evaluates the kernel at the exact distances for each call, trading speed
    // for independence from a table.
    if (FKernelMode == kmDynamic) {
        const double r = double(FKernel->GetWidth()) * scale;
        const int64_t first = static_cast<int64_t>(std::ceil(p - r)), last = static_cast<int64_t>(std::floor(p + r));
        // A kernel narrower than the pixel spacing may reach no pixel at all; n is then 0 and
        // Quantise falls back to the nearest one.
        const int32_t n = static_cast<int32_t>(std::max<int64_t>(last - first + 1, 0));
        FScratch.resize(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            FScratch[i] = FKernel->Filter(static_cast<TFloat>((double(first + i) - p) / scale));
        Quantise(first, FScratch.data(), n, nearest, taps);
        return;
    }
    // The table fits one scale only. Stretches with different ratios on its two axes rebuild it
    // when planning moves from columns to rows.
    if (FTableScale != scale || FTable.empty())
        BuildTable(scale);
    const int64_t base = position >> 16;
    // The fraction is below 1, so phase stays below FTableSize and the row after its whole part
    // still exists.
    const double phase = double(position & 0xFFFF) / 65536.0 * FTableSize;
    FScratch.resize(static_cast<size_t>(FTableTaps));
    if (FKernelMode == kmTableNearest) {
        const int32_t k = static_cast<int32_t>(std::floor(phase + 0.5));
        std::copy_n(&FTable[static_cast<size_t>(k) * FTableTaps], FTableTaps, FScratch.begin());
    } else {
        const int32_t k = static_cast<int32_t>(std::floor(phase));
        const double t = phase - k;
        const double* a = &FTable[static_cast<size_t>(k) * FTableTaps];
        const double* b = a + FTableTaps;
        // Mixes the two neighbouring phase rows linearly; Quantise restores the exact sum
        // afterwards.
        for (int32_t i = 0; i < FTableTaps; ++i)
            FScratch[i] = a[i] * (1 - t) + b[i] * t;
    }
    Quantise(base + FTableFirst, FScratch.data(), FTableTaps, nearest, taps);
}

// Returns a new resampler that the caller owns. A value outside the enumeration gives the nearest
// one; kernels made here belong to their resampler.
TCustomResampler* CreateStretchResampler(TStretchFilter filter)
{
    switch (filter) {
    case sfDraft:
        return new TDraftResampler();
    case sfLinear:
        return new TLinearResampler();
    case sfCosine:
    case sfSpline:
    case sfLanczos:
    case sfMitchell: {
        auto* resampler = new TKernelResampler();
        if (filter == sfCosine)
            resampler->SetKernel(new TCosineKernel());
        else if (filter == sfSpline)
            resampler->SetKernel(new TSplineKernel());
        else if (filter == sfLanczos)
            resampler->SetKernel(new TLanczosKernel());
        else
            resampler->SetKernel(new TMitchellKernel());
        return resampler;
    }
    case sfNearest:
    default:
        return new TNearestResampler();
    }
}

// ---- Transformer ----

TTransformer::TTransformer(TCustomSampler* sampler, TTransformation* transformation)
    : FSampler(sampler), FTransformation(transformation)
{}

TColor32 TTransformer::GetSampleInt(int32_t x, int32_t y)
{
    return GetSampleFixed(Fixed(x), Fixed(y));
}

TColor32 TTransformer::GetSampleFixed(TFixed x, TFixed y)
{
    // The point is in target coordinates and is mapped back to the source before sampling. A
    // missing part or a point that has no reverse gives 0, a fully transparent pixel.
    TFixedPoint source;
    if (FSampler == nullptr || FTransformation == nullptr ||
        !FTransformation->TryReverseTransform(TFixedPoint{x, y}, source))
        return 0;
    return FSampler->GetSampleFixed(source.X, source.Y);
}

TColor32 TTransformer::GetSampleFloat(TFloat x, TFloat y)
{
    return GetSampleFixed(Fixed(x), Fixed(y));
}

bool TTransformer::HasBounds() const
{
    return FSampler != nullptr && FTransformation != nullptr && FSampler->HasBounds();
}

TFloatRect TTransformer::GetSampleBounds() const
{
    // Bounds go forwards through the transformation, the opposite direction to the sample points.
    if (!HasBounds())
        return TCustomSampler::GetSampleBounds();
    return FTransformation->GetTransformedBounds(FSampler->GetSampleBounds());
}

void TTransformer::PrepareSampling()
{
    // The transformation is prepared just when it is marked stale, and before the inner sampler,
    // which may be shared by longer chains.
    if (FTransformation != nullptr && !FTransformation->TransformValid())
        FTransformation->PrepareTransform();
    if (FSampler != nullptr)
        FSampler->PrepareSampling();
}

void TTransformer::FinalizeSampling()
{
    if (FSampler != nullptr)
        FSampler->FinalizeSampling();
}

// ---- Super-sampler ----

TSuperSampler::TSuperSampler(TCustomSampler* sampler) : FSampler(sampler) {}

void TSuperSampler::SetSamplingX(int32_t value)
{
    // The count is a divisor for the offsets and the mean, so it must not fall to 0.
    FSamplingX = std::clamp(value, 1, 256);
}

void TSuperSampler::SetSamplingY(int32_t value)
{
    FSamplingY = std::clamp(value, 1, 256);
}

TColor32 TSuperSampler::GetSampleFixed(TFixed x, TFixed y)
{
    if (FSampler == nullptr)
        return 0;
    // Sub-sample i of n sits at (2i + 1) / 2n − 1/2 of a pixel from the point.
    uint64_t sum[4] = {0, 0, 0, 0};
    for (int32_t j = 0; j < FSamplingY; ++j) {
        // Two sub-samples lie at -1/4 and +1/4 of a pixel: 65536 / 4 - 32768 = -16384 and 3 ×
        // 65536 / 4 - 32768 = 16384. A single one gets offset 0, the point itself.
        const int64_t oy = (int64_t(2 * j + 1) * 65536) / (2 * FSamplingY) - 32768;
        // The offset is added in 64 bits and clamped, so points at the ends of the 16.16 range
        // don't wrap to the other side.
        const TFixed sy = static_cast<TFixed>(std::clamp<int64_t>(int64_t(y) + oy, INT32_MIN, INT32_MAX));
        for (int32_t i = 0; i < FSamplingX; ++i) {
            const int64_t ox = (int64_t(2 * i + 1) * 65536) / (2 * FSamplingX) - 32768;
            const TFixed sx = static_cast<TFixed>(std::clamp<int64_t>(int64_t(x) + ox, INT32_MIN, INT32_MAX));
            const TColor32 c = FSampler->GetSampleFixed(sx, sy);
            for (int k = 0; k < 4; ++k)
                sum[k] += (c >> (8 * k)) & 0xFF;
        }
    }
    const uint64_t n = uint64_t(FSamplingX) * FSamplingY;
    TColor32 result = 0;
    // Adding n / 2 rounds the mean to nearest. The four channels are averaged independently, so
    // colour isn't weighted by alpha.
    for (int k = 0; k < 4; ++k)
        result |= TColor32((sum[k] + n / 2) / n) << (8 * k);
    return result;
}

TFloatRect TSuperSampler::GetSampleBounds() const
{
    TFloatRect r = FSampler != nullptr ? FSampler->GetSampleBounds() : TCustomSampler::GetSampleBounds();
    // Sub-samples lie within half a pixel of the point, so points up to half a pixel outside the
    // inner bounds can still meet its content.
    if (HasBounds())
        InflateRect(r, 0.5f, 0.5f);
    return r;
}

void TSuperSampler::PrepareSampling()
{
    if (FSampler != nullptr)
        FSampler->PrepareSampling();
}

void TSuperSampler::FinalizeSampling()
{
    if (FSampler != nullptr)
        FSampler->FinalizeSampling();
}

// ---- Rasterizer ----

void TRegularRasterizer::Rasterize(TBitmap32* dst, const TRect& dstRect)
{
    if (dst == nullptr || FSampler == nullptr)
        return;
    TRect area;
    // An empty intersection returns before PrepareSampling, so no finalizing is due and no change
    // is reported.
    if (!IntersectRect(area, dstRect, dst->ClipRect()))
        return;
    FSampler->PrepareSampling();
    try {
        for (int32_t y = area.Top; y < area.Bottom; ++y) {
            TColor32* row = dst->ScanLine(y);
            // The target's own draw mode decides how the sample is combined with the pixel already
            // there.
            for (int32_t x = area.Left; x < area.Right; ++x)
                CombinePixel(*dst, FSampler->GetSampleInt(x, y), row[x]);
        }
    } catch (...) {
        // Finalizing on the error path keeps it paired with PrepareSampling; the exception then
        // goes on to the caller, without a change being reported.
        FSampler->FinalizeSampling();
        throw;
    }
    FSampler->FinalizeSampling();
    // Reported once after the loop and with the requested rectangle, which may extend beyond the
    // clipped area that was drawn.
    dst->Changed(dstRect);
}

} // namespace vx
