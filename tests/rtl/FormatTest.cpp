/*
 * Tests Format and FloatToStr in three ways: against tables of expected text, against a reference
 * built from printf's long decimal expansion, and by the messages of the errors they raise. The
 * tables sit in plain functions so that the locale test can run them a second time with a decimal
 * comma in force. Number text follows rules that differ from printf's, above all ties rounded away
 * from zero and exponents written without padding for "%g".
 */
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <cmath>
#include <limits>

namespace vx {
namespace {

struct FormatCase {
    const char* format;
    std::vector<TVarRec> args;
    const char* expected;
};

// Ties go away from zero, so 2.5 with "%.0f" gives 3, and -0.001 at two places loses its sign.
// Integers keep the width of their argument: -1 prints in hexadecimal as eight F digits from an
// int and sixteen from an int64_t.
void CheckFormatTable()
{
    // An explicit index also moves the position for what follows. In "%2:s%0:s%s" the last
    // specifier takes argument 1, giving "zxy", and the "%S" after it takes argument 2.
    const FormatCase cases[] = {
        {"%s (%s)|%1:s|%s", {"a", "b", "c"}, "a (b)|b|c"},
        {"f %d/%0:d %d/%1:d %d/%2:d", {1, 2, 3}, "f 1/1 2/2 3/3"},
        {"%x", {-1}, "FFFFFFFF"},
        {"%x|%.4x", {int64_t{-1}, 255}, "FFFFFFFFFFFFFFFF|00FF"},
        {"%.3d", {-5}, "-005"},
        {"%d|%d",
         {std::numeric_limits<int32_t>::min(), std::numeric_limits<int64_t>::min()},
         "-2147483648|-9223372036854775808"},
        {"%u|%u", {-1, int64_t{-1}}, "4294967295|18446744073709551615"},
        {"%.2s|%s|%s", {"abcdef", 'Z', std::u16string(u"\u00e9")}, "ab|Z|\xC3\xA9"},
        {"%.*f", {3, 3.14159}, "3.142"},
        {"%f|%.0f|%.0f|%.1f|%.2f", {2.0, 2.5, -2.5, 0.25, -0.001}, "2.00|3|-3|0.3|0.00"},
        {"%e|%.3e|%e", {1234.5, -0.00012345, 0.0}, "1.23450000000000E+003|-1.23E-004|0.00000000000000E+000"},
        {"%n|%.0n|%n", {1234567.891, 999.5, -0.5}, "1,234,567.89|1,000|-0.50"},
        {"%m|%m", {1234.5, -2.0}, "$1,234.50|($2.00)"},
        {"%g|%g|%.3g", {0.1f, 1e15, 1234.5}, "0.100000001490116|1E15|1.23E3"},
        {"[%5d][%-5d][%*d][%8.3f]", {42, 42, 4, 7, 3.14159}, "[   42][42   ][   7][   3.142]"},
        {"%2:s%0:s%s|%%|%S", {"x", "y", "z"}, "zxy|%|z"},
        {"%f|%e|%g", {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL}, "NAN|INF|-INF"},
        {"%p", {reinterpret_cast<const void*>(0xBEEF)}, "0000BEEF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

// Fifteen significant digits are kept and trailing zeros dropped. Fixed notation ends where the
// exponent reaches 15 or falls below -5, so 0.00001 stays as it is while 0.000001 becomes "1E-6".
void CheckFloatToStrTable()
{
    const struct {
        double value;
        const char* expected;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {-2.5, "-2.5"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1234567890123456.0, "1.23456789012346E15"},
        // Exact halves at the 15th digit round away from zero, carrying into the exponent.
        {1000000000000005.0, "1.00000000000001E15"},
        {999999999999999.5, "1E15"},
        {0.00001, "0.00001"},
        {0.000001, "1E-6"},
        {1.5e-7, "1.5E-7"},
        {1e100, "1E100"},
        {1.7976931348623157e308, "1.79769313486232E308"},
        {5e-324, "4.94065645841247E-324"},
        {static_cast<float>(0.1f), "0.100000001490116"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {HUGE_VAL, "INF"},
        {-HUGE_VAL, "-INF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStr(c.value), c.expected) << c.expected;
}

// FloatToStr and %g against digits worked out from the exact decimal expansion that printf gives: rounded at the
// precision with a tie away from zero, trailing zeros dropped, fixed notation for exponents from -5 to below the
// precision. Bit patterns of every kind, short decimals that take the shortest-digits path and exact ties.
std::string ReferenceGeneral(double value, int precision)
{
    // Negative zero also compares equal to 0, so it loses its sign here.
    if (value == 0)
        return "0";
    char buffer[128];
    // The sign is added later, so only the magnitude is printed. The 71 digits reach far past the
    // precisions of up to 18 used below, and the text needs at most 78 characters with its
    // terminator.
    std::snprintf(buffer, sizeof buffer, "%.70e", std::fabs(value));
    std::string all;
    const char* p = buffer;
    for (; *p != 'e'; ++p)
        if (*p != '.')
            all += *p;
    // The loop stopped on the "e", so the signed exponent starts one character later.
    int exponent = std::atoi(p + 1);
    std::string digits = all.substr(0, static_cast<size_t>(precision));
    // Only the first digit cut off decides, because a 5 rounds up whether or not anything follows
    // it.
    if (all[static_cast<size_t>(precision)] >= '5') {
        size_t i = digits.size();
        // Carries through trailing nines. For 99999.5 at precision 5 the digits "99999" become
        // "00000", then "10000" with the exponent raised from 4 to 5; putting a 1 in front and
        // dropping the last digit keeps the length.
        while (i > 0 && digits[i - 1] == '9')
            digits[--i] = '0';
        if (i == 0) {
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++exponent;
        } else {
            ++digits[i - 1];
        }
    }
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string text = value < 0 ? "-" : "";
    if (exponent >= -5 && exponent < precision) {
        // The first significant digit stands at place -exponent, so 0.00001 with exponent -5 needs
        // four zeros after the point.
        if (exponent < 0)
            return text + "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        // An exponent of 3 means four digits before the point. If fewer digits remain after the
        // zeros were dropped, they are put back: 100 is held as "1" and gets two zeros.
        const auto integer = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= integer)
            return text + digits + std::string(integer - digits.size(), '0');
        return text + digits.substr(0, integer) + "." + digits.substr(integer);
    }
    text += digits.substr(0, 1);
    if (digits.size() > 1)
        text += "." + digits.substr(1);
    return text + "E" + std::to_string(exponent);
}

TEST(FloatToStr, AgreesWithTheExactExpansion)
{
    std::mt19937_64 random(20261219);
    std::vector<double> values;
    for (int i = 0; i < 20000; ++i) {
        // Random bit patterns reach exponents and subnormal values that ordinary arithmetic would
        // rarely give; infinities and NaN are left out because the reference cannot handle them.
        const double v = std::bit_cast<double>(random());
        if (std::isfinite(v))
            values.push_back(v);
    }
    for (int i = 0; i < 20000; ++i) {
        // Short decimals at every scale, and numbers with a 5 at the 16th digit.
        const double mantissa = static_cast<double>(random() % 100000000) / 1000.0;
        values.push_back(mantissa * std::pow(10.0, static_cast<int>(random() % 60) - 30));
        // These are whole numbers below 10^15 that end in 5. A double holds them exactly, so
        // cutting off just the last digit is a true tie.
        values.push_back(static_cast<double>(random() % 100000000000000) * 10 + 5);
    }
    values.insert(values.end(), {std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                                 std::numeric_limits<double>::max(), 0.5, 9.5, 99999.5, 0.125, 1e-5, 1e15,
                                 999999999999999.4, 999999999999999.5});
    for (const double v : values) {
        // The assertion stops at the first mismatch, and the hexadecimal form identifies the
        // failing double exactly.
        ASSERT_EQ(FloatToStr(v), ReferenceGeneral(v, 15)) << std::hexfloat << v;
        // A precision from 1 to 18 is passed through "*" as an argument of its own, ahead of the
        // value.
        const int precision = 1 + static_cast<int>(random() % 18);
        ASSERT_EQ(Format("%.*g", {precision, v}), ReferenceGeneral(v, precision))
            << std::hexfloat << v << " " << precision;
    }
}

TEST(Format, Table)
{
    CheckFormatTable();
}

TEST(FloatToStr, Table)
{
    CheckFloatToStrTable();
}

// Formatting and parsing stay the same when the C library's locale writes numbers with a decimal comma.
TEST(Format, IgnoresTheCLocale)
{
    // The destructor puts the locale back even when an assertion leaves the test early. The name
    // is copied into a string because a later setlocale call may overwrite the buffer it returned.
    struct LocaleGuard {
        std::string saved = std::setlocale(LC_ALL, nullptr);
        ~LocaleGuard() { std::setlocale(LC_ALL, saved.c_str()); }
    } guard;
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/setup generates this locale";
    // Without a comma in force, the rest of the test would prove nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    CheckFormatTable();
    CheckFloatToStrTable();
    EXPECT_EQ(StrToFloat("1.5"), 1.5);
    EXPECT_THROW(StrToFloat("1,5"), EConvertError);
}

TEST(Format, ErrorsNameTheFormat)
{
    // There are two kinds of message: one for a malformed specifier or an argument of the wrong
    // type, one for running out of arguments. Both quote the whole format, not just the specifier.
    // Types are not converted, so "%f" rejects the integer 1 and "%d" rejects 1.5, and a "*" width
    // must be an integer as well.
    const struct {
        const char* format;
        std::vector<TVarRec> args;
        const char* message;
    } cases[] = {
        {"%f", {1}, "Format '%f' invalid or incompatible with argument"},
        {"%d", {1.5}, "Format '%d' invalid or incompatible with argument"},
        {"x=%s", {true}, "Format 'x=%s' invalid or incompatible with argument"},
        {"%d %d", {1}, "No argument for format '%d %d'"},
        {"%3:d", {1}, "No argument for format '%3:d'"},
        {"%*d", {}, "No argument for format '%*d'"},
        {"%*d", {1.0, 2}, "Format '%*d' invalid or incompatible with argument"},
        {"%q", {1}, "Format '%q' invalid or incompatible with argument"},
        {"100%", {}, "Format '100%' invalid or incompatible with argument"},
        {"%99999999999d", {1}, "Format '%99999999999d' invalid or incompatible with argument"},
    };
    for (const auto& c : cases) {
        try {
            Format(c.format, c.args);
            // Reached only when Format returned without throwing.
            ADD_FAILURE() << c.format;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

} // namespace
} // namespace vx
