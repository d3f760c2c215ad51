// Behaviour_Scalling_imp: the scaling behaviour of Behaviour_Scalling for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterBehaviour_Scalling(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void Behaviour_Scalling_impInitialization();
void Behaviour_Scalling_impFinalization();

} // namespace vx
