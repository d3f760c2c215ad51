// GLThorFX_imp: the thor effect of GLThorFX for scripts: its points, manager and effect.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLThorFX(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLThorFX_impInitialization();
void GLThorFX_impFinalization();

} // namespace vx
