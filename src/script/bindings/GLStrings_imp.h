// GLStrings_imp: the engine's message texts of GLStrings as string constants for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLStrings(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLStrings_impInitialization();
void GLStrings_impFinalization();

} // namespace vx
