// The network graphics relatives of PNG: MNG streams, of which the first PNG or JNG image is read (animation
// chunks are passed over), and JNG images, whose colour is a JPEG stream and whose alpha is zlib-compressed grey
// (IDAT) or a second JPEG stream (JDAA).
#pragma once

#include "rtl/graphics/ImagingCodec.h"

namespace vx {

inline constexpr const char* MngFormatName = "Multiple Network Graphics";
inline constexpr const char* JngFormatName = "JPEG Network Graphics";

bool IsMngFile(const uint8_t* data, size_t size);
bool IsJngFile(const uint8_t* data, size_t size);
void ReadMng(const uint8_t* data, size_t size, TDecodedImage& image);
void ReadJng(const uint8_t* data, size_t size, TDecodedImage& image);
// Signature, MHDR, the chunks of one PNG image, MEND.
TImagingBytes WriteMng(const TBitmap& bitmap);
// JPEG colour at quality 90; a 32-bit bitmap's alpha as 8-bit IDAT grey.
TImagingBytes WriteJng(const TBitmap& bitmap);

} // namespace vx
