// SBaseMidiMakeEngine_imp: the MIDI maker engine of SBaseMidiMakeEngine for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterSBaseMidiMakeEngine(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void SBaseMidiMakeEngine_impInitialization();
void SBaseMidiMakeEngine_impFinalization();

} // namespace vx
