// SXSoundEngine_imp: the world's sound engine (SXSoundEngine) for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterSXSoundEngine(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void SXSoundEngine_impInitialization();
void SXSoundEngine_impFinalization();

} // namespace vx
