// The layer binding unit: what it registers, against the golden written from its list, and scripts that add and
// index layers, place them, reach both forms of Changed and Update, and are refused bad indexes and transforms that
// are not the collection's own.
#include "raster/GR32_Layers.h"

#include "BindingTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace vx {
namespace {

// The scripter is only handed out inside the callback, so the description is copied there for the
// caller to compare after the run.
TPascalRun RunCatching(const std::string& text, std::string& error)
{
    return RunPascalProgram(text, nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
}

TEST(GR32LayersBindings, RegistrationsMatchTheGolden)
{
    const std::vector<std::string> golden = SplitLines(ReadTextFile("golden/GR32LayersBindings.txt"));
    const std::vector<std::string> dump = DumpOfUnits({"GR32_Layers_imp"});
    // This guards the loop, which would have nothing to compare if both lists were empty.
    ASSERT_FALSE(golden.empty());
    // A list that ends early is padded with "<end>", so a difference in length fails at the first
    // line that only one side has.
    for (size_t i = 0; i < std::max(golden.size(), dump.size()); ++i)
        ASSERT_EQ(i < dump.size() ? dump[i] : "<end>", i < golden.size() ? golden[i] : "<end>") << "line " << i + 1;
}

TEST(GR32LayersBindings, CountsOfEachKind)
{
    // Kinds that the unit does not register read as 0, because indexing the map inserts them.
    std::map<TBindingKind, int> counts;
    for (const TBindingRecord& r : BindingUnitRecords("GR32_Layers_imp"))
        ++counts[r.Kind];
    EXPECT_EQ(counts[TBindingKind::Class], 5);
    EXPECT_EQ(counts[TBindingKind::Method], 29);
    EXPECT_EQ(counts[TBindingKind::Property], 38);
    EXPECT_EQ(counts[TBindingKind::Reader] + counts[TBindingKind::Writer], 73);
    EXPECT_EQ(counts[TBindingKind::Routine], 0);
    EXPECT_EQ(counts[TBindingKind::Constant], 9);
    EXPECT_EQ(counts[TBindingKind::RttiType], 12);
    EXPECT_EQ(counts[TBindingKind::Record], 1);
    EXPECT_EQ(counts[TBindingKind::Alias], 1);
}

// What the collection reports: "L" for a layer's update, "left,top,right,bottom:info" for an area.
struct TUpdateLog : TObject {
    // Both handlers append to the same string, so it keeps the order in which layer and area
    // reports arrived, not just their contents.
    std::string Text;
    // The index is the layer's position at the moment of the report; the same layer can appear
    // under another number once the order changes.
    void LayerUpdated(TObject*, TCustomLayer* layer) { Text += "L" + std::to_string(layer->Index()) + ' '; }
    void AreaUpdated(TObject*, const TRect& area, uint32_t info)
    {
        // A new stream for each report keeps std::hex from leaking into the next area's
        // coordinates, which must stay decimal.
        std::ostringstream s;
        s << area.Left << ',' << area.Top << ',' << area.Right << ',' << area.Bottom << ':' << std::hex << info << ' ';
        Text += s.str();
    }
};

TEST(GR32LayersBindings, LayersAreAddedIndexedPlacedAndUpdated)
{
    TLayerCollection layers(nullptr);
    TUpdateLog log;
    // Both handlers are attached before the script runs, so the log starts with the script's first
    // update.
    layers.OnLayerUpdated = MakeMethod<&TUpdateLog::LayerUpdated>(&log);
    layers.OnAreaUpdated = MakeMethod<&TUpdateLog::AreaUpdated>(&log);
    THostObjects objects({{"Layers", &layers}});
    std::string error;
    // c is inserted at 1 and pushes b from 1 to 2, giving "3true2". Later b is already in front
    // and a already at the back, so they print 2 and 0. Assigning LayerOptions replaces all bits,
    // which drops LOB_VISIBLE and turns Visible false. The variables s and t start at 5 and 6, so
    // the printed 1 and 1 prove that GetViewportScale wrote to them.
    const TPascalRun run = RunCatching(
        "var a: TPositionedLayer; b, c: TCustomLayer; s, t: Single; pt: TPoint;\nbegin\n"
        "  a := Layers.Add(TPositionedLayer); b := Layers.Add(TBitmapLayer); c := Layers.Insert(1, TCustomLayer);\n"
        "  print Layers.Count; print Layers.Items[1] = c; print b.Index; print ' ';\n"
        "  a.Location := FloatRect(1, 1, 3, 3); a.Tag := 9;\n"
        "  print a.GetAdjustedLocation.Right; print ' ';\n"
        "  c.Update(MakeRect(1, 2, 3, 4)); c.Update;\n"
        "  b.BringToFront; print b.Index; a.SendToBack; print a.Index; print ' ';\n"
        "  print LOB_VISIBLE; print ' '; print LOB_GDI_OVERLAY; print ' '; print c.Visible;\n"
        "  c.LayerOptions := LOB_GDI_OVERLAY; print c.Visible; print ' ';\n"
        "  s := 5; t := 6; Layers.GetViewportScale(s, t); print s; print t; print ' ';\n"
        "  pt := Layers.LocalToViewport(Point(4, 5), True); print pt.X; print pt.Y; print ' ';\n"
        "  print Layers.CoordXForm = 0; Layers.CoordXForm := nil; print Layers.MouseEvents;\n"
        "  Layers.Delete(1); print Layers.Count;\n"
        "end.",
        error);
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(error, "");
    // Insert puts the new layer between the two; the location's right edge is 3 unscaled; without a transform the
    // scale is 1 and the point stays.
    EXPECT_EQ(run.Printed, "3true2 3 20 2147483648 1073741824 truefalse 11 45 truetrue2");
    // Placing layer 0 updates it; then Update with a rectangle reports that area, Update alone the layer.
    EXPECT_EQ(log.Text.substr(0, 23), "L0 1,2,3,4:80000000 L1 ");
    // Delete(1) removed c, leaving a at 0 and b at 1. The count is asserted because the lines
    // below index both.
    ASSERT_EQ(layers.Count(), 2);
    // The script passed only a class reference to Add; the cast checks that an object of that very
    // C++ type was built from it.
    auto* placed = dynamic_cast<TPositionedLayer*>(layers.Items(0));
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->Location(), (TFloatRect{1, 1, 3, 3}));
    EXPECT_EQ(placed->Tag(), 9);
    EXPECT_EQ(layers.Items(1)->ClassType(), TBitmapLayer::StaticClass());
}

// The layer's and the band's events run the script's handlers when the library raises them; the var parameters
// (Passed, NewLocation) go back to the library.
TEST(GR32LayersBindings, LayerAndBandEventsRunTheScriptsHandlers)
{
    TLayerCollection layers(nullptr);
    // A layer made with the collection as its owner joins it and is freed with it. The band is
    // left to that, while this layer is deleted by hand further down to raise OnDestroy.
    auto* layer = new TCustomLayer(&layers);
    auto* band = new TRubberbandLayer(&layers);
    // The point (30, 30) used for the drag is the middle of this rectangle, away from the handles
    // on its border, so the drag moves the band instead of resizing it.
    band->SetLocation(TFloatRect{10, 10, 50, 50});
    TBitmap32 buffer;
    buffer.SetSize(4, 3);
    THostObjects objects({{"Layer", layer}, {"Band", band}});
    // Each starts as the opposite of the expected result, so the checks at the end fail unless
    // HitTest really returned the handler's answer.
    bool hitLeft = true, hitRight = false;
    std::string error;
    const TPascalRun run = RunPascalProgram(
        "procedure Hit(Sender: TObject; X, Y: Integer; var Passed: Boolean);\n"
        "begin print 'hit' + IntToStr(X) + ',' + IntToStr(Y) + ' '; Passed := X > 5; end;\n"
        "procedure Painted(Sender: TObject; Buffer: TBitmap32);\n"
        "begin print 'paint' + IntToStr(Buffer.Width) + 'x' + IntToStr(Buffer.Height) + ' '; end;\n"
        "procedure Down(Sender: TObject; Button: TMouseButton; Shift: TShiftState; X, Y: Integer);\n"
        "begin print 'down' + IntToStr(Ord(Button)) + ',' + IntToStr(X) + ' '; end;\n"
        "procedure Moved(Sender: TObject; Shift: TShiftState; X, Y: Integer);\n"
        "begin print 'move' + IntToStr(Y) + ' '; end;\n"
        "procedure Up(Sender: TObject; Button: TMouseButton; Shift: TShiftState; X, Y: Integer);\n"
        "begin print 'up' + IntToStr(Ord(Button)) + ' '; end;\n"
        "procedure Gone(Sender: TObject); begin print 'destroyed '; end;\n"
        "procedure Resizing(Sender: TObject; const OldLocation: TFloatRect; var NewLocation: TFloatRect;\n"
        "  DragState: TDragState; Shift: TShiftState);\n"
        "begin print 'resizing' + IntToStr(Ord(DragState)) + ' '; NewLocation.Top := OldLocation.Top;\n"
        "  NewLocation.Bottom := OldLocation.Bottom; end;\n"
        "procedure UserChanged(Sender: TObject); begin print 'user '; end;\n"
        "begin\n"
        "  Layer.OnHitTest := Hit; Layer.OnPaint := Painted; Layer.OnMouseDown := Down; Layer.OnMouseMove := Moved;\n"
        "  Layer.OnMouseUp := Up; Layer.OnDestroy := Gone; Band.OnResizing := Resizing;\n"
        "  Band.OnUserChange := UserChanged; print Assigned(Layer.OnPaint); print ' ';\n"
        "end.",
        nullptr, [&](TKrellBaseScripter& s) {
            error = s.Error != nullptr ? s.Error->Description : "";
            // Hit sets Passed to X > 5: 3 gives false here and 7 gives true in the next call.
            hitLeft = layer->HitTest(3, 4);
            hitRight = layer->HitTest(7, 1);
            layer->PaintLayer(&buffer);
            // Ord(mbRight) is 1 and X is 6, hence "down1,6"; the move handler prints Y instead,
            // hence "move9".
            layer->MouseDown(mbRight, TShiftState{ssShift}, 6, 2);
            layer->MouseMove(TShiftState{ssCtrl}, 8, 9);
            layer->MouseUp(mbRight, TShiftState{}, 8, 9);
            // The deletion has to happen inside the callback, while Gone is still attached, and
            // after the last use of layer.
            delete layer;
            band->MouseDown(mbLeft, TShiftState{}, 30, 30);
            // The move from (30, 30) to (35, 38) proposes (15, 18, 55, 58). Resizing puts the old
            // top 10 and bottom 50 back through its var parameter, and OnUserChange follows once
            // the location has been settled.
            band->MouseMove(TShiftState{}, 35, 38);
        });
    EXPECT_EQ(run.Error, "") << error;
    EXPECT_EQ(run.Printed, "true hit3,4 hit7,1 paint4x3 down1,6 move9 up1 destroyed resizing1 user ");
    EXPECT_FALSE(hitLeft);
    EXPECT_TRUE(hitRight);
    // The drag moved the band 5 right and 8 down; the handler kept its top and bottom.
    EXPECT_EQ(band->Location(), (TFloatRect{15, 10, 55, 50}));
}

TEST(GR32LayersBindings, TheBandsHandlesAndTheLayersStatesAreSets)
{
    TLayerCollection layers(nullptr);
    THostObjects objects({{"Layers", &layers}});
    // A new band has its corner handles. The assignment replaces the set, so rhSides is in and
    // rhCorners is out, and no mouse button is held, so lsMouseLeft is absent.
    const TPascalRun run = RunPascalProgram(
        "var band: TRubberbandLayer;\nbegin\n"
        "  band := Layers.Add(TRubberbandLayer); print rhCorners in band.Handles; print ' ';\n"
        "  band.Handles := [rhFrame, rhSides]; print rhSides in band.Handles; print rhCorners in band.Handles;\n"
        "  print ' '; print lsMouseLeft in band.LayerStates;\n"
        "  band.SetFrameStipple([clRed32, clBlue32]); band.SetFrameStipple([]);\n"
        "end.");
    // The two SetFrameStipple calls print nothing; an empty error is what shows that an array of
    // two colours and an empty one are both accepted.
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "true truefalse false");
    auto* band = dynamic_cast<TRubberbandLayer*>(layers.Items(0));
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->Handles(), (TRBHandles{rhFrame, rhSides}));
}

TEST(GR32LayersBindings, IndexesAndTransformsTheLibraryDoesNotCheck)
{
    TLayerCollection layers(nullptr), other(nullptr);
    TCoordXForm xform;
    xform.ScaleX = 2 * FixedOne;
    // The collection keeps this very pointer, as the address comparison at the end of the test
    // shows.
    other.SetCoordXForm(&xform);
    THostObjects objects({{"Layers", &layers}, {"Other", &other}});
    // Each case starts with three layers, so 3 is the first index past the end, and Insert is
    // refused only from 4 because 3 would append. The last two cases separate a number that is no
    // transform from a real transform that belongs to another collection.
    struct Refusal {
        const char* Statement;
        const char* Error;
    } refusals[] = {
        {"print Layers.Items[5].Index;", "List index out of bounds (5)"},
        {"print Layers.Items[-1].Index;", "List index out of bounds (-1)"},
        {"Layers.Items[3] := Layers.Items[0];", "List index out of bounds (3)"},
        {"Layers.Delete(3);", "List index out of bounds (3)"},
        {"Layers.Insert(4, TCustomLayer);", "List index out of bounds (4)"},
        {"Layers.Add(TBitmap32);", "Cannot create an instance of TBitmap32"},
        {"Layers.CoordXForm := 123456;", "Invalid pointer"},
        {"Layers.CoordXForm := Other.CoordXForm;", "Invalid pointer"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.Statement);
        std::string error;
        // Clearing and adding three layers anew gives each statement the same starting point,
        // whatever the case before it did.
        const TPascalRun run =
            RunCatching(std::string("begin\n  Layers.Clear; Layers.Add(TCustomLayer); "
                                    "Layers.Add(TCustomLayer); Layers.Add(TCustomLayer);\n  try\n    ") +
                            r.Statement + "\n  except\n    print 'caught';\n  end;\nend.",
                        error);
        EXPECT_EQ(run.Printed, "caught");
        EXPECT_EQ(error, r.Error);
    }
    // These are the last case's three layers.
    EXPECT_EQ(layers.Count(), 3);
    // Neither of the refused transforms was stored.
    EXPECT_EQ(layers.CoordXForm(), nullptr);
    // A collection takes back the transform it had.
    const TPascalRun run =
        RunPascalProgram("var x: Variant;\nbegin\n  x := Other.CoordXForm; Other.CoordXForm := nil;\n"
                         "  print Other.CoordXForm = 0; Other.CoordXForm := x;\nend.");
    // At the time x is assigned back the collection has no transform, so it is accepted for having
    // been this collection's earlier one, not for being the current one.
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "true");
    EXPECT_EQ(other.CoordXForm(), &xform);
}

} // namespace
} // namespace vx
