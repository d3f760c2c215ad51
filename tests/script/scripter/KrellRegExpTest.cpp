// The scripts' RegExp objects, driven by Pascal programs run through the scripter component.
#include "script/scripter/KrellRegExp.h"

#include "rtl/SystemObject.h"
#include "script/core/KrellDefinitions.h"
#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

struct TScriptRun {
    // Each print closed by ";", then "error: " and the message shown, if any.
    std::string Printed;
    std::vector<TObject*> Created;
};

TScriptRun RunScript(const std::string& text, bool zeroBased = false, int64_t maxValueSize = 0)
{
    TScriptRun run;
    TComponent owner(nullptr);
    auto* scripter = new TKrellScripter(&owner);
    auto* pascal = new TKrellPascal(&owner);
    pascal->ZeroBasedStrings = zeroBased;
    TKrellBaseScripter& s = *scripter->Scripter;
    s.OnPrint = [&](TObject*, const std::string& t) { run.Printed += t + ";"; };
    s.OnShowError = [&](TObject*) { run.Printed += "error: " + s.Error->Description; };
    s.OnHostInstanceCreate = [&](TObject*, TObject* instance) { run.Created.push_back(instance); };
    if (maxValueSize > 0)
        s.MaxValueSize = maxValueSize;
    scripter->AddModule("1", "KrellPascal");
    scripter->AddCode("1", "var r: RegExp; a: TKrellArray; i: Integer; s: String;\nbegin\n" + text + "\nend.");
    scripter->Run(0, "", 0);
    return run;
}

TEST(KrellRegExp, ProgramsSeeTheObjectOfTheirScripter)
{
    struct Case {
        const char* Program;
        const char* Printed;
        // With ZeroBasedStrings; nullptr when the same, "" for a program that is run one-based only.
        const char* ZeroBased;
    } cases[] = {
        // Modifiers by letter anywhere, either case; g, i, m in that order in the text.
        {"r := RegExp.Create('x', 'gi'); print r.Global; print r.IgnoreCase; print r.MultiLine; print r.toString;",
         "true;true;false;/x/gi;", nullptr},
        {"r := RegExp.Create('x', 'GI'); print r.toString;", "/x/gi;", nullptr},
        {"r := RegExp.Create('x', 'M-zG'); print r.toString;", "/x/gm;", nullptr},
        {"r := RegExp.Create('x'); print r.Global; print r.IgnoreCase; print r.MultiLine; print r;",
         "false;false;false;/x/;", nullptr},
        // Without g as little as possible, with it as much; a modifier changed later takes effect.
        {"r := RegExp.Create('a+'); print r.test('aaa'); print r.match[0]; r.Global := true; r.test('aaa'); "
         "print r.match[0];",
         "true;a;aaa;", nullptr},
        {"r := RegExp.Create('a+', 'g'); r.test('baaa'); print r.match[0]; print r.matchPos[0]; print r.matchLen[0];",
         "aaa;2;3;", "aaa;1;3;"},
        {"r := RegExp.Create('A'); print r.test('xa'); r.IgnoreCase := true; print r.test('xa');", "false;true;",
         nullptr},
        {"r := RegExp.Create('^b'); print r.test('a' + #10 + 'b'); r.MultiLine := true; print r.test('a' + #10 + 'b');",
         "false;true;", nullptr},
        // exec walks the matches, then answers an empty array and starts again.
        {"r := RegExp.Create('a'); for i := 1 to 3 do begin a := r.exec('aa'); print a.Length; print a.Index; "
         "print r.LastIndex; end;",
         "1;1;2;1;2;3;0;0;1;", "1;0;2;1;1;3;0;0;1;"},
        {"r := RegExp.Create('b'); a := r.exec('abc'); print a.Index; print a.LastIndex; print a[0]; "
         "print a.InputString;",
         "2;3;b;abc;", "1;2;b;abc;"},
        {"r := RegExp.Create('(\\\\d+)-(\\\\d+)?', 'g'); a := r.exec('x 12-'); print a.Length; print a[0]; print a[1]; "
         "print a[2]; print r.LastIndex;",
         "3;12-;12;;6;", nullptr},
        // No match: the cursor stays and is copied; a cursor before the text searches from its start.
        {"r := RegExp.Create('z'); r.LastIndex := 2; a := r.exec('abc'); print a.Length; print a.LastIndex; "
         "print r.LastIndex;",
         "0;2;2;", nullptr},
        {"r := RegExp.Create('a'); r.LastIndex := -5; a := r.exec('ab'); print a.Index;", "1;", "0;"},
        // After an empty match the cursor moves on by one, zero-based it stays.
        {"r := RegExp.Create('x*'); a := r.exec('ab'); print a.Index; print r.LastIndex; a := r.exec('ab'); "
         "print a.Index;",
         "1;2;2;", "0;1;0;"},
        // execute: 1-based positions, never shifted, the cursor untouched.
        {"r := RegExp.Create('o'); r.LastIndex := 5; a := r.execute('foo boo'); print a.Length; "
         "for i := 0 to a.Length - 1 do print a[i]; print r.LastIndex;",
         "4;2;3;6;7;5;", nullptr},
        {"r := RegExp.Create(''); a := r.execute('ab'); print a.Length; for i := 0 to a.Length - 1 do print a[i];",
         "3;1;2;3;", nullptr},
        {"r := RegExp.Create('q'); a := r.execute('ab'); print a.Length;", "0;", nullptr},
        // replace takes the replacement literally.
        {"r := RegExp.Create('o'); print r.replace('foo', '0'); print r.replace('foo', '$1'); "
         "print r.replace('bar', '0');",
         "f00;f$1$1;bar;", nullptr},
        {"r := RegExp.Create(''); print r.replace('ab', '-');", "-a-b-;", nullptr},
        {"r := RegExp.Create('(o)'); r.test('x'); print r.replace('xo', '[$1]'); print r.match[1]; print r.Input;",
         "x[$1];o;x;", nullptr},
        // test searches from the start and leaves the cursor.
        {"r := RegExp.Create('a'); r.LastIndex := 2; print r.test('ab'); print r.LastIndex; print r.matchPos[0];",
         "true;2;1;", "true;2;0;"},
        // Groups that took no part, and indexes outside the groups or before any match, read nothing.
        {"r := RegExp.Create('(x)?(y)'); print r.match[0]; print r.matchPos[0]; r.test('y'); print r.match[1]; "
         "print r.matchPos[1]; print r.matchLen[1]; print r.match[2]; print r.matchPos[2]; print r.matchPos[3]; "
         "print r.matchLen[-1]; print r[2];",
         ";0;;0;0;y;1;0;0;y;", ";-1;;-1;0;y;0;-1;0;y;"},
        // Source and Input read as wide strings and are written from a value's text.
        {"r := RegExp.Create('b'); r.test('abc'); print r.Source; print r.Input; r.Source := 12; r.Input := 3; "
         "print r.Source; print r.Input; print r.test('x12'); print r.toString;",
         "b;abc;12;3;true;/12/;", nullptr},
        // The literal of the language.
        {"r := /ab+c/gi; print r.Source; print r.Global; print r.IgnoreCase; print r.test('xABBC'); "
         "a := r.exec('xABBC'); print a.Index;",
         "ab+c;true;true;true;2;", "ab+c;true;true;true;1;"},
        // Positions count the bytes of the UTF-8 text, as Copy does.
        {"r := RegExp.Create('b+', 'g'); r.test('\xC3\xA9xbb'); print r.matchPos[0]; "
         "print Copy('\xC3\xA9xbb', r.matchPos[0], r.matchLen[0]);",
         "4;bb;", ""},
        // Text that is not UTF-8 is matched byte by byte.
        {"r := RegExp.Create('\\\\(', 'i'); print r.test('\xC3(\xFF'); print r.matchPos[0]; "
         "a := RegExp.Create('').execute('\xC3(\xFF'); print a.Length;",
         "true;2;4;", "true;1;4;"},
        // An invalid pattern raises when it is compiled, and a script catches it.
        {"r := RegExp.Create('a('); try r.compile; except on E: Exception do print E.Message; end; "
         "try r.test('a'); except print 'again'; end;",
         "Invalid regular expression: missing closing parenthesis at offset 2;again;", nullptr},
    };
    for (const Case& c : cases) {
        for (const bool zeroBased : {false, true}) {
            SCOPED_TRACE(std::string(c.Program) + (zeroBased ? " (zero-based)" : ""));
            const char* expected = zeroBased && c.ZeroBased != nullptr ? c.ZeroBased : c.Printed;
            if (*expected == 0)
                continue;
            EXPECT_EQ(RunScript(c.Program, zeroBased).Printed, expected);
        }
    }
}

TEST(KrellRegExp, AMatchTakesNoMoreMemoryThanAValueMay)
{
    // Each repetition of the group on a long text is a backtracking frame of the interpreter, well over 8 MB for
    // these 131073 characters; a short text matches under the same bound.
    const char* program = "s := 'a'; for i := 1 to 17 do s := s + s; s := s + 'c'; r := RegExp.Create('(a|b)*c'); "
                          "print r.test('abac'); print r.match[1]; "
                          "try print r.test(s); except on E: Exception do print E.Message; end; print r.test('bc');";
    EXPECT_EQ(RunScript(program, false, 8 << 20).Printed,
              "true;a;Regular expression match failed: heap limit exceeded;true;");
    EXPECT_EQ(RunScript(program).Printed, "true;a;true;true;");
}

TEST(KrellRegExp, TheWrappingObjectOwnsIt)
{
    const TScriptRun run = RunScript("r := RegExp.Create('a', 'g'); r := RegExp.Create('b');");
    ASSERT_EQ(run.Created.size(), 2U);
    for (TObject* instance : run.Created)
        EXPECT_FALSE(IsLiveInstance(instance));
    // Destroy and Free free it at once, and its object then frees nothing.
    EXPECT_EQ(RunScript("r := RegExp.Create('a'); r.Destroy; print 'done';").Printed, "done;");
    EXPECT_EQ(RunScript("r := RegExp.Create('a'); r.Free; print 'done';").Printed, "done;");
}

TEST(KrellRegExp, DeclarationsInTheirOrder)
{
    const TKrellClassDefinition* c = GlobalDefinitionList->FindClassDefByRef(RegExp::StaticClass());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ReadHandler, nullptr);
    EXPECT_EQ(c->WriteHandler, nullptr);
    std::vector<std::string> names;
    std::vector<int> fake;
    for (int32_t i = 0; i < GlobalDefinitionList->Count(); ++i) {
        const TKrellDefinition* d = GlobalDefinitionList->GetRecord(i);
        if (d == nullptr || d->Owner != c)
            continue;
        names.push_back(d->Name);
        if (const auto* m = dynamic_cast<const TKrellMethodDefinition*>(d))
            fake.push_back(m->IsFake);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Create", "Destroy", "compile", "test", "execute", "exec", "toString",
                                               "replace", "GetMatch", "match", "GetMatchPos", "matchPos", "GetMatchLen",
                                               "matchLen"}));
    EXPECT_EQ(fake, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));
}

} // namespace
} // namespace vx
