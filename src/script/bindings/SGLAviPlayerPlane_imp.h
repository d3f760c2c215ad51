// SGLAviPlayerPlane_imp: the video plane of SGLAviPlayerPlane for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterSGLAviPlayerPlane(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void SGLAviPlayerPlane_impInitialization();
void SGLAviPlayerPlane_impFinalization();

} // namespace vx
