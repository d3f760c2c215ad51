// STEffectsEngine_imp: the world's effects engine of STEffectsEngine for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterSTEffectsEngine(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void STEffectsEngine_impInitialization();
void STEffectsEngine_impFinalization();

} // namespace vx
