/*
 * Keeps a down flag for each key code from 0 to 255, set through SetKeyState and read back by
 * GetKeyState, from which KeyboardShiftState builds its set of modifiers and mouse buttons.
 */
#include "forms/Keyboard.h"

#include <array>

namespace vx {

// ---- The keyboard's state ----------------------------------------------------------------------------------------

namespace {

std::array<bool, 256>& KeyStates()
{
    static std::array<bool, 256> states{};
    return states;
}

} // namespace

int16_t GetKeyState(int32_t vk)
{
    if (vk < 0 || vk > 255)
        return 0;
    // A held key gives -32768, the high bit alone, so callers test for a negative value; the low
    // bit is never set.
    return KeyStates()[static_cast<size_t>(vk)] ? static_cast<int16_t>(-32767 - 1) : 0;
}

int16_t GetAsyncKeyState(int32_t vk)
{
    return GetKeyState(vk);
}

void SetKeyState(uint16_t vk, bool down)
{
    if (vk < 256)
        KeyStates()[vk] = down;
}

void ClearKeyStates()
{
    KeyStates().fill(false);
}

TShiftState KeyboardShiftState()
{
    TShiftState shift;
    if (GetKeyState(VK_SHIFT) < 0)
        shift.Include(ssShift);
    if (GetKeyState(VK_CONTROL) < 0)
        shift.Include(ssCtrl);
    if (GetKeyState(VK_MENU) < 0)
        shift.Include(ssAlt);
    if (GetKeyState(VK_LBUTTON) < 0)
        shift.Include(ssLeft);
    if (GetKeyState(VK_RBUTTON) < 0)
        shift.Include(ssRight);
    if (GetKeyState(VK_MBUTTON) < 0)
        shift.Include(ssMiddle);
    return shift;
}

} // namespace vx
