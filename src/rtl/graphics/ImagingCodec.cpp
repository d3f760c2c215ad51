#include "rtl/graphics/ImagingCodec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <immintrin.h>

namespace vx {

void InvalidImage(const std::string& formatName)
{
    throw EInvalidGraphic(formatName + " image is not valid");
}

void SavingNotSupported(const std::string& formatName)
{
    throw EInvalidGraphic("Saving " + formatName + " files is not supported");
}

void TByteReader::Seek(size_t position)
{
    if (position > FSize)
        throw EReadError();
    FPosition = position;
}

void TByteReader::Skip(size_t count)
{
    Take(count);
}

const uint8_t* TByteReader::Take(size_t count)
{
    if (count > Left())
        throw EReadError();
    const uint8_t* p = FData + FPosition;
    FPosition += count;
    return p;
}

uint16_t TByteReader::U16LE()
{
    const uint8_t* p = Take(2);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint16_t TByteReader::U16BE()
{
    const uint8_t* p = Take(2);
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t TByteReader::U32LE()
{
    const uint8_t* p = Take(4);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint32_t TByteReader::U32BE()
{
    const uint8_t* p = Take(4);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void PutU16LE(TImagingBytes& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32LE(TImagingBytes& out, uint32_t value)
{
    PutU16LE(out, value & 0xFFFF);
    PutU16LE(out, value >> 16);
}

void PutU32BE(TImagingBytes& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

TImagingBytes BitmapBGRA(const TBitmap& bitmap, bool* hasAlpha)
{
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    TImagingBytes out(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    bool alpha = false;
    const bool direct = bitmap.BitsPerPixel() == 32;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = out.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
        if (direct) {
            std::memcpy(row, bitmap.ScanLine(y), static_cast<size_t>(w) * 4);
            for (int32_t x = 0; x < w && !alpha; ++x)
                alpha = row[x * 4 + 3] != 255;
            continue;
        }
        for (int32_t x = 0; x < w; ++x) {
            const TBGRA p = bitmap.GetPixelBGRA(x, y);
            row[x * 4] = p.B;
            row[x * 4 + 1] = p.G;
            row[x * 4 + 2] = p.R;
            row[x * 4 + 3] = 255;
        }
    }
    if (hasAlpha != nullptr)
        *hasAlpha = alpha;
    return out;
}

// ---- Exchanging red and blue ----
//
// Byte i of a pixel row takes byte i + 2, i or i - 2 of the input as i % 3 is 0, 1 or 2. Every width picks each
// byte from the input loaded two bytes ahead, in place or two bytes behind (the widest permutes the bytes of the
// outer two loads); a block of three vectors starts on a pixel, so the same three masks serve every block. The first
// pixel (nothing lies two bytes before it) and the last few are exchanged one by one; the rest of a row shorter than a
// whole number of blocks is covered by one more block ending near its end, overlapping the one before.

namespace {

// For byte i of a block, i % 3.
constexpr std::array<uint8_t, 192> PixelLanes = [] {
    std::array<uint8_t, 192> lanes{};
    for (size_t i = 0; i < lanes.size(); ++i)
        lanes[i] = static_cast<uint8_t>(i % 3);
    return lanes;
}();

// How far ahead of the bytes being exchanged the input is asked into the cache: what keeps a large picture's rows
// streaming at the speed of a plain copy.
constexpr size_t PrefetchAhead = 2048;

void SwapOneByOne(const uint8_t* in, uint8_t* out, size_t from, size_t to)
{
    for (size_t i = from; i < to; i += 3) {
        out[i] = in[i + 2];
        out[i + 1] = in[i + 1];
        out[i + 2] = in[i];
    }
}

// Where the blocks of a row of bytes start: every BlockBytes from byte 3 while the last load stays inside, then one
// more ending near the end; the bytes behind the last block (and the first pixel) are exchanged one by one.
struct TBlockPlan {
    size_t End = 3;
    size_t Extra = 0;
    bool HasExtra = false;
    size_t Tail = 3;
};

TBlockPlan PlanBlocks(size_t bytes, size_t blockBytes)
{
    TBlockPlan plan;
    if (bytes < 3 + blockBytes + 2)
        return plan;
    plan.End = 3 + (bytes - 5 - blockBytes) / blockBytes * blockBytes + blockBytes;
    plan.Tail = plan.End;
    if (plan.End < bytes - 2) {
        plan.HasExtra = true;
        plan.Extra = (bytes - blockBytes - 2) / 3 * 3;
        plan.Tail = plan.Extra + blockBytes;
    }
    return plan;
}

void SwapEnds(const uint8_t* in, uint8_t* out, size_t bytes, const TBlockPlan& plan)
{
    SwapOneByOne(in, out, 0, std::min<size_t>(3, bytes));
    SwapOneByOne(in, out, std::min(plan.Tail, bytes), bytes);
}

struct TSse2Masks {
    __m128i Ahead[3], Here[3], Behind[3];
};

inline void SwapBlockSse2(const uint8_t* in, uint8_t* out, size_t p, const TSse2Masks& m)
{
    for (size_t k = 0; k < 3; ++k) {
        const uint8_t* at = in + p + 16 * k;
        const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2)), m.Ahead[k]);
        const __m128i h = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), m.Here[k]);
        const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 2)), m.Behind[k]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + p + 16 * k), _mm_or_si128(_mm_or_si128(a, h), b));
    }
}

void SwapSse2(const uint8_t* in, uint8_t* out, size_t bytes)
{
    TSse2Masks m;
    for (size_t k = 0; k < 3; ++k) {
        const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(PixelLanes.data() + 16 * k));
        m.Ahead[k] = _mm_cmpeq_epi8(lanes, _mm_set1_epi8(0));
        m.Here[k] = _mm_cmpeq_epi8(lanes, _mm_set1_epi8(1));
        m.Behind[k] = _mm_cmpeq_epi8(lanes, _mm_set1_epi8(2));
    }
    const TBlockPlan plan = PlanBlocks(bytes, 48);
    for (size_t p = 3; p < plan.End; p += 48)
        SwapBlockSse2(in, out, p, m);
    if (plan.HasExtra)
        SwapBlockSse2(in, out, plan.Extra, m);
    SwapEnds(in, out, bytes, plan);
}

struct TAvx2Masks {
    __m256i Ahead[3], Behind[3];
};

__attribute__((target("avx2"))) inline void SwapBlockAvx2(const uint8_t* in, uint8_t* out, size_t p,
                                                          const TAvx2Masks& m)
{
    _mm_prefetch(reinterpret_cast<const char*>(in + p) + PrefetchAhead, _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(in + p) + PrefetchAhead + 64, _MM_HINT_T0);
    for (size_t k = 0; k < 3; ++k) {
        const uint8_t* at = in + p + 32 * k;
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        v = _mm256_blendv_epi8(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 2)), m.Ahead[k]);
        v = _mm256_blendv_epi8(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 2)), m.Behind[k]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + p + 32 * k), v);
    }
}

__attribute__((target("avx2"))) void SwapAvx2(const uint8_t* in, uint8_t* out, size_t bytes)
{
    TAvx2Masks m;
    for (size_t k = 0; k < 3; ++k) {
        const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(PixelLanes.data() + 32 * k));
        m.Ahead[k] = _mm256_cmpeq_epi8(lanes, _mm256_set1_epi8(0));
        m.Behind[k] = _mm256_cmpeq_epi8(lanes, _mm256_set1_epi8(2));
    }
    const TBlockPlan plan = PlanBlocks(bytes, 96);
    for (size_t p = 3; p < plan.End; p += 96)
        SwapBlockAvx2(in, out, p, m);
    if (plan.HasExtra)
        SwapBlockAvx2(in, out, plan.Extra, m);
    SwapEnds(in, out, bytes, plan);
}

// For byte j of a 64-byte vector whose first byte lies lane bytes after a pixel's start, where vpermt2b finds its
// input in the two loads two bytes behind (indexes 0 … 63) and two bytes ahead (64 … 127).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) __m512i PermuteIndexes(size_t lane)
{
    alignas(64) uint8_t indexes[64];
    for (size_t j = 0; j < 64; ++j) {
        const size_t phase = (lane + j) % 3;
        if (phase == 0)
            indexes[j] = static_cast<uint8_t>(64 + j);
        else if (phase == 1)
            indexes[j] = static_cast<uint8_t>(j + 2 <= 63 ? j + 2 : 64 + j - 2);
        else
            indexes[j] = static_cast<uint8_t>(j);
    }
    return _mm512_load_si512(indexes);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void SwapBlockAvx512(const uint8_t* in, uint8_t* out,
                                                                                   size_t p, const __m512i* indexes)
{
    for (size_t k = 0; k < 3; ++k) {
        const uint8_t* at = in + p + 64 * k;
        _mm_prefetch(reinterpret_cast<const char*>(at) + PrefetchAhead, _MM_HINT_T0);
        __builtin_prefetch(out + p + 64 * k + PrefetchAhead, 1);
        _mm512_storeu_si512(out + p + 64 * k, _mm512_permutex2var_epi8(_mm512_loadu_si512(at - 2), indexes[k],
                                                                       _mm512_loadu_si512(at + 2)));
    }
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void SwapAvx512(const uint8_t* in, uint8_t* out, size_t bytes)
{
    const __m512i indexes[3] = {PermuteIndexes(0), PermuteIndexes(64), PermuteIndexes(128)};
    const TBlockPlan plan = PlanBlocks(bytes, 192);
    for (size_t p = 3; p < plan.End; p += 192)
        SwapBlockAvx512(in, out, p, indexes);
    if (plan.HasExtra)
        SwapBlockAvx512(in, out, plan.Extra, indexes);
    SwapEnds(in, out, bytes, plan);
}

TSwapWidth WidestSwap()
{
    static const TSwapWidth widest = SwapWidthAvailable(TSwapWidth::Avx512) ? TSwapWidth::Avx512
                                     : SwapWidthAvailable(TSwapWidth::Avx2) ? TSwapWidth::Avx2
                                                                            : TSwapWidth::Sse2;
    return widest;
}

} // namespace

bool SwapWidthAvailable(TSwapWidth width)
{
    switch (width) {
    case TSwapWidth::Avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi");
    case TSwapWidth::Avx2:
        return __builtin_cpu_supports("avx2");
    default:
        return true;
    }
}

void SwapRedAndBlue(const uint8_t* in, uint8_t* out, size_t count, TSwapWidth width)
{
    if (width == TSwapWidth::Widest)
        width = WidestSwap();
    else if (!SwapWidthAvailable(width))
        throw EInvalidOperation("The processor lacks the instructions asked for");
    const size_t bytes = count * 3;
    switch (width) {
    case TSwapWidth::Avx512:
        return SwapAvx512(in, out, bytes);
    case TSwapWidth::Avx2:
        return SwapAvx2(in, out, bytes);
    default:
        return SwapSse2(in, out, bytes);
    }
}

} // namespace vx
