// SThreadsObjectsTimers_imp: the thread and thread-timer components of SThreadsObjectsTimers for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterSThreadsObjectsTimers(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void SThreadsObjectsTimers_impInitialization();
void SThreadsObjectsTimers_impFinalization();

} // namespace vx
