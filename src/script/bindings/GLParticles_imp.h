// GLParticles_imp: the particle pool object of GLParticles for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLParticles(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLParticles_impInitialization();
void GLParticles_impFinalization();

} // namespace vx
