// Pascal programs whose names are resolved while they run: units named in uses clauses, their variables,
// functions and procedures.
#include "script/compiler/KrellPascalParser.h"
#include "script/core/KrellSymbolTable.h"
#include "script/machine/KrellExecution.h"
#include "script/scripter/KrellBaseScripter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

// The main module first, then the units; answers what was printed, or the error with its line.
std::string RunModules(const std::vector<std::pair<std::string, std::string>>& modules)
{
    // Both strings are declared before the scripter because its callbacks hold references to them,
    // so they outlive it.
    std::string printed;
    std::string error;
    TKrellBaseScripter s;
    s.OnPrint = [&](TObject*, const std::string& t) { printed += t; };
    // Each error shown replaces the one before, so the answer carries the last one. The line
    // number is the one the scripter reports, counted within the module's own text.
    s.OnShowError = [&](TObject*) { error = s.Error->Description + " @" + std::to_string(s.Error->LineNumber); };
    s.ResetAll();
    TKrellPascalParser parser;
    parser.LanguageName = "KrellPascal";
    parser.FileExt = ".pp";
    s.SetState(2);
    // Modules are added and compiled one at a time in the order given. With main first, its uses
    // clause and the unit's names are compiled before the unit's code has been added, so they can
    // only be settled later.
    for (const auto& [name, text] : modules) {
        s.AddModule(name, "KrellPascal");
        s.AddCode(name, text);
        // A compile error ends the call before anything is linked or run. Its prefix tells it
        // apart from an error raised while running, which follows a bar instead.
        if (!s.CompileModule(name, parser, false))
            return "compile error: " + s.Error->Description;
    }
    // Linking waits until every module has compiled, since main refers to units that come after it
    // in the list.
    s.Link();
    s.PrepareRun();
    s.RunFrom(rmRun, 0);
    // Text printed before a failure is kept in front of the error, so a test also sees how far the
    // program got.
    return error.empty() ? printed : printed + "|" + error;
}

// The initialization part sets Counter to 3, so a program that prints 3 without assigning it shows
// that this part ran before the main body.
const char* const CounterUnit = "unit U1;\ninterface\nvar Counter: Integer;\nfunction Hello: String;\n"
                                "procedure Bump;\nimplementation\nfunction Hello: String;\nbegin\n  Result := 'hi';\n"
                                "end;\nprocedure Bump;\nbegin\n  Counter := Counter + 1;\nend;\ninitialization\n"
                                "  Counter := 3;\nend.";

// Hello gives hi and the first Counter gives 3 from the unit's initialization. Main then stores 5
// and Bump adds 1 to that same variable, which gives 6.
TEST(NamesPrograms, NamesOfUsedUnitsAreFoundWhileRunning)
{
    // A function named alone is called; the unit's variable is read and written in place.
    EXPECT_EQ(RunModules({{"main", "uses U1;\nbegin\n  print Hello;\n  print Counter;\n  Counter := 5;\n  Bump;\n"
                                   "  print Counter;\nend."},
                          {"U1", CounterUnit}}),
              "hi36");
}

TEST(NamesPrograms, AnUnknownNameFailsOnItsLine)
{
    EXPECT_EQ(RunModules({{"main", "uses U1;\nbegin\n  print Hello;\n  print Missing;\nend."}, {"U1", CounterUnit}}),
              "hi|Undeclared identifier Missing @4");
}

// The scripter is set up by hand here because the variables are read from its symbol table after
// the run, while it is still alive.
TEST(NamesPrograms, TheSpellingOfNullChoosesBetweenNullAndUnassigned)
{
    TKrellBaseScripter s;
    std::string error;
    s.OnShowError = [&](TObject*) { error = s.Error->Description; };
    s.ResetAll();
    TKrellPascalParser parser;
    parser.LanguageName = "KrellPascal";
    s.SetState(2);
    s.AddModule("main", "KrellPascal");
    // b holds 1 before it is given null, so finding it empty afterwards proves that the assignment
    // cleared it and not that it was never set.
    s.AddCode("main", "var a, b: Variant;\nbegin\n  b := 1;\n  a := Null;\n  b := null;\nend.");
    ASSERT_TRUE(s.CompileModule("main", parser, false));
    s.Link();
    s.PrepareRun();
    s.RunFrom(rmRun, 0);
    EXPECT_EQ(error, "");
    Variant a;
    Variant b;
    s.SymbolTable->GetValue(s.SymbolTable->LookUp("a", TKrellSymbolTable::NonameNamespace, true), a);
    s.SymbolTable->GetValue(s.SymbolTable->LookUp("b", TKrellSymbolTable::NonameNamespace, true), b);
    EXPECT_EQ(a.VType, varNull);
    EXPECT_EQ(b.VType, varEmpty);
}

// t is assigned from s before s[2] changes, so abc at the end shows that writing a character
// leaves the other string alone.
TEST(NamesPrograms, CharactersWrittenIntoStringsStayInsideThem)
{
    // Index 0 and length + 1 raise the range error, which the script catches; the text never grows.
    EXPECT_EQ(RunModules({{"main", "var s, t: String;\nbegin\n  s := 'abc';\n  t := s;\n  s[2] := 'X';\n"
                                   "  try\n    s[0] := 'q';\n  except\n    print 'caught;';\n  end;\n"
                                   "  try\n    s[4] := 'q';\n  except\n    print 'caught;';\n  end;\n"
                                   "  print s + ' ' + t;\nend."}}),
              "caught;caught;aXc abc");
}

// The constructor sets Y to 2, so Twice prints 4. The 5 read through p.Y shows that the assignment
// inside the with block reached the object itself.
TEST(NamesPrograms, NamesInsideWithAreMembersOfItsObject)
{
    // A method named alone runs on the WITH object; a field is written in place; a private field used from outside
    // its class is refused at its declaration's line.
    EXPECT_EQ(RunModules({{"main", "type TP = class\n  private\n    FX: Integer;\n  public\n    Y: Integer;\n"
                                   "    constructor Create;\n    function Twice: Integer;\n  end;\n"
                                   "constructor TP.Create;\nbegin\n  FX := 1;\n  Y := 2;\nend;\n"
                                   "function TP.Twice: Integer;\nbegin\n  Result := Y * 2;\nend;\nvar p: TP;\nbegin\n"
                                   "  p := TP.Create;\n  with p do begin\n    print Twice;\n    Y := 5;\n  end;\n"
                                   "  print p.Y;\n  with p do print FX;\nend."}}),
              "45|Undeclared identifier FX @3");
}

// The constructor call serves once as the operand of raise and once as an assigned value. The x
// read back from Msg shows that its argument arrived.
TEST(NamesPrograms, AnObjectMadeByItsClassNameIsRaisedAndCaught)
{
    EXPECT_EQ(RunModules({{"main", "type EMy = class\n    Msg: String;\n    constructor Create(S: String);\n  end;\n"
                                   "constructor EMy.Create(S: String);\nbegin\n  Msg := S;\nend;\nvar e: EMy;\nbegin\n"
                                   "  try\n    raise EMy.Create('boom');\n  except\n    print 'caught ';\n  end;\n"
                                   "  e := EMy.Create('x');\n  print e.Msg;\nend."}}),
              "caught x");
}

// One element is written through b.Items and the other through the bare name inside with. The
// product 7 * 8 = 56 comes out only if both writes reached the array the field holds and not a
// copy.
TEST(NamesPrograms, ElementsOfArraysHeldByFieldsAreWrittenInPlace)
{
    EXPECT_EQ(
        RunModules({{"main", "type TBag = class\n    Items: array of Integer;\n    constructor Create;\n  end;\n"
                             "constructor TBag.Create;\nbegin\n  SetLength(Items, 3);\nend;\nvar b: TBag;\nbegin\n"
                             "  b := TBag.Create;\n  b.Items[1] := 7;\n  with b do begin\n    Items[2] := 8;\n"
                             "    print Items[1] * Items[2];\n  end;\nend."}}),
        "56");
}

} // namespace
} // namespace vx
