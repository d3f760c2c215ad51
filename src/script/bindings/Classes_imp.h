// Classes_imp: the run-time library's unit Classes for scripts. So far its types section holds the filer's value
// kinds, which the engine's readers answer with.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterClasses(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void Classes_impInitialization();
void Classes_impFinalization();

} // namespace vx
