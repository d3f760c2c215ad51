// PNG pictures: a bitmap that loads and saves the PNG file format. Images with alpha load as pf32bit, others as
// pf24bit.
#pragma once

#include "rtl/graphics/Graphics.h"

namespace vx {

class TPngImage : public TBitmap {
    VX_CLASS(TPngImage, TBitmap)
public:
    TPngImage() = default;

    // Reads one PNG file and leaves the stream right behind its last chunk.
    void LoadFromStream(TStream& stream) override;
    // Writes pf32bit bitmaps with alpha, any other format as 24-bit colour.
    void SaveToStream(TStream& stream) override;
    // "Data": the bare PNG file; data behind an Int32 length is read too.
    void ReadData(TStream& stream) override;
    void WriteData(TStream& stream) override;
};

} // namespace vx
