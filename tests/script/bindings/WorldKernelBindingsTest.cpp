// The seven world-kernel binding units: what they register, against the golden written from their tables, and
// scripts that reach the kernel through them.
#include "kernel/CommonWinFunctions.h"
#include "kernel/SBaseFilesLibrary.h"
#include "kernel/SBaseMidiMakeEngine.h"
#include "kernel/SBaseScriptEngine.h"
#include "kernel/SThreadsObjectsTimers.h"
#include "rtl/ClassesStreams.h"
#include "script/core/KrellRegistration.h"
#include "script/core/KrellScriptObjects.h"
#include "script/bindings/ScriptBindingsUnits.h"

#include "BindingTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

namespace vx {
namespace {

// Both golden tests start from this list: the dump and the kind counts are taken over these names,
// so adding, dropping or renaming a unit here changes the golden file and the totals below
// together.
const std::vector<std::string> KernelUnits = {
    "SBaseFilesLibrary_imp", "STVclsLibraryStore_imp",    "SBaseScriptEngine_imp",   "CommonWinFunctions_imp",
    "SBaseZIP_imp",          "SThreadsObjectsTimers_imp", "SBaseMidiMakeEngine_imp",
};

TEST(WorldKernelBindings, RegistrationsMatchTheGolden)
{
    const std::vector<std::string> golden = SplitLines(ReadTextFile("golden/WorldKernelBindings.txt"));
    const std::vector<std::string> dump = DumpOfUnits(KernelUnits);
    // An empty golden must stop the test here: with an empty dump beside it the loop below would
    // not run once, and the test would pass without comparing anything.
    ASSERT_FALSE(golden.empty());
    // The loop runs to the longer of the two lists, so a missing or surplus tail shows up as
    // "<end>" against a real line. The assertion stops at the first difference, because one
    // inserted line shifts every line after it and the rest would be noise.
    for (size_t i = 0; i < std::max(golden.size(), dump.size()); ++i)
        ASSERT_EQ(i < dump.size() ? dump[i] : "<end>", i < golden.size() ? golden[i] : "<end>") << "line " << i + 1;
}

TEST(WorldKernelBindings, CountsOfTheSevenUnits)
{
    // Indexing the map creates a missing kind with the value 0, so a kind that no unit registers
    // fails its expectation below as a plain 0.
    std::map<TBindingKind, int> counts;
    for (const std::string& unit : KernelUnits)
        for (const TBindingRecord& r : BindingUnitRecords(unit))
            ++counts[r.Kind];
    // Beside the tables' members, the files library registers the collection classes' members (two classes, 11
    // methods, 6 properties through 10 accessors) and the operating-system unit the string list's (one class, 18
    // methods, 9 properties through 16 accessors), as no earlier unit does.
    EXPECT_EQ(counts[TBindingKind::Class], 11 + 2 + 1);
    // The sums keep the sources apart: the first number comes from the units' own tables, the
    // others from the collection and string list members they bring along, here 83 + 11 + 18 =
    // 112. A changed table should alter only its own term.
    EXPECT_EQ(counts[TBindingKind::Method], 83 + 11 + 18);
    EXPECT_EQ(counts[TBindingKind::Property], 20 + 6 + 9);
    // Readers and writers are counted together, since a property may have one or both: the
    // collection classes' 6 properties take 10 accessors, and the string list's 9 take 16.
    EXPECT_EQ(counts[TBindingKind::Reader] + counts[TBindingKind::Writer], 27 + 10 + 16);
    EXPECT_EQ(counts[TBindingKind::Routine], 36);
    // The 16 of the tables and SW_SHOW, ExecuteFile's default.
    EXPECT_EQ(counts[TBindingKind::Constant], 17);
    EXPECT_EQ(counts[TBindingKind::RttiType], 12);
    EXPECT_EQ(counts[TBindingKind::Variable], 1);

    const TTypeInfo* instrument = TypeInfoFor<TMGInstrument>();
    // The size is asserted before the names are indexed. 128 melodic sounds (0 to 127) are
    // followed by 175 - 128 = 47 percussion sounds, and the two names below pin the border between
    // the groups, where a lost or doubled entry would show.
    ASSERT_EQ(instrument->EnumNames.size(), 175u);
    EXPECT_EQ(instrument->EnumNames[127], "mgGunshot");
    EXPECT_EQ(instrument->EnumNames[128], "mgAcousticBassDrum");
    const TTypeInfo* percentage = FindTypeInfo("TMGPercentage");
    ASSERT_NE(percentage, nullptr);
    EXPECT_EQ(percentage->MinValue, 0);
    EXPECT_EQ(percentage->MaxValue, 100);
    // The variable is the kernel's global itself, and IsScriptFileFormat carries its directive.
    const auto* variable =
        dynamic_cast<TKrellVariableDefinition*>(GlobalDefinitionList->FindDef("OpSystem", dkVariable));
    ASSERT_NE(variable, nullptr);
    // The address compared is that of the pointer variable, not of the object it points to, so a
    // script reading OpSystem sees whatever the kernel's global holds at that moment.
    EXPECT_EQ(variable->Address, static_cast<void*>(&OpSystem));
    // The method is searched by its full name over the whole global list, because the class is
    // part of what must match. The loop does not break, so the last match would be the one
    // examined.
    const TKrellMethodDefinition* virtualMethod = nullptr;
    for (int32_t i = 0; i < GlobalDefinitionList->Count(); ++i)
        if (auto* m = dynamic_cast<TKrellMethodDefinition*>(GlobalDefinitionList->GetRecord(i));
            m != nullptr && m->GetFullName() == "TBaseScriptEngine.IsScriptFileFormat")
            virtualMethod = m;
    ASSERT_NE(virtualMethod, nullptr);
    EXPECT_NE(virtualMethod->Flags & dfVirtual, 0);
}

TEST(WorldKernelBindings, FilesScriptsCopyIntoItemsAndReadStreams)
{
    // The two items differ in name, content and store mode, so each value found in the target
    // afterwards can only have come from the source item.
    TBaseFilesLibrary target(nullptr);
    TBaseFilesLibrary source(nullptr);
    TxFile* kept = target.Files()->Add();
    kept->SetName("a.txt");
    TStringStream oldText("old");
    kept->LoadFromStream(oldText);
    TxFile* given = source.Files()->Add();
    given->SetName("b.txt");
    TStringStream newText("the new content");
    given->LoadFromStream(newText);
    given->SetStoreMode(smZipMax);
    THostObjects objects({{"Target", &target}, {"Source", &source}});

    TPascalRun run = RunPascalProgram("begin\n"
                                      "  Target.Files.Items[0] := Source.Files.Items[0];\n"
                                      "  print Target.Files[0].Name;\n"
                                      "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "b.txt");
    ASSERT_EQ(target.Files()->Count(), 1);
    // Same pointer as before the script: the assignment to Items[0] copied the source's values
    // into the existing item and did not put the source's object in its place. Host code holding
    // the item may therefore keep its pointer.
    EXPECT_EQ(target.Files()->Items(0), kept);
    EXPECT_EQ(kept->Name(), "b.txt");
    EXPECT_EQ(kept->StoreMode(), smZipMax);

    // Reading AsStream stores the item uncompressed.
    run = RunPascalProgram("var s: Variant;\nbegin\n"
                           "  s := Target.Files[0].AsStream;\n"
                           "  print Target.Files[0].StoreMode = smStore;\n"
                           "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "true");
    EXPECT_EQ(kept->StoreMode(), smStore);
    // The stored bytes equal the plain text although the item was in smZipMax before the read, so
    // the content itself was unpacked and not just the mode flag changed.
    EXPECT_EQ(kept->StoredBytes(), "the new content");

    // The collection's own range check answers a bad index.
    std::string error;
    // The script handles the error itself, so its text is taken from the scripter in the callback,
    // which runs after the script's body while the scripter still exists. With one item in the
    // collection, index 100 is far outside the range.
    run =
        RunPascalProgram("begin\n  try\n    print Target.Files[100].Name;\n  except\n    print 'caught';\n  end;\nend.",
                         nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
    EXPECT_EQ(run.Printed, "caught");
    EXPECT_EQ(error, "List index out of bounds (100)");
}

TEST(WorldKernelBindings, CollectionMembersReachTheFilesCollection)
{
    TBaseFilesLibrary library(nullptr);
    TCollection plain(TCollectionItem::StaticClass());
    // No pointer needs keeping: the constructor enters the item into the collection, which is why
    // the script later finds Plain.Items[0] and a count of 1. Its class is not TxFile, which makes
    // it the wrong kind for the files collection.
    new TCollectionItem(&plain);
    THostObjects objects({{"Lib", &library}, {"Plain", &plain}});
    std::string error;
    // The printed groups are, in order: the count; the indexes of a and c; the three IDs and the
    // lookup by ID; the effect of writing Index; ownership and the count after Delete. Then come
    // two refused changes, with the unchanged counts 2 and 1, and last a read outside the range.
    const TPascalRun run =
        RunPascalProgram("var a, b, c: TxFile;\nbegin\n"
                         "  a := Lib.Files.Add; a.Name := 'a';\n"
                         "  b := Lib.Files.Add; b.Name := 'b';\n"
                         "  c := Lib.Files.Insert(0); c.Name := 'c';\n"
                         "  print Lib.Files.Count; print ' '; print a.Index; print c.Index; print ' ';\n"
                         "  print a.ID; print b.ID; print c.ID; print ' '; print Lib.Files.FindItemID(1) = b;\n"
                         "  b.Index := 0; print Lib.Files.Items[0] = b; print ' ';\n"
                         "  print a.Collection = Lib.Files; Lib.Files.Delete(2); print Lib.Files.Count; print ' ';\n"
                         "  try\n    Lib.Files.Insert(5);\n  except\n    print 'insert';\n  end;\n"
                         "  try\n    Plain.Items[0].Collection := Lib.Files;\n  except\n    print 'moved';\n  end;\n"
                         "  print Lib.Files.Count; print Plain.Count; print ' ';\n"
                         "  try\n    print Lib.Files.Items[5] = nil;\n  except\n    print 'caught';\n  end;\n"
                         "end.",
                         nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
    EXPECT_EQ(run.Error, "");
    // c was put first (c, a, b); IDs count additions, so 1 is b; b moved to 0 (b, c, a); deleting place 2 takes a.
    EXPECT_EQ(run.Printed, "3 10 012 truetrue true2 insertmoved21 caught");
    // Several errors are caught in this script; the description left in the scripter is that of
    // the last one, the read of Items[5].
    EXPECT_EQ(error, "List index out of bounds (5)");
    // The count is asserted first because the two lines below index the collection directly.
    ASSERT_EQ(library.Files()->Count(), 2);
    EXPECT_EQ(static_cast<TxFile*>(library.Files()->Items(0))->Name(), "b");
    EXPECT_EQ(static_cast<TxFile*>(library.Files()->Items(1))->Name(), "c");
}

// A string list of three fixed lines whose members trust the places they are given, as a list outside the library
// may: what reaches it must already be checked.
class TFixedLines : public TStrings {
public:
    // Two lines have a name and a value and the last has no '=', so the same data serves the tests
    // of Names, Values and ValueFromIndex and the tests of places.
    std::vector<std::string> Lines{"x=1", "y=2", "z"};
    // A bad index that got this far would throw the standard library's own out-of-range exception,
    // whose text differs from the "List index out of bounds" message the refusals below demand.
    std::string Get(int index) const override { return Lines.at(static_cast<size_t>(index)); }
    int GetCount() const override { return static_cast<int>(Lines.size()); }
    void Put(int index, const std::string& s) override { Lines.at(static_cast<size_t>(index)) = s; }
    void Insert(int index, const std::string& s) override
    {
        // The clamp hides a bad place instead of reporting it: Insert(4, 'w') on three lines would
        // become an append at 3. A caller that skipped its check would thus change the list
        // silently, and the comparison of the lines would reveal it.
        Lines.insert(Lines.begin() + std::clamp<int>(index, 0, GetCount()), s);
    }
    // Clamped in the same way: Delete(3) on three lines would remove "z" at place 2 without
    // complaint.
    void Delete(int index) override { Lines.erase(Lines.begin() + std::clamp<int>(index, 0, GetCount() - 1)); }
    void Clear() override { Lines.clear(); }
};

TEST(WorldKernelBindings, StringListMembersFromScripts)
{
    RegisterClassType(TMemoryStream::StaticClass());
    TStringList list;
    TFixedLines fixed;
    TMemoryStream stream;
    THostObjects objects({{"L", &list}, {"F", &fixed}, {"Stream", &stream}});
    const TPascalRun run = RunPascalProgram(
        "begin\n"
        "  L.Add('b'); L.Append('c'); L.Insert(0, 'a'); print L.Count; print L.IndexOf('c'); print ' ';\n"
        "  L.Strings[1] := 'B'; print L.Strings[1]; L.Exchange(0, 2); L.Move(0, 1); print L.CommaText; print ' ';\n"
        "  L.Delete(0); L.AddStrings(F); print L.Count; print L.Values['y']; print L.Names[2];\n"
        "  print L.ValueFromIndex[3]; L.Values['x'] := '9'; print L.Strings[2]; print ' ';\n"
        "  L.SaveToStream(Stream); L.Clear; print L.Count;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // a, B, c -> Exchange(0, 2): c, B, a -> Move(0, 1): B, c, a; less B, with F's three lines: c, a, x=1, y=2, z.
    EXPECT_EQ(run.Printed, "32 BB,c,a 52x2x=9 0");
    // Saving leaves the position behind the last byte written, and loading reads from the current
    // position, so the stream has to be rewound between the two scripts.
    stream.SetPosition(0);
    const TPascalRun again =
        RunPascalProgram("begin\n"
                         "  L.LoadFromStream(Stream); print L.Strings[4]; print L.Count; print ' ';\n"
                         "  L.Text := 'p'#13#10'q'; print L.Count; print L.IndexOfName('y');\n"
                         "end.");
    EXPECT_EQ(again.Error, "");
    EXPECT_EQ(again.Printed, "z5 2-1");
    // The text was set without a final line break, yet reading it back ends every line with one,
    // the last included.
    EXPECT_EQ(list.Text(), "p\r\nq\r\n");

    // The places reaching the list outside the library are checked first, and the list is left as it was.
    const std::pair<const char*, const char*> refusals[] = {
        {"print F.Strings[3];", "(3)"}, {"F.Strings[-1] := 'w';", "(-1)"},    {"print F.Names[7];", "(7)"},
        {"F.Delete(3);", "(3)"},        {"F.Exchange(0, 3);", "(3)"},         {"F.Move(3, 0);", "(3)"},
        {"F.Insert(4, 'w');", "(4)"},   {"print F.Objects[3] = nil;", "(3)"},
    };
    // Every refusal runs as a script of its own, so one error cannot keep the next call from being
    // tried. With three lines the valid places are 0 to 2, but Insert also accepts 3 as the end,
    // which is why its case uses 4.
    for (const auto& [call, place] : refusals) {
        SCOPED_TRACE(call);
        std::string error;
        RunPascalProgram(std::string("begin\n  ") + call + "\nend.", nullptr,
                         [&](TKrellBaseScripter& s) { error = s.Error->Description; });
        EXPECT_EQ(error, std::string("List index out of bounds ") + place);
        // The message alone would not prove that the check came first; the unchanged lines show
        // that nothing was written, moved or removed before the refusal.
        EXPECT_EQ(fixed.Lines, (std::vector<std::string>{"x=1", "y=2", "z"}));
    }
}

TEST(WorldKernelBindings, ScriptEngineAccessorsWriteOnlyWhatIsWritable)
{
    TBaseScriptEngine engine(nullptr);
    THostObjects objects({{"Eng", &engine}});
    // The output "truebegin end.true2000" joins four prints: the type read back, the text read
    // back, the status and the version constant. Assigning ScriptText alone leaves the status at
    // ssEmpty, as nothing has been run.
    TPascalRun run = RunPascalProgram("begin\n"
                                      "  Eng.ScriptType := sExtension;\n"
                                      "  print Eng.ScriptType = sExtension;\n"
                                      "  Eng.ScriptText := 'begin end.';\n"
                                      "  print Eng.ScriptText;\n"
                                      "  print Eng.Status = ssEmpty;\n"
                                      "  print ScriptEngineVersion;\n"
                                      "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "truebegin end.true2000");
    EXPECT_EQ(engine.ScriptType, sExtension);
    EXPECT_EQ(engine.ScriptText, "begin end.");

    // Status can be read but not assigned from a script. The test asks for some error and an
    // unchanged status, and leaves the wording of the message open.
    run = RunPascalProgram("begin\n  Eng.Status := ssReady;\nend.");
    EXPECT_NE(run.Error, "");
    EXPECT_EQ(engine.Status(), ssEmpty);
}

// The engine's three events take script routines; the engine fires them with its own arguments.
TEST(WorldKernelBindings, ScriptEngineEventsCallTheScriptsRoutines)
{
    TBaseScriptEngine engine(nullptr);
    // The name gives the Sender argument something to print: "line12E1" shows that both the line
    // number and the object arrived in the script's routine.
    engine.SetName("E1");
    THostObjects objects({{"Eng", &engine}});
    // An assigned event compares as unequal to nil and a cleared one as equal, hence "truetrue".
    // Err is assigned again afterwards, since the callback fires OnError and needs a handler
    // there. The callback runs after the script's body but before the handlers are taken off the
    // engine.
    const TPascalRun run = RunPascalProgram(
        "procedure Line(Sender: TObject; LineNo: Integer); begin print 'line' + IntToStr(LineNo) + Sender.Name; end;\n"
        "procedure Stop(Sender: TObject; LineNo, LastPos: Integer);\n"
        "begin print ' stop' + IntToStr(LineNo) + ',' + IntToStr(LastPos); end;\n"
        "procedure Err(Sender: TObject; aErrorType: Integer); begin print ' error' + IntToStr(aErrorType); end;\n"
        "begin\n  Eng.OnExecuteLine := Line; Eng.OnStopRunAtLine := Stop; Eng.OnError := Err;\n"
        "  print Eng.OnError <> nil; Eng.OnError := nil; print Eng.OnError = nil; Eng.OnError := Err; print ' ';\n"
        "end.",
        nullptr, [&](TKrellBaseScripter&) {
            engine.OnExecuteLine(&engine, 12);
            engine.OnStopRunAtLine(&engine, 4, 5);
            engine.OnError(&engine, 3);
        });
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "truetrue line12E1 stop4,5 error3");
    // The script's run is over: its routines are no longer the engine's handlers.
    EXPECT_FALSE(engine.OnExecuteLine.Assigned());
    EXPECT_FALSE(engine.OnError.Assigned());
}

// A script host that publishes itself and another engine to its scripts, as the world's script host does.
class TPublishingEngine : public TBaseScriptEngine {
    VX_CLASS(TPublishingEngine, TBaseScriptEngine)
public:
    using TBaseScriptEngine::TBaseScriptEngine;
    // Borrowed, not owned. It has to be set before the engine runs a script, because
    // RegisterHostObjects passes it on as it stands.
    TBaseScriptEngine* Other = nullptr;
    void RegisterHostObjects() override
    {
        AddHostObject(this, "Eng");
        AddHostObject(Other, "Other");
    }
};

// A script that gives its own host a run order would reset the scripter it runs in: refused, nothing changes.
// Another engine takes the order.
TEST(WorldKernelBindings, AScriptCannotGiveItsOwnHostARunOrder)
{
    TPublishingEngine engine(nullptr);
    TBaseScriptEngine other(nullptr);
    other.ScriptText = "begin\nend.";
    engine.Other = &other;
    // The script first runs the other engine and then gives the order to its own host, so the
    // refusal is seen to depend on which engine is addressed, not on scripts giving orders at all.
    for (const char* order : {"Eng.Run", "Eng.RunToLine(2)", "Eng.TraceInto", "Eng.StepOver", "Eng.Clear"}) {
        SCOPED_TRACE(order);
        const std::string text = std::string("begin\n  Other.Run;\n  ") + order + ";\nend.";
        engine.ScriptText = text;
        engine.Run();
        EXPECT_EQ(engine.ErrorDescription, "Script engine is running");
        // The refused order is not recorded as the last one: it is still the soRun of the host's
        // own Run call.
        EXPECT_EQ(static_cast<int>(engine.LastRunOrder()), static_cast<int>(soRun));
        // The text matters most for Eng.Clear, which would otherwise have emptied the script while
        // it was executing.
        EXPECT_EQ(engine.ScriptText, text);
        EXPECT_EQ(other.Status(), ssRunOK);
    }
}

// Records the thread its handler ran on.
class TThreadProbe : public TObject {
    VX_CLASS(TThreadProbe, TObject)
public:
    void Executed(TObject* /*sender*/) { Ran = std::this_thread::get_id(); }
    // A default id stands for no thread at all, so if the handler is never called the comparison
    // with the current thread fails.
    std::thread::id Ran;
};

TEST(WorldKernelBindings, ExecuteRunsTheHandlerOnTheCallingThread)
{
    TVDEThread thread(nullptr);
    TThreadProbe probe;
    thread.OnExecute = MakeMethod<&TThreadProbe::Executed>(&probe);
    THostObjects objects({{"Th", &thread}});
    const TPascalRun run = RunPascalProgram("begin\n  Th.Execute;\nend.");
    EXPECT_EQ(run.Error, "");
    // Execute is a direct call here: the handler has finished by the time the script ends, and the
    // probe can be read without any waiting or locking.
    EXPECT_EQ(probe.Ran, std::this_thread::get_id());
    EXPECT_FALSE(thread.Active());
}

TEST(WorldKernelBindings, MidiDefaultsAreWhatClearResetsTo)
{
    TMidiMakeEngine midi(nullptr);
    THostObjects objects({{"Midi", &midi}});
    // The start "false14" is SustainDef false, LoopsDef 1 and OctaveDef 4. Octave 7 and Loops 9
    // therefore differ from their defaults, and the "true" after Clear means a real reset. The
    // final 174 is the last ordinal of the 175 instrument names.
    const TPascalRun run = RunPascalProgram("begin\n"
                                            "  print SustainDef; print LoopsDef; print OctaveDef;\n"
                                            "  Midi.Octave := 7; Midi.Loops := 9; Midi.Volume := 3;\n"
                                            "  Midi.Clear;\n"
                                            "  print (Midi.Octave = OctaveDef) and (Midi.Loops = LoopsDef) and\n"
                                            "    (Midi.Volume = VolumeDef) and (Midi.Sustain = SustainDef);\n"
                                            "  print Midi.IsPlaying;\n"
                                            "  print Ord(mgOpenTriangle);\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "false14truefalse174");
}

TEST(WorldKernelBindings, OpSystemAndTheStreamRoutines)
{
    // The variable reads the kernel's global: the object the script host publishes as "OpSystem".
    TObject* read = nullptr;
    THostObjects host({{"HostOpSystem", OpSystem}});
    TPascalRun run = RunPascalProgram(
        "begin\n  print HostOpSystem.DirMakeGoodEndPath('dir');\nend.", nullptr, [&](TKrellBaseScripter& s) {
            auto* variable =
                dynamic_cast<TKrellVariableDefinition*>(GlobalDefinitionList->FindDef("OpSystem", dkVariable));
            // A failed assertion leaves only this lambda, not the test. The pointer read then
            // stays null and the comparison after the run fails as well.
            ASSERT_NE(variable, nullptr);
            Variant v;
            variable->GetVarValue(&s, v);
            // The script value is a wrapper around the host object; only if a live wrapper is
            // found is the instance behind it compared with the kernel's pointer.
            if (TKrellScriptObject* object = FindLiveScriptObject(v))
                read = object->GetInstance();
        });
    EXPECT_EQ(run.Printed, "dir/");
    EXPECT_EQ(read, OpSystem);

    // The streams' classes, which the run-time library's binding declares.
    RegisterClassType(TStringStream::StaticClass());
    RegisterClassType(TMemoryStream::StaticClass());
    TStringStream input("a text that is compressed and comes back again, again and again");
    TMemoryStream packed;
    TMemoryStream output;
    THostObjects objects({{"InS", &input}, {"Packed", &packed}, {"OutS", &output}});
    run = RunPascalProgram("begin\n  CompressStream(InS, Packed);\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_GT(packed.Size(), 0);
    // Compression has left the stream at its end; without the rewind the decompressing script
    // would start reading there.
    packed.SetPosition(0);
    run = RunPascalProgram("begin\n  DecompressStream(Packed, OutS);\nend.");
    EXPECT_EQ(run.Error, "");
    // The stream's memory is plain bytes without a terminating zero, so the string is built with
    // an explicit length.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(output.Memory()), static_cast<size_t>(output.Size())),
              input.DataString());

    // Nil streams end in an error, not in the kernel routine.
    std::string error;
    run = RunPascalProgram("begin\n  try CompressStream(nil, Packed); except print 'caught'; end;\nend.", nullptr,
                           [&](TKrellBaseScripter& s) { error = s.Error->Description; });
    EXPECT_EQ(run.Printed, "caught");
    EXPECT_EQ(error, "Invalid pointer");
}

} // namespace
} // namespace vx
