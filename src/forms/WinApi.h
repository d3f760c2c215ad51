// The window functions of the platform that the system calls: messages sent and posted to windows, finding and
// showing windows, window styles, device contexts, the keyboard's state, and files dropped on a window. Windows
// are the controls' handles (Controls.h); everything acts on the controls, and through them on their backends.
#pragma once

#include "forms/Controls.h"
#include "forms/Keyboard.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

// ShowWindow's commands.
inline constexpr int32_t SW_HIDE = 0;
inline constexpr int32_t SW_SHOWNORMAL = 1;
inline constexpr int32_t SW_NORMAL = 1;
inline constexpr int32_t SW_SHOWMINIMIZED = 2;
inline constexpr int32_t SW_SHOWMAXIMIZED = 3;
inline constexpr int32_t SW_MAXIMIZE = 3;
inline constexpr int32_t SW_SHOWNOACTIVATE = 4;
inline constexpr int32_t SW_SHOW = 5;
inline constexpr int32_t SW_MINIMIZE = 6;
inline constexpr int32_t SW_SHOWMINNOACTIVE = 7;
inline constexpr int32_t SW_SHOWNA = 8;
inline constexpr int32_t SW_RESTORE = 9;

// The message through the window's WindowProc now; 0 for a window that does not exist.
intptr_t SendMessage(HWND window, uint32_t msg, intptr_t wParam, intptr_t lParam);
// Queues the message on the main loop (any thread); it is dropped when the window is gone by then. False for 0.
bool PostMessage(HWND window, uint32_t msg, intptr_t wParam, intptr_t lParam);
// The top-level window of that class name (the control's class, e.g. "TForm1") and caption; an empty text matches
// any. 0 when there is none.
HWND FindWindow(const std::string& className, const std::string& windowName);
bool IsWindow(HWND window);
bool IsWindowVisible(HWND window);
// Shows or hides the window as the command says; returns whether it was visible before.
bool ShowWindow(HWND window, int32_t command);
int32_t GetWindowLong(HWND window, int32_t index);
// Sets the style (only WS_CAPTION acts: the frame's caption bar off or on) and returns the previous one.
int32_t SetWindowLong(HWND window, int32_t index, int32_t value);
// The window's place on the screen; False for a window that does not exist.
bool GetWindowRect(HWND window, TRect& rect);
bool GetClientRect(HWND window, TRect& rect);
// The place of another program's window, named by its id in the window system (an X11 window id, as a screen-saver
// preview receives it), on the screen; False for an id that names no window, or without the X11 platform.
bool GetNativeWindowRect(uintptr_t nativeWindow, TRect& rect);
bool GetCursorPos(TPoint& point);
bool SetCursorPos(int32_t x, int32_t y);

// A device context of the window: an id that names it until ReleaseDC or the window's end.
HDC GetDC(HWND window);
int32_t ReleaseDC(HWND window, HDC dc);
// The window a device context belongs to, 0 for none.
HWND WindowFromDC(HDC dc);

// Files dropped on a window from outside: WM_DROPFILES's WParam names the drop until DragFinish (or the end of
// the message).
void DragAcceptFiles(HWND window, bool accept);
// With index 0xFFFFFFFF: the count of files. Otherwise the index's path goes into file (when given) and its
// length in bytes is returned; 0 for an index out of range.
uint32_t DragQueryFile(HDROP drop, uint32_t index, std::string* file);
// The drop's point in the window's client coordinates; False when the drop was outside the client area.
bool DragQueryPoint(HDROP drop, TPoint& point);
void DragFinish(HDROP drop);
// Makes the drop the event routing sends (local paths in drop order).
HDROP NewDrop(std::vector<std::string> files, TPoint point);

} // namespace vx
