// GLParticleFX_imp: the particle system of GLParticleFX for scripts: particles and their lists, managers, the
// renderer, source effects, life colours and the polygon, sprite and point-light managers.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLParticleFX(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLParticleFX_impInitialization();
void GLParticleFX_impFinalization();

} // namespace vx
