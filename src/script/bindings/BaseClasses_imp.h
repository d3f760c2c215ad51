// BaseClasses_imp: the update-able and cadence-able base classes of BaseClasses for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterBaseClasses(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void BaseClasses_impInitialization();
void BaseClasses_impFinalization();

} // namespace vx
