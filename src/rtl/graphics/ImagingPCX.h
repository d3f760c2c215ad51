// Paintbrush pictures: versions 0 to 5, 1, 2, 4 or 8 bits per plane in 1, 3 or 4 planes, raw or run-length
// encoded, with the 16-colour palette of the header or the 256-colour palette behind the byte 0x0C at the end.
#pragma once

#include "rtl/graphics/ImagingCodec.h"

namespace vx {

inline constexpr const char* PcxFormatName = "ZSoft Paintbrush Image";

// The header's fixed bytes: maker 0x0A, a known version and encoding.
bool IsPcxFile(const uint8_t* data, size_t size);
void ReadPcx(const uint8_t* data, size_t size, TDecodedImage& image);

} // namespace vx
