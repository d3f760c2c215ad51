// Joystick_imp: the joystick component of Joystick for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterJoystick(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void Joystick_impInitialization();
void Joystick_impFinalization();

} // namespace vx
