// Byte-string routines, integer and float conversions, and UTF-8 <-> UTF-16.
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace vx {

namespace {

// Handles ASCII letters only and ignores the locale, so bytes from 0x80 up, including those of a
// UTF-8 sequence, come back unchanged.
unsigned char FoldUpper(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

// Control characters count as blank as well. The cast matters where char is signed: a byte such as
// 0xE9 would be negative there and pass for a blank.
bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

// Parses an integer whose magnitude in decimal may not exceed posMax (positive) or negMax (negative) and whose
// hexadecimal form may use up to hexMax; the bits of the result are returned in value.
bool ParseInteger(std::string_view s, uint64_t posMax, uint64_t negMax, uint64_t hexMax, uint64_t& value)
{
    size_t i = 0;
    // Only leading spaces and tabs are skipped; a trailing blank reaches the digit loop and makes
    // the parse fail.
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    bool hex = false;
    // The prefix comes after the sign, so "-$10" gives -16.
    if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Refuses empty text, a lone sign and a bare prefix such as "0x", which would otherwise yield
    // zero.
    if (i == s.size())
        return false;
    uint64_t magnitude = 0;
    const uint64_t limit = hex ? hexMax : (negative ? negMax : posMax);
    const unsigned base = hex ? 16 : 10;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        // Testing before the multiplication keeps magnitude from wrapping. With limit 2147483647
        // and magnitude 214748364, digit 7 gives 2147483640 / 10 = 214748364 and passes, while
        // digit 8 gives 214748363 and is refused. The limit must be at least 15, or the
        // subtraction itself could wrap.
        if (magnitude > (limit - digit) / base)
            return false;
        magnitude = magnitude * base + digit;
    }
    // Negates in unsigned arithmetic, so a magnitude of 2^63 becomes the bits of the lowest
    // int64_t without signed overflow.
    value = negative ? (~magnitude + 1) : magnitude;
    return true;
}

[[noreturn]] void RaiseNotInteger(const std::string& s)
{
    throw EConvertError("'" + s + "' is not a valid integer value");
}

[[noreturn]] void RaiseNotFloat(const std::string& s)
{
    throw EConvertError("'" + s + "' is not a valid floating point value");
}

locale_t ClassicLocale()
{
    // Created on the first call and kept until the process ends; initialisation of a local static
    // is thread-safe.
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return classic;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    // The size test must come first, because this form of std::equal reads as many bytes from b as
    // a holds.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return FoldUpper(static_cast<unsigned char>(x)) == FoldUpper(static_cast<unsigned char>(y));
           });
}

// Windows-1252 code points of the bytes 0x80..0x9F; the five unassigned bytes keep their own value.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Length of the valid UTF-8 sequence at the start of s and its code point, or 0 when it is not one.
size_t DecodeSequence(std::string_view s, size_t i, char32_t& cp)
{
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    // The sequence starts at i, which must be below s.size(). On a return of 0, cp may be unset or
    // half built, so callers must not use it.
    const unsigned char b0 = at(i);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t length;
    unsigned char lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII characters.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        // Narrows the second byte: after 0xE0 anything below 0xA0 would be an overlong form, and
        // after 0xED anything above 0x9F would encode a surrogate.
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F would
        // pass U+10FFFF.
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (s.size() - i < length)
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char b = at(i + k);
        if (b < lo || b > hi)
            return 0;
        // The narrowed range applies to the second byte only; later bytes may be anything from
        // 0x80 to 0xBF.
        lo = 0x80;
        hi = 0xBF;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 and then to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    return length;
}

// Does not check cp: the caller must pass a value up to 0x10FFFF that is not a surrogate, which
// UTF8Encode ensures by replacing lone surrogates first.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

// Positions count bytes from 1. An index below 1 is moved to 1 without shortening count, so
// Copy("hello", -2, 3) gives "hel".
std::string Copy(const std::string& s, int64_t index, int64_t count)
{
    if (index < 1)
        index = 1;
    const auto length = static_cast<int64_t>(s.size());
    if (index > length || count <= 0)
        return {};
    // Clamping against the remaining length avoids computing index + count, which could overflow
    // for a huge count. For "hello" with index 4 and count 10, the remainder is 5 - 4 + 1 = 2 and
    // the result is "lo".
    return s.substr(static_cast<size_t>(index - 1), static_cast<size_t>(std::min(count, length - index + 1)));
}

// Returns a byte position counted from 1 at the start of s, not from offset, with 0 for no match.
// An empty substr is never found.
int32_t Pos(const std::string& substr, const std::string& s, int32_t offset)
{
    if (substr.empty() || offset < 1 || static_cast<size_t>(offset) > s.size())
        return 0;
    const size_t found = s.find(substr, static_cast<size_t>(offset - 1));
    return found == std::string::npos ? 0 : static_cast<int32_t>(found + 1);
}

void Delete(std::string& s, int64_t index, int64_t count)
{
    const auto length = static_cast<int64_t>(s.size());
    // Unlike Copy, an index below 1 is not moved to 1; the string is left as it is.
    if (index < 1 || index > length || count <= 0)
        return;
    s.erase(static_cast<size_t>(index - 1), static_cast<size_t>(std::min(count, length - index + 1)));
}

void Insert(const std::string& source, std::string& s, int64_t index)
{
    // An index out of range is pulled to the nearest end, so 0 prepends and anything past size + 1
    // appends.
    index = std::clamp<int64_t>(index, 1, static_cast<int64_t>(s.size()) + 1);
    s.insert(static_cast<size_t>(index - 1), source);
}

std::string Trim(const std::string& s)
{
    return TrimRight(TrimLeft(s));
}

std::string TrimLeft(const std::string& s)
{
    size_t first = 0;
    while (first < s.size() && IsBlank(s[first]))
        ++first;
    return s.substr(first);
}

std::string TrimRight(const std::string& s)
{
    size_t last = s.size();
    while (last > 0 && IsBlank(s[last - 1]))
        --last;
    return s.substr(0, last);
}

std::string UpperCase(const std::string& s)
{
    std::string result = s;
    for (char& c : result)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return result;
}

std::string LowerCase(const std::string& s)
{
    std::string result = s;
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return result;
}

// Orders by unsigned byte value, and a string sorts after its own prefix. Callers may rely only on
// the sign: "a" against "c" gives -2, while a mere length difference gives -1 or 1.
int32_t CompareStr(const std::string& s1, const std::string& s2)
{
    const size_t common = std::min(s1.size(), s2.size());
    for (size_t i = 0; i < common; ++i) {
        const int diff = static_cast<unsigned char>(s1[i]) - static_cast<unsigned char>(s2[i]);
        if (diff != 0)
            return diff;
    }
    return s1.size() < s2.size() ? -1 : (s1.size() > s2.size() ? 1 : 0);
}

int32_t CompareText(const std::string& s1, const std::string& s2)
{
    const size_t common = std::min(s1.size(), s2.size());
    for (size_t i = 0; i < common; ++i) {
        // Folding to upper case decides where punctuation between the two letter ranges sorts: "a"
        // counts as 65 and so comes before "_" at 95.
        const int diff = FoldUpper(static_cast<unsigned char>(s1[i])) - FoldUpper(static_cast<unsigned char>(s2[i]));
        if (diff != 0)
            return diff;
    }
    return s1.size() < s2.size() ? -1 : (s1.size() > s2.size() ? 1 : 0);
}

bool SameStr(const std::string& s1, const std::string& s2)
{
    return s1 == s2;
}

bool SameText(const std::string& s1, const std::string& s2)
{
    return EqualsIgnoringCase(s1, s2);
}

std::string IntToStr(int64_t value)
{
    return std::to_string(value);
}

namespace {
std::string HexDigits(uint64_t value, int32_t digits)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    // Sixteen digits are enough for 64 bits at four bits each.
    char buffer[16];
    int n = 0;
    // The body runs at least once, so zero yields "0". Digits are collected lowest first and
    // reversed when appended below.
    do {
        buffer[n++] = hex[value & 15];
        value >>= 4;
    } while (value != 0);
    std::string result;
    // digits is a minimum width, so longer values are not cut: 255 with digits 4 gets two zeros
    // and becomes "00FF". Padding stops at a total width of 64.
    if (digits > n)
        result.assign(static_cast<size_t>(std::min(digits, 64) - n), '0');
    while (n > 0)
        result += buffer[--n];
    return result;
}
} // namespace

std::string IntToHex(int32_t value, int32_t digits)
{
    // Going through uint32_t prevents sign extension: -1 gives eight F digits, not sixteen.
    return HexDigits(static_cast<uint32_t>(value), digits);
}

std::string IntToHex(int64_t value, int32_t digits)
{
    return HexDigits(static_cast<uint64_t>(value), digits);
}

bool TryStrToInt(const std::string& s, int32_t& value)
{
    uint64_t bits;
    // The negative limit is one larger so that -2147483648 parses. Hexadecimal may fill all 32
    // bits, so "$FFFFFFFF" is accepted and becomes -1 in the cast below.
    if (!ParseInteger(s, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, bits))
        return false;
    value = static_cast<int32_t>(static_cast<uint32_t>(bits));
    return true;
}

// Throws EConvertError on bad input. RaiseNotInteger does not return, so value is set whenever the
// return is reached.
int32_t StrToInt(const std::string& s)
{
    int32_t value;
    if (!TryStrToInt(s, value))
        RaiseNotInteger(s);
    return value;
}

int32_t StrToIntDef(const std::string& s, int32_t defaultValue)
{
    int32_t value;
    return TryStrToInt(s, value) ? value : defaultValue;
}

// Leaves value untouched on failure, as TryStrToInt does.
bool TryStrToInt64(const std::string& s, int64_t& value)
{
    uint64_t bits;
    if (!ParseInteger(s, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, UINT64_MAX, bits))
        return false;
    value = static_cast<int64_t>(bits);
    return true;
}

int64_t StrToInt64(const std::string& s)
{
    int64_t value;
    if (!TryStrToInt64(s, value))
        RaiseNotInteger(s);
    return value;
}

int64_t StrToInt64Def(const std::string& s, int64_t defaultValue)
{
    int64_t value;
    return TryStrToInt64(s, value) ? value : defaultValue;
}

bool TryStrToFloat(const std::string& s, double& value)
{
    size_t first = 0, last = s.size();
    // Blanks are dropped at both ends here, control characters included, whereas the integer
    // parser tolerates leading spaces and tabs only.
    while (first < last && IsBlank(s[first]))
        ++first;
    while (last > first && IsBlank(s[last - 1]))
        --last;
    const std::string_view text(s.data() + first, last - first);

    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::string_view body = text.substr(i);
    // The special names are matched before the digit check, which would refuse them. A sign is
    // accepted before NAN but has no effect.
    if (EqualsIgnoringCase(body, "NAN")) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (EqualsIgnoringCase(body, "INF")) {
        value = negative ? -HUGE_VAL : HUGE_VAL;
        return true;
    }

    // Checks the shape digits [separator digits] [E [sign] digits] and rewrites it with "." for the parser.
    std::string number;
    number.reserve(text.size());
    if (negative)
        number += '-';
    size_t mantissaDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        number += text[i++];
        ++mantissaDigits;
    }
    // Only the separator from FormatSettings is accepted; when that is a comma, "1.5" fails at the
    // end-of-text check.
    if (i < text.size() && text[i] == FormatSettings.DecimalSeparator) {
        number += '.';
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            number += text[i++];
            ++mantissaDigits;
        }
    }
    // Digits are counted on both sides of the separator, so ".5" and "5." pass but a lone
    // separator does not.
    if (mantissaDigits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        number += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            number += text[i++];
        size_t exponentDigits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            number += text[i++];
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return false;
    }
    if (i != text.size())
        return false;

    char* end = nullptr;
    // The fixed "C" locale makes the parser expect the "." written above, whatever locale the
    // process has set.
    const double parsed = strtod_l(number.c_str(), &end, ClassicLocale());
    if (end != number.c_str() + number.size())
        return false;
    // Overflow is refused; underflow keeps the nearest denormal or zero.
    if (std::isinf(parsed))
        return false;
    value = parsed;
    return true;
}

double StrToFloat(const std::string& s)
{
    double value;
    if (!TryStrToFloat(s, value))
        RaiseNotFloat(s);
    return value;
}

double StrToFloatDef(const std::string& s, double defaultValue)
{
    double value;
    return TryStrToFloat(s, value) ? value : defaultValue;
}

std::string AnsiCharToUTF8(uint8_t code)
{
    // Outside 0x80..0x9F a Windows-1252 byte equals its code point. Code 0x80 maps to U+20AC and
    // comes back as the three bytes E2 82 AC.
    const char16_t unit = (code >= 0x80 && code <= 0x9F) ? kWindows1252High[code - 0x80] : static_cast<char16_t>(code);
    return UTF8Encode(std::u16string_view(&unit, 1));
}

std::string UTF8ToAnsi(std::string_view s)
{
    std::string result;
    result.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        const size_t length = DecodeSequence(s, i, cp);
        if (length == 0) {
            // A byte that starts no valid sequence is copied as it is and decoding resumes at the
            // next one, so text already in Windows-1252 mostly survives.
            result += s[i++];
            continue;
        }
        i += length;
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            result += static_cast<char>(cp);
            continue;
        }
        // A code point without a Windows-1252 byte becomes a single "?", however many UTF-8 bytes
        // it took. U+20AC matches at k = 0 and gives 0x80.
        char code = '?';
        for (int k = 0; k < 32; ++k) {
            if (kWindows1252High[k] == cp) {
                code = static_cast<char>(0x80 + k);
                break;
            }
        }
        result += code;
    }
    return result;
}

std::u16string UTF8Decode(std::string_view s)
{
    std::u16string result;
    result.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        const size_t length = DecodeSequence(s, i, cp);
        if (length == 0) {
            const auto b = static_cast<unsigned char>(s[i]);
            // An invalid byte is read as one Windows-1252 character, so a truncated E2 82 yields
            // U+00E2 and U+201A.
            result += (b >= 0x80 && b <= 0x9F) ? kWindows1252High[b - 0x80] : static_cast<char16_t>(b);
            ++i;
            continue;
        }
        i += length;
        if (cp >= 0x10000) {
            // Splits the 20 bits left after the subtraction into a surrogate pair: U+1F600 leaves
            // 0xF600, giving D83D and DE00.
            cp -= 0x10000;
            result += static_cast<char16_t>(0xD800 + (cp >> 10));
            result += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            result += static_cast<char16_t>(cp);
        }
    }
    return result;
}

std::string UTF8Encode(std::u16string_view s)
{
    std::string result;
    result.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        // Testing i + 1 first keeps a high surrogate at the end of the text from reading past it.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A surrogate without its partner has no valid UTF-8 form, so U+FFFD takes its place.
            cp = 0xFFFD;
        }
        AppendUtf8(result, cp);
    }
    return result;
}

} // namespace vx
