// GR32: the 32-bit bitmap of the raster library. Pixels are TColor32 values $AARRGGBB (B, G, R, A in memory),
// row 0 on top, rows packed. This is the core: size, pixels, clearing, the modes and master alpha that drawing
// uses, change notification, conversion to and from the platform bitmap, and 32-bit BMP files.
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStreams.h"
#include "rtl/TypInfo.h"
#include "rtl/graphics/Graphics.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

inline constexpr TColor32 clBlack32 = 0xFF000000;
inline constexpr TColor32 clWhite32 = 0xFFFFFFFF;
inline constexpr TColor32 clRed32 = 0xFFFF0000;
inline constexpr TColor32 clLime32 = 0xFF00FF00;
inline constexpr TColor32 clBlue32 = 0xFF0000FF;
inline constexpr TColor32 clGray32 = 0xFF7F7F7F;
inline constexpr TColor32 clTrWhite32 = 0x7FFFFFFF;

// A colour from its parts.
constexpr TColor32 Color32(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 0xFF)
{
    return (TColor32(a) << 24) | (TColor32(r) << 16) | (TColor32(g) << 8) | TColor32(b);
}
// A window colour (system colours resolved), opaque.
TColor32 Color32(TColor winColor);
constexpr TColor32 Gray32(uint8_t intensity, uint8_t alpha = 0xFF)
{
    return Color32(intensity, intensity, intensity, alpha);
}
void Color32ToRGB(TColor32 color32, uint8_t& r, uint8_t& g, uint8_t& b);
void Color32ToRGBA(TColor32 color32, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a);
// The window colour of a TColor32 (alpha dropped).
TColor WinColor(TColor32 color32);

enum TDrawMode { dmOpaque, dmBlend, dmCustom, dmTransparent };
enum TCombineMode { cmBlend, cmMerge };
enum TWrapMode { wmClamp, wmRepeat, wmMirror };
VX_ENUM_TYPE(TDrawMode, "dmOpaque", "dmBlend", "dmCustom", "dmTransparent")
VX_ENUM_TYPE(TCombineMode, "cmBlend", "cmMerge")
VX_ENUM_TYPE(TWrapMode, "wmClamp", "wmRepeat", "wmMirror")

class TBitmap32 : public TPersistent {
    VX_CLASS(TBitmap32, TPersistent)
public:
    TBitmap32() = default;

    // Copies another TBitmap32 (pixels, modes, master alpha, outer colour), a platform bitmap (32-bit ones with
    // their alpha, others opaque), a picture's graphic or any other graphic drawn into a bitmap.
    void Assign(TPersistent* source) override;

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    void SetWidth(int32_t value) { SetSize(value, FHeight); }
    void SetHeight(int32_t value) { SetSize(FWidth, value); }
    // Resizes; the pixels are undefined afterwards (zero here). A negative size or one above MaxImagePixels raises
    // EInvalidGraphic; the bitmap is then unchanged.
    void SetSize(int32_t width, int32_t height);
    bool Empty() const { return FWidth == 0 || FHeight == 0; }
    TRect BoundsRect() const { return Rect(0, 0, FWidth, FHeight); }

    TColor32* Bits() { return FBits.data(); }
    const TColor32* Bits() const { return FBits.data(); }
    // Row y, top first; outside the bitmap: the assertion error.
    TColor32* ScanLine(int32_t y);
    const TColor32* ScanLine(int32_t y) const;
    TColor32* PixelPtr(int32_t x, int32_t y);
    // The pixel at (x, y), which must lie inside (assertion error otherwise).
    TColor32 Pixel(int32_t x, int32_t y) const;
    void SetPixel(int32_t x, int32_t y, TColor32 value);
    // Safe forms: outside the bitmap PixelS reads OuterColor and SetPixelS does nothing.
    TColor32 PixelS(int32_t x, int32_t y) const;
    void SetPixelS(int32_t x, int32_t y, TColor32 value);

    void Clear() { Clear(clBlack32); }
    void Clear(TColor32 fillColor);
    // Sets every pixel's alpha.
    void ResetAlpha(uint8_t alphaValue = 0xFF);

    TDrawMode DrawMode() const { return FDrawMode; }
    void SetDrawMode(TDrawMode value);
    TCombineMode CombineMode() const { return FCombineMode; }
    void SetCombineMode(TCombineMode value);
    TWrapMode WrapMode() const { return FWrapMode; }
    void SetWrapMode(TWrapMode value);
    // 0..255; larger values are cut to 255.
    uint32_t MasterAlpha() const { return FMasterAlpha; }
    void SetMasterAlpha(uint32_t value);
    TColor32 OuterColor() const { return FOuterColor; }
    void SetOuterColor(TColor32 value) { FOuterColor = value; }

    // Tells OnChange listeners that the bitmap changed.
    virtual void Changed();
    TNotifyEvent OnChange;

    // BMP files: any the platform bitmap reads; written as 32-bit files with their alpha.
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

protected:
    void AssignTo(TPersistent* dest) override;

private:
    void AssignFromBitmap(const TBitmap& bitmap);

    int32_t FWidth = 0;
    int32_t FHeight = 0;
    std::vector<TColor32> FBits;
    TDrawMode FDrawMode = dmOpaque;
    TCombineMode FCombineMode = cmBlend;
    TWrapMode FWrapMode = wmClamp;
    uint32_t FMasterAlpha = 0xFF;
    TColor32 FOuterColor = 0;
};

// Copies a TBitmap32 into a platform bitmap of 32 bits per pixel.
void AssignBitmap32ToBitmap(const TBitmap32& source, TBitmap& dest);

} // namespace vx
