/*
 * Exercises live controls on a small form: focus, tab order, hints, mouse enter and leave, popup
 * menus, exceptions in handlers, and the window procedure. Tests drive a control either by
 * performing a window message on it or by sending a Qt event to its widget, then compare what the
 * handlers recorded, in order. The handlers are mostly members of a TLog local to the test, bound
 * with MakeMethod. Hooks on the shared application object outlive the test, so they are put back
 * before the log goes out of scope.
 */
#include "forms/qt/ControlWidgets.h"
#include "forms/Controls.h"
#include "forms/Forms.h"
#include "forms/WinApi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using TLines = std::vector<std::string>;

// A sender that is null or no component is logged as "?", because the cast then gives null.
std::string NameOf(TObject* o)
{
    auto* c = dynamic_cast<TComponent*>(o);
    return c != nullptr ? c->Name() : "?";
}

// Collects events as "name:event" lines in the order they arrive. Proc can also take the place of
// a control's window procedure; Saved must hold the old procedure before Proc is installed, since
// Proc calls it for each message.
struct TLog : TObject {
    TLines Lines;
    // The answer Popup gives through its handled argument; true keeps the popup menu from opening.
    bool HandlePopup = false;
    void Enter(TObject* s) { Lines.push_back(NameOf(s) + ":enter"); }
    void Exit(TObject* s) { Lines.push_back(NameOf(s) + ":exit"); }
    void MouseIn(TObject* s) { Lines.push_back(NameOf(s) + ":mousein"); }
    void MouseOut(TObject* s) { Lines.push_back(NameOf(s) + ":mouseout"); }
    void Popup(TObject* s, TPoint, bool& handled)
    {
        Lines.push_back(NameOf(s) + ":contextpopup");
        handled = HandlePopup;
    }
    void Throw(TObject*) { throw Exception("handler failed"); }
    void Error(TObject*, Exception* e) { Lines.push_back("error:" + e->Message()); }
    void Destroyed(TObject* s) { Lines.push_back(NameOf(s) + ":destroy"); }
    // Logs the chosen messages and then hands the message on to the replaced procedure, so the
    // control still does its own work.
    void Proc(TMessage& m)
    {
        // The width is in the low word of LParam and the height in the high word: 70 by 40 is
        // logged as "WM_SIZE 70x40".
        if (m.Msg == WM_SIZE)
            Lines.push_back("WM_SIZE " + std::to_string(LoWordSigned(m.LParam)) + "x" +
                            std::to_string(HiWordSigned(m.LParam)));
        if (m.Msg == WM_DESTROY)
            Lines.push_back("WM_DESTROY");
        if (m.Msg == WM_MOVE && LogMoves)
            Lines.push_back("WM_MOVE " + std::to_string(LoWordSigned(m.LParam)) + "," +
                            std::to_string(HiWordSigned(m.LParam)));
        Saved(m);
    }
    TWndMethod Saved;
    // Off by default, so that a test about sizes does not find moves in its list.
    bool LogMoves = false;
};

class ControlsBehaviourTest : public ::testing::Test {
protected:
    ControlsBehaviourTest()
    {
        Application()->Initialize();
        form.SetName("form");
        form.SetBounds(0, 0, 300, 200);
        // The form owns both children, so no test deletes them. The expected coordinates below
        // build on these places: a at 0,0 and b at 60,0, each 50 square.
        a = new TWinControl(&form);
        a->SetName("a");
        a->SetBounds(0, 0, 50, 50);
        a->SetParent(&form);
        b = new TWinControl(&form);
        b->SetName("b");
        b->SetBounds(60, 0, 50, 50);
        b->SetParent(&form);
    }

    TForm form{nullptr};
    TWinControl* a;
    TWinControl* b;
};

TEST_F(ControlsBehaviourTest, FocusMovesWithExitThenEnterAndOnlyToControlsThatCanTakeIt)
{
    TLog log;
    for (TWinControl* c : {a, b}) {
        c->OnEnter = MakeMethod<&TLog::Enter>(&log);
        c->OnExit = MakeMethod<&TLog::Exit>(&log);
    }
    form.SetActiveControl(a); // the form is hidden: a gets the focus when it shows
    EXPECT_FALSE(a->Focused());
    form.Show();
    EXPECT_TRUE(a->Focused());
    b->SetFocus();
    // The single "a:enter" belongs to the form being shown with a as its active control; moving on
    // to b then gives exit before enter.
    EXPECT_EQ(log.Lines, (TLines{"a:enter", "a:exit", "b:enter"}));
    // A form cannot be its own active control, and the failed call leaves the focus on b.
    EXPECT_THROW(form.SetActiveControl(&form), EInvalidOperation);
    EXPECT_TRUE(b->Focused());
    EXPECT_EQ(Screen()->ActiveControl(), b);
    EXPECT_EQ(Screen()->ActiveCustomForm(), &form);
    a->SetEnabled(false);
    EXPECT_FALSE(a->CanFocus());
    // Asking a disabled control to take the focus is an error, not a request that is quietly
    // ignored.
    EXPECT_THROW(a->SetFocus(), EInvalidOperation);
    // Hiding the focused control takes the focus away.
    b->Hide();
    // The other child, a, is disabled by now and cannot take over, so no control has the focus.
    EXPECT_EQ(TWinControl::FocusedControl(), nullptr);
}

TEST_F(ControlsBehaviourTest, TabMovesTheFocusAlongTheTabStopsAndShiftTabBack)
{
    // The panel is given no tab stop of its own, but d inside it is, so Tab has to descend into
    // the panel.
    auto* panel = new TWinControl(&form);
    panel->SetBounds(0, 100, 100, 50);
    panel->SetParent(&form);
    auto* d = new TWinControl(&form);
    d->SetName("d");
    d->SetParent(panel);
    auto* hidden = new TWinControl(&form);
    hidden->SetParent(&form);
    // A tab stop that is hidden: it must be passed over, yet it still counts as a place in the tab
    // order.
    hidden->SetTabStop(true);
    hidden->Hide();
    for (TWinControl* c : {a, b, d})
        c->SetTabStop(true);
    form.Show();
    a->SetFocus();
    std::vector<std::string> order;
    // The direction is taken from the key state, not from the message, so Shift is set just around
    // the key and released again. Some control must have the focus, as FocusedControl is used
    // without a check.
    auto tab = [&](bool shift) {
        SetKeyState(VK_SHIFT, shift);
        TWinControl::FocusedControl()->Perform(WM_KEYDOWN, VK_TAB, 0);
        SetKeyState(VK_SHIFT, false);
        order.push_back(TWinControl::FocusedControl()->Name());
    };
    tab(false);
    tab(false);
    tab(false);
    tab(true);
    tab(true);
    // From a forward: b, d, then round to a. Backward from a: round to d, then b.
    EXPECT_EQ(order, (TLines{"b", "d", "a", "d", "b"}));

    // TabOrder reorders: b first, then the panel (with d), then a.
    EXPECT_EQ(a->TabOrder(), 0);
    b->SetTabOrder(0);
    // 99 lies beyond the end and becomes the last of the four places: b 0, panel 1, the hidden
    // control 2, a 3.
    a->SetTabOrder(99);
    EXPECT_EQ(b->TabOrder(), 0);
    EXPECT_EQ(panel->TabOrder(), 1);
    EXPECT_EQ(a->TabOrder(), 3);
    EXPECT_EQ(form.Controls(0), a); // the list of controls keeps its order
    order.clear();
    b->SetFocus();
    tab(false);
    tab(false);
    tab(false);
    EXPECT_EQ(order, (TLines{"d", "a", "b"}));
}

TEST_F(ControlsBehaviourTest, TheShortHintIsTheToolTipWhileShowHintIsOn)
{
    form.Show();
    // The bar divides the hint: the part before it is the short hint, the part after it the long
    // one.
    a->SetHint("Rotate|Rotates the scene");
    EXPECT_TRUE(QtWidgetOf(a)->toolTip().isEmpty());
    a->SetShowHint(true);
    EXPECT_EQ(QtWidgetOf(a)->toolTip().toStdString(), "Rotate");
}

TEST_F(ControlsBehaviourTest, TheApplicationsHintIsTheLongHintOfTheControlUnderTheMouse)
{
    struct THints : TObject {
        TLines Seen;
        void Hint(TObject*) { Seen.push_back(Application()->Hint()); }
    } hints;
    // Cleared before the handler is attached, so this change is not recorded and the first hint
    // seen is a real one.
    Application()->SetHint("");
    Application()->OnHint = MakeMethod<&THints::Hint>(&hints);
    a->SetHint("Open|Opens a scene");
    // Without a bar the whole text serves as the long hint.
    b->SetHint("Save");
    form.Show();
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QApplication::sendEvent(QtWidgetOf(a), &enter);
    QApplication::sendEvent(QtWidgetOf(a), &enter); // the same hint again: no change
    QApplication::sendEvent(QtWidgetOf(b), &enter);
    QApplication::sendEvent(QtWidgetOf(&form), &leave);
    // The handler points at the local hints object, so it is detached before that goes out of
    // scope.
    Application()->OnHint = TNotifyEvent();
    EXPECT_EQ(hints.Seen, (TLines{"Opens a scene", "Save", ""}));
}

TEST_F(ControlsBehaviourTest, ARightClickOffersOnContextPopupThenOpensThePopupMenu)
{
    TLog log;
    TComponent menu(nullptr);
    menu.SetName("menu");
    std::vector<std::string> opened;
    // The handler is global and captures the local list by reference, so the previous one is put
    // back at the end.
    const TPopupMenuHandler previous = SetPopupMenuHandler([&](TComponent* m, TControl* c, TPoint p) {
        opened.push_back(m->Name() + " for " + c->Name() + " at " + std::to_string(p.X) + "," + std::to_string(p.Y));
    });
    form.SetBounds(100, 50, 300, 200);
    b->OnContextPopup = MakeMethod<&TLog::Popup>(&log);
    b->SetPopupMenu(&menu);
    b->Perform(WM_RBUTTONDOWN, MK_RBUTTON, MakeLParam(5, 6));
    b->Perform(WM_RBUTTONUP, 0, MakeLParam(5, 6));
    EXPECT_EQ(log.Lines, (TLines{"b:contextpopup"}));
    // The point is in screen coordinates: form 100 + b 60 + click 5 = 165 across, and 50 + 0 + 6 =
    // 56 down. One line in each list shows that the release opens the menu and the press does
    // nothing.
    EXPECT_EQ(opened, (TLines{"menu for b at 165,56"}));

    // Handled by OnContextPopup: no menu. A control without one passes the click to its parent's.
    log.HandlePopup = true;
    b->Perform(WM_RBUTTONUP, 0, MakeLParam(5, 6));
    EXPECT_EQ(opened.size(), 1u);
    form.SetPopupMenu(&menu);
    a->Perform(WM_RBUTTONUP, 0, MakeLParam(1, 1));
    // The sender is the form, whose menu it is, while the place is still that of the click on a:
    // 100 + 0 + 1 and 50 + 0 + 1.
    EXPECT_EQ(opened.back(), "menu for form at 101,51");
    SetPopupMenuHandler(previous);
}

TEST_F(ControlsBehaviourTest, AGraphicChildHearsTheMouseEnterAndLeaveItsPlace)
{
    TLog log;
    // A graphic control has no window, so the form has to work out enter and leave from its own
    // mouse messages.
    auto* shape = new TGraphicControl(&form);
    shape->SetName("shape");
    shape->SetBounds(10, 100, 20, 20);
    shape->SetParent(&form);
    shape->OnMouseEnter = MakeMethod<&TLog::MouseIn>(&log);
    shape->OnMouseLeave = MakeMethod<&TLog::MouseOut>(&log);
    form.Perform(WM_MOUSEMOVE, 0, MakeLParam(5, 105));
    form.Perform(WM_MOUSEMOVE, 0, MakeLParam(15, 105));
    form.Perform(WM_MOUSEMOVE, 0, MakeLParam(16, 106));
    form.Perform(WM_MOUSEMOVE, 0, MakeLParam(40, 105));
    form.Perform(WM_MOUSEMOVE, 0, MakeLParam(15, 105));
    form.Perform(CM_MOUSELEAVE, 0, 0);
    // The shape spans 10 to 30 across. The moves go to 5 (outside), 15 (in), 16 (still in, no
    // line), 40 (out) and 15 (in); the mouse leaving the form then counts as leaving the shape.
    EXPECT_EQ(log.Lines, (TLines{"shape:mousein", "shape:mouseout", "shape:mousein", "shape:mouseout"}));
}

TEST_F(ControlsBehaviourTest, AnExceptionInAHandlerReachesHandleExceptionAndTheEventsGoOn)
{
    TLog log;
    Application()->OnException = MakeMethod<&TLog::Error>(&log);
    a->OnClick = MakeMethod<&TLog::Throw>(&log);
    form.Show();
    // Goes through Qt's event delivery rather than Perform, because an exception must be caught
    // before it would pass through Qt.
    auto click = [&] {
        for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(t, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                          t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            e.setTimestamp(t == QEvent::MouseButtonPress ? 100000 : 100001);
            QApplication::sendEvent(QtWidgetOf(a), &e);
        }
    };
    click();
    a->OnClick = TNotifyEvent();
    a->OnMouseEnter = MakeMethod<&TLog::MouseIn>(&log);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(QtWidgetOf(a), &enter);
    Application()->OnException = TExceptionEvent();
    EXPECT_EQ(log.Lines, (TLines{"error:handler failed", "a:mousein"}));
}

TEST_F(ControlsBehaviourTest, SizeAndDestroyPassThroughTheWindowProc)
{
    TLog log;
    // Saved first: once Proc is installed, any message calls it.
    log.Saved = a->WindowProc;
    a->WindowProc = MakeMethod<&TLog::Proc>(&log);
    form.Show();
    a->SetBounds(0, 0, 70, 40);
    // Resizes the widget behind the control's back, so the message has to come from Qt's side.
    QtWidgetOf(a)->resize(80, 30); // the size coming from Qt
    // Removing the control drops its window, which logs WM_DESTROY, but the control itself lives
    // on and is used below.
    form.RemoveControl(a);
    // The first size comes with the window being shown.
    EXPECT_EQ(log.Lines, (TLines{"WM_SIZE 50x50", "WM_SIZE 70x40", "WM_SIZE 80x30", "WM_DESTROY"}));
    EXPECT_FALSE(a->HandleAllocated());
    // The control outlives the local log, so its window procedure must not keep pointing there.
    a->WindowProc = log.Saved;
    a->SetParent(&form);

    // A window moved by the window system: the form's place follows, and its window procedure hears of it.
    // (A form's bounds are its client area's; the frame the window system adds lies around it.)
    TLog formLog;
    formLog.LogMoves = true;
    formLog.Saved = form.WindowProc;
    form.WindowProc = MakeMethod<&TLog::Proc>(&formLog);
    // Qt's move places the frame, whereas geometry() gives the client area inside it. The expected
    // position is therefore read back from Qt instead of being taken as 30,40.
    QtWidgetOf(&form)->move(30, 40);
    form.WindowProc = formLog.Saved;
    const QRect client = QtWidgetOf(&form)->geometry();
    EXPECT_EQ(formLog.Lines, (TLines{"WM_MOVE " + std::to_string(client.x()) + "," + std::to_string(client.y())}));
    EXPECT_EQ(form.Left(), client.x());
    EXPECT_EQ(form.Top(), client.y());
    EXPECT_GE(form.Left(), 30);
}

TEST_F(ControlsBehaviourTest, ReleaseAnnouncesOnDestroyBeforeTheFormGoes)
{
    TLog log;
    auto* other = new TForm(nullptr);
    other->SetName("other");
    other->OnDestroy = MakeMethod<&TLog::Destroyed>(&log);
    // Release only asks for the form to go; that happens when messages are processed. The pointer
    // must not be used after that, nor deleted here.
    other->Release();
    EXPECT_TRUE(log.Lines.empty());
    Application()->ProcessMessages();
    EXPECT_EQ(log.Lines, (TLines{"other:destroy"}));
}

} // namespace
} // namespace vx
