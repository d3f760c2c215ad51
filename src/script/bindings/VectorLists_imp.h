// VectorLists_imp: the typed lists of VectorLists for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterVectorLists(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void VectorLists_impInitialization();
void VectorLists_impFinalization();

} // namespace vx
