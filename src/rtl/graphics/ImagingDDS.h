// DirectDraw surfaces: uncompressed 16, 24 and 32-bit colour masks and luminance, and DXT1, DXT3 and DXT5 blocks.
// Only the first surface is read: the first mip level, the first face of a cube map, the first slice of a volume.
#pragma once

#include "rtl/graphics/ImagingCodec.h"

namespace vx {

inline constexpr const char* DdsFormatName = "DirectDraw Surface";

bool IsDdsFile(const uint8_t* data, size_t size);
void ReadDds(const uint8_t* data, size_t size, TDecodedImage& image);
// A8R8G8B8, one surface.
TImagingBytes WriteDds(const TBitmap& bitmap);
// The 4 × 4 pixels of one DXT1 (8 bytes), DXT3 or DXT5 (16 bytes) block as B, G, R, A, row by row.
void DecodeDxtBlock(int dxt, const uint8_t* block, uint8_t out[64]);

} // namespace vx
