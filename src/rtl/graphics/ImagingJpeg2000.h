// JPEG 2000 pictures, read through the system's JPEG 2000 library, opened when the first such picture is read:
// a JP2 file or a bare codestream, whose first components give grey, grey and alpha, RGB or RGBA.
#pragma once

#include "rtl/DynamicLibrary.h"
#include "rtl/graphics/ImagingCodec.h"

namespace vx {

inline constexpr const char* Jpeg2000FormatName = "JPEG 2000 Image";

// The library (tests point it at other sonames).
TDynamicLibrary& Jpeg2000Library();

bool IsJpeg2000File(const uint8_t* data, size_t size);
// Raises EInvalidGraphic "JPEG 2000 images need the JPEG 2000 library: <reason>" when the library cannot be opened.
void ReadJpeg2000(const uint8_t* data, size_t size, TDecodedImage& image);

} // namespace vx
