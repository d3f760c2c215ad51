/*
 * Exercises the base scripter from its module list to a finished run, and the engine it rests on.
 * A program goes through a fixed order of calls: ResetAll, AddModule, AddCode, CompileModule,
 * Link, PrepareRun and RunFrom; errors on the way are kept in the scripter's Error and shown
 * through OnShowError or a warning box. The tests share process-wide state: the definition list,
 * the dump switch, the user interface services and the current folder. A test that changes one of
 * the last three puts it back, and the test that shuts the engine down starts it again for those
 * that follow.
 */
#include "script/scripter/KrellBaseScripter.h"

#include "script/compiler/KrellParser.h"
#include "script/compiler/KrellPascalParser.h"
#include "rtl/Dialogs.h"
#include "script/compiler/KrellPascalLibrary.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellDllList.h"
#include "script/core/KrellRegistration.h"
#include "script/core/KrellRunTime.h"
#include "script/core/KrellSymbolTable.h"
#include "script/core/KrellHeap.h"
#include "script/machine/KrellExecution.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vx {
namespace {

TEST(BaseScripter, StateModulesAndRegistry)
{
    // Counted from the present number, since other scripters may be registered already. A new one
    // is added at the end, so its index is the old count.
    int32_t before = KrellScripterCount();
    auto s = std::make_unique<TKrellBaseScripter>();
    EXPECT_EQ(KrellScripterCount(), before + 1);
    EXPECT_EQ(KrellScripterAt(before), s.get());
    EXPECT_EQ(s->StackSize, 16000);
    EXPECT_EQ(s->Names[s->PrototypeNameIndex], "prototype");
    EXPECT_EQ(s->Names[s->ConstructorNameIndex], "constructor");

    std::vector<std::pair<int32_t, int32_t>> changes;
    s->OnChangeState = [&](TObject*, int32_t from, int32_t to) { changes.emplace_back(from, to); };
    s->SetState(1);
    // Setting the state it already has reports no change, so the list below has two entries for
    // three calls.
    s->SetState(1);
    s->SetState(5);
    EXPECT_EQ(changes, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {1, 5}}));
    EXPECT_EQ(s->State(), 5);

    s->AddModule("Main", "KrellPascal");
    // A module name is compared without regard to case, and adding it again changes nothing: the
    // first language stays.
    s->AddModule("MAIN", "Other");
    EXPECT_EQ(s->Modules.Count(), 1);
    EXPECT_EQ(s->Modules.Find("main")->LanguageName, "KrellPascal");
    s->AddCode("main", "a;");
    // "a;" has no line end, so CR LF is put before this text. This text ends with its own line
    // feed, so "c;" follows it directly.
    s->AddCode("Main", "b;\n");
    s->AddCode("Main", "c;");
    // Each addition starts on a line of its own.
    EXPECT_EQ(s->Modules.Find("Main")->Text, "a;\r\nb;\nc;");
    // An index past the end gives null, while adding code to an unknown name raises.
    EXPECT_EQ(s->Modules.GetModule(3), nullptr);
    try {
        s->AddCode("Nope", "x");
        FAIL();
    } catch (const TKrellScriptFailure& e) {
        EXPECT_EQ(e.Message(), "Module Nope not found");
    }
    // A file that cannot be found leaves the module's text as it was and raises nothing.
    s->AddCodeFromFile("Main", "/nonexistent/file.pp");
    EXPECT_EQ(s->Modules.Find("Main")->Text, "a;\r\nb;\nc;");
    s.reset();
    EXPECT_EQ(KrellScripterCount(), before);
}

TEST(BaseScripter, FindFileAndParsers)
{
    namespace fs = std::filesystem;
    TTempFolder temp("krell_find");
    const fs::path& folder = temp.Path();
    fs::create_directories(folder / "Units");
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the search. The mixed case matters on file systems that tell case apart: the searches below
    // spell the name differently and still have to return it as it is on disk.
    std::ofstream(folder / "Units" / "Lib.PP") << "x";
    TKrellBaseScripter s;
    // The first folder does not exist; the search has to pass over it and go on to the second.
    s.SearchPaths = {"/nonexistent/", folder.string() + "/"};
    std::string expected = (folder / "Units" / "Lib.PP").string();
    EXPECT_EQ(s.FindFile("units\\lib.pp"), expected);
    EXPECT_EQ(s.FindFile("UNITS/LIB.pp"), expected);
    // A full path is found as it stands, without being joined to a search path.
    EXPECT_EQ(s.FindFile(expected), expected);
    EXPECT_EQ(s.FindFile("units/none.pp"), "");
    // A leading backslash counts from the current folder, "..\" climbs from it.
    fs::path saved = fs::current_path();
    fs::current_path(folder / "Units");
    // With no search paths left, the two results below can come only from the current folder.
    s.SearchPaths.clear();
    std::string fromHere = s.FindFile("\\lib.pp");
    std::string climbed = s.FindFile("..\\units\\LIB.pp");
    // Restored before the comparison, so a result relative to the Units folder would no longer
    // lead to the file.
    fs::current_path(saved);
    EXPECT_TRUE(fs::equivalent(fromHere, expected)) << fromHere;
    EXPECT_TRUE(fs::equivalent(climbed, expected)) << climbed;
    s.AddModule("m", "KrellPascal");
    s.AddCodeFromFile("m", expected);
    EXPECT_EQ(s.Modules.Find("m")->Text, "x");
    EXPECT_EQ(s.Modules.Find("m")->FileName, expected);

    auto* p = new TKrellPascalParser();
    p->LanguageName = "KrellPascal";
    s.Parsers->AddParser(p);
    // Both look-ups by language ignore case; an unknown language gives null.
    EXPECT_EQ(s.Parsers->IndexOfLanguage("krellpascal"), 0);
    EXPECT_EQ(s.Parsers->FindParser("KRELLPASCAL"), p);
    EXPECT_EQ(s.Parsers->FindParser("Basic"), nullptr);
    EXPECT_EQ(s.Parsers->IndexOfParser(p), 0);
    s.Parsers->DeleteParser(0);
    EXPECT_EQ(s.Parsers->GetCount(), 0);
}

TEST(BaseScripter, CompileErrorsAndTheDefaultErrorBox)
{
    THeadlessUserInterface ui;
    // The headless services record each dialog as a request instead of showing it, so the test can
    // count the boxes and read their text.
    SetUserInterfaceServices(&ui);
    TKrellPascalParser parser;
    parser.LanguageName = "KrellPascal";
    {
        TKrellBaseScripter s;
        s.ResetAll();
        // A name that is no module compiles nothing and succeeds.
        EXPECT_TRUE(s.CompileModule("none", parser, false));
        EXPECT_FALSE(s.IsError());

        // A syntax check records the error without showing it.
        s.AddModule("main", "KrellPascal");
        s.AddCode("main", "begin\r\n  x := ;\r\nend.");
        // With true as the last argument the call only checks the syntax. It returns false and
        // fills in Error, and no dialog is requested.
        EXPECT_FALSE(s.CompileModule("main", parser, true));
        EXPECT_TRUE(s.IsError());
        EXPECT_EQ(s.Error->LineNumber, 2);
        EXPECT_EQ(s.Error->Line, "  x := ;");
        EXPECT_TRUE(ui.Requests().empty());
    }
    {
        // Without OnShowError a run-time error goes to the warning box.
        TKrellBaseScripter s;
        // OnShowError stays unset in this block; that is what sends the error to the box.
        s.ResetAll();
        s.AddModule("main", "KrellPascal");
        s.AddCode("main", "var a: Integer;\nbegin\n  a := 0;\n  a := 10 div a;\nend.");
        ASSERT_TRUE(s.CompileModule("main", parser, false));
        s.Link();
        // Linking leaves the scripter in state 5; the run that fails below ends in state 8.
        EXPECT_EQ(s.State(), 5);
        s.PrepareRun();
        s.RunFrom(rmRun, 0);
        EXPECT_EQ(s.State(), 8);
        const std::vector<TDialogRequest> shown = ui.Requests();
        ASSERT_EQ(shown.size(), 1U);
        EXPECT_EQ(shown[0].Text, "\"Division by zero\"\r\nModule: \"main\"\r\nLine number: \"4\"\r\n"
                                 "Line: \"  a := 10 div a;\"\r\n");
    }
    // The services are a local object, so the global pointer has to be cleared before it goes out
    // of scope.
    SetUserInterfaceServices(nullptr);
}

TEST(ScriptEngine, StartsOnceAndShutsDownCompletely)
{
    // The library's start-up started the engine.
    ASSERT_TRUE(ScriptEngineStarted());
    TKrellDefinitionList* list = GlobalDefinitionList;
    // Starting a running engine again keeps the same list; a new one would leave pointers to
    // definitions held elsewhere pointing into the old list.
    InitScriptEngine();
    EXPECT_EQ(GlobalDefinitionList, list);

    DoneScriptEngine();
    EXPECT_FALSE(ScriptEngineStarted());
    EXPECT_EQ(GlobalDefinitionList, nullptr);
    // The shut-down list is not taken apart, but its parser is no longer handed out.
    EXPECT_EQ(DeclarationParser, nullptr);
    EXPECT_FALSE(KrellDllListExists());
    // A second shut-down in a row has to be harmless, as the first has already cleared the global
    // pointers.
    DoneScriptEngine();

    // Later tests in the same process look things up in the global list, so the engine cannot be
    // left shut down.
    InitScriptEngine();
    ASSERT_TRUE(ScriptEngineStarted());
    ASSERT_NE(GlobalDefinitionList, nullptr);
    EXPECT_TRUE(KrellDllListExists());
    // Built-ins and the Pascal routine library are back, so a program using both compiles and runs.
    EXPECT_NE(GlobalDefinitionList->FindDef(KrellPascalNamespaceName, dkAny, nullptr), nullptr);
    TKrellBaseScripter s;
    std::string printed;
    s.OnPrint = [&](TObject*, const std::string& t) { printed += t; };
    s.ResetAll();
    s.AddModule("main", "KrellPascal");
    // Copy counts from 1: three characters from the second on give "bcd".
    s.AddCode("main", "begin\n  print Copy('abcdef', 2, 3);\nend.");
    TKrellPascalParser parser;
    parser.LanguageName = "KrellPascal";
    ASSERT_TRUE(s.CompileModule("main", parser, false));
    s.Link();
    s.PrepareRun();
    s.RunFrom(rmRun, 0);
    EXPECT_EQ(printed, "bcd");
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// Binary mode keeps CR LF as written, which the exact comparison of a dump needs. A file that
// cannot be opened reads as an empty string.
std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The dumps are written into the working folder: a test that turns them on works in a temporary folder, and the
// switch and the folder are restored however the test ends, so that no later case writes dumps into the tests'
// folder of the source tree.
class TDumpFolderScope {
public:
    // The old folder is remembered in the initializer, before the body changes to the new one.
    explicit TDumpFolderScope(const std::filesystem::path& folder) : before_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    // The switch goes off before the folder changes back, so nothing can be dumped into the
    // restored folder in between.
    ~TDumpFolderScope()
    {
        KrellDumpSwitch = false;
        std::filesystem::current_path(before_);
    }
    TDumpFolderScope(const TDumpFolderScope&) = delete;
    TDumpFolderScope& operator=(const TDumpFolderScope&) = delete;

private:
    std::filesystem::path before_;
};

TEST(BaseScripter, AReferenceToNoObjectWritesTheDumpsBeforeItFails)
{
    TTempFolder folder("krell_dumps");
    // Declared after the temporary folder and therefore destroyed before it: the process has left
    // the folder by the time it is removed.
    const TDumpFolderScope inFolder(folder.Path());
    TKrellPascalParser parser;
    parser.LanguageName = "KrellPascal";
    {
        TKrellBaseScripter s;
        s.ResetAll();
        s.AddModule("main", "KrellPascal");
        s.AddCode("main", "begin\n  print 1;\nend.");
        ASSERT_TRUE(s.CompileModule("main", parser, false));
        // The reference has an empty value where its object should be, so resolving it has to
        // fail.
        const int32_t ref = s.SymbolTable->AppendRef(Variant(), NameIndexOf("Missing", s), 0);

        // Off, the switch leaves the folder empty.
        EXPECT_THROW(s.SymbolTable->RefObject(ref), TKrellScriptFailure);
        EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));

        KrellDumpSwitch = true;
        // The same call as above, now with the switch on: it still fails, with the dumps written
        // first.
        try {
            s.SymbolTable->RefObject(ref);
            ADD_FAILURE();
        } catch (const TKrellScriptFailure& e) {
            EXPECT_EQ(e.Message(), "Incompatible types");
        }
        KrellDumpSwitch = false;
        for (const char* name : {"SymbolTable.dmp", "Code.dmp", "ClassList.dmp", "modules.dmp", "DefinitionList.dmp"})
            EXPECT_TRUE(std::filesystem::exists(folder.Path() / name)) << name;
        const TKrellModule& m = *s.Modules.GetModule(0);
        const std::string stars(38, '*');
        // The layout is the name, six numbers taken from the module, and the source between two
        // lines of 38 stars. The dump's own lines end with CR LF, while the source keeps its bare
        // line feeds.
        EXPECT_EQ(ReadWholeFile(folder.Path() / "modules.dmp"),
                  "main\r\nS1 =" + std::to_string(m.S1) + "\r\nS2 =" + std::to_string(m.S2) +
                      "\r\nP1 =" + std::to_string(m.P1) + "\r\nP2 =" + std::to_string(m.P2) +
                      "\r\nC1 =" + std::to_string(m.C1) + "\r\nC2 =" + std::to_string(m.C2) + "\r\n" + stars +
                      "\r\nbegin\n  print 1;\nend.\r\n" + stars + "\r\n");
        EXPECT_GT(m.P2, m.P1);
    }
}

TEST(BaseScripter, AFailedDefinitionLookUpWritesTheDumpsOfTheRunningScripter)
{
    InitScriptEngine();
    TTempFolder folder("krell_lookup_dumps");
    const TDumpFolderScope inFolder(folder.Path());
    TKrellPascalParser parser;
    parser.LanguageName = "KrellPascal";
    {
        TKrellBaseScripter s;
        s.ResetAll();
        s.AddModule("main", "KrellPascal");
        s.AddCode("main", "begin\n  print 1;\nend.");
        ASSERT_TRUE(s.CompileModule("main", parser, false));
        ASSERT_TRUE(s.CheckUndeclared());
        s.Link();
        s.PrepareRun();
        std::string message;
        bool emptyBefore = false;
        // The failing look-up is made from inside the print, while the scripter is running, since
        // that is what ties the dumps to it. The folder is inspected first, to show that the run
        // wrote nothing before the failure. The exception is caught here, so it does not travel
        // through the running script.
        s.OnPrint = [&](TObject*, const std::string&) {
            emptyBefore = std::filesystem::is_empty(folder.Path());
            try {
                // An index 1000 past the count lies outside the list however many definitions
                // other tests have added.
                GlobalDefinitionList->GetRecordByIndex(GlobalDefinitionList->Count() + 1000);
            } catch (const Exception& e) {
                message = e.Message();
            }
        };
        KrellDumpSwitch = true;
        s.RunFrom(0, 0);
        KrellDumpSwitch = false;
        EXPECT_EQ(message, "Error in TDefinitionList.GetRecordByIndex");
        EXPECT_TRUE(emptyBefore);
        for (const char* name : {"SymbolTable.dmp", "Code.dmp", "modules.dmp", "DefinitionList.dmp"})
            EXPECT_TRUE(std::filesystem::exists(folder.Path() / name)) << name;
        EXPECT_NE(ReadWholeFile(folder.Path() / "modules.dmp").find("print 1;"), std::string::npos);
    }
    // With no scripter at work nothing is written.
    std::filesystem::remove_all(folder.Path() / "modules.dmp");
    // The scripter went with its block and its modules.dmp has just been removed, so such a file
    // found below could only be a new one.
    KrellDumpSwitch = true;
    EXPECT_THROW(GlobalDefinitionList->GetRecordByIndex(GlobalDefinitionList->Count() + 1000), Exception);
    KrellDumpSwitch = false;
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "modules.dmp"));
}

TEST(BaseScripter, ErrorPositionsCountLinesEndedByCrLfOrBoth)
{
    TKrellPascalParser parser;
    parser.LanguageName = "KrellPascal";
    // "begin" takes offsets 1 to 5. A line end of one character takes 6, so the second line starts
    // at 7; CR LF takes 6 and 7, so it starts at 8.
    const struct {
        const char* Eol;
        int32_t LineStart;
    } cases[] = {{"\r", 7}, {"\n", 7}, {"\r\n", 8}};
    for (const auto& c : cases) {
        // Prints the line end in escaped form, so a failure shows which case it belongs to.
        SCOPED_TRACE(testing::PrintToString(c.Eol));
        TKrellBaseScripter s;
        s.ResetAll();
        s.AddModule("main", "KrellPascal");
        s.AddCode("main", std::string("begin") + c.Eol + "  x := ;" + c.Eol + "end.");
        EXPECT_FALSE(s.CompileModule("main", parser, true));
        EXPECT_EQ(s.Error->LineNumber, 2);
        EXPECT_EQ(s.Error->Line, "  x := ;");
        // The offset of the line's first character (from 1) plus the position in the line.
        EXPECT_EQ(s.Error->TextPosition - s.Error->Position, c.LineStart);
    }
}

TEST(BaseScripter, AnErrorWhileEvaluatingHasNoModuleOrLine)
{
    TKrellPascalParser parser;
    parser.LanguageName = "KrellPascal";
    TKrellBaseScripter s;
    s.ResetAll();
    s.AddModule("main", "KrellPascal");
    s.AddCode("main", "var i: Integer;\nbegin\n  i := 0;\n  i := 1 div i;\nend.");
    ASSERT_TRUE(s.CompileModule("main", parser, false));
    ASSERT_TRUE(s.CheckUndeclared());
    s.Link();
    // An empty handler is enough to keep the error out of the default warning box.
    s.OnShowError = [](TObject*) {};
    s.PrepareRun();
    s.RunFrom(rmRun, 0);
    // The run's own error names its line; the one of the evaluation below names none.
    ASSERT_TRUE(s.IsError());
    EXPECT_EQ(s.Error->LineNumber, 4);
    // Without this the error of the run would still be set, and the check after the evaluation
    // would prove nothing.
    s.ClearError();

    Variant v;
    // The variable i still has the 0 it was given in the run, so the expression divides by zero.
    // The failure is left in Error and not thrown.
    s.Eval("10 div i", parser, v);
    EXPECT_TRUE(s.IsError());
    EXPECT_EQ(s.Error->Description, "Division by zero");
    EXPECT_EQ(s.Error->ModuleName, "");
    EXPECT_EQ(s.Error->LineNumber, 0);
    EXPECT_EQ(s.Error->Line, "");
}

} // namespace
} // namespace vx

namespace vx {
namespace {

TEST(BaseScripter, TypeRulesOfTheBaseTypes)
{
    TKrellBaseScripter s;
    s.ResetAll();
    s.ImportGlobals();
    // Used as the ID of a type that is none of the base types, which is how the rules treat a
    // class.
    const int32_t aClass = TKrellSymbolTable::NonameNamespace;
    // The order of the two types counts: a Double takes an Integer but not the reverse, though the
    // result type is Double both ways. Compatible is weaker than matching: a Variant takes a
    // string without matching it. Type 0, no known type, is compatible with a string and gives
    // result 0.
    const struct {
        int32_t A;
        int32_t B;
        bool Compatible;
        int32_t Result;
        bool Match;
    } cases[] = {
        {typeINTEGER, typeINTEGER, true, typeINTEGER, true},
        {typeDOUBLE, typeINTEGER, true, typeDOUBLE, true},
        {typeINTEGER, typeDOUBLE, false, typeDOUBLE, false},
        {typeSTRING, typeINTEGER, false, 0, false},
        {typeSTRING, typeCHAR, true, typeSTRING, true},
        {typeVARIANT, typeSTRING, true, typeVARIANT, false},
        {aClass, typeSTRING, true, 0, false},
        {aClass, aClass, true, aClass, true},
        {0, typeSTRING, true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.A) + "," + std::to_string(c.B));
        EXPECT_EQ(s.TypesCompatible(c.A, c.B), c.Compatible);
        EXPECT_EQ(s.ResultType(c.A, c.B), c.Result);
        EXPECT_EQ(s.TypesMatch(c.A, c.B), c.Match);
    }

    // Host routines by their result type, host constants by theirs.
    const TKrellDefinition* chr = GlobalDefinitionList->FindDef("Chr", dkMethod);
    ASSERT_NE(chr, nullptr);
    // The definitions of the host are addressed by their negated index, which keeps them apart
    // from the scripter's own symbols.
    EXPECT_EQ(s.TypeOfId(-chr->Index), typeCHAR);
    // The constant stays in the global list after the test, so a repeated run in the same process
    // needs a new name.
    static int serial = 0;
    const std::string name = "TypedConstant" + std::to_string(++serial);
    const TKrellDefinition* constant = RegisterConstant(name, Variant(2.5));
    EXPECT_EQ(s.TypeOfId(-constant->Index), typeDOUBLE);
    EXPECT_EQ(s.TypeOfId(0), 0);
}

} // namespace
} // namespace vx
