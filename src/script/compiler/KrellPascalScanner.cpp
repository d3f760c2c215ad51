/*
 * Turns Pascal source, bare or embedded in page text, into one token per call of ReadToken. Each
 * pass of its loop reads a character into Ch and branches on it; Token.TokenClass staying tcNone
 * means nothing was produced, so the loop goes round again. Mode separates page text (0) from
 * script (1): the opening tags set it to 1, the closing tag sets it back to 0, and it decides
 * whether '<' is a tag or an operator. PendingToken carries a token that was made up rather than
 * read, and ReadToken delivers it before scanning further.
 */
#include "script/compiler/KrellPascalScanner.h"

#include <string_view>

namespace vx {

// The order is not alphabetical, so a lookup must not assume sorted entries, and a word has to be
// upper-cased before it is compared.
const std::vector<std::string> PascalKeywords = {
    "AND",
    "ARRAY",
    "AS",
    "BEGIN",
    "BREAK",
    "CASE",
    "CLASS",
    "CONST",
    "CONSTRUCTOR",
    "CONTINUE",
    "DESTRUCTOR",
    "DIV",
    "DO",
    "ELSE",
    "END",
    "ENUM",
    "EXCEPT",
    "EXIT",
    "EXTERNAL",
    "HALT",
    "FINALLY",
    "FOR",
    "FORWARD",
    "FUNCTION",
    "GOTO",
    "IF",
    "IN",
    "INHERITED",
    "LABEL",
    "NAMESPACE",
    "NEW",
    "NOT",
    "MOD",
    "ON",
    "OF",
    "OPERATOR",
    "OR",
    "OUT",
    "OVERRIDE",
    "PROCEDURE",
    "PROGRAM",
    "PRIVATE",
    "PRINT",
    "PRINTLN",
    "PUBLIC",
    "PROPERTY",
    "RAISE",
    "RECORD",
    "REDUCED",
    "STATIC",
    "REPEAT",
    "SHL",
    "SHR",
    "THEN",
    "TO",
    "TRY",
    "TYPE",
    "VAR",
    "UNTIL",
    "USES",
    "VIRTUAL",
    "WHILE",
    "WITH",
    "XOR",
    "IS",
    "UNIT",
    "INTERFACE",
    "IMPLEMENTATION",
    "INITIALIZATION",
    "FINALIZATION",
    "OVERLOAD",
};

namespace {

[[noreturn]] void IllegalCharacter()
{
    throw TKrellScriptFailure("Illegal character");
}

// The opcode of a word operator (upper-cased), 0 for any other word.
int32_t WordOperator(const std::string& upper)
{
    // Zero means "no operator" to the caller, so an opcode listed here must not be 0.
    const std::pair<const char*, int32_t> words[] = {
        {"MOD", OP_MOD},      {"DIV", OP_INT_DIV},    {"AND", OP_AND},         {"OR", OP_OR},
        {"XOR", OP_XOR},      {"SHL", OP_LEFT_SHIFT}, {"SHR", OP_RIGHT_SHIFT}, {"IN", OP_IN_SET},
        {"AS", OP_TYPE_CAST}, {"IS", OP_IS},          {"NOT", OP_NOT},
    };
    for (const auto& [word, op] : words)
        if (upper == word)
            return op;
    return 0;
}

} // namespace

void TKrellPascalScanner::SkipToLineEnd()
{
    // Looks ahead instead of reading, so the line break itself stays unread and ReadToken handles
    // it as an ordinary line end.
    while (Pos < SourceLength() && PeekChar(1) != '\n' && PeekChar(1) != '\r')
        ReadChar();
}

void TKrellPascalScanner::SkipComment()
{
    // Braces do not nest: the first '}' closes the comment. A comment that is still open when the
    // source ends is simply over, without an error.
    for (;;) {
        if (Pos >= SourceLength())
            return;
        ReadChar();
        if (Ch == '}')
            return;
        if (Ch == '\n' || Ch == '\r') {
            // A CR LF pair is consumed as one break; otherwise the LF would count as a second
            // line.
            if (Ch == '\r' && PeekChar(1) == '\n')
                ReadChar();
            NewLine();
            Column = -1;
        }
    }
}

// Runs with '<' already read and Mode at 0. After an opening tag Token is still tcNone, so
// ReadToken's loop carries on with the script behind the tag; markup such as "<b" or "<!" becomes
// page text instead.
void TKrellPascalScanner::PageTag()
{
    uint8_t next = PeekChar(1);
    if (next == '?') {
        ReadChar();
        std::string word;
        while (IsLetter(PeekChar(1)) && Pos < SourceLength())
            word += static_cast<char>(ReadChar());
        if (!TextEquals(word, "qen"))
            IllegalCharacter();
        Mode = 1;
        return;
    }
    if (next == '%') {
        ReadChar();
        Mode = 1;
        if (PeekChar(1) == '=') {
            ReadChar();
            // <%= X %> prints X.
            PendingToken = TKrellToken{};
            PendingToken.Text = "print";
            PendingToken.TokenClass = tcIdentifier;
            PendingToken.Position = Pos + 1;
        }
        return;
    }
    if (next == '!' || IsLetter(next)) {
        // The '<' has already been consumed, so it is handed over as the start of the page text.
        ScanPageText("<");
        return;
    }
    IllegalCharacter();
}

// Entered with '#' as the current character. The pieces are gathered in s: #72#105'!' adds 72 as
// "H", 105 as "i" and then the quoted "!", giving the single string "Hi!".
void TKrellPascalScanner::ScanCharCodes(bool append)
{
    Mode = 1;
    // Must be taken before the loop, because ScanString puts its own text into Token.
    std::string s = append ? Token.Text : std::string();
    // Codes and quoted strings may alternate any number of times; a loop keeps a long run off the call stack.
    for (;;) {
        for (;;) {
            ReadChar();
            // A '#' as the last character of the source has no code to convert, so it fails here.
            if (AtEnd())
                throw EConvertError("'' is not a valid integer value");
            std::string code(1, static_cast<char>(Ch));
            while (IsHexDigit(PeekChar(1)))
                code += static_cast<char>(ReadChar());
            // Only the low byte is kept: #321 gives 321 - 256 = 65, the letter "A".
            s += static_cast<char>(IntegerTextValue(code) & 0xFF);
            if (PeekChar(1) != '#')
                break;
            ReadChar();
        }
        if (PeekChar(1) != '\'')
            break;
        ReadChar();
        ScanString('\'');
        s += Token.Text;
        if (PeekChar(1) != '#')
            break;
        ReadChar();
    }
    // Token holds at most the last quoted piece at this point, so class, text and value are set
    // again from the whole of s.
    Token.TokenClass = tcStringConst;
    Token.Text = s;
    Token.Value = Variant(s);
}

void TKrellPascalScanner::ReadToken()
{
    TKrellScanner::ReadToken();
    // An empty Text stands for "no pending token". The test also ends the loop right after PageTag
    // has queued one.
    while (PendingToken.Text.empty()) {
        ReadChar();
        Token.TokenClass = tcNone;
        Token.Id = 0;
        Token.Text.clear();
        Token.Value.Clear();
        switch (Ch) {
        case 8:
        case 9:
        case '\n':
        case '\r':
        case ' ':
            LineEndToken();
            break;
        case '"':
            ScanString('"');
            break;
        case '#':
            // "#!" starts a line that is skipped like a comment; any other '#' starts a character
            // code.
            if (PeekChar(1) == '!')
                SkipToLineEnd();
            else
                ScanCharCodes();
            break;
        case '$':
            ScanHexNumber();
            break;
        case '%':
        case '?':
            if (Mode == 0)
                IllegalCharacter();
            if (PeekChar(1) == '>') {
                // The closing tag: the page text that follows is the next token.
                Mode = 0;
                ReadChar();
                ScanPageText("");
            }
            break;
        case '\'':
            ScanString('\'');
            // Text and codes that touch form one constant: 'ab'#13 becomes a single string of
            // three characters.
            if (PeekChar(1) == '#') {
                ReadChar();
                ScanCharCodes(true);
            }
            break;
        case '(':
            MakeCharToken(idLeftParen);
            break;
        case ')':
            MakeCharToken(idRightParen);
            break;
        case '[':
            MakeCharToken(idLeftBracket);
            break;
        case ']':
            MakeCharToken(idRightBracket);
            break;
        case ',':
            MakeCharToken(idComma);
            break;
        case ';':
            MakeCharToken(idSemicolon);
            break;
        case '*':
            MakeCharToken(OP_MULT);
            break;
        case '+':
            MakeCharToken(OP_PLUS);
            break;
        case '-':
            MakeCharToken(OP_MINUS);
            break;
        case '=':
            MakeCharToken(OP_EQ);
            break;
        case '.':
            MakeCharToken(idFullStop);
            // The one-character token is made first and then widened: text and id are replaced,
            // while the class set by MakeCharToken stays. The two-character operators below work
            // the same way.
            if (PeekChar(1) == '.') {
                ReadChar();
                Token.Text = "..";
                Token.Id = idRange;
            }
            break;
        case '/':
            if (PeekChar(1) == '/')
                SkipToLineEnd();
            else
                MakeCharToken(OP_DIVIDE);
            break;
        case ':':
            MakeCharToken(idColon);
            if (PeekChar(1) == '=') {
                ReadChar();
                Token.Text = ":=";
                Token.Id = OP_ASSIGN;
            }
            break;
        case '<':
            if (Mode == 0) {
                PageTag();
                break;
            }
            MakeCharToken(OP_LT);
            if (PeekChar(1) == '=') {
                ReadChar();
                Token.Text = "<=";
                Token.Id = OP_LE;
            } else if (PeekChar(1) == '>') {
                ReadChar();
                Token.Text = "<>";
                Token.Id = OP_NE;
            }
            break;
        case '>':
            MakeCharToken(OP_GT);
            if (PeekChar(1) == '=') {
                ReadChar();
                Token.Text = ">=";
                Token.Id = OP_GE;
            }
            break;
        case '@':
            MakeCharToken(idAtSign);
            break;
        case '^':
            MakeCharToken(OP_GET_TERMINAL);
            break;
        case '{':
            // With Peeking nonzero a directive is skipped as a plain comment, so looking ahead
            // does not carry it out before the real read reaches it.
            if (PeekChar(1) == '$' && Peeking == 0)
                ProcessDirective('{', "$");
            else
                SkipComment();
            break;
        default:
            if (AtEnd()) {
                EndOfText();
            } else if (IsLetter(Ch) || Ch == '_') {
                ScanIdentifier();
                // Word operators leave here like symbols, as tcSpecial with an opcode for id, so
                // "mod" and "*" look alike to the parser. The text is kept, so a parser can still
                // match the word itself, as with "as" in a cast.
                if (int32_t op = WordOperator(UpperCaseName(Token.Text)); op != 0) {
                    Token.TokenClass = tcSpecial;
                    Token.Id = op;
                }
            } else if (IsDigit(Ch)) {
                ScanNumber();
            } else {
                IllegalCharacter();
            }
            break;
        }
        // Comments, opening tags and skipped lines leave the class at tcNone and lead to another
        // pass.
        if (Token.TokenClass != tcNone)
            return;
    }
    Token = PendingToken;
    // Clearing it makes the next call scan the source again instead of repeating this token.
    PendingToken = TKrellToken{};
}

} // namespace vx
