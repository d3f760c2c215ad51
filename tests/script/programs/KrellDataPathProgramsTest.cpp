// Element and field access that the machine serves from what an instruction found on its last execution: the
// same instruction run again after the operand changed (another array, a new length, another object, a freed one)
// must reach what the operand holds now, and the errors stay those of the general handlers.
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellRegistration.h"
#include "script/core/KrellSymbolTable.h"
#include "script/programs/KrellProgramRun.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

struct TDataCase {
    const char* Name;
    const char* Text;
    const char* Printed;
    const char* Error;
};

void RunCases(std::initializer_list<TDataCase> cases)
{
    for (const TDataCase& c : cases) {
        const TPascalRun run = RunPascalProgram(c.Text);
        EXPECT_EQ(run.Printed, c.Printed) << c.Name;
        EXPECT_EQ(run.Error, c.Error) << c.Name;
    }
}

// Get and Put hold one read and one write instruction each, run on every call.
TEST(DataPathPrograms, ElementAccessFollowsTheArrayTheVariableHoldsNow)
{
    RunCases({
        {"another array in the same variable",
         "var a, b, cur: array of Integer;\n"
         "function Get(i: Integer): Integer;\nbegin\n  Result := cur[i];\nend;\n"
         "procedure Put(i, v: Integer);\nbegin\n  cur[i] := v;\nend;\n"
         "begin\n  SetLength(a, 2);\n  SetLength(b, 3);\n  a[0] := 1;\n  a[1] := 2;\n  b[0] := 7;\n  b[1] := 8;\n"
         "  b[2] := 9;\n  cur := a;\n  print Get(1);\n  cur := b;\n  print Get(2);\n  Put(2, 5);\n"
         "  print Get(2);\n  cur := a;\n  print Get(0);\nend.",
         "2951", ""},
        {"a new length moves the elements",
         "var a: array of Integer; i: Integer;\n"
         "function Get(i: Integer): Integer;\nbegin\n  Result := a[i];\nend;\n"
         "procedure Put(i, v: Integer);\nbegin\n  a[i] := v;\nend;\n"
         "begin\n  SetLength(a, 2);\n  Put(0, 3);\n  Put(1, 4);\n  SetLength(a, 100000);\n  Put(99999, 6);\n"
         "  for i := 0 to 1 do print Get(i);\n  print Get(99999);\n  SetLength(a, 1);\n  print Get(1);\nend.",
         "346", "Range check error @4"},
        {"writes past the end after a shrink",
         "var a: array of Integer;\nprocedure Put(i, v: Integer);\nbegin\n  a[i] := v;\nend;\n"
         "begin\n  SetLength(a, 3);\n  Put(2, 1);\n  SetLength(a, 2);\n  Put(2, 1);\n  print 0;\nend.",
         "", "Range check error @4"},
        {"Booleans and Doubles keep their kind",
         "var f: array of Boolean; d: array of Double; i: Integer;\nbegin\n  SetLength(f, 3);\n  SetLength(d, 3);\n"
         "  for i := 0 to 2 do begin\n    f[i] := i = 1;\n    d[i] := i;\n  end;\n  d[2] := 0.25;\n"
         "  for i := 0 to 2 do begin\n    if f[i] then print 'T' else print 'F';\n    print d[i] * 2;\n"
         "  end;\nend.",
         "F0T2F0.5", ""},
        {"a value of another kind goes the general way",
         "var a: array of Integer; f: array of Boolean; i: Integer;\nbegin\n  SetLength(a, 2);\n"
         "  SetLength(f, 2);\n  for i := 0 to 1 do a[i] := i;\n  a[1] := 2.5;\n  a[0] := 3.5;\n  f[0] := 1;\n"
         "  print a[0] + a[1];\n  if f[0] then print 'T';\nend.",
         "6T", ""},
    });
}

// A loop that walks an index off either end of a dynamic array, each element kind read and written, stops with
// the range error on the line of the access, after the elements in range were taken.
TEST(DataPathPrograms, AnIndexLeavingADynamicArrayInALoopIsARangeError)
{
    RunCases({
        {"Integers read down past the first",
         "var a: array of Integer; i: Integer;\nbegin\n  SetLength(a, 3);\n  for i := 0 to 2 do a[i] := i + 4;\n"
         "  for i := 2 downto -1 do\n    print a[i];\nend.",
         "654", "Range check error @6"},
        {"Integers written down past the first",
         "var a: array of Integer; i: Integer;\nbegin\n  SetLength(a, 3);\n  i := 2;\n  while i >= -1 do begin\n"
         "    a[i] := 9;\n    print i;\n    i := i - 1;\n  end;\nend.",
         "210", "Range check error @6"},
        {"Booleans written up past the last",
         "var f: array of Boolean; j: Integer;\nbegin\n  SetLength(f, 5);\n  j := 1;\n  while j <= 9 do begin\n"
         "    f[j] := true;\n    print j;\n    j := j + 2;\n  end;\nend.",
         "13", "Range check error @6"},
        {"Booleans read up past the last",
         "var f: array of Boolean; j: Integer; b: Boolean;\nbegin\n  SetLength(f, 2);\n  f[1] := true;\n"
         "  for j := 0 to 2 do begin\n    b := f[j];\n    if b then print 'T' else print 'F';\n  end;\nend.",
         "FT", "Range check error @6"},
        {"Doubles read up past the last",
         "var d: array of Double; i: Integer; s: Double;\nbegin\n  SetLength(d, 2);\n  d[0] := 0.5;\n  d[1] := 1.5;\n"
         "  s := 0;\n  for i := 0 to 2 do begin\n    s := s + d[i];\n    print s;\n  end;\nend.",
         "0.52", "Range check error @8"},
        {"Doubles written down past the first",
         "var d: array of Double; i: Integer;\nbegin\n  SetLength(d, 2);\n  for i := 1 downto -1 do begin\n"
         "    d[i] := i;\n    print d[i] * 2;\n  end;\nend.",
         "20", "Range check error @5"},
    });
}

// Operands pushed for other instructions stay on the stack below an element's own: a swap pushes the write's index
// before the read, an argument list pushes elements among other values, an element indexes another array.
TEST(DataPathPrograms, AnElementAccessAmongOtherPushesTakesOnlyItsOwnOperands)
{
    RunCases({
        {"a reversal by swaps",
         "var a: array of Integer; i, j, t: Integer;\nbegin\n  SetLength(a, 5);\n  for i := 0 to 4 do a[i] := i + 1;\n"
         "  i := 0; j := 4;\n  while i < j do begin\n    t := a[i]; a[i] := a[j]; a[j] := t;\n"
         "    i := i + 1; j := j - 1;\n  end;\n  for i := 0 to 4 do print a[i];\nend.",
         "54321", ""},
        {"elements among the arguments of a call",
         "var a: array[0..2] of Integer; f: array of Double; x: Integer;\n"
         "function Digits(p, q, r: Integer; d: Double): Double;\nbegin\n  Result := p * 100 + q * 10 + r + d;\nend;\n"
         "begin\n  a[0] := 1; a[2] := 3; x := 2;\n  SetLength(f, 2);\n  f[1] := 0.5;\n"
         "  print Digits(a[0], x, a[2], f[1]);\nend.",
         "123.5", ""},
        {"an element as the index of another",
         "var a, b: array of Integer; i: Integer;\nbegin\n  SetLength(a, 3);\n  SetLength(b, 3);\n"
         "  for i := 0 to 2 do b[i] := 2 - i;\n  for i := 0 to 2 do a[b[i]] := i * 7;\n"
         "  for i := 0 to 2 do print a[i];\n  print a[b[0] + 1];\nend.",
         "1470", "Range check error @8"},
    });
}

// Integer mod run in the loop keeps the operator's rules: the sign of the dividend, x mod -1 = 0 also for the lowest
// Integer, and a zero divisor reported as the general operator reports it.
TEST(DataPathPrograms, IntegerModInALoopKeepsItsRules)
{
    RunCases({{"mod", "var i, d, m, a, b: Integer;\nbegin\n  m := -2147483647 - 1; a := -7; b := 7;\n"
                      "  for i := 1 to 3 do begin\n    d := i - 2;\n    print a mod 3; print ' '; print b mod d;\n"
                      "    print ' '; print m mod d; print ' ';\n  end;\nend.",
               "-1 0 0 -1 ", "Division by zero @6"}});
}

// A statement that stores a result goes on through the line markers and the jump back after it in one step; a jump
// that leaves a try block still runs the block's finally code.
TEST(DataPathPrograms, LoopsGoOnThroughTheirJumpsAndTryBlocks)
{
    RunCases({
        {"loops in try blocks",
         "var i, n: Integer;\nbegin\n  n := 0;\n  for i := 1 to 3 do begin\n    try\n      while n < 10 do begin\n"
         "        n := n + 1;\n        if n mod 4 = 0 then break;\n      end;\n      n := n + 100;\n    finally\n"
         "      print n; print ' ';\n    end;\n  end;\n  n := 0;\n  while true do\n    try\n      n := n + 1;\n"
         "      if n > 2 then break;\n    finally\n      print 'f';\n    end;\n  print n;\nend.",
         "104 204 304 fff3", ""},
    });
}

// Integer div keeps the operator's rules the same way, also into a variable declared Double.
TEST(DataPathPrograms, IntegerDivKeepsItsRules)
{
    RunCases({{"div", "var i, d, m, a, b: Integer; x: Double;\nbegin\n  m := -2147483647 - 1; a := -7; b := 7;\n"
                      "  for i := 1 to 3 do begin\n    d := i - 2;\n    print a div 2; print ' '; print b div d;\n"
                      "    print ' '; print m div d; x := b div 2; print ' '; print x / 2; print ' ';\n  end;\nend.",
               "-3 -7 -2147483648 1.5 -3 ", "Division by zero @6"}});
    // The quotient that a variable declared Double takes is a Double, each time the division runs.
    Variant x;
    const TPascalRun run = RunPascalProgram(
        "var i, b: Integer; x: Double;\nbegin\n  b := 7;\n  for i := 1 to 3 do x := b div i;\nend.", nullptr,
        [&x](TKrellBaseScripter& s) {
            s.SymbolTable->GetValue(s.SymbolTable->LookUp("x", TKrellSymbolTable::NonameNamespace, true), x);
        });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(x.VType, varDouble);
    EXPECT_EQ(x.AsDouble(), 2.0);
}

TEST(DataPathPrograms, StaticArrayElementsKeepTheirBoundsAndValues)
{
    RunCases({
        {"a lower bound above zero",
         "var a: array[5..7] of Integer; i: Integer;\nbegin\n  for i := 5 to 7 do a[i] := i * 10;\n"
         "  for i := 5 to 7 do print a[i];\n  print a[4];\nend.",
         "506070", "Range check error @5"},
        {"a write past the upper bound",
         "var a: array[0..2] of Integer; i: Integer;\nbegin\n  for i := 0 to 3 do\n    a[i] := i;\n"
         "  print 'never';\nend.",
         "", "Range check error @4"},
        {"strings and numbers in the cells",
         "var a: array[1..3] of String; i: Integer;\nbegin\n  for i := 1 to 3 do a[i] := 'x';\n"
         "  a[2] := a[1] + 'y';\n  for i := 1 to 3 do print a[i];\nend.",
         "xxyx", ""},
        {"an element read through a var parameter",
         "var a: array[0..1] of Integer;\nprocedure Bump(var v: Integer);\nbegin\n  v := v + 1;\nend;\n"
         "begin\n  a[1] := 4;\n  Bump(a[1]);\n  print a[1];\nend.",
         "5", ""},
        {"elements read by operators see each write",
         "var f: array[0..3] of Boolean; a: array[1..3] of Integer; i, n: Integer;\nbegin\n  n := 0;\n"
         "  for i := 0 to 3 do begin\n    if not f[i] then n := n + 1;\n    f[i] := i <> 2;\n"
         "    if not f[i] then n := n + 10;\n  end;\n  for i := 0 to 3 do if f[i] = true then n := n + 100;\n"
         "  for i := 1 to 3 do a[i] := i * i;\n  a[2] := a[2] + a[3];\n  for i := 1 to 3 do\n"
         "    case a[i] of\n      1: print 'one';\n      13: print 'thirteen';\n    else print a[i] - 1;\n    end;\n"
         "  print n;\nend.",
         "onethirteen8314", ""},
        {"two arrays through one routine",
         "type TTriple = array[0..2] of Integer;\nvar a, b: TTriple;\nprocedure Fill(var x: TTriple; v: Integer);\n"
         "var i: Integer;\nbegin\n  for i := 0 to 2 do x[i] := v + i;\nend;\n"
         "begin\n  a[0] := 0;\n  Fill(a, 10);\n  Fill(b, 20);\n  print a[2];\n  print b[0];\nend.",
         "1220", ""},
    });
}

// The same element instructions run again after the storage that a static array's record holds was replaced (here
// by the storage of another array, which the two then share), after an element of the declared kind was given a
// text, and with an index off either end: each reaches what the array holds now, or stops with the range error on
// the line of the access.
TEST(DataPathPrograms, StaticArrayElementsFollowTheStorageTheirRecordHoldsNow)
{
    RunCases({
        {"writes after the storage was replaced",
         "var a, b: array[0..3] of Integer; i, s: Integer;\nbegin\n  for i := 0 to 3 do begin\n    a[i] := i + 1;\n"
         "    if i = 1 then a.fItems := b.fItems;\n  end;\n  s := 0;\n  for i := 0 to 3 do s := s * 10 + b[i];\n"
         "  print s;\nend.",
         "34", ""},
        {"reads after the storage was replaced",
         "var a, b: array[0..3] of Integer; i, s: Integer;\nbegin\n  a[3] := 5;\n  b[2] := 7;\n"
         "  for i := 0 to 3 do begin\n    s := a[i];\n    print s;\n    if i = 1 then a.fItems := b.fItems;\n"
         "  end;\nend.",
         "0070", ""},
        {"Booleans written over a text and read by an operator",
         "var f: array[0..2] of Boolean; i, n: Integer;\nbegin\n  f[1] := 'text';\n  n := 0;\n"
         "  for i := 0 to 2 do begin\n    f[i] := i > 0;\n    if not f[i] then n := n + 1;\n  end;\n"
         "  print n;\nend.",
         "1", ""},
        {"Variant elements of every kind",
         "var v: array[1..3] of Variant; i: Integer;\nbegin\n  for i := 1 to 3 do v[i] := i;\n  v[2] := 'x';\n"
         "  v[3] := 0.5;\n  for i := 1 to 3 do v[i] := v[i] + v[i];\n  for i := 1 to 3 do print v[i];\nend.",
         "2xx1", ""},
        {"reads up past the upper bound",
         "var a: array[1..3] of Integer; i: Integer;\nbegin\n  for i := 1 to 3 do a[i] := i;\n"
         "  for i := 1 to 4 do\n    print a[i];\nend.",
         "123", "Range check error @5"},
        {"writes down past the lower bound",
         "var f: array[2..4] of Boolean; i: Integer;\nbegin\n  i := 4;\n  while i >= 1 do begin\n    f[i] := true;\n"
         "    print i;\n    i := i - 1;\n  end;\nend.",
         "432", "Range check error @5"},
    });
}

// The same element instructions run again after the storage of a static array took another shape in the loop:
// shrunk, grown past the cells it was made with, or given another dimension count. Each access reaches the
// elements of the shape the storage has now, or stops with the error of the general access on its line.
TEST(DataPathPrograms, StaticArrayElementsFollowTheShapeOfTheirStorage)
{
    RunCases({
        {"reads after the storage shrank",
         "var a: array[0..3] of Integer; i: Integer;\nbegin\n  for i := 0 to 3 do a[i] := i + 1;\n"
         "  for i := 0 to 3 do begin\n    print a[i];\n    if i = 1 then a.fItems.Length := 2;\n  end;\nend.",
         "12", "Range check error @5"},
        {"writes after the storage shrank",
         "var a: array[0..3] of Integer; i: Integer;\nbegin\n  for i := 0 to 3 do begin\n    a[i] := i + 1;\n"
         "    print i;\n    if i = 1 then a.fItems.Length := 2;\n  end;\nend.",
         "01", "Range check error @4"},
        {"elements past the cells the storage was made with",
         "var a: array[0..3] of Integer; i, s: Integer;\nbegin\n  for i := 0 to 39 do begin\n    a[i] := i;\n"
         "    if i = 3 then a.fItems.Length := 40;\n  end;\n  s := 0;\n  for i := 0 to 39 do s := s + a[i];\n"
         "  print s;\n  print a.fItems.Get([39]);\nend.",
         "78039", ""},
    });
    // A dimension count written by the script: the one index is too few from then on.
    const TPascalRun run = RunPascalProgram(
        "var a: array[0..3] of Integer; i: Integer;\nbegin\n  for i := 0 to 3 do begin\n    a[i] := i;\n"
        "    print i;\n    if i = 1 then a.fItems.DimCount := 2;\n  end;\nend.");
    EXPECT_EQ(run.Printed, "01");
    EXPECT_EQ(run.Error.rfind("Not enough parameters", 0), 0u) << run.Error;
}

// GetX holds one field read, run for each object it is given.
TEST(DataPathPrograms, FieldReadsFollowTheObjectTheVariableHoldsNow)
{
    const char* const classes = "type\n  TA = class\n    X: Integer;\n  end;\n"
                                "  TB = class\n    Pad: String;\n    X: String;\n  end;\n";
    RunCases({
        {"objects of two classes through one read",
         "type\n  TA = class\n    X: Integer;\n  end;\n  TB = class\n    Pad, X: Integer;\n  end;\n"
         "var a: TA; b: TB; o: TObject;\n"
         "function GetX(p: TObject): Integer;\nbegin\n  o := p;\n  Result := o.X;\nend;\n"
         "begin\n  a := TA.Create;\n  b := TB.Create;\n  a.X := 1;\n  b.Pad := 5;\n  b.X := 2;\n"
         "  print GetX(a);\n  print GetX(b);\n  a.X := 3;\n  print GetX(a);\nend.",
         "123", ""},
        {"a freed object and a new one",
         (std::string(classes) +
          "var a: TA; s: Integer;\nbegin\n  a := TA.Create;\n  a.X := 4;\n  s := a.X;\n  a.Free;\n"
          "  a := TA.Create;\n  a.X := 6;\n  s := s * 10 + a.X;\n  print s;\nend.")
             .c_str(),
         "46", ""},
        {"a field that holds a string, then an object",
         (std::string(classes) + "var b: TB; i: Integer;\nbegin\n  b := TB.Create;\n  b.X := '';\n  for i := 1 to 2 do "
                                 "begin\n    b.X := b.X + 'ab';\n"
                                 "    print b.X;\n  end;\nend.")
             .c_str(),
         "ababab", ""},
        {"a field given to a var parameter",
         (std::string(classes) +
          "var a: TA; i: Integer;\nprocedure Bump(var v: Integer);\nbegin\n  v := v + 1;\nend;\n"
          "begin\n  a := TA.Create;\n  a.X := 0;\n  Bump(a.X);\n  Bump(a.X);\n  print a.X;\nend.")
             .c_str(),
         "2", ""},
        {"a record field",
         "type\n  TR = record\n    X, Y: Integer;\n  end;\nvar r, q: TR; i, s: Integer;\nbegin\n  s := 0;\n"
         "  for i := 1 to 3 do begin\n    r.X := i;\n    q := r;\n    s := s + q.X * 10 + r.Y;\n  end;\n"
         "  print s;\nend.",
         "60", ""},
        {"a field first read before it was ever written",
         (std::string(classes) +
          "var a: TA;\nfunction GetX(p: TA): Integer;\nbegin\n  Result := p.X;\nend;\n"
          "begin\n  a := TA.Create;\n  print GetX(a);\n  a.X := 5;\n  print GetX(a);\n  print GetX(a) + 1;\nend.")
             .c_str(),
         "056", ""},
        {"no such field",
         (std::string(classes) + "var a: TA; o: TObject;\nbegin\n  a := TA.Create;\n  a.X := 7;\n  o := a;\n  print "
                                 "o.X;\n  o := TObject.Create;\n"
                                 "  print o.X;\nend.")
             .c_str(),
         "7", "Property \"X\" not found @16"},
    });
}

// Each program's unnamed array types are numbered from the same start: the second program's first type has the
// number the first program's type of another element had.
// The same CREATE REF, CALL and PUSH run again: the member's storage that the last pass bound for a var parameter
// must not receive the object the reference is made to.
TEST(DataPathPrograms, AFieldPassedAgainAndAgainIsTheFieldItself)
{
    const std::string types = "type\n  TR = record\n    X: Integer;\n    S: String;\n  end;\n"
                              "  TC = class\n    X: Integer;\n    S: String;\n  end;\n"
                              "procedure Bump(var n: Integer);\nbegin\n  n := n + 1;\nend;\n";
    RunCases({
        {"a record's field to a var parameter",
         (types + "var a: TR; i: Integer;\nbegin\n  a.X := 1;\n  a.S := 's';\n  for i := 1 to 3 do Bump(a.X);\n"
                  "  print a.X;\n  print a.S;\nend.")
             .c_str(),
         "4s", ""},
        {"an object's field to a var parameter",
         (types + "var c: TC; i: Integer;\nbegin\n  c := TC.Create;\n  c.X := 5;\n"
                  "  for i := 1 to 3 do Bump(c.X);\n  print c.X;\nend.")
             .c_str(),
         "8", ""},
        {"the length of text fields",
         (types + "var a: TR; c: TC; i: Integer;\nbegin\n  a.S := 'abc';\n  c := TC.Create;\n  c.S := 'de';\n"
                  "  for i := 1 to 3 do begin\n    print Length(a.S) + Length(c.S);\n    a.S := a.S + 'x';\n"
                  "  end;\n  print a.S;\nend.")
             .c_str(),
         "567abcxxx", ""},
    });
}

TEST(DataPathPrograms, ElementsOfADynamicArrayOfHostRecordsAreRecords)
{
    if (GlobalDefinitionList->FindClassDef("TDpPoint") == nullptr) {
        const int32_t point = RegisterRecordType("TDpPoint", 8);
        RegisterRecordTypeField(point, "X", "Integer", 0);
        RegisterRecordTypeField(point, "Y", "Integer", 4);
    }
    RunCases({
        {"fields of elements written and read, kept when the array grows",
         "var a: array of TDpPoint; i: Integer;\nbegin\n  SetLength(a, 3);\n  a[1].X := 5;\n  a[2].Y := 7;\n"
         "  SetLength(a, 4);\n  a[3].X := 1;\n  for i := 0 to 3 do print a[i].X + a[i].Y;\nend.",
         "0571", ""},
        {"an element copied out and back",
         "var a: array of TDpPoint; p: TDpPoint;\nbegin\n  SetLength(a, 2);\n  p := a[1];\n  p.X := 4;\n"
         "  print a[1].X;\n  a[1] := p;\n  print a[1].X;\nend.",
         "04", ""},
    });
}

TEST(DataPathPrograms, UnnamedArrayTypesOfTwoProgramsKeepTheirElements)
{
    const TPascalRun first =
        RunPascalProgram("var x: array of Boolean;\nbegin\n  SetLength(x, 1);\n  x[0] := true;\n  print x[0];\nend.");
    EXPECT_EQ(first.Error, "");
    const TPascalRun second =
        RunPascalProgram("var x: array of Integer; y: array of Boolean;\nbegin\n  SetLength(x, 1);\n"
                         "  SetLength(y, 1);\n  x[0] := 5;\n  y[0] := false;\n  print x[0] + 1;\n"
                         "  if not y[0] then print 'F';\nend.");
    EXPECT_EQ(second.Printed, "6F");
    EXPECT_EQ(second.Error, "");
}

// A host that watches each instruction is offered every element read and write, static and dynamic arrays alike:
// none is taken in the loop's own step while it watches; unwatched, the same program gives the same result.
TEST(DataPathPrograms, AWatchingHostIsOfferedEveryElementAccess)
{
    for (const char* declaration :
         {"a: array of Integer;\nbegin\n  SetLength(a, 3);", "a: array[0..2] of Integer;\nbegin\n  i := 0;"}) {
        const std::string text = std::string("var i, s: Integer; ") + declaration +
                                 "\n  s := 0;\n"
                                 "  for i := 0 to 2 do a[i] := i * 2;\n  for i := 0 to 2 do s := s + a[i];\n"
                                 "  print s;\nend.";
        int32_t reads = 0;
        int32_t writes = 0;
        const TPascalRun watched = RunPascalProgram(text, [&](TKrellBaseScripter& s) {
            s.OnRunning = [&s, &reads, &writes](TObject*, int32_t pc, bool&) {
                const TKrellInstruction& ins = s.Code.Prog[static_cast<size_t>(pc)];
                if (ins.Op == OP_PUT_PROPERTY && ins.Arg2 == 2)
                    ++writes;
                else if (ins.Op == OP_CALL && ins.Arg2 == 1 && s.SymbolTable->GetName(ins.Arg1) == "a")
                    ++reads;
            };
        });
        EXPECT_EQ(watched.Printed, "6") << declaration << " " << watched.Error;
        EXPECT_EQ(writes, 3) << declaration;
        EXPECT_EQ(reads, 3) << declaration;
        EXPECT_EQ(RunPascalProgram(text).Printed, "6") << declaration;
    }
}

// The append runs again and again on one instruction, its right operand a routine's result.
TEST(DataPathPrograms, AppendingResultsOfRoutinesBuildsTheText)
{
    RunCases({
        {"a host routine's result",
         "var i: Integer; s: String;\nbegin\n  s := '';\n  for i := 1 to 5 do s := s + Chr(64 + i);\n"
         "  print s;\nend.",
         "ABCDE", ""},
        {"inside a routine, with a script function's result",
         "function Letter(i: Integer): String;\nbegin\n  Result := Chr(96 + i);\nend;\n"
         "function Word(n: Integer): String;\nvar i: Integer;\nbegin\n  Result := '';\n"
         "  for i := 1 to n do Result := Result + Letter(i);\nend;\n"
         "begin\n  print Word(3);\n  print Word(4);\nend.",
         "abcabcd", ""},
        {"the left text appended to itself",
         "var i: Integer; s, t: String;\nbegin\n  s := 'ab';\n  for i := 1 to 2 do begin\n    t := s;\n"
         "    s := s + t;\n  end;\n  print s;\n  print t;\nend.",
         "abababababab", ""},
    });
}

} // namespace
} // namespace vx
