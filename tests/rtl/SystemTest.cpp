/*
 * Pins down the arithmetic and error behaviour of the runtime's base routines, from random numbers
 * and assertions to rounding, integer division and the 80-bit float codec. The random draws form
 * one chain: each call starts from the seed that the one before left in the global RandSeed, so
 * their order matters. Refused input comes out as a typed exception, and the tests check its type
 * or its message.
 */
#include "rtl/System.h"
#include "rtl/Math.h"
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <functional>

#include <cmath>
#include <cstring>
#include <limits>

namespace vx {
namespace {

TEST(Random, DrawsFollowTheLinearCongruentialFormula)
{
    // RandSeed is global, so it is set here to make the draws independent of what ran before.
    RandSeed = 0;
    // seed 0 -> 1: 1 * 2^-32
    EXPECT_DOUBLE_EQ(Random(), 1.0 / 4294967296.0);
    EXPECT_EQ(RandSeed, 1u);
    // seed 1 -> 134775814; 134775814 * 1000 >> 32 = 31
    EXPECT_EQ(Random(1000), 31);
    EXPECT_EQ(RandSeed, 134775814u);
    // Random(0) gives 0 but the seed still moves on.
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(RandSeed, static_cast<uint32_t>(134775814ull * 134775813ull + 1));
}

TEST(Assert, NamesFileAndLineAndNeverAborts)
{
    int line = 0;
    try {
        // The comma keeps both on one source line and sets line before Assert throws, so the
        // expected number stays right when the file is edited.
        line = __LINE__, Assert(false, "Broken");
        FAIL();
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), "Broken (SystemTest.cpp, line " + std::to_string(line) + ")");
    }
    EXPECT_NO_THROW(Assert(true));
    EXPECT_NO_THROW(Assert(true, "Kept"));
    EXPECT_NO_THROW(Assert(true, std::string("Kept")));
    // Every form of the message: none, an empty text, a text made at run time.
    const std::string made = std::string("Made ") + "at run time";
    const struct {
        // Each lambda sets line through its reference just before it throws, so the full expected
        // text can only be put together in the handler, not in the table.
        std::function<void()> Check;
        std::string Expected;
    } cases[] = {
        {[&] { line = __LINE__, Assert(false); }, "Assertion failure"},
        {[&] { line = __LINE__, Assert(false, ""); }, "Assertion failure"},
        {[&] { line = __LINE__, Assert(false, std::string()); }, "Assertion failure"},
        {[&] { line = __LINE__, Assert(false, made); }, "Made at run time"},
    };
    for (const auto& c : cases) {
        try {
            c.Check();
            ADD_FAILURE() << c.Expected << ": no exception";
        } catch (const EAssertionFailed& e) {
            EXPECT_EQ(e.Message(), c.Expected + " (SystemTest.cpp, line " + std::to_string(line) + ")");
        }
    }
}

TEST(Exceptions, CarryThePlatformTexts)
{
    EXPECT_EQ(std::string(EReadError().what()), "Stream read error");
    EXPECT_EQ(EDivByZero().Message(), "Division by zero");
    EXPECT_STREQ(EIntOverflow().ClassName(), "EIntOverflow");
    EXPECT_EQ(NotSupportedMessage("COM automation"), "COM automation is not supported on this platform");
    EXPECT_THROW(Abort(), EAbort);
}

TEST(Numbers, RoundHalvesToEvenAndRefusesWhatDoesNotFit)
{
    // Round sends a half to the even neighbour (2.5 to 2, 3.5 to 4), while Trunc drops the
    // fraction towards zero. 2.4999999999999996 is the next double below 2.5 and must not count as
    // a half.
    const struct {
        double x;
        int64_t round, trunc;
    } cases[] = {
        {2.5, 2, 2},
        {3.5, 4, 3},
        {-2.5, -2, -2},
        {-3.5, -4, -3},
        {0.5, 0, 0},
        {1.5, 2, 1},
        {-2.7, -3, -2},
        {2.4999999999999996, 2, 2},
        {-9223372036854775808.0, INT64_MIN, INT64_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Round(c.x), c.round) << c.x;
        EXPECT_EQ(Trunc(c.x), c.trunc) << c.x;
    }
    // 2^63 is refused although -2^63 fits. INT64_MAX itself has no exact double, so the upper
    // bound has to be "below 2^63".
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, 9223372036854775808.0, -1e19}) {
        EXPECT_THROW(Round(bad), EInvalidOp) << bad;
        EXPECT_THROW(Trunc(bad), EInvalidOp) << bad;
    }
    EXPECT_EQ(Int(-2.7), -2.0);
    EXPECT_DOUBLE_EQ(Frac(-2.75), -0.75);
    EXPECT_EQ(Ceil(-1.5), -1);
    EXPECT_EQ(Floor(-1.5), -2);
    EXPECT_EQ(Ceil(2.0), 2);
    EXPECT_EQ(Floor(-2147483648.0), INT32_MIN);
    // Ceil and Floor answer within 32 bits: 2147483647.5 would go up to 2147483648, one above
    // INT32_MAX.
    EXPECT_THROW(Ceil(2147483647.5), EInvalidOp);
    EXPECT_THROW(Floor(std::nan("")), EInvalidOp);
}

TEST(Numbers, PascalDivAndMod)
{
    // The quotient is cut towards zero and the remainder takes the dividend's sign: 7 / -2 is -3,
    // which leaves 7 - (-2 * -3) = 1.
    EXPECT_EQ(IntDiv(7, -2), -3);
    EXPECT_EQ(IntMod(-7, 2), -1);
    EXPECT_EQ(IntMod(7, -2), 1);
    EXPECT_EQ(IntDiv(int64_t{-9}, int64_t{4}), -2);
    EXPECT_THROW(IntDiv(1, 0), EDivByZero);
    EXPECT_THROW(IntMod(int64_t{1}, int64_t{0}), EDivByZero);
    // The quotient 2^31 does not fit in 32 bits. For IntMod the remainder would be 0, but C++
    // leaves the operation undefined when the quotient overflows, so it is refused as well.
    EXPECT_THROW(IntDiv(INT32_MIN, -1), EIntOverflow);
    EXPECT_THROW(IntMod(INT64_MIN, int64_t{-1}), EIntOverflow);
}

TEST(Numbers, ExtendedCodec)
{
    const double denormal = 5e-324;
    // The wider format holds every finite double exactly, so the way back must restore the same
    // bits, even for 5e-324, which is a denormal only as a double.
    const struct {
        double value;
        TExtended80 bytes;
    } cases[] = {
        {0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00}},
        {-0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x80}},
        {1.0, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
        {-2.0, {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0}},
        {0.1, {0x00, 0xD0, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xFB, 0x3F}},
        {std::numeric_limits<double>::max(), {0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x43}},
        {denormal, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xCD, 0x3B}},
        {HUGE_VAL, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}},
        {-HUGE_VAL, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF}},
        {std::numeric_limits<double>::quiet_NaN(), {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x7F}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DoubleToExtended(c.value), c.bytes) << c.value;
        const double back = ExtendedToDouble(c.bytes);
        // The bits are compared because == takes -0.0 for 0.0 and finds a NaN different from
        // itself.
        EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << c.value;
    }

    // Extended values that a double cannot hold exactly: rounded to nearest, halves to even.
    const struct {
        TExtended80 bytes;
        double value;
    } rounded[] = {
        // 0.1 in full extended precision.
        {{0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xFB, 0x3F}, 0.1},
        // Just above the largest double, by half its last unit: rounds up to infinity.
        {{0x00, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x43}, HUGE_VAL},
        // Below that half: stays the largest double.
        {{0xFF, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x43}, std::numeric_limits<double>::max()},
        // 2^16000 and -2^16000, far beyond the double range.
        {{0, 0, 0, 0, 0, 0, 0, 0x80, 0x7F, 0x7E}, HUGE_VAL},
        {{0, 0, 0, 0, 0, 0, 0, 0x80, 0x7F, 0xFE}, -HUGE_VAL},
        // 2^-1075 is half the smallest denormal: a tie that goes to even zero; 1.5 x 2^-1075 rounds up.
        {{0, 0, 0, 0, 0, 0, 0, 0x80, 0xCC, 0x3B}, 0.0},
        {{0, 0, 0, 0, 0, 0, 0, 0xC0, 0xCC, 0x3B}, denormal},
        // An extended denormal is far below the double range.
        {{1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x80}, -0.0},
    };
    for (const auto& r : rounded) {
        const double value = ExtendedToDouble(r.bytes);
        EXPECT_EQ(std::memcmp(&value, &r.value, sizeof value), 0) << r.value << " got " << value;
    }
    // A NaN with any payload stays a NaN.
    EXPECT_TRUE(std::isnan(ExtendedToDouble(TExtended80{1, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF})));
}

} // namespace
} // namespace vx
