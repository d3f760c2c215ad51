// GR32: the 32-bit bitmap of the raster library with its colours, fixed-point and floating-point geometry and
// drawing. Pixels are TColor32 values $AARRGGBB (B, G, R, A in memory), alpha straight, row 0 on top, rows packed.
//
// Routine suffixes mean the same everywhere: S clips to ClipRect, T blends through the bitmap's combine mode, A
// anti-aliases integer coordinates, X takes 16.16 fixed-point coordinates and F Singles (both anti-aliased), P
// draws with the stipple instead of a colour. The forms without S check their coordinates against the bitmap and
// raise ERangeError outside it. Drawing reports its area through Changed(Area, Info); in measuring mode it only
// reports, leaving the pixels alone.
#pragma once

#include "raster/ColorBlending.h"

#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStreams.h"
#include "rtl/SyncObjs.h"
#include "rtl/TypInfo.h"
#include "rtl/graphics/Graphics.h"
#include "rtl/graphics/HandleTable.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vx {

// ---- Colours ----

inline constexpr TColor32 clBlack32 = 0xFF000000;
inline constexpr TColor32 clDimGray32 = 0xFF3F3F3F;
inline constexpr TColor32 clGray32 = 0xFF7F7F7F;
inline constexpr TColor32 clLightGray32 = 0xFFBFBFBF;
inline constexpr TColor32 clWhite32 = 0xFFFFFFFF;
inline constexpr TColor32 clMaroon32 = 0xFF7F0000;
inline constexpr TColor32 clGreen32 = 0xFF007F00;
inline constexpr TColor32 clOlive32 = 0xFF7F7F00;
inline constexpr TColor32 clNavy32 = 0xFF00007F;
inline constexpr TColor32 clPurple32 = 0xFF7F007F;
inline constexpr TColor32 clTeal32 = 0xFF007F7F;
inline constexpr TColor32 clRed32 = 0xFFFF0000;
inline constexpr TColor32 clLime32 = 0xFF00FF00;
inline constexpr TColor32 clYellow32 = 0xFFFFFF00;
inline constexpr TColor32 clBlue32 = 0xFF0000FF;
inline constexpr TColor32 clFuchsia32 = 0xFFFF00FF;
inline constexpr TColor32 clAqua32 = 0xFF00FFFF;
inline constexpr TColor32 clTrWhite32 = 0x7FFFFFFF;
inline constexpr TColor32 clTrBlack32 = 0x7F000000;
inline constexpr TColor32 clTrRed32 = 0x7FFF0000;
inline constexpr TColor32 clTrGreen32 = 0x7F00FF00;
inline constexpr TColor32 clTrBlue32 = 0x7F0000FF;

using PColor32 = TColor32*;
using TColor32Array = TColor32[1];
using PColor32Array = TColor32*;
using TArrayOfColor32 = std::vector<TColor32>;

enum TColor32Component { ccBlue, ccGreen, ccRed, ccAlpha };
VX_ENUM_TYPE(TColor32Component, "ccBlue", "ccGreen", "ccRed", "ccAlpha")
using TColor32Components = TSet<TColor32Component>;
VX_SET_TYPE(TColor32Components, TColor32Component)

// A colour by its bytes, as memory holds them.
struct TColor32Entry {
    uint8_t B = 0;
    uint8_t G = 0;
    uint8_t R = 0;
    uint8_t A = 0;
};
using TColor32EntryArray = TColor32Entry[1];
using TArrayOfColor32Entry = std::vector<TColor32Entry>;
using TPalette32 = std::vector<TColor32>;

// ---- Fixed and floating point ----

// 16.16 fixed point.
using TFixed = int32_t;
using TFloat = float;
inline constexpr TFixed FixedOne = 0x10000;
inline constexpr TFixed FixedPI = 0x0003243F;

// A fixed value with its halves: the fraction and the integer part.
union TFixedRec {
    TFixed Fixed;
    struct {
        uint16_t Frac;
        int16_t Int;
    };
};

using TFixedArray = TFixed[1];
using TArrayOfFixed = std::vector<TFixed>;
using TArrayOfArrayOfFixed = std::vector<TArrayOfFixed>;
using TByteArray = uint8_t[1];
using TArrayOfByte = std::vector<uint8_t>;
using TWordArray = uint16_t[1];
using TArrayOfWord = std::vector<uint16_t>;
using TIntegerArray = int32_t[1];
using TArrayOfInteger = std::vector<int32_t>;
using TArrayOfArrayOfInteger = std::vector<TArrayOfInteger>;
// TSingleArray is the engine's (VectorTypes.h), which shares the namespace.
using TArrayOfSingle = std::vector<float>;
using TFloatArray = TFloat[1];
using TArrayOfFloat = std::vector<TFloat>;
using TPointArray = TPoint[1];
using TArrayOfPoint = std::vector<TPoint>;
using TArrayOfArrayOfPoint = std::vector<TArrayOfPoint>;

struct TFloatPoint {
    TFloat X = 0;
    TFloat Y = 0;
    friend bool operator==(const TFloatPoint&, const TFloatPoint&) = default;
};
struct TFixedPoint {
    TFixed X = 0;
    TFixed Y = 0;
    friend bool operator==(const TFixedPoint&, const TFixedPoint&) = default;
};
VX_RECORD_TYPE(TFloatPoint)
VX_RECORD_TYPE(TFixedPoint)
using TFloatPointArray = TFloatPoint[1];
using TArrayOfFloatPoint = std::vector<TFloatPoint>;
using TArrayOfArrayOfFloatPoint = std::vector<TArrayOfFloatPoint>;
using TFixedPointArray = TFixedPoint[1];
using TArrayOfFixedPoint = std::vector<TFixedPoint>;
using TArrayOfArrayOfFixedPoint = std::vector<TArrayOfFixedPoint>;

struct TFloatRect {
    TFloat Left = 0;
    TFloat Top = 0;
    TFloat Right = 0;
    TFloat Bottom = 0;
    friend bool operator==(const TFloatRect&, const TFloatRect&) = default;
};
struct TFixedRect {
    TFixed Left = 0;
    TFixed Top = 0;
    TFixed Right = 0;
    TFixed Bottom = 0;
    friend bool operator==(const TFixedRect&, const TFixedRect&) = default;
};

// How MakeRect rounds: each side to the nearest integer, outward (the rectangle grows) or inward.
enum TRectRounding { rrClosest, rrOutside, rrInside };
VX_ENUM_TYPE(TRectRounding, "rrClosest", "rrOutside", "rrInside")

// ---- Modes and events ----

enum TDrawMode { dmOpaque, dmBlend, dmCustom, dmTransparent };
enum TCombineMode { cmBlend, cmMerge };
enum TWrapMode { wmClamp, wmRepeat, wmMirror };
enum TStretchFilter { sfNearest, sfDraft, sfLinear, sfCosine, sfSpline, sfLanczos, sfMitchell };
VX_ENUM_TYPE(TDrawMode, "dmOpaque", "dmBlend", "dmCustom", "dmTransparent")
VX_ENUM_TYPE(TCombineMode, "cmBlend", "cmMerge")
VX_ENUM_TYPE(TWrapMode, "wmClamp", "wmRepeat", "wmMirror")
VX_ENUM_TYPE(TStretchFilter, "sfNearest", "sfDraft", "sfLinear", "sfCosine", "sfSpline", "sfLanczos", "sfMitchell")

VX_RECORD_TYPE(TRect)
// A custom draw mode's per-pixel combination: F the source pixel, B the target pixel it overwrites, M the
// source's master alpha.
VX_EVENT_TYPE(TPixelCombineEvent, void(TColor32 F, TColor32& B, TColor32 M))
VX_EVENT_TYPE(TAreaChangedEvent, void(TObject* Sender, const TRect& Area, uint32_t Info))

// What Changed(Area, Info) reports: the kind of area in the top byte, a line's width below it.
inline constexpr uint32_t AREAINFO_RECT = 0x80000000;
inline constexpr uint32_t AREAINFO_LINE = 0x40000000;
inline constexpr uint32_t AREAINFO_ELLIPSE = 0x20000000;
inline constexpr uint32_t AREAINFO_ABSOLUTE = 0x10000000;
inline constexpr uint32_t AREAINFO_MASK = 0xFF000000;

// Text layout flags of the rectangle forms of Textout, the platform's values.
inline constexpr uint32_t DT_TOP = 0x0000;
inline constexpr uint32_t DT_LEFT = 0x0000;
inline constexpr uint32_t DT_CENTER = 0x0001;
inline constexpr uint32_t DT_RIGHT = 0x0002;
inline constexpr uint32_t DT_VCENTER = 0x0004;
inline constexpr uint32_t DT_BOTTOM = 0x0008;
inline constexpr uint32_t DT_WORDBREAK = 0x0010;
inline constexpr uint32_t DT_SINGLELINE = 0x0020;

// ---- Routines ----

constexpr TColor32 Color32(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 0xFF)
{
    return (TColor32(a) << 24) | (TColor32(r) << 16) | (TColor32(g) << 8) | TColor32(b);
}
// A window colour (system colours resolved), opaque.
TColor32 Color32(TColor winColor);
// The palette's entry; an index beyond the palette raises ERangeError.
TColor32 Color32(uint8_t index, const TPalette32& palette);
constexpr TColor32 Gray32(uint8_t intensity, uint8_t alpha = 0xFF)
{
    return Color32(intensity, intensity, intensity, alpha);
}
// The window colour of a TColor32 (alpha dropped).
TColor WinColor(TColor32 color32);
TArrayOfColor32 ArrayOfColor32(const std::vector<TColor32>& colors);
void Color32ToRGB(TColor32 color32, uint8_t& r, uint8_t& g, uint8_t& b);
void Color32ToRGBA(TColor32 color32, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a);
// The set of the components that are true.
TColor32Components Color32Components(bool r, bool g, bool b, bool a);
constexpr int32_t RedComponent(TColor32 c)
{
    return (c >> 16) & 0xFF;
}
constexpr int32_t GreenComponent(TColor32 c)
{
    return (c >> 8) & 0xFF;
}
constexpr int32_t BlueComponent(TColor32 c)
{
    return c & 0xFF;
}
constexpr int32_t AlphaComponent(TColor32 c)
{
    return c >> 24;
}
// (61 R + 174 G + 21 B) shr 8.
constexpr int32_t Intensity(TColor32 c)
{
    return (61 * RedComponent(c) + 174 * GreenComponent(c) + 21 * BlueComponent(c)) >> 8;
}
// The colour with the alpha given, cut to 0..255.
TColor32 SetAlpha(TColor32 color32, int32_t newAlpha);

// Hue, saturation and lightness in 0..1; a hue of 1 is red again.
TColor32 HSLtoRGB(float h, float s, float l);
void RGBtoHSL(TColor32 rgb, float& h, float& s, float& l);
// The same in 0..255 steps (values outside are cut).
TColor32 HSLtoRGB(int32_t h, int32_t s, int32_t l);
void RGBtoHSL(TColor32 rgb, uint8_t& h, uint8_t& s, uint8_t& l);

// A palette handle: an id naming a copy of the colours as window colours, kept until DeleteWinPalette.
using HPALETTE = uint32_t;
HPALETTE WinPalette(const TPalette32& p);
// The colours a palette handle names; empty for an id that names none.
std::vector<TColor> WinPaletteColors(HPALETTE palette);
void DeleteWinPalette(HPALETTE palette);

// s × 65536 rounded to nearest (ties to even), cut to the range of TFixed; i × 65536.
TFixed Fixed(float s);
constexpr TFixed Fixed(int32_t i)
{
    return static_cast<TFixed>(static_cast<uint32_t>(i) << 16);
}
using vx::Point;
TPoint Point(const TFloatPoint& fp);
TPoint Point(const TFixedPoint& fxp);
TFloatPoint FloatPoint(float x, float y);
TFloatPoint FloatPoint(const TPoint& p);
TFloatPoint FloatPoint(const TFixedPoint& fxp);
TFixedPoint FixedPoint(int32_t x, int32_t y);
TFixedPoint FixedPoint(float x, float y);
TFixedPoint FixedPoint(const TPoint& p);
TFixedPoint FixedPoint(const TFloatPoint& fp);
TRect MakeRect(int32_t l, int32_t t, int32_t r, int32_t b);
TRect MakeRect(const TFloatRect& fr, TRectRounding rounding = rrClosest);
TRect MakeRect(const TFixedRect& fxr, TRectRounding rounding = rrClosest);
TFixedRect FixedRect(TFixed l, TFixed t, TFixed r, TFixed b);
TFixedRect FixedRect(const TRect& r);
TFixedRect FixedRect(const TFloatRect& fr);
TFloatRect FloatRect(TFloat l, TFloat t, TFloat r, TFloat b);
TFloatRect FloatRect(const TRect& r);
TFloatRect FloatRect(const TFixedRect& fxr);
// The common part; when there is none, dst is all zeros and the answer false.
bool IntersectRect(TRect& dst, const TRect& r1, const TRect& r2);
bool IntersectRect(TFloatRect& dst, const TFloatRect& fr1, const TFloatRect& fr2);
// The smallest rectangle holding both (an empty one counts for nothing); false when the result is empty.
bool UnionRect(TRect& rect, const TRect& r1, const TRect& r2);
bool UnionRect(TFloatRect& rect, const TFloatRect& r1, const TFloatRect& r2);
bool EqualRect(const TRect& r1, const TRect& r2);
void InflateRect(TRect& r, int32_t dx, int32_t dy);
void InflateRect(TFloatRect& fr, TFloat dx, TFloat dy);
void OffsetRect(TRect& r, int32_t dx, int32_t dy);
void OffsetRect(TFloatRect& fr, TFloat dx, TFloat dy);
bool IsRectEmpty(const TRect& r);
bool IsRectEmpty(const TFloatRect& fr);
// Right and bottom edges lie outside.
bool PtInRect(const TRect& r, const TPoint& p);
bool EqualRectSize(const TRect& r1, const TRect& r2);
bool EqualRectSize(const TFloatRect& r1, const TFloatRect& r2);

// Fills the table that maps an anti-aliased line's coverage (0..255) to the alpha it draws with:
// round(255 × (i / 255) ^ gamma). The library's start-up sets 0.7.
void SetGamma(float gamma = 0.7f);
const std::array<uint8_t, 256>& GammaTable();

VX_DECLARE_EXCEPTION(EResNotFound, Exception, "")

// Where LoadFromResourceName and LoadFromResourceID find their pictures: the program's resource store installs a
// lookup that answers a stream of the named resource's picture file, or nullptr when it has none. A resource ID
// is looked up by its decimal digits. instance names the module, 0 the program.
using TBitmapResourceLookup = std::function<std::unique_ptr<TStream>(uintptr_t instance, const std::string& name)>;
void SetBitmapResourceLookup(TBitmapResourceLookup lookup);

// ---- The persistent ancestors ----

// A persistent object whose change notifications can be held back: Changed inside BeginUpdate / EndUpdate
// brackets (which nest) is remembered, and OnChange fires once when the outermost bracket closes.
class TNotifiablePersistent : public TPersistent {
    VX_CLASS(TNotifiablePersistent, TPersistent)
public:
    virtual void BeginUpdate();
    virtual void EndUpdate();
    virtual void Changed();
    int32_t UpdateCount() const { return FUpdateCount; }

    TNotifyEvent OnChange;

private:
    int32_t FUpdateCount = 0;
    bool FChangedWhileUpdating = false;
};

// A notifiable persistent object that threads lock while they use it; the lock is recursive. Unlock from a thread
// that does not hold the lock does nothing.
class TThreadPersistent : public TNotifiablePersistent {
    VX_CLASS(TThreadPersistent, TNotifiablePersistent)
public:
    TThreadPersistent() = default;
    ~TThreadPersistent() override = default;
    void Lock();
    void Unlock();
    // How often the holding thread has locked it; 0 when no thread holds it.
    int32_t LockCount() const { return FLockCount; }

private:
    TCriticalSection FLock;
    std::atomic<std::thread::id> FOwner{};
    std::atomic<int32_t> FLockCount = 0;
};

// A two-dimensional map: a size that ChangeSize applies and Resized announces.
class TCustomMap : public TThreadPersistent {
    VX_CLASS(TCustomMap, TThreadPersistent)
public:
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    void SetWidth(int32_t value) { SetSize(value, FHeight); }
    void SetHeight(int32_t value) { SetSize(FWidth, value); }
    // A negative side empties the map; an unchanged size does nothing.
    virtual void SetSize(int32_t newWidth, int32_t newHeight);
    // The size of another map, a graphic or a picture; anything else empties this map.
    void SetSizeFrom(TPersistent* source);
    virtual bool Empty() const { return FWidth == 0 || FHeight == 0; }
    // Empties the map.
    virtual void Delete() { SetSize(0, 0); }
    // Announces a new size: OnResize, then Changed.
    virtual void Resized();

    TNotifyEvent OnResize;

protected:
    // Takes the new size into the map (and its storage); width and height hold the size applied afterwards.
    virtual void ChangeSize(int32_t& width, int32_t& height, int32_t newWidth, int32_t newHeight);

    int32_t FWidth = 0;
    int32_t FHeight = 0;
};

// The bitmap's header for the platform's device-independent-bitmap calls: 32 bits, top-down, uncompressed.
struct TBitmapInfoHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 32;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
struct TBitmapInfo {
    TBitmapInfoHeader bmiHeader;
    uint32_t bmiColors[1] = {0};
};

// ---- Samplers ----

class TBitmap32;

// A source of colours at any point of the plane. A chain of samplers (one reading another) is prepared from its
// outer end inwards and finalised in reverse, each passing the call on to the sampler it reads.
class TCustomSampler : public TNotifiablePersistent {
    VX_CLASS(TCustomSampler, TNotifiablePersistent)
public:
    // The sample at a pixel, at a 16.16 point and at a Single point; each defaults to the next finer form, and a
    // sampler gives at least GetSampleFloat.
    virtual TColor32 GetSampleInt(int32_t x, int32_t y);
    virtual TColor32 GetSampleFixed(TFixed x, TFixed y);
    virtual TColor32 GetSampleFloat(TFloat x, TFloat y) = 0;
    // Whether samples outside GetSampleBounds are known to be empty.
    virtual bool HasBounds() const { return false; }
    virtual TFloatRect GetSampleBounds() const;
    virtual void PrepareSampling() {}
    virtual void FinalizeSampling() {}
};

// The rows of one stretch of a source rectangle over a target rectangle, asked for top to bottom.
class TStretchRows {
public:
    virtual ~TStretchRows() = default;
    // The samples of target row y over the columns of the clipped area, written only where inside[i] is 1;
    // inside[i] is 0 where the target pixel's nearest source pixel lies outside the source bitmap (such a pixel
    // is left alone). Answers True, leaving inside unwritten, when every pixel of the row is inside.
    virtual bool Row(int32_t y, TColor32* out, uint8_t* inside) = 0;
};

// A sampler of one bitmap's pixels (the bitmap owns it). Samples outside the bitmap follow its WrapMode; with
// wmClamp a point farther outside than Width takes OuterColor.
class TCustomResampler : public TCustomSampler {
    VX_CLASS(TCustomResampler, TCustomSampler)
public:
    TBitmap32* Bitmap() const { return FBitmap; }
    // The support of the resampler's kernel in pixels: how far from a point its samples reach.
    virtual TFloat Width() const = 0;
    // The stretch filter nearest to this kind of resampler.
    virtual TStretchFilter StretchFilterMatch() const = 0;
    // With wmClamp the samples beyond the bitmap's pixel centres by more than Width are OuterColor.
    bool HasBounds() const override;
    TFloatRect GetSampleBounds() const override;
    // A stretch of srcRect over dstRect of this resampler's bitmap, for the part area of dstRect. The default
    // samples GetSampleFixed at every target pixel's centre mapped into the source.
    virtual std::unique_ptr<TStretchRows> BeginStretch(const TRect& dstRect, const TRect& srcRect, const TRect& area);

protected:
    friend class TBitmap32;
    TBitmap32* FBitmap = nullptr;
};

// Where a stretch of srcLen source pixels from srcStart over dstLen target pixels takes target pixel i from, pixel
// centres onto pixel centres: the nearest source pixel, and the exact 16.16 source position.
int64_t StretchNearest(int64_t i, int64_t dstLen, int64_t srcStart, int64_t srcLen);
int64_t StretchPosition(int64_t i, int64_t dstLen, int64_t srcStart, int64_t srcLen);

// ---- The bitmap ----

class TBitmap32 : public TCustomMap {
    VX_CLASS(TBitmap32, TCustomMap)
public:
    TBitmap32();
    ~TBitmap32() override;
    // DrawMode, CombineMode, MasterAlpha and OuterColor; the pixels stream as the binary property "Data".
    static void Publish(TPublisher& p);

    // Copies another TBitmap32 (pixels, modes, master alpha, outer colour), a platform bitmap (32-bit ones with
    // their alpha, others opaque), a picture's graphic or any other graphic drawn into a bitmap.
    void Assign(TPersistent* source) override;

    // A negative side empties the bitmap; more pixels than MaxImagePixels raise EInvalidGraphic before anything
    // is allocated (the bitmap is then unchanged). The pixels of a new size are zero; ClipRect becomes the bounds.
    using TCustomMap::SetSize;
    TRect BoundsRect() const { return Rect(0, 0, FWidth, FHeight); }

    // ---- Pixels ----

    TColor32* Bits() { return FBits; }
    const TColor32* Bits() const { return FBits; }
    // A number of the pixel block the bitmap holds now, new (never given before, by any bitmap) each time the bitmap
    // takes other pixels: a new size, an image taken over, emptied. Memory handed out of Bits is the bitmap's for as
    // long as this number stays, even where a new block lands at the address of the old one.
    uint64_t PixelsSerial() const { return FPixelsSerial; }
    // Row y, top first; outside the bitmap ERangeError.
    TColor32* ScanLine(int32_t y);
    const TColor32* ScanLine(int32_t y) const;
    TColor32* PixelPtr(int32_t x, int32_t y);
    // Inside the bitmap only (ERangeError otherwise).
    TColor32 Pixel(int32_t x, int32_t y) const;
    void SetPixel(int32_t x, int32_t y, TColor32 value);
    // Outside the bitmap PixelS answers OuterColor; SetPixelS writes inside ClipRect only.
    TColor32 PixelS(int32_t x, int32_t y) const;
    void SetPixelS(int32_t x, int32_t y, TColor32 value);
    // Coordinates wrapped into the bitmap by WrapMode.
    TColor32 PixelW(int32_t x, int32_t y) const;
    void SetPixelW(int32_t x, int32_t y, TColor32 value);
    // Bilinear samples at 16.16 positions with 8-bit weights. PixelX clamps the position into the bitmap,
    // PixelXS takes OuterColor for neighbours outside, PixelXW wraps them. The writes blend the value into the
    // four neighbours by their weights, through the combine mode (the S form inside ClipRect only).
    TColor32 PixelX(TFixed x, TFixed y) const;
    void SetPixelX(TFixed x, TFixed y, TColor32 value);
    TColor32 PixelXS(TFixed x, TFixed y) const;
    void SetPixelXS(TFixed x, TFixed y, TColor32 value);
    TColor32 PixelXW(TFixed x, TFixed y) const;
    void SetPixelXW(TFixed x, TFixed y, TColor32 value);
    // The same at Single positions.
    TColor32 PixelF(float x, float y) const { return PixelX(Fixed(x), Fixed(y)); }
    void SetPixelF(float x, float y, TColor32 value) { SetPixelX(Fixed(x), Fixed(y), value); }
    TColor32 PixelFS(float x, float y) const { return PixelXS(Fixed(x), Fixed(y)); }
    void SetPixelFS(float x, float y, TColor32 value) { SetPixelXS(Fixed(x), Fixed(y), value); }
    TColor32 PixelFW(float x, float y) const { return PixelXW(Fixed(x), Fixed(y)); }
    void SetPixelFW(float x, float y, TColor32 value) { SetPixelXW(Fixed(x), Fixed(y), value); }
    // The resampler's sample at a Single position.
    TColor32 PixelR(float x, float y) const;
    // Blends value into *ptr through the combine mode and moves ptr to the next pixel.
    void SetPixelT(TColor32*& ptr, TColor32 value);
    // Blends value into the pixel, which must lie inside (ERangeError otherwise).
    void SetPixelT(int32_t x, int32_t y, TColor32 value);
    void SetPixelTS(int32_t x, int32_t y, TColor32 value);

    // ---- State ----

    TDrawMode DrawMode() const { return FDrawMode; }
    void SetDrawMode(TDrawMode value);
    TCombineMode CombineMode() const { return FCombineMode; }
    void SetCombineMode(TCombineMode value);
    TWrapMode WrapMode() const { return FWrapMode; }
    void SetWrapMode(TWrapMode value);
    // Setting the filter gives the bitmap that filter's resampler; reading it answers the nearest match of the
    // resampler it has.
    TStretchFilter StretchFilter() const;
    void SetStretchFilter(TStretchFilter value);
    // Every stretched Draw samples through it. The bitmap takes value over (freeing the one it had) and binds it
    // to itself; nullptr gives it the resampler of its filter again.
    TCustomResampler* Resampler() const { return FResampler.get(); }
    void SetResampler(TCustomResampler* value);
    // 0..255; larger values are cut to 255.
    uint32_t MasterAlpha() const { return FMasterAlpha; }
    void SetMasterAlpha(uint32_t value);
    TColor32 OuterColor() const { return FOuterColor; }
    void SetOuterColor(TColor32 value) { FOuterColor = value; }
    TColor32 PenColor() const { return FPenColor; }
    void SetPenColor(TColor32 value) { FPenColor = value; }
    // Where S routines draw: always inside the bounds (a rectangle is cut to them).
    const TRect& ClipRect() const { return FClipRect; }
    void SetClipRect(const TRect& value);
    void ResetClipRect() { SetClipRect(BoundsRect()); }
    // True when ClipRect is narrower than the bounds.
    bool Clipping() const { return FClipping; }

    // The stipple pattern of the P routines: GetStippleColor answers the entry at StippleCounter mixed with the
    // next by the counter's fraction, then moves the counter on by StippleStep, modulo the pattern's length.
    void SetStipple(const TArrayOfColor32& newStipple);
    void SetStipple(std::initializer_list<TColor32> newStipple) { SetStipple(TArrayOfColor32(newStipple)); }
    const TArrayOfColor32& Stipple() const { return FStipple; }
    float StippleStep() const { return FStippleStep; }
    void SetStippleStep(float value) { FStippleStep = value; }
    float StippleCounter() const { return FStippleCounter; }
    void SetStippleCounter(float value) { FStippleCounter = value; }
    // Moves the counter on as a line of that many pixels would.
    void AdvanceStippleCounter(float lengthPixels);
    TColor32 GetStippleColor();

    TPixelCombineEvent OnPixelCombine;
    TAreaChangedEvent OnAreaChanged;

    // ---- Change notification ----

    using TCustomMap::Changed;
    void Changed() override;
    // Reports area (kind and line width in info) to OnAreaChanged, then OnChange; inside an update bracket the
    // change is only remembered, and in measuring mode only OnAreaChanged hears of it.
    virtual void Changed(const TRect& area, uint32_t info = AREAINFO_RECT);
    // From here to EndMeasuring drawing leaves the pixels alone and reports its areas to callback.
    void BeginMeasuring(const TAreaChangedEvent& callback);
    void EndMeasuring();
    bool MeasuringMode() const { return FMeasuringMode; }
    // A property that drawing depends on changed.
    void PropertyChanged() { Changed(); }

    // ---- Whole-bitmap operations ----

    void Clear() { Clear(clBlack32); }
    void Clear(TColor32 fillColor);
    void ResetAlpha() { ResetAlpha(0xFF); }
    void ResetAlpha(uint8_t alphaValue);
    // Into dst when given (sized to fit, its modes kept), else in place.
    void FlipHorz(TBitmap32* dst = nullptr);
    void FlipVert(TBitmap32* dst = nullptr);
    // Turns by 90 degrees counter-clockwise on the screen (the pixel at (x, y) goes to (y, W - 1 - x)), 180 and
    // 270 degrees.
    void Rotate90(TBitmap32* dst = nullptr);
    void Rotate180(TBitmap32* dst = nullptr);
    void Rotate270(TBitmap32* dst = nullptr);
    // Scrolls the pixels by (dx, dy): the uncovered ones become fillColor when fillBack, else the pixels pushed
    // out come round on the other side.
    void Roll(int32_t dx, int32_t dy, bool fillBack, TColor32 fillColor);

    // ---- Drawing this bitmap onto others ----

    // Src drawn onto this bitmap; the rectangle forms stretch SrcRect over DstRect through src's resampler. Every form
    // honours the source's DrawMode, CombineMode, MasterAlpha and OnPixelCombine and clips to this bitmap's ClipRect.
    void Draw(int32_t dstX, int32_t dstY, TBitmap32* src);
    void Draw(int32_t dstX, int32_t dstY, const TRect& srcRect, TBitmap32* src);
    void Draw(const TRect& dstRect, const TRect& srcRect, TBitmap32* src);
    // The pixels of the canvas hSrc names (a bitmap's Handle), copied as the platform's stretch copy does.
    void Draw(const TRect& dstRect, const TRect& srcRect, HDC hSrc);
    void DrawTo(TBitmap32* dst);
    void DrawTo(TBitmap32* dst, int32_t dstX, int32_t dstY);
    void DrawTo(TBitmap32* dst, int32_t dstX, int32_t dstY, const TRect& srcRect);
    void DrawTo(TBitmap32* dst, const TRect& dstRect);
    void DrawTo(TBitmap32* dst, const TRect& dstRect, const TRect& srcRect);
    // Onto the canvas hDst names, through the same draw modes.
    void DrawTo(HDC hDst, int32_t dstX, int32_t dstY);
    void DrawTo(HDC hDst, const TRect& dstRect, const TRect& srcRect);
    // SrcRect repeated over DstRect of the canvas hDst names, from its top left corner.
    void TileTo(HDC hDst, const TRect& dstRect, const TRect& srcRect);

    // ---- Fills and frames ----

    // Right and bottom edges excluded. FillRect and FillRectT need the rectangle inside the bitmap.
    void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value);
    void FillRectS(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value);
    void FillRectS(const TRect& r, TColor32 value) { FillRectS(r.Left, r.Top, r.Right, r.Bottom, value); }
    void FillRectT(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value);
    void FillRectTS(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value);
    void FillRectTS(const TRect& r, TColor32 value) { FillRectTS(r.Left, r.Top, r.Right, r.Bottom, value); }
    // The outline of the rectangle (right and bottom edges excluded); the P form runs the stipple clockwise from
    // the top left corner.
    void FrameRectS(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value);
    void FrameRectS(const TRect& r, TColor32 value) { FrameRectS(r.Left, r.Top, r.Right, r.Bottom, value); }
    void FrameRectTS(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value);
    void FrameRectTS(const TRect& r, TColor32 value) { FrameRectTS(r.Left, r.Top, r.Right, r.Bottom, value); }
    void FrameRectTSP(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // A raised outline: the top and left edges lightened, the bottom and right darkened, by contrast percent (a
    // negative contrast sinks it instead).
    void RaiseRectTS(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t contrast);
    void RaiseRectTS(const TRect& r, int32_t contrast) { RaiseRectTS(r.Left, r.Top, r.Right, r.Bottom, contrast); }

    // ---- Lines ----

    // From x1 to x2 inclusive.
    void HorzLine(int32_t x1, int32_t y, int32_t x2, TColor32 value);
    void HorzLineS(int32_t x1, int32_t y, int32_t x2, TColor32 value);
    void HorzLineT(int32_t x1, int32_t y, int32_t x2, TColor32 value);
    void HorzLineTS(int32_t x1, int32_t y, int32_t x2, TColor32 value);
    void HorzLineTSP(int32_t x1, int32_t y, int32_t x2);
    void VertLine(int32_t x, int32_t y1, int32_t y2, TColor32 value);
    void VertLineS(int32_t x, int32_t y1, int32_t y2, TColor32 value);
    void VertLineT(int32_t x, int32_t y1, int32_t y2, TColor32 value);
    void VertLineTS(int32_t x, int32_t y1, int32_t y2, TColor32 value);
    void VertLineTSP(int32_t x, int32_t y1, int32_t y2);
    // l = true draws the end point as well.
    void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value, bool l = false);
    void LineS(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value, bool l = false);
    void LineT(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value, bool l = false);
    void LineTS(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value, bool l = false);
    void LineA(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value, bool l = false);
    void LineAS(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value, bool l = false);
    void LineX(TFixed x1, TFixed y1, TFixed x2, TFixed y2, TColor32 value, bool l = false);
    void LineXS(TFixed x1, TFixed y1, TFixed x2, TFixed y2, TColor32 value, bool l = false);
    void LineXP(TFixed x1, TFixed y1, TFixed x2, TFixed y2, bool l = false);
    void LineXSP(TFixed x1, TFixed y1, TFixed x2, TFixed y2, bool l = false);
    void LineF(float x1, float y1, float x2, float y2, TColor32 value, bool l = false);
    void LineFS(float x1, float y1, float x2, float y2, TColor32 value, bool l = false);
    void LineFP(float x1, float y1, float x2, float y2, bool l = false);
    void LineFSP(float x1, float y1, float x2, float y2, bool l = false);
    // Lines from the pen position, in PenColor (the P forms with the stipple); each moves the pen to its end.
    void MoveTo(int32_t x, int32_t y);
    void LineToS(int32_t x, int32_t y);
    void LineToTS(int32_t x, int32_t y);
    void LineToAS(int32_t x, int32_t y);
    void MoveToX(TFixed x, TFixed y);
    void LineToXS(TFixed x, TFixed y);
    void LineToXSP(TFixed x, TFixed y);
    void MoveToF(float x, float y);
    void LineToFS(float x, float y);
    void LineToFSP(float x, float y);

    // ---- Text and canvas ----

    // The font of the text routines; UpdateFont hands it to the canvas (changes to it do so by themselves).
    TFont* Font() const { return FFont; }
    void SetFont(TFont* value) { FFont->Assign(value); }
    void UpdateFont();
    // Text in Font, clipped to ClipRect (and to the clip rectangle given). The rectangle forms lay the text out
    // in dstRect by DT_ flags: horizontal and vertical alignment (vertical with DT_SINGLELINE only), word breaks,
    // one line.
    void Textout(int32_t x, int32_t y, const std::string& text);
    void Textout(int32_t x, int32_t y, const TRect& clipRect, const std::string& text);
    void Textout(TRect dstRect, uint32_t flags, const std::string& text);
    void TextoutW(int32_t x, int32_t y, const std::u16string& text);
    void TextoutW(int32_t x, int32_t y, const TRect& clipRect, const std::u16string& text);
    void TextoutW(TRect dstRect, uint32_t flags, const std::u16string& text);
    // Anti-aliased text in color, its coverage scaling color's alpha, blended through the combine mode inside
    // ClipRect; pixels the glyphs do not cover stay as they are. aaLevel -1 draws without anti-aliasing (coverage
    // of one half or more counts fully), 0 to 4 with the rasteriser's grey levels.
    void RenderText(int32_t x, int32_t y, const std::string& text, int32_t aaLevel, TColor32 color);
    void RenderTextW(int32_t x, int32_t y, const std::u16string& text, int32_t aaLevel, TColor32 color);
    TSize TextExtent(const std::string& text);
    TSize TextExtentW(const std::u16string& text);
    int32_t TextHeight(const std::string& text) { return TextExtent(text).cy; }
    int32_t TextHeightW(const std::u16string& text) { return TextExtentW(text).cy; }
    int32_t TextWidth(const std::string& text) { return TextExtent(text).cx; }
    int32_t TextWidthW(const std::u16string& text) { return TextExtentW(text).cx; }

    // A canvas drawing straight on the pixels, made when first asked for.
    TCanvas* Canvas();
    bool CanvasAllocated() const { return FCanvasHandle != 0; }
    void DeleteCanvas();
    // The canvas's id in the handle table, and the pixels' as a platform bitmap.
    HDC Handle();
    HBITMAP BitmapHandle();
    TBitmapInfo BitmapInfo() const;
    // The platform bitmap that holds the pixels (a surface shows it without a copy).
    const TBitmap& PlatformBitmap() const;

    // ---- Files and resources ----

    // Any registered picture format (32-bit BMP files keep their alpha, others come as their codec gives them);
    // a stream that no format reads raises EInvalidGraphic and leaves the bitmap as it was.
    void LoadFromStream(TStream& stream);
    // 32-bit BMP with alpha.
    void SaveToStream(TStream& stream) const;
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;
    // Through the resource lookup: EResNotFound "Resource %s not found" when it has no such resource.
    void LoadFromResourceName(uintptr_t instance, const std::string& resName);
    void LoadFromResourceID(uintptr_t instance, int32_t resID);

protected:
    void AssignTo(TPersistent* dest) override;
    // "Data": an Int32 length, then the bitmap as a 32-bit BMP file (length 0 for an empty bitmap).
    void DefineProperties(TFiler* filer) override;
    void ChangeSize(int32_t& width, int32_t& height, int32_t newWidth, int32_t newHeight) override;

private:
    class TPixelStore;
    friend class TPixelStore;

    void AssignFromBitmap(const TBitmap& bitmap);
    // Makes the store's image this bitmap's pixels.
    void AdoptStore();
    // Takes image over as the pixels and announces it (Resized when the size changes).
    void TakeStore(TPixelStore& image);
    void CheckInside(int32_t x, int32_t y) const;
    void CheckRectInside(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void BlendPixel(TColor32& b, TColor32 f) const
    {
        if (FCombineMode == cmMerge)
            MergeMem(f, b);
        else
            BlendMem(f, b);
    }
    void PlotClipped(int32_t x, int32_t y, TColor32 value, bool blend);
    // The line routines' common path: a DDA line, clipped to clip when given.
    void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value, bool l, bool clip, bool blend);
    void DrawLineFixed(TFixed x1, TFixed y1, TFixed x2, TFixed y2, TColor32 value, bool l, bool clip, bool stipple,
                       bool gamma);
    void WeightedPixel(int32_t x, int32_t y, TColor32 value, uint32_t weight, bool clip);
    void FillRectBlend(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value, bool blend);
    void HorzSpan(int32_t x1, int32_t y, int32_t x2, TColor32 value, bool clip, bool blend);
    void VertSpan(int32_t x, int32_t y1, int32_t y2, TColor32 value, bool clip, bool blend);
    void BilinearWrite(TFixed x, TFixed y, TColor32 value, int mode);
    // Src's pixels of srcRect onto dstRect of this bitmap through src's draw mode.
    void Transfer(const TRect& dstRect, const TRect& srcRect, TBitmap32& src);
    void TextAt(int32_t x, int32_t y, const TRect* clip, const std::u16string& text);
    void TextInRect(TRect dstRect, uint32_t flags, const std::u16string& text);
    void RenderCoverage(int32_t x, int32_t y, const std::u16string& text, int32_t aaLevel, TColor32 color);
    void FontChanged(TObject* sender);
    void StoreChanged(TObject* sender);
    void Transform(TBitmap32* dst, int32_t newWidth, int32_t newHeight,
                   const std::function<size_t(int32_t x, int32_t y)>& sourceIndex);

    std::unique_ptr<TPixelStore> FStore;
    TColor32* FBits = nullptr;
    uint64_t FPixelsSerial = 0;
    TDrawMode FDrawMode = dmOpaque;
    TCombineMode FCombineMode = cmBlend;
    TWrapMode FWrapMode = wmClamp;
    std::unique_ptr<TCustomResampler> FResampler;
    uint32_t FMasterAlpha = 0xFF;
    TColor32 FOuterColor = 0;
    TColor32 FPenColor = clWhite32;
    TRect FClipRect;
    bool FClipping = false;
    TArrayOfColor32 FStipple;
    float FStippleStep = 1;
    float FStippleCounter = 0;
    bool FMeasuringMode = false;
    TAreaChangedEvent FOldOnAreaChanged;
    TPoint FPenPos;
    TFixedPoint FPenPosX;
    TFont* FFont = nullptr;
    HDC FCanvasHandle = 0;
    HBITMAP FBitmapHandle = 0;
    bool FStoreChanging = false;
};

// The pixels of a TBitmap32: a 32-bit platform bitmap, so that its canvas draws on them directly.
class TBitmap32::TPixelStore : public TBitmap {
public:
    using TBitmap::Changed;
    using TBitmap::NewImage;
    using TBitmap::TakeImage;
};

// Copies a TBitmap32 into a platform bitmap of 32 bits per pixel.
void AssignBitmap32ToBitmap(const TBitmap32& source, TBitmap& dest);

// The unit's start-up: the gamma table.
void GR32Initialization();
void GR32Finalization();

} // namespace vx
