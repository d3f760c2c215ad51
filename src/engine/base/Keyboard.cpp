/*
 * Keeps a table of which keys are down and translates between key codes, key names and characters.
 * KeyboardSetKeyState, KeyboardClearKeyStates and KeyboardNotifyWheelMoved feed the state in;
 * IsKeyDown and KeyPressed read it. Wheel movement is kept apart from the table and is used up by
 * the KeyPressed call that reports it. Names come from a fixed list first and from the
 * system-style names second, and the search from name to code runs that same lookup over all 256
 * codes.
 */
#include "engine/base/Keyboard.h"

#include "rtl/SysUtils.h"

#include <array>
#include <atomic>

namespace vx {

int32_t vLastWheelDelta = 0;

namespace {

// Bit 7 of a byte set: the key is down.
std::array<std::atomic<uint8_t>, 256> keyStates{};

// The names the engine fixes itself.
struct TFixedName {
    int Code;
    const char* Name;
};
// An entry here takes precedence over SystemKeyName for the same code.
constexpr TFixedName FixedNames[] = {
    {1, "Left Mouse Button"},
    {2, "Right Mouse Button"},
    {4, "Middle Mouse Button"},
    {19, "Pause"},
    {33, "Page up"},
    {34, "Page down"},
    {35, "End"},
    {36, "Home"},
    {37, "Left"},
    {38, "Up"},
    {39, "Right"},
    {40, "Down"},
    {44, "Print Screen"},
    {45, "Insert"},
    {46, "Delete"},
    {91, "Left Win"},
    {92, "Right Win"},
    {93, "Application Key"},
    {111, "Num /"},
    {134, "Mouse Wheel Up"},
    {135, "Mouse Wheel Down"},
    {144, "Num Lock"},
    {186, ";"},
    {188, "<"},
    {190, ">"},
    {191, "/"},
    {192, "~"},
    {219, "["},
    {220, "\\"},
    {221, "]"},
    {222, "'"},
};

// The system's names of the other keys on a US keyboard.
std::string SystemKeyName(int vk)
{
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return std::string(1, static_cast<char>(vk));
    // 0x70 gives F1 and 0x7B gives F12. Codes 134 and 135 fall in this range too, but
    // VirtualKeyCodeToKeyName finds their wheel names first.
    if (vk >= 0x70 && vk <= 0x87)
        return "F" + std::to_string(vk - 0x70 + 1);
    if (vk >= 0x60 && vk <= 0x69)
        return "Num " + std::to_string(vk - 0x60);
    switch (vk) {
    case 0x08:
        return "Backspace";
    case 0x09:
        return "Tab";
    case 0x0D:
        return "Enter";
    case 0x10:
    case 0xA0:
        return "Shift";
    case 0x11:
    case 0xA2:
    case 0xA3:
        return "Ctrl";
    case 0x12:
    case 0xA4:
    case 0xA5:
        return "Alt";
    case 0x14:
        return "Caps Lock";
    case 0x1B:
        return "Esc";
    case 0x20:
        return "Space";
    case 0x6A:
        return "Num *";
    case 0x6B:
        return "Num +";
    case 0x6D:
        return "Num -";
    case 0x6E:
        return "Num Del";
    case 0x91:
        return "Scroll Lock";
    case 0xA1:
        return "Right Shift";
    case 0xBB:
        return "=";
    case 0xBD:
        return "-";
    default:
        return {};
    }
}

// The low byte of the US layout's character-to-key translation; 255 when no key produces c.
int VkKeyScanLowByte(char c)
{
    // char may be signed; the cast keeps characters above 127 from turning negative.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 'A';
    if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
        return u;
    switch (u) {
    case 8:
    case 9:
    case 13:
    case ' ':
        return u;
    case 10:
        return 13;
    case 27:
        return 219;
    case 28:
        return 220;
    case 29:
        return 221;
    case ')':
        return '0';
    case '!':
        return '1';
    case '@':
        return '2';
    case '#':
        return '3';
    case '$':
        return '4';
    case '%':
        return '5';
    case '^':
        return '6';
    case '&':
        return '7';
    case '*':
        return '8';
    case '(':
        return '9';
    case ';':
    case ':':
        return 186;
    case '=':
    case '+':
        return 187;
    case ',':
    case '<':
        return 188;
    case '-':
    case '_':
        return 189;
    case '.':
    case '>':
        return 190;
    case '/':
    case '?':
        return 191;
    case '`':
    case '~':
        return 192;
    case '[':
    case '{':
        return 219;
    case '\\':
    case '|':
        return 220;
    case ']':
    case '}':
        return 221;
    case '\'':
    case '"':
        return 222;
    // The cases above have already taken 8, 9, 10 and 13 out of the control range. Of the rest, 3
    // gives 'C'.
    default:
        // Ctrl with a letter gives the control characters 1..26.
        if (u >= 1 && u <= 26)
            return u - 1 + 'A';
        return 255;
    }
}

bool StateDown(int vk)
{
    // Relaxed order suffices because each key's byte stands alone. vk must be within 0 to 255,
    // which the callers ensure.
    return (keyStates[static_cast<size_t>(vk)].load(std::memory_order_relaxed) & 0x80) != 0;
}

} // namespace

bool IsKeyDown(char c)
{
    // Shift is not considered: '1' and '!' ask about the same key.
    int vk = VkKeyScanLowByte(c);
    return vk != 255 && StateDown(vk);
}

bool IsKeyDown(TVirtualKeyCode vk)
{
    // The wheel codes have no held state; only KeyPressed reports them.
    if (vk < 0 || vk > 255 || vk == VK_MOUSEWHEELUP || vk == VK_MOUSEWHEELDOWN)
        return false;
    return StateDown(vk);
}

TVirtualKeyCode KeyPressed(TVirtualKeyCode minVkCode)
{
    Assert(minVkCode >= 0, "KeyPressed: minVkCode must not be negative");
    // The lowest pressed code wins, and a held key postpones the wheel report, whose delta stays
    // stored.
    for (int vk = minVkCode; vk <= 255; ++vk)
        if (StateDown(vk))
            return vk;
    if (vLastWheelDelta > 0) {
        // Clearing the delta makes one notification count as one press.
        vLastWheelDelta = 0;
        return VK_MOUSEWHEELUP;
    }
    if (vLastWheelDelta < 0) {
        vLastWheelDelta = 0;
        return VK_MOUSEWHEELDOWN;
    }
    return -1;
}

std::string VirtualKeyCodeToKeyName(TVirtualKeyCode vk)
{
    for (const TFixedName& entry : FixedNames)
        if (entry.Code == vk)
            return entry.Name;
    return SystemKeyName(vk);
}

TVirtualKeyCode KeyNameToVirtualKeyCode(const std::string& keyName)
{
    // Several codes share a name and the lowest is returned: "Ctrl" gives 0x11, not 0xA2.
    for (int vk = 0; vk <= 255; ++vk)
        if (SameText(VirtualKeyCodeToKeyName(vk), keyName))
            return vk;
    return -1;
}

TVirtualKeyCode CharToVirtualKeyCode(char c)
{
    int vk = VkKeyScanLowByte(c);
    return vk == 255 ? -1 : vk;
}

void KeyboardNotifyWheelMoved(int32_t wheelDelta)
{
    // A new delta replaces an unread one; they are not summed.
    vLastWheelDelta = wheelDelta;
}

void KeyboardSetKeyState(TVirtualKeyCode vk, bool down)
{
    if (vk < 0 || vk > 255)
        return;
    keyStates[static_cast<size_t>(vk)].store(down ? 0x80 : 0, std::memory_order_relaxed);
}

void KeyboardClearKeyStates()
{
    // The stored wheel delta survives this call.
    for (auto& state : keyStates)
        state.store(0, std::memory_order_relaxed);
}

} // namespace vx
