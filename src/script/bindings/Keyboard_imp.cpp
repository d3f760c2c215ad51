/*
 * Binds the keyboard queries, the key-name conversions and the wheel notification to scripts, as
 * free routines with no class around them.
 */
#include "script/bindings/Keyboard_imp.h"

#include "engine/base/Keyboard.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterKeyboard(TBindingUnit& u)
{
    u.IntConstant("VK_MOUSEWHEELUP", VK_MOUSEWHEELUP);
    u.IntConstant("VK_MOUSEWHEELDOWN", VK_MOUSEWHEELDOWN);

    u.Alias("TVirtualKeyCode", "Integer");

    // IsKeyDown has two host overloads, so each cast picks one by its parameter type; without it
    // the address would be ambiguous. The script headings carry overload for the same reason.
    u.Routine<static_cast<bool (*)(char)>(&IsKeyDown)>("function IsKeyDown(c : Char) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(TVirtualKeyCode)>(&IsKeyDown)>(
        "function IsKeyDown(vk : TVirtualKeyCode) : Boolean; overload;");
    u.Routine<&KeyPressed>("function KeyPressed(minVkCode : TVirtualKeyCode = 0) : TVirtualKeyCode;");
    u.Routine<&VirtualKeyCodeToKeyName>("function VirtualKeyCodeToKeyName(vk : TVirtualKeyCode) : String;");
    u.Routine<&KeyNameToVirtualKeyCode>("function KeyNameToVirtualKeyCode(const keyName : String) : TVirtualKeyCode;");
    u.Routine<&CharToVirtualKeyCode>("function CharToVirtualKeyCode(c : Char) : TVirtualKeyCode;");
    u.Routine<&KeyboardNotifyWheelMoved>("procedure KeyboardNotifyWheelMoved(wheelDelta : Integer);");

    // Registered by address, so it refers to the engine's own variable and not to a value taken at
    // registration.
    u.Variable("vLastWheelDelta", "INTEGER", &vLastWheelDelta);
}

void Keyboard_impInitialization()
{
    RunBindingUnit("Keyboard_imp", RegisterKeyboard);
}

void Keyboard_impFinalization()
{
    FinishBindingUnit("Keyboard_imp");
}

} // namespace vx
