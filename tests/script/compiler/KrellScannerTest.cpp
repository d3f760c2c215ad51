/*
 * Tests the Pascal script scanner through the tokens, failures, engine state and instructions it
 * produces. A fixture joins a scanner to a parser and an engine, and its helpers set a text, read
 * tokens to the end, and return the tokens, their texts or the failure message. A second fixture
 * adds a temporary folder for include directives. Many tests are tables of source text and
 * expected result, run through one loop with the source as the trace. The engine lives as long as
 * the fixture, so defines, counters and emitted code carry over between scans within one test.
 */
#include "script/compiler/KrellParser.h"
#include "script/compiler/KrellPascalParser.h"
#include "script/compiler/KrellPascalScanner.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellSymbolTable.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <set>

namespace vx {
namespace {

struct Tok {
    std::string Text;
    int32_t Id;
    uint8_t Class;
};

class PascalScan : public ::testing::Test {
protected:
    // The parser must hold its scanner before scanner() is used, as that helper dereferences the
    // pointer.
    PascalScan()
    {
        parser.Scanner = std::make_unique<TKrellPascalScanner>(&parser);
        scanner().SetScripter(&scripter);
    }

    TKrellScanner& scanner() { return *parser.Scanner; }

    // Every token up to the end of the text; line ends only when asked for.
    std::vector<TKrellToken> Scan(const std::string& text, bool lineEnds = false)
    {
        scanner().SetText(text);
        std::vector<TKrellToken> out;
        // The limit counts line ends as well as returned tokens, so a scanner that never reports
        // the end fails the test instead of hanging it.
        for (int guard = 0; guard < 1000; ++guard) {
            scanner().ReadToken();
            const TKrellToken& t = scanner().Token;
            // Line ends share the class tcSeparator with the end of the text, so the Id has to
            // tell them apart.
            if (t.TokenClass == tcSeparator && t.Id == idEndOfText)
                return out;
            if (t.TokenClass != tcSeparator || lineEnds)
                out.push_back(t);
        }
        ADD_FAILURE() << "no end of text";
        return out;
    }

    std::vector<std::string> Texts(const std::string& text)
    {
        std::vector<std::string> out;
        for (const auto& t : Scan(text))
            out.push_back(t.Text);
        return out;
    }

    // The failure's message with the scanner's line and column at that moment.
    std::string Failure(const std::string& text)
    {
        // The position is read from the scanner after the throw, so it shows where scanning
        // stopped, not where the bad token began. Lines and columns count from 0.
        try {
            Scan(text);
        } catch (const Exception& e) {
            return e.Message() + " @" + std::to_string(scanner().Line) + ":" + std::to_string(scanner().Column);
        }
        return "no failure";
    }

    // Declared before the parser, so it is destroyed after the parser and the scanner the parser
    // owns.
    TKrellEngineCore scripter;
    TKrellPascalParser parser;
};

TEST_F(PascalScan, NumbersTable)
{
    struct Case {
        const char* text;
        std::vector<std::string> texts;
        TVarType type; // of the first token's value
        double value;
    };
    // A full stop joins a number only when the text after it fits: "1..5" gives a range, "1.x"
    // gives three tokens, but "1.e5" is one real. Hex above the 32-bit signed range becomes a
    // double, while decimal 3000000000 becomes a 64-bit integer. The prefix 0x is rewritten to $
    // in the token's text.
    const Case cases[] = {
        {"1..5", {"1", "..", "5"}, varInteger, 1},
        {"1.e5", {"1.e5"}, varDouble, 100000},
        {"1.x", {"1", ".", "x"}, varInteger, 1},
        {"2.5", {"2.5"}, varDouble, 2.5},
        {"1.5e-3", {"1.5e-3"}, varDouble, 0.0015},
        {"1e-3", {"1e-3"}, varDouble, 0.001},
        {"$FFFFFFFF", {"$FFFFFFFF"}, varDouble, 4294967295.0},
        {"$7FFFFFFF", {"$7FFFFFFF"}, varInteger, 2147483647},
        {"0x1F", {"$1F"}, varInteger, 31},
        {"0b101", {"0b101"}, varInteger, 5},
        {"0FFh", {"0FFh"}, varInteger, 255},
        {"0101b", {"0101b"}, varInteger, 5},
        {"0123d", {"0123d"}, varInteger, 123},
        {"3000000000", {"3000000000"}, varInt64, 3000000000.0},
        {"2147483647", {"2147483647"}, varInteger, 2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto tokens = Scan(c.text);
        std::vector<std::string> texts;
        for (auto& t : tokens)
            texts.push_back(t.Text);
        EXPECT_EQ(texts, c.texts);
        ASSERT_FALSE(tokens.empty());
        EXPECT_EQ(tokens[0].Value.VType, c.type);
        EXPECT_EQ(tokens[0].Value.AsDouble(), c.value);
        // The class follows the way the literal is written, not the type of its value: $FFFFFFFF
        // holds a double and is still an integer constant.
        EXPECT_EQ(tokens[0].TokenClass, c.type == varDouble && c.text[0] != '$' ? tcDoubleConst : tcIntegerConst);
    }
    auto range = Scan("1..5");
    EXPECT_EQ(range[1].Id, idRange);
}

TEST_F(PascalScan, RealLiteralsIgnoreTheLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because the pointer setlocale returns may not outlive the next call to
    // it.
    std::string saved = old ? old : "C";
    // German number format uses a decimal comma, so a conversion that followed the locale would
    // stop at the full stop and give 2.
    std::setlocale(LC_NUMERIC, "de_DE.utf8");
    auto tokens = Scan("2.75");
    // Restored before the assertions, because a failing ASSERT_EQ returns from the test at once
    // and would leave the locale changed for later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].Value.VDouble, 2.75);
}

TEST_F(PascalScan, StringsAndEscapesTable)
{
    struct Case {
        const char* text;
        std::string value;
    };
    // Pieces that touch, quoted or given as character codes, merge into one token, and an unknown
    // escape such as \q gives the bare character. The row with \xFF is split into two C++ literals
    // because the b after it would otherwise be read as another hex digit.
    const Case cases[] = {
        {"'a\\tb'", "a\tb"},
        {"'\\x41'", "A"},
        {"'\\q'", "q"},
        {"'it''s'", "it's"},
        {"\"say \\\"hi\\\"\"", "say \"hi\""},
        {"#65#66", "AB"},
        {"#13#10'x'", "\r\nx"},
        {"'a'#9'b'", "a\tb"},
        {"#$41'b'#67", "AbC"},
        {"'a\xFF"
         "b'",
         "a\xFF"
         "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto tokens = Scan(c.text);
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_EQ(tokens[0].TokenClass, tcStringConst);
        EXPECT_EQ(tokens[0].Text, c.value);
        EXPECT_EQ(tokens[0].Value.AsString(), c.value);
    }
}

TEST_F(PascalScan, LongRunOfCodesAndStringsIsOneString)
{
    std::string text = "'x'";
    for (int i = 0; i < 200000; ++i)
        text += "#65'b'";
    auto tokens = Scan(text + "#67");
    ASSERT_EQ(tokens.size(), 1u);
    // One x, 200000 pairs of A and b, and the closing C make 1 + 400000 + 1 characters.
    EXPECT_EQ(tokens[0].Text.size(), 400002u);
    EXPECT_EQ(tokens[0].Text.substr(0, 5), "xAbAb");
    EXPECT_EQ(tokens[0].Text.back(), 'C');
    EXPECT_EQ(tokens[0].Value.AsString(), tokens[0].Text);
}

TEST_F(PascalScan, FormatPlaceholdersCollectTheirNames)
{
    auto tokens = Scan("'Total: \\%d=Count, \\%0:8.2f=Sum'");
    ASSERT_EQ(tokens.size(), 1u);
    // The "=Name" part is cut from the text and the name goes to FormatNames in order of
    // appearance, while the width and precision in %0:8.2f stay.
    EXPECT_EQ(tokens[0].Text, "Total: %d, %0:8.2f");
    EXPECT_EQ(scanner().FormatNames, (std::vector<std::string>{"Count", "Sum"}));
}

TEST_F(PascalScan, FailuresCarryMessageLineAndColumn)
{
    struct Case {
        const char* text;
        const char* failure;
    };
    const Case cases[] = {
        {"0102b", "Syntax error @0:4"},
        {"x\n  'abc", "Invalid string @1:5"},
        {"'ab\ncd'", "Invalid string @0:3"},
        {"'\\x100'", "nvalid escape sequence @0:5"},
        {"'\\%d'", "= expected @0:3"},
        {"'\\%d=1'", "Identifier expected @0:4"},
        {"'\\%1=X'", ": expected @0:3"},
        {"a\n\fb", "Illegal character @1:0"},
        {"% y", "Illegal character @0:0"},
        {"<?php echo ?>", "Illegal character @0:4"},
        {"<#", "Illegal character @0:0"},
        {"{$ELSE}", "Invalid compiler directive @0:6"},
        {"{$ENDIF}", "Invalid compiler directive @0:7"},
        {"{$IFDEF A}{$ELSE}{$ELSE}{$ENDIF}", "Invalid compiler directive @0:23"},
        {"{$FOO}", "Invalid compiler directive @0:5"},
        {"{$IFDEF NOPE}\nx\n", "Missing ENDIF directive @2:0"},
        {"{$I missing}", "File missing not found @0:10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Failure(c.text), c.failure);
    }
}

// A word is taken whole however long it is and wherever it ends; the column goes on from its last character.
TEST_F(PascalScan, WordsEndWhereTheirCharactersEnd)
{
    EXPECT_EQ(Texts("abc"), (std::vector<std::string>{"abc"}));
    EXPECT_EQ(Texts("x"), (std::vector<std::string>{"x"}));
    EXPECT_EQ(Texts("Long_Identifier_Name_42 b1.c_"),
              (std::vector<std::string>{"Long_Identifier_Name_42", "b1", ".", "c_"}));
    EXPECT_EQ(Texts("procedure Put(S:String);"),
              (std::vector<std::string>{"procedure", "Put", "(", "S", ":", "String", ")", ";"}));
    EXPECT_EQ(Failure("abcdefghijklmnopqrstuvwxyz \fy"), "Illegal character @0:27");
    EXPECT_EQ(Failure("ab\n  cd_ef \fz"), "Illegal character @1:8");
}

TEST_F(PascalScan, FailuresAreScriptFailures)
{
    // Failure() catches the wider Exception, so the exact type thrown is checked here.
    scanner().SetText("'open");
    EXPECT_THROW(scanner().ReadToken(), TKrellScriptFailure);
}

TEST_F(PascalScan, OperatorsPunctuationAndWords)
{
    auto tokens = Scan("a:=b<=c<>d>=e^ @f;(g)[h],i.j x mod y X MOD Y x Mod y shl not");
    std::vector<int32_t> ids;
    // Identifiers drop out here, leaving operators, punctuation and word operators in source
    // order. The three spellings of mod must give the same Id.
    for (auto& t : tokens)
        if (t.TokenClass == tcSpecial)
            ids.push_back(t.Id);
    EXPECT_EQ(ids, (std::vector<int32_t>{OP_ASSIGN, OP_LE, OP_NE, OP_GE, OP_GET_TERMINAL, idAtSign, idSemicolon,
                                         idLeftParen, idRightParen, idLeftBracket, idRightBracket, idComma, idFullStop,
                                         OP_MOD, OP_MOD, OP_MOD, OP_LEFT_SHIFT, OP_NOT}));
    EXPECT_EQ(tokens[0].TokenClass, tcIdentifier);
}

TEST_F(PascalScan, CommentsAndWhitespace)
{
    // Braces and // make comments, but "(*" does not: it comes out as two tokens and the text
    // after it is scanned as usual.
    EXPECT_EQ(Texts("{comment\n over lines} a // rest\n\tb (* x"), (std::vector<std::string>{"a", "b", "(", "*", "x"}));
    EXPECT_EQ(Texts("#!/usr/bin/script\nx"), (std::vector<std::string>{"x"}));
    // The line count lives in the engine, which the scans above also used, so it is set back to
    // zero first.
    scripter.ScannedLines = 0;
    // Both "\r\n" and a lone "\r" make one line end, and its token's Id is the number of the line
    // that begins there.
    auto withEnds = Scan("a\r\nb\rc", true);
    ASSERT_EQ(withEnds.size(), 5u);
    EXPECT_EQ(withEnds[1].TokenClass, tcSeparator);
    EXPECT_EQ(withEnds[1].Id, 1);
    EXPECT_EQ(withEnds[3].Id, 2);
    EXPECT_EQ(scanner().Line, 2);
    EXPECT_EQ(scripter.ScannedLines, 2);
}

TEST_F(PascalScan, ScriptPages)
{
    auto tokens = Scan("<html><?qen print 1 ?>tail\xFF<% x %>");
    // The closing %> at the very end still yields a page text token, an empty one, which makes the
    // sixth.
    ASSERT_EQ(tokens.size(), 6u);
    EXPECT_EQ(tokens[0].TokenClass, tcHtmlString);
    EXPECT_EQ(tokens[0].Text, "<html>");
    EXPECT_EQ(tokens[1].Text, "print");
    EXPECT_EQ(tokens[2].Value.AsInteger(), 1);
    EXPECT_EQ(tokens[3].TokenClass, tcHtmlString);
    EXPECT_EQ(tokens[3].Text, "tail\xFF");
    EXPECT_EQ(tokens[4].Text, "x");
    EXPECT_EQ(tokens[5].TokenClass, tcHtmlString);
    EXPECT_EQ(tokens[5].Text, "");

    // The tag <%= stands for a print statement, so a print token appears that the source does not
    // spell out.
    EXPECT_EQ(Texts("<%= x %>"), (std::vector<std::string>{"print", "x", ""}));
    EXPECT_EQ(Texts("<?QEN a < b ?>"), (std::vector<std::string>{"a", "<", "b", ""}));
}

TEST_F(PascalScan, PageTextLinesEmitLineMarkersOfTheModule)
{
    scripter.CurrentModule = 3;
    auto tokens = Scan("<p>\r\n</p>");
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].Text, "<p>\r\n</p>");
    ASSERT_EQ(scripter.Code.Card, 1);
    // Instructions are numbered from 1. The line break in the page text adds a separator with the
    // module as Arg1 and the new line's number as Arg2, though the text itself stays one token.
    EXPECT_EQ(scripter.Code.Prog[1].Op, OP_SEPARATOR);
    EXPECT_EQ(scripter.Code.Prog[1].Arg1, 3);
    EXPECT_EQ(scripter.Code.Prog[1].Arg2, 1);
}

TEST_F(PascalScan, LongStrings)
{
    scripter.LongStrLiterals = true;
    scripter.CurrentModule = 2;
    auto tokens = Scan("x := '''one\ntwo's'''; y");
    ASSERT_EQ(tokens.size(), 5u);
    // A single quote inside the triple quotes is plain text, and the line break is kept in the
    // value while also adding a separator instruction.
    EXPECT_EQ(tokens[2].Text, "one\ntwo's");
    EXPECT_EQ(tokens[4].Text, "y");
    ASSERT_EQ(scripter.Code.Card, 1);
    EXPECT_EQ(scripter.Code.Prog[1].Op, OP_SEPARATOR);
    EXPECT_EQ(scripter.Code.Prog[1].Arg1, 2);
    EXPECT_EQ(scripter.Code.Prog[1].Arg2, 1);
    EXPECT_EQ(scanner().Line, 1);
    scripter.LongStrLiterals = false;
    // With the option off, the first quote opens a string and the next two make one quote
    // character, so the string breaks at the line end in column 4.
    EXPECT_EQ(Failure("'''a\nb'''"), "Invalid string @0:4");
}

TEST_F(PascalScan, LookAheadRestoresEverything)
{
    scanner().SetText("a\n b {$DEFINE X} c");
    scanner().ReadToken();
    EXPECT_EQ(scanner().Token.Text, "a");
    // Saved here because both peeks pass a line end, and must put back the position, the current
    // token and the engine's line count.
    const int32_t line = scanner().Line, column = scanner().Column;
    TKrellToken next, second;
    scanner().PeekToken(next);
    scanner().PeekSecondToken(second);
    EXPECT_EQ(next.Text, "b");
    // A directive met while peeking is skipped like a comment.
    EXPECT_EQ(second.Text, "c");
    EXPECT_EQ(scanner().Token.Text, "a");
    EXPECT_EQ(scanner().Line, line);
    EXPECT_EQ(scanner().Column, column);
    EXPECT_EQ(scripter.ScannedLines, 0);
    EXPECT_EQ(scanner().Peeking, 0);
    // Peeking went past the line end to "b", but real reading still delivers the line end first.
    do
        scanner().ReadToken();
    while (scanner().Token.TokenClass == tcSeparator);
    EXPECT_EQ(scanner().Token.Text, "b");
    // Position is an offset from the start of the whole text: a, line end, space, then b at 3.
    EXPECT_EQ(scanner().Token.Position, 3);
    scanner().ReadToken();
    EXPECT_EQ(scanner().Token.Text, "c");
    // The directive skipped by the peek takes effect once real reading passes it.
    EXPECT_EQ(scripter.Defines.back(), "X");
}

TEST_F(PascalScan, ConditionalCompilation)
{
    struct Case {
        const char* text;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"{$DEFINE A}{$IFDEF A} x {$ELSE} y {$ENDIF}", {"x"}},
        {"{$DEFINE A}{$UNDEF A}{$IFDEF A} x {$ELSE} y {$ENDIF}", {"y"}},
        {"{$IFNDEF A} x {$ENDIF } z", {"x", "z"}},
        {"{$DEFINE B}{$IFDEF A}{$IFDEF B} x {$ELSE} y {$ENDIF}{$ENDIF} z", {"z"}},
        {"{$DEFINE B}{$DEFINE C}{$IFDEF A}{$IFDEF B}{$IFDEF C} x {$ENDIF}{$ENDIF}{$ELSE} w {$ENDIF}", {"w"}},
        {"{$IFDEF WIN32} win {$ENDIF}", {"win"}},
        {"{$IFDEF A}{$DEFINE D}{$I nothing}{$ENDIF}{$IFDEF D} d {$ENDIF} e", {"e"}},
        {"{$ifdef win32}\n a\n{$else}\n b\n{$endif}", {"a"}},
        // A condition inside an ELSE branch follows that branch, not the condition the ELSE belongs to.
        {"{$IFDEF WIN32} a {$ELSE}{$IFDEF WIN32} x {$ENDIF}{$ENDIF} z", {"a", "z"}},
        {"{$IFDEF A} a {$ELSE}{$IFDEF WIN32} x {$ELSE} y {$ENDIF}{$ENDIF} z", {"x", "z"}},
        {"{$IFNDEF A}{$IFDEF WIN32} x {$ELSE} y {$ENDIF}{$ELSE} n {$ENDIF}", {"x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Set anew for each row, because the defines made by one row would otherwise decide the
        // conditions of the next.
        scripter.Defines = {"WIN32"};
        EXPECT_EQ(Texts(c.text), c.texts);
        // A count of zero shows that each condition opened was also closed.
        EXPECT_EQ(scanner().DefStack.Count(), 0);
    }
    scripter.Defines = {"WIN32"};
    Scan("{$IFDEF WIN32}\n\n{$ENDIF}\n");
    // Line ends next to directives and inside a branch are counted as usual.
    EXPECT_EQ(scanner().Line, 3);
}

TEST_F(PascalScan, SwitchDefinesAppendTheirInstruction)
{
    std::vector<std::string> defined;
    scripter.OnDefine = [&](TObject*, const std::string& name) { defined.push_back(name); };
    Scan("{$DEFINE UPCASE_OFF} {$define optimization_on} {$DEFINE Plain}");
    // The handler gets names in upper case, whatever the script's spelling.
    EXPECT_EQ(defined, (std::vector<std::string>{"UPCASE_OFF", "OPTIMIZATION_ON", "PLAIN"}));
    // A switch's own instruction, then DEFINE with the symbol's name as a string constant.
    ASSERT_EQ(scripter.Code.Card, 5);
    const int32_t ops[] = {OP_UPCASE_OFF, OP_DEFINE, OP_OPTIM_ON, OP_DEFINE, OP_DEFINE};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(scripter.Code.Prog[i + 1].Op, ops[i]) << i;
    Variant name;
    // Arg1 of a DEFINE instruction is a symbol's index, so the name has to be fetched from the
    // symbol table.
    scripter.SymbolTable->GetVariant(scripter.Code.Prog[5].Arg1, name);
    EXPECT_EQ(name.AsString(), "PLAIN");
    EXPECT_EQ(scripter.SymbolTable->GetKind(scripter.Code.Prog[5].Arg1), KindCONST);
    EXPECT_EQ(scripter.Code.Prog[1].Pos, 0);
    EXPECT_EQ(scripter.Code.Prog[1].StopPoint, 0);
    EXPECT_NE(std::find(scripter.Defines.begin(), scripter.Defines.end(), "UPCASE_OFF"), scripter.Defines.end());
}

TEST_F(PascalScan, AbortTextAndProgress)
{
    std::vector<std::pair<int32_t, int32_t>> progress;
    scripter.CurrentModule = 4;
    // Two instructions are added first, so that the PC seen in the progress handler can be told
    // from its resting value 0.
    scripter.Code.AddInstruction(OP_NOP, 0, 0, 0);
    scripter.Code.AddInstruction(OP_NOP, 0, 0, 0);
    scripter.OnCompilerProgress = [&](TObject*, int32_t module) { progress.emplace_back(module, scripter.Code.PC); };
    EXPECT_EQ(Texts("a b").size(), 2u);
    // Progress is reported for each token read: a, b and the end of the text. During the call PC
    // is 2, the number of instructions so far, and afterwards it is 0 again.
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_EQ(progress[0], std::make_pair(4, 2));
    EXPECT_EQ(scripter.Code.PC, 0);

    // A non-empty abort text makes the next read throw with that text as its message.
    scripter.AbortText = "Stopped by user";
    scanner().SetText("a");
    try {
        scanner().ReadToken();
        FAIL();
    } catch (const TKrellScriptFailure& e) {
        EXPECT_EQ(e.Message(), "Stopped by user");
    }
}

TEST_F(PascalScan, SourceSlice)
{
    scanner().SetText("array[1..N+2]");
    // Both ends are counted from 1 and included: the 7th character is "1" and the 12th is "2". An
    // end beyond the text is cut to the text, and a slice is cut to 255 characters.
    EXPECT_EQ(scanner().SourceSlice(7, 12), "1..N+2");
    EXPECT_EQ(scanner().SourceSlice(10, 99), "N+2]");
    scanner().SetText(std::string(400, 'x'));
    EXPECT_EQ(scanner().SourceSlice(1, 400).size(), 255u);
}

TEST(KrellScanner, PascalKeywordTable)
{
    EXPECT_EQ(PascalKeywords.size(), 71u);
    std::set<std::string> unique(PascalKeywords.begin(), PascalKeywords.end());
    // The set drops duplicates, so an equal count shows that no word is listed twice.
    EXPECT_EQ(unique.size(), 71u);
    for (const char* word : {"BEGIN", "REDUCED", "OVERLOAD", "PRINTLN", "NAMESPACE", "FINALIZATION"})
        EXPECT_EQ(unique.count(word), 1u) << word;
    for (const auto& word : PascalKeywords)
        EXPECT_EQ(word, UpperCaseName(word));
}

TEST(KrellScanner, TokenMakersOnTheirOwn)
{
    // There is no parser or engine here: these helpers work on the text alone. They start from the
    // current character, so ReadChar has to load the first one after SetText.
    TKrellScanner scanner(nullptr);
    scanner.SetText("a/b\\/c/ rest");
    scanner.ReadChar();
    std::string body;
    // Entered on the opening slash: the body runs to a slash that no backslash precedes.
    scanner.ScanRegExpBody(body);
    // The character it starts on is skipped without a check, here "a", so the slash right after it
    // ends the body at once.
    EXPECT_EQ(body, "");
    scanner.SetText("/a\\/b/x");
    scanner.ReadChar();
    scanner.ScanRegExpBody(body);
    EXPECT_EQ(body, "a\\/b");
    // The closing slash is neither part of the body nor consumed.
    EXPECT_EQ(scanner.PeekChar(1), '/');
    scanner.SetText("/open");
    scanner.ReadChar();
    scanner.ScanRegExpBody(body);
    // Without a closing slash the body runs to the end of the text and nothing is thrown.
    EXPECT_EQ(body, "open");

    scanner.SetText("C:\\dir\\name.pp x");
    scanner.ReadChar();
    scanner.ScanIdentifierWith(":\\");
    // The colon and backslash count as part of the name because they were passed in, and the full
    // stop ends it.
    EXPECT_EQ(scanner.Token.Text, "C:\\dir\\name");
    EXPECT_EQ(scanner.Mode, 1);
    scanner.SetText("F(1,2)-x y");
    scanner.ReadChar();
    scanner.ScanWord("()0123456789,-x");
    // F is kept although the given set lacks it, and the space ends the word.
    EXPECT_EQ(scanner.Token.Text, "F(1,2)-x");
    EXPECT_EQ(scanner.Token.TokenClass, tcIdentifier);
}

class IncludeScan : public PascalScan {
protected:
    IncludeScan()
    {
        std::filesystem::create_directories(folder / "Sub");
        scripter.SearchPaths = {folder.string() + "/"};
        parser.IncludeFileExt = ".pp";
    }

    void Write(const std::string& name, const std::string& text)
    {
        // Binary mode keeps line ends as given. The temporary stream closes at the end of the
        // statement, so the file is complete before a scan opens it.
        std::ofstream(folder / name, std::ios::binary) << text;
    }

    TTempFolder temp{"krell_inc"};
    // Must stay below temp: members are initialised in the order they are declared, and this one
    // reads temp.
    const std::filesystem::path folder = temp.Path();
};

TEST_F(IncludeScan, IncludedTextIsScannedInPlace)
{
    Write("Part.PP", "b\nc\n");
    Write("other.inc", "d");
    Write("Sub/deep.pp", "e");
    // "part" finds Part.PP, so the default extension is added and letter case is ignored. A name
    // with its own extension keeps it, and a backslash works as a folder separator.
    EXPECT_EQ(Texts("a {$I part} x\n{$INCLUDE other.inc}{$I Sub\\deep} y"),
              (std::vector<std::string>{"a", "b", "c", "x", "d", "e", "y"}));
    // Lines of included files do not count.
    EXPECT_EQ(scanner().Line, 1);
    EXPECT_EQ(scripter.ScannedLines, 1);
}

TEST_F(IncludeScan, PeekingInsideAnIncludeGivesAnEmptyToken)
{
    Write("inc.pp", "b c");
    scanner().SetText("{$I inc}");
    scanner().ReadToken();
    EXPECT_EQ(scanner().Token.Text, "b");
    TKrellToken next;
    // The old text shows that PeekToken overwrites its result even when it has no token to give.
    next.Text = "stale";
    scanner().PeekToken(next);
    EXPECT_EQ(next.Text, "");
    EXPECT_EQ(next.TokenClass, tcSeparator);
    EXPECT_EQ(scanner().Peeking, 0);
    scanner().ReadToken();
    EXPECT_EQ(scanner().Token.Text, "c");
}

TEST_F(IncludeScan, SelfIncludeStopsAtTheNestingLimit)
{
    Write("self.pp", "a {$I self}");
    // Only the fixed part of the message is compared, without the name or position that may
    // follow.
    EXPECT_EQ(Failure("{$I self}").substr(0, 31), "Include files nested too deeply");
}

TEST_F(IncludeScan, HandlerSuppliesTheText)
{
    std::vector<std::string> asked;
    scripter.OnInclude = [&](TObject*, const std::string& name, std::string& source) {
        asked.push_back(name);
        // The handler gets the name without the default extension, and leaving the source empty
        // counts as not found.
        source = name == "lib" ? "q" : "";
    };
    EXPECT_EQ(Texts("{$I lib} r"), (std::vector<std::string>{"q", "r"}));
    EXPECT_EQ(asked, (std::vector<std::string>{"lib"}));
    EXPECT_EQ(Failure("{$I none}"), "File none not found @0:7");
}

TEST_F(IncludeScan, PathPrefixesStayInTheName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"{$I ../up}", "../up"},
        {"{$I ..\\..\\up}", "..\\..\\up"},
        {"{$INCLUDE ../Sub/up.inc}", "../Sub/up.inc"},
        {"{$I \\here}", "\\here"},
        {"{$I /abs/x}", "/abs/x"},
        // Without a prefix, a name with a folder part counts from the current folder.
        {"{$I Sub\\deep}", "\\Sub\\deep"},
        {"{$I Sub/deep}", "\\Sub/deep"},
    };
    for (const auto& [source, name] : cases) {
        SCOPED_TRACE(source);
        std::vector<std::string> asked;
        // The handler refers to this round's vector, so it has to be replaced in each round before
        // scanning.
        scripter.OnInclude = [&](TObject*, const std::string& included, std::string& text) {
            asked.push_back(included);
            text = "q";
        };
        EXPECT_EQ(Texts(std::string(source) + " r"), (std::vector<std::string>{"q", "r"}));
        EXPECT_EQ(asked, std::vector<std::string>{name});
    }
}

// Sets the current folder for a scope.
class TCurrentFolder {
public:
    // The old folder is saved in the initialiser, before the body changes it.
    explicit TCurrentFolder(const std::filesystem::path& folder) : saved_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    // Runs however the scope is left, so a failing or throwing test does not move later ones to
    // another folder.
    ~TCurrentFolder() { std::filesystem::current_path(saved_); }
    TCurrentFolder(const TCurrentFolder&) = delete;
    TCurrentFolder& operator=(const TCurrentFolder&) = delete;

private:
    std::filesystem::path saved_;
};

TEST_F(IncludeScan, PathPrefixesFindTheirFiles)
{
    Write("up.pp", "u");
    Write("Sub/inner.pp", "i");
    // With no search paths, these names can be found only from the current folder.
    scripter.SearchPaths.clear();
    {
        TCurrentFolder here(folder / "Sub");
        // The extension goes to the file's own name, whatever full stops the prefix holds.
        EXPECT_EQ(Texts("{$I ../up} {$I ..\\Sub\\inner} {$I \\inner} {$I ../UP.pp}"),
                  (std::vector<std::string>{"u", "i", "i", "u"}));
    }
    // From a search path, a climbing name counts from the path's folder.
    scripter.SearchPaths = {(folder / "Sub").string() + "/"};
    EXPECT_EQ(Texts("{$I ../up}"), std::vector<std::string>{"u"});
    EXPECT_EQ(Failure("{$I ../none}").substr(0, 22), "File ../none.pp not fo");

    const std::string absolute = (folder / "Sub" / "inner").string();
    // A directive can hold only these characters in a name, so a folder such as /tmp/a-b cannot be
    // tested and the rest is skipped.
    if (absolute.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_/") !=
        std::string::npos)
        GTEST_SKIP() << "the temporary folder's name cannot be written in an include directive: " << absolute;
    scripter.SearchPaths.clear();
    EXPECT_EQ(Texts("{$I " + absolute + "}"), std::vector<std::string>{"i"});
}

} // namespace
} // namespace vx
