// AsyncTimer_imp: the asynchronous timer of AsyncTimer for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterAsyncTimer(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void AsyncTimer_impInitialization();
void AsyncTimer_impFinalization();

} // namespace vx
