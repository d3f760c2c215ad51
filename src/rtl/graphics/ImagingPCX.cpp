/*
 * Recognises and decodes PCX pictures into 24-bit pixels, or 32-bit ones when there is a fourth
 * 8-bit plane. The reader checks the header's layout and sizes first, then builds a palette if the
 * layout needs one, and only then allocates the image. Each row is unpacked with all its planes
 * into one line buffer, from which the pixels are put together, so the run-length and raw forms
 * share the pixel code.
 */
#include "rtl/graphics/ImagingPCX.h"

#include <algorithm>
#include <cstring>

namespace vx {

// The size test comes first because the header bytes are read straight after it. Version 1 is
// refused although it lies within 0 to 5.
bool IsPcxFile(const uint8_t* data, size_t size)
{
    return size >= 128 && data[0] == 0x0A && data[1] <= 5 && data[1] != 1 && data[2] <= 1 &&
           (data[3] == 1 || data[3] == 2 || data[3] == 4 || data[3] == 8);
}

void ReadPcx(const uint8_t* data, size_t size, TDecodedImage& image)
{
    TByteReader reader(data, size);
    const uint8_t* header = reader.Take(128);
    if (!IsPcxFile(data, size))
        InvalidImage(PcxFormatName);
    const bool rle = header[2] == 1;
    const int bits = header[3];
    // Two header bytes, low byte first, widened to 32 bits so that the size arithmetic below
    // cannot wrap.
    auto u16 = [header](int at) { return int32_t(header[at] | (header[at + 1] << 8)); };
    const int32_t xMin = u16(4), yMin = u16(6), xMax = u16(8), yMax = u16(10);
    const int planes = header[65];
    const int32_t bytesPerLine = u16(66);
    if (xMax < xMin || yMax < yMin)
        InvalidImage(PcxFormatName);
    // The window's corners are both inside the picture: xMin 0 and xMax 319 give a width of 320.
    const int32_t width = xMax - xMin + 1, height = yMax - yMin + 1;
    // The layouts there are: 1, 2, 4 or 8 bits in one plane; 1 bit in 3 or 4 planes (8 or 16 colours); 8 bits in 3
    // or 4 planes (colour, colour and alpha).
    const bool paletted = planes == 1 || (bits == 1 && (planes == 3 || planes == 4));
    const bool trueColour = bits == 8 && (planes == 3 || planes == 4);
    if (!paletted && !trueColour)
        InvalidImage(PcxFormatName);
    // A plane's row must hold all its pixels, or the lookups below would leave it: 100 pixels of 1
    // bit need 13 bytes, as 12 hold only 96.
    if (int64_t(bytesPerLine) * 8 < int64_t(width) * bits)
        InvalidImage(PcxFormatName);
    CheckImageSize(width, height);
    const size_t lineBytes = size_t(bytesPerLine) * size_t(planes);
    // A run packs at most 63 bytes into two; raw rows take every byte.
    const int64_t available = int64_t(reader.Left()) * (rle ? 63 : 1);
    CheckImageData(int64_t(lineBytes), height, available);

    // The palette: 16 entries of the header, or 256 behind 0x0C ending the file for 8-bit single-plane pictures.
    std::vector<TBGRA> palette;
    if (paletted) {
        if (bits == 8) {
            // The header, the marker and 768 palette bytes must all fit. This also keeps the end
            // of the pixel data, set below, from falling before its start.
            if (size < 128 + 769 || data[size - 769] != 0x0C)
                InvalidImage(PcxFormatName);
            const uint8_t* p = data + size - 768;
            for (int i = 0; i < 256; ++i)
                palette.push_back(TBGRA{p[i * 3 + 2], p[i * 3 + 1], p[i * 3], 255});
        } else if (bits == 1 && planes == 1) {
            // Single-plane 1-bit pictures do not use the header's palette: 0 is black and 1 is
            // white.
            palette = {TBGRA{0, 0, 0, 255}, TBGRA{255, 255, 255, 255}};
        } else {
            for (int i = 0; i < 16; ++i)
                palette.push_back(TBGRA{header[16 + i * 3 + 2], header[16 + i * 3 + 1], header[16 + i * 3], 255});
        }
    }
    // Pixel data must stop before the palette marker, so that damaged rows are not filled from
    // palette bytes.
    const size_t end = paletted && bits == 8 ? size - 769 : size;

    TDecodedImage decoded;
    const bool alpha = trueColour && planes == 4;
    decoded.NewImage(width, height, alpha ? pf32bit : pf24bit);
    std::vector<uint8_t> line(lineBytes);
    size_t p = reader.Position();
    for (int32_t y = 0; y < height; ++y) {
        if (rle) {
            // Runs fill the planes of one row; a run that goes past the row is damage.
            size_t out = 0;
            while (out < lineBytes) {
                if (p >= end)
                    throw EReadError();
                const uint8_t c = data[p++];
                // Two set top bits mark a run: C5 7F gives five bytes of 7F. A plain byte of C0 or
                // more has to be stored as a run of one, and a count of 0 uses up its two bytes
                // and writes nothing.
                if ((c & 0xC0) == 0xC0) {
                    const size_t count = c & 0x3F;
                    if (p >= end)
                        throw EReadError();
                    if (count > lineBytes - out)
                        InvalidImage(PcxFormatName);
                    std::memset(&line[out], data[p++], count);
                    out += count;
                } else {
                    line[out++] = c;
                }
            }
        } else {
            if (end - p < lineBytes)
                throw EReadError();
            std::memcpy(line.data(), data + p, lineBytes);
            p += lineBytes;
        }
        uint8_t* row = decoded.Row(y);
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* px = row + size_t(x) * (alpha ? 4 : 3);
            // The planes lie one after another in the order red, green, blue, alpha, while the
            // image wants blue first.
            if (trueColour) {
                px[2] = line[size_t(x)];
                px[1] = line[size_t(bytesPerLine) + size_t(x)];
                px[0] = line[2 * size_t(bytesPerLine) + size_t(x)];
                if (alpha)
                    px[3] = line[3 * size_t(bytesPerLine) + size_t(x)];
                continue;
            }
            unsigned index = 0;
            if (planes == 1) {
                // The leftmost pixel sits in the highest bits. With 2 bits, pixel 5 starts at bit
                // 10, so byte 1 is shifted right by 8 - 2 - 2 = 4 and masked with 3.
                const size_t bit = size_t(x) * size_t(bits);
                index = (line[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            } else {
                // Each plane gives one bit of the index, the first plane the lowest: bits 1, 0, 1
                // make index 5.
                for (int plane = 0; plane < planes; ++plane)
                    index |= unsigned((line[size_t(plane) * size_t(bytesPerLine) + size_t(x) / 8] >> (7 - x % 8)) & 1)
                             << plane;
            }
            if (index >= palette.size())
                InvalidImage(PcxFormatName);
            px[0] = palette[index].B;
            px[1] = palette[index].G;
            px[2] = palette[index].R;
        }
    }
    image.TakeImage(decoded);
}

} // namespace vx
