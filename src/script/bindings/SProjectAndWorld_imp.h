// SProjectAndWorld_imp: the project, the world and its information (SProjectAndWorld) for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterSProjectAndWorld(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void SProjectAndWorld_impInitialization();
void SProjectAndWorld_impFinalization();

} // namespace vx
