// XCollection_imp: the extensible collections of XCollection for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterXCollection(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void XCollection_impInitialization();
void XCollection_impFinalization();

} // namespace vx
