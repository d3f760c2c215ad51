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

// The channels of f and b mixed by weight w (0: b, 255: f), all four channels.
TColor32 CombineReg(TColor32 f, TColor32 b, uint32_t w);
void CombineMem(TColor32 f, TColor32& b, uint32_t w);

// f laid over b by f's alpha; b's alpha is kept.
TColor32 BlendReg(TColor32 f, TColor32 b);
void BlendMem(TColor32 f, TColor32& b);
// The same with f's alpha scaled by master alpha m (0..255) first.
TColor32 BlendRegEx(TColor32 f, TColor32 b, uint32_t m);
void BlendMemEx(TColor32 f, TColor32& b, uint32_t m);

// f composed over b with both alphas: the result's alpha is a + Ba (255 - a) / 255 and its colour weighs f by a
// and b by Ba (255 - a) / 255 (a = f's alpha, scaled by m in the Ex forms). A fully transparent pair gives 0.
TColor32 MergeReg(TColor32 f, TColor32 b);
void MergeMem(TColor32 f, TColor32& b);
TColor32 MergeRegEx(TColor32 f, TColor32 b, uint32_t m);
void MergeMemEx(TColor32 f, TColor32& b, uint32_t m);

// Rows of count pixels: BlendMemEx / MergeMemEx of src[i] over dst[i], and of one colour over every dst[i].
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
