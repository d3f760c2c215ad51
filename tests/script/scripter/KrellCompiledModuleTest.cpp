// Compiled modules: written after a compile, loaded into other scripters as used units and as modules of their
// own, relocated behind what those hold, and refused, with the scripter unchanged, when their bytes are damaged.
#include "script/scripter/KrellCompiledModule.h"

#include "rtl/ClassesStreams.h"
#include "rtl/SysUtilsFiles.h"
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
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Checks the compiled-module format from two sides. Small Pascal programs go through compile, save
// and load, and their printed text is compared with the expected text. THandModule builds a single
// record byte by byte with TBytes, so that a test can change one field and see either the exact
// relocation or the exact refusal message. TPascalScripter wraps a scripter and gathers output and
// errors for both kinds of test. The LoadedRecords fixture holds one linked program that its tests
// load records behind, so counts taken before and after a load show what the load added or left
// behind.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
    // Opening truncates, so a test can put new bytes under a name it has used before. Binary mode
    // keeps line ends and zero bytes exactly as given, which matters because the record sizes and
    // offsets are counted in bytes.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A scripter component with the Pascal language, printing into Printed and recording the errors it shows.
struct TPascalScripter {
    // The two event handlers capture this, so the object has to stay at the address where it was
    // built. Both components are created with Owner as their owner, and this struct deletes
    // neither of them itself.
    explicit TPascalScripter(const std::filesystem::path& folder = {})
    {
        Scripter = new TKrellScripter(&Owner);
        new TKrellPascal(&Owner);
        if (!folder.empty())
            Scripter->SearchPathes->Add(folder.string());
        Base().OnPrint = [this](TObject*, const std::string& t) { Printed += t; };
        // Each description ends in a semicolon, so several errors stay apart in the one string
        // that failing tests print.
        Base().OnShowError = [this](TObject*) { Errors += Base().Error->Description + ";"; };
    }
    TKrellBaseScripter& Base() { return *Scripter->Scripter; }
    void Module(const std::string& name, const std::string& text)
    {
        Scripter->AddModule(name, "KrellPascal");
        Scripter->AddCode(name, text);
    }
    // Returns everything printed since construction, because Printed is not cleared between runs;
    // a second call on the same object would return the old text followed by the new.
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
    // The texts of all print statements joined with nothing between them. Swap leaves x = 2 and y
    // = 1, so that program prints 21, then Add(5) = 15, then Add(5, 1) = 6, which gives "21156".
    const char* Printed;
};

// The expected texts are worked out by hand. In "while and repeat", 27 takes 111 steps to reach 1;
// the repeat loop then gives 11, which is not below 0, and -89, where it stops. In "calls in a
// sum", s becomes 0 + 2 and then 2 + 4 = 6, which needs s to be read before it is assigned.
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
    {"temporaries of a routine",
     "function F(a, b: Integer): Integer;\nvar x, y, z: Integer;\nbegin\n  x := a + 1;\n  y := b * 2 - x;\n"
     "  z := 0;\n  while z < 3 do z := z + 1;\n  if x > y then x := x - y + z else x := y - x + z;\n"
     "  Result := a * b - (x + y) div 2;\nend;",
     "  print F(3, 4);", "9"},
    {"calls in a sum",
     "function G(a, b: Integer): Integer;\nvar x, y: Integer;\nbegin\n  x := a + 2;\n  y := x;\n  x := y;\n"
     "  Result := x * b;\nend;\nvar s: Integer;",
     "  s := 0;\n  s := s + G(s, 1);\n  s := s + G(s, 1);\n  print s;", "6"},
    {"a parameter of a class declared after it",
     "procedure Show(o: TThing);\nbegin\n  print o.N;\nend;\ntype\n  TThing = class\n    N: Integer;\n  end;\n"
     "var t: TThing;",
     "  t := TThing.Create;\n  t.N := 5;\n  Show(t);", "5"},
    {"dynamic arrays and records",
     "type\n  TPoint = record\n    X, Y: Integer;\n  end;\n  TInts = array of Integer;\nvar a: TInts; p: TPoint; i: "
     "Integer;",
     "  SetLength(a, 4);\n  for i := 0 to 3 do a[i] := i * i;\n  p.X := a[2]; p.Y := a[3];\n  print p.X + p.Y;\n"
     "  print Length(a);",
     "134"},
};

// The body goes into the initialization section, so merely using the unit runs it, before the
// statements of the program that uses it. The unit is always named Prog, which the tests' uses
// clause and file name have to match.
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
    // A separate scripter does the compiling, so the one that later reads the file shares no
    // symbols or code with it.
    TPascalScripter writer;
    for (const auto& [name, text] : modules)
        writer.Module(name, text);
    // ASSERT_TRUE returns from this helper only, before the file is written; the calling test goes
    // on and fails at its own later checks.
    ASSERT_TRUE(writer.Scripter->Compile(false)) << writer.Scripter->GetErrorDescription();
    SaveCompiledFile(writer.Base(), file.string());
}

TEST(CompiledModule, CorpusRunsTheSameFromWrittenModules)
{
    // Every program runs three ways: as a source unit, as a compiled unit, and as a compiled main
    // module. The temporary folder is made anew for each, so no Prog.pp is left over from the
    // program before.
    for (const TCorpusProgram& p : Corpus) {
        SCOPED_TRACE(p.Name);
        TTempFolder folder("krell_compiled");
        // The unit as source, then as written from its compile, each used by a program.
        WriteBytes(folder.Path() / "Prog.pp", AsUnit(p));
        // The source run comes first as the baseline: if it already fails, the fault lies with the
        // program or the compiler and not with the compiled format. The "|" printed by the main
        // program shows that the unit's output came before it.
        TPascalScripter fromSource(folder.Path());
        fromSource.Module("1", "uses Prog;\nbegin\n  print '|';\nend.");
        EXPECT_EQ(fromSource.Run(), std::string(p.Printed) + "|") << fromSource.Errors;

        // The compiled bytes replace the source under the same name, so the same uses clause now
        // finds a compiled file. The IsSource check further down proves that the unit really came
        // from there.
        WriteCompiled(folder.Path() / "Prog.pp", {{"Prog", AsUnit(p)}});
        TPascalScripter fromCompiled(folder.Path());
        fromCompiled.Module("1", "uses Prog;\nbegin\n  print '|';\nend.");
        EXPECT_EQ(fromCompiled.Run(), std::string(p.Printed) + "|") << fromCompiled.Errors;
        // Module 0 is the program and module 1 the unit it uses. The count is asserted, not merely
        // expected, because the next line indexes module 1.
        ASSERT_EQ(fromCompiled.Scripter->GetModules().Count(), 2);
        EXPECT_FALSE(fromCompiled.Scripter->GetModules().GetModule(1)->IsSource);

        // The program itself as the compiled module of a scripter's list.
        WriteCompiled(folder.Path() / "Main.kcm", {{"main", AsProgram(p)}});
        TPascalScripter direct;
        TFileStream file((folder.Path() / "Main.kcm").string(), fmOpenRead);
        // A compiled file starts with the number of its modules. Reading it here leaves the stream
        // at the first record, which is where LoadCompiledModule has to begin.
        ASSERT_EQ(ReadIntFromStream(file), 1);
        // Loading fills a module that is already in the list, so an empty one is added first. Its
        // name is different on purpose: the check for "main" shows that the name stored in the
        // record replaces it.
        direct.Base().AddModule("placeholder", "");
        TKrellModule& m = *direct.Base().Modules.GetModule(0);
        LoadCompiledModule(direct.Base(), m, file);
        EXPECT_EQ(m.Name, "main");
        EXPECT_EQ(direct.Run(), p.Printed) << direct.Errors;
    }
}

// ---- hand-built records -----------------------------------------------------------------------------------------

// Bytes of a module record, with the offset after each field (the boundaries a truncation may fall on).
struct TBytes {
    // Each method appends one field and notes the offset behind it. Code that appends to Data
    // directly has to add its own boundary, or the truncation test will not cut there.
    std::string Data;
    std::vector<size_t> Boundaries;
    void Int(int32_t v)
    {
        // Copies the four bytes as they lie in memory, so the record has the byte order of the
        // machine the test runs on.
        Data.append(reinterpret_cast<const char*>(&v), 4);
        Boundaries.push_back(Data.size());
    }
    void Byte(uint8_t v)
    {
        Data.push_back(static_cast<char>(v));
        Boundaries.push_back(Data.size());
    }
    // Writes a byte 6, one length byte and the characters, so the text may hold at most 255
    // characters. Only the end of the whole string counts as a boundary.
    void Str(const std::string& text)
    {
        Data.push_back(6);
        Data.push_back(static_cast<char>(text.size()));
        Data += text;
        Boundaries.push_back(Data.size());
    }
    // A list is its count followed by the items; an empty list is therefore a single zero Int32.
    void Ids(const std::vector<int32_t>& ids)
    {
        Int(static_cast<int32_t>(ids.size()));
        for (int32_t id : ids)
            Int(id);
    }
};

struct THandInstruction {
    int32_t Op, Arg1, Arg2, Res;
    int32_t DefIndex = 0;
    // Written only when DefIndex is negative; Build leaves it out otherwise.
    std::string DefName;
    // The strings some opcodes carry after the instruction (a dynamic-array type's name and element type).
    std::vector<std::string> Texts = {};
};

// Module "Hand": ids 47 (a global variable v) and 48 (the constant 7), six instructions, an initialization section
// that prints the constant, and after it a call of a host routine that never runs.
struct THandModule {
    int32_t Version = 2;
    int32_t LineCount = 3;
    std::vector<int32_t> Ids{47};
    int32_t First = 1, Last = 6;
    // The vector counts from 0 but instructions from 1, so Code[3] is the one that a message calls
    // instruction 4.
    std::vector<THandInstruction> Code;
    std::vector<int32_t> Initializations{2};
    int32_t SymbolLast = 48;
    // Kept apart from Classes so that a test can store a count that does not match the class
    // records that follow.
    int32_t ClassCount = 0;
    // The level of v: the global namespace.
    int32_t VarLevel = 46;
    // The class records, ClassCount of them (stored ids, before the shift).
    std::string Classes;
    int32_t ConstCode = 3;
    int32_t DefaultCount = 0;
    // Replaces RecordSize when not 0.
    int32_t RecordSize = 0;
    // Added to every symbol id: the module as compiled behind that many more entries.
    int32_t Shift = 0;

    // The stored definition index is off by 1000 on purpose, so a loader that trusted it would not
    // arrive at this routine; only hostName leads there. With hostIndex 12, Arg1 is -12 and
    // DefIndex is -1012.
    THandModule(int32_t hostIndex, const std::string& hostName)
    {
        Code = {{OP_SEPARATOR, 0, 0, 0, 0, {}},
                {OP_GO, 5, 0, 0, 0, {}},
                {OP_PRINT, 48, 0, 10, 0, {}},
                {OP_HALT, 0, 0, 0, 0, {}},
                {OP_CALL, -hostIndex, 0, 0, -hostIndex - 1000, hostName},
                {OP_HALT, 0, 0, 0, 0, {}}};
    }

    // Writes the fields in the order the loader reads them, so a field added to the format needs
    // the same place here. The size at offset 0 is filled in last, when the length is known.
    TBytes Build() const
    {
        TBytes b;
        b.Int(0);
        b.Int(Version);
        b.Int(0);
        b.Str("Hand");
        b.Str("");
        b.Str("KrellPascal");
        b.Int(LineCount);
        std::vector<int32_t> ids = Ids;
        // Ids up to 46 are left alone because they mean the same in every scripter; only those
        // above belong to the module and move. With Shift 100, 47 becomes 147 while 46 stays 46.
        for (int32_t& id : ids)
            id += id > 46 ? Shift : 0;
        b.Ids(ids);
        // The module's own ranges: ids from 47 to the last symbol, instructions 1 to 6. The
        // instruction range is fixed here, so changing First or Last damages only the count that
        // precedes the code.
        for (int32_t v : {47 + Shift, SymbolLast + Shift, 1, 6, 0, 0})
            b.Int(v);
        b.Int(First);
        b.Int(Last);
        for (const THandInstruction& i : Code) {
            // Seven Int32 fields per instruction, 28 bytes in all. Of the default instructions
            // only OP_PRINT holds a symbol id in Arg1; for the jump that field is a position and
            // for the call a host index, so those two must not be shifted.
            for (int32_t v : {i.Op, i.Op == OP_PRINT ? i.Arg1 + Shift : i.Arg1, i.Arg2, i.Res, 0, i.DefIndex, 0})
                b.Int(v);
            if (i.DefIndex < 0)
                b.Str(i.DefName);
            for (const std::string& text : i.Texts)
                b.Str(text);
        }
        b.Ids(Initializations);
        b.Ids({});
        b.Int(47 + Shift);
        b.Int(SymbolLast + Shift);
        b.Int(0);
        // The symbol goes out as the raw bytes of the struct, with all fields not set here zero,
        // and its name follows as a string. The struct counts as one field, so no truncation falls
        // inside it.
        const auto symbol = [&b](int32_t level, int32_t kind, const std::string& name) {
            TKrellStoredSymbol r{};
            r.Level = level;
            r.Knd = kind;
            r.Next = -1;
            b.Data.append(reinterpret_cast<const char*>(&r), sizeof r);
            b.Boundaries.push_back(b.Data.size());
            b.Str(name);
        };
        symbol(VarLevel, KindVAR, "v");
        symbol(0, KindCONST, "");
        b.Int(ClassCount);
        b.Data += Classes;
        b.Int(0); // v has no member record
        b.Int(ConstCode);
        // The constant's value takes 16 bytes: eight that begin with its type code and eight that
        // begin with the 7. The explicit length is needed because the literals contain zero bytes,
        // at which a plain append would stop.
        b.Data.append(ConstCode == 9 ? "\x09\0\0\0\0\0\0\0" : "\x03\0\0\0\0\0\0\0", 8);
        b.Data.append("\x07\0\0\0\0\0\0\0", 8);
        b.Boundaries.push_back(b.Data.size());
        b.Ids({});
        b.Int(DefaultCount);
        // The size counts the whole record, its own four bytes included.
        const int32_t size = RecordSize != 0 ? RecordSize : static_cast<int32_t>(b.Data.size());
        std::memcpy(b.Data.data(), &size, 4);
        return b;
    }
};

// A host routine of the global definition list: its index and full name.
std::pair<int32_t, std::string> SomeHostRoutine()
{
    // Takes the first method in the list. When there is none, the result has an empty name, which
    // the relocation test asserts against before it relies on the routine.
    for (int32_t i = 0; i < GlobalDefinitionList->Count(); ++i)
        if (TKrellDefinition* d = GlobalDefinitionList->GetRecord(i); d != nullptr && d->Kind == dkMethod)
            return {d->Index, d->GetFullName()};
    return {0, ""};
}

// A scripter holding a compiled and linked source program, into which records are loaded directly.
class LoadedRecords : public ::testing::Test {
protected:
    LoadedRecords()
    {
        host = SomeHostRoutine();
        t.Module("1", "var k: Integer;\nbegin\n  k := 2;\n  print k * 21;\nend.");
        // An EXPECT and not an ASSERT, since the fatal form returns from the function and cannot
        // be used in a constructor.
        EXPECT_TRUE(t.Scripter->Compile(false)) << t.Errors;
    }
    THandModule Hand() const { return THandModule(host.first, host.second); }
    // Loads the bytes as the module's own stream.
    void Load(TKrellModule& module, const std::string& bytes)
    {
        // The stream may hold bytes of an earlier load, so it is emptied first. After writing, its
        // position is at the end and has to go back to 0, or the loader would find nothing to
        // read.
        module.Stream->Clear();
        module.Stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        module.Stream->SetPosition(0);
        LoadCompiledModule(t.Base(), module, *module.Stream);
    }
    // Returns the message of a script failure, or "loaded". Any other exception type passes
    // through and fails the test. After a successful load the temporary module is gone, but the
    // code and symbols it added stay in the scripter.
    std::string Refusal(const std::string& bytes)
    {
        // The module bears the same name as the record, so that a message can say Hand even when
        // the bytes are cut off before the stored name.
        TKrellModule module(&t.Base(), "Hand", "KrellPascal");
        try {
            Load(module, bytes);
        } catch (const TKrellScriptFailure& e) {
            return e.Message();
        }
        return "loaded";
    }
    // Holds counts only, so two equal states mean that nothing was left added or removed, not that
    // the contents match. The members of class record 0 are counted because a declared type also
    // adds a member to the global namespace.
    struct TState {
        int32_t Code, Symbols, Classes, Members, Inits, Defaults, Modules;
        bool operator==(const TState&) const = default;
    };
    TState State()
    {
        TKrellBaseScripter& s = t.Base();
        return {s.Code.Card,
                s.SymbolTable->Card,
                s.ClassList->Count(),
                s.ClassList->GetRecord(0)->Members.Count(),
                s.Code.InitializationList.Count(),
                s.DefaultParameters.Count(),
                s.Modules.Count()};
    }

    TPascalScripter t;
    std::pair<int32_t, std::string> host;
};

TEST_F(LoadedRecords, RelocatedBehindTheProgramWithHostRoutinesFoundByName)
{
    ASSERT_FALSE(host.second.empty());
    TKrellBaseScripter& s = t.Base();
    // Positions and ids continue behind the last ones in use. With 100 symbols the id offset is
    // 54, so stored id 47 becomes 101; with 20 instructions, stored instruction 1 becomes 21. Both
    // must be read before the load changes the counts.
    const int32_t codeOffset = s.Code.Card;
    const int32_t idOffset = s.SymbolTable->Card - 46;
    ASSERT_GT(codeOffset, 0);
    ASSERT_GT(idOffset, 0);
    TKrellModule module(&s, "Hand", "KrellPascal");
    Load(module, Hand().Build().Data);

    // Takes an instruction number as stored in the record and finds it at its place after
    // relocation.
    const auto at = [&](int32_t stored) -> const TKrellInstruction& {
        return s.Code.Prog[static_cast<size_t>(stored + codeOffset)];
    };
    EXPECT_EQ(s.Code.Card, codeOffset + 6);
    // SEPARATOR keeps its module and line; the jump moves by the code offset; ids above 46 by the id offset.
    EXPECT_EQ(at(1).Op, OP_SEPARATOR);
    EXPECT_EQ(at(1).Arg1, 0);
    EXPECT_EQ(at(2).Arg1, 5 + codeOffset);
    EXPECT_EQ(at(3).Arg1, 48 + idOffset);
    // The 10 in Res is below 47 and so is expected back without the offset, unlike Arg1 just
    // before it.
    EXPECT_EQ(at(3).Res, 10);
    EXPECT_EQ(at(3).OrigOp, OP_PRINT);
    // The stored definition index names another definition: the full name finds the routine.
    EXPECT_EQ(at(5).MemberId, -host.first);
    EXPECT_EQ(at(5).Arg2, 0);
    EXPECT_EQ(s.Code.InitializationList.GetItem(s.Code.InitializationList.Count() - 1), 2 + codeOffset);
    EXPECT_EQ(s.SymbolTable->GetName(47 + idOffset), "v");
    EXPECT_EQ(module.S1, 47 + idOffset);
    EXPECT_EQ(module.P2, 6 + codeOffset);
    EXPECT_EQ(module.Ids.GetItem(0), 47 + idOffset);
    EXPECT_FALSE(module.IsSource);
    // Neither the handler nor the file gives source lines.
    EXPECT_EQ(module.Text, "##0##\r\n##1##\r\n##2##");

    // Stored indexes no definition has, the most negative among them, are looked up by the name as well.
    for (int32_t stored : {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min() + 1}) {
        // The most negative Int32 has no positive counterpart in 32 bits, so it cannot simply be
        // negated to get an index. Both values are below zero, so Build still writes the name with
        // them.
        THandModule m = Hand();
        m.Code[4].DefIndex = stored;
        EXPECT_EQ(Refusal(m.Build().Data), "loaded") << stored;
    }
}

TEST(CompiledModule, IntoAnEmptyScripterIdsAndPositionsStayAsStored)
{
    // How many entries a fresh scripter holds once it has imported the definitions: the module is stored as if
    // compiled right behind them.
    int32_t shift = 0;
    {
        TPascalScripter probe;
        probe.Module("p", "begin\nend.");
        ASSERT_TRUE(probe.Scripter->Compile(false));
        // The first symbol of the first module compiled here shows where module ids begin. If S1
        // is 500, the shift is 453, and the hand-built id 47 is stored as 500.
        shift = probe.Base().Modules.GetModule(0)->S1 - 47;
    }
    TPascalScripter t;
    const auto host = SomeHostRoutine();
    THandModule hand(host.first, host.second);
    hand.Shift = shift;
    TMemoryStream file;
    const std::string record = hand.Build().Data;
    const int32_t count = 1;
    file.WriteBuffer(&count, 4);
    file.WriteBuffer(record.data(), static_cast<int64_t>(record.size()));
    // Skips the four bytes of the module count, so that the load starts at the record.
    file.SetPosition(4);
    t.Base().AddModule("x", "");
    TKrellModule& module = *t.Base().Modules.GetModule(0);
    LoadCompiledModule(t.Base(), module, file);
    EXPECT_EQ(file.Position(), file.Size());
    EXPECT_EQ(module.Name, "Hand");
    // Registration copies the record only.
    EXPECT_EQ(module.Stream->Size(), static_cast<int64_t>(record.size()));
    // The loaded module is linked by this compile; before it, only the record's bytes were taken
    // in. That is why the checks on the program's instructions and on S1 come after it.
    t.Scripter->Compile(false);
    ASSERT_EQ(t.Errors, "");
    TKrellBaseScripter& s = t.Base();
    // Nothing was in the program before, so the jump target gets an offset of 0 and keeps its
    // stored value.
    EXPECT_EQ(s.Code.Prog[2].Arg1, 5);
    EXPECT_EQ(s.Code.Prog[3].Arg1, 48 + shift);
    EXPECT_EQ(module.S1, 47 + shift);
    EXPECT_EQ(t.Run(), "7");
}

TEST_F(LoadedRecords, DamagedRecordsAreRefusedAndLeaveTheScripterAsItWas)
{
    // One scripter takes all the refusals in turn, so this single state is the measure for each of
    // them, and anything a refusal left behind would also show up in the cases after it.
    const TState before = State();
    const auto cases = [&] {
        std::vector<std::pair<std::string, THandModule>> list;
        // Starts from an intact module each time and applies one change, so the message can be put
        // down to that change alone.
        const auto add = [&](const std::string& message, auto change) {
            THandModule m = Hand();
            change(m);
            list.emplace_back(message, m);
        };
        const std::string d = "Damaged compiled module Hand: ";
        add("Incorrect compiled module version 3. Expected 2", [](THandModule& m) { m.Version = 3; });
        // The value here serves as a marker: the loop below recognizes it and stores 0, and then a
        // size one past the end, in its place.
        add(d + "record size out of range (0)", [](THandModule& m) { m.RecordSize = 0x7FFFFFFF; });
        add(d + "line count out of range (-1)", [](THandModule& m) { m.LineCount = -1; });
        add(d + "line count out of range (2147483647)", [](THandModule& m) { m.LineCount = 0x7FFFFFFF; });
        add(d + "count of module ids out of range (-1)", [](THandModule& m) {
            // A list holding just the id 0 marks this case for the loop below, which writes the
            // count of -1 itself, since Ids always stores the true size.
            m.Ids.clear();
            m.Ids.push_back(0);
        });
        add(d + "count of instructions out of range (2147483647)", [](THandModule& m) { m.Last = 0x7FFFFFFF; });
        add(d + "count of instructions out of range (-1)", [](THandModule& m) { m.Last = -1; });
        add(d + "unknown opcode 1 at instruction 4", [](THandModule& m) { m.Code[3].Op = 1; });
        add(d + "unknown opcode -236 at instruction 4", [](THandModule& m) { m.Code[3].Op = -236; });
        // A fast form, which only the machine makes while it runs.
        add(d + "unknown opcode -156 at instruction 4", [](THandModule& m) { m.Code[3].Op = OP_LT_INT_FOP1; });
        add(d + "unknown host definition NoSuchRoutine", [](THandModule& m) { m.Code[4].DefName = "NoSuchRoutine"; });
        // One past the last symbol, 48. The jump target 7 in the next case likewise lies one past
        // the six instructions, so both test the exact upper limit.
        add(d + "id out of range at instruction 3", [](THandModule& m) { m.Code[2].Arg1 = 49; });
        add(d + "jump target out of the program at instruction 2", [](THandModule& m) { m.Code[1].Arg1 = 7; });
        // Ids and targets that the relocation would carry past the largest Int32.
        add(d + "Stream read error", [](THandModule& m) { m.VarLevel = 0x7FFFFFFF; });
        // Builds a class record with three strings, the class id, two zeros, a flag byte, an empty
        // list and a list with one position. Only the id and the position vary, so each can be
        // pushed out of range while the other stays valid.
        const auto classRecord = [](int32_t classId, int32_t position) {
            TBytes c;
            c.Str("THandClass");
            c.Str("");
            c.Str("");
            c.Int(classId);
            c.Int(0);
            c.Int(0);
            c.Byte(1);
            c.Ids({});
            c.Ids({position});
            return c.Data;
        };
        add(d + "class id out of range in class THandClass", [&](THandModule& m) {
            m.ClassCount = 1;
            m.Classes = classRecord(0x7FFFFFFF, 1);
        });
        add(d + "class position out of the program: -2147483648", [&](THandModule& m) {
            m.ClassCount = 1;
            m.Classes = classRecord(48, 0x7FFFFFFF);
        });
        add(d + "id out of range at instruction 3", [](THandModule& m) { m.Code[2].Arg1 = 0x7FFFFFFF; });
        add(d + "jump target out of the program at instruction 2", [](THandModule& m) { m.Code[1].Arg1 = 0x7FFFFFFF; });
        add(d + "entry position out of the program (7)", [](THandModule& m) { m.Initializations = {7}; });
        add(d + "Invalid Variant in compiled module", [](THandModule& m) { m.ConstCode = 9; });
        add(d + "Stream read error", [](THandModule& m) { m.ClassCount = -1; });
        add(d + "count of default parameters out of range (2147483647)",
            [](THandModule& m) { m.DefaultCount = 0x7FFFFFFF; });
        // A dynamic-array type declared before the refusal: its class goes again, and so does the member that
        // names it in the global namespace.
        add(d + "id out of range at instruction 3", [](THandModule& m) {
            m.Code[0] = {OP_CREATE_DYNAMIC_ARRAY_TYPE, 0, 0, 0, 0, {}, {"THandRefusedArray", "Integer"}};
            m.Code[2].Arg1 = 49;
        });
        return list;
    }();
    for (const auto& [message, m] : cases) {
        std::string bytes = m.Build().Data;
        if (m.RecordSize == 0x7FFFFFFF) {
            // RecordSize 0, and past the end of the bytes.
            std::memset(bytes.data(), 0, 4);
            EXPECT_EQ(Refusal(bytes), message);
            const int32_t past = static_cast<int32_t>(bytes.size()) + 1;
            std::memcpy(bytes.data(), &past, 4);
            EXPECT_EQ(Refusal(bytes),
                      "Damaged compiled module Hand: record size out of range (" + std::to_string(past) + ")");
        } else if (m.Ids.size() == 1 && m.Ids[0] == 0) {
            // An id count of -1 in place of the list.
            const size_t at = std::string("Hand").size() + 2 + 2 + std::string("KrellPascal").size() + 2 + 16;
            const int32_t minusOne = -1;
            std::memcpy(bytes.data() + at, &minusOne, 4);
            EXPECT_EQ(Refusal(bytes), message);
        } else {
            EXPECT_EQ(Refusal(bytes), message);
        }
        EXPECT_TRUE(State() == before) << message;
    }

    // Cut at every field boundary, the record size saying so: nothing is read beyond the record.
    const TBytes whole = Hand().Build();
    for (size_t cut : whole.Boundaries) {
        if (cut >= whole.Data.size())
            continue;
        std::string bytes = whole.Data.substr(0, cut);
        if (cut >= 4) {
            const auto size = static_cast<int32_t>(cut);
            // The size is set to the shortened length, so the size check passes and the refusal
            // has to come from a field that is missing.
            std::memcpy(bytes.data(), &size, 4);
        }
        // Only the start of the message is compared, because the rest depends on which field the
        // cut removed.
        EXPECT_EQ(Refusal(bytes).rfind("Damaged compiled module Hand: ", 0), 0U) << cut;
        EXPECT_TRUE(State() == before) << cut;
    }

    // An extra-data handler that reads beyond the record.
    t.Base().OnReadExtraData = [](TObject*, TStream* stream, const std::string&) {
        // Two bytes are left from here, and the read asks for four.
        stream->SetPosition(stream->Size() - 2);
        int32_t v = 0;
        stream->ReadBuffer(&v, 4);
    };
    EXPECT_EQ(Refusal(Hand().Build().Data), "Damaged compiled module Hand: the extra data reads past the record");
    EXPECT_TRUE(State() == before);
    t.Base().OnReadExtraData = nullptr;

    // The counts matched after every refusal; running the program that was there first shows that
    // its code still works too, since 2 * 21 prints 42.
    EXPECT_EQ(t.Run(), "42");
}

TEST_F(LoadedRecords, ANopMayKeepTheOperandsOfTheInstructionItReplaced)
{
    // The peephole pass leaves the operands of the instructions it drops, temporaries cut back since among them.
    THandModule m = Hand();
    // Neither 999 nor 998 is an id of this module. The same operands under OP_HALT are refused
    // below, so it is the opcode that makes the loader pass over them here.
    m.Code[5] = {OP_NOP, 0, 999, 998, 0, {}};
    EXPECT_EQ(Refusal(m.Build().Data), "loaded");
    m.Code[5].Op = OP_HALT;
    EXPECT_EQ(Refusal(m.Build().Data), "Damaged compiled module Hand: id out of range at instruction 6");
}

TEST_F(LoadedRecords, OnUsesQueuesTheUnitOnlyThroughTheHandler)
{
    THandModule m = Hand();
    // ON USES carries the unit's name, file name and language.
    m.Code[5] = {OP_ON_USES, 0, 0, 0, 0, {}};
    std::string bytes = m.Build().Data;
    // The name notwithstanding, these are the four bytes of the ON USES opcode, used to find that
    // instruction in the record.
    const std::string halt(reinterpret_cast<const char*>(&OP_ON_USES), 4);
    std::string data;
    // The same string form that TBytes::Str writes: byte 6, a length byte, then the characters.
    for (const char* text : {"Extra.pp", "Extra.pp", "KrellPascal"})
        data += std::string(1, '\x06') + static_cast<char>(std::strlen(text)) + text;
    // The opcode data follows the last instruction's seven fields.
    const size_t afterLast = bytes.find(halt, bytes.size() / 3) + 28;
    bytes.insert(afterLast, data);
    // The inserted strings made the record longer, so the stored size has to be written again to
    // cover them.
    const auto size = static_cast<int32_t>(bytes.size());
    std::memcpy(bytes.data(), &size, 4);

    TKrellBaseScripter& s = t.Base();
    EXPECT_EQ(Refusal(bytes), "loaded");
    EXPECT_TRUE(s.UsedUnits.empty());

    std::string asked;
    // The same bytes load again, now with a handler that supplies a source. The unit is queued as
    // its name, an equals sign and that source.
    s.OnUsedModule = [&](TObject*, const std::string& unit, const std::string& file, std::string& source) {
        asked = unit + "|" + file;
        source = "unit Extra;\ninterface\nimplementation\nend.";
    };
    EXPECT_EQ(Refusal(bytes), "loaded");
    EXPECT_EQ(asked, "Extra.pp|Extra.pp");
    ASSERT_EQ(s.UsedUnits.size(), 1U);
    EXPECT_EQ(s.UsedUnits[0], "Extra.pp=unit Extra;\ninterface\nimplementation\nend.");
}

TEST(CompiledModule, IsCompiledFileByTheFirstInt32)
{
    TTempFolder folder("krell_compiled");
    TPascalScripter t(folder.Path());
    // The files below are asked for by bare name and no compile comes first in this test, so the
    // search folder is applied by an explicit call.
    t.Scripter->UpdateSearchPathes();
    const auto int32 = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    // The counts 31 and 32 sit on either side of the limit. "rest" is far too short for 31
    // modules, so only the count decides. The UTF-8 text begins with the bytes 61 62 C3 BC, which
    // read as a little-endian Int32 are negative.
    const struct {
        const char* Name;
        std::string Bytes;
        bool Compiled;
    } cases[] = {
        {"count 0", int32(0), true},
        {"count 31", int32(31) + "rest", true},
        {"count 32", int32(32), false},
        {"count -1", int32(-1), false},
        {"three bytes", std::string("\0\0\0", 3), false},
        {"UTF-8 source", "ab\xC3\xBC = 1;", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(folder.Path() / "f.pp", c.Bytes);
        EXPECT_EQ(IsCompiledFile(t.Base(), "f.pp"), c.Compiled);
    }
    EXPECT_FALSE(IsCompiledFile(t.Base(), "missing.pp"));
}

TEST(CompiledModule, ExtraDataAndTwoModulesOfOneFile)
{
    TTempFolder folder("krell_compiled");
    {
        TPascalScripter writer;
        writer.Module("A", "unit A;\ninterface\nimplementation\ninitialization\n  print 'a';\nend.");
        writer.Module("B", "unit B;\ninterface\nimplementation\nvar s: String;\ninitialization\n  s := 'b';\n"
                           "  print s;\nfinalization\n  print 'f';\nend.");
        ASSERT_TRUE(writer.Scripter->Compile(false));
        // Has to be set before SaveCompiledFile, which calls it once for each module written.
        writer.Base().OnWriteExtraData = [](TObject*, TStream* stream, const std::string& name) {
            const std::string text = "extra " + name;
            stream->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
        };
        SaveCompiledFile(writer.Base(), (folder.Path() / "A.pp").string());
    }
    TPascalScripter reader(folder.Path());
    std::vector<std::string> extras;
    reader.Base().OnReadExtraData = [&](TObject*, TStream* stream, const std::string& name) {
        // The handler gets no length, so it works out its own: 6 for "extra " plus the name, which
        // makes 7 bytes for module A.
        std::string text(6 + name.size(), '\0');
        stream->ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
        extras.push_back(text);
    };
    // Only A is named, yet B comes along because it is in the same file. The output "abmf" is the
    // initialization of A, that of B, the program, and then the finalization of B.
    reader.Module("1", "uses A;\nbegin\n  print 'm';\nend.");
    EXPECT_EQ(reader.Run(), "abmf") << reader.Errors;
    EXPECT_EQ(extras, (std::vector<std::string>{"extra A", "extra B"}));
    ASSERT_EQ(reader.Scripter->GetModules().Count(), 3);
    const TKrellModule& b = *reader.Scripter->GetModules().GetModule(2);
    EXPECT_EQ(b.Name, "B");
    // B has no file of its own name; both modules report the file they were loaded from.
    EXPECT_EQ(b.FileName, ExpandFileName((folder.Path() / "A.pp").string()));
    // Without its source file, the debugger shows numbered placeholder lines.
    EXPECT_EQ(b.Text.substr(0, 12), "##0##\r\n##1##");
    EXPECT_FALSE(b.IsSource);
}

TEST(CompiledModule, DefaultParametersOfEveryLoadedModuleStay)
{
    TTempFolder folder("krell_compiled");
    WriteCompiled(folder.Path() / "U1.pp",
                  {{"U1", "unit U1;\ninterface\nfunction F(a: Integer = 1): Integer;\nimplementation\n"
                          "function F(a: Integer): Integer;\nbegin\n  Result := a;\nend;\nend."}});
    WriteCompiled(folder.Path() / "U2.pp",
                  {{"U2", "unit U2;\ninterface\nfunction G(b: Integer = 20): Integer;\nimplementation\n"
                          "function G(b: Integer = 20): Integer;\nbegin\n  Result := b;\nend;\nend."}});
    // Each module's defaults stay when the next module loads; a default repeated by the implementation loads too.
    TPascalScripter reader(folder.Path());
    // The first line prints 1 + 20 = 21 from the defaults and the second 3 + 40 = 43 from the
    // arguments given. Had loading U2 dropped the default of U1, the call U1.F() would have
    // nothing to pass.
    reader.Module("1", "uses U1, U2;\nbegin\n  print U1.F() + U2.G();\n  print U1.F(3) + U2.G(40);\nend.");
    EXPECT_EQ(reader.Run(), "2143") << reader.Errors;
}

TEST(CompiledModule, ARefusedFileFailsTheCompileWithItsMessage)
{
    TTempFolder folder("krell_compiled");
    WriteCompiled(folder.Path() / "U.pp", {{"U", "unit U;\ninterface\nimplementation\nend."}});
    std::string bytes;
    {
        // The inner block closes the input file before the same path is opened for writing.
        std::ifstream in(folder.Path() / "U.pp", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Offset 8 comes after the file's module count and the record's size, four bytes each.
    // Changing the lowest byte of the little-endian version turns 2 into 3.
    bytes[8] = 3; // the first record's version
    WriteBytes(folder.Path() / "U.pp", bytes);
    TPascalScripter reader(folder.Path());
    reader.Module("1", "uses U;\nbegin\n  print 'm';\nend.");
    EXPECT_FALSE(reader.Scripter->Compile(false));
    EXPECT_EQ(reader.Scripter->GetErrorDescription(), "Incorrect compiled module version 3. Expected 2");
    // Only the program remains in the list: the refused unit is not left behind as a half-loaded
    // module.
    EXPECT_EQ(reader.Scripter->GetModules().Count(), 1);
}

} // namespace
} // namespace vx
