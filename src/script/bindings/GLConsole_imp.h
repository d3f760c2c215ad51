// GLConsole_imp: the in-scene console with its commands, command lists and controls for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterGLConsole(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLConsole_impInitialization();
void GLConsole_impFinalization();

} // namespace vx
