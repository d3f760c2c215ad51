// SBaseTextToSpeechEngine_imp: the world's speech engine (SBaseTextToSpeechEngine) for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterSBaseTextToSpeechEngine(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void SBaseTextToSpeechEngine_impInitialization();
void SBaseTextToSpeechEngine_impFinalization();

} // namespace vx
