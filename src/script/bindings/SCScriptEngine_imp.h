// SCScriptEngine_imp: the world's script host of SCScriptEngine for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterSCScriptEngine(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void SCScriptEngine_impInitialization();
void SCScriptEngine_impFinalization();

} // namespace vx
