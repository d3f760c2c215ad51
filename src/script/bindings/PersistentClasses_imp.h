// PersistentClasses_imp: the virtual readers and writers, persistent objects and object lists of PersistentClasses for
// scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterPersistentClasses(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void PersistentClasses_impInitialization();
void PersistentClasses_impFinalization();

} // namespace vx
