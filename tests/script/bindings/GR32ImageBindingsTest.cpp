// The image-control binding unit: what it registers, against the golden written from its list, and scripts that set
// up and paint image controls, read bitmap lists and collections and are refused indexes the library leaves
// unchecked.
#include "forms/GR32_Image.h"

#include "BindingTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace vx {
namespace {

// The callback copies the description out of the scripter's Error object into error. The text
// outlives a script-level except block: the refusal test below prints 'caught' and still compares
// error, so this helper serves both programs that must succeed and programs that catch their own
// exception.
TPascalRun RunCatching(const std::string& text, std::string& error)
{
    return RunPascalProgram(text, nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
}

TEST(GR32ImageBindings, RegistrationsMatchTheGolden)
{
    const std::vector<std::string> golden = SplitLines(ReadTextFile("golden/GR32ImageBindings.txt"));
    const std::vector<std::string> dump = DumpOfUnits({"GR32_Image_imp"});
    // With an empty golden and an empty dump the loop below would run zero times and pass, so an
    // empty golden fails here first.
    ASSERT_FALSE(golden.empty());
    // Running to the longer of the two lists makes a missing or an extra line count as a
    // difference: with 3 dumped lines and 2 golden ones, i = 2 compares the third line with
    // "<end>". ASSERT stops at the first mismatch, since one inserted line would shift all that
    // follow.
    for (size_t i = 0; i < std::max(golden.size(), dump.size()); ++i)
        ASSERT_EQ(i < dump.size() ? dump[i] : "<end>", i < golden.size() ? golden[i] : "<end>") << "line " << i + 1;
}

TEST(GR32ImageBindings, CountsOfEachKind)
{
    // Indexing the map creates a zero for a kind that never occurred, which is what the
    // expectations of 0 rely on.
    std::map<TBindingKind, int> counts;
    for (const TBindingRecord& r : BindingUnitRecords("GR32_Image_imp"))
        ++counts[r.Kind];
    EXPECT_EQ(counts[TBindingKind::Class], 11);
    EXPECT_EQ(counts[TBindingKind::Method], 50);
    EXPECT_EQ(counts[TBindingKind::Property], 35);
    EXPECT_EQ(counts[TBindingKind::Reader] + counts[TBindingKind::Writer], 66);
    EXPECT_EQ(counts[TBindingKind::Routine], 0);
    EXPECT_EQ(counts[TBindingKind::Constant], 7);
    EXPECT_EQ(counts[TBindingKind::RttiType], 10);
    EXPECT_EQ(counts[TBindingKind::Record], 1);
    // Counts are never negative, so a sum of 0 proves that each of the three kinds is absent.
    EXPECT_EQ(counts[TBindingKind::Alias] + counts[TBindingKind::ArrayType] + counts[TBindingKind::DynamicArrayType],
              0);
}

TEST(GR32ImageBindings, ImagesSetUpTheirBitmapsAndPaintThem)
{
    // Values printed in a row run together, and the only gaps are the explicit print ' '. The
    // start "true44278190080" is therefore true, the width 4 and 4278190080, which is $FF000000.
    // Pixel[3, 2] is the last pixel of the 4 x 3 bitmap and Pixel[1, 1] the last of the 2 x 2 one,
    // so a fill or paint that stops short shows up.
    std::string error;
    const TPascalRun run =
        RunCatching("var img: TImage32; d: TBitmap32; r: TRect;\nbegin\n"
                    "  img := TImage32.Create(nil); img.SetBounds(0, 0, 4, 3);\n"
                    "  img.Bitmap.SetSize(4, 3); img.Bitmap.Clear(clRed32);\n"
                    "  img.SetupBitmap; print img.Bitmap.Pixel[3, 2] = clRed32; print img.Bitmap.Width;\n"
                    "  img.SetupBitmap(True); print img.Bitmap.Pixel[3, 2]; print ' ';\n"
                    "  img.SetupBitmap(True, clLime32); print img.Bitmap.Pixel[0, 0] = clLime32; print ' ';\n"
                    "  img.Bitmap.SetSize(2, 2); img.Bitmap.Clear(clBlue32);\n"
                    "  d := TBitmap32.Create; d.SetSize(4, 4); d.Clear(clWhite32);\n"
                    "  img.PaintTo(d, MakeRect(0, 0, 4, 4));\n"
                    "  print d.Pixel[1, 1] = clBlue32; print img.PaintStages.Count; print ' ';\n"
                    "  r := img.GetBitmapRect; print r.Right; print img.GetBitmapSize.cx; print ' ';\n"
                    "  img.Scale := 2; img.ScaleMode := smScale; print img.BitmapToControl(Point(1, 1)).X;\n"
                    "  d.Free; img.Free;\nend.",
                    error);
    // run.Error stays empty when a script catches its exception, while error would still hold the
    // description; checking both shows that nothing was raised at all.
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(error, "");
    // The viewport's 4 x 3 bitmap keeps its pixels without DoClear; the default clear colour is opaque black. The
    // blue 2 x 2 bitmap paints at the top left; four stages are made (the frame for design time only); scaled twice,
    // pixel 1 lies at 2.
    EXPECT_EQ(run.Printed, "true44278190080 true true4 22 2");
}

// An image whose protected mouse entry and stage set-up the test can drive, as the widget layer does.
struct TProbeImage : TImage32 {
    using TCustomImage32::InitDefaultStages;
    using TCustomImage32::MouseDown;
    using TCustomImage32::MouseMove;
    using TCustomImage32::MouseUp;
    using TCustomPaintBox32::MouseEnter;
    using TImage32::TImage32;
};

// The image's own mouse events take handlers with the layer parameter, and the shift state arrives as a set; the
// events a script assigned read back as its routines (here handed on to other events).
TEST(GR32ImageBindings, TheImagesMouseEventsAndReadBackEvents)
{
    TProbeImage image(nullptr);
    image.SetBounds(0, 0, 4, 4);
    // The script reaches the C++ image under the name Img. Being declared later, objects is
    // destroyed before the image it points to.
    THostObjects objects({{"Img", &image}});
    std::string error;
    const TPascalRun run = RunPascalProgram(
        "procedure Down(Sender: TObject; Button: TMouseButton; Shift: TShiftState; X, Y: Integer;\n"
        "  Layer: TCustomLayer);\n"
        "begin print 'down' + IntToStr(X) + IntToStr(Y); if ssShift in Shift then print '+shift';\n"
        "  if Button = mbRight then print '+right'; if Layer = nil then print '+nil'; print ' '; end;\n"
        "procedure Move(Sender: TObject; Shift: TShiftState; X, Y: Integer; Layer: TCustomLayer);\n"
        "begin print 'move' + IntToStr(X); if ssCtrl in Shift then print '+ctrl'; print ' '; end;\n"
        "procedure Note(Sender: TObject); begin print 'note '; end;\n"
        "begin\n"
        "  Img.OnMouseDown := Down; Img.OnMouseMove := Move; Img.OnBitmapResize := Note;\n"
        "  Img.OnMouseUp := Img.OnMouseDown; Img.OnChange := Img.OnBitmapResize;\n"
        "  print Img.OnScaleChange = nil; print Img.OnBitmapResize = nil; print ' ';\n"
        "end.",
        nullptr, [&](TKrellBaseScripter& s) {
            // The callback runs after the script's main block but while its handlers are still
            // attached, so events raised here reach the script and their output joins run.Printed.
            // Once RunPascalProgram returns, the handlers are gone.
            error = s.Error != nullptr ? s.Error->Description : "";
            // X and Y are printed without a gap, so (1, 2) gives "down12". The image has no
            // layers, hence the nil Layer and "+nil".
            image.MouseDown(mbRight, TShiftState{ssShift}, 1, 2);
            image.MouseMove(TShiftState{ssCtrl}, 3, 1);
            // OnMouseUp was assigned by reading OnMouseDown back, so the release runs Down: (2, 3)
            // with the left button and an empty shift set prints "down23+nil".
            image.MouseUp(mbLeft, TShiftState{}, 2, 3);
            // OnChange holds the Note routine read back from OnBitmapResize, so this call prints
            // "note " although the bitmap was not resized.
            image.Changed();
        });
    EXPECT_EQ(run.Error, "") << error;
    EXPECT_EQ(run.Printed, "truefalse down12+shift+right+nil move3+ctrl down23+nil note ");
}

// The image control's, the paint box's and the view's events run the script's handlers when the control raises
// them; a custom stage's handler draws into the buffer it is given.
TEST(GR32ImageBindings, ControlEventsRunTheScriptsHandlers)
{
    TProbeImage image(nullptr);
    image.SetBounds(0, 0, 4, 4);
    TImgView32 view(nullptr);
    view.SetBounds(0, 0, 4, 4);
    // The bitmap is larger than the 4 x 4 view, which leaves room for the Scroll(3, 2) at the end
    // of the callback.
    view.Bitmap()->SetSize(20, 20);
    THostObjects objects({{"Img", &image}, {"View", &view}});
    std::string error;
    const TPascalRun run = RunPascalProgram(
        "procedure Note(Sender: TObject); begin print 'note '; end;\n"
        "procedure Resized(Sender: TObject); begin print 'bitmap' + IntToStr(Img.Bitmap.Width) + ' '; end;\n"
        "procedure Scaled(Sender: TObject); begin print 'scale '; end;\n"
        "procedure Stages(Sender: TObject); begin print 'stages '; end;\n"
        "procedure Entered(Sender: TObject); begin print 'enter '; end;\n"
        "procedure Scrolled(Sender: TObject); begin print 'scroll '; end;\n"
        "procedure Stage(Sender: TObject; Buffer: TBitmap32; StageNum: Cardinal);\n"
        "begin print 'stage' + IntToStr(StageNum) + ' '; Buffer.Pixel[0, 0] := clLime32; end;\n"
        "procedure Combine(F: TColor32; var B: TColor32; M: TColor32); begin B := F; end;\n"
        "begin\n"
        "  Img.OnBitmapResize := Resized; Img.OnScaleChange := Scaled; Img.OnInitStages := Stages;\n"
        "  Img.OnPaintStage := Stage;\n"
        "  Img.OnMouseEnter := Entered; Img.OnMouseLeave := Note; Img.OnGDIOverlay := Note;\n"
        "  Img.OnBitmapPixelCombine := Combine; View.OnScroll := Scrolled;\n"
        "end.",
        nullptr, [&](TKrellBaseScripter& s) {
            error = s.Error != nullptr ? s.Error->Description : "";
            // The handlers the script only assigned reached the control's own members.
            EXPECT_TRUE(image.OnMouseLeave.Assigned());
            EXPECT_TRUE(image.OnGDIOverlay.Assigned());
            EXPECT_TRUE(image.OnBitmapPixelCombine.Assigned());
            // Resized reads the width back through Img, so "bitmap3 " also shows that the new size
            // is in place before the event is raised.
            image.Bitmap()->SetSize(3, 2);
            image.SetScale(2);
            // Without the default stages the custom one gets number 0 and is the only one to
            // paint. Left in place, they would come before it and change the number the handler
            // prints.
            image.PaintStages()->Clear();
            PPaintStage custom = image.PaintStages()->Add();
            custom->Stage = PST_CUSTOM;
            // Stages are flagged separately for design time and run time; this paint happens at
            // run time, so the handler depends on this flag.
            custom->RunTime = true;
            TBitmap32 dest;
            dest.SetSize(4, 4);
            // The white ground makes the lime pixel at (0, 0) proof that the script's handler drew
            // into this very buffer.
            dest.Clear(clWhite32);
            image.PaintTo(&dest, dest.BoundsRect());
            EXPECT_EQ(dest.Pixel(0, 0), clLime32);
            image.MouseEnter();
            // Called after the paint, so that it cannot disturb the single stage set up above;
            // here it only has to raise OnInitStages.
            image.InitDefaultStages();
            view.Scroll(3, 2);
        });
    EXPECT_EQ(run.Error, "") << error;
    // The custom stage is stage 0.
    EXPECT_EQ(run.Printed, "bitmap3 scale stage0 enter stages scroll ");
    // The script's run has ended: its handlers left the control.
    EXPECT_FALSE(image.OnPaintStage.Assigned());
    EXPECT_FALSE(view.OnScroll.Assigned());
}

TEST(GR32ImageBindings, ThePaintBoxOptionsAreASet)
{
    // Assigning Options replaces the whole set. A new box lacks pboAutoFocus (false), the
    // two-element set turns both options on (true, true), and the empty set takes it away again
    // (false).
    const TPascalRun run =
        RunPascalProgram("var box: TPaintBox32;\nbegin\n"
                         "  box := TPaintBox32.Create(nil); print pboAutoFocus in box.Options;\n"
                         "  box.Options := [pboAutoFocus, pboWantArrowKeys];\n"
                         "  print pboAutoFocus in box.Options; print pboWantArrowKeys in box.Options;\n"
                         "  box.Options := []; print pboAutoFocus in box.Options; box.Free;\n"
                         "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "falsetruetruefalse");
}

TEST(GR32ImageBindings, ListsCollectionsAndStagesCheckTheirIndexes)
{
    // Add makes item 0, and an item created with the collection as its owner joins it as item 1,
    // so c.Items[1] is the second i. The bitmap b remains the script's own to free after it was
    // assigned to item 0.
    std::string error;
    const TPascalRun run =
        RunCatching("var l: TBitmap32List; b: TBitmap32; c: TBitmap32Collection; i: TBitmap32Item;\nbegin\n"
                    "  l := TBitmap32List.Create(nil); c := TBitmap32Collection.Create(nil, TBitmap32Item);\n"
                    "  i := c.Add; i := TBitmap32Item.Create(c); print c.Items[1] = i; print ' ';\n"
                    "  b := TBitmap32.Create; b.SetSize(3, 1); c.Items[0].Bitmap := b;\n"
                    "  print c.Items[0].Bitmap.Width; print ' '; c.Free; b.Free; l.Free;\nend.",
                    error);
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "true 3 ");

    // The list holds a single 5 x 2 bitmap. Index 0 is thus its only valid index, and the refusals
    // below use 1 and -1, the nearest values on either side.
    TBitmap32List list(nullptr);
    list.Bitmaps()->Add()->Bitmap()->SetSize(5, 2);
    THostObjects objects({{"List", &list}});
    const TPascalRun read = RunPascalProgram("begin\n  print List.Bitmap[0].Width;\nend.");
    EXPECT_EQ(read.Error, "");
    EXPECT_EQ(read.Printed, "5");

    // Error must match exactly, including the index in brackets. A new image has four stages, so 4
    // is the first index past the end for Delete, and 5 lies one beyond the append position for
    // Insert.
    struct Refusal {
        const char* Statement;
        const char* Error;
    } refusals[] = {
        {"print List.Bitmap[1].Width;", "List index out of bounds (1)"},
        {"List.Bitmap[-1] := nil;", "List index out of bounds (-1)"},
        {"print List.Bitmaps.Items[2] = nil;", "List index out of bounds (2)"},
        {"print img.PaintStages.Items[9] = 0;", "List index out of bounds (9)"},
        {"img.PaintStages.Delete(4);", "List index out of bounds (4)"},
        {"img.PaintStages.Insert(5);", "List index out of bounds (5)"},
        {"img.PaintTo(nil, MakeRect(0, 0, 1, 1));", "Invalid pointer"},
        {"img.ExecClearBuffer(nil, 0);", "Invalid pointer"},
        {"c := TBitmap32Collection.Create(nil, TBitmap32);", "Invalid class typecast"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.Statement);
        // The string is shared by all cases; a message left over from the previous one could
        // otherwise make a case pass that reported nothing.
        error.clear();
        // The inner finally frees the image on the way out, then the outer except prints. The
        // error description has to survive both blocks.
        const TPascalRun refused = RunCatching(
            std::string("var img: TImage32; c: TBitmap32Collection;\nbegin\n  img := TImage32.Create(nil);\n"
                        "  try\n    try\n      ") +
                r.Statement +
                "\n    finally\n      img.Free;\n    end;\n  except\n"
                "    print 'caught';\n  end;\nend.",
            error);
        // Exactly "caught" also means that the refused print statements raised before they wrote
        // anything.
        EXPECT_EQ(refused.Printed, "caught");
        EXPECT_EQ(error, r.Error);
    }
    // The refused assignment and reads left the list with its one item.
    EXPECT_EQ(list.Bitmaps()->Count(), 1);
}

} // namespace
} // namespace vx
