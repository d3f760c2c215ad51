/*
 * Provides small helpers for integer sizes, stream lines, numbers and colours in text, whole files
 * and component streams. TryStrToFloat judges a whole string and reports failure, while
 * ParseInteger and ParseFloat move the caller's pointer forward and stop at the first character
 * they cannot use. Both float parsers gather the digits as one whole number and scale it by a
 * power of ten at the end. Apart from the table of GetSqrt255Array, nothing is kept between calls.
 */
#include "engine/base/GLUtils.h"

#include "engine/base/ApplicationFileIO.h"
#include "engine/base/GLCrossPlatform.h"
#include "rtl/ClassesFiler.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace vx {

namespace {

// Exponent digits beyond this change nothing: the power of ten is already out of range.
constexpr int64_t ExponentLimit = 100000;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int64_t AddExponentDigit(int64_t e, char c)
{
    // The cap also prevents overflow: from 100000 the next step reaches at most 1000009 before it
    // is cut back.
    return std::min<int64_t>(e * 10 + (c - '0'), ExponentLimit);
}

// The plain file-system test, for the names CreateFileStream finds on disk (Windows-style names included).
bool FileExistsOnDisk(const std::string& fileName)
{
    return FileExists(ResolveStoredFileName(fileName));
}

Extended PowerOfTen(int64_t power)
{
    // Going through exp and log can leave a small rounding error, so the parsers skip this call
    // when the power is zero.
    return std::exp(static_cast<Extended>(power) * std::log(static_cast<Extended>(10)));
}

} // namespace

void WordToIntegerArray(const uint16_t* Source, int32_t* Dest, uint32_t Count)
{
    for (uint32_t i = 0; i < Count; ++i)
        Dest[i] = Source[i];
}

int32_t RoundUpToPowerOf2(int32_t value)
{
    // 2^30 is the largest power of two an int32_t holds; one more doubling would overflow.
    if (value > (1 << 30))
        throw EGLUtilsException(Format("RoundUpToPowerOf2: %d is out of range", {value}));
    int32_t result = 1;
    while (result < value)
        result <<= 1;
    return result;
}

int32_t RoundDownToPowerOf2(int32_t value)
{
    if (value <= 0)
        return 1;
    // Halving ends at 1 at the latest, as value is at least 1 here; 100 gives 64.
    int32_t result = 1 << 30;
    while (result > value)
        result >>= 1;
    return result;
}

bool IsPowerOf2(int32_t value)
{
    // Subtracting one flips the lowest set bit and those below it, so the AND is zero only for a
    // single bit: 8 & 7 is 0, 12 & 11 is 8.
    return value > 0 && (value & (value - 1)) == 0;
}

std::string ReadCRLFString(TStream& aStream)
{
    std::string result;
    char c;
    while (aStream.Read(&c, 1) == 1) {
        result += c;
        // Only the pair ends a line; a lone CR or LF stays in the text. An empty line and the end
        // of the stream both return an empty string.
        if (result.size() >= 2 && result[result.size() - 2] == '\r' && c == '\n') {
            result.resize(result.size() - 2);
            break;
        }
    }
    return result;
}

void WriteCRLFString(TStream& aStream, const std::string& aString)
{
    aStream.WriteBuffer(aString.data(), static_cast<int64_t>(aString.size()));
    aStream.WriteBuffer("\r\n", 2);
}

bool TryStrToFloat(const std::string& strValue, Extended& val)
{
    if (strValue.empty())
        return false;
    auto n = static_cast<int64_t>(strValue.size());
    while (n > 0 && strValue[static_cast<size_t>(n - 1)] == ' ')
        --n;
    // Positions are 1-based, as the scale arithmetic counts them.
    auto at = [&](int64_t i) { return strValue[static_cast<size_t>(i - 1)]; };
    Extended accumulator = 0;
    // The position of the first fraction digit; n + 1 stands for a number without a fraction.
    int64_t separator = n + 1;
    bool separatorSeen = false;
    int64_t exponent = 0;
    int64_t end = n;
    for (int64_t i = 1; i <= n; ++i) {
        const char c = at(i);
        if (IsDigit(c)) {
            accumulator = accumulator * 10 + (c - '0');
        } else if (c == ' ') {
            // Blanks pass while the value is still zero, as before the number; "1 2" fails.
            if (accumulator != 0)
                return false;
        } else if (c == '+' || c == '-') {
            if (i != 1)
                return false;
        } else if (c == '.' || c == ',') {
            if (separatorSeen)
                return false;
            separatorSeen = true;
            separator = i + 1;
        } else if (c == 'E' || c == 'e') {
            if (i == n)
                return false;
            int64_t j = i + 1;
            bool negative = false;
            if (at(j) == '+' || at(j) == '-') {
                negative = at(j) == '-';
                ++j;
            }
            int64_t e = 0;
            for (; j <= n; ++j) {
                if (!IsDigit(at(j)))
                    return false;
                e = AddExponentDigit(e, at(j));
            }
            // The exponent negated, less one. The one makes up for end, which is now the position
            // of the E and not of the last digit.
            exponent = negative ? e - 1 : -e - 1;
            if (i < separator)
                separator = i;
            end = i;
            break;
        } else {
            return false;
        }
    }
    // Counts the decimal places to shift. "12.5" gives 4 - 4 + 0 + 1 = 1, so 125 becomes 12.5;
    // "1.5e2" gives 4 - 3 - 3 + 1 = -1, so 15 becomes 150.
    const int64_t scale = end - separator + exponent + 1;
    if (strValue[0] == '-')
        accumulator = -accumulator;
    val = scale != 0 ? accumulator * PowerOfTen(-scale) : accumulator;
    return true;
}

Extended StrToFloatDef(const std::string& strValue, Extended defValue)
{
    Extended value;
    return TryStrToFloat(strValue, value) ? value : defValue;
}

bool TryStringToColorAdvanced(const std::string& Str, TColor& OutColor)
{
    int32_t value;
    if (TryStrToInt(Str, value)) {
        OutColor = value;
        return true;
    }
    if (ColorIdentToColor(Str, OutColor))
        return true;
    // The remaining forms are rewritten to a colour identifier: "clrRed" loses its third
    // character, "Red" gains a prefix, and both become "clRed".
    std::string ident = Str;
    if (TextStartsWith("clr", ident))
        vx::Delete(ident, 3, 1);
    else
        ident = "cl" + ident;
    return ColorIdentToColor(ident, OutColor);
}

TColor StringToColorAdvancedSafe(const std::string& Str, TColor Default)
{
    TColor color;
    return TryStringToColorAdvanced(Str, color) ? color : Default;
}

TColor StringToColorAdvanced(const std::string& Str)
{
    TColor color;
    if (!TryStringToColorAdvanced(Str, color))
        throw EGLUtilsException(Format("'%s' is not a valid color format!", {Str}));
    return color;
}

namespace {

// Moves p to the next sign or digit (or the terminator); true when a number may follow.
bool SkipToNumber(const char*& p)
{
    while (*p != 0 && *p != '+' && *p != '-' && !IsDigit(*p))
        ++p;
    return *p != 0;
}

// Consumes an optional sign; true for '-'.
bool ReadSign(const char*& p)
{
    if (*p == '+' || *p == '-')
        return *p++ == '-';
    return false;
}

} // namespace

int32_t ParseInteger(const char*& p)
{
    if (p == nullptr || !SkipToNumber(p))
        return 0;
    const bool negative = ReadSign(p);
    // Unsigned, because signed overflow would be undefined; 4294967295 comes out as -1.
    uint32_t value = 0;
    while (IsDigit(*p))
        value = value * 10 + static_cast<uint32_t>(*p++ - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}

Extended ParseFloat(const char*& p)
{
    if (p == nullptr || !SkipToNumber(p))
        return 0;
    const bool negative = ReadSign(p);
    Extended accumulator = 0;
    int64_t power = 0;
    while (IsDigit(*p))
        accumulator = accumulator * 10 + (*p++ - '0');
    if (*p == '.') {
        ++p;
        while (IsDigit(*p)) {
            accumulator = accumulator * 10 + (*p++ - '0');
            // Each fraction digit lowers the power by one: "1.25e1" gathers 125 at power -2, the
            // exponent raises it to -1, and the result is 12.5.
            power = std::max<int64_t>(power - 1, -ExponentLimit);
        }
    }
    if (*p == 'E' || *p == 'e') {
        ++p;
        const bool negativeExponent = ReadSign(p);
        int64_t e = 0;
        while (IsDigit(*p))
            e = AddExponentDigit(e, *p++);
        power += negativeExponent ? -e : e;
    }
    if (power != 0)
        accumulator *= PowerOfTen(power);
    return negative ? -accumulator : accumulator;
}

void ReadSemicolonNumbers(std::string text, std::span<float> values)
{
    if (values.empty())
        return;
    for (size_t i = 0; i + 1 < values.size(); ++i) {
        // With three values, "1;2" gives 1, 0 and 2: the second finds no ';' and leaves the text
        // for the last.
        const int32_t p = Pos(";", text);
        if (p > 0) {
            values[i] = static_cast<float>(StrToFloat(Copy(text, 1, p - 1)));
            Delete(text, 1, p);
        } else {
            values[i] = 0;
        }
    }
    // Surplus numbers end up here: "1;2;3;4" for three values leaves "3;4", which raises after the
    // earlier values have been written.
    values.back() = static_cast<float>(StrToFloat(text));
}

void SaveAnsiStringToFile(const std::string& fileName, const std::string& data)
{
    SaveFileStream(fileName, [&data](TStream& stream) {
        if (!data.empty())
            stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    });
}

std::string LoadAnsiStringFromFile(const std::string& fileName)
{
    // Tested first so that a missing file gives an empty string without an attempt to open it.
    if (!FileExistsOnDisk(fileName))
        return {};
    std::unique_ptr<TStream> stream(CreateFileStream(fileName, fmOpenRead | fmShareDenyNone));
    std::string result(static_cast<size_t>(stream->Size()), '\0');
    if (!result.empty())
        stream->ReadBuffer(result.data(), static_cast<int64_t>(result.size()));
    return result;
}

int64_t SizeOfFile(const std::string& fileName)
{
    if (!FileExistsOnDisk(fileName))
        return 0;
    std::unique_ptr<TStream> stream(CreateFileStream(fileName, fmOpenRead | fmShareDenyNone));
    return stream->Size();
}

void SaveComponentToFile(TComponent* Component, const std::string& FileName, bool AsText)
{
    SaveFileStream(FileName, [Component, AsText](TStream& stream) {
        if (AsText) {
            TMemoryStream binary;
            WriteComponentToStream(binary, Component);
            // Writing left the position at the end, and the conversion reads from the current
            // position.
            binary.SetPosition(0);
            ObjectBinaryToText(binary, stream);
        } else {
            WriteComponentToStream(stream, Component);
        }
    });
}

void LoadComponentFromFile(TComponent* Component, const std::string& FileName, bool AsText)
{
    std::unique_ptr<TStream> stream(CreateFileStream(FileName, fmOpenRead));
    if (AsText) {
        TMemoryStream binary;
        // The component reader takes the binary form, so text is converted in memory first.
        ObjectTextToBinary(*stream, binary);
        binary.SetPosition(0);
        ReadComponentFromStream(binary, Component);
    } else {
        ReadComponentFromStream(*stream, Component);
    }
}

PSqrt255Array GetSqrt255Array()
{
    static TSqrt255Array table{};
    static std::once_flag built;
    // Threads that arrive during the first call wait here until the table is complete.
    std::call_once(built, [] {
        for (int i = 0; i < 256; ++i) {
            // For i = 64 the root is about 0.501, times 255 about 127.7, stored as 127.
            const auto root = static_cast<float>(std::sqrt(i * (1.0 / 255)));
            table[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<int>(static_cast<double>(root) * 255));
        }
        // Set outright, so that rounding cannot leave the last entry at 254.
        table[255] = 255;
    });
    // Callers share this one table, so a write through the pointer would show up for all of them.
    return &table;
}

} // namespace vx
