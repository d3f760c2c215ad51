// The smooth-navigator, manager, shadow and textured height-source, console and particle-mask binding units: what
// they register, against the golden written from their lists, and scripts that drive a console and a smooth
// navigator, keep the manager list free of freed components and refuse tiles the shadow filter cannot read.
#include "script/core/KrellDefinitions.h"

#include "BindingTestSupport.h"
#include "MotionBindingFixtures.h"

#include <gtest/gtest.h>

#include <map>

namespace vx {
namespace {

// Checks what six binding units register, then drives the bound classes from Pascal scripts. The
// registrations are compared with a golden text file and with a table of counts. The other tests
// pass a script as a string to RunPascalProgram and compare the text it printed and the error it
// left. Objects owned by the host reach a script under the names given to THostObjects; the rig or
// tile that owns them is declared first, so it is destroyed last. A script's prints follow each
// other with nothing between them, so expected strings run together, as in "truefalse".
const std::vector<std::string> ConsoleUnits = {
    "GLSmoothNavigator_imp",       "GLManager_imp",    "GLShadowHDS_imp", "GLConsole_imp",
    "GLEParticleMasksManager_imp", "GLTexturedHDS_imp"};

// Tallies a unit's records by kind. A kind with no record is absent from the map rather than
// stored as zero, so a caller that looks it up with [] gets 0 from the entry that lookup inserts.
std::map<TBindingKind, int> CountsOf(const std::string& unit)
{
    std::map<TBindingKind, int> counts;
    for (const TBindingRecord& r : BindingUnitRecords(unit))
        ++counts[r.Kind];
    return counts;
}

// Runs a script and copies the text of the scripter's last error into the caller's string from the
// callback, where the scripter can still be reached. The text stays there after the script's own
// except block has handled the exception, so a test can see both that the script caught it and
// what it said.
TPascalRun RunCatching(const std::string& text, std::string& error)
{
    return RunPascalProgram(text, nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
}

TEST(ConsoleNavigationBindings, RegistrationsMatchTheGolden)
{
    const std::vector<std::string> golden = SplitLines(ReadTextFile("golden/ConsoleNavigationBindings.txt"));
    const std::vector<std::string> dump = DumpOfUnits(ConsoleUnits);
    // With an empty golden and an empty dump the loop below would make no pass and the test would
    // succeed without comparing anything.
    ASSERT_FALSE(golden.empty());
    // The loop runs to the longer of the two lists, so a missing or surplus line shows up against
    // "<end>": with ten golden lines and nine dumped, the tenth compares "<end>" with the golden's
    // last line. ASSERT stops at the first difference, because one inserted line would shift every
    // line after it.
    for (size_t i = 0; i < std::max(golden.size(), dump.size()); ++i)
        ASSERT_EQ(i < dump.size() ? dump[i] : "<end>", i < golden.size() ? golden[i] : "<end>") << "line " << i + 1;
}

TEST(ConsoleNavigationBindings, CountsOfEachUnit)
{
    // Counted from the lists.
    struct Row {
        const char* Unit;
        // The order of these fields is the order of the numbers in the rows below; Types counts
        // the records of kind RttiType.
        int Classes, Methods, Properties, Routines, Constants, Types;
    } rows[] = {
        {"GLSmoothNavigator_imp", 6, 36, 0, 0, 0, 0},
        {"GLManager_imp", 0, 0, 0, 3, 0, 0},
        {"GLShadowHDS_imp", 1, 11, 0, 0, 0, 2},
        {"GLConsole_imp", 7, 29, 17, 0, 1, 3},
        {"GLEParticleMasksManager_imp", 3, 17, 1, 0, 0, 1},
        {"GLTexturedHDS_imp", 1, 4, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Unit);
        // Not const, since [] has to insert a zero for a kind the unit does not register, such as
        // the classes of GLManager_imp.
        std::map<TBindingKind, int> c = CountsOf(r.Unit);
        EXPECT_EQ(c[TBindingKind::Class], r.Classes);
        EXPECT_EQ(c[TBindingKind::Method], r.Methods);
        EXPECT_EQ(c[TBindingKind::Property], r.Properties);
        EXPECT_EQ(c[TBindingKind::Routine], r.Routines);
        EXPECT_EQ(c[TBindingKind::Constant], r.Constants);
        EXPECT_EQ(c[TBindingKind::RttiType], r.Types);
    }
}

TEST(ConsoleNavigationBindings, AConsoleDrivenByAScript)
{
    TConsoleRig rig;
    // The names are what the scripts below use for the host's objects. They stay in place for both
    // runs of this test, so the second script finds the same console with the log the first one
    // filled.
    THostObjects objects({{"Con", rig.Console()}, {"Log", rig.Log()}});
    const TPascalRun run = RunPascalProgram(
        "var n: Integer;\n"
        "begin\n"
        "  print CONSOLE_MAX_COMMANDS; print ' '; print Con.ColsoleLog = Log; print ' ';\n"
        "  n := Con.Commands.GetCommandIndex('cls'); print n >= 0; print Con.Commands.CommandExists('nosuch');\n"
        "  print Con.Commands.Items[n].CommandName; print ' ';\n"
        "  Con.AddLine('first line'); Con.AddLine('second');\n"
        "  Con.InputLine := 'typed'; print Con.InputLine; print ' ';\n"
        "  Con.Size := 0.5; print Con.Size; print ' '; print Con.HudSprite <> nil; print Con.HudText <> nil;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // The run "truefalsecls" is three prints: the index of 'cls' is not negative, 'nosuch' does
    // not exist, and the item at that index gives its name back.
    EXPECT_EQ(run.Printed, "120 true truefalsecls typed 0.5 truetrue");
    // Just the two AddLine calls reach the log; setting InputLine to 'typed' adds no line.
    EXPECT_EQ(rig.LogLines(), (std::vector<std::string>{"first line", "second"}));

    // The built-in "cls" command runs its handler on the script's own thread and empties the log.
    const TPascalRun cls = RunPascalProgram("begin\n  Con.ExecuteCommand('cls');\nend.");
    EXPECT_EQ(cls.Error, "");
    EXPECT_TRUE(rig.LogLines().empty());
}

// The console hands every executed command to the script's OnCommandIssued routine, whether the script or the host
// executes it; the console shows it as its input line meanwhile.
TEST(ConsoleNavigationBindings, CommandsIssuedReachTheScriptsRoutine)
{
    TConsoleRig rig;
    THostObjects objects({{"Con", rig.Console()}});
    // The callback runs after the script's main block has ended but while its routines can still
    // be called, so the host's command is the second one that Issued prints.
    const TPascalRun run = RunPascalProgram(
        "procedure Issued(ConsoleCommand: TGLConsoleCommand; Console: TGLCustomConsole; var Command: Variant);\n"
        "begin print 'issued:' + Console.InputLine; print Console = Con; print ConsoleCommand = nil; print ' '; end;\n"
        "begin\n  Con.OnCommandIssued := Issued; Con.ExecuteCommand('hello world');\nend.",
        nullptr, [&](TKrellBaseScripter&) { rig.Execute("typed", "again"); });
    EXPECT_EQ(run.Error, "");
    // The host's call prints 'again', the command executed, and not 'typed'. ConsoleCommand is nil
    // both times, so the routine must not use it without a test.
    EXPECT_EQ(run.Printed, "issued:hello worldtruetrue issued:againtruetrue ");
    // The event is cleared once the run is over; a handler left in place would lead the console
    // into a script that no longer exists.
    EXPECT_FALSE(rig.CommandIssuedAssigned());
}

TEST(ConsoleNavigationBindings, TheConsoleOptionsSet)
{
    TConsoleRig rig;
    THostObjects objects({{"Con", rig.Console()}});
    // Assigning the set replaces the options as a whole, so reading it back finds coRemoveQuotes
    // and not coAutoCompleteCommandsOnEnter.
    const TPascalRun run =
        RunPascalProgram("begin\n"
                         "  Con.Options := [coRemoveQuotes];\n"
                         "  print coRemoveQuotes in Con.Options; print coAutoCompleteCommandsOnEnter in Con.Options;\n"
                         "  Con.ExecuteCommand('nosuch');\n"
                         "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "truefalse");
    // An unknown command is echoed and refused in one line, and with the help option the list of commands follows.
    EXPECT_EQ(rig.LogLines(), (std::vector<std::string>{"nosuch", " - Command \"nosuch\" not recognized!"}));
    const TPascalRun help = RunPascalProgram("begin\n"
                                             "  Con.Options := Con.Options + [coShowConsoleHelpIfUnknownCommand];\n"
                                             "  Con.ExecuteCommand('nosuch');\n"
                                             "end.");
    EXPECT_EQ(help.Error, "");
    const std::vector<std::string> lines = rig.LogLines();
    ASSERT_GT(lines.size(), 4u);
    EXPECT_EQ(lines[3], lines[1]);
}

TEST(ConsoleNavigationBindings, ListIndexesAreCheckedAndAConsolelessCommandShowsNoHelp)
{
    // One mask is added before each call, so 0 is the sole valid mask index: 1 is the first past
    // the end for a read and 2 is refused for a write. The command list is tried on both sides of
    // its range.
    for (const char* call : {"print con.Commands.Items[99];", "print con.Commands.Items[-1];",
                             "print masks.ParticleMasks.Items[1];", "masks.ParticleMasks.Items[2] := mask;"}) {
        SCOPED_TRACE(call);
        std::string error;
        // The components have no owner, so the script frees them itself. The calls to Free stand
        // after the try block and are reached whether or not the call under test raised.
        const TPascalRun run = RunCatching(
            std::string("var con: TGLConsole; masks: TGLEParticleMasksManager; mask: TGLEParticleMask;\nbegin\n"
                        "  con := TGLConsole.Create(nil); masks := TGLEParticleMasksManager.Create(nil);\n"
                        "  mask := masks.ParticleMasks.Add;\n  try\n    ") +
                call + "\n  except\n    print 'caught';\n  end;\n  con.Free; masks.Free;\nend.",
            error);
        EXPECT_EQ(run.Printed, "caught");
        // The text is matched up to its opening bracket, so whatever follows may differ between
        // the calls.
        EXPECT_NE(error.find("List index out of bounds ("), std::string::npos) << error;
    }
    // A command created with nil belongs to no console. Asking it for help must end in an error
    // the script can catch, not in a read through a null pointer.
    for (const char* call : {"c.ShowShortHelp;", "c.ShowHelp;"}) {
        SCOPED_TRACE(call);
        std::string error;
        const TPascalRun run = RunCatching(std::string("var c: TGLConsoleCommand;\nbegin\n"
                                                       "  c := TGLConsoleCommand.Create(nil);\n  try\n    ") +
                                               call + "\n  except\n    print 'caught';\n  end;\n  c.Free;\nend.",
                                           error);
        EXPECT_EQ(run.Printed, "caught");
        EXPECT_NE(error.find("Invalid pointer"), std::string::npos) << error;
    }
}

TEST(ConsoleNavigationBindings, MasksReplaceByIndexAndFindByName)
{
    // Assigning to Items[0] copies into the mask already there instead of storing the other one:
    // the item is still m afterwards, and the two managers can be freed separately. PitchAngle is
    // 0 after the copy, as the 30 stays with the other mask, and Pitch(15) then makes it 15.
    const TPascalRun run = RunPascalProgram(
        "var a, b: TGLEParticleMasksManager; m, other: TGLEParticleMask;\n"
        "begin\n"
        "  a := TGLEParticleMasksManager.Create(nil); b := TGLEParticleMasksManager.Create(nil);\n"
        "  m := a.ParticleMasks.Add; m.Name := 'Front';\n"
        "  other := b.ParticleMasks.Add; other.Name := 'Back'; other.XMask := 'xm'; other.PitchAngle := 30;\n"
        "  other.Position.X := 3;\n"
        "  a.ParticleMasks.Items[0] := other;\n"
        "  print a.ParticleMasks.Items[0] = m; print ' '; print m.XMask; print ' '; print m.Position.X;\n"
        "  print ' '; print m.PitchAngle; print ' ';\n"
        "  m.Pitch(15); print m.PitchAngle; print ' ';\n"
        "  print a.ParticleMaskByName(m.Name) = m; print b.ParticleMaskByName('Front') = nil;\n"
        "  a.Free; b.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // The copy takes the other mask's position, scale, library and mask names, not its name or angles.
    EXPECT_EQ(run.Printed, "true xm 3 0 15 truetrue");
}

TEST(ConsoleNavigationBindings, FlyForwardLeavesAccelerateFalse)
{
    TMotionRig rig;
    THostObjects objects({{"Stage", rig.Stage()}});
    // Three objects start alike and get the same flight, differing in the last argument alone.
    // Leaving it out must move the object as far as False does and not as far as True.
    const TPascalRun run = RunPascalProgram(
        "var o1, o2, o3: TGLBaseSceneObject; n1, n2, n3: TGLSmoothNavigator;\n"
        "begin\n"
        "  o1 := Stage.Objects.AddNewChild(TGLStageObject); o2 := Stage.Objects.AddNewChild(TGLStageObject);\n"
        "  o3 := Stage.Objects.AddNewChild(TGLStageObject);\n"
        "  n1 := TGLSmoothNavigator.Create(nil); n1.SetObject(o1);\n"
        "  n2 := TGLSmoothNavigator.Create(nil); n2.SetObject(o2);\n"
        "  n3 := TGLSmoothNavigator.Create(nil); n3.SetObject(o3);\n"
        "  n1.FlyForward(True, False, 0.05);\n"
        "  n2.FlyForward(True, False, 0.05, False);\n"
        "  n3.FlyForward(True, False, 0.05, True);\n"
        "  print o1.Position.Z = o2.Position.Z; print o1.Position.Z <> 0; print o3.Position.Z <> o1.Position.Z;\n"
        "  n1.Free; n2.Free; n3.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // The second value keeps the first from holding trivially: two objects that never moved would
    // also have equal positions.
    EXPECT_EQ(run.Printed, "truetruetrue");
}

TEST(ConsoleNavigationBindings, EachMouseLookReachesItsOwnForm)
{
    std::string error;
    // The number of arguments selects the overload: three give the cursor's coordinates and the
    // time step, one gives the time step alone. AutoUpdateMouse is off throughout, which suits the
    // first form and makes the second raise.
    const TPascalRun run = RunCatching("var ui: TGLSmoothUserInterface;\n"
                                       "begin\n"
                                       "  ui := TGLSmoothUserInterface.Create(nil);\n"
                                       "  ui.AutoUpdateMouse := False;\n"
                                       "  print ui.MouseLook(105, 50, 0.1); print ' ';\n"
                                       "  ui.MouseLookActiveToggle;\n"
                                       "  ui.OriginalMousePos.X := 100; ui.OriginalMousePos.Y := 50;\n"
                                       "  print ui.MouseLook(105, 50, 0.1); print ui.MouseLook(100, 50, 0.1);\n"
                                       "  try\n    ui.MouseLook(0.1);\n  except\n    print ' caught';\n  end;\n"
                                       "  ui.Free;\n"
                                       "end.",
                                       error);
    // Off, the look does nothing; on, a move from the original position counts and none does not; the form that
    // reads the cursor itself insists on AutoUpdateMouse.
    EXPECT_EQ(run.Printed, "false truefalse caught");
    EXPECT_NE(error.find("AutoUpdateMouse must be True"), std::string::npos) << error;
}

TEST(ConsoleNavigationBindings, MouseLookTakesAPoint)
{
    // Here the overload takes the position as a record and the time step. X stays at 100 in both
    // calls, so the second result comes from the vertical move alone.
    const TPascalRun run = RunPascalProgram("var ui: TGLSmoothUserInterface; p: TGLPoint;\n"
                                            "begin\n"
                                            "  ui := TGLSmoothUserInterface.Create(nil);\n"
                                            "  ui.AutoUpdateMouse := False; ui.MouseLookActiveToggle;\n"
                                            "  ui.OriginalMousePos.X := 100; ui.OriginalMousePos.Y := 50;\n"
                                            "  p.X := 100; p.Y := 50; print ui.MouseLook(p, 0.1);\n"
                                            "  p.Y := 58; print ui.MouseLook(p, 0.1);\n"
                                            "  ui.Free;\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    // The point where the look started moves nothing; eight pixels down does.
    EXPECT_EQ(run.Printed, "falsetrue");
}

TEST(ConsoleNavigationBindings, TheTexturedSourceMarksTheTilesOfAnArea)
{
    // The tiles are five samples wide and start at (0, 0) and (16, 16). The first area has equal
    // opposite edges and still marks its tile, so the edges count as inside. The second tile must
    // print false before the second call, or its later true would show nothing.
    const TPascalRun run = RunPascalProgram(
        "var t: TGLTexturedHDS; s: THeightDataSource; a, b: THeightData; r: TGLRect;\n"
        "begin\n"
        "  t := TGLTexturedHDS.Create(nil);\n"
        "  a := t.GetData(0, 0, 5, hdtByte); b := t.GetData(16, 16, 5, hdtByte);\n"
        "  r.Left := 3; r.Top := 3; r.Right := 3; r.Bottom := 3;\n"
        "  t.MarkDirty(r); print a.Dirty; print b.Dirty; print ' ';\n"
        "  r.Left := 18; r.Top := 18; r.Right := 19; r.Bottom := 19; s := t; s.MarkDirty(r); print b.Dirty;\n"
        "  t.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // The area (3, 3) lies in the first tile only; through the base declaration the override marks the second.
    EXPECT_EQ(run.Printed, "truefalse true");
}

TEST(ConsoleNavigationBindings, AFreedComponentLeavesTheManagerList)
{
    // Registering twice and deregistering once leaves nothing to find, so a duplicate is not
    // stored. The name is matched by case. The last registration is never undone by the script:
    // Free has to take the component off the list, or FindManager would meet a dangling pointer.
    const TPascalRun run =
        RunPascalProgram("var c: TGLCadencer;\n"
                         "begin\n"
                         "  c := TGLCadencer.Create(nil); c.Name := 'ScriptManager';\n"
                         "  RegisterManager(c); RegisterManager(c);\n"
                         "  print FindManager(TGLCadencer, 'ScriptManager') = c;\n"
                         "  print FindManager(TGLCadencer, 'scriptmanager') = nil;\n"
                         "  DeRegisterManager(c); print FindManager(TGLCadencer, 'ScriptManager') = nil;\n"
                         "  RegisterManager(c);\n"
                         "  c.Free;\n"
                         "  print ' '; print FindManager(TGLCadencer, 'ScriptManager') = nil;\n"
                         "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "truetruetrue true");
}

TEST(ConsoleNavigationBindings, TheShadowFilterReadsOnlyTilesWithSamples)
{
    TByteTile tiles;
    // Empty is a real tile without samples, unlike nil, so the cases below can tell the two
    // refusals apart by their messages.
    THostObjects objects({{"Tile", tiles.Tile()}, {"Empty", tiles.EmptyTile()}});
    const TPascalRun run = RunPascalProgram("var s: TGLShadowHDS;\nbegin\n"
                                            "  s := TGLShadowHDS.Create(nil);\n"
                                            "  print s.RayCastShadowHeight(Tile, 1, 1); print ' ';\n"
                                            "  print s.Shade(Tile, 1, 1, 0, 0);\n"
                                            "  s.Free;\nend.");
    EXPECT_EQ(run.Error, "");
    // A flat tile at height 0 casts no shadow; before a shadow map is generated the filter's scale is zero, so the
    // normal and with it the shade are 0.
    EXPECT_EQ(run.Printed, "0 0");

    struct Case {
        const char* Call;
        const char* Message;
    } cases[] = {
        {"s.RayCastShadowHeight(Empty, 1, 1);", "The tile holds no height samples"},
        {"s.Shade(Empty, 0, 0, 0, 0);", "The tile holds no height samples"},
        {"s.RayCastShadowHeight(nil, 1, 1);", "Invalid pointer"},
        {"s.PreparingData(nil);", "Invalid pointer"},
        {"t.StartPreparingData(nil);", "Invalid pointer"},
    };
    // Each case gets a new pair of sources in a script of its own, so one refusal cannot affect
    // the next. Both are created every time because a call may name either of them.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Call);
        std::string error;
        const TPascalRun refused =
            RunCatching(std::string("var s: TGLShadowHDS; t: TGLTexturedHDS;\nbegin\n"
                                    "  s := TGLShadowHDS.Create(nil); t := TGLTexturedHDS.Create(nil);\n  try\n    ") +
                            k.Call + "\n  except\n    print 'caught';\n  end;\n  s.Free; t.Free;\nend.",
                        error);
        EXPECT_EQ(refused.Printed, "caught");
        EXPECT_NE(error.find(k.Message), std::string::npos) << error;
    }
}

} // namespace
} // namespace vx
