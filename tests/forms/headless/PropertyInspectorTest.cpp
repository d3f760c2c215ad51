// The inspector grid driven through its model and painted on a bitmap: rows, kinds, several objects, in-place
// edits, freed objects, owner-drawn editors, categories and the grid's look.
#include "forms/Forms.h"
#include "forms/Keyboard.h"
#include "forms/Messages.h"
#include "forms/PropertyInspector.h"
#include "forms/WinApi.h"
#include "forms/headless/PropertyKinds.h"

#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/graphics/Graphics.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// A string editor that is dropped when several objects are selected.
class TSingleOnlyEditor : public TELPropEditorForString {
    VX_CLASS(TSingleOnlyEditor, TELPropEditorForString)
public:
    // The empty set leaves out praMultiSelect, which TRedEditor keeps. SeveralObjectsShareRows
    // relies on this to see the Letter row vanish once a second object is added.
    TELPropAttributes Attributes() override { return {}; }
};

// Paints its value cell red and makes its list entries 30 pixels high.
class TRedEditor : public TELPropEditorForString {
    VX_CLASS(TRedEditor, TELPropEditorForString)
public:
    // praOwnerDrawValues goes with the painting and measuring overrides, praValueList with
    // FillValueList.
    TELPropAttributes Attributes() override { return {praMultiSelect, praOwnerDrawValues, praValueList}; }
    void FillValueList(TStrings* list) override
    {
        list->Add("one");
        list->Add("two");
    }
    void MeasureListEntryHeight(const std::string&, TCanvas*, int32_t& height) override { height = 30; }
    void PaintValue(TCanvas* canvas, const TRect& rect, bool) override
    {
        // The fill covers the whole cell, so a test may probe a pixel a little inside the corner
        // and expect exactly clRed.
        canvas->Brush()->SetColor(clRed);
        canvas->FillRect(rect);
    }
};

// Counts and collects what the events report. MakeMethod binds a raw pointer to the log, so no
// event may fire through a binding after the log has gone out of scope.
class TExceptionLog : public TObject {
public:
    std::vector<std::string> Messages;
    int Modified = 0;
    void Raised(TObject*, Exception* e) { Messages.push_back(e->Message()); }
    void Changed(TObject*) { ++Modified; }
};

// Lists the rows as they stand on the grid, top to bottom: category headings and the sub-rows of
// expanded rows are included, those under a collapsed row are not.
std::vector<std::string> RowNames(const TELPropertyInspector& grid)
{
    std::vector<std::string> names;
    for (int i = 0; i < grid.RowCount(); ++i)
        names.push_back(grid.Row(i)->Name());
    return names;
}

// The match is exact and case-sensitive. It lets a test ask about one row without fixing the whole
// list.
bool Has(const std::vector<std::string>& names, const char* name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

class PropertyInspectorGrid : public ::testing::Test {
protected:
    PropertyInspectorGrid()
    {
        Application()->Initialize();
        // Both registries are reached through free functions and outlive a test, so each test
        // starts by emptying them. The destructor clears only the categories, which is why tests
        // that register an editor clear the editors themselves.
        ClearPropertyEditors();
        ClearPropCategories();
        Thing->SetName("Thing");
        Other->SetName("Other");
    }
    ~PropertyInspectorGrid() override
    {
        ClearPropCategories();
        // The application outlives the test, while a handler set by a test points to a log on that
        // test's stack, so the handler is taken off here.
        Application()->OnException = TExceptionEvent();
    }
    std::string Value(const char* name)
    {
        int row = Grid->IndexOfRow(name);
        // A missing row is recorded as a failure naming the property and then yields an empty
        // string, so the test goes on without indexing a row by a negative number.
        EXPECT_GE(row, 0) << name;
        return row >= 0 ? Grid->Row(row)->ValueText() : std::string();
    }

    // Root owns the three components below and must be declared before them, since their
    // initializers pass its address. A test that deletes one early also clears the pointer.
    TComponent Root{nullptr};
    TPkThing* Thing = new TPkThing(&Root);
    TPkThing* Other = new TPkThing(&Root);
    TELPropertyInspector* Grid = new TELPropertyInspector(&Root);
};

TEST_F(PropertyInspectorGrid, KindsChooseTheRows)
{
    Grid->Add(Thing);
    auto plain = RowNames(*Grid);
    // The rows are sorted by name, not by publishing order, where Count comes first. Child is
    // listed although it has no setter, while the string Fixed, also without one, and the event
    // OnChange are left out by the default kinds. Name and Tag are inherited from the base
    // component.
    EXPECT_EQ(plain, (std::vector<std::string>{"Big", "Caption", "Child", "Color", "Count", "Flag", "Letter", "Link",
                                               "Mode", "Name", "Options", "Ratio", "Tag"}));
    // Changing the kinds rebuilds the rows at once, so no UpdateItems is needed here.
    Grid->SetPropKinds({pkProperties, pkReadOnly});
    EXPECT_TRUE(Has(RowNames(*Grid), "Fixed"));
    EXPECT_FALSE(Has(RowNames(*Grid), "OnChange"));
    Grid->SetPropKinds({pkEvents});
    EXPECT_EQ(RowNames(*Grid), (std::vector<std::string>{"OnChange"}));

    Grid->SetPropKinds({pkProperties});
    // The handler overwrites include for each property it is asked about: false for Tag, true for
    // the rest.
    Grid->OnFilterProp = [](TELPropertyInspector*, TObject*, bool& include, bool, const TPropInfo* prop) {
        include = prop->Name != "Tag";
    };
    // Assigning the filter event does not itself refresh the list; the rows are built again here
    // so that the filter is asked.
    Grid->UpdateItems();
    EXPECT_FALSE(Has(RowNames(*Grid), "Tag"));
    EXPECT_TRUE(Has(RowNames(*Grid), "Big"));
}

TEST_F(PropertyInspectorGrid, RowsShowValuesAndTakeTypedText)
{
    // The middle option is left out on purpose, so that one sub-row reads False and can be
    // switched on below.
    Thing->Options = {pkoAlpha, pkoGamma};
    Thing->Mode = pkmOn;
    Grid->Add(Thing);
    EXPECT_EQ(Value("Options"), "[pkoAlpha,pkoGamma]");
    EXPECT_EQ(Value("Mode"), "pkmOn");
    // An object-valued row shows its class name in parentheses instead of a value.
    EXPECT_EQ(Value("Child"), "(TPkChild)");
    // The enumeration declares pkmOff, pkmOn, pkmAuto, pkmManual, so this order can only come from
    // sorting.
    EXPECT_EQ(Grid->RowValueList(Grid->IndexOfRow("Mode")),
              (std::vector<std::string>{"pkmAuto", "pkmManual", "pkmOff", "pkmOn"})); // sorted by the attribute

    int options = Grid->IndexOfRow("Options");
    // Expanding inserts one sub-row per set element right below the parent: options + 1 is
    // pkoAlpha, options + 2 is pkoBeta, options + 3 is pkoGamma, each at level 1.
    Grid->SetExpanded(options, true);
    EXPECT_EQ(Grid->Row(options + 1)->Name(), "pkoAlpha");
    EXPECT_EQ(Grid->Row(options + 2)->ValueText(), "False");
    EXPECT_EQ(Grid->Row(options + 3)->Level(), 1);
    // Typing into an element's sub-row rewrites the parent's whole set: True for pkoBeta adds it
    // between the two already there.
    Grid->SetRowValueText(options + 2, "True");
    EXPECT_EQ(Value("Options"), "[pkoAlpha,pkoBeta,pkoGamma]");

    TExceptionLog log;
    // The counter is hooked up after the Options edit, so only the Ratio edit below is counted and
    // Modified ends at 1.
    Grid->OnModified = TNotifyEvent(MakeMethod<&TExceptionLog::Changed>(&log));
    // The typed text must parse to the very double the literal 0.1 gives, and be shown in short
    // form again, without the digits of its binary rounding.
    Grid->SetRowValueText(Grid->IndexOfRow("Ratio"), "0.1");
    EXPECT_EQ(Thing->Ratio, 0.1);
    EXPECT_EQ(Value("Ratio"), "0.1");
    EXPECT_EQ(log.Modified, 1);

    // Rows, expansion and selection outlive a refresh.
    TELInspectorRow* before = Grid->Row(options);
    Grid->SetSelected(options + 1);
    // A direct write to the field tells the grid nothing; the new text is read only by
    // RefreshValues.
    Thing->Caption = "behind its back";
    Grid->RefreshValues();
    // Comparing pointers shows that the refresh rereads values into the same row objects. Building
    // new ones would lose the expansion and leave held row pointers dangling.
    EXPECT_EQ(Grid->Row(options), before);
    EXPECT_TRUE(before->Expanded());
    EXPECT_EQ(Grid->Selected(), options + 1);
    EXPECT_EQ(Value("Caption"), "behind its back");
}

TEST_F(PropertyInspectorGrid, ARaisingSetterShowsItsMessageAndTheRealValue)
{
    TExceptionLog log;
    Application()->OnException = TExceptionEvent(MakeMethod<&TExceptionLog::Raised>(&log));
    Thing->Count = 4;
    Grid->Add(Thing);
    // SetCount throws for -5. The grid has to catch that and pass it to the application's handler;
    // an exception leaving this call would end the test.
    Grid->SetRowValueText(Grid->IndexOfRow("Count"), "-5");
    EXPECT_EQ(log.Messages, (std::vector<std::string>{"Count must not be negative"}));
    // The row goes back to the property's real value and does not keep the rejected text.
    EXPECT_EQ(Value("Count"), "4");
    EXPECT_EQ(Thing->Count, 4);
}

TEST_F(PropertyInspectorGrid, SeveralObjectsShareRows)
{
    // The event must be set before Add, which builds the rows. For any property but Letter the
    // handler leaves editor untouched, so the grid's own choice stands.
    Grid->OnGetEditorClass = [](TELPropertyInspector*, TObject*, TELPropEditorClass& editor, const TPropInfo* prop) {
        if (prop->Name == "Letter")
            editor = TSingleOnlyEditor::StaticClass();
    };
    Thing->Caption = "a";
    Other->Caption = "b";
    Thing->Count = Other->Count = 9;
    Grid->Add(Thing);
    EXPECT_TRUE(Has(RowNames(*Grid), "Letter"));
    Grid->Add(Other);
    // A row is shared only if its editor allows several objects, so adding Other removes Letter
    // although both objects publish it.
    EXPECT_FALSE(Has(RowNames(*Grid), "Letter"));
    // Values that differ are shown as blank (a against b), values that agree are shown as they are
    // (9 and 9).
    EXPECT_EQ(Value("Caption"), "");
    EXPECT_EQ(Value("Count"), "9");
    // One edit is written to every inspected object, after which the values agree and the row
    // shows text again.
    Grid->SetRowValueText(Grid->IndexOfRow("Caption"), "both");
    EXPECT_EQ(Thing->Caption, "both");
    EXPECT_EQ(Other->Caption, "both");
    EXPECT_EQ(Value("Caption"), "both");
}

TEST_F(PropertyInspectorGrid, FreedComponentsLeaveTheirRows)
{
    // SetLink is used instead of writing the field, because it also asks Other to report its own
    // destruction.
    Thing->SetLink(Other);
    Grid->Add(Thing);
    int link = Grid->IndexOfRow("Link");
    EXPECT_EQ(Grid->Row(link)->ValueText(), "Other");
    Grid->SetExpanded(link, true);
    // The sub-rows edit Other itself, not Thing, so none of them may survive Other's deletion.
    EXPECT_EQ(Grid->Row(link + 1)->Editor()->Instance(0), Other);
    int withSubRows = Grid->RowCount();
    // No refresh follows before the next checks: the grid must drop the sub-rows during the
    // delete, and Thing clears its Link in Notification.
    delete Other;
    Other = nullptr;
    EXPECT_LT(Grid->RowCount(), withSubRows);
    EXPECT_EQ(Value("Link"), "");
    Grid->RefreshValues();
    EXPECT_EQ(Value("Link"), "");
    EXPECT_EQ(Grid->Row(link)->ChildCount(), 0);
    TBitmap image;
    image.SetSize(300, 400);
    // Painting reads every visible row, so an editor still holding the freed object would be
    // caught here.
    Grid->PaintTo(*image.Canvas(), 300, 400);

    // Thing is the only inspected object, so its deletion has to empty both the rows and the
    // object list.
    delete Thing;
    Thing = nullptr;
    EXPECT_EQ(Grid->RowCount(), 0);
    EXPECT_TRUE(Grid->Objects().empty());
    Grid->PaintTo(*image.Canvas(), 300, 400);
}

TEST_F(PropertyInspectorGrid, OwnerDrawnEditorPaintsItsCellAndMeasuresItsEntries)
{
    // The registration is limited to string properties named Caption on TPkThing. It has to come
    // before Add, which picks the editors.
    RegisterPropertyEditor(TypeInfoString(), TPkThing::StaticClass(), "Caption", TRedEditor::StaticClass());
    Grid->Add(Thing);
    int caption = Grid->IndexOfRow("Caption");
    TBitmap image;
    image.SetSize(300, 300);
    Grid->PaintTo(*image.Canvas(), 300, 300);
    // The width given here must be that of the painted image, so that the cell's coordinates match
    // the pixels.
    TRect cell = Grid->ValueRect(caption, 300);
    // Five pixels in and three down keeps the probe inside the cell, clear of the grid lines.
    EXPECT_EQ(image.Canvas()->Pixels(cell.Left + 5, cell.Top + 3), clRed);
    TRect plain = Grid->ValueRect(Grid->IndexOfRow("Big"), 300);
    EXPECT_NE(image.Canvas()->Pixels(plain.Left + 5, plain.Top + 3), clRed);
    EXPECT_EQ(Grid->ListEntryHeight(caption, "one"), 30);
    // Mode's editor does not measure its entries, so the entry takes the ordinary row height.
    EXPECT_EQ(Grid->ListEntryHeight(Grid->IndexOfRow("Mode"), "pkmOn"), Grid->RowHeight());

    // The editor-class event is asked before the registry.
    Grid->OnGetEditorClass = [](TELPropertyInspector*, TObject*, TELPropEditorClass& editor, const TPropInfo*) {
        editor = TSingleOnlyEditor::StaticClass();
    };
    // Editors are chosen while rows are built, so the new event has no effect until this call.
    Grid->UpdateItems();
    EXPECT_EQ(Grid->Row(Grid->IndexOfRow("Caption"))->Editor()->ClassType(), TSingleOnlyEditor::StaticClass());
    ClearPropertyEditors();
}

TEST_F(PropertyInspectorGrid, GridLinesOnlyWhileVisible)
{
    Grid->Add(Thing);
    Grid->SetGridColor(clLime);
    TBitmap image;
    image.SetSize(300, 100);
    // The first row covers y from 0 to RowHeight - 1, and its line is drawn on that last pixel
    // row.
    int32_t lineY = Grid->RowHeight() - 1;
    Grid->PaintTo(*image.Canvas(), 300, 100);
    EXPECT_EQ(image.Canvas()->Pixels(150, lineY), clLime);
    // The column line stands exactly at SplitterPos. At y = 3 the probe lies inside the first row,
    // away from the horizontal line.
    EXPECT_EQ(image.Canvas()->Pixels(Grid->SplitterPos(), 3), clLime);
    Grid->SetGridVisible(false);
    // Painting again on the same bitmap also shows that the grid covers the lime pixels of the
    // first pass.
    Grid->PaintTo(*image.Canvas(), 300, 100);
    EXPECT_NE(image.Canvas()->Pixels(150, lineY), clLime);
    EXPECT_NE(image.Canvas()->Pixels(Grid->SplitterPos(), 3), clLime);
}

TEST_F(PropertyInspectorGrid, MouseAndKeysSelectAndExpand)
{
    Grid->SetBounds(0, 0, 300, 400); // every row shown: no scrolling
    Grid->Add(Thing);
    int options = Grid->IndexOfRow("Options");
    // With the first row at the top, a row's centre is its index times the row height plus half a
    // row. Options has index 10, so this is 10 * h + h / 2.
    int32_t middle = options * Grid->RowHeight() + Grid->RowHeight() / 2;
    // At x = 150 the press is well away from the expander at the left edge, so it selects without
    // expanding.
    Grid->Perform(WM_LBUTTONDOWN, 0, MakeLParam(150, middle));
    Grid->Perform(WM_LBUTTONUP, 0, MakeLParam(150, middle));
    EXPECT_EQ(Grid->Selected(), options);
    EXPECT_FALSE(Grid->Row(options)->Expanded());
    Grid->Perform(WM_LBUTTONDOWN, 0, MakeLParam(5, middle)); // on the expander
    Grid->Perform(WM_LBUTTONUP, 0, MakeLParam(5, middle));
    EXPECT_TRUE(Grid->Row(options)->Expanded());
    EXPECT_EQ(Grid->Row(options + 1)->Name(), "pkoAlpha");
    Grid->Perform(WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(Grid->Selected(), options + 1);
    // Up returns from pkoAlpha to Options; Left then collapses the selected row, which brings
    // Ratio directly below it.
    Grid->Perform(WM_KEYDOWN, VK_UP, 0);
    Grid->Perform(WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_FALSE(Grid->Row(options)->Expanded());
    EXPECT_EQ(Grid->Row(options + 1)->Name(), "Ratio");
}

// A wheel message of delta notches (120 each, positive away from the user).
void Wheel(TControl* control, int32_t delta)
{
    // The delta belongs in the high word. Narrowing to 16 bits first drops the sign extension:
    // -120 becomes 0xFF88 and the parameter 0xFF880000. Shifting the unsigned value avoids
    // shifting a negative number, and the low word stays 0.
    control->Perform(WM_MOUSEWHEEL, static_cast<intptr_t>(static_cast<uint32_t>(static_cast<uint16_t>(delta)) << 16),
                     MakeLParam(10, 10));
}

TEST_F(PropertyInspectorGrid, RowsTallerThanTheControlScroll)
{
    RegisterPropertyEditor(TypeInfoString(), TPkThing::StaticClass(), "Caption", TRedEditor::StaticClass());
    const int32_t h = Grid->RowHeight();
    // Room for five and a half rows: the cut-off sixth row does not count, so a page is 5 rows.
    Grid->SetBounds(0, 0, 300, 5 * h + h / 2);
    Grid->Add(Thing);
    ASSERT_GT(Grid->RowCount(), 10);
    EXPECT_TRUE(Grid->ScrollBarVisible());
    EXPECT_EQ(Grid->RowsWidth(), 300 - TELPropertyInspector::ScrollBarWidth);
    EXPECT_EQ(Grid->PageRowCount(), 5);
    // The last top row still fills the page: with the 13 rows of a TPkThing it is 13 - 5 = 8.
    EXPECT_EQ(Grid->MaxTopRow(), Grid->RowCount() - 5);

    // Keys moving the selection past the bottom scroll by one row each; back up past the top scrolls back.
    Grid->SetSelected(0);
    // Rows 0 to 4 are fully visible at first. Selecting 5 moves the top to 1 and selecting 6 moves
    // it to 2, so that rows 2 to 6 show.
    for (int i = 0; i < 6; ++i)
        Grid->Perform(WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(Grid->Selected(), 6);
    EXPECT_EQ(Grid->TopRow(), 2);
    // Going from 6 up to 2 stays on the page; only the step to row 1 moves the top, from 2 to 1.
    for (int i = 0; i < 5; ++i)
        Grid->Perform(WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(Grid->Selected(), 1);
    EXPECT_EQ(Grid->TopRow(), 1);

    // The wheel moves the selection a row per notch, scrolling with it; with nothing selected it scrolls.
    Wheel(Grid, -120);
    // The first notch went from row 1 to 2, these two go on to 4. Rows 1 to 5 are on the page, so
    // nothing scrolls.
    Wheel(Grid, -240);
    EXPECT_EQ(Grid->Selected(), 4);
    EXPECT_EQ(Grid->TopRow(), 1);
    Wheel(Grid, -240);
    EXPECT_EQ(Grid->Selected(), 6);
    EXPECT_EQ(Grid->TopRow(), 2);
    // Twenty notches up from row 6 stop at the first row instead of running to a negative index.
    Wheel(Grid, 120 * 20);
    EXPECT_EQ(Grid->Selected(), 0);
    EXPECT_EQ(Grid->TopRow(), 0);
    Grid->SetSelected(-1);
    // Without a selection one notch scrolls by three rows, so the top goes from 0 to 3 and nothing
    // becomes selected.
    Wheel(Grid, -120);
    EXPECT_EQ(Grid->TopRow(), 3);
    EXPECT_EQ(Grid->Selected(), -1);

    // Painting and hit-testing start at the top row.
    int caption = Grid->IndexOfRow("Caption");
    ASSERT_GE(caption, 1);
    // Caption is row 1, so the top goes back from 3 to 0 and Caption's cell begins one row height
    // down.
    Grid->SetTopRow(caption - 1);
    TRect cell = Grid->ValueRect(caption, Grid->RowsWidth());
    EXPECT_EQ(cell.Top, h);
    TBitmap image;
    image.SetSize(Grid->RowsWidth(), Grid->Height());
    Grid->PaintTo(*image.Canvas(), Grid->RowsWidth(), Grid->Height());
    EXPECT_EQ(image.Canvas()->Pixels(cell.Left + 5, h + 3), clRed);
    EXPECT_NE(image.Canvas()->Pixels(cell.Left + 5, 3), clRed);
    // The click lands in the middle of the second visible row, and the hit is counted from the top
    // row. Caption is already in view, so selecting it must not scroll.
    Grid->Perform(WM_LBUTTONDOWN, 0, MakeLParam(150, h + h / 2));
    Grid->Perform(WM_LBUTTONUP, 0, MakeLParam(150, h + h / 2));
    EXPECT_EQ(Grid->Selected(), caption);
    EXPECT_EQ(Grid->TopRow(), caption - 1);

    // The top row stays within range as rows go and the control grows.
    Grid->SetTopRow(1000);
    // A request beyond the end is cut to the largest valid top row.
    EXPECT_EQ(Grid->TopRow(), Grid->MaxTopRow());
    // With room for one row more than there are, the largest top row drops to 0 and pulls the
    // current one along. The scroll bar goes and its width returns to the rows.
    Grid->SetBounds(0, 0, 300, (Grid->RowCount() + 1) * h);
    EXPECT_EQ(Grid->TopRow(), 0);
    EXPECT_FALSE(Grid->ScrollBarVisible());
    EXPECT_EQ(Grid->RowsWidth(), 300);
    ClearPropertyEditors();
}

TEST_F(PropertyInspectorGrid, DraggingTheColumnLineMovesTheSplitter)
{
    Grid->SetBounds(0, 0, 300, 400);
    Grid->Add(Thing);
    Grid->SetGridColor(clLime);
    // Four pixels into Caption's row: a press that the splitter does not take would select that
    // row, which tells the two cases apart.
    const int32_t y = Grid->IndexOfRow("Caption") * Grid->RowHeight() + 4;
    // Sends a press, the moves with the button held, and a release. The release may lie elsewhere
    // than the last move, so a test can tell which of the two decides.
    auto drag = [&](int32_t from, std::vector<int32_t> moves, int32_t to) {
        Grid->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(from, y));
        for (int32_t x : moves)
            Grid->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(x, y));
        Grid->Perform(WM_LBUTTONUP, 0, MakeLParam(to, y));
    };

    // A press on the line takes it without selecting; it follows the mouse within the rows, each column kept
    // ten pixels wide, and stays where it was let go.
    drag(Grid->SplitterPos() + TELPropertyInspector::SplitterGrip, {160}, 160);
    // The press was at the outer edge of the grip, yet the line ends at the mouse's own x, without
    // keeping the offset of the press.
    EXPECT_EQ(Grid->SplitterPos(), 160);
    EXPECT_EQ(Grid->Selected(), -1);
    // The press is two pixels left of the line at 160, still within the grip. A move to 5 is held
    // at the left limit of 10.
    drag(158, {5}, 5);
    EXPECT_EQ(Grid->SplitterPos(), 10);
    // Moves far to the right are held at 300 - 10 = 290.
    drag(11, {1000, 2000}, 1000);
    EXPECT_EQ(Grid->SplitterPos(), 290);
    // The last move was to 40 but the release is at 150, so the release position has the final
    // word.
    drag(290, {40}, 150);
    EXPECT_EQ(Grid->SplitterPos(), 150);
    // The button flag alone does not start a drag: without a press on the line the move is
    // ignored.
    Grid->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(200, y));
    EXPECT_EQ(Grid->SplitterPos(), 150);

    // Painting and the value cell follow the line.
    TBitmap image;
    image.SetSize(300, 400);
    Grid->PaintTo(*image.Canvas(), 300, 400);
    EXPECT_EQ(image.Canvas()->Pixels(150, y), clLime);
    // The line takes the pixel at 150, so the value cell starts at 151.
    EXPECT_EQ(Grid->ValueRect(0, 300).Left, 151);

    // A press away from the line selects its row and drags nothing.
    drag(150 + TELPropertyInspector::SplitterGrip + 1, {60}, 60);
    // The press was one pixel beyond the grip, the nearest point on that side which must not take
    // the line.
    EXPECT_EQ(Grid->SplitterPos(), 150);
    EXPECT_EQ(Grid->Selected(), Grid->IndexOfRow("Caption"));
}

TEST_F(PropertyInspectorGrid, CategoriesGroupTheRows)
{
    // This category matches by type. Count is the only row to fall in it: Big is a 64-bit integer
    // and Color is published as TColor.
    RegisterPropCategory("Numbers", {TypeInfoInteger()});
    // This one matches by name on the class: Col* takes Color, *ount takes Count, and Mode is
    // matched in full. Count now belongs to both categories and gets a row in each.
    RegisterPropCategory("Looks", TPkThing::StaticClass(), {"Col*", "*ount", "Mode"});
    Grid->Add(Thing);
    Grid->SetArrangement(akByCategory);
    auto names = RowNames(*Grid);
    // Categories follow the order of registration, rows within them are sorted by name, and what
    // no category claims goes under Miscellaneous at the end.
    std::vector<std::string> expected{"Numbers", "Count", "Looks", "Color", "Count", "Mode", "Miscellaneous"};
    // Asserted because the next lines step expected.size() entries into names and read the one
    // after.
    ASSERT_GT(names.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + expected.size()), expected);
    EXPECT_EQ(names[expected.size()], "Big");
    EXPECT_EQ(names.back(), "Tag");
    EXPECT_TRUE(Grid->Row(0)->IsCategory());
    EXPECT_NE(Grid->Row(1)->Editor(), Grid->Row(5)->Editor());

    Grid->SetExpandedCategories(false);
    EXPECT_EQ(RowNames(*Grid), (std::vector<std::string>{"Numbers", "Looks", "Miscellaneous"}));
    // With only the headings left, index 1 is Looks, the second category.
    Grid->SetExpanded(1, true);
    EXPECT_EQ(RowNames(*Grid),
              (std::vector<std::string>{"Numbers", "Looks", "Color", "Count", "Mode", "Miscellaneous"}));
    Grid->SetArrangement(akByName);
    EXPECT_EQ(RowNames(*Grid).front(), "Big");
}

TEST(PropertyInspectorPublished, TheAppearanceIsPublishedAndStreamed)
{
    // Name, kind, and the value set on the source grid, written through the published property.
    struct TCase {
        // Every value in the table is held as an ordinal, so colours, enumerations and Booleans (0
        // or 1) can share one set and compare loop.
        const char* name;
        TTypeKind kind;
        const char* typeName;
        int64_t value;
    };
    const std::vector<TCase> cases{
        {"Color", tkInteger, "TColor", clTeal},
        {"ValuesColor", tkInteger, "TColor", clOlive},
        {"CompRefColor", tkInteger, "TColor", clPurple},
        {"CompRefChildColor", tkInteger, "TColor", clLime},
        {"CategoryColor", tkInteger, "TColor", clYellow},
        {"GridColor", tkInteger, "TColor", clRed},
        {"GridVisible", tkEnumeration, "Boolean", 0},
        {"GutterColor", tkInteger, "TColor", clAqua},
        {"GutterLineColor", tkInteger, "TColor", clFuchsia},
        {"GutterVisible", tkEnumeration, "Boolean", 1},
        {"SelectionBackgroundColor", tkInteger, "TColor", clSilver},
        {"SelectionColor", tkInteger, "TColor", clGray},
        {"SelectionStyle", tkEnumeration, "TELSelectionStyle", ssFlat},
        {"Arrangement", tkEnumeration, "TELArrangement", akByCategory},
        {"ExpandedCategories", tkEnumeration, "Boolean", 0},
        {"SplitterPos", tkInteger, "Integer", 137},
    };
    TELPropertyInspector source(nullptr);
    source.SetName("Grid");
    for (const TCase& c : cases) {
        const TPropInfo* prop = GetPropInfo(&source, c.name);
        // Asserted rather than expected, since the checks below dereference the result.
        ASSERT_NE(prop, nullptr) << c.name;
        EXPECT_EQ(prop->PropType->Kind, c.kind) << c.name;
        EXPECT_TRUE(SameText(prop->PropType->Name, c.typeName)) << c.name << " " << prop->PropType->Name;
        EXPECT_TRUE(prop->HasSetter) << c.name;
        // A fresh grid holds every default: nothing of it is written.
        EXPECT_TRUE(IsDefaultPropValue(&source, prop)) << c.name;
        // The write has to follow the default check, which speaks of the untouched grid.
        SetOrdProp(&source, c.name, c.value);
    }
    // The fonts are objects, not ordinals, so they cannot go through the table.
    for (const char* font : {"Font", "CategoryFont"}) {
        const TPropInfo* prop = GetPropInfo(&source, font);
        ASSERT_NE(prop, nullptr) << font;
        EXPECT_EQ(prop->PropType->Kind, tkClass) << font;
    }
    TFont bold;
    bold.SetStyle(TFontStyles{fsBold, fsItalic});
    bold.SetSize(13);
    // The setter copies the font's settings into the grid's own font, as the pointer check below
    // shows, so the local font stays with the test.
    SetObjectProp(&source, "CategoryFont", &bold);
    EXPECT_EQ(source.CategoryFont()->Size(), 13);
    EXPECT_NE(GetObjectProp(&source, "CategoryFont"), &bold);
    source.Font()->SetColor(clMaroon);

    // The values were written by property name; reading them through the ordinary getters shows
    // that both ways reach the same state.
    EXPECT_EQ(source.Color(), clTeal);
    EXPECT_EQ(source.SelectionStyle(), ssFlat);
    EXPECT_EQ(source.Arrangement(), akByCategory);
    EXPECT_FALSE(source.ExpandedCategories());
    EXPECT_EQ(source.SplitterPos(), 137);

    TStringStream stream;
    TWriter(stream).WriteRootComponent(&source);
    // Writing leaves the stream's position behind the data, so it is moved back before reading.
    stream.SetPosition(0);
    // A fresh grid, so the values found on it below can be compared with what the source was
    // given.
    TELPropertyInspector target(nullptr);
    TReader(stream).ReadRootComponent(&target);
    for (const TCase& c : cases)
        EXPECT_EQ(GetOrdProp(&target, c.name), c.value) << c.name;
    EXPECT_EQ(target.CategoryFont()->Size(), 13);
    EXPECT_EQ(target.CategoryFont()->Style(), (TFontStyles{fsBold, fsItalic}));
    EXPECT_EQ(target.Font()->Color(), clMaroon);
}

} // namespace
} // namespace vx
