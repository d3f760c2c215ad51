// GLEParticleMasksManager_imp: the particle masks and their manager of GLEParticleMasksManager for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLEParticleMasksManager(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLEParticleMasksManager_impInitialization();
void GLEParticleMasksManager_impFinalization();

} // namespace vx
