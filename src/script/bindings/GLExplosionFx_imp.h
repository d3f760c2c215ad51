// GLExplosionFx_imp: the explosion effect of GLExplosionFx for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLExplosionFx(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLExplosionFx_impInitialization();
void GLExplosionFx_impFinalization();

} // namespace vx
