// SGLHUDStrings_imp: the several-line HUD text of SGLHUDStrings for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterSGLHUDStrings(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void SGLHUDStrings_impInitialization();
void SGLHUDStrings_impFinalization();

} // namespace vx
