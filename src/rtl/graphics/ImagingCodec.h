// What the picture codecs of the format table share: the image a reader fills, a reader of file bytes that
// raises EReadError where a file ends early, and the errors a damaged or unwritable file raises.
#pragma once

#include "rtl/graphics/Graphics.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

using TImagingBytes = std::vector<uint8_t>;

// A bitmap a reader sizes and fills before its picture takes it over.
class TDecodedImage : public TBitmap {
public:
    using TBitmap::NewImage;
    using TBitmap::NewImageToFill;
    using TBitmap::TakeImage;
    // The pixel row as B, G, R(, A) bytes.
    uint8_t* Row(int32_t y) { return ScanLine(y); }
};

// Raises EInvalidGraphic "<format name> image is not valid".
[[noreturn]] void InvalidImage(const std::string& formatName);
// Raises EInvalidGraphic "Saving <format name> files is not supported".
[[noreturn]] void SavingNotSupported(const std::string& formatName);

// Reads a file held in memory from its start; every read past the end raises EReadError.
class TByteReader {
public:
    TByteReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
    size_t Size() const { return FSize; }
    size_t Position() const { return FPosition; }
    size_t Left() const { return FSize - FPosition; }
    const uint8_t* Data() const { return FData; }
    void Seek(size_t position);
    void Skip(size_t count);
    // The next count bytes, the position moved behind them.
    const uint8_t* Take(size_t count);
    uint8_t U8() { return *Take(1); }
    uint16_t U16LE();
    uint16_t U16BE();
    uint32_t U32LE();
    uint32_t U32BE();

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPosition = 0;
};

void PutU16LE(TImagingBytes& out, uint32_t value);
void PutU32LE(TImagingBytes& out, uint32_t value);
void PutU32BE(TImagingBytes& out, uint32_t value);

// v of a field of maxValue scaled to 0..255, rounded to nearest.
inline uint8_t ScaleToByte(uint32_t v, uint32_t maxValue)
{
    return static_cast<uint8_t>((uint64_t(v) * 255 + maxValue / 2) / maxValue);
}

// The ways SwapRedAndBlue can run, the widest the processor has chosen by default; each gives the same bytes.
enum class TSwapWidth { Widest, Sse2, Avx2, Avx512 };
// Whether the processor (and the system) run the instructions of width.
bool SwapWidthAvailable(TSwapWidth width);
// count 3-byte pixels copied from in to out with their first and last bytes exchanged (R, G, B to B, G, R and back);
// in and out do not overlap. A width the processor lacks raises EInvalidOperation.
void SwapRedAndBlue(const uint8_t* in, uint8_t* out, size_t count, TSwapWidth width = TSwapWidth::Widest);

// The bitmap's pixels as B, G, R, A rows without padding, top row first, and whether any pixel is not opaque
// (formats without alpha are opaque).
TImagingBytes BitmapBGRA(const TBitmap& bitmap, bool* hasAlpha = nullptr);

} // namespace vx
