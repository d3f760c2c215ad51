// Float to text and Format. Digits come from std::to_chars, which never consults the C library's locale;
// a decimal digit exactly halfway is rounded away from zero.
#include "rtl/SysUtils.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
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

// General format: the shorter of fixed and scientific notation with at most precision significant digits.
std::string FormatGeneral(double value, int precision)
{
    if (!std::isfinite(value))
        return NonFiniteText(value);
    if (value == 0)
        return "0";
    std::string digits;
    int exponent;
    RoundSignificant(std::fabs(value), precision, digits, exponent);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string result = std::signbit(value) ? "-" : "";
    if (exponent >= -5 && exponent < precision) {
        if (exponent >= 0) {
            const auto integerDigits = static_cast<size_t>(exponent) + 1;
            if (digits.size() <= integerDigits) {
                result += digits;
                result.append(integerDigits - digits.size(), '0');
            } else {
                result.append(digits, 0, integerDigits);
                result += FormatSettings.DecimalSeparator;
                result.append(digits, integerDigits);
            }
        } else {
            result += '0';
            result += FormatSettings.DecimalSeparator;
            result.append(static_cast<size_t>(-exponent - 1), '0');
            result += digits;
        }
        return result;
    }
    result += digits[0];
    if (digits.size() > 1) {
        result += FormatSettings.DecimalSeparator;
        result.append(digits, 1);
    }
    result += 'E';
    if (exponent < 0)
        result += '-';
    result += std::to_string(std::abs(exponent));
    return result;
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

std::string DecimalDigits(uint64_t magnitude)
{
    char buffer[24];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, magnitude);
    return std::string(buffer, r.ptr);
}

class Formatter {
public:
    Formatter(const std::string& fmt, const TVarRec* args, size_t count) : fmt_(fmt), args_(args), count_(count) {}

    std::string Run()
    {
        std::string out;
        out.reserve(fmt_.size() + 16);
        size_t i = 0;
        while (i < fmt_.size()) {
            const size_t percent = fmt_.find('%', i);
            if (percent == std::string::npos) {
                out.append(fmt_, i, std::string::npos);
                break;
            }
            out.append(fmt_, i, percent - i);
            i = percent + 1;
            if (i < fmt_.size() && fmt_[i] == '%') {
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

        std::string text = Convert(type, precision);
        if (width && static_cast<size_t>(*width) > text.size()) {
            const size_t pad = static_cast<size_t>(*width) - text.size();
            if (leftAlign)
                text.append(pad, ' ');
            else
                text.insert(0, pad, ' ');
        }
        out += text;
        return i;
    }

    static bool IsInteger(const TVarRec& arg) { return arg.VType == vtInteger || arg.VType == vtInt64; }

    static bool IsFloat(const TVarRec& arg) { return arg.VType == vtExtended || arg.VType == vtCurrency; }

    static double FloatOf(const TVarRec& arg)
    {
        return arg.VType == vtCurrency ? static_cast<double>(arg.VInteger) / 10000.0 : arg.VExtended;
    }

    static std::string PadDigits(std::string digits, int64_t precision)
    {
        if (precision > 0 && static_cast<size_t>(precision) > digits.size())
            digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
        return digits;
    }

    static int FloatDigits(int64_t precision, int fallback, int least)
    {
        if (precision < 0)
            return fallback;
        return static_cast<int>(std::clamp<int64_t>(precision, least, kMaxFloatDigits));
    }

    std::string Convert(char type, int64_t precision)
    {
        const TVarRec& arg = NextArgument();
        switch (type) {
        case 'd': {
            if (!IsInteger(arg))
                Invalid();
            const bool negative = arg.VInteger < 0;
            const uint64_t magnitude =
                negative ? ~static_cast<uint64_t>(arg.VInteger) + 1 : static_cast<uint64_t>(arg.VInteger);
            return (negative ? "-" : "") + PadDigits(DecimalDigits(magnitude), precision);
        }
        case 'u':
            if (!IsInteger(arg))
                Invalid();
            return PadDigits(DecimalDigits(arg.VType == vtInteger ? static_cast<uint32_t>(arg.VInteger)
                                                                  : static_cast<uint64_t>(arg.VInteger)),
                             precision);
        case 'x':
            if (!IsInteger(arg))
                Invalid();
            return PadDigits(arg.VType == vtInteger ? IntToHex(static_cast<int32_t>(arg.VInteger), 1)
                                                    : IntToHex(arg.VInteger, 1),
                             precision);
        case 'e':
            if (!IsFloat(arg))
                Invalid();
            return FormatExponent(FloatOf(arg), FloatDigits(precision, 15, 1));
        case 'f':
            if (!IsFloat(arg))
                Invalid();
            return FormatFixed(FloatOf(arg), FloatDigits(precision, 2, 0), false);
        case 'g':
            if (!IsFloat(arg))
                Invalid();
            return FormatGeneral(FloatOf(arg), FloatDigits(precision, 15, 1));
        case 'n':
            if (!IsFloat(arg))
                Invalid();
            return FormatFixed(FloatOf(arg), FloatDigits(precision, 2, 0), true);
        case 'm':
            if (!IsFloat(arg))
                Invalid();
            return FormatMoney(FloatOf(arg), FloatDigits(precision, kCurrencyDecimals, 0));
        case 'p':
            if (arg.VType != vtPointer && arg.VType != vtObject && arg.VType != vtClass && arg.VType != vtInterface)
                Invalid();
            return IntToHex(static_cast<int64_t>(reinterpret_cast<uintptr_t>(arg.VPointer)), 8);
        case 's': {
            std::string text;
            switch (arg.VType) {
            case vtString:
            case vtAnsiString:
            case vtPChar:
            case vtPWideChar:
            case vtWideString:
                text = arg.VString;
                break;
            case vtChar:
                text.assign(1, static_cast<char>(arg.VInteger));
                break;
            case vtWideChar: {
                const char16_t unit = static_cast<char16_t>(arg.VInteger);
                text = UTF8Encode(std::u16string_view(&unit, 1));
                break;
            }
            default:
                Invalid();
            }
            if (precision >= 0 && static_cast<size_t>(precision) < text.size())
                text.resize(static_cast<size_t>(precision));
            return text;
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
