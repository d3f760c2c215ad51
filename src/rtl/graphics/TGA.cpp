#include "rtl/graphics/TGA.h"

#include "rtl/graphics/RtlGraphicsUnitSections.h"

#include <cstring>

namespace vx {

namespace {

// The 18-byte file header.
struct TTGAHeader {
    uint8_t IdLength;
    uint8_t ColorMapType;
    uint8_t ImageType;
    uint8_t ColorMapFields[5];
    uint16_t OriginX;
    uint16_t OriginY;
    uint16_t Width;
    uint16_t Height;
    uint8_t PixelDepth;
    uint8_t ImageDescriptor;
};

TTGAHeader ParseHeader(const uint8_t* b)
{
    TTGAHeader h;
    h.IdLength = b[0];
    h.ColorMapType = b[1];
    h.ImageType = b[2];
    std::memcpy(h.ColorMapFields, b + 3, 5);
    h.OriginX = static_cast<uint16_t>(b[8] | (b[9] << 8));
    h.OriginY = static_cast<uint16_t>(b[10] | (b[11] << 8));
    h.Width = static_cast<uint16_t>(b[12] | (b[13] << 8));
    h.Height = static_cast<uint16_t>(b[14] | (b[15] << 8));
    h.PixelDepth = b[16];
    h.ImageDescriptor = b[17];
    return h;
}

} // namespace

void TTGAImage::LoadFromStream(TStream& stream)
{
    uint8_t bytes[18];
    stream.ReadBuffer(bytes, 18);
    const TTGAHeader header = ParseHeader(bytes);
    if (header.ColorMapType != 0)
        throw ETGAException("ColorMapped TGA unsupported");
    TPixelFormat format;
    if (header.PixelDepth == 24)
        format = pf24bit;
    else if (header.PixelDepth == 32)
        format = pf32bit;
    else
        throw ETGAException("Unsupported TGA ImageType");
    if (header.ImageType != 0 && header.ImageType != 2 && header.ImageType != 10)
        throw ETGAException("Unsupported TGA ImageType " + IntToStr(header.ImageType));
    const int64_t pixelSize = header.PixelDepth / 8;
    const int64_t rowSize = int64_t(header.Width) * pixelSize;
    const bool bottomUp = (header.ImageDescriptor & 0x20) == 0;
    if (header.IdLength > stream.Size() - stream.Position())
        throw EReadError();
    stream.Seek(header.IdLength, soCurrent);
    if (header.ImageType == 0) {
        NewImage(0, 0, format);
        Changed(this);
        return;
    }

    const int64_t pixels = int64_t(header.Width) * header.Height;
    const int64_t left = stream.Size() - stream.Position();
    // Uncompressed rows must all be there; a run-length packet yields at most 128 pixels per byte it takes.
    if ((header.ImageType == 2 && pixels * pixelSize > left) || (header.ImageType == 10 && pixels > left * 128))
        throw EReadError();
    CheckImageSize(header.Width, header.Height);
    if (header.ImageType == 2) {
        // The rows go straight into the bitmap.
        NewImage(header.Width, header.Height, format);
        for (int32_t k = 0; rowSize > 0 && k < header.Height; ++k)
            stream.ReadBuffer(ScanLine(bottomUp ? header.Height - 1 - k : k), rowSize);
        Changed(this);
        return;
    }
    // Packets: a header byte h, count (h and 0x7F) + 1; bit 7 set: one pixel repeated, else count pixels. A packet
    // running past the image is cut at its end.
    std::vector<uint8_t> data(static_cast<size_t>(pixels * pixelSize));
    const std::vector<uint8_t> packed = ReadRemainingBytes(stream);
    size_t p = 0, out = 0;
    while (out < data.size()) {
        if (p >= packed.size())
            throw EReadError();
        const uint8_t h = packed[p++];
        const size_t count = (h & 0x7F) + 1u;
        const size_t room = (data.size() - out) / static_cast<size_t>(pixelSize);
        const size_t used = std::min(count, room);
        if ((h & 0x80) != 0) {
            if (packed.size() - p < static_cast<size_t>(pixelSize))
                throw EReadError();
            for (size_t i = 0; i < used; ++i, out += pixelSize)
                std::memcpy(&data[out], &packed[p], static_cast<size_t>(pixelSize));
            p += pixelSize;
        } else {
            const size_t length = count * static_cast<size_t>(pixelSize);
            if (packed.size() - p < length)
                throw EReadError();
            std::memcpy(&data[out], &packed[p], used * static_cast<size_t>(pixelSize));
            out += used * static_cast<size_t>(pixelSize);
            p += length;
        }
    }
    stream.Seek(static_cast<int64_t>(p) - static_cast<int64_t>(packed.size()), soCurrent);
    NewImage(header.Width, header.Height, format);
    for (int32_t k = 0; rowSize > 0 && k < header.Height; ++k) {
        const int32_t row = bottomUp ? header.Height - 1 - k : k;
        std::memcpy(ScanLine(row), &data[static_cast<size_t>(k * rowSize)], static_cast<size_t>(rowSize));
    }
    Changed(this);
}

void TTGAImage::SaveToStream(TStream& stream)
{
    const int32_t bits = BitsPerPixel();
    if ((PixelFormat() != pf24bit && PixelFormat() != pf32bit && PixelFormat() != pfDevice) ||
        (bits != 24 && bits != 32))
        throw ETGAException("Unsupported Bitmap format");
    const int32_t w = Width(), h = Height();
    const size_t rowSize = static_cast<size_t>(w) * (bits / 8);
    std::vector<uint8_t> out(18 + rowSize * static_cast<size_t>(h));
    out[2] = 2;
    out[12] = static_cast<uint8_t>(w);
    out[13] = static_cast<uint8_t>(w >> 8);
    out[14] = static_cast<uint8_t>(h);
    out[15] = static_cast<uint8_t>(h >> 8);
    out[16] = static_cast<uint8_t>(bits);
    for (int32_t k = 0; k < h; ++k)
        std::memcpy(&out[18 + static_cast<size_t>(k) * rowSize], ScanLine(h - 1 - k), rowSize);
    stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

void TGAInitialization()
{
    RegisterClass(TTGAImage::StaticClass());
    TPicture::RegisterFileFormat("tga", "Targa", TTGAImage::StaticClass());
}

void TGAFinalization()
{
    TPicture::UnregisterGraphicClass(TTGAImage::StaticClass());
    UnRegisterClass(TTGAImage::StaticClass());
}

} // namespace vx
