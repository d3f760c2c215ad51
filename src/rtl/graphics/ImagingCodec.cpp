#include "rtl/graphics/ImagingCodec.h"

#include <cstring>

namespace vx {

void InvalidImage(const std::string& formatName)
{
    throw EInvalidGraphic(formatName + " image is not valid");
}

void SavingNotSupported(const std::string& formatName)
{
    throw EInvalidGraphic("Saving " + formatName + " files is not supported");
}

void TByteReader::Seek(size_t position)
{
    if (position > FSize)
        throw EReadError();
    FPosition = position;
}

void TByteReader::Skip(size_t count)
{
    Take(count);
}

const uint8_t* TByteReader::Take(size_t count)
{
    if (count > Left())
        throw EReadError();
    const uint8_t* p = FData + FPosition;
    FPosition += count;
    return p;
}

uint16_t TByteReader::U16LE()
{
    const uint8_t* p = Take(2);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint16_t TByteReader::U16BE()
{
    const uint8_t* p = Take(2);
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t TByteReader::U32LE()
{
    const uint8_t* p = Take(4);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint32_t TByteReader::U32BE()
{
    const uint8_t* p = Take(4);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void PutU16LE(TImagingBytes& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32LE(TImagingBytes& out, uint32_t value)
{
    PutU16LE(out, value & 0xFFFF);
    PutU16LE(out, value >> 16);
}

void PutU32BE(TImagingBytes& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

TImagingBytes BitmapBGRA(const TBitmap& bitmap, bool* hasAlpha)
{
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    TImagingBytes out(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    bool alpha = false;
    const bool direct = bitmap.BitsPerPixel() == 32;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = out.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
        if (direct) {
            std::memcpy(row, bitmap.ScanLine(y), static_cast<size_t>(w) * 4);
            for (int32_t x = 0; x < w && !alpha; ++x)
                alpha = row[x * 4 + 3] != 255;
            continue;
        }
        for (int32_t x = 0; x < w; ++x) {
            const TBGRA p = bitmap.GetPixelBGRA(x, y);
            row[x * 4] = p.B;
            row[x * 4 + 1] = p.G;
            row[x * 4 + 2] = p.R;
            row[x * 4 + 3] = 255;
        }
    }
    if (hasAlpha != nullptr)
        *hasAlpha = alpha;
    return out;
}

} // namespace vx
