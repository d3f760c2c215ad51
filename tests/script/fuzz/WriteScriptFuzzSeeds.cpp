// Writes the compiled-module target's seed files into <folder>/compiled/<name>: programs and units of the
// script language compiled by a scripter and written as compiled-module files, one with two modules.
#include "script/scripter/KrellCompiledModule.h"
#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"
#include "script/scripter/ScriptUnits.h"
#include "support/FuzzSupport.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace vx::fuzz {
// Returns 0 when all seeds compiled, 1 when at least one did not, and 2 when the folder argument
// is missing.
int WriteScriptSeeds(int argc, char** argv);
} // namespace vx::fuzz

namespace {

using TModules = std::vector<std::pair<std::string, std::string>>;

// Each entry pairs a seed's name, used unchanged as its file name (so one file is called "forward
// types", with a space), with its modules as name and source text. The modules are added in the
// order listed: "units" gives A, then B, and both end up in one file.
const std::pair<const char*, TModules> Seeds[] = {
    {"loops",
     {{"main", "var i, s: Integer;\nbegin\n  s := 0;\n  for i := 1 to 10 do s := s + i;\n"
               "  while s > 3 do s := s div 2;\n  print s;\nend."}}},
    {"routines",
     {{"main", "function Add(a: Integer; b: Integer = 10): Integer;\nbegin\n  Result := a + b;\nend;\n"
               "procedure Swap(var a, b: Integer);\nvar t: Integer;\nbegin\n  t := a; a := b; b := t;\n"
               "end;\nvar x, y: Integer;\nbegin\n  x := 1; y := Add(2);\n  Swap(x, y);\n"
               "  try\n    print x div 0;\n  except\n    print 'e';\n  end;\nend."}}},
    {"classes",
     {{"main", "type\n  TBase = class\n  private\n    FCount: Integer;\n  public\n"
               "    function Name: String; virtual;\n"
               "    property Count: Integer read FCount write FCount;\n  end;\n"
               "  TDerived = class(TBase)\n    function Name: String; override;\n  end;\n"
               "  TInts = array of Integer;\n  TPoint = record\n    X, Y: Integer;\n  end;\n"
               "function TBase.Name: String;\nbegin\n  Result := 'base';\nend;\n"
               "function TDerived.Name: String;\nbegin\n  Result := 'derived';\nend;\n"
               "var b: TBase; a: TInts; p: TPoint;\nbegin\n  b := TDerived.Create;\n  b.Count := 3;\n"
               "  SetLength(a, 2);\n  p.X := b.Count;\n  print b.Name;\n  b.Free;\nend."}}},
    {"forward types",
     {{"main", "procedure Show(o: TThing);\nbegin\n  print o.N;\nend;\ntype\n  TThing = class\n"
               "    N: Integer;\n  end;\nvar t: TThing;\nbegin\n  t := TThing.Create;\n  t.N := 5;\n"
               "  Show(t);\nend."}}},
    {"units",
     {{"A", "unit A;\ninterface\nfunction F(a: Integer = 1): Integer;\nimplementation\n"
            "function F(a: Integer): Integer;\nbegin\n  Result := a;\nend;\ninitialization\n"
            "  print 'a';\nfinalization\n  print 'f';\nend."},
      {"B", "unit B;\ninterface\nimplementation\nconst C = 'c';\ninitialization\n  print C;\nend."}}},
};

} // namespace

int vx::fuzz::WriteScriptSeeds(int argc, char** argv)
{
    // Checked before the script units are initialized, so this early return has nothing to
    // finalize.
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " <seed folder>\n";
        return 2;
    }
    InitializeScriptUnits();
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "compiled";
    // Creates missing parent folders too, and accepts a folder that already exists, so the seeds
    // can be written again to the same place.
    std::filesystem::create_directories(folder);
    bool ok = true;
    for (const auto& [name, modules] : Seeds) {
        // A new owner for each seed keeps the modules of one seed out of the next. It goes out of
        // scope at the end of each pass, also on continue, and so before FinalizeScriptUnits.
        TComponent owner(nullptr);
        auto* scripter = new TKrellScripter(&owner);
        new TKrellPascal(&owner);
        // All modules go in before the single Compile call, since a seed is compiled as a whole.
        for (const auto& [module, text] : modules) {
            scripter->AddModule(module, "KrellPascal");
            scripter->AddCode(module, text);
        }
        // A seed that fails is reported and gets no file, but the loop goes on, so one run shows
        // every failing seed. A file of that name from an earlier run stays as it was.
        if (!scripter->Compile(false)) {
            std::cerr << name << ": " << scripter->GetErrorDescription() << "\n";
            ok = false;
            continue;
        }
        SaveCompiledFile(*scripter->Scripter, (folder / name).string());
    }
    FinalizeScriptUnits();
    return ok ? 0 : 1;
}
