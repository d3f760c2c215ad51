#include "raster/ColorBlending.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vx {

using detail::BlendAlpha;
using detail::Channel;
using detail::MergeAlpha;

namespace {

inline uint32_t Intensity8(TColor32 c)
{
    return (61 * Channel(c, 16) + 174 * Channel(c, 8) + 21 * Channel(c, 0)) >> 8;
}

#if defined(__SSE2__)

// Div255 of each 16-bit lane (x <= 255 * 255): (x + 128) × 257 / 65536 is (t + t / 256) / 256 for every such
// lane, so the lanes give the scalar result.
inline __m128i Div255Lanes(__m128i x)
{
    return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

// Two pixels' channels (16-bit lanes B, G, R, A) mixed: f by wf, b by wb per lane.
inline __m128i MixLanes(__m128i f, __m128i b, __m128i wf, __m128i wb)
{
    return Div255Lanes(_mm_add_epi16(_mm_mullo_epi16(f, wf), _mm_mullo_epi16(b, wb)));
}

// The weights of two pixels' source channels: each pixel's alpha (scaled by m when Scaled) in its colour lanes,
// 0 in its alpha lane, so that the target's alpha is kept.
template <bool Scaled> inline __m128i SourceWeights(__m128i f, __m128i m)
{
    __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(f, 0xFF), 0xFF);
    if constexpr (Scaled)
        a = Div255Lanes(_mm_mullo_epi16(a, m));
    return _mm_and_si128(a, _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1));
}

// Four pixels of src over dst. a = 0 and a = 255 need no case of their own: Div255(255 v) = v.
template <bool Scaled> inline void Blend4(const TColor32* src, TColor32* dst, __m128i m)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<__m128i*>(dst));
    const __m128i sLo = _mm_unpacklo_epi8(s, zero), sHi = _mm_unpackhi_epi8(s, zero);
    const __m128i aLo = SourceWeights<Scaled>(sLo, m), aHi = SourceWeights<Scaled>(sHi, m);
    const __m128i lo = MixLanes(sLo, _mm_unpacklo_epi8(d, zero), aLo, _mm_sub_epi16(full, aLo));
    const __m128i hi = MixLanes(sHi, _mm_unpackhi_epi8(d, zero), aHi, _mm_sub_epi16(full, aHi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, hi));
}

#endif

#if defined(__x86_64__)

// The four-pixel blend's lanes eight pixels at a time, on processors that have the wider lanes; the same integer
// operations give the same bits. Answers how many pixels it blended.
template <bool Scaled>
__attribute__((target("avx2"))) int32_t Blend8Rows(const TColor32* src, TColor32* dst, int32_t count, uint32_t m)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i round = _mm256_set1_epi16(128), by257 = _mm256_set1_epi16(257);
    const __m256i colour = _mm256_set1_epi64x(0x0000FFFFFFFFFFFFll);
    const __m256i master = _mm256_set1_epi16(static_cast<int16_t>(m));
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        __m256i lanes[2];
        for (int h = 0; h < 2; ++h) {
            const __m256i f = h == 0 ? _mm256_unpacklo_epi8(s, zero) : _mm256_unpackhi_epi8(s, zero);
            const __m256i b = h == 0 ? _mm256_unpacklo_epi8(d, zero) : _mm256_unpackhi_epi8(d, zero);
            __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(f, 0xFF), 0xFF);
            if constexpr (Scaled)
                a = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(a, master), round), by257);
            a = _mm256_and_si256(a, colour);
            const __m256i x =
                _mm256_add_epi16(_mm256_mullo_epi16(f, a), _mm256_mullo_epi16(b, _mm256_sub_epi16(full, a)));
            lanes[h] = _mm256_mulhi_epu16(_mm256_add_epi16(x, round), by257);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(lanes[0], lanes[1]));
    }
    return i;
}

bool HasWideLanes()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#endif

} // namespace

void BlendLineEx(const TColor32* src, TColor32* dst, int32_t count, uint32_t m)
{
    if (m > 255)
        m = 255;
    int32_t i = 0;
#if defined(__x86_64__)
    if (HasWideLanes())
        i = m == 255 ? Blend8Rows<false>(src, dst, count, m) : Blend8Rows<true>(src, dst, count, m);
#endif
#if defined(__SSE2__)
    const __m128i master = _mm_set1_epi16(static_cast<int16_t>(m));
    if (m == 255)
        for (; i + 4 <= count; i += 4)
            Blend4<false>(src + i, dst + i, master);
    else
        for (; i + 4 <= count; i += 4)
            Blend4<true>(src + i, dst + i, master);
#endif
    for (; i < count; ++i)
        dst[i] = BlendAlpha(src[i], dst[i], Div255((src[i] >> 24) * m));
}

void MergeLineEx(const TColor32* src, TColor32* dst, int32_t count, uint32_t m)
{
    if (m > 255)
        m = 255;
    for (int32_t i = 0; i < count; ++i)
        dst[i] = MergeAlpha(src[i], dst[i], Div255((src[i] >> 24) * m));
}

void BlendColorLine(TColor32 f, TColor32* dst, int32_t count)
{
    const uint32_t a = f >> 24;
    if (a == 0)
        return;
    // The colour's share of every pixel is the same: only the target's share is left per pixel.
    const uint32_t na = 255 - a;
    const uint32_t fr = Channel(f, 16) * a, fg = Channel(f, 8) * a, fb = Channel(f, 0) * a;
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const auto sfb = static_cast<int16_t>(fb), sfg = static_cast<int16_t>(fg), sfr = static_cast<int16_t>(fr);
    const __m128i share = _mm_set_epi16(0, sfr, sfg, sfb, 0, sfr, sfg, sfb);
    const auto sna = static_cast<int16_t>(na);
    const __m128i weight = _mm_set_epi16(255, sna, sna, sna, 255, sna, sna, sna);
    for (; i + 4 <= count; i += 4) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<__m128i*>(dst + i));
        const __m128i lo = Div255Lanes(_mm_add_epi16(share, _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), weight)));
        const __m128i hi = Div255Lanes(_mm_add_epi16(share, _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), weight)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < count; ++i) {
        const TColor32 b = dst[i];
        dst[i] = (b & 0xFF000000) | (Div255(fr + Channel(b, 16) * na) << 16) | (Div255(fg + Channel(b, 8) * na) << 8) |
                 Div255(fb + Channel(b, 0) * na);
    }
}

void MergeColorLine(TColor32 f, TColor32* dst, int32_t count)
{
    const uint32_t a = f >> 24;
    for (int32_t i = 0; i < count; ++i)
        dst[i] = MergeAlpha(f, dst[i], a);
}

TColor32 ColorToGrayscale(TColor32 color)
{
    const uint32_t i = Intensity8(color);
    return (color & 0xFF000000) | (i << 16) | (i << 8) | i;
}

TColor32 IntensityToAlpha(TColor32 color)
{
    return (color & 0x00FFFFFF) | (Intensity8(color) << 24);
}

TColor32 InvertColor(TColor32 color, uint32_t mask)
{
    TColor32 flip = 0;
    if (mask & INVERT_RED)
        flip |= 0x00FF0000;
    if (mask & INVERT_GREEN)
        flip |= 0x0000FF00;
    if (mask & INVERT_BLUE)
        flip |= 0x000000FF;
    if (mask & INVERT_ALPHA)
        flip |= 0xFF000000;
    return color ^ flip;
}

void InvertLine(TColor32* line, int32_t count, uint32_t mask)
{
    const TColor32 flip = InvertColor(0, mask);
    for (int32_t i = 0; i < count; ++i)
        line[i] ^= flip;
}

} // namespace vx
