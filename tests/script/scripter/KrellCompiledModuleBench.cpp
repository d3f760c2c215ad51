// Loading a written compiled module beside compiling its source (the same program of about 100,000 instructions
// and 20,000 symbols, both through the scripter's Compile with its imports and link), and converting a form of
// 2,000 components beside the component library reading the same form text into its binary form.
#include "script/scripter/KrellCompiledModule.h"
#include "script/scripter/KrellDfmToScript.h"

#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "script/core/KrellSymbolTable.h"
#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"

#include "support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace vx {
namespace {

// Routines with parameters, locals, branches and loops; their count sets the size.
std::string LargeProgram(int routines)
{
    // The text depends only on the count, so both benchmarks work on the same program.
    std::string text;
    for (int i = 0; i < routines; ++i) {
        const std::string n = std::to_string(i);
        text += "function F" + n + "(a, b: Integer): Integer;\nvar x, y, z: Integer;\nbegin\n  x := a + " + n +
                ";\n  Result := 0;\n";
        text += "  y := b * 2 - x;\n  z := 0;\n  while z < 3 do z := z + 1;\n  if x > y then x := x - y + z"
                " else x := y - x + z;\n  Result := Result + a * b - (x + y) div 2;\n";
        // Moves between the locals: instructions without further symbols.
        for (int k = 0; k < 9; ++k)
            text += "  y := x;\n  z := y;\n  x := z;\n";
        text += "end;\n";
    }
    text += "var s: Integer;\nbegin\n  s := 0;\n";
    // One routine in fifty is called: for 690 that makes 14 calls, F0 to F650. The others are
    // compiled all the same.
    for (int i = 0; i < routines; i += 50)
        text += "  s := s + F" + std::to_string(i) + "(s, 1);\n";
    text += "  print s;\nend.";
    return text;
}

constexpr int Routines = 690;

// The scripter and the Pascal language belong to Owner and go with it, so there is nothing to
// delete here. Owner has to stay the first member, as the next initializer passes its address.
struct TScripterWithPascal {
    TComponent Owner{nullptr};
    TKrellScripter* Scripter = new TKrellScripter(&Owner);
    TScripterWithPascal() { new TKrellPascal(&Owner); }
};

// The written module, made once.
const std::string& WrittenModule()
{
    // Built on the first call and kept for the process. If the compilation throws, the static
    // stays uninitialized and the next call tries again.
    static const std::string bytes = [] {
        TScripterWithPascal s;
        s.Scripter->AddModule("main", "KrellPascal");
        s.Scripter->AddCode("main", LargeProgram(Routines));
        if (!s.Scripter->Compile(false))
            throw Exception(s.Scripter->GetErrorDescription());
        TMemoryStream out;
        SaveCompiledModule(*s.Scripter->Scripter, *s.Scripter->Scripter->Modules.GetModule(0), out);
        // The bytes are copied out because the stream ends with the lambda.
        return std::string(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
    }();
    return bytes;
}

void BM_CompileSource(benchmark::State& state)
{
    const std::string text = LargeProgram(Routines);
    for (auto _ : state) {
        // Creating and destroying the scripter falls inside the timed loop, here and in the load
        // benchmark, so both carry the same extra cost.
        TScripterWithPascal s;
        s.Scripter->AddModule("main", "KrellPascal");
        s.Scripter->AddCode("main", text);
        if (!s.Scripter->Compile(false))
            state.SkipWithError("compile failed");
        state.counters["instructions"] = s.Scripter->Scripter->Code.Card;
        state.counters["symbols"] = s.Scripter->Scripter->SymbolTable->Card;
    }
}
BENCHMARK(BM_CompileSource)->Unit(benchmark::kMillisecond);

void BM_LoadCompiledModule(benchmark::State& state)
{
    // Fetched before the loop, so the one compilation that makes the module is not timed.
    const std::string& bytes = WrittenModule();
    const int32_t count = 1;
    for (auto _ : state) {
        TScripterWithPascal s;
        TMemoryStream file;
        file.WriteBuffer(&count, 4);
        file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        // The module is read from behind a four-byte count and not from the start of the stream,
        // so the loader has to work from the current position.
        file.SetPosition(4);
        TKrellBaseScripter& base = *s.Scripter->Scripter;
        base.AddModule("main", "KrellPascal");
        LoadCompiledModule(base, *base.Modules.GetModule(0), file);
        // The module has no source text here; this call does the imports and the link for the
        // loaded code.
        if (!s.Scripter->Compile(false))
            state.SkipWithError(("load failed: " + s.Scripter->GetErrorDescription()).c_str());
        // Reported under the same names as in the compile benchmark, so the two sizes can be set
        // side by side.
        state.counters["instructions"] = base.Code.Card;
        state.counters["symbols"] = base.SymbolTable->Card;
    }
}
BENCHMARK(BM_LoadCompiledModule)->Unit(benchmark::kMillisecond);

// A form of 2,000 buttons in 100 panels, each with a few properties and an event.
std::string LargeForm()
{
    std::string text = "object Form1: TForm1\n  Left = 10\n  Caption = 'Form'\n";
    for (int p = 0; p < 100; ++p) {
        const std::string n = std::to_string(p);
        text += "  object Panel" + n + ": TPanel\n    Left = " + n + "\n    Top = 4\n";
        // Nineteen buttons and their panel make 20 components; 100 panels bring the form to 2,000.
        for (int b = 0; b < 19; ++b) {
            // The panel number is part of the name, as in Button7_3, so no two buttons share one.
            const std::string m = n + "_" + std::to_string(b);
            text += "    object Button" + m + ": TButton\n      Left = " + std::to_string(b) +
                    "\n      Caption = 'Button " + m + "'\n      OnClick = ButtonClick\n    end\n";
        }
        text += "  end\n";
    }
    return text + "end\n";
}

void BM_ConvertForm(benchmark::State& state)
{
    const std::string form = LargeForm();
    // Holds the handler that each button's OnClick names.
    const std::vector<std::string> unit = {"procedure TForm1.ButtonClick(Sender: TObject);", "begin", "end;"};
    for (auto _ : state) {
        // Reading moves the stream to its end, so each pass needs a new one.
        TStringStream stream(form);
        std::vector<std::string> out;
        DfmToScript("Unit1.dfm", stream, {"Forms"}, "KrellPascal", &unit, true, out);
        // Keeps the optimizer from dropping a result that nothing else reads.
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ConvertForm)->Unit(benchmark::kMillisecond);

void BM_PeerFormTextToBinary(benchmark::State& state)
{
    // The same text as in the conversion benchmark, so the two times compare work on equal input.
    const std::string form = LargeForm();
    for (auto _ : state) {
        TStringStream stream(form);
        TMemoryStream binary;
        ObjectTextToBinary(stream, binary);
        benchmark::DoNotOptimize(binary.Memory());
    }
}
BENCHMARK(BM_PeerFormTextToBinary)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
