// SGLRandomHDS_imp: the random landscapes of SGLRandomHDS for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterSGLRandomHDS(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void SGLRandomHDS_impInitialization();
void SGLRandomHDS_impFinalization();

} // namespace vx
