// GLAtmosphere_imp: the planetary atmospheres of GLAtmosphere for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLAtmosphere(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLAtmosphere_impInitialization();
void GLAtmosphere_impFinalization();

} // namespace vx
