// Small files of the picture-format table's formats, built byte by byte, with the pixels each holds written out
// by hand: the codecs' tests check them and the picture fuzz target starts from them.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace vx::fixtures {

using TBytes = std::vector<uint8_t>;

inline void Add(TBytes& b, std::initializer_list<uint8_t> bytes)
{
    b.insert(b.end(), bytes);
}

inline void AddText(TBytes& b, const std::string& text)
{
    b.insert(b.end(), text.begin(), text.end());
}

inline void Add16LE(TBytes& b, uint32_t v)
{
    Add(b, {uint8_t(v), uint8_t(v >> 8)});
}

inline void Add32LE(TBytes& b, uint32_t v)
{
    Add16LE(b, v & 0xFFFF);
    Add16LE(b, v >> 16);
}

inline void Add16BE(TBytes& b, uint32_t v)
{
    Add(b, {uint8_t(v >> 8), uint8_t(v)});
}

inline void Add32BE(TBytes& b, uint32_t v)
{
    Add16BE(b, v >> 16);
    Add16BE(b, v & 0xFFFF);
}

// A PCX header: version 5, run-length encoded, of bits per plane, planes and bytes per plane line.
inline TBytes PcxHeader(int width, int height, uint8_t bits, uint8_t planes, int bytesPerLine)
{
    TBytes b(128, 0);
    b[0] = 0x0A;
    b[1] = 5;
    b[2] = 1;
    b[3] = bits;
    b[8] = uint8_t(width - 1);
    b[9] = uint8_t((width - 1) >> 8);
    b[10] = uint8_t(height - 1);
    b[11] = uint8_t((height - 1) >> 8);
    b[65] = planes;
    b[66] = uint8_t(bytesPerLine);
    b[67] = uint8_t(bytesPerLine >> 8);
    return b;
}

// 2 × 2, 8 bits, palette after 0x0C: row 0 indexes 1, 2 (literal bytes), row 1 a run of two 0xC5 (an index that
// needs a run). Entry 1 is (10, 20, 30), 2 is (40, 50, 60), 0xC5 is (200, 201, 202).
inline TBytes Pcx8Bit()
{
    TBytes b = PcxHeader(2, 2, 8, 1, 2);
    Add(b, {1, 2, 0xC2, 0xC5});
    b.push_back(0x0C);
    TBytes palette(768, 0);
    auto set = [&](int i, uint8_t r, uint8_t g, uint8_t bl) {
        palette[size_t(i) * 3] = r;
        palette[size_t(i) * 3 + 1] = g;
        palette[size_t(i) * 3 + 2] = bl;
    };
    set(1, 10, 20, 30);
    set(2, 40, 50, 60);
    set(0xC5, 200, 201, 202);
    b.insert(b.end(), palette.begin(), palette.end());
    return b;
}

// 2 × 2 colour in 3 planes: row 0 is red (255, 0) green (0, 255) blue (9, 9) — one run of three 0 crossing from
// the red into the green plane; row 1 is literal R (1, 2), G (3, 4), B (5, 6).
inline TBytes Pcx24Bit()
{
    TBytes b = PcxHeader(2, 2, 8, 3, 2);
    Add(b, {0xC1, 0xFF, 0xC2, 0x00, 0xC1, 0xFF, 0xC2, 9});
    Add(b, {1, 2, 3, 4, 5, 6});
    return b;
}

inline TBytes Ascii(const std::string& text)
{
    return TBytes(text.begin(), text.end());
}

// P5 of maxval 65535: 0x8000 and 0xFFFF, which are 128 and 255.
inline TBytes Pgm16Bit()
{
    TBytes b = Ascii("P5\n# deep\n2 1\n65535\n");
    Add(b, {0x80, 0x00, 0xFF, 0xFF});
    return b;
}

// P7 RGB_ALPHA, 2 × 1: (1, 2, 3, 4) and (250, 251, 252, 0).
inline TBytes PamRgbAlpha()
{
    TBytes b = Ascii("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
    Add(b, {1, 2, 3, 4, 250, 251, 252, 0});
    return b;
}

// A PFM of floats, rows bottom-up as the format stores them.
inline TBytes Pfm(bool colour, bool littleEndian, int width, int height, std::initializer_list<float> values)
{
    TBytes b = Ascii(std::string(colour ? "PF" : "Pf") + "\n" + std::to_string(width) + " " + std::to_string(height) +
                     "\n" + (littleEndian ? "-1.0" : "1.0") + "\n");
    for (float v : values) {
        const uint32_t bits = std::bit_cast<uint32_t>(v);
        if (littleEndian)
            Add32LE(b, bits);
        else
            Add32BE(b, bits);
    }
    return b;
}

// A Targa header.
inline TBytes TgaHeader(uint8_t type, uint8_t mapType, uint16_t mapLength, uint8_t mapBits, uint16_t width,
                        uint16_t height, uint8_t depth, uint8_t descriptor)
{
    TBytes b(18, 0);
    b[1] = mapType;
    b[2] = type;
    b[5] = uint8_t(mapLength);
    b[6] = uint8_t(mapLength >> 8);
    b[7] = mapBits;
    b[12] = uint8_t(width);
    b[13] = uint8_t(width >> 8);
    b[14] = uint8_t(height);
    b[15] = uint8_t(height >> 8);
    b[16] = depth;
    b[17] = descriptor;
    return b;
}

// 2 × 2 colour-mapped (type 1), top-down, a map of three 24-bit entries (B, G, R): 0 = (1, 2, 3) as R, G, B,
// 1 = (4, 5, 6), 2 = (7, 8, 9); pixels 0 1 / 2 0.
inline TBytes TgaColorMapped()
{
    TBytes b = TgaHeader(1, 1, 3, 24, 2, 2, 8, 0x20);
    Add(b, {3, 2, 1, 6, 5, 4, 9, 8, 7});
    Add(b, {0, 1, 2, 0});
    return b;
}

// The same picture run-length encoded (type 9), in packets 0x00 (one raw: 0), 0x01 (two raw: 1, 2) and 0x80 (0
// once repeated).
inline TBytes TgaColorMappedRle()
{
    TBytes b = TgaHeader(9, 1, 3, 24, 2, 2, 8, 0x20);
    Add(b, {3, 2, 1, 6, 5, 4, 9, 8, 7});
    Add(b, {0x00, 0, 0x01, 1, 2, 0x80, 0});
    return b;
}

// 2 × 1 grey (type 3) bottom-up: 10, 200.
inline TBytes TgaGrey()
{
    TBytes b = TgaHeader(3, 0, 0, 0, 2, 1, 8, 0);
    Add(b, {10, 200});
    return b;
}

// 3 × 1 grey run-length encoded (type 11): a run of three 77.
inline TBytes TgaGreyRle()
{
    TBytes b = TgaHeader(11, 0, 0, 0, 3, 1, 8, 0);
    Add(b, {0x82, 77});
    return b;
}

// 2 × 1 of 15 bits (type 10, a raw packet of 2): pure red 0x7C00 and (1, 2, 3) in 5 bits = 0x0443.
inline TBytes Tga15BitRle()
{
    TBytes b = TgaHeader(10, 0, 0, 0, 2, 1, 15, 0);
    Add(b, {0x01});
    Add16LE(b, 0x7C00);
    Add16LE(b, (1 << 10) | (2 << 5) | 3);
    return b;
}

// A DDS header of the pixel format given.
inline TBytes DdsHeader(uint32_t width, uint32_t height, uint32_t formatFlags, uint32_t fourCC, uint32_t bits,
                        uint32_t r, uint32_t g, uint32_t bl, uint32_t a)
{
    TBytes b = Ascii("DDS ");
    Add32LE(b, 124);
    Add32LE(b, 0x1007);
    Add32LE(b, height);
    Add32LE(b, width);
    for (int i = 0; i < 3 + 11; ++i)
        Add32LE(b, 0);
    Add32LE(b, 32);
    Add32LE(b, formatFlags);
    Add32LE(b, fourCC);
    Add32LE(b, bits);
    Add32LE(b, r);
    Add32LE(b, g);
    Add32LE(b, bl);
    Add32LE(b, a);
    Add32LE(b, 0x1000);
    for (int i = 0; i < 4; ++i)
        Add32LE(b, 0);
    return b;
}

inline uint32_t FourCC(const char* code)
{
    return uint32_t(uint8_t(code[0])) | (uint32_t(uint8_t(code[1])) << 8) | (uint32_t(uint8_t(code[2])) << 16) |
           (uint32_t(uint8_t(code[3])) << 24);
}

// One DXT1 block in three-colour mode: colour 0 is blue (565: 0x001F) and below colour 1, red (0xF800), so
// index 2 is their mean (127, 0, 127) and index 3 transparent black; pixel i has index i mod 4.
inline TBytes Dxt1Alpha()
{
    TBytes b = DdsHeader(4, 4, 0x4, FourCC("DXT1"), 0, 0, 0, 0, 0);
    Add16LE(b, 0x001F);
    Add16LE(b, 0xF800);
    Add(b, {0xE4, 0xE4, 0xE4, 0xE4});
    return b;
}

// One DXT5 block: alpha 0 = 255 above alpha 1 = 0 (eight steps: index k of 2..7 gives (8 - k) · 255 / 7, truncated),
// pixel i with alpha index i mod 8; colours white and black in four-colour mode (170 and 85 between), pixel i
// with colour index i mod 4.
inline TBytes Dxt5()
{
    TBytes b = DdsHeader(4, 4, 0x4, FourCC("DXT5"), 0, 0, 0, 0, 0);
    Add(b, {255, 0});
    // 3-bit indexes 0..7, twice.
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= uint64_t(i % 8) << (3 * i);
    for (int i = 0; i < 6; ++i)
        b.push_back(uint8_t(bits >> (8 * i)));
    Add16LE(b, 0xFFFF);
    Add16LE(b, 0x0000);
    Add(b, {0xE4, 0xE4, 0xE4, 0xE4});
    return b;
}

// A PSD header and empty sections up to the image data's compression field.
inline TBytes PsdHead(uint16_t channels, uint32_t width, uint32_t height, uint16_t depth, uint16_t mode)
{
    TBytes b = Ascii("8BPS");
    Add16BE(b, 1);
    b.resize(b.size() + 6, 0);
    Add16BE(b, channels);
    Add32BE(b, height);
    Add32BE(b, width);
    Add16BE(b, depth);
    Add16BE(b, mode);
    Add32BE(b, 0);
    Add32BE(b, 0);
    Add32BE(b, 0);
    return b;
}

// 2 × 1 RGB with alpha in PackBits: R literal (10, 20), G a run of 30, B literal (40, 50), alpha a run of 128.
inline TBytes PsdRgbAlphaPackBits()
{
    TBytes b = PsdHead(4, 2, 1, 8, 3);
    Add16BE(b, 1);
    for (int n : {3, 2, 3, 2})
        Add16BE(b, uint32_t(n));
    Add(b, {0x01, 10, 20, 0xFF, 30, 0x01, 40, 50, 0xFF, 128});
    return b;
}

// 2 × 1 grey of 16 bits, raw: 0x8000 and 0xFFFF, which are 128 and 255.
inline TBytes PsdGrey16()
{
    TBytes b = PsdHead(1, 2, 1, 16, 1);
    Add16BE(b, 0);
    Add(b, {0x80, 0x00, 0xFF, 0xFF});
    return b;
}

} // namespace vx::fixtures
