// GLPerlinPFX_imp: the Perlin particle manager of GLPerlinPFX for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLPerlinPFX(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLPerlinPFX_impInitialization();
void GLPerlinPFX_impFinalization();

} // namespace vx
