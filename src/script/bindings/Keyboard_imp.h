// Keyboard_imp: the keyboard routines of Keyboard for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterKeyboard(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void Keyboard_impInitialization();
void Keyboard_impFinalization();

} // namespace vx
