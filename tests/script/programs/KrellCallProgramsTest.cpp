// Programs that call routines, methods, properties and values: what each call means at run time.
#include "script/core/KrellCode.h"
#include "script/core/KrellOpcodes.h"
#include "script/programs/KrellProgramRun.h"
#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// Runs short Pascal programs through the script engine and compares what they print, the error
// they end with and their final state with expected values. Table rows pass through one checking
// helper, which hands each program text to the runner and compares the result. Programs about
// properties are put together from shared class text plus a body, so the line numbers in the
// expected errors depend on the length of that text. The last two tests also read the instruction
// list after a run, to see which form the executed calls have taken.
struct TCallCase {
    // Shown as the trace of a failing row, so it has to tell the rows of a table apart.
    const char* Name;
    // Borrowed pointer: a row built from a std::string needs that string to stay alive and
    // unchanged until the table has been run.
    const char* Text;
    // The output of every print statement joined with no separator, so true, false and 55 are
    // expected as truefalse55. Text printed before an error counts too.
    const char* Printed;
    // Empty when the program must succeed. Otherwise the message, then @ and the line in the
    // program text, counted from 1.
    const char* Error;
};

// A class with a constructor, a field, a getter and an indexed default property read through a routine.
constexpr const char* BoxClass = "type\n"
                                 "  TBox = class\n"
                                 "    V: Integer;\n"
                                 "    S: String;\n"
                                 "    constructor Create;\n"
                                 "    function Get(i: Integer): Integer;\n"
                                 "    function GetText: String;\n"
                                 "    property Items[i: Integer]: Integer read Get; default;\n"
                                 "    property Text: String read GetText;\n"
                                 "  end;\n"
                                 "constructor TBox.Create;\n"
                                 "begin\n"
                                 "  V := 7;\n"
                                 "  S := 'seven';\n"
                                 "end;\n"
                                 "function TBox.Get(i: Integer): Integer;\n"
                                 "begin\n"
                                 "  Result := V + i;\n"
                                 "end;\n"
                                 "function TBox.GetText: String;\n"
                                 "begin\n"
                                 "  Result := '<' + S + '>';\n"
                                 "end;\n";

// Each program runs to its end, with or without an error.
template <size_t N> void ExpectCalls(const TCallCase (&cases)[N])
{
    for (const TCallCase& c : cases) {
        // Without the trace a mismatch would point at the shared checks below and not say which
        // program failed.
        SCOPED_TRACE(c.Name);
        const TPascalRun run = RunPascalProgram(c.Text);
        // These are EXPECT checks, so a row that fails still lets its other checks and the
        // remaining rows run.
        EXPECT_EQ(run.Error, c.Error);
        EXPECT_EQ(run.Printed, c.Printed);
        // The same state is expected from failing rows as from successful ones, so a run-time
        // error must not leave the scripter in a state of its own.
        EXPECT_EQ(run.FinalState, 8);
    }
}

std::string WithBox(const char* body)
{
    return std::string(BoxClass) + body;
}

// The program strings are locals declared ahead of the table because its rows keep only their
// c_str() pointers.
TEST(CallPrograms, WhatACallMeansAtRunTime)
{
    // Create sets V to 7, so Items[1] gives 7 + 1 = 8 and the default form b[2] gives 9. The
    // getter then wraps S as <seven>, and V itself prints 7.
    const std::string box1 = WithBox("var b: TBox;\nbegin\n  b := TBox.Create;\n  print b.Items[1];\n  print b[2];\n"
                                     "  print b.Text;\n  print b.V;\nend.");
    // Writes through TBox's properties, none of which has a writer; line 27 is the write.
    const std::string readOnlyDefault = WithBox("var b: TBox;\nbegin\n  b := TBox.Create;\n  b[2] := 5;\nend.");
    // Same write as above with the property spelled out. Both forms must report the name Items and
    // the same line.
    const std::string readOnlyIndexed = WithBox("var b: TBox;\nbegin\n  b := TBox.Create;\n  b.Items[2] := 5;\nend.");
    // The print after the refused write must not run, which is why its row expects no output at
    // all.
    const std::string readOnlyGetter =
        WithBox("var b: TBox;\nbegin\n  b := TBox.Create;\n  b.Text := 'x';\n  print b.Text;\nend.");
    // TK.Reset writes Count on line 14 as the statement given; the program writes it through WITH on line 20.
    auto readOnlyCount = [](const char* reset, const char* main) {
        return std::string("type\n  TK = class\n    FCount: Integer;\n    constructor Create;\n    procedure Reset;\n"
                           "    property Count: Integer read FCount;\n  end;\nconstructor TK.Create;\nbegin\n"
                           "  FCount := 3;\nend;\nprocedure TK.Reset;\nbegin\n  ") +
               reset + ";\nend;\nvar k: TK;\nbegin\n  k := TK.Create;\n  print k.Count;\n  " + main +
               ";\n  print k.Count;\nend.";
    };
    const std::string readOnlyInMethod = readOnlyCount("Self.Count := 0", "k.Reset");
    const std::string readOnlyBareInMethod = readOnlyCount("Count := 0", "k.Reset");
    // Reset gets a legal write to the field here and is not called, so the WITH statement is the
    // one possible source of the error.
    const std::string readOnlyInWith = readOnlyCount("FCount := 0", "with k do Count := 5");
    // Indexes differ by type: strings count from 1, so s(4) is past the end of 'abc', while
    // dynamic arrays count from 0, so a[2] is past the end of two elements. Extra indexes on a
    // string and extra arguments to a routine have different messages. In the row with too few
    // arguments the 1 is printed first, which shows that the bad call fails when it is reached and
    // not at compile time.
    const TCallCase cases[] = {
        {"recursion keeps each activation's locals, mutual recursion through a forward declaration",
         "function IsOdd(n: Integer): Boolean; forward;\nfunction IsEven(n: Integer): Boolean;\nbegin\n"
         "  if n = 0 then Result := True else Result := IsOdd(n - 1);\nend;\n"
         "function IsOdd(n: Integer): Boolean;\nbegin\n  if n = 0 then Result := False else Result := IsEven(n - 1);\n"
         "end;\nfunction Sum(n: Integer): Integer;\nvar local: Integer;\nbegin\n  local := n;\n"
         "  if n = 0 then Result := 0 else Result := Sum(n - 1) + local;\nend;\n"
         "begin\n  print IsEven(10);\n  print IsOdd(6);\n  print Sum(10);\nend.",
         "truefalse55", ""},
        {"a base-class method reaches the override of the object's class by name",
         "type\n  TBase = class\n    constructor Create;\n    function Name: String; virtual;\n"
         "    function Describe: String;\n  end;\n  TDerived = class(TBase)\n    function Name: String; override;\n"
         "  end;\nconstructor TBase.Create;\nbegin\nend;\nfunction TBase.Name: String;\nbegin\n  Result := 'base';\n"
         "end;\nfunction TBase.Describe: String;\nbegin\n  Result := 'I am ' + Name;\nend;\n"
         "function TDerived.Name: String;\nbegin\n  Result := 'derived';\nend;\nvar b: TBase; d: TDerived;\nbegin\n"
         "  b := TBase.Create;\n  d := TDerived.Create;\n  print b.Describe + ', ';\n  print d.Describe;\nend.",
         "I am base, I am derived", ""},
        {"inherited calls the ancestor's method on the same object",
         "type\n  TBase = class\n    constructor Create;\n    function Name: String; virtual;\n  end;\n"
         "  TDerived = class(TBase)\n    function Name: String; override;\n  end;\nconstructor TBase.Create;\n"
         "begin\nend;\nfunction TBase.Name: String;\nbegin\n  Result := 'base';\nend;\n"
         "function TDerived.Name: String;\nbegin\n  Result := inherited Name + '+derived';\nend;\nvar d: TDerived;\n"
         "begin\n  d := TDerived.Create;\n  print d.Name;\nend.",
         "base+derived", ""},
        {"a constructor gives its object; getters, an indexed default property and a field", box1.c_str(), "89<seven>7",
         ""},
        {"setters of a property and of an indexed default property get their indexes and value",
         "type\n  TBox = class\n  private\n    FItems: array of Integer;\n    FName: String;\n    function GetItem(i: "
         "Integer): Integer;\n    procedure SetItem(i: Integer; v: Integer);\n    function GetName: String;\n    "
         "procedure SetName(v: String);\n  public\n    constructor Create;\n    property Items[i: Integer]: Integer "
         "read GetItem write SetItem; default;\n    property Name: String read GetName write SetName;\n  "
         "end;\nconstructor TBox.Create;\nbegin\n  SetLength(FItems, 3);\n  FName := 'box';\nend;\nfunction "
         "TBox.GetItem(i: Integer): Integer;\nbegin\n  Result := FItems[i] * 10;\nend;\nprocedure TBox.SetItem(i: "
         "Integer; v: Integer);\nbegin\n  FItems[i] := v;\nend;\nfunction TBox.GetName: String;\nbegin\n  Result := "
         "'<' + FName + '>';\nend;\nprocedure TBox.SetName(v: String);\nbegin\n  FName := v;\nend;\nvar b: "
         "TBox;\nbegin\n  b := TBox.Create;\n  print b.Name;\n  b.Name := 'lid';\n  print b.Name;\n  b.Items[1] := "
         "4;\n  print b.Items[1];\n  print b[1];\nend.",
         "<box><lid>4040", ""},
        {"DECLARE OFF leaves missing arguments empty",
         "{$DEFINE DECLARE_OFF}\nfunction F(a, b: Variant): String;\nbegin\n  Result := '[' + b + ']';\nend;\n"
         "begin\n  print F(1);\n  print F(1, 'x');\nend.",
         "[][x]", ""},
        {"a routine value and a routine passed as an argument are called",
         "function Twice(x: Integer): Integer;\nbegin\n  Result := x * 2;\nend;\n"
         "function Apply(f: Variant; v: Integer): Integer;\nbegin\n  Result := f(v);\nend;\nvar f: Variant;\nbegin\n"
         "  f := @Twice;\n  print f(5);\n  print Apply(@Twice, 7);\nend.",
         "1014", ""},
        {"a string called with an index gives its character",
         "var s: String; i: Integer;\nbegin\n  s := 'hello';\n  for i := 1 to 3 do print s(i);\nend.", "hel", ""},
        {"a dynamic array declared at the top level is made by the class initialisers and indexed by calls",
         "var a: array of Integer; i: Integer;\nprocedure Fill(n: Integer);\nbegin\n  SetLength(a, n);\n"
         "  for i := 0 to n - 1 do a[i] := i * i;\nend;\nbegin\n  Fill(4);\n  print Length(a);\n  print a[3];\n"
         "  print a(2);\nend.",
         "494", ""},
        {"a dynamic array index past its end",
         "var a: array of Integer;\nbegin\n  SetLength(a, 2);\n  print a[2];\nend.", "", "Range check error @4"},
        // Each failure names its line.
        {"a constant for a var parameter", "procedure P(var A: Integer);\nbegin\n  A := 1;\nend;\nbegin\n  P(5);\nend.",
         "", "Incorrect usage of reference parameter A of method P @6"},
        {"too few arguments",
         "function F(a, b: Integer): Integer;\nbegin\n  Result := a;\nend;\nbegin\n  print 1;\n"
         "  print F(1);\nend.",
         "1", "Not enough parameters @7"},
        {"too many arguments",
         "function F(a: Integer): Integer;\nbegin\n  Result := a;\nend;\nbegin\n"
         "  print F(1, 2);\nend.",
         "", "Too many parameters @6"},
        {"two indexes for a string", "var s: String;\nbegin\n  s := 'abc';\n  print s(1, 2);\nend.", "",
         "Too many actual parameters @4"},
        {"a string index past the end", "var s: String;\nbegin\n  s := 'abc';\n  print s(4);\nend.", "",
         "Range check error @4"},
        {"a method the class does not have",
         "type\n  TK = class\n    constructor Create;\n  end;\nconstructor TK.Create;\nbegin\nend;\nvar k: TK;\nbegin\n"
         "  k := TK.Create;\n  print k.Missing(1);\nend.",
         "", "Property \"Missing\" not found @11"},
        {"a read-only default property", readOnlyDefault.c_str(), "", "Cannot write read-only property Items @27"},
        {"a read-only indexed property named", readOnlyIndexed.c_str(), "",
         "Cannot write read-only property Items @27"},
        {"a property with a getter alone", readOnlyGetter.c_str(), "", "Cannot write read-only property Text @27"},
        {"a property that reads a field and has no writer", readOnlyInMethod.c_str(), "3",
         "Cannot write read-only property Count @14"},
        {"the same property named bare in a method", readOnlyBareInMethod.c_str(), "3",
         "Cannot write read-only property Count @14"},
        {"the same property named inside WITH", readOnlyInWith.c_str(), "3",
         "Cannot write read-only property Count @20"},
        {"calls inside a method and on an object bind by the name on each receiver's own class",
         "type\n  TA = class\n    constructor Create;\n    function Name: String;\n    function Describe: String;\n"
         "  end;\n  TB = class(TA)\n    function Name: String;\n  end;\nconstructor TA.Create;\nbegin\nend;\n"
         "function TA.Name: String;\nbegin\n  Result := 'A';\nend;\nfunction TA.Describe: String;\nbegin\n"
         "  Result := Name;\nend;\nfunction TB.Name: String;\nbegin\n  Result := 'B';\nend;\nvar a: TA; b: TB;\n"
         "  x: TA; i: Integer;\nbegin\n  a := TA.Create;\n  b := TB.Create;\n  for i := 1 to 4 do begin\n"
         "    if i mod 2 = 1 then x := a else x := b;\n    print x.Describe;\n    print x.Name;\n  end;\nend.",
         "AABBAABB", ""},
        {"a method named on another object inside a method of its class runs on that object, a bare one on Self",
         "type\n  TC = class\n    N: Integer;\n    procedure Bump;\n    procedure BumpBoth(o: TC);\n  end;\n"
         "procedure TC.Bump;\nbegin\n  N := N + 1;\nend;\nprocedure TC.BumpBoth(o: TC);\nbegin\n  o.Bump;\n"
         "  o.Bump;\n  Bump;\nend;\nvar a, b: TC; i: Integer;\nbegin\n  a := TC.Create;\n  b := TC.Create;\n"
         "  for i := 1 to 3 do a.BumpBoth(b);\n  b.BumpBoth(a);\n  print a.N;\n  print ' ';\n  print b.N;\nend.",
         "5 7", ""},
    };
    // In the last row a.BumpBoth(b) adds 1 to a and 2 to b, three times, giving 3 and 6. Then
    // b.BumpBoth(a) adds 2 to a and 1 to b, giving 5 and 7. The row before it switches the
    // receiver at the same call positions on each pass, so a method remembered from the previous
    // object would print the wrong letter.
    ExpectCalls(cases);
}

// Covers the conversion at the call and the position of the parameters that follow a floating one.
TEST(CallPrograms, FloatingParametersTakeTheirArgumentsAsDoubles)
{
    // The first row sums just the Integer parameters, 2 + 4 + 6 = 12, so a parameter lost or
    // shifted after a Real, TDateTime or OleVariant one changes the total. In the second, x holds
    // 2 and is passed by reference, so c / 4 prints 0.5.
    const TCallCase cases[] = {
        // Each of the words that name a base type is followed by parameters of its own.
        {"parameters after Real, TDateTime and OleVariant ones",
         "procedure P(d: Real; n: Integer; t: TDateTime; k: Integer; v: OleVariant; m: Integer);\nbegin\n"
         "  print n + k + m;\nend;\nbegin\n  P(1, 2, 3, 4, 5, 6);\nend.",
         "12", ""},
        // A text holding a number is a Double inside: it prints as the number, not as the text given.
        {"number texts and integers become Doubles",
         "procedure P(a: Double; b: Real; var c: Double);\nbegin\n  print a;\n  print ' ';\n  print b;\n"
         "  print ' ';\n  print c / 4;\nend;\nvar x: Double;\nbegin\n  x := 2;\n  P('2.50', '0.250', x);\nend.",
         "2.5 0.25 0.5", ""},
        {"a text that is no number",
         "procedure P(a: Real; n: Integer);\nbegin\n  print n;\nend;\nbegin\n  P('2,5', 1);\n"
         "  print 'never';\nend.",
         "", "Could not convert variant of type (String) into type (Double) @6"},
    };
    // The failing row expects no output although P prints n first, so the conversion must fail
    // before the body starts, and the error names the calling line.
    ExpectCalls(cases);
}

TEST(CallPrograms, ACallOnAStringBecomesAStringElementReadOnlyAfterItsFirstExecution)
{
    // The loop runs the call twice: the first execution reads the character itself and rewrites the position,
    // the second runs as GET STRING ELEMENT.
    std::vector<int32_t> opsSeen;
    // The call s(i) stands once in the text and is executed with i = 1, 2 and 3, so t collects x,
    // y and z. No set-up is needed before the run, hence the null second argument; the last one
    // inspects the code the run has left behind.
    const TPascalRun run = RunPascalProgram(
        "var s, t: String; i: Integer;\nbegin\n  s := 'xyz';\n  t := '';\n  for i := 1 to 3 do t := t + s(i);\n"
        "  print t;\nend.",
        nullptr, [&](TKrellBaseScripter& s) {
            // Instructions are numbered from 1 up to and including Card. Plain calls are collected
            // as well, so one that was not rewritten would show up in the list.
            for (int32_t i = 1; i <= s.Code.Card; ++i)
                if (s.Code.Prog[static_cast<size_t>(i)].Op == OP_GET_STRING_ELEMENT ||
                    s.Code.Prog[static_cast<size_t>(i)].Op == OP_CALL)
                    opsSeen.push_back(s.Code.Prog[static_cast<size_t>(i)].Op);
        });
    EXPECT_EQ(run.Error, "");
    // The whole text shows that the first, plain execution and the later rewritten ones read the
    // right characters.
    EXPECT_EQ(run.Printed, "xyz");
    // One entry for the one call in the program. The braces matter: parentheses would make a
    // vector of that many zeros.
    EXPECT_EQ(opsSeen, std::vector<int32_t>{OP_GET_STRING_ELEMENT});
}

// Sets up a scripter by hand, because the same compiled program has to be run several times.
TEST(CallPrograms, CallsRunInTheirFastFormAgainInEachLaterRun)
{
    // The end of a run turns fast calls back into CALL; the next run's first execution makes them fast again.
    TComponent owner(nullptr);
    // The scripter and the language object below are created with owner and not deleted here.
    auto* scripter = new TKrellScripter(&owner);
    new TKrellPascal(&owner);
    std::string printed;
    // Appends, since a program may print more than once; the loop below therefore clears the text
    // before each run.
    scripter->Scripter->OnPrint = [&](TObject*, const std::string& text) { printed += text; };
    scripter->AddModule("1", "KrellPascal");
    scripter->AddCode("1", "function Fib(n: Integer): Integer;\nbegin\n  if n < 2 then Result := n\n"
                           "  else Result := Fib(n - 1) + Fib(n - 2);\nend;\nbegin\n  print Fib(10);\nend.");
    // An ASSERT, because running and counting make no sense for a program that did not compile.
    ASSERT_TRUE(scripter->Compile(false)) << scripter->GetErrorDescription();
    // A reference and not a copy, so the counts below see what each run did to the instructions.
    const TKrellCode& code = scripter->Scripter->Code;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        printed.clear();
        scripter->Run(0, "", 0);
        EXPECT_EQ(printed, "55");
        int fast = 0;
        int plain = 0;
        // Counted right after Run returns, while the calls still have the form the run gave them.
        for (int32_t i = 1; i <= code.Card; ++i) {
            fast += code.Prog[static_cast<size_t>(i)].Op == OP_CALL_FOP ? 1 : 0;
            plain += code.Prog[static_cast<size_t>(i)].Op == OP_CALL ? 1 : 0;
        }
        // The text has three call positions: Fib(n - 1), Fib(n - 2) and Fib(10) in the main block.
        // Each is reached in every run, so each must be fast; the number is of positions, not of
        // executed calls.
        EXPECT_EQ(fast, 3);
        EXPECT_EQ(plain, 0);
    }
}

} // namespace
} // namespace vx
