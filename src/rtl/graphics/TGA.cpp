/*
 * Turns Targa bytes into B, G, R or B, G, R, A pixels and writes bitmaps back as uncompressed type
 * 2 files. ParseHeader's fields decide how ReadTarga steps over the identification bytes and
 * colour map, unpacks run-length packets and places rows and columns. ReadTarga works on a block
 * of memory and reports the bytes it used; TTGAImage::LoadFromStream first checks for the narrower
 * set of kinds it accepts, then calls it and sets the stream just behind the picture.
 */
#include "rtl/graphics/TGA.h"

#include "rtl/graphics/RtlGraphicsUnitSections.h"

#include <algorithm>
#include <cstring>

namespace vx {

namespace {

// The 18-byte file header.
struct TTGAHeader {
    uint8_t IdLength;
    uint8_t ColorMapType;
    uint8_t ImageType;
    // The pixel value that stands for the first stored map entry: with 16 here, a pixel of 18
    // takes entry 2.
    uint16_t ColorMapFirst;
    uint16_t ColorMapLength;
    uint8_t ColorMapEntryBits;
    uint16_t Width;
    uint16_t Height;
    uint8_t PixelDepth;
    // Bits 0 to 3 count the alpha bits, 0x10 set means columns run right to left, 0x20 set means
    // rows run top to bottom.
    uint8_t ImageDescriptor;
};

// Needs 18 readable bytes at b. The fields are put together byte by byte, low byte first, so
// neither the struct's padding nor the host's byte order matters; bytes 8 to 11, the picture's
// origin, are passed over.
TTGAHeader ParseHeader(const uint8_t* b)
{
    TTGAHeader h;
    h.IdLength = b[0];
    h.ColorMapType = b[1];
    h.ImageType = b[2];
    h.ColorMapFirst = static_cast<uint16_t>(b[3] | (b[4] << 8));
    h.ColorMapLength = static_cast<uint16_t>(b[5] | (b[6] << 8));
    h.ColorMapEntryBits = b[7];
    h.Width = static_cast<uint16_t>(b[12] | (b[13] << 8));
    h.Height = static_cast<uint16_t>(b[14] | (b[15] << 8));
    h.PixelDepth = b[16];
    h.ImageDescriptor = b[17];
    return h;
}

bool ColorMapped(uint8_t type)
{
    return type == 1 || type == 9;
}

bool Grey(uint8_t type)
{
    return type == 3 || type == 11;
}

// Type 0 holds no pixels, so its depth is not judged. An unknown type is measured as true colour,
// which is why both callers test the type themselves.
bool DepthFits(const TTGAHeader& h)
{
    if (h.ImageType == 0)
        return true;
    if (ColorMapped(h.ImageType))
        return h.PixelDepth == 8 || h.PixelDepth == 16;
    if (Grey(h.ImageType))
        return h.PixelDepth == 8 || h.PixelDepth == 16;
    return h.PixelDepth == 15 || h.PixelDepth == 16 || h.PixelDepth == 24 || h.PixelDepth == 32;
}

// Repeats the top three bits below the five, so the range is filled: 31 gives 248 + 7 = 255, 16
// gives 128 + 4 = 132 and 0 stays 0.
uint8_t Expand5(unsigned v)
{
    return static_cast<uint8_t>((v << 3) | (v >> 2));
}

// A colour of 15, 16, 24 or 32 bits as B, G, R, A; the top bit of a 16-bit colour is its alpha when alpha is kept.
TBGRA DirectColor(const uint8_t* p, int bits, bool alpha16)
{
    // Two bytes, low one first, with five bits each for blue, green and red from the bottom:
    // 0x7C00 is pure red. At 15 bits the top bit is ignored and the colour is opaque.
    if (bits <= 16) {
        const unsigned v = p[0] | (p[1] << 8);
        return TBGRA{Expand5(v & 31), Expand5((v >> 5) & 31), Expand5((v >> 10) & 31),
                     static_cast<uint8_t>(bits == 16 && alpha16 ? ((v & 0x8000) != 0 ? 255 : 0) : 255)};
    }
    return TBGRA{p[0], p[1], p[2], static_cast<uint8_t>(bits == 32 ? p[3] : 255)};
}

} // namespace

// Stricter than ReadTarga on purpose of detection: type 0 and empty sizes, which ReadTarga lets
// through, are refused here. Fewer than 18 bytes answer false before the header is parsed.
bool IsPlausibleTarga(const uint8_t* data, size_t size)
{
    if (size < 18)
        return false;
    const TTGAHeader h = ParseHeader(data);
    const bool knownType = h.ImageType == 1 || h.ImageType == 2 || h.ImageType == 3 || h.ImageType == 9 ||
                           h.ImageType == 10 || h.ImageType == 11;
    if (!knownType || h.ColorMapType > 1 || !DepthFits(h) || h.Width == 0 || h.Height == 0)
        return false;
    if (h.ColorMapType == 1 && !(h.ColorMapEntryBits == 15 || h.ColorMapEntryBits == 16 || h.ColorMapEntryBits == 24 ||
                                 h.ColorMapEntryBits == 32))
        return false;
    return !ColorMapped(h.ImageType) || h.ColorMapType == 1;
}

size_t ReadTarga(const uint8_t* data, size_t size, TDecodedImage& image)
{
    TByteReader reader(data, size);
    const TTGAHeader h = ParseHeader(reader.Take(18));
    if (h.ColorMapType > 1 || !DepthFits(h) || (ColorMapped(h.ImageType) && h.ColorMapType != 1))
        InvalidImage(TargaFormatName);
    const bool knownType = h.ImageType <= 3 || (h.ImageType >= 9 && h.ImageType <= 11);
    if (!knownType)
        InvalidImage(TargaFormatName);
    reader.Skip(h.IdLength);
    const int alphaBits = h.ImageDescriptor & 0x0F;

    // The colour map, also skipped by pictures that do not use it.
    std::vector<TBGRA> map;
    bool mapAlpha = false;
    if (h.ColorMapType == 1) {
        const int entryBits = h.ColorMapEntryBits;
        if (entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32)
            InvalidImage(TargaFormatName);
        // Rounded up to whole bytes: 15 and 16 bits take two, 24 take three, 32 take four.
        const size_t entryBytes = size_t(entryBits + 7) / 8;
        // Taken even when the pixels are no indices, since the reader must stand behind the map
        // before the pixel data begins.
        const uint8_t* entries = reader.Take(entryBytes * h.ColorMapLength);
        if (ColorMapped(h.ImageType)) {
            mapAlpha = entryBits == 32 || (entryBits == 16 && alphaBits > 0);
            map.reserve(h.ColorMapLength);
            for (size_t i = 0; i < h.ColorMapLength; ++i)
                map.push_back(DirectColor(entries + i * entryBytes, entryBits, alphaBits > 0));
        }
    }
    // Grey of 16 bits is a grey byte followed by an alpha byte, so it needs no alpha bits in the
    // descriptor; a 16-bit colour does.
    const bool alpha = ColorMapped(h.ImageType) ? mapAlpha
                       : Grey(h.ImageType)      ? h.PixelDepth == 16
                                                : h.PixelDepth == 32 || (h.PixelDepth == 16 && alphaBits > 0);
    const TPixelFormat format = alpha || (h.ImageType == 0 && h.PixelDepth == 32) ? pf32bit : pf24bit;
    // A file without picture data gives an empty image, and the bytes used end behind the colour
    // map.
    if (h.ImageType == 0) {
        image.NewImage(0, 0, format);
        return reader.Position();
    }

    const size_t pixelSize = size_t(h.PixelDepth + 7) / 8;
    // Widened before multiplying: 65535 by 65535 is 4294836225, more than a signed 32-bit product
    // can hold.
    const int64_t pixels = int64_t(h.Width) * h.Height;
    const bool rle = h.ImageType >= 9;
    // Raw pixels must all be there; a run-length packet yields at most 128 pixels per byte it takes.
    if ((!rle && uint64_t(pixels) * pixelSize > reader.Left()) || (rle && uint64_t(pixels) > reader.Left() * 128))
        throw EReadError();
    // This and the test of the bytes left come before the buffers are sized, so a header alone
    // cannot cause a huge allocation.
    CheckImageSize(h.Width, h.Height);
    std::vector<uint8_t> unpacked;
    const uint8_t* stored;
    if (!rle) {
        stored = reader.Take(size_t(pixels) * pixelSize);
    } else {
        // Packets: a header byte h, count (h and 0x7F) + 1; bit 7 set: one pixel repeated, else count pixels. A
        // packet running past the picture is cut at its end.
        unpacked.resize(size_t(pixels) * pixelSize);
        // Grows by whole pixels, as does the buffer's size, so the loop ends exactly at the
        // buffer's end.
        size_t out = 0;
        while (out < unpacked.size()) {
            const uint8_t packet = reader.U8();
            const size_t count = (packet & 0x7F) + 1u;
            // Header byte 0x84 means one pixel five times; with three pixels still to fill, used
            // is 3.
            const size_t used = std::min(count, (unpacked.size() - out) / pixelSize);
            if ((packet & 0x80) != 0) {
                const uint8_t* value = reader.Take(pixelSize);
                for (size_t i = 0; i < used; ++i, out += pixelSize)
                    std::memcpy(&unpacked[out], value, pixelSize);
            } else {
                // The whole packet is taken though perhaps not all is copied, so the position
                // returned lies behind it.
                const uint8_t* values = reader.Take(count * pixelSize);
                std::memcpy(&unpacked[out], values, used * pixelSize);
                out += used * pixelSize;
            }
        }
        stored = unpacked.data();
    }

    // Filled apart from the caller's image, which stays untouched if a pixel's map index turns out
    // invalid.
    TDecodedImage decoded;
    decoded.NewImage(h.Width, h.Height, format);
    const bool bottomUp = (h.ImageDescriptor & 0x20) == 0;
    const bool rightToLeft = (h.ImageDescriptor & 0x10) != 0;
    const size_t outSize = format == pf32bit ? 4 : 3;
    for (int32_t k = 0; k < h.Height; ++k) {
        // With three rows stored bottom-up, the first one read goes to row 2.
        uint8_t* row = decoded.Row(bottomUp ? h.Height - 1 - k : k);
        const uint8_t* in = stored + size_t(k) * h.Width * pixelSize;
        for (int32_t i = 0; i < h.Width; ++i, in += pixelSize) {
            TBGRA c;
            if (ColorMapped(h.ImageType)) {
                const unsigned index = pixelSize == 1 ? in[0] : unsigned(in[0] | (in[1] << 8));
                // The lower bound is tested first because the unsigned subtraction would wrap
                // below it. A map of 4 entries starting at 16 accepts 16 to 19.
                if (index < h.ColorMapFirst || index - h.ColorMapFirst >= map.size())
                    InvalidImage(TargaFormatName);
                c = map[index - h.ColorMapFirst];
            } else if (Grey(h.ImageType)) {
                c = TBGRA{in[0], in[0], in[0], static_cast<uint8_t>(pixelSize == 2 ? in[1] : 255)};
            } else {
                c = DirectColor(in, h.PixelDepth, alphaBits > 0);
            }
            uint8_t* px = row + size_t(rightToLeft ? h.Width - 1 - i : i) * outSize;
            px[0] = c.B;
            px[1] = c.G;
            px[2] = c.R;
            if (outSize == 4)
                px[3] = c.A;
        }
    }
    image.TakeImage(decoded);
    return reader.Position();
}

TImagingBytes WriteTarga32(const TBitmap& bitmap)
{
    // The header has two bytes for each side, so a larger size would be cut silently.
    if (bitmap.Width() > 65535 || bitmap.Height() > 65535)
        throw EInvalidGraphicOperation("A Targa image is at most 65535 pixels wide and high");
    const size_t w = size_t(bitmap.Width()), h = size_t(bitmap.Height());
    TImagingBytes out(18, 0);
    out[2] = 2;
    out[12] = static_cast<uint8_t>(w);
    out[13] = static_cast<uint8_t>(w >> 8);
    out[14] = static_cast<uint8_t>(h);
    out[15] = static_cast<uint8_t>(h >> 8);
    out[16] = 32;
    // Eight alpha bits; the origin bits stay clear, which makes the rows bottom-up and is why they
    // are copied last to first.
    out[17] = 8;
    out.resize(18 + w * h * 4);
    // A 32-bit bitmap already holds its rows as B, G, R, A; other depths go through BitmapBGRA's
    // converted copy, whose rows lie top-down without gaps.
    if (bitmap.BitsPerPixel() == 32) {
        for (size_t k = 0; k < h; ++k)
            std::memcpy(&out[18 + k * w * 4], bitmap.ScanLine(int32_t(h - 1 - k)), w * 4);
        return out;
    }
    const TImagingBytes pixels = BitmapBGRA(bitmap);
    for (size_t k = 0; k < h; ++k)
        std::memcpy(&out[18 + k * w * 4], &pixels[(h - 1 - k) * w * 4], w * 4);
    return out;
}

// Reads the header once just to refuse, with ETGAException, kinds that ReadTarga would accept,
// such as grey or 16-bit pictures.
void TTGAImage::LoadFromStream(TStream& stream)
{
    uint8_t bytes[18];
    const int64_t start = stream.Position();
    stream.ReadBuffer(bytes, 18);
    const TTGAHeader header = ParseHeader(bytes);
    if (header.ColorMapType != 0)
        throw ETGAException("ColorMapped TGA unsupported");
    if (header.PixelDepth != 24 && header.PixelDepth != 32)
        throw ETGAException("Unsupported TGA ImageType");
    if (header.ImageType != 0 && header.ImageType != 2 && header.ImageType != 10)
        throw ETGAException("Unsupported TGA ImageType " + IntToStr(header.ImageType));
    // ReadTarga parses the header again, so the data has to start at the file's first byte.
    stream.SetPosition(start);
    const std::vector<uint8_t> data = ReadRemainingBytes(stream);
    TDecodedImage decoded;
    const size_t used = ReadTarga(data.data(), data.size(), decoded);
    // Reading the remaining bytes ran past the picture; data that follows it in the stream must
    // stay readable.
    stream.SetPosition(start + static_cast<int64_t>(used));
    TakeImage(decoded);
    Changed(this);
}

void TTGAImage::SaveToStream(TStream& stream)
{
    const int32_t bits = BitsPerPixel();
    // A device-format bitmap passes too, provided its actual depth is 24 or 32 bits.
    if ((PixelFormat() != pf24bit && PixelFormat() != pf32bit && PixelFormat() != pfDevice) ||
        (bits != 24 && bits != 32))
        throw ETGAException("Unsupported Bitmap format");
    const int32_t w = Width(), h = Height();
    // The file's rows are packed without padding: five pixels of 24 bits take 15 bytes.
    const size_t rowSize = static_cast<size_t>(w) * (bits / 8);
    std::vector<uint8_t> out(18 + rowSize * static_cast<size_t>(h));
    out[2] = 2;
    out[12] = static_cast<uint8_t>(w);
    out[13] = static_cast<uint8_t>(w >> 8);
    out[14] = static_cast<uint8_t>(h);
    out[15] = static_cast<uint8_t>(h >> 8);
    out[16] = static_cast<uint8_t>(bits);
    // Byte 17 was left zero, meaning bottom-up, so the bitmap's last row is written first.
    for (int32_t k = 0; k < h; ++k)
        std::memcpy(&out[18 + static_cast<size_t>(k) * rowSize], ScanLine(h - 1 - k), rowSize);
    stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

void TGAInitialization()
{
    RegisterClass(TTGAImage::StaticClass());
    TPicture::RegisterFileFormat("tga", "Targa", TTGAImage::StaticClass());
}

// Takes back the two registrations in reverse order, the file format before the class.
void TGAFinalization()
{
    TPicture::UnregisterGraphicClass(TTGAImage::StaticClass());
    UnRegisterClass(TTGAImage::StaticClass());
}

} // namespace vx
