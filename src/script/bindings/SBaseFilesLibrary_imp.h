// SBaseFilesLibrary_imp: the named-file store of SBaseFilesLibrary (library, collection, stored file) for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterSBaseFilesLibrary(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void SBaseFilesLibrary_impInitialization();
void SBaseFilesLibrary_impFinalization();

} // namespace vx
