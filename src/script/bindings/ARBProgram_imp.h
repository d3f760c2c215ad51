// ARBProgram_imp: the assembler program loader of ARBProgram for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterARBProgram(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void ARBProgram_impInitialization();
void ARBProgram_impFinalization();

} // namespace vx
