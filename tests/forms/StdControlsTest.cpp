/*
 * Drives splitters, tool bars, control bars, status bars, actions, menus, memos, labels and images
 * through their calls and messages, and compares the resulting bounds, texts, pixels and events
 * with fixed expectations. The plain tests lay controls out under a bare parent and send mouse
 * messages with Perform. FormControlsTest puts controls on a form under Qt, which is shown and
 * given time to process events before a test looks at the widget behind a control. Handlers write
 * short lines into a TLog, so one comparison settles how often and in which order they ran. The
 * stream tests write a form to memory, read it into a second form and look up the properties that
 * registered classes publish.
 */
#include "forms/ActnList.h"
#include "forms/qt/ControlWidgets.h"
#include "forms/ComCtrls.h"
#include "forms/ExtCtrls.h"
#include "forms/Forms.h"
#include "forms/Menus.h"
#include "forms/Messages.h"
#include "forms/StdCtrls.h"
#include "forms/WinApi.h"

#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <random>
#include <string>
#include <vector>

namespace vx {
namespace {

// Records what the handlers saw, in order.
class TLog : public TObject {
public:
    // One entry per handler call. Tests clear it when they start a new phase, so that an exact
    // comparison covers that phase alone.
    std::vector<std::string> Lines;
    // CanResize refuses sizes above this. The negative default switches the veto off, and the
    // sizes are logged either way.
    int32_t VetoAbove = -1;

    void Executed(TObject*) { Lines.push_back("execute"); }
    // The cast is unchecked, so this handler may be attached only to senders that are components.
    // The name in the entry tells which of them was clicked.
    void Clicked(TObject* sender) { Lines.push_back("click:" + static_cast<TComponent*>(sender)->Name()); }
    // The entry depends on whether a popup widget is already active, so a handler that runs after
    // the menu has opened leaves a different line and fails the order check.
    void Popped(TObject*)
    {
        Lines.push_back(QApplication::activePopupWidget() != nullptr ? "popup with menu open" : "popup");
    }
    void Moved(TObject*) { Lines.push_back("moved"); }
    void Changed(TObject*) { Lines.push_back("changed"); }
    void Raised(TObject*, Exception* e) { Lines.push_back("exception:" + e->Message()); }
    void KeyDown(TObject*, uint16_t& key, TShiftState) { Lines.push_back("keydown:" + std::to_string(key)); }
    // The size is logged before the veto is decided, so a refused size shows up in the log too.
    void CanResize(TObject*, int32_t& newSize, bool& accept)
    {
        Lines.push_back("canresize:" + std::to_string(newSize));
        if (VetoAbove >= 0 && newSize > VetoAbove)
            accept = false;
    }
    // Fills the whole box in coordinates that start at the box's own corner. Were the canvas not
    // moved to the box, the colour would land elsewhere in the form, which the pixel checks of the
    // painting test would show.
    void PaintBoxPaint(TObject* sender)
    {
        auto* box = static_cast<TPaintBox*>(sender);
        Lines.push_back(box->Canvas()->Painting() ? "paint" : "paint outside a paint");
        box->Canvas()->Brush()->SetColor(clBtnFace);
        box->Canvas()->FillRect(Rect(0, 0, box->Width(), box->Height()));
    }
};

// Packs a mouse position the way the mouse messages carry it. The coordinates are relative to the
// control that gets the message, not to its parent.
intptr_t At(int32_t x, int32_t y)
{
    return MakeLParam(x, y);
}

// A parent laid out the way the IDE's windows are: tool bar on top, status bar below, a panel on the left with a
// splitter after it, an editor filling the rest.
struct TLayout {
    // Declared before Owner so that it is destroyed after it: members go in reverse order, so the
    // controls Owner frees still have a living parent when they leave it.
    TWinControl Parent{nullptr};
    TComponent Owner{nullptr};
    TToolBar* Bar;
    TStatusBar* Status;
    TPanel* Left;
    TSplitter* Splitter;
    TMemo* Client;

    TLayout()
    {
        Parent.SetBounds(0, 0, 400, 300);
        // Holds the layout back until EnableAlign. The children are then aligned together from the
        // bounds they were given, instead of being moved about as each one is added.
        Parent.DisableAlign();
        Bar = new TToolBar(&Owner);
        Bar->SetParent(&Parent);
        Status = new TStatusBar(&Owner);
        Status->SetParent(&Parent);
        Left = new TPanel(&Owner);
        // The width counts, the height does not: alLeft stretches the panel between the bars, here
        // from 29 to 281.
        Left->SetBounds(0, 0, 100, 10);
        Left->SetAlign(alLeft);
        Left->SetParent(&Parent);
        Splitter = new TSplitter(&Owner);
        // Starts the splitter at the panel's right edge. Both are aligned to the left, so the
        // position is what places the splitter after the panel and makes the panel the control it
        // resizes.
        Splitter->SetLeft(100);
        Splitter->SetParent(&Parent);
        Client = new TMemo(&Owner);
        Client->SetAlign(alClient);
        Client->SetParent(&Parent);
        Parent.EnableAlign();
    }
    // Moves the splitter by toX - fromX, both measured in the splitter itself, so Drag(1, 51) asks
    // for 50 more pixels. With release false the button stays down, and the caller has to send the
    // WM_LBUTTONUP to end the drag.
    void Drag(int32_t fromX, int32_t toX, bool release = true)
    {
        Splitter->Perform(WM_LBUTTONDOWN, MK_LBUTTON, At(fromX, 10));
        Splitter->Perform(WM_MOUSEMOVE, MK_LBUTTON, At(toX, 10));
        if (release)
            Splitter->Perform(WM_LBUTTONUP, 0, At(toX, 10));
    }
};

TEST(SplitterTest, AlignmentTableFollowsADraggedSplitter)
{
    TLayout l;
    TLog log;
    l.Splitter->OnMoved = TNotifyEvent(MakeMethod<&TLog::Moved>(&log));
    struct TExpected {
        TControl* Control;
        TRect Bounds;
    };
    // Compares several controls in one go. The step and the class name go into the message,
    // because the same controls are checked again after each drag.
    auto check = [&](std::initializer_list<TExpected> table, const char* step) {
        for (const auto& e : table)
            EXPECT_EQ(e.Control->BoundsRect(), e.Bounds) << step << " " << e.Control->ClassName();
    };
    // The bars take the full width first: 29 pixels on top and 19 below leave 29 to 281. The
    // panel's 100 and the splitter's 3 then leave the memo 103 to 400.
    check({{l.Bar, {0, 0, 400, 29}},
           {l.Status, {0, 281, 400, 300}},
           {l.Left, {0, 29, 100, 281}},
           {l.Splitter, {100, 29, 103, 281}},
           {l.Client, {103, 29, 400, 281}}},
          "designed");
    // The splitter is never told which control it belongs to; it finds the neighbour on its
    // aligned side.
    EXPECT_EQ(l.Splitter->ResizeControl(), l.Left);

    // Dragged 50 to the right (mouse from x 1 to 51 in the splitter): the panel widens, the rest follows.
    l.Drag(1, 51);
    check({{l.Left, {0, 29, 150, 281}}, {l.Splitter, {150, 29, 153, 281}}, {l.Client, {153, 29, 400, 281}}},
          "dragged right");
    EXPECT_EQ(log.Lines, std::vector<std::string>{"moved"});

    // Far right: the client area keeps MinSize (30): 400 - 30 - 3 = 367.
    l.Drag(1, 1000);
    check({{l.Left, {0, 29, 367, 281}}, {l.Client, {370, 29, 400, 281}}}, "clamped");

    // Below MinSize with AutoSnap the panel closes; without, it stops at MinSize.
    l.Drag(1, -350);
    // The drag asks for 367 - 351 = 16, which is below the minimum of 30, so the panel snaps to 0
    // and the splitter follows it to the edge.
    EXPECT_EQ(l.Left->Width(), 0);
    EXPECT_EQ(l.Splitter->Left(), 0);
    l.Splitter->SetAutoSnap(false);
    l.Drag(1, 20);
    // From 0 the drag asks for 19. With snapping off that is raised to the minimum of 30, so a
    // closed panel opens again at that width.
    EXPECT_EQ(l.Left->Width(), 30);
    l.Drag(1, -10);
    // 30 - 11 = 19 is below the minimum as well, so the width does not move.
    EXPECT_EQ(l.Left->Width(), 30);
}

TEST(SplitterTest, ResizeStyleDecidesWhenAndOnCanResizeMayRefuse)
{
    TLayout l;
    TLog log;
    l.Splitter->OnCanResize = TCanResizeEvent(MakeMethod<&TLog::CanResize>(&log));

    // The default style resizes when the button is released.
    l.Drag(1, 21, false);
    // The mouse has moved 20 pixels but the button is still down, so the panel keeps its old width
    // until the release below makes it 120.
    EXPECT_EQ(l.Left->Width(), 100);
    l.Splitter->Perform(WM_LBUTTONUP, 0, At(21, 10));
    EXPECT_EQ(l.Left->Width(), 120);

    // With rsUpdate the panel follows the mouse, so 120 + 10 = 130 is there before the button
    // comes up.
    l.Splitter->SetResizeStyle(rsUpdate);
    l.Drag(1, 11, false);
    EXPECT_EQ(l.Left->Width(), 130);
    l.Splitter->Perform(WM_LBUTTONUP, 0, At(11, 10));

    // The next drag asks for 130 + 30 = 160, which is over this limit, so the handler refuses it
    // and the panel stays at 130.
    log.VetoAbove = 140;
    log.Lines.clear();
    l.Drag(1, 31);
    EXPECT_EQ(l.Left->Width(), 130);
    EXPECT_EQ(log.Lines.back(), "canresize:160");

    // A right button or a splitter with nothing to resize does nothing.
    l.Splitter->Perform(WM_RBUTTONDOWN, MK_RBUTTON, At(1, 10));
    l.Splitter->Perform(WM_MOUSEMOVE, MK_RBUTTON, At(5, 10));
    l.Splitter->Perform(WM_RBUTTONUP, 0, At(5, 10));
    EXPECT_EQ(l.Left->Width(), 130);
    // A hidden control does not count as a neighbour, so the splitter has nothing to resize.
    l.Left->SetVisible(false);
    EXPECT_EQ(l.Splitter->ResizeControl(), nullptr);
    // No expectation follows: the point is that a whole drag runs through while there is no
    // control to resize.
    l.Drag(1, 31);
}

TEST(ToolBarTest, ButtonsInARowAndGroupedCheckButtons)
{
    TComponent owner(nullptr);
    auto* bar = new TToolBar(&owner);
    bar->SetButtonWidth(30);
    std::vector<TToolButton*> buttons;
    // The separator stands between the plain button and the three check buttons, so the check
    // buttons follow one another without a break and form one group.
    const TToolButtonStyle styles[] = {tbsButton, tbsSeparator, tbsCheck, tbsCheck, tbsCheck};
    for (TToolButtonStyle style : styles) {
        auto* b = new TToolButton(&owner);
        b->SetStyle(style);
        b->SetGrouped(style == tbsCheck);
        b->SetParent(bar);
        buttons.push_back(b);
    }
    EXPECT_EQ(bar->ButtonCount(), 5);
    EXPECT_EQ(buttons[0]->BoundsRect(), (TRect{0, 0, 30, 22}));
    EXPECT_EQ(buttons[1]->BoundsRect(), (TRect{30, 0, 38, 22}));
    // The separator is 8 wide where the buttons are 30, so the fifth button starts at 30 + 8 + 30
    // + 30 = 98.
    EXPECT_EQ(buttons[4]->BoundsRect(), (TRect{98, 0, 128, 22}));
    buttons[1]->SetVisible(false);
    bar->ArrangeControls();
    // A hidden button gives up its place: without the separator's 8 pixels the next button moves
    // from 38 to 30.
    EXPECT_EQ(buttons[2]->Left(), 30);

    // The first click presses this button, the second presses its neighbour and thereby lets this
    // one up again.
    buttons[2]->Click();
    buttons[3]->Click();
    EXPECT_FALSE(buttons[2]->Down());
    EXPECT_TRUE(buttons[3]->Down());
    // The last one down stays down unless the group may be all up.
    buttons[3]->Click();
    EXPECT_TRUE(buttons[3]->Down());
    // Set on the button that is down; the next click on it may then leave the group with no button
    // down.
    buttons[3]->SetAllowAllUp(true);
    buttons[3]->Click();
    EXPECT_FALSE(buttons[3]->Down());
    // Valid indexes run from 0 to 4, so the count itself is already out of range and throws
    // instead of returning null.
    EXPECT_THROW(bar->Buttons(5), EListError);
}

TEST(ControlBarTest, BandsInRowsBehindGrabHandles)
{
    TComponent owner(nullptr);
    auto* cb = new TControlBar(&owner);
    cb->SetAutoSize(true);
    cb->SetBounds(0, 0, 600, 10);
    // Makes a tool bar that keeps the place it is given: alNone stops it from aligning itself to
    // the top, and the bounds are set before the parent so that the control bar sees the wanted
    // position when the band arrives.
    auto band = [&](int32_t left, int32_t top, int32_t width) {
        auto* bar = new TToolBar(&owner);
        bar->SetAlign(alNone);
        bar->SetBounds(left, top, width, 22);
        bar->SetParent(cb);
        return bar;
    };
    // The bands are added out of order on purpose of the check: the result has to follow their
    // positions, not the order of creation.
    TToolBar* second = band(200, 0, 80);
    TToolBar* first = band(0, 3, 100);
    TToolBar* below = band(0, 30, 50);
    // The band starts at 0 and its bar at 11, behind the grab handle, and 1 pixel down. The wanted
    // top of 3 is snapped to the first row.
    EXPECT_EQ(first->BoundsRect(), (TRect{11, 1, 111, 23}));
    // The band does not stay at 200 but closes up to the first one. That bar ends at 111, and 2
    // pixels of edge plus 11 for the handle give 124.
    EXPECT_EQ(second->BoundsRect(), (TRect{124, 1, 204, 23}));
    // A wanted top of 30 falls into the second row. Rows are 26 high for bars of 22, so the bar
    // lies at 26 + 1 = 27.
    EXPECT_EQ(below->BoundsRect(), (TRect{11, 27, 61, 49}));
    // With AutoSize the height of 10 given above is replaced by that of the two rows, 2 * 26.
    EXPECT_EQ(cb->Height(), 52);
}

TEST(StatusBarTest, PanelsTakeTheirWidthsAndTheLastTheRest)
{
    TStatusBar bar(nullptr);
    bar.SetBounds(0, 0, 300, 19);
    bar.Panels()->Add()->SetWidth(120);
    TStatusPanel* second = bar.Panels()->Add();
    second->SetText("Selected: Cube1");
    EXPECT_EQ(bar.PanelRect(0), (TRect{0, 0, 120, 19}));
    // The second panel is the last one here, so it runs to the right edge at 300 whatever its own
    // width is.
    EXPECT_EQ(bar.PanelRect(1), (TRect{120, 0, 300, 19}));
    // A negative width is stored as 0, as the next line checks.
    bar.Panels()->Add()->SetWidth(-5);
    EXPECT_EQ(bar.Panels()->Items(2)->Width(), 0);
    // Now that a third panel follows, the second falls back to its own width. It was never set, so
    // it is the default of 50, and 120 + 50 = 170.
    EXPECT_EQ(bar.PanelRect(1), (TRect{120, 0, 170, 19}));
    EXPECT_EQ(bar.Panels()->Items(1)->Text(), "Selected: Cube1");
    EXPECT_EQ(bar.Align(), alBottom);
}

TEST(ActionClientsTest, DisablingAnActionDisablesItsMenuItemAndToolButton)
{
    TComponent owner(nullptr);
    TLog log;
    auto* action = new TAction(&owner);
    action->SetCaption("Go to &Next World");
    action->SetHint("Go to Next World");
    action->SetImageIndex(0);
    // The action is complete before any client is attached, so the checks below show that
    // attaching copies its state. The changes made later show that clients are updated as well.
    action->SetOnExecute(MakeMethod<&TLog::Executed>(&log));
    auto* item = new TMenuItem(&owner);
    item->SetAction(action);
    auto* bar = new TToolBar(&owner);
    auto* button = new TToolButton(&owner);
    button->SetParent(bar);
    button->SetAction(action);
    auto* push = new TButton(&owner);
    push->SetAction(action);
    EXPECT_EQ(button->Caption(), "Go to &Next World");
    EXPECT_EQ(button->Hint(), "Go to Next World");
    EXPECT_EQ(button->ImageIndex(), 0);
    // The menu item, the tool button and the push button.
    EXPECT_EQ(action->ClientCount(), 3);

    action->SetEnabled(false);
    EXPECT_FALSE(item->Enabled());
    EXPECT_FALSE(button->Enabled());
    EXPECT_FALSE(push->Enabled());
    // A click made by the program is refused by a disabled control just as a user's would be, so
    // the log stays empty.
    button->Click();
    push->Click();
    EXPECT_TRUE(log.Lines.empty());

    action->SetEnabled(true);
    action->SetChecked(true);
    action->SetImageIndex(4);
    EXPECT_TRUE(button->Enabled());
    // Checked on the action appears as Down on a tool button, although the button's own style was
    // never changed to a check button.
    EXPECT_TRUE(button->Down());
    EXPECT_EQ(button->ImageIndex(), 4);
    button->Click();
    push->Click();
    item->Click();
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"execute", "execute", "execute"}));

    // The action goes before its clients. It has to clear their links on the way out, or they
    // would be left pointing at freed memory.
    delete action;
    EXPECT_EQ(button->Action(), nullptr);
    EXPECT_EQ(push->Action(), nullptr);
    EXPECT_EQ(item->Action(), nullptr);
    // The click handler the button took from its action stays with it.
    button->Click();
    EXPECT_EQ(log.Lines.size(), 4u);
}

// Forms and widgets under Qt.
class FormControlsTest : public ::testing::Test {
protected:
    // The application is initialized before the first form is made. The form is given to the
    // application as owner, yet the destructor deletes it, so every test starts with a fresh one.
    FormControlsTest()
    {
        Application()->Initialize();
        form = new TForm(Application());
        form->SetBounds(10, 10, 320, 240);
    }
    // Runs before the members are destroyed, so the log is still there while the form and the
    // controls it owns go away with their handlers attached.
    ~FormControlsTest() override { delete form; }

    // Shows the form and lets Qt work through its queue. Several rounds are made because handling
    // one event, such as a resize, can post others that have to be done before a test looks at
    // widgets or pixels.
    void ShowAndSettle()
    {
        form->Show();
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }

    TForm* form;
    TLog log;
};

TEST_F(FormControlsTest, AShortCutRunsItsActionOnceBeforeTheFocusedControlSeesTheKey)
{
    auto* list = new TActionList(form);
    auto* action = new TAction(form);
    action->SetActionList(list);
    // The item takes the action's shortcut over through SetAction below, so Ctrl+S can be found in
    // two places, the menu and the action list. The test makes sure that this does not run the
    // action twice.
    action->SetShortCut(static_cast<TShortCut>('S' | scCtrl));
    action->SetOnExecute(MakeMethod<&TLog::Executed>(&log));
    auto* menu = new TMainMenu(form);
    auto* item = new TMenuItem(form);
    menu->Items()->Add(item);
    item->SetAction(action);
    form->SetMenu(menu);
    auto* memo = new TMemo(form);
    memo->SetParent(form);
    memo->OnKeyDown = TKeyEvent(MakeMethod<&TLog::KeyDown>(&log));

    // The key message says nothing about Ctrl, so the key state is set separately. It has to be
    // taken back afterwards, or the plain S below would still count as Ctrl+S.
    NotifyInputKey(VK_CONTROL, true);
    memo->Perform(WM_KEYDOWN, 'S', 0);
    NotifyInputKey(VK_CONTROL, false);
    // One entry and no keydown: the action ran once, and the memo was not offered a key that had
    // been used up.
    EXPECT_EQ(log.Lines, std::vector<std::string>{"execute"});

    // Without Ctrl the key is the memo's.
    memo->Perform(WM_KEYDOWN, 'S', 0);
    EXPECT_EQ(log.Lines.back(), "keydown:83");

    // Through the action list alone (no menu) it still runs once.
    form->SetMenu(nullptr);
    log.Lines.clear();
    NotifyInputKey(VK_CONTROL, true);
    memo->Perform(WM_KEYDOWN, 'S', 0);
    NotifyInputKey(VK_CONTROL, false);
    EXPECT_EQ(log.Lines, std::vector<std::string>{"execute"});
    delete menu;
    EXPECT_EQ(form->MenuComponent(), nullptr);
}

TEST_F(FormControlsTest, ARightClickOpensThePopupMenuAfterOnPopup)
{
    auto* popup = new TPopupMenu(form);
    popup->OnPopup = TNotifyEvent(MakeMethod<&TLog::Popped>(&log));
    auto* item = new TMenuItem(form);
    item->SetName("Close1");
    item->SetCaption("Close....");
    item->SetOnClick(MakeMethod<&TLog::Clicked>(&log));
    popup->Items()->Add(item);
    auto* panel = new TPanel(form);
    panel->SetBounds(0, 0, 100, 100);
    panel->SetParent(form);
    panel->SetPopupMenu(popup);
    ShowAndSettle();

    bool shown = false;
    // Queued before the click because the right button's release does not return until the menu is
    // closed. The timer fires inside the menu's own event loop, where the test can see the open
    // menu, choose from it and close it.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        shown = true;
        log.Lines.push_back("menu open");
        menu->actions().value(0)->trigger();
        // Ends the menu's event loop; without it the WM_RBUTTONUP below might never return.
        menu->close();
    });
    panel->Perform(WM_RBUTTONDOWN, MK_RBUTTON, At(20, 30));
    panel->Perform(WM_RBUTTONUP, 0, At(20, 30));
    EXPECT_TRUE(shown);
    // The first entry is the plain "popup", so OnPopup ran while no menu was open and could still
    // have changed the items.
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"popup", "menu open", "click:Close1"}));
    EXPECT_EQ(popup->PopupComponent(), panel);
    // The point is kept in screen coordinates, while the mouse message carried it relative to the
    // panel.
    EXPECT_EQ(popup->PopupPoint(), panel->ClientToScreen(Point(20, 30)));
}

TEST_F(FormControlsTest, ButtonClicksOnceAndSetsTheModalResult)
{
    auto* button = new TButton(form);
    button->SetName("Button1");
    button->SetCaption("Close..");
    button->SetModalResult(mrOk);
    button->OnClick = TNotifyEvent(MakeMethod<&TLog::Clicked>(&log));
    button->SetParent(form);
    ShowAndSettle();
    auto* qt = qobject_cast<QPushButton*>(QtWidgetOf(button));
    ASSERT_NE(qt, nullptr);
    EXPECT_EQ(qt->text(), "Close..");
    // Clicks on the Qt side, so the click has to travel from the widget to the control's handler
    // and on to the form's ModalResult.
    qt->click();
    EXPECT_EQ(log.Lines, std::vector<std::string>{"click:Button1"});
    EXPECT_EQ(form->ModalResult(), mrOk);
    // The routed mouse messages make no second click.
    button->Perform(WM_LBUTTONDOWN, MK_LBUTTON, At(3, 3));
    button->Perform(WM_LBUTTONUP, 0, At(3, 3));
    EXPECT_EQ(log.Lines.size(), 1u);

    // Enter clicks the default button, Esc the cancel one.
    button->SetDefault(true);
    // A result of 1 means that a button took the key. Esc gives 0 further down as long as no
    // button is marked as the cancel one.
    EXPECT_EQ(form->Perform(CM_DIALOGKEY, VK_RETURN, 0), 1);
    EXPECT_EQ(log.Lines.size(), 2u);
    EXPECT_EQ(form->Perform(CM_DIALOGKEY, VK_ESCAPE, 0), 0);
    button->SetCancel(true);
    EXPECT_EQ(form->Perform(CM_DIALOGKEY, VK_ESCAPE, 0), 1);
    EXPECT_EQ(log.Lines.size(), 3u);
    button->SetEnabled(false);
    // Qt ignores click() on a disabled push button, so no fourth entry appears.
    qt->click();
    EXPECT_EQ(log.Lines.size(), 3u);
}

TEST_F(FormControlsTest, MemoLinesAndTheEditorStayOne)
{
    auto* memo = new TMemo(form);
    memo->SetParent(form);
    memo->OnChange = TNotifyEvent(MakeMethod<&TLog::Changed>(&log));
    // Added before the form is shown: the text has to be kept by the memo and handed to the editor
    // later.
    memo->Lines()->Add("Project Name:     Demo");
    ShowAndSettle();
    auto* edit = qobject_cast<QPlainTextEdit*>(QtWidgetOf(memo));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->toPlainText(), "Project Name:     Demo");
    memo->Lines()->Add("Größe");
    EXPECT_EQ(edit->toPlainText(), QString::fromUtf8("Project Name:     Demo\nGröße"));

    // Changes the text from the editor's side, so this checks the way back: the memo's lines must
    // be replaced by the two shown here.
    edit->setPlainText("typed\nby hand");
    ASSERT_EQ(memo->Lines()->Count(), 2);
    EXPECT_EQ(memo->Lines()->Get(1), "by hand");
    // Two calls of Add and one setPlainText. Filling the editor when the form was shown is not a
    // change and adds no entry.
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"changed", "changed", "changed"}));

    memo->SetReadOnly(true);
    EXPECT_TRUE(edit->isReadOnly());
    // ReadOnly holds back the user, not the program, so Clear still empties both the memo and the
    // editor.
    memo->Clear();
    EXPECT_EQ(edit->toPlainText(), "");

    auto* rich = new TRichEdit(form);
    // In hexadecimal this is 0xD9FFB3. The lowest byte is red, so the colour is red B3, green FF,
    // blue D9, the reverse of the order in which QColor takes its arguments below.
    rich->SetColor(14286771);
    // Looks like markup but has to stay plain text. An editor that guessed the format would drop
    // the tags, and Text() would come back without them.
    rich->Lines()->Add("<b>not bold</b>");
    rich->SetParent(form);
    ASSERT_NE(QtWidgetOf(rich), nullptr);
    EXPECT_EQ(QtWidgetOf(rich)->palette().color(QPalette::Base), QColor(0xB3, 0xFF, 0xD9));
    EXPECT_EQ(rich->Text(), "<b>not bold</b>");
}

// Lines appended together reach either editor as one change of its document, after the last line or onto the
// empty paragraph a final Enter left.
TEST_F(FormControlsTest, LinesAppendedTogetherReachTheEditorAsOneChange)
{
    auto* memo = new TMemo(form);
    memo->SetParent(form);
    auto* rich = new TRichEdit(form);
    rich->SetParent(form);
    ShowAndSettle();
    // Both editors go through the same steps, because the plain and the rich one are different Qt
    // classes with their own documents.
    for (TCustomMemo* control : {static_cast<TCustomMemo*>(memo), static_cast<TCustomMemo*>(rich)}) {
        QWidget* widget = QtWidgetOf(control);
        ASSERT_NE(widget, nullptr);
        QTextDocument* document = qobject_cast<QPlainTextEdit*>(widget) != nullptr
                                      ? qobject_cast<QPlainTextEdit*>(widget)->document()
                                      : qobject_cast<QTextEdit*>(widget)->document();
        int documentChanges = 0;
        // Counts the edits of the document itself. The text alone could not tell one edit with
        // three lines from three edits with one.
        QObject::connect(document, &QTextDocument::contentsChange, [&](int, int, int) { ++documentChanges; });
        control->Lines()->Add("first");
        // Adding "first" was an edit of its own and must not be counted with the ones that follow.
        documentChanges = 0;
        control->BeginAppend();
        for (const char* line : {"a", "b", "c"})
            control->Lines()->Add(line);
        // Between BeginAppend and EndAppend the editor is left alone; the three lines arrive
        // together when the append ends.
        EXPECT_EQ(document->toPlainText(), "first");
        control->EndAppend();
        EXPECT_EQ(document->toPlainText(), "first\na\nb\nc");
        // One paragraph per line: joining the new lines to the old text leaves no empty paragraph
        // at the end.
        EXPECT_EQ(document->blockCount(), 4);
        EXPECT_EQ(documentChanges, 1);

        // The user's Enter at the end: the new lines start on the empty paragraph.
        QTextCursor cursor(document);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText("\n");
        ASSERT_EQ(control->Lines()->Count(), 4) << "the final break makes no line";
        documentChanges = 0;
        control->BeginAppend();
        control->Lines()->Add("d");
        control->Lines()->Add("e");
        control->EndAppend();
        // "d" stands right after "c". Had the append put a break of its own after the user's, an
        // empty line would lie between them.
        EXPECT_EQ(document->toPlainText(), "first\na\nb\nc\nd\ne");
        EXPECT_EQ(documentChanges, 1);
        EXPECT_EQ(control->Lines()->Count(), 6);
        EXPECT_EQ(control->Lines()->Get(4), "d");
    }
}

// Keys typed into the editors reach the memo's lines as edits: the line typed in changes, the others stay as they
// are, and each key is one OnChange.
TEST_F(FormControlsTest, KeysTypedIntoTheEditorsChangeTheLinesTheyReach)
{
    auto* memo = new TMemo(form);
    memo->SetName("Memo");
    memo->SetParent(form);
    memo->Lines()->Add("first");
    // The literal is cut before the last letter because e is a hexadecimal digit: written
    // together, the compiler would read it as part of the escape before it.
    memo->Lines()->Add("Gr\xC3\xB6\xC3\x9F"
                       "e");
    memo->Lines()->Add("last");
    auto* rich = new TRichEdit(form);
    rich->SetName("Rich");
    rich->SetParent(form);
    rich->SetTop(100);
    ShowAndSettle();
    // Attached after the lines were added and the form was shown, so the log counts only what the
    // keys and the paste below do.
    memo->OnChange = MakeMethod<&TLog::Changed>(&log);
    rich->OnChange = MakeMethod<&TLog::Changed>(&log);
    auto* plain = qobject_cast<QPlainTextEdit*>(QtWidgetOf(memo));
    auto* richEdit = qobject_cast<QTextEdit*>(QtWidgetOf(rich));
    ASSERT_TRUE(plain != nullptr && richEdit != nullptr);
    // Sends the events straight to the widget. sendEvent returns after the event has been handled,
    // so the lines can be compared at once without running the event loop.
    auto type = [](QWidget* target, int key, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &release);
    };
    auto linesOf = [](TCustomMemo* m) {
        std::vector<std::string> lines;
        for (int i = 0; i < m->Lines()->Count(); ++i)
            lines.push_back(m->Lines()->Get(i));
        return lines;
    };

    // After the umlaut of the second line: a key, a character beyond the basic plane (two UTF-16 units), Enter,
    // and a backspace that joins the lines again.
    QTextCursor cursor(plain->document()->findBlockByNumber(1));
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 3);
    plain->setTextCursor(cursor);
    type(plain, Qt::Key_X, "x");
    EXPECT_EQ(linesOf(memo), (std::vector<std::string>{"first",
                                                       "Gr\xC3\xB6x\xC3\x9F"
                                                       "e",
                                                       "last"}));
    // Four bytes in UTF-8 and two units in the editor. Counting it as one would put the line break
    // that follows in the wrong place.
    type(plain, 0, QString::fromUtf8("\xF0\x9D\x84\x9E"));
    type(plain, Qt::Key_Return, "\r");
    EXPECT_EQ(linesOf(memo), (std::vector<std::string>{"first", "Gr\xC3\xB6x\xF0\x9D\x84\x9E",
                                                       "\xC3\x9F"
                                                       "e",
                                                       "last"}));
    // The first backspace joins the two lines, the second removes the character typed before
    // Enter, with both of its units at once.
    type(plain, Qt::Key_Backspace, "\b");
    type(plain, Qt::Key_Backspace, "\b");
    EXPECT_EQ(linesOf(memo), (std::vector<std::string>{"first",
                                                       "Gr\xC3\xB6x\xC3\x9F"
                                                       "e",
                                                       "last"}));
    // Five keys that change the text: x, the four-byte character, Enter and two backspaces.
    EXPECT_EQ(log.Lines, std::vector<std::string>(5, "changed"));
    EXPECT_EQ(memo->Text(), plain->toPlainText().toStdString());

    // Typed into an empty rich edit, Enter at the end starts no line until something is typed on it; a paste of
    // lines splits them.
    log.Lines.clear();
    richEdit->setFocus();
    type(richEdit, Qt::Key_A, "a");
    type(richEdit, Qt::Key_Return, "\r");
    EXPECT_EQ(linesOf(rich), (std::vector<std::string>{"a"}));
    type(richEdit, Qt::Key_B, "b");
    // Goes in at the cursor after "b", so the first part completes that line and the second starts
    // a new one.
    richEdit->insertPlainText("c\nd");
    EXPECT_EQ(linesOf(rich), (std::vector<std::string>{"a", "bc", "d"}));
    // Four edits, one entry each: a, Enter, b and the paste. Enter counts although it did not add
    // a line yet.
    EXPECT_EQ(log.Lines, std::vector<std::string>(4, "changed"));
    // And the lines set by the program show in the editor, whole.
    rich->Lines()->Put(0, "z");
    EXPECT_EQ(richEdit->toPlainText(), "z\nbc\nd");
}

// The lines a whole text splits into.
std::vector<std::string> LinesOfText(const QString& text)
{
    TStringList list;
    list.SetText(text.toStdString());
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list.Get(i));
    return lines;
}

// Whatever the keys and whatever lines the program set, after each key the memo's lines are what the editor's
// whole text splits into: Enter on a line before a final break, Shift+Enter's line separator, lines the program
// set with breaks, with bytes that are no UTF-8 or with a no-break space; then a run of random keys, pastes and
// program changes.
TEST_F(FormControlsTest, MemoLinesAreWhatTheEditorsTextSplitsIntoAfterEveryKey)
{
    // Collects exceptions that reach the application while the keys are handled. Nothing else
    // writes to the log in this test, so it has to be empty at the end.
    Application()->OnException = MakeMethod<&TLog::Raised>(&log);
    auto* memo = new TMemo(form);
    memo->SetParent(form);
    ShowAndSettle();
    auto* edit = qobject_cast<QPlainTextEdit*>(QtWidgetOf(memo));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    auto linesOf = [memo] {
        std::vector<std::string> lines;
        for (int i = 0; i < memo->Lines()->Count(); ++i)
            lines.push_back(memo->Lines()->Get(i));
        return lines;
    };
    struct TKey {
        int Key;
        QString Text;
        Qt::KeyboardModifiers Modifiers = Qt::NoModifier;
    };
    auto press = [edit](const TKey& key) {
        QKeyEvent press(QEvent::KeyPress, key.Key, key.Modifiers, key.Text);
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, key.Key, key.Modifiers, key.Text);
        QApplication::sendEvent(edit, &release);
    };
    const TKey enter{Qt::Key_Return, "\r"}, up{Qt::Key_Up, ""}, down{Qt::Key_Down, ""}, end{Qt::Key_End, ""},
        backspace{Qt::Key_Backspace, "\b"}, shiftEnter{Qt::Key_Return, "\r", Qt::ShiftModifier};
    // Before holds the lines the program adds, and AtStart puts the cursor before them instead of
    // after them. Shown is the editor's text and After the memo's lines; both are given because a
    // final break shows in the first and not in the second.
    struct TCase {
        const char* Name;
        std::vector<std::string> Before;
        bool AtStart;
        std::vector<TKey> Keys;
        QString Shown;
        std::vector<std::string> After;
    };
    // The cases cover places where text and lines can drift apart. A line with a break in it
    // becomes two paragraphs, a byte that is no UTF-8 becomes the replacement character, a
    // no-break space is read back as a plain one, and Shift+Enter puts in a line separator that
    // reads as a line feed.
    const TCase cases[] = {
        {"Enter at the end, Up, End, Enter, Down and a key",
         {"ab"},
         false,
         {enter, up, end, enter, down, {Qt::Key_X, "x"}},
         "ab\n\nx",
         {"ab", "", "x"}},
        {"a line the program set with a line feed",
         {"a\nb", "c"},
         false,
         {{Qt::Key_X, "x"}},
         "a\nb\ncx",
         {"a", "b", "cx"}},
        {"a line the program set with a carriage return", {"a\rb"}, false, {{Qt::Key_X, "x"}}, "a\nbx", {"a", "bx"}},
        {"a line the program set that is no UTF-8",
         {"caf\xE9 x"},
         false,
         {{Qt::Key_Y, "y"}},
         QString::fromUtf8("caf\xEF\xBF\xBD xy"),
         {"caf\xEF\xBF\xBD xy"}},
        {"a line the program set with a no-break space",
         {"a\xC2\xA0"
          "b"},
         false,
         {{Qt::Key_C, "c"}},
         "a bc",
         {"a bc"}},
        {"Shift+Enter and a key", {"ab"}, false, {shiftEnter, {Qt::Key_X, "x"}}, "ab\nx", {"ab", "x"}},
        {"Shift+Enter taken back",
         {"ab"},
         false,
         {shiftEnter, {Qt::Key_X, "x"}, backspace, backspace, {Qt::Key_C, "c"}},
         "abc",
         {"abc"}},
        {"a last line the program left empty", {"ab", ""}, true, {{Qt::Key_X, "x"}}, "xab\n", {"xab"}},
    };
    for (const TCase& c : cases) {
        memo->Clear();
        for (const std::string& line : c.Before)
            memo->Lines()->Add(line);
        QTextCursor cursor(edit->document());
        cursor.movePosition(c.AtStart ? QTextCursor::Start : QTextCursor::End);
        edit->setTextCursor(cursor);
        for (const TKey& key : c.Keys) {
            press(key);
            // Compared after each key and not just at the end, since a later key could cover up a
            // wrong step. ASSERT leaves the test at the first difference.
            ASSERT_EQ(linesOf(), LinesOfText(edit->toPlainText())) << c.Name;
        }
        EXPECT_EQ(edit->toPlainText(), c.Shown) << c.Name;
        EXPECT_EQ(linesOf(), c.After) << c.Name;
    }

    // Random keys, a paste now and then, and lines the program adds, inserts, replaces and deletes.
    memo->Clear();
    memo->Lines()->Add("one");
    memo->Lines()->Add("Gr\xC3\xB6\xC3\x9F"
                       "e");
    // Ordinary and multi-byte characters, both kinds of Enter, deletions and cursor moves. The two
    // moves with Shift select text, so that a later key replaces or deletes a range, even across
    // lines.
    const std::vector<TKey> keys = {
        {Qt::Key_A, "a"},
        {Qt::Key_B, "b"},
        {0, QString::fromUtf8("\xC3\xB6")},
        {0, QString::fromUtf8("\xF0\x9D\x84\x9E")},
        enter,
        shiftEnter,
        backspace,
        {Qt::Key_Delete, ""},
        {Qt::Key_Left, ""},
        {Qt::Key_Right, ""},
        up,
        down,
        {Qt::Key_Home, ""},
        end,
        {Qt::Key_Right, "", Qt::ShiftModifier},
        {Qt::Key_Down, "", Qt::ShiftModifier},
    };
    // The fixed seed gives the same run each time. The numbers are cut down with % because the
    // standard fixes the engine's output but not that of its distributions.
    std::mt19937 random(74);
    std::string history;
    // Stops after the first failure: once the lines differ, the steps that follow would fail for
    // the same reason.
    for (int step = 0; step < 600 && !HasFailure(); ++step) {
        // Out of 20 values, 0 is a paste and 1 a change by the program; the other 18 are keys.
        const unsigned what = random() % 20;
        if (what == 0) {
            edit->insertPlainText("p\nq");
            history += "paste; ";
        } else if (what == 1) {
            const int count = memo->Lines()->Count();
            // With no lines the index is 0, which avoids a remainder by zero. Insert can use that
            // index on an empty memo, while Put and Delete are skipped below.
            const int at = count > 0 ? static_cast<int>(random() % static_cast<unsigned>(count)) : 0;
            switch (random() % 4) {
            case 0:
                memo->Lines()->Add("added");
                break;
            case 1:
                memo->Lines()->Insert(at, "inserted");
                break;
            case 2:
                if (count > 0)
                    memo->Lines()->Put(at, "put");
                break;
            default:
                if (count > 0)
                    memo->Lines()->Delete(at);
                break;
            }
            history += "program; ";
            // No comparison here, because the rule is about the state after a key or a paste. What
            // the program changed is judged with the next of those.
            continue;
        } else {
            const TKey& key = keys[random() % keys.size()];
            press(key);
            history += std::to_string(key.Key) + "/" + key.Text.toStdString() + "; ";
        }
        // The history lists the steps so far, each key as its code and text, so that a failing run
        // can be replayed by hand.
        EXPECT_EQ(linesOf(), LinesOfText(edit->toPlainText())) << history;
    }
    EXPECT_EQ(log.Lines, std::vector<std::string>());
    // The application outlives this test and its log, so the handler must not stay attached.
    Application()->OnException = TExceptionEvent();
}

TEST_F(FormControlsTest, PanelImageAndPaintBoxPaintInTheFormsWindow)
{
    form->SetColor(clWhite);
    auto* panel = new TPanel(form);
    panel->SetBounds(0, 0, 100, 60);
    panel->SetColor(clRed);
    panel->SetParent(form);
    auto* image = new TImage(form);
    image->SetBounds(120, 0, 40, 40);
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(2, 2);
    // The bytes come in the order blue, green, red, alpha, so this pixel is blue and the next one
    // green.
    bitmap.SetPixelBGRA(0, 0, TBGRA{255, 0, 0, 255});
    bitmap.SetPixelBGRA(1, 1, TBGRA{0, 255, 0, 255});
    image->Picture()->SetBitmap(&bitmap);
    image->SetStretch(true);
    image->SetParent(form);
    auto* box = new TPaintBox(form);
    box->SetBounds(200, 0, 20, 20);
    box->OnPaint = TNotifyEvent(MakeMethod<&TLog::PaintBoxPaint>(&log));
    box->SetParent(form);
    ShowAndSettle();

    // Draws the form with the controls on it into an image, so the positions below are those of
    // the form's client area.
    const QImage shot = QtWidgetOf(form)->grab().toImage();
    // The panel's face inside its bevel, its raised bevel's light top edge.
    EXPECT_EQ(QColor(shot.pixel(50, 30)), QColor(255, 0, 0));
    EXPECT_NE(QColor(shot.pixel(50, 0)), QColor(255, 0, 0));
    // The 2 × 2 picture stretched to 40 × 40: blue top left, green bottom right.
    EXPECT_EQ(QColor(shot.pixel(125, 5)), QColor(0, 0, 255));
    EXPECT_EQ(QColor(shot.pixel(155, 35)), QColor(0, 255, 0));
    EXPECT_EQ(image->DestRect(), (TRect{0, 0, 40, 40}));
    ASSERT_FALSE(log.Lines.empty());
    // Shows that the handler ran while the canvas was in a paint, as PaintBoxPaint records the
    // other case with a different line.
    EXPECT_EQ(log.Lines.front(), "paint");
    // The paint box filled itself in clBtnFace, and only itself.
    EXPECT_EQ(shot.pixel(200, 0) & 0xFFFFFF, 0xF0F0F0u);
    EXPECT_EQ(shot.pixel(219, 19) & 0xFFFFFF, 0xF0F0F0u);
    EXPECT_NE(shot.pixel(221, 10) & 0xFFFFFF, 0xF0F0F0u);
}

TEST_F(FormControlsTest, AToolButtonDrawsItsImageFromTheBarsListGreyWhenDisabled)
{
    auto* images = new TImageList(form);
    TBitmap red;
    red.SetPixelFormat(pf24bit);
    red.SetSize(16, 16);
    red.Canvas()->Brush()->SetColor(clRed);
    red.Canvas()->FillRect(Rect(0, 0, 16, 16));
    images->Add(&red, nullptr);
    auto* bar = new TToolBar(form);
    bar->SetImages(images);
    bar->SetParent(form);
    auto* button = new TToolButton(form);
    button->SetImageIndex(0);
    button->SetParent(bar);
    ShowAndSettle();
    // The 16 × 16 image centred in the 23 × 22 button: its middle at (11, 11) of the bar.
    EXPECT_EQ(QColor(QtWidgetOf(form)->grab().toImage().pixel(11, 11)), QColor(255, 0, 0));
    button->SetEnabled(false);
    const QColor disabled(QtWidgetOf(form)->grab().toImage().pixel(11, 11));
    // Equal parts of red, green and blue mean some shade of grey. Which one is left open, so the
    // drawing may change its brightness without breaking the test.
    EXPECT_EQ(disabled.red(), disabled.green());
    EXPECT_EQ(disabled.green(), disabled.blue());
}

TEST_F(FormControlsTest, ActionsUpdateWhenTheProgramGoesIdle)
{
    auto* list = new TActionList(form);
    auto* action = new TAction(form);
    action->SetActionList(list);
    action->SetOnUpdate(MakeMethod<&TLog::Changed>(&log));
    ASSERT_NE(Application()->Loop(), nullptr);
    // Called directly, so the test need not wait for the program to run out of events.
    Application()->Loop()->Idle();
    EXPECT_EQ(log.Lines, std::vector<std::string>{"changed"});
    // The action itself lives on, since the form owns it, but it is no longer reached: updates go
    // through the action lists. The count below therefore stays at 1.
    delete list;
    Application()->Loop()->Idle();
    EXPECT_EQ(log.Lines.size(), 1u);
}

TEST_F(FormControlsTest, LabelTakesTheSizeOfItsTextAndPaintsIt)
{
    form->SetColor(clWhite);
    auto* label = new TLabel(form);
    label->SetLeft(10);
    label->Font()->SetName("Arial");
    label->Font()->SetColor(clRed);
    label->SetParent(form);
    label->SetCaption("W");
    const int32_t narrow = label->Width();
    label->SetCaption("WWWW");
    // Four letters must be wider than three. An exact factor of 4 would depend on the font and on
    // any margin.
    EXPECT_GT(label->Width(), 3 * narrow);
    EXPECT_GT(label->Height(), 8);
    // A negative height gives the size of the characters without the space above them, so a whole
    // line comes out taller than 30.
    label->Font()->SetHeight(-30);
    EXPECT_GT(label->Height(), 30);
    label->SetColor(clWhite);
    ShowAndSettle();
    const QImage shot = QtWidgetOf(form)->grab().toImage();
    // Counts clearly red pixels instead of checking fixed ones, as the shape of the letters
    // depends on the font. The limits leave out the pale pixels at the smoothed edges.
    int red = 0;
    for (int y = 0; y < label->Height(); ++y)
        for (int x = label->Left(); x < label->Left() + label->Width(); ++x)
            if (QColor(shot.pixel(x, y)).red() > 200 && QColor(shot.pixel(x, y)).green() < 80)
                ++red;
    EXPECT_GT(red, 20);
    // Right-aligned labels keep their right edge.
    label->SetAlignment(taRightJustify);
    // Taken before the caption gets shorter. The label then shrinks to one letter, and its left
    // edge has to move for the sum to stay the same.
    const int32_t right = label->Left() + label->Width();
    label->SetCaption("W");
    EXPECT_EQ(label->Left() + label->Width(), right);
}

TEST(SplitterTest, ATopSplitterResizesTheControlAboveIt)
{
    TWinControl parent(nullptr);
    parent.SetBounds(0, 0, 200, 200);
    TComponent owner(nullptr);
    auto* top = new TPanel(&owner);
    top->SetBounds(0, 0, 10, 50);
    top->SetAlign(alTop);
    top->SetParent(&parent);
    auto* splitter = new TSplitter(&owner);
    // Starts at 50, the panel's lower edge, so that it is placed below the panel, which is also
    // aligned to the top.
    splitter->SetBounds(0, 50, 10, 4);
    splitter->SetAlign(alTop);
    splitter->SetParent(&parent);
    auto* bottom = new TPanel(&owner);
    bottom->SetBounds(0, 150, 10, 40);
    bottom->SetAlign(alBottom);
    bottom->SetParent(&parent);
    EXPECT_EQ(splitter->ResizeControl(), top);
    splitter->Perform(WM_LBUTTONDOWN, MK_LBUTTON, At(5, 1));
    // No mouse move is sent: the release alone carries the final position. From 1 to 41 is 40
    // more, so the panel grows from 50 to 90.
    splitter->Perform(WM_LBUTTONUP, 0, At(5, 41));
    EXPECT_EQ(top->BoundsRect(), (TRect{0, 0, 200, 90}));
    EXPECT_EQ(splitter->BoundsRect(), (TRect{0, 90, 200, 94}));
    // At most what leaves MinSize between it and the bottom panel: 200 - 30 - 4 - 40 = 126.
    splitter->Perform(WM_LBUTTONDOWN, MK_LBUTTON, At(5, 1));
    splitter->Perform(WM_LBUTTONUP, 0, At(5, 500));
    EXPECT_EQ(top->Height(), 126);
}

TEST(ControlStreamTest, AFormOfMenusActionsAndControlsRoundTrips)
{
    TMemoryStream stream;
    {
        TForm form(nullptr);
        form.SetName("PlayerWin");
        auto* images = new TImageList(&form);
        images->SetName("ImageListForPlayer");
        auto* list = new TActionList(&form);
        list->SetName("ActionListForPlayer");
        list->SetImages(images);
        auto* action = new TAction(&form);
        // The names matter beyond the lookups below: a reference such as the one from the item to
        // its action is written as a name and resolved again on reading.
        action->SetName("ActionGotoNextWorld");
        action->SetActionList(list);
        action->SetCaption("Go to Next World");
        action->SetShortCut(static_cast<TShortCut>(0x22 | scCtrl));
        auto* popup = new TPopupMenu(&form);
        popup->SetName("PopupMenu1");
        popup->SetImages(images);
        auto* item = new TMenuItem(&form);
        item->SetName("GotoNextWorld1");
        popup->Items()->Add(item);
        // The item gets no caption of its own. The caption checked in the copy is the one it takes
        // over from the action.
        item->SetAction(action);
        auto* line = new TMenuItem(&form);
        line->SetName("N1");
        line->SetCaption("-");
        popup->Items()->Add(line);
        auto* panel = new TPanel(&form);
        panel->SetName("Panel1");
        panel->SetParent(&form);
        panel->SetAlign(alTop);
        panel->SetBevelOuter(bvLowered);
        panel->SetPopupMenu(popup);
        auto* label = new TLabel(&form);
        label->SetName("Label2");
        // The parent is the panel while the owner is the form. Both have to survive: the copy
        // finds the label through the form and expects the panel as its parent.
        label->SetParent(panel);
        label->SetCaption("Version 3.200");
        label->Font()->SetStyle(TFontStyles{fsBold});
        label->Font()->SetColor(clRed);
        auto* button = new TButton(&form);
        button->SetName("Button1");
        button->SetParent(panel);
        button->SetModalResult(mrOk);
        auto* status = new TStatusBar(&form);
        status->SetName("StatusBar1");
        status->SetParent(&form);
        status->Panels()->Add()->SetWidth(150);
        status->Panels()->Add()->SetText("Selected");
        auto* rich = new TRichEdit(&form);
        rich->SetName("RichEdit1");
        rich->SetParent(&form);
        rich->SetReadOnly(true);
        rich->SetScrollBars(ssBoth);
        rich->Lines()->Add("line one");
        WriteComponentToStream(stream, &form);
    }
    // Writing leaves the position at the end, where there would be nothing to read.
    stream.SetPosition(0);
    // Starts out empty; the components found below were all created by the reader from the class
    // names in the stream.
    TForm copy(nullptr);
    ReadComponentFromStream(stream, &copy);
    // The cast gives null both when the name is missing and when the class is wrong, so the single
    // ASSERT below covers the two cases before any pointer is used.
    auto* action = dynamic_cast<TAction*>(copy.FindComponent("ActionGotoNextWorld"));
    auto* list = dynamic_cast<TActionList*>(copy.FindComponent("ActionListForPlayer"));
    auto* popup = dynamic_cast<TPopupMenu*>(copy.FindComponent("PopupMenu1"));
    auto* item = dynamic_cast<TMenuItem*>(copy.FindComponent("GotoNextWorld1"));
    auto* panel = dynamic_cast<TPanel*>(copy.FindComponent("Panel1"));
    auto* label = dynamic_cast<TLabel*>(copy.FindComponent("Label2"));
    auto* button = dynamic_cast<TButton*>(copy.FindComponent("Button1"));
    auto* status = dynamic_cast<TStatusBar*>(copy.FindComponent("StatusBar1"));
    auto* rich = dynamic_cast<TRichEdit*>(copy.FindComponent("RichEdit1"));
    ASSERT_TRUE(action && list && popup && item && panel && label && button && status && rich);
    EXPECT_EQ(action->ActionList(), list);
    EXPECT_EQ(list->Images(), copy.FindComponent("ImageListForPlayer"));
    EXPECT_EQ(action->ShortCut(), static_cast<TShortCut>(0x22 | scCtrl));
    ASSERT_EQ(popup->Items()->Count(), 2);
    // The order in the menu is part of the contents: the item comes first and the line, recognised
    // by its caption "-", second.
    EXPECT_EQ(popup->Items()->Items(0), item);
    EXPECT_TRUE(popup->Items()->Items(1)->IsLine());
    EXPECT_EQ(item->Action(), action);
    EXPECT_EQ(item->Caption(), "Go to Next World");
    EXPECT_EQ(panel->PopupMenu(), popup);
    EXPECT_EQ(panel->BevelOuter(), bvLowered);
    EXPECT_EQ(label->Parent(), panel);
    EXPECT_EQ(label->Caption(), "Version 3.200");
    EXPECT_EQ(label->Font()->Style(), TFontStyles{fsBold});
    EXPECT_EQ(label->Font()->Color(), clRed);
    EXPECT_EQ(button->Parent(), panel);
    EXPECT_EQ(button->ModalResult(), mrOk);
    ASSERT_EQ(status->Panels()->Count(), 2);
    EXPECT_EQ(status->Panels()->Items(0)->Width(), 150);
    EXPECT_EQ(status->Panels()->Items(1)->Text(), "Selected");
    EXPECT_TRUE(rich->ReadOnly());
    EXPECT_EQ(rich->ScrollBars(), ssBoth);
    EXPECT_EQ(rich->Text(), "line one");
}

TEST(ControlStreamTest, EveryRegisteredClassPublishesItsProperties)
{
    // Publishing resolves named types; a wrong name would only fail when a stream first touched the class.
    for (const char* name : {"TImageList",
                             "TActionList",
                             "TAction",
                             "TMenuItem",
                             "TMainMenu",
                             "TPopupMenu",
                             "TOpenDialog",
                             "TSaveDialog",
                             "TColorDialog",
                             "TFontDialog",
                             "TOpenPictureDialog",
                             "TSavePictureDialog",
                             "TLabel",
                             "TButton",
                             "TMemo",
                             "TPanel",
                             "TImage",
                             "TPaintBox",
                             "TSplitter",
                             "TRichEdit",
                             "TStatusBar",
                             "TToolBar",
                             "TToolButton",
                             "TControlBar",
                             "TEdit",
                             "TCheckBox",
                             "TRadioButton",
                             "TComboBox",
                             "TListBox",
                             "TGroupBox",
                             "TBevel",
                             "TRadioGroup",
                             "TScrollBox",
                             "TTrackBar",
                             "TTabControl",
                             "TTabSheet",
                             "TPageControl",
                             "TSpeedButton",
                             "TBitBtn",
                             "TSpinEdit",
                             "TFloatSpinEdit"}) {
        TClass cls = GetClass(name);
        ASSERT_NE(cls, nullptr) << name;
        // Asking for the property list is what makes the class publish, so an exception here
        // points to the class named in the message.
        EXPECT_NO_THROW(EXPECT_FALSE(GetPropList(cls).empty())) << name;
    }
    // Beyond lists that are not empty, two properties are looked up by name, one a plain value and
    // one a link to another component.
    EXPECT_NE(GetPropInfo(GetClass("TSplitter"), "MinSize"), nullptr);
    EXPECT_NE(GetPropInfo(GetClass("TToolButton"), "Action"), nullptr);
}

TEST(ImageTest, DestRectForStretchProportionalAndCenter)
{
    TImage image(nullptr);
    image.SetBounds(0, 0, 100, 50);
    TBitmap bitmap;
    bitmap.SetSize(20, 20);
    image.Picture()->SetBitmap(&bitmap);
    // A picture of 20 × 20 in a control of 100 × 50. Centred it starts at (100 - 20) / 2 = 40 and
    // (50 - 20) / 2 = 15. Stretched in proportion it grows by the smaller factor, 50 / 20 = 2.5,
    // to 50 × 50, and centred that starts at 25. Proportional without Stretch leaves a picture
    // that fits at its own size.
    const struct {
        bool Stretch, Proportional, Center;
        TRect Expected;
    } cases[] = {
        {false, false, false, {0, 0, 20, 20}}, {false, false, true, {40, 15, 60, 35}},
        {true, false, false, {0, 0, 100, 50}}, {true, true, false, {0, 0, 50, 50}},
        {true, true, true, {25, 0, 75, 50}},   {false, true, true, {40, 15, 60, 35}},
    };
    for (const auto& c : cases) {
        // All three are set in each round, because the same image is used throughout and would
        // otherwise keep a setting from the case before.
        image.SetStretch(c.Stretch);
        image.SetProportional(c.Proportional);
        image.SetCenter(c.Center);
        EXPECT_EQ(image.DestRect(), c.Expected) << c.Stretch << c.Proportional << c.Center;
    }
    image.SetAutoSize(true);
    // AutoSize gives the control the picture's width in place of the 100 it was set to.
    EXPECT_EQ(image.Width(), 20);
}

} // namespace
} // namespace vx
