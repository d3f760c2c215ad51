// GLWaterPlane_imp: the simulated water planes of GLWaterPlane for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLWaterPlane(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLWaterPlane_impInitialization();
void GLWaterPlane_impFinalization();

} // namespace vx
