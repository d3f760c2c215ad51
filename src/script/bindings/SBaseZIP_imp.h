// SBaseZIP_imp: the one-shot stream compression routines of SBaseZIP for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterSBaseZIP(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void SBaseZIP_impInitialization();
void SBaseZIP_impFinalization();

} // namespace vx
