#include "raster/GR32.h"

#include "rtl/SysUtils.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace vx {

TColor32 Color32(TColor winColor)
{
    const uint32_t rgb = static_cast<uint32_t>(ColorToRGB(winColor));
    return Color32(uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16));
}

void Color32ToRGB(TColor32 color32, uint8_t& r, uint8_t& g, uint8_t& b)
{
    r = uint8_t(color32 >> 16);
    g = uint8_t(color32 >> 8);
    b = uint8_t(color32);
}

void Color32ToRGBA(TColor32 color32, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a)
{
    Color32ToRGB(color32, r, g, b);
    a = uint8_t(color32 >> 24);
}

TColor WinColor(TColor32 color32)
{
    return static_cast<TColor>(((color32 >> 16) & 0xFF) | (color32 & 0xFF00) | ((color32 & 0xFF) << 16));
}

void TBitmap32::SetSize(int32_t width, int32_t height)
{
    if (width == FWidth && height == FHeight)
        return;
    CheckImageSize(width, height);
    std::vector<TColor32> bits(static_cast<size_t>(width) * static_cast<size_t>(height));
    FBits.swap(bits);
    FWidth = width;
    FHeight = height;
    Changed();
}

TColor32* TBitmap32::ScanLine(int32_t y)
{
    Assert(y >= 0 && y < FHeight);
    return FBits.data() + static_cast<size_t>(y) * FWidth;
}

const TColor32* TBitmap32::ScanLine(int32_t y) const
{
    return const_cast<TBitmap32*>(this)->ScanLine(y);
}

TColor32* TBitmap32::PixelPtr(int32_t x, int32_t y)
{
    Assert(x >= 0 && x < FWidth);
    return ScanLine(y) + x;
}

TColor32 TBitmap32::Pixel(int32_t x, int32_t y) const
{
    return *const_cast<TBitmap32*>(this)->PixelPtr(x, y);
}

void TBitmap32::SetPixel(int32_t x, int32_t y, TColor32 value)
{
    *PixelPtr(x, y) = value;
}

TColor32 TBitmap32::PixelS(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        return FOuterColor;
    return FBits[static_cast<size_t>(y) * FWidth + x];
}

void TBitmap32::SetPixelS(int32_t x, int32_t y, TColor32 value)
{
    if (x >= 0 && y >= 0 && x < FWidth && y < FHeight)
        FBits[static_cast<size_t>(y) * FWidth + x] = value;
}

void TBitmap32::Clear(TColor32 fillColor)
{
    std::fill(FBits.begin(), FBits.end(), fillColor);
    Changed();
}

void TBitmap32::ResetAlpha(uint8_t alphaValue)
{
    for (TColor32& c : FBits)
        c = (c & 0x00FFFFFF) | (TColor32(alphaValue) << 24);
    Changed();
}

void TBitmap32::SetDrawMode(TDrawMode value)
{
    if (FDrawMode != value) {
        FDrawMode = value;
        Changed();
    }
}

void TBitmap32::SetCombineMode(TCombineMode value)
{
    if (FCombineMode != value) {
        FCombineMode = value;
        Changed();
    }
}

void TBitmap32::SetWrapMode(TWrapMode value)
{
    if (FWrapMode != value) {
        FWrapMode = value;
        Changed();
    }
}

void TBitmap32::SetMasterAlpha(uint32_t value)
{
    value = std::min<uint32_t>(value, 255);
    if (FMasterAlpha != value) {
        FMasterAlpha = value;
        Changed();
    }
}

void TBitmap32::Changed()
{
    OnChange(this);
}

void TBitmap32::AssignFromBitmap(const TBitmap& bitmap)
{
    CheckImageSize(bitmap.Width(), bitmap.Height());
    std::vector<TColor32> bits(static_cast<size_t>(bitmap.Width()) * static_cast<size_t>(bitmap.Height()));
    const bool withAlpha = bitmap.BitsPerPixel() == 32;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        TColor32* row = bits.data() + static_cast<size_t>(y) * bitmap.Width();
        if (withAlpha) {
            if (bitmap.Width() > 0)
                std::memcpy(row, bitmap.ScanLine(y), static_cast<size_t>(bitmap.Width()) * 4);
            continue;
        }
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const TBGRA p = bitmap.GetPixelBGRA(x, y);
            row[x] = Color32(p.R, p.G, p.B);
        }
    }
    FBits.swap(bits);
    FWidth = bitmap.Width();
    FHeight = bitmap.Height();
    Changed();
}

void TBitmap32::Assign(TPersistent* source)
{
    if (source == this)
        return;
    if (auto* other = dynamic_cast<TBitmap32*>(source)) {
        FWidth = other->FWidth;
        FHeight = other->FHeight;
        FBits = other->FBits;
        FDrawMode = other->FDrawMode;
        FCombineMode = other->FCombineMode;
        FWrapMode = other->FWrapMode;
        FMasterAlpha = other->FMasterAlpha;
        FOuterColor = other->FOuterColor;
        Changed();
    } else if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
        AssignFromBitmap(*bitmap);
    } else if (auto* picture = dynamic_cast<TPicture*>(source)) {
        if (picture->Graphic() == nullptr)
            SetSize(0, 0);
        else
            Assign(picture->Graphic());
    } else if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
        TBitmap drawn;
        drawn.Assign(graphic);
        AssignFromBitmap(drawn);
    } else {
        inherited::Assign(source);
    }
}

void AssignBitmap32ToBitmap(const TBitmap32& source, TBitmap& dest)
{
    dest.SetPixelFormat(pf32bit);
    dest.SetSize(source.Width(), source.Height());
    for (int32_t y = 0; source.Width() > 0 && y < source.Height(); ++y)
        std::memcpy(dest.ScanLine(y), source.ScanLine(y), static_cast<size_t>(source.Width()) * 4);
}

void TBitmap32::AssignTo(TPersistent* dest)
{
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        AssignBitmap32ToBitmap(*this, *bitmap);
        return;
    }
    inherited::AssignTo(dest);
}

void TBitmap32::LoadFromStream(TStream& stream)
{
    TBitmap bitmap;
    LoadBitmapFromBmpStream(bitmap, stream);
    AssignFromBitmap(bitmap);
}

void TBitmap32::SaveToStream(TStream& stream) const
{
    TBitmap bitmap;
    AssignBitmap32ToBitmap(*this, bitmap);
    SaveBitmapToBmpStream(bitmap, stream);
}

void TBitmap32::LoadFromFile(const std::string& fileName)
{
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TBitmap32::SaveToFile(const std::string& fileName) const
{
    SaveFileSafely(fileName, [this](TStream& stream) { SaveToStream(stream); });
}

} // namespace vx
