/*
 * Converts DirectDraw surface files to bitmaps and back. ReadDds checks the signature and header
 * through a bounds-checked reader, then either expands 4 × 4 blocks with DecodeDxtBlock or cuts
 * masked fields out of plain pixels with one TChannel per channel. Both paths fill a local image
 * that replaces the caller's only when complete, so an error raised on the way leaves the caller's
 * image as it was. WriteDds has a single layout, 32-bit pixels with an alpha mask.
 */
#include "rtl/graphics/ImagingDDS.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vx {

namespace {

constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_RGB = 0x40;
constexpr uint32_t DDPF_LUMINANCE = 0x20000;

constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

// A mask's field of a pixel, scaled to 0..255.
struct TChannel {
    uint32_t Mask = 0;
    int Shift = 0;
    uint32_t Max = 0;
    // Mask 0xF800 gives Shift 11 and Max 31. A zero mask keeps Max at 0, which marks the channel
    // as absent, and skips a shift by 32, which would be undefined.
    explicit TChannel(uint32_t mask) : Mask(mask)
    {
        if (mask != 0) {
            Shift = std::countr_zero(mask);
            Max = mask >> Shift;
        }
    }
    // Max is tested first because ScaleToByte divides by it. With mask 0x07E0 a field of 32
    // becomes (32 * 255 + 31) / 63 = 130.
    uint8_t Of(uint32_t pixel, uint8_t absent) const
    {
        return Max == 0 ? absent : ScaleToByte((pixel & Mask) >> Shift, Max);
    }
};

// Builds the four B, G, R, A colours that a block's 2-bit indexes choose from. With fourColours,
// or when c0 is the larger raw value, the last two lie at thirds between the stored ones;
// otherwise they are the midpoint and transparent black.
void Colors565(const uint8_t* block, bool fourColours, uint8_t colours[4][4])
{
    const unsigned c0 = block[0] | (block[1] << 8), c1 = block[2] | (block[3] << 8);
    auto expand = [](unsigned c, uint8_t out[4]) {
        const unsigned r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
        // The top bits are repeated at the bottom so that the full range is reached: 31 becomes
        // 248 | 7 = 255, 16 becomes 128 | 4 = 132.
        out[0] = static_cast<uint8_t>((b << 3) | (b >> 2));
        out[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
        out[2] = static_cast<uint8_t>((r << 3) | (r >> 2));
        out[3] = 255;
    };
    expand(c0, colours[0]);
    expand(c1, colours[1]);
    for (int i = 0; i < 3; ++i) {
        const unsigned a = colours[0][i], b = colours[1][i];
        if (fourColours || c0 > c1) {
            colours[2][i] = static_cast<uint8_t>((2 * a + b) / 3);
            colours[3][i] = static_cast<uint8_t>((a + 2 * b) / 3);
        } else {
            colours[2][i] = static_cast<uint8_t>((a + b) / 2);
            colours[3][i] = 0;
        }
    }
    colours[2][3] = 255;
    colours[3][3] = fourColours || c0 > c1 ? 255 : 0;
}

} // namespace

// Colours are written first with the alpha of their table entry; for DXT3 and DXT5 the alpha bytes
// are then overwritten from the block's first eight bytes.
void DecodeDxtBlock(int dxt, const uint8_t* block, uint8_t out[64])
{
    const uint8_t* colourBlock = dxt == 1 ? block : block + 8;
    uint8_t colours[4][4];
    Colors565(colourBlock, dxt != 1, colours);
    const uint32_t indices = uint32_t(colourBlock[4]) | (uint32_t(colourBlock[5]) << 8) |
                             (uint32_t(colourBlock[6]) << 16) | (uint32_t(colourBlock[7]) << 24);
    for (int i = 0; i < 16; ++i)
        std::memcpy(out + i * 4, colours[(indices >> (2 * i)) & 3], 4);
    if (dxt == 3) {
        for (int i = 0; i < 16; ++i) {
            // Two pixels share a byte, the low half first. Multiplying by 17 maps 0..15 evenly
            // onto 0..255.
            const unsigned a = (block[i / 2] >> (4 * (i & 1))) & 15;
            out[i * 4 + 3] = static_cast<uint8_t>(a * 17);
        }
    } else if (dxt == 5) {
        const unsigned a0 = block[0], a1 = block[1];
        uint8_t alphas[8] = {static_cast<uint8_t>(a0), static_cast<uint8_t>(a1)};
        // The order of the two end values selects the table: 200 and 60 give six steps between
        // them, the first (6 * 200 + 60) / 7 = 180; 60 and 200 give four, the first 88, plus fixed
        // 0 and 255.
        if (a0 > a1) {
            for (unsigned i = 1; i <= 6; ++i)
                alphas[i + 1] = static_cast<uint8_t>(((7 - i) * a0 + i * a1) / 7);
        } else {
            for (unsigned i = 1; i <= 4; ++i)
                alphas[i + 1] = static_cast<uint8_t>(((5 - i) * a0 + i * a1) / 5);
            alphas[6] = 0;
            alphas[7] = 255;
        }
        // The 3-bit indexes cross byte borders (pixel 2 uses bits 6 to 8), so all 48 bits are
        // gathered before any index is cut out.
        uint64_t bits = 0;
        for (int i = 0; i < 6; ++i)
            bits |= uint64_t(block[2 + i]) << (8 * i);
        for (int i = 0; i < 16; ++i)
            out[i * 4 + 3] = alphas[(bits >> (3 * i)) & 7];
    }
}

bool IsDdsFile(const uint8_t* data, size_t size)
{
    return size >= 4 && std::memcmp(data, "DDS ", 4) == 0;
}

void ReadDds(const uint8_t* data, size_t size, TDecodedImage& image)
{
    TByteReader reader(data, size);
    if (!IsDdsFile(data, size))
        InvalidImage(DdsFormatName);
    reader.Skip(4);
    const uint32_t headerSize = reader.U32LE();
    reader.U32LE();
    // Height precedes width in the file. The declarators of one declaration are evaluated left to
    // right, so the reads keep the file's order.
    const uint32_t height = reader.U32LE(), width = reader.U32LE();
    reader.Skip(4 + 4 + 4 + 44);
    const uint32_t formatSize = reader.U32LE(), formatFlags = reader.U32LE(), fourCC = reader.U32LE();
    const uint32_t bitCount = reader.U32LE();
    const uint32_t rMask = reader.U32LE(), gMask = reader.U32LE(), bMask = reader.U32LE(), aMask = reader.U32LE();
    // Leaves the reader at byte 128, where the pixels start.
    reader.Skip(20);
    if (headerSize != 124 || formatSize != 32 || width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        InvalidImage(DdsFormatName);
    CheckImageSize(width, height);
    const size_t w = width, h = height;

    int dxt = 0;
    if ((formatFlags & DDPF_FOURCC) != 0) {
        if (fourCC == FourCC('D', 'X', 'T', '1'))
            dxt = 1;
        else if (fourCC == FourCC('D', 'X', 'T', '3'))
            dxt = 3;
        else if (fourCC == FourCC('D', 'X', 'T', '5'))
            dxt = 5;
        else
            InvalidImage(DdsFormatName);
    }
    TDecodedImage decoded;
    if (dxt != 0) {
        const size_t blockBytes = dxt == 1 ? 8 : 16;
        const size_t blocksWide = (w + 3) / 4, blocksHigh = (h + 3) / 4;
        // Tested before NewImage, so a short file that claims a large picture fails before the
        // pixels are allocated.
        if (uint64_t(blocksWide) * blocksHigh > reader.Left() / blockBytes)
            throw EReadError();
        decoded.NewImage(int32_t(w), int32_t(h), pf32bit);
        uint8_t pixels[64];
        for (size_t by = 0; by < blocksHigh; ++by) {
            for (size_t bx = 0; bx < blocksWide; ++bx) {
                DecodeDxtBlock(dxt, reader.Take(blockBytes), pixels);
                for (size_t y = 0; y < 4 && by * 4 + y < h; ++y) {
                    // Blocks at the right edge are clipped: a width of 5 has two blocks per row,
                    // and the second gives one column.
                    const size_t columns = std::min<size_t>(4, w - bx * 4);
                    std::memcpy(decoded.Row(int32_t(by * 4 + y)) + bx * 16, pixels + y * 16, columns * 4);
                }
            }
        }
        image.TakeImage(decoded);
        return;
    }

    const bool rgb = (formatFlags & DDPF_RGB) != 0, luminance = (formatFlags & DDPF_LUMINANCE) != 0;
    if (!(rgb || luminance) || (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32))
        InvalidImage(DdsFormatName);
    const bool alpha = (formatFlags & DDPF_ALPHAPIXELS) != 0 && aMask != 0;
    const size_t pixelBytes = bitCount / 8;
    if (uint64_t(w) * h > reader.Left() / pixelBytes)
        throw EReadError();
    const TChannel r(rMask), g(gMask), b(bMask), a(alpha ? aMask : 0);
    // Luminance is held in the red mask, so the green and blue masks matter only for colour.
    if (r.Max == 0 || (rgb && (g.Max == 0 || b.Max == 0)))
        InvalidImage(DdsFormatName);
    decoded.NewImage(int32_t(w), int32_t(h), alpha ? pf32bit : pf24bit);
    const size_t outBytes = alpha ? 4 : 3;
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* in = reader.Take(w * pixelBytes);
        uint8_t* row = decoded.Row(int32_t(y));
        for (size_t x = 0; x < w; ++x, in += pixelBytes, row += outBytes) {
            uint32_t v = 0;
            for (size_t i = 0; i < pixelBytes; ++i)
                v |= uint32_t(in[i]) << (8 * i);
            if (rgb) {
                row[0] = b.Of(v, 0);
                row[1] = g.Of(v, 0);
                row[2] = r.Of(v, 0);
            } else {
                row[0] = row[1] = row[2] = r.Of(v, 0);
            }
            if (alpha)
                row[3] = a.Of(v, 255);
        }
    }
    image.TakeImage(decoded);
}

// Writes a 128-byte header and then the rows unpadded. The alpha mask can be declared for every
// bitmap because BitmapBGRA gives 255 where the source is not 32-bit.
TImagingBytes WriteDds(const TBitmap& bitmap)
{
    if (bitmap.Empty())
        throw EInvalidGraphicOperation("Cannot save an empty DirectDraw Surface image");
    const TImagingBytes pixels = BitmapBGRA(bitmap);
    const uint32_t w = uint32_t(bitmap.Width()), h = uint32_t(bitmap.Height());
    TImagingBytes out = {'D', 'D', 'S', ' '};
    PutU32LE(out, 124);
    // Caps, height, width, pitch and pixel format are given.
    PutU32LE(out, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000);
    PutU32LE(out, h);
    PutU32LE(out, w);
    PutU32LE(out, w * 4);
    PutU32LE(out, 0);
    PutU32LE(out, 0);
    out.resize(out.size() + 44, 0);
    PutU32LE(out, 32);
    PutU32LE(out, DDPF_ALPHAPIXELS | DDPF_RGB);
    PutU32LE(out, 0);
    PutU32LE(out, 32);
    PutU32LE(out, 0x00FF0000);
    PutU32LE(out, 0x0000FF00);
    PutU32LE(out, 0x000000FF);
    PutU32LE(out, 0xFF000000);
    // A plain texture.
    PutU32LE(out, 0x1000);
    out.resize(out.size() + 16, 0);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

} // namespace vx
