/*
 * Drives controls with platform messages, Qt events and plain key values, and compares what comes
 * out with exact expected results. Most of the tests connect one shared log to several controls,
 * so a single ordered list shows which control was told what, and in which order. The tests on
 * real widgets build the control tree first, call HandleNeeded to get the widgets, and then send
 * events straight to one widget. Delivery through sendEvent is synchronous, so the log can be
 * compared on the very next line. The key and hint tests call the conversion functions directly
 * and need no form.
 */
#include "forms/qt/ControlWidgets.h"
#include "forms/Controls.h"
#include "forms/Forms.h"
#include "forms/WinApi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Writes down the events of the controls it is connected to.
class TEventLog : public TObject {
public:
    // Lines pile up in firing order, as sender, event and details, for example "c:downL@10,20".
    // Nothing empties the list but the tests themselves, between their phases.
    std::vector<std::string> Lines;

    static std::string Name(TObject* sender)
    {
        // A null sender, or one that is no TComponent, is logged as "?", so it shows up as a
        // mismatch in the comparison and is not dereferenced.
        auto* c = dynamic_cast<TComponent*>(sender);
        return c != nullptr ? c->Name() : "?";
    }
    // Only the double-click flag is written. Held buttons and modifier keys in the set stay out of
    // the log, so the expected lines need not list them.
    static std::string ShiftText(TShiftState shift) { return shift.Contains(ssDouble) ? "+double" : ""; }
    static const char* ButtonText(TMouseButton b) { return b == mbLeft ? "L" : b == mbRight ? "R" : "M"; }

    void Click(TObject* s) { Lines.push_back(Name(s) + ":click"); }
    void DblClick(TObject* s) { Lines.push_back(Name(s) + ":dblclick"); }
    void Down(TObject* s, TMouseButton b, TShiftState shift, int32_t x, int32_t y)
    {
        Lines.push_back(Name(s) + ":down" + ButtonText(b) + ShiftText(shift) + "@" + std::to_string(x) + "," +
                        std::to_string(y));
    }
    // The release position is left out of the line: a release at -5,20 is logged as plain "c:upL",
    // and only the missing click tells that it was outside.
    void Up(TObject* s, TMouseButton b, TShiftState, int32_t, int32_t)
    {
        Lines.push_back(Name(s) + ":up" + ButtonText(b));
    }
    void Popup(TObject* s, TPoint, bool&) { Lines.push_back(Name(s) + ":popup"); }
    void Wheel(TObject* s, TShiftState, int32_t delta, TPoint, bool& handled)
    {
        Lines.push_back(Name(s) + ":wheel" + std::to_string(delta));
        // Assigned on each call, true or false, so whatever the caller had in the flag is
        // overwritten. A name that matches no connected control leaves the move unhandled all the
        // way up.
        handled = HandleWheelAt == Name(s);
    }
    void KeyDown(TObject* s, uint16_t& key, TShiftState)
    {
        Lines.push_back(Name(s) + ":keydown" + std::to_string(key));
        // The line is written before the key is cleared, so a swallowed key still shows its
        // keydown. Setting the caller's key to 0 is what keeps the press event from following.
        if (key == SwallowKey)
            key = 0;
    }
    // Written as a number, so that control codes stay readable in the log: 'a' gives "press97".
    void KeyPress(TObject* s, char& key) { Lines.push_back(Name(s) + ":press" + std::to_string(int(key))); }
    void Enter(TObject* s) { Lines.push_back(Name(s) + ":enter"); }
    void Leave(TObject* s) { Lines.push_back(Name(s) + ":leave"); }

    // The handlers keep a pointer to this log, so it must outlive the controls. The tests declare
    // it before the form or control, which is therefore destroyed first.
    void Connect(TControl* c)
    {
        c->OnClick = MakeMethod<&TEventLog::Click>(this);
        c->OnDblClick = MakeMethod<&TEventLog::DblClick>(this);
        c->OnMouseDown = MakeMethod<&TEventLog::Down>(this);
        c->OnMouseUp = MakeMethod<&TEventLog::Up>(this);
        c->OnContextPopup = MakeMethod<&TEventLog::Popup>(this);
        c->OnMouseWheel = MakeMethod<&TEventLog::Wheel>(this);
        c->OnMouseEnter = MakeMethod<&TEventLog::Enter>(this);
        c->OnMouseLeave = MakeMethod<&TEventLog::Leave>(this);
        // Key events exist only on windowed controls, so a control of another kind gets the mouse
        // handlers alone.
        if (auto* w = dynamic_cast<TWinControl*>(c)) {
            w->OnKeyDown = MakeMethod<&TEventLog::KeyDown>(this);
            w->OnKeyPress = MakeMethod<&TEventLog::KeyPress>(this);
        }
    }

    std::string HandleWheelAt;
    // Virtual key to clear in KeyDown. The default 0 swallows nothing, as it could only turn a 0
    // into a 0.
    uint16_t SwallowKey = 0;
};

using TLines = std::vector<std::string>;

// The platform's mouse order, whatever delivers the messages: Perform here, Qt's events below.
TEST(EventsTest, MouseMessagesGiveDownClickUpAndADoubleClicksSecondPressGivesDblClickThenDown)
{
    TEventLog log;
    TWinControl c(nullptr);
    c.SetName("c");
    c.SetBounds(0, 0, 100, 50);
    log.Connect(&c);
    const intptr_t at = MakeLParam(10, 20);
    c.Perform(WM_LBUTTONDOWN, MK_LBUTTON, at);
    c.Perform(WM_LBUTTONUP, 0, at);
    c.Perform(WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    c.Perform(WM_LBUTTONUP, 0, at);
    // The click comes between the press and the up line, because the release raises OnClick before
    // OnMouseUp. The release that ends the double click gives only an up: its click was already
    // replaced by the dblclick.
    EXPECT_EQ(log.Lines, (TLines{"c:downL@10,20", "c:click", "c:upL", "c:dblclick", "c:downL+double@10,20", "c:upL"}));

    // Released outside: no click. A right click asks OnContextPopup after its release.
    log.Lines.clear();
    c.Perform(WM_LBUTTONDOWN, MK_LBUTTON, at);
    // x = -5 lies left of the control, which spans 0 to 99. The up is still reported to it.
    c.Perform(WM_LBUTTONUP, 0, MakeLParam(-5, 20));
    c.Perform(WM_RBUTTONDOWN, MK_RBUTTON, at);
    c.Perform(WM_RBUTTONUP, 0, at);
    EXPECT_EQ(log.Lines, (TLines{"c:downL@10,20", "c:upL", "c:downR@10,20", "c:upR", "c:popup"}));
}

class QtEventsTest : public ::testing::Test {
protected:
    // The fixture is constructed anew for each test, so Initialize runs many times in one process
    // and has to put up with that. It must come before a test asks for widgets.
    QtEventsTest() { Application()->Initialize(); }

    static void Mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint p, quint64 time)
    {
        // Qt defines this set as the state after the event, so the button just released is no
        // longer in it.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), button, buttons, Qt::NoModifier);
        // The time is set by hand, so whether two presses belong together depends on the test's
        // numbers and not on how fast it runs.
        e.setTimestamp(time);
        QApplication::sendEvent(w, &e);
    }
};

TEST_F(QtEventsTest, QtsDoubleClickSequenceBecomesThePlatformsOrder)
{
    TEventLog log;
    TForm form(nullptr);
    form.SetName("f");
    form.SetBounds(0, 0, 200, 100);
    log.Connect(&form);
    form.HandleNeeded();
    QWidget* w = QtWidgetOf(&form);
    // A fatal assertion, because Mouse would dereference a null widget.
    ASSERT_NE(w, nullptr);
    const QPoint p(30, 40);
    // Qt: press, release, press, double click, release; a late third press is an ordinary press again.
    Mouse(w, QEvent::MouseButtonPress, Qt::LeftButton, p, 1000);
    Mouse(w, QEvent::MouseButtonRelease, Qt::LeftButton, p, 1010);
    // This press and the double click after it stand for one physical press, both at 1100.
    // Together they must give "dblclick" and one "downL+double", with no ordinary down before
    // them.
    Mouse(w, QEvent::MouseButtonPress, Qt::LeftButton, p, 1100);
    Mouse(w, QEvent::MouseButtonDblClick, Qt::LeftButton, p, 1100);
    Mouse(w, QEvent::MouseButtonRelease, Qt::LeftButton, p, 1110);
    Mouse(w, QEvent::MouseButtonPress, Qt::LeftButton, p, 1200);
    Mouse(w, QEvent::MouseButtonRelease, Qt::LeftButton, p, 1210);
    // Two presses far apart in time: two clicks.
    Mouse(w, QEvent::MouseButtonPress, Qt::LeftButton, p, 9000);
    Mouse(w, QEvent::MouseButtonRelease, Qt::LeftButton, p, 9010);
    // Nine Qt events make twelve lines: three for each of the three single clicks, and three for
    // the double click.
    EXPECT_EQ(log.Lines, (TLines{"f:downL@30,40", "f:click", "f:upL", "f:dblclick", "f:downL+double@30,40", "f:upL",
                                 "f:downL@30,40", "f:click", "f:upL", "f:downL@30,40", "f:click", "f:upL"}));
}

TEST_F(QtEventsTest, AnUnhandledWheelMoveBubblesUpToTheParentThatHandlesIt)
{
    TEventLog log;
    TForm form(nullptr);
    form.SetName("form");
    form.SetBounds(0, 0, 300, 200);
    auto* panel = new TWinControl(&form);
    panel->SetName("panel");
    panel->SetBounds(10, 10, 200, 150);
    panel->SetParent(&form);
    // Owned by the form but placed in the panel: the owner frees the control, the parent decides
    // where it sits and where its wheel moves bubble to.
    auto* inner = new TWinControl(&form);
    inner->SetName("inner");
    inner->SetBounds(5, 5, 100, 100);
    inner->SetParent(panel);
    // The casts give the braced list one element type; with three different pointer types it could
    // not be deduced.
    for (TControl* c : {static_cast<TControl*>(&form), static_cast<TControl*>(panel), static_cast<TControl*>(inner)})
        log.Connect(c);

    struct TCase {
        std::string HandledAt;
        TLines Expected;
    };
    // With "panel", inner logs the move and leaves it unhandled, panel logs and claims it, and the
    // form is never asked. Handling at the form gives the same lines as no handling, since nothing
    // lies above it.
    const TCase cases[] = {
        {"inner", {"inner:wheel-120"}},
        {"panel", {"inner:wheel-120", "panel:wheel-120"}},
        {"form", {"inner:wheel-120", "panel:wheel-120", "form:wheel-120"}},
        {"", {"inner:wheel-120", "panel:wheel-120", "form:wheel-120"}},
    };
    form.HandleNeeded();
    for (const auto& tc : cases) {
        log.Lines.clear();
        log.HandleWheelAt = tc.HandledAt;
        // One notch towards the user, given to the innermost widget by Qt.
        QWheelEvent e(QPointF(10, 10), QPointF(100, 100), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        // Qt itself passes an ignored wheel event on to the parent widgets. If that route counted
        // as well as the controls' own bubbling, the parents would appear twice.
        QApplication::sendEvent(QtWidgetOf(inner), &e);
        EXPECT_EQ(log.Lines, tc.Expected) << "handled at " << tc.HandledAt;
    }
}

// A control whose widget does its own input (as a native control's does): its events are routed without taking
// them from the widget.
class TNativeControl : public TWinControl {
    VX_CLASS(TNativeControl, TWinControl)
public:
    using TWinControl::TWinControl;
};

class TNativeBackend : public TNativeWidgetBackend {
public:
    TNativeWidget* CreateWidget(TWinControl* control) override
    {
        // The parent's widget must exist by now, since the new one is made as its child. A plain
        // QWidget ignores wheel and key events, which is what lets Qt carry them on to the form's
        // widget.
        auto* widget = new QWidget(QtWidgetOf(control->Parent()));
        RouteWidgetEvents(widget, control, false);
        // The only place the geometry is set: UpdateBounds does nothing, so bounds given to the
        // control after its widget is made would not show.
        widget->setGeometry(control->Left(), control->Top(), control->Width(), control->Height());
        return NativeWidget(widget);
    }
    void UpdateBounds(TWinControl*, TNativeWidget*) override {}
    void UpdateVisible(TWinControl*, TNativeWidget*) override {}
    void UpdateEnabled(TWinControl*, TNativeWidget*) override {}
    void UpdateAppearance(TWinControl*, TNativeWidget*) override {}
    void UpdateParent(TWinControl*, TNativeWidget*) override {}
};

TEST_F(QtEventsTest, InputANativeWidgetIgnoresReachesTheParentOnlyThroughTheControl)
{
    TNativeBackend backend;
    // Registered before HandleNeeded, which is when widgets are made. The backend is a local
    // passed by address, so it has to be unregistered before this function returns.
    RegisterWidgetBackend(TNativeControl::StaticClass(), &backend);
    TEventLog log;
    {
        // The inner block destroys the form and its native control while their backend is still
        // registered.
        TForm form(nullptr);
        form.SetName("form");
        form.SetBounds(0, 0, 300, 200);
        auto* native = new TNativeControl(&form);
        native->SetName("native");
        native->SetBounds(10, 10, 100, 100);
        native->SetParent(&form);
        log.Connect(&form);
        log.Connect(native);
        form.HandleNeeded();
        // Nobody handles it: the control bubbles it to the form, the plain widget ignores it, Qt offers it to the
        // form's widget, which leaves it alone.
        QWheelEvent e(QPointF(10, 10), QPointF(100, 100), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(QtWidgetOf(native), &e);
        // One line for the form, from the control's bubbling. A second would mean that Qt's own
        // propagation had been taken as a new wheel move.
        EXPECT_EQ(log.Lines, (TLines{"native:wheel120", "form:wheel120"}));

        // A key the plain widget ignores: Qt offers it to the form's widget too, which leaves it alone (the keys
        // of a control reach its form only through KeyPreview).
        log.Lines.clear();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        QApplication::sendEvent(QtWidgetOf(native), &key);
        EXPECT_EQ(log.Lines, (TLines{"native:keydown65", "native:press97"}));
    }
    UnregisterWidgetBackend(TNativeControl::StaticClass());
}

TEST(EventsTest, QtKeysMapToUsLayoutVirtualKeys)
{
    struct TCase {
        int Key;
        Qt::KeyboardModifiers Modifiers;
        uint16_t Vk;
    };
    // Qt names the symbol typed, the platform names the key, so shifted symbols go back to their
    // key: '!' to '1', ':' and ';' both to VK_OEM_1. The modifiers settle doubtful cases: Key_Plus
    // is VK_ADD with the keypad flag and VK_OEM_PLUS with Shift. The keypad flag does not change
    // an arrow key, and a key without a counterpart gives 0.
    const TCase cases[] = {
        {Qt::Key_A, Qt::NoModifier, 'A'},
        {Qt::Key_Z, Qt::ShiftModifier, 'Z'},
        {Qt::Key_0, Qt::NoModifier, '0'},
        {Qt::Key_Exclam, Qt::ShiftModifier, '1'},     // Shift+1
        {Qt::Key_ParenRight, Qt::ShiftModifier, '0'}, // Shift+0
        {Qt::Key_0, Qt::KeypadModifier, VK_NUMPAD0},  // keypad digits are their own keys
        {Qt::Key_7, Qt::KeypadModifier, VK_NUMPAD7},  //
        {Qt::Key_Plus, Qt::KeypadModifier, VK_ADD},   // keypad operators
        {Qt::Key_Asterisk, Qt::KeypadModifier, VK_MULTIPLY},
        {Qt::Key_Minus, Qt::KeypadModifier, VK_SUBTRACT},
        {Qt::Key_Slash, Qt::KeypadModifier, VK_DIVIDE},
        {Qt::Key_Period, Qt::KeypadModifier, VK_DECIMAL},
        {Qt::Key_Enter, Qt::KeypadModifier, VK_RETURN},
        {Qt::Key_Plus, Qt::ShiftModifier, VK_OEM_PLUS}, // the main keyboard's =+ key
        {Qt::Key_Semicolon, Qt::NoModifier, VK_OEM_1},
        {Qt::Key_Colon, Qt::ShiftModifier, VK_OEM_1},
        {Qt::Key_Comma, Qt::NoModifier, VK_OEM_COMMA},
        {Qt::Key_Underscore, Qt::ShiftModifier, VK_OEM_MINUS},
        {Qt::Key_Greater, Qt::ShiftModifier, VK_OEM_PERIOD},
        {Qt::Key_Question, Qt::ShiftModifier, VK_OEM_2},
        {Qt::Key_AsciiTilde, Qt::ShiftModifier, VK_OEM_3},
        {Qt::Key_BraceLeft, Qt::ShiftModifier, VK_OEM_4},
        {Qt::Key_Bar, Qt::ShiftModifier, VK_OEM_5},
        {Qt::Key_BracketRight, Qt::NoModifier, VK_OEM_6},
        {Qt::Key_QuoteDbl, Qt::ShiftModifier, VK_OEM_7},
        {Qt::Key_Shift, Qt::ShiftModifier, VK_SHIFT},
        {Qt::Key_Control, Qt::ControlModifier, VK_CONTROL},
        {Qt::Key_Alt, Qt::AltModifier, VK_MENU},
        {Qt::Key_F1, Qt::NoModifier, VK_F1},
        {Qt::Key_F12, Qt::NoModifier, static_cast<uint16_t>(VK_F1 + 11)},
        {Qt::Key_Backtab, Qt::ShiftModifier, VK_TAB},
        {Qt::Key_PageUp, Qt::NoModifier, VK_PRIOR},
        {Qt::Key_PageDown, Qt::NoModifier, VK_NEXT},
        {Qt::Key_Left, Qt::NoModifier, VK_LEFT},
        {Qt::Key_Down, Qt::KeypadModifier, VK_DOWN},
        {Qt::Key_Delete, Qt::NoModifier, VK_DELETE},
        {Qt::Key_Escape, Qt::NoModifier, VK_ESCAPE},
        {Qt::Key_Space, Qt::NoModifier, VK_SPACE},
        {Qt::Key_Eacute, Qt::NoModifier, 0},
        {Qt::Key_VolumeUp, Qt::NoModifier, 0},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(VirtualKeyFromQtKey(tc.Key, tc.Modifiers), tc.Vk) << std::hex << tc.Key;
}

TEST(EventsTest, KeyPressGetsAsciiAndControlCodesOnly)
{
    struct TCase {
        int Key;
        Qt::KeyboardModifiers Modifiers;
        QString Text;
        int Expected;
    };
    // An expected 0 means that no press event is due. Ctrl with a letter gives the letter's place
    // in the alphabet, so Ctrl+Z is 26. Delete gives 0 although its text holds the character 0x7f,
    // and Ctrl+1 gives 0 although its text is "1".
    const TCase cases[] = {
        {Qt::Key_A, Qt::NoModifier, "a", 'a'},
        {Qt::Key_A, Qt::ShiftModifier, "A", 'A'},
        {Qt::Key_A, Qt::ControlModifier, "\x01", 1},
        {Qt::Key_Z, Qt::ControlModifier, "", 26},
        {Qt::Key_Return, Qt::NoModifier, "\r", 13},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", 13},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", 27},
        {Qt::Key_Backspace, Qt::NoModifier, "\b", 8},
        {Qt::Key_Tab, Qt::NoModifier, "\t", 9},
        {Qt::Key_Space, Qt::NoModifier, " ", ' '},
        {Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("\xC3\xA9"), 0}, // é reaches text controls only
        {Qt::Key_F1, Qt::NoModifier, "", 0},
        {Qt::Key_Delete, Qt::NoModifier, "\x7f", 0},
        {Qt::Key_1, Qt::ControlModifier, "1", 0},
    };
    // Compared as int, so that a failure prints codes and not unprintable characters.
    for (const auto& tc : cases)
        EXPECT_EQ(int(KeyPressCharOf(tc.Key, tc.Modifiers, tc.Text)), tc.Expected) << tc.Text.toStdString();
}

TEST_F(QtEventsTest, KeyPreviewLetsTheFormSeeKeysFirstAndSwallowThem)
{
    TEventLog log;
    TForm form(nullptr);
    form.SetName("form");
    form.SetBounds(0, 0, 200, 100);
    auto* edit = new TWinControl(&form);
    edit->SetName("edit");
    edit->SetBounds(0, 0, 50, 20);
    edit->SetParent(&form);
    log.Connect(&form);
    log.Connect(edit);
    // The log is shared, so whichever control sees X (88) first swallows it: the edit in the first
    // half, the form in the second.
    log.SwallowKey = 'X';
    form.HandleNeeded();

    auto press = [&](int key, const QString& text) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(QtWidgetOf(edit), &down);
    };
    press(Qt::Key_A, "a");
    press(Qt::Key_X, "x");
    // X stops after its keydown, with no "press120". The form has no lines, as KeyPreview is still
    // off.
    EXPECT_EQ(log.Lines, (TLines{"edit:keydown65", "edit:press97", "edit:keydown88"}));

    log.Lines.clear();
    form.SetKeyPreview(true);
    press(Qt::Key_A, "a");
    press(Qt::Key_X, "x");
    // The form comes before the edit at both stages of A. X is cleared in the form's keydown, so
    // the edit gets neither its keydown nor its press.
    EXPECT_EQ(log.Lines,
              (TLines{"form:keydown65", "edit:keydown65", "form:press97", "edit:press97", "form:keydown88"}));
}

class TListenerLog : public TInputListener {
public:
    TLines Lines;
    // Mouse buttons arrive here too, as virtual keys: the right button is logged as "2 down" and
    // "2 up".
    void KeyChanged(uint16_t vk, bool down) override { Lines.push_back(std::to_string(vk) + (down ? " down" : " up")); }
    void WheelMoved(int32_t delta) override { Lines.push_back("wheel " + std::to_string(delta)); }
    void FocusLost() override { Lines.push_back("focus lost"); }
};

TEST_F(QtEventsTest, InputListenersHearPressesReleasesWheelAndFocusLossOnce)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    auto* inner = new TWinControl(&form);
    inner->SetBounds(0, 0, 50, 50);
    inner->SetParent(&form);
    form.HandleNeeded();
    TListenerLog listener;
    // Added after the form is built, so its construction leaves no lines. The listener is
    // destroyed before the form, so it must be removed by hand before the test ends.
    AddInputListener(&listener);
    QWidget* w = QtWidgetOf(inner);

    QKeyEvent down(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    // The last argument marks a release made by auto-repeat while the key is still held. It must
    // not be heard as an up, so A gives one "65 up", from the real release below.
    QKeyEvent repeatUp(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a", true);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
    // Never released on purpose: this key is still down when the focus goes.
    QKeyEvent pad(QEvent::KeyPress, Qt::Key_5, Qt::KeypadModifier, "5");
    QApplication::sendEvent(w, &down);
    QApplication::sendEvent(w, &repeatUp);
    QApplication::sendEvent(w, &up);
    QApplication::sendEvent(w, &pad);
    // A negative value means the high bit is set, that is, the key is down.
    EXPECT_LT(GetKeyState(VK_NUMPAD5), 0);
    Mouse(w, QEvent::MouseButtonPress, Qt::RightButton, QPoint(5, 5), 1);
    Mouse(w, QEvent::MouseButtonRelease, Qt::RightButton, QPoint(5, 5), 2);
    // Not handled by any control, so Qt would propagate it to the parents: still heard once.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &wheel);
    // The activation adds no line of its own.
    QEvent activate(QEvent::ApplicationActivate), deactivate(QEvent::ApplicationDeactivate);
    QApplicationStateChangeEvent inactive(Qt::ApplicationInactive);
    QApplication::sendEvent(qApp, &activate);
    QApplication::sendEvent(qApp, &deactivate);
    QApplication::sendEvent(qApp, &inactive); // the same loss of focus again: heard once
    RemoveInputListener(&listener);
    // The 240 of two notches comes as one call. The keypad 5 gets no "up" when the focus goes,
    // only "focus lost", so a listener that tracks held keys must drop them all on FocusLost.
    EXPECT_EQ(listener.Lines, (TLines{"65 down", "65 up", std::to_string(VK_NUMPAD5) + " down", "2 down", "2 up",
                                      "wheel 240", "focus lost"}));
    // Focus loss lets every key go.
    EXPECT_EQ(GetKeyState(VK_NUMPAD5), 0);
}

TEST(EventsTest, HintsSplitAtTheBar)
{
    // A hint without a bar serves as both texts, so either function returns it whole.
    EXPECT_EQ(GetShortHint("Open|Opens a scene file"), "Open");
    EXPECT_EQ(GetLongHint("Open|Opens a scene file"), "Opens a scene file");
    EXPECT_EQ(GetShortHint("Plain"), "Plain");
    EXPECT_EQ(GetLongHint("Plain"), "Plain");
    EXPECT_EQ(GetShortHint("|long"), "");
}

} // namespace
} // namespace vx
