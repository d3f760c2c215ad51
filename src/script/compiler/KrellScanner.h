// The character-level front end of the script compiler: tokens, the token makers that each language's scanner
// calls, look-ahead, included files and the compiler directives.
#pragma once

#include "rtl/Variants.h"
#include "script/core/KrellRunTime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

class TKrellEngineCore;
class TKrellParser;
class TKrellScanner;

// Token classes.
enum : uint8_t {
    tcNone = 0,
    tcKeyword = 1,
    tcIdentifier = 2,
    tcSpecial = 3,   // operator or punctuation
    tcSeparator = 4, // line end or end of text
    tcIntegerConst = 5,
    tcDoubleConst = 6,
    tcStringConst = 7,
    tcHtmlString = 8, // page text outside script tags
};

// Punctuation codes.
enum : int32_t {
    idLeftParen = -901,
    idRightParen = -902,
    idLeftBracket = -903,
    idRightBracket = -904,
    idSemicolon = -907,
    idFullStop = -908,
    idColon = -909,
    idComma = -910,
    idEndOfText = -911,
    idRange = -1001,
    idAtSign = -1002,
};

struct TKrellToken {
    std::string Text;
    int32_t Id = 0;
    uint8_t TokenClass = tcNone;
    Variant Value;
    // 1-based index of the first character after the previous token.
    int32_t Position = 0;
};

// Open conditional-compilation records.
struct TDefRec {
    int32_t Kind; // 1 IFDEF, 2 IFNDEF, 3 ELSE
    std::string Name;
    uint8_t Active;
};

class TDefStack {
public:
    void Push(int32_t kind, const std::string& name, bool active);
    void Pop();
    // 1-based; 1 is the bottom.
    TDefRec& Items(int32_t i);
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    void Clear() { items_.clear(); }

private:
    std::vector<TDefRec> items_;
};

// The outer sources saved while an included file is scanned.
struct TScannerRec {
    int32_t Line;
    int32_t Column;
    uint8_t Ch;
    int32_t Pos;
    std::string Text;
};

class TScannerStack {
public:
    void Push(const TKrellScanner& scanner);
    // Removes the top record and, when a scanner is given, restores its saved values.
    void Pop(TKrellScanner* scanner);
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    void Clear() { items_.clear(); }

private:
    std::vector<TScannerRec> items_;
};

class TKrellScanner {
public:
    // Includes nested deeper than this raise "Include files nested too deeply".
    static constexpr int32_t MaxIncludeDepth = 64;
    static constexpr uint8_t EndMark = 255;

    explicit TKrellScanner(TKrellParser* owner);
    virtual ~TKrellScanner();
    TKrellScanner(const TKrellScanner&) = delete;
    TKrellScanner& operator=(const TKrellScanner&) = delete;

    void SetScripter(TKrellEngineCore* scripter) { Scripter = scripter; }
    void Reset();
    void SetText(const std::string& source);
    // The language scanner's token reader; the base part raises a pending abort, reports progress and records
    // where the token scan begins.
    virtual void ReadToken();

    uint8_t ReadChar();
    uint8_t PeekChar(int32_t n) const;
    void PeekToken(TKrellToken& token);
    void PeekSecondToken(TKrellToken& token);
    // Source characters from..to (1-based, inclusive), at most 255 of them.
    std::string SourceSlice(int32_t from, int32_t to) const;
    // The end of the source is found by its length: true once Pos is past the last character.
    bool AtEnd() const { return Pos > SourceLength(); }
    int32_t SourceLength() const { return static_cast<int32_t>(Text.size()) - 3; }

    void NewLine();
    void LineEndToken();
    void EndOfText();

    void MakeCharToken(int32_t id);
    void ScanIdentifier();
    void ScanIdentifierWith(std::string_view extra);
    void ScanWord(std::string_view allowed);
    void ScanNumber();
    void ScanHexNumber();
    // Reads a quoted string; with append the decoded text is added to the token's text.
    void ScanString(uint8_t quote, bool append = false);
    void ScanPageText(const std::string& prefix);
    void ScanRegExpBody(std::string& body);
    void SetMode(uint8_t value) { Mode = value; }

    // Entered with Ch on the opener; returns positioned after the directive or the skipped region.
    void ProcessDirective(uint8_t opener, std::string_view openerSet);

    TKrellEngineCore* Scripter = nullptr;
    uint8_t Mode = 0;
    TKrellParser* Owner;
    int32_t Line = 0;
    int32_t Column = -1;
    TKrellToken Token;
    TKrellToken PendingToken;
    uint8_t Ch = 0;
    int32_t Pos = 0;
    // The source followed by three end marks.
    std::string Text;
    std::vector<std::string> FormatNames;
    TDefStack DefStack;
    TScannerStack ScannerStack;
    uint8_t Peeking = 0;

protected:
    // The characters from Ch on that belong to an identifier (plus extra ones after the first), consumed.
    std::string CollectIdentifier(std::string_view extra);
    // Reads a format placeholder, entered with Ch on the backslash before the percent sign; the placeholder
    // goes to text and its name to FormatNames.
    void ScanFormatSpec(std::string& text);
    // The value of an integer literal text: "$" hexadecimal or decimal.
    static int64_t IntegerTextValue(const std::string& text);
    static bool IsIdentChar(uint8_t c);
    static bool IsLetter(uint8_t c);
    static bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
    static bool IsHexDigit(uint8_t c);

private:
    // Reads count tokens ahead (separators skipped) and puts the scanner and the scripter's line back.
    void PeekAhead(TKrellToken& token, int count);
    void AppendSeparator();
    void StepBack();
    bool Backslash() const;
    std::vector<std::string>& DefineList();
    void ReadLineEndInDirective();
    void DirectiveInclude();
    // The name of an included file, with its path prefix; without the extension that may follow.
    std::string IncludeFileName();
    void DirectiveDefine();
    // Skips to the first letter, digit or underscore (or one of alsoStarts); false at the end of the text.
    bool SkipToArgument(std::string_view alsoStarts = {});
    std::string DirectiveArgument(std::string_view extra);
    void ConsumeClosingBrace();

    // Used when no scripter is attached.
    std::vector<std::string> localDefines_;
};

} // namespace vx
