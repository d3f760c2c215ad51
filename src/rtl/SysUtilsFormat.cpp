// Float to text and Format. Digits come from std::to_chars, which never consults the C library's locale;
// a decimal digit exactly halfway is rounded away from zero.
#include "rtl/SysUtils.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace vx {

namespace {

// Money: "$1" for positive and "($1)" for negative amounts, two decimals.
constexpr const char* kCurrencyString = "$";
constexpr int kCurrencyDecimals = 2;

// Float specifiers take at most this many digits; larger precisions are cut to it.
constexpr int kMaxFloatDigits = 18;
// Widths and precisions beyond this are refused instead of sizing a huge result.
constexpr int64_t kMaxFieldSize = 1 << 20;

// True when |value| x 10^decimals lies exactly halfway between two integers, i.e. rounding to that many decimals
// is a tie. value is finite and not zero.
bool IsHalfway(double value, int decimals)
{
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    int exponent;
    if (biased == 0) {
        exponent = -1074;
    } else {
        mantissa |= uint64_t{1} << 52;
        exponent = biased - 1075;
    }
    // value x 10^decimals = mantissa x 5^decimals x 2^(exponent + decimals): a half exactly when the odd part
    // keeps no factor of 5 in the denominator and the power of two leaves one factor 2 below the point.
    if (decimals < 0) {
        if (-decimals > 22)
            return false;
        uint64_t five = 1;
        for (int k = 0; k < -decimals; ++k)
            five *= 5;
        if (mantissa % five != 0)
            return false;
    }
    return std::countr_zero(mantissa) + exponent + decimals == -1;
}

// Adds one unit in the last place of a digit string; returns true when it carried out of the first digit
// (the string is then "1000...").
bool IncrementDigits(std::string& digits)
{
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return false;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
    digits.pop_back();
    return true;
}

// Splits to_chars' scientific output "d.ddde+XX" into its digits and exponent.
void SplitScientific(const char* first, const char* last, std::string& digits, int& exponent)
{
    digits.clear();
    const char* p = first;
    for (; p < last && *p != 'e'; ++p)
        if (*p != '.')
            digits += *p;
    exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), last, exponent);
}

// Rounds a positive finite value to count significant digits: value ~ d1.d2d3... x 10^exponent.
void RoundSignificant(double value, int count, std::string& digits, int& exponent)
{
    char buffer[64];
    auto longer = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, count);
    SplitScientific(buffer, longer.ptr, digits, exponent);
    if (IsHalfway(value, count - 1 - exponent)) {
        // The longer form is exact and ends in 5.
        digits.pop_back();
        if (IncrementDigits(digits))
            ++exponent;
        return;
    }
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, count - 1);
    SplitScientific(buffer, r.ptr, digits, exponent);
}

// Rounds a non-negative finite value to the given number of decimals: the digits of value x 10^decimals.
std::string RoundFixed(double value, int decimals)
{
    char buffer[400];
    const bool halfway = value != 0 && IsHalfway(value, decimals);
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                           halfway ? decimals + 1 : decimals);
    std::string digits;
    digits.reserve(static_cast<size_t>(r.ptr - buffer));
    for (const char* p = buffer; p < r.ptr; ++p)
        if (*p != '.')
            digits += *p;
    if (halfway) {
        digits.pop_back();
        if (IncrementDigits(digits))
            digits += '0';
    }
    return digits;
}

const char* NonFiniteText(double value)
{
    if (std::isnan(value))
        return "NAN";
    return value < 0 ? "-INF" : "INF";
}

// The significant digits of a positive finite value rounded to precision digits (a tie away from zero), written
// to digits without trailing zeros; returns their count. value ~ d1.d2d3... x 10^exponent.
int SignificantDigits(double value, int precision, char* digits, int& exponent)
{
    char buffer[64];
    int count = 0;
    const auto split = [&](const char* last) {
        count = 0;
        const char* p = buffer;
        for (; p < last && *p != 'e'; ++p)
            if (*p != '.')
                digits[count++] = *p;
        exponent = 0;
        std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), last, exponent);
    };
    // For a normal value the shortest digits that read back as it, when no more than 15, are the rounded ones:
    // the grid of 15 significant digits is more than four times coarser than the spacing of doubles there, so
    // the nearest grid point is the only one close enough to read back, and no tie can occur.
    if (precision <= 15 && value >= std::numeric_limits<double>::min()) {
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
        split(r.ptr);
        if (count <= precision)
            return count;
        // Longer shortest digits still decide the rounding unless their tail beyond the precision lies near a
        // half: the value is less than 0.111 of the grid's spacing away from them, and the tail's first two
        // digits place it within 0.01.
        const int tail = (digits[precision] - '0') * 10 + (count > precision + 1 ? digits[precision + 1] - '0' : 0);
        if (tail < 38 || tail > 61) {
            count = precision;
            if (tail > 61) {
                int i = count;
                while (i > 0 && digits[i - 1] == '9')
                    digits[--i] = '0';
                if (i == 0) {
                    digits[0] = '1';
                    ++exponent;
                } else {
                    ++digits[i - 1];
                }
            }
            while (count > 1 && digits[count - 1] == '0')
                --count;
            return count;
        }
    }
    // Rounded to precision digits by to_chars, which breaks a tie towards even: a tie there takes the longer form,
    // which rounds it away from zero. (A tie that carries into a new leading digit rounds up either way.)
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, precision - 1);
    split(r.ptr);
    if (IsHalfway(value, precision - 1 - exponent)) {
        std::string longer;
        RoundSignificant(value, precision, longer, exponent);
        count = static_cast<int>(longer.size());
        std::copy(longer.begin(), longer.end(), digits);
    }
    while (count > 1 && digits[count - 1] == '0')
        --count;
    return count;
}

// General format: the shorter of fixed and scientific notation with at most precision significant digits.
std::string FormatGeneral(double value, int precision)
{
    if (!std::isfinite(value))
        return NonFiniteText(value);
    if (value == 0)
        return "0";
    char digits[kMaxFloatDigits + 2];
    int exponent;
    const int count = SignificantDigits(std::fabs(value), precision, digits, exponent);

    // At most a sign, 18 digits, the separator and five zeros, or an exponent of up to four characters.
    char text[48];
    char* out = text;
    if (std::signbit(value))
        *out++ = '-';
    if (exponent >= -5 && exponent < precision) {
        if (exponent >= 0) {
            const int integerDigits = exponent + 1;
            if (count <= integerDigits) {
                out = std::copy(digits, digits + count, out);
                out = std::fill_n(out, integerDigits - count, '0');
            } else {
                out = std::copy(digits, digits + integerDigits, out);
                *out++ = FormatSettings.DecimalSeparator;
                out = std::copy(digits + integerDigits, digits + count, out);
            }
        } else {
            *out++ = '0';
            *out++ = FormatSettings.DecimalSeparator;
            out = std::fill_n(out, -exponent - 1, '0');
            out = std::copy(digits, digits + count, out);
        }
        return std::string(text, out);
    }
    *out++ = digits[0];
    if (count > 1) {
        *out++ = FormatSettings.DecimalSeparator;
        out = std::copy(digits + 1, digits + count, out);
    }
    *out++ = 'E';
    if (exponent < 0)
        *out++ = '-';
    out = std::to_chars(out, text + sizeof text, std::abs(exponent)).ptr;
    return std::string(text, out);
}

// Scientific: d.ddd...E+ddd with precision significant digits and at least three exponent digits.
std::string FormatExponent(double value, int precision)
{
    if (!std::isfinite(value))
        return NonFiniteText(value);
    std::string digits;
    int exponent = 0;
    if (value == 0)
        digits.assign(static_cast<size_t>(precision), '0');
    else
        RoundSignificant(std::fabs(value), precision, digits, exponent);
    std::string result = (value < 0) ? "-" : "";
    result += digits[0];
    if (digits.size() > 1) {
        result += FormatSettings.DecimalSeparator;
        result.append(digits, 1);
    }
    result += exponent < 0 ? "E-" : "E+";
    const std::string e = std::to_string(std::abs(exponent));
    if (e.size() < 3)
        result.append(3 - e.size(), '0');
    result += e;
    return result;
}

// Fixed notation with the given number of decimals, optionally grouping the integer digits in thousands.
// The sign is dropped when the rounded value is zero.
std::string FormatFixed(double value, int decimals, bool thousands)
{
    if (!std::isfinite(value))
        return NonFiniteText(value);
    std::string digits = RoundFixed(std::fabs(value), decimals);
    if (digits.size() < static_cast<size_t>(decimals) + 1)
        digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
    const size_t integerDigits = digits.size() - static_cast<size_t>(decimals);
    const bool negative = value < 0 && digits.find_first_not_of('0') != std::string::npos;

    std::string result = negative ? "-" : "";
    for (size_t i = 0; i < integerDigits; ++i) {
        if (thousands && i > 0 && (integerDigits - i) % 3 == 0)
            result += FormatSettings.ThousandSeparator;
        result += digits[i];
    }
    if (decimals > 0) {
        result += FormatSettings.DecimalSeparator;
        result.append(digits, integerDigits);
    }
    return result;
}

std::string FormatMoney(double value, int decimals)
{
    if (!std::isfinite(value))
        return NonFiniteText(value);
    const std::string amount = FormatFixed(std::fabs(value), decimals, true);
    const bool negative = value < 0 && amount.find_first_of("123456789") != std::string::npos;
    return negative ? "(" + std::string(kCurrencyString) + amount + ")" : kCurrencyString + amount;
}

class Formatter {
public:
    Formatter(const std::string& fmt, const TVarRec* args, size_t count) : fmt_(fmt), args_(args), count_(count) {}

    std::string Run()
    {
        std::string out;
        // No more room than the format itself: a short result stays in the string's own buffer.
        out.reserve(fmt_.size());
        const size_t size = fmt_.size();
        size_t i = 0;
        while (i < size) {
            // Formats are short: a plain scan beats a library search that is set up for each piece.
            size_t percent = i;
            while (percent < size && fmt_[percent] != '%')
                ++percent;
            if (percent > i)
                out.append(fmt_.data() + i, percent - i);
            if (percent == size)
                break;
            i = percent + 1;
            if (i < size && fmt_[i] == '%') {
                out += '%';
                ++i;
                continue;
            }
            i = Specifier(i, out);
        }
        return out;
    }

private:
    [[noreturn]] void Invalid() const
    {
        throw EConvertError("Format '" + fmt_ + "' invalid or incompatible with argument");
    }

    [[noreturn]] void Missing() const { throw EConvertError("No argument for format '" + fmt_ + "'"); }

    const TVarRec& NextArgument()
    {
        if (next_ >= count_)
            Missing();
        return args_[next_++];
    }

    // A number written in the format or "*" taking it from the next argument.
    std::optional<int64_t> Number(size_t& i)
    {
        if (i < fmt_.size() && fmt_[i] == '*') {
            ++i;
            const TVarRec& arg = NextArgument();
            if (arg.VType != vtInteger && arg.VType != vtInt64)
                Invalid();
            if (arg.VInteger < -kMaxFieldSize || arg.VInteger > kMaxFieldSize)
                Invalid();
            return arg.VInteger;
        }
        if (i >= fmt_.size() || fmt_[i] < '0' || fmt_[i] > '9')
            return std::nullopt;
        int64_t n = 0;
        while (i < fmt_.size() && fmt_[i] >= '0' && fmt_[i] <= '9') {
            n = n * 10 + (fmt_[i++] - '0');
            if (n > kMaxFieldSize)
                Invalid();
        }
        return n;
    }

    size_t Specifier(size_t i, std::string& out)
    {
        // The common case, a type letter right after the percent sign, needs no width, index or precision.
        if (i < fmt_.size()) {
            const char c = static_cast<char>(fmt_[i] | 0x20);
            if (c == 'd') {
                const TVarRec& arg = NextArgument();
                if (!IsInteger(arg))
                    Invalid();
                AppendSigned(out, arg.VInteger, -1);
                return i + 1;
            }
            if (c == 's' || c == 'x' || c == 'u') {
                Convert(c, -1, out);
                return i + 1;
            }
        }
        bool leftAlign = false;
        std::optional<int64_t> width = Number(i);
        if (i < fmt_.size() && fmt_[i] == ':') {
            ++i;
            if (!width || *width < 0)
                Invalid();
            next_ = static_cast<size_t>(*width);
            width.reset();
        }
        if (!width) {
            if (i < fmt_.size() && fmt_[i] == '-') {
                leftAlign = true;
                ++i;
            }
            width = Number(i);
        }
        // A negative width taken from an argument aligns left.
        if (width && *width < 0) {
            leftAlign = true;
            width = -*width;
        }
        int64_t precision = -1;
        if (i < fmt_.size() && fmt_[i] == '.') {
            ++i;
            precision = std::max<int64_t>(Number(i).value_or(0), -1);
        }
        if (i >= fmt_.size())
            Invalid();
        const char type = static_cast<char>(fmt_[i] >= 'A' && fmt_[i] <= 'Z' ? fmt_[i] + 32 : fmt_[i]);
        ++i;

        // The text goes straight into the result; a width pads it there afterwards.
        const size_t start = out.size();
        Convert(type, precision, out);
        const size_t length = out.size() - start;
        if (width && static_cast<size_t>(*width) > length) {
            const size_t pad = static_cast<size_t>(*width) - length;
            if (leftAlign)
                out.append(pad, ' ');
            else
                out.insert(start, pad, ' ');
        }
        return i;
    }

    static bool IsInteger(const TVarRec& arg) { return arg.VType == vtInteger || arg.VType == vtInt64; }

    static bool IsFloat(const TVarRec& arg) { return arg.VType == vtExtended || arg.VType == vtCurrency; }

    static double FloatOf(const TVarRec& arg)
    {
        return arg.VType == vtCurrency ? static_cast<double>(arg.VInteger) / 10000.0 : arg.VExtended;
    }

    // Digits with leading zeros up to precision.
    static void AppendDigits(std::string& out, std::string_view digits, int64_t precision)
    {
        if (precision > 0 && static_cast<size_t>(precision) > digits.size())
            out.append(static_cast<size_t>(precision) - digits.size(), '0');
        out += digits;
    }

    // A sign and the digits, with leading zeros up to precision, in one piece where no zeros are needed.
    static void AppendDecimal(std::string& out, uint64_t magnitude, int64_t precision, bool negative = false)
    {
        char buffer[24];
        char* first = buffer;
        if (negative)
            *first++ = '-';
        // The 32-bit conversion is the quicker one, and most numbers fit it.
        const auto r = magnitude <= UINT32_MAX
                           ? std::to_chars(first, buffer + sizeof buffer, static_cast<uint32_t>(magnitude))
                           : std::to_chars(first, buffer + sizeof buffer, magnitude);
        const auto length = static_cast<size_t>(r.ptr - first);
        if (precision > 0 && static_cast<size_t>(precision) > length) {
            out.append(buffer, first);
            out.append(static_cast<size_t>(precision) - length, '0');
            out.append(first, r.ptr);
            return;
        }
        out.append(buffer, r.ptr);
    }

    static void AppendSigned(std::string& out, int64_t value, int64_t precision)
    {
        const bool negative = value < 0;
        AppendDecimal(out, negative ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value), precision,
                      negative);
    }

    static int FloatDigits(int64_t precision, int fallback, int least)
    {
        if (precision < 0)
            return fallback;
        return static_cast<int>(std::clamp<int64_t>(precision, least, kMaxFloatDigits));
    }

    void Convert(char type, int64_t precision, std::string& out)
    {
        const TVarRec& arg = NextArgument();
        switch (type) {
        case 'd':
            if (!IsInteger(arg))
                Invalid();
            AppendSigned(out, arg.VInteger, precision);
            return;
        case 'u':
            if (!IsInteger(arg))
                Invalid();
            AppendDecimal(
                out, arg.VType == vtInteger ? static_cast<uint32_t>(arg.VInteger) : static_cast<uint64_t>(arg.VInteger),
                precision);
            return;
        case 'x':
            if (!IsInteger(arg))
                Invalid();
            AppendDigits(out,
                         arg.VType == vtInteger ? IntToHex(static_cast<int32_t>(arg.VInteger), 1)
                                                : IntToHex(arg.VInteger, 1),
                         precision);
            return;
        case 'e':
            if (!IsFloat(arg))
                Invalid();
            out += FormatExponent(FloatOf(arg), FloatDigits(precision, 15, 1));
            return;
        case 'f':
            if (!IsFloat(arg))
                Invalid();
            out += FormatFixed(FloatOf(arg), FloatDigits(precision, 2, 0), false);
            return;
        case 'g':
            if (!IsFloat(arg))
                Invalid();
            out += FormatGeneral(FloatOf(arg), FloatDigits(precision, 15, 1));
            return;
        case 'n':
            if (!IsFloat(arg))
                Invalid();
            out += FormatFixed(FloatOf(arg), FloatDigits(precision, 2, 0), true);
            return;
        case 'm':
            if (!IsFloat(arg))
                Invalid();
            out += FormatMoney(FloatOf(arg), FloatDigits(precision, kCurrencyDecimals, 0));
            return;
        case 'p':
            if (arg.VType != vtPointer && arg.VType != vtObject && arg.VType != vtClass && arg.VType != vtInterface)
                Invalid();
            out += IntToHex(static_cast<int64_t>(reinterpret_cast<uintptr_t>(arg.VPointer)), 8);
            return;
        case 's': {
            std::string_view text;
            char single = 0;
            std::string wide;
            switch (arg.VType) {
            case vtString:
            case vtAnsiString:
            case vtPChar:
            case vtPWideChar:
            case vtWideString:
                text = arg.VString;
                break;
            case vtChar:
                single = static_cast<char>(arg.VInteger);
                text = std::string_view(&single, 1);
                break;
            case vtWideChar: {
                const char16_t unit = static_cast<char16_t>(arg.VInteger);
                wide = UTF8Encode(std::u16string_view(&unit, 1));
                text = wide;
                break;
            }
            default:
                Invalid();
            }
            if (precision >= 0 && static_cast<size_t>(precision) < text.size())
                text = text.substr(0, static_cast<size_t>(precision));
            out += text;
            return;
        }
        default:
            Invalid();
        }
    }

    const std::string& fmt_;
    const TVarRec* args_;
    size_t count_;
    size_t next_ = 0;
};

} // namespace

std::string FloatToStr(double value)
{
    return FormatGeneral(value, 15);
}

std::string Format(const std::string& fmt, const TVarRec* args, size_t count)
{
    return Formatter(fmt, args, count).Run();
}

std::string Format(const std::string& fmt, std::initializer_list<TVarRec> args)
{
    return Format(fmt, args.begin(), args.size());
}

std::string Format(const std::string& fmt, const std::vector<TVarRec>& args)
{
    return Format(fmt, args.data(), args.size());
}

} // namespace vx
