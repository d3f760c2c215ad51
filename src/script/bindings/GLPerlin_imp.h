// GLPerlin_imp: the Perlin generators and the Perlin height source of GLPerlin for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLPerlin(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLPerlin_impInitialization();
void GLPerlin_impFinalization();

} // namespace vx
