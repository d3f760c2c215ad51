// Pascal programs whose values keep their declared types: anonymous array types of separate scripters, array
// elements reached through fields, and names inside WITH that a global of the same name must not hide.
#include "KrellProgramRun.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellRunTime.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

std::string Outcome(const TPascalRun& run)
{
    return run.Error.empty() ? run.Printed : run.Printed + "|" + run.Error;
}

TEST(TypedPrograms, EachProgramKeepsTheElementTypeOfItsOwnArrays)
{
    // The same program text with another element type reuses the generated type names of the first: each must get
    // its own element type, in either order.
    const std::string flags = "var a: array of Boolean;\nbegin\n  SetLength(a, 2);\n  a[0] := true;\n"
                              "  a[1] := false;\n  print a[0];\n  print ' ';\n  print a[1];\nend.";
    const std::string ints = "var a: array of Integer;\nbegin\n  SetLength(a, 2);\n  a[0] := 40;\n"
                             "  a[1] := 2;\n  print a[0] + a[1];\nend.";
    const std::string texts = "var a: array of String;\nbegin\n  SetLength(a, 2);\n  a[0] := '4';\n"
                              "  a[1] := '2';\n  print a[0] + a[1];\nend.";
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Outcome(RunPascalProgram(flags)), "true false");
        EXPECT_EQ(Outcome(RunPascalProgram(ints)), "42");
        EXPECT_EQ(Outcome(RunPascalProgram(texts)), "42");
    }
}

TEST(TypedPrograms, EveryNameOfADeclarationGroupStartsWithTheValueOfItsType)
{
    // The first names of each group as well as the last, which carries the type; globals and a routine's locals.
    const std::string body = "  print w;\n  print x;\n  print s;\n  print t;\n  print f;\n  print g;\n"
                             "  print d;\n  print e;\n  print ' ';\n  print p.X + q.X;\n";
    const std::string decls = "var w, x: Integer; s, t: String; f, g: Boolean; d, e: Double; p, q: TR;\n";
    const std::string types = "type TR = record X: Integer; end;\n";
    EXPECT_EQ(Outcome(RunPascalProgram(types + decls + "begin\n  p.X := 1;\n  q.X := 2;\n" + body + "end.")),
              "00falsefalse00 3");
    EXPECT_EQ(Outcome(RunPascalProgram(types + "procedure Run;\n" + decls + "begin\n  p.X := 1;\n  q.X := 2;\n" + body +
                                       "end;\nbegin\n  Run;\n  Run;\nend.")),
              "00falsefalse00 300falsefalse00 3");
}

TEST(TypedPrograms, NamedDynamicArrayTypesAreSizedAndIndexed)
{
    // A named type for globals, a local, a field and a parameter; a second name for the same element type.
    EXPECT_EQ(Outcome(RunPascalProgram(
                  "type\n  TInts = array of Integer;\n  TMore = array of Integer;\n  TWords = array of String;\n"
                  "  THolder = class\n    Items: TInts;\n    constructor Create;\n  end;\n"
                  "constructor THolder.Create;\nbegin\n  SetLength(Items, 2);\n  Items[1] := 9;\nend;\n"
                  "function Total(a: TInts): Integer;\nvar i: Integer;\nbegin\n  Result := 0;\n"
                  "  for i := 0 to Length(a) - 1 do Result := Result + a[i];\nend;\n"
                  "function Squares(n: Integer): Integer;\nvar s: TMore; i: Integer;\nbegin\n  SetLength(s, n);\n"
                  "  for i := 0 to n - 1 do s[i] := i * i;\n  Result := Total(s);\nend;\n"
                  "var a: TInts; w: TWords; h: THolder; i: Integer;\nbegin\n  SetLength(a, 5);\n"
                  "  for i := 0 to 4 do a[i] := i + 1;\n  SetLength(w, 2);\n  w[0] := 'x';\n  w[1] := 'y';\n"
                  "  h := THolder.Create;\n  print Length(a);\n  print ' ';\n  print Total(a);\n  print ' ';\n"
                  "  print w[0] + w[1];\n  print ' ';\n  print h.Items[1];\n  print ' ';\n  print Squares(4);\n"
                  "  SetLength(a, 2);\n  print ' ';\n  print Total(a);\nend.")),
              "5 15 xy 9 14 3");
}

TEST(TypedPrograms, ArraysOfAScriptClassKeepTheirElementsAsObjectsInTheirOwnScripter)
{
    // The elements are objects of the script's class; the array type's definition, which every scripter shares,
    // keeps the element type it was declared with.
    const std::string text = "type\n  TShelfItem = class\n    V: Integer;\n  end;\nvar a: array of TShelfItem;\n"
                             "begin\n  SetLength(a, 2);\n  a[1].V := 5;\n  SetLength(a, 3);\n  a[2].V := 2;\n"
                             "  print a[1].V + a[2].V;\nend.";
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(Outcome(RunPascalProgram(text)), "7");
    int found = 0;
    for (int32_t i = 0; i < GlobalDefinitionList->Count(); ++i)
        if (const auto* d = dynamic_cast<const TKrellClassDefinition*>(GlobalDefinitionList->GetRecord(i));
            d != nullptr && d->ClassKind == ckDynArray && d->ElemTypeName == "TShelfItem") {
            ++found;
            EXPECT_EQ(d->ElemTypeId, typeCLASS);
        }
    EXPECT_EQ(found, 1);
}

TEST(TypedPrograms, RecompiledProgramsAddNoFurtherArrayTypes)
{
    // Each text declares its array at another position, as an edited program does: after the first, compiling
    // and running them adds no definitions to the list that every scripter shares.
    auto program = [](int variables) {
        std::string text = "var\n";
        for (int i = 0; i < variables; ++i)
            text += "  d" + std::to_string(i) + ": Integer;\n";
        return text + "  a: array of Integer;\n  w: array of String;\nbegin\n  SetLength(a, 2);\n  SetLength(w, 1);\n" +
               "  a[1] := " + std::to_string(variables) + ";\n  w[0] := 'n';\n  print w[0];\n  print a[1];\nend.";
    };
    EXPECT_EQ(Outcome(RunPascalProgram(program(0))), "n0");
    const int32_t count = GlobalDefinitionList->Count();
    for (int variables = 1; variables < 6; ++variables)
        EXPECT_EQ(Outcome(RunPascalProgram(program(variables))), "n" + std::to_string(variables));
    EXPECT_EQ(GlobalDefinitionList->Count(), count);
}

TEST(TypedPrograms, RowsOfAnArrayOfArraysAreSizedAndWrittenInPlace)
{
    // Each row starts empty and is sized on its own; growing or shrinking the outer array keeps the rows it keeps.
    // Elements outside a row, or rows outside the array, are range errors; a row not sized yet has no elements.
    const std::string decls =
        "type\n  TGrid = array of array of Integer;\n  TCube = array of array of array of Integer;\n"
        "  THolder = class\n    Rows: TGrid;\n  end;\n"
        "var z: array of array of Single; g: TGrid; c: TCube; h: THolder; r: array of Integer;\n"
        "  i, j: Integer;\nbegin\n";
    struct Case {
        const char* Statements;
        const char* Outcome;
    } cases[] = {
        {"SetLength(z, 3); print Length(z[0]); SetLength(z[0], 2); SetLength(z[2], 4); z[0][1] := 1.5; "
         "z[2][3] := 2; print Length(z[0]); print Length(z[1]); print Length(z[2]); print z[0][1] + z[2][3] + z[0][0];",
         "02043.5"},
        {"SetLength(g, 2); for i := 0 to 1 do begin SetLength(g[i], 3); for j := 0 to 2 do g[i][j] := 10 * i + j; "
         "end; SetLength(g, 3); print g[1][2]; print Length(g[2]); SetLength(g, 1); SetLength(g, 2); print g[0][1]; "
         "print Length(g[1]);",
         "12010"},
        {"SetLength(c, 2); SetLength(c[1], 2); SetLength(c[1][1], 3); c[1][1][2] := 7; print c[1][1][2]; "
         "print Length(c[1][0]);",
         "70"},
        // A row read into a variable is that row: writing through either is seen by the other.
        {"SetLength(g, 1); SetLength(g[0], 2); r := g[0]; r[1] := 5; print g[0][1]; g[0][0] := 4; print r[0];", "54"},
        {"h := THolder.Create; SetLength(h.Rows, 2); SetLength(h.Rows[1], 1); h.Rows[1][0] := 8; print h.Rows[1][0];",
         "8"},
        {"SetLength(g, 2); SetLength(g[0], 2); print g[0][2];", "|Range check error @10"},
        {"SetLength(g, 2); SetLength(g[0], 2); g[0][-1] := 1;", "|Range check error @10"},
        {"SetLength(g, 2); print g[1][0];", "|Dynamic array not initialized @10"},
        {"SetLength(g, 2); SetLength(g[2], 1);", "|Range check error @10"},
    };
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Statements);
            EXPECT_EQ(Outcome(RunPascalProgram(decls + c.Statements + "\nend.")), c.Outcome);
        }
}

TEST(TypedPrograms, ElementsOfAnIntegerArrayInAFieldAreNumbers)
{
    EXPECT_EQ(Outcome(RunPascalProgram(
                  "type TBag = class\n    Items: array of Integer;\n    constructor Create;\n  end;\n"
                  "constructor TBag.Create;\nbegin\n  SetLength(Items, 3);\nend;\nvar b: TBag;\nbegin\n"
                  "  b := TBag.Create;\n  b.Items[1] := 7;\n  b.Items[2] := 8;\n  print b.Items[1] + b.Items[2];\n"
                  "  print ' ';\n  with b do print Items[1] + Items[2];\nend.")),
              "15 15");
}

TEST(TypedPrograms, AFieldOfTheWithObjectHidesAGlobalOfTheSameName)
{
    // Read and written inside WITH the name is the field, at top level and inside a routine; a global that no
    // field hides is still read and written in place; outside WITH the global stays untouched.
    EXPECT_EQ(Outcome(RunPascalProgram(
                  "type TP = class\n    X: Integer;\n    constructor Create;\n  end;\n"
                  "constructor TP.Create;\nbegin\nend;\nvar X, Z: Integer;\n  p: TP;\n"
                  "procedure Bump;\nbegin\n  with p do begin\n    X := X + 100;\n    Z := Z + X;\n  end;\nend;\n"
                  "begin\n  X := 1;\n  Z := 0;\n  p := TP.Create;\n  p.X := 2;\n  with p do begin\n"
                  "    print X;\n    X := X + 10;\n    Z := Z + X;\n  end;\n  Bump;\n  print ' ';\n  print X;\n"
                  "  print ' ';\n  print p.X;\n  print ' ';\n  print Z;\nend.")),
              "2 1 112 124");
}

} // namespace
} // namespace vx
