// Controls: the base classes of every visual control. A control keeps its published state (bounds, alignment,
// visibility, caption, enabled, colour, cursor, hint) itself, so that streams, the inspector and scripts work
// without a display; a windowed control makes its widget from that state when the widget is first needed
// (CreateWnd) and drops it in DestroyWnd, its children's widgets first. The widget work stays behind one backend
// object per control class (WidgetSet.h): the toolkit's once Application()->Initialize() started it, the headless
// one before and without it. Nothing here knows the toolkit.
//
// Every event reaches a control as a message through its WindowProc (a replaceable method, WndProc by default):
// the toolkit's mouse, wheel, key, paint, size, move, close and drop events as the platform's WM_ messages, and the
// component library's own as CM_ messages. Perform sends one directly. A graphic control has no window: its
// parent paints it and hands it the mouse messages at its place, below windowed siblings.
#pragma once

#include "forms/Messages.h"
#include "forms/PaintSurface.h"

#include "rtl/ClassesPersistent.h"
#include "rtl/Dialogs.h"
#include "rtl/graphics/Graphics.h"
#include "rtl/graphics/HandleTable.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vx {

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
VX_ENUM_TYPE(TAlign, "alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient", "alCustom")

VX_RECORD_TYPE(TMessage)

// Window, device-context, cursor and menu handles and memory blocks: ids from the handle table.
using HWND = uint32_t;
using HCURSOR = uint32_t;
using HMENU = uint32_t;
using HDROP = uint32_t;

// TShiftState, TMouseButton, TMouseEvent and TCursor, which the bitmap layers share with windows, are the run-time
// layer's (rtl/ClassesPersistent.h).

enum TAnchorKind { akLeft, akTop, akRight, akBottom };
VX_ENUM_TYPE(TAnchorKind, "akLeft", "akTop", "akRight", "akBottom")
using TAnchors = TSet<TAnchorKind>;
VX_SET_TYPE(TAnchors, TAnchorKind)

enum TControlStyleItem {
    csAcceptsControls,
    csCaptureMouse,
    csDesignInteractive,
    csClickEvents,
    csFramed,
    csSetCaption,
    csOpaque,
    csDoubleClicks,
    csFixedWidth,
    csFixedHeight,
    csNoDesignVisible,
    csReplicatable,
    csNoStdEvents,
    csDisplayDragImage,
    csReflector,
    csActionClient,
    csMenuEvents
};
VX_ENUM_TYPE(TControlStyleItem, "csAcceptsControls", "csCaptureMouse", "csDesignInteractive", "csClickEvents",
             "csFramed", "csSetCaption", "csOpaque", "csDoubleClicks", "csFixedWidth", "csFixedHeight",
             "csNoDesignVisible", "csReplicatable", "csNoStdEvents", "csDisplayDragImage", "csReflector",
             "csActionClient", "csMenuEvents")
using TControlStyle = TSet<TControlStyleItem>;
VX_SET_TYPE(TControlStyle, TControlStyleItem)

// The frame of a window (forms) or the border of a control (TBorderStyle takes bsNone and bsSingle).
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
VX_ENUM_TYPE(TFormBorderStyle, "bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin")
using TBorderStyle = TFormBorderStyle;

enum TDragMode { dmManual, dmAutomatic };
VX_ENUM_TYPE(TDragMode, "dmManual", "dmAutomatic")
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };
VX_ENUM_TYPE(TDragState, "dsDragEnter", "dsDragLeave", "dsDragMove")

// Modal results (mrNone … mrYesToAll) are the dialogs' (rtl/Dialogs.h).

inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crNone = -1;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crSize = -22;
inline constexpr TCursor crSizeNESW = -6;
inline constexpr TCursor crSizeNS = -7;
inline constexpr TCursor crSizeNWSE = -8;
inline constexpr TCursor crSizeWE = -9;
inline constexpr TCursor crUpArrow = -10;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crDrag = -12;
inline constexpr TCursor crNoDrop = -13;
inline constexpr TCursor crHSplit = -14;
inline constexpr TCursor crVSplit = -15;
inline constexpr TCursor crMultiDrag = -16;
inline constexpr TCursor crSQLWait = -17;
inline constexpr TCursor crNo = -18;
inline constexpr TCursor crAppStart = -19;
inline constexpr TCursor crHelp = -20;
inline constexpr TCursor crHandPoint = -21;
inline constexpr TCursor crSizeAll = -22;

// Makes a cursor from an image and its hot spot (the point that clicks); dropped by DestroyCursor.
HCURSOR CreateCursorFromBitmap(TBitmap& image, int32_t hotX, int32_t hotY);
bool DestroyCursor(HCURSOR cursor);
// The cursor registered under index (Screen.Cursors): the stock cursors by their negative numbers, custom ones
// by the index they were stored under. Unknown indexes give the arrow.
HCURSOR CursorHandle(TCursor index);
void SetCursorHandle(TCursor index, HCURSOR cursor);
// What a cursor handle shows: a stock cursor by its index, or an image (Image set) with its hot spot.
struct TCursorShape {
    TCursor Stock = crArrow;
    const TBitmap* Image = nullptr;
    int32_t HotX = 0;
    int32_t HotY = 0;
};
// False for a handle that names no cursor.
bool CursorShapeOf(HCURSOR cursor, TCursorShape& shape);
// The cursor the whole program shows over the controls' own: crDefault for none.
TCursor ScreenCursor();
void SetScreenCursor(TCursor value);
// The cursor's visibility counter: shown while it is 0 or more. Returns the new count.
int ShowCursor(bool show);
int CursorShowCount();

// The short hint is the part before "|", the long hint the part after it (the whole text without "|").
std::string GetShortHint(const std::string& hint);
std::string GetLongHint(const std::string& hint);

// The message handler a control's WindowProc holds.
VX_EVENT_TYPE(TWndMethod, void(TMessage& Message))
VX_EVENT_TYPE(TMouseWheelEvent,
              void(TObject* Sender, TShiftState Shift, int32_t WheelDelta, TPoint MousePos, bool& Handled))
VX_EVENT_TYPE(TContextPopupEvent, void(TObject* Sender, TPoint MousePos, bool& Handled))
VX_EVENT_TYPE(TDragOverEvent,
              void(TObject* Sender, TObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept))
VX_EVENT_TYPE(TDragDropEvent, void(TObject* Sender, TObject* Source, int32_t X, int32_t Y))
VX_EVENT_TYPE(TEndDragEvent, void(TObject* Sender, TObject* Target, int32_t X, int32_t Y))

class TWinControl;
class TGraphicControl;
class TCustomForm;
class TPopupMenu;
class TControlCanvas;

class TControl : public TComponent {
    VX_CLASS(TControl, TComponent)
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;
    static void Publish(TPublisher& p);

    TWinControl* Parent() const { return parent_; }
    // Moves the control into value's list of controls (last), or out of every list with nullptr. Setting the
    // current parent does nothing.
    virtual void SetParent(TWinControl* value);

    int32_t Left() const { return left_; }
    int32_t Top() const { return top_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    void SetLeft(int32_t value) { SetBounds(value, top_, width_, height_); }
    void SetTop(int32_t value) { SetBounds(left_, value, width_, height_); }
    void SetWidth(int32_t value) { SetBounds(left_, top_, value, height_); }
    void SetHeight(int32_t value) { SetBounds(left_, top_, width_, value); }
    TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
    void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }
    // Negative sizes become 0. A change realigns the parent's controls.
    virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
    // The area inside the control, in its own coordinates.
    virtual TRect ClientRect() const { return {0, 0, Width(), Height()}; }
    // Where the client area starts inside the control's window: below a form's menu bar, else at its top left.
    virtual TPoint ClientOffset() const { return {}; }
    int32_t ClientWidth() const { return ClientRect().Right; }
    int32_t ClientHeight() const { return ClientRect().Bottom; }
    void SetClientWidth(int32_t value) { SetWidth(Width() - ClientWidth() + value); }
    void SetClientHeight(int32_t value) { SetHeight(Height() - ClientHeight() + value); }

    // Coordinates between the control's client area and the screen (a top-level window's client area starts at
    // its Left and Top).
    TPoint ClientToScreen(TPoint p) const;
    TPoint ScreenToClient(TPoint p) const;
    TPoint ClientOrigin() const { return ClientToScreen(TPoint{}); }

    TAlign Align() const { return align_; }
    void SetAlign(TAlign value);
    // Which edges keep their distance to the parent's edges when the parent is resized; [akLeft, akTop] by
    // default. Both edges of a direction stretch the control.
    TAnchors Anchors() const { return anchors_; }
    void SetAnchors(TAnchors value) { anchors_ = value; }
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& value);
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& value);
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool value);
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor value);
    TControlStyle ControlStyle() const { return controlStyle_; }
    void SetControlStyle(TControlStyle value) { controlStyle_ = value; }
    TDragMode DragMode() const { return dragMode_; }
    void SetDragMode(TDragMode value) { dragMode_ = value; }
    // The popup menu a right click opens (after its OnPopup); the menus unit shows it.
    template <class M = TPopupMenu> M* PopupMenu() const { return dynamic_cast<M*>(popupComponent_); }
    template <class M> void SetPopupMenu(M* value) { SetPopupMenuComponent(value); }
    // The same, untyped: what the stream reads and writes.
    TComponent* PopupMenuComponent() const { return popupComponent_; }
    void SetPopupMenuComponent(TComponent* component);

    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // True while the control and all its parents are visible.
    bool Showing() const;
    // Paints the control again: a windowed control its window, a graphic control its place in the parent's.
    virtual void Invalidate();
    void Repaint() { Invalidate(); }
    void Refresh() { Invalidate(); }

    // The message handler; Perform sends a message to it and returns the message's Result.
    TWndMethod WindowProc;
    intptr_t Perform(uint32_t msg, intptr_t wParam, intptr_t lParam);
    // What a message nobody handles gets: nothing.
    void DefaultHandler(TMessage& message) override;

    // Drag and drop between controls. BeginDrag starts dragging this control (at once, or once the mouse moved
    // by the drag threshold); the control under the mouse gets OnDragOver while dragging and OnDragDrop when the
    // drag ends there with Accept; then the source gets OnEndDrag with the target (nullptr when dropped nowhere).
    void BeginDrag(bool immediate, int32_t threshold = -1);
    void EndDrag(bool drop);
    bool Dragging() const;
    virtual void DragDrop(TObject* source, int32_t x, int32_t y);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TMouseWheelEvent OnMouseWheel;
    TContextPopupEvent OnContextPopup;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;
    TEndDragEvent OnEndDrag;
    TNotifyEvent OnResize;

    // The parent component of a stream: the parent control.
    TComponent* GetParentComponent() const override;
    bool HasParent() const override { return true; }
    void SetParentComponent(TComponent* value) override;

protected:
    // The default window procedure: turns messages into the virtual steps below.
    virtual void WndProc(TMessage& message);

    virtual void Click();
    virtual void DblClick();
    virtual void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    virtual void MouseMove(TShiftState shift, int32_t x, int32_t y);
    virtual void MouseEnter();
    virtual void MouseLeave();
    // Offers the wheel to OnMouseWheel; returns whether it was handled (an unhandled move goes to the parent).
    virtual bool DoMouseWheel(TShiftState shift, int32_t wheelDelta, TPoint mousePos);
    // OnContextPopup, then the popup menu; returns whether the right click was used.
    virtual bool DoContextPopup(TPoint mousePos);
    virtual void DragOver(TObject* source, int32_t x, int32_t y, TDragState state, bool& accept);
    virtual void DoEndDrag(TObject* target, int32_t x, int32_t y);
    virtual void Resize();

    // Called after the state changed: a windowed control passes it to its widget.
    virtual void VisibleChanged() {}
    virtual void EnabledChanged() {}
    virtual void TextChanged() {}
    virtual void BoundsChanged() {}
    virtual void AppearanceChanged() {}
    void RequestParentAlign();
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TWinControl;
    friend class TControlMessages;
    void MouseButtonMessage(TMessage& message, TMouseButton button, bool down, bool doubleClick);

    TWinControl* parent_ = nullptr;
    int32_t left_ = 0;
    int32_t top_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    TAlign align_ = alNone;
    TAnchors anchors_{akLeft, akTop};
    bool visible_ = true;
    bool enabled_ = true;
    bool showHint_ = false;
    bool clickPending_ = false;
    std::string caption_;
    std::string hint_;
    TColor color_ = clWindow;
    TCursor cursor_ = crDefault;
    TControlStyle controlStyle_{csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
    TDragMode dragMode_ = dmManual;
    TComponent* popupComponent_ = nullptr;
};

// How the menus unit shows a popup menu at a screen position for a control.
using TPopupMenuHandler = std::function<void(TComponent* popupMenu, TControl* control, TPoint screenPos)>;
// Returns the handler it replaced.
TPopupMenuHandler SetPopupMenuHandler(TPopupMenuHandler handler);
// How the menus unit runs the short cut of a key pressed in a control (its popup menus, its form's menu and action
// lists), before the key goes anywhere else; true when one ran.
using TShortCutHandler = std::function<bool(TWinControl* control, uint16_t key, TShiftState shift)>;
// Returns the handler it replaced.
TShortCutHandler SetShortCutHandler(TShortCutHandler handler);
// What hears of the control the mouse entered (nullptr: the mouse left the program's windows): the application,
// whose Hint follows.
using THintHandler = std::function<void(TControl* control)>;
void SetHintHandler(THintHandler handler);

struct TNativeWidget;
class TWidgetBackend;

class TWinControl : public TControl {
    VX_CLASS(TWinControl, TControl)
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;
    static void Publish(TPublisher& p);

    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl* Controls(int index) const;
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    bool ContainsControl(const TControl* control) const;
    // The visible child at p (client coordinates), the last one in the list first; windowed children come before
    // graphic ones, which lie below them. Disabled children only with allowDisabled.
    TControl* ControlAtPos(TPoint p, bool allowDisabled, bool allowWinControls = true) const;
    // Sends the message to every child until one sets a nonzero Result.
    void Broadcast(TMessage& message);
    // Re-orders the child in its parent's list: last (on top) or first.
    void BringControlToFront(TControl* control);

    // The window: made on first use (for a child, under its parent's, which is made first).
    HWND Handle();
    bool HandleAllocated() const { return handle_ != 0; }
    void HandleNeeded() { Handle(); }
    // The widget while the handle exists and a toolkit runs; nullptr otherwise. Its backend knows its type.
    TNativeWidget* Widget() const { return widget_; }
    // The backend that made the widget; nullptr without a handle.
    TWidgetBackend* Backend() const { return backend_; }
    // The windowed control whose handle is h, or nullptr.
    static TWinControl* FindControl(HWND h);

    // A native window (an X11 id) to live in instead of a parent control's. An id that names no window is
    // ignored; 0 makes the control a window of its own again.
    uintptr_t ParentWindow() const { return parentWindow_; }
    void SetParentWindow(uintptr_t value);

    // Places the aligned controls: top ones from the top down, then bottom ones from the bottom up, then left
    // and right ones in the band between, each group by position and then by its order in Controls; the client
    // control fills what is left.
    void Realign();
    void DisableAlign() { ++alignDisabled_; }
    void EnableAlign();
    bool AlignDisabled() const { return alignDisabled_ > 0; }

    // Focus: the focused windowed control gets the keys.
    bool CanFocus() const;
    // Moves the focus to the next (or previous) control inside this one that has TabStop, in the order of the
    // lists; False when there is none. Tab does it for a window's controls.
    bool SelectNext(bool backwards);
    // Whether this control sees the keys of the controls inside it first (a form's KeyPreview).
    virtual bool KeyPreviewWanted() const { return false; }
    bool Focused() const;
    virtual void SetFocus();
    // The control that has the focus now, or nullptr.
    static TWinControl* FocusedControl();
    // The place among the parent's windowed controls that Tab goes through; -1 without a parent. Setting it moves
    // the control there (clamped to the list) and the others behind it one on.
    int32_t TabOrder() const;
    void SetTabOrder(int32_t value);
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool value) { tabStop_ = value; }

    // Whether files dropped from outside reach WM_DROPFILES (DragAcceptFiles sets it).
    bool AcceptsDroppedFiles() const { return acceptFiles_; }
    void SetAcceptsDroppedFiles(bool value);

    // The window style bits (GetWindowLong of GWL_STYLE); of a change (SetWindowLong) only WS_CAPTION acts.
    uint32_t WindowStyle() const;
    void SetWindowStyle(uint32_t style);

    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;

    void GetChildren(const TGetChildProc& proc, TComponent* root) override;
    void Invalidate() override;

protected:
    void WndProc(TMessage& message) override;
    // Makes the widget from the state (the handle's id and the backend's widget), then its windowed children's.
    virtual void CreateWnd();
    // Sends WM_DESTROY, drops the children's windows, then its own.
    virtual void DestroyWnd();
    // Whether the control keeps its window when it leaves its parent (a form becomes a window of its own).
    virtual bool CanStandAlone() const { return false; }
    // The frame's caption bar: shown or not (forms only).
    virtual bool CaptionShown() const { return false; }
    virtual void SetCaptionShown(bool) {}
    // Called after ParentWindow changed and the widget followed it.
    virtual void ParentWindowChanged() {}

    // Key steps: the form's KeyPreview sees a key first; a key set to 0 goes no further.
    virtual void KeyDown(uint16_t& key, TShiftState shift);
    virtual void KeyUp(uint16_t& key, TShiftState shift);
    virtual void KeyPress(char& key);
    bool DoKeyDown(uint16_t& key, TShiftState shift);
    bool DoKeyUp(uint16_t& key, TShiftState shift);
    bool DoKeyPress(char& key);
    virtual void DoEnter();
    virtual void DoExit();

    // Paints the window's own content (WM_PAINT) on the painter, then the graphic children.
    virtual void PaintWindow(HDC dc);
    void PaintControls(HDC dc);

    void VisibleChanged() override;
    void EnabledChanged() override;
    void TextChanged() override;
    void BoundsChanged() override;
    void AppearanceChanged() override;
    // Aligns what the loading held back.
    void Loaded() override;
    // The client area moved inside the window (a menu bar came or went): the child windows move with it and the
    // aligned controls are placed again.
    void ClientOffsetChanged();

private:
    friend class TControl;
    friend class TControlMessages;
    static bool IsDialogKey(uint16_t key);
    void AlignControls();
    void AnchorControls(int32_t dw, int32_t dh);
    void ReleaseForeignParent();
    // Hands a mouse message at a graphic child's place to that child (or the one holding the mouse); true when
    // one took it.
    bool ForwardMouseToGraphicChild(TMessage& message);

    std::vector<TControl*> controls_;
    // The windowed controls in tab order.
    std::vector<TWinControl*> tabList_;
    HWND handle_ = 0;
    TNativeWidget* widget_ = nullptr;
    // The backend that made the widget, which also drops it.
    TWidgetBackend* backend_ = nullptr;
    uintptr_t parentWindow_ = 0;
    int alignDisabled_ = 0;
    // The children whose Align is not alNone: without any, aligning has nothing to place.
    int alignedCount_ = 0;
    bool aligning_ = false;
    bool alignPending_ = false;
    bool tabStop_ = false;
    bool acceptFiles_ = false;
    int32_t anchorWidth_ = -1;
    int32_t anchorHeight_ = -1;
    TControl* mouseControl_ = nullptr;
    TControl* captureControl_ = nullptr;
};

// The canvas a control paints on: the graphics layer's canvas, drawing on the window's paint surface while the
// control handles WM_PAINT (outside a paint it draws nothing).
class TControlCanvas : public TCanvas {
    VX_CLASS(TControlCanvas, TCanvas)
public:
    explicit TControlCanvas(TControl* control = nullptr) : control_(control) {}
    ~TControlCanvas() override;
    TControl* Control() const { return control_; }
    void SetControl(TControl* value) { control_ = value; }
    // The surface this canvas draws on, offset to the control's place in the painted window; nullptr ends it.
    void BeginPaint(TPaintSurface* surface, TPoint origin);
    void EndPaint();
    bool Painting() const;
    // The surface of the paint now running, moved to the control's place; nullptr outside a paint.
    TPaintSurface* Surface() const;

private:
    struct TPaintState;
    TControl* control_;
    TPaintState* paint_ = nullptr;
};

// A control without a window of its own: its parent paints it (Paint) and hit-tests it.
class TGraphicControl : public TControl {
    VX_CLASS(TGraphicControl, TControl)
public:
    explicit TGraphicControl(TComponent* owner);
    ~TGraphicControl() override;
    TControlCanvas* Canvas() const { return canvas_; }
    void Invalidate() override;

protected:
    friend class TWinControl;
    virtual void Paint() {}
    void WndProc(TMessage& message) override;

private:
    TControlCanvas* canvas_;
};

// A windowed control that paints itself on its canvas (Paint).
class TCustomControl : public TWinControl {
    VX_CLASS(TCustomControl, TWinControl)
public:
    explicit TCustomControl(TComponent* owner);
    ~TCustomControl() override;
    TControlCanvas* Canvas() const { return canvas_; }

protected:
    virtual void Paint() {}
    void PaintWindow(HDC dc) override;

private:
    TControlCanvas* canvas_;
};

// The mouse: its position on the screen and the control holding it.
class TMouse : public TObject {
    VX_CLASS(TMouse, TObject)
public:
    TPoint CursorPos() const;
    void SetCursorPos(TPoint value);
    bool MousePresent() const { return true; }
    bool WheelPresent() const { return true; }
    int32_t WheelScrollLines() const { return 3; }
    int32_t DragThreshold() const { return dragThreshold_; }
    void SetDragThreshold(int32_t value) { dragThreshold_ = value; }
    bool IsDragging() const;
    HWND Capture() const;
    void SetCapture(HWND value);

private:
    int32_t dragThreshold_ = 5;
};
TMouse* Mouse();

// Listeners of the program's input: every key press and release (VK codes), every mouse-button press and
// release (VK_LBUTTON, VK_RBUTTON, VK_MBUTTON), each wheel move (in units of WHEEL_DELTA) and the loss of focus
// of the program's windows. Main thread.
class TInputListener {
public:
    virtual ~TInputListener() = default;
    virtual void KeyChanged(uint16_t vk, bool down) = 0;
    virtual void WheelMoved(int32_t delta) = 0;
    virtual void FocusLost() = 0;
};
void AddInputListener(TInputListener* listener);
void RemoveInputListener(TInputListener* listener);
// What the toolkit's event routing calls; tests and the headless program may call them too.
void NotifyInputKey(uint16_t vk, bool down);
void NotifyInputWheel(int32_t delta);
void NotifyInputFocusLost();

// Moves the focus to control (nullptr: none) with WM_KILLFOCUS and WM_SETFOCUS.
void ChangeFocus(TWinControl* control);

// Device contexts: a paint's names the surface of a paint of control's window; GetDC's (WinApi.h) has none. A
// context is dropped by DropDeviceContext, or with its window.
HDC NewPaintDeviceContext(TWinControl* control, TPaintSurface* surface);
void DropDeviceContext(HDC dc);
// The surface of a paint's device context, nullptr for others.
TPaintSurface* PaintSurfaceOfDeviceContext(HDC dc);
TWinControl* ControlOfDeviceContext(HDC dc);
// Paints a graphic child at its place on its parent's surface.
void PaintGraphicControl(TPaintSurface& surface, TGraphicControl& control);

} // namespace vx
