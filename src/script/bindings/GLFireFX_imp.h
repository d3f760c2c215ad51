// GLFireFX_imp: the fire effect of GLFireFX for scripts: its particles, manager and effect.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLFireFX(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLFireFX_impInitialization();
void GLFireFX_impFinalization();

} // namespace vx
