// STVclsLibraryStore_imp: the store of user components of STVclsLibraryStore for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterSTVclsLibraryStore(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void STVclsLibraryStore_impInitialization();
void STVclsLibraryStore_impFinalization();

} // namespace vx
