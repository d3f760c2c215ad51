// The Qt side of the controls, for the forms layer's own sources: the routing of a widget's events into its
// control's WindowProc, the device contexts of a paint, the Qt key table and Qt's cursors.
#pragma once

#include "forms/Controls.h"

#include <QColor>
#include <QWidget>
#include <QCursor>
#include <QFont>

#include <memory>
#include <Qt>

class QEvent;
class QObject;
class QPainter;
class QWidget;

namespace vx {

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

// The virtual-key code of a Qt key on a US layout (keypad keys as VK_NUMPAD0…, shifted punctuation as its key);
// 0 for keys without one.
uint16_t VirtualKeyFromQtKey(int key, Qt::KeyboardModifiers modifiers);
// The one byte OnKeyPress gets for a key: ASCII text and the control codes (#8, #9, #13, #27, Ctrl+letter);
// 0 for everything else.
char KeyPressCharOf(int key, Qt::KeyboardModifiers modifiers, const QString& text);
// The key and button flags of mouse messages.
intptr_t MouseKeysOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

// A device context for the painter of a paint of control's window; dropped by DropDeviceContext.
HDC NewPaintDeviceContext(TWinControl* control, QPainter* painter);
void DropDeviceContext(HDC dc);
void DropDeviceContextsOf(TWinControl* control);
// The painter of a paint's device context, nullptr for others.
QPainter* PainterOfDeviceContext(HDC dc);
TWinControl* ControlOfDeviceContext(HDC dc);
// Paints a graphic child at its place on the parent's painter.
void PaintGraphicControl(QPainter& painter, TGraphicControl& control);
// The colour through ColorToRGB (system colours by the fixed scheme); clNone is transparent.
QColor ColorToQColor(TColor color);
void FillWithColor(QPainter& painter, const TRect& rect, TColor color);
void InvalidateWidgetRect(QWidget* widget, const TRect& rect, TPoint clientOffset = {});
// Places a child control's widget at its bounds inside its parent's client area (below a form's menu bar).
void SetWidgetBounds(QWidget* widget, const TControl* control);

// A backend whose control is one native widget that follows the control's bounds, visibility and enabled state
// directly; subclasses make the widget and keep what else it shows in step.
class TNativeWidgetBackend : public TWidgetBackend {
public:
    void DestroyWidget(TWinControl*, QWidget* widget) override { delete widget; }
    void UpdateBounds(TWinControl* control, QWidget* widget) override { SetWidgetBounds(widget, control); }
    void UpdateVisible(TWinControl* control, QWidget* widget) override { widget->setVisible(control->Visible()); }
    void UpdateEnabled(TWinControl* control, QWidget* widget) override { widget->setEnabled(control->Enabled()); }
    void UpdateText(TWinControl*, QWidget*) override {}

protected:
    // Gives a newly made widget the control's state (bounds, enabled, appearance, visibility) and returns it.
    QWidget* ShowNew(TWinControl* control, QWidget* widget)
    {
        SetWidgetBounds(widget, control);
        widget->setEnabled(control->Enabled());
        UpdateAppearance(control, widget);
        widget->setVisible(control->Visible());
        return widget;
    }
};
QCursor QtCursorOf(TCursor index);
// A canvas device drawing with a painter (pen modes as raster operations); the painter is already translated to
// the control's place.
std::unique_ptr<TCanvasDevice> NewPainterDevice(QPainter* painter);
// The font a TFont describes, its name through the substitution table.
QFont QtFontOf(const TFont& font);

// Moves the focus to control (nullptr: none) with WM_KILLFOCUS and WM_SETFOCUS.
void ChangeFocus(TWinControl* control);
// The control whose form sees the keys of control first (KeyPreview), or nullptr.
TWinControl* KeyPreviewForm(TWinControl* control);

} // namespace vx
