/*
 * Cuts script source into tokens for a parser and carries out the compiler directives found in it.
 * Pos is a 1-based index into Text and Ch the character there; a scan looks ahead with PeekChar,
 * moves with ReadChar and ends with Ch on the last character it took, leaving its result in Token.
 * An include directive saves the current text on ScannerStack and puts the included text in its
 * place, and EndOfText brings the outer text back. Conditional directives keep their outcomes on
 * DefStack, and ProcessDirective itself consumes the regions that are switched off. Peeking runs
 * the ordinary token reader and then puts the saved state back.
 */
#include "script/compiler/KrellScanner.h"

#include "script/compiler/KrellParser.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellSymbolTable.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace vx {

namespace {

// Picks the narrower variant type that holds the value: 2147483647 becomes a 32-bit integer,
// 2147483648 a 64-bit one.
Variant IntegerValue(int64_t v)
{
    if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
        return Variant(static_cast<int32_t>(v));
    return Variant(v);
}

// The caller must have checked the character already: whatever is neither 0-9 nor A-F is computed
// as a lower-case hex letter.
int32_t HexDigitValue(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return c - 'a' + 10;
}

// Digits of a base; false when a character is no digit of it, the text is empty or the value leaves 64 bits.
bool ParseUnsigned(std::string_view digits, int base, uint64_t& value)
{
    if (digits.empty())
        return false;
    value = 0;
    for (char ch : digits) {
        auto c = static_cast<uint8_t>(ch);
        // Bases up to 10 are covered by the range starting at '0'; base 16 needs its letters
        // tested separately.
        bool ok = base == 16 ? ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))
                             : (c >= '0' && c < '0' + base);
        if (!ok)
            return false;
        uint64_t d = static_cast<uint64_t>(HexDigitValue(c));
        // Tests for overflow before multiplying, since unsigned arithmetic would wrap silently. In
        // base 10 with value 1844674407370955161, the digit 5 still passes and gives the 64-bit
        // maximum 18446744073709551615, while 6 lowers the quotient to 1844674407370955160 and is
        // refused.
        if (value > (std::numeric_limits<uint64_t>::max() - d) / static_cast<uint64_t>(base))
            return false;
        value = value * static_cast<uint64_t>(base) + d;
    }
    return true;
}

[[noreturn]] void NotAnInteger(const std::string& text)
{
    throw EConvertError("'" + text + "' is not a valid integer value");
}

// A decimal literal as a signed 64-bit value.
int64_t DecimalValue(const std::string& text)
{
    uint64_t v = 0;
    // No sign is accepted here, so the result is never negative; 9223372036854775808, one above
    // the signed maximum, is refused instead of wrapping.
    if (!ParseUnsigned(text, 10, v) || v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        NotAnInteger(text);
    return static_cast<int64_t>(v);
}

// "$" followed by hexadecimal digits, or decimal digits.
uint64_t CodeValue(const std::string& text)
{
    uint64_t v = 0;
    // A "$" without digits leaves an empty view, which ParseUnsigned refuses, so it ends in the
    // same conversion error as a bad digit.
    bool ok = !text.empty() && text[0] == '$' ? ParseUnsigned(std::string_view(text).substr(1), 16, v)
                                              : ParseUnsigned(text, 10, v);
    if (!ok)
        NotAnInteger(text);
    return v;
}

char EscapeChar(uint8_t c)
{
    switch (c) {
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'v':
        return '\v';
    default:
        return static_cast<char>(c);
    }
}

// A zero character counts as a line end as well, so it ends an ordinary string literal with an
// error just as a real line break does.
bool IsLineEnd(uint8_t c)
{
    return c == 0 || c == '\n' || c == '\r';
}

} // namespace

// ---- directive and include stacks -----------------------------------------------------------------------------

void TDefStack::Push(int32_t kind, const std::string& name, bool active)
{
    items_.push_back(TDefRec{kind, name, static_cast<uint8_t>(active ? 1 : 0)});
}

void TDefStack::Pop()
{
    if (!items_.empty())
        items_.pop_back();
}

// Positions are 1-based, so Items(Count()) is the innermost record. The result refers into the
// stack's own storage: copy what is needed from it before pushing or popping.
TDefRec& TDefStack::Items(int32_t i)
{
    if (i < 1 || i > Count())
        throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    return items_[static_cast<size_t>(i - 1)];
}

// Saves the place in the text together with the text itself, which lets the caller replace Text
// right afterwards. Token and Mode are not part of the record.
void TScannerStack::Push(const TKrellScanner& scanner)
{
    items_.push_back(TScannerRec{scanner.Line, scanner.Column, scanner.Ch, scanner.Pos, scanner.Text});
}

// With a null scanner the top record is simply dropped. Otherwise its text is moved back, not
// copied, because the record is removed straight after.
void TScannerStack::Pop(TKrellScanner* scanner)
{
    if (items_.empty())
        return;
    if (scanner != nullptr) {
        TScannerRec& r = items_.back();
        scanner->Line = r.Line;
        scanner->Column = r.Column;
        scanner->Ch = r.Ch;
        scanner->Pos = r.Pos;
        scanner->Text = std::move(r.Text);
    }
    items_.pop_back();
}

// ---- scanner --------------------------------------------------------------------------------------------------

TKrellScanner::TKrellScanner(TKrellParser* owner) : Owner(owner), localDefines_{"WIN32"}
{
    Reset();
}

TKrellScanner::~TKrellScanner() = default;

// Pos 0 and Column -1 stand just before the first character, so the first ReadChar lands on
// position 1, column 0. The list of defined symbols is not touched, so symbols survive a change of
// text.
void TKrellScanner::Reset()
{
    Pos = 0;
    Line = 0;
    Column = -1;
    Text.clear();
    PendingToken = TKrellToken{};
    Mode = 0;
    FormatNames.clear();
    DefStack.Clear();
    ScannerStack.Clear();
    Peeking = 0;
}

void TKrellScanner::SetText(const std::string& source)
{
    Reset();
    Text = source;
    // With end marks behind the source, looking a character or two beyond its end reads EndMark.
    // They go in after Reset, which clears Text.
    Text.append(3, static_cast<char>(EndMark));
}

// Does the work due before a token is scanned and reads no characters itself. A non-empty
// AbortText stops compilation here by exception, so an abort takes effect at the next token. PC
// points at the end of the emitted code while the progress handler runs and is 0 afterwards. The
// recorded position is that of the next unread character.
void TKrellScanner::ReadToken()
{
    if (Scripter != nullptr) {
        if (!Scripter->AbortText.empty())
            throw TKrellScriptFailure(Scripter->AbortText);
        Scripter->Code.PC = Scripter->Code.Card;
        if (Scripter->OnCompilerProgress)
            Scripter->OnCompilerProgress(Scripter->Owner, Scripter->CurrentModule);
        Scripter->Code.PC = 0;
    }
    Token.Position = Pos + 1;
}

uint8_t TKrellScanner::ReadChar()
{
    ++Pos;
    Ch = PeekChar(0);
    ++Column;
    return Ch;
}

// The offset counts from the current character: 0 is Ch's place, 1 the next one. The sum is made
// in 64 bits so that it cannot overflow, and places outside the text read as EndMark, which spares
// callers a bounds check.
uint8_t TKrellScanner::PeekChar(int32_t n) const
{
    int64_t p = static_cast<int64_t>(Pos) + n;
    if (p < 1 || p > static_cast<int64_t>(Text.size()))
        return EndMark;
    return static_cast<uint8_t>(Text[static_cast<size_t>(p - 1)]);
}

// Undoes one ReadChar within a line. Line counts are not taken back, so it must not be used across
// a line break.
void TKrellScanner::StepBack()
{
    --Pos;
    --Column;
    Ch = PeekChar(0);
}

bool TKrellScanner::Backslash() const
{
    return Owner != nullptr && Owner->Backslash != 0;
}

std::vector<std::string>& TKrellScanner::DefineList()
{
    return Scripter != nullptr ? Scripter->Defines : localDefines_;
}

void TKrellScanner::PeekToken(TKrellToken& token)
{
    PeekAhead(token, 1);
}

void TKrellScanner::PeekSecondToken(TKrellToken& token)
{
    PeekAhead(token, 2);
}

// Looks ahead by really reading tokens and then undoing the effects. Separators are not counted,
// so a count of 2 yields the second meaningful token; the end of the text does count, which keeps
// the loop from running on there.
void TKrellScanner::PeekAhead(TKrellToken& token, int count)
{
    Peeking = 1;
    if (ScannerStack.Count() > 0) {
        // No look-ahead inside included text.
        Token.Text.clear();
        // Running off the end of included text would pop ScannerStack and swap Text, which the
        // values saved below do not cover. The caller gets a plain separator instead.
        Token.TokenClass = tcSeparator;
        token = TKrellToken{};
        token.TokenClass = tcSeparator;
        Peeking = 0;
        return;
    }
    const int32_t savedPos = Pos, savedLine = Line, savedColumn = Column;
    const uint8_t savedCh = Ch, savedMode = Mode;
    const TKrellToken savedToken = Token, savedPending = PendingToken;
    const int32_t savedSourceLine = Scripter != nullptr ? Scripter->ScannedLines : 0;
    const int32_t savedCard = Scripter != nullptr ? Scripter->Code.Card : 0;
    // Used on both the normal and the failing path. FormatNames is emptied, not put back, so names
    // gathered before a peek have to be collected before peeking.
    auto restore = [&] {
        Pos = savedPos;
        Line = savedLine;
        Column = savedColumn;
        Ch = savedCh;
        Mode = savedMode;
        Token = savedToken;
        PendingToken = savedPending;
        if (Scripter != nullptr) {
            Scripter->ScannedLines = savedSourceLine;
            // Line markers that a long string emitted while peeking are dropped.
            Scripter->Code.Card = savedCard;
        }
        FormatNames.clear();
        Peeking = 0;
    };
    try {
        for (int pass = 0; pass < count; ++pass) {
            do
                ReadToken();
            while (Token.TokenClass == tcSeparator && Token.Id != idEndOfText);
        }
        token = Token;
    } catch (...) {
        // A bad token met while peeking must not leave the scanner moved forward, so the state is
        // put back before the error travels on.
        restore();
        throw;
    }
    restore();
}

std::string TKrellScanner::SourceSlice(int32_t from, int32_t to) const
{
    // Bounds outside the source are clamped and an empty range gives an empty string. The slice
    // holds at most 255 characters: from 10 the last position taken is 264.
    from = std::max(from, 1);
    to = std::min(to, SourceLength());
    if (to < from)
        return {};
    to = std::min(to, from + 254);
    return Text.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1));
}

// Lines of included text are not counted, neither in Line nor in the scripter's total, so both
// keep following the outer source.
void TKrellScanner::NewLine()
{
    if (ScannerStack.Count() > 0)
        return;
    ++Line;
    if (Scripter != nullptr)
        ++Scripter->ScannedLines;
}

void TKrellScanner::LineEndToken()
{
    if (Ch != '\n' && Ch != '\r')
        return;
    // CR LF is one line end; without this step the LF would be counted as a second line.
    if (Ch == '\r' && PeekChar(1) == '\n')
        ReadChar();
    NewLine();
    // The next ReadChar raises this to 0, the column of the first character in a line.
    Column = -1;
    Token.TokenClass = tcSeparator;
    Token.Id = Line;
}

// At the end of included text the outer text is restored and Token is left as it was, so the
// caller has to go on reading. The end-of-text token is produced only when no outer text is
// waiting.
void TKrellScanner::EndOfText()
{
    if (ScannerStack.Count() > 0) {
        ScannerStack.Pop(this);
        return;
    }
    Token.Text = "EOF";
    Token.TokenClass = tcSeparator;
    Token.Id = idEndOfText;
}

// Puts a marker with the current module and line into the code. Call it after NewLine so that it
// carries the number of the line just begun.
void TKrellScanner::AppendSeparator()
{
    if (Scripter != nullptr)
        Scripter->Code.AddInstruction(OP_SEPARATOR, Scripter->CurrentModule, Line, 0);
}

bool TKrellScanner::IsLetter(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool TKrellScanner::IsIdentChar(uint8_t c)
{
    return IsLetter(c) || IsDigit(c) || c == '_';
}

bool TKrellScanner::IsHexDigit(uint8_t c)
{
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

void TKrellScanner::MakeCharToken(int32_t id)
{
    Mode = 1;
    Token.Text.assign(1, static_cast<char>(Ch));
    Token.TokenClass = tcSpecial;
    Token.Id = id;
}

// Takes Ch as the first character without testing it, then adds identifier characters and those in
// extra. Since Pos is 1-based, Text[Pos] is already the next character. In "ab1+" with Pos 1, end
// runs to 3, the word is "ab1", and Pos becomes 3 with Ch on the "1".
std::string TKrellScanner::CollectIdentifier(std::string_view extra)
{
    // The rest of the word is found first and taken in one piece.
    int32_t end = Pos;
    while (end < SourceLength()) {
        const auto c = static_cast<uint8_t>(Text[static_cast<size_t>(end)]);
        if (!(IsIdentChar(c) || extra.find(static_cast<char>(c)) != std::string_view::npos))
            break;
        ++end;
    }
    std::string s;
    s.reserve(static_cast<size_t>(end - Pos + 1));
    s += static_cast<char>(Ch);
    if (end > Pos) {
        s.append(Text, static_cast<size_t>(Pos), static_cast<size_t>(end - Pos));
        // The word was taken without ReadChar, so the column has to be moved by hand; no line
        // break can lie within an ordinary word.
        Column += end - Pos;
        Pos = end;
        Ch = PeekChar(0);
    }
    return s;
}

void TKrellScanner::ScanIdentifier()
{
    ScanIdentifierWith({});
}

void TKrellScanner::ScanIdentifierWith(std::string_view extra)
{
    Mode = 1;
    Token.Text = CollectIdentifier(extra);
    Token.TokenClass = tcIdentifier;
}

// Unlike ScanIdentifierWith, allowed is the whole set of characters that may follow, not an
// addition to the identifier characters.
void TKrellScanner::ScanWord(std::string_view allowed)
{
    Mode = 1;
    std::string s(1, static_cast<char>(Ch));
    while (Pos < SourceLength() && allowed.find(static_cast<char>(PeekChar(1))) != std::string_view::npos)
        s += static_cast<char>(ReadChar());
    Token.Text = s;
    Token.TokenClass = tcIdentifier;
}

int64_t TKrellScanner::IntegerTextValue(const std::string& text)
{
    if (!text.empty() && text[0] == '$') {
        uint64_t v = CodeValue(text);
        // Hexadecimal text fills the whole 64-bit pattern, so $FFFFFFFFFFFFFFFF comes out as -1,
        // whereas a decimal that large is an error.
        return static_cast<int64_t>(v);
    }
    return DecimalValue(text);
}

// Starts with Ch on the first digit. Forms with a prefix or a base suffix return early; what
// remains is a decimal integer or a real number, and the token class stays integer until a
// fraction or exponent is seen.
void TKrellScanner::ScanNumber()
{
    Mode = 1;
    Token.TokenClass = tcIntegerConst;
    std::string t(1, static_cast<char>(Ch));

    // 0b101: a binary literal.
    if (Ch == '0' && (PeekChar(1) == 'B' || PeekChar(1) == 'b')) {
        ReadChar();
        std::string digits;
        while (PeekChar(1) == '0' || PeekChar(1) == '1')
            digits += static_cast<char>(ReadChar());
        // The token text is normalised to a lower-case prefix: 0B101 is stored as "0b101".
        Token.Text = "0b" + digits;
        Token.Value = Variant(StringToBinary(digits));
        return;
    }
    // 0x1F: a hexadecimal literal, read as $1F.
    if (Ch == '0' && (PeekChar(1) == 'X' || PeekChar(1) == 'x')) {
        ReadChar();
        // ScanHexNumber begins its text with Ch, and CodeValue picks base 16 by a leading "$".
        // Replacing the "x" in Ch therefore turns 0x1F into the text "$1F" with value 31.
        Ch = '$';
        ScanHexNumber();
        return;
    }
    // 0FFh, 0101b, 0123d: a literal with a base suffix.
    if (Ch == '0') {
        // These digits are kept even if no suffix follows: 0123 falls through to the decimal path
        // and gives 123, and 0.5 arrives there with "0" read so far.
        while (IsDigit(PeekChar(1)) || (PeekChar(1) >= 'A' && PeekChar(1) <= 'F'))
            t += static_cast<char>(ReadChar());
        uint8_t suffix = PeekChar(1);
        if (std::string_view("BDHbdh").find(static_cast<char>(suffix)) != std::string_view::npos) {
            ReadChar();
            std::string body = t;
            t += static_cast<char>(suffix);
            uint64_t v = 0;
            // Setting bit 0x20 turns an upper-case ASCII letter into its lower-case form, so one
            // case serves both spellings. For 0FFh the body is "0FF", the value 255 and the token
            // text "0FFh".
            switch (suffix | 0x20) {
            case 'b':
                if (body.find_first_not_of("01") != std::string::npos)
                    throw TKrellScriptFailure("Syntax error");
                // Going through an unsigned 32-bit type keeps a set top bit from making the value
                // negative when it is widened.
                v = static_cast<uint32_t>(StringToBinary(body));
                break;
            case 'd':
                v = static_cast<uint64_t>(DecimalValue(body));
                break;
            default:
                if (!ParseUnsigned(body, 16, v))
                    NotAnInteger(t);
                break;
            }
            Token.Text = t;
            Token.Value = IntegerValue(static_cast<int64_t>(v));
            return;
        }
    }
    while (IsDigit(PeekChar(1)))
        t += static_cast<char>(ReadChar());
    uint8_t c = PeekChar(1);
    if ((c == '.' && PeekChar(2) != '.') || c == 'E' || c == 'e') {
        // Reached for an exponent letter or a full stop not followed by another one. In 1..5 the
        // test fails, so 1 remains an integer and both stops are left for the next token.
        ReadChar();
        t += static_cast<char>(c);
        Token.TokenClass = tcDoubleConst;
        uint8_t sign = PeekChar(1);
        if (sign == '-' || ((c == 'E' || c == 'e') && sign == '+'))
            t += static_cast<char>(ReadChar());
        for (;;) {
            c = PeekChar(1);
            if (!(IsDigit(c) || c == 'E' || c == 'e'))
                break;
            t += static_cast<char>(ReadChar());
            // An exponent may carry its sign: 1.5e-3.
            if ((c == 'E' || c == 'e') && (PeekChar(1) == '-' || PeekChar(1) == '+'))
                t += static_cast<char>(ReadChar());
        }
    }
    // "1." followed by something else: the full stop is a token of its own.
    if (t.back() == '.') {
        // StepBack makes the full stop the next unread character again: "1.x" yields the integer
        // 1, and the following read starts at ".".
        t.pop_back();
        StepBack();
        Token.TokenClass = tcIntegerConst;
    }
    Token.Text = t;
    if (Token.TokenClass == tcIntegerConst) {
        Token.Value = IntegerValue(DecimalValue(t));
        return;
    }
    // Real literals read "." as the decimal separator in every locale.
    double d = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
    // The whole text must be used up. In "1e5e3" the conversion stops after "1e5", so the literal
    // is refused; "1e999" is refused as out of range.
    if (ec != std::errc() || end != t.data() + t.size())
        throw EConvertError("'" + t + "' is not a valid floating point value");
    Token.Value = Variant(d);
}

// Expects Ch to be the "$", which becomes part of the token text. A "$" with no hex digit behind
// it fails in CodeValue.
void TKrellScanner::ScanHexNumber()
{
    Mode = 1;
    std::string t(1, static_cast<char>(Ch));
    while (IsHexDigit(PeekChar(1)))
        t += static_cast<char>(ReadChar());
    Token.Text = t;
    Token.TokenClass = tcIntegerConst;
    uint64_t v = CodeValue(t);
    // Values above the 32-bit maximum become a double here, unlike the suffix form in ScanNumber:
    // $FFFFFFFF is the double 4294967295, 0FFFFFFFFh a 64-bit integer. Beyond 2 to the power 53 a
    // double can no longer hold every integer exactly.
    if (v > 2147483647u)
        Token.Value = Variant(static_cast<double>(v));
    else
        Token.Value = Variant(static_cast<int32_t>(v));
}

// Called with Ch on the backslash and the percent sign next. For \%5.2f=Total it appends "%5.2f"
// to the text and "Total" to FormatNames; the backslash, the equals sign and the name do not enter
// the text. Names are added in the order of their specifiers, which is what pairs the two.
void TKrellScanner::ScanFormatSpec(std::string& text)
{
    ReadChar(); // the percent sign
    std::string specifier = "%";
    if (IsDigit(PeekChar(1))) {
        std::string digits;
        while (IsDigit(PeekChar(1)))
            digits += static_cast<char>(ReadChar());
        specifier += digits;
        // Digits before a colon are an argument index; otherwise they are the width.
        if (PeekChar(1) == ':')
            specifier += static_cast<char>(ReadChar());
        else if (PeekChar(1) != '.' && !IsLetter(PeekChar(1)))
            throw TKrellScriptFailure(": expected");
    }
    if (PeekChar(1) == '-') {
        specifier += static_cast<char>(ReadChar());
        while (IsDigit(PeekChar(1)))
            specifier += static_cast<char>(ReadChar());
    } else if (specifier.back() == ':') {
        // After an argument index the width is still to come: \%0:8d=n gives "%0:8d". Without an
        // index the first digits already were the width.
        while (IsDigit(PeekChar(1)))
            specifier += static_cast<char>(ReadChar());
    }
    if (PeekChar(1) == '.') {
        specifier += static_cast<char>(ReadChar());
        while (IsDigit(PeekChar(1)))
            specifier += static_cast<char>(ReadChar());
    }
    if (Pos >= SourceLength())
        throw TKrellScriptFailure("Invalid string");
    specifier += static_cast<char>(ReadChar()); // the conversion character
    text += specifier;
    if (PeekChar(1) != '=')
        throw TKrellScriptFailure("= expected");
    ReadChar();
    uint8_t first = PeekChar(1);
    if (Pos >= SourceLength() || !(IsLetter(first) || first == '_'))
        throw TKrellScriptFailure("Identifier expected");
    ReadChar();
    FormatNames.push_back(CollectIdentifier({}));
}

// Starts with Ch on the opening quote and ends on the closing one. With append set, the new piece
// is joined to the text already in Token, and the value is rebuilt from the joined text.
void TKrellScanner::ScanString(uint8_t quote, bool append)
{
    Mode = 1;
    std::string s;
    // Three quotes in a row open a long string when the option is on. It may span lines and ends
    // at the next three quotes, while a single quote inside it is plain text.
    const bool longMode =
        Scripter != nullptr && Scripter->LongStrLiterals && PeekChar(1) == quote && PeekChar(2) == quote;
    if (longMode) {
        ReadChar();
        ReadChar();
    }
    // Escapes need the parser's Backslash setting and one of these two quotes; in a string with
    // another delimiter a backslash is ordinary text.
    const bool escapes = Backslash() && (quote == '"' || quote == '\'');
    for (;;) {
        if (Pos >= SourceLength())
            throw TKrellScriptFailure("Invalid string");
        ReadChar();
        if (Ch == '\\' && escapes) {
            uint8_t c = PeekChar(1);
            if (c == '"' || c == '\'' || c == '\\') {
                s += static_cast<char>(ReadChar());
            } else if (std::string_view("bfnrtv").find(static_cast<char>(c)) != std::string_view::npos) {
                ReadChar();
                s += EscapeChar(c);
            } else if (c == '%') {
                ScanFormatSpec(s);
            } else if (c == 'x') {
                ReadChar();
                if (!IsHexDigit(PeekChar(1)))
                    throw TKrellScriptFailure("nvalid escape sequence");
                uint32_t v = 0;
                // Every hex digit that follows is consumed, however many there are. Holding the
                // value at 256 prevents overflow and still marks it as too large: \x0041 gives 65,
                // while \x141 reaches 321, is held at 256 and is refused.
                while (IsHexDigit(PeekChar(1)))
                    v = std::min<uint32_t>(v * 16 + static_cast<uint32_t>(HexDigitValue(ReadChar())), 256);
                if (v >= 256)
                    throw TKrellScriptFailure("nvalid escape sequence");
                s += static_cast<char>(v);
            }
            // After any other character the backslash is dropped and the character read on the next pass.
            continue;
        }
        if (Ch == quote) {
            if (longMode) {
                if (PeekChar(1) == quote && PeekChar(2) == quote) {
                    ReadChar();
                    ReadChar();
                    break;
                }
                s += static_cast<char>(Ch);
                continue;
            }
            if (PeekChar(1) == quote) {
                // A doubled quote stands for one quote character: 'it''s' yields it's.
                s += static_cast<char>(ReadChar());
                continue;
            }
            break;
        }
        if (IsLineEnd(Ch)) {
            if (!longMode)
                throw TKrellScriptFailure("Invalid string");
            // The line break is kept in the string as written, CR LF as two characters, yet counts
            // as one line.
            s += static_cast<char>(Ch);
            if (Ch == '\r' && PeekChar(1) == '\n')
                s += static_cast<char>(ReadChar());
            NewLine();
            Column = -1;
            // One token may cover many lines, so a marker is emitted for each of them; PeekAhead
            // resets Card to drop those made while peeking.
            AppendSeparator();
            continue;
        }
        s += static_cast<char>(Ch);
    }
    Token.TokenClass = tcStringConst;
    if (append)
        Token.Text += s;
    else
        Token.Text = s;
    Token.Value = Variant(Token.Text);
}

// Collects text up to, but not including, the next "<?" or "<%", or up to the end of the source.
// The text given as prefix goes in front and is not examined for quotes or escapes.
void TKrellScanner::ScanPageText(const std::string& prefix)
{
    std::string s = prefix;
    int32_t doubleQuotes = 0, apostrophes = 0;
    for (;;) {
        if (Pos >= SourceLength())
            break;
        if (PeekChar(1) == '<' && (PeekChar(2) == '?' || PeekChar(2) == '%'))
            break;
        ReadChar();
        if (Ch == '"')
            ++doubleQuotes;
        else if (Ch == '\'')
            ++apostrophes;
        if (Ch == '\\') {
            // Escapes are decoded only outside quotes, judged by an even count of each kind. In
            // title="a\n" one double quote has been seen, so the backslash stays as written;
            // outside quotes the same \n becomes a line feed.
            if (doubleQuotes % 2 == 0 && apostrophes % 2 == 0 && Backslash()) {
                uint8_t c = PeekChar(1);
                if (c == '%') {
                    ScanFormatSpec(s);
                    continue;
                }
                if (std::string_view("\\bfnrtv").find(static_cast<char>(c)) != std::string_view::npos) {
                    ReadChar();
                    s += EscapeChar(c);
                    continue;
                }
            }
            s += '\\';
            continue;
        }
        if (IsLineEnd(Ch)) {
            s += static_cast<char>(Ch);
            if (Ch == '\r' && PeekChar(1) == '\n')
                s += static_cast<char>(ReadChar());
            NewLine();
            Column = -1;
            AppendSeparator();
            continue;
        }
        s += static_cast<char>(Ch);
    }
    Token.TokenClass = tcHtmlString;
    Token.Text = s;
    Token.Value = Variant(s);
}

// Stops with the closing slash still unread, leaving it to the caller. A slash right after a
// backslash belongs to the body and the backslash is kept: a\/b/ gives "a\/b". Reaching the end of
// the text also ends the body, without an error.
void TKrellScanner::ScanRegExpBody(std::string& body)
{
    body.clear();
    for (;;) {
        if (PeekChar(1) == '/' && Ch != '\\')
            break;
        ReadChar();
        if (AtEnd())
            break;
        body += static_cast<char>(Ch);
    }
}

// ---- directives -----------------------------------------------------------------------------------------------

void TKrellScanner::ReadLineEndInDirective()
{
    // Ends on the LF of a CR LF pair so that the pair counts as one line.
    if (Ch == '\r' && PeekChar(1) == '\n')
        ReadChar();
    NewLine();
    Column = -1;
}

// Tests Ch itself before moving, so nothing is skipped when it already starts the argument. Line
// breaks on the way are counted, and false means that the text ended first.
bool TKrellScanner::SkipToArgument(std::string_view alsoStarts)
{
    while (!IsIdentChar(Ch) && alsoStarts.find(static_cast<char>(Ch)) == std::string_view::npos) {
        if (AtEnd())
            return false;
        ReadChar();
        if (Ch == '\n' || Ch == '\r')
            ReadLineEndInDirective();
    }
    return !AtEnd();
}

std::string TKrellScanner::DirectiveArgument(std::string_view extra)
{
    return SkipToArgument() ? CollectIdentifier(extra) : std::string();
}

// After a name Ch is its last character and the brace comes next. After a bare word such as ELSE
// the word loop has already read the brace, and nothing more may be consumed.
void TKrellScanner::ConsumeClosingBrace()
{
    if (Ch != '}' && PeekChar(1) == '}')
        ReadChar();
}

// Returns the name without its extension, since a full stop does not continue it; DirectiveInclude
// adds that part. For ..\lib\a the prefix is "..\" and the name "lib\a".
std::string TKrellScanner::IncludeFileName()
{
    if (!SkipToArgument("./\\"))
        return {};
    // A leading "..\" or "../" (repeated), "\" or "/" stays part of the name: the file search counts such a
    // name from a parent of the current folder, the current folder or the root.
    std::string prefix;
    while (Ch == '.' && PeekChar(1) == '.' && (PeekChar(2) == '\\' || PeekChar(2) == '/')) {
        prefix += "..";
        prefix += static_cast<char>(PeekChar(2));
        // Three reads pass both stops and the separator, leaving Ch on the first character behind
        // them, where another "..\" may begin.
        ReadChar();
        ReadChar();
        ReadChar();
    }
    if (prefix.empty() && (Ch == '\\' || Ch == '/')) {
        prefix.assign(1, static_cast<char>(Ch));
        ReadChar();
    }
    std::string name = DirectiveArgument(":\\/");
    // Without such a prefix, a folder part without a drive is relative to the current folder.
    if (prefix.empty() && name.find_first_of("\\/", 1) != std::string::npos && name.find(':') == std::string::npos)
        name = "\\" + name;
    return prefix + name;
}

void TKrellScanner::DirectiveInclude()
{
    std::string name = IncludeFileName();
    if (PeekChar(1) == '.' && IsIdentChar(PeekChar(2))) {
        // Two reads pass the full stop and reach the first character of the extension, as
        // CollectIdentifier takes Ch unseen: "utils" followed by ".inc" becomes "utils.inc".
        ReadChar();
        ReadChar();
        name += "." + CollectIdentifier({});
    }
    std::string source;
    if (Scripter != nullptr && Scripter->OnInclude) {
        // The handler takes the place of the file search and gets the name without the default
        // extension. An empty result counts as not found.
        Scripter->OnInclude(Scripter->Owner, name, source);
        if (source.empty())
            throw TKrellScriptFailure("File " + name + " not found");
    } else {
        // The extension is looked for in the file's own name, not in a "..\" before it.
        const size_t separator = name.find_last_of("\\/");
        const size_t fileNameStart = separator == std::string::npos ? 0 : separator + 1;
        if (name.find('.', fileNameStart) == std::string::npos && Owner != nullptr && !Owner->IncludeFileExt.empty())
            name += Owner->IncludeFileExt;
        std::string fullName = Scripter != nullptr ? Scripter->FindFile(name) : std::string();
        if (fullName.empty() || !KrellReadTextFile(fullName, source))
            throw TKrellScriptFailure("File " + name + " not found");
    }
    // Closing characters are consumed before the position is saved, so that the outer text resumes
    // behind them.
    for (char c : {'}', '"', '\''})
        if (PeekChar(1) == static_cast<uint8_t>(c))
            ReadChar();
    // Bounds the nesting, so a file that includes itself ends in an error instead of growing the
    // stack without end.
    if (ScannerStack.Count() >= MaxIncludeDepth)
        throw TKrellScriptFailure("Include files nested too deeply");
    // Must come before Pos and Text are replaced, as it saves the place where EndOfText will
    // resume.
    ScannerStack.Push(*this);
    Pos = 0;
    Text = std::move(source);
    Text.append(3, static_cast<char>(EndMark));
    // NewLine ignores included text, so this line number stays at 1 until the outer text returns.
    Line = 1;
    Column = 0;
    Mode = 1;
}

// Adds the symbol in upper case, the form in which the conditions look it up. The character set is
// wider than an identifier's, and brackets and commas do not split it: A,B is one symbol.
void TKrellScanner::DirectiveDefine()
{
    std::string name;
    if (SkipToArgument()) {
        std::string s(1, static_cast<char>(Ch));
        constexpr std::string_view allowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_()[],-.";
        while (Pos < SourceLength() && allowed.find(static_cast<char>(PeekChar(1))) != std::string_view::npos)
            s += static_cast<char>(ReadChar());
        name = UpperCaseName(s);
    }
    DefineList().push_back(name);
    if (Scripter != nullptr) {
        // These names switch a mode by an extra instruction, which comes ahead of the symbol's own
        // OP_DEFINE. They are still recorded as ordinary symbols.
        const std::pair<const char*, int32_t> switches[] = {
            {"DECLARE_ON", OP_DECLARE_ON}, {"DECLARE_OFF", OP_DECLARE_OFF},  {"UPCASE_ON", OP_UPCASE_ON},
            {"UPCASE_OFF", OP_UPCASE_OFF}, {"OPTIMIZATION_ON", OP_OPTIM_ON}, {"OPTIMIZATION_OFF", OP_OPTIM_OFF},
        };
        for (const auto& [switchName, op] : switches)
            if (name == switchName)
                Scripter->Code.AddInstruction(op, 0, 0, 0);
        if (Scripter->OnDefine)
            Scripter->OnDefine(Scripter->Owner, name);
        // The machine learns the symbol at run time.
        Scripter->Code.AddInstruction(OP_DEFINE, Scripter->SymbolTable->AddStringConst(name), 0, 0);
    }
    ConsumeClosingBrace();
}

// Starts with Ch on the opener and handles directives until compiled text follows. While the
// current region is inactive it skips to the next directive and loops, so the caller never sees
// skipped text.
void TKrellScanner::ProcessDirective(uint8_t opener, std::string_view openerSet)
{
    enum class TDirective { Include, Define, Undef, IfDef, IfNDef, Else, EndIf };
    auto inOpenerSet = [&](uint8_t c) { return openerSet.find(static_cast<char>(c)) != std::string_view::npos; };
    // Kinds 1 and 2 are the records of IFDEF and IFNDEF; ELSE pushes kind 3 on top of its IF
    // instead of changing it.
    auto isIf = [](const TDefRec& r) { return r.Kind == 1 || r.Kind == 2; };
    // Whether the text at the level of the record at position at (1-based, ELSE records included) is compiled;
    // true outside every condition. Each record keeps its outcome with its enclosing levels applied.
    auto enclosingActive = [&](int32_t at) { return at < 1 || DefStack.Items(at).Active != 0; };
    // True at the start because skipped regions are consumed within this call, so a call begins in
    // compiled text.
    bool active = true;
    for (;;) {
        std::string word;
        do {
            ReadChar();
            word += static_cast<char>(Ch);
            if (Ch == '\n' || Ch == '\r')
                ReadLineEndInDirective();
        } while (!AtEnd() && (IsIdentChar(Ch) || inOpenerSet(Ch)));
        const std::string upper = UpperCaseName(word);
        auto has = [&](const char* s) { return upper.find(s) != std::string::npos; };
        TDirective d;
        if (has("INCLUDE") || has("I "))
            d = TDirective::Include;
        else if (has("DEFINE"))
            d = TDirective::Define;
        else if (has("UNDEF"))
            d = TDirective::Undef;
        else if (has("IFDEF"))
            d = TDirective::IfDef;
        else if (has("IFNDEF"))
            d = TDirective::IfNDef;
        else if (has("ELSE"))
            d = TDirective::Else;
        else if (has("ENDIF"))
            d = TDirective::EndIf;
        else
            throw TKrellScriptFailure("Invalid compiler directive");

        switch (d) {
        case TDirective::Include:
        case TDirective::Define:
        case TDirective::Undef:
            // Inside a skipped region they take no effect.
            if (!active)
                break;
            if (d == TDirective::Include) {
                DirectiveInclude();
            } else if (d == TDirective::Define) {
                DirectiveDefine();
            } else {
                std::string name = UpperCaseName(DirectiveArgument({}));
                auto& defines = DefineList();
                auto it = std::find(defines.begin(), defines.end(), name);
                if (it != defines.end())
                    defines.erase(it);
                ConsumeClosingBrace();
            }
            return;
        case TDirective::IfDef:
        case TDirective::IfNDef: {
            std::string name = UpperCaseName(DirectiveArgument({}));
            auto& defines = DefineList();
            // Comparing the two truths serves both directives: for IFNDEF with an unknown name,
            // false equals false and the branch is active.
            bool a = (std::find(defines.begin(), defines.end(), name) != defines.end()) == (d == TDirective::IfDef);
            // A condition inside an inactive region, IF or ELSE branch alike, stays inactive; the record keeps
            // that outcome so that deeper levels see it too.
            a = a && enclosingActive(DefStack.Count());
            // Pushed after the enclosing level was examined; before that, Count() would have
            // pointed at this new record itself.
            DefStack.Push(d == TDirective::IfDef ? 1 : 2, name, a);
            active = a;
            ConsumeClosingBrace();
            break;
        }
        case TDirective::Else: {
            // The top record must be an IF, which also refuses a second ELSE, since the first one
            // left a record of kind 3 there.
            if (DefStack.Count() < 1 || !isIf(DefStack.Items(DefStack.Count())))
                throw TKrellScriptFailure("Invalid compiler directive");
            const TDefRec& below = DefStack.Items(DefStack.Count());
            // Copied along with the outcome before Push, which may move the stack's storage and
            // with it the record that below refers to.
            std::string name = below.Name;
            // The branch needs its IF to have failed and the level around that IF to be active.
            // With IFDEF A and a nested IFDEF B both inactive, the ELSE of B finds A's record
            // inactive and stays off.
            bool a = below.Active == 0 && enclosingActive(DefStack.Count() - 1);
            DefStack.Push(3, name, a);
            active = a;
            ConsumeClosingBrace();
            break;
        }
        case TDirective::EndIf: {
            // Making sure that some IF is open guarantees that the popping loop below stops at a
            // record and does not run into an empty stack.
            bool anyIf = false;
            for (int32_t i = 1; i <= DefStack.Count(); ++i)
                anyIf = anyIf || isIf(DefStack.Items(i));
            if (!anyIf)
                throw TKrellScriptFailure("Invalid compiler directive");
            // Removes the ELSE record, if there is one, together with its IF: with IF and ELSE on
            // top, two records go. The record then on top decides whether the text that follows is
            // compiled.
            for (;;) {
                bool wasIf = isIf(DefStack.Items(DefStack.Count()));
                DefStack.Pop();
                if (wasIf)
                    break;
            }
            active = DefStack.Count() == 0 || DefStack.Items(DefStack.Count()).Active != 0;
            ConsumeClosingBrace();
            break;
        }
        }
        if (active)
            return;
        // Skip to the next directive.
        for (;;) {
            // Skipped text is not split into tokens, so an opener followed by a character of
            // openerSet counts as a directive even inside a string. The outer loop then reads on
            // from that second character, and nested conditions are still pushed and popped so
            // that each ENDIF meets its own IF.
            ReadChar();
            // The skipping does not return to an outer text, so a region switched off inside an
            // included file must be closed in that same file.
            if (AtEnd())
                throw TKrellScriptFailure("Missing ENDIF directive");
            if (Ch == '\n' || Ch == '\r')
                ReadLineEndInDirective();
            else if (Ch == opener && inOpenerSet(PeekChar(1)))
                break;
        }
    }
}

} // namespace vx
