// SBaseScriptEngine_imp: the script host of SBaseScriptEngine for scripts: its run orders, state and error report.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterSBaseScriptEngine(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void SBaseScriptEngine_impInitialization();
void SBaseScriptEngine_impFinalization();

} // namespace vx
