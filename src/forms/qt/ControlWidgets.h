// The Qt side of the controls: every Qt backend's widget is a QWidget; the routing of a widget's events into its
// control's WindowProc, the Qt key table, Qt's cursors, and the base of the backends whose control is one widget.
#pragma once

#include "forms/Controls.h"
#include "forms/WidgetSet.h"

#include <QCursor>
#include <QString>
#include <QWidget>
#include <Qt>

#include <cstdint>

class QEvent;
class QObject;

namespace vx {

// A Qt backend's TNativeWidget is its QWidget.
inline QWidget* QtWidget(TNativeWidget* widget)
{
    return reinterpret_cast<QWidget*>(widget);
}
inline TNativeWidget* NativeWidget(QWidget* widget)
{
    return reinterpret_cast<TNativeWidget*>(widget);
}
// The control's widget while it has one under Qt; nullptr otherwise.
inline QWidget* QtWidgetOf(const TWinControl* control)
{
    return control != nullptr ? QtWidget(control->Widget()) : nullptr;
}

// Sends the widget's mouse, wheel, key, focus, enter/leave, size, move, close and drop events to the control as
// messages. With paints, the widget's paint events too: erase (WM_ERASEBKGND; a result of 1 skips the fill) and
// WM_PAINT on a device context of the paint; such a widget takes the mouse and keys itself, while a widget
// that does its own drawing and input (a native control) keeps its events after the control saw them.
void RouteWidgetEvents(QWidget* widget, TWinControl* control, bool paints);
void UnrouteWidgetEvents(QWidget* widget);
// While Qt delivers an input event (mouse, wheel, key) to the widget it is meant for: the widget. Qt hands an event
// that widget ignored on to its parents inside that delivery; the routing leaves those alone, since the control
// passes unhandled wheel moves and keys on itself. The application's notify sets it.
class TInputReceiverScope {
public:
    TInputReceiverScope(QObject* receiver, QEvent* e);
    ~TInputReceiverScope();

private:
    bool active_ = false;
    QObject* saved_ = nullptr;
};

// The control a routed widget belongs to, or nullptr.
TWinControl* ControlOfWidget(QWidget* widget);

// Drops a native control's widget when its control goes: the widget is cut off from the control (routing, and
// every connection of it and its children to it), hidden and taken out of its parent, and freed once the program is
// back in its event loop. A control may be freed by a handler that its widget's own report ran, and Qt goes on
// using the widget once the report returns.
void ReleaseWidget(QWidget* widget);

// Where the widgets of a control's children go: the host widget set for its widget (a scroll area's content), else
// the widget itself. nullptr forgets the host.
void SetChildHost(QWidget* widget, QWidget* host);
QWidget* ChildHostOf(QWidget* widget);

// The virtual-key code of a Qt key on a US layout (keypad keys as VK_NUMPAD0…, shifted punctuation as its key);
// 0 for keys without one.
uint16_t VirtualKeyFromQtKey(int key, Qt::KeyboardModifiers modifiers);
// The one byte OnKeyPress gets for a key: ASCII text and the control codes (#8, #9, #13, #27, Ctrl+letter);
// 0 for everything else.
char KeyPressCharOf(int key, Qt::KeyboardModifiers modifiers, const QString& text);
// The key and button flags of mouse messages.
intptr_t MouseKeysOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

void InvalidateWidgetRect(QWidget* widget, const TRect& rect, TPoint clientOffset = {});
// Places a child control's widget at its bounds inside its parent's client area (below a form's menu bar).
void SetWidgetBounds(QWidget* widget, const TControl* control);
// The cursor registered under index (Screen.Cursors), as Qt's.
QCursor QtCursorOf(TCursor index);

// A backend whose control is one widget that follows the control's bounds, visibility and enabled state
// directly; subclasses make the widget (routing its events) and keep what else it shows in step.
class TNativeWidgetBackend : public TWidgetBackend {
public:
    // Drops the routing, then the widget.
    void DestroyWidget(TWinControl* control, TNativeWidget* widget) override;
    void UpdateBounds(TWinControl* control, TNativeWidget* widget) override;
    void UpdateVisible(TWinControl* control, TNativeWidget* widget) override;
    void UpdateEnabled(TWinControl* control, TNativeWidget* widget) override;
    void UpdateText(TWinControl*, TNativeWidget*) override {}
    // Cursor and hint; every widget has them.
    void UpdateAppearance(TWinControl* control, TNativeWidget* widget) override;
    void UpdateParent(TWinControl* control, TNativeWidget* widget) override;
    void UpdateProperty(TWinControl*, TNativeWidget*, uint32_t) override {}
    // No text of its own.
    bool ReplaceText(TWinControl*, TNativeWidget*, const TTextEdit&) override { return false; }
    void Invalidate(TWinControl* control, TNativeWidget* widget, const TRect* rect) override;
    void SetFocus(TWinControl* control, TNativeWidget* widget) override;
    void SetAcceptDrops(TWinControl* control, TNativeWidget* widget, bool accept) override;
    void SetModal(TWinControl* control, TNativeWidget* widget, bool modal) override;
    void ShowCommand(TWinControl* control, TNativeWidget* widget, int32_t command) override;

protected:
    // The widget of the control's parent, which a new widget goes under; nullptr for a window of its own.
    static QWidget* ParentWidgetOf(const TWinControl* control);
    // Gives a newly made widget the control's state (bounds, enabled, appearance, visibility) and returns it.
    TNativeWidget* ShowNew(TWinControl* control, QWidget* widget);
};

} // namespace vx
