// Writing GIF files: GIF89a with at most 255 colours chosen by a median cut, and one more index for the pixels
// whose alpha is below 128, marked transparent.
#pragma once

#include "rtl/graphics/ImagingCodec.h"

namespace vx {

// The palette (B, G, R, A with A 255) and, per pixel of the B, G, R, A rows given, its palette index; pixels with
// alpha below 128 get the index transparentIndex (one past the palette) instead. Pictures of at most maxColours
// opaque colours keep them exactly.
struct TQuantized {
    std::vector<TBGRA> Palette;
    std::vector<uint8_t> Indexes;
    int TransparentIndex = -1;
};
TQuantized QuantizeMedianCut(const uint8_t* bgra, size_t pixels, int maxColours = 255);

TImagingBytes WriteGif(const TBitmap& bitmap);

} // namespace vx
