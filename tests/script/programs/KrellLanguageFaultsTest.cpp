// Programs that ordinary scripts are made of and that once failed or gave a wrong answer: each is run by a
// scripter component and checked by what it prints, or by the error it ends with.
#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"

#include <gtest/gtest.h>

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

TRunResult RunScript(const std::string& text)
{
    TRunResult run;
    TComponent owner(nullptr);
    auto* scripter = new TKrellScripter(&owner);
    new TKrellPascal(&owner);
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
    });
}

TEST(LanguageFaults, OnClauseMayNameTheErrorClass)
{
    ExpectPrinted({
        {"class named",
         "begin\n  try\n    raise 'boom';\n  except\n    on E: Exception do print 'caught ' + E.Message;\n  end;\n"
         "  print 'after';\nend.",
         "caught boom\nafter\n"},
        // The class is not tested at run time: the handler takes the error whatever it names.
        {"any class takes the error",
         "begin\n  try\n    raise 'late';\n  except\n    on E: EConvertError do print E.Message;\n  end;\nend.",
         "late\n"},
        {"without class", "begin\n  try\n    raise 'x';\n  except\n    on E do print 'plain';\n  end;\nend.",
         "plain\n"},
    });
}

} // namespace
} // namespace vx
