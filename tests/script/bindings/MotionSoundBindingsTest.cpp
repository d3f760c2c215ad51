// The sound, behaviour, movement, navigator, simple-navigation and time-event binding units: what they register,
// against the golden written from their lists, and scripts that build paths, drive them with the cadencer, reach
// behaviours through either overload and read and replace time events by index.
#include "engine/objects/GLNodes.h"
#include "rtl/ClassesStreams.h"
#include "rtl/MainLoop.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellRegistration.h"

#include "BindingTestSupport.h"
#include "script/bindings/BindingRegistry.h"
#include "MotionBindingFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

namespace vx {
namespace {

// Tests the script bindings from two sides: what the listed units register, held against a stored
// listing and a table of counts, and what small Pascal programs see when they use live engine
// objects. A script test typically builds a rig, lends its objects to the program by name through
// THostObjects, and compares everything the program printed, run together into one string.
// Failures a script handles itself go through RunCatching, which hands back the message
// separately. The sound error flag is shared by the whole process, so the last test puts it back
// after changing it.
const std::vector<std::string> MotionUnits = {"GLSound_imp",     "GLBehaviours_imp",       "GLMovement_imp",
                                              "GLNavigator_imp", "GLSimpleNavigation_imp", "GLTimeEventsMgr_imp"};

// A kind the unit does not register gets no entry in the map. Callers therefore look kinds up with
// operator[] on their own non-const copy, which turns a missing kind into 0.
std::map<TBindingKind, int> CountsOf(const std::string& unit)
{
    std::map<TBindingKind, int> counts;
    for (const TBindingRecord& r : BindingUnitRecords(unit))
        ++counts[r.Kind];
    return counts;
}

// Needed when the script's own except block swallows the failure and prints a word in its place:
// the callback copies the scripter's error description out. The string is written nowhere else, so
// pass it in empty, or an old message could satisfy a later search.
TPascalRun RunCatching(const std::string& text, std::string& error)
{
    return RunPascalProgram(text, nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
}

TEST(MotionSoundBindings, RegistrationsMatchTheGolden)
{
    const std::vector<std::string> golden = SplitLines(ReadTextFile("golden/MotionSoundBindings.txt"));
    const std::vector<std::string> dump = DumpOfUnits(MotionUnits);
    // Without this guard an empty golden and an empty dump would agree, the loop below would not
    // run once and the test would pass having compared nothing.
    ASSERT_FALSE(golden.empty());
    for (size_t i = 0; i < std::max(golden.size(), dump.size()); ++i)
        ASSERT_EQ(i < dump.size() ? dump[i] : "<end>", i < golden.size() ? golden[i] : "<end>") << "line " << i + 1;
}

TEST(MotionSoundBindings, CountsOfEachUnit)
{
    // The lists' counts; GLSimpleNavigation_imp registers the TShiftState its Add takes.
    struct Row {
        const char* Unit;
        // The rows below are filled by position, so this order must match their columns.
        // GLSound_imp with 9, 38, 7, 4, 0, 3, 1 means nine classes, 38 methods, seven properties,
        // four routines, no constants, three types and one variable.
        int Classes, Methods, Properties, Routines, Constants, Types, Variables;
    } rows[] = {
        {"GLSound_imp", 9, 38, 7, 4, 0, 3, 1},
        {"GLBehaviours_imp", 3, 27, 0, 5, 0, 0, 0},
        {"GLMovement_imp", 5, 57, 17, 6, 0, 3, 0},
        {"GLNavigator_imp", 2, 21, 3, 0, 0, 0, 0},
        {"GLSimpleNavigation_imp", 3, 7, 1, 0, 0, 4 + 1, 0},
        {"GLTimeEventsMgr_imp", 3, 9, 3, 0, 0, 2, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Unit);
        // Kept non-const because the lookups below insert a 0 for a kind the unit lacks.
        std::map<TBindingKind, int> c = CountsOf(r.Unit);
        // These are EXPECTs so that one run shows every column of a row that has drifted, not just
        // the first.
        EXPECT_EQ(c[TBindingKind::Class], r.Classes);
        EXPECT_EQ(c[TBindingKind::Method], r.Methods);
        EXPECT_EQ(c[TBindingKind::Property], r.Properties);
        EXPECT_EQ(c[TBindingKind::Routine], r.Routines);
        EXPECT_EQ(c[TBindingKind::Constant], r.Constants);
        EXPECT_EQ(c[TBindingKind::RttiType], r.Types);
        // Counts cannot be negative, so a sum of 0 proves that none of the four kinds occurs.
        // These kinds have no column in the table; a unit that starts registering one fails here.
        EXPECT_EQ(c[TBindingKind::Record] + c[TBindingKind::ArrayType] + c[TBindingKind::DynamicArrayType] +
                      c[TBindingKind::Alias],
                  0);
        EXPECT_EQ(c[TBindingKind::Variable], r.Variables);
    }
}

TEST(MotionSoundBindings, APathBuiltInEachFormTravelsUnderTheCadencer)
{
    // Declared before the host objects in this and the other tests, so that it is destroyed after
    // them: the names lent to the script refer to objects taken from the rig.
    TMotionRig rig;
    THostObjects objects({{"Stage", rig.Stage()}, {"Cad", rig.Cadencer()}});
    // Uses the three forms of AddPath: empty, from a scene object and from another path. The
    // output reads in groups: 3, 2, 1, 2 are the path count and the nodes of p1, p2 and p3; 4, 5,
    // 2 are the source object's X and Y and the X of the copied second node; the next 2 is the
    // distance between p1's nodes. The middle position is rounded to five decimals to absorb
    // floating-point error from the interpolation.
    const TPascalRun run = RunPascalProgram(
        "var o, src: TGLBaseSceneObject; m: TGLMovement; p1, p2, p3: TGLMovementPath; n: TGLPathNode;\n"
        "begin\n"
        "  o := Stage.Objects.AddNewChild(TGLStageObject);\n"
        "  src := Stage.Objects.AddNewChild(TGLStageObject); src.Position.SetPoint(4, 5, 0);\n"
        "  m := GetOrCreateMovement(o);\n"
        "  p1 := m.AddPath;\n"
        "  n := p1.AddNode; n.Speed := 1;\n"
        "  n := p1.AddNode; n.X := 2;\n"
        "  p2 := m.AddPath(src);\n"
        "  p3 := m.AddPath(p1);\n"
        "  print m.PathCount; print p1.NodeCount; print p2.NodeCount; print p3.NodeCount; print ' ';\n"
        "  print p2.Nodes.Items[0].X; print p2.Nodes.Items[0].Y; print p3.Nodes.Items[1].X; print ' ';\n"
        "  print p1.NodeDistance(p1.Nodes.Items[0], p1.Nodes.Items[1]); print ' ';\n"
        "  m.ActivePathIndex := 0;\n"
        "  p1.TravelPath(True); print p1.InTravel; print ' ';\n"
        "  Cad.CurrentTime := 1; Cad.Progress; print o.Position.X; print ' ';\n"
        "  Cad.CurrentTime := 2; Cad.Progress; print Round(o.Position.X * 1e5) / 1e5; print ' ';\n"
        "  Cad.CurrentTime := 5; Cad.Progress; print o.Position.X; print p1.InTravel;\n"
        "end.");
    // Checked ahead of the output so that a script that stopped halfway is reported by its message
    // as well as by the text it failed to print.
    EXPECT_EQ(run.Error, "");
    // Two nodes from (0, 0, 0) to (2, 0, 0) at speed 1: started at time 1, at 0 then, 1 a second later and at the
    // end, travel over, by time 5. The path from the object holds one node at its place; the copy the two nodes.
    EXPECT_EQ(run.Printed, "3212 452 2 true 0 1 2false");
}

TEST(MotionSoundBindings, APathTravelsWhileTheHeadlessLoopRunsTheCadencer)
{
    TMotionRig rig;
    THostObjects objects({{"Stage", rig.Stage()}, {"Cad", rig.Cadencer()}});
    // The object gets a name because this program's variables end with it: the probes further down
    // are separate programs and find the object again through the stage. The cadencer is switched
    // to the performance counter, so real time drives the travel instead of assigned times.
    const TPascalRun start =
        RunPascalProgram("var o: TGLBaseSceneObject; m: TGLMovement; p: TGLMovementPath; n: TGLPathNode;\n"
                         "begin\n"
                         "  o := Stage.Objects.AddNewChild(TGLStageObject); o.Name := 'Traveller';\n"
                         "  m := GetOrCreateMovement(o); p := m.AddPath; m.ActivePathIndex := 0;\n"
                         "  n := p.AddNode; n.Speed := 20; n := p.AddNode; n.X := 2;\n"
                         "  Cad.TimeReference := cmPerformanceCounter; Cad.Mode := cmASAP; Cad.Reset;\n"
                         "  p.TravelPath(True);\n"
                         "end.");
    // An ASSERT, since polling for a travel that never started would merely use up the whole wait.
    ASSERT_EQ(start.Error, "");
    // Two units at 20 a second: a tenth of a second of the loop's steps, waited for up to five seconds.
    const char* const probe = "var p: TGLMovementPath;\nbegin\n"
                              "  p := GetMovement(Stage.FindSceneObject('Traveller')).Paths.Items[0];\n"
                              "  print p.InTravel; print ' '; print Stage.FindSceneObject('Traveller').Position.X;\n"
                              "end.";
    // Lives outside the loop so that, after a timeout, the last probe's output appears in the
    // failure message.
    std::string seen;
    // 500 passes with 10 ms of sleep each make the five seconds. The travel itself needs about 0.1
    // s, some ten passes, so the rest is margin for a slow machine.
    for (int pass = 0; pass < 500; ++pass) {
        MainLoop().ProcessMessages();
        seen = RunPascalProgram(probe).Printed;
        // rfind with position 0 is a starts-with test, and the probe prints InTravel first. Output
        // such as "true 0.8" keeps the loop going, "false 2" ends it, and an empty string from a
        // failed probe also keeps waiting.
        if (seen.rfind("false", 0) == 0)
            break;
        // Lets real time pass between the passes, as the position depends on the clock and not on
        // the number of passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(seen, "false 2");
}

TEST(MotionSoundBindings, TheTwoArgumentTravelPathTakesItsStartTime)
{
    TMotionRig rig;
    THostObjects objects({{"Stage", rig.Stage()}, {"Cad", rig.Cadencer()}});
    // At speed 1 the distance covered is the current time less the start time, 4 - 3 = 1. Were the
    // second argument lost, the travel would start at its first progress, as it does in the
    // one-argument form, and the script would print 0. TravelPath(False) then ends the travel
    // before the last node is reached.
    const TPascalRun run =
        RunPascalProgram("var o: TGLBaseSceneObject; m: TGLMovement; p: TGLMovementPath; n: TGLPathNode;\n"
                         "begin\n"
                         "  o := Stage.Objects.AddNewChild(TGLStageObject);\n"
                         "  m := GetOrCreateMovement(o); p := m.AddPath; m.ActivePathIndex := 0;\n"
                         "  n := p.AddNode; n.Speed := 1; n := p.AddNode; n.X := 2;\n"
                         "  p.TravelPath(True, 3);\n"
                         "  Cad.CurrentTime := 4; Cad.Progress; print Round(o.Position.X * 1e5) / 1e5; print ' ';\n"
                         "  p.TravelPath(False); print p.InTravel;\n"
                         "end.");
    EXPECT_EQ(run.Error, "");
    // Started at time 3, the object is one unit along at time 4.
    EXPECT_EQ(run.Printed, "1 false");
}

TEST(MotionSoundBindings, PathAndMovementEventsCallTheScriptBack)
{
    TMotionRig rig;
    THostObjects objects({{"Stage", rig.Stage()}});
    // The script never advances the time, so the handlers run from within the TravelPath calls.
    // The first start and stop print "starttrue", " stoptruefalse" (the sender is the movement,
    // Looped arrives as False) and " over". After the path gets its own handlers the same two
    // calls print " owntrue" twice and nothing from the movement's handlers.
    const TPascalRun run = RunPascalProgram(
        "var o: TGLBaseSceneObject; m: TGLMovement; p: TGLMovementPath; n: TGLPathNode;\n"
        "procedure Started(Sender: TObject; Path: TGLMovementPath);\nbegin\n  print 'start'; print Path = p;\nend;\n"
        "procedure Stopped(Sender: TObject; Path: TGLMovementPath; var Looped: Boolean);\n"
        "begin\n  print ' stop'; print Sender = m; print Looped;\nend;\n"
        "procedure AllOver(Sender: TObject);\nbegin\n  print ' over';\nend;\n"
        "procedure Own(Sender: TObject);\nbegin\n  print ' own'; print Sender = p;\nend;\n"
        "begin\n"
        "  o := Stage.Objects.AddNewChild(TGLStageObject);\n"
        "  m := GetOrCreateMovement(o); p := m.AddPath; m.ActivePathIndex := 0;\n"
        "  n := p.AddNode; n.Speed := 1; n := p.AddNode; n.X := 2;\n"
        "  m.OnPathTravelStart := Started; m.OnPathTravelStop := Stopped; m.OnAllPathTravelledOver := AllOver;\n"
        "  p.TravelPath(True); p.TravelPath(False);\n"
        "  p.OnTravelStart := Own; p.OnTravelStop := Own; p.TravelPath(True); p.TravelPath(False);\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // Through the movement's hooks on its path first; the path's own handlers then take the place of those hooks.
    EXPECT_EQ(run.Printed, "starttrue stoptruefalse over owntrue owntrue");
}

// Each address a script is given is the engine's own four coordinates, accepted back for those four while their
// owner lives and refused once it is gone.
TEST(MotionSoundBindings, AddressResultsAreTheEnginesCoordinatesForTheirOwnersLife)
{
    struct TCase {
        const char* Statements; // leave in a the address of coordinates set to v
        // True when the statements free the coordinates' owner before the address is printed; it
        // selects which checks apply below.
        bool OwnerFreed;
    };
    for (const TCase& k : std::initializer_list<TCase>{
             {"o.Position.AsVector := v; a := o.Position.AsAddress;", false},
             {"n.PositionAsVector := v; a := n.PositionAsAddress;", false},
             {"n.RotationAsVector := v; a := n.RotationAsAddress;", false},
             {"n.ScaleAsVector := v; a := n.ScaleAsAddress;", false},
             {"Nodes[0].AsVector := v; a := Nodes[0].AsAddress;", false},
             {"ns := TGLNodes.Create(nil); ns.AddNode(v); a := ns[0].AsAddress; ns.Free;", true},
         }) {
        SCOPED_TRACE(k.Statements);
        TMotionRig rig;
        // A list made by the host, with one node added so that Nodes[0] exists for the script.
        TGLNodes nodes(nullptr);
        nodes.Add();
        THostObjects objects({{"Stage", rig.Stage()}, {"Nodes", &nodes}});
        // The address travels as text: the variant holding it is printed as a decimal number,
        // which is parsed back into a pointer below. The statements of the case are spliced in
        // after v, o and n have been set up.
        const TPascalRun run = RunPascalProgram(
            std::string(
                "var v: TVector; o: TGLBaseSceneObject; n: TGLPathNode; ns: TGLNodes; a: Variant;\nbegin\n"
                "  v[0] := 1.5; v[1] := 2.5; v[2] := 3.5; v[3] := 1;\n"
                "  o := Stage.Objects.AddNewChild(TGLStageObject); n := GetOrCreateMovement(o).AddPath.AddNode;\n"
                "  ") +
            k.Statements + "\n  print a;\nend.");
        // Has to stop the test here, because stoull throws on the empty or partial output of a
        // failed script.
        ASSERT_EQ(run.Error, "");
        const auto* p = reinterpret_cast<const float*>(static_cast<uintptr_t>(std::stoull(run.Printed)));
        if (k.OwnerFreed) {
            // One float is the smallest useful request, so its refusal shows that nothing at this
            // address is accepted any more. The pointer is only handed to the check and never
            // read, since its memory has been freed.
            EXPECT_THROW(CheckBoundMemory(p, sizeof(float)), EInvalidPointer);
            // Skips the checks for a living owner, the last of which reads through the pointer.
            continue;
        }
        // Five floats are refused and four accepted, which fixes the end of the block at exactly
        // the four coordinates.
        EXPECT_THROW(CheckBoundMemory(p, 5 * sizeof(float)), EInvalidPointer);
        // An ASSERT because the next line reads those four floats and may do so only once the
        // range is accepted.
        ASSERT_EQ(CheckBoundMemory(p, 4 * sizeof(float)), p);
        // The values are exact in binary floating point, so they can be compared without a
        // tolerance.
        EXPECT_EQ(std::vector<float>(p, p + 4), (std::vector<float>{1.5f, 2.5f, 3.5f, 1.0f}));
    }
}

TEST(MotionSoundBindings, DeletePathWithoutAPathDeletesTheActiveOne)
{
    TMotionRig rig;
    THostObjects objects({{"Stage", rig.Stage()}});
    // Each call's result agrees with the path left active afterwards. With none active it is nil
    // and the count stays 3; with index 1 active p1 goes, p2 is returned and 2 paths remain;
    // deleting p0 by name still returns p2 and leaves 1. The script does not touch p1 after its
    // deletion.
    const TPascalRun run =
        RunPascalProgram("var o: TGLBaseSceneObject; m: TGLMovement; p0, p1, p2: TGLMovementPath;\n"
                         "begin\n"
                         "  o := Stage.Objects.AddNewChild(TGLStageObject); m := GetOrCreateMovement(o);\n"
                         "  p0 := m.AddPath; p1 := m.AddPath; p2 := m.AddPath;\n"
                         "  print m.DeletePath = nil; print m.PathCount; print ' ';\n"
                         "  m.ActivePathIndex := 1;\n"
                         "  print m.DeletePath = p2; print m.PathCount; print m.Paths.Items[0] = p0; print ' ';\n"
                         "  print m.DeletePath(p0) = p2; print m.PathCount;\n"
                         "end.");
    EXPECT_EQ(run.Error, "");
    // Without an active path nothing goes; with path 1 active it goes and the former path 2 becomes active.
    EXPECT_EQ(run.Printed, "true3 true2true true1");
}

TEST(MotionSoundBindings, TimeEventsByIndexAndTheirReadOnlyCounters)
{
    TTimeEventRig rig;
    THostObjects objects({{"Mgr", rig.Manager()}});
    // The comparisons with e0 and other tell copying from replacing: slot 0 still holds e0, now
    // found under 'Second' and no longer under 'Ticking'. The final "2 0" shows that e0 kept its
    // two ticks while other, which was never stepped, has none. Because the slot holds a copy,
    // freeing evs with other in it leaves the manager's list whole.
    const TPascalRun run = RunPascalProgram(
        "var m: TGLTimeEventsMGR; e0, other: TTimeEvent; evs: TTimeEvents; t: TProgressTimes;\n"
        "begin\n"
        "  m := Mgr;\n"
        "  e0 := m.Events.Items[0]; print e0.Name; print ' '; print e0.TickCount; print ' ';\n"
        "  t.deltaTime := 0.5; t.newTime := 1; m.DoProgress(t);\n"
        "  t.newTime := 1.5; m.DoProgress(t);\n"
        "  print e0.TickCount; print ' '; print e0.ElapsedTime; print ' ';\n"
        "  evs := TTimeEvents.Create(nil);\n"
        "  other := evs.Add; other.Name := 'Second'; other.StartTime := 0.5; other.EventType := etPeriodic;\n"
        "  m.Events.Items[0] := other;\n"
        "  print m.Events.Items[0] = e0; print m.Events.Items[0] = other; print ' ';\n"
        "  print e0.Name; print ' '; print e0.StartTime; print ' '; print Ord(e0.EventType); print ' ';\n"
        "  print m.Events.EventByName('Second') = e0; print m.Events.EventByName('Ticking') = nil;\n"
        "  print ' '; print e0.TickCount; print ' '; print other.TickCount;\n"
        "  evs.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // The continuous event from 0 counted the steps at 1 and 1.5, the last 1.5 after its start; the setter then
    // copied the second event into its place (name, start, type), the counter staying the engine's own.
    EXPECT_EQ(run.Printed, "Ticking 0 2 1.5 truefalse Second 0.5 2 truetrue 2 0");

    // The counters have no writers: an assignment stops the script at its line.
    for (const char* assignment : {"e.TickCount := 3;", "e.ElapsedTime := 1;"}) {
        SCOPED_TRACE(assignment);
        // There is no try block here, so the failure stays in the run's Error and RunCatching is
        // not needed.
        const TPascalRun refused = RunPascalProgram(
            std::string("var e: TTimeEvent;\nbegin\n  e := Mgr.Events.Items[0];\n  ") + assignment + "\nend.");
        EXPECT_NE(refused.Error.find("Cannot write read-only property"), std::string::npos) << refused.Error;
    }
}

TEST(MotionSoundBindings, IndexesAreCheckedBeforeTheListIsRead)
{
    // The indexes sit just outside each list: the events and the paths hold one item, so 1 and -1
    // are tried; the nodes hold two, so 2; the samples are empty, so even 0 is out of range. Both
    // reads and writes are covered. Writing nil to the empty sample list must still report the
    // index, which shows that it is checked before the value.
    for (const char* read : {"print m.Events.Items[1];", "print m.Events.Items[-1];", "m.Events.Items[1] := e;",
                             "print p.Nodes.Items[2];", "p.Nodes.Items[2] := p.Nodes.Items[0];",
                             "print mv.Paths.Items[1];", "mv.Paths.Items[-1] := p;", "print lib.Samples.Items[0];",
                             "lib.Samples.Items[0] := nil;"}) {
        SCOPED_TRACE(read);
        TMotionRig rig;
        THostObjects objects({{"Stage", rig.Stage()}});
        std::string error;
        // The setup stands before the try block, so a failure there stops the script without
        // printing 'caught' and cannot pass for the refusal under test. The frees come after the
        // block and run in either case.
        const TPascalRun run =
            RunCatching(std::string("var m: TGLTimeEventsMGR; e: TTimeEvent; o: TGLBaseSceneObject; mv: TGLMovement;\n"
                                    "  p: TGLMovementPath; lib: TGLSoundLibrary;\nbegin\n"
                                    "  m := TGLTimeEventsMGR.Create(nil); e := m.Events.Add;\n"
                                    "  o := Stage.Objects.AddNewChild(TGLStageObject); mv := GetOrCreateMovement(o);\n"
                                    "  p := mv.AddPath; p.AddNode; p.AddNode;\n"
                                    "  lib := TGLSoundLibrary.Create(nil);\n"
                                    "  try\n    ") +
                            read + "\n  except\n    print 'caught';\n  end;\n  m.Free; lib.Free;\nend.",
                        error);
        // An index wrongly accepted by a print statement would leave the value's text here instead
        // of the single word.
        EXPECT_EQ(run.Printed, "caught");
        // The search text ends at the bracket, so one text serves for whatever index follows it.
        EXPECT_NE(error.find("List index out of bounds ("), std::string::npos) << error;
    }
}

TEST(MotionSoundBindings, KeyCombinationsByIndex)
{
    // Slot 0 starts with action 2 and, after the assignment, has the 3 and the False of k. The
    // final false shows that the slot kept its own object and did not take k itself. Four
    // combinations fill slots 0 to 3, so writing to 4 is the first index refused.
    const TPascalRun run = RunPascalProgram(
        "var nav: TGLSimpleNavigation; k: TGLSimpleNavigationKeyCombination;\n"
        "begin\n"
        "  nav := TGLSimpleNavigation.Create(nil);\n"
        "  k := nav.KeyCombinations.Add; k.Action := snaRotateTarget; k.ExitOnMatch := False;\n"
        "  print nav.KeyCombinations.Items[3] = k; print Ord(nav.KeyCombinations.Items[0].Action); print ' ';\n"
        "  nav.KeyCombinations.Items[0] := k;\n"
        "  print Ord(nav.KeyCombinations.Items[0].Action); print nav.KeyCombinations.Items[0].ExitOnMatch;\n"
        "  print nav.KeyCombinations.Items[0] = k; print ' ';\n"
        "  try\n    nav.KeyCombinations.Items[4] := k;\n  except\n    print 'caught';\n  end;\n"
        "  nav.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // The navigation starts with its three combinations, the first zooming; the script's fourth is copied into it.
    EXPECT_EQ(run.Printed, "true2 3falsefalse caught");
}

TEST(MotionSoundBindings, KeyCombinationsAddedWithTheirShiftState)
{
    // Asking for ssAlt as well as ssCtrl shows that the set arrives with its own members and not
    // simply full, and the second Add shows that an empty set arrives empty. The 3 and the 4 are
    // the ordinals of snaRotateTarget and snaCustom.
    const TPascalRun run = RunPascalProgram(
        "var nav: TGLSimpleNavigation; k, l: TGLSimpleNavigationKeyCombination;\n"
        "begin\n"
        "  nav := TGLSimpleNavigation.Create(nil);\n"
        "  k := nav.KeyCombinations.Add([ssShift, ssCtrl], snaRotateTarget, False);\n"
        "  l := nav.KeyCombinations.Add([], snaCustom);\n"
        "  print nav.KeyCombinations.Items[3] = k; print ssCtrl in k.ShiftState; print ssAlt in k.ShiftState;\n"
        "  print Ord(k.Action); print k.ExitOnMatch; print ' ';\n"
        "  print l.ShiftState = []; print Ord(l.Action); print l.ExitOnMatch;\n"
        "  nav.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // After the navigation's three combinations; the exit flag defaults to True.
    EXPECT_EQ(run.Printed, "truetruefalse3false true4true");
}

TEST(MotionSoundBindings, BehavioursByEitherOverloadAndNilObjectsRefused)
{
    TMotionRig rig;
    THostObjects objects({{"Stage", rig.Stage()}});
    // The first GetInertia gives nil, so a plain lookup creates nothing. The later comparisons
    // show that the object and its behaviour list lead to the same instance, whichever overload
    // created it. The closing count of 4, for inertia, acceleration, sound emitter and movement,
    // proves that the repeated calls added no duplicates. The last two calls on the inertia print
    // nothing and just have to run without an error.
    const TPascalRun run = RunPascalProgram(
        "var o: TGLBaseSceneObject; i: TGLBInertia; a: TGLBAcceleration; s: TGLBSoundEmitter; m: TGLMovement;\n"
        "begin\n"
        "  o := Stage.Objects.AddNewChild(TGLStageObject);\n"
        "  print GetInertia(o) = nil; print ' ';\n"
        "  i := GetOrCreateInertia(o); print GetOrCreateInertia(o.Behaviours) = i; print GetInertia(o) = i;\n"
        "  a := GetOrCreateAcceleration(o.Behaviours); print GetOrCreateAcceleration(o) = a; print ' ';\n"
        "  s := GetOrCreateSoundEmitter(o); print GetOrCreateSoundEmitter(o.Behaviours) = s; print ' ';\n"
        "  print GetMovement(o) = nil; m := GetOrCreateMovement(o.Behaviours); print GetMovement(o) = m;\n"
        "  print GetMovement(o.Behaviours) = m; print ' ';\n"
        "  print i.FriendlyName; print '|'; print a.FriendlyDescription; print '|'; print m.UniqueItem;\n"
        "  print ' '; print o.Behaviours.Count;\n"
        "  i.SurfaceBounce(o.AbsoluteDirection, 1); i.MirrorTranslation;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed,
              "true truetruetrue true truetruetrue Simple Inertia|A simple and constant acceleration|true 4");

    // GetInertia is included although it only looks up: an object without the behaviour gives nil,
    // but no object at all must raise an error, so that scripts can tell the two apart.
    for (const char* call : {"GetOrCreateInertia(o)", "GetOrCreateAcceleration(o)", "GetOrCreateSoundEmitter(o)",
                             "GetOrCreateMovement(o)", "GetInertia(o)"}) {
        SCOPED_TRACE(call);
        std::string error;
        const TPascalRun refused =
            RunCatching(std::string("var o: TGLBaseSceneObject;\nbegin\n  o := nil;\n  try\n    ") + call +
                            ";\n  except\n    print 'caught';\n  end;\nend.",
                        error);
        EXPECT_EQ(refused.Printed, "caught");
        EXPECT_NE(error.find("Invalid pointer"), std::string::npos) << error;
    }
}

TEST(MotionSoundBindings, SamplesLibrariesAndSourcesOfAScript)
{
    // The first four results pair each hit with a miss: 'BELL' finds the sample, an unknown ID
    // finds nothing, the library answers to its exact name and not to the lower-case one. The
    // source resolves 'bell' to the same sample through its library. Its change set holds
    // sscSample at first, is empty after UpdateSources, and then gains sscStatus without sscSample
    // when the volume is set.
    const TPascalRun run = RunPascalProgram(
        "var lib: TGLSoundLibrary; s: TGLSoundSample; mgr: TGLSoundManager; src: TGLSoundSource;\n"
        "begin\n"
        "  lib := TGLSoundLibrary.Create(nil); lib.Name := 'ScriptSounds';\n"
        "  s := lib.Samples.Add; s.Name := 'Bell';\n"
        "  print lib.Samples.GetByName('BELL') = s; print lib.Samples.FindItemID(12345) = nil;\n"
        "  print GetSoundLibraryByName('ScriptSounds') = lib; print GetSoundLibraryByName('scriptsounds') = nil;\n"
        "  print ' '; print s.LengthInBytes; print s.LengthInSamples; print s.LengthInSec; print s.Sampling = nil;\n"
        "  s.ManagerTag := 7; print ' '; print s.ManagerTag; print ' ';\n"
        "  mgr := TGLSoundManager.Create(nil);\n"
        "  print mgr.CPUUsagePercent; print mgr.EAXSupported; print ActiveSoundManager = nil; print ' ';\n"
        "  src := TGLSoundSource.Create(mgr.Sources); src.SoundLibrary := lib; src.SoundName := 'bell';\n"
        "  print src.Sample = s; print mgr.Sources.Items[0] = src; print src.Origin = nil;\n"
        "  print ' '; print sscSample in src.Changes; mgr.UpdateSources; print src.Changes = [];\n"
        "  src.Volume := 0.5; print sscStatus in src.Changes; print sscSample in src.Changes;\n"
        "  mgr.Free; lib.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // Names are found ignoring case in a library and exactly among libraries; an empty sample measures 0; the base
    // manager has no CPU figure (-1) and no EAX, and is not active until asked. The source records what changed
    // for the device layer until the manager has applied it: a new source everything, then its volume's status.
    EXPECT_EQ(run.Printed, "truetruetruetrue 000true 7 -1falsetrue truetruetrue truetruetruefalse");
    // The script has no try block, so writing the change set of a nil source must show up as an
    // error of the run.
    EXPECT_NE(RunPascalProgram("var src: TGLSoundSource;\nbegin\n  src := nil; src.Changes := [];\nend.").Error, "");
}

// Assigning into a sample or source slot copies the value into the item there; the collection keeps its object.
TEST(MotionSoundBindings, SamplesAndSourcesAssignedByIndexAreCopied)
{
    // The two halves differ in where the value comes from: the sample belongs to another library,
    // the source sits in the same collection as its target. After the first assignment s is called
    // 'Gong' and t still has its name; after the second, a has taken over both the name and the
    // volume 0.25 of b.
    const TPascalRun run = RunPascalProgram(
        "var lib, other: TGLSoundLibrary; s, t: TGLSoundSample; mgr: TGLSoundManager; a, b: TGLSoundSource;\n"
        "begin\n"
        "  lib := TGLSoundLibrary.Create(nil); other := TGLSoundLibrary.Create(nil);\n"
        "  s := lib.Samples.Add; s.Name := 'Bell'; t := other.Samples.Add; t.Name := 'Gong';\n"
        "  lib.Samples.Items[0] := t;\n"
        "  print lib.Samples.Items[0] = s; print s.Name; print ' '; print t.Name; print ' ';\n"
        "  mgr := TGLSoundManager.Create(nil);\n"
        "  a := TGLSoundSource.Create(mgr.Sources); a.SoundName := 'first';\n"
        "  b := TGLSoundSource.Create(mgr.Sources); b.SoundName := 'second'; b.Volume := 0.25;\n"
        "  mgr.Sources.Items[0] := b;\n"
        "  print mgr.Sources.Items[0] = a; print a.SoundName; print ' '; print a.Volume;\n"
        "  mgr.Free; lib.Free; other.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "trueGong Gong truesecond 0.25");
}

TEST(MotionSoundBindings, ANavigatorTurnsAndComesBackFromItsSavedState)
{
    TMotionRig rig;
    RegisterClassType(TMemoryStream::StaticClass());
    // Outlives both programs below: the bytes the first one saves are what the second one loads.
    TMemoryStream state;
    THostObjects objects({{"Stage", rig.Stage()}, {"State", &state}});
    // The opening shared by both programs, left unfinished so that each can append its steps and
    // the closing end. The mover is created and placed only if the stage lacks it. The second
    // program therefore finds the object where the first one moved it, and its return to (1, 2, 3)
    // can come from LoadState alone.
    const char* const navigator = "var o: TGLBaseSceneObject; n: TGLNavigator;\n"
                                  "begin\n"
                                  "  o := Stage.FindSceneObject('Mover');\n"
                                  "  if o = nil then begin\n"
                                  "    o := Stage.Objects.AddNewChild(TGLStageObject); o.Name := 'Mover';\n"
                                  "    o.Position.SetPoint(1, 2, 3);\n"
                                  "  end;\n"
                                  "  n := TGLNavigator.Create(nil); n.MovingObject := o;\n";
    // The state is saved before the turn and the moves, so the stream holds the original place and
    // not the one the mover ends up at.
    const TPascalRun run = RunPascalProgram(std::string(navigator) +
                                            "  n.SaveState(State);\n"
                                            "  n.TurnHorizontal(30); print n.CurrentHAngle; print ' ';\n"
                                            "  n.MoveForward(2); n.StrafeHorizontal(1); print o.Position.X <> 1;\n"
                                            "  n.Free;\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    // Turning right by 30 from 0 wraps into 330.
    EXPECT_EQ(run.Printed, "330 true");
    // Pins the number of bytes written, so a changed record layout is noticed even when saving and
    // loading still agree with each other.
    EXPECT_EQ(state.Size(), 54);
    // Saving leaves the stream positioned behind the record; without the rewind LoadState would
    // find nothing left to read.
    state.SetPosition(0);
    // Loads through a newly created navigator, so nothing but the stream carries the state over.
    // "123" is the three coordinates printed without separators.
    const TPascalRun back =
        RunPascalProgram(std::string(navigator) + "  n.LoadState(State);\n"
                                                  "  print o.Position.X; print o.Position.Y; print o.Position.Z;\n"
                                                  "  n.Free;\n"
                                                  "end.");
    EXPECT_EQ(back.Error, "");
    // The saved record puts the object back where it was.
    EXPECT_EQ(back.Printed, "123");

    std::string error;
    const TPascalRun refused = RunCatching("var n: TGLNavigator;\nbegin\n  n := TGLNavigator.Create(nil);\n"
                                           "  try\n    n.SaveState(nil);\n  except\n    print 'caught';\n  end;\n"
                                           "  n.Free;\nend.",
                                           error);
    EXPECT_EQ(refused.Printed, "caught");
    EXPECT_NE(error.find("Invalid pointer"), std::string::npos) << error;
}

TEST(MotionSoundBindings, TheVerboseFlagIsTheEnginesOwn)
{
    const std::vector<TKrellDefinition*> found = GlobalDefinitionList->FindDefs("vVerboseGLSMErrors", dkVariable);
    // back() on an empty vector is undefined, so the test has to stop here if the name is not
    // registered.
    ASSERT_FALSE(found.empty());
    // The cast gives null for a definition of another class, which the next check catches before v
    // is used. If the name has several definitions, the last one found is taken.
    auto* v = dynamic_cast<TKrellVariableDefinition*>(found.back());
    ASSERT_NE(v, nullptr);
    // Comparing addresses, not values, shows that the definition refers to the engine's flag
    // itself and not to a copy that happens to match.
    EXPECT_EQ(v->Address, &VerboseSoundErrors());
    const bool before = VerboseSoundErrors();
    // Writes the opposite of the current value, so the change is visible whichever way the flag
    // stood at the start.
    v->SetVarValue(nullptr, Variant(!before));
    EXPECT_EQ(VerboseSoundErrors(), !before);
    VerboseSoundErrors() = before;
    // A script names it: it reads the engine's flag and writes it there.
    VerboseSoundErrors() = true;
    const TPascalRun run = RunPascalProgram("begin\n  print vVerboseGLSMErrors; vVerboseGLSMErrors := False;\nend.");
    // Read before the flag is restored on the next line, which would overwrite what the script
    // wrote. The flag was set to true beforehand, so finding false here can only be the script's
    // doing.
    const bool written = VerboseSoundErrors();
    VerboseSoundErrors() = before;
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "true");
    EXPECT_FALSE(written);
}

} // namespace
} // namespace vx
