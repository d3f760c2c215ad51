// The object, persistence, colour and input binding units: what they register, against the golden written from
// their lists, and scripts that reach the filers, the object lists, the collections, the file hooks, the
// coordinates, the colours and the keyboard through them.
#include "engine/base/ApplicationFileIO.h"
#include "engine/base/GLColor.h"
#include "engine/base/GLCoordinates.h"
#include "engine/base/Keyboard.h"
#include "engine/base/PersistentClasses.h"
#include "engine/base/XCollection.h"
#include "engine/effects/GLSoundFileObjects.h"
#include "engine/effects/Joystick.h"
#include "script/bindings/BindingRegistry.h"
#include "rtl/ClassesStreams.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellRegistration.h"

#include "BindingTestSupport.h"

#include <gtest/gtest.h>

#include <tuple>

#include <map>
#include <memory>

namespace vx {
namespace {

// The golden is compared line by line with the dump of these units, so adding or dropping a name
// here also changes what the golden file must hold.
const std::vector<std::string> ObjectUnits = {
    "PersistentClasses_imp", "XCollection_imp", "ApplicationFileIO_imp", "BaseClasses_imp", "GLCoordinates_imp",
    "GLColor_imp",           "AsyncTimer_imp",  "Keyboard_imp",          "Joystick_imp",
};

// What a script's try..except caught, and what it printed.
struct TCaught {
    // Everything the run printed. Text printed before an exception comes first, then "caught" from
    // the except branch, so a bare "caught" means that the statements printed nothing before they
    // failed.
    std::string Printed;
    // Taken from the scripter's own Error object, because the script handles the exception and the
    // run itself can end with an empty Error.
    std::string Error;
};

// Wraps the statements in a try..except and runs them as a whole program. The vars argument is
// given without the word "var": RunCaught("r := X;", "r: T;") puts "var r: T;" before the begin,
// and an empty one leaves the section out. The run's own Error is not handed back, so a caller
// must check Printed for "caught" to know that the except branch was reached.
TCaught RunCaught(const std::string& statements, const std::string& vars = "")
{
    TCaught caught;
    const TPascalRun run =
        RunPascalProgram((vars.empty() ? "" : "var " + vars + "\n") + "begin\n  try\n    " + statements +
                             "\n  except\n    print 'caught';\n  end;\nend.",
                         nullptr, [&](TKrellBaseScripter& s) { caught.Error = s.Error->Description; });
    caught.Printed = run.Printed;
    return caught;
}

TEST(ObjectPersistenceBindings, RegistrationsMatchTheGolden)
{
    const std::vector<std::string> golden = SplitLines(ReadTextFile("golden/ObjectPersistenceBindings.txt"));
    const std::vector<std::string> dump = DumpOfUnits(ObjectUnits);
    // Two empty lists would pass the loop below without a single comparison, so an empty golden
    // has to fail here.
    ASSERT_FALSE(golden.empty());
    for (size_t i = 0; i < std::max(golden.size(), dump.size()); ++i)
        ASSERT_EQ(i < dump.size() ? dump[i] : "<end>", i < golden.size() ? golden[i] : "<end>") << "line " << i + 1;
}

TEST(ObjectPersistenceBindings, CountsOfEachUnit)
{
    // The lists' counts less the joystick's design-mode, position and axis types, which the engine's joystick unit
    // does not define.
    struct Row {
        const char* Unit;
        // The numbers of each row below follow this order. Arrays is one figure for three binding
        // kinds: array types, dynamic array types and aliases.
        int Classes, Methods, Properties, Routines, Constants, Types, Records, Arrays, Variables;
    } rows[] = {
        {"PersistentClasses_imp", 13, 102, 9, 2, 0, 0, 0, 1, 0},
        {"XCollection_imp", 3, 28, 4, 6, 1, 0, 0, 0, 0},
        {"ApplicationFileIO_imp", 2, 10, 1, 2, 0, 4, 0, 0, 2},
        {"BaseClasses_imp", 4, 8, 4, 0, 0, 1, 1, 0, 0},
        {"GLCoordinates_imp", 5, 34, 14, 0, 0, 1, 0, 1, 1},
        {"GLColor_imp", 2, 18, 7, 17, 0, 0, 1, 2, 1},
        {"AsyncTimer_imp", 1, 2, 0, 0, 1, 0, 0, 0, 0},
        {"Keyboard_imp", 0, 0, 0, 7, 2, 0, 0, 1, 1},
        {"Joystick_imp", 1, 3, 3, 0, 0, 4, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Unit);
        // A plain map rather than a const one, because operator[] supplies 0 for a kind that the
        // unit has no entry for, and the zeros in the rows rely on that.
        std::map<TBindingKind, int> c = CountsOfUnit(r.Unit);
        EXPECT_EQ(c[TBindingKind::Class], r.Classes);
        EXPECT_EQ(c[TBindingKind::Method], r.Methods);
        EXPECT_EQ(c[TBindingKind::Property], r.Properties);
        EXPECT_EQ(c[TBindingKind::Routine], r.Routines);
        EXPECT_EQ(c[TBindingKind::Constant], r.Constants);
        EXPECT_EQ(c[TBindingKind::RttiType], r.Types);
        EXPECT_EQ(c[TBindingKind::Record], r.Records);
        EXPECT_EQ(c[TBindingKind::ArrayType] + c[TBindingKind::DynamicArrayType] + c[TBindingKind::Alias], r.Arrays);
        EXPECT_EQ(c[TBindingKind::Variable], r.Variables);
    }
}

// A reader whose class no unit binds: scripts reach it through TVirtualReader's declarations.
class TUnboundReader : public TVirtualReader {
    VX_CLASS(TUnboundReader, TVirtualReader)
public:
    // There is no stream behind this reader; it can be built on null because its overrides return
    // fixed values and read nothing.
    TUnboundReader() : TVirtualReader(nullptr) {}
    void Read(void*, int32_t) override {}
    TValueType NextValue() override { return vaNull; }
    // The 5 is a marker. If a script's ReadInteger were sent to this override, 5 would be printed
    // in place of the "Abstract Error" that the test expects.
    int32_t ReadInteger() override { return 5; }
    bool ReadBoolean() override { return true; }
    std::string ReadString() override { return "x"; }
    Extended ReadFloat() override { return 0; }
    void ReadListBegin() override {}
    void ReadListEnd() override {}
    bool EndOfList() override { return true; }
};

TEST(ObjectPersistenceBindings, AbstractReadersRaiseAndConcreteOnesRead)
{
    RegisterClassType(TMemoryStream::StaticClass());
    TMemoryStream stream;
    {
        // The writer lives only in this block, so it is gone before the stream is rewound and
        // handed to the script's reader.
        TBinaryWriter writer(&stream);
        writer.WriteInteger(42);
        writer.WriteString("abc");
        writer.WriteBoolean(true);
    }
    // Writing left the position at the end of the data; without the rewind the script's reader
    // would start there and find nothing.
    stream.SetPosition(0);
    TUnboundReader unbound;
    // The quoted names are what the scripts call these objects. The table holds pointers, and
    // being declared after the objects it is destroyed before them.
    THostObjects objects({{"S", &stream}, {"Unbound", &unbound}});

    TCaught caught = RunCaught("print Unbound.ReadInteger;");
    EXPECT_EQ(caught.Printed, "caught");
    EXPECT_EQ(caught.Error, "Abstract Error");

    const TPascalRun run = RunPascalProgram("var r: TBinaryReader;\nbegin\n"
                                            "  r := TBinaryReader.Create(S);\n"
                                            "  print r.ReadInteger; print r.ReadString; print r.ReadBoolean;\n"
                                            "  r.Free;\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    // Print puts nothing between its values, so 42, abc and true run together. Expected strings
    // throughout these tests are read the same way, with spaces only where a script prints them.
    EXPECT_EQ(run.Printed, "42abctrue");

    // The abstract class itself is not made.
    caught = RunCaught("r := TVirtualReader.Create(S);", "r: TVirtualReader;");
    EXPECT_EQ(caught.Printed, "caught");
    EXPECT_EQ(caught.Error, "Cannot create an instance of TVirtualReader");
}

// NextValue peeks at the kind of the next value, as the stream's tag (binary) or type word (text) gives it, and
// leaves the position where it was; the kinds are the Classes unit's TValueType values.
TEST(ObjectPersistenceBindings, ReadersAnswerTheKindOfTheNextValue)
{
    RegisterClassType(TMemoryStream::StaticClass());
    TMemoryStream binary;
    TMemoryStream text;
    for (TStream* stream : {static_cast<TStream*>(&binary), static_cast<TStream*>(&text)}) {
        std::unique_ptr<TVirtualWriter> writer;
        // Both streams get the same values, so that one script can walk either; only the writer,
        // and with it the stored form, differs.
        if (stream == &binary)
            writer = std::make_unique<TBinaryWriter>(stream);
        else
            writer = std::make_unique<TTextWriter>(stream);
        writer->WriteInteger(5);
        // 5 fits in one byte and 1000 does not, which makes the binary form use two different tags
        // while the text form uses one type word for both.
        writer->WriteInteger(1000);
        writer->WriteString("abc");
        writer->WriteListBegin();
        writer->WriteBoolean(true);
        writer->WriteListEnd();
        stream->SetPosition(0);
    }
    TUnboundReader unbound;
    THostObjects objects({{"B", &binary}, {"T", &text}, {"Unbound", &unbound}});

    // Each value: its kind twice (the peek moves nothing), then the value read past.
    const std::string walk = "  print r.NextValue; print r.NextValue; print ' '; r.ReadInteger;\n"
                             "  print r.NextValue; print ' '; r.ReadInteger;\n"
                             "  k := r.NextValue; if k = vaString then print 'str '; r.ReadString;\n"
                             "  print r.NextValue; print ' '; r.ReadListBegin;\n"
                             "  print r.NextValue; print ' '; r.ReadBoolean;\n"
                             "  print r.NextValue = vaNull; print r.EndOfList; r.ReadListEnd; r.Free;\n";
    // Binary tags: 2 (vaInt8) for 5, 3 (vaInt16) for 1000, 6, 1, 9 and 0 at the list's end.
    TPascalRun run = RunPascalProgram("var r: TVirtualReader; k: TValueType;\nbegin\n  r := TBinaryReader.Create(B);\n" +
                                      walk + "end.");
    EXPECT_EQ(run.Error, "");
    // Read as: 22 is the kind of 5 peeked twice, 3 the kind of 1000, "str" the vaString branch, 1
    // the list's start, 9 the Boolean. The two trues are the null kind at the list's end and
    // EndOfList, both asked before ReadListEnd takes the end mark.
    EXPECT_EQ(run.Printed, "22 3 str 1 9 truetrue");
    // The walk has read every value and the end mark, so the reader must stand exactly at the end.
    // A peek that moved the position, or a read that took too little, would show here.
    EXPECT_EQ(binary.Position(), binary.Size());
    // Text type words: "Int" gives 4 (vaInt32) whatever the number, "{" 1, "Bool" with True 9, "}" 0.
    run = RunPascalProgram("var r: TVirtualReader; k: TValueType;\nbegin\n  r := TTextReader.Create(T);\n" + walk +
                           "end.");
    EXPECT_EQ(run.Error, "");
    // The same walk as above; only the integers differ, with 4 for both 5 and 1000.
    EXPECT_EQ(run.Printed, "44 4 str 1 9 truetrue");
    EXPECT_EQ(text.Position(), text.Size());

    // The kinds' ordinals are the filer's tag numbers.
    run = RunPascalProgram("begin print Ord(vaList); print ' '; print Ord(vaLString); print ' '; "
                           "print Ord(vaWString); print ' '; print Ord(vaUTF8String); end.");
    EXPECT_EQ(run.Printed, "1 12 18 20");

    // A reader that no unit binds answers through TVirtualReader's declaration, which is abstract.
    const TCaught caught = RunCaught("print Unbound.NextValue;");
    EXPECT_EQ(caught.Printed, "caught");
    EXPECT_EQ(caught.Error, "Abstract Error");
}

TEST(ObjectPersistenceBindings, ScriptWritersWriteWhatTheEngineReads)
{
    RegisterClassType(TMemoryStream::StaticClass());
    TMemoryStream stream;
    THostObjects objects({{"S", &stream}});
    // The opposite direction to the reader tests: the script fills the stream and the engine's own
    // reader takes it apart. The values carry no names, so they must be read in the order in which
    // they were written.
    const TPascalRun run = RunPascalProgram("var w: TTextWriter;\nbegin\n"
                                            "  w := TTextWriter.Create(S);\n"
                                            "  w.WriteInteger(-7); w.WriteString('text'); w.WriteFloat(0.5);\n"
                                            "  w.Free;\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    stream.SetPosition(0);
    TTextReader reader(&stream);
    EXPECT_EQ(reader.ReadInteger(), -7);
    EXPECT_EQ(reader.ReadString(), "text");
    // 0.5 has an exact binary form, so it can be compared for equality after the trip through
    // text.
    EXPECT_EQ(reader.ReadFloat(), 0.5);
}

// The list sorts with the script's compare function and tells the script of each object its reading makes.
TEST(ObjectPersistenceBindings, ListsSortAndReadThroughScriptRoutines)
{
    RegisterClassType(TMemoryStream::StaticClass());
    TMemoryStream stream;
    THostObjects objects({{"S", &stream}});
    // The loop adds lists of 5, 3 and 1 nils (i * 2 + 1 for i from 2 down to 0), the reverse of
    // the order wanted, so an untouched list would print 531. After Sort(ByCount) the counts read
    // 135. The sorted list is written to the stream before Sort(nil) is tried, so the second
    // script has three inner lists to read whatever that call does.
    TPascalRun run = RunPascalProgram(
        "var a, l: TPersistentObjectList; i: Integer; w: TBinaryWriter;\n"
        "function ByCount(item1, item2: TPersistentObjectList): Integer;\n"
        "begin Result := item1.Count - item2.Count; end;\n"
        "begin\n"
        "  l := TPersistentObjectList.Create;\n"
        "  for i := 2 downto 0 do begin a := TPersistentObjectList.Create; a.AddNils(i * 2 + 1); l.Add(a); end;\n"
        "  l.Sort(ByCount); for i := 0 to 2 do begin a := l[i]; print a.Count; end; print ' ';\n"
        "  w := TBinaryWriter.Create(S); l.WriteToFiler(w); w.Free;\n"
        "  try l.Sort(nil); except on E: Exception do print E.Message; end;\n"
        "  l.CleanFree; l.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "135 Invalid pointer");
    // The first script's writer left the position at the end; the second script reads the list
    // back from the start.
    stream.SetPosition(0);
    run = RunPascalProgram("var b: TPersistentObjectList; r: TBinaryReader;\n"
                           "procedure Made(Sender: TObject); begin print Sender.ClassName + ' '; end;\n"
                           "begin\n"
                           "  b := TPersistentObjectList.Create; r := TBinaryReader.Create(S);\n"
                           "  b.ReadFromFilerWithEvent(r, Made); r.Free; print b.Count; b.CleanFree; b.Free;\n"
                           "end.");
    EXPECT_EQ(run.Error, "");
    // Three names for the three inner lists. The outer list b was made by the script rather than
    // by the reading, and the nils inside the inner lists are no objects, so neither brings a
    // call. The final 3 is b.Count.
    EXPECT_EQ(run.Printed, "TPersistentObjectList TPersistentObjectList TPersistentObjectList 3");
}

// A script compare that is not a consistent order (every pair, an item with itself too, is "less", or "more") must
// not walk the sort off the list; one that changes the list ends the sort with an error, before the sort reads the
// places the list had.
TEST(ObjectPersistenceBindings, SortWithAnInconsistentScriptCompareStaysInTheList)
{
    // Each row holds the body of the compare function, the expected print and the expected start
    // of the error. A "3" says that the sort ended and the list still has its three items; where
    // the compare changes the list, the error ends the run before print l.Count, so nothing is
    // printed.
    for (const auto& [body, printed, error] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"Result := -1;", "3", ""},
             {"Result := 1;", "3", ""},
             {"l.Clear; Result := 0;", "", "The list was changed by the compare function of its sort"},
             {"l.Add(nil); Result := 0;", "", "The list was changed by the compare function of its sort"}}) {
        SCOPED_TRACE(body);
        // The list l is a variable of the program, not of a routine, so the body placed inside
        // Less can change the very list that is being sorted.
        TPascalRun run = RunPascalProgram(
            "var a, l: TPersistentObjectList; i: Integer;\n"
            "function Less(item1, item2: TPersistentObjectList): Integer; begin " +
            body +
            " end;\n"
            "begin\n"
            "  l := TPersistentObjectList.Create;\n"
            "  for i := 0 to 2 do begin a := TPersistentObjectList.Create; l.Add(a); end;\n"
            "  l.Sort(Less); print l.Count; l.CleanFree; l.Free;\n"
            "end.");
        EXPECT_EQ(run.Printed, printed);
        // Only the beginning of the run's error is compared, so whatever follows the message does
        // not matter. For the rows without an error, the printed 3 shows that the program went on
        // past the sort.
        EXPECT_EQ(run.Error.substr(0, error.size()), error) << run.Error;
    }
}

TEST(ObjectPersistenceBindings, EFilerExceptionCatchesWhatThePersistenceUnitRaises)
{
    // Both units register a class of the name; the definition list keeps one definition per name.
    int named = 0;
    // The global list holds definitions of several kinds, so the cast picks out the classes before
    // the names are compared.
    for (int32_t i = 0; i < GlobalDefinitionList->Count(); ++i)
        if (auto* c = dynamic_cast<const TKrellClassDefinition*>(GlobalDefinitionList->GetRecord(i));
            c != nullptr && c->Name == "EFilerException")
            ++named;
    EXPECT_EQ(named, 1);
    // Counted from the units' own records and not from the definition list: one registration in
    // each of the two units, against the single definition found above. If either unit stopped
    // registering the name, the check above could still pass but this one would not.
    int registrations = 0;
    for (const std::string unit : {"PersistentClasses_imp", "XCollection_imp"})
        for (const TBindingRecord& r : BindingUnitRecords(unit))
            registrations += r.Kind == TBindingKind::Class && r.Name == "EFilerException" ? 1 : 0;
    EXPECT_EQ(registrations, 2);

    // The on..do clause names the class that both units register, so it must resolve to the one
    // that the persistence unit raises. The message is built from the class reference and the
    // number passed in: "TPersistentObject", then " : unknown archive version ", then 9.
    const TPascalRun run = RunPascalProgram("begin\n"
                                            "  try\n"
                                            "    RaiseFilerException(TPersistentObject, 9);\n"
                                            "  except\n"
                                            "    on E: EFilerException do print E.Message;\n"
                                            "  end;\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "TPersistentObject : unknown archive version 9");
}

TEST(ObjectPersistenceBindings, ObjectListIndexesAreCheckedForScripts)
{
    TPersistentObjectList list;
    // These objects live on the stack, so no script may free them. The DeleteAndFree case below is
    // possible only because its index, 7, is refused before anything is freed.
    TPersistentObject a, b, c;
    list.Add(&a);
    list.Add(&b);
    list.Add(&c);
    TPersistentObjectList empty;
    THostObjects objects({{"L", &list}, {"E", &empty}, {"ItemB", &b}});
    struct Case {
        const char* Statement;
        // The message names the index that is out of range, which is not always an argument.
        // DeleteItems(1, 5) would reach 1 + 5 - 1 = 5. Insert takes 0 to 3 in a list of three, so
        // 4 is the first refused. On the empty list First asks for index 0, and Last for Count - 1
        // = -1.
        const char* Error;
    } cases[] = {
        {"print L.Items[3] = nil;", "List index out of bounds (3)"},
        {"L.Items[-1] := nil;", "List index out of bounds (-1)"},
        {"L.Delete(3);", "List index out of bounds (3)"},
        {"L.DeleteAndFree(7);", "List index out of bounds (7)"},
        {"L.DeleteItems(1, 5);", "List index out of bounds (5)"},
        {"L.Exchange(0, 5);", "List index out of bounds (5)"},
        {"L.Insert(4, nil);", "List index out of bounds (4)"},
        {"L.InsertNils(-1, 2);", "List index out of bounds (-1)"},
        {"L.Move(-1, 0);", "List index out of bounds (-1)"},
        {"print E.First = nil;", "List index out of bounds (0)"},
        {"E.Last := nil;", "List index out of bounds (-1)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Statement);
        const TCaught caught = RunCaught(k.Statement);
        EXPECT_EQ(caught.Printed, "caught");
        EXPECT_EQ(caught.Error, k.Error);
    }
    // A refused statement must change nothing: after all the cases the list still has its three
    // items, with the first and last in their places. The next script relies on that starting
    // order.
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Items(0), &a);
    EXPECT_EQ(list.Items(2), &c);

    // The edges themselves are taken: the end for an insertion, the last item for the others.
    const TPascalRun run = RunPascalProgram("begin\n"
                                            "  L.Insert(3, ItemB);\n"
                                            "  L.Exchange(0, 3);\n"
                                            "  L.Move(3, 1);\n"
                                            "  L.DeleteItems(2, 2);\n"
                                            "  print L.Count; print L.IndexOf(ItemB);\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    // Traced from a, b, c: Insert gives a, b, c, b; Exchange(0, 3) gives b, b, c, a; Move(3, 1)
    // takes a out and puts it at 1, giving b, a, b, c; DeleteItems(2, 2) leaves b, a. Count is
    // then 2 and ItemB is found at 0, hence "20".
    EXPECT_EQ(run.Printed, "20");
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0), &b);
    EXPECT_EQ(list.Items(1), &a);
}

TEST(ObjectPersistenceBindings, CollectionIndexesAreChecked)
{
    TXCollection collection(nullptr);
    THostObjects objects({{"X", &collection}});
    struct Case {
        // The collection is empty, so index 0 is already one past the end; the nil is refused for
        // its value and not for a position.
        const char* Statement;
        const char* Error;
    } cases[] = {
        {"print X.Items[0] = nil;", "List index out of bounds (0)"},
        {"X.Delete(0);", "List index out of bounds (0)"},
        {"X.Add(nil);", "Invalid pointer"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Statement);
        const TCaught caught = RunCaught(k.Statement);
        EXPECT_EQ(caught.Printed, "caught");
        EXPECT_EQ(caught.Error, k.Error);
    }
    const TPascalRun run = RunPascalProgram("begin\n  print X.Count; print cUnknownArchiveVersion + '|';\nend.");
    EXPECT_EQ(run.Error, "");
    // The 0 shows that the refused Add left nothing behind. The bar is printed straight after the
    // constant so that the space at its end can be seen in the comparison.
    EXPECT_EQ(run.Printed, "0Unknown archive version : |");
}

// Answers by name alone and never looks at the disk, so a script that gets true for one name and
// false for another shows that its call came through the hook.
bool ProbeExists(const std::string& fileName)
{
    return fileName == "probe.txt";
}

TEST(ObjectPersistenceBindings, TheFileHooksAreTheVariablesThemselves)
{
    // The hook is global to the program; its value is kept here and put back at the end of the
    // test.
    const TAFIOFileStreamExists before = vAFIOFileStreamExists;
    auto* hook =
        dynamic_cast<TKrellVariableDefinition*>(GlobalDefinitionList->FindDef("vAFIOFileStreamExists", dkVariable));
    // An assertion and not an expectation, since hook is dereferenced from here on. It also comes
    // before the hook is replaced, so leaving the test here needs no restoring.
    ASSERT_NE(hook, nullptr);
    // The definition must point at the engine's variable itself. Had it copied the value when the
    // unit registered, a function installed later would not be seen.
    EXPECT_EQ(hook->Address, reinterpret_cast<void*>(&vAFIOFileStreamExists));

    // Installed after the unit registered: the variable holds it, and the script's call goes through it.
    vAFIOFileStreamExists = &ProbeExists;
    Variant seen;
    // The script side sees the function pointer as an integer, so the expected value is the
    // function's address cast the same way.
    hook->GetVarValue(nullptr, seen);
    EXPECT_EQ(seen.AsInt64(), static_cast<int64_t>(reinterpret_cast<intptr_t>(&ProbeExists)));
    const TPascalRun run =
        RunPascalProgram("begin\n  print FileStreamExists('probe.txt'); print FileStreamExists('other.txt');\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "truefalse");
    // Without this, later tests in the same process would still be asking ProbeExists about their
    // files.
    vAFIOFileStreamExists = before;
}

TEST(ObjectPersistenceBindings, CoordinatesTakeTheirOverloads)
{
    TGLCoordinates3 position(nullptr);
    position.SetStyle(csVector);
    // Fives in all four places, so that a component which an overload fails to set stands out.
    // SetVector(1, 2) must bring both z and w to 0.
    position.SetVector(5, 5, 5, 5);
    THostObjects objects({{"P", &position}});
    TPascalRun run = RunPascalProgram("begin\n  P.SetVector(1, 2);\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(position.AsVector(), (TVector{1, 2, 0, 0}));

    run = RunPascalProgram("begin\n  P.SetVector(1, 2, 3);\n  print P.VectorLength;\nend.");
    EXPECT_EQ(run.Error, "");
    // The three-argument form fills z as well and again ends with w = 0, as the style is still
    // csVector.
    EXPECT_EQ(position.AsVector(), (TVector{1, 2, 3, 0}));

    run = RunPascalProgram("begin\n  P.Style := csPoint;\n  P.SetPoint(3, 0, 4);\n  print P.VectorLength; print ' '; "
                           "print P.MaxXYZ;\nend.");
    EXPECT_EQ(run.Error, "");
    // The length of (3, 0, 4) is the square root of 9 + 16, which is 5, and its largest component
    // is 4. The w of the point takes no part in the length.
    EXPECT_EQ(run.Printed, "5 4");
    // A point carries w = 1.
    EXPECT_EQ(position.AsVector(), (TVector{3, 0, 4, 1}));
}

TEST(ObjectPersistenceBindings, CoordinatesByVectorValue)
{
    TGLCoordinates3 position(nullptr);
    THostObjects objects({{"P", &position}});
    struct Case {
        const char* Statements;
        // Joined prints, as in "995": the copy's changed 99, then the object's own 5. In
        // "truefalse4" the vector equals (1, 2, 3, 4) before Translate and not after it, and the 4
        // is w, which Translate leaves alone although its argument has w = 1.
        const char* Printed;
        // What position holds after the script. For the AddScaledVector row: (1, 2, 3, 0) plus 2 *
        // (1, 1, 1, 1) is (3, 4, 5, 2), and adding 10 * (0, 0, 1) gives (3, 4, 15, 2). Fives mean
        // that the script must not have touched the object.
        TVector After;
    } cases[] = {
        // The script holds a copy: changing it leaves the object alone until it is written back.
        {"v := P.AsAffineVector; v[0] := 99; w := P.AsVector; print v[0]; print w[0];", "995", {5, 5, 5, 5}},
        // Written back as a vector, w becomes 0.
        {"P.AsAffineVector := AffineVectorMake(1, 2, 3);", "", {1, 2, 3, 0}},
        // The vector forms add to w, the affine ones leave it.
        {"P.SetVector(AffineVectorMake(1, 2, 3)); P.AddScaledVector(2, VectorMake(1, 1, 1, 1));\n"
         "  P.AddScaledVector(10, AffineVectorMake(0, 0, 1));",
         "",
         {3, 4, 15, 2}},
        {"P.SetVector(VectorMake(1, 2, 3, 4)); print P.Equals(VectorMake(1, 2, 3, 4));\n"
         "  P.Translate(VectorMake(1, 1, 1, 1)); print P.Equals(VectorMake(1, 2, 3, 4)); w := P.DirectVector; print "
         "w[3];",
         "truefalse4",
         {2, 3, 4, 4}},
        // One component at a time, through the setter (X) or straight into the vector (DirectW).
        {"P.SetVector(VectorMake(1, 2, 3, 4)); P.X := 7; P.DirectW := 9; print P.Y; print P.DirectZ; print P.W;",
         "239",
         {7, 2, 3, 9}},
        {"P.Style := csPoint; P.SetPoint(VectorMake(3, 0, 4, 7)); t := P.AsPoint2D; print t[0]; print t[1];",
         "30",
         {3, 0, 4, 1}},
        {"c := TGLCustomCoordinates.CreateInitialized(nil, VectorMake(1, 2, 3, 1), csPoint); w := c.AsVector;\n"
         "  print w[2]; print c.Style = csPoint; c.Free;",
         "3true",
         {5, 5, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        // The cases share one object, and some switch it to csPoint, so both the style and the
        // values are set again before each. The order of the cases then does not matter.
        position.SetStyle(csVector);
        position.SetVector(5, 5, 5, 5);
        // Every case gets the same variable section, whether it uses all the names or not, so the
        // rows hold statements only.
        const TPascalRun run = RunPascalProgram(
            std::string("var v: TAffineVector; w: TVector; t: TVector2f; c: TGLCustomCoordinates;\nbegin\n  ") +
            c.Statements + "\nend.");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
        EXPECT_EQ(position.AsVector(), c.After);
    }
}

TEST(ObjectPersistenceBindings, ColoursAndTheirChannels)
{
    TGLColor colour(nullptr);
    THostObjects objects({{"Col", &colour}});
    // Red sits in the lowest byte of a window colour, so $123456 splits into red $56 = 86, green
    // $34 = 52 and blue $12 = 18.
    const TPascalRun run = RunPascalProgram("begin\n"
                                            "  Col.SetColor(1, 0, 1);\n"
                                            "  print Col.AsWinColor; print ' ';\n"
                                            "  print GetRValue($123456); print ' '; print GetGValue($123456);\n"
                                            "  print ' '; print GetBValue($123456);\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    // Red and blue full: $FF + $FF0000.
    EXPECT_EQ(run.Printed, "16711935 86 52 18");
    // The script gave three channels and no alpha; the colour must end up opaque.
    EXPECT_EQ(colour.Alpha(), 1.0f);
}

// The colour's change event and the manager's name procedure call the script's routines.
TEST(ObjectPersistenceBindings, ColourEventsCallTheScript)
{
    // Two colours are made under one owner, c with the Changed routine and d without it, and each
    // is then given a new value. Named counts its calls in n, which has to equal the manager's
    // Count, so EnumColors must report each colour exactly once.
    const TPascalRun run = RunPascalProgram(
        "var o, c, d: TGLColor; n: Integer;\n"
        "procedure Changed(Sender: TObject); begin print 'changed '; end;\n"
        "procedure Named(const S: string); begin n := n + 1; if S = 'clrYellow' then print 'yellow '; end;\n"
        "begin\n"
        "  o := TGLColor.Create(nil);\n"
        "  c := TGLColor.CreateInitialized(o, VectorMake(1, 0.5, 0, 1), Changed); print c.Color[1]; print ' ';\n"
        "  c.Color := VectorMake(0, 1, 0, 1);\n"
        "  d := TGLColor.CreateInitialized(o, VectorMake(0, 0, 1, 1)); d.Color := VectorMake(1, 1, 1, 1);\n"
        "  ColorManager.EnumColors(Named); print n = ColorManager.Count;\n"
        "  c.Free; d.Free; o.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // The 0.5 comes before "changed", so creating c with a start value does not fire the event;
    // assigning Color does. The new value of d prints nothing, and "yellow" appears once.
    EXPECT_EQ(run.Printed, "0.5 changed yellow true");
}

TEST(ObjectPersistenceBindings, ColourVectorsByValue)
{
    TGLColor colour(nullptr);
    colour.SetColor(1, 0, 1);
    THostObjects objects({{"Col", &colour}});
    // Col.Color is read as a copy, so c[0] := 0.5 leaves the red at 1. ConvertRGBColor gets three
    // bytes and fills alpha with 1, hence "201" for blue 20 and alpha 1. The registered name is
    // found whatever its case, and once it is removed GetColorName falls back to the four values
    // with three decimals.
    const TPascalRun run = RunPascalProgram(
        "var c, w: TColorVector;\nbegin\n"
        "  c := Col.Color; c[0] := 0.5; w := Col.Color; print w[0]; print ' ';\n"
        "  Col.Color := VectorMake(0, 1, 0, 0.5);\n"
        "  print ConvertColorVector(VectorMake(1, 0, 0, 1)); print ' ';\n"
        "  c := ConvertWinColor($FF0000, 0.5); print c[0]; print c[2]; print c[3]; print ' ';\n"
        "  c := ConvertRGBColor([255, 0, 51]); print Round(c[2] * 100); print c[3]; print ' ';\n"
        "  RegisterColor('clrScriptProbe', VectorMake(0.25, 0.5, 0.75, 1));\n"
        "  print ColorManager.GetColorName(VectorMake(0.25, 0.5, 0.75, 1)); print ' ';\n"
        "  c := ColorManager.FindColor('CLRSCRIPTPROBE'); print c[2]; print ' ';\n"
        "  UnRegisterColor('clrScriptProbe'); print ColorManager.GetColorName(VectorMake(0.25, 0.5, 0.75, 1));\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // $FF0000 is blue in the window colour's byte order; 51 / 255 = 0.2.
    EXPECT_EQ(run.Printed, "1 255 010.5 201 clrScriptProbe 0.75 <0.250 0.500 0.750 1.000>");
    // Only the assignment of a whole vector reached the object; the change made to the copy before
    // it did not.
    EXPECT_EQ(colour.Color(), (TColorVector{0, 1, 0, 0.5f}));
}

TEST(ObjectPersistenceBindings, KeysByCharacterAndByCode)
{
    // Key states are shared by the whole process, so the test starts from none pressed and clears
    // them again when it is done.
    KeyboardClearKeyStates();
    KeyboardSetKeyState(CharToVirtualKeyCode('A'), true);
    // A character reaches the character form, which takes 'a' for the key A; the code 97 is another key.
    TPascalRun run = RunPascalProgram("begin\n  print IsKeyDown('a'); print IsKeyDown(97);\n"
                                      "  print IsKeyDown(CharToVirtualKeyCode('A')); print IsKeyDown(16);\nend.");
    EXPECT_EQ(run.Error, "");
    // In order: 'a' finds the pressed key A, 97 taken as a code does not, the code worked out from
    // 'A' does, and 16 has not been pressed yet.
    EXPECT_EQ(run.Printed, "truefalsetruefalse");
    KeyboardSetKeyState(16, true);
    // Asked again after 16 was set, so the script must see the live state and not that of the
    // first run. 'a' gives 65, the same code as 'A'.
    run = RunPascalProgram("begin\n  print IsKeyDown(16); print CharToVirtualKeyCode('a');\n"
                           "  KeyboardNotifyWheelMoved(-120);\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "true65");
    // The wheel movement reaches the engine's variable with its sign kept.
    EXPECT_EQ(vLastWheelDelta, -120);
    KeyboardClearKeyStates();
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// Raw bytes go through a script's record variable, as far as the record reaches.
TEST(ObjectPersistenceBindings, RawBytesThroughRecordVariables)
{
    RegisterClassType(TMemoryStream::StaticClass());
    TMemoryStream binary, text;
    TUnboundReader unbound;
    THostObjects objects({{"B", &binary}, {"T", &text}, {"Unbound", &unbound}});
    std::string error;
    // TRectangle is four Integers, 16 bytes. Attempt tries in turn one byte more than that (17), a
    // negative count, a plain Integer where a record is needed, and a reader whose Read is
    // abstract. Each is caught on its own, so w stays usable and the run goes on.
    const TPascalRun run = RunPascalProgram(
        "var r, q: TRectangle; n: Integer; w: TVirtualWriter; rd: TVirtualReader;\n"
        "procedure Attempt(k: Integer);\n"
        "begin\n"
        "  try\n"
        "    case k of 0: w.Write(r, 17); 1: w.Write(r, -1); 2: w.Write(n, 4); 3: Unbound.Read(q, 4); end;\n"
        "  except print ' refused'; end;\n"
        "end;\n"
        "begin\n"
        "  r.Left := 1; r.Top := -2; r.Width := 258; r.Height := 9;\n"
        "  w := TBinaryWriter.Create(B); w.Write(r, 12); Attempt(0); Attempt(1); Attempt(2); Attempt(3); w.Free;\n"
        "  w := TTextWriter.Create(T); w.Write(r, 4); w.Free;\n"
        "end.",
        nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, " refused refused refused refused");
    // The last of the four refusals is the abstract Read, so its message is the one the scripter
    // still holds.
    EXPECT_EQ(error, "Abstract Error");
    // Little-endian Integers 1, -2 and 258, nothing else; the text form is the first four bytes in hexadecimal.
    const auto* bytes = static_cast<const uint8_t*>(binary.Memory());
    // Exactly 12 bytes: the refused writes left none behind, and Write adds no tag of its own. -2
    // is stored as FE FF FF FF, and 258 = $0102 as 2, 1, 0, 0.
    EXPECT_EQ(std::vector<int>(bytes, bytes + binary.Size()),
              (std::vector<int>{1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 2, 1, 0, 0}));
    text.SetPosition(0);
    const std::string written(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
    // Looks for the digits anywhere in the text, so the check does not depend on what the text
    // form puts around them.
    EXPECT_NE(written.find("01000000"), std::string::npos) << written;

    // Read back: the binary reader fills the first 12 bytes and leaves Height, the text reader the first four.
    binary.SetPosition(0);
    text.SetPosition(0);
    const TPascalRun back = RunPascalProgram(
        "var q: TRectangle; rd: TVirtualReader;\nbegin\n"
        "  rd := TBinaryReader.Create(B); q.Height := 5; rd.Read(q, 12); rd.Free;\n"
        "  print q.Left; print q.Top; print q.Width; print q.Height;\n"
        "  rd := TTextReader.Create(T); q.Left := 0; rd.Read(q, 4); rd.Free; print ' '; print q.Left;\n"
        "end.");
    EXPECT_EQ(back.Error, "");
    // Left 1, Top -2 and Width 258 come from the stream. Height shows the 5 set beforehand and not
    // the 9 of the written record, because only 12 bytes were stored. The last 1 is Left, set to 0
    // and then read back from the text form.
    EXPECT_EQ(back.Printed, "1-22585 1");
}

// The list's room is handed out for reading: a routine may read the references, none may write over them, and
// once the room is gone the address is refused.
TEST(ObjectPersistenceBindings, TheObjectListsRoomIsReadOnly)
{
    TPersistentObjectList list;
    TPersistentObject a, b;
    list.Add(&a);
    list.Add(&b);
    THostObjects objects({{"L", &list}});
    // WordToIntegerArray(src, dst, 1) reads one Word from src and writes one Integer to dst, so
    // the order of the arguments decides how the list's room is used. Attempt(p, d) reads from it
    // and Attempt(w, p) would write into it. After Clear and Capacity := 0 the script's p still
    // holds the old address, which must no longer be accepted even for reading.
    const TPascalRun run = RunPascalProgram(
        "var p: Variant; w: array of Word; d: array of Integer;\n"
        "procedure Attempt(src, dst: Variant);\n"
        "begin try WordToIntegerArray(src, dst, 1); print ' taken'; except print ' refused'; end; end;\n"
        "begin\n"
        "  SetLength(w, 1); SetLength(d, 1); p := L.List;\n"
        "  Attempt(p, d); print ' '; print d[0]; Attempt(w, p);\n"
        "  L.Clear; L.Capacity := 0; Attempt(p, d); print ' '; print L.List;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // The low Word of the first reference.
    const auto low = static_cast<int>(reinterpret_cast<uintptr_t>(&a) & 0xFFFF);
    // The first reading is taken and yields the low Word; the writing and the reading through the
    // old address are refused. The 0 is L.List once the list has no room.
    EXPECT_EQ(run.Printed, " taken " + std::to_string(low) + " refused refused 0");
}

TEST(ObjectPersistenceBindings, TheCollectionsDestroyEventIsTheScriptsRoutine)
{
    // The first collection is freed while Gone is registered, the second after it was removed. The
    // script then registers Gone again and ends, which leaves the engine holding a routine of a
    // finished run.
    const TPascalRun run = RunPascalProgram("var x: TXCollection;\n"
                                            "procedure Gone(Sender: TObject); begin print ' gone'; end;\n"
                                            "begin\n"
                                            "  RegisterXCollectionDestroyEvent(Gone);\n"
                                            "  x := TXCollection.Create(nil); x.Free;\n"
                                            "  DeRegisterXCollectionDestroyEvent(nil);\n"
                                            "  x := TXCollection.Create(nil); x.Free;\n"
                                            "  RegisterXCollectionDestroyEvent(Gone);\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    // Printed once, for the first collection only. Passing nil to
    // DeRegisterXCollectionDestroyEvent was enough to remove Gone, so the argument need not match
    // what was registered.
    EXPECT_EQ(run.Printed, " gone");
    // The run is over: the routine the engine still holds does nothing.
    delete new TXCollection(nullptr);
    // Removes what the script left registered, so that collections destroyed in later tests do not
    // call it.
    DeRegisterXCollectionDestroyEvent(TNotifyEvent());
}

TEST(ObjectPersistenceBindings, UpdateAbleObjectsTellTheScriptOfChanges)
{
    // The first NotifyChange makes n 1. The one between BeginUpdate and EndUpdate is held back, so
    // 1 is printed, and EndUpdate delivers it, making 2. With the handler set to nil a further
    // NotifyChange leaves n at 2.
    const TPascalRun run =
        RunPascalProgram("var p, o: TGLUpdateAbleObject; n: Integer;\n"
                         "procedure Changed(Sender: TObject); begin n := n + 1; end;\n"
                         "begin\n"
                         "  p := TGLUpdateAbleObject.Create(nil); o := TGLUpdateAbleObject.Create(p);\n"
                         "  o.OnNotifyChange := Changed; o.NotifyChange(o);\n"
                         "  o.BeginUpdate; o.NotifyChange(o); print n; o.EndUpdate; print n;\n"
                         "  o.OnNotifyChange := nil; o.NotifyChange(o); print n;\n"
                         "  o.Free; p.Free;\n"
                         "end.");
    EXPECT_EQ(run.Error, "");
    // The values of n inside the update, after it, and after the handler was removed: 1, 2, 2.
    EXPECT_EQ(run.Printed, "122");
}

TEST(ObjectPersistenceBindings, DataFileCapabilitiesByClassAndInstance)
{
    // The base class reads only; the sound and model formats answer for their classes, named by reference or by an
    // object: WAV files and the engine's own meshes are also written. The abstract model file has no answer.
    RegisterClassType(TGLWAVFile::StaticClass());
    TGLWAVFile wav(nullptr);
    THostObjects objects({{"W", &wav}});
    // The first four questions go to the base class, to an object (W) and to a class by name. The
    // last compares with the empty set on purpose: a class without an answer must raise, since an
    // empty set returned in its place would print true.
    const TPascalRun run = RunPascalProgram("begin\n"
                                            "  print dfcRead in TDataFile.Capabilities;\n"
                                            "  print dfcWrite in TDataFile.Capabilities;\n"
                                            "  print ' '; print dfcWrite in W.Capabilities;\n"
                                            "  print dfcWrite in TGLGLSMVectorFile.Capabilities;\n"
                                            "  try print TVectorFile.Capabilities = []; except print ' refused'; end;\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "truefalse truetrue refused");
}

TEST(ObjectPersistenceBindings, ColoursAs32BitValuesAndAddresses)
{
    TGLColor colour(nullptr);
    colour.SetColor(1, 0.5f, 0, 1);
    THostObjects objects({{"Col", &colour}});
    // The 32-bit form runs alpha, red, green, blue from the highest byte. $80402010 gives red 64,
    // green 32, blue 16 and alpha 128, printed in vector order as 643216128. $FF0000FF is opaque
    // blue, so red, blue and alpha print 011. Green alone with alpha 0 is $0000FF00 = 65280.
    const TPascalRun run = RunPascalProgram(
        "var c: TColorVector;\nbegin\n"
        "  print Col.AsColor32; print ' ';\n"
        "  Col.AsColor32 := $80402010; c := Col.Color;\n"
        "  print Round(c[0] * 255); print Round(c[1] * 255); print Round(c[2] * 255); print Round(c[3] * 255);\n"
        "  c := Color32ToGLColor($FF0000FF); print ' '; print c[0]; print c[2]; print c[3];\n"
        "  print ' '; print GLColorToColor32(VectorMake(0, 1, 0, 0)); print ' '; print Col.AsAddress;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // $FF alpha, $FF red, 127.5 rounds to the even 128 ($80) green: $FFFF8000.
    const auto address = std::to_string(reinterpret_cast<intptr_t>(colour.AsAddress()));
    EXPECT_EQ(run.Printed, "4294934528 643216128 011 65280 " + address);
    // The address is the colour's four Singles, no more.
    EXPECT_NO_THROW(CheckBoundMemory(colour.AsAddress(), 4 * sizeof(float)));
    // Four Singles take 16 bytes, so 17 is the smallest size that must be refused.
    EXPECT_THROW(CheckBoundMemory(colour.AsAddress(), 4 * sizeof(float) + 1), EInvalidPointer);
}

TEST(ObjectPersistenceBindings, JoystickButtonsAreASet)
{
    TJoystick joystick(nullptr);
    // MM_JOY1MOVE is the message of the first joystick, so the object is tied to that one before
    // the messages are sent.
    joystick.SetJoystickID(jidJoystick1);
    // Two moves: the first only seeds the smoothing, the second reports buttons 1 and 3.
    joystick.HandleJoystickMessage(MM_JOY1MOVE, 0b0101, 0);
    // Each bit of the mask is one button, counted from the lowest: 0b0101 has bits 0 and 2 set,
    // which are buttons 1 and 3.
    joystick.HandleJoystickMessage(MM_JOY1MOVE, 0b0101, 0);
    THostObjects objects({{"J", &joystick}});
    // The comparison with a whole set also rules out any further button, which the two single
    // questions before it would not notice.
    const TPascalRun run = RunPascalProgram("begin\n"
                                            "  print jbButton1 in J.JoyButtons; print jbButton2 in J.JoyButtons;\n"
                                            "  print J.JoyButtons = [jbButton1, jbButton3];\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "truefalsetrue");
}

} // namespace
} // namespace vx
