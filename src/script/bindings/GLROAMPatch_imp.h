// GLROAMPatch_imp: the ROAM terrain patch of GLROAMPatch and its triangle store for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLROAMPatch(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLROAMPatch_impInitialization();
void GLROAMPatch_impFinalization();

} // namespace vx
