// The BMP file format of TBitmap: the reader takes the 12, 40, 52, 56, 108 and 124-byte headers, 1 to 32 bits
// per pixel, uncompressed, run-length encoded (4 and 8 bits) and bit-field pixels, bottom-up or top-down; the
// writer writes 14 + 40-byte headers, uncompressed, bottom-up.
#include "rtl/graphics/Graphics.h"

#include <bit>
#include <cstring>

namespace vx {

namespace {

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;

uint16_t U16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t U32(const uint8_t* p)
{
    // Each byte is widened to 32 unsigned bits before its shift, so a top byte of 0x80 or more
    // never reaches a sign bit. The bytes 36 04 00 00 give 0x436, or 1078.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

[[noreturn]] void Invalid()
{
    throw EInvalidGraphic("Bitmap image is not valid");
}

// Reads count bytes, raising the read error before allocating when the stream has fewer left.
std::vector<uint8_t> ReadBytes(TStream& stream, int64_t count)
{
    if (count < 0 || count > stream.Size() - stream.Position())
        throw EReadError();
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    stream.ReadBuffer(bytes.data(), count);
    return bytes;
}

// One channel of a bit-field pixel scaled to 0..255.
struct TChannel {
    uint32_t Mask = 0;
    int Shift = 0;
    uint32_t Max = 0;

    explicit TChannel(uint32_t mask) : Mask(mask)
    {
        if (mask != 0) {
            // For the mask 0x07E0 Shift is 5 and Max is 0x3F. A zero mask must skip this:
            // countr_zero would give 32, too far to shift a 32-bit value.
            Shift = std::countr_zero(mask);
            Max = mask >> Shift;
        }
    }
    uint8_t Of(uint32_t value) const
    {
        if (Max == 0)
            return 0;
        // With a 5-bit channel Max is 31: a field of 31 gives 255, 16 gives 131 and 0 gives 0, the
        // fraction being cut off.
        return static_cast<uint8_t>(((value & Mask) >> Shift) * 255 / Max);
    }
};

// Run-length decoding into the rows of a pf8bit or pf4bit bitmap that holds zeros (row 0 of the file is the
// bottom one); answers the number of data bytes used, up to and including the end-of-bitmap mark. Pixels that
// runs put beyond the right edge, and rows beyond the top, are dropped.
size_t DecodeRle(const std::vector<uint8_t>& data, bool fourBits, TBitmap& bitmap)
{
    const int64_t width = bitmap.Width(), height = bitmap.Height();
    size_t p = 0;
    int64_t x = 0, y = 0;
    uint8_t* row = height > 0 ? bitmap.ScanLine(static_cast<int32_t>(height - 1)) : nullptr;
    // Moving past the top leaves row null, which makes put drop pixels until the data ends; y
    // never decreases, so there is no way back into the image.
    auto moveTo = [&](int64_t newY) {
        y = newY;
        row = y < height ? bitmap.ScanLine(static_cast<int32_t>(height - 1 - y)) : nullptr;
    };
    auto put = [&](uint8_t index) {
        if (row != nullptr && x < width) {
            if (!fourBits)
                row[x] = index;
            else
                row[x >> 1] |= (x & 1) != 0 ? index & 0x0F : static_cast<uint8_t>(index << 4);
        }
        // Dropped pixels advance x too, so a later skip still counts from the right column.
        ++x;
    };
    while (true) {
        if (p + 2 > data.size()) {
            // Data that stops without an end mark is accepted once the position is above the top
            // row, and is an error before that.
            if (y >= height)
                return p;
            throw EReadError();
        }
        const uint8_t count = data[p], value = data[p + 1];
        p += 2;
        // A nonzero count is a run. At 4 bits the two halves of value alternate, high one first:
        // 05 1A puts 1, A, 1, A, 1.
        if (count > 0) {
            for (int i = 0; i < count; ++i)
                put(fourBits ? ((i & 1) != 0 ? value & 0x0F : value >> 4) : value);
        } else if (value == 0) {
            x = 0;
            moveTo(y + 1);
        } else if (value == 1) {
            return p;
        } else if (value == 2) {
            // A skip carries two more bytes, columns to the right and rows up. x is kept, not
            // reset, and the pixels passed over stay at index 0.
            if (p + 2 > data.size())
                throw EReadError();
            x += data[p];
            moveTo(y + data[p + 1]);
            p += 2;
        } else {
            const size_t bytes = fourBits ? (value + 1) / 2 : value;
            // Literal pixels are padded to an even number of bytes: five 4-bit pixels take 3 bytes
            // and occupy 4. The check below covers the padding too, so p never moves past the end
            // of the data.
            const size_t padded = (bytes + 1) & ~size_t(1);
            if (p + padded > data.size())
                throw EReadError();
            for (int i = 0; i < value; ++i)
                put(fourBits ? ((i & 1) != 0 ? data[p + i / 2] & 0x0F : data[p + i / 2] >> 4) : data[p + i]);
            p += padded;
        }
    }
}

} // namespace

// Headers, masks and palette are read in file order, and the stream must stand at the 'B' of the
// file header. The bitmap is not touched until the fields and the amount of pixel data have been
// checked.
void LoadBitmapFromBmpStream(TBitmap& bitmap, TStream& stream)
{
    const std::vector<uint8_t> fileHeader = ReadBytes(stream, 14);
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M')
        Invalid();
    const uint32_t offBits = U32(&fileHeader[10]);
    const std::vector<uint8_t> sizeField = ReadBytes(stream, 4);
    const uint32_t headerSize = U32(sizeField.data());
    if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
        headerSize != 124)
        Invalid();
    std::vector<uint8_t> header = ReadBytes(stream, headerSize - 4);
    header.insert(header.begin(), sizeField.begin(), sizeField.end());

    int64_t width, height;
    uint32_t bits, compression = BI_RGB, colorsUsed = 0;
    uint32_t masks[4] = {0, 0, 0, 0};
    if (headerSize == 12) {
        width = U16(&header[4]);
        height = static_cast<int16_t>(U16(&header[6]));
        bits = U16(&header[10]);
    } else {
        width = static_cast<int32_t>(U32(&header[4]));
        height = static_cast<int32_t>(U32(&header[8]));
        bits = U16(&header[14]);
        compression = U32(&header[16]);
        colorsUsed = U32(&header[32]);
    }
    int64_t consumed = 14 + headerSize;
    if (compression == BI_BITFIELDS) {
        // A 40-byte header has no room for masks, so they follow it as 12 more bytes; in the
        // larger headers they lie inside, at offset 40.
        if (headerSize == 40) {
            const std::vector<uint8_t> fields = ReadBytes(stream, 12);
            for (int i = 0; i < 3; ++i)
                masks[i] = U32(&fields[i * 4]);
            consumed += 12;
        } else {
            for (int i = 0; i < 3; ++i)
                masks[i] = U32(&header[40 + i * 4]);
        }
    }
    if (headerSize >= 56)
        masks[3] = U32(&header[52]);

    const bool known = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    const bool compressionFits = compression == BI_RGB || (compression == BI_RLE8 && bits == 8) ||
                                 (compression == BI_RLE4 && bits == 4) ||
                                 (compression == BI_BITFIELDS && (bits == 16 || bits == 32));
    const bool rle = compression == BI_RLE8 || compression == BI_RLE4;
    const bool topDown = height < 0;
    if (!known || !compressionFits || width < 0 || (topDown && rle) || colorsUsed > 256)
        Invalid();
    // Held in 64 bits, even a height of -2147483648 can be negated; the size check then sees a
    // positive number.
    if (topDown)
        height = -height;
    CheckImageSize(width, height);

    std::vector<TBGRA> palette;
    if (bits <= 8) {
        // Zero colours used stands for the full table, 256 entries at 8 bits. The 12-byte header
        // goes with entries of 3 bytes, which lack the fourth, ignored byte.
        const uint32_t count = colorsUsed != 0 ? colorsUsed : 1u << bits;
        const int entrySize = headerSize == 12 ? 3 : 4;
        const std::vector<uint8_t> entries = ReadBytes(stream, int64_t(count) * entrySize);
        consumed += int64_t(count) * entrySize;
        for (uint32_t i = 0; i < count; ++i)
            palette.push_back(TBGRA{entries[i * entrySize], entries[i * entrySize + 1], entries[i * entrySize + 2], 0});
    }
    // An offset of 0 means the pixels follow directly. Any other may leave a gap, which is read
    // and dropped, but may not point back into the headers or the palette.
    if (offBits != 0) {
        if (offBits < consumed)
            Invalid();
        ReadBytes(stream, offBits - consumed);
    }

    // The bitmap takes the file's own layout where it has one. 16-bit pixels without masks are
    // 5-5-5; masks other than the 5-6-5 and 5-5-5 sets are widened to 24 bits, or to 32 when there
    // is an alpha mask.
    TPixelFormat format;
    if (bits == 1)
        format = pf1bit;
    else if (bits == 4)
        format = pf4bit;
    else if (bits == 8)
        format = pf8bit;
    else if (bits == 16 && compression == BI_RGB)
        format = pf15bit;
    else if (bits == 16 && masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F)
        format = pf16bit;
    else if (bits == 16 && masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F)
        format = pf15bit;
    else if (bits == 24)
        format = pf24bit;
    else if (bits == 32 || masks[3] != 0)
        format = pf32bit;
    else
        format = pf24bit;

    const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
    if (rle) {
        const int64_t left = stream.Size() - stream.Position();
        const uint32_t sizeImage = U32(&header[20]);
        const int64_t start = stream.Position();
        const std::vector<uint8_t> data = ReadBytes(stream, sizeImage != 0 ? int64_t(sizeImage) : left);
        // A run of two bytes gives at most 255 pixels. Skips and an early end of the bitmap leave pixels at index 0
        // without data, as much as the bound of unbacked pixels allows.
        CheckImageData(w, h, (static_cast<int64_t>(data.size()) + 1) / 2 * 255 + UnbackedImagePixels(bits));
        // Decoded aside, so that a file that fails leaves the bitmap as it was.
        TBitmap decoded;
        decoded.NewImage(w, h, format, palette);
        const size_t used = DecodeRle(data, compression == BI_RLE4, decoded);
        // Without a stated size everything left was read, so the stream goes back to just after
        // the bytes the decoder used, and data behind the bitmap can still be read.
        if (sizeImage == 0)
            stream.SetPosition(start + static_cast<int64_t>(used));
        bitmap.TakeImage(decoded);
        return;
    }

    const int64_t stride = BytesPerScanline(width, bits);
    // Checked before NewImage, so a file with too few pixel bytes leaves the bitmap as it was.
    if (stride * height > stream.Size() - stream.Position())
        throw EReadError();
    bitmap.NewImage(w, h, format, palette);
    // Uncompressed pixels and the two standard 16-bit layouts are stored as the file has them: the rows are read
    // straight into the bitmap. Other bit fields go through one row at a time.
    const bool raw = compression == BI_RGB || format == pf15bit || format == pf16bit;
    const TChannel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    // The row buffer is sized only for rows the stream holds: a bitmap of no rows may claim any width.
    std::vector<uint8_t> source(raw || h == 0 ? 0 : static_cast<size_t>(stride));
    for (int32_t y = 0; stride > 0 && y < h; ++y) {
        // File row 0 is the bottom one unless the height was negative: with h 3, rows 0, 1, 2 land
        // in 2, 1, 0.
        const int32_t target = topDown ? y : h - 1 - y;
        if (raw) {
            stream.ReadBuffer(bitmap.ScanLine(target), stride);
            continue;
        }
        stream.ReadBuffer(source.data(), stride);
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t value = bits == 16 ? U16(&source[size_t(x) * 2]) : U32(&source[size_t(x) * 4]);
            bitmap.SetPixelBGRA(
                x, target,
                TBGRA{blue.Of(value), green.Of(value), red.Of(value), masks[3] != 0 ? alpha.Of(value) : uint8_t(255)});
        }
    }
}

// Builds the whole file in memory and writes it with one call. Bytes not set below, such as the
// fourth byte of a palette entry and the unused header fields, stay zero from the vector.
void SaveBitmapToBmpStream(const TBitmap& bitmap, TStream& stream)
{
    const TPixelFormat format = bitmap.PixelFormat();
    int bits;
    switch (format) {
    case pf1bit:
        bits = 1;
        break;
    case pf4bit:
        bits = 4;
        break;
    case pf8bit:
        bits = 8;
        break;
    case pf15bit:
        bits = 16;
        break;
    // 16-bit BI_RGB pixels are 5-5-5, and 5-6-5 would need masks, which this writer does not
    // write, so these pixels are widened to 24 bits.
    case pf16bit:
    case pf24bit:
        bits = 24;
        break;
    default:
        bits = 32;
        break;
    }
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    const int64_t stride = BytesPerScanline(w, bits);
    const int64_t paletteBytes = bits <= 8 ? (int64_t(1) << bits) * 4 : 0;
    // 14 + 40 header bytes, then the palette: 62 at 1 bit, 118 at 4, 1078 at 8 and 54 above that.
    const int64_t offBits = 54 + paletteBytes;
    const int64_t fileSize = offBits + stride * h;
    std::vector<uint8_t> out(static_cast<size_t>(fileSize));
    auto put16 = [&](size_t at, uint32_t v) {
        out[at] = uint8_t(v);
        out[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, uint32_t(fileSize));
    put32(10, uint32_t(offBits));
    put32(14, 40);
    put32(18, uint32_t(w));
    // A positive height marks the rows as bottom-up, which the row order below must match.
    put32(22, uint32_t(h));
    put16(26, 1);
    put16(28, uint32_t(bits));
    put32(30, 0);
    put32(34, uint32_t(stride * h));
    for (size_t i = 0; i < bitmap.Palette().size() && bits <= 8; ++i) {
        const TBGRA& entry = bitmap.Palette()[i];
        out[54 + i * 4] = entry.B;
        out[54 + i * 4 + 1] = entry.G;
        out[54 + i * 4 + 2] = entry.R;
    }
    for (int32_t y = 0; stride > 0 && y < h; ++y) {
        // The top row goes last: with h 2 and a stride of 12, row 0 starts at offBits + 12 and row
        // 1 at offBits.
        uint8_t* target = &out[size_t(offBits + (h - 1 - y) * stride)];
        if (format == pf16bit) {
            for (int32_t x = 0; x < w; ++x) {
                const TBGRA pixel = bitmap.GetPixelBGRA(x, y);
                target[x * 3] = pixel.B;
                target[x * 3 + 1] = pixel.G;
                target[x * 3 + 2] = pixel.R;
            }
        } else {
            std::memcpy(target, bitmap.ScanLine(y), size_t(stride));
        }
    }
    stream.WriteBuffer(out.data(), fileSize);
}

} // namespace vx
