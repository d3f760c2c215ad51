// Element and field access that the machine serves from what an instruction found on its last execution: the
// same instruction run again after the operand changed (another array, a new length, another object, a freed one)
// must reach what the operand holds now, and the errors stay those of the general handlers.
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
         "  SetLength(f, 2);\n  for i := 0 to 1 do a[i] := i;\n  a[1] := '12';\n  f[0] := 1;\n"
         "  print a[0] + a[1];\n  if f[0] then print 'T';\nend.",
         "12T", ""},
    });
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
        {"two arrays through one routine",
         "type TTriple = array[0..2] of Integer;\nvar a, b: TTriple;\nprocedure Fill(var x: TTriple; v: Integer);\n"
         "var i: Integer;\nbegin\n  for i := 0 to 2 do x[i] := v + i;\nend;\n"
         "begin\n  a[0] := 0;\n  Fill(a, 10);\n  Fill(b, 20);\n  print a[2];\n  print b[0];\nend.",
         "1220", ""},
    });
}

} // namespace
} // namespace vx
