// TIFF pictures: a bitmap that loads and saves the TIFF file format. Images with alpha load as pf32bit, others
// as pf24bit; only the first page is read.
#pragma once

#include "rtl/graphics/Graphics.h"

namespace vx {

class TTIFFImage : public TBitmap {
    VX_CLASS(TTIFFImage, TBitmap)
public:
    TTIFFImage() = default;

    // Reads the TIFF file that takes the rest of the stream.
    void LoadFromStream(TStream& stream) override;
    // Writes 8-bit RGB, with unassociated alpha for 32-bit bitmaps, LZW-compressed.
    void SaveToStream(TStream& stream) override;
    // "Data": the bare TIFF file; data behind an Int32 length is read too.
    void ReadData(TStream& stream) override;
    void WriteData(TStream& stream) override;
};

} // namespace vx
