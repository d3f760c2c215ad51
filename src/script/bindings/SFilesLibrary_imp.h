// SFilesLibrary_imp: the three files libraries of a world (SFilesLibrary) for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterSFilesLibrary(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void SFilesLibrary_impInitialization();
void SFilesLibrary_impFinalization();

} // namespace vx
