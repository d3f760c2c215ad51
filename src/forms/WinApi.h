// The window functions of the platform that the system calls: messages sent and posted to windows, finding and
// showing windows, window styles, device contexts, the keyboard's state, and files dropped on a window. Windows
// are the controls' handles (Controls.h); everything acts on the controls and their Qt widgets.
#pragma once

#include "forms/Controls.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

// Virtual-key codes.
inline constexpr uint16_t VK_LBUTTON = 0x01;
inline constexpr uint16_t VK_RBUTTON = 0x02;
inline constexpr uint16_t VK_CANCEL = 0x03;
inline constexpr uint16_t VK_MBUTTON = 0x04;
inline constexpr uint16_t VK_BACK = 0x08;
inline constexpr uint16_t VK_TAB = 0x09;
inline constexpr uint16_t VK_CLEAR = 0x0C;
inline constexpr uint16_t VK_RETURN = 0x0D;
inline constexpr uint16_t VK_SHIFT = 0x10;
inline constexpr uint16_t VK_CONTROL = 0x11;
inline constexpr uint16_t VK_MENU = 0x12;
inline constexpr uint16_t VK_PAUSE = 0x13;
inline constexpr uint16_t VK_CAPITAL = 0x14;
inline constexpr uint16_t VK_ESCAPE = 0x1B;
inline constexpr uint16_t VK_SPACE = 0x20;
inline constexpr uint16_t VK_PRIOR = 0x21;
inline constexpr uint16_t VK_NEXT = 0x22;
inline constexpr uint16_t VK_END = 0x23;
inline constexpr uint16_t VK_HOME = 0x24;
inline constexpr uint16_t VK_LEFT = 0x25;
inline constexpr uint16_t VK_UP = 0x26;
inline constexpr uint16_t VK_RIGHT = 0x27;
inline constexpr uint16_t VK_DOWN = 0x28;
inline constexpr uint16_t VK_SELECT = 0x29;
inline constexpr uint16_t VK_PRINT = 0x2A;
inline constexpr uint16_t VK_SNAPSHOT = 0x2C;
inline constexpr uint16_t VK_INSERT = 0x2D;
inline constexpr uint16_t VK_DELETE = 0x2E;
inline constexpr uint16_t VK_HELP = 0x2F;
// '0'..'9' and 'A'..'Z' are their own codes.
inline constexpr uint16_t VK_LWIN = 0x5B;
inline constexpr uint16_t VK_RWIN = 0x5C;
inline constexpr uint16_t VK_APPS = 0x5D;
inline constexpr uint16_t VK_NUMPAD0 = 0x60;
inline constexpr uint16_t VK_NUMPAD1 = 0x61;
inline constexpr uint16_t VK_NUMPAD2 = 0x62;
inline constexpr uint16_t VK_NUMPAD3 = 0x63;
inline constexpr uint16_t VK_NUMPAD4 = 0x64;
inline constexpr uint16_t VK_NUMPAD5 = 0x65;
inline constexpr uint16_t VK_NUMPAD6 = 0x66;
inline constexpr uint16_t VK_NUMPAD7 = 0x67;
inline constexpr uint16_t VK_NUMPAD8 = 0x68;
inline constexpr uint16_t VK_NUMPAD9 = 0x69;
inline constexpr uint16_t VK_MULTIPLY = 0x6A;
inline constexpr uint16_t VK_ADD = 0x6B;
inline constexpr uint16_t VK_SEPARATOR = 0x6C;
inline constexpr uint16_t VK_SUBTRACT = 0x6D;
inline constexpr uint16_t VK_DECIMAL = 0x6E;
inline constexpr uint16_t VK_DIVIDE = 0x6F;
inline constexpr uint16_t VK_F1 = 0x70; // VK_F1 + n - 1 up to VK_F24
inline constexpr uint16_t VK_F24 = 0x87;
inline constexpr uint16_t VK_NUMLOCK = 0x90;
inline constexpr uint16_t VK_SCROLL = 0x91;
inline constexpr uint16_t VK_LSHIFT = 0xA0;
inline constexpr uint16_t VK_RSHIFT = 0xA1;
inline constexpr uint16_t VK_LCONTROL = 0xA2;
inline constexpr uint16_t VK_RCONTROL = 0xA3;
inline constexpr uint16_t VK_LMENU = 0xA4;
inline constexpr uint16_t VK_RMENU = 0xA5;
inline constexpr uint16_t VK_OEM_1 = 0xBA;      // ;:
inline constexpr uint16_t VK_OEM_PLUS = 0xBB;   // =+
inline constexpr uint16_t VK_OEM_COMMA = 0xBC;  // ,<
inline constexpr uint16_t VK_OEM_MINUS = 0xBD;  // -_
inline constexpr uint16_t VK_OEM_PERIOD = 0xBE; // .>
inline constexpr uint16_t VK_OEM_2 = 0xBF;      // /?
inline constexpr uint16_t VK_OEM_3 = 0xC0;      // `~
inline constexpr uint16_t VK_OEM_4 = 0xDB;      // [{
inline constexpr uint16_t VK_OEM_5 = 0xDC;      // \|
inline constexpr uint16_t VK_OEM_6 = 0xDD;      // ]}
inline constexpr uint16_t VK_OEM_7 = 0xDE;      // '"

// Window styles (GWL_STYLE).
inline constexpr uint32_t WS_OVERLAPPED = 0x00000000;
inline constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
inline constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000;
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_DLGFRAME = 0x00400000;
inline constexpr uint32_t WS_BORDER = 0x00800000;
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr uint32_t WS_DISABLED = 0x08000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_MINIMIZE = 0x20000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_POPUP = 0x80000000;
inline constexpr int32_t GWL_STYLE = -16;
inline constexpr int32_t GWL_EXSTYLE = -20;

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

// The keyboard's state: negative while the key is down.
int16_t GetKeyState(int32_t vk);
int16_t GetAsyncKeyState(int32_t vk);
// What the event routing keeps the state with; ClearKeyStates when the program's windows lose the focus.
void SetKeyState(uint16_t vk, bool down);
void ClearKeyStates();
// Shift, Ctrl and Alt from the key state, the mouse buttons from their keys.
TShiftState KeyboardShiftState();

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
