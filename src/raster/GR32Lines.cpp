// GR32: the line routines of TBitmap32.
#include "raster/GR32.h"

#include "rtl/SysUtils.h"

#include <algorithm>
#include <cstdlib>

namespace vx {

namespace {

// t × d / n rounded half up, n > 0, |t| <= n and |d| < 2^33: in 64 bits while that cannot overflow.
inline int64_t StepOffset(int64_t t, int64_t d, int64_t n)
{
    // StepOffset takes the floor of (2·t·d + n) / 2n, which is t·d/n plus one half. With n and |d|
    // below 2^29 and |t| <= n, 2·t·d stays below 2^59, so 64 bits suffice; larger values take the
    // 128-bit path below.
    if (n < (int64_t(1) << 29) && d < (int64_t(1) << 29) && d > -(int64_t(1) << 29)) {
        const int64_t x = 2 * t * d + n;
        const int64_t q = x / (2 * n);
        // C++ division truncates toward zero, so a negative x with a remainder needs one less to
        // become a floor. For t=1, d=-3, n=4: x = -6 + 4 = -2, q = 0 with remainder -2, and the
        // result is -1, the rounding of -0.75. An exact half goes up: t=1, d=-1, n=2 gives x = 0
        // and so 0.
        return (x % (2 * n) != 0 && x < 0) ? q - 1 : q;
    }
    const __int128 x = __int128(2) * t * d + n;
    const __int128 q = x / (2 * __int128(n));
    return static_cast<int64_t>((x % (2 * __int128(n)) != 0 && x < 0) ? q - 1 : q);
}

// The area of a span from a to b (either order) across the row or column at c, cut to the range of TRect.
inline TRect SpanArea(int64_t a, int64_t b, int64_t c, bool horizontal)
{
    auto cut = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    // The + 1 for the exclusive end is added in 64 bits and cut afterwards, so a coordinate of
    // INT32_MAX cannot wrap round to a negative edge.
    const int32_t lo = cut(std::min(a, b)), hi = cut(std::max(a, b) + 1), at = cut(c), next = cut(c + 1);
    return horizontal ? Rect(lo, at, hi, next) : Rect(at, lo, next, hi);
}

// The first and last step t of 0..last whose coordinate start + t * dir lies in lo..hi - 1, or false.
bool StepRange(int64_t start, int dir, int64_t lo, int64_t hi, int64_t last, int64_t& first, int64_t& final)
{
    // Solves start + t * dir for t at both edges; going backwards, the high edge is reached first.
    // With start 10, dir -1, lo 0, hi 8 and last 12, a is 3 and b is 10, so steps 3..10 cover
    // coordinates 7 down to 0.
    int64_t a, b;
    if (dir >= 0) {
        a = lo - start;
        b = hi - 1 - start;
    } else {
        a = start - (hi - 1);
        b = start - lo;
    }
    first = std::max<int64_t>(a, 0);
    final = std::min<int64_t>(b, last);
    // An empty range (lo >= hi), a line wholly to one side, or a negative last leaves first above
    // final and yields false. The two outputs are written even then, so callers must test the
    // result before using them.
    return first <= final;
}

} // namespace

// Neither tests FMeasuringMode nor calls Changed, so a caller that depends on either has to do it
// itself.
void TBitmap32::PlotClipped(int32_t x, int32_t y, TColor32 value, bool blend)
{
    if (!PtInRect(FClipRect, TPoint{x, y}))
        return;
    // y is widened before the multiplication so that the pixel index is formed in size_t, not in
    // 32 bits.
    TColor32& b = FBits[static_cast<size_t>(y) * FWidth + x];
    if (blend)
        BlendPixel(b, value);
    else
        b = value;
}

// Both ends are inclusive and may come in either order. With clip, x1=7, x2=3 and a ClipRect from
// 0 to 5 across become 3..7, then 3..4: area.Right is 5 and count is 2.
void TBitmap32::HorzSpan(int32_t x1, int32_t y, int32_t x2, TColor32 value, bool clip, bool blend)
{
    if (x1 > x2)
        std::swap(x1, x2);
    if (clip) {
        if (y < FClipRect.Top || y >= FClipRect.Bottom)
            return;
        x1 = std::max(x1, FClipRect.Left);
        // Right and Bottom of ClipRect are exclusive, hence the - 1 for an inclusive end. A span
        // wholly outside ends up with x1 > x2 and returns before anything is reported.
        x2 = std::min(x2, FClipRect.Right - 1);
        if (x1 > x2)
            return;
    } else {
        // Without clipping the write below has no bounds test of its own. The span is straight, so
        // its two ends stand for the pixels between them.
        CheckInside(x1, y);
        CheckInside(x2, y);
    }
    const TRect area = Rect(x1, y, x2 + 1, y + 1);
    // Measuring mode reports the same area as drawing would, but leaves before FBits is touched.
    if (FMeasuringMode) {
        Changed(area, AREAINFO_LINE + 1);
        return;
    }
    TColor32* d = FBits + static_cast<size_t>(y) * FWidth + x1;
    const int32_t count = x2 - x1 + 1;
    // A plain fill ignores FCombineMode; the mode matters for blended spans, where it picks the
    // merge or the blend routine for the whole run.
    if (!blend)
        std::fill(d, d + count, value);
    else if (FCombineMode == cmMerge)
        MergeColorLine(value, d, count);
    else
        BlendColorLine(value, d, count);
    Changed(area, AREAINFO_LINE + 1);
}

// The column counterpart of HorzSpan, with the same inclusive ends, clipping and measuring.
// Neighbouring pixels lie FWidth apart in memory, so it works pixel by pixel instead of handing a
// run to a line routine.
void TBitmap32::VertSpan(int32_t x, int32_t y1, int32_t y2, TColor32 value, bool clip, bool blend)
{
    if (y1 > y2)
        std::swap(y1, y2);
    if (clip) {
        if (x < FClipRect.Left || x >= FClipRect.Right)
            return;
        y1 = std::max(y1, FClipRect.Top);
        y2 = std::min(y2, FClipRect.Bottom - 1);
        if (y1 > y2)
            return;
    } else {
        CheckInside(x, y1);
        CheckInside(x, y2);
    }
    const TRect area = Rect(x, y1, x + 1, y2 + 1);
    if (FMeasuringMode) {
        Changed(area, AREAINFO_LINE + 1);
        return;
    }
    for (int32_t y = y1; y <= y2; ++y) {
        TColor32& b = FBits[static_cast<size_t>(y) * FWidth + x];
        if (blend)
            BlendPixel(b, value);
        else
            b = value;
    }
    Changed(area, AREAINFO_LINE + 1);
}

void TBitmap32::HorzLine(int32_t x1, int32_t y, int32_t x2, TColor32 value)
{
    // The last two arguments are clip and blend: the S variants set the first, the T variants the
    // second. Those without S rely on CheckInside, so their ends must lie inside.
    HorzSpan(x1, y, x2, value, false, false);
}

void TBitmap32::HorzLineS(int32_t x1, int32_t y, int32_t x2, TColor32 value)
{
    HorzSpan(x1, y, x2, value, true, false);
}

void TBitmap32::HorzLineT(int32_t x1, int32_t y, int32_t x2, TColor32 value)
{
    HorzSpan(x1, y, x2, value, false, true);
}

void TBitmap32::HorzLineTS(int32_t x1, int32_t y, int32_t x2, TColor32 value)
{
    HorzSpan(x1, y, x2, value, true, true);
}

void TBitmap32::VertLine(int32_t x, int32_t y1, int32_t y2, TColor32 value)
{
    VertSpan(x, y1, y2, value, false, false);
}

void TBitmap32::VertLineS(int32_t x, int32_t y1, int32_t y2, TColor32 value)
{
    VertSpan(x, y1, y2, value, true, false);
}

void TBitmap32::VertLineT(int32_t x, int32_t y1, int32_t y2, TColor32 value)
{
    VertSpan(x, y1, y2, value, false, true);
}

void TBitmap32::VertLineTS(int32_t x, int32_t y1, int32_t y2, TColor32 value)
{
    VertSpan(x, y1, y2, value, true, true);
}

// The stipple runs from the first coordinate given to the second; the pixels clipped away still use it up.
void TBitmap32::HorzLineTSP(int32_t x1, int32_t y, int32_t x2)
{
    const int dir = x2 >= x1 ? 1 : -1;
    // The difference is taken in 64 bits, since two int32_t values can lie further apart than
    // int32_t can hold.
    const int64_t last = std::abs(int64_t(x2) - x1);
    int64_t first, final;
    // StepRange comes last in this test, so first and final are set whenever the code below the
    // branch runs. A line that is measured or misses ClipRect still uses up its last + 1 stipple
    // steps, which keeps the pattern in phase for the next line.
    if (FMeasuringMode || y < FClipRect.Top || y >= FClipRect.Bottom ||
        !StepRange(x1, dir, FClipRect.Left, FClipRect.Right, last, first, final)) {
        if (FMeasuringMode)
            Changed(SpanArea(x1, x2, y, true), AREAINFO_LINE + 1);
        AdvanceStippleCounter(static_cast<float>(last + 1));
        return;
    }
    // Skips the part of the pattern that falls before ClipRect. For x1=-3, x2=6 and a ClipRect
    // from 0 to 5 across, last is 9, first 3 and final 7: three steps are skipped here, five are
    // drawn and two are skipped after the loop, ten in total.
    AdvanceStippleCounter(static_cast<float>(first));
    TColor32* row = FBits + static_cast<size_t>(y) * FWidth;
    for (int64_t t = first; t <= final; ++t)
        BlendPixel(row[x1 + t * dir], GetStippleColor());
    AdvanceStippleCounter(static_cast<float>(last - final));
    // The reported area is the whole line, not the part inside ClipRect, unlike HorzSpan, which
    // reports the trimmed span.
    Changed(SpanArea(x1, x2, y, true), AREAINFO_LINE + 1);
}

void TBitmap32::VertLineTSP(int32_t x, int32_t y1, int32_t y2)
{
    const int dir = y2 >= y1 ? 1 : -1;
    const int64_t last = std::abs(int64_t(y2) - y1);
    int64_t first, final;
    // Same scheme as HorzLineTSP with the axes exchanged: the column is tested against Left and
    // Right, and the steps along it are cut to Top and Bottom.
    if (FMeasuringMode || x < FClipRect.Left || x >= FClipRect.Right ||
        !StepRange(y1, dir, FClipRect.Top, FClipRect.Bottom, last, first, final)) {
        if (FMeasuringMode)
            Changed(SpanArea(y1, y2, x, false), AREAINFO_LINE + 1);
        AdvanceStippleCounter(static_cast<float>(last + 1));
        return;
    }
    AdvanceStippleCounter(static_cast<float>(first));
    for (int64_t t = first; t <= final; ++t)
        BlendPixel(FBits[static_cast<size_t>(y1 + t * dir) * FWidth + x], GetStippleColor());
    AdvanceStippleCounter(static_cast<float>(last - final));
    Changed(SpanArea(y1, y2, x, false), AREAINFO_LINE + 1);
}

// Steps t = 0 .. n along the longer axis: that coordinate moves by one a step, the other is rounded from the
// exact line. Clipped lines visit only the steps whose long-axis coordinate lies in ClipRect.
void TBitmap32::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value, bool l, bool clip, bool blend)
{
    const int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    const int64_t n = std::max(std::abs(dx), std::abs(dy));
    // Without l the end pixel is left out, so joined segments need not draw their shared point
    // twice. A line of zero length then gives last = -1 and draws nothing; with l it draws one
    // pixel.
    const int64_t last = l ? n : n - 1;
    if (last < 0)
        return;
    // Each position is computed afresh from the start, so no error builds up and a clipped line
    // hits the same pixels as the unclipped one. From (0,0) to (5,2), y runs 0, 0, 1, 1, 2, 2. On
    // the longer axis d is ±n, which makes the offset exactly ±t.
    auto at = [&](int64_t t, int64_t& x, int64_t& y) {
        x = x1 + (n == 0 ? 0 : StepOffset(t, dx, n));
        y = y1 + (n == 0 ? 0 : StepOffset(t, dy, n));
    };
    const TRect area = Rect(x1, y1, x2, y2);
    if (!clip) {
        int64_t ex, ey;
        // The last pixel drawn is checked, not the end point given: without l, a line from x = 0
        // to x = 10 fits a bitmap 10 wide.
        at(last, ex, ey);
        CheckInside(x1, y1);
        CheckInside(static_cast<int32_t>(ex), static_cast<int32_t>(ey));
    }
    if (FMeasuringMode) {
        Changed(area, AREAINFO_LINE + 1);
        return;
    }
    int64_t first = 0, final = last;
    if (clip) {
        // Cutting the range on the longer axis bounds the loop by the size of ClipRect, however
        // long the line is.
        const bool xMajor = std::abs(dx) >= std::abs(dy);
        const bool hit = xMajor ? StepRange(x1, dx >= 0 ? 1 : -1, FClipRect.Left, FClipRect.Right, last, first, final)
                                : StepRange(y1, dy >= 0 ? 1 : -1, FClipRect.Top, FClipRect.Bottom, last, first, final);
        if (!hit)
            return;
    }
    for (int64_t t = first; t <= final; ++t) {
        int64_t x, y;
        at(t, x, y);
        // StepRange settled the longer axis only; the other coordinate can still leave ClipRect,
        // so each pixel is tested before its index is formed.
        if (clip && !PtInRect(FClipRect, TPoint{static_cast<int32_t>(x), static_cast<int32_t>(y)}))
            continue;
        TColor32& b = FBits[static_cast<size_t>(y) * FWidth + static_cast<size_t>(x)];
        if (blend)
            BlendPixel(b, value);
        else
            b = value;
    }
    Changed(area, AREAINFO_LINE + 1);
}

void TBitmap32::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value, bool l)
{
    DrawLine(x1, y1, x2, y2, value, l, false, false);
}

void TBitmap32::LineS(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value, bool l)
{
    DrawLine(x1, y1, x2, y2, value, l, true, false);
}

void TBitmap32::LineT(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value, bool l)
{
    DrawLine(x1, y1, x2, y2, value, l, false, true);
}

void TBitmap32::LineTS(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value, bool l)
{
    DrawLine(x1, y1, x2, y2, value, l, true, true);
}

// The value blended into the pixel with its alpha scaled by weight (0..255); outside ClipRect (clip) or the
// bitmap nothing is drawn. Inlined into the line loop, where the clip and combine choices fold away.
[[gnu::always_inline]] inline void TBitmap32::WeightedPixel(int32_t x, int32_t y, TColor32 value, uint32_t weight,
                                                            bool clip)
{
    const TRect& bounds = clip ? FClipRect : TRect{0, 0, FWidth, FHeight};
    // The bounds are tested even without clip, because the second pixel of a pair can fall just
    // past the edge: on the last row, mi + 1 equals FHeight.
    if (weight == 0 || x < bounds.Left || y < bounds.Top || x >= bounds.Right || y >= bounds.Bottom)
        return;
    const TColor32 f = (value & 0x00FFFFFF) | (Div255((value >> 24) * weight) << 24);
    TColor32& b = FBits[static_cast<size_t>(y) * FWidth + x];
    b = FCombineMode == cmMerge ? MergeReg(f, b) : BlendReg(f, b);
}

// An anti-aliased line between 16.16 points: at every whole step along the longer axis the two pixels across
// the exact line share the colour by their distance to it, each share through the gamma table.
void TBitmap32::DrawLineFixed(TFixed x1, TFixed y1, TFixed x2, TFixed y2, TColor32 value, bool l, bool clip,
                              bool stipple, bool gamma)
{
    const auto& table = GammaTable();
    auto shade = [&](uint32_t w) { return gamma ? uint32_t(table[w]) : w; };
    const int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    // The long axis's whole-pixel steps from the rounded start to the rounded end.
    const int64_t a1 = ((xMajor ? int64_t(x1) : int64_t(y1)) + 0x8000) >> 16;
    // Adding 0x8000 (one half in 16.16) before the shift rounds to the nearest whole step: 2.25
    // becomes 2 and 2.5 becomes 3. The sum is made in 64 bits so it cannot overflow near the top
    // of the range.
    const int64_t a2 = ((xMajor ? int64_t(x2) : int64_t(y2)) + 0x8000) >> 16;
    const int dir = a2 >= a1 ? 1 : -1;
    const int64_t n = std::abs(a2 - a1);
    const int64_t last = l ? n : n - 1;
    const TRect area = Rect(static_cast<int32_t>(x1 >> 16), static_cast<int32_t>(y1 >> 16),
                            static_cast<int32_t>(x2 >> 16), static_cast<int32_t>(y2 >> 16));
    if (last < 0)
        return;
    if (!clip) {
        CheckInside(x1 >> 16, y1 >> 16);
        if (l)
            CheckInside(x2 >> 16, y2 >> 16);
    }
    if (FMeasuringMode) {
        Changed(area, AREAINFO_LINE + 2);
        return;
    }
    // The steps are cut to the bitmap even without clip. CheckInside above looked at the ends
    // rounded down, while the steps start from the rounded value: 9.75 passes as 9 in a bitmap 10
    // wide, but its step is 10.
    const TRect bounds = clip ? FClipRect : BoundsRect();
    int64_t first = 0, final = last;
    const bool hit = xMajor ? StepRange(a1, dir, bounds.Left, bounds.Right, last, first, final)
                            : StepRange(a1, dir, bounds.Top, bounds.Bottom, last, first, final);
    // As in HorzLineTSP, a line that draws nothing still consumes its stipple steps.
    if (!hit) {
        if (stipple)
            AdvanceStippleCounter(static_cast<float>(last + 1));
        return;
    }
    if (stipple)
        AdvanceStippleCounter(static_cast<float>(first));
    const int64_t major1 = xMajor ? x1 : y1, minor1 = xMajor ? y1 : x1;
    const int64_t dMajor = xMajor ? dx : dy, dMinor = xMajor ? dy : dx;
    // The exact minor coordinate where the line crosses the middle of step t is minor1 + floor(N / d), with
    // N = (a × 65536 − major1) × dMinor and d = dMajor (both signs turned so that d > 0). N grows by the same amount
    // every step, so quotient and remainder move on without a division.
    const int64_t d = dMajor == 0 ? 1 : std::abs(dMajor);
    // dMajor is 0 only when both differences are, as it is the larger one. The line is then a
    // single point: d is set to 1 to avoid dividing by zero, and the quotients stay 0, so the
    // minor coordinate remains minor1.
    const int64_t slope = dMajor < 0 ? -dMinor : dMinor;
    // Floor division with the remainder kept in 0..d - 1, which the carry in the loop depends on.
    // For -7 / 4, truncation gives -1 remainder -3, corrected to -2 remainder 1. The numerator is
    // 128 bits wide because a product of two differences of up to 32 bits each can exceed int64_t.
    auto floorDiv = [d](__int128 n, int64_t& remainder) {
        __int128 q = n / d, r = n % d;
        if (r < 0) {
            --q;
            r += d;
        }
        remainder = static_cast<int64_t>(r);
        return static_cast<int64_t>(q);
    };
    int64_t rest = 0, stepRest = 0;
    // Starts directly at step first, so clipped steps cost no iterations. From (0,0) to (4,1), d
    // is 262144 and slope 65536, giving a stepQuotient of 16384: the minor coordinate moves by a
    // quarter pixel a step.
    int64_t quotient = dMajor == 0 ? 0 : floorDiv((__int128(a1 + first * dir) * 65536 - major1) * slope, rest);
    const int64_t stepQuotient = dMajor == 0 ? 0 : floorDiv(__int128(dir) * 65536 * slope, stepRest);
    for (int64_t t = first; t <= final; ++t) {
        const int64_t a = a1 + t * dir;
        const int64_t minor = minor1 + quotient;
        quotient += stepQuotient;
        rest += stepRest;
        // rest and stepRest are both below d, so their sum is below 2d and one carry is enough.
        // minor was taken before this update and belongs to the current step.
        if (rest >= d) {
            ++quotient;
            rest -= d;
        }
        const int64_t m0 = minor >> 16;
        // The top eight bits of the fraction become the share of the farther pixel. A quarter
        // pixel, 16384, gives 64, so before gamma the pair gets 191 and 64.
        const auto frac = static_cast<uint32_t>((minor >> 8) & 0xFF);
        // The stipple colour is fetched once a step and shared by both pixels, even if one or both
        // turn out to lie outside the bounds.
        const TColor32 c = stipple ? GetStippleColor() : value;
        // The clamp keeps the cast and mi + 1 within int32_t. The lower limit is -2, not -1, so
        // that mi + 1 is still negative and neither pixel is pulled into the bitmap.
        const int32_t ai = static_cast<int32_t>(a),
                      mi = static_cast<int32_t>(std::clamp<int64_t>(m0, -2, INT32_MAX - 1));
        if (xMajor) {
            WeightedPixel(ai, mi, c, shade(255 - frac), clip);
            WeightedPixel(ai, mi + 1, c, shade(frac), clip);
        } else {
            WeightedPixel(mi, ai, c, shade(255 - frac), clip);
            WeightedPixel(mi + 1, ai, c, shade(frac), clip);
        }
    }
    if (stipple)
        AdvanceStippleCounter(static_cast<float>(last - final));
    Changed(area, AREAINFO_LINE + 2);
}

void TBitmap32::LineA(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value, bool l)
{
    // Whole coordinates have no fraction in 16.16, so a horizontal or vertical line puts weight
    // 255 on its own pixels and 0 on their neighbours, before gamma.
    DrawLineFixed(Fixed(x1), Fixed(y1), Fixed(x2), Fixed(y2), value, l, false, false, true);
}

void TBitmap32::LineAS(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor32 value, bool l)
{
    DrawLineFixed(Fixed(x1), Fixed(y1), Fixed(x2), Fixed(y2), value, l, true, false, true);
}

void TBitmap32::LineX(TFixed x1, TFixed y1, TFixed x2, TFixed y2, TColor32 value, bool l)
{
    DrawLineFixed(x1, y1, x2, y2, value, l, false, false, true);
}

void TBitmap32::LineXS(TFixed x1, TFixed y1, TFixed x2, TFixed y2, TColor32 value, bool l)
{
    DrawLineFixed(x1, y1, x2, y2, value, l, true, false, true);
}

void TBitmap32::LineXP(TFixed x1, TFixed y1, TFixed x2, TFixed y2, bool l)
{
    // The 0 passed as value is not used: with stipple set, the colour comes from GetStippleColor.
    DrawLineFixed(x1, y1, x2, y2, 0, l, false, true, true);
}

void TBitmap32::LineXSP(TFixed x1, TFixed y1, TFixed x2, TFixed y2, bool l)
{
    DrawLineFixed(x1, y1, x2, y2, 0, l, true, true, true);
}

void TBitmap32::LineF(float x1, float y1, float x2, float y2, TColor32 value, bool l)
{
    LineX(Fixed(x1), Fixed(y1), Fixed(x2), Fixed(y2), value, l);
}

void TBitmap32::LineFS(float x1, float y1, float x2, float y2, TColor32 value, bool l)
{
    LineXS(Fixed(x1), Fixed(y1), Fixed(x2), Fixed(y2), value, l);
}

void TBitmap32::LineFP(float x1, float y1, float x2, float y2, bool l)
{
    LineXP(Fixed(x1), Fixed(y1), Fixed(x2), Fixed(y2), l);
}

void TBitmap32::LineFSP(float x1, float y1, float x2, float y2, bool l)
{
    LineXSP(Fixed(x1), Fixed(y1), Fixed(x2), Fixed(y2), l);
}

void TBitmap32::MoveTo(int32_t x, int32_t y)
{
    // Both pen positions are set together, so whole-pixel and 16.16 LineTo calls can be mixed and
    // continue from the same point.
    FPenPos = TPoint{x, y};
    FPenPosX = FixedPoint(x, y);
}

void TBitmap32::LineToS(int32_t x, int32_t y)
{
    // The line must be drawn before MoveTo, which overwrites its start point. The pen moves to the
    // given end even if clipping hid the line.
    LineS(FPenPos.X, FPenPos.Y, x, y, FPenColor);
    MoveTo(x, y);
}

void TBitmap32::LineToTS(int32_t x, int32_t y)
{
    LineTS(FPenPos.X, FPenPos.Y, x, y, FPenColor);
    MoveTo(x, y);
}

void TBitmap32::LineToAS(int32_t x, int32_t y)
{
    LineAS(FPenPos.X, FPenPos.Y, x, y, FPenColor);
    MoveTo(x, y);
}

void TBitmap32::MoveToX(TFixed x, TFixed y)
{
    FPenPosX = TFixedPoint{x, y};
    // FPenPos is derived from the 16.16 position and carries no fraction; a following whole-pixel
    // LineTo starts from that reduced point.
    FPenPos = Point(FPenPosX);
}

void TBitmap32::LineToXS(TFixed x, TFixed y)
{
    LineXS(FPenPosX.X, FPenPosX.Y, x, y, FPenColor);
    MoveToX(x, y);
}

void TBitmap32::LineToXSP(TFixed x, TFixed y)
{
    // Takes no pen colour, as the stipple supplies it. The counter is not reset here, so the
    // pattern runs on from one segment to the next.
    LineXSP(FPenPosX.X, FPenPosX.Y, x, y);
    MoveToX(x, y);
}

void TBitmap32::MoveToF(float x, float y)
{
    MoveToX(Fixed(x), Fixed(y));
}

void TBitmap32::LineToFS(float x, float y)
{
    // Goes through LineToXS, so the line's end and the new pen position are the same converted
    // values and joined segments meet exactly.
    LineToXS(Fixed(x), Fixed(y));
}

void TBitmap32::LineToFSP(float x, float y)
{
    LineToXSP(Fixed(x), Fixed(y));
}

} // namespace vx
