/*
 * Exercises the Pascal routines registered in the global definition list, covering maths, string
 * editing, Variant arrays, console and file input and output. Routines are looked up by name, then
 * run either through a method body with views onto Variants or through their native thunk, and the
 * returned value, the changed variables or the files on disk are compared with exact results. File
 * tests share a fixture in which a Variant holds a live script object that wraps the file;
 * AssignFile puts it there, Rewrite, Reset or Append opens it, and CloseFile empties the variable.
 * Errors are compared by message, and by code where the code matters.
 */
#include "script/compiler/KrellPascalLibrary.h"

#include "rtl/Dialogs.h"
#include "rtl/SystemFiles.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellMethodBody.h"
#include "script/core/KrellNativeCall.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellSymbolTable.h"
#include "support/ErrorText.h"
#include "support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

namespace vx {
namespace {

namespace fs = std::filesystem;

TKrellDefinition* LibraryNamespace()
{
    return GlobalDefinitionList->FindDef(KrellPascalNamespaceName, dkAny, nullptr);
}

// The library's own namespace is searched first and the global scope second, so callers need not
// know where a routine is registered. A name found in neither is reported as a failed expectation
// and comes back as null; since that does not stop the test, pass only registered names.
const TKrellMethodDefinition* Routine(const char* name)
{
    if (auto* d = GlobalDefinitionList->FindDef(name, dkMethod, LibraryNamespace()))
        return static_cast<const TKrellMethodDefinition*>(d);
    auto* d = GlobalDefinitionList->FindDef(name, dkMethod, nullptr);
    EXPECT_NE(d, nullptr) << name;
    return static_cast<const TKrellMethodDefinition*>(d);
}

// Calls a library routine as the machine does: a standard routine through a method body whose parameters are
// views onto the caller's values, a declared routine through its thunk on host values.
struct TLibraryCall {
    // Held by reference, so the engine core must outlive every call made through this object.
    TKrellEngineCore& Core;

    // The arguments are the caller's variables.
    Variant On(const char* name, std::vector<Variant*> args) const
    {
        // Each parameter points straight at the caller's Variant, which is how Inc, Delete or
        // CloseFile can change a variable. Result has to point at storage before the callback
        // runs, and ParamCount tells routines of variable length how many arguments came: Inc adds
        // 1 with one argument and the second value with two.
        const TKrellMethodDefinition* m = Routine(name);
        TKrellMethodBody body(&Core);
        Variant result;
        body.Result.Value = &result;
        for (size_t i = 0; i < args.size(); ++i)
            body.GetParam(static_cast<int32_t>(i))->Value = args[i];
        body.ParamCount = static_cast<int32_t>(args.size());
        m->Callback(body);
        return result;
    }
    // These short forms take their arguments by value, so the routine edits a copy that is lost
    // afterwards. Use On when the test has to see the variable change.
    Variant operator()(const char* name, Variant arg) const { return On(name, {&arg}); }
    Variant operator()(const char* name, Variant a, Variant b) const { return On(name, {&a, &b}); }
};

// The thunk receives untyped pointers to the local copies of the arguments and to the result, so
// nothing is converted on the way. The C++ types given here must be exactly those the routine was
// declared with, hence spellings such as int32_t{3}, uint8_t{65} and 2.5L in the tests.
template <class R, class... A> R Native(const char* name, A... args)
{
    const TKrellMethodDefinition* m = Routine(name);
    EXPECT_NE(m->Address, nullptr) << name;
    TKrellNativeCall call;
    call.Args = {static_cast<void*>(&args)...};
    R result{};
    call.Result = &result;
    m->Address(call);
    return result;
}

TEST(PascalLibrary, RegistersItsNamespaceConstantsAndRoutinesInTableOrder)
{
    TKrellDefinition* ns = LibraryNamespace();
    ASSERT_NE(ns, nullptr);
    EXPECT_EQ(ns->Owner, nullptr);
    std::vector<std::string> members;
    for (int32_t position : GlobalDefinitionList->OwnedBy(ns))
        members.push_back(GlobalDefinitionList->GetRecord(position)->Name);
    // ElementsAre demands the same names in the same order with none left over, so adding,
    // removing or moving a routine in the namespace means changing this list too.
    EXPECT_THAT(members, testing::ElementsAre("ArcCos", "ArcTan", "ArcSin", "Cos", "Tan", "Sin", "Cosh", "Tanh", "Sinh",
                                              "ArcTan2", "Inc", "Dec", "Pos", "Copy", "Delete", "Insert", "Abs", "Exp",
                                              "Ln", "Sqr", "Trunc", "Random", "Ord", "AssignFile", "Eoln", "SeekEoln",
                                              "Eof", "SeekEof", "Append", "Flush", "Reset", "Rewrite", "CloseFile",
                                              "write", "writeln", "read", "readln", "KrellFillArray"));
    // A count of -1 marks a routine that accepts a varying number of arguments.
    const std::pair<const char*, int32_t> counts[] = {{"Cos", 1},     {"ArcTan2", 2},       {"Inc", -1},
                                                      {"Copy", 3},    {"AssignFile", 2},    {"writeln", -1},
                                                      {"readln", -1}, {"KrellFillArray", 2}};
    for (const auto& [name, count] : counts)
        EXPECT_EQ(Routine(name)->ParamCount, count) << name;
    // Although the count is -1, the first parameter is still described: an Integer passed by
    // reference. The optional step has no ByRef entry.
    for (const char* name : {"Inc", "Dec"}) {
        ASSERT_EQ(Routine(name)->ByRef.size(), 1u) << name;
        EXPECT_EQ(Routine(name)->ByRef[0], 1) << name;
        EXPECT_EQ(Routine(name)->ParamTypes[0], typeINTEGER) << name;
    }
    // Global: Chr, the Variant-array routines, Round, Int and the two classes.
    for (const char* name : {"Chr", "VarArrayCreate", "VarArrayOf", "VarIsArray", "Round", "Int"})
        EXPECT_NE(GlobalDefinitionList->FindDef(name, dkMethod, nullptr), nullptr) << name;
    EXPECT_NE(GlobalDefinitionList->FindClassDef("TFileWrapper"), nullptr);
    EXPECT_NE(GlobalDefinitionList->FindClassDef("TextFile"), nullptr);

    // "Null" is the Variant Null beside the engine's "null", which stays Unassigned; the type codes are Integers.
    bool nullFound = false, unassignedFound = false;
    // The whole list is scanned and names are compared with ==, which respects case, because the
    // two constants differ only in their first letter.
    for (int32_t i = 0; i < GlobalDefinitionList->Count(); ++i)
        if (const TKrellDefinition* d = GlobalDefinitionList->GetRecord(i); d != nullptr && d->Kind == dkConstant) {
            nullFound |= d->Name == "Null" && VarIsNull(d->Value);
            unassignedFound |= d->Name == "null" && VarIsEmpty(d->Value);
        }
    EXPECT_TRUE(nullFound);
    EXPECT_TRUE(unassignedFound);
    const std::pair<const char*, int32_t> codes[] = {{"varStrArg", 72},     {"varString", 256}, {"varAny", 257},
                                                     {"varTypeMask", 4095}, {"varArray", 8192}, {"varByRef", 16384}};
    // The stored Variant type is checked besides the number, since a Double or Byte of equal value
    // would also pass the comparison through AsInteger.
    for (const auto& [name, value] : codes) {
        const TKrellConstantDefinition* c = GlobalDefinitionList->FindNewestConstant(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->Value.VType, varInteger) << name;
        EXPECT_EQ(c->Value.AsInteger(), value) << name;
    }
}

TEST(PascalLibrary, NumbersAndCharacters)
{
    TKrellEngineCore core;
    const TLibraryCall call{core};
    // The argument is an Integer Variant, yet the result is a Double.
    const Variant abs = Native<Variant>("Abs", Variant(-3));
    EXPECT_EQ(abs.VType, varDouble);
    EXPECT_EQ(abs.AsDouble(), 3.0);
    const Variant sqr = call("Sqr", Variant(1.5));
    EXPECT_EQ(sqr.VType, varDouble);
    EXPECT_EQ(sqr.AsDouble(), 2.25);
    // The first argument is Y and the second X: (1, 0) points straight up, giving pi/2, and (0,
    // -1) points left, giving pi. Swapped arguments would give 0 and -pi/2.
    EXPECT_DOUBLE_EQ(call("ArcTan2", Variant(1), Variant(0)).AsDouble(), std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(call("ArcTan2", Variant(0), Variant(-1)).AsDouble(), std::numbers::pi);
    EXPECT_DOUBLE_EQ(call("Cos", Variant(std::string("0"))).AsDouble(), 1.0); // numeric texts are parsed
    EXPECT_DOUBLE_EQ(call("Sin", Variant(true)).AsDouble(), std::sin(-1.0));  // True is -1
    EXPECT_DOUBLE_EQ(Native<Variant>("Ln", Variant(std::numbers::e)).AsDouble(), 1.0);
    EXPECT_DOUBLE_EQ(Native<Variant>("Exp", Variant(0)).AsDouble(), 1.0);
    // Halves to the even neighbour.
    EXPECT_EQ(Native<int64_t>("Round", 2.5L), 2);
    EXPECT_EQ(Native<int64_t>("Round", 3.5L), 4);
    EXPECT_EQ(Native<int64_t>("Round", -2.5L), -2);
    // Int drops the fraction towards zero and stays floating point, so -2.7 becomes -2.0 and not
    // -3.0.
    EXPECT_EQ(Native<long double>("Int", -2.7L), -2.0L);
    EXPECT_EQ(Native<int32_t>("Trunc", Variant(-2.7)), -2);
    EXPECT_EQ(Native<int32_t>("Trunc", Variant(4294967301.9)), 5); // the low 32 bits of 2^32 + 5
    EXPECT_EQ(Native<char>("Chr", uint8_t{65}), 'A');
    // The upper limit is excluded, so Random(3) may give 0, 1 or 2. The draws are not predictable
    // here, so each one is only checked against the range.
    for (int i = 0; i < 20; ++i) {
        const int32_t r = Native<int32_t>("Random", int32_t{3});
        EXPECT_TRUE(r >= 0 && r < 3) << r;
    }

    // A string yields the code of its character as a Byte, while other ordinals yield an Integer.
    // True counts as 1 here, unlike in the arithmetic routines above, where it converts to -1.
    const struct {
        Variant Argument;
        TVarType Type;
        int32_t Value;
    } ords[] = {
        {Variant(std::string("A")), varByte, 65},
        {Variant(std::string("")), varByte, 0},
        {Variant(7), varInteger, 7},
        {Variant(true), varInteger, 1},
    };
    for (const auto& o : ords) {
        const Variant r = call("Ord", o.Argument);
        EXPECT_EQ(r.VType, o.Type) << o.Value;
        EXPECT_EQ(r.AsInteger(), o.Value);
    }
    // Arguments that are no numbers raise the Variant library's conversion error.
    EXPECT_EQ(ErrorOf([&] { call("Sqr", Variant(std::string("abc"))); }),
              "Could not convert variant of type (String) into type (Double)");
    EXPECT_EQ(ErrorOf([&] { Native<Variant>("Abs", Variant()); }), "(no error)"); // Empty is 0
}

TEST(PascalLibrary, StringsAndVariablesAreEditedInPlace)
{
    TKrellEngineCore core;
    const TLibraryCall call{core};
    Variant text(std::string("abcdef")), index(2), count(3);
    // Positions count from 1: three characters from position 2 of "abcdef" are "bcd". Pos counts
    // the same way, which leaves 0 free to mean not found.
    EXPECT_EQ(call.On("Copy", {&text, &index, &count}).AsString(), "bcd");
    EXPECT_EQ(call("Pos", Variant(std::string("cd")), text).AsInteger(), 3);
    EXPECT_EQ(call("Pos", Variant(std::string("x")), text).AsInteger(), 0);
    Variant first(1), two(2);
    call.On("Delete", {&text, &first, &two});
    EXPECT_EQ(text.AsString(), "cdef");
    Variant abc(std::string("abc")), xy(std::string("xy"));
    // The text to insert comes first and the variable to change second. Position 2 puts "xy"
    // before the "b", so "abc" becomes "axybc".
    call.On("Insert", {&xy, &abc, &two});
    EXPECT_EQ(abc.AsString(), "axybc");

    Variant i(5), five(5);
    call.On("Inc", {&i});
    EXPECT_EQ(i.AsInteger(), 6);
    call.On("Inc", {&i, &five});
    EXPECT_EQ(i.AsInteger(), 11);
    call.On("Dec", {&i, &two});
    EXPECT_EQ(i.AsInteger(), 9);
    call.On("Dec", {&i});
    EXPECT_EQ(i.AsInteger(), 8);

    // The bounds come in pairs of low and high, one pair per dimension: {1, 3, 0, 1} makes a first
    // dimension of 1..3 and a second of 0..1. Dimensions are numbered from 1 when asking for a
    // bound.
    const Variant bounds = Native<Variant>("VarArrayCreate", std::vector<int32_t>{1, 3, 0, 1}, int32_t{varVariant});
    EXPECT_EQ(Native<int32_t>("VarArrayDimCount", bounds), 2);
    EXPECT_EQ(Native<int32_t>("VarArrayLowBound", bounds, int32_t{1}), 1);
    EXPECT_EQ(Native<int32_t>("VarArrayHighBound", bounds, int32_t{1}), 3);
    EXPECT_EQ(Native<int32_t>("VarArrayDimCount", Variant(1)), 0);
    // The array starts at 0, so two elements give a high bound of 1.
    const Variant of = Native<Variant>("VarArrayOf", std::vector<Variant>{Variant(1), Variant(std::string("b"))});
    EXPECT_TRUE(Native<bool>("VarIsArray", of));
    EXPECT_EQ(Native<int32_t>("VarArrayHighBound", of, int32_t{1}), 1);
    EXPECT_FALSE(Native<bool>("VarIsArray", Variant(1)));
}

TEST(PascalLibrary, ConsoleOutputAndInput)
{
    TObject scripter;
    TKrellEngineCore core(&scripter);
    const TLibraryCall call{core};
    std::vector<std::pair<TObject*, std::string>> printed;
    core.OnPrint = [&](TObject* sender, const std::string& s) { printed.emplace_back(sender, s); };
    call("writeln", Variant(std::string("a")), Variant(1));
    call("write", Variant(2.5), Variant(std::string("b")));
    call.On("writeln", {});
    // Three calls make five events. The arguments of one call are joined into a single text, and
    // writeln sends its line end as a separate event; without arguments it still sends an empty
    // text first.
    EXPECT_EQ(printed,
              (std::vector<std::pair<TObject*, std::string>>{
                  {&scripter, "a1"}, {&scripter, "\r\n"}, {&scripter, "2.5b"}, {&scripter, ""}, {&scripter, "\r\n"}}));

    // Without OnPrint the text is shown once, without a line end.
    core.OnPrint = nullptr;
    // The count is taken beforehand and compared relatively, so requests recorded earlier do not
    // disturb the check.
    const size_t shown = HeadlessUserInterface().Requests().size();
    call("writeln", Variant(std::string("a")), Variant(1));
    const auto requests = HeadlessUserInterface().Requests();
    ASSERT_EQ(requests.size(), shown + 1);
    EXPECT_EQ(requests.back().Text, "a1");

    // Input: each argument takes a line, converted to the type of its current value.
    std::vector<std::string> lines = {"42", "hello"};
    core.OnInput = [&](TObject* sender, std::string& text) {
        EXPECT_EQ(sender, &scripter);
        text = lines.front();
        lines.erase(lines.begin());
    };
    // The starting values choose the conversion: n holds an Integer, so "42" arrives as the number
    // 42, while s holds a string and takes "hello" unchanged.
    Variant n(0), s{std::string()};
    call.On("readln", {&n, &s});
    EXPECT_EQ(n.VType, varInteger);
    EXPECT_EQ(n.AsInteger(), 42);
    EXPECT_EQ(s.AsString(), "hello");
    core.OnInput = nullptr;
    try {
        call.On("readln", {&n});
        ADD_FAILURE() << "readln without an input event";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, 104);
        EXPECT_EQ(e.Message(), "File not open for input");
    }
    // The failed read leaves the variable with the value it had.
    EXPECT_EQ(n.AsInteger(), 42);
}

class PascalLibraryFiles : public testing::Test {
protected:
    // Member order matters. Call binds to *Core, so Core must be built first, and Core is
    // destroyed before Folder, so files still held by script objects are let go while their folder
    // exists.
    TTempFolder Folder{"vx_pascal_files"};
    std::unique_ptr<TKrellEngineCore> Core = std::make_unique<TKrellEngineCore>();
    TLibraryCall Call{*Core};

    Variant Name(const std::string& leaf) const { return Variant((Folder.Path() / leaf).string()); }
    std::string Bytes(const std::string& leaf) const
    {
        // Binary mode keeps "\r\n" as two characters, so the tests can compare line ends exactly.
        std::ifstream in(Folder.Path() / leaf, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // A file variable assigned to a file of the folder.
    Variant Assigned(const std::string& leaf, Variant f = Variant())
    {
        // On takes pointers, so the name needs a variable of its own. AssignFile stores the
        // wrapper in the local f, and the returned Variant refers to that same script object.
        Variant name = Name(leaf);
        Call.On("AssignFile", {&f, &name});
        return f;
    }
};

TEST_F(PascalLibraryFiles, WriteReadAndClose)
{
    const int32_t before = Core->ScriptObjects->Count();
    Variant f = Assigned("t.txt");
    ASSERT_NE(FindLiveScriptObject(f), nullptr);
    EXPECT_EQ(FindLiveScriptObject(f)->ClassRec->Name, "TFileWrapper");
    EXPECT_EQ(GetFileWrapper(f)->Kind, 0);
    EXPECT_FALSE(fs::exists(Folder.Path() / "t.txt")); // nothing is opened yet
    Call("Rewrite", f);
    Call.On("writeln", {&f});
    Variant a(std::string("a")), one(1);
    Call.On("writeln", {&f, &a, &one});
    Call.On("write", {&f, &a});
    Call.On("write", {&f});
    // CloseFile goes through On because it must empty the caller's variable; the object count back
    // at its starting value shows that the wrapper has gone as well.
    Call.On("CloseFile", {&f});
    EXPECT_TRUE(VarIsEmpty(f));
    EXPECT_EQ(Core->ScriptObjects->Count(), before);
    EXPECT_EQ(Bytes("t.txt"), "\r\na1\r\na");

    f = Assigned("t.txt");
    Call("Reset", f);
    EXPECT_TRUE(Call("Eoln", f).AsBoolean());
    EXPECT_FALSE(Call("Eof", f).AsBoolean());
    // The starting "x" makes it visible that reading an empty line really stores an empty string.
    Variant first(std::string("x")), second(std::string("x")), third(0);
    Call.On("read", {&f}); // the file alone reads nothing
    Call.On("readln", {&f});
    Call.On("readln", {&f, &first});
    Call.On("readln", {&f, &second});
    EXPECT_EQ(first.AsString(), "");
    EXPECT_EQ(second.AsString(), "a1"); // readln(F) alone did not move on
    EXPECT_FALSE(Call("Eof", f).AsBoolean());
    Call.On("readln", {&f, &first});
    EXPECT_EQ(first.AsString(), "a");
    EXPECT_TRUE(Call("Eof", f).AsBoolean());
    Call.On("CloseFile", {&f});

    // Append, Flush and numbers read into a numeric variable.
    f = Assigned("t.txt");
    // The file ended in "a" without a line end, so the first writeln finishes that line and 17
    // starts a new one.
    Call("Append", f);
    Variant number(17);
    Call.On("writeln", {&f});
    Call.On("writeln", {&f, &number});
    // The file is still open when its bytes are compared, so the buffered text has to be flushed
    // to disk first. The Reset that follows goes back to the start without a CloseFile in between.
    Call("Flush", f);
    EXPECT_EQ(Bytes("t.txt"), "\r\na1\r\na\r\n17\r\n");
    Call("Reset", f);
    // Skips the three lines "", "a1" and "a", so that the next read meets "17".
    for (int i = 0; i < 3; ++i)
        Call.On("readln", {&f, &first});
    Call.On("read", {&f, &third});
    EXPECT_EQ(third.VType, varInteger);
    EXPECT_EQ(third.AsInteger(), 17);
    EXPECT_TRUE(Call("SeekEoln", f).AsBoolean());
    EXPECT_TRUE(Call("SeekEof", f).AsBoolean());
    Call.On("CloseFile", {&f});
}

TEST_F(PascalLibraryFiles, FailuresAndIncompatibleValues)
{
    Variant f = Assigned("missing.txt");
    try {
        Call("Reset", f);
        ADD_FAILURE() << "Reset of a missing file";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, 2);
        EXPECT_EQ(e.Message(), "File not found");
    }
    // The wrapper stays after the failure.
    EXPECT_NE(GetFileWrapper(f), nullptr);
    Variant name = Name("other.txt");
    // A variable that already holds a wrapper cannot be assigned again, even if its file never
    // opened.
    EXPECT_EQ(ErrorOf([&] { Call.On("AssignFile", {&f, &name}); }), "Incompatible types");
    const char* textRoutines[] = {"Eof", "Eoln", "SeekEof", "SeekEoln", "Append", "Flush", "Reset", "CloseFile"};
    for (const char* routine : textRoutines)
        EXPECT_EQ(ErrorOf([&] { Call(routine, Variant(5)); }), "Incompatible types") << routine;
    // An assigned but unopened file passes the type check and fails on its state, hence a
    // different message from the one for the value 5.
    EXPECT_EQ(ErrorOf([&] { Call("Eof", f); }), "File not open");
    EXPECT_EQ(ErrorOf([&] { Call("CloseFile", f); }), "File not open");
}

TEST_F(PascalLibraryFiles, TheFileKindFollowsTheVariablesObject)
{
    // A variable declared TextFile holds an object of that class; File stands for untyped files.
    const Variant text = ScriptObjectToVariant(HostClassToScriptObject(TextFile::StaticClass(), Core.get()));
    const int32_t withText = Core->ScriptObjects->Count();
    Variant f = Assigned("a.txt", text);
    EXPECT_EQ(GetFileWrapper(f)->Kind, 0);
    EXPECT_EQ(Core->ScriptObjects->Count(), withText); // the TextFile object made way for the wrapper

    // The test registers a class named File itself; an object of it in the variable makes
    // AssignFile choose kind 1 instead of the text kind 0.
    TKrellClassRec* fileClass = Core->ClassList->AddClass(90001, "File", "", "", 0, 0, true);
    Variant u = Assigned("u.bin", ScriptObjectToVariant(CreateInstance(fileClass, {})));
    TFileWrapper* untyped = GetFileWrapper(u);
    EXPECT_EQ(untyped->Kind, 1);
    // GetFileWrapper accepts both kinds, while FindTextFileWrapper gives null for an untyped file.
    // Rewrite works with either kind, but Eof insists on text.
    EXPECT_EQ(FindTextFileWrapper(u), nullptr);
    EXPECT_EQ(ErrorOf([&] { Call("Eof", u); }), "Incompatible types");
    Call("Rewrite", u);
    EXPECT_EQ(untyped->FileState.RecSize(), 128);
    EXPECT_TRUE(fs::exists(Folder.Path() / "u.bin"));
    // An untyped file is no text file: write takes it for a console value, which has no text.
    Core->OnPrint = [](TObject*, const std::string&) {};
    Variant x(std::string("x"));
    EXPECT_THAT(ErrorOf([&] { Call.On("write", {&u, &x}); }), testing::StartsWith("Could not convert variant"));
    Call.On("CloseFile", {&u});
    EXPECT_TRUE(VarIsEmpty(u));
    // This Variant still refers to the object that AssignFile replaced. The lookup finds nothing
    // live for it, so routines report incompatible types.
    EXPECT_EQ(FindLiveScriptObject(text), nullptr);
    EXPECT_EQ(ErrorOf([&] { Call("Eof", text); }), "Incompatible types");
}

TEST_F(PascalLibraryFiles, AFileWhoseObjectGoesWithoutCloseFileKeepsItsText)
{
    // Three files are left open with unflushed text, so each way of losing the object must write
    // the text out by itself.
    Variant swept = Assigned("swept.txt");
    Call("Rewrite", swept);
    Variant kept(std::string("kept"));
    Call.On("write", {&swept, &kept});
    Variant removed = Assigned("removed.txt");
    Call("Rewrite", removed);
    Call.On("writeln", {&removed, &kept});
    Variant freed = Assigned("freed.txt");
    Call("Rewrite", freed);
    Call.On("write", {&freed, &kept});

    // Removed by the program, swept with the run's objects, and with the engine core.
    Core->ScriptObjects->RemoveObject(FindLiveScriptObject(removed));
    EXPECT_EQ(Bytes("removed.txt"), "kept\r\n");
    // Sweeps the objects still registered, which covers both swept and freed; the Variants remain,
    // but no longer lead to a live object.
    Core->ScriptObjects->RemoveRunObjects();
    EXPECT_EQ(Bytes("swept.txt"), "kept");
    EXPECT_EQ(Bytes("freed.txt"), "kept");
    EXPECT_EQ(FindLiveScriptObject(freed), nullptr);

    Variant last = Assigned("last.txt");
    Call("Rewrite", last);
    Call.On("write", {&last, &kept});
    // Destroying the core ends the last wrapper. Call refers to that core, so it must not be used
    // after this point.
    Core.reset();
    EXPECT_EQ(Bytes("last.txt"), "kept");
}

} // namespace
} // namespace vx
