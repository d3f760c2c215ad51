// The seam between the control model and a toolkit. The model keeps every control's state and behaviour; a
// windowed control reaches its native widget only through the backend of its class, and the program's
// toolkit-wide services (the event loop, the screen, the mouse, menus, dialogs, foreign windows) only through the
// active widget set.
//
// A toolkit library registers its widget set and one backend per control class from its start-up routine;
// Application()->Initialize() starts the registered widget set, which then stays active until the forms layer
// stops. Until then, and in a program that links no toolkit, the headless widget set is active: its backend
// keeps no widget (a window is an id), its loop is the main loop, its dialogs and menus are never shown.
#pragma once

#include "forms/PaintSurface.h"

#include "rtl/SystemObject.h"
#include "rtl/graphics/Graphics.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vx {

class TWinControl;
class TPopupMenu;
class TMenuItem;
class TCommonDialog;
class TMainLoop;

// What a backend made for a control: only the backend knows its type.
struct TNativeWidget;

// One edit of the text of a widget that keeps one (a memo's), as lines read that text: at paragraph Line and
// Column, Removed characters gave way to Inserted (UTF-8, its paragraph breaks "\n"). Column and Removed count
// UTF-16 code units, a paragraph break one; characters removed past the end of the text end there.
struct TTextEdit {
    int32_t Line = 0;
    size_t Column = 0;
    size_t Removed = 0;
    std::string Inserted;
};

// Such a widget's text after a change, as it reads back: its paragraphs (the text split at its paragraph breaks;
// a break the widget keeps inside a paragraph reads as "\n" there) and the whole text, its breaks "\n".
class TWidgetText {
public:
    virtual ~TWidgetText() = default;
    virtual int32_t Paragraphs() const = 0;
    virtual std::string Paragraph(int32_t index) const = 0;
    virtual std::string Whole() const = 0;
};

// How a control class makes and updates its widget. The model calls it with the control (whose state is already
// the new one) and the widget it made; a class without a backend of its own takes its nearest ancestor's.
class TWidgetBackend {
public:
    virtual ~TWidgetBackend() = default;
    // Makes control's widget from its state, under its parent's widget (which exists), and returns it; nullptr
    // for a control that has no widget.
    virtual TNativeWidget* CreateWidget(TWinControl* control) = 0;
    virtual void DestroyWidget(TWinControl* control, TNativeWidget* widget) = 0;
    virtual void UpdateBounds(TWinControl* control, TNativeWidget* widget) = 0;
    virtual void UpdateVisible(TWinControl* control, TNativeWidget* widget) = 0;
    virtual void UpdateEnabled(TWinControl* control, TNativeWidget* widget) = 0;
    virtual void UpdateText(TWinControl* control, TNativeWidget* widget) = 0;
    // Colour, cursor, hint.
    virtual void UpdateAppearance(TWinControl* control, TNativeWidget* widget) = 0;
    // Moves the widget under the parent's widget, or makes it a window of its own when the control has no parent.
    virtual void UpdateParent(TWinControl* control, TNativeWidget* widget) = 0;
    // A property of the control's own class changed; the class numbers its properties (e.g. TFormProperty).
    virtual void UpdateProperty(TWinControl* control, TNativeWidget* widget, uint32_t property) = 0;
    // Makes a program's edit in the text of a widget that keeps one (a memo's), without the widget reporting it
    // back. True when the text now reads back as given; false when the widget shows some of it otherwise (a
    // character it keeps in another form), does not fit the edit, or keeps no text.
    virtual bool ReplaceText(TWinControl* control, TNativeWidget* widget, const TTextEdit& edit) = 0;
    // Paints the widget again: the whole client area, or rect of it.
    virtual void Invalidate(TWinControl* control, TNativeWidget* widget, const TRect* rect) = 0;
    virtual void SetFocus(TWinControl* control, TNativeWidget* widget) = 0;
    virtual void SetAcceptDrops(TWinControl* control, TNativeWidget* widget, bool accept) = 0;
    // A modal form's window blocks the other windows' input while it shows.
    virtual void SetModal(TWinControl* control, TNativeWidget* widget, bool modal) = 0;
    // ShowWindow's maximise, minimise and restore commands (SW_…), for a window of its own.
    virtual void ShowCommand(TWinControl* control, TNativeWidget* widget, int32_t command) = 0;
};

// Registers backend for the class cls (the backend stays owned by the caller and must outlive its use); the
// active widget set gives it to controls of that class and its descendants.
void RegisterWidgetBackend(TClass cls, TWidgetBackend* backend);
void UnregisterWidgetBackend(TClass cls);
// The backend a control of class cls uses now: the active widget set's.
TWidgetBackend& WidgetBackendOf(TClass cls);

// The toolkit-wide services. Main thread.
class TWidgetSet {
public:
    virtual ~TWidgetSet() = default;
    virtual std::string Name() const = 0;
    // Starts the toolkit (Application()->Initialize) and stops it once the application's windows are gone.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // The registered backend of cls or its nearest ancestor.
    virtual TWidgetBackend& BackendOf(TClass cls);

    // The application's loop, driven by the toolkit and serving earlier (the loop current before) too; nullptr:
    // the application serves the current loop itself.
    virtual std::unique_ptr<TMainLoop> NewLoop(TMainLoop* earlier) = 0;
    // What is pending, without waiting.
    virtual void ProcessMessages(TMainLoop& loop) = 0;
    // Waits for an event or the next timer, then handles what came.
    virtual void HandleMessage(TMainLoop& loop) = 0;

    virtual TSize ScreenSize() = 0;
    // The mouse on the screen; False when the toolkit does not know it (the model keeps the last one it saw).
    virtual bool CursorPos(TPoint& point) = 0;
    virtual void SetCursorPos(TPoint point) = 0;
    // The screen cursor or the cursor's visibility changed (ScreenCursor, ShowCursor).
    virtual void ScreenCursorChanged() = 0;
    // The control whose window holds the mouse, or nullptr; SetMouseCapture(nullptr) releases it.
    virtual TWinControl* MouseCapture() = 0;
    virtual void SetMouseCapture(TWinControl* control) = 0;
    // The size of text in font: on one line, or wrapped at wrapWidth when that is positive. False when text
    // cannot be measured (no fonts).
    virtual bool MeasureText(const TFont& font, const std::string& text, int32_t wrapWidth, TSize& size) = 0;

    // Another program's window, by its id in the window system: its place on the screen (False for an id that
    // names no window).
    virtual bool NativeWindowRect(uintptr_t window, TRect& rect) = 0;
    // Makes window the foreign parent of control (False: it cannot be one); EmbedForeignParent then puts the
    // control's window into it, once the control has one; DetachForeignParent takes it out and forgets it.
    virtual bool AttachForeignParent(TWinControl* control, uintptr_t window) = 0;
    virtual void EmbedForeignParent(TWinControl* control) = 0;
    virtual void DetachForeignParent(TWinControl* control) = 0;

    // Shows the popup menu's items at a screen position until the user chose one or none; chosen receives the
    // chosen item (run by the caller) or nullptr. False when the menu could not be shown (no screen to show it
    // on): nothing was chosen and the menu did not close.
    virtual bool PopupMenu(TPopupMenu& menu, TPoint at, TMenuItem*& chosen) = 0;
    // Shows a common dialog modally over parentWnd's window (the active one for 0); True when confirmed, with
    // the dialog's results set.
    virtual bool ExecuteDialog(TCommonDialog& dialog, uint32_t parentWnd) = 0;
    // A folder chosen in the toolkit's folder dialog, start shown first (when not empty).
    virtual bool SelectDirectory(const std::string& caption, const std::string& start, std::string& directory) = 0;
    // The toolkit's warning sound; silent without a toolkit.
    virtual void Beep() {}
};

// The widget set that Application()->Initialize() starts; nullptr for none. Returns the one it replaced.
TWidgetSet* RegisterWidgetSet(TWidgetSet* set);
TWidgetSet* RegisteredWidgetSet();
// The active widget set: the headless one until a registered one started.
TWidgetSet& WidgetSet();
bool WidgetSetStarted();
// The active widget set's warning sound.
void Beep();
// What starting a widget set raises when the program has no graphical session to show its windows in; the message
// is the one line a program prints before it ends.
VX_DECLARE_EXCEPTION(ENoGraphicalSession, Exception, "")

// Starts the registered widget set and makes it the active one (Application()->Initialize); StopWidgetSet stops
// it and makes the headless one active again. A widget set that finds no graphical session raises
// ENoGraphicalSession and stays stopped.
void StartWidgetSet();
void StopWidgetSet();
// The headless widget set and its backend.
TWidgetSet& HeadlessWidgetSet();
TWidgetBackend& HeadlessBackend();

} // namespace vx
