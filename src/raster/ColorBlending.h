// ColorBlending: the per-pixel colour mixing that drawing on 32-bit bitmaps is made of. Colours are TColor32
// ($AARRGGBB), alpha straight (not premultiplied). Every division by 255 rounds to nearest, so the same inputs
// give the same bits everywhere.
#pragma once

#include "rtl/TypInfo.h"

#include <cstdint>

namespace vx {

// x / 255 rounded to nearest, for 0 <= x <= 255 * 255.
constexpr uint32_t Div255(uint32_t x)
{
    x += 128;
    return (x + (x >> 8)) >> 8;
}

namespace detail {

inline uint32_t Channel(TColor32 c, int shift)
{
    return (c >> shift) & 0xFF;
}

// f's colour over b's by weight a; the alpha byte comes from alpha.
inline TColor32 MixColour(TColor32 f, TColor32 b, uint32_t a, uint32_t alpha)
{
    const uint32_t na = 255 - a;
    const uint32_t r = Div255(Channel(f, 16) * a + Channel(b, 16) * na);
    const uint32_t g = Div255(Channel(f, 8) * a + Channel(b, 8) * na);
    const uint32_t bl = Div255(Channel(f, 0) * a + Channel(b, 0) * na);
    return (alpha << 24) | (r << 16) | (g << 8) | bl;
}

inline TColor32 BlendAlpha(TColor32 f, TColor32 b, uint32_t a)
{
    if (a == 0)
        return b;
    if (a == 255)
        return (f & 0x00FFFFFF) | (b & 0xFF000000);
    return MixColour(f, b, a, b >> 24);
}

inline TColor32 MergeAlpha(TColor32 f, TColor32 b, uint32_t a)
{
    const uint32_t ba = b >> 24;
    if (a == 255 || ba == 0)
        return (f & 0x00FFFFFF) | (a << 24);
    if (a == 0)
        return b;
    // Weights of the two colours: a and Ba (255 - a) / 255, normalised by the result's alpha.
    const uint32_t wb = Div255(ba * (255 - a));
    const uint32_t ra = a + wb;
    auto mix = [&](int shift) { return (Channel(f, shift) * a + Channel(b, shift) * wb + ra / 2) / ra; };
    return (ra << 24) | (mix(16) << 16) | (mix(8) << 8) | mix(0);
}

inline uint32_t ScaledAlpha(TColor32 f, uint32_t m)
{
    return Div255((f >> 24) * (m > 255 ? 255 : m));
}

} // namespace detail

// The channels of f and b mixed by weight w (0: b, 255: f), all four channels.
inline TColor32 CombineReg(TColor32 f, TColor32 b, uint32_t w)
{
    if (w >= 255)
        return f;
    if (w == 0)
        return b;
    const uint32_t nw = 255 - w;
    return (Div255(detail::Channel(f, 24) * w + detail::Channel(b, 24) * nw) << 24) | detail::MixColour(f, b, w, 0);
}
inline void CombineMem(TColor32 f, TColor32& b, uint32_t w)
{
    b = CombineReg(f, b, w);
}

// f laid over b by f's alpha; b's alpha is kept.
inline TColor32 BlendReg(TColor32 f, TColor32 b)
{
    return detail::BlendAlpha(f, b, f >> 24);
}
inline void BlendMem(TColor32 f, TColor32& b)
{
    b = detail::BlendAlpha(f, b, f >> 24);
}
// The same with f's alpha scaled by master alpha m (0..255) first.
inline TColor32 BlendRegEx(TColor32 f, TColor32 b, uint32_t m)
{
    return detail::BlendAlpha(f, b, detail::ScaledAlpha(f, m));
}
inline void BlendMemEx(TColor32 f, TColor32& b, uint32_t m)
{
    b = BlendRegEx(f, b, m);
}

// f composed over b with both alphas: the result's alpha is a + Ba (255 - a) / 255 and its colour weighs f by a
// and b by Ba (255 - a) / 255 (a = f's alpha, scaled by m in the Ex forms). A fully transparent pair gives 0.
inline TColor32 MergeReg(TColor32 f, TColor32 b)
{
    return detail::MergeAlpha(f, b, f >> 24);
}
inline void MergeMem(TColor32 f, TColor32& b)
{
    b = detail::MergeAlpha(f, b, f >> 24);
}
inline TColor32 MergeRegEx(TColor32 f, TColor32 b, uint32_t m)
{
    return detail::MergeAlpha(f, b, detail::ScaledAlpha(f, m));
}
inline void MergeMemEx(TColor32 f, TColor32& b, uint32_t m)
{
    b = MergeRegEx(f, b, m);
}

// Rows of count pixels: BlendMemEx / MergeMemEx of src[i] over dst[i], and of one colour over every dst[i]. The
// blends take four pixels at a time where the processor has packed integers, with the same results.
void BlendLineEx(const TColor32* src, TColor32* dst, int32_t count, uint32_t m);
void MergeLineEx(const TColor32* src, TColor32* dst, int32_t count, uint32_t m);
void BlendColorLine(TColor32 f, TColor32* dst, int32_t count);
void MergeColorLine(TColor32 f, TColor32* dst, int32_t count);

// The grey of the colour's intensity, its alpha kept.
TColor32 ColorToGrayscale(TColor32 color);
// The colour with its alpha replaced by its intensity.
TColor32 IntensityToAlpha(TColor32 color);

// Channel masks of InvertColor.
inline constexpr uint32_t INVERT_RED = 4;
inline constexpr uint32_t INVERT_GREEN = 2;
inline constexpr uint32_t INVERT_BLUE = 1;
inline constexpr uint32_t INVERT_ALPHA = 8;
// Each channel the mask names becomes 255 - value.
TColor32 InvertColor(TColor32 color, uint32_t mask);
void InvertLine(TColor32* line, int32_t count, uint32_t mask);

} // namespace vx
