// GLPostEffects_imp: the screen post effects and post-shader holders of GLPostEffects for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLPostEffects(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLPostEffects_impInitialization();
void GLPostEffects_impFinalization();

} // namespace vx
