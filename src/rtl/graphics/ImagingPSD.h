// Layered painting files: the merged image of 8 or 16 bits per channel in bitmap, grey, indexed, RGB and CMYK mode,
// raw or PackBits; the channel after the colour channels is alpha.
#pragma once

#include "rtl/graphics/ImagingCodec.h"

namespace vx {

inline constexpr const char* PsdFormatName = "Photoshop Image";

bool IsPsdFile(const uint8_t* data, size_t size);
void ReadPsd(const uint8_t* data, size_t size, TDecodedImage& image);

} // namespace vx
