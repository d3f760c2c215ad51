// GLSound_imp: the sound samples, libraries, sources, managers and the sound emitter of GLSound for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLSound(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLSound_impInitialization();
void GLSound_impFinalization();

} // namespace vx
