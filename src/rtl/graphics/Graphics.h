// Graphics: memory bitmaps, a canvas that draws on them, and pictures with their registry of file formats.
//
// A TBitmap holds its pixels in memory as rows of B, G, R(, A) bytes, each row padded to 4 bytes, ScanLine[0] on
// top; paletted formats hold palette indexes. pfDevice is stored as 32-bit BGRA. Alpha is straight. TPicture
// picks a graphic class by file extension from the formats registered with RegisterFileFormat; the codecs of
// other units (PNG, JPEG, TIFF, GIF, Targa) register themselves there at start-up. The BMP codec is TBitmap's own.
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStreams.h"
#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vx {

class TCanvas;
class TBitmap;

VX_DECLARE_EXCEPTION(EInvalidGraphic, Exception, "")
VX_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception, "")

// Pixel formats of bitmaps: device-dependent, by bit count, or custom.
enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
VX_ENUM_TYPE(TPixelFormat, "pfDevice", "pf1bit", "pf4bit", "pf8bit", "pf15bit", "pf16bit", "pf24bit", "pf32bit",
             "pfCustom")

// The most pixels an image may have (the bound of the engine's 32-bit pixel arrays): every reader checks the
// size a file declares against it before allocating.
inline constexpr int64_t MaxImagePixels = 268435455;
// Raises EInvalidGraphic when width or height is negative or width × height exceeds MaxImagePixels.
void CheckImageSize(int64_t width, int64_t height);
// Bitmap memory a picture may take beyond what its data can encode, for formats whose pixels may go without data:
// the logical screen around a GIF's image, the pixels a run-length bitmap skips. A few bytes can never claim more.
inline constexpr int64_t MaxUnbackedImageBytes = 16 * 1024 * 1024;
// MaxUnbackedImageBytes in pixels of that many bits.
int64_t UnbackedImagePixels(int64_t bitsPerPixel);
// Raises EInvalidGraphic "Image size W x H needs more data than the file holds" when width × height is more than
// pixels, the most the data left can encode: readers check it before they allocate the declared size.
void CheckImageData(int64_t width, int64_t height, int64_t pixels);

// Everything from the stream's position to its end; the position moves to the end.
std::vector<uint8_t> ReadRemainingBytes(TStream& stream);

// Bytes of one bitmap row of that width and bit count, padded to 4 bytes.
int64_t BytesPerScanline(int64_t pixelsPerScanline, int64_t bitsPerPixel, int64_t alignment = 32);

struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};
inline TRect Rect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return TRect{left, top, right, bottom};
}

struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};
VX_RECORD_TYPE(TPoint)
inline TPoint Point(int32_t x, int32_t y)
{
    return TPoint{x, y};
}

struct TSize {
    int32_t cx = 0;
    int32_t cy = 0;
    friend bool operator==(const TSize&, const TSize&) = default;
};

// A colour as a bitmap stores it: B, G, R, A.
struct TBGRA {
    uint8_t B = 0;
    uint8_t G = 0;
    uint8_t R = 0;
    uint8_t A = 0;
    friend bool operator==(const TBGRA&, const TBGRA&) = default;
};

// The colour value (red in the low byte) of a pixel, and back; system colours are resolved first, alpha opaque.
TColor BGRAToColor(TBGRA pixel);
TBGRA ColorToBGRA(TColor color);

// ---- Graphics objects ----

enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
VX_ENUM_TYPE(TBrushStyle, "bsSolid", "bsClear", "bsHorizontal", "bsVertical", "bsFDiagonal", "bsBDiagonal", "bsCross",
             "bsDiagCross")

// What the canvas fills with. Hatched styles fill solid here.
class TBrush : public TPersistent {
    VX_CLASS(TBrush, TPersistent)
public:
    void Assign(TPersistent* source) override;

    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    TBrushStyle Style() const { return FStyle; }
    void SetStyle(TBrushStyle value);

    TNotifyEvent OnChange;
    static void Publish(TPublisher& p);

private:
    void Changed();

    TColor FColor = clWhite;
    TBrushStyle FStyle = bsSolid;
};

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame, psUserStyle, psAlternate };
VX_ENUM_TYPE(TPenStyle, "psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psClear", "psInsideFrame",
             "psUserStyle", "psAlternate")

// How a pen's colour combines with the pixels under it, as the raster operations of the same names.
enum TPenMode {
    pmBlack,
    pmWhite,
    pmNop,
    pmNot,
    pmCopy,
    pmNotCopy,
    pmMergePenNot,
    pmMaskPenNot,
    pmMergeNotPen,
    pmMaskNotPen,
    pmMerge,
    pmNotMerge,
    pmMask,
    pmNotMask,
    pmXor,
    pmNotXor
};
VX_ENUM_TYPE(TPenMode, "pmBlack", "pmWhite", "pmNop", "pmNot", "pmCopy", "pmNotCopy", "pmMergePenNot", "pmMaskPenNot",
             "pmMergeNotPen", "pmMaskNotPen", "pmMerge", "pmNotMerge", "pmMask", "pmNotMask", "pmXor", "pmNotXor")

// What the canvas draws lines and outlines with. Each setter that changes a value fires OnChange once.
class TPen : public TPersistent {
    VX_CLASS(TPen, TPersistent)
public:
    void Assign(TPersistent* source) override;

    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    TPenMode Mode() const { return FMode; }
    void SetMode(TPenMode value);
    TPenStyle Style() const { return FStyle; }
    void SetStyle(TPenStyle value);
    int32_t Width() const { return FWidth; }
    // Widths below 1 are 1.
    void SetWidth(int32_t value);

    TNotifyEvent OnChange;
    static void Publish(TPublisher& p);

private:
    void Changed();

    TColor FColor = clBlack;
    TPenMode FMode = pmCopy;
    TPenStyle FStyle = psSolid;
    int32_t FWidth = 1;
};

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
VX_ENUM_TYPE(TFontStyle, "fsBold", "fsItalic", "fsUnderline", "fsStrikeOut")
using TFontStyles = TSet<TFontStyle>;
VX_SET_TYPE(TFontStyles, TFontStyle)

enum TFontPitch { fpDefault, fpVariable, fpFixed };
VX_ENUM_TYPE(TFontPitch, "fpDefault", "fpVariable", "fpFixed")

using TFontCharset = uint8_t;
inline constexpr TFontCharset ANSI_CHARSET = 0;
inline constexpr TFontCharset DEFAULT_CHARSET = 1;
inline constexpr TFontCharset SYMBOL_CHARSET = 2;

// A font description: name, size, style, colour. Size is in points, Height in pixels at PixelsPerInch (96), a
// negative Height measuring the characters without their internal leading: Size = -Height × 72 / PixelsPerInch,
// rounded. Setting either sets the other. Each change fires OnChange once.
class TFont : public TPersistent {
    VX_CLASS(TFont, TPersistent)
public:
    TFont();
    void Assign(TPersistent* source) override;

    TFontCharset Charset() const { return FCharset; }
    void SetCharset(TFontCharset value);
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    int32_t Height() const { return FHeight; }
    void SetHeight(int32_t value);
    const std::string& Name() const { return FName; }
    void SetName(const std::string& value);
    // Tenths of a degree, counter-clockwise.
    int32_t Orientation() const { return FOrientation; }
    void SetOrientation(int32_t value);
    TFontPitch Pitch() const { return FPitch; }
    void SetPitch(TFontPitch value);
    int32_t Size() const;
    void SetSize(int32_t value);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles value);
    int32_t PixelsPerInch() const { return FPixelsPerInch; }
    // Keeps Height; Size follows.
    void SetPixelsPerInch(int32_t value);

    TNotifyEvent OnChange;
    static void Publish(TPublisher& p);

private:
    void Changed();

    TFontCharset FCharset = DEFAULT_CHARSET;
    TColor FColor = clWindowText;
    int32_t FHeight = -11;
    std::string FName = "MS Sans Serif";
    int32_t FOrientation = 0;
    TFontPitch FPitch = fpDefault;
    TFontStyles FStyle;
    int32_t FPixelsPerInch = 96;
};

// The installed font that stands for a font name the system's files use: "MS Sans Serif", "Arial" and "Tahoma"
// are "DejaVu Sans", "Courier New" is "DejaVu Sans Mono"; names are compared ignoring ASCII case; a name without
// an entry stands for itself. Rasterisers add entries with RegisterFontSubstitute (any thread).
std::string SubstituteFontName(const std::string& name);
void RegisterFontSubstitute(const std::string& name, const std::string& substitute);

// The font file the system's font matching picks for the font (name through SubstituteFontName, weight and slant
// from Style), and the family it belongs to; an unknown name gets the system's default font. Raises
// EInvalidGraphicOperation when no font at all is installed.
struct TResolvedFont {
    std::string FileName;
    int32_t FaceIndex = 0;
    std::string Family;
    // The style the file lacks and the rasteriser makes up: a slant or emboldening.
    bool SyntheticItalic = false;
    bool SyntheticBold = false;
};
TResolvedFont ResolveFont(const TFont& font);
// Starts loading the system's font configuration on a thread of its own, for the first font matched later: that
// match waits for it and then finds what it would have loaded itself. A second call, or one after the first match,
// does nothing.
void PrepareSystemFonts();
// The em size in pixels the font is drawn at: -Height for a negative Height, else the size whose ascent plus
// descent is Height.
int32_t FontPixelSize(const TFont& font);

// The colour's name ("clRed") when it has one, else "$" and eight upper-case hexadecimal digits; and back, where
// a text that is neither a name nor a number raises EConvertError.
std::string ColorToString(TColor color);
TColor StringToColor(const std::string& text);

// ---- Graphics ----

// A picture of any kind: a size, the data of its file format and a way to draw itself on a canvas.
class TGraphic : public TPersistent {
    VX_CLASS(TGraphic, TPersistent)
public:
    TGraphic() = default;

    bool Empty() const { return GetEmpty(); }
    int32_t Width() const { return GetWidth(); }
    int32_t Height() const { return GetHeight(); }
    void SetWidth(int32_t value) { SetSize(value, Height()); }
    void SetHeight(int32_t value) { SetSize(Width(), value); }
    virtual void SetSize(int32_t width, int32_t height) = 0;

    bool Modified() const { return FModified; }
    void SetModified(bool value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);

    // Reads one file of the graphic's format from the stream's position.
    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
    void LoadFromFile(const std::string& fileName);
    // Through a temporary file renamed over fileName.
    virtual void SaveToFile(const std::string& fileName);

    // The graphic drawn into rect of the canvas, stretched to it.
    virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;

    // The graphic's part of a picture's "Data": by default its file, bare.
    virtual void ReadData(TStream& stream);
    virtual void WriteData(TStream& stream);

    TNotifyEvent OnChange;

protected:
    virtual bool GetEmpty() const = 0;
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    virtual void Changed(TObject* sender);
    void DefineProperties(TFiler* filer) override;
    // Runs load, which decodes a file into this graphic; a load that raises leaves the image as it was.
    virtual void LoadKeepingImage(const std::function<void()>& load) { load(); }

    friend class TCanvas;

private:
    bool FModified = false;
    bool FTransparent = false;
};

using TGraphicClass = TClass;

// Where a canvas draws instead of its bitmap: a window's painter during a paint (the forms layer's). Each call
// draws with the canvas's pen, brush and font as they are at the call.
class TCanvasDevice {
public:
    virtual ~TCanvasDevice() = default;
    virtual void FillRect(const TCanvas& canvas, const TRect& rect) = 0;
    // -1 where the device cannot be read.
    virtual TColor Pixel(int32_t x, int32_t y) = 0;
    virtual void SetPixel(int32_t x, int32_t y, TColor color) = 0;
    // The pixels of a pen line, as LinePoints gives them (a pen wider than 1 draws the whole line).
    virtual void Line(const TCanvas& canvas, TPoint from, TPoint to) = 0;
    virtual void Rectangle(const TCanvas& canvas, const TRect& rect) = 0;
    virtual void Ellipse(const TCanvas& canvas, const TRect& rect) = 0;
    virtual void TextOut(const TCanvas& canvas, int32_t x, int32_t y, const std::string& text) = 0;
    virtual TSize TextExtent(const TCanvas& canvas, const std::string& text) = 0;
    virtual void StretchBitmap(const TRect& dest, const TBitmap& bitmap) = 0;
};

// The pixels of a line from from towards to, the end point left out (so that lines join without overlap).
std::vector<TPoint> LinePoints(TPoint from, TPoint to);
// The pixel a pen mode leaves where the pen's colour meets the one there (both $00BBGGRR).
TColor CombinePenMode(TPenMode mode, TColor pen, TColor dest);

// A canvas on a memory bitmap. Copies never blend: they replace pixels, alpha too between 32-bit bitmaps;
// stretching takes the nearest pixel; drawing into a paletted bitmap takes the nearest palette entry.
class TCanvas : public TPersistent {
    VX_CLASS(TCanvas, TPersistent)
public:
    explicit TCanvas(TBitmap* bitmap = nullptr);
    ~TCanvas() override;

    TBitmap* Bitmap() const { return FBitmap; }
    TBrush* Brush() const { return FBrush; }
    TPen* Pen() const { return FPen; }
    TFont* Font() const { return FFont; }
    void SetBrush(TBrush* value) { FBrush->Assign(value); }
    void SetPen(TPen* value) { FPen->Assign(value); }
    void SetFont(TFont* value) { FFont->Assign(value); }

    void Draw(int32_t x, int32_t y, TGraphic* graphic);
    void StretchDraw(const TRect& rect, TGraphic* graphic);
    // Copies source rectangle of canvas into dest rectangle of this canvas, stretched to it.
    void CopyRect(const TRect& dest, TCanvas* canvas, const TRect& source);
    // Fills the rectangle (right and bottom edges excluded) with the brush; a clear brush fills nothing.
    void FillRect(const TRect& rect);
    // The colour of a pixel; -1 outside the bitmap. Writing outside does nothing.
    TColor Pixels(int32_t x, int32_t y) const;
    void SetPixels(int32_t x, int32_t y, TColor color);

    // Lines and shapes with the pen (its mode combines with the pixels: pmNotXor twice restores them) and the
    // brush; LineTo leaves out its end point and moves PenPos there.
    TPoint PenPos() const { return FPenPos; }
    void SetPenPos(TPoint value) { FPenPos = value; }
    void MoveTo(int32_t x, int32_t y) { FPenPos = TPoint{x, y}; }
    void LineTo(int32_t x, int32_t y);
    // The brush fills inside the pen's outline; right and bottom are outside.
    void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    // Shapes other than lines and rectangles need a device: a bitmap canvas without one raises
    // EInvalidGraphicOperation.
    void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom);

    // Text in the font (its name through SubstituteFontName), top left at x, y. A solid brush fills the text's
    // cell first (TextExtent's size from x, y). On a bitmap the font's glyphs come from the system's fonts; a
    // device draws with its own. TextOut moves PenPos to the end of the text.
    void TextOut(int32_t x, int32_t y, const std::string& text);
    // The text from x, y clipped to rect: a solid brush fills rect first, and no pixel outside rect changes.
    // Bitmaps only (a device canvas raises EInvalidGraphicOperation).
    void TextRect(const TRect& rect, int32_t x, int32_t y, const std::string& text);
    // Width: the sum of the characters' whole-pixel advances, without kerning; height: the font's ascent plus
    // descent, without line gap.
    TSize TextExtent(const std::string& text);
    int32_t TextWidth(const std::string& text) { return TextExtent(text).cx; }
    int32_t TextHeight(const std::string& text) { return TextExtent(text).cy; }
    // The same for UTF-16 text.
    void TextOutW(int32_t x, int32_t y, const std::u16string& text);
    void TextRectW(const TRect& rect, int32_t x, int32_t y, const std::u16string& text);
    TSize TextExtentW(const std::u16string& text);
    int32_t TextWidthW(const std::u16string& text) { return TextExtentW(text).cx; }
    int32_t TextHeightW(const std::u16string& text) { return TextExtentW(text).cy; }

    // The device the canvas draws on instead of its bitmap, nullptr for the bitmap; the caller keeps it alive.
    TCanvasDevice* Device() const { return FDevice; }
    void SetDevice(TCanvasDevice* device) { FDevice = device; }

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    void Changing();
    void Changed();

private:
    // Text of code points on the bitmap, clipped to clip when given.
    void BitmapText(const TRect* clip, int32_t x, int32_t y, const std::u32string& text);

    TBitmap* FBitmap;
    TBrush* FBrush;
    TPen* FPen;
    TFont* FFont;
    TCanvasDevice* FDevice = nullptr;
    TPoint FPenPos;
};

// A bitmap in memory. Changing PixelFormat converts the pixels; paletted formats take the nearest entry of
// their palette. Loading and saving use the BMP file format.
class TBitmap : public TGraphic {
    VX_CLASS(TBitmap, TGraphic)
public:
    TBitmap();
    ~TBitmap() override;

    void Assign(TPersistent* source) override;
    void SetSize(int32_t width, int32_t height) override;

    TPixelFormat PixelFormat() const { return FPixelFormat; }
    void SetPixelFormat(TPixelFormat value);
    // Bits a stored pixel takes: 1, 4, 8, 16, 24 or 32.
    int32_t BitsPerPixel() const;
    // Bytes of one row, padded to 4.
    int64_t RowBytes() const { return BytesPerScanline(FWidth, BitsPerPixel()); }

    // The first byte of a row, row 0 on top; a row outside the bitmap raises EInvalidGraphicOperation
    // "Scan line index out of range".
    uint8_t* ScanLine(int32_t row);
    const uint8_t* ScanLine(int32_t row) const;

    // The palette of paletted formats: as many entries as the format can index (A of each entry is 0).
    const std::vector<TBGRA>& Palette() const { return FPalette; }
    // Replaces the palette; the pixels keep their indexes. Entries beyond the format's range are dropped, missing
    // ones are black.
    void SetPalette(const std::vector<TBGRA>& palette);

    // Any pixel as B, G, R, A (alpha 255 for formats without alpha); coordinates are not checked.
    TBGRA GetPixelBGRA(int32_t x, int32_t y) const;
    // Stores a pixel in the bitmap's format (the nearest palette entry for paletted formats).
    void SetPixelBGRA(int32_t x, int32_t y, TBGRA pixel);

    TCanvas* Canvas();

    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    void Draw(TCanvas& canvas, const TRect& rect) override;
    // A bitmap's "Data" is an Int32 length and a BMP file, whatever format its class loads and saves.
    void ReadData(TStream& stream) override;
    void WriteData(TStream& stream) override;

    // Discards the pixels: 0 × 0.
    void FreeImage() { SetSize(0, 0); }

protected:
    bool GetEmpty() const override { return FWidth == 0 || FHeight == 0; }
    int32_t GetWidth() const override { return FWidth; }
    int32_t GetHeight() const override { return FHeight; }
    // The image is set aside while load runs and comes back when load raises.
    void LoadKeepingImage(const std::function<void()>& load) override;
    // Sets size, format and palette at once and zeroes the pixels, without converting or notifying: what
    // readers call before they fill the rows.
    void NewImage(int32_t width, int32_t height, TPixelFormat format, const std::vector<TBGRA>& palette = {});
    // NewImage for a reader that writes every pixel of every row: only the padding behind each row is zeroed.
    void NewImageToFill(int32_t width, int32_t height, TPixelFormat format);
    // Takes over source's size, format, palette and pixels, leaving source empty; no change event.
    void TakeImage(TBitmap& source);
    // Raises EInvalidGraphic "Bitmap image is not valid".
    [[noreturn]] static void InvalidBitmap();
    // Reads data written either bare (starting with magic) or behind an Int32 length, through load.
    static void ReadDataWithOptionalLength(TStream& stream, const std::string& magic,
                                           const std::function<void(TStream&)>& load);
    // Writes an Int32 length and what save writes.
    static void WriteDataWithLength(TStream& stream, const std::function<void(TStream&)>& save);

    friend void LoadBitmapFromBmpStream(TBitmap& bitmap, TStream& stream);

private:
    // Bytes a vector leaves unset when it grows: NewImageToFill's rows are written by their reader.
    template <class T> struct TUnsetAllocator : std::allocator<T> {
        template <class U> struct rebind {
            using other = TUnsetAllocator<U>;
        };
        template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
        template <class U, class... TArgs> void construct(U* p, TArgs&&... args)
        {
            ::new (static_cast<void*>(p)) U(std::forward<TArgs>(args)...);
        }
    };
    using TBits = std::vector<uint8_t, TUnsetAllocator<uint8_t>>;

    int32_t FWidth = 0;
    int32_t FHeight = 0;
    TPixelFormat FPixelFormat = pfDevice;
    TBits FBits;
    std::vector<TBGRA> FPalette;
    TCanvas* FCanvas = nullptr;
};

// Fills the part of rect inside the bitmap with one colour, stored in the bitmap's format; no change event.
void FillBitmapRect(TBitmap& bitmap, const TRect& rect, TBGRA color);

// Reads one BMP file from the stream's position into the bitmap and leaves the stream right behind it.
void LoadBitmapFromBmpStream(TBitmap& bitmap, TStream& stream);
// Writes the bitmap as a BMP file: 14 + 40-byte headers, uncompressed, bottom-up.
void SaveBitmapToBmpStream(const TBitmap& bitmap, TStream& stream);

// ---- Pictures ----

// Holds one graphic of any registered class and loads or saves it by file extension.
class TPicture : public TPersistent {
    VX_CLASS(TPicture, TPersistent)
public:
    TPicture() = default;
    ~TPicture() override;

    void Assign(TPersistent* source) override;

    TGraphic* Graphic() const { return FGraphic; }
    // Keeps a copy of value (a graphic of the same class); nil clears the picture.
    void SetGraphic(TGraphic* value);
    // The graphic as a bitmap: any other graphic is replaced by an empty bitmap first.
    TBitmap* Bitmap();
    void SetBitmap(TBitmap* value) { SetGraphic(value); }
    int32_t Width() const { return FGraphic != nullptr ? FGraphic->Width() : 0; }
    int32_t Height() const { return FGraphic != nullptr ? FGraphic->Height() : 0; }

    // The class the extension names; unknown extensions raise EInvalidGraphic
    // "Unknown picture file extension (.%s)".
    void LoadFromFile(const std::string& fileName);
    // Writes the format the extension names, converting the graphic when it is of another class.
    void SaveToFile(const std::string& fileName);

    // The registry of file formats, in registration order. An extension is given without its dot.
    static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                   TGraphicClass graphicClass);
    static void UnregisterGraphicClass(TGraphicClass graphicClass);
    struct TFileFormat {
        std::string Extension;
        std::string Description;
        TGraphicClass GraphicClass;
    };
    static std::vector<TFileFormat> FileFormats();
    // The class registered last for the extension (with or without dot, any case), or nil.
    static TGraphicClass GraphicClassForExtension(const std::string& extension);

    TNotifyEvent OnChange;

protected:
    void AssignTo(TPersistent* dest) override;
    void DefineProperties(TFiler* filer) override;
    void Changed(TObject* sender);

private:
    void ForceType(TGraphicClass graphicClass);
    void ReadData(TStream& stream);
    void WriteData(TStream& stream);

    TGraphic* FGraphic = nullptr;
};

// Creates a graphic of a registered graphic class.
TGraphic* NewGraphic(TGraphicClass graphicClass);

} // namespace vx
