// The text form of component streams ("object Name: TClass" … "end") and the resource forms.
#include "rtl/ClassesFiler.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

namespace vx {

namespace {

// Converts component streams between their binary form and the text form, in both directions. From
// binary, TBinaryToText pulls tagged values out of a TReader and appends text to one string, which
// goes to the output once the whole root object has been read. From text, TTextToBinary works on
// the fully loaded text as a recursive-descent parser with one token of lookahead and feeds a
// TWriter while it parses. Both classes recurse through objects, properties and values with a
// depth count that MaxNesting bounds. The resource functions put the same conversions behind a
// resource header, and TestStreamFormat tells the forms apart by their first bytes.
constexpr int MaxNesting = 1000;
const char* const LineBreak = "\r\n";

[[noreturn]] void InvalidFormat()
{
    throw EReadError("Invalid stream format");
}

std::string Indent(int level)
{
    return std::string(static_cast<size_t>(level) * 2, ' ');
}

// The shortest text that reads back to the same value; infinities are "inf" and "-inf", every NaN "nan".
template <class T> std::string ShortestFloat(T value, T (*parse)(const char*, char**))
{
    // NaN has to leave before the loop below, since it compares unequal to itself and no precision
    // would ever match.
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buf[64];
    // Tries one significant digit, then two, and so on until the text parses back to the value.
    // The parse function belongs to T, so the float nearest 0.1 stops at "0.1" instead of showing
    // the digits it gains when widened to long double.
    for (int precision = 1; precision <= 21; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*Lg", precision, static_cast<long double>(value));
        if (parse(buf, nullptr) == value)
            break;
    }
    std::string s = buf;
    size_t e = s.find('e');
    if (e != std::string::npos) {
        std::string mantissa = s.substr(0, e);
        std::string exponent = s.substr(e + 1);
        bool negative = !exponent.empty() && exponent[0] == '-';
        if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+'))
            exponent.erase(0, 1);
        // Drops the zero padding of the exponent but keeps at least one digit. So 1.5e-07 becomes
        // 1.5E-7, and 100, which prints as 1e+02 at precision 1, becomes 1E2.
        exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
        s = mantissa + "E" + (negative ? "-" : "") + exponent;
    } else if (s.find('.') == std::string::npos) {
        // Without a point or an exponent the tokenizer would take the text for an integer and the
        // value would come back with an integer tag, so 5 is written as 5.0.
        s += ".0";
    }
    return s;
}

long double ParseLongDouble(const char* s, char** end)
{
    return std::strtold(s, end);
}

double ParseDouble(const char* s, char** end)
{
    return std::strtod(s, end);
}

float ParseFloat(const char* s, char** end)
{
    return std::strtof(s, end);
}

std::string CurrencyText(int64_t scaled)
{
    bool negative = scaled < 0;
    // The sign is taken off in unsigned arithmetic because the lowest int64_t has no positive
    // counterpart. For -12500 the magnitude is 12500, the whole part 1 and the fraction 2500,
    // which loses its trailing zeros and gives "-1.25".
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
    std::string s = std::to_string(magnitude / 10000);
    uint64_t fraction = magnitude % 10000;
    if (fraction != 0) {
        char buf[8];
        // Padding to four digits keeps the zeros right behind the point: 500 stands for 0.05 and
        // prints as "0500", then "05". No ".0" is needed for whole amounts, since the suffix the
        // caller appends already makes the token a float.
        std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(fraction));
        std::string f = buf;
        f.erase(f.find_last_not_of('0') + 1);
        s += "." + f;
    }
    return (negative ? "-" : "") + s;
}

// One character of a string in the text form: a UTF-16 unit, or an 8-bit byte written as it is.
struct TTextUnit {
    uint32_t Code;
    // True for a byte that stands between quotes, false for a # code. The parser relies on this: a
    // code of 128 or more that isn't raw is what turns the whole string into UTF-8.
    bool Raw;
};

// Writes runs of printable units between quotes and every other unit as # and its decimal code, so
// a, line feed, b becomes 'a'#10'b'. More than 64 units start on a line of their own and are split
// every 64 with " +", which WriteStringValue joins again; 130 units take three lines.
void QuoteUnits(const std::vector<TTextUnit>& units, std::string& out, int indent)
{
    if (units.empty()) {
        out += "''";
        return;
    }
    const size_t lineUnits = 64;
    if (units.size() > lineUnits)
        out += LineBreak + Indent(indent + 1);
    bool quoted = false;
    for (size_t i = 0; i < units.size(); ++i) {
        if (i > 0 && i % lineUnits == 0) {
            if (quoted)
                out += '\'';
            quoted = false;
            out += " +";
            out += LineBreak + Indent(indent + 1);
        }
        const TTextUnit& u = units[i];
        // Control codes can't stand between quotes, because the tokenizer ends a string with an
        // error at a line break. Codes from 128 up are literal only as raw bytes; as UTF-16 units
        // they would not fit the single char appended below.
        bool literal = u.Code >= 32 && (u.Code < 128 || u.Raw);
        if (literal) {
            if (!quoted)
                out += '\'';
            quoted = true;
            if (u.Code == '\'')
                out += "''";
            else
                out += static_cast<char>(u.Code);
        } else {
            if (quoted)
                out += '\'';
            quoted = false;
            out += "#" + std::to_string(u.Code);
        }
    }
    if (quoted)
        out += '\'';
}

// Each method consumes exactly one object or value from the reader and appends its text to out,
// leaving the reader at whatever follows. The nesting level serves both as the indentation and as
// the recursion bound.
class TBinaryToText {
public:
    explicit TBinaryToText(TReader& reader) : r_(reader) {}

    void Object(int level)
    {
        if (level > MaxNesting)
            InvalidFormat();
        uint8_t flags;
        int childPos;
        r_.ReadPrefix(flags, childPos);
        out += Indent(level);
        // The text form has one leading word per object, and inherited is tested first, so it is
        // the word used when both bits are set.
        out += (flags & ffInherited) ? "inherited " : (flags & ffInline) ? "inline " : "object ";
        std::string className = r_.ReadStr();
        std::string name = r_.ReadStr();
        if (!name.empty())
            out += name + ": ";
        out += className;
        if (flags & ffChildPos)
            out += " [" + std::to_string(childPos) + "]";
        out += LineBreak;
        // Two lists follow the header, first the properties and then the children. Each has its
        // own terminator, which the ReadListEnd after its loop takes.
        while (!r_.EndOfList()) {
            out += Indent(level + 1) + r_.ReadStr() + " = ";
            Value(level + 1);
            out += LineBreak;
        }
        r_.ReadListEnd();
        while (!r_.EndOfList())
            Object(level + 1);
        r_.ReadListEnd();
        out += Indent(level) + "end" + LineBreak;
    }

    std::string out;

private:
    void Value(int level)
    {
        if (level > MaxNesting)
            InvalidFormat();
        // NextValue only looks at the tag, so each case has to consume it. The typed reads do that
        // themselves; lists, binary data, sets and collections take it with ReadValue and then
        // read their contents by hand.
        switch (r_.NextValue()) {
        case vaList:
            r_.ReadValue();
            out += "(";
            while (!r_.EndOfList()) {
                out += LineBreak + Indent(level + 1);
                Value(level + 1);
            }
            r_.ReadListEnd();
            out += ")";
            break;
        case vaInt8:
        case vaInt16:
        case vaInt32:
            out += std::to_string(r_.ReadInteger());
            break;
        case vaInt64:
            out += std::to_string(r_.ReadInt64());
            break;
        case vaExtended:
            out += ShortestFloat<long double>(r_.ReadFloat(), ParseLongDouble);
            break;
        case vaDouble:
            // A Double gets no suffix and so looks like an Extended in the text; the parser passes
            // both to WriteFloat. Singles, currencies and dates keep their kind through the
            // suffixes s, c and d.
            out += ShortestFloat<double>(r_.ReadDouble(), ParseDouble);
            break;
        case vaSingle:
            out += ShortestFloat<float>(r_.ReadSingle(), ParseFloat) + "s";
            break;
        case vaCurrency:
            out += CurrencyText(r_.ReadCurrency()) + "c";
            break;
        case vaDate:
            out += ShortestFloat<double>(r_.ReadDate(), ParseDouble) + "d";
            break;
        case vaIdent:
        case vaFalse:
        case vaTrue:
        case vaNil:
        case vaNull:
            out += r_.ReadIdent();
            break;
        case vaString:
        case vaLString: {
            std::vector<TTextUnit> units;
            for (char c : r_.ReadString())
                units.push_back({static_cast<unsigned char>(c), true});
            QuoteUnits(units, out, level);
            break;
        }
        case vaUTF8String:
        case vaWString: {
            std::vector<TTextUnit> units;
            // Read as UTF-16, so that characters beyond ASCII become codes: é is written as #233,
            // and a character outside the basic plane as two codes, one per surrogate.
            for (char16_t c : r_.ReadWideString())
                units.push_back({c, false});
            QuoteUnits(units, out, level);
            break;
        }
        case vaBinary: {
            r_.ReadValue();
            int32_t size;
            r_.Read(&size, 4);
            // A negative size would skip the loop below and pass for an empty block.
            if (size < 0)
                throw EReadError("Stream read error");
            out += "{";
            static const char hex[] = "0123456789ABCDEF";
            uint8_t chunk[32];
            for (int32_t done = 0; done < size;) {
                int32_t n = std::min<int32_t>(32, size - done);
                // Data is read in pieces of at most 32 bytes, one text line of 64 digits each. No
                // buffer is sized from the count in the stream, so a count larger than the data
                // ends in the read error of Read.
                r_.Read(chunk, n);
                out += LineBreak + Indent(level + 1);
                for (int32_t i = 0; i < n; ++i) {
                    out += hex[chunk[i] >> 4];
                    out += hex[chunk[i] & 15];
                }
                done += n;
            }
            out += "}";
            break;
        }
        case vaSet: {
            r_.ReadValue();
            out += "[";
            bool first = true;
            // A set has no count; its element names end with an empty short string.
            for (std::string name = r_.ReadStr(); !name.empty(); name = r_.ReadStr()) {
                out += (first ? "" : ", ") + name;
                first = false;
            }
            out += "]";
            break;
        }
        case vaCollection:
            r_.ReadValue();
            out += "<";
            while (!r_.EndOfList()) {
                out += LineBreak + Indent(level + 1) + "item";
                TValueType v = r_.NextValue();
                // The index in front of an item is optional. An integer tag here can only be that
                // index, since the item's own properties start with a list tag.
                if (v == vaInt8 || v == vaInt16 || v == vaInt32)
                    out += " [" + std::to_string(r_.ReadInteger()) + "]";
                r_.ReadListBegin();
                while (!r_.EndOfList()) {
                    out += LineBreak + Indent(level + 2) + r_.ReadStr() + " = ";
                    // Two levels deeper than the collection, one for the item and one for its
                    // properties, to match the indentation. The parser adds just one level here,
                    // so text written by this class doesn't reach the parser's bound any sooner.
                    Value(level + 2);
                }
                r_.ReadListEnd();
                out += LineBreak + Indent(level + 1) + "end";
            }
            r_.ReadListEnd();
            out += ">";
            break;
        default:
            // Every tag of TValueType has a case above, so this is left for a byte outside the
            // enumeration.
            InvalidFormat();
        }
    }

    TReader& r_;
};

// Tokens of the text form. NonFinite is "-inf" with its type suffix; "inf" and "nan" are identifiers that a
// value takes as floats.
enum class TTok { End, Ident, Integer, Float, NonFinite, String, Symbol };

// "inf", "-inf" or "nan", optionally followed by the suffix of a Single or a date: what the binary-to-text
// conversion writes for infinities and NaN.
bool NonFiniteWord(const std::string& word, long double& value, char& suffix)
{
    // The spelling is matched in lower case and as a whole: "infs" is a Single infinity, while
    // "info" leaves "o" over and stays an identifier. The outputs may already have been changed
    // when false is returned, so callers use them only after true.
    std::string_view w = word;
    const bool negative = w.starts_with('-');
    if (negative)
        w.remove_prefix(1);
    if (w.starts_with("inf"))
        value = negative ? -HUGE_VALL : HUGE_VALL;
    else if (w.starts_with("nan") && !negative)
        value = std::numeric_limits<long double>::quiet_NaN();
    else
        return false;
    w.remove_prefix(3);
    suffix = 0;
    if (w.size() == 1 && (w[0] == 's' || w[0] == 'S' || w[0] == 'd' || w[0] == 'D'))
        suffix = static_cast<char>(w[0] | 0x20);
    else if (!w.empty())
        return false;
    return true;
}

// Between calls tok_ holds the first token not yet used: a parsing method starts on its own first
// token and leaves the one behind its construct current. The constructor loads the first token to
// establish this.
class TTextToBinary {
public:
    TTextToBinary(const std::string& text, TWriter& writer) : s_(text), w_(writer) { Next(); }

    void Object(int depth)
    {
        if (depth > MaxNesting)
            Error("nesting too deep");
        uint8_t flags = 0;
        if (IsWord("inherited"))
            flags = ffInherited;
        else if (IsWord("inline"))
            flags = ffInline;
        else if (!IsWord("object"))
            Error("'object' expected");
        Next();
        std::string first = ExpectIdent();
        // A single identifier is the class of an unnamed object; only a colon behind it shows that
        // it was the name.
        std::string name, className = first;
        if (IsSymbol(':')) {
            Next();
            name = first;
            className = ExpectIdent();
        }
        // The position is parsed before anything is written because the binary prefix, with its
        // flags and position, comes ahead of the class name and name.
        int childPos = 0;
        if (IsSymbol('[')) {
            Next();
            childPos = ExpectInt32();
            ExpectSymbol(']');
            flags |= ffChildPos;
        }
        w_.WriteComponentHeader(flags, childPos, className, name);
        // Properties run up to "end" or the first child, so these keywords can't begin a property.
        // Once a child has been read, the loop below accepts only further children, and a property
        // there raises "'end' expected".
        while (!IsWord("end") && !IsObjectWord())
            Property(depth + 1);
        w_.WriteListEnd();
        while (IsObjectWord())
            Object(depth + 1);
        w_.WriteListEnd();
        if (!IsWord("end"))
            Error("'end' expected");
        Next();
    }

    bool AtEnd() const { return tok_ == TTok::End; }

private:
    void Property(int depth)
    {
        w_.WriteStr(ExpectIdent());
        ExpectSymbol('=');
        Value(depth);
    }

    void Value(int depth)
    {
        if (depth > MaxNesting)
            Error("nesting too deep");
        switch (tok_) {
        case TTok::Integer: {
            w_.WriteInteger(ExpectInteger());
            return;
        }
        case TTok::Float: {
            char suffix = suffix_;
            // Points into text_, which Next clears, so the conversion has to be finished before
            // Next is called at the end of this case.
            const char* text = text_.c_str();
            switch (suffix) {
            case 's':
                w_.WriteSingle(CheckFinite(std::strtof(text, nullptr)));
                break;
            case 'c': {
                long double v = std::strtold(text, nullptr) * 10000;
                // The bounds lie just inside the range of int64_t, so the cast below is defined;
                // an overflow to infinity fails the test as well. Rounding, not truncation, then
                // absorbs the error of the decimal conversion: 1.25c gives 12500.
                if (!(v > -9.2e18L && v < 9.2e18L))
                    Error("currency value out of range");
                w_.WriteCurrency(static_cast<int64_t>(std::nearbyint(v)));
                break;
            }
            case 'd':
                w_.WriteDate(CheckFinite(std::strtod(text, nullptr)));
                break;
            default:
                w_.WriteFloat(CheckFinite(std::strtold(text, nullptr)));
            }
            Next();
            return;
        }
        case TTok::String:
            WriteStringValue();
            return;
        case TTok::NonFinite:
        case TTok::Ident: {
            long double v;
            char suffix;
            if (NonFiniteWord(text_, v, suffix)) {
                if (suffix == 's')
                    w_.WriteSingle(static_cast<float>(v));
                else if (suffix == 'd')
                    w_.WriteDate(static_cast<double>(v));
                else
                    w_.WriteFloat(v);
            } else {
                w_.WriteIdent(text_);
            }
            Next();
            return;
        }
        case TTok::Symbol:
            break;
        case TTok::End:
            Error("value expected");
        }
        // Copied because Next clears text_. A brace has to be handled before Next, which would
        // split the hex digits into numbers and identifiers.
        char c = text_[0];
        if (c == '{') {
            // pos_ stands right behind the brace: the hex digits are read raw.
            BinaryValue();
            return;
        }
        Next();
        if (c == '[') {
            w_.WriteValue(vaSet);
            while (!IsSymbol(']')) {
                // Elements are names; a set of a number range names its elements by their numbers.
                if (tok_ == TTok::Integer)
                    w_.WriteStr(std::to_string(ExpectInteger()));
                else
                    w_.WriteStr(ExpectIdent());
                if (IsSymbol(','))
                    Next();
                else if (!IsSymbol(']'))
                    Error("']' expected");
            }
            Next();
            // The empty name is the end mark that the reading side looks for.
            w_.WriteStr({});
        } else if (c == '(') {
            w_.WriteListBegin();
            // Elements stand side by side without separators. If the text ends early, Value raises
            // "value expected", so the loop can't run on at the end of the text; Property does the
            // same for the item loop below.
            while (!IsSymbol(')'))
                Value(depth + 1);
            Next();
            w_.WriteListEnd();
        } else if (c == '<') {
            w_.WriteValue(vaCollection);
            while (IsWord("item")) {
                Next();
                if (IsSymbol('[')) {
                    Next();
                    w_.WriteInteger(ExpectInt32());
                    ExpectSymbol(']');
                }
                w_.WriteListBegin();
                while (!IsWord("end"))
                    Property(depth + 1);
                Next();
                w_.WriteListEnd();
            }
            ExpectSymbol('>');
            w_.WriteListEnd();
        } else {
            Error("value expected");
        }
    }

    // Strings by the 8-bit rule: text with character codes beyond 127 as UTF-8, 8-bit bytes as they are.
    void WriteStringValue()
    {
        // Copied because Next clears units_. Pieces need an explicit + between them, since two
        // strings with just a blank between them are two elements inside a list.
        std::vector<TTextUnit> units = units_;
        Next();
        while (IsSymbol('+')) {
            Next();
            if (tok_ != TTok::String)
                Error("string expected");
            units.insert(units.end(), units_.begin(), units_.end());
            Next();
        }
        bool wide = false;
        for (const TTextUnit& u : units)
            wide = wide || (!u.Raw && u.Code >= 128);
        if (wide) {
            // The units of all pieces are gathered before encoding, so a surrogate pair such as
            // #55357#56832 reaches UTF8Encode together even when a line split falls between its
            // halves.
            std::u16string text;
            for (const TTextUnit& u : units)
                text += static_cast<char16_t>(u.Code);
            w_.WriteString(UTF8Encode(text));
            return;
        }
        std::string bytes;
        for (const TTextUnit& u : units)
            bytes += static_cast<char>(u.Code);
        // The tags are written directly because WriteString would mark bytes that happen to form
        // valid UTF-8 as a UTF-8 string. The length byte of a short string holds at most 255; 256
        // bytes already take vaLString with a 32-bit length.
        if (bytes.size() <= 255) {
            w_.WriteValue(vaString);
            w_.WriteStr(bytes);
        } else {
            w_.WriteValue(vaLString);
            auto n = static_cast<int32_t>(bytes.size());
            w_.Write(&n, 4);
            w_.Write(bytes.data(), n);
        }
    }

    void BinaryValue()
    {
        // The hex digits are raw text up to "}".
        std::string bytes;
        // The high digit waiting for its partner, or -1 when there is none. For "4A" it holds 4
        // until A arrives, and 4 * 16 + 10 gives the byte 74. Blanks and line breaks may fall
        // between the two digits.
        int pending = -1;
        for (;;) {
            if (pos_ >= s_.size())
                Error("'}' expected");
            char c = s_[pos_++];
            // Next never sees these characters, so the lines have to be counted here to keep error
            // messages right.
            if (c == '\n')
                ++line_;
            if (c == '}')
                break;
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
                continue;
            int v = HexDigit(c);
            if (v < 0)
                Error("invalid binary value");
            if (pending < 0) {
                pending = v;
            } else {
                bytes += static_cast<char>(pending * 16 + v);
                pending = -1;
            }
        }
        if (pending >= 0)
            Error("invalid binary value");
        // Written only now because the length comes before the data and isn't known until the
        // closing brace.
        w_.WriteValue(vaBinary);
        auto n = static_cast<int32_t>(bytes.size());
        w_.Write(&n, 4);
        w_.Write(bytes.data(), n);
        Next();
    }

    static int HexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }

    [[noreturn]] void Error(const std::string& what)
    {
        throw EParserError("Line " + std::to_string(line_) + ": " + what);
    }

    bool IsWord(const char* word) const { return tok_ == TTok::Ident && SameIdent(text_, word); }
    bool IsObjectWord() const { return IsWord("object") || IsWord("inherited") || IsWord("inline"); }
    bool IsSymbol(char c) const { return tok_ == TTok::Symbol && text_[0] == c; }

    std::string ExpectIdent()
    {
        if (tok_ != TTok::Ident)
            Error("identifier expected");
        std::string s = text_;
        Next();
        return s;
    }

    int64_t ExpectInteger()
    {
        if (tok_ != TTok::Integer)
            Error("integer expected");
        // strtoll reports overflow through errno but doesn't reset it on success, so an old ERANGE
        // would make a good number fail.
        errno = 0;
        char* end = nullptr;
        long long v = std::strtoll(text_.c_str(), &end, 10);
        if (errno == ERANGE)
            Error("integer out of range");
        Next();
        return v;
    }

    // Child positions and item indexes are 32-bit.
    int32_t ExpectInt32()
    {
        int64_t v = ExpectInteger();
        if (v < INT32_MIN || v > INT32_MAX)
            Error("integer out of range");
        return static_cast<int32_t>(v);
    }

    // A literal beyond the range of its type.
    template <class F> F CheckFinite(F v)
    {
        // The strto functions return infinity on overflow, so 1E40s ends here although a Double
        // could hold it. Infinities meant as such are spelled "inf" and don't pass through this
        // check.
        if (!std::isfinite(v))
            Error("float out of range");
        return v;
    }

    void ExpectSymbol(char c)
    {
        if (!IsSymbol(c))
            Error(std::string("'") + c + "' expected");
        Next();
    }

    static bool IdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
    static bool Digit(char c) { return c >= '0' && c <= '9'; }

    // Skips blanks, then replaces the current token and its text, units and suffix, so anything
    // still needed from the old one must be copied first. The order of the tests matters: a sign
    // is tried as part of "-inf" or a number before it can be a symbol.
    void Next()
    {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n')) {
            if (s_[pos_] == '\n')
                ++line_;
            ++pos_;
        }
        text_.clear();
        units_.clear();
        suffix_ = 0;
        if (pos_ >= s_.size()) {
            tok_ = TTok::End;
            return;
        }
        char c = s_[pos_];
        if (IdentStart(c)) {
            size_t start = pos_;
            // A dot belongs to the identifier only when a letter or underscore follows it, so a
            // path like Font.Name is one token.
            while (pos_ < s_.size() && (IdentStart(s_[pos_]) || Digit(s_[pos_]) ||
                                        (s_[pos_] == '.' && pos_ + 1 < s_.size() && IdentStart(s_[pos_ + 1]))))
                ++pos_;
            text_ = s_.substr(start, pos_ - start);
            tok_ = TTok::Ident;
            return;
        }
        if (c == '-' && pos_ + 1 < s_.size() && IdentStart(s_[pos_ + 1])) {
            size_t end = pos_ + 1;
            while (end < s_.size() && (IdentStart(s_[end]) || Digit(s_[end])))
                ++end;
            long double v;
            char suffix;
            // Any other word behind a minus leaves pos_ where it was and falls through to the
            // symbol branch, which rejects the minus.
            if (NonFiniteWord(s_.substr(pos_, end - pos_), v, suffix)) {
                text_ = s_.substr(pos_, end - pos_);
                pos_ = end;
                tok_ = TTok::NonFinite;
                return;
            }
        }
        if (Digit(c) || ((c == '-' || c == '+') && pos_ + 1 < s_.size() && Digit(s_[pos_ + 1]))) {
            size_t start = pos_++;
            bool isFloat = false;
            while (pos_ < s_.size()) {
                char d = s_[pos_];
                if (Digit(d)) {
                    ++pos_;
                } else if (d == '.' || d == 'E' || d == 'e') {
                    isFloat = true;
                    ++pos_;
                    if ((d == 'E' || d == 'e') && pos_ < s_.size() && (s_[pos_] == '-' || s_[pos_] == '+'))
                        ++pos_;
                } else {
                    break;
                }
            }
            text_ = s_.substr(start, pos_ - start);
            if (pos_ < s_.size() && (s_[pos_] == 's' || s_[pos_] == 'c' || s_[pos_] == 'd' || s_[pos_] == 'S' ||
                                     s_[pos_] == 'C' || s_[pos_] == 'D')) {
                // Setting bit 0x20 turns the upper-case suffix letters into lower case, the form
                // Value compares with. The suffix alone makes the token a float, so 5s is a Single
                // and not an integer.
                suffix_ = static_cast<char>(s_[pos_] | 0x20);
                isFloat = true;
                ++pos_;
            }
            tok_ = isFloat ? TTok::Float : TTok::Integer;
            return;
        }
        if (c == '\'' || c == '#') {
            tok_ = TTok::String;
            // Quoted parts and codes that touch form one token, which is how 'a'#10'b' stays a
            // single string.
            while (pos_ < s_.size() && (s_[pos_] == '\'' || s_[pos_] == '#')) {
                if (s_[pos_] == '#') {
                    ++pos_;
                    size_t start = pos_;
                    while (pos_ < s_.size() && Digit(s_[pos_]))
                        ++pos_;
                    if (start == pos_ || pos_ - start > 5)
                        Error("invalid character code");
                    unsigned long code = std::strtoul(s_.substr(start, pos_ - start).c_str(), nullptr, 10);
                    // Five digits can still go beyond a UTF-16 unit, as 70000 does.
                    if (code > 0xFFFF)
                        Error("invalid character code");
                    units_.push_back({static_cast<uint32_t>(code), false});
                    continue;
                }
                ++pos_;
                for (;;) {
                    if (pos_ >= s_.size() || s_[pos_] == '\n' || s_[pos_] == '\r')
                        Error("unterminated string");
                    char d = s_[pos_++];
                    if (d == '\'') {
                        // A doubled quote stands for one quote inside the string, so 'it''s'
                        // yields it's; a single one closes the part.
                        if (pos_ < s_.size() && s_[pos_] == '\'') {
                            units_.push_back({'\'', true});
                            ++pos_;
                            continue;
                        }
                        break;
                    }
                    units_.push_back({static_cast<unsigned char>(d), true});
                }
            }
            return;
        }
        tok_ = TTok::Symbol;
        text_ = std::string(1, c);
        ++pos_;
        if (std::strchr("=:[](){}<>,+", c) == nullptr)
            Error(std::string("unexpected character '") + c + "'");
    }

    // A reference, so the text must outlive the parser.
    const std::string& s_;
    TWriter& w_;
    size_t pos_ = 0;
    int line_ = 1;
    TTok tok_ = TTok::End;
    std::string text_;
    std::vector<TTextUnit> units_;
    char suffix_ = 0;
};

std::string ReadAll(TStream& input)
{
    std::string text;
    char buf[16384];
    for (;;) {
        int64_t n = input.Read(buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

} // namespace

void ObjectBinaryToText(TStream& input, TStream& output)
{
    TReader reader(input);
    reader.ReadSignature();
    TBinaryToText converter(reader);
    converter.Object(0);
    // The reader buffers ahead; this moves the input back to right behind the object, so a caller
    // can go on reading there.
    reader.FlushBuffer();
    // Nothing is written before this point, so a format error leaves the output as it was.
    output.WriteBuffer(converter.out.data(), static_cast<int64_t>(converter.out.size()));
}

void ObjectTextToBinary(TStream& input, TStream& output)
{
    std::string text = ReadAll(input);
    TWriter writer(output);
    writer.WriteSignature();
    TTextToBinary parser(text, writer);
    // The writer is fed during parsing, so part of the result may already be in the output when a
    // syntax error is raised.
    parser.Object(0);
    writer.FlushBuffer();
}

void ObjectResourceToText(TStream& input, TStream& output)
{
    ReadResHeader(input);
    ObjectBinaryToText(input, output);
}

void ObjectTextToResource(TStream& input, TStream& output)
{
    // The resource header holds the class name and the size and comes before the data, so the
    // binary form is built in memory first.
    TMemoryStream binary;
    ObjectTextToBinary(input, binary);
    // The resource is named after the root's class.
    std::string className;
    {
        binary.SetPosition(0);
        TReader reader(binary);
        reader.ReadSignature();
        uint8_t flags;
        int childPos;
        // The flags aren't used, but the optional prefix has to be read to reach the class name
        // behind it.
        reader.ReadPrefix(flags, childPos);
        className = reader.ReadStr();
    }
    WriteResHeader(output, className, static_cast<uint32_t>(binary.Size()));
    output.WriteBuffer(binary.Memory(), binary.Size());
}

TStreamOriginalFormat TestStreamFormat(TStream& stream)
{
    int64_t start = stream.Position();
    char head[16] = {};
    int64_t n = stream.Read(head, sizeof head);
    // The position is restored, so testing a stream doesn't consume any of it.
    stream.SetPosition(start);
    if (n >= 4 && std::memcmp(head, "TPF0", 4) == 0)
        return sofBinary;
    // 0xFF is the first byte of a resource header, which wraps the binary form.
    if (n >= 1 && static_cast<uint8_t>(head[0]) == 0xFF)
        return sofBinary;
    std::string text(head, static_cast<size_t>(std::max<int64_t>(n, 0)));
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string::npos) {
        std::string word = text.substr(first);
        // Only the beginning of the word is compared, and the keyword has to lie within the 16
        // bytes read, leading blanks included.
        for (const char* kw : {"object", "inherited", "inline"})
            if (word.size() >= std::strlen(kw) && SameIdent(word.substr(0, std::strlen(kw)), kw))
                return sofText;
    }
    return sofUnknown;
}

} // namespace vx
