// GLPerlinBase_imp: the Perlin noise primitives of GLPerlinBase for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLPerlinBase(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLPerlinBase_impInitialization();
void GLPerlinBase_impFinalization();

} // namespace vx
