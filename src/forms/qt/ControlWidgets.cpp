/*
 * Connects controls and QWidgets in both directions. TNativeWidgetBackend pushes a control's
 * state, such as its bounds, visibility, cursor and parent, onto its widget. In the other
 * direction RouteWidgetEvents installs a TEventRouter as the widget's event filter, which turns
 * Qt's events into window messages performed on the control. Static tables map a widget to its
 * router and to the inner widget that holds its children. A message handler may free the control,
 * so the router tests control_ again wherever it goes on using it after a message.
 */
#include "forms/qt/ControlWidgets.h"

#include "forms/WinApi.h"
#include "forms/qt/QtPaint.h"

#include "rtl/MainLoop.h"

#include <QApplication>
#include <QPixmap>
#include <QStyleHints>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QImage>
#include <QHash>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>

#include <memory>
#include <unordered_map>

namespace vx {

// ---- Keys --------------------------------------------------------------------------------------------------------

uint16_t VirtualKeyFromQtKey(int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad comes first because Qt gives its keys the same codes as the main block's and only
    // the modifier differs: Key_5 with it is VK_NUMPAD0 + 5, without it '5'.
    if (modifiers.testFlag(Qt::KeypadModifier)) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return static_cast<uint16_t>(VK_NUMPAD0 + (key - Qt::Key_0));
        switch (key) {
        case Qt::Key_Asterisk:
            return VK_MULTIPLY;
        case Qt::Key_Plus:
            return VK_ADD;
        case Qt::Key_Minus:
            return VK_SUBTRACT;
        case Qt::Key_Period:
        case Qt::Key_Comma:
            return VK_DECIMAL;
        case Qt::Key_Slash:
            return VK_DIVIDE;
        default:
            break; // the keypad's navigation keys and Enter are the ordinary ones
        }
    }
    // Letters, digits and function keys run in the same unbroken order on both sides, so an offset
    // is enough: Key_F5 gives VK_F1 + 4.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<uint16_t>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<uint16_t>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<uint16_t>(VK_F1 + (key - Qt::Key_F1));
    // Qt names the character a key gives with Shift applied, a virtual key names the key itself.
    // Both characters of a US key therefore lead to one code, as Key_Semicolon and Key_Colon do to
    // VK_OEM_1.
    switch (key) {
    // The shifted digits of a US keyboard are their digit keys.
    case Qt::Key_Exclam:
        return '1';
    case Qt::Key_At:
        return '2';
    case Qt::Key_NumberSign:
        return '3';
    case Qt::Key_Dollar:
        return '4';
    case Qt::Key_Percent:
        return '5';
    case Qt::Key_AsciiCircum:
        return '6';
    case Qt::Key_Ampersand:
        return '7';
    // Only the main block's asterisk gets here; the keypad's has already returned VK_MULTIPLY. The
    // same holds for plus, minus, comma, period and slash below.
    case Qt::Key_Asterisk:
        return '8';
    case Qt::Key_ParenLeft:
        return '9';
    case Qt::Key_ParenRight:
        return '0';
    case Qt::Key_Semicolon:
    case Qt::Key_Colon:
        return VK_OEM_1;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        return VK_OEM_PLUS;
    case Qt::Key_Comma:
    case Qt::Key_Less:
        return VK_OEM_COMMA;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        return VK_OEM_MINUS;
    case Qt::Key_Period:
    case Qt::Key_Greater:
        return VK_OEM_PERIOD;
    case Qt::Key_Slash:
    case Qt::Key_Question:
        return VK_OEM_2;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde:
        return VK_OEM_3;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
        return VK_OEM_4;
    case Qt::Key_Backslash:
    case Qt::Key_Bar:
        return VK_OEM_5;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
        return VK_OEM_6;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl:
        return VK_OEM_7;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Backspace:
        return VK_BACK;
    // Qt reports Shift+Tab as a key of its own, Key_Backtab; here it is Tab, and the shift is
    // found in the key state.
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return VK_MENU;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
        return VK_LWIN;
    case Qt::Key_Super_R:
        return VK_RWIN;
    case Qt::Key_Menu:
        return VK_APPS;
    case Qt::Key_Pause:
        return VK_PAUSE;
    case Qt::Key_CapsLock:
        return VK_CAPITAL;
    case Qt::Key_NumLock:
        return VK_NUMLOCK;
    case Qt::Key_ScrollLock:
        return VK_SCROLL;
    case Qt::Key_Print:
        return VK_SNAPSHOT;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_Clear:
        return VK_CLEAR;
    case Qt::Key_Help:
        return VK_HELP;
    default:
        // 0 stands for a key without a virtual key; the router sends no message for it and leaves
        // the event to the widget.
        return 0;
    }
}

// Gives the character for WM_CHAR, or 0 when the key sends none. The editing keys are answered by
// key code first, so their result does not depend on the text Qt delivers with the event.
char KeyPressCharOf(int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    switch (key) {
    case Qt::Key_Backspace:
        return '\b';
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return '\t';
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return '\r';
    case Qt::Key_Escape:
        return '\x1B';
    default:
        break;
    }
    // Ctrl with a letter gives the control characters 1 to 26, so Ctrl+C is 3; Ctrl with another
    // key gives none. Ctrl together with Alt is let through to the text below, since AltGr can
    // arrive as that pair and types ordinary characters.
    if (modifiers.testFlag(Qt::ControlModifier) && !modifiers.testFlag(Qt::AltModifier)) {
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return static_cast<char>(1 + (key - Qt::Key_A));
        return 0;
    }
    // Only a single printable ASCII character passes. An "é" or a text of several characters gives
    // 0.
    if (text.size() == 1 && text[0].unicode() >= 0x20 && text[0].unicode() < 0x7F)
        return static_cast<char>(text[0].unicode());
    return 0;
}

// The buttons are those held after the event, as Qt reports them: the press of the left button
// includes MK_LBUTTON, its release no longer does.
intptr_t MouseKeysOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    intptr_t keys = 0;
    if (buttons.testFlag(Qt::LeftButton))
        keys |= MK_LBUTTON;
    if (buttons.testFlag(Qt::RightButton))
        keys |= MK_RBUTTON;
    if (buttons.testFlag(Qt::MiddleButton))
        keys |= MK_MBUTTON;
    if (modifiers.testFlag(Qt::ShiftModifier))
        keys |= MK_SHIFT;
    if (modifiers.testFlag(Qt::ControlModifier))
        keys |= MK_CONTROL;
    if (modifiers.testFlag(Qt::AltModifier))
        keys |= MK_ALT;
    return keys;
}

// ---- Widgets -----------------------------------------------------------------------------------------------------

void InvalidateWidgetRect(QWidget* widget, const TRect& rect, TPoint clientOffset)
{
    // The rectangle comes in client coordinates and is moved by the offset into the widget's.
    // Right and Bottom lie just outside it, so Left 10 and Right 30 make a width of 20. update()
    // only queues the painting.
    widget->update(
        QRect(rect.Left + clientOffset.X, rect.Top + clientOffset.Y, rect.Right - rect.Left, rect.Bottom - rect.Top));
}

void SetWidgetBounds(QWidget* widget, const TControl* control)
{
    // A control's position counts from its parent's client area, a widget's from the parent
    // widget's corner. With a parent offset of 24 down, a control at Top 10 lands at y 34. Without
    // a parent the position is used as it is, on the screen.
    const TPoint offset = control->Parent() != nullptr ? control->Parent()->ClientOffset() : TPoint{};
    widget->setGeometry(control->Left() + offset.X, control->Top() + offset.Y, control->Width(), control->Height());
}

QCursor QtCursorOf(TCursor index)
{
    TCursorShape shape;
    // An index that names no cursor shape gives the arrow.
    if (!CursorShapeOf(CursorHandle(index), shape))
        return QCursor(Qt::ArrowCursor);
    // A shape with a picture of its own goes before the stock shapes and brings its hot spot
    // along.
    if (shape.Image != nullptr)
        return QCursor(QPixmap::fromImage(QImageOfBitmap(*shape.Image)), shape.HotX, shape.HotY);
    switch (shape.Stock) {
    case crNone:
        return QCursor(Qt::BlankCursor);
    case crCross:
        return QCursor(Qt::CrossCursor);
    case crIBeam:
        return QCursor(Qt::IBeamCursor);
    case crSizeAll:
        return QCursor(Qt::SizeAllCursor);
    case crSizeNESW:
        // Qt's "BDiag" is the diagonal from lower left to upper right, thus NESW; "FDiag" is the
        // other one.
        return QCursor(Qt::SizeBDiagCursor);
    case crSizeNS:
        return QCursor(Qt::SizeVerCursor);
    case crSizeNWSE:
        return QCursor(Qt::SizeFDiagCursor);
    case crSizeWE:
        return QCursor(Qt::SizeHorCursor);
    case crUpArrow:
        return QCursor(Qt::UpArrowCursor);
    case crHourGlass:
        return QCursor(Qt::WaitCursor);
    case crDrag:
    case crMultiDrag:
        return QCursor(Qt::DragCopyCursor);
    case crNoDrop:
    case crNo:
        return QCursor(Qt::ForbiddenCursor);
    case crHSplit:
        return QCursor(Qt::SplitHCursor);
    case crVSplit:
        return QCursor(Qt::SplitVCursor);
    case crSQLWait:
    case crAppStart:
        return QCursor(Qt::BusyCursor);
    case crHelp:
        return QCursor(Qt::WhatsThisCursor);
    case crHandPoint:
        return QCursor(Qt::PointingHandCursor);
    default:
        return QCursor(Qt::ArrowCursor);
    }
}

// ---- The backend of one widget -------------------------------------------------------------------------------------

void TNativeWidgetBackend::DestroyWidget(TWinControl*, TNativeWidget* widget)
{
    // Unrouted first, so that events Qt sends while the widget is being destroyed do not reach the
    // control, and the router table keeps no address of a deleted widget.
    UnrouteWidgetEvents(QtWidget(widget));
    delete QtWidget(widget);
}

void TNativeWidgetBackend::UpdateBounds(TWinControl* control, TNativeWidget* widget)
{
    SetWidgetBounds(QtWidget(widget), control);
}

void TNativeWidgetBackend::UpdateVisible(TWinControl* control, TNativeWidget* widget)
{
    QtWidget(widget)->setVisible(control->Visible());
}

void TNativeWidgetBackend::UpdateEnabled(TWinControl* control, TNativeWidget* widget)
{
    QtWidget(widget)->setEnabled(control->Enabled());
}

void TNativeWidgetBackend::UpdateAppearance(TWinControl* control, TNativeWidget* native)
{
    QWidget* widget = QtWidget(native);
    // crDefault removes the widget's own cursor, and Qt then shows the parent widget's. Setting an
    // arrow instead would hide the parent's choice.
    if (control->Cursor() != crDefault)
        widget->setCursor(QtCursorOf(control->Cursor()));
    else
        widget->unsetCursor();
    // An empty tooltip switches the hint off.
    widget->setToolTip(control->ShowHint() ? QString::fromStdString(GetShortHint(control->Hint())) : QString());
    widget->update();
}

void TNativeWidgetBackend::UpdateParent(TWinControl* control, TNativeWidget* native)
{
    QWidget* widget = QtWidget(native);
    QWidget* parentWidget = ParentWidgetOf(control);
    // setParent hides the widget and resets its position, so the bounds and the visibility are
    // applied again afterwards. The window flag has to match the new place: Qt::Widget embeds it
    // in the parent, Qt::Window makes it a top-level window.
    const bool visible = control->Visible();
    if (parentWidget != nullptr)
        widget->setParent(parentWidget, Qt::Widget);
    else
        widget->setParent(nullptr, Qt::Window);
    SetWidgetBounds(widget, control);
    widget->setVisible(visible);
}

void TNativeWidgetBackend::Invalidate(TWinControl* control, TNativeWidget* widget, const TRect* rect)
{
    if (rect != nullptr)
        InvalidateWidgetRect(QtWidget(widget), *rect, control->ClientOffset());
    else
        QtWidget(widget)->update();
}

void TNativeWidgetBackend::SetFocus(TWinControl*, TNativeWidget* widget)
{
    QtWidget(widget)->setFocus(Qt::OtherFocusReason);
}

void TNativeWidgetBackend::SetAcceptDrops(TWinControl*, TNativeWidget* widget, bool accept)
{
    QtWidget(widget)->setAcceptDrops(accept);
}

void TNativeWidgetBackend::SetModal(TWinControl*, TNativeWidget* widget, bool modal)
{
    // Qt takes up a changed modality only when the window is next shown, so this has to come
    // before the show.
    QtWidget(widget)->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
}

void TNativeWidgetBackend::ShowCommand(TWinControl*, TNativeWidget* native, int32_t command)
{
    QWidget* widget = QtWidget(native);
    // Minimized, maximized and raised are states of top-level windows; for a widget inside another
    // the command does nothing.
    if (!widget->isWindow())
        return;
    if (command == SW_SHOWMAXIMIZED)
        widget->showMaximized();
    else if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE)
        widget->showMinimized();
    else if (command == SW_RESTORE)
        widget->showNormal();
    // As the commands that activate the window: it comes above the program's others, and the window system is
    // asked for the focus.
    if (command == SW_SHOW || command == SW_RESTORE) {
        // SW_SHOW changes no window state above, so a maximized window stays maximized and only
        // comes to the front.
        widget->raise();
        widget->activateWindow();
    }
}

// For a widget whose own signal or event may still be running: the deletion is left to the event
// loop, while everything that could still reach the control is cut off at once.
void ReleaseWidget(QWidget* widget)
{
    UnrouteWidgetEvents(widget);
    widget->disconnect();
    // disconnect() above dropped the connections from the widget's own signals; this drops those
    // from its descendants' signals to it, which findChildren collects at every depth.
    for (QObject* child : widget->findChildren<QObject*>())
        QObject::disconnect(child, nullptr, widget, nullptr);
    // Hidden and taken from its parent, so that it is not seen while it waits and is not deleted
    // early together with the parent.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

// Null for a control without a parent; UpdateParent then makes the widget a window.
QWidget* TNativeWidgetBackend::ParentWidgetOf(const TWinControl* control)
{
    return control->Parent() != nullptr ? ChildHostOf(QtWidgetOf(control->Parent())) : nullptr;
}

namespace {

// Holds an entry for a widget whose children live in an inner widget, such as a scroll area's
// viewport. The keys are bare addresses, and an entry stays until SetChildHost is called with a
// null host.
QHash<QWidget*, QWidget*>& ChildHosts()
{
    static QHash<QWidget*, QWidget*> hosts;
    return hosts;
}

} // namespace

void SetChildHost(QWidget* widget, QWidget* host)
{
    if (host != nullptr)
        ChildHosts().insert(widget, host);
    else
        ChildHosts().remove(widget);
}

QWidget* ChildHostOf(QWidget* widget)
{
    // A widget without an entry is its own host.
    return widget != nullptr ? ChildHosts().value(widget, widget) : nullptr;
}

// Visibility comes last, so that the widget first appears in its place and with its final cursor
// and enabled state.
TNativeWidget* TNativeWidgetBackend::ShowNew(TWinControl* control, QWidget* widget)
{
    SetWidgetBounds(widget, control);
    widget->setEnabled(control->Enabled());
    UpdateAppearance(control, NativeWidget(widget));
    widget->setVisible(control->Visible());
    return NativeWidget(widget);
}

// ---- Event routing -----------------------------------------------------------------------------------------------

namespace {

// The widget named by the innermost live TInputReceiverScope, null when there is none. The scope
// writes it and the event router reads it.
QObject*& InputReceiver()
{
    static QObject* receiver = nullptr;
    return receiver;
}

bool IsInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return true;
    default:
        return false;
    }
}

} // namespace

// Meant to live while one event is delivered. Qt offers an ignored input event to the parent
// widgets in turn within the same delivery, and this keeps the first receiver on record, so that
// the parents' routers can tell the event was not meant for them. Receivers that are not widgets
// and other kinds of event leave the record alone.
TInputReceiverScope::TInputReceiverScope(QObject* receiver, QEvent* e)
{
    if (!receiver->isWidgetType() || !IsInputEvent(e->type()))
        return;
    active_ = true;
    saved_ = InputReceiver();
    InputReceiver() = receiver;
}

TInputReceiverScope::~TInputReceiverScope()
{
    // Puts the outer receiver back, because a handler may run a nested event loop in which other
    // input events are delivered.
    if (active_)
        InputReceiver() = saved_;
}

namespace {

// Turns one widget's events into messages to its control. It is the widget's child and so does not
// outlive it. With paints_ set the control draws the widget, and the input events it handles end
// here; otherwise Qt's widget still handles what the control did not take. After Detach control_
// is null and the events pass through untouched.
class TEventRouter : public QObject {
public:
    TEventRouter(QWidget* widget, TWinControl* control, bool paints)
        : QObject(widget), widget_(widget), control_(control), paints_(paints)
    {}
    TWinControl* Control() const { return control_; }
    void Detach() { control_ = nullptr; }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched != widget_ || control_ == nullptr)
            return false;
        // An input event on its way up from a child widget that ignored it: not this control's.
        if (IsInputEvent(e->type()) && InputReceiver() != nullptr && InputReceiver() != widget_)
            return false;
        try {
            return Route(e);
        } catch (...) {
            // Qt does not support exceptions passing through its event delivery, so they end here
            // and go to the main loop's handler. The event then counts as handled only for a
            // widget the control paints.
            MainLoop().HandleException(control_, std::current_exception());
            return paints_;
        }
    }

private:
    static void SetModifierKeys(Qt::KeyboardModifiers modifiers)
    {
        // Taken from the event, not from earlier key messages: a Shift pressed or released while
        // another program had the focus sent none here.
        SetKeyState(VK_SHIFT, modifiers.testFlag(Qt::ShiftModifier));
        SetKeyState(VK_CONTROL, modifiers.testFlag(Qt::ControlModifier));
        SetKeyState(VK_MENU, modifiers.testFlag(Qt::AltModifier));
    }

    // A point of the widget in the control's client coordinates.
    QPoint ClientPoint(QPointF widgetPoint) const
    {
        const TPoint offset = control_->ClientOffset();
        return widgetPoint.toPoint() - QPoint(offset.X, offset.Y);
    }

    // For a double click the control gets WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK,
    // WM_LBUTTONUP. The second press is parked in pending_, and the double click that follows
    // discards it. If a move or release comes instead, the parked WM_LBUTTONDOWN is performed
    // first, with its own keys and position, and then the new event.
    bool Mouse(QMouseEvent* e)
    {
        const QPoint p = ClientPoint(e->position());
        SetModifierKeys(e->modifiers());
        const intptr_t keys = MouseKeysOf(e->buttons(), e->modifiers());
        // Qt gives a double click's second press as a press and then a double click; here that press is the
        // double click alone. A press that looks like one waits for the double click, and goes out as a press when
        // something else comes first.
        if (e->type() == QEvent::MouseButtonPress && LooksLikeSecondPress(e)) {
            pending_ = TPendingPress{PressMessage(e->button(), 0), keys, MakeLParam(p.x(), p.y())};
            return paints_;
        }
        if (pending_.Msg != 0) {
            // Copied and cleared before the message runs, because its handler may start a nested
            // loop whose mouse events come through here and would send the press a second time.
            const TPendingPress pending = pending_;
            pending_ = TPendingPress{};
            if (e->type() != QEvent::MouseButtonDblClick)
                control_->Perform(pending.Msg, pending.Keys, pending.LParam);
            // The press's handler may have freed the control; the event then ends without a
            // further message.
            if (control_ == nullptr)
                return true;
        }
        if (e->type() == QEvent::MouseButtonPress) {
            lastPress_ = TLastPress{e->button(), e->timestamp(), p, true};
        } else if (e->type() == QEvent::MouseButtonDblClick) {
            lastPress_.Valid = false; // a third press starts again
        }
        uint32_t msg = WM_MOUSEMOVE;
        if (e->type() != QEvent::MouseMove) {
            // The kind is the index into PressMessage's tables: 0 for down, 1 for up, 2 for double
            // click.
            const int kind = e->type() == QEvent::MouseButtonPress     ? 0
                             : e->type() == QEvent::MouseButtonRelease ? 1
                                                                       : 2;
            msg = PressMessage(e->button(), kind);
            // A button other than left, right and middle has no message, and its event is left to
            // the widget.
            if (msg == 0)
                return false;
        }
        control_->Perform(msg, keys, MakeLParam(p.x(), p.y()));
        return paints_;
    }

    static uint32_t PressMessage(Qt::MouseButton button, int kind)
    {
        static constexpr uint32_t left[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
        static constexpr uint32_t right[] = {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK};
        static constexpr uint32_t middle[] = {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK};
        switch (button) {
        case Qt::LeftButton:
            return left[kind];
        case Qt::RightButton:
            return right[kind];
        case Qt::MiddleButton:
            return middle[kind];
        default:
            return 0;
        }
    }

    // Qt's own rule for a double click: the same button again within the interval and distance.
    bool LooksLikeSecondPress(const QMouseEvent* e) const
    {
        // A button without messages is turned away here, since a parked press with Msg 0 would
        // read as nothing pending.
        if (!lastPress_.Valid || e->button() != lastPress_.Button || PressMessage(e->button(), 0) == 0)
            return false;
        const auto* hints = QGuiApplication::styleHints();
        const QPoint d = ClientPoint(e->position()) - lastPress_.Pos;
        // The interval is exclusive and the distance inclusive: with 400 ms, a press 399 ms later
        // counts and one 400 ms later does not. The distance is the sum of both axes, so 3 across
        // and 4 down make 7.
        return e->timestamp() - lastPress_.Time < static_cast<quint64>(hints->mouseDoubleClickInterval()) &&
               d.manhattanLength() <= hints->mouseDoubleClickDistance();
    }

    bool Key(QKeyEvent* e, bool down)
    {
        SetModifierKeys(e->modifiers());
        const uint16_t vk = VirtualKeyFromQtKey(e->key(), e->modifiers());
        if (vk == 0)
            return false;
        const bool alt = e->modifiers().testFlag(Qt::AltModifier);
        // With Alt held the key goes out as a system key, so a control can tell menu shortcuts
        // from typing.
        const uint32_t msg = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
        // Auto-repeat is passed in bit 30, which WM_KEYDOWN uses for a key that was already down.
        // A result other than 0 means the key was taken, and then no WM_CHAR follows.
        const intptr_t taken = control_->Perform(msg, vk, e->isAutoRepeat() ? 0x40000000 : 0);
        if (taken != 0)
            return true;
        // The key-down handler may have freed the control, so it is tested again before the
        // character is sent.
        if (down && control_ != nullptr)
            if (char c = KeyPressCharOf(e->key(), e->modifiers(), e->text()); c != 0)
                if (control_->Perform(WM_CHAR, static_cast<unsigned char>(c), 0) != 0)
                    return true;
        return paints_;
    }

    // Erases the background and then paints, both through one device context. The painter is moved
    // by the client offset, so that the control draws from (0, 0) of its client area.
    bool Paint()
    {
        QPainter painter(widget_);
        const TPoint offset = control_->ClientOffset();
        painter.translate(offset.X, offset.Y);
        TQtPaintSurface surface(&painter);
        const HDC dc = NewPaintDeviceContext(control_, &surface);
        try {
            control_->Perform(WM_ERASEBKGND, dc, 0);
            if (control_ != nullptr)
                control_->Perform(WM_PAINT, dc, 0);
        } catch (...) {
            // The device context refers to the surface and painter of this call, so it has to be
            // dropped on the failing path too, before they go out of scope.
            DropDeviceContext(dc);
            throw;
        }
        DropDeviceContext(dc);
        return true;
    }

    // A window moved or resized by the user or the window system: the control's bounds follow.
    void FollowGeometry()
    {
        // Only for windows. A child widget's position includes its parent's client offset: with an
        // offset of 24, a control at Top 10 has its widget at y 34, and taking that back would
        // move the control down each time.
        if (widget_->isWindow()) {
            const QRect g = widget_->geometry();
            control_->SetBounds(g.x(), g.y(), g.width(), g.height());
        }
    }

    bool Drop(QDropEvent* e)
    {
        std::vector<std::string> files;
        // Addresses that are not local files are skipped; a drop of one file and one web link
        // delivers the file alone.
        for (const QUrl& url : e->mimeData()->urls())
            if (url.isLocalFile())
                files.push_back(url.toLocalFile().toStdString());
        // Without a local file the event ends here, with no message and without accepting the
        // drop.
        if (files.empty())
            return true;
        e->acceptProposedAction();
        const QPoint p = ClientPoint(e->position());
        const HDROP drop = NewDrop(std::move(files), TPoint{p.x(), p.y()});
        try {
            // The drop's id travels as WParam. It is finished below whether the handler returns or
            // throws, so the list of files does not stay behind.
            control_->Perform(WM_DROPFILES, drop, 0);
        } catch (...) {
            DragFinish(drop);
            throw;
        }
        // A handler that did not finish the drop: it ends with its message.
        DragFinish(drop);
        return true;
    }

    // True ends the event here; false passes it on to the widget. Focus, enter, leave, activation,
    // resize and move return false, because the widget has to react to them as well.
    bool Route(QEvent* e)
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            return Mouse(static_cast<QMouseEvent*>(e));
        case QEvent::Wheel: {
            auto* w = static_cast<QWheelEvent*>(e);
            const int delta = w->angleDelta().y();
            // A purely horizontal turn has no vertical part and sends no message.
            if (delta == 0)
                return paints_;
            // The wheel message carries a screen position, unlike the button and move messages
            // with their client coordinates.
            const QPoint g = w->globalPosition().toPoint();
            const intptr_t keys = MouseKeysOf(w->buttons(), w->modifiers());
            // The keys fill the low 16 bits and the signed delta the high 16. A delta of -120
            // becomes 0xFF88 and so 0xFF880000; the cast to 16 bits before the shift keeps the
            // sign in the form a receiver reads back.
            const intptr_t wParam = static_cast<intptr_t>(static_cast<uint32_t>(keys & 0xFFFF) |
                                                          (static_cast<uint32_t>(static_cast<uint16_t>(delta)) << 16));
            // If no control takes the wheel, a widget drawn by Qt still scrolls by itself, while
            // one the control paints ends the event.
            const intptr_t taken = control_->Perform(WM_MOUSEWHEEL, wParam, MakeLParam(g.x(), g.y()));
            // Bubbling is ours: Qt must not hand the same move to the parent widget again.
            if (!paints_ && taken == 0)
                return false;
            w->accept();
            return true;
        }
        case QEvent::KeyPress:
            return Key(static_cast<QKeyEvent*>(e), true);
        case QEvent::KeyRelease:
            return Key(static_cast<QKeyEvent*>(e), false);
        case QEvent::FocusIn:
            ChangeFocus(control_);
            return false;
        case QEvent::Enter:
            control_->Perform(CM_MOUSEENTER, 0, 0);
            return false;
        case QEvent::Leave:
            control_->Perform(CM_MOUSELEAVE, 0, 0);
            return false;
        case QEvent::Paint:
            // For a widget the control does not paint, false lets Qt draw it.
            return paints_ && Paint();
        case QEvent::WindowActivate:
            control_->Perform(CM_ACTIVATE, 0, 0);
            return false;
        case QEvent::WindowDeactivate:
            control_->Perform(CM_DEACTIVATE, 0, 0);
            return false;
        case QEvent::Resize:
        case QEvent::WindowStateChange: {
            // The control's bounds are brought up to date before WM_SIZE, so that its handler
            // reads the new ones. Setting them can itself run handlers, hence the test of control_
            // below.
            FollowGeometry();
            // Minimized is asked first because a minimized window can keep its maximized state.
            // Full screen counts as maximized.
            const intptr_t kind = widget_->isMinimized()                              ? SIZE_MINIMIZED
                                  : widget_->isMaximized() || widget_->isFullScreen() ? SIZE_MAXIMIZED
                                                                                      : SIZE_RESTORED;
            // The size of the client area, below a form's menu bar.
            if (control_ != nullptr) {
                const TPoint offset = control_->ClientOffset();
                // A widget 600 high whose client area starts 24 down reports a height of 576.
                control_->Perform(WM_SIZE, kind, MakeLParam(widget_->width() - offset.X, widget_->height() - offset.Y));
            }
            return false;
        }
        case QEvent::Move:
            FollowGeometry();
            if (control_ != nullptr)
                control_->Perform(WM_MOVE, 0, MakeLParam(widget_->geometry().x(), widget_->geometry().y()));
            return false;
        case QEvent::Close:
            // The control decides (a form hides or frees itself as its close action says).
            e->ignore();
            // The event was ignored beforehand, which keeps Qt from hiding the window. Returning
            // true also skips the widget's own close handling, which would accept the event again.
            control_->Perform(WM_CLOSE, 0, 0);
            return true;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* d = static_cast<QDropEvent*>(e);
            if (control_->AcceptsDroppedFiles() && d->mimeData()->hasUrls()) {
                // Without this acceptance Qt would not deliver the drop. hasUrls() is also true
                // for web addresses; Drop sorts those out.
                d->acceptProposedAction();
                return true;
            }
            return false;
        }
        case QEvent::Drop:
            return control_->AcceptsDroppedFiles() && Drop(static_cast<QDropEvent*>(e));
        default:
            return false;
        }
    }

    // The second press of a possible double click, ready to be performed later. Msg 0 means that
    // none is waiting.
    struct TPendingPress {
        uint32_t Msg = 0;
        intptr_t Keys = 0;
        intptr_t LParam = 0;
    };
    // The press a following one is compared with. Time is the event's timestamp in milliseconds
    // and Pos is in client coordinates; both count only while Valid is set.
    struct TLastPress {
        Qt::MouseButton Button = Qt::NoButton;
        quint64 Time = 0;
        QPoint Pos;
        bool Valid = false;
    };

    QWidget* widget_;
    // Null after Detach, which can happen during a message sent from this class.
    TWinControl* control_;
    bool paints_;
    TPendingPress pending_;
    TLastPress lastPress_;
};

// The router installed on each routed widget. RouteWidgetEvents adds the entry and
// UnrouteWidgetEvents takes it out, so a lookup does not return a detached router.
QHash<QWidget*, TEventRouter*>& Routers()
{
    static QHash<QWidget*, TEventRouter*> routers;
    return routers;
}

} // namespace

void RouteWidgetEvents(QWidget* widget, TWinControl* control, bool paints)
{
    // Routing a widget again replaces its router. With two filters installed the control would get
    // each message twice.
    UnrouteWidgetEvents(widget);
    auto* router = new TEventRouter(widget, control, paints);
    widget->installEventFilter(router);
    // Without tracking, Qt reports moves only while a button is held.
    widget->setMouseTracking(true);
    if (paints) {
        // Qt no longer clears the background before painting, so the control's erase and paint
        // messages have to cover the whole area.
        widget->setAttribute(Qt::WA_OpaquePaintEvent);
        widget->setFocusPolicy(Qt::StrongFocus);
    }
    widget->setAcceptDrops(control->AcceptsDroppedFiles());
    Routers().insert(widget, router);
}

void UnrouteWidgetEvents(QWidget* widget)
{
    // take() removes the entry and gives null for a widget that is not routed, so a second call
    // does nothing.
    TEventRouter* router = Routers().take(widget);
    if (router == nullptr)
        return;
    // The router may be running (a control freed from its own handler): it goes with the widget or later.
    router->Detach();
    widget->removeEventFilter(router);
    router->deleteLater();
}

// Climbs from the widget to the nearest one that is routed, so an inner part of a compound widget
// leads to the control around it. Null when no widget up to the window is routed.
TWinControl* ControlOfWidget(QWidget* widget)
{
    for (QWidget* w = widget; w != nullptr; w = w->parentWidget())
        if (TEventRouter* router = Routers().value(w, nullptr))
            return router->Control();
    return nullptr;
}

} // namespace vx
