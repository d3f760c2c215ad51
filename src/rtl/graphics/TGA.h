// Targa pictures: a bitmap that loads and saves Targa files of 24 and 32 bits per pixel, uncompressed or
// run-length encoded (saving writes uncompressed files). The reader beneath it reads every Targa kind the format
// table offers: colour-mapped, true-colour and grey, raw or run-length encoded, either origin.
#pragma once

#include "rtl/graphics/ImagingCodec.h"

namespace vx {

VX_DECLARE_EXCEPTION(ETGAException, Exception, "")

class TTGAImage : public TBitmap {
    VX_CLASS(TTGAImage, TBitmap)
public:
    TTGAImage() = default;

    void LoadFromStream(TStream& stream) override;
    // The bitmap must be of 24 or 32 bits per pixel.
    void SaveToStream(TStream& stream) override;
};

inline constexpr const char* TargaFormatName = "Truevision Targa Image";

// True when the 18-byte header holds values a Targa file can have (the format has no signature).
bool IsPlausibleTarga(const uint8_t* data, size_t size);
// Reads a Targa file of type 0, 1, 2, 3, 9, 10 or 11 with 8, 15, 16, 24 or 32 bits per pixel and colour maps of
// 15, 16, 24 or 32 bits; 32-bit pixels, alpha bits of 16-bit ones and 32-bit colour maps give a pf32bit image.
// Answers the bytes the file took.
size_t ReadTarga(const uint8_t* data, size_t size, TDecodedImage& image);
// Type 2, 32 bits per pixel with 8 alpha bits, bottom-up.
TImagingBytes WriteTarga32(const TBitmap& bitmap);

} // namespace vx
