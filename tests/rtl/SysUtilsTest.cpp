/*
 * Runs the Pascal-style string, number and Unicode helpers over small tables of inputs and exact
 * results. The string cases fix what positions outside the 1-based text do, and that only ASCII
 * letters change case. The conversion cases put accepted and refused texts through the Try forms,
 * and also check the forms that fall back to a default or throw. No state passes from one test to
 * another.
 */
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vx {
namespace {

TEST(Strings, CopyPosDeleteInsertClampLikePascal)
{
    const std::string s = "Hello";
    EXPECT_EQ(Copy(s, 2, 3), "ell");
    // A start below 1 moves up to 1 and the count stays whole: Copy(s, 0, 2) is "He", not "H".
    EXPECT_EQ(Copy(s, 0, 2), "He");
    EXPECT_EQ(Copy(s, -5, 100), "Hello");
    EXPECT_EQ(Copy(s, 4, 100), "lo");
    EXPECT_EQ(Copy(s, 6, 1), "");
    EXPECT_EQ(Copy(s, 1, -1), "");
    EXPECT_EQ(Copy(s, 3), "llo");

    EXPECT_EQ(Pos("l", s), 3);
    EXPECT_EQ(Pos("l", s, 4), 4);
    EXPECT_EQ(Pos("lo", s), 4);
    EXPECT_EQ(Pos("x", s), 0);
    EXPECT_EQ(Pos("", s), 0);
    // Unlike in Copy, a start below 1 is not moved up: the H at position 1 goes unfound and the
    // result is 0.
    EXPECT_EQ(Pos("H", s, 0), 0);

    const struct {
        int64_t index, count;
        const char* expected;
    } deletes[] = {{2, 2, "Hlo"}, {4, 100, "Hel"}, {0, 2, "Hello"}, {6, 1, "Hello"}, {1, 0, "Hello"}};
    // Delete edits its argument, so each row works on a fresh copy. An index outside the text
    // removes nothing, even when the span would reach into it: index 0 with count 2 leaves
    // "Hello".
    for (const auto& d : deletes) {
        std::string t = s;
        Delete(t, d.index, d.count);
        EXPECT_EQ(t, d.expected) << d.index << "," << d.count;
    }

    const struct {
        int64_t index;
        const char* expected;
    } inserts[] = {{1, "__Hello"}, {3, "He__llo"}, {6, "Hello__"}, {-3, "__Hello"}, {99, "Hello__"}};
    // Insert does clamp its index: -3 becomes 1, and 99 becomes 6, the place just after the last
    // character.
    for (const auto& i : inserts) {
        std::string t = s;
        Insert("__", t, i.index);
        EXPECT_EQ(t, i.expected) << i.index;
    }
}

TEST(Strings, TrimAndAsciiCaseFolding)
{
    EXPECT_EQ(Trim(" \t\r\n a b \x01"), "a b");
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a "), "  a");
    EXPECT_EQ(Trim("\xC3\xA9"), "\xC3\xA9");
    EXPECT_EQ(UpperCase("abz\xC3\xA9[_"), "ABZ\xC3\xA9[_");
    EXPECT_EQ(LowerCase("ABZ\xC3\x89"), "abz\xC3\x89");

    EXPECT_EQ(CompareText("abc", "ABC"), 0);
    EXPECT_LT(CompareText("a", "B"), 0);
    EXPECT_LT(CompareText("ab", "ABC"), 0);
    // Letters fold to upper case, so the underscore sorts after every letter.
    EXPECT_GT(CompareText("_", "z"), 0);
    // Bytes above 127 compare unsigned and never fold.
    EXPECT_GT(CompareText("\xC3\xA9", "z"), 0);
    EXPECT_FALSE(SameText("\xC3\xA9", "\xC3\x89"));
    EXPECT_TRUE(SameText("Wood.BMP", "wood.bmp"));
    // Without folding, B (66) sorts before a (97); CompareText above folds a to A (65) and so puts
    // it before B.
    EXPECT_LT(CompareStr("B", "a"), 0);
    EXPECT_FALSE(SameStr("a", "A"));
}

TEST(Conversions, IntegersFromText)
{
    // Decimal text must fit the signed range, while hex may fill all 32 bits and is taken as a bit
    // pattern, so $FFFFFFFF is -1 but 2147483648 fails. A sign stands before the prefix and
    // applies to the whole number: -$10 is -16. Leading blanks pass, trailing ones do not.
    const struct {
        const char* text;
        bool valid;
        int32_t value;
    } cases[] = {
        {"0", true, 0},
        {"  -42", true, -42},
        {"+7", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"$FF", true, 255},
        {"0x1a", true, 26},
        {"-$10", true, -16},
        {"$FFFFFFFF", true, -1},
        {"x1F", true, 31},
        {"X1f", true, 31},
        {" -x10", true, -16},
        {"+X7FFFFFFF", true, 2147483647},
        {"xFFFFFFFF", true, -1},
        {"0X1A", true, 26},
        {"x", false, 0},
        {"-X", false, 0},
        {"x100000000", false, 0},
        {"xG", false, 0},
        {"$x1", false, 0},
        {"0xx1", false, 0},
        {"1x", false, 0},
        {"2147483648", false, 0},
        {"$100000000", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"12 ", false, 0},
        {"1.0", false, 0},
        {"12a", false, 0},
    };
    for (const auto& c : cases) {
        int32_t value = 0;
        EXPECT_EQ(TryStrToInt(c.text, value), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(value, c.value) << c.text;
        }
        // No row expects 99, so getting it shows that the default was used.
        EXPECT_EQ(StrToIntDef(c.text, 99), c.valid ? c.value : 99) << c.text;
    }
    EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
    EXPECT_EQ(StrToInt64("xFFFFFFFFFFFFFFFF"), -1);
    EXPECT_EQ(StrToInt64("-X8000000000000000"), INT64_MIN);
    EXPECT_EQ(StrToInt64Def("9223372036854775808", 5), 5);
    try {
        StrToInt("abc");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
    }
    EXPECT_EQ(IntToStr(-12), "-12");
    EXPECT_EQ(IntToHex(-1, 4), "FFFFFFFF");
    EXPECT_EQ(IntToHex(int64_t{-1}, 4), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(IntToHex(26, 4), "001A");
}

TEST(Conversions, FloatsFromText)
{
    // Blanks are allowed on both sides here, unlike for integers. A value too small for a double
    // becomes 0, but one too large is refused: 1E-400 passes, 1E400 fails.
    const struct {
        const char* text;
        bool valid;
        double value;
    } cases[] = {
        {"1.5", true, 1.5},
        {" -2.5E3 ", true, -2500.0},
        {"+.5", true, 0.5},
        {"5.", true, 5.0},
        {"1e-2", true, 0.01},
        {"0.1", true, 0.1},
        {"1.79769313486231571E308", true, 1.7976931348623157e308},
        {"4.94065645841247E-324", true, 5e-324},
        {"1E-400", true, 0.0},
        {"1E400", false, 0},
        {"1,5", false, 0},
        {"", false, 0},
        {".", false, 0},
        {"e5", false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {"1.5x", false, 0},
        {"0x10", false, 0},
    };
    for (const auto& c : cases) {
        double value = -1;
        EXPECT_EQ(TryStrToFloat(c.text, value), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    // The texts FloatToStr writes for the special values read back.
    EXPECT_TRUE(std::isnan(StrToFloat("NAN")));
    EXPECT_EQ(StrToFloat("-INF"), -HUGE_VAL);
    EXPECT_EQ(StrToFloat("inf"), HUGE_VAL);
    EXPECT_EQ(StrToFloatDef("x", 2.5), 2.5);
    try {
        StrToFloat("1,5");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'1,5' is not a valid floating point value");
    }
}

TEST(Conversions, Utf8ToUtf16)
{
    // Past U+FFFF a character takes two units: U+1F600 less 0x10000 leaves 0xF600, whose upper ten
    // bits give D800 + 3D = D83D and whose lower ten give DC00 + 200 = DE00. A cut-off sequence,
    // an overlong zero, an encoded surrogate and a value above U+10FFFF all count as not UTF-8.
    const struct {
        std::string utf8;
        std::u16string utf16;
    } decodes[] = {
        {"A\xC3\xA9\xE2\x82\xAC", u"A\u00e9\u20ac"},
        {"\xF0\x9F\x98\x80", std::u16string{0xD83D, 0xDE00}},
        // Not UTF-8: each byte is read as Windows-1252.
        {"caf\xE9", u"caf\u00e9"},
        {"\x80\x9F\x81", u"\u20ac\u0178\u0081"},
        {"\xE2\x82", u"\u00e2\u201a"},
        {"\xC0\x80", u"\u00c0\u20ac"},
        {"\xED\xA0\x80", u"\u00ed\u00a0\u20ac"},
        {"\xF4\x90\x80\x80", u"\u00f4\u0090\u20ac\u20ac"},
    };
    for (const auto& d : decodes)
        EXPECT_EQ(UTF8Decode(d.utf8), d.utf16) << d.utf8;

    EXPECT_EQ(UTF8Encode(u"A\u00e9\u20ac"), "A\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(UTF8Encode(std::u16string{0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
    // Unpaired surrogates, leading or trailing, become U+FFFD.
    EXPECT_EQ(UTF8Encode(std::u16string{0xD83D, u'x', 0xDE00}), "\xEF\xBF\xBDx\xEF\xBF\xBD");
    EXPECT_EQ(UTF8Encode(std::u16string{0xD83D}), "\xEF\xBF\xBD");
}

} // namespace
} // namespace vx
