// CommonWinFunctions_imp: the operating-system utilities of CommonWinFunctions (TOpSystem, paths, colours, clipboard)
// for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterCommonWinFunctions(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void CommonWinFunctions_impInitialization();
void CommonWinFunctions_impFinalization();

} // namespace vx
