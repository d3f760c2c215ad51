/*
 * Decodes the portable map formats, P1 to P7 and the float maps PF and Pf, into 24-bit or 32-bit
 * pixels, and writes a bitmap in the raw form of a chosen kind. The second byte of the file
 * selects the reading path. THeaderScanner takes the header's text from the same TByteReader that
 * later delivers the samples, so the header must be read completely and in order before any row is
 * taken. Sizes are checked against the bytes left before an image is allocated, and the result is
 * handed to the caller only once all of it has been decoded.
 */
#include "rtl/graphics/ImagingPNM.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace vx {

namespace {

const char* NameOf(TPnmKind kind)
{
    switch (kind) {
    case TPnmKind::Pbm:
        return "Portable Bit Map";
    case TPnmKind::Pgm:
        return "Portable Gray Map";
    case TPnmKind::Ppm:
        return "Portable Pixel Map";
    case TPnmKind::Pam:
        return "Portable Arbitrary Map";
    default:
        return "Portable Float Map";
    }
}

bool IsSpace(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The header's text: tokens between white space and comments from "#" to the end of the line.
class THeaderScanner {
public:
    // Keeps a reference to the reader, not a copy: what is scanned here is gone for the caller
    // too, and the reader must outlive the scanner. The name is used for error messages.
    THeaderScanner(TByteReader& reader, const char* name) : FReader(reader), FName(name) {}

    // Stops at the first byte that is neither blank nor part of a comment. Reaching the end of the
    // data is no error here; the next read has to deal with it.
    void SkipSpaceAndComments()
    {
        while (FReader.Left() > 0) {
            const uint8_t c = FReader.Data()[FReader.Position()];
            if (c == '#') {
                while (FReader.Left() > 0 && FReader.U8() != '\n') {
                }
            } else if (IsSpace(c)) {
                FReader.Skip(1);
            } else {
                return;
            }
        }
    }

    // Leaves the byte that ended the token unread, which EndOfHeader depends on. A "#" ends a
    // token as well, so "12#x" yields "12". An empty token can only mean that the data has run
    // out.
    std::string Token()
    {
        SkipSpaceAndComments();
        std::string token;
        while (FReader.Left() > 0 && !IsSpace(FReader.Data()[FReader.Position()]) &&
               FReader.Data()[FReader.Position()] != '#')
            token.push_back(static_cast<char>(FReader.U8()));
        if (token.empty())
            throw EReadError();
        return token;
    }

    // A decimal number of at most 10 digits within 0..max.
    uint32_t Number(uint32_t max)
    {
        // The limit of 10 characters keeps the sum below 10^10, far from overflowing 64 bits.
        // Leading zeros count towards it, and a sign is refused like any other character that is
        // not a digit.
        const std::string token = Token();
        if (token.size() > 10)
            InvalidImage(FName);
        uint64_t v = 0;
        for (char c : token) {
            if (c < '0' || c > '9')
                InvalidImage(FName);
            v = v * 10 + uint64_t(c - '0');
        }
        if (v > max)
            InvalidImage(FName);
        return static_cast<uint32_t>(v);
    }

    // The one white-space byte that ends a raw header.
    void EndOfHeader()
    {
        // Exactly one byte is taken. Skipping more blanks would eat samples, since a first pixel
        // byte of 0x20 or 0x0A looks like white space.
        if (!IsSpace(FReader.U8()))
            InvalidImage(FName);
    }

private:
    TByteReader& FReader;
    const char* FName;
};

// What a header says about the samples. Channels includes alpha, and the MaxValue of 1 stays in
// force for PBM, whose header has no such field.
struct TLayout {
    int32_t Width = 0;
    int32_t Height = 0;
    uint32_t MaxValue = 1;
    int Channels = 1;
    bool Alpha = false;
    // Black-and-white samples with 1 as white (PAM) rather than black (PBM).
    bool OneIsWhite = false;
};

// Refuses empty pictures and those too large for the data. The second argument is the number of
// bits a pixel takes and must not be 0: with 24 bits and 3000 bytes left, at most 3000 * 8 / 24 =
// 1000 pixels can follow. Capping the bytes at 2^40 keeps the multiplication by 8 from
// overflowing.
void CheckSize(const TLayout& layout, uint64_t bytesPerPixelTimes8, size_t left, const char* name)
{
    if (layout.Width == 0 || layout.Height == 0)
        InvalidImage(name);
    CheckImageSize(layout.Width, layout.Height);
    // Each pixel takes at least bytesPerPixelTimes8 / 8 bytes of what is left.
    CheckImageData(layout.Width, layout.Height,
                   static_cast<int64_t>(std::min<uint64_t>(left, uint64_t(1) << 40) * 8 / bytesPerPixelTimes8));
}

void NewImageFor(TDecodedImage& image, const TLayout& layout)
{
    image.NewImage(layout.Width, layout.Height, layout.Alpha ? pf32bit : pf24bit);
}

// Stores one pixel whose samples come as grey or red, green, blue, with alpha last if there is
// any. The alpha flag must be the one the image was created with, because it sets the pixel size
// of 4 or 3 bytes.
void StorePixel(TDecodedImage& image, bool alpha, int32_t x, int32_t y, const uint8_t* v, int channels)
{
    uint8_t* p = image.Row(y) + size_t(x) * (alpha ? 4 : 3);
    if (channels >= 3) {
        p[0] = v[2];
        p[1] = v[1];
        p[2] = v[0];
    } else {
        p[0] = p[1] = p[2] = v[0];
    }
    if (alpha)
        p[3] = v[channels - 1];
}

// Reads float samples, three per pixel for colour and one for grey, and turns the range 0 to 1
// into 0 to 255.
void ReadPfm(TByteReader& reader, bool colour, TDecodedImage& image)
{
    const char* name = NameOf(TPnmKind::Pfm);
    THeaderScanner scan(reader, name);
    TLayout layout;
    layout.Width = static_cast<int32_t>(scan.Number(INT32_MAX));
    layout.Height = static_cast<int32_t>(scan.Number(INT32_MAX));
    layout.Channels = colour ? 3 : 1;
    const std::string scaleText = scan.Token();
    char* end = nullptr;
    const double scale = std::strtod(scaleText.c_str(), &end);
    // The whole token has to be a number, so "1.0x" fails. Zero is refused because it has no sign
    // to tell the byte order, and infinities and NaN are refused too.
    if (end == scaleText.c_str() || *end != '\0' || scale == 0 || !std::isfinite(scale))
        InvalidImage(name);
    scan.EndOfHeader();
    // Only the sign of the scale is used: negative means the low byte comes first.
    const bool littleEndian = scale < 0;
    CheckSize(layout, uint64_t(layout.Channels) * 32, reader.Left(), name);
    const size_t rowBytes = size_t(layout.Width) * size_t(layout.Channels) * 4;
    // Missing rows are noticed here, before the image is allocated.
    if (rowBytes * size_t(layout.Height) > reader.Left())
        throw EReadError();
    TDecodedImage decoded;
    NewImageFor(decoded, layout);
    for (int32_t k = 0; k < layout.Height; ++k) {
        const uint8_t* row = reader.Take(rowBytes);
        // The file starts with the bottom row: in a picture of 10 rows the first one read becomes
        // row 9.
        const int32_t y = layout.Height - 1 - k;
        for (int32_t x = 0; x < layout.Width; ++x) {
            uint8_t v[3];
            for (int c = 0; c < layout.Channels; ++c) {
                const uint8_t* b = row + (size_t(x) * size_t(layout.Channels) + size_t(c)) * 4;
                const uint32_t bits =
                    littleEndian
                        ? uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24)
                        : (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
                // The bits were put together by value, so the result does not depend on the byte
                // order of the machine.
                const float f = std::bit_cast<float>(bits);
                // NaN counts as 0.
                const float clamped = f > 0 ? (f < 1 ? f : 1.0f) : 0.0f;
                // Rounds to the nearest byte: 0.25 gives 63.75 and is stored as 64.
                v[c] = static_cast<uint8_t>(std::nearbyint(clamped * 255.0f));
            }
            StorePixel(decoded, false, x, y, v, layout.Channels);
        }
    }
    image.TakeImage(decoded);
}

// The header is a list of keys in any order up to ENDHDR; a repeated key replaces the earlier
// value and an unknown one is an error.
void ReadPam(TByteReader& reader, TDecodedImage& image)
{
    const char* name = NameOf(TPnmKind::Pam);
    THeaderScanner scan(reader, name);
    TLayout layout;
    // A missing DEPTH stays at -1, which matches none of the types below.
    int64_t depth = -1;
    bool haveWidth = false, haveHeight = false, haveMax = false;
    std::string tupleType;
    while (true) {
        const std::string key = scan.Token();
        if (key == "ENDHDR")
            break;
        if (key == "WIDTH") {
            layout.Width = static_cast<int32_t>(scan.Number(INT32_MAX));
            haveWidth = true;
        } else if (key == "HEIGHT") {
            layout.Height = static_cast<int32_t>(scan.Number(INT32_MAX));
            haveHeight = true;
        } else if (key == "DEPTH") {
            depth = scan.Number(4);
        } else if (key == "MAXVAL") {
            layout.MaxValue = scan.Number(65535);
            haveMax = true;
        } else if (key == "TUPLTYPE") {
            tupleType = scan.Token();
        } else {
            InvalidImage(name);
        }
    }
    // The line break after ENDHDR.
    scan.EndOfHeader();
    struct TType {
        const char* Name;
        int Depth;
        bool Alpha;
    };
    // Depth counts alpha as a channel, and the file's DEPTH has to equal it: RGB with a DEPTH of 4
    // is refused.
    static const TType types[] = {{"BLACKANDWHITE", 1, false},
                                  {"GRAYSCALE", 1, false},
                                  {"GRAYSCALE_ALPHA", 2, true},
                                  {"RGB", 3, false},
                                  {"RGB_ALPHA", 4, true}};
    const TType* type = nullptr;
    for (const TType& t : types)
        if (tupleType == t.Name)
            type = &t;
    if (type == nullptr || depth != type->Depth || !haveWidth || !haveHeight || !haveMax || layout.MaxValue == 0)
        InvalidImage(name);
    if (std::strcmp(type->Name, "BLACKANDWHITE") == 0) {
        if (layout.MaxValue != 1)
            InvalidImage(name);
        layout.OneIsWhite = true;
    }
    layout.Channels = type->Depth;
    layout.Alpha = type->Alpha;
    // Samples take two bytes once the maximum no longer fits in one, so 255 means one byte and 256
    // means two.
    const size_t sample = layout.MaxValue > 255 ? 2 : 1;
    CheckSize(layout, uint64_t(layout.Channels) * sample * 8, reader.Left(), name);
    const size_t rowBytes = size_t(layout.Width) * size_t(layout.Channels) * sample;
    if (rowBytes * size_t(layout.Height) > reader.Left())
        throw EReadError();
    TDecodedImage decoded;
    NewImageFor(decoded, layout);
    for (int32_t y = 0; y < layout.Height; ++y) {
        const uint8_t* row = reader.Take(rowBytes);
        for (int32_t x = 0; x < layout.Width; ++x) {
            uint8_t v[4];
            for (int c = 0; c < layout.Channels; ++c) {
                const uint8_t* b = row + (size_t(x) * size_t(layout.Channels) + size_t(c)) * sample;
                // Two-byte samples have the high byte first: 01 02 is 258.
                const uint32_t raw = sample == 2 ? (uint32_t(b[0]) << 8) | b[1] : b[0];
                // With a maximum of 100 a byte can still hold 200, so the range has to be checked
                // for each sample.
                if (raw > layout.MaxValue)
                    InvalidImage(name);
                v[c] = ScaleToByte(raw, layout.MaxValue);
            }
            StorePixel(decoded, layout.Alpha, x, y, v, layout.Channels);
        }
    }
    image.TakeImage(decoded);
}

} // namespace

// Needs "P", a form character and a white-space byte, hence at least 3 bytes. The kind may be null
// when only the answer matters, and it is not written when the answer is false.
bool IsPnmFile(const uint8_t* data, size_t size, TPnmKind* kind)
{
    if (size < 3 || data[0] != 'P' || !IsSpace(data[2]))
        return false;
    TPnmKind k;
    switch (data[1]) {
    case '1':
    case '4':
        k = TPnmKind::Pbm;
        break;
    case '2':
    case '5':
        k = TPnmKind::Pgm;
        break;
    case '3':
    case '6':
        k = TPnmKind::Ppm;
        break;
    case '7':
        k = TPnmKind::Pam;
        break;
    case 'F':
    case 'f':
        k = TPnmKind::Pfm;
        break;
    default:
        return false;
    }
    if (kind != nullptr)
        *kind = k;
    return true;
}

// Float maps and PAM have readers of their own; the bit, grey and colour maps are decoded here, in
// plain and raw form.
void ReadPnm(const uint8_t* data, size_t size, TDecodedImage& image)
{
    TPnmKind kind;
    if (!IsPnmFile(data, size, &kind))
        InvalidImage("Portable Any Map");
    TByteReader reader(data, size);
    // The reader now stands on the blank behind the form character, which the scanner skips.
    reader.Skip(2);
    const char form = static_cast<char>(data[1]);
    if (kind == TPnmKind::Pfm)
        return ReadPfm(reader, form == 'F', image);
    if (kind == TPnmKind::Pam)
        return ReadPam(reader, image);
    const char* name = NameOf(kind);
    THeaderScanner scan(reader, name);
    TLayout layout;
    layout.Width = static_cast<int32_t>(scan.Number(INT32_MAX));
    layout.Height = static_cast<int32_t>(scan.Number(INT32_MAX));
    const bool bits = kind == TPnmKind::Pbm;
    if (!bits) {
        layout.MaxValue = scan.Number(65535);
        if (layout.MaxValue == 0)
            InvalidImage(name);
    }
    layout.Channels = kind == TPnmKind::Ppm ? 3 : 1;
    // Only forms 1 to 6 get this far, so this separates the text forms 1 to 3 from the raw forms 4
    // to 6.
    const bool plain = form <= '3';
    TDecodedImage decoded;
    // The byte added to what is left stands for the blank that the last sample may lack: "1 2 3"
    // has 5 bytes, and (5 + 1) * 8 / 16 gives its 3 samples.
    if (plain) {
        // Every sample takes a digit at least, and all but P1's a separating blank too.
        CheckSize(layout, uint64_t(layout.Channels) * (bits ? 8 : 16), reader.Left() + 1, name);
        NewImageFor(decoded, layout);
        for (int32_t y = 0; y < layout.Height; ++y) {
            for (int32_t x = 0; x < layout.Width; ++x) {
                uint8_t v[3];
                for (int c = 0; c < layout.Channels; ++c) {
                    if (bits) {
                        // Bits may stand without blanks between them, so they are read one
                        // character at a time; Number would take "1011" for a single value.
                        scan.SkipSpaceAndComments();
                        const uint8_t digit = reader.U8();
                        if (digit != '0' && digit != '1')
                            InvalidImage(name);
                        v[c] = digit == '1' ? 0 : 255;
                    } else {
                        v[c] = ScaleToByte(scan.Number(layout.MaxValue), layout.MaxValue);
                    }
                }
                StorePixel(decoded, false, x, y, v, layout.Channels);
            }
        }
        image.TakeImage(decoded);
        return;
    }
    scan.EndOfHeader();
    const size_t sample = layout.MaxValue > 255 ? 2 : 1;
    // A raw bit map takes 1 bit per pixel. This check is a little generous; the exact one, with
    // whole rows, follows.
    CheckSize(layout, bits ? 1 : uint64_t(layout.Channels) * sample * 8, reader.Left() + 1, name);
    // Rows of bits are padded to whole bytes: 10 pixels take 2 bytes.
    const size_t rowBytes =
        bits ? (size_t(layout.Width) + 7) / 8 : size_t(layout.Width) * size_t(layout.Channels) * sample;
    if (rowBytes * size_t(layout.Height) > reader.Left())
        throw EReadError();
    // With a maximum of 255 a byte needs neither scaling nor a range check, so whole rows can be
    // converted. Both ways below write every pixel of the new image.
    if (!bits && sample == 1 && layout.MaxValue == 255) {
        decoded.NewImageToFill(layout.Width, layout.Height, pf24bit);
        // Bytes as they are: R, G, B turned into B, G, R, or grey spread over all three. Rows without padding are
        // turned at once.
        const bool contiguous = decoded.Row(layout.Height - 1) == decoded.Row(0) + rowBytes * size_t(layout.Height - 1);
        // The rows are contiguous if the last one lies exactly where unpadded rows would put it.
        // At 5 pixels a row has 15 bytes; padded to 16, row 1 would not start at 15 and the loop
        // below is used. The comparison has meaning only for three channels, where file and image
        // rows are equally long.
        if (layout.Channels == 3 && contiguous) {
            SwapRedAndBlue(reader.Take(rowBytes * size_t(layout.Height)), decoded.Row(0),
                           size_t(layout.Width) * size_t(layout.Height));
            image.TakeImage(decoded);
            return;
        }
        for (int32_t y = 0; y < layout.Height; ++y) {
            const uint8_t* in = reader.Take(rowBytes);
            uint8_t* out = decoded.Row(y);
            if (layout.Channels == 3) {
                SwapRedAndBlue(in, out, size_t(layout.Width));
            } else {
                for (int32_t x = 0; x < layout.Width; ++x, out += 3)
                    out[0] = out[1] = out[2] = in[x];
            }
        }
        image.TakeImage(decoded);
        return;
    }
    // Left for the slower way are bit maps, two-byte samples and maxima other than 255.
    NewImageFor(decoded, layout);
    for (int32_t y = 0; y < layout.Height; ++y) {
        const uint8_t* row = reader.Take(rowBytes);
        for (int32_t x = 0; x < layout.Width; ++x) {
            uint8_t v[3];
            if (bits) {
                // The leftmost pixel is the highest bit: pixel 10 is in byte 1, shifted right by
                // 5. A set bit is black.
                v[0] = ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0 ? 0 : 255;
            } else {
                for (int c = 0; c < layout.Channels; ++c) {
                    const uint8_t* b = row + (size_t(x) * size_t(layout.Channels) + size_t(c)) * sample;
                    const uint32_t raw = sample == 2 ? (uint32_t(b[0]) << 8) | b[1] : b[0];
                    if (raw > layout.MaxValue)
                        InvalidImage(name);
                    v[c] = ScaleToByte(raw, layout.MaxValue);
                }
            }
            StorePixel(decoded, false, x, y, v, layout.Channels);
        }
    }
    image.TakeImage(decoded);
}

namespace {

// Weighs red, green and blue by 77, 151 and 28, which add up to 256, so white stays 255: (255 *
// 256 + 128) >> 8. The 128 rounds to the nearest value.
uint8_t Grey(const uint8_t* bgra)
{
    return static_cast<uint8_t>((77u * bgra[2] + 151u * bgra[1] + 28u * bgra[0] + 128u) >> 8);
}

void PutText(TImagingBytes& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}

} // namespace

// Always writes a raw form with a maximum of 255, or bits or floats. The pixels are first brought
// to 4 bytes each in the order blue, green, red, alpha, without row padding, so pixel (x, y)
// starts at (y * w + x) * 4.
TImagingBytes WritePnm(const TBitmap& bitmap, TPnmKind kind)
{
    if (bitmap.Empty())
        throw EInvalidGraphicOperation(std::string("Cannot save an empty ") + NameOf(kind) + " image");
    bool alpha = false;
    const TImagingBytes pixels = BitmapBGRA(bitmap, &alpha);
    const size_t w = size_t(bitmap.Width()), h = size_t(bitmap.Height());
    const std::string size = std::to_string(w) + " " + std::to_string(h);
    TImagingBytes out;
    switch (kind) {
    case TPnmKind::Pbm: {
        PutText(out, "P4\n" + size + "\n");
        const size_t rowBytes = (w + 7) / 8;
        for (size_t y = 0; y < h; ++y) {
            const size_t at = out.size();
            // Each row starts on a new byte filled with zeros, which mean white, so only dark
            // pixels have to be set and the padding bits stay 0. Pixel 10 sets 0x80 >> 2 = 0x20 in
            // the second byte.
            out.resize(at + rowBytes, 0);
            for (size_t x = 0; x < w; ++x)
                if (Grey(&pixels[(y * w + x) * 4]) < 128)
                    out[at + x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
        break;
    }
    case TPnmKind::Pgm:
        PutText(out, "P5\n" + size + "\n255\n");
        for (size_t i = 0; i < w * h; ++i)
            out.push_back(Grey(&pixels[i * 4]));
        break;
    case TPnmKind::Ppm:
    case TPnmKind::Pam: {
        // Only PAM can carry alpha; PPM drops it. The DEPTH and TUPLTYPE written below must change
        // together, or ReadPam would refuse the file.
        const bool withAlpha = kind == TPnmKind::Pam && alpha;
        if (kind == TPnmKind::Ppm)
            PutText(out, "P6\n" + size + "\n255\n");
        else
            PutText(out, "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) + "\nDEPTH " +
                             (withAlpha ? "4" : "3") + "\nMAXVAL 255\nTUPLTYPE " + (withAlpha ? "RGB_ALPHA" : "RGB") +
                             "\nENDHDR\n");
        out.reserve(out.size() + w * h * (withAlpha ? 4 : 3));
        for (size_t i = 0; i < w * h; ++i) {
            out.push_back(pixels[i * 4 + 2]);
            out.push_back(pixels[i * 4 + 1]);
            out.push_back(pixels[i * 4]);
            if (withAlpha)
                out.push_back(pixels[i * 4 + 3]);
        }
        break;
    }
    case TPnmKind::Pfm:
        // The negative scale announces low byte first and so has to go with PutU32LE below.
        PutText(out, "PF\n" + size + "\n-1.0\n");
        out.reserve(out.size() + w * h * 12);
        for (size_t k = 0; k < h; ++k) {
            // Rows go out from the bottom up, as ReadPfm expects them. Counting c from 2 down to 0
            // turns blue, green, red into red, green, blue, and a byte of 51 becomes 0.2.
            const size_t y = h - 1 - k;
            for (size_t x = 0; x < w; ++x)
                for (int c = 2; c >= 0; --c)
                    PutU32LE(out,
                             std::bit_cast<uint32_t>(static_cast<float>(pixels[(y * w + x) * 4 + size_t(c)]) / 255.0f));
        }
        break;
    }
    return out;
}

} // namespace vx
