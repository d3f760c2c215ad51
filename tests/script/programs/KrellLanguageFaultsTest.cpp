// Programs that ordinary scripts are made of and that once failed or gave a wrong answer: each is run by a
// scripter component and checked by what it prints, or by the error it ends with.
#include "script/core/KrellCode.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellOpcodes.h"
#include "script/core/KrellRegistration.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellSymbolTable.h"
#include "script/programs/KrellProgramRun.h"
#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

namespace vx {
namespace {

struct TRunResult {
    // Every printed text, one line each.
    std::string Printed;
    // The error text, empty after a clean run.
    std::string Error;
    int32_t ErrorLine = -1;
};

TRunResult RunScript(const std::string& text, int64_t maxValueSize = 0)
{
    TRunResult run;
    TComponent owner(nullptr);
    auto* scripter = new TKrellScripter(&owner);
    new TKrellPascal(&owner);
    if (maxValueSize > 0)
        scripter->SetMaxValueSize(maxValueSize);
    scripter->Scripter->OnPrint = [&](TObject*, const std::string& s) { run.Printed += s + "\n"; };
    scripter->AddModule("1", "KrellPascal");
    scripter->AddCode("1", text);
    if (scripter->Compile(false))
        scripter->Run(0, "", 0);
    if (scripter->IsError()) {
        run.Error = scripter->GetErrorDescription();
        run.ErrorLine = scripter->GetErrorLineNumber();
    }
    return run;
}

struct TCase {
    const char* Name;
    const char* Text;
    const char* Printed;
};

void ExpectPrinted(const std::vector<TCase>& cases)
{
    for (const TCase& c : cases) {
        const TRunResult run = RunScript(c.Text);
        EXPECT_EQ(run.Error, "") << c.Name;
        EXPECT_EQ(run.Printed, c.Printed) << c.Name;
    }
}

TEST(LanguageFaults, TypeAliasesStandForTheirTypes)
{
    ExpectPrinted({
        {"alias of a base type",
         "type TCount = Integer;\nvar n: TCount;\nbegin\n  n := 2;\n  n := n * 21;\n  print n;\nend.", "42\n"},
        {"alias of a set type and of an alias",
         "type\n  TColor = (Red, Green, Blue);\n  TColors = set of TColor;\n  TPalette = TColors;\n"
         "var c: TPalette;\nbegin\n  c := [Red, Blue];\n  if Blue in c then print 'blue';\n"
         "  if not (Green in c) then print 'no green';\nend.",
         "blue\nno green\n"},
        {"alias of a script class in a declaration",
         "type\n  TPoint = class\n    X: Integer;\n  end;\n  TSpot = TPoint;\nvar p: TSpot;\nbegin\n"
         "  p := TPoint.Create;\n  p.X := 7;\n  print p.X;\nend.",
         "7\n"},
        {"alias of a script class in expressions",
         "type\n  TPoint = class\n    X: Integer;\n  end;\n  TSpot = TPoint;\n  TPlace = TSpot;\nvar p: TPoint;\n"
         "begin\n  p := TPlace.Create;\n  p.X := 7;\n  if p is TSpot then print 'is';\n  print TSpot(p).X + 1;\n"
         "  print (p as TPlace).X + 2;\nend.",
         "is\n8\n9\n"},
    });
}

TEST(LanguageFaults, OnClauseMayNameTheErrorClass)
{
    ExpectPrinted({
        {"class named",
         "begin\n  try\n    raise 'boom';\n  except\n    on E: Exception do print 'caught ' + E.Message;\n  end;\n"
         "  print 'after';\nend.",
         "caught boom\nafter\n"},
        {"without class", "begin\n  try\n    raise 'x';\n  except\n    on E do print 'plain';\n  end;\nend.",
         "plain\n"},
    });
}

TEST(LanguageFaults, OnClauseTakesOnlyErrorsOfItsClass)
{
    // Each inner handler names a class; an error it does not take reaches the outer handler. An object raised is
    // of its class, with its Message as the error's message.
    const auto nested = [](const std::string& raise, const std::string& inner) {
        return "type\n  EMine = class\n    Message: String;\n  end;\n  EMore = class(EMine)\n  end;\n"
               "var m: EMore; i: Integer;\nbegin\n  try\n    try\n      " +
               raise + "\n    except\n      on E: " + inner +
               " do print 'inner';\n    end;\n    print 'went on';\n  except\n"
               "    on E do print 'outer' + E.Message;\n  end;\nend.";
    };
    const std::string makeMore = "m := EMore.Create; m.Message := 'more'; raise m;";
    struct Case {
        const char* Raise;
        const char* Inner;
        const char* Printed;
    } cases[] = {
        {"raise 'late';", "EConvertError", "outerlate\n"},
        {"raise 'late';", "Exception", "inner\nwent on\n"},
        {"i := StrToInt('x');", "EConvertError", "inner\nwent on\n"},
        {"i := StrToInt('x');", "EListError", "outer'x' is not a valid integer value\n"},
        {"i := StrToInt('x');", "Exception", "inner\nwent on\n"},
        {makeMore.c_str(), "EMore", "inner\nwent on\n"},
        {makeMore.c_str(), "EMine", "inner\nwent on\n"},
        {makeMore.c_str(), "EConvertError", "outermore\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Raise) + " / " + c.Inner);
        const TRunResult run = RunScript(nested(c.Raise, c.Inner));
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
    // Not taken by any handler, the error ends the run.
    const TRunResult untaken =
        RunScript("begin\n  try\n    raise 'late';\n  except\n    on E: EConvertError do print 'no';\n  end;\n"
                  "  print 'after';\nend.");
    EXPECT_EQ(untaken.Printed, "");
    EXPECT_NE(untaken.Error.find("late"), std::string::npos) << untaken.Error;
}

TEST(LanguageFaults, FunctionResultRecordsAreMadeForEachCall)
{
    ExpectPrinted({
        {"fields of the result",
         "type TPt = record\n  X, Y: Integer;\nend;\nfunction MakePt(a, b: Integer): TPt;\nbegin\n"
         "  Result.X := a;\n  Result.Y := b;\nend;\nvar p, q: TPt;\nbegin\n  p := MakePt(3, 4);\n"
         "  q := MakePt(10, 20);\n  print p.X * 10 + p.Y;\n  print q.X + q.Y;\nend.",
         "34\n30\n"},
        {"result assigned whole",
         "type TPt = record\n  X: Integer;\nend;\nvar s: TPt;\nfunction Copy: TPt;\nbegin\n  Result := s;\n"
         "  Result.X := Result.X + 1;\nend;\nvar r: TPt;\nbegin\n  s.X := 5;\n  r := Copy;\n  print r.X;\n"
         "  print s.X;\nend.",
         "6\n5\n"},
    });
}

TEST(LanguageFaults, InheritedCallsGoToTheAncestorOfTheDeclaringClass)
{
    ExpectPrinted({
        {"constructors three levels deep",
         "type\n  TA = class\n    V: Integer;\n    constructor Create(a: Integer);\n  end;\n"
         "  TB = class(TA)\n    constructor Create(a, b: Integer);\n  end;\n"
         "  TC = class(TB)\n    constructor Create;\n  end;\n"
         "constructor TA.Create(a: Integer);\nbegin\n  V := a;\nend;\n"
         "constructor TB.Create(a, b: Integer);\nbegin\n  inherited Create(a * 10 + b);\nend;\n"
         "constructor TC.Create;\nbegin\n  inherited Create(4, 2);\nend;\n"
         "var c: TC;\nbegin\n  c := TC.Create;\n  print c.V;\nend.",
         "42\n"},
        {"methods three levels deep",
         "type\n  TA = class\n    function Name: String;\n  end;\n  TB = class(TA)\n    function Name: String;\n"
         "  end;\n  TC = class(TB)\n    function Name: String;\n  end;\n"
         "function TA.Name: String;\nbegin\n  Result := 'A';\nend;\n"
         "function TB.Name: String;\nbegin\n  Result := 'B' + inherited Name;\nend;\n"
         "function TC.Name: String;\nbegin\n  Result := 'C' + inherited Name;\nend;\n"
         "var c: TC;\nbegin\n  c := TC.Create;\n  print c.Name;\nend.",
         "CBA\n"},
    });
}

TEST(LanguageFaults, ClassNameAppliedToAnObjectIsATypeCast)
{
    const std::string classes = "type\n  TShape = class\n    W: Integer;\n  end;\n  TRect = class(TShape)\n"
                                "    H: Integer;\n  end;\nvar s: TShape; r: TRect;\nbegin\n  r := TRect.Create;\n"
                                "  r.W := 5;\n  r.H := 7;\n  s := r;\n";
    ExpectPrinted({
        {"cast call", (classes + "  print TRect(s).H;\nend.").c_str(), "7\n"},
        {"parenthesised as", (classes + "  print (s as TRect).W + (s as TRect).H;\nend.").c_str(), "12\n"},
        {"cast kept in a variable", (classes + "  r := nil;\n  r := TRect(s);\n  print r.H;\nend.").c_str(), "7\n"},
        {"nil casts to nil",
         (classes + "  s := nil;\n  r := TRect(s);\n  if r = nil then print 'nil';\n  r := s as TRect;\n"
                    "  if r = nil then print 'nil again';\nend.")
             .c_str(),
         "nil\nnil again\n"},
    });
    // An object of another class is refused, as "as" refuses it, and the error can be caught.
    const TRunResult wrong = RunScript(classes + "  s := TShape.Create;\n  try\n    print TRect(s).H;\n  except\n"
                                                 "    on E: Exception do print E.Message;\n  end;\nend.");
    EXPECT_EQ(wrong.Error, "");
    EXPECT_EQ(wrong.Printed, "Invalid class typecast\n");

    // Compiled, both casts are TYPE CAST instructions to TRect, no calls of the class.
    TComponent owner(nullptr);
    auto* scripter = new TKrellScripter(&owner);
    new TKrellPascal(&owner);
    scripter->AddModule("1", "KrellPascal");
    scripter->AddCode("1", classes + "  print TRect(s).H;\n  print (s as TRect).W;\nend.");
    ASSERT_TRUE(scripter->Compile(false)) << scripter->GetErrorDescription();
    const TKrellCode& code = scripter->Scripter->Code;
    std::vector<std::string> casts;
    int32_t classCalls = 0;
    for (int32_t pos = 1; pos <= code.Card; ++pos) {
        const TKrellInstruction& ins = code.Prog[static_cast<size_t>(pos)];
        const std::string name = ins.Arg1 > 0 ? scripter->Scripter->SymbolTable->GetName(ins.Arg1) : std::string();
        if (ins.Op == OP_TYPE_CAST)
            casts.push_back(name);
        else if (ins.Op == OP_CALL && (name == "TRect" || name == "TShape"))
            ++classCalls;
    }
    EXPECT_EQ(casts, (std::vector<std::string>{"TRect", "TRect"}));
    EXPECT_EQ(classCalls, 0);
}

// A watchdog thread stops an endless loop: the run ends at the next instruction and reports that it was stopped.
TEST(LanguageFaults, TerminateFromAnotherThreadStopsTheRunAsTerminated)
{
    TComponent owner(nullptr);
    auto* scripter = new TKrellScripter(&owner);
    new TKrellPascal(&owner);
    std::string printed;
    scripter->Scripter->OnPrint = [&](TObject*, const std::string& s) { printed += s; };
    scripter->AddModule("1", "KrellPascal");
    scripter->AddCode("1", "var i: Integer;\nbegin\n  print 'start';\n  i := 0;\n  while true do i := i + 1;\n"
                           "  print 'never';\nend.");
    ASSERT_TRUE(scripter->Compile(false));
    std::atomic<bool> started = false;
    scripter->Scripter->OnPrint = [&](TObject*, const std::string& s) {
        printed += s;
        started = true;
    };
    RunTerminatedOnceStarted(*scripter, started);
    EXPECT_EQ(printed, "start");
    EXPECT_EQ(scripter->GetState(), 8);
    EXPECT_TRUE(scripter->IsError());
    EXPECT_EQ(scripter->GetErrorDescription(), "Script terminated");

    // The next run starts afresh and completes.
    scripter->Reset();
    scripter->AddModule("1", "KrellPascal");
    scripter->AddCode("1", "begin\n  print 'again';\nend.");
    printed.clear();
    scripter->Run(0, "", 0);
    EXPECT_EQ(printed, "again");
    EXPECT_FALSE(scripter->IsError());
}

// A handler on the running thread (here the print handler, as a host routine the script calls) stops the run: it
// ends after that instruction and is reported as stopped, a HALT of the program's own is not.
TEST(LanguageFaults, TerminateFromTheRunningThreadStopsTheRunAsTerminated)
{
    TComponent owner(nullptr);
    auto* scripter = new TKrellScripter(&owner);
    new TKrellPascal(&owner);
    std::string printed;
    scripter->Scripter->OnPrint = [&](TObject*, const std::string& s) {
        printed += s;
        if (s == "stop")
            scripter->Terminate();
    };
    scripter->AddModule("1", "KrellPascal");
    scripter->AddCode("1", "procedure P;\nbegin\n  print 'stop';\n  print 'never';\nend;\n"
                           "begin\n  print 'start';\n  P;\n  print 'never';\nend.");
    scripter->Run(0, "", 0);
    EXPECT_EQ(printed, "startstop");
    EXPECT_EQ(scripter->GetState(), 8);
    EXPECT_EQ(scripter->GetErrorDescription(), "Script terminated");

    scripter->Reset();
    scripter->AddModule("1", "KrellPascal");
    scripter->AddCode("1", "begin\n  print 'halt';\n  Exit;\n  print 'never';\nend.");
    printed.clear();
    scripter->Run(0, "", 0);
    EXPECT_EQ(printed, "halt");
    EXPECT_EQ(scripter->GetState(), 8);
    EXPECT_FALSE(scripter->IsError());
}

// Elements of a static array declared by the script: read, written and checked against the declared bounds, the
// error naming the line of the statement that used the element.
TEST(LanguageFaults, StaticArrayElementsAreCheckedWhereTheyAreUsed)
{
    ExpectPrinted({
        {"bounds from 2",
         "var a: array[2..4] of Integer; i, s: Integer;\nbegin\n  for i := 2 to 4 do a[i] := i * i;\n"
         "  s := 0;\n  for i := 2 to 4 do s := s + a[i];\n  print s;\nend.",
         "29\n"},
        {"two dimensions",
         "var m: array[1..2, 0..2] of Integer; i, j: Integer;\nbegin\n  for i := 1 to 2 do\n"
         "    for j := 0 to 2 do m[i, j] := i * 10 + j;\n  print m[2, 1] + m[1, 2];\nend.",
         "33\n"},
        // The same instructions on arrays that change under them: each access reaches the array it names then.
        {"two arrays in turn",
         "var a, b: array[1..5] of Integer; i, s: Integer;\nbegin\n  for i := 1 to 5 do begin\n    a[i] := i;\n"
         "    b[i] := a[i] * 10;\n  end;\n  s := 0;\n  for i := 1 to 5 do s := s + a[i] + b[i];\n  print s;\nend.",
         "165\n"},
        {"a local array made at each call",
         "function Fill(k: Integer): Integer;\nvar a: array[0..3] of Integer; i: Integer;\nbegin\n"
         "  Result := 0;\n  for i := 0 to 3 do a[i] := a[i] + i * k;\n  for i := 0 to 3 do Result := Result + a[i];\n"
         "end;\nbegin\n  print Fill(1) + Fill(10) * 100 + Fill(2) * 10000;\nend.",
         "126006\n"},
        {"local arrays of nested activations, alive together",
         "function Depth(n: Integer): Integer;\nvar a: array[0..1] of Integer;\nbegin\n  a[0] := n;\n"
         "  if n > 0 then Result := Depth(n - 1) else Result := 0;\n  Result := Result * 10 + a[0];\nend;\n"
         "begin\n  print Depth(7);\nend.",
         "1234567\n"},
        {"an array assigned a whole between reads",
         "var a, b: array[1..2] of Integer; i, s: Integer;\nbegin\n  b[1] := 7;\n  s := 0;\n"
         "  for i := 1 to 3 do begin\n    s := s + a[1];\n    a := b;\n    b[1] := b[1] + 1;\n  end;\n"
         "  print s;\nend.",
         "15\n"},
    });
    const struct {
        const char* Text;
        int32_t Line;
    } faults[] = {
        {"var a: array[1..3] of Integer;\n  i: Integer;\nbegin\n  i := 4;\n  a[1] := 1;\n\n  a[i] := 2;\nend.", 7},
        // Past the end after the same write ran within bounds.
        {"var a: array[1..3] of Integer;\n  i: Integer;\nbegin\n  for i := 1 to 4 do\n    a[i] := i;\nend.", 5},
        {"var m: array[1..2, 1..2] of Integer;\n  i: Integer;\nbegin\n  for i := 2 downto 0 do\n    print m[i, 1];\n"
         "end.",
         5},
        {"var a: array[1..3] of Integer;\nbegin\n  a[1] := 1;\n  print a[0];\nend.", 4},
        {"var m: array[1..2, 1..2] of Integer;\nbegin\n\n  m[1, 3] := 1;\nend.", 4},
    };
    for (const auto& f : faults) {
        const TRunResult run = RunScript(f.Text);
        EXPECT_EQ(run.Error, "Range check error") << f.Text;
        EXPECT_EQ(run.ErrorLine, f.Line) << f.Text;
    }
}

// ---- the machine's limits ------------------------------------------------------------------------------------------

const char* const DepthProgram = "function Depth(n: Integer): Integer;\nvar a, b: Integer;\nbegin\n  a := n;\n"
                                 "  b := 1;\n  if n = 0 then Result := 0 else Result := Depth(a - 1) + b;\nend;\n"
                                 "begin\n  print Depth(%d);\nend.";

std::string DepthText(int32_t depth)
{
    std::string text = DepthProgram;
    text.replace(text.find("%d"), 2, std::to_string(depth));
    return text;
}

TEST(MachineLimits, DeepRecursionRunsAndARunawayOneOverflows)
{
    const TRunResult deep = RunScript(DepthText(10000));
    EXPECT_EQ(deep.Error, "");
    EXPECT_EQ(deep.Printed, "10000\n");
    // Far deeper: the run ends with the error, and the host goes on; a procedure without locals is stopped by the
    // depth of its calls.
    for (const std::string& text :
         {DepthText(1000000), std::string("procedure P(n: Integer);\nbegin\n  if n > 0 then P(n - 1);\nend;\n"
                                          "begin\n  P(1000000);\n  print 'done';\nend.")}) {
        const TRunResult runaway = RunScript(text);
        EXPECT_EQ(runaway.Error, "Stack overflow");
        EXPECT_EQ(runaway.Printed, "");
    }
    EXPECT_EQ(RunScript(DepthText(50)).Printed, "50\n");
}

TEST(MachineLimits, QuicksortOfAHundredThousandIntegers)
{
    const TRunResult run =
        RunScript("var a: array of Integer; n, i, x: Integer; ok: Boolean;\n"
                  "procedure QSort(lo, hi: Integer);\nvar i, j, p, t: Integer;\nbegin\n"
                  "  i := lo; j := hi; p := a[(lo + hi) div 2];\n  repeat\n    while a[i] < p do i := i + 1;\n"
                  "    while a[j] > p do j := j - 1;\n    if i <= j then begin\n"
                  "      t := a[i]; a[i] := a[j]; a[j] := t;\n      i := i + 1; j := j - 1;\n    end;\n"
                  "  until i > j;\n  if lo < j then QSort(lo, j);\n  if i < hi then QSort(i, hi);\nend;\n"
                  "begin\n  n := 100000;\n  SetLength(a, n);\n  x := 1;\n  for i := 0 to n - 1 do begin\n"
                  "    x := (x * 75 + 74) mod 65537;\n    a[i] := x;\n  end;\n  QSort(0, n - 1);\n  ok := true;\n"
                  "  for i := 1 to n - 1 do if a[i - 1] > a[i] then ok := false;\n  if ok then\n"
                  "    print a[0] + a[n div 2] * 3 + a[n - 1] * 7;\nend.");
    EXPECT_EQ(run.Error, "");
    // a[0] + 3 a[n/2] + 7 a[n-1] of the sorted sequence, as a sort of the same numbers outside the machine gives.
    EXPECT_EQ(run.Printed, "557070\n");
}

TEST(LanguageFaults, ArraysAsValuesOfBuiltInsAndParameters)
{
    ExpectPrinted({
        {"length, high and low of a static array",
         "var w: array[2..5] of Integer;\nbegin\n  print Length(w);\n  print High(w);\n  print Low(w);\nend.",
         "4\n5\n2\n"},
        {"length, high and low of a dynamic array",
         "var v: array of Integer;\nbegin\n  SetLength(v, 4);\n  print Length(v);\n  print High(v);\n"
         "  print Low(v);\nend.",
         "4\n3\n0\n"},
        {"open array parameters",
         "function Sum(const a: array of Integer): Integer;\nvar i: Integer;\nbegin\n  Result := 0;\n"
         "  for i := 0 to Length(a) - 1 do Result := Result + a[i];\nend;\n"
         "procedure Fill(a: array of Integer; n: Integer);\nvar i: Integer;\nbegin\n"
         "  for i := 0 to High(a) do a[i] := n * i;\nend;\n"
         "var v: array of Integer;\nbegin\n  SetLength(v, 3);\n  Fill(v, 2);\n  print Sum(v);\nend.",
         "6\n"},
        {"a literal into a dynamic array makes it anew, apart from the array it held",
         "var v, w: array of Integer;\nbegin\n  SetLength(v, 3);\n  v[0] := 9;\n  w := v;\n  v := [4, 5];\n"
         "  v[0] := 1;\n  print Length(v);\n  print v[0] + v[1];\n  print Length(w);\n  print w[0];\nend.",
         "2\n6\n3\n9\n"},
        {"length, high and low of array objects",
         "var v, w: Variant;\nbegin\n  v := [4, 5, 6];\n  w := KrellArray(5, 2);\n  print Length(v);\n"
         "  print High(v);\n  print Low(v);\n  print Length(w) * 10 + High(w);\nend.",
         "3\n2\n0\n54\n"},
    });
}

TEST(LanguageFaults, WithBlockOverAHostObject)
{
    TComponent owner(nullptr);
    TComponent host(nullptr);
    host.SetName("First");
    auto* scripter = new TKrellScripter(&owner);
    new TKrellPascal(&owner);
    std::string printed;
    scripter->Scripter->OnPrint = [&](TObject*, const std::string& s) { printed += s + "\n"; };
    RegisterClassType(TComponent::StaticClass());
    GlobalDefinitionList->AddObject("Host", &host, nullptr, nullptr);
    scripter->AddModule("1", "KrellPascal");
    scripter->AddCode("1", "begin\n  with Host do begin\n    print Name;\n    Name := 'Second';\n  end;\n"
                           "  print Host.Name;\nend.");
    ASSERT_TRUE(scripter->Compile(false)) << scripter->GetErrorDescription();
    scripter->Run(0, "", 0);
    EXPECT_EQ(scripter->GetErrorDescription(), "");
    EXPECT_EQ(printed, "First\nSecond\n");
    EXPECT_EQ(host.Name(), "Second");
    GlobalDefinitionList->RemoveDef("Host", dkObject, nullptr, nullptr);
}

// A WITH block over an element of an array or over a record field names the element's or field's own members,
// read and written in the element itself.
TEST(LanguageFaults, WithBlockOverElementsAndNestedRecords)
{
    const std::string types = "type\n  TPt = record\n    X, Y: Integer;\n  end;\n"
                              "  TBox = record\n    N: Integer;\n    Inner: TPt;\n  end;\n";
    ExpectPrinted({
        {"element of a dynamic array",
         (types + "var a: array of TPt;\nbegin\n  SetLength(a, 3);\n  with a[1] do X := 5;\n"
                  "  with a[2] do begin\n    X := 7;\n    Y := X + 1;\n  end;\n"
                  "  print a[1].X;\n  print a[2].X * 10 + a[2].Y;\n  print a[0].X;\nend.")
             .c_str(),
         "5\n78\n0\n"},
        {"element of a dynamic array assigned inside the block: the block goes on writing into the element",
         (types + "var a: array of TPt; p: TPt;\nbegin\n  SetLength(a, 2);\n  p.X := 3;\n  p.Y := 4;\n"
                  "  with a[1] do begin\n    a[1] := p;\n    X := 5;\n  end;\n  print a[1].X * 10 + a[1].Y;\n"
                  "  print p.X;\nend.")
             .c_str(),
         "54\n3\n"},
        {"element of a static array assigned inside the block",
         (types + "var s: array[1..2] of TPt; p: TPt;\nbegin\n  p.X := 3;\n  p.Y := 4;\n"
                  "  with s[1] do begin\n    s[1] := p;\n    X := 5;\n  end;\n  print s[1].X * 10 + s[1].Y;\n"
                  "  print p.X;\nend.")
             .c_str(),
         "54\n3\n"},
        {"record field assigned inside the block",
         (types + "var b: TBox; p: TPt;\nbegin\n  p.X := 3;\n  with b.Inner do begin\n    b.Inner := p;\n"
                  "    Y := 6;\n  end;\n  print b.Inner.X * 10 + b.Inner.Y;\n  print p.Y;\nend.")
             .c_str(),
         "36\n0\n"},
        {"element of a dynamic array assigned first, then read inside the block",
         (types + "var a: array of TPt; p: TPt;\nbegin\n  SetLength(a, 2);\n  p.X := 3;\n  a[1] := p;\n"
                  "  with a[1] do begin\n    print X;\n    X := X * 4;\n  end;\n  print a[1].X;\n  print p.X;\nend.")
             .c_str(),
         "3\n12\n3\n"},
        {"records inside the elements that SetLength makes",
         (types + "var b: array of TBox;\nbegin\n  SetLength(b, 2);\n  b[0].Inner.X := 2;\n"
                  "  with b[1] do begin\n    N := 3;\n    with Inner do Y := N * 2;\n  end;\n  SetLength(b, 3);\n"
                  "  print b[0].Inner.X;\n  print b[1].Inner.Y;\n  print b[2].Inner.X + b[0].Inner.Y;\nend.")
             .c_str(),
         "2\n6\n0\n"},
        {"element of a static array",
         (types + "var s: array[1..3] of TPt;\nbegin\n  with s[2] do begin\n    X := 6;\n    Y := 9;\n  end;\n"
                  "  with s[2] do print X + Y;\n  print s[2].X * 10 + s[2].Y;\n  print s[1].X + s[3].Y;\nend.")
             .c_str(),
         "15\n69\n0\n"},
        {"record field of a record",
         (types + "var r: TBox;\nbegin\n  r.N := 1;\n  with r.Inner do begin\n    X := 2;\n    Y := X + r.N;\n"
                  "  end;\n  with r.Inner do print X * 10 + Y;\n  print r.Inner.X * 10 + r.Inner.Y;\nend.")
             .c_str(),
         "23\n23\n"},
        {"record field named inside the WITH of its record",
         (types + "var r: TBox;\nbegin\n  r.N := 4;\n  with r do with Inner do begin\n    X := N + 1;\n    Y := 2;\n"
                  "  end;\n  with r, Inner do N := X * 10 + Y;\n  print r.Inner.X;\n  print r.N;\nend.")
             .c_str(),
         "5\n52\n"},
        {"a name that is a record field in one WITH and a number in another",
         (types + "type\n  TOther = record\n    Inner: Integer;\n  end;\nvar b: TBox; o: TOther;\nbegin\n"
                  "  with b do with Inner do X := 5;\n  with o do Inner := 3;\n  with b do print Inner.X;\n"
                  "  print o.Inner + b.Inner.X;\nend.")
             .c_str(),
         "5\n8\n"},
    });
}

// Strings and arrays beyond the scripter's limit end the run with "Out of memory" before the memory is taken.
TEST(LanguageFaults, ValuesBeyondTheSizeLimitEndTheRun)
{
    const struct {
        const char* Text;
        int64_t Limit;
        int32_t Line;
    } cases[] = {
        {"var s: String; i: Integer;\nbegin\n  s := 'x';\n  for i := 1 to 64 do s := s + s;\n  print 'never';\nend.",
         1 << 20, 4},
        {"var s, t: String; i: Integer;\nbegin\n  s := 'ab';\n  for i := 1 to 64 do begin\n    t := s + s;\n"
         "    s := t;\n  end;\nend.",
         1 << 20, 5},
        {"var s: String;\nbegin\n  SetLength(s, 1000000000);\nend.", 0, 3},
        {"var a: array of Integer;\nbegin\n  SetLength(a, 100000000);\nend.", 0, 3},
        {"var a: array of Integer;\nbegin\n  SetLength(a, 1000);\n  SetLength(a, 300000);\nend.", 1 << 20, 4},
    };
    for (const auto& c : cases) {
        const TRunResult run = RunScript(c.Text, c.Limit);
        EXPECT_EQ(run.Error, "Out of memory") << c.Text;
        EXPECT_EQ(run.ErrorLine, c.Line) << c.Text;
        EXPECT_EQ(run.Printed, "") << c.Text;
    }
    // Within the limit the same doubling completes, and a string built by appending is what it should be.
    ExpectPrinted({
        {"doubling",
         "var s: String; i: Integer;\nbegin\n  s := 'x';\n  for i := 1 to 16 do s := s + s;\n"
         "  print Length(s);\nend.",
         "65536\n"},
        {"appending",
         "var s: String; i: Integer;\nbegin\n  s := '';\n  for i := 1 to 5 do s := s + Chr(64 + i);\n"
         "  s := s + s;\n  print s;\nend.",
         "ABCDEABCDE\n"},
    });
}

// Assigning records copies their values; a variable that holds a record of the class takes them into that record,
// so a loop of assignments makes no new objects.
TEST(LanguageFaults, RecordAssignmentCopiesInPlace)
{
    ExpectPrinted({
        {"values are copied",
         "type\n  TIn = record\n    N: Integer;\n  end;\n  TRec = record\n    A: Integer;\n    S: String;\n"
         "    Inner: TIn;\n  end;\nvar r, s: TRec; i: Integer;\nbegin\n  s.A := 1;\n  s.S := 'abc';\n"
         "  s.Inner.N := 5;\n  for i := 1 to 3 do begin\n    r := s;\n    r.A := r.A + i;\n    r.Inner.N := i;\n"
         "  end;\n  print r.A;\n  print r.S;\n  print r.Inner.N;\n  print s.A;\n  print s.Inner.N;\nend.",
         "4\nabc\n3\n1\n5\n"},
    });
    auto objectsAfter = [](int32_t assignments) {
        TComponent owner(nullptr);
        auto* scripter = new TKrellScripter(&owner);
        new TKrellPascal(&owner);
        int32_t objects = -1;
        scripter->Scripter->OnPrint = [&](TObject*, const std::string&) {
            objects = scripter->Scripter->ScriptObjects->Count();
        };
        scripter->AddModule("1", "KrellPascal");
        scripter->AddCode("1", "type TRec = record\n  A, B, C, D: Integer;\n  S: String;\nend;\n"
                               "var r, s: TRec; i: Integer;\nbegin\n  s.S := 'x';\n  for i := 1 to " +
                                   std::to_string(assignments) + " do r := s;\n  print r.S;\nend.");
        if (scripter->Compile(false))
            scripter->Run(0, "", 0);
        EXPECT_FALSE(scripter->IsError()) << scripter->GetErrorDescription();
        return objects;
    };
    const int32_t few = objectsAfter(2);
    EXPECT_GT(few, 0);
    EXPECT_EQ(objectsAfter(20000), few);
}

// Fields start with the starting value of their type before anything is assigned to them, in records and
// classes, in variables, elements and nested records.
TEST(LanguageFaults, FieldsStartWithTheValueOfTheirType)
{
    const std::string types = "type\n  TIn = record\n    D: Double;\n  end;\n  TRec = record\n    N: Integer;\n"
                              "    S: String;\n    B: Boolean;\n    Inner: TIn;\n  end;\n"
                              "  TObj = class\n    N: Integer;\n    S: String;\n    B: Boolean;\n  end;\n";
    const std::string prints = "  print x.N;\n  print x.S;\n  print x.B;\n";
    ExpectPrinted({
        {"a record variable", (types + "var x: TRec;\nbegin\n" + prints + "  print x.Inner.D;\nend.").c_str(),
         "0\n\nfalse\n0\n"},
        {"an element of a dynamic array of records",
         (types + "var a: array of TRec;\nbegin\n  SetLength(a, 2);\n  print a[1].N;\n  print a[1].S;\n"
                  "  print a[1].B;\nend.")
             .c_str(),
         "0\n\nfalse\n"},
        {"an object", (types + "var x: TObj;\nbegin\n  x := TObj.Create;\n" + prints + "end.").c_str(), "0\n\nfalse\n"},
        {"a routine's local record, each call",
         (types + "procedure P;\nvar x: TRec;\nbegin\n  print x.N;\n  x.N := 5;\nend;\nbegin\n  P;\n  P;\nend.")
             .c_str(),
         "0\n0\n"},
    });
}

// A static array owns its elements: assigning one, alone, in a record or as an element, or passing it by value
// copies them, and an element of one held by a record field can be read.
TEST(LanguageFaults, StaticArrayAssignmentCopiesTheElements)
{
    const std::string types =
        "type\n  TArr = array[0..2] of Integer;\n  TRow = array[1..2] of TArr;\n"
        "  TRec = record\n    N: Integer;\n    A: TArr;\n  end;\n  TRecs = array[0..1] of TRec;\n";
    ExpectPrinted({
        {"array to array",
         (types + "var a, b: TArr;\nbegin\n  a[0] := 1;\n  b := a;\n  b[0] := 5;\n  a[1] := 7;\n"
                  "  print a[0];\n  print b[0];\n  print b[1];\nend.")
             .c_str(),
         "1\n5\n0\n"},
        {"again into an array that has its own elements",
         (types + "var a, b: TArr;\nbegin\n  b[2] := 3;\n  a[0] := 1;\n  b := a;\n  b[0] := 5;\n  b := a;\n"
                  "  a[0] := 2;\n  print b[0];\n  print b[2];\nend.")
             .c_str(),
         "1\n0\n"},
        {"array inside a record",
         (types + "var r, s: TRec;\nbegin\n  r.A[0] := 1;\n  s := r;\n  s.A[0] := 5;\n  r.A[1] := 7;\n"
                  "  print r.A[0];\n  print s.A[0];\n  print s.A[1];\nend.")
             .c_str(),
         "1\n5\n0\n"},
        {"array of arrays",
         (types + "var x, y: TRow;\nbegin\n  x[1][0] := 1;\n  y := x;\n  y[1][0] := 5;\n  x[2][2] := 7;\n"
                  "  print x[1][0];\n  print y[1][0];\n  print y[2][2];\nend.")
             .c_str(),
         "1\n5\n0\n"},
        {"array of records",
         (types + "var p, q: TRecs;\nbegin\n  p[0].N := 1;\n  p[1].A[2] := 4;\n  q := p;\n  q[0].N := 5;\n"
                  "  q[1].A[2] := 6;\n  print p[0].N;\n  print p[1].A[2];\n  print q[0].N;\n  print q[1].A[2];\nend.")
             .c_str(),
         "1\n4\n5\n6\n"},
        {"passed by value",
         (types + "procedure Change(x: TArr; r: TRec);\nbegin\n  x[0] := 9;\n  r.A[0] := 9;\nend;\n"
                  "var a: TArr; s: TRec;\nbegin\n  a[0] := 1;\n  s.A[0] := 2;\n  Change(a, s);\n  print a[0];\n"
                  "  print s.A[0];\nend.")
             .c_str(),
         "1\n2\n"},
    });
}
// A record copy that an assignment replaces goes, and so does a function's result record once it is copied: the
// number of live objects does not grow with the number of assignments.
TEST(LanguageFaults, ReplacedAndHandedRecordsAreFreed)
{
    const std::string types =
        "type\n  TIn = record\n    N: Integer;\n  end;\n  TA = record\n    N: Integer;\n"
        "    Inner: TIn;\n  end;\n  TB = record\n    S: String;\n  end;\n"
        "  TArr = array[0..3] of Integer;\n  TBox = record\n    K: Integer;\n    Items: TArr;\n  end;\n"
        "  TV = record\n    V: Variant;\n  end;\n  TVs = array[0..1] of Variant;\n"
        "function Make(n: Integer): TA;\nbegin\n  Result.N := n;\n  Result.Inner.N := n * 2;\nend;\n"
        "function Sum(x: TArr): Integer;\nbegin\n  x[0] := x[0] + x[3];\n  Result := x[0];\nend;\n"
        "function Boxed(n: Integer): TBox;\nbegin\n  Result.K := n;\n  Result.Items[2] := n * 3;\nend;\n"
        "function Peek(b: TBox): Integer;\nbegin\n  b.Items[1] := b.Items[1] + b.K;\n  Result := b.Items[1];\nend;\n"
        "var a: TA; b: TB; v: Variant; i, count, t: Integer; arr: TArr; box: TBox;\n"
        "  w, wa, wb: TV; vs, vsa, vsb: TVs;\n"
        "begin\n  b.S := 'b';\n  arr[0] := 1;\n  arr[3] := 2;\n  box.K := 3;\n  box.Items[1] := 4;\n"
        "  wa.V := a;\n  wb.V := b;\n  vsa[1] := a;\n  vsb[1] := b;\n";
    const struct {
        const char* Name;
        const char* Loop;
        // What the program prints after 3 and after 3,000 rounds.
        const char* AfterFew;
        const char* AfterMany;
    } cases[] = {
        {"a variant holding records of two classes in turn", "    v := a;\n    v := b;\n  end;\n  print v.S;\n", "b\n",
         "b\n"},
        {"function results", "    a := Make(i);\n  end;\n  print a.N + a.Inner.N;\n", "9\n", "9000\n"},
        {"function results in a variant", "    v := Make(i);\n  end;\n  print v.Inner.N;\n", "6\n", "6000\n"},
        // Each copy of a static array has element storage of its own, which goes with the copy.
        {"static arrays by value", "    t := t + Sum(arr);\n  end;\n  print t + arr[0];\n", "10\n", "9001\n"},
        {"records holding static arrays by value", "    t := t + Peek(box);\n  end;\n  print t + box.Items[1];\n",
         "25\n", "21004\n"},
        {"function results holding static arrays", "    box := Boxed(i);\n  end;\n  print box.K + box.Items[2];\n",
         "12\n", "12000\n"},
        {"function results holding static arrays in a variant", "    v := Boxed(i);\n  end;\n  print v.Items[2];\n",
         "9\n", "9000\n"},
        // The record a field or an element held goes when one of another class takes its place.
        {"a record's field holding records of two classes in turn",
         "    w := wa;\n    w := wb;\n  end;\n  print w.V.S;\n", "b\n", "b\n"},
        {"a static array's element holding records of two classes in turn",
         "    vs := vsa;\n    vs := vsb;\n  end;\n  print vs[1].S;\n", "b\n", "b\n"},
    };
    for (const auto& c : cases) {
        // The program's value, and the number of live objects at its end.
        auto run = [&](int32_t n) {
            const TRunResult r = RunScript(types + "  for i := 1 to " + std::to_string(n) + " do begin\n" + c.Loop +
                                           "  count := ScriptObjectListCount;\n  print count;\nend.");
            EXPECT_EQ(r.Error, "") << c.Name;
            const size_t end = r.Printed.find('\n') + 1;
            return std::make_pair(r.Printed.substr(0, end), r.Printed.substr(end));
        };
        const auto few = run(3);
        const auto many = run(3000);
        EXPECT_EQ(few.first, c.AfterFew) << c.Name;
        EXPECT_EQ(many.first, c.AfterMany) << c.Name;
        EXPECT_NE(few.second, "") << c.Name;
        EXPECT_EQ(few.second, many.second) << c.Name;
    }
    // A record read from an element or a field is copied and stays where it is.
    const std::string record = "type\n  TA = record\n    N: Integer;\n  end;\n";
    ExpectPrinted({
        {"element of a dynamic array",
         (record + "var arr: array of TA; a: TA;\nbegin\n  SetLength(arr, 2);\n  arr[0].N := 5;\n  a := arr[0];\n"
                   "  a := arr[0];\n  a.N := a.N + 1;\n  print arr[0].N;\n  print a.N;\nend.")
             .c_str(),
         "5\n6\n"},
        {"element of a static array",
         (record + "var arr: array[0..1] of TA; a: TA;\nbegin\n  arr[0].N := 5;\n  a := arr[0];\n  a := arr[0];\n"
                   "  print arr[0].N;\n  print a.N;\nend.")
             .c_str(),
         "5\n5\n"},
        {"element of an array of variants",
         (record + "var arr: array of Variant; a, b: TA;\nbegin\n  SetLength(arr, 2);\n  b.N := 5;\n  arr[0] := b;\n"
                   "  a := arr[0];\n  a := arr[0];\n  print arr[0].N;\n  print a.N;\nend.")
             .c_str(),
         "5\n5\n"},
        {"field and property of an object",
         (record + "  TC = class\n    FR: TA;\n    property R: TA read FR;\n  end;\nvar c: TC; a: TA; v: Variant;\n"
                   "begin\n  c := TC.Create;\n  c.FR.N := 5;\n  a := c.R;\n  a := c.R;\n  v := c.FR;\n  v := c.FR;\n"
                   "  print c.FR.N;\n  print a.N + v.N;\nend.")
             .c_str(),
         "5\n10\n"},
    });
}

// Programs written to break the engine end in a script error, compiling or running, and the host goes on.
// A record assigned from a record held in one of its own fields: the copy that field held is the source being
// read, and goes only once the assignment no longer reads it.
TEST(LanguageFaults, RecordAssignedFromARecordItsOwnFieldHolds)
{
    const std::string types = "type\n  TB = record\n    S: String;\n  end;\n  TV = record\n    V: Variant;\n"
                              "    K: Integer;\n  end;\n";
    ExpectPrinted({
        {"field holding a record of another class",
         (types + "var w, inner: TV; b: TB;\nbegin\n  b.S := 'b';\n  inner.V := b;\n  inner.K := 7;\n"
                  "  w.V := inner;\n  w := w.V;\n  print w.V.S;\n  print w.K;\nend.")
             .c_str(),
         "b\n7\n"},
        {"record held a field further down",
         (types + "  TW = record\n    A: TV;\n    K: Integer;\n  end;\nvar w, s: TW; b: TB;\nbegin\n  b.S := 'b';\n"
                  "  s.A.V := b;\n  s.K := 5;\n  w.A.V := s;\n  w := w.A.V;\n  print w.A.V.S;\n  print w.K;\nend.")
             .c_str(),
         "b\n5\n"},
    });
}

TEST(MachineLimits, HostileProgramsEndInScriptErrors)
{
    auto repeated = [](const std::string& text, int n) {
        std::string all;
        for (int i = 0; i < n; ++i)
            all += text;
        return all;
    };
    std::string noise(5 << 20, '\0');
    std::mt19937 random(72);
    for (char& c : noise)
        c = static_cast<char>(random() & 0xFF);
    const struct {
        const char* Name;
        std::string Text;
        const char* Error;
    } cases[] = {
        {"nil receiver",
         "type TFoo = class\n  N: Integer;\n  procedure Bump;\nend;\nprocedure TFoo.Bump;\nbegin\n  N := N + 1;\n"
         "end;\nvar c: TFoo;\nbegin\n  c := nil;\n  c.Bump;\n  print 'after';\nend.",
         "Incompatible types"},
        {"integer division by zero", "var x, y: Integer;\nbegin\n  y := 0;\n  x := 7 div y;\n  print x;\nend.",
         "Division by zero"},
        {"remainder by zero", "var x, y: Integer;\nbegin\n  y := 0;\n  x := 7 mod y;\n  print x;\nend.",
         "Division by zero"},
        {"2,000 nested blocks",
         "var x: Integer;\nbegin\n" + repeated("begin ", 2000) + "x := 1;" + repeated(" end", 2000) + ";\nend.",
         "Stack overflow"},
        {"2,000 nested parentheses",
         "var x: Integer;\nbegin\n  x := " + repeated("(", 2000) + "1" + repeated(")", 2000) + ";\nend.",
         "Stack overflow"},
        {"5 MB of random bytes", noise, nullptr},
    };
    for (const auto& c : cases) {
        const TRunResult run = RunScript(c.Text);
        if (c.Error != nullptr)
            EXPECT_EQ(run.Error, c.Error) << c.Name;
        else
            EXPECT_NE(run.Error, "") << c.Name;
        EXPECT_EQ(run.Printed, "") << c.Name;
    }
    EXPECT_EQ(RunScript("begin\n  print 6 * 7;\nend.").Printed, "42\n");
}


// Arithmetic on Integers stored into a variable, field or result declared Integer gives what Integer arithmetic
// gives: the low 32 bits when it leaves the range. A Variant and an Int64 keep the wider value.
TEST(LanguageFaults, IntegerArithmeticWrapsInIntegerTargets)
{
    ExpectPrinted({
        {"global variable",
         "var k, i: Integer;\nbegin\n  k := 2147483647;\n  k := k + 1;\n  print k;\n  k := 1000000000;\n"
         "  k := k * 3;\n  print k;\n  k := -2147483647;\n  k := k - 2;\n  print k;\n  k := 1;\n"
         "  for i := 1 to 40 do k := k * 3;\n  print k;\n  k := -2147483647 - 1;\n  k := -k;\n  print k;\nend.",
         "-2147483648\n-1294967296\n2147483647\n689956897\n-2147483648\n"},
        {"Variant and Int64 keep the wider value",
         "var v: Variant; n: Int64;\nbegin\n  v := 2147483647;\n  v := v + 1;\n  print v;\n  n := 2147483647;\n"
         "  n := n * 4;\n  print n;\nend.",
         "2147483648\n8589934588\n"},
        {"local variable, result and field of Self in routines",
         "type\n  TC = class\n    N: Integer;\n    procedure Bump;\n  end;\n  TR = record\n    N: Integer;\n  end;\n"
         "procedure TC.Bump;\nbegin\n  N := N * 3;\nend;\n"
         "function Next(k: Integer): Integer;\nbegin\n  Result := k + 1;\nend;\n"
         "procedure Local;\nvar k, i: Integer;\nbegin\n  k := 2147483000;\n  for i := 1 to 1000 do k := k + 1;\n"
         "  print k;\nend;\n"
         "var c: TC; r: TR;\nbegin\n  Local;\n  print Next(2147483647);\n  c := TC.Create;\n"
         "  c.N := 1000000000;\n  c.Bump;\n  print c.N;\n  r.N := 2147483647;\n  r.N := r.N + 1;\n  print r.N;\n"
         "end.",
         "-2147483296\n-2147483648\n-1294967296\n-2147483648\n"},
        {"a quotient stored straight into an Integer rounds as the assignment does",
         "var k: Integer;\nbegin\n  k := 7;\n  k := k / 2;\n  print k;\n  k := 5;\n  k := k / 2;\n  print k;\nend.",
         "4\n2\n"},
        // 2^31 wraps to -2^31 at the first step, whatever follows: -2^31 * 2 = 0, -2^31 div 2 = -2^30, and
        // -(-2^31) = -2^31, less 1 is 2^31 - 1.
        {"chained Integer expressions wrap at each step",
         "var k: Integer;\nbegin\n  k := 2147483647;\n  k := k + 1 + 0;\n  print k;\n  k := 2147483647;\n"
         "  k := (k + 1) * 2;\n  print k;\n  k := 2147483647;\n  k := (k + 1) div 2;\n  print k;\n"
         "  k := 2147483647;\n  k := -(k + 1) - 1;\n  print k;\nend.",
         "-2147483648\n0\n-1073741824\n2147483647\n"},
        {"elements of arrays of Integers in arithmetic",
         "var a: array of Integer; s: array[1..2] of Integer; k: Integer;\nbegin\n  SetLength(a, 1);\n"
         "  a[0] := 2147483647;\n  a[0] := a[0] + 1;\n  print a[0];\n  a[0] := 2147483647;\n  k := a[0] + 1 + 0;\n"
         "  print k;\n  s[1] := 2147483647;\n  s[1] := s[1] + 1;\n  print s[1];\n  s[2] := 2147483647;\n"
         "  k := (s[2] + 1) * 2;\n  print k;\n  for k := 1 to 3 do a[0] := a[0] * 65536;\n  print a[0];\nend.",
         "-2147483648\n-2147483648\n-2147483648\n0\n0\n"},
        // h := h * 1103515245 + 12345 thirty times from 7, each step modulo 2^32 as a signed 32-bit number.
        {"a linear congruential generator",
         "var h, i: Integer;\nbegin\n  h := 7;\n  for i := 1 to 30 do h := h * 1103515245 + 12345;\n  print h;\nend.",
         "-1157180159\n"},
        {"a Variant in the chain keeps the wide value",
         "var k: Integer; v: Variant;\nbegin\n  k := 2147483647;\n  v := 1;\n  v := k + v + 0;\n  print v;\nend.",
         "2147483648\n"},
        {"a quotient of Integers is not rounded inside an expression",
         "var k: Integer; d: Double;\nbegin\n  k := 7;\n  d := k / 2 + 0;\n  print d;\n  d := k / 4 * 2;\n  print d;\n"
         "  print Trunc(k / 2);\n  k := k / 2 + 0;\n  print k;\nend.",
         "3.5\n3.5\n3\n4\n"},
    });
}

// A number stored into an element of a static array takes the element type, as a store into a declared variable
// gives it: a real into an Integer element rounds (halves to even), an Integer into a Double element is a Double.
TEST(LanguageFaults, StaticArrayElementsTakeTheirDeclaredType)
{
    ExpectPrinted({
        {"Double elements",
         "var d: array[0..2] of Double; m: array[0..1, 0..1] of Double; i: Integer;\nbegin\n  d[0] := 3;\n"
         "  print Format('%.1f', [d[0]]);\n  i := 4;\n  d[1] := i * 2;\n  print Format('%.1f', [d[1]]);\n"
         "  for i := 0 to 2 do d[i] := i;\n  print Format('%.1f|%.1f', [d[1], d[2]]);\n  m[1, 1] := 2;\n"
         "  print Format('%.1f', [m[1, 1]]);\nend.",
         "3.0\n8.0\n1.0|2.0\n2.0\n"},
        {"Integer elements",
         "var s: array[1..3] of Integer; v: Variant; i: Integer;\nbegin\n  s[1] := 2.5;\n  s[2] := 3.5;\n"
         "  s[3] := -2.5;\n  print s[1];\n  print s[2];\n  print s[3];\n"
         "  for i := 1 to 3 do begin\n    v := i + 0.5;\n    s[i] := v;\n  end;\n"
         "  print s[1] + s[2] + s[3];\nend.",
         "2\n4\n-2\n8\n"},
        {"a real beyond the Integer range leaves the element as it was",
         "var s: array[0..0] of Integer;\nbegin\n  s[0] := 5;\n  try\n    s[0] := 1e20;\n  except\n"
         "    on E: Exception do print E.Message;\n  end;\n  print s[0];\nend.",
         "Variant overflow\n5\n"},
    });
}

// An unnamed dynamic-array type that an earlier program registered is used by a later one under the name it got
// there, which may be the name that the later program's unnamed static array is numbered with: the two stay two
// types. (Run alone, the first program is the one that registers "array of Integer".)
TEST(LanguageFaults, AStaticArrayKeepsItsTypeBesideAnEarlierProgramsUnnamedArrayType)
{
    EXPECT_EQ(RunScript("var a, b, cur: array of Integer;\nbegin\n  SetLength(a, 2);\nend.").Error, "");
    const TRunResult run = RunScript("var a: array of Integer; s: array[1..2] of Integer;\nbegin\n  SetLength(a, 1);\n"
                                     "  a[0] := 7;\n  s[2] := 3;\n  print a[0] + s[2];\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "10\n");
}

// An Integer parameter given a real takes it rounded, as an assignment to an Integer variable does (halves to
// even); one beyond the Integer range ends the call as the assignment would.
TEST(LanguageFaults, IntegerParametersRoundReals)
{
    ExpectPrinted({
        {"value and const parameters",
         "procedure P(x: Integer);\nbegin\n  print x;\nend;\nprocedure C(const x: Integer);\nbegin\n  print x;\n"
         "end;\nvar v: Variant; k, i: Integer;\nbegin\n  v := 2.5;\n  P(v);\n  v := 3.5;\n  P(v);\n  C(v);\n"
         "  v := -2.5;\n  P(v);\n  k := 7;\n  P(k / 2);\n  for i := 1 to 3 do begin\n    P(i);\n    v := i + 0.5;\n"
         "    P(v);\n  end;\nend.",
         "2\n4\n4\n-2\n4\n1\n2\n2\n2\n3\n4\n"},
        {"the routine computes with the rounded value",
         "function Twice(x: Integer): Integer;\nbegin\n  Result := x * 2;\nend;\nvar v: Variant;\nbegin\n"
         "  v := 1.5;\n  print Twice(v);\nend.",
         "4\n"},
        // The recursive call's rounded value goes into its own activation's parameter, not the outer one's.
        {"a parameter the routine never assigns keeps its rounded value under a recursion",
         "var w: Variant;\nfunction F(x: Integer; n: Integer): Integer;\nbegin\n  if n > 0 then F(w, n - 1);\n"
         "  Result := x;\nend;\nvar v: Variant;\nbegin\n  w := 10.4;\n  v := 2.6;\n  print F(v, 1);\n  v := 7.5;\n"
         "  print F(v, 2);\nend.",
         "3\n8\n"},
    });
    const TRunResult run = RunScript(
        "procedure P(x: Integer);\nbegin\n  print x;\nend;\nvar v: Variant;\nbegin\n  v := 1e20;\n  P(v);\nend.");
    EXPECT_EQ(run.Error, "Variant overflow");
    EXPECT_EQ(run.Printed, "");
}

// A number stored into a variable or field declared Double is a Double, whatever kind of number it was: Format's
// %f takes it. Format takes its arguments as an array of constants.
TEST(LanguageFaults, IntegersStoredAsDoubles)
{
    ExpectPrinted({
        {"Format with an array of constants",
         "begin\n  print Format('%d|%s|%.2f', [3, 'ab', 2.5]);\nend.", "3|ab|2.50\n"},
        // 5 * 10^9 = 0x12A05F200, beyond 32 bits.
        {"Format with Int64 values",
         "var n: Int64;\nbegin\n  n := 5000000000;\n  print Format('%d|%d|%x', [n, -n, n]);\nend.",
         "5000000000|-5000000000|12A05F200\n"},
        {"variable",
         "var d: Double; k: Integer;\nbegin\n  d := 3;\n  print Format('%.1f', [d]);\n  k := 7;\n  d := k;\n"
         "  print Format('%.1f', [d]);\n  d := k + 1;\n  print Format('%.1f', [d]);\n  print d / 16;\nend.",
         "3.0\n7.0\n8.0\n0.5\n"},
        {"record and class fields",
         "type\n  TR = record\n    D: Double;\n  end;\n  TC = class\n    D: Double;\n    procedure Put(k: Integer);\n"
         "  end;\nprocedure TC.Put(k: Integer);\nbegin\n  D := k;\nend;\n"
         "var r: TR; c: TC; k: Integer;\nbegin\n  r.D := 3;\n  print Format('%.1f', [r.D]);\n  k := 4;\n"
         "  r.D := k * 2;\n  print Format('%.1f', [r.D]);\n  c := TC.Create;\n  c.D := 5;\n"
         "  print Format('%.1f', [c.D]);\n  c.Put(6);\n  print Format('%.1f', [c.D]);\nend.",
         "3.0\n8.0\n5.0\n6.0\n"},
        {"local variable given Integers in a loop",
         "procedure P;\nvar d: Double; i: Integer;\nbegin\n  for i := 1 to 3 do d := i;\n"
         "  print Format('%.1f', [d]);\nend;\nbegin\n  P;\nend.",
         "3.0\n"},
    });
    // An Integer is no real for %f, as anywhere else.
    EXPECT_EQ(RunScript("begin\n  print Format('%f', [3]);\nend.").Error,
              "Format '%f' invalid or incompatible with argument");
}

// An array of values given to a field or an element of a dynamic-array type makes it a dynamic array of that type
// with those elements, as it does for a variable: SetLength and element writes work on it afterwards.
TEST(LanguageFaults, ArrayLiteralsIntoFieldsAndElementsOfDynamicArrayTypes)
{
    const std::string check = "  SetLength(#, 3);\n  #[2] := 9;\n  print Length(#);\n  print #[0] + #[1] + #[2];\n";
    auto checked = [&check](const std::string& target) {
        std::string text = check;
        for (size_t at = text.find('#'); at != std::string::npos; at = text.find('#', at + target.size()))
            text.replace(at, 1, target);
        return text;
    };
    ExpectPrinted({
        {"class field",
         ("type\n  TC = class\n    A: array of Integer;\n  end;\nvar c: TC;\nbegin\n  c := TC.Create;\n"
          "  c.A := [1, 2];\n" +
          checked("c.A") + "end.")
             .c_str(),
         "3\n12\n"},
        {"class field that held an array before",
         ("type\n  TC = class\n    A: array of Integer;\n  end;\nvar c: TC;\nbegin\n  c := TC.Create;\n"
          "  SetLength(c.A, 5);\n  c.A := [1, 2];\n" +
          checked("c.A") + "end.")
             .c_str(),
         "3\n12\n"},
        {"record field",
         ("type\n  TR = record\n    A: array of Integer;\n  end;\nvar r: TR;\nbegin\n  r.A := [1, 2];\n" +
          checked("r.A") + "end.")
             .c_str(),
         "3\n12\n"},
        {"element of an array of arrays",
         ("type\n  TIntRow = array of Integer;\nvar m: array of TIntRow;\nbegin\n  SetLength(m, 2);\n"
          "  m[1] := [1, 2];\n" +
          checked("m[1]") + "  print Length(m[0]);\nend.")
             .c_str(),
         "3\n12\n0\n"},
    });
}

// An element of a typed dynamic array given to a var parameter takes the callee's value when the call returns, in
// the general handlers as in the optimised ones.
TEST(LanguageFaults, DynamicArrayElementsGivenToVarParametersTakeTheCalleesValue)
{
    const std::string head = "var a: array of Integer; i: Integer;\n"
                             "procedure P(var x: Integer);\nbegin\n  x := x + 10;\nend;\n";
    const struct {
        const char* Name;
        std::string Text;
        const char* Printed;
    } cases[] = {
        {"script routine", head + "begin\n  SetLength(a, 3);\n  a[1] := 5;\n  P(a[1]);\n  print a[1];\nend.", "15"},
        {"Inc and Dec",
         head + "begin\n  SetLength(a, 3);\n  a[1] := 5; a[2] := 7; i := 2;\n  Inc(a[1], 2);\n  Dec(a[i]);\n"
                "  print a[1]; print ' '; print a[2];\nend.",
         "7 6"},
        {"element of an array of arrays",
         "type TRow = array of Integer;\nvar m: array of TRow;\n"
         "procedure P(var x: Integer);\nbegin\n  x := x + 10;\nend;\n"
         "begin\n  SetLength(m, 2);\n  SetLength(m[1], 3);\n  m[1][2] := 4;\n  P(m[1][2]);\n  Inc(m[1][2]);\n"
         "  print m[1][2]; print ' '; print m[1][1];\nend.",
         "15 0"},
        {"local array of a routine",
         head + "procedure Run;\nvar b: array of Integer; k: Integer;\nbegin\n  SetLength(b, 2);\n  k := 1;\n"
                "  b[k] := 1;\n  P(b[k]);\n  Inc(b[0], 3);\n  print b[0]; print ' '; print b[1];\nend;\n"
                "begin\n  Run;\nend.",
         "3 11"},
        {"recursive routine",
         head + "procedure R(n: Integer);\nvar b: array of Integer;\nbegin\n  SetLength(b, 1);\n  b[0] := n;\n"
                "  if n > 0 then R(n - 1);\n  P(b[0]);\n  print b[0]; print ' ';\nend;\nbegin\n  R(2);\nend.",
         "10 11 12 "},
        // The element the argument named takes the value, whatever the callee does to the index.
        {"callee that moves the index",
         "var a: array of Integer; i: Integer;\nprocedure Q(var x: Integer);\nbegin\n  i := 2;\n"
         "  x := x + 10;\nend;\nbegin\n  SetLength(a, 3);\n  a[1] := 5;\n  i := 1;\n  Q(a[i]);\n"
         "  print a[1]; print ' '; print a[2]; print ' '; print i;\nend.",
         "15 0 2"},
        // A value parameter leaves the element to what the callee wrote into the array.
        {"value parameter beside a var one",
         "var a: array of Integer;\nprocedure V(var x: Integer; y: Integer);\nbegin\n  a[1] := 99;\n"
         "  x := x + y;\nend;\nbegin\n  SetLength(a, 3);\n  a[0] := 1; a[1] := 5;\n  V(a[0], a[1]);\n"
         "  print a[0]; print ' '; print a[1];\nend.",
         "6 99"},
        {"callee that raises",
         "var a: array of Integer;\nprocedure R(var x: Integer);\nbegin\n  x := x + 1;\n"
         "  raise 'boom';\nend;\nbegin\n  SetLength(a, 2);\n  a[1] := 5;\n"
         "  try\n    R(a[1]);\n  except\n    print 'caught ';\n  end;\n  print a[1];\nend.",
         "caught 5"},
        // A line that ends after the element: the element's read is followed by the line's separator.
        {"element at the end of a line",
         "var a: array of Integer;\nprocedure S(var x, y: Integer);\nvar t: Integer;\nbegin\n  t := x;\n"
         "  x := y + 10;\n  y := t;\nend;\nbegin\n  SetLength(a, 2);\n  a[0] := 1; a[1] := 2;\n"
         "  S(a[0]\n    , a[1]\n  );\n  print a[0]; print ' '; print a[1];\nend.",
         "12 1"},
        {"array of string",
         "var s: array of string;\nprocedure W(var t: string);\nbegin\n  t := t + '!';\nend;\n"
         "begin\n  SetLength(s, 2);\n  s[1] := 'hi';\n  W(s[1]);\n  print s[1];\nend.",
         "hi!"},
        {"character of a string",
         "var s: string;\nprocedure U(var c: string);\nbegin\n  c := 'Z';\nend;\n"
         "begin\n  s := 'abc';\n  U(s[2]);\n  print s;\nend.",
         "aZc"},
        // A property is no element: its read-only reader is given to the routine, the routine's change dropped.
        {"read-only indexed property of an object",
         "type TBox = class\n  function Get(i: Integer): Integer;\n"
         "  property Items[i: Integer]: Integer read Get; default;\nend;\n"
         "function TBox.Get(i: Integer): Integer;\nbegin\n  Result := i * 2;\nend;\n"
         "var o: TBox; k: Integer;\nprocedure P(var x: Integer);\nbegin\n  x := x + 10;\n  k := x;\nend;\n"
         "begin\n  o := TBox.Create;\n  P(o[3]);\n  P(o.Items[4]);\n  print k; print ' '; print o[3];\nend.",
         "18 6"},
    };
    for (const auto& c : cases) {
        for (const bool optimized : {false, true}) {
            const TPascalRun run = RunPascalProgram((optimized ? "" : "{$DEFINE OPTIMIZATION_OFF}\n") + c.Text);
            EXPECT_EQ(run.Error, "") << c.Name << (optimized ? "" : " (general handlers)");
            EXPECT_EQ(run.Printed, c.Printed) << c.Name << (optimized ? "" : " (general handlers)");
        }
    }
}

// An error in an if statement is reported at the line of the code that raised it, whether its else is on the if's
// line, on a line of its own or on the line of the then branch's last statement.
TEST(LanguageFaults, AnErrorInAnIfStatementNamesItsOwnLine)
{
    const struct {
        const char* Text;
        int32_t Line;
        const char* Printed;
    } cases[] = {
        // The condition on the line of its else.
        {"var f: array of Boolean; j: Integer;\nbegin\n  SetLength(f, 2);\n  f[1] := true;\n  for j := 0 to 2 do\n"
         "    if f[j] then print 'T' else print 'F';\nend.",
         6, "F\nT\n"},
        {"var f: array[0..1] of Boolean; j: Integer;\nbegin\n  f[1] := true;\n  for j := 0 to 2 do begin\n"
         "    if f[j] then print 'T' else print 'F';\n  end;\nend.",
         5, "F\nT\n"},
        {"var a: array of Integer; i, z: Integer;\nbegin\n  SetLength(a, 1);\n  z := 0;\n  i := 0;\n"
         "  if a[i] = 0 then print 10 div z else print 1;\nend.",
         6, ""},
        // A condition over two lines, its else on the second.
        {"var a: array of Integer; i: Integer;\nbegin\n  SetLength(a, 1);\n  i := 3;\n  if (i > 0) and\n"
         "     (a[i] > 0) then print 1 else print 2;\nend.",
         6, ""},
        // The else on a line of its own, and the branches on theirs: each keeps its line.
        {"var a: array of Integer; i: Integer;\nbegin\n  SetLength(a, 1);\n  i := 4;\n  if i > 5 then\n"
         "    print 1\n  else\n    print a[i];\nend.",
         8, ""},
        {"var a: array of Integer; i: Integer;\nbegin\n  SetLength(a, 1);\n  i := 4;\n  if i > 3 then\n"
         "    print a[i]\n  else\n    print 2;\nend.",
         6, ""},
        {"var a: array of Integer; i: Integer;\nbegin\n  SetLength(a, 1);\n  i := 4;\n  if i > 5 then begin\n"
         "    print 1;\n  end else print a[i];\nend.",
         7, ""},
    };
    for (const auto& c : cases) {
        const TRunResult run = RunScript(c.Text);
        EXPECT_NE(run.Error, "") << c.Text;
        EXPECT_EQ(run.ErrorLine, c.Line) << c.Text;
        EXPECT_EQ(run.Printed, c.Printed) << c.Text;
    }
}

// A scripter compiles its next program with the same parser: the element read of the last program, at the code
// position and into the temporary that a call of the next one has, is no element of that call's argument.
TEST(LanguageFaults, AProgramCompiledAfterAnotherWritesBackOnlyItsOwnElements)
{
    TComponent owner(nullptr);
    auto* scripter = new TKrellScripter(&owner);
    new TKrellPascal(&owner);
    std::string printed;
    scripter->Scripter->OnPrint = [&](TObject*, const std::string& s) { printed += s; };
    const std::string head = "var a: array of Integer;\nprocedure P(var v: Integer);\nbegin\n  v := v + 10;\nend;\n"
                             "function F(n: Integer): Integer;\nbegin\n  Result := n * 100;\nend;\n";
    for (const char* body : {"P(a[1]);\n  print Length(a);", "P(F(1));\n  print a[1];"}) {
        scripter->Reset();
        scripter->AddModule("1", "KrellPascal");
        scripter->AddCode("1", head + "begin\n  SetLength(a, 3);\n  " + body + "\nend.");
        ASSERT_TRUE(scripter->Compile(false)) << scripter->GetErrorDescription();
        scripter->Run(0, "", 0);
        printed += ' ';
    }
    EXPECT_EQ(printed, "3 0 ");
}

} // namespace
} // namespace vx
