// Targa pictures: a bitmap that loads and saves Targa files of 24 and 32 bits per pixel, uncompressed or
// run-length encoded (saving writes uncompressed files).
#pragma once

#include "rtl/graphics/Graphics.h"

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

} // namespace vx
