/*
 * Decodes the merged picture of a file into a 24- or 32-bit image. ReadPsd walks the header front
 * to back, refuses modes, depths and sizes it cannot handle, and checks the bytes left before it
 * allocates the pixels. Channel rows are used where they lie or unpacked by UnpackRow into one
 * buffer of the same layout, so the pixel loop addresses both alike. The caller's image is handed
 * the result in the last step, so an earlier throw leaves it untouched.
 */
#include "rtl/graphics/ImagingPSD.h"

#include <cstring>

namespace vx {

namespace {

enum : uint16_t { modeBitmap = 0, modeGrey = 1, modeIndexed = 2, modeRGB = 3, modeCMYK = 4 };

// One row of PackBits: n + 1 literal bytes for n of 0..127, 1 - n copies of the next byte for n of -127..-1.
void UnpackRow(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize)
{
    size_t p = 0, o = 0;
    // The output length ends the loop, so input left over after a full row is ignored.
    while (o < outSize) {
        if (p >= inSize)
            throw EReadError();
        // The bytes FE 07 give n = -2 and so three 7s; -128 matches neither branch and just uses
        // up its own byte.
        const int8_t n = static_cast<int8_t>(in[p++]);
        if (n >= 0) {
            const size_t count = size_t(n) + 1;
            if (count > outSize - o)
                InvalidImage(PsdFormatName);
            if (count > inSize - p)
                throw EReadError();
            std::memcpy(out + o, in + p, count);
            p += count;
            o += count;
        } else if (n != -128) {
            const size_t count = size_t(1 - n);
            if (count > outSize - o)
                InvalidImage(PsdFormatName);
            if (p >= inSize)
                throw EReadError();
            std::memset(out + o, in[p++], count);
            o += count;
        }
    }
}

} // namespace

bool IsPsdFile(const uint8_t* data, size_t size)
{
    return size >= 4 && std::memcmp(data, "8BPS", 4) == 0;
}

void ReadPsd(const uint8_t* data, size_t size, TDecodedImage& image)
{
    TByteReader reader(data, size);
    if (!IsPsdFile(data, size))
        InvalidImage(PsdFormatName);
    reader.Skip(4);
    const uint16_t version = reader.U16BE();
    reader.Skip(6);
    const uint16_t channels = reader.U16BE();
    const uint32_t height = reader.U32BE(), width = reader.U32BE();
    const uint16_t depth = reader.U16BE(), mode = reader.U16BE();
    if (version != 1 || channels < 1 || channels > 56 || height == 0 || width == 0 || height > 30000 || width > 30000)
        InvalidImage(PsdFormatName);
    const bool depthFits =
        mode == modeBitmap ? depth == 1 : (mode == modeIndexed ? depth == 8 : (depth == 8 || depth == 16));
    const int colourChannels = mode == modeRGB ? 3 : mode == modeCMYK ? 4 : 1;
    // Modes above 4 stop here, so the default case of the pixel switch can only be CMYK.
    if (!depthFits || mode > modeCMYK || channels < colourChannels)
        InvalidImage(PsdFormatName);
    CheckImageSize(width, height);

    // The colour mode data: the palette of indexed pictures (256 reds, then greens, then blues).
    const uint32_t modeDataLength = reader.U32BE();
    const uint8_t* modeData = reader.Take(modeDataLength);
    if (mode == modeIndexed && modeDataLength < 768)
        InvalidImage(PsdFormatName);
    // Two sections, each led by its own 32-bit length, lie between the mode data and the merged
    // image.
    reader.Skip(reader.U32BE());
    reader.Skip(reader.U32BE());
    const uint16_t compression = reader.U16BE();
    if (compression > 1)
        InvalidImage(PsdFormatName);

    // Four channels in RGB mode make the fourth alpha; further ones are never decoded.
    const bool alpha = channels > colourChannels;
    const int used = colourChannels + (alpha ? 1 : 0);
    // One-bit rows are padded to whole bytes: 10 pixels take 2 bytes, against 20 at 16 bits.
    const size_t rowBytes = depth == 1 ? (size_t(width) + 7) / 8 : size_t(width) * (depth / 8);
    const size_t rows = size_t(height) * channels;
    // What is left bounds the rows: raw ones take their bytes, a PackBits byte pair yields at most 128.
    const uint64_t left = reader.Left();
    if (compression == 0 ? uint64_t(rowBytes) * rows > left
                         : rows * 2 > left || uint64_t(rowBytes) * rows > (left - rows * 2) * 64)
        throw EReadError();

    // The channels one after another, each row by row; only those used are read. Raw rows are read where they lie.
    std::vector<uint8_t> unpacked;
    const uint8_t* planes;
    if (compression == 0) {
        planes = reader.Take(rowBytes * height * size_t(used));
    } else {
        unpacked.resize(rowBytes * size_t(height) * size_t(used));
        // The table has a count for every row of all channels, so it is taken whole, although the
        // loop stops after the used ones.
        const uint8_t* counts = reader.Take(rows * 2);
        for (size_t r = 0; r < size_t(height) * size_t(used); ++r) {
            const size_t count = size_t((counts[r * 2] << 8) | counts[r * 2 + 1]);
            UnpackRow(reader.Take(count), count, &unpacked[r * rowBytes], rowBytes);
        }
        planes = unpacked.data();
    }
    TDecodedImage decoded;
    decoded.NewImage(int32_t(width), int32_t(height), alpha ? pf32bit : pf24bit);
    const size_t outBytes = alpha ? 4 : 3;
    // One row of the used channels as bytes, 16-bit samples scaled down.
    std::vector<uint8_t> row8(depth == 16 ? size_t(width) * size_t(used) : 0);
    // Five entries cover the largest case, CMYK plus alpha.
    const uint8_t* channel[5] = {};
    for (size_t y = 0; y < height; ++y) {
        for (int c = 0; c < used; ++c) {
            // Planes follow each other: with height 100, row 5 of channel 2 is row 205.
            const uint8_t* row = planes + (size_t(c) * height + y) * rowBytes;
            if (depth == 16) {
                uint8_t* to = &row8[size_t(c) * width];
                for (size_t x = 0; x < width; ++x)
                    to[x] = ScaleToByte(unsigned((row[x * 2] << 8) | row[x * 2 + 1]), 65535);
                row = to;
            }
            channel[c] = row;
        }
        uint8_t* px = decoded.Row(int32_t(y));
        for (size_t x = 0; x < width; ++x, px += outBytes) {
            uint8_t r, g, b;
            switch (mode) {
            case modeBitmap: {
                // The leftmost pixel is the top bit: x = 10 reads bit 5 of byte 1. A set bit is
                // black.
                const bool black = ((channel[0][x / 8] >> (7 - x % 8)) & 1) != 0;
                r = g = b = black ? 0 : 255;
                break;
            }
            case modeGrey:
                r = g = b = channel[0][x];
                break;
            case modeIndexed: {
                const uint8_t i = channel[0][x];
                // Index 5 reads bytes 5, 261 and 517; the 768-byte minimum checked above keeps
                // every index inside.
                r = modeData[i];
                g = modeData[256 + i];
                b = modeData[512 + i];
                break;
            }
            case modeRGB:
                r = channel[0][x];
                g = channel[1][x];
                b = channel[2][x];
                break;
            default: {
                // Stored as 255 minus the ink.
                const unsigned k = channel[3][x];
                // Adding 127 rounds to nearest: 200 with k = 100 gives 20127 / 255 = 78.
                r = static_cast<uint8_t>((channel[0][x] * k + 127) / 255);
                g = static_cast<uint8_t>((channel[1][x] * k + 127) / 255);
                b = static_cast<uint8_t>((channel[2][x] * k + 127) / 255);
                break;
            }
            }
            px[0] = b;
            px[1] = g;
            px[2] = r;
            // One-bit rows hold eight pixels per byte, so indexing them by x would run past the
            // row; such pictures become opaque instead.
            if (alpha)
                px[3] = depth == 1 ? 255 : channel[colourChannels][x];
        }
    }
    image.TakeImage(decoded);
}

} // namespace vx
