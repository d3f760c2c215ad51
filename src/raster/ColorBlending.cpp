#include "raster/ColorBlending.h"

namespace vx {

namespace {

inline uint32_t Channel(TColor32 c, int shift)
{
    return (c >> shift) & 0xFF;
}

inline uint32_t Intensity8(TColor32 c)
{
    return (61 * Channel(c, 16) + 174 * Channel(c, 8) + 21 * Channel(c, 0)) >> 8;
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

} // namespace

TColor32 CombineReg(TColor32 f, TColor32 b, uint32_t w)
{
    if (w >= 255)
        return f;
    if (w == 0)
        return b;
    const uint32_t nw = 255 - w;
    return (Div255(Channel(f, 24) * w + Channel(b, 24) * nw) << 24) | MixColour(f, b, w, 0);
}

void CombineMem(TColor32 f, TColor32& b, uint32_t w)
{
    b = CombineReg(f, b, w);
}

TColor32 BlendReg(TColor32 f, TColor32 b)
{
    return BlendAlpha(f, b, f >> 24);
}

void BlendMem(TColor32 f, TColor32& b)
{
    b = BlendAlpha(f, b, f >> 24);
}

TColor32 BlendRegEx(TColor32 f, TColor32 b, uint32_t m)
{
    return BlendAlpha(f, b, Div255((f >> 24) * (m > 255 ? 255 : m)));
}

void BlendMemEx(TColor32 f, TColor32& b, uint32_t m)
{
    b = BlendRegEx(f, b, m);
}

TColor32 MergeReg(TColor32 f, TColor32 b)
{
    return MergeAlpha(f, b, f >> 24);
}

void MergeMem(TColor32 f, TColor32& b)
{
    b = MergeAlpha(f, b, f >> 24);
}

TColor32 MergeRegEx(TColor32 f, TColor32 b, uint32_t m)
{
    return MergeAlpha(f, b, Div255((f >> 24) * (m > 255 ? 255 : m)));
}

void MergeMemEx(TColor32 f, TColor32& b, uint32_t m)
{
    b = MergeRegEx(f, b, m);
}

void BlendLineEx(const TColor32* src, TColor32* dst, int32_t count, uint32_t m)
{
    if (m > 255)
        m = 255;
    for (int32_t i = 0; i < count; ++i)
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
    for (int32_t i = 0; i < count; ++i) {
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
