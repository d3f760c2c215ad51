/*
 * Converts, adjusts and uploads images held as 32-bit RGBA pixels. Free functions do the work on
 * raw bytes: lookup tables for gamma and brightness, channel reordering, and building mipmap
 * levels. TGLBitmap32 wraps them around one pixel vector whose size is described by FWidth,
 * FHeight and FDataSize; a blank bitmap can have a size but no pixels, so uploads check whether
 * pixels exist. Rows from bitmaps are stored bottom row first unless
 * VerticalReverseOnAssignFromBitmap is set, and AssignToBitmap turns the stored rows over on the
 * way out. Lookups of graphic classes by file extension close the set.
 */
#include "engine/scene/GLGraphics.h"

#include "engine/base/GLUtils.h"
#include "engine/base/VectorGeometryScalar.h"
#include "rtl/System.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace vx {

namespace {

using TByteTable = std::array<uint8_t, 256>;

// Maps a byte v to 255 × (v / 255)^(1 / gamma): with gamma 2, 64 becomes about 127.75 and is
// stored as 128. A gamma below 0.1 is treated as 0.1, capping the exponent at 10.
TByteTable GammaTable(float gamma)
{
    Assert(gamma > 0);
    const float invGamma = gamma < 0.1f ? 10.0f : 1.0f / gamma;
    TByteTable table;
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(Round(double(Power(float(i) / 255.0f, invGamma)) * 255.0));
    return table;
}

// Products above 255 saturate: with factor 1.5, 100 becomes 150 and 200 becomes 255. The minimum
// is taken in 64 bits, before narrowing to a byte could wrap the 300.
TByteTable BrightenTable(float factor)
{
    Assert(factor >= 0);
    TByteTable table;
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(std::min<int64_t>(Round(double(factor) * i), 255));
    return table;
}

// Works in place, one lookup per channel. The stride is the pixel size, so with 4 the alpha byte
// is stepped over and keeps its value.
void ApplyToRGB(uint8_t* p, int32_t pixelCount, int stride, const TByteTable& table)
{
    for (int32_t i = 0; i < pixelCount; ++i, p += stride) {
        p[0] = table[p[0]];
        p[1] = table[p[1]];
        p[2] = table[p[2]];
    }
}

// The pixel count of a size, checked against the bound of the pixel arrays before anything is allocated.
int32_t CheckedPixelCount(int64_t width, int64_t height)
{
    Assert(width >= 0 && height >= 0);
    // Dividing the bound avoids an overflow in width × height, and a height of 0 is tested first
    // so that nothing is divided by it.
    Assert(height == 0 || width <= cGLPixel32ArrayHigh / height);
    return static_cast<int32_t>(width * height);
}

} // namespace

void GammaCorrectRGBArray(void* base, int32_t pixelCount, float gamma)
{
    if (pixelCount < 1)
        return;
    ApplyToRGB(static_cast<uint8_t*>(base), pixelCount, 3, GammaTable(gamma));
}

void GammaCorrectRGBA32Array(void* base, int32_t pixelCount, float gamma)
{
    if (pixelCount < 1)
        return;
    ApplyToRGB(static_cast<uint8_t*>(base), pixelCount, 4, GammaTable(gamma));
}

void BrightenRGBArray(void* base, int32_t pixelCount, float factor)
{
    if (pixelCount < 1)
        return;
    ApplyToRGB(static_cast<uint8_t*>(base), pixelCount, 3, BrightenTable(factor));
}

void BrightenRGBA32Array(void* base, int32_t pixelCount, float factor)
{
    if (pixelCount < 1)
        return;
    ApplyToRGB(static_cast<uint8_t*>(base), pixelCount, 4, BrightenTable(factor));
}

// The three bytes are read before one is written, so src and dest may be the same buffer.
void BGR24ToRGB24(const void* src, void* dest, int32_t pixelCount)
{
    const auto* s = static_cast<const uint8_t*>(src);
    auto* d = static_cast<uint8_t*>(dest);
    for (int32_t i = 0; i < pixelCount; ++i, s += 3, d += 3) {
        const uint8_t b = s[0], g = s[1], r = s[2];
        d[0] = r;
        d[1] = g;
        d[2] = b;
    }
}

// src and dest must not be the same buffer: four bytes are written for three read, so the output
// would overrun source pixels not yet read. Alpha becomes 255, opaque.
void BGR24ToRGBA32(const void* src, void* dest, int32_t pixelCount)
{
    const auto* s = static_cast<const uint8_t*>(src);
    auto* d = static_cast<uint8_t*>(dest);
    for (int32_t i = 0; i < pixelCount; ++i, s += 3, d += 4) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = 255;
    }
}

void RGB24ToRGBA32(const void* src, void* dest, int32_t pixelCount)
{
    const auto* s = static_cast<const uint8_t*>(src);
    auto* d = static_cast<uint8_t*>(dest);
    for (int32_t i = 0; i < pixelCount; ++i, s += 3, d += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
    }
}

// The whole pixel is read before writing, so it may be converted in place.
void BGRA32ToRGBA32(const void* src, void* dest, int32_t pixelCount)
{
    const auto* s = static_cast<const uint8_t*>(src);
    auto* d = static_cast<uint8_t*>(dest);
    for (int32_t i = 0; i < pixelCount; ++i, s += 4, d += 4) {
        const uint8_t b = s[0], g = s[1], r = s[2], a = s[3];
        d[0] = r;
        d[1] = g;
        d[2] = b;
        d[3] = a;
    }
}

// Builds each level from the one above by averaging 2 × 2 blocks, down to 1 × 1. A side that is
// not a power of two, or a null rgba, returns false before any OpenGL call, and
// RegisterAsOpenGLTexture then falls back to automatic generation.
bool UploadBoxMipmaps(GLenum target, GLint internalFormat, int32_t width, int32_t height, const void* rgba)
{
    const auto powerOfTwo = [](int32_t n) { return n > 0 && (n & (n - 1)) == 0; };
    if (!powerOfTwo(width) || !powerOfTwo(height) || rgba == nullptr)
        return false;
    // A texture made before may still generate its levels itself: off while the levels are given.
    glTexParameteri(target, GL_GENERATE_MIPMAP_SGIS, 0);
    glTexImage2D(target, 0, internalFormat, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Two buffers take turns, since a level is read while the next is written. Odd levels use the
    // second, even ones the first, so next is not the vector that above points into.
    std::vector<uint8_t> levels[2];
    const auto* above = static_cast<const uint8_t*>(rgba);
    int32_t w = width, h = height;
    for (GLint level = 1; w > 1 || h > 1; ++level) {
        // An 8 × 2 image gives 4 × 1, 2 × 1 and 1 × 1: the shorter side stays at 1 while the
        // longer one goes on halving.
        const int32_t nw = std::max(w / 2, 1), nh = std::max(h / 2, 1);
        // A side already 1 long takes its one texel twice.
        const size_t dx = w > 1 ? 4 : 0, dy = h > 1 ? size_t(w) * 4 : 0;
        std::vector<uint8_t>& next = levels[level & 1];
        next.resize(size_t(nw) * nh * 4);
        uint8_t* out = next.data();
        for (int32_t y = 0; y < nh; ++y) {
            const uint8_t* row = above + size_t(h > 1 ? 2 * y : y) * w * 4;
            for (int32_t x = 0; x < nw; ++x) {
                const uint8_t* p = row + size_t(w > 1 ? 2 * x : x) * 4;
                // Adding 2 rounds to nearest. In an image one texel high, 10 and 21 are each
                // counted twice: (10 + 21 + 10 + 21 + 2) >> 2 = 16.
                for (int c = 0; c < 4; ++c)
                    *out++ = uint8_t((p[c] + p[dx + c] + p[dy + c] + p[dx + dy + c] + 2) >> 2);
            }
        }
        glTexImage2D(target, level, internalFormat, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, next.data());
        above = next.data();
        w = nw;
        h = nh;
    }
    // Turned on again only now, so that a later change of level 0 makes OpenGL rebuild the rest.
    glTexParameteri(target, GL_GENERATE_MIPMAP_SGIS, 1);
    return true;
}

// ---- TGLBitmap32 ----

void TGLBitmap32::Resize(int32_t width, int32_t height)
{
    // The count is checked before a field changes, so a refused size leaves the bitmap as it was.
    // A blank bitmap takes the new size without getting storage.
    const int32_t count = CheckedPixelCount(width, height);
    FWidth = width;
    FHeight = height;
    FDataSize = count * 4;
    if (!Blank)
        FData.resize(static_cast<size_t>(count));
}

// A width of 5 becomes 8; 8 and 0 are kept. Callers that need the resulting width must therefore
// read it back.
void TGLBitmap32::SetWidth(int32_t value)
{
    Assert(value >= 0);
    // Rounded up to a multiple of 4 in 64 bits: the few widths just below the 32-bit limit have no such multiple.
    const int64_t rounded = (int64_t(value) + 3) & ~int64_t(3);
    Assert(rounded <= INT32_MAX);
    if (rounded == FWidth)
        return;
    Resize(static_cast<int32_t>(rounded), FHeight);
}

void TGLBitmap32::SetHeight(int32_t value)
{
    Assert(value >= 0);
    if (value == FHeight)
        return;
    Resize(FWidth, value);
}

PGLPixel32Array TGLBitmap32::ScanLine(int32_t index)
{
    Assert(index >= 0 && int64_t(index) * FWidth < PixelCount());
    return FData.data() + static_cast<size_t>(index) * FWidth;
}

// Rows are stored bottom first: with height 4, source row 0 goes to row 3.
// VerticalReverseOnAssignFromBitmap mirrors the source index as well, so row 3 goes to row 3 and
// the order is kept. swapRB says that the source holds blue first.
void TGLBitmap32::AssignFrom24BitsBitmap(TBitmap& bitmap, bool swapRB)
{
    Assert(bitmap.PixelFormat() == pf24bit && (bitmap.Width() & 3) == 0);
    const int32_t count = CheckedPixelCount(bitmap.Width(), bitmap.Height());
    FWidth = bitmap.Width();
    FHeight = bitmap.Height();
    FDataSize = count * 4;
    FData.assign(static_cast<size_t>(count), TGLPixel32{});
    Blank = false;
    for (int32_t k = 0; k < FHeight; ++k) {
        const uint8_t* source = bitmap.ScanLine(VerticalReverseOnAssignFromBitmap ? FHeight - 1 - k : k);
        TGLPixel32* target = FData.data() + static_cast<size_t>(FHeight - 1 - k) * FWidth;
        if (swapRB)
            BGR24ToRGBA32(source, target, FWidth);
        else
            RGB24ToRGBA32(source, target, FWidth);
    }
}

void TGLBitmap32::AssignFrom32BitsBitmap(TBitmap& bitmap)
{
    Assert(bitmap.BitsPerPixel() == 32 && (bitmap.Width() & 3) == 0);
    const int32_t count = CheckedPixelCount(bitmap.Width(), bitmap.Height());
    FWidth = bitmap.Width();
    FHeight = bitmap.Height();
    FDataSize = count * 4;
    FData.assign(static_cast<size_t>(count), TGLPixel32{});
    Blank = false;
    for (int32_t k = 0; k < FHeight; ++k) {
        const uint8_t* source = bitmap.ScanLine(VerticalReverseOnAssignFromBitmap ? FHeight - 1 - k : k);
        BGRA32ToRGBA32(source, FData.data() + static_cast<size_t>(FHeight - 1 - k) * FWidth, FWidth);
    }
}

void TGLBitmap32::AssignFromBitmap24WithoutRGBSwap(TBitmap* aBitmap)
{
    AssignFrom24BitsBitmap(*aBitmap, false);
}

void TGLBitmap32::Assign(TPersistent* source)
{
    if (source == this)
        return;
    if (source == nullptr) {
        FDataSize = 0;
        FWidth = 0;
        FHeight = 0;
        // Swapping with a temporary releases the memory, which clear() would keep.
        std::vector<TGLPixel32>().swap(FData);
        return;
    }
    if (auto* other = dynamic_cast<TGLBitmap32*>(source)) {
        Blank = other->Blank;
        FDataSize = other->FDataSize;
        FWidth = other->FWidth;
        FHeight = other->FHeight;
        if (!Blank) {
            FData.resize(static_cast<size_t>(FDataSize / 4));
            // The copy is limited to the pixels the other bitmap really has, which may be fewer
            // than its size calls for.
            std::copy_n(other->FData.begin(), std::min(other->FData.size(), FData.size()), FData.begin());
        }
        return;
    }
    if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
        // A bitmap whose layout already fits is read row by row; other graphics are drawn into a
        // temporary first. A width of 10 becomes (10 & ~3) + 4 = 12.
        auto* bitmap = dynamic_cast<TBitmap*>(graphic);
        if (bitmap != nullptr && (bitmap->Width() & 3) == 0 && bitmap->PixelFormat() == pf24bit) {
            AssignFrom24BitsBitmap(*bitmap, true);
        } else if (bitmap != nullptr && (bitmap->Width() & 3) == 0 && bitmap->BitsPerPixel() == 32) {
            AssignFrom32BitsBitmap(*bitmap);
        } else {
            // Drawn into a 24-bit bitmap, stretched to the next multiple of 4 where its width is not one.
            CheckedPixelCount(graphic->Width(), graphic->Height());
            TBitmap temporary;
            temporary.SetPixelFormat(pf24bit);
            temporary.SetHeight(graphic->Height());
            if ((graphic->Width() & 3) == 0) {
                temporary.SetWidth(graphic->Width());
                temporary.Canvas()->Draw(0, 0, graphic);
            } else {
                temporary.SetWidth((graphic->Width() & ~3) + 4);
                temporary.Canvas()->StretchDraw(Rect(0, 0, temporary.Width(), temporary.Height()), graphic);
            }
            AssignFrom24BitsBitmap(temporary, true);
        }
        return;
    }
    if (auto* raster = dynamic_cast<TBitmap32*>(source)) {
        Assert((raster->Width() & 3) == 0);
        const int32_t count = CheckedPixelCount(raster->Width(), raster->Height());
        FWidth = raster->Width();
        FHeight = raster->Height();
        FDataSize = count * 4;
        FData.assign(static_cast<size_t>(count), TGLPixel32{});
        Blank = false;
        for (int32_t k = 0; k < FHeight; ++k) {
            const TColor32* row = raster->ScanLine(VerticalReverseOnAssignFromBitmap ? FHeight - 1 - k : k);
            BGRA32ToRGBA32(row, FData.data() + static_cast<size_t>(FHeight - 1 - k) * FWidth, FWidth);
        }
        return;
    }
    inherited::Assign(source);
}

void TGLBitmap32::AssignFromTexture2D(GLuint textureHandle)
{
    // The previous binding is put back on both ways out, so the caller's texture state survives.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, textureHandle);
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    try {
        // Blank is cleared first because Resize allocates nothing for a blank bitmap.
        Blank = false;
        SetWidth(width);
        SetHeight(height);
        // The setters return early when the size is unchanged, which would leave a bitmap that was
        // blank without storage.
        FData.resize(static_cast<size_t>(FDataSize / 4));
        // A width rounded up to a multiple of 4 leaves room at the end of each row: the rows are read that far
        // apart, not packed.
        GLint rowLength = 0;
        glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
        glPixelStorei(GL_PACK_ROW_LENGTH, FWidth);
        if (!FData.empty())
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, FData.data());
        glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
    } catch (...) {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        throw;
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

void TGLBitmap32::AssignFromTexture2D(TGLTextureHandle* textureHandle)
{
    AssignFromTexture2D(textureHandle->Handle());
}

TBitmap* TGLBitmap32::Create32BitsBitmap() const
{
    if (Blank)
        return nullptr;
    auto bitmap = std::make_unique<TBitmap>();
    AssignToBitmap(bitmap.get());
    return bitmap.release();
}

void TGLBitmap32::AssignToBitmap(TBitmap* aBitmap) const
{
    aBitmap->SetPixelFormat(pf32bit);
    aBitmap->SetSize(FWidth, FHeight);
    if (static_cast<int64_t>(FData.size()) < int64_t(FWidth) * FHeight)
        return; // no pixels to give: a blank bitmap
    for (int32_t y = 0; y < FHeight; ++y) {
        const TGLPixel32* source = FData.data() + static_cast<size_t>(FHeight - 1 - y) * FWidth;
        // R and B trade places both ways, so the same routine turns RGBA into BGRA.
        BGRA32ToRGBA32(source, aBitmap->ScanLine(y), FWidth);
    }
}

void TGLBitmap32::SetAlphaFromIntensity()
{
    for (TGLPixel32& p : FData)
        p.a = static_cast<uint8_t>((p.r + p.g + p.b) / 3);
}

void TGLBitmap32::SetAlphaTransparentForColor(const TGLPixel24& aColor)
{
    for (TGLPixel32& p : FData)
        p.a = p.r == aColor.r && p.g == aColor.g && p.b == aColor.b ? 0 : 255;
}

void TGLBitmap32::SetAlphaTransparentForColor(const TGLPixel32& aColor)
{
    SetAlphaTransparentForColor(TGLPixel24{aColor.r, aColor.g, aColor.b});
}

void TGLBitmap32::SetAlphaTransparentForColor(TColor aColor)
{
    // A TColor keeps red in the lowest byte: 0x00FF8000 gives r 0, g 128, b 255.
    const uint32_t rgb = static_cast<uint32_t>(aColor);
    SetAlphaTransparentForColor(TGLPixel24{uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16)});
}

void TGLBitmap32::SetAlphaToValue(uint8_t aValue)
{
    for (TGLPixel32& p : FData)
        p.a = aValue;
}

void TGLBitmap32::SetAlphaToFloatValue(float aValue)
{
    // 0.5 gives 127.5, truncated to 127. The mask keeps the low byte, so values above 1 wrap
    // instead of saturating: 2.0 gives 510, stored as 254.
    SetAlphaToValue(static_cast<uint8_t>(Trunc(double(aValue) * 255) & 0xFF));
}

void TGLBitmap32::InvertAlpha()
{
    for (TGLPixel32& p : FData)
        p.a = static_cast<uint8_t>(255 - p.a);
}

void TGLBitmap32::SqrtAlpha()
{
    // The old alpha plays no part: the table is indexed by the mean of the three colours, which
    // stays within 0..255.
    const TSqrt255Array& table = *GetSqrt255Array();
    for (TGLPixel32& p : FData)
        p.a = table[(p.r + p.g + p.b) / 3];
}

void TGLBitmap32::BrightnessCorrection(float factor)
{
    if (!FData.empty())
        BrightenRGBA32Array(FData.data(), static_cast<int32_t>(std::min<int64_t>(FDataSize / 4, PixelCount())), factor);
}

void TGLBitmap32::GammaCorrection(float gamma)
{
    if (!FData.empty())
        GammaCorrectRGBA32Array(FData.data(), static_cast<int32_t>(std::min<int64_t>(FDataSize / 4, PixelCount())),
                                gamma);
}

// Averages 2 × 2 blocks with the fraction dropped: 1, 2, 2 and 2 give 7 >> 2 = 1. An odd last
// column or row is left out, so 5 × 4 becomes 2 × 2, and the resulting width need not be a
// multiple of 4.
void TGLBitmap32::DownSampleByFactor2()
{
    if (FWidth < 2 || FHeight < 2 || PixelCount() < int64_t(FWidth) * FHeight)
        return;
    const int32_t w2 = FWidth / 2, h2 = FHeight / 2;
    const auto* bytes = reinterpret_cast<const uint8_t*>(FData.data());
    auto* out = reinterpret_cast<uint8_t*>(FData.data());
    const size_t stride = static_cast<size_t>(FWidth) * 4;
    // Output pixel (x, y) lies at or before the source pixels it reads, so the work goes in place.
    for (int32_t y = 0; y < h2; ++y) {
        const uint8_t* row0 = bytes + 2 * y * stride;
        const uint8_t* row1 = row0 + stride;
        for (int32_t x = 0; x < w2; ++x) {
            uint8_t* target = out + (static_cast<size_t>(y) * w2 + x) * 4;
            for (int c = 0; c < 4; ++c)
                target[c] = static_cast<uint8_t>(
                    (row0[x * 8 + c] + row0[x * 8 + 4 + c] + row1[x * 8 + c] + row1[x * 8 + 4 + c]) >> 2);
        }
    }
    FWidth = w2;
    FHeight = h2;
    FDataSize = w2 * h2 * 4;
    FData.resize(static_cast<size_t>(w2) * h2);
    FData.shrink_to_fit();
}

// Reads the green channel as a height and stores the slope as a normal, with 128 standing for 0. A
// flat spot has both slopes 0, so the normal is (0, 0, 127) and the bytes are 128, 128, 255.
// Height growing to the right gives a negative x, because the right neighbour is subtracted from
// the left.
void TGLBitmap32::GrayScaleToNormalMap(float scale, bool wrapX, bool wrapY)
{
    if (FData.empty() || PixelCount() < int64_t(FWidth) * FHeight || FWidth == 0)
        return;
    const int32_t w = FWidth, h = FHeight;
    // A separate vector, because neighbours must still be read with their original heights.
    std::vector<TGLPixel32> result(FData.size());
    auto green = [&](int32_t x, int32_t y) { return float(FData[static_cast<size_t>(y) * w + x].g); };
    for (int32_t y = 0; y < h; ++y) {
        int32_t previous, next;
        if (wrapY) {
            // The mask wraps as intended for power-of-two sides: with h = 8, row -1 becomes 7 and
            // row 8 becomes 0.
            previous = (y - 1) & (h - 1);
            next = (y + 1) & (h - 1);
        } else {
            // At the edges a row stands in for its missing neighbour, so the difference spans one
            // row instead of two; with a single row it is 0.
            previous = y > 0 ? y - 1 : y;
            next = y < h - 1 ? y + 1 : y;
        }
        for (int32_t x = 0; x < w; ++x) {
            float dcx;
            if (wrapX)
                dcx = scale * (green((x - 1) & (w - 1), y) - green((x + 1) & (w - 1), y));
            else if (w == 1)
                dcx = 0;
            else if (x == 0)
                dcx = scale * (green(0, y) - green(1, y));
            else if (x == w - 1)
                dcx = scale * (green(w - 2, y) - green(w - 1, y));
            else
                dcx = scale * (green(x - 1, y) - green(x + 1, y));
            const float dcy = scale * (green(x, previous) - green(x, next));
            const float inv = 127 * RSqrt(dcx * dcx + dcy * dcy + 1);
            TGLPixel32& p = result[static_cast<size_t>(y) * w + x];
            p.r = static_cast<uint8_t>(Round(double(ClampValue(dcx * inv, -128, 127)) + 128));
            p.g = static_cast<uint8_t>(Round(double(ClampValue(dcy * inv, -128, 127)) + 128));
            p.b = static_cast<uint8_t>(Round(double(ClampValue(inv, -128, 127)) + 128));
            p.a = 255;
        }
    }
    FData.swap(result);
}

void TGLBitmap32::NormalizeNormalMap()
{
    for (TGLPixel32& p : FData) {
        // 128 is zero and 255 is about 0.99. A pixel of (128, 128, 192) is (0, 0, 0.5), gets
        // scaled by 2 to length 1, and is stored as (128, 128, 255).
        const float x = (p.r - 128) / 128.0f, y = (p.g - 128) / 128.0f, z = (p.b - 128) / 128.0f;
        const float length2 = x * x + y * y + z * z;
        // A zero vector (a pixel of 128, 128, 128) has no direction: it stays as it is.
        const float inv = length2 > 0 ? RSqrt(length2) : 0;
        p.r = static_cast<uint8_t>(Round(double(ClampValue(x * inv, -1, 1)) * 127 + 128));
        p.g = static_cast<uint8_t>(Round(double(ClampValue(y * inv, -1, 1)) * 127 + 128));
        p.b = static_cast<uint8_t>(Round(double(ClampValue(z * inv, -1, 1)) * 127 + 128));
    }
}

// Without non-power-of-two support the sides are rounded up to powers of two, then cut to the
// largest size the driver takes. The size used is returned in texWidth and texHeight, which stay
// untouched for an empty bitmap.
void TGLBitmap32::RegisterAsOpenGLTexture(GLuint target, TGLMinFilter minFilter, int32_t texFormat, int32_t& texWidth,
                                          int32_t& texHeight)
{
    if (FDataSize <= 0)
        return;
    int32_t w = FWidth, h = FHeight;
    if (!GL_ARB_texture_non_power_of_two) {
        w = RoundUpToPowerOf2(w);
        h = RoundUpToPowerOf2(h);
    }
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (maxSize > 0) {
        w = std::min(w, int32_t(maxSize));
        h = std::min(h, int32_t(maxSize));
    }
    texWidth = w;
    texHeight = h;
    const bool floatFormat = texFormat == 0x8814 || texFormat == 0x881A || texFormat == 0x888A || texFormat == 0x888B;
    // A blank bitmap (or one whose buffer was never sized) uploads storage without data.
    const bool hasPixels = PixelCount() >= int64_t(FWidth) * FHeight && !FData.empty();
    const void* pixels = hasPixels ? FData.data() : nullptr;
    // Declared out here because pixels may point into it until the upload is done.
    std::vector<TGLPixel32> scaled;
    if (!floatFormat && hasPixels && (w != FWidth || h != FHeight)) {
        scaled.resize(static_cast<size_t>(w) * h);
        gluScaleImage(GL_RGBA, FWidth, FHeight, GL_UNSIGNED_BYTE, FData.data(), w, h, GL_UNSIGNED_BYTE, scaled.data());
        pixels = scaled.data();
    }
    if (floatFormat) {
        Assert(target == GL_TEXTURE_2D, "ATI Float-type texture must use GL_TEXTURE_2D");
        glTexImage2D(target, 0, texFormat, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
    } else if (minFilter == miNearest || minFilter == miLinear) {
        glTexImage2D(target, 0, texFormat, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    } else if (GL_SGIS_generate_mipmap && target == GL_TEXTURE_2D) {
        // The box filter needs pixels and power-of-two sides. Otherwise generation is switched on
        // before level 0 is given, since that is what triggers it.
        if (!UploadBoxMipmaps(target, texFormat, w, h, pixels)) {
            glTexParameteri(target, GL_GENERATE_MIPMAP_SGIS, 1);
            glTexImage2D(target, 0, texFormat, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        }
    } else if (pixels != nullptr) {
        gluBuild2DMipmaps(target, texFormat, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    } else {
        glTexImage2D(target, 0, texFormat, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
}

void TGLBitmap32::RegisterAsOpenGLTexture(GLuint target, TGLMinFilter minFilter, int32_t texFormat)
{
    int32_t texWidth = 0, texHeight = 0;
    RegisterAsOpenGLTexture(target, minFilter, texFormat, texWidth, texHeight);
}

void TGLBitmap32::ReadPixels(const TGLRect& area)
{
    // Rounded down to a multiple of 4: a width of 10 reads 8 columns. An inverted area gives a
    // negative side and fails the assertion.
    const int64_t width = (int64_t(area.Right) - area.Left) & ~int64_t(3);
    const int64_t height = int64_t(area.Bottom) - area.Top;
    Assert(width >= 0 && height >= 0);
    const int32_t count = CheckedPixelCount(width, height);
    FWidth = static_cast<int32_t>(width);
    FHeight = static_cast<int32_t>(height);
    FDataSize = count * 4;
    FData.resize(static_cast<size_t>(count));
    if (count > 0)
        glReadPixels(0, 0, FWidth, FHeight, GL_RGBA, GL_UNSIGNED_BYTE, FData.data());
}

void TGLBitmap32::DrawPixels(float x, float y)
{
    glRasterPos2f(x, y);
    if (PixelCount() >= int64_t(FWidth) * FHeight)
        glDrawPixels(FWidth, FHeight, GL_RGBA, GL_UNSIGNED_BYTE, FData.data());
}

// ---- Picture formats ----

void GetRegisteredPictureFormats(TStrings* aStrings)
{
    // The extension=description form lets FindGraphicClassForExtension search by name; the class
    // travels as the object of the same entry.
    for (const TPicture::TFileFormat& format : TPicture::FileFormats())
        aStrings->AddObject(format.Extension + "=" + format.Description, ClassAsListObject(format.GraphicClass));
}

TGraphicClass FindGraphicClassForExtension(const std::string& extension)
{
    if (extension.empty())
        return nullptr;
    // ".bmp" and "bmp" are looked up alike; an empty string or a lone dot finds nothing.
    const std::string name = extension[0] == '.' ? extension.substr(1) : extension;
    if (name.empty())
        return nullptr;
    TStringList formats;
    GetRegisteredPictureFormats(&formats);
    const int index = formats.IndexOfName(name);
    return index >= 0 ? ListObjectAsClass(formats.Objects(index)) : nullptr;
}

} // namespace vx
