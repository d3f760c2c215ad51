/*
 * Offers window, mouse and dropped-file calls in the style of the Windows API on top of the
 * control model. Most window calls look up the control behind the handle, then read or change it,
 * and report 0 or false when there is none. Dropped files are kept in a table of their own from
 * NewDrop until DragFinish, with an id from the shared handle table as their HDROP.
 */
#include "forms/WinApi.h"

#include "forms/WidgetSet.h"

#include "rtl/MainLoop.h"
#include "rtl/SysUtils.h"

#include <memory>
#include <unordered_map>

namespace vx {

// Runs the message at once and returns its result; 0 can therefore mean either an unknown window
// or a message that answered 0.
intptr_t SendMessage(HWND window, uint32_t msg, intptr_t wParam, intptr_t lParam)
{
    TWinControl* control = TWinControl::FindControl(window);
    return control != nullptr ? control->Perform(msg, wParam, lParam) : 0;
}

bool PostMessage(HWND window, uint32_t msg, intptr_t wParam, intptr_t lParam)
{
    if (window == 0)
        return false;
    // The handle is captured, not the control, and looked up again on delivery, so a window
    // destroyed meanwhile is skipped. True means queued, not handled. Anything lParam points to
    // must live until the loop runs the call.
    MainLoop().Post([=] {
        if (TWinControl* control = TWinControl::FindControl(window))
            control->Perform(msg, wParam, lParam);
    });
    return true;
}

HWND FindWindow(const std::string& className, const std::string& windowName)
{
    HWND found = 0;
    ForEachHandle(THandleKind::Window, [&](uint32_t id, void* object) {
        auto* control = static_cast<TWinControl*>(object);
        // Only windows without a parent count, and the lowest matching id wins whatever the
        // visiting order: for matches 7, 3 and 9, found becomes 7, then 3, and 9 is passed over.
        if (control->Parent() != nullptr || (found != 0 && found < id))
            return;
        // An empty name matches every window. Class names are compared without regard to case,
        // captions exactly.
        if (!className.empty() && !SameText(className, control->ClassName()))
            return;
        if (!windowName.empty() && windowName != control->Caption())
            return;
        found = id; // the oldest match, as the window list would give it
    });
    return found;
}

bool IsWindow(HWND window)
{
    return TWinControl::FindControl(window) != nullptr;
}

bool IsWindowVisible(HWND window)
{
    TWinControl* control = TWinControl::FindControl(window);
    return control != nullptr && control->Showing();
}

bool ShowWindow(HWND window, int32_t command)
{
    TWinControl* control = TWinControl::FindControl(window);
    if (control == nullptr)
        return false;
    const bool wasVisible = control->Visible();
    // Every command but SW_HIDE makes the control visible, minimising included; the backend then
    // gets the command itself, for a parentless control with a widget.
    control->SetVisible(command != SW_HIDE);
    if (control->Widget() != nullptr && control->Parent() == nullptr)
        control->Backend()->ShowCommand(control, control->Widget(), command);
    return wasVisible;
}

int32_t GetWindowLong(HWND window, int32_t index)
{
    TWinControl* control = TWinControl::FindControl(window);
    if (control == nullptr || index != GWL_STYLE)
        return 0;
    return static_cast<int32_t>(control->WindowStyle());
}

int32_t SetWindowLong(HWND window, int32_t index, int32_t value)
{
    TWinControl* control = TWinControl::FindControl(window);
    if (control == nullptr || index != GWL_STYLE)
        return 0;
    const auto previous = static_cast<int32_t>(control->WindowStyle());
    control->SetWindowStyle(static_cast<uint32_t>(value));
    return previous;
}

bool GetWindowRect(HWND window, TRect& rect)
{
    TWinControl* control = TWinControl::FindControl(window);
    if (control == nullptr)
        return false;
    // Left and Top are relative to the parent's client area, hence the conversion. A parentless
    // control at 10, 20 sized 100 by 50 gives 10, 20, 110, 70.
    const TPoint origin = control->Parent() != nullptr
                              ? control->Parent()->ClientToScreen({control->Left(), control->Top()})
                              : TPoint{control->Left(), control->Top()};
    rect = TRect{origin.X, origin.Y, origin.X + control->Width(), origin.Y + control->Height()};
    return true;
}

HDC GetDC(HWND window)
{
    TWinControl* control = TWinControl::FindControl(window);
    // The null surface marks the context as GetDC's, which is what ReleaseDC checks.
    return control != nullptr ? NewPaintDeviceContext(control, nullptr) : 0;
}

int32_t ReleaseDC(HWND window, HDC dc)
{
    // A window of 0 skips the ownership check; otherwise the context must belong to that window.
    if (window != 0 && WindowFromDC(dc) != window)
        return 0;
    // Only GetDC's: a paint's context goes with its paint.
    if (ControlOfDeviceContext(dc) == nullptr || PaintSurfaceOfDeviceContext(dc) != nullptr)
        return 0;
    DropDeviceContext(dc);
    return 1;
}

HWND WindowFromDC(HDC dc)
{
    TWinControl* control = ControlOfDeviceContext(dc);
    // A control without an allocated handle gives 0, so ReleaseDC with a non-zero window refuses
    // its context.
    return control != nullptr && control->HandleAllocated() ? control->Handle() : 0;
}

bool GetNativeWindowRect(uintptr_t nativeWindow, TRect& rect)
{
    // Ids wider than 32 bits are refused before the widget set is asked.
    if (nativeWindow == 0 || nativeWindow > 0xFFFFFFFFu)
        return false;
    return WidgetSet().NativeWindowRect(nativeWindow, rect);
}

bool GetClientRect(HWND window, TRect& rect)
{
    TWinControl* control = TWinControl::FindControl(window);
    if (control == nullptr)
        return false;
    rect = control->ClientRect();
    return true;
}

bool GetCursorPos(TPoint& point)
{
    if (Mouse() == nullptr)
        return false;
    point = Mouse()->CursorPos();
    return true;
}

bool SetCursorPos(int32_t x, int32_t y)
{
    if (Mouse() == nullptr)
        return false;
    Mouse()->SetCursorPos(TPoint{x, y});
    return true;
}

// ---- Dropped files -----------------------------------------------------------------------------------------------

namespace {

struct TDrop {
    std::vector<std::string> Files;
    TPoint Point;
};

// Owns the drops; the handle table holds only plain pointers to them.
std::unordered_map<HDROP, std::unique_ptr<TDrop>>& Drops()
{
    static std::unordered_map<HDROP, std::unique_ptr<TDrop>> drops;
    return drops;
}

// The Memory kind alone does not prove that the object is a TDrop, so callers check that Drops()
// holds the id before they use the pointer.
TDrop* DropOf(HDROP drop)
{
    return static_cast<TDrop*>(HandleObject(drop, THandleKind::Memory));
}

} // namespace

void DragAcceptFiles(HWND window, bool accept)
{
    if (TWinControl* control = TWinControl::FindControl(window))
        control->SetAcceptsDroppedFiles(accept);
}

HDROP NewDrop(std::vector<std::string> files, TPoint point)
{
    auto drop = std::make_unique<TDrop>(TDrop{std::move(files), point});
    // The pointer stays valid after the move below, since only ownership passes to the table.
    const HDROP h = NewHandleId(THandleKind::Memory, drop.get());
    Drops()[h] = std::move(drop);
    return h;
}

// Index 0xFFFFFFFF asks for the number of files; any other index gives the path's length in bytes,
// and a null file asks for the length alone. With "/a" and "/bc", 0xFFFFFFFF gives 2, index 1
// gives 3 and index 2 gives 0.
uint32_t DragQueryFile(HDROP drop, uint32_t index, std::string* file)
{
    TDrop* d = DropOf(drop);
    if (d == nullptr || Drops().count(drop) == 0)
        return 0;
    if (index == 0xFFFFFFFF)
        return static_cast<uint32_t>(d->Files.size());
    if (index >= d->Files.size())
        return 0;
    const std::string& path = d->Files[index];
    if (file != nullptr)
        *file = path;
    return static_cast<uint32_t>(path.size());
}

bool DragQueryPoint(HDROP drop, TPoint& point)
{
    TDrop* d = DropOf(drop);
    if (d == nullptr || Drops().count(drop) == 0)
        return false;
    point = d->Point;
    return true;
}

void DragFinish(HDROP drop)
{
    // The id is released only if the table held it, so a second DragFinish, or one on another kind
    // of memory handle, does nothing.
    if (Drops().erase(drop) != 0)
        DropHandleId(drop);
}

} // namespace vx
