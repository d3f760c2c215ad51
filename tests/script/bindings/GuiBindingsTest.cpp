// The in-scene GUI binding units: what they register, against the golden written from their lists, and scripts that
// enable and select the items of a game menu.
#include "BindingTestSupport.h"
#include "GLStageSceneFixtures.h"
#include "GuiFixtures.h"
#include "ShaderSceneFixtures.h"
#include "rtl/ClassesStreams.h"
#include "script/core/KrellRegistration.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// Dumps the registrations of the three units together and compares them with the stored text line
// by line, in order. A registration that is added, dropped, moved or reworded stops the test at
// the first line that differs.
TEST(GuiBindings, RegistrationsMatchTheGolden)
{
    const std::vector<std::string> golden = SplitLines(ReadTextFile("golden/GuiBindings.txt"));
    const std::vector<std::string> dump = DumpOfUnits({"GLGui_imp", "GLGameMenu_imp", "GLWindows_imp"});
    // Without this check an empty golden and an empty dump would agree, because the loop below
    // would not run at all.
    ASSERT_FALSE(golden.empty());
    for (size_t i = 0; i < std::max(golden.size(), dump.size()); ++i)
        ASSERT_EQ(i < dump.size() ? dump[i] : "<end>", i < golden.size() ? golden[i] : "<end>") << "line " << i + 1;
    // The enable flags are reached through the accessors named after the property less its last letter.
    const std::string text = DumpBindingUnit("GLGameMenu_imp");
    EXPECT_NE(text.find("reader TGLGameMenu.__GetEnable \"Function __GetEnable(AIndex : Integer):Boolean;\"\n"),
              std::string::npos);
    // The selected text has no writer in the dump, which matches the script below that fails when
    // it assigns SelectedText.
    EXPECT_EQ(text.find("_SetSelectedText"), std::string::npos);
}

// The menu is built in C++ and driven by the script through a typed variable. m[2] reads Enabled
// through the default property, which accounts for the third "true". Then Selected 0 gives New,
// SelectNext goes from 0 to 2 while item 1 is disabled and gives Quit, and SelectPrev lands on 1,
// enabled again, and gives Load.
TEST(GuiBindings, AGameMenusItemsEnabledAndSelected)
{
    const std::unique_ptr<TObject> menu = NewGameMenu({"New", "Load", "Quit"});
    // Declared after the menu, so the table of names is destroyed before the object it points to.
    THostObjects objects({{"Menu", menu.get()}});
    const TPascalRun run =
        RunPascalProgram(std::string("var m: TGLGameMenu;\nbegin\n  m := Menu;\n") +
                         "  print m.Enabled[1]; m.Enabled[1] := False; print m.Enabled[1]; print m[2]; print ' ';\n"
                         "  m.Selected := 0; print m.SelectedText; m.SelectNext; print ' '; print m.SelectedText;\n"
                         "  m.Enabled[1] := True; m.SelectPrev; print ' '; print m.SelectedText;\n"
                         "end.");
    EXPECT_EQ(run.Error, "");
    // Selecting the next item passes over the disabled one.
    EXPECT_EQ(run.Printed, "truefalsetrue New Quit Load");
}

TEST(GuiBindings, MenuIndexesAreCheckedAndTheSelectedTextIsReadOnly)
{
    const std::unique_ptr<TObject> menu = NewGameMenu({"New", "Load", "Quit"});
    THostObjects objects({{"M", menu.get()}});
    // Three items make 0 to 2 the valid indexes: 9 lies well past the end, 3 is the first one past
    // it and is tried on the write, and -1 lies below.
    for (const char* body : {"print M.Enabled[9];", "M.Enabled[3] := True;", "print M.Enabled[-1];"}) {
        const TPascalRun run = RunPascalProgram(std::string("begin\n  ") + body + "\nend.");
        // The message is matched up to its opening bracket, since the index that follows differs
        // from case to case.
        EXPECT_NE(run.Error.find("List index out of bounds ("), std::string::npos) << body << ": " << run.Error;
    }
    EXPECT_NE(RunPascalProgram("var m: TGLGameMenu;\nbegin\n  m.SelectedText := 'x';\nend.").Error, "");
}

// One program builds a layout and saves it, a second one loads it from the same stream, and a
// table of short programs then checks what is refused. The name read back is the one assigned
// last, so the test covers both the copying of elements and their storage.
TEST(GuiBindings, LayoutsKeepTheirComponentsAndElementsThroughAStream)
{
    // The class is registered before a script is handed an instance of it under the name S.
    RegisterClassType(TMemoryStream::StaticClass());
    TMemoryStream stream;
    THostObjects objects({{"S", &stream}});
    // Writing es[0] := f copies f into the element already in the list and does not put f in its
    // place: e still refers to that element and now prints 'edge'. This is why f, made with a nil
    // owner, is freed separately from the layout.
    const TPascalRun run = RunPascalProgram(
        "var l: TGLGuiLayout; c: TGLGuiComponent; e, f: TGLGuiElement; es: TGLGuiElementList;\nbegin\n"
        "  l := TGLGuiLayout.Create(nil); c := TGLGuiComponent.Create(l.GuiComponents); c.Name := 'panel';\n"
        "  print l.GuiComponents.FindItem('panel') = c; print c.Owner = l.GuiComponents;\n"
        "  print c.GetOwnerList = l.GuiComponents; print l.GuiComponents.GetOwner = l; print ' ';\n"
        "  e := c.Elements.AddNew; e.Name := 'corner'; e.Align := GLAlBottomRight; print c.Elements[0] = e;\n"
        "  f := TGLGuiElement.Create(nil); e.AssignTo(f); print f.Name; print f.Align = GLAlBottomRight;\n"
        "  f.Name := 'edge'; es := c.Elements; es[0] := f; print e.Name;\n"
        "  l.SaveToStream(S); l.Free; f.Free;\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "truetruetruetrue truecornertrueedge");
    // Saving leaves the position behind the last byte written, so the load has to start from a
    // rewound stream.
    stream.SetPosition(0);
    // The bounds of a rectangle count as inside: (10, 5) is the far corner of r and gives true,
    // while x = 11 gives false. The file check accepts GUIX in capitals, and 'skin.gui' is not
    // taken for an items file.
    const TPascalRun back = RunPascalProgram(
        "var k: TGLGuiLayout; r: TGUIRect;\nbegin\n"
        "  k := TGLGuiLayout.Create(nil); k.LoadFromStream(S);\n"
        "  print k.GuiComponents.FindItem('panel').Elements[0].Name; print k.GuiComponents.FindItem('none') = nil;\n"
        "  print ' '; r.X1 := 0; r.Y1 := 0; r.X2 := 10; r.Y2 := 5; print IsInRect(r, 10, 5); print IsInRect(r, 11, "
        "1);\n"
        "  print IsGuiLayoutFile('skin.GUIX'); print IsGuiLayoutItemsFile('skin.gui');\n"
        "  k.Free;\nend.");
    EXPECT_EQ(back.Error, "");
    EXPECT_EQ(back.Printed, "edgetrue truefalsetruefalse");

    struct TCase {
        const char* Body;
        const char* Message;
    };
    // Each body runs on a new layout with one component that has no elements yet, so Elements[1]
    // is out of range and the last case has to add an element before it can assign from it.
    for (const TCase& k : std::initializer_list<TCase>{
             {"e := TGLGuiElement.Create(l.GuiComponents);", "Invalid class typecast"},
             {"e := c.Elements[1];", "List index out of bounds (1)"},
             {"cs := l.GuiComponents; cs[-1] := c;", "List index out of bounds (-1)"},
             {"l.LoadFromStream(nil);", "Invalid pointer"},
             {"e := c.Elements.AddNew; e.AssignTo(l);", "Cannot assign"},
         }) {
        const TPascalRun refused = RunPascalProgram(
            std::string("var l: TGLGuiLayout; c: TGLGuiComponent; e: TGLGuiElement; cs: TGLGuiComponentList;\nbegin\n"
                        "  l := TGLGuiLayout.Create(nil); c := TGLGuiComponent.Create(l.GuiComponents);\n  ") +
            k.Body + "\n  print 'b';\nend.");
        // Nothing printed means that the program stopped at the refused statement and did not
        // reach print 'b'.
        EXPECT_EQ(refused.Printed, "") << k.Body;
        EXPECT_NE(refused.Error.find(k.Message), std::string::npos) << k.Body << ": " << refused.Error;
    }
}

// Deriving from the GL fixture makes its set-up run before the test body, ahead of the script's
// calls to RenderToArea.
class GuiRenderScripts : public test::TGLFixture {};

// RenderToArea lays the corners out over the area into the script's array, which comes back with one rectangle per
// alignment; without Refresh the rectangles the script passes in are the ones drawn and given back.
TEST_F(GuiRenderScripts, RenderToAreaFillsTheScriptsArray)
{
    // The component has no elements, so its corners take no room: rectangle 2 starts at the right
    // edge, 110, and at the top, 20, and rectangle 8 ends at (110, 70). In the second call the
    // area is 0 to 1, yet X1 of rectangle 4 stays 5 and that of rectangle 2 stays 110, as Refresh
    // is False. An array of 12 comes back with 10.
    const TPascalRun run = RunPascalProgram(
        "var l: TGLGuiLayout; c: TGLGuiComponent; res: TGUIDrawResult;\nbegin\n"
        "  l := TGLGuiLayout.Create(nil); c := TGLGuiComponent.Create(l.GuiComponents);\n"
        "  c.RenderToArea(10, 20, 110, 70, res);\n"
        "  print Length(res); print ' '; print res[2].X1; print ' '; print res[2].Y1; print ' ';\n"
        "  print res[8].X2; print ' '; print res[8].Y2; print ' ';\n"
        "  res[4].X1 := 5; c.RenderToArea(0, 0, 1, 1, res, False); print res[4].X1; print ' '; print res[2].X1;\n"
        "  SetLength(res, 12); c.RenderToArea(0, 0, 1, 1, res, False, 2); print ' '; print Length(res);\n"
        "  l.Free;\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "10 110 20 110 70 5 110 10");
}

TEST(GuiBindings, GuiObjectsPlaceThemselvesAndHideWithTheirParents)
{
    // Left and Top show up as the X and Y of Position, which with the size gives "345020". Both
    // children join while p is hidden, a through AddChild and b through Insert at 0, and both
    // report false. Insert puts b ahead of a, so Children[0] is b.
    const TPascalRun run =
        RunPascalProgram("var root: TGLBaseSceneObject; p, a, b: TGLBaseGuiObject;\nbegin\n"
                         "  root := TGLStageObject.Create(nil); p := TGLBaseGuiObject.Create(root); a := "
                         "TGLBaseGuiObject.Create(nil); b := TGLBaseGuiObject.Create(nil);\n"
                         "  p.Left := 3; p.Top := 4; p.Width := 50; p.Height := 20;\n"
                         "  print p.Position.X; print p.Position.Y; print p.Width; print p.Height; print ' ';\n"
                         "  root.AddChild(p); p.Visible := False; p.AddChild(a); print a.RecursiveVisible; p.Insert(0, "
                         "b); print b.RecursiveVisible;\n"
                         "  print p.Children[0] = b; p.Visible := True; print a.RecursiveVisible;\n"
                         "  root.Free;\nend.");
    EXPECT_EQ(run.Error, "");
    // Shown again under a visible parent, the children show with it.
    EXPECT_EQ(run.Printed, "345020 falsefalsetruetrue");
}

// A control is never placed below itself: the engine would close a circle in the scene tree.
TEST(GuiBindings, AControlIsNeverAddedBelowItself)
{
    // Four ways to the same circle: the outer button put below its own child by AddChild and by
    // Insert, below itself, and below the child again by MoveTo, where the moved control is the
    // receiver.
    for (const char* call : {"c.AddChild(p)", "c.Insert(0, p)", "p.AddChild(p)", "p.MoveTo(c)"}) {
        SCOPED_TRACE(call);
        const TPascalRun run = RunPascalProgram(
            std::string("var root: TGLBaseSceneObject; p, c: TGLButton;\nbegin\n"
                        "  root := TGLStageObject.Create(nil); p := TGLButton.Create(root); root.AddChild(p);\n"
                        "  p.Name := 'Outer'; c := TGLButton.Create(root); p.AddChild(c);\n  ") +
            call + ";\n  print 'moved';\nend.");
        EXPECT_EQ(run.Printed, "");
        // In each case p is the control to be moved, so the message names Outer. The call stands
        // on the fifth line of the program, hence @5.
        EXPECT_EQ(run.Error, "Cannot move Outer below itself @5");
    }
}

// The records of the GUI and effect units hold what scripts write, fields typed by aliases (TGLFloat, TGLubyte)
// included.
TEST(GuiBindings, RecordsScriptsDeclareHoldTheirFields)
{
    // Fields that the script does not write read as zero: p.G prints 0 between 3 and 255, and X1
    // and Y1 of r are 0, so (2.5, 5) lies within 0 to 10 and 0 to 5.
    const TPascalRun run = RunPascalProgram(
        "var r: TGUIRect; p: TRGBPixel; c: TGLPostEffectColor;\nbegin\n"
        "  r.X2 := 10; r.Y2 := 5; r.XTiles := 3; print r.XTiles; print IsInRect(r, 2.5, 5); print ' ';\n"
        "  p.R := 3; p.B := 255; print p.R; print p.G; print p.B; print ' ';\n"
        "  c.G := 4; c.A := 7; print c.G; print c.A;\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "3true 30255 47");
}

TEST(GuiBindings, MouseAndKeyMembersTakeTheButtonAndTheShiftState)
{
    // The grid is made here and not by the script, so that its shift state can still be read once
    // the program has ended.
    const std::unique_ptr<TObject> grid = NewStringGrid();
    THostObjects objects({{"TheGrid", grid.get()}});
    // The check box covers 10 by 10 in the form's corner. The first press sets it, the press at
    // (50, 50) returns False and leaves it set, and the press on the form at (5, 5) reaches it and
    // clears it, with the right button too. The key goes in through the variable w, which is
    // printed after the edit's calls to show that 46 and 35 come back unchanged.
    const TPascalRun run = RunPascalProgram(
        "var f: TGLForm; x: TGLCheckBox; e: TGLEdit; s: TGLScrollbar; p: TGLPopupMenu; w: Word;\nbegin\n"
        "  f := TGLForm.Create(nil); f.Width := 100; f.Height := 100;\n"
        "  x := TGLCheckBox.Create(f); f.AddChild(x); x.Width := 10; x.Height := 10;\n"
        "  print x.MouseDown(nil, mbLeft, [ssShift], 5, 5); print x.Checked;\n"
        "  print x.MouseDown(nil, mbLeft, [], 50, 50); print x.Checked;\n"
        "  print f.MouseDown(nil, mbRight, [], 5, 5); print x.Checked; print ' ';\n"
        "  print f.MouseMove(nil, [], 200, 5); print f.MouseUp(nil, mbLeft, [ssCtrl], 5, 5); print ' ';\n"
        "  e := TGLEdit.Create(nil); e.Caption := 'abc'; e.SelStart := 1;\n"
        "  w := 46; e.KeyDown(nil, w, [ssCtrl]); print e.Caption; print w; w := 35; e.KeyUp(nil, w, []); print w;\n"
        "  w := 9; TheGrid.KeyDown(nil, w, [ssShift, ssAlt]); print ' ';\n"
        "  s := TGLScrollbar.Create(nil); print s.MouseMove(nil, [], 500, 500); print s.MouseUp(nil, mbLeft, [], 1, "
        "1);\n"
        "  p := TGLPopupMenu.Create(nil); print p.MouseDown(nil, mbLeft, [], 500, 500);\n"
        "  s.Free; p.Free; e.Free; f.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // The box toggles where it is pressed, not outside; the form passes a press on to it. The delete key takes the
    // character after the cursor. A control takes what lands inside it only (the bar's default size holds (1, 1)).
    EXPECT_EQ(run.Printed, "truetruefalsetruetruefalse falsetrue bc4635 falsetruefalse");
    // The grid took its key with ssShift and ssAlt, bits 0 and 1, so the value is 3. The ssCtrl
    // given to the edit and the form must not appear here.
    EXPECT_EQ(LastShiftBits(grid.get()), (1u << 0) | (1u << 1));
}

TEST(GuiBindings, GridsScrollBarsEditsButtonsAndPlacementFromAScript)
{
    struct TCase {
        const char* Body;
        // The second table below keeps in this field the part of the error message to look for,
        // not printed text.
        const char* Printed;
    };
    // In the scroll bar case the position starts at 1. StepDown adds 2 and gives 3, PageDown adds
    // 3 and gives 6, the next would give 9 and is held at 8, and a further one stays there. StepUp
    // then gives 6 and PageUp 3.
    for (const TCase& k : std::initializer_list<TCase>{
             // Either form of Add appends one row; a row read is the grid's own list, one past the end none.
             {"print g.Add('a'); print g.Add(['b', 'c']); print g.Add([]); print g[1] = g.Row[1]; print g[3] = nil;",
              "012truetrue"},
             // From Min 1 to Max 10 three at a time: the position stays within 1 and 8 (10 - 3 + 1).
             {"s.Max := 10; s.PageSize := 3; s.Step := 2; s.StepDown; print s.Pos; s.PageDown; print s.Pos;\n"
              "  s.PageDown; print s.Pos; s.PageDown; print s.Pos; s.StepUp; print s.Pos; s.PageUp; print s.Pos;",
              "368863"},
             // A key reaches the edit through the var parameter; a backspace takes it back.
             {"k := 'x'; e.KeyPress(nil, k); print e.Caption; k := 'y'; e.KeyPress(nil, k); print e.Caption;\n"
              "  k := #8; e.KeyPress(nil, k); print e.Caption; print Ord(k);",
              "xxyx8"},
             // Pressing a button of a group releases the pressed one; the routine finds none left pressed.
             {"b1.Group := 1; b2.Group := 1; b1.Pressed := True; b2.Pressed := True; print b1.Pressed;\n"
              "  print UnpressGroup(f, 1); print b2.Pressed; print UnpressGroup(f, 1);",
              "falsetruefalsefalse"},
             // A move is kept until the changes are done.
             {"f.PlaceGUI(10, 20); print f.Left; f.DoChanges; print f.Left; print f.Top; f.MoveGUI(-4, 1);\n"
              "  f.DoChanges; print f.Left; print f.Top;",
              "01020621"},
             {"c.CustomObject := f; print c.CustomObject = f; c.CustomData := nil; print c.CustomData;", "true0"},
         }) {
        // A new grid for each case keeps the rows added by one body out of the next.
        const std::unique_ptr<TObject> grid = NewStringGrid();
        THostObjects objects({{"TheGrid", grid.get()}});
        // The frame creates all the controls whichever of them the body uses. The two buttons are
        // owned by the form and go with it, so the script does not free them itself.
        const TPascalRun run = RunPascalProgram(
            std::string(
                "var g: TGLStringGrid; s: TGLScrollbar; e: TGLEdit; f: TGLForm; b1, b2: TGLButton;\n"
                "  c: TGLCustomControl; k: String;\nbegin\n"
                "  g := TheGrid; s := TGLScrollbar.Create(nil); e := TGLEdit.Create(nil); f := TGLForm.Create(nil);\n"
                "  b1 := TGLButton.Create(f); f.AddChild(b1); b2 := TGLButton.Create(f); f.AddChild(b2);\n"
                "  c := TGLCustomControl.Create(nil);\n  ") +
            k.Body + "\n  s.Free; e.Free; f.Free; c.Free;\nend.");
        EXPECT_EQ(run.Error, "") << k.Body;
        EXPECT_EQ(run.Printed, k.Printed) << k.Body;
        // Searching from position 0 backwards makes this a test for the beginning of the body,
        // which picks out the grid case.
        if (std::string(k.Body).rfind("print g.Add", 0) == 0) {
            // Three rows were added, and the last one has no cells, so the text ends with a bar.
            EXPECT_EQ(GridText(grid.get()), "a|b,c|");
        }
    }
    // These statements must fail. A negative index and one far beyond the end are refused with
    // different messages, and rci is declared but not filled in before it is passed to
    // InternalRender.
    for (const TCase& k : std::initializer_list<TCase>{
             {"l := TStringList.Create; g[-1] := l;", "List index out of bounds (-1)"},
             {"l := TStringList.Create; g[1048576] := l;", "Range check error"},
             {"g[0] := nil;", "Invalid pointer"},
             {"print UnpressGroup(nil, 0);", "Invalid pointer"},
             {"g.InternalRender(rci, True, True);", "Invalid render context"},
         }) {
        const TPascalRun refused =
            RunPascalProgram(std::string("var g: TGLStringGrid; l: TStringList; rci: TRenderContextInfo;\nbegin\n"
                                         "  g := TGLStringGrid.Create(nil);\n  ") +
                             k.Body + "\n  print 'b';\nend.");
        EXPECT_EQ(refused.Printed, "") << k.Body;
        EXPECT_NE(refused.Error.find(k.Printed), std::string::npos) << k.Body << ": " << refused.Error;
    }
}

// A panel a script blocks is left out of the viewer's frame, its child with it; unblocked by the script, both are
// drawn again.
TEST(GuiBindings, APanelBlockedByAScriptIsLeftOutOfTheFrameUntilUnblocked)
{
    // Declared before the scene and so destroyed after it, because the panels that the script adds
    // to the scene keep using this layout.
    const std::unique_ptr<TObject> layout = NewRedFrameLayout();
    TStageScene scene;
    // Takes the viewer's pixels anew on each call, so it serves both before and after the
    // unblocking. The limits accept a red that is not exactly 255, 0, 0.
    const auto red = [&](int x, int y) {
        test::TRGBAImage image = ViewerPixels(scene.Viewer());
        const uint8_t* p = image.Pixel(x, y);
        return p[0] > 200 && p[1] < 50 && p[2] < 50;
    };
    {
        // The inner block drops these host names before the second set is made, which uses Viewer
        // again.
        THostObjects objects({{"Stage", scene.Stage()}, {"Viewer", scene.Viewer()}, {"Layout", layout.get()}});
        // The panel gets the name P so that the test can find it in the scene after this program
        // has ended. Its child lies outside the panel's own rectangle, so each has pixels that the
        // other does not cover. BlockRender has to come before Render to affect this frame.
        const TPascalRun run = RunPascalProgram("var p, c: TGLPanel; v: TGLMemoryViewer;\nbegin\n"
                                                "  p := Stage.Objects.AddNewChild(TGLPanel); p.Name := 'P';\n"
                                                "  p.Left := 8; p.Top := 8; p.Width := 16; p.Height := 16;\n"
                                                "  p.GuiLayoutName := 'frame'; p.GuiLayout := Layout;\n"
                                                "  c := TGLPanel.Create(p); p.AddChild(c);\n"
                                                "  c.Left := 40; c.Top := 40; c.Width := 16; c.Height := 16;\n"
                                                "  c.GuiLayoutName := 'frame'; c.GuiLayout := Layout;\n"
                                                "  v := Viewer; p.BlockRender; v.Render(nil);\nend.");
        // A failed run ends the test here, since a frame without red would otherwise look like a
        // blocked panel.
        ASSERT_EQ(run.Error, "");
    }
    EXPECT_FALSE(red(16, 16));
    EXPECT_FALSE(red(48, 48));
    THostObjects objects({{"Panel", scene.Find("P")}, {"Viewer", scene.Viewer()}});
    const TPascalRun run = RunPascalProgram("var p: TGLPanel; v: TGLMemoryViewer;\nbegin\n"
                                            "  p := Panel; v := Viewer; p.UnBlockRender; v.Render(nil);\nend.");
    ASSERT_EQ(run.Error, "");
    // The panel's rectangle from (8, 8) to (24, 24), its child's from (40, 40) to (56, 56); between them the
    // background.
    EXPECT_TRUE(red(16, 16));
    EXPECT_TRUE(red(48, 48));
    // Keeps a frame that is red all over from passing.
    EXPECT_FALSE(red(30, 30));
}

} // namespace
} // namespace vx
