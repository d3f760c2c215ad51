// Keyboard and mouse-button polling, key names and mouse-wheel movement seen as two extra key codes.
//
// Key codes are Windows virtual-key codes. The window layer feeds the key-state table with key and mouse-button
// presses and releases while one of the program's windows has focus (and clears it when focus leaves), and
// reports wheel moves through KeyboardNotifyWheelMoved. Character and name translations use the US layout.
#pragma once

#include <cstdint>
#include <string>

namespace vx {

// A virtual-key code 0..255, or -1 for none.
using TVirtualKeyCode = int32_t;

inline constexpr TVirtualKeyCode VK_MOUSEWHEELUP = 134;
inline constexpr TVirtualKeyCode VK_MOUSEWHEELDOWN = 135;

// The wheel movement not yet reported by KeyPressed.
extern int32_t vLastWheelDelta;

// True when the key that produces c is down; False for characters no key produces.
bool IsKeyDown(char c);
// True when key vk is down now; the wheel codes are never down.
bool IsKeyDown(TVirtualKeyCode vk);
// The first key from minVkCode up that is down; else the pending wheel movement, once, as VK_MOUSEWHEELUP or
// VK_MOUSEWHEELDOWN; else -1. A negative minVkCode raises the assertion error.
TVirtualKeyCode KeyPressed(TVirtualKeyCode minVkCode = 0);
// The key's readable name ("Page up", "F1", "Num 5"), empty for a code without one.
std::string VirtualKeyCodeToKeyName(TVirtualKeyCode vk);
// The first code whose name equals keyName ignoring case, -1 when none does.
TVirtualKeyCode KeyNameToVirtualKeyCode(const std::string& keyName);
// The key that produces c, -1 when none does.
TVirtualKeyCode CharToVirtualKeyCode(char c);
// Replaces the pending wheel movement.
void KeyboardNotifyWheelMoved(int32_t wheelDelta);

// The key-state table the window layer keeps up to date; codes outside 0..255 are ignored.
void KeyboardSetKeyState(TVirtualKeyCode vk, bool down);
// All keys up, as when the program's windows lose focus.
void KeyboardClearKeyStates();

} // namespace vx
