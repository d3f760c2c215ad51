// Whole Pascal programs compiled, linked and run by a scripter, each with the text it prints.
#include "script/compiler/KrellPascalParser.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellHeap.h"
#include "script/core/KrellRegistration.h"
#include "script/machine/KrellExecution.h"
#include "script/scripter/KrellBaseScripter.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

#include <string>
#include <vector>

namespace vx {
namespace {

// What one program left behind, copied into plain values so that tests can look at it after the
// scripter itself has been destroyed.
struct TProgramRun {
    std::string Printed;
    // "message @line" of the error shown, or empty.
    std::string Error;
    // Each state change as a pair of old and new state, in the order in which the scripter
    // reported them.
    std::vector<std::pair<int32_t, int32_t>> States;
    // The state read once everything is over. In these tests it is 2 when compiling or checking
    // stopped the program, and 8 when it ran, even if a run-time error ended it.
    int32_t FinalState = 0;
};

// Modules compiled in order, then linked and run as one program.
TProgramRun RunPascalModules(const std::vector<std::pair<std::string, std::string>>& modules)
{
    TProgramRun run;
    TKrellBaseScripter s;
    // Appends, so the texts of all print calls are joined without separators: printing 21, 15 and
    // 6 gives 21156.
    s.OnPrint = [&](TObject*, const std::string& t) { run.Printed += t; };
    // Builds texts such as "Division by zero @4". A later error replaces an earlier one, so the
    // last one shown is what a test sees.
    s.OnShowError = [&](TObject*) { run.Error = s.Error->Description + " @" + std::to_string(s.Error->LineNumber); };
    s.OnChangeState = [&](TObject*, int32_t from, int32_t to) { run.States.emplace_back(from, to); };
    s.ResetAll();
    // One parser serves all the modules in turn; its language name is the one that each module is
    // added with below.
    TKrellPascalParser parser;
    parser.LanguageName = "KrellPascal";
    parser.FileExt = ".pp";
    // The state is set by hand because this function drives the steps one by one. A program that
    // fails to compile stays in it, which is why the error tests expect a final state of 2.
    s.SetState(2);
    bool compiled = true;
    for (const auto& [name, text] : modules) {
        s.AddModule(name, "KrellPascal");
        s.AddCode(name, text);
        // The && keeps the first failure: later modules are still added, but they are not
        // compiled, so their errors cannot replace the first one.
        compiled = compiled && s.CompileModule(name, parser, false);
    }
    // Checked after the loop and not per module, because a name may be declared in a module that
    // is compiled later. Here the error has to be shown by an explicit call, otherwise run.Error
    // would stay empty for an undeclared identifier.
    if (compiled && !s.CheckUndeclared()) {
        s.FireShowError();
        compiled = false;
    }
    if (compiled) {
        // The order matters: modules are linked into one program, the program is prepared, and
        // then it runs from the start. None of this is reached after a failed compile or check.
        s.Link();
        s.PrepareRun();
        s.RunFrom(rmRun, 0);
    }
    run.FinalState = s.State();
    return run;
}

TProgramRun RunPascal(const std::string& text)
{
    // The single module is named main and holds the program itself; a test that needs units calls
    // RunPascalModules directly.
    return RunPascalModules({{"main", text}});
}

// Name labels the failing case in the test output, Text is the whole program and Printed is the
// joined output of all its print calls.
struct TProgramCase {
    const char* Name;
    const char* Text;
    const char* Printed;
};

// Covers statements, routines, strings and exceptions, with results that can be worked out by
// hand. From 27, the while loop takes 111 steps to reach 1; repeat then subtracts 100 until the
// value is negative, passing 11 and ending at -89.
TEST(PascalPrograms, PrintWhatTheAlgorithmsCompute)
{
    // In the string case s grows to abcxyz, loses its a, and becomes bc-xyz when the dash goes in
    // at position 3; the Copy of 100 characters from the x just stops at the end. There n is 5 + 1
    // + 9 = 15, and writeln alone adds a line end. In the last case exit still runs the finally
    // block but skips print 'x', which gives af, and the caught division adds e.
    const TProgramCase cases[] = {
        {"for loop", "var i, s: Integer;\nbegin\n  s := 0;\n  for i := 1 to 10 do s := s + i;\n  print s;\nend.", "55"},
        {"while and repeat",
         "var n, steps: Integer;\nbegin\n  n := 27; steps := 0;\n  while n <> 1 do begin\n"
         "    if n mod 2 = 0 then n := n div 2 else n := 3 * n + 1;\n    steps := steps + 1;\n  end;\n"
         "  repeat steps := steps - 100 until steps < 0;\n  print steps;\nend.",
         "-89"},
        {"case",
         "var i: Integer; s: String;\nbegin\n  s := '';\n  for i := 0 to 5 do\n    case i of\n"
         "      0: s := s + 'z';\n      1, 2: s := s + 'a';\n      3..4: s := s + 'b';\n    else s := s + 'e';\n"
         "    end;\n  print s;\nend.",
         "zaabbe"},
        {"recursion",
         "function Fib(n: Integer): Integer;\nbegin\n  if n < 2 then Result := n\n"
         "  else Result := Fib(n - 1) + Fib(n - 2);\nend;\nbegin\n  print Fib(15);\nend.",
         "610"},
        {"var parameters and defaults",
         "procedure Swap(var a, b: Integer);\nvar t: Integer;\nbegin\n  t := a; a := b; b := t;\nend;\n"
         "function Add(a: Integer; b: Integer = 10): Integer;\nbegin\n  Result := a + b;\nend;\n"
         "var x, y: Integer;\nbegin\n  x := 1; y := 2;\n  Swap(x, y);\n  print x * 10 + y;\n  print Add(5);\n"
         "  print Add(5, 1);\nend.",
         "21156"},
        {"strings and library routines",
         "var s: String; i, n: Integer;\nbegin\n  s := 'abc';\n  for i := 1 to 3 do s := s + Copy('xyz', i, 1);\n"
         "  Delete(s, 1, 1);\n  Insert('-', s, 3);\n  n := 5;\n  Inc(n);\n  Inc(n, Sqr(3));\n"
         "  print s + ':' + Copy(s, Pos('x', s), 100);\n  print n;\n  writeln(Ord('A'));\nend.",
         "bc-xyz:xyz1565\r\n"},
        {"try, except and finally with exit",
         "procedure P;\nbegin\n  try\n    print 'a';\n    exit;\n  finally\n    print 'f';\n  end;\n"
         "  print 'x';\nend;\nvar z: Integer;\nbegin\n  P;\n  z := 0;\n  try\n    print 1 div z;\n  except\n"
         "    print 'e';\n  end;\nend.",
         "afe"},
    };
    for (const TProgramCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TProgramRun run = RunPascal(c.Text);
        // An exception that the script catches itself must leave no error behind, so this holds
        // for the try case as well.
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
        EXPECT_EQ(run.FinalState, 8);
    }
}

// Hello is declared and implemented but never called. An h in the output would therefore mean that
// a routine's body had run as part of the unit's start.
TEST(PascalPrograms, UnitsInitializeBeforeAndFinalizeAfterTheProgram)
{
    // The program comes first, as the compile loop puts it; the units follow.
    const TProgramRun run = RunPascalModules({
        {"main", "begin\n  print 'm';\nend."},
        {"U1", "unit U1;\ninterface\nprocedure Hello;\nimplementation\nprocedure Hello;\nbegin\n  print 'h';\nend;\n"
               "initialization\n  print 'i1';\nfinalization\n  print 'f1';\nend."},
        {"U2", "unit U2;\ninterface\nimplementation\ninitialization\n  print 'i2';\nfinalization\n  print 'f2';\nend."},
    });
    EXPECT_EQ(run.Error, "");
    // Initializations in module order, finalizations in reverse.
    EXPECT_EQ(run.Printed, "i1i2mf2f1");
    EXPECT_EQ(run.FinalState, 8);
}

TEST(PascalPrograms, RegistrationsMadeLaterAreImportedByTheNextImport)
{
    TKrellBaseScripter s;
    // The first import brings in whatever is registered so far; the second one, with nothing new
    // registered, must leave the count alone, so an import may be repeated without creating
    // duplicates.
    s.ImportGlobals();
    const int32_t members = s.ClassList->GetRecord(0)->Members.Count();
    s.ImportGlobals();
    EXPECT_EQ(s.ClassList->GetRecord(0)->Members.Count(), members);

    // A registration made while the scripter lives reaches its scripts with the next import, alone.
    static int serial = 0;
    // The constant is not removed at the end and stays registered for the life of the process. The
    // serial number gives a repeated run of this test a new name, so that the count grows by one
    // again.
    const std::string name = "LateConstant" + std::to_string(++serial);
    RegisterIntConstant(name, 41);
    s.ImportGlobals();
    // Exactly one more member: the import adds the late constant and does not add the earlier
    // registrations a second time.
    EXPECT_EQ(s.ClassList->GetRecord(0)->Members.Count(), members + 1);

    std::string printed;
    s.OnPrint = [&](TObject*, const std::string& t) { printed += t; };
    s.AddModule("main", "KrellPascal");
    s.AddCode("main", "begin\n  print " + name + " + 1;\nend.");
    TKrellPascalParser parser;
    parser.LanguageName = "KrellPascal";
    // An assertion, because linking and running make no sense when the module did not compile.
    ASSERT_TRUE(s.CompileModule("main", parser, false));
    s.Link();
    s.PrepareRun();
    s.RunFrom(rmRun, 0);
    // 41 + 1, so the script has read the value of the constant and not merely found its name.
    EXPECT_EQ(printed, "42");
}

TEST(PascalPrograms, ErrorsCarryMessageAndLine)
{
    // Error is the expected beginning of the message. An empty one means that some error has to be
    // reported but that its wording is left open.
    const struct {
        const char* Text;
        const char* Error;
        int32_t FinalState;
    } cases[] = {
        // Compile errors stop before linking: the state stays where the compile left it.
        {"begin\n  x := ;\nend.", "", 2},
        {"{$IFDEF NOTDEFINED}\nbegin\nend.", "Missing ENDIF directive", 2},
        // Run-time errors end the run.
        {"var a: Integer;\nbegin\n  a := 0;\n  print 10 div a;\nend.", "Division by zero @4", 8},
        // Calls of host routines are checked against their parameter lists before the program runs.
        {"begin\n  print Copy('abc');\nend.", "Not enough parameters @2", 2},
        {"begin\n  print Copy('abc', 1, 2, 3);\nend.", "Too many parameters @2", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const TProgramRun run = RunPascal(c.Text);
        // Compares as many characters as the case gives, so "Missing ENDIF directive" passes
        // whatever line follows it, while "Division by zero @4" also fixes the line.
        if (*c.Error != 0)
            EXPECT_EQ(run.Error.substr(0, std::string(c.Error).size()), c.Error);
        else
            EXPECT_NE(run.Error, "");
        EXPECT_EQ(run.FinalState, c.FinalState);
        // Each faulty expression is an argument of print or stands in a program without one, so
        // nothing may come out. For the division this shows that the argument is evaluated before
        // anything is printed.
        EXPECT_EQ(run.Printed, "");
    }
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// These programs parse but break a rule of types, access or parameters. Errors have to come before
// the run: the object variable a is nil in the class cases, so running them could not yield these
// messages about F, G and Y.
TEST(PascalPrograms, ChecksAfterCompilingStopAtTheFaultyLine)
{
    const std::string classA = "type TA = class\n  private\n    F: Integer;\n  public\n    X: Integer;\n  end;\n"
                               "var a: TA;\n";
    // Text is a std::string because some cases are joined from classA and a literal; a plain
    // pointer into such a temporary would dangle once the array is built.
    const struct {
        std::string Text;
        const char* Error;
    } cases[] = {
        {"var x: TFoo;\nbegin\n  x := nil;\nend.", "Undeclared identifier TFoo @1"},
        {"procedure P(a: TBar);\nbegin\nend;\nbegin\nend.", "Undeclared identifier TBar @1"},
        {"var i: Integer;\nbegin\n  i := 1;\n  i := 'a' + 2;\nend.", "Incompatible types STRING and INTEGER @4"},
        {"var i: Integer; s: String;\nbegin\n  s := 'x';\n  i := s;\nend.", "Incompatible types @4"},
        {"begin\n  print 1;\n  varEmpty := 3;\nend.", "Left side cannot be assigned to @3"},
        {classA + "begin\n  a := nil;\n  a.F := 1;\nend.", "Member \"F\" is not accessible @10"},
        {classA + "begin\n  a := nil;\n  a.G := 2;\nend.", "Property \"G\" not found @10"},
        {classA + "begin\n  a := nil;\n  with a do begin\n    X := 1;\n    Y := 2;\n  end;\nend.",
         "Property \"Y\" not found @12"},
        {"procedure P(a: Integer); overload;\nbegin\nend;\nprocedure P(a, b: Integer); overload;\nbegin\nend;\n"
         "begin\n  P(1, 2, 3);\nend.",
         "Overloaded method not found @8"},
        {"procedure P(a, b: Integer);\nbegin\nend;\nbegin\n  P(1);\nend.", "Not enough parameters @5"},
        {"procedure P(a, b: Integer);\nbegin\nend;\nbegin\n  P(1, 2, 3);\nend.", "Too many parameters @5"},
        {"procedure P(s: String);\nbegin\nend;\nbegin\n  P(1.5);\nend.", "Incompatible types @5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const TProgramRun run = RunPascal(c.Text);
        // Compared in full, with the line, unlike the prefix test above.
        EXPECT_EQ(run.Error, c.Error);
        // The case that assigns to varEmpty has print 1 on the line before. An empty output proves
        // that the whole program was refused, and not stopped halfway.
        EXPECT_EQ(run.Printed, "");
    }
}

// P is chosen by the number of arguments and then by type: P(1, 2) prints ii, P('x') prints s and
// P(3) prints i. Q(1) takes the default and gives 6, Q(1, 1) gives 2, and Q(2) / 2 is 7 / 2 = 3.5,
// because / divides as floating point even for integers. Joined, this is iisi623.5.
TEST(PascalPrograms, OverloadsAndDefaultsAreChosenByTheArguments)
{
    const TProgramRun run =
        RunPascal("procedure P(a: Integer); overload;\nbegin\n  print 'i';\nend;\n"
                  "procedure P(a: String); overload;\nbegin\n  print 's';\nend;\n"
                  "procedure P(a, b: Integer); overload;\nbegin\n  print 'ii';\nend;\n"
                  "function Q(a: Integer; b: Integer = 5): Integer;\nbegin\n  Result := a + b;\nend;\n"
                  "var v: Variant;\nbegin\n  P(1, 2);\n  P('x');\n  P(3);\n  print Q(1);\n  print Q(1, 1);\n"
                  "  v := Q(2) / 2;\n  print v;\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "iisi623.5");
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// A published definition keeps one script wrapper in its Value, shared by all scripters. The test
// follows which scripter and which host instance that wrapper belongs to through repeated imports,
// the end of a scripter and a change of instance.
TEST(PascalPrograms, ImportingAgainRefreshesPublishedObjects)
{
    static int serial = 0;
    const std::string name = "PublishedObject" + std::to_string(++serial);
    TComponent first(nullptr);
    TComponent second(nullptr);
    // The pointer to the definition is kept so that the test can read its Value and later exchange
    // its Instance, as a host would.
    auto* o = static_cast<TKrellObjectDefinition*>(GlobalDefinitionList->AddObject(name, &first, nullptr, nullptr));
    using TWrapped = std::pair<const TKrellEngineCore*, const TObject*>;
    auto wrapped = [&]() -> TWrapped {
        // Looks the wrapper up again on each call and does not hold on to it, because it may have
        // been freed in between. A pair of null pointers stands for no live wrapper.
        const TKrellScriptObject* w = FindLiveScriptObject(o->Value);
        if (w == nullptr)
            return {nullptr, nullptr};
        return {w->GetScripter(), w->GetInstance()};
    };
    TKrellBaseScripter s;
    s.ImportGlobals();
    EXPECT_EQ(wrapped(), TWrapped(&s, &first));
    {
        // Another scripter takes the value over, and frees its wrapper when it goes.
        TKrellBaseScripter other;
        other.ImportGlobals();
        // The first scripter still exists at this point, but the definition's value now belongs to
        // the one that imported last.
        EXPECT_EQ(wrapped().first, &other);
    }
    // When the other scripter is destroyed its wrapper goes too, and the first scripter does not
    // get the value back by itself; it takes the import that follows.
    EXPECT_EQ(wrapped().first, nullptr);
    s.ImportGlobals();
    EXPECT_EQ(wrapped(), TWrapped(&s, &first));
    // The host published another instance under the name.
    o->Instance = &second;
    // Changing Instance needs an import to take effect: the wrapper made before was built around
    // the first component.
    s.ImportGlobals();
    EXPECT_EQ(wrapped(), TWrapped(&s, &second));
    // The global list outlives this test while first and second are local, so the definition must
    // go before they do.
    GlobalDefinitionList->RemoveDef(name, dkObject, nullptr, nullptr);
}

} // namespace
} // namespace vx

namespace vx {
namespace {

TEST(PascalPrograms, TextFilesRoundTripInATemporaryFolder)
{
    TTempFolder folder("krell_files");
    // The path is pasted between single quotes in the Pascal text below, so it must not contain an
    // apostrophe. Backslashes need no doubling there, since Pascal strings have no escape
    // sequences.
    const std::string path = (folder.Path() / "notes.txt").string();
    // Rewrite creates the file with two lines, Append reopens it and adds a third without losing
    // them, and Reset reads from the start. The number 42 is written as an integer and read back
    // into a string. Printing n before each line shows that Eof ends the loop after exactly three
    // reads.
    const TProgramRun run = RunPascal("var f: TextFile; s: String; n: Integer;\nbegin\n"
                                      "  AssignFile(f, '" +
                                      path +
                                      "');\n  Rewrite(f);\n  writeln(f, 'first line');\n  writeln(f, 42);\n"
                                      "  CloseFile(f);\n  AssignFile(f, '" +
                                      path +
                                      "');\n  Append(f);\n  writeln(f, 'added');\n  CloseFile(f);\n"
                                      "  AssignFile(f, '" +
                                      path +
                                      "');\n  Reset(f);\n  n := 0;\n  while not Eof(f) do begin\n"
                                      "    readln(f, s);\n    n := n + 1;\n    print n;\n    print ':' + s + ';';\n"
                                      "  end;\n  CloseFile(f);\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "1:first line;2:42;3:added;");
    // Opened in binary mode, so the bytes are seen as they lie on disk, without any translation of
    // line ends.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Ten characters are just the length of "first line"; the comparison stops before the line end
    // and so leaves its form open.
    EXPECT_EQ(bytes.substr(0, 10), "first line");
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// Programs that the checks after compiling must let through unchanged.
TEST(PascalPrograms, ChecksLetClassesAndLooseCallsThrough)
{
    // In the first case Describe is declared in TBase and calls Name, which the override in
    // TDerived replaces, so the inherited method says derived. In the second, DECLARE_OFF lets
    // F(1) leave out b, which then joins as empty text and gives []; without the directive too few
    // arguments are an error. In the third, Result changes from a number to a string within one
    // call.
    const TProgramCase cases[] = {
        {"constructed objects and overrides",
         "type\n  TBase = class\n    constructor Create;\n    function Name: String; virtual;\n"
         "    function Describe: String;\n  end;\n  TDerived = class(TBase)\n    function Name: String; override;\n"
         "  end;\nconstructor TBase.Create;\nbegin\nend;\nfunction TBase.Name: String;\nbegin\n  Result := 'base';\n"
         "end;\nfunction TBase.Describe: String;\nbegin\n  Result := 'I am ' + Name;\nend;\n"
         "function TDerived.Name: String;\nbegin\n  Result := 'derived';\nend;\nvar b: TBase; d: TDerived;\nbegin\n"
         "  b := TBase.Create;\n  d := TDerived.Create;\n  print b.Describe + ', ';\n  print d.Describe;\nend.",
         "I am base, I am derived"},
        {"missing arguments without declarations",
         "{$DEFINE DECLARE_OFF}\nfunction F(a, b: Variant): String;\nbegin\n  Result := '[' + b + ']';\nend;\n"
         "begin\n  print F(1);\n  print F(1, 'x');\nend.",
         "[][x]"},
        {"a Variant result takes values of several types",
         "function F(k: Integer): Variant;\nbegin\n  Result := 5;\n  if k > 0 then Result := 'abc';\nend;\n"
         "begin\n  print F(0);\n  print F(1);\nend.",
         "5abc"},
    };
    for (const TProgramCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TProgramRun run = RunPascal(c.Text);
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
        EXPECT_EQ(run.FinalState, 8);
    }
}

} // namespace
} // namespace vx
