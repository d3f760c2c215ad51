// Compiled modules: written after a compile, loaded into other scripters as used units and as modules of their
// own, relocated behind what those hold, and refused, with the scripter unchanged, when their bytes are damaged.
#include "script/scripter/KrellCompiledModule.h"

#include "rtl/ClassesStreams.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellOpcodes.h"
#include "script/core/KrellRegistration.h"
#include "script/core/KrellSymbolTable.h"
#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A scripter component with the Pascal language, printing into Printed and recording the errors it shows.
struct TPascalScripter {
    explicit TPascalScripter(const std::filesystem::path& folder = {})
    {
        Scripter = new TKrellScripter(&Owner);
        new TKrellPascal(&Owner);
        if (!folder.empty())
            Scripter->SearchPathes->Add(folder.string());
        Base().OnPrint = [this](TObject*, const std::string& t) { Printed += t; };
        Base().OnShowError = [this](TObject*) { Errors += Base().Error->Description + ";"; };
    }
    TKrellBaseScripter& Base() { return *Scripter->Scripter; }
    void Module(const std::string& name, const std::string& text)
    {
        Scripter->AddModule(name, "KrellPascal");
        Scripter->AddCode(name, text);
    }
    std::string Run()
    {
        Scripter->Run(0, "", 0);
        return Printed;
    }

    TComponent Owner{nullptr};
    TKrellScripter* Scripter = nullptr;
    std::string Printed;
    std::string Errors;
};

// Declarations and statements, run as a unit's initialization.
struct TCorpusProgram {
    const char* Name;
    const char* Declarations;
    const char* Body;
    const char* Printed;
};

const TCorpusProgram Corpus[] = {
    {"for loop", "var i, s: Integer;", "  s := 0;\n  for i := 1 to 10 do s := s + i;\n  print s;", "55"},
    {"while and repeat", "var n, steps: Integer;",
     "  n := 27; steps := 0;\n  while n <> 1 do begin\n    if n mod 2 = 0 then n := n div 2 else n := 3 * n + 1;\n"
     "    steps := steps + 1;\n  end;\n  repeat steps := steps - 100 until steps < 0;\n  print steps;",
     "-89"},
    {"case", "var i: Integer; s: String;",
     "  s := '';\n  for i := 0 to 5 do\n    case i of\n      0: s := s + 'z';\n      1, 2: s := s + 'a';\n"
     "      3..4: s := s + 'b';\n    else s := s + 'e';\n    end;\n  print s;",
     "zaabbe"},
    {"recursion",
     "function Fib(n: Integer): Integer;\nbegin\n  if n < 2 then Result := n\n"
     "  else Result := Fib(n - 1) + Fib(n - 2);\nend;",
     "  print Fib(15);", "610"},
    {"var parameters and defaults",
     "procedure Swap(var a, b: Integer);\nvar t: Integer;\nbegin\n  t := a; a := b; b := t;\nend;\n"
     "function Add(a: Integer; b: Integer = 10): Integer;\nbegin\n  Result := a + b;\nend;\nvar x, y: Integer;",
     "  x := 1; y := 2;\n  Swap(x, y);\n  print x * 10 + y;\n  print Add(5);\n  print Add(5, 1);", "21156"},
    {"strings and library routines", "var s: String; i, n: Integer;",
     "  s := 'abc';\n  for i := 1 to 3 do s := s + Copy('xyz', i, 1);\n  Delete(s, 1, 1);\n  Insert('-', s, 3);\n"
     "  n := 5;\n  Inc(n);\n  Inc(n, Sqr(3));\n  print s + ':' + Copy(s, Pos('x', s), 100);\n  print n;",
     "bc-xyz:xyz15"},
    {"try, except and finally with exit",
     "procedure P;\nbegin\n  try\n    print 'a';\n    exit;\n  finally\n    print 'f';\n  end;\n  print 'x';\nend;\n"
     "var z: Integer;",
     "  P;\n  z := 0;\n  try\n    print 1 div z;\n  except\n    print 'e';\n  end;", "afe"},
    {"classes, virtual methods and properties",
     "type\n  TBase = class\n  private\n    FCount: Integer;\n  public\n    function Name: String; virtual;\n"
     "    property Count: Integer read FCount write FCount;\n  end;\n  TDerived = class(TBase)\n"
     "    function Name: String; override;\n  end;\nfunction TBase.Name: String;\nbegin\n  Result := 'base';\nend;\n"
     "function TDerived.Name: String;\nbegin\n  Result := 'derived' + IntToStr(Count);\nend;\nvar b: TBase;",
     "  b := TDerived.Create;\n  b.Count := 3;\n  print b.Name;\n  b.Free;", "derived3"},
    {"dynamic arrays and records",
     "type\n  TPoint = record\n    X, Y: Integer;\n  end;\n  TInts = array of Integer;\nvar a: TInts; p: TPoint; i: "
     "Integer;",
     "  SetLength(a, 4);\n  for i := 0 to 3 do a[i] := i * i;\n  p.X := a[2]; p.Y := a[3];\n  print p.X + p.Y;\n"
     "  print Length(a);",
     "134"},
};

std::string AsUnit(const TCorpusProgram& p)
{
    return std::string("unit Prog;\ninterface\nimplementation\n") + p.Declarations + "\ninitialization\n" + p.Body +
           "\nend.";
}

std::string AsProgram(const TCorpusProgram& p)
{
    return std::string(p.Declarations) + "\nbegin\n" + p.Body + "\nend.";
}

// Compiles the modules in one scripter and writes them into a compiled-module file.
void WriteCompiled(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& modules)
{
    TPascalScripter writer;
    for (const auto& [name, text] : modules)
        writer.Module(name, text);
    ASSERT_TRUE(writer.Scripter->Compile(false)) << writer.Scripter->GetErrorDescription();
    SaveCompiledFile(writer.Base(), file.string());
}

TEST(CompiledModule, CorpusRunsTheSameFromWrittenModules)
{
    for (const TCorpusProgram& p : Corpus) {
        SCOPED_TRACE(p.Name);
        TTempFolder folder("krell_compiled");
        // The unit as source, then as written from its compile, each used by a program.
        WriteBytes(folder.Path() / "Prog.pp", AsUnit(p));
        TPascalScripter fromSource(folder.Path());
        fromSource.Module("1", "uses Prog;\nbegin\n  print '|';\nend.");
        EXPECT_EQ(fromSource.Run(), std::string(p.Printed) + "|") << fromSource.Errors;

        WriteCompiled(folder.Path() / "Prog.pp", {{"Prog", AsUnit(p)}});
        TPascalScripter fromCompiled(folder.Path());
        fromCompiled.Module("1", "uses Prog;\nbegin\n  print '|';\nend.");
        EXPECT_EQ(fromCompiled.Run(), std::string(p.Printed) + "|") << fromCompiled.Errors;
        ASSERT_EQ(fromCompiled.Scripter->GetModules().Count(), 2);
        EXPECT_FALSE(fromCompiled.Scripter->GetModules().GetModule(1)->IsSource);

        // The program itself as the compiled module of a scripter's list.
        WriteCompiled(folder.Path() / "Main.kcm", {{"main", AsProgram(p)}});
        TPascalScripter direct;
        TFileStream file((folder.Path() / "Main.kcm").string(), fmOpenRead);
        ASSERT_EQ(ReadIntFromStream(file), 1);
        direct.Base().AddModule("placeholder", "");
        TKrellModule& m = *direct.Base().Modules.GetModule(0);
        LoadCompiledModule(direct.Base(), m, file);
        EXPECT_EQ(m.Name, "main");
        EXPECT_EQ(direct.Run(), p.Printed) << direct.Errors;
    }
}

} // namespace
} // namespace vx
