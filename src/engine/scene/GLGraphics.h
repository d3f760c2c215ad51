// GLGraphics: the engine's working image, TGLBitmap32: 32-bit RGBA pixels in OpenGL byte order, row 0 at the
// bottom, filled from pictures, bitmaps and 32-bit raster bitmaps, processed in place (alpha, brightness, gamma,
// normal maps, down-sampling) and uploaded as a texture; the pixel-array routines it uses; and the look-up of
// the registered picture formats by extension.
#pragma once

#include "engine/base/GLContext.h"
#include "engine/base/GLCrossPlatform.h"
#include "engine/base/OpenGL1x.h"
#include "raster/GR32.h"
#include "rtl/ClassesStrings.h"
#include "rtl/graphics/Graphics.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

// The engine's names of the platform's graphic, bitmap and picture classes.
using TGLGraphic = TGraphic;
using TGLBitmap = TBitmap;
using TGLPicture = TPicture;

enum TGLMinFilter {
    miNearest,
    miLinear,
    miNearestMipmapNearest,
    miLinearMipmapNearest,
    miNearestMipmapLinear,
    miLinearMipmapLinear
};
VX_ENUM_TYPE(TGLMinFilter, "miNearest", "miLinear", "miNearestMipmapNearest", "miLinearMipmapNearest",
             "miNearestMipmapLinear", "miLinearMipmapLinear")
enum TGLMagFilter { maNearest, maLinear };
VX_ENUM_TYPE(TGLMagFilter, "maNearest", "maLinear")

struct TGLPixel24 {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    friend bool operator==(const TGLPixel24&, const TGLPixel24&) = default;
};

struct TGLPixel32 {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;
    friend bool operator==(const TGLPixel32&, const TGLPixel32&) = default;
};
static_assert(sizeof(TGLPixel32) == 4);

// Pixel arrays index 0 .. 268435455: no bitmap holds more pixels than that.
inline constexpr int64_t cGLPixel32ArrayHigh = 268435455;
using TGLPixel32Array = TGLPixel32[cGLPixel32ArrayHigh + 1];
using PGLPixel32Array = TGLPixel32*;

// Pixel-array routines; base points at the first byte, pixelCount counts pixels. Gamma must be above 0 and the
// brightness factor not negative (assertion error otherwise); a gamma below 0.1 uses the exponent 10.
void GammaCorrectRGBArray(void* base, int32_t pixelCount, float gamma);
void GammaCorrectRGBA32Array(void* base, int32_t pixelCount, float gamma);
void BrightenRGBArray(void* base, int32_t pixelCount, float factor);
void BrightenRGBA32Array(void* base, int32_t pixelCount, float factor);
void BGR24ToRGB24(const void* src, void* dest, int32_t pixelCount);
void BGR24ToRGBA32(const void* src, void* dest, int32_t pixelCount);
void RGB24ToRGBA32(const void* src, void* dest, int32_t pixelCount);
void BGRA32ToRGBA32(const void* src, void* dest, int32_t pixelCount);

// Uploads 8-bit RGBA pixels of a power-of-two image as level 0 of the bound 2D texture and every smaller level
// down to 1 x 1, each the rounded average of the 2 x 2 (or 2 x 1) texels above it, then leaves automatic mipmap
// generation on, so that later changes of level 0 refresh the levels as before. Building the levels here spares
// drivers that make them with a shader the compilation of that shader before the first frame. False (nothing
// uploaded) when a side is not a power of two.
bool UploadBoxMipmaps(GLenum target, GLint internalFormat, int32_t width, int32_t height, const void* rgba);

class TGLBitmap32 : public TPersistent {
    VX_CLASS(TGLBitmap32, TPersistent)
public:
    TGLBitmap32() = default;

    // nil empties the bitmap; another TGLBitmap32 is copied (but not its VerticalReverseOnAssignFromBitmap); a
    // 24 or 32-bit platform bitmap whose width is a multiple of 4 is converted directly, any other graphic
    // through a 24-bit bitmap it is drawn (or stretched, to the next multiple of 4) into; a raster TBitmap32 of a
    // width that is a multiple of 4 directly. Anything else raises the assignment error.
    void Assign(TPersistent* source) override;
    // The 24-bit conversion with the source bytes taken as R, G, B.
    void AssignFromBitmap24WithoutRGBSwap(TBitmap* aBitmap);
    // Reads level 0 of a 2D texture; the texture bound before stays bound.
    void AssignFromTexture2D(GLuint textureHandle);
    void AssignFromTexture2D(TGLTextureHandle* textureHandle);
    // A new 32-bit platform bitmap (the caller's), top row first, B, G, R, A; nil for a blank bitmap.
    TBitmap* Create32BitsBitmap() const;
    void AssignToBitmap(TBitmap* aBitmap) const;

    int32_t Width() const { return FWidth; }
    // Values that are not multiples of 4 are raised to the next one; negative values and sizes above the pixel
    // arrays' bound raise the assertion error.
    void SetWidth(int32_t value);
    int32_t Height() const { return FHeight; }
    void SetHeight(int32_t value);
    int32_t DataSize() const { return FDataSize; }
    // The pixels, nil when there is no buffer.
    PGLPixel32Array Data() { return FData.empty() ? nullptr : FData.data(); }
    const TGLPixel32* Data() const { return FData.empty() ? nullptr : FData.data(); }
    // Row index of the buffer (row 0 is the image's bottom row).
    PGLPixel32Array ScanLine(int32_t index);
    bool VerticalReverseOnAssignFromBitmap = false;
    bool Blank = false;
    bool IsEmpty() const { return FWidth == 0 || FHeight == 0; }

    void SetAlphaFromIntensity();
    void SetAlphaTransparentForColor(TColor aColor);
    void SetAlphaTransparentForColor(const TGLPixel32& aColor);
    void SetAlphaTransparentForColor(const TGLPixel24& aColor);
    void SetAlphaToValue(uint8_t aValue);
    void SetAlphaToFloatValue(float aValue);
    void InvertAlpha();
    void SqrtAlpha();
    void BrightnessCorrection(float factor);
    void GammaCorrection(float gamma);
    // Halves the size in place (odd last columns and rows dropped); the halved width is stored as it is.
    void DownSampleByFactor2();
    void GrayScaleToNormalMap(float scale, bool wrapX = true, bool wrapY = true);
    void NormalizeNormalMap();

    void RegisterAsOpenGLTexture(GLuint target, TGLMinFilter minFilter, int32_t texFormat, int32_t& texWidth,
                                 int32_t& texHeight);
    void RegisterAsOpenGLTexture(GLuint target, TGLMinFilter minFilter, int32_t texFormat);
    // Reads the lower-left area.Width (low two bits cleared) × area.Height pixels of the read buffer.
    void ReadPixels(const TGLRect& area);
    void DrawPixels(float x, float y);

private:
    // Stores a size and resizes the buffer unless blank; the pixel count is checked first.
    void Resize(int32_t width, int32_t height);
    void AssignFrom24BitsBitmap(TBitmap& bitmap, bool swapRB);
    void AssignFrom32BitsBitmap(TBitmap& bitmap);
    // The pixels the buffer really holds (0 for a blank bitmap).
    int64_t PixelCount() const { return static_cast<int64_t>(FData.size()); }

    std::vector<TGLPixel32> FData;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    int32_t FDataSize = 0;
};

// A class reference kept as a string list's object, and back.
inline TObject* ClassAsListObject(TClass aClass)
{
    return reinterpret_cast<TObject*>(const_cast<TClassInfo*>(aClass));
}
inline TClass ListObjectAsClass(TObject* object)
{
    return reinterpret_cast<const TClassInfo*>(object);
}

// One line per registered picture format, "extension=description", with the graphic class as its object, in
// registration order.
void GetRegisteredPictureFormats(TStrings* aStrings);
// The graphic class of an extension given with or without its dot: the first registration of it (a name
// search of the list above, ignoring case); nil when empty or unknown.
TGraphicClass FindGraphicClassForExtension(const std::string& extension);

} // namespace vx
