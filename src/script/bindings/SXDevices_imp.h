// SXDevices_imp: the world's mouse, keyboard and joystick devices (SXDevices) for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterSXDevices(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void SXDevices_impInitialization();
void SXDevices_impFinalization();

} // namespace vx
