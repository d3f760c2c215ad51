// The formatted scanner: literal and blank matching, the conversions with their widths, sizes and stop conditions,
// the answer, and targets that keep their type and capacity.
#include "engine/formats/Scanf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace vx {
namespace {

TEST(ScanFormatted, StoresConvertedValuesAndAnswersTheirCount)
{
    // n and word start with values that no match would leave, so a conversion that stores nothing
    // shows up in the checks.
    int32_t n = 0;
    char word[16] = "untouched";
    EXPECT_EQ(ScanFormatted("12 abc", "%d %s", &n, word), 2);
    EXPECT_EQ(n, 12);
    EXPECT_STREQ(word, "abc");

    // Nothing stored: -1 only when the text is used up.
    n = 7;
    EXPECT_EQ(ScanFormatted("", "%d", &n), -1);
    EXPECT_EQ(ScanFormatted("   ", "%d", &n), -1);
    EXPECT_EQ(ScanFormatted("x", "%d", &n), 0);
    EXPECT_EQ(n, 7);

    int32_t a = 0, b = 0;
    // The starred conversion reads "1" and drops it. It takes no target and is not counted, so the
    // answer is 1 and a receives the 2.
    EXPECT_EQ(ScanFormatted("1 2", "%*d %d", &a), 1);
    EXPECT_EQ(a, 2);
    // A width ends a number without any separator: %3d takes "123" and the next %d goes on with
    // "45".
    EXPECT_EQ(ScanFormatted("12345", "%3d%d", &a, &b), 2);
    EXPECT_EQ(a, 123);
    EXPECT_EQ(b, 45);
}

TEST(ScanFormatted, FormatBlanksMatchAnyRunAndLiteralsMustMatch)
{
    int32_t a = 0, b = 0;
    // The one blank after the comma covers the tab, the newline and both spaces.
    EXPECT_EQ(ScanFormatted("v1,\t\n  2", "v%d, %d", &a, &b), 2);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    // A blank in the format also matches no blank at all.
    EXPECT_EQ(ScanFormatted("3,4", "%d , %d", &a, &b), 2);
    EXPECT_EQ(b, 4);
    // The ";" fails against the literal ",", so the scan stops after its first store. b still
    // holds the 4 from the call above.
    EXPECT_EQ(ScanFormatted("5;6", "%d,%d", &a, &b), 1);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 4);
    EXPECT_EQ(ScanFormatted("50%", "%d%%", &a), 1);
    // "%%" matches one percent sign in the text and uses up no target, so the 7 goes to b.
    EXPECT_EQ(ScanFormatted("50%7", "%d%%%d", &a, &b), 2);
    EXPECT_EQ(b, 7);
}

// Expected is wider than the 32-bit target and is narrowed before the comparison, so a row may
// give its value as the plain number.
struct TIntegerCase {
    const char* Text;
    const char* Format;
    int64_t Expected;
    int Answer;
};

TEST(ScanFormatted, IntegerConversionsReadTheirBaseAndStoreByTheirSize)
{
    // %i picks its base from the prefix: "$" and "0x" mean 16 and a leading 0 means 8, so "017" is
    // 8 + 7 = 15. "0xg" still counts as a stored 0. Values too large for the target keep their low
    // 32 bits: 4294967295 becomes -1 and 2147483648 becomes the smallest int32_t.
    const TIntegerCase cases[] = {
        {"$1F", "%i", 31, 1},        {"0x1f", "%i", 31, 1},
        {"0X1F", "%I", 31, 1},       {"017", "%i", 15, 1},
        {"17", "%i", 17, 1},         {"-0x10", "%i", -16, 1},
        {"0", "%i", 0, 1},           {"0xg", "%i", 0, 1},
        {"-42", "%d", -42, 1},       {"+42", "%D", 42, 1},
        {"777", "%o", 511, 1},       {"ff", "%x", 255, 1},
        {"FfZ", "%X", 255, 1},       {"10", "%p", 16, 1},
        {"4294967295", "%u", -1, 1}, {"2147483648", "%d", std::numeric_limits<int32_t>::min(), 1},
    };
    for (const TIntegerCase& c : cases) {
        // No row expects 99, so a conversion that leaves the target alone cannot pass.
        int32_t v = 99;
        EXPECT_EQ(ScanFormatted(c.Text, c.Format, &v), c.Answer) << c.Text << " " << c.Format;
        EXPECT_EQ(v, static_cast<int32_t>(c.Expected)) << c.Text << " " << c.Format;
    }

    // Narrow sizes keep the low bits: 70000 - 65536 = 4464 in 16 bits, and below 300 - 256 = 44 in
    // 8 bits.
    int16_t h = 0;
    EXPECT_EQ(ScanFormatted("70000", "%hd", &h), 1);
    EXPECT_EQ(h, static_cast<int16_t>(70000 - 65536));
    EXPECT_EQ(ScanFormatted("-3", "%l16d", &h), 1);
    EXPECT_EQ(h, -3);
    int8_t b = 0;
    EXPECT_EQ(ScanFormatted("300", "%Hd", &b), 1);
    EXPECT_EQ(b, 44);
    EXPECT_EQ(ScanFormatted("-1", "%l8i", &b), 1);
    EXPECT_EQ(b, -1);
    int64_t l = 0;
    for (const char* format : {"%Ld", "%lld", "%l64d"}) {
        // Cleared on each pass, or the value stored by the previous spelling would hide one that
        // stores nothing.
        l = 0;
        EXPECT_EQ(ScanFormatted("-9000000000", format, &l), 1) << format;
        EXPECT_EQ(l, -9000000000) << format;
    }
    uint32_t u = 0;
    EXPECT_EQ(ScanFormatted("4000000000", "%l32u", &u), 1);
    EXPECT_EQ(u, 4000000000u);
}

TEST(ScanFormatted, NumericConversionsWithoutDigitsStopTheScan)
{
    int32_t a = 5, b = 5;
    // A sign, or the "$" prefix on the next line, is no number without a digit right after it, and
    // 8 is no octal digit. Text is left in these cases, so the answer is 0 and not -1.
    EXPECT_EQ(ScanFormatted("- 1", "%d", &a), 0);
    EXPECT_EQ(ScanFormatted("$", "%i", &a), 0);
    EXPECT_EQ(ScanFormatted("8", "%o", &a), 0);
    EXPECT_EQ(ScanFormatted("1 -", "%d %d", &a, &b), 1);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 5);
    float f = 5;
    EXPECT_EQ(ScanFormatted(".", "%f", &f), 0);
    EXPECT_EQ(ScanFormatted("e5", "%f", &f), 0);
    EXPECT_EQ(f, 5);
}

TEST(ScanFormatted, RealConversionsReadFractionsExponentsAndTheWords)
{
    // Rest is what the number leaves unread. An exponent without digits is given back, so "1e+"
    // reads as 1 with "e+" left. Values out of range become infinity or 0 and still count as
    // stored.
    struct {
        const char* Text;
        double Expected;
        const char* Rest;
    } cases[] = {
        {"1.5", 1.5, ""},          {"-2.25e2", -225, ""},  {"3E-1x", 0.3, "x"},
        {"+.5", 0.5, ""},          {"7.", 7, ""},          {"1e", 1, "e"},
        {"1e+", 1, "e+"},          {"12.5.3", 12.5, ".3"}, {"1e999", HUGE_VAL, ""},
        {"-1e999", -HUGE_VAL, ""}, {"1e-999", 0, ""},
    };
    for (const auto& c : cases) {
        double v = 99;
        char rest[8] = "";
        // An empty rest gives the set nothing to match, so just the number is counted.
        const int expected = *c.Rest != '\0' ? 2 : 1;
        EXPECT_EQ(ScanFormatted(c.Text, "%lf%[^!]", &v, rest), expected) << c.Text;
        EXPECT_EQ(v, c.Expected) << c.Text;
        EXPECT_STREQ(rest, c.Rest) << c.Text;
    }

    double inf = 0, nan = 0;
    EXPECT_EQ(ScanFormatted("INF nan", "%lf %lg", &inf, &nan), 2);
    EXPECT_TRUE(std::isinf(inf) && inf > 0);
    EXPECT_TRUE(std::isnan(nan));
    EXPECT_EQ(ScanFormatted("-inf", "%le", &inf), 1);
    EXPECT_TRUE(std::isinf(inf) && inf < 0);

    // Sizes pick the precision: none and h a Single, l and H a Double, L an Extended.
    float single = 0;
    EXPECT_EQ(ScanFormatted("0.1", "%f", &single), 1);
    EXPECT_EQ(single, 0.1f);
    EXPECT_EQ(ScanFormatted("0.1", "%hf", &single), 1);
    double d = 0;
    EXPECT_EQ(ScanFormatted("0.1", "%Hf", &d), 1);
    // Exact equality matters here: 0.1 rounded to a float first would not compare equal to the
    // double 0.1.
    EXPECT_EQ(d, 0.1);
    long double e = 0;
    EXPECT_EQ(ScanFormatted("0.1", "%Lf", &e), 1);
    EXPECT_EQ(e, 0.1L);
    // Width counts the sign and the point.
    EXPECT_EQ(ScanFormatted("-1.2345", "%4f", &single), 1);
    EXPECT_EQ(single, -1.2f);
}

TEST(ScanFormatted, StringsSetsAndCharacters)
{
    char s[16] = "";
    std::string m;
    EXPECT_EQ(ScanFormatted("  Box v8", "%ls", &m), 1);
    EXPECT_EQ(m, "Box");
    EXPECT_EQ(ScanFormatted("abcdef", "%3s", s), 1);
    EXPECT_STREQ(s, "abc");
    TShortString shortString;
    // A TShortString takes 255 characters at most, so 45 of the 300 are cut and the conversion
    // still succeeds.
    EXPECT_EQ(ScanFormatted(std::string(300, 'q'), "%hs", &shortString), 1);
    EXPECT_EQ(shortString.View(), std::string(255, 'q'));

    char rest[16] = "";
    EXPECT_EQ(ScanFormatted("abcad", "%[a-c]%s", s, rest), 2);
    EXPECT_STREQ(s, "abca");
    EXPECT_STREQ(rest, "d");
    EXPECT_EQ(ScanFormatted("one, two", "%[^,], %s", s, rest), 2);
    EXPECT_STREQ(s, "one");
    EXPECT_STREQ(rest, "two");
    // A "]" directly after the "[" or the "^" belongs to the set and does not close it. In the
    // same way a "-" at either end of the set stands for itself and makes no range.
    EXPECT_EQ(ScanFormatted("]]x]y", "%[]x]", s), 1);
    EXPECT_STREQ(s, "]]x]");
    EXPECT_EQ(ScanFormatted("a-b-c", "%[-a]", s), 1);
    EXPECT_STREQ(s, "a-");
    EXPECT_EQ(ScanFormatted("ab-", "%[ab-]", s), 1);
    EXPECT_STREQ(s, "ab-");
    EXPECT_EQ(ScanFormatted("x]y", "%[^]]", s), 1);
    EXPECT_STREQ(s, "x");
    // A set that matches nothing, or has no closing bracket, stops.
    EXPECT_EQ(ScanFormatted("zzz", "%[a-c]", s), 0);
    EXPECT_EQ(ScanFormatted("abc", "%[abc", s), 0);

    // Characters keep blanks and get no terminator; fewer are taken when the text ends.
    char c[6] = "-----";
    // Three of the five characters exist, so the last two dashes stay. The single %c below then
    // replaces just the first character, which gives "pxy--".
    EXPECT_EQ(ScanFormatted(" xy", "%5c", c), 1);
    EXPECT_EQ(std::string(c, 5), " xy--");
    EXPECT_EQ(ScanFormatted("pq", "%c", c), 1);
    EXPECT_EQ(std::string(c, 5), "pxy--");
}

TEST(ScanFormatted, CountsTheConsumedCharactersWithoutCountingTheStore)
{
    char a[4] = "", b[4] = "";
    int32_t consumed = 0;
    // "ab cd" is five characters, the blank included. %n stores that position but the answer stays
    // at the two strings.
    EXPECT_EQ(ScanFormatted("ab cd ef", "%s %s%n", a, b, &consumed), 2);
    EXPECT_EQ(consumed, 5);
    int16_t shortCount = 0;
    EXPECT_EQ(ScanFormatted("ab x", "ab%hn", &shortCount), 0);
    EXPECT_EQ(shortCount, 2);
}

TEST(ScanFormatted, InvalidConversionsAndMissingTargetsStop)
{
    // The first %d succeeds in each of these calls, so 1 means that the scan stopped at the bad
    // conversion. b would become 2 if the scan went on.
    int32_t a = 1, b = 1;
    EXPECT_EQ(ScanFormatted("1 2", "%d %m%d", &a, &b), 1);
    EXPECT_EQ(ScanFormatted("1 2", "%d %M%d", &a, &b), 1);
    EXPECT_EQ(ScanFormatted("1 2", "%d %0d", &a, &b), 1);
    EXPECT_EQ(ScanFormatted("1 2", "%d %q", &a, &b), 1);
    EXPECT_EQ(ScanFormatted("1 2", "%d %", &a, &b), 1);
    EXPECT_EQ(ScanFormatted("1 2", "%d %hp", &a, &b), 1);
    EXPECT_EQ(b, 1);
    // Targets run out.
    EXPECT_EQ(ScanFormatted("1 2", "%d %d", &a), 1);
    // s can stay uninitialised: both calls stop before they store, and nothing reads it.
    char s[8];
    EXPECT_EQ(ScanFormatted("abc", "%Ls", s), 0);
    EXPECT_EQ(ScanFormatted("abc", "%lc", s), 0);
}

TEST(ScanFormatted, TargetsKeepTheirTypeAndCapacity)
{
    // Room for seven characters and the terminator.
    char small[8];
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(ScanFormatted("abcdefghijkl 5", "%s", small), 1);
    EXPECT_STREQ(small, "abcdefg");
    // The cut text is consumed whole: the next conversion starts after it.
    int32_t n = 0;
    EXPECT_EQ(ScanFormatted("abcdefghijkl 5", "%s %d", small, &n), 2);
    EXPECT_EQ(n, 5);

    // A conversion whose stored form is not its target's stops before it converts.
    int16_t h = 3;
    float f = 3;
    std::string m = "kept";
    double d = 3;
    EXPECT_EQ(ScanFormatted("12 13", "%d %d", &n, &h), 1);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(ScanFormatted("1.5", "%lf", &f), 0);
    EXPECT_EQ(ScanFormatted("1.5", "%f", &d), 0);
    EXPECT_EQ(ScanFormatted("abc", "%s", &m), 0);
    EXPECT_EQ(ScanFormatted("abc", "%ls", small), 0);
    EXPECT_EQ(ScanFormatted("7", "%d", &f), 0);
    EXPECT_EQ(f, 3);
    EXPECT_EQ(d, 3);
    EXPECT_EQ(m, "kept");
}

} // namespace
} // namespace vx
