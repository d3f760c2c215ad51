// JPEG pictures: a bitmap that loads and saves the JPEG file format, as pf24bit.
#pragma once

#include "rtl/graphics/Graphics.h"

#include <algorithm>

namespace vx {

class TJPEGImage : public TBitmap {
    VX_CLASS(TJPEGImage, TBitmap)
public:
    TJPEGImage() = default;

    // Reads the JPEG file that takes the rest of the stream. A file that ends early raises, it does not load grey.
    void LoadFromStream(TStream& stream) override;
    // Writes the bitmap as 24-bit colour at CompressionQuality.
    void SaveToStream(TStream& stream) override;
    // "Data": an Int32 length and the JPEG file; bare files are read too.
    void ReadData(TStream& stream) override;
    void WriteData(TStream& stream) override;

    // 1..100.
    int32_t CompressionQuality() const { return FCompressionQuality; }
    void SetCompressionQuality(int32_t value) { FCompressionQuality = std::clamp(value, 1, 100); }

private:
    int32_t FCompressionQuality = 90;
};

} // namespace vx
