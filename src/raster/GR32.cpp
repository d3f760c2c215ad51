/*
 * Implements the 32-bit raster layer: colour, palette and rectangle helpers first, then update
 * batching, and on top of them TBitmap32 with its resamplers. Pixels live in the TPixelStore that
 * FStore owns; FBits points at its first row, and AdoptStore refreshes that pointer, the serial
 * and the clip rectangle whenever the storage is replaced. Draw and DrawTo calls between bitmaps
 * end in the target's Transfer, which clips to the target and takes draw mode, combine mode and
 * master alpha from the source. Drawing on a canvas handle goes through a temporary TBitmap32 that
 * is copied back. Changes end in Changed, which BeginUpdate holds back until the matching
 * EndUpdate and measuring mode turns into area reports without drawing.
 */
#include "raster/GR32.h"

#include "raster/Resampling.h"

#include "rtl/ClassesFiler.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx {

// ---- Colours ----

TColor32 Color32(TColor winColor)
{
    // A TColor keeps red in its low byte and blue in its third, so the bytes are taken out from
    // the bottom up as red, green and blue.
    const uint32_t rgb = static_cast<uint32_t>(ColorToRGB(winColor));
    return Color32(uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16));
}

TColor32 Color32(uint8_t index, const TPalette32& palette)
{
    // The index is tested before the read because a palette may hold fewer entries than a byte can
    // name.
    if (index >= palette.size())
        throw ERangeError();
    return palette[index];
}

// Red and blue swap places and the alpha byte is dropped: 0x80112233 becomes 0x00332211.
TColor WinColor(TColor32 color32)
{
    return static_cast<TColor>(((color32 >> 16) & 0xFF) | (color32 & 0xFF00) | ((color32 & 0xFF) << 16));
}

TArrayOfColor32 ArrayOfColor32(const std::vector<TColor32>& colors)
{
    return colors;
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

TColor32Components Color32Components(bool r, bool g, bool b, bool a)
{
    TColor32Components components;
    if (r)
        components.Include(ccRed);
    if (g)
        components.Include(ccGreen);
    if (b)
        components.Include(ccBlue);
    if (a)
        components.Include(ccAlpha);
    return components;
}

// Replaces the alpha byte and keeps the colour bits; an alpha outside 0..255 is clamped first, so
// 300 gives 255 and cannot spill out of the shift.
TColor32 SetAlpha(TColor32 color32, int32_t newAlpha)
{
    return (color32 & 0x00FFFFFF) | (TColor32(std::clamp(newAlpha, 0, 255)) << 24);
}

namespace {

// v × 255 rounded into a byte; NaN gives 0.
uint8_t ToByte(double v)
{
    v = std::nearbyint(v);
    // Written as a negated test so that NaN, for which each comparison is false, lands here
    // together with zero and the negatives; converting NaN to an integer would be undefined.
    if (!(v > 0))
        return 0;
    return v >= 255 ? 255 : static_cast<uint8_t>(v);
}

uint8_t UnitToByte(float v)
{
    return ToByte(v * 255.0);
}

// One channel of the hue wheel, with h in turns: it climbs from m1 to m2 in the first sixth, stays
// at m2 up to one half, falls back by two thirds and rests at m1. One wrap is enough because the
// caller passes a hue in 0..1 moved by at most a third.
float HueToChannel(float m1, float m2, float h)
{
    if (h < 0)
        h += 1;
    else if (h > 1)
        h -= 1;
    if (6 * h < 1)
        return m1 + (m2 - m1) * h * 6;
    if (2 * h < 1)
        return m2;
    if (3 * h < 2)
        return m1 + (m2 - m1) * (2.0f / 3.0f - h) * 6;
    return m1;
}

} // namespace

// The hue wraps by its whole turns (-0.25 becomes 0.75), while saturation and lightness are
// clamped. Red and blue read the same channel curve a third of a turn ahead of and behind green.
// For h = 0, s = 1, l = 0.5 the limits are m2 = 1 and m1 = 0, which gives 255, 0, 0.
TColor32 HSLtoRGB(float h, float s, float l)
{
    h -= std::floor(h);
    s = std::clamp(s, 0.0f, 1.0f);
    l = std::clamp(l, 0.0f, 1.0f);
    if (s == 0) {
        const uint8_t v = UnitToByte(l);
        return Color32(v, v, v);
    }
    const float m2 = l <= 0.5f ? l * (1 + s) : l + s - l * s;
    const float m1 = 2 * l - m2;
    return Color32(UnitToByte(HueToChannel(m1, m2, h + 1.0f / 3.0f)), UnitToByte(HueToChannel(m1, m2, h)),
                   UnitToByte(HueToChannel(m1, m2, h - 1.0f / 3.0f)));
}

void RGBtoHSL(TColor32 rgb, float& h, float& s, float& l)
{
    const float r = RedComponent(rgb) / 255.0f, g = GreenComponent(rgb) / 255.0f, b = BlueComponent(rgb) / 255.0f;
    const float maxC = std::max({r, g, b}), minC = std::min({r, g, b});
    l = (maxC + minC) / 2;
    const float d = maxC - minC;
    // A grey has no hue, and for black or white the divisors below would be zero; returning here
    // with hue and saturation 0 keeps both divisions defined.
    if (d == 0) {
        h = 0;
        s = 0;
        return;
    }
    s = l <= 0.5f ? d / (maxC + minC) : d / (2 - maxC - minC);
    // The largest channel picks the sector, counted in sixths of a turn: pure blue gives 4, which
    // becomes 0.667. With red largest and blue above green the result is negative and moves up one
    // turn, so magenta goes from -1/6 to 5/6.
    if (r == maxC)
        h = (g - b) / d;
    else if (g == maxC)
        h = 2 + (b - r) / d;
    else
        h = 4 + (r - g) / d;
    h /= 6;
    if (h < 0)
        h += 1;
}

// The byte form clamps its arguments to 0..255 and maps them to 0..1. Hue 255 becomes a full turn,
// which the float form wraps to 0, so 0 and 255 name the same hue.
TColor32 HSLtoRGB(int32_t h, int32_t s, int32_t l)
{
    return HSLtoRGB(std::clamp(h, 0, 255) / 255.0f, std::clamp(s, 0, 255) / 255.0f, std::clamp(l, 0, 255) / 255.0f);
}

void RGBtoHSL(TColor32 rgb, uint8_t& h, uint8_t& s, uint8_t& l)
{
    float hf, sf, lf;
    RGBtoHSL(rgb, hf, sf, lf);
    h = UnitToByte(hf);
    s = UnitToByte(sf);
    l = UnitToByte(lf);
}

namespace {

// Owns the colours behind palette handles. Lock guards the map, and code that reads or changes
// Palettes holds it.
struct TPaletteStore {
    std::mutex Lock;
    std::unordered_map<HPALETTE, std::unique_ptr<std::vector<TColor>>> Palettes;
};

// A function-local static is constructed on first use, and the language makes that construction
// safe when several threads arrive together.
TPaletteStore& Palettes()
{
    static TPaletteStore store;
    return store;
}

} // namespace

HPALETTE WinPalette(const TPalette32& p)
{
    auto colors = std::make_unique<std::vector<TColor>>();
    colors->reserve(p.size());
    for (TColor32 c : p)
        colors->push_back(WinColor(c));
    auto& store = Palettes();
    std::lock_guard guard(store.Lock);
    // The handle is registered with the vector's address before ownership moves into the map.
    // Moving the unique_ptr leaves the vector where it is on the heap, so the registered address
    // stays right.
    const HPALETTE h = NewHandleId(THandleKind::Palette, colors.get());
    store.Palettes[h] = std::move(colors);
    return h;
}

std::vector<TColor> WinPaletteColors(HPALETTE palette)
{
    auto& store = Palettes();
    std::lock_guard guard(store.Lock);
    auto it = store.Palettes.find(palette);
    // The colours are copied while the lock is held, so a later DeleteWinPalette cannot pull them
    // from under the caller. An unknown handle gives an empty list.
    return it != store.Palettes.end() ? *it->second : std::vector<TColor>{};
}

void DeleteWinPalette(HPALETTE palette)
{
    auto& store = Palettes();
    std::lock_guard guard(store.Lock);
    // The handle id is dropped only when this store held the palette, so a second delete, or a
    // handle of another kind, leaves the handle table alone.
    if (store.Palettes.erase(palette) != 0)
        DropHandleId(palette);
}

// ---- Geometry ----

TFixed Fixed(float s)
{
    // The product is taken in double, which holds it exactly, then rounded and saturated to the
    // range of TFixed. NaN fails the first comparison and gives 0.
    const double v = std::nearbyint(static_cast<double>(s) * FixedOne);
    if (!(v >= std::numeric_limits<TFixed>::min()))
        return std::isnan(v) ? 0 : std::numeric_limits<TFixed>::min();
    if (v > std::numeric_limits<TFixed>::max())
        return std::numeric_limits<TFixed>::max();
    return static_cast<TFixed>(v);
}

namespace {

// Rounds to a whole number and saturates at the ends of int32_t; NaN gives 0. The conversions from
// float and fixed coordinates depend on this to avoid an undefined cast.
int32_t RoundToInt(double v)
{
    v = std::nearbyint(v);
    if (!(v >= INT32_MIN))
        return std::isnan(v) ? 0 : INT32_MIN;
    return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

int32_t FloorToInt(double v)
{
    // The value is already whole after floor, so the rounding inside RoundToInt changes nothing
    // and only its saturation and NaN handling take effect.
    return RoundToInt(std::floor(v));
}

int32_t CeilToInt(double v)
{
    return RoundToInt(std::ceil(v));
}

// For edges at 0.2 and 2.7, rrOutside gives 0 to 3, rrInside 1 to 2 and rrClosest 0 to 3. Inside
// rounding can turn a narrow rectangle inside out (0.2 to 0.7 gives 1 to 0), which IsRectEmpty
// then reports as empty. An unlisted rounding value acts as rrClosest.
TRect RoundRect(double l, double t, double r, double b, TRectRounding rounding)
{
    switch (rounding) {
    case rrOutside:
        return Rect(FloorToInt(l), FloorToInt(t), CeilToInt(r), CeilToInt(b));
    case rrInside:
        return Rect(CeilToInt(l), CeilToInt(t), FloorToInt(r), FloorToInt(b));
    case rrClosest:
    default:
        return Rect(RoundToInt(l), RoundToInt(t), RoundToInt(r), RoundToInt(b));
    }
}

} // namespace

TPoint Point(const TFloatPoint& fp)
{
    return TPoint{RoundToInt(fp.X), RoundToInt(fp.Y)};
}

TPoint Point(const TFixedPoint& fxp)
{
    return TPoint{RoundToInt(fxp.X / 65536.0), RoundToInt(fxp.Y / 65536.0)};
}

TFloatPoint FloatPoint(float x, float y)
{
    return TFloatPoint{x, y};
}

TFloatPoint FloatPoint(const TPoint& p)
{
    return TFloatPoint{static_cast<float>(p.X), static_cast<float>(p.Y)};
}

TFloatPoint FloatPoint(const TFixedPoint& fxp)
{
    return TFloatPoint{static_cast<float>(fxp.X / 65536.0), static_cast<float>(fxp.Y / 65536.0)};
}

TFixedPoint FixedPoint(int32_t x, int32_t y)
{
    return TFixedPoint{Fixed(x), Fixed(y)};
}

TFixedPoint FixedPoint(float x, float y)
{
    return TFixedPoint{Fixed(x), Fixed(y)};
}

TFixedPoint FixedPoint(const TPoint& p)
{
    return FixedPoint(p.X, p.Y);
}

TFixedPoint FixedPoint(const TFloatPoint& fp)
{
    return FixedPoint(fp.X, fp.Y);
}

TRect MakeRect(int32_t l, int32_t t, int32_t r, int32_t b)
{
    return Rect(l, t, r, b);
}

TRect MakeRect(const TFloatRect& fr, TRectRounding rounding)
{
    return RoundRect(fr.Left, fr.Top, fr.Right, fr.Bottom, rounding);
}

TRect MakeRect(const TFixedRect& fxr, TRectRounding rounding)
{
    return RoundRect(fxr.Left / 65536.0, fxr.Top / 65536.0, fxr.Right / 65536.0, fxr.Bottom / 65536.0, rounding);
}

TFixedRect FixedRect(TFixed l, TFixed t, TFixed r, TFixed b)
{
    return TFixedRect{l, t, r, b};
}

TFixedRect FixedRect(const TRect& r)
{
    return TFixedRect{Fixed(r.Left), Fixed(r.Top), Fixed(r.Right), Fixed(r.Bottom)};
}

TFixedRect FixedRect(const TFloatRect& fr)
{
    return TFixedRect{Fixed(fr.Left), Fixed(fr.Top), Fixed(fr.Right), Fixed(fr.Bottom)};
}

TFloatRect FloatRect(TFloat l, TFloat t, TFloat r, TFloat b)
{
    return TFloatRect{l, t, r, b};
}

TFloatRect FloatRect(const TRect& r)
{
    return TFloatRect{static_cast<float>(r.Left), static_cast<float>(r.Top), static_cast<float>(r.Right),
                      static_cast<float>(r.Bottom)};
}

TFloatRect FloatRect(const TFixedRect& fxr)
{
    return TFloatRect{static_cast<float>(fxr.Left / 65536.0), static_cast<float>(fxr.Top / 65536.0),
                      static_cast<float>(fxr.Right / 65536.0), static_cast<float>(fxr.Bottom / 65536.0)};
}

// The overlap is worked out in a local before dst is written, so dst may be one of the inputs, as
// Transfer and SetClipRect rely on. Rectangles that merely touch have no overlap: dst becomes all
// zero and the result is False.
bool IntersectRect(TRect& dst, const TRect& r1, const TRect& r2)
{
    const TRect r = Rect(std::max(r1.Left, r2.Left), std::max(r1.Top, r2.Top), std::min(r1.Right, r2.Right),
                         std::min(r1.Bottom, r2.Bottom));
    if (IsRectEmpty(r)) {
        dst = TRect{};
        return false;
    }
    dst = r;
    return true;
}

bool IntersectRect(TFloatRect& dst, const TFloatRect& fr1, const TFloatRect& fr2)
{
    const TFloatRect r{std::max(fr1.Left, fr2.Left), std::max(fr1.Top, fr2.Top), std::min(fr1.Right, fr2.Right),
                       std::min(fr1.Bottom, fr2.Bottom)};
    if (IsRectEmpty(r)) {
        dst = TFloatRect{};
        return false;
    }
    dst = r;
    return true;
}

// An empty rectangle is left out of the union instead of pulling it towards its corner. When both
// are empty the result is normalised to all zero and the answer is False.
bool UnionRect(TRect& rect, const TRect& r1, const TRect& r2)
{
    if (IsRectEmpty(r1))
        rect = r2;
    else if (IsRectEmpty(r2))
        rect = r1;
    else
        rect = Rect(std::min(r1.Left, r2.Left), std::min(r1.Top, r2.Top), std::max(r1.Right, r2.Right),
                    std::max(r1.Bottom, r2.Bottom));
    if (IsRectEmpty(rect)) {
        rect = TRect{};
        return false;
    }
    return true;
}

bool UnionRect(TFloatRect& rect, const TFloatRect& r1, const TFloatRect& r2)
{
    if (IsRectEmpty(r1))
        rect = r2;
    else if (IsRectEmpty(r2))
        rect = r1;
    else
        rect = TFloatRect{std::min(r1.Left, r2.Left), std::min(r1.Top, r2.Top), std::max(r1.Right, r2.Right),
                          std::max(r1.Bottom, r2.Bottom)};
    if (IsRectEmpty(rect)) {
        rect = TFloatRect{};
        return false;
    }
    return true;
}

bool EqualRect(const TRect& r1, const TRect& r2)
{
    return r1 == r2;
}

void InflateRect(TRect& r, int32_t dx, int32_t dy)
{
    r.Left -= dx;
    r.Top -= dy;
    r.Right += dx;
    r.Bottom += dy;
}

void InflateRect(TFloatRect& fr, TFloat dx, TFloat dy)
{
    fr.Left -= dx;
    fr.Top -= dy;
    fr.Right += dx;
    fr.Bottom += dy;
}

void OffsetRect(TRect& r, int32_t dx, int32_t dy)
{
    r.Left += dx;
    r.Top += dy;
    r.Right += dx;
    r.Bottom += dy;
}

void OffsetRect(TFloatRect& fr, TFloat dx, TFloat dy)
{
    fr.Left += dx;
    fr.Top += dy;
    fr.Right += dx;
    fr.Bottom += dy;
}

bool IsRectEmpty(const TRect& r)
{
    return r.Right <= r.Left || r.Bottom <= r.Top;
}

// The comparisons are negated so that a rectangle with a NaN edge counts as empty.
bool IsRectEmpty(const TFloatRect& fr)
{
    return !(fr.Right > fr.Left) || !(fr.Bottom > fr.Top);
}

// Left and top belong to the rectangle, right and bottom do not. This matches IsRectEmpty and lets
// BoundsRect serve directly as an index check.
bool PtInRect(const TRect& r, const TPoint& p)
{
    return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

bool EqualRectSize(const TRect& r1, const TRect& r2)
{
    // Widths and heights are taken in 64 bits because the difference of two int32_t edges can
    // overflow.
    return int64_t(r1.Right) - r1.Left == int64_t(r2.Right) - r2.Left &&
           int64_t(r1.Bottom) - r1.Top == int64_t(r2.Bottom) - r2.Top;
}

bool EqualRectSize(const TFloatRect& r1, const TFloatRect& r2)
{
    return r1.Right - r1.Left == r2.Right - r2.Left && r1.Bottom - r1.Top == r2.Bottom - r2.Top;
}

namespace {

std::array<uint8_t, 256>& Gamma()
{
    // The table holds zeros until SetGamma fills it; GR32Initialization does so at start-up and
    // has to run before GammaTable is of use.
    static std::array<uint8_t, 256> table{};
    return table;
}

} // namespace

// Entry i is 255 × (i / 255) ^ gamma, rounded. With the start-up value 0.7 the middle is lifted:
// entry 128 becomes 157, while 0 and 255 stay as they are.
void SetGamma(float gamma)
{
    auto& table = Gamma();
    for (int i = 0; i < 256; ++i)
        table[i] = ToByte(255.0 * std::pow(i / 255.0, static_cast<double>(gamma)));
}

const std::array<uint8_t, 256>& GammaTable()
{
    return Gamma();
}

void GR32Initialization()
{
    SetGamma(0.7f);
}

void GR32Finalization() {}

// ---- The persistent ancestors ----

void TNotifiablePersistent::BeginUpdate()
{
    // Batches nest by counting; while the count is above zero, Changed just notes that something
    // happened.
    ++FUpdateCount;
}

void TNotifiablePersistent::EndUpdate()
{
    Assert(FUpdateCount > 0);
    if (--FUpdateCount == 0 && FChangedWhileUpdating) {
        // The flag is cleared before the notification, so a handler that opens a batch of its own
        // starts with a clean state and does not cause a second, empty notification.
        FChangedWhileUpdating = false;
        Changed();
    }
}

void TNotifiablePersistent::Changed()
{
    if (FUpdateCount > 0) {
        FChangedWhileUpdating = true;
        return;
    }
    OnChange(this);
}

// Owner and count are written after the lock is entered, so just the holding thread changes them.
// The count lets the same thread lock several times.
void TThreadPersistent::Lock()
{
    FLock.Enter();
    FOwner = std::this_thread::get_id();
    ++FLockCount;
}

void TThreadPersistent::Unlock()
{
    // A thread that does not hold the lock returns here without touching it. FOwner is atomic
    // because this test can run while another thread is inside Lock.
    if (FOwner.load() != std::this_thread::get_id())
        return;
    // The owner is cleared before the lock is left; afterwards another thread could already have
    // entered and set its own id, which this store would overwrite.
    if (--FLockCount == 0)
        FOwner = std::thread::id();
    FLock.Leave();
}

// One negative side makes the whole map 0 by 0. An unchanged size returns before ChangeSize, so
// the pixels stay and no event is raised.
void TCustomMap::SetSize(int32_t newWidth, int32_t newHeight)
{
    if (newWidth < 0 || newHeight < 0)
        newWidth = newHeight = 0;
    if (newWidth == FWidth && newHeight == FHeight)
        return;
    // The map's own fields are passed by reference: an override replaces the storage and sets them
    // itself, and Resized runs once the new state is complete.
    ChangeSize(FWidth, FHeight, newWidth, newHeight);
    Resized();
}

// Takes the size of another map, a graphic or a picture. Any other object, and a null source, for
// which the casts give null, makes the map 0 by 0.
void TCustomMap::SetSizeFrom(TPersistent* source)
{
    if (auto* map = dynamic_cast<TCustomMap*>(source))
        SetSize(map->Width(), map->Height());
    else if (auto* graphic = dynamic_cast<TGraphic*>(source))
        SetSize(graphic->Width(), graphic->Height());
    else if (auto* picture = dynamic_cast<TPicture*>(source))
        SetSize(picture->Width(), picture->Height());
    else
        SetSize(0, 0);
}

void TCustomMap::Resized()
{
    OnResize(this);
    Changed();
}

void TCustomMap::ChangeSize(int32_t& width, int32_t& height, int32_t newWidth, int32_t newHeight)
{
    width = newWidth;
    height = newHeight;
}

// ---- TBitmap32: storage and state ----

TBitmap32::TBitmap32() : FStore(std::make_unique<TPixelStore>()), FResampler(CreateStretchResampler(sfNearest))
{
    // A resampler reads pixels through FBitmap, so the link is set before anything can sample. The
    // store's OnChange is connected last, after its pixel format is set, so building the bitmap
    // raises no change of its own.
    FResampler->FBitmap = this;
    FFont = new TFont();
    FFont->OnChange = MakeMethod<&TBitmap32::FontChanged>(this);
    FStore->SetPixelFormat(pf32bit);
    FStore->OnChange = MakeMethod<&TBitmap32::StoreChanged>(this);
}

TBitmap32::~TBitmap32()
{
    DeleteCanvas();
    if (FBitmapHandle != 0)
        DropHandleId(FBitmapHandle);
    // The store is a member and outlives this body; cutting the link first keeps it from calling
    // StoreChanged on a bitmap that is half destroyed.
    FStore->OnChange = TNotifyEvent();
    delete FFont;
}

// Must follow each replacement of the storage, with FWidth and FHeight already set. It takes a new
// serial from a counter shared by all bitmaps, so code that remembers a serial can tell that the
// pixels moved. It also opens the clip rectangle to the whole bitmap, so a clip set earlier is
// lost on resize or assignment.
void TBitmap32::AdoptStore()
{
    static std::atomic<uint64_t> lastSerial{0};
    FPixelsSerial = ++lastSerial;
    FBits = FWidth > 0 && FHeight > 0 ? reinterpret_cast<TColor32*>(FStore->ScanLine(0)) : nullptr;
    FClipRect = BoundsRect();
    FClipping = false;
}

void TBitmap32::ChangeSize(int32_t& width, int32_t& height, int32_t newWidth, int32_t newHeight)
{
    // The size is checked before the store is touched, so an exception from the check leaves the
    // bitmap as it was. AdoptStore comes last because it reads the width and height set just above
    // it, which SetSize passes as references to the fields.
    CheckImageSize(newWidth, newHeight);
    FStore->NewImage(newWidth, newHeight, pf32bit);
    width = newWidth;
    height = newHeight;
    AdoptStore();
}

// Replaces the pixels with those of image without going through SetSize. The size comparison has
// to come before FWidth and FHeight are overwritten; Resized ends in Changed, so both branches
// tell about the change once.
void TBitmap32::TakeStore(TPixelStore& image)
{
    const bool resized = image.Width() != FWidth || image.Height() != FHeight;
    FStore->TakeImage(image);
    FWidth = FStore->Width();
    FHeight = FStore->Height();
    AdoptStore();
    if (resized)
        Resized();
    else
        Changed();
}

void TBitmap32::StoreChanged(TObject*)
{
    // FStoreChanging marks changes that are not to be passed on; others reach the bitmap's own
    // Changed.
    if (!FStoreChanging)
        Changed();
}

void TBitmap32::CheckInside(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        throw ERangeError();
}

void TBitmap32::CheckRectInside(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    // Right and bottom are exclusive, so x2 == FWidth and y2 == FHeight are accepted.
    if (x1 < 0 || y1 < 0 || x2 > FWidth || y2 > FHeight)
        throw ERangeError();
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

// The filter is not stored apart; it is asked of the current resampler, so it cannot disagree with
// it.
TStretchFilter TBitmap32::StretchFilter() const
{
    return FResampler->StretchFilterMatch();
}

void TBitmap32::SetStretchFilter(TStretchFilter value)
{
    if (StretchFilter() != value)
        SetResampler(CreateStretchResampler(value));
}

// The bitmap takes ownership of value and deletes the previous resampler. Null asks for a fresh
// stretch resampler of the current filter.
void TBitmap32::SetResampler(TCustomResampler* value)
{
    if (value == nullptr)
        value = CreateStretchResampler(StretchFilter());
    // Setting the resampler already in use has to stop here: reset with the same pointer would
    // delete the object it goes on to keep.
    if (value == FResampler.get())
        return;
    // A resampler holds one bitmap link, so sharing it would make it read the wrong pixels. The
    // exception comes before ownership changes, so value still belongs to the caller.
    if (value->FBitmap != nullptr && value->FBitmap != this)
        throw EInvalidOperation("The resampler belongs to another bitmap");
    value->FBitmap = this;
    FResampler.reset(value);
    Changed();
}

TColor32 TBitmap32::PixelR(float x, float y) const
{
    return FResampler->GetSampleFloat(x, y);
}

// ---- Samplers ----

TColor32 TCustomSampler::GetSampleInt(int32_t x, int32_t y)
{
    // The defaults lead from whole to fixed to float coordinates, so a sampler that supplies
    // GetSampleFloat answers all three; one with a faster fixed form overrides GetSampleFixed and
    // serves the whole-number form too.
    return GetSampleFixed(Fixed(x), Fixed(y));
}

TColor32 TCustomSampler::GetSampleFixed(TFixed x, TFixed y)
{
    return GetSampleFloat(static_cast<TFloat>(x / 65536.0), static_cast<TFloat>(y / 65536.0));
}

TFloatRect TCustomSampler::GetSampleBounds() const
{
    // The full float range stands for a sampler without bounds.
    const TFloat big = std::numeric_limits<TFloat>::max();
    return FloatRect(-big, -big, big, big);
}

bool TCustomResampler::HasBounds() const
{
    // Only clamping gives a resampler an edge; the other wrap modes continue the image without
    // end.
    return FBitmap != nullptr && FBitmap->WrapMode() == wmClamp;
}

TFloatRect TCustomResampler::GetSampleBounds() const
{
    if (!HasBounds())
        return TCustomSampler::GetSampleBounds();
    // The bounds run from the outermost pixel centres outwards by the reach of the filter. A
    // bitmap 10 pixels wide with a reach of 1 gives -1 to 10.
    const TFloat reach = Width();
    return FloatRect(-reach, -reach, TFloat(FBitmap->Width() - 1) + reach, TFloat(FBitmap->Height() - 1) + reach);
}

// The source pixel under the centre of target pixel i, that is (i + 1/2) × srcLen / dstLen in
// whole numbers. Stretching 2 pixels to 4 gives 0, 0, 1, 1. The 128-bit products hold for any
// 32-bit rectangle, and dstLen must not be 0.
int64_t StretchNearest(int64_t i, int64_t dstLen, int64_t srcStart, int64_t srcLen)
{
    return srcStart + static_cast<int64_t>((__int128(2 * i + 1) * srcLen) / (2 * __int128(dstLen)));
}

// The same centre as a 16.16 position, where a whole number names the centre of a source pixel;
// hence the half pixel (32768) taken off at the end. Stretching 2 pixels to 4 starts at -16384 and
// 16384, or -0.25 and 0.25.
int64_t StretchPosition(int64_t i, int64_t dstLen, int64_t srcStart, int64_t srcLen)
{
    const __int128 v = __int128(srcStart) * 65536 + __int128(2 * i + 1) * srcLen * 32768 / dstLen - 32768;
    return static_cast<int64_t>(std::clamp<__int128>(v, INT64_MIN / 2, INT64_MAX / 2));
}

namespace {

// Point samples at the mapped centres of the target pixels.
class TPointStretch : public TStretchRows {
public:
    TPointStretch(TCustomResampler& resampler, const TRect& dstRect, const TRect& srcRect, const TRect& area)
        : FResampler(resampler), FDstRect(dstRect), FSrcRect(srcRect), FArea(area)
    {
        const int64_t dstW = int64_t(dstRect.Right) - dstRect.Left, srcW = int64_t(srcRect.Right) - srcRect.Left;
        const int32_t count = area.Right - area.Left;
        FColumns.resize(count);
        FInside.resize(count);
        const int32_t side = resampler.Bitmap()->Width();
        // The columns are the same for each row, so their positions and whether they fall inside
        // the source are worked out once here. Positions count from dstRect's left edge, not from
        // the clipped area's, so clipping does not shift the image.
        for (int32_t i = 0; i < count; ++i) {
            const int64_t at = int64_t(area.Left) + i - dstRect.Left;
            const int64_t n = StretchNearest(at, dstW, srcRect.Left, srcW);
            FInside[i] = n >= 0 && n < side;
            FColumns[i] = ToFixed(StretchPosition(at, dstW, srcRect.Left, srcW));
        }
    }

    // Fills one target row of the area. Where inside is 0, out is left as it was, which a stretch
    // straight into the target depends on. The False result tells the caller to consult the mask.
    bool Row(int32_t y, TColor32* out, uint8_t* inside) override
    {
        const int64_t dstH = int64_t(FDstRect.Bottom) - FDstRect.Top, srcH = int64_t(FSrcRect.Bottom) - FSrcRect.Top;
        const int64_t at = int64_t(y) - FDstRect.Top;
        const int64_t n = StretchNearest(at, dstH, FSrcRect.Top, srcH);
        const bool rowInside = n >= 0 && n < FResampler.Bitmap()->Height();
        const TFixed sy = ToFixed(StretchPosition(at, dstH, FSrcRect.Top, srcH));
        for (size_t i = 0; i < FColumns.size(); ++i) {
            inside[i] = rowInside && FInside[i];
            if (inside[i])
                out[i] = FResampler.GetSampleFixed(FColumns[i], sy);
        }
        return false;
    }

private:
    // Saturates instead of wrapping, because a position far outside the source does not fit in
    // 16.16.
    static TFixed ToFixed(int64_t v) { return static_cast<TFixed>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

    TCustomResampler& FResampler;
    TRect FDstRect, FSrcRect, FArea;
    std::vector<TFixed> FColumns;
    std::vector<uint8_t> FInside;
};

} // namespace

std::unique_ptr<TStretchRows> TCustomResampler::BeginStretch(const TRect& dstRect, const TRect& srcRect,
                                                             const TRect& area)
{
    // The rows keep a reference to this resampler and read its bitmap, so both have to outlive the
    // returned object.
    return std::make_unique<TPointStretch>(*this, dstRect, srcRect, area);
}

void TBitmap32::SetMasterAlpha(uint32_t value)
{
    // Clamped before the comparison, so 300 on a bitmap already at 255 raises no change, and the
    // blends can count on 0..255.
    value = std::min<uint32_t>(value, 255);
    if (FMasterAlpha != value) {
        FMasterAlpha = value;
        Changed();
    }
}

// The clip rectangle is cut to the bitmap, so it never reaches outside the pixels. The clipped
// writers index memory after testing against it alone and depend on that. A rectangle wholly
// outside leaves an empty clip, and nothing is drawn through it.
void TBitmap32::SetClipRect(const TRect& value)
{
    IntersectRect(FClipRect, value, BoundsRect());
    FClipping = !(FClipRect == BoundsRect());
}

void TBitmap32::Changed()
{
    if (FMeasuringMode)
        return;
    inherited::Changed();
}

// In measuring mode the area goes to OnAreaChanged and nothing else happens. Otherwise the area is
// reported only outside a batch; within one, Changed notes the change and EndUpdate raises a
// single notification without areas.
void TBitmap32::Changed(const TRect& area, uint32_t info)
{
    if (FMeasuringMode) {
        OnAreaChanged(this, area, info);
        return;
    }
    if (UpdateCount() == 0)
        OnAreaChanged(this, area, info);
    Changed();
}

// Drawing calls that honour the mode now report their area to callback and leave the pixels alone.
// One previous handler is saved, so measuring must end before it is begun again.
void TBitmap32::BeginMeasuring(const TAreaChangedEvent& callback)
{
    FMeasuringMode = true;
    FOldOnAreaChanged = OnAreaChanged;
    OnAreaChanged = callback;
}

void TBitmap32::EndMeasuring()
{
    FMeasuringMode = false;
    OnAreaChanged = FOldOnAreaChanged;
}

// ---- Stipple ----

namespace {

// The counter inside 0 .. length; a counter that is not a finite number starts the pattern again.
float WrapCounter(float counter, size_t length)
{
    if (!std::isfinite(counter))
        return 0;
    const float len = static_cast<float>(length);
    float c = std::fmod(counter, len);
    // fmod keeps the sign of the counter, so negatives move up by one length. Adding the length to
    // a tiny negative can round to the length itself, which the last line turns into 0. The
    // callers make sure that length is not 0.
    if (c < 0)
        c += len;
    return c >= len ? 0 : c;
}

} // namespace

void TBitmap32::SetStipple(const TArrayOfColor32& newStipple)
{
    FStipple = newStipple;
    // A new pattern starts at its first colour, and a counter kept from a longer pattern would not
    // fit it.
    FStippleCounter = 0;
}

void TBitmap32::AdvanceStippleCounter(float lengthPixels)
{
    if (!FStipple.empty())
        FStippleCounter = WrapCounter(FStippleCounter + lengthPixels * FStippleStep, FStipple.size());
}

// Answers the colour at the counter and moves the counter on by FStippleStep. A position between
// two entries mixes them, and the last entry mixes with the first. At 1.25 in a pattern of three
// the weight is 64, so entry 1 takes 64/255 of entry 2.
TColor32 TBitmap32::GetStippleColor()
{
    if (FStipple.empty())
        return 0;
    const float c = WrapCounter(FStippleCounter, FStipple.size());
    const auto index = std::min(static_cast<size_t>(c), FStipple.size() - 1);
    const size_t next = index + 1 == FStipple.size() ? 0 : index + 1;
    const auto weight = static_cast<uint32_t>(std::clamp(std::nearbyint((c - index) * 255.0f), 0.0f, 255.0f));
    FStippleCounter = WrapCounter(c + FStippleStep, FStipple.size());
    return CombineReg(FStipple[next], FStipple[index], weight);
}

// ---- Pixels ----

TColor32* TBitmap32::ScanLine(int32_t y)
{
    if (y < 0 || y >= FHeight)
        throw ERangeError();
    // Rows follow each other from the top without padding, FWidth pixels apart; the whole-bitmap
    // loops rely on the same layout.
    return FBits + static_cast<size_t>(y) * FWidth;
}

const TColor32* TBitmap32::ScanLine(int32_t y) const
{
    return const_cast<TBitmap32*>(this)->ScanLine(y);
}

TColor32* TBitmap32::PixelPtr(int32_t x, int32_t y)
{
    // The check comes before the address is formed. An empty bitmap fails it for each position, so
    // a null FBits is not reached.
    CheckInside(x, y);
    return FBits + static_cast<size_t>(y) * FWidth + x;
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
    // Reads outside the bitmap give the outer colour; the clip rectangle limits writes, not reads.
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        return FOuterColor;
    return FBits[static_cast<size_t>(y) * FWidth + x];
}

void TBitmap32::SetPixelS(int32_t x, int32_t y, TColor32 value)
{
    // Tested against the clip rectangle alone, which lies within the bitmap. No change is raised,
    // so code that sets many pixels this way calls Changed itself.
    if (PtInRect(FClipRect, TPoint{x, y}))
        FBits[static_cast<size_t>(y) * FWidth + x] = value;
}

namespace {

// Brings an index into 0 .. size - 1; size must be above 0, which the callers ensure with Empty.
// With size 4, repeat turns -1 into 3; mirror turns 4 into 3 and -1 into 0, so the edge pixel
// appears twice in a row. The mirror period is 64-bit because twice the size may not fit in 32
// bits.
int32_t WrapIndex(int32_t i, int32_t size, TWrapMode mode)
{
    switch (mode) {
    case wmRepeat: {
        const int32_t m = i % size;
        return m < 0 ? m + size : m;
    }
    case wmMirror: {
        const int64_t period = int64_t(size) * 2;
        int64_t m = i % period;
        if (m < 0)
            m += period;
        return static_cast<int32_t>(m < size ? m : period - 1 - m);
    }
    case wmClamp:
    default:
        return std::clamp(i, 0, size - 1);
    }
}

// The last pixel of a side as a 16.16 position; sides beyond the range of TFixed end where it ends.
inline TFixed FixedLimit(int32_t side)
{
    return static_cast<TFixed>(std::min<int64_t>(int64_t(side - 1) * 65536, INT32_MAX));
}

// a and b mixed by w / 256 of b, with 8-bit weights.
inline TColor32 Lerp256(TColor32 a, TColor32 b, uint32_t w)
{
    // The four bytes, alpha included, are mixed apart, with 128 added to round. For 0 and 200 at w
    // = 64 the result is 50. Since w stops at 255, b is approached but not reached; the next whole
    // position takes over there.
    TColor32 result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        result |= ((ca * (256 - w) + cb * w + 128) >> 8) << shift;
    }
    return result;
}

inline TColor32 Bilinear(TColor32 p00, TColor32 p10, TColor32 p01, TColor32 p11, uint32_t wx, uint32_t wy)
{
    return Lerp256(Lerp256(p00, p10, wx), Lerp256(p01, p11, wx), wy);
}

} // namespace

TColor32 TBitmap32::PixelW(int32_t x, int32_t y) const
{
    // WrapIndex divides by the size, so an empty bitmap is answered first.
    if (Empty())
        return FOuterColor;
    return FBits[static_cast<size_t>(WrapIndex(y, FHeight, FWrapMode)) * FWidth + WrapIndex(x, FWidth, FWrapMode)];
}

void TBitmap32::SetPixelW(int32_t x, int32_t y, TColor32 value)
{
    if (!Empty())
        FBits[static_cast<size_t>(WrapIndex(y, FHeight, FWrapMode)) * FWidth + WrapIndex(x, FWidth, FWrapMode)] = value;
}

TColor32 TBitmap32::PixelX(TFixed x, TFixed y) const
{
    if (Empty())
        return FOuterColor;
    // The sample position stays inside the bitmap; inside, the result is that of PixelXS.
    x = std::clamp<TFixed>(x, 0, FixedLimit(FWidth));
    y = std::clamp<TFixed>(y, 0, FixedLimit(FHeight));
    const int32_t x0 = x >> 16, y0 = y >> 16;
    // The right and lower neighbours are held at the last column and row, which keeps the reads
    // inside memory at the edge, where their weight is 0 unless the side is beyond the fixed-point
    // range.
    const int32_t x1 = std::min(x0 + 1, FWidth - 1), y1 = std::min(y0 + 1, FHeight - 1);
    const TColor32* r0 = FBits + static_cast<size_t>(y0) * FWidth;
    const TColor32* r1 = FBits + static_cast<size_t>(y1) * FWidth;
    return Bilinear(r0[x0], r0[x1], r1[x0], r1[x1], (x >> 8) & 0xFF, (y >> 8) & 0xFF);
}

TColor32 TBitmap32::PixelXS(TFixed x, TFixed y) const
{
    // The shift rounds down for negatives too, and the fraction goes with it: -0.25 (-16384) gives
    // x0 = -1 and a weight of 192, so pixel 0 counts 192/256 and the outer colour 64/256.
    const int32_t x0 = x >> 16, y0 = y >> 16;
    return Bilinear(PixelS(x0, y0), PixelS(x0 + 1, y0), PixelS(x0, y0 + 1), PixelS(x0 + 1, y0 + 1), (x >> 8) & 0xFF,
                    (y >> 8) & 0xFF);
}

TColor32 TBitmap32::PixelXW(TFixed x, TFixed y) const
{
    // Whole parts are wrapped pixel by pixel, so at the right edge in repeat mode the last column
    // mixes with the first.
    const int32_t x0 = x >> 16, y0 = y >> 16;
    return Bilinear(PixelW(x0, y0), PixelW(x0 + 1, y0), PixelW(x0, y0 + 1), PixelW(x0 + 1, y0 + 1), (x >> 8) & 0xFF,
                    (y >> 8) & 0xFF);
}

// mode 0: clamped into the bitmap, 1: inside ClipRect only, 2: wrapped.
void TBitmap32::BilinearWrite(TFixed x, TFixed y, TColor32 value, int mode)
{
    if (Empty())
        return;
    if (mode == 0) {
        x = std::clamp<TFixed>(x, 0, FixedLimit(FWidth));
        y = std::clamp<TFixed>(y, 0, FixedLimit(FHeight));
    }
    const int32_t x0 = x >> 16, y0 = y >> 16;
    const uint32_t wx = (x >> 8) & 0xFF, wy = (y >> 8) & 0xFF;
    const uint32_t alpha = value >> 24;
    // The four weights add up to 65536. Halfway between two columns (wx = 128, wy = 0) they are
    // 32768, 32768, 0 and 0, and an alpha of 255 is shared out as 128 and 128.
    const uint32_t weights[4] = {(256 - wx) * (256 - wy), wx * (256 - wy), (256 - wx) * wy, wx * wy};
    for (int i = 0; i < 4; ++i) {
        int32_t px = x0 + (i & 1), py = y0 + (i >> 1);
        // A pixel without weight is passed over, so an exact position touches one pixel and does
        // not wrap to or test its neighbours.
        if (weights[i] == 0)
            continue;
        if (mode == 2) {
            px = WrapIndex(px, FWidth, FWrapMode);
            py = WrapIndex(py, FHeight, FWrapMode);
        } else if (!PtInRect(mode == 1 ? FClipRect : BoundsRect(), TPoint{px, py})) {
            continue;
        }
        const uint32_t a = (alpha * weights[i] + 32768) >> 16;
        BlendPixel(FBits[static_cast<size_t>(py) * FWidth + px], (value & 0x00FFFFFF) | (a << 24));
    }
}

void TBitmap32::SetPixelX(TFixed x, TFixed y, TColor32 value)
{
    BilinearWrite(x, y, value, 0);
}

void TBitmap32::SetPixelXS(TFixed x, TFixed y, TColor32 value)
{
    BilinearWrite(x, y, value, 1);
}

void TBitmap32::SetPixelXW(TFixed x, TFixed y, TColor32 value)
{
    BilinearWrite(x, y, value, 2);
}

// Blends value into the pixel at ptr and moves ptr to the next one. Nothing is checked, so the
// caller keeps ptr within its row.
void TBitmap32::SetPixelT(TColor32*& ptr, TColor32 value)
{
    BlendPixel(*ptr, value);
    ++ptr;
}

void TBitmap32::SetPixelT(int32_t x, int32_t y, TColor32 value)
{
    BlendPixel(*PixelPtr(x, y), value);
}

void TBitmap32::SetPixelTS(int32_t x, int32_t y, TColor32 value)
{
    if (PtInRect(FClipRect, TPoint{x, y}))
        BlendPixel(FBits[static_cast<size_t>(y) * FWidth + x], value);
}

// ---- Whole-bitmap operations ----

void TBitmap32::Clear(TColor32 fillColor)
{
    // Clear covers the whole bitmap whatever the clip rectangle, and while measuring it reports
    // that area without writing.
    if (FMeasuringMode) {
        Changed(BoundsRect());
        return;
    }
    std::fill(FBits, FBits + static_cast<size_t>(FWidth) * FHeight, fillColor);
    Changed();
}

void TBitmap32::ResetAlpha(uint8_t alphaValue)
{
    const TColor32 a = TColor32(alphaValue) << 24;
    for (TColor32 *p = FBits, *end = FBits + static_cast<size_t>(FWidth) * FHeight; p != end; ++p)
        *p = (*p & 0x00FFFFFF) | a;
    Changed();
}

// The new image is built apart and handed over at the end, so dst may be this bitmap or null,
// which means this bitmap. sourceIndex answers, for a target position, the index in FBits to read.
// TakeStore also resets the target's clip rectangle.
void TBitmap32::Transform(TBitmap32* dst, int32_t newWidth, int32_t newHeight,
                          const std::function<size_t(int32_t x, int32_t y)>& sourceIndex)
{
    TPixelStore image;
    image.NewImage(newWidth, newHeight, pf32bit);
    // One pointer runs through all rows, which holds because 32-bit rows have no padding between
    // them; an empty image has no first row to ask for.
    auto* out = newWidth > 0 && newHeight > 0 ? reinterpret_cast<TColor32*>(image.ScanLine(0)) : nullptr;
    for (int32_t y = 0; y < newHeight; ++y)
        for (int32_t x = 0; x < newWidth; ++x)
            *out++ = FBits[sourceIndex(x, y)];
    (dst != nullptr ? dst : this)->TakeStore(image);
}

void TBitmap32::FlipHorz(TBitmap32* dst)
{
    const int32_t w = FWidth;
    Transform(dst, FWidth, FHeight, [w](int32_t x, int32_t y) { return size_t(y) * w + (w - 1 - x); });
}

void TBitmap32::FlipVert(TBitmap32* dst)
{
    const int32_t w = FWidth, h = FHeight;
    Transform(dst, FWidth, FHeight, [w, h](int32_t x, int32_t y) { return size_t(h - 1 - y) * w + x; });
}

void TBitmap32::Rotate90(TBitmap32* dst)
{
    // The pixel at (x, y) goes to (y, W - 1 - x).
    const int32_t w = FWidth;
    // A quarter turn counterclockwise, with width and height exchanged. The lambda is the inverse
    // of the move above: target (x, y) reads source (W - 1 - y, x). In a bitmap 3 wide, the top
    // left pixel lands at (0, 2), the bottom left corner.
    Transform(dst, FHeight, FWidth, [w](int32_t x, int32_t y) { return size_t(x) * w + (w - 1 - y); });
}

void TBitmap32::Rotate180(TBitmap32* dst)
{
    const int32_t w = FWidth, h = FHeight;
    Transform(dst, FWidth, FHeight, [w, h](int32_t x, int32_t y) { return size_t(h - 1 - y) * w + (w - 1 - x); });
}

void TBitmap32::Rotate270(TBitmap32* dst)
{
    // The pixel at (x, y) goes to (H - 1 - y, x).
    const int32_t w = FWidth, h = FHeight;
    // A quarter turn clockwise: target (x, y) reads source (y, H - 1 - x), so the top left pixel
    // lands in the top right corner.
    Transform(dst, FHeight, FWidth, [w, h](int32_t x, int32_t y) { return size_t(h - 1 - x) * w + y; });
}

void TBitmap32::Roll(int32_t dx, int32_t dy, bool fillBack, TColor32 fillColor)
{
    if (Empty())
        return;
    // Rows are overwritten in place while others still need their old pixels, so the reads come
    // from a copy.
    const std::vector<TColor32> old(FBits, FBits + static_cast<size_t>(FWidth) * FHeight);
    for (int32_t y = 0; y < FHeight; ++y) {
        TColor32* row = FBits + static_cast<size_t>(y) * FWidth;
        const int64_t sy = int64_t(y) - dy;
        for (int32_t x = 0; x < FWidth; ++x) {
            const int64_t sx = int64_t(x) - dx;
            // The pixel that moves here came from (x - dx, y - dy), taken in 64 bits so that
            // extreme offsets do not overflow. Where that lies outside, fillBack paints fillColor;
            // otherwise the image wraps. In a row of 4 with dx = 1, x = 0 reads -1, which wraps to
            // 3.
            if (sx >= 0 && sy >= 0 && sx < FWidth && sy < FHeight)
                row[x] = old[static_cast<size_t>(sy) * FWidth + sx];
            else if (fillBack)
                row[x] = fillColor;
            else
                row[x] = old[static_cast<size_t>(((sy % FHeight) + FHeight) % FHeight) * FWidth +
                             static_cast<size_t>(((sx % FWidth) + FWidth) % FWidth)];
        }
    }
    Changed();
}

// ---- Drawing onto other bitmaps ----

void TBitmap32::Transfer(const TRect& dstRect, const TRect& srcRect, TBitmap32& src)
{
    // Besides saving work, this keeps zero out of the stretch arithmetic, which divides by the
    // target's width and height.
    if (IsRectEmpty(dstRect) || IsRectEmpty(srcRect))
        return;
    // The whole of dstRect is reported while measuring, before any clipping.
    if (FMeasuringMode) {
        Changed(dstRect);
        return;
    }
    const int64_t dstW = int64_t(dstRect.Right) - dstRect.Left, dstH = int64_t(dstRect.Bottom) - dstRect.Top;
    const int64_t srcW = int64_t(srcRect.Right) - srcRect.Left, srcH = int64_t(srcRect.Bottom) - srcRect.Top;
    const bool stretch = dstW != srcW || dstH != srcH;
    // Copying a bitmap onto itself reads from a copy; stretching it onto itself samples every row through its
    // own resampler before any is written.
    std::unique_ptr<TBitmap32> copy;
    TBitmap32* from = &src;
    const bool selfStretch = &src == this && stretch;
    if (&src == this && !stretch) {
        copy = std::make_unique<TBitmap32>();
        // Assign does not carry OnPixelCombine over, so it is set on the copy by hand; without it
        // a custom draw of a bitmap onto itself would fall back to plain copying.
        copy->Assign(this);
        copy->FDrawMode = FDrawMode;
        copy->OnPixelCombine = OnPixelCombine;
        from = copy.get();
    }
    TRect area;
    if (!IntersectRect(area, dstRect, FClipRect))
        return;
    auto cut = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    // Target minus offset gives the source position: with dstRect.Left = 10 and srcRect.Left = 3
    // the offset is 7, and column 10 reads column 3.
    const int64_t offsetX = int64_t(dstRect.Left) - srcRect.Left, offsetY = int64_t(dstRect.Top) - srcRect.Top;
    if (!stretch) {
        // Only the part of srcRect inside the source.
        const TRect shifted =
            Rect(cut(offsetX), cut(offsetY), cut(offsetX + from->FWidth), cut(offsetY + from->FHeight));
        // Parts of srcRect outside the source are cut off here, since the direct copy below reads
        // memory without a test. A stretch needs no such cut, because its rows report which pixels
        // are inside.
        if (!IntersectRect(area, area, shifted))
            return;
    }
    const int32_t count = area.Right - area.Left;
    std::unique_ptr<TStretchRows> rows;
    if (stretch)
        rows = from->FResampler->BeginStretch(dstRect, srcRect, area);
    // The stretched rows of a self-stretch all at once, else one row at a time.
    const size_t rowCount = selfStretch ? static_cast<size_t>(area.Bottom - area.Top) : 1;
    std::vector<TColor32> row(stretch ? static_cast<size_t>(count) * rowCount : 0);
    std::vector<uint8_t> inside(stretch ? static_cast<size_t>(count) * rowCount : 0);
    std::vector<uint8_t> whole(selfStretch ? rowCount : 0);
    if (selfStretch)
        for (size_t r = 0; r < rowCount; ++r)
            whole[r] = rows->Row(area.Top + static_cast<int32_t>(r), &row[r * count], &inside[r * count]);
    // An opaque stretch samples straight into the target.
    const bool inPlace = stretch && !selfStretch && from->FDrawMode == dmOpaque;
    const TColor32 m = from->FMasterAlpha;
    for (int32_t y = area.Top; y < area.Bottom; ++y) {
        TColor32* d = FBits + static_cast<size_t>(y) * FWidth + area.Left;
        const TColor32* s;
        const uint8_t* mask = nullptr;
        if (!stretch) {
            s = from->FBits + static_cast<size_t>(y - offsetY) * from->FWidth +
                static_cast<size_t>(area.Left - offsetX);
        } else if (inPlace) {
            // Row writes straight into the target and leaves pixels outside the source untouched,
            // so no mask is applied afterwards.
            rows->Row(y, d, inside.data());
            continue;
        } else if (selfStretch) {
            const size_t r = static_cast<size_t>(y - area.Top);
            s = &row[r * count];
            mask = whole[r] ? nullptr : &inside[r * count];
        } else {
            s = row.data();
            // A True answer means the complete row is valid; a null mask then lets the faster
            // whole-row paths below run.
            mask = rows->Row(y, row.data(), inside.data()) ? nullptr : inside.data();
        }
        switch (from->FDrawMode) {
        case dmOpaque:
            if (mask == nullptr) {
                // Source and target rows cannot overlap here: drawing a bitmap onto itself reads
                // from a copy or from rows sampled beforehand.
                std::memcpy(d, s, static_cast<size_t>(count) * 4);
                break;
            }
            for (int32_t i = 0; i < count; ++i)
                if (mask[i])
                    d[i] = s[i];
            break;
        // Merging composes both alphas, blending keeps the target's. Without a mask a whole row
        // goes to the line functions; with one, pixels are mixed singly by the same rules.
        case dmBlend:
            if (mask == nullptr) {
                if (from->FCombineMode == cmMerge)
                    MergeLineEx(s, d, count, m);
                else
                    BlendLineEx(s, d, count, m);
                break;
            }
            for (int32_t i = 0; i < count; ++i)
                if (mask[i]) {
                    if (from->FCombineMode == cmMerge)
                        MergeMemEx(s[i], d[i], m);
                    else
                        BlendMemEx(s[i], d[i], m);
                }
            break;
        case dmTransparent:
            // The full 32 bits are compared with the source's outer colour, so a pixel of the same
            // colour but another alpha is still copied.
            for (int32_t i = 0; i < count; ++i)
                if ((mask == nullptr || mask[i]) && s[i] != from->FOuterColor)
                    d[i] = s[i];
            break;
        case dmCustom:
            for (int32_t i = 0; i < count; ++i) {
                if (mask != nullptr && !mask[i])
                    continue;
                // The handler receives source pixel, target pixel and master alpha. Without a
                // handler the mode acts as an opaque copy.
                if (from->OnPixelCombine.Assigned())
                    from->OnPixelCombine(s[i], d[i], m);
                else
                    d[i] = s[i];
            }
            break;
        }
    }
    // The clipped area is reported once, after the last row is written.
    Changed(area);
}

void TBitmap32::Draw(int32_t dstX, int32_t dstY, TBitmap32* src)
{
    if (src != nullptr)
        src->DrawTo(this, dstX, dstY);
}

void TBitmap32::Draw(int32_t dstX, int32_t dstY, const TRect& srcRect, TBitmap32* src)
{
    if (src != nullptr)
        src->DrawTo(this, dstX, dstY, srcRect);
}

void TBitmap32::Draw(const TRect& dstRect, const TRect& srcRect, TBitmap32* src)
{
    if (src != nullptr)
        src->DrawTo(this, dstRect, srcRect);
}

void TBitmap32::DrawTo(TBitmap32* dst)
{
    if (dst != nullptr)
        dst->Transfer(BoundsRect(), BoundsRect(), *this);
}

void TBitmap32::DrawTo(TBitmap32* dst, int32_t dstX, int32_t dstY)
{
    DrawTo(dst, dstX, dstY, BoundsRect());
}

void TBitmap32::DrawTo(TBitmap32* dst, int32_t dstX, int32_t dstY, const TRect& srcRect)
{
    if (dst == nullptr)
        return;
    // The target rectangle has the source rectangle's size at (dstX, dstY), cut to the range of TRect.
    auto cut = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    const int64_t w = int64_t(srcRect.Right) - srcRect.Left, h = int64_t(srcRect.Bottom) - srcRect.Top;
    TRect from = srcRect;
    // When the target edge would pass the int32_t range, the source is shortened by the same
    // amount. Both rectangles thus keep equal sizes and the draw does not turn into a stretch: at
    // dstX = INT32_MAX - 10 a source 100 wide is cut to 10.
    if (int64_t(dstX) + w > INT32_MAX)
        from.Right = cut(int64_t(srcRect.Left) + (INT32_MAX - int64_t(dstX)));
    if (int64_t(dstY) + h > INT32_MAX)
        from.Bottom = cut(int64_t(srcRect.Top) + (INT32_MAX - int64_t(dstY)));
    const TRect r =
        Rect(dstX, dstY, cut(int64_t(dstX) + from.Right - from.Left), cut(int64_t(dstY) + from.Bottom - from.Top));
    dst->Transfer(r, from, *this);
}

void TBitmap32::DrawTo(TBitmap32* dst, const TRect& dstRect)
{
    if (dst != nullptr)
        dst->Transfer(dstRect, BoundsRect(), *this);
}

void TBitmap32::DrawTo(TBitmap32* dst, const TRect& dstRect, const TRect& srcRect)
{
    if (dst != nullptr)
        dst->Transfer(dstRect, srcRect, *this);
}

namespace {

TCanvas* CanvasOfHandle(HDC dc)
{
    return static_cast<TCanvas*>(HandleObject(dc, THandleKind::Canvas));
}

// Runs draw on a TBitmap32 holding the pixels of the canvas's bitmap inside region, whose top left corner lies at
// (origin.X, origin.Y) of the bitmap, and copies the result back through the canvas, which tells its bitmap.
void DrawOnCanvas(HDC dc, const TRect& region, const std::function<void(TBitmap32& target, TPoint origin)>& draw)
{
    TCanvas* canvas = CanvasOfHandle(dc);
    TRect area;
    // A handle without a canvas or bitmap, or a region off the bitmap, ends here, and draw is not
    // called.
    if (canvas == nullptr || canvas->Bitmap() == nullptr ||
        !IntersectRect(area, region, Rect(0, 0, canvas->Bitmap()->Width(), canvas->Bitmap()->Height())))
        return;
    const TRect local = Rect(0, 0, area.Right - area.Left, area.Bottom - area.Top);
    TBitmap part;
    part.SetPixelFormat(pf32bit);
    part.SetSize(local.Right, local.Bottom);
    // The canvas's present pixels are fetched first, so draw can blend over them and pixels it
    // leaves alone return unchanged.
    part.Canvas()->CopyRect(local, canvas, area);
    TBitmap32 target;
    target.Assign(&part);
    draw(target, TPoint{area.Left, area.Top});
    AssignBitmap32ToBitmap(target, part);
    canvas->CopyRect(area, part.Canvas(), local);
}

// r moved by (-origin.X, -origin.Y); origin lies inside r or r starts before it, so nothing overflows.
TRect Relative(const TRect& r, TPoint origin)
{
    auto cut = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return Rect(cut(int64_t(r.Left) - origin.X), cut(int64_t(r.Top) - origin.Y), cut(int64_t(r.Right) - origin.X),
                cut(int64_t(r.Bottom) - origin.Y));
}

} // namespace

void TBitmap32::Draw(const TRect& dstRect, const TRect& srcRect, HDC hSrc)
{
    TCanvas* canvas = CanvasOfHandle(hSrc);
    if (canvas == nullptr || canvas->Bitmap() == nullptr)
        return;
    // The canvas's bitmap is copied into a new TBitmap32, so the draw uses the settings a new
    // bitmap starts with, and a canvas that belongs to the target is read before it changes.
    TBitmap32 source;
    source.Assign(canvas->Bitmap());
    Transfer(dstRect, srcRect, source);
}

void TBitmap32::DrawTo(HDC hDst, int32_t dstX, int32_t dstY)
{
    auto cut = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    const TRect region = Rect(dstX, dstY, cut(int64_t(dstX) + FWidth), cut(int64_t(dstY) + FHeight));
    DrawOnCanvas(hDst, region, [&](TBitmap32& target, TPoint origin) {
        // The origin is the corner of the visible part, so the position turns negative when the
        // region starts off the canvas: dstX = -5 has origin 0 and draws at -5, where Transfer
        // clips it.
        const TRect at = Relative(region, origin);
        DrawTo(&target, at.Left, at.Top);
    });
}

void TBitmap32::DrawTo(HDC hDst, const TRect& dstRect, const TRect& srcRect)
{
    DrawOnCanvas(hDst, dstRect,
                 [&](TBitmap32& target, TPoint origin) { DrawTo(&target, Relative(dstRect, origin), srcRect); });
}

void TBitmap32::TileTo(HDC hDst, const TRect& dstRect, const TRect& srcRect)
{
    const int64_t tileW = int64_t(srcRect.Right) - srcRect.Left, tileH = int64_t(srcRect.Bottom) - srcRect.Top;
    // An empty tile would leave the loops below without a step forward and the divisions without a
    // divisor.
    if (tileW <= 0 || tileH <= 0)
        return;
    DrawOnCanvas(hDst, dstRect, [&](TBitmap32& target, TPoint origin) {
        // The target holds only the part of dstRect on the canvas; tiles start from dstRect's corner.
        const TRect r = Relative(dstRect, origin);
        // Tiles wholly left of or above the visible part are skipped. With r.Left = -25 and tiles
        // 10 wide, the first one drawn starts at -25 + 20 = -5, which keeps the pattern tied to
        // dstRect's corner.
        const int64_t firstX = r.Left + (int64_t(0) - r.Left) / tileW * tileW;
        const int64_t firstY = r.Top + (int64_t(0) - r.Top) / tileH * tileH;
        // The counters are 64-bit so that adding a large tile cannot wrap round. Tiles over the
        // right or lower edge are cut by the target, which is no larger than dstRect.
        for (int64_t y = firstY; y < target.Height(); y += tileH)
            for (int64_t x = firstX; x < target.Width(); x += tileW)
                DrawTo(&target, static_cast<int32_t>(x), static_cast<int32_t>(y), srcRect);
    });
}

// ---- Fills and frames ----

namespace {

// value in count pixels from d on, four at a time.
void FillPixels(TColor32* d, int32_t count, TColor32 value)
{
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    // Unaligned stores are used because a row segment may start at any pixel; the loop below takes
    // the up to three that remain.
    for (; i + 4 <= count; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), v);
#endif
    for (; i < count; ++i)
        d[i] = value;
}

} // namespace

// Shared body of the rectangle fills. It writes without testing the coordinates, so callers first
// check them against the bitmap or cut them to the clip rectangle. With blend set, this bitmap's
// own combine mode chooses between merging and blending.
void TBitmap32::FillRectBlend(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value, bool blend)
{
    if (x2 <= x1 || y2 <= y1)
        return;
    const TRect area = Rect(x1, y1, x2, y2);
    if (FMeasuringMode) {
        Changed(area);
        return;
    }
    const int32_t count = x2 - x1;
    for (int32_t y = y1; y < y2; ++y) {
        TColor32* d = FBits + static_cast<size_t>(y) * FWidth + x1;
        if (!blend)
            FillPixels(d, count, value);
        else if (FCombineMode == cmMerge)
            MergeColorLine(value, d, count);
        else
            BlendColorLine(value, d, count);
    }
    Changed(area);
}

void TBitmap32::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value)
{
    // An empty rectangle returns before the range check, so it raises no error even when it lies
    // outside the bitmap.
    if (x2 <= x1 || y2 <= y1)
        return;
    CheckRectInside(x1, y1, x2, y2);
    FillRectBlend(x1, y1, x2, y2, value, false);
}

void TBitmap32::FillRectS(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value)
{
    TRect r;
    // Clipping replaces the range check: what lies outside is dropped without an error, and an
    // empty overlap draws nothing and raises no change.
    if (IntersectRect(r, Rect(x1, y1, x2, y2), FClipRect))
        FillRectBlend(r.Left, r.Top, r.Right, r.Bottom, value, false);
}

void TBitmap32::FillRectT(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value)
{
    if (x2 <= x1 || y2 <= y1)
        return;
    CheckRectInside(x1, y1, x2, y2);
    FillRectBlend(x1, y1, x2, y2, value, true);
}

void TBitmap32::FillRectTS(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value)
{
    TRect r;
    if (IntersectRect(r, Rect(x1, y1, x2, y2), FClipRect))
        FillRectBlend(r.Left, r.Top, r.Right, r.Bottom, value, true);
}

void TBitmap32::FrameRectS(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value)
{
    if (x2 <= x1 || y2 <= y1)
        return;
    // The batch joins the lines into one change notification.
    BeginUpdate();
    HorzLineS(x1, y1, x2 - 1, value);
    if (y2 - 1 > y1)
        HorzLineS(x1, y2 - 1, x2 - 1, value);
    // The sides run between the top and bottom rows, so corners are not drawn twice; a frame one
    // pixel wide has one side, and one of two rows or fewer has none.
    if (y2 - 2 > y1) {
        VertLineS(x1, y1 + 1, y2 - 2, value);
        if (x2 - 1 > x1)
            VertLineS(x2 - 1, y1 + 1, y2 - 2, value);
    }
    EndUpdate();
}

void TBitmap32::FrameRectTS(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value)
{
    if (x2 <= x1 || y2 <= y1)
        return;
    BeginUpdate();
    HorzLineTS(x1, y1, x2 - 1, value);
    if (y2 - 1 > y1)
        HorzLineTS(x1, y2 - 1, x2 - 1, value);
    // Leaving the corners to the horizontal lines matters more here than in an opaque frame: a
    // translucent pixel blended twice would show as a darker or denser corner.
    if (y2 - 2 > y1) {
        VertLineTS(x1, y1 + 1, y2 - 2, value);
        if (x2 - 1 > x1)
            VertLineTS(x2 - 1, y1 + 1, y2 - 2, value);
    }
    EndUpdate();
}

void TBitmap32::FrameRectTSP(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (x2 <= x1 || y2 <= y1)
        return;
    BeginUpdate();
    // Clockwise from the top left corner, each pixel once.
    HorzLineTSP(x1, y1, x2 - 1);
    if (y2 - 1 > y1) {
        if (y2 - 2 > y1)
            VertLineTSP(x2 - 1, y1 + 1, y2 - 2);
        HorzLineTSP(x2 - 1, y2 - 1, x1);
        // In a frame one pixel wide the right column was already drawn, so the left one is skipped
        // to avoid blending the same pixels again.
        if (y2 - 2 > y1 && x2 - 1 > x1)
            VertLineTSP(x1, y2 - 2, y1 + 1);
    }
    EndUpdate();
}

void TBitmap32::RaiseRectTS(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t contrast)
{
    if (x2 <= x1 || y2 <= y1 || contrast == 0)
        return;
    // Contrast is a percentage turned into an alpha with rounding: 50 gives 128, and 100 or more
    // gives 255. The absolute value is taken in 64 bits because the lowest int32_t has no positive
    // counterpart.
    const auto alpha = static_cast<uint8_t>((std::min(std::abs(int64_t(contrast)), int64_t(100)) * 255 + 50) / 100);
    TColor32 light = Color32(255, 255, 255, alpha), dark = Color32(0, 0, 0, alpha);
    // A negative contrast exchanges the two colours, so the edge looks sunken instead of raised.
    if (contrast < 0)
        std::swap(light, dark);
    BeginUpdate();
    HorzLineTS(x1, y1, x2 - 1, light);
    if (y2 - 1 > y1) {
        // The light line takes the left column down to the bottom left corner, and the dark bottom
        // line starts one pixel further right, so the two do not overlap there.
        VertLineTS(x1, y1 + 1, y2 - 1, light);
        if (x2 - 1 > x1) {
            HorzLineTS(x1 + 1, y2 - 1, x2 - 1, dark);
            VertLineTS(x2 - 1, y1 + 1, y2 - 2, dark);
        }
    }
    EndUpdate();
}

// ---- Copies ----

void TBitmap32::AssignFromBitmap(const TBitmap& bitmap)
{
    CheckImageSize(bitmap.Width(), bitmap.Height());
    TPixelStore image;
    image.NewImage(bitmap.Width(), bitmap.Height(), pf32bit);
    // Rows of a 32-bit bitmap are copied as they are, alpha included; other formats are converted
    // pixel by pixel from their red, green and blue.
    const bool withAlpha = bitmap.BitsPerPixel() == 32;
    for (int32_t y = 0; y < bitmap.Height() && bitmap.Width() > 0; ++y) {
        auto* row = reinterpret_cast<TColor32*>(image.ScanLine(y));
        if (withAlpha) {
            std::memcpy(row, bitmap.ScanLine(y), static_cast<size_t>(bitmap.Width()) * 4);
            continue;
        }
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const TBGRA p = bitmap.GetPixelBGRA(x, y);
            row[x] = Color32(p.R, p.G, p.B);
        }
    }
    // The image is complete before it is taken over, so an exception during the conversion leaves
    // this bitmap's pixels as they were.
    TakeStore(image);
}

void TBitmap32::Assign(TPersistent* source)
{
    // Assigning a bitmap to itself has nothing to copy, and stopping here also avoids the loss of
    // its clip rectangle.
    if (source == this)
        return;
    if (auto* other = dynamic_cast<TBitmap32*>(source)) {
        FDrawMode = other->FDrawMode;
        FCombineMode = other->FCombineMode;
        FWrapMode = other->FWrapMode;
        // The filter is copied, not the resampler object, because a resampler belongs to one
        // bitmap. Stipple, clip rectangle and event handlers are not copied either.
        SetStretchFilter(other->StretchFilter());
        FMasterAlpha = other->FMasterAlpha;
        FOuterColor = other->FOuterColor;
        FPenColor = other->FPenColor;
        FFont->Assign(other->FFont);
        AssignFromBitmap(*other->FStore);
    } else if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
        // Just the pixels come from a plain bitmap; draw mode, master alpha and the other settings
        // stay.
        AssignFromBitmap(*bitmap);
    } else if (auto* picture = dynamic_cast<TPicture*>(source)) {
        // A picture passes on to the graphic it holds; an empty one makes this bitmap 0 by 0.
        if (picture->Graphic() == nullptr)
            SetSize(0, 0);
        else
            Assign(picture->Graphic());
    } else if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
        // Other graphics cannot hand over pixels directly, so they are first turned into a
        // TBitmap.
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
    // The format is set to 32 bits first, so both sides have 4 bytes per pixel and rows can be
    // copied whole. The width test keeps ScanLine from being asked for rows of an empty bitmap.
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

const TBitmap& TBitmap32::PlatformBitmap() const
{
    // The bitmap's own store is lent, not copied: it shows later drawing and is valid as long as
    // this bitmap lives.
    return *FStore;
}

// ---- Streaming ----

void TBitmap32::Publish(TPublisher& p)
{
    using B = TBitmap32;
    p.Property("DrawMode", &B::DrawMode, &B::SetDrawMode).Default(dmOpaque);
    p.Property("CombineMode", &B::CombineMode, &B::SetCombineMode).Default(cmBlend);
    p.Property("MasterAlpha", &B::MasterAlpha, &B::SetMasterAlpha).Default(0xFF);
    p.Property("OuterColor", &B::OuterColor, &B::SetOuterColor).Default(0);
}

void TBitmap32::DefineProperties(TFiler* filer)
{
    inherited::DefineProperties(filer);
    // The pixels are stored as one binary property: a 4-byte length followed by that many bytes of
    // an image file. An empty bitmap is written as length 0, which the reader turns back into a 0
    // by 0 bitmap.
    filer->DefineBinaryProperty(
        "Data",
        [this](TStream& stream) {
            int32_t length = 0;
            stream.ReadBuffer(&length, 4);
            // The length comes from the stream, so it is compared with what is left there before
            // memory is set aside for it.
            if (length < 0 || length > stream.Size() - stream.Position())
                throw EReadError();
            if (length == 0) {
                SetSize(0, 0);
                return;
            }
            // The block is copied into a stream of its own, so LoadFromStream sees exactly these
            // bytes, and the outer stream ends up just past the block however much the loader
            // reads.
            TMemoryStream file;
            file.SetSize(length);
            stream.ReadBuffer(file.Memory(), length);
            file.SetPosition(0);
            LoadFromStream(file);
        },
        [this](TStream& stream) {
            TMemoryStream file;
            if (!Empty())
                SaveToStream(file);
            const auto length = static_cast<int32_t>(file.Size());
            stream.WriteBuffer(&length, 4);
            stream.WriteBuffer(file.Memory(), length);
        },
        true);
}

} // namespace vx
