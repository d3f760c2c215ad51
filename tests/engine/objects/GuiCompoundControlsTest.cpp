// The compound in-scene controls without drawing: the popup menu's picking and hiding, the scroll bar's range
// rules, arrows, pages and knob drag, the string grid's rows, cells and selection, and the game menu's selection.
// A control's laid-out pieces are set by hand here as a drawing would leave them.
#include "engine/objects/GLBitmapFont.h"
#include "engine/objects/GLGameMenu.h"
#include "engine/objects/GLWindows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using GLWindows::mbLeft;
using GLWindows::mbRight;

// Gives a test the layout result a drawing fills.
template <class C> class TLaidOut : public C {
public:
    TLaidOut() : C(nullptr) {}
    void Place(TGUIAlignments where, float x1, float y1, float x2, float y2)
    {
        // The this-> is needed: C is a template parameter, so res_ is found in the base only
        // through a dependent name. The alignment serves as the array index, so each piece has one
        // rectangle, in the control's own coordinates.
        TGUIRect& r = this->res_[static_cast<size_t>(where)];
        r.X1 = x1;
        r.Y1 = y1;
        r.X2 = x2;
        r.Y2 = y2;
    }
};

// Records the events of a control.
class TRecorder : public TObject {
    VX_CLASS(TRecorder, TObject)
public:
    void Click(TGLPopupMenu*, int32_t index, const std::string& text)
    {
        // Index and text are joined so that one comparison checks both: item 2 with the text "c"
        // is recorded as "2c".
        clicks.push_back(std::to_string(index) + text);
    }
    void Change(TObject*) { ++changes; }
    void Down(TObject*, TGLMouseButton, TShiftState, int32_t, int32_t) { ++downs; }

    std::vector<std::string> clicks;
    int changes = 0;
    int downs = 0;
};

// A font of the given line height; a height of 0 only a font file can give.
class TTestFont : public TGLBitmapFont {
public:
    explicit TTestFont(int32_t h) : TGLBitmapFont(nullptr)
    {
        // The height goes in as given, 0 included, which lets AFontWithoutHeightPicksNothing use a
        // font whose lines take no room.
        SetFieldsRaw(0, 0, 16, h, 1, 1, maLinear, miLinear, tiaDefault);
    }
};

// ---- Popup menu ----

class PopupMenu : public testing::Test {
protected:
    void SetUp() override
    {
        root.SetWidth(400);
        root.SetHeight(400);
        menu = new TLaidOut<TGLPopupMenu>();
        root.AddChild(menu);
        menu->SetWidth(100);
        menu->SetHeight(100);
        // The centre takes 80 of the menu's 100, which leaves 20 for the edges. Rows count from
        // its top, so with the menu popped up at y 30 a GUI y belongs to row (y - 30 - 10) div 16.
        menu->Place(GLAlCenter, 0, 10, 100, 90);
        menu->SetBitmapFont(&font);
        for (const char* item : {"a", "b", "c", "d"})
            menu->MenuItems()->Add(item);
        menu->OnClick = TGLPopupMenuClick(MakeMethod<&TRecorder::Click>(&recorder));
        menu->OnMouseDown = TGLMouseEvent(MakeMethod<&TRecorder::Down>(&recorder));
        other = new TGLFocusControl(nullptr);
        root.AddChild(other);
        other->SetLeft(300);
        other->SetTop(300);
        // Popped up last, once items, font and pieces are ready, so each test starts with a shown
        // and focused menu at (20, 30).
        menu->PopUp(20, 30);
    }

    TTestFont font{16};
    TGLBaseControl root{nullptr};
    TLaidOut<TGLPopupMenu>* menu = nullptr;
    TGLFocusControl* other = nullptr;
    TRecorder recorder;
};

TEST_F(PopupMenu, PopUpShowsFocusesAndClaimsTheRootsEvents)
{
    EXPECT_EQ(menu->Left(), 20);
    EXPECT_EQ(menu->Top(), 30);
    EXPECT_TRUE(menu->Visible());
    EXPECT_TRUE(menu->Focused());
    // As the root's active control the menu gets mouse events even for points outside it; the test
    // of a press outside builds on this.
    EXPECT_EQ(root.ActiveControl(), menu);
    EXPECT_EQ(menu->SelIndex(), 0);
    EXPECT_EQ(menu->PendingHeight(), -1);
}

TEST_F(PopupMenu, ALeftClickOnAnItemTellsItAndHidesWithoutTheMouseDownEvent)
{
    // Item 2 starts 2 × 16 below the centre's top (y 10), at GUI y 30 + 10 + 32.
    EXPECT_TRUE(root.MouseDown(nullptr, mbLeft, {}, 25, 30 + 10 + 32 + 3));
    // The press is 35 below the centre's top, and 35 div 16 = 2.
    EXPECT_EQ(recorder.clicks, (std::vector<std::string>{"2c"}));
    EXPECT_FALSE(menu->Visible());
    // A press that picks an item ends with OnClick. The scroll bar differs: it raises OnMouseDown
    // after its own handling of a press.
    EXPECT_EQ(recorder.downs, 0);
}

TEST_F(PopupMenu, ClicksBelowTheItemsOrWithTheRightButtonFireNothingAndKeepItOpen)
{
    // The centre reaches y 90: items 0 to 3 end at 10 + 64, item "4" would start there.
    root.MouseDown(nullptr, mbLeft, {}, 25, 30 + 10 + 64 + 2);
    // This point is on item 0 (2 div 16 = 0), so the button alone keeps it from being picked.
    root.MouseDown(nullptr, mbRight, {}, 25, 30 + 12);
    // Outside the centre, above it.
    root.MouseDown(nullptr, mbLeft, {}, 25, 30 + 5);
    // The first press gives 66 div 16 = 4, one past the last index. The third is 5 below the
    // menu's top, and the centre begins at 10. All three are still inside the menu, so none counts
    // as a press outside, which would hide it.
    EXPECT_TRUE(recorder.clicks.empty());
    EXPECT_TRUE(menu->Visible());
}

TEST_F(PopupMenu, AFontWithoutHeightPicksNothing)
{
    TTestFont flat(0);
    menu->SetBitmapFont(&flat);
    root.MouseDown(nullptr, mbLeft, {}, 25, 30 + 12);
    // With lines of 16 this move would select row 1 (30 div 16), so a SelIndex still at 0 shows
    // that it was ignored. A height of 0 leaves nothing to divide the offset by.
    root.MouseMove(nullptr, {}, 25, 30 + 40);
    EXPECT_TRUE(recorder.clicks.empty());
    EXPECT_EQ(menu->SelIndex(), 0);
    // The local font is gone when the test returns, while the menu lives on in the fixture, so the
    // fixture's font goes back in first.
    menu->SetBitmapFont(&font);
}

TEST_F(PopupMenu, MovesSelectTheRowUnderTheMouse)
{
    root.MouseMove(nullptr, {}, 25, 30 + 10 + 48 + 1);
    EXPECT_EQ(menu->SelIndex(), 3);
    // Exactly on the centre's top edge the offset is 0, which already belongs to row 0.
    root.MouseMove(nullptr, {}, 25, 30 + 10);
    EXPECT_EQ(menu->SelIndex(), 0);
}

TEST_F(PopupMenu, FocusGoingElsewhereHidesIt)
{
    other->SetFocus();
    EXPECT_FALSE(menu->Visible());
    // Only losing the focus hides: a shown menu without it (as a stream restores one) stays.
    menu->SetVisible(true);
    menu->SetFocused(false);
    EXPECT_TRUE(menu->Visible());
}

TEST_F(PopupMenu, APressOutsideWhileItHoldsTheRootsEventsSendsTheFocusOnAndHidesIt)
{
    // (250, 250) is outside the menu, which spans (20, 30) to (120, 130), and also above and to
    // the left of the other control. That control gets the focus because it is passed on, not
    // because it was hit.
    root.MouseDown(nullptr, mbLeft, {}, 250, 250);
    EXPECT_EQ(root.ActiveControl(), nullptr);
    EXPECT_TRUE(other->Focused());
    EXPECT_FALSE(menu->Visible());
}

TEST_F(PopupMenu, ChangedItemsFitTheHeightOnceLaidOut)
{
    // Laid out by a drawing (the rebuild flag cleared): 5 items of 16 need 80, the centre holds 80 of 100 - 20.
    menu->SetReBuildGui(false);
    menu->MenuItems()->Add("e");
    EXPECT_EQ(menu->Height(), 100);
    menu->MenuItems()->Add("f");
    // Six items need 96, which is 16 more than the centre holds, and the height grows by that
    // difference: 100 + 96 - 80 = 116.
    EXPECT_EQ(menu->Height(), 116);
    // Before any layout nothing is fitted.
    menu->SetReBuildGui(true);
    menu->MenuItems()->Clear();
    EXPECT_EQ(menu->Height(), 116);
}

// ---- Scroll bar ----

TEST(Scrollbar, TheRangeRulesKeepPosWithinThePage)
{
    TGLScrollbar bar(nullptr);
    EXPECT_EQ(bar.Pos(), 1);
    EXPECT_EQ(bar.Min(), 1);
    EXPECT_EQ(bar.Max(), 10);
    EXPECT_EQ(bar.Step(), 1);
    EXPECT_EQ(bar.PageSize(), 3);
    EXPECT_FALSE(bar.Locked());
    TRecorder recorder;
    bar.OnChange = TNotifyEvent(MakeMethod<&TRecorder::Change>(&recorder));
    // The last Pos is Max - PageSize + 1, here 10 - 3 + 1 = 8, so that the page ends exactly at
    // Max. The 9 is pulled back to it, and that counts as one change.
    bar.SetPos(9);
    EXPECT_EQ(bar.Pos(), 8);
    EXPECT_EQ(recorder.changes, 1);
    bar.SetPos(8);
    EXPECT_EQ(recorder.changes, 1) << "unchanged";
    bar.StepDown();
    EXPECT_EQ(bar.Pos(), 8) << "the end holds";
    bar.PageDown();
    EXPECT_EQ(bar.Pos(), 8);
    bar.SetPos(2);
    // A page up takes off the page size, 2 - 3 = -1, and the result is held at Min.
    bar.PageUp();
    EXPECT_EQ(bar.Pos(), 1) << "the start holds";
    bar.StepUp();
    EXPECT_EQ(bar.Pos(), 1);
    bar.SetPos(5);
    // The last Pos is now 10 - 7 + 1 = 4, so a new page size alone can move Pos.
    bar.SetPageSize(7);
    EXPECT_EQ(bar.Pos(), 4);
    // Min asks for 6 or more while the page's end allows 4 at most. Code that uses Pos must not
    // count on it being at least Min when the page is longer than the range.
    bar.SetMin(6);
    EXPECT_EQ(bar.Pos(), 4) << "the page's end wins over Min";
    bar.SetMin(1);
    bar.SetPageSize(3);
    // Max stops at Min, which is 1, and the page's end follows from it: 1 - 3 + 1 = -1.
    bar.SetMax(0);
    EXPECT_EQ(bar.Max(), 1) << "not below Min";
    EXPECT_EQ(bar.Pos(), -1);
    const int before = recorder.changes;
    bar.SetMax(1);
    bar.SetMin(1);
    EXPECT_EQ(recorder.changes, before) << "unchanged setters do nothing";
}

// Each test starts at Pos 4 with a page of 3, so the knob covers positions 4 to 6. YOf turns a
// position into the root's y: YOf(5.5f) is 60 + 4.5 × 100 / 9 = 110, on the knob.
class ScrollbarMouse : public testing::Test {
protected:
    // A vertical bar at (100, 50), 20 × 120: arrows of 10 above and below, the centre from 10 to 110, so one
    // position of 1 to 10 spans 100 / 9 pixels.
    void SetUp() override
    {
        root.SetWidth(400);
        root.SetHeight(400);
        bar = new TLaidOut<TGLScrollbar>();
        root.AddChild(bar);
        bar->SetLeft(100);
        bar->SetTop(50);
        bar->SetWidth(20);
        bar->SetHeight(120);
        bar->Place(GLAlTop, 0, 0, 20, 10);
        bar->Place(GLAlCenter, 0, 10, 20, 110);
        bar->Place(GLAlBottom, 0, 110, 20, 120);
        // The side pieces have no width, so only the top, the centre and the bottom of a vertical
        // bar are there to be hit.
        bar->Place(GLAlLeft, 0, 10, 0, 110);
        bar->Place(GLAlRight, 20, 10, 20, 110);
        bar->OnMouseDown = TGLMouseEvent(MakeMethod<&TRecorder::Down>(&recorder));
        bar->SetPos(4);
    }
    // The GUI y of a position.
    int32_t YOf(float pos) const { return static_cast<int32_t>(50 + 10 + (pos - 1) * 100 / 9); }

    TGLBaseControl root{nullptr};
    TLaidOut<TGLScrollbar>* bar = nullptr;
    TRecorder recorder;
};

TEST_F(ScrollbarMouse, ArrowsStepAndTheAreasBeforeAndAfterTheKnobPage)
{
    // The y values are the root's: 55 is 5 into the up arrow, and 165 is 115 below the bar's top,
    // in the down arrow from 110 to 120. A page moves Pos by the page size, so 4 goes to 1 or to
    // 7.
    const struct {
        int32_t y;
        float pos;
    } cases[] = {
        {55, 3},        // the up arrow
        {165, 5},       // the down arrow
        {YOf(2), 1},    // before the knob (4 to 6): a page up
        {YOf(8), 7},    // after it: a page down
        {YOf(5.5f), 4}, // on the knob: a drag starts, nothing moves
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y);
        bar->SetPos(4);
        bar->MouseDown(nullptr, mbLeft, {}, 110, c.y);
        EXPECT_EQ(bar->Pos(), c.pos);
        // The up event ends the drag that the knob case starts; the bar would otherwise go on
        // holding the root's events.
        bar->MouseUp(nullptr, mbLeft, {}, 110, c.y);
    }
    EXPECT_EQ(recorder.downs, 5) << "OnMouseDown fires after each";
}

TEST_F(ScrollbarMouse, DraggingTheKnobMovesPosByTheRoundedOffsetAndEndsOnTheUpEvent)
{
    // Grabbed 1.5 positions into the knob at 4.
    root.MouseDown(nullptr, mbLeft, {}, 110, YOf(5.5f));
    ASSERT_TRUE(bar->Dragging());
    EXPECT_EQ(root.ActiveControl(), bar);
    // Moves go to the bar even far outside it: the pointer at position 7.2 puts the knob at Round(5.7).
    EXPECT_TRUE(bar->MouseMove(nullptr, {}, 300, YOf(7.2f)));
    // YOf cuts 128.9 to 128, which is position 7.12. Less the 1.5 grabbed that is 5.62, rounded to
    // 6. Taking the grabbed offset off keeps the knob from jumping to the pointer when a drag
    // begins.
    EXPECT_EQ(bar->Pos(), 6);
    EXPECT_TRUE(bar->MouseMove(nullptr, {}, 300, YOf(20)));
    EXPECT_EQ(bar->Pos(), 8) << "kept within the range";
    // The button comes up far off the bar and must still end the drag and release the root's
    // active control, or later mouse events would keep going to the bar.
    EXPECT_TRUE(bar->MouseUp(nullptr, mbLeft, {}, 300, 390));
    EXPECT_FALSE(bar->Dragging());
    EXPECT_EQ(root.ActiveControl(), nullptr);
    EXPECT_FALSE(bar->MouseMove(nullptr, {}, 300, YOf(2))) << "outside the bar once the drag ended";
    EXPECT_EQ(bar->Pos(), 8);
}

TEST_F(ScrollbarMouse, ALockedBarIgnoresArrowsPagesAndKnobButTellsOnMouseDown)
{
    bar->SetLocked(true);
    // No up events are needed, as a locked bar starts no drag; the last press, at YOf(5) = 104, is
    // on the knob.
    for (int32_t y : {55, 165, YOf(2), YOf(8), YOf(5)})
        bar->MouseDown(nullptr, mbLeft, {}, 110, y);
    EXPECT_EQ(bar->Pos(), 4);
    EXPECT_FALSE(bar->Dragging());
    EXPECT_EQ(recorder.downs, 5);
}

TEST_F(ScrollbarMouse, WithoutARangeCentreClicksDoNothingAndArrowsStillStep)
{
    // The page size goes first: with Max 1 and a page of 3, Pos would end at -1 instead of 1.
    bar->SetPageSize(1);
    bar->SetMax(1);
    EXPECT_FALSE(bar->CanConvert());
    bar->MouseDown(nullptr, mbLeft, {}, 110, YOf(5));
    EXPECT_FALSE(bar->Dragging());
    EXPECT_EQ(bar->Pos(), 1);
    bar->SetMax(10);
    // The range is back, but a centre from 60 to 60 has no length to spread the positions over.
    // The arrows need no conversion from pixels to positions, so the press below still steps from
    // 1 to 2.
    bar->Place(GLAlCenter, 0, 60, 20, 60);
    EXPECT_FALSE(bar->CanConvert()) << "a centre of no length";
    bar->MouseDown(nullptr, mbLeft, {}, 110, 165);
    EXPECT_EQ(bar->Pos(), 2);
}

TEST(Scrollbar, AHorizontalBarUsesTheLeftAndRightArrows)
{
    TLaidOut<TGLScrollbar> bar;
    bar.SetHorizontal(true);
    bar.SetWidth(120);
    bar.SetHeight(20);
    bar.Place(GLAlLeft, 0, 0, 10, 20);
    bar.Place(GLAlCenter, 10, 0, 110, 20);
    bar.Place(GLAlRight, 110, 0, 120, 20);
    bar.Place(GLAlTop, 10, 0, 110, 0);
    bar.Place(GLAlBottom, 10, 20, 110, 20);
    bar.SetPos(4);
    bar.MouseDown(nullptr, mbLeft, {}, 115, 10);
    EXPECT_EQ(bar.Pos(), 5);
    bar.MouseDown(nullptr, mbLeft, {}, 5, 10);
    EXPECT_EQ(bar.Pos(), 4);
    // x 100 is position 1 + 90 × 9 / 100 = 9.1, past the knob at 4 to 6, so the bar pages from 4
    // to 7.
    bar.MouseDown(nullptr, mbLeft, {}, 100, 10);
    EXPECT_EQ(bar.Pos(), 7) << "after the knob";
}

TEST(Scrollbar, AFreedLayoutTakesTheKnobAlong)
{
    auto layout = std::make_unique<TGLGuiLayout>(nullptr);
    layout->GuiComponents()->Add()->SetName("knob");
    TGLScrollbar bar(nullptr);
    bar.SetGuiLayoutKnobName("knob");
    bar.SetGuiLayout(layout.get());
    // The knob's piece is looked up by name and kept as a pointer into the layout's own list, so
    // it is valid only as long as the layout is.
    ASSERT_EQ(bar.GuiKnobComponent(), layout->GuiComponents()->FindItem("knob"));
    layout.reset();
    EXPECT_EQ(bar.GuiLayout(), nullptr);
    EXPECT_EQ(bar.GuiKnobComponent(), nullptr) << "no pointer into the freed layout's pieces";
}

// ---- String grid ----

TEST(StringGrid, RowsGrowEmptyShrinkFromTheEndAndNeverBelowNone)
{
    TGLStringGrid grid(nullptr);
    // Declared after the grid, so it is destroyed first, while the grid still refers to it. That
    // works because the grid forgets a freed bar, as a later test checks.
    TGLScrollbar bar(nullptr);
    grid.SetScrollbar(&bar);
    grid.SetRowCount(3);
    ASSERT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(grid.Row(2)->Count(), 0);
    EXPECT_EQ(bar.Max(), 3) << "the bar's range follows the rows";
    grid.Row(0)->Add("kept");
    grid.SetRowCount(1);
    EXPECT_EQ(grid.Row(0)->Strings(0), "kept");
    // Reading a row that is not there gives nullptr, so a caller has to test the result; SetRow
    // raises for a negative index instead.
    EXPECT_EQ(grid.Row(1), nullptr);
    EXPECT_EQ(grid.Row(-1), nullptr);
    grid.SetRowCount(-1);
    EXPECT_EQ(grid.RowCount(), 0);
    // SetMax would stop a 0 at Min, but the grid's write of its row count passes by that rule. An
    // empty grid therefore leaves Max below Min.
    EXPECT_EQ(bar.Max(), 0) << "a plain write, below Min";
}

TEST(StringGrid, WritingARowPastTheEndGrowsTheRowsAndANegativeIndexRaises)
{
    TGLStringGrid grid(nullptr);
    TStringList cells;
    cells.Add("x");
    cells.Add("y");
    // The row count becomes index + 1 = 6, and rows 0 to 4 are added empty to fill the gap.
    grid.SetRow(5, &cells);
    ASSERT_EQ(grid.RowCount(), 6);
    EXPECT_EQ(grid.Row(5)->Count(), 2);
    EXPECT_EQ(grid.Row(4)->Count(), 0);
    EXPECT_THROW(grid.SetRow(-1, &cells), EStringListError);
    EXPECT_EQ(grid.RowCount(), 6);
    // A count or an index beyond 2^20 rows is refused before it sizes anything (the last index once overflowed).
    EXPECT_THROW(grid.SetRowCount(cMaxStringGridRows + 1), ERangeError);
    EXPECT_THROW(grid.SetRow(2147483647, &cells), ERangeError);
    EXPECT_EQ(grid.RowCount(), 6);
}

TEST(StringGrid, SetTextMakesARowOfOneStringForEachPiece)
{
    // One grid serves all cases, so SetText must also drop the rows of the case before. Only CR LF
    // parts the rows: a lone LF stays inside its string, a closing CR LF adds no empty row, and an
    // empty text gives no rows.
    TGLStringGrid grid(nullptr);
    const struct {
        const char* text;
        std::vector<std::string> rows;
    } cases[] = {
        {"a\r\nb", {"a", "b"}},     {"a\r\nb\r\n", {"a", "b"}}, {"a\r\n\r\nb", {"a", "", "b"}}, {"", {}},
        {"one\ntwo", {"one\ntwo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        grid.SetText(c.text);
        ASSERT_EQ(grid.RowCount(), static_cast<int32_t>(c.rows.size()));
        for (size_t i = 0; i < c.rows.size(); ++i) {
            ASSERT_EQ(grid.Row(static_cast<int32_t>(i))->Count(), 1);
            EXPECT_EQ(grid.Row(static_cast<int32_t>(i))->Strings(0), c.rows[i]);
        }
    }
}

TEST(StringGrid, AddingOneStringScrollsTheNewRowIntoThePage)
{
    TGLStringGrid grid(nullptr);
    TGLScrollbar bar(nullptr);
    bar.SetMax(100);
    grid.SetScrollbar(&bar);
    // A list of strings makes one row with a cell for each string, and the result is the new row's
    // index.
    EXPECT_EQ(grid.Add(std::vector<std::string>{"a", "b"}), 0);
    EXPECT_EQ(grid.Row(0)->Count(), 2);
    // Page 3 from Pos 1 shows rows 0 to 2.
    grid.Add("r1");
    grid.Add("r2");
    EXPECT_EQ(bar.Pos(), 1);
    // Row 3 is the first one past the page. Pos becomes row - PageSize + 2, which shows rows 1 to
    // 3 with the new one last; the 2 is there because Pos counts from 1 and rows from 0.
    EXPECT_EQ(grid.Add("r3"), 3);
    EXPECT_EQ(bar.Pos(), 2) << "3 - 3 + 2";
}

TEST(StringGrid, ColumnsCarryTheirWidthsInTheirSlots)
{
    TGLStringGrid grid(nullptr);
    grid.SetColumnSize(40);
    TStringList titles;
    // A slot holds a width as a number in place of an object pointer, so nothing may follow or
    // free it. SetColumns writes the current column size over the 7.
    titles.AddObject("A", reinterpret_cast<TObject*>(static_cast<intptr_t>(7)));
    titles.Add("B");
    grid.SetColumns(&titles);
    EXPECT_EQ(grid.ColumnWidth(0), 40);
    EXPECT_EQ(grid.ColumnWidth(1), 40);
    grid.Columns()->PutObject(1, reinterpret_cast<TObject*>(static_cast<intptr_t>(25)));
    EXPECT_EQ(grid.ColumnWidth(1), 25);
    // Setting the column size writes it to both columns, so a width put in by hand, like the 25,
    // lasts only until then.
    grid.SetColumnSize(30);
    EXPECT_EQ(grid.ColumnWidth(0), 30);
    EXPECT_EQ(grid.ColumnWidth(1), 30);
}

TEST(StringGrid, IsCellSelectedByRowColumnBothOrEither)
{
    TGLStringGrid grid(nullptr);
    // IsCellSelected takes the column first, then the row. The cell (1, 2) is selected in all four
    // cases; the two switches extend the selection along its row, its column or both.
    grid.SetSelCol(1);
    grid.SetSelRow(2);
    const struct {
        bool rowSelect, colSelect;
        bool sameCell, sameRow, sameCol, neither;
    } cases[] = {
        {true, true, true, true, true, false},
        {true, false, true, true, false, false},
        {false, true, true, false, true, false},
        {false, false, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rowSelect << c.colSelect);
        grid.SetRowSelect(c.rowSelect);
        grid.SetColSelect(c.colSelect);
        EXPECT_EQ(grid.IsCellSelected(1, 2), c.sameCell);
        EXPECT_EQ(grid.IsCellSelected(0, 2), c.sameRow);
        EXPECT_EQ(grid.IsCellSelected(1, 0), c.sameCol);
        EXPECT_EQ(grid.IsCellSelected(0, 0), c.neither);
    }
}

class StringGridCells : public testing::Test {
protected:
    // A grid at (10, 20) whose centre starts at (4, 6): two columns of 30 after a margin of 2, a header and rows
    // of 16.
    void SetUp() override
    {
        grid = new TLaidOut<TGLStringGrid>();
        root.AddChild(grid);
        root.SetWidth(400);
        root.SetHeight(400);
        grid->SetLeft(10);
        grid->SetTop(20);
        grid->SetWidth(200);
        grid->SetHeight(200);
        grid->Place(GLAlCenter, 4, 6, 196, 196);
        grid->SetBitmapFont(&font);
        grid->SetColumnSize(30);
        TStringList titles;
        titles.Add("A");
        titles.Add("B");
        grid->SetColumns(&titles);
        grid->SetMarginSize(2);
        grid->SetRowHeight(16);
        grid->SetRowCount(5);
    }
    // Stands in for the layout the grid's look would give.
    void UseLayout()
    {
        layout.GuiComponents()->Add()->SetName("grid");
        grid->SetGuiLayoutName("grid");
        grid->SetGuiLayout(&layout);
        // Placed again after the layout is set, so the tests find the same centre whatever that
        // call leaves in the result.
        grid->Place(GLAlCenter, 4, 6, 196, 196);
    }

    TTestFont font{16};
    TGLBaseControl root{nullptr};
    TGLGuiLayout layout{nullptr};
    TLaidOut<TGLStringGrid>* grid = nullptr;
};

TEST_F(StringGridCells, APointFindsItsCellBelowTheHeaderAndRightOfTheArea)
{
    UseLayout();
    // x and y count from the grid's own corner, so its place at (10, 20) plays no part. A column
    // still owns its right edge (36 is column 0, 37 is column 1), while a row ends before its
    // lower edge (offset 79 is row 4, 80 is none).
    const struct {
        int32_t x, y;
        bool found;
        int32_t col, row;
    } cases[] = {
        {5, 6 + 16 + 1, true, 0, 0},    // just below the header, in the margin
        {36, 6 + 16 + 1, true, 0, 0},   // the first column's right edge (4 + 2 + 30)
        {37, 6 + 16 + 31, true, 1, 1},  // row 1 ends at 6 + 16 + 32
        {66, 6 + 16 + 79, true, 1, 4},  // the last row
        {20, 6 + 16 + 80, false, 0, 0}, // below the last row
        {67, 30, false, 0, 0},          // right of the last column
        {3, 30, false, 0, 0},           // left of the area
        {20, 6 + 15, false, 0, 0},      // in the header
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        int32_t col = -9, row = -9;
        EXPECT_EQ(grid->GetCellAt(c.x, c.y, col, row), c.found);
        if (c.found) {
            EXPECT_EQ(col, c.col);
            EXPECT_EQ(row, c.row);
        }
    }
    // Without a font no cell is found.
    grid->SetBitmapFont(nullptr);
    int32_t col = 0, row = 0;
    EXPECT_FALSE(grid->GetCellAt(20, 30, col, row));
}

TEST_F(StringGridCells, RowsWithoutHeightHoldNoCell)
{
    // A row height read from a stream may be anything: none of the rows is under a point, and finding that out
    // overflows nothing (UBSan).
    for (int32_t height : {0, -16, -(1 << 30)}) {
        SCOPED_TRACE(height);
        // With -(1 << 30), three rows together already pass below -2^31, the smallest int32, so
        // the row edges cannot simply be multiplied out in 32 bits.
        grid->SetRowHeight(height);
        int32_t col = -9, row = -9;
        EXPECT_FALSE(grid->GetCellAt(20, 30, col, row));
        EXPECT_FALSE(grid->GetCellAt(20, 300, col, row));
        // A miss leaves both results as the caller set them, so they mean something only when the
        // call returns true.
        EXPECT_EQ(col, -9);
        EXPECT_EQ(row, -9);
    }
}

TEST_F(StringGridCells, WithoutALookTheCellsStartAtTheControlsCorner)
{
    // No layout is set, so the centre placed at (4, 6) is left out and the offsets count from 0. y
    // 33 is 17 below the header, and 17 div 16 = 1.
    int32_t col = 0, row = 0;
    EXPECT_TRUE(grid->GetCellAt(33, 16 + 17, col, row)) << "0 + 2 + 30 reaches 32 < 33";
    EXPECT_EQ(col, 1);
    EXPECT_EQ(row, 1);
}

TEST_F(StringGridCells, AClickSelectsTheCellThroughTheScrollOffsetAndBelowTheRowsChangesNothing)
{
    UseLayout();
    TGLScrollbar bar(nullptr);
    bar.SetMax(5);
    bar.SetPageSize(2);
    grid->SetScrollbar(&bar);
    bar.SetPos(3);
    // Row 1 on the page is row 1 + 3 - 1.
    root.MouseDown(nullptr, mbLeft, {}, 10 + 40, 20 + 6 + 16 + 20);
    EXPECT_TRUE(grid->Focused());
    EXPECT_EQ(grid->SelCol(), 1);
    EXPECT_EQ(grid->SelRow(), 3);
    // The page's row 3 would be row 5, past the last: nothing changes.
    root.MouseDown(nullptr, mbLeft, {}, 10 + 10, 20 + 6 + 16 + 50);
    // x 10 is in column 0, so a changed selection would show in the column as well. The row would
    // be 50 div 16 + 3 - 1 = 5, equal to the row count.
    EXPECT_EQ(grid->SelCol(), 1);
    EXPECT_EQ(grid->SelRow(), 3);
    grid->SetScrollbar(nullptr);
    // Without a bar there is no offset: 100 div 16 = 6, past the last row, 4.
    root.MouseDown(nullptr, mbLeft, {}, 10 + 10, 20 + 6 + 16 + 100);
    EXPECT_EQ(grid->SelCol(), 1);
    EXPECT_EQ(grid->SelRow(), 3);
}

TEST(StringGrid, AFreedScrollbarIsForgottenAndTheLayoutPassesToABarThatHasOne)
{
    TGLGuiLayout first(nullptr), second(nullptr);
    TGLStringGrid grid(nullptr);
    auto* bar = new TGLScrollbar(nullptr);
    TGLScrollbar plain(nullptr);
    grid.SetScrollbar(bar);
    bar->SetGuiLayout(&first);
    grid.SetGuiLayout(&second);
    EXPECT_EQ(bar->GuiLayout(), &second);
    delete bar;
    EXPECT_EQ(grid.Scrollbar(), nullptr);
    grid.SetScrollbar(&plain);
    grid.SetGuiLayout(&first);
    EXPECT_EQ(plain.GuiLayout(), nullptr) << "a bar without a layout keeps none";
    grid.SetScrollbar(nullptr);
}

// ---- Game menu ----

class GameMenuSelection : public testing::Test {
protected:
    void SetUp() override
    {
        menu.OnSelectedChanged = TNotifyEvent(MakeMethod<&TRecorder::Change>(&recorder));
        for (const char* item : {"A", "B", "C"})
            menu.Items()->Add(item);
        menu.SetEnabled(1, false);
    }
    TGLGameMenu menu{nullptr};
    TRecorder recorder;
};

TEST_F(GameMenuSelection, ANewMenuSelectsNothingAndSelectNextTakesTheFirstEnabledItem)
{
    TGLGameMenu fresh(nullptr);
    EXPECT_EQ(fresh.Selected(), -1);
    EXPECT_EQ(fresh.SelectedText(), "");
    menu.SetEnabled(0, false);
    menu.SelectPrev();
    EXPECT_EQ(menu.Selected(), -1) << "nothing before none";
    menu.SelectNext();
    EXPECT_EQ(menu.Selected(), 2);
    EXPECT_EQ(menu.SelectedText(), "C");
}

TEST_F(GameMenuSelection, SelectNextAndPrevStepOverDisabledItemsWithoutWrapping)
{
    menu.SetSelected(0);
    recorder.changes = 0;
    menu.SelectNext();
    EXPECT_EQ(menu.Selected(), 2);
    // Passing over the disabled "B" raises nothing by itself: the move from 0 to 2 is one change.
    EXPECT_EQ(recorder.changes, 1);
    menu.SelectNext();
    EXPECT_EQ(menu.Selected(), 2);
    EXPECT_EQ(recorder.changes, 1) << "no wrap, no event";
    menu.SelectPrev();
    EXPECT_EQ(menu.Selected(), 0);
    menu.SelectPrev();
    EXPECT_EQ(menu.Selected(), 0);
    EXPECT_EQ(recorder.changes, 2);
}

TEST_F(GameMenuSelection, SelectedIsClampedAndEveryListChangeClampsAgain)
{
    // The range is -1 to Count - 1, so 10 becomes 2 and -5 becomes -1. SetSelected does not look
    // at the disabled flags; only stepping skips disabled items.
    const struct {
        int32_t value, selected;
    } cases[] = {{10, 2}, {-5, -1}, {1, 1}, {2, 2}};
    for (const auto& c : cases) {
        menu.SetSelected(c.value);
        EXPECT_EQ(menu.Selected(), c.selected) << c.value;
    }
    recorder.changes = 0;
    // Selected is 2 from the last case. Deleting that item leaves indices 0 and 1, so the list's
    // change alone moves the selection and raises the event.
    menu.Items()->Delete(2);
    EXPECT_EQ(menu.Selected(), 1) << "a disabled item may be selected";
    EXPECT_EQ(recorder.changes, 1);
    menu.Items()->Clear();
    EXPECT_EQ(menu.Selected(), -1);
    EXPECT_EQ(recorder.changes, 2);
}

TEST_F(GameMenuSelection, DisabledFlagsLiveInTheSlotsAndTravelWithAssignedItems)
{
    EXPECT_TRUE(menu.Enabled(0));
    EXPECT_FALSE(menu.Enabled(1));
    // A slot of 1 marks a disabled item and an empty slot an enabled one, so items added without
    // an object start enabled. Like the grid's widths, it is a number and no pointer to follow.
    EXPECT_EQ(reinterpret_cast<intptr_t>(menu.Items()->Objects(1)), 1);
    // Indices are not clamped here as they are in SetSelected: one outside 0 to 2 raises.
    EXPECT_THROW(menu.Enabled(3), EStringListError);
    EXPECT_THROW(menu.SetEnabled(-1, true), EStringListError);
    TGLGameMenu other(nullptr);
    other.SetSelected(5);
    other.SetItems(menu.Items());
    EXPECT_FALSE(other.Enabled(1));
    EXPECT_TRUE(other.Enabled(2));
    menu.SetEnabled(1, true);
    EXPECT_EQ(menu.Items()->Objects(1), nullptr);
}

TEST(GameMenu, TitleSizesAreNeverNegative)
{
    TGLGameMenu menu(nullptr);
    menu.SetTitleWidth(-3);
    menu.SetTitleHeight(-1);
    EXPECT_EQ(menu.TitleWidth(), 0);
    EXPECT_EQ(menu.TitleHeight(), 0);
    EXPECT_EQ(menu.MarginHorz(), 16);
    EXPECT_EQ(menu.MarginVert(), 16);
    EXPECT_EQ(menu.Spacing(), 16);
    EXPECT_EQ(menu.MenuScale(), gmsNormal);
    EXPECT_EQ(menu.InactiveColor()->Color(), (TColorVector{0.75f, 0.75f, 0.75f, 1}));
    EXPECT_EQ(menu.DisabledColor()->Color(), (TColorVector{0.6f, 0.6f, 0.6f, 1}));
    EXPECT_EQ(menu.BackColor()->Alpha(), 0);
    EXPECT_TRUE(menu.ObjectStyle().Contains(osDirectDraw));
}

TEST(GameMenu, WithoutAFontOrARowHeightMouseSelectionChangesNothing)
{
    TGLGameMenu menu(nullptr);
    menu.Items()->Add("A");
    menu.SetSelected(0);
    // This point would clear the selection, as the same call does at the end of the test. That 0
    // stays selected shows that the missing font ended the call first.
    menu.MouseMenuSelect(-50, -50);
    EXPECT_EQ(menu.Selected(), 0);
    TGLBitmapFont font(nullptr);
    font.SetCharHeight(16);
    menu.SetFont(&font);
    // A row is the line height plus the spacing, 16 - 16 = 0, which leaves nothing to divide by.
    menu.SetSpacing(-16);
    menu.MouseMenuSelect(0, 0);
    EXPECT_EQ(menu.Selected(), 0);
    menu.SetSpacing(16);
    menu.MouseMenuSelect(-50, -50);
    EXPECT_EQ(menu.Selected(), -1);
    // The font was declared after the menu and is destroyed before it, so the menu lets go of it
    // here.
    menu.SetFont(nullptr);
}

// ---- Published properties ----

TEST(CompoundControls, EachClassPublishesItsOwnPropertiesInTheStoredOrder)
{
    const struct {
        TClass cls;
        std::vector<std::string> names;
    } cases[] = {
        {TGLPopupMenu::StaticClass(), {"MenuItems", "OnClick", "MarginSize", "SelIndex"}},
        {TGLScrollbar::StaticClass(),
         {"Horizontal", "Pos", "Min", "Max", "Step", "PageSize", "OnChange", "GuiLayoutKnobName", "Locked"}},
        {TGLStringGrid::StaticClass(),
         {"HeaderColor", "Columns", "MarginSize", "ColumnSize", "RowHeight", "RowCount", "SelCol", "SelRow",
          "RowSelect", "ColSelect", "DrawHeader", "Scrollbar"}},
        {TGLCustomControl::StaticClass(), {"OnRender", "Centered", "Material", "Bitmap", "MaxInvalidRenderCount"}},
        {TGLGameMenu::StaticClass(),
         {"MaterialLibrary",   "MenuScale",  "MarginHorz",  "MarginVert",        "Spacing",       "Font",
          "TitleMaterialName", "TitleWidth", "TitleHeight", "BackColor",         "InactiveColor", "ActiveColor",
          "DisabledColor",     "Items",      "Selected",    "OnSelectedChanged", "BoxTop",        "BoxBottom",
          "BoxLeft",           "BoxRight",   "MenuTop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cls->Name());
        std::vector<std::string> own;
        // GetPropList also gives the inherited properties, so the owner is compared to keep the
        // class's own. Their order matters as well: the game menu's Items must come before
        // Selected, which is clamped to the items present.
        for (const TPropInfo* prop : GetPropList(c.cls))
            if (prop->Owner == c.cls)
                own.push_back(prop->Name);
        EXPECT_EQ(own, c.names);
    }
}

} // namespace
} // namespace vx
