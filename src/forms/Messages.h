// Messages: the window messages of the platform, the record every window procedure receives, and the control
// messages the component library adds (CM_ and CN_). The toolkit's events reach a control as these messages
// through its WindowProc, so a program that replaces the window procedure sees them first.
#pragma once

#include "rtl/SystemObject.h"

#include <cstdint>

namespace vx {

// The low and high signed 16-bit halves of a parameter (a position packs x low, y high).
inline int16_t LoWordSigned(intptr_t value)
{
    // The uint16_t step drops everything above bit 15 and the int16_t step then reads bit 15 as
    // the sign, so 0xFFF6 comes back as -10 and not as 65526.
    return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
}
inline int16_t HiWordSigned(intptr_t value)
{
    // Masking after the shift discards bits 32 and up of a 64-bit value as well as any copies of
    // the sign; 0x0014FFF6 gives 20 here and -10 from LoWordSigned.
    return static_cast<int16_t>(static_cast<uint16_t>((value >> 16) & 0xFFFF));
}
// Inverse of the two readers above for halves within -32768..32767. A larger value wraps silently:
// 40000 is read back as -25536.
inline intptr_t MakeLParam(int32_t low, int32_t high)
{
    // Each half is masked before the OR, otherwise a negative low would fill the high half with
    // ones: (-10, 20) packs to 0xFFF6 | 0x00140000 = 0x0014FFF6. The shift is done unsigned
    // because high may be negative. The uint32_t result is zero-extended where intptr_t has 64
    // bits, so (-1, -1) becomes 4294967295 there, not -1; compare the halves, not the whole.
    return static_cast<intptr_t>(
        static_cast<uint32_t>((static_cast<uint32_t>(low) & 0xFFFF) | ((static_cast<uint32_t>(high) & 0xFFFF) << 16)));
}

// The WM_ values are the numbers Windows itself uses, gaps included, so none may be renumbered;
// the CN_ codes further down are computed from some of them.
inline constexpr uint32_t WM_NULL = 0x0000;
inline constexpr uint32_t WM_CREATE = 0x0001;
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_MOVE = 0x0003;
// WParam holds one of the SIZE_ values below; LParam packs the client width low and the height
// high.
inline constexpr uint32_t WM_SIZE = 0x0005;
inline constexpr uint32_t WM_ACTIVATE = 0x0006;
inline constexpr uint32_t WM_SETFOCUS = 0x0007;
inline constexpr uint32_t WM_KILLFOCUS = 0x0008;
inline constexpr uint32_t WM_ENABLE = 0x000A;
inline constexpr uint32_t WM_SETTEXT = 0x000C;
inline constexpr uint32_t WM_GETTEXT = 0x000D;
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_CLOSE = 0x0010;
// In Windows this ends the message loop and is not dispatched to a window procedure.
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_ERASEBKGND = 0x0014;
inline constexpr uint32_t WM_SHOWWINDOW = 0x0018;
inline constexpr uint32_t WM_SETCURSOR = 0x0020;
// Windows sends the owner-draw messages to the parent of the control concerned, which is why they
// have CN_ counterparts to carry them back to the child.
inline constexpr uint32_t WM_DRAWITEM = 0x002B;
inline constexpr uint32_t WM_MEASUREITEM = 0x002C;
inline constexpr uint32_t WM_DELETEITEM = 0x002D;
inline constexpr uint32_t WM_VKEYTOITEM = 0x002E;
inline constexpr uint32_t WM_CHARTOITEM = 0x002F;
inline constexpr uint32_t WM_COMPAREITEM = 0x0039;
inline constexpr uint32_t WM_NOTIFY = 0x004E;
// Windows gives the position in screen coordinates, and as (-1, -1) when the keyboard asked for
// the menu; test both halves with LoWordSigned and HiWordSigned.
inline constexpr uint32_t WM_CONTEXTMENU = 0x007B;
// Key-down and key-up messages carry a virtual key code, while WM_CHAR carries the translated
// character, so the two WParams must not be compared with each other.
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_CHAR = 0x0102;
// The SYS variants replace the plain key messages while Alt is held, so a handler of WM_KEYDOWN
// alone misses Alt combinations.
inline constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr uint32_t WM_SYSCHAR = 0x0106;
// For a menu choice the low word of WParam is the command number, which leaves 16 bits for it.
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_HSCROLL = 0x0114;
inline constexpr uint32_t WM_VSCROLL = 0x0115;
inline constexpr uint32_t WM_CTLCOLORMSGBOX = 0x0132;
inline constexpr uint32_t WM_CTLCOLOREDIT = 0x0133;
inline constexpr uint32_t WM_CTLCOLORLISTBOX = 0x0134;
inline constexpr uint32_t WM_CTLCOLORBTN = 0x0135;
inline constexpr uint32_t WM_CTLCOLORDLG = 0x0136;
inline constexpr uint32_t WM_CTLCOLORSCROLLBAR = 0x0137;
inline constexpr uint32_t WM_CTLCOLORSTATIC = 0x0138;
// The button and move messages pack a client position in LParam. It must be read signed, since a
// captured mouse can be left of or above the window.
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
// Takes the place of the second button-down: a double click arrives as down, up, double click, up.
inline constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
inline constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr uint32_t WM_MBUTTONUP = 0x0208;
inline constexpr uint32_t WM_MBUTTONDBLCLK = 0x0209;
// Unlike the other mouse messages, Windows gives this one's position in screen coordinates. The
// delta is signed, so read it with HiWordSigned: one notch towards the user is -120.
inline constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
inline constexpr uint32_t WM_PARENTNOTIFY = 0x0210;
inline constexpr uint32_t WM_DROPFILES = 0x0233;
// Windows keeps the numbers below this for its own messages.
inline constexpr uint32_t WM_USER = 0x0400;

// WM_SIZE's WParam.
inline constexpr intptr_t SIZE_RESTORED = 0;
inline constexpr intptr_t SIZE_MINIMIZED = 1;
inline constexpr intptr_t SIZE_MAXIMIZED = 2;

// The key and button flags of a mouse message's WParam (MK_ALT as the drag-and-drop flags use it).
inline constexpr intptr_t MK_LBUTTON = 0x0001;
// These are single bits that combine, so test them with &: Shift with the left button held is
// 0x0004 | 0x0001 = 0x0005.
inline constexpr intptr_t MK_RBUTTON = 0x0002;
inline constexpr intptr_t MK_SHIFT = 0x0004;
inline constexpr intptr_t MK_CONTROL = 0x0008;
inline constexpr intptr_t MK_MBUTTON = 0x0010;
inline constexpr intptr_t MK_ALT = 0x0020;

// A wheel message carries its delta in units of WHEEL_DELTA per notch, in the high word of WParam.
inline constexpr int32_t WHEEL_DELTA = 120;

// The component library's control messages.
inline constexpr uint32_t CM_BASE = 0xB000;
// The codes are offsets from CM_BASE, for instance CM_ENTER = 0xB000 + 26 = 0xB01A. They must stay
// below CN_BASE (0xBC00), which leaves offsets up to 3071.
inline constexpr uint32_t CM_ACTIVATE = CM_BASE + 0;
inline constexpr uint32_t CM_DEACTIVATE = CM_BASE + 1;
inline constexpr uint32_t CM_GOTFOCUS = CM_BASE + 2;
inline constexpr uint32_t CM_LOSTFOCUS = CM_BASE + 3;
inline constexpr uint32_t CM_CANCELMODE = CM_BASE + 4;
inline constexpr uint32_t CM_DIALOGKEY = CM_BASE + 5;
inline constexpr uint32_t CM_DIALOGCHAR = CM_BASE + 6;
inline constexpr uint32_t CM_FOCUSCHANGED = CM_BASE + 7;
inline constexpr uint32_t CM_PARENTFONTCHANGED = CM_BASE + 8;
inline constexpr uint32_t CM_PARENTCOLORCHANGED = CM_BASE + 9;
inline constexpr uint32_t CM_HITTEST = CM_BASE + 10;
inline constexpr uint32_t CM_VISIBLECHANGED = CM_BASE + 11;
inline constexpr uint32_t CM_ENABLEDCHANGED = CM_BASE + 12;
inline constexpr uint32_t CM_COLORCHANGED = CM_BASE + 13;
inline constexpr uint32_t CM_FONTCHANGED = CM_BASE + 14;
inline constexpr uint32_t CM_CURSORCHANGED = CM_BASE + 15;
inline constexpr uint32_t CM_CTL3DCHANGED = CM_BASE + 16;
inline constexpr uint32_t CM_PARENTCTL3DCHANGED = CM_BASE + 17;
inline constexpr uint32_t CM_TEXTCHANGED = CM_BASE + 18;
inline constexpr uint32_t CM_MOUSEENTER = CM_BASE + 19;
inline constexpr uint32_t CM_MOUSELEAVE = CM_BASE + 20;
inline constexpr uint32_t CM_MENUCHANGED = CM_BASE + 21;
inline constexpr uint32_t CM_APPKEYDOWN = CM_BASE + 22;
inline constexpr uint32_t CM_APPSYSCOMMAND = CM_BASE + 23;
inline constexpr uint32_t CM_BUTTONPRESSED = CM_BASE + 24;
inline constexpr uint32_t CM_SHOWINGCHANGED = CM_BASE + 25;
inline constexpr uint32_t CM_ENTER = CM_BASE + 26;
inline constexpr uint32_t CM_EXIT = CM_BASE + 27;
inline constexpr uint32_t CM_DESIGNHITTEST = CM_BASE + 28;
inline constexpr uint32_t CM_ICONCHANGED = CM_BASE + 29;
inline constexpr uint32_t CM_WANTSPECIALKEY = CM_BASE + 30;
inline constexpr uint32_t CM_INVOKEHELP = CM_BASE + 31;
inline constexpr uint32_t CM_WINDOWHOOK = CM_BASE + 32;
inline constexpr uint32_t CM_RELEASE = CM_BASE + 33;
inline constexpr uint32_t CM_SHOWHINTCHANGED = CM_BASE + 34;
inline constexpr uint32_t CM_PARENTSHOWHINTCHANGED = CM_BASE + 35;
inline constexpr uint32_t CM_SYSCOLORCHANGE = CM_BASE + 36;
inline constexpr uint32_t CM_WININICHANGE = CM_BASE + 37;
// Easily mistaken for CM_FONTCHANGED (offset 14) or CM_SYSFONTCHANGED (offset 53); the three are
// distinct codes.
inline constexpr uint32_t CM_FONTCHANGE = CM_BASE + 38;
inline constexpr uint32_t CM_TIMECHANGE = CM_BASE + 39;
inline constexpr uint32_t CM_TABSTOPCHANGED = CM_BASE + 40;
inline constexpr uint32_t CM_UIACTIVATE = CM_BASE + 41;
inline constexpr uint32_t CM_UIDEACTIVATE = CM_BASE + 42;
inline constexpr uint32_t CM_DOCWINDOWACTIVATE = CM_BASE + 43;
inline constexpr uint32_t CM_CONTROLLISTCHANGE = CM_BASE + 44;
inline constexpr uint32_t CM_GETDATALINK = CM_BASE + 45;
inline constexpr uint32_t CM_CHILDKEY = CM_BASE + 46;
inline constexpr uint32_t CM_DRAG = CM_BASE + 47;
inline constexpr uint32_t CM_HINTSHOW = CM_BASE + 48;
inline constexpr uint32_t CM_DIALOGHANDLE = CM_BASE + 49;
inline constexpr uint32_t CM_ISTOOLCONTROL = CM_BASE + 50;
inline constexpr uint32_t CM_RECREATEWND = CM_BASE + 51;
inline constexpr uint32_t CM_INVALIDATE = CM_BASE + 52;
inline constexpr uint32_t CM_SYSFONTCHANGED = CM_BASE + 53;
inline constexpr uint32_t CM_CONTROLCHANGE = CM_BASE + 54;
inline constexpr uint32_t CM_CHANGED = CM_BASE + 55;
inline constexpr uint32_t CM_DOCKCLIENT = CM_BASE + 56;
inline constexpr uint32_t CM_UNDOCKCLIENT = CM_BASE + 57;
inline constexpr uint32_t CM_FLOAT = CM_BASE + 58;
inline constexpr uint32_t CM_BORDERCHANGED = CM_BASE + 59;
inline constexpr uint32_t CM_BIDIMODECHANGED = CM_BASE + 60;
inline constexpr uint32_t CM_PARENTBIDIMODECHANGED = CM_BASE + 61;
inline constexpr uint32_t CM_ALLCHILDRENFLIPPED = CM_BASE + 62;
inline constexpr uint32_t CM_ACTIONUPDATE = CM_BASE + 63;
inline constexpr uint32_t CM_ACTIONEXECUTE = CM_BASE + 64;
inline constexpr uint32_t CM_HINTSHOWPAUSE = CM_BASE + 65;
inline constexpr uint32_t CM_DOCKNOTIFICATION = CM_BASE + 66;
// A code of its own, 0xB043, not WM_MOUSEWHEEL moved by a base; a handler for one does not see the
// other.
inline constexpr uint32_t CM_MOUSEWHEEL = CM_BASE + 67;
inline constexpr uint32_t CM_ISSHORTCUT = CM_BASE + 68;
// CM_BASE + 69 has no name.
inline constexpr uint32_t CM_INVALIDATEDOCKHOST = CM_BASE + 70;
// The numbering runs on across the unnamed offset; closing that gap would change the value of each
// code from CM_INVALIDATEDOCKHOST on.
inline constexpr uint32_t CM_SETACTIVECONTROL = CM_BASE + 71;
inline constexpr uint32_t CM_POPUPHWNDDESTROY = CM_BASE + 72;
inline constexpr uint32_t CM_CREATEPOPUP = CM_BASE + 73;
inline constexpr uint32_t CM_DESTROYHANDLE = CM_BASE + 74;
inline constexpr uint32_t CM_MOUSEACTIVATE = CM_BASE + 75;
// Distinct from CM_CONTROLLISTCHANGE (offset 44) and CM_CONTROLCHANGE (offset 54).
inline constexpr uint32_t CM_CONTROLLISTCHANGING = CM_BASE + 76;
inline constexpr uint32_t CM_BUFFEREDPRINTCLIENT = CM_BASE + 77;
inline constexpr uint32_t CM_UNTHEMECONTROL = CM_BASE + 78;

// Notifications a parent reflects back to the child that sent them: CN_BASE plus the window message.
inline constexpr uint32_t CN_BASE = 0xBC00;
// Subtracting CN_BASE gives the window message back: 0xBC2F - 0xBC00 = 0x002F. The sum stays below
// 0xC000, where Windows starts its registered messages, only for messages below WM_USER, as 0xBC00
// + 0x0400 = 0xC000.
inline constexpr uint32_t CN_CHARTOITEM = CN_BASE + WM_CHARTOITEM;
inline constexpr uint32_t CN_COMMAND = CN_BASE + WM_COMMAND;
inline constexpr uint32_t CN_COMPAREITEM = CN_BASE + WM_COMPAREITEM;
inline constexpr uint32_t CN_CTLCOLORBTN = CN_BASE + WM_CTLCOLORBTN;
inline constexpr uint32_t CN_CTLCOLORDLG = CN_BASE + WM_CTLCOLORDLG;
inline constexpr uint32_t CN_CTLCOLOREDIT = CN_BASE + WM_CTLCOLOREDIT;
inline constexpr uint32_t CN_CTLCOLORLISTBOX = CN_BASE + WM_CTLCOLORLISTBOX;
inline constexpr uint32_t CN_CTLCOLORMSGBOX = CN_BASE + WM_CTLCOLORMSGBOX;
inline constexpr uint32_t CN_CTLCOLORSCROLLBAR = CN_BASE + WM_CTLCOLORSCROLLBAR;
inline constexpr uint32_t CN_CTLCOLORSTATIC = CN_BASE + WM_CTLCOLORSTATIC;
inline constexpr uint32_t CN_DELETEITEM = CN_BASE + WM_DELETEITEM;
inline constexpr uint32_t CN_DRAWITEM = CN_BASE + WM_DRAWITEM;
inline constexpr uint32_t CN_HSCROLL = CN_BASE + WM_HSCROLL;
inline constexpr uint32_t CN_MEASUREITEM = CN_BASE + WM_MEASUREITEM;
// The highest code of this group, 0xBC00 + 0x0210 = 0xBE10.
inline constexpr uint32_t CN_PARENTNOTIFY = CN_BASE + WM_PARENTNOTIFY;
inline constexpr uint32_t CN_VKEYTOITEM = CN_BASE + WM_VKEYTOITEM;
inline constexpr uint32_t CN_VSCROLL = CN_BASE + WM_VSCROLL;
// Windows delivers key messages to the focused window and not to its parent, yet these codes
// follow the same sum: CN_KEYDOWN is 0xBD00.
inline constexpr uint32_t CN_KEYDOWN = CN_BASE + WM_KEYDOWN;
inline constexpr uint32_t CN_KEYUP = CN_BASE + WM_KEYUP;
inline constexpr uint32_t CN_CHAR = CN_BASE + WM_CHAR;
inline constexpr uint32_t CN_SYSKEYDOWN = CN_BASE + WM_SYSKEYDOWN;
inline constexpr uint32_t CN_SYSCHAR = CN_BASE + WM_SYSCHAR;
inline constexpr uint32_t CN_NOTIFY = CN_BASE + WM_NOTIFY;

// Window styles (GWL_STYLE).
inline constexpr uint32_t WS_OVERLAPPED = 0x00000000;
// On a child window Windows reads this bit and the next as WS_TABSTOP and WS_GROUP, so check for
// WS_CHILD before taking them for caption buttons.
inline constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
inline constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000;
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_DLGFRAME = 0x00400000;
inline constexpr uint32_t WS_BORDER = 0x00800000;
// Two bits, WS_BORDER | WS_DLGFRAME. A window has a caption only when (style & WS_CAPTION) ==
// WS_CAPTION; a nonzero result alone may mean just a border.
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr uint32_t WS_DISABLED = 0x08000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_MINIMIZE = 0x20000000;
// WS_OVERLAPPED is zero and cannot be tested with &; a window is overlapped when neither this bit
// nor WS_POPUP is set.
inline constexpr uint32_t WS_CHILD = 0x40000000;
// The top bit of the 32, so a style held in a signed 32-bit integer turns negative and
// sign-extends when widened; keep styles in uint32_t.
inline constexpr uint32_t WS_POPUP = 0x80000000;
// Windows addresses its own window fields with negative indexes, leaving those from zero up to the
// window's extra bytes.
inline constexpr int32_t GWL_STYLE = -16;
inline constexpr int32_t GWL_EXSTYLE = -20;

} // namespace vx
