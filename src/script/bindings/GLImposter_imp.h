// GLImposter_imp: the imposters of GLImposter (textured stand-ins of scene objects) and their static and dynamic
// builders, for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLImposter(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLImposter_impInitialization();
void GLImposter_impFinalization();

} // namespace vx
