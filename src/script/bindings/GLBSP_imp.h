// GLBSP_imp: the BSP mesh objects, their nodes and cluster-visibility tables of GLBSP for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLBSP(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLBSP_impInitialization();
void GLBSP_impFinalization();

} // namespace vx
