// GIF pictures: a bitmap that reads the first image of a GIF file onto its logical screen. A transparent colour
// index makes the bitmap pf32bit with those pixels (and the screen around the image) transparent; otherwise it is
// pf24bit. Writing GIF files is not supported; a loaded image that is not changed streams its file as it was read.
#pragma once

#include "rtl/graphics/Graphics.h"

#include <vector>

namespace vx {

class TGIFImage : public TBitmap {
    VX_CLASS(TGIFImage, TBitmap)
public:
    TGIFImage() = default;

    // Reads the GIF file that takes the rest of the stream.
    void LoadFromStream(TStream& stream) override;
    // Raises EInvalidGraphicOperation: this class only reads.
    void SaveToStream(TStream& stream) override;
    // "Data": the bare GIF file; data behind an Int32 length is read too.
    void ReadData(TStream& stream) override;
    void WriteData(TStream& stream) override;

protected:
    void Changed(TObject* sender) override;

private:
    // The file the image was loaded from, until the image changes.
    std::vector<uint8_t> FFile;
};

} // namespace vx
