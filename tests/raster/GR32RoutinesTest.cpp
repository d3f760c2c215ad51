// The colour, fixed-point and rectangle routines of the bitmap library, its gamma table and the persistent
// ancestors of the bitmap.
#include "raster/GR32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <thread>

namespace vx {
namespace {

TEST(GR32Routines, ConstantsAndColourConversions)
{
    // Values as the script API lists them in decimal.
    EXPECT_EQ(clBlack32, 4278190080u);
    EXPECT_EQ(clDimGray32, 4282335039u);
    EXPECT_EQ(clOlive32, 4286545664u);
    EXPECT_EQ(clFuchsia32, 4294902015u);
    // In hex 0x7FFFFFFF: white with alpha 0x7F. The blue after it is 0x7F0000FF.
    EXPECT_EQ(clTrWhite32, 2147483647u);
    EXPECT_EQ(clTrBlue32, 2130706687u);
    // Pi in 16.16 fixed point: 3.14159 × 65536 = 205887.4, rounded to the nearest integer.
    EXPECT_EQ(FixedPI, 205887);
    EXPECT_EQ(AREAINFO_ELLIPSE, 536870912u);
    EXPECT_EQ(AREAINFO_ABSOLUTE, 268435456u);

    // Fixed numbers carry 16 fraction bits: 1.5 × 65536 = 98304.
    EXPECT_EQ(Fixed(1.5f), 98304);
    EXPECT_EQ(Fixed(-0.5f), -32768);
    EXPECT_EQ(Fixed(3), 196608);
    EXPECT_EQ(Fixed(1e12f), INT32_MAX) << "out of range values are cut";
    EXPECT_EQ(Color32(255, 0, 0), 0xFFFF0000u);
    // TColor holds red in its low byte and TColor32 holds blue there, so red and blue change
    // places and the alpha is dropped. The way back gives an opaque colour.
    EXPECT_EQ(WinColor(Color32(255, 0, 0)), TColor(0x0000FF));
    EXPECT_EQ(Color32(clRed), 0xFFFF0000u);
    EXPECT_EQ(Gray32(128), 0xFF808080u);
    EXPECT_EQ(Gray32(1, 2), 0x02010101u);
    // Green has the weight 174 of 256: 174 × 255 = 44370, shifted right by 8 gives 173.
    EXPECT_EQ(Intensity(clLime32), 173);
    EXPECT_EQ(Intensity(clWhite32), 255);
    EXPECT_EQ(SetAlpha(0x12345678, 300), 0xFF345678u);
    EXPECT_EQ(SetAlpha(0x12345678, -4), 0x00345678u);
    EXPECT_EQ(Color32Components(true, false, true, false), (TColor32Components{ccRed, ccBlue}));
    // Each component's bit in the set is numbered by its enumerator.
    EXPECT_EQ(Color32Components(false, true, false, true).Bits(), (1u << ccGreen) | (1u << ccAlpha));
    EXPECT_EQ(RedComponent(0x11223344), 0x22);
    EXPECT_EQ(AlphaComponent(0x11223344), 0x11);
    const TPalette32 palette{clRed32, clBlue32};
    EXPECT_EQ(Color32(1, palette), clBlue32);
    // Index 2 is one past the end of a palette of two and must throw instead of reading beyond it.
    EXPECT_THROW(Color32(2, palette), ERangeError);
    uint8_t r, g, b, a;
    Color32ToRGBA(0x11223344, r, g, b, a);
    EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{0x22, 0x33, 0x44, 0x11}));

    const HPALETTE h = WinPalette(palette);
    EXPECT_NE(HandleObject(h, THandleKind::Palette), nullptr);
    EXPECT_EQ(HandleObject(h, THandleKind::Memory), nullptr) << "a palette is no memory block";
    EXPECT_EQ(WinPaletteColors(h), (std::vector<TColor>{TColor(0x0000FF), TColor(0xFF0000)}));
    DeleteWinPalette(h);
    EXPECT_TRUE(WinPaletteColors(h).empty());
}

TEST(GR32Routines, HslRoundTripsAndByteForms)
{
    // The 125 combinations include the greys, where the largest and smallest channel are equal and
    // a hue formula could divide by zero. A NaN would fail the range check, as each comparison
    // with it is false.
    const int levels[] = {0, 64, 128, 192, 255};
    for (int r : levels)
        for (int g : levels)
            for (int b : levels) {
                const TColor32 c = Color32(uint8_t(r), uint8_t(g), uint8_t(b));
                float h, s, l;
                RGBtoHSL(c, h, s, l);
                ASSERT_TRUE(h >= 0 && h < 1 && s >= 0 && s <= 1 && l >= 0 && l <= 1);
                const TColor32 back = HSLtoRGB(h, s, l);
                // One step of tolerance covers the rounding from float back to bytes.
                EXPECT_LE(std::abs(RedComponent(back) - r), 1) << std::hex << c;
                EXPECT_LE(std::abs(GreenComponent(back) - g), 1) << std::hex << c;
                EXPECT_LE(std::abs(BlueComponent(back) - b), 1) << std::hex << c;
                EXPECT_EQ(AlphaComponent(back), 255);
            }
    float h, s, l;
    RGBtoHSL(Color32(0, 0, 255), h, s, l);
    // Hue runs from 0 up to but not including 1 for the full circle, so blue at 240 of 360 degrees
    // is 2/3.
    EXPECT_FLOAT_EQ(h, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(s, 1);
    EXPECT_FLOAT_EQ(l, 0.5f);

    uint8_t hb, sb, lb;
    RGBtoHSL(clRed32, hb, sb, lb);
    // Lightness 0.5 × 255 = 127.5 is stored as 128, slightly over half. That is why the way back
    // gives 2 × 128 / 255 - 1 = 1 / 255 in green and blue.
    EXPECT_EQ((std::array<int, 3>{hb, sb, lb}), (std::array<int, 3>{0, 255, 128}));
    // Lightness 128 / 255 lifts the dark channels by one step.
    EXPECT_EQ(HSLtoRGB(0, 255, 128), 0xFFFF0101u);
    EXPECT_EQ(HSLtoRGB(0, 0, 300), clWhite32) << "values beyond 255 are cut";
    // Converting NaN to an integer is undefined in C++, so these routines have to catch it before
    // the cast; here it ends up as 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(HSLtoRGB(nan, nan, nan), clBlack32) << "scripts can compute NaN";
    EXPECT_EQ(Fixed(nan), 0);
}

TEST(GR32Routines, PointsAndRectangles)
{
    const TFloatRect fr = FloatRect(0.5f, 1.5f, 2.5f, 3.5f);
    // Ties round to even.
    EXPECT_EQ(MakeRect(fr), Rect(0, 2, 2, 4));
    // Outside rounds left and top down and right and bottom up: 0.5, 1.5, 2.5, 3.5 become 0, 1, 3,
    // 4. Inside does the reverse and gives 1, 2, 2, 3.
    EXPECT_EQ(MakeRect(fr, rrOutside), Rect(0, 1, 3, 4));
    EXPECT_EQ(MakeRect(fr, rrInside), Rect(1, 2, 2, 3));
    EXPECT_EQ(MakeRect(FixedRect(fr), rrClosest), Rect(0, 2, 2, 4));
    EXPECT_EQ(MakeRect(FixedRect(fr), rrOutside), Rect(0, 1, 3, 4));
    EXPECT_EQ(FixedRect(Rect(1, 2, 3, 4)), (TFixedRect{65536, 131072, 196608, 262144}));
    EXPECT_EQ(FloatRect(FixedRect(0x8000, 0, 0x18000, 0x10000)), FloatRect(0.5f, 0, 1.5f, 1));

    // Negative values go to the nearest integer too: -1.6 gives -2, where cutting off the fraction
    // would give -1.
    EXPECT_EQ(Point(FloatPoint(1.4f, -1.6f)), Point(1, -2));
    EXPECT_EQ(Point(FixedPoint(2.75f, 0.25f)), Point(3, 0));
    EXPECT_EQ(FloatPoint(FixedPoint(Point(3, -4))), FloatPoint(3, -4));
    EXPECT_EQ(FixedPoint(FloatPoint(0.5f, 2)), (TFixedPoint{32768, 131072}));

    TRect r;
    EXPECT_TRUE(IntersectRect(r, Rect(0, 0, 10, 10), Rect(5, -5, 20, 5)));
    EXPECT_EQ(r, Rect(5, 0, 10, 5));
    EXPECT_FALSE(IntersectRect(r, Rect(0, 0, 10, 10), Rect(10, 0, 20, 10))) << "edges touch only";
    // r still held the previous overlap, so this shows that a failed intersection clears the
    // result.
    EXPECT_EQ(r, TRect{});
    EXPECT_TRUE(UnionRect(r, Rect(0, 0, 2, 2), Rect(5, 5, 6, 7)));
    EXPECT_EQ(r, Rect(0, 0, 6, 7));
    // The first rectangle has no width. If it counted, the union would be (3, 3, 6, 9).
    EXPECT_TRUE(UnionRect(r, Rect(3, 3, 3, 9), Rect(5, 5, 6, 7))) << "an empty rectangle counts for nothing";
    EXPECT_EQ(r, Rect(5, 5, 6, 7));
    TFloatRect f;
    EXPECT_TRUE(IntersectRect(f, FloatRect(0, 0, 1, 1), FloatRect(0.5f, 0.5f, 2, 2)));
    EXPECT_EQ(f, FloatRect(0.5f, 0.5f, 1, 1));
    r = Rect(1, 1, 3, 3);
    InflateRect(r, 1, 2);
    EXPECT_EQ(r, Rect(0, -1, 4, 5));
    OffsetRect(r, 1, 1);
    EXPECT_EQ(r, Rect(1, 0, 5, 6));
    EXPECT_TRUE(IsRectEmpty(Rect(1, 1, 1, 5)));
    // Bottom 1 lies above top 2; an inverted rectangle counts as empty, not only one of zero size.
    EXPECT_TRUE(IsRectEmpty(FloatRect(0, 2, 1, 1)));
    EXPECT_TRUE(PtInRect(Rect(0, 0, 2, 2), Point(1, 1)));
    EXPECT_FALSE(PtInRect(Rect(0, 0, 2, 2), Point(2, 1))) << "the right edge lies outside";
    EXPECT_TRUE(EqualRectSize(Rect(0, 0, 2, 3), Rect(5, 5, 7, 8)));
    EXPECT_FALSE(EqualRectSize(FloatRect(0, 0, 2, 3), FloatRect(0, 0, 2, 4)));
}

TEST(GR32Routines, GammaTable)
{
    // The start-up's 0.7: round(255 × (128 / 255) ^ 0.7) = round(157.4).
    EXPECT_EQ(GammaTable()[0], 0);
    EXPECT_EQ(GammaTable()[128], 157);
    EXPECT_EQ(GammaTable()[255], 255);
    SetGamma(1);
    EXPECT_EQ(GammaTable()[100], 100);
    SetGamma(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(GammaTable()[100], 0);
    // The table is shared by the whole program, so the default is put back for whatever runs next;
    // the checks at the top of this test depend on it as well.
    SetGamma();
    EXPECT_EQ(GammaTable()[128], 157);
}

TEST(GR32Ancestors, NestedUpdatesNotifyOnceAndLocksNest)
{
    struct TCounter : TObject {
        int Changes = 0;
        int Resizes = 0;
        void Changed(TObject*) { ++Changes; }
        void Resized(TObject*) { ++Resizes; }
    } counter;
    TBitmap32 map;
    map.OnChange = MakeMethod<&TCounter::Changed>(&counter);
    map.OnResize = MakeMethod<&TCounter::Resized>(&counter);
    map.BeginUpdate();
    map.Changed();
    map.BeginUpdate();
    map.Changed();
    // This closes only the inner bracket, so the pending change still waits for the outer
    // EndUpdate.
    map.EndUpdate();
    map.Changed();
    EXPECT_EQ(counter.Changes, 0);
    map.EndUpdate();
    EXPECT_EQ(counter.Changes, 1);
    map.BeginUpdate();
    map.EndUpdate();
    EXPECT_EQ(counter.Changes, 1) << "a bracket without a change says nothing";

    // A new size raises both events, and outside a bracket the change is reported at once.
    map.SetSize(2, 3);
    EXPECT_EQ(counter.Resizes, 1);
    EXPECT_EQ(counter.Changes, 2);
    TBitmap32 other;
    other.SetSizeFrom(&map);
    EXPECT_EQ(other.Width(), 2);
    EXPECT_EQ(other.Height(), 3);
    // Delete empties the bitmap; the object itself stays usable.
    other.Delete();
    EXPECT_TRUE(other.Empty());

    map.Unlock();
    EXPECT_EQ(map.LockCount(), 0) << "unlocking what nobody holds does nothing";
    map.Lock();
    map.Lock();
    EXPECT_EQ(map.LockCount(), 2);
    // Joining at once makes sure the foreign Unlock has run before the count is read.
    std::thread([&] { map.Unlock(); }).join();
    EXPECT_EQ(map.LockCount(), 2) << "only the holder unlocks";
    // A plain bool is enough: it is written under the lock and read either while this thread holds
    // the lock or after the join.
    bool entered = false;
    std::thread waiter([&] {
        map.Lock();
        entered = true;
        map.Unlock();
    });
    // Gives the waiter time to reach Lock. If it starts later than that, the check still holds, so
    // a slow machine cannot make it fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered) << "another thread waits while the lock is held";
    // Both locks must be released before the join; with one still held the waiter would never
    // finish and the join would hang.
    map.Unlock();
    map.Unlock();
    waiter.join();
    EXPECT_TRUE(entered);
}

} // namespace
} // namespace vx
