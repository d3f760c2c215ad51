/*
 * Holds pictures in memory and draws on them. A bitmap keeps its pixels as rows of packed bytes in
 * one of several formats, and GetPixelBGRA and SetPixelBGRA translate between those bytes and a
 * common BGRA value. A canvas draws either through its device or, without one, straight into its
 * bitmap, with change events around the drawing. A picture owns one graphic of a registered class,
 * picked by file extension or by the class name in a stream. Changes travel upwards through
 * OnChange, from graphic to picture to the picture's own listener. The format registry and the
 * font substitutes are shared tables behind locks.
 */
#include "rtl/graphics/Graphics.h"

#include "rtl/ClassesFiler.h"
#include "rtl/SysUtilsFiles.h"
#include "rtl/graphics/RtlGraphicsUnitSections.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace vx {

// ---- Sizes and colours ----

void CheckImageSize(int64_t width, int64_t height)
{
    // The limit is tested by division, so a huge width times height can't overflow. The height > 0
    // test guards that division; an image with a zero side passes.
    if (width < 0 || height < 0 || (height > 0 && width > MaxImagePixels / height))
        throw EInvalidGraphic(
            Format("Image size %d x %d exceeds the limit of %d pixels", {width, height, MaxImagePixels}));
}

int64_t UnbackedImagePixels(int64_t bitsPerPixel)
{
    // Turns the byte budget into pixels: at 24 bits each the result is a third of the budget's
    // byte count. A depth of 0 or less counts as 1, which avoids dividing by zero.
    return MaxUnbackedImageBytes * 8 / std::max<int64_t>(bitsPerPixel, 1);
}

void CheckImageData(int64_t width, int64_t height, int64_t pixels)
{
    // Rounding the quotient down keeps the test exact: with 10 pixels and height 3 the quotient is
    // 3, so width 3 (9 pixels) passes and width 4 (12 pixels) raises.
    if (height > 0 && width > pixels / height)
        throw EInvalidGraphic(Format("Image size %d x %d needs more data than the file holds", {width, height}));
}

std::vector<uint8_t> ReadRemainingBytes(TStream& stream)
{
    // A position past the end gives 0 rather than a negative size, so the result is then an empty
    // vector.
    const int64_t left = std::max<int64_t>(stream.Size() - stream.Position(), 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(left));
    stream.ReadBuffer(bytes.data(), left);
    return bytes;
}

int64_t BytesPerScanline(int64_t pixelsPerScanline, int64_t bitsPerPixel, int64_t alignment)
{
    // Rounds the row's bits up to a multiple of alignment, then turns them into bytes. Five 24-bit
    // pixels aligned to 32 bits: (120 + 31) / 32 = 4 units of 4 bytes, so 16 bytes for 15 used.
    // The alignment has to be a multiple of 8.
    return (pixelsPerScanline * bitsPerPixel + alignment - 1) / alignment * (alignment / 8);
}

TColor BGRAToColor(TBGRA pixel)
{
    // A TColor has red in its lowest byte and blue in its third, the reverse of the byte order in
    // a BGRA pixel. Alpha is dropped.
    return static_cast<TColor>(pixel.R | (pixel.G << 8) | (pixel.B << 16));
}

TBGRA ColorToBGRA(TColor color)
{
    // ColorToRGB comes first so that the shifts below work on plain red, green and blue bytes. The
    // result is opaque.
    const uint32_t rgb = static_cast<uint32_t>(ColorToRGB(color));
    return TBGRA{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), 255};
}

namespace {

// The palettes a bitmap gets when it turns paletted without one: black and white; the 16 standard colours;
// 3 bits of red, 3 of green and 2 of blue.
std::vector<TBGRA> DefaultPalette(TPixelFormat format)
{
    std::vector<TBGRA> palette;
    if (format == pf1bit) {
        palette = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    } else if (format == pf4bit) {
        static const TColor colors[16] = {clBlack,  clMaroon, clGreen, clOlive,  clNavy, clPurple,  clTeal, clGray,
                                          clSilver, clRed,    clLime,  clYellow, clBlue, clFuchsia, clAqua, clWhite};
        for (TColor c : colors) {
            TBGRA entry = ColorToBGRA(c);
            // Palette entries carry alpha 0 in the tables built here; GetPixelBGRA sets 255 when
            // it looks an entry up.
            entry.A = 0;
            palette.push_back(entry);
        }
    } else if (format == pf8bit) {
        for (int i = 0; i < 256; ++i) {
            // The index bits are RRRGGGBB. Index 181 (binary 10110101) splits into r 5, g 5, b 1,
            // which scale to red 182, green 182 and blue 85. The top step of each channel reaches
            // exactly 255.
            const int r = (i >> 5) & 7, g = (i >> 2) & 7, b = i & 3;
            palette.push_back(TBGRA{static_cast<uint8_t>(b * 255 / 3), static_cast<uint8_t>(g * 255 / 7),
                                    static_cast<uint8_t>(r * 255 / 7), 0});
        }
    }
    return palette;
}

// The number of entries a paletted format has. 0 means the format has no palette, and callers use
// that as the test for it.
int PaletteSize(TPixelFormat format)
{
    switch (format) {
    case pf1bit:
        return 2;
    case pf4bit:
        return 16;
    case pf8bit:
        return 256;
    default:
        return 0;
    }
}

// Bits a pixel takes in memory, not bits of colour: pf15bit fills 16. Formats not listed count as
// 32, which matches the default branches of GetPixelBGRA and SetPixelBGRA; keep the three in step.
int StoredBits(TPixelFormat format)
{
    switch (format) {
    case pf1bit:
        return 1;
    case pf4bit:
        return 4;
    case pf8bit:
        return 8;
    case pf15bit:
    case pf16bit:
        return 16;
    case pf24bit:
        return 24;
    default:
        return 32;
    }
}

uint8_t Expand5(unsigned v)
{
    // Repeats the top bits in the freed low ones so that the range ends at full intensity: 31
    // gives 248 | 7 = 255, where a bare shift would stop at 248.
    return static_cast<uint8_t>((v << 3) | (v >> 2));
}

uint8_t Expand6(unsigned v)
{
    // The same for the six green bits of pf16bit: 63 gives 252 | 3 = 255, and 32 gives 128 | 2 =
    // 130.
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

// Linear search for the smallest squared distance over blue, green and red; alpha plays no part.
// Of equally near entries the lowest index wins, and an empty palette gives 0. The largest
// distance, 3 × 255 × 255 = 195075, fits an int easily.
uint8_t NearestEntry(const std::vector<TBGRA>& palette, TBGRA pixel)
{
    int best = 0;
    int bestDistance = INT32_MAX;
    for (size_t i = 0; i < palette.size(); ++i) {
        const int db = palette[i].B - pixel.B, dg = palette[i].G - pixel.G, dr = palette[i].R - pixel.R;
        const int distance = db * db + dg * dg + dr * dr;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
            if (distance == 0)
                break;
        }
    }
    return static_cast<uint8_t>(best);
}

} // namespace

// ---- TBrush ----

void TBrush::Assign(TPersistent* source)
{
    if (auto* brush = dynamic_cast<TBrush*>(source)) {
        // The fields are copied directly instead of through the setters, so listeners get one
        // notification for the whole brush and SetColor's change of style is not triggered.
        FColor = brush->FColor;
        FStyle = brush->FStyle;
        Changed();
        return;
    }
    inherited::Assign(source);
}

void TBrush::SetColor(TColor value)
{
    if (FColor != value) {
        FColor = value;
        // Giving a clear brush a different colour makes it solid. For a clear brush with a new
        // colour, set the style after the colour.
        if (FStyle == bsClear)
            FStyle = bsSolid;
        Changed();
    }
}

void TBrush::SetStyle(TBrushStyle value)
{
    if (FStyle != value) {
        FStyle = value;
        Changed();
    }
}

void TBrush::Changed()
{
    OnChange(this);
}

void TBrush::Publish(TPublisher& p)
{
    p.Property("Color", &TBrush::Color, &TBrush::SetColor).Type("TColor").Default(clWhite);
    p.Property("Style", &TBrush::Style, &TBrush::SetStyle).Default(bsSolid);
}

// ---- TPen ----

void TPen::Assign(TPersistent* source)
{
    if (auto* pen = dynamic_cast<TPen*>(source)) {
        FColor = pen->FColor;
        FMode = pen->FMode;
        FStyle = pen->FStyle;
        FWidth = pen->FWidth;
        Changed();
        return;
    }
    inherited::Assign(source);
}

void TPen::SetColor(TColor value)
{
    if (FColor != value) {
        FColor = value;
        Changed();
    }
}

void TPen::SetMode(TPenMode value)
{
    if (FMode != value) {
        FMode = value;
        Changed();
    }
}

void TPen::SetStyle(TPenStyle value)
{
    if (FStyle != value) {
        FStyle = value;
        Changed();
    }
}

void TPen::SetWidth(int32_t value)
{
    // Widths below 1 become 1 before the comparison, so setting 0 on a pen of width 1 is no change
    // and notifies nobody.
    value = std::max(value, 1);
    if (FWidth != value) {
        FWidth = value;
        Changed();
    }
}

void TPen::Changed()
{
    OnChange(this);
}

void TPen::Publish(TPublisher& p)
{
    p.Property("Color", &TPen::Color, &TPen::SetColor).Type("TColor").Default(clBlack);
    p.Property("Mode", &TPen::Mode, &TPen::SetMode).Default(pmCopy);
    p.Property("Style", &TPen::Style, &TPen::SetStyle).Default(psSolid);
    p.Property("Width", &TPen::Width, &TPen::SetWidth).Default(1);
}

// ---- TFont ----

namespace {

// a × b / c rounded half away from zero, in 64 bits.
int32_t MulDivRounded(int32_t a, int32_t b, int32_t c)
{
    // A zero divisor gives -1 instead of a division fault.
    if (c == 0)
        return -1;
    const int64_t n = int64_t(a) * b;
    // Adds half the divisor before dividing, with everything doubled to stay in whole numbers. 10
    // × 72 / 96 is 7.5: (1440 + 96) / 192 = 8. The sign is put back afterwards, so -10 gives -8.
    const int64_t q = (std::abs(n) * 2 + std::abs(int64_t(c))) / (2 * std::abs(int64_t(c)));
    return static_cast<int32_t>((n < 0) != (c < 0) ? -q : q);
}

} // namespace

TFont::TFont() = default;

// FPixelsPerInch is not copied: a font of height -12 at 96 per inch arrives as -18 in a font at
// 144, the same 9 points.
void TFont::Assign(TPersistent* source)
{
    if (auto* font = dynamic_cast<TFont*>(source)) {
        FCharset = font->FCharset;
        FColor = font->FColor;
        // The other font's size in points, at this font's resolution.
        FHeight = MulDivRounded(font->FHeight, FPixelsPerInch, font->FPixelsPerInch);
        FName = font->FName;
        FOrientation = font->FOrientation;
        FPitch = font->FPitch;
        FStyle = font->FStyle;
        Changed();
        return;
    }
    inherited::Assign(source);
}

void TFont::SetCharset(TFontCharset value)
{
    if (FCharset != value) {
        FCharset = value;
        Changed();
    }
}

void TFont::SetColor(TColor value)
{
    if (FColor != value) {
        FColor = value;
        Changed();
    }
}

void TFont::SetHeight(int32_t value)
{
    if (FHeight != value) {
        FHeight = value;
        Changed();
    }
}

void TFont::SetName(const std::string& value)
{
    // An empty name is ignored, so the font keeps the name it has. The comparison is
    // case-sensitive, so a change of case alone counts as a change.
    if (!value.empty() && FName != value) {
        FName = value;
        Changed();
    }
}

void TFont::SetOrientation(int32_t value)
{
    if (FOrientation != value) {
        FOrientation = value;
        Changed();
    }
}

void TFont::SetPitch(TFontPitch value)
{
    if (FPitch != value) {
        FPitch = value;
        Changed();
    }
}

// Derived from the height, with the sign turned: height -12 at 96 pixels per inch is size 9. A
// positive height therefore gives a negative size.
int32_t TFont::Size() const
{
    return -MulDivRounded(FHeight, 72, FPixelsPerInch);
}

void TFont::SetSize(int32_t value)
{
    // Only the rounded height is kept. Size 8 at 96 per inch is 10.67 pixels, stored as -11, and
    // Size() reads 11 × 72 / 96 = 8.25 back as 8.
    SetHeight(-MulDivRounded(value, FPixelsPerInch, 72));
}

void TFont::SetStyle(TFontStyles value)
{
    if (FStyle != value) {
        FStyle = value;
        Changed();
    }
}

void TFont::SetPixelsPerInch(int32_t value)
{
    // Values of 0 or less are ignored, since Size and Assign divide by this field. The height
    // stays as it is, so the size in points changes, and no notification is sent.
    if (value > 0)
        FPixelsPerInch = value;
}

void TFont::Changed()
{
    OnChange(this);
}

void TFont::Publish(TPublisher& p)
{
    p.Property("Charset", &TFont::Charset, &TFont::SetCharset).Default(DEFAULT_CHARSET);
    p.Property("Color", &TFont::Color, &TFont::SetColor).Type("TColor").Default(clWindowText);
    p.Property("Height", &TFont::Height, &TFont::SetHeight).NoDefault();
    p.Property("Name", &TFont::Name, &TFont::SetName);
    p.Property("Orientation", &TFont::Orientation, &TFont::SetOrientation).Default(0);
    p.Property("Pitch", &TFont::Pitch, &TFont::SetPitch).Default(fpDefault);
    // Not stored, because it is computed from Height; storing both would keep the same fact twice.
    p.Property("Size", &TFont::Size, &TFont::SetSize).Stored(false);
    p.Property("Style", &TFont::Style, &TFont::SetStyle);
}

namespace {

// Lock guards ByUpperName. The keys must be upper case, because both functions that use the map
// look names up through UpperCase.
struct TFontSubstitutes {
    std::mutex Lock;
    std::map<std::string, std::string> ByUpperName;
};

TFontSubstitutes& FontSubstitutes()
{
    // Built on the first call, so it is ready even when another static initializer registers a
    // substitute. The empty first braces make the mutex, the second fill the map.
    static TFontSubstitutes table{{},
                                  {{"MS SANS SERIF", "DejaVu Sans"},
                                   {"ARIAL", "DejaVu Sans"},
                                   {"TAHOMA", "DejaVu Sans"},
                                   {"COURIER NEW", "DejaVu Sans Mono"}}};
    return table;
}

} // namespace

std::string SubstituteFontName(const std::string& name)
{
    TFontSubstitutes& table = FontSubstitutes();
    std::lock_guard guard(table.Lock);
    auto found = table.ByUpperName.find(UpperCase(name));
    // One step only: the substitute is not looked up in turn. The returned string is a copy, so it
    // stays valid after the lock is released.
    return found != table.ByUpperName.end() ? found->second : name;
}

void RegisterFontSubstitute(const std::string& name, const std::string& substitute)
{
    TFontSubstitutes& table = FontSubstitutes();
    std::lock_guard guard(table.Lock);
    // A second registration for the same name, in whatever case, replaces the first, including the
    // built-in ones.
    table.ByUpperName[UpperCase(name)] = substitute;
}

std::string ColorToString(TColor color)
{
    std::string ident;
    // Named colours are written by name; the others as "$" and eight hexadecimal digits.
    // StringToColor likewise tries the name first and the number second.
    if (ColorToIdent(color, ident))
        return ident;
    return "$" + IntToHex(color, 8);
}

TColor StringToColor(const std::string& text)
{
    TColor color = 0;
    if (IdentToColor(text, color))
        return color;
    return StrToInt(text);
}

// ---- TGraphic ----

void TGraphic::SetModified(bool value)
{
    // Setting true goes through Changed, so listeners are told even if the graphic was modified
    // already. Setting false clears the flag silently.
    if (value)
        Changed(this);
    else
        FModified = false;
}

void TGraphic::SetTransparent(bool value)
{
    if (FTransparent != value) {
        FTransparent = value;
        Changed(this);
    }
}

void TGraphic::LoadFromFile(const std::string& fileName)
{
    // Opened before the current image is set aside, so a file that can't be opened leaves the
    // graphic untouched.
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadKeepingImage([&] { LoadFromStream(stream); });
}

void TGraphic::SaveToFile(const std::string& fileName)
{
    SaveFileSafely(fileName, [this](TStream& stream) { SaveToStream(stream); });
}

void TGraphic::ReadData(TStream& stream)
{
    LoadKeepingImage([&] { LoadFromStream(stream); });
}

void TGraphic::WriteData(TStream& stream)
{
    SaveToStream(stream);
}

void TGraphic::Changed(TObject*)
{
    // Set before the event, so that a handler already sees the graphic as modified.
    FModified = true;
    OnChange(this);
}

void TGraphic::DefineProperties(TFiler* filer)
{
    // Both directions go through the virtual ReadData and WriteData, so a descendant changes the
    // format of its data without defining the property again. An empty graphic writes no "Data" at
    // all.
    filer->DefineBinaryProperty(
        "Data", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); }, !Empty());
}

// ---- TCanvas ----

TCanvas::TCanvas(TBitmap* bitmap) : FBitmap(bitmap), FBrush(new TBrush), FPen(new TPen), FFont(new TFont) {}

// The canvas owns its three tools but not the bitmap; a bitmap's canvas is deleted by the bitmap.
TCanvas::~TCanvas()
{
    delete FFont;
    delete FPen;
    delete FBrush;
}

// Called before pixels are touched, while a handler can still see the old contents; Changed
// follows once they are written.
void TCanvas::Changing()
{
    OnChanging(this);
}

void TCanvas::Changed()
{
    OnChange(this);
}

namespace {

// Copies source rectangle src of from into rectangle dst of to, nearest pixel, clipped to both bitmaps.
void StretchCopy(const TBitmap& from, const TRect& src, TBitmap& to, const TRect& dst)
{
    // Computed in 64 bits, since the difference of two 32-bit edges can overflow.
    const int64_t dw = int64_t(dst.Right) - dst.Left, dh = int64_t(dst.Bottom) - dst.Top;
    const int64_t sw = int64_t(src.Right) - src.Left, sh = int64_t(src.Bottom) - src.Top;
    // Empty or reversed rectangles copy nothing. This also keeps dh and dw, the divisors below,
    // above zero.
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return;
    // Only the loop bounds are clipped. The mapping below still uses the unclipped dst, so a
    // partly hidden picture is neither shifted nor rescaled.
    const int64_t x0 = std::max<int64_t>(dst.Left, 0), x1 = std::min<int64_t>(dst.Right, to.Width());
    const int64_t y0 = std::max<int64_t>(dst.Top, 0), y1 = std::min<int64_t>(dst.Bottom, to.Height());
    // With 32 bits on both sides the four bytes are copied as they are, alpha included, without
    // any conversion.
    const bool direct = StoredBits(from.PixelFormat()) == 32 && StoredBits(to.PixelFormat()) == 32;
    for (int64_t y = y0; y < y1; ++y) {
        // Maps back from target to source: 2 source rows on 4 target rows give 0, 0, 1, 1.
        // Rounding down picks the pixel; there is no blending.
        const int64_t sy = src.Top + (y - dst.Top) * sh / dh;
        // Target pixels whose source lies outside the source bitmap keep their old value.
        if (sy < 0 || sy >= from.Height())
            continue;
        for (int64_t x = x0; x < x1; ++x) {
            const int64_t sx = src.Left + (x - dst.Left) * sw / dw;
            if (sx < 0 || sx >= from.Width())
                continue;
            if (direct)
                std::memcpy(to.ScanLine(int32_t(y)) + x * 4, from.ScanLine(int32_t(sy)) + sx * 4, 4);
            else
                to.SetPixelBGRA(int32_t(x), int32_t(y), from.GetPixelBGRA(int32_t(sx), int32_t(sy)));
        }
    }
}

} // namespace

void TCanvas::Draw(int32_t x, int32_t y, TGraphic* graphic)
{
    if (graphic == nullptr || graphic->Empty())
        return;
    StretchDraw(Rect(x, y, x + graphic->Width(), y + graphic->Height()), graphic);
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic* graphic)
{
    if (graphic == nullptr || graphic->Empty())
        return;
    // Without a device the graphic draws itself back onto this canvas. For a bitmap that leads to
    // CopyRect, which sends the change events, so none are sent here.
    if (FDevice == nullptr) {
        graphic->Draw(*this, rect);
        return;
    }
    Changing();
    if (auto* bitmap = dynamic_cast<TBitmap*>(graphic)) {
        FDevice->StretchBitmap(rect, *bitmap);
    } else {
        // Another kind of graphic draws itself on a bitmap of its size first.
        TBitmap image;
        // The 32-bit image starts as zero bytes, so whatever the graphic leaves undrawn reaches
        // the device with alpha 0.
        image.SetPixelFormat(pf32bit);
        image.SetSize(graphic->Width(), graphic->Height());
        graphic->Draw(*image.Canvas(), Rect(0, 0, graphic->Width(), graphic->Height()));
        FDevice->StretchBitmap(rect, image);
    }
    Changed();
}

void TCanvas::CopyRect(const TRect& dest, TCanvas* canvas, const TRect& source)
{
    // Works from bitmap to bitmap only; if either canvas has none, nothing is copied and no event
    // is sent.
    if (FBitmap == nullptr || canvas == nullptr || canvas->FBitmap == nullptr)
        return;
    Changing();
    if (canvas->FBitmap == FBitmap) {
        // Overlapping rectangles of one bitmap: copy from a snapshot.
        TBitmap snapshot;
        snapshot.Assign(FBitmap);
        StretchCopy(snapshot, source, *FBitmap, dest);
    } else {
        StretchCopy(*canvas->FBitmap, source, *FBitmap, dest);
    }
    // The bitmap hears of the change first, which marks it modified and runs its own listeners;
    // then the canvas reports.
    FBitmap->Changed(FBitmap);
    Changed();
}

// Fills the part of rect that lies inside the bitmap and sends no change events, which are left to
// the caller, as in TCanvas::FillRect.
void FillBitmapRect(TBitmap& bitmap, const TRect& rect, TBGRA color)
{
    const int32_t x0 = std::max(rect.Left, 0), x1 = std::min(rect.Right, bitmap.Width());
    const int32_t y0 = std::max(rect.Top, 0), y1 = std::min(rect.Bottom, bitmap.Height());
    if (x0 >= x1 || y0 >= y1)
        return;
    const int32_t bits = bitmap.BitsPerPixel();
    if (bits == 32 || bits == 24) {
        // Direct stores; one row is filled pixel by pixel, the others copy it.
        const size_t bytes = static_cast<size_t>(bits / 8), span = static_cast<size_t>(x1 - x0) * bytes;
        uint8_t* first = bitmap.ScanLine(y0) + static_cast<size_t>(x0) * bytes;
        // In memory order. At 24 bits only the first three bytes are copied, so alpha falls away.
        const uint8_t pixel[4] = {color.B, color.G, color.R, color.A};
        for (size_t at = 0; at < span; at += bytes)
            std::memcpy(first + at, pixel, bytes);
        for (int32_t y = y0 + 1; y < y1; ++y)
            std::memcpy(bitmap.ScanLine(y) + static_cast<size_t>(x0) * bytes, first, span);
        return;
    }
    // Other depths go through SetPixelBGRA, which packs the colour and, in paletted formats,
    // searches the nearest entry for each pixel.
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            bitmap.SetPixelBGRA(x, y, color);
}

void TCanvas::FillRect(const TRect& rect)
{
    // A clear brush paints nothing, so neither event is sent.
    if (FBrush->Style() == bsClear)
        return;
    if (FDevice != nullptr) {
        Changing();
        FDevice->FillRect(*this, rect);
        Changed();
        return;
    }
    if (FBitmap == nullptr)
        return;
    Changing();
    FillBitmapRect(*FBitmap, rect, ColorToBGRA(FBrush->Color()));
    FBitmap->Changed(FBitmap);
    Changed();
}

TColor TCanvas::Pixels(int32_t x, int32_t y) const
{
    if (FDevice != nullptr)
        return FDevice->Pixel(x, y);
    // Points outside the bitmap, or a canvas without one, give -1. A device gets the point
    // unchecked and answers for itself.
    if (FBitmap == nullptr || x < 0 || y < 0 || x >= FBitmap->Width() || y >= FBitmap->Height())
        return -1;
    return BGRAToColor(FBitmap->GetPixelBGRA(x, y));
}

void TCanvas::SetPixels(int32_t x, int32_t y, TColor color)
{
    if (FDevice != nullptr) {
        Changing();
        FDevice->SetPixel(x, y, color);
        Changed();
        return;
    }
    // GetPixelBGRA and SetPixelBGRA don't check their coordinates, so the range test has to come
    // before them. A point outside sends no events.
    if (FBitmap == nullptr || x < 0 || y < 0 || x >= FBitmap->Width() || y >= FBitmap->Height())
        return;
    Changing();
    FBitmap->SetPixelBGRA(x, y, ColorToBGRA(color));
    FBitmap->Changed(FBitmap);
    Changed();
}

std::vector<TPoint> LinePoints(TPoint from, TPoint to)
{
    // Bresenham's walk; the end point is not drawn.
    std::vector<TPoint> points;
    const int64_t dx = std::abs(int64_t(to.X) - from.X), dy = -std::abs(int64_t(to.Y) - from.Y);
    const int32_t sx = from.X < to.X ? 1 : -1, sy = from.Y < to.Y ? 1 : -1;
    // Exact, not a guess: each step moves along the longer axis, so the walk has as many points as
    // that axis is long.
    points.reserve(static_cast<size_t>(std::max(dx, -dy)));
    int64_t err = dx + dy;
    int32_t x = from.X, y = from.Y;
    // From (0,0) to (3,1), err starts at 3 - 1 = 2 and the points are (0,0), (1,0), (2,1); the
    // walk stops on reaching (3,1). Equal ends give an empty list.
    while (x != to.X || y != to.Y) {
        points.push_back(TPoint{x, y});
        const int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    return points;
}

TColor CombinePenMode(TPenMode mode, TColor pen, TColor dest)
{
    // Both colours are cut to 24 bits, and each mode then works bit by bit on the three channels
    // at once.
    const uint32_t p = static_cast<uint32_t>(ColorToRGB(pen)) & 0xFFFFFF;
    const uint32_t d = static_cast<uint32_t>(ColorToRGB(dest)) & 0xFFFFFF;
    // A mode not handled below leaves the target colour as it is.
    uint32_t r = d;
    switch (mode) {
    case pmBlack:
        r = 0;
        break;
    case pmWhite:
        r = 0xFFFFFF;
        break;
    case pmNop:
        r = d;
        break;
    case pmNot:
        r = ~d;
        break;
    case pmCopy:
        r = p;
        break;
    case pmNotCopy:
        r = ~p;
        break;
    case pmMergePenNot:
        r = p | ~d;
        break;
    case pmMaskPenNot:
        r = p & ~d;
        break;
    case pmMergeNotPen:
        r = ~p | d;
        break;
    case pmMaskNotPen:
        r = ~p & d;
        break;
    case pmMerge:
        r = p | d;
        break;
    case pmNotMerge:
        r = ~(p | d);
        break;
    case pmMask:
        r = p & d;
        break;
    case pmNotMask:
        r = ~(p & d);
        break;
    case pmXor:
        // Drawing twice restores the target: pen 00FFFF over 0000FF gives 00FF00, and the pen over
        // that gives 0000FF again.
        r = p ^ d;
        break;
    case pmNotXor:
        r = ~(p ^ d);
        break;
    }
    // The inverting modes also set the top byte; the mask clears it so that the result is a plain
    // RGB colour.
    return static_cast<TColor>(r & 0xFFFFFF);
}

void TCanvas::LineTo(int32_t x, int32_t y)
{
    const TPoint from = FPenPos;
    // The pen moves even when nothing is drawn, so a chain of lines continues from the right place
    // with a clear pen or no bitmap.
    FPenPos = TPoint{x, y};
    if (FPen->Style() == psClear || FPen->Mode() == pmNop)
        return;
    if (FDevice != nullptr) {
        Changing();
        FDevice->Line(*this, from, FPenPos);
        Changed();
        return;
    }
    if (FBitmap == nullptr)
        return;
    Changing();
    // The walk covers the whole line and skips points outside the bitmap one by one, so clipping
    // doesn't alter the slope of the visible part. Each point is read first because the pen mode
    // may combine it with the old colour.
    for (const TPoint& p : LinePoints(from, FPenPos))
        if (p.X >= 0 && p.Y >= 0 && p.X < FBitmap->Width() && p.Y < FBitmap->Height())
            FBitmap->SetPixelBGRA(
                p.X, p.Y,
                ColorToBGRA(CombinePenMode(FPen->Mode(), FPen->Color(), BGRAToColor(FBitmap->GetPixelBGRA(p.X, p.Y)))));
    FBitmap->Changed(FBitmap);
    Changed();
}

void TCanvas::Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (FDevice != nullptr) {
        Changing();
        FDevice->Rectangle(*this, Rect(left, top, right, bottom));
        Changed();
        return;
    }
    if (FBitmap == nullptr || right <= left || bottom <= top)
        return;
    // The filling leaves out the one-pixel border. Otherwise pen modes that mix with the target
    // would mix with the brush colour instead of what was there before.
    FillRect(Rect(left + 1, top + 1, right - 1, bottom - 1));
    // The lines below move the pen; the saved position is put back at the end, so drawing a
    // rectangle doesn't disturb a line in progress.
    const TPoint keep = FPenPos;
    // The outline: four lines that together cover every edge pixel once.
    MoveTo(left, top);
    // LineTo leaves out its end point, which the next line draws as its start. For a 4 × 3
    // rectangle the lines have 3, 2, 3 and 2 points, together the 10 pixels of its edge.
    LineTo(right - 1, top);
    LineTo(right - 1, bottom - 1);
    LineTo(left, bottom - 1);
    LineTo(left, top);
    FPenPos = keep;
}

void TCanvas::Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // There is no bitmap version of this shape, so a canvas without a device raises before any
    // event is sent.
    if (FDevice == nullptr)
        throw EInvalidGraphicOperation("Canvas does not allow drawing");
    Changing();
    FDevice->Ellipse(*this, Rect(left, top, right, bottom));
    Changed();
}

// ---- TBitmap ----

TBitmap::TBitmap() = default;

// The canvas is created by Canvas() and owned here; a pointer to it must not outlive the bitmap.
TBitmap::~TBitmap()
{
    delete FCanvas;
}

void TBitmap::InvalidBitmap()
{
    throw EInvalidGraphic("Bitmap image is not valid");
}

int32_t TBitmap::BitsPerPixel() const
{
    return StoredBits(FPixelFormat);
}

// Replaces the image with a zeroed one: the first palette entry, black, or fully transparent at 32
// bits. Sends no change event; callers do that once the image is complete.
void TBitmap::NewImage(int32_t width, int32_t height, TPixelFormat format, const std::vector<TBGRA>& palette)
{
    CheckImageSize(width, height);
    if (format == pfCustom)
        throw EInvalidGraphic("Invalid pixel format");
    const int64_t size = BytesPerScanline(width, StoredBits(format)) * height;
    // Checked and allocated before a field is touched, so a failure up to here leaves the old
    // image whole.
    TBits bits(static_cast<size_t>(size), 0);
    FBits.swap(bits);
    FWidth = width;
    FHeight = height;
    FPixelFormat = format;
    FPalette.clear();
    if (PaletteSize(format) > 0) {
        FPalette = palette.empty() ? DefaultPalette(format) : palette;
        // Brings the table to the full size of the format: surplus entries are cut, missing ones
        // are zero. An 8-bit image with 10 colours thus still gets 256 entries.
        FPalette.resize(static_cast<size_t>(PaletteSize(format)));
    }
}

// For callers that write each pixel themselves: only the padding bytes at the row ends are
// cleared, and the pixels must not be read before they are written. Paletted formats are refused
// because no palette is set.
void TBitmap::NewImageToFill(int32_t width, int32_t height, TPixelFormat format)
{
    CheckImageSize(width, height);
    if (format == pfCustom || PaletteSize(format) > 0)
        throw EInvalidGraphic("Invalid pixel format");
    const int64_t rowBytes = BytesPerScanline(width, StoredBits(format));
    // Bytes that hold pixels, rounded up. A row of five 24-bit pixels uses 15 of its 16 bytes if
    // rows align to 32 bits, and the last one is cleared below.
    const int64_t used = (int64_t(width) * StoredBits(format) + 7) / 8;
    TBits bits(static_cast<size_t>(rowBytes * height));
    if (used < rowBytes)
        for (int64_t y = 0; y < height; ++y)
            std::memset(bits.data() + y * rowBytes + used, 0, static_cast<size_t>(rowBytes - used));
    FBits.swap(bits);
    FWidth = width;
    FHeight = height;
    FPixelFormat = format;
    FPalette.clear();
}

// Moves pixels, palette, size and format without copying the pixels. Transparency, canvas and
// listeners stay with each bitmap, and no change event is sent.
void TBitmap::TakeImage(TBitmap& source)
{
    FBits.swap(source.FBits);
    FPalette.swap(source.FPalette);
    FWidth = source.FWidth;
    FHeight = source.FHeight;
    FPixelFormat = source.FPixelFormat;
    // After the swaps the source holds this bitmap's former buffers with sizes that don't belong
    // to them; this makes it a consistent empty image.
    source.NewImage(0, 0, source.FPixelFormat);
}

// Runs load with the old image set aside. If load throws, the old image is moved back over
// whatever was half read and the exception goes on; otherwise it is freed on return.
void TBitmap::LoadKeepingImage(const std::function<void()>& load)
{
    TBitmap kept;
    kept.TakeImage(*this);
    try {
        load();
    } catch (...) {
        TakeImage(kept);
        throw;
    }
}

void TBitmap::SetSize(int32_t width, int32_t height)
{
    if (width == FWidth && height == FHeight)
        return;
    // Tested before the pixels are taken out, so a size over the limit leaves the bitmap as it
    // was.
    CheckImageSize(width, height);
    // The old row length and height are needed for the copy below and are lost once NewImage has
    // run.
    const int64_t oldRow = RowBytes();
    const int32_t oldHeight = FHeight;
    TBits old;
    old.swap(FBits);
    // A copy, because NewImage clears FPalette before it reads its palette argument.
    const std::vector<TBGRA> palette = FPalette;
    NewImage(width, height, FPixelFormat, palette);
    // The part of the old image that still fits stays where it was.
    const int64_t keep = std::min(oldRow, RowBytes());
    for (int32_t y = 0; keep > 0 && y < std::min(oldHeight, height); ++y)
        std::memcpy(FBits.data() + y * RowBytes(), old.data() + y * oldRow, static_cast<size_t>(keep));
    Changed(this);
}

void TBitmap::SetPixelFormat(TPixelFormat value)
{
    if (value == FPixelFormat)
        return;
    if (value == pfCustom)
        throw EInvalidGraphic("Invalid pixel format");
    // All 32-bit formats share one byte layout, so only the label changes and the pixels stay in
    // place.
    if (StoredBits(value) == 32 && StoredBits(FPixelFormat) == 32) {
        FPixelFormat = value;
        Changed(this);
        return;
    }
    TBitmap old;
    old.FWidth = FWidth;
    old.FHeight = FHeight;
    old.FPixelFormat = FPixelFormat;
    // The old pixels move into a temporary bitmap whose fields describe them, so that GetPixelBGRA
    // can decode them while this bitmap is rebuilt.
    old.FBits.swap(FBits);
    old.FPalette.swap(FPalette);
    NewImage(FWidth, FHeight, value);
    // Converts pixel by pixel. Going to a paletted format picks the nearest colour of the default
    // palette; going from 24 to 32 bits makes the pixels opaque.
    for (int32_t y = 0; y < FHeight; ++y)
        for (int32_t x = 0; x < FWidth; ++x)
            SetPixelBGRA(x, y, old.GetPixelBGRA(x, y));
    Changed(this);
}

void TBitmap::SetPalette(const std::vector<TBGRA>& palette)
{
    const int size = PaletteSize(FPixelFormat);
    // Ignored for formats without a palette. Otherwise the pixels keep their indexes, so a new
    // table recolours the image rather than matching its colours.
    if (size == 0)
        return;
    FPalette = palette;
    FPalette.resize(static_cast<size_t>(size));
    Changed(this);
}

// Row 0 is the top row and lies first in the buffer. The pointer is good until the buffer is
// replaced, for example by SetSize or SetPixelFormat. Writing through it sends no change event, so
// the writer has to call for one.
uint8_t* TBitmap::ScanLine(int32_t row)
{
    if (row < 0 || row >= FHeight)
        throw EInvalidGraphicOperation("Scan line index out of range");
    return FBits.data() + row * RowBytes();
}

const uint8_t* TBitmap::ScanLine(int32_t row) const
{
    // The cast only reuses the range check and address sum above; nothing is modified.
    return const_cast<TBitmap*>(this)->ScanLine(row);
}

// Does not check x and y; callers keep them inside the image.
TBGRA TBitmap::GetPixelBGRA(int32_t x, int32_t y) const
{
    const uint8_t* row = FBits.data() + y * RowBytes();
    // Palette colours always come out opaque, whatever alpha the table holds. An index beyond the
    // table gives black.
    auto entry = [this](unsigned index) {
        TBGRA c = index < FPalette.size() ? FPalette[index] : TBGRA{};
        c.A = 255;
        return c;
    };
    switch (FPixelFormat) {
    case pf1bit:
        // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted down by 5.
        return entry((row[x >> 3] >> (7 - (x & 7))) & 1);
    case pf4bit:
        // Two pixels share a byte, the even x in the high half and the odd x in the low half.
        return entry((x & 1) != 0 ? row[x >> 1] & 0x0F : row[x >> 1] >> 4);
    case pf8bit:
        return entry(row[x]);
    case pf15bit: {
        // The low byte comes first, put together by hand so that the result doesn't depend on the
        // machine's byte order.
        const unsigned v = row[x * 2] | (row[x * 2 + 1] << 8);
        return TBGRA{Expand5(v & 31), Expand5((v >> 5) & 31), Expand5((v >> 10) & 31), 255};
    }
    case pf16bit: {
        const unsigned v = row[x * 2] | (row[x * 2 + 1] << 8);
        return TBGRA{Expand5(v & 31), Expand6((v >> 5) & 63), Expand5((v >> 11) & 31), 255};
    }
    case pf24bit:
        return TBGRA{row[x * 3], row[x * 3 + 1], row[x * 3 + 2], 255};
    default:
        return TBGRA{row[x * 4], row[x * 4 + 1], row[x * 4 + 2], row[x * 4 + 3]};
    }
}

// The counterpart of GetPixelBGRA, equally without a range check and without a change event;
// callers send one event after a whole batch of pixels.
void TBitmap::SetPixelBGRA(int32_t x, int32_t y, TBGRA pixel)
{
    uint8_t* row = FBits.data() + y * RowBytes();
    switch (FPixelFormat) {
    case pf1bit: {
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
        // Only the bit under the mask changes, so the other seven pixels of the byte survive. For
        // x = 10 the mask is 0x20 in byte 1.
        row[x >> 3] = NearestEntry(FPalette, pixel) != 0 ? row[x >> 3] | mask : row[x >> 3] & ~mask;
        break;
    }
    case pf4bit: {
        const uint8_t index = NearestEntry(FPalette, pixel);
        uint8_t& b = row[x >> 1];
        b = (x & 1) != 0 ? static_cast<uint8_t>((b & 0xF0) | index) : static_cast<uint8_t>((b & 0x0F) | (index << 4));
        break;
    }
    case pf8bit:
        row[x] = NearestEntry(FPalette, pixel);
        break;
    case pf15bit: {
        // Keeps the top five bits of each channel. Red 200 is stored as 25 and reads back as 206,
        // so a round trip is not exact.
        const unsigned v = (pixel.B >> 3) | ((pixel.G >> 3) << 5) | ((pixel.R >> 3) << 10);
        row[x * 2] = static_cast<uint8_t>(v);
        row[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
        break;
    }
    case pf16bit: {
        // Green keeps six bits here, which moves red up to bit 11.
        const unsigned v = (pixel.B >> 3) | ((pixel.G >> 2) << 5) | ((pixel.R >> 3) << 11);
        row[x * 2] = static_cast<uint8_t>(v);
        row[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
        break;
    }
    case pf24bit:
        row[x * 3] = pixel.B;
        row[x * 3 + 1] = pixel.G;
        row[x * 3 + 2] = pixel.R;
        break;
    default:
        row[x * 4] = pixel.B;
        row[x * 4 + 1] = pixel.G;
        row[x * 4 + 2] = pixel.R;
        row[x * 4 + 3] = pixel.A;
        break;
    }
}

TCanvas* TBitmap::Canvas()
{
    // Created on first use, so bitmaps that are never drawn on don't carry a brush, pen and font.
    if (FCanvas == nullptr)
        FCanvas = new TCanvas(this);
    return FCanvas;
}

void TBitmap::Assign(TPersistent* source)
{
    if (source == this)
        return;
    // Has to come before the TGraphic test, since a bitmap is a graphic too and would otherwise be
    // redrawn at 24 bits, losing its format and palette.
    if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
        FWidth = bitmap->FWidth;
        FHeight = bitmap->FHeight;
        FPixelFormat = bitmap->FPixelFormat;
        FBits = bitmap->FBits;
        FPalette = bitmap->FPalette;
        // Sends a change event of its own if the flag differs, so it comes after the pixels, when
        // listeners see the finished image.
        SetTransparent(bitmap->Transparent());
        Changed(this);
        return;
    }
    if (source == nullptr) {
        NewImage(0, 0, FPixelFormat, FPalette);
        Changed(this);
        return;
    }
    if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
        // Graphics of other kinds are drawn at their own size on a black 24-bit image.
        NewImage(graphic->Width(), graphic->Height(), pf24bit);
        Canvas()->Draw(0, 0, graphic);
        Changed(this);
        return;
    }
    inherited::Assign(source);
}

void TBitmap::LoadFromStream(TStream& stream)
{
    LoadBitmapFromBmpStream(*this, stream);
    Changed(this);
}

void TBitmap::SaveToStream(TStream& stream)
{
    SaveBitmapToBmpStream(*this, stream);
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect)
{
    if (canvas.Bitmap() == nullptr)
        return;
    // CopyRect does the scaling and clipping, takes a snapshot when a bitmap is drawn on itself,
    // and sends the events.
    canvas.CopyRect(rect, Canvas(), Rect(0, 0, FWidth, FHeight));
}

// Accepts two layouts: the bare file, known by its first bytes, or an Int32 length followed by the
// file. The stream must allow seeking, since the first bytes are looked at and then read again.
void TBitmap::ReadDataWithOptionalLength(TStream& stream, const std::string& magic,
                                         const std::function<void(TStream&)>& load)
{
    const int64_t start = stream.Position();
    const int64_t left = stream.Size() - start;
    // With fewer bytes left than the magic has, head is shorter, so the read stays within the
    // stream and the comparison fails.
    std::string head(static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(magic.size()))), '\0');
    stream.ReadBuffer(head.data(), static_cast<int64_t>(head.size()));
    stream.SetPosition(start);
    if (head == magic) {
        load(stream);
        return;
    }
    int32_t length = 0;
    stream.ReadBuffer(&length, 4);
    // With 100 bytes left, a length of up to 96 fits behind its own four bytes; a negative or
    // larger one raises before memory is taken for it.
    if (length < 0 || length > left - 4)
        throw EReadError();
    // The loader gets a stream of exactly length bytes, so one that reads to the end can't run
    // into the data that follows.
    TMemoryStream data;
    if (length > 0)
        data.CopyFrom(stream, length);
    data.SetPosition(0);
    load(data);
}

void TBitmap::WriteDataWithLength(TStream& stream, const std::function<void(TStream&)>& save)
{
    // Saved to memory first, because the length stands before the data and is unknown until saving
    // is done.
    TMemoryStream data;
    save(data);
    const int32_t length = static_cast<int32_t>(data.Size());
    stream.WriteBuffer(&length, 4);
    stream.WriteBuffer(data.Memory(), length);
}

// Calls the BMP reader directly instead of the virtual LoadFromStream, so a descendant with
// another file format has to override this method too, with its own magic.
void TBitmap::ReadData(TStream& stream)
{
    ReadDataWithOptionalLength(stream, "BM", [this](TStream& s) {
        LoadBitmapFromBmpStream(*this, s);
        Changed(this);
    });
}

void TBitmap::WriteData(TStream& stream)
{
    WriteDataWithLength(stream, [this](TStream& s) { SaveBitmapToBmpStream(*this, s); });
}

// ---- TPicture ----

namespace {

// Lock guards Formats, which stays in order of registration; lookups rely on that order.
struct TFormatRegistry {
    std::mutex Lock;
    std::vector<TPicture::TFileFormat> Formats;
};

TFormatRegistry& FormatRegistry()
{
    static TFormatRegistry registry;
    return registry;
}

std::string BareExtension(const std::string& extension)
{
    // Strips one leading dot and lowers the case, so ".BMP", "BMP" and "bmp" are the same key.
    return LowerCase(!extension.empty() && extension[0] == '.' ? extension.substr(1) : extension);
}

} // namespace

// Creates an instance through the class reference; the caller owns it. If the object turns out not
// to be a TGraphic, it is deleted before the exception is raised.
TGraphic* NewGraphic(TGraphicClass graphicClass)
{
    Assert(graphicClass != nullptr && graphicClass->InheritsFrom(TGraphic::StaticClass()));
    TObject* made = graphicClass->Create();
    auto* graphic = dynamic_cast<TGraphic*>(made);
    if (graphic == nullptr) {
        delete made;
        throw EInvalidGraphic(Format("Cannot create a %s", {graphicClass->Name()}));
    }
    return graphic;
}

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  TGraphicClass graphicClass)
{
    Assert(graphicClass != nullptr && graphicClass->InheritsFrom(TGraphic::StaticClass()));
    TFormatRegistry& registry = FormatRegistry();
    std::lock_guard guard(registry.Lock);
    // An extension may be registered more than once; the newest entry wins in
    // GraphicClassForExtension.
    registry.Formats.push_back(TFileFormat{BareExtension(extension), description, graphicClass});
}

void TPicture::UnregisterGraphicClass(TGraphicClass graphicClass)
{
    TFormatRegistry& registry = FormatRegistry();
    std::lock_guard guard(registry.Lock);
    // Removes each entry of exactly this class, not of its descendants. An older class registered
    // for the same extension then takes effect again.
    std::erase_if(registry.Formats, [graphicClass](const TFileFormat& f) { return f.GraphicClass == graphicClass; });
}

std::vector<TPicture::TFileFormat> TPicture::FileFormats()
{
    TFormatRegistry& registry = FormatRegistry();
    std::lock_guard guard(registry.Lock);
    // Returns a copy made under the lock, so the caller can walk it while others register formats.
    return registry.Formats;
}

TGraphicClass TPicture::GraphicClassForExtension(const std::string& extension)
{
    const std::string bare = BareExtension(extension);
    TFormatRegistry& registry = FormatRegistry();
    std::lock_guard guard(registry.Lock);
    // Searched from the end so that a later registration overrides an earlier one. Null means the
    // extension is unknown.
    for (auto it = registry.Formats.rbegin(); it != registry.Formats.rend(); ++it)
        if (it->Extension == bare)
            return it->GraphicClass;
    return nullptr;
}

TPicture::~TPicture()
{
    delete FGraphic;
}

void TPicture::Changed(TObject*)
{
    OnChange(this);
}

// Stores a copy; value stays with the caller. The copy is finished before the old graphic is
// deleted, so value may be the picture's own graphic, and a failed copy leaves the picture as it
// was.
void TPicture::SetGraphic(TGraphic* value)
{
    TGraphic* copy = nullptr;
    if (value != nullptr) {
        copy = NewGraphic(value->ClassType());
        try {
            copy->Assign(value);
        } catch (...) {
            delete copy;
            throw;
        }
        // Connected only after Assign, so filling the copy doesn't reach the picture's listeners;
        // they get the single event at the end.
        copy->OnChange = MakeMethod<&TPicture::Changed>(this);
    }
    delete FGraphic;
    FGraphic = copy;
    Changed(this);
}

void TPicture::ForceType(TGraphicClass graphicClass)
{
    // A graphic of this class or a descendant is kept. Any other is replaced by an empty one: its
    // contents are lost, not converted.
    if (FGraphic != nullptr && FGraphic->InheritsFrom(graphicClass))
        return;
    TGraphic* made = NewGraphic(graphicClass);
    made->OnChange = MakeMethod<&TPicture::Changed>(this);
    delete FGraphic;
    FGraphic = made;
}

// Asking for the bitmap can change the picture, because ForceType discards a graphic of another
// class. The cast relies on ForceType having run.
TBitmap* TPicture::Bitmap()
{
    ForceType(TBitmap::StaticClass());
    return static_cast<TBitmap*>(FGraphic);
}

void TPicture::Assign(TPersistent* source)
{
    if (source == nullptr)
        SetGraphic(nullptr);
    else if (auto* picture = dynamic_cast<TPicture*>(source))
        SetGraphic(picture->FGraphic);
    else if (auto* graphic = dynamic_cast<TGraphic*>(source))
        SetGraphic(graphic);
    else
        inherited::Assign(source);
}

void TPicture::AssignTo(TPersistent* dest)
{
    // The target's own Assign does the conversion. An empty picture, or a target that isn't a
    // graphic, is left to the base class.
    if (FGraphic != nullptr && dynamic_cast<TGraphic*>(dest) != nullptr)
        dest->Assign(FGraphic);
    else
        inherited::AssignTo(dest);
}

namespace {

// Goes by the name alone, not the contents: "photo.BMP" looks up "bmp". An unregistered extension
// raises, so callers never get null.
TGraphicClass ClassForFileName(const std::string& fileName)
{
    const std::string extension = BareExtension(ExtractFileExt(fileName));
    const TGraphicClass graphicClass = TPicture::GraphicClassForExtension(extension);
    if (graphicClass == nullptr)
        throw EInvalidGraphic(Format("Unknown picture file extension (.%s)", {extension}));
    return graphicClass;
}

} // namespace

void TPicture::LoadFromFile(const std::string& fileName)
{
    // Loads into a separate graphic, so any failure, from the extension to the data, leaves the
    // picture with its old one.
    TGraphic* loaded = NewGraphic(ClassForFileName(fileName));
    try {
        loaded->LoadFromFile(fileName);
    } catch (...) {
        delete loaded;
        throw;
    }
    loaded->OnChange = MakeMethod<&TPicture::Changed>(this);
    delete FGraphic;
    FGraphic = loaded;
    Changed(this);
}

void TPicture::SaveToFile(const std::string& fileName)
{
    // Looked up before the test for an empty picture, so an unknown extension raises even then.
    // With a known one, an empty picture returns without writing a file.
    const TGraphicClass graphicClass = ClassForFileName(fileName);
    if (FGraphic == nullptr)
        return;
    // The same class saves as it is. Any other, even a descendant, is first converted by assigning
    // it to a new graphic of the class for the extension.
    if (FGraphic->ClassType() == graphicClass) {
        FGraphic->SaveToFile(fileName);
        return;
    }
    std::unique_ptr<TGraphic> converted(NewGraphic(graphicClass));
    converted->Assign(FGraphic);
    converted->SaveToFile(fileName);
}

// "Data": the graphic's class name as a short string, then the graphic's own data.
void TPicture::ReadData(TStream& stream)
{
    uint8_t length = 0;
    stream.ReadBuffer(&length, 1);
    std::string className(length, '\0');
    stream.ReadBuffer(className.data(), length);
    const TClass found = FindClass(className);
    // The name comes from the stream and may belong to any registered class, so it is checked
    // before an instance is made.
    if (!found->InheritsFrom(TGraphic::StaticClass()))
        throw EClassNotFound(Format("Class %s not found", {className}));
    // The unique_ptr frees the new graphic if reading its data throws, and the picture then still
    // has its old one.
    std::unique_ptr<TGraphic> loaded(NewGraphic(found));
    loaded->ReadData(stream);
    loaded->OnChange = MakeMethod<&TPicture::Changed>(this);
    delete FGraphic;
    FGraphic = loaded.release();
    Changed(this);
}

// Needs a graphic; DefineProperties offers the data for writing only when there is one.
void TPicture::WriteData(TStream& stream)
{
    const std::string& className = FGraphic->ClassName();
    // The length has to fit in one byte, so a class name is cut at 255 characters.
    const uint8_t length = static_cast<uint8_t>(std::min<size_t>(className.size(), 255));
    stream.WriteBuffer(&length, 1);
    stream.WriteBuffer(className.data(), length);
    FGraphic->WriteData(stream);
}

void TPicture::DefineProperties(TFiler* filer)
{
    filer->DefineBinaryProperty(
        "Data", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); }, FGraphic != nullptr);
}

} // namespace vx

namespace vx {

void GraphicsInitialization()
{
    // Registering the classes by name lets a streamed picture find TBitmap again from the name in
    // its data.
    RegisterClasses({TBitmap::StaticClass(), TPicture::StaticClass()});
    TPicture::RegisterFileFormat("bmp", "Bitmaps", TBitmap::StaticClass());
}

void GraphicsFinalization()
{
    // Undone in reverse order: the file format goes first, so no lookup by extension returns a
    // class that is already unregistered.
    TPicture::UnregisterGraphicClass(TBitmap::StaticClass());
    UnRegisterClass(TPicture::StaticClass());
    UnRegisterClass(TBitmap::StaticClass());
}

} // namespace vx
